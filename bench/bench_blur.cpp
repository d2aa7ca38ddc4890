// Drop-shadow blur: a 600 x 400 shadow (radius 12, border radius 8, all
// corners alike) in a 700 x 500 bitmap, and the same at four times the area.
// The work follows the shadow's perimeter, not its area.
#include <benchmark/benchmark.h>
#include <memory>
#include "htmlgraph.h"

namespace {

using namespace qmt;

void BM_BlurRect(benchmark::State& state) {
    const int32_t s = int32_t(state.range(0));  // side factor: 1 or 2 (area 1x or 4x)
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(700 * s, 500 * s, 0));
    const TRect r{50 * s, 50 * s, 650 * s, 450 * s};
    constexpr uint32_t kColor = 0xC0202020;
    for (auto _ : state) {
        state.PauseTiming();
        GFillRect(bitmap.get(), r, kColor);
        state.ResumeTiming();
        BlurRect(bitmap.get(), r, 12, kColor, 8, true);
        benchmark::ClobberMemory();
    }
    state.SetLabel(s == 1 ? "600x400 in 700x500" : "1200x800 in 1400x1000");
}
BENCHMARK(BM_BlurRect)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
