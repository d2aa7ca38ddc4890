/*
 * Keeps a whole-day date and lets the user step it by keyboard or mouse, drawing it as text beside
 * a button. Keys, characters and clicks lead to Step, which raises OnChange, whereas SetDate
 * changes the date silently. Both hold FDate to the supported range without a time part. The
 * height follows the font, the width does not.
 */
#include "datetimepicker.h"
#include <algorithm>
#include <cmath>
#include "comboboxes.h"
#include "rtl/typinfo.h"

namespace qmt::vcl {

using rtl::TDateTime;
using rtl::TRect;

QMT_IMPLEMENT_CLASS(TDateTimePicker, TWinControl)

TDateTimePicker::TDateTimePicker(rtl::TComponent* AOwner) : TWinControl(AOwner), FDate(rtl::Date()) {
    SetColor(clWindow);
    SetTabStop(true);
    SetWidth(186);
    AdjustHeight();
}

void TDateTimePicker::SetDate(TDateTime Value) {
    // NaN has to be refused before the clamp, whose comparisons would let it through; infinities
    // are ignored as well. The floor below drops the time, so 45000.75 is stored as 45000.
    if (!std::isfinite(Value)) return;
    Value = std::floor(std::clamp(Value, rtl::MinDateTime, rtl::MaxDateTime));
    if (Value == FDate) return;
    FDate = Value;
    Invalidate();
}

void TDateTimePicker::Change() {
    if (OnChange) OnChange(this);
}

// Applies days, then months, then the range limits. At a limit the result equals FDate, so neither
// a repaint nor OnChange follows.
void TDateTimePicker::Step(int32_t Days, int32_t Months) {
    TDateTime next = FDate + Days;
    if (Months) next = rtl::IncMonth(next, Months);
    next = std::floor(std::clamp(next, rtl::MinDateTime, rtl::MaxDateTime));
    if (next == FDate) return;
    FDate = next;
    Invalidate();
    Change();
}

void TDateTimePicker::KeyDown(uint16_t& Key, rtl::TShiftState) {
    switch (Key) {
        case VK_UP: Step(1, 0); break;
        case VK_DOWN: Step(-1, 0); break;
        case VK_PRIOR: Step(0, 1); break;
        case VK_NEXT: Step(0, -1); break;
        default: return;
    }
    // Reports the key as used, even when the date was already at its limit; other keys return
    // earlier with their value intact.
    Key = 0;
}

void TDateTimePicker::KeyPress(rtl::UChar& Key) {
    if (Key == u'+') Step(1, 0);
    if (Key == u'-') Step(-1, 0);
}

// Leaves one pixel free at the top, right and bottom for the frame.
TRect TDateTimePicker::ButtonRect() const { return {Width() - 1 - DropDownButtonWidth, 1, Width() - 1, Height() - 1}; }

void TDateTimePicker::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    // Runs first, so OnMouseDown handlers still see the old date.
    TWinControl::MouseDown(Button, Shift, X, Y);
    const TRect b = ButtonRect();
    if (Button != rtl::mbLeft || X < b.Left || X >= b.Right) return;
    // The upper half of the button adds a day and the lower half takes one off: at height 24, rows
    // 0 to 11 go up.
    Step(Y < Height() / 2 ? 1 : -1, 0);
}

void TDateTimePicker::FontChanged() {
    TWinControl::FontChanged();
    AdjustHeight();
}

// Sets the height from the font's text cell, so a cell of 16 gives 23. It runs again from
// FontChanged, which replaces a height set by hand.
void TDateTimePicker::AdjustHeight() { SetHeight(TextCellHeight(Font()) + 7); }

void TDateTimePicker::PaintWindow(TCanvas* ACanvas) {
    TBrush* brush = ACanvas->Brush();
    brush->SetStyle(bsSolid);
    brush->SetColor(Enabled() ? Color() : clBtnFace);
    ACanvas->FillRect(ClientRect());
    ACanvas->Font()->Assign(Font());
    ACanvas->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
    // A clear brush keeps TextOut from filling behind the text; it is made solid again below for
    // the frame, which is drawn last.
    brush->SetStyle(bsClear);
    // Measured on fixed text so that the line does not shift with the date. Height 23 and text
    // height 16 give 3; the maximum keeps tall text from starting above the control.
    const int32_t top = std::max(0, (Height() - ACanvas->TextHeight(u"Ag")) / 2);
    ACanvas->TextOut(4, top, rtl::DateToStr(FDate));
    PaintDropDownButton(ACanvas, ButtonRect(), Enabled());
    brush->SetStyle(bsSolid);
    brush->SetColor(Focused() ? clHighlight : clBtnShadow);
    ACanvas->FrameRect(ClientRect());
}

void RegisterDateTimePickerClasses() {
    // Setting Date through the type information calls SetDate and therefore does not raise
    // OnChange.
    rtl::RegisterClassType<TDateTimePicker>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Published()
        .Property("Date", &TDateTimePicker::Date, &TDateTimePicker::SetDate)
        .TypedAs(rtl::DateTypeInfo())
        .Property("Color", &TDateTimePicker::Color, &TDateTimePicker::SetColor)
        .Property("Font", &TDateTimePicker::Font, &TDateTimePicker::SetFont)
        .Property("TabStop", &TDateTimePicker::TabStop, &TDateTimePicker::SetTabStop);
}

}  // namespace qmt::vcl
