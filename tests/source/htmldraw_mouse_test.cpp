// Mouse input on a painted document: hover of overlapping boxes, pointer
// events, drags with their threshold, drop and kept place, and interactive
// resizing by an edge and by the designer's handles.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <algorithm>
#include "support/mouse_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TMouseDocument;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Feeds pointer moves, presses and releases to small documents and checks what they leave behind.
// TMouseDocument holds the document as D, finds elements by id through E and collects the handlers
// that ran in Adapter.Calls, as entries such as "Run click: c". The tests compare those entries
// with the element's own state, the document's drag and sizing fields and the callbacks. Order
// matters: a drag or resize needs a press, then moves with the left button held, then a release.
// Clearing Calls midway limits a check to the later steps.
bool Hovered(const TElement* E) { return E->Style()->CurrentPC.Contains(pcHover); }
size_t CountOf(const std::vector<UString>& Calls, const UString& Call) {
    return size_t(std::count(Calls.begin(), Calls.end(), Call));
}
UString InlineStyle(const TElement* E) { return E->SelfStyleSheet ? E->SelfStyleSheet->AsInlineString() : UString(); }

TEST(HtMouseHover, LaterOfTwoOverlappingAbsoluteSiblingsTakesTheHover) {
    TMouseDocument m(u"<div id=a onmouseover=\"a\" style=\"position:absolute;left:0;top:0;width:100px;height:100px\">"
                     u"</div><div id=b onmouseover=\"b\" style=\"position:absolute;left:50px;top:0;width:100px;"
                     u"height:100px\"></div>");
    std::vector<TElement*> entered;
    m.D->OnElementEnter = [&](TElement* E) { entered.push_back(E); };
    // a covers 0 to 100 and b 50 to 150, so 75 lies in both, and b wins as the later sibling.
    // Further down 80 is still in b, while 20 is in a alone.
    m.Move(75, 50);
    EXPECT_TRUE(Hovered(m.E(u"b")));
    EXPECT_FALSE(Hovered(m.E(u"a")));
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run mouseover: b")));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run mouseover: a"))));
    EXPECT_THAT(entered, Contains(m.E(u"b")));
    EXPECT_THAT(entered, Not(Contains(m.E(u"a"))));
    // Moving within b enters nothing again; moving onto a alone swaps the hover.
    entered.clear();
    m.Adapter.Calls.clear();
    m.Move(80, 50);
    EXPECT_TRUE(entered.empty());
    m.Move(20, 50);
    EXPECT_TRUE(Hovered(m.E(u"a")));
    EXPECT_FALSE(Hovered(m.E(u"b")));
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run mouseover: a")));
}

TEST(HtMouseHover, AbsoluteChildKeepsItsStaticAncestorsHovered) {
    TMouseDocument m(u"<div id=p style=\"position:relative;height:50px\">"
                     u"<div id=c style=\"position:absolute;left:0;top:0;width:50px;height:50px\"></div></div>");
    int exits = 0;
    m.D->OnElementExit = [&](TElement*) { ++exits; };
    // The second move stays inside c. If p were dropped from the hover because its child is
    // absolute, an exit would be reported here.
    m.Move(10, 10);
    m.Move(12, 10);
    EXPECT_TRUE(Hovered(m.E(u"c")));
    EXPECT_TRUE(Hovered(m.E(u"p")));
    EXPECT_EQ(exits, 0);
}

TEST(HtMouseHover, NoPointerEventsMeansNoHoverAndNoClickDownTheSubtree) {
    TMouseDocument m(u"<div id=p onclick=\"p\" style=\"pointer-events:none;width:100px;height:100px\">"
                     u"<div id=k onclick=\"k\" onmouseover=\"k\" style=\"height:50px\"></div></div>");
    // The point lies in both boxes. k sets no pointer-events itself and has to take none from p,
    // although it has handlers of its own.
    m.Move(10, 10);
    m.Click(10, 10);
    EXPECT_FALSE(Hovered(m.E(u"p")));
    EXPECT_FALSE(Hovered(m.E(u"k")));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run click: p"))));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run click: k"))));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run mouseover: k"))));
}

TEST(HtMouseHover, LinksAndCssCursorsSetTheCursor) {
    TMouseDocument m(u"<a id=a href=\"#\">link</a><div id=c style=\"cursor:crosshair;height:40px\"></div>");
    m.Move(5, 10);
    EXPECT_EQ(m.D->Cursor, vcl::crHandPoint);
    m.Move(5, 30);
    EXPECT_EQ(m.D->Cursor, vcl::crCross);
    m.Move(5, 300);
    EXPECT_EQ(m.D->Cursor, vcl::crDefault);
}

// --- Drag

struct TDragCase {
    const char* Name;
    const char16_t* Position;
    const char16_t* Kept;  // the inline offsets after the drop
};

TEST(HtMouseDrag, StartsBeyondTenPixelsAndKeepsThePlaceOfPositionedElements) {
    const TDragCase cases[] = {{"static snaps back", u"", u""},
                               {"relative keeps its place", u"position:relative;", u"left:11px;  top:0px;"}};
    for (const TDragCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMouseDocument m(UString(u"<div id=d draggable=\"true\" ondragstart=\"start\" style=\"") + c.Position +
                         u"width:100px;height:100px\"></div>");
        TElement* d = m.E(u"d");
        m.Press(50, 50);
        // The press already picks the drag element. Whether it becomes a drag or stays a click is
        // decided by the moves that follow.
        EXPECT_EQ(m.D->DragElement, d);
        // 60 - 50 = 10 is still within the threshold; 61 makes it 11 and starts the drag. The
        // offset then counts from the press, so DragX is 11 and not 1.
        m.Move(60, 50, {rtl::ssLeft});
        EXPECT_EQ(CountOf(m.Adapter.Calls, u"Run dragstart: start"), 0u);
        EXPECT_FALSE(d->Flags.Contains(efDragMoved));
        m.Move(61, 50, {rtl::ssLeft});
        EXPECT_EQ(CountOf(m.Adapter.Calls, u"Run dragstart: start"), 1u);
        EXPECT_EQ(m.D->DragX, 11);
        EXPECT_EQ(m.D->DragY, 0);
        EXPECT_EQ(d->GetRealLeft(), 11);
        // Further moves must not run dragstart again. Going back to 61 before the release makes
        // the dropped offset 11, 0, the one in the table.
        m.Move(70, 52, {rtl::ssLeft});
        EXPECT_EQ(CountOf(m.Adapter.Calls, u"Run dragstart: start"), 1u);
        m.Move(61, 50, {rtl::ssLeft});
        m.Release(61, 50);
        EXPECT_EQ(m.D->DragElement, nullptr);
        EXPECT_EQ(m.D->DragX, 0);
        EXPECT_FALSE(d->Flags.Contains(efDrag));
        const UString style = InlineStyle(d);
        const size_t left = style.find(u"left");
        EXPECT_EQ(left == UString::npos ? UString() : style.substr(left), c.Kept);
        // The computed position shows whether the drag left one behind: a static element has to be
        // static again after the drop.
        m.D->RecalcStyles();
        EXPECT_EQ(d->Style()->Position(), c.Position[0] ? epRelative : epStatic);
    }
}

TEST(HtMouseDrag, DropReachesTheTargetAndItsAncestorsAndDragEndTheDraggedElement) {
    // d covers y 0 to 100 and t 100 to 200, both inside o. d has drop and click handlers of its
    // own, so the exact list after the release proves that neither ran: the drop goes to t, then
    // up to o, and dragend comes last.
    TMouseDocument m(u"<div id=o ondrop=\"o\"><div id=d draggable=\"true\" ondragend=\"end\" "
                     u"ondrop=\"self\" onclick=\"no click after a drop\" style=\"height:100px\">drag</div>"
                     u"<div id=t ondrop=\"t\" style=\"height:100px\">target</div></div>");
    TPoint at;
    TElement* ended = nullptr;
    m.D->OnElementDragEnd = [&](TElement* E, const rtl::TPoint& P) {
        ended = E;
        at = P;
    };
    m.Press(10, 50);
    m.Move(10, 150, {rtl::ssLeft});
    m.Adapter.Calls.clear();
    m.Release(10, 150);
    EXPECT_THAT(m.Adapter.Calls, ElementsAre(u"Run drop: t", u"Run drop: o", u"Run dragend: end"));
    EXPECT_EQ(m.D->Event->Target, m.E(u"t"));
    EXPECT_EQ(ended, m.E(u"d"));
    EXPECT_EQ(at.X, 10);
    EXPECT_EQ(at.Y, 150);
}

TEST(HtMouseDrag, PressAndReleaseInPlaceIsAClickAndNoDrag) {
    TMouseDocument m(u"<div id=d draggable=\"true\" onclick=\"c\" ondragend=\"end\" style=\"height:100px\"></div>");
    m.Press(10, 10);
    // Five pixels each way stay within the threshold, so the release counts as a click and no
    // offset is written.
    m.Move(15, 15, {rtl::ssLeft});
    m.Release(15, 15);
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run click: c")));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run dragend: end"))));
    EXPECT_EQ(InlineStyle(m.E(u"d")).find(u"left"), UString::npos);
}

// --- Resizing

TEST(HtMouseResize, RightEdgeDragBecomesTheWidthAndIgnoresAStrayJump) {
    TMouseDocument m(u"<div id=r onresizeend=\"end\" style=\"resize:both;overflow:hidden;width:100px;height:50px\">"
                     u"</div>");
    TElement* r = m.E(u"r");
    m.Move(98, 25);
    EXPECT_EQ(m.D->Cursor, vcl::crHSplit);
    m.Press(98, 25);
    EXPECT_EQ(m.D->SizingElement, r);
    EXPECT_EQ(m.D->SizingPointType, 5);
    // The width follows the pointer's distance from the left edge, not the distance moved: 150
    // rather than 100 + 52.
    m.Move(150, 25, {rtl::ssLeft});
    EXPECT_EQ(r->UserWidth(), 150);
    // A sudden jump from 150 to 5 is ignored and the last width stays.
    m.Move(5, 25, {rtl::ssLeft});
    EXPECT_EQ(r->UserWidth(), 150);
    TElement* ended = nullptr;
    m.D->OnElementResizeEnd = [&](TElement* E) { ended = E; };
    m.Release(150, 25);
    EXPECT_EQ(ended, r);
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run resizeend: end")));
    EXPECT_EQ(m.D->SizingElement, nullptr);
    // UserWidth holds the size only while dragging. The release resets it to 0 and writes the
    // width into the style attribute, whose declarations are then joined by two spaces.
    EXPECT_EQ(r->UserWidth(), 0);
    EXPECT_FALSE(r->Flags.Contains(efHSizeTracking));
    EXPECT_EQ(r->GetAttribute(u"style"), u"resize:both;  overflow:hidden;  width:150px;  height:50px;");
}

TEST(HtMouseResize, DesignerHandlesSizeFromTheLeftAndKeepAnImagesAspect) {
    TMouseDocument m(u"<div id=h style=\"resize:both;width:100px;height:50px\"></div>"
                     u"<img id=i style=\"display:block;resize:both;width:200px;height:100px\">");
    TElement* h = m.E(u"h");
    h->Flags.Include(efDesignerSelected);
    m.Press(0, 25);
    EXPECT_EQ(m.D->SizingPointType, 4);
    EXPECT_EQ(m.D->SizingElement, h);
    // Dragging the left handle 30 px to the right takes that much off the width: 100 - 30 = 70.
    m.Move(30, 25, {rtl::ssLeft});
    EXPECT_EQ(h->UserWidth(), 70);
    m.Release(30, 25);
    h->Flags.Exclude(efDesignerSelected);

    TElement* i = m.E(u"i");
    const float top = i->GetRealTop() + i->BorderRect.Top;
    i->Flags.Include(efDesignerSelected);
    // The press is 2 px inside the bottom right corner of the 200 by 100 image. The move then asks
    // for 100 by 70, but the 2:1 aspect decides the height, which becomes 50.
    m.Press(198, int32_t(top) + 98);
    EXPECT_EQ(m.D->SizingPointType, 8);
    EXPECT_EQ(m.D->SizingElement, i);
    m.Move(100, int32_t(top) + 70, {rtl::ssLeft});
    EXPECT_EQ(i->UserWidth(), 100);
    EXPECT_EQ(i->UserHeight(), 50);
    EXPECT_FALSE(m.D->NeedRecalc);
}

TEST(HtMouseResize, ProportionalHeightNeedsALaidOutWidth) {
    // A width of 0 gives no ratio to scale the height by, so the height has to follow the pointer
    // to 60 although proportional resizing is on. The sizing is started on the element directly,
    // with the corner point set by hand.
    TMouseDocument m(u"<img id=i style=\"display:block;resize:both;width:0;height:100px\">");
    m.D->ProportionalImageResize = true;
    TElement* i = m.E(u"i");
    i->BeginSizing(true, true, 0, 0);
    m.D->SizingPointType = 8;
    i->MouseMove(40, 60, {rtl::ssLeft}, false, 0, false);
    EXPECT_EQ(i->UserWidth(), 40);
    EXPECT_EQ(i->UserHeight(), 60);
}

TEST(HtMouseResize, SizingHandlesAndTheirCursors) {
    const rtl::TRectF r{0, 0, 100, 50};
    struct TCase {
        int32_t X, Y, Point, Cursor;
    };
    // Points are numbered row by row from the top left, with 4 and 5 on the sides and 0 for a spot
    // on no handle. Opposite handles share a cursor, as 1 and 8 do.
    const TCase cases[] = {{0, 0, 1, vcl::crSizeNWSE},   {50, 0, 2, vcl::crSizeNS},  {100, 0, 3, vcl::crSizeNESW},
                           {0, 25, 4, vcl::crSizeWE},    {100, 25, 5, vcl::crSizeWE}, {0, 50, 6, vcl::crSizeNESW},
                           {50, 50, 7, vcl::crSizeNS},   {100, 50, 8, vcl::crSizeNWSE}, {30, 25, 0, vcl::crDefault}};
    for (const TCase& c : cases) {
        EXPECT_EQ(GetSizingPoint(r, c.X, c.Y), c.Point) << c.X << "," << c.Y;
        EXPECT_EQ(SizingPointtoCursor(c.Point), c.Cursor) << c.Point;
    }
}

}  // namespace
}  // namespace qmt

namespace qmt {
namespace {

TEST(HtMouseWheel, NotchScrollsEveryScrollableBoxUnderThePointer) {
    test::TMouseDocument m(u"<div id=o style=\"overflow:auto;height:100px\"><div id=i style=\"overflow:scroll;"
                           u"height:50px\"><div style=\"height:500px\"></div></div><div style=\"height:500px\"></div>"
                           u"</div><div id=x style=\"overflow:auto;height:50px\"></div>");
    vcl::TWinControl host(nullptr);
    m.D->Control = &host;
    m.D->CalcSize(800, 0);
    m.Paint();
    // The pointer is over i, which lies in o, and one notch of -120 scrolls both by 12. x starts
    // below o's 100 px and stays at 0.
    m.D->OnMouseWheel({}, -120, rtl::TPoint{10, 10});
    EXPECT_EQ(m.E(u"o")->ScrollTop(), 12);
    EXPECT_EQ(m.E(u"i")->ScrollTop(), 12);
    EXPECT_EQ(m.E(u"x")->ScrollTop(), 0);
    // host is declared after m and destroyed before it, so the document must let go of the pointer
    // first.
    m.D->Control = nullptr;
}

}  // namespace
}  // namespace qmt
