// The canvas class and the canvas: scenes on the swap chain or the DC render
// target, states and clips, transforms, shapes, brushes, images, controls.
#include <algorithm>
#include <cmath>
#include "htcanvasdx/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "vcl/controls.h"
#include "vcl/messages.h"
#include "vcl/themes.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

// Draws a document through Direct2D, either on a window's swap chain or on a render target bound
// to a device context. BeginScene picks the target and puts it in FContext, StartScene sets up the
// brush and root transform, and EndScene finishes the drawing and presents the swap chain if it
// was used. Without FContext the drawing methods return early, so calls outside a scene draw
// nothing. Outlines and solid fills share one brush, FSolidBrush, recoloured just before it is
// used. Clips are recorded in fPushed and states in StateStack, so that Direct2D's pushes are
// undone in exactly the reverse order.
D2D1_COLOR_F D2DColor(uint32_t Color) {
    return {float((Color >> 16) & 255) / 255, float((Color >> 8) & 255) / 255, float(Color & 255) / 255,
            float(Color >> 24) / 255};
}

D2D1_RECT_F R2D(const TRectF& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }
D2D1_RECT_F R2D(const TRect& R) { return {float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)}; }

namespace {
// Shared by the default stroke style and the ones GetPenStyle builds, so a corner looks the same
// whichever of the two a pen gets.
constexpr float kMiterLimit = 10;
}  // namespace

// --- THtCanvasDXClass

THtCanvas* THtCanvasDXClass::CreateFromCanvas(TObject* ACanvas) const {
    if (!CheckWin32Version(6, 0)) throw ENotSupportedException(u"DirectX canvas is not supported on this OS");
    // Held in a unique_ptr until AfterConstruction has run, so the canvas is freed if that throws.
    // The caller owns the pointer that is returned.
    std::unique_ptr<THtCanvasDX> c(new THtCanvasDX(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtFontClass* THtCanvasDXClass::FontClass() const { return &THtFontDX::StaticClass(); }
const THtImageClass* THtCanvasDXClass::ImageClass() const { return &THtImageDX::StaticClass(); }
const THtMatrixClass* THtCanvasDXClass::MatrixClass() const { return &THtMatrixDX::StaticClass(); }
const THtPathClass* THtCanvasDXClass::PathClass() const { return &THtPathDX::StaticClass(); }
const THtCanvasClass* THtCanvasDXClass::PrintCanvasClass() const { return &THtMetaCanvasDX::StaticClass(); }
const THtBitmapClass* THtCanvasDXClass::BitmapClass() const { return &THtBitmapDX::StaticClass(); }

THtCanvasFlags THtCanvasDXClass::GetFlags() const {
    return THtCanvasFlags{hcfCacheTextWidth, hcfScaleCanvasDrawing, hcfSupportsTextLayouts, hcfSupportsSimpleLayouts,
                          hcfFullRepaint};
}

std::vector<uint8_t> THtCanvasDXClass::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    // The same picture the GDI+ canvas makes.
    return THtCanvasGP::StaticClass().ImageListItemtoBytes(ImageList, Index);
}

// No geometry or a failed test counts as outside. The geometry may live in temp, which therefore
// has to outlast the test; the other users of GeometryOf keep a temp for the same reason. The 2 is
// the flattening tolerance, so curved edges are tested only roughly.
bool THtCanvasDXClass::PointInPath(float x, float y, const THtPath* Path) const {
    std::unique_ptr<THtPathDX> temp;
    ID2D1Geometry* g = GeometryOf(Path, temp);
    BOOL contains = 0;
    const D2D1_MATRIX_3X2_F identity;
    return g && SUCCEEDED(g->FillContainsPoint({x, y}, &identity, 2, contains)) && contains;
}

// --- THtCanvasDX

const THtCanvasDXClass& THtCanvasDX::StaticClass() {
    static const THtCanvasDXClass cls("THtCanvasDX", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvasDX::ClassType() const { return &StaticClass(); }

// A null or foreign object leaves fCanvas null. BeginScene then finds no device context and leaves
// FContext empty, so the scene draws nothing.
THtCanvasDX::THtCanvasDX(TObject* ACanvas) : THtCanvas(ACanvas), fCanvas(dynamic_cast<vcl::TCanvas*>(ACanvas)) {
    FScale = 1;
}

THtCanvasDX::~THtCanvasDX() {
    // Reached with a scene still open, for instance after an exception. Clips have to be popped
    // before EndDraw, which reports unbalanced pushes as an error; its result is dropped because a
    // destructor must not throw.
    if (FContext && FContext->InDraw()) {
        ClearStates();
        FContext->EndDraw();
    }
}

bool THtCanvasDX::IsDirectXSupported() { return UnitObjects().IsDirectXSupported; }

void THtCanvasDX::CreateGlobalContext() {
    TUnitObjects& u = UnitObjects();
    // The stroke style doubles as the mark that this has run. It is created last, so if its
    // creation throws, the next scene tries again.
    if (u.DefaultStrokeStyle) return;
    // The host's version; there is no registry to ask.
    u.Windows8 = CheckWin32Version(6, 2);
    // Flat caps, miter joins, solid; the miter limit of the other canvases, so
    // that the corners of thick outlines stay square.
    D2D1_STROKE_STYLE_PROPERTIES props;
    props.miterLimit = kMiterLimit;
    OleCheck(D2DHelper()->D2D1Factory()->CreateStrokeStyle(props, nullptr, 0, u.DefaultStrokeStyle));
}

namespace {

// The window a canvas draws for: a window canvas's control's, else what the
// host's hooks say of the device context.
HWND WindowOf(vcl::TCanvas* Canvas, gdi::HDC DC) {
    if (auto* wc = dynamic_cast<vcl::TWindowCanvas*>(Canvas)) {
        vcl::TWinControl* control = wc->Control();
        const HWND wnd = control->Handle();
        // The Surface hook looks the control up here by its handle; without this entry it would
        // return null for the window.
        UnitObjects().Windows[wnd] = control;
        return wnd;
    }
    return WindowFromDC(DC);
}

// Swap chains present into the pixels of the windowed controls painted here.
void InstallWindowHooks() {
    TWindowHooks& h = WindowHooks();
    // No window is known from a device context alone, so canvases other than window canvases get 0
    // and end up on the DC render target.
    h.WindowFromDC = [](gdi::HDC) -> HWND { return 0; };
    h.ClientSize = [](HWND Wnd, int32_t& W, int32_t& H) {
        TRect r;
        if (!vcl::IsWindow(Wnd) || !vcl::GetClientRect(Wnd, r)) return false;
        W = r.Width(), H = r.Height();
        return true;
    };
    h.Surface = [](HWND Wnd) -> gfx::TImageSurface* {
        auto& windows = UnitObjects().Windows;
        const auto it = windows.find(Wnd);
        if (it == windows.end()) return nullptr;
        // Handles are never reused: a window that is gone is forgotten.
        if (!vcl::IsWindow(Wnd)) {
            windows.erase(it);
            return nullptr;
        }
        return it->second->WindowSurface();
    };
}

}  // namespace

void THtCanvasDX::StartScene(const TRect& AViewPort, const TRect& S, float OffsetX, float OffsetY) {
    // A brush belongs to the target that made it, so each scene creates its own. White is only a
    // start value: SetColor comes before every use.
    OleCheck(FContext->CreateSolidColorBrush({1, 1, 1, 1}, nullptr, FSolidBrush));
    fLastClipRect = S;
    FContext->BeginDraw();
    // Every scene starts anti-aliased, whatever the last one left.
    FContext->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    RootMatrix->Reset();
    if (FScale != 1) RootMatrix->Scale(FScale, FScale);
    // S is the part of the view that the target covers, with its top left corner at the target's
    // origin, so the viewport is shifted by the difference. The offset is in unscaled units and is
    // scaled first. With a viewport at 10, S at 4, an offset of 3 and a scale of 2 the shift is 10
    // - 4 + 6 = 12.
    RootMatrix->Translate(float(AViewPort.Left - S.Left) + OffsetX * FScale,
                          float(AViewPort.Top - S.Top) + OffsetY * FScale);
    FContext->SetTransform(D2DMatrixOf(RootMatrix.get()));
}

// Chooses between the two targets, then hands over to StartScene. The base call comes first
// because the scale that StartScene reads from FScale is passed there.
void THtCanvasDX::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                             float AScale) {
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    CreateGlobalContext();
    RootMatrix->Reset();
    ClearStates();
    THtD2DHelper* helper = D2DHelper();
    TUnitObjects& u = UnitObjects();
    gdi::HDC dc = fCanvas ? fCanvas->Handle() : nullptr;
    const HWND wnd = WindowOf(fCanvas, dc);
    int32_t cw = 0, ch = 0;
    // The swap chain shows a whole window at once, so it is taken only when the viewport starts at
    // 0,0 and the clip is as large as the client area. In a client area of 800 x 600 a clip of 800
    // x 600 uses it, while a clip of 200 x 100 goes to the DC render target. GetClientSize must
    // stay ahead of the comparisons, since it fills cw and ch.
    const bool swap = AViewPort.Left == 0 && AViewPort.Top == 0 && helper->DeviceContext() && wnd &&
                      GetClientSize(wnd, cw, ch) && AClipRect.Width() == cw && AClipRect.Height() == ch;
    TRect S;
    if (swap) {
        S = AViewPort;
        FContext = helper->DeviceContext();
        IsDeviceContext = true;
        FWindowDC = wnd;
        // Swap chain and target bitmap are kept between scenes and rebuilt when the window or the
        // rectangle changes. LastRect is also written by scenes on the DC path, so a partial
        // repaint in between causes a rebuild too.
        if (wnd != u.LastWindow || !(S == u.LastRect) || !helper->SwapChain()) {
            fTargetBitmap.reset();
            helper->CreateSwapChain(wnd, S.Width(), S.Height());
            helper->CreateTargetBitmap(helper->SwapChain(), fTargetBitmap);
            helper->DeviceContext()->SetTarget(fTargetBitmap.get());
            // Recorded after the creation calls, as LastRect is further down, so if they throw for
            // a new window or size the next scene still sees a change and builds again.
            u.LastWindow = wnd;
        }
    } else {
        S = AClipRect;
        FWindowDC = 0;
        IsDeviceContext = false;
        FContext.reset();
        // Without pixels to draw on (no canvas), nothing is drawn.
        if (!dc) return;
        ID2D1DCRenderTarget* rt = helper->DCRenderTarget();
        // The DC target has to be bound before BeginDraw. It covers just S, and its origin is S's
        // top left corner, which is why StartScene subtracts S.Left and S.Top.
        OleCheck(rt->BindDC(dc, {S.Left, S.Top, S.Right, S.Bottom}));
        FContext = rt;
    }
    u.LastRect = S;
    RootOffset = {float(S.Left), float(S.Top)};
    StartScene(AViewPort, S, OffsetX, OffsetY);
}

// Pops the clips, ends the drawing and only then presents, because Direct2D batches its work and
// EndDraw is what completes it. A scene that never got a target stops after the base call.
void THtCanvasDX::EndScene() {
    THtCanvas::EndScene();
    if (!FContext) return;
    ClearStates();
    const HRESULT hr = FContext->EndDraw();
    const bool present = IsDeviceContext && FWindowDC;
    // Released before the result is checked: if OleCheck throws, the canvas is already out of the
    // scene and its destructor does not call EndDraw again.
    FContext.reset();
    FSolidBrush.reset();
    OleCheck(hr);
    // The 1 makes the presentation wait for the next vertical blank.
    if (present) OleCheck(D2DHelper()->SwapChain()->Present(1, 0));
}

// Opens a scene on a target that FContext already holds, without choosing or binding one. Pair it
// with EndScene2, which does not present.
void THtCanvasDX::BeginScene2(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                              float AScale) {
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    CreateGlobalContext();
    ClearStates();
    if (!FContext) return;
    StartScene(AViewPort, AClipRect, OffsetX, OffsetY);
}

// Like EndScene, but without the base call and without presenting: what becomes of the drawn
// target is left to the caller.
void THtCanvasDX::EndScene2() {
    if (!FContext) return;
    ClearStates();
    const HRESULT hr = FContext->EndDraw();
    FContext.reset();
    FSolidBrush.reset();
    OleCheck(hr);
}

// --- states and clips

void THtCanvasDX::PopClips(size_t Mark) {
    while (fPushed.size() > Mark) {
        // Without a target there is nothing to pop, but the entries are still removed, so the loop
        // ends and the record is empty for the next scene.
        if (FContext) {
            if (fPushed.back()) FContext->PopLayer();
            else FContext->PopAxisAlignedClip();
        }
        fPushed.pop_back();
    }
}

// Pops every clip, including those pushed while no state was saved. The transform is left alone;
// StartScene sets it anew.
void THtCanvasDX::ClearStates() {
    PopClips(0);
    StateStack.clear();
}

void THtCanvasDX::PushedClip() {
    if (!StateStack.empty()) ++StateStack.back().ClipCount;
}

// Remembers the transform and how many clips are in force. With two clips pushed PushMark is 2, so
// RestoreState removes the third and later ones. The smoothing mode is not part of a state.
void THtCanvasDX::SaveState() {
    THtDXState s;
    if (FContext) FContext->GetTransform(s.Matrix);
    s.PushMark = fPushed.size();
    StateStack.push_back(s);
}

// Takes back the clips pushed since the matching SaveState, then its transform. A call without a
// saved state throws, so saves and restores must be paired.
void THtCanvasDX::RestoreState() {
    if (StateStack.empty()) throw Exception(u"Restore from empty Direct2D state stack");
    const THtDXState s = StateStack.back();
    PopClips(s.PushMark);
    if (FContext) FContext->SetTransform(s.Matrix);
    StateStack.pop_back();
}

void THtCanvasDX::IntersectClip(const TRectF& R) {
    if (!FContext) return;
    // The rectangle goes through the transform in force at this moment; later transforms do not
    // move the clip.
    FContext->PushAxisAlignedClip(R2D(R), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    fPushed.push_back(false);
    PushedClip();
}

// Narrows like IntersectClip: what was clipped before stays clipped.
void THtCanvasDX::SetClip(const TRectF& R) { IntersectClip(R); }

// A missing path or one without geometry pushes nothing and records nothing, so the clips in force
// stay as they are and the pops still match.
void THtCanvasDX::IntersectClip(const THtPath* ClipPath) {
    if (!FContext || !ClipPath) return;
    std::unique_ptr<THtPathDX> temp;
    ID2D1Geometry* g = GeometryOf(ClipPath, temp);
    if (!g) return;
    RefPtr<ID2D1Layer> layer;
    OleCheck(FContext->CreateLayer(nullptr, layer));
    D2D1_LAYER_PARAMETERS params;
    params.geometricMask = g;
    params.maskAntialiasMode = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
    // Each path clip is a layer of its own, popped with the state it was pushed in.
    FContext->PushLayer(params, layer.get());
    fPushed.push_back(true);
    PushedClip();
}

// Holds until the next call or the next StartScene; RestoreState does not bring the earlier mode
// back.
void THtCanvasDX::SetSmoothingMode(bool Smooth) {
    if (FContext) FContext->SetAntialiasMode(Smooth ? D2D1_ANTIALIAS_MODE_PER_PRIMITIVE : D2D1_ANTIALIAS_MODE_ALIASED);
}

// --- transforms

void THtCanvasDX::ScaleTransform(float XScale, float YScale) {
    if (!FContext) return;
    D2D1_MATRIX_3X2_F m;
    FContext->GetTransform(m);
    // The new matrix stands on the left and so acts on points first, in the coordinates in force.
    // After a shift of 10, a scale of 2 takes x = 3 to 6 and then to 16; the other order would
    // give 26.
    FContext->SetTransform(D2D1_MATRIX_3X2_F::Scale(XScale, YScale) * m);
}

// With Add the matrix acts before the current transform, as in ScaleTransform. Without it the
// whole transform is replaced, including the scale and shift set by StartScene, so M must then
// contain them if they are wanted.
void THtCanvasDX::MatrixTransform(const THtMatrix* M, bool Add) {
    if (!FContext || !M) return;
    D2D1_MATRIX_3X2_F m;
    FContext->GetTransform(m);
    FContext->SetTransform(Add ? D2DMatrixOf(M) * m : D2DMatrixOf(M));
}

// --- pens and brushes

RefPtr<ID2D1StrokeStyle> THtCanvasDX::GetPenStyle(const THtPen* Pen) {
    TUnitObjects& u = UnitObjects();
    if (!Pen || ((Pen->Style() == hpsSolid || Pen->Style() == hpsClear) && Pen->LineJoin() == ljMiter &&
                 Pen->Dashes.empty()))
        return u.DefaultStrokeStyle;
    D2D1_STROKE_STYLE_PROPERTIES props;
    props.miterLimit = kMiterLimit;
    switch (Pen->Style()) {
        case hpsDash: props.dashStyle = D2D1_DASH_STYLE_DASH; break;
        case hpsDot: props.dashStyle = D2D1_DASH_STYLE_DOT; break;
        case hpsDashDot: props.dashStyle = D2D1_DASH_STYLE_DASH_DOT; break;
        case hpsDashDotDot: props.dashStyle = D2D1_DASH_STYLE_DASH_DOT_DOT; break;
        default: break;
    }
    if (props.dashStyle != D2D1_DASH_STYLE_SOLID) props.dashCap = D2D1_CAP_STYLE_SQUARE;
    // A pattern of its own is drawn as given: dashes of exactly their lengths.
    if (!Pen->Dashes.empty()) props.dashStyle = D2D1_DASH_STYLE_CUSTOM, props.dashCap = D2D1_CAP_STYLE_FLAT;
    props.lineJoin = Pen->LineJoin() == ljBevel  ? D2D1_LINE_JOIN_BEVEL
                     : Pen->LineJoin() == ljRound ? D2D1_LINE_JOIN_ROUND
                                                  : D2D1_LINE_JOIN_MITER;
    props.dashOffset = Pen->DashOffset();
    // Square dash caps reach half a width before each dash: the pattern moves
    // by as much, so that dashes start where the other canvases start them.
    if (props.dashCap == D2D1_CAP_STYLE_SQUARE) props.dashOffset -= 0.5f;
    RefPtr<ID2D1StrokeStyle> style;
    // Dash lengths may be passed only with the custom style; with a predefined one Direct2D
    // rejects them, hence null for an empty list.
    OleCheck(D2DHelper()->D2D1Factory()->CreateStrokeStyle(
        props, Pen->Dashes.empty() ? nullptr : Pen->Dashes.data(), uint32_t(Pen->Dashes.size()), style));
    return style;
}

namespace {

// The stops of a gradient brush; nil without colours.
RefPtr<ID2D1GradientStopCollection> GradientStops(ID2D1RenderTarget* Context, const THtBrush* Brush) {
    // Colours and positions are paired up to the shorter list: three colours with two positions
    // give two stops.
    const size_t n = std::min(Brush->GradientColors.size(), Brush->GradientPositions.size());
    if (n == 0) return nullptr;
    std::vector<D2D1_GRADIENT_STOP> stops(n);
    for (size_t i = 0; i < n; ++i) stops[i] = {Brush->GradientPositions[i], D2DColor(Brush->GradientColors[i])};
    RefPtr<ID2D1GradientStopCollection> c;
    OleCheck(Context->CreateGradientStopCollection(stops.data(), uint32_t(n), D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, c));
    return c;
}

D2D1_BRUSH_PROPERTIES BrushProperties(const THtBrush* Brush) {
    D2D1_BRUSH_PROPERTIES p;
    p.opacity = 1;
    // The brush's own matrix moves the gradient within the shape, not the shape itself.
    p.transform = D2DMatrixOf(Brush->Matrix.get());
    return p;
}

}  // namespace

// Null means that nothing should be painted, and the fill methods rely on this in place of their
// own test of FContext. A solid brush comes back as the shared FSolidBrush, so use it before the
// next call that sets a colour.
RefPtr<ID2D1Brush> THtCanvasDX::GetBrushBrush(const THtBrush* Brush) {
    if (!FContext || !Brush) return nullptr;
    switch (Brush->Kind) {
        case hbGradient: return GetLinearBrush(Brush);
        case hbRadial: return GetRadialBrush(Brush);
        default: FSolidBrush->SetColor(D2DColor(Brush->Color())); return FSolidBrush;
    }
}

// Turns an angle and a rectangle into start and end points. 0 degrees runs upwards and angles grow
// clockwise, so 90 runs from left to right. Each quarter turn starts in the corner opposite its
// direction: lower left, upper left, upper right, lower right.
RefPtr<ID2D1Brush> THtCanvasDX::GetLinearBrush(const THtBrush* Brush) {
    // On a copy: brushes are const here.
    double A = Brush->Angle;
    if (!std::isfinite(A)) A = 0;
    // fmod keeps the sign, so 450 becomes 90, while -90 stays negative and needs the turn added to
    // become 270.
    A = std::fmod(A, 360);
    if (A < 0) A += 360;
    const TRectF& g = Brush->GradientRect;
    const double L = g.Left, T = g.Top, R = g.Right, B = g.Bottom, W = R - L, H = B - T;
    // Width to height decides which edge the line ends on. A rectangle without height gets a large
    // fixed ratio in place of a division by zero.
    const double ratio = H == 0 ? 100 : W / H;
    const auto rad = [](double d) { return d * M_PI / 180; };
    D2D1_POINT_2F s, e;
    if (A <= 90) {
        s = {float(L), float(B)};
        // A steep tangent ends on the right edge, a flat one on the top edge. For 200 x 100 the
        // ratio is 2: at 45 degrees the tangent is 1 and the end is 70.7 right of L on the top
        // edge; at 70 degrees it is 2.75 and the end is 68.4 above B on the right edge. Close to
        // 90 the tangent grows without bound, so the angle itself decides.
        if (A > 89 || std::tan(rad(A)) >= ratio) e = {float(R), float(B - std::cos(rad(A)) * W)};
        else e = {float(L + std::sin(rad(A)) * H), float(T)};
    } else if (A <= 180) {
        s = {float(L), float(T)};
        if (A <= 179 && std::tan(rad(180 - A)) > ratio) e = {float(R), float(T + std::cos(rad(180 - A)) * W)};
        else e = {float(L + std::sin(rad(180 - A)) * H), float(B)};
    } else if (A <= 270) {
        s = {float(R), float(T)};
        if (A > 269 || std::tan(rad(A - 180)) >= ratio) e = {float(L), float(T + std::cos(rad(A - 180)) * W)};
        else e = {float(R - std::sin(rad(A - 180)) * H), float(B)};
    } else {
        s = {float(R), float(B)};
        if (A > 359 || std::tan(rad(A - 270)) >= ratio) e = {float(R - std::cos(rad(A - 270)) * H), float(T)};
        else e = {float(L), float(B - std::sin(rad(A - 270)) * W)};
    }
    RefPtr<ID2D1GradientStopCollection> stops = GradientStops(FContext.get(), Brush);
    if (!stops) {
        // A gradient without colours is transparent.
        const D2D1_GRADIENT_STOP none{0, {0, 0, 0, 0}};
        OleCheck(FContext->CreateGradientStopCollection(&none, 1, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, stops));
    }
    const D2D1_BRUSH_PROPERTIES props = BrushProperties(Brush);
    RefPtr<ID2D1LinearGradientBrush> b;
    OleCheck(FContext->CreateLinearGradientBrush({s, e}, &props, stops.get(), b));
    return b;
}

RefPtr<ID2D1Brush> THtCanvasDX::GetRadialBrush(const THtBrush* Brush) {
    RefPtr<ID2D1GradientStopCollection> stops = GradientStops(FContext.get(), Brush);
    // Without colours there is no brush, and the fill methods then skip the shape.
    if (!stops) return nullptr;
    D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES r;
    r.center = {Brush->CX, Brush->CY};
    // Direct2D wants the focus relative to the centre: a focus at 30 with the centre at 50 gives
    // -20.
    r.gradientOriginOffset = {Brush->FX - Brush->CX, Brush->FY - Brush->CY};
    r.radiusX = r.radiusY = Brush->Radius;
    const D2D1_BRUSH_PROPERTIES props = BrushProperties(Brush);
    RefPtr<ID2D1RadialGradientBrush> b;
    // A failure here leaves the shape unfilled instead of throwing, unlike in GetLinearBrush.
    if (FAILED(FContext->CreateRadialGradientBrush(r, &props, stops.get(), b))) return nullptr;
    return b;
}

// --- shapes

namespace {
float PenWidth(const THtPen* Pen) {
    // Zero, negative, infinite and NaN widths all become 1. The unit is that of the drawing, so
    // the transform scales it as well.
    const float w = Pen->Width();
    // A hairline is one pixel wide.
    return std::isfinite(w) && w > 0 ? w : 1;
}
}  // namespace

// Clear pens are turned away here, because GetPenStyle would give them the solid default style.
void THtCanvasDX::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (!FContext || !Pen || Pen->Style() == hpsClear) return;
    std::unique_ptr<THtPathDX> temp;
    ID2D1Geometry* g = GeometryOf(Path, temp);
    if (!g) return;
    FSolidBrush->SetColor(D2DColor(Pen->Color()));
    FContext->DrawGeometry(g, FSolidBrush.get(), PenWidth(Pen), GetPenStyle(Pen).get());
}

void THtCanvasDX::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (!FContext || !Brush) return;
    std::unique_ptr<THtPathDX> temp;
    ID2D1Geometry* g = GeometryOf(Path, temp);
    RefPtr<ID2D1Brush> b = GetBrushBrush(Brush);
    if (g && b) FContext->FillGeometry(g, b.get());
}

void THtCanvasDX::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    if (!FContext || !Pen || Pen->Style() == hpsClear) return;
    FSolidBrush->SetColor(D2DColor(Pen->Color()));
    FContext->DrawLine({x1, y1}, {x2, y2}, FSolidBrush.get(), PenWidth(Pen), GetPenStyle(Pen).get());
}

// The arc becomes a temporary path; clear pens are left to DrawPath to turn away.
void THtCanvasDX::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    if (!FContext || !Pen) return;
    std::unique_ptr<THtPath> path = NewPath();
    path->AddArc(x, y, w, h, StartAngle, SweepAngle, Pen->Width());
    DrawPath(Pen, path.get());
}

void THtCanvasDX::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    RefPtr<ID2D1Brush> b = GetBrushBrush(Brush);
    // Direct2D takes a centre and radii, not a box: the box 10, 20, 40, 30 gives the centre 30, 35
    // and radii 20 and 15.
    if (b) FContext->FillEllipse({{x + w / 2, y + h / 2}, w / 2, h / 2}, b.get());
}

void THtCanvasDX::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    if (!FContext || !Pen || Pen->Style() == hpsClear) return;
    // Drawn smooth, then the mode in force is put back (crisp-edged drawing turns it off).
    const D2D1_ANTIALIAS_MODE mode = FContext->GetAntialiasMode();
    FContext->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FSolidBrush->SetColor(D2DColor(Pen->Color()));
    // The stroke is centred on the edge of the box, so half of it lies outside, whereas
    // DrawRectangle keeps its stroke inside.
    FContext->DrawEllipse({{x + w / 2, y + h / 2}, w / 2, h / 2}, FSolidBrush.get(), PenWidth(Pen),
                          GetPenStyle(Pen).get());
    FContext->SetAntialiasMode(mode);
}

void THtCanvasDX::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    // Written as negations so that NaN sizes are turned away too.
    if (!(w > 0) || !(h > 0)) return;
    RefPtr<ID2D1Brush> b = GetBrushBrush(Brush);
    if (b) FContext->FillRectangle({x, y, x + w, y + h}, b.get());
}

void THtCanvasDX::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!FContext || !Pen || Pen->Style() == hpsClear) return;
    // In the mode in force, as the other canvases draw it: an outline whose
    // edges fall between pixels (an odd stroke width centred on a shape's
    // edge) shares them as they do, and whole-pixel edges stay crisp anyway.
    const float p = PenWidth(Pen);
    FSolidBrush->SetColor(D2DColor(Pen->Color()));
    // Strokes are centred on their line, so the line moves in by half the width and the outline
    // stays within the box. With x = 10, w = 100 and a pen of 2 it runs from 11 to 109 and covers
    // 10 to 110.
    FContext->DrawRectangle({x + p / 2, y + p / 2, x + w - p / 2, y + h - p / 2}, FSolidBrush.get(), p,
                            GetPenStyle(Pen).get());
}

void THtCanvasDX::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    if (!FContext || !Pen || Pen->Style() == hpsClear) return;
    const float p = PenWidth(Pen);
    FSolidBrush->SetColor(D2DColor(Pen->Color()));
    // Moved in like DrawRectangle. The radii belong to the middle of the stroke, so the outer
    // corner is rounder by half a pen width.
    FContext->DrawRoundedRectangle({{R.Left + p / 2, R.Top + p / 2, R.Right - p / 2, R.Bottom - p / 2}, RadiusX, RadiusY},
                                   FSolidBrush.get(), p, GetPenStyle(Pen).get());
}

void THtCanvasDX::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    RefPtr<ID2D1Brush> b = GetBrushBrush(Brush);
    if (b) FContext->FillRoundedRectangle({R2D(R), RadiusX, RadiusY}, b.get());
}

// --- images

void THtCanvasDX::GetImageBitmap(THtImageDX* Image) {
    RefPtr<IWICFormatConverter> converter;
    OleCheck(WICFactory()->CreateFormatConverter(converter));
    OleCheck(converter->Initialize(Image->Image.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0, WICBitmapPaletteTypeMedianCut));
    RefPtr<ID2D1Bitmap> b;
    OleCheck(CreateBitmapFromWicBitmap(FContext.get(), converter.get(), b));
    Image->Bitmap = b;
    Image->Context = FContext.get();
}

void THtCanvasDX::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    if (!FContext || !Image) return;
    // A command list can be drawn only by a device context, so this path is closed on the DC
    // render target. If there is no list, the code below decides.
    if (auto* commands = dynamic_cast<THtImageCommands*>(Image); commands && IsDeviceContext) {
        auto* dc = dynamic_cast<ID2D1DeviceContext*>(FContext.get());
        ID2D1CommandList* list = dc ? commands->GetList() : nullptr;
        if (list) {
            SaveState();
            // The clip comes before the shift, because R is in the coordinates of the caller.
            IntersectClip(R);
            if (R.Left != 0 || R.Top != 0) TranslateTransform(R.Left, R.Top);
            // One factor from the widths serves both directions, so the proportions hold: a
            // picture 200 wide in a rectangle 100 wide is drawn at 0.5. Any excess height is cut
            // by the clip.
            if (Image->Width > 0 && Round32(R.Right - R.Left) != Image->Width) {
                const float s = (R.Right - R.Left) / float(Image->Width);
                ScaleTransform(s, s);
            }
            dc->DrawImage(list, nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
            RestoreState();
            return;
        }
    }
    auto* image = dynamic_cast<THtImageDX*>(Image);
    // Recorded pictures (page images on the DC path too) are the base's replay.
    if (!image) return THtCanvas::DrawImage(Image, R, Opacity);
    if (!image->Loaded() || !image->Image) return;
    if (image->Animated) image->CheckFrame2();
    // Converts again when there is no bitmap or it was made for another target. An animated image
    // whose bitmap has no target noted keeps it; a still one is converted.
    if (!image->Bitmap || (image->Context && image->Context != FContext.get()) ||
        (!image->Animated && image->Context != FContext.get()))
        GetImageBitmap(image);
    TRectF dest = R;
    // Unscaled pictures start on a whole pixel row and keep their height: 10.4 to 30.9 becomes 10
    // to 30.5. The horizontal position is not rounded.
    if (FScale == 1) {
        const float h = dest.Bottom - dest.Top;
        dest.Top = float(Round32(dest.Top));
        dest.Bottom = dest.Top + h;
    }
    const D2D1_RECT_F d = R2D(dest);
    FContext->DrawBitmap(image->Bitmap.get(), &d, Opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// Fills R with one bitmap brush instead of drawing tile after tile. Images that are not
// THtImageDX, null included, go to the base.
void THtCanvasDX::DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                              bool RepeatY, float Opacity, float Radius) {
    auto* image = dynamic_cast<THtImageDX*>(Image);
    if (!image) return THtCanvas::DoFillImage(Image, W, H, R, Origin, RepeatX, RepeatY, Opacity, Radius);
    if (!FContext || !image->Loaded() || !image->Image || !FiniteRect(R)) return;
    // Tiles under one unit are refused, which also keeps the divisions by W, H and the image size
    // below from meeting zero.
    if (!(W >= 1) || !(H >= 1) || !std::isfinite(W) || !std::isfinite(H) || image->Width < 1 || image->Height < 1)
        return;
    // Made anew on each call, whatever bitmap the image already holds.
    GetImageBitmap(image);
    // Tiles of W x H at the base's phase; a direction that does not repeat holds one tile.
    const auto phase = [](double o, double t) {
        if (!std::isfinite(o)) return 0.0;
        double p = o - t * std::trunc(o / t);
        return p < 0 ? p + t : p;
    };
    const double x0 = R.Left - phase(Origin.X, W), y0 = R.Top - phase(Origin.Y, H);
    D2D1_RECT_F fill = R2D(R);
    // Past its edge a clamped brush repeats the last pixels, so the filled area is cut down to the
    // single tile. If that tile misses R, nothing is left and the next test returns.
    if (!RepeatX) fill.left = std::max(fill.left, float(x0)), fill.right = std::min(fill.right, float(x0 + W));
    if (!RepeatY) fill.top = std::max(fill.top, float(y0)), fill.bottom = std::min(fill.bottom, float(y0 + H));
    if (!(fill.right > fill.left) || !(fill.bottom > fill.top)) return;
    D2D1_BITMAP_BRUSH_PROPERTIES bp;
    bp.extendModeX = RepeatX ? D2D1_EXTEND_MODE_WRAP : D2D1_EXTEND_MODE_CLAMP;
    bp.extendModeY = RepeatY ? D2D1_EXTEND_MODE_WRAP : D2D1_EXTEND_MODE_CLAMP;
    bp.interpolationMode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR;
    D2D1_BRUSH_PROPERTIES props;
    props.opacity = Opacity;
    // Scales image pixels to the tile first, then moves the tile into place. An image 50 wide in
    // tiles of 100 is doubled, so its pixel 25 lands at x0 + 50.
    props.transform = D2D1_MATRIX_3X2_F::Scale(W / float(image->Width), H / float(image->Height)) *
                      D2D1_MATRIX_3X2_F::Translation(float(x0), float(y0));
    RefPtr<ID2D1BitmapBrush> brush;
    OleCheck(FContext->CreateBitmapBrush(image->Bitmap.get(), &bp, &props, brush));
    FContext->FillRectangle(fill, brush.get());
}

// Copies the pixels, so the source may be freed once this returns. The rows are read as one block
// from row 0 with 4 bytes a pixel. Only 32-bit bitmaps have their alpha used; others are drawn
// opaque.
RefPtr<ID2D1Bitmap> THtCanvasDX::CreateBitmap(vcl::TBitmap* Bitmap) {
    if (!FContext || !Bitmap || !Bitmap->Image()) return nullptr;
    const gfx::TImageSurface& img = *Bitmap->Image();
    D2D1_BITMAP_PROPERTIES props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, Bitmap->PixelFormat() == vcl::pf32bit
                                                         ? D2D1_ALPHA_MODE_PREMULTIPLIED
                                                         : D2D1_ALPHA_MODE_IGNORE};
    RefPtr<ID2D1Bitmap> b;
    OleCheck(FContext->CreateBitmap({uint32_t(img.Width()), uint32_t(img.Height())}, img.Row(0),
                                    uint32_t(img.Width()) * 4, props, b));
    return b;
}

// --- form controls

namespace {

vcl::TThemedButton ButtonDetail(vcl::TThemedButton Unchecked, vcl::TThemedButton Checked, bool IsChecked, bool Active,
                                bool Hover, bool Disabled) {
    // Added to the first value of a group, so the enumeration must keep the order normal, hot,
    // pressed, disabled. Disabled beats pressed, and pressed beats hover: a disabled box under the
    // mouse gets 3.
    const int32_t state = Disabled ? 3 : Active ? 2 : Hover ? 1 : 0;
    return vcl::TThemedButton((IsChecked ? Checked : Unchecked) + state);
}

void DrawControl(vcl::TBitmap* Bitmap, bool Radio, bool Checked, bool Active, bool Hover, bool Disabled) {
    if (vcl::StyleServices()->Enabled()) {
        vcl::TCustomStyleServices* style = vcl::StyleServices();
        const vcl::TThemedButton detail =
            Radio ? ButtonDetail(vcl::tbRadioButtonUncheckedNormal, vcl::tbRadioButtonCheckedNormal, Checked, Active,
                                 Hover, Disabled)
                  : ButtonDetail(vcl::tbCheckBoxUncheckedNormal, vcl::tbCheckBoxCheckedNormal, Checked, Active, Hover,
                                 Disabled);
        style->DrawElement(Bitmap->Canvas()->Handle(), style->GetElementDetails(detail),
                           TRect{0, 0, Bitmap->Width(), Bitmap->Height()});
        return;
    }
    const gdi::RECT r{0, 0, Bitmap->Width(), Bitmap->Height()};
    // Without themes the states are flags and may be combined, unlike the single state that
    // ButtonDetail picks.
    const gdi::UINT state = (Radio ? gdi::DFCS_BUTTONRADIO : gdi::DFCS_BUTTONCHECK) | (Checked ? gdi::DFCS_CHECKED : 0) |
                            (Active ? gdi::DFCS_PUSHED : 0) | (Hover ? gdi::DFCS_HOT : 0) |
                            (Disabled ? gdi::DFCS_INACTIVE : 0);
    gdi::DrawFrameControl(Bitmap->Canvas()->Handle(), &r, gdi::DFC_BUTTON, state);
    // Every pixel that is not black becomes opaque.
    GSetAlphaColor(Bitmap, 255, 0);
}

}  // namespace

void THtCanvasDX::DrawControlBitmap(const TRectF& R, vcl::TBitmap* Bitmap) {
    RefPtr<ID2D1Bitmap> b = CreateBitmap(Bitmap);
    if (!b) return;
    // Drawn at the bitmap's own size from R's corner, so the rounding done by the callers does not
    // stretch it.
    const D2D1_RECT_F d{R.Left, R.Top, R.Left + float(Bitmap->Width()), R.Top + float(Bitmap->Height())};
    FContext->DrawBitmap(b.get(), &d, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// The control is painted into a temporary bitmap by the style services or GDI and then drawn as an
// image, since those cannot draw on the Direct2D target.
void THtCanvasDX::DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) {
    if (!FContext || !FiniteRect(R)) return;
    // Each edge is rounded on its own: 10.2 to 23.1 becomes 10 to 23, a bitmap 13 wide. Finite
    // values are checked before the rounding, and the size before any memory is taken.
    const TRect r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    if (r.Width() <= 0 || r.Height() <= 0 || !gfx::IsImageSizeAllowed(r.Width(), r.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(r.Width(), r.Height(), 0));
    DrawControl(bitmap.get(), false, Checked, Active, HOver, Disabled);
    DrawControlBitmap(R, bitmap.get());
}

// Takes the same steps as DrawCheck, with the radio button chosen in DrawControl.
void THtCanvasDX::DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) {
    if (!FContext || !FiniteRect(R)) return;
    const TRect r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    if (r.Width() <= 0 || r.Height() <= 0 || !gfx::IsImageSizeAllowed(r.Width(), r.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(r.Width(), r.Height(), 0));
    DrawControl(bitmap.get(), true, Checked, Active, Hover, Disabled);
    DrawControlBitmap(R, bitmap.get());
}

bool THtCanvasDX::Print(TObject*, const UString&) {
    throw Exception(u"Use HtDefaultCanvasClass.PrintCanvasClass for creating print documents");
}

// --- start-up

void htcanvasdx_Initialization() {
    TUnitObjects& u = UnitObjects();
    u.IsDirectXSupported = false;
    if (!CheckWin32Version(6, 0)) return;
    InstallWindowHooks();
    try {
        Factory();
        CreateGlobalTypography();
        u.IsDirectXSupported = true;
        HtDefaultCanvasClass = &THtCanvasDX::StaticClass();
    } catch (...) {
        // Without the device objects the default canvas stays what it was.
        u.DWriteFactory.reset();
    }
}

// Drops the shared objects. The cleared stroke style makes CreateGlobalContext build a new one if
// it runs again, and the zeroed LastWindow makes the next swap chain scene build a new chain.
void htcanvasdx_Finalization() {
    TUnitObjects& u = UnitObjects();
    u.FontCache.reset();
    u.CustomFonts.reset();
    u.DWriteFactory.reset();
    u.DefaultStrokeStyle.reset();
    u.Layout.reset();
    u.Typography.reset();
    u.SystemFonts.reset();
    u.WICFactory.reset();
    u.LastWindow = 0;
    u.LastRect = {};
    // The map only borrows the controls; clearing it frees none of them.
    u.Windows.clear();
    u.IsDirectXSupported = false;
}

}  // namespace qmt
