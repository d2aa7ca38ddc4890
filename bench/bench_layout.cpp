// One layout pass (CalcSize) of a generated document: blocks that each hold
// an inline-block, with a left float before every 50th block, laid out at
// 800 pixels. The argument scales the document (1: 10,000 blocks), so the
// rows show how the pass grows with the document; the 1x row should stay
// under 20 ms.
#include <benchmark/benchmark.h>
#include <memory>
#include "bench_main.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"

using namespace qmt;

namespace {

UString GeneratedDocument(int32_t Blocks) {
    UString s = u"<body style='margin:0'>";
    for (int32_t i = 0; i < Blocks; ++i) {
        if (i % 50 == 0) s += u"<div style='float:left;width:100px;height:30px'></div>";
        s += u"<div style='padding:2px;margin:3px 0'>"
             u"<div style='display:inline-block;width:60px;height:12px;vertical-align:middle'></div></div>";
    }
    return s + u"</body>";
}

void BM_Layout_CalcSize(benchmark::State& State) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&THtCanvas::StaticClass()));
    d->Parse(GeneratedDocument(int32_t(State.range(0)) * 10000), heUTF16, 0);
    for (auto _ : State) {
        d->CalcSize(800, 0);
        benchmark::DoNotOptimize(d->ContentHeight);
    }
    State.counters["blocks"] = double(State.range(0) * 10000);
}
BENCHMARK(BM_Layout_CalcSize)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
