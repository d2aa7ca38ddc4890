/*
 * Implements the message, focus and paint paths shared by the controls. Input arrives through
 * InjectMouse, InjectKey or InjectText, which choose a target and call Perform; from there a
 * message passes WindowProc, WndProc and Dispatch to the handler registered for its number. Focus
 * is a single pointer kept at the root of the parent chain, so code that moves or destroys a
 * control must clear it while that chain is still intact. Painting runs from PaintWindowTree,
 * which draws a control into its own surface and then composites its windowed children over it.
 */
#include "controls.h"
#include <algorithm>
#include "gfx/codecs.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/text.h"
#include "rtl/lists.h"
#include "rtl/typinfo.h"

namespace qmt::vcl {

using rtl::TPoint;
using rtl::TRect;

QMT_IMPLEMENT_CLASS(TControl, rtl::TComponent)
QMT_IMPLEMENT_CLASS(TWinControl, TControl)
QMT_IMPLEMENT_CLASS(TWindowCanvas, TCanvas)

LPARAM PointToLParam(int32_t X, int32_t Y) {
    // The narrowing to 16 bits keeps the sign bit inside its own half, so a negative X cannot
    // spill into Y: (-1, 2) packs to 0x0002FFFF.
    return LPARAM((uint32_t(uint16_t(int16_t(X))) | (uint32_t(uint16_t(int16_t(Y))) << 16)));
}

TPoint LParamToPoint(LPARAM LParam) {
    // Only the low 32 bits matter. Going back through int16_t restores the sign, so 0x0002FFFF
    // gives (-1, 2) again, where a plain mask would give 65535 for X.
    const auto bits = uint32_t(uintptr_t(LParam));
    return {int16_t(uint16_t(bits & 0xFFFFu)), int16_t(uint16_t(bits >> 16))};
}

namespace {

}  // namespace

// Tests one bit at a time and ignores bits it does not know. MK_SHIFT | MK_LBUTTON, which is 5,
// gives ssShift and ssLeft. Key messages use it too, with the keys taken from LParam.
rtl::TShiftState ShiftOfKeys(WPARAM Keys) {
    rtl::TShiftState s;
    if (Keys & MK_SHIFT) s.Include(rtl::ssShift);
    if (Keys & MK_CONTROL) s.Include(rtl::ssCtrl);
    if (Keys & MK_LBUTTON) s.Include(rtl::ssLeft);
    if (Keys & MK_RBUTTON) s.Include(rtl::ssRight);
    if (Keys & MK_MBUTTON) s.Include(rtl::ssMiddle);
    return s;
}

// --- TControl

TControl::TControl(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {
    // These lambdas call virtual methods when they run, not now, so overrides in a subclass are
    // reached although they are bound in the base constructor.
    FFont->OnChange = [this](rtl::TObject*) { FontChanged(); };
    WindowProc = [this](TMessage& Message) { WndProc(Message); };
    for (uint32_t m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN,
                       WM_MBUTTONUP})
        SetMessageHandler(m, [this](TMessage& Message) { HandleMouse(Message); });
}

void TControl::SetCaption(const rtl::UString& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    Invalidate();
}

// Disabling does not clear the focus pointer at the root. The key injectors ask CanFocus before a
// delivery instead, so the control receives keys again once it is enabled.
void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Invalidate();
}

void TControl::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Invalidate();
}

// Copies into the existing TFont rather than replacing it, so the OnChange hook set in the
// constructor stays attached. Null and the control's own font are ignored.
void TControl::SetFont(TFont* Value) {
    if (!Value || Value == FFont.get()) return;
    FFont->Assign(Value);
    Invalidate();
}

void TControl::FontChanged() { Invalidate(); }

// Turns a raw mouse message into the virtual mouse methods. On a press the button itself is added
// to the shift state, so handlers see it even when the sender passed no keys in WParam; on a
// release nothing is added.
void TControl::HandleMouse(TMessage& Message) {
    const TPoint p = LParamToPoint(Message.LParam);
    const rtl::TShiftState shift = ShiftOfKeys(Message.WParam);
    switch (Message.Msg) {
        case WM_MOUSEMOVE: MouseMove(shift, p.X, p.Y); break;
        case WM_LBUTTONDOWN:
            FPressed = true;
            // A press gives the focus to a control that takes it.
            if (auto* w = dynamic_cast<TWinControl*>(this); w && w->TabStop()) w->SetFocus();
            MouseDown(rtl::mbLeft, shift + rtl::TShiftState{rtl::ssLeft}, p.X, p.Y);
            break;
        case WM_LBUTTONUP: {
            // Decided before MouseUp runs, because a handler there may resize the control. The
            // right and bottom edges are outside: in a 50 by 20 control a release at (49, 19)
            // clicks, one at (50, 19) does not.
            const bool click = FPressed && p.X >= 0 && p.Y >= 0 && p.X < FWidth && p.Y < FHeight;
            // Cleared whether or not the release was inside, so that one press yields at most one
            // click.
            FPressed = false;
            MouseUp(rtl::mbLeft, shift, p.X, p.Y);
            if (click) Click();
            break;
        }
        case WM_RBUTTONDOWN: MouseDown(rtl::mbRight, shift + rtl::TShiftState{rtl::ssRight}, p.X, p.Y); break;
        case WM_RBUTTONUP: MouseUp(rtl::mbRight, shift, p.X, p.Y); break;
        case WM_MBUTTONDOWN: MouseDown(rtl::mbMiddle, shift + rtl::TShiftState{rtl::ssMiddle}, p.X, p.Y); break;
        case WM_MBUTTONUP: MouseUp(rtl::mbMiddle, shift, p.X, p.Y); break;
        default: break;
    }
}

void TControl::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

// In a destructor the virtual call resolves to TControl's own SetParent, which takes this control
// out of the parent's list so that no dangling pointer stays there.
TControl::~TControl() { SetParent(nullptr); }

// Detaches from the old parent first, then appends to the new one. Appending makes the control the
// topmost child, since painting goes from front to back of the list and hit testing from back to
// front.
void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (FParent) {
        // Must come before FParent changes, as the old root can be reached only through the old
        // parent. It also covers focus held by a descendant of this control.
        if (auto* w = dynamic_cast<TWinControl*>(this)) FParent->Root()->LoseFocusOf(w);
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Still uses the old FParent, so a control without a window marks the area it leaves on
        // the old parent's window.
        Invalidate();
    }
    FParent = AParent;
    if (FParent) {
        FParent->FControls.push_back(this);
        Invalidate();
    }
}

// Clamps first and compares afterwards, so a request that ends at the current bounds causes no
// repaint: a width of 40000 on a control already 32767 wide changes nothing.
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    // Window coordinates are 16-bit: sizes 0..32767, positions -32768..32767.
    AWidth = std::clamp(AWidth, 0, MaxControlCoord);
    AHeight = std::clamp(AHeight, 0, MaxControlCoord);
    ALeft = std::clamp(ALeft, -MaxControlCoord - 1, MaxControlCoord);
    ATop = std::clamp(ATop, -MaxControlCoord - 1, MaxControlCoord);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    // Marks the old area, and the call after the assignments marks the new one. Both are needed
    // for a control drawn on its parent's window, or a move would leave the old place unpainted.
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
    // A control without a window is marked on the parent's window. When that window does not exist
    // yet nothing is marked, and none is created for the purpose.
    if (!FVisible || !FParent || !FParent->HandleAllocated()) return;
    const TRect r = BoundsRect();
    InvalidateRect(FParent->FHandle, &r, true);
}

// Runs synchronously: the handler has finished when this returns, and its answer is whatever it
// left in Result. It bypasses the window, so it works before a handle exists.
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

// An entry holding an empty function counts as no handler, so registering an empty one sends that
// message number to DefaultHandler.
void TControl::Dispatch(TMessage& Message) {
    const auto it = FMessageHandlers.find(Message.Msg);
    if (it != FMessageHandlers.end() && it->second)
        it->second(Message);
    else
        DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage&) {}

// There is one map per object for the whole class chain. Base constructors run first, so a
// subclass registering the same number replaces the inherited handler.
void TControl::SetMessageHandler(uint32_t Msg, TWndMethod Handler) { FMessageHandlers[Msg] = std::move(Handler); }

// --- TWinControl

TWinControl::TWinControl(rtl::TComponent* AOwner) : TControl(AOwner) {
    SetMessageHandler(WM_PAINT, [this](TMessage& Message) { WMPaint(Message); });
    SetMessageHandler(WM_SETFOCUS, [this](TMessage&) { DoEnter(); });
    SetMessageHandler(WM_KILLFOCUS, [this](TMessage&) { DoExit(); });
    // The key is copied to a local that KeyDown may change, for instance to zero; the change does
    // not travel back into the message.
    SetMessageHandler(WM_KEYDOWN, [this](TMessage& Message) {
        uint16_t key = uint16_t(Message.WParam);
        KeyDown(key, ShiftOfKeys(WPARAM(Message.LParam)));
    });
    SetMessageHandler(WM_CHAR, [this](TMessage& Message) {
        rtl::UChar key = rtl::UChar(Message.WParam);
        KeyPress(key);
    });
}

// Does nothing without a window, since the next call to Handle makes one anyway. Otherwise the new
// window takes its place and size from the current bounds in CreateHandle.
void TWinControl::RecreateWnd() {
    if (!FHandle) return;
    DestroyHandle();
    CreateHandle();
    Invalidate();
}

// Walks up to the control without a parent, which is the control itself when it stands alone.
// FFocused is read and set through this root.
TWinControl* TWinControl::Root() {
    TWinControl* w = this;
    while (w->Parent()) w = w->Parent();
    return w;
}

const TWinControl* TWinControl::Root() const {
    const TWinControl* w = this;
    while (w->Parent()) w = w->Parent();
    return w;
}

// Climbs from the focused control towards the root, so the focus is dropped when Control is the
// focused one or any ancestor of it. Focus elsewhere in the tree is untouched.
void TWinControl::LoseFocusOf(const TWinControl* Control) {
    for (const TWinControl* w = FFocused; w; w = w->Parent())
        if (w == Control) {
            FFocused = nullptr;
            return;
        }
}

// One hidden or disabled ancestor is enough to refuse the focus. TabStop is not considered here:
// SetFocus may be called on a control that tabbing skips.
bool TWinControl::CanFocus() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

bool TWinControl::Focused() const { return Root()->FFocused == this; }

TWinControl* TWinControl::FocusedControl() const { return Root()->FFocused; }

void TWinControl::SetFocus() {
    TWinControl* root = Root();
    if (root->FFocused == this || !CanFocus()) return;
    TWinControl* old = root->FFocused;
    // Recorded before WM_KILLFOCUS is sent, so the exit handler already sees the new focus and can
    // redirect it. If it does, the check below stops this control from receiving a WM_SETFOCUS for
    // focus it no longer has.
    root->FFocused = this;
    if (old) {
        old->Invalidate();
        old->Perform(WM_KILLFOCUS, 0, 0);
    }
    // The exit handler may have moved the focus elsewhere.
    if (root->FFocused != this) return;
    Invalidate();
    Perform(WM_SETFOCUS, 0, 0);
}

// Collects the candidates depth first, a parent before its children, then steps from the focused
// one. The root itself is never a candidate, and with no candidates the focus stays as it is.
void TWinControl::SelectNext(bool GoForward) {
    TWinControl* root = Root();
    std::vector<TWinControl*> order;
    std::vector<TWinControl*> stack{root};
    while (!stack.empty()) {
        TWinControl* w = stack.back();
        stack.pop_back();
        if (w != root && w->TabStop() && w->CanFocus()) order.push_back(w);
        // Pushed in reverse because the stack pops the last entry first; the first child is thus
        // visited first, followed by its own children before its siblings.
        for (auto it = w->FControls.rbegin(); it != w->FControls.rend(); ++it)
            if (auto* cw = dynamic_cast<TWinControl*>(*it)) stack.push_back(cw);
    }
    if (order.empty()) return;
    const auto at = std::find(order.begin(), order.end(), root->FFocused);
    size_t next;
    // Nothing focused, or a focused control that is no candidate, starts at the first entry going
    // forward and at the last going back.
    if (at == order.end())
        next = GoForward ? 0 : order.size() - 1;
    else {
        const size_t i = size_t(at - order.begin());
        // Adding the size before subtracting 1 keeps the unsigned index from going below zero.
        // With three entries, going back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 0.
        next = GoForward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    }
    order[next]->SetFocus();
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t&, rtl::TShiftState) {}

void TWinControl::KeyPress(rtl::UChar&) {}

TWinControl::~TWinControl() {
    // ~TControl no longer sees a windowed control: leave the focus here.
    if (Parent()) Parent()->Root()->LoseFocusOf(this);
    // Children go first, while this control is still whole.
    while (!FControls.empty()) delete FControls.back();
    DestroyHandle();
}

// Creation is delayed to this point; bounds set earlier are merely stored and are applied by
// CreateHandle.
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

// Resetting FHandle makes a second call do nothing and lets Handle create a new window later.
void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    DeallocateHWnd(FHandle);
    FHandle = 0;
}

// Reads the bounds back through the getters, because the base method may have clamped the
// arguments.
void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FHandle) MoveWindow(FHandle, Left(), Top(), Width(), Height(), false);
}

// Replaces the parent-based marking of TControl: a control with a window marks its own whole
// client area and does not involve the parent.
void TWinControl::Invalidate() {
    if (Visible() && FHandle) InvalidateRect(FHandle, nullptr, true);
}

// Searches level by level and never matches this control itself. An empty name finds nothing,
// which keeps unnamed children from matching. Without Recursive the next level stays empty and the
// loop ends after the direct children.
TControl* TWinControl::FindChildControl(rtl::UStringView ControlName, bool Recursive) const {
    if (ControlName.empty()) return nullptr;
    // Breadth first: a direct child wins over a deeper one of the same name.
    std::vector<const TWinControl*> level{this};
    while (!level.empty()) {
        std::vector<const TWinControl*> next;
        for (const TWinControl* w : level)
            for (TControl* c : w->FControls) {
                if (rtl::SameText(c->Name(), ControlName)) return c;
                if (Recursive)
                    if (auto* cw = dynamic_cast<const TWinControl*>(c)) next.push_back(cw);
            }
        level = std::move(next);
    }
    return nullptr;
}

// Descends one level per pass, making P relative to each control it enters. With P at (30, 25), a
// panel at (10, 10) turns it into (20, 15), and a button at (15, 5) in that panel into (5, 10).
// Without a hit P is unchanged.
TControl* TWinControl::ControlAtPos(TPoint& P) const {
    TControl* found = nullptr;
    const TWinControl* w = this;
    while (w) {
        TControl* hit = nullptr;
        // The last child is the topmost.
        for (auto it = w->FControls.rbegin(); it != w->FControls.rend(); ++it) {
            TControl* c = *it;
            // Skipped children are transparent to the search, so an enabled control beneath a
            // disabled one can be hit.
            if (!c->Visible() || !c->Enabled()) continue;
            // The sums are made in 64 bits so that they cannot overflow before the comparison.
            if (P.X >= c->Left() && P.Y >= c->Top() && int64_t(P.X) < int64_t(c->Left()) + c->Width() &&
                int64_t(P.Y) < int64_t(c->Top()) + c->Height()) {
                hit = c;
                break;
            }
        }
        // No child here contains the point, so the control found on the previous pass is the
        // answer.
        if (!hit) break;
        P = {P.X - hit->Left(), P.Y - hit->Top()};
        found = hit;
        w = dynamic_cast<const TWinControl*>(hit);
    }
    return found;
}

void TWinControl::PaintWindow(TCanvas* ACanvas) {
    if (gfx::TImageSurface* s = ACanvas->Surface()) s->Clear(ColorToARGB(Color()));
}

// Draws nothing without a surface, a caption or a matching font. A font height of -12 asks for 12
// pixels, a height of 20 for 16, and a height of 0 for the minimum of 1.
void TWinControl::PaintCaption(TCanvas* ACanvas) {
    gfx::TImageSurface* s = ACanvas->Surface();
    if (!s || Caption().empty()) return;
    const TFont* f = Font();
    gfx::TFontDesc desc;
    desc.Family = f->Name();
    // Height is the em height when negative, the cell height otherwise.
    desc.SizePx = f->Height() < 0 ? -f->Height() : std::max(f->Height() * 0.8, 1.0);
    desc.Weight = f->Style().Contains(fsBold) ? 700 : 400;
    desc.Italic = f->Style().Contains(fsItalic);
    const gfx::TFontRef font = gfx::FindFont(desc);
    if (!font) return;
    const gfx::TGlyphRun run = gfx::ShapeText(font, Caption());
    const double w = gfx::MeasureText(font, Caption());
    const gfx::TFontMetrics& m = font->Metrics();
    gfx::TContext ctx(*s);
    // The line box of ascent plus descent is centred and the baseline lies one ascent below its
    // top: height 40, ascent 12 and descent 4 give (40 - 16) / 2 + 12 = 24. A caption wider than
    // the client area gets a negative x and overhangs both sides equally.
    const double x = (ClientWidth() - w) / 2, baseline = (ClientHeight() - m.Ascent - m.Descent) / 2 + m.Ascent;
    gfx::DrawGlyphRun(ctx, run, x, baseline, ColorToARGB(f->Color()));
}

TCanvas* TWinControl::WindowCanvas() {
    if (!FCanvas) FCanvas = std::make_unique<TWindowCanvas>(this);
    return FCanvas.get();
}

// Repaints the whole subtree at each call, whether or not parts of it were invalidated. The
// surface must be in place before the canvas is used, since the canvas looks it up through
// WindowSurface.
void TWinControl::PaintWindowTree() {
    const int32_t w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0 || !gfx::IsImageSizeAllowed(w, h)) {
        // Dropping the surface makes WindowSurface return null, which the parent's loop and
        // SaveSnapshot take as nothing to show.
        FSurface.reset();
        return;
    }
    // Kept while the size is unchanged, so the previous pixels are still there until the erase
    // message and PaintWindow cover them.
    if (!FSurface || FSurface->Width() != w || FSurface->Height() != h) FSurface = std::make_unique<gfx::TImageSurface>(w, h);
    TCanvas* canvas = WindowCanvas();
    // Goes through WindowProc, so a replaced procedure can draw a background; PaintWindow then
    // draws over it. The result is not used.
    Perform(WM_ERASEBKGND, WPARAM(canvas->Handle()), 0);
    PaintWindow(canvas);
    FSurface->MarkDirty();
    gfx::TContext ctx(*FSurface);
    // Children in z-order, each clipped to this client area by the surface's edges.
    for (TControl* c : FControls) {
        // Plain controls have no surface to composite and are passed over. A later child is drawn
        // over an earlier one.
        auto* cw = dynamic_cast<TWinControl*>(c);
        if (!cw || !cw->Visible()) continue;
        cw->PaintWindowTree();
        if (gfx::TImageSurface* cs = cw->WindowSurface())
            ctx.DrawImage(*cs, gfx::TRectD::FromSize(cw->Left(), cw->Top(), cs->Width(), cs->Height()));
    }
}

void TWinControl::WMPaint(TMessage&) {
    TPaintStruct ps;
    BeginPaint(Handle(), ps);
    PaintWindowTree();
    EndPaint(Handle(), ps);
}

bool TWinControl::SaveSnapshot(const rtl::UString& FileName) {
    // Lies outside the try block: an exception from painting reaches the caller, while one from
    // saving becomes false.
    PaintWindowTree();
    if (!FSurface) return false;
    try {
        gfx::SavePng(*FSurface, rtl::Utf16ToUtf8(FileName));
    } catch (const rtl::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Tab is consumed here and never reaches KeyDown; the result is then the control focused after the
// move. For other keys it is the control that received the key, even if its handler moved the
// focus.
TWinControl* InjectKey(TWinControl* Host, uint16_t Key, WPARAM Keys) {
    if (!Host) return nullptr;
    if (Key == VK_TAB) {
        Host->SelectNext(!(Keys & MK_SHIFT));
        return Host->FocusedControl();
    }
    TWinControl* target = Host->FocusedControl();
    // A control disabled or hidden since it took the focus gets no keys.
    if (target && !target->CanFocus()) return nullptr;
    if (target) target->Perform(WM_KEYDOWN, Key, LPARAM(Keys & (MK_SHIFT | MK_CONTROL)));
    return target;
}

// The focus is looked up again for each character. If it is lost midway the result is null, though
// earlier characters have been delivered; empty text also gives null.
TWinControl* InjectText(TWinControl* Host, rtl::UStringView Text) {
    if (!Host) return nullptr;
    TWinControl* target = nullptr;
    for (rtl::UChar c : Text) {
        // A handler may move the focus between characters.
        target = Host->FocusedControl();
        if (!target || !target->CanFocus()) return nullptr;
        target->Perform(WM_CHAR, c, 0);
    }
    return target;
}

TControl* InjectMouse(TWinControl* Host, uint32_t Msg, int32_t X, int32_t Y, WPARAM Keys) {
    if (!Host) return nullptr;
    TPoint p{X, Y};
    // Rewrites p into the coordinates of the control found. With no hit p is left alone and so is
    // still relative to Host, which suits the fallback.
    TControl* target = Host->ControlAtPos(p);
    if (!target) target = Host;
    target->Perform(Msg, Keys, PointToLParam(p.X, p.Y));
    return target;
}

}  // namespace qmt::vcl

namespace qmt::vcl {

void RegisterControlClasses() {
    using rtl::TComponent;
    rtl::RegisterClassType<TComponent>()
        .Published()
        .Property("Name", &TComponent::Name, &TComponent::SetName)
        .Property("Tag", &TComponent::Tag, &TComponent::Tag);
    // Writes through these properties use the ordinary setters, so they are clamped and repainted
    // like direct calls. TWinControl is registered without members of its own.
    rtl::RegisterClassType<TControl>()
        .Published()
        .Property("Left", &TControl::Left, &TControl::SetLeft)
        .Property("Top", &TControl::Top, &TControl::SetTop)
        .Property("Width", &TControl::Width, &TControl::SetWidth)
        .Property("Height", &TControl::Height, &TControl::SetHeight)
        .Property("Visible", &TControl::Visible, &TControl::SetVisible)
        .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled)
        .Property("Cursor", &TControl::Cursor, &TControl::SetCursor);
    rtl::RegisterClassType<TWinControl>();
    rtl::RegisterClassType<TFont>()
        .Published()
        .Property("Name", &TFont::Name, &TFont::SetName)
        .Property("Height", &TFont::Height, &TFont::SetHeight)
        .Property("Size", &TFont::Size, &TFont::SetSize)
        .Property("Color", &TFont::Color, &TFont::SetColor);
}

}  // namespace qmt::vcl
