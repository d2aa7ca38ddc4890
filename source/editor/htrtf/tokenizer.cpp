// The RTF tokenizer: group marks, control words and symbols, text runs.
#include <algorithm>
#include "htrtf.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(TRTFTokenizer, TObject)

namespace {

// Characters that a backslash escapes inside a text run.
bool IsRunEscape(UChar c) {
    switch (c) {
        case u'\'': case u'*': case u'-': case u':': case u'\\':
        case u'_': case u'{': case u'|': case u'}': case u'~':
            return true;
        default:
            return false;
    }
}

// An escaped byte \'hh starts at p.
bool IsEscapedByte(const UChar* p, const UChar* pend) {
    // The length is tested first, so p[3] is not read past the end. A quote escape without two hex
    // digits is no byte, and ReadTextRun then keeps the quote itself.
    return pend - p >= 4 && p[0] == u'\\' && p[1] == u'\'' && HexDigitValue(p[2]) >= 0 && HexDigitValue(p[3]) >= 0;
}

// Moves p past the letters, the number and the delimiting space of a control word.
void SkipControlWord(const UChar*& p, const UChar* pend) {
    while (p < pend && IsAsciiLetter(*p)) ++p;
    if (p < pend && *p == u'-') ++p;
    while (p < pend && IsAsciiDigit(*p)) ++p;
    // Only one space belongs to the word; a second one is already text.
    if (p < pend && *p == u' ') ++p;
}

}  // namespace

TRTFTokenizer::TRTFTokenizer(const UString& s) : SP(new TStringParser(s)) {}

// Reads one token into Token and returns false, with Empty set, once the source is used up. Line
// breaks between tokens are passed over.
bool TRTFTokenizer::NextToken() {
    TStringParser& sp = *SP;
    while (sp.p < sp.pend && (*sp.p == u'\r' || *sp.p == u'\n')) ++sp.p;
    if (sp.p >= sp.pend) {
        Empty = true;
        return false;
    }
    Token.StartPos = sp.Pos();
    // Stays -1 for a token without a number, so a word written with the number -1 looks the same
    // to the caller.
    Token.Param = -1;
    switch (*sp.p) {
        // A semicolon is a token of its own only where a token begins; inside a run ReadTextRun
        // keeps it as text.
        case u';':
            Token.CType = rtSemicolon;
            Token.Name = u";";
            ++sp.p;
            break;
        case u'{':
            Token.CType = rtGroupStart;
            Token.Name = u"{";
            ++OpenCount;
            ++sp.p;
            break;
        case u'}':
            Token.CType = rtGroupEnd;
            Token.Name = u"}";
            --OpenCount;
            ++sp.p;
            break;
        case u'\\': {
            const UChar next = sp.p + 1 < sp.pend ? sp.p[1] : 0;
            // These four begin text. Other escapes, such as the one for a hard space, are control
            // symbols when they begin a token, but plain characters when ReadTextRun meets them
            // inside a run.
            if (next == u'\'' || next == u'\\' || next == u'{' || next == u'}')
                ReadTextRun();
            else
                ReadControl();
            break;
        }
        default:
            ReadTextRun();
    }
    // The end position is that of the token's last character, not the one after it.
    Token.EndPos = sp.Pos() - 1;
    return true;
}

// Turns the gathered bytes into text and empties them. ReadTextRun calls it before it appends
// anything else, so bytes and plain characters keep their order.
void TRTFTokenizer::FlushEscapedBytes(std::string& Bytes, UString& Text) const {
    if (Bytes.empty()) return;
    bool decoded = false;
    // Consecutive bytes decode together, so multi-byte pages give their characters.
    if (CodePage != 0 && IsCodePageSupported(static_cast<uint32_t>(CodePage))) {
        // A failed conversion is not passed on; the bytes then go the same way as with no usable
        // code page.
        try {
            Text += AnsiToUnicode(Bytes, static_cast<uint32_t>(CodePage));
            decoded = true;
        } catch (const Exception&) {
        }
    }
    // Each byte becomes the character of the same value. The cast to uint8_t matters where char is
    // signed: without it 0xE9 would widen to 0xFFE9.
    if (!decoded)
        for (char b : Bytes) Text.push_back(static_cast<UChar>(static_cast<uint8_t>(b)));
    Bytes.clear();
}

// Collects text up to a brace, a control word or the end of the source. Bytes wait in a buffer of
// their own until a character arrives that is not one, so a character written as several escaped
// bytes can be decoded whole.
void TRTFTokenizer::ReadTextRun() {
    TStringParser& sp = *SP;
    const UChar*& p = sp.p;
    const UChar* const pend = sp.pend;
    Token.CType = rtString;
    UString& text = Token.Name;
    text.clear();
    std::string bytes;
    // Plain characters need decoding only when a code page is set that differs from the ANSI page.
    // The ANSI page must be single-byte, since the source is taken back one character to one byte.
    const bool decodePlain = CodePage != 0 && static_cast<uint32_t>(CodePage) != AnsiCodePage() &&
                             IsSingleByteCodePage(CP_ACP) && IsCodePageSupported(static_cast<uint32_t>(CodePage));
    while (p < pend) {
        const UChar c = *p;
        if (c == u'{' || c == u'}') break;
        // A line break is no text. The bytes are not flushed here, so a multi-byte character may
        // be split over two lines.
        if (c == u'\r' || c == u'\n') {
            ++p;
            continue;
        }
        if (c == u'\\') {
            const UChar next = p + 1 < pend ? p[1] : 0;
            // The backslash is left unread, so the next NextToken starts with it.
            if (!IsRunEscape(next)) break;
            if (IsEscapedByte(p, pend)) {
                // For example \'e9 gives 14 * 16 + 9 = 233.
                bytes.push_back(static_cast<char>(HexDigitValue(p[2]) * 16 + HexDigitValue(p[3])));
                // One escaped byte is enough to mark the whole run.
                Token.CType = rtUString;
                p += 4;
                continue;
            }
            FlushEscapedBytes(bytes, text);
            text.push_back(next == u'~' ? u'\u00A0' : next);
            p += 2;
            continue;
        }
        if (c >= 0x80 && decodePlain) {
            // A byte of the source widened through the ANSI page: it belongs
            // to the code page in force, as escaped bytes do.
            const std::string b = UnicodeToAnsi(UStringView(p, 1), CP_ACP);
            // The way back must give the same character. One that the ANSI page lacks could come
            // out as a substitute such as a question mark, and must not be taken for a byte.
            if (b.size() == 1 && AnsiToUnicode(b, CP_ACP) == UStringView(p, 1)) {
                bytes += b;
                ++p;
                continue;
            }
        }
        FlushEscapedBytes(bytes, text);
        // Plain characters in one piece.
        const UChar* start = p;
        // With decodePlain the piece ends before a character from 0x80 up, so that the outer loop
        // can test it as a byte.
        while (p < pend && *p != u'{' && *p != u'}' && *p != u'\\' && *p != u'\r' && *p != u'\n' &&
               (*p < 0x80 || !decodePlain))
            ++p;
        // Without this step the outer loop would stay on that character for ever.
        if (p == start) ++p;  // a character of the ANSI page that is no byte of it
        text.append(start, p);
    }
    FlushEscapedBytes(bytes, text);
}

// Reads a control word, made of letters, an optional signed number and one optional space, or a
// control symbol, made of a single character that is no letter.
void TRTFTokenizer::ReadControl() {
    TStringParser& sp = *SP;
    const UChar*& p = sp.p;
    const UChar* const pend = sp.pend;
    ++p;  // the backslash
    const UChar* start = p;
    while (p < pend && IsAsciiLetter(*p)) ++p;
    if (p == start) {
        Token.CType = rtControlSymbol;
        Token.Name.clear();
        // A backslash that ends the source leaves the name empty.
        if (p < pend) Token.Name.push_back(*p++);
        if (p < pend && *p == u' ') ++p;
        return;
    }
    Token.CType = rtControlword;
    Token.Name.assign(start, p);
    // A space ends the word, so digits after it are text: \b0 has the parameter 0, while \b 0 has
    // none and is followed by the text 0.
    if (p < pend && *p == u' ') {
        ++p;
        return;
    }
    if (p < pend && (*p == u'-' || IsAsciiDigit(*p))) {
        // A minus sign without digits gives the parameter 0, not the -1 of a missing number.
        const bool negative = *p == u'-';
        if (negative) ++p;
        int64_t value = 0;
        // The digits are all passed over, but the value stops growing once it exceeds INT32_MAX,
        // so 64 bits cannot overflow. 99999999999 stops at 9999999999 and is then clamped to
        // 2147483647.
        for (; p < pend && IsAsciiDigit(*p); ++p)
            if (value <= INT32_MAX) value = value * 10 + (*p - u'0');  // saturates below
        if (negative) value = -value;
        Token.Param = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        if (p < pend && *p == u' ') ++p;
    }
}

// Passes over Count units of text. A plain character, an escaped byte, a control symbol and a
// whole control word with its number and space count as one each; line breaks count as none. A
// brace stops the skip, so the group marks still reach NextToken.
void TRTFTokenizer::SkipFallback(int32_t Count) {
    const UChar*& p = SP->p;
    const UChar* const pend = SP->pend;
    while (Count > 0 && p < pend) {
        const UChar c = *p;
        if (c == u'\r' || c == u'\n') {
            ++p;
            continue;
        }
        if (c == u'{' || c == u'}') break;
        if (c != u'\\') {
            ++p;
        } else if (IsEscapedByte(p, pend)) {
            p += 4;
        } else if (p + 1 < pend && IsAsciiLetter(p[1])) {
            ++p;
            SkipControlWord(p, pend);
        } else {
            // A backslash may be the last character, and then there is only one to pass.
            p += std::min<ptrdiff_t>(2, pend - p);
        }
        --Count;
    }
}

std::string TRTFTokenizer::ReadBinary(int32_t Count) {
    const UChar*& p = SP->p;
    // A negative count reads nothing and one that is too large stops at the end of the source.
    const ptrdiff_t n = std::clamp<ptrdiff_t>(Count, 0, SP->pend - p);
    // The source holds each byte widened through the ANSI page: narrow it back.
    std::string bytes = UnicodeToAnsi(UStringView(p, static_cast<size_t>(n)), CP_ACP);
    // The data is stepped over as a block, so braces and backslashes among the bytes are not read
    // as tokens.
    p += n;
    return bytes;
}

}  // namespace qmt
