// Style services drawing button elements.
#include "vcl/themes.h"
#include <gtest/gtest.h>
#include "gfx/surface.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

TEST(VclThemes, ElementDetailsNumberPartsAndStates) {
    TCustomStyleServices* s = StyleServices();
    struct TCase {
        TThemedButton Detail;
        int32_t Part, State;
    };
    const TCase cases[] = {{tbPushButtonNormal, BP_PUSHBUTTON, 1},         {tbPushButtonDisabled, BP_PUSHBUTTON, 4},
                           {tbCheckBoxUncheckedNormal, BP_CHECKBOX, 1},    {tbCheckBoxCheckedHot, BP_CHECKBOX, 6},
                           {tbCheckBoxCheckedDisabled, BP_CHECKBOX, 8},    {tbRadioButtonCheckedNormal, BP_RADIOBUTTON, 5},
                           {tbButtonRoot, 0, 0}};
    for (const TCase& c : cases) {
        const TThemedElementDetails d = s->GetElementDetails(c.Detail);
        EXPECT_EQ(d.Part, c.Part) << int(c.Detail);
        EXPECT_EQ(d.State, c.State) << int(c.Detail);
    }
}

TEST(VclThemes, TheSystemStyleDrawsCheckBoxesAndButtons) {
    gfx::TImageSurface img(40, 14);
    gdi::HDC dc = gdi::CreateImageDC(&img);
    TCustomStyleServices* s = StyleServices();
    EXPECT_TRUE(s->DrawElement(dc, s->GetElementDetails(tbCheckBoxCheckedNormal), rtl::TRect{0, 0, 13, 13}));
    EXPECT_TRUE(s->DrawElement(dc, s->GetElementDetails(tbPushButtonPressed), rtl::TRect{20, 0, 40, 14}));
    EXPECT_FALSE(s->DrawElement(dc, s->GetElementDetails(tbButtonRoot), rtl::TRect{0, 0, 13, 13}));
    EXPECT_EQ(img.Pixel(0, 6), 0xFF333333u);   // border
    EXPECT_EQ(img.Pixel(6, 1), 0xFFFFFFFFu);   // well
    EXPECT_NE(img.Pixel(6, 7), 0xFFFFFFFFu);   // tick
    EXPECT_EQ(img.Pixel(30, 7), 0xFFCCE4F7u);  // pressed face
    EXPECT_EQ(img.Pixel(20, 7), 0xFF005499u);  // pressed border
    gdi::DeleteDC(dc);
}

}  // namespace
