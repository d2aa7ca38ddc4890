// Parsing a large real document (a whole book on one page) into a node tree
// and writing the tree back; bytes per second count the document's UTF-8
// file bytes for parsing and the written UTF-16 characters for writing.
#include <benchmark/benchmark.h>
#include "bench_data.h"
#include "htmlpars.h"
#include "qmtcore_xe101.h"

namespace {

using qmt::bench::BookDocument;
using qmt::bench::BookDocumentBytes;

void BM_NodeTree_ParsePrintHtml(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString& doc = BookDocument();
    int64_t children = 0;
    for (auto _ : state) {
        qmt::THtmlNode root;
        root.Parse(doc);
        children += root.Count();
        benchmark::DoNotOptimize(&root);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(BookDocumentBytes().size()));
    state.counters["children"] = double(children) / double(state.iterations());
}
BENCHMARK(BM_NodeTree_ParsePrintHtml)->Unit(benchmark::kMillisecond);

// The same without freeing the tree, which is most of the difference.
void BM_NodeTree_ParseOnlyPrintHtml(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString& doc = BookDocument();
    for (auto _ : state) {
        auto* root = new qmt::THtmlNode;
        root->Parse(doc);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(BookDocumentBytes().size()));
}
BENCHMARK(BM_NodeTree_ParseOnlyPrintHtml)->Unit(benchmark::kMillisecond);

void BM_NodeTree_SerialisePrintHtml(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    qmt::THtmlNode root;
    root.Parse(BookDocument());
    int64_t chars = 0;
    for (auto _ : state) {
        const qmt::UString s = root.GetOuterHTML();
        chars = int64_t(s.size());
        benchmark::DoNotOptimize(s.data());
    }
    // The written text is about as long as the file: count the file's bytes too.
    state.SetBytesProcessed(state.iterations() * int64_t(BookDocumentBytes().size()));
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NodeTree_SerialisePrintHtml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
