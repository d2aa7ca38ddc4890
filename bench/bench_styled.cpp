// Styled nodes: print.html of the book sample parsed into styled nodes, and
// every element's computed style made from the default sheet, the document's
// sheets and the element's own (inline and presentational) sheet. Parsing the
// style sheets is not timed; parsing the page is.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include "htmlcss.h"
#include "qmtcore_xe101.h"

using namespace qmt;

namespace {

std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

void BM_ParseIntoStyledNodesWithStyles(benchmark::State& state) {
    static TQmtCorePackage package;
    const std::string dir = std::string(QMT_BENCH_DATA) + "/book/";
    TCSSStyleSheet sheet;
    for (const char* n : {"css/variables-8adf115d.css", "css/general-2459343d.css", "css/chrome-ae938929.css",
                          "css/print-9e4910d8.css", "ayu-highlight-3fdfc3ac.css", "ferris-d33b75bf.css",
                          "highlight-493f70e1.css", "tomorrow-night-4c0ae647.css"})
        sheet.Parse(rtl::Utf8ToUtf16(ReadFile(dir + n)));
    const UString page = rtl::Utf8ToUtf16(ReadFile(dir + "print.html"));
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
