/*
 * Runs TRTFTokenizer without the parser on short sources and checks the kind, name, parameter and
 * position of the tokens. Tokens drains a source in one code page, and most tests compare tables
 * of cases with what it returns. The last test calls SkipFallback and ReadBinary between tokens;
 * they move the same read position as NextToken, so the order of its calls matters.
 */
#include <gtest/gtest.h>
#include <vector>
#include "htrtf.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// The page is set before the first token, since escaped bytes are decoded as their run is read.
// Each token is copied out before the next call replaces it.
std::vector<TRTFToken> Tokens(const UString& s, int32_t CodePage = 0) {
    TRTFTokenizer t(s);
    t.CodePage = CodePage;
    std::vector<TRTFToken> r;
    while (t.NextToken()) r.push_back(t.Token);
    EXPECT_TRUE(t.Empty);
    return r;
}

}  // namespace

TEST(RtfTokenizer, TokenKindsNamesParamsAndPositions) {
    struct TCase {
        TRTFTokenType CType;
        const char16_t* Name;
        int32_t Param, StartPos, EndPos;
    };
    // Positions are 1-based, the delimiting space belongs to its control word.
    const UString src = u"{\\rtf1 \\b0 Hi;{\\'e9x}\\*\\~ \\fs-24\\par}\r\n;";
    // Line ends give no token but still count: the last semicolon is at 40, after the brace at 37
    // and two line-end characters. A semicolon inside a run stays text, while one that starts a
    // token is rtSemicolon. A parameter of -1 means that none was given.
    const TCase expected[] = {
        {rtGroupStart, u"{", -1, 1, 1},       {rtControlword, u"rtf", 1, 2, 7},
        {rtControlword, u"b", 0, 8, 11},      {rtString, u"Hi;", -1, 12, 14},
        {rtGroupStart, u"{", -1, 15, 15},     {rtUString, u"\u00e9x", -1, 16, 20},
        {rtGroupEnd, u"}", -1, 21, 21},       {rtControlSymbol, u"*", -1, 22, 23},
        {rtControlSymbol, u"~", -1, 24, 26},  {rtControlword, u"fs", -24, 27, 32},
        {rtControlword, u"par", -1, 33, 36},  {rtGroupEnd, u"}", -1, 37, 37},
        {rtSemicolon, u";", -1, 40, 40},
    };
    const std::vector<TRTFToken> got = Tokens(src);
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].CType, expected[i].CType) << i;
        EXPECT_EQ(got[i].Name, expected[i].Name) << i;
        EXPECT_EQ(got[i].Param, expected[i].Param) << i;
        EXPECT_EQ(got[i].StartPos, expected[i].StartPos) << i;
        EXPECT_EQ(got[i].EndPos, expected[i].EndPos) << i;
    }
}

TEST(RtfTokenizer, EscapesInsideTextRuns) {
    struct TCase {
        const char16_t* Source;
        const char16_t* Text;
        TRTFTokenType CType;
    };
    // Escapes join the run around them, so each source is one token. It becomes rtUString once a
    // byte escape is decoded; escaped signs and a failed byte escape leave it rtString.
    const TCase cases[] = {
        {u"a\\{b\\}c\\\\d", u"a{b}c\\d", rtString},
        {u"x\\~y\\-z\\_w\\:v\\|u", u"x\u00A0y-z_w:v|u", rtString},
        {u"li\r\nne", u"line", rtString},
        {u"\\'41\\'4A\\'6a", u"AJj", rtUString},
        {u"\\'zz", u"'zz", rtString},  // no hexadecimal digits: the apostrophe itself
        {u"caf\\'e9", u"caf\u00e9", rtUString},
    };
    for (const TCase& c : cases) {
        const std::vector<TRTFToken> got = Tokens(c.Source);
        ASSERT_EQ(got.size(), 1u) << Utf16ToUtf8(c.Source);
        EXPECT_EQ(got[0].Name, c.Text) << Utf16ToUtf8(c.Source);
        EXPECT_EQ(got[0].CType, c.CType) << Utf16ToUtf8(c.Source);
    }
}

TEST(RtfTokenizer, EscapedBytesOfARunDecodeTogetherInTheCodePage) {
    struct TCase {
        int32_t CodePage;
        const char16_t* Source;
        const char16_t* Text;
    };
    // In a double-byte page two escaped bytes make one character: 82 and A0 give 3042 in page 932,
    // even with a line end between them.
    const TCase cases[] = {
        {0, u"\\'e9", u"\u00e9"},          {1252, u"\\'80", u"\u20ac"},
        {1251, u"\\'e9", u"\u0439"},       {932, u"\\'82\\'a0", u"\u3042"},
        {936, u"\\'c4\\'e3", u"\u4f60"},   {949, u"\\'c7\\'d1", u"\ud55c"},
        {950, u"\\'a7\\'da", u"\u6211"},   {932, u"a\\'82\r\n\\'a0b", u"a\u3042b"},
        {437, u"\\'82", u"\u00e9"},        {10000, u"\\'8e", u"\u00e9"},
        {411, u"\\'e9", u"\u00e9"},  // a page that cannot be decoded here: the byte's own code
    };
    for (const TCase& c : cases) {
        const std::vector<TRTFToken> got = Tokens(c.Source, c.CodePage);
        ASSERT_EQ(got.size(), 1u) << c.CodePage;
        EXPECT_EQ(got[0].Name, c.Text) << c.CodePage;
    }
}

TEST(RtfTokenizer, ParametersSaturateAtThirtyTwoBits) {
    struct TCase {
        const char16_t* Source;
        int32_t Param;
    };
    // 99999999999 is above 2147483647 and stops there. A lone minus sign gives 0, while a word
    // with neither sign nor digits gives -1.
    const TCase cases[] = {
        {u"\\fs99999999999", INT32_MAX}, {u"\\fs-99999999999", INT32_MIN}, {u"\\fs2147483647", INT32_MAX},
        {u"\\fs-2147483648", INT32_MIN}, {u"\\fs-", 0},                      {u"\\fs", -1},
    };
    for (const TCase& c : cases) {
        const std::vector<TRTFToken> got = Tokens(c.Source);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Param, c.Param) << Utf16ToUtf8(c.Source);
    }
}

TEST(RtfTokenizer, FallbackAndBinaryDataAreTakenFromTheSource) {
    TRTFTokenizer t(u"\\'e9\\par x?yz{\\bin3 {}\\rest");
    t.SkipFallback(3);  // an escaped byte, a control word and a character
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"?yz");
    t.SkipFallback(5);  // a group mark ends the fallback early
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.CType, rtGroupStart);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"bin");
    // The three bytes are taken as they stand: the braces open or close no group and the backslash
    // starts no control word, so what follows is plain text.
    EXPECT_EQ(t.ReadBinary(t.Token.Param), "{}\\");
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.Token.Name, u"rest");
    // With the source used up, a request for 100 bytes gives an empty result and no token follows.
    EXPECT_EQ(t.ReadBinary(100), "");
    EXPECT_FALSE(t.NextToken());
}
