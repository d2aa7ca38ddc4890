// The selection as character offsets of the whole document, and its save
// and restore across edits and relayouts by those offsets.
#include <algorithm>
#include "htmldraw/internal.h"

namespace qmt {

int32_t TDocSelection::GetAbsoluteStart() const {
    if (Empty()) return 0;
    const TElement* s = RealStartElement();
    int32_t pos = RealStartPos();
    // Text positions count from the first visible character.
    if (const TTextElement* t = AsText(const_cast<TElement*>(s))) pos = pos - std::max(1, t->FirstChar()) + 1;
    return s->AbsoluteLinePosition() + pos;
}

int32_t TDocSelection::GetAbsoluteEnd() const {
    if (Empty()) return 0;
    return RealEndElement()->AbsoluteLinePosition() + RealEndPos();
}

void TDocSelection::SetAbsoluteStart(int32_t Value) {
    if (!fDocument) return;
    int32_t rest = Value;
    for (TElement* e = fDocument; e; e = e->NextElement()) {
        const int32_t delta = e->AbsolutePositionDelta();
        if (rest - delta < 0 || (!CellMode && rest - delta == 0)) {
            int32_t pos = rest;
            if (const TTextElement* t = AsText(e)) pos = std::max(pos, t->FirstChar());
            SetStartElement(e, pos);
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
            SetEndElement(e, rest);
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
