// Glyphs composited by the engine itself onto an image, with the pixels
// cairo's own drawing of the same call gives: the coverage of each glyph is
// cairo's (drawn once by cairo and kept), its place is cairo's rounding of
// the position, and the blend is the arithmetic of cairo's compositing of a
// solid colour through a coverage mask. What cairo spends per call (the
// gstate, the composite set-up, the clip) and per glyph (its caches) is not
// spent again for every word of a page. Most text lies on white: each glyph
// is also kept as the pixels its colour gives over white, and a row of it on
// white is a copy of those.
#include <cairo.h>
#include <hb-ot.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>
#include "context.h"
#include "gfxcairo.h"
#include "text.h"

namespace qmt::gfx {

namespace {

// Larger faces go to cairo: their coverage would weigh more than drawing them costs.
constexpr double kMaxSizePx = 256;
constexpr size_t kMaxGlyphs = 1 << 16;
constexpr size_t kMaxFonts = 32;
// Coverage and tinted pixels kept for all faces together; beyond it the cache
// starts again.
constexpr size_t kMaxCoverageBytes = size_t(16) << 20;
// A call whose glyphs overlap sums their coverage over their box first;
// boxes larger than this go to cairo.
constexpr int64_t kMaxSumPixels = int64_t(1) << 22;
// Calls of up to this many glyphs whose boxes meet have their glyphs' ink
// compared pair by pair; longer ones are summed.
constexpr size_t kMaxInkPairs = 64;

// floor(v) for the range the positions are kept in.
int64_t Floor(double v) {
    const int64_t t = int64_t(v);
    return double(t) > v ? t - 1 : t;
}

// The whole pixel cairo puts a position on: floor(v + 1/2), taken exactly.
int64_t PixelOf(double v) {
    const int64_t f = Floor(v);
    return f + (v - double(f) >= 0.5);
}

// cairo's fixed point for boxes: 1/256 pixel, to the nearest (halves to even).
int32_t Fixed(double v) { return int32_t(std::nearbyint(v * 256)); }
int32_t FixedFloor(int32_t f) { return f >> 8; }
int32_t FixedCeil(int32_t f) { return (f + 255) >> 8; }

struct TMask {
    bool Known = false;
    // Whether the glyph can be drawn here as cairo draws it (its ink lies
    // within its box and it is no colour glyph); a call with one that
    // cannot goes to cairo.
    bool Drawable = false;
    // cairo's box of the glyph about its origin, in 1/256 pixel; a box
    // without area never meets another, but its corner widens the call's box.
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // The coverage: Width x Height bytes from At, its top left corner at
    // (Left, Top) from the whole pixel of the origin.
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    size_t At = 0;
};

// The glyphs of a face as one colour leaves them over white, the page under
// most text: each glyph's coverage turned into its pixels once, the first
// time it is drawn in that colour, so that a row over white is a copy.
struct TTint {
    uint32_t Source = 0;
    std::vector<uint32_t> At;    // per glyph: 1 + where its pixels start; 0: not made
    std::vector<uint32_t> Made;  // the glyphs made, to forget when the colour changes
    std::vector<uint32_t> Pixels;
};

struct TFontMasks {
    TFontRef Font;  // held, so that its address stays its own while it is a key
    bool Aliased = false;
    bool Colour = false;  // colour glyphs are not coverage: cairo draws the face
    std::vector<TMask> Glyphs;
    std::vector<uint8_t> Coverage;
    // For the colours of the moment, the latest in front.
    static constexpr size_t kTints = 4;
    TTint Tints[kTints];
    size_t TintsMade = 0;
};

// A device rectangle of whole pixels.
struct TPixels {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    TPixels Cut(const TPixels& r) const {
        return {std::max(Left, r.Left), std::max(Top, r.Top), std::min(Right, r.Right), std::min(Bottom, r.Bottom)};
    }
};

// A glyph of the call where cairo puts it.
struct TPlaced {
    uint32_t Glyph;  // its mask in the font's table (which may grow while the call's glyphs are found)
    int32_t X, Y;    // the whole pixel of its origin
};

bool IsColourFace(const TFont& font) {
    hb_face_t* face = hb_font_get_face(font.HbFont());
    return hb_ot_color_has_png(face) || hb_ot_color_has_layers(face) || hb_ot_color_has_svg(face);
}

// Lets cairo draw the glyph alone onto a clear coverage surface at a whole
// pixel: what it leaves there is the coverage it composites the glyph with.
void Measure(TFontMasks& f, unsigned long glyph, TMask& m) {
    m.Known = true;
    m.Drawable = false;
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(probe);
    SetCairoFont(cr, *f.Font, f.Aliased);
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(cairo_get_scaled_font(cr), &g, 1, &e);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    if (!std::isfinite(e.x_bearing) || !std::isfinite(e.y_bearing) || !std::isfinite(e.width) ||
        !std::isfinite(e.height) || std::abs(e.x_bearing) + e.width > 4 * kMaxSizePx ||
        std::abs(e.y_bearing) + e.height > 4 * kMaxSizePx)
        return;
    m.X1 = Fixed(e.x_bearing), m.Y1 = Fixed(e.y_bearing);
    m.X2 = Fixed(e.x_bearing + e.width), m.Y2 = Fixed(e.y_bearing + e.height);
    // Room around the box, so that ink beyond it shows (and sends the glyph to cairo).
    const int32_t margin = 2 + int32_t(f.Font->SizePx() / 4);
    const int32_t left = FixedFloor(m.X1) - margin, top = FixedFloor(m.Y1) - margin;
    const int32_t width = FixedCeil(m.X2) + margin - left, height = FixedCeil(m.Y2) + margin - top;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cr = cairo_create(s);
    SetCairoFont(cr, *f.Font, f.Aliased);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    g = {glyph, double(-left), double(-top)};
    cairo_show_glyphs(cr, &g, 1);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    TPixels ink{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int32_t y = 0; drawn && y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (data[ptrdiff_t(y) * stride + x]) {
                ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x + 1);
                ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y + 1);
            }
    if (drawn && ink.Empty()) {
        m.Drawable = true;
    } else if (drawn) {
        // Ink outside the box (rounded out to whole pixels) would be cut where
        // cairo cuts a call to its box: such glyphs stay cairo's.
        const TPixels box{FixedFloor(m.X1) - left, FixedFloor(m.Y1) - top, FixedCeil(m.X2) - left,
                          FixedCeil(m.Y2) - top};
        if (ink.Cut(box).Left == ink.Left && ink.Cut(box).Top == ink.Top && ink.Cut(box).Right == ink.Right &&
            ink.Cut(box).Bottom == ink.Bottom) {
            m.Left = ink.Left + left, m.Top = ink.Top + top;
            m.Width = ink.Right - ink.Left, m.Height = ink.Bottom - ink.Top;
            m.At = f.Coverage.size();
            for (int32_t y = ink.Top; y < ink.Bottom; ++y) {
                const uint8_t* row = data + ptrdiff_t(y) * stride;
                f.Coverage.insert(f.Coverage.end(), row + ink.Left, row + ink.Right);
            }
            m.Drawable = true;
        }
    }
    cairo_surface_destroy(s);
}

// Whether rows of glyphs may be taken eight pixels at a time, as processors
// with AVX2 can.
bool CanTakeEights() {
#ifdef __x86_64__
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// What the context's state allows, found once for each state.
struct TTarget {
    bool Eights = CanTakeEights();
    uint64_t Serial = 0;  // of the state it was found for; 0: none
    bool Fit = false;
    uint32_t* Pixels = nullptr;
    size_t Stride = 0;  // in pixels
    int32_t Width = 0, Height = 0;
    cairo_surface_t* Surface = nullptr;
    double Dx = 0, Dy = 0;      // the transform, a translation
    std::vector<TPixels> Clip;  // the clip in whole device pixels, within the image
    TPixels ClipBounds;         // the box of Clip
};

void Examine(cairo_t* cr, TTarget& t) {
    t.Fit = false;
    t.Clip.clear();
    t.ClipBounds = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    if (!OverPlainImage(cr)) return;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return;
    t.Surface = target;
    t.Width = cairo_image_surface_get_width(target);
    t.Height = cairo_image_surface_get_height(target);
    t.Stride = size_t(cairo_image_surface_get_stride(target)) / 4;
    t.Pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    t.Dx = m.x0, t.Dy = m.y0;
    if (!t.Pixels) return;
    // A clip that is not whole pixels takes cairo's mask.
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    bool whole = clips->status == CAIRO_STATUS_SUCCESS;
    const TPixels image{0, 0, t.Width, t.Height};
    for (int i = 0; whole && i < clips->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        const double x = c.x + m.x0, y = c.y + m.y0, r = x + c.width, b = y + c.height;
        for (double v : {x, y, r, b}) whole = whole && v == std::floor(v) && std::abs(v) < 1e9;
        if (!whole) break;
        const TPixels p = TPixels{int32_t(x), int32_t(y), int32_t(r), int32_t(b)}.Cut(image);
        if (p.Empty()) continue;
        t.Clip.push_back(p);
        t.ClipBounds = {std::min(t.ClipBounds.Left, p.Left), std::min(t.ClipBounds.Top, p.Top),
                        std::max(t.ClipBounds.Right, p.Right), std::max(t.ClipBounds.Bottom, p.Bottom)};
    }
    cairo_rectangle_list_destroy(clips);
    t.Fit = whole;
}

// Per channel of premultiplied pixels, as cairo's compositor reckons: x * a / 255 rounded.
inline uint32_t Multiply(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0xFF00FF) * a + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t ag = ((x >> 8) & 0xFF00FF) * a + 0x800080;
    ag = (ag + ((ag >> 8) & 0xFF00FF)) & 0xFF00FF00;
    return rb | ag;
}
// Per channel, saturated at 255.
inline uint32_t AddSaturated(uint32_t x, uint32_t y) {
    uint32_t rb = (x & 0xFF00FF) + (y & 0xFF00FF);
    rb |= 0x1000100 - ((rb >> 8) & 0xFF00FF);
    uint32_t ag = ((x >> 8) & 0xFF00FF) + ((y >> 8) & 0xFF00FF);
    ag |= 0x1000100 - ((ag >> 8) & 0xFF00FF);
    return (rb & 0xFF00FF) | ((ag & 0xFF00FF) << 8);
}
// The solid source through coverage c over d.
inline uint32_t Over(uint32_t source, uint32_t c, uint32_t d) {
    const uint32_t s = Multiply(source, c);
    return AddSaturated(Multiply(d, 255 - (s >> 24)), s);
}

// The colour as the solid source cairo composites: premultiplied through
// 16-bit channels, of which the compositor takes the high bytes.
uint32_t SourcePixel(uint32_t argb) {
    const double a = ColorA(argb) / 255.0;
    auto channel = [a](double v) { return uint32_t(uint16_t(v * a * 65535.0 + 0.5)) >> 8; };
    return uint32_t(uint16_t(a * 65535.0 + 0.5)) >> 8 << 24 | channel(ColorR(argb) / 255.0) << 16 |
           channel(ColorG(argb) / 255.0) << 8 | channel(ColorB(argb) / 255.0);
}

// A colour's solid source, and the source through each coverage over white,
// the page under most text: a pixel on white takes its result from here.
struct TOverWhite {
    uint32_t Argb = 0, Source = 0;
    uint32_t Pixels[256];
    void Make(uint32_t argb) {
        Argb = argb;
        Source = SourcePixel(argb);
        for (uint32_t c = 0; c < 256; ++c) Pixels[c] = Over(Source, c, 0xFFFFFFFF);
    }
};

// Four pixels, moved and compared at once.
using TFour = uint32_t __attribute__((vector_size(16)));
inline TFour LoadFour(const uint32_t* p) {
    TFour v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreFour(uint32_t* p, TFour v) { std::memcpy(p, &v, sizeof v); }
inline bool AllOnes(TFour v) {
#ifdef __SSE2__
    return _mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(v), _mm_set1_epi32(-1))) == 0xFFFF;
#else
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] & halves[1]) == ~uint64_t(0);
#endif
}

// A row of n pixels (n >= 4) is taken four at a time, the last four
// overlapping those before them; Fours is how many fours that is, 0 where
// only n says, so that the common widths unroll.
template <int Fours>
inline TFour RowAnd(const uint32_t* d, int32_t n) {
    const int32_t fours = Fours ? Fours : (n + 3) / 4;
    TFour all = LoadFour(d + n - 4);
    for (int32_t i = 0; i + 1 < fours; ++i) all &= LoadFour(d + 4 * i);
    return all;
}
// Whether K rows, step pixels apart, are all white.
template <int Fours, int K>
inline bool AllWhite(const uint32_t* d, size_t step, int32_t n) {
    TFour all = RowAnd<Fours>(d, n);
    for (int k = 1; k < K; ++k) all &= RowAnd<Fours>(d + k * step, n);
    return AllOnes(all);
}
template <int Fours>
inline void CopyRow(uint32_t* d, const uint32_t* s, int32_t n) {
    const int32_t fours = Fours ? Fours : (n + 3) / 4;
    for (int32_t i = 0; i + 1 < fours; ++i) StoreFour(d + 4 * i, LoadFour(s + 4 * i));
    StoreFour(d + n - 4, LoadFour(s + n - 4));
}

// The solid source through coverage c over d; onWhite is what that gives
// where d is white.
inline void BlendPixel(uint32_t source, uint8_t c, uint32_t onWhite, uint32_t& d) {
    if (d == 0xFFFFFFFF)
        d = onWhite;
    else if (c)
        d = c == 255 && source >> 24 == 255 ? source : Over(source, c, d);
}

// The solid source through n coverage values over the pixels from d.
void BlendRow(uint32_t source, const uint32_t* overWhite, const uint8_t* c, uint32_t* d, int32_t n) {
    auto one = [&](int32_t i) { BlendPixel(source, c[i], overWhite[c[i]], d[i]); };
    int32_t i = 0;
    // Two pixels at a time where both are white.
    for (; i + 2 <= n; i += 2) {
        uint64_t pair;
        std::memcpy(&pair, d + i, sizeof pair);
        if (pair == ~uint64_t(0)) {
            pair = overWhite[c[i]] | uint64_t(overWhite[c[i + 1]]) << 32;
            std::memcpy(d + i, &pair, sizeof pair);
        } else {
            one(i), one(i + 1);
        }
    }
    if (i < n) one(i);
}

// Where the coverage goes: stride bytes a row, its top left corner at (x, y),
// drawn within r; tinted, when given, holds the same pixels in the source's
// colour over white.
struct TBlend {
    uint32_t Source;
    const uint32_t* OverWhite;
    const uint8_t* Coverage;
    const uint32_t* Tinted;
    size_t Stride;
    int32_t X, Y;
};

// Rows with tinted pixels, Rows telling whether K rows are white and copying
// a row (Rows::AllWhite<K>, Rows::Copy): a row on white is a copy. Text mostly lies
// on white as a whole, which the first loops take alone. Inlined into each
// caller, so that the AVX2 one gets its rows' calls in its own code.
template <class Rows>
[[gnu::always_inline]] inline void BlendRowsOnWhite(TTarget& t, const TBlend& b, const TPixels& r) {
    const int32_t n = r.Right - r.Left, rows = r.Bottom - r.Top;
    const size_t from = size_t(r.Top - b.Y) * b.Stride + size_t(r.Left - b.X), stride = b.Stride, step = t.Stride;
    const uint32_t* s = b.Tinted + from;
    uint32_t* d = t.Pixels + size_t(r.Top) * step + size_t(r.Left);
    int32_t row = 0;
    // Four rows at a time while all are white, as most of a glyph is, with
    // one test for the four.
    for (; row + 4 <= rows && Rows::template AllWhite<4>(d, step, n); row += 4, s += 4 * stride, d += 4 * step)
        for (int k = 0; k < 4; ++k) Rows::Copy(d + k * step, s + k * stride, n);
    for (; row < rows && Rows::template AllWhite<1>(d, step, n); ++row, s += stride, d += step) Rows::Copy(d, s, n);
    const uint8_t* c = b.Coverage + from + size_t(row) * stride;
    for (; row < rows; ++row, c += stride, s += stride, d += step) {
        if (Rows::template AllWhite<1>(d, step, n))
            Rows::Copy(d, s, n);
        else
            BlendRow(b.Source, b.OverWhite, c, d, n);
    }
}

// Rows of four pixels or more, four at a time.
template <int Fours>
struct TRowsByFours {
    template <int K>
    static bool AllWhite(const uint32_t* d, size_t step, int32_t n) {
        return qmt::gfx::AllWhite<Fours, K>(d, step, n);
    }
    static void Copy(uint32_t* d, const uint32_t* s, int32_t n) { CopyRow<Fours>(d, s, n); }
};

#ifdef __x86_64__
// AllWhite and CopyRow eight pixels at a time, for rows of eight or more.
template <int Eights>
__attribute__((target("avx2"))) inline __m256i RowAndByEights(const uint32_t* d, int32_t n) {
    const int32_t eights = Eights ? Eights : (n + 7) / 8;
    __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + n - 8));
    for (int32_t i = 0; i + 1 < eights; ++i)
        all = _mm256_and_si256(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 8 * i)));
    return all;
}
template <int Eights, int K>
__attribute__((target("avx2"))) inline bool AllWhiteByEights(const uint32_t* d, size_t step, int32_t n) {
    __m256i all = RowAndByEights<Eights>(d, n);
    for (int k = 1; k < K; ++k) all = _mm256_and_si256(all, RowAndByEights<Eights>(d + k * step, n));
    return _mm256_testc_si256(all, _mm256_set1_epi32(-1)) != 0;
}
template <int Eights>
__attribute__((target("avx2"))) inline void CopyRowByEights(uint32_t* d, const uint32_t* s, int32_t n) {
    const int32_t eights = Eights ? Eights : (n + 7) / 8;
    for (int32_t i = 0; i + 1 < eights; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 8)));
}

// Rows of eight pixels or more, eight at a time: the same comparisons and
// copies as by fours, so the same pixels.
template <int Eights>
struct TRowsByEights {
    template <int K>
    __attribute__((target("avx2"))) static inline bool AllWhite(const uint32_t* d, size_t step, int32_t n) {
        return AllWhiteByEights<Eights, K>(d, step, n);
    }
    __attribute__((target("avx2"))) static inline void Copy(uint32_t* d, const uint32_t* s,
                                                                                   int32_t n) {
        CopyRowByEights<Eights>(d, s, n);
    }
};
#endif

// Rows of fewer than four pixels with tinted pixels: two pixels at a time
// (the last two overlapping) where there are two.
[[gnu::noinline]] void BlendNarrowOnWhite(TTarget& t, const TBlend& b, const TPixels& r) {
    const int32_t n = r.Right - r.Left;
    const size_t from = size_t(r.Top - b.Y) * b.Stride + size_t(r.Left - b.X), stride = b.Stride, step = t.Stride;
    const uint8_t* c = b.Coverage + from;
    const uint32_t* s = b.Tinted + from;
    uint32_t* d = t.Pixels + size_t(r.Top) * step + size_t(r.Left);
    for (int32_t rows = r.Bottom - r.Top; rows > 0; --rows, c += stride, s += stride, d += step) {
        if (n >= 2) {
            uint64_t first, last;
            std::memcpy(&first, d, sizeof first);
            std::memcpy(&last, d + n - 2, sizeof last);
            if ((first & last) == ~uint64_t(0)) {
                std::memcpy(d, s, sizeof first);
                std::memcpy(d + n - 2, s + n - 2, sizeof last);
                continue;
            }
        }
        for (int32_t i = 0; i < n; ++i) BlendPixel(b.Source, c[i], s[i], d[i]);
    }
}

// Rows without tinted pixels, pixel by pixel.
[[gnu::noinline]] void BlendRows(TTarget& t, const TBlend& b, const TPixels& r) {
    for (int32_t row = r.Top; row < r.Bottom; ++row)
        BlendRow(b.Source, b.OverWhite, b.Coverage + size_t(row - b.Y) * b.Stride + size_t(r.Left - b.X),
                 t.Pixels + size_t(row) * t.Stride + size_t(r.Left), r.Right - r.Left);
}

// Rows with tinted pixels the way for their width: eight pixels at a time
// where Eights (in code for AVX2 only) and there are eight, else four at a
// time, or two for the narrowest. Inlined into the callers below, so that a
// loop over glyphs runs in one frame.
template <bool Eights>
[[gnu::always_inline]] inline void BlendTinted(TTarget& t, const TBlend& b, const TPixels& r) {
    const int32_t n = r.Right - r.Left;
    if (n < 4) return BlendNarrowOnWhite(t, b, r);
#ifdef __x86_64__
    if constexpr (Eights) {
        if (n >= 8) {
            switch ((n + 7) / 8) {
                case 1: return BlendRowsOnWhite<TRowsByEights<1>>(t, b, r);
                case 2: return BlendRowsOnWhite<TRowsByEights<2>>(t, b, r);
                case 3: return BlendRowsOnWhite<TRowsByEights<3>>(t, b, r);
                default: return BlendRowsOnWhite<TRowsByEights<0>>(t, b, r);
            }
        }
    }
#endif
    switch ((n + 3) / 4) {
        case 1: return BlendRowsOnWhite<TRowsByFours<1>>(t, b, r);
        case 2: return BlendRowsOnWhite<TRowsByFours<2>>(t, b, r);
        case 3: return BlendRowsOnWhite<TRowsByFours<3>>(t, b, r);
        case 4: return BlendRowsOnWhite<TRowsByFours<4>>(t, b, r);
        default: return BlendRowsOnWhite<TRowsByFours<0>>(t, b, r);
    }
}

[[gnu::noinline]] void BlendTintedByFours(TTarget& t, const TBlend& b, const TPixels& r) {
    BlendTinted<false>(t, b, r);
}
#ifdef __x86_64__
[[gnu::noinline, gnu::target("avx2")]] void BlendTintedByEights(TTarget& t, const TBlend& b, const TPixels& r) {
    BlendTinted<true>(t, b, r);
}
#endif

// One blend, the way for its pixels.
void Blend(TTarget& t, const TBlend& b, const TPixels& r) {
    if (!b.Tinted) return BlendRows(t, b, r);
#ifdef __x86_64__
    if (t.Eights) return BlendTintedByEights(t, b, r);
#endif
    BlendTintedByFours(t, b, r);
}

// Adds n coverage values to a sum, saturated at 255.
inline void AddCoverage(uint8_t* __restrict to, const uint8_t* __restrict from, int32_t n) {
    for (int32_t i = 0; i < n; ++i) to[i] = uint8_t(std::min(255, to[i] + from[i]));
}

// Whether two placed glyphs have ink on a common pixel. Where no two have,
// compositing them one by one gives what their summed coverage gives.
bool InkMeets(const TFontMasks& f, const TPlaced& a, const TPlaced& b) {
    const TMask &ma = f.Glyphs[a.Glyph], &mb = f.Glyphs[b.Glyph];
    const int32_t ax = a.X + ma.Left, ay = a.Y + ma.Top, bx = b.X + mb.Left, by = b.Y + mb.Top;
    const TPixels r =
        TPixels{ax, ay, ax + ma.Width, ay + ma.Height}.Cut(TPixels{bx, by, bx + mb.Width, by + mb.Height});
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const uint8_t* ca = f.Coverage.data() + ma.At + size_t(y - ay) * size_t(ma.Width);
        const uint8_t* cb = f.Coverage.data() + mb.At + size_t(y - by) * size_t(mb.Width);
        for (int32_t x = r.Left; x < r.Right; ++x)
            if (ca[x - ax] && cb[x - bx]) return true;
    }
    return false;
}

// The ink of a placed glyph, in device pixels.
TPixels InkOf(const TFontMasks& f, const TPlaced& p) {
    const TMask& m = f.Glyphs[p.Glyph];
    return {p.X + m.Left, p.Y + m.Top, p.X + m.Left + m.Width, p.Y + m.Top + m.Height};
}

bool AnyInkMeets(const TFontMasks& f, std::span<const TPlaced> placed) {
    for (size_t j = 1; j < placed.size(); ++j)
        for (size_t i = 0; i < j; ++i)
            if (InkMeets(f, placed[i], placed[j])) return true;
    return false;
}

struct TCompositor {
    TTarget Target;
    std::vector<std::unique_ptr<TFontMasks>> Fonts;
    size_t CoverageBytes = 0;
    std::vector<TPlaced> Placed;
    std::vector<uint8_t> Sum;
    // For the colours of the moment, the latest in front.
    static constexpr size_t kColours = 8;
    TOverWhite OverWhite[kColours];
    size_t ColoursMade = 0;

    const TOverWhite& OverWhiteOf(uint32_t argb) {
        size_t i = 0;
        while (i < ColoursMade && OverWhite[i].Argb != argb) ++i;
        if (i == ColoursMade) {
            if (ColoursMade < kColours) ++ColoursMade;
            i = ColoursMade - 1;
            OverWhite[i].Make(argb);
        }
        if (i > 0) std::swap(OverWhite[i], OverWhite[0]);
        return OverWhite[0];
    }

    TFontMasks& MasksOf(const TFontRef& font, bool aliased) {
        for (size_t i = 0; i < Fonts.size(); ++i)
            if (Fonts[i]->Font == font && Fonts[i]->Aliased == aliased) {
                // The faces of the moment stay in front.
                if (i > 0) std::swap(Fonts[i], Fonts[0]);
                return *Fonts[0];
            }
        if (Fonts.size() >= kMaxFonts || CoverageBytes > kMaxCoverageBytes) Fonts.clear(), CoverageBytes = 0;
        auto f = std::make_unique<TFontMasks>();
        f->Font = font;
        f->Aliased = aliased;
        f->Colour = IsColourFace(*font);
        Fonts.insert(Fonts.begin(), std::move(f));
        return *Fonts[0];
    }

    TTint& TintOf(TFontMasks& f, uint32_t source) {
        size_t i = 0;
        while (i < f.TintsMade && f.Tints[i].Source != source) ++i;
        if (i == f.TintsMade) {
            if (f.TintsMade < TFontMasks::kTints) ++f.TintsMade;
            i = f.TintsMade - 1;
            TTint& t = f.Tints[i];
            for (uint32_t g : t.Made) t.At[g] = 0;
            t.Made.clear();
            CoverageBytes -= std::min(CoverageBytes, t.Pixels.size() * sizeof(uint32_t));
            t.Pixels.clear();
            t.Source = source;
        }
        if (i > 0) std::swap(f.Tints[i], f.Tints[0]);
        return f.Tints[0];
    }

    // The pixels of a drawable glyph in the tint's colour over white.
    const uint32_t* TintedPixels(TFontMasks& f, TTint& t, uint32_t glyph, const uint32_t* overWhite) {
        if (glyph < t.At.size() && t.At[glyph]) [[likely]]
            return t.Pixels.data() + (t.At[glyph] - 1);
        return MakeTintedPixels(f, t, glyph, overWhite);
    }
    [[gnu::noinline]] const uint32_t* MakeTintedPixels(TFontMasks& f, TTint& t, uint32_t glyph,
                                                       const uint32_t* overWhite) {
        if (glyph >= t.At.size()) t.At.resize(f.Glyphs.size());
        const TMask& m = f.Glyphs[glyph];
        const size_t n = size_t(m.Width) * size_t(m.Height), at = t.Pixels.size();
        t.Pixels.resize(at + n);
        const uint8_t* c = f.Coverage.data() + m.At;
        for (size_t i = 0; i < n; ++i) t.Pixels[at + i] = overWhite[c[i]];
        t.At[glyph] = uint32_t(at + 1);
        t.Made.push_back(glyph);
        CoverageBytes += n * sizeof(uint32_t);
        return t.Pixels.data() + at;
    }

    // How a placed glyph of f alone is blended in the tint's colour, over its ink.
    TBlend GlyphBlend(TFontMasks& f, TTint& tint, const TOverWhite& colour, const TPlaced& p) {
        const TMask& m = f.Glyphs[p.Glyph];
        return {colour.Source, colour.Pixels, f.Coverage.data() + m.At, TintedPixels(f, tint, p.Glyph, colour.Pixels),
                size_t(m.Width), p.X + m.Left, p.Y + m.Top};
    }

    // The mask of a glyph met for the first time, or nil where it is not
    // drawable; out of line, so that the loop over a call's glyphs keeps its
    // values at hand.
    [[gnu::noinline]] const TMask* MeasureMask(TFontMasks& f, uint32_t glyph) {
        if (glyph >= kMaxGlyphs) return nullptr;
        if (glyph >= f.Glyphs.size()) f.Glyphs.resize(std::min<size_t>(std::max<size_t>(glyph + 1, 2 * f.Glyphs.size()), kMaxGlyphs));
        TMask& m = f.Glyphs[glyph];
        if (!m.Known) {
            const size_t before = f.Coverage.size();
            Measure(f, glyph, m);
            CoverageBytes += f.Coverage.size() - before;
        }
        return m.Drawable ? &m : nullptr;
    }
};

// The glyphs of a call whose ink meets no other's, none cut by the clip,
// in one frame: each glyph's way of blending is chosen in the loop.
template <bool Eights>
[[gnu::always_inline]] inline void BlendGlyphsAlone(TCompositor& c, TFontMasks& f, TTint& tint,
                                                    const TOverWhite& colour, std::span<const TPlaced> glyphs) {
    for (const TPlaced& p : glyphs) BlendTinted<Eights>(c.Target, c.GlyphBlend(f, tint, colour, p), InkOf(f, p));
}
[[gnu::noinline]] void BlendGlyphsAloneByFours(TCompositor& c, TFontMasks& f, TTint& tint, const TOverWhite& colour,
                                               std::span<const TPlaced> glyphs) {
    BlendGlyphsAlone<false>(c, f, tint, colour, glyphs);
}
#ifdef __x86_64__
[[gnu::noinline, gnu::target("avx2")]] void BlendGlyphsAloneByEights(TCompositor& c, TFontMasks& f, TTint& tint,
                                                                      const TOverWhite& colour,
                                                                      std::span<const TPlaced> glyphs) {
    BlendGlyphsAlone<true>(c, f, tint, colour, glyphs);
}
#endif
void BlendGlyphsAlone(TCompositor& c, TFontMasks& f, TTint& tint, const TOverWhite& colour,
                      std::span<const TPlaced> glyphs) {
#ifdef __x86_64__
    if (c.Target.Eights) return BlendGlyphsAloneByEights(c, f, tint, colour, glyphs);
#endif
    BlendGlyphsAloneByFours(c, f, tint, colour, glyphs);
}

// Out of line, so that the thread's compositor is found once a call, not at every use.
[[gnu::noinline]] TCompositor& Compositor() {
    thread_local TCompositor c;
    return c;
}

}  // namespace

void SetCompositingByEights(bool Allowed) { Compositor().Target.Eights = Allowed && CanTakeEights(); }

bool CompositeGlyphs(TContext& ctx, const TGlyphRun& run, size_t first, size_t last, const TFontRef& font, double x,
                     double baseline, uint32_t argb, bool aliased) {
    if (!font || !(font->SizePx() <= kMaxSizePx)) return false;
    TCompositor& c = Compositor();
    TTarget& t = c.Target;
    if (t.Serial != ctx.StateSerial()) {
        t.Serial = ctx.StateSerial();
        Examine(ctx.Native(), t);
    }
    if (!t.Fit) return false;
    if (ColorA(argb) == 0) return true;  // nothing to draw
    TFontMasks& f = c.MasksOf(font, aliased);
    if (f.Colour) return false;
    // Glyphs far outside the image are left out, as cairo leaves them out
    // before it looks at their boxes.
    const double reach = 10 * font->SizePx();
    const double left = -reach, top = -reach, right = t.Width + reach, bottom = t.Height + reach;
    const TOverWhite& colour = c.OverWhiteOf(argb);
    const uint32_t source = colour.Source;
    // The call's box and whether a glyph meets the box of those before it,
    // as cairo finds them; overlapping glyphs are composited through the sum
    // of their coverage.
    int32_t bx1 = INT_MAX, by1 = INT_MAX, bx2 = INT_MIN, by2 = INT_MIN;
    bool overlap = false;
    // Room for every glyph of the call, the placed ones first; the loop keeps
    // the table of masks and where the next glyph goes at hand, and glyphs
    // met before are looked up in line.
    c.Placed.resize(std::max(c.Placed.size(), last - first));
    TPlaced* placed = c.Placed.data();
    const TMask* masks = f.Glyphs.data();
    size_t known = f.Glyphs.size();
    const double dx = t.Dx, dy = t.Dy;
    for (size_t i = first; i < last; ++i) {
        const TGlyph& g = run.Glyphs[i];
        const double gx = x + g.X + dx, gy = baseline + g.Y + dy;
        if (!(left <= gx && gx <= right && top <= gy && gy <= bottom)) continue;
        const TMask* m = g.Id < known && masks[g.Id].Known ? &masks[g.Id] : nullptr;
        if (!m) [[unlikely]] {
            m = c.MeasureMask(f, g.Id);
            masks = f.Glyphs.data(), known = f.Glyphs.size();
        }
        if (!m || !m->Drawable) return false;
        const int32_t px = int32_t(PixelOf(gx)), py = int32_t(PixelOf(gy));
        const int32_t x1 = px * 256 + m->X1, y1 = py * 256 + m->Y1, x2 = px * 256 + m->X2, y2 = py * 256 + m->Y2;
        overlap = overlap || (x1 != x2 && y1 != y2 && x2 > bx1 && x1 < bx2 && y2 > by1 && y1 < by2);
        bx1 = std::min(bx1, x1), by1 = std::min(by1, y1), bx2 = std::max(bx2, x2), by2 = std::max(by2, y2);
        if (m->Width > 0) *placed++ = {g.Id, px, py};
    }
    const std::span<const TPlaced> glyphs(c.Placed.data(), size_t(placed - c.Placed.data()));
    // Aliased coverage is all or nothing: an opaque colour gives the same either way.
    if (aliased && source >> 24 == 255) overlap = false;
    const TPixels whole{FixedFloor(bx1), FixedFloor(by1), FixedCeil(bx2), FixedCeil(by2)};
    const TPixels box = whole.Cut(TPixels{0, 0, t.Width, t.Height});
    if (glyphs.empty() || box.Empty()) return true;
    if (overlap && glyphs.size() <= kMaxInkPairs) overlap = AnyInkMeets(f, glyphs);
    if (overlap && int64_t(box.Right - box.Left) * (box.Bottom - box.Top) > kMaxSumPixels) return false;
    cairo_surface_flush(t.Surface);
    // Every glyph's ink lies within the call's box: a box within one
    // rectangle of the clip, as most are, leaves nothing to cut.
    const bool uncut = std::any_of(t.Clip.begin(), t.Clip.end(), [&whole](const TPixels& clip) {
        return clip.Left <= whole.Left && clip.Top <= whole.Top && whole.Right <= clip.Right &&
               whole.Bottom <= clip.Bottom;
    });
    auto blend = [&t, uncut](const TBlend& b, const TPixels& area) {
        if (uncut) return Blend(t, b, area);
        for (const TPixels& clip : t.Clip)
            if (const TPixels r = area.Cut(clip); !r.Empty()) Blend(t, b, r);
    };
    if (!overlap) {
        TTint& tint = c.TintOf(f, source);
        if (uncut)
            BlendGlyphsAlone(c, f, tint, colour, glyphs);
        else
            for (const TPlaced& p : glyphs) blend(c.GlyphBlend(f, tint, colour, p), InkOf(f, p));
    } else {
        const size_t w = size_t(box.Right - box.Left);
        c.Sum.assign(w * size_t(box.Bottom - box.Top), 0);
        for (const TPlaced& p : glyphs) {
            const TMask& m = f.Glyphs[p.Glyph];
            const TPixels ink = InkOf(f, p), r = ink.Cut(box);
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                AddCoverage(c.Sum.data() + size_t(y - box.Top) * w + size_t(r.Left - box.Left),
                            f.Coverage.data() + m.At + size_t(y - ink.Top) * size_t(m.Width) + size_t(r.Left - ink.Left),
                            r.Right - r.Left);
        }
        blend({source, colour.Pixels, c.Sum.data(), nullptr, w, box.Left, box.Top}, box);
    }
    // Every glyph lies within the call's box: what may have changed is the
    // box within the clip.
    if (const TPixels drawn = box.Cut(t.ClipBounds); !drawn.Empty())
        cairo_surface_mark_dirty_rectangle(t.Surface, drawn.Left, drawn.Top, drawn.Right - drawn.Left,
                                           drawn.Bottom - drawn.Top);
    return true;
}

}  // namespace qmt::gfx
