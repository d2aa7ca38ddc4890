// Box shadows and backdrop blur: the work done on bitmaps and on the pixels
// of the target itself.
#include <algorithm>
#include <cmath>
#include "gfx/blur.h"
#include "gfx/gfxtypes.h"
#include "htcanvasGDI/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;

namespace {

// Blurs wider than this look the same as this one and would only cost.

// What device drawing wrote (opaque pixels) becomes Color with its own alpha.
void TintDrawn(vcl::TBitmap* Bitmap, uint32_t Color) {
    // The test is for any alpha at all, so a pixel is either replaced whole or left transparent.
    // The colour is premultiplied once, before the loop, as it is the same for each pixel.
    gfx::TImageSurface* s = Bitmap->Image();
    if (!s) return;
    const uint32_t p = gfx::Premultiply(Color);
    for (int32_t y = 0; y < s->Height(); ++y)
        for (int32_t x = 0; x < s->Width(); ++x)
            if (s->Pixel(x, y) >> 24) s->SetPixel(x, y, p);
}

}  // namespace

// Draws an outer shadow in four steps: fill the path opaque in a bitmap, tint it, blur it, then
// blend it onto the target with the box cut out of the clip. Inset shadows branch off to
// DrawInsetShadow.
void THtCanvasGDI::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    if (!Canvas || !Path || !FiniteRect(Props.R) || !std::isfinite(Props.HOffset) || !std::isfinite(Props.VOffset))
        return;
    // A device that reports no alpha blending gets no shadow, since the last step depends on it.
    if (GetDeviceCaps(DC(), SHADEBLENDCAPS) < 1) return;
    if (Props.Inset) {
        DrawInsetShadow(Path, Props);
        return;
    }
    const float blur = ShadowBlur(Props.Blur);
    // The margin kept on each side for the blur to spread into: a blur of 5 gives 10 pixels.
    const int32_t s = Round32(2 * blur);
    const TRectF& R = Props.R;
    TRect B{Round32(R.Left + Props.HOffset), Round32(R.Top + Props.VOffset), Round32(R.Right + Props.HOffset),
            Round32(R.Bottom + Props.VOffset)};
    // Only what can show: the clip, plus the margin the blur reaches across it.
    int32_t cl = 0, ct = 0;
    TRectF clip;
    if (GetClipBounds(clip) && FiniteRect(clip)) {
        // A part of the box up to s outside the clip can still blur into it, so the clip is
        // widened by s before the box is cut to it.
        const TRect reach{Round32(clip.Left) - s, Round32(clip.Top) - s, Round32(clip.Right) + s,
                          Round32(clip.Bottom) + s};
        // cl and ct remember how much was cut off at the left and top, so the path can be shifted
        // by as much later. With B.Left at -100 and reach.Left at -20, cl becomes 80.
        if (B.Left < reach.Left) cl = reach.Left - B.Left, B.Left = reach.Left;
        if (B.Top < reach.Top) ct = reach.Top - B.Top, B.Top = reach.Top;
        B.Right = std::min(B.Right, reach.Right);
        B.Bottom = std::min(B.Bottom, reach.Bottom);
    }
    B = {B.Left - s, B.Top - s, B.Right + s, B.Bottom + s};
    // A box far outside the clip has been cut to an inverted rectangle by now and ends here.
    if (B.Right <= B.Left || B.Bottom <= B.Top || !gfx::IsImageSizeAllowed(B.Width(), B.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(B.Width(), B.Height(), 0));
    {
        // The inner canvas lives in its own block so that it is finished with the bitmap before
        // the pixels are tinted and blurred.
        THtCanvasGDI bc(bitmap->Canvas());
        bc.AfterConstruction();
        // Filled by device drawing, whatever the path holds.
        bc.SetAllowGDIP(false);
        bc.BeginScene(TRect{0, 0, B.Width(), B.Height()}, TRect{0, 0, B.Width(), B.Height()}, 0, 0, 1);
        // Full alpha marks what was drawn; the real alpha of the colour comes in with TintDrawn.
        const std::unique_ptr<THtBrush> brush(THtBrush::StaticClass().Create(Props.Color | 0xFF000000));
        bc.SaveState();
        // Puts the box's left edge at s - cl in the bitmap. With s 10 and cl 80 that is -70, so
        // the cut part falls outside. The shadow offsets are left out here because B already holds
        // them.
        bc.TranslateTransform(float(s) - R.Left - float(cl), float(s) - R.Top - float(ct));
        bc.SetSmoothingMode(false);
        bc.FillPath(brush.get(), Path);
        bc.RestoreState();
        bc.EndScene();
    }
    TintDrawn(bitmap.get(), Props.Color);
    qmt::BlurRect(bitmap.get(),
                  TRect{s - cl, s - ct, Trunc32(R.Right - R.Left + float(s - cl)) + 1,
                        Trunc32(R.Bottom - R.Top + float(s - ct)) + 1},
                  blur, Props.Color, Ceil(Props.MaxBorderRadius), Props.OneBorderRadius);
    SaveState();
    Finally restore([this] { RestoreState(); });
    // The box itself shows no shadow under it.
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(Path, temp);
    p->EnsureEnded();
    // With fewer than two points there is no area to cut out, and the shadow is blended whole.
    if (p->PointCount >= 2) {
        SelectPen(DC(), GetStockPen(NULL_PEN));
        p->DrawOnDC(DC(), true);
        Check(SelectClipPath(DC(), RGN_XOR));
    }
    BLENDFUNCTION bf;
    // The opacity applies on top of the alpha already in the pixels.
    bf.SourceConstantAlpha = Props.Opacity;
    bf.AlphaFormat = AC_SRC_ALPHA;
    Check(AlphaBlend(DC(), B.Left, B.Top, B.Width(), B.Height(), bitmap->Canvas()->Handle(), 0, 0, B.Width(),
                     B.Height(), bf));
}

// Inside the border box, as the other back-ends draw it: the shadow colour
// everywhere but in the box moved by the offsets, blurred, clipped to the box.
void THtCanvasGDI::DrawInsetShadow(const THtPath* Path, const THtShadowProps& Props) {
    const float blur = ShadowBlur(Props.Blur);
    TRectF clip;
    const TRectF S = InsetShadowArea(Props.R, blur, GetClipBounds(clip) ? &clip : nullptr);
    // Written as negated comparisons so that a NaN edge also leaves here.
    if (!(S.Right > S.Left) || !(S.Bottom > S.Top)) return;
    const int32_t w = int32_t(S.Right - S.Left), h = int32_t(S.Bottom - S.Top);
    if (!gfx::IsImageSizeAllowed(w, h)) return;
    // The bitmap starts full of the shadow colour; the moved box is then cut out of it.
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(w, h, Props.Color));
    {
        std::unique_ptr<THtPathGDI> temp;
        const THtPathGDI* p = GDIPathOf(Path, temp);
        gdiplus::TGPGraphics bg(bitmap->Canvas()->Handle());
        bg.TranslateTransform(Props.HOffset - S.Left, Props.VOffset - S.Top);
        // Copying instead of blending is what makes the hole: a brush with zero alpha would change
        // nothing if it were blended.
        bg.SetCompositingMode(gdiplus::CompositingModeSourceCopy);
        bg.SetSmoothingMode(gdiplus::SmoothingModeAntiAlias);
        const gdiplus::TGPSolidBrush hole(0x00FFFFFF);
        bg.FillPath(&hole, p->GPath.get());
    }
    // Half the blur is passed on, 5 for a blur of 10; without blur the hole keeps its edge.
    if (blur > 0) gfx::GaussianBlur(*bitmap->Image(), blur / 2);
    SaveState();
    Finally restore([this] { RestoreState(); });
    // The clip uses the path where it stands, without the offsets, so the shadow stays inside the
    // box.
    IntersectClip(Path);
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = Props.Opacity;
    bf.AlphaFormat = AC_SRC_ALPHA;
    Check(AlphaBlend(DC(), Round32(S.Left), Round32(S.Top), w, h, bitmap->Canvas()->Handle(), 0, 0, w, h, bf));
}

// Takes a copy of the backdrop, blurs it and puts it back through the border path.
void THtCanvasGDI::BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius) {
    if (!Canvas || !BorderPath || !FiniteRect(R) || !std::isfinite(BlurRadius)) return;
    // The copy is larger than the box so that pixels around it take part in the blur at its edges.
    // A radius of 8, if below the cap, adds 16 on each side.
    const int32_t grow = Round32(2 * std::min(BlurRadius, kMaxShadowBlur));
    HDC dc = DC();
    const TRect B = ToDevice(dc, TRect{Round32(R.Left) - grow, Round32(R.Top) - grow, Round32(R.Right) + grow,
                                      Round32(R.Bottom) + grow});
    if (B.Right <= B.Left || B.Bottom <= B.Top || !gfx::IsImageSizeAllowed(B.Width(), B.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(B.Width(), B.Height(), 0));
    // Device pixels both ways: the way back goes without the transform.
    Check(BitBlt(bitmap->Canvas()->Handle(), 0, 0, B.Width(), B.Height(), dc, B.Left, B.Top, SRCCOPY));
    qmt::BlurRect(bitmap.get(), TRect{0, 0, B.Width(), B.Height()}, BlurRadius, 0, 10000, true);
    // The copied pixels are made opaque, or the blend below would go by whatever alpha they carry.
    GSetAlpha(bitmap.get(), 255);
    SaveState();
    Finally restore([this] { RestoreState(); });
    SelectPen(dc, GetStockPen(NULL_PEN));
    std::unique_ptr<THtPathGDI> temp;
    const THtPathGDI* p = GDIPathOf(BorderPath, temp);
    p->DrawOnDC(dc, true);
    Check(SelectClipPath(dc, RGN_AND));
    // The order matters: the path had to become the clip while the transform still applied, but B
    // is in device pixels and must be blended without it. RestoreState brings back both clip and
    // transform.
    ResetTransform();
    BLENDFUNCTION bf;
    bf.AlphaFormat = AC_SRC_ALPHA;
    Check(AlphaBlend(dc, B.Left, B.Top, B.Width(), B.Height(), bitmap->Canvas()->Handle(), 0, 0, B.Width(),
                     B.Height(), bf));
}

}  // namespace qmt
