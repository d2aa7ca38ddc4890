// Matrices, paths, regions, brushes and pens.
#include <algorithm>
#include <cmath>
#include <limits>
#include "gdiplus.h"

namespace qmt::gdiplus {

namespace {

// Keeps the geometry and paint that TGPGraphics draws with: matrices, paths, regions, brushes and
// pens. The classes store native gfx values or plain settings and answer with a status; nothing is
// drawn here. TGPGraphics reads paths through Native(), lets a brush set its paint on a context
// with Apply and takes the line style from a pen's Stroke(). In a path, FFigureOpen decides
// whether the next segment joins the last one. A region is the overlap of an optional box and a
// list of areas.
bool Finite(float a) { return std::isfinite(a); }

gfx::TRectD ToRect(const TGPRectF& r) { return gfx::TRectD::FromSize(r.X, r.Y, r.Width, r.Height); }

// Interpolation colours sorted by position.
std::vector<std::pair<float, ARGB>> Stops(const ARGB* Colors, const float* Positions, int32_t Count) {
    // Positions that are not finite are left out with their colour, the others are held to 0 to 1.
    // Positions 0.5, -1, NaN and 2 give stops at 0, 0.5 and 1, the first with the colour of -1.
    std::vector<std::pair<float, ARGB>> s;
    for (int32_t i = 0; i < Count; ++i)
        if (Finite(Positions[i])) s.emplace_back(std::clamp(Positions[i], 0.0f, 1.0f), Colors[i]);
    // Stable, so two colours at the same position keep the caller's order; swapped, a hard edge
    // between them would turn round.
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return s;
}

}  // namespace

// --- TGPMatrix

TGPMatrix::TGPMatrix(float m11, float m12, float m21, float m22, float dx, float dy) : FM{m11, m12, m21, m22, dx, dy} {}

Status TGPMatrix::Reset() {
    FM = {};
    return SetStatus(Ok);
}

Status TGPMatrix::SetElements(float m11, float m12, float m21, float m22, float dx, float dy) {
    FM = {m11, m12, m21, m22, dx, dy};
    return SetStatus(Ok);
}

// The caller's array needs room for six values. They are kept as doubles and lose precision here.
Status TGPMatrix::GetElements(float* e) const {
    if (!e) return SetStatus(InvalidParameter);
    e[0] = float(FM.M11), e[1] = float(FM.M12), e[2] = float(FM.M21), e[3] = float(FM.M22), e[4] = float(FM.Dx),
    e[5] = float(FM.Dy);
    return SetStatus(Ok);
}

// Prepend lets a point pass through Step first, append through FM first. With FM an offset of 10
// and Step a scale of 2, x = 1 becomes 1 * 2 + 10 = 12 when prepended and (1 + 10) * 2 = 22 when
// appended.
Status TGPMatrix::Combine(const gfx::TMatrix& Step, MatrixOrder Order) {
    FM = Order == MatrixOrderPrepend ? Step.Then(FM) : FM.Then(Step);
    return SetStatus(Ok);
}

Status TGPMatrix::Multiply(const TGPMatrix* Matrix, MatrixOrder Order) {
    if (!Matrix) return SetStatus(InvalidParameter);
    return Combine(Matrix->FM, Order);
}

Status TGPMatrix::Translate(float OffsetX, float OffsetY, MatrixOrder Order) {
    return Combine(gfx::TMatrix::Translation(OffsetX, OffsetY), Order);
}

Status TGPMatrix::Scale(float ScaleX, float ScaleY, MatrixOrder Order) {
    return Combine(gfx::TMatrix::Scaling(ScaleX, ScaleY), Order);
}

Status TGPMatrix::Rotate(float Angle, MatrixOrder Order) { return Combine(gfx::TMatrix::Rotation(Angle), Order); }

Status TGPMatrix::Invert() {
    // A matrix that cannot be inverted is refused and stays as it was.
    if (!FM.IsInvertible()) return SetStatus(InvalidParameter);
    FM = FM.Inverted();
    return SetStatus(Ok);
}

Status TGPMatrix::TransformPoints(TGPPointF* Points, int32_t Count) const {
    if (!Points || Count < 0) return SetStatus(InvalidParameter);
    for (int32_t i = 0; i < Count; ++i) {
        // Points are overwritten in place. The whole result is computed before it is stored,
        // because both new coordinates need both old ones.
        const gfx::TPointD p = FM.Apply({Points[i].X, Points[i].Y});
        Points[i] = {float(p.X), float(p.Y)};
    }
    return SetStatus(Ok);
}

// --- TGPGraphicsPath

TGPGraphicsPath::TGPGraphicsPath(FillMode AFillMode) { SetFillMode(AFillMode); }

// The copy belongs to the caller, who has to delete it.
TGPGraphicsPath* TGPGraphicsPath::Clone() const { return new TGPGraphicsPath(*this); }

Status TGPGraphicsPath::Reset() {
    // A reset path fills alternately again.
    FPath.Clear();
    FPath.SetFillMode(gfx::fmAlternate);
    FFigureOpen = false;
    return SetStatus(Ok);
}

FillMode TGPGraphicsPath::GetFillMode() const {
    return FPath.FillMode() == gfx::fmWinding ? FillModeWinding : FillModeAlternate;
}

Status TGPGraphicsPath::SetFillMode(FillMode AFillMode) {
    FPath.SetFillMode(AFillMode == FillModeWinding ? gfx::fmWinding : gfx::fmAlternate);
    return SetStatus(Ok);
}

Status TGPGraphicsPath::StartFigure() {
    // Adds nothing to the path; it just makes the next segment begin with a move instead of a
    // joining line.
    FFigureOpen = false;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::CloseFigure() {
    // Without an open figure there is nothing to close, so a second call in a row adds no verb.
    if (FFigureOpen) FPath.Close();
    FFigureOpen = false;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
    if (!Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return SetStatus(InvalidParameter);
    // In an open figure a line leads from the last point to the new start. Lines (0,0)-(10,0) and
    // (10,5)-(0,5) thus make one figure with three lines, the middle one from (10,0) to (10,5).
    if (FFigureOpen) FPath.LineTo(x1, y1);
    else FPath.MoveTo(x1, y1);
    FPath.LineTo(x2, y2);
    FFigureOpen = true;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddArc(float x, float y, float Width, float Height, float StartAngle, float SweepAngle) {
    const gfx::TRectD box = gfx::TRectD::FromSize(x, y, Width, Height);
    if (FFigureOpen) {
        if (!FPath.ArcTo(box, StartAngle, SweepAngle)) return SetStatus(InvalidParameter);
    } else {
        // A figure of its own: the arc is built apart so that it does not join the last one.
        gfx::TPath arc;
        if (!arc.ArcTo(box, StartAngle, SweepAngle)) return SetStatus(InvalidParameter);
        // The path's own fill mode is put back after Append, so that it does not depend on the
        // appended path. AddEllipse and AddPath do the same.
        const gfx::TFillMode mode = FPath.FillMode();
        FPath.Append(arc);
        FPath.SetFillMode(mode);
    }
    FFigureOpen = true;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddBeziers(const TGPPointF* Points, int32_t Count) {
    // One start point and three more for each curve: 4, 7, 10 and so on.
    if (!Points || Count < 4 || (Count - 1) % 3 != 0) return SetStatus(InvalidParameter);
    // Tested before the path is touched, so that a bad point cannot leave half a curve behind.
    for (int32_t i = 0; i < Count; ++i)
        if (!Finite(Points[i].X) || !Finite(Points[i].Y)) return SetStatus(InvalidParameter);
    if (FFigureOpen) FPath.LineTo(Points[0].X, Points[0].Y);
    else FPath.MoveTo(Points[0].X, Points[0].Y);
    // The end of one curve is the start of the next. With 7 points i is 1 and then 4.
    for (int32_t i = 1; i + 2 < Count; i += 3)
        FPath.CurveTo(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X, Points[i + 2].Y);
    FFigureOpen = true;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddRectangle(const TGPRectF& Rect) {
    if (!FPath.AddRect(ToRect(Rect))) return SetStatus(InvalidParameter);
    FFigureOpen = false;  // a closed figure of its own
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddEllipse(float x, float y, float Width, float Height) {
    gfx::TPath e;
    // Built apart, so a refused ellipse leaves the path and its open figure as they were.
    if (!e.AddEllipse(gfx::TRectD::FromSize(x, y, Width, Height))) return SetStatus(InvalidParameter);
    const gfx::TFillMode mode = FPath.FillMode();
    FPath.Append(e);
    FPath.SetFillMode(mode);
    FFigureOpen = false;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::AddPath(const TGPGraphicsPath* Path, bool Connect) {
    if (!Path) return SetStatus(InvalidParameter);
    const gfx::TPath& src = Path->FPath;
    if (src.IsEmpty()) return SetStatus(Ok);
    const gfx::TFillMode mode = FPath.FillMode();
    // Connect has an effect while a figure is open; otherwise the source is appended with its own
    // first move.
    if (Connect && FFigureOpen) {
        // The first figure continues the open one: its move becomes a line.
        const auto& pts = src.Points();
        size_t q = 0;
        // Verbs and points are separate lists, and q walks the points: a move or line uses one, a
        // curve three, a close none. Move, line, curve, close thus takes 1 + 1 + 3 = 5 points.
        // Just the first move becomes a line; later ones still start figures.
        for (size_t v = 0; v < src.Verbs().size(); ++v) {
            switch (src.Verbs()[v]) {
                case gfx::pvMoveTo:
                    if (v == 0) FPath.LineTo(pts[q].X, pts[q].Y);
                    else FPath.MoveTo(pts[q].X, pts[q].Y);
                    ++q;
                    break;
                case gfx::pvLineTo: FPath.LineTo(pts[q].X, pts[q].Y), ++q; break;
                case gfx::pvCurveTo:
                    FPath.CurveTo(pts[q].X, pts[q].Y, pts[q + 1].X, pts[q + 1].Y, pts[q + 2].X, pts[q + 2].Y);
                    q += 3;
                    break;
                case gfx::pvClose: FPath.Close(); break;
            }
        }
    } else {
        FPath.Append(src);
    }
    FPath.SetFillMode(mode);
    // The last verb tells whether a following segment may join on.
    FFigureOpen = src.Verbs().back() != gfx::pvClose;
    return SetStatus(Ok);
}

Status TGPGraphicsPath::GetBounds(TGPRectF* Bounds, const TGPMatrix* Matrix) const {
    if (!Bounds) return SetStatus(InvalidParameter);
    const gfx::TRectD b = FPath.Bounds(Matrix ? Matrix->Native() : gfx::TMatrix{});
    *Bounds = {float(b.Left), float(b.Top), float(b.Width()), float(b.Height())};
    return SetStatus(Ok);
}

Status TGPGraphicsPath::Transform(const TGPMatrix* Matrix) {
    // A missing matrix means no change and is Ok here, unlike in most calls that take one.
    if (!Matrix) return SetStatus(Ok);
    return SetStatus(FPath.Transform(Matrix->Native()) ? Ok : InvalidParameter);
}

bool TGPGraphicsPath::GetLastPoint(TGPPointF* Point) const {
    // A path without a current point gives false. The status is left alone either way.
    const auto p = FPath.CurrentPoint();
    if (!p || !Point) return false;
    *Point = {float(p->X), float(p->Y)};
    return true;
}

// --- TGPRegion

namespace {
// Boxes that do not overlap give a Right below Left or a Bottom below Top. That is kept as it is
// and stands for an empty box: 0 to 5 met with 10 to 20 gives Left 10 and Right 5.
gfx::TRectD Meet(const gfx::TRectD& a, const gfx::TRectD& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}
}  // namespace

TGPRegion::TGPRegion(const TGPRectF& Rect) : FBox(ToRect(Rect)) {}

TGPRegion::TGPRegion(const TGPGraphicsPath* Path) {
    // A missing path adds an empty area, so the region holds nothing. With no area at all it would
    // be infinite.
    FAreas.push_back(Path ? Path->Native() : gfx::TPath());
}

Status TGPRegion::MakeInfinite() {
    // No box and no areas means no limit, hence both are cleared.
    FBox.reset();
    FAreas.clear();
    return SetStatus(Ok);
}

Status TGPRegion::Intersect(const TGPRectF& Rect) {
    FBox = FBox ? Meet(*FBox, ToRect(Rect)) : ToRect(Rect);
    return SetStatus(Ok);
}

Status TGPRegion::Intersect(const TGPRegion* Region) {
    if (!Region) return SetStatus(InvalidParameter);
    // A region without a box does not limit this one's box; if this one has none, it takes over
    // the other's.
    if (Region->FBox) FBox = FBox ? Meet(*FBox, *Region->FBox) : *Region->FBox;
    // Areas are collected, not merged. IsVisible asks for a point in all of them, which gives the
    // intersection.
    FAreas.insert(FAreas.end(), Region->FAreas.begin(), Region->FAreas.end());
    return SetStatus(Ok);
}

bool TGPRegion::IsVisible(float x, float y) const {
    // Left and top edges belong to the box, right and bottom do not, so boxes side by side share
    // no point. An empty box with Left 10 and Right 5 lets no x through.
    if (FBox && !(x >= FBox->Left && x < FBox->Right && y >= FBox->Top && y < FBox->Bottom)) return false;
    return std::all_of(FAreas.begin(), FAreas.end(), [&](const gfx::TPath& p) { return p.ContainsPoint({x, y}); });
}

Status TGPRegion::GetBounds(TGPRectF* Rect, const TGPGraphics*) const {
    if (!Rect) return SetStatus(InvalidParameter);
    if (IsInfinite()) {
        constexpr float kHuge = 4194304;
        *Rect = {-kHuge, -kHuge, 2 * kHuge, 2 * kHuge};
        return SetStatus(Ok);
    }
    // The region is not infinite here, so without a box there is at least one area and front() is
    // valid.
    gfx::TRectD b = FBox ? *FBox : FAreas.front().Bounds();
    // The overlap of the bounding boxes, which can be larger than the true area: two shapes may
    // miss each other while their boxes overlap.
    for (const gfx::TPath& p : FAreas) b = Meet(b, p.Bounds());
    // A box turned inside out would give negative sizes, so an empty result is reported as zeros.
    if (b.IsEmpty()) b = {};
    *Rect = {float(b.Left), float(b.Top), float(b.Width()), float(b.Height())};
    return SetStatus(Ok);
}

// --- brushes

Status TGPSolidBrush::GetColor(ARGB* Color) const {
    if (!Color) return SetStatus(InvalidParameter);
    *Color = FColor;
    return SetStatus(Ok);
}

Status TGPSolidBrush::SetColor(ARGB AColor) {
    FColor = AColor;
    return SetStatus(Ok);
}

void TGPSolidBrush::Apply(gfx::TContext& Context) const { Context.SetColor(FColor); }

TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPRectF& Rect, ARGB Color1, ARGB Color2, float Angle, bool)
    : FStops{{0.0f, Color1}, {1.0f, Color2}} {
    // An angle that is not finite counts as 0. Degrees become radians here.
    const double a = (Finite(Angle) ? Angle : 0) * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // The half length that puts the start and end lines on opposite corners.
    const double half = (std::fabs(Rect.Width * c) + std::fabs(Rect.Height * s)) / 2;
    // The line runs through the middle of the box. For a box at the origin of 100 by 50, an angle
    // of 0 gives half = 50 and a line from (0,25) to (100,25); 90 degrees gives half = 25 and
    // (50,0) to (50,50).
    const double cx = Rect.X + Rect.Width / 2.0, cy = Rect.Y + Rect.Height / 2.0;
    FStart = {float(cx - c * half), float(cy - s * half)};
    FEnd = {float(cx + c * half), float(cy + s * half)};
}

Status TGPLinearGradientBrush::SetInterpolationColors(const ARGB* Colors, const float* Positions, int32_t Count) {
    if (!Colors || !Positions || Count < 2) return SetStatus(InvalidParameter);
    // Takes the place of the two colours given to the constructor.
    FStops = Stops(Colors, Positions, Count);
    return SetStatus(Ok);
}

Status TGPLinearGradientBrush::SetWrapMode(WrapMode Mode) {
    FWrap = Mode;
    return SetStatus(Ok);
}

void TGPLinearGradientBrush::Apply(gfx::TContext& Context) const {
    gfx::TPaint p = gfx::TPaint::Linear({FStart.X, FStart.Y}, {FEnd.X, FEnd.Y});
    for (const auto& [pos, color] : FStops) p.AddStop(pos, color);
    // Clamp continues the end colours, tile starts over, and the flipping modes all mirror, as
    // there is one direction to flip in.
    p.SetExtend(FWrap == WrapModeClamp ? gfx::exPad : FWrap == WrapModeTile ? gfx::exRepeat : gfx::exReflect);
    Context.SetPaint(p);
}

TGPPathGradientBrush::TGPPathGradientBrush(const TGPGraphicsPath* Path) {
    // Of the path just the bounding box is kept; the gradient runs in the ellipse inside that box.
    if (Path) FBounds = Path->Native().Bounds();
    FCenter = {float((FBounds.Left + FBounds.Right) / 2), float((FBounds.Top + FBounds.Bottom) / 2)};
}

Status TGPPathGradientBrush::SetCenterPoint(const TGPPointF& Point) {
    if (!Finite(Point.X) || !Finite(Point.Y)) return SetStatus(InvalidParameter);
    FCenter = Point;
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::GetCenterPoint(TGPPointF* Point) const {
    if (!Point) return SetStatus(InvalidParameter);
    *Point = FCenter;
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::SetCenterColor(ARGB Color) {
    FCenterColor = Color;
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::SetSurroundColors(const ARGB* Colors, int32_t* Count) {
    if (!Colors || !Count || *Count < 1) return SetStatus(InvalidParameter);
    FSurroundColor = Colors[0];
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::SetInterpolationColors(const ARGB* Colors, const float* Positions, int32_t Count) {
    if (!Colors || !Positions || Count < 1) return SetStatus(InvalidParameter);
    FStops = Stops(Colors, Positions, Count);
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::SetTransform(const TGPMatrix* Matrix) {
    FTransform = Matrix ? Matrix->Native() : gfx::TMatrix{};
    return SetStatus(Ok);
}

Status TGPPathGradientBrush::MultiplyTransform(const TGPMatrix* Matrix, MatrixOrder Order) {
    if (!Matrix) return SetStatus(InvalidParameter);
    FTransform = Order == MatrixOrderPrepend ? Matrix->Native().Then(FTransform) : FTransform.Then(Matrix->Native());
    return SetStatus(Ok);
}

void TGPPathGradientBrush::Apply(gfx::TContext& Context) const {
    const double rx = FBounds.Width() / 2, ry = FBounds.Height() / 2;
    // The radii are divisors below. The negated test catches NaN as well as zero, and colour 0
    // then paints with full transparency.
    if (!(rx > 0) || !(ry > 0)) {
        Context.SetColor(0);
        return;
    }
    const double cx = (FBounds.Left + FBounds.Right) / 2, cy = (FBounds.Top + FBounds.Bottom) / 2;
    // In the unit circle of the boundary ellipse; the focus may lie anywhere inside.
    const gfx::TPointD focal{(FCenter.X - cx) / rx, (FCenter.Y - cy) / ry};
    // Runs from a point at the focus to the unit circle. For bounds of 200 by 100 at the origin
    // and a centre point at (150,50), rx is 100 and the focus (150 - 100) / 100 = 0.5, so (0.5,
    // 0).
    gfx::TPaint p = gfx::TPaint::Radial(focal, 0, {0, 0}, 1);
    // Position 0 of the interpolation colours is the boundary, 1 the centre.
    if (FStops.empty()) {
        p.AddStop(0, FCenterColor);
        p.AddStop(1, FSurroundColor);
    } else {
        // The paint counts from the focus outwards, so positions are turned round, and walking
        // backwards keeps them ascending: 0, 0.3, 1 become 0, 0.7, 1.
        for (auto it = FStops.rbegin(); it != FStops.rend(); ++it) p.AddStop(1 - it->first, it->second);
    }
    p.SetExtend(gfx::exNone);
    // Stretches the unit circle to the ellipse, moves it to its place and applies the brush's own
    // transform last, so that one works in the user's units.
    const gfx::TMatrix toUser = gfx::TMatrix::Scaling(rx, ry).Then(gfx::TMatrix::Translation(cx, cy)).Then(FTransform);
    if (!p.SetMatrix(toUser)) {
        Context.SetColor(0);
        return;
    }
    Context.SetPaint(p);
}

TGPTextureBrush::TGPTextureBrush(TGPImage* Image, WrapMode Mode) : FWrap(Mode) {
    // The brush holds the pixels through a shared pointer, so the image may be deleted before the
    // brush.
    if (Image) FImage = Image->Snapshot();
    if (!FImage) SetStatus(InvalidParameter);
}

TGPTextureBrush::TGPTextureBrush(TGPImage* Image, const TGPRectF& DstRect, const TGPImageAttributes* Attributes) {
    const gfx::TImageSurface* src = Image ? Image->Surface() : nullptr;
    if (!src) {
        SetStatus(InvalidParameter);
        return;
    }
    const int32_t x = std::max(0, int32_t(std::floor(DstRect.X))), y = std::max(0, int32_t(std::floor(DstRect.Y)));
    // Held to the columns the image still has: at 100 wide, a rectangle at X = 80 with a width of
    // 30 leaves 20.
    const int32_t w = std::min(src->Width() - x, int32_t(std::ceil(DstRect.Width)));
    const int32_t h = std::min(src->Height() - y, int32_t(std::ceil(DstRect.Height)));
    if (w <= 0 || h <= 0) {
        SetStatus(InvalidParameter);
        return;
    }
    auto part = std::make_unique<gfx::TImageSurface>(w, h);
    // Row y + r of the image goes to row r of the part, so the texture starts at its own corner.
    for (int32_t r = 0; r < h; ++r) std::copy_n(src->Row(y + r) + x, w, part->Row(r));
    part->MarkDirty();
    // Runs on the cut part, so pixels outside the rectangle are not converted.
    if (Attributes && Attributes->Matrix()) part = ApplyColorMatrix(*part, *Attributes->Matrix());
    FImage = std::move(part);
}

Status TGPTextureBrush::SetWrapMode(WrapMode Mode) {
    FWrap = Mode;
    return SetStatus(Ok);
}

Status TGPTextureBrush::SetTransform(const TGPMatrix* Matrix) {
    if (!Matrix) return SetStatus(InvalidParameter);
    FTransform = Matrix->Native();
    return SetStatus(Ok);
}

Status TGPTextureBrush::ResetTransform() {
    FTransform = {};
    return SetStatus(Ok);
}

Status TGPTextureBrush::TranslateTransform(float dx, float dy, MatrixOrder Order) {
    const gfx::TMatrix t = gfx::TMatrix::Translation(dx, dy);
    // Same order rule as in TGPMatrix::Combine; ScaleTransform below follows it too.
    FTransform = Order == MatrixOrderPrepend ? t.Then(FTransform) : FTransform.Then(t);
    return SetStatus(Ok);
}

Status TGPTextureBrush::ScaleTransform(float sx, float sy, MatrixOrder Order) {
    const gfx::TMatrix s = gfx::TMatrix::Scaling(sx, sy);
    FTransform = Order == MatrixOrderPrepend ? s.Then(FTransform) : FTransform.Then(s);
    return SetStatus(Ok);
}

Status TGPTextureBrush::GetTransform(TGPMatrix* Matrix) const {
    if (!Matrix) return SetStatus(InvalidParameter);
    *Matrix = TGPMatrix(FTransform);
    return SetStatus(Ok);
}

void TGPTextureBrush::Apply(gfx::TContext& Context) const {
    // Covers a brush whose constructor failed and a transform that cannot be inverted, such as a
    // scale of 0: the fill is then transparent.
    if (!FImage || !FTransform.IsInvertible()) {
        Context.SetColor(0);
        return;
    }
    // Clamp differs from the linear gradient: the image is not continued past its edge, whereas
    // the gradient pads with its end colour.
    const gfx::TExtend extend = FWrap == WrapModeClamp ? gfx::exNone : FWrap == WrapModeTile ? gfx::exRepeat : gfx::exReflect;
    Context.SetPaint(gfx::TPaint::Image(*FImage, extend, FTransform, gfx::flGood));
}

// --- TGPPen

TGPPen::TGPPen(ARGB AColor, float AWidth) : FColor(AColor), FWidth(AWidth) {}

Status TGPPen::SetColor(ARGB AColor) {
    FColor = AColor;
    return SetStatus(Ok);
}

Status TGPPen::GetColor(ARGB* AColor) const {
    if (!AColor) return SetStatus(InvalidParameter);
    *AColor = FColor;
    return SetStatus(Ok);
}

Status TGPPen::SetWidth(float AWidth) {
    // Zero is accepted; Stroke turns it into a width of 1.
    if (!Finite(AWidth) || AWidth < 0) return SetStatus(InvalidParameter);
    FWidth = AWidth;
    return SetStatus(Ok);
}

Status TGPPen::SetDashStyle(DashStyle Style) {
    if (Style < DashStyleSolid || Style > DashStyleCustom) return SetStatus(InvalidParameter);
    FDashStyle = Style;
    return SetStatus(Ok);
}

Status TGPPen::SetDashPattern(const float* Dashes, int32_t Count) {
    if (!Dashes || Count < 1) return SetStatus(InvalidParameter);
    // Checked in full before FPattern is replaced, so a bad length leaves the old pattern and
    // style in force.
    for (int32_t i = 0; i < Count; ++i)
        if (!Finite(Dashes[i]) || Dashes[i] <= 0) return SetStatus(InvalidParameter);
    FPattern.assign(Dashes, Dashes + Count);
    FDashStyle = DashStyleCustom;
    return SetStatus(Ok);
}

Status TGPPen::SetDashOffset(float Offset) {
    if (!Finite(Offset)) return SetStatus(InvalidParameter);
    FDashOffset = Offset;
    return SetStatus(Ok);
}

Status TGPPen::SetAlignment(PenAlignment Alignment) {
    FAlignment = Alignment;
    return SetStatus(Ok);
}

Status TGPPen::SetLineJoin(LineJoin Join) {
    FLineJoin = Join;
    return SetStatus(Ok);
}

bool TGPGraphicsPath::IsOutlineVisible(float x, float y, const TGPPen* Pen) const {
    // Tests against the line as this pen would stroke it, with its width, join and dashes. Without
    // a pen the answer is false.
    return Pen && FPath.StrokeContains({x, y}, Pen->Stroke());
}

gfx::TStrokeStyle TGPPen::Stroke() const {
    gfx::TStrokeStyle s;
    // Also catches a negative or NaN width, since the constructor takes its width unchecked.
    s.Width = FWidth > 0 ? FWidth : 1;
    s.Join = FLineJoin == LineJoinBevel ? gfx::ljBevel : FLineJoin == LineJoinRound ? gfx::ljRound : gfx::ljMiter;
    static const std::vector<float> kDash{3, 1}, kDot{1, 1}, kDashDot{3, 1, 1, 1}, kDashDotDot{3, 1, 1, 1, 1, 1};
    const std::vector<float>* pattern = nullptr;
    switch (FDashStyle) {
        case DashStyleDash: pattern = &kDash; break;
        case DashStyleDot: pattern = &kDot; break;
        case DashStyleDashDot: pattern = &kDashDot; break;
        case DashStyleDashDotDot: pattern = &kDashDotDot; break;
        // The custom style without a pattern draws a solid line. SetDashStyle leaves FPattern
        // alone, so going back to custom brings an earlier pattern back.
        case DashStyleCustom: pattern = FPattern.empty() ? nullptr : &FPattern; break;
        default: break;
    }
    // Dash lengths and the offset are in multiples of the width.
    if (pattern)
        for (float d : *pattern) s.Dashes.push_back(d * s.Width);
    // At a width of 2 the dash pattern 3, 1 becomes 6, 2 and an offset of 0.5 becomes 1. A pen of
    // width 0 uses the replacement width of 1 here too.
    s.DashOffset = FDashOffset * s.Width;
    return s;
}

}  // namespace qmt::gdiplus
