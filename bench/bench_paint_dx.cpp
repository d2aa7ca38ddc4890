// The book painted by the Direct2D canvas and by the GDI+ canvas in one run
// (bench_paint_book.h). And the book's words measured by the
// Direct2D canvas's MeasureString, on a fresh font (first pass) and again
// (cached pass), against the raster engine's MeasureText.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>
#include "bench_data.h"
#include "bench_main.h"
#include "bench_paint_book.h"
#include "gfx/text.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

void BM_Book_PaintViewports_GDIPlus(benchmark::State& State) { PaintBookViewports(State, &THtCanvasGP::StaticClass()); }
void BM_Book_PaintViewports_Direct2D(benchmark::State& State) { PaintBookViewports(State, &THtCanvasDX::StaticClass()); }
BENCHMARK(BM_Book_PaintViewports_GDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Book_PaintViewports_Direct2D)->Unit(benchmark::kMillisecond);

// The book's text cut at blanks and tags.
const std::vector<UString>& BookWords() {
    static const std::vector<UString> words = [] {
        std::vector<UString> w;
        const UString& t = BookDocument();
        UString cur;
        bool tag = false;
        for (char16_t c : t) {
            if (c == u'<') tag = true;
            const bool letter = !tag && c > u' ' && c != u'>';
            if (letter) cur += c;
            else if (!cur.empty()) w.push_back(std::move(cur)), cur.clear();
            if (c == u'>') tag = false;
        }
        return w;
    }();
    return words;
}

void BM_Words_MeasureString(benchmark::State& State) {
    const auto& words = BookWords();
    for (auto _ : State) {
        // A font of its own: the first pass fills its width cache, the second reads it.
        std::unique_ptr<THtFont> f(THtFontDX::StaticClass().Create(&THtCanvasDX::StaticClass()));
        f->SetFont(u"Times New Roman", 16, {}, 1);
        double sum = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (const UString& w : words) sum += THtCanvasDX::StaticClass().MeasureString(w, f.get(), 1, 1, -1);
        benchmark::DoNotOptimize(sum);
    }
    State.counters["words"] = double(words.size());
}

void BM_Words_GfxMeasureText(benchmark::State& State) {
    const auto& words = BookWords();
    gfx::TFontDesc desc;
    desc.Family = u"Times New Roman";
    desc.SizePx = 16;
    const gfx::TFontRef font = gfx::FindFont(desc);
    gfx::TShapeOptions o;
    o.Kerning = false;
    for (auto _ : State) {
        double sum = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (const UString& w : words) sum += gfx::MeasureText(font, w, o);
        benchmark::DoNotOptimize(sum);
    }
    State.counters["words"] = double(words.size());
}
BENCHMARK(BM_Words_MeasureString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Words_GfxMeasureText)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
