// Without a hardware device the software rasteriser serves.
#include <gtest/gtest.h>
#include "htcanvasdx.h"
#include "htcanvasdx/host_options.h"
#include "support/view_package.h"

using namespace qmt;

namespace {
const test::THostCase Host([](d2d::THostOptions& o) { o.Hardware = false; });
}

TEST(CanvasDXHost, WithoutHardwareTheSoftwareDeviceServes) {
    EXPECT_TRUE(THtCanvasDX::IsDirectXSupported());
    EXPECT_EQ(HtDefaultCanvasClass, &THtCanvasDX::StaticClass());
    // Support alone would not tell which device was made; the driver type shows that it is the
    // software one. It still provides a device context.
    EXPECT_EQ(D2DHelper()->D3DDevice()->DriverType, uint32_t(d2d::D3D_DRIVER_TYPE_WARP));
    EXPECT_NE(D2DHelper()->DeviceContext(), nullptr);
}
