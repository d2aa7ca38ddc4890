// The book painted by the device-context canvas and by the GDI+ canvas in
// one run: print.html parsed and laid out at 800 pixels once per canvas
// class, then painted viewport by viewport (800 x 600, top to bottom) into
// one reused image; only the painting is timed.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include "bench_data.h"
#include "bench_main.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

constexpr int32_t ViewWidth = 800, ViewHeight = 600;

void PaintViewports(benchmark::State& State, const THtCanvasClass* Cls) {
    std::unique_ptr<vcl::TBitmap> image(CreateEmptyBitmap(ViewWidth, ViewHeight, 0xFFFFFFFF));
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(Cls));
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
    d->DefaultBackgroundColor = 0xFFFFFFFF;
    d->Parse(BookDocument(), heUTF8, 0);
    d->CalcSize(ViewWidth, 0);
    const int32_t height = int32_t(std::ceil(d->OuterRect.Bottom));
    int32_t viewports = 0;
    for (auto _ : State) {
        viewports = 0;
        for (int32_t top = 0; top < height; top += ViewHeight, ++viewports)
            d->Draw(image->Canvas(), rtl::TRect{0, 0, ViewWidth, ViewHeight}, rtl::TRect{0, 0, ViewWidth, ViewHeight},
                    0, -float(top));
    }
    State.counters["viewports"] = viewports;
}

void BM_Book_PaintViewports_GDIPlus(benchmark::State& State) { PaintViewports(State, &THtCanvasGP::StaticClass()); }
void BM_Book_PaintViewports_GDI(benchmark::State& State) { PaintViewports(State, &THtCanvasGDI::StaticClass()); }
BENCHMARK(BM_Book_PaintViewports_GDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Book_PaintViewports_GDI)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
