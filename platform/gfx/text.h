// Shaping, measuring and drawing of UTF-16 text with HarfBuzz. Characters the
// chosen face lacks are taken from a fallback face, identically when measuring
// and when drawing, so that measured widths are what drawing covers.
#pragma once
#include <cstdint>
#include <vector>
#include "font.h"
#include "rtl/ustring.h"

namespace qmt::gfx {

class TContext;

struct TShapeOptions {
    bool RightToLeft = false;
    bool Kerning = true;
    bool Ligatures = true;
};

struct TGlyph {
    uint32_t Id = 0;
    uint32_t Cluster = 0;  // index of the first UTF-16 unit of its cluster in the whole text
    uint16_t Font = 0;     // index into TGlyphRun::Fonts
    double X = 0, Y = 0;   // position relative to the run's origin on the baseline (y down)
    double Advance = 0;
};

// Glyphs in visual order (left to right), whatever the direction.
struct TGlyphRun {
    std::vector<TGlyph> Glyphs;
    std::vector<TFontRef> Fonts;  // Fonts[0] is the requested font
    double Width = 0;
};

// Shapes text[start, start+length) with the rest of text as context (so joining
// and contextual forms match the longer string). Out-of-range parts are clipped.
TGlyphRun ShapeText(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                    const TShapeOptions& options = {});
inline TGlyphRun ShapeText(const TFontRef& font, rtl::UStringView text, const TShapeOptions& options = {}) {
    return ShapeText(font, text, 0, text.size(), options);
}
// The run ShapeText gives for the whole text, as the cache of shaped runs
// keeps it (valid until the next shaping on this thread); nil for a text it
// does not keep, which ShapeText shapes.
const TGlyphRun* FindShapedText(const TFontRef& font, rtl::UStringView text, const TShapeOptions& options = {});
// What ShapeText gives, put together from the text's words where they shape
// alone as they do in the whole (left to right Latin text and punctuation in a
// face whose shaping never looks across a space): words repeat far more often
// than lines, so they come from the cache of shaped runs.
TGlyphRun ShapeWords(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                     const TShapeOptions& options = {});
// The advance width of what ShapeText gives; kept per thread, by font, options and the text shaping sees.
double MeasureText(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                   const TShapeOptions& options = {});
inline double MeasureText(const TFontRef& font, rtl::UStringView text, const TShapeOptions& options = {}) {
    return MeasureText(font, text, 0, text.size(), options);
}

// The most characters from the start of text that fit into width with
// suffix (an ellipsis) after them, never ending inside a surrogate pair.
size_t FittingPrefix(const TFontRef& font, rtl::UStringView text, rtl::UStringView suffix, double width,
                     const TShapeOptions& options = {});

// Draws the run with its origin at (x, baseline) in user space; aliased:
// glyphs as whole opaque pixels (no smoothing), as device-context text is.
// Composite: the engine may composite the glyphs itself, with the pixels
// cairo gives, where it knows them (on an image in source-over, without
// scaling, under a clip of whole pixels), which spares cairo's work per call.
bool DrawGlyphRun(TContext& ctx, const TGlyphRun& run, double x, double baseline, uint32_t argb, bool aliased = false,
                  bool composite = false);

}  // namespace qmt::gfx
