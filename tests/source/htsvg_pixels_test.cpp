// Inline SVG painted on the GDI+, Direct2D and GDI canvases against
// rsvg-convert's pictures of the same files.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "gfx/codecs.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htcanvasdx/host_options.h"
#include "htmlgraph.h"
#include "support/image_compare.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/bitmap.h"

namespace qmt {
namespace {

namespace fs = std::filesystem;
using rtl::UString;

// The suite runs without Direct2D devices; this program has the software one,
// so that the Direct2D row can paint.
const test::THostCase Host([](d2d::THostOptions& o) { o.Warp = true; });

std::string ReadText(const fs::path& P) {
    std::ifstream in(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<gfx::TImageSurface> ReadPng(const fs::path& P) {
    const std::string bytes = ReadText(P);
    return gfx::DecodePng(gfx::TBytesView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The SVG inline in a page with margin 0, painted W x H on a canvas class.
std::unique_ptr<vcl::TBitmap> PaintInline(const std::string& Svg, int32_t W, int32_t H, const THtCanvasClass* Cls) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(Cls));
    d->DefaultBackgroundColor = 0xFFFFFFFF;
    d->Parse(u"<body style=\"margin:0\">" + rtl::Utf8ToUtf16(Svg) + u"</body>", heUTF16, 0);
    d->CalcSize(W, 0);
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(W, H, 0xFFFFFFFF));
    d->Draw(b->Canvas(), rtl::TRect{0, 0, W, H});
    return b;
}

struct TFixture {
    const char* File;
    int32_t W, H;
    // Painted on the Direct2D canvas alone: a linear brush's Matrix is only
    // defined for the radial brushes on the others.
    bool Direct2DOnly = false;
};

const TFixture Fixtures[] = {
    {"rects.svg", 200, 120},  {"ellipses.svg", 200, 120},   {"lines.svg", 200, 120},
    {"paths.svg", 240, 120},  {"evenodd.svg", 200, 120},    {"transforms.svg", 200, 120},
    {"inherit.svg", 200, 120}, {"viewbox.svg", 200, 120},   {"viewbox-origin.svg", 200, 120},
    {"nested.svg", 200, 120}, {"clip.svg", 200, 120},
    {"gradients-linear.svg", 200, 120}, {"gradients-radial.svg", 200, 120}, {"image.svg", 200, 120},
    {"gradients-linear-transform.svg", 200, 120, true},
};

// The canvases the fixtures are painted on; each back-end adds its row.
struct TCanvasRow {
    const char* Name;
    const THtCanvasClass* Class;
    // Device drawing does not anti-alias straight edges: the reference's
    // edge pixels are not counted.
    bool SkipEdges = false;
};

const TCanvasRow Canvases[] = {
    {"GDI+", &THtCanvasGP::StaticClass()},
    {"Direct2D", &THtCanvasDX::StaticClass()},
    {"GDI", &THtCanvasGDI::StaticClass(), true},
};

TEST(HtSVGPixels, FixturesMatchTheReferenceRenderer) {
    const fs::path folder = fs::path(QMT_SOURCE_DIR) / "tests/fixtures/svg";
    test::TTempDir tmp("qmt-svg");
    size_t seen = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".svg") ++seen;
    EXPECT_EQ(seen, std::size(Fixtures)) << "every fixture has its size in the table";
    for (const TFixture& f : Fixtures) {
        SCOPED_TRACE(f.File);
        const fs::path in = folder / f.File, ref = tmp / (std::string(f.File) + ".png");
        const test::TProgramRun run = test::RunProgramWithStatus({"rsvg-convert", "-w", std::to_string(f.W), "-h",
                                                                  std::to_string(f.H), "-b", "white", "-o",
                                                                  ref.string(), in.string()});
        ASSERT_EQ(run.Status, 0) << run.Err;
        std::unique_ptr<gfx::TImageSurface> expected = ReadPng(ref);
        ASSERT_NE(expected, nullptr);
        for (const TCanvasRow& c : Canvases) {
            if (f.Direct2DOnly && c.Class != &THtCanvasDX::StaticClass()) continue;
            SCOPED_TRACE(c.Name);
            std::unique_ptr<vcl::TBitmap> ours = PaintInline(ReadText(in), f.W, f.H, c.Class);
            std::string report;
            test::TImageCompareOptions o;
            o.SkipEdges = c.SkipEdges;
            const bool same = test::ImagesNearlyEqual(*expected, *ours->Image(), o, &report);
            if (!same)
                gfx::SavePng(*ours->Image(), (fs::temp_directory_path() /
                                              (std::string("qmt-svg-") + c.Name + "-" + f.File + ".png")).string());
            EXPECT_TRUE(same) << report;
        }
    }
}

TEST(HtSVGPixels, ComparisonCanLeaveEdgesOut) {
    // A square drawn a pixel wider than the reference's: only its edge differs.
    gfx::TImageSurface ref(40, 40), ours(40, 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            ref.SetPixel(x, y, x >= 10 && x < 30 && y >= 10 && y < 30 ? 0xFF000000 : 0xFFFFFFFF);
            ours.SetPixel(x, y, x >= 10 && x <= 30 && y >= 10 && y < 30 ? 0xFF000000 : 0xFFFFFFFF);
        }
    std::string report;
    EXPECT_FALSE(test::ImagesNearlyEqual(ref, ours, {}, &report));
    EXPECT_EQ(report, "20 of 1600 pixels differ, the first at (30, 10), all within (30, 10) - (30, 29)");
    test::TImageCompareOptions edges;
    edges.SkipEdges = true;
    EXPECT_TRUE(test::ImagesNearlyEqual(ref, ours, edges, &report));
    EXPECT_FALSE(test::ImagesNearlyEqual(ref, gfx::TImageSurface(40, 41), {}, &report));
    EXPECT_EQ(report, "sizes differ: 40 x 40 against 40 x 41");
}

TEST(HtSVGPixels, DashedStrokesLeaveGapsOnGDIPlus) {
    std::unique_ptr<vcl::TBitmap> b = PaintInline(
        "<svg width=\"100\" height=\"20\"><line x1=\"0\" y1=\"10\" x2=\"100\" y2=\"10\" stroke=\"black\" "
        "stroke-width=\"4\" stroke-dasharray=\"10 10\"/></svg>",
        100, 20, &THtCanvasGP::StaticClass());
    const gfx::TImageSurface& img = *b->Image();
    // Dashes at 0-10, 20-30, ...; gaps between.
    for (int32_t x : {5, 25, 45}) EXPECT_EQ(img.Pixel(x, 10) & 0xFFFFFF, 0u) << x;
    for (int32_t x : {15, 35, 55}) EXPECT_EQ(img.Pixel(x, 10) & 0xFFFFFF, 0xFFFFFFu) << x;
}

}  // namespace
}  // namespace qmt
