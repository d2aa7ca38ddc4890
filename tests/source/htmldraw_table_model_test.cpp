// The table model: grid columns and clipped spans, the column limit, the
// lookups, the CSV text, and the lists that follow rows leaving the table.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <random>
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::LayoutBody;

// Builds tables from markup and checks the grid that results: the column and clipped spans of each
// cell, the lookups that use them, and the row lists after rows or sections are deleted or
// replaced. Changes to the tree are followed by CalcSize before the new row count is read, since
// deleting a row only marks the table for preparation. Several tests paint afterwards to show that
// layout and drawing get through the changed model without touching elements that are gone. The
// lookups by id give null for a missing element or one of another class.
TTableElement* TableOf(THtDocument* D, const UString& Id = u"t") {
    return dynamic_cast<TTableElement*>(ElementById(D, Id));
}

TTableCell* CellOf(THtDocument* D, const UString& Id) { return dynamic_cast<TTableCell*>(ElementById(D, Id)); }

// Paints the document once on a plain target.
void PaintOnce(THtDocument* D) {
    rtl::TObject target;
    D->Surface->SetCanvas(&target);
    // Nothing drawn is compared; the tests only need the paint pass to finish.
    D->Draw(&target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
}

TEST(HtTableModel, TheRegistryMakesTablesRowsAndCells) {
    auto d = LayoutBody(u"<table id=t><tr id=r><td id=a>a</td><th id=b>b</th></tr></table>");
    ASSERT_NE(TableOf(d.get()), nullptr);
    EXPECT_NE(dynamic_cast<TTableRow*>(ElementById(d.get(), u"r")), nullptr);
    EXPECT_NE(CellOf(d.get(), u"a"), nullptr);
    // A th must be the same cell class as a td, as CellOf casts both to TTableCell.
    EXPECT_NE(CellOf(d.get(), u"b"), nullptr);
    // Rows straight under the table move into a made section.
    TTableElement* t = TableOf(d.get());
    ASSERT_NE(t->TBody, nullptr);
    EXPECT_EQ(t->TBody->Parent(), t);
    EXPECT_EQ(ElementById(d.get(), u"r")->Parent(), t->TBody);
    EXPECT_EQ(t->RowCount(), 1);
}

struct TGridCase {
    const char16_t* Html;
    int32_t ColCount;
    // Col and ColSpan of the cells a, b, c (-1: no such cell).
    int32_t Col[3];
    // The span after clipping, which can be smaller than the colspan in the markup.
    int32_t Span[3];
};

TEST(HtTableModel, CellsGetTheirGridColumnsAndClippedSpans) {
    // Columns in which no cell starts can drop out of the grid. In the lone row, a and b ask for 2
    // + 3 columns, but cells start only in the first and third, so two columns remain and both
    // spans shrink to 1. With five single cells below, every column has a start and the spans stay
    // 2 and 3.
    const TGridCase cases[] = {
        // Wide cells above five single ones.
        {u"<tr><td id=a colspan=2>x<td id=b colspan=3>x<tr><td>1<td>2<td id=c>3<td>4<td>5", 5, {0, 2, 2}, {2, 3, 1}},
        // A lone row of wide cells: no column holds a cell start beyond the first of each.
        {u"<tr><td id=a colspan=2>x<td id=b colspan=3>x", 2, {0, 1, -1}, {1, 1, -1}},
        // Rows of one wide cell each.
        {u"<tr><td id=a colspan=2>x<tr><td id=b colspan=2>y", 1, {0, 0, -1}, {1, 1, -1}},
        // A wide cell above two single ones stays.
        {u"<tr><td id=a colspan=2>x<tr><td id=b>1<td id=c>2", 2, {0, 0, 1}, {2, 1, 1}},
        // A row span pushes the next row's cells right.
        {u"<tr><td id=a rowspan=3>x<td>y<tr><td id=b>1", 2, {0, 1, -1}, {1, 1, -1}},
        // Spans far beyond the grid end inside it; what does not fit beside them stays inside too.
        {u"<tr><td id=a colspan=5000>x<td id=b colspan=70000>y<td id=c colspan=-3>z<tr><td>1<td>2<td>3", 1023,
         {0, -1, -1}, {1023, -1, -1}},
        {u"<tr><td id=a colspan=1000>x<td id=b colspan=70000>y", 2, {0, 1, -1}, {1, 1, -1}},
    };
    for (const TGridCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Html));
        auto d = LayoutBody(UString(u"<table id=t>") + c.Html + u"</table>");
        TTableElement* t = TableOf(d.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->ColCount(), c.ColCount);
        const char16_t* ids[3] = {u"a", u"b", u"c"};
        for (int i = 0; i < 3; ++i) {
            // A -1 skips the check even where the markup has the cell, as with b and c beside the
            // colspan of 5000.
            if (c.Col[i] < 0) continue;
            TTableCell* cell = CellOf(d.get(), ids[i]);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->Col(), c.Col[i]) << i;
            EXPECT_EQ(cell->ColSpan(), c.Span[i]) << i;
            EXPECT_LE(cell->Col() + cell->ColSpan(), t->ColCount()) << i;
        }
    }
}

TEST(HtTableModel, SpansKeepTheirAttributesAndRowSpansAreClipped) {
    auto d = LayoutBody(
        u"<table id=t><tr><td id=a colspan=2 rowspan=3>x<td id=b colspan=3 rowspan=0>y<td id=c rowspan=x>z"
        u"<tr><td id=n>n</table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_EQ(CellOf(d.get(), u"a")->GetAttribute(u"colspan"), u"2");
    // The table has two rows, so a rowspan of 3 ends at 2. A rowspan of 0 and one that is no
    // number both count as 1.
    EXPECT_EQ(CellOf(d.get(), u"a")->RowSpan(), 2);
    EXPECT_EQ(CellOf(d.get(), u"b")->RowSpan(), 1);
    EXPECT_EQ(CellOf(d.get(), u"c")->RowSpan(), 1);
    // The row span of a still covers the second row, so n goes to its right. The second column of
    // a holds no cell start and drops out, which leaves n in column 1.
    EXPECT_EQ(CellOf(d.get(), u"n")->Col(), 1);
    EXPECT_TRUE(t->TableFlags.Contains(tfHasRowspans));
}

TEST(HtTableModel, HugeSpansStayInsideTheGridAndLayOut) {
    // The rowspan is the largest int32_t, so adding a row index to it unclipped could overflow.
    // The zero and negative spans test the other end of the range.
    auto d = LayoutBody(
        u"<table id=t><colgroup><col span=100000000><col span=0><col span=-4></colgroup>"
        u"<tr><td colspan=5000 rowspan=2147483647>a<td colspan=70000>b<td colspan=-3>c"
        u"<tr><td>1<td>2<tr><td>3</table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_LE(t->ColCount(), HtMaxTableColumns);
    EXPECT_LE(t->ColDescCount, HtMaxTableColumns);
    for (int32_t r = 0; r < t->RowCount(); ++r)
        for (int32_t i = 0; i < t->Row(r)->Count(); ++i)
            if (auto* c = dynamic_cast<TTableCell*>(t->Row(r)->GetNode(i))) {
                EXPECT_LE(c->Col() + c->ColSpan(), t->ColCount());
                EXPECT_LE(r + c->RowSpan(), t->RowCount());
            }
    ASSERT_NE(t->Columns, nullptr);
    // The column list must have exactly one entry for each grid column, however many the col
    // elements ask for.
    EXPECT_EQ(t->Columns->Count(), t->ColCount());
    PaintOnce(d.get());
}

TEST(HtTableModel, TooManyColumnsRaiseAndLeaveTheModelSafe) {
    UString row;
    for (int i = 0; i < 1100; ++i) row += u"<td>x";
    auto d = LayoutBody(u"<table id=t><tr>" + row + u"</table>");
    TTableElement* t = TableOf(d.get());
    // The style pass keeps the document showing the columns that fit.
    EXPECT_EQ(t->ColCount(), HtMaxTableColumns);
    // Layout swallowed the excess of 1100 cells, but a direct call reports it. The cells must
    // still have columns inside the grid after the exception, because later layout and painting
    // index by them.
    try {
        t->SetCellsColRow();
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Too many table columns");
    }
    for (int32_t i = 0; i < t->Row(0)->Count(); ++i)
        if (auto* c = dynamic_cast<TTableCell*>(t->Row(0)->GetNode(i))) {
            EXPECT_LT(c->Col(), t->ColCount());
        }
    // One more than the 1023 columns that the grid cases reach.
    EXPECT_THROW(t->SetColCount(1024), rtl::Exception);
    d->CalcSize(800, 0);
    EXPECT_EQ(t->Columns->Count(), t->ColCount());
}

TEST(HtTableModel, LookupsFindCellsAndRaiseOutsideTheRows) {
    auto d = LayoutBody(
        u"<table id=t><thead><tr><th id=h0>h<th id=h1>i</thead><tbody><tr><td id=a colspan=2>a<tr><td id=b>b"
        u"<td id=c>c</tbody></table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_EQ(t->HeaderCount(), 1);
    // The column comes first and the row second. In row 1, column 1 is covered by the wide cell a,
    // so the lookup returns a although it starts in column 0.
    EXPECT_EQ(t->GetCells(1, 0), CellOf(d.get(), u"h1"));
    EXPECT_EQ(t->GetCells(1, 1), CellOf(d.get(), u"a"));
    EXPECT_EQ(t->HeaderCell(0), CellOf(d.get(), u"h0"));
    // This gives c from the second body row, not a, which merely covers column 1 in the first.
    EXPECT_EQ(t->BodyCell(1), CellOf(d.get(), u"c"));
    EXPECT_EQ(t->LastCell(), CellOf(d.get(), u"c"));
    // The walk goes on from the last header cell into the body and ends with null after the last
    // cell.
    EXPECT_EQ(CellOf(d.get(), u"h1")->NextCell(), CellOf(d.get(), u"a"));
    EXPECT_EQ(CellOf(d.get(), u"c")->NextCell(), nullptr);
    // One header row and two body rows make 0 to 2 valid, so 3 is the first index past the end.
    for (int32_t row : {3, -1}) {
        try {
            t->GetCells(0, row);
            FAIL() << row;
        } catch (const rtl::ERangeError& e) {
            EXPECT_EQ(e.Message(), u"Table row index out of range");
        }
    }
}

TEST(HtTableModel, CsvQuotesCellsAndRepeatsWideOnes) {
    auto d = LayoutBody(
        u"<table id=t><tr><td>a \"b\"  </td><td>c</td></tr><tr><td colspan=2>d</td></tr>"
        u"<tr><td rowspan=2>e<td>f<tr><td>g</table>");
    // Fields are separated by tabs and rows by CR LF, with none after the last row. Inner quotes
    // are doubled and trailing spaces are gone. A cell with colspan=2 appears twice, while a place
    // covered by a row span from above stays an empty field without quotes, as before "g".
    EXPECT_EQ(TableOf(d.get())->AsCSV(),
              u"\"a \"\"b\"\"\"\t\"c\"\r\n\"d\"\t\"d\"\r\n\"e\"\t\"f\"\r\n\t\"g\"");
}

TEST(HtTableModel, RowsLeavingTheTableLeaveItsLists) {
    auto d = LayoutBody(u"<table id=t><thead><tr id=h><th>h</thead><tbody id=s><tr id=a><td>a<tr id=b><td>b"
                        u"</tbody></table>");
    TTableElement* t = TableOf(d.get());
    ASSERT_EQ(t->RowCount(), 3);
    // A row freed by a script.
    TElement* b = ElementById(d.get(), u"b");
    // The element is freed here, so b must not be used again. The flag makes the next CalcSize
    // rebuild the row list.
    b->Parent()->DeleteChild(b);
    EXPECT_TRUE(t->TableFlags.Contains(tfNeedPrepare));
    d->CalcSize(800, 0);
    EXPECT_EQ(t->RowCount(), 2);
    // A section replaced through its markup, then a row added.
    ElementById(d.get(), u"s")->SetInnerHTML(u"<tr><td>x</td></tr><tr><td>y</td></tr><tr><td>z</td></tr>");
    d->CalcSize(800, 0);
    // The header row plus the three new body rows.
    EXPECT_EQ(t->RowCount(), 4);
    TElement* thead = t->THead;
    thead->Parent()->DeleteChild(thead);
    // The section pointer has to be cleared at once, before the next layout, or it would point to
    // a freed element.
    EXPECT_EQ(t->THead, nullptr);
    d->CalcSize(800, 0);
    PaintOnce(d.get());
    EXPECT_EQ(t->RowCount(), 3);
    // The whole table's content replaced.
    t->SetInnerHTML(u"<tr><td>1</td></tr>");
    d->CalcSize(800, 0);
    EXPECT_EQ(t->RowCount(), 1);
    EXPECT_EQ(t->AsCSV(), u"\"1\"");
}

TEST(HtTableModel, AttributesSetSpacingPaddingAndBorders) {
    auto d = LayoutBody(
        u"<table id=t cellspacing=5 cellpadding=3 border><tr><td id=a>a</table>"
        u"<table id=u cellspacing=-4 cellpadding=-2 border=-1><tr><td id=b>b</table>");
    TTableElement* t = TableOf(d.get());
    EXPECT_EQ(t->HCellSpacing, 5);
    EXPECT_EQ(t->CellPadding, 3);
    // A border attribute without a value means a width of 1, and the cells get that border too.
    EXPECT_EQ(t->CellBorderWidth, 1);
    EXPECT_FLOAT_EQ(CellOf(d.get(), u"a")->BaseStyle()->BorderObject()->B[0].FW(), 1);
    TTableElement* u = TableOf(d.get(), u"u");
    // Negative values are not taken over: spacing is 2 and padding 1, while the border goes to 0.
    EXPECT_EQ(u->HCellSpacing, 2);
    EXPECT_EQ(u->CellPadding, 1);
    EXPECT_EQ(u->CellBorderWidth, 0);
}

TEST(HtTableModel, RandomTablesLayOutPaintAndChangeSafely) {
    // The fixed seed repeats the same number sequence in each run. No results are compared; the
    // test looks for crashes and exceptions while tables are laid out, painted, cut and resized.
    std::mt19937 rng(28);
    // The list must not be empty, as its size is the divisor.
    auto pick = [&](std::initializer_list<const char16_t*> L) { return UString(L.begin()[rng() % L.size()]); };
    for (int round = 0; round < 40; ++round) {
        UString html = u"<table id=t" + pick({u"", u" border", u" cellspacing=0", u" style=\"border-collapse:collapse\"",
                                              u" style=\"width:300px;table-layout:fixed\"", u" style=\"width:40%\"",
                                              u" style=\"display:inline-table;direction:rtl\""}) +
                       u">";
        // The cast comes before the subtraction because the generator's numbers are unsigned and 0
        // - 1 would wrap. The span runs from -1 to 3.
        if (rng() % 2) html += u"<colgroup><col span=" + rtl::IntToStr(int32_t(rng() % 5) - 1) + u" width=30></colgroup>";
        if (rng() % 3 == 0) html += u"<caption>c</caption>";
        const int rows = int(rng() % 6);
        for (int r = 0; r < rows; ++r) {
            html += r == 0 && rng() % 2 ? u"<thead><tr>" : u"<tr>";
            const int cells = int(rng() % 5);
            for (int c = 0; c < cells; ++c)
                html += u"<td colspan=" + rtl::IntToStr(int32_t(rng() % 4)) + u" rowspan=" +
                        rtl::IntToStr(int32_t(rng() % 4)) + pick({u"", u" style=\"width:50%\"", u" style=\"width:20px\"",
                                                                 u" style=\"display:none\""}) +
                        u">" + pick({u"x", u"long words here", u"<table><tr><td>in<td>ner</table>", u""}) + u"</td>";
            html += u"</tr>";
            // Nested tables contain no thead, so a match in the first row means that this loop
            // opened one.
            if (html.find(u"<thead>") != UString::npos && r == 0) html += u"</thead>";
        }
        html += u"</table>";
        SCOPED_TRACE(rtl::Utf16ToUtf8(html));
        auto d = LayoutBody(html);
        TTableElement* t = TableOf(d.get());
        ASSERT_NE(t, nullptr);
        PaintOnce(d.get());
        t->AsCSV();
        // Tables without rows occur, and a row count of 0 would be a division by zero below.
        if (t->RowCount() > 0) {
            TTableRow* r = t->Row(int32_t(rng() % uint32_t(t->RowCount())));
            r->Parent()->DeleteChild(r);
        }
        d->CalcSize(int32_t(200 + rng() % 600), 0);
        PaintOnce(d.get());
        // GetCells raises for a row outside the table, so the count is checked first; a row
        // without cells is covered by the null check.
        if (TTableCell* c = t->RowCount() > 0 ? t->GetCells(0, 0) : nullptr) c->SetUserWidth(int32_t(rng() % 200));
        d->CalcSize(800, 0);
        PaintOnce(d.get());
    }
}

}  // namespace
}  // namespace qmt
