// Text measuring of the default canvas: every word of the book measured
// through the canvas class (its per-font width cache warm) against the
// raster engine measuring the same words directly (its own cache warm too).
#include <benchmark/benchmark.h>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "bench_data.h"
#include "gfx/text.h"
#include "htcanvasGDIP.h"

namespace {

using namespace qmt;

// The words of the book's text: what lies between tags, split at blanks.
const std::vector<UString>& BookWords() {
    static const std::vector<UString> words = [] {
        std::vector<UString> w;
        const UString doc = bench::BookDocument();
        UString word;
        bool inTag = false;
        for (char16_t c : doc) {
            if (c == u'<') inTag = true;
            const bool blank = inTag || c <= u' ' || c == u'>';
            if (c == u'>') inTag = false;
            if (!blank) {
                word += c;
            } else if (!word.empty()) {
                w.push_back(word);
                word.clear();
            }
        }
        return w;
    }();
    return words;
}

// The book's text up to its 9,000th distinct word: every one of them stays
// in the canvas's width cache (which empties past 10,000 texts).
const std::vector<UString>& CachedWords() {
    static const std::vector<UString> words = [] {
        std::vector<UString> w;
        std::set<UString> distinct;
        for (const UString& word : BookWords()) {
            if (distinct.insert(word).second && distinct.size() > 9000) break;
            w.push_back(word);
        }
        return w;
    }();
    return words;
}

const std::vector<UString>& Words(int64_t Which) { return Which == 0 ? BookWords() : CachedWords(); }

void BM_MeasureStringCached(benchmark::State& state) {
    const THtCanvasClass& cls = THtCanvasGP::StaticClass();
    const THtFont* font = cls.GetFont(u"Arial", 16, {}, 1);
    const auto& words = Words(state.range(0));
    for (const UString& w : words) cls.MeasureString(w, font, 1, 1, -1);  // warm
    for (auto _ : state) {
        float sum = 0;
        for (const UString& w : words) sum += cls.MeasureString(w, font, 1, 1, -1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
// 0: the whole book (more distinct words than the cache keeps); 1: the part that fits.
BENCHMARK(BM_MeasureStringCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GfxMeasureTextCached(benchmark::State& state) {
    gfx::TFontDesc d;
    d.Family = u"Arial";
    d.SizePx = 16;
    const gfx::TFontRef font = gfx::FindFont(d);
    const auto& words = Words(state.range(0));
    for (const UString& w : words) gfx::MeasureText(font, w);  // warm
    for (auto _ : state) {
        double sum = 0;
        for (const UString& w : words) sum += gfx::MeasureText(font, w);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_GfxMeasureTextCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
