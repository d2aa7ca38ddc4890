// Laying the book out: print.html as a document with its styles computed
// (not timed), then CalcSize(800, 0), on the fixed-metric test canvas class
// and on the measuring canvas class (real fonts, every run measured); a
// relayout at 600 px after 800 (no run measured again: the Measured counter);
// the book's body repeated 2x and 4x; and one 100,000-character word broken
// into lines of a 50 px box.
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include "bench_data.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "support/measuring_canvas.h"
#include "support/test_canvas.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

struct TViewPackage {
    TViewPackage() { QmtViewStartup(); }
    ~TViewPackage() { QmtViewShutdown(); }
};

std::unique_ptr<THtDocument> StyledDocument(const UString& Html, const THtCanvasClass* Cls) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(Cls));
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
    d->Parse(Html, heUTF8, 0);
    return d;
}

const THtCanvasClass* CanvasOf(int64_t Kind) {
    if (Kind == 0) return &test::TTestCanvas::StaticClass();
    return &test::TMeasuringCanvas::StaticClass();
}

// Arg 0: the canvas class (0 test, 1 measuring); arg 1: how many bodies.
void BM_Text_LayoutBook(benchmark::State& State) {
    static TViewPackage package;
    const THtCanvasClass* cls = CanvasOf(State.range(0));
    const UString& html = BookRepeated(int(State.range(1)));
    auto& measuring = test::TMeasuringCanvas::StaticClass();
    int64_t measured = 0;
    for (auto _ : State) {
        auto d = StyledDocument(html, cls);
        measuring.MeasureCount = 0;
        const auto t = TClock::now();
        d->CalcSize(800, 0);
        State.SetIterationTime(MsSince(t) / 1000.0);
        measured = measuring.MeasureCount;
        benchmark::DoNotOptimize(d->ContentHeight);
    }
    if (State.range(0) == 1) State.counters["Measured"] = double(measured);
}

void BM_Text_RelayoutBook(benchmark::State& State) {
    static TViewPackage package;
    const THtCanvasClass* cls = CanvasOf(State.range(0));
    auto& measuring = test::TMeasuringCanvas::StaticClass();
    int64_t measured = 0;
    for (auto _ : State) {
        auto d = StyledDocument(BookRepeated(1), cls);
        d->CalcSize(800, 0);
        measuring.MeasureCount = 0;
        const auto t = TClock::now();
        d->CalcSize(600, 0);
        State.SetIterationTime(MsSince(t) / 1000.0);
        measured = measuring.MeasureCount;
    }
    State.counters["Measured"] = double(measured);
}

void BM_Text_LongBrokenWord(benchmark::State& State) {
    static TViewPackage package;
    const UString html =
        u"<body style=\"margin:0;font-size:20px;line-height:25px\"><div style=\"width:50px;word-wrap:break-word\">" +
        UString(100000, u'a') + u"</div>";
    for (auto _ : State) {
        auto d = StyledDocument(html, &test::TTestCanvas::StaticClass());
        const auto t = TClock::now();
        d->CalcSize(800, 0);
        State.SetIterationTime(MsSince(t) / 1000.0);
    }
}

}  // namespace

BENCHMARK(BM_Text_LayoutBook)
    ->ArgNames({"measuring", "bodies"})
    ->Args({0, 1})->Args({0, 2})->Args({0, 4})
    ->Args({1, 1})->Args({1, 2})->Args({1, 4})
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Text_RelayoutBook)->ArgName("measuring")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Text_LongBrokenWord)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
