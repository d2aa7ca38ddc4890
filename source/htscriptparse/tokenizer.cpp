// The passcript tokenizer: every character of a text belongs to exactly one
// token (spaces and comments included), so the highlighter can copy the
// source span by span while the parser skips what it does not need.
#include <limits>
#include "htscriptparse.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

// The index is built from the first two characters, so each name needs at least two, in lower case
// because ReadIdent compares the lowered text. The array size has to match the number of entries:
// a spare slot would have an empty name, which BuildReservedIndex would read past. Words with
// rtNone are told apart by their token type alone.
const std::array<TReservedRec, 81> ReservedWords = {{
    {u"array", rtNone, ttVarType},
    {u"break", rtBreak, ttReserved},
    {u"class", rtClass, ttReserved},
    {u"else", rtElse, ttReserved},
    {u"function", rtFunc, ttReserved},
    {u"object", rtObject, ttReserved},
    {u"if", rtIf, ttReserved},
    {u"then", rtThen, ttReserved},
    {u"do", rtDo, ttReserved},
    {u"for", rtFor, ttReserved},
    {u"to", rtTo, ttReserved},
    {u"downto", rtDownto, ttReserved},
    {u"case", rtCase, ttReserved},
    {u"of", rtOf, ttReserved},
    {u"begin", rtBegin, ttReserved},
    {u"end", rtEnd, ttReserved},
    {u"var", rtVar, ttReserved},
    {u"external", rtExternal, ttReserved},
    {u"procedure", rtProc, ttReserved},
    {u"continue", rtContinue, ttReserved},
    {u"exit", rtExit, ttReserved},
    {u"try", rtTry, ttReserved},
    {u"except", rtExcept, ttReserved},
    {u"on", rtOn, ttReserved},
    {u"constructor", rtConstructor, ttReserved},
    {u"destructor", rtDestructor, ttReserved},
    {u"finally", rtFinally, ttReserved},
    {u"uses", rtUses, ttReserved},
    {u"const", rtConst, ttReserved},
    {u"unit", rtUnit, ttReserved},
    {u"program", rtProgram, ttReserved},
    {u"interface", rtInterface, ttReserved},
    {u"implementation", rtImplementation, ttReserved},
    {u"initialization", rtInitialization, ttReserved},
    {u"raise", rtRaise, ttReserved},
    {u"abstract", rtAbstract, ttReserved},
    {u"overload", rtOverload, ttReserved},
    {u"override", rtOverride, ttReserved},
    {u"private", rtPrivate, ttReserved},
    {u"protected", rtProtected, ttReserved},
    {u"public", rtPublic, ttReserved},
    {u"published", rtPublished, ttReserved},
    {u"static", rtStatic, ttReserved},
    {u"record", rtRecord, ttReserved},
    {u"type", rtType, ttReserved},
    {u"property", rtProperty, ttReserved},
    {u"parallel", rtParallel, ttReserved},
    {u"repeat", rtRepeat, ttReserved},
    {u"until", rtUntil, ttReserved},
    {u"virtual", rtVirtual, ttReserved},
    {u"while", rtWhile, ttReserved},
    {u"integer", rtNone, ttVarType},
    {u"int64", rtNone, ttVarType},
    {u"cardinal", rtNone, ttVarType},
    {u"string", rtNone, ttVarType},
    {u"widestring", rtNone, ttVarType},
    {u"ansistring", rtNone, ttVarType},
    {u"rawbytestring", rtNone, ttVarType},
    {u"tbytes", rtNone, ttVarType},
    {u"word", rtNone, ttVarType},
    {u"char", rtNone, ttVarType},
    {u"pchar", rtNone, ttVarType},
    {u"boolean", rtNone, ttVarType},
    {u"byte", rtNone, ttVarType},
    {u"tdatetime", rtNone, ttVarType},
    {u"double", rtNone, ttVarType},
    {u"extended", rtNone, ttVarType},
    {u"set", rtNone, ttVarType},
    {u"true", rtNone, ttBoolValue},
    {u"false", rtNone, ttBoolValue},
    {u"and", rtNone, ttBoolOp},
    {u"or", rtNone, ttBoolOp},
    {u"not", rtNone, ttBoolOp},
    {u"div", rtNone, ttOperation},
    {u"mod", rtNone, ttOperation},
    {u"shl", rtNone, ttOperation},
    {u"shr", rtNone, ttOperation},
    {u"xor", rtNone, ttOperation},
    {u"is", rtNone, ttOperation},
    {u"in", rtNone, ttOperation},
    {u"longint", rtNone, ttVarType},
}};

// Holds pointers into ReservedWords, grouped by the first two characters. Until BuildReservedIndex
// has run the cells are empty, and words such as begin would come out as plain variables.
TReservedArray ReservedIndex[ReservedIndexSize][ReservedIndexSize];

namespace {

// Keeps the subtraction of the character 0 within the table: z, the highest character let through,
// gives 74.
bool InIndexRange(UChar c) { return c >= u'0' && c <= u'z'; }

// Characters that continue an identifier, below U+0080 (all from there up do).
constexpr std::array<bool, 128> kIdentChars = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return t;
}();

// The test for 0x80 has to come first, as the table ends at 127.
inline bool IsIdentChar(UChar c) { return c >= 0x80 || kIdentChars[c]; }

// Code units that the number readers would pass over before their digits
// (a U+0000 inside the text among them).
bool SkippedByNumberReader(UChar c) { return c <= u' ' || c == u','; }

}  // namespace

void BuildReservedIndex() {
    // Emptying the cells first makes a repeated call harmless; otherwise each word would be
    // entered again.
    for (auto& row : ReservedIndex)
        for (auto& cell : row) cell.clear();
    // For example, do, downto and double all land in the cell for d and o, at 52 and 63, and
    // ReadIdent then compares the full names within it.
    for (const TReservedRec& r : ReservedWords) ReservedIndex[r.Name[0] - u'0'][r.Name[1] - u'0'].push_back(&r);
}

QMT_IMPLEMENT_CLASS(TScriptTokenizer, TObject)

TScriptTokenizer::TScriptTokenizer(const UString& s) : SP(s) {
    FStart = SP.p;
    // Names live in buffers of their own from the start, so handing them
    // between Token and LastToken swaps pointers and appends never grow.
    for (UString* n : {&Token.Name, &Token.OriginalName, &LastToken.Name, &LastToken.OriginalName}) n->reserve(32);
    // A byte order mark is no part of the script and would otherwise be read as an identifier
    // character, being above 0x80. FStart was taken before and still points at it.
    if (SP.p < SP.pend && *SP.p == 0xFEFF) SP.Skip(1);
}

// Always ends in a throw. Parsing code relies on this and does not test for failure after calling
// it.
void TScriptTokenizer::Error(const UString& Msg) {
    UString text = Msg + Format(u" at line %d", {Line});
    UString unitName, lineText;
    if (ScriptUnit) {
        unitName = ScriptUnit->ScriptUnitName();
        lineText = ScriptUnit->GetLine(Line);
        // Errors of the main text need no unit; those of a used unit name it.
        if (IsTemp) text += u" unit " + unitName;
    }
    EHtScriptException e(text);
    e.Sender = fParser;
    e.SourcePos = Position();
    e.Line = Line;
    e.ScriptUnit = unitName;
    e.LastLineText = lineText;
    throw e;
}

void TScriptTokenizer::ErrorFmt(UStringView Fmt, std::initializer_list<TVarRec> Args) { Error(Format(Fmt, Args)); }

// The name is empty for tokens that store none, such as a comma or a colon, so the message then
// shows nothing in its place.
void TScriptTokenizer::ErrorFmt2(UStringView Fmt) { Error(Format(Fmt, {Token.Name})); }

// At the end of the text it returns false and sets Empty, while Token keeps what was read last.
// Callers therefore have to look at Empty before they trust the token.
bool TScriptTokenizer::NextNonSpace() {
    while (NextToken())
        if (Token.TokenType != ttComment && Token.TokenType != ttSpace) return true;
    return false;
}

void TScriptTokenizer::SingleChar(TScriptTokenType AType, bool WithName) {
    Token.TokenType = AType;
    if (WithName) Token.Name.push_back(*SP.p);
    ++SP.p;  // never the end: the character is not U+0000
}

// Reads one token of any kind, spaces and comments included. The first character chooses the
// reader, at times with the help of the next character and of the last token that was neither
// space nor comment. Each reader leaves SP.p just behind what it took.
bool TScriptTokenizer::NextToken() {
    if (Empty || AtEnd()) {
        Empty = true;
        return false;
    }
    // The previous token moves to LastToken; its strings' buffers come back
    // to Token for reuse.
    if (Token.TokenType != ttSpace) {
        // An empty name needs no buffer handed over.
        if (Token.Name.empty())
            LastToken.Name.clear();
        else
            LastToken.Name.swap(Token.Name);
        if (Token.OriginalName.empty())
            LastToken.OriginalName.clear();
        else
            LastToken.OriginalName.swap(Token.OriginalName);
        LastToken.TokenType = Token.TokenType;
        LastToken.StartPos = Token.StartPos;
        LastToken.EndPos = Token.EndPos;
        LastToken.Line = Token.Line;
        LastToken.ReservedType = Token.ReservedType;
        // Only a number's own value field is worth the copy (an x87 load and
        // store each time is not).
        if (Token.TokenType == ttNum) LastToken.AsNumber = Token.AsNumber;
        if (Token.TokenType == ttInt) LastToken.AsInt64 = Token.AsInt64;
    }
    Token.StartPos = Position();
    Token.Line = Line;
    Token.ReservedType = rtNone;
    Token.Name.clear();
    Token.OriginalName.clear();
    const UChar c = *SP.p;
    const UChar next = SP.p[1];  // c is no U+0000, so a terminator follows at the latest
    switch (c) {
        case u'\t': case u'\n': case u'\r': case u' ':
            ReadSpace();
            break;
        case u'#':
            ReadCharCodes();
            break;
        case u'$':
            SP.Skip(1);
            // The bracket is not consumed, so $(x) reads as a call of jquery with an ordinary
            // bracket after it.
            if (*SP.p == u'(') {
                Token.TokenType = ttFunc;
                Token.Name = u"jquery";
                Token.OriginalName = Token.Name;
            } else {
                Token.TokenType = ttInt;
                // The number reader would skip a blank or comma and take digits that belong to a
                // later token. With the test, a lone $ before a blank is 0, while $1F is 31.
                Token.AsInt64 = SkippedByNumberReader(*SP.p) ? 0 : SP.ReadHex();
            }
            break;
        case u'%':
            SP.Skip(1);
            Token.TokenType = ttInt;
            Token.AsInt64 = SkippedByNumberReader(*SP.p) ? 0 : SP.ReadBin();
            break;
        case u'&':
            // After a reserved word, a colon or a dot, the sign marks a name that is not to be
            // taken as a keyword, as in var &type. Elsewhere it is an operator.
            if (LastTokenType == ttReserved || LastTokenType == ttTypePref || LastTokenType == ttMethod)
                ReadIdent();
            else
                SingleChar(ttOperation, true);
            break;
        case u'\'':
            ReadString();
            break;
        case u'(':
            if (next == u'*')
                ReadComment();
            else
                SingleChar(ttBracket, true);
            break;
        case u')':
            SingleChar(ttCloseBr, true);
            break;
        case u'*': case u'+': case u'-':
            if (next == u'=') {
                // The name carries the operator for TAssignStatement::Parse; a plain := leaves it
                // empty.
                Token.TokenType = ttAssign;
                Token.Name.push_back(c);
                SP.Skip(2);
            } else if (c != u'*' && (next == u'.' || (next >= u'0' && next <= u'9')) &&
                       (LastTokenType == ttParamdiv || LastTokenType == ttAssign || LastTokenType == ttOperation ||
                        LastTokenType == ttBool || LastTokenType == ttBoolOp || LastTokenType == ttBracket ||
                        LastTokenType == ttSquare)) {
                // The sign belongs to the number when the token before cannot end an operand. So a
                // := -5 gives one number, whereas in a-5 the minus follows a variable and stays an
                // operation.
                ReadNumber();
            } else {
                SingleChar(ttOperation, true);
            }
            break;
        case u',':
            SingleChar(ttParamdiv, false);
            break;
        case u'.':
            if (next >= u'0' && next <= u'9') {
                ReadNumber();
            } else if (next == u'.') {
                // Two dots are taken together; otherwise each would be read as a member access.
                Token.TokenType = ttRange;
                SP.Skip(2);
            } else {
                SingleChar(ttMethod, false);
            }
            break;
        case u'/':
            if (next == u'/')
                ReadComment();
            else
                SingleChar(ttOperation, true);
            break;
        case u'0': case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
            ReadNumber();
            break;
        case u':':
            if (next == u'=') {
                Token.TokenType = ttAssign;
                SP.Skip(2);
            } else {
                SingleChar(ttTypePref, false);
            }
            break;
        case u';':
            SingleChar(ttDelimiter, false);
            break;
        case u'<': case u'=': case u'>':
            SingleChar(ttBool, true);
            // A following = or > joins the first character, so <=, >= and <> are single tokens and
            // so is ==.
            if (*SP.p == u'=' || *SP.p == u'>') {
                Token.Name.push_back(*SP.p);
                SP.Skip(1);
            }
            break;
        case u'@':
            SingleChar(ttAddress, false);
            break;
        case u'[':
            SingleChar(ttSquare, true);
            Token.OriginalName = Token.Name;
            break;
        case u']':
            SingleChar(ttCloseSquare, true);
            break;
        case u'^':
            SingleChar(ttRef, true);
            break;
        case u'{':
            ReadComment();
            break;
        default:
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80) {
                ReadIdent();
            } else {
                // The symbol is passed before the throw, so reading on after the error would not
                // meet it again.
                SP.Skip(1);
                ErrorFmt(u"Unexpected symbol %s", {UString(1, c)});
            }
    }
    // The end position is that of the token's last character, not the one after it.
    Token.EndPos = Position() - 1;
    // This differs from LastToken, which also takes over comments. A comment between := and -5
    // therefore does not change how the sign is read.
    if (Token.TokenType != ttComment && Token.TokenType != ttSpace) LastTokenType = Token.TokenType;
    return true;
}

void TScriptTokenizer::ReadSpace() {
    const UChar* start = SP.p;
    const UChar* p = SP.p;
    // Any control character is accepted once a space token has begun, but U+0000 stops it, as it
    // marks the end.
    while (*p >= 1 && *p <= u' ') {
        if (*p == u'\n') {
            ++Line;
        } else if (*p == u'\r') {
            ++Line;
            if (p[1] == u'\n') ++p;  // CR LF is one line break
        }
        ++p;
    }
    SP.p = p;
    Token.TokenType = ttSpace;
    if (p - start == 1)
        Token.Name.push_back(*start);  // the common single blank, without a general copy
    else
        Token.Name.append(start, static_cast<size_t>(p - start));
}

void TScriptTokenizer::ReadNumber() {
    int64_t iv = 0;
    long double ev = 0;
    // The reader's result tells which of the two values was filled in: true for an integer, false
    // for a floating point number.
    if (SP.ReadIntOrFloat(iv, ev)) {
        Token.TokenType = ttInt;
        Token.AsInt64 = iv;
    } else {
        Token.TokenType = ttNum;
        Token.AsNumber = ev;
    }
}

void TScriptTokenizer::ReadCharCodes() {
    Token.TokenType = ttStr;
    constexpr int64_t kSaturated = std::numeric_limits<int32_t>::max();
    // Codes that follow each other directly form one string: #13#10 gives two characters in a
    // single token, and #$41 gives A.
    while (*SP.p == u'#') {
        SP.Skip(1);
        const bool hex = *SP.p == u'$';
        if (hex) SP.Skip(1);
        // A code of any length saturates, so no wrap-around can slip a
        // large number under the limit.
        int64_t v = 0;
        for (;;) {
            const UChar d = *SP.p;
            int32_t digit;
            if (d >= u'0' && d <= u'9')
                digit = d - u'0';
            else if (hex && d >= u'a' && d <= u'f')
                digit = d - u'a' + 10;
            else if (hex && d >= u'A' && d <= u'F')
                digit = d - u'A' + 10;
            else
                break;
            // The product cannot overflow, since v is at most 2147483647 before it is multiplied
            // by 16. The cap also lets the value fit the 32-bit argument of the error message
            // below.
            v = std::min(kSaturated, v * (hex ? 16 : 10) + digit);
            SP.Skip(1);
        }
        if (v > 65535) ErrorFmt(u"Char index (%d) out of range (#0..#65535)", {static_cast<int32_t>(v)});
        Token.Name += static_cast<UChar>(v);
    }
}

void TScriptTokenizer::ReadIdent() {
    const UChar* start = SP.p;
    const UChar* p = SP.p + 1;  // the first character is taken whatever it is
    while (IsIdentChar(*p)) ++p;
    SP.p = p;
    Token.TokenType = ttVar;
    // Both names were cleared for this token: appending reuses their buffers.
    const size_t length = static_cast<size_t>(p - start);
    Token.OriginalName.append(start, length);
    Token.Name.append(start, length);
    // The subtraction wraps for characters below A, so a single comparison covers both ends of the
    // range. Letters outside ASCII keep their case, and OriginalName keeps the spelling of the
    // source.
    for (UChar& ch : Token.Name)
        if (static_cast<UChar>(ch - u'A') < 26) ch = static_cast<UChar>(ch + 32);
    const UString& n = Token.Name;
    // After a dot a word is a member name even when it is reserved, so x.end and x.type work. The
    // length test protects the access to the second character.
    if (LastTokenType != ttMethod && n.size() >= 2 && InIndexRange(n[0]) && InIndexRange(n[1])) {
        for (PReservedRec r : ReservedIndex[n[0] - u'0'][n[1] - u'0']) {
            if (r->Name == UStringView(n)) {
                Token.ReservedType = r->RT;
                Token.TokenType = r->TT;
                break;
            }
        }
    }
    // The bracket has to touch the name: foo( is a function token, while foo with a blank before
    // the bracket stays a variable. Reserved words are not changed.
    if (Token.TokenType == ttVar && *SP.p == u'(') Token.TokenType = ttFunc;
    // The sign is removed after the keyword lookup on purpose. While it stands in front, the first
    // character is outside the index range and the word cannot match a reserved one.
    if (!Token.Name.empty() && Token.Name[0] == u'&') {
        Token.Name.erase(0, 1);
        Token.OriginalName.erase(0, 1);
    }
}

void TScriptTokenizer::ReadString() {
    Token.TokenType = ttStr;
    SP.Skip(1);
    const UChar* p = SP.p;
    const UChar* run = p;
    for (;;) {
        if (*p == 0) {
            SP.p = p;
            // The line is set back to that of the opening quote. The scan has reached the end of
            // the text by now, and its line would not help to find the string.
            Line = Token.Line;
            Error(u"Unterminated string");
        }
        if (*p == u'\'') {
            // Text is copied in runs between quotes. For 'it''s' the first run adds it, the
            // doubled quote adds one quote, and the second run adds s, giving it's.
            Token.Name.append(run, p);
            if (p[1] == u'\'') {
                Token.Name += u'\'';
                p += 2;
                run = p;
                continue;
            }
            ++p;
            break;
        }
        // A string may go over several lines; its line breaks are kept as they are and counted.
        if (*p == u'\n') ++Line;
        ++p;
    }
    SP.p = p;
}

void TScriptTokenizer::ReadComment() {
    const UChar* start = SP.p;
    const UChar* p = SP.p;
    if (*p == u'(') {
        ++p;  // the '*' of the opening pair may also close the comment: (*)
        while (*p && !(p[0] == u'*' && p[1] == u')')) {
            if (*p == u'\n') ++Line;
            ++p;
        }
        // A comment left open runs to the end of the text without an error. The test keeps the
        // pointer from moving past the terminator.
        if (*p) p += 2;
    } else if (*p == u'/') {
        while (*p && *p != u'\n' && *p != u'\r') ++p;
    } else if (*p == u'{') {
        // Braces do not nest: the first closing one ends the comment.
        while (*p && *p != u'}') {
            if (*p == u'\n') ++Line;
            ++p;
        }
        if (*p) ++p;
    } else {
        Error(u"Wrong comment start");
    }
    SP.p = p;
    Token.TokenType = ttComment;
    // The name holds the whole comment with its opening and closing marks. For a line comment the
    // line break is left out, and ReadSpace takes and counts it next.
    Token.Name.assign(start, p);
}

}  // namespace qmt
