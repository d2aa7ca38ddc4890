// The canvas class and the canvas: scenes, states, clips, transforms,
// shapes, gradients, images and text.
#include <algorithm>
#include <cmath>
#include "htcanvasGDIP/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;
using namespace qmt::htcanvasGDIP_internal;

// --- THtCanvasGPClass

THtCanvas* THtCanvasGPClass::CreateFromCanvas(TObject* ACanvas) const {
    // The unique_ptr holds the canvas until AfterConstruction has run, so an exception there frees
    // it. The caller owns the pointer that is returned.
    std::unique_ptr<THtCanvasGP> c(new THtCanvasGP(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtBrushClass* THtCanvasGPClass::BrushClass() const { return &THtBrushGP::StaticClass(); }
const THtPenClass* THtCanvasGPClass::PenClass() const { return &THtPenGP::StaticClass(); }
const THtFontClass* THtCanvasGPClass::FontClass() const { return &THtFontGP::StaticClass(); }
const THtImageClass* THtCanvasGPClass::ImageClass() const { return &THtImageGP::StaticClass(); }
const THtMatrixClass* THtCanvasGPClass::MatrixClass() const { return &THtMatrixGP::StaticClass(); }
const THtPathClass* THtCanvasGPClass::PathClass() const { return &THtPathGP::StaticClass(); }
// THtCanvasGP::BlurRect casts what this class creates to THtBitmapGP without a check, so another
// class returned here would break that cast.
const THtBitmapClass* THtCanvasGPClass::BitmapClass() const { return &THtBitmapGP::StaticClass(); }

// Text widths are cached per font here, not by the layout.
THtCanvasFlags THtCanvasGPClass::GetFlags() const { return THtCanvasFlags{hcfNeedBuffer, hcfScaleCanvasDrawing}; }

// A path of this back-end answers from its VisRegion. Any other kind is converted by GPPathOf,
// with temp owning the result for the length of the test, and a path that converts to nothing
// contains no point.
bool THtCanvasGPClass::PointInPath(float x, float y, const THtPath* Path) const {
    if (auto* gp = dynamic_cast<const THtPathGP*>(Path)) return gp->VisRegion()->IsVisible(x, y);
    std::unique_ptr<THtPathGP> temp;
    const TGPGraphicsPath* p = GPPathOf(Path, temp);
    return p && p->IsVisible(x, y);
}

// The test strokes the outline with a pen w wide, so a hit lies within about w / 2 of the line.
// The pen's colour plays no part. A width that is zero, negative, infinite or NaN hits nothing.
bool THtCanvasGPClass::PointOnPath(float x, float y, const THtPath* Path, float w) const {
    std::unique_ptr<THtPathGP> temp;
    const TGPGraphicsPath* p = GPPathOf(Path, temp);
    if (!p || !std::isfinite(w) || w <= 0) return false;
    const TGPPen pen(0xFF000000, w);
    return p->IsOutlineVisible(x, y, &pen);
}

// --- THtCanvasGP

const THtCanvasGPClass& THtCanvasGP::StaticClass() {
    // Built on the first call, which also fetches the parent's class object, so neither depends on
    // the order in which static objects start up.
    static const THtCanvasGPClass cls("THtCanvasGP", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvasGP::ClassType() const { return &StaticClass(); }

// Two kinds of target are taken. For a TCanvas the graphics object is made later, by BeginScene. A
// TGPGraphics is only borrowed, and fExternalG keeps FreeGraphics from deleting it. For any other
// object neither pointer is assigned here.
THtCanvasGP::THtCanvasGP(TObject* ACanvas) : THtCanvas(ACanvas) {
    FScale = 1;
    if (auto* canvas = dynamic_cast<vcl::TCanvas*>(ACanvas)) {
        Canvas = canvas;
    } else if (auto* g = dynamic_cast<TGPGraphics*>(ACanvas)) {
        G = g;
        fExternalG = true;
    }
}

THtCanvasGP::~THtCanvasGP() { FreeGraphics(); }

void THtCanvasGP::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                             float AScale) {
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    RootMatrix->Reset();
    // A borrowed graphics has its state saved first, so that EndScene can hand it back as it was.
    // An own one is deleted and made anew from the canvas handle for each scene.
    if (fExternalG) {
        SaveState();
    } else {
        FreeGraphics();
        // A new graphics object has no saved states.
        StateStack.clear();
        if (Canvas) G = new TGPGraphics(Canvas->Handle());
    }
    if (FScale != 1) RootMatrix->Scale(FScale, FScale);
    // The offset is multiplied by the scale but the viewport's corner is not: corner 10, offset 5
    // and scale 2 give a translation of 20.
    RootMatrix->Translate(float(AViewPort.Left) + OffsetX * FScale, float(AViewPort.Top) + OffsetY * FScale);
    // The root matrix replaces the transform of the graphics instead of adding to it. An identity
    // root is not set at all, so a borrowed graphics then keeps the transform it came with.
    if (!RootMatrix->IsIdentity()) MatrixTransform(RootMatrix.get(), false);
    Prepare();
}

void THtCanvasGP::EndScene() {
    // This undoes the SaveState of BeginScene. Only the top state is restored, so saves and
    // restores made during the scene must balance. An own graphics stays alive after the scene,
    // until the next BeginScene or the destructor.
    if (fExternalG && !StateStack.empty()) RestoreState();
    THtCanvas::EndScene();
}

void THtCanvasGP::Prepare() {
    if (G) {
        G->SetSmoothingMode(SmoothingModeAntiAlias);
        G->SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
    }
    // The format is a clone because DrawString changes its flags and trimming, and the shared
    // measuring format must not change with it. LastRTL goes back to false because the flags set
    // here hold no right-to-left bit.
    SF.reset(GPMeasure()->SF->Clone());
    SF->SetFormatFlags(StringFormatFlagsNoClip | StringFormatFlagsNoWrap | StringFormatFlagsNoFitBlackBox);
    LastRTL = false;
}

// Without a graphics a 0 is pushed all the same, so that the stack's depth still matches the
// number of saves and the paired RestoreState does not throw.
void THtCanvasGP::SaveState() { StateStack.push_back(G ? G->Save() : 0); }

void THtCanvasGP::RestoreState() {
    if (StateStack.empty()) throw Exception(u"Restore from empty GDI+ state stack");
    const GraphicsState s = StateStack.back();
    StateStack.pop_back();
    if (G) G->Restore(s);
}

void THtCanvasGP::IntersectClip(const TRectF& R) {
    if (G) G->IntersectClip(htcanvasGDIP::R2R(R));
}

// The clip can only shrink here. A path that converts to nothing leaves it unchanged rather than
// clipping everything away.
void THtCanvasGP::IntersectClip(const THtPath* ClipPath) {
    std::unique_ptr<THtPathGP> temp;
    const TGPGraphicsPath* p = GPPathOf(ClipPath, temp);
    if (!G || !p) return;
    const TGPRegion region(p);
    G->IntersectClip(&region);
}

void THtCanvasGP::SetClip(const TRectF& R) {
    // Replace mode drops every earlier intersection, unlike IntersectClip, and a later
    // RestoreState is what brings the old clip back.
    if (G) G->SetClip(htcanvasGDIP::R2R(R), CombineModeReplace);
}

// R is written only when the result is true, so callers must test it first. Position and size
// become edges: X 10 and Width 30 give Right 40.
bool THtCanvasGP::GetClipBounds(TRectF& R) const {
    TGPRectF b;
    if (!G || G->GetClipBounds(&b) != Ok) return false;
    R = {b.X, b.Y, b.X + b.Width, b.Y + b.Height};
    return true;
}

void THtCanvasGP::SetSmoothingMode(bool Smooth) {
    if (G) G->SetSmoothingMode(Smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
}

void THtCanvasGP::SetCompositingMode(bool ModeOver) {
    // Source copy writes the colour together with its alpha instead of blending it. The shadow
    // code relies on this to cut clear holes with a brush whose alpha is 0.
    if (G) G->SetCompositingMode(ModeOver ? CompositingModeSourceOver : CompositingModeSourceCopy);
}

// A clear pen draws nothing (the platform's custom dashes without a pattern would be solid).
bool THtCanvasGP::Strokes(const THtPen* Pen) const { return G && Pen && Pen->Style() != hpsClear; }

void THtCanvasGP::DrawPath(const THtPen* Pen, const THtPath* Path) {
    // These holders own whatever GPPenOf and GPPathOf convert for this call, so they must live
    // until the drawing is done.
    std::unique_ptr<TGPPen> tempPen;
    std::unique_ptr<THtPathGP> tempPath;
    const TGPGraphicsPath* p = GPPathOf(Path, tempPath);
    if (Strokes(Pen) && p) G->DrawPath(GPPenOf(Pen, tempPen), p);
}

void THtCanvasGP::FillPath(const THtBrush* Brush, const THtPath* Path) {
    std::unique_ptr<THtPathGP> tempPath;
    const TGPGraphicsPath* p = GPPathOf(Path, tempPath);
    if (!G || !Brush || !p) return;
    // A radial brush needs the shape itself, so it goes to FillRadial, here with Rectangle false:
    // the centre and focus are in the path's own coordinates and the brush's offset is not used. A
    // radial brush of another back-end paints nothing.
    if (Brush->Kind == hbRadial) {
        if (auto* gp = dynamic_cast<const THtBrushGP*>(Brush)) FillRadial(gp, p, false);
        return;
    }
    std::unique_ptr<TGPBrush> temp;
    G->FillPath(GPBrushOf(Brush, temp), p);
}

// Paints a radial gradient as a path gradient over an ellipse, with the last colour wherever the
// circle does not reach. For a rectangle the brush's offset moves the centre, and its matrix and
// focus are ignored. For a path the matrix and focus count and the offset does not.
void THtCanvasGP::FillRadial(const THtBrushGP* Brush, const TGPGraphicsPath* Shape, bool Rectangle) {
    // Only stops that have both a colour and a position count, and with none nothing is painted.
    const size_t n = std::min(Brush->GradientColors.size(), Brush->GradientPositions.size());
    if (n == 0) return;
    const float ox = Rectangle ? Brush->OffsetX : 0, oy = Rectangle ? Brush->OffsetY : 0;
    const float cx = ox + Brush->CX, cy = oy + Brush->CY;
    const float r = Brush->Radius;
    const bool transformed = !Rectangle && Brush->Matrix;
    const TGPMatrix m = transformed ? GPMatrixOf(Brush->Matrix.get()) : TGPMatrix();
    // Beyond the gradient's circle the last colour continues. About its own
    // centre the gradient grows to a circle past the shape, whose outer ring
    // is the last colour: one fill paints both.
    float scale = 1;
    const bool centred = !transformed && (Rectangle || (Brush->FX == Brush->CX && Brush->FY == Brush->CY));
    if (centred && r > 0) {
        TGPRectF b;
        Shape->GetBounds(&b);
        double reach = 0;
        // The farthest corner of the bounds decides how far the circle must grow, and one more
        // unit keeps the edge inside it. With radius 50 and a corner 99 away the scale is 100 / 50
        // = 2.
        for (const double x : {double(b.X), double(b.X) + b.Width})
            for (const double y : {double(b.Y), double(b.Y) + b.Height})
                reach = std::max(reach, std::hypot(x - cx, y - cy));
        if (std::isfinite(reach) && reach + 1 > r) scale = float((reach + 1) / r);
    }
    const uint32_t last = Brush->GradientColors[n - 1];
    const TGPSolidBrush under(last);
    // A focus off the centre or a matrix rules out the enlarged circle, and a radius that is not
    // positive has nothing to enlarge. The last colour then needs a fill of its own before the
    // gradient.
    if (!centred || !(r > 0)) {
        // Opaque stops cover the last colour painted under the circle;
        // see-through ones must not show it there.
        const bool opaque = std::all_of(Brush->GradientColors.begin(), Brush->GradientColors.begin() + ptrdiff_t(n),
                                        [](uint32_t C) { return (C >> 24) == 0xFF; });
        if (opaque)
            G->FillPath(&under, Shape);
        else {
            // The circle left out is half a pixel smaller, so that no seam shows.
            TGPGraphicsPath outside(FillModeAlternate), inner;
            // In alternate mode the circle added to the shape turns into a hole. Where the circle
            // sticks out of the shape it would be filled instead, which is why the fill below is
            // clipped to the shape.
            outside.AddPath(Shape, false);
            // With a radius of 0.5 or less no hole is cut, and the last colour fills the whole
            // shape.
            const float ri = std::max(r - 0.5f, 0.0f);
            if (ri > 0) inner.AddEllipse(cx - ri, cy - ri, 2 * ri, 2 * ri);
            if (transformed) inner.Transform(&m);
            outside.AddPath(&inner, false);
            const GraphicsState state = G->Save();
            const TGPRegion region(Shape);
            G->SetClip(&region, CombineModeIntersect);
            G->FillPath(&under, &outside);
            G->Restore(state);
        }
    }
    const float R = r * scale;
    TGPGraphicsPath ellipse;
    ellipse.AddEllipse(cx - R, cy - R, 2 * R, 2 * R);
    auto pg = std::make_unique<TGPPathGradientBrush>(&ellipse);
    if (Rectangle) {
        pg->SetCenterColor(Brush->GradientColors[0]);
    } else {
        pg->SetCenterPoint({Brush->FX, Brush->FY});
        if (transformed) pg->SetTransform(&m);
    }
    // Stops run from the centre outwards; the brush counts from its boundary inwards.
    std::vector<ARGB> colors;
    std::vector<float> positions;
    // The added stop at 0, the boundary, repeats the last colour, so the ring from there to the
    // last real stop is flat.
    if (scale > 1) {
        colors.push_back(last);
        positions.push_back(0);
    }
    for (size_t i = 0; i < n; ++i) {
        colors.push_back(Brush->GradientColors[n - 1 - i]);
        // Dividing by the scale keeps each stop where it was. With radius 50 and scale 2, the stop
        // at 0.5 becomes 1 - 0.25 = 0.75 counted from the boundary at 100, which is still 25 from
        // the centre.
        positions.push_back(1 - Brush->GradientPositions[n - 1 - i] / scale);
    }
    pg->SetInterpolationColors(colors.data(), positions.data(), int32_t(colors.size()));
    // The shape painted again where it was reuses the gradient's pixels.
    if (Brush->Brush) pg->TakeKeptPixels(*Brush->Brush);
    G->FillPath(pg.get(), Shape);
    // The brush keeps the last one made.
    const_cast<THtBrushGP*>(Brush)->Brush = std::move(pg);
}

void THtCanvasGP::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    std::unique_ptr<TGPPen> temp;
    // Strokes also tests the graphics and the pen for null, so what follows it may use both.
    if (Strokes(Pen)) G->DrawLine(GPPenOf(Pen, temp), x1, y1, x2, y2);
}

void THtCanvasGP::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    std::unique_ptr<TGPPen> temp;
    if (Strokes(Pen)) G->DrawArc(GPPenOf(Pen, temp), x, y, w, h, StartAngle, SweepAngle);
}

void THtCanvasGP::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    std::unique_ptr<TGPPen> temp;
    if (Strokes(Pen)) G->DrawEllipse(GPPenOf(Pen, temp), x, y, w, h);
}

void THtCanvasGP::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!G || !Brush) return;
    // The ellipse is rebuilt as a path with one 360 degree arc, because FillRadial works on paths.
    // Going through FillPath, it takes the gradient's centre without the brush's offset.
    if (Brush->Kind == hbRadial) {
        THtPathGP path(false);
        path.MoveTo(x, y);
        path.AddArc(x, y, w, h, 0, 360, 1);
        path.CloseFigure();
        FillPath(Brush, &path);
        return;
    }
    std::unique_ptr<TGPBrush> temp;
    G->FillEllipse(GPBrushOf(Brush, temp), x, y, w, h);
}

void THtCanvasGP::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    // Written as negations, the size tests turn away NaN as well as zero and negative sizes.
    if (!G || !Brush || !(w > 0) || !(h > 0)) return;
    if (Brush->Kind == hbRadial) {
        if (auto* gp = dynamic_cast<const THtBrushGP*>(Brush)) {
            TGPGraphicsPath rect;
            rect.AddRectangle({x, y, w, h});
            FillRadial(gp, &rect, true);
        }
        return;
    }
    std::unique_ptr<TGPBrush> temp;
    G->FillRectangle(GPBrushOf(Brush, temp), x, y, w, h);
}

void THtCanvasGP::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!Strokes(Pen)) return;
    THtPen* pen = const_cast<THtPen*>(Pen);
    // The inset is worked out by hand below, so the pen's own alignment must be off or the line
    // would move in twice. The pen stays that way after the call.
    pen->SetAlignInset(false);
    const float p = Pen->Width();
    // Long dashed outlines are stroked solid.
    const THtPenStyle style = Pen->Style();
    // A clear pen has already returned above, so this switch cannot make an invisible outline
    // show. The style must change before GPPenOf reads the pen, and it is put back after the
    // stroke.
    const bool solid = (w > 1000 || h > 1000) && style != hpsSolid;
    if (solid) pen->SetStyle(hpsSolid);
    std::unique_ptr<TGPPen> temp;
    // The stroke lies centred on its line, so the line moves in by half the width. With x 10, w
    // 100 and a pen of 4 it runs from 12 to 108, and the ink covers 10 to 110.
    G->DrawRectangle(GPPenOf(Pen, temp), x + p / 2, y + p / 2, w - p, h - p);
    if (solid) pen->SetStyle(style);
}

void THtCanvasGP::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    auto* image = dynamic_cast<THtImageGP*>(Image);
    // Recorded pictures and other back-ends' images are the base's.
    if (!image) {
        THtCanvas::DrawImage(Image, R, Opacity);
        return;
    }
    if (!G || !image->Image) return;
    TGPRectF dest = htcanvasGDIP::R2R(R);
    const bool scaled = FScale != 1;
    // At any other scale than 1 the target grows by one unit each way and is drawn in high
    // quality. The mode goes back to the default at the end, not to whatever was set before.
    if (scaled) {
        dest.Width += 1;
        dest.Height += 1;
        G->SetInterpolationMode(InterpolationModeHighQuality);
    }
    if (Opacity == 1 && !HasImageMatrix()) {
        G->DrawImage(image->Image.get(), dest);
    } else {
        ColorMatrix cm = HasImageMatrix() ? fImageMatrix : ColorMatrix{};
        // This entry is the factor from source alpha to drawn alpha: an opacity of 0.5 turns alpha
        // 200 into 100. It is set on a copy, so fImageMatrix stays as it is.
        cm.m[3][3] = Opacity;
        TGPImageAttributes attributes;
        attributes.SetColorMatrix(&cm);
        G->DrawImage(image->Image.get(), dest, 0, 0, float(image->Image->GetWidth()), float(image->Image->GetHeight()),
                     UnitPixel, &attributes);
    }
    if (scaled) G->SetInterpolationMode(InterpolationModeDefault);
}

void THtCanvasGP::DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                              bool RepeatY, float Opacity, float Radius) {
    auto* image = dynamic_cast<THtImageGP*>(Image);
    if (!image) {
        THtCanvas::DoFillImage(Image, W, H, R, Origin, RepeatX, RepeatY, Opacity, Radius);
        return;
    }
    if (!G || !image->Image || !(W >= 1) || !(H >= 1) || !std::isfinite(W) || !std::isfinite(H)) return;
    const float iw = float(image->Image->GetWidth()), ih = float(image->Image->GetHeight());
    if (iw < 1 || ih < 1) return;
    std::unique_ptr<TGPTextureBrush> brush;
    if (Opacity == 1) {
        brush = std::make_unique<TGPTextureBrush>(image->Image.get(), WrapModeTile);
    } else {
        ColorMatrix cm;
        cm.m[3][3] = Opacity;
        TGPImageAttributes attributes;
        attributes.SetColorMatrix(&cm);
        brush = std::make_unique<TGPTextureBrush>(image->Image.get(), TGPRectF{0, 0, iw, ih}, &attributes);
    }
    // The tiles are anchored at the area's corner less the origin. With Left 100 and Origin.X 30 a
    // tile starts at 70, so the area begins 30 units into it.
    brush->TranslateTransform(R.Left - Origin.X, R.Top - Origin.Y);
    // The tile's size, when the background gives one.
    if (W != iw || H != ih) brush->ScaleTransform(W / iw, H / ih);
    float w = R.Right - R.Left, h = R.Bottom - R.Top;
    // The texture repeats in both directions by itself. A direction that must not repeat is held
    // back by narrowing the area: a tile 64 wide fills 63 at most.
    if (!RepeatX) w = std::min(w, W - 1);
    if (!RepeatY) h = std::min(h, H - 1);
    if (w > 0 && h > 0) G->FillRectangle(brush.get(), R.Left, R.Top, w, h);
}

void THtCanvasGP::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                             bool RTL, bool Ellipsis) {
    auto* font = OwnObject<THtFontGP>(Font);
    if (!G || !font || !font->Font || !SF) return;
    // LastRTL mirrors the direction bit in SF, so the two must change together. The flags are
    // touched only when the direction differs from the last call.
    if (RTL != LastRTL) {
        const int32_t flags = SF->GetFormatFlags();
        SF->SetFormatFlags(RTL ? flags | StringFormatFlagsDirectionRightToLeft
                               : flags & ~StringFormatFlagsDirectionRightToLeft);
        LastRTL = RTL;
    }
    const int32_t len = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    // AFirstChar counts from 1, and a length below 1 means the rest of the string: 10 characters
    // from the 4th give 10 - 4 + 1 = 7. A start outside the string draws nothing, and a length
    // past its end is cut.
    if (ALength < 1) ALength = len - AFirstChar + 1;
    if (ALength < 1 || AFirstChar < 1 || AFirstChar > len) return;
    ALength = std::min(ALength, len - AFirstChar + 1);
    // Trimming is on for this one call only. It is switched off again after the text, so no return
    // may be put in between.
    if (Ellipsis) SF->SetTrimming(StringTrimmingEllipsisCharacter);
    // The baseline on a whole pixel.
    const float x = float(Round32(R.Left));
    // With Top 10.3 and Ascent 12.4 the baseline would be at 22.7. It is rounded to 23, and y
    // becomes 10.6.
    const float y = float(Round32(double(R.Top) + font->Ascent)) - font->Ascent;
    const TGPRectF layout{x, y, R.Right - R.Left + 1 + (Ellipsis ? 3.0f : 0.0f), R.Bottom - R.Top};
    std::unique_ptr<TGPBrush> temp;
    const TGPBrush* brush = GPBrushOf(font->Brush, temp);
    G->DrawString(s.data() + (AFirstChar - 1), ALength, font->Font.get(), layout, SF.get(), brush);
    if (Ellipsis) SF->SetTrimming(StringTrimmingNone);
    // The underline is painted as a rectangle in the text's brush, across the full width of R
    // rather than the measured text. With Height 36, Descent 6 and the baseline at 23 it is 2
    // thick and its top is 23 + 3 - 1 - 0.5 = 24.5.
    if (font->Style.Contains(hfsUnderline)) {
        const float thick = float(std::ceil(font->Height / 18));
        const float top = float(Round32(y + font->Ascent + font->Descent / 2 - std::trunc(font->Height / 18) / 2)) - 0.5f;
        G->FillRectangle(brush, R.Left, top, R.Right - R.Left, thick);
    }
}

void THtCanvasGP::ScaleTransform(float XScale, float YScale) {
    THtCanvas::ScaleTransform(XScale, YScale);
    // Only the horizontal factor is kept. DrawImage reads it to pick its scaled drawing, and
    // DrawCheck to choose between the themed and the classic look.
    FScale = XScale;
}

void THtCanvasGP::MatrixTransform(const THtMatrix* M, bool Add) {
    if (!G || !M) return;
    const TGPMatrix m = GPMatrixOf(M);
    // Prepending makes the new matrix act on coordinates before the transform already in place, so
    // nested transforms work in local units. Without Add the old transform is lost.
    if (Add) G->MultiplyTransform(&m, MatrixOrderPrepend);
    else G->SetTransform(&m);
}

void THtCanvasGP::SetImageColorMatrix(const THtColorMatrix& CM) {
    THtCanvas::SetImageColorMatrix(CM);
    // A copy in the platform's own type, which DrawImage reads when HasImageMatrix says a matrix
    // is set.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) fImageMatrix.m[r][c] = CM[size_t(r)][size_t(c)];
}

// --- start-up

void htcanvasGDIP_Initialization() {
    // A default chosen earlier is kept, so this back-end takes the place only when it is free.
    if (!HtDefaultCanvasClass) HtDefaultCanvasClass = &THtCanvasGP::StaticClass();
}

void htcanvasGDIP_Finalization() { FreeUnitObjects(); }

}  // namespace qmt
