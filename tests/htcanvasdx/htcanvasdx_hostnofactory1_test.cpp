// Without the 1.1 factory there is no device context: windows and bitmaps
// paint on the DC render target, and no shadows are drawn.
#include <gtest/gtest.h>
#include "htcanvasdx.h"
#include "htcanvasdx/host_options.h"
#include "htmlgraph.h"
#include "support/view_package.h"

using namespace qmt;

namespace {
const test::THostCase Host([](d2d::THostOptions& o) { o.Factory1 = false; });
}

TEST(CanvasDXHost, WithoutTheNewerFactoryTheDCRenderTargetPaints) {
    ASSERT_TRUE(THtCanvasDX::IsDirectXSupported());
    // Support does not depend on the device context: both of these may be null while the canvas
    // still counts as supported.
    EXPECT_EQ(D2DHelper()->DeviceContext(), nullptr);
    EXPECT_EQ(D2DHelper()->D2D1Factory1(), nullptr);
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(40, 40, 0xFFFFFFFF));
    std::unique_ptr<THtCanvas> c(THtCanvasDX::StaticClass().CreateFromCanvas(b->Canvas()));
    c->BeginScene(rtl::TRect{0, 0, 40, 40}, rtl::TRect{0, 0, 40, 40}, 0, 0, 1);
    std::unique_ptr<THtBrush> red(c->ClassType()->BrushClass()->Create(0xFFFF0000));
    c->FillRectangle(red.get(), 0, 0, 10, 10);
    std::unique_ptr<THtPath> p(c->ClassType()->PathClass()->Create(false));
    p->AddRectangle(20, 20, 10, 10);
    // The path covers 20 to 30, so a shadow offset by 3 without blur would reach from 23 to 33 and
    // blacken (31, 31). That pixel staying white shows that the call is accepted and draws
    // nothing.
    c->DrawShadow(p.get(), CreateShadowProps(TRectF{20, 20, 30, 30}, 0, false, 3, 3, 0, 0xFF000000, 255, false));
    c->EndScene();
    EXPECT_EQ(b->Image()->Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(b->Image()->Pixel(31, 31), 0xFFFFFFFFu);
}
