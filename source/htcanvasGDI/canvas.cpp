// The canvas class and the canvas: scenes, states, clips, transforms, lines,
// shapes, paths and their fills, the fallback to the object drawing API.
#include <algorithm>
#include <cmath>
#include "htcanvasGDI/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;
using gdiplus::TGPGraphicsPath;

// --- THtCanvasGDIClass

THtCanvas* THtCanvasGDIClass::CreateFromCanvas(TObject* ACanvas) const {
    // The smart pointer holds the canvas until AfterConstruction has run, so an exception there
    // frees it; release then hands ownership to the caller.
    std::unique_ptr<THtCanvasGDI> c(new THtCanvasGDI(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtPenClass* THtCanvasGDIClass::PenClass() const { return &THtPenGDI::StaticClass(); }
const THtFontClass* THtCanvasGDIClass::FontClass() const { return &THtFontGDI::StaticClass(); }
const THtImageClass* THtCanvasGDIClass::ImageClass() const { return &THtImageGDI::StaticClass(); }
const THtMatrixClass* THtCanvasGDIClass::MatrixClass() const { return &THtMatrixGDI::StaticClass(); }
const THtPathClass* THtCanvasGDIClass::PathClass() const { return &THtPathGDI::StaticClass(); }

THtCanvasFlags THtCanvasGDIClass::GetFlags() const { return THtCanvasFlags{hcfNeedBuffer, hcfScaleCanvasDrawing}; }

bool THtCanvasGDIClass::PointInPath(float x, float y, const THtPath* Path) const {
    // NaN and infinity are turned away before rounding, since they have no integer counterpart to
    // test against the region.
    if (!Path || !std::isfinite(x) || !std::isfinite(y)) return false;
    std::unique_ptr<THtPathGDI> temp;
    return PtInRegion(GDIPathOf(Path, temp)->Region(), Round32(x), Round32(y)) != 0;
}

// --- THtCanvasGDI

const THtCanvasGDIClass& THtCanvasGDI::StaticClass() {
    static const THtCanvasGDIClass cls("THtCanvasGDI", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvasGDI::ClassType() const { return &StaticClass(); }

// The cast gives null for an object that is not a VCL canvas. Several methods test Canvas for this
// before they draw.
THtCanvasGDI::THtCanvasGDI(TObject* ACanvas) : THtCanvas(ACanvas), Canvas(dynamic_cast<vcl::TCanvas*>(ACanvas)) {
    FScale = 1;
}

THtCanvasGDI::~THtCanvasGDI() { FreeDrawingObjects(); }

// Pens are cached by one 64-bit key: style in the top 8 bits, width in the next 24, colour in the
// low 32. Style 1, width 3 and colour 0x0000FF give 0x01000003000000FF. The cache owns the handle,
// so callers select it but must not delete it. If CreatePen fails, the entry stays null and the
// next call tries again.
HPEN THtCanvasGDI::PenFor(int32_t Style, int32_t Width, uint32_t Color) {
    const uint64_t key = uint64_t(uint8_t(Style)) << 56 | uint64_t(uint32_t(std::clamp(Width, 0, 0xFFFFFF))) << 32 | Color;
    HPEN& p = fPens[key];
    if (!p) p = CreatePen(Style, Width, Color);
    return p;
}

// Works as PenFor does, with the Windows colour alone as the key; the handle belongs to the cache
// until FreeDrawingObjects.
HBRUSH THtCanvasGDI::BrushFor(uint32_t Color) {
    HBRUSH& b = fBrushes[Color];
    if (!b) b = CreateSolidBrush(Color);
    return b;
}

// Runs at the end of each scene and in the destructor. Handles obtained from PenFor or BrushFor
// are invalid afterwards.
void THtCanvasGDI::FreeDrawingObjects() {
    if (fPens.empty() && fBrushes.empty()) return;
    if (HDC dc = DC(); IsValidDC(dc)) {
        // GDI does not delete a pen or brush properly while it is selected into a context, so
        // stock objects take their places first.
        SelectPen(dc, GetStockPen(BLACK_PEN));
        SelectBrush(dc, GetStockBrush(WHITE_BRUSH));
    }
    for (auto& [k, p] : fPens) DeletePen(p);
    for (auto& [k, b] : fBrushes) DeleteBrush(b);
    fPens.clear();
    fBrushes.clear();
}

// --- scenes and states

void THtCanvasGDI::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                              float AScale) {
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    if (Painting) throw Exception(u"Painting");
    Painting = true;
    try {
        // The depth is noted before the scene's own SaveState. EndScene relies on this to tell the
        // scene's states from those that were already on the stack.
        fSceneDepth = StateStack.size();
        SaveState();
        CheckTransformMode();
        XFORM now;
        RootMatrix->Reset();
        // The transform the host has set on the context becomes the base of the root matrix, so
        // the scene is placed relative to it instead of replacing it.
        if (GetWorldTransform(DC(), &now)) {
            const THtMatrixGDI current(now.eM11, now.eM12, now.eM21, now.eM22, now.eDx, now.eDy);
            RootMatrix->Assign(&current);
        }
        if (FScale != 1) RootMatrix->Scale(FScale, FScale);
        // The offset is scaled but the viewport's corner is not: with Left 10, OffsetX 5 and a
        // scale of 2 the horizontal shift is 10 + 5 * 2 = 20.
        RootMatrix->Translate(float(AViewPort.Left) + OffsetX * FScale, float(AViewPort.Top) + OffsetY * FScale);
        MatrixTransform(RootMatrix.get(), false);
    } catch (...) {
        // Without this reset, every later BeginScene on the canvas would be refused with the
        // "Painting" exception.
        Painting = false;
        throw;
    }
    FSmoothing = true;
}

void THtCanvasGDI::EndScene() {
    // Back to the state before the scene, whatever the scene left open.
    if (StateStack.size() > fSceneDepth + 1) StateStack.resize(fSceneDepth + 1);
    // One restore is enough for the device context: RestoreDC to an older level also discards the
    // levels saved after it. If the scene left levels 1, 2 and 3 open from depth 0, the stack was
    // cut to level 1 and that level is restored.
    if (StateStack.size() > fSceneDepth) RestoreState();
    Painting = false;
    // The cached objects go only after the restore, which may itself have selected other pens and
    // brushes into the context.
    FreeDrawingObjects();
    THtCanvas::EndScene();
}

// Saves the base class's state and the device context's together. The level returned by SaveDC is
// kept, so that RestoreState can name the exact level to go back to. Zero means that SaveDC
// failed, and then nothing is pushed.
void THtCanvasGDI::SaveState() {
    THtCanvas::SaveState();
    const int32_t n = SaveDC(DC());
    if (n == 0) RaiseLastOSError();
    StateStack.push_back(n);
}

void THtCanvasGDI::RestoreState() {
    if (StateStack.empty()) throw Exception(u"Restore from empty GDI state stack");
    // The level is popped only after the context has been restored; if Check throws, the stack
    // still holds it.
    Check(RestoreDC(DC(), StateStack.back()));
    StateStack.pop_back();
    THtCanvas::RestoreState();
}

void THtCanvasGDI::IntersectClip(const TRectF& R) {
    Check(IntersectClipRect(DC(), Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)));
}

// Narrows the current clip to the path's interior. The shape goes into the context as a path,
// which SelectClipPath turns into a region and uses up.
void THtCanvasGDI::IntersectClip(const THtPath* ClipPath) {
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(ClipPath, temp);
    // The path must be ended before PointCount is read, because the test below relies on the
    // finished point list. With fewer than two points the clip stays as it was.
    p->EnsureEnded();
    if (p->PointCount < 2) return;
    SelectPen(DC(), GetStockPen(NULL_PEN));
    // The fill mode must be set before SelectClipPath, which uses it to decide whether overlapping
    // parts count as inside or as holes.
    SetPolyFillMode(DC(), p->FModeWinding ? WINDING : ALTERNATE);
    p->DrawOnDC(DC(), true);
    Check(SelectClipPath(DC(), RGN_AND));
}

void THtCanvasGDI::SetClip(const TRectF& R) {
    // The rectangle is in user coordinates: its device box becomes the clip.
    SelectClipRgn(DC(), nullptr);
    // IntersectClip can only narrow the clip, hence the removal of the old region first. To get
    // the earlier clip back, a caller needs SaveState before and RestoreState after.
    IntersectClip(R);
}

bool THtCanvasGDI::GetClipBounds(TRectF& R) const {
    RECT r;
    // Only an error gives false. An empty clip is a valid answer and returns true with an empty
    // rectangle.
    if (!Canvas || GetClipBox(DC(), &r) == ERROR_REGION) return false;
    R = {float(r.left), float(r.top), float(r.right), float(r.bottom)};
    return true;
}

// Only the flag changes here; it takes effect when CheckG or FillGDIPBrush next sets up the
// graphics object. Lines and shapes drawn by plain GDI don't look at it.
void THtCanvasGDI::SetSmoothingMode(bool Smooth) { FSmoothing = Smooth; }

void THtCanvasGDI::SetCompositingMode(bool) {}

// --- transforms

void THtCanvasGDI::ResetTransform() {
    const XFORM identity;
    SetWorldTransform(DC(), &identity);
}

void THtCanvasGDI::CheckTransformMode() {
    // World transforms work only in the advanced graphics mode; in the compatible mode
    // SetWorldTransform and ModifyWorldTransform fail.
    if (SetGraphicsMode(DC(), GM_ADVANCED) == 0) RaiseLastOSError();
}

void THtCanvasGDI::ScaleTransform(float XScale, float YScale) {
    THtCanvas::ScaleTransform(XScale, YScale);
    FScale = XScale;
}

void THtCanvasGDI::MatrixTransform(const THtMatrix* M, bool Add) {
    // Adding an identity changes nothing and is skipped. Setting one is not skipped, because it
    // has to replace the transform in force.
    if (!M || (Add && M->IsIdentity())) return;
    CheckTransformMode();
    const XFORM f = XFormOf(M);
    // Left multiplication applies M to the coordinates first and the existing transform after it,
    // so nested transforms work inside the outer ones.
    if (Add) Check(ModifyWorldTransform(DC(), &f, MWT_LEFTMULTIPLY));
    else Check(SetWorldTransform(DC(), &f));
    THtCanvas::MatrixTransform(M, Add);
}

// --- pens and brushes

void THtCanvasGDI::AssignPen(const THtPen* Pen) {
    // The table is indexed by the pen's style value, so its order must follow that enumeration;
    // the min below maps anything past hpsClear to PS_NULL.
    static constexpr int32_t kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL};
    if (Canvas) Canvas->Brush()->SetStyle(vcl::bsClear);
    // With no brush selected, closed shapes drawn by Rectangle, RoundRect and Ellipse get an
    // outline only and keep what is inside them.
    SelectBrush(DC(), GetStockBrush(NULL_BRUSH));
    const int32_t style = Pen ? kStyles[std::min<int32_t>(Pen->Style(), hpsClear)] : PS_NULL;
    // A width below half rounds to 0, which GDI draws as a line one pixel wide whatever the
    // transform.
    const int32_t width = Pen ? std::max(0, Round32(Pen->Width())) : 0;
    const HPEN p = PenFor(style, width, Pen ? Color2Win(Pen->Color()) : 0);
    if (!SelectPen(DC(), p)) RaiseLastOSError();
}

void THtCanvasGDI::AssignBrush(const THtBrush* Brush, vcl::TCanvas* ACanvas) {
    // Gradient and radial brushes leave the context's brush untouched; they are painted by
    // FillGDIPBrush or InternalFillPath.
    if (!Brush || Brush->Kind != hbSolid) return;
    vcl::TCanvas* c = ACanvas ? ACanvas : Canvas;
    if (!c) return;
    const uint32_t color = Brush->Color();
    const bool clear = color == 0x1FFFFFFF;
    c->Brush()->SetColor(vcl::TColor(Color2Win(color)));
    c->Brush()->SetStyle(clear ? vcl::bsClear : vcl::bsSolid);
    // The cached or stock brush is selected last, after the canvas's own brush has been changed,
    // so that it is the one in force for the GDI calls that follow.
    SelectBrush(c->Handle(), clear ? GetStockBrush(NULL_BRUSH) : BrushFor(Color2Win(color)));
}

// --- the fallback to the object drawing API

void THtCanvasGDI::CheckG() {
    if (G) return;
    G = std::make_unique<gdiplus::TGPGraphics>(DC());
    G->SetSmoothingMode(FSmoothing ? gdiplus::SmoothingModeAntiAlias : gdiplus::SmoothingModeNone);
}

// Runs Draw with a graphics object that exists for this call only, so each call starts from the
// context's current state. Draw works through G and must not keep it. On a canvas that isn't a VCL
// one, nothing is drawn.
void THtCanvasGDI::WithG(const std::function<void()>& Draw) {
    if (!Canvas) return;
    CheckG();
    SaveState();
    // This runs even if Draw throws. G is destroyed before the context is restored, so that its
    // output is finished and it has let go of the context when GDI takes over again.
    Finally done([this] {
        G.reset();
        RestoreState();
    });
    // The graphics object took the transform in force when it was made.
    ResetTransform();
    Draw();
}

bool THtCanvasGDI::UseGDIPFor(const THtPath* Path) const {
    auto* p = dynamic_cast<const THtPathGDI*>(Path);
    // Paths without curves stay with plain GDI. A path of another class can't be asked for
    // fHasCurves, so it is treated as if it had some. Paged output never goes this way.
    return !Paged() && FAllowGDIP && (!p || p->fHasCurves);
}

// A solid, linear or radial fill of Shape on G.
void THtCanvasGDI::FillGDIPBrush(const THtBrush* Brush, const TGPGraphicsPath* Shape) {
    G->SetSmoothingMode(FSmoothing ? gdiplus::SmoothingModeAntiAlias : gdiplus::SmoothingModeNone);
    // Colours and positions are separate lists; the shorter one sets the count, so neither is read
    // past its end.
    const size_t n = std::min(Brush->GradientColors.size(), Brush->GradientPositions.size());
    switch (Brush->Kind) {
        case hbSolid: {
            const gdiplus::TGPSolidBrush b(Brush->Color());
            G->FillPath(&b, Shape);
            break;
        }
        case hbGradient: {
            // The angle as the abstract canvas defines it (180 runs downwards).
            const TRectF& r = Brush->GradientRect;
            // GDI+ counts angles clockwise from the x axis, so 90 is subtracted: 180 becomes 90,
            // which is downwards, and 90 becomes 0, which is rightwards.
            gdiplus::TGPLinearGradientBrush b({r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top},
                                              n ? Brush->GradientColors[0] : 0, n ? Brush->GradientColors[n - 1] : 0,
                                              Brush->Angle - 90);
            // From two stops on, the full list replaces the two end colours given to the
            // constructor.
            if (n >= 2) b.SetInterpolationColors(Brush->GradientColors.data(), Brush->GradientPositions.data(), int32_t(n));
            G->FillPath(&b, Shape);
            break;
        }
        case hbRadial: {
            if (n == 0) return;
            // A path gradient paints nothing outside its boundary, so the last colour first covers
            // the whole shape, including what lies beyond the circle.
            const gdiplus::TGPSolidBrush under(Brush->GradientColors[n - 1]);
            G->FillPath(&under, Shape);
            TGPGraphicsPath circle;
            circle.AddEllipse(Brush->CX - Brush->Radius, Brush->CY - Brush->Radius, 2 * Brush->Radius, 2 * Brush->Radius);
            // The matrix can turn the circle into a slanted or stretched ellipse; it is applied
            // before the brush is made from the outline.
            if (Brush->Matrix) {
                const gdiplus::TGPMatrix m = GPMatrixOf(Brush->Matrix.get());
                circle.Transform(&m);
            }
            gdiplus::TGPPathGradientBrush b(&circle);
            // Path gradients count positions from the boundary: stop 0 belongs at the centre.
            std::vector<uint32_t> colors(n);
            std::vector<float> positions(n);
            // Both lists are reversed and the positions mirrored, which keeps them ascending:
            // stops at 0, 0.3 and 1 become 0, 0.7 and 1, with the last colour first.
            for (size_t i = 0; i < n; ++i) {
                colors[i] = Brush->GradientColors[n - 1 - i];
                positions[i] = 1 - Brush->GradientPositions[n - 1 - i];
            }
            b.SetInterpolationColors(colors.data(), positions.data(), int32_t(n));
            G->FillPath(&b, Shape);
            break;
        }
    }
}

// --- paths

void THtCanvasGDI::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (!Pen || !Path || Pen->Style() == hpsClear || IsTransparent(Pen->Color())) return;
    if (UseGDIPFor(Path)) {
        std::unique_ptr<THtPathGDI> temp;
        const THtPathGDI* p = GDIPathOf(Path, temp);
        WithG([&] {
            gdiplus::TGPPen pen(Pen->Color(), Pen->Width());
            G->DrawPath(&pen, p->GPath.get());
        });
        return;
    }
    DrawGDIPath(Pen, Path);
}

void THtCanvasGDI::DrawGDIPath(const THtPen* Pen, const THtPath* Path) {
    AssignPen(Pen);
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(Path, temp);
    p->EnsureEnded();
    if (p->PointCount == 0) return;
    // PolyDraw takes lines and Bezier curves in one call, told apart by the point types, and uses
    // the pen alone.
    Check(PolyDraw(DC(), p->Points.data(), p->PointTypes.data(), p->PointCount));
}

void THtCanvasGDI::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (!Brush || !Path) return;
    if (Brush->Kind == hbSolid && IsTransparent(Brush->Color())) return;
    // A radial fill needs the object drawing API whatever the shape; without it the last colour stands in.
    // So does a linear one with a see-through stop: device gradients are opaque.
    const bool seeThrough = Brush->Kind == hbGradient &&
                            std::any_of(Brush->GradientColors.begin(), Brush->GradientColors.end(),
                                        [](uint32_t c) { return (c >> 24) != 255; });
    // A brush that needs blending goes to the object drawing API even for a shape of straight
    // lines, which UseGDIPFor alone would leave to GDI.
    if (UseGDIPFor(Path) || ((Brush->Kind == hbRadial || seeThrough) && !Paged() && FAllowGDIP)) {
        std::unique_ptr<THtPathGDI> temp;
        const THtPathGDI* p = GDIPathOf(Path, temp);
        WithG([&] { FillGDIPBrush(Brush, p->GPath.get()); });
        return;
    }
    FillGDIPath(Brush, Path);
}

void THtCanvasGDI::FillGDIPath(const THtBrush* Brush, const THtPath* Path) {
    SelectPen(DC(), GetStockPen(NULL_PEN));
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(Path, temp);
    p->EnsureEnded();
    // Two points or fewer enclose no area.
    if (p->PointCount <= 2) return;
    if (Brush->Kind == hbRadial) {
        const size_t n = Brush->GradientColors.size();
        if (n == 0) return;
        const std::unique_ptr<THtBrush> last(THtBrush::StaticClass().Create(Brush->GradientColors[n - 1]));
        // The second call gets a brush made from one colour and the path already converted, so the
        // radial case is not entered again.
        FillGDIPath(last.get(), p);
        return;
    }
    const uint32_t color = Brush->Color();
    // Gradients and opaque colours need no blending. A device that reports no blending ability
    // also ends here, and a see-through colour is then filled without it.
    if (Brush->Kind == hbGradient || (color >> 24) == 255 || GetDeviceCaps(DC(), SHADEBLENDCAPS) < 1) {
        InternalFillPath(Brush, p);
        return;
    }
    TRectF b;
    p->GetBounds(b, nullptr);
    if (b.Right <= b.Left || b.Bottom <= b.Top) return;
    HDC dc = DC();
    const int32_t saved = SaveDC(dc);
    if (saved == 0) RaiseLastOSError();
    // Takes back the clip and the fill mode set below, also when one of the checks throws.
    Finally restore([dc, saved] { RestoreDC(dc, saved); });
    SetPolyFillMode(dc, p->FModeWinding ? WINDING : ALTERNATE);
    p->DrawOnDC(dc, true);
    Check(SelectClipPath(dc, RGN_AND));
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = uint8_t(color >> 24);
    // One opaque pixel is stretched over the bounds, and the constant alpha makes it see-through;
    // the clip gives it the path's shape. The 2 extra pixels make up for rounding: 10.4 to 20.6
    // starts at 10 with width 10 + 2 and reaches 22, past the true edge, and the clip cuts off the
    // surplus.
    Check(AlphaBlend(dc, Round32(b.Left), Round32(b.Top), Round32(b.Right - b.Left) + 2, Round32(b.Bottom - b.Top) + 2,
                     PixelDC(color | 0xFF000000), 0, 0, 1, 1, bf));
}

namespace {

// GradientFill wants 16 bits per channel, so each 8-bit value moves to the high byte: 0xFF becomes
// 0xFF00. The colour's own alpha is dropped.
TRIVERTEX Vertex(int32_t X, int32_t Y, uint32_t Color) {
    TRIVERTEX v;
    v.x = X;
    v.y = Y;
    v.Red = uint16_t(((Color >> 16) & 0xFF) << 8);
    v.Green = uint16_t(((Color >> 8) & 0xFF) << 8);
    v.Blue = uint16_t((Color & 0xFF) << 8);
    v.Alpha = 0;
    return v;
}

}  // namespace

void THtCanvasGDI::InternalFillPath(const THtBrush* Brush, const THtPath* Path, vcl::TCanvas* ACanvas) {
    vcl::TCanvas* c = ACanvas ? ACanvas : Canvas;
    if (!c) return;
    HDC dc = c->Handle();
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(Path, temp);
    if (Brush->Kind != hbGradient) {
        AssignBrush(Brush, c);
        SetPolyFillMode(dc, p->FModeWinding ? WINDING : ALTERNATE);
        SelectPen(dc, GetStockPen(NULL_PEN));
        p->DrawOnDC(dc, true);
        // Fills the path in the context with the selected brush and fill mode and uses it up, so
        // those must be set beforehand.
        Check(gdi::FillPath(dc));
        return;
    }
    const size_t n = std::min(Brush->GradientColors.size(), Brush->GradientPositions.size());
    if (n == 0) return;
    c->Brush()->SetStyle(vcl::bsClear);
    TRectF bf;
    p->GetBounds(bf, nullptr);
    const TRect B{Round32(bf.Left), Round32(bf.Top), Round32(bf.Right) + 2, Round32(bf.Bottom) + 2};
    const int32_t saved = SaveDC(dc);
    if (saved == 0) RaiseLastOSError();
    Finally restore([dc, saved] { RestoreDC(dc, saved); });
    SelectPen(dc, GetStockPen(NULL_PEN));
    SetPolyFillMode(dc, p->FModeWinding ? WINDING : ALTERNATE);
    p->DrawOnDC(dc, true);
    Check(SelectClipPath(dc, RGN_AND));
    // Bands along the angle's nearest axis over the gradient's rectangle (180
    // runs downwards, 90 rightwards, 0 upwards, 270 leftwards); the end
    // colours carry on to the path's bounds.
    double a = std::fmod(double(Brush->Angle), 360.0);
    if (a < 0) a += 360;
    // The limits decide the diagonals: 45 and 225 count as vertical, 135 and 315 as horizontal. An
    // angle of 60 runs rightwards, and 300 is horizontal and reversed.
    const bool vertical = a <= 45 || a > 315 || (a > 135 && a <= 225);
    const bool reversed = vertical ? (a <= 45 || a > 315) : a > 225;
    const TRectF& g = Brush->GradientRect;
    // A gradient without a rectangle, empty both ways, is spread over the path's own bounds.
    const bool noRect = g.Right <= g.Left && g.Bottom <= g.Top;
    const double lo = noRect ? (vertical ? B.Top : B.Left) : (vertical ? Round32(g.Top) : Round32(g.Left));
    const double hi = noRect ? (vertical ? B.Bottom : B.Right) : (vertical ? Round32(g.Bottom) : Round32(g.Right));
    std::vector<std::pair<int32_t, uint32_t>> stops;  // device coordinate along the axis, colour
    stops.reserve(n + 2);
    for (size_t k = 0; k < n; ++k) {
        // A reversed gradient is walked from its last stop, so that coordinates still ascend. With
        // lo 100 and hi 200, a stop at 0.25 gets position 0.75 and lands on 175.
        const size_t i = reversed ? n - 1 - k : k;
        const double pos = reversed ? 1 - Brush->GradientPositions[i] : Brush->GradientPositions[i];
        stops.push_back({Round32(lo + (hi - lo) * std::clamp(pos, 0.0, 1.0)), Brush->GradientColors[i]});
    }
    const int32_t from = vertical ? B.Top : B.Left, to = vertical ? B.Bottom : B.Right;
    if (stops.front().first > from) stops.insert(stops.begin(), {from, stops.front().second});
    if (stops.back().first < to) stops.push_back({to, stops.back().second});
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const auto [p0, c0] = stops[i];
        const auto [p1, c1] = stops[i + 1];
        // Stops on the same coordinate make a band of no width. Leaving it out gives a hard change
        // of colour there.
        if (p1 <= p0) continue;
        TRIVERTEX v[2] = {vertical ? Vertex(B.Left, p0, c0) : Vertex(p0, B.Top, c0),
                          vertical ? Vertex(B.Right, p1, c1) : Vertex(p1, B.Bottom, c1)};
        GRADIENT_RECT r{0, 1};
        Check(GradientFill(dc, v, 2, &r, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H));
    }
}

// --- lines and arcs

void THtCanvasGDI::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    if (!Pen || Pen->Style() == hpsClear || IsTransparent(Pen->Color())) return;
    AssignPen(Pen);
    // The small shift settles halves downwards: 10.5 becomes 10.4 and rounds to 10. Both ends get
    // it, so a horizontal or vertical line stays straight.
    MoveToEx(DC(), MathRound(x1 - 0.1), MathRound(y1 - 0.1), nullptr);
    gdi::LineTo(DC(), MathRound(x2 - 0.1), MathRound(y2 - 0.1));
}

void THtCanvasGDI::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    // A zero sweep has to stop here, because Arc draws the whole ellipse when its start and end
    // points coincide.
    if (!Pen || Pen->Style() == hpsClear || IsTransparent(Pen->Color()) || SweepAngle == 0) return;
    AssignPen(Pen);
    const POINT c{Round32(x + w / 2), Round32(y + h / 2)};
    if (w == h) {
        const int32_t r = Round32(w / 2);
        // The arc alone, without a line from wherever the position was.
        const POINT s = GetPositionForAngle(c, r, StartAngle);
        MoveToEx(DC(), s.x, s.y, nullptr);
        // AngleArc counts counter-clockwise, the canvas clockwise, so both angles change sign:
        // start 0 and sweep 90 become 0 and -90, from the right side down to the bottom.
        Check(AngleArc(DC(), c.x, c.y, DWORD(std::max(0, r)), -StartAngle, -SweepAngle));
        return;
    }
    // Arc uses the two points only as directions from the centre, so they need not lie on the
    // ellipse; the longer side keeps them well away from it.
    const int32_t rho = Round32(std::max(w, h));
    const POINT p1 = GetPositionForAngle(c, rho, StartAngle), p2 = GetPositionForAngle(c, rho, StartAngle + SweepAngle);
    // The platform's arcs run counter-clockwise on screen: a clockwise sweep is
    // the counter-clockwise arc from its end back to its start.
    const bool clockwise = SweepAngle > 0;
    const POINT& from = clockwise ? p2 : p1;
    const POINT& to = clockwise ? p1 : p2;
    Arc(DC(), Round32(x), Round32(y), Round32(x + w), Round32(y + h), from.x, from.y, to.x, to.y);
}

// --- ellipses

void THtCanvasGDI::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!Brush || (Brush->Kind == hbSolid && IsTransparent(Brush->Color()))) return;
    if (Brush->Kind != hbSolid) {
        // Gradients fill as paths do, not with the brush's plain colour.
        THtCanvas::FillEllipse(Brush, x, y, w, h);
        return;
    }
    if (FAllowGDIP) {
        WithG([&] {
            const gdiplus::TGPSolidBrush b(Brush->Color());
            G->FillEllipse(&b, x, y, w, h);
        });
        return;
    }
    AssignBrush(Brush);
    SelectPen(DC(), GetStockPen(NULL_PEN));
    // The size is rounded apart from the position, so it doesn't vary with the place: width 9.6 at
    // x 0.6 runs from 1 to 11, ten pixels, while rounding the right edge 10.2 would leave nine.
    Ellipse(DC(), Round32(x), Round32(y), Round32(x) + Round32(w), Round32(y) + Round32(h));
}

void THtCanvasGDI::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    if (!Pen || Pen->Style() == hpsClear || IsTransparent(Pen->Color())) return;
    if (FAllowGDIP) {
        WithG([&] {
            gdiplus::TGPPen p(Pen->Color(), Pen->Width());
            G->DrawEllipse(&p, x, y, w, h);
        });
        return;
    }
    AssignPen(Pen);
    Ellipse(DC(), Round32(x), Round32(y), Round32(x) + Round32(w), Round32(y) + Round32(h));
}

// --- rectangles

void THtCanvasGDI::DrawBlended(uint32_t Color, uint8_t Alpha, const TRectF& R) {
    const int32_t w = Round32(R.Right - R.Left), h = Round32(R.Bottom - R.Top);
    // Empty and negative sizes draw nothing, so DrawRectangle may pass side bars that have no
    // height left.
    if (w <= 0 || h <= 0) return;
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = Alpha;
    Check(AlphaBlend(DC(), Round32(R.Left), Round32(R.Top), w, h, PixelDC(Color | 0xFF000000), 0, 0, 1, 1, bf));
}

void THtCanvasGDI::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!Brush || !(w > 0) || !(h > 0)) return;
    if (Brush->Kind != hbSolid) {
        // Gradients fill as paths do, not with the brush's plain colour.
        std::unique_ptr<THtPath> p = NewPath();
        p->AddRectangle(x, y, w, h);
        FillPath(Brush, p.get());
        return;
    }
    const uint32_t color = Brush->Color();
    if (IsTransparent(color) || color == 0x1FFFFFFF) return;
    AssignBrush(Brush);
    SelectPen(DC(), GetStockPen(NULL_PEN));
    if ((color >> 24) == 255) {
        // The edges are rounded here, so neighbours meet without a gap: x 0.4 with width 10.2 ends
        // at 11, where a rectangle starting at 10.6 begins.
        const RECT r{Round32(x), Round32(y), Round32(x + w), Round32(y + h)};
        gdi::FillRect(DC(), &r, BrushFor(Color2Win(color)));
        return;
    }
    // A side of half a pixel or less can round to nothing.
    if (w <= 0.5f || h <= 0.5f) return;
    BLENDFUNCTION bf;
    // The stretched pixel carries the alpha itself, unlike in DrawBlended, where the constant
    // does.
    bf.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlend(DC(), Round32(x), Round32(y), Round32(w), Round32(h), PixelDC(color), 0, 0, 1, 1, bf);
}

void THtCanvasGDI::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!Pen || Pen->Style() == hpsClear || IsTransparent(Pen->Color())) return;
    AssignPen(Pen);
    const uint32_t color = Pen->Color();
    if ((color >> 24) < 255) {
        const int32_t p = Round32(Pen->Width());
        if (p <= 0) return;
        const uint8_t a = uint8_t(color >> 24);
        // The four bars must not overlap, or the corners would be blended twice and look darker.
        // For 100 by 50 at the origin and width 2, top and bottom take the full 100, and the sides
        // run from 2 to 48.
        DrawBlended(color, a, MakeRectF(x, y, w, float(p)));
        if (h > 0) DrawBlended(color, a, MakeRectF(x + w - p, y + p, float(p), h - 2 * p));
        if (Round32(w) != 0) DrawBlended(color, a, MakeRectF(x, y + h - p, w, float(p)));
        DrawBlended(color, a, MakeRectF(x, y + p, float(p), h - 2 * p));
        return;
    }
    const float pw = Pen->Width();
    const int32_t rw = Round32(pw);
    float a = 0, b = 0;
    // The pen is centred on the outline, so a thick one is moved inwards by half its width. In the
    // advanced mode the far edges are drawn too, hence the extra 1. With x 10 and w 20, a width of
    // 1 gives 10 and 29, exactly twenty pixels; a width of 3 gives 11 and 27.
    if (rw <= 1) {
        a = -0.1f;
        b = 0.1f;
    } else {
        a = pw / 2 - 0.01f;
        b = rw % 2 ? a + 1 : a;
    }
    Check(gdi::Rectangle(DC(), MathRound(x + a), MathRound(y + a), MathRound(x + w - b - 1), MathRound(y + h - b - 1)));
}

void THtCanvasGDI::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    if (!Pen || Pen->Style() == hpsClear || IsTransparent(Pen->Color())) return;
    const float p = Pen->Width();
    if (Paged() || !FAllowGDIP) {
        AssignPen(Pen);
        // The outline is moved inwards by half the pen's width so that the line stays within R.
        // GDI expects the corner ellipse's full width and height, hence twice each radius.
        Check(gdi::RoundRect(DC(), Round32(R.Left + p / 2 - 0.01), Round32(R.Top + p / 2 - 0.01),
                             Round32(R.Right - p / 2 + 0.01), Round32(R.Bottom - p / 2 + 0.01), Round32(2 * RadiusX),
                             Round32(2 * RadiusY)));
        return;
    }
    THtPathGDI path(false);
    path.AddRoundRect(R.Left + p / 2, R.Top + p / 2, R.Right - R.Left - p, R.Bottom - R.Top - p, RadiusX, RadiusY);
    // DrawPath makes the final choice of drawing method from the path itself, and the inset has
    // already been applied to it.
    DrawPath(Pen, &path);
}

// The one context is both source and destination, and the picture is stretched when the two
// rectangles differ in size.
void THtCanvasGDI::CopyRect(const TRectF& RSource, const TRectF& RDest) {
    if (!Canvas) return;
    const TRect s = ToDevice(DC(), TRect{Round32(RSource.Left), Round32(RSource.Top), Round32(RSource.Right),
                                         Round32(RSource.Bottom)});
    // The source is in the context's own pixels, the destination in user coordinates.
    Check(StretchBlt(DC(), Round32(RDest.Left), Round32(RDest.Top), Round32(RDest.Right - RDest.Left),
                     Round32(RDest.Bottom - RDest.Top), DC(), s.Left, s.Top, s.Width(), s.Height(), SRCCOPY));
}

}  // namespace qmt

namespace qmt {

// Never the default class: hosts choose this canvas themselves.
void htcanvasGDI_Initialization() { GDIMeasureDC(); }

void htcanvasGDI_Finalization() { htcanvasGDI_internal::FreeUnitObjects(); }

}  // namespace qmt
