/*
 * Parses small HTML strings into THtmlNode trees and compares what comes back out: markup, escaped
 * text, visible text, and trees changed by the setters or by a redecode. Many tests run a table of
 * input and expected output through one call, so a new case is usually a new row. Each tree is
 * built by Parse before anything is read from or set on it, apart from one root that checks the
 * unparsed state. The round-trip test feeds whole documents from disk through parse and write
 * twice and compares the two outputs.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "htmlpars.h"
#include "rtl/codepages.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Uses a fresh root for each call, so no state passes between cases, and the text is returned by
// value, so it outlives the tree.
UString Outer(const UString& Html) {
    THtmlNode n;
    n.Parse(Html);
    return n.GetOuterHTML();
}

// Holds bare pointers to string literals, which live for the whole program, so the parameter can
// be copied freely.
struct TWriteCase {
    const char16_t* Html;
    const char16_t* Written;
};

class Serialisation : public ::testing::TestWithParam<TWriteCase> {};

// Written is a pointer, but the left side is a UString, so the comparison goes by characters and
// not by address.
TEST_P(Serialisation, WritesTheTree) { EXPECT_EQ(Outer(GetParam().Html), GetParam().Written); }

// The rows fix the writer's normal form: void elements end in "/>" while an empty div keeps its
// end tag, single-quoted values come back in double quotes, and an attribute without a value gets
// "". A quote is escaped in an attribute but not in text, script and style bodies stay raw, and a
// character beyond U+FFFF becomes a hex reference. Empty input still gives a body element.
INSTANTIATE_TEST_SUITE_P(
    Cases, Serialisation,
    ::testing::Values(
        TWriteCase{u"<p class=\"x\" id=\"y\">a&lt;b</p>", u"<p class=\"x\" id=\"y\">a&lt;b</p>"},
        TWriteCase{u"<div></div>", u"<div></div>"}, TWriteCase{u"<br>", u"<br/>"},
        TWriteCase{u"<br class=\"c\">", u"<br class=\"c\"/>"},
        TWriteCase{u"<p>Tom &amp; Jerry&nbsp;</p>", u"<p>Tom &amp; Jerry&nbsp;</p>"},
        TWriteCase{u"<p title='a\"b'>\"q\"</p>", u"<p title=\"a&quot;b\">\"q\"</p>"},
        TWriteCase{u"<script>if (a<b) x();</script>", u"<script>if (a<b) x();</script>"},
        TWriteCase{u"<style media=\"s\">a>b{}</style>", u"<style media=\"s\">a>b{}</style>"},
        TWriteCase{u"<!--c--><?pi?><![CDATA[x<y]]>", u"<!--c--><?pi?><![CDATA[x<y]]>"},
        TWriteCase{u"<p>\U0001F600</p>", u"<p>&#x01F600;</p>"},
        TWriteCase{u"<input disabled>", u"<input disabled=\"\"/>"},
        TWriteCase{u"<p><b>x</b>y</p>", u"<p><b>x</b>y</p>"},
        TWriteCase{u"<html><body>x</body></html>", u"<html><body>x</body></html>"},
        TWriteCase{u"", u"<body></body>"}));

// A root that never parsed writes nothing, unlike one that parsed an empty string. After Parse the
// root adds no tag of its own, so its inner HTML and the outer HTML of its single child are the
// same text.
TEST(Serialisation, RootsAndFragments) {
    THtmlNode bare;
    EXPECT_EQ(bare.GetOuterHTML(), u"");
    THtmlNode n;
    n.Parse(u"<p>a</p>");
    EXPECT_EQ(n.GetInnerHTML(), u"<p>a</p>");
    EXPECT_EQ(static_cast<THtmlNode*>(n.GetNode(0))->GetOuterHTML(), u"<p>a</p>");
}

// The charset is applied at writing time: the koi8-r of the source is dropped in both outputs.
// With no Charset set, the content ends at "text/html;".
TEST(Serialisation, ContentTypeMetaTakesTheWritersCharset) {
    THtmlNode n;
    n.Parse(u"<head><meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\"></head>");
    TFastString fs(1024);
    n.FastInnerHTML(fs);
    EXPECT_EQ(fs.AsString(), u"<head><meta http-equiv=\"Content-Type\" content=\"text/html;\"/></head>");
    TFastString fs2(1024);
    // Must be set before FastInnerHTML, which writes the meta element from it. The tree is the
    // same one as above.
    fs2.Charset = u"utf-8";
    n.FastInnerHTML(fs2);
    EXPECT_EQ(fs2.AsString(),
              u"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/></head>");
}

TEST(HtmlEncode, EscapesTextAndSurrogates) {
    struct {
        UString In, Out;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"Tom & Jerry\u00A0", u"Tom &amp; Jerry&nbsp;"},
        {u"<\"'>", u"&lt;\"'&gt;"},
        {u"\U0001F600x", u"&#x01F600;x"},
        {u"\U0010FFFF", u"&#x10FFFF;"},
        {UString(1, UChar(0xD83D)) + u"x", u"&#xFFFD;x"},
        {UString(1, UChar(0xDE00)), u"&#xFFFD;"},
        {UString(1, UChar(0xD83D)), u"&#xFFFD;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlEncode(c.In), c.Out);
        // The overhead is counted in UTF-16 units: "Tom & Jerry" with its no-break space grows by
        // 4 for "&amp;" and 5 for "&nbsp;", 9 in all. A surrogate pair grows from 2 units to 10.
        EXPECT_EQ(int32_t(c.Out.size() - c.In.size()), HtmlEncodeNodeOverhead(c.In));
        // A wrong count is only a reserve hint.
        EXPECT_EQ(HtmlEncode(c.In, 0), c.Out);
        EXPECT_EQ(HtmlEncode(c.In, 1000000), c.Out);
    }
    // Unlike HtmlEncode, the attribute form escapes the double quote and leaves a surrogate pair
    // as it is.
    EXPECT_EQ(HtmlEncodeAttr(u"a\"&<>\u00A0\U0001F600"), u"a&quot;&amp;&lt;&gt;&nbsp;\U0001F600");
    EXPECT_EQ(HtmlEncodeAttr(u"a&b", 0), u"a&amp;b");
}

// Line breaks are CR LF and table cells are parted by a tab. A closing block leaves no break at
// the end of the text, yet a table row puts one in front even when nothing precedes it. Spaces at
// the edges of a paragraph are dropped.
TEST(InnerText, LinesTabsAndSkippedNodes) {
    struct {
        const char16_t* Html;
        const char16_t* Text;
    } cases[] = {
        {u"<div>a<br>b</div><p>c</p>", u"a\r\nb\r\nc"},
        {u"<table><tbody><tr><td>x</td><td>y</td></tr></tbody></table>", u"\r\nx\ty"},
        {u"a<script>s</script><style>t</style><!--c--><noscript>n</noscript>b", u"ab"},
        {u"<a href=\"u\">link</a><img src=\"i\">", u"link"},
        {u"a <p> x </p>", u"a \r\nx"},
        {u"<li>1</li><li>2</li>", u"1\r\n2"},
    };
    for (const auto& c : cases) {
        THtmlNode n;
        n.Parse(c.Html);
        EXPECT_EQ(n.GetInnerText(), c.Text) << Utf16ToUtf8(c.Html);
    }
}

TEST(InnerText, RawAndContent) {
    THtmlNode n;
    n.Parse(u"<p> a <b>b</b><script>s</script> </p>c");
    // Raw text keeps the spaces as parsed but still skips the script: " a ", "b", " " and "c" are
    // joined.
    EXPECT_EQ(n.GetRawInnerText(), u" a b c");
    auto* text = static_cast<THtmlNode*>(n.GetNode(1));
    EXPECT_EQ(text->GetRawInnerText(), u"c");
    // TextContent joins only the direct text children, so the "b" inside the bold element is
    // missing and two spaces meet.
    EXPECT_EQ(n.GetNode(0)->TextContent(), u" a  ");
    auto* p = static_cast<THtmlNode*>(n.GetNode(0));
    p->SetInnerText(u"new");
    EXPECT_EQ(p->GetOuterHTML(), u"<p>new</p>");
    // A second call replaces the first text; the count of 1 below would be 2 if it appended.
    p->SetInnerText(u"again");
    EXPECT_EQ(p->Count(), 1);
    EXPECT_EQ(p->GetNode(0)->fContent, u"again");
}

TEST(ParseSetters, InnerAndOuterHTML) {
    THtmlNode n;
    n.Parse(u"<div id=\"d\">old</div>");
    auto* div = static_cast<THtmlNode*>(n.GetNode(0));
    div->SetInnerHTML(u"<i>x</i>y</div>z");
    // The text ends with the first "</div>".
    EXPECT_EQ(div->GetOuterHTML(), u"<div id=\"d\"><i>x</i>y</div>");
    // Only the first element is taken: the doctype and space before it and the "tail" after it are
    // dropped. The node itself turns into the span, so the div pointer stays usable and the old id
    // is gone.
    div->SetOuterHTML(u"<!DOCTYPE html> <span class=\"s\">a<b>b</b></span>tail");
    EXPECT_EQ(div->GetOuterHTML(), u"<span class=\"s\">a<b>b</b></span>");
    EXPECT_EQ(n.GetOuterHTML(), u"<span class=\"s\">a<b>b</b></span>");
}

TEST(ParseSetters, EndTagsNeverCloseNodesAroundTheText) {
    THtmlNode n;
    n.Parse(u"<p><b><div>old</div></b></p>");
    auto* div = static_cast<THtmlNode*>(n.FindNode(u"div"));
    // The p and b are open around the div but not inside the new text, so their end tags are
    // ignored and the three pieces join as "abc".
    div->SetInnerHTML(u"a</p>b</b>c");
    EXPECT_EQ(n.GetOuterHTML(), u"<p><b><div>abc</div></b></p>");
    div->SetOuterHTML(u"<div>x</b>y</div>");
    EXPECT_EQ(n.GetOuterHTML(), u"<p><b><div>xy</div></b></p>");
    // AddHTML appends after the existing children and returns the new element, here the i.
    EXPECT_EQ(div->AddHTML(u"<i>1</p>2</i>")->fTag, u"i");
    EXPECT_EQ(n.GetOuterHTML(), u"<p><b><div>xy<i>12</i></div></b></p>");
}

TEST(ChangeEncoding, RedecodesTheSubtree) {
    THtmlNode n;
    // "é" as UTF-8 bytes read through the ANSI code page.
    const UString mangled = AnsiToUnicode("caf\xC3\xA9", AnsiCodePage());
    n.Parse(u"<p title=\"" + mangled + u"\">" + mangled + u"</p>");
    // Called on the root, it reaches attribute values as well as text, and leaves tag names as
    // they were.
    n.ChangeEncoding(heUTF8, 0);
    EXPECT_EQ(n.GetNode(0)->GetAttribute(u"title"), u"caf\u00E9");
    EXPECT_EQ(n.GetNode(0)->GetNode(0)->fContent, u"caf\u00E9");
    EXPECT_EQ(n.GetNode(0)->fTag, u"p");
    // Text that cannot have come from ANSI bytes stays.
    THtmlNode m;
    m.Parse(u"<p>\u4E2D</p>");
    m.ChangeEncoding(heUTF8, 0);
    EXPECT_EQ(m.GetNode(0)->GetNode(0)->fContent, u"\u4E2D");
}

// The title is parsed before the charset is known and the paragraph after it. Both must come out
// the same, with no explicit ChangeEncoding call.
TEST(ChangeEncoding, LateMetaRedecodesTextBeforeIt) {
    const UString mangled = AnsiToUnicode("caf\xC3\xA9", AnsiCodePage());
    THtmlNode n;
    n.Parse(u"<head><title>" + mangled + u"</title><meta charset=\"utf-8\"></head><p>" + mangled + u"</p>");
    EXPECT_EQ(n.FindNode(u"title")->GetNode(0)->fContent, u"caf\u00E9");
    EXPECT_EQ(n.FindNode(u"p")->GetNode(0)->fContent, u"caf\u00E9");
}

TEST(ReplaceTextURLs, FindsAddresses) {
    auto link = [](const UString& u) { return u"[" + u + u"]"; };
    struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"see www.x.org.", u"see [http://www.x.org.]"},
        {u"file.txt and a.b", u"file.txt and a.b"},
        {u"go example.com/p?q=1&r=\"2\" now", u"go [http://example.com/p?q=1&r=]\"2\" now"},
        {u"site.de and https://a.b/c", u"[http://site.de] and [https://a.b/c]"},
        {u"list,site.de, x", u"list,site.de, x"},
        {u"mail me@x.com", u"mail [http://me@x.com]"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceTextURLs(c.In, link), c.Out) << Utf16ToUtf8(c.In);
}

// parse -> write -> parse -> write gives the same text twice.
void ExpectStableRoundTrip(const std::filesystem::path& File) {
    // Binary mode keeps line ends as they are on disk, so the parser sees the same text on every
    // platform.
    std::ifstream in(File, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const UString html = Utf8ToUtf16(bytes);
    THtmlNode a;
    a.Parse(html);
    // The first output may differ from the source, as "<br>" becomes "<br/>", so stability is
    // measured from here on.
    const UString first = a.GetOuterHTML();
    THtmlNode b;
    b.Parse(first);
    const UString second = b.GetOuterHTML();
    EXPECT_FALSE(first.empty()) << File;
    // Compares inside EXPECT_TRUE so that a failure reports the offset of the first difference
    // instead of printing two whole documents.
    EXPECT_TRUE(first == second) << File << ": differs at " << std::mismatch(first.begin(), first.end(),
                                                                          second.begin(), second.end())
                                                                   .first -
                                                               first.begin();
}

TEST(RoundTrip, FixtureCorpusIsStable) {
    const std::filesystem::path dir = std::filesystem::path(QMT_SOURCE_DIR) / "tests/fixtures/html";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".html") {
            ExpectStableRoundTrip(e.path());
            ++files;
        }
    // Keeps the test from passing when the extension filter matches nothing.
    EXPECT_GE(files, 3);
    // The large real document the benchmarks read.
    ExpectStableRoundTrip(std::filesystem::path(QMT_BOOK_DIR) / "print.html");
}

}  // namespace
