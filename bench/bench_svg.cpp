// Inline SVG: a picture of 5,000 shapes (rectangles, circles, paths and
// polygons, filled and stroked, viewBox 0 0 1000 1000 at width 1000) in a
// page, through parse, style, layout and paint on the default canvas, each
// stage apart and the whole road, beside rsvg-convert drawing the same file
// (its time on an empty picture taken off), and the paint of the same shapes
// filled with ten shared gradients (repaints, and first paints apart). The
// paint is also measured on each canvas class by name: GDI+, Direct2D, GDI
// and the SVG-writing canvas.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "bench_main.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"
#include "vcl/bitmap.h"

extern char** environ;

using namespace qmt;
namespace fs = std::filesystem;

namespace {

constexpr int32_t Side = 1000;

// Gradients: every fill a url() to one of ten gradients (linear and radial)
// instead of a colour; the shapes are the same.
std::string Picture(int32_t Shapes, bool Gradients = false) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" viewBox=\"0 0 1000 1000\">\n";
    if (Gradients) {
        s += "<defs>\n";
        for (int32_t g = 0; g < 10; ++g) {
            const char* kind = g % 2 ? "radialGradient" : "linearGradient";
            const std::string vector = g % 2 ? "" : g % 4 ? " x2=\"0\" y2=\"1\"" : "";
            s += std::string("<") + kind + " id=\"g" + std::to_string(g) + "\"" + vector + "><stop offset=\"0\" stop-color=\"#" +
                 std::to_string(100000 + g * 11111) + "\"/><stop offset=\"0.6\" stop-color=\"white\" stop-opacity=\"0.5\"/>"
                 "<stop offset=\"1\" stop-color=\"navy\"/></" + kind + ">\n";
        }
        s += "</defs>\n";
    }
    uint32_t seed = 12345;
    auto next = [&seed](int32_t N) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(N));
    };
    static const char* colours[] = {"red", "#3366cc", "green", "orange", "#884499", "teal", "black", "gold"};
    int32_t shape = 0;
    auto paint = [&] {
        const char* colour = colours[next(8)];
        const std::string fill = Gradients ? "url(#g" + std::to_string(shape % 10) + ")" : std::string(colour);
        return std::string(" fill=\"") + fill + "\" stroke=\"" + colours[next(8)] + "\" stroke-width=\"" +
               std::to_string(1 + next(3)) + "\"";
    };
    for (int32_t i = 0; i < Shapes; ++i, ++shape) {
        const int32_t x = next(950), y = next(950);
        switch (i % 4) {
            case 0:
                s += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                     std::to_string(5 + next(40)) + "\" height=\"" + std::to_string(5 + next(40)) + "\"" + paint() + "/>\n";
                break;
            case 1:
                s += "<circle cx=\"" + std::to_string(x) + "\" cy=\"" + std::to_string(y) + "\" r=\"" +
                     std::to_string(3 + next(20)) + "\"" + paint() + "/>\n";
                break;
            case 2:
                s += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) + " l30 5 q10 20 -10 30 c-10 5 -20 0 -20 -10 z\"" +
                     paint() + "/>\n";
                break;
            default:
                s += "<polygon points=\"" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + 30) +
                     "," + std::to_string(y + 10) + " " + std::to_string(x + 15) + "," + std::to_string(y + 35) + "\"" +
                     paint() + "/>\n";
        }
    }
    return s + "</svg>\n";
}

const std::string& BigPicture() {
    static const std::string s = Picture(5000);
    return s;
}

const std::string& GradientPicture() {
    static const std::string s = Picture(5000, true);
    return s;
}

UString Page(const std::string& Svg) { return u"<body style=\"margin:0\">" + rtl::Utf8ToUtf16(Svg) + u"</body>"; }

std::unique_ptr<THtDocument> NewDocument(const THtCanvasClass* Canvas = HtDefaultCanvasClass) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(Canvas));
    d->DefaultBackgroundColor = 0xFFFFFFFF;
    return d;
}

void BM_SVG_Parse(benchmark::State& State) {
    const UString page = Page(BigPicture());
    for (auto _ : State) {
        State.PauseTiming();
        auto d = NewDocument();
        State.ResumeTiming();
        d->Parse(page, heUTF16, 0);
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
}

void BM_SVG_Style(benchmark::State& State) {
    const UString page = Page(BigPicture());
    for (auto _ : State) {
        State.PauseTiming();
        auto d = NewDocument();
        d->Parse(page, heUTF16, 0);
        State.ResumeTiming();
        d->RecalcStyles();
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
}

void BM_SVG_Layout(benchmark::State& State) {
    const UString page = Page(BigPicture());
    for (auto _ : State) {
        State.PauseTiming();
        auto d = NewDocument();
        d->Parse(page, heUTF16, 0);
        d->RecalcStyles();
        State.ResumeTiming();
        d->CalcSize(Side, 0);
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
}

// Repaints of the picture where it was; the first two paints, which make
// the brushes and the pixels the shapes keep of their gradients, go before.
void Repaints(benchmark::State& State, const std::string& Svg, const THtCanvasClass* Canvas = HtDefaultCanvasClass) {
    auto d = NewDocument(Canvas);
    d->Parse(Page(Svg), heUTF16, 0);
    d->CalcSize(Side, 0);
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(Side, Side, 0xFFFFFFFF));
    for (int i = 0; i < 2; ++i) d->Draw(b->Canvas(), rtl::TRect{0, 0, Side, Side});
    for (auto _ : State) d->Draw(b->Canvas(), rtl::TRect{0, 0, Side, Side});
}

// The first paint of a laid-out document.
void FirstPaints(benchmark::State& State, const std::string& Svg) {
    const UString page = Page(Svg);
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(Side, Side, 0xFFFFFFFF));
    for (auto _ : State) {
        State.PauseTiming();
        auto d = NewDocument();
        d->Parse(page, heUTF16, 0);
        d->CalcSize(Side, 0);
        State.ResumeTiming();
        d->Draw(b->Canvas(), rtl::TRect{0, 0, Side, Side});
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
}

void BM_SVG_PaintGDIPlus(benchmark::State& State) { Repaints(State, BigPicture()); }

// The same shapes, every fill one of ten shared gradients: the shapes keep
// their brushes and their gradients' pixels, so repaints cost about what
// solid fills do.
void BM_SVG_PaintGradients(benchmark::State& State) { Repaints(State, GradientPicture()); }

void BM_SVG_FirstPaintSolid(benchmark::State& State) { FirstPaints(State, BigPicture()); }
void BM_SVG_FirstPaintGradients(benchmark::State& State) { FirstPaints(State, GradientPicture()); }

// Text to pixels on the default canvas.
void BM_SVG_WholeRoad(benchmark::State& State) {
    const UString page = Page(BigPicture());
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(Side, Side, 0xFFFFFFFF));
    for (auto _ : State) {
        auto d = NewDocument();
        d->Parse(page, heUTF16, 0);
        d->CalcSize(Side, 0);
        d->Draw(b->Canvas(), rtl::TRect{0, 0, Side, Side});
    }
}

// Seconds one run of rsvg-convert takes on File; negative when it failed.
double RsvgSeconds(const fs::path& File, const fs::path& Out) {
    const std::string file = File.string(), out = Out.string();
    std::vector<std::string> args = {"rsvg-convert", "-w", "1000", "-h", "1000", "-b", "white", "-o", out, file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Best of five runs on the picture less best of five on an empty one.
void BM_SVG_RsvgConvert(benchmark::State& State) {
    const fs::path dir = fs::temp_directory_path() / ("qmt-bench-svg-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "big.svg") << BigPicture();
    std::ofstream(dir / "empty.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"/>\n";
    for (auto _ : State) {
        double big = 1e9, empty = 1e9;
        for (int i = 0; i < 5; ++i) {
            big = std::min(big, RsvgSeconds(dir / "big.svg", dir / "out.png"));
            empty = std::min(empty, RsvgSeconds(dir / "empty.svg", dir / "out.png"));
        }
        if (big < 0 || empty < 0) {
            State.SkipWithError("rsvg-convert did not run");
            break;
        }
        State.SetIterationTime(std::max(0.0, big - empty));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The paint of the 5,000 shapes on a canvas class chosen here, whatever the
// default is, so that the canvases are measured side by side in one run.
void PaintOn(benchmark::State& State, const THtCanvasClass* Canvas, bool Gradients = false) {
    Repaints(State, Gradients ? GradientPicture() : BigPicture(), Canvas);
}

void BM_SVG_PaintOnGDIPlus(benchmark::State& State) { PaintOn(State, &THtCanvasGP::StaticClass()); }

void BM_SVG_PaintOnDirect2D(benchmark::State& State) {
    if (!THtCanvasDX::IsDirectXSupported()) {
        State.SkipWithError("no Direct2D device");
        return;
    }
    PaintOn(State, &THtCanvasDX::StaticClass());
}

void BM_SVG_PaintOnGDI(benchmark::State& State) { PaintOn(State, &THtCanvasGDI::StaticClass()); }
void BM_SVG_PaintOnGDISVG(benchmark::State& State) { PaintOn(State, &THtCanvasGDISVG::StaticClass()); }
void BM_SVG_PaintGradientsOnGDIPlus(benchmark::State& State) { PaintOn(State, &THtCanvasGP::StaticClass(), true); }
void BM_SVG_PaintGradientsOnGDI(benchmark::State& State) { PaintOn(State, &THtCanvasGDI::StaticClass(), true); }

BENCHMARK(BM_SVG_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_Style)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintGDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintGradients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_FirstPaintSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_FirstPaintGradients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_WholeRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_RsvgConvert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintOnGDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintOnDirect2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintOnGDI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintOnGDISVG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintGradientsOnGDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVG_PaintGradientsOnGDI)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
