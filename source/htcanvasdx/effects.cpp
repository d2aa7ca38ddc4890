// Box shadows: the shape and its mask on bitmaps of a second device context,
// blurred by the shadow or blur effect and cut by the composite effect.
#include <algorithm>
#include <cmath>
#include "htcanvasdx/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

namespace {

// Beyond this the blur changes nothing that shows.
RefPtr<ID2D1Bitmap1> TargetBitmap(ID2D1DeviceContext* DC, int32_t W, int32_t H) {
    D2D1_BITMAP_PROPERTIES1 props;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    RefPtr<ID2D1Bitmap1> b;
    // The bitmap is made without pixel data, so its contents are undefined until the first Clear.
    // DrawShadowBitmap clears each bitmap it gets from here before drawing on it. W and H must be
    // positive, because the cast to uint32_t would turn a negative size into a huge one.
    OleCheck(DC->CreateBitmap({uint32_t(W), uint32_t(H)}, nullptr, 0, props, b));
    return b;
}

}  // namespace

// Maps the four corners of the clip area, taken from its size with the origin at 0, back through
// the inverted transform and takes their bounding box, so a rotated or skewed canvas still gets a
// box that covers the whole visible area. Grow is in the units of the path, as it is added after
// the mapping. A transform without an inverse gives an empty rectangle without Grow.
TRectF THtCanvasDX::CalcClipRect(float Grow) const {
    D2D1_MATRIX_3X2_F m;
    FContext->GetTransform(m);
    if (!m.Invert()) return {};
    const float w = float(fLastClipRect.Width()), h = float(fLastClipRect.Height());
    const D2D1_POINT_2F c[4] = {m.TransformPoint({0, 0}), m.TransformPoint({w, 0}), m.TransformPoint({0, h}),
                                m.TransformPoint({w, h})};
    TRectF r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const D2D1_POINT_2F& p : c) {
        r.Left = std::min(r.Left, p.x), r.Top = std::min(r.Top, p.y);
        r.Right = std::max(r.Right, p.x), r.Bottom = std::max(r.Bottom, p.y);
    }
    return {r.Left - Grow, r.Top - Grow, r.Right + Grow, r.Bottom + Grow};
}

// On both paths; blur 0 gives a sharp offset copy.
void THtCanvasDX::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    if (!FContext || !Path || !D2DHelper()->D2D1Device() || !FiniteRect(Props.R)) return;
    if (!std::isfinite(Props.HOffset) || !std::isfinite(Props.VOffset)) return;
    DrawShadowBitmap(Path, Props);
}

// Builds the shadow in a bitmap just large enough for its visible part plus a margin of m pixels
// on each side for the blur to run out in. A blur of 4 gives m = 12, so a box 100 wide needs 124
// pixels before clipping.
void THtCanvasDX::DrawShadowBitmap(const THtPath* Path, const THtShadowProps& Props) {
    const float blur = ShadowBlur(Props.Blur);
    const int32_t m = int32_t(std::ceil(3 * blur));
    const TRectF V = CalcClipRect(float(Round32(2 * blur)));
    const TRectF& R = Props.R;
    const TRectF SR{R.Left + Props.HOffset, R.Top + Props.VOffset, R.Right + Props.HOffset, R.Bottom + Props.VOffset};
    // Only the visible part of the shadow is made.
    double width = std::ceil(double(R.Right) - R.Left) + 2 * m, height = std::ceil(double(R.Bottom) - R.Top) + 2 * m;
    // cx and cy are the whole pixels cut off at the left and top. They have to enter both
    // translations below and the final position, or the shadow would shift. With V.Left 30.7 and
    // SR.Left 10, cx is 20 and the width shrinks by 20. A cut at the right or bottom changes the
    // size alone.
    double cx = 0, cy = 0;
    if (V.Left > SR.Left) cx = std::trunc(double(V.Left) - SR.Left), width -= cx;
    if (V.Top > SR.Top) cy = std::trunc(double(V.Top) - SR.Top), height -= cy;
    if (V.Right < SR.Right) width -= std::trunc(double(SR.Right) - V.Right);
    if (V.Bottom < SR.Bottom) height -= std::trunc(double(SR.Bottom) - V.Bottom);
    cx = std::round(cx), cy = std::round(cy);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes. The limit is tested on 64-bit values, before the size is narrowed to int32_t.
    if (!(width > 0) || !(height > 0) || !gfx::IsImageSizeAllowed(int64_t(width), int64_t(height))) return;
    const int32_t w = int32_t(width), h = int32_t(height);
    std::unique_ptr<THtPathDX> temp;
    ID2D1Geometry* g = GeometryOf(Path, temp);
    if (!g) return;
    RefPtr<ID2D1DeviceContext> dc;
    OleCheck(D2DHelper()->D2D1Device()->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, dc));
    RefPtr<ID2D1SolidColorBrush> brush;
    OleCheck(dc->CreateSolidColorBrush({0, 1, 0, 1}, nullptr, brush));
    // B: the shape where it stands, for cutting the shadow.
    RefPtr<ID2D1Bitmap1> mask = TargetBitmap(dc.get(), w, h);
    dc->SetTarget(mask.get());
    dc->BeginDraw();
    dc->Clear(nullptr);
    // The mask lies back from the shadow by the offsets, which puts it under the original shape.
    // With R.Left 10, HOffset 5, m 12 and cx 0, the shape begins at pixel 7 here and at pixel 12
    // in the shadow bitmap; the result is drawn at x = 3, so they land at 10 and 15.
    dc->SetTransform(D2D1_MATRIX_3X2_F::Translation(float(m - R.Left - cx - Props.HOffset),
                                                    float(m - R.Top - cy - Props.VOffset)));
    brush->SetColor(Props.Inset ? D2D1_COLOR_F{1, 1, 1, 1} : D2D1_COLOR_F{0, 1, 0, 1});
    dc->FillGeometry(g, brush.get());
    dc->SetTransform({});
    OleCheck(dc->EndDraw());
    // A: the shape at the shadow's place in the shadow colour (inset: all but the shape).
    D2D1_COLOR_F k = D2DColor(Props.Color);
    k.a = k.a * float(Props.Opacity) / 255;
    RefPtr<ID2D1Bitmap1> shadow = TargetBitmap(dc.get(), w, h);
    dc->SetTarget(shadow.get());
    dc->BeginDraw();
    dc->SetTransform(D2D1_MATRIX_3X2_F::Translation(float(m - R.Left - cx), float(m - R.Top - cy)));
    if (Props.Inset) {
        dc->Clear(&k);
        // Copy mode writes the transparent colour into the bitmap and so punches the hole. With
        // the normal source-over blend a fill of alpha 0 would change nothing.
        dc->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_COPY);
        brush->SetColor({0, 0, 0, 0});
        dc->FillGeometry(g, brush.get());
        dc->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_SOURCE_OVER);
    } else {
        dc->Clear(nullptr);
        brush->SetColor(k);
        dc->FillGeometry(g, brush.get());
    }
    dc->SetTransform({});
    OleCheck(dc->EndDraw());
    RefPtr<ID2D1Effect> blurred;
    if (Props.Inset) {
        OleCheck(dc->CreateEffect(CLSID_D2D1GaussianBlur, blurred));
        OleCheck(blurred->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, blur));
        OleCheck(blurred->SetValue(D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION, uint32_t(D2D1_GAUSSIANBLUR_OPTIMIZATION_SPEED)));
    } else {
        OleCheck(dc->CreateEffect(CLSID_D2D1Shadow, blurred));
        OleCheck(blurred->SetValue(D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, blur));
        // The opacity is in A's alpha already.
        D2D1_COLOR_F color = D2DColor(Props.Color);
        color.a = 1;
        OleCheck(blurred->SetValue(D2D1_SHADOW_PROP_COLOR, color));
    }
    blurred->SetInput(0, shadow.get());
    RefPtr<ID2D1Effect> composite;
    OleCheck(dc->CreateEffect(CLSID_D2D1Composite, composite));
    // Input 0 is the destination and input 1 the source of the composite, so the mask's alpha
    // decides what stays of the blurred shadow: the part inside the shape for an inset shadow, the
    // part outside it otherwise.
    composite->SetInput(0, blurred.get());
    composite->SetInput(1, mask.get());
    OleCheck(composite->SetValue(D2D1_COMPOSITE_PROP_MODE, uint32_t(Props.Inset ? D2D1_COMPOSITE_MODE_DESTINATION_IN
                                                                                  : D2D1_COMPOSITE_MODE_DESTINATION_OUT)));
    // The result as a bitmap, so that the DC render target draws it too.
    RefPtr<ID2D1Bitmap1> result = TargetBitmap(dc.get(), w, h);
    // Direct2D does not read a bitmap that is the current target, so the shadow bitmap has to give
    // way to the result before the effects draw from it.
    dc->SetTarget(result.get());
    dc->BeginDraw();
    dc->Clear(nullptr);
    dc->DrawImage(composite.get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_COPY);
    OleCheck(dc->EndDraw());
    dc->SetTarget(nullptr);
    const float x = float(R.Left + cx + Props.HOffset - m), y = float(R.Top + cy + Props.VOffset - m);
    const D2D1_RECT_F dest{x, y, x + float(w), y + float(h)};
    FContext->DrawBitmap(result.get(), &dest, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

}  // namespace qmt
