// Placement: collapsing margins, floats and clearance, inline-blocks beside
// floats, relative, absolute and fixed boxes, the document's size, and
// layout passes after the tree changed.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include "htutils.h"
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::TRectF;
using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::LayoutBody;

// Lays out short HTML bodies and compares the resulting boxes, in pixels, with positions worked
// out by hand. Simple placements are table rows of markup, element id and expected corner;
// ExpectPlaced gives each row a fresh document, so rows cannot affect each other. Tests that need
// a line height, a line chain or the content size call LayoutBody themselves. The last two tests
// run CalcSize repeatedly on one document, because state kept from an earlier pass could change a
// later one.
struct TPlaceCase {
    UString Markup;
    const char16_t* Id;
    float Left, Top;
};

// The trace names the failing row's markup, since all rows report from the same two checks. Right
// and bottom are not compared, so a row says nothing about size.
void ExpectPlaced(const TPlaceCase& C, int32_t Width = 800) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(C.Markup));
    auto d = LayoutBody(C.Markup, Width);
    const TRectF r = BorderBox(d.get(), C.Id);
    EXPECT_FLOAT_EQ(r.Left, C.Left);
    EXPECT_FLOAT_EQ(r.Top, C.Top);
}

TEST(HtLayoutPositioning, VerticalMarginsCollapse) {
    // Adjoining margins give the larger one, not the sum: 10 + max(20, 30) = 40 in either order,
    // and a parent's 40 absorbs its child's 30. A border or padding between parent and child keeps
    // them apart: 40 + 1 + 30 = 71 and 40 + 2 + 30 = 72.
    const TPlaceCase cases[] = {
        {u"<div style='height:10px;margin-bottom:20px'></div><div id=e style='margin-top:30px'></div>", u"e", 0, 40},
        {u"<div style='height:10px;margin-bottom:30px'></div><div id=e style='margin-top:20px'></div>", u"e", 0, 40},
        {u"<div style='margin-top:40px'><div id=e style='margin-top:30px'></div></div>", u"e", 0, 40},
        {u"<div style='margin-top:40px;border-top:1px solid'><div id=e style='margin-top:30px'></div></div>", u"e", 0, 71},
        {u"<div style='margin-top:40px;padding-top:2px'><div id=e style='margin-top:30px'></div></div>", u"e", 0, 72},
        // An empty block's own margins collapse through it.
        {u"<div style='height:10px'></div><div style='margin:10px 0'></div><div id=e style='margin-top:15px'></div>", u"e",
         0, 30},
    };
    for (const TPlaceCase& c : cases) ExpectPlaced(c);
}

TEST(HtLayoutPositioning, FloatsAndClearance) {
    const UString floats = u"<div style='width:400px'><div id=l style='float:left;width:100px;height:50px'></div>"
                           u"<div id=r style='float:right;width:100px;height:30px'></div>";
    // The markup in floats leaves its outer div open, so each row has to close it. The floats end
    // at 50 and 30; clear:both waits for the lower end, clear:right only for the right float's.
    const TPlaceCase cases[] = {
        {floats + u"</div>", u"l", 0, 0},
        {floats + u"</div>", u"r", 300, 0},
        {floats + u"<div id=c style='clear:both;height:5px'></div></div>", u"c", 0, 50},
        {floats + u"<div id=c style='clear:right;height:5px'></div></div>", u"c", 0, 30},
    };
    for (const TPlaceCase& c : cases) ExpectPlaced(c);
}

TEST(HtLayoutPositioning, InlineBlocksBesideFloats) {
    // The two floats leave space from 100 down to y 20 and from 150 below that. Beside x, y would
    // end at 100 + 80 + 90 = 270 of 300, but its 30 px height takes the line past 20, where 150 +
    // 80 + 90 = 320 is too wide. x stays and y goes on alone.
    const UString narrowing =
        u"<div style='width:300px'><div style='float:left;width:100px;height:20px'></div>"
        u"<div style='float:left;clear:left;width:150px;height:20px'></div>"
        u"<div id=x style='display:inline-block;width:80px;height:10px;vertical-align:top'></div>"
        u"<div id=y style='display:inline-block;width:90px;height:30px;vertical-align:top'></div></div>";
    // In the second row 300 + 150 exceeds 400, so the float drops under the 20 px line, at 400 -
    // 150 = 250. In the third 100 + 80 exceeds 150, so the box waits for the float's end at 50.
    const TPlaceCase cases[] = {
        {u"<div style='width:400px'><div style='float:left;width:100px;height:50px'></div>"
         u"<div id=e style='display:inline-block;width:40px;height:20px'></div></div>",
         u"e", 100, 0},
        {u"<div style='width:400px'><div style='display:inline-block;width:300px;height:20px'></div>"
         u"<div id=e style='float:right;width:150px;height:10px'></div></div>",
         u"e", 250, 20},
        {u"<div style='width:150px'><div style='float:left;width:100px;height:50px'></div>"
         u"<div id=e style='display:inline-block;width:80px;height:20px'></div></div>",
         u"e", 0, 50},
        // Grown taller, the line reaches a wider float below: the box that no longer fits goes on.
        {narrowing, u"x", 100, 0},
        {narrowing, u"y", 150, 20},
    };
    for (const TPlaceCase& c : cases) ExpectPlaced(c);
    // The line beside a float is as high as its content, not as the float.
    auto d = LayoutBody(u"<div id=o style='width:400px'><div style='float:left;width:100px;height:50px'></div>"
                        u"<div style='display:inline-block;width:40px;height:20px'></div></div>"
                        u"<div id=n style='height:5px'></div>");
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"o")->SelfFlow->GetLine(0)->Height, 20);
    // A very wide box between floats on both sides goes below them; the right
    // float, met after it, already went below the line.
    auto w = LayoutBody(u"<div style='width:400px'><div style='float:left;width:100px;height:50px'></div>"
                        u"<div id=e style='display:inline-block;width:5000px;height:20px'></div>"
                        u"<div style='float:right;width:100px;height:70px'></div></div>");
    // The right float starts under the 20 px line and ends at 20 + 70 = 90, later than the left
    // float's 50.
    EXPECT_FLOAT_EQ(BorderBox(w.get(), u"e").Top, 90);
}

TEST(HtLayoutPositioning, AbsoluteAndRelativeBoxes) {
    const UString box = u"<div style='position:relative;width:400px;height:200px'><div style='height:30px'></div>";
    auto abs = [&](const char16_t* Style) {
        return box + u"<div id=a style='position:absolute;width:100px;height:10px;" + Style + u"'></div></div>";
    };
    // Without top or bottom the box keeps its static place under the 30 px child. right:20px gives
    // 400 - 20 - 100 = 280 and bottom:5px gives 200 - 5 - 10 = 185. A relative offset moves e
    // alone: n still starts at 30 + 10 = 40.
    const TPlaceCase cases[] = {
        {abs(u""), u"a", 0, 30},
        {abs(u"right:20px"), u"a", 280, 30},
        {abs(u"left:10px;bottom:5px"), u"a", 10, 185},
        {u"<div style='height:30px'></div><div id=e style='position:relative;left:10px;top:5px;height:10px'>"
         u"<div id=c style='height:5px'></div></div><div id=n style='height:5px'></div>",
         u"e", 10, 35},
        {u"<div style='height:30px'></div><div id=e style='position:relative;left:10px;top:5px;height:10px'></div>"
         u"<div id=n style='height:5px'></div>",
         u"n", 0, 40},
    };
    for (const TPlaceCase& c : cases) ExpectPlaced(c);
}

TEST(HtLayoutPositioning, DocumentSizeCountsVisibleOverflowOnly) {
    auto base = LayoutBody(u"<div style='height:100px'></div>");
    auto fixed = LayoutBody(u"<div style='height:100px'></div><div style='position:fixed;top:5000px;height:10px'></div>");
    EXPECT_FLOAT_EQ(fixed->ContentHeight, base->ContentHeight);
    // Clipping works per axis: overflow-x:hidden keeps the 2000 px wide child out of the
    // document's width, but the tall child in the next case still counts in full.
    auto hidden = LayoutBody(u"<div style='overflow-x:hidden;height:50px'><div style='width:2000px;height:10px'></div></div>");
    EXPECT_FLOAT_EQ(hidden->ContentWidth, 800);
    auto tall = LayoutBody(u"<div style='overflow-x:hidden;height:50px'><div style='height:2000px'></div></div>");
    EXPECT_FLOAT_EQ(tall->ContentHeight, 2000);
    auto wide = LayoutBody(u"<div><div style='width:2000px;height:10px'></div></div>");
    EXPECT_FLOAT_EQ(wide->ContentWidth, 2000);
    auto moved = LayoutBody(u"<div style='height:10px;transform:translate(0px,3000px)'></div>");
    EXPECT_FLOAT_EQ(moved->ContentHeight, 3010);
}

TEST(HtLayoutPositioning, EmbeddedControlsFindTheirContentBox) {
    auto d = LayoutBody(u"<div style='height:7px'></div><div id=p style='margin-left:30px;padding:4px 5px'></div>");
    TElement* p = ElementById(d.get(), u"p");
    // The content box lies inside margin and padding: 30 + 5 = 35 across, 7 + 4 = 11 down. p is
    // empty, so its content also ends at 11.
    EXPECT_EQ(p->GetParentCanvasLeft(), 35);
    EXPECT_EQ(p->GetParentCanvasTop(), 11);
    EXPECT_TRUE(p->IsFirstPage());
    EXPECT_FLOAT_EQ(p->PageBottom(), 11);
}

TEST(HtLayoutPositioning, TreeChangesBetweenPassesLeaveChainsClean) {
    auto d = LayoutBody(u"<div id=a style='height:10px'><div id=x style='display:inline-block;width:10px;height:10px'></div>"
                        u"<div id=y style='height:10px'></div></div><div id=b style='height:10px'></div>");
    TElement* a = ElementById(d.get(), u"a");
    TElement* b = ElementById(d.get(), u"b");
    b->Add(ElementById(d.get(), u"x"));      // moved into another flow
    ElementById(d.get(), u"y")->CSS(u"display:none");  // hidden
    // Styles are recalculated before the layout so that the display:none just set on y is in
    // effect during the pass.
    d->RecalcStyles();
    d->CalcSize(800, 0);
    TElement* y = ElementById(d.get(), u"y");
    y->GetParentElement()->DeleteChild(y);  // deleted after the pass
    d->CalcSize(800, 0);
    for (TElement* e : {a, b}) {
        int n = 0;
        // An element without a flow counts as an empty chain. Each block must name the flow it was
        // reached through; one left over from before x moved would not, and the assert stops the
        // walk there.
        for (THtLineBlock* l = e->SelfFlow ? e->SelfFlow->FirstBlock : nullptr; l; l = e->SelfFlow->NextInChain(l)) {
            ASSERT_EQ(l->Flow(), e->SelfFlow.get());
            ++n;
        }
        if (e == b) {
            EXPECT_EQ(n, 1);
        }
    }
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"x").Top, 15);  // half the leading above it
    a->GetParentElement()->DeleteChild(a);
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"x").Top, 5);
}

TEST(HtLayoutPositioning, TheBookLaysOutTheSameTwice) {
    const std::filesystem::path dir = std::filesystem::path(QMT_BOOK_DIR);
    test::RegisterReplacedTestElement();
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    // Set before the load, so that requests made during it are answered from the book's directory.
    // A file that does not exist gives an empty string.
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        const std::filesystem::path p = dir / rtl::Utf16ToUtf8(Url);
        return std::filesystem::exists(p) ? FileToStr(rtl::Utf8ToUtf16(p.string())) : UString();
    };
    d->LoadfromFile(rtl::Utf8ToUtf16((dir / "print.html").string()));
    d->CalcSize(800, 0);
    std::vector<TRectF> first;
    // Rectangles are kept in document order, elements only. The second walk pairs them by index,
    // which works because the test does not edit the tree in between.
    for (THtNode* n = d.get(); n; n = n->NextNode())
        if (auto* e = dynamic_cast<TElement*>(n)) first.push_back(e->BorderRect);
    const float width = d->ContentWidth, height = d->ContentHeight;
    // Two infinite sizes would compare equal below, so finiteness is checked on its own.
    EXPECT_TRUE(std::isfinite(width) && std::isfinite(height));
    EXPECT_GE(width, 800);
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(d->ContentWidth, width);
    EXPECT_FLOAT_EQ(d->ContentHeight, height);
    size_t i = 0, moved = 0;
    for (THtNode* n = d.get(); n; n = n->NextNode())
        if (auto* e = dynamic_cast<TElement*>(n)) {
            const TRectF& r = e->BorderRect;
            // Edges are compared exactly, with no rounding allowance: the same input should give
            // the same numbers again.
            if (i < first.size() && (r.Left != first[i].Left || r.Top != first[i].Top || r.Right != first[i].Right ||
                                     r.Bottom != first[i].Bottom)) {
                ++moved;
                ADD_FAILURE() << rtl::Utf16ToUtf8(e->fTag) << " moved from " << first[i].Left << "," << first[i].Top
                              << " to " << r.Left << "," << r.Top;
            }
            ++i;
        }
    EXPECT_EQ(moved, 0u);
}

}  // namespace
}  // namespace qmt
