/*
 * Builds the panel from the base window's painting plus its caption, and publishes its properties.
 */
#include "extctrls.h"
#include "rtl/typinfo.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TPanel, TWinControl)

TPanel::TPanel(rtl::TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 41); }

void TPanel::PaintWindow(TCanvas* ACanvas) {
    TWinControl::PaintWindow(ACanvas);
    // Painted after the base, so that what the base draws does not cover the caption.
    PaintCaption(ACanvas);
}

void RegisterExtCtrlsClasses() {
    rtl::RegisterClassType<TPanel>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Published()
        .Property("Caption", &TPanel::Caption, &TPanel::SetCaption)
        .Property("Color", &TPanel::Color, &TPanel::SetColor)
        .Property("Font", &TPanel::Font, &TPanel::SetFont);
}

}  // namespace qmt::vcl
