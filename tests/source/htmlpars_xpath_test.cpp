/*
 * Runs XPath expressions on small parsed trees and compares the matches as text. Matches joins a
 * result list into one string, so a case checks which nodes were found and also their order. The
 * remaining tests cover the first-only and current arguments, string values, the callback form,
 * the compiled steps and malformed or very long paths.
 */
#include <gtest/gtest.h>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Each match as tag, or tag#id when it has an id, or "text".
UString Matches(THtNode& From, const UString& Path, bool FirstOnly = false, THtNode* Current = nullptr) {
    UString r;
    // The list is held in a local for the whole loop; the nodes it names belong to the parsed
    // tree.
    const IHtNodeListPtr list = From.XPath(Path, FirstOnly, Current);
    for (THtNode* n : *list) {
        if (!r.empty()) r += u' ';
        if (n->fTag.empty())
            r += u"\"" + n->fContent + u"\"";
        else
            r += n->Id().empty() ? n->fTag : n->fTag + u"#" + n->Id();
    }
    return r;
}

struct TXPathCase {
    const char16_t* Html;
    const char16_t* Path;
    const char16_t* Result;
};

class XPathList : public ::testing::TestWithParam<TXPathCase> {};

TEST_P(XPathList, SelectsInDocumentOrder) {
    THtmlNode n;
    n.Parse(GetParam().Html);
    EXPECT_EQ(Matches(n, GetParam().Path), GetParam().Result) << Utf16ToUtf8(GetParam().Path);
}

constexpr const char16_t* kBody = u"<div id=\"d1\">t</div><p id=\"p1\">x</p><div id=\"d2\"><p id=\"p2\">y</p></div>";
constexpr const char16_t* kItems =
    u"<item id=\"i1\" a=\"1\"><price>9</price></item><item id=\"i2\" b=\"2\"><price>10</price></item>"
    u"<item id=\"i3\" a=\"3\"><price>11</price></item><item id=\"i4\"><price>10.5</price></item>";

// A number in brackets is a zero-based position among all tagged siblings, not among those of the
// same tag: in kBody p[0] finds nothing, since position 0 is a div, and p[1] finds p1. A path
// ending in @id yields the elements that have the attribute. Ordering comparisons take whole
// numbers only: the price 10.5 of i4 satisfies none of >10, >=10 and <10, yet it counts for !=10
// and matches as a quoted string.
INSTANTIATE_TEST_SUITE_P(
    Cases, XPathList,
    ::testing::Values(TXPathCase{kBody, u"div", u"div#d1 div#d2"}, TXPathCase{kBody, u"//p", u"p#p1 p#p2"},
                      TXPathCase{kBody, u"div/p", u"p#p2"}, TXPathCase{kBody, u"*", u"div#d1 p#p1 div#d2"},
                      TXPathCase{kBody, u"p[0]", u""}, TXPathCase{kBody, u"div[0]", u"div#d1"},
                      TXPathCase{kBody, u"div[last()]", u"div#d2"}, TXPathCase{kBody, u"p[1]", u"p#p1"},
                      TXPathCase{kBody, u"div/text()", u"\"t\""}, TXPathCase{u"a<b>c</b>d", u"text()", u"\"a\" \"d\""},
                      TXPathCase{kBody, u"div/p/..", u"div#d2"}, TXPathCase{kBody, u"", u""},
                      TXPathCase{kBody, u"div[@id='d2']", u"div#d2"}, TXPathCase{kBody, u"div[p]", u"div#d2"},
                      TXPathCase{kBody, u"div[text()]", u"div#d1"}, TXPathCase{kBody, u"div/@id", u"div#d1 div#d2"},
                      TXPathCase{kItems, u"item[price>10]", u"item#i3"},
                      TXPathCase{kItems, u"item[price>=10]", u"item#i2 item#i3"},
                      TXPathCase{kItems, u"item[price<10]", u"item#i1"},
                      TXPathCase{kItems, u"item[price!=10]", u"item#i1 item#i3 item#i4"},
                      TXPathCase{kItems, u"item[@a='1' or @b='2']", u"item#i1 item#i2"},
                      TXPathCase{kItems, u"item[not @a='1']", u"item#i2 item#i3 item#i4"},
                      TXPathCase{kItems, u"item[@a and price>10]", u"item#i3"},
                      TXPathCase{kItems, u"item[@a]", u"item#i1 item#i3"},
                      TXPathCase{kItems, u"item['x']", u"item#i1 item#i2 item#i3 item#i4"},
                      TXPathCase{kItems, u"item[price='10.5']", u"item#i4"},
                      TXPathCase{u"<a href=\"x.html\">1</a><a>2</a><a href=\"y\">3</a>", u"a[@href='x.html']", u"a"},
                      TXPathCase{u"<ul><li>1</li><li>2</li></ul><ul><li>3</li></ul>", u"ul//li", u"li li li"},
                      TXPathCase{u"<x><y><z id=\"a\"/></y></x><z id=\"b\"/>", u"//z", u"z#a z#b"},
                      TXPathCase{u"<x id=\"q]/\"></x>", u"x[@id='q]/']", u"x#q]/"}));

TEST(XPath, RootedPathsStartAtTheRoot) {
    THtmlNode n;
    n.Parse(u"<html><body><p>a</p></body></html>");
    THtNode* p = n.FindNode(u"p");
    // A leading slash starts at the root even though the call is made on the p; the relative path
    // in the next check starts at the p itself and finds nothing.
    EXPECT_EQ(Matches(*p, u"/html/body"), u"body");
    EXPECT_EQ(Matches(*p, u"./x"), u"");
}

TEST(XPath, FirstOnlyAndCurrent) {
    THtmlNode n;
    n.Parse(u"<li id=\"a\"></li><li id=\"b\"></li><li id=\"c\"></li><i id=\"cur\"></i>");
    IHtNodeListPtr l = n.XPath(u"li", true);
    ASSERT_EQ(l->GetCount(), 1);
    EXPECT_EQ(l->GetNode(0)->Id(), u"a");
    THtNode* cur = n.GetNode(3);
    EXPECT_EQ(Matches(n, u"current", false, cur), u"i#cur");
    EXPECT_EQ(Matches(n, u"current", false, nullptr), u"");
    // The right side is read from the node passed as current, here the second li with id b, so
    // only the li with that id matches.
    EXPECT_EQ(Matches(n, u"li[@id=current/@id]", false, n.GetNode(1)), u"li#b");
}

TEST(XPath, Values) {
    THtmlNode n;
    n.Parse(u"<title>T</title><title>U</title><div id=\"x\"><b>1</b></div><div id=\"y\"></div><div></div>");
    EXPECT_EQ(n.XPathValue(u"div/@id"), u"");  // the last div reached has none
    // With the div that has no id gone, the last div is the one with id y. An attribute path thus
    // gives the value from the last match, while title below gives the text of the first.
    n.DeleteChild(n.GetNode(4));
    EXPECT_EQ(n.XPathValue(u"div/@id"), u"y");
    EXPECT_EQ(n.XPathValue(u"title"), u"T");
    EXPECT_EQ(n.XPathValue(u"div/b"), u"1");
    EXPECT_EQ(n.XPathValue(u"nothing"), u"");
    EXPECT_EQ(n.XPathValue(u"//b"), u"1");
}

TEST(XPath, Callbacks) {
    THtmlNode n;
    n.Parse(u"<div id=\"o\"><div id=\"i\"></div></div><div id=\"l\"></div>");
    UString seen;
    n.XPath(u"//div", [&](THtNode* N, bool&) { seen += N->Id(); });
    EXPECT_EQ(seen, u"iol");  // inside a child before the child
    int calls = 0;
    // Two divs match at the top level, but clearing Go ends the search after the first call.
    n.XPath(u"div", [&](THtNode*, bool& Go) {
        ++calls;
        Go = false;
    });
    EXPECT_EQ(calls, 1);
    seen.clear();
    n.GetNode(0)->GetNode(0)->XPath(u"..", [&](THtNode* N, bool&) { seen += N->Id(); });
    EXPECT_EQ(seen, u"o");
}

TEST(XPath, CompiledSteps) {
    TXPathProcessor p(u"/a//b[@x='1' and c>2]/@id");
    EXPECT_TRUE(p.Root);
    // The double slash makes no step of its own: it sets All on the step for b, so the path has
    // three steps.
    ASSERT_EQ(p.Nodes.size(), 3u);
    EXPECT_EQ(p.Nodes[0].Tag, u"a");
    EXPECT_TRUE(p.Nodes[1].All);
    // Next points into the Nodes vector itself, so the links hold only while the vector does not
    // reallocate.
    EXPECT_EQ(p.Nodes[1].Next, &p.Nodes[2]);
    ASSERT_EQ(p.Nodes[1].Conditions.size(), 2u);
    const TXCondition& c0 = p.Nodes[1].Conditions[0];
    EXPECT_TRUE(c0.leftattr);
    EXPECT_EQ(c0.left, u"x");
    // The quotes are dropped from the stored value and remembered in rightstr, which tells '1'
    // from a bare 1.
    EXPECT_TRUE(c0.rightstr);
    EXPECT_EQ(c0.right, u"1");
    const TXCondition& c1 = p.Nodes[1].Conditions[1];
    EXPECT_EQ(c1.ctype, ctAbove);
    // The operator is kept on the condition that follows it, so the second one says how it joins
    // the first.
    EXPECT_EQ(c1.Op, boAnd);
    EXPECT_EQ(p.Nodes[2].Kind, xkAttr);
    EXPECT_EQ(p.Nodes[2].Tag, u"id");
}

TEST(XPath, HostilePathsAndTreesAreBounded) {
    THtmlNode n;
    n.Parse(u"<a><a><a>x</a></a></a>");
    UString nested;
    for (int i = 0; i < 5000; ++i) nested += u"a[";
    EXPECT_EQ(Matches(n, nested), u"");
    UString longPath;
    // Every a/.. leads back to where it began, so the path comes to 40001 steps. The expected
    // answer is an empty list, although a short path of this shape would reach an a.
    for (int i = 0; i < 20000; ++i) longPath += u"a/../";
    EXPECT_EQ(Matches(n, longPath + u"a"), u"");
    EXPECT_EQ(Matches(n, u"[[[]]]//@"), u"");
    EXPECT_EQ(Matches(n, u"a[!]"), u"");
}

}  // namespace
