// Brushes, pens, paths, matrices and bitmaps.
#include <algorithm>
#include <cmath>
#include "gdi/draw.h"
#include "htcanvasGDIP/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "vcl/controls.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;
using namespace qmt::htcanvasGDIP_internal;

namespace htcanvasGDIP_internal {

TGPMatrix GPMatrixOf(const THtMatrix* M) {
    if (!M) return TGPMatrix();
    if (auto* gp = dynamic_cast<const THtMatrixGP*>(M)) return *gp->Matrix;
    // Starts as the identity, then the other back-end's matrix writes its six values over it.
    THtMatrixData d{1, 0, 0, 1, 0, 0};
    M->GetMatrixData(d);
    return TGPMatrix(d.m11, d.m12, d.m21, d.m22, d.m31, d.m32);
}

// The result belongs either to Path or to Temp, so the caller must keep both alive while using it.
// A null path gives null.
const TGPGraphicsPath* GPPathOf(const THtPath* Path, std::unique_ptr<THtPathGP>& Temp) {
    if (auto* gp = dynamic_cast<const THtPathGP*>(Path)) return gp->Path.get();
    if (!Path) return nullptr;
    Temp = std::make_unique<THtPathGP>(false);
    // AddPath brings over the figures but not the fill mode, which therefore has to be copied
    // separately.
    Temp->SetFillModeWinding(Path->FillModeWinding());
    Temp->AddPath(Path);
    return Temp->Path.get();
}

const TGPBrush* GPBrushOf(const THtBrush* Brush, std::unique_ptr<TGPBrush>& Temp) {
    // A brush made by the radial constructor has no gdiplus brush, so it takes the solid route
    // below.
    if (auto* gp = dynamic_cast<const THtBrushGP*>(Brush); gp && gp->Brush) return gp->Brush.get();
    // A null brush becomes colour 0, which is fully transparent.
    Temp = std::make_unique<TGPSolidBrush>(Brush ? Brush->Color() : 0);
    return Temp.get();
}

const TGPPen* GPPenOf(const THtPen* Pen, std::unique_ptr<TGPPen>& Temp) {
    if (auto* gp = dynamic_cast<const THtPenGP*>(Pen)) return gp->Pen.get();
    // A null pen becomes a transparent one of width 1.
    Temp = std::make_unique<TGPPen>(Pen ? Pen->Color() : 0, Pen ? Pen->Width() : 1);
    return Temp.get();
}

}  // namespace htcanvasGDIP_internal

// --- THtBrushGP

THtBrush* THtBrushGPClass::Create(uint32_t AColor) const {
    auto* b = new THtBrushGP(AColor);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushGPClass::CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const {
    auto* b = new THtBrushGP(R, StartColor, EndColor, AAngle);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushGPClass::CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX,
                                                float AFY, float ARadius, THtMatrix* AMatrix) const {
    auto* b = new THtBrushGP(AOffsetX, AOffsetY, ACx, ACy, AFX, AFY, ARadius, AMatrix);
    b->AfterConstruction();
    return b;
}

const THtBrushGPClass& THtBrushGP::StaticClass() {
    static const THtBrushGPClass cls("THtBrushGP", &THtBrush::StaticClass());
    return cls;
}
const THtBrushClass* THtBrushGP::ClassType() const { return &StaticClass(); }

THtBrushGP::THtBrushGP(uint32_t AColor) : THtBrush(AColor), Brush(std::make_unique<TGPSolidBrush>(AColor)) {}

// The incoming angle has 0 pointing up, while gdiplus counts clockwise from the x axis, hence the
// 90 degrees. An angle of 90 becomes 0, left to right; 180 becomes 90, top to bottom.
THtBrushGP::THtBrushGP(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle)
    : THtBrush(R, StartColor, EndColor, AAngle),
      Brush(std::make_unique<TGPLinearGradientBrush>(htcanvasGDIP::R2R(R), StartColor, EndColor, AAngle - 90)) {}

// Leaves Brush null: the radial values are kept by the base class only. Code that uses Brush has
// to allow for this, as GPBrushOf does.
THtBrushGP::THtBrushGP(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
                       THtMatrix* AMatrix)
    : THtBrush(AOffsetX, AOffsetY, ACx, ACy, AFX, AFY, ARadius, AMatrix) {}

void THtBrushGP::SetColor(uint32_t Value) {
    THtBrush::SetColor(Value);
    // On a gradient the colour is stored in the base class and the gdiplus brush stays as it is.
    if (Kind == hbSolid)
        if (auto* solid = dynamic_cast<TGPSolidBrush*>(Brush.get())) solid->SetColor(Value);
}

void THtBrushGP::SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors) {
    // The base class goes first, because the arrays handed to gdiplus below are the ones it
    // stores.
    THtBrush::SetGradientColors(Positions, Colors);
    if (Kind != hbGradient) return;
    if (auto* linear = dynamic_cast<TGPLinearGradientBrush*>(Brush.get())) {
        // Colours and positions are read in pairs, so the shorter array sets the count: three
        // colours with two positions give two stops.
        const size_t n = std::min(GradientColors.size(), GradientPositions.size());
        linear->SetInterpolationColors(GradientColors.data(), GradientPositions.data(), int32_t(n));
    }
}

// --- THtPenGP

THtPen* THtPenGPClass::Create(uint32_t AColor, float AWidth) const {
    auto* p = new THtPenGP(AColor, AWidth);
    p->AfterConstruction();
    return p;
}

const THtPenGPClass& THtPenGP::StaticClass() {
    static const THtPenGPClass cls("THtPenGP", &THtPen::StaticClass());
    return cls;
}
const THtPenClass* THtPenGP::ClassType() const { return &StaticClass(); }

THtPenGP::THtPenGP(uint32_t AColor, float AWidth) : THtPen(AColor, AWidth), Pen(std::make_unique<TGPPen>(AColor, AWidth)) {}

void THtPenGP::SetColor(uint32_t Value) {
    THtPen::SetColor(Value);
    Pen->SetColor(Value);
}

void THtPenGP::SetWidth(float Value) {
    THtPen::SetWidth(Value);
    Pen->SetWidth(Value);
}

// The alignment is kept in the gdiplus pen alone, with no copy in the base class that could differ
// from it.
bool THtPenGP::GetAlignInset() const { return Pen->GetAlignment() == PenAlignmentInset; }

void THtPenGP::SetAlignInset(bool Value) { Pen->SetAlignment(Value ? PenAlignmentInset : PenAlignmentCenter); }

void THtPenGP::SetStyle(THtPenStyle Value) {
    THtPen::SetStyle(Value);
    // The style is converted by its number, so the values of THtPenStyle must stay in step with
    // those of DashStyle.
    Pen->SetDashStyle(DashStyle(Value));
}

void THtPenGP::SetDashOffset(float Value) {
    THtPen::SetDashOffset(Value);
    Pen->SetDashOffset(Value);
}

void THtPenGP::SetDashes(const TSingleArray& ADashes) {
    THtPen::SetDashes(ADashes);
    // An empty list ends the custom pattern and returns to the pen's named style. A pattern
    // switches the gdiplus pen to custom dashes by itself.
    if (Dashes.empty())
        Pen->SetDashStyle(DashStyle(GetStyle()));
    else
        Pen->SetDashPattern(Dashes.data(), int32_t(Dashes.size()));
}

// --- THtPathGP

THtPath* THtPathGPClass::Create(bool AForClip) const {
    auto* p = new THtPathGP(AForClip);
    p->AfterConstruction();
    return p;
}

const THtPathGPClass& THtPathGP::StaticClass() {
    static const THtPathGPClass cls("THtPathGP", &THtPath::StaticClass());
    return cls;
}
const THtPathClass* THtPathGP::ClassType() const { return &StaticClass(); }

THtPathGP::THtPathGP(bool AForClip) : THtPath(AForClip), Path(std::make_unique<TGPGraphicsPath>(gdiplus::FillModeAlternate)) {}

// Called after each piece added to the path. It uses up a pending MoveTo, marks the figure as open
// so that the next MoveTo starts a new one, and reports the change.
void THtPathGP::Segment() {
    LastIsMoveTo = false;
    InFigure = true;
    Changed();
}

bool THtPathGP::GetFillModeWinding() const { return Path->GetFillMode() == gdiplus::FillModeWinding; }

void THtPathGP::SetFillModeWinding(bool Value) {
    THtPath::SetFillModeWinding(Value);
    Path->SetFillMode(Value ? gdiplus::FillModeWinding : gdiplus::FillModeAlternate);
    Changed();
}

void THtPathGP::Clear() {
    // Reset also puts the fill mode back to alternate, so the mode is saved and restored around
    // it.
    const FillMode mode = Path->GetFillMode();
    Path->Reset();
    Path->SetFillMode(mode);
    InFigure = false;
    LastIsMoveTo = false;
    Changed();
}

// The copy takes over the drawing state as well as the outline, so a LineTo on it continues where
// the original would. It is made as a path that is not for clipping, and builds its own region
// when asked.
THtPath* THtPathGP::Clone() const {
    auto* p = new THtPathGP(false);
    p->AfterConstruction();
    p->Path.reset(Path->Clone());
    p->fFillModeWindings = fFillModeWindings;
    p->LastMoveTo = LastMoveTo;
    p->LastIsMoveTo = LastIsMoveTo;
    p->InFigure = InFigure;
    return p;
}

// Adds no outline, so Changed is not called. The next piece is not joined to the previous one.
void THtPathGP::StartFigure() {
    Path->StartFigure();
    LastIsMoveTo = false;
    InFigure = false;
}

void THtPathGP::CloseFigure() {
    Path->CloseFigure();
    // The gdiplus path begins a new figure by itself after a close, so a following MoveTo need not
    // ask for one.
    InFigure = false;
    Changed();
}

void THtPathGP::AddLine(float x1, float y1, float x2, float y2) {
    Path->AddLine(x1, y1, x2, y2);
    Segment();
}

void THtPathGP::AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float) {
    Path->AddArc(x, y, w, h, StartAngle, SweepAngle);
    Segment();
}

void THtPathGP::AddRectangle(float x, float y, float w, float h) {
    Path->AddRectangle({x, y, w, h});
    Segment();
}

void THtPathGP::AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) {
    THtPath::AddRoundRect(x, y, w, h, RadiusX, RadiusY);
    // The base class adds the outline and the figure is closed here, so that a pen joins its end
    // to its start.
    Path->CloseFigure();
    InFigure = false;
    Changed();
}

void THtPathGP::AddBeziers(const TPointFArray& Points) {
    if (Points.empty()) return;
    // Whole segments only: the start point and three points each.
    const size_t n = Points.size() < 4 ? 0 : 1 + (Points.size() - 1) / 3 * 3;
    if (n == 0) return;
    std::vector<TGPPointF> pts(n);
    for (size_t i = 0; i < n; ++i) pts[i] = {Points[i].X, Points[i].Y};
    Path->AddBeziers(pts.data(), int32_t(n));
    Segment();
}

// A path of this back-end is appended directly, joined to the open figure. Any other one is
// replayed from its records through this class's own methods, which keep the figure state right. A
// path that offers no records adds nothing.
void THtPathGP::AddPath(const THtPath* APath) {
    if (!APath) return;
    if (auto* gp = dynamic_cast<const THtPathGP*>(APath)) {
        Path->AddPath(gp->Path.get(), true);
        Segment();
        return;
    }
    const auto* rec = dynamic_cast<const THtCustomPath*>(APath);
    if (!rec) rec = APath->CustomPath();
    if (!rec) return;
    for (const THtPathRec& r : rec->Recs) {
        const TPointFArray& p = r.Points;
        switch (r.Kind) {
            case prMoveTo:
                if (!p.empty()) MoveTo(p[0].X, p[0].Y);
                break;
            case prLineTo:
                if (!p.empty()) LineTo(p[0].X, p[0].Y);
                break;
            case prCurveTo: AddBeziers(p); break;
            // The three points hold position, size, and the start and sweep angles. Records with
            // too few points are skipped, here and in the other cases.
            case prArc:
                if (p.size() >= 3) AddArc(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, 1);
                break;
            case prEllipse:
                if (p.size() >= 2) AddEllipse(p[0].X, p[0].Y, p[1].X, p[1].Y);
                break;
            case prStartFigure: StartFigure(); break;
            case prCloseFigure: CloseFigure(); break;
        }
    }
}

void THtPathGP::GetBounds(TRectF& R, const THtMatrix* M) const {
    TGPRectF b;
    if (M) {
        const TGPMatrix m = GPMatrixOf(M);
        // Gives the bounds the path would have after the transform, without changing the path.
        Path->GetBounds(&b, &m);
    } else {
        Path->GetBounds(&b);
    }
    // Back from origin and size to edges, the reverse of R2R.
    R = {b.X, b.Y, b.X + b.Width, b.Y + b.Height};
}

void THtPathGP::Transform(const THtMatrix* M) {
    if (!M) return;
    const TGPMatrix m = GPMatrixOf(M);
    Path->Transform(&m);
    Changed();
}

// Only remembers the point; the outline gets it when LineTo follows. Several calls in a row
// therefore leave no trace but the last.
void THtPathGP::MoveTo(float cx, float cy) {
    LastMoveTo = {cx, cy};
    if (InFigure) Path->StartFigure();
    InFigure = false;
    LastIsMoveTo = true;
}

void THtPathGP::LineTo(float x, float y) {
    // The line starts at the pending MoveTo point, else at the end of the path, else, on an empty
    // path, at its own end point. MoveTo(0, 0), LineTo(10, 0), LineTo(10, 5) gives lines from (0,
    // 0) to (10, 0) and from there to (10, 5).
    TGPPointF from{x, y};
    if (LastIsMoveTo) from = LastMoveTo;
    else if (!Path->GetLastPoint(&from)) from = {x, y};
    Path->AddLine(from.X, from.Y, x, y);
    Segment();
}

// Built on the first request and then kept, as building it is costly for complex outlines. The
// region belongs to the path, so callers must not free it.
const TGPRegion* THtPathGP::VisRegion() const {
    if (!fVisRegion) fVisRegion = std::make_unique<TGPRegion>(Path.get());
    return fVisRegion.get();
}

// --- THtMatrixGP

THtMatrix* THtMatrixGPClass::Create(float m11, float m12, float m21, float m22, float dx, float dy) const {
    auto* m = new THtMatrixGP(m11, m12, m21, m22, dx, dy);
    m->AfterConstruction();
    return m;
}

const THtMatrixGPClass& THtMatrixGP::StaticClass() {
    static const THtMatrixGPClass cls("THtMatrixGP", &THtMatrix::StaticClass());
    return cls;
}
const THtMatrixClass* THtMatrixGP::ClassType() const { return &StaticClass(); }

THtMatrixGP::THtMatrixGP(float m11, float m12, float m21, float m22, float dx, float dy)
    : Matrix(std::make_unique<TGPMatrix>(m11, m12, m21, m22, dx, dy)) {}

void THtMatrixGP::Reset() { Matrix->Reset(); }

void THtMatrixGP::Translate(float dx, float dy) {
    // Appended operations act after those already in the matrix. Scale by 2 and then translate by
    // 10 takes x = 1 to 12; prepending would give 22.
    if (dx != 0 || dy != 0) Matrix->Translate(dx, dy, MatrixOrderAppend);
}

void THtMatrixGP::Scale(float ScaleX, float ScaleY) { Matrix->Scale(ScaleX, ScaleY, MatrixOrderAppend); }

// The angle is in degrees, clockwise on a y axis that points down, about the origin.
void THtMatrixGP::Rotate(float Angle) { Matrix->Rotate(Angle, MatrixOrderAppend); }

TPointF THtMatrixGP::TransformPoint(const TPointF& P) const {
    TGPPointF p{P.X, P.Y};
    Matrix->TransformPoints(&p, 1);
    return {p.X, p.Y};
}

// False when the matrix has no inverse, for example after scaling by 0.
bool THtMatrixGP::Inverse() { return Matrix->Invert() == Ok; }

bool THtMatrixGP::IsIdentity() const { return Matrix->IsIdentity(); }

THtMatrix* THtMatrixGP::Clone() const {
    auto* m = new THtMatrixGP();
    m->AfterConstruction();
    // The copy was made with a matrix of its own; this replaces it with a duplicate, so the two
    // objects share nothing.
    m->Matrix.reset(Matrix->Clone());
    return m;
}

void THtMatrixGP::Multiply(const THtMatrix* M) {
    if (!M) return;
    const TGPMatrix m = GPMatrixOf(M);
    // Unlike the other operations this one prepends: M acts on a point first, and the matrix held
    // so far acts on the result.
    Matrix->Multiply(&m, MatrixOrderPrepend);
}

void THtMatrixGP::Assign(const THtMatrix* M) {
    // A null argument leaves the matrix as it was.
    if (!M || M == this) return;
    Matrix = std::make_unique<TGPMatrix>(GPMatrixOf(M));
}

void THtMatrixGP::GetMatrixData(THtMatrixData& Data) const {
    float e[6];
    Matrix->GetElements(e);
    // The elements arrive as the two rows of the linear part followed by the offsets, the same
    // order as the constructor takes.
    Data = {e[0], e[1], e[2], e[3], e[4], e[5]};
}

// --- THtBitmapGP

namespace {

// What a bitmap of its canvas's pixels does with another canvas: copy R of it
// into them at their origin, or be drawn into R on it.
void CopyPixelsFrom(vcl::TCanvas* Pixels, TObject* Canvas, const TRect& R) {
    // An object that is not a canvas of this library is ignored without an error.
    auto* src = dynamic_cast<vcl::TCanvas*>(Canvas);
    if (!src) return;
    gdi::BitBlt(Pixels->Handle(), 0, 0, R.Width(), R.Height(), src->Handle(), R.Left, R.Top, gdi::SRCCOPY);
}

void DrawPixelsOn(vcl::TCanvas* Pixels, int32_t Width, int32_t Height, TObject* Canvas, const TRectF& R,
                  uint8_t Alpha, bool AlphaBlend) {
    auto* dst = dynamic_cast<vcl::TCanvas*>(Canvas);
    if (!dst || Width < 1 || Height < 1) return;
    // The edges are rounded, not the size, so rectangles that share an edge still meet. Left 10.4
    // and right 20.6 give 10 to 21, a width of 11, although the exact width is 10.2.
    const TRect r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    // A plain copy is enough when nothing is blended or stretched. It replaces the target pixels,
    // including their alpha.
    if (Alpha == 255 && !AlphaBlend && r.Width() == Width && r.Height() == Height) {
        gdi::BitBlt(dst->Handle(), r.Left, r.Top, r.Width(), r.Height(), Pixels->Handle(), 0, 0, gdi::SRCCOPY);
        return;
    }
    gdi::BLENDFUNCTION bf;
    bf.SourceConstantAlpha = Alpha;
    // The pixels' own alpha is used along with the constant one, and AlphaBlend expects colours
    // already multiplied by it. This route also serves a plain stretch with AlphaBlend false.
    bf.AlphaFormat = gdi::AC_SRC_ALPHA;
    gdi::AlphaBlend(dst->Handle(), r.Left, r.Top, r.Width(), r.Height(), Pixels->Handle(), 0, 0, Width, Height, bf);
}

// The pixels of a bitmap's canvas, drawn on where a buffer of their size
// would be: what the buffer would be copied onto it is there already.
class THtCanvasPixelsGP : public THtBitmap {
public:
    // The base class is given a size of 0 because the getters below answer with the surface's size
    // instead.
    explicit THtCanvasPixelsGP(vcl::TCanvas* ACanvas) : THtBitmap(0, 0, true), fCanvas(ACanvas) {}

    int32_t GetHeight() const override { return fCanvas->Surface() ? fCanvas->Surface()->Height() : 0; }
    int32_t GetWidth() const override { return fCanvas->Surface() ? fCanvas->Surface()->Width() : 0; }
    TObject* GetCanvas() const override { return fCanvas; }
    void FillRect(const TRect& R, uint32_t Color) override {
        if (gfx::TImageSurface* pixels = fCanvas->Surface()) GFillRect(*pixels, R, Color);
    }
    void CopyFromCanvas(TObject* Canvas, const TRect& R) override {
        // Copying the canvas to its own origin would change nothing, so it is skipped. A copy from
        // elsewhere on the same canvas does move pixels and is carried out.
        if (Canvas != fCanvas || R.Left != 0 || R.Top != 0) CopyPixelsFrom(fCanvas, Canvas, R);
    }
    void DrawOnCanvas(TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend) override {
        // Drawing the pixels unblended over exactly themselves is the final step of the usual
        // buffer routine, and here has nothing left to do. Another target, offset, size or alpha
        // still draws.
        const bool itself = Canvas == fCanvas && Alpha == 255 && !AlphaBlend && R.Left == 0 && R.Top == 0 &&
                            R.Right == float(Width()) && R.Bottom == float(Height());
        if (!itself) DrawPixelsOn(fCanvas, Width(), Height(), Canvas, R, Alpha, AlphaBlend);
    }
    // Their size is the canvas's.
    void SetSize(int32_t, int32_t) override {}

private:
    // Not owned: the canvas must outlive this object.
    vcl::TCanvas* fCanvas;
};

}  // namespace

THtBitmap* THtBitmapGPClass::Create(int32_t AWidth, int32_t AHeight, bool DIB) const {
    auto* b = new THtBitmapGP(AWidth, AHeight, DIB);
    b->AfterConstruction();
    return b;
}

// A bitmap's canvas of 32-bit pixels of the size, whose device context adds
// no transform, clip or recording: drawing there is drawing on a buffer.
// Windows keep their buffer, so that they never show a half-painted picture.
THtBitmap* THtBitmapGPClass::CreateOnCanvas(TObject* ACanvas, int32_t AWidth, int32_t AHeight) const {
    auto* canvas = dynamic_cast<vcl::TCanvas*>(ACanvas);
    // Null tells the caller that this canvas cannot be drawn on directly and a separate buffer is
    // needed.
    if (!canvas || rtl::Is<vcl::TWindowCanvas>(canvas)) return nullptr;
    gfx::TImageSurface* pixels = canvas->Surface();
    // The surface must be the very one the device context draws on and match the requested size
    // exactly, since the object reports the surface's size and cannot change it.
    if (!pixels || pixels != canvas->DeviceSurface() || pixels->Width() != AWidth || pixels->Height() != AHeight)
        return nullptr;
    gdi::HDC dc = canvas->Handle();
    // A recorder, another target, a transform or a clip would make drawing through the context
    // differ from drawing on the bare pixels.
    if (!dc || dc->Recorder || dc->Target || !dc->World.IsIdentity() || dc->Drawing().Now.Clip) return nullptr;
    auto* b = new THtCanvasPixelsGP(canvas);
    b->AfterConstruction();
    return b;
}

const THtBitmapGPClass& THtBitmapGP::StaticClass() {
    static const THtBitmapGPClass cls("THtBitmapGP", &THtBitmap::StaticClass());
    return cls;
}
const THtBitmapClass* THtBitmapGP::ClassType() const { return &StaticClass(); }

THtBitmapGP::THtBitmapGP(int32_t AWidth, int32_t AHeight, bool DIB)
    : THtBitmap(AWidth, AHeight, DIB), Bitmap(std::make_unique<vcl::TBitmap>()) {
    Bitmap->SetPixelFormat(vcl::pf32bit);
    // Pixel format and kind are settled before SetSize gives the bitmap its dimensions.
    Bitmap->SetHandleType(DIB ? vcl::bmDIB : vcl::bmDDB);
    SetSize(AWidth, AHeight);
}

int32_t THtBitmapGP::GetHeight() const { return Bitmap->Height(); }
int32_t THtBitmapGP::GetWidth() const { return Bitmap->Width(); }
TObject* THtBitmapGP::GetCanvas() const { return Bitmap->Canvas(); }

void THtBitmapGP::FillRect(const TRect& R, uint32_t Color) {
    // A device-dependent bitmap keeps no alpha: its colours are opaque.
    GFillRect(Bitmap.get(), R, Bitmap->HandleType() == vcl::bmDIB ? Color : Color | 0xFF000000u);
}

void THtBitmapGP::CopyFromCanvas(TObject* Canvas, const TRect& R) { CopyPixelsFrom(Bitmap->Canvas(), Canvas, R); }

void THtBitmapGP::DrawOnCanvas(TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend) {
    // An empty bitmap has no pixels to draw, so its canvas is not asked for.
    if (Bitmap->Empty()) return;
    DrawPixelsOn(Bitmap->Canvas(), Bitmap->Width(), Bitmap->Height(), Canvas, R, Alpha, AlphaBlend);
}

void THtBitmapGP::SetSize(int32_t NewWidth, int32_t NewHeight) { Bitmap->SetSize(NewWidth, NewHeight); }

}  // namespace qmt
