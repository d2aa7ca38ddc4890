// The script engine: tokenizing a large script, and evaluating a compiled
// expression again and again. Bytes per second count the script's UTF-8
// bytes (the text is ASCII, so also its characters).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include "htscriptparse.h"
#include "lua_clock.h"
#include "qmtcore_xe101.h"

namespace {

using qmt::UString;

// A program of declarations, loops, calls, strings, numbers and comments,
// repeated to about 1 MB.
const UString& ScriptMegabyte() {
    // The lambda runs on the first call only, so later calls return the same string without
    // rebuilding it.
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
        // Only whole units are appended, so the text never ends inside a token and overshoots
        // 1,048,576 characters by less than one unit.
        UString s;
        while (s.size() < 1024 * 1024) s += unit;
        return s;
    }();
    return text;
}

void BM_ScriptTokenizer_Megabyte(benchmark::State& state) {
    // The package is declared first, so it outlives every tokenizer made in the loop.
    qmt::TQmtCorePackage package;
    const UString& text = ScriptMegabyte();
    // Counts across all iterations and is divided by their number at the end, which gives the
    // tokens of one pass.
    int64_t tokens = 0;
    for (auto _ : state) {
        // A tokenizer is used up once NextToken returns false, so each iteration starts a new one
        // on the same text.
        qmt::TScriptTokenizer t(text);
        while (t.NextToken()) ++tokens;
        benchmark::DoNotOptimize(t.Token.Name.data());
    }
    // size() counts UTF-16 units, which equal UTF-8 bytes only while the script stays ASCII; a
    // non-ASCII character in the unit would make the rate wrong.
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_ScriptTokenizer_Megabyte)->Unit(benchmark::kMillisecond);

void BM_ScriptExpression_Calc(benchmark::State& state) {
    qmt::TQmtCorePackage package;
    std::unique_ptr<qmt::TScriptExpression> e(qmt::TScriptExpression::CreateAndParse(u"x * 2 + 1"));
    // x is set once and never changed, so every Calc evaluates 20 * 2 + 1 = 41.
    e->SetVar(u"x", qmt::rtl::Variant(20));
    e->Calc();  // compiles
    // The repetition is here because the registration fixes a single iteration; the rate below
    // must therefore multiply the iterations by this count.
    constexpr int64_t kCalcs = 10'000'000;
    for (auto _ : state) {
        for (int64_t i = 0; i < kCalcs; ++i) benchmark::DoNotOptimize(e->Calc());
    }
    state.counters["calcs/s"] = benchmark::Counter(double(state.iterations()) * double(kCalcs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptExpression_Calc)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Against Lua: the same programs in both languages

struct TVersus {
    const char16_t* Script;  // leaves its value in x (a string counts by its length)
    const char* Lua;         // prints seconds and the value
    // Compared as text with both the script's and Lua's result, so a change to either program's
    // work has to be made in the other and here too.
    const char* Expected;
};

// Plain double recursion, so the cost is almost all calls: fib(27) takes 635,621 of them.
const TVersus kFib = {
    u"function fib(n: integer): integer; begin if n < 2 then result := n else result := fib(n - 1) + fib(n - 2); end;"
    u" begin x := fib(27); end",
    "local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end "
    "local t = os.clock() local r = fib(27) io.write(os.clock() - t, ' ', r)",
    "196418"};
// Each full run of seven adds 0 + 1 + ... + 6 = 21. 10,000,000 is 1,428,571 sevens and 3 over, so
// the sum is 29,999,991 + 1 + 2 + 3 = 29,999,997.
const TVersus kLoop = {
    u"var i, s: integer; begin s := 0; for i := 1 to 10000000 do s := s + i mod 7; x := s; end",
    "local t = os.clock() local s = 0 for i = 1, 10000000 do s = s + i % 7 end io.write(os.clock() - t, ' ', s)",
    "29999997"};
// The script grows one string in place of Lua's table of pieces joined once by table.concat. Both
// end with 1,000,000 * 2 characters, and only that length is compared.
const TVersus kAppend = {
    u"var i: integer; s: string; begin s := ''; for i := 1 to 1000000 do s := s + 'ab'; x := s; end",
    "local t = os.clock() local p = {} for i = 1, 1000000 do p[#p + 1] = 'ab' end local s = table.concat(p) "
    "io.write(os.clock() - t, ' ', #s)",
    "2000000"};

// i mod 10 keeps every number to one digit, so the final length equals the number of passes.
const TVersus kIntToStrAppend = {
    u"var i: integer; s: string; begin s := ''; for i := 1 to 1000000 do s := s + IntToStr(i mod 10); x := s; end",
    "local t = os.clock() local p = {} for i = 1, 1000000 do p[#p + 1] = tostring(i % 10) end "
    "local s = table.concat(p) io.write(os.clock() - t, ' ', #s)",
    "1000000"};

// Lua runs once before the loop, while the script's time is the mean over the iterations.
void RunVersus(benchmark::State& state, const TVersus& V) {
    qmt::TQmtCorePackage package;
    std::string luaResult;
    const double lua = LuaSeconds(V.Lua, luaResult);
    double seconds = 0;
    std::string result;
    for (auto _ : state) {
        // Parsing is kept outside the two clock readings, so script_ms covers Run alone; the
        // benchmark's own time column also includes building the parser and Parse.
        qmt::THtScriptParser p(V.Script);
        p.Parse();
        const double t0 = ThreadCpuSeconds();
        p.Run();
        seconds += ThreadCpuSeconds() - t0;
        const qmt::rtl::Variant x = p.GetVar(u"x");
        // A string is reduced to its length, so kAppend yields "2000000" and not the text itself;
        // other values are compared as printed.
        result = qmt::rtl::VarIsStr(x) ? std::to_string(x.AsString().size())
                                        : qmt::rtl::Utf16ToUtf8(qmt::rtl::VarToStr(x));
    }
    seconds /= double(state.iterations());
    // Checked after the loop, so it is the last iteration's result that counts.
    if (result != V.Expected) state.SkipWithError(("wrong result " + result).c_str());
    state.counters["script_ms"] = seconds * 1000;
    // Without a positive Lua time the comparison is left out and the script's own figure still
    // stands.
    if (lua > 0) {
        state.counters["lua_ms"] = lua * 1000;
        // Script time over Lua time: 2 means the script took twice as long, and below 1 it was
        // faster.
        state.counters["x_lua"] = seconds / lua;
        if (luaResult != V.Expected) state.SkipWithError(("lua gave " + luaResult).c_str());
    }
}

void BM_ScriptVersusLua_Fib27(benchmark::State& state) { RunVersus(state, kFib); }
BENCHMARK(BM_ScriptVersusLua_Fib27)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScriptVersusLua_IntegerLoop(benchmark::State& state) { RunVersus(state, kLoop); }
BENCHMARK(BM_ScriptVersusLua_IntegerLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScriptVersusLua_StringAppend(benchmark::State& state) { RunVersus(state, kAppend); }
BENCHMARK(BM_ScriptVersusLua_StringAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScriptVersusLua_IntToStrAppend(benchmark::State& state) { RunVersus(state, kIntToStrAppend); }
BENCHMARK(BM_ScriptVersusLua_IntToStrAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
