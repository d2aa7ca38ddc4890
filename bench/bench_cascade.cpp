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


struct TDocument {
    std::unique_ptr<TBenchNode> Root = std::make_unique<TBenchNode>();
    TCSSStyleSheet Sheet;
    size_t Elements = 0;

    TDocument() {
        const std::string dir = BookDir();
        for (const char* n : kBookStyleSheets) Sheet.Parse(rtl::Utf8ToUtf16(ReadFile(dir + n)));
        Root->Parse(rtl::Utf8ToUtf16(ReadFile(dir + "print.html")));
        for (THtNode* n = Root.get(); n; n = n->NextNode())
            if (auto* b = dynamic_cast<TBenchNode*>(n)) {
                b->Prepare();
                if (!b->Tag().empty() && b->Tag()[0] != u'!') ++Elements;
            }
    }
};

void BM_CollectRulesForEveryElement(benchmark::State& state) {
    static TQmtCorePackage package;
    static TDocument doc;
    TCSSWeightList wl(64);
    size_t declarations = 0;
    for (auto _ : state) {
        declarations = 0;
        for (THtNode* n = doc.Root.get(); n; n = n->NextNode()) {
            if (n->Tag().empty() || n->Tag()[0] == u'!') continue;
            wl.Clear();
            doc.Sheet.GetElementSelectors(static_cast<THtmlNode*>(n), &wl, {}, cmScreen, 1024, 0);
            declarations += size_t(wl.Count());
        }
        benchmark::DoNotOptimize(declarations);
    }
    state.counters["elements"] = double(doc.Elements);
    state.counters["declarations"] = double(declarations);
}
BENCHMARK(BM_CollectRulesForEveryElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
