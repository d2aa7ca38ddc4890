/*
 * Checks how colour constants turn into RGB values and how the active style is exchanged. Both the
 * system colour table and the style are shared by the whole process, so each test restores the
 * defaults before it ends; otherwise later tests would see its changes.
 */
#include "vcl/graphics.h"
#include <gtest/gtest.h>
#include "vcl/themes.h"

using namespace qmt::vcl;

namespace {

TEST(GraphicsTest, SystemColoursResolveThroughTheSystemTable) {
    struct TCase {
        TColor Color;
        int32_t RGB;
    };
    // Red is the lowest byte of a TColor, so clRed is 0x0000FF. A system colour has 0xFF in the
    // top byte and the table index below it.
    const TCase cases[] = {
        {clBtnFace, int32_t(qmt::rtl::GetSysColor(qmt::rtl::COLOR_BTNFACE))},
        {clWindowText, int32_t(qmt::rtl::GetSysColor(qmt::rtl::COLOR_WINDOWTEXT))},
        {clMenuBar, int32_t(qmt::rtl::GetSysColor(qmt::rtl::COLOR_MENUBAR))},
        {clRed, 0x0000FF},
        {clNone, 0x1FFFFFFF},  // not a system colour: unchanged
        {SysColor(200), 0},    // an unknown index
    };
    for (const TCase& c : cases) EXPECT_EQ(ColorToRGB(c.Color), c.RGB) << std::hex << c.Color;
    EXPECT_EQ(clBtnFace, TColor(0xFF00000F));
    qmt::rtl::SetSysColor(qmt::rtl::COLOR_BTNFACE, 0x00123456);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0x00123456);
    qmt::rtl::ResetSysColors();
}

TEST(GraphicsTest, TheSystemStyleIsActiveUntilAnotherIsInstalled) {
    TCustomStyleServices* system = StyleServices();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->Enabled());
    EXPECT_TRUE(system->IsSystemStyle());
    EXPECT_EQ(system->GetSystemColor(clBtnFace), clBtnFace);

    struct TDark : TCustomStyleServices {
        bool IsSystemStyle() const override { return false; }
    };
    // SetStyleServices hands back the style it replaces, so the system style stays alive in
    // previous while the other one is active.
    auto previous = SetStyleServices(std::make_unique<TDark>());
    EXPECT_FALSE(StyleServices()->IsSystemStyle());
    auto dark = SetStyleServices(nullptr);  // back to a system style
    EXPECT_FALSE(dark->IsSystemStyle());
    EXPECT_TRUE(StyleServices()->IsSystemStyle());
}

}  // namespace
