/*
 * Checks how JSON text is cut into tokens and how name and value pairs are read from them. Many
 * tokenizer tests go through Tokens, which drains a tokenizer into a list, or through ErrorOf,
 * which runs Tokens for the exception it raises. The parser tests first advance the parser's own
 * tokenizer to a name and let NextNameValue read on from there. Malformed numbers raise
 * rtl::EConvertError, while the other errors checked raise EHtJSONParserException.
 */
#include <gtest/gtest.h>
#include <vector>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

std::string U8(const UString& s) { return rtl::Utf16ToUtf8(s); }

// Equality covers type and text only, so positions and AsFloat need checks of their own.
struct TTok {
    THtJSONTokenType Type;
    UString Text;
    bool operator==(const TTok&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TTok& t) {
    return os << rtl::Utf16ToUtf8(rtl::EnumName(t.Type)) << " \"" << rtl::Utf16ToUtf8(t.Text) << '"';
}

std::vector<TTok> Tokens(const UString& s) {
    THtJSONTokenizer t(s);
    std::vector<TTok> r;
    while (t.NextNSToken()) r.push_back({t.Token.CType, t.Token.Name});
    return r;
}

// The message of the exception the tokens of s raise, or "" when none.
template <class E>
UString ErrorOf(const UString& s) {
    // Only E is caught: an exception of another type leaves the helper and fails the test.
    try {
        Tokens(s);
    } catch (const E& e) {
        return e.Message();
    }
    return u"";
}

TEST(JSONTokenizer, ObjectTokensWithPositions) {
    THtJSONTokenizer t(u"  {\"a\":1}");
    const std::vector<TTok> want = {
        {jtObjectStart, u"{"}, {jtString, u"a"}, {jtColon, u":"}, {jtNumber, u"1"}, {jtObjectEnd, u"}"}};
    // Positions count from 0 and the end is one past the token. The string spans 3 to 6 because
    // its quotes count, though Name drops them.
    const int32_t starts[] = {2, 3, 6, 7, 8}, ends[] = {3, 6, 7, 8, 9};
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(t.NextToken());
        EXPECT_EQ((TTok{t.Token.CType, t.Token.Name}), want[i]);
        EXPECT_EQ(t.Token.StartPos, starts[i]) << i;
        EXPECT_EQ(t.Token.EndPos, ends[i]) << i;
    }
    // The number read before this closing brace was 1, so AsFloat must not carry over from one
    // token to the next.
    EXPECT_DOUBLE_EQ(t.Token.AsFloat, 0);
    EXPECT_FALSE(t.NextToken());
    EXPECT_TRUE(t.Empty);
}

TEST(JSONTokenizer, WordsValuesAndUnknowns) {
    // The value words are case-sensitive, so True is unknown. Slashes come out singly, as this
    // reader does not skip comments.
    EXPECT_EQ(Tokens(u"true false null True abc x-1_Y 'q' // c"),
              (std::vector<TTok>{{jtValue, u"true"}, {jtValue, u"false"}, {jtValue, u"null"},
                                 {jtUnknown, u"True"}, {jtIdent, u"abc"}, {jtIdent, u"x-1_Y"},
                                 {jtUnknown, u"'q"}, {jtUnknown, u"'"}, {jtUnknown, u"/"},
                                 {jtUnknown, u"/"}, {jtIdent, u"c"}}));
    // Characters above 255 are unknown on their own and part of words.
    EXPECT_EQ(Tokens(u"\u00e9t a\u4e2d"), (std::vector<TTok>{{jtUnknown, u"\u00e9t"}, {jtIdent, u"a\u4e2d"}}));
}

TEST(JSONTokenizer, TrailingBlanksEndTheText) {
    THtJSONTokenizer t(u"1  ");
    ASSERT_TRUE(t.NextToken());
    EXPECT_FALSE(t.NextToken());
    EXPECT_TRUE(t.Empty);
    THtJSONTokenizer blank(u"   ");
    EXPECT_FALSE(blank.NextToken());
}

TEST(JSONTokenizer, Numbers) {
    const struct {
        UString In;
        double Value;
    } ok[] = {{u"0", 0}, {u"-0.5e2", -50}, {u"12.25", 12.25}, {u"1E3", 1000}, {u"-7", -7}, {u"0.5", 0.5}};
    for (const auto& c : ok) {
        THtJSONTokenizer t(c.In);
        ASSERT_TRUE(t.NextToken()) << U8(c.In);
        EXPECT_EQ(t.Token.CType, jtNumber) << U8(c.In);
        EXPECT_EQ(t.Token.Name, c.In);
        EXPECT_DOUBLE_EQ(t.Token.AsFloat, c.Value) << U8(c.In);
    }
    // A number needs a digit on both sides of its point and no extra leading zero; the last case
    // has the bad number inside an array.
    for (UString bad : {u"01", u"1.", u"-", u".5", u"-.5", u"[1.,2]"})
        EXPECT_EQ(ErrorOf<rtl::EConvertError>(bad), u"Incorrect number") << U8(bad);
    // A huge exponent saturates instead of overflowing.
    THtJSONTokenizer t(u"1e999999");
    ASSERT_TRUE(t.NextToken());
    EXPECT_TRUE(std::isinf(t.Token.AsFloat));
}

TEST(JSONTokenizer, StringEscapes) {
    const struct {
        UString In, Out;
    } cases[] = {
        {uR"("\u00e9")", u"\u00e9"},
        {uR"("\u00E9\uD83D\uDE00")", u"\u00e9\xD83D\xDE00"},
        {uR"("a\"b\\c\/d")", u"a\"b\\c/d"},
        {uR"("\b\f\n\r\t")", u"\b\f\n\r\t"},
        {uR"("")", u""},
        {u"\"\u4e2d\"", u"\u4e2d"},
    };
    // Raw literals hand the backslashes to the tokenizer unchanged. The escapes D83D and DE00 stay
    // two UTF-16 units, a surrogate pair.
    for (const auto& c : cases) {
        auto r = Tokens(c.In);
        ASSERT_EQ(r.size(), 1u) << U8(c.In);
        EXPECT_EQ(r[0], (TTok{jtString, c.Out}));
    }
}

TEST(JSONTokenizer, StringErrors) {
    const struct {
        UString In, Message;
    } cases[] = {
        {uR"("\x41")", u"Incorrect unicode escape at line 0"},
        {u"\n\n\"\\u12\"", u"Incorrect unicode escape at line 2"},
        {uR"("\u12)", u"Incorrect unicode escape at line 0"},
        {uR"("\u12G4")", u"Incorrect unicode escape at line 0"},
        {u"\"a\tb\"", u"Unescaped control symbol"},
        {u"\"abc", u"Unterminated string"},
        {u"\"abc\\", u"Unterminated string"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf<EHtJSONParserException>(c.In), c.Message) << U8(c.In);
}

TEST(JSONTokenizer, CommentReader) {
    THtJSONTokenizer t(u"// note\r\nx");
    // Called while the cursor is still on the slashes; the token text leaves out both them and the
    // line break.
    t.ReadComment();
    EXPECT_EQ(t.Token.CType, jtComment);
    EXPECT_EQ(t.Token.Name, u" note");
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"x");
}

TEST(JSONParser, NextNameValueClassifiesTheValue) {
    // Strings, value words and plain words all come back as jtIdent. For { and [ the bracket is
    // the current token, and its contents are still unread.
    const struct {
        UString In;
        THtJSONTokenType Result;
        UString Name, Text;
    } cases[] = {
        {u"a : \"x\"", jtIdent, u"a", u"x"},
        {u"\"b\":true", jtIdent, u"b", u"true"},
        {u"c:word", jtIdent, u"c", u"word"},
        {u"d: -1.5", jtNumber, u"d", u"-1.5"},
        {u"e:{", jtObjectStart, u"e", u"{"},
        {u"f:[", jtArrayStart, u"f", u"["},
    };
    for (const auto& c : cases) {
        THtJSONParser p(c.In);
        // NextNameValue takes the current token as the name, so the name has to be read first.
        ASSERT_TRUE(p.Tokenizer->NextNSToken());
        EXPECT_EQ(p.NextNameValue(), c.Result) << U8(c.In);
        EXPECT_EQ(p.Name, c.Name);
        EXPECT_EQ(p.Tokenizer->Token.Name, c.Text);
    }
}

TEST(JSONParser, NextNameValueErrors) {
    const struct {
        UString In, Message;
    } cases[] = {
        {u"a 5", u"Name expected"}, {u"5:1", u"Name expected"}, {u"a", u"Name expected"},
        {u"a:", u"Value expected"}, {u"a: }", u"Value expected"}, {u"a: True", u"Value expected"},
    };
    for (const auto& c : cases) {
        THtJSONParser p(c.In);
        ASSERT_TRUE(p.Tokenizer->NextNSToken());
        try {
            p.NextNameValue();
            ADD_FAILURE() << U8(c.In);
        } catch (const EHtJSONParserException& e) {
            EXPECT_EQ(e.Message(), c.Message) << U8(c.In);
        }
    }
    THtJSONParser empty(u"");
    // Empty text leaves no tokenizer, so Tokenizer must be tested before use.
    EXPECT_EQ(empty.Tokenizer, nullptr);
}

}  // namespace
