// Table editing: rows and columns inserted and deleted, spans changed,
// columns moved, the body sorted and grouped, header cells dragged onto
// headers and group boxes, and the operations reached from scripts.
#include "htmldraw.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include "rtl/typinfo.h"
#include "support/layout_test_support.h"
#include "support/mouse_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::LayoutBody;
using test::TMouseDocument;

// The cast gives null when the id belongs to an element of another kind, and the tests use the
// result unchecked, so a missing table ends in a null access and not in a failed expectation.
TTableElement* TableOf(THtDocument* D, const UString& Id = u"t") {
    return dynamic_cast<TTableElement*>(ElementById(D, Id));
}
TTableCell* CellOf(THtDocument* D, const UString& Id) { return dynamic_cast<TTableCell*>(ElementById(D, Id)); }

// A cell's or row's text without the separators the inner text ends it with.
UString TextOf(TElement* E) { return rtl::Trim(E->InnerText()); }

// The inner texts of column Col in the grid rows from From on ("" for no cell).
std::vector<UString> Column(TTableElement* T, int32_t Col, int32_t From = 0) {
    std::vector<UString> r;
    for (int32_t i = From; i < T->RowCount(); ++i) {
        TTableCell* c = T->Row(i)->Cells(Col);
        r.push_back(c ? TextOf(c) : UString());
    }
    return r;
}

// The cells of the row (shown or not), by tag and text.
std::vector<UString> RowCells(TElement* R) {
    std::vector<UString> r;
    for (int32_t i = 0; i < R->Count(); ++i)
        if (auto* c = dynamic_cast<TTableCell*>(R->GetNode(i))) r.push_back(c->Tag() + u":" + TextOf(c));
    return r;
}

// The first cell's text of each row of section S, in the tree's order.
std::vector<UString> TreeOrder(TElement* S) {
    std::vector<UString> r;
    for (int32_t i = 0; i < S->Count(); ++i)
        if (auto* row = dynamic_cast<TTableRow*>(S->GetNode(i)); row && row->Cells(0)) r.push_back(TextOf(row->Cells(0)));
    return r;
}

// Columns 1 and 2 hold the same amounts, but only column 1 has class "float", so one table shows
// both numeric and textual order. The blank inside "1 00" checks that digits grouped by a space
// still read as one number.
const char16_t* const FruitTable =
    u"<table id=t><thead><tr><th id=h0><a>Name</a><th id=h1><a>N</a><th id=h2>Text</thead>"
    u"<tbody id=tb><tr><td>pear<td class=float>10<td>10"
    u"<tr><td>apple<td class=float>9<td>9"
    u"<tr><td>fig<td class=float>1 00<td>100</tbody></table>";

using Texts = std::vector<UString>;

// --- Sorting

TEST(HtTableSort, SortsByTextNumberAndDateAndMarksTheHeaderLink) {
    auto d = LayoutBody(FruitTable);
    TTableElement* t = TableOf(d.get());
    THtmlNode* a0 = dynamic_cast<THtmlNode*>(ElementById(d.get(), u"h0")->NodebyName(u"a"));
    THtmlNode* a1 = dynamic_cast<THtmlNode*>(ElementById(d.get(), u"h1")->NodebyName(u"a"));
    // The first sort of a column is ascending. Sorting the same column again turns the direction
    // round, and sorting another column starts ascending again, so the order of the calls below
    // matters.
    t->Sort(0, true);
    EXPECT_EQ(Column(t, 0, 1), (Texts{u"apple", u"fig", u"pear"}));
    EXPECT_TRUE(a0->HasClass(u"sort-up"));
    EXPECT_EQ(t->SortColumn(), 0);
    // The tree keeps its order until it is written out.
    TElement* tb = ElementById(d.get(), u"tb");
    EXPECT_EQ(TreeOrder(tb), (Texts{u"pear", u"apple", u"fig"}));
    // Writing the table out follows the sorted order and not the order the child nodes had a
    // moment ago: apple, fig, pear.
    const UString html = t->OuterHTML();
    EXPECT_LT(html.find(u"apple"), html.find(u"fig"));
    EXPECT_LT(html.find(u"fig"), html.find(u"pear"));
    t->Sort(0, true);
    EXPECT_EQ(Column(t, 0, 1), (Texts{u"pear", u"fig", u"apple"}));
    EXPECT_TRUE(a0->HasClass(u"sort-down"));
    EXPECT_FALSE(a0->HasClass(u"sort-up"));
    t->Sort(1, true);
    // Compared as numbers 9 < 10 < 100. The texts would put "10" before "9", as column 2 shows
    // below.
    EXPECT_EQ(Column(t, 1, 1), (Texts{u"9", u"10", u"1 00"}));
    // Both marks must leave the old header's link, or two columns would look sorted at once.
    EXPECT_FALSE(a0->HasClass(u"sort-up"));
    EXPECT_FALSE(a0->HasClass(u"sort-down"));
    EXPECT_TRUE(a1->HasClass(u"sort-up"));
    // Without "float" the texts compare as texts.
    t->Sort(2, true);
    EXPECT_EQ(Column(t, 2, 1), (Texts{u"10", u"100", u"9"}));
    // An index outside the grid changes nothing.
    t->Sort(7, true);
    EXPECT_EQ(t->SortColumn(), 2);
}

TEST(HtTableSort, DatesSortAsDatesAndUnreadableOnesAsTextsAfterThem) {
    // The column mixes two date notations, a date cell that holds no date, a cell without a class
    // and a number. The class says how a cell may be read, and a value that can't be read that way
    // falls back to text.
    auto d = LayoutBody(
        u"<table id=t><tr><td class=date>2024-03-01<tr><td class=date>15.01.2024<tr><td class=date>2023-12-31"
        u"<tr><td class=date>soon<tr><td>plain<tr><td class=float>7</table>");
    TTableElement* t = TableOf(d.get());
    t->Sort(0, true);
    // Numbers, then dates, then texts.
    EXPECT_EQ(Column(t, 0), (Texts{u"7", u"2023-12-31", u"15.01.2024", u"2024-03-01", u"plain", u"soon"}));
    t->Sort(0, true);
    // The reversal covers the kinds as well as the values within them: texts now come first and
    // the number last.
    EXPECT_EQ(Column(t, 0), (Texts{u"soon", u"plain", u"2024-03-01", u"15.01.2024", u"2023-12-31", u"7"}));
}

TEST(HtTableSort, GroupRowsStayAndTotalsEndTheirGroupsInBothDirections) {
    // The totals stand in the middle of their groups on purpose: t comes before b, and T before d.
    // Their own values, 0 and 99, would put them elsewhere if they were sorted like plain rows.
    auto d = LayoutBody(
        u"<table id=t><tr class=group><td>G1<tr><td>a<td class=float>3<tr class=total><td>t<td class=float>0"
        u"<tr><td>b<td class=float>1<tr class=group><td>G2<tr><td>c<td class=float>5<tr><td>none"
        u"<tr class=total><td>T<td class=float>99<tr><td>d<td class=float>2</table>");
    TTableElement* t = TableOf(d.get());
    t->Sort(1, true);
    // A row without the cell comes first in its group, in either direction.
    EXPECT_EQ(Column(t, 0), (Texts{u"G1", u"b", u"a", u"t", u"G2", u"none", u"d", u"c", u"T"}));
    t->Sort(1, true);
    // Only the plain rows with a value swap places: a (3) before b (1), c (5) before d (2). Group
    // rows, the row without the cell and the totals keep their positions.
    EXPECT_EQ(Column(t, 0), (Texts{u"G1", u"a", u"b", u"t", u"G2", u"none", u"c", u"d", u"T"}));
    // CompareRows agrees with the order.
    EXPECT_EQ(t->CompareRows(t->Row(1), t->Row(2)), -1);
    // Row 3 is the total t, which compares as greater than a plain row of its group.
    EXPECT_EQ(t->CompareRows(t->Row(3), t->Row(1)), 1);
    // Row 2 is b (1) in G1 and row 6 is c (5) in G2. By value c would come first when descending,
    // but the group decides before the value does.
    EXPECT_EQ(t->CompareRows(t->Row(2), t->Row(6)), -1);
}

TEST(HtTableSort, ThousandsOfMixedRowsSortCleanEveryRowOnce) {
    // The fixed seed gives the same table on each run, so a failure can be repeated.
    std::mt19937 rnd(29);
    UString html = u"<table id=t>";
    // Near-numbers, impossible dates, blanks and an overflowing exponent force many fallbacks
    // between number, date and text. The comparison has to stay consistent across them, since a
    // contradictory order can make a sort lose or repeat rows.
    const char16_t* texts[] = {u"", u"abc", u"1.5", u"-3", u"x9", u"31.02.2024", u"2024-13-01", u"12.12.12",
                               u"2020-01-01", u"  ", u"1e999", u"\u00A0", u"ZZ", u"10,5"};
    const char16_t* classes[] = {u"", u" class=float", u" class=date", u" class=\"date float\""};
    for (int i = 0; i < 4000; ++i) {
        // Row 0 is a group row because 0 % 97 is 0. Later groups come every 97 rows and totals
        // every 89, so the sections have uneven lengths and some have no total.
        html += i % 97 == 0 ? u"<tr class=group>" : (i % 89 == 0 ? u"<tr class=total>" : u"<tr>");
        for (int c = 0; c < 3; ++c)
            if (rnd() % 11 != 0)
                html += UString(u"<td") + classes[rnd() % 4] + u">" + texts[rnd() % 14];
    }
    auto d = LayoutBody(html + u"</table>");
    TTableElement* t = TableOf(d.get());
    std::set<TTableRow*> before;
    for (int32_t i = 0; i < t->RowCount(); ++i) before.insert(t->Row(i));
    // Column 2 comes twice in a row so that the second pass runs in the reverse direction.
    for (int32_t col : {0, 1, 2, 2, 0}) {
        t->Sort(col, true);
        std::set<TTableRow*> after;
        for (int32_t i = 0; i < t->RowCount(); ++i) after.insert(t->Row(i));
        EXPECT_EQ(after, before);
        // Equal sets show that no row was lost or added. A set drops repeats, so its size is
        // compared with the row count to show that no row stands in two places.
        EXPECT_EQ(int32_t(after.size()), t->RowCount());
    }
}

// --- Grouping

TEST(HtTableGroup, GroupRowsLabelRunsAndUngroupTakesThemOut) {
    auto d = LayoutBody(
        u"<table id=t><thead><tr><th id=hn field=name>Name<th id=hv>V</thead><tbody>"
        u"<tr><td field=name>A<td>1<tr><td field=name>B<td>2<tr><td field=name>A<td>3</tbody></table>");
    TTableElement* t = TableOf(d.get());
    // Equal values are brought together before they get a label. A, B, A becomes the group row A
    // with two rows, then the group row B with one: 3 + 2 = 5 body rows, with the group rows at h
    // and h + 3.
    t->Group(0);
    ASSERT_EQ(t->BodyCount(), 5);
    const int32_t h = t->HeaderCount();
    EXPECT_EQ(t->Row(h)->GetAttribute(u"class"), u"group");
    EXPECT_EQ(t->Row(h + 3)->GetAttribute(u"class"), u"group");
    for (int32_t i : {h, h + 3}) {
        ASSERT_EQ(t->Row(i)->Count(), 1);
        // The label spans the columns that are still shown. The grouped column has left the grid,
        // so ColCount is 1 here and not 2.
        EXPECT_EQ(t->Row(i)->GetNode(0)->GetAttribute(u"colspan"), rtl::IntToStr(t->ColCount()));
    }
    EXPECT_EQ(TextOf(t->Row(h)), u"A");
    EXPECT_EQ(TextOf(t->Row(h + 3)), u"B");
    EXPECT_EQ(ElementById(d.get(), u"hn")->Tag(), u"desc");
    // The grouped cell stays in the row as a child node with the tag "desc", so it is fetched with
    // GetNode and not through the grid. Its text has to survive there for Ungroup to bring it
    // back.
    auto* hiddenCell = dynamic_cast<TTableCell*>(t->Row(h + 1)->GetNode(0));
    EXPECT_EQ(hiddenCell->Tag(), u"desc");
    EXPECT_EQ(rtl::Trim(hiddenCell->RawInnerText()), u"A");
    EXPECT_EQ(t->ColCount(), 1);
    // The column is named by its field attribute, which the header cell and the body cells share.
    // An index would not do, as the hidden column has none in the grid.
    t->Ungroup(u"name", 0);
    EXPECT_EQ(t->BodyCount(), 3);
    EXPECT_EQ(ElementById(d.get(), u"hn")->Tag(), u"th");
    for (int32_t i = h; i < t->RowCount(); ++i) EXPECT_EQ(t->Row(i)->GetNode(0)->Tag(), u"td");
    EXPECT_EQ(t->ColCount(), 2);
    EXPECT_EQ(t->OuterHTML().find(u"group"), UString::npos);
}

TEST(HtTableGroup, LabelsAreTextNotMarkup) {
    auto d = LayoutBody(
        u"<table id=t><tr><td>&lt;img src=x onerror=alert(1)&gt;<td>1<tr><td> <td>2</table>");
    TTableElement* t = TableOf(d.get());
    // The entities in the cell decode to the text "<img ...>". The label is made from that text,
    // so it must be escaped again when written out, or it would turn into an element.
    t->Group(0);
    EXPECT_EQ(ElementById(d.get(), u"t")->OuterHTML().find(u"<img"), UString::npos);
    std::vector<UString> labels;
    for (int32_t i = 0; i < t->RowCount(); ++i)
        if (t->Row(i)->GetAttribute(u"class") == u"group") labels.push_back(TextOf(t->Row(i)));
    // A blank cell is labelled "-".
    EXPECT_THAT(labels, testing::UnorderedElementsAre(u"<img src=x onerror=alert(1)>", u"-"));
}

TEST(HtTableGroup, UngroupRemovesGroupRowsFromEverySection) {
    auto d = LayoutBody(
        u"<table id=t><tbody><tr><td>A<td>1</tbody><tbody><tr><td>B<td>2</tbody></table>");
    TTableElement* t = TableOf(d.get());
    // The lower row goes first. Inserting at 0 first would push B from index 1 to 2, and "two"
    // would then land above A.
    t->InsertGroup(1, u"two");
    t->InsertGroup(0, u"one");
    ASSERT_EQ(t->BodyCount(), 4);
    // No cell has this field, so nothing is unhidden, yet the group rows of both bodies still go.
    t->Ungroup(u"none", -1);
    EXPECT_EQ(Column(t, 0), (Texts{u"A", u"B"}));
}

// --- Rows and columns

TEST(HtTableEdit, DeletingTheOnlyRowRemovesTheTable) {
    auto d = LayoutBody(u"<div id=p><table id=t><tr><td>x</table></div>");
    // A table without rows is not kept: the whole element leaves its parent. A caller must
    // therefore look the table up again after DeleteRow before using it.
    TableOf(d.get())->DeleteRow(0);
    EXPECT_EQ(d->GetElementbyId(u"t"), nullptr);
    EXPECT_EQ(ElementById(d.get(), u"p")->Count(), 0);
    // The change asks for a new layout, and the CalcSize below has to cope with the emptied
    // parent.
    EXPECT_TRUE(d->NeedRecalc);
    d->CalcSize(800, 0);
}

TEST(HtTableEdit, RowsAndColumnsGoInWithSpansAndBadIndexesChangeNothing) {
    auto d = LayoutBody(
        u"<table id=t><tr><th>h<td id=s rowspan=2>s<td>c<tr><td>d<td>e<tr><td id=l>f<td>g<td>h</table>");
    TTableElement* t = TableOf(d.get());
    const UString before = t->OuterHTML();
    // The table has 3 rows and 3 columns, so index 3 is the first one past the end. Each of these
    // calls must leave the markup exactly as it was.
    t->DeleteRow(3);
    t->DeleteRow(-1);
    t->DeleteCol(3);
    t->MoveColumn(0, 5);
    t->Group(4);
    EXPECT_EQ(t->OuterHTML(), before);
    // Under a row span: the span grows, the new row has no cell in its column.
    t->InsertRow(1, u"n");
    EXPECT_EQ(CellOf(d.get(), u"s")->GetAttribute(u"rowspan"), u"3");
    EXPECT_EQ(RowCells(t->Row(1)), (Texts{u"td:n", u"td:n"}));
    EXPECT_EQ(t->RowCount(), 4);
    // Past the end: appended.
    t->InsertRow(99, u"z");
    EXPECT_EQ(RowCells(t->Row(4)), (Texts{u"td:z", u"td:z", u"td:z"}));
    // Deleting a row a span reaches into takes a row off the span.
    t->DeleteRow(2);
    EXPECT_EQ(CellOf(d.get(), u"s")->GetAttribute(u"rowspan"), u"2");
    t->DeleteRow(1);
    EXPECT_EQ(CellOf(d.get(), u"s")->GetAttribute(u"rowspan"), u"1");
    EXPECT_EQ(CellOf(d.get(), u"s")->RowSpan(), 1);
    // Before a header cell: a header cell.
    t->InsertCol(0, u"i");
    EXPECT_EQ(RowCells(t->Row(0)), (Texts{u"th:i", u"th:h", u"td:s", u"td:c"}));
    EXPECT_EQ(t->ColCount(), 4);
    t->DeleteCol(0);
    EXPECT_EQ(RowCells(t->Row(0)), (Texts{u"th:h", u"td:s", u"td:c"}));
}

TEST(HtTableEdit, DeleteColShrinksAWideCellAndInsertColStopsAtTheLimit) {
    auto d = LayoutBody(u"<table id=t><tr><td id=w colspan=2>wide<td>x<tr><td>1<td>2<td>3</table>");
    TTableElement* t = TableOf(d.get());
    // Column 1 is the second half of the wide cell. That cell stays and shrinks from 2 to 1, which
    // drops the attribute, while the second row loses its own cell "2".
    t->DeleteCol(1);
    EXPECT_EQ(TextOf(CellOf(d.get(), u"w")), u"wide");
    EXPECT_FALSE(CellOf(d.get(), u"w")->HasAttribute(u"colspan"));
    EXPECT_EQ(RowCells(t->Row(1)), (Texts{u"td:1", u"td:3"}));
    UString row;
    // Fills one row to exactly the limit, so a single further column is too many.
    for (int i = 0; i < HtMaxTableColumns; ++i) row += u"<td>c";
    auto wide = LayoutBody(u"<table id=t><tr>" + row + u"</table>");
    TTableElement* w = TableOf(wide.get());
    ASSERT_EQ(w->ColCount(), HtMaxTableColumns);
    EXPECT_THROW(w->InsertCol(0, u"x"), rtl::Exception);
    // The unchanged count shows that the refusal comes before the row is touched.
    EXPECT_EQ(w->Row(0)->Count(), HtMaxTableColumns);
}

TEST(HtTableEdit, ColSpansMergeAndSplitInPlace) {
    auto d = LayoutBody(
        u"<table id=t><tr><td id=a>a<td>b<td>c</table>"
        u"<table id=u><tr><td id=w colspan=3 rowspan=2>w<td>r<tr><td>r2<tr><td>1<td>2<td>3<td>4</table>");
    TTableElement* t = TableOf(d.get());
    // Widening takes in the neighbour: b's text joins a's, separated by a space, and c stays a
    // cell of its own.
    CellOf(d.get(), u"a")->SetColSpan(2);
    EXPECT_EQ(RowCells(t->Row(0)), (Texts{u"td:a b", u"td:c"}));
    EXPECT_EQ(CellOf(d.get(), u"a")->GetAttribute(u"colspan"), u"2");
    TTableElement* u = TableOf(d.get(), u"u");
    // The cell covered columns 0 to 2 in two rows. At width 1 it keeps column 0 in both, so
    // columns 1 and 2 need two filler cells in each row. Without them r and r2 would slide left
    // from column 3.
    CellOf(d.get(), u"w")->SetColSpan(1);
    const UString nb(1, 0x00A0);
    EXPECT_EQ(RowCells(u->Row(0)), (Texts{u"td:w", u"td:" + nb, u"td:" + nb, u"td:r"}));
    EXPECT_EQ(RowCells(u->Row(1)), (Texts{u"td:" + nb, u"td:" + nb, u"td:r2"}));
    EXPECT_FALSE(CellOf(d.get(), u"w")->HasAttribute(u"colspan"));
    // The cells right of it keep their columns.
    EXPECT_EQ(TextOf(u->Row(0)->Cells(3)), u"r");
    EXPECT_EQ(TextOf(u->Row(1)->Cells(3)), u"r2");
}

TEST(HtTableEdit, RowSpansMergeAndAFullWidthCellTakesTheRowsBelow) {
    auto d = LayoutBody(
        u"<table id=t><tr><td id=f colspan=2>top<tr><td colspan=2>below<tr><td>1<td>2</table>"
        u"<table id=u><tr><td id=a>a<td>b<tr><td>c<td>d<tr><td colspan=2>e</table>");
    TTableElement* t = TableOf(d.get());
    TTableCell* f = CellOf(d.get(), u"f");
    // The cell is as wide as the table, so the row below would be left without any cell. That row
    // is removed and its content appended after a break, which is why the row span stays 1 and the
    // row count drops from 3 to 2.
    f->SetRowSpan(2);
    EXPECT_EQ(f->RowSpan(), 1);
    EXPECT_EQ(t->RowCount(), 2);
    EXPECT_EQ(f->InnerHTML(), u"top<br/>below");
    TTableElement* u = TableOf(d.get(), u"u");
    TTableCell* a = CellOf(d.get(), u"a");
    // A row whose cell there is wider: nothing changes.
    const UString before = u->OuterHTML();
    // Three rows would reach e, which is two columns wide and can't be taken in by a one-column
    // cell. The whole request is refused, including row 1, which would have fitted.
    a->SetRowSpan(3);
    EXPECT_EQ(u->OuterHTML(), before);
    a->SetRowSpan(2);
    EXPECT_EQ(a->GetAttribute(u"rowspan"), u"2");
    EXPECT_EQ(a->InnerHTML(), u"a<br/>c");
    EXPECT_EQ(RowCells(u->Row(1)), (Texts{u"td:d"}));
    // Splitting puts an empty cell back in column 0 of the second row. The text merged from c does
    // not return to it.
    a->SetRowSpan(1);
    EXPECT_FALSE(a->HasAttribute(u"rowspan"));
    EXPECT_EQ(RowCells(u->Row(1)), (Texts{u"td:", u"td:d"}));
    // Over part of a taller cell: the rest of that cell starts below.
    auto v = LayoutBody(u"<table id=t><tr><td id=a>a<td>x<tr><td id=b rowspan=2>b<td>y<tr><td>z</table>");
    // b covers rows 1 and 2, and a now claims row 1. What is left of b moves into row 2 with span
    // 1 and stands before z, in column 0.
    CellOf(v.get(), u"a")->SetRowSpan(2);
    EXPECT_EQ(CellOf(v.get(), u"a")->RowSpan(), 2);
    EXPECT_EQ(CellOf(v.get(), u"b")->Row(), 2);
    EXPECT_EQ(CellOf(v.get(), u"b")->RowSpan(), 1);
    EXPECT_FALSE(CellOf(v.get(), u"b")->HasAttribute(u"rowspan"));
    EXPECT_EQ(RowCells(TableOf(v.get())->Row(2)), (Texts{u"td:b", u"td:z"}));
}

TEST(HtTableEdit, RemoveUnecessaryColspansJudgesEveryRow) {
    // No cell starts in the second column anywhere: the spans are not needed.
    auto d = LayoutBody(
        u"<table id=t><tr><td id=a colspan=2>a<td>b<tr><td id=c colspan=2>c<td>d</table>"
        u"<table id=u><tr><td id=x colspan=2>x<td>y<tr><td>1<td>2<td>3</table>");
    TTableElement* t = TableOf(d.get());
    // In the first table no cell starts in column 1, so dropping it loses nothing and the count
    // goes from 3 to 2. In the second one the cell "2" starts there, so the wide cell above has to
    // keep its span.
    t->RemoveUnecessaryColspans();
    EXPECT_FALSE(CellOf(d.get(), u"a")->HasAttribute(u"colspan"));
    EXPECT_FALSE(CellOf(d.get(), u"c")->HasAttribute(u"colspan"));
    EXPECT_EQ(t->ColCount(), 2);
    TTableElement* u = TableOf(d.get(), u"u");
    u->RemoveUnecessaryColspans();
    EXPECT_EQ(CellOf(d.get(), u"x")->GetAttribute(u"colspan"), u"2");
    EXPECT_EQ(u->ColCount(), 3);
}

TEST(HtTableEdit, MovingTheSortColumnCarriesTheSortAndTellsTheHost) {
    auto d = LayoutBody(FruitTable);
    TTableElement* t = TableOf(d.get());
    std::vector<int32_t> moved;
    d->AfterTableColumnMoved = [&](TElement* T, int32_t From, int32_t To) {
        EXPECT_EQ(T, t);
        moved = {From, To};
    };
    t->Sort(0, true);
    // The columns Name, N, Text become N, Text, Name. The sort column follows the moved one from 0
    // to 2, and the rows stay in their sorted order.
    t->MoveColumn(0, 2);
    EXPECT_EQ(t->SortColumn(), 2);
    EXPECT_EQ(moved, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(RowCells(t->Row(0)), (Texts{u"th:N", u"th:Text", u"th:Name"}));
    EXPECT_EQ(Column(t, 2, 1), (Texts{u"apple", u"fig", u"pear"}));
    t->SetColumnStyle(2, u"color: red");
    EXPECT_EQ(t->Row(1)->Cells(2)->GetAttribute(u"style"), u"color: red");
    // The column style goes to body cells; the header cell in the same column stays without it.
    EXPECT_FALSE(t->Row(0)->Cells(2)->HasAttribute(u"style"));
}

TEST(HtTableEdit, ClearColWidthDropsWidthsOfEveryCell) {
    auto d = LayoutBody(u"<table id=t><tr><td id=a width=80>a<td id=b style=\"width: 50px; color: red\">b</table>");
    // A width can come from the attribute or from the style. Both are dropped, and the other style
    // properties have to survive.
    TableOf(d.get())->ClearColWidth();
    EXPECT_FALSE(CellOf(d.get(), u"a")->HasAttribute(u"width"));
    EXPECT_EQ(CellOf(d.get(), u"b")->GetAttribute(u"style").find(u"width"), UString::npos);
    EXPECT_NE(CellOf(d.get(), u"b")->GetAttribute(u"style").find(u"red"), UString::npos);
}

TEST(HtTableEdit, RandomEditsKeepTheGridSoundAndLayOut) {
    std::mt19937 rnd(3126);
    // Both ends are included, so pick(-1, cols) also yields an index below the range and one just
    // past it. Lo must not be greater than Hi.
    auto pick = [&](int32_t Lo, int32_t Hi) { return Lo + int32_t(rnd() % uint32_t(Hi - Lo + 1)); };
    for (int round = 0; round < 30; ++round) {
        UString html = u"<div id=p><table id=t>";
        if (round % 2) html += u"<thead><tr><th field=f0><a>h</a><th field=f1>h<th>h</thead>";
        html += u"<tbody>";
        for (int r = pick(1, 6); r > 0; --r) {
            html += r % 4 == 0 ? u"<tr class=total>" : u"<tr>";
            // A row may get no cells at all, and the spans may reach past the last row or overlap,
            // so the grid starts out irregular.
            for (int c = pick(0, 4); c > 0; --c)
                html += u"<td field=f" + rtl::IntToStr(c % 2) + u" colspan=" + rtl::IntToStr(pick(1, 3)) + u" rowspan=" +
                        rtl::IntToStr(pick(1, 3)) + (c % 3 ? u" class=float>" : u">") + rtl::IntToStr(pick(0, 9));
        }
        auto d = LayoutBody(html + u"</tbody></table></div>");
        for (int step = 0; step < 25; ++step) {
            // Looked up again in each step, since deleting the last row takes the table out of the
            // document.
            TTableElement* t = dynamic_cast<TTableElement*>(d->GetElementbyId(u"t"));
            if (!t) break;  // its last row went
            const int32_t rows = t->RowCount(), cols = t->ColCount();
            // The bounds are held at 0 so that pick keeps a valid range for an empty grid. The
            // result is null where the row or the cell is missing, and the span cases below test
            // for that.
            auto cell = [&]() -> TTableCell* {
                TTableRow* r = t->Row(pick(0, std::max(rows - 1, 0)));
                return r ? r->Cells(pick(0, std::max(cols - 1, 0))) : nullptr;
            };
            switch (pick(0, 12)) {
                case 0: t->InsertRow(pick(-1, rows + 1), u"n"); break;
                case 1: t->InsertCol(pick(-1, cols + 1), u"n"); break;
                case 2: t->DeleteRow(pick(-1, rows)); break;
                case 3: t->DeleteCol(pick(-1, cols)); break;
                case 4: if (TTableCell* c = cell()) c->SetColSpan(pick(0, 4)); break;
                case 5: if (TTableCell* c = cell()) c->SetRowSpan(pick(0, 4)); break;
                case 6: t->MoveColumn(pick(-1, cols), pick(-1, cols)); break;
                case 7: t->Sort(pick(-1, cols), true); break;
                case 8: t->Group(pick(-1, cols)); break;
                case 9: t->Ungroup(u"f" + rtl::IntToStr(pick(0, 1)), pick(-1, cols)); break;
                case 10: t->RemoveUnecessaryColspans(); break;
                case 11: t->InsertGroup(pick(-1, rows), u"g"); break;
                default: t->SetColumnStyle(pick(-1, cols), u"color: red"); break;
            }
            t = dynamic_cast<TTableElement*>(d->GetElementbyId(u"t"));
            if (!t) break;
            t->CheckPrepared();
            for (int32_t r = 0; r < t->RowCount(); ++r)
                for (int32_t i = 0; i < t->Row(r)->Count(); ++i)
                    if (auto* c = dynamic_cast<TTableCell*>(t->Row(r)->GetNode(i)); c && c->BaseStyle() &&
                                                                                 c->BaseStyle()->Display() != dsNone) {
                        // A shown cell must end inside the grid, for example Col 1 with ColSpan 2
                        // in a table of 3 columns. Cells that grouping has hidden take no part in
                        // the grid and are passed over above.
                        EXPECT_LE(c->Col() + c->ColSpan(), std::max<int32_t>(t->ColCount(), 1));
                        EXPECT_LE(r + c->RowSpan(), t->RowCount());
                    }
        }
        // Layout, drawing and writing out have no expectations of their own here; they have to get
        // through whatever the edits left.
        d->CalcSize(800, 0);
        rtl::TObject target;
        d->Surface->SetCanvas(&target);
        d->Draw(&target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
        (void)d->OuterHTML();
    }
}

// --- Scripts

TEST(HtTableEdit, ScriptsReachTheOperationsThroughTheTypeInformation) {
    auto d = LayoutBody(FruitTable);
    TTableElement* t = TableOf(d.get());
    // The method is found by its name and the arguments arrive as variants. The explicit int32_t,
    // bool and UString fix the type each variant carries.
    rtl::InvokeMethod(t, u"Sort", {rtl::Variant(int32_t(0)), rtl::Variant(true)});
    EXPECT_EQ(Column(t, 0, 1), (Texts{u"apple", u"fig", u"pear"}));
    rtl::InvokeMethod(t, u"InsertRow", {rtl::Variant(int32_t(1)), rtl::Variant(UString(u"new"))});
    EXPECT_EQ(t->RowCount(), 5);
    const rtl::TPropInfo* p = rtl::FindProperty(t->ClassType(), u"SortColumn");
    ASSERT_NE(p, nullptr);
    rtl::Variant args[2] = {rtl::Variant(UString(u"x")), rtl::Variant(int32_t(0))};
    // The lookup gets the arguments along with the name, so this asks for an Ungroup that accepts
    // a text and a number, and does not call it.
    EXPECT_NE(rtl::FindMethod(t->ClassType(), u"Ungroup", std::span<const rtl::Variant>(args)), nullptr);
}

// --- Dragging header cells

const char16_t* const DragTable =
    u"<div id=box class=table-group-box style=\"height:40px\"></div>"
    u"<table id=t style=\"border-spacing:0\"><thead><tr>"
    u"<th id=h0 draggable=true field=name style=\"width:100px\"><a onclick=\"sortit()\">Name</a>"
    u"<th id=h1 draggable=true style=\"width:100px\">V&nbsp;<br>"
    u"<th id=h2 style=\"width:100px\">W</thead><tbody>"
    u"<tr><td>A<td>1<td>x<tr><td>B<td>2<td>y<tr><td>A<td>3<td>z</tbody></table>";

void Drag(TMouseDocument& M, const rtl::TRectF& From, const rtl::TRectF& To) {
    // The points lie 10 pixels right of and 5 below each box's corner, inside the element. Both
    // boxes were measured before the press, so a layout change during the drag does not shift the
    // target.
    const int32_t x0 = int32_t(From.Left) + 10, y0 = int32_t(From.Top) + 5;
    const int32_t x1 = int32_t(To.Left) + 10, y1 = int32_t(To.Top) + 5;
    M.Press(x0, y0);
    // Passes through a point between the two elements with the left button held, so the drag does
    // not jump straight from source to target.
    M.Move((x0 + x1) / 2, (y0 + y1) / 2 + 15, {rtl::ssLeft});
    M.Move(x1, y1, {rtl::ssLeft});
    M.Release(x1, y1);
    M.Paint();
}

TEST(HtTableDrag, AHeaderOnAnotherHeaderMovesItsColumn) {
    TMouseDocument m(DragTable);
    auto* t = dynamic_cast<TTableElement*>(m.E(u"t"));
    Drag(m, BorderBox(m.D.get(), u"h0"), BorderBox(m.D.get(), u"h2"));
    EXPECT_EQ(dynamic_cast<TTableCell*>(m.E(u"h0"))->Col(), 2);
    // The values moved along with their header and kept their row order, as no sort is involved.
    EXPECT_EQ(Column(t, 2, 1), (Texts{u"A", u"B", u"A"}));
}

TEST(HtTableDrag, AHeaderOnAGroupBoxGroupsAndItsTagDroppedBackUngroups) {
    TMouseDocument m(DragTable);
    auto* t = dynamic_cast<TTableElement*>(m.E(u"t"));
    TElement* box = m.E(u"box");
    Drag(m, BorderBox(m.D.get(), u"h0"), BorderBox(m.D.get(), u"box"));
    ASSERT_EQ(box->Count(), 1);
    auto* tag = dynamic_cast<TElement*>(box->GetNode(0));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->Tag(), u"div");
    EXPECT_TRUE(tag->HasClass(u"group-tag"));
    EXPECT_EQ(tag->GetAttribute(u"field"), u"name");
    // The header's text is taken over without the link's script, so a click on the tag can't run
    // it.
    EXPECT_EQ(tag->OuterHTML().find(u"onclick"), UString::npos);
    EXPECT_EQ(t->BodyCount(), 5);
    EXPECT_EQ(m.E(u"h0")->Tag(), u"desc");
    // The tag dropped on a header: ungrouped; the tag goes after the drop is handled.
    // The tag takes no id of the header's.
    EXPECT_FALSE(tag->HasAttribute(u"id"));
    // The test gives the tag an id of its own so that BorderBox can find it. The layout and paint
    // that follow give it a position to be dragged from.
    tag->SetAttribute(u"id", u"tag");
    m.D->CalcSize(800, 0);
    m.Paint();
    bool alive = false;
    // Reads the tag's class while the drag end is reported, which works only if the drop has not
    // yet destroyed the tag. Its removal shows afterwards, in the empty box.
    m.D->OnElementDragEnd = [&](TElement* E, const rtl::TPoint&) { alive = E == tag && E->HasClass(u"group-tag"); };
    Drag(m, BorderBox(m.D.get(), u"tag"), BorderBox(m.D.get(), u"h2"));
    EXPECT_TRUE(alive);
    // The tag has left the box by now, so the pointer is not used from here on.
    EXPECT_EQ(box->Count(), 0);
    EXPECT_EQ(t->BodyCount(), 3);
    EXPECT_EQ(m.E(u"h0")->Tag(), u"th");
}

TEST(HtTableDrag, AHeaderWithEntitiesAndBreaksStillMakesATag) {
    TMouseDocument m(DragTable);
    TElement* box = m.E(u"box");
    // This header has no field attribute and no link, and its text ends in a non-breaking space
    // and a line break. Grouping has to work from such content too.
    Drag(m, BorderBox(m.D.get(), u"h1"), BorderBox(m.D.get(), u"box"));
    ASSERT_EQ(box->Count(), 1);
    auto* tag = dynamic_cast<TElement*>(box->GetNode(0));
    EXPECT_TRUE(tag->HasClass(u"group-tag"));
    // Only the first character is compared, which leaves open what becomes of the space and the
    // break.
    EXPECT_EQ(tag->InnerText().substr(0, 1), u"V");
    EXPECT_EQ(m.E(u"h1")->Tag(), u"desc");
}

}  // namespace
}  // namespace qmt
