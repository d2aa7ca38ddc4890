#include "syscolors.h"
#include <atomic>

namespace qmt::rtl {

namespace {

constexpr uint32_t Ref(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Index 25 is unused by the platform and reads as 0.
constexpr uint32_t kDefaults[SysColorCount] = {
    Ref(200, 200, 200),  // scroll bar
    Ref(0, 0, 0),        // desktop
    Ref(153, 180, 209),  // active caption
    Ref(191, 205, 219),  // inactive caption
    Ref(240, 240, 240),  // menu
    Ref(255, 255, 255),  // window
    Ref(100, 100, 100),  // window frame
    Ref(0, 0, 0),        // menu text
    Ref(0, 0, 0),        // window text
    Ref(0, 0, 0),        // caption text
    Ref(180, 180, 180),  // active border
    Ref(244, 247, 252),  // inactive border
    Ref(171, 171, 171),  // application work space
    Ref(0, 120, 215),    // highlight
    Ref(255, 255, 255),  // highlight text
    Ref(240, 240, 240),  // button face
    Ref(160, 160, 160),  // button shadow
    Ref(109, 109, 109),  // grey text
    Ref(0, 0, 0),        // button text
    Ref(0, 0, 0),        // inactive caption text
    Ref(255, 255, 255),  // button highlight
    Ref(105, 105, 105),  // 3D dark shadow
    Ref(227, 227, 227),  // 3D light
    Ref(0, 0, 0),        // tooltip text
    Ref(255, 255, 225),  // tooltip background
    0,
    Ref(0, 102, 204),    // hot-tracked item
    Ref(185, 209, 234),  // gradient of the active caption
    Ref(215, 228, 242),  // gradient of the inactive caption
    Ref(0, 120, 215),    // highlighted menu item
    Ref(240, 240, 240),  // menu bar
};

struct TSysColors {
    std::atomic<uint32_t> Values[SysColorCount];
    TSysColors() { Reset(); }
    void Reset() {
        for (int32_t i = 0; i < SysColorCount; ++i) Values[i].store(kDefaults[i]);
    }
};

TSysColors& SysColors() {
    static TSysColors colors;
    return colors;
}

bool Known(int32_t index) { return index >= 0 && index < SysColorCount && index != 25; }

}  // namespace

uint32_t GetSysColor(int32_t index) { return Known(index) ? SysColors().Values[index].load() : 0; }

void SetSysColor(int32_t index, uint32_t colorRef) {
    if (Known(index)) SysColors().Values[index].store(colorRef & 0x00FFFFFF);
}

void ResetSysColors() { SysColors().Reset(); }

}  // namespace qmt::rtl
