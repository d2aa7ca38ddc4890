// List boxes: selection by clicks and keys, multi-select, owner-drawn items
// measured and drawn, and the erase message.
#include <gtest/gtest.h>
#include <vector>
#include "vcl/forms.h"
#include "vcl/listboxes.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

// Records what the list asks of its owner.
class TRecordingListBox : public TListBox {
public:
    std::vector<int32_t> Measured, Drawn;
    int Erased = 0;
    explicit TRecordingListBox(rtl::TComponent* AOwner) : TListBox(AOwner) {
        SetMessageHandler(WM_ERASEBKGND, [this](TMessage& M) {
            ++Erased;
            M.Result = 1;
        });
    }

protected:
    void MeasureItem(int32_t Index, int32_t& Height) override {
        Measured.push_back(Index);
        Height = 10 + Index;  // 10, 11, 12, ...
    }
    void DrawItem(int32_t Index, rtl::TRect Rect, TOwnerDrawState State) override {
        Drawn.push_back(Index);
        EXPECT_EQ(Rect.Height(), 10 + Index);
        EXPECT_EQ(State.Contains(odSelected), Selected(Index));
        Canvas()->FillRect(Rect);
    }
};

struct TListBoxFixture : ::testing::Test {
    TForm Form{nullptr};
    TWinControl* Host = new TWinControl(&Form);
    TListBox* List = new TListBox(&Form);
    int Clicks = 0;
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Host->SetParent(&Form);
        Host->SetBounds(0, 0, 400, 300);
        List->SetParent(Host);
        List->SetBounds(10, 10, 100, 100);
        List->SetStyle(lbOwnerDrawFixed);
        List->SetItemHeight(20);
        for (const char16_t* s : {u"one", u"two", u"three", u"four", u"five", u"six", u"seven"}) List->Items()->Add(s);
        List->OnClick = [this](rtl::TObject*) { ++Clicks; };
    }
    // A click on row i (1-pixel border, 20-pixel rows).
    void ClickRow(int32_t Row, WPARAM Keys = 0) {
        InjectMouse(Host, WM_LBUTTONDOWN, 20, 10 + 1 + Row * 20 + 5, Keys | MK_LBUTTON);
        InjectMouse(Host, WM_LBUTTONUP, 20, 10 + 1 + Row * 20 + 5, Keys);
    }
};

TEST_F(TListBoxFixture, AClickSelectsOneItemAndFiresOnClickOnce) {
    ClickRow(2);
    EXPECT_EQ(List->ItemIndex(), 2);
    EXPECT_TRUE(List->Focused());
    EXPECT_EQ(Clicks, 1);
    ClickRow(2);  // no change
    EXPECT_EQ(Clicks, 1);
    ClickRow(0, MK_CONTROL);  // Ctrl means nothing in single selection
    EXPECT_EQ(List->ItemIndex(), 0);
    EXPECT_FALSE(List->Selected(2));
    InjectKey(Host, VK_DOWN);
    EXPECT_EQ(List->ItemIndex(), 1);
    EXPECT_EQ(Clicks, 3);
    // Code fires nothing.
    List->SetItemIndex(4);
    List->SetItemIndex(4);
    EXPECT_EQ(Clicks, 3);
    EXPECT_TRUE(List->Selected(4));
    List->SetItemIndex(99);
    EXPECT_EQ(List->ItemIndex(), -1);
}

TEST_F(TListBoxFixture, CtrlClickAddsToAMultiSelection) {
    List->SetMultiSelect(true);
    ClickRow(0);
    ClickRow(2, MK_CONTROL);
    EXPECT_TRUE(List->Selected(0));
    EXPECT_TRUE(List->Selected(2));
    EXPECT_EQ(List->SelCount(), 2);
    ClickRow(0, MK_CONTROL);
    EXPECT_FALSE(List->Selected(0));
    ClickRow(3, MK_SHIFT);
    EXPECT_EQ(List->SelCount(), 4);  // from the last Ctrl+click, 0, to 3
    EXPECT_TRUE(List->Selected(3));
    EXPECT_EQ(Clicks, 4);
    ClickRow(1);
    EXPECT_EQ(List->SelCount(), 1);
    EXPECT_FALSE(List->Selected(-1));
    EXPECT_FALSE(List->Selected(100));
    List->SetSelected(100, true);
}

TEST_F(TListBoxFixture, KeysScrollTheSelectionIntoView) {
    List->SetFocus();
    InjectKey(Host, VK_END);
    EXPECT_EQ(List->ItemIndex(), 6);
    EXPECT_GT(List->TopIndex(), 0);
    EXPECT_LE(List->ItemRect(6).Bottom, 99);
    InjectKey(Host, VK_HOME);
    EXPECT_EQ(List->TopIndex(), 0);
}

TEST(TListBoxOwnerDraw, MeasuresEveryItemAndDrawsTheVisibleOnes) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    auto* list = new TRecordingListBox(&form);
    list->SetParent(&form);
    list->SetBounds(0, 0, 80, 50);
    list->SetStyle(lbOwnerDrawVariable);
    list->Items()->BeginUpdate();
    for (int i = 0; i < 100; ++i) list->Items()->Add(u"item");
    list->Items()->EndUpdate();
    list->SetItemIndex(1);
    form.PaintWindowTree();
    ASSERT_EQ(list->Measured.size(), 100u);
    EXPECT_EQ(list->Measured.front(), 0);
    EXPECT_EQ(list->Measured.back(), 99);
    // 48 pixels inside the border: rows of 10, 11, 12, 13 and part of 14.
    EXPECT_EQ(list->Drawn, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list->Erased, 1);
    EXPECT_EQ(list->ItemRect(2).Top, 1 + 10 + 11);
    EXPECT_EQ(list->ItemAtPos({5, 1 + 10 + 11 + 3}), 2);
    // Painting again measures nothing; making the window again measures all.
    list->Measured.clear();
    form.PaintWindowTree();
    EXPECT_TRUE(list->Measured.empty());
    list->HandleNeeded();
    list->RecreateWnd();
    form.PaintWindowTree();
    EXPECT_EQ(list->Measured.size(), 100u);
}

TEST_F(TListBoxFixture, PaintsTheSelectedItemInTheHighlight) {
    List->SetStyle(lbStandard);
    List->SetItemIndex(0);
    Host->PaintWindowTree();
    const gfx::TImageSurface* s = Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Pixel(10, 10), ColorToARGB(clBtnShadow));  // the border
    const rtl::TRect r = List->ItemRect(0);
    EXPECT_EQ(s->Pixel(10 + r.Right - 3, 10 + r.Top + 1), ColorToARGB(clHighlight));
    EXPECT_EQ(s->Pixel(10 + 50, 10 + 95), ColorToARGB(clWindow));
}

}  // namespace
