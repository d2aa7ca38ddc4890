// The style services: the look controls paint with. Only the system style
// exists here; a host or a test may install another.
#pragma once
#include <cstdint>
#include <memory>
#include "gdi/gdi.h"
#include "graphics.h"
#include "rtl/object.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

enum TThemedElement : uint8_t { teButton };

// The button parts in their states, as styles draw them.
enum TThemedButton : uint8_t {
    tbButtonDontCare,
    tbButtonRoot,
    tbPushButtonNormal,
    tbPushButtonHot,
    tbPushButtonPressed,
    tbPushButtonDisabled,
    tbPushButtonDefaulted,
    tbRadioButtonUncheckedNormal,
    tbRadioButtonUncheckedHot,
    tbRadioButtonUncheckedPressed,
    tbRadioButtonUncheckedDisabled,
    tbRadioButtonCheckedNormal,
    tbRadioButtonCheckedHot,
    tbRadioButtonCheckedPressed,
    tbRadioButtonCheckedDisabled,
    tbCheckBoxUncheckedNormal,
    tbCheckBoxUncheckedHot,
    tbCheckBoxUncheckedPressed,
    tbCheckBoxUncheckedDisabled,
    tbCheckBoxCheckedNormal,
    tbCheckBoxCheckedHot,
    tbCheckBoxCheckedPressed,
    tbCheckBoxCheckedDisabled
};

// Part numbers of button elements.
constexpr int32_t BP_PUSHBUTTON = 1;
constexpr int32_t BP_RADIOBUTTON = 2;
constexpr int32_t BP_CHECKBOX = 3;

struct TThemedElementDetails {
    TThemedElement Element = teButton;
    int32_t Part = 0;
    int32_t State = 0;  // 1-based within the part: normal, hot, pressed, disabled, then checked ones
};

// The system style: styles are enabled, and every colour maps to itself.
class TCustomStyleServices : public rtl::TObject {
public:
    virtual bool Enabled() const { return true; }
    virtual bool IsSystemStyle() const { return true; }
    virtual rtl::UString Name() const { return u"Windows"; }
    // The style's colour for Color (clNone when the style has none).
    virtual TColor GetSystemColor(TColor Color) const { return Color; }

    TThemedElementDetails GetElementDetails(TThemedButton Detail) const;
    // Paints the element over R (device pixels of the context). The system
    // style draws a flat look: a square box with a tick, or a filled button;
    // false for what it cannot draw.
    virtual bool DrawElement(gdi::HDC DC, const TThemedElementDetails& Details, const rtl::TRect& R) const;
};

// The active style. Use it from the main thread.
TCustomStyleServices* StyleServices();
// Makes Style the active one (nil: the system style) and returns the previous.
std::unique_ptr<TCustomStyleServices> SetStyleServices(std::unique_ptr<TCustomStyleServices> Style);

}  // namespace qmt::vcl
