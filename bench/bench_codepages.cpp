// Code-page conversion speed: single-byte pages are table lookups, multi-byte
// pages go through iconv.
#include <benchmark/benchmark.h>
#include <string>
#include "rtl/codepages.h"

using namespace qmt::rtl;

namespace {

// Steps of 37 modulo 224 visit every value from 0x20 to 0xFF once per 224 bytes, since 37 and 224
// share no factor; i = 7 gives 259 % 224 = 35, so 0x43.
std::string Sample(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(0x20 + (i * 37) % 0xE0);
    return s;
}

void BM_AnsiToUnicode1251(benchmark::State& state) {
    const std::string bytes = Sample(1 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(AnsiToUnicode(bytes, 1251));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_AnsiToUnicode1251);

void BM_UnicodeToAnsi1251(benchmark::State& state) {
    const UString text = AnsiToUnicode(Sample(1 << 16), 1251);
    for (auto _ : state) benchmark::DoNotOptimize(UnicodeToAnsi(text, 1251));
    // Counts UTF-16 units, not the bytes they occupy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_UnicodeToAnsi1251);

void BM_AnsiToUnicode932(benchmark::State& state) {
    // Whole 9-byte pieces are appended, so no two-byte character is cut at the end; 7,282 pieces
    // make 65,538 bytes, slightly over 1 << 16.
    std::string bytes;
    while (bytes.size() < (1 << 16)) bytes += "\x93\xFA\x96\x7B abc ";
    for (auto _ : state) benchmark::DoNotOptimize(AnsiToUnicode(bytes, 932));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_AnsiToUnicode932);

}  // namespace

BENCHMARK_MAIN();
