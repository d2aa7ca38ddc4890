// UTF-16 strings with the Delphi string helpers the library is written against.
// Positions given to and returned by these helpers are 1-based, as in Delphi.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qmt::rtl {

using UChar = char16_t;
using UString = std::u16string;
using UStringView = std::u16string_view;

// --- UTF conversions (invalid input becomes U+FFFD, never undefined behaviour)
UString Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(UStringView s);
// Appends s as UTF-8, as Utf16ToUtf8 converts it.
void AppendUtf8(std::string& out, UStringView s);
// Encodes one code point as UTF-8 (surrogates and values above U+10FFFF give U+FFFD).
void AppendUtf8(std::string& out, uint32_t codePoint);
// Appends one code point as UTF-16 (invalid code points give U+FFFD).
void AppendUtf16(UString& out, uint32_t codePoint);
// ASCII/Latin-1 text written as UTF-16 one byte per unit (for literals and bytes).
UString Latin1ToUString(std::string_view s);

inline bool IsHighSurrogate(UChar c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(UChar c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsSurrogate(UChar c) { return c >= 0xD800 && c <= 0xDFFF; }
inline uint32_t CombineSurrogates(UChar high, UChar low) {
    return 0x10000u + ((uint32_t(high) - 0xD800u) << 10) + (uint32_t(low) - 0xDC00u);
}
// The code point at s[i], a surrogate pair counting as one; a lone surrogate is
// returned as it is. i moves past what was read.
inline uint32_t NextCodePoint(UStringView s, size_t& i) {
    const UChar c = s[i++];
    if (IsHighSurrogate(c) && i < s.size() && IsLowSurrogate(s[i])) return CombineSurrogates(c, s[i++]);
    return c;
}

// --- ASCII character classes
inline bool IsAsciiDigit(UChar c) { return c >= u'0' && c <= u'9'; }
inline bool IsAsciiLetter(UChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// The value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigitValue(UChar c) {
    if (IsAsciiDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// --- Delphi string routines
// Copy(s, index, count): index is 1-based; out-of-range values are clamped.
UString Copy(UStringView s, int64_t index, int64_t count);
inline UString Copy(UStringView s, int64_t index) { return Copy(s, index, INT64_MAX); }
// 1-based position of sub in s, 0 when absent (an empty sub gives 0).
int32_t Pos(UStringView sub, UStringView s);
// Like Pos, starting the search at the 1-based offset (0 when offset is out of range).
int32_t PosEx(UStringView sub, UStringView s, int32_t offset = 1);
// Removes count characters from the 1-based index (nothing when out of range).
void Delete(UString& s, int64_t index, int64_t count);
// Inserts sub before the 1-based index (clamped to the ends).
void Insert(UStringView sub, UString& s, int64_t index);
UString Trim(UStringView s);       // strips characters <= ' ' at both ends
UString TrimLeft(UStringView s);
UString TrimRight(UStringView s);
UString LowerCase(UStringView s);  // ASCII letters only
UString UpperCase(UStringView s);
UString AnsiLowerCase(UStringView s);  // Unicode, one unit per unit
UString AnsiUpperCase(UStringView s);
inline UChar LowerChar(UChar c) { return (c >= u'A' && c <= u'Z') ? UChar(c + 32) : c; }  // ASCII only
inline UChar UpperChar(UChar c) { return (c >= u'a' && c <= u'z') ? UChar(c - 32) : c; }
inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string LowerCase(std::string_view s);  // ASCII letters only, bytes
std::string Trim(std::string_view s);       // strips bytes <= ' ' at both ends
// Ordinal comparison of UTF-16 units: <0, 0 or >0.
int CompareStr(UStringView a, UStringView b);
// Comparison that folds ASCII letters only, to upper case (so '_' sorts after letters).
int CompareText(UStringView a, UStringView b);
bool SameText(UStringView a, UStringView b);
bool SameStr(UStringView a, UStringView b);
// Case-insensitive (Unicode) comparison as AnsiCompareText.
int AnsiCompareText(UStringView a, UStringView b);
int AnsiCompareStr(UStringView a, UStringView b);
bool AnsiSameText(UStringView a, UStringView b);
UString StringOfChar(UChar c, int64_t count);
UString StringReplaceAll(UStringView s, UStringView from, UStringView to, bool ignoreCase = false);

// --- Numbers
UString IntToStr(int64_t v);
UString UIntToStr(uint64_t v);
UString IntToHex(uint64_t v, int digits);
// Delphi rules: optional blanks around, sign, decimal or $/0x hexadecimal.
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(UStringView s);
int64_t StrToInt64(UStringView s);
int32_t StrToIntDef(UStringView s, int32_t def);
int64_t StrToInt64Def(UStringView s, int64_t def);
bool TryStrToInt(UStringView s, int32_t& value);
bool TryStrToInt64(UStringView s, int64_t& value);

}  // namespace qmt::rtl

// Readable literals in code that builds UTF-16 text from UTF-8 source.
namespace qmt {
using rtl::UChar;
using rtl::UString;
using rtl::UStringView;
}  // namespace qmt
