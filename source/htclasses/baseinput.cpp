// The common base of the form elements.
#include "htclasses.h"
#include "vcl/controls.h"
#include "htclasses/internal.h"
#include <cstdlib>

namespace qmt {

// Keeps a native control in step with the form element it belongs to. PlaceControl maps the
// element's inner rectangle to the canvas and moves, shows or hides the control. THeldControl owns
// one control and deletes it on Reset, unless someone else frees it first.
const THtmlNodeClass& TBaseInputElement::StaticClass() {
    static const THtmlNodeClassOf<TBaseInputElement> cls("TBaseInputElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TBaseInputElement::ClassType() const { return &StaticClass(); }

}  // namespace qmt

namespace qmt {

void PlaceControl(TElement* E, vcl::TWinControl* C) {
    const float scale = HtDocumentScale(E->Document);
    const rtl::TRectF inner = E->InnerRect();
    const rtl::TPoint p = E->ClientToDestCanvas(rtl::TPoint{rtl::Round32(inner.Left), rtl::Round32(inner.Top)});
    // A one pixel difference is tolerated: with a target of 100, a control at 101 stays and one at
    // 102 moves.
    if (std::abs(C->Left() - p.X) > 1 || std::abs(C->Top() - p.Y) > 1)
        C->SetBounds(p.X, p.Y, ClampedPx(E->InnerWidth * scale), C->Height());
    const bool visible = E->Visible() && E->Style() && E->Style()->Opacity() != 0;
    if (C->Visible() != visible) C->SetVisible(visible);
}

void THeldControl::Set(vcl::TWinControl* C) {
    Reset();
    FControl = C;
    if (!C) return;
    // Forgets the control when someone else frees it.
    if (!FLink)
        FLink = std::make_unique<rtl::TFreeWatch>([this](rtl::TComponent* Freed) {
            if (Freed == FControl) FControl = nullptr;
        });
    FLink->FreeNotification(C);
}

void THeldControl::Reset() {
    vcl::TWinControl* c = FControl;
    if (!c) return;
    // Cleared before the delete, so nothing running during destruction finds the dying control
    // here.
    FControl = nullptr;
    if (FLink) FLink->RemoveFreeNotification(c);
    // Its element is going: nothing more reaches it.
    c->OnExit = nullptr;
    c->OnClick = nullptr;
    delete c;
}

}  // namespace qmt
