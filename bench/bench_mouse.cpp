// Mouse moves over the laid-out book that change no hover: the pointer goes
// back and forth inside one paragraph, so every move walks the tree once
// per stacking value and finds the same hovered chain. Layout and the first
// paint are not timed; one iteration is 1,000 moves, and a move should stay
// under 1 ms (the MsPerMove counter).
#include <benchmark/benchmark.h>
#include <memory>
#include "bench_data.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "support/test_canvas.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_Mouse_MovesWithoutHoverChange(benchmark::State& State) {
    QmtViewStartup();
    {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
        d->Parse(BookDocument(), heUTF8, 0);
        d->CalcSize(800, 0);
        rtl::TObject target;
        d->Draw(&target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
        d->OnMouseMove(200, 300, {});
        int64_t moves = 0;
        for (auto _ : State) {
            const auto t = TClock::now();
            for (int i = 0; i < 1000; ++i) d->OnMouseMove(200 + (i & 1), 300, {});
            moves += 1000;
            State.SetIterationTime(MsSince(t) / 1000.0);
        }
        State.counters["MsPerMove"] =
            benchmark::Counter(double(moves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        State.counters["ZPasses"] = double(d->fZList.size());
    }
    QmtViewShutdown();
}
BENCHMARK(BM_Mouse_MovesWithoutHoverChange)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
