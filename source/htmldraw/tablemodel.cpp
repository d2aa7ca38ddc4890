// The table model: rows collected from the table and its sections, the grid
// column and clipped spans of every cell, the column descriptors, the lookups
// and the table's text forms.
#include "htmldraw.h"
#include <algorithm>
#include <unordered_set>
#include "htmldraw/internal.h"
#include "rtl/exceptions.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The mark of a column in which no cell starts; spans are cut far below it.
constexpr uint16_t NoCellStarts = UINT16_MAX;

// The table a part of it belongs to: its parent, or its parent's parent (a
// "col" of a "colgroup", a row of a section).
TTableElement* OwningTable(const THtNode* N) {
    // A null node, or one without a parent, ends in null, since dynamic_cast of a null pointer
    // yields null. Only two levels are climbed, which is enough for a row in the table itself or
    // in one of its sections.
    const THtNode* p = N ? N->Parent() : nullptr;
    if (auto* t = dynamic_cast<TTableElement*>(const_cast<THtNode*>(p))) return t;
    p = p ? p->Parent() : nullptr;
    return dynamic_cast<TTableElement*>(const_cast<THtNode*>(p));
}

// A span attribute as an integer clamped to [Lo, Hi]; Default when it does not parse.
int32_t SpanValue(const UString& S, int32_t Default, int32_t Lo, int32_t Hi) {
    // Parsing in 64 bits lets a value beyond the int32 range reach the clamp instead of wrapping:
    // "5000000000" becomes Hi, and "-3" becomes 0 when Lo is 0.
    int64_t v = 0;
    if (!TryStrToInt64(Trim(S), v)) return Default;
    return int32_t(std::clamp<int64_t>(v, Lo, Hi));
}

}  // namespace

// --- Class objects and registration

const THtmlNodeClass& TTableElement::StaticClass() {
    static const THtmlNodeClassOf<TTableElement> cls("TTableElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TTableElement::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& TTableRow::StaticClass() {
    static const THtmlNodeClassOf<TTableRow> cls("TTableRow", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TTableRow::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& TTableCell::StaticClass() {
    static const THtmlNodeClassOf<TTableCell> cls("TTableCell", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TTableCell::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& TTablePart::StaticClass() {
    static const THtmlNodeClassOf<TTablePart> cls("TTablePart", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TTablePart::ClassType() const { return &StaticClass(); }

void RegisterTableElementClasses() {
    HtRegisterElementClass(u"table", &TTableElement::StaticClass());
    HtRegisterElementClass(u"tr", &TTableRow::StaticClass());
    HtRegisterElementClass(u"td", &TTableCell::StaticClass());
    HtRegisterElementClass(u"th", &TTableCell::StaticClass());
    // These six tags share one class, so code that must tell them apart, such as Prepare, compares
    // the tag and not the class.
    for (const char16_t* tag : {u"thead", u"tbody", u"tfoot", u"caption", u"colgroup", u"col"})
        HtRegisterElementClass(tag, &TTablePart::StaticClass());
}

// --- Parts that tell the table when they leave

TTablePart::~TTablePart() { Leave(); }

// The table holds plain pointers to its sections, caption and column descriptors. StructureChanged
// drops them all, so none is left pointing at a part that is moving or being destroyed.
void TTablePart::Leave() {
    if (TTableElement* t = OwningTable(this)) t->StructureChanged();
}

void TTablePart::SetParent(THtNode* Value) {
    // The old table has to be told while fParent still leads to it; after the base call
    // OwningTable finds the new one. A call with the same parent skips this step but still resets
    // the table below.
    if (fParent && fParent != Value) Leave();
    TElement::SetParent(Value);
    if (TTableElement* t = OwningTable(this)) t->StructureChanged();
}

// --- Table

TTableElement::TTableElement() = default;

TTableElement::~TTableElement() {
    // The rows outlive the lists here; they must not reach back.
    UnlinkRows();
}

// Clears the back pointer of each listed row. A row uses Table in its destructor and in SetParent,
// so a pointer left behind would call into a table that is gone or no longer lists the row.
void TTableElement::UnlinkRows() {
    for (TElementList* l : {Header.get(), Body.get()})
        if (l)
            for (int32_t i = 0; i < l->Count(); ++i)
                if (auto* r = dynamic_cast<TTableRow*>(l->GetElement(i))) r->Table = nullptr;
}

void TTableElement::StructureChanged() {
    // Prepare and WriteSortedOrder move rows themselves, and each move arrives here through
    // SetParent. Without this guard the lists would be reset while those methods are still working
    // with them.
    if (fPreparing) return;
    // Must come before the resets, because the lists are the only way to find the rows that need
    // unlinking.
    UnlinkRows();
    Header.reset();
    Body.reset();
    THead = TBody = TFoot = Caption = nullptr;
    ColDesc.clear();
    ColDescCount = 0;
    // The column objects stay, but their links to "col" elements are cut, as the element behind a
    // link may be the one that is leaving.
    if (Columns)
        for (TTableColumn& c : Columns->Cols) c.ColDesc = nullptr;
    fRowCount = 0;
    TableFlags.Include(tfNeedPrepare);
    // The next style pass reaches the table again and prepares it.
    SetStyleCalculated(false);
}

void TTableElement::CheckPrepared() {
    if (!Body || TableFlags.Contains(tfNeedPrepare)) Prepare();
}

void TTableElement::AddRow(TElementList* List, TElement* ARow) {
    auto* r = dynamic_cast<TTableRow*>(ARow);
    if (!r) return;
    // This number is provisional and follows the order of discovery. Prepare renumbers the rows
    // once both lists are full.
    r->Row = fRowCount;
    r->Table = this;
    List->Add(r);
    ++fRowCount;
}

void TTableElement::AddColDesc(TElement* Col) {
    // Zero or negative spans describe nothing; the grid bounds the rest.
    const int32_t span =
        std::min(SpanValue(Col->GetAttribute(u"span"), 1, 0, HtMaxTableColumns), HtMaxTableColumns - ColDescCount);
    if (span <= 0) return;
    // resize fills only the new entries with Col. With 2 descriptors present and a span of 3,
    // entries 2 to 4 point at this "col", so ColDesc can be indexed directly by grid column.
    ColDesc.resize(size_t(ColDescCount + span), Col);
    ColDescCount += span;
}

void HtDetachNodes(const std::vector<THtNode*>& Nodes) {
    // Out of each parent's list in one pass: one node at a time would
    // shift and renumber the list for every node.
    std::unordered_set<THtNode*> moving(Nodes.begin(), Nodes.end()), parents;
    // Gathers the distinct parents, so each list is scanned once however many of its children
    // move. Nodes without a parent need no list work.
    for (THtNode* n : Nodes)
        if (n->Parent()) parents.insert(n->Parent());
    for (THtNode* p : parents) {
        THtNodeList* l = p->GetNodes();
        void** items = l->List();
        for (int32_t i = 0; i < l->Count(); ++i)
            if (moving.count(static_cast<THtNode*>(items[i]))) items[i] = nullptr;
        l->Pack();
    }
    // The parent is cleared directly and not through SetParent, so no table is notified here. The
    // caller must give each node its new parent afterwards, as MoveBodyRows does.
    for (THtNode* n : Nodes) n->fParent = nullptr;
}

// Puts all rows of the Body list at the end of S in list order, whatever parent each had before.
// fPreparing must be set by the caller, because SetParent on a row reports a structure change that
// would otherwise discard Body.
void TTableElement::MoveBodyRows(TElement* S) {
    std::vector<THtNode*> rows;
    rows.reserve(size_t(Body->Count()));
    for (int32_t i = 0; i < Body->Count(); ++i) rows.push_back(Body->GetElement(i));
    if (rows.empty()) return;
    HtDetachNodes(rows);
    THtNodeList* l = S->GetNodes();
    l->InsertNodes(l->Count(), rows);
    for (THtNode* r : rows) {
        auto* e = static_cast<TElement*>(r);
        e->SetParent(S);
        e->RebindSubtree();
    }
}

void TTableElement::Prepare() {
    // Finally clears the flag on an exception too, for instance when SetCellsColRow throws on too
    // many columns; otherwise later structure changes would be ignored.
    fPreparing = true;
    auto done = Finally([this] { fPreparing = false; });
    UnlinkRows();
    Caption = nullptr;
    Header = std::make_unique<TElementList>(false, false);
    Body = std::make_unique<TElementList>(false, false);
    THead = TBody = TFoot = nullptr;
    TableFlags = {};
    fRowCount = 0;
    ColDescCount = 0;
    ColDesc.clear();
    // A row counts only while its computed display is table-row, so the rows need their styles
    // before this runs. A hidden row gets no place in the grid.
    auto addRows = [this](TElement* Section, TElementList* List) {
        for (int32_t i = 0; i < Section->Count(); ++i)
            if (TElement* r = AsElement(Section->GetNode(i)); r && DisplayOf(r) == dsTableRow) AddRow(List, r);
    };
    // Rows enter the lists in document order. Several "tbody" sections all feed Body while TBody
    // keeps the last one, and "tfoot" rows join Body at the point where the section stands.
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (!c || c->IsText()) continue;
        const UString& tag = c->fTag;
        if (DisplayOf(c) == dsTableRow)
            AddRow(Body.get(), c);
        else if (tag == u"caption") {
            if (!Caption) Caption = c;
        } else if (tag == u"thead") {
            THead = c;
            addRows(c, Header.get());
        } else if (tag == u"tbody") {
            TBody = c;
            addRows(c, Body.get());
        } else if (tag == u"tfoot") {
            TFoot = c;
            addRows(c, Body.get());
        } else if (tag == u"col")
            AddColDesc(c);
        else if (tag == u"colgroup")
            for (int32_t j = 0; j < c->Count(); ++j)
                if (TElement* col = AsElement(c->GetNode(j)); col && col->fTag == u"col") AddColDesc(col);
    }
    // The header's rows were numbered after the direct rows met before the thead.
    int32_t n = 0;
    // For a direct row followed by a "thead" with two rows, AddRow gave 0 to the direct row and 1
    // and 2 to the header. After both loops the header has 0 and 1 and the direct row has 2,
    // matching what Row() expects.
    for (int32_t i = 0; i < Header->Count(); ++i) static_cast<TTableRow*>(Header->GetElement(i))->Row = n++;
    for (int32_t i = 0; i < Body->Count(); ++i) static_cast<TTableRow*>(Body->GetElement(i))->Row = n++;
    // Fallback for a caption nested in a section. It is looked for only when the table has no
    // caption of its own, first in the head and then in the body.
    auto firstCaption = [](TElement* S) -> TElement* {
        if (S)
            for (int32_t i = 0; i < S->Count(); ++i)
                if (TElement* c = AsElement(S->GetNode(i)); c && c->fTag == u"caption") return c;
        return nullptr;
    };
    if (!Caption) Caption = firstCaption(THead);
    if (!Caption) Caption = firstCaption(TBody);
    // Without a "tbody" one is created and takes over the Body rows, those of a "tfoot" included.
    // Later code can then rely on TBody for the body border and the sorted order.
    if (!TBody && Document) {
        TElement* s = Document->CreateElement(u"tbody");
        // Before its first row in document order, as it holds the rows.
        int64_t key = Index + 1;
        if (Body->Count() > 0) {
            TElement* first = Body->GetElement(0);
            const TElement* prev = first->Previous();
            // The key is worked out before the section is added and the rows move, while the first
            // row still has its old neighbour. With no node before it, one less than its own index
            // is enough.
            key = prev ? KeyBetween(prev->Index, first->Index) : first->Index - 1;
        }
        Add(s);
        // Assigned after Add so that this key is the one that stands, placing the section where
        // its first row was.
        s->Index = key;
        if (Flags.Contains(efHasOutOfFlowElements)) s->Flags.Include(efHasOutOfFlowElements);
        if (Flags.Contains(efHasFloatElements)) s->Flags.Include(efHasFloatElements);
        MoveBodyRows(s);
        if (Document->Styles) s->CalcStyle(Document->Styles.get());
        TBody = s;
    }
    // Cleared only here because TTableRow::StyleFinished sets this flag when a row's display
    // changes, which can happen while the new section is being styled above.
    TableFlags.Exclude(tfNeedPrepare);
    SetCellsColRow();
}

// Grid rows are numbered through the header first and then the body. With 2 header rows, index 3
// is body row 1. An index outside both lists gives null; nothing is prepared here.
TTableRow* TTableElement::Row(int32_t Index) const {
    const int32_t h = HeaderCount();
    if (Index < 0) return nullptr;
    if (Index < h) return static_cast<TTableRow*>(Header->GetElement(Index));
    if (Index - h < BodyCount()) return static_cast<TTableRow*>(Body->GetElement(Index - h));
    return nullptr;
}

void TTableElement::SetColCount(uint16_t Value) {
    // Throws before storing, so fColCount keeps its last valid value and the handler in
    // SetCellsColRow can clip the cells to it.
    if (Value > HtMaxTableColumns) throw Exception(u"Too many table columns");
    fColCount = Value;
}

void TTableElement::SetCellsColRow() {
    fColCount = 0;
    const int32_t rows = HeaderCount() + BodyCount();
    // For each column, the number of rows below that a cell above still covers. If A in row 0 has
    // a rowspan of 2 and B follows it, column 0 holds 1; in row 1 that is counted down to 0 and
    // the first cell lands in column 1.
    std::vector<int32_t> spansLeft(HtMaxTableColumns + 1, 0);
    std::vector<uint16_t> minColSpans(HtMaxTableColumns + 1, NoCellStarts);
    auto nextCol = [&](int32_t& Cursor, bool Add) {
        for (;;) {
            // Steps to the next free column, using up one row of each span it passes. It stops at
            // the first column past the grid, where Add decides whether the grid grows.
            ++Cursor;
            if (Cursor >= fColCount || spansLeft[size_t(Cursor)] == 0) break;
            --spansLeft[size_t(Cursor)];
        }
        if (Add && Cursor == fColCount) SetColCount(uint16_t(Cursor + 1));
    };
    try {
        for (int32_t r = 0; r < rows; ++r) {
            TTableRow* row = Row(r);
            row->Row = r;
            int32_t cursor = -1;
            for (int32_t i = 0; i < row->Count(); ++i) {
                TTableCell* c = ShownCell(row->GetNode(i));
                if (!c) continue;
                nextCol(cursor, true);
                c->fCol = uint16_t(cursor);
                // A rowspan cannot reach past the last row: in a grid of 3 rows, a cell in row 1
                // with a rowspan of 9 gets 2.
                c->fRowSpan = std::clamp(c->fRowSpan, 1, std::max(1, rows - r));
                // The span ends inside the grid; the attribute keeps what was written.
                const int32_t span = std::clamp<int32_t>(c->fColSpan, 1, HtMaxTableColumns - cursor);
                c->fColSpan = uint16_t(span);
                for (int32_t k = cursor; k < cursor + span; ++k) spansLeft[size_t(k)] = c->fRowSpan - 1;
                // Leaves the cursor on the last column covered, so the next search starts right
                // behind the cell. A cell at column 2 with a span of 3 leaves it at 4 and makes
                // the grid at least 5 columns wide.
                cursor += span - 1;
                if (cursor >= fColCount) SetColCount(uint16_t(cursor + 1));
                if (span > 1) TableFlags.Include(tfHasColspans);
                if (c->fRowSpan > 1) TableFlags.Include(tfHasRowspans);
                // Keeps the smallest span of the cells starting in this column. EliminateColspans
                // can remove no more columns than the narrowest of them covers.
                minColSpans[c->fCol] = std::min<uint16_t>(minColSpans[c->fCol], uint16_t(span));
            }
            // Every column still spanned from above counts this row.
            while (cursor < fColCount - 1) nextCol(cursor, false);
        }
    } catch (...) {
        // Too many columns: what is left keeps inside the grid.
        for (int32_t r = 0; r < rows; ++r) {
            TTableRow* row = Row(r);
            for (int32_t i = 0; i < row->Count(); ++i)
                if (TTableCell* c = ShownCell(row->GetNode(i))) {
                    c->fCol = uint16_t(std::min<int32_t>(c->fCol, std::max(fColCount - 1, 0)));
                    c->fColSpan = uint16_t(std::clamp<int32_t>(c->fColSpan, 1, std::max(fColCount - c->fCol, 1)));
                }
        }
        // Passed on after the clipping, so the caller learns of the failure; EliminateColspans is
        // skipped, as minColSpans is incomplete.
        throw;
    }
    EliminateColspans(minColSpans);
}

// Removes columns that no cell needs on its own. If each of two rows has a cell of span 3 and then
// a single cell, columns 1 and 2 have no cell starting in them: the wide cells shrink to span 1,
// the others move from column 3 to 1, and the grid goes from 4 columns to 2.
void TTableElement::EliminateColspans(std::vector<uint16_t>& MinColSpans) {
    const int32_t rows = HeaderCount() + BodyCount();
    // Going from right to left keeps MinColSpans valid: removing columns to the right of i does
    // not shift the entries still to be examined.
    for (int32_t i = fColCount - 1; i >= 0; --i) {
        const int32_t a = MinColSpans[size_t(i)];
        if (a <= 1 || a >= NoCellStarts || i + a > fColCount) continue;
        bool empty = true;
        for (int32_t k = i + 1; k < i + a && empty; ++k) empty = MinColSpans[size_t(k)] == NoCellStarts;
        if (!empty) continue;
        for (int32_t r = 0; r < rows; ++r) {
            TTableRow* row = Row(r);
            // From the right, cells beyond column i only shift left by the columns removed. The
            // first cell starting at or before i is the only one that may have to shrink, so the
            // loop ends there.
            for (int32_t j = row->Count() - 1; j >= 0; --j) {
                TTableCell* c = ShownCell(row->GetNode(j));
                if (!c) continue;
                if (c->fCol > i) {
                    c->fCol = uint16_t(c->fCol - (a - 1));
                    continue;
                }
                // A cell that starts further left and reaches over i keeps at least the columns up
                // to i. With i = 2 and a = 3, a cell at column 0 spanning 5 gets 3, and one
                // spanning 4 also gets 3.
                if (c->fCol == i)
                    c->fColSpan = uint16_t(std::max(c->fColSpan - (a - 1), 1));
                else if (c->fCol + c->fColSpan - 1 >= i)
                    c->fColSpan = uint16_t(std::max(i - c->fCol + 1, c->fColSpan - a + 1));
                break;
            }
        }
        fColCount = uint16_t(fColCount - (a - 1));
    }
}

// --- Lookups

TTableCell* TTableRow::Cells(int32_t Index) const {
    // Matches any column a cell covers, so both columns of a colspan of 2 return the same cell. A
    // column filled only by a rowspan from a row above gives null.
    for (int32_t i = 0; i < Count(); ++i)
        if (TTableCell* c = ShownCell(GetNode(i)); c && c->fCol <= Index && Index <= c->fCol + c->fColSpan - 1) return c;
    return nullptr;
}

TTableCell* TTableElement::GetCells(int32_t Col, int32_t ARow) {
    // A bad row index is an error, while a column without a cell in a valid row is a normal null
    // result that callers must check.
    TTableRow* r = Row(ARow);
    if (!r) throw ERangeError(u"Table row index out of range");
    return r->Cells(Col);
}

TTableCell* TTableElement::HeaderCell(int32_t Col) const {
    const int32_t h = HeaderCount();
    if (h == 0) return nullptr;
    if (h == 1) return Row(0)->Cells(Col);
    // With several header rows the lowest one wins, and only a cell that starts exactly at Col
    // counts. A group heading spanning several columns is therefore found for its first column
    // only.
    for (int32_t r = h - 1; r >= 0; --r) {
        TTableRow* row = Row(r);
        for (int32_t i = 0; i < row->Count(); ++i)
            if (TTableCell* c = ShownCell(row->GetNode(i)); c && c->fCol == Col) return c;
    }
    return nullptr;
}

TTableCell* TTableElement::BodyCell(int32_t Col) const {
    const int32_t h = HeaderCount(), b = BodyCount();
    for (int32_t r = b - 1; r >= 0; --r)
        if (TTableCell* c = Row(h + r)->Cells(Col)) return c;
    return nullptr;
}

TTableCell* TTableElement::LastCell() {
    const int32_t rows = HeaderCount() + BodyCount();
    // Null is also the result when the bottom right place is covered by a rowspan from a row
    // above, since GetCells looks only at the cells of the last row itself.
    if (rows == 0 || fColCount == 0) return nullptr;
    return GetCells(fColCount - 1, rows - 1);
}

// --- Text

UString TTableElement::AsCSV() {
    CheckPrepared();
    UString r;
    const int32_t rows = HeaderCount() + BodyCount();
    std::vector<TTableCell*> at;
    for (int32_t i = 0; i < rows; ++i) {
        // The row's cells by the columns they cover, in one pass over the row.
        at.assign(fColCount, nullptr);
        TTableRow* row = Row(i);
        for (int32_t k = 0; k < row->Count(); ++k)
            if (TTableCell* c = ShownCell(row->GetNode(k)))
                for (int32_t col = c->fCol; col < std::min<int32_t>(c->fCol + c->fColSpan, fColCount); ++col)
                    if (!at[size_t(col)]) at[size_t(col)] = c;
        if (i > 0) r += u"\r\n";
        for (int32_t col = 0; col < fColCount; ++col) {
            // Fields are separated by tabs. A cell with a colspan of 2 repeats its text in both
            // columns, while a column covered only from above stays empty without quotes.
            if (col > 0) r += u'\t';
            TTableCell* c = at[size_t(col)];
            if (!c) continue;
            const UString text = TrimRight(c->InnerText());
            r += u'"';
            // Quotes inside the text are doubled, so a cell containing 5" becomes "5""" in the
            // output.
            for (UChar ch : text) {
                if (ch == u'"') r += u'"';
                r += ch;
            }
            r += u'"';
        }
    }
    return r;
}

void TTableElement::WriteSortedOrder() {
    // An unsorted table is left alone, as its nodes already stand in list order. An unprepared or
    // empty table has nothing to move.
    if (!fSorted || !Body || Body->Count() == 0) return;
    // The body rows go to the section in list order.
    fPreparing = true;
    auto done = Finally([this] { fPreparing = false; });
    MoveBodyRows(TBody ? TBody : this);
}

void TTableElement::FastInnerHTML(TFastString& FS) {
    // The markup shows the sorted order.
    WriteSortedOrder();
    TElement::FastInnerHTML(FS);
}

void TTableElement::SetInnerHTML(const UString& s) {
    // Runs before the base call, while the old children still exist, so the rows can be unlinked
    // and the pointers to sections and columns dropped.
    StructureChanged();
    TElement::SetInnerHTML(s);
    // The new rows have no computed display yet: the next style pass prepares them.
    TableFlags.Include(tfNeedPrepare);
}

void TTableElement::SetOuterHTML(const UString& s) {
    StructureChanged();
    TElement::SetOuterHTML(s);
    TableFlags.Include(tfNeedPrepare);
}

// --- Attributes and style

void TTableElement::ParseAttribute(const UString& Param, const UString& Value) {
    TElement::ParseAttribute(Param, Value);
    int32_t v = 0;
    if (Param == u"cellspacing") {
        // Only a plain non-negative integer is taken: "4" becomes a border-spacing of 4px, while
        // "4px" or "-1" is ignored.
        if (TryStrToInt(Trim(Value), v) && v >= 0) AddVirtualCSS2(u"border-spacing", IntToStr(v) + u"px");
    } else if (Param == u"cellpadding") {
        if (TryStrToInt(Trim(Value), v) && v >= 0) CellPadding = v;
    } else if (Param == u"border") {
        // An empty value counts as a width of 1. A value of 0 or one that does not parse leaves
        // CellBorderWidth as it was. The width is applied in TTableCell::ResetStyle.
        if (Value.empty())
            CellBorderWidth = 1;
        else if (TryStrToInt(Trim(Value), v) && v > 0)
            CellBorderWidth = v;
    } else if (Param == u"bordercolor")
        AddVirtualCSS2(u"border-color", Value);
    else if (Param == u"bgcolor")
        AddVirtualCSS2(u"background-color", Value);
}

void TTableElement::StyleFinished() {
    TBaseElementStyle* s = fStyle;
    if (!s) return;
    if (!s->Width.GetAuto() && s->Width.Value() == 0) s->Width.SetAuto(true);
    // A table that cannot hold its columns shows the first 1023; the model stays safe.
    try {
        if (!Body || TableFlags.Contains(tfNeedPrepare))
            Prepare();
        else if (fRowCount > 0)
            SetCellsColRow();
    } catch (const Exception&) {
    }
    // With this flag PaintTable calls FillBackground even if the table has no background of its
    // own, and FillBackground then fills the cells of a table whose display is not dsTable.
    if (s->Display() != dsTable) Flags.Include(efHasBackground);
    if (BorderWidth != 0) {
        THtBorder* b = s->CreateBorder();
        for (THtBorderStyle& side : b->B)
            if (side.Width.GetAuto()) {
                side.Width.SetFPixels(float(BorderWidth));
                side.LineStyle = lsSolid;
                side.Color = 0xFF000000;
            }
    }
    // The progress of paged painting starts over with each finished style; -1 means that no row
    // has been printed yet.
    FirstRowtoPrint = 0;
    FirstHeaderRowtoPrint = 0;
    LastPrintedRow = -1;
    LastHeaderPrintedRow = -1;
    for (TElement* sec : {THead, TBody})
        if (sec && sec->BaseStyle()) sec->BaseStyle()->fDisplay = dsTableRowGroup;
}

void TTableRow::StyleFinished() {
    TBaseElementStyle* s = fStyle;
    if (!s) return;
    // Table is set only once Prepare has listed the row. Before that, the parents are searched, so
    // the first style pass already treats it as a table row.
    TTableElement* t = Table ? Table : OwningTable(this);
    const TDisplayStyle before = fLastDisplay;
    if (t) {
        s->Width.SetAuto(true);
        if (s->Display() != dsNone) s->fDisplay = dsTableRow;
        if (!s->Height.GetAuto() && s->Height.MUnit() == muPercent) s->Height.SetAuto(true);
        // A change of display, such as to or from none, decides whether the row belongs to the
        // grid. The flag makes the table's StyleFinished collect the rows again.
        if (s->Display() != before) t->TableFlags.Include(tfNeedPrepare);
    } else
        s->fDisplay = dsBlock;
    fLastDisplay = s->Display();
}

// --- Rows

TTableRow::TTableRow() = default;

TTableRow::~TTableRow() {
    // Table is null when the table was destroyed first or never listed this row, and then there is
    // nothing to tell.
    if (Table) Table->StructureChanged();
}

void TTableRow::SetParent(THtNode* Value) {
    if (Table && fParent != Value) Table->StructureChanged();
    TElement::SetParent(Value);
    if (TTableElement* t = Value ? OwningTable(this) : nullptr) t->StructureChanged();
}

// --- Cells

TTableCell::TTableCell() = default;

void TTableCell::ParseAttribute(const UString& Param, const UString& Value) {
    TElement::ParseAttribute(Param, Value);
    if (Param == u"colspan" || Param == u"rowspan") {
        // A value that is no integer leaves the span; one below 2 is 1; a huge one is clamped.
        int64_t v = 0;
        // Examples: "abc" changes nothing, "0" gives 1, and a colspan of "70000" is stored as
        // 65535. SetCellsColRow later cuts spans to the grid.
        if (!TryStrToInt64(Trim(Value), v)) return;
        const int32_t span = v < 2 ? 1 : int32_t(std::min<int64_t>(v, INT32_MAX));
        if (Param == u"colspan")
            fColSpan = uint16_t(std::min(span, int32_t(UINT16_MAX)));
        else
            fRowSpan = span;
    } else if (Param == u"bgcolor")
        AddVirtualCSS2(u"background-color", Value);
}

TTableRow* TTableCell::ParentRow() const { return dynamic_cast<TTableRow*>(fParent); }

int32_t TTableCell::Row() const {
    const TTableRow* r = ParentRow();
    return r ? r->Row : 0;
}

TTableElement* TTableCell::Table() const {
    // The row's own link is the quick way and holds only for a listed row. Otherwise the nearest
    // ancestor tagged "table" decides, so a cell of a nested table never reports the outer one.
    if (const TTableRow* r = ParentRow(); r && r->Table && DisplayOf(r) == dsTableRow) return r->Table;
    for (THtNode* p = fParent; p; p = p->Parent())
        if (p->fTag == u"table") return dynamic_cast<TTableElement*>(p);
    return nullptr;
}

TTableCell* TTableCell::NextRowCell() const {
    for (THtNode* n = NextSibling(); n; n = n->NextSibling())
        if (auto* c = dynamic_cast<TTableCell*>(n)) return c;
    return nullptr;
}

TTableCell* TTableCell::NextCell() const {
    if (TTableCell* c = NextRowCell()) return c;
    const TTableRow* r = ParentRow();
    TTableElement* t = Table();
    // The row number is an index only within the table that listed the row, hence the check that
    // both tables agree. After the last row, Row() gives null.
    TTableRow* next = r && t && r->Table == t ? t->Row(r->Row + 1) : nullptr;
    return next ? next->Cells(0) : nullptr;
}

void TTableCell::ResetStyle() {
    TElement::ResetStyle();
    TBaseElementStyle* s = fStyle;
    TTableElement* t = Table();
    // A shared style is left untouched, because the border and column values written below belong
    // to this cell alone.
    if (!s || !t || fStyleShared) return;
    if (t->CellBorderWidth != 0) {
        uint32_t color = 0;
        if (const TBaseElementStyle* ts = t->BaseStyle(); ts && ts->BorderObject()) color = ts->BorderObject()->B[0].Color;
        s->SetSolidBorder(t->CellBorderWidth, color == 0 ? 0xFF808080 : color);
    }
    // fCol comes from the latest grid pass. Widths are copied only where the column sets them, but
    // both alignments are taken over in any case.
    if (fCol < t->ColDescCount && size_t(fCol) < t->ColDesc.size())
        if (const TBaseElementStyle* ds = t->ColDesc[fCol] ? t->ColDesc[fCol]->BaseStyle() : nullptr) {
            if (!ds->Width.GetAuto()) s->Width.Assign(ds->Width);
            if (!ds->MinWidth.GetAuto()) s->MinWidth.Assign(ds->MinWidth);
            if (!ds->MaxWidth.GetAuto()) s->MaxWidth.Assign(ds->MaxWidth);
            s->VAlign = ds->VAlign;
            s->HAlign = ds->HAlign;
        }
}

void TTableCell::StyleFinished() {
    TBaseElementStyle* s = fStyle;
    if (!s) return;
    TTableElement* t = Table();
    for (TMeasure& m : s->Margin)
        if (m.Value() != 0) m.SetFPixels(0);
    // The table's CellPadding fills only the sides still on auto, so padding set by a style rule
    // wins over the attribute.
    if (t)
        for (TMeasure& m : s->Padding)
            if (m.GetAuto()) m.SetFPixels(float(t->CellPadding));
    TakeRowBackground();
    if (t) {
        // This points into the table object, so it is valid only as long as the table lives.
        s->Height.Parent = &t->InnerHeight;
        s->Float = fNone;
        if (s->Display() != dsNone) s->fDisplay = dsTableCell;
    } else if (s->Display() != dsNone)
        s->fDisplay = dsBlock;
}

void TTableCell::TakeRowBackground() {
    TBaseElementStyle* s = fStyle;
    // A cell with a background of its own keeps it. Otherwise the parent's is copied, both when
    // the style is finished and again right before painting.
    if (!s || s->Display() != dsTableCell || Flags.Contains(efHasBackground)) return;
    if (const TBaseElementStyle* ps = StyledParent() ? StyledParent()->BaseStyle() : nullptr;
        ps && ps->fBackground && ps->BackgroundPresent())
        s->Background()->Assign(*ps->fBackground);
}

bool TTableCell::RelativeWidth() const {
    const TBaseElementStyle* s = fStyle;
    TTableElement* t = Table();
    // An auto or percentage width depends on the table, so the question is passed on to it; a cell
    // with a fixed width is never relative.
    if (s && t && (s->Width.GetAuto() || (s->Width.MUnit() == muPercent && fParent))) return t->RelativeWidth();
    return false;
}

}  // namespace qmt
