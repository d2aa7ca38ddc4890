// Full-window paints go through the swap chain into the window's pixels;
// smaller clips and other targets through the DC render target.
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include "htcanvasdx.h"
#include "htmlgraph.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

// Bitmaps standing in for windows: what the window shows is a picture of its own.
struct TFakeWindows {
    TFakeWindows() {
        d2d::TWindowHooks& h = d2d::WindowHooks();
        Saved = h;
        h.WindowFromDC = [this](gdi::HDC DC) -> d2d::HWND {
            for (auto& [wnd, w] : Windows)
                if (w.Bitmap->Canvas()->Handle() == DC) return wnd;
            return 0;
        };
        h.ClientSize = [this](d2d::HWND Wnd, int32_t& W, int32_t& H) {
            auto it = Windows.find(Wnd);
            if (it == Windows.end()) return false;
            W = it->second.Bitmap->Width(), H = it->second.Bitmap->Height();
            return true;
        };
        h.Surface = [this](d2d::HWND Wnd) -> gfx::TImageSurface* {
            auto it = Windows.find(Wnd);
            return it == Windows.end() ? nullptr : it->second.Shown.get();
        };
    }
    ~TFakeWindows() { d2d::WindowHooks() = Saved; }
    struct TWindow {
        std::unique_ptr<vcl::TBitmap> Bitmap;
        std::unique_ptr<gfx::TImageSurface> Shown;
    };
    void Add(d2d::HWND Wnd, int32_t W, int32_t H) {
        Windows[Wnd] = {std::unique_ptr<vcl::TBitmap>(CreateEmptyBitmap(W, H, 0xFFFFFFFF)),
                        std::make_unique<gfx::TImageSurface>(W, H)};
    }
    // Fills the clip of the window's canvas red.
    void Paint(d2d::HWND Wnd, const TRect& Clip) {
        TWindow& w = Windows[Wnd];
        std::unique_ptr<THtCanvas> c(THtCanvasDX::StaticClass().CreateFromCanvas(w.Bitmap->Canvas()));
        c->BeginScene(TRect{0, 0, w.Bitmap->Width(), w.Bitmap->Height()}, Clip, 0, 0, 1);
        std::unique_ptr<THtBrush> red(THtCanvasDX::StaticClass().BrushClass()->Create(0xFFFF0000));
        c->FillRectangle(red.get(), 0, 0, 1000, 1000);
        c->EndScene();
    }
    d2d::TWindowHooks Saved;
    std::map<d2d::HWND, TWindow> Windows;
};

}  // namespace

TEST(CanvasDXSwapChain, AFullPaintPresentsIntoTheWindowAndASmallerClipDrawsOnTheTarget) {
    TFakeWindows w;
    w.Add(1, 60, 40);
    w.Paint(1, TRect{0, 0, 60, 40});
    EXPECT_EQ(w.Windows[1].Shown->Pixel(30, 20), 0xFFFF0000u);
    EXPECT_EQ(w.Windows[1].Bitmap->Image()->Pixel(30, 20), 0xFFFFFFFFu);
    ASSERT_NE(D2DHelper()->SwapChain(), nullptr);
    EXPECT_EQ(D2DHelper()->SwapChain()->Desc.OutputWindow, 1u);
    w.Paint(1, TRect{10, 10, 30, 30});
    EXPECT_EQ(w.Windows[1].Bitmap->Image()->Pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(w.Windows[1].Bitmap->Image()->Pixel(5, 5), 0xFFFFFFFFu);
}

TEST(CanvasDXSwapChain, TwoWindowsInTurnRemakeTheSwapChainEachTime) {
    TFakeWindows w;
    w.Add(1, 60, 40);
    w.Add(2, 50, 30);
    // Held, so that a new chain cannot take the old one's address.
    rtl::RefPtr<d2d::IDXGISwapChain> last;
    for (d2d::HWND wnd : {1u, 2u, 1u, 2u}) {
        w.Paint(wnd, TRect{0, 0, w.Windows[wnd].Bitmap->Width(), w.Windows[wnd].Bitmap->Height()});
        d2d::IDXGISwapChain* chain = D2DHelper()->SwapChain();
        EXPECT_NE(chain, last.get());
        EXPECT_EQ(chain->Desc.OutputWindow, wnd);
        EXPECT_EQ(w.Windows[wnd].Shown->Pixel(5, 5), 0xFFFF0000u);
        last = chain;
    }
}
