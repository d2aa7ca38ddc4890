// Whole documents through the device-context canvas, against the GDI+ canvas.
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "support/image_compare.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

// Binary mode keeps the bytes as stored. The UTF-8 text becomes UTF-16 because Paint hands it to
// Parse as heUTF16.
UString Fixture(const char* Name) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/" + Name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return rtl::Utf8ToUtf16(ss.str());
}

// Only the canvas class differs between two calls with the same text, so a difference in the
// pictures comes from the canvas. The bitmap is returned to the caller after the document is gone.
std::unique_ptr<vcl::TBitmap> Paint(const THtCanvasClass* Cls, const UString& Html, int32_t W = 800, int32_t H = 600) {
    std::unique_ptr<THtDocument> doc(THtDocument::StaticClass().Create(Cls));
    doc->DefaultBackgroundColor = 0xFFFFFFFF;
    doc->Parse(Html, heUTF16, 0);
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF));
    // Layout for the bitmap's width must follow parsing and come before Draw, which paints the
    // positions found here.
    doc->CalcSize(W, 0);
    doc->Draw(bitmap->Canvas(), TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0);
    return bitmap;
}

// Device drawing does not anti-alias: edges are left out of the comparison.
test::TImageCompareOptions EdgesLeftOut(double Fraction) {
    test::TImageCompareOptions o;
    o.SkipEdges = true;
    o.Tolerance = 24;
    o.Shift = 1;
    // The one setting that varies: shapes ask for 0.99, text for 0.97.
    o.Fraction = Fraction;
    return o;
}

}  // namespace

TEST(CanvasGDIDocument, ShapesPaintAsTheGDIPlusCanvasPaintsThem) {
    const UString html = Fixture("canvas-shapes.html");
    auto gp = Paint(&THtCanvasGP::StaticClass(), html), gdi = Paint(&THtCanvasGDI::StaticClass(), html);
    std::string report;
    EXPECT_TRUE(test::ImagesNearlyEqual(*gp->Image(), *gdi->Image(), EdgesLeftOut(0.99), &report)) << report;
}

TEST(CanvasGDIDocument, TextPaintsInTheSameLinesAsTheGDIPlusCanvas) {
    const UString html = Fixture("canvas-text.html");
    auto gp = Paint(&THtCanvasGP::StaticClass(), html), gdi = Paint(&THtCanvasGDI::StaticClass(), html);
    // Each row's ink: the rows holding any dark pixel, in both pictures.
    auto inkRows = [](const gfx::TImageSurface& s) {
        // First and last inked row of each text line, both inclusive. Ink on rows 10 to 14 and 20
        // to 24 gives {10, 14} and {20, 24}.
        std::vector<std::pair<int32_t, int32_t>> lines;
        bool in = false;
        for (int32_t y = 0; y < s.Height(); ++y) {
            bool ink = false;
            // Tests the low byte, blue, and stops at the first dark pixel of the row.
            for (int32_t x = 0; x < s.Width() && !ink; ++x) ink = (s.Pixel(x, y) & 0xFF) < 160;
            if (ink && !in) lines.push_back({y, y});
            // The list cannot be empty here: the first inked row has just added an entry.
            if (ink) lines.back().second = y;
            in = ink;
        }
        return lines;
    };
    const auto a = inkRows(*gp->Image()), b = inkRows(*gdi->Image());
    // Must stop the test on a mismatch, since the loop indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Two rows of play for glyph edges that one canvas smooths and the other does not.
        EXPECT_NEAR(a[i].first, b[i].first, 2) << "line " << i;
        EXPECT_NEAR(a[i].second, b[i].second, 2) << "line " << i;
    }
    std::string report;
    EXPECT_TRUE(test::ImagesNearlyEqual(*gp->Image(), *gdi->Image(), EdgesLeftOut(0.97), &report)) << report;
}
