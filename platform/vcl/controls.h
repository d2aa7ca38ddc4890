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
#include "rtl/enums.h"
#include "rtl/lists.h"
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

// Key messages: WM_KEYDOWN carries the virtual key in WParam, WM_CHAR the
// character; headless, LParam carries the MK_SHIFT and MK_CONTROL keys held.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_DELETE = 0x2E;
rtl::TPoint LParamToPoint(LPARAM LParam);

// The largest size and position of a control, in pixels.
constexpr int32_t MaxControlCoord = 32767;

enum TBorderStyle : uint8_t { bsNone, bsSingle };
QMT_ENUM_NAMES(TBorderStyle, "bsNone", "bsSingle");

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
    // Sizes are clamped to 0..MaxControlCoord, positions to
    // -MaxControlCoord - 1..MaxControlCoord.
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
    // A disabled control takes no mouse input, no focus and no keys.
    void SetEnabled(bool Value);
    const rtl::UString& Caption() const { return FCaption; }
    void SetCaption(const rtl::UString& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFont* Font() const { return FFont.get(); }
    // Takes Value's description (the control keeps its own font).
    void SetFont(TFont* Value);

    // Client point of this control to a client point of the parent's, and back.
    rtl::TPoint ClientToParent(const rtl::TPoint& P) const { return {P.X + FLeft, P.Y + FTop}; }

    rtl::TNotifyEvent OnClick;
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
    // After any change of Font; here: a repaint.
    virtual void FontChanged();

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
    // Makes the window again (a control keeping per-item state refreshes it).
    virtual void RecreateWnd();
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

    // Focus. One control of a window tree (the tree of a control without a
    // parent: a form, or a host on its own) has the focus; it receives the
    // key messages. Setting the focus sends WM_KILLFOCUS to the control that
    // loses it (its OnExit) and WM_SETFOCUS to this one (its OnEnter).
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value) { FTabStop = Value; }
    // Visible and enabled, and so are all its parents.
    bool CanFocus() const;
    bool Focused() const;
    // Nothing when the control cannot take the focus or has it already.
    void SetFocus();
    // The control of this control's window tree that has the focus; nil for none.
    TWinControl* FocusedControl() const;
    // The focus moves to the next (or previous) control with a tab stop that
    // can take it, in the order of the tree, wrapping around.
    void SelectNext(bool GoForward);
    rtl::TNotifyEvent OnEnter;
    rtl::TNotifyEvent OnExit;

    // The pixels of the last paint: the client area, children included;
    // nil before the first paint or while the client area is empty.
    gfx::TImageSurface* WindowSurface() const { return FSurface.get(); }
    // The canvas the window paints through (on WindowSurface), made on first use.
    TCanvas* WindowCanvas();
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
    virtual void DoEnter();
    virtual void DoExit();
    // The key messages of the focused control end here.
    virtual void KeyDown(uint16_t& Key, rtl::TShiftState Shift);
    virtual void KeyPress(rtl::UChar& Key);

private:
    friend class TControl;
    // WM_PAINT: the tree painted into the window's pixels.
    void WMPaint(TMessage& Message);
    // The root of the window tree this control is in.
    TWinControl* Root();
    const TWinControl* Root() const;
    // Drops the focus without messages when it lies in Control's tree.
    void LoseFocusOf(const TWinControl* Control);
    HWND FHandle = 0;
    bool FTabStop = false;
    TWinControl* FFocused = nullptr;  // at the root: the focused control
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
// Headless input: a key press (WM_KEYDOWN) to the focused control of Host's
// window tree; Tab (Shift+Tab) moves the focus instead. Keys holds MK_SHIFT
// and MK_CONTROL. The control reached, nil when nothing has the focus or
// the focused control is disabled or hidden.
TWinControl* InjectKey(TWinControl* Host, uint16_t Key, WPARAM Keys = 0);
// Headless input: each character of Text as WM_CHAR to the focused control
// (none to one disabled or hidden).
TWinControl* InjectText(TWinControl* Host, rtl::UStringView Text);
// The shift state of the MK_ keys.
rtl::TShiftState ShiftOfKeys(WPARAM Keys);

}  // namespace qmt::vcl
