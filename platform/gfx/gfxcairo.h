// Conversions between the engine's types and cairo, for the engine's own units.
#pragma once
#include <cairo.h>
#include "path.h"

namespace qmt::gfx {

inline cairo_matrix_t ToCairo(const TMatrix& m) { return {m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy}; }
inline TMatrix FromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }
// Replaces the context's current path with the path (and sets its fill rule).
void SetCairoPath(cairo_t* cr, const TPath& path);
// Applies a valid stroke style.
void SetCairoStroke(cairo_t* cr, const TStrokeStyle& s);
// Whether cr draws source-over onto a plain image (no device offset or scale):
// where the engine may composite on cairo's behalf or hand it work in another shape.
bool OverPlainImage(cairo_t* cr);

}  // namespace qmt::gfx
