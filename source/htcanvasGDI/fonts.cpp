// Fonts of the device-context canvas: the platform font behind each, its
// metrics and width cache, measuring, font files from style sheets, the
// unit's shared objects.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include "gfx/font.h"
#include "gfx/gfxtypes.h"
#include "htcanvasGDI/internal.h"
#include "rtl/rtlmath.h"
#include "rtl/stringlist.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;

namespace {

// Font files larger than this are not fonts a page should make us read.
constexpr int64_t kMaxFontFileBytes = int64_t(32) << 20;

// Objects shared by the canvas and its fonts, each made on first use and released by
// FreeUnitObjects. PixelBitmap stays selected into Pixel. CacheLock guards FontCache.
struct TUnitObjects {
    HDC MeasureDC = nullptr;
    HDC Pixel = nullptr;
    HBITMAP PixelBitmap = nullptr;
    std::unique_ptr<THtFontCache> FontCache;
    std::mutex CacheLock;
};

TUnitObjects& UnitObjects() {
    static TUnitObjects objects;
    return objects;
}

// The family a font's bytes give themselves, registered under it and under
// FontName; false when the bytes are no font.
bool RegisterFontBytes(const UString& FontName, std::vector<uint8_t> Data) {
    const UString family = gfx::FontDataFamily(Data);
    if (family.empty()) return false;
    // Data is not moved here because the second registration still needs it. Names that differ
    // only in case count as one and are registered once.
    if (!FontName.empty() && AnsiLowerCase(FontName) != AnsiLowerCase(family) && !gfx::AddPrivateFontData(Data, FontName))
        return false;
    return gfx::AddPrivateFontData(std::move(Data), family);
}

// The local file a font source names: a path, or a "file:" URL; empty for
// any other URL.
std::string FontFilePath(const UString& FontFile) {
    UString s = FontFile;
    // A colon at index 1 is a drive letter, not a scheme: "C:\a.ttf" is taken as a path, while
    // "http:" is recognised as a URL.
    size_t colon = s.find(u':');
    const bool scheme = colon != UString::npos && colon > 1 &&
                        std::all_of(s.begin(), s.begin() + ptrdiff_t(colon), [](UChar c) {
                            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                                   c == u'+' || c == u'-' || c == u'.';
                        });
    if (scheme) {
        if (LowerCase(s.substr(0, colon)) != u"file") return {};
        s = s.substr(colon + 1);
        if (s.rfind(u"//", 0) == 0) {
            s = s.substr(2);
            const size_t slash = s.find(u'/');
            if (slash == UString::npos) return {};
            const UString host = LowerCase(s.substr(0, slash));
            if (!host.empty() && host != u"localhost") return {};
            s = s.substr(slash);
        }
        // Percent escapes of the URL.
        std::string bytes = Utf16ToUtf8(s), out;
        // Decoding works on UTF-8 bytes, so "%C3%A9" becomes the two bytes of one letter. A
        // percent sign without two hex digits after it is kept as it is.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '%' && i + 2 < bytes.size() && std::isxdigit(uint8_t(bytes[i + 1])) &&
                std::isxdigit(uint8_t(bytes[i + 2]))) {
                out += char(std::stoi(bytes.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += bytes[i];
            }
        }
        return out;
    }
    // A plain path is not decoded: a percent sign in it belongs to the file name.
    return Utf16ToUtf8(s);
}

int32_t AddFaceName(const ENUMLOGFONTEXW* LogFont, const NEWTEXTMETRICEXW*, DWORD FontType, LPARAM Data) {
    const UString name = FaceName(LogFont->elfLogFont);
    // Names starting with "@" are the variants for vertical writing, and fonts other than TrueType
    // are skipped.
    if (!name.empty() && name[0] != u'@' && (FontType & TRUETYPE_FONTTYPE))
        reinterpret_cast<TStrings*>(Data)->Add(name);
    // A non-zero result keeps the enumeration going.
    return 1;
}

}  // namespace

namespace htcanvasGDI_internal {

// Returns a shared device context holding one pixel of Color. The next call recolours that same
// pixel, so use the result before calling again, and do not delete it.
HDC PixelDC(uint32_t Color) {
    TUnitObjects& u = UnitObjects();
    if (!u.Pixel) {
        u.Pixel = CreateCompatibleDC(nullptr);
        u.PixelBitmap = CreateCompatibleBitmap(u.Pixel, 1, 1);
        SelectBitmap(u.Pixel, u.PixelBitmap);
    }
    u.PixelBitmap->Image->SetPixel(0, 0, gfx::Premultiply(Color));
    return u.Pixel;
}

// With Make false the result is null until some call has made the cache. Cls counts only for the
// call that makes it.
THtFontCache* FontCache(const THtCanvasClass* Cls, bool Make) {
    TUnitObjects& u = UnitObjects();
    std::lock_guard lock(u.CacheLock);
    if (!u.FontCache && Make) u.FontCache = std::make_unique<THtFontCache>(Cls);
    return u.FontCache.get();
}

void FreeUnitObjects() {
    TUnitObjects& u = UnitObjects();
    u.FontCache.reset();
    // The context goes before its bitmap, since GDI does not delete a bitmap that is still
    // selected. The handles are then cleared so that later calls make new ones; those handed out
    // before are no longer valid.
    if (u.Pixel) DeleteDC(u.Pixel);
    if (u.PixelBitmap) DeleteBitmap(u.PixelBitmap);
    u.Pixel = nullptr;
    u.PixelBitmap = nullptr;
    if (u.MeasureDC) DeleteDC(u.MeasureDC);
    u.MeasureDC = nullptr;
}

}  // namespace htcanvasGDI_internal

HDC GDIMeasureDC() {
    TUnitObjects& u = UnitObjects();
    if (!u.MeasureDC) u.MeasureDC = CreateCompatibleDC(nullptr);
    return u.MeasureDC;
}

// --- THtFontGDI

THtFont* THtFontGDIClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* f = new THtFontGDI(ACanvasClass);
    f->AfterConstruction();
    return f;
}

const THtFontGDIClass& THtFontGDI::StaticClass() {
    static const THtFontGDIClass cls("THtFontGDI", &THtFont::StaticClass());
    return cls;
}
const THtFontClass* THtFontGDI::ClassType() const { return &StaticClass(); }

// Widths finds its records by the string s inside each TWidthRec, hence the field offset.
THtFontGDI::THtFontGDI(const THtCanvasClass* ACanvasClass)
    : THtFont(ACanvasClass), Font(std::make_unique<vcl::TFont>()),
      Widths(16, true, HtClassFieldOffset<&TWidthRec::s>(), nullptr) {
    Scale = 1;
}

THtFontGDI::~THtFontGDI() = default;

vcl::TFontStyles THtFontGDI::HTFontStyletoFontStyle(THtFontStyles Style) {
    vcl::TFontStyles s;
    if (Style.Contains(hfsBold)) s += vcl::fsBold;
    if (Style.Contains(hfsItalic)) s += vcl::fsItalic;
    if (Style.Contains(hfsStrikeOut)) s += vcl::fsStrikeOut;
    return s;
}

// Sets the platform font, then reads back what it really took: the height is rounded, so 13.4 is
// kept as 13. Cached widths belong to the old face and are dropped.
void THtFontGDI::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    THtFont::SetFont(NewFamily, NewHeight, NewStyle, AScale);
    Font->SetName(NewFamily);
    // A scale of zero leaves the former one in place.
    if (AScale != 0) Scale = AScale;
    // A negative height asks for the height of the characters, not of the whole cell.
    Font->SetHeight(-Round32(NewHeight));
    Font->SetStyle(HTFontStyletoFontStyle(NewStyle));
    Font->SetColor(vcl::TColor(Color2Win(Color)));
    RealName = Font->Name();
    Size = float(std::abs(Font->Size()));
    Height = float(std::abs(Font->Height()));
    Widths.Clear(16);
    GetMetrics();
    // The font still has its unscaled height here. With Height 16 and Scale 1.5 this sets it to 24
    // and measures again.
    CheckScale(Scale);
}

void THtFontGDI::SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) {
    // Compared before the base class is called, while Color still holds the old value.
    if (NewColor != Color) Font->SetColor(vcl::TColor(Color2Win(NewColor)));
    THtFont::SetColor(NewColor, NewOpacity, NewTextDecorationColor);
}

// Resizes the platform font for scale x and returns true if that changed it.
bool THtFontGDI::CheckScale(float x) {
    if (x != 1) Fixed = false;
    const int32_t h = Round32(x * Height);
    // Scales that round to the same height share one font, and Scale then keeps its value: Height
    // 10 at 1.04 is still 10.
    if (std::abs(Font->Height()) == h) return false;
    Font->SetHeight(-h);
    Scale = x;
    GetMetrics();
    return true;
}

// Measures the platform font at its scaled height and divides by Scale, so the results are in
// unscaled units.
void THtFontGDI::GetMetrics() {
    HDC dc = GDIMeasureDC();
    const HGDIOBJ old = SelectObject(dc, Font->Handle());
    TEXTMETRICW tm;
    SIZE i{}, is{};
    // The space is measured as "i " less "i", from the two extents taken here.
    const bool ok = GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, u"i", 1, &i) &&
                    GetTextExtentPoint32W(dc, u"i ", 2, &is);
    // The context is shared, so the font must not stay selected in it.
    SelectObject(dc, old);
    if (ok) {
        // Despite its name, TMPF_FIXED_PITCH is set for fonts of variable pitch, hence the test
        // for zero.
        Fixed = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
        // Guards the divisions below against a scale near zero.
        if (Scale < 0.01f) {
            Ascent = Descent = LineHeight = MinCharWidth = 0;
        } else {
            Ascent = float(tm.tmAscent) / Scale;
            Descent = float(tm.tmDescent) / Scale;
            LineHeight = float(tm.tmHeight + tm.tmExternalLeading) / Scale;
            MinCharWidth = float(i.cx) / Scale;
            // Cut to a whole number: 7 pixels at scale 1.5 give 4, not 4.67.
            SpaceWidth = float(Trunc(double(is.cx - i.cx) / Scale));
        }
        if (Fixed) FixedCharWidth = SpaceWidth;
        return;
    }
    // Estimates from the height alone when measuring failed. A font height of 20 at scale 2 gives
    // an ascent of 8, a descent of 2 and a line height of 11.
    if (Scale < 0.01f) {
        Ascent = Descent = LineHeight = MinCharWidth = 0;
    } else {
        const float h = float(std::abs(Font->Height()));
        Ascent = 0.8f * h / Scale;
        Descent = 0.2f * h / Scale;
        LineHeight = 1.1f * h / Scale;
        MinCharWidth = h / Scale;
    }
    SpaceWidth = MinCharWidth;
}

// --- the canvas class's fonts and measuring

void THtCanvasGDIClass::RegisterCustomFont(const UString& FontName, const UString& FontFile) const {
    const std::string path = FontFilePath(FontFile);
    // Only regular files: a device or a pipe would block or never end.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > kMaxFontFileBytes)
        return;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(size_t(st.st_size));
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) return;
    RegisterFontBytes(FontName, std::move(data));
}

void THtCanvasGDIClass::RegisterCustomFontData(const UString& FontName, TStream* FontStream) const {
    if (!FontStream) return;
    const int64_t size = FontStream->Size();
    bool ok = size > 0 && size <= kMaxFontFileBytes;
    if (ok) {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        // The stream is read from its start, wherever the caller left it. The size limit also
        // keeps the cast to int32_t in range.
        FontStream->SetPosition(0);
        FontStream->ReadBuffer(data.data(), int32_t(size));
        ok = RegisterFontBytes(FontName, std::move(data));
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        RaiseLastOSError();
    }
}

void THtCanvasGDIClass::GetFonts(TStrings* List) const {
    if (!List) return;
    LOGFONTW lf;
    // DEFAULT_CHARSET asks for the fonts of all character sets.
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(GetDC(nullptr), &lf, AddFaceName, reinterpret_cast<LPARAM>(List), 0);
}

THtFont* THtCanvasGDIClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style,
                                    float ScaleFactor) const {
    return FontCache(this, true)->GetFont(FontName, Size, Style, ScaleFactor);
}

bool THtCanvasGDIClass::HasFont(const UString& FontName) const {
    // Asking for a font does not create the cache; without one the answer is false.
    THtFontCache* c = FontCache(this, false);
    return c && c->HasFont(FontName);
}

// Width of part of s in unscaled units. AFirstChar counts from 1, and a negative ALength means up
// to the end: for 5 characters, 3 and -1 measure the last three.
float THtCanvasGDIClass::MeasureString(const UString& s, const THtFont* AFont, float Scale, int32_t AFirstChar,
                                       int32_t ALength) const {
    // The const is cast away because measuring fills the width cache and may resize the font.
    auto* font = const_cast<THtFontGDI*>(dynamic_cast<const THtFontGDI*>(AFont));
    if (!font || s.empty() || ALength == 0) return 0;
    const int32_t len = int32_t(s.size());
    if (ALength < 0) ALength = len - AFirstChar + 1;
    const int32_t first = std::max(1, AFirstChar);
    // Clamps the length to what is left of the string, so a range that runs past the end is
    // shortened.
    ALength = std::min(ALength, len - first + 1);
    if (ALength <= 0) return 0;
    const UStringView text(s.data() + (first - 1), size_t(ALength));
    TObject* found = nullptr;
    TWidthRec* rec = font->Widths.Find(text, found) ? static_cast<TWidthRec*>(found) : nullptr;
    // The key is the text alone, so a record made at another scale is measured again and
    // overwritten below.
    if (rec && rec->scale == Scale) return rec->width;
    // This must leave Widths untouched, as rec may point into it and is written to afterwards.
    font->CheckScale(Scale);
    HDC dc = GDIMeasureDC();
    const HGDIOBJ old = SelectObject(dc, font->Font->Handle());
    SIZE size{};
    float width = 0;
    if (GetTextExtentPoint32W(dc, text.data(), ALength, &size)) width = Scale < 0.01f ? 0 : float(size.cx) / Scale;
    else width = float(ALength) * font->SpaceWidth;
    SelectObject(dc, old);
    if (!rec) {
        // A font measured this much starts its cache afresh.
        if (font->Widths.Count() >= THtFontGDI::kMaxCachedWidths) font->Widths.Clear(16);
        auto r = std::make_unique<TWidthRec>();
        r->s = UString(text);
        rec = r.get();
        // The list takes over the record; rec still points to it for the two assignments below.
        font->Widths.AddObject(r.release());
    }
    rec->width = width;
    rec->scale = Scale;
    return width;
}

}  // namespace qmt
