// What document scripts reach of elements and documents; the node members
// come from the parser's and the style engine's registrations.

#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/typinfo.h"

namespace qmt {

using namespace qmt::rtl;

// Registers the members of elements, documents, tables, rows and cells that scripts may use, each
// under the name given as a string. It runs as one sequence of registrations, one chain for each
// class, and holds no state of its own. Most entries bind straight to a C++ member;
// GetElementsbyAttr goes through a small function that checks its argument first. Renaming a C++
// member leaves scripts working as long as the string stays the same.
void HtRegisterScripting() {
    RegisterClassType<TElement>()
        .Published()
        .Property("Style", &TElement::Style)
        .Public()
        .Property("ScrollLeft", &TElement::ScrollLeft, &TElement::SetScrollLeft)
        .Property("ScrollTop", &TElement::ScrollTop, &TElement::SetScrollTop)
        .Method("Focus", &TElement::Focus);
    // Body and SelectedText are given a getter and no setter, so a script can read them but not
    // assign them. The names in braces follow the order of the method's parameters.
    RegisterClassType<THtDocument>()
        .Public()
        .Property("Body", &THtDocument::Body)
        .Property("SelectedText", &THtDocument::SelectedText)
        .Field("Title", &THtDocument::Title)
        .Method("GetElementbyId", &THtDocument::GetElementbyId, {"AID"})
        // Only into a query result: a child list owns its nodes, and adding
        // them there would free them twice.
        .Method("GetElementsbyAttr",
                +[](THtDocument* D, const UString& AttrName, const UString& AttrValue, THtNodeList* List) {
                    // The test comes before the search, so a refused list is left untouched. A
                    // null list passes it and goes on to the document's method.
                    if (List && List->OwnsObjects()) throw EInvocationError("A list of child nodes takes no found nodes");
                    D->GetElementsbyAttr(AttrName, AttrValue, List);
                },
                {"AttrName", "AttrValue", "List"})
        .Method("FindText", &THtDocument::FindText, {"Text", "TextPos", "StartElement", "Down", "CaseSensitive"})
        .Method("Refresh", &THtDocument::Refresh)
        .Method("Repaint", &THtDocument::Repaint);
    // SortColumn has a setter; the column and row counts have none and change through the insert
    // and delete methods.
    RegisterClassType<TTableElement>()
        .Published()
        .Property("SortColumn", &TTableElement::SortColumn, &TTableElement::SetSortColumn)
        .Public()
        .Property("ColCount", &TTableElement::ColCount)
        .Property("RowCount", &TTableElement::RowCount)
        .Method("InsertRow", &TTableElement::InsertRow, {"NewRowIndex", "CellContent"})
        .Method("InsertCol", &TTableElement::InsertCol, {"NewColIndex", "CellContent"})
        .Method("DeleteRow", &TTableElement::DeleteRow, {"RowIndex"})
        .Method("DeleteCol", &TTableElement::DeleteCol, {"ColIndex"})
        .Method("RemoveUnecessaryColspans", &TTableElement::RemoveUnecessaryColspans)
        .Method("SetColumnStyle", &TTableElement::SetColumnStyle, {"ColumnIndex", "AStyle"})
        .Method("ClearColWidth", &TTableElement::ClearColWidth)
        .Method("MoveColumn", &TTableElement::MoveColumn, {"Index", "NewIndex"})
        .Method("Sort", &TTableElement::Sort, {"Col", "Asc"})
        .Method("CompareRows", &TTableElement::CompareRows, {"R1", "R2"})
        .Method("Group", &TTableElement::Group, {"Col"})
        .Method("InsertGroup", &TTableElement::InsertGroup, {"Index", "Text"})
        .Method("Ungroup", &TTableElement::Ungroup, {"ColName", "NewIndex"});
    RegisterClassType<TTableRow>().Public().Method("MoveCell", &TTableRow::MoveCell, {"Index", "NewIndex"});
    // Col has no setter here, while both spans can be assigned.
    RegisterClassType<TTableCell>()
        .Public()
        .Property("Col", &TTableCell::Col)
        .Property("ColSpan", &TTableCell::ColSpan, &TTableCell::SetColSpan)
        .Property("RowSpan", &TTableCell::RowSpan, &TTableCell::SetRowSpan);
}

}  // namespace qmt
