// CSS parsing speed: the style sheets of the book sample, one at a time and
// repeated into a 1 MB sheet. Bytes are those of the UTF-8 files.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "bench_data.h"
#include "htmlcss.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

struct TSheets {
    std::vector<UString> Texts;
    size_t Bytes = 0;
    UString Big;  // every sheet, repeated to 1 MB
    size_t BigBytes = 0;

    TSheets() {
        const std::string dir = BookDir();
        std::string all;
        for (const char* n : kBookStyleSheets) {
            std::string b = ReadFile(dir + n);
            Bytes += b.size();
            all += b;
            // The line break keeps the end of one sheet from running into the start of the next.
            all += '\n';
            Texts.push_back(rtl::Utf8ToUtf16(b));
        }
        // Only whole copies are added, so the result can pass 1 MB: 300,000 bytes of sheets would
        // give four copies, 1,200,000 bytes. BigBytes therefore takes the real length.
        std::string big;
        while (!all.empty() && big.size() < (1u << 20)) big += all;
        BigBytes = big.size();
        Big = rtl::Utf8ToUtf16(big);
    }
};

const TSheets& Sheets() {
    static const TSheets s;
    return s;
}

// Walks the sheet section by section and returns the number of values, which gives the callers a
// result that depends on the whole parse.
size_t ParseSheet(const UString& s) {
    TCSSParser p(s, true);
    size_t n = 0;
    while (p.NextSection()) n += p.Section->Values.size();
    return n;
}

void BM_ParseBookSheets(benchmark::State& state) {
    const TSheets& s = Sheets();
    // No return is needed: after SkipWithError the loop below runs no iterations.
    if (s.Bytes == 0) state.SkipWithError("no bench data");
    for (auto _ : state)
        for (const UString& t : s.Texts) benchmark::DoNotOptimize(ParseSheet(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Bytes));
}
BENCHMARK(BM_ParseBookSheets);

void BM_Parse1MBSheet(benchmark::State& state) {
    const TSheets& s = Sheets();
    if (s.BigBytes == 0) state.SkipWithError("no bench data");
    for (auto _ : state) benchmark::DoNotOptimize(ParseSheet(s.Big));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.BigBytes));
}
BENCHMARK(BM_Parse1MBSheet);

void BM_Tokenize1MBSheet(benchmark::State& state) {
    const TSheets& s = Sheets();
    for (auto _ : state) {
        // A tokenizer is used up once Empty is set, so each iteration makes a new one. The text is
        // the one BM_Parse1MBSheet parses, so the two times can be compared.
        TCSSTokenizer t(s.Big, true);
        size_t n = 0;
        while (!t.Empty) n += t.NextToken();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.BigBytes));
}
BENCHMARK(BM_Tokenize1MBSheet);

}  // namespace

BENCHMARK_MAIN();
