// Tokenising a large real document (a whole book on one page) and reading
// it as items; bytes per second count the document's UTF-8 file bytes.
#include <benchmark/benchmark.h>
#include "bench_data.h"
#include "htmlpars.h"
#include "qmtcore_xe101.h"

namespace {

using qmt::bench::BookDocument;
using qmt::bench::BookDocumentBytes;

// TagList receives a pointer to the local trie, so the trie has to outlive each tokenizer; it is
// filled once, before timing starts.
void BM_Tokenizer_PrintHtml(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString& doc = BookDocument();
    qmt::THtStringTrie tags(true);
    {
        // The section is held just for the Assign, so the timed loop runs outside the lock.
        std::lock_guard<qmt::rtl::TCriticalSection> g(*qmt::HtGlobalTagListSection);
        tags.Assign(*qmt::HtGlobalTagList);
    }
    int64_t tokens = 0;
    for (auto _ : state) {
        // The inner loop stops only when NextToken returns false and Empty is set; a false return
        // with Empty still clear counts as a token and the reading goes on.
        qmt::THTMLTokenizer t(doc);
        t.TagList = &tags;
        while (t.NextToken(true) || !t.Empty) ++tokens;
        benchmark::DoNotOptimize(t.Token.Name.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(BookDocumentBytes().size()));
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * double(doc.size()), benchmark::Counter::kIsRate);
    // The count runs on over all iterations, so dividing by them gives the tokens of one pass.
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_Tokenizer_PrintHtml)->Unit(benchmark::kMillisecond);

void BM_HtmlParser_PrintHtml(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString& doc = BookDocument();
    for (auto _ : state) {
        // A new parser for each pass starts again at the document's beginning, so its construction
        // is part of the time.
        qmt::THtmlParser hp(doc, false);
        int64_t items = 0;
        while (hp.NextItem()) ++items;
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(BookDocumentBytes().size()));
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * double(doc.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HtmlParser_PrintHtml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
