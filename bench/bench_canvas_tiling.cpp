// A tiled background under a fixed 800 x 600 clip: a 4 x 4 image over boxes
// of 1x, 2x and 4x the size (4,000 x 40,000 and up, the box's own tiles 10
// million to 160 million). Only what the clip shows is drawn, so the cost
// stays flat; "tiles" is what each fill draws.
#include <benchmark/benchmark.h>
#include <cstdint>
#include "bench_canvas.h"

using namespace qmt;

namespace {

void BM_TiledBackgroundUnderAFixedClip(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0));
    THtImage image;
    image.Width = image.Height = 4;
    TElementBackground background;  // repeated both ways
    bench::TBenchCanvas canvas;
    canvas.BeginScene(rtl::Rect(0, 0, 800, 600), rtl::Rect(0, 0, 800, 600), 0, 0, 1);
    canvas.IntersectClip(rtl::RectF(0, 0, 800, 600));
    for (auto _ : state) {
        canvas.Images = 0;
        canvas.FillImage(rtl::RectF(0, 0, 4000 * scale, 40000 * scale), &image, 0, 0, background, 1, 0);
        benchmark::DoNotOptimize(canvas.Images);
    }
    state.counters["tiles"] = static_cast<double>(canvas.Images);
}
BENCHMARK(BM_TiledBackgroundUnderAFixedClip)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
