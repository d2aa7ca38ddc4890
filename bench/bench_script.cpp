// The script engine: tokenizing a large script, and evaluating a compiled
// expression again and again. Bytes per second count the script's UTF-8
// bytes (the text is ASCII, so also its characters).
#include <benchmark/benchmark.h>
#include <memory>
#include "htscriptparse.h"
#include "qmtcore_xe101.h"

namespace {

using qmt::UString;

// A program of declarations, loops, calls, strings, numbers and comments,
// repeated to about 1 MB.
const UString& ScriptMegabyte() {
    static const UString text = [] {
        const UString unit =
            u"{ Sums the squares of a list }\r\n"
            u"function SumSquares(const Items: array of integer; Scale: double = 1.5): double;\r\n"
            u"var i, n: integer; s: string;\r\n"
            u"begin\r\n"
            u"  result := 0; // running total\r\n"
            u"  for i := 0 to Length(Items) - 1 do\r\n"
            u"  begin\r\n"
            u"    n := Items[i] * Items[i] + $FF - %101;\r\n"
            u"    if (n mod 2 = 0) and not (n > 1000) then result += n * Scale else result -= 0.25e1;\r\n"
            u"    s := s + 'item ''' + IntToStr(i) + #39#13#10;\r\n"
            u"  end;\r\n"
            u"  (* the result is also logged *) console.log(Format('%d: %s', [n, s]));\r\n"
            u"end;\r\n\r\n";
        UString s;
        while (s.size() < 1024 * 1024) s += unit;
        return s;
    }();
    return text;
}

void BM_ScriptTokenizer_Megabyte(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    const UString& text = ScriptMegabyte();
    int64_t tokens = 0;
    for (auto _ : state) {
        qmt::TScriptTokenizer t(text);
        while (t.NextToken()) ++tokens;
        benchmark::DoNotOptimize(t.Token.Name.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_ScriptTokenizer_Megabyte)->Unit(benchmark::kMillisecond);

void BM_ScriptExpression_Calc(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    std::unique_ptr<qmt::TScriptExpression> e(qmt::TScriptExpression::CreateAndParse(u"x * 2 + 1"));
    e->SetVar(u"x", qmt::rtl::Variant(20));
    e->Calc();  // compiles
    constexpr int64_t kCalcs = 10'000'000;
    for (auto _ : state) {
        for (int64_t i = 0; i < kCalcs; ++i) benchmark::DoNotOptimize(e->Calc());
    }
    state.counters["calcs/s"] = benchmark::Counter(double(state.iterations()) * double(kCalcs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptExpression_Calc)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
