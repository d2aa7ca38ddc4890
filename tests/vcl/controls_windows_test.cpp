// Child controls by name, window painting with children over their parent,
// snapshots, and injected mouse input.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <vector>
#include "gfx/codecs.h"
#include "support/temp_dir.h"
#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

// A host that paints its client area in one colour, counting its paints.
class TSolidHost : public TWinControl {
public:
    explicit TSolidHost(rtl::TComponent* AOwner) : TWinControl(AOwner) {}
    int Paints = 0;

protected:
    // Clear takes ARGB, so this is opaque red. It fills the whole surface, so any other colour
    // found in the tests must come from a child.
    void PaintWindow(TCanvas* ACanvas) override {
        ++Paints;
        ACanvas->Surface()->Clear(0xFFFF0000);
    }
};

struct TFormFixture : ::testing::Test {
    TForm Form{nullptr};
    // The form owns the host and frees it, so the fixture never deletes it. Form must be declared
    // first because this initialiser uses it.
    TSolidHost* Host = new TSolidHost(&Form);
    void SetUp() override {
        Form.SetBounds(0, 0, 500, 400);
        Host->SetParent(&Form);
        Host->SetBounds(10, 20, 400, 300);
    }
    void TearDown() override { Application()->ProcessMessages(); }
};

TEST_F(TFormFixture, ChildControlsAreFoundByNameWithoutCaseThroughContainers) {
    auto* panel = new TPanel(&Form);
    panel->SetName(u"Panel1");
    panel->SetParent(&Form);
    auto* button = new TButton(&Form);
    button->SetName(u"Button1");
    button->SetParent(panel);
    EXPECT_EQ(Form.FindChildControl(u"PANEL1"), panel);
    // Without the second argument only direct children are searched, and the button sits one level
    // down in the panel.
    EXPECT_EQ(Form.FindChildControl(u"button1"), nullptr);
    EXPECT_EQ(Form.FindChildControl(u"button1", true), button);
    EXPECT_EQ(Form.FindChildControl(u"", true), nullptr);
    EXPECT_EQ(Form.FindChildControl(u"nothing", true), nullptr);
}

TEST_F(TFormFixture, PaintsChildrenOverTheirParentClippedToItsClientArea) {
    auto* panel = new TPanel(&Form);
    panel->SetParent(Host);
    panel->SetBounds(100, 100, 50, 50);
    panel->SetColor(clBlue);
    // Half of the inner panel lies outside the outer one.
    auto* inner = new TPanel(&Form);
    inner->SetParent(panel);
    // Positions are relative to the parent: 100 + 25 puts this panel at 125 to 175 on the host.
    // Its parent ends at 150, so only 125 to 150 may show.
    inner->SetBounds(25, 25, 50, 50);
    inner->SetColor(clLime);
    auto* hidden = new TPanel(&Form);
    hidden->SetParent(Host);
    hidden->SetBounds(0, 0, 20, 20);
    hidden->SetVisible(false);

    // Paints straight into the window's surface, so this test needs no message loop.
    Host->PaintWindowTree();
    const gfx::TImageSurface* s = Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 400);
    EXPECT_EQ(s->Height(), 300);
    // The point lies inside the hidden panel's 20 x 20 square, so red shows that the panel was
    // skipped.
    EXPECT_EQ(s->Pixel(5, 5), 0xFFFF0000u);      // the hidden panel is not painted
    EXPECT_EQ(s->Pixel(110, 110), 0xFF0000FFu);  // the panel
    EXPECT_EQ(s->Pixel(130, 130), 0xFF00FF00u);  // the inner panel over it
    EXPECT_EQ(s->Pixel(160, 160), 0xFFFF0000u);  // clipped at the panel's edge
}

TEST_F(TFormFixture, WmPaintPaintsTheWindowAndASnapshotShowsTheControls) {
    auto* button = new TButton(&Form);
    button->SetParent(Host);
    button->SetBounds(200, 150, 80, 30);
    button->SetCaption(u"OK");
    // The window has to exist before Invalidate, so that there is something to mark.
    // ProcessMessages then delivers the paint.
    Host->HandleNeeded();
    Host->Invalidate();
    Application()->ProcessMessages();
    EXPECT_GE(Host->Paints, 1);
    ASSERT_NE(Host->WindowSurface(), nullptr);

    test::TTempDir dir;
    const auto file = dir / "host.png";
    ASSERT_TRUE(Host->SaveSnapshot(rtl::Utf8ToUtf16(file.string())));
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto png = gfx::DecodePng(bytes);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Width(), 400);
    EXPECT_EQ(png->Pixel(10, 10), 0xFFFF0000u);
    // The button covers 200 to 280 by 150 to 180. This point is two rows below its top edge, above
    // the area scanned for the caption.
    EXPECT_NE(png->Pixel(240, 152), 0xFFFF0000u);  // the button's face
    // The caption is drawn: the middle of the button is not one flat colour.
    bool varied = false;
    // The reference pixel at 202, 165 is close to the button's left edge, away from the centred
    // caption. One differing pixel is enough, and both loops stop at it.
    for (int x = 220; x < 260 && !varied; ++x)
        for (int y = 155; y < 175 && !varied; ++y) varied = png->Pixel(x, y) != png->Pixel(202, 165);
    EXPECT_TRUE(varied);
    EXPECT_FALSE(Host->SaveSnapshot(rtl::Utf8ToUtf16((dir / "no/such/dir/x.png").string())));
}

TEST_F(TFormFixture, InjectedMouseInputGoesToTheTopmostVisibleChildElseTheHost) {
    auto* under = new TButton(&Form);
    under->SetParent(Host);
    under->SetBounds(50, 50, 100, 100);
    auto* over = new TButton(&Form);
    over->SetParent(Host);
    // Both buttons cover the square from 100 to 150. The one parented later lies on top there.
    over->SetBounds(100, 100, 100, 100);
    auto* hidden = new TButton(&Form);
    hidden->SetParent(Host);
    hidden->SetBounds(0, 0, 40, 40);
    hidden->SetVisible(false);
    std::vector<std::string> log;
    auto record = [&](const char* Who) {
        // Who is captured by value because the parameter is gone once record returns. The log is
        // captured by reference, so all four handlers write to the same list in order of arrival.
        return [&log, Who](rtl::TObject*, rtl::TMouseButton, rtl::TShiftState, int32_t X, int32_t Y) {
            log.push_back(std::string(Who) + " " + std::to_string(X) + "," + std::to_string(Y));
        };
    };
    under->OnMouseDown = record("under");
    over->OnMouseDown = record("over");
    hidden->OnMouseDown = record("hidden");
    Host->OnMouseDown = record("host");
    int clicks = 0;
    over->OnClick = [&](rtl::TObject*) { ++clicks; };

    // The point lies in both buttons and goes to the upper one. The handler receives the button's
    // own coordinates: 120 - 100 and 130 - 100 give the logged 20,30.
    EXPECT_EQ(InjectMouse(Host, WM_LBUTTONDOWN, 120, 130), over);
    EXPECT_EQ(InjectMouse(Host, WM_LBUTTONUP, 120, 130), over);
    EXPECT_EQ(InjectMouse(Host, WM_LBUTTONDOWN, 60, 60), under);
    // The hidden button covers this point but takes no input, so the host gets it with its
    // coordinates unchanged.
    EXPECT_EQ(InjectMouse(Host, WM_LBUTTONDOWN, 10, 10), Host);
    EXPECT_EQ(log, (std::vector<std::string>{"over 20,30", "under 10,10", "host 10,10"}));
    // Only the first press was followed by a release on the same button. The presses on the lower
    // button and the host add nothing to this count.
    EXPECT_EQ(clicks, 1);
    // A release outside the button is no click.
    InjectMouse(Host, WM_LBUTTONDOWN, 120, 130);
    // Perform hands the release straight to the button in the button's own coordinates. The -5
    // lies just left of its edge, so PointToLParam has to keep the sign.
    over->Perform(WM_LBUTTONUP, 0, PointToLParam(-5, 10));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
