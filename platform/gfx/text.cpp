#include "text.h"
#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include "context.h"
#include "gfxcairo.h"
#include "kepttable.h"

namespace qmt::gfx {

namespace {

// Longest run shaped at once; longer requests are clipped, which bounds work and memory.
constexpr size_t kMaxRunLength = 1 << 20;
// Context handed to HarfBuzz on either side, in UTF-16 units: it keeps five
// characters, which may all be surrogate pairs. The measuring cache keys on the same.
constexpr size_t kContextLength = 10;

struct TBuffer {
    hb_buffer_t* B = hb_buffer_create();
    ~TBuffer() { hb_buffer_destroy(B); }
};
hb_buffer_t* Buffer() {
    thread_local TBuffer b;
    hb_buffer_clear_contents(b.B);
    return b.B;
}

// The code point at s[i] within s[..end); a lone surrogate reads as U+FFFD.
uint32_t CodePointAt(rtl::UStringView s, size_t i, size_t end, size_t& next) {
    next = i;
    const uint32_t cp = rtl::NextCodePoint(s.substr(0, end), next);
    return cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp;
}

// The script of a code point; ASCII, most text, is told without asking
// HarfBuzz: its letters are Latin, the rest common.
hb_script_t ScriptOf(uint32_t cp) {
    if (cp < 0x80) return (cp | 0x20) >= u'a' && (cp | 0x20) <= u'z' ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
    return hb_unicode_script(hb_unicode_funcs_get_default(), cp);
}

// Characters that belong with what precedes them, whatever face that uses.
// Of ASCII, which has no marks and no format characters, only the space.
bool JoinsPrevious(uint32_t cp) {
    if (cp < 0x80) return cp == 0x20;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return true;
        default: return cp == 0x20 || (cp >= 0xFE00 && cp <= 0xFE0F);
    }
}

struct TSegment {
    uint16_t Font;
    hb_script_t Script;
    size_t Begin, End;
};

uint16_t FontIndexFor(std::vector<TFontRef>& fonts, uint32_t cp) {
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i]->HasChar(cp)) return uint16_t(i);
    TFontRef f = fonts.size() < 64 ? FindFallbackFont(*fonts[0], cp) : nullptr;
    if (!f) return 0;  // nobody has it: the requested face shows its missing glyph
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == f) return uint16_t(i);
    fonts.push_back(f);
    return uint16_t(fonts.size() - 1);
}

// Splits the run where the face or the script changes.
std::vector<TSegment> Segment(rtl::UStringView text, size_t start, size_t end, std::vector<TFontRef>& fonts) {
    std::vector<TSegment> segs;
    for (size_t i = start, next; i < end; i = next) {
        uint32_t cp = CodePointAt(text, i, end, next);
        hb_script_t script = ScriptOf(cp);
        bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
        if (!segs.empty()) {
            TSegment& last = segs.back();
            bool sameScript = neutral || last.Script == script;
            // Back to the requested face as soon as it has the character again.
            bool sameFont = JoinsPrevious(cp) ||
                            (fonts[last.Font]->HasChar(cp) && (last.Font == 0 || !fonts[0]->HasChar(cp)));
            if (sameScript && sameFont) {
                last.End = next;
                continue;
            }
            if (last.Script == HB_SCRIPT_COMMON && !neutral && sameFont) {
                last.Script = script;  // leading neutrals take the script that follows
                last.End = next;
                continue;
            }
        }
        uint16_t f = fonts[0]->HasChar(cp) ? 0 : FontIndexFor(fonts, cp);
        segs.push_back({f, neutral ? HB_SCRIPT_COMMON : script, i, next});
    }
    return segs;
}

constexpr unsigned kMaxFeatures = 4;

// The features the options switch off.
unsigned Features(const TShapeOptions& options, hb_feature_t (&features)[kMaxFeatures]) {
    unsigned nf = 0;
    auto off = [&](const char* tag) {
        features[nf++] = {hb_tag_from_string(tag, -1), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
    };
    if (!options.Kerning) off("kern");
    if (!options.Ligatures) off("liga"), off("clig");
    return nf;
}

TGlyphRun Shape(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                const TShapeOptions& options) {
    TGlyphRun run;
    run.Fonts.push_back(font);
    run.Glyphs.reserve(length);  // a glyph a character, as most text has
    std::vector<TSegment> segs = Segment(text, start, start + length, run.Fonts);
    if (options.RightToLeft) std::reverse(segs.begin(), segs.end());

    hb_feature_t features[kMaxFeatures];
    const unsigned nf = Features(options, features);

    // Only the neighbourhood HarfBuzz reads is handed over as context.
    size_t ctxBegin = start >= kContextLength ? start - kContextLength : 0;
    size_t ctxEnd = std::min(text.size(), start + length + kContextLength);
    rtl::UStringView window = text.substr(ctxBegin, ctxEnd - ctxBegin);
    const double k = 1.0 / TFont::kUnitsPerPixel;
    double pen = 0;
    for (const TSegment& s : segs) {
        hb_buffer_t* buf = Buffer();
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(window.data()), int(window.size()),
                            unsigned(s.Begin - ctxBegin), int(s.End - s.Begin));
        hb_buffer_set_direction(buf, options.RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (s.Script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, s.Script);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(run.Fonts[s.Font]->HbFont(), buf, features, nf);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned i = 0; i < n; ++i) {
            TGlyph g;
            g.Id = info[i].codepoint;
            g.Cluster = uint32_t(info[i].cluster + ctxBegin);
            g.Font = s.Font;
            g.X = pen + pos[i].x_offset * k;
            g.Y = -pos[i].y_offset * k;
            g.Advance = pos[i].x_advance * k;
            pen += g.Advance;
            run.Glyphs.push_back(g);
        }
    }
    run.Width = pen;
    return run;
}

// Latin and common characters below U+0300 and the punctuation of U+2010 to
// U+205E (dashes, quotation marks, ellipsis; not the joiners and direction
// marks before and after, nor the fraction slash): no marks and no joining
// scripts, so HarfBuzz reads nothing of the context around them.
bool ShapesWithoutContext(char16_t c) {
    return c < 0x300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E && c != 0x2044);
}

// The bits of a unit at or above U+0200 in any of four or-ed units: text
// below throughout, the usual case, shapes without context.
constexpr uint64_t kHighUnitBits = 0xFE00FE00FE00FE00ull;
// The units of s or-ed together, four at a time. Up to twelve units, a
// word's context, take three reads of four that may overlap.
uint64_t OrUnits(const char16_t* s, size_t n) {
    if (n >= 4 && n <= 12) return Units4(s) | Units4(s + n / 2 - 2) | Units4(s + n - 4);
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) bits |= Units4(s + i);
    for (; i < n; ++i) bits |= s[i];
    return bits;
}
// Every character of s.
bool AllShapeWithoutContext(rtl::UStringView s) {
    return (OrUnits(s.data(), s.size()) & kHighUnitBits) == 0 || std::all_of(s.begin(), s.end(), ShapesWithoutContext);
}

// The key of text[start, start+length) under the options. Where nothing
// reads the context, a word keeps one key whatever stands around it.
TWidthKey WidthKey(rtl::UStringView text, size_t start, size_t length, const TShapeOptions& options) {
    const size_t pre = std::min(start, kContextLength);
    const size_t post = std::min(text.size() - start - length, kContextLength);
    const char16_t* at = text.data() + start;
    TWidthKey key;
    key.Head[0] = char16_t(options.RightToLeft | options.Kerning << 1 | options.Ligatures << 2);
    key.Body = {at, length};
    // The text alone first, its units and those of its context checked on
    // the way: below U+0200 throughout, that is the key.
    uint64_t bits = OrUnits(at - pre, pre) | OrUnits(at + length, post);
    key.Hash = HashWidthKey(key, bits);
    if ((pre == 0 && post == 0) || (bits & kHighUnitBits) == 0 ||
        std::all_of(at - pre, at + length + post, ShapesWithoutContext))
        return key;
    key.Head[1] = char16_t(pre);
    key.Head[2] = char16_t(post);
    key.Body = {at - pre, pre + length + post};
    key.Hash = HashWidthKey(key, bits);
    return key;
}

// Runs once shaped, by font, options and the text HarfBuzz sees: text measured
// and then drawn, a page's running header, repeated lines and words are shaped
// once. Clusters are kept from the run's start. Long texts are not kept. When
// the cache is full its runs become the older generation and the one before
// is dropped: what is still in use is found there and comes back, so frequent
// words survive a long document while memory stays bounded. The generation
// holds the runs of a book's words and code (some eleven thousand), so that
// painting finds what layout shaped.
class TShapedRuns {
public:
    static constexpr size_t kMaxKeptLength = 512;
    // The run of text[start, start+length) (at most kMaxKeptLength long), with
    // clusters from its start; valid until the next call.
    const TGlyphRun& Find(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                          const TShapeOptions& options) {
        return Find(font, WidthKey(text, start, length, options), text, start, length, options);
    }
    // The same for a caller that has the text's width key already.
    const TGlyphRun& Find(const TFontRef& font, const TWidthKey& key, rtl::UStringView text, size_t start,
                          size_t length, const TShapeOptions& options) {
        if (TGlyphRun* run = FRuns.Find(font->Serial(), key)) return *run;
        return Keep(font, key, text, start, length, options);
    }

private:
    // A run the current generation lacks: from the older one, or shaped.
    [[gnu::noinline]] const TGlyphRun& Keep(const TFontRef& font, const TWidthKey& key, rtl::UStringView text,
                                            size_t start, size_t length, const TShapeOptions& options) {
        if (FRuns.Count() >= kMaxRuns) {
            FOlder = std::move(FRuns);
            FRuns = TGeneration();
        }
        TGlyphRun run;
        // A run found in the older generation moves on; its slot there is
        // never asked again, since the current generation answers first
        // until the older one is dropped.
        if (TGlyphRun* old = FOlder.Find(font->Serial(), key)) {
            run = std::move(*old);
        } else {
            run = Shape(font, text, start, length, options);
            for (TGlyph& g : run.Glyphs) g.Cluster -= uint32_t(start);
        }
        return FRuns.Add(font->Serial(), key, std::move(run));
    }

    static constexpr size_t kMaxRuns = 16384;
    using TGeneration = TKeptTable<TGlyphRun>;
    TGeneration FRuns, FOlder;
};

// Widths once measured: a text's words are measured again at every layout,
// by whichever canvas measures. Bounded: when full it empties, and so when
// its keys hold too many units (a few long texts must not hold a lot of memory).
class TMeasuredWidths {
public:
    const double* Find(const TFont& font, const TWidthKey& key) { return FWidths.Find(font.Serial(), key); }
    void Add(const TFont& font, const TWidthKey& key, double width) {
        if (FWidths.Count() >= kMaxWidths || FWidths.Keys.size() + key.Length() > kMaxWidthUnits) FWidths.Clear();
        FWidths.Add(font.Serial(), key, width);
    }

private:
    static constexpr size_t kMaxWidths = 1 << 16;
    static constexpr size_t kMaxWidthUnits = 1 << 24;
    TKeptTable<double> FWidths;
};

// Both caches, one per thread, so that no lookup takes a lock.
struct TKeptText {
    TShapedRuns Runs;
    TMeasuredWidths Widths;
};
// The thread's caches, made at its first text. A lookup reads one plain
// pointer of the thread's: the object itself, which is destroyed with the
// thread, costs a test of its guard and a lookup of its place each time.
[[gnu::noinline]] TKeptText* MakeKeptText() {
    thread_local TKeptText kept;
    return &kept;
}
TKeptText& KeptText() {
    thread_local TKeptText* kept = nullptr;
    if (!kept) [[unlikely]]
        kept = MakeKeptText();
    return *kept;
}
TShapedRuns& ShapedRuns() { return KeptText().Runs; }

}  // namespace

TGlyphRun ShapeText(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                    const TShapeOptions& options) {
    if (text.size() > size_t(INT_MAX)) text = text.substr(0, INT_MAX);
    start = std::min(start, text.size());
    length = std::min({length, text.size() - start, kMaxRunLength});
    if (length == 0 || !font) {
        TGlyphRun run;
        run.Fonts.push_back(font);
        return run;
    }
    if (length > TShapedRuns::kMaxKeptLength) return Shape(font, text, start, length, options);
    TGlyphRun run = ShapedRuns().Find(font, text, start, length, options);
    for (TGlyph& g : run.Glyphs) g.Cluster += uint32_t(start);
    return run;
}

const TGlyphRun* FindShapedText(const TFontRef& font, rtl::UStringView text, const TShapeOptions& options) {
    if (!font || text.empty() || text.size() > TShapedRuns::kMaxKeptLength) return nullptr;
    return &ShapedRuns().Find(font, text, 0, text.size(), options);
}

double MeasureText(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                   const TShapeOptions& options) {
    start = std::min(start, text.size());
    length = std::min({length, text.size() - start, kMaxRunLength});
    // No font shapes nothing, as ShapeText gives for it.
    if (length == 0 || !font) return 0;
    const TWidthKey key = WidthKey(text, start, length, options);
    TKeptText& kept = KeptText();
    if (const double* w = kept.Widths.Find(*font, key)) return *w;
    // Only the width is wanted: a run the cache keeps is read where it lies.
    const double w = length > TShapedRuns::kMaxKeptLength || text.size() > size_t(INT_MAX)
                         ? ShapeText(font, text, start, length, options).Width
                         : kept.Runs.Find(font, key, text, start, length, options).Width;
    kept.Widths.Add(*font, key, w);
    return w;
}

namespace {

// The lookups HarfBuzz applies to left-to-right text of the script with the features.
std::vector<unsigned> PlanLookups(hb_face_t* face, hb_script_t script, const hb_feature_t* features, unsigned nf,
                                  hb_tag_t table) {
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = script;
    props.language = hb_language_get_default();
    hb_shape_plan_t* plan = hb_shape_plan_create_cached(face, &props, features, nf, nullptr);
    hb_set_t* set = hb_set_create();
    hb_ot_shape_plan_collect_lookups(plan, table, set);
    std::vector<unsigned> lookups;
    for (hb_codepoint_t i = HB_SET_VALUE_INVALID; hb_set_next(set, &i);) lookups.push_back(i);
    hb_set_destroy(set);
    hb_shape_plan_destroy(plan);
    return lookups;
}

// Whether text that shapes without context shapes word by word as it shapes whole: no lookup
// that shaping Latin or common text applies has the space glyph as input or
// context, so nothing reaches across a space. Found once per face and options.
bool SpacesSeparateWords(const TFont& font, const TShapeOptions& options) {
    // Each entry holds a reference to its face.
    static struct TKnown {
        std::map<std::pair<hb_face_t*, unsigned>, bool> Faces;
        ~TKnown() {
            for (auto& entry : Faces) hb_face_destroy(entry.first.first);
        }
    } known;
    static std::mutex lock;
    hb_face_t* face = hb_font_get_face(font.HbFont());
    const unsigned key = options.Kerning | options.Ligatures << 1;
    std::lock_guard g(lock);
    if (auto it = known.Faces.find({face, key}); it != known.Faces.end()) return it->second;
    hb_codepoint_t space = 0;
    bool separate = hb_font_get_nominal_glyph(font.HbFont(), u' ', &space);
    hb_feature_t features[kMaxFeatures];
    const unsigned nf = Features(options, features);
    hb_set_t* context = hb_set_create();
    for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS})
        for (hb_script_t script : {HB_SCRIPT_LATIN, HB_SCRIPT_INVALID})
            for (unsigned lookup : PlanLookups(face, script, features, nf, table)) {
                hb_set_clear(context);
                hb_ot_layout_lookup_collect_glyphs(face, table, lookup, context, context, context, nullptr);
                separate = separate && !hb_set_has(context, space);
            }
    hb_set_destroy(context);
    known.Faces.emplace(std::make_pair(hb_face_reference(face), key), separate);
    return separate;
}

// Of the characters that shape without context, Latin letters; the rest are common.
bool IsLatin(char16_t c) {
    return ScriptOf(c) == HB_SCRIPT_LATIN;
}

}  // namespace

TGlyphRun ShapeWords(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                     const TShapeOptions& options) {
    start = std::min(start, text.size());
    length = std::min({length, text.size() - start, kMaxRunLength});
    const rtl::UStringView part = text.substr(start, length);
    if (!font || options.RightToLeft || text.size() > size_t(INT_MAX) || part.find(u' ') == rtl::UStringView::npos ||
        !AllShapeWithoutContext(part) ||
        !SpacesSeparateWords(*font, options))
        return ShapeText(font, text, start, length, options);
    // Shaped whole, common characters take the script of the Latin letters
    // around them: a word without letters goes with its neighbours, so that
    // every piece has a letter when the text has any.
    const size_t lastLatin = [&] {
        for (size_t i = length; i > 0; --i)
            if (IsLatin(part[i - 1])) return start + i;
        return start;
    }();
    TGlyphRun run;
    run.Fonts.push_back(font);
    run.Glyphs.reserve(length);
    for (size_t at = start, end = start + length; at < end;) {
        // Words with the spaces around them: the spaces go with the face of the word as in a whole shaping.
        size_t next = at;
        bool latin = lastLatin == start;
        while (next < end && text[next] == u' ') ++next;
        do {
            for (; next < end && text[next] != u' '; ++next) latin = latin || IsLatin(text[next]);
            while (next < end && text[next] == u' ') ++next;
        } while (next < end && !latin);
        if (lastLatin > start && next >= lastLatin) next = end;
        // A word too long to keep, or one in a fallback face (which face a word
        // gets alone may differ from the whole): the whole decides.
        if (next - at > TShapedRuns::kMaxKeptLength) return ShapeText(font, text, start, length, options);
        const TGlyphRun& word = ShapedRuns().Find(font, text, at, next - at, options);
        if (word.Fonts.size() > 1) return ShapeText(font, text, start, length, options);
        for (TGlyph g : word.Glyphs) {
            g.X += run.Width;
            g.Cluster += uint32_t(at);
            run.Glyphs.push_back(g);
        }
        run.Width += word.Width;
        at = next;
    }
    return run;
}

namespace {

cairo_font_options_t* TextOptions(bool aliased) {
    const auto make = [](cairo_antialias_t antialias) {
        cairo_font_options_t* o = cairo_font_options_create();
        // Positions come from shaping; hinted metrics would move glyphs off them.
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, antialias);
        return o;
    };
    static cairo_font_options_t* smooth = make(CAIRO_ANTIALIAS_GRAY);
    static cairo_font_options_t* sharp = make(CAIRO_ANTIALIAS_NONE);
    return aliased ? sharp : smooth;
}

bool ShowGlyphs(TContext& ctx, const TFont& font, bool aliased, uint32_t argb, const std::vector<cairo_glyph_t>& glyphs) {
    cairo_t* cr = ctx.Native();
    // The caller's source comes back afterwards.
    cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
    cairo_set_source_rgba(cr, ColorR(argb) / 255.0, ColorG(argb) / 255.0, ColorB(argb) / 255.0, ColorA(argb) / 255.0);
    SetCairoFont(cr, font, aliased);
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    cairo_set_source(cr, source);
    cairo_pattern_destroy(source);
    return ctx.CheckStatus();
}

// Draws glyphs [first, last) of the run, all in one face, in one call.
bool DrawGlyphs(TContext& ctx, const TGlyphRun& run, size_t first, size_t last, double x, double baseline,
                uint32_t argb, bool aliased, bool composite) {
    const TFontRef& font = run.Fonts[std::min<size_t>(run.Glyphs[first].Font, run.Fonts.size() - 1)];
    if (!font) return true;
    if (composite && CompositeGlyphs(ctx, run, first, last, font, x, baseline, argb, aliased)) return true;
    // Kept for the thread: every text call that is not composited comes here.
    thread_local std::vector<cairo_glyph_t> glyphs;
    glyphs.clear();
    for (size_t i = first; i < last; ++i)
        glyphs.push_back({run.Glyphs[i].Id, x + run.Glyphs[i].X, baseline + run.Glyphs[i].Y});
    return ShowGlyphs(ctx, *font, aliased, argb, glyphs);
}

}  // namespace

// The font stays set (only text reads it, and text always sets it), so that
// cairo keeps its scaled font from one run to the next instead of finding it
// again for every word.
void SetCairoFont(cairo_t* cr, const TFont& font, bool aliased) {
    cairo_set_font_options(cr, TextOptions(aliased));
    cairo_set_font_face(cr, font.CairoFace());
    // Setting a size drops cairo's scaled font even when the size stays.
    cairo_matrix_t m;
    cairo_get_font_matrix(cr, &m);
    const double size = font.SizePx();
    if (m.xx != size || m.yy != size || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0)
        cairo_set_font_size(cr, size);
}

bool DrawGlyphRun(TContext& ctx, const TGlyphRun& run, double x, double baseline, uint32_t argb, bool aliased,
                  bool composite) {
    if (!std::isfinite(x) || !std::isfinite(baseline)) return ctx.Fail("Text position is not finite");
    if (run.Glyphs.empty() || run.Fonts.empty()) return true;
    bool done = true;
    // One call per stretch of glyphs in the same face.
    for (size_t i = 0, next; i < run.Glyphs.size(); i = next) {
        for (next = i + 1; next < run.Glyphs.size() && run.Glyphs[next].Font == run.Glyphs[i].Font;) ++next;
        done = DrawGlyphs(ctx, run, i, next, x, baseline, argb, aliased, composite) && done;
    }
    return done;
}

size_t FittingPrefix(const TFontRef& font, rtl::UStringView text, rtl::UStringView suffix, double width,
                     const TShapeOptions& options) {
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        const rtl::UString t = rtl::UString(text.substr(0, mid)) + rtl::UString(suffix);
        if (MeasureText(font, t, options) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo > 0 && lo < text.size() && text[lo - 1] >= 0xD800 && text[lo - 1] <= 0xDBFF) --lo;
    return lo;
}

}  // namespace qmt::gfx
