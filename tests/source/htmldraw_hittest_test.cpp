// Hit tests of a painted document: clipping boxes, transforms, where a
// point lies against a box, and the line-block lookups by tag and class.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <cmath>
#include "support/mouse_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TMouseDocument;

// Reads the hover state that moving the mouse leaves in the element's current style.
bool Hovered(const TElement* E) { return E->Style()->CurrentPC.Contains(pcHover); }

TEST(HtHitTest, ClippingBoxHidesItsInFlowChildButNotAnUnclippedAbsoluteOne) {
    TMouseDocument m(
        u"<div id=wrap style=\"position:relative\"><div id=box style=\"width:100px;height:50px;overflow:hidden\">"
        u"<div id=in style=\"height:200px\"></div>"
        u"<div id=abs style=\"position:absolute;left:0;top:100px;width:50px;height:50px\"></div></div></div>");
    // The box is 50 high but its in-flow child is 200, so y = 120 lies in the child and below the
    // clip. The absolute child covers 100 to 150 and is placed against wrap, not against the
    // unpositioned box, so the clip doesn't apply to it.
    TElement* in = m.E(u"in");
    TElement* abs = m.E(u"abs");
    // Inside the clip the in-flow child is hit; below it only the absolute child.
    EXPECT_TRUE(m.E(u"box")->HitTest(10, 20, false, false));
    EXPECT_TRUE(in->HitTest(10, 120, false, false));
    // The last argument makes the clips of the ancestors count; without it, as in the line above,
    // only the element's own area decides.
    EXPECT_FALSE(in->HitTest(10, 120, false, true));
    EXPECT_TRUE(abs->HitTest(10, 120, false, true));
    m.Move(10, 120);
    EXPECT_FALSE(in->Style()->CurrentPC.Contains(pcHover));
    EXPECT_TRUE(abs->Style()->CurrentPC.Contains(pcHover));
    m.Move(10, 20);
    EXPECT_TRUE(in->Style()->CurrentPC.Contains(pcHover));
    EXPECT_FALSE(abs->Style()->CurrentPC.Contains(pcHover));
}

TEST(HtHitTest, HoverFollowsARelayoutAndInlineBoxesOverSeveralLines) {
    TMouseDocument m(u"<div id=a style=\"height:20px\"></div><div style=\"width:100px\">one two "
                     u"<span id=s>three four five</span></div>");
    TElement* a = m.E(u"a");
    TElement* s = m.E(u"s");
    // Below the first div while it is 20 high, but within it once it is 200 high.
    m.Move(10, 30);
    EXPECT_FALSE(Hovered(a));
    a->AddCSS(u"height:200px");
    // The new CSS takes effect in two steps: styles first, then the layout that depends on them.
    m.D->RecalcStyles();
    m.D->Recalc();
    m.Move(10, 31);
    EXPECT_TRUE(Hovered(a));
    a->AddCSS(u"height:20px");
    m.D->RecalcStyles();
    m.D->Recalc();
    // The span starts after "one two" and runs over the next lines.
    const rtl::TRectF last = s->Rects(s->EndLine() - s->StartLine());
    // The rectangle is relative to the element's real position, so both are added; 2 more pixels
    // put the point inside it.
    m.Move(int32_t(s->GetRealLeft() + last.Left) + 2, int32_t(s->GetRealTop() + last.Top) + 2);
    EXPECT_TRUE(Hovered(s));
    EXPECT_FALSE(Hovered(a));
    // This point is on the first line at "one", before the span begins, so the hit must follow the
    // span's boxes line by line.
    m.Move(2, 25);
    EXPECT_FALSE(Hovered(s));
}

TEST(HtHitTest, NothingHitsBeforePaintingNorWhileDragMoved) {
    TMouseDocument m(u"<div id=d style=\"width:100px;height:50px\"></div>");
    TElement* d = m.E(u"d");
    EXPECT_TRUE(d->HitTest(10, 10, true, false));
    d->Flags.Include(efDragMoved);
    EXPECT_FALSE(d->HitTest(10, 10, true, false));
    d->Flags.Exclude(efDragMoved);
    // Without efDrawn the element is as it was before its first painting, and both hit tests miss
    // it.
    d->Flags.Exclude(efDrawn);
    EXPECT_FALSE(d->HitTest(10, 10, true, false));
    EXPECT_EQ(d->HitTestEx(10, 10), htOutside);
    d->Flags.Include(efHSizeTracking);
    // While its size is being dragged the element takes every point, even far outside its 100 by
    // 50 box and although efDrawn is off.
    EXPECT_TRUE(d->HitTest(500, 500, true, false));
}

TEST(HtHitTest, HitTestExTellsWhereAPointLiesAgainstTheBox) {
    TMouseDocument m(u"<div id=d style=\"margin:10px;padding:10px;width:100px;height:50px\"></div>");
    TElement* d = m.E(u"d");
    struct TCase {
        int32_t X, Y;
        THitTestArea Area;
    };
    // With 10 of margin and 10 of padding the content runs from 20 to 120 across and from 20 to 70
    // down. So x = 125 is in the right padding and counts as after, y = 85 is in the bottom margin
    // and does too, and x = 500 is past the margin, hence outside.
    const TCase cases[] = {{50, 50, htInside}, {50, 5, htBefore}, {5, 50, htBefore}, {125, 50, htAfter},
                           {50, 85, htAfter},  {500, 50, htOutside}};
    for (const TCase& c : cases) EXPECT_EQ(d->HitTestEx(c.X, c.Y), c.Area) << c.X << "," << c.Y;
}

TEST(HtHitTest, MappingThroughATransformLeavesTheMatrixAsItWas) {
    TMouseDocument m(u"<div id=t style=\"width:100px;height:100px;transform:rotate(30deg)\"><div></div></div>");
    TElement* t = m.E(u"t");
    ASSERT_NE(t->M, nullptr);
    const rtl::TPointF probe{17, 23};
    const rtl::TPointF before = t->M->TransformPoint(probe);
    rtl::TPointF p{};
    // The point is converted in place, so each round starts again from the mapped one. Many rounds
    // would show rounding errors that pile up in the matrix; therefore the matrix is compared
    // exactly, but the point only within a tolerance.
    for (int i = 0; i < 1000; ++i) {
        p = before;
        t->TranslatePointtoChildren(p);
    }
    const rtl::TPointF after = t->M->TransformPoint(probe);
    EXPECT_EQ(after.X, before.X);
    EXPECT_EQ(after.Y, before.Y);
    EXPECT_NEAR(p.X, probe.X, 1e-3);
    EXPECT_NEAR(p.Y, probe.Y, 1e-3);
}

TEST(HtHitTest, LineBlockLookupFindsTheTopmostMatchByTagAndClass) {
    TMouseDocument m(u"<div id=d class=k><span id=s><b id=b>bold</b></span> tail</div>");
    TElement* d = m.E(u"d");
    TElement* b = m.E(u"b");
    // Starts from null for each lookup, so a result can't be left over from the one before.
    auto at = [&](const UString& Tag, const UString& Class) {
        THtLineBlock* r = nullptr;
        m.D->GetLineBlockAt(5, 10, Tag, Class, r, false);
        return r ? r->E : nullptr;
    };
    EXPECT_TRUE(at(u"", u"") && at(u"", u"")->IsText());
    EXPECT_EQ(at(u"b", u""), b);
    // The asterisk takes the nearest real element, not the text, while an empty tag and class take
    // the text itself.
    EXPECT_EQ(at(u"*", u""), b);
    // The class is found by climbing from the text through b and the span to the div.
    EXPECT_EQ(at(u"", u"k"), d);
    EXPECT_EQ(at(u"table", u""), nullptr);
    // A parent without line blocks is climbed over, not taken for the end of the search.
    m.E(u"s")->LineBlocks.Clear();
    EXPECT_EQ(at(u"div", u""), d);
    EXPECT_EQ(at(u"span", u""), nullptr);
}

TEST(HtHitTest, NearestLineBlockAndElementForPointsBesideTheText) {
    TMouseDocument m(u"<p id=p style=\"margin:0\">Hello world</p><p id=q style=\"margin:0\">second</p>");
    TElement* e = nullptr;
    int32_t pos = 0;
    // Right of the first line: its last character boundary.
    m.D->GetNearestElement(700, 10, e, pos);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsText());
    EXPECT_EQ(e->Content(), u"Hello world");
    // "Hello world" has 11 characters, so 12 is the boundary after the last one; 1 below is the
    // boundary before the first.
    EXPECT_EQ(pos, 12);
    m.D->GetNearestElement(2, 30, e, pos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Content(), u"second");
    EXPECT_EQ(pos, 1);
    // Below everything: the end of the last text.
    THtLineBlock* last = m.E(u"q")->GetNearestLineBlockAt(3, 500);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->E->Content(), u"second");
}

}  // namespace
}  // namespace qmt
