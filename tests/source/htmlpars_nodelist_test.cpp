/*
 * Checks node lists of two kinds: a node's own child list, and the lists that XPath queries
 * return. TTree parses a fragment under a TClassNode root, Query gives a reference-counted list of
 * its nodes, and Tags turns a list into text to compare. Operations such as First or Children
 * replace the contents of the list they are called on and can be chained; a child list refuses
 * them. Query lists only point at nodes, so the TTree has to outlive their use.
 */
#include <gtest/gtest.h>
#include <set>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Class names kept in the "class" attribute, as the style engine will.
class TClassNode : public THtmlNode {
public:
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TClassNode> cls("TClassNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }
    const THtmlNodeClass* GetElementClass(const UString&, THtmlNode*) override { return &StaticClass(); }
    // Blanks at both ends let a plain search match whole names: k is found in " k m " but not in "
    // km ".
    static UString Padded(const UString& s) {
        UString r(1, u' ');
        r.append(s).push_back(u' ');
        return r;
    }
    bool HasClass(const UString& C) override { return Padded(StyleClass()).find(Padded(C)) != UString::npos; }
    void AddClass(const UString& C) override {
        if (!HasClass(C)) SetStyleClass(Trim(Padded(StyleClass()).append(C)));
    }
    // One blank is left in place of the name, so its neighbours stay apart: a b c without b
    // becomes a c.
    void RemoveClass(const UString& C) override { SetStyleClass(Trim(ReplaceStr(Padded(StyleClass()), Padded(C), u" "))); }
    void CSS(const UString& D) override { SetAttr(u"style", D); }
    // Orders by the k attribute and ignores the first argument, which is why the sort tests can
    // pass nullptr.
    int32_t ScriptCompare(TObject*, THtNode* Other) override {
        return CompareStr(GetAttribute(u"k"), Other->GetAttribute(u"k"));
    }
};

struct TTree {
    TClassNode Root;
    explicit TTree(const UString& Html) { Root.Parse(Html); }
    IHtNodeListPtr Query(const UString& Path) { return Root.XPath(Path); }
};

// Text nodes have no tag and show as # and their content; a null entry shows as nil.
UString Tags(const IHtNodeList& L) {
    UString r;
    for (THtNode* n : L) r += (n ? (n->fTag.empty() ? u"#" + n->fContent : n->fTag) : UString(u"nil")) + u" ";
    return r;
}

THtNodeList* AsList(const IHtNodeListPtr& P) { return static_cast<THtNodeList*>(P.get()); }

TEST(NodeList, QueryResultsAreFreedAtTheirLastRelease) {
    TTree t(u"<p>a</p>");
    // The count starts at 0: the first handle makes it 1, the copy 2.
    auto* l = new THtNodeList(false, true);
    EXPECT_EQ(l->RefCount(), 0);
    {
        IHtNodeListPtr a(l);
        IHtNodeListPtr b = a;
        EXPECT_EQ(l->RefCount(), 2);
        a->AddNode(t.Root.GetNode(0));
    }
    // Freed here (ASan reports a leak otherwise); the node is untouched.
    EXPECT_EQ(t.Root.GetNode(0)->fTag, u"p");
    THtNodeList* children = t.Root.Nodes();
    {
        IHtNodeListPtr c(children);
        // A child list belongs to its node and is not counted, so the end of the handle leaves it
        // alive.
        EXPECT_EQ(children->RefCount(), 0);
    }
    EXPECT_EQ(children->Count(), 1);
}

TEST(NodeList, EnumeratorAndRangeFor) {
    TTree t(u"<i>1</i><b>2</b>");
    THtNodeListEnumerator e = t.Root.Nodes()->GetEnumerator();
    UString seen;
    while (e.MoveNext()) seen += e.GetCurrent()->fTag;
    EXPECT_EQ(seen, u"ib");
    THtNodeListEnumerator none;
    EXPECT_FALSE(none.MoveNext());
    EXPECT_EQ(Tags(*t.Root.Nodes()), u"i b ");
    THtNodeList empty;
    EXPECT_EQ(Tags(empty), u"");
    EXPECT_THROW(empty.GetNode(0), EListError);
}

TEST(NodeList, ChainedOperationsOnEmptyListsChangeNothing) {
    THtNodeList l(false, false);
    EXPECT_EQ(l.First()->Last()->Parent()->Children()->Append(u"x")->Text(u"t")->Count(), 0);
    EXPECT_EQ(l.GetHTML(), u"");
    EXPECT_EQ(l.GetAttr(u"a"), u"");
}

TEST(NodeList, ReplacingOperations) {
    TTree t(u"<div><i>1</i><b>2</b></div><div></div><p>3</p>");
    IHtNodeListPtr q = t.Query(u"*");
    EXPECT_EQ(Tags(*q), u"div div p ");
    // The handle from Query lives to the end of the full expression, so the list is still there
    // when the new handle takes it.
    EXPECT_EQ(Tags(*IHtNodeListPtr(AsList(t.Query(u"*"))->First())), u"div ");
    EXPECT_EQ(Tags(*IHtNodeListPtr(AsList(t.Query(u"*"))->Last())), u"p ");
    EXPECT_EQ(Tags(*IHtNodeListPtr(AsList(t.Query(u"div"))->Children())), u"i b ");
    // Both children have the same parent, and it is listed twice: duplicates stay.
    EXPECT_EQ(Tags(*IHtNodeListPtr(AsList(t.Query(u"div/*"))->Parent())), u"div div ");
    EXPECT_EQ(Tags(*IHtNodeListPtr(AsList(t.Query(u".."))->Parent())), u"");
    IHtNodeListPtr up = t.Query(u"p");
    AsList(up)->Parent()->Parent();  // the root's parent is nil: passed over from then on
    EXPECT_EQ(Tags(*up), u"nil ");
    AsList(up)->Attribute(u"x", u"1")->Style(u"color", u"red")->Each(nullptr);
    IHtNodeListPtr a = t.Query(u"div");
    // Append turns the list into the new em elements, one per div, and Text then turns it into
    // their text nodes.
    AsList(a)->Append(u"em")->Text(u"t");
    EXPECT_EQ(Tags(*a), u"#t #t ");
    EXPECT_EQ(t.Root.GetOuterHTML(), u"<div><i>1</i><b>2</b><em>t</em></div><div><em>t</em></div><p>3</p>");
}

TEST(NodeList, ReplacingOperationsRefuseOwningLists) {
    TTree t(u"<i>1</i><b>2</b>");
    THtNodeList* children = t.Root.Nodes();
    // These calls would replace the tree's own child list, so they throw before anything changes,
    // as the HTML at the end shows.
    EXPECT_THROW(children->Children(), EListError);
    EXPECT_THROW(children->First(), EListError);
    EXPECT_THROW(children->Parent(), EListError);
    EXPECT_THROW(children->Text(u"x"), EListError);
    EXPECT_EQ(t.Root.GetOuterHTML(), u"<i>1</i><b>2</b>");
}

TEST(NodeList, AttributesHtmlAndClasses) {
    TTree t(u"<p>x</p><p a=\"b\">y</p><p>z</p>");
    IHtNodeListPtr q = t.Query(u"p");
    EXPECT_EQ(q->GetAttr(u"a"), u"b,");
    // Reading HTML takes the first node; setting it below changes all three.
    EXPECT_EQ(q->GetHTML(), u"x");
    q->SetHTML(u"<i>n</i>");
    EXPECT_EQ(t.Root.GetOuterHTML(), u"<p><i>n</i></p><p a=\"b\"><i>n</i></p><p><i>n</i></p>");
    q->SetAttr(u"a", u"c");
    EXPECT_EQ(q->GetAttr(u"a"), u"c,c,c");
    q->SetCSS(u"color", u"red");
    EXPECT_EQ(t.Root.GetNode(0)->GetAttribute(u"style"), u"color: red");
    EXPECT_EQ(q->GetCSS(u"color"), u"");
    AsList(q)->on(u"click", u"go()");
    EXPECT_EQ(t.Root.GetNode(2)->GetAttribute(u"onclick"), u"go()");
    static_cast<THtmlNode*>(t.Root.GetNode(1))->SetStyleClass(u"k");
    IHtNodeListPtr same = q->AddClass(u"m");
    EXPECT_EQ(same.get(), q.get());
    EXPECT_EQ(q->GetAttr(u"class"), u"m,k m,m");
    // Only the middle node had k. The first call turns m, k m, m into m k, m, m k, and the second
    // takes k off the outer two and puts it last in the middle one.
    q->ToggleClass(u"k")->ToggleClass(u"k");
    EXPECT_EQ(q->GetAttr(u"class"), u"m,m k,m");
    q->RemoveClass(u"m");
    // A leading empty value leaves no comma, a trailing one does.
    EXPECT_EQ(q->GetAttr(u"class"), u"k,");
}

TEST(NodeList, SortbyAttr) {
    // A ^ before a name reverses that key alone. In the last case group 1 comes first with 10.5,
    // 10, 9.5, then group 2 with 10. Compared as text, 10.5 sorts before 9.5.
    struct {
        const char16_t* Attr;
        THtSortCompareType Compare;
        bool Asc;
        const char16_t* Order;
    } cases[] = {
        {u"price", scFloat, true, u"9.5,10,10,10.5"},
        {u"^price", scFloat, true, u"10.5,10,10,9.5"},
        {u"price", scFloat, false, u"10.5,10,10,9.5"},
        {u"price", scCaseSensitive, true, u"10,10,10.5,9.5"},
        {u"group,^price", scFloat, true, u"10.5,10,9.5,10"},
    };
    for (const auto& c : cases) {
        TTree t(u"<i price=\"10\" group=\"2\"></i><i price=\"9.5\" group=\"1\"></i>"
                u"<i price=\"10.5\" group=\"1\"></i><i price=\"10\" group=\"1\"></i>");
        IHtNodeListPtr q = t.Query(u"i");
        AsList(q)->SortbyAttr(c.Attr, c.Compare, c.Asc);
        EXPECT_EQ(q->GetAttr(u"price"), c.Order) << Utf16ToUtf8(c.Attr);
        // The tree keeps its order.
        EXPECT_EQ(t.Root.GetNode(0)->GetAttribute(u"price"), u"10");
    }
    TTree t(u"<i d=\"2024-01-02\"></i><i d=\"\"></i><i d=\"2023-12-31\"></i><i n=\"B\"></i><i n=\"a\"></i>");
    IHtNodeListPtr q = t.Query(u"i[@n]");
    AsList(q)->SortbyAttr(u"n", scCaseInsensitive);
    EXPECT_EQ(q->GetAttr(u"n"), u"a,B");
}

TEST(NodeList, SortElementsReordersSiblingsInTheDocument) {
    TTree t(u"<i k=\"c\"></i><i k=\"a\"></i><b>x</b><i k=\"b\"></i>");
    IHtNodeListPtr q = t.Query(u"i");
    // The sorted nodes go back into the places the i elements held, first, second and fourth, so
    // the b element keeps the third.
    AsList(q)->SortElements(nullptr, true);
    EXPECT_EQ(q->GetAttr(u"k"), u"a,b,c");
    EXPECT_EQ(t.Root.GetOuterHTML(), u"<i k=\"a\"></i><i k=\"b\"></i><b>x</b><i k=\"c\"></i>");
    AsList(q)->SortElements(nullptr, false);
    EXPECT_EQ(q->GetAttr(u"k"), u"c,b,a");
}

// Says "less" for every pair, itself included.
class TLiarNode : public TClassNode {
public:
    // No consistent order fits such answers; the sort must still end and keep each node once.
    int32_t ScriptCompare(TObject*, THtNode*) override { return -1; }
};

TEST(NodeList, SortingSurvivesInconsistentComparisons) {
    TTree t(u"<i></i><i></i><i></i><i></i><i></i><i></i><i></i>");
    THtNodeList l(false, false);
    std::vector<TLiarNode*> liars;
    for (int i = 0; i < 9; ++i) liars.push_back(new TLiarNode);
    for (TLiarNode* n : liars) l.AddNode(n);
    l.SortElements(nullptr, true);
    l.SortElements(nullptr, false);
    EXPECT_EQ(l.GetCount(), 9);
    std::set<THtNode*> all;
    for (THtNode* n : l) all.insert(n);
    EXPECT_EQ(all.size(), 9u);
    for (TLiarNode* n : liars) delete n;
}

}  // namespace
