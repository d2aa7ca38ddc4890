/*
 * Composes and inverts affine transforms, and converts pixels between straight and premultiplied
 * alpha in integer arithmetic. IsInvertible must hold before Inverted is called, since that
 * divides by the determinant.
 */
#include "gfxtypes.h"

namespace qmt::gfx {

TMatrix TMatrix::Rotation(double degrees) {
    double r = degrees * M_PI / 180.0;
    double c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

TMatrix TMatrix::Then(const TMatrix& n) const {
    // The translation goes through n's linear part too: Dx 10 then a scaling by 2 gives 20.
    return {M11 * n.M11 + M12 * n.M21, M11 * n.M12 + M12 * n.M22,
            M21 * n.M11 + M22 * n.M21, M21 * n.M12 + M22 * n.M22,
            Dx * n.M11 + Dy * n.M21 + n.Dx, Dx * n.M12 + Dy * n.M22 + n.Dy};
}

bool TMatrix::IsFinite() const {
    return std::isfinite(M11) && std::isfinite(M12) && std::isfinite(M21) && std::isfinite(M22) &&
           std::isfinite(Dx) && std::isfinite(Dy);
}

bool TMatrix::IsInvertible() const {
    if (!IsFinite()) return false;
    double d = Determinant();
    // cairo rejects what it cannot invert in double precision; stay well clear of that.
    return std::isfinite(d) && std::fabs(d) > 1e-12 && std::isfinite(1.0 / d);
}

TMatrix TMatrix::Inverted() const {
    double d = Determinant();
    TMatrix r{M22 / d, -M12 / d, -M21 / d, M11 / d, 0, 0};
    // Carries the old offset through the inverted linear part and negates it: scale 2 with Dx 10
    // gives -5.
    r.Dx = -(Dx * r.M11 + Dy * r.M21);
    r.Dy = -(Dx * r.M12 + Dy * r.M22);
    return r;
}

uint32_t Premultiply(uint32_t c) {
    uint32_t a = c >> 24;
    if (a == 255) return c;
    if (a == 0) return 0;
    // Rounded v * a / 255 without a division: 255 at alpha 128 gives 128.
    auto mul = [a](uint32_t v) { uint32_t t = v * a + 128; return (t + (t >> 8)) >> 8; };
    return (a << 24) | (mul((c >> 16) & 255) << 16) | (mul((c >> 8) & 255) << 8) | mul(c & 255);
}

uint32_t Unpremultiply(uint32_t c) {
    uint32_t a = c >> 24;
    if (a == 255 || a == 0) return a == 0 ? 0 : c;
    // A channel above its alpha would spill into its neighbour: 200 at alpha 100 gives 510, held
    // to 255.
    auto div = [a](uint32_t v) { uint32_t r = (v * 255 + a / 2) / a; return r > 255 ? 255u : r; };
    return (a << 24) | (div((c >> 16) & 255) << 16) | (div((c >> 8) & 255) << 8) | div(c & 255);
}

}  // namespace qmt::gfx
