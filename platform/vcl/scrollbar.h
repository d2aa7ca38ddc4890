// The scroll-bar control, headless: a range (Min..Max), a page, a position
// with its change event, and mouse input on the arrows, the track and the
// thumb. Parented to a windowed control like any other child.
#pragma once
#include <cstdint>
#include <functional>
#include "controls.h"
#include "rtl/enums.h"
#include "rtl/lists.h"

namespace qmt::vcl {

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
QMT_ENUM_NAMES(TScrollBarKind, "sbHorizontal", "sbVertical");

enum TScrollCode : uint8_t { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom,
                             scEndScroll };
QMT_ENUM_NAMES(TScrollCode, "scLineUp", "scLineDown", "scPageUp", "scPageDown", "scPosition", "scTrack", "scTop",
               "scBottom", "scEndScroll");

using TScrollEvent = std::function<void(rtl::TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

// The thickness of a scroll bar and the length of its arrow buttons.
constexpr int32_t ScrollBarSize = 17;

class TScrollBar : public TWinControl {
    QMT_DECLARE_CLASS(TScrollBar)
public:
    // 121 x 17, horizontal, range 0..100, position 0, no page, steps of 1.
    explicit TScrollBar(rtl::TComponent* AOwner);

    TScrollBarKind Kind() const { return FKind; }
    // A new kind swaps width and height.
    void SetKind(TScrollBarKind Value);

    int32_t Position() const { return FPosition; }
    int32_t Min() const { return FMin; }
    int32_t Max() const { return FMax; }
    void SetPosition(int32_t Value) { SetParams(Value, FMin, FMax); }
    void SetMin(int32_t Value) { SetParams(FPosition, Value, FMax); }
    // A Max below Min or below PageSize raises EInvalidOperation.
    void SetMax(int32_t Value) { SetParams(FPosition, FMin, Value); }
    // Raises EInvalidOperation "Scrollbar property out of range" for AMax
    // below AMin or below PageSize; the position is clamped to the range,
    // and OnChange fires when it changes.
    void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);

    int32_t PageSize() const { return FPageSize; }
    // A page below 0 or above Max is ignored.
    void SetPageSize(int32_t Value);
    // Steps of the arrows and of the track; values below 1 count as 1.
    int32_t SmallChange() const { return FSmallChange; }
    void SetSmallChange(int32_t Value) { FSmallChange = Value < 1 ? 1 : Value; }
    int32_t LargeChange() const { return FLargeChange; }
    void SetLargeChange(int32_t Value) { FLargeChange = Value < 1 ? 1 : Value; }

    // The last position the user can scroll to: Max, or with a page the
    // position at which the page shows the end of the range.
    int32_t MaxScrollPos() const;
    // The thumb's place along the bar, in pixels from the bar's start
    // (the arrows included); both 0 when the bar is too short for a thumb.
    void GetThumb(int32_t& Start, int32_t& Length) const;

    // Mouse input in the bar's client pixels (the mouse messages end here):
    // a press on an arrow steps by SmallChange, on the track by LargeChange
    // towards the point, on the thumb starts a drag that moves and releases follow.
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;

    rtl::TNotifyEvent OnChange;
    // Before each user move; the handler may change the position to take.
    TScrollEvent OnScroll;

protected:
    // The track, the two arrow buttons and the thumb.
    void PaintWindow(TCanvas* ACanvas) override;
    virtual void Change();
    // A user move to ScrollPos, clamped to Min..MaxScrollPos.
    virtual void Scroll(TScrollCode ScrollCode, int32_t ScrollPos);

private:
    // Length of the bar along its kind and the coordinate of a point on it.
    int32_t Length() const { return FKind == sbHorizontal ? Width() : Height(); }
    int32_t Along(int32_t X, int32_t Y) const { return FKind == sbHorizontal ? X : Y; }
    // Length of an arrow button: the thickness, or half the bar when it is shorter.
    int32_t ArrowLength() const;

    TScrollBarKind FKind = sbHorizontal;
    int32_t FPosition = 0;
    int32_t FMin = 0;
    int32_t FMax = 100;
    int32_t FPageSize = 0;
    int32_t FSmallChange = 1;
    int32_t FLargeChange = 1;
    // The thumb drag: the point and position it started at.
    bool FDragging = false;
    int32_t FDragStart = 0;
    int32_t FDragPosition = 0;
};

}  // namespace qmt::vcl
