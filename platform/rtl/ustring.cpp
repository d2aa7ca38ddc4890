#include "ustring.h"
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <algorithm>
#include <limits>
#include "exceptions.h"

namespace qmt::rtl {

namespace {
constexpr uint32_t kReplacement = 0xFFFD;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(UString& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x10000) {
        out.push_back(static_cast<UChar>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<UChar>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<UChar>(0xDC00 + (cp & 0x3FF)));
    }
}

UString Utf8ToUtf16(std::string_view s) {
    UString out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Well-formed sequences per the Unicode standard; each maximal
        // ill-formed subpart becomes one replacement character.
        int len;
        uint8_t lo = 0x80, hi = 0xBF;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else { out.push_back(kReplacement); ++i; continue; }
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            uint8_t c = p[i + k];
            if (c < lo || c > hi) break;
            lo = 0x80; hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k < len) {
            out.push_back(kReplacement);
            i += k;
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(UStringView s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char>(s[i++]));
        } else {
            AppendUtf8(out, NextCodePoint(s, i));  // lone surrogates become U+FFFD there
        }
    }
    return out;
}

UString Latin1ToUString(std::string_view s) {
    UString out(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<uint8_t>(s[i]);
    return out;
}

UString Copy(UStringView s, int64_t index, int64_t count) {
    int64_t len = static_cast<int64_t>(s.size());
    if (index < 1) index = 1;
    if (count <= 0 || index > len) return UString();
    int64_t avail = len - index + 1;
    if (count > avail) count = avail;
    return UString(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

int32_t Pos(UStringView sub, UStringView s) { return PosEx(sub, s, 1); }

int32_t PosEx(UStringView sub, UStringView s, int32_t offset) {
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
    size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    return p == UStringView::npos ? 0 : static_cast<int32_t>(p + 1);
}

void Delete(UString& s, int64_t index, int64_t count) {
    int64_t len = static_cast<int64_t>(s.size());
    if (index < 1 || index > len || count <= 0) return;
    if (count > len - index + 1) count = len - index + 1;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(UStringView sub, UString& s, int64_t index) {
    int64_t len = static_cast<int64_t>(s.size());
    if (index < 1) index = 1;
    if (index > len + 1) index = len + 1;
    s.insert(static_cast<size_t>(index - 1), sub.data(), sub.size());
}

UString Trim(UStringView s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return UString(s.substr(b, e - b));
}

UString TrimLeft(UStringView s) {
    size_t b = 0;
    while (b < s.size() && s[b] <= u' ') ++b;
    return UString(s.substr(b));
}

UString TrimRight(UStringView s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] <= u' ') --e;
    return UString(s.substr(0, e));
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = LowerChar(c);
    return r;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

UString LowerCase(UStringView s) {
    UString r(s);
    for (auto& c : r) c = LowerChar(c);
    return r;
}

UString UpperCase(UStringView s) {
    UString r(s);
    for (auto& c : r) c = UpperChar(c);
    return r;
}

namespace {
// Simple (one-to-one) case mapping per code point keeps the length unchanged.
template <class Map>
UString MapCodePoints(UStringView s, Map map) {
    UString r(s);
    for (size_t i = 0; i < r.size(); ++i) {
        UChar c = r[i];
        if (c < 0x80) {
            r[i] = static_cast<UChar>(map(c));
        } else if (IsHighSurrogate(c) && i + 1 < r.size() && IsLowSurrogate(r[i + 1])) {
            UChar32 cp = static_cast<UChar32>(CombineSurrogates(c, r[i + 1]));
            UChar32 m = map(cp);
            if (m >= 0x10000) {
                m -= 0x10000;
                r[i] = static_cast<UChar>(0xD800 + (m >> 10));
                r[i + 1] = static_cast<UChar>(0xDC00 + (m & 0x3FF));
            }
            ++i;
        } else if (!IsSurrogate(c)) {
            UChar32 m = map(c);
            if (m < 0x10000) r[i] = static_cast<UChar>(m);
        }
    }
    return r;
}
}  // namespace

UString AnsiLowerCase(UStringView s) { return MapCodePoints(s, [](UChar32 c) { return u_tolower(c); }); }
UString AnsiUpperCase(UStringView s) { return MapCodePoints(s, [](UChar32 c) { return u_toupper(c); }); }

int CompareStr(UStringView a, UStringView b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(UStringView a, UStringView b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        UChar x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(UStringView a, UStringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool SameStr(UStringView a, UStringView b) { return a == b; }

int AnsiCompareText(UStringView a, UStringView b) {
    UErrorCode err = U_ZERO_ERROR;
    int c = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                             U_FOLD_CASE_DEFAULT, &err);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int AnsiCompareStr(UStringView a, UStringView b) {
    int c = u_strCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), true);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool AnsiSameText(UStringView a, UStringView b) { return AnsiCompareText(a, b) == 0; }

UString StringOfChar(UChar c, int64_t count) { return count > 0 ? UString(static_cast<size_t>(count), c) : UString(); }

UString StringReplaceAll(UStringView s, UStringView from, UStringView to, bool ignoreCase) {
    if (from.empty()) return UString(s);
    UString hay = ignoreCase ? AnsiLowerCase(s) : UString(s);
    UString needle = ignoreCase ? AnsiLowerCase(from) : UString(from);
    UString out;
    size_t i = 0;
    while (true) {
        size_t p = hay.find(needle, i);
        if (p == UString::npos) break;
        out.append(s.substr(i, p - i));
        out.append(to);
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

UString UIntToStr(uint64_t v) {
    UChar buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<UChar>(u'0' + v % 10);
        v /= 10;
    } while (v);
    UString r;
    r.reserve(n);
    while (n) r.push_back(buf[--n]);
    return r;
}

UString IntToStr(int64_t v) {
    if (v >= 0) return UIntToStr(static_cast<uint64_t>(v));
    UString r(1, u'-');
    r += UIntToStr(0 - static_cast<uint64_t>(v));
    return r;
}

UString IntToHex(uint64_t v, int digits) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    UString r;
    do {
        r.push_back(kHex[v & 15]);
        v >>= 4;
    } while (v);
    while (static_cast<int>(r.size()) < digits) r.push_back(u'0');
    std::reverse(r.begin(), r.end());
    return r;
}

bool TryStrToInt64(UStringView s, int64_t& value) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == u' ') ++i;
    while (n > i && s[n - 1] == u' ') --n;
    bool neg = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
    int base = 10;
    if (i < n && s[i] == u'$') { base = 16; ++i; }
    else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) { base = 16; i += 2; }
    if (i >= n) return false;
    uint64_t acc = 0;
    const uint64_t limit = neg ? uint64_t(1) << 63 : (base == 16 ? UINT64_MAX : uint64_t(INT64_MAX));
    for (; i < n; ++i) {
        UChar c = s[i];
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return false;
        if (acc > (limit - d) / base) return false;
        acc = acc * base + d;
    }
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

bool TryStrToInt(UStringView s, int32_t& value) {
    int64_t v;
    if (!TryStrToInt64(s, v)) return false;
    // Hexadecimal texts up to $FFFFFFFF wrap into the signed range as in Delphi.
    if (v > INT32_MAX && v <= int64_t(UINT32_MAX) && (s.find(u'$') != UStringView::npos || s.find(u'x') != UStringView::npos ||
                                                       s.find(u'X') != UStringView::npos))
        v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

namespace {
[[noreturn]] void InvalidInteger(UStringView s) {
    throw EConvertError(u"'" + UString(s) + u"' is not a valid integer value");
}
}  // namespace

int32_t StrToInt(UStringView s) {
    int32_t v;
    if (!TryStrToInt(s, v)) InvalidInteger(s);
    return v;
}

int64_t StrToInt64(UStringView s) {
    int64_t v;
    if (!TryStrToInt64(s, v)) InvalidInteger(s);
    return v;
}

int32_t StrToIntDef(UStringView s, int32_t def) {
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(UStringView s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

}  // namespace qmt::rtl
