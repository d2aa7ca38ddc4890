// Spell checking the laid-out book: every word of every flow walked with
// GetFirstWord and GetNextSiblingWord (letters only) through an OnSpellCheck
// that accepts everything. Layout is not timed; the walk should stay under
// 50 ms. The Words counter tells how many words one pass sees.
#include <benchmark/benchmark.h>
#include <memory>
#include "bench_data.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "support/test_canvas.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_Words_SpellCheckBook(benchmark::State& State) {
    QmtViewStartup();
    {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
        d->Parse(BookDocument(), heUTF8, 0);
        d->CalcSize(800, 0);
        int64_t words = 0;
        d->OnSpellCheck = [&](TElement*, const UString&) {
            ++words;
            return true;
        };
        for (auto _ : State) {
            words = 0;
            const auto t = TClock::now();
            for (TElement* e = d.get(); e; e = e->NextElement())
                if (e->SelfFlow) e->ProcessSpellcheck();
            State.SetIterationTime(MsSince(t) / 1000.0);
        }
        State.counters["Words"] = double(words);
        State.counters["WordsPerSecond"] = benchmark::Counter(double(words), benchmark::Counter::kIsIterationInvariantRate);
    }
    QmtViewShutdown();
}
BENCHMARK(BM_Words_SpellCheckBook)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
