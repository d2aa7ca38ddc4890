// What fills and strokes are painted with: a solid colour, a linear or radial
// gradient with colour stops, or an image (tiled or not).
#pragma once
#include <cstdint>
#include "gfxtypes.h"

namespace qmt::gfx {

class TImageSurface;

enum TExtend : uint8_t { exNone, exRepeat, exReflect, exPad };
enum TFilter : uint8_t { flNearest, flBilinear, flGood };

class TPaint {
public:
    static TPaint Solid(uint32_t argb);
    // Gradient along p0 -> p1; stops at 0 lie on p0.
    static TPaint Linear(TPointD p0, TPointD p1);
    // Between the circle (focal, r0) and the circle (center, r1); a focal
    // point off the centre with r0 = 0 gives a focal radial gradient.
    static TPaint Radial(TPointD focal, double r0, TPointD center, double r1);
    // The image is referenced, not copied. imageToUser places image pixel
    // space in user space (a translation gives the tile phase).
    static TPaint Image(const TImageSurface& image, TExtend extend = exRepeat, const TMatrix& imageToUser = {},
                        TFilter filter = flGood);

    TPaint(TPaint&& o) noexcept;
    TPaint& operator=(TPaint&& o) noexcept;
    TPaint(const TPaint&) = delete;
    TPaint& operator=(const TPaint&) = delete;
    ~TPaint();

    // Gradients only; the offset is clamped to [0, 1], non-finite offsets are ignored.
    void AddStop(double offset, uint32_t argb);
    void SetExtend(TExtend e);
    // Places the paint's own space in user space; refuses what cannot be inverted.
    bool SetMatrix(const TMatrix& paintToUser);
    cairo_pattern_t* Native() const { return FPattern; }

private:
    explicit TPaint(cairo_pattern_t* p) : FPattern(p) {}
    cairo_pattern_t* FPattern = nullptr;
};

}  // namespace qmt::gfx
