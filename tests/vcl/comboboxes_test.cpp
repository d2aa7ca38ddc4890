// Combo boxes: picking items by keys, letters and the open list, the change
// event, and painting.
#include <gtest/gtest.h>
#include "rtl/stringlist.h"
#include "vcl/comboboxes.h"
#include "vcl/forms.h"
#include "vcl/reader.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

// A form, a host window and a combo inside it. Form is declared first because the other two are
// constructed with its address. Input is injected into Host, in Host's coordinates, where the
// combo covers x from 10 to 129 and starts at y 10.
struct TComboFixture : ::testing::Test {
    TForm Form{nullptr};
    TWinControl* Host = new TWinControl(&Form);
    TComboBox* Combo = new TComboBox(&Form);
    int Changes = 0;
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Host->SetParent(&Form);
        Host->SetBounds(0, 0, 400, 300);
        Combo->SetParent(Host);
        Combo->SetBounds(10, 10, 120, Combo->Height());
        Combo->SetStyle(csDropDownList);
        // Two items start with B, with Cherry between them, so that repeated letters have
        // somewhere to move.
        for (const char16_t* s : {u"Apple", u"Banana", u"Cherry", u"Blueberry"}) Combo->Items()->Add(s);
        Combo->OnChange = [this](rtl::TObject*) { ++Changes; };
    }
};

TEST_F(TComboFixture, KeysAndLettersPickItemsFiringOnChangeOnce) {
    EXPECT_EQ(Combo->ItemIndex(), -1);
    EXPECT_EQ(Combo->Text(), u"");
    Combo->SetFocus();
    // With nothing selected, Down goes to the first item.
    InjectKey(Host, VK_DOWN);
    EXPECT_EQ(Combo->ItemIndex(), 0);
    EXPECT_EQ(Combo->Text(), u"Apple");
    EXPECT_EQ(Changes, 1);
    InjectKey(Host, VK_UP);  // already the first
    EXPECT_EQ(Changes, 1);
    // The search ignores case and goes on from the current item: from Apple, b finds Banana, and
    // the next B passes Cherry and finds Blueberry.
    InjectText(Host, u"b");
    EXPECT_EQ(Combo->Text(), u"Banana");
    InjectText(Host, u"B");
    EXPECT_EQ(Combo->Text(), u"Blueberry");
    // Blueberry is the last item, so the selection does not change and no event fires.
    InjectKey(Host, VK_END);
    EXPECT_EQ(Changes, 3);  // End stays on Blueberry
    // Code fires nothing.
    Combo->SetItemIndex(2);
    // Text equal to an item keeps that item selected, while text that matches none, as below,
    // clears the index to -1.
    Combo->SetText(u"Cherry");
    EXPECT_EQ(Changes, 3);
    Combo->SetText(u"none");
    EXPECT_EQ(Combo->ItemIndex(), -1);
    // Valid indices are 0 to 3; one beyond them selects nothing instead of raising.
    Combo->SetItemIndex(7);
    EXPECT_EQ(Combo->ItemIndex(), -1);
}

TEST_F(TComboFixture, APressOpensTheListAndAClickOnAnItemPicksIt) {
    // Allows more rows than the four items, so the list has room for the third row clicked below.
    Combo->SetDropDownCount(20);
    InjectMouse(Host, WM_LBUTTONDOWN, 20, 15, MK_LBUTTON);
    InjectMouse(Host, WM_LBUTTONUP, 20, 15);
    EXPECT_TRUE(Combo->Focused());
    ASSERT_TRUE(Combo->DroppedDown());
    // The third row of the list under the combo.
    const int32_t y = 10 + Combo->Height() + 1 + 2 * Combo->ItemHeight() + 2;
    Host->PaintWindowTree();
    // y lies two item heights below the start of the list and slightly inside the next row, so the
    // press hits index 2, Cherry.
    InjectMouse(Host, WM_LBUTTONDOWN, 20, y, MK_LBUTTON);
    InjectMouse(Host, WM_LBUTTONUP, 20, y);
    EXPECT_FALSE(Combo->DroppedDown());
    EXPECT_EQ(Combo->Text(), u"Cherry");
    EXPECT_EQ(Changes, 1);
    // The closed list takes no clicks.
    InjectMouse(Host, WM_LBUTTONDOWN, 20, y, MK_LBUTTON);
    EXPECT_EQ(Changes, 1);
}

TEST_F(TComboFixture, PaintsTextAndButtonFrameOnlyWithABevel) {
    Combo->SetItemIndex(0);
    Host->SetColor(clWhite);
    Host->PaintWindowTree();
    const gfx::TImageSurface* s = Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    // The combo's top left corner in Host's coordinates, which belongs to the bevel frame.
    EXPECT_EQ(s->Pixel(10, 10), ColorToARGB(clBtnShadow));
    // Kind, inner and outer bevel are all switched off before the frame is expected to go.
    Combo->SetBevelKind(bkNone);
    Combo->SetBevelInner(bvNone);
    Combo->SetBevelOuter(bvNone);
    Host->PaintWindowTree();
    // Fetched again because painting may have replaced the surface.
    s = Host->WindowSurface();
    // The same left edge, halfway down, now shows the background instead of a frame.
    EXPECT_EQ(s->Pixel(10, 10 + Combo->Height() / 2), ColorToARGB(clWindow));
    bool text = false;
    // Looks for one pixel of exactly the text colour; glyph edges may be blended, so no fixed
    // position is tested.
    for (int32_t y = 10; y < 10 + Combo->Height(); ++y)
        for (int32_t x = 12; x < 60; ++x) text |= s->Pixel(x, y) == ColorToARGB(clWindowText);
    EXPECT_TRUE(text);
    // The button's arrow is drawn in the button text colour.
    bool arrow = false;
    // The combo ends at x = 10 + 120 = 130, so the button takes the last DropDownButtonWidth
    // columns before it.
    for (int32_t y = 10; y < 10 + Combo->Height(); ++y)
        for (int32_t x = 130 - DropDownButtonWidth; x < 130; ++x) arrow |= s->Pixel(x, y) == ColorToARGB(clBtnText);
    EXPECT_TRUE(arrow);
}

TEST(TComboBoxLifetime, AnOpenListGoesWithItsComboOrItsHost) {
    // One round deletes the combo while its list is open, the other leaves everything to the form.
    for (bool comboFirst : {true, false}) {
        auto* form = new TForm(nullptr);
        auto* host = new TWinControl(form);
        host->SetParent(form);
        host->SetBounds(0, 0, 200, 200);
        auto* combo = new TComboBox(form);
        combo->SetParent(host);
        combo->Items()->Add(u"a");
        combo->SetDroppedDown(true);
        ASSERT_TRUE(combo->DroppedDown());
        // The open list is a control of the host too, next to the combo.
        EXPECT_EQ(host->ControlCount(), 2);
        if (comboFirst) {
            delete combo;
            // Both are gone: the combo takes its list out of the host with it.
            EXPECT_EQ(host->ControlCount(), 0);
        }
        delete form;  // the sanitizers check that nothing is freed twice
    }
}

TEST(TComboBoxClass, ReadsItemsAndStyleFromComponentText) {
    // The reader finds TComboBox by its name in the text, so the classes have to be registered
    // first.
    RegisterComponentClasses();
    TForm form(nullptr);
    auto* c = dynamic_cast<TComboBox*>(ReadComponentText(
        u"object C1: TComboBox\n Style = csDropDownList\n DropDownCount = 20\n Items.Strings = (\n 'a'\n 'b')\n"
        u" ItemIndex = 1\nend",
        nullptr, &form));
    // Also catches an object of another class, for which the dynamic_cast gives null.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Style(), csDropDownList);
    EXPECT_EQ(c->DropDownCount(), 20);
    // Index 1 is the second of the two strings read, so the items and the index both arrived.
    EXPECT_EQ(c->Text(), u"b");
    delete c;
}

}  // namespace
