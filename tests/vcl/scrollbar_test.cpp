#include "vcl/scrollbar.h"
#include <gtest/gtest.h>
#include <vector>
#include "rtl/component.h"

using namespace qmt::vcl;
using qmt::rtl::EInvalidOperation;
using qmt::rtl::mbLeft;
using qmt::rtl::mbRight;

namespace {

// A bar that counts its change events.
struct TCountedBar {
    TCountedBar() {
        Bar.OnChange = [this](qmt::rtl::TObject* Sender) {
            EXPECT_EQ(Sender, &Bar);
            Positions.push_back(Bar.Position());
        };
    }
    TScrollBar Bar{nullptr};
    std::vector<int32_t> Positions;
};

TEST(ScrollBar, NewBarIsHorizontal121By17AndAVerticalKindSwapsTheSides) {
    TScrollBar bar(nullptr);
    EXPECT_EQ(bar.Kind(), sbHorizontal);
    EXPECT_EQ(bar.Width(), 121);
    EXPECT_EQ(bar.Height(), 17);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.PageSize(), 0);
    EXPECT_EQ(bar.LargeChange(), 1);
    bar.SetKind(sbVertical);
    EXPECT_EQ(bar.Width(), 17);
    EXPECT_EQ(bar.Height(), 121);
    bar.SetKind(sbVertical);  // the same kind swaps nothing
    EXPECT_EQ(bar.Width(), 17);
}

TEST(ScrollBar, PositionFiresOnChangeOnlyOnAChangeAndStaysInTheRange) {
    TCountedBar c;
    c.Bar.SetPosition(40);
    c.Bar.SetPosition(40);
    c.Bar.SetPosition(500);
    c.Bar.SetPosition(-3);
    EXPECT_EQ(c.Positions, (std::vector<int32_t>{40, 100, 0}));
    // A range that shrinks under the position moves it, and says so.
    c.Bar.SetPosition(90);
    c.Bar.SetMax(50);
    EXPECT_EQ(c.Bar.Position(), 50);
    EXPECT_EQ(c.Positions.back(), 50);
}

TEST(ScrollBar, MaxBelowPageRaisesAndAPageAboveMaxIsIgnored) {
    TScrollBar bar(nullptr);
    bar.SetPageSize(30);
    try {
        bar.SetMax(20);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), u"Scrollbar property out of range");
    }
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_THROW(bar.SetParams(0, 10, 5), EInvalidOperation);
    bar.SetPageSize(101);
    bar.SetPageSize(-1);
    EXPECT_EQ(bar.PageSize(), 30);
    // Page 0 first: then any range may follow.
    bar.SetPageSize(0);
    bar.SetMax(20);
    bar.SetPageSize(20);
    EXPECT_EQ(bar.Max(), 20);
    EXPECT_EQ(bar.PageSize(), 20);
}

TEST(ScrollBar, ClicksStepByArrowsAndTrackAndAThumbDragFollowsThePointer) {
    TCountedBar c;
    TScrollBar& bar = c.Bar;
    bar.SetKind(sbVertical);
    bar.SetBounds(0, 0, 17, 134);  // track 100 px between the two 17 px arrows
    bar.SetMax(300);
    bar.SetPageSize(100);
    bar.SetLargeChange(100);
    bar.SetSmallChange(10);
    int32_t start, length;
    bar.GetThumb(start, length);
    EXPECT_EQ(start, 17);
    EXPECT_EQ(length, 33);  // a third of the track for a third of the range
    bar.MouseDown(mbLeft, {}, 8, 100);  // below the thumb: one page down
    bar.MouseDown(mbLeft, {}, 8, 130);  // the lower arrow
    bar.MouseDown(mbRight, {}, 8, 100);  // only the left button scrolls
    bar.MouseDown(mbLeft, {}, 8, 3);  // the upper arrow
    EXPECT_EQ(c.Positions, (std::vector<int32_t>{100, 110, 100}));
    // Pages stop where the page shows the end of the range.
    bar.SetPosition(195);
    bar.MouseDown(mbLeft, {}, 8, 116);
    EXPECT_EQ(bar.Position(), 201);
    EXPECT_EQ(bar.MaxScrollPos(), 201);

    bar.SetPosition(0);
    c.Positions.clear();
    bar.GetThumb(start, length);
    bar.MouseDown(mbLeft, {}, 8, start + 5);  // on the thumb: nothing moves yet
    EXPECT_TRUE(c.Positions.empty());
    bar.MouseMove({}, 8, start + 5 + 67);  // the whole free track
    EXPECT_EQ(bar.Position(), 201);
    bar.MouseMove({}, 8, start + 5 - 500);
    EXPECT_EQ(bar.Position(), 0);
    bar.MouseUp(mbLeft, {}, 8, 0);
    bar.MouseMove({}, 8, 120);  // no drag any more
    EXPECT_EQ(c.Positions, (std::vector<int32_t>{201, 0}));
}

TEST(ScrollBar, OnScrollMayChangeTheUserMove) {
    TCountedBar c;
    c.Bar.SetLargeChange(25);
    std::vector<TScrollCode> codes;
    c.Bar.OnScroll = [&](qmt::rtl::TObject*, TScrollCode Code, int32_t& Pos) {
        codes.push_back(Code);
        Pos = Pos / 2;
    };
    c.Bar.MouseDown(mbLeft, {}, 100, 8);  // the track right of the thumb
    EXPECT_EQ(codes, (std::vector<TScrollCode>{scPageDown}));
    EXPECT_EQ(c.Bar.Position(), 12);
}

TEST(ScrollBar, ABarFreedByItsParentLeavesIt) {
    TWinControl host(nullptr);
    auto* bar = new TScrollBar(&host);
    bar->SetParent(&host);
    ASSERT_EQ(host.ControlCount(), 1);
    delete bar;
    EXPECT_EQ(host.ControlCount(), 0);
    EXPECT_EQ(host.ComponentCount(), 0);
}

}  // namespace
