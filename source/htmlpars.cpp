#include "htmlpars.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <unicode/uchar.h>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;

// --- Character scanner

namespace {

bool IsBlank(UChar c) { return c <= 32; }
bool IsDecimal(UChar c) { return c >= u'0' && c <= u'9'; }
uint32_t DigitOf(UChar c) { return uint32_t(c - u'0'); }

// Where a unit for line breaking ends.
bool IsWordBreak(UChar c) { return c == u' ' || c == u'-' || c == u'/' || IsChinese(c); }

// Marks that never begin a unit: they stay with the ideograph before them.
bool IsClosingMark(UChar c) {
    switch (c) {
        case u'!': case u')': case u',': case u'.': case u':': case u';': case u'?': case u']': case u'}':
        case 0xFF0C: case 0x3001: case 0x3002: case 0x2014: case 0x02C7: case 0x0401: case 0x3003:
        case 0x3005: case 0xFF5E: case 0x2026: case 0x2019: case 0x201D: case 0x3015: case 0x3009:
        case 0x300B: case 0x300D: case 0x300F: case 0x3017: case 0x3011:
            return true;
        default:
            return false;
    }
}

// The digits of a fraction that count; further ones are passed over.
constexpr int kFractionDigits = 7;
// Integer digits accumulate in 32 bits while the value stays at or below this.
constexpr int64_t kIntDigitLimit = 214748364;

}  // namespace

QMT_IMPLEMENT_CLASS(TStringParser, TInterfacedObject)

TStringParser::TStringParser(const UString& A) { Init(A); }

void TStringParser::Init(const UString& A) {
    s = A;
    p = Start();
    pend = p + s.size();
}

void TStringParser::RaiseIncorrectNumber() const { throw EConvertError(u"Incorrect number"); }

bool TStringParser::First() const { return p == Start() || p == &fNull; }

int32_t TStringParser::Pos() const { return static_cast<int32_t>(p - Start()) + 1; }

int32_t TStringParser::Line() const { return static_cast<int32_t>(std::count(Start(), p, u'\n')); }

UChar TStringParser::Next() {
    if (p < pend) ++p;
    return *p;
}

void TStringParser::Skip(int32_t n) {
    if (n <= 0) return;
    p += std::min<ptrdiff_t>(n, pend - p);
}

void TStringParser::Skipto(UChar c) {
    while (p < pend && *p != c) ++p;
}

void TStringParser::SkipBlanks() {
    while (p < pend && IsBlank(*p)) ++p;
}

void TStringParser::SkipBlanksAndComma() {
    SkipBlanks();
    if (p < pend && *p == u',') {
        ++p;
        SkipBlanks();
    }
}

void TStringParser::SkipEndBlanks() {
    if (p == pend) return;
    const size_t index = size_t(p - s.data());
    size_t len = s.size();
    while (len > 1 && (s[len - 1] == u'\n' || s[len - 1] == u'\r' || s[len - 1] == u' ')) --len;
    s.resize(len);
    // A cursor inside the removed blanks ends up at the end, never past it.
    pend = s.data() + len;
    p = s.data() + std::min(index, len);
}

int32_t TStringParser::CharPos(UChar c) const {
    for (const UChar* q = p; q < pend; ++q)
        if (*q == c) return static_cast<int32_t>(q - p) + 1;
    return 0;
}

bool TStringParser::StartsWith(UStringView Prefix) const {
    if (Prefix.empty() || size_t(pend - p) < Prefix.size()) return false;
    for (size_t i = 0; i < Prefix.size(); ++i)
        if (LowerChar(p[i]) != Prefix[i]) return false;
    return true;
}

UString TStringParser::Tail() const { return p == Start() ? s : UString(p, pend); }

void TStringParser::ReadWord(UString& Res, bool DoSkipBlanks) {
    Res.clear();
    if (DoSkipBlanks) SkipBlanks();
    if (p == pend) return;
    const UChar* start = p++;
    while (p < pend) {
        const UChar c = *p;
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'(' || c == u')' || c == u',') break;
        ++p;
    }
    Res.assign(start, p);
}

bool TStringParser::ReadParam(UString& Res) {
    Res.clear();
    SkipBlanks();
    if (p == pend) return false;
    if (*p == u',' || *p == u'(') ++p;
    if (p < pend && *p == u')') {
        ++p;
        return false;
    }
    const UChar* start = p;
    while (p < pend && *p != u'(' && *p != u')' && *p != u',') ++p;
    Res.assign(start, p);
    return true;
}

void TStringParser::ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) {
    Res.clear();
    if (DoSkipBlanks) SkipBlanks();
    if (p == pend) return;
    const UChar* start = p;
    while (p < pend && *p == c) ++p;
    while (p < pend && *p != c) ++p;
    const UChar* stop = p;
    if (DoSkipBlanks) {
        while (stop > start && IsBlank(stop[-1])) --stop;
        if (p < pend) ++p;
    }
    Res.assign(start, stop);
}

void TStringParser::ReadtoChars(const TSysCharSet& Chars, UString& Res) {
    Res.clear();
    SkipBlanks();
    const UChar* start = p;
    while (p < pend && !Chars.Contains(*p)) ++p;
    Res.assign(start, p);
}

void TStringParser::ReadLn(UString& Res) {
    Res.clear();
    const UChar* start = p;
    while (p < pend && *p != u'\r' && *p != u'\n') ++p;
    Res.assign(start, p);
    if (p < pend && *p == u'\r') {
        ++p;
        if (p < pend && *p == u'\n') ++p;
    } else if (p < pend && *p == u'\n') {
        ++p;
    }
}

void TStringParser::ReadtoWordBreak(UString& Res) {
    Res.clear();
    if (p == pend) return;
    const UChar* start = p;
    if (*p == u'-' || *p == u'/' || IsChinese(*p)) ++p;
    while (p < pend && *p == u' ') ++p;
    while (p < pend && !IsWordBreak(*p)) ++p;
    // An ideograph followed by a closing mark takes the mark (and its word) along.
    if (p + 1 < pend && IsChinese(*p) && IsClosingMark(p[1])) {
        ++p;
        while (p < pend && !IsWordBreak(*p)) ++p;
    }
    Res.assign(start, p);
}

// --- numbers

bool TStringParser::ReadIntSign() {
    if (p < pend && *p == u'+') {
        ++p;
    } else if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

bool TStringParser::ReadMinusSign() {
    if (p < pend && *p == u'+') ++p;
    if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

void TStringParser::CheckNumberStart() const {
    if (!RaiseException) return;
    if (!IsDigit()) RaiseIncorrectNumber();
    if (*p == u'0' && p + 1 < pend && IsDecimal(p[1])) RaiseIncorrectNumber();  // no leading zeros
}

long double TStringParser::ReadFraction(bool Strict) {
    if (Strict && !IsDigit()) RaiseIncorrectNumber();
    uint32_t digits = 0;
    long double scale = 1;
    for (int n = 0; IsDigit(); ++p, ++n) {
        if (n < kFractionDigits) {
            digits = digits * 10 + DigitOf(*p);
            scale *= 10;
        }
    }
    return digits / scale;
}

bool TStringParser::ReadExponent(int32_t& Exponent) {
    if (p + 1 >= pend || (*p != u'e' && *p != u'E')) return false;
    const UChar c = p[1];
    if (c != u'+' && c != u'-' && !IsDecimal(c)) return false;
    ++p;
    Exponent = ReadInt();
    return true;
}

int32_t TStringParser::ReadInt() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadIntSign();
    if (RaiseException && !IsDigit()) RaiseIncorrectNumber();
    // Wraps as a 32-bit Integer does.
    uint32_t v = 0;
    for (; IsDigit(); ++p) v = v * 10 + DigitOf(*p);
    return static_cast<int32_t>(negative ? 0 - v : v);
}

int64_t TStringParser::ReadHex() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (; p < pend; ++p) {
        const UChar c = *p;
        uint32_t d;
        if (IsDecimal(c))
            d = DigitOf(c);
        else if (c >= u'a' && c <= u'f')
            d = uint32_t(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            d = uint32_t(c - u'A' + 10);
        else
            break;
        v = v * 16 + d;
    }
    return static_cast<int64_t>(negative ? 0 - v : v);
}

int64_t TStringParser::ReadBin() {
    SkipBlanks();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (; p < pend && (*p == u'0' || *p == u'1'); ++p) v = v * 2 + DigitOf(*p);
    return static_cast<int64_t>(negative ? 0 - v : v);
}

double TStringParser::ReadNum() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadIntSign();
    // Every digit is consumed; past the integer range the value goes on in
    // floating point instead of dropping digits.
    long double r = 0;
    for (; IsDigit(); ++p) r = r * 10 + DigitOf(*p);
    if (p < pend && *p == u'.') {
        ++p;
        r += ReadFraction(false);
    }
    return static_cast<double>(negative ? -r : r);
}

long double TStringParser::ReadNumEx() {
    SkipBlanksAndComma();
    if (p == pend) {
        if (RaiseException) RaiseIncorrectNumber();
        return 0;
    }
    const bool negative = ReadMinusSign();
    CheckNumberStart();
    int64_t iv = 0;
    long double ev = 0;
    bool wide = false;  // digits now go into the extended value, so none is lost
    for (; IsDigit(); ++p) {
        if (wide) {
            ev = ev * 10 + DigitOf(*p);
        } else {
            iv = iv * 10 + DigitOf(*p);
            if (iv > kIntDigitLimit) {
                wide = true;
                ev = iv;
            }
        }
    }
    long double v = wide ? ev : iv;
    if (p < pend && *p == u'.') {
        ++p;
        v += ReadFraction(RaiseException);
    }
    int32_t e = 0;
    // Without strict checking a huge exponent leaves the mantissa unscaled.
    if (ReadExponent(e) && (RaiseException || e < 38)) v *= std::pow(10.0L, e);
    return negative ? -v : v;
}

bool TStringParser::ReadIntOrFloat(int64_t& IntValue, long double& ExtValue) {
    IntValue = 0;
    SkipBlanks();
    if (p == pend) {
        if (RaiseException) RaiseIncorrectNumber();
        return false;
    }
    const bool negative = ReadMinusSign();
    CheckNumberStart();
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t iv = 0;
    long double ev = 0;
    bool real = false;
    for (; IsDigit(); ++p) {
        const uint32_t d = DigitOf(*p);
        if (!real && iv > (kMax - d) / 10) {
            // Past the largest Int64: go on in extended precision.
            real = true;
            ev = iv;
        }
        if (real)
            ev = ev * 10 + d;
        else
            iv = iv * 10 + d;
    }
    const bool range = p + 1 < pend && p[0] == u'.' && p[1] == u'.';  // "1..5" ends at the first dot
    if (!range) {
        if (p < pend && *p == u'.') {
            if (!real) ev = iv;
            real = true;
            ++p;
            ev += ReadFraction(RaiseException);
        }
        int32_t e = 0;
        if (ReadExponent(e)) {
            if (!real) ev = iv;
            real = true;
            ev *= std::pow(10.0L, e);
        }
    }
    if (real) {
        ExtValue = negative ? -ev : ev;
        return false;
    }
    IntValue = negative ? -static_cast<int64_t>(iv) : static_cast<int64_t>(iv);
    return true;
}

// --- character tests

bool IsChinese(UChar ch) {
    const unsigned hi = ch >> 8;
    return (hi >= 0x4E && hi <= 0x9F) || (hi >= 0xF9 && hi <= 0xFA);
}

bool HasChinese(UStringView s) { return std::any_of(s.begin(), s.end(), IsChinese); }

bool IsLetter(UChar ch) { return u_isalpha(ch); }

namespace {
bool IsAsciiUpper(UChar c) { return c >= u'A' && c <= u'Z'; }
}  // namespace

void vLower(UString& s) {
    for (UChar& c : s) c = LowerChar(c);
}

void hLower(UString& s) {
    // Only a text that needs it is written to.
    for (auto it = std::find_if(s.begin(), s.end(), IsAsciiUpper); it != s.end(); ++it) *it = LowerChar(*it);
}

// --- HTML tokenizer

uint8_t TokenTypeTable[513];
uint8_t HtmlEncodeTable[256];
uint8_t HtmlEncodeAttrTable[256];
std::vector<THtmlEntity> HtEntities;
THtEntityDictionary* GlobalEntityDictionary = nullptr;
THtStringTrie* HtGlobalTagList = nullptr;
TCriticalSection* HtGlobalTagListSection = nullptr;
THtStringTrie* GlobalAttrList = nullptr;
TCriticalSection* GlobalAttrListSection = nullptr;

namespace {

struct TEntitySource {
    const char16_t* Name;
    uint32_t Value;
};
const TEntitySource kEntities[] = {
#include "htmlpars_entities.inc"
};
static_assert(std::size(kEntities) == HtEntityCount);

// Code units interned into the global tries, each guarded by its trie's lock.
int32_t gTagInterned = 0;
int32_t gAttrInterned = 0;

// The longest reference name looked for after "&".
constexpr ptrdiff_t kMaxReferenceName = 25;

THTMLTokenType ClassOf(UChar c, bool InTag) {
    if (c > 255) return htUnknown;
    return THTMLTokenType(TokenTypeTable[InTag ? c : c + 256]);
}

bool IsTagNameStart(UChar c) {
    return c > 127 || c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') ||
           (c >= u'a' && c <= u'z');
}

bool StartsAt(const UChar* p, const UChar* pend, UStringView w) {
    return pend - p >= ptrdiff_t(w.size()) && UStringView(p, w.size()) == w;
}

// An interned name must fit the trie's key rules (no code unit 0) and the limits.
bool Internable(UStringView Name) {
    return !Name.empty() && ptrdiff_t(Name.size()) <= HtMaxInternedNameLength && Name.find(u'\0') == UStringView::npos;
}

// Adds Name to a process-wide trie unless present or over its budget.
void InternGlobal(THtStringTrie* Trie, TCriticalSection* Lock, int32_t& Interned, const UString& Name) {
    if (!Trie || !Lock) return;
    std::lock_guard<TCriticalSection> g(*Lock);
    if (Trie->ContainsKey(Name)) return;
    const int32_t len = int32_t(Name.size());
    if (Interned > HtInternBudget - len) return;
    Interned += len;
    Trie->Add(Name, new THtStringRec(Name));
}

int32_t HexDigit(UChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

UStringView TrimBlanks(UStringView s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtStringRec, TObject)

THtStringRec::THtStringRec(const UString& AValue) : Value(AValue), Hash(static_cast<uint32_t>(RSHash(AValue))) {}

QMT_IMPLEMENT_CLASS(THtEntityDictionary, THtPointerDictionary)
QMT_IMPLEMENT_CLASS(THtEntityContainer, TObject)

THtEntityDictionary::THtEntityDictionary()
    : THtPointerDictionary(HtEntityCount, HtClassFieldOffset<&THtmlEntity::Name>(), RSHash) {
    for (THtmlEntity& e : HtEntities) AddPointer(&e);
}

uint32_t THtEntityDictionary::FindEntity(const UChar* p, int32_t CharCount) const {
    if (CharCount <= 0) return 0;
    const void* e = Get(UStringView(p, size_t(CharCount)));
    return e ? static_cast<const THtmlEntity*>(e)->Value : 0;
}

QMT_IMPLEMENT_CLASS(THTMLTokenizer, TObject)

THTMLTokenizer::THTMLTokenizer(const UString& s) : SP(new TStringParser(s)), EntityDictionary(GlobalEntityDictionary) {
    SP->SkipBlanks();
}

THTMLTokenizer::~THTMLTokenizer() = default;

void THTMLTokenizer::RaiseError(const UString& What, const UChar* At) const {
    const UChar* start = SP->s.data();
    const auto line = std::count(start, At, u'\n');
    throw EHtmlParserException(What + u". Line " + IntToStr(line) + u" position " + IntToStr(At - start + 1));
}

const UChar* THTMLTokenizer::ReadReference(const UChar* p, UChar Stop, UString& Out) const {
    const UChar* pend = SP->pend;
    const UChar* q = p + 1;
    static constexpr struct {
        UStringView Name;
        UChar Ch;
    } kCommon[] = {{u"lt;", u'<'}, {u"gt;", u'>'}, {u"amp;", u'&'}, {u"quot;", u'"'}, {u"nbsp;", 0xA0}};
    for (const auto& c : kCommon)
        if (StartsAt(q, pend, c.Name)) {
            Out.push_back(c.Ch);
            return q + c.Name.size();
        }
    // The ";" must come within the longest name, before a blank and before
    // the end of the text run or quoted string.
    const UChar* e = q;
    while (e < pend && e - q <= kMaxReferenceName && *e != u';' && *e > u' ' && *e != Stop) ++e;
    if (e >= pend || *e != u';' || e == q) return nullptr;
    uint32_t cp = 0;
    if (*q == u'#') {
        const bool hex = e - q > 1 && (q[1] == u'x' || q[1] == u'X');
        const UChar* d = q + (hex ? 2 : 1);
        if (d == e) return nullptr;
        const uint32_t base = hex ? 16 : 10;
        for (; d < e; ++d) {
            const int32_t v = HexDigit(*d);
            if (v < 0 || uint32_t(v) >= base) return nullptr;
            // Saturates: past the last code point every value is out of range.
            if (cp <= 0x10FFFF) cp = cp * base + uint32_t(v);
        }
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (XMLMode) RaiseError(u"Argument out of range", p);
            cp = 0xFFFD;
        }
    } else {
        cp = EntityDictionary ? EntityDictionary->FindEntity(q, int32_t(e - q)) : 0;
        if (cp == 0) return nullptr;
    }
    AppendUtf16(Out, cp);
    return e + 1;
}

const UChar* THTMLTokenizer::ReadDecoded(const UChar* p, UChar Stop, UString& Out) const {
    const UChar* pend = SP->pend;
    for (;;) {
        const UChar* q = p;
        while (q < pend && *q != Stop && *q != u'&') ++q;
        Out.append(p, q);
        if (q >= pend || *q == Stop) return q;
        if (const UChar* r = ReadReference(q, Stop, Out)) {
            p = r;
        } else {
            Out.push_back(u'&');
            p = q + 1;
        }
    }
}

void THTMLTokenizer::ReadText(const UChar* p) {
    Token.CType = htString;
    Token.Name.clear();
    SP->p = ReadDecoded(p, u'<', Token.Name);
}

void THTMLTokenizer::ReadName(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* q = p + 1;
    while (q < pend) {
        const UChar c = *q;
        if (c > 255) {
            ++q;
            continue;
        }
        const uint8_t k = TokenTypeTable[c];
        if ((k == htIdent || k == htUnknown) && c != 0) {
            ++q;
            continue;
        }
        if (c == u'/' && !(q + 1 < pend && q[1] == u'>')) {
            ++q;
            continue;
        }
        break;
    }
    Token.CType = htIdent;
    Token.Name.assign(p, q);
    SP->p = q;
}

void THTMLTokenizer::ReadTagName(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* q = p + 1;
    while (q < pend) {
        const UChar c = *q;
        if (c > 255 || TokenTypeTable[c] == htIdent || (c == u'/' && !(q + 1 < pend && q[1] == u'>')))
            ++q;
        else
            break;
    }
    Token.CType = htIdent;
    InternTagName(p, q);
    FCurrentTag = Token.Name;
    SP->p = q;
}

void THTMLTokenizer::InternTagName(const UChar* p, const UChar* q) {
    const int32_t len = int32_t(q - p);
    TObject* v = nullptr;
    if (TagList && TagList->FindPChar(p, len, v) && v) {
        Token.Name = static_cast<THtStringRec*>(v)->Value;
        return;
    }
    Token.Name.assign(p, q);
    if (!TagList || !Internable(Token.Name) || FInterned > HtInternBudget - len) return;
    FInterned += len;
    TagList->Add(Token.Name, new THtStringRec(Token.Name));
    if (!XMLMode) InternGlobal(HtGlobalTagList, HtGlobalTagListSection, gTagInterned, Token.Name);
}

void THTMLTokenizer::ReadQuoted(const UChar* p) {
    Token.CType = htString;
    Token.Name.clear();
    const UChar* e = ReadDecoded(p + 1, *p, Token.Name);
    SP->p = e < SP->pend ? e + 1 : e;
}

void THTMLTokenizer::ReadComment(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = std::min(p + 4, pend);
    const UChar* q = start;
    // A ">" after "--"; the dashes of "<!--" count, so "<!--->" is empty.
    while (q < pend && !(*q == u'>' && q[-1] == u'-' && q[-2] == u'-')) ++q;
    Token.CType = htComment;
    if (q < pend) {
        Token.Name.assign(start, std::max(start, q - 2));
        SP->p = q + 1;
    } else {
        Token.Name.assign(start, pend);
        SP->p = pend;
    }
}

void THTMLTokenizer::ReadCData(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = std::min(p + 9, pend);
    const UChar* q = start;
    while (q < pend && !StartsAt(q, pend, u"]]>")) ++q;
    Token.CType = htCData;
    Token.Name.assign(start, q);
    SP->p = q < pend ? q + 3 : pend;
}

void THTMLTokenizer::ReadDeclaration(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = p + 2;
    const UChar* q = std::find(start, pend, u'>');
    Token.Name.assign(start, q);
    // "<!>" is nothing but an empty comment.
    Token.CType = Token.Name.empty() ? htComment : htCustom;
    SP->p = q < pend ? q + 1 : pend;
}

void THTMLTokenizer::ReadDirective(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = p + 2;
    const UChar* q = std::find(start, pend, u'>');
    const UChar* end = (q < pend && q > start && q[-1] == u'?') ? q - 1 : q;
    Token.CType = htDirective;
    Token.Name.assign(start, end);
    SP->p = q < pend ? q + 1 : pend;
}

void THTMLTokenizer::ReadBody(const UChar* p, UStringView EndTag, THTMLTokenType AType) {
    const UChar* pend = SP->pend;
    const UChar* q = p;
    // "</script" ends the body when the name ends there (">", "/" or a blank).
    for (;; ++q) {
        q = std::find(q, pend, u'<');
        if (pend - q < ptrdiff_t(EndTag.size())) {
            q = pend;
            break;
        }
        size_t i = 1;
        while (i < EndTag.size() && LowerChar(q[i]) == EndTag[i]) ++i;
        if (i < EndTag.size()) continue;
        const UChar* after = q + EndTag.size();
        if (after == pend || *after == u'>' || *after == u'/' || *after <= u' ') break;
    }
    UStringView body(p, size_t(q - p));
    if (AType == htScript || body.find(u"<!--") != UStringView::npos) {
        body = TrimBlanks(body);
        if (body.starts_with(u"<!--")) {
            body.remove_prefix(4);
            if (body.ends_with(u"-->")) body.remove_suffix(3);
        }
    }
    Token.CType = AType;
    Token.Name.assign(body);
    SP->p = q;
}

bool THTMLTokenizer::NextToken(bool AllowString) {
    const UChar* p = SP->p;
    const UChar* pend = SP->pend;
    if (FInTag && !AllowString)
        while (p < pend && (*p == u'"' || *p == u'\'')) ++p;
    if (p >= pend) {
        SP->p = pend;
        Empty = true;
        return false;
    }
    Token.StartPos = IndexOf(p);
    const THTMLTokenType prev = Token.CType;
    bool result = true;
    switch (ClassOf(*p, FInTag)) {
        case htIdent:
            if (prev == htTagStart)
                ReadTagName(p);
            else
                ReadName(p);
            break;
        case htSpace: {
            const UChar* q = p;
            while (q < pend && *q <= u' ') ++q;
            Token.CType = htSpace;
            Token.Name.assign(p, q);
            SP->p = q;
            result = q < pend;
            break;
        }
        case htString:
            ReadQuoted(p);
            break;
        case htTagStart: {
            const UChar c1 = p + 1 < pend ? p[1] : 0;
            if (c1 == u'!') {
                if (p + 2 < pend && p[2] == u'-')
                    ReadComment(p);
                else if (StartsAt(p, pend, u"<![CDA"))
                    ReadCData(p);
                else
                    ReadDeclaration(p);
            } else if (c1 == u'?') {
                ReadDirective(p);
            } else if (IsTagNameStart(c1)) {
                Token.CType = htTagStart;
                Token.Name = u"<";
                SP->p = p + 1;
                FInTag = true;
            } else if (XMLMode) {
                RaiseError(u"Invalid tag name " + (c1 ? UString(1, c1) : UString()), p);
            } else {
                // A "<" that opens nothing is text.
                Token.CType = htString;
                Token.Name = u"<";
                SP->p = ReadDecoded(p + 1, u'<', Token.Name);
            }
            break;
        }
        case htTagEnd:
            Token.CType = htTagEnd;
            Token.Name = u">";
            SP->p = p + 1;
            FInTag = false;
            if (!XMLMode && !FCurrentTag.empty()) {
                if (SameText(FCurrentTag, sScript))
                    ReadBody(p + 1, u"</script", htScript);
                else if (SameText(FCurrentTag, sStyle))
                    ReadBody(p + 1, u"</style", htStyle);
            }
            break;
        case htTagClose:
            Token.CType = htTagClose;
            Token.Name = u"/";
            SP->p = p + 1;
            FCurrentTag.clear();
            break;
        case htEq:
            Token.CType = htEq;
            Token.Name = u"=";
            SP->p = p + 1;
            break;
        default:
            if (FInTag)
                ReadName(p);
            else
                ReadText(p);
            break;
    }
    Token.EndPos = IndexOf(SP->p);
    return result;
}

UString HtmlEncodeAttr(const UString& S, int32_t ExtraLength) {
    if (S.empty()) return S;
    if (ExtraLength < 0) {
        int64_t extra = 0;
        for (UChar c : S)
            if (c < 256) extra += HtmlEncodeAttrTable[c];
        if (extra == 0) return S;
    } else if (ExtraLength == 0) {
        return S;
    }
    UString r;
    r.reserve(S.size() + size_t(std::max(ExtraLength, 0)));
    for (UChar c : S) {
        switch (c) {
            case u'"': r += u"&quot;"; break;
            case u'&': r += u"&amp;"; break;
            case u'<': r += u"&lt;"; break;
            case u'>': r += u"&gt;"; break;
            case 0xA0: r += u"&nbsp;"; break;
            default: r.push_back(c); break;
        }
    }
    return r;
}

// --- Attributes and item parser

QMT_IMPLEMENT_CLASS(THtAttributes, TObject)

int THtAttributes::Compare(const UString& Stored, UStringView Name) const {
    const UChar a = Stored.empty() ? 0 : Stored[0];
    const UChar b = Name.empty() ? 0 : (CaseSensitive ? Name[0] : LowerChar(Name[0]));
    if (a != b) return a < b ? -1 : 1;
    if (CaseSensitive) return CompareStr(Stored, Name);
    // Ordinal with ASCII letters folded to upper case.
    const size_t n = std::min(Stored.size(), Name.size());
    for (size_t i = 0; i < n; ++i) {
        const UChar x = UpperChar(Stored[i]), y = UpperChar(Name[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return Stored.size() < Name.size() ? -1 : (Stored.size() > Name.size() ? 1 : 0);
}

bool THtAttributes::Find(UStringView AttrName, int32_t& Index) const {
    Index = 0;
    if (List.empty() || AttrName.empty()) return false;
    int32_t lo = 0, hi = Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (Compare(List[size_t(mid)].Name, AttrName) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    return lo < Count() && Compare(List[size_t(lo)].Name, AttrName) == 0;
}

UString THtAttributes::StoredName(const UString& Name) const { return CaseSensitive ? Name : LowerCase(Name); }

void THtAttributes::Add(const UString& AttrName, const UString& AttrValue) {
    int32_t i = 0;
    Find(AttrName, i);
    List.insert(List.begin() + i, THtAttribute{StoredName(AttrName), AttrValue});
}

int32_t THtAttributes::Indexof(UStringView AttrName) const {
    int32_t i = 0;
    return Find(AttrName, i) ? i : -1;
}

UString THtAttributes::GetAttribute(UStringView Name) const {
    const int32_t i = Indexof(Name);
    return i >= 0 ? List[size_t(i)].Value : UString();
}

void THtAttributes::SetAttribute(const UString& Name, const UString& Value) {
    int32_t i = 0;
    if (Find(Name, i))
        List[size_t(i)].Value = Value;
    else
        List.insert(List.begin() + i, THtAttribute{StoredName(Name), Value});
}

void THtAttributes::ClearAttr(UStringView Name) {
    int32_t i = 0;
    if (Find(Name, i)) List.erase(List.begin() + i);
}

void THtAttributes::CheckIndex(int32_t i) const {
    if (i < 0 || i >= Count()) throw ERangeError(u"Range check error");
}

const UString& THtAttributes::GetName(int32_t i) const {
    CheckIndex(i);
    return List[size_t(i)].Name;
}

const UString& THtAttributes::GetValue(int32_t i) const {
    CheckIndex(i);
    return List[size_t(i)].Value;
}

void THtAttributes::SetValue(int32_t i, const UString& Value) {
    CheckIndex(i);
    List[size_t(i)].Value = Value;
}

PHtAttribute THtAttributes::GetItem(int32_t i) {
    CheckIndex(i);
    return &List[size_t(i)];
}

UString THtAttributes::AsString() const {
    UString r;
    for (const THtAttribute& a : List) {
        if (!r.empty()) r.push_back(u' ');
        r += a.Name;
        r += u"=\"";
        r += HtmlEncodeAttr(a.Value);
        r.push_back(u'"');
    }
    return r;
}

void THtAttributes::FastAsString(TFastString& FS) const {
    for (const THtAttribute& a : List) {
        FS.AddChar(u' ').Add(a.Name).Add2Char(u'=', u'"');
        // HtmlEncodeAttr gives the value itself back when it needs no escaping.
        FS.Add(HtmlEncodeAttr(a.Value)).AddChar(u'"');
    }
}

void THtAttributes::FastAsUTF8String(TFastRawString& FS) const {
    for (const THtAttribute& a : List) {
        FS.AddChar(' ').AddUTF8(a.Name).Add2Char('=', '"');
        FS.AddUTF8(HtmlEncodeAttr(a.Value)).AddChar('"');
    }
}

QMT_IMPLEMENT_CLASS(THtmlParser, TObject)

namespace {

// How UTF-8 byte-order mark bytes read through code page 1251.
constexpr UStringView kBomAs1251 = u"\u043F\u00BB\u0457";
constexpr uint32_t kBomCodePage = 1251;

}  // namespace

THtmlParser::THtmlParser(const UString& s, bool AXMLMode) : XMLMode(AXMLMode) {
    if (s.empty()) return;
    Tokenizer = new THTMLTokenizer(s);
    if (s.size() > 3 && UStringView(s).starts_with(kBomAs1251)) {
        Tokenizer->SP->Skip(3);
        // The mark says the bytes were read through code page 1251.
        if (Redecode(kBomCodePage, CP_UTF8, true)) {
            Tokenizer->SP->SkipBlanks();
            RedecodeTree(heUTF8, 0);
        }
        Encoding = heUTF8;
    }
    Tokenizer->XMLMode = XMLMode;
    TagList = new THtStringTrie(true);
    AttrList = new THtStringTrie(true);
    // The parser's own tries start empty and fill with the names it meets
    // (the process-wide ones learn them too, under their locks). Copying the
    // process-wide tries here would cost every parser their whole size.
    if (XMLMode) AttrList->Add(u"class", new THtStringRec(u"class"));
    Tokenizer->TagList = TagList;
}

THtmlParser::~THtmlParser() {
    delete Tokenizer;
    delete Attributes;
    delete TagList;
    delete AttrList;
}

bool THtmlParser::Redecode(uint32_t FromCodePage, uint32_t ToCodePage, bool RequireUTF8) {
    if (!Tokenizer || !IsCodePageSupported(FromCodePage) || !IsCodePageSupported(ToCodePage)) return false;
    TStringParser& sp = *Tokenizer->SP;
    const UStringView rest(sp.p, size_t(sp.pend - sp.p));
    const std::string bytes = UnicodeToAnsi(rest, FromCodePage);
    // Text that was decoded right (it does not come back from those bytes) stays.
    if (AnsiToUnicode(bytes, FromCodePage) != rest) return false;
    if (RequireUTF8 && !IsUTF8Bytes(bytes)) return false;
    sp.Init(AnsiToUnicode(bytes, ToCodePage));
    return true;
}

void THtmlParser::RedecodeTree(THtmlEncoding, uint32_t) {
    // The text already in Root's subtree is re-decoded by the node tree,
    // which this unit does not hold yet.
}

void THtmlParser::ChangeEncoding(THtmlEncoding NewEncoding, uint32_t) {
    if (NewEncoding != heUTF8 || Encoding == heUTF8) return;
    if (Redecode(AnsiCodePage(), CP_UTF8, true)) RedecodeTree(heUTF8, 0);
    Encoding = heUTF8;
}

UString THtmlParser::InternAttrName(const UString& Name) {
    if (Name.size() >= 16 || !Internable(Name)) return Name;
    TObject* v = nullptr;
    if (AttrList->Find(Name, v) && v) return static_cast<THtStringRec*>(v)->Value;
    const int32_t len = int32_t(Name.size());
    if (FInterned > HtInternBudget - len) return Name;
    FInterned += len;
    AttrList->Add(Name, new THtStringRec(Name));
    if (!XMLMode) InternGlobal(GlobalAttrList, GlobalAttrListSection, gAttrInterned, Name);
    return Name;
}

bool THtmlParser::NextItem() {
    if (RepeatCurrent) {
        RepeatCurrent = false;
        return true;
    }
    if (!Tokenizer || !Next(true)) return false;
    delete Attributes;
    Attributes = nullptr;
    Tag.clear();
    Value.clear();
    TagClosed = false;
    IsCloseTag = false;
    const THTMLToken& t = Tokenizer->Token;
    for (;;) {
        switch (t.CType) {
            case htString:
            case htScript:
            case htStyle:
            case htComment:
            case htDirective:
            case htCData:
            case htCustom:
                TagType = t.CType;
                Value = t.Name;
                TagClosed = true;
                StartPos = t.StartPos;
                return true;
            case htTagStart:
                if (!Next(true)) return false;
                if (t.CType == htTagClose) {
                    IsCloseTag = true;
                    if (!Next(true)) return false;
                }
                if (t.CType == htIdent) {
                    Tag = t.Name;
                    if (!CaseSensitive) hLower(Tag);
                    TagType = htIdent;
                    if (!ReadTag()) return false;
                    StartPos = Tokenizer->Token.StartPos;
                    return true;
                }
                // Not a tag after all: look at this token again.
                IsCloseTag = false;
                continue;
            default:
                if (!Next(true)) return false;
                continue;
        }
    }
}

// Reads the rest of a tag after its name; false when the text ends inside it.
bool THtmlParser::ReadTag() {
    const THTMLToken& t = Tokenizer->Token;
    bool reprocess = false;
    for (;;) {
        if (!reprocess && !Next(false)) return false;
        reprocess = false;
        switch (t.CType) {
            case htIdent:
                if (!IsCloseTag && !ReadAttribute(reprocess)) return false;
                continue;
            case htTagClose:
                TagClosed = true;
                continue;
            case htTagStart:
                // "<p <b>": the "<" starts the next item.
                Tokenizer->SP->p = Tokenizer->SP->s.data() + t.StartPos;
                break;
            case htScript:
            case htStyle:
                if (!TagClosed) {
                    TagType = t.CType;
                    Value = t.Name;
                }
                break;
            case htTagEnd:
                break;
            default:
                continue;
        }
        break;
    }
    if (XMLMode || IsCloseTag) return true;
    if (!TagClosed && (Tag == sScript || Tag == sStyle)) ConsumeRawElement();
    if (Tag == u"meta" && !IgnoreMetaEncoding) CheckMetaEncoding();
    return true;
}

// The body of a script or style element has been read with its start tag:
// the element's end tag is consumed here.
bool THtmlParser::ConsumeRawElement() {
    TagClosed = true;
    const THTMLToken& t = Tokenizer->Token;
    for (;;) {
        if (!Next(true)) return false;
        if (t.CType == htIdent && SameText(t.Name, Tag)) break;
        if (t.CType == htString || t.CType == htScript || t.CType == htStyle || t.CType == htCData) Value += t.Name;
    }
    while (Next(false))
        if (t.CType == htTagEnd) break;
    return true;
}

// An attribute whose name is the current token. Reprocess is set when the
// token that ended it still has to be acted on by the tag.
bool THtmlParser::ReadAttribute(bool& Reprocess) {
    const THTMLToken& t = Tokenizer->Token;
    attrname = t.Name;
    if (!CaseSensitive) hLower(attrname);
    attrname = InternAttrName(attrname);
    do {
        if (!Next(false)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    if (!Attributes) Attributes = new THtAttributes(CaseSensitive);
    if (t.CType != htEq) {
        Attributes->SetAttribute(attrname, UString());
        Reprocess = true;
        return true;
    }
    bool dropped = false;
    attrvalue.clear();
    if (!ReadAttributeValue(attrvalue, dropped, Reprocess)) return false;
    if (!dropped && Attributes->Indexof(attrname) < 0) Attributes->Add(attrname, attrvalue);
    return true;
}

bool THtmlParser::ReadAttributeValue(UString& AValue, bool& Dropped, bool& Reprocess) {
    const THTMLToken& t = Tokenizer->Token;
    do {
        if (!Next(true)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    if (XMLMode && t.CType != htString) {
        const TStringParser& sp = *Tokenizer->SP;
        throw EHtmlParserException(u"Attribute " + attrname + u" value expected but " + t.Name + u" found. Line " +
                                   IntToStr(sp.Line()) + u" position " + IntToStr(sp.Pos()));
    }
    if (t.CType == htString) {
        AValue = t.Name;
        return true;
    }
    if (t.CType == htTagClose) {
        // "href=/path" is a value; "href=/>" is the tag's closing slash.
        if (!Next(false)) return false;
        if (t.CType != htIdent) {
            TagClosed = true;
            Dropped = true;
            Reprocess = true;
            return true;
        }
        AValue = u"/";
    }
    if (t.CType != htIdent) {
        Dropped = true;
        Reprocess = true;
        return true;
    }
    AValue += t.Name;
    for (;;) {
        if (!Next(false)) return false;
        switch (t.CType) {
            case htSpace:
                return true;
            case htTagEnd:
            case htTagStart:
            case htScript:
            case htStyle:
                Reprocess = true;
                return true;
            default:
                AValue += t.Name;
                break;
        }
    }
}

void THtmlParser::CheckMetaEncoding() {
    if (FEncodingProcessed || !Attributes || Attributes->Count() == 0) return;
    UString cs;
    if (SameText(Attributes->GetAttribute(u"http-equiv"), u"content-type"))
        cs = LowerCase(Attributes->GetAttribute(u"content"));
    if (cs.empty()) cs = LowerCase(Attributes->GetAttribute(u"charset"));
    if (cs.empty()) return;
    FEncodingProcessed = true;
    if (Pos(u"utf-8", cs) > 0) {
        ChangeEncoding(heUTF8, 0);
        return;
    }
    uint32_t cp = 0;
    static constexpr struct {
        UStringView Name;
        uint32_t CodePage;
    } kPages[] = {{u"iso-8859-1", 1252}, {u"iso-8859-2", 28592}, {u"iso-8859-9", 1254}, {u"koi8", 20866}};
    for (const auto& k : kPages)
        if (Pos(k.Name, cs) > 0) {
            cp = k.CodePage;
            break;
        }
    if (cp == 0) {
        if (const int32_t i = Pos(u"windows-", cs); i > 0)
            cp = uint32_t(std::max(0, StrToIntDef(Copy(cs, i + 8, 4), 0)));
        else if (Pos(u"gb2312", cs) > 0)
            cp = 936;
    }
    if (cp == 0) {
        // Any other label the code pages know; UTF-16 text is decoded already.
        const int32_t i = Pos(u"charset=", cs);
        cp = CodePageFromCharsetName(i > 0 ? UStringView(cs).substr(size_t(i) + 7) : UStringView(cs));
        if (cp == CP_UTF16LE || cp == CP_UTF16BE) cp = 0;
    }
    if (cp == 0 || Encoding != heDefault) return;
    if (Redecode(AnsiCodePage(), cp, false)) {
        Encoding = heANSI;
        Codepage = cp;
        RedecodeTree(heANSI, cp);
    }
}

bool IsUTF8Bytes(std::string_view Bytes) {
    const size_t n = Bytes.size();
    auto at = [&](size_t k) -> uint8_t { return k < n ? uint8_t(Bytes[k]) : 0; };
    auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    bool multi = false;
    size_t i = 0;
    while (i < n) {
        const uint8_t c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0xC0 || c == 0xC1) return false;
        if (c <= 0xDF) {
            if (c < 0xC2) break;  // a stray continuation byte
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c <= 0xEF) {
            const uint8_t c1 = at(i + 1);
            const bool ok = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF)
                            : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)
                                        : (c1 >= 0x80 && c1 <= 0xBF);
            if (!ok || !cont(i + 2)) break;
            i += 3;
        } else if (c <= 0xF4) {
            const uint8_t c1 = at(i + 1);
            const bool ok = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF)
                            : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F)
                                        : (c1 >= 0x80 && c1 <= 0xBF);
            if (!ok || !cont(i + 2) || !cont(i + 3)) break;
            i += 4;
        } else {
            break;
        }
        multi = true;
    }
    return multi;
}

bool IsUTF8(UStringView p) {
    if (p.empty()) return false;
    return IsUTF8Bytes(UnicodeToAnsi(p, AnsiCodePage()));
}

THtTextRunBidi CharBidi(uint32_t ch) {
    if (ch >= u'0' && ch <= u'9') return bdWeakLRT;
    if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return bdLTR;
    if (ch < 127) return bdNeutral;
    static constexpr uint32_t kRtl[][2] = {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}, {0x0600, 0x06FF}, {0x0750, 0x077F},
                                           {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10E60, 0x10E7F}};
    for (const auto& r : kRtl)
        if (ch >= r[0] && ch <= r[1]) return bdRTL;
    return bdLTR;
}

bool IsCharModifier(uint32_t ch) { return ch >= 0x064B && ch <= 0x0653; }

// --- Colour names and values

std::vector<TColorPair> HTMLColors;
std::vector<TColorPair> HTMLSysColors;
THtPointerDictionary* GlobalColorDictionary = nullptr;

namespace {

struct TColorSource {
    const char16_t* Name;
    uint32_t Value;
};

// The colour keywords of CSS (one spelling of each grey) and two of our own.
const TColorSource kColors[HTMLColorCount] = {
    {u"aliceblue", 0xF0F8FF}, {u"antiquewhite", 0xFAEBD7}, {u"aqua", 0x00FFFF}, {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF}, {u"beige", 0xF5F5DC}, {u"bisque", 0xFFE4C4}, {u"black", 0x000000},
    {u"blanchedalmond", 0xFFEBCD}, {u"blue", 0x0000FF}, {u"blueviolet", 0x8A2BE2}, {u"brown", 0xA52A2A},
    {u"burlywood", 0xDEB887}, {u"cadetblue", 0x5F9EA0}, {u"chartreuse", 0x7FFF00}, {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50}, {u"cornflowerblue", 0x6495ED}, {u"cornsilk", 0xFFF8DC}, {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF}, {u"darkblue", 0x00008B}, {u"darkcyan", 0x008B8B}, {u"darkgoldenrod", 0xB8860B},
    {u"darkgray", 0xA9A9A9}, {u"darkgreen", 0x006400}, {u"darkkhaki", 0xBDB76B}, {u"darkmagenta", 0x8B008B},
    {u"darkolivegreen", 0x556B2F}, {u"darkorange", 0xFF8C00}, {u"darkorchid", 0x9932CC}, {u"darkred", 0x8B0000},
    {u"darksalmon", 0xE9967A}, {u"darkseagreen", 0x8FBC8F}, {u"darkslateblue", 0x483D8B},
    {u"darkslategray", 0x2F4F4F}, {u"darkturquoise", 0x00CED1}, {u"darkviolet", 0x9400D3}, {u"deeppink", 0xFF1493},
    {u"deepskyblue", 0x00BFFF}, {u"dimgray", 0x696969}, {u"dodgerblue", 0x1E90FF}, {u"firebrick", 0xB22222},
    {u"floralwhite", 0xFFFAF0}, {u"forestgreen", 0x228B22}, {u"fuchsia", 0xFF00FF}, {u"gainsboro", 0xDCDCDC},
    {u"ghostwhite", 0xF8F8FF}, {u"gold", 0xFFD700}, {u"goldenrod", 0xDAA520}, {u"gray", 0x808080},
    {u"green", 0x008000}, {u"greenyellow", 0xADFF2F}, {u"grey", 0x808080}, {u"honeydew", 0xF0FFF0},
    {u"hotpink", 0xFF69B4}, {u"indianred", 0xCD5C5C}, {u"indigo", 0x4B0082}, {u"ivory", 0xFFFFF0},
    {u"khaki", 0xF0E68C}, {u"lavender", 0xE6E6FA}, {u"lavenderblush", 0xFFF0F5}, {u"lawngreen", 0x7CFC00},
    {u"lemonchiffon", 0xFFFACD}, {u"lightblue", 0xADD8E6}, {u"lightcoral", 0xF08080}, {u"lightcyan", 0xE0FFFF},
    {u"lightgoldenrodyellow", 0xFAFAD2}, {u"lightgray", 0xD3D3D3}, {u"lightgreen", 0x90EE90},
    {u"lightgrey", 0xD3D3D3}, {u"lightpink", 0xFFB6C1}, {u"lightsalmon", 0xFFA07A}, {u"lightseagreen", 0x20B2AA},
    {u"lightskyblue", 0x87CEFA}, {u"lightslategray", 0x778899}, {u"lightsteelblue", 0xB0C4DE},
    {u"lightyellow", 0xFFFFE0}, {u"lime", 0x00FF00}, {u"limegreen", 0x32CD32}, {u"linen", 0xFAF0E6},
    {u"magenta", 0xFF00FF}, {u"maroon", 0x800000}, {u"mediumaquamarine", 0x66CDAA}, {u"mediumblue", 0x0000CD},
    {u"mediumorchid", 0xBA55D3}, {u"mediumpurple", 0x9370DB}, {u"mediumseagreen", 0x3CB371},
    {u"mediumslateblue", 0x7B68EE}, {u"mediumspringgreen", 0x00FA9A}, {u"mediumturquoise", 0x48D1CC},
    {u"mediumvioletred", 0xC71585}, {u"midnightblue", 0x191970}, {u"mintcream", 0xF5FFFA}, {u"mistyrose", 0xFFE4E1},
    {u"moccasin", 0xFFE4B5}, {u"navajowhite", 0xFFDEAD}, {u"navy", 0x000080}, {u"oldlace", 0xFDF5E6},
    {u"olive", 0x808000}, {u"olivedrab", 0x6B8E23}, {u"orange", 0xFFA500}, {u"orangered", 0xFF4500},
    {u"orchid", 0xDA70D6}, {u"palegoldenrod", 0xEEE8AA}, {u"palegreen", 0x98FB98}, {u"paleturquoise", 0xAFEEEE},
    {u"palevioletred", 0xDB7093}, {u"papayawhip", 0xFFEFD5}, {u"peachpuff", 0xFFDAB9}, {u"peru", 0xCD853F},
    {u"pink", 0xFFC0CB}, {u"plum", 0xDDA0DD}, {u"powderblue", 0xB0E0E6}, {u"purple", 0x800080}, {u"red", 0xFF0000},
    {u"rosybrown", 0xBC8F8F}, {u"royalblue", 0x4169E1}, {u"saddlebrown", 0x8B4513}, {u"salmon", 0xFA8072},
    {u"sandybrown", 0xF4A460}, {u"seagreen", 0x2E8B57}, {u"seashell", 0xFFF5EE}, {u"sienna", 0xA0522D},
    {u"silver", 0xC0C0C0}, {u"skyblue", 0x87CEEB}, {u"slateblue", 0x6A5ACD}, {u"slategray", 0x708090},
    {u"snow", 0xFFFAFA}, {u"springgreen", 0x00FF7F}, {u"steelblue", 0x4682B4}, {u"tan", 0xD2B48C},
    {u"teal", 0x008080}, {u"thistle", 0xD8BFD8}, {u"tomato", 0xFF6347}, {u"turquoise", 0x40E0D0},
    {u"violet", 0xEE82EE}, {u"wheat", 0xF5DEB3}, {u"white", 0xFFFFFF}, {u"whitesmoke", 0xF5F5F5},
    {u"window", 0xFFFFFF}, {u"windowtext", 0x000000}, {u"yellow", 0xFFFF00}, {u"yellowgreen", 0x9ACD32},
};

// System colour names and their GetSysColor indices.
const TColorSource kSysColors[HTMLSysColorCount] = {
    {u"3ddkshadow", 21}, {u"3dface", 15}, {u"3dhighlight", 20}, {u"3dhilight", 20}, {u"3dlight", 22},
    {u"3dshadow", 16}, {u"activeborder", 10}, {u"activecaption", 2}, {u"appworkspace", 12}, {u"background", 1},
    {u"btnface", 15}, {u"btnhighlight", 20}, {u"btnhilight", 20}, {u"btnshadow", 16}, {u"btntext", 18},
    {u"captiontext", 9}, {u"desktop", 1}, {u"gradientactivecaption", 27}, {u"gradientinactivecaption", 28},
    {u"graytext", 17}, {u"highlight", 13}, {u"highlighttext", 14}, {u"hotlight", 26}, {u"inactiveborder", 11},
    {u"inactivecaption", 3}, {u"inactivecaptiontext", 19}, {u"infobk", 24}, {u"infotext", 23}, {u"menu", 4},
    {u"menubar", 30}, {u"menuhilight", 29}, {u"menutext", 7}, {u"scrollbar", 0}, {u"window", 5},
    {u"windowframe", 6}, {u"windowtext", 8},
};

// "#" followed by hexadecimal digits; 1 when it is no colour.
uint32_t HexColor(UStringView s) {
    uint32_t d[8] = {};
    for (size_t i = 1; i < s.size(); ++i) {
        const int32_t v = HexDigit(s[i]);
        if (v < 0) return HtInvalidColor;
        if (i <= 8) d[i - 1] = uint32_t(v);
    }
    auto pair = [&](int i) { return d[i] << 4 | d[i + 1]; };
    switch (s.size()) {
        case 4:
            return 0xFF000000u | d[0] * 17 << 16 | d[1] * 17 << 8 | d[2] * 17;
        case 7:
        case 8:
            return 0xFF000000u | pair(0) << 16 | pair(2) << 8 | pair(4);
        default:
            if (s.size() >= 9) return pair(0) << 24 | pair(2) << 16 | pair(4) << 8 | pair(6);
            return HtInvalidColor;
    }
}

}  // namespace

uint32_t HtStringtoColor(UStringView s) {
    if (!GlobalColorDictionary) return 0;
    const void* e = GlobalColorDictionary->Get(LowerCase(s));
    return e ? static_cast<const TColorPair*>(e)->value | 0xFF000000u : 0;
}

uint32_t HtStringtoSysColor(UStringView s) {
    const UString name = LowerCase(s);
    auto it = std::lower_bound(HTMLSysColors.begin(), HTMLSysColors.end(), name,
                               [](const TColorPair& a, const UString& b) { return a.Name < b; });
    if (it == HTMLSysColors.end() || it->Name != name) return 0;
    return Win2Color(TColor(GetSysColor(int32_t(it->value)))) | 0xFF000000u;
}

uint32_t htmlHextoColorSys(UStringView s, int32_t& IsSys) {
    IsSys = 0;
    if (s.empty()) return 0xFF000000u;
    if (s == u"transparent") return HtTransparentColor;
    if (s == u"none") return HtNoneColor;
    if (s[0] == u'#') return HexColor(s);
    if (const uint32_t c = HtStringtoColor(s)) return c;
    if (const uint32_t c = HtStringtoSysColor(s)) {
        IsSys = 1;
        return c;
    }
    return HexColor(u"#" + UString(s));
}

uint32_t htmlHextoColor(UStringView s) {
    int32_t IsSys = 0;
    return htmlHextoColorSys(s, IsSys);
}

UString htmlColortoHex(uint32_t Color) { return IntToHex(Color & 0xFFFFFFu, 6); }

UString htmlColortoStr(uint32_t Color) {
    const uint32_t a = Color >> 24;
    if (a == 0xFF) return u"#" + htmlColortoHex(Color);
    // A point whatever the host's or the process's settings say.
    static const TFormatSettings kPoint;
    return u"rgba(" + IntToStr((Color >> 16) & 0xFF) + u"," + IntToStr((Color >> 8) & 0xFF) + u"," +
           IntToStr(Color & 0xFF) + u"," + FormatFloat(u"0.0#", a / 255.0, kPoint) + u")";
}

// --- Unit start-up

void htmlpars_Initialization() {
    InitJSONTokenTypeTable();
    HTMLColors.clear();
    for (const TColorSource& c : kColors) HTMLColors.push_back({c.Name, c.Value});
    HTMLSysColors.clear();
    for (const TColorSource& c : kSysColors) HTMLSysColors.push_back({c.Name, c.Value});

    std::fill(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), 0);
    HtmlEncodeTable[u'&'] = 4;
    HtmlEncodeTable[u'<'] = 3;
    HtmlEncodeTable[u'>'] = 3;
    HtmlEncodeTable[0xA0] = 5;
    std::copy(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), std::begin(HtmlEncodeAttrTable));
    HtmlEncodeAttrTable[u'"'] = 5;

    std::fill(std::begin(TokenTypeTable), std::end(TokenTypeTable), uint8_t(htUnknown));
    for (UChar c : UStringView(u"\t\n\r ")) TokenTypeTable[c] = htSpace;
    TokenTypeTable[u'"'] = TokenTypeTable[u'\''] = htString;
    for (UChar c : UStringView(u"#%-.:@_")) TokenTypeTable[c] = htIdent;
    for (UChar c = u'0'; c <= u'9'; ++c) TokenTypeTable[c] = htIdent;
    for (UChar c = u'A'; c <= u'Z'; ++c) TokenTypeTable[c] = TokenTypeTable[c + 32] = htIdent;
    TokenTypeTable[u'/'] = htTagClose;
    TokenTypeTable[u'<'] = htTagStart;
    TokenTypeTable[u'='] = htEq;
    TokenTypeTable[u'>'] = htTagEnd;
    TokenTypeTable[256 + u'<'] = htTagStart;

    HtEntities.clear();
    HtEntities.reserve(HtEntityCount);
    for (const TEntitySource& e : kEntities) HtEntities.push_back({e.Name, e.Value});
    GlobalEntityDictionary = new THtEntityDictionary();

    GlobalColorDictionary = new THtPointerDictionary(HTMLColorCount, HtClassFieldOffset<&TColorPair::Name>(), RSHash);
    for (TColorPair& c : HTMLColors) GlobalColorDictionary->AddPointer(&c);

    HtGlobalTagList = new THtStringTrie(true);
    gTagInterned = 0;
    for (UStringView n : {sAsterisk, sStyle}) {
        HtGlobalTagList->Add(n, new THtStringRec(UString(n)));
        gTagInterned += int32_t(n.size());
    }
    GlobalAttrList = new THtStringTrie(true);
    gAttrInterned = 0;
    HtGlobalTagListSection = new TCriticalSection();
    GlobalAttrListSection = new TCriticalSection();
}

void htmlpars_Finalization() {
    FreeAndNil(GlobalEntityDictionary);
    FreeAndNil(GlobalColorDictionary);
    FreeAndNil(HtGlobalTagListSection);
    FreeAndNil(GlobalAttrListSection);
    FreeAndNil(HtGlobalTagList);
    FreeAndNil(GlobalAttrList);
    HtEntities = {};
    HTMLColors = {};
    HTMLSysColors = {};
}

}  // namespace qmt

// --- JSON tokenizer and parser

namespace qmt {

using namespace qmt::rtl;

uint8_t JSONTokenTypeTable[256];

void InitJSONTokenTypeTable() {
    std::fill(std::begin(JSONTokenTypeTable), std::end(JSONTokenTypeTable), uint8_t(jtUnknown));
    for (UChar c : UStringView(u"\t\n\r ")) JSONTokenTypeTable[c] = jtSpace;
    JSONTokenTypeTable[u'"'] = jtString;
    JSONTokenTypeTable[u','] = jtComma;
    JSONTokenTypeTable[u'-'] = jtNumber;
    JSONTokenTypeTable[u'.'] = jtNumber;
    for (UChar c = u'0'; c <= u'9'; ++c) JSONTokenTypeTable[c] = jtNumber;
    JSONTokenTypeTable[u':'] = jtColon;
    JSONTokenTypeTable[u'['] = jtArrayStart;
    JSONTokenTypeTable[u']'] = jtArrayEnd;
    JSONTokenTypeTable[u'{'] = jtObjectStart;
    JSONTokenTypeTable[u'}'] = jtObjectEnd;
    JSONTokenTypeTable[u'_'] = jtIdent;
    for (UChar c = u'a'; c <= u'z'; ++c) JSONTokenTypeTable[c] = jtIdent;
}

namespace {

bool IsJSONWordChar(UChar c) {
    return c > 255 || c == u'-' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           (c >= u'A' && c <= u'Z');
}

int HexValue(UChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtJSONTokenizer, TObject)
QMT_IMPLEMENT_CLASS(THtJSONParser, TObject)

THtJSONTokenizer::THtJSONTokenizer(const UString& s) : SP(new TStringParser(s)) {
    SP->RaiseException = true;
    SP->SkipBlanks();
}

bool THtJSONTokenizer::NextToken() {
    TStringParser& P = *SP;
    if (P.Empty()) {
        Empty = true;
        return false;
    }
    Token.StartPos = Index();
    Token.AsFloat = 0;
    const UChar c = *P.p;
    const auto t = c < 256 ? THtJSONTokenType(JSONTokenTypeTable[c]) : jtUnknown;
    switch (t) {
        case jtUnknown:
            ReadIdent();
            Token.CType = jtUnknown;
            break;
        case jtIdent:
            ReadIdent();
            break;
        case jtSpace:
            while (P.p < P.pend && *P.p <= 32) ++P.p;
            Token.CType = jtSpace;
            Token.Name.clear();
            Token.EndPos = Index();
            if (P.Empty()) {
                Empty = true;
                return false;
            }
            return true;
        case jtString:
            ReadString();
            break;
        case jtNumber: {
            const UChar* q = P.p;
            const long double v = P.ReadNumEx();
            // Out-of-range values saturate instead of converting undefinedly.
            constexpr long double kMax = std::numeric_limits<double>::max();
            Token.AsFloat = v > kMax    ? std::numeric_limits<double>::infinity()
                            : v < -kMax ? -std::numeric_limits<double>::infinity()
                                        : static_cast<double>(v);
            Token.Name.assign(q, P.p);
            Token.CType = jtNumber;
            break;
        }
        default:
            Token.Name.assign(1, c);
            Token.CType = t;
            ++P.p;
            break;
    }
    Token.EndPos = Index();
    return true;
}

bool THtJSONTokenizer::NextNSToken() {
    bool r;
    do r = NextToken();
    while (r && Token.CType == jtSpace);
    return r;
}

void THtJSONTokenizer::ReadIdent() {
    TStringParser& P = *SP;
    const UChar* q = P.p++;
    while (P.p < P.pend && IsJSONWordChar(*P.p)) ++P.p;
    Token.Name.assign(q, P.p);
    Token.CType = Token.Name == u"true" || Token.Name == u"false" || Token.Name == u"null" ? jtValue : jtIdent;
}

void THtJSONTokenizer::ReadString() {
    TStringParser& P = *SP;
    const UChar* q = P.p + 1;
    const UChar* run = q;  // start of the characters not yet copied
    UString& out = Token.Name;
    out.clear();
    auto fail = [&](const char* msg) {
        P.p = q;
        throw EHtJSONParserException(msg);
    };
    auto badEscape = [&] {
        P.p = q;
        throw EHtJSONParserException(Format(u"Incorrect unicode escape at line %d", {P.Line()}));
    };
    for (;;) {
        if (q >= P.pend) fail("Unterminated string");
        const UChar c = *q;
        if (c == u'"') break;
        if (c < 32) fail("Unescaped control symbol");
        if (c != u'\\') {
            ++q;
            continue;
        }
        out.append(run, q);
        if (++q >= P.pend) fail("Unterminated string");
        switch (*q) {
            case u'"': case u'/': case u'\\': out += *q; break;
            case u'b': out += UChar(8); break;
            case u'f': out += UChar(12); break;
            case u'n': out += UChar(10); break;
            case u'r': out += UChar(13); break;
            case u't': out += UChar(9); break;
            case u'u': {
                uint32_t v = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int d = q + i < P.pend ? HexValue(q[i]) : -1;
                    if (d < 0) badEscape();
                    v = v * 16 + uint32_t(d);
                }
                out += UChar(v);
                q += 4;
                break;
            }
            default:
                badEscape();
        }
        run = ++q;
    }
    out.append(run, q);
    P.p = q + 1;
    Token.CType = jtString;
}

void THtJSONTokenizer::ReadComment() {
    TStringParser& P = *SP;
    P.Skip(2);
    const UChar* q = P.p;
    while (P.p < P.pend && *P.p != u'\r') ++P.p;
    Token.Name.assign(q, P.p);
    Token.CType = jtComment;
    if (P.p < P.pend) ++P.p;
    if (P.p < P.pend && *P.p == u'\n') ++P.p;
}

THtJSONParser::THtJSONParser(const UString& s) {
    if (!s.empty()) Tokenizer = new THtJSONTokenizer(s);
}

THtJSONParser::~THtJSONParser() { delete Tokenizer; }

THtJSONTokenType THtJSONParser::NextNameValue() {
    if (!Tokenizer) throw EHtJSONParserException("Name expected");
    THtJSONToken& t = Tokenizer->Token;
    if (t.CType != jtIdent && t.CType != jtString) throw EHtJSONParserException("Name expected");
    Name = t.Name;
    if (!Tokenizer->NextNSToken() || t.CType != jtColon) throw EHtJSONParserException("Name expected");
    if (!Tokenizer->NextNSToken()) throw EHtJSONParserException("Value expected");
    switch (t.CType) {
        case jtIdent: case jtValue: case jtString: return jtIdent;
        case jtNumber: case jtObjectStart: case jtArrayStart: return t.CType;
        default: throw EHtJSONParserException("Value expected");
    }
}

}  // namespace qmt
