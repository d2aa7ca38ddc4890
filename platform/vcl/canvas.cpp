#include "canvas.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TCanvas, rtl::TObject)

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() = default;

gdi::HDC TCanvas::Handle() {
    if (!FHandle)
        FHandle = std::make_unique<gdi::TDeviceContext>([this] { return DeviceSurface(); }, [this] { return FFont->Handle(); });
    return FHandle.get();
}

}  // namespace qmt::vcl
