/*
 * Converts between UTF-16 strings and bytes through shared constant encoding objects. The static
 * accessors and GetEncoding return pointers to objects held in function statics, so callers must
 * not delete them. The ranged GetBytes and GetString check their bounds, then call the
 * whole-buffer overloads that the concrete encodings implement. GetBufferEncoding settles which
 * encoding a buffer uses and tells how many leading bytes to skip before decoding.
 */
#include "encoding.h"
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include "codepages.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TEncoding, TObject)
QMT_IMPLEMENT_CLASS(TUTF8Encoding, TEncoding)
QMT_IMPLEMENT_CLASS(TUnicodeEncoding, TEncoding)
QMT_IMPLEMENT_CLASS(TBigEndianUnicodeEncoding, TUnicodeEncoding)
QMT_IMPLEMENT_CLASS(TMBCSEncoding, TEncoding)

namespace {


[[noreturn]] void RaiseArgumentOutOfRange() { throw EArgumentOutOfRangeException("Argument out of range"); }

bool StartsWith(const TBytes& buffer, const TBytes& preamble) {
    // An empty preamble would match every buffer, so it counts as not found.
    return !preamble.empty() && buffer.size() >= preamble.size() &&
           std::equal(preamble.begin(), preamble.end(), buffer.begin());
}

// The view borrows the bytes, so it must not outlive the buffer.
std::string_view AsChars(const uint8_t* data, size_t n) { return {reinterpret_cast<const char*>(data), n}; }

// Where char is signed, a negative value converts modulo 256, so byte 0xEF stays 0xEF.
TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

// --- TEncoding

const TEncoding* TEncoding::UTF8() {
    static const TUTF8Encoding instance;
    return &instance;
}

const TEncoding* TEncoding::Unicode() {
    static const TUnicodeEncoding instance;
    return &instance;
}

const TEncoding* TEncoding::BigEndianUnicode() {
    static const TBigEndianUnicodeEncoding instance;
    return &instance;
}

const TEncoding* TEncoding::ANSI() {
    static const TMBCSEncoding instance(0);
    return &instance;
}

const TEncoding* TEncoding::Default() { return ANSI(); }

const TEncoding* TEncoding::GetEncoding(uint32_t codePage) {
    switch (codePage) {
        case 0: return ANSI();
        case CP_UTF8: return UTF8();
        case CP_UTF16LE: return Unicode();
        case CP_UTF16BE: return BigEndianUnicode();
        default: break;
    }
    // Checked before the map is touched, so a rejected page leaves no empty slot behind.
    if (!IsCodePageSupported(codePage)) throw EEncodingError("Invalid code page");
    static std::mutex lock;
    static std::map<uint32_t, std::unique_ptr<TMBCSEncoding>> pages;
    std::lock_guard<std::mutex> guard(lock);
    // The map owns the encodings and nothing is erased from it, so the returned pointer stays
    // valid after the lock is released.
    auto& slot = pages[codePage];
    if (!slot) slot = std::make_unique<TMBCSEncoding>(codePage);
    return slot.get();
}

int32_t TEncoding::GetBufferEncoding(const TBytes& buffer, const TEncoding*& encoding,
                                     const TEncoding* defaultEncoding) {
    // An encoding the caller already chose is kept: with UTF8() a buffer starting EF BB BF gives
    // 3, one starting FF FE gives 0.
    if (encoding) return StartsWith(buffer, encoding->GetPreamble()) ? static_cast<int32_t>(encoding->GetPreamble().size()) : 0;
    // The three preambles differ in their first byte (EF, FF, FE), so at most one matches and the
    // order is free.
    for (const TEncoding* candidate : {UTF8(), Unicode(), BigEndianUnicode()}) {
        TBytes preamble = candidate->GetPreamble();
        if (StartsWith(buffer, preamble)) {
            encoding = candidate;
            return static_cast<int32_t>(preamble.size());
        }
    }
    encoding = defaultEncoding ? defaultEncoding : Default();
    return 0;
}

TBytes TEncoding::GetBytes(UStringView s, int32_t charIndex, int32_t charCount) const {
    // The signs are tested before the casts, and the sum is taken in size_t, where two int32_t
    // values cannot overflow. Index 3 with count 2 needs a size of at least 5; an empty range at
    // the very end passes.
    if (charIndex < 0 || charCount < 0 || static_cast<size_t>(charIndex) + static_cast<size_t>(charCount) > s.size())
        RaiseArgumentOutOfRange();
    return GetBytes(s.substr(static_cast<size_t>(charIndex), static_cast<size_t>(charCount)));
}

UString TEncoding::GetString(const TBytes& bytes, int32_t byteIndex, int32_t byteCount) const {
    if (byteIndex < 0 || byteCount < 0 || static_cast<size_t>(byteIndex) + static_cast<size_t>(byteCount) > bytes.size())
        RaiseArgumentOutOfRange();
    return GetString(bytes.data() + byteIndex, static_cast<size_t>(byteCount));
}

// --- UTF-8

TBytes TUTF8Encoding::GetBytes(UStringView s) const { return ToBytes(Utf16ToUtf8(s)); }
UString TUTF8Encoding::GetString(const uint8_t* data, size_t byteCount) const { return Utf8ToUtf16(AsChars(data, byteCount)); }
TBytes TUTF8Encoding::GetPreamble() const { return {0xEF, 0xBB, 0xBF}; }
uint32_t TUTF8Encoding::CodePage() const { return CP_UTF8; }
UString TUTF8Encoding::EncodingName() const { return u"Unicode (UTF-8)"; }

// --- UTF-16

TBytes TUnicodeEncoding::GetBytes(UStringView s) const {
    // BigEndian() selects the byte order, so both UTF-16 classes share this conversion: "A" is 41
    // 00 in little-endian order and 00 41 in big-endian.
    return ToBytes(UnicodeToAnsi(s, BigEndian() ? CP_UTF16BE : CP_UTF16LE));
}

// Half a code unit at the end is not dropped silently: it becomes U+FFFD.
UString TUnicodeEncoding::GetString(const uint8_t* data, size_t byteCount) const {
    return AnsiToUnicode(AsChars(data, byteCount), BigEndian() ? CP_UTF16BE : CP_UTF16LE);
}

TBytes TUnicodeEncoding::GetPreamble() const { return {0xFF, 0xFE}; }
uint32_t TUnicodeEncoding::CodePage() const { return CP_UTF16LE; }
UString TUnicodeEncoding::EncodingName() const { return u"Unicode"; }

TBytes TBigEndianUnicodeEncoding::GetPreamble() const { return {0xFE, 0xFF}; }
uint32_t TBigEndianUnicodeEncoding::CodePage() const { return CP_UTF16BE; }
UString TBigEndianUnicodeEncoding::EncodingName() const { return u"Unicode (Big-Endian)"; }

// --- byte code pages

TBytes TMBCSEncoding::GetBytes(UStringView s) const { return ToBytes(UnicodeToAnsi(s, CodePage())); }
UString TMBCSEncoding::GetString(const uint8_t* data, size_t byteCount) const {
    return AnsiToUnicode(AsChars(data, byteCount), CodePage());
}
// A stored 0 means the ANSI page, looked up at each call, so the shared ANSI() object follows
// whatever AnsiCodePage() returns.
uint32_t TMBCSEncoding::CodePage() const { return FCodePage ? FCodePage : AnsiCodePage(); }
UString TMBCSEncoding::EncodingName() const { return u"Code page " + IntToStr(CodePage()); }

}  // namespace qmt::rtl
