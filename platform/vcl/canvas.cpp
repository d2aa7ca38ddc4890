#include "canvas.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TCanvas, rtl::TObject)

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() {
    // The font goes before the context that may still hold it.
    if (FHandle) FHandle->SelectFont(nullptr);
}

gdi::HDC TCanvas::Handle() {
    if (!FHandle) FHandle = std::make_unique<gdi::TDeviceContext>([this] { return Surface(); });
    FHandle->SelectFont(FFont->Handle());
    return FHandle.get();
}

}  // namespace qmt::vcl
