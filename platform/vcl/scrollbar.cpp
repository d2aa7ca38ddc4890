#include "scrollbar.h"
#include <algorithm>
#include "rtl/component.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TScrollBar, TWinControl)

namespace {

// The shortest thumb a bar shows.
constexpr int32_t MinThumbLength = 8;

}  // namespace

TScrollBar::TScrollBar(rtl::TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 121, ScrollBarSize); }

void TScrollBar::SetKind(TScrollBarKind Value) {
    if (Value == FKind) return;
    FKind = Value;
    SetBounds(Left(), Top(), Height(), Width());
}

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
    return std::max(FMin, int32_t(int64_t(FMax) - FPageSize + 1));
}

int32_t TScrollBar::ArrowLength() const { return std::min(ScrollBarSize, Length() / 2); }

void TScrollBar::GetThumb(int32_t& Start, int32_t& Length) const {
    Start = Length = 0;
    const int32_t arrow = ArrowLength();
    const int32_t track = this->Length() - 2 * arrow;
    if (track < MinThumbLength) return;
    const int64_t units = int64_t(FMax) - FMin + 1;
    int32_t thumb = FPageSize > 0 ? int32_t(std::min<int64_t>(track, int64_t(track) * FPageSize / units)) : arrow;
    thumb = std::clamp(thumb, MinThumbLength, track);
    const int64_t span = int64_t(MaxScrollPos()) - FMin;
    const int64_t at = std::clamp<int64_t>(int64_t(FPosition) - FMin, 0, span);
    Start = arrow + (span > 0 ? int32_t(int64_t(track - thumb) * at / span) : 0);
    Length = thumb;
}

void TScrollBar::MouseDown(rtl::TMouseButton Button, rtl::TShiftState, int32_t X, int32_t Y) {
    if (Button != rtl::mbLeft) return;
    const int32_t p = Along(X, Y);
    const int32_t arrow = ArrowLength();
    int32_t start, length;
    GetThumb(start, length);
    const int64_t pos = FPosition;
    if (p < arrow)
        Scroll(scLineUp, int32_t(std::max<int64_t>(pos - FSmallChange, INT32_MIN)));
    else if (p >= Length() - arrow)
        Scroll(scLineDown, int32_t(std::min<int64_t>(pos + FSmallChange, INT32_MAX)));
    else if (length > 0 && p >= start && p < start + length) {
        FDragging = true;
        FDragStart = p;
        FDragPosition = FPosition;
    } else if (length > 0 && p < start)
        Scroll(scPageUp, int32_t(std::max<int64_t>(pos - FLargeChange, INT32_MIN)));
    else if (length > 0)
        Scroll(scPageDown, int32_t(std::min<int64_t>(pos + FLargeChange, INT32_MAX)));
}

void TScrollBar::MouseMove(rtl::TShiftState, int32_t X, int32_t Y) {
    if (!FDragging) return;
    int32_t start, length;
    GetThumb(start, length);
    const int32_t free = Length() - 2 * ArrowLength() - length;
    if (free <= 0) return;
    const int64_t span = int64_t(MaxScrollPos()) - FMin;
    const int64_t moved = int64_t(Along(X, Y)) - FDragStart;
    Scroll(scTrack, int32_t(std::clamp<int64_t>(FDragPosition + moved * span / free, INT32_MIN, INT32_MAX)));
}

void TScrollBar::MouseUp(rtl::TMouseButton Button, rtl::TShiftState, int32_t, int32_t) {
    if (Button != rtl::mbLeft || !FDragging) return;
    FDragging = false;
    Scroll(scPosition, FPosition);
}

void TScrollBar::Change() {
    if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int32_t ScrollPos) {
    ScrollPos = std::clamp(ScrollPos, FMin, MaxScrollPos());
    if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
    SetPosition(ScrollPos);
}

}  // namespace qmt::vcl
