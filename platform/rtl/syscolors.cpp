#include "syscolors.h"
#include <array>
#include <atomic>

namespace qmt::rtl {

namespace {

constexpr uint32_t RGB(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr std::array<uint32_t, SysColorCount> kDefaults = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(0, 0, 0),        // index 25 is not used
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),    // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// Atomic entries: drawing threads may read while the host changes a colour.
std::array<std::atomic<uint32_t>, SysColorCount>& Table() {
    static std::array<std::atomic<uint32_t>, SysColorCount> table;
    static const bool filled = [] {
        for (int32_t i = 0; i < SysColorCount; ++i) table[i].store(kDefaults[i]);
        return true;
    }();
    (void)filled;
    return table;
}

bool ValidIndex(int32_t Index) { return Index >= 0 && Index < SysColorCount; }

}  // namespace

uint32_t GetSysColor(int32_t Index) { return ValidIndex(Index) ? Table()[Index].load(std::memory_order_relaxed) : 0; }

void SetSysColor(int32_t Index, uint32_t WinColor) {
    if (ValidIndex(Index)) Table()[Index].store(WinColor & 0xFFFFFFu, std::memory_order_relaxed);
}

void ResetSysColors() {
    for (int32_t i = 0; i < SysColorCount; ++i) Table()[i].store(kDefaults[i], std::memory_order_relaxed);
}

}  // namespace qmt::rtl
