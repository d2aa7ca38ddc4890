#include "themes.h"

namespace qmt::vcl {

namespace {

std::unique_ptr<TCustomStyleServices>& ActiveStyle() {
    static std::unique_ptr<TCustomStyleServices> style = std::make_unique<TCustomStyleServices>();
    return style;
}

}  // namespace

TCustomStyleServices* StyleServices() { return ActiveStyle().get(); }

std::unique_ptr<TCustomStyleServices> SetStyleServices(std::unique_ptr<TCustomStyleServices> Style) {
    if (!Style) Style = std::make_unique<TCustomStyleServices>();
    ActiveStyle().swap(Style);
    return Style;
}

}  // namespace qmt::vcl
