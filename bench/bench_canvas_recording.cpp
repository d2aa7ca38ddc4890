// Recording a page that shows many different images (a gallery, a catalogue):
// 10,000, 20,000 and 40,000 images, each drawn once. Each record keeps a copy
// of its image, found again by its source, so the cost grows linearly.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "bench_canvas.h"

using namespace qmt;

namespace {

void BM_RecordingAPageOfDistinctImages(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<THtImage>> images;
    for (size_t i = 0; i < count; ++i) {
        images.push_back(std::make_unique<THtImage>());
        images.back()->Width = images.back()->Height = 16;
    }
    const THtCanvasClass* previous = HtDefaultCanvasClass;
    HtDefaultCanvasClass = &bench::TBenchCanvas::StaticClass();  // what the recording measures with
    for (auto _ : state) {
        std::unique_ptr<THtCanvas> meta(THtMetaCanvas::StaticClass().CreateFromCanvas(nullptr));
        meta->BeginPaging(210, 297, 96);
        float y = 0;
        for (const auto& image : images) {
            meta->DrawImage(image.get(), rtl::RectF(0, y, 16, y + 16), 1);
            y += 16;
        }
        meta->EndPaging();
        benchmark::DoNotOptimize(meta.get());
    }
    HtDefaultCanvasClass = previous;
    state.counters["images"] = static_cast<double>(count);
}
BENCHMARK(BM_RecordingAPageOfDistinctImages)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
