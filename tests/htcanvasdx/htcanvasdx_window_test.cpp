// A document shown in a headless window: a full paint goes through the swap
// chain into the window's pixels, which its snapshot shows.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <memory>
#include "gfx/codecs.h"
#include "htcanvasdx.h"
#include "htmldraw.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/controls.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

class TDocumentWindow : public vcl::TWinControl {
public:
    TDocumentWindow() : vcl::TWinControl(nullptr), Doc(THtDocument::StaticClass().Create(&THtCanvasDX::StaticClass())) {
        Doc->Parse(u"<body style='margin:0;background:#fff'><div style='height:30px;background:#f00'></div>", heUTF16, 0);
    }
    std::unique_ptr<THtDocument> Doc;
    int32_t Paints = 0;

protected:
    void PaintWindow(vcl::TCanvas* ACanvas) override {
        ++Paints;
        const TRect r{0, 0, ClientWidth(), ClientHeight()};
        Doc->CalcSize(r.Width(), 0);
        Doc->Draw(ACanvas, r, r, 0, 0);
    }
};

}  // namespace

TEST(CanvasDXWindow, AFullWindowPaintGoesThroughTheSwapChainIntoTheSnapshot) {
    TDocumentWindow w;
    w.SetBounds(0, 0, 120, 80);
    w.HandleNeeded();
    test::TTempDir dir;
    const std::string file = (dir / "window.png").string();
    ASSERT_TRUE(w.SaveSnapshot(rtl::Utf8ToUtf16(file)));
    ASSERT_NE(D2DHelper()->SwapChain(), nullptr);
    EXPECT_EQ(D2DHelper()->SwapChain()->Desc.OutputWindow, w.Handle());
    ASSERT_NE(w.WindowSurface(), nullptr);
    EXPECT_EQ(w.WindowSurface()->Pixel(60, 10), 0xFFFF0000u);
    EXPECT_EQ(w.WindowSurface()->Pixel(60, 60), 0xFFFFFFFFu);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(gfx::DecodePng(png)->Pixel(60, 10), 0xFFFF0000u);
}
