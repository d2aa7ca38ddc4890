#include "stdctrls.h"
#include "rtl/typinfo.h"
#include "themes.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TButton, TWinControl)

TButton::TButton(rtl::TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 75, 25); }

void TButton::PaintWindow(TCanvas* ACanvas) {
    TWinControl::PaintWindow(ACanvas);
    const TCustomStyleServices* style = StyleServices();
    style->DrawElement(ACanvas->Handle(), style->GetElementDetails(Enabled() ? tbPushButtonNormal : tbPushButtonDisabled),
                       ClientRect());
    PaintCaption(ACanvas);
}

void RegisterStdCtrlsClasses() {
    rtl::RegisterClassType<TButton>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Published()
        .Property("Caption", &TButton::Caption, &TButton::SetCaption)
        .Property("Font", &TButton::Font, &TButton::SetFont);
}

}  // namespace qmt::vcl
