// QMT_TEST_LABEL_THREADS (another thread meets an open clipboard)
#include "vcl/clipbrd.h"
#include <gtest/gtest.h>
#include <thread>
#include "rtl/codepages.h"
#include "support/ustring_printer.h"

using namespace qmt::vcl;
using qmt::rtl::EListError;
using qmt::rtl::UString;

namespace {

// Copies the whole view, zeros included. A plain literal stops before its terminator, so data with
// embedded zeros needs a string_view with an explicit length.
TBytes B(std::string_view s) { return TBytes(s.begin(), s.end()); }

class ClipboardTest : public ::testing::Test {
protected:
    // The clipboard outlives a single test, so each one starts by emptying it.
    void SetUp() override { Clipboard()->Clear(); }
};

TEST_F(ClipboardTest, RegisteredFormatsAreStableAndNamed) {
    TClipboardFormat html = RegisterClipboardFormat(u"HTML Format");
    EXPECT_GE(html, 0xC000u);
    // Names match without regard to case, and the first spelling is the one kept, as the name
    // check below shows.
    EXPECT_EQ(RegisterClipboardFormat(u"html format"), html);
    TClipboardFormat rtf = RegisterClipboardFormat(u"Rich Text Format");
    EXPECT_NE(rtf, html);
    EXPECT_EQ(GetClipboardFormatName(html), u"HTML Format");
    // A predefined format has no registered name, and neither has an unregistered number.
    EXPECT_EQ(GetClipboardFormatName(CF_UNICODETEXT), u"");
    EXPECT_EQ(GetClipboardFormatName(0xFFFF), u"");
    EXPECT_EQ(RegisterClipboardFormat(u""), 0u);
}

TEST_F(ClipboardTest, SessionKeepsFormatsInOrderOfWritingWithTheirBytes) {
    TClipboardFormat html = RegisterClipboardFormat(u"HTML Format");
    // Must be gone after the session; if it stayed, there would be text left from before it in the
    // list.
    Clipboard()->SetAsText(u"old");
    // The 23 bytes are 21 of text, the zero written out and the literal's own terminator.
    const TBytes block = B(std::string_view("Version:0.9\r\n<b>x</b>\0", 23));
    TClipboard* c = Clipboard();
    c->Open();
    c->SetFormatData(html, block);          // first write of the session empties
    c->SetFormatData(CF_TEXT, B(std::string_view("x\0", 2)));
    c->SetAsText(u"x");
    c->Close();
    ASSERT_EQ(c->FormatCount(), 3);
    EXPECT_EQ(c->Formats(0), html);
    EXPECT_EQ(c->Formats(1), CF_TEXT);
    EXPECT_EQ(c->Formats(2), CF_UNICODETEXT);
    EXPECT_THROW(c->Formats(3), EListError);
    EXPECT_EQ(c->GetFormatData(html), block);
    // One UTF-16 unit, low byte first, and a two-byte terminator make 4 bytes.
    EXPECT_EQ(c->GetFormatData(CF_UNICODETEXT), B(std::string_view("x\0\0\0", 4)));
    EXPECT_TRUE(c->HasFormat(html));
    EXPECT_FALSE(c->HasFormat(CF_BITMAP));
    EXPECT_TRUE(c->GetFormatData(CF_BITMAP).empty());
}

TEST_F(ClipboardTest, WritesOutsideASessionReplaceTheContent) {
    TClipboard* c = Clipboard();
    // Without Open, each write is a session of its own and so drops what the previous one stored.
    c->SetFormatData(CF_TEXT, B("a"));
    c->SetAsText(u"b");
    EXPECT_EQ(c->FormatCount(), 1);
    EXPECT_FALSE(c->HasFormat(CF_TEXT));
    c->Clear();
    EXPECT_EQ(c->FormatCount(), 0);
    EXPECT_EQ(c->AsText(), u"");
}

TEST_F(ClipboardTest, TextRoundTripsAndFallsBackToAnsiText) {
    TClipboard* c = Clipboard();
    const UString text = u"caf\u00e9 \U0001F600\r\nline";
    c->SetAsText(text);
    EXPECT_EQ(c->AsText(), text);
    // The units are a, b and a zero, 6 bytes in all; the 4 bytes after them must be ignored.
    c->SetFormatData(CF_UNICODETEXT, B(std::string_view("a\0b\0\0\0junk", 10)));
    EXPECT_EQ(c->AsText(), u"ab");  // up to the terminating zero
    // This write replaces the Unicode text, so AsText has only CF_TEXT to read.
    c->SetFormatData(CF_TEXT, B(std::string_view("\x80 1\0tail", 8)));
    EXPECT_EQ(c->AsText(), u"\u20AC 1");  // the ANSI page (1252)
}

TEST_F(ClipboardTest, AnotherThreadCannotOpenWhileOpen) {
    TClipboard* c = Clipboard();
    c->Open();
    c->Open();  // nested
    // Closes only the inner Open; the clipboard stays held until the second Close below.
    c->Close();
    bool failed = false;
    std::thread([&] {
        // A separate object, yet it meets the same lock: the clipboard's state is shared between
        // TClipboard objects.
        TClipboard other;
        try {
            other.Open();
        } catch (const EClipboardException& e) {
            failed = e.Message() == u"Cannot open clipboard";
        }
    }).join();
    // Read after join, so the flag needs no lock.
    EXPECT_TRUE(failed);
    c->Close();
    bool opened = false;
    std::thread([&] {
        TClipboard other;
        other.SetAsText(u"from a thread");
        opened = true;
    }).join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(c->AsText(), u"from a thread");
}

// A back-end that records what reaches it.
class TRecordingBackend : public TClipboardBackend {
public:
    // Not owned: the back-end is handed over to the clipboard, so the log lives outside it and
    // must outlast it.
    std::vector<std::string>* Log;
    explicit TRecordingBackend(std::vector<std::string>* log) : Log(log) {}
    bool Open() override { Log->push_back("open"); return true; }
    void Close() override { Log->push_back("close"); }
    void Clear() override { Log->push_back("clear"); }
    void SetData(TClipboardFormat f, TBytes d) override {
        Log->push_back("set " + std::to_string(f) + " " + std::to_string(d.size()));
    }
    // Reports no data and no formats, so reading through it looks like an empty clipboard.
    bool GetData(TClipboardFormat, TBytes&) override { return false; }
    std::vector<TClipboardFormat> Formats() override { return {}; }
};

TEST_F(ClipboardTest, BackEndIsReplaceable) {
    std::vector<std::string> log;
    // The previous back-end is kept to be put back; otherwise later tests would write to a
    // recorder whose log is gone.
    auto previous = SetClipboardBackend(std::make_unique<TRecordingBackend>(&log));
    TClipboard* c = Clipboard();
    c->Open();
    // A swap is refused while a session is open, and the recorder stays in place for the writes
    // below.
    EXPECT_THROW(SetClipboardBackend(nullptr), EClipboardException);
    c->SetFormatData(CF_TEXT, B("ab"));
    c->SetFormatData(CF_DIB, B("xyz"));
    c->Close();
    // The clear comes once, before the first write. Each set shows format number and byte count:
    // CF_TEXT is 1 with 2 bytes, CF_DIB is 8 with 3.
    EXPECT_EQ(log, (std::vector<std::string>{"open", "clear", "set 1 2", "set 8 3", "close"}));
    SetClipboardBackend(std::move(previous));
    // The recorder took those writes, so the restored back-end is still as empty as SetUp left it.
    EXPECT_EQ(c->FormatCount(), 0);
}

}  // namespace
