// A canvas class that measures text with real fonts (fontconfig, FreeType,
// HarfBuzz through the raster engine) and draws nothing: layout checks on
// real text, and the benchmarks, until a drawing back-end exists.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include "gfx/font.h"
#include "htcanvas.h"

namespace qmt::test {

class TMeasuringFont : public THtFont {
public:
    using THtFont::THtFont;
    static const THtFontClass& StaticClass();
    const THtFontClass* ClassType() const override;
    // Finds the face and takes its metrics; an empty family is Liberation Sans.
    void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) override;

    gfx::TFontRef Face;
};

class TMeasuringCanvasClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    ~TMeasuringCanvasClass() override;

    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtFontClass* FontClass() const override;
    const THtMatrixClass* MatrixClass() const override;
    const THtPathClass* PathClass() const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    // The shaped advance of ALength characters from the 1-based AFirstChar, clamped to s.
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;

    // How many times MeasureString ran; tests and benchmarks reset it.
    mutable std::atomic<int64_t> MeasureCount{0};

private:
    THtFontCache& Cache() const;
    mutable std::once_flag fCacheOnce;
    mutable std::unique_ptr<THtFontCache> fCache;
};

// Its canvas accepts every drawing call and draws nothing: the shapes too,
// which the base class would first build into paths for nothing.
class TMeasuringCanvas : public THtCanvas {
public:
    static TMeasuringCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;
    using THtCanvas::THtCanvas;
    using THtCanvas::DrawRectangle;
    using THtCanvas::FillRectangle;

    void DrawPath(const THtPen*, const THtPath*) override {}
    void FillPath(const THtBrush*, const THtPath*) override {}
    void DrawLine(const THtPen*, float, float, float, float) override {}
    void DrawArc(const THtPen*, float, float, float, float, float, float) override {}
    void FillEllipse(const THtBrush*, float, float, float, float) override {}
    void DrawEllipse(const THtPen*, float, float, float, float) override {}
    void FillRectangle(const THtBrush*, float, float, float, float) override {}
    void DrawRectangle(const THtPen*, float, float, float, float) override {}
    void RoundRect(const THtPen*, const TRectF&, float, float) override {}
    void FillRoundRect(const THtBrush*, const TRectF&, float, float) override {}
    void DrawWavyLine(float, float, float, float, const THtPen*) override {}
    void DrawImage(THtImage*, const TRectF&, float) override {}
    void DrawString(const rtl::UString&, const TRectF&, THtFont*, int32_t, int32_t, bool, bool) override {}
};

}  // namespace qmt::test
