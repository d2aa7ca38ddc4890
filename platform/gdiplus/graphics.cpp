// The graphics object: state, transforms, clips, and the drawing of shapes and images.
#include <algorithm>
#include <cmath>
#include "gdiplus.h"

namespace qmt::gdiplus {

namespace {

gfx::TRectD ToRect(float x, float y, float w, float h) { return gfx::TRectD::FromSize(x, y, w, h); }

bool FiniteBox(float x, float y, float w, float h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

// The part of r that can show: the raster engine loses coordinates far
// beyond the target, so huge boxes are cut to the clip (a pixel wider).
gfx::TRectD Visible(const gfx::TContext& c, gfx::TRectD r) {
    const gfx::TRectD clip = c.ClipBounds();
    r.Left = std::max(r.Left, clip.Left - 1), r.Top = std::max(r.Top, clip.Top - 1);
    r.Right = std::min(r.Right, clip.Right + 1), r.Bottom = std::min(r.Bottom, clip.Bottom + 1);
    return r;
}

}  // namespace

TGPGraphics::TGPGraphics(gdi::HDC DC) : FDC(DC) {
    Init(DC ? DC->Surface() : nullptr);
}

TGPGraphics::TGPGraphics(TGPImage* Image) {
    auto* bitmap = dynamic_cast<TGPBitmap*>(Image);
    Init(bitmap ? bitmap->MutableSurface() : nullptr);
}

TGPGraphics::TGPGraphics(gfx::TImageSurface* Pixels) { Init(Pixels); }

TGPGraphics::~TGPGraphics() = default;

void TGPGraphics::Init(gfx::TImageSurface* Target) {
    FTarget = Target;
    if (!FTarget) {
        SetStatus(WrongState);
        return;
    }
    FContext = std::make_unique<gfx::TContext>(*FTarget);
    // The platform's defaults: aliased shapes, source-over, bilinear images.
    FContext->SetAntialias(false);
}

bool TGPGraphics::Ready() const { return FContext != nullptr; }

gfx::TFilter TGPGraphics::Filter() const {
    switch (FInterpolation) {
        case InterpolationModeNearestNeighbor: return gfx::flNearest;
        case InterpolationModeHighQuality:
        case InterpolationModeHighQualityBicubic:
        case InterpolationModeHighQualityBilinear:
        case InterpolationModeBicubic: return gfx::flGood;
        default: return gfx::flBilinear;
    }
}

// --- state

GraphicsState TGPGraphics::Save() {
    const GraphicsState id = FNextState++;
    FStates.push_back({id, FSmoothing, FCompositing, FInterpolation, FTextHint});
    if (FContext) FContext->Save();
    SetStatus(Ok);
    return id;
}

Status TGPGraphics::Restore(GraphicsState State) {
    auto it = std::find_if(FStates.begin(), FStates.end(), [&](const TSaved& s) { return s.Id == State; });
    if (it == FStates.end()) return SetStatus(InvalidParameter);
    const TSaved saved = *it;
    for (size_t n = size_t(FStates.end() - it); n > 0; --n)
        if (FContext) FContext->Restore();
    FStates.erase(it, FStates.end());
    FSmoothing = saved.Smoothing;
    FCompositing = saved.Compositing;
    FInterpolation = saved.Interpolation;
    FTextHint = saved.TextHint;
    return SetStatus(Ok);
}

// --- transforms

Status TGPGraphics::SetTransform(const TGPMatrix* Matrix) {
    if (!Matrix) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    return SetStatus(FContext->SetMatrix(Matrix->Native()) ? Ok : InvalidParameter);
}

Status TGPGraphics::GetTransform(TGPMatrix* Matrix) const {
    if (!Matrix) return SetStatus(InvalidParameter);
    *Matrix = TGPMatrix(FContext ? FContext->Matrix() : gfx::TMatrix{});
    return SetStatus(Ok);
}

Status TGPGraphics::ResetTransform() {
    if (!Ready()) return SetStatus(WrongState);
    FContext->SetMatrix({});
    return SetStatus(Ok);
}

Status TGPGraphics::MultiplyTransform(const TGPMatrix* Matrix, MatrixOrder Order) {
    if (!Matrix) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    const gfx::TMatrix now = FContext->Matrix();
    const gfx::TMatrix m = Order == MatrixOrderPrepend ? Matrix->Native().Then(now) : now.Then(Matrix->Native());
    return SetStatus(FContext->SetMatrix(m) ? Ok : InvalidParameter);
}

Status TGPGraphics::TranslateTransform(float dx, float dy, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Translation(dx, dy));
    return MultiplyTransform(&m, Order);
}

Status TGPGraphics::ScaleTransform(float sx, float sy, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Scaling(sx, sy));
    return MultiplyTransform(&m, Order);
}

Status TGPGraphics::RotateTransform(float Angle, MatrixOrder Order) {
    const TGPMatrix m(gfx::TMatrix::Rotation(Angle));
    return MultiplyTransform(&m, Order);
}

// --- clips

Status TGPGraphics::SetClip(const TGPRectF& Rect, CombineMode Mode) {
    if (!Ready()) return SetStatus(WrongState);
    if (Mode == CombineModeReplace) FContext->ResetClip();
    return SetStatus(FContext->ClipRect(ToRect(Rect.X, Rect.Y, Rect.Width, Rect.Height)) ? Ok : InvalidParameter);
}

Status TGPGraphics::SetClip(const TGPRegion* Region, CombineMode Mode) {
    if (!Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (Mode == CombineModeReplace) FContext->ResetClip();
    return IntersectClip(Region);
}

Status TGPGraphics::IntersectClip(const TGPRectF& Rect) { return SetClip(Rect, CombineModeIntersect); }

Status TGPGraphics::IntersectClip(const TGPRegion* Region) {
    if (!Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    bool ok = !Region->Box() || FContext->ClipRect(*Region->Box());
    for (const gfx::TPath& p : Region->Areas()) ok = FContext->ClipPath(p) && ok;
    return SetStatus(ok ? Ok : InvalidParameter);
}

Status TGPGraphics::ResetClip() {
    if (!Ready()) return SetStatus(WrongState);
    FContext->ResetClip();
    return SetStatus(Ok);
}

Status TGPGraphics::GetClipBounds(TGPRectF* Rect) const {
    if (!Rect) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    const gfx::TRectD b = FContext->ClipBounds();
    *Rect = {float(b.Left), float(b.Top), float(b.Width()), float(b.Height())};
    return SetStatus(Ok);
}

// --- modes

Status TGPGraphics::SetSmoothingMode(SmoothingMode Mode) {
    FSmoothing = Mode;
    if (FContext) FContext->SetAntialias(Mode == SmoothingModeAntiAlias || Mode == SmoothingModeHighQuality);
    return SetStatus(Ok);
}

Status TGPGraphics::SetCompositingMode(CompositingMode Mode) {
    FCompositing = Mode;
    if (FContext) FContext->SetOperator(Mode == CompositingModeSourceCopy ? gfx::opSource : gfx::opOver);
    return SetStatus(Ok);
}

Status TGPGraphics::SetInterpolationMode(InterpolationMode Mode) {
    FInterpolation = Mode;
    return SetStatus(Ok);
}

Status TGPGraphics::SetTextRenderingHint(TextRenderingHint Hint) {
    FTextHint = Hint;
    return SetStatus(Ok);
}

// --- shapes

Status TGPGraphics::Clear(ARGB Color) {
    if (!Ready()) return SetStatus(WrongState);
    FContext->Save();
    FContext->SetOperator(gfx::opSource);
    FContext->SetColor(Color);
    const bool done = FContext->Paint();
    FContext->Restore();
    return Result(done);
}

Status TGPGraphics::DrawPath(const TGPPen* Pen, const TGPGraphicsPath* Path) {
    if (!Pen || !Path) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    ARGB color = 0;
    Pen->GetColor(&color);
    FContext->SetColor(color);
    const gfx::TPath& p = Path->Native();
    // Inset pens stroke closed shapes inside their outline: a stroke twice as
    // wide, clipped to the shape. Open figures are stroked on their line.
    bool closed = !p.IsEmpty();
    for (size_t i = 0; closed && i < p.Verbs().size(); ++i)
        if (p.Verbs()[i] == gfx::pvMoveTo && i > 0 && p.Verbs()[i - 1] != gfx::pvClose) closed = false;
    closed = closed && p.Verbs().back() == gfx::pvClose;
    if (Pen->GetAlignment() != PenAlignmentInset || !closed) return Result(FContext->Stroke(p, Pen->Stroke()));
    gfx::TStrokeStyle wide = Pen->Stroke();
    wide.Width *= 2;
    FContext->Save();
    FContext->ClipPath(p);
    const bool done = FContext->Stroke(p, wide);
    FContext->Restore();
    return Result(done);
}

Status TGPGraphics::FillPath(const TGPBrush* Brush, const TGPGraphicsPath* Path) {
    if (!Brush || !Path) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    Brush->Apply(*FContext);
    return Result(FContext->Fill(Path->Native()));
}

Status TGPGraphics::FillRegion(const TGPBrush* Brush, const TGPRegion* Region) {
    if (!Brush || !Region) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    FContext->Save();
    if (Region->Box()) FContext->ClipRect(*Region->Box());
    for (const gfx::TPath& p : Region->Areas()) FContext->ClipPath(p);
    Brush->Apply(*FContext);
    const bool done = FContext->Paint();
    FContext->Restore();
    return Result(done);
}

Status TGPGraphics::DrawLine(const TGPPen* Pen, float x1, float y1, float x2, float y2) {
    TGPGraphicsPath p;
    if (p.AddLine(x1, y1, x2, y2) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::DrawArc(const TGPPen* Pen, float x, float y, float Width, float Height, float StartAngle,
                            float SweepAngle) {
    TGPGraphicsPath p;
    if (p.AddArc(x, y, Width, Height, StartAngle, SweepAngle) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::DrawEllipse(const TGPPen* Pen, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddEllipse(x, y, Width, Height) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::FillEllipse(const TGPBrush* Brush, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddEllipse(x, y, Width, Height) != Ok) return SetStatus(InvalidParameter);
    return FillPath(Brush, &p);
}

Status TGPGraphics::DrawRectangle(const TGPPen* Pen, float x, float y, float Width, float Height) {
    TGPGraphicsPath p;
    if (p.AddRectangle({x, y, Width, Height}) != Ok) return SetStatus(InvalidParameter);
    return DrawPath(Pen, &p);
}

Status TGPGraphics::FillRectangle(const TGPBrush* Brush, float x, float y, float Width, float Height) {
    if (!Brush) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (!FiniteBox(x, y, Width, Height)) return SetStatus(InvalidParameter);
    const gfx::TRectD r = Visible(*FContext, ToRect(x, y, Width, Height));
    if (r.IsEmpty()) return SetStatus(Ok);
    Brush->Apply(*FContext);
    return Result(FContext->FillRect(r));
}

// --- images

Status TGPGraphics::DrawImage(const TGPImage* Image, float x, float y) {
    if (!Image) return SetStatus(InvalidParameter);
    return DrawImage(Image, {x, y, float(Image->GetWidth()), float(Image->GetHeight())});
}

Status TGPGraphics::DrawImage(const TGPImage* Image, const TGPRectF& Dest) {
    if (!Image) return SetStatus(InvalidParameter);
    return DrawImage(Image, Dest, 0, 0, float(Image->GetWidth()), float(Image->GetHeight()), UnitPixel, nullptr);
}

Status TGPGraphics::DrawImage(const TGPImage* Image, const TGPRectF& Dest, float SrcX, float SrcY, float SrcWidth,
                              float SrcHeight, Unit, const TGPImageAttributes* Attributes) {
    if (!Image) return SetStatus(InvalidParameter);
    const gfx::TImageSurface* pixels = Image->Surface();
    if (!pixels) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    if (!FiniteBox(Dest.X, Dest.Y, Dest.Width, Dest.Height) || !FiniteBox(SrcX, SrcY, SrcWidth, SrcHeight))
        return SetStatus(InvalidParameter);
    const ColorMatrix* cm = Attributes ? Attributes->Matrix() : nullptr;
    double opacity = 1;
    std::unique_ptr<gfx::TImageSurface> adjusted;
    if (cm && IsAlphaScaleOnly(*cm)) opacity = std::clamp<double>(cm->m[3][3], 0, 1);
    else if (cm) adjusted = ApplyColorMatrix(*pixels, *cm);
    // Only the part of the destination that can show, with the matching part of the source.
    const gfx::TRectD dest = ToRect(Dest.X, Dest.Y, Dest.Width, Dest.Height);
    const gfx::TRectD shown = Visible(*FContext, dest);
    if (shown.IsEmpty() || dest.IsEmpty()) return SetStatus(Ok);
    const double kx = SrcWidth / dest.Width(), ky = SrcHeight / dest.Height();
    const gfx::TRectD src{SrcX + (shown.Left - dest.Left) * kx, SrcY + (shown.Top - dest.Top) * ky,
                          SrcX + (shown.Right - dest.Left) * kx, SrcY + (shown.Bottom - dest.Top) * ky};
    return Result(FContext->DrawImage(adjusted ? *adjusted : *pixels, shown, src, opacity, Filter()));
}

}  // namespace qmt::gdiplus
