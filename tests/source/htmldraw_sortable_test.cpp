// Reordering "sortable" lists by dragging an item: the drop place, the
// slide of the other items through their transitions, and drops that would
// put an item inside itself.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include "support/mouse_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TMouseDocument;

// Joins the ids of the direct children in their order, so that one comparison checks the whole
// list. Children without an id, such as text between the tags, are skipped.
UString Order(TElement* List) {
    UString r;
    for (int32_t i = 0; i < List->Count(); ++i)
        if (!List->GetNode(i)->Id().empty()) r += List->GetNode(i)->Id();
    return r;
}

TEST(HtSortable, DroppedItemGoesBeforeTheNearestLineAndTheOthersSlide) {
    TMouseDocument m(u"<style>.sortable div{position:relative;height:20px;transition:top 100ms linear}</style>"
                     u"<div class=sortable id=list><div id=A draggable=\"true\">A</div><div id=B>B</div>"
                     u"<div id=C>C</div></div>");
    TElement* list = m.E(u"list");
    m.Press(10, 10);
    // The items are 20 high, and 45 lies nearest to the line between B and C, so A goes in there.
    m.Move(10, 45, {rtl::ssLeft});
    m.Release(10, 45);
    EXPECT_EQ(Order(list), u"BAC");
    TElement* b = m.E(u"B");
    // B has moved up by 20. Its top starts at 20, which shows it at its old place, and runs to 0:
    // halfway through the 100 ms it is 10, and after 110 ms it stays at 0. C has not moved and
    // gets no offset.
    EXPECT_EQ(b->Style()->Top.GetPixels(), 20);
    EXPECT_EQ(m.E(u"C")->Style()->Top.GetPixels(), 0);
    m.D->Animate(50);
    EXPECT_EQ(b->Style()->Top.GetPixels(), 10);
    m.D->Animate(60);
    EXPECT_EQ(b->Style()->Top.GetPixels(), 0);
}

TEST(HtSortable, ItemNeverMovesIntoAListInsideItself) {
    TMouseDocument m(u"<div class=sortable id=list><div id=A draggable=\"true\">A"
                     u"<div class=sortable id=inner><div id=X>X</div></div></div><div id=B>B</div></div>");
    TElement* a = m.E(u"A");
    m.Press(5, 10);
    // The drag ends over the list inside A. Joining it would make A its own descendant, so all
    // three orders must stay as they were.
    m.Move(5, 30, {rtl::ssLeft});
    m.Release(5, 30);
    EXPECT_EQ(a->Parent(), m.E(u"list"));
    EXPECT_EQ(Order(m.E(u"list")), u"AB");
    EXPECT_EQ(Order(m.E(u"inner")), u"X");
}

TEST(HtSortable, ItemDroppedOnAnotherListJoinsIt) {
    TMouseDocument m(u"<div class=sortable id=one style=\"height:60px\"><div id=A draggable=\"true\">A</div>"
                     u"<div id=B>B</div></div><div class=sortable id=two><div id=X>X</div><div id=Y>Y</div></div>");
    m.Press(5, 10);
    // The fixed height of 60 keeps the second list in place; 85 falls between its two items, and A
    // leaves the first list.
    m.Move(5, 85, {rtl::ssLeft});
    m.Release(5, 85);
    EXPECT_EQ(Order(m.E(u"one")), u"B");
    EXPECT_EQ(Order(m.E(u"two")), u"XAY");
}

}  // namespace
}  // namespace qmt
