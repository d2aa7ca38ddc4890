// Extra controls: the panel, a container with a caption.
#pragma once
#include "controls.h"

namespace qmt::vcl {

// A panel: a container of controls filled in its colour, its caption centred.
class TPanel : public TWinControl {
    QMT_DECLARE_CLASS(TPanel)
public:
    // 185 x 41, as a new panel on a form.
    explicit TPanel(rtl::TComponent* AOwner);

protected:
    void PaintWindow(TCanvas* ACanvas) override;
};

// Registers TPanel in the type information.
void RegisterExtCtrlsClasses();

}  // namespace qmt::vcl
