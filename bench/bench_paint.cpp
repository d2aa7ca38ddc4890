// Painting the book: print.html laid out at 800 px on the measuring canvas
// class (real fonts; its canvas draws nothing), then painted viewport by
// viewport (800 x 600) from top to bottom; and one viewport in the middle of
// the book alone. The body repeated 2x and 4x shows that a viewport costs
// the same however long the document is. Counters: the viewports painted, the
// mean time of one, the first (which indexes the long flows once after the
// layout) and the slowest of the others, in ms (the target: each under 50 ms).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include "bench_main.h"
#include "bench_data.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "support/measuring_canvas.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// The book laid out at 800 px, its surface drawing straight on a target.
// Without its fixed boxes, each copy's fixed sidebar, which every viewport
// shows, is not displayed: what is left of a viewport is the same whatever
// the number of copies.
struct TLaidBook {
    explicit TLaidBook(int Times, bool Fixed = true) {
        D.reset(THtDocument::StaticClass().Create(&test::TMeasuringCanvas::StaticClass()));
        D->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
        D->Parse(BookRepeated(Times), heUTF8, 0);
        if (!Fixed) HideFixedBoxes();
        D->CalcSize(kWidth, 0);
        D->DoubleBuffered = false;
    }
    int32_t Viewports() const { return int32_t((int64_t(D->ContentHeight) + kHeight - 1) / kHeight); }
    void PaintViewport(int32_t Index) {
        const rtl::TRect vp{0, 0, kWidth, kHeight};
        D->Draw(&Target, vp, vp, 0, -float(Index) * kHeight);
    }
    void HideFixedBoxes() {
        // Every element: a true second argument would give the first alone.
        IHtNodeListPtr all = D->JQuery(u"*", false);
        for (int32_t i = 0; all && i < all->GetCount(); ++i) {
            auto* e = dynamic_cast<TElement*>(all->GetNode(i));
            if (e && e->GetStyle() && e->GetStyle()->Position() == epFixed) e->AddCSS(u"display:none");
        }
        D->RecalcStyles();
    }
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
};

// Arg: how many bodies.
void BM_Paint_BookByViewports(benchmark::State& State) {
    TLaidBook book(int(State.range(0)));
    const int32_t n = book.Viewports();
    double total = 0, first = -1, slowest = 0;
    int64_t passes = 0;
    for (auto _ : State) {
        const auto t = TClock::now();
        for (int32_t i = 0; i < n; ++i) {
            const auto v = TClock::now();
            book.PaintViewport(i);
            const double ms = MsSince(v);
            // The first paint after the layout also indexes the lines of the long flows.
            if (first < 0)
                first = ms;
            else
                slowest = std::max(slowest, ms);
        }
        const double ms = MsSince(t);
        State.SetIterationTime(ms / 1000.0);
        total += ms;
        ++passes;
    }
    State.counters["viewports"] = double(n);
    State.counters["ms_per_viewport"] = passes > 0 && n > 0 ? total / double(passes) / n : 0;
    State.counters["ms_first_viewport"] = first;
    State.counters["ms_slowest_other"] = slowest;
}

// The viewport halfway down the first copy of the book, painted alone: the
// same content whatever follows it (but for the other copies' fixed boxes,
// unless they are not displayed).
void BM_Paint_BookMiddleViewport(benchmark::State& State) {
    TLaidBook book(int(State.range(0)), State.range(1) != 0);
    const int32_t middle = book.Viewports() / int32_t(State.range(0)) / 2;
    book.PaintViewport(middle);
    for (auto _ : State) {
        const auto t = TClock::now();
        book.PaintViewport(middle);
        State.SetIterationTime(MsSince(t) / 1000.0);
    }
}

}  // namespace

BENCHMARK(BM_Paint_BookByViewports)->ArgName("bodies")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Paint_BookMiddleViewport)
    ->ArgNames({"bodies", "fixed"})
    ->ArgsProduct({{1, 2, 4}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
