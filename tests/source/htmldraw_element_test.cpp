/*
 * Checks how elements behave as parts of a document tree: casts, document order, insertion,
 * deletion, style sharing and animation lookup. Order is held in an index that a renumbering
 * spaces evenly, and insertions take values between the neighbours, so several tests renumber
 * first and then compare keys. Deletion is checked from the document's side, since the selection,
 * the event queue and other fields refer to elements that may go away. Several ownership tests
 * rely on a memory checker to notice a double free or a use after free.
 */
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/test_canvas.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

std::unique_ptr<THtDocument> ParseDocument(const UString& Html) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(Html, heUTF16, 0);
    return d;
}

// Renumbering leaves gaps of 10000, so the key is the place in document order, with fractions for
// later insertions: an index of 45000 gives 4.5.
double Key(const TElement* e) { return double(e->Index) / 10000; }

// Elements in document order.
std::vector<TElement*> InOrder(THtDocument* d) {
    // The walk begins with the document itself, so it is entry 0 and its first child entry 1.
    std::vector<TElement*> r;
    for (TElement* e = d; e; e = e->NextElement()) r.push_back(e);
    return r;
}

TEST(HtElementCasts, ElementsAndTextsAreKnownWhateverTheirExactClass) {
    // Exact classes, a derived element class and one derived from it that
    // keeps its class object, and nodes of no element class.
    class TDerivedCell : public TTableCell {};
    auto d = ParseDocument(u"<table><tr><td>x</td></tr></table><p>y</p>");
    THtNode* cell = d->JQuery(u"td", true)->GetNode(0);
    THtNode* p = d->JQuery(u"p", true)->GetNode(0);
    ASSERT_TRUE(cell && p && p->Count() == 1);
    TDerivedCell derived;
    THtmlNode plain;
    THtNode bare;
    const struct {
        THtNode* Node;
        bool Element, Text;
    } cases[] = {{p, true, false},         {p->GetNode(0), true, true}, {cell, true, false},
                 {&derived, true, false},  {d.get(), true, false},      {&plain, false, false},
                 {&bare, false, false},    {nullptr, false, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(AsElement(c.Node) != nullptr, c.Element) << i;
        EXPECT_EQ(AsText(c.Node) != nullptr, c.Text) << i;
        if (c.Element) {
            // The cast has to return the same object, not just some non-null pointer.
            EXPECT_EQ(static_cast<THtNode*>(AsElement(c.Node)), c.Node) << i;
        }
    }
}

TEST(HtElementKeys, RenumberingGivesEachElementItsPlaceInDocumentOrder) {
    auto d = ParseDocument(u"<div><p>a<b>b</b></p><p>c</p></div><div>d</div>");
    d->RecalcIndexes();
    const std::vector<TElement*> all = InOrder(d.get());
    // The source gives ten entries: the document, five elements and four texts. The check keeps
    // the loop from passing on a tree that was parsed short.
    ASSERT_GT(all.size(), 8u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->Index, int64_t(i) * 10000) << i;
}

TEST(HtElementKeys, InsertionsTakeMidpoints) {
    auto d = ParseDocument(u"<div><p>1</p><i></i><b></b></div>");
    d->RecalcIndexes();
    const std::vector<TElement*> all = InOrder(d.get());
    // document 0, div 1, p 2, "1" 3, i 4, b 5
    TElement* div = all[1];
    TElement* i = all[4];
    TElement* text1 = all[3];
    ASSERT_EQ(Key(i), 4);
    ASSERT_EQ(Key(all[5]), 5);
    TElement* a = d->CreateElement(u"span");
    // The new element falls between i at 4 and b at 5 and gets 4.5. The next one goes after i
    // again, now between 4 and 4.5, and gets 4.25.
    div->InsertAfter(i, a);
    EXPECT_EQ(Key(a), 4.5);
    TElement* b = d->CreateElement(u"span");
    div->InsertAfter(i, b);
    EXPECT_EQ(Key(b), 4.25);
    TElement* first = d->CreateElement(u"span");
    d->InsertBefore(div, first);
    EXPECT_EQ(Key(first), 0.5);
    TElement* c = d->CreateElement(u"span");
    // A null reference means the front of the children, so c lands between p at 2 and its text at
    // 3.
    all[2]->InsertAfter(nullptr, c);
    EXPECT_EQ(all[2]->_E(0), c);
    EXPECT_EQ(Key(c), 2.5);
    // Add goes after the last descendant and before what follows the subtree.
    TElement* e = d->CreateElement(u"em");
    all[2]->Add(e);
    EXPECT_GT(Key(e), Key(text1));
    EXPECT_LT(Key(e), Key(i));
    EXPECT_EQ(all[2]->_E(all[2]->Count() - 1), e);
}

TEST(HtElementInsert, ReferenceThatIsNoChildRaisesAndLeavesTheElementDetached) {
    auto d = ParseDocument(u"<div><p>1</p></div><p id=\"x\">2</p>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    auto* other = static_cast<TElement*>(d->GetNode(1));
    TElement* e = d->CreateElement(u"span");
    // The element has a parent before the failing call, which shows that it is taken out of its
    // old place before the reference is looked up.
    d->Add(e);
    EXPECT_EQ(test::MessageOf<rtl::Exception>([&] { div->InsertAfter(other, e); }), u"Element not found");
    EXPECT_EQ(e->Parent(), nullptr);
    EXPECT_EQ(d->GetNodes()->IndexOf(e), -1);
    EXPECT_EQ(test::MessageOf<rtl::Exception>([&] { div->InsertBefore(other, e); }), u"Element not found");
    // After the failure no parent owns the element, so the test has to free it.
    delete e;
}

TEST(HtElementInsert, AncestorOrSelfIsRefusedWithTheTreeUnchanged) {
    auto d = ParseDocument(u"<div><p><b>x</b></p></div>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    auto* p = div->_E(0);
    auto* b = p->_E(0);
    const UString before = d->GetOuterHTML();
    // Each of the three calls would make an element its own ancestor: below a grandchild, below a
    // child, and inside itself. The refusal must come before anything is detached, so the markup
    // is compared afterwards.
    EXPECT_ANY_THROW(b->Add(div));
    EXPECT_ANY_THROW(b->InsertAfter(nullptr, p));
    EXPECT_ANY_THROW(p->InsertBefore(b, p));
    EXPECT_EQ(d->GetOuterHTML(), before);
    EXPECT_EQ(div->Parent(), d.get());
}

// An element that is already a child is moved and not listed twice, so the count stays at 2.
TEST(HtElementInsert, AddOfAChildMovesItToTheEndOnce) {
    auto d = ParseDocument(u"<div><i>1</i><b>2</b></div>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    TElement* i = div->_E(0);
    div->Add(i);
    EXPECT_EQ(div->Count(), 2);
    EXPECT_EQ(div->_E(0)->Tag(), u"b");
    EXPECT_EQ(div->_E(1), i);
}

TEST(HtElementStyle, TextSharesItsParentsStyleAndNeverFreesIt) {
    auto d = ParseDocument(u"<div>text<p>other</p></div>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    TElement* text = div->_E(0);
    ASSERT_TRUE(text->IsText());
    EXPECT_EQ(text->BaseStyle(), div->BaseStyle());
    EXPECT_TRUE(text->StyleShared());
    // Moved under another parent, the text takes that parent's style.
    TElement* p = div->_E(1);
    p->Add(text);
    EXPECT_EQ(text->BaseStyle(), p->BaseStyle());
    // Freeing the text, then the parents, frees each style once (ASan watches).
    p->DeleteChild(text);
    EXPECT_NE(p->BaseStyle(), nullptr);
}

TEST(HtElementDelete, DocumentForgetsTheDeletedElement) {
    auto d = ParseDocument(u"<div><p>a</p><p>b</p><p>c</p></div>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    std::vector<TElement*> deleted;
    d->OnElementDeleted = [&](TElement* E) { deleted.push_back(E); };
    TElement* p0 = div->_E(0);
    TElement* p1 = div->_E(1);
    TElement* p2 = div->_E(2);
    // The selection runs from p0 to p2. Deleting p1 between them leaves it alone, while deleting
    // p0, one of its ends, clears both ends, as a selection with only one end would be of no use.
    d->Selection->SetStartElement(p0, 0);
    d->Selection->SetEndElement(p2, 1);
    d->SizingElement = p1;
    p1->RunEvent(u"click", {});
    div->DeleteChild(p1);
    EXPECT_EQ(d->SizingElement, nullptr);
    // The queued click stays in place with its name, but without an element to run on.
    ASSERT_EQ(d->ElementEvents().size(), 1u);
    EXPECT_EQ(d->ElementEvents()[0].Element, nullptr);
    EXPECT_EQ(d->ElementEvents()[0].Event, u"click");
    EXPECT_EQ(d->Selection->StartElement(), p0);
    const size_t withText = deleted.size();
    EXPECT_EQ(withText, 2u);  // the paragraph and its text
    div->DeleteChild(p0);
    EXPECT_EQ(d->Selection->StartElement(), nullptr);
    EXPECT_EQ(d->Selection->EndElement(), nullptr);
    EXPECT_EQ(deleted.size(), withText + 2);
}

// The notice is for single deletions. When the whole document goes, 5000 paragraphs and their
// texts are freed without one call, so the callback never sees a half-destroyed tree.
TEST(HtElementDelete, DestroyingALargeDocumentSendsNoNotices) {
    UString html;
    for (int i = 0; i < 5000; ++i) html += u"<p>x</p>";
    auto d = ParseDocument(html);
    int notices = 0;
    d->OnElementDeleted = [&](TElement*) { ++notices; };
    d.reset();
    EXPECT_EQ(notices, 0);
}

TEST(HtElementTree, DeepTreesWalkWithoutRecursion) {
    auto d = ParseDocument(u"<p>x</p>");
    TElement* e = d.get();
    // Each new element becomes the child of the last, giving 100000 levels. A method that called
    // itself once per level could run out of stack.
    for (int i = 0; i < 100000; ++i) e = static_cast<TElement*>(e->AddChild(&TElement::StaticClass()));
    d->RecalcIndexes();
    // The document, p and its text take places 0 to 2, so the first added element has 3 and the
    // deepest 100002.
    EXPECT_EQ(e->Index, int64_t(100000 + 2) * 10000);
    d->SetTextFlag(tfInSelection, true, false, true, nullptr);
    e->BeforeCalcLayout();
}

TEST(HtElementTree, NavigationFollowsDocumentOrder) {
    auto d = ParseDocument(u"<div><p>a</p></div><i>b</i>");
    auto* div = static_cast<TElement*>(d->GetNode(0));
    TElement* text = div->_E(0)->_E(0);
    auto* i = static_cast<TElement*>(d->GetNode(1));
    // From the last node of a subtree the walk climbs until an ancestor has a next sibling; the
    // final text of the document has none and gives null.
    EXPECT_EQ(text->NextElement(), i);
    EXPECT_EQ(i->PreviousElement(), text);
    EXPECT_EQ(div->PreviousElement(), d.get());
    EXPECT_EQ(i->_E(0)->NextElement(), nullptr);
    EXPECT_EQ(d->AbsoluteTagIndex(), 0);
    EXPECT_EQ(div->AbsoluteTagIndex(), 1);
    // Texts are not counted in this index: the document is 0, div 1, p 2, and i follows with 3,
    // although a text stands between them.
    EXPECT_EQ(i->AbsoluteTagIndex(), 3);
}

struct TSetterOwner {
    void Set(float) {}
};

TEST(HtElementAnimations, QueriesFindTheRunningAnimationOfAProperty) {
    auto d = ParseDocument(u"<p>x</p>");
    auto* p = static_cast<TElement*>(d->GetNode(0));
    float value = 0, other = 0;
    TSetterOwner owner;
    const TFloatSetter setter = TFloatSetter::Make<TSetterOwner, &TSetterOwner::Set>(&owner);
    // Both queries must also work before the document has an animation list, and then report
    // nothing found.
    EXPECT_TRUE(p->GetTargetValueforProperty(nullptr).IsNull());
    EXPECT_FALSE(p->HasAnimationsOnProperty(&value, setter));
    d->AniSection = std::make_unique<rtl::TCriticalSection>();
    d->Animations = std::make_unique<THtObjectList>(true);
    auto* a = new TAnimatedFloat();
    a->Start(1, 5, 100, 0, &value);
    a->Setter = setter;
    d->Animations->Add(a);
    // Either the variable's address or the setter is enough for a match: the first call matches by
    // address alone, the second by setter alone, the third by neither. The target value is the end
    // value given to Start, 5, and not the current one.
    EXPECT_TRUE(p->HasAnimationsOnProperty(&value, TFloatSetter()));
    EXPECT_TRUE(p->HasAnimationsOnProperty(&other, setter));
    EXPECT_FALSE(p->HasAnimationsOnProperty(&other, TFloatSetter()));
    EXPECT_EQ(p->GetTargetValueforProperty(&value).AsDouble(), 5.0);
    EXPECT_TRUE(p->GetTargetValueforProperty(&other).IsNull());
}

}  // namespace
}  // namespace qmt
