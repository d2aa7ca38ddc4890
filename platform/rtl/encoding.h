// Text encodings between UTF-16 strings and bytes. The instances are
// process-wide singletons made on first use and never freed by callers.
#pragma once
#include <cstdint>
#include <vector>
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

using TBytes = std::vector<uint8_t>;

class TEncoding : public TObject {
    QMT_DECLARE_CLASS(TEncoding)
public:
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    static const TEncoding* UTF8();
    static const TEncoding* Unicode();           // UTF-16 little-endian
    static const TEncoding* BigEndianUnicode();  // UTF-16 big-endian
    // The system ANSI code page, as set in codepages.h at the time of each conversion.
    static const TEncoding* ANSI();
    static const TEncoding* Default();  // the same as ANSI()
    // 65001, 1200 and 1201 give the Unicode encodings, 0 the ANSI one; other
    // pages must be supported by the code-page tables (EEncodingError "Invalid code page").
    static const TEncoding* GetEncoding(uint32_t codePage);

    // Detects a byte-order mark (EF BB BF, FF FE, FE FF) when encoding is null
    // and returns its length, setting encoding to the one found or to
    // defaultEncoding. With an encoding given, returns the length of that
    // encoding's preamble when the buffer starts with it, else 0.
    static int32_t GetBufferEncoding(const TBytes& buffer, const TEncoding*& encoding,
                                     const TEncoding* defaultEncoding = nullptr);

    virtual TBytes GetBytes(UStringView s) const = 0;
    TBytes GetBytes(UStringView s, int32_t charIndex, int32_t charCount) const;
    virtual UString GetString(const uint8_t* data, size_t byteCount) const = 0;
    UString GetString(const TBytes& bytes) const { return GetString(bytes.data(), bytes.size()); }
    // Raises EArgumentOutOfRangeException when the range is not inside bytes.
    UString GetString(const TBytes& bytes, int32_t byteIndex, int32_t byteCount) const;
    virtual TBytes GetPreamble() const = 0;
    virtual uint32_t CodePage() const = 0;
    virtual UString EncodingName() const = 0;

protected:
    TEncoding() = default;
};

class TUTF8Encoding : public TEncoding {
    QMT_DECLARE_CLASS(TUTF8Encoding)
public:
    TUTF8Encoding() = default;
    TBytes GetBytes(UStringView s) const override;
    using TEncoding::GetBytes;
    UString GetString(const uint8_t* data, size_t byteCount) const override;
    using TEncoding::GetString;
    TBytes GetPreamble() const override;
    uint32_t CodePage() const override;
    UString EncodingName() const override;
};

class TUnicodeEncoding : public TEncoding {
    QMT_DECLARE_CLASS(TUnicodeEncoding)
public:
    TUnicodeEncoding() = default;
    TBytes GetBytes(UStringView s) const override;
    using TEncoding::GetBytes;
    UString GetString(const uint8_t* data, size_t byteCount) const override;
    using TEncoding::GetString;
    TBytes GetPreamble() const override;
    uint32_t CodePage() const override;
    UString EncodingName() const override;

protected:
    virtual bool BigEndian() const { return false; }
};

class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
    QMT_DECLARE_CLASS(TBigEndianUnicodeEncoding)
public:
    TBigEndianUnicodeEncoding() = default;
    TBytes GetPreamble() const override;
    uint32_t CodePage() const override;
    UString EncodingName() const override;

protected:
    bool BigEndian() const override { return true; }
};

// A byte code page converted through codepages.h; page 0 follows the ANSI setting.
class TMBCSEncoding : public TEncoding {
    QMT_DECLARE_CLASS(TMBCSEncoding)
public:
    explicit TMBCSEncoding(uint32_t codePage = 0) : FCodePage(codePage) {}
    TBytes GetBytes(UStringView s) const override;
    using TEncoding::GetBytes;
    UString GetString(const uint8_t* data, size_t byteCount) const override;
    using TEncoding::GetString;
    TBytes GetPreamble() const override { return {}; }
    uint32_t CodePage() const override;
    UString EncodingName() const override;

private:
    uint32_t FCodePage = 0;
};

}  // namespace qmt::rtl
