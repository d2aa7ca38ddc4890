// Sorting a table's body by a text, a number ("float") and a date column,
// without the layout after it; the layout the sort asks for is timed apart.
// Each pass starts from the rows in a fresh random order and sorts them
// ascending. The argument is the number of body rows: 4,000 should sort
// under 10 ms for each kind of column, 8,000 within 2.3 times that.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include "bench_main.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"

using namespace qmt;

namespace {

UString GeneratedTable(int32_t Rows) {
    std::mt19937 rnd(126);
    UString s = u"<body style='margin:0'><table><thead><tr><th><a>Name</a><th><a>Price</a><th><a>Date</a></thead>";
    const char16_t* syllables[] = {u"ka", u"lo", u"mi", u"ne", u"su", u"ta", u"ri", u"po"};
    for (int32_t r = 0; r < Rows; ++r) {
        UString name;
        for (int k = 0; k < 4; ++k) name += syllables[rnd() % 8];
        const UString price = rtl::IntToStr(int32_t(rnd() % 100000)) + u"." + rtl::IntToStr(int32_t(rnd() % 100));
        const UString date = rtl::IntToStr(int32_t(1990 + rnd() % 40)) + u"-0" + rtl::IntToStr(int32_t(1 + rnd() % 9)) +
                             u"-1" + rtl::IntToStr(int32_t(rnd() % 10));
        s += u"<tr><td>" + name + u"<td class=float>" + price + u"<td class=date>" + date;
    }
    return s + u"</table></body>";
}

struct TSortFixture {
    explicit TSortFixture(int32_t Rows) {
        D.reset(THtDocument::StaticClass().Create(nullptr));
        D->Parse(GeneratedTable(Rows), heUTF16, 0);
        D->CalcSize(800, 0);
        for (std::vector<THtNode*> pending{D.get()}; !pending.empty() && !T;) {
            THtNode* n = pending.back();
            pending.pop_back();
            T = dynamic_cast<TTableElement*>(n);
            for (int32_t i = 0; i < n->Count(); ++i) pending.push_back(n->GetNode(i));
        }
        T->CheckPrepared();
        for (int32_t i = 0; i < T->BodyCount(); ++i) Rows_.push_back(T->Body->GetElement(i));
    }
    // The body in a new random order, not sorted by any column.
    void Shuffle() {
        std::shuffle(Rows_.begin(), Rows_.end(), Rnd);
        T->Body->Clear();
        for (TElement* r : Rows_) T->Body->Add(r);
        T->fSortCellIndex = -1;
    }
    std::unique_ptr<THtDocument> D;
    TTableElement* T = nullptr;
    std::vector<TElement*> Rows_;
    std::mt19937 Rnd{29};
};

// Whether the body is in ascending order of column Col's texts (the names column).
bool SortedByName(TTableElement* T) {
    for (int32_t i = 1; i < T->BodyCount(); ++i)
        if (T->Body->GetElement(i - 1)->InnerText() > T->Body->GetElement(i)->InnerText()) return false;
    return true;
}

void BM_TableSort(benchmark::State& State, int32_t Col) {
    TSortFixture f(int32_t(State.range(0)));
    f.Shuffle();
    f.T->Sort(0, true);
    if (!SortedByName(f.T)) State.SkipWithError("the body is not sorted");
    for (auto _ : State) {
        State.PauseTiming();
        f.Shuffle();
        State.ResumeTiming();
        f.T->Sort(Col, true);
    }
    State.counters["rows"] = double(State.range(0));
}

void BM_TableSort_Text(benchmark::State& State) { BM_TableSort(State, 0); }
void BM_TableSort_Float(benchmark::State& State) { BM_TableSort(State, 1); }
void BM_TableSort_Date(benchmark::State& State) { BM_TableSort(State, 2); }

// The layout a sort leaves to do.
void BM_TableSort_Relayout(benchmark::State& State) {
    TSortFixture f(int32_t(State.range(0)));
    for (auto _ : State) {
        State.PauseTiming();
        f.Shuffle();
        f.T->Sort(1, true);
        State.ResumeTiming();
        f.D->Recalc();
    }
    State.counters["rows"] = double(State.range(0));
}

BENCHMARK(BM_TableSort_Text)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSort_Float)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSort_Date)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSort_Relayout)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
