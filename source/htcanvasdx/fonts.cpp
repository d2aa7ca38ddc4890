// Fonts: the text format with its metrics and width cache, the fonts of
// style sheets as a custom font collection, and the canvas class's font and
// measuring functions.
#include <algorithm>
#include <cmath>
#include <mutex>
#include "htcanvasdx/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

namespace {

// A font's width cache is emptied when it grows past this many texts.
constexpr int32_t kMaxCachedWidths = 10000;
// Style sheet fonts larger than this are left out.
constexpr int64_t kMaxFontDataBytes = int64_t(32) << 20;
const UString kLocale = u"en-us";

}  // namespace

// The one place for the objects these functions share, such as the factories, the font cache and
// the custom fonts. They are made on first use by the functions that need them, so a member may
// still be null when it is read directly.
TUnitObjects& htcanvasdx_internal::UnitObjects() {
    // Never destroyed: a program that ends without the finalization must not
    // free fonts after the font engine is gone.
    static TUnitObjects& u = *new TUnitObjects;
    return u;
}

// The pointer is borrowed: UnitObjects keeps the reference. Code that must not create the factory,
// such as the destructor of TDXCustomFonts, reads the member instead of calling this.
IDWriteFactory* htcanvasdx_internal::Factory() {
    TUnitObjects& u = UnitObjects();
    if (!u.DWriteFactory) u.DWriteFactory = DWriteFactory();
    return u.DWriteFactory.get();
}

IDWriteFontCollection* htcanvasdx_internal::SystemFontCollection() {
    TUnitObjects& u = UnitObjects();
    if (!u.SystemFonts) OleCheck(Factory()->GetSystemFontCollection(u.SystemFonts));
    return u.SystemFonts.get();
}

// The kerning feature with parameter 0 switches kerning off. MeasureString applies this typography
// once it exists, so this should run before text is measured: widths cached earlier stay as they
// are until the font's cache is emptied.
void htcanvasdx_internal::CreateGlobalTypography() {
    TUnitObjects& u = UnitObjects();
    RefPtr<IDWriteTypography> t;
    OleCheck(Factory()->CreateTypography(t));
    OleCheck(t->AddFontFeature({DWRITE_FONT_FEATURE_TAG_KERNING, 0}));
    u.Typography = t;
}

// --- THtFontDX

THtFont* THtFontDXClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* f = new THtFontDX(ACanvasClass);
    // Runs after the constructor has finished, so virtual calls made from it reach the complete
    // THtFontDX.
    f->AfterConstruction();
    return f;
}

const THtFontDXClass& THtFontDX::StaticClass() {
    static const THtFontDXClass cls("THtFontDX", &THtFont::StaticClass());
    return cls;
}
const THtFontClass* THtFontDX::ClassType() const { return &StaticClass(); }

// Widths is given the offset of TWidthRec::s, the text under which MeasureString looks up its
// records.
THtFontDX::THtFontDX(const THtCanvasClass* ACanvasClass)
    : THtFont(ACanvasClass), Widths(16, true, HtClassFieldOffset<&TWidthRec::s>(), nullptr) {}

THtFontDX::~THtFontDX() = default;

// Settles on a family in three steps: a style sheet font, then an installed font of that name,
// then a fixed substitute. It then builds the text format and derives the metrics from it.
// NewFamily may be the name a style sheet uses, while RealName ends up as the family in the text
// format.
void THtFontDX::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    THtFont::SetFont(NewFamily, NewHeight, NewStyle, AScale);
    const DWRITE_FONT_STYLE style = NewStyle.Contains(hfsItalic) ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
    // The first match wins, so a style with both bold and light set comes out bold.
    const DWRITE_FONT_WEIGHT weight = NewStyle.Contains(hfsBold)         ? DWRITE_FONT_WEIGHT_BOLD
                                      : NewStyle.Contains(hfsUltraLight) ? DWRITE_FONT_WEIGHT_ULTRA_LIGHT
                                      : NewStyle.Contains(hfsLight)      ? DWRITE_FONT_WEIGHT_LIGHT
                                                                         : DWRITE_FONT_WEIGHT_NORMAL;
    IDWriteFontCollection* collection = nullptr;
    UString family = NewFamily;
    Custom = false;
    TDXCustomFonts* custom = UnitObjects().CustomFonts.get();
    if (custom && custom->HasFont(NewFamily)) {
        collection = custom->GetFontCollection();
        // The custom collection knows a font by the family stored in its data, not by the name it
        // was registered under, so the name is translated before the lookup.
        family = custom->FamilyOf(NewFamily);
        Custom = true;
    }
    uint32_t index = 0;
    BOOL exists = 0;
    // Without a custom collection exists stays 0, which leads straight into the system lookup
    // below.
    if (collection) collection->FindFamilyName(family, index, exists);
    if (!exists) {
        // What the custom fonts lack falls back as any unknown family does.
        collection = SystemFontCollection();
        family = NewFamily;
        Custom = false;
        collection->FindFamilyName(family, index, exists);
        if (!exists) {
            // The substitute is not looked up again. An unknown name such as "Foo" becomes Arial,
            // and "Serif" in any case becomes Times New Roman, unless a family of that name is
            // installed.
            family = SameText(NewFamily, u"serif")       ? u"Times New Roman"
                     : SameText(NewFamily, u"monospace") ? u"Courier New"
                                                         : u"Arial";
        }
    }
    // Heights from style sheets may be anything; the font engine takes up to a few thousand pixels.
    const float height = std::isfinite(NewHeight) ? std::clamp(NewHeight, 1.0f, 4096.0f) : 16.0f;
    RefPtr<IDWriteTextFormat> format;
    OleCheck(Factory()->CreateTextFormat(family, collection, weight, style, DWRITE_FONT_STRETCH_NORMAL, height, kLocale,
                                         format));
    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    Font = format;
    RealName = family;
    // The format's size is in pixels at 96 to the inch and Size is in points: 16 pixels give a
    // Size of 12 and a Height of 16.
    Size = std::fabs(format->GetFontSize() * 72 / 96);
    Height = std::fabs(format->GetFontSize());
    // The cached widths belong to the previous format. They have to go before GetMetrics, which
    // measures a space through the same cache and would otherwise find the old width.
    Widths.Clear(16);
    GetMetrics();
    // The format itself was made with height 1, so Font stays usable for a zero height. The values
    // not listed here, LineHeight among them, keep what was measured at that height.
    if (NewHeight == 0) Size = Height = SpaceWidth = Ascent = Descent = 0;
}

// Needs Font, Size and Height to be set. The face is looked up through the format's own
// collection, so custom and system fonts take the same path. If the family or face is not found,
// the metrics keep their earlier values.
void THtFontDX::GetMetrics() {
    RefPtr<IDWriteFontCollection> collection;
    Font->GetFontCollection(collection);
    uint32_t index = 0;
    BOOL exists = 0;
    if (!collection || FAILED(collection->FindFamilyName(Font->GetFontFamilyName(), index, exists)) || !exists) return;
    RefPtr<IDWriteFontFamily> family;
    RefPtr<IDWriteFont> face;
    if (FAILED(collection->GetFontFamily(index, family)) ||
        FAILED(family->GetFirstMatchingFont(Font->GetFontWeight(), Font->GetFontStretch(), Font->GetFontStyle(), face)))
        return;
    DWRITE_FONT_METRICS m;
    face->GetMetrics(m);
    Fixed = false;
    // Font metrics come in design units. Dividing by the units per em and multiplying by the pixel
    // height scales them; the fallback of 2048 avoids a division by zero.
    const float e = m.designUnitsPerEm ? float(m.designUnitsPerEm) : 2048.0f;
    // The font gives positions below the baseline as negative numbers, and the sign is turned
    // here, so Underline counts downwards while Strike counts upwards. With position -217,
    // thickness 150, 2048 units per em and Size 12, the result is (217 - 75) / 2048 * 16, about
    // 1.1 pixels.
    Underline = (-float(m.underlinePosition) - float(m.underlineThickness) / 2) / e * Size * 96 / 72;
    // A thin line in a small font would truncate to 0 and vanish, so it is at least one pixel
    // high.
    UnderlineHeight = std::max(int32_t(std::trunc(Size * float(m.underlineThickness) / e * 96 / 72)), 1);
    Strike = float(m.strikethroughPosition) / e * Size * 96 / 72;
    RefPtr<IDWriteTextLayout> layout;
    // The huge layout box keeps the text from being limited by width or height.
    OleCheck(Factory()->CreateTextLayout(u"i", 1, Font.get(), 2147483648.0f, 2147483648.0f, layout));
    Ascent = float(m.ascent) / e * Height;
    Descent = float(m.descent) / e * Height;
    DWRITE_LINE_SPACING_METHOD method;
    float spacing = 0, baseline = 0;
    layout->GetLineSpacing(method, spacing, baseline);
    LineSpacing = spacing;
    DWRITE_LINE_METRICS line;
    uint32_t lines = 0;
    // One record is enough, as the layout holds the single line "i".
    layout->GetLineMetrics(&line, 1, lines);
    LineHeight = line.height + LineSpacing;
    DWRITE_TEXT_METRICS tm;
    layout->GetMetrics(tm);
    MinCharWidth = tm.widthIncludingTrailingWhitespace;
    // Goes through MeasureString because it counts trailing whitespace; the plain layout width of
    // a lone space would be 0.
    SpaceWidth = THtCanvasDX::StaticClass().MeasureString(u" ", this, 1, 1, 1);
}

// --- custom fonts

TDXCustomFonts::TDXCustomFonts() {
    // Both loaders have to be registered before GetFontCollection runs, since DirectWrite calls
    // back into them while it builds the collection.
    Loader = new TDWriteFontFileLoader(this);
    ColLoader = new TDWriteFontCollectionLoader(this);
    OleCheck(Factory()->RegisterFontFileLoader(Loader.get()));
    OleCheck(Factory()->RegisterFontCollectionLoader(ColLoader.get()));
}

// Lets go of the collection before the fonts whose bytes it reads. The factory is read from
// UnitObjects and not through Factory(), so that tearing down never creates a new one.
TDXCustomFonts::~TDXCustomFonts() {
    fFontCollection.reset();
    FontList.clear();
    // Destructors do not raise: a loader that is gone already stays gone.
    if (IDWriteFactory* f = UnitObjects().DWriteFactory.get()) {
        f->UnregisterFontFileLoader(Loader.get());
        f->UnregisterFontCollectionLoader(ColLoader.get());
    }
}

// Takes the bytes from the stream's current position to its end. A null or empty stream, too much
// data, or data without a family name is dropped without an error. The list holds pointers, so a
// font keeps its address when the list grows; that address is the key by which DirectWrite asks
// for the font.
void TDXCustomFonts::AddFontStream(const UString& AFontName, TStream* AStream) {
    if (!AStream) return;
    const int64_t size = AStream->Size() - AStream->Position();
    if (size <= 0 || size > kMaxFontDataBytes) return;
    auto font = std::make_unique<TDXCustomFont>();
    font->FontName = AFontName;
    font->FontData.resize(size_t(size));
    // The cast cannot overflow, as the size was limited to 32 MB above.
    AStream->ReadBuffer(font->FontData.data(), int32_t(size));
    font->OwnFamily = gfx::FontDataFamily(font->FontData);
    if (font->OwnFamily.empty()) return;  // not a font
    FontList.push_back(std::move(font));
    fChanged = true;
}

// Rebuilds the collection only after a font was added. The key handed to DirectWrite is the
// address of this object, which the collection loader compares with its Owner. The returned
// pointer is borrowed and is replaced by the next rebuild. fChanged is cleared last, so a failed
// build is tried again.
IDWriteFontCollection* TDXCustomFonts::GetFontCollection() {
    if (!fFontCollection || fChanged) {
        const TDXCustomFonts* self = this;
        RefPtr<IDWriteFontCollection> c;
        OleCheck(Factory()->CreateCustomFontCollection(ColLoader.get(), &self, sizeof self, c));
        fFontCollection = c;
        fChanged = false;
    }
    return fFontCollection.get();
}

// An empty family can stand for "not found" because AddFontStream takes no font without one.
bool TDXCustomFonts::HasFont(const UString& FontName) const { return !FamilyOf(FontName).empty(); }

// A font answers to its registered name and to its own family: one registered as "Body" with the
// family "Foo Sans" gives "Foo Sans" for both. If several fonts match, the one added first wins.
UString TDXCustomFonts::FamilyOf(const UString& FontName) const {
    for (const auto& f : FontList)
        if (AnsiSameText(f->FontName, FontName) || AnsiSameText(f->OwnFamily, FontName)) return f->OwnFamily;
    return UString();
}

// The key holds the address of a font. It is only compared with the fonts in the list and never
// followed, so a key for a font that is gone gives null.
TDXCustomFont* TDXCustomFonts::FontOfKey(const void* key, uint32_t keySize) const {
    if (!key || keySize != sizeof(TDXCustomFont*)) return nullptr;
    TDXCustomFont* p = nullptr;
    std::memcpy(&p, key, sizeof p);
    for (const auto& f : FontList)
        if (f.get() == p) return p;
    return nullptr;
}

// Creates the custom fonts on the first call. SetFont reads the member directly instead, so
// programs without style sheet fonts register no loaders.
TDXCustomFonts* GetDXCustomFonts() {
    TUnitObjects& u = UnitObjects();
    if (!u.CustomFonts) u.CustomFonts = std::make_unique<TDXCustomFonts>();
    return u.CustomFonts.get();
}

// DirectWrite passes back the key that MoveNext gave it for the file. A key that matches no font
// in the list fails.
HRESULT TDWriteFontFileLoader::CreateStreamFromKey(const void* key, uint32_t keySize,
                                                   RefPtr<IDWriteFontFileStream>& stream) {
    stream.reset();
    TDXCustomFont* font = Owner ? Owner->FontOfKey(key, keySize) : nullptr;
    if (!font) return E_FAIL;
    stream = new TDWriteFontResource(font);
    return S_OK;
}

HRESULT TDWriteFontCollectionLoader::CreateEnumeratorFromKey(IDWriteFactory*, const void* key, uint32_t keySize,
                                                             RefPtr<IDWriteFontFileEnumerator>& enumerator) {
    enumerator.reset();
    const TDXCustomFonts* k = nullptr;
    if (!key || keySize != sizeof k) return E_FAIL;
    std::memcpy(&k, key, sizeof k);
    if (k != Owner) return E_FAIL;
    enumerator = new TDWriteFontFileEnumerator(Owner);
    return S_OK;
}

// The enumerator starts before the first font and moves on with each call: with two fonts, two
// calls report a file and the third reports none. Reaching the end is S_OK, not an error. The
// index advances only on success, so a failed font is not skipped.
HRESULT TDWriteFontFileEnumerator::MoveNext(BOOL& hasCurrentFile) {
    hasCurrentFile = 0;
    if (!Owner || fIndex >= int32_t(Owner->FontList.size())) return S_OK;
    const TDXCustomFont* font = Owner->FontList[size_t(fIndex)].get();
    const HRESULT hr = Factory()->CreateCustomFontFileReference(&font, sizeof font, Owner->Loader.get(), fCurrentfile);
    if (FAILED(hr)) return hr;
    hasCurrentFile = fCurrentfile ? 1 : 0;
    ++fIndex;
    return S_OK;
}

HRESULT TDWriteFontFileEnumerator::GetCurrentFontFile(RefPtr<IDWriteFontFile>& fontFile) {
    fontFile = fCurrentfile;
    return S_OK;
}

// Hands out a pointer straight into FontData without copying, so the bytes must neither move nor
// change while DirectWrite uses the font. Of 100 bytes, a read of 10 at offset 90 succeeds and one
// of 11 fails.
HRESULT TDWriteFontResource::ReadFileFragment(const void*& fragmentStart, uint64_t fileOffset, uint64_t fragmentSize,
                                              void*& fragmentContext) {
    fragmentStart = nullptr;
    fragmentContext = nullptr;
    const uint64_t size = Res ? Res->FontData.size() : 0;
    // Compared without adding, so that no offset wraps round.
    if (!Res || fileOffset > size || fragmentSize > size - fileOffset) return E_FAIL;
    fragmentStart = Res->FontData.data() + fileOffset;
    fragmentContext = const_cast<void*>(fragmentStart);
    return S_OK;
}

HRESULT TDWriteFontResource::GetFileSize(uint64_t& fileSize) {
    fileSize = Res ? Res->FontData.size() : 0;
    return Res && !Res->FontData.empty() ? S_OK : E_FAIL;
}

HRESULT TDWriteFontResource::GetLastWriteTime(uint64_t& lastWriteTime) {
    lastWriteTime = 0;
    return S_OK;
}

// --- the canvas class's fonts and measuring

void THtCanvasDXClass::RegisterCustomFontData(const UString& FontName, TStream* FontStream) const {
    // Register a font before SetFont asks for it: a THtFontDX that already fell back to another
    // family keeps that one until it is set again.
    GetDXCustomFonts()->AddFontStream(FontName, FontStream);
}

// Lists the installed families only, without the custom fonts. A family without an en-us name
// appears under its first name, and one that cannot be read is left out.
void THtCanvasDXClass::GetFonts(TStrings* List) const {
    if (!List) return;
    IDWriteFontCollection* c = SystemFontCollection();
    const uint32_t n = c->GetFontFamilyCount();
    for (uint32_t i = 0; i < n; ++i) {
        RefPtr<IDWriteFontFamily> family;
        RefPtr<IDWriteLocalizedStrings> names;
        if (FAILED(c->GetFontFamily(i, family)) || FAILED(family->GetFamilyNames(names))) continue;
        uint32_t index = 0;
        BOOL exists = 0;
        names->FindLocaleName(kLocale, index, exists);
        UString name;
        if (SUCCEEDED(names->GetString(exists ? index : 0, name))) List->Add(name);
    }
}

// The lock covers the creation of the cache, so that only one is made here; the lookup itself runs
// outside it.
THtFont* THtCanvasDXClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const {
    THtFontCache* cache = nullptr;
    {
        static std::mutex lock;
        std::lock_guard<std::mutex> g(lock);
        if (!UnitObjects().FontCache) UnitObjects().FontCache = std::make_unique<THtFontCache>(this);
        cache = UnitObjects().FontCache.get();
    }
    return cache->GetFont(FontName, Size, Style, ScaleFactor);
}

// Answers false until the first GetFont call has made the cache.
bool THtCanvasDXClass::HasFont(const UString& FontName) const {
    return UnitObjects().FontCache && UnitObjects().FontCache->HasFont(FontName);
}

// Character positions count from 1, and a length of -1 means up to the end: for "Hello", start 2
// with -1 measures "ello", and start 4 with length 10 is cut to "lo". Without text, length or a
// usable font the width is 0. The float parameter is ignored.
float THtCanvasDXClass::MeasureString(const UString& s, const THtFont* Font, float, int32_t AFirstChar,
                                      int32_t ALength) const {
    const auto* font = dynamic_cast<const THtFontDX*>(Font);
    const int32_t len = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    if (ALength == -1) ALength = len - AFirstChar + 1;
    if (s.empty() || ALength <= 0 || !font || !font->Font) return 0;
    const int32_t first = std::clamp(AFirstChar, 1, len);
    ALength = std::min(ALength, len - first + 1);
    UString spaced;
    // The view may point into spaced, which therefore has to live as long as text is used.
    const UStringView text = TextAsMeasured(UStringView(s.data() + (first - 1), size_t(ALength)), spaced);
    // Measuring fills the cache even though the font is passed as const, so it changes the font
    // object.
    auto& widths = const_cast<THtObjectDictionary&>(font->Widths);
    TObject* found = nullptr;
    if (widths.Find(text, found)) return static_cast<TWidthRec*>(found)->width;
    RefPtr<IDWriteTextLayout> layout;
    OleCheck(Factory()->CreateTextLayout(text.data(), uint32_t(text.size()), font->Font.get(), 2147483648.0f,
                                         2147483648.0f, layout));
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    if (IDWriteTypography* t = UnitObjects().Typography.get()) layout->SetTypography(t, {0, uint32_t(ALength)});
    DWRITE_TEXT_METRICS m;
    layout->GetMetrics(m);
    // Emptied, but kept at its size: a font measured this much fills it again.
    if (widths.Count() >= kMaxCachedWidths) widths.Clear(kMaxCachedWidths);
    auto r = std::make_unique<TWidthRec>();
    // The record needs its own copy of the text, since the view ends with the caller's string or
    // with spaced.
    r->s = UString(text);
    r->width = m.widthIncludingTrailingWhitespace;
    widths.AddObject(r.release());
    return m.widthIncludingTrailingWhitespace;
}

}  // namespace qmt
