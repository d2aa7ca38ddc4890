// The script engine calling the host: the library's native Abs against
// Lua calling its own math.abs, and member reads and calls on a host object
// through the type information (found once, then taken from the item cache).
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include "htscriptparse.h"
#include "lua_clock.h"
#include "qmtcore_xe101.h"

namespace qmt {

class TBenchHost : public rtl::TObject {
    QMT_DECLARE_CLASS(TBenchHost)
public:
    int32_t Count() const { return FCount; }
    void Step() { ++FCount; }
    // Starting at 1 makes "s + obj.Count" add the same amount as the "s + 1" of the loop it is
    // measured against.
    int32_t FCount = 1;
};
QMT_IMPLEMENT_CLASS(TBenchHost, rtl::TObject)

}  // namespace qmt

namespace {

using namespace qmt;
using namespace qmt::rtl;

// Has to equal the loop bound written out in both the Lua and the script text, since calls/s is
// worked out from it.
constexpr int32_t kCalls = 10'000'000;

// Seconds one run of the parsed program takes.
double RunSeconds(THtScriptParser& P) {
    // Parsed before the clock is read, so only execution is counted; the caller can still read
    // variables from P afterwards.
    P.Parse();
    const double t0 = ThreadCpuSeconds();
    P.Run();
    return ThreadCpuSeconds() - t0;
}

void BM_ScriptNativeAbsVersusLua(benchmark::State& state) {
    TQmtCorePackage package;
    std::string luaResult;
    const double lua = LuaSeconds(
        "local t = os.clock() local y = 0 for i = 1, 10000000 do y = y + math.abs(-1.5) end "
        "io.write(os.clock() - t, ' ', math.floor(y))",
        luaResult);
    double seconds = 0;
    for (auto _ : state) {
        THtScriptParser p(
            u"var i: integer; y: double; begin y := 0; for i := 1 to 10000000 do y := y + Abs(-1.5); x := y; end");
        seconds += RunSeconds(p);
        // An exact comparison works because 1.5 and all its partial sums up to 15,000,000 are
        // represented exactly in a double.
        if (p.GetVar(u"x").AsDouble() != 15e6) state.SkipWithError("wrong result");
    }
    seconds /= double(state.iterations());
    // The loop and the addition are part of this time, not the Abs call alone.
    state.counters["calls/s"] = double(kCalls) / seconds;
    state.counters["script_ms"] = seconds * 1000;
    if (lua > 0) {
        state.counters["lua_ms"] = lua * 1000;
        state.counters["x_lua"] = seconds / lua;
        if (luaResult != "15000000") state.SkipWithError(("lua gave " + luaResult).c_str());
    }
}
BENCHMARK(BM_ScriptNativeAbsVersusLua)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loop is the statement pasted in as the loop's body; it reaches the host through the name obj.
void RunMember(benchmark::State& state, const UString& Loop) {
    TQmtCorePackage package;
    // The names given here are the ones the script texts use, and they are registered before any
    // parser is made.
    RegisterClassType<TBenchHost>().Public().Property("Count", &TBenchHost::Count).Method("Step", &TBenchHost::Step);
    // Must match the 5000000 in both loop texts below.
    constexpr int32_t kAccesses = 5'000'000;
    double seconds = 0, empty = 0;
    for (auto _ : state) {
        // Declared before the parser that is given its address, so it is destroyed after it; a new
        // host also starts Step's count afresh.
        TBenchHost host;
        THtScriptParser p(u"var i, s: integer; begin s := 0; for i := 1 to 5000000 do " + Loop + u"; end");
        // Bound before RunSeconds, which both parses and runs the text naming obj.
        p.SetObj(u"obj", &host);
        seconds += RunSeconds(p);
        // The same loop without the member access, to count the access alone.
        THtScriptParser q(u"var i, s: integer; begin s := 0; for i := 1 to 5000000 do s := s + 1; end");
        empty += RunSeconds(q);
    }
    seconds /= double(state.iterations());
    empty /= double(state.iterations());
    state.counters["accesses/s"] = double(kAccesses) / seconds;
    // With 0.5 s for the loop and 0.3 s for the empty one, this gives 5,000,000 / 0.2 = 25
    // million. Zero is reported when timing noise leaves no positive difference to divide by.
    state.counters["accesses/s_without_loop"] = seconds > empty ? double(kAccesses) / (seconds - empty) : 0;
}

void BM_ScriptHostPropertyRead(benchmark::State& state) { RunMember(state, u"s := s + obj.Count"); }
BENCHMARK(BM_ScriptHostPropertyRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScriptHostMethodCall(benchmark::State& state) { RunMember(state, u"obj.Step"); }
BENCHMARK(BM_ScriptHostMethodCall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
