// Controls: components with a parent, bounds, visibility and a cursor, whose
// messages go through WindowProc and are dispatched by message number; and
// windowed controls, which own a (headless) window for their lifetime.
#pragma once
#include <cstdint>
#include <map>
#include <vector>
#include "graphics.h"
#include "messages.h"
#include "rtl/component.h"
#include "rtl/types.h"

namespace qmt::vcl {

class TWinControl;

class TControl : public rtl::TComponent {
    QMT_DECLARE_CLASS(TControl)
public:
    explicit TControl(rtl::TComponent* AOwner);
    // Leaves the parent.
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Negative sizes count as 0.
    virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    rtl::TRect BoundsRect() const;
    // (0, 0, Width, Height).
    virtual rtl::TRect ClientRect() const;
    int32_t ClientWidth() const { return ClientRect().Width(); }
    int32_t ClientHeight() const { return ClientRect().Height(); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value) { FCursor = Value; }

    // Marks the control for repainting: its window's client area, or its
    // bounds on the parent's window. Nothing for an invisible control.
    virtual void Invalidate();
    // Delivers a message through WindowProc at once and returns its result.
    LRESULT Perform(uint32_t Msg, WPARAM WParam, LPARAM LParam);

    // Where the control's messages go; WndProc until a user replaces it
    // (keep the old value to pass messages on).
    TWndMethod WindowProc;

protected:
    // Dispatch.
    virtual void WndProc(TMessage& Message);
    // The handler registered for the message's number, else DefaultHandler.
    void Dispatch(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);
    // What a message method is: the handler of one message number (a later
    // registration replaces an earlier one; a subclass's replaces its parent's).
    void SetMessageHandler(uint32_t Msg, TWndMethod Handler);

private:
    TWinControl* FParent = nullptr;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FVisible = true;
    TCursor FCursor = crDefault;
    std::map<uint32_t, TWndMethod> FMessageHandlers;
};

class TWinControl : public TControl {
    QMT_DECLARE_CLASS(TWinControl)
public:
    explicit TWinControl(rtl::TComponent* AOwner);
    // Frees the child controls and ends the window.
    ~TWinControl() override;

    // The window, made on first use.
    HWND Handle();
    bool HandleAllocated() const { return FHandle != 0; }
    void HandleNeeded() { Handle(); }

    int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
    TControl* Controls(int32_t Index) const;

    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    void Invalidate() override;

protected:
    virtual void CreateHandle();
    virtual void DestroyHandle();

private:
    friend class TControl;
    HWND FHandle = 0;
    std::vector<TControl*> FControls;  // children, not owned by the list
};

}  // namespace qmt::vcl
