// Code pages on glibc's iconv. Single-byte pages are turned into 256-entry
// tables (and a reverse table) on first use, so their conversions never call
// iconv; multi-byte pages go through iconv with U+FFFD / '?' substitution.
#include "codepages.h"
#include <iconv.h>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include "exceptions.h"

namespace qmt::rtl {

namespace {

// SingleByte picks the conversion path: true goes through the lookup tables, false through iconv
// on each call. A page marked true must give one UTF-16 unit for each byte it defines.
struct TPageInfo {
    uint32_t CodePage;
    const char* IconvName;
    bool SingleByte;
};

// Every page served here other than UTF-8 and UTF-16.
const TPageInfo kPages[] = {
    {874, "CP874", true},          {1250, "CP1250", true},       {1251, "CP1251", true},
    {1252, "CP1252", true},        {1253, "CP1253", true},       {1254, "CP1254", true},
    {1255, "CP1255", true},        {1256, "CP1256", true},       {1257, "CP1257", true},
    {1258, "CP1258", true},        {20127, "ASCII", true},       {20866, "KOI8-R", true},
    {21866, "KOI8-U", true},       {28591, "ISO-8859-1", true},  {28592, "ISO-8859-2", true},
    {28593, "ISO-8859-3", true},   {28594, "ISO-8859-4", true},  {28595, "ISO-8859-5", true},
    {28596, "ISO-8859-6", true},   {28597, "ISO-8859-7", true},  {28598, "ISO-8859-8", true},
    {28599, "ISO-8859-9", true},   {28603, "ISO-8859-13", true}, {28605, "ISO-8859-15", true},
    {437, "IBM437", true},         {850, "IBM850", true},        {10000, "MACINTOSH", true},
    {932, "CP932", false},         {936, "CP936", false},        {949, "CP949", false},
    {950, "CP950", false},         {50220, "ISO-2022-JP", false}, {51932, "EUC-JP", false},
    {54936, "GB18030", false},
};
constexpr size_t kPageCount = std::size(kPages);

// The result points into kPages itself, which SingleByteTable relies on to compute an index. UTF-8
// and UTF-16 are not listed, so callers deal with them before asking here.
const TPageInfo* FindPage(uint32_t codePage) {
    for (const TPageInfo& p : kPages)
        if (p.CodePage == codePage) return &p;
    return nullptr;
}

// The byte order is named explicitly because plain "UTF-16" makes iconv write a byte order mark,
// which would end up in decoded text and break the two-byte check in DecodeOneByte.
const char* const kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const char* const kUtf32Native = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

std::atomic<uint32_t> gAnsiCodePage{1252};

[[noreturn]] void InvalidCodePage() { throw EEncodingError("Invalid code page"); }

// One iconv descriptor, closed with the object.
class TIconv {
public:
    // A failed iconv_open is not raised here; the descriptor stays at -1, and users must test
    // Valid() before converting.
    TIconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
    ~TIconv() {
        if (Valid()) iconv_close(FCd);
    }
    // A copy would close the same descriptor twice.
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    // With all arguments null, iconv returns to its initial shift state and drops any character it
    // was holding back.
    void Reset() { iconv(FCd, nullptr, nullptr, nullptr, nullptr); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

// Descriptors are not thread-safe: each thread keeps its own, per page and direction.
TIconv& ThreadIconv(const TPageInfo& page, bool toUnicode) {
    // The direction is part of the key because decoding and encoding need different descriptors. A
    // descriptor that failed to open stays cached too, so later calls on this thread raise again
    // without another attempt.
    thread_local std::map<std::pair<uint32_t, bool>, std::unique_ptr<TIconv>> cache;
    auto& slot = cache[{page.CodePage, toUnicode}];
    // Encoding reads UTF-32 rather than UTF-16 so that each input character is exactly four bytes,
    // which lets EncodeMultiByte step over a refused one.
    if (!slot)
        slot = toUnicode ? std::make_unique<TIconv>(kUtf16Native, page.IconvName)
                         : std::make_unique<TIconv>(page.IconvName, kUtf32Native);
    if (!slot->Valid()) InvalidCodePage();
    // An earlier conversion may have stopped halfway, on an error or an exception, and its
    // leftover state would corrupt the start of this one.
    slot->Reset();
    return *slot;
}

// --- single-byte pages

struct TSingleByteTable {
    UChar ToUnicode[256] = {};
    // Indexed directly by UTF-16 unit, hence 64 KiB per page; the table is therefore built on the
    // heap and only for pages in use.
    uint8_t FromUnicode[65536] = {};  // '?' where the page has no byte
};

// Converts one byte alone; 0 when the page leaves it undefined.
UChar DecodeOneByte(TIconv& cd, uint8_t b) {
    cd.Reset();
    char in = static_cast<char>(b);
    char out[16];
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd.Get(), &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1)) return 0;
    // Some pages hold back a character that might combine with the next one.
    if (iconv(cd.Get(), nullptr, nullptr, &pout, &outLeft) == static_cast<size_t>(-1)) return 0;
    // Only a result of exactly one UTF-16 unit fits the table; no output, or two units, counts as
    // undefined.
    if (pout - out != 2) return 0;
    UChar c;
    std::memcpy(&c, out, 2);
    return c;
}

std::unique_ptr<TSingleByteTable> BuildTable(const TPageInfo& page) {
    auto t = std::make_unique<TSingleByteTable>();
    TIconv cd(kUtf16Native, page.IconvName);
    if (!cd.Valid()) InvalidCodePage();
    bool defined[256] = {};
    bool taken[65536] = {};
    for (int b = 0; b < 256; ++b) {
        UChar c = DecodeOneByte(cd, static_cast<uint8_t>(b));
        // DecodeOneByte returns 0 both for an undefined byte and for a real NUL, so byte 0 is
        // taken as defined by its position.
        defined[b] = c != 0 || b == 0;
        t->ToUnicode[b] = c;
        // The taken marks must be complete before the next loop, since a later byte may be the one
        // that claims U+00xx. For example, undefined byte 0x81 becomes U+0081 if no defined byte
        // decodes to that, otherwise U+F781.
        if (defined[b]) taken[c] = true;
    }
    // An undefined byte stands for U+00xx, or, where another byte of the page
    // already means U+00xx, for the private-use U+F7xx: every byte round-trips.
    for (int b = 0; b < 256; ++b)
        if (!defined[b]) t->ToUnicode[b] = static_cast<UChar>(taken[b] ? 0xF700 + b : b);
    std::fill(t->FromUnicode, t->FromUnicode + 65536, static_cast<uint8_t>('?'));
    // Counting down makes the lower byte overwrite the higher: if 0x20 and 0xA0 both meant the
    // same character, 0x20 would be stored last and used for encoding.
    for (int b = 255; b >= 0; --b) t->FromUnicode[t->ToUnicode[b]] = static_cast<uint8_t>(b);  // lowest byte wins
    return t;
}

// Each table is built once and then shared read-only by all threads; callers arriving during the
// build wait for it. If BuildTable throws, the flag stays unset and the next call tries again.
const TSingleByteTable& SingleByteTable(const TPageInfo& page) {
    static std::once_flag once[kPageCount];
    static std::unique_ptr<TSingleByteTable> tables[kPageCount];
    // The index comes from the address, so page must be a reference to an element of kPages, never
    // a copy.
    size_t i = static_cast<size_t>(&page - kPages);
    std::call_once(once[i], [&] { tables[i] = BuildTable(page); });
    return *tables[i];
}

// --- multi-byte pages

UString DecodeMultiByte(std::string_view bytes, const TPageInfo& page) {
    TIconv& cd = ThreadIconv(page, true);
    UString result;
    // Two output bytes per input byte plus some slack, so 10 bytes get a 36-byte buffer. This is a
    // working size, not a limit: if it fills up, E2BIG sends the loop round again.
    std::string out(bytes.size() * 2 + 16, '\0');
    // iconv takes a non-const pointer but only reads the input.
    char* pin = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    auto flushOut = [&](char* pout) {
        size_t n = static_cast<size_t>(pout - out.data()) / 2;
        size_t old = result.size();
        result.resize(old + n);
        std::memcpy(result.data() + old, out.data(), n * 2);
    };
    while (inLeft > 0) {
        char* pout = out.data();
        size_t outLeft = out.size();
        size_t r = iconv(cd.Get(), &pin, &inLeft, &pout, &outLeft);
        // errno is saved at once because the allocation in flushOut may change it.
        int err = errno;
        // Output is flushed before the result is examined, since iconv may have converted a good
        // stretch before it stopped at an error.
        flushOut(pout);
        if (r != static_cast<size_t>(-1)) break;
        // iconv has already advanced pin and inLeft past what it converted, so the next round
        // resumes there with an empty buffer.
        if (err == E2BIG) continue;
        result.push_back(0xFFFD);
        if (err == EILSEQ) {
            // Only one byte is dropped, not the whole suspected sequence: if a lead byte is
            // followed by an unsuitable ASCII character, that character is still decoded on its
            // own.
            ++pin;  // skip the offending byte and resynchronise
            --inLeft;
        } else {
            break;  // EINVAL: a sequence cut off at the end
        }
    }
    char* pout = out.data();
    size_t outLeft = out.size();
    // A character the converter still holds back comes out only with this call, so it must follow
    // the loop however the loop ended.
    iconv(cd.Get(), nullptr, nullptr, &pout, &outLeft);
    flushOut(pout);
    return result;
}

std::string EncodeMultiByte(UStringView text, const TPageInfo& page) {
    // Code points; a lone surrogate stays as it is, which iconv refuses ('?').
    std::u32string cps;
    // A code point takes at least one UTF-16 unit, so this reservation is enough.
    cps.reserve(text.size());
    for (size_t i = 0; i < text.size();) cps.push_back(NextCodePoint(text, i));
    TIconv& cd = ThreadIconv(page, false);
    std::string result;
    // Four bytes per code point plus slack; escape sequences of a stateful page can need more,
    // which the E2BIG round below handles.
    std::string out(cps.size() * 4 + 16, '\0');
    char* pin = reinterpret_cast<char*>(cps.data());
    size_t inLeft = cps.size() * 4;
    while (inLeft > 0) {
        char* pout = out.data();
        size_t outLeft = out.size();
        size_t r = iconv(cd.Get(), &pin, &inLeft, &pout, &outLeft);
        int err = errno;
        result.append(out.data(), static_cast<size_t>(pout - out.data()));
        // After success inLeft is 0 and the loop ends; after E2BIG the rest is converted into the
        // emptied buffer.
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        // The length is a multiple of four, so a cut-off character is not expected; the size test
        // keeps the subtraction below from wrapping.
        if (err != EILSEQ || inLeft < 4) break;
        // Converting '?' itself through the descriptor also leaves any shift
        // state the page is in, as a plain byte would not.
        char32_t q = U'?';
        char* qin = reinterpret_cast<char*>(&q);
        size_t qLeft = 4;
        pout = out.data();
        outLeft = out.size();
        iconv(cd.Get(), &qin, &qLeft, &pout, &outLeft);
        result.append(out.data(), static_cast<size_t>(pout - out.data()));
        // One UTF-32 unit is skipped, so a refused character beyond the BMP costs a single '?',
        // although it was two units in the source text.
        pin += 4;
        inLeft -= 4;
    }
    char* pout = out.data();
    size_t outLeft = out.size();
    iconv(cd.Get(), nullptr, nullptr, &pout, &outLeft);  // back to the initial shift state
    result.append(out.data(), static_cast<size_t>(pout - out.data()));
    return result;
}

// --- UTF-16 as bytes

UString DecodeUtf16(std::string_view bytes, bool bigEndian) {
    // Units are assembled by shifting, so the host's byte order does not matter: bytes AC 20 give
    // U+20AC in little-endian order. A leading byte order mark is kept as U+FEFF.
    UString r;
    r.reserve(bytes.size() / 2 + 1);
    // Testing i + 1 instead of size() - 1 keeps empty input from wrapping around.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
        r.push_back(static_cast<UChar>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    if (bytes.size() % 2) r.push_back(0xFFFD);  // an odd byte at the end
    return r;
}

// No byte order mark is written, and unpaired surrogates pass through unchanged.
std::string EncodeUtf16(UStringView text, bool bigEndian) {
    std::string r;
    r.reserve(text.size() * 2);
    for (UChar c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        r.push_back(bigEndian ? hi : lo);
        r.push_back(bigEndian ? lo : hi);
    }
    return r;
}

// CP_ACP is looked up at each call, so a change through SetAnsiCodePage affects the conversions
// that follow.
uint32_t Resolve(uint32_t codePage) { return codePage == CP_ACP ? AnsiCodePage() : codePage; }

}  // namespace

uint32_t AnsiCodePage() { return gAnsiCodePage.load(); }

void SetAnsiCodePage(uint32_t codePage) {
    // CP_ACP needs its own test: IsCodePageSupported would resolve it to the current page and
    // accept it, and once stored, Resolve could no longer turn it into a real page.
    if (codePage == CP_ACP || !IsCodePageSupported(codePage)) InvalidCodePage();
    gAnsiCodePage.store(codePage);
}

bool IsCodePageSupported(uint32_t codePage) {
    codePage = Resolve(codePage);
    // This consults the list only and opens no descriptor; a listed page whose name iconv refuses
    // still raises EEncodingError when first converted.
    return codePage == CP_UTF8 || codePage == CP_UTF16LE || codePage == CP_UTF16BE || FindPage(codePage);
}

bool IsSingleByteCodePage(uint32_t codePage) {
    const TPageInfo* p = FindPage(Resolve(codePage));
    return p && p->SingleByte;
}

UString AnsiToUnicode(std::string_view bytes, uint32_t codePage) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8) return Utf8ToUtf16(bytes);
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) return DecodeUtf16(bytes, codePage == CP_UTF16BE);
    const TPageInfo* page = FindPage(codePage);
    if (!page) InvalidCodePage();
    if (!page->SingleByte) return DecodeMultiByte(bytes, *page);
    const TSingleByteTable& t = SingleByteTable(*page);
    UString r(bytes.size(), u'\0');
    // The cast to uint8_t matters: where char is signed, byte 0xE9 would otherwise be a negative
    // index.
    for (size_t i = 0; i < bytes.size(); ++i) r[i] = t.ToUnicode[static_cast<uint8_t>(bytes[i])];
    return r;
}

std::string UnicodeToAnsi(UStringView text, uint32_t codePage) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8) return Utf16ToUtf8(text);
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) return EncodeUtf16(text, codePage == CP_UTF16BE);
    const TPageInfo* page = FindPage(codePage);
    if (!page) InvalidCodePage();
    if (!page->SingleByte) return EncodeMultiByte(text, *page);
    const TSingleByteTable& t = SingleByteTable(*page);
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        UChar c = text[i];
        // A valid pair yields one '?' and a lone surrogate also one, so the result can be shorter
        // than the text.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            r.push_back('?');  // no single-byte page reaches beyond the BMP
            ++i;
        } else {
            r.push_back(static_cast<char>(IsSurrogate(c) ? '?' : t.FromUnicode[c]));
        }
    }
    return r;
}

// --- charset labels

namespace {

// Names must be lower case and at most 40 characters, because the label is lowered and
// length-checked before the comparison.
struct TCharsetName {
    const char* Name;
    uint32_t CodePage;
};

// Labels that are not of the regular forms handled below ("windows-NNNN",
// "cpNNNN", "iso-8859-N").
const TCharsetName kCharsetNames[] = {
    {"utf-8", 65001},          {"utf8", 65001},           {"unicode-1-1-utf-8", 65001},
    {"utf-16", 1200},          {"utf-16le", 1200},        {"unicode", 1200},
    {"ucs-2", 1200},           {"utf-16be", 1201},        {"unicodefffe", 1201},
    {"tis-620", 874},          {"dos-874", 874},          {"shift_jis", 932},
    {"shift-jis", 932},        {"sjis", 932},             {"x-sjis", 932},
    {"ms_kanji", 932},         {"csshiftjis", 932},       {"windows-31j", 932},
    {"ms932", 932},            {"gb2312", 936},           {"gbk", 936},
    {"x-gbk", 936},            {"csgb2312", 936},         {"gb_2312-80", 936},
    {"gb_2312", 936},          {"chinese", 936},          {"iso-ir-58", 936},
    {"gb18030", 54936},        {"big5", 950},             {"big5-hkscs", 950},
    {"x-x-big5", 950},         {"csbig5", 950},           {"cn-big5", 950},
    {"euc-kr", 949},           {"ks_c_5601-1987", 949},   {"ks_c_5601-1989", 949},
    {"ksc_5601", 949},         {"ksc5601", 949},          {"korean", 949},
    {"csksc56011987", 949},    {"iso-ir-149", 949},       {"cseuckr", 949},
    {"koi8-r", 20866},         {"koi8", 20866},           {"cskoi8r", 20866},
    {"koi", 20866},            {"koi8-u", 21866},         {"koi8-ru", 21866},
    {"us-ascii", 20127},       {"ascii", 20127},          {"ansi_x3.4-1968", 20127},
    {"iso646-us", 20127},      {"latin1", 28591},         {"l1", 28591},
    {"cp819", 28591},          {"ibm819", 28591},         {"iso-ir-100", 28591},
    {"csisolatin1", 28591},    {"latin2", 28592},         {"l2", 28592},
    {"latin3", 28593},         {"l3", 28593},             {"latin4", 28594},
    {"l4", 28594},             {"cyrillic", 28595},       {"arabic", 28596},
    {"greek", 28597},          {"hebrew", 28598},         {"iso-8859-8-i", 28598},
    {"latin5", 28599},         {"l5", 28599},             {"latin9", 28605},
    {"latin-9", 28605},        {"l9", 28605},             {"euc-jp", 51932},
    {"x-euc-jp", 51932},       {"cseucpkdfmtjapanese", 51932}, {"iso-2022-jp", 50220},
    {"csiso2022jp", 50220},
};

// Digits at the end of s after prefix, as a number; 0 when s is not of that form.
uint32_t NumberAfter(std::string_view s, std::string_view prefix) {
    if (s.size() <= prefix.size() || s.substr(0, prefix.size()) != prefix) return 0;
    uint32_t n = 0;
    for (char c : s.substr(prefix.size())) {
        // The limit is tested before multiplying: the largest n that passes is 100000, giving at
        // most 1000009, far from overflow. Zero thus means no match, also for a label such as
        // "cp0".
        if (c < '0' || c > '9' || n > 100000) return 0;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    return n;
}

// Parts 1 to 9 follow the numbering, so part 2 gives 28592; the others are mapped singly, and a
// part without a page gives 0.
uint32_t IsoPage(uint32_t part) {
    if (part >= 1 && part <= 9) return 28590 + part;
    if (part == 11) return 874;
    if (part == 13) return 28603;
    if (part == 15) return 28605;
    return 0;
}

}  // namespace

// Returns 0 for an unknown label instead of raising. Surrounding quotes, blanks and control
// characters are ignored, so " 'UTF-8' " gives 65001.
uint32_t CodePageFromCharsetName(UStringView name) {
    auto isTrimmed = [](UChar c) { return c <= u' ' || c == u'"' || c == u'\''; };
    size_t b = 0, e = name.size();
    while (b < e && isTrimmed(name[b])) ++b;
    while (e > b && isTrimmed(name[e - 1])) --e;
    if (e - b > 40) return 0;
    std::string s;
    for (size_t i = b; i < e; ++i) {
        UChar c = name[i];
        // Non-ASCII is rejected before the narrowing below, which could otherwise turn a foreign
        // character into a matching letter.
        if (c >= 0x80) return 0;
        s.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
    // Exact names go first because some look regular but are not: "cp819" means 28591, and
    // "iso-8859-8-i" does not end in plain digits.
    for (const TCharsetName& n : kCharsetNames) {
        if (s == n.Name) return n.CodePage;
    }
    // A numbered ISO label is settled here, even when IsoPage answers 0.
    for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-", "iso8859_"})
        if (uint32_t part = NumberAfter(s, prefix)) return IsoPage(part);
    for (std::string_view prefix : {"windows-", "x-cp", "cp", "ibm"}) {
        uint32_t cp = NumberAfter(s, prefix);
        // The number is the page itself, so "windows-1251" gives 1251, but only if it can be
        // converted; "cp999" falls through to 0.
        if (cp && IsCodePageSupported(cp)) return cp;
    }
    return 0;
}

}  // namespace qmt::rtl
