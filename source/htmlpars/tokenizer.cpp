// The HTML tokenizer: tags, attributes, text, comments and raw bodies as tokens; tag and attribute names interned.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <bit>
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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- HTML tokenizer

uint8_t TokenTypeTable[513];
// Null until start-up and again after finalization. InternGlobal adds to it under the section
// declared next.
THtStringTrie* HtGlobalTagList = nullptr;
TCriticalSection* HtGlobalTagListSection = nullptr;
THtStringTrie* GlobalAttrList = nullptr;
TCriticalSection* GlobalAttrListSection = nullptr;

namespace htmlpars_internal {

// Code units interned into the global tries, each guarded by its trie's lock.
int32_t gTagInterned = 0;
int32_t gAttrInterned = 0;

// An interned name must fit the trie's key rules (no code unit 0) and the limits.
bool Internable(UStringView Name) {
    return !Name.empty() && ptrdiff_t(Name.size()) <= HtMaxInternedNameLength && Name.find(u'\0') == UStringView::npos;
}

// Adds Name to a process-wide trie unless present or over its budget.
void InternGlobal(THtStringTrie* Trie, TCriticalSection* Lock, int32_t& Interned, const UString& Name) {
    // Without the shared trie the name is simply not shared; the token itself does not depend on
    // it.
    if (!Trie || !Lock) return;
    // The lock covers the lookup, the budget and the Add together, so two threads cannot both find
    // a name absent and add it twice.
    std::lock_guard<TCriticalSection> g(*Lock);
    if (Trie->ContainsKey(Name)) return;
    const int32_t len = int32_t(Name.size());
    // Subtracting from the budget instead of adding to the counter keeps the test free of
    // overflow.
    if (Interned > HtInternBudget - len) return;
    Interned += len;
    Trie->Add(Name, new THtStringRec(Name));
}

}  // namespace htmlpars_internal

namespace {

// The longest reference name looked for after "&".
constexpr ptrdiff_t kMaxReferenceName = 25;

// The same character has two classes: the lower half of the table applies inside a tag, the upper
// half in text. Units above 255 have no entry and count as unknown.
THTMLTokenType ClassOf(UChar c, bool InTag) {
    if (c > 255) return htUnknown;
    return THTMLTokenType(TokenTypeTable[InTag ? c : c + 256]);
}

// Decides whether "<" opens a tag. "/" is included for end tags; digits and blanks are not, so the
// "<" in "a < b" or "<3" remains text.
bool IsTagNameStart(UChar c) {
    return c > 127 || c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') ||
           (c >= u'a' && c <= u'z');
}

// The first a or b at p or after it, or pend.
const UChar* FindEither(const UChar* p, const UChar* pend, UChar a, UChar b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(int16_t(a)), vb = _mm_set1_epi16(int16_t(b));
    // Works on eight units at a time and only while eight are left, so no load reaches past pend;
    // the plain loop below takes the rest.
    for (; pend - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The mask has two bits per unit, hence the division: a first match in unit 3 sets bits 6
        // and 7, and 6 / 2 gives 3.
        if (const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)))))
            return p + std::countr_zero(m) / 2;
    }
#endif
    while (p < pend && *p != a && *p != b) ++p;
    return p;
}

bool StartsAt(const UChar* p, const UChar* pend, UStringView w) {
    return pend - p >= ptrdiff_t(w.size()) && UStringView(p, w.size()) == w;
}

UStringView TrimBlanks(UStringView s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtStringRec, TObject)

THtStringRec::THtStringRec(const UString& AValue) : Value(AValue), Hash(static_cast<uint32_t>(RSHash(AValue))) {}

QMT_IMPLEMENT_CLASS(THTMLTokenizer, TObject)

THTMLTokenizer::THTMLTokenizer(const UString& s) : SP(new TStringParser(s)), EntityDictionary(GlobalEntityDictionary) {
    // Without the unit's start-up the character tables are empty and no token
    // would ever end: refuse instead of looping.
    if (!GlobalEntityDictionary) throw EAssertionFailed("The core package has not been started");
    // Blanks before the first tag would otherwise come out as a text token.
    SP->SkipBlanks();
}

THTMLTokenizer::~THTMLTokenizer() = default;

// The line counts from 0, as TStringParser::Line does. The position counts from 1 and runs from
// the start of the whole text, not of the line.
void THTMLTokenizer::RaiseError(const UString& What, const UChar* At) const {
    const UChar* start = SP->s.data();
    const auto line = std::count(start, At, u'\n');
    throw EHtmlParserException(What + u". Line " + IntToStr(line) + u" position " + IntToStr(At - start + 1));
}

// Expects p on the "&". Returns the place behind the ";", or null when this is no reference. On
// null nothing has been added to Out, so ReadDecoded can put in the "&" itself.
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
    // "AT&T " stops at the blank and "&;" has no name, so both stay plain text.
    if (e >= pend || *e != u';' || e == q) return nullptr;
    uint32_t cp = 0;
    if (*q == u'#') {
        // "&#x41;" is read in base 16 as 4 * 16 + 1 = 65, the letter A. The length test keeps
        // "&#;" from looking at the ";" as a hex mark.
        const bool hex = e - q > 1 && (q[1] == u'x' || q[1] == u'X');
        const UChar* d = q + (hex ? 2 : 1);
        if (d == e) return nullptr;
        const uint32_t base = hex ? 16 : 10;
        for (; d < e; ++d) {
            const int32_t v = HexDigitValue(*d);
            // In base 10 the hex letters are refused too, so "&#1F;" is no reference.
            if (v < 0 || uint32_t(v) >= base) return nullptr;
            // Saturates: past the last code point every value is out of range.
            if (cp <= 0x10FFFF) cp = cp * base + uint32_t(v);
        }
        // Code 0, surrogates and values past the last code point are no characters: an error in
        // XML mode, the replacement character otherwise.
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

// Copies plain stretches whole and stops on Stop or at the end without passing it. Decoded
// characters are not looked at again, so "&amp;lt;" gives "&lt;" and not "<".
const UChar* THTMLTokenizer::ReadDecoded(const UChar* p, UChar Stop, UString& Out) const {
    const UChar* pend = SP->pend;
    for (;;) {
        const UChar* q = FindEither(p, pend, Stop, u'&');
        Out.append(p, q);
        if (q >= pend || *q == Stop) return q;
        if (const UChar* r = ReadReference(q, Stop, Out)) {
            p = r;
        } else {
            // The "&" is kept as text and the search goes on behind it, which also ensures
            // progress.
            Out.push_back(u'&');
            p = q + 1;
        }
    }
}

void THTMLTokenizer::SetName(THTMLTokenType AType, UChar c) {
    // In the buffer the name already has: most tokens are one character.
    Token.CType = AType;
    Token.Name.clear();
    Token.Name.push_back(c);
}

void THTMLTokenizer::ReadText(const UChar* p) {
    Token.CType = htString;
    Token.Name.clear();
    SP->p = ReadDecoded(p, u'<', Token.Name);
}

// Reads attribute names and unquoted values. The first unit is taken untested, so the cursor
// advances in every case. A "/" belongs to the name unless ">" follows: "a/b/>" gives "a/b" and
// leaves "/>". References are not decoded here.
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

// Stricter than ReadName: characters of class htUnknown below 256 end a tag name. The name is also
// kept in FCurrentTag, which NextToken consults at the ">" to find script and style bodies.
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
    // recent refers to the slot itself, so assigning to it below replaces the name remembered
    // there.
    UString& recent = FRecentTags.Slot(p, size_t(len));
    if (THtRecentNames::Holds(recent, p, size_t(len))) {
        Token.Name = recent;
        return;
    }
    TObject* v = nullptr;
    if (TagList && TagList->FindPChar(p, len, v) && v) {
        Token.Name = static_cast<THtStringRec*>(v)->Value;
        recent = Token.Name;
        return;
    }
    Token.Name.assign(p, q);
    recent = Token.Name;
    // A name that is too long or over the budget is still the token's name; it is just not stored.
    // The budget counts for this tokenizer, apart from the global one.
    if (!TagList || !Internable(Token.Name) || FInterned > HtInternBudget - len) return;
    FInterned += len;
    TagList->Add(Token.Name, new THtStringRec(Token.Name));
    // Names met in XML mode stay in this tokenizer's list and do not use up the shared budget.
    if (!XMLMode) InternGlobal(HtGlobalTagList, HtGlobalTagListSection, gTagInterned, Token.Name);
}

// The opening quote is the only one that closes, so the other kind may stand inside. Without a
// closing quote the string runs to the end of the text.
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
        // In "<!-->" the ">" is found at start itself, so q - 2 lies before start; taking the
        // larger one gives an empty comment instead of a reversed range. "<!--a-->" gives "a".
        Token.Name.assign(start, std::max(start, q - 2));
        SP->p = q + 1;
    } else {
        Token.Name.assign(start, pend);
        SP->p = pend;
    }
}

// The nine units skipped are the length of "<![CDATA[". Without "]]>" the section takes the rest
// of the text.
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
    // A closing "?" is dropped if present. The test q > start keeps the opening "?" of "<?>" from
    // being taken for it.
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
        // Too little is left for the end tag, so everything up to the end is body.
        if (pend - q < ptrdiff_t(EndTag.size())) {
            q = pend;
            break;
        }
        size_t i = 1;
        while (i < EndTag.size() && LowerChar(q[i]) == EndTag[i]) ++i;
        if (i < EndTag.size()) continue;
        // Looking one unit further keeps "</scripts>" inside the body.
        const UChar* after = q + EndTag.size();
        if (after == pend || *after == u'>' || *after == u'/' || *after <= u' ') break;
    }
    UStringView body(p, size_t(q - p));
    // A script is always trimmed, a style only when it holds a comment opening. The comment marks
    // wrapped around the whole body are then removed.
    if (AType == htScript || body.find(u"<!--") != UStringView::npos) {
        body = TrimBlanks(body);
        if (body.starts_with(u"<!--")) {
            body.remove_prefix(4);
            if (body.ends_with(u"-->")) body.remove_suffix(3);
        }
    }
    Token.CType = AType;
    Token.Name.assign(body);
    // The cursor stays on the "<" of the end tag, which the next calls deliver as ordinary tokens.
    SP->p = q;
}

// Reads one token at the cursor and leaves the cursor behind it. With AllowString false, quotes at
// the cursor inside a tag are passed over rather than read as a string. False means the text is
// used up.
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
    // Kept before Token is overwritten: a name directly after "<" is a tag name, any other an
    // attribute name, a value or the name in an end tag.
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
            if (q - p == 1) {
                SetName(htSpace, *p);
            } else {
                Token.CType = htSpace;
                Token.Name.assign(p, q);
            }
            SP->p = q;
            // Blanks that reach the end of the text already report the end, although the token is
            // filled in.
            result = q < pend;
            break;
        }
        case htString:
            ReadQuoted(p);
            break;
        case htTagStart: {
            const UChar c1 = p + 1 < pend ? p[1] : 0;
            if (c1 == u'!') {
                // One dash is enough to choose a comment; ReadComment skips four units in either
                // case.
                if (p + 2 < pend && p[2] == u'-')
                    ReadComment(p);
                else if (StartsAt(p, pend, u"<![CDA"))
                    ReadCData(p);
                else
                    ReadDeclaration(p);
            } else if (c1 == u'?') {
                ReadDirective(p);
            } else if (IsTagNameStart(c1)) {
                // Only the "<" is delivered now. Setting FInTag switches ClassOf to the tag half
                // of the table for the name that follows.
                SetName(htTagStart, u'<');
                SP->p = p + 1;
                FInTag = true;
            } else if (XMLMode) {
                RaiseError(u"Invalid tag name " + (c1 ? UString(1, c1) : UString()), p);
            } else {
                // A "<" that opens nothing is text.
                SetName(htString, u'<');
                // Appends to the "<" already in the name, so "< b" comes out as one piece of text.
                SP->p = ReadDecoded(p + 1, u'<', Token.Name);
            }
            break;
        }
        case htTagEnd:
            SetName(htTagEnd, u'>');
            SP->p = p + 1;
            FInTag = false;
            // For script and style the body token replaces the ">" token, so the caller gets
            // htScript or htStyle and no htTagEnd.
            if (!XMLMode && !FCurrentTag.empty()) {
                if (SameText(FCurrentTag, sScript))
                    ReadBody(p + 1, u"</script", htScript);
                else if (SameText(FCurrentTag, sStyle))
                    ReadBody(p + 1, u"</style", htStyle);
            }
            break;
        case htTagClose:
            SetName(htTagClose, u'/');
            SP->p = p + 1;
            // Forgetting the tag keeps the ">" of "</script>" or "<script/>" from starting another
            // body.
            FCurrentTag.clear();
            break;
        case htEq:
            SetName(htEq, u'=');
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

}  // namespace qmt
