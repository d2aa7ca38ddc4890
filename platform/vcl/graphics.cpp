#include "graphics.h"

namespace qmt::vcl {

int32_t ColorToRGB(TColor Color) {
    if (Color < 0) return int32_t(rtl::GetSysColor(int32_t(uint32_t(Color) & 0xFFu)));
    return Color;
}

}  // namespace qmt::vcl
