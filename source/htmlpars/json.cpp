// The JSON tokenizer and parser.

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

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// Turns JSON text into tokens and reads name and value pairs from them. A 256-entry table gives
// the kind of token that a character starts, so InitJSONTokenTypeTable has to run before any text
// is read. The tokenizer keeps one current Token and overwrites it at each step; NextNSToken steps
// over the white space that NextToken reports. The parser owns a tokenizer and works on that same
// Token: NextNameValue starts on a name already read and stops on the value, leaving nested
// objects and arrays to the caller. Malformed strings and pairs end in EHtJSONParserException.
uint8_t JSONTokenTypeTable[256];

void InitJSONTokenTypeTable() {
    // Whatever is not set below stays jtUnknown, capital letters among them, so True comes out as
    // one unknown token and not as a value.
    std::fill(std::begin(JSONTokenTypeTable), std::end(JSONTokenTypeTable), uint8_t(jtUnknown));
    for (UChar c : UStringView(u"\t\n\r ")) JSONTokenTypeTable[c] = jtSpace;
    JSONTokenTypeTable[u'"'] = jtString;
    JSONTokenTypeTable[u','] = jtComma;
    JSONTokenTypeTable[u'-'] = jtNumber;
    JSONTokenTypeTable[u'.'] = jtNumber;
    for (UChar c = u'0'; c <= u'9'; ++c) JSONTokenTypeTable[c] = jtNumber;
    JSONTokenTypeTable[u':'] = jtColon;
    JSONTokenTypeTable[u'['] = jtArrayStart;
    JSONTokenTypeTable[u']'] = jtArrayEnd;
    JSONTokenTypeTable[u'{'] = jtObjectStart;
    JSONTokenTypeTable[u'}'] = jtObjectEnd;
    JSONTokenTypeTable[u'_'] = jtIdent;
    for (UChar c = u'a'; c <= u'z'; ++c) JSONTokenTypeTable[c] = jtIdent;
}

namespace {

bool IsJSONWordChar(UChar c) {
    return c > 255 || c == u'-' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           (c >= u'A' && c <= u'Z');
}

int HexValue(UChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtJSONTokenizer, TObject)
QMT_IMPLEMENT_CLASS(THtJSONParser, TObject)

THtJSONTokenizer::THtJSONTokenizer(const UString& s) : SP(new TStringParser(s)) {
    // No token is read here: Token means nothing until the first NextToken or NextNSToken.
    SP->RaiseException = true;
    SP->SkipBlanks();
}

// At the end of the text this returns false and sets Empty, but leaves Token as it was, so a
// caller must test the result before it looks at Token.
bool THtJSONTokenizer::NextToken() {
    TStringParser& P = *SP;
    if (P.Empty()) {
        Empty = true;
        return false;
    }
    Token.StartPos = Index();
    Token.AsFloat = 0;
    const UChar c = *P.p;
    // The table covers codes below 256 only; the test keeps higher characters from indexing past
    // it.
    const auto t = c < 256 ? THtJSONTokenType(JSONTokenTypeTable[c]) : jtUnknown;
    switch (t) {
        case jtUnknown:
            ReadIdent();
            // ReadIdent has set a type of its own, which is replaced here.
            Token.CType = jtUnknown;
            break;
        case jtIdent:
            ReadIdent();
            break;
        case jtSpace:
            while (P.p < P.pend && *P.p <= 32) ++P.p;
            Token.CType = jtSpace;
            Token.Name.clear();
            Token.EndPos = Index();
            // White space that ends the text counts as the end, not as a token.
            if (P.Empty()) {
                Empty = true;
                return false;
            }
            return true;
        case jtString:
            ReadString();
            break;
        case jtNumber: {
            const UChar* q = P.p;
            const long double v = P.ReadNumEx();
            // Out-of-range values saturate instead of converting undefinedly.
            constexpr long double kMax = std::numeric_limits<double>::max();
            Token.AsFloat = v > kMax    ? std::numeric_limits<double>::infinity()
                            : v < -kMax ? -std::numeric_limits<double>::infinity()
                                        : static_cast<double>(v);
            // Name keeps the number as it was written, beside the converted AsFloat.
            Token.Name.assign(q, P.p);
            Token.CType = jtNumber;
            break;
        }
        default:
            Token.Name.assign(1, c);
            Token.CType = t;
            ++P.p;
            break;
    }
    Token.EndPos = Index();
    return true;
}

bool THtJSONTokenizer::NextNSToken() {
    bool r;
    do r = NextToken();
    while (r && Token.CType == jtSpace);
    return r;
}

// The first character is taken unchecked, so even an unknown one moves the parser on and a loop
// over tokens cannot stall.
void THtJSONTokenizer::ReadIdent() {
    TStringParser& P = *SP;
    const UChar* q = P.p++;
    while (P.p < P.pend && IsJSONWordChar(*P.p)) ++P.p;
    Token.Name.assign(q, P.p);
    Token.CType = Token.Name == u"true" || Token.Name == u"false" || Token.Name == u"null" ? jtValue : jtIdent;
}

// Copies plain characters in runs and decodes only the escapes between them. P.p stays on the
// opening quote until the string is complete; on an error it moves to the offending place before
// the exception is made.
void THtJSONTokenizer::ReadString() {
    TStringParser& P = *SP;
    const UChar* q = P.p + 1;
    const UChar* run = q;  // start of the characters not yet copied
    UString& out = Token.Name;
    out.clear();
    auto fail = [&](const char* msg) {
        P.p = q;
        throw EHtJSONParserException(msg);
    };
    auto badEscape = [&] {
        P.p = q;
        throw EHtJSONParserException(Format(u"Incorrect unicode escape at line %d", {P.Line()}));
    };
    for (;;) {
        if (q >= P.pend) fail("Unterminated string");
        const UChar c = *q;
        if (c == u'"') break;
        if (c < 32) fail("Unescaped control symbol");
        if (c != u'\\') {
            ++q;
            continue;
        }
        out.append(run, q);
        if (++q >= P.pend) fail("Unterminated string");
        switch (*q) {
            case u'"': case u'/': case u'\\': out += *q; break;
            case u'b': out += UChar(8); break;
            case u'f': out += UChar(12); break;
            case u'n': out += UChar(10); break;
            case u'r': out += UChar(13); break;
            case u't': out += UChar(9); break;
            case u'u': {
                uint32_t v = 0;
                // Four digits give one UTF-16 unit: 00e9 runs through 0, 0, 14 and 14 * 16 + 9 =
                // 233. A surrogate pair is written as two escapes and joins up in the output.
                for (int i = 1; i <= 4; ++i) {
                    const int d = q + i < P.pend ? HexValue(q[i]) : -1;
                    if (d < 0) badEscape();
                    v = v * 16 + uint32_t(d);
                }
                out += UChar(v);
                // Leaves q on the last digit, as the short escapes leave it on their letter; the
                // step after the switch passes it.
                q += 4;
                break;
            }
            default:
                badEscape();
        }
        run = ++q;
    }
    out.append(run, q);
    P.p = q + 1;
    Token.CType = jtString;
}

void THtJSONTokenizer::ReadComment() {
    TStringParser& P = *SP;
    P.Skip(2);
    const UChar* q = P.p;
    while (P.p < P.pend && *P.p != u'\r') ++P.p;
    Token.Name.assign(q, P.p);
    Token.CType = jtComment;
    if (P.p < P.pend) ++P.p;
    if (P.p < P.pend && *P.p == u'\n') ++P.p;
}

THtJSONParser::THtJSONParser(const UString& s) {
    // Empty text gets no tokenizer, which NextNameValue reports as a missing name.
    if (!s.empty()) Tokenizer = new THtJSONTokenizer(s);
}

THtJSONParser::~THtJSONParser() { delete Tokenizer; }

THtJSONTokenType THtJSONParser::NextNameValue() {
    if (!Tokenizer) throw EHtJSONParserException("Name expected");
    THtJSONToken& t = Tokenizer->Token;
    if (t.CType != jtIdent && t.CType != jtString) throw EHtJSONParserException("Name expected");
    // Copied now, since the next token overwrites t, a reference to the tokenizer's own Token.
    Name = t.Name;
    if (!Tokenizer->NextNSToken() || t.CType != jtColon) throw EHtJSONParserException("Name expected");
    if (!Tokenizer->NextNSToken()) throw EHtJSONParserException("Value expected");
    switch (t.CType) {
        // Words, literals and strings are all reported as jtIdent; Token.CType still tells them
        // apart.
        case jtIdent: case jtValue: case jtString: return jtIdent;
        case jtNumber: case jtObjectStart: case jtArrayStart: return t.CType;
        default: throw EHtJSONParserException("Value expected");
    }
}

}  // namespace qmt
