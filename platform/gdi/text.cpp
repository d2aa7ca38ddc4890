// Text on device contexts: lines of shaped text under the world transform
// and the clip, drawn with opaque pixels, recorded as text on metafiles.
#include "text.h"
#include <algorithm>
#include <cmath>
#include "gfx/context.h"
#include "gfx/text.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Keeps the text settings of a device context and draws text with its selected font, or the
// default font when there is none. ExtTextOutW places one run at a point, while DrawTextExW
// breaks, measures and places lines in a rectangle; both pass their shaped text to DrawRun. There
// the background comes first, then the glyphs, then the underline and strike-out. Colours,
// background mode, alignment and current position are read from the context's current drawing
// state. Temporary clipping is set between SaveDC and RestoreDC, which must stay paired around the
// drawing.
const TGdiFont& FontOf(HDC DC) { return DC->Font() ? *DC->Font() : *DefaultFont(); }

// The straight ARGB of the text colour.
uint32_t TextArgb(HDC DC) { return PixelOf(DC->Drawing().Now.TextColor); }

// The device region of the clip as a path, for targets that clip themselves.
gfx::TPath ClipArea(const TGdiRegion& Clip) {
    gfx::TPath p;
    for (const RECT& r : Clip.Rects) p.AddRect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
    // Under the winding rule, boxes running the same way add up, so a spot covered twice stays
    // inside instead of becoming a hole.
    p.SetFillMode(gfx::fmWinding);
    return p;
}

// Fills a logical box with a colour, opaque, under transform and clip.
void FillLogical(HDC DC, const gfx::TRectD& R, uint32_t Pixel) {
    RECT d;
    if (DeviceBox(DC, R.Left, R.Top, R.Right, R.Bottom, d)) {
        FillPixels(DC, d.left, d.top, d.right, d.bottom, Pixel);
        return;
    }
    // A turned box: the pixels whose centres it covers.
    std::vector<gfx::TPointD> quad;
    // The first corner comes again as the fifth point, which closes the quad after the transform.
    for (const gfx::TPointD& c : {gfx::TPointD{R.Left, R.Top}, gfx::TPointD{R.Right, R.Top},
                                  gfx::TPointD{R.Right, R.Bottom}, gfx::TPointD{R.Left, R.Bottom},
                                  gfx::TPointD{R.Left, R.Top}})
        quad.push_back(DC->World.Apply(c));
    for (const RECT& r : PolygonRegion({quad}, ALTERNATE).Rects) FillPixels(DC, r.left, r.top, r.right, r.bottom, Pixel);
}

// One shaped line with its origin at (X, Baseline) in logical coordinates,
// in the text colour, with the font's underline and strike-out.
void DrawRun(HDC DC, const TGdiFont& Font, double X, double Baseline, rtl::UStringView Text, const gfx::TGlyphRun& Run) {
    const gfx::TFontMetrics& m = Font.Face()->Metrics();
    const uint32_t argb = TextArgb(DC);
    const TDrawState& st = DC->Drawing().Now;
    // The cell reaches from the ascent above the baseline to the descent below it: baseline 20,
    // ascent 12 and descent 3 fill 8 to 23. It must come before the glyphs or it would cover them.
    if (st.BkMode == OPAQUE)
        FillLogical(DC, {X, Baseline - m.WinAscent, X + Run.Width, Baseline + m.WinDescent}, PixelOf(st.BkColor));
    // A recorder takes precedence over a target, and a target over a surface; the glyphs go to the
    // first one present.
    if (DC->Recorder) {
        // Text stays text: one record, clipped by the clip region when there is one.
        TEmfRecorder& r = *DC->Recorder;
        // The clip is set inside its own saved state, so it ends with this text and does not
        // affect later records.
        if (st.Clip) {
            r.Save();
            r.ClipPath(ClipArea(*st.Clip), {});
        }
        r.TextOut(DC->World, Font.Face(), X, Baseline, Text, Run, argb);
        if (st.Clip) r.Restore(1);
    } else if (DC->Target) {
        gfx::TContext& c = *DC->Target;
        c.Save();
        // The clip is in device pixels, so it is set before the world transform is applied; the
        // other order would transform the clip as well. Save and Restore keep both changes from
        // outliving this call.
        if (st.Clip) c.ClipPath(ClipArea(*st.Clip));
        c.Transform(DC->World);
        gfx::DrawGlyphRun(c, Run, X, Baseline, argb);
        c.Restore();
    } else if (gfx::TImageSurface* surface = DC->Surface()) {
        // Glyphs as whole opaque pixels, cut to the clip.
        gfx::TContext c(*surface);
        // This context is local to the branch, so its settings need no restoring. Smoothing is off
        // so that glyph edges do not blend with the pixels behind them.
        c.SetAntialias(false);
        if (st.Clip) c.ClipPath(ClipArea(*st.Clip));
        c.SetMatrix(DC->World);
        gfx::DrawGlyphRun(c, Run, X, Baseline, argb, true);
    }
    const LOGFONTW& lf = Font.LogFont();
    const auto rule = [&](double Offset, double Thickness) {
        // A rule is at least one logical unit thick and starts at a whole coordinate: baseline 20,
        // offset 1.6 and thickness 0.4 give a rule from 22 to 23.
        const double t = std::max(1.0, std::round(Thickness));
        const double y = std::round(Baseline + Offset);
        FillLogical(DC, {X, y, X + Run.Width, y + t}, PixelOf(st.TextColor));
    };
    // The rules span the full run width, including advances set by the caller, so they also cover
    // the gaps between characters.
    if (lf.lfUnderline) rule(m.UnderlinePosition, m.UnderlineThickness);
    if (lf.lfStrikeOut) rule(m.StrikeoutPosition, m.StrikeoutThickness);
}

size_t TextLength(const WCHAR* Text, int32_t Count) {
    // A negative count means that the text ends at a zero character, which must then be present;
    // otherwise the count is taken as it is.
    if (Count >= 0) return size_t(Count);
    size_t n = 0;
    while (Text[n]) ++n;
    return n;
}

// The text as shown: "&x" gives x, "&&" one "&" (the underline under x is not drawn).
rtl::UString WithoutPrefixes(rtl::UStringView Text) {
    rtl::UString out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        // Skipping the marker and copying what follows handles both "&x" and "&&". A lone "&" at
        // the very end is dropped, so "A&&B&C&" becomes "A&BC".
        if (Text[i] == u'&' && i + 1 < Text.size()) ++i;
        else if (Text[i] == u'&') continue;
        out.push_back(Text[i]);
    }
    return out;
}

// The lines of a block: at line breaks, and with WordBreak at blanks so that
// each line fits Width (a word wider than Width stands alone).
std::vector<rtl::UString> BreakLines(const gfx::TFontRef& Face, rtl::UStringView Text, bool WordBreak, double Width,
                                     const gfx::TShapeOptions& Options) {
    std::vector<rtl::UString> lines;
    size_t start = 0;
    // Using <= lets empty text yield one empty line, and text ending in a line break yield a last
    // empty line: "a" followed by a break gives two lines.
    while (start <= Text.size()) {
        size_t end = start;
        while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n') ++end;
        const rtl::UStringView para = Text.substr(start, end - start);
        if (!WordBreak) {
            lines.emplace_back(para);
        } else {
            // Words are measured once each; a line is the words that fit.
            size_t at = 0;
            rtl::UString line;
            double lineWidth = 0;
            // The blank has the same width throughout, so it is measured once and added to the
            // running line width.
            const double blank = gfx::MeasureText(Face, u" ", Options);
            bool any = false;
            // The <= has the same purpose within a paragraph: an empty paragraph still passes
            // through once with an empty word and gives a line.
            while (at <= para.size()) {
                size_t wEnd = at;
                while (wEnd < para.size() && para[wEnd] != u' ') ++wEnd;
                const rtl::UStringView word = para.substr(at, wEnd - at);
                const double w = gfx::MeasureText(Face, word, Options);
                // With Width 50, blanks of 5 and three words of 20, two words make 45 and the
                // third would make 70, so it starts a new line. The test on any keeps a too wide
                // first word from leaving an empty line before it.
                if (any && lineWidth + blank + w > Width) {
                    lines.push_back(std::move(line));
                    // A moved-from string has an unspecified value, so it is cleared before being
                    // used for the next line.
                    line.clear();
                    lineWidth = 0;
                    any = false;
                }
                // The blank is added between words on the same line, so the one at a wrap
                // disappears. Two blanks in a row enclose an empty word, and both are kept when
                // they fit.
                if (any) line.push_back(u' '), lineWidth += blank;
                line.append(word);
                lineWidth += w;
                any = true;
                if (wEnd >= para.size()) break;
                at = wEnd + 1;
            }
            lines.push_back(std::move(line));
        }
        if (end >= Text.size()) break;
        // A carriage return followed by a line feed counts as one break and moves on by two;
        // either one alone moves on by one.
        start = end + (Text[end] == u'\r' && end + 1 < Text.size() && Text[end + 1] == u'\n' ? 2 : 1);
    }
    return lines;
}

}  // namespace

int32_t SetBkMode(HDC DC, int32_t Mode) {
    if (!IsValidDC(DC)) return Fail<int32_t>(ERROR_INVALID_HANDLE);
    // Other modes are rejected before the state changes, so the value stored here is one of the
    // two that DrawRun tells apart.
    if (Mode != TRANSPARENT && Mode != OPAQUE) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    int32_t& m = DC->Drawing().Now.BkMode;
    const int32_t old = m;
    m = Mode;
    return old;
}

COLORREF SetBkColor(HDC DC, COLORREF Color) {
    if (!IsValidDC(DC)) return Fail<COLORREF>(ERROR_INVALID_HANDLE, 0xFFFFFFFFu);
    COLORREF& c = DC->Drawing().Now.BkColor;
    const COLORREF old = c;
    // Keeps the low 24 bits. A colour stored here therefore cannot equal the failure value
    // 0xFFFFFFFF when a later call returns it as the old one.
    c = Color & 0xFFFFFFu;
    return old;
}

UINT SetTextAlign(HDC DC, UINT Align) {
    // Zero is a valid alignment, left and top, so failure needs a value of its own.
    if (!IsValidDC(DC)) return Fail<UINT>(ERROR_INVALID_HANDLE, GDI_ERROR);
    UINT& a = DC->Drawing().Now.TextAlign;
    const UINT old = a;
    a = Align;
    return old;
}

BOOL ExtTextOutW(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, const WCHAR* Text, UINT Count,
                 const int32_t* Dx) {
    if (!IsValidDC(DC)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    // Null text is accepted with a count of zero, and a null rectangle when neither filling nor
    // clipping asks for one.
    if ((Count > 0 && !Text) || Count > 0x7FFFFFFFu || ((Options & (ETO_OPAQUE | ETO_CLIPPED)) && !R))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    TDrawState& st = DC->Drawing().Now;
    // The fill comes before the test for empty text, so a call without characters can be used just
    // to paint R in the background colour.
    if (Options & ETO_OPAQUE)
        FillLogical(DC, {double(R->left), double(R->top), double(R->right), double(R->bottom)}, PixelOf(st.BkColor));
    if (Count == 0) return 1;
    const TGdiFont& font = FontOf(DC);
    const rtl::UStringView text(Text, Count);
    gfx::TShapeOptions opt;
    opt.RightToLeft = (Options & ETO_RTLREADING) != 0;
    gfx::TGlyphRun run = gfx::ShapeText(font.Face(), text, opt);
    if (Dx) {
        // Each character starts where the advances before it end; the glyphs
        // of a cluster keep their places within it.
        std::vector<double> start(Count + 1, 0), first(Count, 1e300);
        // Running totals of the advances: 10, 20 and 5 give starts 0, 10 and 30, and the last
        // total, 35, becomes the run's width.
        for (UINT i = 0; i < Count; ++i) start[i + 1] = start[i] + Dx[i];
        // Finds the leftmost glyph of each cluster; the huge initial value gives way to the first
        // glyph met. The test on Cluster keeps the index inside the arrays.
        for (const gfx::TGlyph& g : run.Glyphs)
            if (g.Cluster < Count) first[g.Cluster] = std::min(first[g.Cluster], g.X);
        // Moves a cluster as a whole: if its glyphs lie at 12 and 15 and its character starts at
        // 10, they move to 10 and 13.
        for (gfx::TGlyph& g : run.Glyphs)
            if (g.Cluster < Count) g.X = start[g.Cluster] + (g.X - first[g.Cluster]);
        run.Width = start[Count];
    }
    const gfx::TFontMetrics& m = font.Face()->Metrics();
    const UINT align = st.TextAlign;
    double x = X, y = Y;
    // In this mode the current position replaces the X and Y passed in.
    if (align & TA_UPDATECP) x = st.Position.x, y = st.Position.y;
    // TA_CENTER contains the TA_RIGHT bit, so all its bits are compared, and before TA_RIGHT;
    // otherwise centred text would be treated as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) x -= run.Width / 2;
    else if (align & TA_RIGHT) x -= run.Width;
    // By default y is the top of the text, so the baseline lies one ascent below it.
    double baseline = y + std::round(m.WinAscent);
    // TA_BASELINE likewise contains the TA_BOTTOM bit and has to be tested first.
    if ((align & TA_BASELINE) == TA_BASELINE) baseline = y;
    else if (align & TA_BOTTOM) baseline = y - std::round(m.WinDescent);
    int32_t saved = 0;
    if (Options & ETO_CLIPPED) {
        // The state is saved before the clip is narrowed; a saved value of zero later means that
        // there is nothing to restore.
        saved = SaveDC(DC);
        IntersectClipRect(DC, R->left, R->top, R->right, R->bottom);
    }
    DrawRun(DC, font, x, baseline, text, run);
    if (saved) RestoreDC(DC, saved);
    // This follows RestoreDC, which would otherwise bring back the old position. From 100 with a
    // width of 30, left-aligned text moves it to 130 and right-aligned text to 70.
    if (align & TA_UPDATECP) DC->Drawing().Now.Position.x = LONG(std::lround(x + ((align & TA_RIGHT) ? 0 : run.Width)));
    return 1;
}

BOOL TextOutW(HDC DC, int32_t X, int32_t Y, const WCHAR* Text, int32_t Count) {
    // Text ended by a zero character is not supported here; a negative count would become a huge
    // one in the cast to UINT.
    if (Count < 0) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    return ExtTextOutW(DC, X, Y, 0, nullptr, Text, UINT(Count), nullptr);
}

int32_t DrawTextExW(HDC DC, WCHAR* Text, int32_t Count, RECT* R, UINT Format, DRAWTEXTPARAMS* Params) {
    if (!IsValidDC(DC)) return Fail<int32_t>(ERROR_INVALID_HANDLE);
    // The size field must match the structure, so a caller who fills it in by hand has to set
    // cbSize.
    if (!R || (Count != 0 && !Text) || Count < -1 || (Params && Params->cbSize != sizeof(DRAWTEXTPARAMS)))
        return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    const size_t n = Count == 0 ? 0 : TextLength(Text, Count);
    // The marks are removed before breaking and measuring, so they take up no width. An empty
    // literal stands in for null text, which is allowed when the count is zero.
    const rtl::UString shown = (Format & DT_NOPREFIX) ? rtl::UString(Text ? Text : u"", n)
                                                      : WithoutPrefixes(rtl::UStringView(Text ? Text : u"", n));
    const TGdiFont& font = FontOf(DC);
    TEXTMETRICW tm;
    GetTextMetricsW(DC, &tm);
    const double lineHeight = tm.tmHeight + ((Format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    gfx::TShapeOptions opt;
    opt.RightToLeft = (Format & DT_RTLREADING) != 0;
    // The margins narrow the space used for wrapping, shortening and alignment, whereas the clip
    // below uses the whole rectangle.
    const double left = R->left + (Params ? Params->iLeftMargin : 0);
    const double right = R->right - (Params ? Params->iRightMargin : 0);
    const double width = right - left;
    std::vector<rtl::UString> lines;
    // A single line is taken whole, without splitting at line breaks or blanks.
    if (Format & DT_SINGLELINE) lines.push_back(shown);
    else lines = BreakLines(font.Face(), shown, (Format & DT_WORDBREAK) != 0, width, opt);
    // Measure, cut with "..." when asked, and place every line.
    struct TPlaced {
        rtl::UString Text;
        double Width;
    };
    std::vector<TPlaced> placed;
    placed.reserve(lines.size());
    double widest = 0;
    for (rtl::UString& line : lines) {
        double w = gfx::MeasureText(font.Face(), line, opt);
        // The prefix is chosen so that it fits together with the dots, and the line is measured
        // again because alignment and the widest line depend on its new width.
        if ((Format & DT_END_ELLIPSIS) && w > width) {
            line = line.substr(0, gfx::FittingPrefix(font.Face(), line, u"...", width, opt)) + u"...";
            w = gfx::MeasureText(font.Face(), line, opt);
        }
        widest = std::max(widest, w);
        placed.push_back({std::move(line), w});
    }
    const double height = lineHeight * double(placed.size());
    // Counts the characters of the source text, with the "&" marks still included, and is set even
    // when the text is just measured.
    if (Params) Params->uiLengthDrawn = UINT(n);
    if (Format & DT_CALCRECT) {
        R->right = LONG(std::ceil(R->left + widest + (Params ? Params->iLeftMargin + Params->iRightMargin : 0)));
        R->bottom = LONG(std::ceil(R->top + height));
        return int32_t(std::ceil(height));
    }
    double top = R->top;
    if (Format & DT_SINGLELINE) {
        // Vertical placement applies to single lines; several lines start at the top. A height of
        // 40 and a line of 15 leave 25, so the line starts 12 below the top.
        if (Format & DT_VCENTER) top = R->top + std::floor((double(R->bottom) - R->top - lineHeight) / 2);
        else if (Format & DT_BOTTOM) top = R->bottom - lineHeight;
    }
    int32_t saved = 0;
    if (!(Format & DT_NOCLIP)) {
        saved = SaveDC(DC);
        IntersectClipRect(DC, R->left, R->top, R->right, R->bottom);
    }
    // Right-to-left reading starts at the right edge unless told otherwise.
    const bool toRight = (Format & DT_RIGHT) || ((Format & DT_RTLREADING) && !(Format & DT_CENTER));
    for (const TPlaced& line : placed) {
        double x = left;
        // The rounding down keeps the offset whole. A line wider than the space gets a negative
        // offset and sticks out on both sides.
        if (Format & DT_CENTER) x = left + std::floor((width - line.Width) / 2);
        else if (toRight) x = right - line.Width;
        // An empty line draws nothing but still moves top down, which keeps blank lines in the
        // block.
        if (!line.Text.empty())
            DrawRun(DC, font, x, top + tm.tmAscent, line.Text, gfx::ShapeText(font.Face(), line.Text, opt));
        top += lineHeight;
    }
    if (saved) RestoreDC(DC, saved);
    // Zero stands for failure, so a successful call answers at least 1.
    return std::max(1, int32_t(std::ceil(height)));
}

int32_t DrawTextW(HDC DC, const WCHAR* Text, int32_t Count, RECT* R, UINT Format) {
    // The cast is possible because DrawTextExW reads Text and makes its changes in copies of its
    // own.
    return DrawTextExW(DC, const_cast<WCHAR*>(Text), Count, R, Format, nullptr);
}

}  // namespace qmt::gdi
