// Controls: components with a parent, bounds, visibility and a cursor, whose
// messages go through WindowProc and are dispatched by message number; and
// windowed controls, which own a (headless) window for their lifetime. A
// windowed control paints into pixels of its own through a window canvas,
// its visible children over it, clipped to its client area.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "canvas.h"
#include "gfx/surface.h"
#include "graphics.h"
#include "messages.h"
#include "rtl/component.h"
#include "rtl/types.h"

namespace qmt::vcl {

class TWinControl;

// Mouse messages: the client point in LParam (x in the low, y in the high
// 16 bits, both signed), the MK_ keys in WParam.
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
LPARAM PointToLParam(int32_t X, int32_t Y);
rtl::TPoint LParamToPoint(LPARAM LParam);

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
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const rtl::UString& Caption() const { return FCaption; }
    void SetCaption(const rtl::UString& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFont* Font() const { return FFont.get(); }
    // Takes Value's description (the control keeps its own font).
    void SetFont(TFont* Value);

    // Client point of this control to a client point of the parent's, and back.
    rtl::TPoint ClientToParent(const rtl::TPoint& P) const { return {P.X + FLeft, P.Y + FTop}; }

    std::function<void(rtl::TObject* Sender)> OnClick;
    rtl::TMouseEvent OnMouseDown;
    rtl::TMouseEvent OnMouseUp;
    rtl::TMouseMoveEvent OnMouseMove;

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
    // The mouse messages end here; the events are raised from them.
    virtual void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y);
    virtual void Click();

private:
    void HandleMouse(TMessage& Message);
    TWinControl* FParent = nullptr;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FPressed = false;  // a left press inside, waiting for its release
    TCursor FCursor = crDefault;
    rtl::UString FCaption;
    TColor FColor = clBtnFace;
    std::unique_ptr<TFont> FFont = std::make_unique<TFont>();
    std::map<uint32_t, TWndMethod> FMessageHandlers;
};

class TWindowCanvas;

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

    // The child control of that name (without case), searched through the
    // children of container controls too when Recursive; nil when none.
    TControl* FindChildControl(rtl::UStringView ControlName, bool Recursive = false) const;
    // The topmost visible, enabled child under a client point, searched down
    // through windowed children; nil when none (the point then is this
    // control's). P becomes the point in the found control's client area.
    TControl* ControlAtPos(rtl::TPoint& P) const;

    // The pixels of the last paint: the client area, children included;
    // nil before the first paint or while the client area is empty.
    gfx::TImageSurface* WindowSurface() const { return FSurface.get(); }
    // Paints the control and its visible children into WindowSurface now.
    void PaintWindowTree();
    // A PNG file of what the control shows now (painted afresh); false when
    // the client area is empty or the file cannot be written.
    bool SaveSnapshot(const rtl::UString& FileName);

protected:
    virtual void CreateHandle();
    virtual void DestroyHandle();
    // Paints the control's own client area through the window canvas; the
    // children are painted over it afterwards. Here: a fill in Color.
    virtual void PaintWindow(TCanvas* ACanvas);
    // The caption in Font, centred in the client area.
    void PaintCaption(TCanvas* ACanvas);

private:
    friend class TControl;
    // WM_PAINT: the tree painted into the window's pixels.
    void WMPaint(TMessage& Message);
    HWND FHandle = 0;
    std::vector<TControl*> FControls;  // children, not owned by the list
    std::unique_ptr<gfx::TImageSurface> FSurface;
    std::unique_ptr<TWindowCanvas> FCanvas;
};

// The canvas of a window: drawing goes to the window's pixels.
class TWindowCanvas : public TCanvas {
    QMT_DECLARE_CLASS(TWindowCanvas)
public:
    explicit TWindowCanvas(TWinControl* AControl) : FControl(AControl) {}
    gfx::TImageSurface* Surface() const override { return FControl->WindowSurface(); }
    TWinControl* Control() const { return FControl; }

private:
    TWinControl* FControl;
};

// Registers the members of components, controls and fonts in the type information.
void RegisterControlClasses();

// Headless input: a mouse message (WM_MOUSEMOVE, WM_xBUTTONDOWN/UP) at a
// client point of Host goes to the topmost visible child under the point, in
// that child's client coordinates, else to Host. The control reached.
TControl* InjectMouse(TWinControl* Host, uint32_t Msg, int32_t X, int32_t Y, WPARAM Keys = 0);

}  // namespace qmt::vcl
