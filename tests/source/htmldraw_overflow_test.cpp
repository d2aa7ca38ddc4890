// Elements that scroll their content: the bars' ranges after layout, the
// offsets and their clamping, the scroll event, the bars' places on the host,
// scrolling into view, and who frees the bars.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <memory>
#include "rtl/typinfo.h"
#include "support/layout_test_support.h"
#include "support/recording_adapter.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/forms.h"
#include "vcl/scrollbar.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TTestCanvas;
using vcl::TScrollBar;

// A form owning a 400 x 300 host that shows a document laid out at 400 px
// on the test canvas and painted once; scripts go to a recording adapter.
struct THosted {
    explicit THosted(const UString& Body, bool WithHost = true) {
        Form.SetBounds(0, 0, 500, 400);
        Host = new vcl::TWinControl(&Form);
        Host->SetParent(&Form);
        Host->SetBounds(0, 0, 400, 300);
        D.reset(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        if (WithHost) D->Control = Host;
        D->SetScriptAdapter(&Adapter);
        D->OnRepaint = [this](rtl::TObject*) { ++Repaints; };
        D->Parse(u"<body style=\"" + UString(test::LayoutBodyStyle) + u"\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(400, 0);
        Paint();
        Repaints = 0;
    }
    ~THosted() {
        if (D) D->SetScriptAdapter(nullptr);
    }
    void Paint(float OffsetY = 0) { D->Draw(&Target, rtl::TRect{0, 0, 400, 300}, rtl::TRect{0, 0, 400, 300}, 0, OffsetY); }
    TElement* E(const UString& Id) const { return test::ElementById(D.get(), Id); }
    TOverflowData* O(const UString& Id) const { return E(Id)->fOverflow.get(); }
    int ScrollEvents() const { return int(std::count(Adapter.Calls.begin(), Adapter.Calls.end(), u"Run scroll: s()")); }

    vcl::TForm Form{nullptr};
    vcl::TWinControl* Host = nullptr;  // owned by the form
    rtl::TObject Target;
    test::TRecordingAdapter Adapter;
    std::unique_ptr<THtDocument> D;
    int Repaints = 0;
};

const char16_t* const Tall =
    u"<div id=o onscroll=\"s()\" style=\"overflow-y:auto;width:200px;height:100px\">"
    u"<div id=c0 style=\"height:50px\"></div><div style=\"height:50px\"></div><div style=\"height:50px\"></div>"
    u"<div id=c3 style=\"height:50px\"></div><div id=c4 style=\"height:50px\"></div><div id=c5 style=\"height:50px\">"
    u"</div></div>";

// A line 500 px wide (a block's width alone is no content width), alone or
// heading 300 px of content.
const char16_t* const Wide = u"<div style=\"display:inline-block;width:500px;height:20px\"></div>";
const char16_t* const Wide300 =
    u"<div style=\"display:inline-block;width:500px;height:20px\"></div><div style=\"height:280px\"></div>";

struct TRangeCase {
    const char* Name;
    const char16_t* Style;
    const char16_t* Content;
    bool VShown, HShown;
    int32_t VMax, VPage, HMax, HPage, BarWidth;
};

TEST(HtOverflow, BarRangesFollowTheLayout) {
    const TRangeCase cases[] = {
        {"taller content", u"overflow-y:auto", u"<div style=\"height:300px\"></div>", true, false, 300, 100, 0, 0, 17},
        {"content that fits", u"overflow-y:auto", u"<div style=\"height:50px\"></div>", false, false, 100, 100, 0, 0, 0},
        {"scroll with content that fits", u"overflow-y:scroll", u"<div style=\"height:50px\"></div>", true, false, 100, 100, 0, 0, 17},
        {"both axes", u"overflow:auto", Wide300, true, true, 300, 83, 500, 200, 17},
        {"wide content, vertical axis visible", u"overflow-x:auto", Wide, false, true, 100,
         0, 500, 200, 0},
    };
    for (const TRangeCase& c : cases) {
        THosted h(u"<div id=o style=\"width:200px;height:100px;" + UString(c.Style) + u"\">" + c.Content +
                  u"</div>");
        SCOPED_TRACE(c.Name);
        TOverflowData* o = h.O(u"o");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->VBar->Visible(), c.VShown);
        EXPECT_EQ(o->HBar->Visible(), c.HShown);
        if (c.VShown) {
            EXPECT_EQ(o->VBar->Max(), c.VMax);
            EXPECT_EQ(o->VBar->PageSize(), c.VPage);
        }
        if (c.HShown) {
            EXPECT_EQ(o->HBar->Max(), c.HMax);
            EXPECT_EQ(o->HBar->PageSize(), c.HPage);
        }
        EXPECT_EQ(h.E(u"o")->VScrollBarWidth(), c.BarWidth);
        EXPECT_EQ(h.E(u"o")->InnerWidth, 200.0f - float(c.BarWidth));
    }
}

TEST(HtOverflow, BarsLieOverTheBoxOnTheHostAndFollowTheDocumentOffset) {
    THosted h(u"<div style=\"height:40px\"></div><div id=o style=\"margin-left:10px;overflow:auto;width:200px;"
              u"height:100px\">" + UString(Wide300) + u"</div>");
    TOverflowData* o = h.O(u"o");
    EXPECT_EQ(o->VBar->Parent(), h.Host);
    EXPECT_EQ(o->HBar->Owner(), h.Host);
    EXPECT_EQ(o->VBar->BoundsRect(), (rtl::TRect{193, 40, 210, 140}));
    // The horizontal bar stops short of the vertical one.
    EXPECT_EQ(o->HBar->BoundsRect(), (rtl::TRect{10, 123, 193, 140}));
    h.Paint(-30);
    EXPECT_EQ(o->VBar->BoundsRect(), (rtl::TRect{193, 10, 210, 110}));
    EXPECT_EQ(o->HBar->Top(), 93);
}

TEST(HtOverflow, ScrollTopClampsAndRepaintsOnlyOnAChange) {
    THosted h(Tall);
    TElement* e = h.E(u"o");
    const struct {
        int32_t Value, Expected, Repaints;
    } steps[] = {{1000, 200, 1}, {200, 200, 1}, {-5, 0, 2}, {0, 0, 2}, {70, 70, 3}};
    for (const auto& s : steps) {
        e->SetScrollTop(s.Value);
        EXPECT_EQ(e->ScrollTop(), s.Expected) << s.Value;
        EXPECT_EQ(h.O(u"o")->VBar->Position(), s.Expected) << s.Value;
        EXPECT_EQ(h.Repaints, s.Repaints) << s.Value;
    }
    // Setting an offset is no user scroll: no event.
    EXPECT_EQ(h.ScrollEvents(), 0);
    // Scripts set it by name.
    rtl::SetPropValue(e, u"ScrollTop", rtl::Variant(int32_t(150)));
    EXPECT_EQ(rtl::GetPropValue(e, u"ScrollTop").AsInteger(), 150);
    e->SetScrollTop(70);
    // Offsets survive a relayout.
    h.D->Recalc();
    EXPECT_EQ(e->ScrollTop(), 70);
}

TEST(HtOverflow, UserScrollingRaisesOneScrollEventPerChange) {
    THosted h(Tall);
    TScrollBar* bar = h.O(u"o")->VBar;
    // A press on the host over the track below the thumb reaches the bar.
    EXPECT_EQ(vcl::InjectMouse(h.Host, vcl::WM_LBUTTONDOWN, bar->Left() + 8, bar->Top() + 80), bar);
    vcl::InjectMouse(h.Host, vcl::WM_LBUTTONUP, bar->Left() + 8, bar->Top() + 80);
    EXPECT_EQ(h.ScrollEvents(), 1);
    EXPECT_EQ(h.E(u"o")->ScrollTop(), 100);
    EXPECT_TRUE(h.D->NeedRepaint);
    bar->SetPosition(100);  // no change
    EXPECT_EQ(h.ScrollEvents(), 1);
    // The wheel moves the offset and the bar, without an event.
    h.D->OnMouseWheel({}, -120, rtl::TPoint{10, 10});
    EXPECT_EQ(h.E(u"o")->ScrollTop(), 112);
    EXPECT_EQ(bar->Position(), 112);
    EXPECT_EQ(h.ScrollEvents(), 1);
}

TEST(HtOverflow, ContentPaintsShiftedByTheOffsetInsideTheClip) {
    THosted h(u"<div id=o style=\"overflow-y:auto;width:200px;height:100px\"><div style=\"height:300px;"
              u"background:red\"></div></div>");
    h.E(u"o")->SetScrollTop(60);
    auto* g = static_cast<TTestCanvas*>(h.D->Surface->G.get());
    g->Log.clear();
    h.Paint();
    std::vector<std::string> seen;
    for (const std::string& call : g->Log)
        if (call.rfind("IntersectClip(", 0) == 0 || call.rfind("FillRectangle(", 0) == 0) seen.push_back(call);
    EXPECT_THAT(seen, ::testing::Contains("IntersectClip(-1000001,-1,1000001,101)"));
    EXPECT_THAT(seen, ::testing::Contains(::testing::HasSubstr(",-60,183,300")));
}

TEST(HtOverflow, TheHostsPixelsShowTheBarOverTheBox) {
    THosted h(Tall);
    TScrollBar* bar = h.O(u"o")->VBar;
    h.Host->PaintWindowTree();
    const gfx::TImageSurface* s = h.Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    int32_t start, length;
    bar->GetThumb(start, length);
    ASSERT_GT(length, 0);
    // The thumb and the track below it differ; beside the bar the host shows.
    const uint32_t thumb = s->Pixel(bar->Left() + 8, bar->Top() + start + 2);
    const uint32_t track = s->Pixel(bar->Left() + 8, bar->Top() + start + length + 5);
    EXPECT_NE(thumb, track);
    EXPECT_NE(s->Pixel(bar->Left() - 5, bar->Top() + start + 2), thumb);
    h.E(u"o")->SetScrollTop(200);
    h.Host->PaintWindowTree();
    EXPECT_EQ(s->Pixel(bar->Left() + 8, bar->Top() + start + 2), track);
}

TEST(HtOverflow, ScrollIntoViewScrollsJustEnoughButNeverPastTheTop) {
    THosted h(Tall);
    TElement* e = h.E(u"o");
    e->ScrollIntoView(h.E(u"c4"));  // 200..250: its bottom at the box's bottom
    EXPECT_EQ(e->ScrollTop(), 150);
    e->ScrollIntoView(h.E(u"c3"));  // showing already
    EXPECT_EQ(e->ScrollTop(), 150);
    e->ScrollIntoView(h.E(u"c0"));  // above: its top at the box's top
    EXPECT_EQ(e->ScrollTop(), 0);
    e->ScrollIntoView(h.D->BodyElement ? static_cast<TElement*>(h.D->BodyElement) : nullptr);  // no descendant
    EXPECT_EQ(e->ScrollTop(), 0);
}

TEST(HtOverflow, AWrappedTextUnderANewBarKeepsItsLastLinesReachable) {
    // Three lines of two words at 100 px; under the bar (83 px) one word a line.
    THosted h(u"<div id=o style=\"overflow-y:auto;width:100px;height:40px\">aaaa aaaa aaaa aaaa aaaa aaaa</div>");
    TElement* e = h.E(u"o");
    EXPECT_EQ(e->VScrollBarWidth(), 17);
    EXPECT_EQ(e->ContentHeight, 120.0f);
    EXPECT_EQ(e->fOverflow->VBar->Max(), 120);
    e->SetScrollTop(1000);
    EXPECT_EQ(e->ScrollTop(), 80);
}

TEST(HtOverflow, HiddenPagedAndUnhostedDocumentsShowNoBars) {
    {
        THosted h(Tall);
        TOverflowData* o = h.O(u"o");
        ASSERT_TRUE(o->VBar->Visible());
        h.D->Paged = true;
        h.D->UpdateScrollBars();
        EXPECT_FALSE(o->VBar->Visible());
        EXPECT_FALSE(o->HBar->Visible());
        h.D->Paged = false;
        h.E(u"o")->SetAttribute(u"style", u"display:none");
        h.D->Refresh();
        EXPECT_FALSE(o->VBar->Visible());
    }
    THosted h(Tall, false);
    TElement* e = h.E(u"o");
    EXPECT_EQ(e->fOverflow, nullptr);
    EXPECT_EQ(e->VScrollBarWidth(), 0);
    e->SetScrollTop(50);
    h.D->OnMouseWheel({}, -120, rtl::TPoint{10, 10});
    EXPECT_EQ(e->ScrollTop(), 0);
    EXPECT_EQ(h.Host->ControlCount(), 0);
}

TEST(HtOverflow, BarsAreFreedOnceWhicheverOfHostAndDocumentGoesFirst) {
    {
        THosted h(Tall);
        ASSERT_EQ(h.Host->ControlCount(), 2);
        delete h.Host;  // the host first: the element learns its bars are gone
        h.Host = nullptr;
        TElement* e = h.E(u"o");
        EXPECT_EQ(e->fOverflow->VBar, nullptr);
        EXPECT_EQ(e->fOverflow->HBar, nullptr);
        h.D->Control = nullptr;
        e->SetScrollTop(40);
        h.D->Recalc();
        h.Paint();
    }
    {
        THosted h(Tall);
        h.D.reset();  // the document first: it frees its bars
        EXPECT_EQ(h.Host->ControlCount(), 0);
        EXPECT_EQ(h.Host->ComponentCount(), 0);
    }
}

}  // namespace
}  // namespace qmt
