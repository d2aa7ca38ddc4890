/*
 * Turns HTML and JSON text into tokens and items, builds node trees from the HTML, and searches,
 * edits and writes those trees. A character cursor feeds the tokenizer, whose one current token
 * feeds the item parser; the tree builder recurses over those items and can see an item twice
 * through RepeatCurrent. Character tables, entity and colour dictionaries and process-wide name
 * tries are globals filled by htmlpars_Initialization, which has to run before an HTML tokenizer
 * is made. Wrongly decoded text is turned back into bytes and decoded again, both in the unread
 * source and in nodes already built.
 */
#include "htmlpars.h"
#include <optional>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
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

// Counts every code up to 32 as blank, so control characters and a code unit 0 inside the text are
// skipped along with spaces and line ends.
bool IsBlank(UChar c) { return c <= 32; }
// Expects a decimal digit that the caller has already tested; for a unit below '0' the subtraction
// would wrap to a huge unsigned value.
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

// The cursor p and the end pend point into the parser's own string s, so whoever replaces or
// resizes s has to set both again. Init does this and puts the cursor back at the start.
void TStringParser::Init(const UString& A) {
    s = A;
    p = Start();
    pend = p + s.size();
}

void TStringParser::RaiseIncorrectNumber() const { throw EConvertError(u"Incorrect number"); }

bool TStringParser::First() const { return p == Start() || p == &fNull; }

// One-based offset in the whole text, not in the line: a cursor on the first character gives 1.
int32_t TStringParser::Pos() const { return static_cast<int32_t>(p - Start()) + 1; }

// Zero-based: it counts the line feeds before the cursor, so the first line is 0. The text is
// scanned from its start on each call, which suits error messages better than a loop.
int32_t TStringParser::Line() const { return static_cast<int32_t>(std::count(Start(), p, u'\n')); }

// Steps first and then returns the unit now under the cursor. At the end the cursor stays at pend
// instead of moving past it.
UChar TStringParser::Next() {
    if (p < pend) ++p;
    return *p;
}

// A count of zero or less is ignored, and a larger one is cut to what is left, so the cursor
// cannot pass pend.
void TStringParser::Skip(int32_t n) {
    if (n <= 0) return;
    p += std::min<ptrdiff_t>(n, pend - p);
}

// Leaves the cursor on the character found, not behind it; when c does not occur, the cursor ends
// at pend.
void TStringParser::Skipto(UChar c) {
    while (p < pend && *p != c) ++p;
}

void TStringParser::SkipBlanks() {
    while (p < pend && IsBlank(*p)) ++p;
}

// Takes a single comma together with the blanks on both sides. From " , 5" the cursor lands on the
// 5, while from ",,5" it stops at the second comma.
void TStringParser::SkipBlanksAndComma() {
    SkipBlanks();
    if (p < pend && *p == u',') {
        ++p;
        SkipBlanks();
    }
}

// Shortens the string itself, not just the view of it: line feeds, carriage returns and spaces go
// from the end, tabs stay, and one character is kept even when it is a blank. Nothing is removed
// when the cursor is already at the end.
void TStringParser::SkipEndBlanks() {
    if (p == pend) return;
    // The cursor is remembered as an index because resize may invalidate pointers into the string;
    // p and pend are rebuilt from the string afterwards.
    const size_t index = size_t(p - s.data());
    size_t len = s.size();
    while (len > 1 && (s[len - 1] == u'\n' || s[len - 1] == u'\r' || s[len - 1] == u' ')) --len;
    s.resize(len);
    // A cursor inside the removed blanks ends up at the end, never past it.
    pend = s.data() + len;
    p = s.data() + std::min(index, len);
}

// One-based distance from the cursor, without moving it: 1 when c is the current character, 0 when
// it does not occur in the rest.
int32_t TStringParser::CharPos(UChar c) const {
    for (const UChar* q = p; q < pend; ++q)
        if (*q == c) return static_cast<int32_t>(q - p) + 1;
    return 0;
}

// The text is lowered for the comparison but Prefix is not, so Prefix has to be given in lower
// case. An empty prefix counts as no match, and the cursor does not move.
bool TStringParser::StartsWith(UStringView Prefix) const {
    if (Prefix.empty() || size_t(pend - p) < Prefix.size()) return false;
    for (size_t i = 0; i < Prefix.size(); ++i)
        if (LowerChar(p[i]) != Prefix[i]) return false;
    return true;
}

UString TStringParser::Tail() const { return p == Start() ? s : UString(p, pend); }

// The first character is taken whatever it is, so a call that is not at the end makes progress
// even on a delimiter: "(abc)" gives "(abc" and leaves the ")" unread. Later characters stop the
// word at a blank, a parenthesis or a comma.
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

// Walks an argument list one call at a time. For "(a,b)" the calls give "a", then "b", then false
// after taking the ")". An opening separator is consumed at the start of a call, the closing one
// is left for the next call, and so ",," yields an empty parameter with the result true.
bool TStringParser::ReadParam(UString& Res) {
    Res.clear();
    SkipBlanks();
    if (p == pend) return false;
    // Blanks are skipped before the separator, not after it, so the second parameter of "(a, b)"
    // comes back as " b".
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

// A run of c at the cursor belongs to the result: with a comma as c, ",,a,b" gives ",,a". With
// DoSkipBlanks the result is also trimmed at its end and the closing c is consumed; without it the
// cursor stays on that c.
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

// Stops on the first member of Chars and leaves it unread, so the caller can look at which one
// ended the text. Leading blanks are dropped, trailing ones are kept.
void TStringParser::ReadtoChars(const TSysCharSet& Chars, UString& Res) {
    Res.clear();
    SkipBlanks();
    const UChar* start = p;
    while (p < pend && !Chars.Contains(*p)) ++p;
    Res.assign(start, p);
}

// Accepts CR LF, a lone CR and a lone LF as one line end and consumes it, so "a", CR, LF, CR, LF,
// "b" reads as "a", an empty line and "b".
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

// Cuts the text into units for line breaking without losing a character: "ab cd-ef" gives "ab", "
// cd" and "-ef". A break character opens the next unit instead of closing the last, which also
// guarantees that a call before the end moves the cursor.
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
    // Takes one sign at most and answers true for a minus. After a plus the next character has to
    // be the number itself.
    if (p < pend && *p == u'+') {
        ++p;
    } else if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

// Looser than ReadIntSign: a plus may stand before the minus, so "+-5" is read as negative.
bool TStringParser::ReadMinusSign() {
    if (p < pend && *p == u'+') ++p;
    if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

// Does nothing unless strict checking is on. Then the cursor has to be on a digit, and a zero may
// not be followed by another digit: "0" and "0.5" pass, "07" raises.
void TStringParser::CheckNumberStart() const {
    if (!RaiseException) return;
    if (!IsDigit()) RaiseIncorrectNumber();
    if (*p == u'0' && p + 1 < pend && IsAsciiDigit(p[1])) RaiseIncorrectNumber();  // no leading zeros
}

// Called with the cursor just behind the point. For "25" digits becomes 25 and scale 100, giving
// 0.25. The first seven digits fit easily in 32 bits; later ones move the cursor but not the
// value. Strict demands at least one digit, so "1." raises there.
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

// Consumes the "e" when a sign or digit follows it and otherwise leaves the cursor alone, so in
// "2em" the unit "em" stays for the caller. ReadInt then takes the sign and the digits.
bool TStringParser::ReadExponent(int32_t& Exponent) {
    if (p + 1 >= pend || (*p != u'e' && *p != u'E')) return false;
    const UChar c = p[1];
    if (c != u'+' && c != u'-' && !IsAsciiDigit(c)) return false;
    ++p;
    Exponent = ReadInt();
    return true;
}

// Reads an optional separator, a sign and digits, and stops at the first other character: "-12px"
// gives -12 and leaves "px". At the end of the text the answer is 0, even with RaiseException set;
// a missing digit before the end raises in that mode.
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

// Expects bare hexadecimal digits: from "0x1F" it reads the 0 and stops at the "x". Beyond sixteen
// digits the leading ones are shifted out of the 64 bits.
int64_t TStringParser::ReadHex() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (int d; p < pend && (d = HexDigitValue(*p)) >= 0; ++p) v = v * 16 + uint32_t(d);
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// Unlike ReadHex this skips blanks but no comma, and it stops at the first character other than 0
// or 1.
int64_t TStringParser::ReadBin() {
    SkipBlanks();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (; p < pend && (*p == u'0' || *p == u'1'); ++p) v = v * 2 + DigitOf(*p);
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// Has no exponent and no strict mode: "1.5e3" gives 1.5 and leaves "e3", and ".5" gives 0.5.
// Callers that need exponents use ReadNumEx.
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

// Reads sign, integer part, fraction and exponent in that order. With RaiseException set it raises
// on an empty text, leading zeros, a point without digits or an exponent without digits, which is
// how the JSON tokenizer uses it; without it such parts count as 0.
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
            // The switch happens after the digit has gone in: 214748365 is the first value above
            // the limit, is copied to ev as it stands, and the following digits extend ev.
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
    // ReadExponent runs first in the test below, so the cursor passes the exponent even when it is
    // not applied. Negative exponents satisfy e < 38, hence "5e-3" gives 0.005.
    int32_t e = 0;
    // Without strict checking a huge exponent leaves the mantissa unscaled.
    if (ReadExponent(e) && (RaiseException || e < 38)) v *= std::pow(10.0L, e);
    return negative ? -v : v;
}

// The result tells which output is set: true means IntValue, false means ExtValue. On an empty
// text without strict checking it returns false with IntValue 0 and leaves ExtValue as it was, so
// the caller should initialise it.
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
        // Tests for overflow before multiplying: iv * 10 + d fits exactly when iv is at most (kMax
        // - d) / 10. So 9223372036854775807 stays an integer, and one more, with a last digit 8,
        // continues as a real number.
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
    // In a range such as "1..5" the first dot is left unread, so the caller finds both dots.
    // Without this test the first dot would start a fraction and turn the 1 into a real number.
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
    // A point or an exponent makes the number real even when its value is whole: "2.0" and "2e0"
    // come back through ExtValue.
    if (real) {
        ExtValue = negative ? -ev : ev;
        return false;
    }
    IntValue = negative ? -static_cast<int64_t>(iv) : static_cast<int64_t>(iv);
    return true;
}

// --- character tests

bool IsChinese(UChar ch) {
    // Compares the high byte alone, which covers U+4E00 to U+9FFF and U+F900 to U+FAFF. Ideographs
    // stored as surrogate pairs are not recognised.
    const unsigned hi = ch >> 8;
    return (hi >= 0x4E && hi <= 0x9F) || (hi >= 0xF9 && hi <= 0xFA);
}

bool HasChinese(UStringView s) { return std::any_of(s.begin(), s.end(), IsChinese); }

// Looks at a single UTF-16 unit, so a letter outside the basic plane, seen as one of its
// surrogates, is not a letter here.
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
// An entry is the number of characters that escaping adds, 0 meaning the character is copied: 4
// for "&", which becomes "&amp;". EncodeInto reads it as a flag and EncodeOverhead as a count, so
// an entry and the text written for it have to change together.
uint8_t HtmlEncodeTable[256];
// The same counts for attribute values, where the quotation mark is escaped as well.
uint8_t HtmlEncodeAttrTable[256];
// THtEntityDictionary keeps the addresses of these elements, so the vector must not grow or be
// reassigned while the dictionary exists.
std::vector<THtmlEntity> HtEntities;
THtEntityDictionary* GlobalEntityDictionary = nullptr;
// Shared by parsers on different threads: InternGlobal reads and extends it under the lock
// declared next to it. The attribute names below follow the same arrangement.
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
// The reservation of HtEntities and the size of the dictionary both use HtEntityCount, so a change
// to the included table has to change that constant too.
static_assert(std::size(kEntities) == HtEntityCount);

// Code units interned into the global tries, each guarded by its trie's lock.
int32_t gTagInterned = 0;
int32_t gAttrInterned = 0;

// The longest reference name looked for after "&".
constexpr ptrdiff_t kMaxReferenceName = 25;

// The table has two halves: entries from 0 classify characters inside a tag and entries from 256
// those in running text, where "<" alone has a class. Units above 255 are plain characters in
// both.
THTMLTokenType ClassOf(UChar c, bool InTag) {
    if (c > 255) return htUnknown;
    return THTMLTokenType(TokenTypeTable[InTag ? c : c + 256]);
}

bool IsTagNameStart(UChar c) {
    // Decides whether "<" opens a tag. The slash is included so that "</p" does, while a blank or
    // a digit is not: the "<" in "a < b" or "<3" remains text.
    return c > 127 || c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') ||
           (c >= u'a' && c <= u'z');
}

// Compares exactly, including case, and checks the length first so that it does not read past
// pend.
bool StartsAt(const UChar* p, const UChar* pend, UStringView w) {
    return pend - p >= ptrdiff_t(w.size()) && UStringView(p, w.size()) == w;
}

// An interned name must fit the trie's key rules (no code unit 0) and the limits.
bool Internable(UStringView Name) {
    return !Name.empty() && ptrdiff_t(Name.size()) <= HtMaxInternedNameLength && Name.find(u'\0') == UStringView::npos;
}

// Adds Name to a process-wide trie unless present or over its budget.
void InternGlobal(THtStringTrie* Trie, TCriticalSection* Lock, int32_t& Interned, const UString& Name) {
    // Adding happens under the lock, together with the lookup, so two threads cannot both add the
    // same name. Comparing Interned with the budget minus len avoids a sum that could overflow.
    // When the budget is used up new names are left out, which caps what documents can add to
    // process-wide memory.
    if (!Trie || !Lock) return;
    std::lock_guard<TCriticalSection> g(*Lock);
    if (Trie->ContainsKey(Name)) return;
    const int32_t len = int32_t(Name.size());
    if (Interned > HtInternBudget - len) return;
    Interned += len;
    Trie->Add(Name, new THtStringRec(Name));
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
    // Stores pointers into HtEntities, so that vector has to be completely filled before the
    // dictionary is made.
    for (THtmlEntity& e : HtEntities) AddPointer(&e);
}

// Returns 0 for an unknown name and for an empty length; ReadReference takes 0 as "leave the text
// as it is".
uint32_t THtEntityDictionary::FindEntity(const UChar* p, int32_t CharCount) const {
    if (CharCount <= 0) return 0;
    const void* e = Get(UStringView(p, size_t(CharCount)));
    return e ? static_cast<const THtmlEntity*>(e)->Value : 0;
}

QMT_IMPLEMENT_CLASS(THTMLTokenizer, TObject)

THTMLTokenizer::THTMLTokenizer(const UString& s) : SP(new TStringParser(s)), EntityDictionary(GlobalEntityDictionary) {
    // Without the unit's start-up the character tables are empty and no token
    // would ever end: refuse instead of looping.
    if (!GlobalEntityDictionary) throw EAssertionFailed("The core package has not been started");
    // Leading blanks are dropped before the first token, so a document's first text token starts
    // at its first visible character.
    SP->SkipBlanks();
}

THTMLTokenizer::~THTMLTokenizer() = default;

// The line in the message counts line feeds before At and starts at 0; the position counts from 1
// over the whole text, not within the line.
void THTMLTokenizer::RaiseError(const UString& What, const UChar* At) const {
    const UChar* start = SP->s.data();
    const auto line = std::count(start, At, u'\n');
    throw EHtmlParserException(What + u". Line " + IntToStr(line) + u" position " + IntToStr(At - start + 1));
}

// p stands on the "&". On success the character is appended and the position behind the ";"
// returned; on failure Out is unchanged and the result is nullptr, so that ReadDecoded can copy
// the "&" literally.
const UChar* THTMLTokenizer::ReadReference(const UChar* p, UChar Stop, UString& Out) const {
    const UChar* pend = SP->pend;
    const UChar* q = p + 1;
    static constexpr struct {
        UStringView Name;
        UChar Ch;
    } kCommon[] = {{u"lt;", u'<'}, {u"gt;", u'>'}, {u"amp;", u'&'}, {u"quot;", u'"'}, {u"nbsp;", 0xA0}};
    // The five frequent references are compared directly, which spares them the search for ";" and
    // the dictionary lookup.
    for (const auto& c : kCommon)
        if (StartsAt(q, pend, c.Name)) {
            Out.push_back(c.Ch);
            return q + c.Name.size();
        }
    // The ";" must come within the longest name, before a blank and before
    // the end of the text run or quoted string.
    const UChar* e = q;
    while (e < pend && e - q <= kMaxReferenceName && *e != u';' && *e > u' ' && *e != Stop) ++e;
    // Rejects a name that is unterminated, too long, cut by a blank or by Stop, and also the empty
    // "&;".
    if (e >= pend || *e != u';' || e == q) return nullptr;
    uint32_t cp = 0;
    // Numeric references: "&#65;" and "&#x41;" both give 65, the second as 4 * 16 + 1 with hex
    // digits starting after the "x". A form without digits, or with a digit outside its base, is
    // no reference.
    if (*q == u'#') {
        const bool hex = e - q > 1 && (q[1] == u'x' || q[1] == u'X');
        const UChar* d = q + (hex ? 2 : 1);
        if (d == e) return nullptr;
        const uint32_t base = hex ? 16 : 10;
        for (; d < e; ++d) {
            const int32_t v = HexDigitValue(*d);
            if (v < 0 || uint32_t(v) >= base) return nullptr;
            // Saturates: past the last code point every value is out of range.
            if (cp <= 0x10FFFF) cp = cp * base + uint32_t(v);
        }
        // Zero, surrogates and values past U+10FFFF are not characters. XML mode refuses them with
        // an error; HTML puts the replacement character U+FFFD in their place and reads on.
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

// Copies plain stretches in one piece and decodes the references between them until Stop or the
// end, returning the position of Stop without consuming it. A "&" that starts no reference is
// copied and reading resumes right behind it, so "AT&T" comes through unchanged.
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

// Text runs up to the next "<", which stays unread and becomes the next token.
void THTMLTokenizer::ReadText(const UChar* p) {
    Token.CType = htString;
    Token.Name.clear();
    SP->p = ReadDecoded(p, u'<', Token.Name);
}

// Reads attribute names and unquoted pieces of values, more freely than a tag name: characters
// without a class, such as "&" or "?", belong to it. The piece is copied as it stands, with no
// references decoded. The first character is taken unconditionally, so the tokenizer cannot get
// stuck on it.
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
        // A slash belongs to the name unless ">" follows, so "a/b" is one piece while "a/>" ends
        // before the slash and the tag is seen as closed.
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

// Ends at characters that have no identifier class, unlike ReadName. The name is also kept in
// FCurrentTag, which NextToken consults at the ">" to decide whether a script or style body
// follows.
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

// A name met before is taken from TagList instead of being built again. New names go into that
// list within this tokenizer's own budget and, outside XML mode, are offered to the process-wide
// list too. Past the limits the token still carries the right name; it is just not remembered.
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

// The quote under p is itself the Stop character, so a double-quoted string may contain single
// quotes and the other way round. Without a closing quote the string runs to the end of the text.
void THTMLTokenizer::ReadQuoted(const UChar* p) {
    Token.CType = htString;
    Token.Name.clear();
    const UChar* e = ReadDecoded(p + 1, *p, Token.Name);
    SP->p = e < SP->pend ? e + 1 : e;
}

// Takes the text between the comment marks as it stands; for "<!--a-->" the name is "a". Without
// an end mark the rest of the document becomes the comment.
void THTMLTokenizer::ReadComment(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = std::min(p + 4, pend);
    const UChar* q = start;
    // A ">" after "--"; the dashes of "<!--" count, so "<!--->" is empty.
    while (q < pend && !(*q == u'>' && q[-1] == u'-' && q[-2] == u'-')) ++q;
    Token.CType = htComment;
    if (q < pend) {
        // The dashes that close may overlap those that open, in which case q - 2 lies before
        // start; the maximum turns this into an empty name instead of a reversed range.
        Token.Name.assign(start, std::max(start, q - 2));
        SP->p = q + 1;
    } else {
        Token.Name.assign(start, pend);
        SP->p = pend;
    }
}

// Skips nine units, the length of "<![CDATA[", and copies everything up to "]]>" without decoding
// references. An unterminated section runs to the end of the text.
void THTMLTokenizer::ReadCData(const UChar* p) {
    const UChar* pend = SP->pend;
    const UChar* start = std::min(p + 9, pend);
    const UChar* q = start;
    while (q < pend && !StartsAt(q, pend, u"]]>")) ++q;
    Token.CType = htCData;
    Token.Name.assign(start, q);
    SP->p = q < pend ? q + 3 : pend;
}

// Whatever stands between "<!" and the next ">" is the name: "<!DOCTYPE html>" gives "DOCTYPE
// html".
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
    // Drops the question mark before the ">". The test q > start keeps "<?>" from taking the
    // opening question mark for the closing one.
    const UChar* end = (q < pend && q > start && q[-1] == u'?') ? q - 1 : q;
    Token.CType = htDirective;
    Token.Name.assign(start, end);
    SP->p = q < pend ? q + 1 : pend;
}

// Reads raw text up to the matching end tag, in which "<" and "&" have no meaning. EndTag has to
// be in lower case since the text alone is lowered. The end tag stays unread, so the item parser
// still meets it as ordinary tokens.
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
        // Starts at 1 because the search above has already matched the "<".
        size_t i = 1;
        while (i < EndTag.size() && LowerChar(q[i]) == EndTag[i]) ++i;
        if (i < EndTag.size()) continue;
        const UChar* after = q + EndTag.size();
        // Requires the name to end here, so "</scripts>" inside a script does not finish it.
        if (after == pend || *after == u'>' || *after == u'/' || *after <= u' ') break;
    }
    UStringView body(p, size_t(q - p));
    // A script body is trimmed in any case, a style body just when it contains a comment mark. One
    // enclosing pair of comment marks is then removed: " <!--x--> " becomes "x".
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

// Produces one token into Token, choosing the reader by the class of the current character and by
// whether the cursor is inside a tag. The result is false when nothing is left. The item parser
// holds a reference to Token, so its contents change with each call.
bool THTMLTokenizer::NextToken(bool AllowString) {
    const UChar* p = SP->p;
    const UChar* pend = SP->pend;
    // Where no string is expected, quotes at the cursor are passed over; the doubled quote in <a
    // href="x"" id=1> would otherwise start a string that swallows the id.
    if (FInTag && !AllowString)
        while (p < pend && (*p == u'"' || *p == u'\'')) ++p;
    if (p >= pend) {
        SP->p = pend;
        Empty = true;
        return false;
    }
    Token.StartPos = IndexOf(p);
    // The previous type is kept because the identifier directly after "<" is the tag name and
    // later ones are attributes. In "</p>" the slash comes between, so the name of an end tag goes
    // through ReadName and does not set FCurrentTag.
    const THTMLTokenType prev = Token.CType;
    bool result = true;
    switch (ClassOf(*p, FInTag)) {
        case htIdent:
            if (prev == htTagStart)
                ReadTagName(p);
            else
                ReadName(p);
            break;
        // This class occurs inside tags alone, since blanks in running text have no class there.
        // Blanks that reach the end of the text give false: the tag was cut off.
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
        // Decides by the character after "<": "!" leads to a comment, CDATA or declaration, "?" to
        // a directive, and a name start to a tag. Anything else is an error in XML and text in
        // HTML.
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
                // The "<" is a token of its own and switches to the in-tag half of the character
                // table; the matching ">" switches back.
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
            // For script and style the body token replaces the ">" token, so callers have to treat
            // htScript and htStyle as the end of a start tag. A slash token has cleared
            // FCurrentTag, which is why "<script/>" has no body.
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

// --- Attributes and item parser

QMT_IMPLEMENT_CLASS(THtAttributes, TObject)

int THtAttributes::Compare(const UString& Stored, UStringView Name) const {
    // The first character is compared on its own, sparing the full comparison for most lookups and
    // fixing the sort order by it. Without CaseSensitive the name asked for is lowered here and
    // the stored one is not, which relies on StoredName having lowered it on insertion.
    const UChar a = Stored.empty() ? 0 : Stored[0];
    const UChar b = Name.empty() ? 0 : (CaseSensitive ? Name[0] : LowerChar(Name[0]));
    if (a != b) return a < b ? -1 : 1;
    return CaseSensitive ? CompareStr(Stored, Name) : CompareText(Stored, Name);
}

// Binary search for the first entry not below AttrName. Index is set even when the result is
// false, and is then the place where the name has to be inserted to keep the list sorted.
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

// Does not look for an existing entry of that name: a second Add would give a duplicate placed
// before the first. Callers test with Indexof beforehand or use SetAttribute.
void THtAttributes::Add(const UString& AttrName, const UString& AttrValue) {
    int32_t i = 0;
    Find(AttrName, i);
    List.insert(List.begin() + i, THtAttribute{StoredName(AttrName), AttrValue});
}

int32_t THtAttributes::Indexof(UStringView AttrName) const {
    int32_t i = 0;
    return Find(AttrName, i) ? i : -1;
}

// An absent attribute and an empty one give the same empty string; Indexof tells them apart.
UString THtAttributes::GetAttribute(UStringView Name) const {
    const int32_t i = Indexof(Name);
    return i >= 0 ? List[size_t(i)].Value : UString();
}

// Replaces the value when the name exists, keeping the stored spelling, and otherwise inserts at
// the place Find reports.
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

// The pointer leads into the list itself, so use it before attributes are added or removed.
// Changing the name through it could break the sorted order that Find needs.
PHtAttribute THtAttributes::GetItem(int32_t i) {
    CheckIndex(i);
    return &List[size_t(i)];
}

// Pairs are separated by a blank with none in front, unlike FastAsString, which puts one before
// each pair because it writes straight after a tag name.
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
        HtmlEncodeAttrTo(FS, a.Value);
        FS.AddChar(u'"');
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

// An empty text leaves the parser without a tokenizer, and NextItem then returns false at once.
// Otherwise a misread byte-order mark is dealt with first, before the name lists are made and the
// tokenizer gets its mode.
THtmlParser::THtmlParser(const UString& s, bool AXMLMode) : XMLMode(AXMLMode) {
    if (s.empty()) return;
    Tokenizer = new THTMLTokenizer(s);
    if (s.size() > 3 && UStringView(s).starts_with(kBomAs1251)) {
        // Steps over the three characters of the mark, so that Redecode, which works from the
        // cursor on, does not see them.
        Tokenizer->SP->Skip(3);
        // The mark says the bytes were read through code page 1251.
        if (Redecode(kBomCodePage, CP_UTF8, true)) {
            // Redecode has set the tokenizer to a new string, so the blanks skipped when it was
            // constructed have to be skipped again.
            Tokenizer->SP->SkipBlanks();
            RedecodeTree(heUTF8, 0);
        }
        // Set even when the text was left as it was: the encoding counts as known, and a meta
        // element later on will not decode the text a second time.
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
    // Attributes is freed here just when no node took it: ParseAttributes moves the object into a
    // node and clears the pointer.
    delete Tokenizer;
    delete Attributes;
    delete TagList;
    delete AttrList;
}

namespace {
std::optional<bool> UTF8Verdict(std::string_view Bytes, bool Partial);
}  // namespace

bool THtmlParser::Redecode(uint32_t FromCodePage, uint32_t ToCodePage, bool RequireUTF8) {
    // Undoes a wrong decoding of the unread text. It is turned back into the bytes it came from
    // and those are decoded with the other code page: the UTF-8 bytes C3 A9 read through 1252
    // appear as two characters and become one "é". False means nothing was changed.
    if (!Tokenizer || !IsCodePageSupported(FromCodePage) || !IsCodePageSupported(ToCodePage)) return false;
    TStringParser& sp = *Tokenizer->SP;
    const UStringView rest(sp.p, size_t(sp.pend - sp.p));
    // Most texts are decided by their first non-ASCII characters: look at a
    // prefix first and convert the whole rest only when it leaves the answer open.
    constexpr size_t kPrefix = 16384;
    if (RequireUTF8 && rest.size() > kPrefix) {
        size_t cut = kPrefix;
        // Cuts before a surrogate pair instead of through it; half a pair would not survive the
        // round trip below and would wrongly reject the text.
        if (IsHighSurrogate(rest[cut - 1])) --cut;
        const UStringView head = rest.substr(0, cut);
        const std::string headBytes = UnicodeToAnsi(head, FromCodePage);
        if (AnsiToUnicode(headBytes, FromCodePage) != head) return false;
        // The verdict is optional, and an open one does not compare equal to false, so just a
        // definite "not UTF-8" ends the test here.
        if (UTF8Verdict(headBytes, true) == false) return false;
    }
    const std::string bytes = UnicodeToAnsi(rest, FromCodePage);
    // Text that was decoded right (it does not come back from those bytes) stays.
    if (AnsiToUnicode(bytes, FromCodePage) != rest) return false;
    if (RequireUTF8 && !IsUTF8Bytes(bytes)) return false;
    // The cursor restarts at the first character of the new text: what was already read is gone
    // from the parser, and later token positions count from here. The view named rest must not be
    // used after this.
    sp.Init(AnsiToUnicode(bytes, ToCodePage));
    return true;
}

void THtmlParser::ChangeEncoding(THtmlEncoding NewEncoding, uint32_t) {
    // Acts on a first change to UTF-8 and ignores other requests. Encoding is set even if the text
    // turned out not to be UTF-8, so the conversion is tried once.
    if (NewEncoding != heUTF8 || Encoding == heUTF8) return;
    if (Redecode(AnsiCodePage(), CP_UTF8, true)) RedecodeTree(heUTF8, 0);
    Encoding = heUTF8;
}

UString THtmlParser::InternAttrName(const UString& Name) {
    // Long names are seldom repeated enough to be worth storing, so they pass through. In every
    // case the result equals Name; interning affects storage, not meaning.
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

// Assembles tokens into one item: a piece of text, comment or the like, or a whole tag with its
// attributes. The item is left in TagType, Tag, Value, Attributes, TagClosed and IsCloseTag until
// the next call.
bool THtmlParser::NextItem() {
    // The tree builder sets this flag to hand the current item to another node. The fields are
    // left untouched, so that node sees the same item as if it had just been read.
    if (RepeatCurrent) {
        RepeatCurrent = false;
        return true;
    }
    if (!Tokenizer || !Next(true)) return false;
    // Attributes nobody took over belong to the previous item and are freed before the new one
    // starts.
    delete Attributes;
    Attributes = nullptr;
    Tag.clear();
    Value.clear();
    TagClosed = false;
    IsCloseTag = false;
    // A reference, not a copy: after each Next, t shows the new token, which the loops here and in
    // the other reading methods depend on.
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
                    // A tag cut off by the end of the text is not reported as an item at all.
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
        // When an attribute was ended by a token that matters to the tag, such as ">", that token
        // is handled again instead of reading a new one.
        if (!reprocess && !Next(false)) return false;
        reprocess = false;
        switch (t.CType) {
            case htIdent:
                // Names inside an end tag are passed over, so </p class=x> gives no attributes.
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
                // The body arrives in place of the ">", so the item turns from an element into a
                // script or style item with the body as its Value.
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
    // Raw bodies and encoding labels concern HTML start tags, so XML and end tags finish here.
    if (XMLMode || IsCloseTag) return true;
    if (!TagClosed && (Tag == sScript || Tag == sStyle)) ConsumeRawElement();
    // May replace the unread text with a new decoding, so it runs after the whole tag has been
    // read.
    if (Tag == u"meta" && !IgnoreMetaEncoding) CheckMetaEncoding();
    return true;
}

// The body of a script or style element has been read with its start tag:
// the element's end tag is consumed here.
bool THtmlParser::ConsumeRawElement() {
    // Marks the element as complete, so InternalParse does not look for children. The loop then
    // passes over "<" and "/" until the element's own name appears, adding text pieces met on the
    // way to Value, and finally skips to the ">".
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
    // Blanks and comments may stand between the name and its "=", as in a = "b".
    do {
        if (!Next(false)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    if (!Attributes) Attributes = new THtAttributes(CaseSensitive);
    // A name without "=" is stored with an empty value. The token read in looking for the "="
    // already belongs to what follows, so it is handed back through Reprocess.
    if (t.CType != htEq) {
        Attributes->SetAttribute(attrname, UString());
        Reprocess = true;
        return true;
    }
    bool dropped = false;
    attrvalue.clear();
    if (!ReadAttributeValue(attrvalue, dropped, Reprocess)) return false;
    // Among repeated name=value pairs the first one counts: x=1 x=2 keeps 1. Add relies on this
    // test for not creating duplicates.
    if (!dropped && Attributes->Indexof(attrname) < 0) Attributes->Add(attrname, attrvalue);
    return true;
}

bool THtmlParser::ReadAttributeValue(UString& AValue, bool& Dropped, bool& Reprocess) {
    const THTMLToken& t = Tokenizer->Token;
    do {
        if (!Next(true)) return false;
    } while (t.CType == htSpace || t.CType == htComment || t.CType == htDirective);
    // XML demands a quoted value. The message gives the place where the tokenizer stands, which is
    // behind the offending token.
    if (XMLMode && t.CType != htString) {
        const TStringParser& sp = *Tokenizer->SP;
        throw EHtmlParserException(u"Attribute " + attrname + u" value expected but " + t.Name + u" found. Line " +
                                   IntToStr(sp.Line()) + u" position " + IntToStr(sp.Pos()));
    }
    if (t.CType == htString) {
        AValue = t.Name;
        return true;
    }
    // A slash directly after "=" can start a path or close the tag, which one more token decides.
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
    // No value follows, as in <a x=>. The attribute is dropped, and the token is returned to the
    // tag, which would otherwise miss its own ">".
    if (t.CType != htIdent) {
        Dropped = true;
        Reprocess = true;
        return true;
    }
    AValue += t.Name;
    // An unquoted value is put together from tokens, because characters such as "=" are tokens of
    // their own: a=b=c gives the value "b=c". A blank ends it and is used up; tokens that end the
    // tag go back to ReadTag, including a script or style body that has taken the place of the
    // ">".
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
    // The first label that names an encoding settles the matter; FEncodingProcessed makes later
    // meta elements have no effect.
    if (FEncodingProcessed || !Attributes || Attributes->Count() == 0) return;
    UString cs;
    // The label may be in the content of an http-equiv "content-type" element or in a charset
    // attribute; the second is read when the first gives nothing.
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
        // Pos is one-based and "windows-" has eight characters, so the number starts at i + 8:
        // "windows-1251" gives 1251. Text that is no number gives 0 and falls through to the
        // general lookup.
        if (const int32_t i = Pos(u"windows-", cs); i > 0)
            cp = uint32_t(std::max(0, StrToIntDef(Copy(cs, i + 8, 4), 0)));
        else if (Pos(u"gb2312", cs) > 0)
            cp = 936;
    }
    if (cp == 0) {
        // Any other label the code pages know; UTF-16 text is decoded already.
        const int32_t i = Pos(u"charset=", cs);
        // Here the index is zero-based: "charset=" has eight characters and starts at i - 1, so
        // its value starts at i + 7.
        cp = CodePageFromCharsetName(i > 0 ? UStringView(cs).substr(size_t(i) + 7) : UStringView(cs));
        if (cp == CP_UTF16LE || cp == CP_UTF16BE) cp = 0;
    }
    // A byte-order mark or an earlier change outranks this label. The text is assumed to have been
    // read through the system's ANSI code page, from which Redecode goes back to the bytes.
    if (cp == 0 || Encoding != heDefault) return;
    if (Redecode(AnsiCodePage(), cp, false)) {
        Encoding = heANSI;
        Codepage = cp;
        // Elements before the meta element, such as a title, are already in the tree and need the
        // same conversion as the unread rest.
        RedecodeTree(heANSI, cp);
    }
}

namespace {

// The verdict of IsUTF8Bytes, reached as soon as the bytes seen decide it:
// the first sequence that is not valid UTF-8 ends the scan. With Partial set,
// Bytes may be the start of a longer text, and a sequence cut off by its end
// leaves the verdict open (the result is then empty).
std::optional<bool> UTF8Verdict(std::string_view Bytes, bool Partial) {
    const size_t n = Bytes.size();
    // Reads 0 past the end, which is no continuation byte, so a sequence cut off by the end fails
    // its test without extra length checks.
    auto at = [&](size_t k) -> uint8_t { return k < n ? uint8_t(Bytes[k]) : 0; };
    auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    // Plain ASCII leaves this false: a text has to contain at least one valid multi-byte sequence
    // to count as UTF-8, since ASCII reads the same either way.
    bool multi = false;
    size_t i = 0;
    while (i < n) {
        const uint8_t c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Four bytes is the longest sequence. With fewer left in a prefix, it cannot be told
        // whether the sequence is broken or merely cut.
        if (Partial && n - i < 4) return std::nullopt;  // the sequence may go on past the end
        if (c == 0xC0 || c == 0xC1) return false;
        if (c <= 0xDF) {
            // Leaving the loop differs from returning false: the answer is then whether valid
            // sequences came before, so one bad byte late in a UTF-8 text does not overturn the
            // verdict.
            if (c < 0xC2) break;  // a stray continuation byte
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c <= 0xEF) {
            const uint8_t c1 = at(i + 1);
            // The second byte has a narrower range after E0, to exclude overlong forms, and after
            // ED, to exclude encoded surrogates.
            const bool ok = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF)
                            : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)
                                        : (c1 >= 0x80 && c1 <= 0xBF);
            if (!ok || !cont(i + 2)) break;
            i += 3;
        } else if (c <= 0xF4) {
            const uint8_t c1 = at(i + 1);
            // After F0 the lower second bytes would be overlong forms, and after F4 the higher
            // ones would lie past U+10FFFF.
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
    if (i < n) return multi;  // decided by the sequence that ended the scan
    if (Partial) return std::nullopt;
    return multi;
}

}  // namespace

// With Partial false the verdict is always filled in, so the optional can be read directly.
bool IsUTF8Bytes(std::string_view Bytes) { return *UTF8Verdict(Bytes, false); }

bool IsUTF8(UStringView p) {
    if (p.empty()) return false;
    return IsUTF8Bytes(UnicodeToAnsi(p, AnsiCodePage()));
}

// Tested in order: ASCII digits are weak, ASCII letters left-to-right, the other codes below 127
// neutral. Hebrew and Arabic ranges are right-to-left, and whatever remains, ideographs included,
// counts as left-to-right.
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

// The range holds Arabic vowel signs and similar marks that combine with the letter before them.
bool IsCharModifier(uint32_t ch) { return ch >= 0x064B && ch <= 0x0653; }

// --- Node tree

namespace {

// Elements without content: the tree builder closes them at once and the writer gives them no end
// tag. Names are compared exactly, so they have to be in lower case, as the HTML parser delivers
// them.
bool IsVoidTag(UStringView t) {
    return t == u"br" || t == u"img" || t == u"link" || t == u"col" || t == u"hr" || t == u"frame" ||
           t == u"input" || t == u"meta" || t == u"wbr";
}

bool IsTableTag(UStringView t) { return t == u"table" || t == u"tr" || t == u"td" || t == u"th"; }

// Elements that are opened again after being cut off by the end tag of an outer element; see
// PushMisnested.
bool IsFormattingTag(UStringView t) {
    static constexpr UStringView kTags[] = {u"a",     u"b",     u"big",    u"code", u"em", u"font", u"i",
                                            u"nobr",  u"s",     u"small",  u"strike", u"strong", u"tt", u"u"};
    return std::find(std::begin(kTags), std::end(kTags), t) != std::end(kTags);
}

bool InTags(UStringView t, std::initializer_list<UStringView> Tags) {
    return std::find(Tags.begin(), Tags.end(), t) != Tags.end();
}

THtNode* ChildAt(const THtNodeList* L, int32_t i) { return static_cast<THtNode*>(L->Items(i)); }

}  // namespace

// --- class objects

THtNode* THtNodeClass::Create() const {
    THtNode* n = new THtNode;
    n->AfterConstruction();
    return n;
}

THtmlNode* THtmlNodeClass::Create() const {
    THtmlNode* n = new THtmlNode;
    n->AfterConstruction();
    return n;
}

// Goes through the Create without arguments, so the tag is set on an object that is already fully
// constructed.
THtmlNode* THtmlNodeClass::Create(const UString& ATag) const {
    THtmlNode* n = Create();
    n->fTag = ATag;
    return n;
}

const THtNodeClass& THtNode::StaticClass() {
    static const THtNodeClass cls("THtNode", &TObject::StaticClass());
    return cls;
}
const THtNodeClass* THtNode::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& THtmlNode::StaticClass() {
    static const THtmlNodeClassOf<THtmlNode> cls("THtmlNode", &THtNode::StaticClass());
    return cls;
}
const THtNodeClass* THtmlNode::ClassType() const { return &StaticClass(); }
// The cast relies on the classes of this branch returning a THtmlNodeClass object from ClassType;
// a subclass that overrides ClassType has to keep to that.
const THtmlNodeClass* THtmlNode::HtmlClassType() const { return static_cast<const THtmlNodeClass*>(ClassType()); }

// --- THtNode

THtNode::~THtNode() {
    // The subtree is taken apart from its last leaf upwards, with the parent
    // links as the way back: no recursion and no work list, so neither the
    // depth nor the size of the tree costs stack or memory here.
    THtNode* cur = this;
    for (;;) {
        THtNodeList* l = cur->fNodes;
        if (l && l->Count() > 0) {
            THtNode* c = ChildAt(l, l->Count() - 1);
            // The child leaves the list before the walk goes down into it, so each list shrinks to
            // nothing and no node is visited twice.
            l->SetCount(l->Count() - 1);
            if (c) {
                // Set even if the child recorded another parent, because this link is the only way
                // back up.
                c->fParent = cur;
                cur = c;
            }
            continue;
        }
        if (cur == this) break;
        THtNode* up = cur->fParent;
        cur->fParent = nullptr;
        delete cur;  // childless now: its own destructor does no walk
        cur = up;
    }
    delete fNodes;
    delete fAttributes;
}

// The list is made on first use, so a leaf carries none. Code that merely reads goes through
// Count, which gives 0 without a list.
THtNodeList* THtNode::GetNodes() {
    if (!fNodes) fNodes = new THtNodeList(true, false);
    return fNodes;
}

void THtNode::SetParent(THtNode* Value) { fParent = Value; }
void THtNode::SetContent(const UString& Value) { fContent = Value; }
THtAttributes* THtNode::CreateAttributes() { return new THtAttributes(false); }

// Frees the child together with its subtree. A null pointer or a node that is not a direct child
// raises before anything is changed.
void THtNode::DeleteChild(THtNode* E) {
    const int32_t i = fNodes && E ? fNodes->IndexOf(E) : -1;
    if (i < 0) throw Exception(u"Child node not found");
    fNodes->Delete(i);
    delete E;
}

IHtNodeListPtr THtNode::GetJQueryList(const UString&, bool) { return nullptr; }

// Adds the text of direct text children to the node's own and goes no deeper: <p>a<b>c</b>d</p>
// gives "ad". XPath values and text() tests use this form.
UString THtNode::TextContent() {
    UString r = fContent;
    if (fNodes)
        for (int32_t i = 0; i < fNodes->Count(); ++i)
            if (THtNode* c = ChildAt(fNodes, i); c && c->fTag.empty()) r += c->fContent;
    return r;
}

UString THtNode::GetAttribute(UStringView Name) const {
    return fAttributes ? fAttributes->GetAttribute(Name) : UString();
}

void THtNode::SetAttribute(const UString& Name, const UString& Value) { SetAttr(Name, Value); }

int32_t THtNode::Count() const { return fNodes ? fNodes->Count() : 0; }

THtNode* THtNode::GetNode(int32_t Index) const {
    if (!fNodes) throw EListError(ListErrorMessage(SListIndexError, Index));
    return fNodes->GetNode(Index);
}

// Node must not be null and must not still be listed under another parent: it is not removed from
// there, and two lists would then hold it.
THtNode* THtNode::AddNode(THtNode* Node) {
    GetNodes()->Add(Node);
    Node->fParent = this;
    return Node;
}

// Swaps the two places in the child list; nothing happens unless both are children of this node.
// SortElements relies on it to reorder the tree.
void THtNode::Exchange(THtNode* Node1, THtNode* Node2) {
    if (!fNodes) return;
    const int32_t i = fNodes->IndexOf(Node1), j = fNodes->IndexOf(Node2);
    if (i >= 0 && j >= 0) fNodes->TList::Exchange(i, j);
}

// Puts OldNode at the index NewNode has now and shifts the nodes between them.
void THtNode::MoveNode(THtNode* OldNode, THtNode* NewNode) {
    if (!fNodes) return;
    const int32_t i = fNodes->IndexOf(OldNode), j = fNodes->IndexOf(NewNode);
    if (i >= 0 && j >= 0) fNodes->Move(i, j);
}

// Goes through SetAttr, so attributes of the same name are replaced and the others stay.
void THtNode::CopyAttributesFrom(const THtNode* Source) {
    if (!Source || !Source->fAttributes) return;
    for (const THtAttribute& a : Source->fAttributes->List) SetAttr(a.Name, a.Value);
}

void THtNode::ClearChildren() {
    if (!fNodes || fNodes->Count() == 0) return;
    // Freed through a detached holder, which takes the subtree apart with a loop.
    THtNode holder;
    // The child list changes hands here, and the holder's destructor frees it at the end of the
    // function. This node is already without children by then and makes a new list on next use.
    holder.fNodes = fNodes;
    fNodes = nullptr;
}

THtNode* THtNode::NextSibling() const {
    // Found by searching the parent's list, so the cost grows with the number of siblings; a loop
    // over children by index is cheaper.
    if (!fParent || !fParent->fNodes) return nullptr;
    const int32_t i = fParent->fNodes->IndexOf(const_cast<THtNode*>(this));
    return i >= 0 && i + 1 < fParent->fNodes->Count() ? ChildAt(fParent->fNodes, i + 1) : nullptr;
}

THtNode* THtNode::PreviousSibling() const {
    if (!fParent || !fParent->fNodes) return nullptr;
    const int32_t i = fParent->fNodes->IndexOf(const_cast<THtNode*>(this));
    return i > 0 ? ChildAt(fParent->fNodes, i - 1) : nullptr;
}

// The next node in document order: the first child, otherwise the next sibling of the node or of
// its nearest ancestor that has one. It does not stop at the node where a walk began, but runs on
// to the end of the tree.
THtNode* THtNode::NextNode() const {
    if (Count() > 0) return ChildAt(fNodes, 0);
    for (const THtNode* n = this; n; n = n->fParent)
        if (THtNode* s = n->NextSibling()) return s;
    return nullptr;
}

// The last node of the subtree in document order, which is the node itself when it has no
// children.
THtNode* THtNode::Last() {
    THtNode* n = this;
    while (n->Count() > 0) n = ChildAt(n->fNodes, n->fNodes->Count() - 1);
    return n;
}

THtNode* THtNode::LastChild() const { return Count() > 0 ? ChildAt(fNodes, fNodes->Count() - 1) : nullptr; }

THtNode* THtNode::FirstChildTag() const {
    // Passes over text and over comments, whose tag is "!".
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && !c->fTag.empty() && c->fTag != u"!") return c;
    return nullptr;
}

THtNode* THtNode::LastChildTag() const {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (THtNode* c = ChildAt(fNodes, i); c && !c->fTag.empty()) return c;
    return nullptr;
}

// Zero-based and counting siblings that have a tag, so text between elements does not shift the
// index. XPath index conditions compare with this number.
int32_t THtNode::ChildIndex() const {
    if (!fParent || !fParent->fNodes) return 0;
    int32_t r = 0;
    for (int32_t i = 0; i < fParent->fNodes->Count(); ++i) {
        THtNode* c = ChildAt(fParent->fNodes, i);
        if (c == this) break;
        if (c && !c->fTag.empty()) ++r;
    }
    return r;
}

int32_t THtNode::NodeIndex() const {
    return fParent && fParent->fNodes ? fParent->fNodes->IndexOf(const_cast<THtNode*>(this)) : -1;
}

// As ChildIndex, but counting earlier siblings with the same tag: the second p among its siblings
// gives 1, whatever stands between.
int32_t THtNode::TagIndex() const {
    if (!fParent || !fParent->fNodes) return 0;
    int32_t r = 0;
    for (int32_t i = 0; i < fParent->fNodes->Count(); ++i) {
        THtNode* c = ChildAt(fParent->fNodes, i);
        if (c == this) break;
        if (c && c->fTag == fTag) ++r;
    }
    return r;
}

// The root is 0 and the first tagged node below it 1, counting in document order. The walk starts
// at the root each time, so the cost grows with the position.
int32_t THtNode::AbsoluteTagIndex() const {
    THtNode* root = const_cast<THtNode*>(this)->Root();
    if (root == this) return 0;
    int32_t r = 0;
    for (const THtNode* n = root->NextNode(); n; n = n->NextNode()) {
        if (!n->fTag.empty()) ++r;
        if (n == this) break;
    }
    return r;
}

THtNode* THtNode::Root() {
    THtNode* n = this;
    while (n->fParent) n = n->fParent;
    return n;
}

// Collects the ancestors from the node up and writes them from the root down, as in "body/div/p".
// A node without a tag adds an empty part.
UString THtNode::Path() const {
    std::vector<const THtNode*> chain;
    for (const THtNode* n = this; n; n = n->fParent) chain.push_back(n);
    UString r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) r += u'/';
        r += (*it)->fTag;
    }
    return r;
}

// Looks at ancestors of any depth, not at the node itself.
bool THtNode::HasAsParent(const THtNode* E) const {
    for (const THtNode* n = fParent; n; n = n->fParent)
        if (n == E) return true;
    return false;
}

bool THtNode::HasParentTag(UStringView ATag) const { return UpTo(ATag) != nullptr; }

THtNode* THtNode::UpTo(UStringView ATag) const {
    for (THtNode* n = fParent; n; n = n->fParent)
        if (n->fTag == ATag) return n;
    return nullptr;
}

THtNode* THtNode::UpTo(std::initializer_list<UStringView> ATags) const {
    for (THtNode* n = fParent; n; n = n->fParent)
        if (InTags(n->fTag, ATags)) return n;
    return nullptr;
}

// Returns the node just below the matching ancestor on the way up, not the ancestor: from a td in
// a tr in a table, asking for "table" gives the tr. The result is nullptr when this node itself
// matches or StopNode comes first.
THtNode* THtNode::FloatUpTo(std::initializer_list<UStringView> ATags, const THtNode* StopNode) {
    THtNode* before = nullptr;
    for (THtNode* n = this; n && n != StopNode; n = n->fParent) {
        if (InTags(n->fTag, ATags)) return before;
        before = n;
    }
    return nullptr;
}

THtNode* THtNode::FloatUpOver(std::initializer_list<UStringView> ATags, const THtNode* StopNode,
                              bool CrossTables) {
    // Returns the matching node itself, starting with this one. The table test comes first, so
    // without CrossTables a table part ends the search even if its tag is among those asked for.
    for (THtNode* n = this; n && n != StopNode; n = n->fParent) {
        if (!CrossTables && InTags(n->fTag, {u"td", u"th", u"tr", u"table", u"tbody", u"thead"})) return nullptr;
        if (InTags(n->fTag, ATags)) return n;
    }
    return nullptr;
}

int32_t THtNode::Countof(UStringView ATag) const {
    int32_t r = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == ATag) ++r;
    return r;
}

// Follows a path of child names such as "head/title". At each part the first child of that name is
// taken for good: if it lacks the next part, later children of the same name are not tried.
THtNode* THtNode::NodebyName(UStringView NodeName) const {
    const THtNode* n = this;
    for (;;) {
        const size_t slash = NodeName.find(u'/');
        const UStringView part = NodeName.substr(0, slash);
        THtNode* found = nullptr;
        for (int32_t i = 0; i < n->Count() && !found; ++i)
            if (THtNode* c = ChildAt(n->fNodes, i); c && c->fTag == part) found = c;
        if (!found || slash == UStringView::npos) return found;
        n = found;
        NodeName.remove_prefix(slash + 1);
    }
}

// Index is counted down on matching children alone, because the && chain reaches the decrement
// just for them. Index 0 is the first match, and a negative one finds nothing.
THtNode* THtNode::NodebyNameIndex(UStringView AName, int32_t Index) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == AName && Index-- == 0) return c;
    return nullptr;
}

namespace {

// Depth-first pre-order walk of the descendants of N, with a loop; stops at
// the first node for which F is true.
template <class F>
THtNode* FindDescendant(const THtNode* N, F f) {
    if (N->Count() == 0) return nullptr;
    std::vector<std::pair<const THtNode*, int32_t>> stack{{N, 0}};
    while (!stack.empty()) {
        // Both names refer into the top of the stack. They must not be used after emplace_back,
        // which may move the elements; the index is therefore advanced before the child is pushed.
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            stack.pop_back();
            continue;
        }
        THtNode* c = ChildAt(n->fNodes, i++);
        if (!c) continue;
        if (f(c)) return c;
        if (c->Count() > 0) stack.emplace_back(c, 0);
    }
    return nullptr;
}

}  // namespace

THtNode* THtNode::FindNode(UStringView NodeName) const {
    return FindDescendant(this, [&](THtNode* c) { return c->fTag == NodeName; });
}

// The attribute has to be present, so an empty AttrValue matches an attribute that is there and
// empty, not one that is missing.
THtNode* THtNode::NodebyAttr(UStringView AttrName, UStringView AttrValue) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fAttributes && c->GetAttribute(AttrName) == AttrValue &&
                                             c->fAttributes->Indexof(AttrName) >= 0)
            return c;
    return nullptr;
}

// Here a missing attribute reads as empty, so an empty AttrValue also matches children without the
// attribute.
THtNode* THtNode::NodebyNameAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = ChildAt(fNodes, i); c && c->fTag == NodeName && c->GetAttribute(AttrName) == AttrValue)
            return c;
    return nullptr;
}

// Searches the whole subtree in document order. An empty NodeName accepts every node, and a
// missing attribute again equals an empty value.
THtNode* THtNode::FindNodebyAttr(UStringView NodeName, UStringView AttrName, UStringView AttrValue) const {
    return FindDescendant(this, [&](THtNode* c) {
        return (NodeName.empty() || c->fTag == NodeName) && c->GetAttribute(AttrName) == AttrValue;
    });
}

// Numbers the tagged nodes from 0 in document order in the attribute "_id", passing over text,
// comments and directives without using up a number. A datapacket element without an id gets the
// same number as its id.
void THtNode::EnumerateElements() {
    int32_t id = 0;
    for (THtNode* n = this; n; n = n->NextNode()) {
        if (n->fTag.empty() || n->TagType == htComment || n->TagType == htDirective || n->fTag == u"!" ||
            n->fTag == u"?")
            continue;
        const UString s = IntToStr(id++);
        n->SetAttr(u"_id", s);
        if (SameText(n->fTag, u"datapacket") && !n->HasAttribute(u"id")) n->SetAttr(u"id", s);
    }
}

void THtNode::SetAttr(const UString& Name, const UString& Value) {
    if (!fAttributes) {
        // An empty value does not create an attribute list, so the attribute stays absent. On a
        // node that already has a list, the empty value is stored and HasAttribute becomes true.
        if (Value.empty()) return;
        fAttributes = CreateAttributes();
    }
    fAttributes->SetAttribute(Name, Value);
}

bool THtNode::HasAttribute(UStringView AttrName) const {
    return fAttributes && fAttributes->Indexof(AttrName) >= 0;
}

bool THtNode::HasAttributeValue(UStringView AttrName, UStringView AttrValue) const {
    return GetAttribute(AttrName) == AttrValue;
}

int32_t THtNode::GetAttrI(UStringView Name) const { return StrToInt(GetAttribute(Name)); }
void THtNode::SetAttrI(const UString& Name, int32_t Value) { SetAttr(Name, IntToStr(Value)); }
double THtNode::GetFloat(UStringView Name) const { return iStrtoFloat(GetAttribute(Name)); }
void THtNode::SetFloat(const UString& Name, double Value) {
    UString s = FloatToStr(Value);
    // FloatToStr may use a decimal comma; attributes are written with a point whatever it used.
    ReplaceChar(s, u',', u'.');
    SetAttr(Name, s);
}

namespace {
// An absent or empty attribute reads as 0 without going through the date parser.
TDateTime ReadDate(const UString& s, UStringView Format) { return s.empty() ? 0 : StrtoDateFmt(s, Format); }
}  // namespace

TDateTime THtNode::GetDate(UStringView Name) const { return ReadDate(GetAttribute(Name), u"yyyy-mm-dd"); }
void THtNode::SetDate(const UString& Name, TDateTime Value) { SetAttr(Name, FormatDateTime(u"yyyy-mm-dd", Value)); }
TDateTime THtNode::GetTime(UStringView Name) const { return ReadDate(GetAttribute(Name), u"hh:nn:ss"); }
void THtNode::SetTime(const UString& Name, TDateTime Value) { SetAttr(Name, FormatDateTime(u"hh:nn:ss", Value)); }
TDateTime THtNode::GetDateTime(UStringView Name) const {
    return ReadDate(GetAttribute(Name), u"yyyy-mm-dd hh:nn:ss");
}
void THtNode::SetDateTime(const UString& Name, TDateTime Value) {
    SetAttr(Name, FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss", Value));
}

namespace {

// Goes from text back to bytes through the system's ANSI code page and decodes those again, which
// is the tree's counterpart of the parser's Redecode.
UString Redecoded(const UString& s, THtmlEncoding NewEncoding, uint32_t CodePage) {
    if (s.empty()) return s;
    const std::string bytes = UnicodeToAnsi(s, AnsiCodePage());
    // Text that did not come from such bytes (it does not survive the way back) stays.
    if (AnsiToUnicode(bytes, AnsiCodePage()) != s) return s;
    return AnsiToUnicode(bytes, NewEncoding == heUTF8 ? CP_UTF8 : CodePage);
}

}  // namespace

// Converts the text and attribute values of the whole subtree; tags and attribute names are not
// touched. For heANSI a code page of 0 stands for the system's own. An unsupported code page
// leaves the tree unchanged.
void THtNode::ChangeEncoding(THtmlEncoding NewEncoding, uint32_t CodePage) {
    if (NewEncoding != heUTF8 && NewEncoding != heANSI) return;
    if (NewEncoding == heANSI && CodePage == 0) CodePage = AnsiCodePage();
    if (!IsCodePageSupported(NewEncoding == heUTF8 ? CP_UTF8 : CodePage)) return;
    auto one = [&](THtNode* n) {
        n->fContent = Redecoded(n->fContent, NewEncoding, CodePage);
        if (n->fAttributes)
            for (THtAttribute& a : n->fAttributes->List) a.Value = Redecoded(a.Value, NewEncoding, CodePage);
    };
    one(this);
    // The visitor returns false for each node, so the search finds nothing and thereby passes
    // through all descendants without recursion.
    FindDescendant(this, [&](THtNode* c) {
        one(c);
        return false;
    });
}

void THtmlParser::RedecodeTree(THtmlEncoding AEncoding, uint32_t ACodePage) {
    // Root is the node being parsed into; GlobalRoot serves when there is none. With neither, no
    // nodes exist yet and nothing is done.
    if (THtmlNode* r = Root ? Root : GlobalRoot) r->ChangeEncoding(AEncoding, ACodePage);
}

// --- THtmlNode: structure

const THtmlNodeClass* THtmlNode::GetElementClass(const UString& Tag, THtmlNode* ARoot) {
    // The root of the tree decides which class an element gets, so a document type overrides this
    // once for all of its nodes. This version, reached at a plain root, answers with the root's
    // own class.
    if (ARoot) return ARoot->GetElementClass(Tag, nullptr);
    if (!fParent) return HtmlClassType();
    // A root of another kind of tree has no say: the node answers itself.
    THtmlNode* r = dynamic_cast<THtmlNode*>(Root());
    return r ? r->GetElementClass(Tag, nullptr) : HtmlClassType();
}

// Hook for element classes that know which tags may not nest. A subclass returns the open node
// that has to end before the tag can be placed; InternalParse then unwinds to that node's parent
// and offers the tag again. The base class restricts nothing.
THtmlNode* THtmlNode::CheckTagOrder(const UString&, THtmlNode*) { return nullptr; }

// The parent is set before the node enters the list. A null NodeClass gives a plain THtmlNode.
THtmlNode* THtmlNode::AddChild(const THtmlNodeClass* NodeClass) {
    THtmlNode* n = (NodeClass ? NodeClass : &THtmlNode::StaticClass())->Create();
    n->SetParent(this);
    GetNodes()->Add(n);
    return n;
}

// The children are inserted in their order directly in front of this node, which stays behind them
// without children. Callers such as AddHTML then delete the emptied node.
void THtmlNode::MoveChildrentoParent(bool) {
    if (!fParent || Count() == 0) return;
    THtNodeList* pl = fParent->GetNodes();
    int32_t at = pl->IndexOf(this);
    if (at < 0) return;
    THtNodeList* l = fNodes;
    for (int32_t i = 0; i < l->Count(); ++i) {
        THtNode* c = ChildAt(l, i);
        pl->Insert(at++, c);
        if (c) c->SetParent(fParent);
    }
    // The qualified call empties the list without touching the nodes, which now live in the
    // parent's list.
    l->TList::Clear();
}

void THtmlNode::MoveChildrento(THtmlNode* E, int32_t Index) {
    // The nodes to move are collected first and the change starts after all have been checked, so
    // a refused move leaves both lists as they were. E itself is skipped when it is one of the
    // children.
    if (!E || E == this || Count() == 0) return;
    std::vector<THtNode*> moved;
    THtNodeList* l = fNodes;
    for (int32_t i = 0; i < l->Count(); ++i)
        if (THtNode* c = ChildAt(l, i); c && c != E) {
            // A node cannot move into its own subtree.
            if (E->HasAsParent(c)) return;
            moved.push_back(c);
        }
    for (THtNode* c : moved) l->Remove(c);
    THtNodeList* el = E->GetNodes();
    // A negative or too large index means the end. It is taken after the removal, since E may be a
    // child whose own list is unaffected but must be current.
    int32_t at = Index < 0 || Index > el->Count() ? el->Count() : Index;
    for (THtNode* c : moved) {
        el->Insert(at++, c);
        c->SetParent(E);
    }
}

void THtmlNode::ToggleClass(const UString& CSSClass) {
    if (HasClass(CSSClass))
        RemoveClass(CSSClass);
    else
        AddClass(CSSClass);
}

void THtmlNode::SetStyleClass(const UString& Value) { SetAttribute(u"class", Value); }
void THtmlNode::SetSelfStyle(const UString& Value) { SetAttribute(u"style", Value); }

// --- THtmlNode: parsing

void THtmlNode::ParseAttributes(THtmlParser& HP) {
    // Takes the attribute object over from the parser; clearing the parser's pointer keeps it from
    // freeing the object again. A tag without attributes leaves the node with none.
    delete fAttributes;
    fAttributes = HP.Attributes;
    HP.Attributes = nullptr;
}

void THtmlNode::ParseAttributes(const UString& s) {
    // The blank keeps a last unquoted value from taking the slash.
    THtmlParser hp(u"<x " + s + u" />", false);
    if (hp.NextItem()) ParseAttributes(hp);
}

void THtmlNode::PushMisnested(THtmlParser& HP) {
    // Bounded, so that a document of repeated misnesting stays linear.
    const int32_t n = HP.IncorrectStack.Count();
    if (n >= HtMaxReopenStack) return;
    int32_t same = 0;
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<THtNode*>(HP.IncorrectStack.Items(i))->fTag == fTag) ++same;
    if (same < HtMaxReopenSameTag) HP.IncorrectStack.Add(this);
}

THtmlNode* THtmlNode::ReopenPending(THtmlParser& HP) {
    // The last entry is the outermost one, since the nodes were pushed while climbing. Opening it
    // first restores the original nesting: after <b><i>x</b>y the i is opened again around y.
    THtmlNode* e = static_cast<THtmlNode*>(HP.IncorrectStack.Last());
    HP.IncorrectStack.Delete(HP.IncorrectStack.Count() - 1);
    THtmlNode* c = AddChild(GetElementClass(e->fTag, HP.GlobalRoot));
    c->fTag = e->fTag;
    c->TagType = e->TagType;
    c->CopyAttributesFrom(e);
    // The item at hand is content for the reopened element, not its start tag. With this flag the
    // new node skips its own setup in InternalParse and reads the same item as its first child.
    HP.RepeatCurrent = true;
    return c->InternalParse(HP);
}

// Builds the subtree of one node from the item stream. A null result means the node ended by its
// end tag, by being closed at once or by the end of the text. Any other result is the node that
// has to end; callers return it upwards until the node's parent is reached, which goes on reading.
THtmlNode* THtmlNode::InternalParse(THtmlParser& HP) {
    // Counts the nested calls for the limit checked below and restores the count on every way out,
    // exceptions included.
    struct TDepth {
        THtmlParser& P;
        explicit TDepth(THtmlParser& AP) : P(AP) { ++P.NestingDepth; }
        ~TDepth() { --P.NestingDepth; }
    } depth(HP);
    // Normally the current item is this node's own start tag. With RepeatCurrent the caller has
    // already set tag, type and attributes, and the item belongs inside.
    if (!HP.RepeatCurrent) {
        if (!HP.Tag.empty()) fTag = HP.Tag;
        TagType = HP.TagType;
        ParseAttributes(HP);
        if (HP.TagClosed) return nullptr;
    }
    THtmlNode* result = nullptr;
    // A child's result: true when this node ends too.
    auto childEnded = [&](THtmlNode* R) {
        if (R && R->fParent != this) {
            result = R;
            return true;
        }
        return false;
    };
    // Past the depth limit new elements are no longer recursed into, which bounds the stack use
    // for any document.
    const bool canNest = HP.NestingDepth < HtMaxNodeDepth;
    while (HP.NextItem()) {
        if (HP.TagType == htIdent && HP.IsCloseTag) {
            const UString& tag = HP.Tag;
            // The node's own end tag: the loop ends and the null result lets the parent go on.
            if (tag == fTag) break;
            THtObjectList& stack = HP.IncorrectStack;
            // An end tag also cancels elements of that name still waiting to be opened again: in
            // <b><i>x</b></i>y the i has ended before y, so y stays outside.
            for (int32_t i = stack.Count() - 1; i >= 0; --i)
                if (static_cast<THtNode*>(stack.Items(i))->fTag == tag) stack.Delete(i);
            const int32_t kept = stack.Count();
            const bool rowCell = tag == u"tr" || tag == u"td" || tag == u"th";
            THtmlNode* found = nullptr;
            // Looks for the open element this end tag belongs to, from here outwards. Formatting
            // elements passed on the way are pushed, to be opened again after it.
            for (THtmlNode* n = this; n; n = n->Parent()) {
                // End tags of rows and cells stay inside the innermost table, so a stray one in a
                // nested table cannot close the outer table's cell.
                if (rowCell && n->fTag == u"table") break;
                // Other end tags do not reach across a cell, row or table: a stray </div> in a
                // cell leaves the div around the table open.
                if (!IsTableTag(tag) && IsTableTag(n->fTag)) break;
                if (tag == u"span" && n->fTag == u"div") break;
                if (n->fTag == tag) {
                    found = n;
                    break;
                }
                if (IsFormattingTag(n->fTag)) n->PushMisnested(HP);
                // Nodes above the one being parsed into are not the text's to close.
                if (n == HP.Root) break;
            }
            if (found) {
                result = found;
                break;
            }
            // No open element matches, so the end tag is ignored and the nodes pushed during the
            // search are taken off again, since they were not interrupted.
            stack.SetCount(kept);
            continue;
        }
        if (HP.IncorrectStack.Count() > 0) {
            if (canNest) {
                // Content follows a misnested end tag: the waiting elements are opened again
                // first, one per call, each nested in the one before.
                if (childEnded(ReopenPending(HP))) break;
                continue;
            }
            HP.IncorrectStack.Clear();
        }
        switch (HP.TagType) {
            case htIdent: {
                const UString& tag = HP.Tag;  // read before the child takes the next item
                if (IsVoidTag(tag)) {
                    // Makes the child's InternalParse return right after taking its attributes, so
                    // what follows becomes a sibling.
                    HP.TagClosed = true;
                } else if (canNest && (tag == u"td" || tag == u"th") &&
                           (fTag == u"table" || fTag == u"thead" || fTag == u"tbody")) {
                    // A cell directly in a table gets the row it lacks. The cell's item is
                    // repeated inside the new tr, which then holds it and the cells after it.
                    THtmlNode* tr = AddChild(GetElementClass(u"tr", HP.GlobalRoot));
                    tr->fTag = u"tr";
                    tr->TagType = htIdent;
                    HP.RepeatCurrent = true;
                    if (childEnded(tr->InternalParse(HP))) goto done;
                    continue;
                } else if (THtmlNode* close = CheckTagOrder(tag, HP.Root)) {
                    // The tag has not been placed yet, so the item has to come round again in the
                    // node where parsing resumes.
                    HP.RepeatCurrent = true;
                    return close;
                }
                THtmlNode* c = AddChild(GetElementClass(tag, HP.GlobalRoot));
                c->fTag = tag;
                if (!canNest) {
                    // Too deep: the element goes in empty and its content follows as siblings.
                    c->TagType = HP.TagType;
                    c->ParseAttributes(HP);
                    continue;
                }
                if (childEnded(c->InternalParse(HP))) goto done;
                continue;
            }
            case htString: {
                THtmlNode* c = AddChild(GetElementClass(UString(), HP.GlobalRoot));
                // The parser clears Value before the next item.
                c->fContent = std::move(HP.Value);
                continue;
            }
            case htScript:
            // The body came with the start tag and the end tag is already consumed, so the element
            // is complete and needs no parse of its own.
            case htStyle: {
                THtmlNode* c = AddChild(GetElementClass(HP.Tag, HP.GlobalRoot));
                c->fTag = HP.Tag;
                c->TagType = HP.TagType;
                c->fContent = std::move(HP.Value);
                c->ParseAttributes(HP);
                continue;
            }
            case htComment:
            case htDirective: {
                // Comments and directives are stored under the pseudo tags "!" and "?", which
                // searches such as FirstChildTag and the writer recognise.
                const UString tag = HP.TagType == htComment ? u"!" : u"?";
                THtmlNode* c = AddChild(GetElementClass(tag, HP.GlobalRoot));
                c->fTag = tag;
                c->TagType = HP.TagType;
                c->fContent = std::move(HP.Value);
                c->ParseAttributes(HP);
                continue;
            }
            case htCData: {
                THtmlNode* c = AddChild(GetElementClass(u"!", HP.GlobalRoot));
                // A CDATA section is a text node with its own type: without a tag it counts as
                // text in searches, while the type makes the writer put the CDATA marks back.
                c->fTag.clear();
                c->TagType = htCData;
                c->fContent = std::move(HP.Value);
                continue;
            }
            // Declarations such as DOCTYPE come as htCustom and get no node.
            default:
                continue;
        }
    }
done:
    AfterParse();
    return result;
}

void THtmlNode::Parse(const UString& Html) {
    // Replaces the content of this node. InternalParse is entered without a current item, so the
    // node keeps its tag and the first item read is its first child. hp.Root stops end tags in the
    // text from closing nodes above.
    ClearChildren();
    {
        THtmlParser hp(Html, false);
        hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
        hp.Root = this;
        InternalParse(hp);
    }
    // Blanks after a leading declaration: the reader passes over leading
    // blanks, so they would not survive writing and reading again.
    if (Count() > 0) {
        THtNode* first = ChildAt(fNodes, 0);
        if (first->fTag.empty() && first->TagType == htUnknown && first->Count() == 0 && BlankString(first->fContent))
            DeleteChild(first);
    }
    // A root that received neither a body nor an html element serves as the body itself, so a mere
    // fragment becomes a usable document.
    if (!fParent && !NodebyName(u"body") && !NodebyName(u"html")) fTag = u"body";
}

// Parses into a temporary div at the end of the children and then moves the result out of it. The
// div has a parent, so Parse does not rename it to body. The result is the first new node, or
// nullptr when the text gave none; later ones follow it as siblings.
THtmlNode* THtmlNode::AddHTML(const UString& Html) {
    THtmlNode* holder = AddChild(GetElementClass(u"div", nullptr));
    holder->fTag = u"div";
    holder->Parse(Html);
    THtmlNode* first = holder->Count() > 0 ? static_cast<THtmlNode*>(ChildAt(holder->fNodes, 0)) : nullptr;
    holder->MoveChildrentoParent(true);
    DeleteChild(holder);
    return first;
}

void THtmlNode::SetInnerHTML(const UString& Value) {
    ClearChildren();
    THtmlNode* holder = AddChild(GetElementClass(u"div", nullptr));
    holder->fTag = u"div";
    {
        // The text is wrapped so that the first item is the start tag of the holder itself, which
        // InternalParse expects as its current item.
        THtmlParser hp(u"<div>" + Value + u"</div>", false);
        hp.Root = holder;
        hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
        if (hp.NextItem()) holder->InternalParse(hp);
    }
    holder->fTag = u"div";
    holder->MoveChildrentoParent(true);
    DeleteChild(holder);
}

// This node becomes the first element in Value, taking its tag, attributes and content, while its
// place in the parent stays the same. Content and attributes are dropped first, so a text without
// items leaves an empty node with the old tag.
void THtmlNode::SetOuterHTML(const UString& Value) {
    ClearChildren();
    delete fAttributes;
    fAttributes = nullptr;
    THtmlParser hp(Value, false);
    hp.Root = this;
    hp.GlobalRoot = dynamic_cast<THtmlNode*>(Root());
    if (!hp.NextItem()) return;
    bool afterDeclaration = false;
    for (;;) {
        // Passes over declarations and the blank text after them, since a DOCTYPE in front would
        // otherwise be taken for the element.
        if (hp.TagType == htCustom) {
            afterDeclaration = true;
        } else if (!(afterDeclaration && hp.TagType == htString && BlankString(hp.Value))) {
            break;
        }
        if (!hp.NextItem()) return;
    }
    InternalParse(hp);
}

// --- THtmlNode: serialisation

namespace {

// Writes S escaped into Out (anything with append(const UChar*, size_t)):
// runs of plain characters go in one piece. Attr selects the attribute table
// (quotation marks escaped, surrogates copied).
template <class TOut>
void EncodeInto(TOut& Out, UStringView S, bool Attr) {
    const uint8_t* table = Attr ? HtmlEncodeAttrTable : HtmlEncodeTable;
    const UChar* p = S.data();
    const UChar* end = p + S.size();
    // Start of the characters not yet written. They are flushed when an escape interrupts them and
    // once more at the end.
    const UChar* run = p;
    auto flush = [&](const UChar* q) {
        if (q > run) Out.append(run, size_t(q - run));
    };
    while (p < end) {
        const UChar c = *p;
        if (c < 256) {
            if (table[c] == 0) {
                ++p;
                continue;
            }
            flush(p);
            switch (c) {
                case u'"': Out.append(u"&quot;", 6); break;
                case u'&': Out.append(u"&amp;", 5); break;
                case u'<': Out.append(u"&lt;", 4); break;
                case u'>': Out.append(u"&gt;", 4); break;
                // The remaining character with a nonzero entry is the no-break space, A0. A new
                // table entry needs its own case above, or it would be written as "&nbsp;".
                default: Out.append(u"&nbsp;", 6); break;
            }
            run = ++p;
            continue;
        }
        // In attribute mode surrogates are copied as they are; in text they are written as numeric
        // references.
        if (Attr || !IsSurrogate(c)) {
            ++p;
            continue;
        }
        flush(p);
        if (IsHighSurrogate(c) && p + 1 < end && IsLowSurrogate(p[1])) {
            // Joins the pair to one code point: D83D DE00 gives 10000 + F400 + 200 = 1F600 in
            // hexadecimal, written as "&#x01F600;". Six digits are written each time, so the
            // reference has ten characters.
            const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            UChar buf[10] = {u'&', u'#', u'x'};
            for (int k = 0; k < 6; ++k) buf[3 + k] = kHex[(cp >> (4 * (5 - k))) & 0xF];
            buf[9] = u';';
            Out.append(buf, 10);
            p += 2;
        } else {
            // A surrogate without its partner is no character, so the reference to U+FFFD takes
            // its place.
            Out.append(u"&#xFFFD;", 8);
            ++p;
        }
        run = p;
    }
    flush(p);
}

// Gives TFastString the append call that EncodeInto expects, so strings and fast strings share one
// encoder.
struct TFastStringOut {
    TFastString& FS;
    void append(const UChar* p, size_t n) { FS.Add(UStringView(p, n)); }
};

// Counts how many characters escaping adds, matching EncodeInto: a pair grows from 2 to 10, so 8
// more, and a lone surrogate from 1 to 8, so 7 more. The sum is kept in 64 bits and cut to the
// 32-bit maximum.
int32_t EncodeOverhead(UStringView S, bool Attr) {
    const uint8_t* table = Attr ? HtmlEncodeAttrTable : HtmlEncodeTable;
    int64_t extra = 0;
    for (size_t i = 0; i < S.size(); ++i) {
        const UChar c = S[i];
        if (c < 256) {
            extra += table[c];
        } else if (!Attr && IsSurrogate(c)) {
            if (IsHighSurrogate(c) && i + 1 < S.size() && IsLowSurrogate(S[i + 1])) {
                extra += 8;
                ++i;
            } else {
                extra += 7;
            }
        }
    }
    return int32_t(std::min<int64_t>(extra, std::numeric_limits<int32_t>::max()));
}

UString Encode(const UString& S, int32_t ExtraLength, bool Attr) {
    if (S.empty()) return S;
    // A negative count means the caller does not know it. The computed 0 means there is nothing to
    // escape and returns S without building a new string.
    if (ExtraLength < 0) {
        ExtraLength = EncodeOverhead(S, Attr);
        if (ExtraLength == 0) return S;
    }
    UString r;
    // Only a hint: the caller's count is never trusted as a size.
    r.reserve(S.size() + size_t(std::min<int64_t>(ExtraLength, int64_t(S.size()) * 9)));
    EncodeInto(r, S, Attr);
    return r;
}

}  // namespace

UString HtmlEncode(const UString& S, int32_t ExtraLength) { return Encode(S, ExtraLength, false); }
UString HtmlEncodeAttr(const UString& S, int32_t ExtraLength) { return Encode(S, ExtraLength, true); }
int32_t HtmlEncodeNodeOverhead(UStringView S) { return EncodeOverhead(S, false); }

void HtmlEncodeTo(TFastString& FS, UStringView S) {
    TFastStringOut out{FS};
    EncodeInto(out, S, false);
}

void HtmlEncodeAttrTo(TFastString& FS, UStringView S) {
    TFastStringOut out{FS};
    EncodeInto(out, S, true);
}

namespace {

// For nodes without a tag, where the type alone tells how the content was written. Comments,
// directives and CDATA go out as they are; everything else is escaped.
void WriteByType(TFastString& FS, const THtNode* N) {
    switch (N->TagType) {
        case htComment: FS.Add(u"<!--").Add(N->fContent).Add(u"-->"); break;
        case htDirective: FS.Add(u"<?").Add(N->fContent).Add(u"?>"); break;
        case htCData: FS.Add(u"<![CDATA[").Add(N->fContent).Add(u"]]>"); break;
        default: HtmlEncodeTo(FS, N->fContent); break;
    }
}

// Serialisers below this depth of nested calls switch to loops.
thread_local int32_t tWriteDepth = 0;

// Counts nested serialiser calls on this thread and counts down when the scope ends, also through
// an exception. Writing and text extraction share the counter.
struct TDepthGuard {
    TDepthGuard() { ++tWriteDepth; }
    ~TDepthGuard() { --tWriteDepth; }
    bool Deep() const { return tWriteDepth > HtMaxNodeDepth; }
};

}  // namespace

// Writes all that comes before the children. True means children follow and WriteClose has to be
// called after them; false means the node is already complete, end tag included.
bool THtmlNode::WriteOpen(TFastString& FS) {
    if (fTag.empty()) {
        WriteByType(FS, this);
        // An untagged root is a mere container, so its children are written; an untagged node
        // inside a tree is finished with its own text.
        return !fParent && Count() > 0;
    }
    // Script and style content is written without escaping, because the tokenizer reads it back
    // without decoding.
    if (fTag == sScript || fTag == sStyle) {
        FS.AddChar(u'<').Add(fTag);
        if (fAttributes && fAttributes->Count() > 0) fAttributes->FastAsString(FS);
        FS.AddChar(u'>').Add(fContent).Add2Char(u'<', u'/').Add(fTag).AddChar(u'>');
        return false;
    }
    // Short way for a node with neither attributes nor a child list. Comments and directives are
    // recognised by type or pseudo tag.
    if (!fAttributes && !fNodes) {
        if (TagType == htComment || fTag == u"!")
            FS.Add(u"<!--").Add(fContent).Add(u"-->");
        else if (TagType == htDirective || fTag == u"?")
            FS.Add(u"<?").Add(fContent).Add(u"?>");
        else if (IsVoidTag(fTag))
            FS.AddChar(u'<').Add(fTag).Add2Char(u'/', u'>');
        else
            FS.AddChar(u'<').Add(fTag).Add2Char(u'>', u'<').AddChar(u'/').Add(fTag).AddChar(u'>');
        return false;
    }
    // A root writes no tag of its own, just its children; WriteClose tests the parent in the same
    // way, so the two stay balanced.
    if (fParent) {
        FS.AddChar(u'<').Add(fTag);
        // The stored content type is replaced by one naming the charset of this output, since the
        // original label described the source text.
        if (fTag == u"meta" && fAttributes && SameText(fAttributes->GetAttribute(u"http-equiv"), u"content-type")) {
            if (FS.Charset.empty())
                FS.Add(u" http-equiv=\"Content-Type\" content=\"text/html;\"");
            else
                FS.Add(u" http-equiv=\"Content-Type\" content=\"text/html; charset=").Add(FS.Charset).AddChar(u'"');
        } else if (fAttributes) {
            for (const THtAttribute& a : fAttributes->List) {
                FS.AddChar(u' ').Add(a.Name).Add2Char(u'=', u'"');
                HtmlEncodeAttrTo(FS, a.Value);
                FS.AddChar(u'"');
            }
        }
        if (Count() == 0) {
            if (IsVoidTag(fTag))
                FS.Add2Char(u'/', u'>');
            else
                FS.Add2Char(u'>', u'<').AddChar(u'/').Add(fTag).AddChar(u'>');
            return false;
        }
        FS.AddChar(u'>');
    }
    return Count() > 0;
}

void THtmlNode::WriteClose(TFastString& FS) {
    if (fParent && !fTag.empty()) FS.Add2Char(u'<', u'/').Add(fTag).AddChar(u'>');
}

// Does the work of FastInnerHTML with an explicit stack, so that a very deep tree does not use up
// the call stack.
void THtmlNode::WriteSubtree(TFastString& FS) {
    std::vector<std::pair<THtmlNode*, int32_t>> stack;
    if (WriteOpen(FS)) stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            // Copied before the pop, because n refers into the element that pop_back destroys.
            THtmlNode* done = n;
            stack.pop_back();
            done->WriteClose(FS);
            continue;
        }
        THtmlNode* c = static_cast<THtmlNode*>(ChildAt(n->fNodes, i++));
        if (c && c->WriteOpen(FS)) stack.emplace_back(c, 0);
    }
}

// Writes the node itself with its tags as well as its content; GetInnerHTML gets the inner part by
// calling it on the children. Beyond the depth limit the rest of the subtree goes through the loop
// in WriteSubtree.
void THtmlNode::FastInnerHTML(TFastString& FS) {
    TDepthGuard guard;
    if (guard.Deep()) {
        WriteSubtree(FS);
        return;
    }
    if (!WriteOpen(FS)) return;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) c->FastInnerHTML(FS);
    WriteClose(FS);
}

UString THtmlNode::GetOuterHTML() {
    TFastString fs(65500);
    FastInnerHTML(fs);
    return fs.AsString();
}

UString THtmlNode::GetInnerHTML() {
    TFastString fs(65500);
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) c->FastInnerHTML(fs);
    return fs.AsString();
}

// --- THtmlNode: text

namespace {

bool IsRawType(THTMLTokenType t) {
    return t == htScript || t == htStyle || t == htComment || t == htDirective || t == htCData;
}

bool IsTextBlockTag(UStringView t) {
    return InTags(t, {u"p", u"pre", u"blockquote", u"li", u"tr", u"div", u"h1", u"h2", u"h3", u"h4", u"h5"});
}

}  // namespace

// The node's own share of the text, before its children: a line break for br, nothing for links,
// images and raw types. The children of a link still add theirs.
UString THtmlNode::InnerTextOwn() {
    if (fTag == u"br") return u"\r\n";
    if (fTag == u"a" || fTag == u"img" || IsRawType(TagType)) return UString();
    return fContent;
}

// Runs after the children's text has been added. Blocks are trimmed and start on a new line; cells
// are separated by tabs with none after the last. In <div><p>a</p><p>b</p></div> the first p gives
// "a" and the second a line break and "b".
void THtmlNode::InnerTextFinish(UString& Text) {
    if (!Text.empty() && IsTextBlockTag(fTag)) {
        Text = Trim(Text);
        bool first = false;
        if (THtmlNode* p = Parent(); p && (IsTextBlockTag(p->fTag) || p->fTag == u"body")) {
            first = true;
            // The block needs no line break when it opens its parent block. Blank text before it
            // does not count, so indentation in the source adds no empty line.
            for (int32_t i = NodeIndex() - 1; i >= 0 && first; --i) {
                const THtNode* s = ChildAt(p->fNodes, i);
                first = s && s->fTag.empty() && s->TagType == htUnknown && BlankString(s->fContent);
            }
        }
        if (!first) Text.insert(0, u"\r\n");
    }
    if ((fTag == u"td" || fTag == u"th") && fParent && fParent->LastChildTag() != this) Text += u'\t';
}

// Same order as the recursive form in GetInnerText, with one frame per open node that collects its
// text until the node is finished.
UString THtmlNode::InnerTextLoop() {
    struct TFrame {
        THtmlNode* N;
        int32_t I;
        UString Text;
    };
    std::vector<TFrame> stack;
    stack.push_back({this, 0, InnerTextOwn()});
    // Setting the index to the end makes the loop skip the children, as the recursive form does
    // for raw types and noscript.
    if (IsRawType(TagType) || fTag == u"noscript") stack.back().I = Count();
    for (;;) {
        // Valid until the next push or pop on the stack, so each branch finishes with f before
        // changing it.
        TFrame& f = stack.back();
        if (f.I < f.N->Count()) {
            THtmlNode* c = static_cast<THtmlNode*>(ChildAt(f.N->fNodes, f.I++));
            if (!c) continue;
            TFrame child{c, 0, c->InnerTextOwn()};
            if (IsRawType(c->TagType) || c->fTag == u"noscript") child.I = c->Count();
            stack.push_back(std::move(child));
            continue;
        }
        f.N->InnerTextFinish(f.Text);
        if (stack.size() == 1) return std::move(f.Text);
        // The text is moved out before its frame is popped and then appended to the parent's,
        // which is on top after that.
        UString t = std::move(f.Text);
        stack.pop_back();
        stack.back().Text += t;
    }
}

// Recursive up to the depth limit, then handed to the loop for the remaining subtree.
UString THtmlNode::GetInnerText() {
    TDepthGuard guard;
    if (guard.Deep()) return InnerTextLoop();
    UString r = InnerTextOwn();
    if (IsRawType(TagType) || fTag == u"noscript") return r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) r += c->GetInnerText();
    InnerTextFinish(r);
    return r;
}

void THtmlNode::SetInnerText(const UString& Value) {
    // A first child that is text is kept and reused, so pointers to it stay valid. All other
    // children are deleted, from the last backwards.
    THtNode* keep = Count() > 0 && ChildAt(fNodes, 0) && ChildAt(fNodes, 0)->fTag.empty() ? ChildAt(fNodes, 0)
                                                                                           : nullptr;
    while (Count() > (keep ? 1 : 0)) DeleteChild(ChildAt(fNodes, fNodes->Count() - 1));
    if (!keep) {
        THtmlNode* t = AddChild(GetElementClass(UString(), nullptr));
        t->fTag.clear();
        keep = t;
    }
    keep->SetContent(Value);
}

// Joins the text of untagged nodes in document order, with no line breaks or tabs added for blocks
// and cells. Raw types and noscript are left out together with what they contain.
UString THtmlNode::RawInnerTextLoop() {
    UString r;
    std::vector<std::pair<THtNode*, int32_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [n, i] = stack.back();
        if (i >= n->Count()) {
            stack.pop_back();
            continue;
        }
        THtNode* c = ChildAt(n->fNodes, i++);
        if (!c || IsRawType(c->TagType) || c->fTag == u"noscript") continue;
        if (c->fTag.empty()) r += c->fContent;
        if (c->Count() > 0) stack.emplace_back(c, 0);
    }
    return r;
}

UString THtmlNode::GetRawInnerText() {
    if (IsRawType(TagType) || fTag == u"noscript") return UString();
    // A text node gives its text.
    if (fTag.empty() && Count() == 0) return fContent;
    TDepthGuard guard;
    if (guard.Deep()) return RawInnerTextLoop();
    UString r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* c = static_cast<THtmlNode*>(ChildAt(fNodes, i))) r += c->GetRawInnerText();
    return r;
}

UString ReplaceTextURLs(const UString& Text, const THtReplaceURLFunc& Replace) {
    auto isAlnum = [](UChar c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); };
    // strchr also finds the terminating zero of its list, so the final test on c keeps a code unit
    // 0 from counting as a word character.
    auto isWordChar = [&](UChar c) { return isAlnum(c) || (c < 128 && std::strchr("%'+,-./:=@_", char(c)) && c); };
    UString r;
    r.reserve(Text.size());
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n) {
        const size_t start = i;
        while (i < n && !isAlnum(Text[i])) ++i;
        r.append(Text, start, i - start);
        if (i >= n) break;
        const size_t ws = i;
        while (i < n && isWordChar(Text[i])) ++i;
        UString word = Text.substr(ws, i - ws);
        // The search starts at the second character: a dot that merely opens the word does not
        // make it look like a host name.
        const bool dotAfterFirst = word.find(u'.', 1) != UString::npos;
        // "?" is not a word character, so a query string is fetched separately, up to a blank, a
        // quotation mark or a character past 126. A question mark after an ordinary word stays
        // outside, as that word has no dot.
        if (i < n && Text[i] == u'?' && dotAfterFirst) {
            const size_t qs = i;
            while (i < n && Text[i] > u' ' && Text[i] <= 126 && Text[i] != u'"') ++i;
            word += Text.substr(qs, i - qs);
        }
        const UString low = LowerCase(word);
        bool isURL = low.starts_with(u"http://") || low.starts_with(u"https://") || low.starts_with(u"www.");
        if (!isURL && dotAfterFirst) {
            UStringView host(low);
            // find gives npos when the character is missing, so the smaller of the two is the
            // first of "/" and "?", or the whole word without either.
            host = host.substr(0, std::min(host.find(u'/'), host.find(u'?')));
            static constexpr UStringView kDomains[] = {u".com", u".net", u".org", u".int", u".edu", u".gov"};
            for (UStringView d : kDomains) isURL = isURL || host.ends_with(d);
            // A dot third from the end accepts every two-character ending, which covers the
            // country domains without listing them.
            isURL = isURL || (host.size() >= 3 && host[host.size() - 3] == u'.');
        }
        if (!isURL || !Replace) {
            r += word;
            continue;
        }
        // A word recognised by its host name alone gets a scheme before Replace sees it; one that
        // already has "//" is passed on unchanged.
        if (word.find(u"//") == UString::npos && !low.starts_with(u"http")) word.insert(0, u"http://");
        r += Replace(word);
    }
    return r;
}

// --- Element classes

QMT_IMPLEMENT_CLASS(THtElementClassContainer, TObject)
QMT_IMPLEMENT_CLASS(TElementClasses, THtObjectDictionary)

TElementClasses::TElementClasses()
    : THtObjectDictionary(32, true, HtClassFieldOffset<&THtElementClassContainer::Tag>(), nullptr),
      DefaultClass(&THtmlNode::StaticClass()) {}

// A second registration for a tag replaces the first. Names are stored in lower case, and "*" sets
// the class for tags that have no entry. The remembered lookup is dropped because it may name the
// class just replaced.
void TElementClasses::Register(const UString& Tag, const THtmlNodeClass* C) {
    if (Tag == sAsterisk) {
        Asterisk = C;
    } else {
        const UString t = LowerCase(Tag);
        Remove(t);
        AddObject(new THtElementClassContainer(t, C));
    }
    std::lock_guard<std::mutex> lock(FCacheLock);
    CachedTag.clear();
    CachedClass = nullptr;
}

// An empty tag asks for the class of text nodes. Otherwise the last answer is reused for a run of
// equal tags, then the dictionary is searched, then "*" and the default class apply. The lock
// covers the remembered pair and not the dictionary, so registrations have to be finished before
// threads start parsing.
const THtmlNodeClass* TElementClasses::GetElementClass(const UString& Tag) {
    if (Tag.empty()) return Empty;
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (CachedClass && Tag == CachedTag) return CachedClass;
    }
    TObject* found = nullptr;
    const THtmlNodeClass* r = nullptr;
    if (Find(LowerCase(Tag), found) && found)
        r = static_cast<THtElementClassContainer*>(found)->ElementClass;
    else
        r = Asterisk ? Asterisk : DefaultClass;
    std::lock_guard<std::mutex> lock(FCacheLock);
    CachedTag = Tag;
    CachedClass = r;
    return r;
}

// --- Node lists

QMT_IMPLEMENT_CLASS(THtNodeList, THtObjectList)

THtNodeList::~THtNodeList() {
    // A list freed while references remain is a caller's bug; a destructor
    // cannot raise, so it is only caught in debug builds.
    assert(FRefCount.load() == 0 || !IsRefCounted);
    Clear();
}

// Lists that belong to a node are not counted: their lifetime is the node's, and a reference to
// them neither prolongs nor ends it.
int32_t THtNodeList::_AddRef() { return IsRefCounted ? ++FRefCount : 0; }

int32_t THtNodeList::_Release() {
    if (!IsRefCounted) return 0;
    // The count is kept in a local because the object may be gone when it is returned.
    const int32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
}

THtNode* THtNodeList::GetNode(int32_t Index) const { return static_cast<THtNode*>(Items(Index)); }

THtNode* THtNodeList::AddNode(THtNode* Node) {
    Add(Node);
    return Node;
}

namespace {

THtmlNode* AsHtml(THtNode* N) { return dynamic_cast<THtmlNode*>(N); }

}  // namespace

// Joins the values with commas. Empty values before the first non-empty one leave no trace, while
// later ones do: "", "a", "" gives "a,".
UString THtNodeList::GetAttr(const UString& Name) const {
    UString r;
    for (int32_t i = 0; i < Count(); ++i) {
        THtNode* n = GetNode(i);
        if (!n) continue;
        if (r.empty())
            r = n->GetAttribute(Name);
        else
            r += u"," + n->GetAttribute(Name);
    }
    return r;
}

void THtNodeList::SetAttr(const UString& Name, const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->SetAttribute(Name, Value);
}

UString THtNodeList::GetCSS(const UString&) const { return UString(); }

void THtNodeList::SetCSS(const UString& Name, const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->CSS(Name + u": " + Value);
}

// Reads from the first node alone, whereas SetHTML writes to all HTML nodes in the list.
UString THtNodeList::GetHTML() const {
    THtmlNode* n = Count() > 0 ? AsHtml(GetNode(0)) : nullptr;
    return n ? n->GetInnerHTML() : UString();
}

void THtNodeList::SetHTML(const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->SetInnerHTML(Value);
}

IHtNodeListPtr THtNodeList::AddClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->AddClass(AClassName);
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::RemoveClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->RemoveClass(AClassName);
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::ToggleClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->ToggleClass(AClassName);
    return IHtNodeListPtr(this);
}

THtNodeList* THtNodeList::Attribute(const UString& Name, const UString& Value) {
    SetAttr(Name, Value);
    return this;
}

THtNodeList* THtNodeList::Style(const UString& StyleName, const UString& StyleValue) {
    SetCSS(StyleName, StyleValue);
    return this;
}

THtNodeList* THtNodeList::on(const UString& EventName, const UString& Func) {
    SetAttr(u"on" + EventName, Func);
    return this;
}

THtNodeList* THtNodeList::Each(TObject* Func) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->CallScriptFunction(Func);
    return this;
}

// The operations that call this change the list itself. On a node's own child list that would
// remove nodes from the tree, so they are limited to result lists.
void THtNodeList::CheckNotOwning() const {
    if (fOwnsObjects)
        throw EListError(u"Operation not allowed on a list that owns its nodes");
}

THtNodeList* THtNodeList::First() {
    CheckNotOwning();
    if (Count() > 1) SetCount(1);
    return this;
}

THtNodeList* THtNodeList::Last() {
    CheckNotOwning();
    while (Count() > 1) Delete(0);
    return this;
}

// Puts each node's parent in its place. Siblings give the same parent more than once, and a root
// gives a null entry, which is why the other methods test for null.
THtNodeList* THtNodeList::Parent() {
    CheckNotOwning();
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) Put(i, n->fParent);
    return this;
}

// The replacing operations end here: the list holds the nodes in r instead.
THtNodeList* THtNodeList::ReplaceBy(const std::vector<THtNode*>& r) {
    // The caller gathers the nodes in a separate vector first, since the old entries are gone
    // after Clear.
    Clear();
    for (THtNode* c : r) Add(c);
    return this;
}

THtNodeList* THtNodeList::Children() {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i))
            for (int32_t k = 0; k < n->Count(); ++k) r.push_back(ChildAt(n->fNodes, k));
    return ReplaceBy(r);
}

// Gives each HTML node in the list a new child with this tag. The list then holds the new
// children, so a chained call works on them and not on their parents.
THtNodeList* THtNodeList::Append(const UString& Tag) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            THtmlNode* c = n->AddChild(n->GetElementClass(Tag, nullptr));
            c->fTag = Tag;
            r.push_back(c);
        }
    return ReplaceBy(r);
}

// Adds a text node to each HTML node and moves the list on to those text nodes, in the way Append
// does.
THtNodeList* THtNodeList::Text(const UString& s) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            THtmlNode* c = n->AddChild(n->GetElementClass(UString(), nullptr));
            c->fTag.clear();
            c->SetContent(s);
            r.push_back(c);
        }
    return ReplaceBy(r);
}

void THtNodeList::QuickSort(const std::function<int32_t(THtNode*, THtNode*)>& Compare, bool SwapInTree) {
    auto swap = [&](int32_t i, int32_t j) {
        THtNode* a = GetNode(i);
        THtNode* b = GetNode(j);
        TList::Exchange(i, j);
        // Nodes are swapped in the tree just when they share a parent, so sorting a mixed result
        // does not move nodes between parents.
        if (SwapInTree && a && b && a != b && a->fParent && a->fParent == b->fParent) a->fParent->Exchange(a, b);
    };
    // Hoare partition around the middle item; the smaller side recurses, so
    // the depth stays logarithmic. Indexes are kept inside the range even
    // for comparisons that are not consistent.
    std::function<void(int32_t, int32_t)> sort = [&](int32_t lo, int32_t hi) {
        while (lo < hi) {
            int32_t i = lo, j = hi;
            // Kept as a node, not an index, because the swaps below may move the middle item
            // elsewhere.
            THtNode* pivot = GetNode(lo + (hi - lo) / 2);
            do {
                while (i < hi && Compare(GetNode(i), pivot) < 0) ++i;
                while (j > lo && Compare(GetNode(j), pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) swap(i, j);
                    // Both indexes move on even when they met on one item; without this the outer
                    // loop would not end.
                    ++i;
                    --j;
                }
            } while (i <= j);
            // After the partition lo..j and i..hi remain. The shorter part is sorted by the
            // recursive call and the longer one by going round the loop. Equal items may change
            // their order.
            if (j - lo < hi - i) {
                sort(lo, j);
                lo = i;
            } else {
                sort(i, hi);
                hi = j;
            }
        }
    };
    sort(0, Count() - 1);
}

// AttrName is a comma-separated list of keys, the later ones deciding between equals. "^" turns
// the direction of its key round: with Asc set, "^price,name" sorts by falling price and then by
// rising name. The order in the tree stays as it is.
void THtNodeList::SortbyAttr(const UString& AttrName, THtSortCompareType Compare, bool Asc) {
    struct TKey {
        UString Name;
        bool Asc;
    };
    std::vector<TKey> keys;
    UString names = AttrName;
    while (!names.empty()) {
        UString k = Trim(Q_StrTok(names, u",", false));
        bool asc = Asc;
        if (!k.empty() && k[0] == u'^') {
            asc = !asc;
            k.erase(0, 1);
        }
        if (!k.empty()) keys.push_back({k, asc});
    }
    auto cmp = [&](THtNode* a, THtNode* b) -> int32_t {
        for (const TKey& k : keys) {
            const UString va = a ? a->GetAttribute(k.Name) : UString();
            const UString vb = b ? b->GetAttribute(k.Name) : UString();
            int32_t r = 0;
            switch (Compare) {
                case scCaseSensitive: r = CompareStr(va, vb); break;
                case scCaseInsensitive: r = CompareText(va, vb); break;
                case scFloat: {
                    const double fa = iStrtoFloat(va), fb = iStrtoFloat(vb);
                    r = fa < fb ? -1 : (fa > fb ? 1 : 0);
                    break;
                }
                case scDate: {
                    const TDateTime da = va.empty() ? 0 : StrtoDateFmt(va, u"");
                    const TDateTime db = vb.empty() ? 0 : StrtoDateFmt(vb, u"");
                    r = da < db ? -1 : (da > db ? 1 : 0);
                    break;
                }
            }
            // Reduced to -1 or 1 before the direction is applied, as the text comparisons may
            // return other magnitudes.
            if (r != 0) return (r < 0 ? -1 : 1) * (k.Asc ? 1 : -1);
        }
        return 0;
    };
    QuickSort(cmp, false);
}

// Sorts by a script function and, unlike SortbyAttr, moves the elements in the tree as well. Null
// entries compare as equal to everything.
void THtNodeList::SortElements(TObject* Compare, bool Asc) {
    QuickSort(
        [&](THtNode* a, THtNode* b) -> int32_t {
            if (!a || !b) return 0;
            const int32_t r = a->ScriptCompare(Compare, b);
            const int32_t sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
            return Asc ? sign : -sign;
        },
        true);
}

// --- XPath subset

namespace {

// Searches nest (a predicate may hold a path) and recurse once per step and
// per level they descend: both are bounded, so no path or tree exhausts the stack.
constexpr int32_t kMaxXPathRecursion = 1536;
constexpr int32_t kMaxXPathNesting = 16;
thread_local int32_t tXPathNesting = 0;

// Counts searches running inside one another on this thread, as when a predicate contains a path
// that has a predicate of its own. The public search methods create one and give up without a
// result when it is too deep.
struct TXPathNesting {
    TXPathNesting() { ++tXPathNesting; }
    ~TXPathNesting() { --tXPathNesting; }
    bool TooDeep() const { return tXPathNesting > kMaxXPathNesting; }
};

bool IsCondStop(UChar c) { return c <= u' ' || c == u'!' || c == u'<' || c == u'=' || c == u'>'; }

// An empty Tag matches text nodes, which is how "text()" works, since ExtractPathPart clears the
// tag for it. "*" accepts any child.
bool StepMatches(THtNode* N, PXPathNode PN, UStringView Tag) {
    return (PN->Kind == xkAsterisk || N->fTag == Tag) && (PN->Conditions.empty() || N->EvaluateCondition(PN));
}

}  // namespace

QMT_IMPLEMENT_CLASS(TXPathProcessor, TObject)

TXPathProcessor::TXPathProcessor(const UString& xpath) {
    const UChar* p = xpath.data();
    const UChar* pend = p + xpath.size();
    // The first slash makes the search start at the root. In "//p" the second one is left for
    // ExtractPathPart, which takes it as a search at any depth.
    if (p < pend && *p == u'/') {
        Root = true;
        ++p;
    }
    if (pend - p >= 2 && p[0] == u'.' && p[1] == u'/') p += 2;
    while (p < pend) {
        if (int32_t(Nodes.size()) >= HtMaxXPathSteps) {
            // A path with too many steps is emptied as a whole instead of being cut, since a
            // shortened path would match other nodes than those asked for.
            Nodes.clear();
            return;
        }
        Nodes.emplace_back();
        TXPathNode& n = Nodes.back();
        n.Processor = this;
        ExtractPathPart(p, pend, n);
    }
    // The links are set after the last step has been added, because adding to the vector may move
    // the steps and make earlier pointers invalid.
    for (size_t i = 0; i + 1 < Nodes.size(); ++i) Nodes[i].Next = &Nodes[i + 1];
}

void TXPathProcessor::ExtractPathPart(const UChar*& p, const UChar* pend, TXPathNode& PN) {
    // The slash that separates the steps was consumed with the previous one, so a slash here is
    // the second of "//".
    if (p < pend && *p == u'/') {
        PN.All = true;
        ++p;
    }
    const UChar* start = p;
    const UChar* bracket = nullptr;
    bool quoted = false;
    int32_t depth = 0;
    // Finds the end of the step. Slashes in quotes or brackets belong to a condition, so
    // "a[b/c]/d" has the steps "a[b/c]" and "d".
    for (; p < pend; ++p) {
        const UChar c = *p;
        if (c == u'"' || c == u'\'') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == u'[') {
                if (!bracket) bracket = p;
                ++depth;
            } else if (c == u']') {
                --depth;
            } else if (c == u'/' && depth <= 0) {
                break;
            }
        }
    }
    const UChar* stepEnd = p;
    if (bracket) {
        PN.Tag.assign(start, bracket);
        // The step's last character is taken to be the "]".
        const UChar* condEnd = stepEnd - 1 > bracket ? stepEnd - 1 : bracket + 1;
        ParseConditions(UString(bracket + 1, condEnd), PN);
    } else {
        PN.Tag.assign(start, stepEnd);
    }
    if (PN.Tag == u"*")
        PN.Kind = xkAsterisk;
    else if (PN.Tag == u"..")
        PN.Kind = xkParent;
    else if (SameText(PN.Tag, u"current"))
        PN.Kind = xkCurrent;
    else if (PN.Tag == u"text()")
        PN.Tag.clear();
    else if (!PN.Tag.empty() && PN.Tag[0] == u'@') {
        PN.Kind = xkAttr;
        PN.Tag.erase(0, 1);
    }
    p = stepEnd < pend ? stepEnd + 1 : pend;
}

// Reads one operand of a comparison up to a blank or operator outside quotes and brackets, and
// classifies it: quoted text loses its quotes and is a literal, a leading "@" marks an attribute.
// From @id='a b' the first call gives the attribute id, and the call after the "=" gives "a b".
void XPathReadPart(TStringParser& Parser, UString& Text, bool& IsString, bool& IsAttr) {
    const UChar* start = Parser.p;
    const UChar* p = start;
    bool quoted = false;
    int32_t depth = 0;
    for (; p < Parser.pend; ++p) {
        const UChar c = *p;
        if (c == u'"' || c == u'\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'[' || c == u'(')
            ++depth;
        else if (c == u']' || c == u')')
            --depth;
        else if (depth <= 0 && IsCondStop(c))
            break;
    }
    Parser.p = p;
    Text = Trim(UStringView(start, size_t(p - start)));
    IsString = false;
    IsAttr = false;
    if (!Text.empty() && (Text[0] == u'"' || Text[0] == u'\'')) {
        IsString = true;
        Text = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : UString();
    } else if (!Text.empty() && Text[0] == u'@') {
        IsAttr = true;
        Text.erase(0, 1);
    }
}

void TXPathProcessor::ParseConditions(const UString& s, TXPathNode& PN) {
    // A bare number selects by position and is compared with ChildIndex, which starts at 0, so [0]
    // is the first tagged child. A condition that merely begins with a digit fails the conversion
    // and is parsed as an expression below.
    if (!s.empty() && s[0] >= u'0' && s[0] <= u'9') {
        int32_t v = 0;
        if (TryStrToInt(s, v)) {
            TXCondition c;
            c.ctype = ctIndex;
            c.index = v;
            PN.Conditions.push_back(c);
            return;
        }
    }
    if (SameText(s, u"last()")) {
        TXCondition c;
        c.ctype = ctIndex;
        // -1 stands for the last child; EvaluateCondition tests for it separately.
        c.index = -1;
        PN.Conditions.push_back(c);
        return;
    }
    TStringParser sp(s);
    while (!sp.Empty()) {
        const UChar* before = sp.p;
        sp.SkipBlanks();
        if (sp.Empty()) break;
        TXCondition c;
        // The joining word is stored with the condition that follows it. The trailing blank in the
        // prefix keeps names such as "order" from being read as "or".
        if (sp.StartsWith(u"and ")) {
            sp.Skip(4);
        } else if (sp.StartsWith(u"or ")) {
            c.Op = boOr;
            sp.Skip(3);
        } else if (sp.StartsWith(u"not ")) {
            c.Op = boNot;
            sp.Skip(4);
        }
        sp.SkipBlanks();
        XPathReadPart(sp, c.left, c.leftstr, c.leftattr);
        sp.SkipBlanks();
        const UChar ch = sp.Current();
        const UChar ch2 = sp.pend - sp.p >= 2 ? sp.p[1] : 0;
        bool hasOp = true;
        if (ch == u'=') {
            c.ctype = ctEQ;
            sp.Skip(1);
        } else if (ch == u'!' && ch2 == u'=') {
            c.ctype = ctNotEQ;
            sp.Skip(2);
        } else if (ch == u'<') {
            c.ctype = ch2 == u'=' ? ctLessEQ : ctLess;
            sp.Skip(ch2 == u'=' ? 2 : 1);
        } else if (ch == u'>') {
            c.ctype = ch2 == u'=' ? ctAboveEQ : ctAbove;
            sp.Skip(ch2 == u'=' ? 2 : 1);
        } else {
            // Without an operator the operand stands alone, and the condition asks whether it
            // exists.
            hasOp = false;
        }
        if (hasOp) {
            sp.SkipBlanks();
            XPathReadPart(sp, c.right, c.rightstr, c.rightattr);
        }
        PN.Conditions.push_back(c);
        // Text that fits no condition ("!" alone) is passed over.
        if (sp.p == before) sp.Skip(1);
    }
}

// Evaluates the conditions strictly from left to right with no precedence: "a or b and c" means (a
// or b) and c. The result starts as true, so the first condition alone decides when there is just
// one.
bool THtNode::EvaluateCondition(PXPathNode PN) {
    TXPathProcessor* proc = PN->Processor;
    auto valueOf = [&](const UString& Text, bool IsStr, bool IsAttr) -> UString {
        // A literal comes first, then an attribute, a number and text(); anything else is taken as
        // a path and searched from this node, with the outer search's Current node passed on.
        if (IsStr) return Text;
        if (IsAttr) return GetAttribute(Text);
        // A number stands for itself (no tag starts with a digit).
        if (!Text.empty() && (IsAsciiDigit(Text[0]) || (Text.size() > 1 && Text[0] == u'-' && IsAsciiDigit(Text[1]))))
            return Text;
        if (Text == u"text()") return TextContent();
        return XPathValue(Text, proc ? proc->Current : nullptr);
    };
    bool result = true;
    for (const TXCondition& c : PN->Conditions) {
        bool flag = false;
        if (c.ctype == ctIndex) {
            // A root has no siblings to count, so an index condition is false there.
            if (fParent) flag = c.index == -1 ? fParent->LastChildTag() == this : ChildIndex() == c.index;
        } else if (!c.right.empty() || c.rightstr) {
            const UString l = valueOf(c.left, c.leftstr, c.leftattr);
            const UString r = valueOf(c.right, c.rightstr, c.rightattr);
            if (c.ctype == ctEQ) {
                flag = l == r;
            } else if (c.ctype == ctNotEQ) {
                flag = l != r;
            } else {
                int32_t a = 0, b = 0;
                // Order comparisons work on 32-bit integers. If either side is not one, the
                // condition is false whichever operator was used.
                if (TryStrToInt(l, a) && TryStrToInt(r, b)) {
                    switch (c.ctype) {
                        case ctLess: flag = a < b; break;
                        case ctAbove: flag = a > b; break;
                        case ctLessEQ: flag = a <= b; break;
                        default: flag = a >= b; break;
                    }
                }
            }
        } else if (c.leftstr) {
            flag = !c.left.empty();
        } else if (c.leftattr) {
            flag = HasAttribute(c.left);
        } else if (c.left == u"text()") {
            flag = !TextContent().empty();
        } else if (!c.left.empty()) {
            // A bare path is true when it finds at least one node, so the search may stop early.
            IHtNodeListPtr l = XPath(c.left, true, nullptr);
            flag = l && l->GetCount() > 0;
        }
        switch (c.Op) {
            case boAnd: result = result && flag; break;
            case boOr: result = result || flag; break;
            case boNot: result = result && !flag; break;
        }
    }
    return result;
}

void THtNode::InternalXPath(PXPathNode PN, THtNodeList* List, bool FirstOnly) {
    InternalXPathAt(PN, List, FirstOnly, 0);
}

// Applies one step to this node and recurses for the next. With a List the matching nodes are
// collected; with nullptr the text or attribute value goes into the processor's Value instead.
void THtNode::InternalXPathAt(PXPathNode PN, THtNodeList* List, bool FirstOnly, int32_t Depth) {
    if (!PN || Depth > kMaxXPathRecursion) return;
    TXPathProcessor* proc = PN->Processor;
    auto take = [&](THtNode* N) {
        if (List)
            List->Add(N);
        else
            proc->Value = N->TextContent();
    };
    switch (PN->Kind) {
        case xkAttr:
            // An attribute step concerns the node reached so far, not its children. A list gets
            // the node that carries the attribute, since attributes are no nodes themselves.
            if (List) {
                if (HasAttribute(PN->Tag)) List->Add(this);
            } else {
                proc->Value = GetAttribute(PN->Tag);
            }
            return;
        case xkParent:
        case xkCurrent: {
            THtNode* n = PN->Kind == xkParent ? fParent : proc->Current;
            if (!n) return;
            if (PN->Next)
                n->InternalXPathAt(PN->Next, List, false, Depth + 1);
            else
                take(n);
            return;
        }
        default:
            break;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        THtNode* c = ChildAt(fNodes, i);
        if (!c) continue;
        if (StepMatches(c, PN, PN->Tag)) {
            if (PN->Next) {
                // The next step is searched from the matching child, whose own children are the
                // candidates.
                c->InternalXPathAt(PN->Next, List, false, Depth + 1);
            } else if (List) {
                List->Add(c);
                if (FirstOnly) break;
            } else {
                proc->Value = c->TextContent();
                if (PN->All) c->InternalXPathAt(PN, nullptr, false, Depth + 1);
                break;
            }
        }
        // After "//" the same step is tried again inside each child, matching or not, which
        // carries it to any depth and keeps the results in document order.
        if (PN->All) c->InternalXPathAt(PN, List, false, Depth + 1);
        // The recursive calls above run without FirstOnly, so a branch may have added more than
        // one node; the test ends the search after the first child that produced something.
        if (FirstOnly && List && List->Count() > 0) break;
    }
}

bool THtNode::InternalXPathRef(PXPathNode PN, const THtNodeProcRef& Proc) {
    return InternalXPathRefAt(PN, Proc, 0);
}

// Calls Proc for the matching nodes as they are found, building no list. False means Proc cleared
// its flag, and it is passed up through all levels so the whole search ends.
bool THtNode::InternalXPathRefAt(PXPathNode PN, const THtNodeProcRef& Proc, int32_t Depth) {
    if (!PN || Depth > kMaxXPathRecursion) return true;
    auto call = [&](THtNode* N) {
        bool go = true;
        Proc(N, go);
        return go;
    };
    if (PN->Kind == xkParent) {
        if (!fParent) return true;
        return PN->Next ? fParent->InternalXPathRefAt(PN->Next, Proc, Depth + 1) : call(fParent);
    }
    // Proc receives nodes, so an attribute step has nothing to hand over and the search simply
    // goes on.
    if (PN->Kind == xkAttr) return true;
    const UStringView tag = PN->Kind == xkCurrent ? UStringView(u"current") : UStringView(PN->Tag);
    for (int32_t i = 0; i < Count(); ++i) {
        THtNode* c = ChildAt(fNodes, i);
        if (!c) continue;
        // Descendants come before the node itself, so for "//" the order differs from that of the
        // list form: the innermost match is reported first.
        if (PN->All && !c->InternalXPathRefAt(PN, Proc, Depth + 1)) return false;
        if (StepMatches(c, PN, tag)) {
            if (PN->Next) {
                if (!c->InternalXPathRefAt(PN->Next, Proc, Depth + 1)) return false;
            } else if (!call(c)) {
                return false;
            }
        }
    }
    return true;
}

// The result is a counted list that does not own its nodes, so it must not be used after those
// nodes are freed. It is never null: a search nested too deeply gives an empty list.
IHtNodeListPtr THtNode::XPath(const UString& Path, bool FirstOnly, THtNode* Current) {
    IHtNodeListPtr result(new THtNodeList(false, true));
    TXPathNesting nesting;
    if (nesting.TooDeep()) return result;
    TXPathProcessor proc(Path);
    proc.Current = Current;
    // A path with a leading slash starts at the root of the tree whatever node it was called on.
    THtNode* start = proc.Root ? Root() : this;
    start->InternalXPath(proc.FirstStep(), static_cast<THtNodeList*>(result.get()), FirstOnly);
    return result;
}

void THtNode::XPath(const UString& Path, const THtNodeProcRef& Proc) {
    TXPathNesting nesting;
    if (nesting.TooDeep() || !Proc) return;
    TXPathProcessor proc(Path);
    THtNode* start = proc.Root ? Root() : this;
    start->InternalXPathRef(proc.FirstStep(), Proc);
}

UString THtNode::XPathValue(const UString& Path) { return XPathValue(Path, this); }

// With no match Value stays as the processor started it. Current is the node that a "current" step
// refers to, which the short form sets to this node.
UString THtNode::XPathValue(const UString& Path, THtNode* Current) {
    TXPathNesting nesting;
    if (nesting.TooDeep()) return UString();
    TXPathProcessor proc(Path);
    proc.Current = Current;
    THtNode* start = proc.Root ? Root() : this;
    start->InternalXPath(proc.FirstStep(), nullptr, false);
    return proc.Value;
}

// --- Colour names and values

std::vector<TColorPair> HTMLColors;
// Searched by bisection and filled in the order of the table below without sorting, so that table
// has to stay in ascending order of names.
std::vector<TColorPair> HTMLSysColors;
// Holds pointers to the elements of HTMLColors, which must not change while the dictionary exists.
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
    // Digits are gathered one per element, and each character is checked even past the eighth.
    // Three digits are doubled, as 15 * 17 = 255: "#F80" gives FFFF8800. Six are red, green and
    // blue with full alpha. From eight on the first pair is the alpha: "#80FF0000" is a
    // half-transparent red.
    uint32_t d[8] = {};
    for (size_t i = 1; i < s.size(); ++i) {
        const int32_t v = HexDigitValue(s[i]);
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

// 0 can mean "unknown" because known colours come with full alpha: black is FF000000 and not 0.
uint32_t HtStringtoColor(UStringView s) {
    if (!GlobalColorDictionary) return 0;
    const void* e = GlobalColorDictionary->Get(LowerCase(s));
    return e ? static_cast<const TColorPair*>(e)->value | 0xFF000000u : 0;
}

uint32_t HtStringtoSysColor(UStringView s) {
    const UString name = LowerCase(s);
    // The lookup needs HTMLSysColors sorted by name. The value found is an index for GetSysColor,
    // so the colour follows the system's current settings at each call.
    auto it = std::lower_bound(HTMLSysColors.begin(), HTMLSysColors.end(), name,
                               [](const TColorPair& a, const UString& b) { return a.Name < b; });
    if (it == HTMLSysColors.end() || it->Name != name) return 0;
    return Win2Color(TColor(GetSysColor(int32_t(it->value)))) | 0xFF000000u;
}

uint32_t htmlHextoColorSys(UStringView s, int32_t& IsSys) {
    // The order of the tests matters. Names in both lists, such as "window", are found as fixed
    // colours first and leave IsSys at 0. An empty text is opaque black, and a text that is no
    // known name is tried as hexadecimal digits without the "#".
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

// Six digits with neither alpha nor "#", which the caller adds where it is wanted.
UString htmlColortoHex(uint32_t Color) { return IntToHex(Color & 0xFFFFFFu, 6); }

UString htmlColortoStr(uint32_t Color) {
    // Opaque colours are written as "#RRGGBB" and others as rgba with the alpha as a fraction: 80
    // hexadecimal is 128 / 255, about 0.502, and appears as 0.5.
    const uint32_t a = Color >> 24;
    if (a == 0xFF) return u"#" + htmlColortoHex(Color);
    // A point whatever the host's or the process's settings say.
    static const TFormatSettings kPoint;
    return u"rgba(" + IntToStr((Color >> 16) & 0xFF) + u"," + IntToStr((Color >> 8) & 0xFF) + u"," +
           IntToStr(Color & 0xFF) + u"," + FormatFloat(u"0.0#", a / 255.0, kPoint) + u")";
}

// --- Unit start-up

void htmlpars_Initialization() {
    // Fills the tables first and then builds the dictionaries that point into them. The tables are
    // cleared beforehand, so they do not grow when the unit is started again after its
    // finalization.
    InitJSONTokenTypeTable();
    HTMLColors.clear();
    for (const TColorSource& c : kColors) HTMLColors.push_back({c.Name, c.Value});
    HTMLSysColors.clear();
    for (const TColorSource& c : kSysColors) HTMLSysColors.push_back({c.Name, c.Value});

    std::fill(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), 0);
    // The count of characters that the escape adds: "&lt;" is three longer than "<", and "&nbsp;"
    // five longer than the character A0.
    HtmlEncodeTable[u'&'] = 4;
    HtmlEncodeTable[u'<'] = 3;
    HtmlEncodeTable[u'>'] = 3;
    HtmlEncodeTable[0xA0] = 5;
    // Copied before the quotation mark is entered, so the mark is escaped in attribute values and
    // left alone in text.
    std::copy(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), std::begin(HtmlEncodeAttrTable));
    HtmlEncodeAttrTable[u'"'] = 5;

    std::fill(std::begin(TokenTypeTable), std::end(TokenTypeTable), uint8_t(htUnknown));
    for (UChar c : UStringView(u"\t\n\r ")) TokenTypeTable[c] = htSpace;
    TokenTypeTable[u'"'] = TokenTypeTable[u'\''] = htString;
    for (UChar c : UStringView(u"#%-.:@_")) TokenTypeTable[c] = htIdent;
    for (UChar c = u'0'; c <= u'9'; ++c) TokenTypeTable[c] = htIdent;
    // The lower-case letter is 32 above the capital in ASCII, so one loop sets both.
    for (UChar c = u'A'; c <= u'Z'; ++c) TokenTypeTable[c] = TokenTypeTable[c + 32] = htIdent;
    TokenTypeTable[u'/'] = htTagClose;
    TokenTypeTable[u'<'] = htTagStart;
    TokenTypeTable[u'='] = htEq;
    TokenTypeTable[u'>'] = htTagEnd;
    // The one entry in the half for running text: there everything except "<" is an ordinary
    // character.
    TokenTypeTable[256 + u'<'] = htTagStart;

    HtEntities.clear();
    // The size is reserved and the vector filled before the dictionary is made, since the
    // dictionary stores the addresses of its elements.
    HtEntities.reserve(HtEntityCount);
    for (const TEntitySource& e : kEntities) HtEntities.push_back({e.Name, e.Value});
    GlobalEntityDictionary = new THtEntityDictionary();

    GlobalColorDictionary = new THtPointerDictionary(HTMLColorCount, HtClassFieldOffset<&TColorPair::Name>(), RSHash);
    for (TColorPair& c : HTMLColors) GlobalColorDictionary->AddPointer(&c);

    HtGlobalTagList = new THtStringTrie(true);
    gTagInterned = 0;
    for (UStringView n : {sAsterisk, sStyle}) {
        HtGlobalTagList->Add(n, new THtStringRec(UString(n)));
        // The preset names count towards the budget like names met in documents.
        gTagInterned += int32_t(n.size());
    }
    GlobalAttrList = new THtStringTrie(true);
    gAttrInterned = 0;
    HtGlobalTagListSection = new TCriticalSection();
    GlobalAttrListSection = new TCriticalSection();
}

void htmlpars_Finalization() {
    // The dictionaries go before the vectors they point into. With the entity dictionary set to
    // null, the constructor of THTMLTokenizer refuses to work until the unit is started again.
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
    // Characters without an entry stay unknown. Capital letters are among them, so a word like
    // "True" is read whole but reported as jtUnknown and not as an identifier.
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

// Wider than the characters that may start an identifier: digits, capitals, the minus sign and
// units above 255 may continue one.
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
    // Makes the shared number reader strict, so leading zeros or a point without digits raise an
    // error, as JSON requires.
    SP->RaiseException = true;
    SP->SkipBlanks();
}

// Reads one token into Token. A run of blanks is a token too, which NextNSToken filters out;
// blanks that reach the end give false at once.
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
            // ReadIdent has set the type of a word, so it is put back: the first character was not
            // one that may begin an identifier.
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
            // The table sends "-", "." and digits here, and strict checking then refuses a number
            // that starts with a point.
            const long double v = P.ReadNumEx();
            // Out-of-range values saturate instead of converting undefinedly.
            constexpr long double kMax = std::numeric_limits<double>::max();
            Token.AsFloat = v > kMax    ? std::numeric_limits<double>::infinity()
                            : v < -kMax ? -std::numeric_limits<double>::infinity()
                                        : static_cast<double>(v);
            // The number is also kept as it was written, for callers that need digits a double
            // cannot hold.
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

// The first character is taken without a test, so even an unexpected one moves the cursor on. The
// three literal words become jtValue and everything else jtIdent.
void THtJSONTokenizer::ReadIdent() {
    TStringParser& P = *SP;
    const UChar* q = P.p++;
    while (P.p < P.pend && IsJSONWordChar(*P.p)) ++P.p;
    Token.Name.assign(q, P.p);
    Token.CType = Token.Name == u"true" || Token.Name == u"false" || Token.Name == u"null" ? jtValue : jtIdent;
}

// Copies stretches without escapes in one piece and translates the escapes between them. The
// cursor is moved just at the end or before an error is raised, so the reported place is where
// reading failed.
void THtJSONTokenizer::ReadString() {
    TStringParser& P = *SP;
    const UChar* q = P.p + 1;
    const UChar* run = q;  // start of the characters not yet copied
    UString& out = Token.Name;
    out.clear();
    auto fail = [&](const char* msg) {
        // q is local, so the position has to be stored before throwing if the cursor is to show
        // the failing character.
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
        // Saves the plain characters before the backslash; the next stretch starts after the
        // escape.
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
        // q stands on the last character of the escape in each case, the digits after "u"
        // included, so one step leads to the text behind it.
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

// An empty text gets no tokenizer, and NextNameValue then reports a missing name.
THtJSONParser::THtJSONParser(const UString& s) {
    if (!s.empty()) Tokenizer = new THtJSONTokenizer(s);
}

THtJSONParser::~THtJSONParser() { delete Tokenizer; }

// Expects the current token to be a member name and leaves the first token of its value current.
// The result is jtIdent for words, literals and strings alike, and the token's own type for
// numbers, objects and arrays, whose contents the caller has to read.
THtJSONTokenType THtJSONParser::NextNameValue() {
    if (!Tokenizer) throw EHtJSONParserException("Name expected");
    THtJSONToken& t = Tokenizer->Token;
    if (t.CType != jtIdent && t.CType != jtString) throw EHtJSONParserException("Name expected");
    // Copied before reading on, because t refers to the tokenizer's token and will show the colon
    // next.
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
