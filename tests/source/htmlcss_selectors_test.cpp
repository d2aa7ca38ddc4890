/*
 * Checks the way from selector text to a verdict on one element. The text is parsed into compounds
 * chained from right to left through Parent; the chain gets a test procedure, a weight and a
 * written form, and TestElement tries it on nodes of a small parsed tree. Most tests are tables
 * whose rows run through Sel or Matches, with the selector text added to the failure message.
 * Fixture nodes are found by id, and a state such as hover is set by hand on a node's PC before
 * matching. Media checks, writing and storage of sections are tested in between.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <memory>
#include <functional>
#include <vector>
#include "support/css_test_node.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::testing::NodeById;
using qmt::testing::TestNodeById;
using qmt::testing::TCSSTestNode;

namespace {

// Failure messages go to a narrow stream, so UTF-16 texts are converted before they are streamed.
std::string U8(const UString& s) { return rtl::Utf16ToUtf8(s); }

// Gives null when the text is no selector, so tests that read its fields assert on the result
// first. The caller owns the selector, which outlives the parser it was read from.
std::unique_ptr<TCSSSelector> Sel(const UString& s) {
    TCSSParser p(s, true);
    return std::unique_ptr<TCSSSelector>(CSSSelectorFromTokens(p.ParseValue()));
}

// The caller has to hold the root for as long as it uses nodes found in the tree.
std::unique_ptr<TCSSTestNode> Tree(const UString& Html) {
    auto root = std::make_unique<TCSSTestNode>();
    root->Parse(Html);
    return root;
}

// A refused selector and a selector that does not match both give false. A row that expects false
// therefore proves something about matching only if its selector is known to parse.
bool Matches(const UString& Selector, THtmlNode* E, TCSSPseudo Pseudo = {}) {
    auto s = Sel(Selector);
    return s && TCSSStyleSheet::TestElement(E, s.get(), Pseudo);
}

}  // namespace

// --- Reading selectors

TEST(CSSSelector, ReadsCompoundsRightToLeft) {
    auto s = Sel(u"div > p.a:hover");
    ASSERT_TRUE(s);
    // The object returned is the rightmost compound, p.a:hover. Position says how it relates to
    // Parent, so the ">" is stored on p and not on div.
    EXPECT_EQ(s->Tag, u"p");
    EXPECT_EQ(s->Position, spChild);
    ASSERT_EQ(s->Classes.size(), 1u);
    EXPECT_EQ(s->Classes[0].s, u"a");
    EXPECT_EQ(s->Classes[0].hash, RSHash(u"a"));
    EXPECT_TRUE(s->Pseudo.Contains(pcHover));
    EXPECT_EQ(s->FirstPseudo, pcHover);
    ASSERT_TRUE(s->Parent);
    EXPECT_EQ(s->Parent->Tag, u"div");
    EXPECT_EQ(s->Parent->Parent, nullptr);
}

// Simple shapes get a procedure of their own, and combinations without one fall back to TestAll.
// An explicit star counts as part of the shape: ".x" takes TestClass, while "*.x" takes TestAll
// although both accept the same elements.
TEST(CSSSelector, ChoosesTheNarrowestTest) {
    struct Case {
        const char16_t* Text;
        TCSSSelectorTestProc Test;
    } cases[] = {
        {u"*", &TCSSSelector::TestUniversal},
        {u"p", &TCSSSelector::TestTag},
        {u"#y", &TCSSSelector::TestID},
        {u".x", &TCSSSelector::TestClass},
        {u"p.x", &TCSSSelector::TestTagClass},
        {u"[a]:hover", &TCSSSelector::TestPCCondition},
        {u".x:hover", &TCSSSelector::TestPCClass},
        {u"p#y", &TCSSSelector::TestAll},
        {u"*.x", &TCSSSelector::TestAll},
    };
    for (const Case& c : cases) {
        auto s = Sel(c.Text);
        ASSERT_TRUE(s) << U8(c.Text);
        EXPECT_TRUE(s->Test == c.Test) << U8(c.Text);
    }
}

TEST(CSSSelector, PseudoClassesAndArguments) {
    // Names are read without regard to case, so FIRST-CHILD repeats first-child. What is counted
    // is first-child and before, which makes 2.
    auto s = Sel(u"li:first-child::before:FIRST-CHILD:bogus");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->PseudoCount, 2);  // repeated and unknown names are ignored
    EXPECT_EQ(s->FirstPseudo, pcFirstChild);
    EXPECT_TRUE(s->Pseudo.Contains(pcBefore));
    struct Case {
        const char16_t* Text;
        // The argument of nth-child in one number: a place is kept as it is, odd becomes -1 and
        // even -2. A formula such as 2n+1 is not evaluated and gives 0, which the matching test
        // further down shows to match no item.
        int32_t Param;
    } cases[] = {{u"li:nth-child(odd)", -1}, {u"li:nth-child(even)", -2}, {u"li:nth-child( 3 )", 3},
                 {u"li:nth-child(2n+1)", 0}};
    for (const Case& c : cases) {
        auto n = Sel(c.Text);
        ASSERT_TRUE(n) << U8(c.Text);
        EXPECT_EQ(n->PseudoParam, c.Param) << U8(c.Text);
    }
}

// Each text breaks one rule: a combinator without a compound on one side, two combinators in a
// row, an unclosed bracket, a class without a name, a blank inside a negation, a stray character,
// a star after a tag. The whole selector is refused, not cut down to its readable part.
TEST(CSSSelector, RefusesWhatIsNoSelector) {
    for (const char16_t* t : {u"div >", u"> p", u"p > > a", u"[a", u"p.", u"p..a", u":not(a b)", u"a!b", u"p*"})
        EXPECT_FALSE(Sel(t)) << U8(t);
    // Chains and negations are bounded.
    UString deep;
    // This makes a chain of 101 compounds, and the loop below it 20 negations inside each other.
    // Both must come back as null; the exact limits are not pinned here.
    for (int i = 0; i < 100; ++i) deep += u"a ";
    EXPECT_FALSE(Sel(deep + u"b"));
    UString nested = u"p";
    for (int i = 0; i < 20; ++i) nested = u":not(" + nested + u")";
    EXPECT_FALSE(Sel(nested));
}

// --- Weights and text

TEST(CSSSelector, CalcWeight) {
    // A tag weighs 1, a class or pseudo-class 16 and an id 256, summed over the chain: "#a .b > c"
    // gives 256 + 16 + 1 = 273. Two attribute conditions in one compound count 16 together, a
    // pseudo-element counts like a pseudo-class, and a negation adds nothing, so "p:not(#a)" stays
    // at 1.
    struct Case {
        const char16_t* Text;
        int32_t Weight;
    } cases[] = {{u"p", 1},       {u".x", 16},       {u"#y", 256},         {u"a:hover", 17},
                 {u"ul li.x", 18}, {u"*", 0},        {u"[t=1][u=2]", 16},  {u"p:not(#a)", 1},
                 {u"p::before", 17}, {u"#a .b > c", 273}};
    for (const Case& c : cases) {
        auto s = Sel(c.Text);
        ASSERT_TRUE(s) << U8(c.Text);
        EXPECT_EQ(s->CalcWeight(), c.Weight) << U8(c.Text);
    }
}

TEST(CSSSelector, AsString) {
    // The written form is normalized, not the source text. Blanks around combinators and quotes
    // go, classes are lowered while ids keep their case, and pseudo-classes come out in a fixed
    // order and without their argument, so nth-child(2):first-child is written with FirstChild in
    // front.
    struct Case {
        const char16_t* Text;
        const char16_t* Expected;
    } cases[] = {
        {u"div > p.a:hover", u"div>p.a:Hover"},
        {u"ul  li ~ a + b", u"ul li~a+b"},
        {u"a#Main.X[href^=\"http\"][b]", u"a#Main.x[href^=http][b]"},
        {u"li:nth-child(2):first-child", u"li:FirstChild:NthChild"},
        {u"p:not(.a):not(#b)", u"p:not(.a):not(#b)"},
        // A function inside a negation ends with its own bracket.
        {u"li:not(:nth-child(2)):not(p)", u"li:not(:NthChild):not(p)"},
        {u":not(:not(p))", u":not(:not(p))"},
    };
    for (const Case& c : cases) {
        auto s = Sel(c.Text);
        ASSERT_TRUE(s) << U8(c.Text);
        EXPECT_EQ(s->AsString(), c.Expected) << U8(c.Text);
    }
}

TEST(CSSSection, CheckMedia) {
    TCSSSection sc;
    sc.Medias = {cmScreen};
    EXPECT_FALSE(sc.CheckMedia(cmPrint, 800, 0));
    EXPECT_TRUE(sc.CheckMedia(cmScreen, 800, 0));
    sc.Medias = {cmAll};
    // Limits include their own value, so a width of 600 still passes a MaxWidth of 600. A limit of
    // 0, as set again below, means that there is none.
    sc.MaxWidth = 600;
    EXPECT_FALSE(sc.CheckMedia(cmPrint, 800, 0));
    EXPECT_TRUE(sc.CheckMedia(cmPrint, 600, 0));
    sc.MaxWidth = 0;
    EXPECT_TRUE(sc.CheckMedia(cmPrint, 800, 0));
    // With 0 passed as device width, the 800 of the width is compared with 1000 and fails; a
    // device width of 1200 passes whatever the width is.
    sc.MinDeviceWidth = 1000;
    EXPECT_FALSE(sc.CheckMedia(cmPrint, 800, 0));  // the device width defaults to the width
    EXPECT_TRUE(sc.CheckMedia(cmPrint, 800, 1200));
}

TEST(CSSSection, WritesDeclarationsBackTokenByToken) {
    TCSSParser p(u"h1, .x { font-family: \"Times New Roman\", serif; color: red !important }", true);
    ASSERT_TRUE(p.NextSection());
    // TakeSection hands the section over to the test, which has to free it. The second parser
    // below keeps its section, so that one is read only while the parser lives.
    std::unique_ptr<TCSSSection> sc(p.TakeSection());
    sc->BuildSelectors();
    EXPECT_EQ(CSSValuetoString(sc->Values[0]), u"font-family:\"Times New Roman\", serif;");
    EXPECT_EQ(CSSValuetoString(sc->Values[1]), u"color:red!important;");
    EXPECT_EQ(sc->AsString(),
              u"h1, .x\r\n{  font-family:\"Times New Roman\", serif;\r\n  color:red!important;\r\n}");
    EXPECT_EQ(sc->AsInlineString(), u"font-family:\"Times New Roman\", serif;  color:red!important;");
    // Written back and read again, the family list keeps its two members.
    TCSSParser again(u"a{" + sc->AsInlineString() + u"}", true);
    ASSERT_TRUE(again.NextSection());
    // The three tokens are the two families and the comma between them. The quoted name has to
    // come back as one token without its quotes; written without them it would be read as three
    // words.
    ASSERT_EQ(again.Section->Values[0].Value.size(), 3u);
    EXPECT_EQ(again.Section->Values[0].Value[0].Name, u"Times New Roman");
}

TEST(CSSSection, PointersToValuesSurviveGrowth) {
    TCSSSection sc;
    TCSSValue v;
    v.Name = u"a";
    sc.AddValue(v);
    // Weight lists keep plain pointers to values, so the storage must not move when a section
    // grows; a container that reallocates would leave them dangling.
    const TCSSValue* first = &sc.Values[0];
    for (int i = 0; i < 1000; ++i) sc.AddValue(v);
    EXPECT_EQ(first, &sc.Values[0]);
    sc.DeleteValue(5);
    // One value plus 1000 more, less the deleted one, leaves 1000. Valid indices then end at 999,
    // so 1000 is the first that must throw.
    EXPECT_EQ(sc.Count(), 1000);
    EXPECT_THROW(sc.DeleteValue(1000), rtl::EListError);
}

// --- Matching

TEST(CSSMatching, Combinators) {
    auto root = Tree(
        u"<div id=d><section><p id=p1>a<span id=s1>x</span></p></section><p id=p2><span id=s2>y</span></p></div>"
        u"<h1 id=h>t</h1> text <p id=p3>b</p><p id=p4>c</p>"
        u"<div id=d2><p id=pp><p id=inner><span id=s3>z</span></p></p></div>");
    struct Case {
        const char16_t* Selector;
        const char16_t* Id;
        bool Expected;
    } cases[] = {
        {u"div p", u"p1", true},          {u"div > p", u"p1", false},     {u"div > p", u"p2", true},
        {u"div > p span", u"s1", false},  {u"div > p span", u"s2", true}, {u"div p span", u"s1", true},
        {u"h1 + p", u"p3", true},         {u"h1 + p", u"p4", false},      {u"h1 ~ p", u"p4", true},
        {u"h1 ~ p", u"p3", true},         {u"h1 ~ h1", u"h", false},      {u"h1 ~ p", u"p1", false},
        {u"section > p > span", u"s1", true}, {u"div div p", u"p1", false}, {u"table p", u"p1", false},
    };
    // The rows for p1 and s1 depend on the section between div and p1: it breaks "div > p" but not
    // "div p". The loose text between h1 and p3 must not break "h1 + p", and "h1 ~ h1" fails
    // because an element is not its own sibling.
    for (const Case& c : cases) {
        THtmlNode* e = NodeById(root.get(), c.Id);
        ASSERT_TRUE(e) << U8(c.Id);
        EXPECT_EQ(Matches(c.Selector, e), c.Expected) << U8(c.Selector) << " on " << U8(c.Id);
    }
}

TEST(CSSMatching, NestedChildChainDoesNotMatchThroughAnOuterParagraph) {
    // The tree builder may close the outer p; build the nesting by hand.
    auto root = std::make_unique<TCSSTestNode>();
    auto add = [](THtmlNode* parent, const UString& tag, const UString& id) {
        THtmlNode* n = parent->AddChild(&TCSSTestNode::StaticClass());
        n->SetTag(tag);
        n->SetAttr(u"id", id);
        return n;
    };
    THtmlNode* div = add(root.get(), u"div", u"d");
    THtmlNode* outer = add(div, u"p", u"o");
    THtmlNode* inner = add(outer, u"p", u"i");
    THtmlNode* span = add(inner, u"span", u"s");
    // The parent of the span is the inner p, whose parent is the outer p and not div, so the
    // strict chain fails. In the next check the inner p fails "div >" too, and the search has to
    // go on to the outer p instead of giving up at the nearest one.
    EXPECT_FALSE(Matches(u"div > p > span", span));
    EXPECT_TRUE(Matches(u"div > p span", span));
    EXPECT_TRUE(Matches(u"div > p > p > span", span));
}

TEST(CSSMatching, AttributeConditions) {
    auto root = Tree(u"<a id=en lang=en></a><a id=gb lang=en-GB></a><a id=english lang=english></a><a id=none></a>"
                     u"<i id=t title=abc class='x y z' disabled type=text></i>");
    struct Case {
        const char16_t* Selector;
        const char16_t* Id;
        bool Expected;
    } cases[] = {
        {u"[lang|=en]", u"en", true},      {u"[lang|=en]", u"gb", true},   {u"[lang|=en]", u"english", false},
        {u"[title^=ab]", u"none", false},  {u"[title^=ab]", u"t", true},   {u"[title^=\"\"]", u"t", false},
        {u"[title$=bc]", u"t", true},      {u"[title*=b]", u"t", true},    {u"[title*=B]", u"t", false},
        {u"[class~=y]", u"t", true},       {u"[class~=x\\ y]", u"t", false}, {u"[title=abc]", u"t", true},
        {u"[disabled][type=text]", u"t", true}, {u"[disabled][type=radio]", u"t", false},
        {u"[disabled]", u"none", false},   {u"[ title = \"abc\" ]", u"t", true},
    };
    // "|=" takes the whole value or a beginning that ends at a dash: en and en-GB, but not
    // english. "~=" compares single words, so a value with a blank in it equals none of them.
    // Values are compared with their case, which is why "*=B" misses abc.
    for (const Case& c : cases) {
        THtmlNode* e = NodeById(root.get(), c.Id);
        ASSERT_TRUE(e) << U8(c.Id);
        EXPECT_EQ(Matches(c.Selector, e), c.Expected) << U8(c.Selector) << " on " << U8(c.Id);
    }
}

TEST(CSSMatching, ClassesIdsAndNegation) {
    auto root = Tree(u"<b id=ba class='b a'></b><b id=a class=a></b><b id=up class=A></b><b id=plain></b>");
    struct Case {
        const char16_t* Selector;
        const char16_t* Id;
        bool Expected;
    } cases[] = {
        {u".a.b", u"ba", true}, {u".a.b", u"a", false},     {u".a", u"a", true},         {u".b", u"a", false},
        {u".a", u"up", true},   {u"b.a", u"ba", true},      {u"i.a", u"a", false},       {u"#a", u"a", true},
        {u"#A", u"a", false},   {u"b:not(.a)", u"plain", true}, {u"b:not(.a)", u"a", false},
        {u":not(#a)", u"ba", true}, {u"*", u"plain", true}, {u"b:not(b)", u"plain", false},
    };
    // Case matters for ids but not for classes: ".a" finds class=A, while "#A" does not find id=a.
    // The order of names in the class attribute is irrelevant, so ".a.b" matches 'b a'.
    for (const Case& c : cases) {
        THtmlNode* e = NodeById(root.get(), c.Id);
        ASSERT_TRUE(e) << U8(c.Id);
        EXPECT_EQ(Matches(c.Selector, e), c.Expected) << U8(c.Selector) << " on " << U8(c.Id);
    }
}

TEST(CSSMatching, PseudoClassesComeFromTheElementState) {
    auto root = Tree(u"<ul><li id=l1>1</li>x<li id=l2>2</li><!-- c --><li id=l3>3</li></ul><a id=a href=x>y</a>");
    struct Case {
        const char16_t* Selector;
        const char16_t* Id;
        bool Expected;
    } cases[] = {
        {u"li:nth-child(odd)", u"l1", true},  {u"li:nth-child(odd)", u"l2", false}, {u"li:nth-child(odd)", u"l3", true},
        {u"li:nth-child(even)", u"l2", true}, {u"li:nth-child(2)", u"l2", true},   {u"li:nth-child(2)", u"l3", false},
        {u"li:nth-child(2n+1)", u"l1", false}, {u"a:hover", u"a", false},
        // Odd and even hold only with the compound's other pseudo-classes and pseudo-elements.
        {u"li:nth-child(odd):hover", u"l1", false}, {u"li:nth-child(even)::before", u"l2", false},
        {u"li:nth-child(3):hover", u"l3", false},
    };
    // Only elements have a place in nth-child. The text x and the comment between the items are
    // passed over, which makes l2 the second and l3 the third.
    for (const Case& c : cases) {
        THtmlNode* e = NodeById(root.get(), c.Id);
        ASSERT_TRUE(e) << U8(c.Id);
        EXPECT_EQ(Matches(c.Selector, e), c.Expected) << U8(c.Selector) << " on " << U8(c.Id);
    }
    TCSSTestNode* a = TestNodeById(root.get(), u"a");
    a->PC = {pcHover};
    EXPECT_TRUE(Matches(u"a:hover", a));
    EXPECT_FALSE(Matches(u"a:hover:focus", a));
    EXPECT_FALSE(Matches(u"a:hover::before", a));
    // Asked for a pseudo-element, only selectors naming it match.
    EXPECT_TRUE(Matches(u"a:hover::before", a, {pcBefore}));
    EXPECT_FALSE(Matches(u"a:hover", a, {pcBefore}));
    EXPECT_FALSE(Matches(u"a::after", a, {pcBefore}));
    TCSSTestNode* l2 = TestNodeById(root.get(), u"l2");
    // The state names l2 a first child although it stands second. Both conditions then hold at
    // once, because the place for nth-child is counted in the tree while first-child is read from
    // PC.
    l2->PC = {pcFirstChild};
    EXPECT_TRUE(Matches(u"li:nth-child(2):first-child", l2));
    EXPECT_TRUE(Matches(u"li:nth-child(even):first-child", l2));
    EXPECT_TRUE(Matches(u"li:nth-child(odd)::before", TestNodeById(root.get(), u"l3"), {pcBefore}));
    EXPECT_TRUE(Matches(u"ul :first-child", l2));
}

// The places counted for one match are kept for the next; every kind of
// change to the list before an item shows in the next match.
TEST(CSSMatching, NthChildFollowsEditsOfTheList) {
    struct Case {
        const char* Edit;
        std::function<void(THtmlNode* List)> Apply;
        const char16_t* Odd;  // ids of the items that match li:nth-child(odd), in order
    } cases[] = {
        {"none", [](THtmlNode*) {}, u"l1 l3 l5"},
        {"insert an item first",
         [](THtmlNode* L) {
             // The item is linked by hand and put into the node list directly, without AddChild,
             // so the kept places have to notice a change made on the list itself.
             THtmlNode* n = TCSSTestNode::StaticClass().Create(u"li");
             n->SetAttribute(u"id", u"n");
             n->SetParent(L);
             L->Nodes()->Insert(0, n);
         },
         u"n l2 l4"},
        {"insert a text first",
         [](THtmlNode* L) {
             // A node created without a tag is a text. It shifts the indices of the list but takes
             // no place, so the odd items stay the same.
             THtmlNode* n = TCSSTestNode::StaticClass().Create();
             n->SetParent(L);
             L->Nodes()->Insert(0, n);
         },
         u"l1 l3 l5"},
        {"delete the first item", [](THtmlNode* L) { L->DeleteChild(L->GetNode(0)); }, u"l2 l4"},
        {"exchange an item and a text", [](THtmlNode* L) { L->Nodes()->Exchange(0, 1); }, u"l1 l3 l5"},
        {"move the last item first", [](THtmlNode* L) { L->Nodes()->Move(L->Count() - 1, 0); }, u"l5 l2 l4"},
        {"clear and add through the base list",
         [](THtmlNode* L) {
             // The pointers are copied first because Clear empties the list. The qualified calls
             // run the base list's own methods, past any override, and the items go back in
             // reverse order: l5 l4 l3 l2 l1, of which l5, l3 and l1 are odd.
             std::vector<void*> items(L->Nodes()->List(), L->Nodes()->List() + L->Count());
             L->Nodes()->rtl::TList::Clear();
             for (size_t i = items.size(); i-- > 0;) L->Nodes()->rtl::TList::Add(items[i]);
         },
         u"l5 l3 l1"},
    };
    // Each row gets a fresh tree, since the edits change it.
    for (const Case& c : cases) {
        auto root = Tree(u"<ul><li id=l1></li>x<li id=l2></li><!-- c --><li id=l3></li><li id=l4></li>y<li id=l5></li></ul>");
        THtmlNode* list = root->FindNode(u"ul");
        ASSERT_TRUE(list);
        auto odd = [&] {
            UString r;
            for (int32_t i = 0; i < list->Count(); ++i) {
                THtmlNode* e = list->GetNode(i);
                if (e->Tag() == u"li" && Matches(u"li:nth-child(odd)", e)) r += (r.empty() ? u"" : u" ") + e->GetAttribute(u"id");
            }
            return r;
        };
        EXPECT_EQ(odd(), u"l1 l3 l5") << c.Edit;  // counted before the edit
        c.Apply(list);
        EXPECT_EQ(odd(), c.Odd) << c.Edit;
    }
}

TEST(CSSMatching, PlainHtmlNodesMatchTheirClassAttribute) {
    // The tree is made of plain THtmlNode objects, not of the test nodes used elsewhere. Classes
    // must then be found through the attribute, and without an element state no hover holds.
    auto root = std::make_unique<THtmlNode>();
    root->Parse(u"<div class='b a'><p id=x class=c>t</p></div>");
    THtmlNode* p = NodeById(root.get(), u"x");
    ASSERT_TRUE(p);
    EXPECT_TRUE(Matches(u".a.b > p.c", p));
    EXPECT_FALSE(Matches(u"p:hover", p));
}
