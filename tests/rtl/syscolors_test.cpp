/*
 * Checks the table of system colours: the default for an index, zero for an index without a
 * colour, and replacing and resetting entries.
 */
#include "rtl/syscolors.h"
#include <gtest/gtest.h>

using namespace qmt::rtl;

namespace {

TEST(SysColors, DefaultsAreColourReferences) {
    struct TCase {
        int32_t Index;
        uint32_t Ref;
    };
    const TCase cases[] = {
        {COLOR_BTNFACE, 0xF0F0F0},  {COLOR_WINDOW, 0xFFFFFF},     {COLOR_WINDOWTEXT, 0x000000},
        {COLOR_HIGHLIGHT, 0xD77800}, {COLOR_INFOBK, 0xE1FFFF},    {COLOR_HOTLIGHT, 0xCC6600},
        {COLOR_SCROLLBAR, 0xC8C8C8}, {COLOR_MENUBAR, 0xF0F0F0},   {COLOR_GRAYTEXT, 0x6D6D6D},
        {25, 0},                     {-1, 0},                     {SysColorCount, 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(GetSysColor(c.Index), c.Ref) << c.Index;
}

TEST(SysColors, HostCanReplaceAndReset) {
    SetSysColor(COLOR_BTNFACE, 0x123456);
    // Only the low 24 bits are kept, so 0xFF00FF00 reads back as 0x00FF00.
    SetSysColor(COLOR_WINDOW, 0xFF00FF00);  // no alpha in a colour reference
    SetSysColor(99, 0x111111);
    SetSysColor(25, 0x111111);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0x123456u);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0x00FF00u);
    EXPECT_EQ(GetSysColor(25), 0u);
    // Replaced colours outlive the test that set them, so the reset also keeps them from later
    // tests.
    ResetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
}

}  // namespace
