// Font families, fonts, private collections, string formats, and the one line
// layout that drawing and measuring of text share.
#include <algorithm>
#include <cmath>
#include "gdiplus.h"
#include "gfx/text.h"

namespace qmt::gdiplus {

namespace {

// Metrics for the family are read from a face of this size in pixels, so its pixel values are
// design units already, and GetEmHeight reports the same number. A caller can then scale by ratio:
// a cell ascent of 1854 at 16 px gives 1854 * 16 / 2048, about 14.5 px.
constexpr int32_t kDesignEm = 2048;
// What a font file may weigh: larger "files" are refused before they are read.
constexpr int64_t kMaxFontFileBytes = int64_t(64) << 20;

// Only the bold and italic bits choose a face. Underline and strikeout are left out here because
// DrawString adds them as bars over the finished text.
gfx::TFontDesc Desc(const rtl::UString& Family, double EmPx, int32_t Style) {
    gfx::TFontDesc d;
    d.Family = Family;
    d.SizePx = EmPx;
    d.Weight = Style & FontStyleBold ? 700 : 400;
    d.Italic = (Style & FontStyleItalic) != 0;
    return d;
}

// Rounds first, then clamps, so a negative metric becomes 0 and 70000 becomes 65535 instead of
// wrapping round in 16 bits.
uint16_t Design(double v) { return uint16_t(std::clamp<long>(std::lround(v), 0, 65535)); }

}  // namespace

// --- TGPFontFamily

TGPFontFamily::TGPFontFamily(rtl::UStringView Name, const TGPFontCollection* Collection) : FName(Name) {
    // With a collection given, only its own list is searched and there is no fallback to the other
    // fonts. FName is kept even when the lookup fails, so FFound is what tells whether it may be
    // used.
    FFound = !FName.empty() && (Collection ? Collection->HasFamily(FName) : gfx::FontFamilyExists(FName));
    if (!FFound) SetStatus(FontFamilyNotFound);
}

Status TGPFontFamily::GetFamilyName(rtl::UString& Name) const {
    if (!FFound) return SetStatus(FontFamilyNotFound);
    Name = FName;
    return SetStatus(Ok);
}

// Fills one slot per bold/italic combination on first use, so later calls skip the font search.
// The mask keeps the index within 0 to 3, and an underlined style shares the slot of the plain
// one. The reference points into the font held by the slot. Callers test FFound first.
const gfx::TFontMetrics& TGPFontFamily::DesignMetrics(int32_t Style) const {
    gfx::TFontRef& f = FDesign[size_t(Style & FontStyleBoldItalic)];
    if (!f) f = gfx::FindFont(Desc(FName, kDesignEm, Style));
    return f->Metrics();
}

uint16_t TGPFontFamily::GetEmHeight(int32_t) const { return FFound ? kDesignEm : 0; }
uint16_t TGPFontFamily::GetCellAscent(int32_t Style) const { return FFound ? Design(DesignMetrics(Style).WinAscent) : 0; }
uint16_t TGPFontFamily::GetCellDescent(int32_t Style) const {
    return FFound ? Design(DesignMetrics(Style).WinDescent) : 0;
}
// The three parts are added before rounding, so the result can differ by one from the sum of
// separately rounded values: 10.4 + 10.4 + 10.4 gives 31, not 30.
uint16_t TGPFontFamily::GetLineSpacing(int32_t Style) const {
    if (!FFound) return 0;
    const gfx::TFontMetrics& m = DesignMetrics(Style);
    return Design(m.WinAscent + m.WinDescent + m.WinLineGap);
}

// --- TGPFont

TGPFont::TGPFont(const TGPFontFamily* Family, float EmSize, int32_t Style, Unit AUnit)
    : FFamily(Family ? *Family : TGPFontFamily()), FSize(EmSize), FStyle(Style), FUnit(AUnit) {
    Make();
}

TGPFont::TGPFont(rtl::UStringView FamilyName, float EmSize, int32_t Style, Unit AUnit)
    : FFamily(FamilyName), FSize(EmSize), FStyle(Style), FUnit(AUnit) {
    Make();
}

// Takes the face the context has selected instead of searching by name and size, so Make is not
// called. A context without a font gives the default one; a null context leaves the object without
// a face.
TGPFont::TGPFont(gdi::HDC DC) : FUnit(UnitPixel) {
    gdi::HFONT f = DC ? (DC->Font() ? DC->Font() : gdi::DefaultFont()) : nullptr;
    if (!f) {
        SetStatus(InvalidParameter);
        return;
    }
    const gdi::LOGFONTW& lf = f->LogFont();
    // The style has just one bold bit, so weights from 600 up count as bold and 500 does not.
    // FFace keeps its real weight either way.
    FStyle = (lf.lfWeight >= 600 ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0) |
             (lf.lfUnderline ? FontStyleUnderline : 0) | (lf.lfStrikeOut ? FontStyleStrikeout : 0);
    // The face the context really uses, whatever name it was asked for.
    FFamily = TGPFontFamily(f->Face()->FaceFamily());
    // The unit is pixels here, so the nominal size and the pixel size are the same number.
    FSize = FEmPx = float(f->Face()->SizePx());
    FFace = f->Face();
    // A face can be in use although the lookup by name does not find its family. As the face
    // plainly exists, the family is marked as found under that name.
    if (!FFamily.IsAvailable()) FFamily.FName = f->Face()->FaceFamily(), FFamily.FFound = true;
}

// Turns the size into pixels at 96 per inch and looks up the face: 12 points become 12 * 96 / 72 =
// 16 px. Each early return leaves FFace null, which is the state the height methods answer with 0
// and the drawing and measuring methods refuse. Units without a case count as pixels.
void TGPFont::Make() {
    if (!FFamily.IsAvailable()) {
        SetStatus(FontFamilyNotFound);
        return;
    }
    double k = 1;
    switch (FUnit) {
        case UnitPoint: k = 96.0 / 72; break;
        case UnitInch: k = 96; break;
        case UnitDocument: k = 96.0 / 300; break;
        case UnitMillimeter: k = 96 / 25.4; break;
        default: break;
    }
    const double em = FSize * k;
    // The finite test comes first because NaN would pass the comparison with zero.
    if (!std::isfinite(em) || em <= 0) {
        SetStatus(InvalidParameter);
        return;
    }
    FEmPx = float(em);
    FFace = gfx::FindFont(Desc(FFamily.FName, em, FStyle));
}

Status TGPFont::GetFamily(TGPFontFamily* Family) const {
    if (!Family) return SetStatus(InvalidParameter);
    *Family = FFamily;
    // The copy is made even when the family is unavailable; the status tells the two cases apart.
    return SetStatus(FFamily.IsAvailable() ? Ok : FontFamilyNotFound);
}

float TGPFont::GetHeight(const TGPGraphics*) const { return GetHeight(96.0f); }

// The face was made for a fixed pixel size, so the height comes straight from its metrics and the
// argument does not change it.
float TGPFont::GetHeight(float) const {
    if (!FFace) return 0;
    const gfx::TFontMetrics& m = FFace->Metrics();
    return float(m.WinAscent + m.WinDescent + m.WinLineGap);
}

float TGPFont::CellAscent() const { return FFace ? float(FFace->Metrics().WinAscent) : 0; }
float TGPFont::CellDescent() const { return FFace ? float(FFace->Metrics().WinDescent) : 0; }

// --- collections

Status TGPFontCollection::GetFamilies(int32_t Count, TGPFontFamily* Families, int32_t* NumFound) const {
    if (!Families || !NumFound || Count < 0) return SetStatus(InvalidParameter);
    // NumFound reports how many entries were written, at most Count, not how many families exist.
    const int32_t n = std::min<int32_t>(Count, GetFamilyCount());
    // Passing this collection makes the lookup search the private list, where the name is sure to
    // be found.
    for (int32_t i = 0; i < n; ++i) Families[i] = TGPFontFamily(FFamilies[size_t(i)], this);
    *NumFound = n;
    return SetStatus(Ok);
}

bool TGPFontCollection::HasFamily(rtl::UStringView Name) const {
    return std::any_of(FFamilies.begin(), FFamilies.end(),
                       [&](const rtl::UString& f) { return rtl::CompareText(f, Name) == 0; });
}

Status TGPPrivateFontCollection::AddFontFile(const rtl::UString& FileName) {
    std::vector<uint8_t> data;
    if (!gfx::ReadFontFile(rtl::Utf16ToUtf8(FileName), data, size_t(kMaxFontFileBytes))) return SetStatus(FileNotFound);
    // The size limit of 64 MB, 67108864 bytes, is far below the int32_t maximum, so the cast
    // cannot overflow. An empty file that was read successfully is refused by the length test
    // there.
    return AddMemoryFont(data.data(), int32_t(data.size()));
}

Status TGPPrivateFontCollection::AddMemoryFont(const void* Memory, int32_t Length) {
    if (!Memory || Length <= 0 || Length > kMaxFontFileBytes) return SetStatus(InvalidParameter);
    const auto* p = static_cast<const uint8_t*>(Memory);
    // The bytes are copied, so the caller may release its memory after the call.
    std::vector<uint8_t> data(p, p + Length);
    // The name must be read before the data is moved away in the next statement.
    const rtl::UString family = gfx::FontDataFamily(data);
    if (family.empty() || !gfx::AddPrivateFontData(std::move(data), family)) return SetStatus(FileNotFound);
    // A second file of the same family, such as its bold face, is registered but listed once, so
    // the family count stays right.
    if (!HasFamily(family)) FFamilies.push_back(family);
    return SetStatus(Ok);
}

// --- TGPStringFormat

TGPStringFormat::TGPStringFormat(int32_t FormatFlags, int32_t) : FFlags(FormatFlags) {}

// Built once on first use and shared by all callers, who must not delete it. With trimming off,
// LayOut never shortens text that is too wide.
const TGPStringFormat* TGPStringFormat::GenericTypographic() {
    static const TGPStringFormat f = [] {
        TGPStringFormat r(StringFormatFlagsNoClip | StringFormatFlagsLineLimit | StringFormatFlagsNoFitBlackBox);
        r.FTrimming = StringTrimmingNone;
        return r;
    }();
    return &f;
}

const TGPStringFormat* TGPStringFormat::GenericDefault() {
    static const TGPStringFormat f;
    return &f;
}

// Replaces the whole set of flags; to add one, a caller has to combine it with the current value.
Status TGPStringFormat::SetFormatFlags(int32_t Flags) {
    FFlags = Flags;
    return SetStatus(Ok);
}

Status TGPStringFormat::SetAlignment(StringAlignment Align) {
    FAlign = Align;
    return SetStatus(Ok);
}

Status TGPStringFormat::SetLineAlignment(StringAlignment Align) {
    FLineAlign = Align;
    return SetStatus(Ok);
}

Status TGPStringFormat::SetTrimming(StringTrimming Trimming) {
    FTrimming = Trimming;
    return SetStatus(Ok);
}

Status TGPStringFormat::SetMeasurableCharacterRanges(int32_t Count, const TGPCharacterRange* Ranges) {
    // A count of zero with null ranges is allowed and clears the list. Whether a range fits the
    // text can only be checked once the text is known, in MeasureCharacterRanges.
    if (Count < 0 || (Count > 0 && !Ranges) || Count > 32) return SetStatus(InvalidParameter);
    FRanges.assign(Ranges, Ranges + Count);
    return SetStatus(Ok);
}

// --- the line of text

namespace {

// The result of LayOut. Source is only a view, so a line must not outlive the text it was made
// from.
struct TLine {
    rtl::UStringView Source;  // the caller's text
    rtl::UString Trimmed;     // the start of it with the ellipsis, when trimmed
    bool IsTrimmed = false;
    // What is shown (a view that survives moving the line).
    rtl::UStringView Text() const { return IsTrimmed ? rtl::UStringView(Trimmed) : Source; }
    // After trimming this excludes the ellipsis: "Hello world" cut to "Hello…" has Shown 5 while
    // Text() has 6 characters.
    size_t Shown = 0;      // characters of the original text in it
    // Shaped only when asked for: the cache's run (valid until the next
    // shaping on this thread) or, for a text it does not keep, the line's own.
    const gfx::TGlyphRun* Kept = nullptr;
    gfx::TGlyphRun Own;
    const gfx::TGlyphRun& Run() const { return Kept ? *Kept : Own; }
    // Must run before Run() is used, and again whenever Text() changes. Kept is assigned on each
    // call, so a miss in the cache resets it to null and Run() falls back to Own.
    void Shape(const gfx::TFontRef& Font) {
        Kept = gfx::FindShapedText(Font, Text(), Options);
        if (!Kept) Own = gfx::ShapeText(Font, Text(), Options);
    }
    gfx::TShapeOptions Options;
    double Width = 0;      // the advance of the whole line
    double X = 0, Top = 0, Baseline = 0, Height = 0;
};

// A negative length means zero-terminated text; any other length is taken as given, without
// looking for a terminator.
size_t TextLength(const char16_t* Text, int32_t Length) {
    if (!Text) return 0;
    if (Length >= 0) return size_t(Length);
    size_t n = 0;
    while (Text[n]) ++n;
    return n;
}

// The three ellipsis modes are treated alike by LayOut, which cuts after a prefix; other modes
// leave the text whole.
bool Ellipsis(StringTrimming t) {
    return t == StringTrimmingEllipsisCharacter || t == StringTrimmingEllipsisWord || t == StringTrimmingEllipsisPath;
}

// Glyphs: whether the glyphs are needed, or only where the line lies.
TLine LayOut(const char16_t* Text, int32_t Length, const TGPFont& Font, const TGPRectF& Layout,
             const TGPStringFormat& Format, bool Glyphs) {
    TLine line;
    const rtl::UStringView text(Text, TextLength(Text, Length));
    const int32_t flags = Format.GetFormatFlags();
    gfx::TShapeOptions opt;
    opt.RightToLeft = (flags & StringFormatFlagsDirectionRightToLeft) != 0;
    line.Source = text;
    line.Shown = text.size();
    line.Options = opt;
    // Drawing shapes anyway, and the width measured is the shaped run's.
    if (Glyphs) line.Shape(Font.Face());
    double width = Glyphs ? line.Run().Width : gfx::MeasureText(Font.Face(), text, opt);
    // A layout width of zero or less sets no limit, so text placed at a mere point is never
    // trimmed.
    if (Ellipsis(Format.GetTrimming()) && Layout.Width > 0 && width > Layout.Width) {
        const size_t lo = gfx::FittingPrefix(Font.Face(), text, u"\u2026", Layout.Width, opt);
        line.Trimmed = rtl::UString(text.substr(0, lo)) + u"\u2026";
        line.IsTrimmed = true;
        line.Shown = lo;
        // The width is taken again because it now includes the ellipsis, and alignment and
        // decorations depend on it.
        width = gfx::MeasureText(Font.Face(), line.Trimmed, opt);
        // Measuring the prefixes may have dropped the cache's run.
        if (Glyphs) line.Shape(Font.Face());
    }
    line.Width = width;
    line.Height = Font.GetHeight();
    // Near is the reading start: the right edge for right-to-left text.
    StringAlignment align = Format.GetAlignment();
    if (opt.RightToLeft && align != StringAlignmentCenter)
        align = align == StringAlignmentNear ? StringAlignmentFar : StringAlignmentNear;
    line.X = Layout.X;
    // With a layout at X 10, 100 wide, and text 30 wide, Far gives 80 and Center gives 45.
    // Untrimmed text wider than the layout sticks out: at 130 wide, Center gives -5.
    if (align == StringAlignmentFar) line.X = Layout.X + Layout.Width - width;
    else if (align == StringAlignmentCenter) line.X = Layout.X + (Layout.Width - width) / 2;
    line.Top = Layout.Y;
    if (Format.GetLineAlignment() == StringAlignmentFar) line.Top = Layout.Y + Layout.Height - line.Height;
    else if (Format.GetLineAlignment() == StringAlignmentCenter) line.Top = Layout.Y + (Layout.Height - line.Height) / 2;
    line.Baseline = line.Top + Font.CellAscent();
    return line;
}

const TGPStringFormat& FormatOf(const TGPStringFormat* Format) {
    return Format ? *Format : *TGPStringFormat::GenericDefault();
}

}  // namespace

Status TGPGraphics::DrawString(const char16_t* Text, int32_t Length, const TGPFont* Font, const TGPRectF& Layout,
                               const TGPStringFormat* Format, const TGPBrush* Brush) {
    // A font whose construction failed has no face and is turned away here, so the code below can
    // use the face freely.
    if (!Text || !Font || !Brush || !Font->Face()) return SetStatus(InvalidParameter);
    if (!Ready()) return SetStatus(WrongState);
    // The line may point at the cache's run, so nothing below may shape other text before the last
    // use of line.Run().
    const TLine line = LayOut(Text, Length, *Font, Layout, FormatOf(Format), true);
    const ARGB color =
        Brush->GetType() == BrushTypeSolidColor ? static_cast<const TGPSolidBrush*>(Brush)->Color() : 0xFF000000;
    gfx::TContext& c = *Context();
    const gfx::TFontMetrics& m = Font->Face()->Metrics();
    bool done = true;
    if (!FMeta) {
        done = gfx::DrawGlyphRun(c, line.Run(), line.X, line.Baseline, color, false, true);
    } else if (gfx::ColorA(color) == 255) {
        // Text stays text: one record with the characters and their advances.
        FMeta->TextOut(c.Matrix(), Font->Face(), line.X, line.Baseline, line.Text(), line.Run(), color);
    } else {
        // Glyphs can reach beyond their advance and cell, so the box grows by one ascent on every
        // side. An ascent of 12 turns a 50 by 16 line into a box of 74 by 40. Its bounds are then
        // taken through the matrix, so rotated text is covered too.
        const gfx::TRectD box = gfx::TRectD::FromSize(line.X - m.Ascent, line.Top - m.Ascent, line.Width + 2 * m.Ascent,
                                                      line.Height + 2 * m.Ascent);
        gfx::TPath area;
        area.AddRect(box);
        done = MetaRaster(area.Bounds(c.Matrix()), [&](gfx::TContext& r) {
                   return gfx::DrawGlyphRun(r, line.Run(), line.X, line.Baseline, color);
               }) == Ok;
    }
    // Decorations of the font's style, across the drawn text.
    auto rule = [&](double offset, double thickness) {
        // Thin rules are raised to a thickness of 1 so that they stay visible at small sizes. The
        // bar spans the full advance, including the ellipsis and any trailing spaces.
        const gfx::TRectD bar =
            gfx::TRectD::FromSize(line.X, line.Baseline + offset, line.Width, std::max(1.0, thickness));
        if (FMeta) {
            const TGPSolidBrush brush(color);
            gfx::TPath p;
            p.AddRect(bar);
            // The fill stands before the && so that the bar is recorded even if an earlier step
            // failed; the failure still reaches the result. The direct path below does the same.
            done = MetaFill(p, &brush) == Ok && done;
            return;
        }
        // Save and Restore keep the bar's colour from leaking into later drawing on this context.
        c.Save();
        c.SetColor(color);
        done = c.FillRect(bar) && done;
        c.Restore();
    };
    if (Font->GetStyle() & FontStyleUnderline) rule(m.UnderlinePosition, m.UnderlineThickness);
    if (Font->GetStyle() & FontStyleStrikeout) rule(m.StrikeoutPosition, m.StrikeoutThickness);
    return Result(done);
}

Status TGPGraphics::MeasureString(const char16_t* Text, int32_t Length, const TGPFont* Font, const TGPRectF& Layout,
                                  const TGPStringFormat* Format, TGPRectF* BoundingBox) const {
    if (!Text || !Font || !BoundingBox || !Font->Face()) return SetStatus(InvalidParameter);
    // Measuring needs only the font, so no glyphs are requested and the state of the graphics is
    // not tested. The box comes from the same layout as drawing, so both agree on the position.
    const TLine line = LayOut(Text, Length, *Font, Layout, FormatOf(Format), false);
    *BoundingBox = {float(line.X), float(line.Top), float(line.Width), float(line.Height)};
    return SetStatus(Ok);
}

Status TGPGraphics::MeasureCharacterRanges(const char16_t* Text, int32_t Length, const TGPFont* Font,
                                           const TGPRectF& Layout, const TGPStringFormat* Format, int32_t RegionCount,
                                           TGPRegion* Regions) const {
    const TGPStringFormat& format = FormatOf(Format);
    if (!Text || !Font || !Font->Face() || !Regions || RegionCount < format.GetMeasurableCharacterRangeCount())
        return SetStatus(InvalidParameter);
    const size_t n = TextLength(Text, Length);
    // Without the flag, each range loses the spaces at its own end, even in the middle of the
    // line: "ab " is measured as "ab".
    const bool trailing = format.GetFormatFlags() & StringFormatFlagsMeasureTrailingSpaces;
    TLine line = LayOut(Text, Length, *Font, Layout, format, false);
    bool shaped = false;
    for (size_t r = 0; r < format.Ranges().size(); ++r) {
        const TGPCharacterRange range = format.Ranges()[r];
        // Signs are tested before the casts, since a negative value would turn into a huge size_t.
        // The check is against the full text, not the trimmed one. Regions of earlier ranges are
        // already written when a later range fails.
        if (range.First < 0 || range.Length < 0 || size_t(range.First) + size_t(range.Length) > n)
            return SetStatus(InvalidParameter);
        // A range wholly inside the cut-off part ends up with end below first: with Shown 5, a
        // range at 8 of length 3 gives end 5. The loops below then match nothing and the region
        // comes out empty.
        size_t first = size_t(range.First), end = std::min(first + size_t(range.Length), line.Shown);
        if (!trailing)
            while (end > first && (Text[end - 1] == u' ' || Text[end - 1] == u'\u00A0')) --end;
        double left = 0, right = 0;
        bool any = false;
        // The whole line: its advance, as the glyphs are placed one after another.
        if (first == 0 && end == line.Shown && end == line.Text().size()) {
            // A trimmed line never gets here, because its text is longer than Shown and its width
            // includes the ellipsis. Empty text leaves any false.
            left = 0, right = line.Width, any = end > 0;
        } else {
            // Glyph positions are needed only for ranges short of the whole line.
            if (!shaped) line.Shape(Font->Face()), shaped = true;
            // Takes the smallest left and the largest right edge, since in right-to-left text
            // later characters can lie further left. Two matching glyphs at 8 and 16, each 8 wide,
            // give 8 to 24. A glyph that stands for several characters counts for the range
            // holding its cluster index.
            for (const gfx::TGlyph& g : line.Run().Glyphs) {
                if (g.Cluster < first || g.Cluster >= end) continue;
                left = any ? std::min(left, g.X) : g.X;
                right = any ? std::max(right, g.X + g.Advance) : g.X + g.Advance;
                any = true;
            }
        }
        // Glyph positions are relative to the line, hence the added line.X. A range without glyphs
        // still gets an empty region, so Regions[r] always belongs to range r.
        Regions[r] = any ? TGPRegion(TGPRectF{float(line.X + left), float(line.Top), float(right - left),
                                              float(line.Height)})
                         : TGPRegion(TGPRectF{});
    }
    return SetStatus(Ok);
}

}  // namespace qmt::gdiplus
