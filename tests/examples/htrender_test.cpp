// The htrender program, run as built: its pictures, its errors, and which
// linked files it reads.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

using qmt::test::RunProgram;
using qmt::test::RunProgramWithStatus;
using qmt::test::TProgramRun;
using qmt::test::TTempDir;
namespace gfx = qmt::gfx;

namespace {

// Each test writes its pages into a temporary folder of its own, starts the program as a separate
// process and judges it from outside: exit status, error text and the files it leaves. Pictures
// are decoded again and sampled at a few pixels, PDFs are read with command-line tools and SVG as
// text. The status is asserted before any output is opened, so a failed run shows its error text.
// Colours are 0xAARRGGBB with full alpha.
constexpr uint32_t White = 0xFFFFFFFF, Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

// Puts the program's path in front, so callers pass only the arguments. The list is taken by value
// because it is changed and then moved on.
TProgramRun Htrender(std::vector<std::string> Args) {
    Args.insert(Args.begin(), QMT_HTRENDER);
    return RunProgramWithStatus(std::move(Args));
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the program starts. Binary mode keeps line ends as given.
void WriteFile(const std::filesystem::path& File, const std::string& Text) {
    std::ofstream(File, std::ios::binary) << Text;
}

// Callers assert that the result is not null before they touch a pixel.
std::unique_ptr<gfx::TImageSurface> ReadPng(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return gfx::DecodePng(bytes);
}

// With its 2 px borders the box covers 104 x 54 px from the top left corner, since the body has no
// margin. The pixel checks in other tests depend on these numbers.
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
        // Both cases write the same box.png, so the second run also has to replace an existing
        // picture. Without options the picture is 800 x 600; with height 0 it is 2 + 50 + 2 = 54
        // px high.
        std::vector<std::string> args{(dir / "box.html").string(), (dir / "box.png").string()};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TProgramRun run = Htrender(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const auto png = ReadPng(dir / "box.png");
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(png->Width(), c.Width);
        EXPECT_EQ(png->Height(), c.Height);
        // (1, 1) lies in the 2 px border, (50, 25) inside the box, and x = 150 is past its right
        // edge at 104 while still within the narrower 300 px picture.
        EXPECT_EQ(png->Pixel(1, 1), Blue);
        EXPECT_EQ(png->Pixel(50, 25), Red);
        EXPECT_EQ(png->Pixel(150, 25), White);
    }
}

// The sample files are the test fixtures and the book.
TEST(Htrender, HostileAndSampleInputsGiveAPicture) {
    TTempDir dir;
    // The eight signature bytes are correct and only what follows is not PNG data, so a look at
    // the signature alone does not reject the file.
    WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\n not really a picture");
    std::string deep;
    // Nesting this deep would exhaust the stack of code that spends a sizeable frame on each
    // level.
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    deep += "x";
    for (int i = 0; i < 100000; ++i) deep += "</div>";
    // Each page stresses one thing: nesting depth, box width, glyph size, blur radius, or a
    // picture that cannot be decoded, used both as an element and as a background.
    const std::pair<const char*, std::string> pages[] = {
        {"deep", deep},
        {"wide", "<div style=\"width:1e9px;height:20px;background:#f00\">x</div>"},
        {"big-font", "<p style=\"font-size:1e6px\">Huge</p>"},
        {"shadow", "<div style=\"width:50px;height:50px;box-shadow:0 0 10000px black\"></div>"},
        {"broken-image", "<img src=\"broken.png\"><div style=\"background:url(broken.png)\">x</div>"},
    };
    std::vector<std::filesystem::path> inputs;
    for (const auto& [name, html] : pages) {
        inputs.push_back(dir / (std::string(name) + ".html"));
        WriteFile(inputs.back(), "<html><body>" + html + "</body></html>");
    }
    for (const char* name : {"ch03-02-data-types.html", "entities.html", "misnested.html"})
        inputs.push_back(std::filesystem::path(QMT_SOURCE_DIR) / "tests" / "fixtures" / "html" / name);
    // The macros for the source and book folders come from the build, so these inputs are read in
    // place and only the pictures go to the temporary folder.
    inputs.push_back(std::filesystem::path(QMT_BOOK_DIR) / "print.html");
    for (const std::filesystem::path& input : inputs) {
        SCOPED_TRACE(input.string());
        // The picture takes the page's stem. The page "broken-image" therefore gives
        // broken-image.png and leaves broken.png, which it links to, untouched.
        const std::filesystem::path png = dir / (input.stem().string() + ".png");
        const TProgramRun run = Htrender({input.string(), png.string()});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const auto picture = ReadPng(png);
        ASSERT_NE(picture, nullptr);
        // Only the default size is checked, not the content: the point is that the program ends
        // normally with a readable picture, however large the layout became.
        EXPECT_EQ(picture->Width(), 800);
        EXPECT_EQ(picture->Height(), 600);
    }
}

TEST(Htrender, ReportsBadArgumentsAndMissingFiles) {
    TTempDir dir;
    WriteFile(dir / "box.html", BoxPage);
    // The second path is never created, so reading it must fail.
    const std::string page = (dir / "box.html").string(), missing = (dir / "missing.html").string();
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    // Status 1 stands for an input that cannot be read, 2 for arguments that cannot be used. The
    // PDF case with --width 300 has a valid number and is refused only because of the output type.
    const Case cases[] = {
        {{missing, (dir / "out.png").string()}, 1, "htrender: cannot read " + missing},
        {{page, (dir / "out.png").string(), "--width", "abc"}, 2, "htrender: --width takes a number"},
        {{page, (dir / "out.png").string(), "--height", "-1"}, 2, "htrender: --height takes a number"},
        {{page, (dir / "out.png").string(), "--width"}, 2, "htrender: --width needs a value"},
        {{page}, 2, "htrender: usage:"},
        {{page, (dir / "out.pdf").string(), "--width", "300"}, 2, "htrender: --width and --height apply to PNG"},
        {{missing, (dir / "out.pdf").string()}, 1, "htrender: cannot read " + missing},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Htrender(c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        // Only the start is compared, so the program may add detail, such as the rest of the usage
        // text.
        EXPECT_TRUE(run.Err.starts_with(c.Message)) << run.Err;
    }
    // Checked once after the loop, since the cases share these two names: a file left by any of
    // them would show here.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(Htrender, ReadsLinkedFilesOnlyFromThePagesFolder) {
    TTempDir dir;
    std::filesystem::create_directories(dir / "site" / "img");
    // A background repeats by default, so this 4 x 4 tile fills its whole 20 px band.
    gfx::TImageSurface green(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) green.SetPixel(x, y, Green);
    gfx::SavePng(green, (dir / "site" / "img" / "green.png").string());
    // The same picture lies inside and outside the page's folder, so only its place can explain a
    // difference in the result.
    gfx::SavePng(green, (dir / "outside.png").string());
    WriteFile(dir / "site" / "style.css", ".in { background-image: url(img/green.png) }");
    // This sheet sets a plain colour and needs no picture, so a green last band would mean that
    // the sheet itself had been read.
    WriteFile(dir / "outside.css", ".css-out { background: #0f0 }");
    const std::string outside = (dir / "outside.png").string();
    // Four bands of 20 px: a picture named by the linked sheet in the folder, one reached through
    // "..", one through an absolute file URL, and one coloured by the sheet outside. They fill the
    // 80 px asked for below.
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
    // The middles of the second, third and fourth bands. The program still ends with status 0, so
    // a refused link costs only its own content and not the page.
    for (int y : {30, 50, 70}) EXPECT_EQ(png->Pixel(10, y), White) << y;
}

TEST(Htrender, PagesTheDocumentIntoAPdfOfA4Pages) {
    TTempDir dir;
    // Blocks that each fill one A4 page less its 4 mm margins (1,123 - 2 x 15 px),
    // and short sections that start pages of their own.
    std::string filled = "<html><body style=\"margin:0\">", broken = "<html><body>";
    for (const char* word : {"Alpha", "Beta", "Gamma"}) {
        filled += std::string("<div style=\"height:1093px;font:16px Arial\">") + word + " page</div>";
        // Only Alpha goes without a forced break, as it opens the document. Two breaks make three
        // pages, the same count as the filled version.
        broken += std::string("<div style=\"") + (word[0] == 'A' ? "" : "page-break-before: always") + "\">" + word +
                  " section</div>";
    }
    for (const std::string& html : {filled, broken}) {
        WriteFile(dir / "pages.html", html + "</body></html>");
        const std::string pdf = (dir / "pages.pdf").string();
        const TProgramRun run = Htrender({(dir / "pages.html").string(), pdf});
        ASSERT_EQ(run.Status, 0) << run.Err;
        // Asking for pages 1 to 3 makes pdfinfo print a size line for each page, which the check
        // on page 3 needs.
        const std::string info = RunProgram({"pdfinfo", "-f", "1", "-l", "3", pdf});
        // The line end in the searched text keeps a count such as 30 from passing as 3.
        EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
        // This is A4 in points: 210 mm / 25.4 x 72 = 595.276.
        EXPECT_NE(info.find("Page    3 size:  595.276 x 841.89 pts"), std::string::npos) << info;
        const char* const words[] = {"Alpha", "Beta", "Gamma"};
        for (int page = 1; page <= 3; ++page) {
            const std::string text =
                RunProgram({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
            // Each page must hold its own word and neither of the others. For page 2 only k = 1,
            // "Beta", may be found, so text that slips over a page boundary fails on both sides.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(text.find(words[k]) != std::string::npos, k == page - 1) << page << ": " << text;
        }
    }
}

TEST(Htrender, ReadsFontFilesOnlyFromThePagesFolder) {
    TTempDir dir;
    // The test depends on this font being installed: copy_file throws when the source does not
    // exist.
    const std::filesystem::path mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    std::filesystem::create_directories(dir / "site" / "fonts");
    std::filesystem::copy_file(mono, dir / "site" / "fonts" / "probe.ttf");
    std::filesystem::copy_file(mono, dir / "outside.ttf");
    struct Case {
        std::string Src;
        bool Used;
    };
    // All three sources are copies of one font, so a wide result depends on where the file lies
    // and not on what it holds.
    const Case cases[] = {
        {"fonts/probe.ttf", true}, {"../outside.ttf", false}, {"file://" + (dir / "outside.ttf").string(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Src);
        WriteFile(dir / "site" / "page.html",
                  "<html><head><style>@font-face { font-family: Probe; src: url(" + c.Src +
                      ") }</style></head><body style=\"margin:0\"><span style=\"font: 40px Probe\">iiiiiiii</span>"
                      "</body></html>");
        const TProgramRun run = Htrender({(dir / "site" / "page.html").string(), (dir / "page.png").string()});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const auto png = ReadPng(dir / "page.png");
        ASSERT_NE(png, nullptr);
        // Eight monospaced i's at 40 px reach about 190 px; in a proportional face well under half that.
        int32_t right = 0;
        // Finds the rightmost dark pixel in the top 60 rows, which hold the single line of 40 px
        // text. The green channel serves as brightness, and right stays 0 if nothing dark was
        // painted.
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < png->Width(); ++x)
                if (((png->Pixel(x, y) >> 8) & 255) < 128) right = std::max(right, x);
        // One comparison covers both outcomes: the text must pass 150 px when the font may be used
        // and must stay within it when the fallback is painted.
        EXPECT_EQ(right > 150, c.Used) << right;
    }
}

TEST(Htrender, PaintsThroughTheChosenCanvasAndWritesSvgFiles) {
    TTempDir dir;
    WriteFile(dir / "box.html", BoxPage);
    const std::string page = (dir / "box.html").string();
    // The device-context canvas paints the same picture.
    for (const char* canvas : {"gdi", "gdiplus"}) {
        // The output name is reused, so the pixels checked below are those of the latest run only
        // if it wrote its file; the status check comes first for that reason.
        const TProgramRun run = Htrender({page, (dir / "box.png").string(), "--canvas", canvas});
        ASSERT_EQ(run.Status, 0) << canvas << ": " << run.Err;
        const auto png = ReadPng(dir / "box.png");
        ASSERT_NE(png, nullptr) << canvas;
        EXPECT_EQ(png->Pixel(1, 1), Blue) << canvas;
        EXPECT_EQ(png->Pixel(50, 25), Red) << canvas;
        EXPECT_EQ(png->Pixel(150, 25), White) << canvas;
    }
    // An .svg output holds the painting's shapes, whatever canvas was asked for.
    for (const char* canvas : {"gdi", "gdiplus"}) {
        const auto svg = dir / "box.svg";
        // The size options are accepted for .svg, while a .pdf output refuses them.
        const TProgramRun run = Htrender({page, svg.string(), "--canvas", canvas, "--width", "300", "--height", "100"});
        ASSERT_EQ(run.Status, 0) << canvas << ": " << run.Err;
        std::ifstream in(svg, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The file begins with the UTF-8 byte-order mark, directly followed by the XML
        // declaration.
        EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF<?xml")) << text.substr(0, 40);
        EXPECT_NE(text.find("width=\"300\" height=\"100\">"), std::string::npos) << text;
        // Lower-casing a copy lets the colour match whichever case its hex digits have. The lambda
        // takes unsigned char because tolower is undefined for negative values.
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_NE(lower.find("fill=\"#ff0000\""), std::string::npos) << text;
        // The closing tag must be the very last text, which shows that the file was written to its
        // end.
        EXPECT_TRUE(text.ends_with("</svg>")) << text;
    }
    // No PDF from the device-context canvas, and no file left behind.
    const TProgramRun pdf = Htrender({page, (dir / "box.pdf").string(), "--canvas", "gdi"});
    // The arguments are valid in themselves, so this is a failure of the run with status 1; the
    // unknown canvas name below is an argument error with status 2.
    EXPECT_EQ(pdf.Status, 1);
    EXPECT_NE(pdf.Err.find("PDF output is not supported by class THtCanvasGDIMeta"), std::string::npos) << pdf.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "box.pdf"));
    const TProgramRun bad = Htrender({page, (dir / "box.png").string(), "--canvas", "paper"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_TRUE(bad.Err.starts_with("htrender: --canvas takes gdiplus, direct2d or gdi")) << bad.Err;
}
