// The drawing target of the control framework: what a bitmap or a window
// offers the canvas back-ends to draw on. Drawing itself goes through the
// raster engine's surface it exposes, or through the device context over it.
#pragma once
#include <memory>
#include "gdi/gdi.h"
#include "gfx/surface.h"
#include "graphics.h"
#include "rtl/object.h"
#include "rtl/types.h"

namespace qmt::vcl {

class TCanvas : public rtl::TObject {
    QMT_DECLARE_CLASS(TCanvas)
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The premultiplied 32-bit pixels drawing goes to; nil when the target
    // has none (an empty bitmap, one that is not 32-bit). The surface changes
    // when the target is resized: ask for it at every drawing.
    virtual gfx::TImageSurface* Surface() const { return nullptr; }
    // What the device context draws on: Surface(), or pixels the target
    // keeps for device drawing when it has no surface of its own.
    virtual gfx::TImageSurface* DeviceSurface() const { return Surface(); }

    // The font text is measured and drawn with through Handle.
    TFont* Font() const { return FFont.get(); }
    // What FillRect and the background of TextOut are filled with.
    TBrush* Brush() const { return FBrush.get(); }

    // Fills R with the brush (nothing for bsClear).
    void FillRect(const rtl::TRect& R);
    // A one-pixel frame inside R in the brush's colour.
    void FrameRect(const rtl::TRect& R);
    // Text in Font with its cell's top-left at (X, Y), over the brush unless bsClear.
    void TextOut(int32_t X, int32_t Y, rtl::UStringView Text);
    // Advance width of the text in Font, and the font's cell height.
    int32_t TextWidth(rtl::UStringView Text);
    int32_t TextHeight(rtl::UStringView Text);
    // The device context over Surface(), owned by the canvas. It follows the
    // target's pixels and Font as they change (unless a font is selected into it).
    gdi::HDC Handle();

protected:
    // The device context drawing goes to; a metafile canvas sets its own.
    std::unique_ptr<gdi::TDeviceContext> FHandle;

private:
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TBrush> FBrush;
};

}  // namespace qmt::vcl
