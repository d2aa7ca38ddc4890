// Styling: for every element of the book sample's print.html, the cascade of
// the default sheet and the document's sheets collected and applied to the
// element's computed style (parsing both is not timed).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "bench_data.h"
#include "htmlcss.h"
#include "qmtcore_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_StyleEveryElement(benchmark::State& state) {
    static TBookDocument doc;
    const TCSSStyleSheet* defaults = HTML4StyleSheet();
    TCSSWeightList wl(64);
    size_t declarations = 0;
    for (auto _ : state) {
        declarations = 0;
        for (TBenchNode* e : doc.Elements) {
            wl.Clear();
            defaults->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            doc.Sheet.GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            e->Style.Reset();
            e->Style.ApplyValue(wl);
            declarations += size_t(wl.Count());
        }
        benchmark::DoNotOptimize(declarations);
    }
    state.counters["elements"] = double(doc.Elements.size());
    state.counters["declarations"] = double(declarations);
}
BENCHMARK(BM_StyleEveryElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
