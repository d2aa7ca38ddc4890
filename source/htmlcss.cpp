/*
 * Turns style sheet text into computed element styles and supplies the box geometry that layout
 * builds on. Text runs through a tokenizer and a parser into sections, their selector tokens
 * become chains of compounds, and the sheet files each chain in a map under one key of its
 * rightmost compound. For an element, the matching declarations go into a list ordered by weight,
 * and the computed style applies them in that order, so later entries overwrite earlier ones.
 * Lengths keep their unit and pointers to their base and owning style, and become pixels on
 * demand; those pointers must be rebound when a node moves. Styled nodes add a sheet of their own,
 * find their containers and keep maps of floated boxes. The initialization has to run before the
 * built-in sheet is requested, because that sheet is made under the lock created there.
 */
#include "htmlcss.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <tuple>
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

inline bool IsHexC(UChar c) { return HexDigitValue(c) >= 0; }
// Characters an identifier is made of, besides the backslash of an escape;
// every non-ASCII character (Latin-1 letters included) belongs to names.
inline bool IsNameChar(UChar c) { return c == u'-' || c == u'_' || IsAsciiDigit(c) || IsAsciiLetter(c) || c >= 0x80; }
// These are the blanks of which one may end a hexadecimal escape. White space between tokens is
// tested more broadly, as any character up to the space.
inline bool IsCSSBlank(UChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Folds a copy, since hLower works in place and the argument is only a view. Property names, tags,
// classes and at-keywords pass through here, which is what allows plain == comparisons with
// lower-case literals afterwards.
UString LowerAZ(UStringView s) {
    UString r(s);
    hLower(r);
    return r;
}

// The colour of a hash token; 0 when "#" + Name is not a colour.
uint32_t HashColor(const UString& Name) {
    // The 0 doubles as "not resolved" in a token's Color. ReadColor looks such a hash token up
    // once more, gets HtInvalidColor and leaves the caller's colour alone, so a bad hash changes
    // nothing.
    const uint32_t c = htmlHextoColor(u"#" + Name);
    return c == HtInvalidColor ? 0 : c;
}

bool IsKind(const TCSSToken& t, TCSSTokenType k, UChar c) { return t.CType == k && t.Name.size() == 1 && t.Name[0] == c; }

}  // namespace

// Throws for surrogate halves and for values above 0x10FFFF, so a caller that takes code points
// from text has to sort those out first, as ReadEscape does. A code point above 0xFFFF comes back
// as two UTF-16 units.
UString ConvertFromUtf32(uint32_t CodePoint) {
    if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        throw EArgumentOutOfRangeException("Argument out of range");
    UString r;
    AppendUtf16(r, CodePoint);
    return r;
}

// --- Tokenizer

TCSSTokenizer::TCSSTokenizer(const UString& s, bool ConvertNumbers)
    : SP(new TStringParser(s)), fConvertNumbers(ConvertNumbers) {
    // FBase and FEnd stay fixed as the bounds of the text, while SP->p is the one read position
    // and is also moved by the number reader. Characters up to the space are skipped here, so the
    // first token is not white space.
    FBase = SP->p;
    FEnd = SP->pend;
    const UChar* p = SP->p;
    while (p < FEnd && *p <= u' ') ++p;
    SP->p = p;
}

// q is at the backslash and a character follows it.
const UChar* TCSSTokenizer::ReadEscape(const UChar* q, UString& Res) const {
    // Appends what the escape stands for to Res and returns the position behind it. A backslash
    // before CR adds nothing and joins two lines, up to six hexadecimal digits name a code point,
    // and any other character stands for itself, which is how an escaped quote avoids ending a
    // string.
    ++q;
    const UChar c = *q;
    if (c == u'\r') {  // line continuation
        ++q;
        if (q < FEnd && *q == u'\n') ++q;
        return q;
    }
    if (IsHexC(c)) {
        uint32_t cp = 0;
        // Six digits are the most an escape takes, so "\0000411" reads as "A1": 000041 is the
        // letter and the last 1 is plain text. The limit also keeps cp below 0x1000000, so it
        // cannot overflow.
        for (int n = 0; n < 6 && q < FEnd && IsHexC(*q); ++n, ++q) cp = cp * 16 + uint32_t(HexDigitValue(*q));
        // One blank after the digits belongs to the escape, so "\31 0" is "10".
        if (q < FEnd && IsCSSBlank(*q)) {
            // CR LF counts as a single blank. Without this step the LF would be left behind and
            // end the name that the escape belongs to.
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

// Appends to Res instead of replacing it, so the "@" case can put its sign there first. Stretches
// without escapes are copied in one go, and the loop starts over after each escape: "a\62 c" gives
// "a", then "b", then "c". Where no name character stands at q, nothing is appended and q comes
// back unchanged.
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
    // The closing quote, an unescaped CR and the end of the text all finish the string, and the
    // result does not tell which one it was. Where lines end in CR, a forgotten quote therefore
    // costs no more than the rest of its line. The returned position lies behind the terminator.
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
    // Fills Token itself, both name and kind, because the caller has already read "url" into the
    // name and that has to be replaced. The position returned is behind the ")", so no parenthesis
    // tokens follow a URI.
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
        // The unquoted form is taken literally up to the ")", with backslashes kept as they are
        // and blanks cut at both ends: "url( a.png )" yields "a.png".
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

// Reads the digits, then decides from what follows whether the token is a number, a percentage, a
// length with a unit or an identifier after all. With fConvertNumbers the value is computed
// through the shared string parser, whose position is set before the call and read back after it;
// otherwise only the extent of the number is scanned.
const UChar* TCSSTokenizer::ReadNumber(const UChar* q) {
    const UChar* start = q;
    if (fConvertNumbers) {
        SP->p = q;
        const long double v = SP->ReadNumEx();
        q = SP->p;
        // Values that would not fit a float, and NaN, which fails the comparison, become 0 before
        // the cast instead of overflowing it.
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
        // The unit is recognised by its first letters, in lower case for the first two, so "12PX"
        // works like "12px". Characters beyond the end of the text read as 0 and match no unit.
        const UChar a = LowerChar(*q);
        const UChar b = q + 1 < FEnd ? LowerChar(q[1]) : 0;
        const UChar c3 = q + 2 < FEnd ? q[2] : 0;
        // For cm, em and in, the second letter must be the last: "2em" is a length, while in
        // "2emx" the letters belong to something else and the token becomes an identifier.
        const bool endsAfter2 = !(q + 2 < FEnd && (IsAsciiLetter(c3) || IsAsciiDigit(c3)));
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
        // Once a unit is found, the remaining letters are swallowed with it, so they do not turn
        // into a separate identifier. Without a unit the token ends after the hexadecimal digits
        // and its value is cleared, because callers look at AsFloat for numeric kinds.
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
    // The name keeps sign, digits and unit exactly as written. Three users depend on that: the
    // token writer, ReadColor, which reads "303030" as a colour, and key frames, which take "50%"
    // as a tag.
    Token.Name.assign(start, size_t(q - start));
    return q;
}

// Reads one token from SP->p into Token. A false result does not mean that nothing was read: white
// space at the very end is delivered and still returns false, since no more follows. FLastRead
// tells the two cases apart. A NUL character ends the text just as FEnd does.
bool TCSSTokenizer::NextToken() {
    const UChar* p = SP->p;
    FLastRead = false;
    if (p >= FEnd || *p == 0) {
        Empty = true;
        return false;
    }
    FLastRead = true;
    // The same Token object is filled again on each call, so flags, colour, unit and name are
    // cleared before reading. Callers that need a token beyond the next call have to copy it.
    Token.StartPos = PosOf(p);
    Token.Flags = 0;
    Token.Color = 0;
    Token.MUnit = muPX;
    Token.Name.clear();
    bool result = true;
    const UChar c = *p;
    // For tokens of one character. The character is kept as the name, which lets the token writer
    // output these kinds without a case of their own.
    auto single = [&](TCSSTokenType k) {
        Token.CType = k;
        Token.Name.assign(1, c);
        ++p;
    };
    switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ': {
        const UChar* start = p;
        while (p < FEnd && *p <= u' ' && *p != 0) ++p;
        // A run of blanks becomes one token with its text. If the run reaches the end, Empty is
        // set at once, so a loop over the tokens does not need another call to learn that it is
        // finished.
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
        // The sign stays part of the name, so at-keywords compare as "@media" and the like. The
        // token writer strips it again before it escapes the rest.
        Token.Name.assign(1, u'@');
        p = ReadIdent(p + 1, Token.Name);
        Token.CType = ctAtKeyword;
        break;
    case u'/':
        if (p + 1 < FEnd && p[1] == u'*') {
            // The name is the comment's inner text. A comment that is never closed runs to the end
            // of the text and leaves p at FEnd, where the next call reports the end.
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
        // A dot starts a number only in front of a digit: ".5em" is a length, whereas ".note"
        // gives a delimiter followed by an identifier, which the selector reader joins into a
        // class.
        if (p + 1 < FEnd && IsAsciiDigit(p[1]))
            p = ReadNumber(p);
        else
            single(ctDelimiter);
        break;
    case u'-':
        // A minus before a digit or a dot belongs to a number, as in "-5px" and "-.5em". Otherwise
        // control falls through and the minus starts a name such as "-moz-transform".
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
            // The kind depends on the very next character. "url(" is read as a whole up to its
            // ")", while any other name becomes a function token whose "(" is left to be read as
            // the next token; code that walks function arguments counts on that separate
            // parenthesis.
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
    // EndPos is the position of the last character of the token, not the one behind it, so a
    // one-character token has equal start and end.
    Token.EndPos = PosOf(p) - 1;
    SP->p = p;
    return result;
}

// --- Writing tokens back

namespace {

// The inverse of ReadIdent: what is written here reads back as the same name. The name "1a", for
// instance, is written as "\31 a", because the digit 1 is the code 31 in hexadecimal and the blank
// ends the escape.
void AppendEscapedName(UString& r, const UString& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const UChar c = s[i];
        // A digit that starts a name would read back as a number.
        const bool leadingDigit = IsAsciiDigit(c) && (i == 0 || (i == 1 && s[0] == u'-'));
        if (IsNameChar(c) && !leadingDigit) {
            r.push_back(c);
        } else if (c < u' ' || c == 0x7F || leadingDigit) {
            static const char kHex[] = "0123456789abcdef";
            r.push_back(u'\\');
            // Two digits are enough, since only control characters, 0x7F and the ten digits arrive
            // here. The blank that follows keeps a next character such as "a" from being read as a
            // third digit.
            if (c >= 16) r.push_back(UChar(kHex[c >> 4]));
            r.push_back(UChar(kHex[c & 15]));
            r.push_back(u' ');
        } else {
            r.push_back(u'\\');
            r.push_back(c);
        }
    }
}

// Quotes and backslashes are escaped by a backslash, line ends and form feeds by their code. A raw
// CR would end the string when it is read back. The blank written after each code belongs to the
// escape and does not become part of the text.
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

// Writes one token so that the tokenizer reads the same token back. Kinds without a case, such as
// numbers and one-character tokens, are output through their name, which still holds the source
// text.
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
    // Blanks are dropped while declarations are parsed, so they have to be put back here. The
    // tokens of a colour come out as "rgb(1, 2, 3)": none after the function name or the
    // parenthesis, none before a comma, one after it.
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

// Joins the tokens of a declaration's value. The result is parsed again when a node rewrites its
// own style text, so spacing and escapes have to survive that round trip.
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

// Searches from the back, so of several declarations with one name the last is found, as the
// cascade would have it. Names are stored in lower case, hence Name has to be lower case too. The
// pointer goes into Values and is lost when that vector changes.
TCSSValue* TCSSSection::ValuebyName(UStringView Name) {
    for (auto it = Values.rbegin(); it != Values.rend(); ++it)
        if (it->Name == Name) return &*it;
    return nullptr;
}

// --- Keywords

THAlign DecodeAlign(UStringView s) {
    // Only the first letter counts, which covers "center", "justify", "right" and the internal
    // "xcenter". Anything else, an empty text included, means left.
    switch (s.empty() ? 0 : LowerChar(s[0])) {
    case u'c': return thCenter;
    case u'j': return thJustify;
    case u'r': return thRightJustify;
    case u'x': return thXCenter;
    default: return thLeftJustify;
    }
}

namespace {

// Looks the word up among the names of enumeration E with Prefix in front, so "block" under "ds"
// finds dsBlock. Tokens that are not identifiers are not looked up. CSSKeywordUnknown reports that
// nothing was found.
template <class E>
uint32_t KeywordOrdinal(UStringView Prefix, const TCSSToken& T) {
    int32_t v = 0;
    if (T.CType == ctIdent && IsEnum2(Prefix, T.Name, rtl::EnumInfo<E>(), v)) return uint32_t(v);
    return CSSKeywordUnknown;
}

// The result is the bit pattern that DoApplyValue later turns into font styles: 4 for underline, 8
// for line-through and 12, their sum, for both in either order. Words such as "none" give 0, which
// clears both lines.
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
    // Does once, at parse time, what would otherwise be repeated for each element: it picks the
    // apply routine and stores the ordinal of a keyword in the Color field of the first value
    // token. For those properties Color therefore holds no colour. A declaration without a name or
    // value gets cvpNone and is skipped later.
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
        // An unknown display word disables the whole declaration, so an earlier valid one keeps
        // its effect.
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
        // The prefix catches the shorthand as well as the four sides; DecodeSides tells them apart
        // later by the rest of the name.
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
        // "center" is accepted as another word for middle. "inherit" gets a marker of its own,
        // because it can only be answered when the declaration is applied and the parent's style
        // is known.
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
    // Empty text gets no tokenizer, so the reading methods test for it first. The list of at-rule
    // preludes starts with "default" at index 0, which is why a CurrentAt of 0 means that no
    // at-rule is open.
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

// Moves behind the next "}". Nested braces are not counted, the first closing one ends the skip.
void TCSSParser::SkipSection() {
    while (!AtEnd() && Tok().CType != ctBlockEnd) Next();
    if (!AtEnd()) Next();
}

// Steps at least once, so a token that cannot start a declaration is not looked at again and
// again. In contrast to SkipSection it stops on the ";" or "}", which ReadBlock still needs to
// see.
void TCSSParser::SkipValue() {
    do
        Next();
    while (!AtEnd() && Tok().CType != ctSemicolon && Tok().CType != ctBlockEnd);
}

// Returns to the state outside any at-rule. All that an at-rule prelude sets for the sections
// inside it is cleared here, so a new setting of that kind has to be cleared here as well.
void TCSSParser::CloseAtBlock() {
    CurrentAt = 0;
    CurrentMedias = {};
    CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    KeyFrameName.clear();
}

// Reads the selectors and the block of one rule into a new Section, handling at-rules on the way.
// It returns false once the text is used up and nothing was collected. A section the caller has
// not taken is deleted by the next call.
bool TCSSParser::NextSection() {
    if (!Tokenizer || AtEnd()) return false;
    // Loads the very first token, or steps over the "}" on which the previous rule's block ended.
    // ReadBlock stops on that brace instead of consuming it.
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
            // These tokens cannot begin a selector, so reading continues behind the next "}"
            // instead of guessing at a rule.
            SkipSection();
            break;
        case ctBlockEnd:
            // A "}" at this place closes no rule, since the call to Next at the top has already
            // passed that one. It ends the surrounding @media or @keyframes block.
            CloseAtBlock();
            Next();
            break;
        case ctDelimiter:
            // Of the delimiters only "*" and "." can start a selector; others are passed over one
            // at a time.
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
    if (!Section->SelectorSources.empty()) Section->SelectorsEndPos = Section->SelectorSources.back().EndPos;
    if (!AtEnd() && Tok().CType == ctBlockStart) ReadBlock();
    Section->BlockEndPos = Tok().EndPos;
    // The conditions of the open at-rule are copied into the section, so it can be tested later
    // without the parser.
    Section->AtIndex = CurrentAt;
    // An empty set means that no media type was named, either because no @media is open or because
    // the prelude held only features, as in "(max-width: 600px)". Both apply to every medium, and
    // the width limits are tested separately.
    Section->Medias = CurrentMedias.Empty() ? TCSSMedias{cmAll} : CurrentMedias;
    Section->MinWidth = CurrentMinWidth;
    Section->MaxWidth = CurrentMaxWidth;
    Section->MinDeviceWidth = CurrentMinDeviceWidth;
    Section->MaxDeviceWidth = CurrentMaxDeviceWidth;
    Section->KeyFrameName = KeyFrameName;
    return !AtEnd() || !Section->SelectorSources.empty() || !Section->Values.empty();
}

void TCSSParser::ReadBlock() {
    // Steps over the "{" and reads declarations up to the "}", on which it stays. The caller takes
    // the block's end position from that brace. Only an identifier can start a declaration; a
    // value starting with another kind of token is skipped up to its ";" or the end of the block.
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

// Collects the tokens of one selector up to a "," or "{" and leaves that token current, so
// NextSection calls again for the next selector of a list. White space is kept because it
// separates compounds, and comments are dropped. The at-keyword of @page and @font-face also
// arrives here as a first token.
void TCSSParser::AddSelector() {
    TCSSSelectorSource sel;
    sel.Tokens.push_back(Tok());
    for (;;) {
        Next();
        if (AtEnd()) break;
        const TCSSTokenType k = Tok().CType;
        if (k == ctBlockStart || k == ctComma) break;
        // None of these can occur inside a selector, so the tokens collected so far are given up
        // and reading goes on behind the next "}".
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
    // The first selector fixes where the section starts in the source; the position taken in
    // NextSection was only that of the first token looked at.
    if (Section->SelectorSources.empty()) {
        Section->BlockStartPos = sel.StartPos;
        Section->SelectorsStartPos = sel.StartPos;
    }
    Section->SelectorSources.push_back(std::move(sel));
}

// Reads "name: value" into the section and stops on the ";" or "}" behind it. For "margin: 1px 2px
// !important" two value tokens are stored and Important is set. Nothing is added without a colon,
// with an empty value or when a "{" turns up inside the value.
void TCSSParser::AddValue() {
    // A copy, because the following calls to Next overwrite the tokenizer's only token.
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
            // A brace or at-keyword inside a value means that the declaration was not finished
            // properly. It is dropped as a whole, and the tokens gathered in L are cleared by the
            // next declaration.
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
            // The token has to be copied into the list before Next, since t refers to the
            // tokenizer's own token and changes with it.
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
    // The entry is created only now, when a value is known to exist, so the section holds no
    // half-read declarations. The list L is moved into it and cleared for the next one.
    TCSSValue& v = Section->Values.emplace_back();
    v.Prop = std::move(prop);
    v.Important = important;
    v.Value = std::move(L);
    L.clear();
    // Colours written with "#" are worked out once here, before PrepareValue, and then reused each
    // time the declaration is applied.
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
        // AddSelector takes the current token along, so the at-keyword itself becomes a type
        // selector and page rules can be found under the tag "@page". A font-face section is
        // recognised by its flag and leaves the sheet's Parse before its selectors are built.
        Section->FontFace = kw == u"@font-face";
        AddSelector();
    } else if (kw == u"@import") {
        Next();
        SkipBlanks();
        if (AtEnd()) return;
        if (Tok().CType != ctSemicolon) {
            // The address may come as a url token or as a string, and both carry it in the token's
            // name. The words behind it, up to the ";", are kept as the media list of the import.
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
        // Only the name is kept from the prelude, and the "{" is stepped over. The frames inside
        // then read as ordinary rules, each marked with KeyFrameName, until the outer "}" clears
        // that name.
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
    // Only @media replaces the media conditions. A different block at-rule leaves them as they are
    // and is recorded by its prelude text alone, which here starts with the keyword.
    if (Media) {
        CurrentMedias = {};
        CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    }
    UString prelude = Media ? UString() : Keyword;
    UString piece;
    TCSSMedias query;  // media types named by the current query (up to a ",")
    bool negated = false;
    bool anyType = false;
    // Adds a known media type to the current query. An unknown word adds nothing and leaves
    // anyType false, which decides at the end whether the block can apply at all.
    auto lookup = [&](const UString& word) {
        int32_t m = 0;
        if (IsEnum2(u"cm", word, rtl::EnumInfo<TCSSMedia>(), m)) {
            query.Include(static_cast<TCSSMedia>(m));
            anyType = true;
        }
    };
    // "not print" applies to every medium but print.
    auto endQuery = [&]() {
        // A negated query that names no known type contributes the empty set, not every medium.
        // With "not print", print is taken out of the full list of types and the rest is added.
        if (negated)
            CurrentMedias += (query.Empty() ? TCSSMedias{} : kAllTypes - query);
        else
            CurrentMedias += query;
        query = {};
        negated = false;
    };
    // Features other than these four are read and ignored. For an at-rule that is not @media
    // nothing is stored.
    auto storeFeature = [&](const UString& name, int32_t value) {
        if (!Media) return;
        if (name == u"min-width") CurrentMinWidth = value;
        else if (name == u"max-width") CurrentMaxWidth = value;
        else if (name == u"min-device-width") CurrentMinDeviceWidth = value;
        else if (name == u"max-device-width") CurrentMaxDeviceWidth = value;
    };
    // Builds the prelude in one normal form, its parts joined by single blanks, so that the same
    // prelude written with different spacing finds the same entry in AtSelectors.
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
            // These loops also stop at "{" and ";", so a parenthesis that is never closed cannot
            // swallow the block that follows.
            while (!AtEnd() && Tok().CType != ctColon && Tok().CType != ctClosePar && Tok().CType != ctBlockStart &&
                   Tok().CType != ctSemicolon)
                Next();
            if (!AtEnd() && Tok().CType == ctColon) {
                Next();
                SkipBlanks();
                if (!AtEnd() && (Tok().CType == ctNumber || Tok().CType == ctDimension)) {
                    // The number is rounded to a whole value. For "(max-width: 600px)" the name is
                    // "max-width" and the value 600; a feature without a value stores 0, which
                    // CheckMedia reads as no limit.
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
            // The pieces gathered since the last separator are also tried as one word, for a type
            // name that arrived in several tokens. The comma then closes the query, and the next
            // one starts with an empty set and without negation.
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
            // The text is taken before Next, which would replace the token that t refers to.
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
        // Equal preludes share one index, so sections can be compared by AtIndex alone.
        int32_t i = AtSelectors->IndexOf(prelude);
        if (i < 0) i = AtSelectors->Add(prelude);
        CurrentAt = i;
        // The prelude had words but no known media type. The set then holds only cmUnknown, so the
        // block does not apply to the known media; leaving it empty would make it apply to all of
        // them.
        if (Media && !prelude.empty() && !anyType) CurrentMedias = {cmUnknown};
    } else if (Media) {
        // "@media x;" opens no block: nothing stays in force.
        CloseAtBlock();
    }
    // Steps over the "{" or ";", so that the next token read belongs to the first rule inside, or
    // to whatever follows.
    Next();
}

// Reads the text as a bare value, with white space and comments kept as tokens. The loop asks
// LastRead instead of the result of NextToken, because that result is already false for white
// space at the end, which is still a token to keep.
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

QMT_IMPLEMENT_CLASS(TCSSSelector, TObject)
QMT_IMPLEMENT_CLASS(TCSSSelectors, THtObjectList)

namespace {

// Several bracket groups of one compound are stored in a single string with this character between
// them. ReadCondition removes it from the text it reads, so it cannot appear inside a group.
constexpr UChar kConditionSeparator = 0x0001;
// Nesting of ":not(...)" read from one selector; deeper ones make it invalid.
constexpr int kMaxNotDepth = 8;
// Compounds of one selector; matching recurses once per compound.
constexpr int kMaxCompounds = 64;

// Nodes without a tag, and those whose tag starts with "!" or "?", are not elements. Null is
// answered with false, so a missing parent can be passed in directly.
bool IsElementNode(const THtNode* N) {
    if (!N) return false;
    const UString& t = N->Tag();
    return !t.empty() && t[0] != u'!' && t[0] != u'?';
}

// Looks N up in its parent's list and walks back over nodes that are no elements. The result is
// nullptr for a first element and for a node without a parent. N itself must not be null.
const THtmlNode* PreviousElement(const THtNode* N) {
    const THtNode* p = N->Parent();
    if (!p || !p->ChildNodeList()) return nullptr;
    const THtNodeList* l = p->ChildNodeList();
    int32_t i = l->IndexOf(const_cast<THtNode*>(N));
    while (--i >= 0) {
        const THtNode* s = static_cast<const THtNode*>(l->Items(i));
        if (IsElementNode(s)) return static_cast<const THtmlNode*>(s);
    }
    return nullptr;
}

// 0-based index among the parent's element children (texts and comments not counted).
int32_t ElementIndex(const THtNode* N) {
    // A node without a parent counts as the first child, with index 0.
    const THtNode* p = N->Parent();
    if (!p || !p->ChildNodeList()) return 0;
    const THtNodeList* l = p->ChildNodeList();
    int32_t r = 0;
    for (int32_t i = 0; i < l->Count(); ++i) {
        const THtNode* c = static_cast<const THtNode*>(l->Items(i));
        if (c == N) break;
        if (IsElementNode(c)) ++r;
    }
    return r;
}

// The value of an attribute, nullptr when the node does not have it.
const UString* AttrValue(const THtNode* E, UStringView Name) {
    // The pointer goes into the node's attribute list and is valid only until that list changes.
    const THtAttributes* a = E->Attributes();
    if (!a) return nullptr;
    const int32_t i = a->Indexof(Name);
    return i >= 0 ? &a->List[size_t(i)].Value : nullptr;
}

// Nodes of this type keep their classes split and hashed and know their state, such as hover. For
// any other node the callers fall back to the class attribute and an empty state.
const TCSSMatchNode* MatchNodeOf(const THtmlNode* E) { return dynamic_cast<const TCSSMatchNode*>(E); }

TCSSPseudo CurrentPCOf(const THtmlNode* E) {
    const TCSSMatchNode* m = MatchNodeOf(E);
    return m ? m->CurrentPC() : TCSSPseudo{};
}

bool StartsWith(UStringView s, UStringView p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool EndsWith(UStringView s, UStringView p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// Tests one bracket group. Without "=" only the presence of the attribute counts. Otherwise the
// character before "=" may be an operator: "type^=sub" splits into the name "type^" and the value
// "sub", and the "^" is then taken off the name.
bool TestOneCondition(const THtNode* E, UStringView Group) {
    const size_t eq = Group.find(u'=');
    if (eq == UStringView::npos) return AttrValue(E, Group) != nullptr;
    UString name = Trim(UString(Group.substr(0, eq)));
    const UString v = Trim(UString(Group.substr(eq + 1)));
    UChar op = u'=';
    if (!name.empty() && (name.back() == u'^' || name.back() == u'$' || name.back() == u'*' || name.back() == u'~' ||
                          name.back() == u'|')) {
        op = name.back();
        name.pop_back();
        name = Trim(name);
    }
    const UString* pv = AttrValue(E, name);
    // A missing attribute is compared as an empty text. The operators "^", "$" and "*" refuse an
    // empty value, because every text begins with, ends with and contains the empty one.
    const UStringView a = pv ? UStringView(*pv) : UStringView();
    switch (op) {
    case u'^': return !v.empty() && StartsWith(a, v);
    case u'$': return !v.empty() && EndsWith(a, v);
    case u'*': return !v.empty() && a.find(v) != UStringView::npos;
    case u'~': {
        if (v.empty()) return false;
        // The padding makes this a whole-word search: "b" is found in "a b c" but not in "abc",
        // and the first and last words need no special case.
        const UString padded = u" " + UString(a) + u" ";
        return padded.find(u" " + v + u" ") != UString::npos;
    }
    // The value matches exactly or as the part before a "-": "en" fits "en" and "en-US" but not
    // "english".
    case u'|': return a == v || (StartsWith(a, v) && a.size() > v.size() && a[v.size()] == u'-');
    default: return a == v;
    }
}

// Reads selector tokens into compounds. Returns nullptr for anything that is
// no selector: a dangling combinator, an unclosed bracket, a stray token.
class TSelectorReader {
public:
    TSelectorReader(const TCSSTokens& T, size_t From, size_t To) : FT(T), FPos(From), FEnd(To) {}

    // Reads compounds from left to right and links each new one to its predecessor through Parent,
    // so the result is the rightmost compound, where matching begins. In "ul > li a" the result is
    // "a" with parent "li" as a descendant, and "li" has parent "ul" with position child. The
    // caller owns the chain; nullptr means an empty or invalid selector.
    TCSSSelector* ReadChain(int Depth) {
        TCSSSelector* cur = nullptr;
        TSelectorPosition pos = spDescendant;
        bool pendingCombinator = false;
        for (;;) {
            while (FPos < FEnd && FT[FPos].CType == ctSpace) {
                ++FPos;
                // White space counts as a combinator only behind a compound. A ">" that follows
                // replaces it, which is why pos is set when the sign is met and not here.
                if (cur) pendingCombinator = true;
            }
            if (FPos >= FEnd) break;
            const TCSSToken& t = FT[FPos];
            if (t.CType == ctDelimiter && (t.Name == u">" || t.Name == u"+" || t.Name == u"~")) {
                if (!cur) return Fail(cur);
                if (pendingCombinator && pos != spDescendant) return Fail(cur);  // "a > > b"
                pos = t.Name == u">" ? spChild : t.Name == u"+" ? spSibling : spAllSiblings;
                pendingCombinator = true;
                ++FPos;
                continue;
            }
            if (cur && !pendingCombinator) return Fail(cur);
            // The limit bounds the depth of the recursion in MatchChain, which goes down one level
            // per compound.
            if (++FCompounds > kMaxCompounds) return Fail(cur);
            auto* s = new TCSSSelector(cur);
            s->Position = cur ? pos : spDescendant;
            s->StartPos = t.StartPos;
            cur = s;
            if (!ReadCompound(cur, Depth)) return Fail(cur);
            // The position of the last token read, so the chain's range covers brackets and
            // pseudo-classes as well.
            cur->EndPos = FPos > 0 ? FT[FPos - 1].EndPos : t.EndPos;
            pos = spDescendant;
            pendingCombinator = false;
        }
        // White space at the end is harmless, but an explicit combinator with nothing to its right
        // makes the selector invalid.
        if (cur && pendingCombinator && pos != spDescendant) return Fail(cur);
        return cur;
    }

private:
    // Deleting the newest compound frees all those before it, since a compound owns the chain to
    // its left. A null pointer is allowed.
    static TCSSSelector* Fail(TCSSSelector* s) {
        delete s;
        return nullptr;
    }

    bool At(TCSSTokenType k) const { return FPos < FEnd && FT[FPos].CType == k; }

    // Reads one compound: stops at white space, a combinator or the end.
    bool ReadCompound(TCSSSelector* S, int Depth) {
        // An empty compound is reported as a failure, so a selector does not end up with a part
        // that tests nothing.
        bool any = false;
        while (FPos < FEnd) {
            const TCSSToken& t = FT[FPos];
            if (t.CType == ctSpace) break;
            if (t.CType == ctDelimiter && (t.Name == u">" || t.Name == u"+" || t.Name == u"~")) break;
            if (!ReadSimple(S, Depth, any)) return false;
            any = true;
        }
        return any;
    }

    bool ReadSimple(TCSSSelector* S, int Depth, bool NotFirst) {
        const TCSSToken& t = FT[FPos];
        switch (t.CType) {
        case ctIdent: case ctNumber: case ctPercentage: case ctDimension: case ctAtKeyword:
            // Type selectors; key frames read "from", "50%" and "to" as tags.
            if (NotFirst) return false;
            // Tags are stored in lower case and tested with a plain ==. An at-keyword keeps its
            // "@" here.
            S->Tag = LowerAZ(t.Name);
            ++FPos;
            return true;
        case ctHash:
            if (t.Name.empty()) return false;
            // Unlike tags and classes, an id keeps its case and has to match exactly.
            S->ID = t.Name;
            ++FPos;
            return true;
        case ctDelimiter:
            if (t.Name == u"*") {
                if (NotFirst) return false;
                // Both the "*" and the flag are set: the text is the key in the tag map, and the
                // flag spares the tests a string comparison and keeps the weight at 0.
                S->Tag = u"*";
                S->Universal = true;
                ++FPos;
                return true;
            }
            if (t.Name == u".") {
                ++FPos;
                // The name must follow the dot directly. A blank between them makes the selector
                // invalid.
                if (!At(ctIdent)) return false;
                S->AddClass(FT[FPos].Name);
                ++FPos;
                return true;
            }
            return false;
        case ctOpenBr: return ReadCondition(S);
        case ctColon: return ReadPseudo(S, Depth);
        default: return false;
        }
    }

    bool ReadCondition(TCSSSelector* S) {
        // Joins the tokens between the brackets back into a text such as "type=radio", which
        // TestOneCondition takes apart for each element. A bracket without an end or without
        // content makes the selector invalid.
        ++FPos;
        UString text;
        while (FPos < FEnd && FT[FPos].CType != ctCloseBr) {
            const TCSSToken& t = FT[FPos];
            // Quoted values compare without their quotes.
            const UString part = t.CType == ctString ? t.Name : t.CType == ctSpace ? UString(u" ") : CSSTokentoString(t);
            for (UChar c : part)
                if (c != kConditionSeparator) text.push_back(c);
            ++FPos;
        }
        if (FPos >= FEnd) return false;
        ++FPos;
        text = Trim(text);
        if (text.empty()) return false;
        // Further groups are appended behind a separator; TestCondition then requires each of
        // them.
        if (!S->Condition.empty()) S->Condition.push_back(kConditionSeparator);
        S->Condition += text;
        return true;
    }

    bool ReadPseudo(TCSSSelector* S, int Depth) {
        // Reads a pseudo-class, with an argument if it is a function. One and two colons are
        // treated alike. The argument range is found first and then either read as a selector of
        // its own, for "not", or reduced to its first token.
        ++FPos;
        if (At(ctColon)) ++FPos;  // "::before"
        if (At(ctIdent)) {
            S->AddPseudo(FT[FPos].Name, nullptr);
            ++FPos;
            return true;
        }
        if (!At(ctFunction)) return false;
        const UString name = LowerAZ(FT[FPos].Name);
        ++FPos;
        if (!At(ctOpenPar)) return false;
        ++FPos;
        const size_t from = FPos;
        int nesting = 0;
        while (FPos < FEnd && !(FT[FPos].CType == ctClosePar && nesting == 0)) {
            if (FT[FPos].CType == ctOpenPar || FT[FPos].CType == ctFunction) ++nesting;
            if (FT[FPos].CType == ctClosePar) --nesting;
            ++FPos;
        }
        if (FPos >= FEnd) return false;
        const size_t to = FPos;
        ++FPos;
        if (name == u"not") {
            // Each nested negation starts a new reader, so this limit keeps the recursion shallow.
            if (Depth >= kMaxNotDepth) return false;
            // The inner reader works on the same tokens but only on the range between the
            // parentheses, so the positions it stores still refer to the whole source.
            TSelectorReader inner(FT, from, to);
            TCSSSelector* n = inner.ReadChain(Depth + 1);
            // A negation is one compound.
            if (!n || n->Parent) {
                delete n;
                return false;
            }
            // The compound takes ownership and frees the negations in its destructor.
            S->SNot.push_back(n);
            return true;
        }
        const TCSSToken* arg = nullptr;
        // Blanks before the argument are passed over. A function without an argument hands on
        // nullptr, and PseudoParam then keeps its initial value.
        for (size_t i = from; i < to && !arg; ++i)
            if (FT[i].CType != ctSpace) arg = &FT[i];
        S->AddPseudo(name, arg);
        return true;
    }

    const TCSSTokens& FT;
    size_t FPos, FEnd;
    int FCompounds = 0;
};

}  // namespace

// Splits at blanks and control characters, folds to lower case and drops repeats: "Note big note"
// gives "note" and "big". The hash is made by the same function as in TCSSSelector::AddClass,
// without which the comparison by hash would not work.
TClassesArray CSSClassesOf(UStringView ClassAttr) {
    TClassesArray r;
    size_t i = 0;
    while (i < ClassAttr.size()) {
        while (i < ClassAttr.size() && ClassAttr[i] <= u' ') ++i;
        const size_t start = i;
        while (i < ClassAttr.size() && ClassAttr[i] > u' ') ++i;
        if (i == start) break;
        TCSSClassRec c;
        c.s = LowerAZ(ClassAttr.substr(start, i - start));
        c.hash = RSHash(c.s);
        if (std::none_of(r.begin(), r.end(), [&](const TCSSClassRec& x) { return x.s == c.s; }))
            r.push_back(std::move(c));
    }
    return r;
}

TCSSSelector::~TCSSSelector() {
    // An entry made by ShareSelector borrows its chain and its negations from another selector. It
    // must leave them alone, or they would be freed twice.
    if (!OwnsChain) return;
    // Walk the chain leftwards without recursion; negations are single compounds.
    TCSSSelector* p = Parent;
    while (p) {
        // Unlinking the parent before the delete is what stops the recursion: the destructor
        // called next finds no chain and ends at once, however long the selector is.
        TCSSSelector* next = std::exchange(p->Parent, nullptr);
        delete p;
        p = next;
    }
    for (TCSSSelector* n : SNot) delete n;
}

// Adds the class in lower case together with its hash. Text that is empty after trimming is
// ignored, since an empty class would match nothing.
void TCSSSelector::AddClass(UStringView AClass) {
    TCSSClassRec c;
    c.s = LowerAZ(Trim(UString(AClass)));
    if (c.s.empty()) return;
    c.hash = RSHash(c.s);
    Classes.push_back(std::move(c));
}

// Records one pseudo-class. A name outside the enumeration and a repeated one leave the selector
// unchanged. The first one added also picks the list in which the sheet files the selector, and
// the count goes into the weight.
void TCSSSelector::AddPseudo(UStringView APseudo, const TCSSToken* PValue) {
    int32_t v = -1;
    if (!IsEnum2(u"pc", APseudo, rtl::EnumInfo<TCSSPseudoClass>(), v) || v <= pcNone) return;
    const auto pc = static_cast<TCSSPseudoClass>(v);
    if (Pseudo.Contains(pc)) return;
    Pseudo.Include(pc);
    ++PseudoCount;
    if (FirstPseudo == pcNone) FirstPseudo = pc;
    if (PValue) {
        // The argument is folded into one number: -1 for odd, -2 for even, a positive number for
        // that position. Positions count from 1, so 0 fits no element.
        if (SameText(PValue->Name, u"odd")) PseudoParam = -1;
        else if (SameText(PValue->Name, u"even")) PseudoParam = -2;
        else if (PValue->CType == ctNumber) PseudoParam = Round32(PValue->AsFloat);
        else PseudoParam = 0;  // "2n+1" and the like: matches nothing
    }
}

// Only such a bare "*" may be merged with its predecessor in DistinctAdd. Any further condition
// would make two rules apply to different elements.
bool TCSSSelector::PlainUniversal() const {
    return Universal && ID.empty() && Classes.empty() && Pseudo.Empty() && Condition.empty() && SNot.empty() &&
           !Parent;
}

void TCSSSelector::DetermineTestProc() {
    // Gives each compound of the chain the cheapest test that still checks all it contains, for
    // instance a lone class comparison for ".note". Combinations not listed use TestAll. A new
    // kind of condition has to be ruled out in these shortcuts and added to TestAll, or it would
    // be ignored. Negations are not part of the test; CompoundHolds checks them.
    for (TCSSSelector* s = this; s; s = s->Parent) {
        const bool tag = !s->Tag.empty() && !s->Universal, id = !s->ID.empty(), cond = !s->Condition.empty(),
                   cls = !s->Classes.empty(), pc = !s->Pseudo.Empty();
        if (s->Universal && !id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestUniversal;
        else if (s->Universal) s->Test = &TCSSSelector::TestAll;
        else if (tag && !id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestTag;
        else if (!tag && id && !cond && !cls && !pc) s->Test = &TCSSSelector::TestID;
        else if (!tag && !id && !cond && cls && !pc) s->Test = &TCSSSelector::TestClass;
        else if (tag && !id && !cond && cls && !pc) s->Test = &TCSSSelector::TestTagClass;
        else if (!tag && !id && cond && !cls && pc) s->Test = &TCSSSelector::TestPCCondition;
        else if (!tag && !id && !cond && cls && pc) s->Test = &TCSSSelector::TestPCClass;
        else s->Test = &TCSSSelector::TestAll;
    }
}

// Sums over the whole chain: 1 for a tag, 16 for each class and pseudo-class, 16 for the bracket
// groups of a compound together, 256 for an id. "ul#nav li.on" weighs 1 + 256 + 1 + 16 = 274. A
// "*" and negations add nothing.
int32_t TCSSSelector::CalcWeight() const {
    int32_t w = 0;
    for (const TCSSSelector* s = this; s; s = s->Parent) {
        if (!s->Tag.empty() && !s->Universal) w += 1;
        w += 16 * int32_t(s->Classes.size());
        w += 16 * s->PseudoCount;
        if (!s->Condition.empty()) w += 16;
        if (!s->ID.empty()) w += 256;
    }
    return w;
}

UString TCSSSelector::AsString() const {
    // The table is indexed by Position, so its order has to follow TSelectorPosition.
    static const UString kCombinators[] = {u" ", u">", u"+", u"~"};
    std::vector<const TCSSSelector*> chain;
    // The links run from right to left, so the compounds are collected first and then written in
    // reverse. No blanks are put around signs, as in "ul>li"; ClearSection compares its argument
    // with exactly this form.
    for (const TCSSSelector* s = this; s; s = s->Parent) chain.push_back(s);
    UString r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TCSSSelector* s = *it;
        if (s->Parent) r += kCombinators[s->Position];
        r += s->Tag;
        if (!s->ID.empty()) r += u"#" + s->ID;
        for (const TCSSClassRec& c : s->Classes) r += u"." + c.s;
        if (!s->Condition.empty()) {
            // Each bracket group on its own.
            r.push_back(u'[');
            for (UChar c : s->Condition) r += c == kConditionSeparator ? UString(u"][") : UString(1, c);
            r.push_back(u']');
        }
        const rtl::TEnumInfo& info = rtl::EnumInfo<TCSSPseudoClass>();
        for (int32_t i = pcLink; i < info.Count(); ++i)
            if (s->Pseudo.Contains(static_cast<TCSSPseudoClass>(i))) r += u":" + info.Names[size_t(i)].substr(2);
        for (const TCSSSelector* n : s->SNot) r += u":not(" + n->AsString() + u")";
    }
    return r;
}

bool TCSSSelector::TestClasses(const THtmlNode* E) const {
    // A styled node supplies its classes already split and hashed. For any other node they are
    // worked out from the attribute on each call and kept in a local array that the pointer refers
    // to until the end.
    const TClassesArray* nodeClasses;
    bool multi;
    TClassesArray own;
    if (const TCSSMatchNode* m = MatchNodeOf(E)) {
        nodeClasses = &m->CSSClasses();
        multi = m->MultiClass();
    } else {
        const UString* a = AttrValue(E, u"class");
        if (!a) return false;
        own = CSSClassesOf(*a);
        nodeClasses = &own;
        multi = own.size() > 1;
    }
    // A node with fewer classes than the selector asks for cannot match. Behind this line both
    // lists have at least one entry, so the access to element 0 below is valid.
    if (nodeClasses->size() < Classes.size() || Classes.empty()) return Classes.empty();
    // The hash is compared first because that is cheap, and the text only when the hashes agree,
    // since different names may share a hash.
    if (!multi) return (*nodeClasses)[0].hash == Classes[0].hash && (*nodeClasses)[0].s == Classes[0].s;
    for (const TCSSClassRec& c : Classes)
        if (std::none_of(nodeClasses->begin(), nodeClasses->end(),
                         [&](const TCSSClassRec& x) { return x.hash == c.hash && x.s == c.s; }))
            return false;
    return true;
}

// The pseudo-classes of the selector must all be in the active set. nth-child is no state of the
// node but a question about its position, so it is answered from the index among the element
// siblings.
bool TCSSSelector::TestPseudo(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    if (!Pseudo.Contains(pcNthChild)) return Pseudo <= APseudo;
    const int32_t i = ElementIndex(E);
    // The index counts from 0, so the first, third and fifth elements, which CSS calls odd, have
    // even indexes here.
    if (PseudoParam == -1) return i % 2 == 0;
    if (PseudoParam == -2) return i % 2 == 1;
    // The third child has index 2 and matches a parameter of 3. The sum is made in 64 bits, and
    // the remaining pseudo-classes still have to be active.
    return int64_t(i) + 1 == PseudoParam && (Pseudo - TCSSPseudo{pcNthChild}) <= APseudo;
}

bool TCSSSelector::TestCondition(const THtmlNode* E) const {
    if (!E->Attributes()) return false;
    // Walks through the groups without copying. The last group is the one behind which no
    // separator is found.
    UStringView rest = Condition;
    for (;;) {
        const size_t k = rest.find(kConditionSeparator);
        if (!TestOneCondition(E, rest.substr(0, k))) return false;
        if (k == UStringView::npos) return true;
        rest.remove_prefix(k + 1);
    }
}

bool TCSSSelector::TestUniversal(const THtmlNode*, const TCSSPseudo&) const { return true; }

bool TCSSSelector::TestTag(const THtmlNode* E, const TCSSPseudo&) const { return E->Tag() == Tag; }

bool TCSSSelector::TestID(const THtmlNode* E, const TCSSPseudo&) const {
    const UString* v = AttrValue(E, u"id");
    return v && *v == ID;
}

bool TCSSSelector::TestClass(const THtmlNode* E, const TCSSPseudo&) const { return TestClasses(E); }

bool TCSSSelector::TestTagClass(const THtmlNode* E, const TCSSPseudo&) const {
    return E->Tag() == Tag && TestClasses(E);
}

bool TCSSSelector::TestPCCondition(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    // The set comparison comes first because it is much cheaper than looking through the
    // attributes.
    return TestPseudo(E, APseudo) && TestCondition(E);
}

bool TCSSSelector::TestPCClass(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    return TestPseudo(E, APseudo) && TestClasses(E);
}

bool TCSSSelector::TestAll(const THtmlNode* E, const TCSSPseudo& APseudo) const {
    // The general test. Each part is checked only if the selector has it, in the order tag, id,
    // classes, pseudo-classes, brackets, and the first failure ends it.
    if (!Universal && !Tag.empty() && E->Tag() != Tag) return false;
    if (!ID.empty() && !TestID(E, APseudo)) return false;
    if (!Classes.empty() && !TestClasses(E)) return false;
    if (!Pseudo.Empty() && !TestPseudo(E, APseudo)) return false;
    return Condition.empty() || TestCondition(E);
}

// Reads a token list as one selector without commas. The caller owns the result; nullptr means
// that the tokens are no selector. The tests are chosen here, after the chain is complete, because
// the choice depends on all parts of each compound.
TCSSSelector* CSSSelectorFromTokens(const TCSSTokens& Tokens) {
    TSelectorReader reader(Tokens, 0, Tokens.size());
    TCSSSelector* s = reader.ReadChain(0);
    if (s) s->DetermineTestProc();
    return s;
}

TCSSSelectors::~TCSSSelectors() { Clear(); }

void TCSSSelectors::DistinctAdd(TCSSSelector* SL) {
    // Only the plain universal rule placed just before SL, alone in its
    // section as SL is in its own, under the same conditions and weight:
    // merging anything else would move declarations across rules that the
    // cascade keeps apart.
    TCSSSelector* f = Count() > 0 ? GetSelector(Count() - 1) : nullptr;
    TCSSSection* fs = f ? f->Section : nullptr;
    TCSSSection* ss = SL->Section;
    const bool merge = f && fs && ss && fs != ss && f->PlainUniversal() && SL->PlainUniversal() &&
                       f->Weight == SL->Weight && int64_t(f->CreationIndex) + 1 == SL->CreationIndex &&
                       fs->Selectors->Count() == 1 && ss->Selectors->Count() == 1 && fs->SameCondition(*ss);
    if (!merge) {
        Add(SL);
        return;
    }
    // Takes over the values of the new section into the old one, where a repeated property
    // replaces the earlier value in its place. "*{color: red; margin: 0}" followed by "*{color:
    // blue; padding: 0}" becomes color blue, margin 0, padding 0 in the first section, and the
    // second is left empty.
    for (auto it = fs->Values.rbegin(); it != fs->Values.rend(); ++it) {
        for (size_t j = 0; j < ss->Values.size();) {
            TCSSValue& v = ss->Values[j];
            if (!SameText(v.Name, it->Name)) {
                ++j;
                continue;
            }
            // A later normal declaration does not beat an earlier important one.
            if (v.Important || !it->Important) {
                it->Value = std::move(v.Value);
                it->Important = v.Important;
                it->Proc = v.Proc;
            }
            // Deleted whether or not it won, so that the loop below does not append it a second
            // time. The index stays, because the next value has moved into this place.
            ss->DeleteValue(int32_t(j));
        }
    }
    // What is left has no counterpart in the old section and goes to its end. SL itself is not
    // added to the list; its section keeps owning it.
    for (TCSSValue& v : ss->Values) fs->Values.push_back(std::move(v));
    ss->Values.clear();
}

TCSSSection::TCSSSection(bool FOwnsSelectors) : Selectors(new TCSSSelectors(FOwnsSelectors)) {}

TCSSSection::~TCSSSection() { delete Selectors; }

void TCSSSection::BuildSelectors() {
    // Turns the stored token lists into selectors. One that cannot be read is left out and the
    // others of the same rule still apply.
    for (const TCSSSelectorSource& src : SelectorSources)
        if (TCSSSelector* s = CSSSelectorFromTokens(src.Tokens)) {
            s->StartPos = src.StartPos;
            s->EndPos = src.EndPos;
            AddSelector(s);
        }
    Selectors->StartPos = SelectorsStartPos;
    Selectors->EndPos = SelectorsEndPos;
}

void TCSSSection::AddSelector(TCSSSelector* S) {
    // The way back from a selector to its section is how the sheet gets from a match to the
    // declarations, so a selector must not be added to the list without it.
    S->Section = this;
    Selectors->Add(S);
}

void TCSSSection::DeleteValue(int32_t Index) {
    // Checked explicitly, since erasing outside the vector would be undefined.
    if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
    Values.erase(Values.begin() + Index);
}

// Tells whether the section applies to a medium and its size. Maximum limits of 0 mean that there
// is no limit. With a MaxWidth of 600 a width of 600 still passes and 601 does not.
bool TCSSSection::CheckMedia(TCSSMedia Media, int32_t Width, int32_t DeviceWidth) const {
    if (!(Medias == TCSSMedias{cmAll} || Medias.Contains(Media))) return false;
    if (Width < MinWidth || (MaxWidth != 0 && Width > MaxWidth)) return false;
    // A caller that does not know the device width passes 0, and the width of the view stands in
    // for it.
    if (DeviceWidth == 0) DeviceWidth = Width;
    return DeviceWidth >= MinDeviceWidth && (MaxDeviceWidth == 0 || DeviceWidth <= MaxDeviceWidth);
}

bool TCSSSection::SameCondition(const TCSSSection& O) const {
    // Includes everything that decides when or where a section applies, so that two sections with
    // equal results may be merged. A new condition on sections has to be added here as well.
    return Medias == O.Medias && MinWidth == O.MinWidth && MaxWidth == O.MaxWidth &&
           MinDeviceWidth == O.MinDeviceWidth && MaxDeviceWidth == O.MaxDeviceWidth && AtIndex == O.AtIndex &&
           Custom == O.Custom && FontFace == O.FontFace && KeyFrameName == O.KeyFrameName;
}

UString TCSSSection::AsString() const {
    UString r;
    for (int32_t i = 0; i < Selectors->Count(); ++i) {
        if (i > 0) r += u", ";
        r += Selectors->GetSelector(i)->AsString();
    }
    r += u"\r\n{";
    for (const TCSSValue& v : Values) r += u"  " + CSSValuetoString(v) + u"\r\n";
    r += u"}";
    return r;
}

// Writes the declarations without selector and braces. Nodes put this text between "*{" and "}"
// and parse it again, so it must remain readable to the parser.
UString TCSSSection::AsInlineString() const {
    UString r;
    for (const TCSSValue& v : Values) r += u"  " + CSSValuetoString(v);
    return Trim(r);
}

UString CSSValuetoString(const TCSSValue& V) {
    // The tokens go through the token writer, which quotes and escapes each
    // string on its own: "Times New Roman", serif stays two families.
    UString r = V.Prop.Name.empty() ? V.Name : V.Prop.Name;
    r += u": ";
    r += CSSTokenstoString(V.Value);
    r += V.Important ? u" !important;" : u";";
    return r;
}

// --- Style sheet, cascade and key frames

QMT_IMPLEMENT_CLASS(TCSSWeightList, TIDList)
QMT_IMPLEMENT_CLASS(TCSSStyleMap, THtObjectDictionary)
QMT_IMPLEMENT_CLASS(TCSSKeyFrameList, TIDList)
QMT_IMPLEMENT_CLASS(TCSSKeyFrameMap, THtObjectDictionary)
QMT_IMPLEMENT_CLASS(TCSSAnimation, TObject)
QMT_IMPLEMENT_CLASS(TCSSStyleSheet, TObject)

namespace {

// How far a chain match got; lets the ancestor and sibling searches stop
// early instead of backtracking through every combination.
enum TChainMatch : uint8_t { chMatched, chFailsLocally, chFailsAllSiblings, chFailsCompletely };

// Tests one compound against one node. The active set is the node's own state plus the
// pseudo-class asked for, so ":before" can match although no node is in such a state. No negation
// may match under the same set.
bool CompoundHolds(const TCSSSelector* S, const THtmlNode* N, const TCSSPseudo& Pseudo) {
    const TCSSPseudo a = CurrentPCOf(N) + Pseudo;
    if (!S->RunTest(N, a)) return false;
    for (const TCSSSelector* n : S->SNot)
        if (n->RunTest(N, a)) return false;
    return true;
}

TChainMatch MatchChain(const TCSSSelector* S, const THtmlNode* N, const TCSSPseudo& Pseudo) {
    // Matches from right to left: S must fit N, and then the compound to its left must fit a node
    // in the relation that S->Position names. The codes tell the caller how far to look: a local
    // failure allows the next candidate, a failure of all siblings rules out the earlier siblings,
    // and a complete failure rules out the higher ancestors too.
    if (!CompoundHolds(S, N, Pseudo)) return chFailsLocally;
    const TCSSSelector* T = S->Parent;
    if (!T) return chMatched;
    switch (S->Position) {
    case spDescendant:
        // Tries the ancestors from the nearest outwards. A complete failure reported from one of
        // them ends the search, because a higher ancestor has only fewer nodes above it on which
        // the rest of the chain could match.
        for (const THtmlNode* a = N->Parent(); a; a = a->Parent()) {
            if (!IsElementNode(a)) continue;
            const TChainMatch r = MatchChain(T, a, Pseudo);
            if (r == chMatched || r == chFailsCompletely) return r;
        }
        return chFailsCompletely;
    case spChild: {
        const THtmlNode* p = N->Parent();
        if (!IsElementNode(p)) return chFailsCompletely;
        // The result is passed on unchanged. If the parent does not fit, that is a local failure,
        // and a descendant search further right may still try another ancestor.
        return MatchChain(T, p, Pseudo);
    }
    case spSibling: {
        const THtmlNode* s = PreviousElement(N);
        return s ? MatchChain(T, s, Pseudo) : chFailsAllSiblings;
    }
    case spAllSiblings:
        for (const THtmlNode* s = PreviousElement(N); s; s = PreviousElement(s)) {
            const TChainMatch r = MatchChain(T, s, Pseudo);
            // Earlier siblings share the parent and have fewer siblings before them, so any result
            // but a local failure would be the same for them, and the search can stop.
            if (r != chFailsLocally) return r;
        }
        return chFailsAllSiblings;
    }
    return chFailsCompletely;
}

const UString& SelectorsKey(const TObject* O) { return static_cast<const TCSSSelectors*>(O)->Key; }
const UString& KeyFrameListName(const TObject* O) { return static_cast<const TCSSKeyFrameList*>(O)->KeyFrameName; }

// A second entry for a selector of another sheet: same compound, same
// section, its own creation index; the chain to its left stays with its owner.
TCSSSelector* ShareSelector(const TCSSSelector* S) {
    // Parent and SNot are borrowed, so OwnsChain is cleared at once and the source sheet has to
    // outlive the copy. The fields are copied one by one; a field added to the class has to be
    // added here too, or shared rules would behave differently from their originals.
    auto* c = new TCSSSelector(S->Parent);
    c->OwnsChain = false;
    c->FirstPseudo = S->FirstPseudo;
    c->PseudoCount = S->PseudoCount;
    c->Position = S->Position;
    c->Tag = S->Tag;
    c->ID = S->ID;
    c->Condition = S->Condition;
    c->Universal = S->Universal;
    c->Classes = S->Classes;
    c->Pseudo = S->Pseudo;
    c->PseudoParam = S->PseudoParam;
    c->SNot = S->SNot;
    c->Section = S->Section;
    c->Weight = S->Weight;
    c->CreationIndex = S->CreationIndex;
    c->StartPos = S->StartPos;
    c->EndPos = S->EndPos;
    c->Test = S->Test;
    return c;
}

}  // namespace

// The list keeps its keys as signed numbers, but weights are unsigned. Comparing them unsigned
// keeps a weight with the top bit set behind the smaller ones instead of in front of them.
int TCSSWeightList::CompareIDs(int32_t A, int32_t B) const {
    const uint32_t a = uint32_t(A), b = uint32_t(B);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TCSSWeightList::AddValue(uint32_t Weight, uint32_t SelectorIndex, PCSSValue PValues) {
    // After every item not above (Weight, SelectorIndex): equal ones keep their order.
    const TIDItem* items = List();
    // The binary search needs a list already sorted by the same pair, so entries must come in
    // through this method only. A value with weight 16 and index 3 goes behind (16, 2) and (1, 9)
    // and before (256, 1).
    const TIDItem* at = std::upper_bound(items, items + Count(), std::pair(Weight, SelectorIndex),
                                         [](const std::pair<uint32_t, uint32_t>& k, const TIDItem& it) {
                                             const uint32_t w = uint32_t(it.FID);
                                             return k.first < w || (k.first == w && k.second < it.FTag);
                                         });
    const int32_t i = int32_t(at - items);
    InsertObject(i, int32_t(Weight), PValues);
    // The list is fetched again, because the insertion may have moved the items to another place
    // in memory.
    List()[i].FTag = SelectorIndex;
}

// The dictionary does not own the lists, since FLists does. It uses the same hash as the class
// records, which lets FindList look a class up by its stored hash.
TCSSStyleMap::TCSSStyleMap(bool APseudo)
    : THtObjectDictionary(15, false, THtNameOffset{&SelectorsKey, nullptr}, RSHash), IsPseudo(APseudo) {}

TCSSStyleMap::~TCSSStyleMap() { Clear(); }

// Puts a selector into the list for its key and creates the list on first use. In a pseudo map the
// key is the pseudo-class and the text is ignored. FLists owns the lists of both kinds and keeps
// them in order of creation.
void TCSSStyleMap::AddSelector(const UString& Key, TCSSSelector* SL, bool Distinct, TCSSPseudoClass APseudo) {
    TCSSSelectors* l = IsPseudo ? FindPseudoList(APseudo) : FindList(Key);
    if (!l) {
        l = new TCSSSelectors(false);
        l->Key = IsPseudo ? rtl::EnumName(APseudo) : Key;
        FLists.push_back(l);
        if (IsPseudo)
            PseudoMap.emplace_back(APseudo, l);
        else
            AddObject(l);
    }
    // Gathers all pseudo-classes used in this map. GetElementSelectors compares them with the
    // active ones and can skip the map when none is in common.
    if (IsPseudo) PseudoSet += SL->Pseudo;
    if (Distinct)
        l->DistinctAdd(SL);
    else
        l->Add(SL);
}

TCSSSelectors* TCSSStyleMap::FindList(UStringView Key) const { return static_cast<TCSSSelectors*>(Get(Key)); }

TCSSSelectors* TCSSStyleMap::FindList(int32_t Hash, UStringView Key) const {
    return static_cast<TCSSSelectors*>(GetHashed(Hash, Key));
}

// A linear search, which is enough for the few pseudo-classes a sheet uses.
TCSSSelectors* TCSSStyleMap::FindPseudoList(TCSSPseudoClass APseudo) const {
    for (const auto& [pc, l] : PseudoMap)
        if (pc == APseudo) return l;
    return nullptr;
}

TCSSSelectors* TCSSStyleMap::GetSelectors(int32_t Index) const {
    return Index >= 0 && size_t(Index) < FLists.size() ? FLists[size_t(Index)] : nullptr;
}

int32_t TCSSStyleMap::ListCount() const { return int32_t(FLists.size()); }

// Must run before the section is freed, since the lists point to its selectors. The inner loop
// goes backwards, so that a deletion does not shift entries still to be visited.
void TCSSStyleMap::RemoveSection(const TCSSSection* SC) {
    for (TCSSSelectors* l : FLists)
        for (int32_t i = l->Count() - 1; i >= 0; --i)
            if (l->GetSelector(i)->Section == SC) l->Delete(i);
}

void TCSSStyleMap::Clear() {
    // The dictionary and the pseudo map only refer to the lists, so they are emptied before FLists
    // frees them.
    THtObjectDictionary::Clear(15);
    PseudoMap.clear();
    PseudoSet = {};
    for (TCSSSelectors* l : FLists) delete l;
    FLists.clear();
}

// The sections are owned here and not through the percentage entries, because one section may
// stand under several percentages, as with "0%, 50%", or under none.
TCSSKeyFrameList::~TCSSKeyFrameList() {
    for (TCSSSection* s : FSections) delete s;
}

void TCSSKeyFrameList::AddSection(TCSSSection* ASection) {
    // The section is kept even if none of its selectors gives a valid percentage, so ownership
    // passes here in any case.
    FSections.push_back(ASection);
    for (int32_t k = 0; k < ASection->Selectors->Count(); ++k) {
        const UString& tag = ASection->Selectors->GetSelector(k)->Tag;
        double v = -1;
        if (tag == u"from") v = 0;
        else if (tag == u"to") v = 100;
        else if (tag.size() > 1 && tag.back() == u'%' && TryStrToFloat(Trim(tag.substr(0, tag.size() - 1)), v)) {
        } else continue;
        // Written as a negation so that NaN, for which both comparisons fail, is left out too.
        if (!(v >= 0 && v <= 100)) continue;
        const int32_t key = Round32(v);
        int32_t i = 0;
        // A later key frame of the same key replaces the earlier one.
        if (Find(key, i))
            PutObject(i, ASection);
        else
            AddObject(key, ASection);
    }
}

// Finds the key frame in force at a percentage: the last one whose key is not above it, or the
// first if all are above. With keys 0, 50 and 100 a value of 70 gives the frame of 50. This relies
// on ascending keys. Only an empty list yields nullptr.
TCSSSection* TCSSKeyFrameList::FindSection(float Percent) const {
    if (Count() == 0) return nullptr;
    const double p = std::isfinite(Percent) ? Percent : 0;
    const int64_t key = rtl::Round(p);
    int32_t r = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (Get(i) <= key) r = i;
    return static_cast<TCSSSection*>(GetObject(r));
}

TCSSKeyFrameMap::TCSSKeyFrameMap() : THtObjectDictionary(16, true, THtNameOffset{&KeyFrameListName, nullptr}, nullptr) {}

// Takes ownership of the section. A second @keyframes of the same name adds its frames to the
// existing list instead of starting a new one.
void TCSSKeyFrameMap::AddSection(const UString& KeyFrameName, TCSSSection* ASection) {
    TCSSKeyFrameList* l = GetKeyFrameList(KeyFrameName);
    if (!l) {
        l = new TCSSKeyFrameList(KeyFrameName);
        AddObject(l);
    }
    l->AddSection(ASection);
}

TCSSKeyFrameList* TCSSKeyFrameMap::GetKeyFrameList(UStringView KeyFrameName) const {
    return static_cast<TCSSKeyFrameList*>(Get(KeyFrameName));
}

// Moves the animation on by StepTime milliseconds and returns true when that passes a key frame,
// which is when new target values apply. With Time 1000 and steps 0, 50, 100, going from 490 to
// 510 ms means from 49 to 51 percent, so the step at 50 is passed.
bool TCSSAnimation::Step(int64_t StepTime) {
    // A duration of 0 would lead to a division by zero below, so such an animation does not move.
    if (Time <= 0) return false;
    if (Delay > 0) {
        // While the delay lasts, nothing else changes. The step that uses it up goes on and counts
        // in full as animation time.
        Delay = SaturateCast<int32_t>(int64_t(Delay) - StepTime);
        if (Delay > 0) return false;
    }
    const double newPercent = double(rtl::Round((double(TimePassed) + double(StepTime)) / Time * 100));
    const double oldPercent = double(rtl::Round(double(TimePassed) * 100 / Time));
    const int32_t n = int32_t(Steps.size());
    int32_t i = 0;
    while (i < n && Steps[size_t(i)] < oldPercent) ++i;
    const bool result = i < n - 1 && Steps[size_t(i)] < newPercent;
    auto span = [&](int32_t a, int32_t b) {
        // The time between two key frames: from 0 to 50 percent of 1000 ms is (50 - 0) * 1000 /
        // 100 = 500 ms. The product is made in 64 bits, so long durations do not overflow.
        return SaturateCast<int32_t>((int64_t(Steps[size_t(b)]) - Steps[size_t(a)]) * Time / 100);
    };
    if (result && i > 0)
        TransitionTime = span(i - 1, i);
    else if (n >= 2 && i == 0)
        TransitionTime = span(0, 1);
    TimePassed = SaturateCast<int32_t>(int64_t(TimePassed) + StepTime);
    // The end is reached only when the time is exceeded. One iteration is then counted off and the
    // time starts again at 0, without carrying over what was left of the step.
    if (TimePassed > Time) {
        --IterationCount;
        TimePassed = 0;
    }
    return result;
}

TCSSStyleSheet::TCSSStyleSheet() : fSections(new THtObjectList(true)), Tags(new TCSSStyleMap(false)) {}

// The maps go before the sections, since their lists point to selectors that the sections own.
TCSSStyleSheet::~TCSSStyleSheet() {
    delete Ids;
    delete Tags;
    delete Classes;
    delete Conditions;
    delete Pseudo;
    delete KeyFrames;
    delete fImports;
    delete fSections;
}

// Adds the rules of a text to the sheet; existing rules stay. A SetWeight of -1 lets each selector
// have its computed weight, any other value is given to all of them. Sections without values are
// dropped at once.
void TCSSStyleSheet::Parse(const UString& s, int32_t SetWeight, bool Custom) {
    if (Trim(s).empty()) return;
    TCSSParser p(s, true);
    while (p.NextSection()) {
        std::unique_ptr<TCSSSection> sc(p.TakeSection());
        if (!sc || sc->Values.empty()) continue;
        // A font-face rule describes no element. Its family name and source go to CustomFonts, and
        // the section is thrown away before selectors are built.
        if (sc->FontFace) {
            const TCSSValue* family = sc->ValuebyName(u"font-family");
            const TCSSValue* src = sc->ValuebyName(u"src");
            if (family && src && !family->Value.empty() && !src->Value.empty() &&
                !SameText(family->Value[0].Name, u"inherit"))
                CustomFonts.push_back({family->Value[0].Name, src->Value[0].Name});
            continue;
        }
        sc->BuildSelectors();
        if (!sc->KeyFrameName.empty()) {
            if (!KeyFrames) KeyFrames = new TCSSKeyFrameMap();
            // Copied out first, since the order in which call arguments are evaluated is open, and
            // after the release sc no longer points to the section whose member would be read.
            const UString name = sc->KeyFrameName;
            KeyFrames->AddSection(name, sc.release());
            continue;
        }
        sc->Custom = Custom;
        for (int32_t i = 0; i < sc->Selectors->Count(); ++i) {
            TCSSSelector* sel = sc->Selectors->GetSelector(i);
            sel->Weight = SetWeight == -1 ? uint32_t(sel->CalcWeight()) : uint32_t(SetWeight);
            PlaceSelector(sel, true);
        }
        // The flags spare work later: without any media condition in the sheet, matching does not
        // call CheckMedia at all.
        if (sc->MinWidth || sc->MaxWidth || sc->MinDeviceWidth || sc->MaxDeviceWidth)
            HasMediaQueries = HasMediaSizeQueries = true;
        if (!(sc->Medias == TCSSMedias{cmAll})) HasMediaQueries = true;
        // The sheet owns the section from here on. The maps already refer to its selectors, so it
        // has to live as long as they do.
        fSections->Add(sc.release());
    }
    // Imports are only listed, not loaded. Relative addresses are resolved against the sheet's own
    // URL when it has one.
    for (const TCSSImport& imp : p.Imports)
        Imports()->Add(URL.empty() ? imp.URI.Name : CombineUrl(URL, imp.URI.Name));
}

void TCSSStyleSheet::AddSelector(TCSSSelector* SL) { PlaceSelector(SL, true); }

// Files a selector under exactly one key, so its declarations are collected once per element. The
// order of the tests matters: "div.note" goes under the tag, ".note" under its class, "#x:hover"
// under the pseudo-class. GetElementSelectors looks in the same places, so a change here needs one
// there.
void TCSSStyleSheet::PlaceSelector(TCSSSelector* SL, bool Distinct) {
    ++SelectorCounter;
    // The index breaks ties between equal weights. Numbers from 1 to 9999 are kept: they come from
    // the built-in sheet, which counts from 1, and keep its rules behind those of other sheets
    // when Assign shares them. Anything else gets the next number of this sheet.
    if (SL->CreationIndex < 1 || SL->CreationIndex > 9999) SL->CreationIndex = SelectorCounter;
    auto pseudoMap = [&]() -> TCSSStyleMap* {
        if (!Pseudo) Pseudo = new TCSSStyleMap(true);
        return Pseudo;
    };
    auto map = [](TCSSStyleMap*& m) -> TCSSStyleMap* {
        if (!m) m = new TCSSStyleMap(false);
        return m;
    };
    // These rules style generated boxes, not the element itself, so they must not be found by tag
    // or class. The pseudo map is searched separately when such a box asks for its style.
    if (SL->Pseudo.Contains(pcBefore) || SL->Pseudo.Contains(pcAfter))
        pseudoMap()->AddSelector(UString(), SL, false, SL->FirstPseudo);
    else if (!SL->Tag.empty())
        Tags->AddSelector(SL->Tag, SL, Distinct && SL->PlainUniversal(), pcNone);
    else if (!SL->Pseudo.Empty())
        pseudoMap()->AddSelector(UString(), SL, false, SL->FirstPseudo);
    else if (!SL->ID.empty())
        map(Ids)->AddSelector(SL->ID, SL, false, pcNone);
    else if (!SL->Classes.empty())
        map(Classes)->AddSelector(SL->Classes[0].s, SL, false, pcNone);
    else if (!SL->Condition.empty())
        map(Conditions)->AddSelector(LowerAZ(SL->Condition), SL, false, pcNone);
    else if (!SL->SNot.empty())
        // ":not(.x)" alone applies to every element but those.
        Tags->AddSelector(UString(sAsterisk), SL, false, pcNone);
}

void TCSSStyleSheet::Clear() {
    // The maps are emptied before the sections are freed. Imports, custom fonts and the selector
    // counter are left as they are.
    for (TCSSStyleMap* m : {Ids, Tags, Classes, Conditions, Pseudo})
        if (m) m->Clear();
    fSections->Clear();
    FShared.clear();
    delete KeyFrames;
    KeyFrames = nullptr;
    HasMediaQueries = HasMediaSizeQueries = false;
}

void TCSSStyleSheet::ClearProp(UStringView PropName) {
    // Only this sheet's own sections: assigned ones belong to their sheet.
    for (int32_t i = 0; i < fSections->Count(); ++i) {
        auto* sc = static_cast<TCSSSection*>(fSections->Items(i));
        // Runs backwards, because a deletion moves the later values forward.
        for (int32_t j = sc->Count() - 1; j >= 0; --j)
            if (SameText(sc->Values[size_t(j)].Name, PropName)) sc->DeleteValue(j);
    }
}

void TCSSStyleSheet::ClearSection(UStringView Selector) {
    // Compares with the text that AsString makes of the first selector, so the argument must have
    // that form, for instance "ul>li" without blanks. The maps drop the section's selectors before
    // the section goes.
    for (int32_t i = fSections->Count() - 1; i >= 0; --i) {
        auto* sc = static_cast<TCSSSection*>(fSections->Items(i));
        if (sc->Selectors->Count() == 0 || sc->Selectors->GetSelector(0)->AsString() != Selector) continue;
        sc->Values.clear();
        for (TCSSStyleMap* m : {Ids, Tags, Classes, Conditions, Pseudo})
            if (m) m->RemoveSection(sc);
        fSections->Delete(i);
        delete sc;
    }
}

// Adds the rules of another sheet without copying their declarations: each selector gets an entry
// of its own in FShared, but still points to the source's section. The source has to outlive this
// sheet or its next Clear. Key frames, fonts and imports are not taken over.
void TCSSStyleSheet::Assign(const TCSSStyleSheet* Source) {
    if (!Source || Source == this) return;
    for (int32_t i = 0; i < Source->fSections->Count(); ++i) {
        const auto* sc = static_cast<const TCSSSection*>(Source->fSections->Items(i));
        for (int32_t j = 0; j < sc->Selectors->Count(); ++j) {
            FShared.emplace_back(ShareSelector(sc->Selectors->GetSelector(j)));
            // Never merged: the section stays the source's, unchanged.
            PlaceSelector(FShared.back().get(), false);
        }
    }
    HasMediaQueries = HasMediaQueries || Source->HasMediaQueries;
    HasMediaSizeQueries = HasMediaSizeQueries || Source->HasMediaSizeQueries;
}

TStringList* TCSSStyleSheet::Imports() {
    if (!fImports) fImports = new TStringList();
    return fImports;
}

UString TCSSStyleSheet::AsInlineString() const {
    // Goes through the maps and not through the sheet's own sections, so assigned rules are
    // included as well. A section with several selectors turns up more than once, hence the list
    // of those already written.
    std::vector<const TCSSSection*> seen;
    UString r;
    for (const TCSSStyleMap* m : {Tags, Ids, Pseudo, Classes, Conditions}) {
        if (!m) continue;
        for (int32_t i = 0; i < m->ListCount(); ++i) {
            const TCSSSelectors* l = m->GetSelectors(i);
            for (int32_t j = 0; j < l->Count(); ++j) {
                const TCSSSection* sc = l->GetSelector(j)->Section;
                if (!sc || std::find(seen.begin(), seen.end(), sc) != seen.end()) continue;
                seen.push_back(sc);
                const UString s = sc->AsInlineString();
                if (s.empty()) continue;
                if (!r.empty()) r.push_back(u' ');
                r += s;
            }
        }
    }
    return Trim(r);
}

// Looks only at the first section. That suits the sheets of single nodes, whose rules are written
// as "*{...}" and merged into one section where possible. The tokens are returned as a copy, empty
// when the property is missing.
TCSSTokens TCSSStyleSheet::ValuebyName(UStringView PropName) const {
    if (fSections->Count() == 0) return {};
    auto* sc = static_cast<TCSSSection*>(fSections->Items(0));
    const TCSSValue* v = sc->ValuebyName(LowerAZ(PropName));
    return v ? v->Value : TCSSTokens{};
}

// Tests one selector in full. If a pseudo-class is asked for, the selector has to name it itself;
// otherwise a plain "p" rule would also apply to the generated box before the paragraph.
bool TCSSStyleSheet::TestElement(const THtmlNode* E, const TCSSSelector* S, TCSSPseudo APseudo) {
    if (!E || !S) return false;
    if (!APseudo.Empty() && !(APseudo <= S->Pseudo)) return false;
    return MatchChain(S, E, APseudo) == chMatched;
}

// Collects the declarations that apply to E. Candidates come from the lists for its id, classes,
// tag and "*", from all bracket rules and from the active pseudo-classes, and each is then tested
// in full. The list receives pointers into the sections, so it is valid only while the sheets stay
// unchanged.
void TCSSStyleSheet::GetElementSelectors(const THtmlNode* E, TCSSWeightList* WL, TCSSPseudo APseudo,
                                         TCSSMedia AMedia, int32_t AMediaWidth, int32_t AMediaDeviceWidth) const {
    if (!E || !WL) return;
    auto add = [&](const TCSSSelectors* L) {
        if (!L) return;
        for (int32_t i = 0; i < L->Count(); ++i) {
            const TCSSSelector* s = L->GetSelector(i);
            const TCSSSection* sc = s->Section;
            // A section can be empty here because merging moved its values to the section before
            // it.
            if (!sc || sc->Values.empty()) continue;
            if (HasMediaQueries && !sc->CheckMedia(AMedia, AMediaWidth, AMediaDeviceWidth)) continue;
            if (!TestElement(E, s, APseudo)) continue;
            // Important declarations get an extra weight bit, which sorts them behind normal ones
            // of the same selector, so that they are applied later and win.
            for (const TCSSValue& v : sc->Values)
                WL->AddValue(v.Important ? s->Weight | CSSImportantWeight : s->Weight, uint32_t(s->CreationIndex),
                             const_cast<PCSSValue>(&v));
        }
    };
    const TCSSMatchNode* m = MatchNodeOf(E);
    // With a pseudo-class requested only the pseudo map is searched, since rules for generated
    // boxes are filed there and nowhere else.
    if (APseudo.Empty()) {
        if (Ids)
            if (const UString* id = AttrValue(E, u"id")) add(Ids->FindList(*id));
        if (Classes) {
            TClassesArray own;
            const TClassesArray* cls = &own;
            if (m)
                cls = &m->CSSClasses();
            else if (const UString* a = AttrValue(E, u"class"))
                own = CSSClassesOf(*a);
            for (const TCSSClassRec& c : *cls) add(Classes->FindList(c.hash, c.s));
        }
        add(Tags->FindList(E->Tag()));
        add(Tags->FindList(sAsterisk));
        // Bracket rules without tag, id, class or pseudo-class share no key that could be looked
        // up from the element, so all of their lists have to be tried.
        if (Conditions)
            for (int32_t i = 0; i < Conditions->ListCount(); ++i) add(Conditions->GetSelectors(i));
    }
    if (Pseudo) {
        // nth-child is added for each element, because it depends on position and not on a state
        // that a node would report. A list is searched only if its pseudo-class is in this set.
        const TCSSPseudo S = (m ? m->CurrentPC() : TCSSPseudo{}) + APseudo + TCSSPseudo{pcNthChild};
        if (!(S * Pseudo->PseudoSet).Empty())
            for (const auto& [pc, l] : Pseudo->PseudoMap)
                if (S.Contains(pc)) add(l);
    }
}

// Adds the values of the key frame in force. They get the weight of important declarations with
// index 0, which places them behind normal rules, so the animation overrides these.
void TCSSStyleSheet::GetAnimationSelectors(UStringView KeyFramesName, float Percent, TCSSWeightList* WL) const {
    if (!KeyFrames || !WL) return;
    const TCSSKeyFrameList* l = KeyFrames->GetKeyFrameList(KeyFramesName);
    const TCSSSection* sc = l ? l->FindSection(Percent) : nullptr;
    if (!sc) return;
    for (const TCSSValue& v : sc->Values) WL->AddValue(CSSImportantWeight, 0, const_cast<PCSSValue>(&v));
}

// Fills Steps with the percentages of the key frames, in the order that TCSSAnimation::Step
// expects. An unknown name leaves the list empty.
void TCSSStyleSheet::GetAnimationSteps(UStringView KeyFramesName, TCSSAnimationSteps& Steps) const {
    Steps.clear();
    const TCSSKeyFrameList* l = KeyFrames ? KeyFrames->GetKeyFrameList(KeyFramesName) : nullptr;
    if (!l) return;
    for (int32_t i = 0; i < l->Count(); ++i) Steps.push_back(l->Get(i));
}

// --- CSS values
// What a style asks of its element and surface; a style without an element
// is computed as that of a lone element.
namespace {

// Null for a style without an element and for a parent that carries no style. The helpers below
// follow the same pattern and return a neutral value instead of requiring an element.
TStyledHTMLNode* StyledParentOf(const TBaseElementStyle& S) {
    return S.fElement ? dynamic_cast<TStyledHTMLNode*>(S.fElement->Parent()) : nullptr;
}
const TBaseElementStyle* ParentStyleOf(const TBaseElementStyle& S) {
    const TStyledHTMLNode* p = StyledParentOf(S);
    return p ? p->fStyle : nullptr;
}
const TBaseElementStyle* RootStyleOf(const TBaseElementStyle& S) {
    return S.fElement ? S.fElement->RootNodeElement()->fStyle : nullptr;
}
// The width and height of the element's drawing rectangle.
void ElementDrawSize(const TBaseElementStyle& S, float& W, float& H) {
    W = H = 0;
    if (!S.fElement) return;
    if (const TRectF* r = S.fElement->GetDrawRect()) {
        W = r->Width();
        H = r->Height();
    }
}
// InnerWidth and InnerHeight of the containing block (for absolute and fixed
// positions the absolute parent), or of the element itself.
void ContainerBases(const TBaseElementStyle& S, const float*& W, const float*& H) {
    // Hands out pointers, not values: a percentage then follows the container when layout changes
    // its inner size. In exchange the pointers must be renewed when the node gets another
    // container, which SetPointers does. Both stay null without an element.
    W = H = nullptr;
    TStyledHTMLNode* e = S.fElement;
    if (!e) return;
    TStyledHTMLNode* c = S.Position() == epAbsolute || S.Position() == epFixed ? e->AbsoluteParent() : e->Container;
    if (!c) c = e;
    W = &c->InnerWidth;
    H = &c->InnerHeight;
}
void ElementBases(const TBaseElementStyle& S, const float*& W, const float*& H) {
    W = H = nullptr;
    if (!S.fElement) return;
    W = &S.fElement->InnerWidth;
    H = &S.fElement->InnerHeight;
}
bool ElementIsTag(const TBaseElementStyle& S, UStringView Tag) { return S.fElement && S.fElement->Tag() == Tag; }
bool ElementQuirksMode(const TBaseElementStyle& S) { return S.fElement && S.fElement->QuirksMode(); }
bool DocumentQuirksMode(const TBaseElementStyle& S) {
    return S.fElement && S.fElement->RootNodeElement()->QuirksMode();
}
void ElementStyleChanged(const TBaseElementStyle& S) {
    if (S.fElement) S.fElement->StyleChanged();
}
void ElementSetHasBackground(const TBaseElementStyle& S) {
    if (S.fElement) S.fElement->Flags.Include(efHasBackground);
}
// The styles of the direct children that have one. Setters that pass a value down the tree, such
// as the one for zoom, use it to recurse.
std::vector<TBaseElementStyle*> ChildStyles(const TBaseElementStyle& S) {
    std::vector<TBaseElementStyle*> r;
    if (!S.fElement) return r;
    for (int32_t i = 0; i < S.fElement->Count(); ++i)
        if (auto* c = dynamic_cast<TStyledHTMLNode*>(S.fElement->THtNode::GetNode(i)); c && c->fStyle)
            r.push_back(c->fStyle);
    return r;
}
// attr() of a generated node names an attribute of the element it belongs to.
UString ParentAttribute(const TBaseElementStyle& S, const UString& Name) {
    const THtNode* p = S.fElement ? S.fElement->Parent() : nullptr;
    return p ? p->GetAttribute(Name) : UString();
}
void ElementResetCounter(const TBaseElementStyle& S, TCSSTokenSequence& TS) {
    if (S.fElement) S.fElement->ResetCSSCounter(TS);
}
void ElementIncrementCounter(const TBaseElementStyle& S, const UString& Name) {
    if (S.fElement) S.fElement->IncrementCSSCounter(Name);
}
void SetElementContent(const TBaseElementStyle& S, const UString& Text) {
    if (S.fElement) S.fElement->SetContent(S.fElement->GetCSSContent(Text));
}
float SurfaceScale(const TBaseSurface* Surface) { return Surface ? Surface->ScaleFactor() : 1; }

}  // namespace

QMT_IMPLEMENT_CLASS(THtBorder, TObject)
QMT_IMPLEMENT_CLASS(TElementBackground, TObject)
QMT_IMPLEMENT_CLASS(TTransform, TObject)
QMT_IMPLEMENT_CLASS(TBoxReflect, TObject)
QMT_IMPLEMENT_CLASS(TElementShadow, TObject)

namespace {

inline bool IsKindOf(const TCSSToken* t, TCSSTokenType k) { return t && t->CType == k; }
inline bool IsWord(const TCSSToken* t, UStringView w) { return t && t->CType == ctIdent && SameText(t->Name, w); }
inline bool IsLength(const TCSSToken* t) {
    return t && (t->CType == ctNumber || t->CType == ctPercentage || t->CType == ctDimension);
}
// Document numbers can be any float; products of them must not overflow a Single.
inline float ToSingle(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}
// Rounds first and clamps then, so 255.4 gives 255 and a negative channel gives 0.
inline uint8_t ByteChannel(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Round(v), 0, 255)); }

// Leaves Value alone when the word is unknown, so callers can pass a field directly and test
// several enumerations in turn. Function tokens are accepted as well, which is how "rotate(...)"
// finds its transform type.
template <class E>
bool Keyword(UStringView Prefix, const TCSSToken* t, E& Value) {
    if (!t || (t->CType != ctIdent && t->CType != ctFunction)) return false;
    int32_t v = -1;
    if (!IsEnum2(Prefix, t->Name, EnumInfo<E>(), v)) return false;
    Value = static_cast<E>(v);
    return true;
}

// Steps past the arguments of the function the cursor is on, onto its ")".
void SkipFunction(TCSSTokenSequence& TS) {
    // A nested function is counted by its name token and its own parenthesis is not counted again.
    // In "blur(calc(1px))" the depth rises to 1 at calc, the first ")" brings it back to 0 and the
    // second one ends the skip.
    int32_t depth = 0;
    while (TS.Next()) {
        const TCSSTokenType k = TS.T->CType;
        if (k == ctFunction || k == ctOpenPar) {
            if (k == ctOpenPar && depth == 0) continue;  // the function's own "("
            if (k == ctFunction) ++depth;
        } else if (k == ctClosePar) {
            if (depth == 0) return;
            --depth;
        }
    }
}

const TFormatSettings& PointSettings() {
    // Made once and shared. The point as decimal separator is fixed, because CSS numbers do not
    // follow the settings of the system.
    static const TFormatSettings s = [] {
        TFormatSettings f;
        f.DecimalSeparator = u'.';
        return f;
    }();
    return s;
}

// Position keyword of a measure.
void SetPosition(TMeasure& M, float Percent, TMeasureFlag Flag) {
    // Position words are stored as percentages, left or top as 0, center as 50, right or bottom as
    // 100. The flag remembers that a word was used and which one.
    M.fValue = Percent;
    M.fMUnit = muPercent;
    M.Flags += Flag;
}

// Angles in degrees, 0 towards the top and growing clockwise, so right is 90 and bottom 180. The
// last line serves values outside the enumeration.
float DirectionAngle(TGradientDirection D) {
    switch (D) {
    case gsTop: return 0;
    case gsLeft: return -90;
    case gsRight: return 90;
    case gsBottom: return 180;
    case gsTopLeft: return -45;
    case gsTopRight: return 45;
    case gsBottomLeft: return -135;
    case gsBottomRight: return 135;
    }
    return 180;
}

TGradientDirection Corner(TGradientDirection A, TGradientDirection B) {
    // Accepts the two words in either order. Pairs that name no corner, such as the same side
    // twice, fall back to the first word.
    auto is = [&](TGradientDirection x, TGradientDirection y) { return (A == x && B == y) || (A == y && B == x); };
    if (is(gsLeft, gsTop)) return gsTopLeft;
    if (is(gsLeft, gsBottom)) return gsBottomLeft;
    if (is(gsRight, gsTop)) return gsTopRight;
    if (is(gsRight, gsBottom)) return gsBottomRight;
    return A;
}

// Side 0..3 named by the word after "border-"; -1 when none.
int32_t BorderSide(const UString& Param) {
    // The 7 is the length of "border-", with which Param has to begin. The order top, right,
    // bottom, left is the index order of the sides throughout the styles and the box geometry.
    const UStringView rest = UStringView(Param).substr(7);
    if (rest.starts_with(u"top")) return 0;
    if (rest.starts_with(u"right")) return 1;
    if (rest.starts_with(u"bottom")) return 2;
    if (rest.starts_with(u"left")) return 3;
    return -1;
}

// CSS's repetition of one to three values over four sides.
template <class Copy>
void RepeatSides(int32_t n, Copy copy) {
    // Calls copy(to, from) for the sides not given. One value goes to all sides. With "1px 2px"
    // the bottom takes the top's 1px and the left takes the right's 2px; with three values only
    // the left is missing and takes the right's. Four values need nothing.
    if (n <= 0 || n >= 4) return;
    if (n == 1) {
        copy(1, 0);
        copy(2, 0);
        copy(3, 0);
    } else {
        if (n < 3) copy(2, 0);
        copy(3, 1);
    }
}

}  // namespace

// TCSSTokenSequence

void TCSSTokenSequence::Init(TCSSTokens* PTokens, THtColorConversionProc AConversion) {
    // The sequence only refers to the tokens, which must outlive it. They are not constant either:
    // ReadColor stores the colours it has resolved in them.
    fPTokens = PTokens;
    Conversion = std::move(AConversion);
    Count = PTokens ? static_cast<int32_t>(PTokens->size()) : 0;
    Index = 0;
    Eof = Count == 0;
    if (Count > 0) T = &(*PTokens)[0];
}

bool TCSSTokenSequence::Next(int32_t Step) {
    // Saturating, so that no step leaves the range of the index.
    Index = SaturateCast<int32_t>(int64_t(Index) + Step);
    const bool in = Index >= 0 && Index < Count;
    Eof = !in;
    // Outside the list T is null, but the index is kept, so a later step back can return to a
    // valid token. DecodeAt depends on that.
    T = in ? &(*fPTokens)[size_t(Index)] : nullptr;
    return in;
}

PCSSToken TCSSTokenSequence::Peek(int32_t Offset) const {
    // Looks at another token without moving the cursor. Places before the start and behind the end
    // give null.
    const int64_t i = int64_t(Index) + Offset;
    return i >= 0 && i < Count ? &(*fPTokens)[size_t(i)] : nullptr;
}

bool TCSSTokenSequence::ReadColor(uint32_t& Color) {
    // Reads a colour at the cursor and changes Color only when one is recognised. A function is
    // read up to its ")", where the cursor stays; the other kinds do not move it. A bare number
    // stores its colour and still returns false, so loops over colour lists end there.
    if (!T) return false;
    bool result = true;
    bool set = false;
    switch (T->CType) {
    case ctIdent:
        // A colour name is looked up once and its result kept in the token. System colours, marked
        // by Flags 1, are looked up each time, so that a change of the system's colours takes
        // effect. "inherit" is left to the caller.
        if (T->Color == 0 || T->Flags == 1) {
            if (T->Color == 0 && SameText(T->Name, u"inherit")) return false;
            int32_t isSys = 0;
            T->Color = htmlHextoColorSys(T->Name, isSys);
            T->Flags = isSys;
        }
        if (T->Color != HtInvalidColor) {
            Color = T->Color;
            set = true;
        }
        break;
    case ctHash:
        // The parser resolves hash colours; a token made elsewhere is resolved here once.
        if (T->Color == 0) T->Color = htmlHextoColor(u"#" + T->Name);
        if (T->Color != HtInvalidColor) {
            Color = T->Color;
            set = true;
        }
        break;
    case ctNumber: {
        // "303030": the digits of a colour written without "#".
        const uint32_t c = htmlHextoColor(u"#" + T->Name);
        if (c != HtInvalidColor) {
            Color = c;
            set = true;
        }
        result = false;
        break;
    }
    case ctFunction: {
        uint32_t c = 0;
        int32_t channels = 0;
        // Shifts the first three numbers in as bytes, whatever the function is called; percentages
        // count as parts of 255. "rgb(255, 0, 128)" builds 0xFF, then 0xFF00, then 0xFF0080. A
        // fourth number is the opacity from 0 to 1: 0.5 becomes 128 and goes into the top byte.
        while (Next() && T->CType != ctClosePar) {
            const bool pct = T->CType == ctPercentage;
            if (T->CType != ctNumber && !pct) continue;
            const double v = T->AsFloat;
            if (channels < 3) {
                c = (c << 8) | ByteChannel(pct ? v * 255 / 100 : v);
            } else if (channels == 3) {
                const double a = std::clamp(pct ? v / 100 : v, 0.0, 1.0);
                c = (c & 0x00FFFFFFu) | (uint32_t(ByteChannel(a * 255)) << 24);
            }
            ++channels;
        }
        // Three channels without an opacity mean an opaque colour, so the top byte is filled.
        if (channels == 3) c |= 0xFF000000u;
        Color = c;
        set = true;
        break;
    }
    default:
        return false;
    }
    // The conversion works on the value handed out and not on the one kept in the token, so
    // applying the declaration again does not convert it twice.
    if (set && Conversion) Conversion(Color);
    return result;
}

// TMeasure

void TMeasure::SetAuto(bool Value) {
    // There is no flag for auto itself: a measure is auto when mfNotAuto is missing. Clearing all
    // flags therefore makes it auto, a form used in many places below.
    if (Value) Flags -= mfNotAuto;
    else Flags += mfNotAuto;
}

void TMeasure::SetMUnit(TMeasureUnit U) {
    // The cached pixel value depends on the unit, so a change has to drop it.
    if (U == fMUnit) return;
    fMUnit = U;
    Reset();
}

// Setting a number ends both the auto and the initial state, and mfZero is kept in step with the
// value, because the pixel getters look at that flag before they calculate. An unchanged value
// returns early with its flags and cache as they were.
void TMeasure::SetValue(float V) {
    if (V == fValue) return;
    fValue = V;
    Flags += mfNotAuto;
    if (V == 0) Flags += mfZero;
    else Flags -= mfZero;
    Flags -= mfInitial;
    Reset();
}

void TMeasure::SetPixels(int32_t N) { SetFPixels(float(N)); }

void TMeasure::SetFPixels(float V) {
    SetValue(V);
    // Set again here because SetValue returns early for an equal value: an auto measure that
    // already holds 0 would otherwise stay auto.
    Flags += mfNotAuto;
    if (V == 0) Flags += mfZero;  // SetValue keeps the flags of an unchanged value
    SetMUnit(muPX);
}

// Style is not copied, so em and zoom still refer to the owner of this measure. Parent, the base
// for percentages, does come from the source and has to be renewed when it belongs to another
// container.
void TMeasure::Assign(const TMeasure& Src) {
    fValue = Src.fValue;
    fMUnit = Src.fMUnit;
    Flags = Src.Flags;
    xPixels = Src.xPixels;
    Parent = Src.Parent;
}

// Pixels before rounding; HalfEven tells how to round them.
double TMeasure::RawPixels(bool& HalfEven) const {
    // Converts the value by its unit, with 96 pixels to the inch: 12pt is 12 * 96 / 72 = 16
    // pixels. The owner's zoom scales lengths but not percentages, whose base is already a
    // measured size.
    HalfEven = false;
    const double z = Style ? Style->Zoom : 1;
    const double v = fValue;
    switch (fMUnit) {
    case muPX: return v * z;
    // Without a base a percentage counts as 0 until SetPointers has run.
    case muPercent: return Parent ? v * *Parent / 100 : 0;
    case muIN: return v * z * 96;
    case muMM: return v * z * 96 / 25.4;
    case muPt: return v * z * 96 / 72;
    case muCM: return v * z * 96 / 2.54;
    case muPC: return v * z * 16;
    case muEX: return v * z * 11;
    case muEM: {
        if (!Style) return v * 16;  // no owner: the usual medium font
        // An em in the font size itself refers to the parent's font, as it would otherwise depend
        // on its own result: 1.5em under a parent of 16 gives 24. The address tells whether this
        // is that measure, so a copy held elsewhere is treated as an ordinary length.
        if (this == &Style->FontSize) {
            if (const TBaseElementStyle* ps = ParentStyleOf(*Style); ps && ps != Style)
                return MathRound(ps->IntFontSize) * v * z;
            HalfEven = z == 1;
            return v * (Parent ? *Parent : Style->IntFontSize) * z;
        }
        HalfEven = z == 1;
        return v * z * Style->IntFontSize;
    }
    case muREM:
        if (!Style) return v * 16;
        // A style without a styled parent is itself the root and cannot refer to the root's font
        // size, so a fixed 13 is used there.
        if (ParentStyleOf(*Style)) {
            const TBaseElementStyle* root = RootStyleOf(*Style);
            return MathRound(root ? root->IntFontSize : 13) * v * z;
        }
        return v * z * 13;
    case muVW: case muVH: {
        if (!Style) return 0;
        float w = 0, h = 0;
        ElementDrawSize(*Style, w, h);
        // One unit is a hundredth of the drawing rectangle, divided by the scale of the surface:
        // 50vw of a rectangle 800 wide at scale 2 is 200.
        return v * z * (fMUnit == muVW ? w : h) / 100 / Style->ScaleFactor();
    }
    default: return v;  // ms, s, deg and plain numbers
    }
}

int32_t TMeasure::GetPixels() const {
    if (GetAuto() || Flags.Contains(mfZero)) return 0;
    // Percentages, em, vw and vh depend on sizes that can change without notice to this measure,
    // so they are calculated on each call. The other units are cached, which is why a change of
    // zoom has to go through ResetPixelCaches.
    const bool cached = fMUnit != muPercent && fMUnit != muEM && fMUnit != muVW && fMUnit != muVH;
    if (cached && xPixels != MeasureNotComputed) return xPixels;
    bool halfEven = false;
    const double p = RawPixels(halfEven);
    xPixels = halfEven ? Round32(p) : MathRound(p);
    return xPixels;
}

// The exact value without rounding and without a cache. Times, angles and plain numbers are no
// lengths and give 0 here, whereas GetPixels returns their number.
float TMeasure::GetFPixels() const {
    if (GetAuto() || Flags.Contains(mfZero) || fValue == 0) return 0;
    if (fMUnit == muMS || fMUnit == muS || fMUnit == muDeg || fMUnit == muNone) return 0;
    bool halfEven = false;
    return ToSingle(RawPixels(halfEven));
}

void TMeasure::Decode(TCSSTokenSequence& TS) {
    // Reads the token at the cursor and does not move on, so the caller steps. All earlier flags
    // are dropped first and the measure starts as not auto; the cases below then clear or add
    // flags.
    Flags = {mfNotAuto};
    Reset();
    const TCSSToken* t = TS.T;
    auto put = [&](float v, TMeasureUnit u) {
        fValue = v;
        fMUnit = u;
    };
    if (t) switch (t->CType) {
        case ctNumber: put(t->AsFloat, muPX); break;
        case ctPercentage: put(t->AsFloat, muPercent); break;
        case ctDimension: put(t->AsFloat, t->MUnit); break;
        case ctFunction: Flags = {}; break;  // calc() and the like are not computed
        case ctIdent: {
            const UString w = LowerAZ(t->Name);
            // "medium" has two meanings, a font size of 18 or a line width of 2 pixels, and only
            // the identity of the measure tells which one applies.
            const bool fontSize = Style && this == &Style->FontSize;
            if (w == u"auto") {
                fValue = 0;
                Flags = {};
            } else if (w == u"inherit") Flags += mfInherit;
            else if (w == u"initial") Flags += mfInitial;
            else if (w == u"normal") Flags = {};
            else if (w == u"left") SetPosition(*this, 0, mfLeft);
            else if (w == u"center") SetPosition(*this, 50, mfCenter);
            else if (w == u"right") SetPosition(*this, 100, mfRight);
            else if (w == u"top") SetPosition(*this, 0, mfTop);
            else if (w == u"bottom") SetPosition(*this, 100, mfBottom);
            else if (w == u"thin") put(1, muPX);
            else if (w == u"thick") put(3, muPX);
            else if (w == u"medium") put(fontSize ? 18 : 2, muPX);
            else if (w == u"xx-small") put(9, muPX);
            else if (w == u"x-small") put(10, muPX);
            else if (w == u"small") put(14, muPX);
            else if (w == u"large") put(22, muPX);
            else if (w == u"xx-large") put(26, muPX);
            else if (w == u"smaller") put(80, muPercent);
            else if (w == u"larger") put(120, muPercent);
            break;
        }
        default: break;
        }
    // Done last for all cases alike, so that mfZero agrees with whatever value was stored.
    if (fValue == 0) Flags += mfZero;
}

// Reads the text of an HTML attribute such as "120", "50%" or "12px", where a number without a
// unit is kept as muNone. Text that does not start with a number leaves value and unit alone, so a
// caller can tell by the auto state whether anything was set.
void TMeasure::Parse(UStringView s) {
    if (s.empty()) return;
    Reset();
    if (s == u"auto") {
        fValue = 0;
        Flags -= mfNotAuto;
        return;
    }
    if (s == u"inherit") {
        Flags += mfInherit;
        return;
    }
    Flags -= mfInherit;
    // Takes the leading run of signs, points and digits as the number and what follows as the
    // unit. A run that is no number, such as "1.2.3", fails in the conversion below, and the
    // measure keeps its value.
    size_t n = 0;
    while (n < s.size() && (s[n] == u'-' || s[n] == u'.' || (s[n] >= u'0' && s[n] <= u'9'))) ++n;
    if (n == 0) return;
    TMeasureUnit u = muNone;
    if (n < s.size()) {
        const UChar a = s[n], b = n + 1 < s.size() ? s[n + 1] : 0;
        static constexpr std::pair<const char16_t*, TMeasureUnit> kUnits[] = {
            {u"cm", muCM}, {u"em", muEM}, {u"ex", muEX}, {u"in", muIN}, {u"mm", muMM}, {u"px", muPX},
            {u"pt", muPt}, {u"pc", muPC}, {u"vw", muVW}, {u"vh", muVH}};
        if (a == u'%') u = muPercent;
        else if (a == u'r') u = muREM;
        else if (a == u's') u = muS;
        else
            for (const auto& [name, unit] : kUnits)
                if (name[0] == a && name[1] == b) u = unit;
    }
    double v = 0;
    if (!TryStrToFloat(s.substr(0, n), v, PointSettings()) || !std::isfinite(v)) return;
    fValue = ToSingle(v);
    fMUnit = u;
    Flags += mfNotAuto;
    if (fValue == 0) Flags += mfZero;
    else Flags -= mfZero;
}

UString TMeasure::AsString() const {
    if (GetAuto()) return u"auto";
    if (Flags.Contains(mfZero)) return u"0";
    // The suffixes are indexed by unit, so their order must follow TMeasureUnit. The empty last
    // one serves plain numbers and values beyond the table.
    static constexpr const char16_t* kSuffix[] = {u"px", u"%",  u"in", u"mm", u"pt", u"cm", u"em", u"ex",
                                                  u"pc", u"ms", u"s",  u"rem", u"vw", u"vh", u"deg", u""};
    return FormatFloat(u"0.###", fValue, PointSettings()) + kSuffix[fMUnit <= muNone ? fMUnit : muNone];
}

// THtBorderStyle

int32_t THtBorderStyle::W() const {
    if (LineStyle == lsNone) return 0;
    // A line thinner than half a pixel would round to 0 and vanish, so any positive width gives at
    // least 1: 0.3px becomes 1. FW returns the exact width instead.
    const int32_t w = Width.GetPixels();
    return w == 0 && Width.GetFPixels() > 0 ? 1 : w;
}

float THtBorderStyle::FW() const { return LineStyle == lsNone ? 0 : Width.GetFPixels(); }

UString THtBorderStyle::CSS() const {
    return EnumName(LineStyle).substr(2) + u" " + htmlColortoStr(Color) + u" " + IntToStr(W()) + u"px";
}

void THtBorderStyle::DecodeStyle(TCSSTokenSequence& TS, bool Reset) {
    // The shorthand resets what it does not mention, so "border: solid" after an earlier "border:
    // 5px solid red" keeps neither width nor colour.
    if (Reset) {
        LineStyle = lsNone;
        Width.Flags = {};
        Width.SetMUnit(muPX);
        Width.Reset();
        Color = 0xFF000000;
    }
    for (; TS.T && TS.T->CType != ctComma; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            // The parts may come in any order. A word is tried as a line style first, then as a
            // width, and what remains is taken as a colour name.
            if (Keyword(u"ls", t, LineStyle)) break;
            if (IsWord(t, u"thin") || IsWord(t, u"thick")) Width.Decode(TS);
            else TS.ReadColor(Color);
            break;
        case ctNumber: case ctPercentage: case ctDimension: Width.Decode(TS); break;
        case ctHash: case ctFunction: TS.ReadColor(Color); break;
        default: break;
        }
    }
    // A line style without a width is drawn 3 pixels wide, since an auto width would count as 0
    // and make the border invisible.
    if (LineStyle != lsNone && Width.GetAuto()) Width.SetPixels(3);
}

// THtBorder

void THtBorder::Assign(const THtBorder& A) {
    for (int i = 0; i < 4; ++i) B[i].Assign(A.B[i]);
}

void THtBorder::Reset() {
    for (THtBorderStyle& s : B) {
        s.LineStyle = lsNone;
        s.Color = 0;
        s.Width.SetAuto(true);
        s.Width.Reset();
    }
}

void THtBorder::Decode(const UString& Param, TCSSTokenSequence& TS, TBaseElementStyle* Style) {
    // Handles every property whose name starts with "border", except border-spacing. The endings
    // "-radius", "-color", "-width" and "-style" are tested first, each for the shorthand and the
    // single side; only what is left can be a complete border.
    const UStringView p = Param;
    const int32_t side = p.starts_with(u"border-") ? BorderSide(Param) : -1;
    // Up to four values of the current declaration, each read by Read into index 0..3; a "," ends them.
    auto readFour = [&](auto read) {
        int32_t n = 0;
        while (TS.T && n < 4 && TS.T->CType != ctComma) {
            // The index moves on only when Read accepts the token, so a token of another kind is
            // passed over without leaving a gap among the sides.
            if (read(n)) ++n;
            TS.Next();
        }
        return n;
    };
    auto defaultWidths = [&] {
        for (THtBorderStyle& s : B)
            if (s.LineStyle != lsNone && s.Width.GetAuto()) s.Width.SetPixels(3);
    };
    if (p.ends_with(u"-radius")) {
        if (p == u"border-radius") {
            int32_t n = 0;
            while (TS.T && TS.T->CType != ctComma) {
                if (IsKindOf(TS.T, ctDelimiter) && TS.T->Name == u"/") {
                    if (n > 0 && IsLength(TS.Peek(1))) {
                        TS.Next();
                        B[n - 1].Radius2.Decode(TS);
                    }
                } else if (n < 4 && (IsLength(TS.T) || TS.T->CType == ctIdent)) {
                    B[n].Radius.Decode(TS);
                    // One value gives a round corner, so the vertical radius starts as a copy of
                    // the horizontal one.
                    B[n].Radius2.Assign(B[n].Radius);
                    ++n;
                }
                TS.Next();
            }
            RepeatSides(n, [&](int to, int from) {
                B[to].Radius.Assign(B[from].Radius);
                B[to].Radius2.Assign(B[from].Radius2);
            });
            // The style keeps the first corner's radius in pixels as its single value;
            // SetBorderRadius writes that same field.
            if (Style && n > 0) Style->fBorderRadius = B[0].Radius.GetFPixels();
            return;
        }
        // The corners run clockwise from the top left, so index i lies at the start of side i.
        static constexpr const char16_t* kCorners[] = {u"border-top-left-radius", u"border-top-right-radius",
                                                       u"border-bottom-right-radius", u"border-bottom-left-radius"};
        for (int i = 0; i < 4; ++i)
            if (p == kCorners[i] && TS.T) {
                B[i].Radius.Decode(TS);
                B[i].Radius2.Assign(B[i].Radius);
            }
        return;
    }
    if (p.ends_with(u"-color")) {
        if (p == u"border-color") {
            // Reads into copies and writes them back only after at least one colour was
            // understood, so an unreadable list leaves all sides as they were.
            uint32_t c[4] = {B[0].Color, B[1].Color, B[2].Color, B[3].Color};
            int32_t n = 0;
            while (TS.T && n < 4 && TS.ReadColor(c[n])) {
                ++n;
                TS.Next();
            }
            RepeatSides(n, [&](int to, int from) { c[to] = c[from]; });
            if (n == 0) return;
            for (int i = 0; i < 4; ++i) B[i].Color = c[i];
            if (Style) Style->fBorderColor = c[0];
        } else if (side >= 0) {
            TS.ReadColor(B[side].Color);
        }
        return;
    }
    if (p.ends_with(u"-width")) {
        if (p == u"border-width") {
            const int32_t n = readFour([&](int32_t i) {
                if (!IsLength(TS.T) && TS.T->CType != ctIdent) return false;
                B[i].Width.Decode(TS);
                return true;
            });
            RepeatSides(n, [&](int to, int from) { B[to].Width.Assign(B[from].Width); });
        } else if (side >= 0 && TS.T) {
            B[side].Width.Decode(TS);
        }
        return;
    }
    if (p.ends_with(u"-style")) {
        if (p == u"border-style") {
            const int32_t n = readFour([&](int32_t i) { return Keyword(u"ls", TS.T, B[i].LineStyle); });
            RepeatSides(n, [&](int to, int from) { B[to].LineStyle = B[from].LineStyle; });
            // "border-style: solid" alone has to show a border, so sides that have a style but no
            // width get the default one.
            defaultWidths();
        } else if (side >= 0) {
            Keyword(u"ls", TS.T, B[side].LineStyle);
        }
        return;
    }
    if (p == u"border-collapse") {
        if (Style) Keyword(u"bc", TS.T, Style->BorderCollapse);
        return;
    }
    if (p == u"border" || (side >= 0 && (p == u"border-top" || p == u"border-right" || p == u"border-bottom" ||
                                         p == u"border-left"))) {
        // The shorthand is read into a copy of the first side, which brings along owner and
        // percentage base. Afterwards only width, style and colour go to the sides concerned, so
        // the radii set by other declarations survive.
        THtBorderStyle s = B[0];
        s.DecodeStyle(TS, true);
        for (int i = 0; i < 4; ++i)
            if (side < 0 || side == i) {
                B[i].Width.Assign(s.Width);
                B[i].LineStyle = s.LineStyle;
                B[i].Color = s.Color;
            }
    }
}

UString THtBorder::CSS() const {
    static constexpr const char16_t* kNames[] = {u"border-top: ", u"border-right: ", u"border-bottom: ",
                                                 u"border-left: "};
    UString r;
    for (int i = 0; i < 4; ++i)
        if (B[i].LineStyle != lsNone) r += kNames[i] + B[i].CSS() + u";";
    return r;
}

bool THtBorder::Same(const THtBorder& A) const {
    for (int i = 0; i < 4; ++i) {
        const THtBorderStyle &a = B[i], &b = A.B[i];
        if (a.LineStyle != b.LineStyle || a.Color != b.Color || a.Width.fValue != b.Width.fValue ||
            a.Radius.fValue != b.Radius.fValue)
            return false;
    }
    return true;
}

// TGradient, TElementBackground

bool TGradient::Same(const TGradient& G) const {
    if (Direction != G.Direction || Angle != G.Angle || Colors.size() != G.Colors.size()) return false;
    for (size_t i = 0; i < Colors.size(); ++i) {
        const TGradientStop &a = Colors[i], &b = G.Colors[i];
        if (a.Color != b.Color || a.Pos.fValue != b.Pos.fValue || a.Pos.fMUnit != b.Pos.fMUnit ||
            a.Pos.GetAuto() != b.Pos.GetAuto())
            return false;
    }
    return true;
}

namespace {

// The direction words after "(" of a gradient: an optional "to", one or two side words.
bool ReadGradientDirection(TCSSTokenSequence& TS, TGradient& G) {
    // Reads the direction and leaves the cursor on the first token behind it. "to left top" gives
    // the corner top left with an angle of -45. A false result means that no side word stood there
    // and the gradient keeps the direction it had.
    const bool to = IsWord(TS.T, u"to");
    if (to) TS.Next();
    TGradientDirection d1 = gsBottom, d2 = gsBottom;
    if (!Keyword(u"gs", TS.T, d1)) return false;
    TS.Next();
    if (Keyword(u"gs", TS.T, d2)) {
        d1 = Corner(d1, d2);
        TS.Next();
    } else if (!to && d1 == gsTop) {
        d1 = gsBottom;  // the old form names the side it starts from
    }
    G.Direction = d1;
    G.Angle = DirectionAngle(d1);
    return true;
}

// "linear-gradient(...)", the cursor on the function; false when a stop's colour cannot be read.
bool ParseLinearGradient(TCSSTokenSequence& TS, TGradient& G) {
    // Without a direction a gradient runs to the bottom, 180 degrees. The cursor ends on the
    // closing ")", and the loop of the caller steps over it.
    G.Angle = 180;
    G.Direction = gsBottom;
    G.Colors.clear();
    TS.Next();
    if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
    if (!ReadGradientDirection(TS, G) && IsKindOf(TS.T, ctDimension) && TS.T->MUnit == muDeg) {
        G.Angle = TS.T->AsFloat;
        TS.Next();
    }
    bool ok = true;
    for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
        const TCSSTokenType k = TS.T->CType;
        if (k == ctIdent || k == ctHash || k == ctFunction) {
            TGradientStop stop;
            if (!TS.ReadColor(stop.Color)) {
                ok = false;
                break;
            }
            G.Colors.push_back(stop);
        } else if ((k == ctPercentage || k == ctDimension) && !G.Colors.empty()) {
            // A length or percentage belongs to the colour before it; one that comes before the
            // first colour has nothing to refer to and is ignored.
            G.Colors.back().Pos.Decode(TS);
        }
    }
    // Stops without a position are spread evenly by their index: three colours stand at 0, 50 and
    // 100 percent. Positions that were written are kept. A single stop gets 0, which avoids
    // dividing by zero.
    const size_t n = G.Colors.size();
    for (size_t i = 0; i < n; ++i) {
        TMeasure& pos = G.Colors[i].Pos;
        if (!pos.GetAuto()) continue;
        pos.Flags = {mfNotAuto};
        pos.fMUnit = muPercent;
        pos.fValue = n > 1 ? float(double(i) * 100 / double(n - 1)) : 0;
        if (pos.fValue == 0) pos.Flags += mfZero;
    }
    return ok;
}

// Decodes the token at Index into M, the cursor back where it was.
void DecodeAt(TMeasure& M, TCSSTokenSequence& TS, int32_t Index) {
    // Index must be a place inside the list, since T is used without a test. Steps are relative,
    // so the distance back is worked out from where the cursor then stands, even if it started
    // behind the end.
    const int32_t here = TS.Index;
    TS.Next(Index - here);
    if (TS.T->CType == ctNumber) M.SetPixels(MathRound(TS.T->AsFloat));
    else if (IsWord(TS.T, u"middle")) {
        M.Flags = {mfNotAuto};
        SetPosition(M, 50, mfCenter);
        M.Reset();
    } else M.Decode(TS);
    TS.Next(here - TS.Index);
}

}  // namespace

void TElementBackground::Parse(TCSSTokenSequence& TS) {
    // Values that start with "-" are vendor forms that are not understood here, so the background
    // stays as it was.
    if (!TS.T || (!TS.T->Name.empty() && TS.T->Name[0] == u'-')) return;
    Gradient.Colors.clear();
    // The position parts are only noted in the loop and decoded at the end, because their meaning
    // depends on what came before: the first number is horizontal, the second vertical. In "center
    // 10px" the word takes x, which was still free, and the length takes y.
    int32_t x = -1, y = -1;
    auto position = [&](bool vertical) { (vertical ? y : x) = TS.Index; };
    for (bool more = true; more && TS.T; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            if (IsWord(t, u"none")) {
                Color = HtNoneColor;
                Image.clear();
                return;
            }
            // A colour already resolved in the token is taken at once. Otherwise the word is tried
            // against the keyword sets and positions first, and only what remains is looked up as
            // a colour name.
            if (t->Color != 0) TS.ReadColor(Color);
            else if (Keyword(u"br", t, BgRepeat) || Keyword(u"bo", t, Origin) || Keyword(u"ba", t, Attachment)) {
            } else if (IsWord(t, u"left") || IsWord(t, u"right")) position(false);
            else if (IsWord(t, u"top") || IsWord(t, u"bottom") || IsWord(t, u"middle")) position(true);
            else if (IsWord(t, u"center")) position(x >= 0);
            else TS.ReadColor(Color);
            break;
        case ctNumber: case ctDimension: position(x >= 0); break;
        case ctHash: TS.ReadColor(Color); break;
        case ctURI: Image = HTTPDecode(t->Name); break;
        case ctFunction: {
            const UString name = LowerAZ(t->Name);
            if (name == u"linear-gradient") {
                more = ParseLinearGradient(TS, Gradient);
            } else if (name == u"blur") {
                // The cursor is on the function name, so its "(" is one token ahead and the
                // argument two.
                if (const TCSSToken* a = TS.Peek(2); IsLength(a)) Blur = a->AsFloat;
                SkipFunction(TS);
            } else if (name.starts_with(u"rgb")) {
                TS.ReadColor(Color);
            } else {
                // The arguments of an unknown function have to be skipped, or its numbers would be
                // taken for a position.
                SkipFunction(TS);
            }
            break;
        }
        default: break;
        }
        if (!more) break;
    }
    if (x >= 0) DecodeAt(PositionX, TS, x);
    if (y >= 0) DecodeAt(PositionY, TS, y);
}

bool TElementBackground::Present() const {
    // A colour counts only if its top byte, the opacity, is not 0, so a transparent colour with
    // neither gradient nor image is no background.
    return (Color != HtNoneColor && (Color >> 24) != 0) || !Gradient.Colors.empty() || !Image.empty();
}

void TElementBackground::Assign(const TElementBackground& B) {
    Color = B.Color;
    Image = B.Image;
    Gradient = B.Gradient;
    BgRepeat = B.BgRepeat;
    Origin = B.Origin;
    Attachment = B.Attachment;
    BackgroundSize = B.BackgroundSize;  // a change of size must repaint
    SizeX.Assign(B.SizeX);
    SizeY.Assign(B.SizeY);
    PositionX.Assign(B.PositionX);
    PositionY.Assign(B.PositionY);
    Blur = B.Blur;
}

void TElementBackground::Reset() {
    Color = HtTransparentColor;
    Image.clear();
    fImage.clear();
    Gradient.Colors.clear();
    Blur = 0;
}

// TTransform

void TTransform::Decode(TCSSTokenSequence& TS) {
    Items.clear();
    TTransformType tt = ttNone;
    while (Keyword(u"tt", TS.T, tt)) {
        TTransformItem& item = Items.emplace_back();
        item.TransformType = tt;
        const bool call = TS.T->CType == ctFunction;
        TS.Next();
        if (call) {
            if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
            for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
                if (TS.T->CType == ctComma || TS.T->CType == ctSpace) continue;
                TMeasure& m = item.Values.emplace_back();
                m.Style = Style;
                m.Decode(TS);
            }
            TS.Next();
        }
        // Fills in the second argument where CSS allows leaving it out: "scale(2)" becomes 2 and
        // 2, "translate(10px)" becomes 10px and 0. TranslateY and ScaleY read argument 1 and would
        // otherwise find nothing.
        if ((tt == ttTranslate || tt == ttTranslate3d || tt == ttScale) && item.Values.size() == 1) {
            TMeasure second = item.Values[0];
            if (tt != ttScale) {
                second.fValue = 0;
                second.Flags += mfZero;
                second.Reset();
            }
            item.Values.push_back(second);
        }
    }
}

void TTransform::DecodeOrigin(TCSSTokenSequence& TS) {
    OriginX.Decode(TS);
    if (TS.Next()) OriginY.Decode(TS);
}

bool TTransform::Same(const TTransform& T) const {
    if (Items.size() != T.Items.size()) return false;
    // Without any function the origin has no effect, so two empty transforms are equal whatever
    // their origins.
    if (Items.empty()) return true;
    if (OriginX.Flags != T.OriginX.Flags || OriginY.Flags != T.OriginY.Flags) return false;
    for (size_t i = 0; i < Items.size(); ++i) {
        const TTransformItem &a = Items[i], &b = T.Items[i];
        if (a.TransformType != b.TransformType || a.Values.size() != b.Values.size()) return false;
        for (size_t k = 0; k < a.Values.size(); ++k)
            if (a.Values[k].fValue != b.Values[k].fValue) return false;
    }
    return true;
}

void TTransform::Reset() {
    Items.clear();
    OriginX.Style = Style;
    OriginY.Style = Style;
}

void TTransform::Assign(const TTransform& ATransform) {
    Items = ATransform.Items;
    OriginX.Assign(ATransform.OriginX);
    OriginY.Assign(ATransform.OriginY);
}

PMeasure TTransform::Find(std::initializer_list<std::pair<TTransformType, size_t>> Where) {
    // Returns the first item that fits one of the type and argument pairs. The pointer leads into
    // Items and is valid only as long as that item exists.
    for (TTransformItem& item : Items)
        for (const auto& [type, arg] : Where)
            if (item.TransformType == type && arg < item.Values.size()) return &item.Values[arg];
    return nullptr;
}

PMeasure TTransform::Require(std::initializer_list<std::pair<TTransformType, size_t>> Where, TTransformType Add,
                             float Value, bool Pixels) {
    // Like Find, but adds a function with the neutral value when none is there, so the caller
    // always gets a measure to work with: 0 for moves and rotations, 1 for scales.
    if (PMeasure m = Find(Where)) return m;
    TTransformItem& item = Items.emplace_back();
    item.TransformType = Add;
    TMeasure& m = item.Values.emplace_back();
    m.Style = Style;
    m.fValue = Value;
    // A move starts as a real length. A scale or rotation is left auto, which marks it as not set
    // until SetValue gives it another number.
    m.Flags = Pixels ? TMeasureFlags{mfNotAuto} : TMeasureFlags{};
    if (Value == 0 && Pixels) m.Flags += mfZero;
    return &m;
}

namespace {
// The setters change a function that is already in the list and do nothing when there is none;
// they do not extend the transform.
void SetIfFound(PMeasure m, float Value) {
    if (m) m->SetValue(Value);
}
}  // namespace

void TTransform::SetRotation(float Value) { SetIfFound(Rotate(false), Value); }
void TTransform::SetRotationX(float Value) { SetIfFound(RotateX(false), Value); }
void TTransform::SetScaleX(float Value) { SetIfFound(ScaleX(false), Value); }
void TTransform::SetScaleY(float Value) { SetIfFound(ScaleY(false), Value); }
void TTransform::SetTranslateX(float Value) { SetIfFound(TranslateX(false), Value); }
void TTransform::SetTranslateY(float Value) { SetIfFound(TranslateY(false), Value); }

PMeasure TTransform::TranslateX(bool Required) {
    const auto where = {std::pair{ttTranslate, size_t(0)}, {ttTranslateX, 0}, {ttTranslate3d, 0}};
    return Required ? Require(where, ttTranslateX, 0, true) : Find(where);
}
// The vertical part is the second argument of the combined functions, but the only one of
// translateY, hence the different argument numbers.
PMeasure TTransform::TranslateY(bool Required) {
    const auto where = {std::pair{ttTranslate, size_t(1)}, {ttTranslate3d, 1}, {ttTranslateY, 0}};
    return Required ? Require(where, ttTranslateY, 0, true) : Find(where);
}
PMeasure TTransform::ScaleX(bool Required) {
    const auto where = {std::pair{ttScale, size_t(0)}, {ttScaleX, 0}};
    return Required ? Require(where, ttScaleX, 1, false) : Find(where);
}
PMeasure TTransform::ScaleY(bool Required) {
    const auto where = {std::pair{ttScale, size_t(1)}, {ttScaleY, 0}};
    return Required ? Require(where, ttScaleY, 1, false) : Find(where);
}
PMeasure TTransform::Rotate(bool Required) {
    const auto where = {std::pair{ttRotate, size_t(0)}};
    return Required ? Require(where, ttRotate, 0, false) : Find(where);
}
PMeasure TTransform::RotateX(bool Required) {
    const auto where = {std::pair{ttRotateX, size_t(0)}};
    return Required ? Require(where, ttRotateX, 0, false) : Find(where);
}

// TBoxReflect

void TBoxReflect::Decode(TCSSTokenSequence& TS) {
    // If the value does not start with a known direction word, the whole declaration is ignored
    // and the earlier settings remain.
    if (!TS.T || TS.T->CType != ctIdent || !Keyword(u"br", TS.T, Position)) return;
    for (TS.Next(); TS.T; TS.Next()) {
        if (IsLength(TS.T)) {
            Offset.Decode(TS);
        } else if (TS.T->CType == ctFunction && SameText(TS.T->Name, u"linear-gradient")) {
            Gradient.Colors.clear();
            TS.Next();
            if (IsKindOf(TS.T, ctOpenPar)) TS.Next();
            ReadGradientDirection(TS, Gradient);
            for (; TS.T && TS.T->CType != ctClosePar; TS.Next()) {
                const TCSSTokenType k = TS.T->CType;
                if (k == ctIdent || k == ctHash || k == ctFunction) {
                    TGradientStop stop;
                    if (!TS.ReadColor(stop.Color)) continue;
                    stop.Pos.Flags = {mfNotAuto};
                    stop.Pos.fMUnit = muPercent;
                    // The first colour starts at 0 percent and each later one at 100; a position
                    // written behind a colour replaces this default.
                    stop.Pos.fValue = Gradient.Colors.empty() ? 0 : 100;
                    if (stop.Pos.fValue == 0) stop.Pos.Flags += mfZero;
                    Gradient.Colors.push_back(stop);
                } else if ((k == ctPercentage || k == ctDimension) && !Gradient.Colors.empty()) {
                    Gradient.Colors.back().Pos.Decode(TS);
                }
            }
        }
    }
}

void TBoxReflect::Assign(const TBoxReflect& BR) {
    Position = BR.Position;
    Offset.Assign(BR.Offset);
    Gradient = BR.Gradient;
}

// TElementShadow

TElementShadow::~TElementShadow() { FreeCache(); }

void TElementShadow::FreeCache() { FreeAndNil(ShadowCache); }

void TElementShadow::Parse(TCSSTokenSequence& TS) {
    // An optional first word is either "inset" or passed over. Then come the horizontal offset,
    // the vertical offset and the blur, an optional spread that is skipped, and the colour.
    Inset = false;
    if (IsKindOf(TS.T, ctIdent)) {
        Inset = SameText(TS.T->Name, u"inset");
        TS.Next();
    }
    for (TMeasure* m : {&HOffset, &VOffset, &Blur}) {
        if (!TS.T) break;
        m->Decode(TS);
        TS.Next();
    }
    if (IsKindOf(TS.T, ctDimension)) {  // the spread is not drawn
        if (!TS.Next()) return;
    }
    if (TS.T) TS.ReadColor(Color);
    // Opacity is what hides a shadow after Reset, so a newly read one has to be switched on again.
    Opacity = 1;
}

void TElementShadow::ParseTextShadow(TCSSTokenSequence& TS) {
    // The colour of a text shadow may stand before or behind the lengths, so it is looked for in
    // both places.
    if (TS.T && (TS.T->CType == ctIdent || TS.T->CType == ctHash || TS.T->CType == ctFunction)) {
        TS.ReadColor(Color);
        TS.Next();
    }
    for (TMeasure* m : {&HOffset, &VOffset, &Blur}) {
        if (!TS.T) break;
        m->Decode(TS);
        TS.Next();
    }
    if (TS.T) TS.ReadColor(Color);
    Opacity = 1;
}

bool TElementShadow::NoShadow() const {
    // After Reset all three lengths are auto, which counts as no shadow even though the object
    // still exists.
    return HOffset.GetAuto() || VOffset.GetAuto() || Blur.GetAuto() || Opacity == 0;
}

bool TElementShadow::Same(const TElementShadow& ES) const {
    if (Color == 0 && ES.Color == 0) return true;
    return Color == ES.Color && HOffset.fValue == ES.HOffset.fValue && VOffset.fValue == ES.VOffset.fValue &&
           Blur.fValue == ES.Blur.fValue && Opacity == ES.Opacity && Inset == ES.Inset;
}

void TElementShadow::Assign(const TElementShadow& ES) {
    // The cached shadow belongs to the old values, so it has to go before the new ones are taken
    // over.
    FreeCache();
    HOffset.Assign(ES.HOffset);
    VOffset.Assign(ES.VOffset);
    Blur.Assign(ES.Blur);
    Color = ES.Color;
    Opacity = ES.Opacity;
    Inset = ES.Inset;
}

void TElementShadow::Reset() {
    HOffset.SetAuto(true);
    VOffset.SetAuto(true);
    Blur.SetAuto(true);
    Opacity = 0;
    Color = 0;
}

// --- Computed style

QMT_IMPLEMENT_CLASS(TCSSTransition, TObject)

TBaseElementStyle* TElementStyleClass::Create() const { return new TBaseElementStyle(); }

const TElementStyleClass& TBaseElementStyle::StaticClass() {
    static const TElementStyleClass cls("TBaseElementStyle", &TObject::StaticClass());
    return cls;
}
const TElementStyleClass* TBaseElementStyle::ClassType() const { return &StaticClass(); }

// The plain lengths of a style in a fixed order. Binding, resetting, comparing and copying all run
// over this list, so a new length needs an entry here and a larger array size, and nothing else
// for these four.
std::array<TMeasure*, 24> TBaseElementStyle::Measures() {
    return {&Margin[0], &Margin[1], &Margin[2], &Margin[3], &Padding[0], &Padding[1], &Padding[2], &Padding[3],
            &FontSize, &Left, &Top, &Right, &Bottom, &Width, &Height, &MinHeight, &MaxHeight, &MinWidth,
            &MaxWidth, &LineHeight, &BorderSpacingX, &BorderSpacingY, &TextIndent, &LetterSpacing};
}

std::array<const TMeasure*, 24> TBaseElementStyle::Measures() const {
    std::array<const TMeasure*, 24> r{};
    // The cast only serves to share the list; nothing is written through it.
    const auto m = const_cast<TBaseElementStyle*>(this)->Measures();
    std::copy(m.begin(), m.end(), r.begin());
    return r;
}

namespace {

void BindShadow(TElementShadow* S, TBaseElementStyle* Style) {
    // The lengths of a shadow need the owning style for em and zoom. Without the binding they
    // would be calculated as if there were no style at all.
    if (!S) return;
    S->HOffset.Style = S->VOffset.Style = S->Blur.Style = Style;
}

void BindTransform(TTransform* T, TBaseElementStyle* Style) {
    if (!T) return;
    T->Style = Style;
    T->OriginX.Style = T->OriginY.Style = Style;
    // The arguments of each function are bound as well. Items copied from another style still
    // point to that one until this has run.
    for (TTransformItem& item : T->Items)
        for (TMeasure& m : item.Values) m.Style = Style;
}

template <class T>
void CopyOrFree(T*& Own, const T* Src, std::function<T*()> Make) {
    if (!Src) {
        FreeAndNil(Own);
        return;
    }
    if (!Own) Own = Make();
    Own->Assign(*Src);
}

// The fields a restyle starts from zero, BorderCollapse through Draggable.
template <class Style>
auto ZeroedFields(Style& S) {
    // A tuple of references, not of copies: Reset writes through it, and Assign copies one whole
    // tuple to another. A field added here takes part in both; one that must not be zeroed by a
    // restyle belongs in CopiedFields only.
    return std::tie(S.BorderCollapse, S.HAlign, S.VAlign, S.fDisplay, S.Float, S.fPosition, S.ZIndex, S.Clear,
                    S.TextStyle, S.OverflowX, S.OverflowY, S.Zoom, S.ListStyleType, S.WhiteSpace, S.WordWrap,
                    S.TextTransform, S.FlexDirection, S.StyleCounter, S.BoxSizing, S.ElementCursor, S.fTextColor,
                    S.fBorderColor, S.fBorderRadius, S.TextDecorationColor, S.fOpacity, S.Resize,
                    S.PageBreakBefore, S.PageBreakAfter, S.PageBreakInside, S.Draggable);
}

// The fields Assign copies besides the lengths, BorderCollapse through CurrentPC.
template <class S>
auto CopiedFields(S& A) {
    return std::tuple_cat(ZeroedFields(A),
                          std::tie(A.TextOverflow, A.TableLayout, A.Visibility, A.Appearance,
                                   A.BGTransitionProgress, A.Direction, A.ContentEditable, A.CurrentPC));
}

// The keyword fields the layout depends on.
auto LayoutFields(const TBaseElementStyle& S) {
    // A difference in one of these means that the layout has to be done again. Fields that only
    // change the picture belong in PaintFields.
    return std::tie(S.BorderCollapse, S.HAlign, S.VAlign, S.fDisplay, S.Float, S.fPosition, S.ZIndex, S.Clear,
                    S.TextStyle, S.OverflowX, S.OverflowY, S.Zoom, S.ListStyleType, S.WhiteSpace, S.WordWrap,
                    S.TextTransform, S.FlexDirection, S.StyleCounter, S.BoxSizing);
}

// The fields only painting depends on, ElementCursor through BGTransitionProgress.
auto PaintFields(const TBaseElementStyle& S) {
    return std::tie(S.ElementCursor, S.fTextColor, S.fBorderColor, S.fBorderRadius, S.TextDecorationColor,
                    S.fOpacity, S.Resize, S.PageBreakBefore, S.PageBreakAfter, S.PageBreakInside, S.Draggable,
                    S.TextOverflow, S.TableLayout, S.Visibility, S.Appearance, S.BGTransitionProgress);
}

}  // namespace

TBaseElementStyle::TBaseElementStyle() {
    BindMeasures();
    // Margins start as an explicit zero, because an auto margin has a meaning of its own in layout
    // and is not the same as none.
    for (TMeasure& m : Margin) m.Flags = {mfNotAuto, mfZero};
}

TBaseElementStyle::~TBaseElementStyle() {
    delete BoxShadow;
    delete Old;
    if (Transitions) {
        // The list does not free its objects by itself, so the transitions go first.
        Transitions->FreeListObjects();
        delete Transitions;
    }
    delete fBackground;
    delete fBorder;
    delete BoxReflect;
    delete TextShadow;
    delete Transform;
    delete Animation;
}

void TBaseElementStyle::BindMeasures() {
    for (TMeasure* m : Measures()) m->Style = this;
}

void TBaseElementStyle::SetElement(TStyledHTMLNode* Value) {
    fElement = Value;
    const TBaseElementStyle* ps = ParentStyleOf(*this);
    // Percentages of the font size refer to the parent's font size. Without a styled parent the
    // pointer leads to the style's own size, so it is not null.
    FontSize.Parent = ps ? &ps->IntFontSize : &IntFontSize;
}

void TBaseElementStyle::SetPointers() {
    // Renews all pointers into other styles and nodes. It has to run after the node got another
    // parent or container, since the old ones may be gone. Without an element there is no
    // container, and the earlier bases remain.
    const TBaseElementStyle* ps = ParentStyleOf(*this);
    FontSize.Parent = ps ? &ps->IntFontSize : &IntFontSize;
    BindTransform(Transform, this);
    BindShadow(BoxShadow, this);
    const float *w = nullptr, *h = nullptr;
    ContainerBases(*this, w, h);
    if (!w && !h) return;
    for (TMeasure* m : {&Left, &Right, &Width, &MinWidth, &MaxWidth}) m->Parent = w;
    // All four margins and paddings take the width of the container as their base, the top and
    // bottom ones included, as CSS defines it.
    for (TMeasure& m : Margin) m.Parent = w;
    for (TMeasure& m : Padding) m.Parent = w;
    for (TMeasure* m : {&Top, &Bottom, &Height, &MinHeight, &MaxHeight, &TextIndent}) m->Parent = h;
    // These two refer to the element's own font size, which lies in this style, so they do not
    // depend on the tree.
    LineHeight.Parent = &IntFontSize;
    LetterSpacing.Parent = &IntFontSize;
}

bool TBaseElementStyle::CompareMeasures(const TMeasure& A, const TMeasure& B) {
    // Only the flag of B makes a pair count as equal, so the order of the arguments matters. In
    // Same, B comes from the style passed in.
    return B.Flags.Contains(mfChanged) || (A.fValue == B.fValue && A.GetAuto() == B.GetAuto());
}

// The two modes share nothing: with LayoutOnly only lengths and layout fields are compared,
// without it only what painting shows. A complete comparison takes both calls.
bool TBaseElementStyle::Same(const TBaseElementStyle& S, bool LayoutOnly) const {
    if (LayoutOnly) {
        const auto a = Measures(), b = S.Measures();
        for (size_t i = 0; i < a.size(); ++i)
            if (!CompareMeasures(*a[i], *b[i])) return false;
        return LayoutFields(*this) == LayoutFields(S);
    }
    if (PaintFields(*this) != PaintFields(S)) return false;
    if (fBackground || S.fBackground) {
        // A style without a background object is compared as one with the colour "none", so an
        // object that was created but left empty makes no difference.
        static const TElementBackground kNone = [] {
            TElementBackground b;
            b.Color = HtNoneColor;
            return b;
        }();
        const TElementBackground& a = fBackground ? *fBackground : kNone;
        const TElementBackground& b = S.fBackground ? *S.fBackground : kNone;
        if (!a.Gradient.Same(b.Gradient) || a.Image != b.Image || a.Color != b.Color ||
            a.BackgroundSize != b.BackgroundSize)
            return false;
    }
    if ((fBorder || S.fBorder) && !(fBorder && S.fBorder && fBorder->Same(*S.fBorder))) return false;
    if ((BoxShadow || S.BoxShadow) && !(BoxShadow && S.BoxShadow && BoxShadow->Same(*S.BoxShadow))) return false;
    if ((Transform || S.Transform) && !(Transform && S.Transform && Transform->Same(*S.Transform))) return false;
    return true;
}

TTransform* TBaseElementStyle::CreateTransform() {
    TTransform* t = new TTransform();
    BindTransform(t, this);
    // The origin of a transform is the centre of the box, 50 percent in both directions, until a
    // declaration says otherwise.
    for (TMeasure* m : {&t->OriginX, &t->OriginY}) {
        m->Flags = {mfNotAuto};
        SetPosition(*m, 50, mfCenter);
    }
    return t;
}

void TBaseElementStyle::Assign(const TBaseElementStyle& S) {
    const auto mine = Measures();
    const auto theirs = S.Measures();
    for (size_t i = 0; i < mine.size(); ++i) *mine[i] = *theirs[i];
    // The lengths are copied above one by one and the simple fields here as a group. The optional
    // parts below are created when the source has them and mostly freed when it does not.
    CopiedFields(*this) = CopiedFields(S);
    if (S.fBorder) CreateBorder()->Assign(*S.fBorder);
    else FreeAndNil(fBorder);
    if (S.fBackground) Background()->Assign(*S.fBackground);
    else FreeAndNil(fBackground);
    SetBorderColor(S.fBorderColor);
    SetBorderRadius(S.fBorderRadius);
    if (S.BoxShadow) {
        if (!BoxShadow) BoxShadow = CreateBoxShadow();
        BoxShadow->Assign(*S.BoxShadow);
    } else if (BoxShadow) {
        // A shadow the source does not have is hidden by its opacity instead of being freed, so
        // the object stays available.
        BoxShadow->Opacity = 0;
    }
    FontName = S.FontName;
    if (S.TextShadow) {
        if (!TextShadow) TextShadow = CreateTextShadow();
        TextShadow->Assign(*S.TextShadow);
    }
    CopyOrFree<TTransform>(Transform, S.Transform, [this] { return CreateTransform(); });
    CopyOrFree<TBoxReflect>(BoxReflect, S.BoxReflect, [] { return new TBoxReflect(); });
}

// Takes over from the parent's style S what CSS hands down, before the element's own declarations
// are applied.
void TBaseElementStyle::Inherit(const TBaseElementStyle& S) {
    FontName = S.FontName;
    const TMeasureUnit fu = S.FontSize.fMUnit;
    if (fu == muPercent || fu == muEM || fu == muEX) {
        // A relative font size is passed on as pixels. If the parent has 2em of 16, the child has
        // to start with 32 pixels; inheriting "2em" would double it once more.
        FontSize.fValue = S.FontSize.GetFPixels();
        FontSize.fMUnit = muPX;
        FontSize.Flags = {mfNotAuto};
        if (FontSize.fValue == 0) FontSize.Flags += mfZero;
        FontSize.Reset();
    } else {
        FontSize.Assign(S.FontSize);
    }
    FontSize.Style = this;

    ZIndex = S.ZIndex;
    fOpacity = S.fOpacity;
    if (S.Zoom != 1) Zoom = S.Zoom;
    if (S.TextShadow) {
        if (!TextShadow) TextShadow = CreateTextShadow();
        TextShadow->Assign(*S.TextShadow);
    }
    ListStyleType = S.ListStyleType;

    // The bases are needed before the font size can be turned into pixels, and the pixel size in
    // turn is the base for em lengths applied afterwards.
    SetPointers();
    IntFontSize = float(FontSize.GetPixels());

    const bool table = ElementIsTag(*this, u"table");
    // The centring of an align attribute reaches the children as ordinary centring. A table does
    // not take over either form and starts with its own default, so a centred container does not
    // centre the text in its cells.
    if (!table) HAlign = S.HAlign == thXCenter ? thCenter : S.HAlign;
    else if (S.HAlign == thCenter || S.HAlign == thXCenter || ElementQuirksMode(*this)) HAlign = thStart;
    else HAlign = S.HAlign;

    if (!(table && DocumentQuirksMode(*this))) {
        if (!S.LineHeight.GetAuto()) {
            // Value, unit and flags are copied but not the base, so a line height given as a
            // factor or percentage refers to the font size of this element.
            LineHeight.fValue = S.LineHeight.fValue;
            LineHeight.fMUnit = S.LineHeight.fMUnit;
            LineHeight.Flags = S.LineHeight.Flags;
            LineHeight.Reset();
        }
        WhiteSpace = S.WhiteSpace;
        WordWrap = S.WordWrap;
        // Handed down as pixels, because a percentage or em would be worked out again with the
        // child's own sizes.
        if (!S.TextIndent.GetAuto()) TextIndent.SetPixels(S.TextIndent.GetPixels());
        fTextColor = S.fTextColor;
        TextStyle = S.TextStyle;
        if (S.VAlign == vaSub || S.VAlign == vaSuper) VAlign = S.VAlign;
    } else if (const TBaseElementStyle* root = RootStyleOf(*this)) {
        // In quirks mode a table takes its text colour from the root element and not from its
        // parent, and it skips line height, white space and font style as well.
        fTextColor = root->fTextColor;
    }

    Direction = S.Direction;
    TextTransform = S.TextTransform;
    ContentEditable = S.ContentEditable;
    TextDecorationColor = S.TextDecorationColor;
    PointerEvents = S.PointerEvents;
    if (S.PageBreakInside == pbAvoid) PageBreakInside = pbAvoid;
}

// Brings the style back to its start before a restyle. Border, background, shadow and transform
// objects are emptied and kept, so that a frequent restyle does not free and create them each
// time.
void TBaseElementStyle::Reset() {
    if (fBackground) fBackground->Reset();
    if (fBorder) fBorder->Reset();
    if (Transform) Transform->Items.clear();
    for (TMeasure* m : Measures()) {
        m->Flags = {};
        m->Reset();
    }
    // Sets the listed fields to zero. The fields whose start value is not zero, such as Zoom and
    // fOpacity, follow below and have to come after this line.
    std::apply([](auto&... f) { ((f = {}), ...); }, ZeroedFields(*this));
    if (BoxShadow) BoxShadow->Reset();
    for (TMeasure& m : Margin) {
        m.fValue = 0;
        m.Flags = {mfNotAuto, mfInitial, mfZero};
    }
    fOpacity = 1;
    BGTransitionProgress = 1;
    Zoom = 1;
    VAlign = vaBaseLine;
    TransitionDelay = 0;
    TableLayout = tlAuto;
    // The animation keeps its progress and is only marked as absent. If the declarations applied
    // next name it again, AddAnimation sets the mark and it runs on.
    if (Animation) Animation->Present = false;
}

// Creates the border on first use, with sides that show nothing: no colour and an initial, auto
// width. Percentages refer to the inner width of the element itself.
THtBorder* TBaseElementStyle::CreateBorder() {
    if (fBorder) return fBorder;
    fBorder = new THtBorder();
    const float *w = nullptr, *h = nullptr;
    ElementBases(*this, w, h);
    for (THtBorderStyle& s : fBorder->B) {
        s.Color = HtNoneColor;
        s.Width.Flags = {mfInitial};
        for (TMeasure* m : {&s.Width, &s.Radius, &s.Radius2}) m->Style = this;
        s.Width.Parent = w;
        s.Radius.Parent = w;
    }
    return fBorder;
}

PHtBorderStyle TBaseElementStyle::Border(int32_t Index) {
    if (fBorder && Index >= 0 && Index < 4) return &fBorder->B[Index];
    // Shared by every style without a border: only read, never written.
    static THtBorderStyle empty;
    empty = THtBorderStyle();
    return &empty;
}

// Creates the background on first use, so code that only wants to know whether there is one should
// ask BackgroundPresent instead. Sizes and positions in percent refer to the element's own inner
// width and height.
TElementBackground* TBaseElementStyle::Background() {
    if (fBackground) return fBackground;
    fBackground = new TElementBackground();
    fBackground->Color = HtNoneColor;
    const float *w = nullptr, *h = nullptr;
    ElementBases(*this, w, h);
    for (TMeasure* m : {&fBackground->SizeX, &fBackground->SizeY, &fBackground->PositionX, &fBackground->PositionY})
        m->Style = this;
    fBackground->SizeX.Parent = fBackground->PositionX.Parent = w;
    fBackground->SizeY.Parent = fBackground->PositionY.Parent = h;
    return fBackground;
}

TElementShadow* TBaseElementStyle::CreateTextShadow() {
    TElementShadow* s = new TElementShadow();
    BindShadow(s, this);
    return s;
}

TElementShadow* TBaseElementStyle::CreateBoxShadow() {
    TElementShadow* s = new TElementShadow();
    BindShadow(s, this);
    return s;
}

TCSSAnimation* TBaseElementStyle::CreateAnimation() {
    if (!Animation) Animation = new TCSSAnimation();
    Animation->Present = true;
    return Animation;
}

void TBaseElementStyle::SetBorderColor(uint32_t Value) {
    // The colour is always remembered, but no colour and "none" do not touch the sides, which
    // would also create a border object for nothing.
    fBorderColor = Value;
    if (Value == 0 || Value == HtNoneColor) return;
    for (THtBorderStyle& s : CreateBorder()->B) s.Color = Value;
}

void TBaseElementStyle::SetBorderRadius(float Value) {
    fBorderRadius = Value;
    for (THtBorderStyle& s : CreateBorder()->B) {
        s.Radius.SetFPixels(Value);
        s.Radius2.SetFPixels(Value);
    }
}

void TBaseElementStyle::SetBackgroundColor(uint32_t Value) {
    Background()->Color = Value;
    // The flag on the element has to follow, since the element is not told of the new colour in
    // any other way here.
    ElementSetHasBackground(*this);
}

void TBaseElementStyle::SetShadowColor(uint32_t Value) {
    // When the Old style had a visible shadow, its offsets and blur are copied first, so the
    // colour is applied to a shadow that has a shape.
    if (Old && Old->BoxShadow && !Old->BoxShadow->NoShadow()) {
        if (!BoxShadow) BoxShadow = CreateBoxShadow();
        BoxShadow->Assign(*Old->BoxShadow);
    }
    if (BoxShadow) BoxShadow->Color = Value;
}

void TBaseElementStyle::ResetPixelCaches() {
    // Lengths in most units are cached with the zoom worked in. Every measure of the style, its
    // border and its background therefore has to be calculated again after the zoom changes.
    for (TMeasure* m : Measures()) m->Reset();
    if (fBorder)
        for (THtBorderStyle& s : fBorder->B) {
            s.Width.Reset();
            s.Radius.Reset();
            s.Radius2.Reset();
        }
    if (fBackground)
        for (TMeasure* m : {&fBackground->SizeX, &fBackground->SizeY, &fBackground->PositionX, &fBackground->PositionY})
            m->Reset();
}

void TBaseElementStyle::SetZoom(float Value) {
    Zoom = Value;
    ResetPixelCaches();
    // Zoom is handed to all descendants at once; a value they had of their own is overwritten.
    for (TBaseElementStyle* c : ChildStyles(*this))
        if (c != this) c->SetZoom(Value);
}

void TBaseElementStyle::SetOpacity(float Value) {
    fOpacity = Value;
    for (TBaseElementStyle* c : ChildStyles(*this))
        if (c != this) c->SetOpacity(Value);
}

bool TBaseElementStyle::ApplyPseudoClass(TCSSPseudoClass PClass, bool Add) {
    // Adds or removes a state such as hover. Only a real change asks the element for a restyle,
    // and the result tells the caller whether there was one.
    const TCSSPseudo before = CurrentPC;
    if (Add) CurrentPC.Include(PClass);
    else CurrentPC.Exclude(PClass);
    if (CurrentPC == before) return false;
    ElementStyleChanged(*this);
    return true;
}

THAlign TBaseElementStyle::Align() const {
    // Climbs to the nearest style with an alignment of its own. Start and end are then turned into
    // left or right by the direction of this style, not by that of the ancestor which set the
    // alignment.
    THAlign a = thStart;
    for (const TBaseElementStyle* s = this; s; s = ParentStyleOf(*s))
        if (s->HAlign != thInherit) {
            a = s->HAlign;
            break;
        }
    const bool rtl = Direction == cdRTL;
    if (a == thStart) return rtl ? thRightJustify : thLeftJustify;
    if (a == thEnd) return rtl ? thLeftJustify : thRightJustify;
    return a;
}

bool TBaseElementStyle::BorderPresent() const {
    if (!fBorder) return false;
    bool styled = false, wide = false;
    for (const THtBorderStyle& s : fBorder->B) {
        styled = styled || s.LineStyle != lsNone;
        wide = wide || s.Width.fValue > 0;
    }
    return styled && wide;
}

bool TBaseElementStyle::BackgroundPresent() const { return fBackground && fBackground->Present(); }

bool TBaseElementStyle::NoShadow() const { return !BoxShadow || fOpacity == 0 || BoxShadow->NoShadow(); }

int32_t TBaseElementStyle::MaxBorderRadiusX() const {
    int32_t r = 0;
    if (fBorder)
        for (const THtBorderStyle& s : fBorder->B) r = std::max(r, s.Radius.GetPixels());
    return r;
}

int32_t TBaseElementStyle::MaxBorderRadiusY() const {
    int32_t r = 0;
    if (fBorder)
        for (const THtBorderStyle& s : fBorder->B) r = std::max(r, s.Radius2.GetPixels());
    return r;
}

int32_t TBaseElementStyle::MaxBorderRadius() const { return std::max(MaxBorderRadiusX(), MaxBorderRadiusY()); }

bool TBaseElementStyle::BorderOneStyle() const {
    if (!fBorder) return true;
    const THtBorderStyle& a = fBorder->B[0];
    for (const THtBorderStyle& s : fBorder->B)
        if (s.Color != a.Color || s.LineStyle != a.LineStyle || s.Width.fValue != a.Width.fValue) return false;
    return true;
}

bool TBaseElementStyle::BorderOneRadius(int32_t RX, int32_t RY) const {
    if (!fBorder) return true;
    for (const THtBorderStyle& s : fBorder->B)
        if (s.Radius.GetPixels() != RX || s.Radius2.GetPixels() != RY) return false;
    return true;
}

void TBaseElementStyle::SetSolidBorder(int32_t AWidth, uint32_t AColor) {
    for (THtBorderStyle& s : CreateBorder()->B) {
        s.LineStyle = lsSolid;
        s.Width.SetPixels(AWidth);
        s.Color = AColor;
    }
}

float TBaseElementStyle::ScaleFactor() const {
    // Zero, negative and NaN results are replaced by 1, because vw and vh lengths divide by this
    // factor.
    const float s = fSurface ? SurfaceScale(fSurface) : 1;
    return s > 0 ? s : 1;  // NaN too
}

TRect TBaseElementStyle::ScaleRect(const TRect& R) const {
    const double s = ScaleFactor();
    // The four edges are scaled and rounded separately, not the width and height. Two rectangles
    // that share an edge therefore still share it afterwards.
    return {MathRound(R.Left * s), MathRound(R.Top * s), MathRound(R.Right * s), MathRound(R.Bottom * s)};
}

// Applies one declaration through the routine chosen by PrepareValue. V is not constant because
// resolved colours are stored in its tokens for the next element.
void TBaseElementStyle::ApplyCSSValue(TCSSValue& V, const THtColorConversionProc& Conversion) {
    if (V.Proc == cvpNone || V.Value.empty()) return;
    TCSSTokenSequence TS;
    TS.Init(&V.Value, Conversion);
    switch (V.Proc) {
    case cvpDoApplyValue: DoApplyValue(V, TS); break;
    case cvpDoApplyBackground: DoApplyBackground(V, TS); break;
    case cvpDoApplyColor: DoApplyColor(V, TS); break;
    case cvpDoApplyDisplay: DoApplyDisplay(V, TS); break;
    case cvpDoApplyFontFamily: DoApplyFontFamily(V, TS); break;
    case cvpDoApplyFontSize: DoApplyFontSize(V, TS); break;
    case cvpDoApplyMargins: DoApplyMargins(V, TS); break;
    case cvpDoApplyPaddings: DoApplyPaddings(V, TS); break;
    case cvpNone: break;
    }
}

void TBaseElementStyle::ApplyValue(const TCSSWeightList& WL) {
    // The list is sorted by ascending weight, so applying it from the front lets the strongest
    // declaration have the last word.
    for (int32_t i = 0; i < WL.Count(); ++i)
        if (PCSSValue v = WL.GetValue(i)) ApplyCSSValue(*v, WL.ColorConversion);
}

// --- Property dispatch of the computed style

namespace {

// A time in ms: seconds count a thousand, halves to even.
int32_t MsOf(const TCSSToken* t) {
    // "0.3s" gives 300 and "300ms" gives the same. A number without a unit counts as milliseconds.
    const double v = t->MUnit == muS ? double(t->AsFloat) * 1000 : double(t->AsFloat);
    return Round32(v);
}

// An ordinal the parser stored in the first token, when it is one of the enumeration.
template <class E>
void Precomputed(const TCSSToken* t, E& Field) {
    // An ordinal outside the enumeration, as stored for an unknown word, leaves the field as it
    // was.
    if (t->Color < EnumInfo<E>().Names.size()) Field = static_cast<E>(t->Color);
}

// The longest transition or animation, ms.
constexpr int32_t kMaxTransitionTime = 100000;

}  // namespace

void TBaseElementStyle::DoApplyDisplay(const TCSSValue&, TCSSTokenSequence& TS) {
    if (TS.T) Precomputed(TS.T, fDisplay);
}

void TBaseElementStyle::DoApplyBackground(const TCSSValue&, TCSSTokenSequence& TS) { Background()->Parse(TS); }

void TBaseElementStyle::DoApplyColor(const TCSSValue&, TCSSTokenSequence& TS) {
    if (!TS.T) return;
    if (IsWord(TS.T, u"inherit")) {
        const TBaseElementStyle* ps = ParentStyleOf(*this);
        fTextColor = ps ? ps->fTextColor : 0xFF000000;
    } else {
        TS.ReadColor(fTextColor);
    }
    // A horizontal rule shows its colour through its border, so the colour is also given to the
    // top side, index 0.
    if (ElementIsTag(*this, u"hr")) CreateBorder()->B[0].Color = fTextColor;
}

void TBaseElementStyle::DoApplyFontFamily(const TCSSValue&, TCSSTokenSequence& TS) {
    if (!TS.T || IsWord(TS.T, u"inherit")) return;
    UString name = TS.T->Name;
    while (TS.Next() && TS.T->CType != ctComma) name += u" " + TS.T->Name;
    name = Trim(name);
    FamilytoFont(name);
    FontName = name;
}

void TBaseElementStyle::DoApplyFontSize(const TCSSValue&, TCSSTokenSequence& TS) {
    FontSize.Decode(TS);
    // The pixel size has to follow at once, because em lengths of this element are calculated from
    // it. A style without a styled parent keeps the size it has.
    if (ParentStyleOf(*this)) IntFontSize = float(FontSize.GetPixels());
}

void TBaseElementStyle::DoApplyMargins(const TCSSValue& V, TCSSTokenSequence& TS) { DecodeMargins(V.Name, TS); }
void TBaseElementStyle::DoApplyPaddings(const TCSSValue& V, TCSSTokenSequence& TS) { DecodePaddings(V.Name, TS); }

void TBaseElementStyle::DecodeSides(THtMeasureRect& R, const UString& Name, UStringView Shorthand,
                                    TCSSTokenSequence& TS) {
    // Serves margins and paddings alike. The name without the shorthand is empty for the shorthand
    // itself or names one side; other endings are ignored.
    const UStringView n = Name;
    if (!n.starts_with(Shorthand)) return;
    const UStringView rest = n.substr(Shorthand.size());
    if (rest.empty()) {
        int32_t k = 0;
        for (; TS.T && k < 4; TS.Next()) {
            if (TS.T->CType == ctComma) break;
            R[size_t(k++)].Decode(TS);
        }
        // With "1px 2px 3px" three sides are read and the left one takes the 2px of the right.
        RepeatSides(k, [&](int to, int from) { R[size_t(to)].Assign(R[size_t(from)]); });
        return;
    }
    static constexpr const char16_t* kSides[] = {u"-top", u"-right", u"-bottom", u"-left"};
    for (size_t i = 0; i < 4; ++i)
        if (rest == kSides[i] && TS.T) R[i].Decode(TS);
}

void TBaseElementStyle::DecodeMargins(const UString& Name, TCSSTokenSequence& TS) {
    DecodeSides(Margin, Name, u"margin", TS);
}

void TBaseElementStyle::DecodePaddings(const UString& Name, TCSSTokenSequence& TS) {
    DecodeSides(Padding, Name, u"padding", TS);
}

void TBaseElementStyle::FamilytoFont(UString& Name) {
    if (SameText(Name, u"monospace")) Name = u"Courier New";
    else if (SameText(Name, u"serif")) Name = u"Times New Roman";
    else if (SameText(Name, u"sans-serif")) Name = u"Arial";
}

void TBaseElementStyle::DecodeFont(const UString&, TCSSTokenSequence& TS) {
    // The shorthand sets all font styles, so those not mentioned are switched off before the words
    // are read.
    TextStyle = {};
    UString family;
    bool started = false;
    for (; TS.T; TS.Next()) {
        const TCSSToken* t = TS.T;
        switch (t->CType) {
        case ctIdent:
            if (t->Name == u"bold") TextStyle += hfsBold;
            else if (t->Name == u"italic") TextStyle += hfsItalic;
            else if (t->Name == u"underline") TextStyle += hfsUnderline;
            else if (t->Name == u"strikeout") TextStyle += hfsStrikeOut;
            else if (t->Name == u"normal") TextStyle = {};
            else if (t->Name == u"inherit") {
            } else if (!started) {
                const size_t comma = t->Name.find(u',');
                family = Trim(UStringView(t->Name).substr(0, comma));
                started = true;
            } else {
                family += u" " + t->Name;
            }
            break;
        case ctString:
            family = t->Name;
            started = true;
            break;
        case ctNumber: case ctPercentage: case ctDimension:
            FontSize.Decode(TS);
            if (ParentStyleOf(*this)) IntFontSize = float(FontSize.GetPixels());
            break;
        case ctDelimiter:
            // The length behind a "/" is the line height: "12px/1.5" sets a font size of 12 pixels
            // and a line height of 1.5 times the font. A number without a unit is marked by
            // muNone, which tells a factor from a length in pixels.
            if (t->Name == u"/" && IsLength(TS.Peek(1))) {
                TS.Next();
                LineHeight.Decode(TS);
                if (TS.T->CType == ctNumber) LineHeight.fMUnit = muNone;
                LineHeight.Parent = &IntFontSize;
            }
            break;
        default: break;
        }
    }
    if (family.empty()) return;
    FamilytoFont(family);
    FontName = family;
}

void TBaseElementStyle::AddAnimation(TCSSTokenSequence& TS) {
    UString name;
    TCSSTiming timing = tmEase;
    // Up to the first time value, a word that is no timing function is taken as the name of the
    // key frames. Without a time there is no animation.
    for (; TS.T && TS.T->CType != ctDimension; TS.Next())
        if (TS.T->CType == ctIdent && !Keyword(u"tm", TS.T, timing)) name = TS.T->Name;
    if (!TS.T) return;
    const int32_t time = MsOf(TS.T);
    // The duration is followed by the timing and the delay, each in its place.
    TS.Next();
    timing = tmEase;
    Keyword(u"tm", TS.T, timing);
    TS.Next();
    const int32_t delay = IsKindOf(TS.T, ctDimension) ? MsOf(TS.T) : 0;
    // An animation that already exists keeps its name, times and progress and is only marked as
    // present. A restyle in the middle would otherwise start it from the beginning.
    if (!Animation) {
        TCSSAnimation* a = CreateAnimation();
        a->Name = name;
        a->Time = std::clamp(time, 0, kMaxTransitionTime);
        a->Delay = delay;
        a->Timing = timing;
    }
    Animation->Present = true;
}

void TBaseElementStyle::AddTransition(TCSSTokenSequence& TS) {
    // Reads the list entry by entry, separated by commas. "color .3s ease 1s, width 2s" gives
    // color with 300 ms and a delay of 1000, and width with 2000 ms. An entry without a time ends
    // the reading.
    while (TS.T) {
        UString prop = u"all";
        TCSSTiming timing = tmEase;
        for (; TS.T && TS.T->CType != ctDimension; TS.Next())
            if (TS.T->CType == ctIdent && !Keyword(u"tm", TS.T, timing)) prop = LowerAZ(TS.T->Name);
        if (!TS.T) return;
        const int32_t time = std::clamp(MsOf(TS.T), 0, kMaxTransitionTime);
        TS.Next();
        timing = tmEase;
        if (Keyword(u"tm", TS.T, timing)) TS.Next();
        // The -1 stands for "no delay written", which differs from a written delay of 0; negative
        // delays become 0 so that they cannot be confused with it.
        int32_t delay = -1;
        if (IsKindOf(TS.T, ctDimension)) {
            delay = std::max(0, MsOf(TS.T));
            TS.Next();
        }
        if (!Transitions) {
            Transitions = new TFastStringList();
            // The list is sorted so that Find works by name.
            Transitions->SetSorted(true);
        }
        auto add = [&](const UString& name) {
            int32_t i = 0;
            // The first entry for a property stays; a later one for the same property is ignored.
            if (Transitions->Find(name, i)) return;
            TCSSTransition* tr = new TCSSTransition();
            tr->Time = time;
            tr->Timing = timing;
            tr->Delay = delay;
            Transitions->AddObject(name, tr);
        };
        // The background is no single value, so its transition is split into one for the colour
        // and one for the image.
        if (prop == u"background") {
            add(u"background-color");
            add(u"background-image");
        } else {
            add(prop);
        }
        while (TS.T && TS.T->CType != ctComma) TS.Next();
        if (TS.T) TS.Next();
    }
}

// The general dispatch: the first letter narrows the choice and the full name decides. Names are
// in lower case from PrepareValue, and an unknown property changes nothing. The cursor stands on
// the first value token, which t also points to.
void TBaseElementStyle::DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS) {
    const TCSSToken* t = TS.T;
    if (!t || V.Name.empty()) return;
    const UString& n = V.Name;
    const UStringView nv = n;
    auto word = [&](UStringView w) { return IsWord(t, w); };
    auto length = [&](TMeasure& M) { M.Decode(TS); };
    switch (n[0]) {
    case u'-':
        if (n == u"-moz-transform") {
            if (!Transform) Transform = CreateTransform();
            Transform->Decode(TS);
        }
        return;
    case u'a':
        if (n == u"appearance") Keyword(u"ca", t, Appearance);
        else if (n == u"animation") AddAnimation(TS);
        else if (n == u"animation-name") CreateAnimation()->Name = t->Name;
        else if (n == u"animation-duration") {
            if (IsLength(t)) CreateAnimation()->Time = MsOf(t);
        } else if (n == u"animation-timing-function") {
            TCSSTiming timing = tmEase;
            if (Keyword(u"tm", t, timing)) CreateAnimation()->Timing = timing;
        }
        return;
    case u'b':
        if (n == u"background") DoApplyBackground(V, TS);
        else if (n == u"background-color") {
            TS.ReadColor(Background()->Color);
            fBackground->Gradient.Colors.clear();
        } else if (n == u"background-image") {
            if (!word(u"none")) Background()->Parse(TS);
        } else if (n == u"background-repeat") Keyword(u"br", t, Background()->BgRepeat);
        else if (n == u"background-attachment") Keyword(u"ba", t, Background()->Attachment);
        else if (n == u"background-size") {
            TElementBackground* b = Background();
            if (word(u"cover")) b->BackgroundSize = bsCover;
            else if (word(u"contain")) b->BackgroundSize = bsContain;
            else {
                b->SizeX.Decode(TS);
                if (TS.Next()) b->SizeY.Decode(TS);
            }
        } else if (n == u"background-position") {
            TElementBackground* b = Background();
            // Usually the horizontal part comes first, but "top left" starts with the vertical
            // one. In that case the two measures change places.
            const bool yFirst = word(u"top") || word(u"bottom");
            (yFirst ? b->PositionY : b->PositionX).Decode(TS);
            if (TS.Next()) (yFirst ? b->PositionX : b->PositionY).Decode(TS);
        } else if (n == u"border-spacing") {
            BorderSpacingX.Decode(TS);
            BorderSpacingY.Assign(BorderSpacingX);
        } else if (nv.starts_with(u"border")) {
            // Has to stay behind the test for border-spacing, since the prefix would catch that
            // name as well.
            CreateBorder()->Decode(n, TS, this);
        } else if (n == u"bottom") length(Bottom);
        else if (n == u"box-shadow") {
            if (word(u"none")) FreeAndNil(BoxShadow);
            else {
                if (!BoxShadow) BoxShadow = CreateBoxShadow();
                BoxShadow->Parse(TS);
            }
        } else if (n == u"box-reflect") {
            if (!BoxReflect) BoxReflect = new TBoxReflect();
            BoxReflect->Decode(TS);
        } else if (n == u"box-sizing") Keyword(u"bs", t, BoxSizing);
        return;
    case u'c':
        if (n == u"clear") {
            if (word(u"left")) Clear = {ecLeft};
            else if (word(u"right")) Clear = {ecRight};
            else if (word(u"both")) Clear = {ecLeft, ecRight};
        } else if (n == u"color") DoApplyColor(V, TS);
        else if (n == u"content") {
            UString text;
            for (; TS.T; TS.Next()) text += TS.T->Name;
            // The names of all tokens were joined, so an attribute reference reads "attr(title)".
            // The 5 is the length of "attr(", and what stands before the ")" is the attribute's
            // name.
            if (text.starts_with(u"attr(")) {
                const size_t close = text.find(u')');
                text = ParentAttribute(*this, text.substr(5, close == UString::npos ? UString::npos : close - 5));
            }
            SetElementContent(*this, text);
        } else if (n == u"counter-reset") ElementResetCounter(*this, TS);
        else if (n == u"counter-increment") ElementIncrementCounter(*this, t->Name);
        else if (n == u"cursor") Keyword(u"ec", t, ElementCursor);
        else if (n == u"contenteditable") ContentEditable = t->Name == u"true";
        return;
    case u'd':
        if (n == u"display") DoApplyDisplay(V, TS);
        else if (n == u"direction") Precomputed(t, Direction);
        else if (n == u"draggable") Precomputed(t, Draggable);
        return;
    case u'f':
        if (n == u"font-size") DoApplyFontSize(V, TS);
        else if (n == u"font") DecodeFont(n, TS);
        else if (n == u"font-family") DoApplyFontFamily(V, TS);
        else if (n == u"font-weight") {
            if (t->CType == ctNumber) {
                const float w = t->AsFloat;
                // Numeric weights above 600 are bold, below 300 ultra light and below 400 light.
                // Bold is removed first, because it may have been inherited.
                TextStyle -= hfsBold;
                if (w > 600) TextStyle += hfsBold;
                else if (w < 300) TextStyle += hfsUltraLight;
                else if (w < 400) TextStyle += hfsLight;
            } else if (word(u"bold") || word(u"bolder")) {
                TextStyle += hfsBold;
            } else if (word(u"lighter")) {
                TextStyle -= hfsBold;
                TextStyle += hfsLight;
            } else {
                TextStyle -= hfsBold;
            }
        } else if (n == u"font-style") {
            if (word(u"italic")) TextStyle += hfsItalic;
            else TextStyle -= hfsItalic;
        } else if (n == u"float") {
            // A floated element is no longer part of a line, so an inline display is turned into a
            // block, as CSS requires.
            if (Keyword(u"f", t, Float) && (Float == fLeft || Float == fRight) && fDisplay == dsInline)
                fDisplay = dsBlock;
        } else if (n == u"flex-direction") Keyword(u"fd", t, FlexDirection);
        return;
    case u'h':
        if (n == u"height") length(Height);
        return;
    case u'l':
        if (n == u"left") length(Left);
        else if (n == u"line-height") {
            LineHeight.Decode(TS);
            const bool inherit = LineHeight.Flags.Contains(mfInherit);
            // A number without a unit is a factor of the font size and gets muNone for that. A
            // percentage and a length keep their unit, and an inherited value keeps the one taken
            // from the parent.
            if (t->CType != ctPercentage && t->CType != ctDimension && !inherit) LineHeight.fMUnit = muNone;
            if (inherit && !ParentStyleOf(*this)) LineHeight.SetAuto(true);
            if (word(u"normal")) {
                // Decode has made "normal" an auto value. It is replaced here by a factor of 1.2,
                // so the line height has a number to calculate with.
                LineHeight.Flags = {mfNotAuto};
                LineHeight.fValue = 1.2f;
            }
            LineHeight.Parent = &IntFontSize;
        } else if (nv.starts_with(u"list-style")) Keyword(u"lst", t, ListStyleType);
        else if (n == u"letter-spacing") length(LetterSpacing);
        return;
    case u'm':
        if (nv.starts_with(u"margin")) DecodeMargins(n, TS);
        else if (n == u"min-height") length(MinHeight);
        else if (n == u"max-height") length(MaxHeight);
        else if (n == u"min-width") length(MinWidth);
        else if (n == u"max-width") length(MaxWidth);
        return;
    case u'o':
        if (n == u"opacity") {
            // Only a number changes it: "inherit" and other words keep the inherited value.
            if (t->CType == ctNumber) fOpacity = std::clamp(t->AsFloat, 0.0f, 1.0f);
            else if (t->CType == ctPercentage) fOpacity = std::clamp(t->AsFloat / 100, 0.0f, 1.0f);
        } else if (n == u"overflow") {
            if (Keyword(u"eo", t, OverflowX)) OverflowY = OverflowX;
        } else if (n == u"overflow-x") Keyword(u"eo", t, OverflowX);
        else if (n == u"overflow-y") Keyword(u"eo", t, OverflowY);
        return;
    case u'p':
        if (nv.starts_with(u"padding")) DecodePaddings(n, TS);
        else if (n == u"position") {
            if (Keyword(u"ep", t, fPosition))
                if (const TCSSToken* name = TS.Peek(2)) RunningBlock = name->Name;
        } else if (n == u"page-break-before") Keyword(u"pb", t, PageBreakBefore);
        else if (n == u"page-break-after") Keyword(u"pb", t, PageBreakAfter);
        else if (n == u"page-break-inside") Keyword(u"pb", t, PageBreakInside);
        else if (n == u"pointer-events") PointerEvents = word(u"auto") ? peAuto : peNone;
        else if (n == u"page") {
            // The words get negative codes in the same field as page numbers. A number standing
            // alone is stored as it is, and one followed by more tokens is stored negated.
            if (t->Name == u"last") Page = -9991;
            else if (t->Name == u"last-") Page = -9994;
            else if (t->Name == u"odd") Page = -9992;
            else if (t->Name == u"even") Page = -9993;
            else if (int32_t k = 0; t->CType == ctNumber && TryStrToInt(t->Name, k))
                Page = TS.Count == 1 ? k : -k;
            else Page = 0;
        }
        return;
    case u'r':
        if (n == u"right") length(Right);
        else if (n == u"resize") Keyword(u"er", t, Resize);
        return;
    case u's':
        if (n == u"size") {
            UString r;
            for (; TS.T; TS.Next()) r += (r.empty() ? u"" : u" ") + TS.T->Name;
            RunningBlock = r;
        }
        return;
    case u't':
        if (n == u"text-align") Precomputed(t, HAlign);
        else if (n == u"text-decoration") {
            // Both lines are removed before the new ones are added, so "none" clears them and a
            // single word does not leave the other line behind.
            TextStyle -= THtFontStyles{hfsUnderline, hfsStrikeOut};
            if (t->Color != CSSKeywordUnknown) TextStyle += THtFontStyles::FromBits(t->Color & 0xFF);
        } else if (n == u"top") length(Top);
        else if (n == u"transition") AddTransition(TS);
        else if (n == u"transition-delay") {
            if (IsLength(t)) TransitionDelay = MsOf(t);
            if (Transitions)
                for (int32_t i = 0; i < Transitions->Count(); ++i)
                    static_cast<TCSSTransition*>(Transitions->Objects(i))->Delay = TransitionDelay;
        } else if (n == u"text-shadow") {
            if (!TextShadow) TextShadow = CreateTextShadow();
            TextShadow->ParseTextShadow(TS);
        } else if (n == u"transform") {
            if (!Transform) Transform = CreateTransform();
            Transform->Decode(TS);
        } else if (n == u"transform-origin") {
            if (!Transform) Transform = CreateTransform();
            Transform->DecodeOrigin(TS);
        } else if (n == u"text-transform") Precomputed(t, TextTransform);
        else if (n == u"text-indent") length(TextIndent);
        else if (n == u"text-overflow") Precomputed(t, TextOverflow);
        else if (n == u"table-layout") TableLayout = word(u"fixed") ? tlFixed : tlAuto;
        else if (n == u"text-decoration-color") TS.ReadColor(TextDecorationColor);
        else if (n == u"text-decoration-line") {
            if (word(u"underline")) TextStyle += hfsUnderline;
        }
        return;
    case u'v':
        if (n == u"vertical-align") {
            // The parser stored a marker for "inherit", since the parent's value is known only
            // here. Without a styled parent the alignment stays as it is.
            if (t->Color == CSSKeywordInherit) {
                if (const TBaseElementStyle* ps = ParentStyleOf(*this)) VAlign = ps->VAlign;
            } else {
                Precomputed(t, VAlign);
            }
        } else if (n == u"visibility") Visibility = word(u"hidden") ? cvHidden : cvVisible;
        return;
    case u'w':
        if (n == u"width") length(Width);
        else if (n == u"white-space") Precomputed(t, WhiteSpace);
        else if (n == u"word-wrap") WordWrap = word(u"break-word") ? wwBreakWord : wwNormal;
        else if (n == u"word-break") {
            if (word(u"break-all")) WordWrap = wwBreakWord;
        }
        return;
    case u'z':
        // The value is shifted by 10, so "z-index: 0" becomes 10 and can be told from the 0 of a
        // style that sets none. A word such as "auto" also gives 10.
        if (n == u"z-index") ZIndex = Round32((IsLength(t) ? double(t->AsFloat) : 0) + 10);
        else if (n == u"zoom") {
            // A word has no number: it leaves the zoom rather than making it 0.
            if (t->CType == ctPercentage) Zoom = t->AsFloat / 100;
            else if (t->CType == ctNumber) Zoom = t->AsFloat;
            // The lengths already converted contain the old zoom and have to be calculated again.
            ResetPixelCaches();
        }
        return;
    default: return;
    }
}

// --- Built-in style sheets and value decoders

const std::array<TPageSize, 13> PageSizes = {{
    {u"A5", 148, 210},
    {u"A4", 210, 297},
    {u"A3", 297, 420},
    {u"A2", 420, 594},
    {u"B5", 176, 250},
    {u"B4", 250, 353},
    {u"letter", 216, 279},
    {u"legal", 216, 356},
    {u"ledger", 279, 432},
    {u"9x11", 229, 279},
    {u"10x11", 254, 279},
    {u"folio", 216, 330},
    {u"executive", 184, 267},
}};

// The rules that give elements their look when no other sheet says anything. They are parsed with
// weight 0. The tag "xbody" is the one InternalParse gives to a body nested inside another.
const UString& HTML4StyleSheetText() {
    static const UString Text =
    u":link { color: blue; text-decoration: underline }\n"
    u"html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, datapacket { display: block }\n"
    u"li { display: list-item }\n"
    u"body {line-height: normal}\n"
    u"head, style, datalist, meta, link { display: none }\n"
    u"table { display: table; text-indent: 0; border-spacing: 2px; box-sizing: border-box; line-height: normal}\n"
    u"tr { display: table-row }\n"
    u"thead { display: table-row-group }\n"
    u"tbody { display: table-row-group }\n"
    u"tfoot { display: table-footer-group }\n"
    u"col { display: table-column }\n"
    u"colgroup { display: table-column-group }\n"
    u"td, th { display: table-cell; }\n"
    u"caption { display: block }\n"
    u"th { font-weight: bold; text-align: center }\n"
    u"caption { text-align: center }\n"
    u"_body { margin: 8px }\n"
    u"h1 { font-size: 2em; margin: .67em 0 }\n"
    u"h2 { font-size: 1.5em; margin: .75em 0 }\n"
    u"h3 { font-size: 1.17em; margin: .83em 0 }\n"
    u"h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1em 0 }\n"
    u"blockquote { margin-left: 40px; margin-right: 40px; }\n"
    u"blockquote[type=cite] { padding-left: 16px; padding-right: 16px; border-left: solid blue thin; margin-left: 0; margin-right: 0; }\n"
    u"td > p:first-child, th > p:first-child {margin-top: 0px}\n"
    u"td > p:last-child, th > p:last-child {margin-bottom: 0px}\n"
    u"h5 { font-size: .83em; margin: 1.5em 0 }\n"
    u"h6 { font-size: .75em; margin: 1.67em 0 }\n"
    u"h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold }\n"
    u"i, cite, em, var, address { font-style: italic }\n"
    u"pre, tt, code, kbd, samp { font-family: monospace }\n"
    u"pre { white-space: pre }\n"
    u"textarea, input, select { display: inline; padding: 1 2 1 2; }\n"
    u"input[type=submit] {padding: 3px 3px;}\n"
    u"input[type=hidden] {display: none}\n"
    u"input[type=radio] {appearance: radio}\n"
    u"big { font-size: 1.17em }\n"
    u"small, sub, sup { font-size: .83em }\n"
    u"sub { vertical-align: sub }\n"
    u"sup { vertical-align: super }\n"
    u"thead, tbody, tfoot,table { vertical-align: middle }\n"
    u"td, th, tr { vertical-align: inherit }\n"
    u"s, strike, del { text-decoration: line-through }\n"
    u"hr { border-top: 1px solid gray; border-bottom: 0.5px solid silver; padding-bottom: -1px; margin-top: 8px; margin-bottom: 8px; }\n"
    u"ol, ul, dir, menu, dd { padding-left: 40px }\n"
    u"ol { list-style-type: decimal }\n"
    u"ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0 }\n"
    u"ul {list-style-type: disk }\n"
    u"ul ul {list-style-type: circle }\n"
    u"ul ul ul {list-style-type: square }\n"
    u"ol[type=a] {list-style-type: lower-alpha}\n"
    u"u, ins { text-decoration: underline }\n"
    u"option {display: none}\n"
    u"center { text-align: center }\n"
    u"img, image, iframe, svg {display: inline-block}\n"
    u"fieldset { margin: 10px 2px 5px 2px; padding: 0.55em 0.625em 0.75em; border: solid #aaa 1; border-radius: 5; position: relative;}\n"
    u"legend {display: inline-block; position: absolute}\n"
    u"control, video {display: inline-block}\n"
    u"xbody {display: block}\n"
    u"desc, title {display: none}\n"
    u"table[align=left] {float: left}\n"
    u"table[align=right] {float: right}\n"
    u"img[align=left] {float: left}\n"
    u"img[align=right] {float: right}\n"
    u"nobr {white-space: nowrap}\n"
    u"mark {background: yellow; color: black}\n"
    u"body > p:first-child {margin-top: 0px}\n"
    u"button {display: inline-block; background: linear-gradient(to bottom, #eee, #ccd); border-radius: 3px; padding: 3 6 4 6; margin: 2 5; border: solid silver 1px; }\n"
    u"button:hover {background: linear-gradient(to bottom, #e0eff0, #b0cfef); color: 303030;}\n"
    u"button:active {background: linear-gradient(to bottom, #b0cfef, #e0eff0); }\n"
    u"metadata, defs {display: none}\n"
    u"xtemplate {word-break: break-all;}\n"
    u"table, tr, td, th, thead, tbody, tfoot, colgroup, col { border-color: gray; }\n";
    return Text;
}

namespace {
TCSSStyleSheet* GDefaultSheet = nullptr;  // freed by the unit's finalization

void FreeHTML4StyleSheet() { FreeAndNil(GDefaultSheet); }
}  // namespace

TCSSStyleSheet* HTML4StyleSheet() {
    Assert(HtCSSSection != nullptr, "HTML4StyleSheet: unit htmlcss not started");
    // The lock covers the check and the creation, so two threads cannot both build the sheet. The
    // pointer is used after the lock is released, hence the sheet must not be changed once it is
    // handed out.
    std::lock_guard<TCriticalSection> g(*HtCSSSection);
    if (!GDefaultSheet) {
        // Held by a smart pointer until parsing is done: if that throws, the half-filled sheet is
        // freed and the next call starts afresh.
        auto sheet = std::make_unique<TCSSStyleSheet>();
        // Below the 10000 of every other sheet, so that default rules lose ties.
        sheet->SelectorCounter = 0;
        // With weight 0 for all rules, even a single tag in another sheet, which weighs 1, wins
        // over a default.
        sheet->Parse(HTML4StyleSheetText(), 0, false);
        GDefaultSheet = sheet.release();
    }
    return GDefaultSheet;
}

// Translates the size attribute of a font tag. A text ending in "t", such as "12pt", gives its
// number. Otherwise 1 to 7 pick from the table, and a leading "+" counts from 3: "+1" is 4 and
// gives 18. Larger numbers are taken as they are, and what cannot be read gives 10.
int32_t DecodeFontSize(UStringView s) {
    if (s.size() >= 2 && s.back() == u't') {
        int32_t n = 0;
        return TryStrToInt(s.substr(0, s.size() - 2), n) ? n : 10;
    }
    int32_t v = 0;
    if (!TryStrToInt(s, v)) return 10;
    // Calculated in 64 bits, so that adding 3 to the largest number does not overflow.
    int64_t n = v;
    if (s.front() == u'+') n += 3;
    static constexpr int32_t kSizes[] = {10, 13, 16, 18, 24, 32, 48};
    if (n < 1) return 10;
    if (n <= 7) return kSizes[n - 1];
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// --- Styled node

namespace {

constexpr int32_t InlineWeight = int32_t(CSSImportantWeight);

bool IsBlank(UStringView s) {
    for (UChar c : s)
        if (c > u' ') return false;
    return true;
}

bool InTagList(UStringView Tag, std::initializer_list<UStringView> L) {
    return std::find(L.begin(), L.end(), Tag) != L.end();
}

inline TStyledHTMLNode* AsStyled(THtNode* N) { return dynamic_cast<TStyledHTMLNode*>(N); }

// Positions that take a box out of the normal flow. Such a box gets its container from
// AbsoluteParent.
bool PositionedOut(TElementPosition P) { return P == epAbsolute || P == epFixed || P == epRunning; }

}  // namespace

const THtmlNodeClass& TStyledHTMLNode::StaticClass() {
    static const THtmlNodeClassOf<TStyledHTMLNode> cls("TStyledHTMLNode", &THtmlNode::StaticClass());
    return cls;
}
const THtNodeClass* TStyledHTMLNode::ClassType() const { return &StaticClass(); }

TStyledHTMLNode::~TStyledHTMLNode() {
    // A sheet with a reference count is shared and belongs to someone else. Only one with a count
    // of 0 is this node's own.
    if (SelfStyleSheet && SelfStyleSheet->RefCounter == 0) delete SelfStyleSheet;
    delete fFloatMap;
    delete fStyle;
}

TCSSPseudo TStyledHTMLNode::CurrentPC() const { return fStyle ? fStyle->CurrentPC : TCSSPseudo{}; }

const TElementStyleClass* TStyledHTMLNode::GetStyleClass() const { return &TBaseElementStyle::StaticClass(); }

// The old style is thrown away and a new one of the node's own style class is made. Pointers into
// the old style, for instance to its font size, are invalid afterwards.
void TStyledHTMLNode::CreateStyle() {
    delete fStyle;
    fStyle = GetStyleClass()->Create();
    fStyle->SetElement(this);
}

void TStyledHTMLNode::SetBaseStyle(TBaseElementStyle* Value) {
    // Takes ownership of Value. The test matters, since deleting the current style and then
    // keeping it would leave a dangling pointer.
    if (Value == fStyle) return;
    delete fStyle;
    fStyle = Value;
}

void TStyledHTMLNode::ResetStyle() {
    if (fStyle) fStyle->Reset();
}

// A lone node sits at its container's content origin.
float TStyledHTMLNode::GetRealLeft() const {
    // Adds up the content origins of all containers, giving the place to which the node's own
    // rectangles are relative. The outermost node may be its own container, and the loop ends
    // there instead of running on forever.
    float x = 0;
    for (const TStyledHTMLNode* n = this; n && n->Container && n->Container != n; n = n->Container)
        x += n->Container->InnerRect().Left;
    return x;
}

float TStyledHTMLNode::GetRealTop() const {
    float y = 0;
    for (const TStyledHTMLNode* n = this; n && n->Container && n->Container != n; n = n->Container)
        y += n->Container->InnerRect().Top;
    return y;
}

TRectF TStyledHTMLNode::Rects(int32_t) const { return BorderRect; }

int32_t TStyledHTMLNode::StyleHeight() const { return fStyle ? fStyle->Height.GetPixels() : 0; }

// Style and classes

void TStyledHTMLNode::SetAttribute(const UString& Name, const UString& Value) {
    // The value is stored first, because ParseAttribute reads some attributes back from the node,
    // the class among them.
    SetAttr(Name, Value);
    ParseAttribute(Name, Value);
}

void TStyledHTMLNode::ParseAttributes(THtmlParser& HP) {
    THtmlNode::ParseAttributes(HP);
    if (!fAttributes) return;
    // A copy: presentational attributes may rewrite the list (style, id).
    const std::vector<THtAttribute> list = fAttributes->List;
    for (const THtAttribute& a : list) ParseAttribute(a.Name, a.Value);
}

void TStyledHTMLNode::ParseAttribute(const UString& Param, const UString& Value) {
    if (Param.empty()) return;
    // Creates the style only when an attribute needs it, so nodes with other attributes stay
    // without one.
    auto style = [&]() -> TBaseElementStyle& {
        if (!fStyle) CreateStyle();
        return *fStyle;
    };
    const bool body = fTag == u"body";
    switch (Param[0]) {
    case u'a':
        // Old presentational attributes are turned into declarations and so pass through the same
        // parser and cascade as style sheets. The align of a table is left out: it places the
        // table itself, and the built-in sheet maps it to a float.
        if (Param == u"align" && fTag != u"table" && !Value.empty()) {
            THAlign a = DecodeAlign(Value);
            if (a == thCenter) {
                // Centring by attribute differs from text-align: it gets a value of its own, which
                // Inherit turns into plain centring for the children.
                style().HAlign = thXCenter;
                AddVirtualCSS2(u"text-align", u"xcenter");
            } else {
                style().HAlign = a;
                AddVirtualCSS2(u"text-align", Value);
            }
        }
        return;
    case u'b':
        if (Param == u"background" && !Value.empty())
            AddVirtualCSS2(u"background-image", u"url(\"" + Value + u"\")");
        else if (Param == u"bgcolor" && !Value.empty())
            AddVirtualCSS2(u"background-color", Value);
        return;
    case u'c':
        if (Param == u"color" && !Value.empty())
            AddVirtualCSS2(u"color", Value);
        else if (Param == u"class") {
            if (Value.find(u' ') != UString::npos) Flags.Include(efMultiClass);
            GetClassesHashes();
            StyleChanged();
        } else if (Param == u"contenteditable")
            AddVirtualCSS2(u"contenteditable", Value);
        return;
    case u'd':
        if (Param == u"dir" && !Value.empty()) AddVirtualCSS2(u"direction", LowerCase(Value));
        return;
    case u'f':
        if (Param == u"face" || Param == u"family") {
            const size_t comma = Value.find(u',');
            const UString name = comma == UString::npos ? Value : Value.substr(0, comma);
            style().FontName = name;
            AddVirtualCSS2(u"font-family", u"'" + name + u"'");
        }
        return;
    case u'h':
        if (Param == u"height") {
            TMeasure& m = style().Height;
            // The measure is parsed to see whether the attribute holds a usable size. If it is
            // still auto afterwards, no declaration is made of it.
            m.Parse(Value);
            if (!m.GetAuto()) AddVirtualCSS2(Param, Value);
        } else if (Param == u"href")
            SetContent(Value);
        return;
    case u'i':
        if (Param == u"id") SetAttr(u"id", Value);  // SetId, without coming back here
        return;
    case u'l':
        if (Param == u"leftmargin" && body) AddVirtualCSS2(u"margin-left", Value + u"px");
        return;
    case u'm':
        if (!body) return;
        if (Param == u"marginwidth") {
            AddVirtualCSS2(u"margin-left", Value + u"px");
            AddVirtualCSS2(u"margin-right", Value + u"px");
        } else if (Param == u"marginheight") {
            AddVirtualCSS2(u"margin-top", Value + u"px");
            AddVirtualCSS2(u"margin-bottom", Value + u"px");
        }
        return;
    case u'n':
        if (Param == u"nowrap") AddVirtualCSS2(u"white-space", u"nowrap");
        return;
    case u's':
        if (Param == u"size" && fTag == u"font") {
            const int32_t n = DecodeFontSize(Value);
            if (n > 1) AddVirtualCSS2(u"font-size", IntToStr(n) + u"px");
        } else if (Param == u"style") {
            // The declarations are not read here. Clearing the flag marks the node's own sheet as
            // out of date, so the attribute is parsed during the next restyle.
            StyleChanged();
            Flags.Exclude(efSelfStyleProcessed);
        }
        return;
    case u't':
        if (Param == u"text" && body) AddVirtualCSS2(u"color", Value);
        else if (Param == u"topmargin" && body) AddVirtualCSS2(u"margin-top", Value + u"px");
        return;
    case u'v':
        if (Param == u"valign") {
            // The dashes are removed because the names of the enumeration have none. The
            // declaration itself gets the word with its dashes, in lower case.
            UString w;
            for (UChar c : Value)
                if (c != u'-') w += c;
            int32_t v = -1;
            if (!w.empty() && IsEnum2(u"va", w, EnumInfo<TVAlign>(), v))
                AddVirtualCSS2(u"vertical-align", LowerCase(Value));
        }
        return;
    case u'w':
        if (Param == u"width") {
            TMeasure& m = style().Width;
            m.Parse(Value);
            if (!m.GetAuto()) AddVirtualCSS2(Param, Value);
        } else if (Param == u"wrap" && Value == u"soft")
            AddVirtualCSS2(u"white-space", u"pre-wrap");
        return;
    default:
        return;
    }
}

void TStyledHTMLNode::SetStyleClass(const UString& Value) {
    // The flag has to be right before the hashes are made, because it decides whether the value is
    // split at blanks or taken as one class.
    THtmlNode::SetStyleClass(Value);
    if (Value.find(u' ') != UString::npos)
        Flags.Include(efMultiClass);
    else
        Flags.Exclude(efMultiClass);
    GetClassesHashes();
    StyleChanged();
}

void TStyledHTMLNode::GetClassesHashes() {
    // Stores the classes in lower case with their hashes, in the same form as the selectors hold
    // theirs, so that matching can compare the hashes first. Must be called after each change of
    // the class attribute.
    fClassHashes.clear();
    if (!fAttributes) return;
    UString v = Trim(StyleClass());
    if (v.empty()) return;
    for (UChar& c : v)
        if (c >= u'A' && c <= u'Z') c = UChar(c + 32);
    auto add = [&](UStringView s) { fClassHashes.push_back({UString(s), s.empty() ? 0 : RSHash(s)}); };
    if (!Flags.Contains(efMultiClass)) {
        add(v);
        return;
    }
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == u' ') ++i;
        const size_t start = i;
        while (i < v.size() && v[i] != u' ') ++i;
        if (i > start) add(UStringView(v).substr(start, i - start));
    }
}

void TStyledHTMLNode::AddClass(const UString& CSSClass) {
    const UString cur = StyleClass();
    // Blanks on both sides make this a whole-word test, so "on" is not found in "button".
    if ((u" " + cur + u" ").find(u" " + CSSClass + u" ") != UString::npos) return;
    SetStyleClass(cur + u" " + CSSClass);
    StyleChanged();
}

void TStyledHTMLNode::RemoveClass(const UString& CSSClass) {
    TStringList L;
    // Other than in AddClass, upper and lower case are not told apart. The first match is taken
    // out and the rest joined again with single blanks.
    L.SetCaseSensitive(false);
    L.SetDelimiter(u' ');
    L.SetStrictDelimiter(true);
    L.SetDelimitedText(StyleClass());
    const int32_t i = L.IndexOf(CSSClass);
    if (i < 0) return;
    L.Delete(i);
    UString joined;
    for (int32_t k = 0; k < L.Count(); ++k) {
        if (k) joined += u' ';
        joined += L.Strings(k);
    }
    SetStyleClass(Trim(joined));
    StyleChanged();
}

bool TStyledHTMLNode::HasClass(const UString& CSSClass) {
    return (u" " + StyleClass() + u" ").find(u" " + CSSClass + u" ") != UString::npos;
}

void TStyledHTMLNode::CSS(const UString& Declarations) { AddVirtualCSS(Declarations); }

// Adds one declaration that comes from an attribute. An earlier one for the same property is taken
// out first by parsing the stored text, clearing the property and writing it again, so the text
// does not grow with repeated changes.
void TStyledHTMLNode::AddVirtualCSS2(const UString& CSSName, const UString& CSSValue) {
    if (IsBlank(CSSValue)) return;
    if (!fVirtualSelfStyle.empty()) {
        TCSSStyleSheet scratch;
        scratch.Parse(u"*{" + fVirtualSelfStyle + u"}");
        scratch.ClearProp(CSSName);
        fVirtualSelfStyle = scratch.AsInlineString();
    }
    const UString decl = CSSName + u":" + CSSValue + u";";
    fVirtualSelfStyle += decl;
    // If the node's own sheet exists already, the declaration goes into it at once. Otherwise the
    // sheet is marked as not processed and will be built from the text later.
    if (SelfStyleSheet)
        AddCSS(decl, false, 0);
    else {
        Flags.Exclude(efSelfStyleProcessed);
        StyleChanged();
    }
}

void TStyledHTMLNode::AddVirtualCSS(const UString& css) {
    if (IsBlank(css)) return;
    if (!fVirtualSelfStyle.empty()) {
        TCSSStyleSheet old, add;
        old.Parse(u"*{" + fVirtualSelfStyle + u"}");
        add.Parse(u"*{" + css + u"}");
        if (add.Sections()->Count() == 0) return;
        const TCSSSection* sc = static_cast<const TCSSSection*>(add.Sections()->Items(0));
        // The same idea as in AddVirtualCSS2 for several declarations: each property that the new
        // text sets is removed from the old one.
        for (const TCSSValue& v : sc->Values) old.ClearProp(v.Name);
        fVirtualSelfStyle = old.AsInlineString();
    }
    fVirtualSelfStyle += css;
    // The final semicolon is needed because the next declaration is simply appended to this text.
    if (css.back() != u';') fVirtualSelfStyle += u';';
    if (SelfStyleSheet)
        AddCSS(css, false, 0);
    else {
        Flags.Exclude(efSelfStyleProcessed);
        StyleChanged();
    }
}

TCSSStyleSheet* TStyledHTMLNode::MakeSelfStyleSheet() const {
    // Builds a new sheet that the caller owns. Style attribute and attribute declarations get the
    // same weight, and the latter come second, so they win where both set a property.
    auto* s = new TCSSStyleSheet;
    if (fAttributes && fAttributes->Indexof(u"style") >= 0) s->Parse(u"*{" + SelfStyle() + u"}", InlineWeight);
    if (!fVirtualSelfStyle.empty()) s->Parse(u"*{" + fVirtualSelfStyle + u"}", InlineWeight);
    return s;
}

void TStyledHTMLNode::ReplaceSelfStyleSheet(TCSSStyleSheet* S) {
    // A sheet that only this node used is deleted. S passes into the node's hands unless it is
    // shared.
    if (SelfStyleSheet && SelfStyleSheet->RefCounter == 0) delete SelfStyleSheet;
    SelfStyleSheet = S;  // a shared sheet is only let go
}

void TStyledHTMLNode::RewriteStyleAttribute() {
    // Stored as it stands: the sheet already holds it.
    SetAttr(u"style", SelfStyleSheet ? SelfStyleSheet->AsInlineString() : UString());
}

void TStyledHTMLNode::AddCSS(const UString& css, bool UpdateStyleAttr, int32_t AWeight) {
    // A shared sheet must not be changed, since other nodes use it too, so the node gets a copy of
    // its own first. Without a sheet one is made here, and the flag records that the style
    // attribute has been read.
    if (SelfStyleSheet)
        UniqueSelfStyle();
    else {
        auto* s = new TCSSStyleSheet;
        Flags.Include(efSelfStyleProcessed);
        if (fAttributes && fAttributes->Indexof(u"style") >= 0) s->Parse(u"*{" + SelfStyle() + u"}", InlineWeight);
        // Below every rule: the presentational hints lose to the sheets and the style attribute.
        if (!fVirtualSelfStyle.empty()) s->Parse(u"*{" + fVirtualSelfStyle + u"}", -1);
        SelfStyleSheet = s;
    }
    // A weight of 0 stands for the usual inline weight, which beats the rules of style sheets.
    SelfStyleSheet->Parse(u"*{" + css + u"}", AWeight == 0 ? InlineWeight : AWeight);
    if (UpdateStyleAttr) RewriteStyleAttribute();
    StyleChanged();
}

void TStyledHTMLNode::UniqueSelfStyle() {
    if (!SelfStyleSheet || SelfStyleSheet->RefCounter == 0) return;
    // The private sheet is built again from this node's own texts and not copied from the shared
    // one.
    ReplaceSelfStyleSheet(MakeSelfStyleSheet());
}

void TStyledHTMLNode::ClearCSS(const UString& PropName, bool UpdateStyleAttr) {
    if (!SelfStyleSheet || SelfStyleSheet->ValuebyName(PropName).empty()) return;
    // A shared sheet is replaced by a private one, made from its own text, before the property is
    // removed; otherwise it would disappear from all nodes that share the sheet.
    if (SelfStyleSheet->RefCounter != 0) {
        auto* s = new TCSSStyleSheet;
        s->Parse(u"* {" + SelfStyleSheet->AsInlineString() + u"}", InlineWeight);
        ReplaceSelfStyleSheet(s);
    }
    SelfStyleSheet->ClearProp(PropName);
    if (UpdateStyleAttr) RewriteStyleAttribute();
    StyleChanged();
}

void TStyledHTMLNode::ClearSelfStyleSheet() {
    if (!SelfStyleSheet) return;
    ReplaceSelfStyleSheet(nullptr);
    // The flag has to go together with the sheet, so that the sheet is built again from the
    // attributes when it is next needed.
    Flags.Exclude(efSelfStyleProcessed);
}

void TStyledHTMLNode::SetOuterHTML(const UString& Value) {
    ClearSelfStyleSheet();
    THtmlNode::SetOuterHTML(Value);
}

// Counters and list markers

void TStyledHTMLNode::ResetCSSCounter(TCSSTokenSequence& TS) {
    // Sets a counter on this node: the first token is its name, and a number behind it is the
    // start value, else 0. A counter of that name is reset instead of being added twice, so the
    // search below finds just one.
    if (!TS.T) return;
    const UString name = TS.T->Name;
    const PCSSToken next = TS.Peek(1);
    const int32_t value = next && next->CType == ctNumber ? Round32(next->AsFloat) : 0;
    for (TCSSCounter& c : Counters)
        if (c.Name == name) {
            c.Value = value;
            return;
        }
    Counters.push_back({name, value});
    Flags.Include(efHasCounters);
}

void TStyledHTMLNode::IncrementCSSCounter(const UString& Name) {
    // Looks for the counter on this node and then on its ancestors and raises the nearest one, so
    // nested lists count separately. A name that was not reset anywhere has no effect.
    for (THtNode* n = this; n; n = n->Parent())
        if (TStyledHTMLNode* s = AsStyled(n))
            for (TCSSCounter& c : s->Counters)
                if (c.Name == Name) {
                    // Unsigned arithmetic, so that the largest value wraps around instead of
                    // causing an undefined overflow.
                    c.Value = int32_t(uint32_t(c.Value) + 1u);
                    return;
                }
}

UString TStyledHTMLNode::IntToRoman(int32_t Value) {
    static const std::pair<int32_t, const char16_t*> steps[] = {
        {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
        {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"}};
    UString r;
    // Thousands beyond a sane count would only make a huge text.
    if (Value > 100000) Value = 100000;
    // Takes the largest step that fits as often as it fits. Because pairs such as CM and IV are
    // steps themselves, 1994 gives M, CM, XC and IV. Zero and negative values give an empty text.
    for (const auto& [n, s] : steps)
        while (Value >= n) {
            r += s;
            Value -= n;
        }
    return r;
}

UString TStyledHTMLNode::ListCountertoString(TListStyleType T, int32_t Value) {
    auto letter = [&](int32_t base) {
        // The bases lie one below the first letter, so 1 is "a" from 97 and 2 is "b". Where no
        // character can be formed, the number is written with digits.
        const int64_t c = int64_t(Value) + base;
        return c > 0 && c < 0xD800 ? UString(1, UChar(c)) : IntToStr(Value);
    };
    switch (T) {
    case lstLowerAlpha:
    case lstLowerLatin: return letter(96);
    case lstUpperAlpha:
    case lstUpperLatin: return letter(64);
    case lstLowerRoman: return LowerCase(IntToRoman(Value));
    case lstUpperRoman: return IntToRoman(Value);
    default: return IntToStr(Value);
    }
}

UString TStyledHTMLNode::GetInnerText() {
    if (fStyle && fStyle->Display() == dsNone) return {};
    // Hidden elements, scripts, styles and comments contribute nothing to the readable text.
    if (InTagList(fTag, {u"script", u"style"}) || TagType == htComment || TagType == htDirective ||
        TagType == htScript || TagType == htStyle)
        return {};
    UString r = THtmlNode::GetInnerText();
    if (!fStyle || fStyle->Display() != dsListItem) return r;
    TStyledHTMLNode* list = Container && Container != this ? Container : StyledParent();
    if (!list || !list->fStyle) return r;
    // The first two characters of the inherited text are replaced by a line break and the marker
    // of the list item.
    const UString rest = r.size() > 2 ? r.substr(2) : UString();
    switch (list->fStyle->ListStyleType) {
    case lstNone: return r;
    case lstCircle:
    case lstDisk:
    case lstSquare: return u"\r\n* " + rest;
    default: {
        const int32_t start = list->Attributes() && list->HasAttribute(u"start")
                                  ? StrToIntDef(Trim(list->GetAttribute(u"start")), 1)
                                  : 1;
        // The number is the item's place among its siblings plus the start attribute of the list,
        // which counts as 1 if it is missing or no number. Unsigned addition lets extreme start
        // values wrap.
        const int32_t n = int32_t(uint32_t(TagIndex()) + uint32_t(start));
        return u"\r\n" + ListCountertoString(fStyle->ListStyleType, n) + u". " + rest;
    }
    }
}

uint32_t TStyledHTMLNode::BackgroundColor() const {
    // Finds the colour behind an inline element by climbing to the nearest background. The search
    // ends with 0 at the first box that is not inline and has none. Nodes without a style are
    // passed over.
    for (const THtNode* n = this; n; n = n->Parent()) {
        const TStyledHTMLNode* s = dynamic_cast<const TStyledHTMLNode*>(n);
        if (!s || !s->fStyle) continue;
        if (s->fStyle->BackgroundPresent()) return s->fStyle->fBackground ? s->fStyle->fBackground->Color : 0;
        if (s->fStyle->Display() != dsInline) return 0;
    }
    return 0;
}

void TStyledHTMLNode::DebugPrint(const UString& Offset, TStrings* L) {
    UString line;
    for (UChar c : Offset) line += c == u' ' ? UString(u"&nbsp;") : UString(1, c);
    line += u"<b>" + fTag + u"</b>";
    if (HasAttribute(u"class")) line += u"." + StyleClass();
    if (HasAttribute(u"id")) line += u"#" + Id();
    line += u"<span color=\"green\">" + fContent + u"</span> [" + IntToStr(Round32(RealLeft())) + u", " +
            IntToStr(Round32(RealTop())) + u"] (" + IntToStr(Round32(OuterRect.Left)) + u", " +
            IntToStr(Round32(OuterRect.Top)) + u", " + IntToStr(Round32(OuterRect.Right)) + u", " +
            IntToStr(Round32(OuterRect.Bottom)) + u")<br>";
    L->Add(line);
    for (int32_t i = 0; i < Count(); ++i)
        if (TStyledHTMLNode* c = AsStyled(THtNode::GetNode(i))) c->DebugPrint(Offset + u"  ", L);
}

// Parsing

THtmlNode* TStyledHTMLNode::CheckTagOrder(const UString& Tag, THtmlNode* ARoot) {
    // Handles markup with omitted end tags: depending on the new Tag and on this node it gives the
    // ancestor that should take the new element, so a second "li" does not end up inside the
    // first. Null means that no rule applies.
    auto up = [&](std::initializer_list<UStringView> T) { return static_cast<THtmlNode*>(FloatUpTo(T, ARoot)); };
    auto over = [&](std::initializer_list<UStringView> T, bool Cross) {
        return static_cast<THtmlNode*>(FloatUpOver(T, ARoot, Cross));
    };
    if (fTag == u"tr" && !InTagList(Tag, {u"tr", u"tbody", u"thead", u"tfoot", u"caption", u"td", u"th", u"font"}))
        return over({u"table"}, true);
    if (Tag == u"thead" || Tag == u"tbody") return up({u"table"});
    if (Tag == u"tr") return up({u"thead", u"tbody", u"tfoot", u"table"});
    if (Tag == u"td" || Tag == u"th") return up({u"tr"});
    if (Tag == u"table" && fTag == u"table") return over({u"table"}, true);
    // Rules for tags that start with "t" have all been tried above, so the rest of them can leave
    // early.
    if (!Tag.empty() && Tag[0] == u't') return nullptr;
    if (Tag == u"li") return up({u"ul", u"ol"});
    if (Tag == u"dt" || Tag == u"dd") return up({u"dl"});
    if (Tag == u"body") return over({u"head"}, false);
    if (fTag == u"head" &&
        !InTagList(Tag, {u"base", u"basefont", u"bgsound", u"link", u"meta", u"script", u"style", u"title"}))
        return over({u"head"}, false);
    if (InTagList(Tag, {u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dir", u"div",
                        u"dl", u"fieldset", u"figcaption", u"figure", u"footer", u"header", u"hgroup", u"menu",
                        u"nav", u"ol", u"p", u"pre", u"section", u"summary", u"ul", u"h1", u"h2", u"h3", u"h4",
                        u"h5", u"h6"}))
        return over({u"p"}, false);
    return nullptr;
}

THtmlNode* TStyledHTMLNode::InternalParse(THtmlParser& HP) {
    if (!HP.RepeatCurrent && !HP.IsCloseTag) {
        // A document may hold only one body and one html element. A nested body is renamed to
        // "xbody", which the built-in sheet shows as a block, and a nested html element to
        // "xhtml", so rules and searches for the real ones do not find them.
        if (HP.Tag == u"body") {
            if ((HP.Root && HP.Root != this && HP.Root->fTag == u"body") || (fParent && fParent->HasParentTag(u"body")) ||
                (fParent && fParent->fTag == u"body"))
                HP.Tag = u"xbody";
        } else if (HP.Tag == u"html") {
            for (THtNode* p = fParent; p; p = p->fParent)
                if (p->fTag == u"html" || p->fTag == u"body") {
                    HP.Tag = u"xhtml";
                    break;
                }
        }
    }
    THtmlNode* r = THtmlNode::InternalParse(HP);
    // A tag of the form "c:red" is a short form for coloured text. It becomes a span with the
    // colour that stands behind the colon.
    if (fTag.size() > 2 && fTag[0] == u'c' && fTag[1] == u':') {
        ParseAttribute(u"color", fTag.substr(2));
        fTag = u"span";
    }
    return r;
}

// Queries

TJQueryProcessor::TJQueryProcessor(const UString& Query) {
    // An empty block is appended to the query, which turns it into a rule that the style sheet
    // parser can read. Queries therefore accept the same selectors as sheets do. Section stays
    // empty if nothing could be read.
    TCSSParser p(Query + u"{}", true);
    if (!p.NextSection()) return;
    Section = p.TakeSection();
    if (Section) Section->BuildSelectors();
}

TJQueryProcessor::~TJQueryProcessor() { delete Section; }

void TStyledHTMLNode::QueryWalk(const TCSSSection* Section, THtNodeList* List, bool FirstOnly) {
    // Explicit stack: documents may nest deeply.
    struct TFrame {
        THtNode* N;
        int32_t I;
    };
    // Visits the descendants in document order; the node itself is not tested. Each frame holds a
    // node and the index of its next child.
    std::vector<TFrame> stack{{this, 0}};
    const TCSSSelectors* sels = Section->Selectors;
    while (!stack.empty()) {
        TFrame& f = stack.back();
        if (f.I >= f.N->Count()) {
            stack.pop_back();
            continue;
        }
        // With FirstOnly the walk ends between two children of the starting node. A branch once
        // entered is walked to its end, so the first entry is the first match in document order
        // and others of the same branch may follow.
        if (FirstOnly && stack.size() == 1 && List->Count() > 0) return;
        THtNode* c = f.N->GetNode(f.I++);
        if (!c) continue;
        if (auto* h = dynamic_cast<THtmlNode*>(c); h && sels)
            for (int32_t i = 0; i < sels->Count(); ++i)
                if (TCSSStyleSheet::TestElement(h, sels->GetSelector(i), {})) {
                    List->AddNode(c);
                    // One fitting selector is enough; going on would add the same node twice.
                    break;
                }
        if (FirstOnly && stack.size() == 1 && List->Count() > 0) return;
        // The frame f must not be used behind this line, since adding to the vector may move its
        // elements.
        if (c->Count() > 0) stack.push_back({c, 0});
    }
}

IHtNodeListPtr TStyledHTMLNode::GetJQueryList(const UString& Query, bool FirstOnly) {
    auto* list = new THtNodeList(false, true);
    // The counted pointer takes hold of the list before anything else runs, so the list is freed
    // even if the parser throws.
    IHtNodeListPtr r(list);
    TJQueryProcessor q(Query);
    if (q.Section) QueryWalk(q.Section, list, FirstOnly);
    return r;
}

IHtNodeListPtr TStyledHTMLNode::JQuery(const UString& Query, bool FirstOnly) { return GetJQueryList(Query, FirstOnly); }

void TStyledHTMLNode::JQuery(const UString& Query, const THtNodeProcRef& Proc) {
    IHtNodeListPtr l = GetJQueryList(Query, false);
    bool go = true;
    // The callback gets go by reference and can end the loop by clearing it.
    for (int32_t i = 0; go && i < l->GetCount(); ++i) Proc(l->GetNode(i), go);
}

// Tree tests

void TStyledHTMLNode::SetParent(THtNode* Value) {
    THtNode* old = Parent();
    THtmlNode::SetParent(Value);
    // Containers and percentage bases are renewed only when the node moves from one parent to
    // another, not when it is attached for the first time.
    if (old && old != Value) RebindSubtree();
}

void TStyledHTMLNode::RebindSubtree() {
    // Outer nodes first, so that each container is settled before its content.
    std::vector<THtNode*> pending{this};
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (auto* s = AsStyled(n)) {
            s->FindContainer();
            if (s->fStyle) s->fStyle->SetPointers();
        }
        // Pushed in reverse, so the children come off the stack in their order.
        for (int32_t i = n->GetCount() - 1; i >= 0; --i) pending.push_back(n->GetNode(i));
    }
}

void TStyledHTMLNode::FindContainer() {
    // A box out of the flow belongs to its positioned ancestor. Any other belongs to the nearest
    // ancestor that is not inline or is floated. If there is none, the outermost styled node is
    // taken, which for a root is the node itself; loops over containers have to test for that.
    TStyledHTMLNode* c = nullptr;
    if (fStyle && PositionedOut(fStyle->Position()))
        c = AbsoluteParent();
    else {
        TStyledHTMLNode* root = this;
        for (THtNode* p = fParent; p; p = p->Parent()) {
            TStyledHTMLNode* s = AsStyled(p);
            if (!s) continue;
            root = s;
            if (s->fStyle && (s->fStyle->Display() != dsInline || s->fStyle->Float != fNone)) {
                c = s;
                break;
            }
        }
        if (!c) c = root;
    }
    // The hook SetContainer runs only on a real change, after the new container is in place.
    if (c != Container) {
        Container = c;
        SetContainer();
    }
}

TStyledHTMLNode* TStyledHTMLNode::RootNodeElement() {
    TStyledHTMLNode* r = this;
    // Climbs to the outermost styled node but not beyond an html element, so a document embedded
    // in another has a root of its own. A lone node is its own root.
    for (THtNode* p = fParent; p; p = p->Parent()) {
        if (TStyledHTMLNode* s = AsStyled(p)) r = s;
        if (p->fTag == u"html") break;
    }
    return r;
}

bool TStyledHTMLNode::RelativeWidth() const {
    if (!fParent || !fStyle) return false;
    const TMeasure& w = fStyle->Width;
    const TStyledHTMLNode* c = Container && Container != this ? Container : nullptr;
    // Tells whether the width depends on the content. Boxes that shrink to fit have such a width
    // themselves; an ordinary auto or percentage width depends on the content only if that of its
    // container does.
    if (w.GetAuto()) {
        if (OutofFlow() || fStyle->Display() == dsInlineBlock || fStyle->Display() == dsInlineTable) return true;
        return c && c->RelativeWidth();
    }
    if (w.MUnit() == muPercent) return c && c->RelativeWidth();
    return false;
}

bool TStyledHTMLNode::RelativeHeight() const {
    if (!fParent || !fStyle) return false;
    const TMeasure& h = fStyle->Height;
    // An auto height follows from the content. A percentage is only as definite as the height of
    // the container.
    if (h.GetAuto()) return true;
    if (h.MUnit() == muPercent) return Container && Container != this && Container->RelativeHeight();
    return false;
}

bool TStyledHTMLNode::OutofFlow() const {
    if (!fStyle) return false;
    return PositionedOut(fStyle->Position()) || fStyle->Float != fNone;
}

bool TStyledHTMLNode::IsRunning() const {
    // A box inside a fixed or running one moves along with it, so the containers are searched too.
    // The root ends the search because it is its own container.
    for (const TStyledHTMLNode* n = this; n; n = n->Container) {
        if (n->fStyle && (n->fStyle->Position() == epFixed || n->fStyle->Position() == epRunning)) return true;
        if (n->Container == n) return false;
    }
    return false;
}

bool TStyledHTMLNode::IsBlock() const {
    if (IsText() || !fStyle) return false;
    switch (fStyle->Display()) {
    case dsBlock:
    case dsTable:
    case dsTableRow:
    case dsTableRowGroup:
    case dsTableCell:
    case dsListItem:
    case dsFlex: return true;
    default: return false;
    }
}

bool TStyledHTMLNode::IsBlockOrInlineBlock() const {
    return IsBlock() || (fStyle && (fStyle->Display() == dsInlineBlock || fStyle->Display() == dsInlineTable));
}

bool TStyledHTMLNode::IsBlockContainer() const {
    if (IsText()) return false;
    // A block container starts a formatting context of its own. Floats inside it do not reach the
    // text outside and outer floats do not reach in; OuterMap and AddContainerFloats decide by
    // this answer. A node without a parent and the body count in any case.
    if (!fParent || fTag == u"body") return true;
    if (!fStyle) return false;
    const TBaseElementStyle& S = *fStyle;
    switch (S.Display()) {
    case dsInlineBlock:
    case dsTable:
    case dsTableRow:
    case dsTableCell:
    case dsFlex:
    case dsInlineFlex:
    case dsInlineTable: return true;
    default: break;
    }
    return PositionedOut(S.Position()) || S.Float == fLeft || S.Float == fRight || S.OverflowX != eoVisible ||
           S.OverflowY != eoVisible;
}

bool TStyledHTMLNode::IsAbsoluteContainer() const {
    if (IsText()) return false;
    if (!fParent) return true;
    if (!fStyle) return false;
    // A transform counts as soon as the object exists, whether or not it holds any function.
    return fStyle->Position() == epRelative || PositionedOut(fStyle->Position()) || fStyle->Transform;
}

TStyledHTMLNode* TStyledHTMLNode::AbsoluteParent() const {
    // The nearest ancestor that is positioned or floated. Without one, the outermost styled
    // ancestor is returned, and for a node without any the node itself, so the result is not null.
    TStyledHTMLNode* root = const_cast<TStyledHTMLNode*>(this);
    for (THtNode* p = fParent; p; p = p->Parent()) {
        TStyledHTMLNode* s = AsStyled(p);
        if (!s) continue;
        root = s;
        if (s->fStyle && (s->fStyle->Position() != epStatic || s->fStyle->Float == fLeft || s->fStyle->Float == fRight))
            return s;
    }
    return root;
}

TStyledHTMLNode* TStyledHTMLNode::BlockContainer() const {
    for (TStyledHTMLNode* c = Container; c; c = c->Container) {
        if (c->IsBlockContainer()) return c;
        if (c->Container == c) break;
    }
    return nullptr;
}

TStyledHTMLNode* TStyledHTMLNode::NearestBlockParent() const {
    for (THtNode* p = fParent; p; p = p->Parent())
        if (TStyledHTMLNode* s = AsStyled(p); s && s->fStyle && s->fStyle->Display() != dsInline) return s;
    return nullptr;
}

namespace {
bool NonEmptyChild(THtNode* c) {
    TStyledHTMLNode* s = dynamic_cast<TStyledHTMLNode*>(c);
    // A text counts only when it is visible and has more than blanks. Elements count in any case,
    // even without content.
    if (!s) return c && !c->fTag.empty();
    if (!s->IsText()) return true;
    return s->Visible() && !Trim(s->Content()).empty();
}
}  // namespace

THtNode* TStyledHTMLNode::FirstNonEmptyChild() const {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* c = THtNode::GetNode(i); NonEmptyChild(c)) return c;
    return nullptr;
}

THtNode* TStyledHTMLNode::LastNonEmptyChild() const {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (THtNode* c = THtNode::GetNode(i); NonEmptyChild(c)) return c;
    return nullptr;
}

bool TStyledHTMLNode::SameLine(const TStyledHTMLNode* E) const {
    // Boxes can span several lines, so they share a line when their ranges overlap. Line numbers
    // can be compared only within one container.
    return E && E->Container == Container && E->StartLine() <= EndLine() && E->EndLine() >= StartLine();
}

void TStyledHTMLNode::SetFlag(TElementFlag Flag, bool Value, bool RecursiveUp, bool RecursiveDown,
                              const TStyledHTMLNode* StopElement) {
    // The flags are a set of 32 bits, so a larger value has no place in it.
    if (uint32_t(Flag) >= 32) return;
    if (Value)
        Flags.Include(Flag);
    else
        Flags.Exclude(Flag);
    // The stop element still gets the flag itself, but nothing is passed on from it.
    if (this == StopElement) return;
    if (RecursiveUp)
        for (THtNode* p = fParent; p; p = p->Parent())
            if (TStyledHTMLNode* s = AsStyled(p)) {
                if (Value)
                    s->Flags.Include(Flag);
                else
                    s->Flags.Exclude(Flag);
            }
    if (!RecursiveDown) return;
    // Children and their subtrees through an explicit stack; Before and After
    // of every node reached come along.
    std::vector<TStyledHTMLNode*> todo;
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (TStyledHTMLNode* s = AsStyled(THtNode::GetNode(i))) todo.push_back(s);
    while (!todo.empty()) {
        TStyledHTMLNode* s = todo.back();
        todo.pop_back();
        if (Value)
            s->Flags.Include(Flag);
        else
            s->Flags.Exclude(Flag);
        for (int32_t i = s->Count() - 1; i >= 0; --i)
            if (TStyledHTMLNode* c = AsStyled(s->THtNode::GetNode(i))) todo.push_back(c);
        for (TStyledHTMLNode* pe : {s->Before, s->After})
            if (pe) todo.push_back(pe);
    }
    for (TStyledHTMLNode* pe : {Before, After})
        if (pe) pe->SetFlag(Flag, Value, RecursiveUp, RecursiveDown, StopElement);
}

// --- Box geometry and float map

namespace {

inline bool IsTextNode(const TStyledHTMLNode* N) { return N->Flags.Contains(efText) || N->IsText(); }
// In these helpers the sides are numbered 0 top, 1 right, 2 bottom, 3 left. A node without a style
// counts as having no margin, border or padding. The versions ending in F are exact, those ending
// in W rounded to whole pixels.
inline float MarginF(const TBaseElementStyle* S, int32_t i) { return S ? S->Margin[i].GetFPixels() : 0; }
inline float PaddingF(const TBaseElementStyle* S, int32_t i) { return S ? S->Padding[i].GetFPixels() : 0; }
inline int32_t MarginW(const TBaseElementStyle* S, int32_t i) { return S ? S->Margin[i].GetPixels() : 0; }
inline int32_t PaddingW(const TBaseElementStyle* S, int32_t i) { return S ? S->Padding[i].GetPixels() : 0; }
// Border sides as the box sees them: 0 unless the side has a line style.
inline float BorderF(const TBaseElementStyle* S, int32_t i) {
    return S && S->BorderObject() ? S->BorderObject()->B[i].FW() : 0;
}
inline int32_t BorderW(const TBaseElementStyle* S, int32_t i) {
    return S && S->BorderObject() ? S->BorderObject()->B[i].W() : 0;
}
inline bool BorderHasLine(const TBaseElementStyle* S, int32_t i) {
    return S && S->BorderObject() && S->BorderObject()->B[i].LineStyle != lsNone;
}
inline bool IsPercent(const TMeasure& M) { return M.MUnit() == muPercent; }
inline bool InDisplays(TDisplayStyle D, std::initializer_list<TDisplayStyle> L) {
    return std::find(L.begin(), L.end(), D) != L.end();
}

}  // namespace

void TStyledHTMLNode::CalcRects() {
    const TBaseElementStyle* S = fStyle;
    // Derives border box and inner size from OuterRect, which layout has to set first. With an
    // outer width of 200, margins of 10, borders of 1 and paddings of 5 on each side, the border
    // box is 180 wide and the inner width 200 - 20 - 2 - 10 = 168.
    const float ml = MarginF(S, 3), mt = MarginF(S, 0), mr = MarginF(S, 1), mb = MarginF(S, 2);
    if (S && S->Display() == dsTableCell)
        BorderRect = OuterRect;
    else
        BorderRect = {OuterRect.Left + ml, OuterRect.Top + mt, OuterRect.Right - mr, OuterRect.Bottom - mb};
    // A cell's margins still count in its inner size.
    InnerWidth = OuterRect.Width() - ml - BorderF(S, 3) - PaddingF(S, 3) - mr - BorderF(S, 1) - PaddingF(S, 1) -
                 float(VScrollBarWidth());
    // InnerWidth and InnerHeight are also the bases of percentage lengths in the content, so they
    // must be up to date before the content is laid out.
    InnerHeight = OuterRect.Height() - mt - BorderF(S, 0) - PaddingF(S, 0) - mb - BorderF(S, 2) - PaddingF(S, 2);
}

TRectF TStyledHTMLNode::InnerRect() const {
    const TBaseElementStyle* S = fStyle;
    // The content box in the coordinates of OuterRect. The children's rectangles count from its
    // top left corner, which is why GetRealLeft and GetRealTop add up these origins. A vertical
    // scroll bar takes its room at the right.
    return {OuterRect.Left + MarginF(S, 3) + BorderF(S, 3) + PaddingF(S, 3),
            OuterRect.Top + MarginF(S, 0) + BorderF(S, 0) + PaddingF(S, 0),
            OuterRect.Right - MarginF(S, 1) - BorderF(S, 1) - PaddingF(S, 1) - float(VScrollBarWidth()),
            OuterRect.Bottom - MarginF(S, 2) - BorderF(S, 2) - PaddingF(S, 2)};
}

TRectF TStyledHTMLNode::PaddingRect() const {
    const TBaseElementStyle* S = fStyle;
    return {BorderRect.Left + BorderF(S, 3), BorderRect.Top + BorderF(S, 0), BorderRect.Right - BorderF(S, 1),
            BorderRect.Bottom - BorderF(S, 2)};
}

void TStyledHTMLNode::OffsetRects(int32_t dx, int32_t dy) {
    // Both rectangles move together, so a box can be shifted without calculating it again. The
    // content needs no change, since it is placed relative to the box.
    for (TRectF* r : {&OuterRect, &BorderRect}) {
        r->Left += float(dx);
        r->Right += float(dx);
        r->Top += float(dy);
        r->Bottom += float(dy);
    }
}

int32_t TStyledHTMLNode::InnerDeltaX() const {
    if (Flags.Contains(efText)) return 0;
    // The room between the border and the content on both sides, in whole pixels. Texts have none,
    // and vertically inline elements have none either.
    return PaddingW(fStyle, 1) + PaddingW(fStyle, 3) + VScrollBarWidth();
}

int32_t TStyledHTMLNode::InnerDeltaY() const {
    if (Flags.Contains(efText) || (fStyle && fStyle->Display() == dsInline)) return 0;
    return PaddingW(fStyle, 0) + PaddingW(fStyle, 2);
}

int32_t TStyledHTMLNode::OuterDeltaX() const {
    if (Flags.Contains(efText)) return 0;
    // The room that margins and borders take outside the padding box. Added to the inner delta it
    // gives the difference between outer and content width.
    return MarginW(fStyle, 1) + MarginW(fStyle, 3) + BorderW(fStyle, 1) + BorderW(fStyle, 3);
}

int32_t TStyledHTMLNode::OuterDeltaY() const {
    if (fStyle && fStyle->Display() == dsInline) return 0;
    return MarginW(fStyle, 0) + MarginW(fStyle, 2) + BorderW(fStyle, 0) + BorderW(fStyle, 2);
}

float TStyledHTMLNode::GetLeftDelta() const { return BorderF(fStyle, 3) + MarginF(fStyle, 3) + PaddingF(fStyle, 3); }
float TStyledHTMLNode::GetTopDelta() const { return BorderF(fStyle, 0) + MarginF(fStyle, 0) + PaddingF(fStyle, 0); }
int32_t TStyledHTMLNode::RightDelta() const { return BorderW(fStyle, 1) + MarginW(fStyle, 1) + PaddingW(fStyle, 1); }
int32_t TStyledHTMLNode::TopBorder() const { return BorderW(fStyle, 0); }
int32_t TStyledHTMLNode::BottomBorder() const { return BorderW(fStyle, 2); }
int32_t TStyledHTMLNode::GetPageX() const { return Round32(double(InnerRect().Left) + GetRealLeft()); }
int32_t TStyledHTMLNode::GetPageY() const { return Round32(double(InnerRect().Top) + GetRealTop()); }

void TStyledHTMLNode::RTLInc(int32_t& X, int32_t Value) const {
    const bool rtl = fStyle && fStyle->Direction == cdRTL;
    // Moves X in reading direction, to the right normally and to the left for right-to-left text.
    // The sum is unsigned, so it wraps instead of overflowing, and the negation in 64 bits also
    // works for the smallest number.
    X = int32_t(uint32_t(X) + (rtl ? uint32_t(-int64_t(Value)) : uint32_t(Value)));
}

void TStyledHTMLNode::CalcSizeFlags(bool Reset) {
    // Notes which sizes are known before layout. "Definite" means that a size can be worked out
    // from the container, "fixed" that it does not even depend on the container. The flags of the
    // container are read here, so it has to be handled first.
    if (!Container || IsTextNode(this) || !fStyle) return;
    const TBaseElementStyle& S = *fStyle;
    const bool root = Container == this;
    // Without Reset flags are mostly added to the existing ones. The root has nothing to depend
    // on, so its width and height count as fixed.
    if (Reset)
        SizeFlags = root ? TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth, sfFixedHeight, sfDefiniteHeight}
                         : TCSSSizeFlags{};
    if (FUserWidth != 0) SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
    TDisplayStyle d = S.Display();
    // Replaced elements such as images have a size of their own, so they are treated like inline
    // blocks even when they stand in a line.
    if (d == dsInline && IsReplacedElement()) d = dsInlineBlock;
    const TCSSSizeFlags& cf = Container->SizeFlags;
    const bool cw = cf.Contains(sfDefiniteWidth), ch = cf.Contains(sfDefiniteHeight);
    auto add = [&](std::initializer_list<TCSSSizeFlag> f) {
        for (TCSSSizeFlag x : f) SizeFlags.Include(x);
    };
    // A length: a percentage is definite with a definite base, any other unit fixed.
    auto length = [&](const TMeasure& M, bool BaseDefinite, TCSSSizeFlag Fixed, TCSSSizeFlag Definite) {
        if (IsPercent(M)) {
            if (BaseDefinite) add({Definite});
        } else
            add({Fixed, Definite});
    };
    // If the smallest and the largest size are equal, the size is settled although it is auto.
    // Both have to be in the same unit for the comparison to make sense.
    auto sameMinMax = [](const TMeasure& A, const TMeasure& B) {
        return !A.GetAuto() && !B.GetAuto() && A.MUnit() == B.MUnit() && A.Value() == B.Value();
    };

    // Horizontal pass.
    const bool hPercent =
        IsPercent(S.Margin[1]) || IsPercent(S.Margin[3]) || IsPercent(S.Padding[1]) || IsPercent(S.Padding[3]);
    if (d == dsInline) {
        add({sfFixedWidth, sfDefiniteWidth});
        if (hPercent) {
            if (cw) add({sfDefiniteOuterDelta});
        } else
            add({sfFixedOuterDelta, sfDefiniteOuterDelta});
    } else if (InDisplays(d, {dsBlock, dsInlineBlock, dsTable, dsListItem, dsInlineTable})) {
        if (!S.Width.GetAuto())
            length(S.Width, cw, sfFixedWidth, sfDefiniteWidth);
        else if (sameMinMax(S.MinWidth, S.MaxWidth))
            length(S.MinWidth, cw, sfFixedWidth, sfDefiniteWidth);
        // A block in the normal flow fills its container, so its width is known when that of the
        // container is, even without a declaration. It is fixed only if the container's is fixed
        // too.
        if (cw && (d == dsBlock || d == dsListItem) && S.Float == fNone &&
            (S.Position() == epStatic || S.Position() == epRelative)) {
            add({sfDefiniteWidth});
            if (cf.Contains(sfFixedWidth)) add({sfFixedWidth});
        } else if (cw && (S.Position() == epAbsolute || S.Position() == epFixed) && !S.Left.GetAuto() &&
                   !S.Right.GetAuto())
            add({sfDefiniteWidth});
        else if (S.Position() == epRunning)
            SizeFlags = TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
        if (!S.MinWidth.GetAuto()) length(S.MinWidth, cw, sfFixedMinWidth, sfDefiniteMinWidth);
        if (!S.MaxWidth.GetAuto()) length(S.MaxWidth, cw, sfFixedMaxWidth, sfDefiniteMaxWidth);
        // Tells whether margin and padding can be calculated in advance. An auto margin or a
        // percentage depends on the container, so it is at best definite.
        if (!S.Margin[1].GetAuto() && !S.Margin[3].GetAuto() && !hPercent)
            add({sfFixedOuterDelta, sfDefiniteOuterDelta});
        else if (cw)
            add({sfDefiniteOuterDelta});
    } else if (d == dsTableRow || d == dsTableRowGroup) {
        // Rows and row groups have no width of their own and take over all flags from the table,
        // earlier ones included.
        SizeFlags = cf;
    }

    // Vertical pass.
    const bool vPercent =
        IsPercent(S.Margin[0]) || IsPercent(S.Margin[2]) || IsPercent(S.Padding[0]) || IsPercent(S.Padding[2]);
    if (d == dsInline) {
        add({sfFixedHeight, sfDefiniteHeight, sfFixedMinHeight, sfDefiniteMinHeight, sfFixedMaxHeight,
             sfDefiniteMaxHeight});
        if (vPercent) {
            if (ch) add({sfDefiniteOuterVDelta});
        } else
            add({sfFixedOuterVDelta, sfDefiniteOuterVDelta});
    } else if (InDisplays(d, {dsBlock, dsInlineBlock, dsTable, dsTableCell, dsListItem, dsInlineTable})) {
        if (!S.Height.GetAuto()) {
            length(S.Height, ch, sfFixedHeight, sfDefiniteHeight);
            // A percentage height directly in the body counts as fixed, although the height of the
            // body itself may follow from its content.
            if (IsPercent(S.Height) && Container->Tag() == u"body") add({sfFixedHeight, sfDefiniteHeight});
        }
        if (sameMinMax(S.MinHeight, S.MaxHeight)) length(S.MinHeight, ch, sfFixedHeight, sfDefiniteHeight);
        // Vertically there is no filling of the container: an auto height depends on the content,
        // unless both edges of a positioned box are given.
        if (ch && (S.Position() == epAbsolute || S.Position() == epFixed) && !S.Top.GetAuto() && !S.Bottom.GetAuto())
            add({sfDefiniteHeight});
        if (!S.MinHeight.GetAuto()) length(S.MinHeight, ch, sfFixedMinHeight, sfDefiniteMinHeight);
        if (!S.MaxHeight.GetAuto()) length(S.MaxHeight, ch, sfFixedMaxHeight, sfDefiniteMaxHeight);
        if (!S.Margin[0].GetAuto() && !S.Margin[2].GetAuto() && !vPercent)
            add({sfFixedOuterVDelta, sfDefiniteOuterVDelta});
        else if (ch)
            add({sfDefiniteOuterVDelta});
    }
}

void TStyledHTMLNode::GrowtoContainer() {
    // A loop: the chain of containers may be long.
    for (TStyledHTMLNode* n = this; n;) {
        // Marks this node and its containers up to and including the first with a fixed width.
        // Growth cannot get past that one, since its width does not depend on what is inside.
        const bool hadFixed = n->SizeFlags.Contains(sfFixedWidth);
        n->SizeFlags.Include(sfGrowToContainer);
        if (n->Container == n || hadFixed) break;
        n = n->Container;
    }
}

bool TStyledHTMLNode::MarginCollapsibleSibling(int32_t Side) const {
    // Only top and bottom margins collapse, so the sides 1 and 3 are refused. The box has to be of
    // a block kind, in the flow, and its margin must not be auto.
    if (IsTextNode(this) || !fStyle || (Side != 0 && Side != 2)) return false;
    return InDisplays(fStyle->Display(), {dsBlock, dsTableRow, dsTableRowGroup, dsTableCell, dsListItem, dsFlex}) &&
           InFlow() && !fStyle->Margin[Side].GetAuto();
}

bool TStyledHTMLNode::MarginCollapsible(int32_t Side) const {
    // Between parent and child a line or padding on that side keeps the margins apart, so this
    // test is stricter than the one for siblings.
    return MarginCollapsibleSibling(Side) && !BorderHasLine(fStyle, Side) && fStyle->Padding[Side].GetPixels() == 0;
}

THtNode* TStyledHTMLNode::PreviousMarginElement() const {
    // What lies above this box: the sibling before it or, for a first child, the parent, whose top
    // margin may collapse with its own.
    THtNode* p = PreviousSibling();
    return p ? p : fParent;
}

TBlockFloats* TStyledHTMLNode::GetFloatMap() {
    // Made on first use, since most boxes hold no floats. GetLeft and the methods like it do not
    // create the map and answer 0 without one.
    if (!fFloatMap) fFloatMap = new TBlockFloats(this);
    return fFloatMap;
}

int32_t TStyledHTMLNode::GetLeft(int32_t y1, int32_t y2) const {
    return fFloatMap ? fFloatMap->LeftSide->MaxOffset(y1, y2) : 0;
}
int32_t TStyledHTMLNode::GetRight(int32_t y1, int32_t y2) const {
    return fFloatMap ? fFloatMap->RightSide->MaxOffset(y1, y2) : 0;
}
int32_t TStyledHTMLNode::GetLeftClearTop(const TStyledHTMLNode*) const {
    return fFloatMap ? fFloatMap->LeftSide->ClearTop() : 0;
}
int32_t TStyledHTMLNode::GetRightClearTop(const TStyledHTMLNode*) const {
    return fFloatMap ? fFloatMap->RightSide->ClearTop() : 0;
}

// TBlockSide

void TBlockSide::AddBlock(int32_t ATop, int32_t ABottom, int32_t ARight) {
    // Keeps A sorted by Top and free of overlaps, which MaxOffset and Y depend on. With a band
    // from 0 to 100 of offset 50, adding 50 to 150 with offset 30 gives 0 to 50 and 50 to 100 with
    // 50 each, and 100 to 150 with 30.
    if (ARight <= 0) return;
    const int32_t top = std::max(ATop, 0);
    if (ABottom <= top) return;  // an empty band takes no room
    MaxTop = std::max(MaxTop, top);
    // Cut the range into the pieces the existing bands and the gaps between
    // them cover; each piece keeps the larger offset, so a narrower float
    // never lowers a wider one's offset.
    std::vector<TBlockSideRec> out;
    out.reserve(A.size() + 3);
    size_t i = 0;
    while (i < A.size() && A[i].Bottom <= top) out.push_back(A[i++]);
    int32_t y = top;
    for (; i < A.size() && A[i].Top < ABottom; ++i) {
        const TBlockSideRec& b = A[i];
        if (b.Top < y) out.push_back({b.Top, y, b.Offset});  // the part above the new band
        if (b.Top > y) out.push_back({y, b.Top, ARight});    // the gap before this band
        const int32_t from = std::max(b.Top, y), to = std::min(b.Bottom, ABottom);
        out.push_back({from, to, std::max(b.Offset, ARight)});
        if (b.Bottom > ABottom) out.push_back({ABottom, b.Bottom, b.Offset});
        y = std::max(y, to);
    }
    if (y < ABottom) out.push_back({y, ABottom, ARight});
    for (; i < A.size(); ++i) out.push_back(A[i]);
    // Pieces of the new band with equal offsets join; bands outside it stay as they were.
    A.clear();
    auto inside = [&](const TBlockSideRec& r) { return r.Top >= top && r.Bottom <= ABottom; };
    for (const TBlockSideRec& r : out) {
        // Only pieces that both lie in the new range are joined, which keeps the number of bands
        // small without changing older ones.
        if (!A.empty() && A.back().Bottom == r.Top && A.back().Offset == r.Offset && inside(A.back()) && inside(r))
            A.back().Bottom = r.Bottom;
        else
            A.push_back(r);
    }
}

int32_t TBlockSide::MaxOffset(int32_t ATop, int32_t ABottom) const {
    int32_t r = 0;
    for (const TBlockSideRec& b : A) {
        if (b.Top >= ABottom && b.Top > ATop) break;  // sorted: nothing further overlaps
        // The second condition covers a query without height: from 20 to 20 still finds a band
        // from 0 to 50, because its start lies inside.
        if ((b.Top >= ATop && b.Top < ABottom) || (ATop >= b.Top && ATop < b.Bottom)) r = std::max(r, b.Offset);
    }
    return r;
}

void TBlockSide::Clear() {
    A.clear();
    MaxTop = 0;
}

// Finds the first place from StartY down where a box of the given size fits beside the floats of
// this side. NewOffset is the room they take there. A box as wide as the block goes below all of
// them.
int32_t TBlockSide::Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t BlockWidth, int32_t& NewOffset) const {
    NewOffset = 0;
    if (A.empty() || StartY >= ClearTop()) return StartY;
    if (AWidth >= BlockWidth) return std::max(StartY, ClearTop());
    // The offset that floats may have at most. In a block 300 wide, a box of 200 leaves 100. Past
    // a band from 0 to 50 with offset 150 it moves down to 50, where a band with offset 80 leaves
    // enough room.
    const int32_t room = int32_t(int64_t(BlockWidth) - AWidth);
    size_t i = 0;
    while (i < A.size() && A[i].Bottom <= StartY) ++i;
    for (; i < A.size(); ++i) {
        const TBlockSideRec& band = A[i];
        const int64_t b = int64_t(StartY) + Height;
        // The box ends above this band, so nothing is in its way here and it can stay at StartY
        // with offset 0.
        if (b < band.Top || (b == band.Top && Height > 0)) {
            NewOffset = 0;
            return StartY;
        }
        if (b <= band.Bottom && band.Offset <= room) {
            NewOffset = band.Offset;
            return StartY;
        }
        // The box reaches beyond this band, so the largest offset over its whole height decides.
        // If that is too much, the search goes on at the lower edge of the band.
        NewOffset = MaxOffset(StartY, int32_t(std::min<int64_t>(b, INT32_MAX)));
        if (NewOffset <= room) return StartY;
        StartY = band.Bottom;
    }
    NewOffset = 0;
    return StartY;
}

void TBlockSide::Assign(const TBlockSide& Source, int32_t OffsetDelta, int32_t TopDelta) {
    // Takes over the bands of an outer block in the coordinates of an inner one. With an
    // OffsetDelta of 30 and a TopDelta of 20, a band from 10 to 60 with offset 100 becomes 0 to 40
    // with offset 70. Bands that do not reach into the inner block are dropped.
    Clear();
    for (const TBlockSideRec& b : Source.A) {
        const int64_t off = int64_t(b.Offset) - OffsetDelta, bottom = int64_t(b.Bottom) - TopDelta;
        if (off > 0 && bottom > 0)
            A.push_back({int32_t(std::max<int64_t>(0, int64_t(b.Top) - TopDelta)), int32_t(bottom), int32_t(off)});
    }
}

TPoint TBlockSide::MaxOffsetBlock() const {
    TPoint r;
    // Of several bands with the same largest offset the lowest is returned, because of the >=.
    // Without any bands the result is 0, 0.
    for (const TBlockSideRec& b : A)
        if (b.Offset >= r.X) r = {b.Offset, b.Bottom};
    return r;
}

// TBlockFloats

TBlockFloats::~TBlockFloats() {
    delete LeftSide;
    delete RightSide;
}

void TBlockFloats::RefreshBlock() {
    // The size is read from the container again before each query, because layout may have changed
    // it since the floats were added.
    BlockWidth = Round32(Container->InnerWidth);
    BlockBottom = int32_t(uint32_t(BlockTop) + uint32_t(Round32(Container->InnerHeight)));
}

void TBlockFloats::Clear() {
    LeftSide->Clear();
    RightSide->Clear();
    BlockTop = Container->PageY();
    RefreshBlock();
}

int32_t TBlockFloats::Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight,
                        bool ClearLeft, bool ClearRight) {
    // Finds the top at which a box of AWidth by Height can stand between the floats of both sides,
    // and the offsets that apply there. Clearing a side moves the start below its floats; a box
    // wider than the block goes below both.
    OffsetLeft = OffsetRight = 0;
    RefreshBlock();
    if (LeftSide->Empty() && RightSide->Empty()) return StartY;
    const bool tooWide = AWidth > BlockWidth;
    const int32_t lc = LeftSide->ClearTop(), rc = RightSide->ClearTop();
    int32_t top = StartY;
    if (ClearLeft || tooWide) top = std::max(top, lc);
    if (ClearRight || tooWide) top = std::max(top, rc);
    if (tooWide || (ClearLeft && ClearRight) || (top >= lc && top >= rc)) return top;
    // From here on a side matters only if it is not cleared and still has floats at or below the
    // start.
    const bool leftUsable = !ClearLeft && !LeftSide->Empty() && top < lc;
    const bool rightUsable = !ClearRight && !RightSide->Empty() && top < rc;
    if (leftUsable && rightUsable) {
        // Bounded: a box that never fits gives up 3001 pixels down.
        const int64_t limit = int64_t(StartY) + 3000;
        // With floats on both sides, neither band list alone tells where enough room begins, so
        // the search goes down pixel by pixel until both offsets and the box fit into the block.
        for (;;) {
            const int32_t bottom = int32_t(std::min<int64_t>(int64_t(top) + Height, INT32_MAX));
            OffsetLeft = LeftSide->MaxOffset(top, bottom);
            OffsetRight = RightSide->MaxOffset(top, bottom);
            if (int64_t(BlockWidth) >= int64_t(OffsetLeft) + OffsetRight + AWidth) return top;
            if (top >= limit) return int32_t(std::min<int64_t>(limit + 1, INT32_MAX));
            ++top;
        }
    }
    // If only one side is in the way, its bands can be followed directly, which is much faster
    // than the search above.
    if (leftUsable) return LeftSide->Y(AWidth, top, Height, BlockWidth, OffsetLeft);
    if (rightUsable) return RightSide->Y(AWidth, top, Height, BlockWidth, OffsetRight);
    return top;
}

int32_t TBlockFloats::MaxWidth(int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight) {
    RefreshBlock();
    if ((LeftSide->Empty() && RightSide->Empty()) ||
        (StartY >= LeftSide->ClearTop() && StartY >= RightSide->ClearTop())) {
        OffsetLeft = 0;
        OffsetRight = BlockWidth;
        return BlockWidth;
    }
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(StartY) + Height, INT32_MAX));
    OffsetLeft = LeftSide->MaxOffset(StartY, bottom);
    OffsetRight = RightSide->MaxOffset(StartY, bottom);
    // In a block 300 wide with offsets of 80 and 50 there remain 170. Floats that overlap give 0
    // and not a negative width.
    return int32_t(std::max<int64_t>(0, int64_t(BlockWidth) - OffsetLeft - OffsetRight));
}

TBlockFloats* TBlockFloats::OuterMap() const {
    // The map of the next block outside that these floats also affect. There is none at the root
    // or when the container starts its own formatting context. The outer map is created if it does
    // not exist yet.
    if (!Container->Parent() || Container->IsBlockContainer()) return nullptr;
    TStyledHTMLNode* outer = Container->Container;
    if (!outer || outer == Container) return nullptr;
    return outer->GetFloatMap();
}

void TBlockFloats::AddBlock(const TStyledHTMLNode* E) {
    // Enters a float that has already been placed; its rectangle counts from the content box of
    // the container. Boxes without width or height take no room and are left out.
    const TRectF& o = E->OuterRect;
    if (o.Height() == 0 || o.Width() == 0 || !E->fStyle) return;
    const TFloat f = E->fStyle->Float;
    if (f != fLeft && f != fRight) return;
    const int32_t y1 = Round32(o.Top), y2 = Round32(o.Bottom);
    // A left float takes the room up to its right edge. For a right float the distance from the
    // right edge of the block counts: in a block 300 wide, a float that starts at 220 takes 80.
    if (f == fLeft)
        LeftSide->AddBlock(y1, y2, Trunc32(o.Right));
    else
        RightSide->AddBlock(y1, y2, Trunc32(double(Container->InnerWidth) - o.Left));
    TBlockFloats* outer = OuterMap();
    if (!outer) return;
    // For the outer block the same float is expressed in its coordinates by adding the position of
    // the inner content box: if that starts at 20 and the float ends at 100, the outer offset is
    // 120.
    const TRectF in = Container->InnerRect();
    const int32_t oy1 = Round32(double(in.Top) + o.Top), oy2 = Round32(double(in.Top) + o.Bottom);
    if (f == fLeft)
        outer->AddRange(oy1, oy2, Round32(double(in.Left) + o.Right), 0);
    else
        outer->AddRange(oy1, oy2, 0,
                        Round32(double(Container->InnerWidth) - o.Left + outer->Container->InnerWidth - in.Right));
}

void TBlockFloats::AddRange(int32_t Y1, int32_t Y2, int32_t LeftOffset, int32_t RightOffset) {
    // Iterative: a band climbs through every block that does not start its own context.
    for (TBlockFloats* m = this; m;) {
        // An offset of 0 means that the float is on the other side. It is kept at 0 on the way up,
        // so that no band appears where there is no float.
        if (LeftOffset > 0) m->LeftSide->AddBlock(Y1, Y2, LeftOffset);
        if (RightOffset > 0) m->RightSide->AddBlock(Y1, Y2, RightOffset);
        TBlockFloats* outer = m->OuterMap();
        if (!outer) return;
        const TRectF in = m->Container->InnerRect();
        const int32_t dy = Round32(in.Top);
        LeftOffset = LeftOffset > 0 ? Round32(double(LeftOffset) + in.Left) : 0;
        RightOffset =
            RightOffset > 0 ? Round32(double(RightOffset) + outer->Container->InnerWidth - in.Right) : 0;
        Y1 = int32_t(uint32_t(Y1) + uint32_t(dy));
        Y2 = int32_t(uint32_t(Y2) + uint32_t(dy));
        m = outer;
    }
}

void TBlockFloats::AddContainerFloats() {
    TStyledHTMLNode* owner = Container;
    // The opposite way of AddBlock: floats of the outer block that hang down into this one are
    // copied in, so the text here flows around them. Blocks with a formatting context of their own
    // are not affected, and without an outer map there is nothing to copy.
    TStyledHTMLNode* outer = owner->Container;
    if (owner->IsBlockContainer() || !outer || outer == owner || !outer->HasFloatMap()) return;
    TBlockFloats* om = outer->FloatMap();
    const TRectF in = owner->InnerRect();
    LeftSide->Assign(*om->LeftSide, Round32(double(owner->OuterRect.Left) + owner->LeftDelta),
                     Round32(double(owner->OuterRect.Top) + owner->TopDelta));
    RightSide->Assign(*om->RightSide, Round32(double(outer->InnerWidth) - in.Right), Round32(in.Top));
}

// TBaseSurface

void TBaseSurface::SetClipRect(float x1, float y1, float x2, float y2) {
    ClipRect = {Round32(x1), Round32(y1), Round32(x2), Round32(y2)};
}

bool TBaseSurface::InView(const TRect& R) const {
    return InView(TRectF{float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)});
}

bool TBaseSurface::InView(const TRectF& R) const {
    // For paged output only the height of the page counts. Boxes that just touch an edge are
    // regarded as visible, here and below.
    if (fPaged) return R.Top <= float(PageHeightPixels) && R.Bottom >= 0;
    if (ClipRect.Right < 0 && ClipRect.Right == ClipRect.Left) return true;  // no clipping
    return R.Top <= float(ClipRect.Bottom) && R.Bottom >= float(ClipRect.Top) && R.Left <= float(ClipRect.Right) &&
           R.Right >= float(ClipRect.Left);
}

// --- Unit start-up

void htmlcss_Initialization() {
    // May be called more than once; the lock is created only the first time.
    if (!HtCSSSection) HtCSSSection = new TCriticalSection();
}

void htmlcss_Finalization() {
    // The default sheet goes before the lock. After this HTML4StyleSheet fails its assertion until
    // the unit is started again.
    FreeHTML4StyleSheet();
    FreeAndNil(HtCSSSection);
}

}  // namespace qmt
