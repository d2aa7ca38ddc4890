// Styled nodes: print.html of the book sample parsed into styled nodes, and
// every element's computed style made from the default sheet, the document's
// sheets and the element's own (inline and presentational) sheet. Parsing the
// style sheets is not timed; parsing the page is.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include "bench_data.h"
#include "htmlcss.h"
#include "qmtcore_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_ParseIntoStyledNodesWithStyles(benchmark::State& state) {
    static TQmtCorePackage package;
    TCSSStyleSheet sheet;
    ParseBookStyleSheets(sheet);
    const UString& page = BookDocument();
    size_t elements = 0;
    for (auto _ : state) {
        TStyledHTMLNode root;
        root.Parse(page);
        elements = StyleEveryElement(root, &sheet);
        benchmark::DoNotOptimize(elements);
    }
    state.counters["elements"] = double(elements);
}
BENCHMARK(BM_ParseIntoStyledNodesWithStyles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
