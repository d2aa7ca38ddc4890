// Editing tables: rows and columns inserted and deleted, cell spans widened
// (merging the cells they cover) and narrowed (making new ones), a style for
// a whole column, column widths cleared, columns moved, and the end of a
// header cell's drag onto another header or onto a group box.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "htxml.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

constexpr UChar NoBreakSpace = 0x00A0;

// A span attribute: gone at 1, written otherwise.
void WriteSpan(TElement* C, const UString& Name, int32_t Span) {
    if (Span > 1)
        C->SetAttr(Name, IntToStr(Span));
    else if (C->Attributes())
        C->Attributes()->ClearAttr(Name);
}

TElement* NewElement(THtDocument* D, const UString& Tag) {
    if (D) return D->CreateElement(Tag);
    return dynamic_cast<TElement*>(HtGetElementClass(Tag)->Create(Tag));
}

// The first shown cell of R that starts at or right of column Col; nil when none.
TTableCell* CellFrom(TTableRow* R, int32_t Col) {
    for (int32_t i = 0; i < R->Count(); ++i)
        if (TTableCell* c = ShownCell(R->GetNode(i)); c && c->Col() >= Col) return c;
    return nullptr;
}

// Puts C into R where the columns from C's on are free: before the first
// cell right of them, or last.
void InsertCellAt(TTableRow* R, TElement* C, int32_t Col) {
    if (TTableCell* before = CellFrom(R, Col))
        R->InsertBefore(before, C);
    else
        R->Add(C);
}

// The children of From go to the end of To.
void MoveChildren(TElement* From, TElement* To) {
    while (From->Count() > 0) {
        TElement* c = AsElement(From->GetNode(0));
        if (!c) break;
        To->Add(c);
    }
}

TTableCell* NextShownCell(const TTableCell* C) {
    for (THtNode* n = C->NextSibling(); n; n = n->NextSibling())
        if (TTableCell* c = ShownCell(n)) return c;
    return nullptr;
}

// A new cell of Tag with the text Content, the last child of R.
void AddCell(THtDocument* D, TElement* R, const UString& Tag, const UString& Content) {
    TElement* c = NewElement(D, Tag);
    R->Add(c);
    c->SetInnerText(Content);
}

}  // namespace

// --- Rebuilding after an edit

void TTableElement::BeginEdit() {
    CheckPrepared();
    WriteSortedOrder();
}

void TTableElement::Rebuild(bool Renumber, bool Layout) {
    // The rows are collected anew by the style pass, which sees their displays.
    StructureChanged();
    if (THtDocument* D = Document) {
        if (Renumber) D->RecalcIndexes();
        D->RecalcStyles();
    }
    CheckPrepared();
    if (Layout && Document) Document->Recalc();
}

void TTableElement::MarkChanged() {
    if (!Document) return;
    Document->SetChanged(true);
    Document->NeedRecalc = true;
}

void TTableElement::RemoveRow(TTableRow* ARow) {
    const int32_t at = ARow->Row;
    // A cell above whose row span reaches into the row loses that row.
    if (TableFlags.Contains(tfHasRowspans))
        for (int32_t r = 0; r < at; ++r) {
            TTableRow* row = Row(r);
            for (int32_t i = 0; row && i < row->Count(); ++i)
                if (TTableCell* c = ShownCell(row->GetNode(i)); c && c->fRowSpan > 1 && r + c->fRowSpan > at) {
                    --c->fRowSpan;
                    c->SetAttr(u"rowspan", IntToStr(c->fRowSpan));
                }
        }
    if (THtNode* p = ARow->Parent())
        p->DeleteChild(ARow);
    else
        delete ARow;
}

// --- Rows and columns

void TTableElement::InsertRow(int32_t NewRowIndex, const UString& CellContent) {
    BeginEdit();
    THtDocument* D = Document;
    const int32_t h = HeaderCount(), rows = h + BodyCount(), cols = fColCount;
    const int32_t at = std::clamp(NewRowIndex, 0, rows);
    // Columns a row span carries over the new row get no cell: the span grows
    // when it covers the row above.
    std::vector<bool> spanned(size_t(cols), false);
    for (int32_t c = 0; at > 0 && c < cols;) {
        TTableCell* cell = nullptr;
        int32_t r = at - 1;
        for (; r >= 0 && !(cell = Row(r)->Cells(c)); --r) {
        }
        if (!cell || cell->fRowSpan < 2 || r + cell->fRowSpan - 1 < at - 1) {
            ++c;
            continue;
        }
        ++cell->fRowSpan;
        WriteSpan(cell, u"rowspan", cell->fRowSpan);
        for (int32_t k = cell->fCol; k < std::min<int32_t>(cell->fCol + cell->fColSpan, cols); ++k) spanned[size_t(k)] = true;
        c = std::max<int32_t>(c + 1, cell->fCol + cell->fColSpan);
    }
    // Where the row goes, found before the tree changes (that drops the lists).
    TElement* section = TBody ? TBody : this;
    TTableRow* before = nullptr;
    TTableRow* after = nullptr;
    if (at == 0 && rows > 0)
        before = Row(0);
    else if (at == h && BodyCount() > 0)
        before = Row(h);  // the first body row, not the last of the header
    else if (at > 0 && at != h)
        after = Row(at - 1);
    TElement* row = NewElement(D, u"tr");
    if (before)
        before->GetParentElement()->InsertBefore(before, row);
    else if (after)
        after->GetParentElement()->InsertAfter(after, row);
    else
        section->Add(row);
    // A table without columns still gets a cell to type in.
    for (int32_t c = 0; c < std::max(cols, 1); ++c)
        if (c >= cols || !spanned[size_t(c)]) AddCell(D, row, u"td", CellContent);
    ++fRowCount;
    Rebuild(true, false);
    MarkChanged();
    ChangeNotification(this, hcoRowAdded, at);
}

void TTableElement::InsertCol(int32_t NewColIndex, const UString& CellContent) {
    BeginEdit();
    if (fColCount >= HtMaxTableColumns) throw Exception(u"Too many table columns");
    THtDocument* D = Document;
    const int32_t at = std::clamp(NewColIndex, 0, int32_t(fColCount));
    const int32_t rows = HeaderCount() + BodyCount();
    for (int32_t r = 0; r < rows; ++r) {
        TTableRow* row = Row(r);
        if (at == 0) {
            TTableCell* first = row->Cells(0);
            TElement* c = NewElement(D, first ? first->fTag : UString(u"td"));
            // Column 0 covered from above: before the row's first cell.
            InsertCellAt(row, c, 0);
            c->SetInnerText(CellContent);
            continue;
        }
        TTableCell* left = row->Cells(at - 1);
        if (!left) continue;
        if (left->fColSpan > 1) {
            ++left->fColSpan;
            WriteSpan(left, u"colspan", left->fColSpan);
            continue;
        }
        TElement* c = NewElement(D, left->fTag);
        row->InsertAfter(left, c);
        c->SetInnerText(CellContent);
    }
    Rebuild(true, true);
    MarkChanged();
    ChangeNotification(this, hcoColumnAdded, at);
}

void TTableElement::DeleteRow(int32_t RowIndex) {
    BeginEdit();
    TTableRow* row = Row(RowIndex);
    if (!row) return;
    TElement* parent = GetParentElement();
    if (HeaderCount() + BodyCount() == 1 && parent) {
        // The table goes with its last row: after this only the document is touched.
        ChangeNotification(this, hcoRowDeleted, RowIndex);
        THtDocument* D = Document;
        parent->DeleteChild(this);
        if (D) {
            D->RecalcStyles();
            D->SetChanged(true);
            D->NeedRecalc = true;
        }
        return;
    }
    RemoveRow(row);
    Rebuild(false, false);
    MarkChanged();
    ChangeNotification(this, hcoRowDeleted, RowIndex);
}

void TTableElement::DeleteCol(int32_t ColIndex) {
    BeginEdit();
    if (ColIndex < 0 || ColIndex >= fColCount) return;
    const int32_t rows = HeaderCount() + BodyCount();
    for (int32_t r = 0; r < rows; ++r) {
        TTableCell* c = Row(r)->Cells(ColIndex);
        if (!c) continue;
        // A cell over other columns too keeps its content and loses one column.
        if (c->fColSpan > 1) {
            --c->fColSpan;
            WriteSpan(c, u"colspan", c->fColSpan);
        } else
            c->Parent()->DeleteChild(c);
    }
    Rebuild(false, false);
    MarkChanged();
    ChangeNotification(this, hcoColumnDeleted, ColIndex);
}

void TTableElement::RemoveUnecessaryColspans() {
    CheckPrepared();
    // The grid build has cut every span over columns in which no cell of any
    // row starts; an attribute that says more than the grid gives goes.
    bool changed = false;
    const int32_t rows = HeaderCount() + BodyCount();
    for (int32_t r = 0; r < rows; ++r) {
        TTableRow* row = Row(r);
        for (int32_t i = 0; i < row->Count(); ++i) {
            TTableCell* c = ShownCell(row->GetNode(i));
            int64_t authored = 0;
            if (!c || !TryStrToInt64(Trim(c->GetAttribute(u"colspan")), authored) || authored <= c->fColSpan) continue;
            WriteSpan(c, u"colspan", c->fColSpan);
            changed = true;
        }
    }
    if (changed) {
        SetCellsColRow();
        MarkChanged();
    }
}

// --- Spans

void TTableCell::SetColSpan(int32_t Value) {
    TTableElement* t = Table();
    if (!t || !ParentRow() || Value <= 0) return;
    t->BeginEdit();
    const int32_t n = std::clamp(Value, 1, std::max(t->ColCount() - fCol, 1));
    if (n == fColSpan) return;
    THtDocument* D = Document;
    if (n > fColSpan) {
        // The cells to the right are taken in, their content after a space.
        int32_t e = n - fColSpan;
        for (TTableCell* s = NextShownCell(this); s && e > 0;) {
            if (s->fColSpan > e) {
                s->fColSpan = uint16_t(s->fColSpan - e);
                WriteSpan(s, u"colspan", s->fColSpan);
                break;
            }
            TTableCell* next = NextShownCell(s);
            if (TTextElement* last = AsText(LastChild())) last->SetContent(last->Content() + u" ");
            MoveChildren(s, this);
            e -= s->fColSpan;
            s->Parent()->DeleteChild(s);
            s = next;
        }
    } else {
        // Each column given up gets a new cell in every row the cell spans,
        // right after it, so that the cells to the right keep their columns.
        const int32_t freed = fColSpan - n, right = fCol + fColSpan;
        TTableRow* own = ParentRow();
        TElement* at = this;
        for (int32_t k = 0; k < freed; ++k) {
            TElement* c = NewElement(D, fTag);
            own->InsertAfter(at, c);
            c->SetInnerText(UString(1, NoBreakSpace));
            at = c;
        }
        for (int32_t r = Row() + 1; r < Row() + fRowSpan; ++r)
            if (TTableRow* row = t->Row(r))
                for (int32_t k = 0; k < freed; ++k) {
                    TElement* c = NewElement(D, fTag);
                    InsertCellAt(row, c, right);
                    c->SetInnerText(UString(1, NoBreakSpace));
                }
    }
    fColSpan = uint16_t(n);
    WriteSpan(this, u"colspan", n);
    t->Rebuild(true, true);
    t->MarkChanged();
}

void TTableCell::SetRowSpan(int32_t Value) {
    TTableElement* t = Table();
    if (!t || !ParentRow() || Value <= 0) return;
    t->BeginEdit();
    const int32_t row = Row();
    int32_t n = std::clamp(Value, 1, std::max(t->RowCount() - row, 1));
    if (n == fRowSpan) return;
    THtDocument* D = Document;
    const bool fullWidth = fCol == 0 && fColSpan == t->ColCount();
    if (n > fRowSpan) {
        // Every row taken in must hold its own cell over exactly these columns.
        std::vector<TTableCell*> covered;
        for (int32_t r = row + fRowSpan; r < row + n;) {
            TTableRow* below = t->Row(r);
            TTableCell* c = below ? below->Cells(fCol) : nullptr;
            if (!c || c->fCol != fCol || c->fColSpan != fColSpan) return;
            covered.push_back(c);
            r += c->fRowSpan;
        }
        int32_t a = n - fRowSpan;
        for (TTableCell* c : covered) {
            const int32_t f = c->fRowSpan;
            if (a < f) {
                // Reaching further down: the rest of it starts below this cell's rows.
                TTableRow* to = t->Row(c->Row() + a);
                c->fRowSpan = f - a;
                WriteSpan(c, u"rowspan", c->fRowSpan);
                if (to) InsertCellAt(to, c, c->fCol + 1);
                break;
            }
            if (c->Count() > 0) {
                Add(NewElement(D, u"br"));
                MoveChildren(c, this);
            }
            c->Parent()->DeleteChild(c);
            a -= f;
        }
    } else {
        // Each row given up gets a cell over these columns, from the last row up.
        for (int32_t k = 0; k < fRowSpan - n; ++k) {
            TTableRow* r = t->Row(row + fRowSpan - 1 - k);
            if (!r) continue;
            TElement* c = NewElement(D, u"td");
            InsertCellAt(r, c, fCol + fColSpan);
            if (auto* cell = dynamic_cast<TTableCell*>(c); cell && fColSpan > 1) {
                cell->fColSpan = fColSpan;
                WriteSpan(cell, u"colspan", fColSpan);
            }
        }
    }
    if (fullWidth && n > 1) {
        // A cell over the whole width makes the rows it spans empty: they go.
        std::vector<TTableRow*> gone;
        for (int32_t r = row + 1; r < row + n; ++r)
            if (TTableRow* x = t->Row(r)) gone.push_back(x);
        for (TTableRow* x : gone) {
            t->RemoveRow(x);
            t->ChangeNotification(t, hcoRowDeleted, row + 1);
        }
        n = 1;
    }
    fRowSpan = n;
    WriteSpan(this, u"rowspan", n);
    t->Rebuild(true, true);
    t->MarkChanged();
}

// --- Column styles and widths

void TTableElement::SetColumnStyle(int32_t ColumnIndex, const UString& AStyle) {
    CheckPrepared();
    for (int32_t i = 0; i < BodyCount(); ++i) {
        TTableRow* row = Row(HeaderCount() + i);
        if (row->HasClass(u"total") || row->HasClass(u"group")) continue;
        TTableCell* c = row->Cells(ColumnIndex);
        if (!c) continue;
        c->SetSelfStyle(AStyle);
        c->ClearSelfStyleSheet();
        c->Flags.Exclude(efSelfStyleProcessed);
        c->StyleChanged();
    }
    SetStyleCalculated(false);
    if (Document) {
        MarkChanged();
        Document->NeedRepaint = true;
    }
}

void TTableElement::ClearColWidth() {
    CheckPrepared();
    const int32_t rows = HeaderCount() + BodyCount();
    for (int32_t r = 0; r < rows; ++r) {
        TTableRow* row = Row(r);
        for (int32_t i = 0; i < row->Count(); ++i) {
            TElement* e = AsElement(row->GetNode(i));
            if (!e || e->IsText()) continue;
            if (dynamic_cast<TTableCell*>(e)) {
                e->FUserWidth = 0;
                if (e->Attributes() && e->HasAttribute(u"width")) {
                    e->Attributes()->ClearAttr(u"width");
                    // The attribute's presentational width goes with it at the next style pass.
                    e->Flags.Exclude(efSelfStyleProcessed);
                    e->StyleChanged();
                }
            }
            e->ClearCSS(u"width", true);
        }
    }
    MarkChanged();
}

// --- Moving columns

void TTableRow::MoveCell(int32_t Index, int32_t NewIndex) {
    TTableCell* moved = Cells(Index);
    TTableCell* target = Cells(NewIndex);
    if (!moved || !target || moved == target) return;
    THtNodeList* l = GetNodes();
    const int32_t from = l->IndexOf(moved), to = l->IndexOf(target);
    if (from < 0 || to < 0) return;
    // Until the grid is built again: the moved cell at the target's column,
    // the cells it passes one column toward its old place.
    const uint16_t col = target->fCol;
    const int32_t step = from < to ? -1 : 1;
    for (int32_t i = std::min(from, to); i <= std::max(from, to); ++i)
        if (TTableCell* c = ShownCell(l->GetNode(i)); c && c != moved) c->fCol = uint16_t(std::max(c->fCol + step, 0));
    moved->fCol = col;
    l->Move(from, to);
}

void TTableElement::MoveColumn(int32_t Index, int32_t NewIndex) {
    CheckPrepared();
    if (Index < 0 || NewIndex < 0 || Index >= fColCount || NewIndex >= fColCount || Index == NewIndex) return;
    TTableCell* sortHeader = fSortCellIndex >= 0 ? HeaderCell(fSortCellIndex) : nullptr;
    for (int32_t i = 0; i < HeaderCount(); ++i) Row(i)->MoveCell(Index, NewIndex);
    for (int32_t i = 0; i < BodyCount(); ++i)
        if (TTableRow* row = Row(HeaderCount() + i); !row->HasClass(u"group")) row->MoveCell(Index, NewIndex);
    SetCellsColRow();
    // The sort column follows its header; without one, the column moved.
    if (sortHeader)
        fSortCellIndex = int16_t(sortHeader->fCol);
    else if (fSortCellIndex == Index)
        fSortCellIndex = int16_t(NewIndex);
    else if (fSortCellIndex > Index && fSortCellIndex <= NewIndex)
        --fSortCellIndex;
    else if (fSortCellIndex >= NewIndex && fSortCellIndex < Index)
        ++fSortCellIndex;
    if (Document) {
        // Document order follows the cells' new places.
        Document->RecalcIndexes();
        if (Document->AfterTableColumnMoved) Document->AfterTableColumnMoved(this, Index, NewIndex);
    }
    MarkChanged();
}

// --- Dragging a header cell

void TTableCell::EndDrag(int32_t X, int32_t Y) {
    const bool moved = Flags.Contains(efDragMoved);
    THtDocument* D = Document;
    TElement::EndDrag(X, Y);
    TTableElement* t = Table();
    if (!moved || !D || !t || fTag != u"th") return;
    THtLineBlock* at = nullptr;
    D->GetLineBlockAt(float(X), float(Y), u"th", UString(), at, false);
    if (auto* th = at ? dynamic_cast<TTableCell*>(at->E) : nullptr; th && th != this && th->Table() == t) {
        t->MoveColumn(fCol, th->fCol);
        return;
    }
    at = nullptr;
    D->GetLineBlockAt(float(X), float(Y), u"div", u"table-group-box", at, false);
    TElement* box = at ? at->E : nullptr;
    if (!box || box->Count() > 1) return;
    // The tag is this header as a "div" of class "group-tag", without the click of its link.
    UString tag;
    try {
        THtXMLNode x(OuterHTML());
        x.SetTag(u"div");
        // A copy: the header keeps its id.
        if (x.Attributes()) x.Attributes()->ClearAttr(u"id");
        if (THtNode* a = x.NodebyName(u"a"); a && a->Attributes()) a->Attributes()->ClearAttr(u"onclick");
        x.SetAttribute(u"class", u"group-tag");
        tag = x.Code();
    } catch (const Exception&) {
        // Markup that is no XML: the attributes and the text.
        tag = u"<div";
        if (fAttributes)
            for (const THtAttribute& a : fAttributes->List)
                if (a.Name != u"class" && a.Name != u"id") tag += u" " + a.Name + u"=\"" + HtmlEncodeAttr(a.Value) + u"\"";
        tag += u" class=\"group-tag\">" + HtmlEncode(InnerText()) + u"</div>";
    }
    box->AddHTML(tag);
    t->Group(fCol);
    D->SetChanged(true);
    D->NeedRecalc = true;
}

}  // namespace qmt
