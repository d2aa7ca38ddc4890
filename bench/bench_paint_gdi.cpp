// The book painted viewport by viewport (bench_paint_book.h) by the
// device-context canvas, by the GDI+ canvas, and through the SVG-writing
// canvas, in one run.
#include "bench_main.h"
#include "bench_paint_book.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "qmtview_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_Book_PaintViewports_GDI(benchmark::State& State) { PaintBookViewports(State, &THtCanvasGDI::StaticClass()); }
void BM_Book_PaintViewports_GDIPlus(benchmark::State& State) { PaintBookViewports(State, &THtCanvasGP::StaticClass()); }
void BM_Book_PaintViewports_SVG(benchmark::State& State) { PaintBookViewports(State, &THtCanvasGDISVG::StaticClass()); }
BENCHMARK(BM_Book_PaintViewports_GDI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Book_PaintViewports_GDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Book_PaintViewports_SVG)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
