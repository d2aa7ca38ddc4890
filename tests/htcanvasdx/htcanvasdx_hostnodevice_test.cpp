// Without any device the GDI+ canvas stays the default and nothing escapes.
#include <gtest/gtest.h>
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htcanvasdx/host_options.h"
#include "support/view_package.h"

using namespace qmt;

namespace {
const test::THostCase Host([](d2d::THostOptions& o) { o.Hardware = o.Warp = false; });
}

TEST(CanvasDXHost, WithoutDevicesGDIPlusStaysAndTheHelperIsMadeOnceTheyAreBack) {
    EXPECT_FALSE(THtCanvasDX::IsDirectXSupported());
    EXPECT_EQ(HtDefaultCanvasClass, &THtCanvasGP::StaticClass());
    EXPECT_THROW(D2DHelper(), rtl::EOleSysError);
    EXPECT_FALSE(D2DHelperExists());
    // The failed call left no helper behind, so the next call tries afresh with the options as
    // they now stand. Warp alone is enough; Hardware is still off.
    d2d::HostOptions().Warp = true;
    EXPECT_NE(D2DHelper(), nullptr);
}
