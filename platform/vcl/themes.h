// The style services: the look controls paint with. Only the system style
// exists here; a host or a test may install another.
#pragma once
#include <memory>
#include "graphics.h"
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

// The system style: styles are enabled, and every colour maps to itself.
class TCustomStyleServices : public rtl::TObject {
public:
    virtual bool Enabled() const { return true; }
    virtual bool IsSystemStyle() const { return true; }
    virtual rtl::UString Name() const { return u"Windows"; }
    // The style's colour for Color (clNone when the style has none).
    virtual TColor GetSystemColor(TColor Color) const { return Color; }
};

// The active style. Use it from the main thread.
TCustomStyleServices* StyleServices();
// Makes Style the active one (nil: the system style) and returns the previous.
std::unique_ptr<TCustomStyleServices> SetStyleServices(std::unique_ptr<TCustomStyleServices> Style);

}  // namespace qmt::vcl
