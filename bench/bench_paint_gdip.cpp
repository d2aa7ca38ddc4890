// The book through the GDI+ canvas, the way a viewer shows it: print.html
// parsed (its linked sheets from memory; a parse ends with every style
// bound), laid out at 800 pixels and painted viewport by viewport, 800 x 600
// from top to bottom into one reused image. The row's time is parse + layout
// + paint; the counters give each step in milliseconds per run, paint per
// viewport, and style_ms, a full restyle timed apart (the styling a parse
// does, near enough). The canvas class is named, not the default: where the
// Direct2D canvas starts, it becomes the default in its place.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include "bench_main.h"
#include "bench_data.h"
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

constexpr int32_t ViewWidth = 800, ViewHeight = 600;

double MillisecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

void BM_Book_ParseLayoutPaintViewports(benchmark::State& State) {
    const UString& text = BookDocument();
    std::unique_ptr<vcl::TBitmap> image(CreateEmptyBitmap(ViewWidth, ViewHeight, 0xFFFFFFFF));
    double parse = 0, style = 0, layout = 0, paint = 0;
    int32_t viewports = 0;
    for (auto _ : State) {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&THtCanvasGP::StaticClass()));
        d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
        d->DefaultBackgroundColor = 0xFFFFFFFF;
        auto t = std::chrono::steady_clock::now();
        d->Parse(text, heUTF8, 0);
        const double p = MillisecondsSince(t);
        t = std::chrono::steady_clock::now();
        d->CalcSize(ViewWidth, 0);
        const double l = MillisecondsSince(t);
        const int32_t height = int32_t(std::ceil(d->OuterRect.Bottom));
        viewports = 0;
        t = std::chrono::steady_clock::now();
        for (int32_t top = 0; top < height; top += ViewHeight, ++viewports)
            d->Draw(image->Canvas(), rtl::TRect{0, 0, ViewWidth, ViewHeight}, rtl::TRect{0, 0, ViewWidth, ViewHeight},
                    0, -float(top));
        const double v = MillisecondsSince(t);
        t = std::chrono::steady_clock::now();
        d->RecalcStyles();
        style += MillisecondsSince(t);
        parse += p;
        layout += l;
        paint += v;
        State.SetIterationTime((p + l + v) / 1000);
    }
    const auto perRun = benchmark::Counter::kAvgIterations;
    State.counters["parse_ms"] = benchmark::Counter(parse, perRun);
    State.counters["style_ms"] = benchmark::Counter(style, perRun);
    State.counters["layout_ms"] = benchmark::Counter(layout, perRun);
    State.counters["paint_ms"] = benchmark::Counter(paint, perRun);
    State.counters["viewports"] = viewports;
    State.counters["ms_per_viewport"] = benchmark::Counter(viewports ? paint / viewports : 0, perRun);
}
BENCHMARK(BM_Book_ParseLayoutPaintViewports)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
