// Raster engine: word measuring, rectangle fills (against raw cairo) and text runs.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fstream>
#include <iterator>
#include "gfx/context.h"
#include "gfx/surface.h"
#include "gfx/text.h"

using namespace qmt::gfx;

namespace {

// The words of the book's print page, tags dropped, split at white space.
const std::vector<qmt::UString>& Words() {
    // Read and split once, on the first call; later calls return the same vector, so file access
    // stays out of the loops as long as Words is called before them.
    static const std::vector<qmt::UString> words = [] {
        std::ifstream in(std::string(QMT_BENCH_DATA) + "/book/print.html", std::ios::binary);
        std::string html{std::istreambuf_iterator<char>(in), {}};
        std::vector<qmt::UString> out;
        std::string word;
        bool inTag = false;
        // Ends the current word. Empty words are dropped, so runs of white space or adjacent tags
        // add nothing. UTF-8 is decoded a whole word at a time, never in the middle of a
        // character.
        auto flush = [&] {
            if (!word.empty()) out.push_back(qmt::rtl::Utf8ToUtf16(word));
            word.clear();
        };
        for (char c : html) {
            // A tag also ends a word: "foo<em>bar</em>" gives "foo" and "bar". Entities are not
            // decoded and stay in the words as written.
            if (c == '<') inTag = true, flush();
            else if (c == '>') inTag = false;
            else if (inTag) continue;
            else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') flush();
            else word += c;
        }
        // Keeps a last word that no white space or tag follows.
        flush();
        return out;
    }();
    return words;
}

void BM_MeasureWordsFirstPass(benchmark::State& state) {
    const auto& words = Words();
    // Round 1 gives size 16 + 1/1024, round 1024 gives 17, and round 2048 wraps to exactly 16,
    // after which the sizes repeat.
    int round = 0;
    for (auto _ : state) {
        // A size that differs by 1/1024 px is a new font with an empty cache.
        TFontRef f = FindFont({u"Liberation Sans", 16 + (++round % 2048) / 1024.0});
        double total = 0;
        for (const auto& w : words) total += MeasureText(f, w);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
    state.counters["words"] = double(words.size());
}
BENCHMARK(BM_MeasureWordsFirstPass)->Unit(benchmark::kMillisecond);

void BM_MeasureWordsCached(benchmark::State& state) {
    const auto& words = Words();
    TFontRef f = FindFont({u"Liberation Sans", 16});
    // An untimed pass with the same font, so that the loop measures words already seen.
    for (const auto& w : words) MeasureText(f, w);
    for (auto _ : state) {
        double total = 0;
        for (const auto& w : words) total += MeasureText(f, w);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_MeasureWordsCached)->Unit(benchmark::kMillisecond);

constexpr int kRects = 100000;

// The positions are whole pixels, x from 0 to 789 and y from 0 to 589, so an 8 x 6 rectangle
// always fits inside the 800 x 600 surface. For i = 22 they are 24 and 576.
double RectX(int i) { return (i * 37) % 790; }
double RectY(int i) { return (i * 53) % 590; }
// The product wraps at 32 bits and its upper 24 bits become the colour, always opaque: i = 1 gives
// 0xFF9E3779.
uint32_t RectColor(int i) { return 0xFF000000u | uint32_t(i * 2654435761u >> 8); }

void BM_FillRects100k(benchmark::State& state) {
    TImageSurface s(800, 600);
    TContext c(s);
    for (auto _ : state) {
        for (int i = 0; i < kRects; ++i) {
            c.SetColor(RectColor(i));
            c.FillRect(TRectD::FromSize(RectX(i), RectY(i), 8, 6));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}
BENCHMARK(BM_FillRects100k)->Unit(benchmark::kMillisecond);

void BM_FillRects100kRawCairo(benchmark::State& state) {
    // The baseline uses the same surface size, positions and colours as the test above, so the
    // difference in time is what the wrapper adds or saves.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    cairo_t* cr = cairo_create(s);
    for (auto _ : state) {
        for (int i = 0; i < kRects; ++i) {
            uint32_t col = RectColor(i);
            cairo_set_source_rgba(cr, ((col >> 16) & 255) / 255.0, ((col >> 8) & 255) / 255.0, (col & 255) / 255.0, 1);
            cairo_new_path(cr);
            cairo_rectangle(cr, RectX(i), RectY(i), 8, 6);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}
BENCHMARK(BM_FillRects100kRawCairo)->Unit(benchmark::kMillisecond);

void BM_TextRuns100k(benchmark::State& state) {
    const auto& words = Words();
    TImageSurface s(800, 600);
    TContext c(s);
    TFontRef f = FindFont({u"Liberation Sans", 16});
    for (auto _ : state) {
        for (int i = 0; i < kRects; ++i) {
            const auto& w = words[size_t(i) % words.size()];
            // Shaping is timed along with drawing. The vertical position runs from 20 to 609, so
            // some runs are placed past the bottom edge, and words starting near x = 789 can pass
            // the right one.
            DrawGlyphRun(c, ShapeText(f, w), RectX(i), 20 + RectY(i), 0xFF000000);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}
BENCHMARK(BM_TextRuns100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
