// Edit fields: typing, the change event, focus and exit, limits, the
// password mask and painting.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <vector>
#include "gfx/codecs.h"
#include "rtl/typinfo.h"
#include "support/temp_dir.h"
#include "vcl/edits.h"
#include "vcl/forms.h"
#include "vcl/reader.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

struct TEditFixture : ::testing::Test {
    TForm Form{nullptr};
    TWinControl* Host = new TWinControl(&Form);
    TEdit* Edit = new TEdit(&Form);
    TEdit* Other = new TEdit(&Form);
    int Changes = 0, Exits = 0;
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Host->SetParent(&Form);
        Host->SetBounds(0, 0, 400, 300);
        Host->SetColor(clWhite);
        Edit->SetParent(Host);
        // Passing the current height back keeps the one the field worked out from its font and
        // border.
        Edit->SetBounds(10, 10, 150, Edit->Height());
        Other->SetParent(Host);
        Other->SetBounds(10, 60, 150, Other->Height());
        Edit->OnChange = [this](rtl::TObject*) { ++Changes; };
        Edit->OnExit = [this](rtl::TObject*) { ++Exits; };
    }
};

TEST_F(TEditFixture, TypingFiresOneChangePerCharacter) {
    Edit->SetFocus();
    EXPECT_TRUE(Edit->Focused());
    InjectText(Host, u"abc");
    EXPECT_EQ(Edit->Text(), u"abc");
    EXPECT_EQ(Changes, 3);
    InjectKey(Host, VK_LEFT);
    // After Left the caret stands between b and c, so the backspace removes the b.
    InjectText(Host, u"\b");
    EXPECT_EQ(Edit->Text(), u"ac");
    InjectKey(Host, VK_HOME);
    InjectKey(Host, VK_DELETE);
    EXPECT_EQ(Edit->Text(), u"c");
    // Three typed characters, one backspace and one Delete, each counted once.
    EXPECT_EQ(Changes, 5);
    // Backspace at the start and Delete at the end change nothing.
    InjectKey(Host, VK_HOME);
    InjectText(Host, u"\b");
    InjectKey(Host, VK_END);
    InjectKey(Host, VK_DELETE);
    EXPECT_EQ(Changes, 5);
}

TEST_F(TEditFixture, SettingTheSameTextFiresNothing) {
    Edit->SetText(u"x");
    // Unlike a date picker's SetDate, SetText from code does fire the event, but only when the
    // text differs.
    EXPECT_EQ(Changes, 1);
    Edit->SetText(u"x");
    Edit->SetMaxLength(Edit->MaxLength());
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Exits, 0);
}

TEST_F(TEditFixture, TabOrSetFocusAwayGivesOneExit) {
    Edit->SetFocus();
    // Focusing the field that already has the focus must not count as leaving it, or Exits would
    // be 2 after the Tab.
    Edit->SetFocus();
    InjectKey(Host, VK_TAB);
    EXPECT_TRUE(Other->Focused());
    EXPECT_EQ(Exits, 1);
    // Shift+Tab walks back to the first field. Only Edit has an exit handler, so Other losing the
    // focus is not counted.
    InjectKey(Host, VK_TAB, MK_SHIFT);
    EXPECT_TRUE(Edit->Focused());
    Other->SetFocus();
    EXPECT_EQ(Exits, 2);
    EXPECT_EQ(Host->FocusedControl(), Other);
}

TEST_F(TEditFixture, APressFocusesAndPlacesTheCaret) {
    Edit->SetText(u"hello");
    // The field starts at x = 10, so 12 is at the front of its text and the caret goes before the
    // h. Typing there proves the position, as the new character comes first.
    InjectMouse(Host, WM_LBUTTONDOWN, 12, 15);
    InjectMouse(Host, WM_LBUTTONUP, 12, 15);
    EXPECT_TRUE(Edit->Focused());
    EXPECT_EQ(Edit->SelStart(), 0);
    InjectText(Host, u">");
    EXPECT_EQ(Edit->Text(), u">hello");
    // A disabled field takes neither the press nor the focus.
    Other->SetEnabled(false);
    InjectMouse(Host, WM_LBUTTONDOWN, 20, 65);
    EXPECT_TRUE(Edit->Focused());
    // The only other field is disabled, so Tab finds nowhere to go and the focus stays.
    InjectKey(Host, VK_TAB);
    EXPECT_TRUE(Edit->Focused());
    // Disabled while focused: it types nothing.
    Edit->SetEnabled(false);
    // A null result means that no control took the text. The focused field is not replaced by
    // another one when it is disabled.
    EXPECT_EQ(InjectText(Host, u"x"), nullptr);
    EXPECT_EQ(Edit->Text(), u">hello");
}

TEST_F(TEditFixture, MaxLengthLimitsTypingNotCode) {
    Edit->SetMaxLength(2);
    Edit->SetFocus();
    // The characters past the limit are dropped without an event, so the count is 2 and not 4.
    InjectText(Host, u"abcd");
    EXPECT_EQ(Edit->Text(), u"ab");
    EXPECT_EQ(Changes, 2);
    // Text set from code may be longer than the limit: all nine characters stay although MaxLength
    // is 2.
    Edit->SetText(u"long text");
    EXPECT_EQ(Edit->Text(), u"long text");
    // A selection is replaced within the limit.
    Edit->SetMaxLength(3);
    Edit->SetText(u"ab");
    Edit->SelectAll();
    // The first x replaces both selected characters, which leaves room for y and z. The w would be
    // the fourth character and is refused.
    InjectText(Host, u"xyzw");
    EXPECT_EQ(Edit->Text(), u"xyz");
}

TEST_F(TEditFixture, FreeingTheFocusedFieldLeavesNoFocus) {
    Edit->SetFocus();
    // The form owns this field and the host is its parent, and both are still alive. The field has
    // to remove itself from both here, or they would later reach a freed object.
    delete Edit;
    EXPECT_EQ(Host->FocusedControl(), nullptr);
    EXPECT_EQ(InjectText(Host, u"a"), nullptr);
}

TEST_F(TEditFixture, HeightFollowsFontAndBorder) {
    const int32_t h = Edit->Height();
    EXPECT_GT(h, 14);
    // A negative height gives the size of the characters themselves, as in Windows fonts. The
    // field grows without a call to SetBounds.
    Edit->Font()->SetHeight(-22);
    EXPECT_GT(Edit->Height(), h + 8);
    const int32_t big = Edit->Height();
    Edit->SetBorderStyle(bsNone);
    EXPECT_EQ(Edit->Height(), big - 3);
    // An explicit height stays until the font or border changes.
    Edit->SetHeight(40);
    EXPECT_EQ(Edit->Height(), 40);
}

TEST_F(TEditFixture, PaintsFrameTextCaretPasswordAndHint) {
    Edit->SetTextHint(u"Name");
    Host->PaintWindowTree();
    const gfx::TImageSurface* s = Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    const uint32_t frame = ColorToARGB(clBtnShadow);
    // The top left corner belongs to the frame. It has the shadow colour without the focus and,
    // further down, the highlight colour with it.
    EXPECT_EQ(s->Pixel(10, 10), frame);
    // The hint is grey text.
    auto hasColour = [&](int32_t x0, int32_t x1, uint32_t argb) {
        // The first and last rows are left out because they belong to the frame, whose colour must
        // not be taken for text.
        for (int32_t y = 11; y < 10 + Edit->Height() - 1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (s->Pixel(x, y) == argb) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(12, 60, ColorToARGB(clGrayText)));
    Edit->SetPasswordChar(u'*');
    Edit->SetFocus();
    InjectText(Host, u"abc");
    // Typing and focusing do not change a surface already painted, so the tree is painted again
    // before the pixels are read.
    Host->PaintWindowTree();
    s = Host->WindowSurface();
    EXPECT_FALSE(hasColour(12, 60, ColorToARGB(clGrayText)));
    EXPECT_EQ(s->Pixel(10, 10), ColorToARGB(clHighlight));
    EXPECT_TRUE(hasColour(12, 60, ColorToARGB(clWindowText)));
}

TEST_F(TEditFixture, ASnapshotShowsTheFieldWithItsText) {
    Edit->SetText(u"snapshot");
    test::TTempDir dir;
    const auto file = dir / "edit.png";
    ASSERT_TRUE(Host->SaveSnapshot(rtl::Utf8ToUtf16(file.string())));
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto png = gfx::DecodePng(bytes);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Pixel(10, 10), ColorToARGB(clBtnShadow));
    // The opposite corner of the frame: 10 + 150 - 1 is 159, and the last row is found the same
    // way from the height.
    EXPECT_EQ(png->Pixel(159, 10 + Edit->Height() - 1), ColorToARGB(clBtnShadow));
    EXPECT_EQ(png->Pixel(5, 5), ColorToARGB(clWhite));
    int ink = 0;
    // Counts the pixels inside the frame that differ from the background. The caret alone should
    // not explain the result, hence a threshold well above a few pixels.
    for (int32_t y = 11; y < 10 + Edit->Height() - 1; ++y)
        for (int32_t x = 11; x < 159; ++x) ink += png->Pixel(x, y) != ColorToARGB(clWindow);
    EXPECT_GT(ink, 30);
}

TEST_F(TEditFixture, BoundsAreClampedToWindowCoordinates) {
    // Positions are held to the signed 16-bit range and sizes to 0 through 32767. So 1 << 30
    // becomes 32767, and -5 becomes 0 and not a mirrored rectangle.
    Edit->SetBounds(-100000, 100000, 1 << 30, -5);
    EXPECT_EQ(Edit->Left(), -32768);
    EXPECT_EQ(Edit->Top(), 32767);
    EXPECT_EQ(Edit->Width(), 32767);
    EXPECT_EQ(Edit->Height(), 0);
}

TEST(TEditClasses, AreMadeByClassNameFromComponentText) {
    // The reader finds classes by name, so they must be registered before the text is read.
    RegisterComponentClasses();
    TForm form(nullptr);
    auto* e = dynamic_cast<TEdit*>(ReadComponentText(u"object E1: TEdit\n Text = 'hi'\n MaxLength = 5\n"
                                                     u" PasswordChar = '*'\n TextHint = 'x'\n BorderStyle = bsNone\nend",
                                                     nullptr, &form));
    // The cast gives null for a failed read as well as for an object of another class, so the test
    // has to stop here before using the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Text(), u"hi");
    EXPECT_EQ(e->MaxLength(), 5);
    EXPECT_EQ(e->PasswordChar(), u'*');
    EXPECT_EQ(e->BorderStyle(), bsNone);
}

}  // namespace
