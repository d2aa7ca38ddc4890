// Paged output of the default canvas: synthetic pages (2,000 text runs, 200
// bordered boxes and 20 gradient fills each) recorded into metafiles through
// the paged canvas, the recorded pages played onto page-sized images, and,
// side by side, the same pages painted directly through the canvas.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "gdi/metafile.h"
#include "htcanvasGDIP.h"
#include "htmlgraph.h"

namespace {

using namespace qmt;
using rtl::RectF;
using rtl::TRect;

// The pixel size matches the 210 x 297 at 96 given to BeginPaging: 210 / 25.4 * 96 = 793.7 and 297
// / 25.4 * 96 = 1122.5, rounded up. Change them together.
constexpr int32_t kPages = 50, kW = 794, kH = 1123;

// Recording and direct painting both go through here, so their figures compare the same calls.
// Fonts, brushes and pens come from the class of C itself, which lets either canvas be passed.
void PaintPage(THtCanvas* C, int32_t Page) {
    const THtCanvasClass& cls = *C->ClassType();
    THtFont* font = cls.GetFont(u"Arial", 10, {}, 1);
    const rtl::UString words[] = {u"Lorem", u"ipsum", u"dolor", u"sit", u"amet,", u"consectetur", u"adipiscing"};
    for (int32_t i = 0; i < 2000; ++i) {
        // Shifting by Page makes neighbouring pages differ: page 0 starts with word 0, page 1 with
        // word 1, and page 7 repeats page 0.
        const rtl::UString& w = words[(i + Page) % 7];
        C->DrawString(w, RectF(float(20 + (i % 10) * 75), float(20 + (i / 10) * 5.4f), 80, 14), font, 1,
                      int32_t(w.size()), false, false);
    }
    // One brush and one pen serve all 200 boxes, so the loop below times drawing rather than
    // object creation.
    std::unique_ptr<THtBrush> fill(cls.BrushClass()->Create(0xFFF0F0E0));
    std::unique_ptr<THtPen> border(cls.PenClass()->Create(0xFF404040, 1));
    for (int32_t i = 0; i < 200; ++i) {
        // Twenty boxes a row, ten rows: the last starts at x = 20 + 19 * 37 = 723, y = 30 + 9 *
        // 105 = 975, and at 30 x 20 still ends inside the page.
        const float x = float(20 + (i % 20) * 37), y = float(30 + (i / 20) * 105);
        C->FillRectangle(fill.get(), x, y, 30, 20);
        C->DrawRectangle(border.get(), x, y, 30, 20);
    }
    for (int32_t i = 0; i < 20; ++i) {
        const TRectF r = RectF(float(40 + (i % 4) * 180), float(60 + (i / 4) * 210), 150, 60);
        std::unique_ptr<THtBrush> g(cls.BrushClass()->CreateGradient(r, 0xFFFFCC00, 0xFF0066CC, float(i * 18)));
        C->FillRectangle(g.get(), r.Left, r.Top, r.Width(), r.Height());
    }
}

std::unique_ptr<THtCanvas> RecordPages(vcl::TBitmap* Base) {
    std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().PrintCanvasClass()->CreateFromCanvas(Base->Canvas()));
    c->BeginPaging(210, 297, 96);
    for (int32_t p = 0; p < kPages; ++p) {
        // BeginPaging already provides the first page, so NewPage runs only between pages; calling
        // it for p = 0 too would shift the page indexes the callers read.
        if (p > 0) c->NewPage(coDefault);
        c->BeginScene(TRect{0, 0, kW, kH}, TRect{0, 0, kW, kH}, 0, 0, 1);
        PaintPage(c.get(), p);
        c->EndScene();
    }
    c->EndPaging();
    return c;
}

void BM_PagedRecord(benchmark::State& state) {
    std::unique_ptr<vcl::TBitmap> base(CreateEmptyBitmap(1, 1, 0xFFFFFFFF));
    size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<THtCanvas> c = RecordPages(base.get());
        // Reset on each pass, so the counter reports one recording's size and not the sum over the
        // iterations.
        bytes = 0;
        for (int32_t p = 0; p < kPages; ++p) bytes += c->Pages(p)->AsMetaFileBytes().size();
    }
    // The library multiplies this by the iterations and divides by the time: 10 iterations in 2 s
    // give 50 * 10 / 2 = 250 pages/s.
    state.counters["pages/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["EMF bytes/page"] = double(bytes) / kPages;
}
BENCHMARK(BM_PagedRecord)->Unit(benchmark::kMillisecond);

void BM_PagedPlayback(benchmark::State& state) {
    std::unique_ptr<vcl::TBitmap> base(CreateEmptyBitmap(1, 1, 0xFFFFFFFF));
    // Recorded once, before the timed loop, so only playback is measured.
    std::unique_ptr<THtCanvas> c = RecordPages(base.get());
    gfx::TImageSurface image(kW, kH);
    for (auto _ : state) {
        for (int32_t p = 0; p < kPages; ++p) {
            // The one image is reused, so each page must start from white; direct painting clears
            // its target inside the timing too.
            image.Clear(0xFFFFFFFF);
            gfx::TContext ctx(image);
            // The cast is unchecked: it holds because RecordPages takes its canvas from
            // THtCanvasGP's print class.
            auto* page = static_cast<THtPageGP*>(c->Pages(p));
            gdi::PlayEnhMetaFileOn(ctx, page->Meta->Handle(), {0, 0, kW, kH});
        }
        benchmark::DoNotOptimize(image.Pixel(10, 10));
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PagedPlayback)->Unit(benchmark::kMillisecond);

void BM_PagesPaintedDirectly(benchmark::State& state) {
    std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(kW, kH, 0xFFFFFFFF));
    std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().CreateFromCanvas(target->Canvas()));
    for (auto _ : state) {
        for (int32_t p = 0; p < kPages; ++p) {
            target->Image()->Clear(0xFFFFFFFF);
            c->BeginScene(TRect{0, 0, kW, kH}, TRect{0, 0, kW, kH}, 0, 0, 1);
            PaintPage(c.get(), p);
            c->EndScene();
        }
        benchmark::DoNotOptimize(target->Image()->Pixel(10, 10));
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PagesPaintedDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
