/*
 * Checks how CSS text is cut into tokens and how tokens are written back as text. Most cases go
 * through Tokens, which parses a bare value and returns its token list, and then compare type,
 * name, number, unit or position with a table row. One test drives the tokenizer by hand, and the
 * last one feeds the writer's output back through the parser to show that type and name survive
 * the round trip.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// Builds a new parser for every call, so no state carries over from one table row to the next.
TCSSTokens Tokens(const UString& s, bool ConvertNumbers = true) {
    TCSSParser p(s, ConvertNumbers);
    return p.ParseValue();
}

}  // namespace

// --- Tokenizer

TEST(CSSTokenizer, ReadsEachKindOfToken) {
    struct Case {
        const char16_t* Text;
        TCSSTokenType Type;
        // The name is the content without its marks: "#fff" gives "fff", a string loses its quotes
        // and a URL its wrapper. "@media" and "50%" keep theirs.
        const char16_t* Name;
    } cases[] = {
        {u"abc", ctIdent, u"abc"},
        {u"-moz-x", ctIdent, u"-moz-x"},
        {u"_a", ctIdent, u"_a"},
        {u"\u00e9t\u00e9", ctIdent, u"\u00e9t\u00e9"},
        {u"@media", ctAtKeyword, u"@media"},
        {u"\"a b\"", ctString, u"a b"},
        {u"'it''s'", ctString, u"it"},
        {u"{", ctBlockStart, u"{"},
        {u"}", ctBlockEnd, u"}"},
        {u"#fff", ctHash, u"fff"},
        {u"12", ctNumber, u"12"},
        {u"-1.5", ctNumber, u"-1.5"},
        {u".5", ctNumber, u".5"},
        {u"50%", ctPercentage, u"50%"},
        {u"50 %", ctPercentage, u"50 %"},
        {u"12PX", ctDimension, u"12PX"},
        {u"12abc", ctIdent, u"12abc"},
        {u"0fc", ctIdent, u"0fc"},
        {u"url( a.png )", ctURI, u"a.png"},
        {u"URL(x)", ctURI, u"x"},
        {u"url()", ctURI, u""},
        {u"url('a.png')", ctURI, u"a.png"},
        {u"url( \"a.png\" )x", ctURI, u"a.png"},
        {u"/* c */", ctComment, u" c "},
        {u"/* open", ctComment, u" open"},
        {u"rgb(", ctFunction, u"rgb"},
        {u":", ctColon, u":"},
        {u";", ctSemicolon, u";"},
        {u",", ctComma, u","},
        {u"(", ctOpenPar, u"("},
        {u")", ctClosePar, u")"},
        {u"[", ctOpenBr, u"["},
        {u"]", ctCloseBr, u"]"},
        {u">", ctDelimiter, u">"},
        {u".", ctDelimiter, u"."},
        {u"/", ctDelimiter, u"/"},
        {u"!", ctDelimiter, u"!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        TCSSTokens t = Tokens(c.Text);
        // Some rows yield more than one token, such as the URL followed by "x", so only a lower
        // bound is checked and the first token compared.
        ASSERT_GE(t.size(), 1u);
        EXPECT_EQ(t[0].CType, c.Type);
        EXPECT_EQ(t[0].Name, c.Name);
    }
}

TEST(CSSTokenizer, NumbersCarryValueAndUnit) {
    struct Case {
        const char16_t* Text;
        TCSSTokenType Type;
        // A number written without a unit reports muPX, the same as an explicit "px"; the token
        // type tells the two apart.
        TMeasureUnit Unit;
        // An exponent is part of the number, so "1e3" is 1000. The long row of digits does not fit
        // a float and must come out as 0, not as infinity.
        float Value;
    } cases[] = {
        {u"12PX", ctDimension, muPX, 12},   {u"1.5em", ctDimension, muEM, 1.5f}, {u"2ex", ctDimension, muEX, 2},
        {u"3cm", ctDimension, muCM, 3},     {u"4mm", ctDimension, muMM, 4},      {u"1in", ctDimension, muIN, 1},
        {u"10pt", ctDimension, muPt, 10},   {u"2pc", ctDimension, muPC, 2},      {u"90deg", ctDimension, muDeg, 90},
        {u"200ms", ctDimension, muMS, 200}, {u"2s", ctDimension, muS, 2},        {u"1rem", ctDimension, muREM, 1},
        {u"50vw", ctDimension, muVW, 50},   {u"50vh", ctDimension, muVH, 50},    {u"50%", ctPercentage, muPercent, 50},
        {u"-3", ctNumber, muPX, -3},        {u"1e3", ctNumber, muPX, 1000},      {u"12abc", ctIdent, muPX, 0},
        {u"10000000000000000000000000000000000000000", ctNumber, muPX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        TCSSTokens t = Tokens(c.Text);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].CType, c.Type);
        // The unit means nothing for an identifier such as "12abc", but its number must still be
        // 0.
        if (c.Type != ctIdent) {
            EXPECT_EQ(t[0].MUnit, c.Unit);
        }
        EXPECT_FLOAT_EQ(t[0].AsFloat, c.Value);
    }
}

// The token type does not depend on the conversion: "12px" is still a dimension, only AsFloat
// stays 0.
TEST(CSSTokenizer, WithoutNumberConversionKeepsTextOnly) {
    TCSSTokens t = Tokens(u"12px", false);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].CType, ctDimension);
    EXPECT_EQ(t[0].AsFloat, 0);
}

TEST(CSSTokenizer, ResolvesEscapes) {
    struct Case {
        const char16_t* Text;
        // In "\41 b" the space ends the hex digits and is swallowed, giving "Ab". An escaped CR LF
        // counts as one line break and vanishes, while a bare line break ends the string.
        const char16_t* Name;
    } cases[] = {
        {u"\\41 b", u"Ab"},
        {u"a\\:b", u"a:b"},
        {u"\"a\\\"b\"", u"a\"b"},
        {u"\"a\\\\b\"", u"a\\b"},
        {u"\"a\\\r\nb\"", u"ab"},
        {u"\"\\1F600\"", u"\U0001F600"},
        // Values no UTF-16 text can hold become U+FFFD instead of failing the parse.
        {u"\"\\D800\"", u"\uFFFD"},
        {u"\"\\110000\"", u"\uFFFD"},
        {u"\"\\FFFFFF\"", u"\uFFFD"},
        {u"\"\\0\"", u"\uFFFD"},
        {u"\"ab\\", u"ab"},
        {u"\"open", u"open"},
        {u"\"line\rnext", u"line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        TCSSTokens t;
        // The assignment sits inside the check so that an exception is reported for this row; t
        // then stays empty and the size check below stops the test.
        EXPECT_NO_THROW(t = Tokens(c.Text));
        ASSERT_GE(t.size(), 1u);
        EXPECT_EQ(t[0].Name, c.Name);
    }
}

// Called directly, the conversion throws for a surrogate or a value above 0x10FFFF. The U+FFFD
// replacement seen in the escape test is therefore not done in here.
TEST(CSSTokenizer, ConvertFromUtf32RaisesOutsideUnicode) {
    EXPECT_EQ(ConvertFromUtf32(0x41), u"A");
    EXPECT_EQ(ConvertFromUtf32(0x1F600), u"\U0001F600");
    EXPECT_THROW(ConvertFromUtf32(0xD800), rtl::EArgumentOutOfRangeException);
    EXPECT_THROW(ConvertFromUtf32(0x110000), rtl::EArgumentOutOfRangeException);
}

TEST(CSSTokenizer, PositionsAreOneBasedAndInclusive) {
    // Counting from 1, "a", "{", "b" and ":" take places 1 to 4, "12px" takes 5 to 8 and "}" takes
    // 9.
    TCSSTokens t = Tokens(u"a{b:12px}");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].StartPos, 1);
    EXPECT_EQ(t[0].EndPos, 1);
    EXPECT_EQ(t[4].Name, u"12px");
    EXPECT_EQ(t[4].StartPos, 5);
    EXPECT_EQ(t[4].EndPos, 8);
}

TEST(CSSTokenizer, UriConsumesItsParenthesis) {
    // A quoted URI takes its ")" too, so a value reads "url('a.png') no-repeat" as two tokens.
    TCSSTokens t = Tokens(u"url('a.png' )x");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].Name, u"x");
    TCSSTokens u = Tokens(u"url( a.png )x");
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[1].Name, u"x");
}

TEST(CSSTokenizer, TrailingSpaceEndsTheText) {
    TCSSTokenizer t(u"a  ", true);
    EXPECT_TRUE(t.NextToken());
    // False here means the text ran out during this call, not that nothing was read: Token still
    // holds the space.
    EXPECT_FALSE(t.NextToken());
    EXPECT_EQ(t.Token.CType, ctSpace);
    EXPECT_TRUE(t.Empty);
}

// --- Writing tokens back

TEST(CSSTokens, WriteBackQuotesStringsAndUrls) {
    struct Case {
        const char16_t* Text;
        const char16_t* Written;
    } cases[] = {
        {u"\"Times New Roman\", serif", u"\"Times New Roman\", serif"},
        {u"'a\"b', 'c\\\\d'", u"\"a\\\"b\", \"c\\\\d\""},
        {u"url( a b.png ) no-repeat", u"url(\"a b.png\") no-repeat"},
        {u"url(\"x\\\")y\")", u"url(\"x\\\")y\")"},
        {u"rgb(1, 2, 3)", u"rgb(1, 2, 3)"},
        {u"#fff 1px solid", u"#fff 1px solid"},
        {u"a\\ b", u"a\\ b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        TCSSTokens t;
        // Space tokens are dropped first, so the spaces in the expected text, as after the commas
        // in "rgb(1, 2, 3)", come from the writer.
        for (TCSSToken& k : Tokens(c.Text))
            if (k.CType != ctSpace) t.push_back(k);
        UString w = CSSTokenstoString(t);
        EXPECT_EQ(w, c.Written);
        // Reading the written text again gives the same tokens.
        TCSSTokens again;
        for (TCSSToken& k : Tokens(w))
            if (k.CType != ctSpace) again.push_back(k);
        // Sizes must match before the loop, which indexes both lists with one counter.
        ASSERT_EQ(again.size(), t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(again[i].CType, t[i].CType);
            EXPECT_EQ(again[i].Name, t[i].Name);
        }
    }
}
