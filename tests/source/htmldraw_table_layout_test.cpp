// Table layout: cells placed from the columns under separate and collapsed
// borders and right-to-left, row heights with spacing, a given height and
// row spans.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::LayoutBody;

// Each test lays out a small HTML table through LayoutBody and compares border boxes and table
// fields with pixel values that follow from the cell sizes, a default spacing of 2 and the
// borders. Tests that measure boxes set cellpadding=0, so padding adds nothing to the sums.
// Elements are found by id, and this lookup gives null when the id is no table. The pointers
// belong to the document, so it has to stay alive while they are used.
TTableElement* TableOf(THtDocument* D) { return dynamic_cast<TTableElement*>(ElementById(D, u"t")); }

// A block of W x H pixels as cell content.
UString Box(int W, int H) {
    // The fixed size keeps the expected numbers independent of fonts and text width.
    return u"<div style=\"width:" + rtl::IntToStr(W) + u"px;height:" + rtl::IntToStr(H) + u"px\"></div>";
}

struct TPlacementCase {
    const char16_t* Name;
    const char16_t* Table;  // attributes and style of the table
    const char16_t* Cell;   // style of both cells
    // Expected edges in pixels: both sides of cell a and the left side of cell b.
    float Left0, Right0, Left1;
};

TEST(HtTableLayout, CellsStandAtTheColumnPositions) {
    // Separate: 2 + 100 = 102, and one more spacing puts b at 104. Right to left the same widths
    // run from the other side, so a takes 104 to 204 and b starts at 2. Collapsed, b starts at 99
    // while a ends at 101, as they share the 2 pixel border.
    const TPlacementCase cases[] = {
        {u"separate", u"cellpadding=0", u"width:100px", 2, 102, 104},
        {u"cellspacing 5", u"cellpadding=0 cellspacing=5", u"width:100px", 5, 105, 110},
        {u"right to left", u"cellpadding=0 style=\"direction:rtl\"", u"width:100px", 104, 204, 2},
        {u"collapsed", u"cellpadding=0 style=\"border-collapse:collapse\"", u"width:100px;border:2px solid black", 0,
         101, 99},
    };
    for (const TPlacementCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Name));
        // The id stands before the style, so the first "%s" found is the id's placeholder in each
        // copy.
        const UString cell = UString(u"<td id=%s style=\"") + c.Cell + u"\">" + Box(50, 20) + u"</td>";
        UString a = cell, b = cell;
        a.replace(a.find(u"%s"), 2, u"a");
        b.replace(b.find(u"%s"), 2, u"b");
        auto d = LayoutBody(UString(u"<table id=t ") + c.Table + u"><tr>" + a + b + u"</tr></table>");
        const rtl::TRectF r0 = BorderBox(d.get(), u"a"), r1 = BorderBox(d.get(), u"b");
        EXPECT_FLOAT_EQ(r0.Left, c.Left0);
        EXPECT_FLOAT_EQ(r0.Right, c.Right0);
        EXPECT_FLOAT_EQ(r1.Left, c.Left1);
    }
}

TEST(HtTableLayout, RowsStackWithTheVerticalSpacing) {
    auto d = LayoutBody(u"<table id=t cellpadding=0><tr id=r0><td>" + Box(50, 20) + u"</td></tr><tr id=r1><td>" +
                        Box(50, 20) + u"</td></tr></table>");
    TTableElement* t = TableOf(d.get());
    // Two rows of 20 plus four spacings of 2; the second row starts at 2 + 20 + 2 = 24.
    EXPECT_FLOAT_EQ(t->InnerHeight, 48);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r0").Top, 2);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r1").Top, 24);
}

TEST(HtTableLayout, WhatFollowsATableStartsBelowIt) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"border:3px solid black\"><tr><td>" + Box(50, 20) +
                        u"</td></tr></table><div id=after>x</div>");
    const rtl::TRectF t = BorderBox(d.get(), u"t");
    EXPECT_FLOAT_EQ(t.Height(), 20 + 3 * 2 + 6);
    EXPECT_FLOAT_EQ(t.Width(), 50 + 4 + 6);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"after").Top, t.Bottom);
}

TEST(HtTableLayout, AGivenHeightGrowsTheRowsAlike) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"height:300px\"><tr id=r0><td>" + Box(50, 50) +
                        u"</td></tr><tr id=r1><td>" + Box(50, 50) + u"</td></tr></table>");
    // The two rows and one spacing of 2 make up the given height: 149 + 2 + 149 = 300.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r0").Height(), 149);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r1").Height(), 149);
}

TEST(HtTableLayout, ARowSpanningCellFitsItsContent) {
    auto d = LayoutBody(u"<table id=t cellpadding=0><tr id=r0><td id=s rowspan=2>" + Box(50, 100) + u"</td><td>" +
                        Box(50, 20) + u"</td></tr><tr id=r1><td>" + Box(50, 20) + u"</td></tr></table>");
    // Alone the rows would give 20 + 2 + 20 = 42 for the spanning cell; the missing 58 is split
    // evenly, so each row grows by 29.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r0").Height(), 49);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r1").Height(), 49);
    // The spanning cell covers both rows and the spacing between them.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"s").Height(), 100);
}

TEST(HtTableLayout, SpacingsFromTheStyleFollowItAndAHostsOwnStays) {
    auto d = LayoutBody(u"<table id=t style=\"border-collapse:collapse\"><tr><td>a</td></tr></table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_EQ(t->HCellSpacing, 0);
    t->BaseStyle()->BorderCollapse = bcSeparate;
    t->CalcContentMinMax();
    EXPECT_EQ(t->HCellSpacing, 2);
    EXPECT_EQ(t->VCellSpacing, 2);
    // A value set from outside must survive the next CalcContentMinMax, although that same call
    // took the spacing from the style before.
    t->HCellSpacing = 7;
    t->CalcContentMinMax();
    EXPECT_EQ(t->HCellSpacing, 7);
}

TEST(HtTableLayout, HeadersComeFirstAndCaptionsSitAbove) {
    auto d = LayoutBody(u"<table id=t cellpadding=0><caption id=c>" + Box(10, 30) + u"</caption><tfoot><tr id=f><td>" +
                        Box(10, 10) + u"</td></tr></tfoot><thead><tr id=h><td>" + Box(10, 10) +
                        u"</td></tr></thead><tbody><tr id=b><td>" + Box(10, 10) + u"</td></tr></tbody></table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_EQ(t->Row(0), ElementById(d.get(), u"h"));
    // The caption's 30 pixels plus one spacing of 2, although the footer comes before the header
    // in the markup.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"h").Top, 32);
    EXPECT_LT(BorderBox(d.get(), u"h").Top, BorderBox(d.get(), u"f").Top);
    EXPECT_EQ(t->HeaderHeight(), 10);
}

}  // namespace
}  // namespace qmt
