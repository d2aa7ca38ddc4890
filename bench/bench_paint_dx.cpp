// The book painted by the Direct2D canvas and by the GDI+ canvas in one run:
// print.html parsed and laid out at 800 pixels once per canvas class, then
// painted viewport by viewport (800 x 600, top to bottom) into one reused
// image; only the painting is timed. And the book's words measured by the
// Direct2D canvas's MeasureString, on a fresh font (first pass) and again
// (cached pass), against the raster engine's MeasureText.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>
#include "bench_data.h"
#include "bench_main.h"
#include "gfx/text.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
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
void BM_Book_PaintViewports_Direct2D(benchmark::State& State) { PaintViewports(State, &THtCanvasDX::StaticClass()); }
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
