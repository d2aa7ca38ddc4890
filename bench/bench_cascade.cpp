// Selector matching: the rules of the book sample's style sheets that apply
// to every element of print.html, collected after parsing both (not timed).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include "bench_data.h"
#include "htmlcss.h"
#include "qmtcore_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_CollectRulesForEveryElement(benchmark::State& state) {
    static TBookDocument doc;
    TCSSWeightList wl(64);
    size_t declarations = 0;
    for (auto _ : state) {
        declarations = 0;
        for (TBenchNode* e : doc.Elements) {
            wl.Clear();
            doc.Sheet.GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            declarations += size_t(wl.Count());
        }
        benchmark::DoNotOptimize(declarations);
    }
    state.counters["elements"] = double(doc.Elements.size());
    state.counters["declarations"] = double(declarations);
}
BENCHMARK(BM_CollectRulesForEveryElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
