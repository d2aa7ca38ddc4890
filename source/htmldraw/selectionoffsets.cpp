// The selection as character offsets of the whole document, and its save
// and restore across edits and relayouts by those offsets.
#include <algorithm>
#include "htmldraw/internal.h"

namespace qmt {

namespace {

// The shown characters of T before its character position Pos: offsets count
// what the layout shows, as the elements' position deltas do, so that white
// space collapsed away before a position does not move it.
int32_t VisibleBefore(const TTextElement* T, int32_t Pos) {
    int32_t n = 0;
    for (int32_t i = 0; i < T->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = T->LineBlocks.GetBlock(i);
        if (b->Flags.Contains(trfHidden) || b->Start >= Pos) continue;
        n += std::min(b->VisibleLength(), Pos - b->Start);
    }
    return n;
}

// The document offset of a position in E.
int32_t OffsetOf(const TElement* E, int32_t Pos) {
    const TTextElement* t = AsText(const_cast<TElement*>(E));
    return E->AbsoluteLinePosition() + (t ? VisibleBefore(t, Pos) + 1 : Pos);
}

}  // namespace

int32_t TDocSelection::GetAbsoluteStart() const { return Empty() ? 0 : OffsetOf(RealStartElement(), RealStartPos()); }

int32_t TDocSelection::GetAbsoluteEnd() const { return Empty() ? 0 : OffsetOf(RealEndElement(), RealEndPos()); }

void TDocSelection::SetAbsoluteStart(int32_t Value) {
    if (!fDocument) return;
    int32_t rest = Value;
    for (TElement* e = fDocument; e; e = e->NextElement()) {
        const int32_t delta = e->AbsolutePositionDelta();
        if (rest - delta < 0 || (!CellMode && rest - delta == 0)) {
            const TTextElement* t = AsText(e);
            SetStartElement(e, t ? std::max(t->VisualPostoCharPos(rest), t->FirstChar()) : rest);
            return;
        }
        rest -= delta;
    }
}

void TDocSelection::SetAbsoluteEnd(int32_t Value) {
    if (!fDocument) return;
    int32_t rest = Value;
    TElement* last = nullptr;
    for (TElement* e = fDocument; e; e = e->NextElement()) {
        const int32_t delta = e->AbsolutePositionDelta();
        if (rest - delta < 0 || (!CellMode && rest - delta <= 1)) {
            const TTextElement* t = AsText(e);
            SetEndElement(e, !t ? rest : rest <= 1 ? t->FirstChar() : t->VisualPostoCharPos(rest - 1) + 1);
            return;
        }
        rest -= delta;
        last = e;
    }
    // Past the end: after the last element, its last character included.
    if (last) SetEndElement(last, last->IsText() ? last->LastChar() + 1 : 1);
}

void TDocSelection::SaveSelection() {
    if (Empty()) {
        fSavedStart = -1;
        fSavedEnd = -1;
        return;
    }
    fSavedStart = GetAbsoluteStart();
    fSavedEnd = GetAbsoluteEnd();
}

void TDocSelection::RestoreSelection() {
    if (fSavedStart < 0) {
        Clear();
        return;
    }
    CellMode = false;
    SingleTable = false;
    SetAbsoluteStart(fSavedStart);
    SetAbsoluteEnd(fSavedEnd);
}

}  // namespace qmt
