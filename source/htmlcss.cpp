#include "htmlcss.h"
#include <cmath>
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(TCSSSection, TObject)
QMT_IMPLEMENT_CLASS(TCSSTokenizer, TObject)
QMT_IMPLEMENT_CLASS(TCSSParser, TObject)

TCriticalSection* HtCSSSection = nullptr;

namespace {

constexpr UChar kReplacement = 0xFFFD;

inline bool IsDigitC(UChar c) { return c >= u'0' && c <= u'9'; }
inline bool IsAsciiLetter(UChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool IsHexC(UChar c) { return IsDigitC(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
inline uint32_t HexValue(UChar c) {
    if (IsDigitC(c)) return uint32_t(c - u'0');
    if (c >= u'a') return uint32_t(c - u'a' + 10);
    return uint32_t(c - u'A' + 10);
}
inline UChar LowerC(UChar c) { return (c >= u'A' && c <= u'Z') ? UChar(c + 32) : c; }
// Characters an identifier is made of, besides the backslash of an escape;
// every non-ASCII character (Latin-1 letters included) belongs to names.
inline bool IsNameChar(UChar c) { return c == u'-' || c == u'_' || IsDigitC(c) || IsAsciiLetter(c) || c >= 0x80; }
inline bool IsCSSBlank(UChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

UString LowerAZ(UStringView s) {
    UString r(s);
    hLower(r);
    return r;
}

// The colour of a hash token, 0 when it names none. The hexadecimal colour
// reader (htmlHextoColor) is not linked into this unit yet, so hash tokens
// keep 0 until it is; the call belongs here, guarded against its raising.
uint32_t HashColor(const UString& Name) {
    (void)Name;
    return 0;
}

bool IsKind(const TCSSToken& t, TCSSTokenType k, UChar c) { return t.CType == k && t.Name.size() == 1 && t.Name[0] == c; }

}  // namespace

UString ConvertFromUtf32(uint32_t CodePoint) {
    if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        throw EArgumentOutOfRangeException("Argument out of range");
    if (CodePoint <= 0xFFFF) return UString(1, UChar(CodePoint));
    CodePoint -= 0x10000;
    return UString{UChar(0xD800 + (CodePoint >> 10)), UChar(0xDC00 + (CodePoint & 0x3FF))};
}

// --- Tokenizer

TCSSTokenizer::TCSSTokenizer(const UString& s, bool ConvertNumbers)
    : SP(new TStringParser(s)), fConvertNumbers(ConvertNumbers) {
    FBase = SP->p;
    FEnd = SP->pend;
    const UChar* p = SP->p;
    while (p < FEnd && *p <= u' ') ++p;
    SP->p = p;
}

// q is at the backslash and a character follows it.
const UChar* TCSSTokenizer::ReadEscape(const UChar* q, UString& Res) const {
    ++q;
    const UChar c = *q;
    if (c == u'\r') {  // line continuation
        ++q;
        if (q < FEnd && *q == u'\n') ++q;
        return q;
    }
    if (IsHexC(c)) {
        uint32_t cp = 0;
        for (int n = 0; n < 6 && q < FEnd && IsHexC(*q); ++n, ++q) cp = cp * 16 + HexValue(*q);
        // One blank after the digits belongs to the escape, so "\31 0" is "10".
        if (q < FEnd && IsCSSBlank(*q)) {
            if (*q == u'\r' && q + 1 < FEnd && q[1] == u'\n') ++q;
            ++q;
        }
        // Surrogates, NUL and values beyond Unicode cannot be written: they read as U+FFFD.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Res.push_back(kReplacement);
        else
            Res += ConvertFromUtf32(cp);
        return q;
    }
    Res.push_back(c);
    return q + 1;
}

const UChar* TCSSTokenizer::ReadIdent(const UChar* q, UString& Res) const {
    for (;;) {
        const UChar* run = q;
        while (q < FEnd && IsNameChar(*q)) ++q;
        Res.append(run, size_t(q - run));
        if (q < FEnd && *q == u'\\') {
            if (q + 1 >= FEnd) return q + 1;  // a backslash at the very end stops the token
            q = ReadEscape(q, Res);
            continue;
        }
        return q;
    }
}

// q is at the opening quote.
const UChar* TCSSTokenizer::ReadString(const UChar* q, UString& Res) const {
    const UChar quote = *q++;
    for (;;) {
        const UChar* run = q;
        while (q < FEnd && *q != quote && *q != u'\\' && *q != u'\r') ++q;
        Res.append(run, size_t(q - run));
        if (q >= FEnd) return q;
        if (*q == quote || *q == u'\r') return q + 1;
        if (q + 1 >= FEnd) return q + 1;
        q = ReadEscape(q, Res);
    }
}

// q is at the "(" after "url".
const UChar* TCSSTokenizer::ReadURI(const UChar* q) {
    ++q;
    while (q < FEnd && *q <= u' ' && *q != 0) ++q;
    Token.Name.clear();
    if (q < FEnd && (*q == u'"' || *q == u'\'')) {
        q = ReadString(q, Token.Name);
        // The ")" after a quoted URI belongs to it as well, so that a URI
        // reads and writes back as one token.
        while (q < FEnd && *q != u')') ++q;
        if (q < FEnd) ++q;
    } else {
        const UChar* start = q;
        while (q < FEnd && *q != u')') ++q;
        const UChar* stop = q;
        while (stop > start && stop[-1] <= u' ') --stop;
        Token.Name.assign(start, size_t(stop - start));
        if (q < FEnd) ++q;
    }
    Token.CType = ctURI;
    return q;
}

const UChar* TCSSTokenizer::ReadNumber(const UChar* q) {
    const UChar* start = q;
    if (fConvertNumbers) {
        SP->p = q;
        const long double v = SP->ReadNumEx();
        q = SP->p;
        Token.AsFloat = std::fabs(v) < 1e38L ? static_cast<float>(v) : 0.0f;
    } else {
        while (q < FEnd && (IsDigitC(*q) || *q == u'+' || *q == u'-' || *q == u'.')) ++q;
    }
    if (q == start) ++q;  // never stand still
    Token.CType = ctNumber;
    if (q < FEnd && *q == u'%') {
        Token.CType = ctPercentage;
        Token.MUnit = muPercent;
        ++q;
    } else if (q + 1 < FEnd && (*q == u' ' || *q == u'\t') && q[1] == u'%') {
        // "50 %": only a blank may stand between the number and its sign.
        Token.CType = ctPercentage;
        Token.MUnit = muPercent;
        q += 2;
    } else if (q < FEnd && IsAsciiLetter(*q)) {
        const UChar a = LowerC(*q);
        const UChar b = q + 1 < FEnd ? LowerC(q[1]) : 0;
        const UChar c3 = q + 2 < FEnd ? q[2] : 0;
        const bool endsAfter2 = !(q + 2 < FEnd && (IsAsciiLetter(c3) || IsDigitC(c3)));
        int u = -1;
        if (a == u'c' && b == u'm' && endsAfter2) u = muCM;
        else if (a == u'd' && b == u'e' && c3 == u'g') u = muDeg;
        else if (a == u'e' && b == u'm' && endsAfter2) u = muEM;
        else if (a == u'e' && b == u'x') u = muEX;
        else if (a == u'i' && b == u'n' && endsAfter2) u = muIN;
        else if (a == u'm' && b == u'm') u = muMM;
        else if (a == u'm' && b == u's') u = muMS;
        else if (a == u'p' && b == u'x') u = muPX;
        else if (a == u'p' && b == u't') u = muPt;
        else if (a == u'p' && b == u'c') u = muPC;
        else if (a == u'r' && b == u'e' && c3 == u'm') u = muREM;
        else if (a == u's') u = muS;
        else if (a == u'v' && b == u'w') u = muVW;
        else if (a == u'v') u = muVH;
        if (u >= 0) {
            Token.CType = ctDimension;
            Token.MUnit = static_cast<TMeasureUnit>(u);
            while (q < FEnd && IsAsciiLetter(*q)) ++q;
        } else {
            // "0fc", "12abc": not a number after all
            Token.AsFloat = 0;
            while (q < FEnd && IsHexC(*q)) ++q;
            Token.CType = ctIdent;
        }
    }
    Token.Name.assign(start, size_t(q - start));
    return q;
}

bool TCSSTokenizer::NextToken() {
    const UChar* p = SP->p;
    FLastRead = false;
    if (p >= FEnd || *p == 0) {
        Empty = true;
        return false;
    }
    FLastRead = true;
    Token.StartPos = PosOf(p);
    Token.Flags = 0;
    Token.Color = 0;
    Token.MUnit = muPX;
    Token.Name.clear();
    bool result = true;
    const UChar c = *p;
    auto single = [&](TCSSTokenType k) {
        Token.CType = k;
        Token.Name.assign(1, c);
        ++p;
    };
    switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ': {
        const UChar* start = p;
        while (p < FEnd && *p <= u' ' && *p != 0) ++p;
        Token.CType = ctSpace;
        Token.Name.assign(start, size_t(p - start));
        if (p >= FEnd || *p == 0) {
            Empty = true;
            result = false;
        }
        break;
    }
    case u'"': case u'\'':
        p = ReadString(p, Token.Name);
        Token.CType = ctString;
        break;
    case u'#':
        p = ReadIdent(p + 1, Token.Name);
        Token.CType = ctHash;
        break;
    case u'(': single(ctOpenPar); break;
    case u')': single(ctClosePar); break;
    case u',': single(ctComma); break;
    case u':': single(ctColon); break;
    case u';': single(ctSemicolon); break;
    case u'[': single(ctOpenBr); break;
    case u']': single(ctCloseBr); break;
    case u'{': single(ctBlockStart); break;
    case u'}': single(ctBlockEnd); break;
    case u'@':
        Token.Name.assign(1, u'@');
        p = ReadIdent(p + 1, Token.Name);
        Token.CType = ctAtKeyword;
        break;
    case u'/':
        if (p + 1 < FEnd && p[1] == u'*') {
            const UChar* start = p + 2;
            const UChar* q = start;
            while (q < FEnd && !(*q == u'*' && q + 1 < FEnd && q[1] == u'/')) ++q;
            Token.Name.assign(start, size_t(q - start));
            Token.CType = ctComment;
            p = q < FEnd ? q + 2 : q;
        } else {
            single(ctDelimiter);
        }
        break;
    case u'.':
        if (p + 1 < FEnd && IsDigitC(p[1]))
            p = ReadNumber(p);
        else
            single(ctDelimiter);
        break;
    case u'-':
        if (p + 1 < FEnd && (IsDigitC(p[1]) || p[1] == u'.')) {
            p = ReadNumber(p);
            break;
        }
        [[fallthrough]];
    default:
        if (IsDigitC(c)) {
            p = ReadNumber(p);
        } else if (c == u'\\' || IsNameChar(c)) {
            const UChar* start = p;
            p = ReadIdent(p, Token.Name);
            if (p == start) ++p;  // a lone backslash at the end
            Token.CType = ctIdent;
            if (p < FEnd && *p == u'(') {
                if (Token.Name.size() == 3 && SameText(Token.Name, u"url"))
                    p = ReadURI(p);
                else
                    Token.CType = ctFunction;
            }
        } else {
            single(ctDelimiter);
        }
    }
    Token.EndPos = PosOf(p) - 1;
    SP->p = p;
    return result;
}

// --- Writing tokens back

namespace {

void AppendEscapedName(UString& r, const UString& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const UChar c = s[i];
        // A digit that starts a name would read back as a number.
        const bool leadingDigit = IsDigitC(c) && (i == 0 || (i == 1 && s[0] == u'-'));
        if (IsNameChar(c) && !leadingDigit) {
            r.push_back(c);
        } else if (c < u' ' || c == 0x7F || leadingDigit) {
            static const char kHex[] = "0123456789abcdef";
            r.push_back(u'\\');
            if (c >= 16) r.push_back(UChar(kHex[c >> 4]));
            r.push_back(UChar(kHex[c & 15]));
            r.push_back(u' ');
        } else {
            r.push_back(u'\\');
            r.push_back(c);
        }
    }
}

void AppendQuoted(UString& r, const UString& s) {
    r.push_back(u'"');
    for (UChar c : s) {
        if (c == u'"' || c == u'\\') {
            r.push_back(u'\\');
            r.push_back(c);
        } else if (c == u'\n') {
            r += u"\\a ";
        } else if (c == u'\r') {
            r += u"\\d ";
        } else if (c == u'\f') {
            r += u"\\c ";
        } else {
            r.push_back(c);
        }
    }
    r.push_back(u'"');
}

void AppendToken(UString& r, const TCSSToken& T) {
    switch (T.CType) {
    case ctIdent: AppendEscapedName(r, T.Name); break;
    case ctFunction: AppendEscapedName(r, T.Name); break;  // its "(" is the next token
    case ctHash: r.push_back(u'#'); AppendEscapedName(r, T.Name); break;
    case ctAtKeyword:
        r.push_back(u'@');
        AppendEscapedName(r, T.Name.size() > 0 && T.Name[0] == u'@' ? T.Name.substr(1) : T.Name);
        break;
    case ctString: AppendQuoted(r, T.Name); break;
    case ctURI: r += u"url("; AppendQuoted(r, T.Name); r.push_back(u')'); break;
    case ctComment: r += u"/*"; r += T.Name; r += u"*/"; break;
    case ctSpace: r.push_back(u' '); break;
    default: r += T.Name;
    }
}

// Whether the written tokens need a blank between them to read back apart.
bool NeedsBlank(const TCSSToken& prev, const TCSSToken& cur) {
    if (prev.CType == ctSpace || cur.CType == ctSpace) return false;
    if (prev.CType == ctFunction || prev.CType == ctOpenPar || prev.CType == ctOpenBr) return false;
    switch (cur.CType) {
    case ctComma: case ctClosePar: case ctCloseBr: case ctSemicolon: case ctColon: return false;
    default: return prev.CType != ctColon;
    }
}

}  // namespace

UString CSSTokentoString(const TCSSToken& T) {
    UString r;
    AppendToken(r, T);
    return r;
}

UString CSSTokenstoString(const TCSSTokens& Tokens) {
    UString r;
    for (size_t i = 0; i < Tokens.size(); ++i) {
        if (i > 0 && NeedsBlank(Tokens[i - 1], Tokens[i])) r.push_back(u' ');
        AppendToken(r, Tokens[i]);
    }
    return r;
}

UString TCSSSelectorSource::Text() const {
    // Selector tokens keep their own white space.
    UString r;
    for (const TCSSToken& t : Tokens) AppendToken(r, t);
    return r;
}

TCSSValue* TCSSSection::ValuebyName(UStringView Name) {
    for (auto it = Values.rbegin(); it != Values.rend(); ++it)
        if (it->Name == Name) return &*it;
    return nullptr;
}

// --- Keywords

THAlign DecodeAlign(UStringView s) {
    switch (s.empty() ? 0 : LowerC(s[0])) {
    case u'c': return thCenter;
    case u'j': return thJustify;
    case u'r': return thRightJustify;
    case u'x': return thXCenter;
    default: return thLeftJustify;
    }
}

namespace {

template <class E>
uint32_t KeywordOrdinal(UStringView Prefix, const TCSSToken& T) {
    int32_t v = 0;
    if (T.CType == ctIdent && IsEnum2(Prefix, T.Name, rtl::EnumInfo<E>(), v)) return uint32_t(v);
    return CSSKeywordUnknown;
}

uint32_t TextDecorationBits(const TCSSTokens& Value) {
    auto word = [&](size_t i, const char16_t* w) { return Value[i].CType == ctIdent && SameText(Value[i].Name, w); };
    if (Value.size() == 1) {
        if (word(0, u"underline")) return 4;
        if (word(0, u"line-through")) return 8;
        return 0;
    }
    if (Value.size() == 2 && ((word(0, u"underline") && word(1, u"line-through")) ||
                              (word(0, u"line-through") && word(1, u"underline"))))
        return 12;
    return 0;
}

}  // namespace

void PrepareValue(TCSSValue& V) {
    V.Name = LowerAZ(V.Prop.Name);
    if (V.Name.empty() || V.Value.empty()) {
        V.Proc = cvpNone;
        return;
    }
    V.Proc = cvpDoApplyValue;
    const UString& n = V.Name;
    TCSSToken& first = V.Value[0];
    if (n == u"background") {
        V.Proc = cvpDoApplyBackground;
    } else if (n == u"color") {
        V.Proc = cvpDoApplyColor;
    } else if (n == u"display") {
        first.Color = KeywordOrdinal<TDisplayStyle>(u"ds", first);
        V.Proc = first.Color == CSSKeywordUnknown ? cvpNone : cvpDoApplyDisplay;
    } else if (n == u"direction") {
        first.Color = KeywordOrdinal<TCSSDirection>(u"cd", first);
    } else if (n == u"draggable") {
        first.Color = KeywordOrdinal<TCSSDraggable>(u"dg", first);
    } else if (n == u"font-family") {
        V.Proc = cvpDoApplyFontFamily;
    } else if (n == u"font-size") {
        V.Proc = cvpDoApplyFontSize;
    } else if (n.starts_with(u"margin")) {
        V.Proc = cvpDoApplyMargins;
    } else if (n.starts_with(u"padding")) {
        V.Proc = cvpDoApplyPaddings;
    } else if (n == u"text-align") {
        first.Color = DecodeAlign(first.Name);
    } else if (n == u"text-decoration") {
        first.Color = TextDecorationBits(V.Value);
    } else if (n == u"text-transform") {
        first.Color = KeywordOrdinal<TCSSTextTransform>(u"ctt", first);
    } else if (n == u"text-overflow") {
        first.Color = KeywordOrdinal<TCSSTextOverflow>(u"to", first);
    } else if (n == u"vertical-align") {
        if (first.CType == ctIdent && SameText(first.Name, u"center"))
            first.Color = vaMiddle;
        else if (first.CType == ctIdent && SameText(first.Name, u"inherit"))
            first.Color = CSSKeywordInherit;
        else
            first.Color = KeywordOrdinal<TVAlign>(u"va", first);
    } else if (n == u"white-space") {
        first.Color = KeywordOrdinal<TWhiteSpace>(u"ws", first);
    }
}

// --- Parser

TCSSParser::TCSSParser(const UString& s, bool ConvertNumbers) : fConvertNumbers(ConvertNumbers) {
    if (!s.empty()) Tokenizer = new TCSSTokenizer(s, ConvertNumbers);
    AtSelectors = new TStringList();
    AtSelectors->Add(u"default");
}

TCSSParser::~TCSSParser() {
    delete Tokenizer;
    delete AtSelectors;
    delete Section;
}

void TCSSParser::SkipBlanks() {
    while (!AtEnd() && (Tok().CType == ctSpace || Tok().CType == ctComment)) Next();
}

void TCSSParser::SkipSection() {
    while (!AtEnd() && Tok().CType != ctBlockEnd) Next();
    if (!AtEnd()) Next();
}

void TCSSParser::SkipValue() {
    do
        Next();
    while (!AtEnd() && Tok().CType != ctSemicolon && Tok().CType != ctBlockEnd);
}

void TCSSParser::CloseAtBlock() {
    CurrentAt = 0;
    CurrentMedias = {};
    CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    KeyFrameName.clear();
}

bool TCSSParser::NextSection() {
    if (!Tokenizer || AtEnd()) return false;
    Next();
    L.clear();
    delete Section;
    Section = new TCSSSection();
    Section->BlockStartPos = Tok().StartPos;
    while (!AtEnd()) {
        const TCSSToken& t = Tok();
        if (t.CType == ctBlockStart) break;
        switch (t.CType) {
        case ctAtKeyword:
            AddAtKeyword();
            break;
        case ctString: case ctURI: case ctSemicolon: case ctOpenPar: case ctClosePar: case ctCloseBr:
        case ctCDO: case ctCDC:
            SkipSection();
            break;
        case ctBlockEnd:
            CloseAtBlock();
            Next();
            break;
        case ctDelimiter:
            if (IsKind(t, ctDelimiter, u'*') || IsKind(t, ctDelimiter, u'.'))
                AddSelector();
            else
                Next();
            break;
        case ctIdent: case ctHash: case ctNumber: case ctPercentage: case ctDimension: case ctFunction:
        case ctColon: case ctOpenBr:
            AddSelector();
            break;
        default:  // comments, commas, white space
            Next();
        }
    }
    if (!Section->Selectors.empty()) Section->SelectorsEndPos = Section->Selectors.back().EndPos;
    if (!AtEnd() && Tok().CType == ctBlockStart) ReadBlock();
    Section->BlockEndPos = Tok().EndPos;
    Section->AtIndex = CurrentAt;
    Section->Medias = CurrentMedias.Empty() ? TCSSMedias{cmAll} : CurrentMedias;
    Section->MinWidth = CurrentMinWidth;
    Section->MaxWidth = CurrentMaxWidth;
    Section->MinDeviceWidth = CurrentMinDeviceWidth;
    Section->MaxDeviceWidth = CurrentMaxDeviceWidth;
    Section->KeyFrameName = KeyFrameName;
    return !AtEnd() || !Section->Selectors.empty() || !Section->Values.empty();
}

void TCSSParser::ReadBlock() {
    Next();
    while (!AtEnd()) {
        switch (Tok().CType) {
        case ctIdent:
            AddValue();
            break;
        case ctBlockEnd:
            return;
        case ctComment: case ctSemicolon: case ctDelimiter: case ctSpace:
            Next();
            break;
        default:
            SkipValue();
        }
    }
}

void TCSSParser::AddSelector() {
    TCSSSelectorSource sel;
    sel.Tokens.push_back(Tok());
    for (;;) {
        Next();
        if (AtEnd()) break;
        const TCSSTokenType k = Tok().CType;
        if (k == ctBlockStart || k == ctComma) break;
        if (k == ctBlockEnd || k == ctURI || k == ctSemicolon || k == ctCDO || k == ctCDC) {
            SkipSection();
            return;
        }
        if (k == ctComment) continue;
        sel.Tokens.push_back(Tok());
    }
    while (!sel.Tokens.empty() && sel.Tokens.back().CType == ctSpace) sel.Tokens.pop_back();
    if (sel.Tokens.empty()) return;
    sel.StartPos = sel.Tokens.front().StartPos;
    sel.EndPos = sel.Tokens.back().EndPos;
    if (Section->Selectors.empty()) {
        Section->BlockStartPos = sel.StartPos;
        Section->SelectorsStartPos = sel.StartPos;
    }
    Section->Selectors.push_back(std::move(sel));
}

void TCSSParser::AddValue() {
    TCSSToken prop = Tok();
    Next();
    SkipBlanks();
    if (AtEnd() || Tok().CType != ctColon) return;
    L.clear();
    bool important = false;
    Next();
    while (!AtEnd()) {
        const TCSSToken& t = Tok();
        switch (t.CType) {
        case ctSemicolon: case ctBlockEnd: case ctCDO:
            goto done;
        case ctAtKeyword: case ctBlockStart: case ctCDC:
            SkipValue();
            return;
        case ctSpace: case ctComment:
            Next();
            continue;
        case ctDelimiter:
            if (t.Name == u"!") {
                Next();
                SkipBlanks();
                if (AtEnd()) goto done;
                if (Tok().CType == ctIdent && SameText(Tok().Name, u"important")) {
                    important = true;
                    Next();
                }
                continue;  // any other token is read in place of the "!"
            }
            L.push_back(t);
            Next();
            continue;
        default:
            L.push_back(t);
            Next();
        }
    }
done:
    if (L.empty()) return;
    TCSSValue& v = Section->Values.emplace_back();
    v.Prop = std::move(prop);
    v.Important = important;
    v.Value = std::move(L);
    L.clear();
    for (TCSSToken& t : v.Value)
        if (t.CType == ctHash) t.Color = HashColor(t.Name);
    PrepareValue(v);
}

void TCSSParser::AddAtKeyword() {
    const UString kw = LowerAZ(Tok().Name);
    if (kw == u"@charset") {
        Next();
        while (!AtEnd() && Tok().CType != ctSemicolon) {
            if (Tok().CType == ctIdent || Tok().CType == ctString) Charset = Tok().Name;
            Next();
        }
        Next();
    } else if (kw == u"@font-face" || kw == u"@page") {
        Section->FontFace = kw == u"@font-face";
        AddSelector();
    } else if (kw == u"@import") {
        Next();
        SkipBlanks();
        if (AtEnd()) return;
        if (Tok().CType != ctSemicolon) {
            TCSSImport& imp = Imports.emplace_back();
            imp.URI = Tok();
            Next();
            while (!AtEnd() && Tok().CType != ctSemicolon) {
                const TCSSTokenType k = Tok().CType;
                if (k == ctIdent || k == ctString || k == ctFunction) imp.Media.push_back(Tok());
                Next();
            }
        }
        Next();
    } else if (kw == u"@keyframes") {
        Next();
        while (!AtEnd() && Tok().CType != ctBlockStart) {
            if (Tok().CType == ctIdent || Tok().CType == ctString) KeyFrameName = Tok().Name;
            Next();
        }
        Next();
    } else {
        ReadMediaPrelude(kw == u"@media", kw);
    }
}

// The prelude of @media and of any other block at-rule, up to its "{" (or ";").
void TCSSParser::ReadMediaPrelude(bool Media, const UString& Keyword) {
    constexpr TCSSMedias kAllTypes{cmAural, cmBraille, cmHandheld, cmPrint, cmProjection, cmScreen, cmTV};
    if (Media) {
        CurrentMedias = {};
        CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    }
    UString prelude = Media ? UString() : Keyword;
    UString piece;
    TCSSMedias query;  // media types named by the current query (up to a ",")
    bool negated = false;
    bool anyType = false;
    auto lookup = [&](const UString& word) {
        int32_t m = 0;
        if (IsEnum2(u"cm", word, rtl::EnumInfo<TCSSMedia>(), m)) {
            query.Include(static_cast<TCSSMedia>(m));
            anyType = true;
        }
    };
    // "not print" applies to every medium but print.
    auto endQuery = [&]() {
        if (negated)
            CurrentMedias += (query.Empty() ? TCSSMedias{} : kAllTypes - query);
        else
            CurrentMedias += query;
        query = {};
        negated = false;
    };
    auto storeFeature = [&](const UString& name, int32_t value) {
        if (!Media) return;
        if (name == u"min-width") CurrentMinWidth = value;
        else if (name == u"max-width") CurrentMaxWidth = value;
        else if (name == u"min-device-width") CurrentMinDeviceWidth = value;
        else if (name == u"max-device-width") CurrentMaxDeviceWidth = value;
    };
    auto addText = [&](const UString& s) {
        if (!prelude.empty()) prelude.push_back(u' ');
        prelude += s;
    };
    Next();
    while (!AtEnd() && Tok().CType != ctBlockStart && Tok().CType != ctSemicolon) {
        const TCSSToken& t = Tok();
        if (t.CType == ctSpace || t.CType == ctComment) {
            Next();
        } else if (Media && t.CType == ctOpenPar) {
            // A feature: "(name)" or "(name: value)"; its parts stay out of the prelude text.
            Next();
            SkipBlanks();
            UString name;
            int32_t value = 0;
            if (!AtEnd() && Tok().CType != ctClosePar) name = Tok().Name;
            while (!AtEnd() && Tok().CType != ctColon && Tok().CType != ctClosePar && Tok().CType != ctBlockStart &&
                   Tok().CType != ctSemicolon)
                Next();
            if (!AtEnd() && Tok().CType == ctColon) {
                Next();
                SkipBlanks();
                if (!AtEnd() && (Tok().CType == ctNumber || Tok().CType == ctDimension)) {
                    value = Round32(Tok().AsFloat);
                    Next();
                }
                while (!AtEnd() && Tok().CType != ctClosePar && Tok().CType != ctBlockStart &&
                       Tok().CType != ctSemicolon)
                    Next();
            }
            storeFeature(name, value);
            if (!AtEnd() && Tok().CType == ctClosePar) Next();
        } else if (Media && t.CType == ctIdent && (SameText(t.Name, u"only") || SameText(t.Name, u"and"))) {
            Next();
        } else if (Media && t.CType == ctComma) {
            lookup(Trim(piece));
            piece.clear();
            endQuery();
            addText(t.Name);
            Next();
        } else if (Media && t.CType == ctColon) {
            lookup(Trim(piece));
            piece.clear();
            addText(t.Name);
            Next();
        } else {
            if (Media && t.CType == ctIdent) {
                if (SameText(t.Name, u"not"))
                    negated = true;
                else
                    lookup(t.Name);
            }
            UString text = CSSTokentoString(t);
            piece += text;
            addText(text);
            Next();
        }
    }
    if (Media) {
        lookup(Trim(piece));
        endQuery();
    }
    prelude = Trim(prelude);
    if (!AtEnd() && Tok().CType == ctBlockStart) {
        int32_t i = AtSelectors->IndexOf(prelude);
        if (i < 0) i = AtSelectors->Add(prelude);
        CurrentAt = i;
        if (Media && !prelude.empty() && !anyType) CurrentMedias = {cmUnknown};
    } else if (Media) {
        // "@media x;" opens no block: nothing stays in force.
        CloseAtBlock();
    }
    Next();
}

TCSSTokens TCSSParser::ParseValue() {
    TCSSTokens r;
    if (!Tokenizer) return r;
    while (!AtEnd()) {
        Tokenizer->NextToken();
        if (!Tokenizer->LastRead()) break;
        r.push_back(Tok());
    }
    return r;
}

// --- Unit start-up

// --- Selectors, matching and specificity

// (end of selectors, matching and specificity)

// --- Style sheet, cascade and key frames

// (end of style sheet, cascade and key frames)

// --- CSS values

// (end of css values)

// --- Computed style

// (end of computed style)

// --- Property dispatch of the computed style

// (end of property dispatch of the computed style)

// --- Built-in style sheets and value decoders

// (end of built-in style sheets and value decoders)

// --- Styled node

// (end of styled node)

// --- Box geometry and float map

// (end of box geometry and float map)

// --- Unit start-up

void htmlcss_Initialization() {
    if (!HtCSSSection) HtCSSSection = new TCriticalSection();
}

void htmlcss_Finalization() { FreeAndNil(HtCSSSection); }

}  // namespace qmt
