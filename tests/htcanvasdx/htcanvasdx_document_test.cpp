// Whole documents through the Direct2D canvas, against the GDI+ canvas.
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "support/image_compare.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

// Reads in binary mode so that line ends reach the parser as stored, and converts from UTF-8
// because Paint parses UTF-16.
UString Fixture(const char* Name) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/" + Name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return rtl::Utf8ToUtf16(ss.str());
}

// Cls is the only thing that differs between two paintings of the same text. CalcSize lays the
// document out for width W and has to come before Draw, which paints that layout. The caller owns
// the bitmap; the document is gone on return.
std::unique_ptr<vcl::TBitmap> Paint(const THtCanvasClass* Cls, const UString& Html, int32_t W = 800, int32_t H = 600) {
    std::unique_ptr<THtDocument> doc(THtDocument::StaticClass().Create(Cls));
    doc->DefaultBackgroundColor = 0xFFFFFFFF;
    doc->Parse(Html, heUTF16, 0);
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF));
    doc->CalcSize(W, 0);
    doc->Draw(bitmap->Canvas(), TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0);
    return bitmap;
}

}  // namespace

TEST(CanvasDXDocument, ShapesPaintAsTheGDIPlusCanvasPaintsThem) {
    const UString html = Fixture("canvas-shapes.html");
    auto gp = Paint(&THtCanvasGP::StaticClass(), html), dx = Paint(&THtCanvasDX::StaticClass(), html);
    test::TImageCompareOptions o;
    o.Tolerance = 24;
    o.Shift = 1;
    o.Fraction = 0.995;
    std::string report;
    EXPECT_TRUE(test::ImagesNearlyEqual(*gp->Image(), *dx->Image(), o, &report)) << report;
}

TEST(CanvasDXDocument, TextPaintsInTheSameLinesAsTheGDIPlusCanvas) {
    const UString html = Fixture("canvas-text.html");
    auto gp = Paint(&THtCanvasGP::StaticClass(), html), dx = Paint(&THtCanvasDX::StaticClass(), html);
    // Each row's ink: the rows holding any dark pixel, in both pictures.
    auto inkRows = [](const gfx::TImageSurface& s) {
        // Holds one pair per band of inked rows, first and last row inclusive: ink in rows 10 to
        // 14 and 20 to 24 gives {10, 14} and {20, 24}.
        std::vector<std::pair<int32_t, int32_t>> lines;
        bool in = false;
        for (int32_t y = 0; y < s.Height(); ++y) {
            bool ink = false;
            // Tests the lowest colour byte only and stops at the first dark pixel, since one is
            // enough to mark the row.
            for (int32_t x = 0; x < s.Width() && !ink; ++x) ink = (s.Pixel(x, y) & 0xFF) < 160;
            if (ink && !in) lines.push_back({y, y});
            if (ink) lines.back().second = y;
            in = ink;
        }
        return lines;
    };
    const auto a = inkRows(*gp->Image()), b = inkRows(*dx->Image());
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].first, b[i].first, 2) << "line " << i;
        EXPECT_NEAR(a[i].second, b[i].second, 2) << "line " << i;
    }
    test::TImageCompareOptions o;
    o.Tolerance = 24;
    o.Shift = 1;
    o.Fraction = 0.97;
    std::string report;
    EXPECT_TRUE(test::ImagesNearlyEqual(*gp->Image(), *dx->Image(), o, &report)) << report;
}

TEST(CanvasDXDocument, ADocumentWithACorruptImagePaintsTheRest) {
    const UString html =
        u"<body style='margin:0'><div style='width:40px;height:40px;"
        u"background:url(data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIEAAAAA)'></div>"
        u"<div style='width:40px;height:20px;background:#f00'></div>";
    // With no body margin the box with the bad image takes y from 0 to 40 and the red one 40 to
    // 60. A red pixel at (10, 50) thus shows that the failed decode neither ended the painting nor
    // changed the layout.
    auto dx = Paint(&THtCanvasDX::StaticClass(), html, 100, 100);
    EXPECT_EQ(dx->Image()->Pixel(10, 50), 0xFFFF0000u);
}
