#include "themes.h"
#include <algorithm>
#include "gfx/context.h"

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

TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedButton Detail) const {
    TThemedElementDetails d;
    if (Detail >= tbPushButtonNormal && Detail <= tbPushButtonDefaulted)
        d.Part = BP_PUSHBUTTON, d.State = Detail - tbPushButtonNormal + 1;
    else if (Detail >= tbRadioButtonUncheckedNormal && Detail <= tbRadioButtonCheckedDisabled)
        d.Part = BP_RADIOBUTTON, d.State = Detail - tbRadioButtonUncheckedNormal + 1;
    else if (Detail >= tbCheckBoxUncheckedNormal && Detail <= tbCheckBoxCheckedDisabled)
        d.Part = BP_CHECKBOX, d.State = Detail - tbCheckBoxUncheckedNormal + 1;
    return d;
}

bool TCustomStyleServices::DrawElement(gdi::HDC DC, const TThemedElementDetails& Details, const rtl::TRect& R) const {
    gfx::TImageSurface* s = DC ? DC->Surface() : nullptr;
    if (!s || Details.Element != teButton || Details.Part < BP_PUSHBUTTON || Details.Part > BP_CHECKBOX) return false;
    if (R.Right <= R.Left || R.Bottom <= R.Top) return true;
    gfx::TContext c(*s);
    const gfx::TRectD box{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)};
    // States 1-4 normal, hot, pressed, disabled (5 defaulted for buttons); 5-8 the checked ones.
    const int32_t state = (Details.State - 1) % 4;
    const bool checked = Details.Part != BP_PUSHBUTTON && Details.State > 4;
    const bool hot = state == 1, pressed = state == 2, disabled = state == 3;
    const uint32_t border = disabled ? 0xFFBFBFBF : pressed ? 0xFF005499 : hot ? 0xFF0078D7 : 0xFF333333;
    if (Details.Part == BP_PUSHBUTTON) {
        c.SetColor(border);
        c.FillRect(box);
        c.SetColor(disabled ? 0xFFCCCCCC : pressed ? 0xFFCCE4F7 : hot ? 0xFFE5F1FB : 0xFFE1E1E1);
        c.FillRect({box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1});
        return true;
    }
    const double side = std::min(box.Width(), box.Height());
    const gfx::TRectD sq = gfx::TRectD::FromSize(box.Left, box.Top + (box.Height() - side) / 2, side, side);
    const uint32_t fill = disabled ? 0xFFF0F0F0 : pressed ? 0xFFCCE4F7 : 0xFFFFFFFF;
    const uint32_t mark = disabled ? 0xFFBFBFBF : 0xFF333333;
    gfx::TPath outer, inner;
    if (Details.Part == BP_RADIOBUTTON) {
        outer.AddEllipse(sq);
        inner.AddEllipse({sq.Left + 1, sq.Top + 1, sq.Right - 1, sq.Bottom - 1});
    } else {
        c.SetAntialias(false);
        outer.AddRect(sq);
        inner.AddRect({sq.Left + 1, sq.Top + 1, sq.Right - 1, sq.Bottom - 1});
    }
    c.SetColor(border);
    c.Fill(outer);
    c.SetColor(fill);
    c.Fill(inner);
    if (!checked) return true;
    c.SetAntialias(true);
    c.SetColor(mark);
    if (Details.Part == BP_RADIOBUTTON) {
        gfx::TPath dot;
        const double k = side / 3.5;
        dot.AddEllipse({sq.Left + k, sq.Top + k, sq.Right - k, sq.Bottom - k});
        c.Fill(dot);
        return true;
    }
    const double k = side / 13;
    gfx::TPath tick;
    tick.MoveTo(sq.Left + 3 * k, sq.Top + 6.5 * k);
    tick.LineTo(sq.Left + 5.5 * k, sq.Top + 9 * k);
    tick.LineTo(sq.Left + 10 * k, sq.Top + 3.5 * k);
    gfx::TStrokeStyle st;
    st.Width = std::max(1.5, 1.6 * k);
    c.Stroke(tick, st);
    return true;
}

}  // namespace qmt::vcl
