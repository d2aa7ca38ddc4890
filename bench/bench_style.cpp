// Styling: for every element of the book sample's print.html, the cascade of
// the default sheet and the document's sheets collected and applied to the
// element's computed style (parsing both is not timed).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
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

// Keeps its classes as the styled node will: read once from the attribute.
class TBenchNode : public TCSSMatchNode {
public:
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TBenchNode> cls("TBenchNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }
    const TClassesArray& CSSClasses() const override { return FClasses; }
    bool MultiClass() const override { return FClasses.size() > 1; }
    TCSSPseudo CurrentPC() const override { return {}; }
    void Prepare() { FClasses = CSSClassesOf(StyleClass()); }

    TBaseElementStyle Style;

private:
    TClassesArray FClasses;
};

struct TDocument {
    TQmtCorePackage Package;  // the default sheet lives from the start-up on
    std::unique_ptr<TBenchNode> Root = std::make_unique<TBenchNode>();
    TCSSStyleSheet Sheet;
    std::vector<TBenchNode*> Elements;

    TDocument() {
        const std::string dir = std::string(QMT_BENCH_DATA) + "/book/";
        const char* names[] = {"css/variables-8adf115d.css", "css/general-2459343d.css", "css/chrome-ae938929.css",
                               "css/print-9e4910d8.css", "ayu-highlight-3fdfc3ac.css", "ferris-d33b75bf.css",
                               "highlight-493f70e1.css", "tomorrow-night-4c0ae647.css"};
        for (const char* n : names) Sheet.Parse(rtl::Utf8ToUtf16(ReadFile(dir + n)));
        Root->Parse(rtl::Utf8ToUtf16(ReadFile(dir + "print.html")));
        for (THtNode* n = Root.get(); n; n = n->NextNode())
            if (auto* b = dynamic_cast<TBenchNode*>(n)) {
                b->Prepare();
                if (!b->Tag().empty() && b->Tag()[0] != u'!') Elements.push_back(b);
            }
    }
};

void BM_StyleEveryElement(benchmark::State& state) {
    static TDocument doc;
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
