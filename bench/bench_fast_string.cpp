// Appending many short pieces: the chunked builder against a growing
// std::u16string (no reserve, as a serialiser does not know the final size).
#include <benchmark/benchmark.h>
#include "htutils.h"

namespace {

constexpr int64_t kPieces = 10'000'000;
const qmt::rtl::UStringView kText[8] = {u"<td>", u"abc", u"</td>", u"x", u"class=\"a\"", u" ", u"&amp;", u"\n"};

void BM_FastString_Add(benchmark::State& state) {
    for (auto _ : state) {
        qmt::TFastString fs(65535);
        for (int64_t i = 0; i < kPieces; ++i) fs.Add(kText[i & 7]);
        qmt::rtl::UString s = fs.AsString();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_FastString_Add)->Unit(benchmark::kMillisecond);

void BM_U16String_Append(benchmark::State& state) {
    for (auto _ : state) {
        qmt::rtl::UString s;
        for (int64_t i = 0; i < kPieces; ++i) s += kText[i & 7];
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_U16String_Append)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
