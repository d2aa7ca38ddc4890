// The abstract canvas: its class object, and the default drawing written in
// terms of the abstract slots (lines, ellipses, rounded outlines, form
// controls, wavy lines, text shadows, recorded images, background tiling).
#include "htcanvas/internal.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// Reduces the canvas's higher-level calls to a few slots that a back-end fills in. Shapes are
// built as temporary paths, made by the factories of the object's own class, and end in DrawPath
// or FillPath; scaling, moving and rotating end in MatrixTransform. A background image goes from
// FillImage through PositionBox either straight to DrawImage or to DoFillImage, which asks
// TileSpan for the tiles worth drawing. AfterConstruction must have run before a scene is used,
// because it makes RootMatrix; BeginScene then stores the scale and offsets that EndScene writes
// into that matrix. Clipping, shadows and transformations do nothing here until a back-end
// overrides them.
const THtCanvasClass* HtDefaultCanvasClass = nullptr;
const THtCanvasClass* HtFMXDefaultCanvasClass = nullptr;

// The values are stored as given. Blur is not limited here; ShadowBlur does that for whoever draws
// the shadow.
THtShadowProps CreateShadowProps(const TRectF& R, float MaxBorderRadius, bool OneBorderRadius, float HOffset,
                                 float VOffset, float Blur, uint32_t Color, uint8_t Opacity, bool Inset) {
    THtShadowProps p;
    p.R = R;
    p.MaxBorderRadius = MaxBorderRadius;
    p.OneBorderRadius = OneBorderRadius;
    p.HOffset = HOffset;
    p.VOffset = VOffset;
    p.Blur = Blur;
    p.Color = Color;
    p.Opacity = Opacity;
    p.Inset = Inset;
    return p;
}

// The finite test has to come first, because std::clamp hands a NaN back unchanged. So 300 gives
// 256 and -4 gives 0, but infinity gives 0 and not the maximum.
float ShadowBlur(float Blur) { return std::isfinite(Blur) ? std::clamp(Blur, 0.0f, kMaxShadowBlur) : 0; }

// With a box from 10 to 110 across, a clip from 50 to 400 and a Blur of 3, the cut leaves 50 to
// 110 and the growth of 6 makes it 44 to 116.
TRectF InsetShadowArea(const TRectF& R, float Blur, const TRectF* Clip) {
    TRectF S = R;
    // A clip with a single infinite or NaN side is ignored as a whole, not side by side.
    if (Clip && FiniteRect(*Clip)) {
        S.Left = std::max(S.Left, Clip->Left), S.Top = std::max(S.Top, Clip->Top);
        S.Right = std::min(S.Right, Clip->Right), S.Bottom = std::min(S.Bottom, Clip->Bottom);
    }
    const float e = 2 * Blur;
    return {float(std::floor(S.Left - e)), float(std::floor(S.Top - e)), float(std::ceil(S.Right + e)),
            float(std::ceil(S.Bottom + e))};
}

bool FiniteRect(const TRectF& R) {
    return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// --- THtCanvasClass

THtCanvas* THtCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    // The unique_ptr frees the canvas if AfterConstruction throws; release then hands ownership to
    // the caller.
    std::unique_ptr<THtCanvas> c(new THtCanvas(ACanvas));
    c->AfterConstruction();
    return c.release();
}

// Drawing code asks ClassType() for these classes, so overriding one of them is enough to change
// the objects that the default drawing makes and passes on.
const THtBrushClass* THtCanvasClass::BrushClass() const { return &THtBrush::StaticClass(); }
const THtPenClass* THtCanvasClass::PenClass() const { return &THtPen::StaticClass(); }
const THtFontClass* THtCanvasClass::FontClass() const { return &THtFont::StaticClass(); }
const THtImageClass* THtCanvasClass::ImageClass() const { return &THtImage::StaticClass(); }
const THtMatrixClass* THtCanvasClass::MatrixClass() const { return &THtMatrix::StaticClass(); }
const THtPathClass* THtCanvasClass::PathClass() const { return &THtPath::StaticClass(); }
const THtPageClass* THtCanvasClass::PageClass() const { return &THtPage::StaticClass(); }
const THtBitmapClass* THtCanvasClass::BitmapClass() const { return &THtBitmap::StaticClass(); }

// hcfSupportsTextLayouts is left out, which matches CreateTextObject answering null below.
THtCanvasFlags THtCanvasClass::GetFlags() const {
    return THtCanvasFlags{hcfNeedBuffer, hcfCacheTextWidth, hcfScaleCanvasDrawing};
}

void THtCanvasClass::RegisterCustomFont(const UString&, const UString&) const {}
void THtCanvasClass::RegisterCustomFontData(const UString&, TStream*) const {}
void THtCanvasClass::GetFonts(TStrings*) const {}
THtFont* THtCanvasClass::GetFont(const UString&, int32_t, THtFontStyles, float) const { AbstractCall(); }
bool THtCanvasClass::HasFont(const UString&) const { AbstractCall(); }
std::vector<uint8_t> THtCanvasClass::ImageListItemtoBytes(TObject*, int32_t) const { return {}; }
UString THtCanvasClass::ImageListItemtoString(TObject*, int32_t) const { return UString(); }
float THtCanvasClass::MeasureString(const UString&, const THtFont*, float, int32_t, int32_t) const { AbstractCall(); }
bool THtCanvasClass::PointInPath(float, float, const THtPath*) const { return false; }
bool THtCanvasClass::PointOnPath(float, float, const THtPath*, float) const { return false; }

// --- THtCanvas

const THtCanvasClass& THtCanvas::StaticClass() {
    // A function-local static is built on first use, so the parent's class object exists before
    // this one whatever the order in which source files are initialised.
    static const THtCanvasClass cls("THtCanvas", &TObject::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvas::ClassType() const { return &StaticClass(); }

THtCanvas::~THtCanvas() = default;

// This can't be done in the constructor: there ClassType() would still answer THtCanvas's class,
// and the matrix would not be of the back-end's kind. The numbers are the identity matrix.
void THtCanvas::AfterConstruction() {
    TObject::AfterConstruction();
    RootMatrix.reset(ClassType()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
}

// Going through ClassType() gives DrawPath and FillPath a path of the back-end's own class.
std::unique_ptr<THtPath> THtCanvas::NewPath() const { return std::unique_ptr<THtPath>(ClassType()->PathClass()->Create(false)); }

THtPage* THtCanvas::GetPage(int32_t Index) {
    // The negative test must stay ahead of the cast to size_t, which would turn -1 into a huge
    // index. The canvas keeps ownership of the page it returns.
    if (Index < 0 || Index >= GetPageCount()) return nullptr;
    return fPages[static_cast<size_t>(Index)].get();
}

namespace {

// The tiles k of one axis, at Start + Tile * k - Phase for k from 0 to
// ceil(Extent / Tile), that can meet [Lo, Hi): one more on each side than
// the arithmetic says, so that rounding never loses a tile (the exact test
// drops the extra ones). An axis that does not repeat has its one tile.
std::pair<int64_t, int64_t> TileSpan(bool Repeat, double Start, double Extent, double Tile, double Phase, double Lo,
                                     double Hi) {
    // Tile 0 lies at Start - Phase, and the caller draws it without testing whether it shows.
    if (!Repeat) return {0, 0};
    // Far more tiles than any surface shows; keeps the counts integers.
    constexpr double kMaxTiles = 1e15;
    // This is the highest index, not a count. The caller passes an Extent of at least 0, so last
    // is never negative and the clamps below have a valid range.
    const double last = std::min(std::ceil(Extent / Tile), kMaxTiles);
    // With Start 0, Extent 100, Tile 30, Phase 10 and a visible span of 65 to 75, last is 4, first
    // is 2 - 1 = 1 and end is 3. Those tiles start at 20, 50 and 80, and the caller's exact test
    // keeps just the one at 50. Clamping before the cast also makes an infinite bound harmless to
    // the integer conversion.
    const double first = std::clamp(std::floor((Lo - Start + Phase) / Tile) - 1, 0.0, last);
    const double end = std::clamp(std::ceil((Hi - Start + Phase) / Tile), 0.0, last);
    return {static_cast<int64_t>(first), static_cast<int64_t>(end)};
}

}  // namespace

void THtCanvas::DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                            bool RepeatY, float Opacity, float) {
    // Smaller tiles would divide by (nearly) zero and multiply the draws without end.
    if (!(W >= 1) || !(H >= 1) || !std::isfinite(W) || !std::isfinite(H)) return;
    if (!std::isfinite(R.Left) || !std::isfinite(R.Top) || !std::isfinite(R.Right) || !std::isfinite(R.Bottom)) return;
    // Brings an origin into 0 up to the tile size, so that the first tile starts at or before the
    // box's edge and leaves no gap. For a tile of 30, an origin of 70 gives 10 and one of -10
    // gives 20.
    auto phase = [](double o, double t) {
        if (!std::isfinite(o)) return 0.0;
        double p = o - t * std::trunc(o / t);
        if (p < 0) p += t;
        return p;
    };
    const double ox = phase(Origin.X, W), oy = phase(Origin.Y, H);
    // PositionBox can push Left past Right, or Top past Bottom; the lower limit of 0 keeps
    // TileSpan's range valid for such a box.
    const double bw = std::max(0.0, double(R.Right) - R.Left), bh = std::max(0.0, double(R.Bottom) - R.Top);
    // What can show: the box, cut to the clip when there is one.
    double left = R.Left, top = R.Top, right = R.Right, bottom = R.Bottom;
    TRectF clip;
    // A clip with a NaN side is ignored, while infinite sides are accepted because they merely
    // leave that side to the box.
    if (GetClipBounds(clip) && !std::isnan(clip.Left) && !std::isnan(clip.Top) && !std::isnan(clip.Right) &&
        !std::isnan(clip.Bottom)) {
        left = std::max(left, double(clip.Left));
        top = std::max(top, double(clip.Top));
        right = std::min(right, double(clip.Right));
        bottom = std::min(bottom, double(clip.Bottom));
    }
    const auto [firstCol, lastCol] = TileSpan(RepeatX, R.Left, bw, W, ox, left, right);
    const auto [firstRow, lastRow] = TileSpan(RepeatY, R.Top, bh, H, oy, top, bottom);
    for (int64_t r = firstRow; r <= lastRow; ++r) {
        // Each position is worked out from the index, in double, so rounding errors do not add up
        // over a long row of tiles.
        const double y = R.Top + double(H) * r - oy;
        // Tiles that do not meet the box and the clip would be clipped away anyway.
        if (RepeatY && (y + H <= top || y >= bottom)) continue;
        for (int64_t c = firstCol; c <= lastCol; ++c) {
            const double x = R.Left + double(W) * c - ox;
            if (RepeatX && (x + W <= left || x >= right)) continue;
            // Tiles at the edges are drawn whole, so the parts that overhang R are cut only if a
            // clip is in force.
            DrawImage(Image, MakeRectF(float(x), float(y), W, H), Opacity);
        }
    }
}

// Only stores the values; RootMatrix keeps its earlier contents until EndScene.
void THtCanvas::BeginScene(const TRect&, const TRect&, float OffsetX, float OffsetY, float AScale) {
    FScale = AScale;
    FOffsetX = OffsetX;
    FOffsetY = OffsetY;
}

// BeginScene has to come first, since FScale starts at 0 and would scale everything to nothing.
// The matrix is reset before use so that scenes do not build on each other. With a scale of 2 and
// offsets of 10 and 5, Translate receives 20 and 10.
void THtCanvas::EndScene() {
    if (!RootMatrix) return;
    RootMatrix->Reset();
    if (FScale != 1) RootMatrix->Scale(FScale, FScale);
    RootMatrix->Translate(FOffsetX * FScale, FOffsetY * FScale);
}

void THtCanvas::CachedDraw(TObject*, const TRectF&, float, float, uint32_t, float) {}
void THtCanvas::IntersectClip(const TRectF&) {}
void THtCanvas::IntersectClip(const THtPath*) {}
void THtCanvas::SetClip(const TRectF&) {}
// On false, DoFillImage limits its tiles by the box alone, so a back-end that can report its clip
// saves draws on tall backgrounds.
bool THtCanvas::GetClipBounds(TRectF&) const { return false; }
void THtCanvas::SetSmoothingMode(bool) {}
void THtCanvas::SetCompositingMode(bool) {}
void THtCanvas::DrawPath(const THtPen*, const THtPath*) { AbstractCall(); }
void THtCanvas::FillPath(const THtBrush*, const THtPath*) { AbstractCall(); }

// The path dies when this returns, here and in the other shape methods, so an override of DrawPath
// or FillPath must not keep the pointer.
void THtCanvas::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    auto path = NewPath();
    path->AddLine(x1, y1, x2, y2);
    DrawPath(Pen, path.get());
}

void THtCanvas::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    auto path = NewPath();
    path->AddArc(x, y, w, h, StartAngle, SweepAngle, 1.0f);
    DrawPath(Pen, path.get());
}

// Recorded drawing lists are replayed by the recording canvas's image class.
void THtCanvas::DrawImage(THtImage* Image, const TRectF& R, float) {
    // Only recorded images are the base's; every other kind is the back-end's.
    auto* meta = dynamic_cast<THtImageMeta*>(Image);
    // A null Image ends here too, because dynamic_cast of a null pointer gives null.
    if (!meta || !meta->Meta) return;
    // The clip and transformations below belong to this image alone. They are undone on both ways
    // out, since playback may throw.
    SaveState();
    try {
        // R is in the caller's coordinates, so the clip must be set before the origin moves to R's
        // corner.
        IntersectClip(R);
        if (R.Left != 0 || R.Top != 0) TranslateTransform(R.Left, R.Top);
        // One factor, taken from the widths, serves both axes: a recording 200 wide drawn into 100
        // is scaled by 0.5, and whatever is then too tall is left to the clip. Comparing the
        // rounded width avoids a needless scaling at, say, 200.3, and the test for a positive
        // width avoids dividing by zero.
        if (meta->Width > 0 && Round32(RWF(R)) != meta->Width) {
            const float scale = RWF(R) / static_cast<float>(meta->Width);
            ScaleTransform(scale, scale);
        }
        meta->Meta->Play(this);
    } catch (...) {
        RestoreState();
        throw;
    }
    RestoreState();
}

void THtCanvas::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    auto path = NewPath();
    // Short of a full turn: some back-ends draw nothing for start = end.
    path->AddArc(x, y, w, h, 0, 359.9f, 1.0f);
    path->CloseFigure();
    FillPath(Brush, path.get());
}

void THtCanvas::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddArc(x, y, w, h, 0, 360, 1.0f);
    path->CloseFigure();
    DrawPath(Pen, path.get());
}

void THtCanvas::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddRectangle(x, y, w, h);
    FillPath(Brush, path.get());
}

void THtCanvas::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddRectangle(x, y, w, h);
    DrawPath(Pen, path.get());
}

// Forwards to the virtual form with four numbers, so an override of that one serves both.
void THtCanvas::FillRectangle(const THtBrush* Brush, const TRectF& R) {
    FillRectangle(Brush, R.Left, R.Top, RWF(R), RHF(R));
}

void THtCanvas::DrawRectangle(const THtPen* Pen, const TRectF& R) {
    DrawRectangle(Pen, R.Left, R.Top, RWF(R), RHF(R));
}

void THtCanvas::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    // Half the pen width is taken off each side so that the stroke stays inside R. For R of 0, 0,
    // 100, 40 and a pen of 2, the centre line runs from 1 to 99 and from 1 to 39.
    const float w = Pen ? Pen->Width() : 0;
    const float left = R.Left + w / 2, top = R.Top + w / 2, right = R.Right - w / 2, bottom = R.Bottom - w / 2;
    // Wider radii would make the top and bottom lines run backwards.
    if (2 * RadiusX >= right - left) {
        DrawEllipse(Pen, R.Left, R.Top, RWF(R), RHF(R));
        return;
    }
    // A vertical radius past half the height would run the side lines backwards.
    RadiusY = std::min(RadiusY, std::max(0.0f, (bottom - top) / 2));
    const float dx = std::min(2 * RadiusX, RWF(R));
    const float dy = std::min(2 * RadiusY, RHF(R));
    // Each arc starts w degrees early and ends w degrees late, overlapping the side lines so that
    // no seam shows between the separate strokes. A pen of 2 sweeps 94 degrees, the first arc
    // going from 178 to 272.
    const float sweep = 90 + 2 * w;
    DrawArc(Pen, left, top, dx, dy, 180 - w, sweep);
    DrawLine(Pen, left + RadiusX, top, right - RadiusX, top);
    DrawArc(Pen, right - dx, top, dx, dy, 270 - w, sweep);
    DrawLine(Pen, right, top + RadiusY, right, bottom - RadiusY);
    DrawArc(Pen, right - dx, bottom - dy, dx, dy, 360 - w, sweep);
    DrawLine(Pen, right - RadiusX, bottom, left + RadiusX, bottom);
    DrawArc(Pen, left, bottom - dy, dx, dy, 90 - w, sweep);
    DrawLine(Pen, left, top + RadiusY, left, bottom - RadiusY);
}

void THtCanvas::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    auto path = NewPath();
    path->AddRoundRect(R, RadiusX, RadiusY);
    FillPath(Brush, path.get());
}

namespace {
uint32_t ControlPenColor(bool Hover, bool Disabled) {
    // Disabled is tested first, so hovering does not change a disabled control.
    if (Disabled) return 0xFFAAAAAA;
    return Hover ? 0xFF000050 : 0xFF000000;
}
}  // namespace

void THtCanvas::DrawCheck(const TRectF& R, bool Checked, bool, bool HOver, bool Disabled) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(ControlPenColor(HOver, Disabled), 1.0f));
    DrawRectangle(pen.get(), R.Left + 1, R.Top + 1, RWF(R) - 2, RHF(R) - 2);
    if (!Checked) return;
    pen->SetWidth(2);
    // The offsets are fixed pixels that suit a box of about 13: there the tick goes from 4, 5 to
    // 6, 8 and up to 11, 3. The first two points are measured from the bottom and the last from
    // the top, so a taller box stretches the long stroke.
    DrawLine(pen.get(), R.Left + 4, R.Bottom - 8, R.Left + 6, R.Bottom - 5);
    DrawLine(pen.get(), R.Left + 6, R.Bottom - 5, R.Left + 11, R.Top + 3);
}

void THtCanvas::DrawRadio(const TRectF& R, bool Checked, bool, bool Hover, bool Disabled) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(ControlPenColor(Hover, Disabled), 1.0f));
    std::unique_ptr<THtBrush> brush(ClassType()->BrushClass()->Create(0xFF000000));
    DrawEllipse(pen.get(), R.Left, R.Top, RWF(R) - 3, RHF(R) - 3);
    // The dot keeps a gap of 3 to the ring on each side: in a box of 13 the ring spans 0 to 10 and
    // the dot 3 to 7. Its brush stays black whatever the state.
    if (Checked) FillEllipse(brush.get(), R.Left + 3, R.Top + 3, RWF(R) - 9, RHF(R) - 9);
}

void THtCanvas::DrawButton(const TRectF& R, bool, bool Active, bool Hover, bool) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(Active ? 0xFF505090 : 0xFF909090, 1.0f));
    std::unique_ptr<THtBrush> brush(ClassType()->BrushClass()->CreateGradient(R, 0, 0, 1.0f));
    uint32_t top = 0xFFEEEEEE, bottom = 0xFFDDDDDD;
    // Active wins over Hover, and Hover changes the fill but not the border colour.
    if (Active) {
        top = 0xFFE3F9FF;
        bottom = 0xFFA5D0E5;
    } else if (Hover) {
        top = 0xFFE3F9FF;
        bottom = 0xFFBADFF0;
    }
    // Two stops at 0.5 make a hard step in the middle.
    brush->SetGradientColors({0, 0.5f, 0.5f, 1}, {top, top, bottom, bottom});
    FillRoundRect(brush.get(), R, 5, 5);
    // The outline follows the fill, which reaches R's edges and would otherwise cover the stroke.
    RoundRect(pen.get(), R, 5, 5);
}

void THtCanvas::DrawWavyLine(float x1, float y1, float x2, float, const THtPen* Pen) {
    // With an infinite end the loop below would never finish.
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1)) return;
    auto path = NewPath();
    path->MoveTo(x1, y1 + 1);
    // In double: a float of large magnitude would not grow by 6 and never end.
    for (double x = x1; x < x2; x += 6) {
        // From 0 to 10 the points lie at 0, 3, 6 and 9, alternately below and above y1. A rise
        // that would pass x2 is cut to end there, and a fall that would reach or pass it is left
        // out.
        path->LineTo(float(std::min<double>(x2, x + 3)), y1 - 1);
        if (x + 6 < x2) path->LineTo(float(std::min<double>(x2, x + 6)), y1 + 1);
    }
    DrawPath(Pen, path.get());
}

void THtCanvas::DrawString(const UString&, const TRectF&, THtFont*, int32_t, int32_t, bool, bool) { AbstractCall(); }

THtTextObject* THtCanvas::CreateTextObject(const UString&, THtFont*, const TRectF&, int32_t, int32_t, bool, bool) {
    return nullptr;
}
void THtCanvas::DrawTextObject(THtTextObject*, const TRectF&, THtFont*) {}
void THtCanvas::DrawLink(const TRectF&, const UString&, bool) {}

// This and the next two methods wrap their change in a temporary matrix and combine it through
// MatrixTransform, so a back-end need override only that one, without keeping the matrix.
void THtCanvas::ScaleTransform(float XScale, float YScale) {
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->Create(XScale, 0, 0, YScale, 0, 0));
    MatrixTransform(m.get(), true);
}

void THtCanvas::TranslateTransform(float XOffset, float YOffset) {
    // A zero move would be an identity matrix, so making one is saved.
    if (XOffset == 0 && YOffset == 0) return;
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->Create(1, 0, 0, 1, XOffset, YOffset));
    MatrixTransform(m.get(), true);
}

void THtCanvas::RotateTransform(float Angle) {
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->CreateRotation(Angle));
    MatrixTransform(m.get(), true);
}

void THtCanvas::MatrixTransform(const THtMatrix*, bool) {}
void THtCanvas::DrawShadow(const THtPath*, const THtShadowProps&) {}

void THtCanvas::DrawTextShadow(const UString& s, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis,
                               float HOffset, float VOffset, float, uint32_t ShadowColor) {
    // Without a font neither the shadow nor the text is drawn.
    if (!Font) return;
    const uint32_t color = Font->Color;
    const int32_t len = static_cast<int32_t>(s.size());
    Font->SetColor(ShadowColor, Font->Opacity, 0);
    {
        // The font is shared: its colour comes back even when drawing fails.
        Finally restore([&] { Font->SetColor(color, Font->Opacity, 0); });
        TRectF shifted = R;
        ROffset(shifted, HOffset, VOffset);
        DrawString(s, shifted, Font, 1, len, RTL, Ellipsis);
    }
    // The text comes second so that it lies over its shadow. The inner block has ended by now, so
    // the font has its own colour back.
    DrawString(s, R, Font, 1, len, RTL, Ellipsis);
}

void THtCanvas::BlurRect(const TRectF&, const THtPath*, float) {}

namespace {

// Moves the box's left and top as the background position says, for a drawn size w x h.
void PositionBox(TRectF& Box, float w, float h, const TElementBackground& B) {
    // Centre is tested first, then right, then a pixel offset; otherwise the box stays put. In a
    // box from 0 to 100 a width of 30 gives a Left of 35 when centred and 70 at the right. A width
    // of 140 centres at -20, overhanging equally on both sides. Right and Bottom are not moved.
    const TMeasure& px = B.PositionX;
    if (px.Flags.Contains(mfCenter))
        Box.Left += (Box.Right - Box.Left - w) / 2;
    else if (px.Flags.Contains(mfRight))
        Box.Left = Box.Right - w;
    else if (px.Flags.Contains(mfNotAuto) && !px.Flags.Contains(mfLeft))
        Box.Left += static_cast<float>(px.GetPixels());
    const TMeasure& py = B.PositionY;
    if (py.Flags.Contains(mfCenter))
        Box.Top += (Box.Bottom - Box.Top - h) / 2;
    else if (py.Flags.Contains(mfBottom))
        Box.Top = Box.Bottom - h;
    else if (py.Flags.Contains(mfNotAuto) && !py.Flags.Contains(mfTop))
        Box.Top += static_cast<float>(py.GetPixels());
}

}  // namespace

void THtCanvas::FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                          const TElementBackground& Background, float Opacity, float Radius) {
    // The height test also protects the division for the ratio below.
    if (!Image || Image->Width < 1 || Image->Height < 1) return;
    TRectF box = R;
    const float rw = RWF(R), rh = RHF(R);
    if (Background.BackgroundSize == bsCover || Background.BackgroundSize == bsContain) {
        const bool contain = Background.BackgroundSize == bsContain;
        const float ratio = static_cast<float>(Image->Width) / static_cast<float>(Image->Height);
        // wf is the width at the box's full height and hf the height at its full width. An image
        // of 200 x 100 in a box of 100 x 100 gives wf 200 and hf 50, so contain draws 100 x 50 and
        // cover draws 200 x 100. Cover thus reaches past the box, and nothing here clips it.
        const float wf = rh * ratio, hf = rw / ratio;
        float w, h;
        if (wf > rw) {
            w = contain ? rw : wf;
            h = contain ? hf : rh;
        } else {
            w = contain ? wf : rw;
            h = contain ? rh : hf;
        }
        PositionBox(box, w, h, Background);
        DrawImage(Image, MakeRectF(box.Left, box.Top, w, h), Opacity);
        return;
    }
    float w = static_cast<float>(Image->Width), h = static_cast<float>(Image->Height);
    if (Background.SizeX.Flags.Contains(mfNotAuto)) w = static_cast<float>(Background.SizeX.GetPixels());
    if (Background.SizeY.Flags.Contains(mfNotAuto)) h = static_cast<float>(Background.SizeY.GetPixels());
    // A tile under one pixel shows nothing.
    if (!(w >= 1) || !(h >= 1)) return;
    PositionBox(box, w, h, Background);
    const TBackgroundRepeat rep = Background.BgRepeat;
    if (rep == brNoRepeat) {
        DrawImage(Image, MakeRectF(box.Left, box.Top, w, h), Opacity);
        return;
    }
    // The two flags let brRepeatX and brRepeatY tile along one axis, with a single tile on the
    // other.
    DoFillImage(Image, w, h, box, PointF(OriginDeltaX, OriginDeltaY), rep == brRepeat || rep == brRepeatX,
                rep == brRepeat || rep == brRepeatY, Opacity, Radius);
}

void THtCanvas::CopyRect(const TRectF&, const TRectF&) {}

void THtCanvas::SetImageColorMatrix(const THtColorMatrix& CM) {
    // Allocated on the first call and overwritten afterwards, so a pointer from ImageColorMatrix
    // stays the same across calls. A null member means that no matrix has been set.
    if (!fImageColorMatrix) fImageColorMatrix = std::make_unique<THtColorMatrix>();
    *fImageColorMatrix = CM;
}

}  // namespace qmt
