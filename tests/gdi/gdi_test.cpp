// Device contexts: logical fonts and their metrics, font enumeration, pixel
// transfers and the classic button frames.
#include "gdi/gdi.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Checks font metrics and enumeration, pixel transfers between contexts, and the frames of
// buttons. The font tests build a font from a face and a height, select it into a context from
// GetDC and compare what the context reports with fixed numbers, so they depend on which fonts the
// named faces resolve to. The transfer and frame tests work on TImageDC, an image with its own
// context, and read the resulting pixels back directly. Fonts are deselected before they are
// deleted throughout.
HFONT MakeFont(const char16_t* Face, LONG Height) {
    LOGFONTW lf;
    lf.lfHeight = Height;
    SetFaceName(lf, Face);
    return CreateFontIndirectW(&lf);
}

// Restores the previous font before returning, so the caller may delete Font straight away.
TEXTMETRICW MetricsOf(HFONT Font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    return tm;
}

TEST(GdiFonts, MetricsFollowTheCellAndReportPitchTheInvertedWay) {
    struct TCase {
        const char16_t* Face;
        LONG Height;
        LONG Ascent, Descent;
        // TMPF_FIXED_PITCH means the opposite of its name: the bit is set for a variable-pitch
        // font and clear for a monospaced one.
        bool VariableBit;
    };
    // Liberation Sans (for Arial) has a cell of 1854 + 434 on an em of 2048.
    const TCase cases[] = {{u"Arial", -16, 14, 3, true},
                           {u"Arial", -32, 29, 7, true},
                           {u"DejaVu Sans Mono", -16, 15, 4, false},
                           {u"Courier New", -16, 13, 5, false}};
    for (const TCase& c : cases) {
        HFONT f = MakeFont(c.Face, c.Height);
        const TEXTMETRICW tm = MetricsOf(f);
        EXPECT_EQ(tm.tmAscent, c.Ascent) << rtl::Utf16ToUtf8(c.Face) << c.Height;
        EXPECT_EQ(tm.tmDescent, c.Descent) << rtl::Utf16ToUtf8(c.Face);
        // The height is the sum of the rounded parts. Arial at 16 gives 14 + 3 = 17, whereas
        // rounding the whole cell of 17.875 would give 18.
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, c.VariableBit) << rtl::Utf16ToUtf8(c.Face);
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
        DeleteObject(f);
    }
    // A positive height asks for the cell.
    HFONT cell = MakeFont(u"Arial", 23);
    // The em has to be worked back from the cell, 23 * 2048 / 2288 = 20.6, and rounding on the way
    // may cost one pixel.
    EXPECT_NEAR(MetricsOf(cell).tmHeight, 23, 1);
    DeleteObject(cell);
}

TEST(GdiFonts, ExtentsMeasureTheSelectedFont) {
    HDC dc = GetDC(nullptr);
    HFONT f = MakeFont(u"DejaVu Sans Mono", -20);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE one, four;
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"W", 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"iiii", 4, &four));
    // The narrow letter must advance as far as the wide one; 2 pixels are allowed for rounding
    // over the four characters.
    EXPECT_NEAR(four.cx, 4 * one.cx, 2);  // a monospaced face
    EXPECT_EQ(one.cy, MetricsOf(f).tmHeight);
    SIZE none;
    // An empty string succeeds with zero width, while a null string with a count of 3 is refused.
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"", 0, &none));
    EXPECT_EQ(none.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, nullptr, 3, &none));
    SelectObject(dc, old);
    DeleteObject(f);
}

struct TEnumResult {
    std::vector<std::u16string> Names;
    std::vector<DWORD> Types;
    // With 0 the enumeration runs to its end, because Collect compares after adding a name and the
    // count is then at least 1.
    size_t StopAfter = 0;
};

// Data carries the address of a TEnumResult through the callback's integer parameter. Returning 0
// stops the enumeration and 1 continues it, and EnumFontFamiliesExW passes on the last value
// returned, which is how the test tells a full run from a stopped one.
int32_t Collect(const ENUMLOGFONTEXW* lf, const NEWTEXTMETRICEXW*, DWORD Type, LPARAM Data) {
    auto* r = reinterpret_cast<TEnumResult*>(Data);
    r->Names.push_back(FaceName(lf->elfLogFont));
    r->Types.push_back(Type);
    return r->Names.size() == r->StopAfter ? 0 : 1;
}

TEST(GdiFonts, EnumerationReportsScalableFamiliesAndStopsWhenAsked) {
    TEnumResult all;
    LOGFONTW any;
    EXPECT_EQ(EnumFontFamiliesExW(GetDC(nullptr), &any, Collect, LPARAM(&all), 0), 1);
    EXPECT_GT(all.Names.size(), 3u);
    for (DWORD t : all.Types) EXPECT_EQ(t, TRUETYPE_FONTTYPE);
    EXPECT_NE(std::find(all.Names.begin(), all.Names.end(), u"DejaVu Sans"), all.Names.end());
    TEnumResult two;
    two.StopAfter = 2;
    EXPECT_EQ(EnumFontFamiliesExW(GetDC(nullptr), &any, Collect, LPARAM(&two), 0), 0);
    EXPECT_EQ(two.Names.size(), 2u);
    TEnumResult one;
    LOGFONTW named;
    // The lower-case face must still match, and the single name reported is in the font's own
    // spelling.
    SetFaceName(named, u"dejavu sans mono");
    EnumFontFamiliesExW(GetDC(nullptr), &named, Collect, LPARAM(&one), 0);
    EXPECT_EQ(one.Names, std::vector<std::u16string>{u"DejaVu Sans Mono"});
}

// --- transfers

struct TImageDC {
    explicit TImageDC(int32_t W, int32_t H, uint32_t Color) : Image(W, H), DC(CreateImageDC(&Image)) { Image.Clear(Color); }
    ~TImageDC() { DeleteDC(DC); }
    // Declared before DC on purpose: members are initialised in this order, so the surface exists
    // when CreateImageDC takes its address.
    gfx::TImageSurface Image;
    HDC DC;
};

TEST(GdiTransfers, BlitsCopyStretchAndBlendClippedToBothImages) {
    TImageDC src(4, 4, 0xFFFF0000), dst(10, 10, 0xFFFFFFFF);
    src.Image.SetPixel(3, 3, 0x80000080);  // half-transparent blue, premultiplied
    // Half of the 4 x 4 block falls off the top left, so the visible 2 x 2 part takes source
    // pixels 2..3. Destination (0, 0) gets source (2, 2), and (1, 1) gets the half-transparent (3,
    // 3).
    EXPECT_TRUE(BitBlt(dst.DC, -2, -2, 4, 4, src.DC, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Image.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(dst.Image.Pixel(1, 1), 0x80000080u);  // copied as it is
    EXPECT_EQ(dst.Image.Pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_FALSE(BitBlt(dst.DC, 0, 0, 4, 4, src.DC, 0, 0, 0x00EE0086));  // only copies
    // Off the far edges of the destination, and from before the source's start.
    TImageDC edge(10, 10, 0xFFFFFFFF);
    // Only 2 x 2 pixels fit at the far corner, and the request would also read source column 4,
    // which does not exist. Destination (9, 9) gets source (2, 2).
    EXPECT_TRUE(BitBlt(edge.DC, 8, 8, 4, 4, src.DC, 1, 1, SRCCOPY));
    EXPECT_EQ(edge.Image.Pixel(7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(edge.Image.Pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(edge.Image.Pixel(9, 9), 0xFFFF0000u);
    // The source starts at (-2, -1), so its first pixel lands on destination (2, 1) and the pixels
    // before that keep their white.
    EXPECT_TRUE(BitBlt(edge.DC, 0, 0, 4, 4, src.DC, -2, -1, SRCCOPY));
    EXPECT_EQ(edge.Image.Pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(edge.Image.Pixel(2, 1), 0xFFFF0000u);
    EXPECT_EQ(edge.Image.Pixel(3, 3), 0xFFFF0000u);
    EXPECT_EQ(edge.Image.Pixel(4, 4), 0xFFFFFFFFu);
    EXPECT_TRUE(BitBlt(edge.DC, 0, 0, 4, 4, src.DC, 4, 0, SRCCOPY));  // nothing of the source: no failure
    // Each source pixel covers 4 x 4, and the last one ends at 2 + 8 - 1 = 9, the image's final
    // row and column.
    EXPECT_TRUE(StretchBlt(dst.DC, 2, 2, 8, 8, src.DC, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.Image.Pixel(9, 9), 0xFFFF0000u);
    BLENDFUNCTION half;
    half.SourceConstantAlpha = 128;
    TImageDC white(2, 2, 0xFFFFFFFF);
    EXPECT_TRUE(AlphaBlend(white.DC, 0, 0, 2, 2, src.DC, 3, 3, 1, 1, half));
    // Without per-pixel alpha the source counts as opaque blue (0x80 of it): half of it over white.
    EXPECT_NEAR(int(white.Image.Pixel(0, 0) & 255), 128 + 64, 2);
    // Now the pixel's own alpha counts as well: 0x80 scaled by 128 / 255 is about 64. White keeps
    // 255 - 64 = 191 of its red, and the blue source adds none.
    half.AlphaFormat = AC_SRC_ALPHA;
    TImageDC white2(2, 2, 0xFFFFFFFF);
    AlphaBlend(white2.DC, 0, 0, 2, 2, src.DC, 3, 3, 1, 1, half);
    EXPECT_NEAR(int((white2.Image.Pixel(0, 0) >> 16) & 255), 255 - 64, 2);
    // A context onto itself, overlapping.
    TImageDC self(6, 1, 0xFFFFFFFF);
    self.Image.SetPixel(0, 0, 0xFF000000);
    // The ranges overlap by four pixels. Copying left to right in place would carry the black
    // pixel along the whole row, so a white (2, 0) shows that the source was read as it was before
    // the call.
    BitBlt(self.DC, 1, 0, 5, 1, self.DC, 0, 0, SRCCOPY);
    EXPECT_EQ(self.Image.Pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(self.Image.Pixel(2, 0), 0xFFFFFFFFu);
}

TEST(GdiFrames, ButtonFramesShowTheirStates) {
    auto draw = [](UINT State) {
        // The image starts as 0, fully transparent, so an undrawn pixel cannot pass for one of the
        // opaque colours expected below. The pair holds the centre, where the well and tick are,
        // and the middle of the left edge.
        TImageDC dc(13, 13, 0);
        RECT r{0, 0, 13, 13};
        EXPECT_TRUE(DrawFrameControl(dc.DC, &r, DFC_BUTTON, State));
        return std::make_pair(dc.Image.Pixel(6, 6), dc.Image.Pixel(0, 6));
    };
    EXPECT_EQ(draw(DFCS_BUTTONCHECK).first, 0xFFFFFFFFu);               // an empty white well
    EXPECT_EQ(draw(DFCS_BUTTONCHECK).second, 0xFFA0A0A0u);              // a sunken grey edge
    EXPECT_NE(draw(DFCS_BUTTONCHECK | DFCS_CHECKED).first, 0xFFFFFFFFu);  // the tick
    EXPECT_EQ(draw(DFCS_BUTTONCHECK | DFCS_INACTIVE).first, 0xFFF0F0F0u);
    EXPECT_EQ(draw(DFCS_BUTTONPUSH).second, 0xFFFFFFFFu);  // a raised edge
    EXPECT_EQ(draw(DFCS_BUTTONPUSH | DFCS_PUSHED).second, 0xFF696969u);
    TImageDC dc(4, 4, 0);
    RECT r{0, 0, 4, 4};
    // A kind other than DFC_BUTTON must be reported as a failure.
    EXPECT_FALSE(DrawFrameControl(dc.DC, &r, 3, 0));
}

}  // namespace
