// Fonts: the font object with its metrics and width cache, the private fonts
// of style sheets, the measuring object, and the canvas class's font and
// measuring functions.
#include <algorithm>
#include <cmath>
#include <mutex>
#include "htcanvasGDIP/internal.h"
#include "htmlgraph.h"
#include "htmlpars.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;
using namespace qmt::htcanvasGDIP_internal;

namespace {

// A font's width cache is emptied when it grows past this many texts, or
// when its texts hold more than this many units.
constexpr size_t kMaxCachedWidths = 10000;
// Counted in addition to the number of texts, so a few very long texts can also trigger the
// emptying in MeasureString.
constexpr size_t kMaxCachedWidthUnits = 1 << 24;
// Style sheet fonts larger than this are not read.
constexpr int64_t kMaxFontDataBytes = int64_t(64) << 20;

// The unit's process-wide objects, made on first use, freed by the
// finalization. The holder itself is never destroyed: a program that ends
// without the finalization must not free fonts after the font engine is gone.
struct TUnitObjects {
    // Stays null until the first GetFont of the canvas class, so HasFont answers false before
    // then.
    std::unique_ptr<THtFontCache> FontCache;
    // Stays null until a style sheet font is registered. MakeFont tests for null and for an empty
    // set before it looks up a family.
    std::unique_ptr<TGPPrivateFonts> PrivateFonts;
    std::unique_ptr<TGPMeasureClass> Measure;
};
TUnitObjects& UnitObjects() {
    // The static is a reference to a heap object, so there is no destructor to run at exit.
    // FreeUnitObjects empties the members but leaves the holder, and each member can be made again
    // afterwards.
    static TUnitObjects& u = *new TUnitObjects;
    return u;
}

// Underline has no bit here: it is left out of the engine font, just as MakeFont leaves it out for
// system fonts.
int32_t GPStyle(THtFontStyles Style) {
    return (Style.Contains(hfsBold) ? FontStyleBold : 0) | (Style.Contains(hfsItalic) ? FontStyleItalic : 0) |
           (Style.Contains(hfsStrikeOut) ? FontStyleStrikeout : 0);
}

// Width of a text with the measuring object's typographic format in a small box.
float TypographicWidth(const UString& s, const TGPFont& Font) {
    // The typographic format leaves trailing spaces out of the box, so the width of a space cannot
    // be measured alone. ReadMetrics puts it between two letters for that reason.
    TGPRectF box;
    GPMeasure()->G->MeasureString(s.c_str(), int32_t(s.size()), &Font, {0, 0, 100, 100},
                                  TGPStringFormat::GenericTypographic(), &box);
    return box.Width;
}

}  // namespace

// Turns edges into origin and size: left 10, top 20, right 110, bottom 50 becomes x 10, y 20,
// width 100, height 30.
TGPRectF htcanvasGDIP::R2R(const TRectF& R) { return {R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top}; }

// --- THtFontGP

THtFont* THtFontGPClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* f = new THtFontGP(ACanvasClass);
    // Called after the constructor has finished, when virtual calls already reach the final class.
    // Nothing here keeps the pointer that is returned.
    f->AfterConstruction();
    return f;
}

// There must be one class object only: OwnObject recognises a font by comparing the address that
// ClassType returns with this one.
const THtFontGPClass& THtFontGP::StaticClass() {
    static const THtFontGPClass cls("THtFontGP", &THtFont::StaticClass());
    return cls;
}
const THtFontClass* THtFontGP::ClassType() const { return &StaticClass(); }

THtFontGP::THtFontGP(const THtCanvasClass* ACanvasClass)
    : THtFont(ACanvasClass),
      B(std::make_unique<vcl::TBitmap>()) {
    // Nothing is drawn on this one-pixel bitmap. Its canvas supplies a device context in which
    // system fonts are selected and measured.
    B->SetPixelFormat(vcl::pf32bit);
    B->SetSize(1, 1);
}

THtFontGP::~THtFontGP() = default;

vcl::TFontStyles THtFontGP::HTFontStyletoFontStyle(THtFontStyles Style) {
    vcl::TFontStyles r;
    if (Style.Contains(hfsBold)) r = r + vcl::TFontStyles{vcl::fsBold};
    if (Style.Contains(hfsItalic)) r = r + vcl::TFontStyles{vcl::fsItalic};
    if (Style.Contains(hfsUnderline)) r = r + vcl::TFontStyles{vcl::fsUnderline};
    if (Style.Contains(hfsStrikeOut)) r = r + vcl::TFontStyles{vcl::fsStrikeOut};
    return r;
}

void THtFontGP::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    const UString family = NewFamily.empty() ? UString(u"Arial") : NewFamily;
    // Compared before the base class stores the new values, because afterwards they would always
    // look equal. If MakeFont throws, the stored family, height and style are still the previous
    // ones.
    if (!Font || family != fFamily || NewHeight != Height || NewStyle != Style) MakeFont(family, NewHeight, NewStyle);
    THtFont::SetFont(family, NewHeight, NewStyle, AScale);
    // Makes the brush when the font has none yet, using the colours already stored.
    SetColor(Color, Opacity, TextDecorationColor);
}

void THtFontGP::MakeFont(const UString& Family, float NewHeight, THtFontStyles NewStyle) {
    Custom = false;
    // Heights from style sheets may be anything; the font engine takes up to a few thousand pixels.
    const float height = std::isfinite(NewHeight) ? std::clamp(NewHeight, 1.0f, 4096.0f) : 16.0f;
    std::unique_ptr<TGPFontFamily> priv;
    if (TGPPrivateFonts* p = UnitObjects().PrivateFonts.get(); p && !p->Empty()) priv.reset(p->GetFont(Family));
    std::unique_ptr<TGPFont> font;
    if (priv) {
        Custom = true;
        // ReadMetrics returns early for private fonts, so Fixed and MinCharWidth have to be set
        // here. The narrowest character is estimated as a third of the height, 8 for a height of
        // 24.
        Fixed = false;
        font = std::make_unique<TGPFont>(priv.get(), height, GPStyle(NewStyle), UnitPixel);
        Size = font->GetSize();
        MinCharWidth = height / 3;
    } else {
        vcl::TFont* vf = B->Canvas()->Font();
        // The underline is taken away while the engine font is made and measured, and given back
        // to the canvas's font at the end.
        THtFontStyles noUnderline = NewStyle - THtFontStyles{hfsUnderline};
        vf->SetName(Trim(Family));
        // A negative height asks for a character height; a positive one would mean the line cell
        // with its internal leading. A height of 15.6 is requested as -16.
        vf->SetHeight(-Round32(height));
        vf->SetStyle(HTFontStyletoFontStyle(noUnderline));
        // The engine font is built from whatever font the device context holds, so name, height
        // and style must be set before this line.
        font = std::make_unique<TGPFont>(B->Canvas()->Handle());
        if (font->GetLastStatus() != Ok) {
            // Only the name changes on the second try; height and style stay as requested. If
            // Arial fails too, the font cannot be made.
            vf->SetName(u"Arial");
            font = std::make_unique<TGPFont>(B->Canvas()->Handle());
            if (font->GetLastStatus() != Ok) throw Exception(u"Invalid font parameter");
        }
        Size = float(std::abs(vf->Size()));
    }
    Font = std::move(font);
    // The name of the family actually in use, which may differ from the requested one after a
    // substitution or the fallback to Arial.
    RealName = Font->FamilyName();
    // Cached widths belong to the previous font and would give wrong results for the new one.
    Widths = {};
    // Must follow the assignment of Font, from which it reads, and precede the return of the
    // underline below.
    ReadMetrics(height, priv != nullptr);
    if (!priv) B->Canvas()->Font()->SetStyle(HTFontStyletoFontStyle(NewStyle));
}

void THtFontGP::ReadMetrics(float NewHeight, bool Private) {
    TGPFontFamily family;
    Font->GetFamily(&family);
    const int32_t style = Font->GetStyle();
    const float ascent = family.GetCellAscent(style), descent = family.GetCellDescent(style);
    TGPGraphics g(B->Canvas()->Handle());
    LineHeight = Font->GetHeight(&g);
    if (ascent + descent != 0) {
        // Shares the line height out in the ratio of the family's design units, so that the two
        // parts add up to LineHeight. With ascent 1600, descent 400 and a line height of 20 they
        // become 16 and 4.
        Ascent = ascent * LineHeight / (ascent + descent);
        Descent = descent * LineHeight / (ascent + descent);
    } else {
        // A family without cell metrics would cause a division by zero, so fixed shares of the
        // requested height are used.
        Ascent = 0.8f * NewHeight;
        Descent = 0.2f * NewHeight;
    }
    // The letters cancel out and the space between them remains.
    SpaceWidth = TypographicWidth(u"Z Z", *Font) - TypographicWidth(u"ZZ", *Font);
    // The canvas does not hold the private font, so the device metrics below would describe a
    // different one.
    if (Private) return;
    gdi::HDC dc = B->Canvas()->Handle();
    gdi::TEXTMETRICW tm;
    gdi::GetTextMetricsW(dc, &tm);
    // The bit is set for variable pitch.
    Fixed = (tm.tmPitchAndFamily & gdi::TMPF_FIXED_PITCH) == 0;
    if (Fixed) Ascent = std::ceil(Ascent);
    gdi::SIZE i;
    gdi::GetTextExtentPoint32W(dc, u"i", 1, &i);
    MinCharWidth = float(i.cx);
    // In a fixed-pitch font a space is as wide as any other narrow character, and MeasureString
    // multiplies this value by the text length.
    FixedCharWidth = SpaceWidth;
}

void THtFontGP::SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) {
    const uint32_t decoration = NewTextDecorationColor != 0 ? NewTextDecorationColor : NewColor;
    // Building a brush is skipped when nothing changes. A decoration colour of 0 stands for the
    // text colour in this comparison.
    if (Brush && NewColor == Color && NewOpacity == Opacity && decoration == TextDecorationColor) return;
    // The colour's own alpha counts as well as the opacity: rgba() and transparent text.
    const float opacity = std::isfinite(NewOpacity) ? std::clamp(NewOpacity, 0.0f, 1.0f) : 1.0f;
    // Example: colour 0x80FF0000 with opacity 0.5 gives alpha 128 * 0.5 = 64, so the brush gets
    // 0x40FF0000.
    const uint32_t alpha = uint32_t(Round32(double(NewColor >> 24) * opacity));
    delete Brush;
    // Cleared before the new brush is made, so that an exception in Create leaves no pointer to
    // the deleted one.
    Brush = nullptr;
    Brush = THtBrushGP::StaticClass().Create(alpha << 24 | (NewColor & 0xFFFFFFu));
    // Stores the colour and opacity as they were given, not the combined alpha, so the next call
    // can compare them with its arguments.
    THtFont::SetColor(NewColor, NewOpacity, NewTextDecorationColor);
}

// --- TGPPrivateFonts

TGPPrivateFonts::TGPPrivateFonts() = default;
TGPPrivateFonts::~TGPPrivateFonts() = default;

void TGPPrivateFonts::Register(const UString& FontName, std::unique_ptr<TGPPrivateFontCollection> Collection) {
    // A file that gave no family names nothing.
    if (Collection->GetFamilyCount() == 0) return;
    // FontNames and Fonts run in parallel: the index of a name is the index of its collection.
    // Both must grow together, and names are stored in lower case because the lookups lower
    // theirs.
    FontNames.Add(AnsiLowerCase(FontName));
    Fonts.push_back(std::move(Collection));
}

void TGPPrivateFonts::AddFont(const UString& FontName, const UString& FontUrl) {
    // The first font registered under a name stays; later ones are ignored without reading the
    // file.
    if (FontNames.IndexOf(AnsiLowerCase(FontName)) >= 0) return;
    auto c = std::make_unique<TGPPrivateFontCollection>();
    c->AddFontFile(FontUrl);
    Register(FontName, std::move(c));
}

void TGPPrivateFonts::AddFontData(const UString& FontName, TStream* FontData) {
    if (!FontData || FontNames.IndexOf(AnsiLowerCase(FontName)) >= 0) return;
    const int64_t size = FontData->Size();
    if (size <= 0 || size > kMaxFontDataBytes) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The whole stream is read, wherever its position was. The size limit above also keeps the
    // size within the 32-bit count that ReadBuffer takes.
    FontData->SetPosition(0);
    FontData->ReadBuffer(bytes.data(), int32_t(size));
    auto c = std::make_unique<TGPPrivateFontCollection>();
    c->AddMemoryFont(bytes.data(), int32_t(bytes.size()));
    Register(FontName, std::move(c));
}

// The caller owns the family returned; null means that the name is not registered. The family is
// found by the registered name, whatever the font file calls itself, and only the first family of
// the file is used.
TGPFontFamily* TGPPrivateFonts::GetFont(const UString& FontName) const {
    const int32_t i = FontNames.IndexOf(AnsiLowerCase(FontName));
    if (i < 0) return nullptr;
    const TGPPrivateFontCollection& c = *Fonts[size_t(i)];
    auto* family = new TGPFontFamily();
    int32_t found = 0;
    c.GetFamilies(1, family, &found);
    return family;
}

// --- TGPMeasureClass

TGPMeasureClass::TGPMeasureClass() : B(std::make_unique<vcl::TBitmap>()) {
    B->SetPixelFormat(vcl::pf32bit);
    B->SetSize(1, 1);
    // The graphics object works on the device context of B, so B has to live as long as G.
    G = std::make_unique<TGPGraphics>(B->Canvas()->Handle());
    G->SetSmoothingMode(SmoothingModeAntiAlias);
    // The generic format is shared by everyone who asks for it, so a copy is changed instead.
    SF.reset(TGPStringFormat::GenericTypographic()->Clone());
    SF->SetTrimming(StringTrimmingNone);
    SF->SetAlignment(StringAlignmentNear);
    // Unlike the plain typographic format, this one counts trailing spaces and never breaks the
    // line, so the width is that of the whole run.
    SF->SetFormatFlags(StringFormatFlagsNoClip | StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces |
                       StringFormatFlagsNoFitBlackBox);
    // One region for the one character range that MeasureString asks for; its results are written
    // straight into this storage.
    regions.resize(1);
    CR = {0, 1};
    SF->SetMeasurableCharacterRanges(1, &CR);
}

TGPMeasureClass::~TGPMeasureClass() = default;

void TGPMeasureClass::SetScale(float Value) {
    if (Value == 0 || Value == fScale) return;
    // Scaling multiplies the present transform: without the reset, a scale of 2 followed by 3
    // would measure at 6. A value of 0 is ignored and the old scale stays.
    G->ResetTransform();
    G->ScaleTransform(Value, Value);
    fScale = Value;
}

TGPMeasureClass* GPMeasure() {
    if (!UnitObjects().Measure) UnitObjects().Measure = std::make_unique<TGPMeasureClass>();
    return UnitObjects().Measure.get();
}

// --- the canvas class's fonts and measuring

void THtCanvasGPClass::RegisterCustomFont(const UString& FontName, const UString& FontFile) const {
    if (!UnitObjects().PrivateFonts) UnitObjects().PrivateFonts = std::make_unique<TGPPrivateFonts>();
    UnitObjects().PrivateFonts->AddFont(FontName, FontFile);
}

void THtCanvasGPClass::RegisterCustomFontData(const UString& FontName, TStream* FontStream) const {
    if (!UnitObjects().PrivateFonts) UnitObjects().PrivateFonts = std::make_unique<TGPPrivateFonts>();
    UnitObjects().PrivateFonts->AddFontData(FontName, FontStream);
}

namespace {
int32_t EnumFontsProc(const gdi::ENUMLOGFONTEXW* LogFont, const gdi::NEWTEXTMETRICEXW*, gdi::DWORD FontType,
                      gdi::LPARAM Data) {
    const UString name = gdi::FaceName(LogFont->elfLogFont);
    // Names beginning with @ are the vertical variants of other fonts and are left out, as are
    // fonts that are not TrueType.
    if ((FontType & gdi::TRUETYPE_FONTTYPE) && !name.empty() && name[0] != u'@')
        reinterpret_cast<TStrings*>(Data)->Add(name);
    // A nonzero result makes the enumeration go on to the next font.
    return 1;
}
}  // namespace

void THtCanvasGPClass::GetFonts(TStrings* List) const {
    if (!List) return;
    gdi::HDC dc = gdi::GetDC(nullptr);
    gdi::LOGFONTW lf;
    gdi::EnumFontFamiliesExW(dc, &lf, EnumFontsProc, reinterpret_cast<gdi::LPARAM>(List), 0);
    gdi::ReleaseDC(nullptr, dc);
}

THtFont* THtCanvasGPClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const {
    THtFontCache* cache = nullptr;
    {
        // Layout may ask from several threads; the cache locks itself once made.
        static std::mutex lock;
        // Held only while the cache is made or fetched; the lookup itself runs after it is
        // released.
        std::lock_guard<std::mutex> g(lock);
        if (!UnitObjects().FontCache) UnitObjects().FontCache = std::make_unique<THtFontCache>(this);
        cache = UnitObjects().FontCache.get();
    }
    return cache->GetFont(FontName, Size, Style, ScaleFactor);
}

bool THtCanvasGPClass::HasFont(const UString& FontName) const {
    return UnitObjects().FontCache && UnitObjects().FontCache->HasFont(FontName);
}

float THtCanvasGPClass::MeasureString(const UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                                      int32_t ALength) const {
    const auto* font = OwnObject<const THtFontGP>(Font);
    const int32_t len = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    // AFirstChar counts from 1, and -1 means up to the end: for five characters starting at 2, the
    // length is 5 - 2 + 1 = 4.
    if (ALength == -1) ALength = len - AFirstChar + 1;
    if (s.empty() || ALength <= 0 || !font || !font->Font) return 0;
    // What lies outside the text is not measured.
    const int32_t first = std::clamp(AFirstChar, 1, len);
    // With five characters, a start of 4 and a length of 10, two characters are measured.
    ALength = std::min(ALength, len - first + 1);
    UStringView text(s.data() + (first - 1), size_t(ALength));
    // Wide characters do not take the fixed width.
    if (font->Fixed && !HasChinese(text)) return float(ALength) * font->FixedCharWidth;
    UString spaced;
    if (text.find(u'\u00A0') != UStringView::npos) {
        // No-break spaces are measured as plain spaces. The view is then moved to this copy, which
        // must live until the function returns.
        spaced = UString(text);
        std::replace(spaced.begin(), spaced.end(), u'\u00A0', u' ');
        text = spaced;
    }
    auto& widths = const_cast<gfx::TKeptTable<THtFontGP::TMeasuredWidth>&>(font->Widths);
    const gfx::TWidthKey key = gfx::PlainTextKey(text);
    THtFontGP::TMeasuredWidth* kept = widths.Find(THtFontGP::kWidthsOwner, key);
    // The key is the text alone and the scale is kept with the width, so a text has one entry.
    // Measuring it at another scale replaces that entry.
    if (kept && kept->Scale == Scale) return kept->Width;
    TGPMeasureClass* m = GPMeasure();
    m->SetScale(Scale);
    // The text has already been cut to the wanted part, so the range starts at 0 and not at
    // AFirstChar.
    m->CR = {0, ALength};
    m->SF->SetMeasurableCharacterRanges(1, &m->CR);
    m->G->MeasureCharacterRanges(text.data(), ALength, font->Font.get(), {0, 0, 10000, 10000}, m->SF.get(), 1,
                                 m->regions.data());
    TGPRectF bounds;
    m->regions[0].GetBounds(&bounds, m->G.get());
    const float width = bounds.Width;
    if (kept)
        *kept = {width, Scale};
    else
        widths.Add(THtFontGP::kWidthsOwner, key, {width, Scale});
    // Emptied, but kept at its size: a font measured this much fills it again.
    if (widths.Count() > kMaxCachedWidths || widths.Keys.size() > kMaxCachedWidthUnits) widths.Clear();
    return width;
}

void htcanvasGDIP_internal::FreeUnitObjects() {
    // The cache goes first because its fonts may come from the private collections freed next.
    UnitObjects().FontCache.reset();
    UnitObjects().PrivateFonts.reset();
    UnitObjects().Measure.reset();
}

}  // namespace qmt
