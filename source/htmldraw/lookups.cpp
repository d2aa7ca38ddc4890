// Lookups of the document: elements by id, attribute, tag index and
// character offset. Each is one walk in document order.
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

// The walk starts after the document itself, so the document is never returned; of several
// elements sharing an id, the first in document order wins.
TElement* THtDocument::GetElementbyId(const UString& AID) {
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (e->Id() == AID) return e;
    return nullptr;
}

// Appends every match to the caller's list without clearing it first.
void THtDocument::GetElementsbyID(const UString& ID, THtNodeList* List) {
    if (!List) return;
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (e->Id() == ID) List->AddNode(e);
}

void THtDocument::GetElementsbyAttr(const UString& AttrName, const UString& AttrValue, THtNodeList* List) {
    if (!List) return;
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (e->GetAttribute(AttrName) == AttrValue) List->AddNode(e);
}

// Counts from 1 over elements with a nonempty tag; zero or less gives the document, an index past
// the last gives null.
TElement* THtDocument::ElementbyAbsoluteTagIndex(int32_t AIndex) {
    if (AIndex <= 0) return this;
    int32_t n = 0;
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (!e->Tag().empty() && ++n == AIndex) return e;
    return nullptr;
}

TElement* THtDocument::GetElementbyAbsolutePosition(int32_t Pos, bool NextLineElement) {
    if (Pos == -1) return nullptr;
    TElement* found = nullptr;
    int32_t sum = 0;
    for (TElement* e = this; e; e = e->NextElement()) {
        sum += e->AbsolutePositionDelta();
        // With texts of 5 and 3 characters, Pos 6 passes the first sum, 5, and stops at the
        // second, 8.
        if (e->IsText() && (!found || Pos < sum)) found = e;
        if (Pos < sum || (Pos == sum && e->IsText())) {
            if (e->IsLineElement()) found = e;
            break;
        }
    }
    // Pos on a boundary moves to the following line element, if there is one.
    if (found && NextLineElement && Pos == sum)
        if (TElement* n = found->NextLineElement()) found = n;
    return found;
}

// CharPos is rewritten only when a text is found; a text starting at 5 turns 7 into visual
// position 3 before conversion.
THtLineBlock* THtDocument::GetLineBlockbyAbsoluteCharPosition(int32_t& CharPos) {
    TTextElement* t = AsText(GetElementbyAbsolutePosition(CharPos, true));
    if (!t) return nullptr;
    CharPos = t->VisualPostoCharPos(CharPos - t->AbsoluteLinePosition() + 1);
    return t->CharBlock(CharPos);
}

}  // namespace qmt
