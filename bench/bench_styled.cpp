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
    const std::string dir = BookDir();
    TCSSStyleSheet sheet;
    for (const char* n : kBookStyleSheets)
        sheet.Parse(rtl::Utf8ToUtf16(ReadFile(dir + n)));
    const UString& page = BookDocument();
    const TCSSStyleSheet* defaults = HTML4StyleSheet();
    TCSSWeightList wl(64);
    size_t elements = 0;
    for (auto _ : state) {
        TStyledHTMLNode root;
        root.Parse(page);
        elements = 0;
        for (THtNode* n = &root; n; n = n->NextNode()) {
            auto* e = dynamic_cast<TStyledHTMLNode*>(n);
            if (!e || e->Tag().empty() || e->Tag()[0] == u'!') continue;
            wl.Clear();
            defaults->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            sheet.GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            if (e->SelfStyleSheet) e->SelfStyleSheet->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0);
            e->CreateStyle();
            e->BaseStyle()->ApplyValue(wl);
            ++elements;
        }
        benchmark::DoNotOptimize(elements);
    }
    state.counters["elements"] = double(elements);
}
BENCHMARK(BM_ParseIntoStyledNodesWithStyles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
