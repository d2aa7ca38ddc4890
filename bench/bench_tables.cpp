// A table of short texts with one header row: parsing, the style pass
// (which collects the rows into their section) and one layout pass at 800
// pixels, each timed apart. The argument is the number of body rows; the
// rows at 1,000, 2,000 and 4,000 show the time per row staying flat. The
// 1,000-row pass should stay under 50 ms in all.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "bench_main.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"

using namespace qmt;

namespace {

UString GeneratedTable(int32_t Rows) {
    UString s = u"<body style='margin:0'><table><tr>";
    for (int32_t c = 0; c < 10; ++c) s += u"<th>Head " + rtl::IntToStr(c) + u"</th>";
    s += u"</tr>";
    for (int32_t r = 0; r < Rows; ++r) {
        s += u"<tr>";
        for (int32_t c = 0; c < 10; ++c) s += u"<td>r" + rtl::IntToStr(r) + u" c" + rtl::IntToStr(c) + u"</td>";
        s += u"</tr>";
    }
    return s + u"</table></body>";
}

std::unique_ptr<THtDocument> NewDocument() {
    // The default canvas class measures text with the real fonts.
    return std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(nullptr));
}

void Counters(benchmark::State& State) {
    State.counters["rows"] = double(State.range(0));
    State.counters["per_row_us"] =
        benchmark::Counter(double(State.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The document's parse styles the tree too, and collects the rows into their section.
void BM_Table_Parse(benchmark::State& State) {
    const UString html = GeneratedTable(int32_t(State.range(0)));
    for (auto _ : State) {
        auto d = NewDocument();
        d->Parse(html, heUTF16, 0);
        benchmark::DoNotOptimize(d.get());
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
    Counters(State);
}

// A full style pass over the parsed table.
void BM_Table_Style(benchmark::State& State) {
    auto d = NewDocument();
    d->Parse(GeneratedTable(int32_t(State.range(0))), heUTF16, 0);
    std::vector<TElement*> all;
    for (std::vector<THtNode*> pending{d.get()}; !pending.empty();) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (auto* e = dynamic_cast<TElement*>(n); e && !e->IsText()) all.push_back(e);
        for (int32_t i = 0; i < n->Count(); ++i) pending.push_back(n->GetNode(i));
    }
    for (auto _ : State) {
        State.PauseTiming();
        for (TElement* e : all) e->SetStyleCalculated(false);
        State.ResumeTiming();
        d->CalcStyle(d->Styles.get());
    }
    Counters(State);
}

void BM_Table_Layout(benchmark::State& State) {
    auto d = NewDocument();
    d->Parse(GeneratedTable(int32_t(State.range(0))), heUTF16, 0);
    d->CalcSize(800, 0);
    for (auto _ : State) {
        d->CalcSize(800, 0);
        benchmark::DoNotOptimize(d->ContentHeight);
    }
    Counters(State);
}

BENCHMARK(BM_Table_Parse)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_Style)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_Layout)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
