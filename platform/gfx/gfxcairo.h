// Conversions between the engine's types and cairo, for the engine's own units.
#pragma once
#include <cairo.h>
#include "path.h"
#include "text.h"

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
// Sets the font and its options on cr for drawing text.
void SetCairoFont(cairo_t* cr, const TFont& font, bool aliased);
// Composites glyphs [first, last) of the run (all in font) as one call of
// cairo's would; false, with nothing drawn, where the context's state or the
// glyphs are not what it knows cairo's pixels for.
bool CompositeGlyphs(TContext& ctx, const TGlyphRun& run, size_t first, size_t last, const TFontRef& font, double x,
                     double baseline, uint32_t argb, bool aliased);
// Whether CompositeGlyphs on this thread takes rows of glyphs eight pixels
// at a time where the processor can, as it does unless told otherwise; the
// pixels are the same either way.
void SetCompositingByEights(bool Allowed);

}  // namespace qmt::gfx
