#include "text.h"
#include <cairo.h>
#include <hb.h>
#include <algorithm>
#include <climits>
#include <unordered_map>
#include "context.h"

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

// Characters that belong with what precedes them, whatever face that uses.
bool JoinsPrevious(uint32_t cp) {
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
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    for (size_t i = start, next; i < end; i = next) {
        uint32_t cp = CodePointAt(text, i, end, next);
        hb_script_t script = hb_unicode_script(uf, cp);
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

TGlyphRun Shape(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                const TShapeOptions& options) {
    TGlyphRun run;
    run.Fonts.push_back(font);
    std::vector<TSegment> segs = Segment(text, start, start + length, run.Fonts);
    if (options.RightToLeft) std::reverse(segs.begin(), segs.end());

    hb_feature_t features[4];
    unsigned nf = 0;
    auto off = [&](const char* tag) {
        features[nf++] = {hb_tag_from_string(tag, -1), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
    };
    if (!options.Kerning) off("kern");
    if (!options.Ligatures) off("liga"), off("clig");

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

// What shaping text[start, start+length) depends on besides the font: the
// options, the context HarfBuzz can see and the text itself.
std::u16string ShapeKey(rtl::UStringView text, size_t start, size_t length, const TShapeOptions& options) {
    size_t pre = std::min(start, kContextLength);
    size_t post = std::min(text.size() - start - length, kContextLength);
    // Below U+0300 there are no marks and no joining scripts: HarfBuzz reads
    // nothing of the context there, and a word keeps one entry whatever
    // stands around it.
    const rtl::UStringView window = text.substr(start - pre, pre + length + post);
    if (std::all_of(window.begin(), window.end(), [](char16_t c) { return c < 0x300; })) pre = post = 0;
    std::u16string key;
    key.reserve(length + pre + post + 3);
    key += char16_t(options.RightToLeft | options.Kerning << 1 | options.Ligatures << 2);
    key += char16_t(pre);
    key += char16_t(post);
    key.append(text.substr(start - pre, pre + length + post));
    return key;
}

// Runs once shaped, by font, options and the text HarfBuzz sees: text measured
// and then drawn, a page's running header, repeated lines are shaped once. A
// run holds its font, so the font's address stays unique while it is a key;
// clusters are kept from the run's start. Long texts are not kept, and the
// cache starts over when full.
class TShapedRuns {
public:
    TGlyphRun Find(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                   const TShapeOptions& options) {
        if (length > kMaxKeptLength) return Shape(font, text, start, length, options);
        TKey key{font.get(), ShapeKey(text, start, length, options)};
        auto it = runs.find(key);
        if (it == runs.end()) {
            if (runs.size() >= kMaxRuns) runs.clear();
            TGlyphRun run = Shape(font, text, start, length, options);
            for (TGlyph& g : run.Glyphs) g.Cluster -= uint32_t(start);
            it = runs.emplace(std::move(key), std::move(run)).first;
        }
        TGlyphRun run = it->second;
        for (TGlyph& g : run.Glyphs) g.Cluster += uint32_t(start);
        return run;
    }

private:
    static constexpr size_t kMaxRuns = 4096, kMaxKeptLength = 512;
    struct TKey {
        const TFont* Font;
        std::u16string Text;
        bool operator==(const TKey&) const = default;
    };
    struct THash {
        size_t operator()(const TKey& k) const {
            return std::hash<std::u16string>()(k.Text) ^ std::hash<const void*>()(k.Font);
        }
    };
    std::unordered_map<TKey, TGlyphRun, THash> runs;
};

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
    thread_local TShapedRuns cache;
    return cache.Find(font, text, start, length, options);
}

double MeasureText(const TFontRef& font, rtl::UStringView text, size_t start, size_t length,
                   const TShapeOptions& options) {
    start = std::min(start, text.size());
    length = std::min({length, text.size() - start, kMaxRunLength});
    if (length == 0) return 0;
    std::u16string key = ShapeKey(text, start, length, options);
    double w = 0;
    if (font->CachedWidth(key, w)) return w;
    w = ShapeText(font, text, start, length, options).Width;
    font->CacheWidth(std::move(key), w);
    return w;
}

bool DrawGlyphRun(TContext& ctx, const TGlyphRun& run, double x, double baseline, uint32_t argb, bool aliased) {
    if (!std::isfinite(x) || !std::isfinite(baseline)) return ctx.Fail("Text position is not finite");
    if (run.Glyphs.empty()) return true;
    cairo_t* cr = ctx.Native();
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
    cairo_save(cr);
    ctx.SetColor(argb);
    cairo_set_font_options(cr, aliased ? sharp : smooth);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(run.Glyphs.size());
    for (size_t i = 0; i < run.Glyphs.size();) {
        uint16_t f = run.Glyphs[i].Font;
        glyphs.clear();
        for (; i < run.Glyphs.size() && run.Glyphs[i].Font == f; ++i)
            glyphs.push_back({run.Glyphs[i].Id, x + run.Glyphs[i].X, baseline + run.Glyphs[i].Y});
        const TFont& font = *run.Fonts[std::min<size_t>(f, run.Fonts.size() - 1)];
        cairo_set_font_face(cr, font.CairoFace());
        cairo_set_font_size(cr, font.SizePx());
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }
    cairo_restore(cr);
    return ctx.CheckStatus();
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
