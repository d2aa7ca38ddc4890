/*
 * Parses short HTML strings into THtmlNode trees and compares the result with expected text.
 * ParseDump and Dump turn a tree into one line, so a single string comparison checks tags, nesting
 * and content together. The later tests work on the nodes themselves: navigation, moves and
 * deletions, attributes, and the choice of a node class for a tag. ExpectNavigationAgrees is the
 * shared check for edits, run before and after each one on a freshly parsed tree. A parsed root
 * owns its nodes, so pointers taken from it hold only while the root lives and the node has not
 * been deleted.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>
#include <string>
#include <functional>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// The tree in a compact form: tag(children) for elements, "text" for text,
// !(comment) for comments.
UString Dump(const THtNode* N) {
    // Only an untagged leaf prints as quoted text, and a CDATA node looks the same because its tag
    // is empty too. An untagged node with children goes on to the code below and prints as bare
    // parentheses, which is how the root appears in the <html> case: (html(...)).
    if (N->fTag.empty() && N->Count() == 0) return u"\"" + N->fContent + u"\"";
    UString r = N->fTag;
    // A comment keeps its text in fContent and not in a child node, so it has to return before the
    // children are looked at.
    if (N->fTag == u"!") return r + u"(" + N->fContent + u")";
    if (N->Count() > 0) {
        r += u'(';
        for (int32_t i = 0; i < N->Count(); ++i) {
            if (i > 0) r += u',';
            r += Dump(N->GetNode(i));
        }
        r += u')';
    }
    return r;
}

// The tree dies with n on return; only the dumped string leaves, so callers have nothing to free.
UString ParseDump(const UString& Html) {
    THtmlNode n;
    n.Parse(Html);
    return Dump(&n);
}

struct TTreeCase {
    const char16_t* Html;
    const char16_t* Tree;
};

class TreeBuilding : public ::testing::TestWithParam<TTreeCase> {};

TEST_P(TreeBuilding, RepairsAsDescribed) { EXPECT_EQ(ParseDump(GetParam().Html), GetParam().Tree); }

// An end tag that closes an outer element also closes the inline ones inside it, which reopen once
// content follows: <b>1<i>2</b>3 puts "3" in a new i beside b. The reopening waits for that
// content, so in <b>1<i>2</b></i>3 the late </i> cancels it and no empty i is left. A span is not
// reopened after </div>. An end tag for an inline element outside an open div is ignored, as in
// <span><div>a</span>b</div>. A td or th without a row gets a tr around it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeBuilding,
    ::testing::Values(TTreeCase{u"<p>a", u"body(p(\"a\"))"},
                      TTreeCase{u"<table><td>x</td></table>", u"body(table(tr(td(\"x\"))))"},
                      TTreeCase{u"<tbody><th>y", u"body(tbody(tr(th(\"y\"))))"},
                      TTreeCase{u"<b>1<i>2</b>3</i>", u"body(b(\"1\",i(\"2\")),i(\"3\"))"},
                      TTreeCase{u"<b>1<i>2</b>3", u"body(b(\"1\",i(\"2\")),i(\"3\"))"},
                      TTreeCase{u"<b>1<i>2</b></i>3", u"body(b(\"1\",i(\"2\")),\"3\")"},
                      TTreeCase{u"<div><b>x</div>y", u"body(div(b(\"x\")),b(\"y\"))"},
                      TTreeCase{u"</div>a", u"body(\"a\")"},
                      TTreeCase{u"<div><span>a</div>b", u"body(div(span(\"a\")),\"b\")"},
                      TTreeCase{u"<span><div>a</span>b</div>", u"body(span(div(\"a\",\"b\")))"},
                      TTreeCase{u"<br>text", u"body(br,\"text\")"},
                      TTreeCase{u"<div/>x", u"body(div,\"x\")"},
                      TTreeCase{u"<td><p>a</td>b", u"body(td(p(\"a\")),\"b\")"},
                      TTreeCase{u"<table><tr><td><p>a</p></td></tr></table>",
                                u"body(table(tr(td(p(\"a\")))))"},
                      TTreeCase{u"<td><p>x</p></td></p>", u"body(td(p(\"x\")))"},
                      TTreeCase{u"<!--c--><p>a</p>", u"body(!(c),p(\"a\"))"},
                      TTreeCase{u"<em><table><tr><td><div></em>x", u"body(em(table(tr(td(div(\"x\"))))))"},
                      TTreeCase{u"<span><div><b></span>x", u"body(span(div(b(\"x\"))))"},
                      TTreeCase{u"<div><span><b></div>x", u"body(div(span(b)),b(\"x\"))"},
                      TTreeCase{u"<table><tr><td><b></tr>x", u"body(table(tr(td(b)),b(\"x\")))"},
                      TTreeCase{u"<table><tr><td><table><tr><td><i></td></tr></table>y</td></tr></table>z",
                                u"body(table(tr(td(table(tr(td(i))),i(\"y\")))),i(\"z\"))"},
                      TTreeCase{u"<b><table><tr><td><i></b></td></tr></table>w",
                                u"body(b(table(tr(td(i))),i(\"w\")))"},
                      TTreeCase{u"<i><div><span></i></span>v", u"body(i(div(span)),\"v\")"},
                      TTreeCase{u"<tr><td><span></td>u", u"body(tr(td(span),\"u\"))"},
                      TTreeCase{u"<a><b><a></b></a>t", u"body(a(b(a)),a(\"t\"))"},
                      TTreeCase{u"<html><body><p>a</p></body></html>", u"(html(body(p(\"a\"))))"},
                      TTreeCase{u"", u"body"}));

TEST(TreeBuilding, TakesKindsOfItems) {
    THtmlNode n;
    // The script body holds a<b, which must stay raw text and not open a b element.
    n.Parse(u"<script type=\"t\">if (a<b) x();</script><?pi x?><![CDATA[c<d]]><!DOCTYPE html>t");
    // The source has five items but gives four nodes, since the DOCTYPE leaves none. The assertion
    // stops the test here, as the lines below index up to 3.
    ASSERT_EQ(n.Count(), 4);
    EXPECT_EQ(n.GetNode(0)->TagType, htScript);
    EXPECT_EQ(n.GetNode(0)->fContent, u"if (a<b) x();");
    EXPECT_EQ(n.GetNode(0)->GetAttribute(u"type"), u"t");
    EXPECT_EQ(n.GetNode(1)->fTag, u"?");
    EXPECT_EQ(n.GetNode(1)->TagType, htDirective);
    // The empty tag is the same as for plain text, so TagType is what tells CDATA apart.
    EXPECT_EQ(n.GetNode(2)->fTag, u"");
    EXPECT_EQ(n.GetNode(2)->TagType, htCData);
    EXPECT_EQ(n.GetNode(2)->fContent, u"c<d");
    EXPECT_EQ(n.GetNode(3)->fContent, u"t");
}

// The </b> closes the i inside it, and the i reopened for "3" has to be a copy with its class, not
// a bare tag.
TEST(TreeBuilding, ReopensWithAttributes) {
    THtmlNode n;
    n.Parse(u"<b>1<i class=\"k\">2</b>3</i>");
    ASSERT_EQ(n.Count(), 2);
    EXPECT_EQ(n.GetNode(1)->fTag, u"i");
    EXPECT_EQ(n.GetNode(1)->GetAttribute(u"class"), u"k");
}

// A subclass that ends an open "p" before a new "p", as optional end tags do.
class TParaNode : public THtmlNode {
public:
    // The descriptor is a function-local static, built on the first call and shared afterwards, so
    // its address can serve as the identity of the class. It links to the descriptor of THtmlNode
    // as its parent.
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TParaNode> cls("TParaNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }
    // Returning this names the open node that has to end before the new tag is placed; nullptr
    // leaves the nesting alone. For <p>a<p>b the first p returns itself on meeting the second, so
    // the two become siblings and not parent and child.
    THtmlNode* CheckTagOrder(const UString& Tag, THtmlNode*) override {
        return Tag == u"p" && fTag == u"p" ? this : nullptr;
    }
};

TEST(TreeBuilding, CheckTagOrderClosesAnOpenNode) {
    // Create hands over a heap node that the test must delete. The checks below are EXPECT and not
    // ASSERT, so a failed one still reaches the delete.
    THtmlNode* n = TParaNode::StaticClass().Create();
    n->Parse(u"<p>a<p>b");
    EXPECT_EQ(Dump(n), u"body(p(\"a\"),p(\"b\"))");
    // The parser made this p itself, so the check shows that children take the class of the root
    // they are parsed under.
    EXPECT_TRUE(rtl::IsExactly<TParaNode>(n->GetNode(1)));
    delete n;
}

TEST(TreeBuilding, DeepNestingIsCappedAndFreed) {
    UString html;
    for (int i = 0; i < 100000; ++i) html += u"<div>";
    html += u"x";
    const auto t0 = std::chrono::steady_clock::now();
    {
        // The inner scope ends before the clock is read again, so the measured time includes
        // freeing the tree as well as parsing and writing it.
        THtmlNode n;
        n.Parse(html);
        int32_t depth = 0;
        // Goes down through first children only and counts the steps. The bound allows one level
        // more than HtMaxNodeDepth.
        for (THtNode* p = &n; p->Count() > 0; p = p->GetNode(0)) ++depth;
        EXPECT_LE(depth, HtMaxNodeDepth + 1);
        EXPECT_FALSE(n.GetOuterHTML().empty());
        EXPECT_EQ(n.GetInnerText().find(u'x') != UString::npos, true);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

// At the nesting cap, end tags that close nothing leave the tree as it was,
// and one that closes an element far out still finds it.
TEST(TreeBuilding, StrayEndTagsAtTheNestingCap) {
    UString open, strays, plain, spans;
    for (int i = 0; i < 600; ++i) open += u"<div>";
    for (int i = 0; i < 1000; ++i) {
        strays += u"</em></span><p>";
        plain += u"<p>";
        spans += u"</span>";
    }
    // The </em> and </span> match nothing that is open, so with them or without them the same tree
    // must come out; only the <p> tags may leave nodes.
    EXPECT_EQ(ParseDump(open + strays + u"x"), ParseDump(open + plain + u"x"));
    THtmlNode n;
    // The em lies outside 600 open divs, and a thousand unmatched </span> come before its end tag.
    // The </em> must still close it along with all the divs, which leaves x as the second child of
    // the root, with no div reopened around it.
    n.Parse(u"<em>" + open + spans + u"</em>x");
    ASSERT_EQ(n.Count(), 2);
    EXPECT_EQ(n.GetNode(0)->fTag, u"em");
    EXPECT_EQ(n.GetNode(1)->fContent, u"x");
}

TEST(TreeBuilding, RepeatedMisnestingStaysLinear) {
    UString html;
    // No block closes its i, so each one leaves another i open. If every block reopened all that
    // the earlier ones left, the node count would grow with the square of the blocks: 10000 of
    // them would give about 50 million nodes.
    for (int i = 0; i < 10000; ++i) html += u"<b><i><u>x</b>y</u>z";
    THtmlNode n;
    n.Parse(html);
    int64_t nodes = 0;
    // The walk keeps its own stack, so the depth of the tree costs heap memory and not call stack.
    std::vector<THtNode*> stack{&n};
    while (!stack.empty()) {
        THtNode* p = stack.back();
        stack.pop_back();
        ++nodes;
        for (int32_t i = 0; i < p->Count(); ++i) stack.push_back(p->GetNode(i));
    }
    // Each block gives a handful of nodes, whatever was left open before it.
    EXPECT_LT(nodes, 10000 * 20);
    const UString out = n.GetOuterHTML();
    // A block is 20 characters, so the source has 200000 and the written form must stay under
    // 2000000.
    EXPECT_LT(out.size(), html.size() * 10);
}

TEST(TreeBuilding, DeepTreesBuiltByHandAreWrittenAndFreed) {
    auto* root = new THtmlNode;
    THtmlNode* p = root;
    const UString tag(u"i"), text(u"t");
    for (int i = 0; i < 200000; ++i) {
        // AddChild returns the new child, so p moves one level down each time and the chain ends
        // 200000 deep. Built this way, the tree goes past the nesting that the parser would allow.
        p = p->AddChild(&THtmlNode::StaticClass());
        p->SetTag(tag);
    }
    p->AddChild(&THtmlNode::StaticClass())->SetContent(text);
    const UString s = root->GetOuterHTML();
    // Each level writes <i></i>, 7 characters, and the text adds one: 200000 * 7 + 1 = 1400001.
    // The root has no tag and writes nothing of its own.
    EXPECT_EQ(s.size(), 200000u * 7 + 1);
    EXPECT_EQ(root->GetInnerText(), u"t");
    EXPECT_EQ(root->GetRawInnerText(), u"t");
    // No node has this tag, so the search has to go through the whole chain before it can answer.
    EXPECT_EQ(root->FindNode(u"x"), nullptr);
    EXPECT_EQ(root->XPath(u"//i", true)->GetCount() > 0, true);
    // Freeing the root frees the chain below it, which must work at this depth too.
    delete root;
}

TEST(NodeStructure, NavigationAndSearch) {
    THtmlNode n;
    n.Parse(u"<div id=\"a\">x<p>1</p><!--c--><p class=\"k\">2</p></div><ul><li>z</li></ul>");
    THtNode* div = n.GetNode(0);
    // The div holds the text x, a p, a comment and this p, in that order, and the index values
    // below follow from that list.
    THtNode* p2 = div->GetNode(3);
    EXPECT_EQ(div->FirstChildTag()->fTag, u"p");
    EXPECT_EQ(div->LastChildTag(), p2);
    EXPECT_EQ(p2->ChildIndex(), 2);  // p, comment, then this p
    // The three indexes count different siblings before p2: TagIndex those with the same tag (1),
    // ChildIndex those with any tag, the comment included (2), and NodeIndex all of them, the text
    // too (3).
    EXPECT_EQ(p2->TagIndex(), 1);
    EXPECT_EQ(p2->NodeIndex(), 3);
    EXPECT_EQ(p2->PreviousSibling()->fTag, u"!");
    EXPECT_EQ(p2->NextSibling(), nullptr);
    // NextNode goes to the first child if there is one. From a leaf it climbs until some ancestor
    // has a next sibling, so the text "2" leads on to the ul.
    EXPECT_EQ(p2->NextNode()->fContent, u"2");
    EXPECT_EQ(p2->GetNode(0)->NextNode()->fTag, u"ul");
    EXPECT_EQ(n.Last()->fContent, u"z");
    EXPECT_EQ(p2->Path(), u"body/div/p");
    EXPECT_EQ(p2->Root(), &n);
    EXPECT_EQ(n.NodebyName(u"ul/li")->GetNode(0)->fContent, u"z");
    EXPECT_EQ(div->NodebyNameIndex(u"p", 1), p2);
    EXPECT_EQ(n.FindNode(u"li")->fTag, u"li");
    EXPECT_EQ(n.FindNodebyAttr(u"", u"class", u"k"), p2);
    EXPECT_EQ(div->NodebyNameAttr(u"p", u"class", u"k"), p2);
    EXPECT_EQ(n.NodebyAttr(u"id", u"a"), div);
    EXPECT_EQ(div->Countof(u"p"), 2);
    EXPECT_TRUE(p2->HasAsParent(&n));
    EXPECT_FALSE(p2->HasAsParent(p2));
    EXPECT_TRUE(p2->HasParentTag(u"div"));
    // The order of the list does not decide: ul is named first but is not an ancestor of p2, so
    // the climb ends at the div.
    EXPECT_EQ(p2->UpTo({u"ul", u"div"}), div);
    // FloatUpTo stops one level below the named tag, at the child of body, while FloatUpOver in
    // the next check returns the named element itself.
    EXPECT_EQ(p2->FloatUpTo({u"body"}, nullptr), div);
    EXPECT_EQ(p2->FloatUpOver({u"div"}, nullptr, false), div);
    EXPECT_EQ(p2->AbsoluteTagIndex(), 4);  // div, p, !, p
}

TEST(NodeStructure, FloatUpOverStopsAtTables) {
    THtmlNode n;
    n.Parse(u"<div><table><tr><td><b>x</b></td></tr></table></div>");
    THtNode* b = n.FindNode(u"b");
    // The last argument decides whether the climb may leave a table. With false it gives up at the
    // table and returns nullptr, although a div lies further out.
    EXPECT_EQ(b->FloatUpOver({u"div"}, nullptr, false), nullptr);
    EXPECT_EQ(b->FloatUpOver({u"div"}, nullptr, true)->fTag, u"div");
}

TEST(NodeStructure, MovingAndDeleting) {
    THtmlNode n;
    n.Parse(u"<div><i>1</i><b>2</b></div><p></p>");
    auto* div = static_cast<THtmlNode*>(n.GetNode(0));
    // The children land in front of the div in their old order, and the emptied div stays in the
    // tree.
    div->MoveChildrentoParent(false);
    EXPECT_EQ(Dump(&n), u"body(i(\"1\"),b(\"2\"),div,p)");
    auto* p = static_cast<THtmlNode*>(n.GetNode(3));
    // The target p is itself a child of n. It stays where it is while all its siblings move into
    // it, and -1 appends them.
    n.MoveChildrento(p, -1);
    EXPECT_EQ(Dump(&n), u"body(p(i(\"1\"),b(\"2\"),div))");
    p->Exchange(p->GetNode(0), p->GetNode(2));
    EXPECT_EQ(Dump(p), u"p(div,b(\"2\"),i(\"1\"))");
    // The moved node takes the index of the second argument: moving 2 to 0 puts i in front of the
    // div. In the edit table further down, moving 0 to 2 puts the node last.
    p->MoveNode(p->GetNode(2), p->GetNode(0));
    EXPECT_EQ(Dump(p), u"p(i(\"1\"),div,b(\"2\"))");
    THtmlNode stranger;
    EXPECT_THROW(p->DeleteChild(&stranger), Exception);
    // If nothing were thrown here, the message check would be skipped without a failure; the
    // EXPECT_THROW above covers that case.
    try {
        p->DeleteChild(&stranger);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Child node not found");
    }
    p->DeleteChild(p->GetNode(1));
    EXPECT_EQ(Dump(p), u"p(i(\"1\"),b(\"2\"))");
    // AddHTML appends to the children already there and returns the first node it added, or
    // nullptr when the text gave none.
    EXPECT_EQ(n.AddHTML(u"<i>x</i>y")->fTag, u"i");
    EXPECT_EQ(n.AddHTML(u""), nullptr);
    EXPECT_EQ(Dump(&n), u"body(p(i(\"1\"),b(\"2\")),i(\"x\"),\"y\")");
}

// Every node's place as navigation reports it agrees with the lists: each
// child's index, its neighbours, its ChildIndex, and NextNode visiting the
// nodes in document order.
void ExpectNavigationAgrees(THtNode* Root, const std::string& Label) {
    std::vector<THtNode*> order;
    std::vector<THtNode*> pending{Root};
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        order.push_back(n);
        // Counts the tagged siblings before the current child, so it is compared with ChildIndex
        // first and raised afterwards.
        int32_t tagged = 0;
        for (int32_t i = 0; i < n->Count(); ++i) {
            THtNode* c = n->GetNode(i);
            EXPECT_EQ(c->fParent, n) << Label;
            EXPECT_EQ(c->NodeIndex(), i) << Label;
            EXPECT_EQ(n->ChildNodeList()->IndexOf(c), i) << Label;
            EXPECT_EQ(c->ChildIndex(), tagged) << Label;
            if (!c->fTag.empty()) ++tagged;
            EXPECT_EQ(c->PreviousSibling(), i > 0 ? n->GetNode(i - 1) : nullptr) << Label;
            EXPECT_EQ(c->NextSibling(), i + 1 < n->Count() ? n->GetNode(i + 1) : nullptr) << Label;
        }
        // Children are pushed last to first so that the first one is popped next, which makes the
        // order list run in document order.
        for (int32_t i = n->Count() - 1; i >= 0; --i) pending.push_back(n->GetNode(i));
    }
    std::vector<THtNode*> walked;
    for (THtNode* n = Root; n; n = n->NextNode()) walked.push_back(n);
    EXPECT_EQ(walked, order) << Label;
}

TEST(NodeStructure, NavigationFollowsEveryEdit) {
    auto element = [](const UString& Tag) { return THtmlNode::StaticClass().Create(Tag); };
    // Each edit receives the two divs of a fresh tree, A with three p elements and B with an i.
    // Tree is the dump expected for the whole root afterwards.
    struct TEdit {
        const char* Name;
        std::function<void(THtmlNode* A, THtmlNode* B)> Edit;
        const char16_t* Tree;
    } edits[] = {
        {"insert at the front",
         [&](THtmlNode* A, THtmlNode*) {
             THtNode* hr = element(u"hr");
             A->Nodes()->Insert(0, hr);
             // The node goes into the list directly, so the test sets the parent itself;
             // ExpectNavigationAgrees compares fParent for every child. The AddNode edit below
             // needs no such step.
             hr->fParent = A;
         },
         u"body(div(hr,p(\"1\"),p(\"2\"),p(\"3\")),div(i(\"x\")))"},
        {"append", [&](THtmlNode* A, THtmlNode*) { A->AddNode(element(u"hr")); },
         u"body(div(p(\"1\"),p(\"2\"),p(\"3\"),hr),div(i(\"x\")))"},
        {"delete in the middle", [](THtmlNode* A, THtmlNode*) { A->DeleteChild(A->GetNode(1)); },
         u"body(div(p(\"1\"),p(\"3\")),div(i(\"x\")))"},
        {"delete the first", [](THtmlNode* A, THtmlNode*) { A->DeleteChild(A->GetNode(0)); },
         u"body(div(p(\"2\"),p(\"3\")),div(i(\"x\")))"},
        {"extract", [](THtmlNode* A, THtmlNode*) { delete static_cast<THtNode*>(A->Nodes()->Extract(A->GetNode(0))); },
         u"body(div(p(\"2\"),p(\"3\")),div(i(\"x\")))"},
        {"exchange", [](THtmlNode* A, THtmlNode*) { A->Exchange(A->GetNode(0), A->GetNode(2)); },
         u"body(div(p(\"3\"),p(\"2\"),p(\"1\")),div(i(\"x\")))"},
        {"move", [](THtmlNode* A, THtmlNode*) { A->MoveNode(A->GetNode(0), A->GetNode(2)); },
         u"body(div(p(\"2\"),p(\"3\"),p(\"1\")),div(i(\"x\")))"},
        {"move the children to the front of another", [](THtmlNode* A, THtmlNode* B) { A->MoveChildrento(B, 0); },
         u"body(div,div(p(\"1\"),p(\"2\"),p(\"3\"),i(\"x\")))"},
        {"move the children to the end of another", [](THtmlNode* A, THtmlNode* B) { A->MoveChildrento(B, -1); },
         u"body(div,div(i(\"x\"),p(\"1\"),p(\"2\"),p(\"3\")))"},
        {"move the children into one of them",
         [](THtmlNode* A, THtmlNode*) { A->MoveChildrento(A->GetNode(1), 0); },
         u"body(div(p(p(\"1\"),p(\"3\"),\"2\")),div(i(\"x\")))"},
        {"move the children to the parent", [](THtmlNode* A, THtmlNode*) { A->MoveChildrentoParent(true); },
         u"body(p(\"1\"),p(\"2\"),p(\"3\"),div,div(i(\"x\")))"},
        {"replace the inner HTML", [](THtmlNode* A, THtmlNode*) { A->SetInnerHTML(u"<b>4</b>5<b>6</b>"); },
         u"body(div(b(\"4\"),\"5\",b(\"6\")),div(i(\"x\")))"},
        {"add HTML", [](THtmlNode*, THtmlNode* B) { B->AddHTML(u"<u>6</u>7"); },
         u"body(div(p(\"1\"),p(\"2\"),p(\"3\")),div(i(\"x\"),u(\"6\"),\"7\"))"},
        {"replace the inner text", [](THtmlNode* A, THtmlNode*) { A->SetInnerText(u"t"); },
         u"body(div(\"t\"),div(i(\"x\")))"},
        {"sort the children",
         [](THtmlNode* A, THtmlNode*) {
             // The minus sign turns the order round, giving 3, 2, 1. The comparison reads the
             // first child of each item, so every child of A must have one.
             A->Nodes()->Sort([](void* X, void* Y) {
                 return -CompareStr(static_cast<THtNode*>(X)->GetNode(0)->fContent,
                                    static_cast<THtNode*>(Y)->GetNode(0)->fContent);
             });
         },
         u"body(div(p(\"3\"),p(\"2\"),p(\"1\")),div(i(\"x\")))"},
        {"insert through the base class",
         [&](THtmlNode* A, THtmlNode*) {
             THtNode* hr = element(u"hr");
             // The edit is made through a TList pointer, and the positions that the nodes report
             // must follow it just as they do for edits made through the node list type.
             static_cast<TList*>(A->Nodes())->Insert(1, hr);
             hr->fParent = A;
         },
         u"body(div(p(\"1\"),hr,p(\"2\"),p(\"3\")),div(i(\"x\")))"},
        {"delete through the base class",
         [&](THtmlNode* A, THtmlNode*) {
             // The pointer is taken before the entry is removed, since afterwards index 0 is the
             // next p. The test then frees the removed node itself.
             THtNode* first = A->GetNode(0);
             static_cast<TList*>(A->Nodes())->Delete(0);
             delete first;
         },
         u"body(div(p(\"2\"),p(\"3\")),div(i(\"x\")))"},
    };
    for (const TEdit& e : edits) {
        THtmlNode root;
        root.Parse(u"<div><p>1</p><p>2</p><p>3</p></div><div><i>x</i></div>");
        // This first pass asks every node for its position before the edit, so a value remembered
        // from it and not refreshed would show up as wrong in the second pass.
        ExpectNavigationAgrees(&root, e.Name);
        auto* a = static_cast<THtmlNode*>(root.GetNode(0));
        auto* b = static_cast<THtmlNode*>(root.GetNode(1));
        e.Edit(a, b);
        EXPECT_EQ(Dump(&root), e.Tree) << e.Name;
        ExpectNavigationAgrees(&root, e.Name);
    }
}

TEST(NodeAttributes, TypedValues) {
    THtmlNode n;
    // An attribute that is not there compares equal to the empty string, and setting an empty
    // value on a missing one creates no attribute list.
    EXPECT_TRUE(n.HasAttributeValue(u"x", u""));
    n.SetAttr(u"a", u"");
    EXPECT_EQ(n.Attributes(), nullptr);
    n.SetAttr(u"B", u"1");
    EXPECT_EQ(n.GetAttribute(u"b"), u"1");
    n.SetAttrI(u"i", -42);
    EXPECT_EQ(n.GetAttrI(u"i"), -42);
    n.SetAttr(u"bad", u"x1");
    // Text that is not a number raises an error; it does not quietly become 0.
    EXPECT_THROW(n.GetAttrI(u"bad"), EConvertError);
    n.SetFloat(u"f", 2.5);
    EXPECT_EQ(n.GetAttribute(u"f"), u"2.5");
    EXPECT_DOUBLE_EQ(n.GetFloat(u"f"), 2.5);
    const TDateTime d = EncodeDate(2024, 2, 29), t = EncodeTime(13, 5, 9, 0);
    n.SetDate(u"d", d);
    EXPECT_EQ(n.GetAttribute(u"d"), u"2024-02-29");
    EXPECT_DOUBLE_EQ(n.GetDate(u"d"), d);
    n.SetTime(u"t", t);
    EXPECT_EQ(n.GetAttribute(u"t"), u"13:05:09");
    n.SetDateTime(u"dt", d + t);
    EXPECT_EQ(n.GetAttribute(u"dt"), u"2024-02-29T13:05:09");
    // The value goes through text with whole seconds, so it is compared with a tolerance: 1e-6 of
    // a day is about 0.09 seconds.
    EXPECT_NEAR(n.GetDateTime(u"dt"), d + t, 1e-6);
    EXPECT_EQ(n.GetDateTime(u"none"), 0);
    n.SetId(u"q");
    EXPECT_EQ(n.Id(), u"q");
    THtmlNode m;
    m.CopyAttributesFrom(&n);
    EXPECT_EQ(m.Attributes()->AsString(), n.Attributes()->AsString());
    // Parsing replaces the attributes copied before, as only x and y remain, and the unquoted 2 is
    // written back with quotes.
    m.ParseAttributes(u"x=\"1\" y=2");
    EXPECT_EQ(m.Attributes()->AsString(), u"x=\"1\" y=\"2\"");
}

TEST(NodeAttributes, EnumerateElements) {
    THtmlNode n;
    n.Parse(u"<datapacket>a<!--c--><p></p></datapacket>");
    n.EnumerateElements();
    EXPECT_EQ(n.GetAttribute(u"_id"), u"0");
    EXPECT_EQ(n.GetNode(0)->GetAttribute(u"_id"), u"1");
    EXPECT_EQ(n.GetNode(0)->GetAttribute(u"id"), u"1");
    // The p is the third child but gets number 2, right after datapacket with 1, because the text
    // and the comment before it take no number.
    EXPECT_EQ(n.GetNode(0)->GetNode(2)->GetAttribute(u"_id"), u"2");
}

class TBoldNode : public THtmlNode {
public:
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TBoldNode> cls("TBoldNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }
};

// A root that asks a registry for its node classes.
class TRegistryRoot : public THtmlNode {
public:
    // Not owned, and it must be set before Parse, because GetElementClass uses it without a null
    // check.
    TElementClasses* Classes = nullptr;
    const THtmlNodeClass* GetElementClass(const UString& Tag, THtmlNode* ARoot) override {
        // Hands the question to the given root with a null second argument, so that root answers
        // from its own registry and the call does not bounce on.
        if (ARoot && ARoot != this) return ARoot->GetElementClass(Tag, nullptr);
        return Classes->GetElementClass(Tag);
    }
};

TEST(ElementClasses, ChooseTheClassPerTag) {
    TElementClasses classes;
    classes.Register(u"B", &TBoldNode::StaticClass());
    EXPECT_EQ(classes.GetElementClass(u"b"), &TBoldNode::StaticClass());
    EXPECT_EQ(classes.GetElementClass(u"B"), &TBoldNode::StaticClass());
    EXPECT_EQ(classes.GetElementClass(u"i"), &THtmlNode::StaticClass());
    EXPECT_EQ(classes.GetElementClass(u""), nullptr);
    classes.Register(u"*", &TParaNode::StaticClass());
    // The same tag gave THtmlNode a few lines up, so an answer remembered from then must not
    // outlive the new "*" entry, which serves tags without an entry of their own.
    EXPECT_EQ(classes.GetElementClass(u"i"), &TParaNode::StaticClass());
    classes.Empty = &THtmlNode::StaticClass();
    TRegistryRoot root;
    root.Classes = &classes;
    root.Parse(u"<b>x</b><i>y</i>");
    EXPECT_TRUE(rtl::IsExactly<TBoldNode>(root.GetNode(0)));
    EXPECT_TRUE(rtl::IsExactly<TParaNode>(root.GetNode(1)));
    // Text nodes have no tag and take the Empty class; without that check the "*" class could slip
    // in here unnoticed.
    EXPECT_TRUE(rtl::IsExactly<THtmlNode>(root.GetNode(0)->GetNode(0)));
}

TEST(ElementClasses, CacheIsSafeOnTwoThreads) {  // QMT_TEST_LABEL_THREADS
    TElementClasses classes;
    classes.Register(u"b", &TBoldNode::StaticClass());
    classes.Register(u"p", &TParaNode::StaticClass());
    // Both threads share the registry, which is filled before they start, but each writes to its
    // own flag. The flags are read only after both joins, so the test adds no race of its own.
    auto run = [&](const char16_t* tag, const THtmlNodeClass* want, bool& ok) {
        for (int i = 0; i < 20000; ++i)
            if (classes.GetElementClass(tag) != want) ok = false;
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(run, u"b", &TBoldNode::StaticClass(), std::ref(ok1));
    std::thread t2(run, u"p", &TParaNode::StaticClass(), std::ref(ok2));
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
