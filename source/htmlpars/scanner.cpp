// The character scanner: cursor moves, words, numbers and character tests over a text.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"
#include <unicode/uchar.h>

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- Character scanner

namespace {

// Blank means every unit up to 32, so tabs, line ends and code 0 count too. SkipEndBlanks and
// ReadWord use narrower lists of their own.
bool IsBlank(UChar c) { return c <= 32; }
// Makes no check of its own: callers test for a digit first, since a unit below "0" would wrap to
// a huge unsigned value.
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
// Exponent digits stop counting once the exponent reaches this.
constexpr int32_t kExponentLimit = 100000;

// Value scaled by ten to the power Exponent; zero stays zero however large the exponent.
long double Scaled(long double Value, int32_t Exponent) {
    // A large exponent makes pow infinite, and zero times infinity is NaN, so zero is returned
    // before the product is formed.
    return Value == 0 ? Value : Value * std::pow(10.0L, Exponent);
}

}  // namespace

QMT_IMPLEMENT_CLASS(TStringParser, TInterfacedObject)

TStringParser::TStringParser(const UString& A) { Init(A); }

// p and pend are raw pointers into s, so whatever resizes s must set both again, as SkipEndBlanks
// does. The moves and readers keep p at or before pend.
void TStringParser::Init(const UString& A) {
    s = A;
    p = Start();
    pend = p + s.size();
}

void TStringParser::RaiseIncorrectNumber() const { throw EConvertError(u"Incorrect number"); }

bool TStringParser::First() const { return p == Start() || p == &fNull; }

// Counts from 1: a cursor at the start gives 1, and one at the end of a text of n units gives n +
// 1.
int32_t TStringParser::Pos() const { return static_cast<int32_t>(p - Start()) + 1; }

// Counts from 0 and recounts the line feeds from the start on each call, so the cost grows with
// the position. A lone carriage return starts no new line here.
int32_t TStringParser::Line() const { return static_cast<int32_t>(std::count(Start(), p, u'\n')); }

// From the last character the step lands on pend, and the unit there is still read, so the storage
// must keep a readable unit behind the text.
UChar TStringParser::Next() {
    if (p < pend) ++p;
    return *p;
}

// Moves forward only: zero and negative counts do nothing. With three units left, Skip(10) stops
// at pend.
void TStringParser::Skip(int32_t n) {
    if (n <= 0) return;
    p += std::min<ptrdiff_t>(n, pend - p);
}

// Stops on c, not behind it, or at the end when c does not occur.
void TStringParser::Skipto(UChar c) {
    while (p < pend && *p != c) ++p;
}

void TStringParser::SkipBlanks() {
    while (p < pend && IsBlank(*p)) ++p;
}

// Takes one comma at most: on ", , 5" the cursor ends at the second comma.
void TStringParser::SkipBlanksAndComma() {
    SkipBlanks();
    if (p < pend && *p == u',') {
        ++p;
        SkipBlanks();
    }
}

// Shortens the text itself, not just the view of it. Tabs are kept, the first character stays even
// if it is a blank, and nothing happens when the cursor is already at the end.
void TStringParser::SkipEndBlanks() {
    if (p == pend) return;
    // The cursor is carried over as an index, because p is rebuilt from the data of the resized
    // string.
    const size_t index = size_t(p - s.data());
    size_t len = s.size();
    while (len > 1 && (s[len - 1] == u'\n' || s[len - 1] == u'\r' || s[len - 1] == u' ')) --len;
    s.resize(len);
    // A cursor inside the removed blanks ends up at the end, never past it.
    pend = s.data() + len;
    p = s.data() + std::min(index, len);
}

// The result is relative to the cursor and counts from 1, so 0 can mean "not found": looking for
// ")" from the start of "ab)" gives 3. The cursor stays where it is.
int32_t TStringParser::CharPos(UChar c) const {
    for (const UChar* q = p; q < pend; ++q)
        if (*q == c) return static_cast<int32_t>(q - p) + 1;
    return 0;
}

// Only the text is lowered, so Prefix must be given in lower case to match. An empty Prefix gives
// false.
bool TStringParser::StartsWith(UStringView Prefix) const {
    if (Prefix.empty() || size_t(pend - p) < Prefix.size()) return false;
    for (size_t i = 0; i < Prefix.size(); ++i)
        if (LowerChar(p[i]) != Prefix[i]) return false;
    return true;
}

UString TStringParser::Tail() const { return p == Start() ? s : UString(p, pend); }

// The first unit is taken whatever it is, so each call before the end moves forward: "(a)" is read
// as "(a", and the cursor stays on ")".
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

// Reads one argument per call. On "(a,b)" the first call passes "(" and gives "a", the second
// passes "," and gives "b", the third passes ")" and returns false. An argument may be empty with
// the result still true. Blanks are skipped only before the separator, so "a, b" gives " b"
// second.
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

// A leading run of c belongs to the result: with "/" the text "//a/b" gives "//a". DoSkipBlanks
// also decides where the cursor ends: behind the closing c when set, on it otherwise.
void TStringParser::ReadtoChar(UChar c, UString& Res, bool DoSkipBlanks) {
    Res.clear();
    if (DoSkipBlanks) SkipBlanks();
    if (p == pend) return;
    const UChar* start = p;
    while (p < pend && *p == c) ++p;
    while (p < pend && *p != c) ++p;
    // The end of the result is kept apart from the cursor, so trimming blanks does not move the
    // cursor back.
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

// CR, LF and CR LF each count as one line end, which is passed but not returned. An empty line and
// the end of the text both give an empty Res, so the caller must tell them apart.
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

// A "-", a "/" or an ideograph ends a unit and begins the next one, and blanks go to the front of
// the following unit: "ab-cd ef" comes out as "ab", "-cd" and " ef". Nothing is dropped, so the
// units joined together give the text again.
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
    // Takes a single sign; only "-" gives true.
    if (p < pend && *p == u'+') {
        ++p;
    } else if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

// Unlike ReadIntSign this lets a "+" stand before the "-", so "+-5" is read as negative.
bool TStringParser::ReadMinusSign() {
    if (p < pend && *p == u'+') ++p;
    if (p < pend && *p == u'-') {
        ++p;
        return true;
    }
    return false;
}

// Applies under RaiseException only. "0" and "0.5" pass, while "007" and a sign without a digit
// raise.
void TStringParser::CheckNumberStart() const {
    if (!RaiseException) return;
    if (!IsDigit()) RaiseIncorrectNumber();
    if (*p == u'0' && p + 1 < pend && IsAsciiDigit(p[1])) RaiseIncorrectNumber();  // no leading zeros
}

// Expects the cursor just behind the dot. Seven digits make at most 9999999, which fits 32 bits;
// "25" gives 25 / 100 = 0.25. Without digits the result is 0 / 1, so "5." reads as 5 unless Strict
// is set.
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

// The cursor moves only when a sign or digit follows the "e". On "2em" the result is false and
// "em" is left for the caller.
bool TStringParser::ReadExponent(int32_t& Exponent) {
    if (p + 1 >= pend || (*p != u'e' && *p != u'E')) return false;
    const UChar c = p[1];
    if (c != u'+' && c != u'-' && !IsAsciiDigit(c)) return false;
    ++p;
    const bool negative = ReadIntSign();
    if (RaiseException && !IsDigit()) RaiseIncorrectNumber();
    // Saturates instead of wrapping: any exponent past the limit already
    // takes every value out of the extended range, or to zero.
    int32_t e = 0;
    // A digit is added only while e is below 100000, so e ends at 999999 at most and cannot
    // overflow; later digits are still consumed.
    for (; IsDigit(); ++p)
        if (e < kExponentLimit) e = e * 10 + int32_t(DigitOf(*p));
    Exponent = negative ? -e : e;
    return true;
}

// Stops at the first character that is no digit, so "12px" gives 12 and leaves "px". Without
// strict checking a text with no digits gives 0.
int32_t TStringParser::ReadInt() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadIntSign();
    if (RaiseException && !IsDigit()) RaiseIncorrectNumber();
    // Wraps as a 32-bit Integer does.
    uint32_t v = 0;
    for (; IsDigit(); ++p) v = v * 10 + DigitOf(*p);
    // The negation is done unsigned, where it cannot overflow: "-2147483648" gives the smallest
    // 32-bit value.
    return static_cast<int32_t>(negative ? 0 - v : v);
}

// Accumulates in 64 bits, so "FF" gives 15 * 16 + 15 = 255 and sixteen "F" give -1. Beyond sixteen
// digits the highest ones fall out.
int64_t TStringParser::ReadHex() {
    SkipBlanksAndComma();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (int d; p < pend && (d = HexDigitValue(*p)) >= 0; ++p) v = v * 16 + uint32_t(d);
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// Skips blanks but no comma, unlike ReadHex. "101" gives 5.
int64_t TStringParser::ReadBin() {
    SkipBlanks();
    if (p == pend) return 0;
    const bool negative = ReadMinusSign();
    uint64_t v = 0;
    for (; p < pend && (*p == u'0' || *p == u'1'); ++p) v = v * 2 + DigitOf(*p);
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// Knows no exponent and never raises: "1e3" gives 1 and leaves "e3".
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
            // The test comes after the digit is added: iv is then at most 2147483649, far inside
            // 64 bits, and moves to ev without loss.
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
    // The exponent is consumed even if it is not applied: without strict checking "1e40" gives 1
    // with the cursor behind it, while "1e3" gives 1000.
    int32_t e = 0;
    // Without strict checking a huge exponent leaves the mantissa unscaled.
    if (ReadExponent(e) && (RaiseException || e < 38)) v = Scaled(v, e);
    return negative ? -v : v;
}

// True means IntValue holds the number, false that ExtValue does. The exception is an empty text
// without strict checking, which returns false and leaves ExtValue untouched.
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
        // Tests iv * 10 + d against the maximum without computing it. With iv at
        // 922337203685477580 a final 7 still fits, and a final 8 switches to the real value.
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
            // The integer part must move to ev before the fraction is added. From here on the
            // result is real, even for "5.0".
            if (!real) ev = iv;
            real = true;
            ++p;
            ev += ReadFraction(RaiseException);
        }
        int32_t e = 0;
        if (ReadExponent(e)) {
            // An exponent also makes the number real: "12e1" gives 120 in ExtValue, not in
            // IntValue.
            if (!real) ev = iv;
            real = true;
            ev = Scaled(ev, e);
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
    // Decides by the high byte alone: U+4E00 to U+9FFF and U+F900 to U+FAFF. Kana such as U+3042
    // are not included.
    const unsigned hi = ch >> 8;
    return (hi >= 0x4E && hi <= 0x9F) || (hi >= 0xF9 && hi <= 0xFA);
}

bool HasChinese(UStringView s) { return std::any_of(s.begin(), s.end(), IsChinese); }

// Tests a single UTF-16 unit, so either half of a surrogate pair is no letter.
bool IsLetter(UChar ch) { return u_isalpha(ch); }

namespace {
bool IsAsciiUpper(UChar c) { return c >= u'A' && c <= u'Z'; }
}  // namespace

// Writes to every unit, whereas hLower starts at the first A to Z and leaves a text without one
// untouched.
void vLower(UString& s) {
    for (UChar& c : s) c = LowerChar(c);
}

void hLower(UString& s) {
    // Only a text that needs it is written to.
    for (auto it = std::find_if(s.begin(), s.end(), IsAsciiUpper); it != s.end(); ++it) *it = LowerChar(*it);
}

}  // namespace qmt
