// Cell mode of the selection inside tables: a rectangle of cells between two
// corners, nested tables taken to the outer cell, single cells.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::LayoutBody;

// Gives null for an element that is not a table cell, so callers must pass the id of a td and not
// that of the table itself.
TTableCell* Cell(THtDocument* D, const UString& Id) { return dynamic_cast<TTableCell*>(ElementById(D, Id)); }

// Three rows of three cells; the digits of an id are row and column, counted from zero, so c12
// ends the middle row. The end tags of cells and rows are left out and the parser has to supply
// them.
const char16_t* const Grid =
    u"<table id=t><tr><td id=c00>a<td id=c01>b<td id=c02>c<tr><td id=c10>d<td id=c11>e<td id=c12>f"
    u"<tr><td id=c20>g<td id=c21>h<td id=c22>i</table>";

TEST(HtTableSelection, TwoCornersSelectTheRectangleBetweenThem) {
    auto d = LayoutBody(Grid);
    TDocSelection* s = d->Selection.get();
    s->SetStartElement(Cell(d.get(), u"c00"), 0);
    s->SetEndElement(Cell(d.get(), u"c12"), 1);
    EXPECT_TRUE(s->CellMode);
    EXPECT_TRUE(s->SingleTable);
    // c00 to c12 spans rows 0 and 1 and columns 0 to 2, hence two by three.
    EXPECT_EQ(s->SelectedRows(), 2);
    EXPECT_EQ(s->SelectedCols(), 3);
    EXPECT_TRUE(s->InSelection(Cell(d.get(), u"c11")));
    EXPECT_TRUE(s->InSelection(Cell(d.get(), u"c02")));
    // c20 lies in row 2, below the lower corner, though its column is within the range.
    EXPECT_FALSE(s->InSelection(Cell(d.get(), u"c20")));
    EXPECT_TRUE(s->IsTopSelectedCell(Cell(d.get(), u"c11")));
    EXPECT_EQ(s->FirstCell(), Cell(d.get(), u"c00"));
    EXPECT_EQ(s->LastCell(), Cell(d.get(), u"c12"));
}

TEST(HtTableSelection, ACornerInANestedTableIsItsOuterCell) {
    auto d = LayoutBody(u"<table id=t><tr><td id=a>a<td id=b><table><tr><td id=in>x</table></table>");
    TDocSelection* s = d->Selection.get();
    s->SetStartElement(Cell(d.get(), u"a"), 0);
    s->SetEndElement(Cell(d.get(), u"in"), 1);
    EXPECT_TRUE(s->CellMode);
    EXPECT_TRUE(s->SingleTable);
    // The end was set to the inner cell, but the corner moves out to b, the cell that shares a
    // table with the start.
    EXPECT_EQ(s->EndElement(), Cell(d.get(), u"b"));
    EXPECT_FALSE(s->IsTopSelectedCell(Cell(d.get(), u"in")));
}

TEST(HtTableSelection, OneCellAloneIsASelectionAndTwoCellsGiveTheirText) {
    auto d = LayoutBody(Grid);
    TDocSelection* s = d->Selection.get();
    s->SetStartElement(Cell(d.get(), u"c00"), 0);
    s->SetEndElement(Cell(d.get(), u"c01"), 1);
    EXPECT_EQ(d->GetSelectedText(), u"a b");
    // The start is still c00, so both corners now name the same cell.
    s->SetEndElement(Cell(d.get(), u"c00"), 1);
    EXPECT_TRUE(s->CellMode);
    EXPECT_FALSE(s->Empty());
    EXPECT_EQ(s->SelectedCols(), 1);
}

}  // namespace
}  // namespace qmt
