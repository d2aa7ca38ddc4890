// The canvas the canvas benchmarks draw on: it counts the images drawn and
// clips to rectangles, and does nothing else, so that a benchmark measures
// the abstract canvas's own work.
#pragma once
#include <cstdint>
#include "htcanvas.h"

namespace qmt::bench {

class TBenchCanvasClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    const THtMatrixClass* MatrixClass() const override { return &THtCustomMatrix::StaticClass(); }
    const THtPathClass* PathClass() const override { return &THtCustomPath::StaticClass(); }
};

class TBenchCanvas final : public THtCanvas {
public:
    static const TBenchCanvasClass& StaticClass() {
        static const TBenchCanvasClass cls("TBenchCanvas", &THtCanvas::StaticClass());
        return cls;
    }
    const THtCanvasClass* ClassType() const override { return &StaticClass(); }

    // Ready to draw when constructed (hence final).
    TBenchCanvas() : THtCanvas(nullptr) { AfterConstruction(); }

    // One clip at a time is all the benchmarks need.
    void IntersectClip(const TRectF& R) override {
        fClip = R;
        fClipped = true;
    }
    bool GetClipBounds(TRectF& R) const override {
        R = fClip;
        return fClipped;
    }
    void DrawImage(THtImage*, const TRectF&, float) override { ++Images; }

    int64_t Images = 0;

private:
    TRectF fClip;
    bool fClipped = false;
};

}  // namespace qmt::bench
