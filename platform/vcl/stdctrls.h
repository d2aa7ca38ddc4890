// Standard controls: the push button.
#pragma once
#include "controls.h"

namespace qmt::vcl {

// A button: its caption centred on a raised face; a left press released
// over it clicks it.
class TButton : public TWinControl {
    QMT_DECLARE_CLASS(TButton)
public:
    // 75 x 25, as a new button on a form.
    explicit TButton(rtl::TComponent* AOwner);

protected:
    void PaintWindow(TCanvas* ACanvas) override;
};

// Registers TButton in the type information.
void RegisterStdCtrlsClasses();

}  // namespace qmt::vcl
