// The clipboard: named formats holding bytes, written in sessions between
// Open and Close. The storage is a replaceable back-end; the default one
// keeps the data inside the process.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

using TClipboardFormat = uint32_t;
using TBytes = std::vector<uint8_t>;

// The predefined formats (numbers as the platform gives them).
constexpr TClipboardFormat CF_TEXT = 1;
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_OEMTEXT = 7;
constexpr TClipboardFormat CF_DIB = 8;
constexpr TClipboardFormat CF_UNICODETEXT = 13;
constexpr TClipboardFormat CF_HDROP = 15;
constexpr TClipboardFormat CF_LOCALE = 16;

class EClipboardException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const override { return "EClipboardException"; }
};

// The format of a name such as "HTML Format": the same id for the same name
// (ASCII case ignored) for the life of the process, from 0xC000 on; 0 for "".
TClipboardFormat RegisterClipboardFormat(rtl::UStringView name);
// The name a format was registered with; empty for predefined or unknown ids.
rtl::UString GetClipboardFormatName(TClipboardFormat format);

// Where clipboard data lives. Calls come between a successful Open and Close.
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    // False when someone else has the clipboard open.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void Clear() = 0;
    // Adds a format (replacing its earlier data, keeping its place).
    virtual void SetData(TClipboardFormat format, TBytes data) = 0;
    virtual bool GetData(TClipboardFormat format, TBytes& data) = 0;
    // The formats held, in the order they were written.
    virtual std::vector<TClipboardFormat> Formats() = 0;
};

// Installs a back-end (null: the in-process one) and returns the previous
// one. Not while the clipboard is open.
std::unique_ptr<TClipboardBackend> SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend);

// The clipboard as the application sees it; use it from the main thread.
// Every operation opens the clipboard for itself when it is not open; the
// first write of an Open ... Close session empties it, so a session's formats
// are exactly those it wrote, in its order.
class TClipboard : public rtl::TObject {
    QMT_DECLARE_CLASS(TClipboard)
public:
    ~TClipboard() override;
    // Nested calls count; raises EClipboardException "Cannot open clipboard"
    // when another thread holds it.
    void Open();
    void Close();
    void Clear();
    void SetFormatData(TClipboardFormat format, const TBytes& data);
    // The bytes of a format, empty when it is absent.
    TBytes GetFormatData(TClipboardFormat format);
    bool HasFormat(TClipboardFormat format);
    int32_t FormatCount();
    TClipboardFormat Formats(int32_t index);
    // CF_UNICODETEXT up to its terminating zero; without it, CF_TEXT read in
    // the ANSI code page.
    rtl::UString AsText();
    // Writes the text as CF_UNICODETEXT (zero-terminated UTF-16LE); outside a
    // session the clipboard then holds only the text.
    void SetAsText(rtl::UStringView value);

private:
    void Adding();
    int32_t FOpenRefCount = 0;
    bool FEmptied = false;
};

// The process-wide clipboard.
TClipboard* Clipboard();

}  // namespace qmt::vcl
