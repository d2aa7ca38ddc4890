// Date pickers: today by default, stepping by keys and the button, the
// change and exit events.
#include <gtest/gtest.h>
#include "rtl/dates.h"
#include "vcl/datetimepicker.h"
#include "vcl/edits.h"
#include "vcl/forms.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

struct TPickerFixture : ::testing::Test {
    // Members are initialised in the order of declaration, so this must stay above Picker to hold
    // a day no later than the picker's own.
    const rtl::TDateTime DateBefore = rtl::Date();  // midnight may pass while the picker is made
    TForm Form{nullptr};
    TDateTimePicker* Picker = new TDateTimePicker(&Form);
    TEdit* Edit = new TEdit(&Form);
    int Changes = 0, Exits = 0;
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Picker->SetParent(&Form);
        Picker->SetBounds(10, 10, 186, Picker->Height());
        Edit->SetParent(&Form);
        Edit->SetTop(50);
        Picker->OnChange = [this](rtl::TObject*) { ++Changes; };
        Picker->OnExit = [this](rtl::TObject*) { ++Exits; };
    }
};

TEST_F(TPickerFixture, StartsTodayAndStepsByKeysAndTheButton) {
    const rtl::TDateTime made = Picker->Date();
    EXPECT_TRUE(made == DateBefore || made == rtl::Date()) << made;
    const rtl::TDateTime d = rtl::EncodeDate(2024, 1, 31);
    Picker->SetDate(d + 0.5);  // the time of day is dropped
    Picker->SetDate(d);
    EXPECT_EQ(Picker->Date(), d);
    // Setting the date from code fires no OnChange; the counts below come from keys and the mouse
    // alone.
    EXPECT_EQ(Changes, 0);
    Picker->SetFocus();
    // Up adds one day and carries into the next month: 31 January becomes 1 February. The
    // following key takes a month off and gives 1 January.
    InjectKey(&Form, VK_UP);
    EXPECT_EQ(Picker->Date(), d + 1);
    InjectKey(&Form, VK_NEXT);  // a month back
    EXPECT_EQ(Picker->Date(), rtl::EncodeDate(2024, 1, 1));
    EXPECT_EQ(Changes, 2);
    // The button: the upper half steps forward, the lower half back.
    const int32_t x = 10 + 186 - 5;
    // The picker spans 10 to 196, so x is 191, within the button at its right end. The presses go
    // from 1 January to 2 January, then back twice to 31 December 2023. These three changes and
    // the two by keys make five.
    InjectMouse(&Form, WM_LBUTTONDOWN, x, 12, MK_LBUTTON);
    InjectMouse(&Form, WM_LBUTTONUP, x, 12);
    InjectMouse(&Form, WM_LBUTTONDOWN, x, 10 + Picker->Height() - 2, MK_LBUTTON);
    InjectMouse(&Form, WM_LBUTTONDOWN, x, 10 + Picker->Height() - 2, MK_LBUTTON);
    EXPECT_EQ(Picker->Date(), rtl::EncodeDate(2023, 12, 31));
    EXPECT_EQ(Changes, 5);
    InjectKey(&Form, VK_TAB);
    EXPECT_TRUE(Edit->Focused());
    // The presses on the picker itself did not count as leaving it; only Tab did.
    EXPECT_EQ(Exits, 1);
}

TEST_F(TPickerFixture, PaintsTheDateAndTheButton) {
    Picker->SetDate(rtl::EncodeDate(2024, 5, 6));
    Form.PaintWindowTree();
    const gfx::TImageSurface* s = Form.WindowSurface();
    ASSERT_NE(s, nullptr);
    bool text = false, arrow = false;
    for (int32_t y = 10; y < 10 + Picker->Height(); ++y) {
        // Text and button are searched in separate columns, up to 100 and from 178, because the
        // two colours may be equal and one could otherwise pass for the other.
        for (int32_t x = 12; x < 100; ++x) text |= s->Pixel(x, y) == ColorToARGB(clWindowText);
        for (int32_t x = 10 + 186 - 18; x < 10 + 186; ++x) arrow |= s->Pixel(x, y) == ColorToARGB(clBtnText);
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(arrow);
}

}  // namespace
