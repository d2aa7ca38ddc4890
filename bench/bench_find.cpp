// Finding text through the book (print.html, parsed once, not timed): a
// word that is absent, walked through every text element, should take
// under 20 ms; finding every "RefCell" in turn, one FindText per match,
// should stay within 1.5 times that. Both with and without case, forwards
// and backwards.
#include <benchmark/benchmark.h>
#include <memory>
#include "bench_data.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

struct TFindBook {
    TFindBook() {
        QmtViewStartup();
        D.reset(THtDocument::StaticClass().Create(&THtCanvas::StaticClass()));
        D->Parse(BookDocument(), heUTF8, 0);
        Last = D.get();
        while (Last->Count() > 0) Last = Last->_E(Last->Count() - 1);
    }
    ~TFindBook() {
        D.reset();
        QmtViewShutdown();
    }
    std::unique_ptr<THtDocument> D;
    TElement* Last = nullptr;
};

TFindBook& Book() {
    static TFindBook book;
    return book;
}

// Every match of Text in turn from one end of the book; how many there were.
int64_t FindAll(const UString& Text, bool Down, bool CaseSensitive) {
    TFindBook& b = Book();
    TElement* e = Down ? static_cast<TElement*>(b.D.get()) : b.Last;
    int32_t pos = Down ? 1 : INT32_MAX;
    int64_t n = 0;
    while ((e = b.D->FindText(Text, pos, e, Down, CaseSensitive))) {
        ++n;
        pos += Down ? 1 : -1;
    }
    return n;
}

// Arguments: case-sensitive (0, 1), forwards (1) or backwards (0).
void BM_Find_AbsentWord(benchmark::State& State) {
    const bool caseSensitive = State.range(0) != 0, down = State.range(1) != 0;
    for (auto _ : State) benchmark::DoNotOptimize(FindAll(u"Qzxwvutsrq", down, caseSensitive));
}
BENCHMARK(BM_Find_AbsentWord)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_Find_EveryRefCell(benchmark::State& State) {
    const bool caseSensitive = State.range(0) != 0, down = State.range(1) != 0;
    int64_t n = 0;
    for (auto _ : State) n = FindAll(u"RefCell", down, caseSensitive);
    State.counters["Matches"] = double(n);
}
BENCHMARK(BM_Find_EveryRefCell)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
