// The document's selection: emptiness, order of its ends and which
// elements it covers. Ends are compared by their document-order keys, never
// by walking the tree.
#include <set>
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The deepest last descendant of E (E itself without children).
const THtNode* LastDescendant(const THtNode* E) {
    // In document order the last descendant closes its subtree, so E and this node together bound
    // the range of keys that E covers. The loop uses no stack, however deep the tree is.
    const THtNode* n = E;
    while (n->Count() > 0) n = n->GetNode(n->Count() - 1);
    return n;
}

// A node that is not a styled one has no key and counts as 0.
int64_t KeyOf(const THtNode* N) {
    const auto* s = dynamic_cast<const TStyledHTMLNode*>(N);
    return s ? s->Index : 0;
}

int32_t FirstCharOf(const TElement* E) {
    const TTextElement* t = AsText(const_cast<TElement*>(E));
    return t ? t->FirstChar() : 0;
}

bool IsEmptyText(const THtNode* N) {
    const TTextElement* t = AsText(const_cast<THtNode*>(N));
    return t && t->Content().empty();
}

// The last element of the document in document order.
TElement* LastElementOf(const THtDocument* D) { return AsElement(const_cast<THtNode*>(LastDescendant(D))); }

// The first child of P that is not an empty text.
const THtNode* FirstNonEmptyChild(const THtNode* P) {
    for (int32_t i = 0; i < P->Count(); ++i)
        if (!IsEmptyText(P->GetNode(i))) return P->GetNode(i);
    return nullptr;
}

}  // namespace

// Setting an end runs UpdateSelection, which in cell mode may replace both ends with cells and
// overwrite both positions. Code that must not trigger this writes the fields directly.
void TDocSelection::SetStartElement(TElement* Value) {
    fStartElement = Value;
    UpdateSelection();
}

void TDocSelection::SetEndElement(TElement* Value) {
    fEndElement = Value;
    UpdateSelection();
}

// Keeps the cell flags in step with the ends. With only the end missing, CellMode stays as it was;
// a missing start clears it. When UpdateCellMode declines, the flags are cleared only if neither
// end lies in a cell.
void TDocSelection::UpdateSelection() {
    if (!fStartElement || !fEndElement) {
        if (!fStartElement) CellMode = false;
        SingleTable = false;
        return;
    }
    if (UpdateCellMode()) return;
    if (!HtCellOf(fStartElement) && !HtCellOf(fEndElement)) {
        CellMode = false;
        SingleTable = false;
    }
}

// Two different ends are never empty, whatever their positions. A single cell in cell mode is not
// empty either; otherwise one element with equal positions is.
bool TDocSelection::Empty() const {
    if (!fStartElement || !fEndElement) return true;
    if (fStartElement != fEndElement) return false;
    if (CellMode && SingleTable) return false;
    return StartPos == EndPos;
}

// Within one element the positions decide, between elements the document-order keys: start 7 and
// end 3 in the same text is inverted. An empty selection never is.
bool TDocSelection::Inverted() const {
    if (Empty()) return false;
    if (fStartElement == fEndElement) return EndPos < StartPos;
    return fEndElement->Index < fStartElement->Index;
}

void TDocSelection::Invert() {
    // The old start is kept because the first setter call overwrites it. Between the two calls
    // both ends are the same element.
    TElement* oldStart = fStartElement;
    std::swap(StartPos, EndPos);
    SetStartElement(fEndElement);
    SetEndElement(oldStart);
}

void TDocSelection::SelectAll() {
    if (!fDocument) return;
    TElement* first = fDocument->NextVisibleElement();
    TElement* last = LastElementOf(fDocument);
    if (!first || !last) return;
    SetStartElement(first, 1);
    // The end position is exclusive: a last text whose last character is 5 gets 6.
    SetEndElement(last, last->IsText() ? last->LastChar() + 1 : 1);
}

bool TDocSelection::GetAllSelected() const {
    if (Empty() || !fDocument) return false;
    // SelectAll starts at the first visible element, which may follow hidden ones.
    const TElement* s = RealStartElement();
    const bool fromFirst = s == fDocument->NextElement() || s == fDocument->NextVisibleElement();
    const TElement* e = RealEndElement();
    return fromFirst && RealStartPos() == 1 && e == LastElementOf(fDocument) && RealEndPos() >= e->LastChar();
}

// The Real accessors give the ends in document order, while the fields keep them as they were set.
// Each asks Inverted, so change the fields only after reading all the values needed.
TElement* TDocSelection::RealStartElement() const { return Inverted() ? fEndElement : fStartElement; }
TElement* TDocSelection::RealEndElement() const { return Inverted() ? fStartElement : fEndElement; }
int32_t TDocSelection::RealStartPos() const { return Inverted() ? EndPos : StartPos; }
int32_t TDocSelection::RealEndPos() const { return Inverted() ? StartPos : EndPos; }

// Tests whether X lies between the ordered ends by key, or inside the cell rectangle when both
// ends are in one table.
bool TDocSelection::InSelection(const TElement* X) const {
    if (!X || Empty()) return false;
    if (CellMode && SingleTable) return InCellRectangle(X);
    const TElement* s = RealStartElement();
    const TElement* e = RealEndElement();
    if (X->Index < s->Index) return false;
    // The contents of the end cell have greater keys than the cell itself, yet belong to the
    // selection.
    if (X->Index > e->Index) return CellMode && HtIsCell(e) && HtInside(X, e);
    // Position 1 on a replaced element lies behind it, so a selection starting there does not
    // cover it.
    if (X == s && X->IsReplacedElement() && RealStartPos() == 1) return false;
    if (X == e && X->IsText() && RealEndPos() < FirstCharOf(X)) return false;
    return true;
}

bool TDocSelection::PartiallyInSelection(const TElement* X) const {
    if (InSelection(X)) return true;
    if (!X || Empty() || X->IsText()) return false;
    // X also counts when its subtree holds either end. With keys 4 to 9 in the subtree, a start at
    // 6 is inside, and so is an end at 6.
    const int64_t last = KeyOf(LastDescendant(X));
    const int64_t s = RealStartElement()->Index, e = RealEndElement()->Index;
    return (X->Index <= s && s <= last) || (X->Index < e && e <= last);
}

// Decides whether X is covered completely: by the rectangle in one table, by character positions
// for a text, and for other elements by comparing the first and last keys of the subtree with the
// ends.
bool TDocSelection::FullSelected(const TElement* X) const {
    if (!X || Empty()) return false;
    if (CellMode && SingleTable) {
        // A table whose cell starts the selection is whole when the end is its last cell.
        if (const auto* t = dynamic_cast<const TTableElement*>(X); t && HtInside(RealStartElement(), t))
            return RealEndElement() == const_cast<TTableElement*>(t)->LastCell() || !HtInside(RealEndElement(), t);
        return InCellRectangle(X);
    }
    const TElement* s = RealStartElement();
    const TElement* e = RealEndElement();
    if (X == e && X->Tag() == u"img") return true;
    const int32_t startPos = RealStartPos(), endPos = RealEndPos();
    if (X->IsText()) {
        // The start text is whole only if the selection begins at or before its first character.
        // At the other end, a text with last character 5 needs an end position of at least 6.
        if (X->Index <= s->Index && (X != s || startPos > FirstCharOf(X))) return false;
        return X->Index < e->Index || (X == e && X->LastChar() < endPos);
    }
    // This key may be moved back to X below; without that, an element could not be whole when the
    // selection starts in its first text, since its own key is smaller than the text's.
    int64_t startKey = s->Index;
    // A selection that begins exactly where X's content begins covers X from its own start.
    if (s->IsText() && HtInside(s, X) && startPos <= FirstCharOf(s) && s->Parent() &&
        FirstNonEmptyChild(s->Parent()) == s) {
        // Climbs from the start text through inline wrappers that have a single child. For a p
        // holding only a b with the text, top goes from the text to the b and stops there, since
        // its parent is X.
        const THtNode* top = s;
        while (top->Parent() && top->Parent() != X && top->Parent()->Count() == 1 &&
               StrIn(top->Parent()->Tag(), {u"b", u"i", u"u", u"s", u"span", u"li", u"a"}))
            top = top->Parent();
        const bool wrapperReachesX =
            top->Parent() == X &&
            StrIn(X->Tag(), {u"b", u"i", u"u", u"s", u"a", u"span", u"li", u"p", u"blockquote", u"div"});
        // This case takes X of whatever tag, but top must be its first child that is not an empty
        // text. Outside cell mode a td or tr as top does not count.
        const bool firstOfX = top->Parent() == X && FirstNonEmptyChild(X) == top &&
                              (CellMode || !StrIn(top->Tag(), {u"td", u"tr"}));
        if (wrapperReachesX || firstOfX) startKey = X->Index;
    }
    if (startKey > X->Index) return false;
    const THtNode* last = LastDescendant(X);
    // The subtree ends before the end element, so the end position does not matter. If its last
    // node is the end element itself, the position must lie past the last character.
    if (KeyOf(last) < e->Index) return true;
    return last == e && e->LastChar() < endPos;
}

TElement* TDocSelection::LastSelected() const {
    if (Empty()) return nullptr;
    TElement* e = RealEndElement();
    // An end position at or before the first character takes nothing from this text, so the
    // previous line element is the last one selected.
    if (e->IsText() && FirstCharOf(e) >= RealEndPos()) return e->PreviousLineElement();
    return e;
}

// Finds the nearest ancestor that holds both ends: it climbs from the start, or from the parent of
// a start text, until the end is the element itself or inside it. The document is the fallback.
TElement* TDocSelection::TopElement() const {
    if (Empty()) return nullptr;
    const TElement* e = RealEndElement();
    TElement* s = RealStartElement();
    for (TElement* p = s->IsText() ? s->GetParentElement() : s; p; p = p->GetParentElement())
        if (p == e || HtInside(e, p)) return p;
    return fDocument;
}

int32_t TDocSelection::SelectedFontCount() const {
    if (Empty()) return 0;
    std::set<UString> families;
    const TElement* e = RealEndElement();
    for (const TElement* x = RealStartElement(); x; x = x->NextElement()) {
        // Names are upper-cased so that Arial and ARIAL count once. The end element is examined
        // before the loop stops at it.
        if (x->IsText() && x->Style()) families.insert(UpperCase(x->Style()->FontName));
        if (x == e) break;
    }
    return int32_t(families.size());
}

int32_t TDocSelection::VisibleLength() const {
    if (Empty()) return 0;
    TElement* s = RealStartElement();
    TElement* e = RealEndElement();
    const int32_t startPos = RealStartPos(), endPos = RealEndPos();
    const TTextElement* st = AsText(s);
    const TTextElement* et = AsText(e);
    const THtLineBlock* from = st ? st->CharBlock(startPos) : s->FirstRun();
    // The end is exclusive, so the block is sought by the character before it. The lower bound
    // keeps the search inside the text when the end is at the first character.
    const THtLineBlock* to = et ? et->CharBlock(std::max(endPos - 1, et->FirstChar())) : e->FirstRun();
    if (st && et && from && from == to) return std::max(0, endPos - startPos);
    // Adds the part of the first block, the part of the last and then the blocks between. A first
    // block ending at 10 with start 8 gives 10 - 8 + 1 = 3; a last block starting at 11 with end
    // 14 gives 3.
    int32_t n = 0;
    if (s->IsReplacedElement())
        n += 1;
    else if (st && from)
        n += std::max(0, from->LastChar() - startPos + 1);
    if (e->IsReplacedElement())
        n += 1;
    else if (et && to)
        n += std::max(0, endPos - to->Start);
    if (!from || !to || from == to) return n;
    // Only whole blocks between the two ends are added here, and hidden ones count nothing.
    for (const THtLineBlock* b = from->Next(); b && b != to; b = b->Next())
        if (!b->Flags.Contains(trfHidden)) n += b->VisibleLength();
    return n;
}

// Moves the ends off elements that are not line elements, towards each other, so that they meet at
// the latest on the same element. Cell selections are left alone.
void TDocSelection::ShrinktoText() {
    if (CellMode || Empty() || !fDocument) return;
    if (fStartElement == fDocument->Body() && fEndElement == fDocument->Body()) {
        TElement* last = LastElementOf(fDocument);
        // The fields are written directly; UpdateSelection runs only when the final ends are set
        // at the bottom.
        fEndElement = last;
        EndPos = last->IsText() ? last->LastChar() + 1 : 1;
    }
    TElement* s = fStartElement;
    TElement* e = fEndElement;
    if (Inverted()) {
        if (!s->IsLineElement()) {
            while (s != e && !s->IsLineElement() && s->PreviousElement()) s = s->PreviousElement();
            StartPos = s->LastChar();
        }
        while (e != s && !e->IsLineElement() && e->NextElement()) e = e->NextElement();
    } else {
        // A start behind the last character of its text selects nothing there. It moves to the
        // next line element, but not into another block.
        if (s->IsText() && s->LastChar() < StartPos) {
            TElement* n = s->NextLineElement();
            if (n && n->NearestBlockParent() == s->NearestBlockParent()) {
                s = n;
                StartPos = 1;
            }
        }
        while (s != e && !s->IsLineElement() && s->NextElement()) s = s->NextElement();
        if (!e->IsLineElement()) {
            while (e != s && !e->IsLineElement() && e->PreviousElement()) e = e->PreviousElement();
            EndPos = e->LastChar() + 1;
        }
    }
    SetStartElement(s);
    SetEndElement(e);
}

UString TDocSelection::GetText() const { return fDocument ? fDocument->GetSelectedText() : UString(); }

void TDocSelection::SetText(const UString& Value) {
    if (CellMode || Empty()) return;
    // The fields are swapped without the setters, so that no cell mode update comes between.
    if (Inverted()) {
        std::swap(fStartElement, fEndElement);
        std::swap(StartPos, EndPos);
    }
    // An end at position 0 right after the start element takes nothing from its own element. It is
    // moved back to the end of the start text, so the replacement can still work on one text.
    if (EndPos == 0 && fEndElement->PreviousLineElement() == fStartElement) {
        fEndElement = fStartElement;
        EndPos = fStartElement->LastChar() + 1;
    }
    TTextElement* t = AsText(fStartElement);
    // Only a selection within a single text is replaced; otherwise the content stays as it is.
    if (!t || fStartElement != fEndElement) return;
    UString s = t->Content();
    const int32_t len = int32_t(s.size());
    // Positions from before an edit may lie outside the text.
    const int32_t from = std::clamp(StartPos, 1, len + 1), to = std::clamp(EndPos, from, len + 1);
    // Positions count from 1 and the end is exclusive: in hello, from 2 to 4 replaces the two
    // characters el.
    s.replace(size_t(from - 1), size_t(to - from), Value);
    t->SetAndPrepareContent(s);
    if (fDocument) fDocument->Refresh();
}

}  // namespace qmt
