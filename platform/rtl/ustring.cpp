/*
 * Converts text between UTF-8, UTF-16 and Latin-1, and searches, edits, trims, case-maps, compares
 * and formats UTF-16 strings. The two bulk UTF converters share a plan: size the output first, let
 * a block-wise helper take the ASCII runs, and encode or decode the rest one sequence at a time,
 * with ill-formed input becoming U+FFFD. The editing helpers take 1-based positions and subtract
 * one at the standard library call. The integer parsers all go through TryStrToInt64, and the
 * variants above it add a 32-bit range, a default or an exception. No state is kept between calls.
 */
#include "ustring.h"
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include "exceptions.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qmt::rtl {

namespace {
constexpr uint32_t kReplacement = 0xFFFD;

// The length of the run of ASCII bytes at p, copied to d as UTF-16. d has
// room for end - p units, so whole blocks may be written past the run.
size_t WidenAscii(const uint8_t* p, const uint8_t* end, UChar* d) {
    const uint8_t* q = p;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; end - q >= 16; q += 16, d += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
        // Bit k of the mask is set when byte k is 0x80 or above, so the lowest set bit counts the
        // ASCII bytes before it: a mask of 0x20 adds 5. The units already stored from there on are
        // junk that the caller overwrites or cuts off.
        if (const unsigned high = unsigned(_mm_movemask_epi8(v))) return size_t(q - p) + size_t(std::countr_zero(high));
    }
#else
    for (uint64_t w; end - q >= 8 && (std::memcpy(&w, q, 8), (w & 0x8080808080808080u) == 0); q += 8, d += 8)
        for (int k = 0; k < 8; ++k) d[k] = q[k];
#endif
    while (q < end && *q < 0x80) *d++ = *q++;
    return size_t(q - p);
}

// The length of the run of ASCII units at p; with a destination, the run is
// also copied there as bytes, which has room for end - p of them.
size_t NarrowAscii(const UChar* p, const UChar* end, char* d) {
    const UChar* q = p;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80)), zero = _mm_setzero_si128();
    for (; end - q >= 16; q += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
        // Each 16-bit lane yields two mask bits, both set when the unit is below 0x80; a fills the
        // low 16 bits and b the high 16.
        const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero))) |
                               unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, high), zero))) << 16;
        // The block is stored before it is known to be all ASCII. That needs room for one byte per
        // remaining unit, which the caller has because no unit encodes to less than one byte.
        if (d) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
            d += 16;
        }
        // Two bits stand for one unit, hence the halving: if unit 3 is the first above 0x7F, six
        // low bits are set and 6 / 2 = 3 units are added.
        if (ascii != 0xFFFFFFFFu) return size_t(q - p) + size_t(std::countr_one(ascii)) / 2;
    }
#else
    for (uint64_t w; end - q >= 4 && (std::memcpy(&w, q, 8), (w & 0xFF80FF80FF80FF80u) == 0); q += 4)
        if (d)
            for (int k = 0; k < 4; ++k) *d++ = char(q[k]);
#endif
    for (; q < end && *q < 0x80; ++q)
        if (d) *d++ = char(*q);
    return size_t(q - p);
}

// The length of [p, end) in UTF-8: a unit takes one to three bytes, and a
// surrogate pair four instead of six.
size_t Utf8Length(const UChar* p, const UChar* const end) {
    size_t len = size_t(end - p);
    // Only the high half of a pair answers true, so a pair is counted once even when it straddles
    // two blocks. The test against end keeps the read of q[1] inside the string.
    auto pairAt = [end](const UChar* q) { return IsHighSurrogate(q[0]) && q + 1 < end && IsLowSurrogate(q[1]); };
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), above7F = _mm_set1_epi16(int16_t(0xFF80)),
                  above7FF = _mm_set1_epi16(int16_t(0xF800)), surrogate = _mm_set1_epi16(int16_t(0xD800));
    while (end - p >= 8) {
        // Each unit counts three bytes, one less below U+0800 and one less
        // again below U+0080. The 16-bit lanes count those savings, at most
        // two per block of eight units, and are summed before they overflow.
        __m128i less = zero;
        // 16384 blocks with at most two savings each give 32768 per lane, which still fits an
        // unsigned 16-bit lane.
        const size_t blocks = std::min<size_t>(size_t(end - p) / 8, 16384);
        for (const UChar* const stop = p + 8 * blocks; p < stop; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i top = _mm_and_si128(v, above7FF);
            // A matching lane compares as all ones, which is -1, so less runs downwards; it is
            // negated before the lanes are read as counts.
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_and_si128(v, above7F), zero));
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(top, zero));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, surrogate)))
                for (int k = 0; k < 8; ++k) len -= pairAt(p + k) ? 2 : 0;
        }
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_sub_epi16(zero, less));
        // len began with one byte per unit, so two more for each of the eight units make three,
        // from which the savings are then taken.
        len += 16 * blocks;
        for (uint16_t n : lanes) len -= n;
    }
#endif
    // The same count per unit: U+0041 adds 0, U+00E9 adds 1 and U+20AC adds 2 to the byte already
    // counted. A high surrogate in a pair adds 0 and its low half 2, four bytes together; a lone
    // surrogate keeps three, the size of U+FFFD.
    for (; p < end; ++p) len += (*p >= 0x80) + (*p >= 0x800) - (pairAt(p) ? 2 : 0);
    return len;
}
}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
    // The replacement has to happen before the length is chosen, so that U+FFFD takes the
    // three-byte branch.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For example U+20AC gives E2 82 AC: the top four bits go in the lead byte, then six bits
        // in each continuation byte.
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
        // Removing 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, giving
        // D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<UChar>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<UChar>(0xDC00 + (cp & 0x3FF)));
    }
}

UString Utf8ToUtf16(std::string_view s) {
    // Never more units than bytes: the result is written in place, then cut.
    UString out(s.size(), u'\0');
    UChar* d = out.data();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const uint8_t* const end = p + s.size();
    // Each step writes no more units than it consumes bytes, so the room left at d is never less
    // than end - p. WidenAscii relies on this for its whole-block stores.
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            const size_t n = WidenAscii(p, end, d);
            p += n;
            d += n;
            continue;
        }
        // Well-formed sequences first, checked on their decoded value.
        const size_t left = size_t(end - p);
        // Lead bytes C0 and C1 are left out because they could only encode values below 0x80 in
        // overlong form.
        if (b >= 0xC2 && b <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
            *d++ = UChar((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const uint32_t cp = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            // Rejects overlong forms and encoded surrogates; these fall through to the ill-formed
            // case below.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                *d++ = UChar(cp);
                p += 3;
                continue;
            }
        }
        if ((b & 0xF8) == 0xF0 && left >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
            (p[3] & 0xC0) == 0x80) {
            const uint32_t cp = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
                                (p[3] & 0x3F);
            // Rejects overlong forms and values past the Unicode range. The low surrogate can use
            // cp directly, since subtracting 0x10000 does not change the lowest ten bits.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                *d++ = UChar(0xD800 + ((cp - 0x10000) >> 10));
                *d++ = UChar(0xDC00 + (cp & 0x3FF));
                p += 4;
                continue;
            }
        }
        // Anything else is ill-formed: each maximal subpart (the longest
        // start of a well-formed sequence, at least one byte) becomes one
        // replacement character.
        size_t len = 1;
        // lo and hi bound the next byte. Some lead bytes narrow the range of the second byte,
        // which rules out overlong forms, surrogates and values above U+10FFFF as early as
        // possible.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        size_t k = 1;
        // The narrowed range holds for the second byte only, so it widens after the first match.
        // E2 82 41 stops at k = 2 and gives one U+FFFD followed by 'A'; ED A0 80 stops at once,
        // and its three bytes give three U+FFFD.
        for (; k < len && k < left && p[k] >= lo && p[k] <= hi; ++k) lo = 0x80, hi = 0xBF;
        *d++ = UChar(kReplacement);
        p += k;
    }
    out.resize(size_t(d - out.data()));
    return out;
}

void AppendUtf8(std::string& out, UStringView s) {
    const UChar* const begin = s.data();
    const UChar* const end = begin + s.size();
    const size_t at = out.size();
    // The loop below writes through a raw pointer without checking for room, so its encoding
    // choices must match Utf8Length exactly, including three bytes for a lone surrogate.
    out.resize(at + Utf8Length(begin, end));
    char* d = out.data() + at;
    for (const UChar* p = begin; p < end;) {
        uint32_t cp = *p;
        if (cp < 0x80) {
            const size_t n = NarrowAscii(p, end, d);
            p += n;
            d += n;
            continue;
        }
        if (cp < 0x800) {
            *d++ = char(0xC0 | cp >> 6);
            *d++ = char(0x80 | (cp & 0x3F));
            ++p;
            continue;
        }
        if (IsHighSurrogate(UChar(cp)) && end - p >= 2 && IsLowSurrogate(p[1])) {
            cp = CombineSurrogates(UChar(cp), p[1]);
            *d++ = char(0xF0 | cp >> 18);
            *d++ = char(0x80 | ((cp >> 12) & 0x3F));
            *d++ = char(0x80 | ((cp >> 6) & 0x3F));
            *d++ = char(0x80 | (cp & 0x3F));
            p += 2;
            continue;
        }
        // Only unpaired surrogates get here, as pairs were consumed above.
        if (IsSurrogate(UChar(cp))) cp = kReplacement;
        *d++ = char(0xE0 | cp >> 12);
        *d++ = char(0x80 | ((cp >> 6) & 0x3F));
        *d++ = char(0x80 | (cp & 0x3F));
        ++p;
    }
}

std::string Utf16ToUtf8(UStringView s) {
    std::string out;
    AppendUtf8(out, s);
    return out;
}

UString Latin1ToUString(std::string_view s) {
    UString out(s.size(), u'\0');
    // Going through uint8_t prevents sign extension where char is signed: byte E9 must become
    // U+00E9, not U+FFE9.
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<uint8_t>(s[i]);
    return out;
}

UString Copy(UStringView s, int64_t index, int64_t count) {
    int64_t len = static_cast<int64_t>(s.size());
    // Raising the index does not shorten count: Copy("abc", 0, 2) gives "ab".
    if (index < 1) index = 1;
    if (count <= 0 || index > len) return UString();
    // Comparing count with what is left avoids computing index + count, which would overflow for
    // the INT64_MAX passed by the two-argument overload.
    int64_t avail = len - index + 1;
    if (count > avail) count = avail;
    return UString(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

int32_t Pos(UStringView sub, UStringView s) { return PosEx(sub, s, 1); }

int32_t PosEx(UStringView sub, UStringView s, int32_t offset) {
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
    size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    // npos has to be caught before the change to a 1-based result, where 0 means not found.
    return p == UStringView::npos ? 0 : static_cast<int32_t>(p + 1);
}

void Delete(UString& s, int64_t index, int64_t count) {
    int64_t len = static_cast<int64_t>(s.size());
    // Unlike Copy, an index below 1 is not clamped; the string is left alone.
    if (index < 1 || index > len || count <= 0) return;
    if (count > len - index + 1) count = len - index + 1;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(UStringView sub, UString& s, int64_t index) {
    int64_t len = static_cast<int64_t>(s.size());
    if (index < 1) index = 1;
    // len + 1 is the position behind the last unit, so larger indexes append.
    if (index > len + 1) index = len + 1;
    s.insert(static_cast<size_t>(index - 1), sub.data(), sub.size());
}

UString Trim(UStringView s) {
    // The second scan stops at b, so a string of blanks only ends with b == e and gives an empty
    // result.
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
    // The bytes are compared as unsigned, since with a signed char the bytes of non-ASCII UTF-8
    // text would be negative and be stripped as blanks.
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
            // A mapping that would leave the supplementary planes needs one unit instead of two,
            // so the pair is kept unchanged.
            if (m >= 0x10000) {
                m -= 0x10000;
                r[i] = static_cast<UChar>(0xD800 + (m >> 10));
                r[i + 1] = static_cast<UChar>(0xDC00 + (m & 0x3FF));
            }
            // Steps over the low half, which was handled together with the high one.
            ++i;
        } else if (!IsSurrogate(c)) {
            UChar32 m = map(c);
            // A result that would need a surrogate pair is dropped for the same reason, and lone
            // surrogates are never passed to map.
            if (m < 0x10000) r[i] = static_cast<UChar>(m);
        }
    }
    return r;
}
}  // namespace

// ASCII maps without asking the Unicode tables: font names, tags and keywords are nearly always ASCII.
UString AnsiLowerCase(UStringView s) {
    return MapCodePoints(s, [](UChar32 c) { return c < 0x80 ? UChar32(LowerChar(UChar(c))) : u_tolower(c); });
}
UString AnsiUpperCase(UStringView s) {
    return MapCodePoints(s, [](UChar32 c) { return c < 0x80 ? UChar32(UpperChar(UChar(c))) : u_toupper(c); });
}

int CompareStr(UStringView a, UStringView b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(UStringView a, UStringView b) {
    // The first differing unit decides; if the common part is equal, the shorter string sorts
    // first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        UChar x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The length test is a valid shortcut because ASCII folding maps one unit to one unit.
bool SameText(UStringView a, UStringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool SameStr(UStringView a, UStringView b) { return a == b; }

int AnsiCompareText(UStringView a, UStringView b) {
    UErrorCode err = U_ZERO_ERROR;
    int c = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                             U_FOLD_CASE_DEFAULT, &err);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int AnsiCompareStr(UStringView a, UStringView b) {
    // The last argument asks for code point order, so U+10000 sorts after U+FFFD. CompareStr
    // orders by unit and puts it before, as its first unit is D800.
    int c = u_strCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), true);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Lengths cannot be compared first here: full case folding may change them, as with "ß" and "ss".
bool AnsiSameText(UStringView a, UStringView b) { return AnsiCompareText(a, b) == 0; }

UString StringOfChar(UChar c, int64_t count) { return count > 0 ? UString(static_cast<size_t>(count), c) : UString(); }

UString StringReplaceAll(UStringView s, UStringView from, UStringView to, bool ignoreCase) {
    // An empty needle would be found at i every time without advancing it, and the loop would not
    // end.
    if (from.empty()) return UString(s);
    // The search runs on the lowered copy while the output is cut from s. This works because
    // AnsiLowerCase keeps the length, so positions in hay are also positions in s.
    UString hay = ignoreCase ? AnsiLowerCase(s) : UString(s);
    UString needle = ignoreCase ? AnsiLowerCase(from) : UString(from);
    UString out;
    size_t i = 0;
    while (true) {
        size_t p = hay.find(needle, i);
        if (p == UString::npos) break;
        out.append(s.substr(i, p - i));
        out.append(to);
        // Continues behind the match, so inserted text is not searched again and matches do not
        // overlap: replacing "aa" by "b" in "aaa" gives "ba".
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

UString UIntToStr(uint64_t v) {
    // The largest 64-bit value has 20 decimal digits. They are produced last digit first and read
    // back in reverse; the do loop makes 0 come out as "0".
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
    // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit int64_t.
    r += UIntToStr(0 - static_cast<uint64_t>(v));
    return r;
}

UString IntToHex(uint64_t v, int digits) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    UString r;
    // Digits are collected lowest first, so the padding zeros go at the end and the reversal
    // brings them to the front: 255 with digits 4 gives "00FF". A longer number is not cut.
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
    // Refuses blank text as well as a sign or prefix with no digits behind it.
    if (i >= n) return false;
    uint64_t acc = 0;
    // Negative numbers may reach 2^63, the magnitude of INT64_MIN. Unsigned hexadecimal may use
    // all 64 bits and wraps, so $FFFFFFFFFFFFFFFF gives -1.
    const uint64_t limit = neg ? uint64_t(1) << 63 : (base == 16 ? UINT64_MAX : uint64_t(INT64_MAX));
    for (; i < n; ++i) {
        UChar c = s[i];
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return false;
        // Tests acc * base + d > limit without overflowing. With the decimal limit
        // 9223372036854775807 and acc 922337203685477580, a final 7 passes and a final 8 fails.
        if (acc > (limit - d) / base) return false;
        acc = acc * base + d;
    }
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

bool TryStrToInt(UStringView s, int32_t& value) {
    int64_t v;
    // Once the text has parsed, a '$' or 'x' in it can only be the hexadecimal prefix, which is
    // why searching for one below is enough. $FFFFFFFF gives -1, while decimal 4294967295 fails
    // the range test.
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
    // v is set only on success; InvalidInteger does not return, so an unset v is never handed out.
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
    // The default covers malformed text and out-of-range numbers alike.
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(UStringView s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

}  // namespace qmt::rtl
