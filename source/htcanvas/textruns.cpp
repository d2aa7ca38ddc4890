// Text runs: the runs line building fills, and the splitting of a text into
// runs by spaces, line breaks, punctuation, numbers, ideographs and direction.
#include "htcanvas/internal.h"
#include "htmlpars/internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- text runs

THtTextRun* THtTextRunClass::Create() const {
    auto* r = new THtTextRun();
    r->AfterConstruction();
    return r;
}

const THtTextRunClass& THtTextRun::StaticClass() {
    static const THtTextRunClass cls("THtTextRun", &TObject::StaticClass());
    return cls;
}
const THtTextRunClass* THtTextRun::ClassType() const { return &StaticClass(); }

void* THtTextRun::operator new(size_t Size) { return htmlpars_internal::NodeMemoryAlloc(Size); }
void THtTextRun::operator delete(void* P, size_t Size) noexcept { htmlpars_internal::NodeMemoryFree(P, Size); }

THtTextRuns::THtTextRuns() : THtObjectList(true) {
    static constexpr TListStorage kRunStorage{htmlpars_internal::NodeMemoryAlloc, htmlpars_internal::NodeMemoryFree};
    SetStorage(&kRunStorage);
}

void* THtTextRuns::operator new(size_t Size) { return htmlpars_internal::NodeMemoryAlloc(Size); }
void THtTextRuns::operator delete(void* P, size_t Size) noexcept { htmlpars_internal::NodeMemoryFree(P, Size); }

// --- SplitString

namespace {

constexpr UStringView kClosingChars =
    u"!),.:;?]}\uFF0C\u3001\u3002\u2014\u02C7\u0401\u3003\u3005\uFF5E\u2026\u2019\u201D\u3015\u3009\u300B\u300D"
    u"\u300F\u3017\u3011";
constexpr UStringView kOpeningChars = u"([{\u2018\u201C";

bool IsClosingChar(UChar c) { return kClosingChars.find(c) != UStringView::npos; }
bool IsOpeningChar(UChar c) { return kOpeningChars.find(c) != UStringView::npos; }
bool IsDigit(UChar c) { return c >= u'0' && c <= u'9'; }
bool IsTabOrSpace(UChar c) { return c == u'\t' || c == u' '; }
bool IsWhite(UChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }
bool IsIdeograph(UChar c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }
// The punctuation that stays with the characters after it: codes 91 to 96 and 123 to 126.
bool IsHighPunct(UChar c) { return (c >= 91 && c <= 96) || (c >= 123 && c <= 126); }
bool IsAsciiPunct(UChar c) { return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || IsHighPunct(c); }

// The code point at i, a surrogate pair combined; Len is its length in units.
uint32_t CodePointAt(const UString& s, size_t i, size_t& Len) {
    Len = 1;
    if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
        Len = 2;
        return 0x10000 + ((uint32_t(s[i]) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
    }
    return s[i];
}

}  // namespace

void THtCanvasClass::SplitString(const UString& s, THtTextRuns* Runs, const THtTextRunClass* RunClass) const {
    if (!Runs) return;
    if (!RunClass) RunClass = &THtTextRun::StaticClass();
    const size_t n = s.size();
    // A word, its space and its punctuation: about one run in two or three
    // characters. Room for the larger count at once, so that a text's list
    // is not copied again as it fills.
    const size_t room = size_t(Runs->Count()) + n / 2 + 1;
    if (room > size_t(Runs->Capacity()) && room <= size_t(INT32_MAX)) Runs->SetCapacity(int32_t(room));
    auto at = [&s, n](size_t k) -> UChar { return k < n ? s[k] : 0; };
    auto betweenDigits = [&](size_t k) { return k > 0 && IsDigit(at(k - 1)) && IsDigit(at(k + 1)); };
    // The end of the word of direction Bidi that goes on at j.
    auto wordEnd = [&s, n](size_t j, THtTextRunBidi Bidi) {
        while (j < n) {
            const UChar d = s[j];
            // Latin letters, most of any text, continue a left-to-right word.
            if (Bidi == bdLTR && IsAsciiLetter(d)) {
                ++j;
                continue;
            }
            if (d == 9 || d == 10 || d == 13 || (d >= 32 && d <= 63) || d == 160 || IsChinese(d)) break;
            // A surrogate pair is one character: it is never cut.
            size_t len = 1;
            const uint32_t cp = CodePointAt(s, j, len);
            if (!IsHighSurrogate(d) && CharBidi(cp) != Bidi) break;
            j += len;
        }
        return j;
    };
    size_t i = 0;
    while (i < n) {
        const UChar c = s[i];
        size_t j = i + 1;  // end of the run
        THtTextRunFlags flags;
        THtTextRunBidi bidi = bdNeutral;
        if (IsAsciiLetter(c)) {
            // Most runs start so, and match nothing of what follows; their
            // letters are passed over before anything else is asked.
            bidi = bdLTR;
            while (j < n && IsAsciiLetter(s[j])) ++j;
            j = wordEnd(j, bidi);
        } else if (IsTabOrSpace(c)) {
            while (j < n && IsTabOrSpace(s[j])) ++j;
            flags = {trfSpace, trfBlank, trfBreakBefore, trfBreakAfter};
        } else if (c == u'\r' || c == u'\n') {
            if ((c == u'\r' && at(j) == u'\n') || (c == u'\n' && at(j) == u'\r')) ++j;
            flags = {trfSpace, trfBlank, trfBreakBefore, trfBreakAfter, trfLineBreak};
        } else if (c == u'!' || c == u'%' || c == u',' || c == u'-' || c == u'.' || c == u'?') {
            if ((c == u',' || c == u'-' || c == u'.') && betweenDigits(i))
                bidi = bdWeakLRT;
            else
                flags = {trfBreakAfter};
        } else if (IsAsciiPunct(c)) {
            while (j < n && !IsDigit(s[j]) && !IsWhite(s[j]) && (s[j] < 64 || IsHighPunct(s[j]))) ++j;
        } else if (IsDigit(c)) {
            bidi = bdWeakLRT;
            while (j < n) {
                const UChar d = s[j];
                size_t len = 1;
                if (IsDigit(d) || (UStringView(u"+,-.").find(d) != UStringView::npos && betweenDigits(j)))
                    ++j;
                else if (CharBidi(CodePointAt(s, j, len)) == bdLTR)
                    j += len;
                else
                    break;
            }
        } else if (c == 0xA0) {
            while (j < n && s[j] == 0xA0) ++j;
            flags = {trfSpace};
        } else if (IsIdeograph(c)) {
            bidi = bdLTR;
            if (!IsClosingChar(c)) flags.Include(trfBreakBefore);
            if (!IsOpeningChar(c) && !(j < n && IsClosingChar(s[j]))) flags.Include(trfBreakAfter);
        } else {
            size_t len = 1;
            bidi = CharBidi(CodePointAt(s, i, len));
            j = wordEnd(i + len, bidi);
        }
        THtTextRun* run = RunClass->Create();
        run->Start = static_cast<int32_t>(i + 1);
        run->Count = static_cast<int32_t>(j - i);
        run->Flags = flags;
        run->Bidi = bidi;
        Runs->Add(run);
        i = j;
    }
}

}  // namespace qmt
