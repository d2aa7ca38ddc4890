// The drawing target of the control framework: what a bitmap or a window
// offers the canvas back-ends to draw on. Drawing itself goes through the
// raster engine's surface it exposes.
#pragma once
#include "gfx/surface.h"
#include "rtl/object.h"

namespace qmt::vcl {

class TCanvas : public rtl::TObject {
    QMT_DECLARE_CLASS(TCanvas)
public:
    // The premultiplied 32-bit pixels drawing goes to; nil when the target
    // has none (an empty bitmap, one that is not 32-bit). The surface changes
    // when the target is resized: ask for it at every drawing.
    virtual gfx::TImageSurface* Surface() const { return nullptr; }
};

}  // namespace qmt::vcl
