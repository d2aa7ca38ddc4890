// The CSS tokenizer over the character scanner, and the writing of tokens back to text.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// Reads CSS text one token at a time by pointer scanning, then turns tokens back into text.
// NextToken picks a reader by the first character; each reader takes a position and returns the
// one after what it consumed, and the scanner's cursor SP->p carries the place from call to call.
// Token is one reused buffer, so a caller must copy it before asking for the next. The writing
// half undoes the decoding: names and strings were stored with escapes resolved, so they are
// escaped again on output.
QMT_IMPLEMENT_CLASS(TCSSTokenizer, TObject)

namespace {

constexpr UChar kReplacement = 0xFFFD;

inline bool IsHexC(UChar c) { return HexDigitValue(c) >= 0; }
// Characters an identifier is made of, besides the backslash of an escape;
// every non-ASCII character (Latin-1 letters included) belongs to names.
inline bool IsNameChar(UChar c) { return c == u'-' || c == u'_' || IsAsciiDigit(c) || IsAsciiLetter(c) || c >= 0x80; }
inline bool IsCSSBlank(UChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

}  // namespace

UString ConvertFromUtf32(uint32_t CodePoint) {
    if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        throw EArgumentOutOfRangeException("Argument out of range");
    UString r;
    AppendUtf16(r, CodePoint);
    return r;
}

// Leading characters up to the blank, NUL included, are skipped here, so text never opens with a
// ctSpace token. FBase stays at the true start, so positions still count them: in "  a" the
// identifier has StartPos 3.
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
    // CR, or CR LF as a pair, vanishes together with the backslash: nothing is added to Res.
    if (c == u'\r') {  // line continuation
        ++q;
        if (q < FEnd && *q == u'\n') ++q;
        return q;
    }
    if (IsHexC(c)) {
        uint32_t cp = 0;
        // Six digits at most, which also keeps cp within 0xFFFFFF: "\0000411" reads as "A"
        // followed by a plain "1".
        for (int n = 0; n < 6 && q < FEnd && IsHexC(*q); ++n, ++q) cp = cp * 16 + uint32_t(HexDigitValue(*q));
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
    // Any other character loses its special meaning and stands for itself, so "\{" adds "{".
    Res.push_back(c);
    return q + 1;
}

// Appends to Res without clearing it; the "@" case relies on this, having put its sign there
// first. Plain runs are copied whole and escapes decoded between them.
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
        // The closing quote is consumed but not stored. A CR ends the string in the same way, and
        // so does the end of the text, which leaves everything read so far as the string.
        if (*q == quote || *q == u'\r') return q + 1;
        if (q + 1 >= FEnd) return q + 1;
        q = ReadEscape(q, Res);
    }
}

// q is at the "(" after "url".
const UChar* TCSSTokenizer::ReadURI(const UChar* q) {
    ++q;
    while (q < FEnd && *q <= u' ' && *q != 0) ++q;
    // Name still holds the "url" that ReadIdent read, and ReadString would append to it.
    Token.Name.clear();
    if (q < FEnd && (*q == u'"' || *q == u'\'')) {
        q = ReadString(q, Token.Name);
        // The ")" after a quoted URI belongs to it as well, so that a URI
        // reads and writes back as one token.
        while (q < FEnd && *q != u')') ++q;
        if (q < FEnd) ++q;
    } else {
        // An unquoted address is taken raw up to the ")", with backslashes left as they are and
        // blanks trimmed at both ends: "url( a.png )" gives "a.png".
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
        // ReadNumEx works on the scanner's own cursor, so q is lent to it and fetched back.
        // NextToken sets SP->p again once the token is complete.
        SP->p = q;
        const long double v = SP->ReadNumEx();
        q = SP->p;
        // A magnitude of 1e38 or more becomes 0 rather than overflowing the float; Name still
        // keeps the text as written.
        Token.AsFloat = std::fabs(v) < 1e38L ? static_cast<float>(v) : 0.0f;
    } else {
        while (q < FEnd && (IsAsciiDigit(*q) || *q == u'+' || *q == u'-' || *q == u'.')) ++q;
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
        const UChar a = LowerChar(*q);
        const UChar b = q + 1 < FEnd ? LowerChar(q[1]) : 0;
        const UChar c3 = q + 2 < FEnd ? q[2] : 0;
        // True when no letter or digit follows the two unit letters: "2em" passes, "2emx" does
        // not.
        const bool endsAfter2 = !(q + 2 < FEnd && (IsAsciiLetter(c3) || IsAsciiDigit(c3)));
        int u = -1;
        // Tests run in order, so "vw" has to come before the test for "v" alone, which would
        // otherwise take it.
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
            // AsFloat shares its bits with Color, so it was zeroed above to keep the number read
            // so far from showing up as a colour.
            Token.CType = ctIdent;
        }
    }
    // Name spans sign, digits and unit or percent sign, so "12px" has Name "12px", AsFloat 12 when
    // converting, and MUnit muPX. AppendToken can therefore write it back unchanged.
    Token.Name.assign(start, size_t(q - start));
    return q;
}

// False means the text is used up, not that Token is empty: for "a " the second call returns false
// yet delivers the trailing ctSpace. LastRead tells the two apart. After any other last token,
// Empty is set only by the following call.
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
    // Clears AsFloat too, as both share the same 32 bits; without conversion a number thus keeps
    // the value 0.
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
        // The "#" is left out of Name, so "#fff" is stored as "fff", whereas an at-keyword keeps
        // its "@".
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
            // A comment that is never closed runs to the end of the text.
            p = q < FEnd ? q + 2 : q;
        } else {
            single(ctDelimiter);
        }
        break;
    case u'.':
        if (p + 1 < FEnd && IsAsciiDigit(p[1]))
            p = ReadNumber(p);
        else
            single(ctDelimiter);
        break;
    case u'-':
        // "-5" and "-.5" are numbers, while "-moz-x" falls through to the identifier branch. A
        // leading "+" has no such case: "+5" gives a delimiter and then a number.
        if (p + 1 < FEnd && (IsAsciiDigit(p[1]) || p[1] == u'.')) {
            p = ReadNumber(p);
            break;
        }
        [[fallthrough]];
    default:
        if (IsAsciiDigit(c)) {
            p = ReadNumber(p);
        } else if (c == u'\\' || IsNameChar(c)) {
            const UChar* start = p;
            p = ReadIdent(p, Token.Name);
            if (p == start) ++p;  // a lone backslash at the end
            Token.CType = ctIdent;
            // Only "(" directly after the name makes a function, and it stays unread to become the
            // next token. "url(" is the exception: ReadURI consumes it through the ")".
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
    // p is already past the token, hence the minus 1 for an inclusive end: "ab" at the start has
    // positions 1 and 2.
    Token.EndPos = PosOf(p) - 1;
    SP->p = p;
    return result;
}

namespace {

void AppendEscapedName(UString& r, const UString& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const UChar c = s[i];
        // A digit that starts a name would read back as a number.
        const bool leadingDigit = IsAsciiDigit(c) && (i == 0 || (i == 1 && s[0] == u'-'));
        if (IsNameChar(c) && !leadingDigit) {
            r.push_back(c);
        } else if (c < u' ' || c == 0x7F || leadingDigit) {
            static const char kHex[] = "0123456789abcdef";
            // Written as a hex escape, with the closing blank keeping a following hex digit out of
            // it: the name "12abc" becomes "\31 2abc", which reads back as the same identifier.
            r.push_back(u'\\');
            if (c >= 16) r.push_back(UChar(kHex[c >> 4]));
            r.push_back(UChar(kHex[c & 15]));
            r.push_back(u' ');
        } else {
            // Punctuation only needs the backslash: "a.b" becomes "a\.b".
            r.push_back(u'\\');
            r.push_back(c);
        }
    }
}

void AppendQuoted(UString& r, const UString& s) {
    r.push_back(u'"');
    for (UChar c : s) {
        // Only the double quote needs escaping, since that is what encloses the result; a single
        // quote passes through.
        if (c == u'"' || c == u'\\') {
            r.push_back(u'\\');
            r.push_back(c);
        } else if (c == u'\n') {
            r += u"\\a ";
        } else if (c == u'\r') {
            // A raw CR would end the string when read again.
            r += u"\\d ";
        } else if (c == u'\f') {
            r += u"\\c ";
        } else {
            r.push_back(c);
        }
    }
    r.push_back(u'"');
}

// Spelling may change while the token stays the same: a URI always comes out quoted, and a run of
// white space becomes one blank. Numbers and punctuation fall to the default and are copied from
// Name.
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
    // A blank after a function name would turn it into a plain identifier when read again.
    if (prev.CType == ctFunction || prev.CType == ctOpenPar || prev.CType == ctOpenBr) return false;
    // An opening parenthesis is deliberately absent here: after an identifier it gets a blank, or
    // the pair would read back as a function.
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
        // Declaration values are stored without white space, so separators are made here: "1px"
        // and "2px" give "1px 2px", and "a", ",", "b" give "a, b".
        if (i > 0 && NeedsBlank(Tokens[i - 1], Tokens[i])) r.push_back(u' ');
        AppendToken(r, Tokens[i]);
    }
    return r;
}

UString TCSSSelectorSource::Text() const {
    // Selector tokens keep their own white space.
    UString r;
    // NeedsBlank must not be used here, because a blank in a selector has meaning: "a.b" would
    // come out as "a . b".
    for (const TCSSToken& t : Tokens) AppendToken(r, t);
    return r;
}

}  // namespace qmt
