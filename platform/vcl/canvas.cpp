/*
 * Fills rectangles, draws one-pixel frames and text straight onto the surface the target reports,
 * and hands out a device context over the same target. The drawing methods that touch pixels fetch
 * the surface for themselves and do nothing without one. Frames and text backgrounds go through
 * FillRect, so the brush style governs them too.
 */
#include "canvas.h"
#include <cmath>
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/text.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TCanvas, rtl::TObject)

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FBrush(std::make_unique<TBrush>()) {}

TCanvas::~TCanvas() = default;

gdi::HDC TCanvas::Handle() {
    if (!FHandle)
        FHandle = std::make_unique<gdi::TDeviceContext>([this] { return DeviceSurface(); }, [this] { return FFont->Handle(); });
    return FHandle.get();
}

void TCanvas::FillRect(const rtl::TRect& R) {
    gfx::TImageSurface* s = Surface();
    if (!s || FBrush->Style() == bsClear || R.Right <= R.Left || R.Bottom <= R.Top) return;
    gfx::TContext ctx(*s);
    ctx.SetColor(ColorToARGB(FBrush->Color()));
    ctx.FillRect({double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)});
}

void TCanvas::FrameRect(const rtl::TRect& R) {
    if (R.Right <= R.Left || R.Bottom <= R.Top) return;
    // Right and Bottom are exclusive: for {0, 0, 10, 5} the bottom strip is row 4 and the right
    // strip column 9.
    FillRect({R.Left, R.Top, R.Right, R.Top + 1});
    FillRect({R.Left, R.Bottom - 1, R.Right, R.Bottom});
    FillRect({R.Left, R.Top, R.Left + 1, R.Bottom});
    FillRect({R.Right - 1, R.Top, R.Right, R.Bottom});
}

void TCanvas::TextOut(int32_t X, int32_t Y, rtl::UStringView Text) {
    gfx::TImageSurface* s = Surface();
    gdi::HFONT f = FFont->Handle();
    if (!s || !f || !f->Face() || Text.empty()) return;
    const gfx::TFontRef& face = f->Face();
    const gfx::TFontMetrics& m = face->Metrics();
    // The background has to go down first, or it would cover the glyphs.
    if (FBrush->Style() != bsClear) FillRect({X, Y, X + TextWidth(Text), Y + TextHeight(Text)});
    gfx::TContext ctx(*s);
    // Glyphs are placed by their baseline, so the ascent is added to the cell's top.
    gfx::DrawGlyphRun(ctx, gfx::ShapeText(face, Text), X, Y + m.Ascent, ColorToARGB(FFont->Color()));
}

int32_t TCanvas::TextWidth(rtl::UStringView Text) {
    gdi::HFONT f = FFont->Handle();
    if (!f || !f->Face() || Text.empty()) return 0;
    return int32_t(std::ceil(gfx::MeasureText(f->Face(), Text)));
}

int32_t TCanvas::TextHeight(rtl::UStringView) { return TextCellHeight(FFont.get()); }

}  // namespace qmt::vcl
