// Font faces found through fontconfig or registered privately, sized in pixels,
// with their metrics. Lookups are cached and safe from several threads; a TFont
// never changes once made and is shared.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "rtl/ustring.h"

typedef struct hb_font_t hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace qmt::gfx {

struct TFontDesc {
    rtl::UString Family;
    double SizePx = 16;      // em size in pixels
    int32_t Weight = 400;    // 100..900: 300 light, 400 normal, 700 bold
    bool Italic = false;
};

// In pixels; positions are below the baseline when positive (y down).
struct TFontMetrics {
    double Ascent = 0, Descent = 0, LineGap = 0;
    double UnderlinePosition = 0, UnderlineThickness = 0;
    double StrikeoutPosition = 0, StrikeoutThickness = 0;  // strike-out position is negative (above)
    double XHeight = 0, CapHeight = 0;
    double AvgCharWidth = 0, MaxCharWidth = 0;
    // The face's Windows cell: what lies above and below the baseline for
    // clipping (OS/2 usWinAscent and usWinDescent; hhea when there is no OS/2).
    double WinAscent = 0, WinDescent = 0;
    // What the typographic line adds below that cell (never negative).
    double WinLineGap = 0;
    bool FixedPitch = false;
};

struct TFontFace;  // the unsized face, shared by every size

class TFont {
public:
    TFont(std::shared_ptr<TFontFace> face, const TFontDesc& requested);
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const TFontDesc& Requested() const { return FRequested; }
    double SizePx() const { return FRequested.SizePx; }
    // The family of the face actually used ("Liberation Sans" for "Arial").
    const rtl::UString& FaceFamily() const;
    int32_t FaceWeight() const;
    bool FaceItalic() const;
    const TFontMetrics& Metrics() const { return FMetrics; }
    bool HasChar(uint32_t codePoint) const;

    // For the engine's own text units.
    hb_font_t* HbFont() const { return FHbFont; }
    cairo_font_face_t* CairoFace() const;
    // Subpixel units per pixel in HarfBuzz positions.
    static constexpr int32_t kUnitsPerPixel = 256;
    // Unique to this font for the life of the process (never 0): what the
    // engine's caches key on, since a later font may take a freed one's address.
    uint64_t Serial() const { return FSerial; }

private:
    std::shared_ptr<TFontFace> FFace;
    TFontDesc FRequested;
    TFontMetrics FMetrics;
    hb_font_t* FHbFont = nullptr;
    uint64_t FSerial = 0;
};

using TFontRef = std::shared_ptr<const TFont>;

// The best face for the description; never null (an unknown family gives
// fontconfig's default face). Windows family names resolve to metric-compatible faces.
TFontRef FindFont(const TFontDesc& desc);
// A face of the same size and style that has the character, preferring the
// base font's family; null when no installed face has it.
TFontRef FindFallbackFont(const TFont& base, uint32_t codePoint);
// Whether the family is installed, registered privately, or a Windows name
// that resolves to an installed face (fontconfig itself always answers something).
bool FontFamilyExists(rtl::UStringView family);
// Installed and private families, sorted, each once.
std::vector<rtl::UString> FontFamilies();
// Registers a font (TrueType, OpenType, WOFF, WOFF2 where FreeType supports it)
// under the family name; false with a reason when the data is not a usable font.
bool AddPrivateFontFile(const std::string& fileName, rtl::UStringView family, std::string* error = nullptr);
bool AddPrivateFontData(std::vector<uint8_t> data, rtl::UStringView family, std::string* error = nullptr);
// The bytes of a font file: only a regular file of 1 to MaxBytes bytes is
// read (a device or a pipe would block or never end); false otherwise.
bool ReadFontFile(const std::string& fileName, std::vector<uint8_t>& data, size_t maxBytes);
// The family name a font file gives itself (its first face); empty when the
// data is not a usable font.
rtl::UString FontDataFamily(const std::vector<uint8_t>& data);

}  // namespace qmt::gfx
