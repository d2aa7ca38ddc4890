#include "controls.h"
#include <algorithm>
#include "rtl/lists.h"

namespace qmt::vcl {

using rtl::TRect;

QMT_IMPLEMENT_CLASS(TControl, rtl::TComponent)
QMT_IMPLEMENT_CLASS(TWinControl, TControl)

// --- TControl

TControl::TControl(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {
    WindowProc = [this](TMessage& Message) { WndProc(Message); };
}

TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Invalidate();
    }
    FParent = AParent;
    if (FParent) {
        FParent->FControls.push_back(this);
        Invalidate();
    }
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    Invalidate();
}

TRect TControl::BoundsRect() const {
    return {FLeft, FTop, rtl::WrapAdd(FLeft, FWidth), rtl::WrapAdd(FTop, FHeight)};
}

TRect TControl::ClientRect() const { return {0, 0, FWidth, FHeight}; }

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    // Invalidate while visible: the area shown or left needs a paint.
    if (!Value) Invalidate();
    FVisible = Value;
    if (Value) Invalidate();
}

void TControl::Invalidate() {
    if (!FVisible || !FParent || !FParent->HandleAllocated()) return;
    const TRect r = BoundsRect();
    InvalidateRect(FParent->FHandle, &r, true);
}

LRESULT TControl::Perform(uint32_t Msg, WPARAM WParam, LPARAM LParam) {
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    m.LParam = LParam;
    if (WindowProc)
        WindowProc(m);
    else
        WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TControl::Dispatch(TMessage& Message) {
    const auto it = FMessageHandlers.find(Message.Msg);
    if (it != FMessageHandlers.end() && it->second)
        it->second(Message);
    else
        DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::SetMessageHandler(uint32_t Msg, TWndMethod Handler) { FMessageHandlers[Msg] = std::move(Handler); }

// --- TWinControl

TWinControl::TWinControl(rtl::TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Children go first, while this control is still whole.
    while (!FControls.empty()) delete FControls.back();
    DestroyHandle();
}

HWND TWinControl::Handle() {
    if (!FHandle) CreateHandle();
    return FHandle;
}

TControl* TWinControl::Controls(int32_t Index) const {
    if (Index < 0 || Index >= ControlCount()) throw rtl::EListError(rtl::ListErrorMessage(rtl::SListIndexError, Index));
    return FControls[size_t(Index)];
}

void TWinControl::CreateHandle() {
    // Messages reach the control through WindowProc, which may be replaced later.
    FHandle = AllocateHWnd([this](TMessage& Message) {
        if (WindowProc)
            WindowProc(Message);
        else
            WndProc(Message);
    });
    MoveWindow(FHandle, Left(), Top(), Width(), Height(), false);
}

void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    DeallocateHWnd(FHandle);
    FHandle = 0;
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FHandle) MoveWindow(FHandle, Left(), Top(), Width(), Height(), false);
}

void TWinControl::Invalidate() {
    if (Visible() && FHandle) InvalidateRect(FHandle, nullptr, true);
}

}  // namespace qmt::vcl
