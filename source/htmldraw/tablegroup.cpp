// Grouping a table by a column: the body sorted by it, a generated row of
// class "group" before each run of equal cells, the column itself hidden;
// ungrouping takes the generated rows out again, also when a group tag is
// dropped on a header cell.
#include "htmldraw.h"
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The cell leaves the grid: its column shows in the group rows.
void HideCell(TTableCell* C) {
    C->SetTag(u"desc");
    if (C->BaseStyle()) C->BaseStyle()->fDisplay = dsNone;
    C->StyleChanged();
}

}  // namespace

TTableRow* TTableElement::NewGroupRow() {
    TElement* e = Document ? Document->CreateElement(u"tr") : nullptr;
    auto* r = dynamic_cast<TTableRow*>(e);
    if (!r) {
        delete e;
        r = static_cast<TTableRow*>(TTableRow::StaticClass().Create(u"tr"));
    }
    r->SetAttribute(u"class", u"group");
    return r;
}

void TTableElement::FillGroupRow(TTableRow* ARow, const UString& Text) {
    TElement* c = Document->CreateElement(u"td");
    ARow->Add(c);
    // The grouped column itself is hidden: the others.
    c->SetAttribute(u"colspan", IntToStr(std::max(int32_t(fColCount) - 1, 1)));
    // The label is text, whatever it looks like.
    c->SetInnerText(Trim(Text).empty() ? UString(u"-") : Text);
}

void TTableElement::InsertGroup(int32_t Index, const UString& Text) {
    BeginEdit();
    TTableRow* at = Index >= 0 && Index < BodyCount() ? Row(HeaderCount() + Index) : nullptr;
    if (!at || !Document) return;
    TTableRow* g = NewGroupRow();
    at->GetParentElement()->InsertBefore(at, g);
    FillGroupRow(g, Text);
    Rebuild(true, true);
    MarkChanged();
}

void TTableElement::Group(int32_t Col) {
    CheckPrepared();
    if (BodyCount() == 0 || Col < 0 || Col >= fColCount || !Document) return;
    if (Col != fSortCellIndex) Sort(Col, true);
    const int32_t h = HeaderCount(), n = BodyCount();
    // The body in its new order, with a group row before each run of equal
    // cells (totals do not start one); the rows go into the tree at once.
    std::vector<TElement*> order;
    std::vector<std::pair<TTableRow*, UString>> made;
    std::vector<TTableCell*> hidden;
    order.reserve(size_t(n));
    UString current;
    for (int32_t i = 0; i < n; ++i) {
        TTableRow* row = Row(h + i);
        TTableCell* c = row->Cells(Col);
        UString text = c ? HtCellText(c) : UString();
        if (i == 0 || (row->GetAttribute(u"class") != u"total" && text != current)) {
            TTableRow* g = NewGroupRow();
            order.push_back(g);
            made.emplace_back(g, text);
            current = std::move(text);
        }
        order.push_back(row);
        if (c) hidden.push_back(c);
    }
    for (int32_t i = 0; i < h; ++i)
        if (TTableCell* c = Row(i)->Cells(Col)) {
            if (c->Attributes()) c->Attributes()->ClearAttr(u"class");
            c->GetClassesHashes();
            hidden.push_back(c);
        }
    // Each cell after the lookups: a hidden cell covers no column any more.
    for (TTableCell* c : hidden) HideCell(c);
    Body->Clear();
    for (TElement* e : order) Body->Add(e);
    fSorted = true;
    WriteSortedOrder();
    for (auto& [g, text] : made) FillGroupRow(g, text);
    Rebuild(true, true);
    MarkChanged();
}

void TTableElement::Ungroup(const UString& ColName, int32_t NewIndex) {
    BeginEdit();
    const int32_t h = HeaderCount(), n = BodyCount();
    TTableCell* target = NewIndex >= 0 ? HeaderCell(NewIndex) : nullptr;
    TTableCell* restored = nullptr;
    for (int32_t i = 0; i < h; ++i) {
        TTableRow* row = Row(i);
        for (int32_t k = 0; k < row->Count(); ++k)
            if (auto* c = dynamic_cast<TTableCell*>(row->GetNode(k)); c && c->GetAttribute(u"field") == ColName) {
                c->SetTag(u"th");
                c->StyleChanged();
                restored = c;
                break;
            }
    }
    // Each group row from its own parent, every list compacted once.
    std::vector<THtNode*> gone;
    for (int32_t i = 0; i < n; ++i) {
        TTableRow* row = Row(h + i);
        if (row->GetAttribute(u"class") == u"group") {
            gone.push_back(row);
            continue;
        }
        for (int32_t k = 0; k < row->Count(); ++k)
            if (auto* c = dynamic_cast<TTableCell*>(row->GetNode(k)); c && c->GetAttribute(u"field") == ColName) {
                c->SetTag(u"td");
                c->StyleChanged();
            }
    }
    HtDetachNodes(gone);
    for (THtNode* g : gone) delete g;
    Rebuild(true, true);
    if (target && restored && target != restored) MoveColumn(restored->Col(), target->Col());
    MarkChanged();
}

void HtDropGroupTag(TElement* E, int32_t X, int32_t Y) {
    THtDocument* D = E->Document;
    if (!D || !E->HasClass(u"group-tag")) return;
    THtLineBlock* at = nullptr;
    D->GetLineBlockAt(float(X), float(Y), u"th", UString(), at, false);
    auto* th = at ? dynamic_cast<TTableCell*>(at->E) : nullptr;
    TTableElement* t = th ? th->Table() : nullptr;
    if (!t) return;
    t->Ungroup(E->GetAttribute(u"field"), th->Col());
    E->StyleChanged();
    D->NeedRecalc = true;
    // The drag's handling still reaches the tag: it goes once the input is handled.
    D->RemoveAfterInput(E);
}

}  // namespace qmt
