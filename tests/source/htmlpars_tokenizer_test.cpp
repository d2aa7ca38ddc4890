/*
 * Runs THTMLTokenizer over strings and compares the tokens it yields, by type and decoded text,
 * with expected lists. Many tests go through Tokens, which drives the tokenizer to its end; others
 * step it by hand to look at positions, interning or bounds. HTML and XML mode differ on bad
 * input: a stray "<" or an impossible character number gives text in the first and raises
 * EHtmlParserException in the second. A seeded random test then checks that tokenising ends and
 * that token positions stay inside the text.
 */
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// Equality covers both type and text, so the same characters under another token type fail a
// comparison.
struct TTok {
    THTMLTokenType Type;
    UString Text;
    bool operator==(const TTok&) const = default;
};
// Lets the test library print a token by name and text when a comparison fails; it is found
// through the namespace it shares with TTok.
std::ostream& operator<<(std::ostream& os, const TTok& t) {
    return os << rtl::Utf16ToUtf8(rtl::EnumName(t.Type)) << " \"" << rtl::Utf16ToUtf8(t.Text) << '"';
}

std::vector<TTok> Tokens(const UString& s, bool XML = false) {
    THTMLTokenizer t(s);
    t.XMLMode = XML;
    std::vector<TTok> r;
    // The guard ends the loop even if the tokenizer stops advancing, so a fault shows as a wrong
    // list and not as a hang.
    for (int guard = 0; guard < 10000 && !t.Empty; ++guard) {
        const bool more = t.NextToken(true);
        // Stored before the return value is acted on, because the last token can arrive together
        // with false. Empty marks a call that gave no token.
        if (!t.Empty) r.push_back({t.Token.CType, t.Token.Name});
        if (!more) break;
    }
    return r;
}

// The text of the first token.
UString Decoded(const UString& s) {
    // Later tokens are ignored, and input that gives no token at all counts as empty text.
    auto r = Tokens(s);
    return r.empty() ? UString() : r[0].Text;
}

// A reference needs its ";" and an exact name, so "&Amp;" stays as written. Numbers above U+FFFF
// give a surrogate pair: 128512 becomes D83D DE00. 1114112 is one past the last code point, and
// 4294967361 is 2^32 + 65, which would turn into "A" if the value wrapped at 32 bits. In "&&amp;"
// the first "&" stays and the second still decodes.
TEST(HtmlTokenizerReferences, DecodeKnownAndKeepUnknown) {
    const struct {
        UString In, Out;
    } cases[] = {
        {u"&amp;&lt;&#65;&#x42;&#X43;&eacute;", u"&<ABC\u00E9"},
        {u"&foo;", u"&foo;"},
        {u"&foo bar", u"&foo bar"},
        {u"&ample", u"&ample"},
        {u"&amp;le", u"&le"},
        {u"&quot;&gt;&nbsp;", u"\">\u00A0"},
        {u"&#128512;", u"\xD83D\xDE00"},
        {u"&acE;", u"\u223E"},
        {u"&fjlig;", u"f"},
        {u"&AElig;&zwnj;", u"\u00C6\u200C"},
        // Numbers that name no character give the replacement character.
        {u"&#0;", u"\uFFFD"},
        {u"&#xD800;", u"\uFFFD"},
        {u"&#1114112;", u"\uFFFD"},
        {u"&#x110000;", u"\uFFFD"},
        {u"&#4294967361;", u"\uFFFD"},
        {u"&#99999999999999999999999;", u"\uFFFD"},
        {u"&#x10FFFF;", u"\xDBFF\xDFFF"},
        // Not references at all.
        {u"&#;&#x;", u"&#;&#x;"},
        {u"&#65abc;", u"&#65abc;"},
        {u"&;", u"&;"},
        {u"a&", u"a&"},
        {u"&&amp;", u"&&"},
        // The longest name is beyond the reach of the ";" search.
        {u"&CounterClockwiseContourIntegral;", u"&CounterClockwiseContourIntegral;"},
        {u"&Amp;", u"&Amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.In), c.Out) << rtl::Utf16ToUtf8(c.In);
}

TEST(HtmlTokenizerReferences, ReferenceStopsAtTheEndOfItsTextRun) {
    // A ";" beyond the "<" or the closing quote does not end a reference.
    EXPECT_EQ(Tokens(u"&#65<b>;"), (std::vector<TTok>{{htString, u"&#65"},
                                                       {htTagStart, u"<"},
                                                       {htIdent, u"b"},
                                                       {htTagEnd, u">"},
                                                       {htString, u";"}}));
    auto t = Tokens(u"<a b=\"&#65\" c=\";\">");
    // The tokens are "<", "a", a space, "b", "=" and the value, so the value has index 5 and at
    // least six tokens must exist before it is read.
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[5], (TTok{htString, u"&#65"}));
}

TEST(HtmlTokenizerReferences, TextRunsEndWhereverTheirStopFalls) {
    // Runs are searched in blocks: a "&" or "<" at every place in and
    // around a block, and none at all, ends the run right.
    for (size_t lead = 0; lead < 20; ++lead)
        for (size_t tail = 0; tail < 10; ++tail) {
            const UString a(lead, u'a'), b(tail, u'b');
            // A decoded reference does not split its run: the text before it, the character and
            // the text after it make one token.
            EXPECT_EQ(Tokens(a + u"&amp;" + b + u"<i>"),
                      (std::vector<TTok>{{htString, a + u"&" + b}, {htTagStart, u"<"}, {htIdent, u"i"}, {htTagEnd, u">"}}))
                << lead << " " << tail;
            // Uses at() so that a short token list throws instead of reading outside the vector.
            EXPECT_EQ(Tokens(u"<p t='" + a + u"&lt;" + b + u"'>").at(5), (TTok{htString, a + u"<" + b}))
                << lead << " " << tail;
            // With no lead the run could be empty and give no token, so only runs of one or more
            // characters are checked.
            if (lead > 0) {
                EXPECT_EQ(Tokens(a + b), (std::vector<TTok>{{htString, a + b}})) << lead << " " << tail;
            }
        }
}

// The same number gives U+FFFD in HTML mode. Lines count from 0, while the position counts from 1
// over the whole text and not within the line: the "&" is the third character of the input.
TEST(HtmlTokenizerReferences, OutOfRangeNumberRaisesInXmlMode) {
    try {
        Tokens(u"x\n&#1114112;", true);
        FAIL() << "no exception";
    } catch (const EHtmlParserException& e) {
        EXPECT_STREQ(e.what(), "Argument out of range. Line 1 position 3");
    }
}

TEST(HtmlTokenizerReferences, DictionaryHoldsEveryName) {
    // Has to stop the test here, as the lines below dereference the pointer.
    ASSERT_NE(GlobalEntityDictionary, nullptr);
    // Equal to the size of the table, so no two names fell together when the dictionary was
    // filled.
    EXPECT_EQ(GlobalEntityDictionary->Count(), 2125);
    EXPECT_EQ(HtEntities.size(), 2125u);
    const UString ace = u"acE";
    // The name is passed as a pointer and a length, so a name can be looked up inside a longer
    // text.
    EXPECT_EQ(GlobalEntityDictionary->FindEntity(ace.data(), 3), 0x223Eu);
    for (const THtmlEntity& e : HtEntities)
        ASSERT_EQ(GlobalEntityDictionary->FindEntity(e.Name.data(), int32_t(e.Name.size())), e.Value)
            << rtl::Utf16ToUtf8(e.Name);
    const UString unknown = u"notaname";
    // Zero is the answer for an unknown name, so no entity can have the value 0.
    EXPECT_EQ(GlobalEntityDictionary->FindEntity(unknown.data(), 8), 0u);
}

// The "<" begins a new text token instead of joining the one before it, so one stretch of text
// arrives as two tokens.
TEST(HtmlTokenizer, LessThanThatOpensNothingIsTextInHtml) {
    EXPECT_EQ(Tokens(u"a < b"), (std::vector<TTok>{{htString, u"a "}, {htString, u"< b"}}));
    EXPECT_EQ(Tokens(u"1<2"), (std::vector<TTok>{{htString, u"1"}, {htString, u"<2"}}));
}

// The message quotes the character after the "<", which is a space, a digit or, at the end of the
// text, nothing. In the second row the "<" is the fifth character of the whole text though the
// first of its line.
TEST(HtmlTokenizer, LessThanThatOpensNothingRaisesInXml) {
    const struct {
        UString In;
        const char* Message;
    } cases[] = {
        {u"a < b", "Invalid tag name  . Line 0 position 3"},
        {u"x\ny\n<2", "Invalid tag name 2. Line 2 position 5"},
        {u"ab<", "Invalid tag name . Line 0 position 3"},
    };
    for (const auto& c : cases) {
        try {
            Tokens(c.In, true);
            // Records the failure without leaving the function, so the remaining rows still run.
            ADD_FAILURE() << "no exception for " << rtl::Utf16ToUtf8(c.In);
        } catch (const EHtmlParserException& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// Quotes are dropped, but the type still tells the two forms apart: a quoted value is htString and
// an unquoted one htIdent. The "/" ends the unquoted "d" and becomes its own token, and space
// between attributes is a token as well.
TEST(HtmlTokenizer, TagTokens) {
    EXPECT_EQ(Tokens(u"<a href=\"x&amp;y\" b='q\"' c=d/>t"),
              (std::vector<TTok>{{htTagStart, u"<"},
                                 {htIdent, u"a"},
                                 {htSpace, u" "},
                                 {htIdent, u"href"},
                                 {htEq, u"="},
                                 {htString, u"x&y"},
                                 {htSpace, u" "},
                                 {htIdent, u"b"},
                                 {htEq, u"="},
                                 {htString, u"q\""},
                                 {htSpace, u" "},
                                 {htIdent, u"c"},
                                 {htEq, u"="},
                                 {htIdent, u"d"},
                                 {htTagClose, u"/"},
                                 {htTagEnd, u">"},
                                 {htString, u"t"}}));
}

// Positions are half-open offsets: "ab" covers 0 to 2 and "<" covers 2 to 3, so each token starts
// where the last one ended.
TEST(HtmlTokenizer, PositionsCoverEachToken) {
    THTMLTokenizer t(u"ab<p>");
    ASSERT_TRUE(t.NextToken(true));
    EXPECT_EQ(t.Token.StartPos, 0);
    EXPECT_EQ(t.Token.EndPos, 2);
    ASSERT_TRUE(t.NextToken(true));
    EXPECT_EQ(t.Token.StartPos, 2);
    EXPECT_EQ(t.Token.EndPos, 3);
}

// Each construct is a single token whose text lacks the delimiters. One that is never closed runs
// to the end of the input, and "<!" with nothing usable after it is an empty comment.
TEST(HtmlTokenizer, LeafConstructs) {
    const struct {
        UString In;
        TTok Out;
    } cases[] = {
        {u"<!DOCTYPE html>", {htCustom, u"DOCTYPE html"}},
        {u"<!---->", {htComment, u""}},
        {u"<!--->", {htComment, u""}},
        {u"<!-- a -- b -->", {htComment, u" a -- b "}},
        {u"<!-- open", {htComment, u" open"}},
        {u"<!--", {htComment, u""}},
        {u"<!", {htComment, u""}},
        {u"<!>", {htComment, u""}},
        {u"<![CDATA[a<b]]>", {htCData, u"a<b"}},
        {u"<![CDATA[open", {htCData, u"open"}},
        {u"<?xml v?>", {htDirective, u"xml v"}},
        {u"<?pi>", {htDirective, u"pi"}},
        {u"<?", {htDirective, u""}},
    };
    for (const auto& c : cases) {
        auto t = Tokens(c.In);
        // Guards the access to the first token below.
        ASSERT_EQ(t.size(), 1u) << rtl::Utf16ToUtf8(c.In);
        EXPECT_EQ(t[0], c.Out) << rtl::Utf16ToUtf8(c.In);
    }
}

// The token after the start tag's name: the body replaces the ">".
TEST(HtmlTokenizer, ScriptAndStyleBodies) {
    // A script body loses the spaces at its edges while a plain style body keeps them. An
    // enclosing comment is removed from both, and the spaces inside it stay. In "<!--->" only the
    // opening marker is stripped, leaving "->". The end tag matches in any case and may hold a
    // space, but "</scriptx>" does not end the body.
    const struct {
        UString In;
        TTok Body;
    } cases[] = {
        {u"<script><!-- x() --></script>", {htScript, u" x() "}},
        {u"<script>if (a<b) x()</script>", {htScript, u"if (a<b) x()"}},
        {u"<script>  a <!-- b  </script>", {htScript, u"a <!-- b"}},
        {u"<script></script>", {htScript, u""}},
        {u"<script><!--</script>", {htScript, u""}},
        {u"<script><!---></script>", {htScript, u"->"}},
        {u"<script><!----></script>", {htScript, u""}},
        {u"<script><!--x</script>", {htScript, u"x"}},
        {u"<script>a</scriptx>b</SCRIPT >", {htScript, u"a</scriptx>b"}},
        {u"<script>open", {htScript, u"open"}},
        {u"<style> p{} </style>", {htStyle, u" p{} "}},
        {u"<style> <!-- p{} --> </style>", {htStyle, u" p{} "}},
        {u"<STYLE>a</Style>", {htStyle, u"a"}},
    };
    for (const auto& c : cases) {
        auto t = Tokens(c.In);
        // The body has index 2, after "<" and the tag name.
        ASSERT_GE(t.size(), 3u) << rtl::Utf16ToUtf8(c.In);
        EXPECT_EQ(t[2], c.Body) << rtl::Utf16ToUtf8(c.In);
    }
    // The end tag is read as ordinary tokens and reads no second body.
    EXPECT_EQ(Tokens(u"<script>x</script>y"), (std::vector<TTok>{{htTagStart, u"<"},
                                                                 {htIdent, u"script"},
                                                                 {htScript, u"x"},
                                                                 {htTagStart, u"<"},
                                                                 {htTagClose, u"/"},
                                                                 {htIdent, u"script"},
                                                                 {htTagEnd, u">"},
                                                                 {htString, u"y"}}));
    // Self-closed and XML: no body.
    EXPECT_EQ(Tokens(u"<script/>x").back(), (TTok{htString, u"x"}));
    // In XML mode the ">" keeps its own token at index 2, so the content moves to index 3 and is
    // plain text.
    EXPECT_EQ(Tokens(u"<script>x</script>", true)[3], (TTok{htString, u"x"}));
}

TEST(HtmlTokenizer, TagNamesAreInterned) {
    THtStringTrie trie(true);
    THTMLTokenizer t(u"<div><DIV><div>");
    // The trie has to be set before the first token is read. It is declared before the tokenizer,
    // so it outlives it.
    t.TagList = &trie;
    // The tokens themselves don't matter; the loop runs only to fill the trie.
    while (t.NextToken(true)) {
    }
    rtl::TObject* v = nullptr;
    // Fills v, which the next two lines dereference, so a miss must end the test.
    ASSERT_TRUE(trie.Find(u"div", v));
    EXPECT_EQ(static_cast<THtStringRec*>(v)->Value, u"div");
    // The stored hash must equal RSHash of the stored spelling, so it can stand in for hashing the
    // name again.
    EXPECT_EQ(static_cast<THtStringRec*>(v)->Hash, uint32_t(RSHash(u"div")));
    EXPECT_TRUE(trie.ContainsKey(u"DIV"));
}

// Random markup never crashes, never hangs and keeps every token inside the text.
TEST(HtmlTokenizer, RandomMarkupStaysInBounds) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    // Holds the markup characters and the letters of CDATA, script and style, so that real
    // constructs turn up by chance, and an unpaired high surrogate for malformed text.
    const UString alphabet = u"<>/=\"'&;#xX!-?[]CDATscriptyle a\n\t0123456789\u00E9\u4E2D\xD83D";
    for (int round = 0; round < 3000; ++round) {
        UString s;
        const int len = int(rng() % 40);
        for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
        // Puts every third round straight into a script body, which random characters would rarely
        // open.
        if (round % 3 == 0) s = u"<script>" + s;
        for (bool xml : {false, true}) {
            THTMLTokenizer t(s);
            t.XMLMode = xml;
            int steps = 0;
            try {
                // A false return can still carry a last token, so the loop also runs while Empty
                // is false and that token is checked too. The argument alternates between rounds
                // to cover both values.
                while (t.NextToken(round % 2 == 0) || !t.Empty) {
                    ASSERT_LE(t.Token.StartPos, t.Token.EndPos);
                    ASSERT_LE(size_t(t.Token.EndPos), s.size());
                    // The text has at most 47 characters, 39 random ones and the script tag, so a
                    // thousand steps mean that the tokenizer is stuck.
                    ASSERT_LT(++steps, 1000) << rtl::Utf16ToUtf8(s);
                }
            } catch (const EHtmlParserException&) {
                // Only XML mode may raise; in HTML mode any input has to give tokens.
                EXPECT_TRUE(xml);
            }
        }
    }
}

}  // namespace
