// Column widths: automatic, percentage and fixed columns in tables of given
// and of open width, spans, fixed layout, the loops' ends, and user resizing
// through column descriptors.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <cmath>
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::LayoutBody;

// The default id suits the tests with one table under test; a second table in the same document
// needs its id passed.
TTableElement* TableOf(THtDocument* D, const UString& Id = u"t") {
    return dynamic_cast<TTableElement*>(ElementById(D, Id));
}

// A box of fixed width gives its cell a known content width, so the expected column widths can be
// worked out without measuring text.
UString Box(int W) { return u"<div style=\"width:" + rtl::IntToStr(W) + u"px;height:10px\"></div>"; }

float Pixels(const TTableElement* T, int32_t Col) { return T->Columns->Cols[size_t(Col)].GetPixels(); }

// Expected widths here rest on gaps of 2 pixels around and between columns: n columns leave the
// table's width less 2 * (n + 1). With cellpadding=0 the cells add nothing of their own.
TEST(HtTableWidths, AutomaticColumnsShareTheRestByTheirContent) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:1000px\"><tr><td>" + Box(100) + u"<td>" + Box(200) +
                        u"<td>" + Box(300) + u"</table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_FLOAT_EQ(t->InnerWidth, 1000);
    // Three columns have four gaps, so 1000 - 8 = 992 pixels are shared. In the ratio 100:200:300
    // the first column gets about 165.33.
    EXPECT_NEAR(Pixels(t, 0) + Pixels(t, 1) + Pixels(t, 2), 992, 0.01);
    EXPECT_NEAR(Pixels(t, 1), 2 * Pixels(t, 0), 0.01);
    EXPECT_NEAR(Pixels(t, 2), 3 * Pixels(t, 0), 0.01);
}

TEST(HtTableWidths, PercentageColumnsBecomePixelsOfAGivenWidth) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:400px\"><tr><td style=\"width:50%\">" + Box(10) +
                        u"<td>" + Box(10) + u"</table>");
    TTableElement* t = TableOf(d.get());
    // The percentage is taken of the width without its three gaps: 50% of 400 - 6 is 197, and the
    // automatic column gets the other 197.
    EXPECT_FLOAT_EQ(Pixels(t, 0), 197);
    EXPECT_FLOAT_EQ(Pixels(t, 1), 197);
}

TEST(HtTableWidths, PercentagesOfAnOpenWidthAreScaledToAHundredAlone) {
    auto d = LayoutBody(u"<table id=t cellpadding=0><tr><td style=\"width:40%\">" + Box(10) +
                        u"<td style=\"width:40%\">" + Box(10) + u"</table><table id=u cellpadding=0><tr>"
                        u"<td style=\"width:40%\">" + Box(10) + u"<td style=\"width:40%\">" + Box(10) + u"<td>" +
                        Box(10) + u"</table>");
    for (int32_t i = 0; i < 2; ++i) {
        // Both columns are percentages adding up to 80, so each grows by 100/80, from 40 to 50.
        EXPECT_FLOAT_EQ(TableOf(d.get())->Columns->Cols[size_t(i)].Width.Value(), 50);
        // Here a third, automatic column can take the remaining 20 percent, so the given values
        // stay.
        EXPECT_FLOAT_EQ(TableOf(d.get(), u"u")->Columns->Cols[size_t(i)].Width.Value(), 40);
    }
}

TEST(HtTableWidths, AWideCellsMinimumScalesTheColumnsItSpans) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:10px\"><tr><td>" + Box(20) + u"<td>" + Box(60) +
                        u"<tr><td colspan=2>" + Box(160) + u"</table>");
    TTableElement* t = TableOf(d.get());
    // On their own the columns need 20 + 60 = 80 pixels; the spanning cell needs 160 and raises
    // their sum to that. The table's 10 pixels are too few to matter.
    EXPECT_FLOAT_EQ(t->Columns->TotalMinWidth(), 160);
    EXPECT_FLOAT_EQ(t->MinContentWidth, 160);
}

TEST(HtTableWidths, AGivenWidthBelowTheMinimumGrows) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:50px\"><tr><td>" + Box(40) + u"<td>" + Box(40) +
                        u"</table>");
    // Two boxes of 40 and three gaps of 2 make 86, which wins over the given 50.
    EXPECT_FLOAT_EQ(TableOf(d.get())->InnerWidth, 86);
}

TEST(HtTableWidths, FixedLayoutMeasuresTheFirstRowAndSharesTheRest) {
    auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:400px;table-layout:fixed\"><tr><td>a<td>b<td>c"
                        u"<tr><td>" + Box(300) + u"<td>x<td>y</table>");
    TTableElement* t = TableOf(d.get());
    // The first row gives no widths, so the columns are equal: (400 - 8) / 3, about 130.67. The
    // box of 300 in the second row would widen column 0 if that row were measured.
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(Pixels(t, i), 392.0f / 3, 0.01) << i;
}

// A distribution loop that did not end would hang this test instead of failing an expectation.
TEST(HtTableWidths, DistributionAlwaysEnds) {
    // An empty table of a given width, and rounding that leaves fractions over.
    auto empty = LayoutBody(u"<table id=t style=\"width:500px\"></table>");
    EXPECT_EQ(TableOf(empty.get())->ColCount(), 0);
    UString cells;
    // The boxes run from 7 to 34 pixels, 205 in all, so every table width tried below is less than
    // its content needs.
    for (int i = 0; i < 10; ++i) cells += u"<td>" + Box(7 + i * 3);
    // Steps of 0.7 give fractional widths, which leave remainders that do not divide evenly among
    // ten columns. The percentage cell and the span in the second row add their own demands to the
    // same columns.
    for (double w = 60; w < 200; w += 0.7) {
        auto d = LayoutBody(u"<table id=t cellpadding=0 style=\"width:" + rtl::FloatToStr(w) + u"px\"><tr>" + cells +
                            u"<tr><td style=\"width:33%\">" + Box(1) + u"<td colspan=3>" + Box(50) + u"</table>");
        EXPECT_TRUE(std::isfinite(TableOf(d.get())->InnerWidth));
    }
}

TEST(HtTableWidths, ResizingAColumnReachesEveryTableOfTheId) {
    const UString table = u"<table id=t cellpadding=0><tr><td>" + Box(50) + u"<td>" + Box(50) + u"</table>";
    auto d = LayoutBody(table + table);
    TTableElement* first = nullptr;
    TTableElement* second = nullptr;
    // Both tables carry the id t, so a lookup by id cannot tell them apart; the walk over the
    // body's children takes them in order.
    for (THtNode* n = d->BodyElement->GetNode(0); n; n = n->NextSibling())
        if (auto* t = dynamic_cast<TTableElement*>(n)) (first ? second : first) = t;
    ASSERT_NE(second, nullptr);
    // Set on a cell of the first table alone; the layout after it has to carry the width to the
    // second.
    first->BodyCell(0)->SetUserWidth(150);
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(Pixels(first, 0), 150);
    EXPECT_FLOAT_EQ(Pixels(second, 0), 150);
    // The widths went into column descriptors.
    EXPECT_EQ(first->ColDescCount, 2);
    EXPECT_EQ(first->ColDesc[0]->GetAttribute(u"width"), u"150");
}

TEST(HtTableWidths, APercentageDescriptorWithoutPixelsKeepsItsValue) {
    auto d = LayoutBody(u"<table id=t cellpadding=0><tr><td style=\"width:25%\"><td></table>");
    TTableElement* t = TableOf(d.get());
    // Nothing to share: the percentage of nothing, and an empty column.
    t->InnerWidth = 0;
    // Clearing the minimum widths leaves no pixels to derive a share from, and the table's inner
    // width is already zero.
    for (TTableColumn& c : t->Columns->Cols) c.MinWidth = 0;
    t->Columns->Cols[1].Width.SetFPixels(0);
    // Called directly, so that it works on the values set by hand above.
    t->Columns->PrepareColTags();
    // Writing the computed pixels would turn 25% into a width of nothing; the descriptor keeps the
    // percentage.
    EXPECT_EQ(t->ColDesc[0]->GetAttribute(u"width"), u"25%");
}

}  // namespace
}  // namespace qmt
