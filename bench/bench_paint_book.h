// The book painted the way a viewer shows it, for comparing canvas classes:
// print.html parsed and laid out at 800 pixels once per canvas class, then
// painted viewport by viewport (800 x 600, top to bottom) into one reused
// image; only the painting is timed.
#pragma once
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include "bench_data.h"
#include "htmldraw.h"
#include "htmlgraph.h"

namespace qmt::bench {

constexpr int32_t BookViewWidth = 800, BookViewHeight = 600;

inline void PaintBookViewports(benchmark::State& State, const THtCanvasClass* Cls) {
    std::unique_ptr<vcl::TBitmap> image(CreateEmptyBitmap(BookViewWidth, BookViewHeight, 0xFFFFFFFF));
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(Cls));
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
    d->DefaultBackgroundColor = 0xFFFFFFFF;
    d->Parse(BookDocument(), heUTF8, 0);
    d->CalcSize(BookViewWidth, 0);
    const int32_t height = int32_t(std::ceil(d->OuterRect.Bottom));
    const rtl::TRect view{0, 0, BookViewWidth, BookViewHeight};
    int32_t viewports = 0;
    for (auto _ : State) {
        viewports = 0;
        for (int32_t top = 0; top < height; top += BookViewHeight, ++viewports)
            d->Draw(image->Canvas(), view, view, 0, -float(top));
    }
    State.counters["viewports"] = viewports;
}

}  // namespace qmt::bench
