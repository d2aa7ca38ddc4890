// Memos: lines and text kept in step, typing across lines, the change
// event and the scroll bar.
#include <gtest/gtest.h>
#include "vcl/forms.h"
#include "vcl/memos.h"
#include "vcl/scrollbar.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

struct TMemoFixture : ::testing::Test {
    TForm Form{nullptr};
    TWinControl* Host = new TWinControl(&Form);
    TMemo* Memo = new TMemo(&Form);
    int Changes = 0;
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Host->SetParent(&Form);
        Host->SetBounds(0, 0, 400, 300);
        Memo->SetParent(Host);
        Memo->SetBounds(10, 10, 160, 48);
        Memo->OnChange = [this](rtl::TObject*) { ++Changes; };
    }
};

TEST_F(TMemoFixture, LinesAndTextFollowEachOther) {
    Memo->Lines()->SetText(u"one\ntwo\nthree");
    EXPECT_EQ(Memo->Text(), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Memo->Lines()->Count(), 3);
    Memo->Lines()->Strings(1);
    Memo->Lines()->Put(1, u"2");
    EXPECT_EQ(Memo->Text(), u"one\r\n2\r\nthree");
    Memo->Lines()->Add(u"four");
    Memo->Lines()->Delete(0);
    EXPECT_EQ(Memo->Text(), u"2\r\nthree\r\nfour");
    EXPECT_EQ(Changes, 4);
    Memo->SetText(u"a\r\nb");
    EXPECT_EQ(Memo->Lines()->Count(), 2);
    EXPECT_EQ(Memo->Lines()->Strings(1), u"b");
    Memo->SetText(u"a\r\nb");
    EXPECT_EQ(Changes, 5);
    EXPECT_THROW(Memo->Lines()->Strings(5), rtl::EStringListError);
}

TEST_F(TMemoFixture, TypingReturnStartsALineAndArrowsCrossThem) {
    Memo->SetFocus();
    InjectText(Host, u"ab\rcd");
    EXPECT_EQ(Memo->Text(), u"ab\r\ncd");
    EXPECT_EQ(Changes, 5);
    InjectKey(Host, VK_UP);
    InjectText(Host, u"X");
    EXPECT_EQ(Memo->Text(), u"abX\r\ncd");
    // Home and End keep to the line; Backspace at a line's start joins it with the one above.
    InjectKey(Host, VK_DOWN);
    InjectKey(Host, VK_HOME);
    InjectText(Host, u"\b");
    EXPECT_EQ(Memo->Text(), u"abXcd");
    EXPECT_EQ(Memo->Lines()->Count(), 1);
}

TEST_F(TMemoFixture, AVerticalScrollBarFollowsTheLines) {
    Memo->SetScrollBars(ssVertical);
    ASSERT_EQ(Memo->ControlCount(), 1);
    auto* bar = dynamic_cast<TScrollBar*>(Memo->Controls(0));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Kind(), sbVertical);
    EXPECT_EQ(bar->Left() + bar->Width(), Memo->Width() - 1);
    for (int i = 0; i < 20; ++i) Memo->Lines()->Add(u"line");
    EXPECT_EQ(bar->Max(), 19);
    Memo->SetFocus();
    InjectKey(Host, VK_END);
    InjectKey(Host, VK_DOWN);
    EXPECT_GT(Memo->TopLine(), 0);
    EXPECT_EQ(bar->Position(), Memo->TopLine());
    Memo->SetScrollBars(ssNone);
    EXPECT_EQ(Memo->ControlCount(), 0);
}

TEST_F(TMemoFixture, PaintsItsLinesInTheTextColour) {
    Memo->Lines()->SetText(u"first\nsecond");
    Host->PaintWindowTree();
    const gfx::TImageSurface* s = Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Pixel(10, 10), ColorToARGB(clBtnShadow));
    int rows = 0;
    for (int32_t y = 11; y < 57; ++y) {
        bool ink = false;
        for (int32_t x = 12; x < 100; ++x) ink |= s->Pixel(x, y) == ColorToARGB(clWindowText);
        rows += ink;
    }
    EXPECT_GT(rows, 10);  // two lines of text
}

}  // namespace
