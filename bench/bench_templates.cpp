// Template parsing grows with the template: 'x{{a}}' repeated 10,000 times
// at 1x, then 2x and 4x; each figure should be about twice the one before.
#include <benchmark/benchmark.h>
#include "httemplates.h"
#include "qmtcore_xe101.h"

namespace {

qmt::UString Repeated(const char16_t* piece, int64_t times) {
    qmt::UString s;
    for (int64_t i = 0; i < times; ++i) s += piece;
    return s;
}

void BM_Templates_ParseTextAndVariables(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString text = Repeated(u"x{{a}}", 10000 * state.range(0));
    for (auto _ : state) {
        qmt::THtTemplate t(text);
        benchmark::DoNotOptimize(&t);
    }
    state.SetComplexityN(state.range(0));
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_Templates_ParseTextAndVariables)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity();

// Texts between scripts after the only variable: each text ends at a
// script, and no text meets "{{" or "<template-" again.
void BM_Templates_ParseTextAndScripts(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const qmt::UString text =
        u"{{a}}" + Repeated(u"x<script>z</script>", 10000 * state.range(0));
    for (auto _ : state) {
        qmt::THtTemplate t(text);
        benchmark::DoNotOptimize(&t);
    }
    state.SetComplexityN(state.range(0));
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_Templates_ParseTextAndScripts)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
