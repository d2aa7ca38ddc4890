/*
 * Builds cairo patterns for fills and strokes and owns one reference to each through FPattern. The
 * gradient factories replace input that cairo would reject before creating the pattern; stops,
 * extend mode and matrix are then set on the finished pattern. A moved-from paint holds null, and
 * the setters then do nothing.
 */
#include "paint.h"
#include <algorithm>
#include <utility>
#include "gfxcairo.h"
#include "surface.h"

namespace qmt::gfx {

static bool Finite(TPointD p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

TPaint TPaint::Solid(uint32_t c) {
    return TPaint(cairo_pattern_create_rgba(ColorR(c) / 255.0, ColorG(c) / 255.0, ColorB(c) / 255.0, ColorA(c) / 255.0));
}

TPaint TPaint::Linear(TPointD p0, TPointD p1) {
    if (!Finite(p0) || !Finite(p1)) p0 = p1 = {};
    return TPaint(cairo_pattern_create_linear(p0.X, p0.Y, p1.X, p1.Y));
}

TPaint TPaint::Radial(TPointD f, double r0, TPointD c, double r1) {
    // cairo turns negative or non-finite radii into an error pattern: clamp instead.
    auto radius = [](double r) { return std::isfinite(r) ? std::max(0.0, r) : 0.0; };
    if (!Finite(f) || !Finite(c)) f = c = {};
    return TPaint(cairo_pattern_create_radial(f.X, f.Y, radius(r0), c.X, c.Y, radius(r1)));
}

TPaint TPaint::Image(const TImageSurface& image, TExtend extend, const TMatrix& m, TFilter filter) {
    TPaint p(cairo_pattern_create_for_surface(image.Native()));
    p.SetExtend(extend);
    // A matrix that cannot be inverted is refused here without notice, and the image then keeps
    // cairo's default identity placement.
    p.SetMatrix(m);
    static const cairo_filter_t filters[] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR, CAIRO_FILTER_GOOD};
    cairo_pattern_set_filter(p.FPattern, filters[std::min<int>(filter, 2)]);
    return p;
}

TPaint::TPaint(TPaint&& o) noexcept : FPattern(std::exchange(o.FPattern, nullptr)) {}
TPaint& TPaint::operator=(TPaint&& o) noexcept {
    // The old pattern goes to o and is released when o is destroyed.
    std::swap(FPattern, o.FPattern);
    return *this;
}
TPaint::~TPaint() {
    if (FPattern) cairo_pattern_destroy(FPattern);
}

void TPaint::AddStop(double offset, uint32_t c) {
    if (!FPattern || !std::isfinite(offset)) return;
    // cairo puts a pattern into a lasting error state when a stop is added to a solid colour or an
    // image, so the type is checked first.
    auto t = cairo_pattern_get_type(FPattern);
    if (t != CAIRO_PATTERN_TYPE_LINEAR && t != CAIRO_PATTERN_TYPE_RADIAL) return;
    cairo_pattern_add_color_stop_rgba(FPattern, std::clamp(offset, 0.0, 1.0), ColorR(c) / 255.0, ColorG(c) / 255.0,
                                      ColorB(c) / 255.0, ColorA(c) / 255.0);
}

void TPaint::SetExtend(TExtend e) {
    static const cairo_extend_t ext[] = {CAIRO_EXTEND_NONE, CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REFLECT, CAIRO_EXTEND_PAD};
    if (FPattern) cairo_pattern_set_extend(FPattern, ext[std::min<int>(e, 3)]);
}

bool TPaint::SetMatrix(const TMatrix& m) {
    if (!FPattern || !m.IsInvertible()) return false;
    // cairo's pattern matrix maps user space to pattern space.
    cairo_matrix_t cm = ToCairo(m.Inverted());
    cairo_pattern_set_matrix(FPattern, &cm);
    return true;
}

}  // namespace qmt::gfx
