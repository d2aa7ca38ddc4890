// On a system older than 6.0 the canvas cannot be made.
#include <gtest/gtest.h>
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htcanvasdx/host_options.h"
#include "support/view_package.h"

using namespace qmt;

namespace {
const test::THostCase Host([](d2d::THostOptions& o) { o.VersionMajor = 5, o.VersionMinor = 1; });
}

TEST(CanvasDXHost, BelowVersionSixTheCanvasIsNotSupported) {
    EXPECT_FALSE(THtCanvasDX::IsDirectXSupported());
    EXPECT_EQ(HtDefaultCanvasClass, &THtCanvasGP::StaticClass());
    try {
        // The creation itself is expected to raise, so the delete is reached only when the test is
        // about to fail, and then it frees the canvas.
        delete THtCanvasDX::StaticClass().CreateFromCanvas(nullptr);
        FAIL();
    } catch (const rtl::ENotSupportedException& e) {
        EXPECT_EQ(e.Message(), u"DirectX canvas is not supported on this OS");
    }
}
