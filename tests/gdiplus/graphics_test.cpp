// The graphics object and its drawing objects: states, transforms, brushes,
// one-line text laid out alike for drawing and measuring, images and fonts.
#include "gdiplus/gdiplus.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>
#include "gfx/codecs.h"

using namespace qmt;
using namespace qmt::gdiplus;

namespace {

// Tests the graphics object with its pens, brushes, fonts, formats and images, mostly by drawing
// on a small white canvas and reading the pixels back. TCanvas joins an image with the graphics
// object that draws on it, and its ink search returns the first and last inked row or column, both
// inclusive, or -1 twice when there is none. The text tests measure a string and draw it with the
// same font and format, then compare the ink with the measured numbers. Calls that must fail are
// checked by the status they return.
struct TCanvas {
    // Members are initialised in the order of their declaration, so Pixels exists before G takes
    // its address and is destroyed after G. Swapping the two declarations would break that.
    TCanvas(int32_t W, int32_t H) : Pixels(W, H), G(&Pixels) { Pixels.Clear(0xFFFFFFFF); }
    uint32_t Px(int x, int y) const { return Pixels.Pixel(x, y); }
    // Rows and columns holding ink (darker than light grey).
    std::pair<int, int> InkRows() const { return Ink(true); }
    std::pair<int, int> InkColumns() const { return Ink(false); }
    // One pair of loops serves both directions: with Rows set, i is y and j is x, otherwise the
    // other way round. A line is left at its first inked pixel, and last moves on with each inked
    // line.
    std::pair<int, int> Ink(bool Rows) const {
        int first = -1, last = -1;
        const int n = Rows ? Pixels.Height() : Pixels.Width(), m = Rows ? Pixels.Width() : Pixels.Height();
        // Only the low byte, blue, is compared. That is enough for black on white, but a pure blue
        // pixel, with 255 there, would count as empty.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j)
                if (((Rows ? Px(j, i) : Px(i, j)) & 255) < 160) {
                    if (first < 0) first = i;
                    last = i;
                    break;
                }
        return {first, last};
    }
    gfx::TImageSurface Pixels;
    TGPGraphics G;
};

TEST(Graphics, RestoringAStateDropsTheOnesSavedAfterIt) {
    TCanvas c(10, 10);
    const GraphicsState outer = c.G.Save();
    c.G.TranslateTransform(5, 0);
    c.G.SetSmoothingMode(SmoothingModeAntiAlias);
    // The number of this inner state is not kept: restoring the outer one has to remove it as
    // well.
    c.G.Save();
    c.G.TranslateTransform(1, 0);
    EXPECT_EQ(c.G.Restore(outer), Ok);
    TGPMatrix m;
    c.G.GetTransform(&m);
    EXPECT_TRUE(m.IsIdentity());
    // The smoothing mode belongs to the saved state just as the transform does.
    EXPECT_EQ(c.G.GetSmoothingMode(), SmoothingModeNone);
    EXPECT_EQ(c.G.Restore(outer), InvalidParameter);  // gone with the restore
    EXPECT_EQ(c.G.Restore(12345), InvalidParameter);
}

TEST(Graphics, TransformsPrependOrAppend) {
    TCanvas c(10, 10);
    c.G.ScaleTransform(2, 2);
    c.G.TranslateTransform(1, 0);                      // prepended: scaled too
    c.G.TranslateTransform(1, 0, MatrixOrderAppend);  // appended: device pixels
    TGPMatrix m;
    c.G.GetTransform(&m);
    TGPPointF p{0, 0};
    m.TransformPoints(&p);
    // The origin moves by 1, is doubled to 2, then moves by 1 device pixel to 3. Prepending both
    // shifts would give 4 and appending both 2.
    EXPECT_FLOAT_EQ(p.X, 3);
    TGPMatrix r;
    r.Rotate(90);
    TGPPointF q{1, 0};
    r.TransformPoints(&q);
    EXPECT_NEAR(q.X, 0, 1e-6);
    EXPECT_NEAR(q.Y, 1, 1e-6);  // clockwise with y down
    // The determinant is 0, so there is no inverse, and Invert has to report that.
    TGPMatrix singular(0, 0, 0, 0, 1, 1);
    EXPECT_EQ(singular.Invert(), InvalidParameter);
}

TEST(Graphics, APathGradientRunsFromItsCentreToItsBoundaryOnly) {
    TCanvas c(40, 40);
    TGPGraphicsPath circle;
    // A circle of radius 20 that touches the canvas edges and leaves the corners outside.
    circle.AddEllipse(0, 0, 40, 40);
    TGPPathGradientBrush b(&circle);
    const ARGB colors[] = {0xFF0000FF, 0xFFFF0000};  // boundary blue, centre red
    // Position 0 is the boundary and 1 the centre, so the first colour belongs to the edge.
    const float positions[] = {0, 1};
    b.SetInterpolationColors(colors, positions, 2);
    c.G.FillRectangle(&b, 0, 0, 40, 40);
    EXPECT_GT((c.Px(20, 20) >> 16) & 255, 240u);
    // About 1.5 pixels inside the edge, 1.5 / 20 = 0.075 of the way to the centre, so blue is
    // still near 236.
    EXPECT_GT(c.Px(20, 1) & 255, 200u);
    EXPECT_EQ(c.Px(1, 1), 0xFFFFFFFFu);  // outside the path: untouched
}

TEST(Graphics, TextureBrushesTileTheirTransformedImage) {
    TCanvas c(20, 4);
    TGPBitmap tile(2, 1);
    tile.MutableSurface()->SetPixel(0, 0, 0xFF000000);
    tile.MutableSurface()->SetPixel(1, 0, 0xFFFFFFFF);
    TGPTextureBrush b(&tile);
    b.TranslateTransform(1, 0);
    b.ScaleTransform(2, 1);  // applies first: a tile of 4 pixels
    c.G.FillRectangle(&b, 0, 0, 20, 4);
    // Scaled images are filtered: dark and light, not exact.
    const bool dark[] = {false, true, true, false, false, true};
    for (int x = 0; x < 6; ++x) EXPECT_EQ((c.Px(x, 2) & 255) < 128, dark[x]) << x;
}

TEST(Graphics, InsetPensStrokeClosedShapesInside) {
    TCanvas c(30, 30);
    TGPPen pen(0xFF000000, 4);
    c.G.DrawRectangle(&pen, 10, 10, 10, 10);  // centred: 8 .. 12 on the left edge
    EXPECT_EQ(c.Px(8, 15), 0xFF000000u);
    // The 4 wide pen is centred on 10 and covers columns 8 to 11, so 12 is the first one free.
    EXPECT_EQ(c.Px(12, 15), 0xFFFFFFFFu);
    TCanvas inset(30, 30);
    pen.SetAlignment(PenAlignmentInset);
    inset.G.DrawRectangle(&pen, 10, 10, 10, 10);  // inside: 10 .. 14
    EXPECT_EQ(inset.Px(9, 15), 0xFFFFFFFFu);
    EXPECT_EQ(inset.Px(13, 15), 0xFF000000u);
    EXPECT_EQ(inset.Px(14, 15), 0xFFFFFFFFu);
    // An open line has no inside, so the inset pen stays centred: 2 less and plus 2 covers rows 0
    // to 3.
    inset.G.DrawLine(&pen, 0, 2, 30, 2);  // open: on its line
    EXPECT_EQ(inset.Px(5, 0), 0xFF000000u);
}

TEST(Graphics, DashesScaleWithThePenWidth) {
    TGPPen pen(0xFF000000, 2);
    pen.SetDashStyle(DashStyleDash);
    // Dash lengths are multiples of the pen width: 3 and 1 times 2 give 6 and 2.
    EXPECT_EQ(pen.Stroke().Dashes, (std::vector<double>{6, 2}));
    pen.SetWidth(0);  // a hairline strokes one unit
    EXPECT_EQ(pen.Stroke().Width, 1);
    // A dash length of 0 is refused, even beside a valid one.
    const float custom[] = {1, 0};
    EXPECT_EQ(pen.SetDashPattern(custom, 2), InvalidParameter);
}

// --- text

TEST(GraphicsText, TheFirstBaselineIsTheLayoutTopPlusTheCellAscent) {
    TCanvas c(200, 60);
    TGPFont font(u"Arial", 40, FontStyleRegular, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    const TGPSolidBrush black(0xFF000000);
    // The typographic format adds no padding around the text, so the baseline can be worked out
    // from the layout's top alone.
    c.G.DrawString(u"HH", -1, &font, {10, 5, 180, 50}, TGPStringFormat::GenericTypographic(), &black);
    const float baseline = 5 + font.CellAscent();
    // The font's cell ascent is 1854 of 2048 units to the em: 40 * 1854 / 2048 is about 36.2
    // pixels, which puts the baseline near 41.2.
    EXPECT_NEAR(font.CellAscent(), 40 * 1854 / 2048.0, 0.01);
    const auto [top, bottom] = c.InkRows();
    // bottom is the last inked row, so + 1 gives its lower edge, where an H stands on the
    // baseline.
    EXPECT_NEAR(bottom + 1, baseline, 1.0);
    EXPECT_NEAR(baseline - top, 40 * 1409 / 2048.0, 1.5);  // the capital's height
}

TEST(GraphicsText, CharacterRangesAreWhereTheCharactersAreDrawn) {
    TCanvas c(300, 40);
    TGPFont font(u"Arial", 20, FontStyleRegular, UnitPixel);
    TGPStringFormat format(StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces);
    // Start and length: "abc", "def" and all 8 characters with the trailing space.
    const TGPCharacterRange ranges[] = {{0, 3}, {4, 3}, {0, 8}};
    format.SetMeasurableCharacterRanges(3, ranges);
    const TGPRectF layout{10, 0, 280, 40};
    TGPRegion regions[3];
    ASSERT_EQ(c.G.MeasureCharacterRanges(u"abc def ", 8, &font, layout, &format, 3, regions), Ok);
    TGPRectF first, second, all;
    regions[0].GetBounds(&first);
    regions[1].GetBounds(&second);
    regions[2].GetBounds(&all);
    // The first range begins at the layout's left edge, with no padding before it.
    EXPECT_FLOAT_EQ(first.X, 10);
    EXPECT_GT(second.X, first.X + first.Width);
    // The right end of the second range is a position on the canvas; less the layout's left of 10
    // it becomes a width and can be compared with all.Width.
    EXPECT_GT(all.Width, second.X + second.Width - 10);  // the trailing space counts
    // The drawn ink lies in the ranges, and nothing in the space between the words.
    const TGPSolidBrush black(0xFF000000);
    c.G.DrawString(u"abc def ", 8, &font, layout, &format, &black);
    const auto [left, right] = c.InkColumns();
    EXPECT_GE(left + 1, first.X);
    EXPECT_LE(right, second.X + second.Width + 1);
    // Begins and ends a pixel inside the gap, so the soft edge of a neighbouring glyph does not
    // count.
    for (int x = int(first.X + first.Width) + 1; x < int(second.X) - 1; ++x)
        for (int y = 0; y < 40; ++y) EXPECT_EQ(c.Px(x, y), 0xFFFFFFFFu) << x;
    // Without the trailing-space flag the space is not measured.
    TGPStringFormat tight(StringFormatFlagsNoWrap);
    tight.SetMeasurableCharacterRanges(1, &ranges[2]);
    c.G.MeasureCharacterRanges(u"abc def ", 8, &font, layout, &tight, 1, regions);
    TGPRectF cut;
    regions[0].GetBounds(&cut);
    EXPECT_LT(cut.Width, all.Width);
    // A range past the text is refused.
    const TGPCharacterRange beyond{6, 5};
    tight.SetMeasurableCharacterRanges(1, &beyond);
    EXPECT_EQ(c.G.MeasureCharacterRanges(u"abc def ", 8, &font, layout, &tight, 1, regions), InvalidParameter);
}

TEST(GraphicsText, RightToLeftAlignsRightAndEllipsisFitsTheBox) {
    TCanvas c(300, 40);
    TGPFont font(u"Arial", 16, FontStyleRegular, UnitPixel);
    TGPStringFormat rtl(StringFormatFlagsDirectionRightToLeft | StringFormatFlagsNoWrap);
    TGPRectF box;
    c.G.MeasureString(u"abc", 3, &font, {10, 0, 200, 40}, &rtl, &box);
    // Right to left puts the text against the right side of the layout: 10 + 200 = 210.
    EXPECT_NEAR(box.X + box.Width, 210, 0.01);
    TGPStringFormat cut(StringFormatFlagsNoWrap);
    cut.SetTrimming(StringTrimmingEllipsisCharacter);
    c.G.MeasureString(u"a rather long line of text", -1, &font, {0, 0, 60, 40}, &cut, &box);
    EXPECT_LE(box.Width, 60);
    // The lower bound makes sure the ellipsis is not cut far too early: the text has to use most
    // of the 60 pixels.
    EXPECT_GT(box.Width, 40);
    // What is drawn is the shortened text, as measured.
    const TGPSolidBrush black(0xFF000000);
    c.G.DrawString(u"a rather long line of text", -1, &font, {0, 0, 60, 40}, &cut, &black);
    const auto [left, right] = c.InkColumns();
    EXPECT_LE(left, 2);
    EXPECT_LE(right, 60);
    EXPECT_GT(right, 40);
}

TEST(GraphicsText, FamiliesAndFontsReportTheirCell) {
    const TGPFontFamily arial(u"Arial");
    ASSERT_TRUE(arial.IsAvailable());
    EXPECT_EQ(arial.GetEmHeight(FontStyleRegular), 2048);
    EXPECT_EQ(arial.GetCellAscent(FontStyleRegular), 1854);
    EXPECT_EQ(arial.GetCellDescent(FontStyleRegular), 434);
    // Line spacing is more than the cell: 1854 + 434 = 2288, and the font asks for 67 more between
    // lines.
    EXPECT_EQ(arial.GetLineSpacing(FontStyleRegular), 2355);
    EXPECT_EQ(TGPFontFamily(u"No Such Family Qzx").GetLastStatus(), FontFamilyNotFound);
    // The constructor still yields an object when the family is missing; the failure shows in its
    // status.
    TGPFont missing(u"No Such Family Qzx", 12);
    EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);
    TGPFont points(&arial, 12, FontStyleBold, UnitPoint);
    // 12 points at 72 to the inch and 96 pixels to the inch: 12 * 96 / 72 = 16.
    EXPECT_FLOAT_EQ(points.EmPixels(), 16);
    // 16 * 2355 / 2048 is about 18.4 pixels, the line spacing and not the em.
    EXPECT_NEAR(points.GetHeight(), 16 * 2355 / 2048.0, 0.05);
}

TEST(GraphicsText, PrivateCollectionsNameTheirFilesFamilies) {
    TGPPrivateFontCollection c;
    EXPECT_EQ(c.AddFontFile(u"/dev/zero"), FileNotFound);
    EXPECT_EQ(c.AddFontFile(u"/no/such/file.ttf"), FileNotFound);
    EXPECT_EQ(c.AddFontFile(u"/etc/hostname"), FileNotFound);
    // The refused files must not leave a family behind.
    EXPECT_EQ(c.GetFamilyCount(), 0);
    EXPECT_EQ(c.AddFontFile(u"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"), Ok);
    EXPECT_EQ(c.AddFontFile(u"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), Ok);  // the same family
    // The bold and the regular file share a family name, so the family is listed once.
    ASSERT_EQ(c.GetFamilyCount(), 1);
    TGPFontFamily f;
    int32_t found = 0;
    c.GetFamilies(1, &f, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(f.Name(), u"DejaVu Serif");
}

// --- images

TEST(GraphicsImages, FramesDelaysAndUndecodableData) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/gfx/data/anim4.gif", std::ios::binary);
    const std::vector<uint8_t> gif{std::istreambuf_iterator<char>(in), {}};
    TGPImage img(gif);
    ASSERT_EQ(img.GetLastStatus(), Ok);
    EXPECT_EQ(img.GetFrameCount(&FrameDimensionTime), 4u);
    // An animation's frames lie along time, so asking for pages finds none.
    EXPECT_EQ(img.GetFrameCount(&FrameDimensionPage), 0u);
    const uint32_t size = img.GetPropertyItemSize(PropertyTagFrameDelay);
    std::vector<uint8_t> buffer(size);
    // The item and the data that its value points to share this buffer, so buffer has to live as
    // long as item is used.
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    ASSERT_EQ(img.GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
    // One 4-byte delay for each of the 4 frames.
    EXPECT_EQ(item->length, 16u);
    // The last frame's delay in hundredths of a second: 40 is 400 ms.
    EXPECT_EQ(static_cast<const uint32_t*>(item->value)[3], 40u);
    EXPECT_EQ(img.GetPropertyItem(PropertyTagFrameDelay, size - 1, item), InvalidParameter);
    EXPECT_EQ(img.GetPropertyItem(0x0110, size, item), PropertyNotFound);
    // Frames count from 0, so 4 is one past the last.
    EXPECT_EQ(img.SelectActiveFrame(&FrameDimensionTime, 4), InvalidParameter);
    const std::vector<uint8_t> junk(64, 0x42);
    TGPImage bad(junk);
    EXPECT_EQ(bad.GetLastStatus(), UnknownImageFormat);
    EXPECT_EQ(bad.GetWidth(), 0u);
    TCanvas c(4, 4);
    // An image that failed to decode can still be passed on: it has no size, and drawing it
    // returns a status.
    EXPECT_EQ(c.G.DrawImage(&bad, 0, 0), InvalidParameter);
}

TEST(GraphicsImages, ColourMatricesAndCallerPixels) {
    gfx::TImageSurface pixels(2, 1);
    pixels.SetPixel(0, 0, 0xFFFF0000);
    // Surface pixels are premultiplied: green 0x80 under alpha 0x80 is full green at half opacity.
    pixels.SetPixel(1, 0, 0x80008000);
    ColorMatrix swap;  // red and green change places, alpha halves
    swap.m[0][0] = swap.m[1][1] = 0;
    // Rows are the input channels and columns the output, so m[0][1] sends red to green and
    // m[1][0] green to red.
    swap.m[0][1] = swap.m[1][0] = 1;
    swap.m[3][3] = 0.5f;
    auto out = ApplyColorMatrix(pixels, swap);
    // The matrix works on colours that are not premultiplied, so the expected value is written
    // that way and converted. Half of 0xFF is 127.5, rounded up to 0x80.
    EXPECT_EQ(out->Pixel(0, 0), gfx::Premultiply(0x8000FF00));
    EXPECT_EQ(out->Pixel(1, 0), gfx::Premultiply(0x40FF0000));
    // The halved alpha alone would be a mere alpha scale; the exchanged colours rule that out.
    EXPECT_FALSE(IsAlphaScaleOnly(swap));
    // A bitmap over caller pixels sees later changes.
    TGPBitmap over(&pixels);
    pixels.SetPixel(0, 0, 0xFF0000FF);
    ARGB p = 0;
    over.GetPixel(0, 0, &p);
    EXPECT_EQ(p, 0xFF0000FFu);
    const uint8_t rgb[] = {0x10, 0x20, 0x30, 0, 0, 0, 0, 0};  // one row of 24-bit pixels, padded
    // The stride of 8 is two pixels of 3 bytes padded to a multiple of four.
    TGPBitmap copied(2, 1, 8, PixelFormat24bppRGB, rgb);
    copied.GetPixel(0, 0, &p);
    // The bytes stand as blue, green, red, so 10 20 30 reads as 0x302010, and alpha, which the
    // format lacks, is full.
    EXPECT_EQ(p, 0xFF302010u);
}

}  // namespace
