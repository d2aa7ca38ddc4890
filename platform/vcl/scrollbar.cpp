/*
 * Draws a scroll bar and turns mouse input into positions. ArrowLength and GetThumb compute the
 * layout for both painting and hit testing, so what is drawn and what reacts to a click agree.
 * Mouse actions end in Scroll, which limits the position, reports it to OnScroll and then sets it.
 * Positions set through SetParams skip OnScroll and raise OnChange alone.
 */
#include "scrollbar.h"
#include <algorithm>
#include "gfx/context.h"
#include "gfx/path.h"
#include "rtl/component.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TScrollBar, TWinControl)

namespace {

// The shortest thumb a bar shows.
constexpr int32_t MinThumbLength = 8;
constexpr uint32_t TrackColor = 0xFFF0F0F0;
constexpr uint32_t ButtonColor = 0xFFCDCDCD;
constexpr uint32_t GlyphColor = 0xFF606060;

}  // namespace

TScrollBar::TScrollBar(rtl::TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 121, ScrollBarSize); }

void TScrollBar::SetKind(TScrollBarKind Value) {
    if (Value == FKind) return;
    FKind = Value;
    // Width and height change places around the same top left corner: 200 by 20 becomes 20 by 200.
    // The early return keeps setting the same kind twice from turning the bar back.
    SetBounds(Left(), Top(), Height(), Width());
}

// The range is checked before a field changes, so a refused call leaves the bar as it was. The
// position is limited to AMax, not to MaxScrollPos, so code can place it further than the mouse
// can. A new range alone repaints without Change; if it pushes the position, as 80 in a range cut
// to 50, Change follows with the new range stored.
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
    if (AMax < AMin || AMax < FPageSize) throw rtl::EInvalidOperation(u"Scrollbar property out of range");
    APosition = std::clamp(APosition, AMin, AMax);
    if (AMin != FMin || AMax != FMax) Invalidate();
    FMin = AMin;
    FMax = AMax;
    if (APosition == FPosition) return;
    FPosition = APosition;
    Invalidate();
    Change();
}

void TScrollBar::SetPageSize(int32_t Value) {
    // The page never exceeds the range: callers set it to 0 before they change Max.
    if (Value == FPageSize || Value < 0 || Value > FMax) return;
    FPageSize = Value;
    Invalidate();
}

int32_t TScrollBar::MaxScrollPos() const {
    if (FPageSize <= 0) return FMax;
    // The last position at which a full page still fits: with 0 to 99 and a page of 10 it is 90,
    // showing 90 to 99. A page larger than the range gives FMin.
    return std::max(FMin, int32_t(int64_t(FMax) - FPageSize + 1));
}

// Half the length at most, so the two arrows of a short bar do not overlap.
int32_t TScrollBar::ArrowLength() const { return std::min(ScrollBarSize, Length() / 2); }

// A length of 0 means no thumb is shown. With arrows of 20, a track of 100, a range of 0 to 99, a
// page of 10 and position 45, the thumb is 10 long and starts at 20 + 90 * 45 / 90 = 65.
void TScrollBar::GetThumb(int32_t& Start, int32_t& Length) const {
    Start = Length = 0;
    const int32_t arrow = ArrowLength();
    const int32_t track = this->Length() - 2 * arrow;
    if (track < MinThumbLength) return;
    const int64_t units = int64_t(FMax) - FMin + 1;
    int32_t thumb = FPageSize > 0 ? int32_t(std::min<int64_t>(track, int64_t(track) * FPageSize / units)) : arrow;
    // The return above for short tracks also keeps the bounds of this clamp in order.
    thumb = std::clamp(thumb, MinThumbLength, track);
    const int64_t span = int64_t(MaxScrollPos()) - FMin;
    // A position beyond MaxScrollPos, which SetParams allows, pins the thumb to the end of the
    // track.
    const int64_t at = std::clamp<int64_t>(int64_t(FPosition) - FMin, 0, span);
    Start = arrow + (span > 0 ? int32_t(int64_t(track - thumb) * at / span) : 0);
    Length = thumb;
}

void TScrollBar::PaintWindow(TCanvas* ACanvas) {
    gfx::TImageSurface* s = ACanvas->Surface();
    if (!s) return;
    s->Clear(TrackColor);
    gfx::TContext ctx(*s);
    const bool horizontal = FKind == sbHorizontal;
    const double thick = horizontal ? Height() : Width();
    // A rectangle from a to b along the bar, across its whole thickness.
    auto along = [&](double a, double b) {
        return horizontal ? gfx::TRectD{a, 0, b, thick} : gfx::TRectD{0, a, thick, b};
    };
    const int32_t arrow = ArrowLength(), length = Length();
    ctx.SetColor(ButtonColor);
    ctx.FillRect(along(0, arrow));
    ctx.FillRect(along(length - arrow, length));
    int32_t start, size;
    GetThumb(start, size);
    if (size > 0) ctx.FillRect(along(start, start + size));
    // Each arrow a triangle pointing away from the track.
    ctx.SetColor(GlyphColor);
    auto triangle = [&](double mid, double dir) {
        // With arrow and thickness both 16, h is 4: the tip of the first triangle lies at 4, its
        // base at 12.
        const double c = thick / 2, h = std::min<double>(arrow, thick) / 4;
        gfx::TPath p;
        auto pt = [&](double a, double b) { return horizontal ? std::pair{a, b} : std::pair{b, a}; };
        const auto [x0, y0] = pt(mid + dir * h, c);
        const auto [x1, y1] = pt(mid - dir * h, c - 2 * h);
        const auto [x2, y2] = pt(mid - dir * h, c + 2 * h);
        p.MoveTo(x0, y0);
        p.LineTo(x1, y1);
        p.LineTo(x2, y2);
        p.Close();
        ctx.Fill(p);
    };
    if (arrow > 0) {
        triangle(arrow / 2.0, -1);
        triangle(length - arrow / 2.0, 1);
    }
}

void TScrollBar::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseDown(Button, Shift, X, Y);
    if (Button != rtl::mbLeft) return;
    const int32_t p = Along(X, Y);
    const int32_t arrow = ArrowLength();
    int32_t start, length;
    GetThumb(start, length);
    // Steps are computed in 64 bits and cut to the 32-bit range, so a position near the limit
    // cannot wrap around.
    const int64_t pos = FPosition;
    if (p < arrow)
        Scroll(scLineUp, int32_t(std::max<int64_t>(pos - FSmallChange, INT32_MIN)));
    else if (p >= Length() - arrow)
        Scroll(scLineDown, int32_t(std::min<int64_t>(pos + FSmallChange, INT32_MAX)));
    else if (length > 0 && p >= start && p < start + length) {
        // Moves are measured from this press, not from the previous move, so rounding does not add
        // up during a drag.
        FDragging = true;
        FDragStart = p;
        FDragPosition = FPosition;
    } else if (length > 0 && p < start)
        Scroll(scPageUp, int32_t(std::max<int64_t>(pos - FLargeChange, INT32_MIN)));
    else if (length > 0)
        Scroll(scPageDown, int32_t(std::min<int64_t>(pos + FLargeChange, INT32_MAX)));
}

void TScrollBar::MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseMove(Shift, X, Y);
    if (!FDragging) return;
    int32_t start, length;
    GetThumb(start, length);
    const int32_t free = Length() - 2 * ArrowLength() - length;
    // A thumb that fills the track cannot move, and the division below would be by zero.
    if (free <= 0) return;
    const int64_t span = int64_t(MaxScrollPos()) - FMin;
    const int64_t moved = int64_t(Along(X, Y)) - FDragStart;
    // Pixels are scaled to positions: with a span of 900 and 90 free pixels, moving by 9 shifts
    // the position by 90.
    Scroll(scTrack, int32_t(std::clamp<int64_t>(FDragPosition + moved * span / free, INT32_MIN, INT32_MAX)));
}

void TScrollBar::MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseUp(Button, Shift, X, Y);
    if (Button != rtl::mbLeft || !FDragging) return;
    FDragging = false;
    // Reports the end of the drag even when the position did not change.
    Scroll(scPosition, FPosition);
}

void TScrollBar::Change() {
    if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int32_t ScrollPos) {
    ScrollPos = std::clamp(ScrollPos, FMin, MaxScrollPos());
    // The handler runs before the position is set, and also when the bar already stands at its
    // limit.
    if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
    SetPosition(ScrollPos);
}

}  // namespace qmt::vcl
