// The text API on the raster engine's fonts and HarfBuzz shaping: factories,
// the system and custom font collections, formats, typographies, layouts.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include "d2d.h"
#include "gfx/text.h"
#include "rtl/ustring.h"

namespace qmt::d2d {

namespace {

// Fonts larger than this are not read into a collection.
constexpr UINT64 kMaxFontFileBytes = 32u << 20;
// Design units per em of the metrics this layer reports.
constexpr int32_t kDesignUnits = 2048;

// Rounds to the nearest unit, halves away from zero, and clamps before the cast, which would
// otherwise wrap: 40000 becomes 32767.
int16_t Units(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }
// The unsigned form of Units: negative values become 0 and 70000 becomes 65535.
uint16_t UUnits(double v) { return uint16_t(std::clamp(std::lround(v), 0L, 65535L)); }

// A size that is not above zero, NaN included, becomes 1 pixel. Every style but normal asks for
// italic, so oblique and italic resolve alike.
gfx::TFontRef FindGfxFont(const rtl::UString& family, double size, DWRITE_FONT_WEIGHT weight,
                          DWRITE_FONT_STYLE style) {
    gfx::TFontDesc d;
    d.Family = family;
    d.SizePx = size > 0 ? size : 1;
    d.Weight = int32_t(weight);
    d.Italic = style != DWRITE_FONT_STYLE_NORMAL;
    return gfx::FindFont(d);
}

// Each font file of custom collections is handed to the raster engine once.
bool RegisterFontData(std::vector<uint8_t> data, const rtl::UString& family) {
    static std::mutex lock;
    static std::unordered_set<std::string> known;
    // The key is the whole file content, so equal bytes from different loaders match and different
    // files cannot be mistaken for each other. It must be copied before the data is moved away
    // below.
    std::string key(reinterpret_cast<const char*>(data.data()), data.size());
    // Held across the lookup and the registration, so two threads with the same file cannot both
    // add it. A file that fails to register is not remembered and is tried again next time.
    std::lock_guard g(lock);
    if (known.count(key)) return true;
    if (!gfx::AddPrivateFontData(std::move(data), family)) return false;
    known.insert(std::move(key));
    return true;
}

}  // namespace

// --- localized strings, fonts, families, collections

HRESULT IDWriteLocalizedStrings::FindLocaleName(const rtl::UString& locale, UINT32& index, BOOL& exists) const {
    // A missing locale is not an error: the result is S_OK with exists at 0 and an index that
    // GetString refuses.
    exists = 0;
    index = 0xFFFFFFFFu;
    for (UINT32 i = 0; i < Names.size(); ++i)
        if (rtl::SameText(Names[i].first, locale)) {
            index = i;
            exists = 1;
            break;
        }
    return S_OK;
}

HRESULT IDWriteLocalizedStrings::GetString(UINT32 index, rtl::UString& s) const {
    if (index >= Names.size()) return E_INVALIDARG;
    s = Names[index].second;
    return S_OK;
}

HRESULT IDWriteFontFamily::GetFamilyNames(rtl::RefPtr<IDWriteLocalizedStrings>& names) const {
    rtl::RefPtr<IDWriteLocalizedStrings> n(new IDWriteLocalizedStrings);
    // Each family carries a single name under a single locale, so a caller looking for another
    // locale has to fall back to index 0.
    n->Names.push_back({u"en-us", Name});
    names = n;
    return S_OK;
}

HRESULT IDWriteFontFamily::GetFirstMatchingFont(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH,
                                                DWRITE_FONT_STYLE style, rtl::RefPtr<IDWriteFont>& font) const {
    // Metrics read at one em of the design units, so pixels are design units.
    const gfx::TFontRef f = FindGfxFont(Name, kDesignUnits, weight, style);
    const gfx::TFontMetrics& m = f->Metrics();
    rtl::RefPtr<IDWriteFont> r(new IDWriteFont);
    DWRITE_FONT_METRICS& dm = r->Metrics;
    dm.designUnitsPerEm = kDesignUnits;
    // The Win values take precedence and the plain ones serve when those are not above zero.
    // GetLineMetrics chooses in the same way, so line heights computed from these metrics agree
    // with the layout's own.
    dm.ascent = UUnits(m.WinAscent > 0 ? m.WinAscent : m.Ascent);
    dm.descent = UUnits(m.WinDescent > 0 ? m.WinDescent : m.Descent);
    dm.lineGap = Units(m.WinLineGap);
    dm.capHeight = UUnits(m.CapHeight);
    dm.xHeight = UUnits(m.XHeight);
    // The text API counts positions upwards from the baseline.
    dm.underlinePosition = Units(-m.UnderlinePosition);
    dm.underlineThickness = UUnits(m.UnderlineThickness);
    dm.strikethroughPosition = Units(-m.StrikeoutPosition);
    dm.strikethroughThickness = UUnits(m.StrikeoutThickness);
    // Weight and style describe the face that was found, not the one asked for. If 600 was
    // requested and the nearest face is 700, the font reports 700.
    r->Weight = DWRITE_FONT_WEIGHT(f->FaceWeight());
    r->Style = f->FaceItalic() ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
    font = r;
    return S_OK;
}

// A custom collection returns its own list. The system list is fetched on first use and then kept,
// so indexes stay valid; FindFamilyName may add to its end.
const std::vector<rtl::UString>& IDWriteFontCollection::List() const {
    if (!System) return Families;
    if (FSystem.empty()) FSystem = gfx::FontFamilies();
    return FSystem;
}

UINT32 IDWriteFontCollection::GetFontFamilyCount() const { return UINT32(List().size()); }

HRESULT IDWriteFontCollection::GetFontFamily(UINT32 index, rtl::RefPtr<IDWriteFontFamily>& family) const {
    family.reset();
    const std::vector<rtl::UString>& list = List();
    if (index >= list.size()) return E_INVALIDARG;
    rtl::RefPtr<IDWriteFontFamily> f(new IDWriteFontFamily);
    f->Name = list[index];
    family = f;
    return S_OK;
}

HRESULT IDWriteFontCollection::FindFamilyName(const rtl::UString& name, UINT32& index, BOOL& exists) const {
    exists = 0;
    index = 0xFFFFFFFFu;
    const std::vector<rtl::UString>& list = List();
    for (UINT32 i = 0; i < list.size(); ++i)
        if (rtl::AnsiSameText(list[i], name)) {
            index = i;
            exists = 1;
            return S_OK;
        }
    // Windows names that resolve to installed faces are families of the system.
    if (System && !name.empty() && gfx::FontFamilyExists(name)) {
        // The name is appended, never inserted, so indexes handed out earlier still name the same
        // family. With 40 families the new one gets index 40, the count becomes 41, and
        // GetFontFamily accepts that index. The next search for the name finds it in the loop
        // above.
        FSystem.push_back(name);
        index = UINT32(FSystem.size() - 1);
        exists = 1;
    }
    return S_OK;
}

// --- typographies and formats

HRESULT IDWriteTypography::AddFontFeature(const DWRITE_FONT_FEATURE& feature) {
    Features.push_back(feature);
    return S_OK;
}

// Kerning is on unless a feature turns it off, and the last kerning entry decides: 0 followed by 1
// leaves it on. Other features are stored but do not matter here.
bool IDWriteTypography::Kerning() const {
    bool on = true;
    for (const DWRITE_FONT_FEATURE& f : Features)
        if (f.nameTag == DWRITE_FONT_FEATURE_TAG_KERNING) on = f.parameter != 0;
    return on;
}

HRESULT IDWriteTextFormat::SetLineSpacing(DWRITE_LINE_SPACING_METHOD method, FLOAT spacing, FLOAT baseline) {
    // Written as a negated comparison so that NaN is refused along with negative values. For the
    // other methods the numbers are stored unchecked, and GetLineMetrics does not use them.
    if (method == DWRITE_LINE_SPACING_METHOD_UNIFORM && (!(spacing >= 0) || !(baseline >= 0))) return E_INVALIDARG;
    LineSpacingMethod = method;
    LineSpacing = spacing;
    Baseline = baseline;
    return S_OK;
}

HRESULT IDWriteTextFormat::GetLineSpacing(DWRITE_LINE_SPACING_METHOD& method, FLOAT& spacing, FLOAT& baseline) const {
    method = LineSpacingMethod;
    spacing = LineSpacing;
    baseline = Baseline;
    return S_OK;
}

// Looked up on first use and kept. Family, size, weight and style must be set before that, because
// a later change would not reach the kept font.
gfx::TFontRef IDWriteTextFormat::Font() const {
    if (!FFont) FFont = FindGfxFont(Family, FontSize, Weight, Style);
    return FFont;
}

gfx::TFontRef IDWriteTextFormat::Font(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style) const {
    // The format's own weight and style go through the kept font; other combinations are looked up
    // on every call.
    if (weight == Weight && style == Style) return Font();
    return FindGfxFont(Family, FontSize, weight, style);
}

// --- layouts

template <class F>
HRESULT IDWriteTextLayout::ForRange(DWRITE_TEXT_RANGE range, F f) {
    const UINT32 n = UINT32(Text.size());
    if (range.startPosition >= n) return S_OK;
    // Compared by subtraction because start plus length could wrap. With 10 characters, start 4
    // and length 0xFFFFFFFF, the sum would be 3; here the range ends at 10.
    const UINT32 end = range.length > n - range.startPosition ? n : range.startPosition + range.length;
    // The per-character table is made only when a range is first changed, and starts from the
    // layout's own values. While it is empty, Build makes one run and GetMetrics can use the
    // cached measure.
    if (FAttrs.empty()) FAttrs.assign(n, TAttr{Weight, Style, false, false, FKerning, nullptr});
    for (UINT32 i = range.startPosition; i < end; ++i) f(FAttrs[i]);
    FBuilt = false;
    return S_OK;
}

HRESULT IDWriteTextLayout::SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range) {
    return ForRange(range, [&](TAttr& a) { a.Weight = weight; });
}

HRESULT IDWriteTextLayout::SetFontStyle(DWRITE_FONT_STYLE style, DWRITE_TEXT_RANGE range) {
    return ForRange(range, [&](TAttr& a) { a.Style = style; });
}

HRESULT IDWriteTextLayout::SetStrikethrough(BOOL on, DWRITE_TEXT_RANGE range) {
    return ForRange(range, [&](TAttr& a) { a.Strike = on != 0; });
}

HRESULT IDWriteTextLayout::SetUnderline(BOOL on, DWRITE_TEXT_RANGE range) {
    return ForRange(range, [&](TAttr& a) { a.Underline = on != 0; });
}

HRESULT IDWriteTextLayout::SetDrawingEffect(IUnknown* effect, DWRITE_TEXT_RANGE range) {
    // The layout keeps a reference of its own, so the effect stays alive for the attributes and
    // runs that point to it.
    if (effect) FEffects.push_back(rtl::RefPtr<IUnknown>(effect));
    return ForRange(range, [&](TAttr& a) { a.Effect = effect; });
}

HRESULT IDWriteTextLayout::SetTypography(IDWriteTypography* typography, DWRITE_TEXT_RANGE range) {
    // No typography means the default, which is kerning on.
    const bool kerning = !typography || typography->Kerning();
    // Kerning for the whole text is kept in one field while no ranges exist, which spares the
    // table and keeps GetMetrics on its quick path. Once the table exists this field is no longer
    // read, so the change has to go through ForRange.
    if (FAttrs.empty() && range.startPosition == 0 && range.length >= Text.size()) {
        FKerning = kerning;
        FBuilt = false;
        return S_OK;
    }
    return ForRange(range, [&](TAttr& a) { a.Kerning = kerning; });
}

// Splits the text into runs of equal attributes, shapes each with its font and places them one
// after another. Empty text gives no runs and width 0. Underline, strikethrough and effect also
// split runs, since each run carries one value of each.
void IDWriteTextLayout::Build() {
    FRuns.clear();
    FWidth = 0;
    const UINT32 n = UINT32(Text.size());
    gfx::TShapeOptions opts;
    opts.RightToLeft = ReadingDirection == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    UINT32 start = 0;
    while (start < n) {
        UINT32 end = start + 1;
        TRun run;
        run.Start = start;
        run.Weight = Weight;
        run.Style = Style;
        opts.Kerning = FKerning;
        if (!FAttrs.empty()) {
            while (end < n && FAttrs[end] == FAttrs[start]) ++end;
            const TAttr& a = FAttrs[start];
            run.Weight = a.Weight, run.Style = a.Style, run.Strike = a.Strike, run.Underline = a.Underline;
            run.Effect = a.Effect;
            opts.Kerning = a.Kerning;
        } else {
            // Without a table the whole text is one run in the layout's own weight and style.
            end = n;
        }
        run.Length = end - start;
        run.Font = Font(run.Weight, run.Style);
        run.Glyphs = gfx::ShapeWords(run.Font, Text, start, run.Length, opts);
        run.Width = run.Glyphs.Width;
        // X is the sum of the widths before this run, so it must be taken before FWidth grows.
        run.X = FWidth;
        FWidth += run.Width;
        FRuns.push_back(std::move(run));
        start = end;
    }
    // Right-to-left runs follow each other from the right.
    if (opts.RightToLeft)
        for (TRun& r : FRuns) r.X = FWidth - r.X - r.Width;
    FBuilt = true;
}

// The entry to the shaped runs: it builds them if a setter has marked them outdated. The reference
// is to the layout's own list, which the next Build clears and fills again.
const std::vector<IDWriteTextLayout::TRun>& IDWriteTextLayout::Runs() {
    if (!FBuilt) Build();
    return FRuns;
}

// Gives the offset of the line from the layout's left edge. Leading and trailing swap sides with
// the reading direction, so leading text that reads right to left starts at the far side.
double IDWriteTextLayout::LineLeft() {
    // A width this large means unbounded, and there is no right edge or centre to align to.
    if (MaxWidth > 1e30f) return 0;
    const bool rtl = ReadingDirection == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    const bool atLeft = Alignment == DWRITE_TEXT_ALIGNMENT_TRAILING ? rtl
                        : Alignment == DWRITE_TEXT_ALIGNMENT_CENTER ? false
                                                                    : !rtl;
    // A line starting at the left needs no width: no measuring ahead of the shaping that drawing does.
    if (atLeft) return 0;
    // Called for its effect: FWidth is valid only once the runs are built.
    Runs();
    const double free = double(MaxWidth) - FWidth;
    // Text as wide as the layout or wider starts at the left edge instead of at a negative offset.
    // With a layout of 100 and text of 60, centring gives 20 and the far side gives 40.
    if (!(free > 0)) return 0;
    return Alignment == DWRITE_TEXT_ALIGNMENT_CENTER ? free / 2 : free;
}

// Takes the width from the cheapest source that is valid: built runs first, then the cached
// measure, and shaping only when ranges differ.
HRESULT IDWriteTextLayout::GetMetrics(DWRITE_TEXT_METRICS& metrics) {
    double width;
    if (FBuilt) {
        width = FWidth;
    } else if (FAttrs.empty()) {
        // One format over the whole text: the raster engine's cached measure.
        gfx::TShapeOptions opts;
        // These options must match those Build uses, or the width would change once the text has
        // been drawn.
        opts.Kerning = FKerning;
        opts.RightToLeft = ReadingDirection == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
        width = gfx::MeasureText(Font(), Text, opts);
    } else {
        Build();
        width = FWidth;
    }
    DWRITE_LINE_METRICS line;
    UINT32 count = 0;
    // One line is enough, because a layout has exactly one; its height comes from the same place
    // as in hit testing.
    GetLineMetrics(&line, 1, count);
    metrics = {};
    metrics.width = metrics.widthIncludingTrailingWhitespace = FLOAT(width);
    metrics.height = line.height;
    metrics.layoutWidth = MaxWidth;
    metrics.layoutHeight = MaxHeight;
    return S_OK;
}

HRESULT IDWriteTextLayout::GetLineMetrics(DWRITE_LINE_METRICS* metrics, UINT32 maxCount, UINT32& actualCount) {
    // Set before the check, so a caller that passes no buffer still learns that one entry is
    // needed.
    actualCount = 1;
    if (!metrics || maxCount < 1) return E_INVALIDARG;
    // The line takes its height from the layout's base font; ranges with another weight or style
    // do not change it.
    const gfx::TFontMetrics& m = Font()->Metrics();
    DWRITE_LINE_METRICS& l = *metrics;
    l = {};
    l.length = UINT32(Text.size());
    if (LineSpacingMethod == DWRITE_LINE_SPACING_METHOD_UNIFORM) {
        // Uniform spacing replaces the font's metrics completely, so height and baseline are the
        // numbers given to SetLineSpacing.
        l.height = LineSpacing;
        l.baseline = Baseline;
    } else {
        const double ascent = m.WinAscent > 0 ? m.WinAscent : m.Ascent;
        const double descent = m.WinDescent > 0 ? m.WinDescent : m.Descent;
        l.height = FLOAT(ascent + descent + m.WinLineGap);
        l.baseline = FLOAT(ascent);
    }
    return S_OK;
}

HRESULT IDWriteTextLayout::HitTestTextRange(UINT32 position, UINT32 length, FLOAT originX, FLOAT originY,
                                            DWRITE_HIT_TEST_METRICS* metrics, UINT32 maxCount, UINT32& actualCount) {
    actualCount = 1;
    if (!metrics || maxCount < 1) return E_INVALIDARG;
    const UINT32 n = UINT32(Text.size());
    // Clamped first, so that n - position below cannot go under zero. With 5 characters, position
    // 7 becomes 5 and the result is an empty range at the end of the text.
    position = std::min(position, n);
    const UINT32 end = length > n - position ? n : position + length;
    // The x of a character position: glyph advances of the clusters before it.
    const auto xOf = [&](UINT32 p) {
        for (const TRun& r : Runs()) {
            // Skips runs that end at or before p. A position on a run boundary therefore belongs
            // to the run that begins there, and one at the end of the text belongs to none and
            // gets the full width.
            if (p >= r.Start + r.Length) continue;
            double x = r.X;
            for (const gfx::TGlyph& g : r.Glyphs.Glyphs)
                if (g.Cluster < p) x += g.Advance;
            return x;
        }
        return FWidth;
    };
    const double x0 = xOf(position), x1 = xOf(end);
    DWRITE_LINE_METRICS line;
    UINT32 count = 0;
    GetLineMetrics(&line, 1, count);
    DWRITE_HIT_TEST_METRICS& h = *metrics;
    h = {};
    h.textPosition = position;
    h.length = end - position;
    // Run positions are relative to the line, so the alignment offset and the caller's origin are
    // added here.
    h.left = FLOAT(originX + LineLeft() + std::min(x0, x1));
    h.top = originY;
    // The absolute value keeps the width from going negative when x1 lies left of x0.
    h.width = FLOAT(std::fabs(x1 - x0));
    h.height = line.height;
    return S_OK;
}

// --- the factory

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE, const GUID& iid, rtl::RefPtr<IUnknown>& factory) {
    // The factory type is ignored: each call makes a new factory with its own loaders and its own
    // system collection.
    factory.reset();
    if (!HostOptions().DirectWrite) return E_NOINTERFACE;
    if (!(iid == IID_IDWriteFactory)) return E_NOINTERFACE;
    factory = new IDWriteFactory;
    return S_OK;
}

HRESULT IDWriteFactory::GetSystemFontCollection(rtl::RefPtr<IDWriteFontCollection>& collection, BOOL) {
    // Made once per factory and then shared, so names that FindFamilyName adds are visible to all
    // formats using this collection.
    if (!FSystem) {
        FSystem = new IDWriteFontCollection;
        FSystem->System = true;
    }
    collection = FSystem;
    return S_OK;
}

HRESULT IDWriteFactory::CreateTextFormat(const rtl::UString& family, IDWriteFontCollection* collection,
                                         DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                                         DWRITE_FONT_STRETCH stretch, FLOAT size, const rtl::UString& locale,
                                         rtl::RefPtr<IDWriteTextFormat>& format) {
    format.reset();
    // The first test also refuses NaN, the second infinity. The family is not looked up here, so
    // an unknown name still gives a format; the font is chosen when Font is first called.
    if (!(size > 0) || !std::isfinite(size) || weight < 1 || weight > 999) return E_INVALIDARG;
    rtl::RefPtr<IDWriteTextFormat> f(new IDWriteTextFormat);
    f->Family = family;
    if (collection) f->Collection = collection;
    else GetSystemFontCollection(f->Collection);
    f->Weight = weight;
    f->Style = style;
    f->Stretch = stretch;
    f->FontSize = size;
    f->Locale = locale;
    format = f;
    return S_OK;
}

HRESULT IDWriteFactory::CreateTextLayout(const char16_t* text, UINT32 length, IDWriteTextFormat* format,
                                         FLOAT maxWidth, FLOAT maxHeight, rtl::RefPtr<IDWriteTextLayout>& layout) {
    layout.reset();
    if (!format || (!text && length)) return E_INVALIDARG;
    if (!(maxWidth >= 0) || !(maxHeight >= 0)) return E_INVALIDARG;
    rtl::RefPtr<IDWriteTextLayout> l(new IDWriteTextLayout);
    // The layout takes a copy of the format's settings, so later changes to the format do not
    // reach it.
    l->Family = format->Family;
    l->Collection = format->Collection;
    l->Weight = format->Weight;
    l->Style = format->Style;
    l->Stretch = format->Stretch;
    l->FontSize = format->FontSize;
    l->Locale = format->Locale;
    l->WordWrapping = format->WordWrapping;
    l->ReadingDirection = format->ReadingDirection;
    l->Alignment = format->Alignment;
    l->LineSpacingMethod = format->LineSpacingMethod;
    l->LineSpacing = format->LineSpacing;
    l->Baseline = format->Baseline;
    // Comes after the copies above, so family, size, weight and style already agree with the
    // format whose font is shared.
    l->ShareFont(*format);
    // Null text is allowed with length 0 and is replaced by a literal, because assign needs a
    // valid pointer.
    l->Text.assign(text ? text : u"", length);
    l->MaxWidth = maxWidth;
    l->MaxHeight = maxHeight;
    layout = l;
    return S_OK;
}

HRESULT IDWriteFactory::CreateTypography(rtl::RefPtr<IDWriteTypography>& typography) {
    typography = new IDWriteTypography;
    return S_OK;
}

HRESULT IDWriteFactory::RegisterFontFileLoader(IDWriteFontFileLoader* loader) {
    if (!loader) return E_INVALIDARG;
    // Loaders are told apart by address, and each can be registered once.
    // CreateCustomFontFileReference accepts only loaders from this list, so registration has to
    // come first.
    for (auto& l : FFileLoaders)
        if (l.get() == loader) return DWRITE_E_ALREADYREGISTERED;
    FFileLoaders.emplace_back(loader);
    return S_OK;
}

HRESULT IDWriteFactory::UnregisterFontFileLoader(IDWriteFontFileLoader* loader) {
    for (auto it = FFileLoaders.begin(); it != FFileLoaders.end(); ++it)
        if (it->get() == loader) {
            // Erasing invalidates the iterator, so the method returns at once. One removal is
            // enough because duplicates are never stored.
            FFileLoaders.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT IDWriteFactory::RegisterFontCollectionLoader(IDWriteFontCollectionLoader* loader) {
    if (!loader) return E_INVALIDARG;
    for (auto& l : FCollectionLoaders)
        if (l.get() == loader) return DWRITE_E_ALREADYREGISTERED;
    FCollectionLoaders.emplace_back(loader);
    return S_OK;
}

// A loader that is not in the list, null included, gives E_INVALIDARG and changes nothing.
HRESULT IDWriteFactory::UnregisterFontCollectionLoader(IDWriteFontCollectionLoader* loader) {
    for (auto it = FCollectionLoaders.begin(); it != FCollectionLoaders.end(); ++it)
        if (it->get() == loader) {
            FCollectionLoaders.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT IDWriteFactory::CreateCustomFontFileReference(const void* key, UINT32 keySize, IDWriteFontFileLoader* loader,
                                                      rtl::RefPtr<IDWriteFontFile>& file) {
    file.reset();
    if (!loader || (!key && keySize)) return E_INVALIDARG;
    // The key is opaque to the factory: its bytes are copied here and given back to the loader
    // when the file is read.
    const bool known = std::any_of(FFileLoaders.begin(), FFileLoaders.end(),
                                   [&](const rtl::RefPtr<IDWriteFontFileLoader>& l) { return l.get() == loader; });
    if (!known) return E_INVALIDARG;
    rtl::RefPtr<IDWriteFontFile> f(new IDWriteFontFile);
    const auto* k = static_cast<const uint8_t*>(key);
    f->Key.assign(k, k + keySize);
    f->Loader = loader;
    file = f;
    return S_OK;
}

// Asks the loader for its font files, reads each one and registers it with the raster engine, then
// lists the families found. An error from the enumerator ends the call with no collection, while a
// file that cannot be read is skipped. If none is usable, the result is an empty collection and
// S_OK.
HRESULT IDWriteFactory::CreateCustomFontCollection(IDWriteFontCollectionLoader* loader, const void* key,
                                                   UINT32 keySize, rtl::RefPtr<IDWriteFontCollection>& collection) {
    collection.reset();
    const bool known = std::any_of(FCollectionLoaders.begin(), FCollectionLoaders.end(),
                                   [&](const rtl::RefPtr<IDWriteFontCollectionLoader>& l) { return l.get() == loader; });
    if (!loader || !known) return E_INVALIDARG;
    rtl::RefPtr<IDWriteFontFileEnumerator> files;
    HRESULT hr = loader->CreateEnumeratorFromKey(this, key, keySize, files);
    if (FAILED(hr)) return hr;
    if (!files) return E_FAIL;
    rtl::RefPtr<IDWriteFontCollection> c(new IDWriteFontCollection);
    for (;;) {
        BOOL has = 0;
        hr = files->MoveNext(has);
        if (FAILED(hr)) return hr;
        if (!has) break;
        rtl::RefPtr<IDWriteFontFile> file;
        if (FAILED(files->GetCurrentFontFile(file)) || !file || !file->Loader) continue;
        rtl::RefPtr<IDWriteFontFileStream> stream;
        if (FAILED(file->Loader->CreateStreamFromKey(file->Key.data(), UINT32(file->Key.size()), stream)) || !stream)
            continue;
        UINT64 size = 0;
        // Checked before reading, so an empty or oversized file is never requested from the
        // stream.
        if (FAILED(stream->GetFileSize(size)) || size == 0 || size > kMaxFontFileBytes) continue;
        const void* start = nullptr;
        void* context = nullptr;
        if (FAILED(stream->ReadFileFragment(start, 0, size, context)) || !start) continue;
        const auto* bytes = static_cast<const uint8_t*>(start);
        // The bytes belong to the stream and are valid only until the fragment is released, so
        // they are copied first.
        std::vector<uint8_t> data(bytes, bytes + size);
        stream->ReleaseFileFragment(context);
        // What is not a font is left out.
        const rtl::UString family = gfx::FontDataFamily(data);
        // The family had to be read before this line, because the data is moved away here. A file
        // registered earlier counts as success, so a second collection with the same file still
        // lists its family.
        if (family.empty() || !RegisterFontData(std::move(data), family)) continue;
        // Regular and bold files of one family share its name, which is listed once, compared
        // without regard to case.
        if (std::none_of(c->Families.begin(), c->Families.end(),
                         [&](const rtl::UString& f) { return rtl::AnsiSameText(f, family); }))
            c->Families.push_back(family);
    }
    collection = c;
    return S_OK;
}

}  // namespace qmt::d2d
