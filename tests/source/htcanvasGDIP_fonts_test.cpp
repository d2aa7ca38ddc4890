// Fonts of the canvas: metrics, measuring and its cache, drawing of text in
// its colours, and fonts registered from style sheets.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include "htcanvasGDIP.h"
#include "htmlgraph.h"
#include "rtl/stringlist.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;
using qmt::rtl::UString;

namespace {

const THtCanvasClass& Cls() { return THtCanvasGP::StaticClass(); }

// The cast is unchecked and holds because Cls() is the THtCanvasGP class. Callers share the
// returned font and never delete it, so a colour or a cached width set through one call can still
// be there when the same font is asked for again.
THtFontGP* Font(const UString& Name, int32_t Size, THtFontStyles Style = {}) {
    return static_cast<THtFontGP*>(Cls().GetFont(Name, Size, Style, 1));
}

// Gives each test a white 300 x 60 bitmap and a canvas drawing into it, with the scene open from
// construction to destruction. Tests read the bitmap while the scene is still open, so they rely
// on drawing reaching the pixels without waiting for EndScene.
class TextGP : public ::testing::Test {
protected:
    TextGP() : Bitmap(CreateEmptyBitmap(300, 60, 0xFFFFFFFF)), Canvas(Cls().CreateFromCanvas(Bitmap->Canvas())) {
        Canvas->BeginScene(TRect{0, 0, 300, 60}, TRect{0, 0, 300, 60}, 0, 0, 1);
    }
    ~TextGP() override { Canvas->EndScene(); }

    void Clear() { GFillRect(Bitmap.get(), TRect{0, 0, 300, 60}, 0xFFFFFFFF); }
    // 0 for white, 255 for black.
    int Dark(int x, int y) const { return 255 - int((Bitmap->Image()->Pixel(x, y) >> 8) & 255); }
    // Returns 0 for an untouched white bitmap, which is how tests prove that nothing was drawn.
    int Darkest() const {
        int d = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) d = std::max(d, Dark(x, y));
        return d;
    }
    // First and last columns with ink; -1 when there is none.
    std::pair<int, int> InkColumns() const {
        // The threshold of 40 leaves out faint antialiased fringes. Columns run left to right and
        // one dark pixel settles a column, so last ends as the rightmost inked column, inclusive.
        int first = -1, last = -1;
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < 60; ++y)
                if (Dark(x, y) > 40) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> p;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) p.push_back(Bitmap->Image()->Pixel(x, y));
        return p;
    }

    // Declared before Canvas because the constructor builds the canvas from this bitmap. Members
    // are destroyed in reverse order, so the canvas also goes first.
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvas> Canvas;
};

TEST_F(TextGP, MeasuredWidthIsWhatDrawingCovers) {
    THtFontGP* f = Font(u"Arial", 16);
    const float w = Cls().MeasureString(u"Hello", f, 1, 1, 5);
    EXPECT_GT(w, 30);
    Canvas->DrawString(u"Hello", RectF(10, 10, 200, 40), f, 1, 5, false, false);
    // The last column is inclusive, so last + 1 is the right edge of the ink, to be compared with
    // the start x of 10 plus the width. The two pixels allowed on the left leave room for the
    // blank space before the H.
    const auto [first, last] = InkColumns();
    EXPECT_NEAR(last + 1, 10 + w, 1.0);
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 12);
}

TEST_F(TextGP, MetricsComeFromTheFacesCell) {
    THtFontGP* f = Font(u"Arial", 16);
    EXPECT_EQ(f->RealName, u"Liberation Sans");
    // 16 * 2355 / 2048 is about 18.4 px. The face's 1854 and 434 add up to 2288, not 2355, so
    // ascent and descent share the whole line height in that ratio: about 14.9 and 3.5 px.
    EXPECT_NEAR(f->LineHeight, 16 * 2355 / 2048.0, 0.05);
    EXPECT_NEAR(f->Ascent + f->Descent, f->LineHeight, 0.01);
    EXPECT_NEAR(f->Ascent / f->Descent, 1854 / 434.0, 0.01);
    EXPECT_GT(f->SpaceWidth, 3);
    EXPECT_LT(f->SpaceWidth, 6);
    // An unknown family gets what the platform substitutes.
    THtFontGP* unknown = Font(u"No Such Family Qzx", 16);
    ASSERT_NE(unknown->Font, nullptr);
    EXPECT_FALSE(unknown->RealName.empty());
}

TEST(FontsGP, FixedPitchFontsMeasureByCountUnlessTheTextIsWide) {
    struct TCase {
        const char16_t* Family;
        bool Fixed;
    };
    for (const TCase& c : {TCase{u"DejaVu Sans Mono", true}, TCase{u"Liberation Sans", false}, TCase{u"Courier New", true}})
        EXPECT_EQ(Font(c.Family, 16)->Fixed, c.Fixed) << rtl::Utf16ToUtf8(c.Family);
    THtFontGP* mono = Font(u"DejaVu Sans Mono", 16);
    EXPECT_FLOAT_EQ(Cls().MeasureString(u"abcd", mono, 1, 1, -1), 4 * mono->FixedCharWidth);
    // For this fixed face the ascent is a whole number of pixels.
    EXPECT_EQ(mono->Ascent, std::ceil(mono->Ascent));
    // Chinese characters are about twice as wide as a fixed cell.
    EXPECT_GT(Cls().MeasureString(u"\u4E2D\u6587", mono, 1, 1, -1), 3 * mono->FixedCharWidth);
}

TEST(FontsGP, TheWidthCacheKeepsScalesAndEmptiesPastItsLimit) {
    THtFontGP* f = Font(u"Arial", 13);
    // The font may already hold widths from earlier use, and the counts below need an empty cache.
    f->Widths.Clear();
    const float w1 = Cls().MeasureString(u"cache\u00A0me", f, 1, 1, -1);
    EXPECT_FLOAT_EQ(w1, Cls().MeasureString(u"cache me", f, 1, 1, -1));  // a no-break space measures as a space
    EXPECT_EQ(f->Widths.Count(), 1);
    // The scale is not part of the key: measuring the same text at scale 2 replaces the entry made
    // at scale 1, so the count stays at 1.
    Cls().MeasureString(u"cache me", f, 2, 1, -1);
    const THtFontGP::TMeasuredWidth* kept = f->Widths.Find(THtFontGP::kWidthsOwner, gfx::PlainTextKey(u"cache me"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Scale, 2);
    EXPECT_EQ(f->Widths.Count(), 1);
    // The loop adds 9,999 texts to the one already kept, which makes exactly 10,000. The next new
    // text empties the cache and is not kept itself, hence the count of 0.
    for (int i = 1; i < 10000; ++i) Cls().MeasureString(u"w" + rtl::IntToStr(i), f, 2, 1, -1);
    EXPECT_EQ(f->Widths.Count(), 10000);
    Cls().MeasureString(u"one more", f, 2, 1, -1);
    EXPECT_EQ(f->Widths.Count(), 0);
}

TEST(FontsGP, MeasuringTakesTheRequestedPartOfTheText) {
    THtFontGP* f = Font(u"Arial", 16);
    const float all = Cls().MeasureString(u"abcdef", f, 1, 1, 6);
    EXPECT_FLOAT_EQ(Cls().MeasureString(u"abcdef", f, 1, 1, -1), all);
    // Start positions count from 1, so position 3 of "xxabcdef" begins at the a.
    EXPECT_FLOAT_EQ(Cls().MeasureString(u"xxabcdef", f, 1, 3, 6), all);
    EXPECT_EQ(Cls().MeasureString(u"abc", f, 1, 1, 0), 0);
    EXPECT_EQ(Cls().MeasureString(u"", f, 1, 1, -1), 0);
    EXPECT_GT(Cls().MeasureString(u"abc", f, 1, 1, 99), 0);  // clipped to the text
}

TEST_F(TextGP, DrawingALengthOfZeroDrawsTheRestAndNothingPastTheEnd) {
    THtFontGP* f = Font(u"Arial", 16);
    // A length of 0 means the rest of the text when drawing, whereas MeasureString returns 0 for
    // it. From position 2 of "xyz" that leaves "yz".
    Canvas->DrawString(u"xyz", RectF(10, 10, 200, 40), f, 2, 0, false, false);
    const auto rest = Pixels();
    Clear();
    Canvas->DrawString(u"yz", RectF(10, 10, 200, 40), f, 1, 2, false, false);
    EXPECT_EQ(Pixels(), rest);
    Clear();
    // Position 4 is just past the three characters and 9 is far past them; neither may leave ink,
    // whatever the length.
    Canvas->DrawString(u"xyz", RectF(10, 10, 200, 40), f, 4, 0, false, false);
    Canvas->DrawString(u"xyz", RectF(10, 10, 200, 40), f, 9, 2, false, false);
    EXPECT_EQ(Darkest(), 0);
}

TEST_F(TextGP, TextAlphaIsTheColoursAlphaTimesTheOpacity) {
    // Large bold stems cover some pixels completely, so the darkest pixel shows the text's alpha
    // and not the antialiasing of an edge.
    THtFontGP* f = Font(u"Arial", 40, {hfsBold});
    struct TCase {
        uint32_t Color;
        float Opacity;
        int Low, High;  // the darkest pixel
    };
    // Alpha 0x80 is 128 of 255, so black text darkens white by about 128. Opacity 0.5 on top of
    // that halves it to about 64, inside 56 to 72.
    const TCase cases[] = {{0xFF000000, 1, 250, 255}, {0x80000000, 1, 118, 138}, {0xFF000000, 0.5f, 118, 138},
                           {0x80000000, 0.5f, 56, 72}, {0x00000000, 1, 0, 0}};
    for (const TCase& c : cases) {
        Clear();
        f->SetColor(c.Color, c.Opacity, 0);
        Canvas->DrawString(u"H", RectF(10, 5, 200, 55), f, 1, 1, false, false);
        EXPECT_GE(Darkest(), c.Low) << std::hex << c.Color << " " << c.Opacity;
        EXPECT_LE(Darkest(), c.High) << std::hex << c.Color << " " << c.Opacity;
    }
    f->SetColor(0xFF000000, 1, 0);
    const THtBrush* brush = f->Brush;
    f->SetColor(0xFF000000, 1, 0);
    EXPECT_EQ(f->Brush, brush);  // unchanged values keep the brush
}

TEST_F(TextGP, RightToLeftTextEndsAtTheRightAndUnderlinesAreDrawn) {
    THtFontGP* f = Font(u"Arial", 16);
    // The rectangle holds edges, not a width: 200 is the right side, where right-to-left text has
    // to end.
    Canvas->DrawString(u"\u05E9\u05DC\u05D5\u05DD", RectF(10, 10, 200, 40), f, 1, 4, true, false);
    auto [first, last] = InkColumns();
    EXPECT_GT(first, 120);
    EXPECT_GE(last, 195);
    Clear();
    THtFontGP* u = Font(u"Arial", 16, {hfsUnderline});
    // Spaces leave no ink of their own, so all that is found is the underline. It runs from 10 to
    // the right edge of the box, far beyond the width of three spaces.
    Canvas->DrawString(u"   ", RectF(10, 10, 200, 40), u, 1, 3, false, false);
    std::tie(first, last) = InkColumns();
    EXPECT_EQ(first, 10);
    EXPECT_GE(last, 199);
}

TEST_F(TextGP, EllipsisCutsTextToTheBox) {
    THtFontGP* f = Font(u"Arial", 16);
    Canvas->DrawString(u"a long text that does not fit", RectF(10, 10, 80, 40), f, 1, 29, false, true);
    const auto [first, last] = InkColumns();
    // The box ends at 80, with a few pixels of tolerance. The lower bound of 60 makes sure the
    // text is shortened to fill the box and not dropped.
    EXPECT_LE(last, 84);
    EXPECT_GT(last, 60);
}

TEST(FontsGP, FontsFromStyleSheetsKeepTheirOwnFilesFamily) {
    const UString serif = u"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    const UString mono = u"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    Cls().RegisterCustomFont(u"Broken Face", u"/etc/hostname");  // not a font: nothing registered
    Cls().RegisterCustomFont(u"Endless Face", u"/dev/zero");     // not a regular file: not read
    Cls().RegisterCustomFont(u"Sheet Serif", serif);
    // Names are compared without regard to case and the first registration wins, so "sheet serif"
    // below still gives DejaVu Serif.
    Cls().RegisterCustomFont(u"SHEET SERIF", mono);  // the name is taken already
    rtl::TFileStream stream(mono, rtl::fmOpenRead);
    Cls().RegisterCustomFontData(u"Sheet Mono", &stream);
    struct TCase {
        const char16_t* Name;
        bool Custom;
        const char16_t* RealName;
    };
    const TCase cases[] = {{u"sheet serif", true, u"DejaVu Serif"},
                           {u"Sheet Mono", true, u"Liberation Mono"},
                           {u"Broken Face", false, nullptr},
                           {u"Endless Face", false, nullptr}};
    for (const TCase& c : cases) {
        THtFontGP* f = Font(c.Name, 20);
        EXPECT_EQ(f->Custom, c.Custom) << rtl::Utf16ToUtf8(c.Name);
        // Names that failed to register have no expected family, since the platform picks the
        // substitute. They must still yield a usable font with a line height.
        if (c.RealName) {
            EXPECT_EQ(f->RealName, c.RealName);
        }
        EXPECT_GT(f->LineHeight, 20);
    }
    EXPECT_FALSE(Font(u"Sheet Mono", 20)->Fixed);  // private fonts are never taken as fixed
}

TEST(FontsGP, TheFontListHoldsScalableFamiliesAndTheCacheAnswersHasFont) {
    rtl::TStringList list;
    Cls().GetFonts(&list);
    EXPECT_GE(list.IndexOf(u"DejaVu Sans"), 0);
    EXPECT_GE(list.IndexOf(u"Liberation Serif"), 0);
    // On Windows a leading @ marks the vertical-writing variant of a family, which the list must
    // leave out.
    for (int32_t i = 0; i < list.GetCount(); ++i) EXPECT_NE(list.Get(i).substr(0, 1), u"@");
    // HasFont answers for names that were asked for before, ignoring case, so this call has to
    // come first.
    Font(u"Times New Roman", 12);
    EXPECT_TRUE(Cls().HasFont(u"times new roman"));
    EXPECT_FALSE(Cls().HasFont(u"Never Asked For"));
}

}  // namespace
