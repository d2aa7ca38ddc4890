// Box shadows, backdrop blur and pixel copies: the work done on bitmaps and
// on the pixels of the target itself.
#include <algorithm>
#include <cmath>
#include "gfx/blur.h"
#include "htcanvasGDIP/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;
using namespace qmt::htcanvasGDIP_internal;

namespace {

// Blurs wider than this look the same as this one and would only cost.
// A temporary device context over the graphics' own pixels.
struct TTargetDC {
    // Without pixels no context is made and DC stays null.
    explicit TTargetDC(gfx::TImageSurface* Pixels) : DC(Pixels ? gdi::CreateImageDC(Pixels) : nullptr) {}
    ~TTargetDC() { gdi::DeleteDC(DC); }
    // A copy would delete the same context a second time.
    TTargetDC(const TTargetDC&) = delete;
    TTargetDC& operator=(const TTargetDC&) = delete;
    gdi::HDC DC;
};

// The device pixels a user-space rectangle covers under the matrix.
TRect DeviceRect(const TGPMatrix& M, const TRectF& R) {
    // All four corners are needed because the matrix may rotate. Turned by 90 degrees, a box 20
    // wide and 10 high covers 10 by 20 on the device, and two corners alone would not give the
    // bounds under every angle.
    TGPPointF p[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}};
    M.TransformPoints(p, 4);
    float l = p[0].X, t = p[0].Y, r = p[0].X, b = p[0].Y;
    for (const TGPPointF& q : p) l = std::min(l, q.X), t = std::min(t, q.Y), r = std::max(r, q.X), b = std::max(b, q.Y);
    return {Round32(l), Round32(t), Round32(r), Round32(b)};
}

// Areas that do not meet give a result with its edges crossed: 0 to 10 and 20 to 30 give Left 20
// and Right 10. The caller has to test for that.
TRect Intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

}  // namespace

void THtCanvasGP::FreeGraphics() {
    // A borrowed graphics belongs to the caller and stays set. An own one is cleared after
    // deletion, so the null tests in the drawing methods hold.
    if (fExternalG) return;
    delete G;
    G = nullptr;
}

void THtCanvasGP::DrawBitmap(vcl::TBitmap* Bitmap, const TRectF& Dest, float Opacity) {
    if (!G || !Bitmap || !Bitmap->Image()) return;
    const TGPBitmap pixels(Bitmap->Image());
    // From 1 up the pixels are drawn as they are. Below that the opacity scales their alpha, and
    // negative values count as 0. The canvas's image colour matrix is not applied here, unlike in
    // DrawImage.
    if (Opacity >= 1) {
        G->DrawImage(&pixels, htcanvasGDIP::R2R(Dest));
        return;
    }
    ColorMatrix cm;
    cm.m[3][3] = std::max(0.0f, Opacity);
    TGPImageAttributes attributes;
    attributes.SetColorMatrix(&cm);
    G->DrawImage(&pixels, htcanvasGDIP::R2R(Dest), 0, 0, float(Bitmap->Width()), float(Bitmap->Height()), UnitPixel, &attributes);
}

void THtCanvasGP::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    // Both kinds of shadow turn these numbers into integer bitmap sizes, which is undefined for
    // NaN and infinity, so such values end here.
    if (!G || !Path || !FiniteRect(Props.R) || !std::isfinite(Props.HOffset) || !std::isfinite(Props.VOffset)) return;
    if (Props.Inset) DrawInsetShadow(Path, Props);
    else DrawOuterShadow(Path, Props);
}

// Paints the shape on a bitmap of its own, blurs it, cuts the box out of it and draws the result.
// The margin e, twice the blur, leaves room on every side for the blur to run out.
void THtCanvasGP::DrawOuterShadow(const THtPath* Path, const THtShadowProps& Props) {
    const float blur = ShadowBlur(Props.Blur);
    const float e = 2 * blur;
    const TRectF& R = Props.R;
    TRectF S{R.Left + Props.HOffset, R.Top + Props.VOffset, R.Right + Props.HOffset, R.Bottom + Props.VOffset};
    // Only what can show: the clip, plus the margin the blur reaches across it.
    float cl = 0, ct = 0;
    TRectF clip;
    if (GetClipBounds(clip) && FiniteRect(clip)) {
        const TRectF reach{clip.Left - e, clip.Top - e, clip.Right + e, clip.Bottom + e};
        // The amounts cut off at the left and top are kept, because every position in the bitmap
        // must shift by them. With e 10, the clip at 100 and the shadow at 20, reach starts at 90
        // and cl is 70.
        if (S.Left < reach.Left) cl = reach.Left - S.Left, S.Left = reach.Left;
        if (S.Top < reach.Top) ct = reach.Top - S.Top, S.Top = reach.Top;
        S.Right = std::min(S.Right, reach.Right);
        S.Bottom = std::min(S.Bottom, reach.Bottom);
    }
    S = {S.Left - e, S.Top - e, S.Right + e, S.Bottom + e};
    if (!(S.Right > S.Left) || !(S.Bottom > S.Top)) return;
    const double w = std::ceil(double(S.Right) - S.Left), h = std::ceil(double(S.Bottom) - S.Top);
    if (!gfx::IsImageSizeAllowed(int64_t(w), int64_t(h))) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(int32_t(w), int32_t(h), 0));
    {
        THtCanvasGP bc(bitmap->Canvas());
        bc.AfterConstruction();
        bc.BeginScene(TRect{0, 0, int32_t(w), int32_t(h)}, TRect{0, 0, int32_t(w), int32_t(h)}, 0, 0, 1);
        const std::unique_ptr<THtBrush> brush(ClassType()->BrushClass()->Create(Props.Color));
        bc.SaveState();
        // The path is moved so that its box starts e from the bitmap's edge, less what was cut.
        // The shadow's offset is not in this shift: it is already in S, where the bitmap is drawn.
        bc.TranslateTransform(float(Round32(e - R.Left - cl)), float(Round32(e - R.Top - ct)));
        bc.SetSmoothingMode(false);
        bc.FillPath(brush.get(), Path);
        bc.RestoreState();
        // The qualifier is needed because the member function BlurRect hides the free one. The
        // rectangle is the box in bitmap coordinates, moved just as the path was.
        qmt::BlurRect(bitmap.get(),
                 TRect{Round32(e - cl), Round32(e - ct), Round32(R.Right - R.Left + e - cl),
                       Round32(R.Bottom - R.Top + e - ct)},
                 blur, Props.Color, Ceil(Props.MaxBorderRadius), Props.OneBorderRadius);
        // The box itself shows no shadow under it.
        bc.SaveState();
        // The bitmap stands for the shadow's place, so the box itself lies back by the offsets:
        // with HOffset 4 the hole is 4 pixels left of the painted shape.
        bc.TranslateTransform(float(Round32(e - Props.HOffset - R.Left - cl)),
                              float(Round32(e - Props.VOffset - R.Top - ct)));
        // Blending a clear colour would change nothing, so the hole is written in copy mode. It
        // has to come after the blur, which would otherwise run back into it.
        bc.SetCompositingMode(false);
        brush->SetColor(0x00FFFFFF);
        bc.SetSmoothingMode(Props.MaxBorderRadius > 0);
        bc.FillPath(brush.get(), Path);
        bc.RestoreState();
        bc.EndScene();
    }
    TGPMatrix m;
    G->GetTransform(&m);
    // Props.Opacity runs to 255, so 51 becomes 0.2.
    const float opacity = Props.Opacity / 255.0f;
    // Without a transform the bitmap is placed on whole pixels. Under any other matrix the exact
    // position is kept.
    if (m.IsIdentity())
        DrawBitmap(bitmap.get(), MakeRectF(float(Round32(S.Left)), float(Round32(S.Top)), float(w), float(h)), opacity);
    else
        DrawBitmap(bitmap.get(), MakeRectF(S.Left, S.Top, float(w), float(h)), opacity);
}

// Works the other way round from the outer shadow: the bitmap starts full of the shadow colour and
// the moved box is cut out before the blur, so the colour runs inwards from the edges.
void THtCanvasGP::DrawInsetShadow(const THtPath* Path, const THtShadowProps& Props) {
    const float blur = ShadowBlur(Props.Blur);
    TRectF clip;
    const TRectF S = InsetShadowArea(Props.R, blur, GetClipBounds(clip) ? &clip : nullptr);
    if (!(S.Right > S.Left) || !(S.Bottom > S.Top)) return;
    const double w = double(S.Right) - S.Left, h = double(S.Bottom) - S.Top;
    if (!gfx::IsImageSizeAllowed(int64_t(w), int64_t(h))) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(int32_t(w), int32_t(h), Props.Color));
    {
        // The shadow everywhere but in the box moved by the offsets.
        THtCanvasGP bc(bitmap->Canvas());
        bc.AfterConstruction();
        bc.BeginScene(TRect{0, 0, int32_t(w), int32_t(h)}, TRect{0, 0, int32_t(w), int32_t(h)}, 0, 0, 1);
        const std::unique_ptr<THtBrush> hole(ClassType()->BrushClass()->Create(0x00FFFFFF));
        // This maps user coordinates to the bitmap, whose corner stands for S, and adds the
        // shadow's offsets to the hole.
        bc.TranslateTransform(Props.HOffset - S.Left, Props.VOffset - S.Top);
        bc.SetCompositingMode(false);
        bc.FillPath(hole.get(), Path);
        bc.EndScene();
    }
    if (blur > 0) gfx::GaussianBlur(*bitmap->Image(), blur / 2);
    // The state is saved before the clip shrinks to the path. The clip keeps the shadow inside the
    // box, and the restore keeps it from cutting later drawing.
    SaveState();
    IntersectClip(Path);
    DrawBitmap(bitmap.get(), MakeRectF(S.Left, S.Top, float(w), float(h)), Props.Opacity / 255.0f);
    RestoreState();
}

// Null means that there are no pixels to work on, and BlurRect and CopyRect then do nothing. A
// borrowed graphics skips the surface comparison.
gfx::TImageSurface* THtCanvasGP::OwnPixels() const {
    if (!G || !G->Target()) return nullptr;
    // A target resized since the scene began has other pixels: wait for the next scene.
    if (!fExternalG && Canvas && Canvas->DeviceSurface() != G->Target()) return nullptr;
    return G->Target();
}

void THtCanvasGP::BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius) {
    gfx::TImageSurface* pixelsOfTarget = OwnPixels();
    if (!pixelsOfTarget || !BorderPath || !FiniteRect(R) || !std::isfinite(BlurRadius)) return;
    gfx::TImageSurface& target = *pixelsOfTarget;
    // What the rectangle covers on the device, where the pixels are.
    TGPMatrix m;
    G->GetTransform(&m);
    // The area grows by twice the radius so that its edges blur with real neighbours. A radius of
    // 8 adds 16 device pixels on each side, whatever the matrix scales by.
    const int32_t grow = Round32(2 * std::min(BlurRadius, kMaxShadowBlur));
    TRect b = DeviceRect(m, R);
    b = {b.Left - grow, b.Top - grow, b.Right + grow, b.Bottom + grow};
    // Cutting to the target keeps the copy below from reading past its pixels.
    b = Intersect(b, TRect{0, 0, target.Width(), target.Height()});
    if (b.Right <= b.Left || b.Bottom <= b.Top) return;
    const std::unique_ptr<THtBitmap> bitmap(ClassType()->BitmapClass()->Create(b.Width(), b.Height(), true));
    vcl::TBitmap* pixels = static_cast<THtBitmapGP*>(bitmap.get())->Bitmap.get();
    const TTargetDC dc(&target);
    gdi::BitBlt(pixels->Canvas()->Handle(), 0, 0, b.Width(), b.Height(), dc.DC, b.Left, b.Top, gdi::SRCCOPY);
    qmt::BlurRect(pixels, TRect{0, 0, b.Width(), b.Height()}, BlurRadius, 0, 10000, true);
    // The alpha is made full before the outside is cleared, since doing it later would make the
    // cleared part opaque again.
    GSetAlpha(pixels, 255);
    // Outside the border shape nothing of the blur shows: a copy of the
    // caller's path, in device space, with the bitmap's rectangle around it.
    std::unique_ptr<THtPathGP> temp;
    const TGPGraphicsPath* source = GPPathOf(BorderPath, temp);
    // The clone takes the transform and the extra rectangle, so the caller's path stays untouched.
    const std::unique_ptr<TGPGraphicsPath> outline(source->Clone());
    outline->Transform(&m);
    // In alternate mode the rectangle adds one crossing to every point: inside the border the
    // count becomes even and is left alone, outside it is odd and gets cleared.
    outline->SetFillMode(FillModeAlternate);
    outline->AddRectangle({float(b.Left), float(b.Top), float(b.Width()), float(b.Height())});
    {
        TGPGraphics bg(pixels->Canvas()->Handle());
        // The outline is in device pixels and the bitmap starts at b: device x 100 with b.Left 90
        // falls on column 10.
        bg.TranslateTransform(-float(b.Left), -float(b.Top));
        bg.SetCompositingMode(CompositingModeSourceCopy);
        const TGPSolidBrush clear(0x00FFFFFF);
        bg.FillPath(&clear, outline.get());
    }
    gdi::BLENDFUNCTION bf;
    bf.AlphaFormat = gdi::AC_SRC_ALPHA;
    // Cleared pixels have alpha 0 and leave the target as it was. The blend goes through the
    // temporary context, so neither the clip nor the transform of the graphics acts on it.
    gdi::AlphaBlend(dc.DC, b.Left, b.Top, b.Width(), b.Height(), pixels->Canvas()->Handle(), 0, 0, b.Width(),
                    b.Height(), bf);
}

void THtCanvasGP::CopyRect(const TRectF& RSource, const TRectF& RDest) {
    gfx::TImageSurface* target = OwnPixels();
    if (!target || !FiniteRect(RSource) || !FiniteRect(RDest)) return;
    TGPMatrix m;
    G->GetTransform(&m);
    // Both rectangles go through the current matrix, because the copy below works on device
    // pixels. Where their sizes differ, the source is stretched to fit.
    const TRect s = DeviceRect(m, RSource), d = DeviceRect(m, RDest);
    const TTargetDC dc(target);
    gdi::StretchBlt(dc.DC, d.Left, d.Top, d.Width(), d.Height(), dc.DC, s.Left, s.Top, s.Width(), s.Height(),
                    gdi::SRCCOPY);
}

}  // namespace qmt
