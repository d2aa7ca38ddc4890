// The htrender program, run as built: its pictures, its errors, and which
// linked files it reads.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

using qmt::test::RunProgramWithStatus;
using qmt::test::TProgramRun;
using qmt::test::TTempDir;
namespace gfx = qmt::gfx;

namespace {

constexpr uint32_t White = 0xFFFFFFFF, Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

TProgramRun Htrender(std::vector<std::string> Args) {
    Args.insert(Args.begin(), QMT_HTRENDER);
    return RunProgramWithStatus(std::move(Args));
}

void WriteFile(const std::filesystem::path& File, const std::string& Text) {
    std::ofstream(File, std::ios::binary) << Text;
}

std::unique_ptr<gfx::TImageSurface> ReadPng(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return gfx::DecodePng(bytes);
}

const char* const BoxPage =
    "<html><body style=\"margin:0\">"
    "<div style=\"width:100px;height:50px;background:#f00;border:2px solid #00f\"></div></body></html>";

}  // namespace

TEST(Htrender, PaintsThePageIntoAPngOfTheAskedSize) {
    TTempDir dir;
    WriteFile(dir / "box.html", BoxPage);
    struct Case {
        std::vector<std::string> Options;
        int32_t Width, Height;
    };
    // Height 0 is the document's height: the box with its borders.
    for (const Case& c : {Case{{}, 800, 600}, Case{{"--width", "300", "--height", "0"}, 300, 54}}) {
        std::vector<std::string> args{(dir / "box.html").string(), (dir / "box.png").string()};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TProgramRun run = Htrender(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const auto png = ReadPng(dir / "box.png");
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(png->Width(), c.Width);
        EXPECT_EQ(png->Height(), c.Height);
        EXPECT_EQ(png->Pixel(1, 1), Blue);
        EXPECT_EQ(png->Pixel(50, 25), Red);
        EXPECT_EQ(png->Pixel(150, 25), White);
    }
}

TEST(Htrender, ReportsBadArgumentsAndMissingFiles) {
    TTempDir dir;
    WriteFile(dir / "box.html", BoxPage);
    const std::string page = (dir / "box.html").string(), missing = (dir / "missing.html").string();
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    const Case cases[] = {
        {{missing, (dir / "out.png").string()}, 1, "htrender: cannot read " + missing},
        {{page, (dir / "out.png").string(), "--width", "abc"}, 2, "htrender: --width takes a number"},
        {{page, (dir / "out.png").string(), "--height", "-1"}, 2, "htrender: --height takes a number"},
        {{page, (dir / "out.png").string(), "--width"}, 2, "htrender: --width needs a value"},
        {{page}, 2, "htrender: usage:"},
        {{page, (dir / "out.pdf").string()}, 2, "htrender: PDF output is not available yet\n"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Htrender(c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_TRUE(run.Err.starts_with(c.Message)) << run.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(Htrender, ReadsLinkedFilesOnlyFromThePagesFolder) {
    TTempDir dir;
    std::filesystem::create_directories(dir / "site" / "img");
    gfx::TImageSurface green(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) green.SetPixel(x, y, Green);
    gfx::SavePng(green, (dir / "site" / "img" / "green.png").string());
    gfx::SavePng(green, (dir / "outside.png").string());
    WriteFile(dir / "site" / "style.css", ".in { background-image: url(img/green.png) }");
    WriteFile(dir / "outside.css", ".css-out { background: #0f0 }");
    const std::string outside = (dir / "outside.png").string();
    WriteFile(dir / "site" / "page.html",
              "<html><head><link rel=\"stylesheet\" href=\"style.css\">"
              "<link rel=\"stylesheet\" href=\"../outside.css\"></head><body style=\"margin:0\">"
              "<div class=\"in\" style=\"height:20px\"></div>"
              "<div style=\"height:20px;background-image:url(../outside.png)\"></div>"
              "<div style=\"height:20px;background-image:url(file://" + outside + ")\"></div>"
              "<div class=\"css-out\" style=\"height:20px\"></div></body></html>");
    const TProgramRun run =
        Htrender({(dir / "site" / "page.html").string(), (dir / "page.png").string(), "--height", "80"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto png = ReadPng(dir / "page.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Pixel(10, 10), Green);
    for (int y : {30, 50, 70}) EXPECT_EQ(png->Pixel(10, y), White) << y;
}
