// The date picker, headless: a date shown as a short date string with a
// button that steps it, keys that step it, and the change event.
#pragma once
#include "controls.h"
#include "rtl/dates.h"

namespace qmt::vcl {

class TDateTimePicker : public TWinControl {
    QMT_DECLARE_CLASS(TDateTimePicker)
public:
    // 186 wide, as high as its font needs; the date is today.
    explicit TDateTimePicker(rtl::TComponent* AOwner);

    // The day (no time of day). Setting it by code fires nothing; the same
    // value changes nothing.
    rtl::TDateTime Date() const { return FDate; }
    void SetDate(rtl::TDateTime Value);

    // A user change of the date: Up and Down (and + and -) step one day,
    // Page Up and Page Down one month; a press on the upper half of the
    // button steps forward, on the lower half back.
    rtl::TNotifyEvent OnChange;

protected:
    virtual void Change();
    void KeyDown(uint16_t& Key, rtl::TShiftState Shift) override;
    void KeyPress(rtl::UChar& Key) override;
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void FontChanged() override;
    // The field, the date text and the button.
    void PaintWindow(TCanvas* ACanvas) override;

private:
    // Steps by days or months as the user does, firing OnChange.
    void Step(int32_t Days, int32_t Months);
    void AdjustHeight();
    rtl::TRect ButtonRect() const;
    rtl::TDateTime FDate = 0;
};

// Registers TDateTimePicker in the type information.
void RegisterDateTimePickerClasses();

}  // namespace qmt::vcl
