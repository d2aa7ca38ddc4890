// Labels: hovering and clicking them reaches the input they name or hold.
#include "htclasses.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// The descriptor is built on the first call and takes TElement's as its parent, so it does not
// depend on the start order of static objects.
const THtmlNodeClass& THtLabelElement::StaticClass() {
    static const THtmlNodeClassOf<THtLabelElement> cls("THtLabelElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* THtLabelElement::ClassType() const { return &StaticClass(); }

TElement* THtLabelElement::Target() {
    // A for attribute decides alone: when it matches no id, the label has no target even if it
    // holds an input.
    if (HasAttribute(u"for")) return Document ? Document->GetElementbyId(GetAttribute(u"for")) : nullptr;
    std::vector<THtNode*> stack;
    // Children go on the stack last first, so they come off in document order: a span holding one
    // input, followed by a second input, yields the one in the span.
    for (int32_t i = Count() - 1; i >= 0; --i) stack.push_back(GetNode(i));
    while (!stack.empty()) {
        THtNode* n = stack.back();
        stack.pop_back();
        if (n->Tag() == u"input") return dynamic_cast<TElement*>(n);
        for (int32_t i = n->Count() - 1; i >= 0; --i) stack.push_back(n->GetNode(i));
    }
    return nullptr;
}

void THtLabelElement::StyleChanged() {
    TElement::StyleChanged();
    if (Document) Document->NeedRepaint = true;
}

bool THtLabelElement::MouseMove(int32_t X, int32_t Y, TShiftState State, bool Handled, int32_t ZIndex,
                                bool Outside) {
    const bool res = TElement::MouseMove(X, Y, State, Handled, ZIndex, Outside);
    TElement* t = res && fStyle && Document ? Target() : nullptr;
    if (!t || !t->Style()) return res;
    // Passed on in both directions, so that leaving the label also takes the hover off its target.
    const bool hover = fStyle->CurrentPC.Contains(pcHover);
    // Counted as hovered in this move, so that the target's own pass keeps it so.
    if (hover) Document->fHoveredInMove.push_back(t);
    if (t->Style()->ApplyPseudoClass(pcHover, hover)) Document->NeedRepaint = true;
    return res;
}

void THtLabelElement::MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, TShiftState Shift,
                                bool Outside) {
    // The release counts, not the press, in the label's own z-index pass and while pcActive is
    // set, which is read before the base class handles the event.
    if (!Down && fStyle && ZIndex == fStyle->ZIndex && fStyle->CurrentPC.Contains(pcActive) &&
        HitTest(float(X), float(Y), false, Outside)) {
        TElement* t = Target();
        auto* input = dynamic_cast<TBaseInputElement*>(t);
        // A disabled target stays as it is.
        const bool disabled = input ? input->Disabled() : t && t->HasAttribute(u"disabled");
        // A click that lands on the target itself is left out, or the target would be pressed
        // twice.
        if (t && !disabled && !t->HitTest(float(X), float(Y), false, Outside)) {
            // A target without lines (display: none) is pressed at its origin.
            const TRectF r = t->LineBlocks.Count() == 0 ? TRectF{} : t->Rects(0);
            t->DoMouseDown(Round32(t->GetRealLeft() + r.Left), Round32(t->GetRealTop() + r.Top), false, Ignore, Shift);
        }
    }
    TElement::MouseDown(X, Y, Down, Ignore, ZIndex, Shift, Outside);
}

}  // namespace qmt
