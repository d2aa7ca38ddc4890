/*
 * Provides a canvas class that measures text with real font faces, so that layout gets true
 * widths. The canvas class hands out fonts through a cache it creates on first use; each font
 * looks up its face and metrics when SetFont runs, and MeasureString then measures with that face.
 * Fonts, canvases and their class objects are tied together by the StaticClass and ClassType
 * pairs.
 */
#include "support/measuring_canvas.h"
#include <algorithm>
#include <mutex>
#include "gfx/text.h"

namespace qmt::test {

using namespace qmt::rtl;

// --- TMeasuringFont

const THtFontClass& TMeasuringFont::StaticClass() {
    struct TCls : THtFontClass {
        using THtFontClass::THtFontClass;
        THtFont* Create(const THtCanvasClass* ACanvasClass) const override {
            auto* f = new TMeasuringFont(ACanvasClass);
            f->AfterConstruction();
            return f;
        }
    };
    static const TCls cls("TMeasuringFont", &THtFont::StaticClass());
    return cls;
}
const THtFontClass* TMeasuringFont::ClassType() const { return &StaticClass(); }

void TMeasuringFont::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    THtFont::SetFont(NewFamily, NewHeight, NewStyle, AScale);
    gfx::TFontDesc desc;
    // An empty family falls back to a fixed one, and a negative height is raised to 0 before the
    // lookup.
    desc.Family = NewFamily.empty() ? UString(u"Liberation Sans") : NewFamily;
    desc.SizePx = std::max(NewHeight, 0.0f);
    // Bold is tested first, so a style with both bold and light gets 700.
    desc.Weight = NewStyle.Contains(hfsBold) ? 700 : NewStyle.Contains(hfsLight) ? 300 : 400;
    desc.Italic = NewStyle.Contains(hfsItalic);
    Face = gfx::FindFont(desc);
    const gfx::TFontMetrics& m = Face->Metrics();
    RealName = Face->FaceFamily();
    Ascent = float(m.Ascent);
    Descent = float(m.Descent);
    LineHeight = float(m.Ascent + m.Descent + m.LineGap);
    // The typical widths are measured with the face just found, so they have to follow FindFont.
    SpaceWidth = float(gfx::MeasureText(Face, u" "));
    FixedCharWidth = float(gfx::MeasureText(Face, u"0"));
    MinCharWidth = float(gfx::MeasureText(Face, u"i"));
    Fixed = m.FixedPitch;
}

// --- TMeasuringCanvasClass

TMeasuringCanvasClass::~TMeasuringCanvasClass() = default;

THtCanvas* TMeasuringCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    // The smart pointer frees the canvas if AfterConstruction throws; on success, release hands
    // ownership to the caller.
    std::unique_ptr<TMeasuringCanvas> c(new TMeasuringCanvas(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtFontClass* TMeasuringCanvasClass::FontClass() const { return &TMeasuringFont::StaticClass(); }
const THtMatrixClass* TMeasuringCanvasClass::MatrixClass() const { return &THtCustomMatrix::StaticClass(); }
const THtPathClass* TMeasuringCanvasClass::PathClass() const { return &THtCustomPath::StaticClass(); }

THtFontCache& TMeasuringCanvasClass::Cache() const {
    // Built once even when several threads ask together, and not before the first request for a
    // font.
    std::call_once(fCacheOnce, [this] { fCache = std::make_unique<THtFontCache>(this); });
    return *fCache;
}

THtFont* TMeasuringCanvasClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style,
                                        float ScaleFactor) const {
    return Cache().GetFont(FontName, Size, Style, ScaleFactor);
}

bool TMeasuringCanvasClass::HasFont(const UString& FontName) const { return gfx::FontFamilyExists(FontName); }

float TMeasuringCanvasClass::MeasureString(const UString& s, const THtFont* Font, float, int32_t AFirstChar,
                                           int32_t ALength) const {
    // Counts every call, also those that return 0 below.
    ++MeasureCount;
    // The class's own fonts, told apart by their class object: cheaper than a cast per run.
    const auto* f = Font && Font->ClassType() == &TMeasuringFont::StaticClass()
                        ? static_cast<const TMeasuringFont*>(Font)
                        : dynamic_cast<const TMeasuringFont*>(Font);
    if (!f || !f->Face || ALength <= 0) return 0;
    // AFirstChar counts from 1 and the range is clipped to the string. For hello with first 2 and
    // length 3, last is 4, so three characters from offset 1 are measured. Starting at 0 with
    // length 3 leaves only characters 1 and 2. The sums use 64 bits, so a huge length cannot
    // overflow.
    const int64_t first = std::max<int64_t>(AFirstChar, 1);
    const int64_t last = std::min<int64_t>(int64_t(AFirstChar) + ALength - 1, int64_t(s.size()));
    if (last < first) return 0;
    return float(gfx::MeasureText(f->Face, s, size_t(first - 1), size_t(last - first + 1)));
}

// --- TMeasuringCanvas

TMeasuringCanvasClass& TMeasuringCanvas::StaticClass() {
    // One class object serves all these canvases, so the font cache and MeasureCount are shared
    // and carry over from one document to the next.
    static TMeasuringCanvasClass cls("TMeasuringCanvas", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* TMeasuringCanvas::ClassType() const { return &StaticClass(); }

}  // namespace qmt::test
