// Font lookup, metrics, shaping with fallback, and drawing that matches measuring.
// QMT_TEST_LABEL_THREADS: lookups and measuring run from several threads.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>
#include "gfx/context.h"
#include "gfx/gfxcairo.h"
#include "gfx/surface.h"
#include "gfx/text.h"

using namespace qmt::gfx;
using qmt::UString;

namespace {

// The size is in pixels. Equal descriptions yield the same shared font, so tests that need a font
// of their own ask for an unusual size.
TFontRef Font(const char16_t* family, double size = 16, int weight = 400, bool italic = false) {
    return FindFont({family, size, weight, italic});
}

// Edges are inclusive pixel indexes, so the ink's right border is Right + 1. The start values are
// inverted, which lets the first inked pixel set all four edges; on a blank image they stay
// inverted and Count stays 0.
struct TInk {
    int Left = INT32_MAX, Right = -1, Top = INT32_MAX, Bottom = -1, Count = 0;
};
// Ink is any pixel whose alpha is not 0, whatever its colour. The result is useful on images that
// began clear; on a painted background it would cover the whole image.
TInk InkOf(const TImageSurface& s) {
    TInk r;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) >> 24) {
                r.Left = std::min(r.Left, x), r.Right = std::max(r.Right, x);
                r.Top = std::min(r.Top, y), r.Bottom = std::max(r.Bottom, y);
                ++r.Count;
            }
    return r;
}

TEST(FontTest, WindowsFamiliesResolveToCompatibleFaces) {
    // The lower-case "arial" row checks that case is ignored. The expected faces must be installed
    // on the machine that runs the test.
    struct Case { const char16_t* family; int weight; bool italic; const char16_t* face; };
    const Case cases[] = {
        {u"Arial", 400, false, u"Liberation Sans"},
        {u"arial", 700, false, u"Liberation Sans"},
        {u"Times New Roman", 400, true, u"Liberation Serif"},
        {u"Courier New", 400, false, u"Liberation Mono"},
        {u"Segoe UI", 400, false, u"DejaVu Sans"},
        {u"Tahoma", 400, false, u"DejaVu Sans"},
        {u"Verdana", 400, false, u"DejaVu Sans"},
    };
    for (const Case& c : cases) {
        TFontRef f = Font(c.family, 16, c.weight, c.italic);
        EXPECT_EQ(f->FaceFamily(), UString(c.face));
        // Compares bold or not bold, with 600 as the border, rather than exact weights: asking for
        // 700 need not yield a face that reports exactly 700.
        EXPECT_EQ(f->FaceWeight() >= 600, c.weight >= 600);
        EXPECT_EQ(f->FaceItalic(), c.italic);
        EXPECT_TRUE(FontFamilyExists(c.family));
    }
    EXPECT_GT(Font(u"DejaVu Sans", 16, 300)->Metrics().Ascent, 0);
    // Weight 300 must pick a lighter face than the regular one, so a light DejaVu Sans has to be
    // installed too.
    EXPECT_LT(Font(u"DejaVu Sans", 16, 300)->FaceWeight(), 400);  // light
}

TEST(FontTest, ExactFamilyTestSaysNoForUnknownNames) {
    EXPECT_FALSE(FontFamilyExists(u"NoSuchFont"));
    EXPECT_FALSE(FontFamilyExists(u""));
    EXPECT_TRUE(FontFamilyExists(u"DejaVu Sans"));
    // Lookup still gives a face.
    EXPECT_FALSE(Font(u"NoSuchFont")->FaceFamily().empty());
    auto all = FontFamilies();
    EXPECT_NE(std::find(all.begin(), all.end(), u"Liberation Sans"), all.end());
}

TEST(FontTest, MetricsAreInPixels) {
    const TFontMetrics& m = Font(u"Arial", 16)->Metrics();
    // Ascent and descent are both positive distances, here about 14.48 up and 3.39 down. The
    // underline and strikeout positions below are signed instead, with y growing downwards from
    // the baseline.
    EXPECT_NEAR(m.Ascent, 0.905 * 16, 0.05);   // Arial's ascender is 1854 of 2048 units
    EXPECT_NEAR(m.Descent, 0.212 * 16, 0.05);
    EXPECT_GT(m.UnderlinePosition, 0);       // below the baseline
    EXPECT_GT(m.UnderlineThickness, 0);
    EXPECT_LT(m.StrikeoutPosition, 0);       // above it
    EXPECT_GT(m.AvgCharWidth, 5);
    EXPECT_GT(m.MaxCharWidth, m.AvgCharWidth);
    EXPECT_FALSE(m.FixedPitch);
    EXPECT_TRUE(Font(u"DejaVu Sans Mono")->Metrics().FixedPitch);
    EXPECT_TRUE(Font(u"Courier New")->Metrics().FixedPitch);
    // The same description gives the same shared font.
    EXPECT_EQ(Font(u"Arial", 16), Font(u"ARIAL", 16));
}

TEST(TextTest, MeasuredWidthIsWhatDrawingCovers) {
    TFontRef f = Font(u"Arial", 16);
    const UString hello = u"Hello";
    double w = MeasureText(f, hello);
    EXPECT_NEAR(w, 36.0, 2);  // Arial "Hello" at 16 px
    TImageSurface s(120, 40);
    TContext c(s);
    ASSERT_TRUE(DrawGlyphRun(c, ShapeText(f, hello), 10, 30, 0xFF000000));
    TInk ink = InkOf(s);
    // Ink starts after H's left bearing and ends before o's right bearing.
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Left, 12);
    // Right + 1 turns the last inked pixel into an edge. With a width of 36 the edge must fall
    // between 44 and 47, which leaves room for smoothing on one side and for the o's bearing on
    // the other.
    EXPECT_LE(ink.Right + 1, 10 + w + 1);
    EXPECT_GE(ink.Right + 1, 10 + w - 2);
    // The baseline y = 30 is the top edge of pixel row 30. No letter here has a descender, but a
    // round one may dip slightly below the line, so that row is allowed.
    EXPECT_LE(ink.Bottom, 30);
    EXPECT_GE(ink.Top, 30 - f->Metrics().Ascent - 1);

    // Two halves drawn side by side at the measured offset give the same pixels as the whole.
    TImageSurface a(120, 40), b(120, 40);
    {
        TContext ca(a), cb(b);
        DrawGlyphRun(ca, ShapeText(f, u"HelloHello"), 10, 30, 0xFF000000);
        DrawGlyphRun(cb, ShapeText(f, hello), 10, 30, 0xFF000000);
        // Starts the second half where the first one's advance ends. Any rounding of the measured
        // width would shift these letters against the single run.
        DrawGlyphRun(cb, ShapeText(f, hello), 10 + w, 30, 0xFF000000);
    }
    int differing = 0;
    // Counts pixels whose alpha differs by more than 8 of 255, so slight differences in smoothing
    // pass while a shifted letter does not.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) differing += std::abs(int(a.Pixel(x, y) >> 24) - int(b.Pixel(x, y) >> 24)) > 8;
    EXPECT_LE(differing, 2);
    EXPECT_TRUE(c.Ok());
}

// One context keeps its font from run to run: runs of other sizes, faces and
// colours in turn must look as each would on a fresh context, and the
// caller's colour is back afterwards.
TEST(TextTest, RunsInTurnOnOneContextDrawAsOnFreshContexts) {
    struct Run { TFontRef Font; double X; uint32_t Color; };
    // Arial 16 comes back after Arial 24, so a size left over from the run before would show. The
    // other rows change face, weight and opacity.
    const Run runs[] = {{Font(u"Arial", 16), 4, 0xFF000000},  {Font(u"Arial", 24), 44, 0xFF2040C0},
                        {Font(u"Arial", 16), 104, 0xFF000000}, {Font(u"Courier New", 16), 144, 0x80000000},
                        {Font(u"Arial", 16, 700), 194, 0xFF000000}};
    TImageSurface shared(240, 40), fresh(240, 40);
    TContext c(shared);
    c.SetColor(0xFFFF0000);
    for (const Run& r : runs) {
        ASSERT_TRUE(DrawGlyphRun(c, ShapeText(r.Font, u"Hg"), r.X, 30, r.Color));
        // A new context for each run starts with no kept font, but they share one image, so it
        // gathers the five runs and can be compared with the other image as a whole.
        TContext own(fresh);
        ASSERT_TRUE(DrawGlyphRun(own, ShapeText(r.Font, u"Hg"), r.X, 30, r.Color));
    }
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 240; ++x) differing += shared.Pixel(x, y) != fresh.Pixel(x, y);
    EXPECT_EQ(differing, 0);
    ASSERT_TRUE(c.FillRect(TRectD{230, 0, 240, 10}));
    // The fill uses the red set before the loop. A colour left over from the last run would turn
    // this corner black.
    EXPECT_EQ(shared.Pixel(235, 5), 0xFFFF0000u);
}

// Glyphs the engine composites itself must give what cairo's drawing of the
// same calls gives, pixel for pixel: positions on and between whole pixels,
// glyphs that meet (cairo sums their coverage) or not, see-through colours,
// backgrounds other than white, clips of several rectangles, a translated
// context, glyphs off the image, aliased text, and faces cairo keeps to itself.
// Each case runs on a clear image and on white, where rows of glyphs come
// from pixels kept per colour; a patch puts part of a glyph on white and part
// not. Rows are taken four pixels at a time and, where the processor can,
// eight at a time.
TEST(TextTest, CompositedGlyphsAreThePixelsCairoGives) {
    // The arguments of one DrawGlyphRun call. X and Baseline are in the context's coordinates, so
    // a case's translation and scale apply to them.
    struct TRun {
        const char16_t* Text;
        double X, Baseline;
        uint32_t Color;
        bool Italic = false;
        double Size = 16;
        bool Aliased = false;
    };
    // Background, patch and clip are given in image pixels, because the loop below applies them
    // before Dx, Dy and Scale. Several clip rectangles together form one area.
    struct TCase {
        const char* Name;
        std::vector<TRun> Runs;
        uint32_t Background = 0;  // painted first when not 0
        std::vector<TRectD> Clip = {TRectD{0, 0, 200, 60}};
        double Dx = 0, Dy = 0, Scale = 1;
        TRectD Patch{};  // painted 0xFF336699 after the background
    };
    // Six colours, used by the last case: it draws with all six and then returns to earlier ones,
    // so a colour that was dropped has to be built again correctly.
    const uint32_t cycle[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FF00FF, 0xFF808080};
    // One letter under 120 combining accents: 121 characters whose glyphs crowd the same few
    // pixels, so nearly every glyph has to be compared with others for overlap.
    const std::u16string piled = u"a" + std::u16string(120, u'\u0301');
    // Positions such as 10.5 and -0.5 sit exactly between two pixels, where rounding must go the
    // same way as cairo's on both sides of zero. Runs drawn twice or closely side by side in
    // see-through colours reveal coverage that is added in the wrong order or counted twice, which
    // opaque black could hide.
    const TCase cases[] = {
        {"words of a line", {{u"The ", 4, 20, 0xFF000000}, {u"quick ", 36, 20, 0xFF000000}, {u"fox", 84, 20, 0xFF000000}}},
        {"halfway between pixels", {{u"half", 10.5, 30.5, 0xFF000000}, {u"half", 60.5, 40.5, 0xFF102030}, {u"ties", -0.5, 12.5, 0xFF000000}}},
        {"the same word twice, see-through", {{u"ink", 10, 30, 0x80000000}, {u"ink", 10, 30, 0x80000000}}},
        {"see-through colours", {{u"tint", 4, 30, 0x80FF8000}, {u"tint", 50, 30, 0x33123456}, {u"tint", 100, 30, 0xC00080FF}}},
        {"neighbours that touch", {{u"WAV", 10, 30, 0xFF000000}, {u"AW", 44, 30, 0xFF000000}, {u"Wy", 60, 30, 0xFF000000}}},
        {"italic overhangs", {{u"ff", 10, 30, 0xC0000000, true}, {u"ff", 17, 30, 0xC0000000, true}, {u"fff", 40, 30, 0xFF000000, true}}},
        {"colours in turn", {{u"red ", 4, 30, 0xFFFF0000}, {u"blue", 40, 30, 0xFF0000FF}, {u"red", 80, 30, 0xFFFF0000}}},
        {"on a coloured background", {{u"dark", 10, 30, 0xFF000000}, {u"pale", 60, 30, 0x80FFFFFF}}, 0xFF336699},
        {"on a see-through background", {{u"over", 10, 30, 0xFF000000}, {u"veil", 60, 30, 0x80000080}}, 0x80404040},
        {"clip of whole pixels in two parts", {{u"clipped", 10, 30, 0xFF000000}, {u"clipped", 12, 45, 0x80000000}},
         0, {TRectD{12, 10, 40, 50}, TRectD{30, 35, 90, 60}}},
        {"clip of part pixels", {{u"clip", 10, 30, 0x80000000}, {u"clip", 11, 30, 0x80000000}},
         0, {TRectD{12.5, 10.25, 150.5, 50.75}}},
        {"translated", {{u"moved", 10, 30, 0xFF000000}, {u"moved", 80, 30, 0x80000000}}, 0, {TRectD{0, 0, 200, 60}}, 0.5, 0.25},
        {"scaled", {{u"big", 5, 20, 0x80000000}, {u"big", 6, 20, 0x80000000}, {u"gap", 60, 20, 0x80000000}},
         0, {TRectD{0, 0, 200, 60}}, 0, 0, 2},
        {"marks over letters", {{u"e\u0301e\u0300", 10, 30, 0x80000000}, {u"a\u0308", 40, 30, 0xFF000000}}},
        {"off the image", {{u"edge", -12, 8, 0xFF000000}, {u"edge", 180, 62, 0xFF000000}, {u"far away", -300, 30, 0xFF000000}}},
        {"large and huge sizes", {{u"Ag", 4, 50, 0xFF000000, false, 48}, {u"Ag", 90, 58, 0x80000000, false, 300}}},
        {"aliased", {{u"sharp", 4, 20, 0xFF000000, false, 16, true}, {u"ffi", 60, 40, 0x80000000, true, 16, true},
                     {u"ffi", 62, 40, 0x80000000, true, 16, true}}},
        {"a face for characters the font lacks", {{u"a\u4E2D\u6587b", 4, 30, 0xFF000000}, {u"\u0645\u0631", 100, 30, 0xFF000000}}},
        {"kerned pairs whose boxes meet", {{u"Ty Vo LT", 4, 30, 0x80000000}, {u"AVAW r, f'", 80, 30, 0xFF000000, true},
                                           {u"To", 150, 50, 0x80000000, false, 40}}},
        {"narrow and wide glyphs", {{u"il.,!|", 4, 20, 0xFF000000}, {u"Wm", 40, 30, 0x80000000, false, 40},
                                    {u"mW", 100, 55, 0xFF000000, false, 72}}},
        {"partly on a coloured patch", {{u"patchwork", 4, 30, 0xFF000000}, {u"WWW", 100, 40, 0x80000000}}, 0,
         {TRectD{0, 0, 200, 60}}, 0, 0, 1, TRectD{20.5, 18, 130, 26}},
        {"wide glyphs partly on a patch", {{u"mWmw", 4, 40, 0xFF000000, false, 28}, {u"WM", 120, 50, 0x80000000, false, 36}},
         0, {TRectD{0, 0, 200, 60}}, 0, 0, 1, TRectD{30.5, 28, 150, 34}},
        {"glyphs cut to slivers by a clip", {{u"mmmm", 4, 30, 0xFF000000}, {u"mmmm", 4, 50, 0x80000000}},
         0, {TRectD{10, 0, 12, 60}, TRectD{30, 0, 33, 60}, TRectD{40, 0, 47, 60}}},
        {"groups of meeting ink apart in one run", {{u"ff oo ff WAV", 4, 30, 0x80000000, true}, {u"fff", 120, 30, 0x80000000, true}}},
        {"a long line whose ink meets here and there",
         {{u"Tyff AVAWf ff LTy f'f ffi Wo To Vo ffff Ty AV ff LT yy f'f Wo To ffi AVAW Tyff LT f'f",
           2, 30, 0x80000000, true, 9}}},
        {"marks piled past the comparisons' budget",
         {{piled.c_str(), 20, 40, 0x80000000}}},
        {"more colours than are kept at once",
         {{u"ab", 2, 20, cycle[0]}, {u"ab", 22, 20, cycle[1]}, {u"ab", 42, 20, cycle[2]}, {u"ab", 62, 20, cycle[3]},
          {u"ab", 82, 20, cycle[4]}, {u"ab", 102, 20, cycle[5]}, {u"ab", 122, 20, cycle[0]},
          {u"ba", 2, 45, cycle[1]}, {u"ba", 22, 45, cycle[5]}, {u"ba", 42, 45, cycle[0]}}},
    };
    // Both row widths must give the same pixels, so the whole table runs once with each.
    for (const bool eights : {true, false}) {
        SetCompositingByEights(eights);
        for (const TCase& c : cases) {
            // A background of 0 leaves the image clear. The second pass replaces the case's own
            // background with opaque white.
            for (const uint32_t background : {c.Background, 0xFFFFFFFFu}) {
                SCOPED_TRACE(eights ? "eight at a time" : "four at a time");
                SCOPED_TRACE(c.Name);
                SCOPED_TRACE(background);
                TImageSurface composited(200, 60), drawn(200, 60);
                // The two images get identical calls; the one difference is the flag passed to
                // DrawGlyphRun, so a differing pixel comes from the compositing.
                for (bool composite : {true, false}) {
                    TContext ctx(composite ? composited : drawn);
                    if (background) {
                        ctx.SetColor(background);
                        ASSERT_TRUE(ctx.FillRect(TRectD{0, 0, 200, 60}));
                    }
                    if (!c.Patch.IsEmpty()) {
                        ctx.SetColor(0xFF336699);
                        ASSERT_TRUE(ctx.FillRect(c.Patch));
                    }
                    TPath clip;
                    for (const TRectD& r : c.Clip) clip.AddRect(r);
                    // Clip rectangles may overlap, as in the two-part case, where (35,40) lies in
                    // both. Winding keeps that area inside the clip; the alternate rule would cut
                    // a hole there.
                    clip.SetFillMode(fmWinding);
                    ASSERT_TRUE(ctx.ClipPath(clip));
                    // Set after the clip, so the clip stays on its image pixels while the text
                    // moves. Translation comes before scaling, so Dx and Dy are not scaled.
                    ASSERT_TRUE(ctx.Translate(c.Dx, c.Dy));
                    ASSERT_TRUE(ctx.Scale(c.Scale, c.Scale));
                    for (const TRun& r : c.Runs) {
                        TFontRef f = Font(u"Arial", r.Size, 400, r.Italic);
                        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, r.Text), r.X, r.Baseline, r.Color, r.Aliased, composite));
                    }
                }
                int differing = 0;
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 200; ++x) differing += composited.Pixel(x, y) != drawn.Pixel(x, y);
                // No tolerance: a difference of one in a single channel counts as a failure.
                EXPECT_EQ(differing, 0);
                if (!background) {
                    // Two blank images would match as well, so ask for some ink. With a background
                    // painted, every pixel has alpha and the count would say nothing.
                    EXPECT_GT(InkOf(composited).Count, 0);
                }
            }
        }
    }
    // The loop ends with eights switched off, and the setting belongs to no context, so without
    // this it would carry over to later tests.
    SetCompositingByEights(true);
}

// What the engine composites is in the image at once, and a clip or
// transform set between runs holds for the runs after it.
TEST(TextTest, CompositedGlyphsFollowTheContextsStateAndAreThereAtOnce) {
    TFontRef f = Font(u"Arial", 16);
    TImageSurface composited(200, 60), drawn(200, 60);
    for (bool composite : {true, false}) {
        TContext ctx(composite ? composited : drawn);
        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, u"one"), 4, 20, 0xFF000000, false, composite));
        ctx.Save();
        // The run after this starts at x = 36, left of the clip's edge at 40, so its first letter
        // has to be cut.
        ASSERT_TRUE(ctx.ClipRect(TRectD{40, 0, 70, 60}));
        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, u"two two"), 36, 20, 0xFF000000, false, composite));
        // Moves the text but not the clip already set: "three" lands on baseline 40, still limited
        // to x from 40 to 70.
        ASSERT_TRUE(ctx.Translate(0, 20));
        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, u"three"), 36, 20, 0xFF000000, false, composite));
        // Takes back the clip and the translation together, so the next run is drawn whole, on
        // baseline 50.
        ASSERT_TRUE(ctx.Restore());
        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, u"four four"), 60, 50, 0xFF000000, false, composite));
        // With the source operator a see-through colour replaces what is beneath instead of
        // blending with it. Compositing that took plain blending for granted would give other
        // pixels here.
        ctx.SetOperator(opSource);
        ASSERT_TRUE(DrawGlyphRun(ctx, ShapeText(f, u"five"), 140, 20, 0x80000000, false, composite));
    }
    int differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) differing += composited.Pixel(x, y) != drawn.Pixel(x, y);
    EXPECT_EQ(differing, 0);

    // A fill through another context on the same image, and one through the
    // same context, each cover the text composited before them.
    TImageSurface s(100, 40);
    TContext text(s);
    ASSERT_TRUE(DrawGlyphRun(text, ShapeText(f, u"Hi"), 10, 20, 0xFF000000, false, true));
    // Reads the pixels while the text context is still open and has not been told to finish
    // anything.
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) dark += s.Pixel(x, y) != 0;
    EXPECT_GT(dark, 10);
    {
        TContext other(s);
        other.SetColor(0xFF00FF00);
        // If the glyphs were held back and written later, they would reappear on top of this
        // green.
        ASSERT_TRUE(other.FillRect(TRectD{0, 0, 50, 40}));
    }
    // This context last drew before the other one painted, and now draws again, followed at once
    // by a fill of its own that must cover the run.
    ASSERT_TRUE(DrawGlyphRun(text, ShapeText(f, u"Hi"), 60, 20, 0xFF000000, false, true));
    text.SetColor(0xFF0000FF);
    ASSERT_TRUE(text.FillRect(TRectD{55, 0, 100, 40}));
    // Columns 50 to 54 belong to neither fill and are left out.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x) ASSERT_EQ(s.Pixel(x, y), 0xFF00FF00u) << x << "," << y;
        for (int x = 55; x < 100; ++x) ASSERT_EQ(s.Pixel(x, y), 0xFF0000FFu) << x << "," << y;
    }
}

TEST(TextTest, ContextAndOptionsChangeShaping) {
    TFontRef f = Font(u"Liberation Sans", 32);
    // "AV" kerns in Liberation Sans.
    TShapeOptions noKern;
    noKern.Kerning = false;
    // Kerning pulls A and V together, so the width with it must be the smaller one.
    EXPECT_LT(MeasureText(f, u"AV"), MeasureText(f, u"AV", noKern));
    // A slice of a longer text is measured in its context; the cache keeps them apart.
    const UString word = u"fi";
    // Start 1 and length 2 pick "fi" out of the longer text; its neighbours x and y must not
    // change the width.
    EXPECT_EQ(MeasureText(f, u"xfiy", 1, 2), MeasureText(f, word));
    // A start beyond the end measures nothing, and in the line below a length beyond the end is
    // cut to what is left, here two characters.
    EXPECT_EQ(MeasureText(f, u"abc", 5, 3), 0);
    EXPECT_EQ(MeasureText(f, u"abc", 1, 100), MeasureText(f, u"bc"));
    // Without a font nothing is shaped, measured or drawn.
    EXPECT_EQ(MeasureText(nullptr, u"abc"), 0);
    EXPECT_EQ(ShapeText(nullptr, u"abc").Width, 0);
    TGlyphRun r = ShapeText(f, u"xfiy", 1, 2);
    ASSERT_FALSE(r.Glyphs.empty());
    // Clusters count from the beginning of the whole text, not of the slice, so the first glyph
    // reports 1 rather than 0.
    EXPECT_EQ(r.Glyphs[0].Cluster, 1u);
}

TEST(TextTest, MeasuringCacheKeysOnAllTheContextShapingSees) {
    TFontRef f = Font(u"Arial", 20);
    TShapeOptions rtl;
    rtl.RightToLeft = true;
    // The last beh joins with what precedes it; joining looks through marks,
    // here three astral ones (a variation selector), seven units in all.
    const UString marks = u"\U000E0100\U000E0100\U000E0100";
    // Each mark takes two units, so the last beh is at 1 + 6 = 7 in both texts. After a beh it
    // takes a joined form; an alef does not join to the letter that follows it, so there the beh
    // stands alone.
    const UString joined = u"\u0628" + marks + u"\u0628", alone = u"\u0627" + marks + u"\u0628";
    const double joinedWidth = ShapeText(f, joined, 7, 1, rtl).Width, aloneWidth = ShapeText(f, alone, 7, 1, rtl).Width;
    // If the two forms were equally wide, the checks below could not tell a mixed-up cache entry
    // from a right one.
    ASSERT_NE(joinedWidth, aloneWidth);
    EXPECT_EQ(MeasureText(f, joined, 7, 1, rtl), joinedWidth);
    // Measured second on purpose of order: a key holding just the nearest few units would see the
    // same marks in both texts and return the width of the joined form.
    EXPECT_EQ(MeasureText(f, alone, 7, 1, rtl), aloneWidth);
}

TEST(TextTest, ALatinWordMeasuresTheSameInEveryLatinContext) {
    TFontRef f = Font(u"Liberation Sans", 32);
    // The cache shares one entry among these: each must be what shaping in place gives.
    const struct {
        // The slice is "AV" in every row; Start is where it begins in Text.
        const char16_t* Text;
        size_t Start;
    } cases[] = {{u"AV", 0}, {u"VAVA", 1}, {u" AV ", 1}, {u"xAVy", 1}, {u"(AV)", 1}, {u"caf\u00e9 AV", 5}};
    // Shaped rather than measured, so the reference value does not come from the cache being
    // tested.
    const double alone = ShapeText(f, u"AV").Width;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start);
        // In "VAVA" the V before the slice would kern with the A if the two were shaped as one
        // piece. Its effect must stay outside the slice's width.
        EXPECT_EQ(ShapeText(f, c.Text, c.Start, 2).Width, alone);
        EXPECT_EQ(MeasureText(f, c.Text, c.Start, 2), alone);
    }
}

TEST(TextTest, MeasuringCacheKeepsEveryTextApartWhileItGrows) {
    // A font of its own, so that none of its texts is kept yet and the caches grow many times.
    TFontRef f = Font(u"Liberation Serif", 13.25);
    // Ligatures are switched off for every second text, so the options have to be part of what
    // tells entries apart.
    TShapeOptions noLigatures;
    noLigatures.Ligatures = false;
    // Texts of every length around the steps of the hash (four units), the
    // same words in a context that is read and one that is not, and a text
    // longer than the shaped runs keep.
    std::vector<std::pair<UString, size_t>> texts;
    // Words are 4 to 12 units long: the w, up to eight equal letters, a digit, a capital and a
    // small letter. The tail changes with i, so words of the same length still differ.
    for (int i = 0; i < 1500; ++i) {
        const UString word = u"w" + UString(size_t(i % 9), char16_t(u'a' + i % 26)) + UString(1, char16_t(u'0' + i % 10)) +
                             UString(1, char16_t(u'A' + i / 26 % 26)) + UString(1, char16_t(u'a' + i / 676));
        texts.push_back({word, 0});
        // The same word between two Arabic letters, and in the line below between Latin words.
        // Both surroundings have equal lengths before and after the word, which the length formula
        // in the loops relies on.
        if (i % 50 == 0) texts.push_back({u"\u0628" + word + u"\u0628", 1});
        if (i % 50 == 0) texts.push_back({u"xx " + word + u" yy", 3});
    }
    texts.push_back({UString(700, u'm'), 0});
    std::vector<double> first;
    // The length is the text less its surroundings: "xx " and " yy" give size - 6. The number of
    // results so far is the index of the current text, so odd entries go without ligatures,
    // matching the i & 1 test in the second pass.
    for (const auto& [text, start] : texts)
        first.push_back(MeasureText(f, text, start, text.size() - 2 * start, (first.size() & 1) ? noLigatures : TShapeOptions{}));
    // Goes backwards, so the first texts stored are asked for last. The test comes before the
    // decrement, so the unsigned index ends at 0 without wrapping.
    for (size_t i = texts.size(); i-- > 0;) {
        const auto& [text, start] = texts[i];
        const TShapeOptions options = (i & 1) ? noLigatures : TShapeOptions{};
        SCOPED_TRACE(i);
        EXPECT_EQ(MeasureText(f, text, start, text.size() - 2 * start, options), first[i]);
        // Agreement with the first pass alone could mean the same wrong answer twice; shaping
        // directly gives an independent value.
        EXPECT_EQ(first[i], ShapeText(f, text, start, text.size() - 2 * start, options).Width);
    }
}

TEST(TextTest, KeptWidthsAndRunsBelongToTheFontNotToItsAddress) {
    // What was measured and shaped with a font freed since must not answer
    // for a later font of another size that takes its address.
    const UString word = u"Addressed";
    TFontRef first = Font(u"Liberation Sans", 20);
    const double firstWidth = MeasureText(first, word);
    // Asks for the shaped run as well, so that both kinds of kept result exist for this font
    // before it is freed.
    ASSERT_EQ(FindShapedText(first, word)->Width, firstWidth);
    // Gives up the test's own reference; from here the font cache decides how long the font lives.
    first.reset();
    // Enough other fonts to push the first one out of the font cache and free it.
    std::vector<TFontRef> others;
    // Sizes go from 21 upwards in steps of 1/64, so each is a new description. Holding them all
    // keeps their addresses distinct and makes it likely that one of them lands on the freed
    // address.
    for (int i = 0; i < 4200; ++i) others.push_back(Font(u"Liberation Sans", 21 + i / 64.0));
    for (const TFontRef& f : others) {
        const double alone = ShapeText(f, word).Width;
        // Makes sure that a stale answer could be recognised: no later size may happen to give the
        // first font's width.
        ASSERT_NE(alone, firstWidth);
        ASSERT_EQ(MeasureText(f, word), alone);
        ASSERT_EQ(FindShapedText(f, word)->Width, alone);
    }
}

TEST(TextTest, KeptRunsStayTrueWhileTheCacheOfShapedRunsRollsOver) {
    // Texts asked again while ever more new ones are shaped: each comes back
    // as it was first shaped, whether from the current generation of kept
    // runs, from the older one, or shaped anew once dropped.
    const TFontRef f = Font(u"Liberation Sans", 11.5);
    // Writes i in base 26 with the lowest digit first, after a v: 27 gives "vbb". Different
    // positive numbers give different texts, so each one is new to the cache.
    auto filler = [](int i) {
        UString s(u"v");
        for (; i > 0; i /= 26) s += char16_t(u'a' + i % 26);
        return s;
    };
    // Exact comparison of widths, fonts and glyph positions. The sizes are compared first, because
    // the loop indexes both lists together.
    auto same = [](const TGlyphRun& a, const TGlyphRun& b) {
        if (a.Width != b.Width || a.Glyphs.size() != b.Glyphs.size() || a.Fonts != b.Fonts) return false;
        for (size_t i = 0; i < a.Glyphs.size(); ++i)
            if (a.Glyphs[i].Id != b.Glyphs[i].Id || a.Glyphs[i].Cluster != b.Glyphs[i].Cluster ||
                a.Glyphs[i].X != b.Glyphs[i].X)
                return false;
        return true;
    };
    const UString kept = u"Wavy Tower";
    // A copy, not a reference: the kept run may be dropped from the cache while the test still
    // needs it.
    const TGlyphRun first = *FindShapedText(f, kept);
    std::vector<std::pair<UString, TGlyphRun>> sampled;
    // The counter next is not reset between rounds, so five rounds shape 45000 different texts.
    for (int round = 0, next = 1; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Asked for once a round, with 9000 new texts in between, so it can be found in any state
        // the cache passes through.
        EXPECT_TRUE(same(*FindShapedText(f, kept), first));
        for (int end = next + 9000; next < end; ++next) {
            const TGlyphRun& run = *FindShapedText(f, filler(next));
            // Keeps a copy of every 500th run, 18 in each round.
            if (next % 500 == 0) sampled.push_back({filler(next), run});
        }
        // Goes over the samples of all rounds so far, so old texts are asked for again after much
        // newer ones have come in.
        for (const auto& [text, run] : sampled) EXPECT_TRUE(same(*FindShapedText(f, text), run)) << text.size();
    }
    // A last comparison with a run shaped directly, which a result kept wrongly from the start
    // would not pass.
    EXPECT_TRUE(same(*FindShapedText(f, kept), ShapeText(f, kept)));
}

TEST(TextTest, ShapingWordByWordGivesWhatShapingTheWholeGives) {
    // Kerning is on by default, so "kerned" is left as it is. The variable noLigatures turns
    // kerning off as well, despite its name.
    TShapeOptions kerned, plain, noLigatures;
    plain.Kerning = false;
    noLigatures.Kerning = false;
    noLigatures.Ligatures = false;
    TShapeOptions rtl = plain;
    rtl.RightToLeft = true;
    // A Length of 100 is more than any of these texts has and so means up to the end. The rows
    // look for places where a cut at spaces could change the result: double and outer spaces,
    // digits around signs, fraction slashes, other scripts, and right-to-left order.
    const struct {
        const char16_t* Family;
        const char16_t* Text;
        size_t Start, Length;
        TShapeOptions Options;
    } cases[] = {
        {u"Liberation Sans", u"The office of AVA Tower, 12 345 fluffy fish", 0, 100, plain},
        {u"Liberation Sans", u"The office of AVA Tower, 12 345 fluffy fish", 0, 100, kerned},
        {u"Liberation Sans", u"  leading,  double  and trailing  ", 0, 100, plain},
        {u"Liberation Sans", u"1.5 + 2 = 3.5 and (42) ends 7 %", 0, 100, plain},
        {u"Liberation Sans", u"12 + 34 = 46", 0, 100, plain},
        {u"Liberation Sans", u"It\u2019s \u201cquoted\u201d \u2014 and so\u2026 on", 0, 100, plain},
        {u"DejaVu Sans", u"a\u2044b 1\u20442 with a fraction slash", 0, 100, plain},
        {u"Liberation Sans", u"xx a slice of a line yy", 3, 17, plain},
        {u"Liberation Serif", u"caf\u00e9 na\u00efve fi fl ffi", 0, 100, noLigatures},
        {u"DejaVu Sans", u"Finally: efficient, official -> 42 % off", 0, 100, plain},
        {u"DejaVu Sans", u"mixed \u05e9\u05dc\u05d5\u05dd text", 0, 100, plain},
        {u"Liberation Sans", u"right to left words", 0, 100, rtl},
        {u"Liberation Sans", u"with \u4e2d\u6587 in it", 0, 100, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UString(c.Text).size());
        const TFontRef f = Font(c.Family, 24);
        const TGlyphRun whole = ShapeText(f, c.Text, c.Start, c.Length, c.Options);
        const TGlyphRun words = ShapeWords(f, c.Text, c.Start, c.Length, c.Options);
        // The loops below index both runs with one counter, so unequal counts must stop the test.
        ASSERT_EQ(words.Glyphs.size(), whole.Glyphs.size());
        EXPECT_EQ(words.Width, whole.Width);
        ASSERT_EQ(words.Fonts.size(), whole.Fonts.size());
        // The lists must have the same fonts in the same order, because a glyph names its font by
        // its index in this list.
        for (size_t i = 0; i < whole.Fonts.size(); ++i) EXPECT_EQ(words.Fonts[i], whole.Fonts[i]);
        for (size_t i = 0; i < whole.Glyphs.size(); ++i) {
            const TGlyph &a = words.Glyphs[i], &b = whole.Glyphs[i];
            EXPECT_EQ(a.Id, b.Id) << i;
            // Words are shaped separately, yet their clusters must count in the full text, so the
            // word's start has to be added.
            EXPECT_EQ(a.Cluster, b.Cluster) << i;
            EXPECT_EQ(a.Font, b.Font) << i;
            // Exact equality: positions summed word by word may not drift from those of the whole
            // by even a rounding error.
            EXPECT_EQ(a.X, b.X) << i;
            EXPECT_EQ(a.Y, b.Y) << i;
            EXPECT_EQ(a.Advance, b.Advance) << i;
        }
    }
}

TEST(TextTest, ArabicRunDrawsRightToLeftWithFallback) {
    TFontRef f = Font(u"Arial", 20);
    const UString arabic = u"\u0645\u0631\u062D\u0628\u0627";  // "marhaba"
    ASSERT_FALSE(f->HasChar(0x0645));                          // Liberation Sans has no Arabic
    TShapeOptions rtl;
    rtl.RightToLeft = true;
    TGlyphRun run = ShapeText(f, arabic, rtl);
    // The requested font keeps place 0 although no glyph uses it; the fallback comes second, which
    // is why every glyph below reports 1.
    ASSERT_EQ(run.Fonts.size(), 2u);
    EXPECT_TRUE(run.Fonts[1]->HasChar(0x0645));
    ASSERT_FALSE(run.Glyphs.empty());
    for (const TGlyph& g : run.Glyphs) {
        EXPECT_EQ(g.Font, 1);
        EXPECT_NE(g.Id, 0u);
    }
    // Visual order: the first character (cluster 0) is drawn rightmost.
    EXPECT_EQ(run.Glyphs.back().Cluster, 0u);
    EXPECT_DOUBLE_EQ(MeasureText(f, arabic, rtl), run.Width);
    TImageSurface s(120, 40);
    TContext c(s);
    ASSERT_TRUE(DrawGlyphRun(c, run, 5, 28, 0xFF000000));
    TInk ink = InkOf(s);
    EXPECT_GT(ink.Count, 50);
    EXPECT_LE(ink.Right, 5 + run.Width + 1);
}

TEST(TextTest, CjkRunFallsBackAndMixedTextReturnsToTheRequestedFace) {
    TFontRef f = Font(u"Arial", 20);
    const UString text = u"ab\u4E2D\u6587cd";
    TGlyphRun run = ShapeText(f, text);
    // One glyph per character, so indexes 2 and 3 are the ideographs and 4 and 5 the letters after
    // them.
    ASSERT_EQ(run.Glyphs.size(), 6u);
    EXPECT_EQ(run.Glyphs[0].Font, 0);
    EXPECT_NE(run.Glyphs[2].Font, 0);
    EXPECT_NE(run.Glyphs[2].Id, 0u);
    EXPECT_EQ(run.Glyphs[5].Font, 0);
    EXPECT_NEAR(run.Glyphs[3].Advance, 20, 0.5);  // CJK ideographs are one em wide
    TImageSurface s(140, 40);
    TContext c(s);
    ASSERT_TRUE(DrawGlyphRun(c, run, 5, 28, 0xFF000000));
    // Counts inked pixels between the start of glyph 2 and the start of glyph 4, which spans just
    // the two ideographs. The 5 is where the run is drawn.
    int inkInIdeographs = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = int(5 + run.Glyphs[2].X); x < int(5 + run.Glyphs[4].X); ++x) inkInIdeographs += s.Pixel(x, y) != 0;
    EXPECT_GT(inkInIdeographs, 60);
}

TEST(FontTest, FallbacksBelongToTheFontsDescriptionNotToItsAddress) {
    const uint32_t ideograph = 0x4E2D;
    TFontRef first = Font(u"Arial", 20);
    TFontRef fallback = FindFallbackFont(*first, ideograph);
    ASSERT_TRUE(fallback);
    // A fallback takes the size of the font it stands in for, so a size mismatch later on reveals
    // an answer meant for another font.
    EXPECT_EQ(fallback->SizePx(), 20);
    // Kept as a number, since it is compared after the font may have been freed.
    const auto oldAddress = reinterpret_cast<uintptr_t>(first.get());
    first.reset();
    // Enough other fonts to push the first one out of the cache and free it.
    std::vector<TFontRef> others;
    for (int i = 0; i < 4200; ++i) others.push_back(Font(u"Arial", 21 + i / 64.0));
    for (const TFontRef& f : others) {
        // Only a font that took over the old address could be given the first one's fallback, so
        // the others are passed over.
        if (reinterpret_cast<uintptr_t>(f.get()) != oldAddress) continue;
        EXPECT_EQ(FindFallbackFont(*f, ideograph)->SizePx(), f->SizePx());
    }
    TFontRef again = Font(u"Arial", 20);
    // A new request with the first description must lead to the very same fallback. The test still
    // holds that one, so its address cannot have been reused.
    EXPECT_EQ(FindFallbackFont(*again, ideograph), fallback);
}

// A file that cannot be opened gives an empty vector, so callers check the size before using the
// data.
std::vector<uint8_t> ReadFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FontTest, PrivateFontFromMemoryIsFoundByItsGivenName) {
    auto data = ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    ASSERT_FALSE(data.empty());
    EXPECT_FALSE(FontFamilyExists(u"Qmt Private Serif"));
    // Looks the name up before it exists and so gets a substitute. Holding it ensures that a
    // different font afterwards is not merely the same address used again.
    TFontRef before = Font(u"Qmt Private Serif", 16);
    std::string error;
    ASSERT_TRUE(AddPrivateFontData(data, u"Qmt Private Serif", &error)) << error;
    EXPECT_TRUE(FontFamilyExists(u"qmt private serif"));
    TFontRef f = Font(u"Qmt Private Serif", 16);
    // The description is the same as before, so an answer remembered from the earlier lookup must
    // no longer be given once the font is added.
    EXPECT_NE(f, before);
    EXPECT_EQ(f->FaceFamily(), u"Qmt Private Serif");
    // Times New Roman resolves to Liberation Serif, the face read from the file, so the widths
    // must agree.
    EXPECT_DOUBLE_EQ(MeasureText(f, u"Hello"), MeasureText(Font(u"Times New Roman", 16), u"Hello"));
    auto all = FontFamilies();
    EXPECT_NE(std::find(all.begin(), all.end(), u"Qmt Private Serif"), all.end());
}

// Rewraps a TrueType file as WOFF with uncompressed tables.
std::vector<uint8_t> ToWoff(const std::vector<uint8_t>& ttf) {
    auto be16 = [&](size_t o) { return uint32_t(ttf[o] << 8 | ttf[o + 1]); };
    auto be32 = [&](size_t o) { return be16(o) << 16 | be16(o + 2); };
    // Writes the lowest bytes of v with the highest first: 0x0102 in two bytes becomes 01 02. It
    // overwrites in place, so the vector must already be long enough.
    auto put = [](std::vector<uint8_t>& b, size_t o, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[o + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
    };
    uint32_t n = be16(4);
    // A WOFF file starts with 44 bytes of header and 20 per table, a TrueType file with 12 and 16.
    // For 10 tables that gives 244 and 172.
    size_t pos = 44 + 20 * n, sfntSize = 12 + 16 * n;
    // Starts out zeroed, so header fields that are not set below, such as those for metadata, read
    // as absent.
    std::vector<uint8_t> w(pos);
    for (uint32_t i = 0; i < n; ++i) {
        size_t e = 12 + 16 * i;
        uint32_t off = be32(e + 8), len = be32(e + 12);
        size_t d = 44 + 20 * i;
        // The current size is where this table's data will begin, so the entry has to be written
        // before the data is appended. Equal stored and original lengths mark the table as
        // uncompressed.
        put(w, d, be32(e), 4), put(w, d + 4, uint32_t(w.size()), 4), put(w, d + 8, len, 4), put(w, d + 12, len, 4);
        // The checksum is the second field in a TrueType entry but the last in a WOFF one.
        put(w, d + 16, be32(e + 4), 4);
        w.insert(w.end(), ttf.begin() + off, ttf.begin() + off + len);
        // Tables begin on multiples of four: 5 bytes of data take up 8. The total for the unpacked
        // font in the next line counts the same padding.
        w.resize((w.size() + 3) & ~size_t(3));
        sfntSize += (len + 3) & ~3u;
    }
    w[0] = 'w', w[1] = 'O', w[2] = 'F', w[3] = 'F';
    // The header comes last because the file's full length is known only after the tables are in.
    put(w, 4, be32(0), 4), put(w, 8, uint32_t(w.size()), 4), put(w, 12, n, 2), put(w, 16, uint32_t(sfntSize), 4);
    put(w, 20, 1, 2);
    return w;
}

TEST(FontTest, PrivateWoffFontShapesLikeTheOriginal) {
    auto ttf = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    ASSERT_GT(ttf.size(), 1000u);
    std::string error;
    ASSERT_TRUE(AddPrivateFontData(ToWoff(ttf), u"Qmt Woff Mono", &error)) << error;
    TFontRef woff = Font(u"Qmt Woff Mono", 20), orig = Font(u"DejaVu Sans Mono", 20);
    EXPECT_DOUBLE_EQ(MeasureText(woff, u"Wrapped text"), MeasureText(orig, u"Wrapped text"));
    EXPECT_TRUE(woff->Metrics().FixedPitch);
    TImageSurface s(200, 40);
    TContext c(s);
    ASSERT_TRUE(DrawGlyphRun(c, ShapeText(woff, u"Wrapped"), 5, 30, 0xFF000000));
    EXPECT_GT(InkOf(s).Count, 50);
}

TEST(FontTest, BadPrivateFontDataIsRefused) {
    auto good = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    ASSERT_GT(good.size(), 1000u);
    // The first 100 bytes hold a correct header and some table entries, but the tables they point
    // to are gone.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 100);
    std::vector<uint8_t> garbage(5000, 0x5A);
    // The right signature, but shorter than the 44-byte header, so reading on without a length
    // check would run past the end.
    std::vector<uint8_t> fakeWoff = {'w', 'O', 'F', 'F', 0, 1, 0, 0, 0, 0, 0, 0};
    for (const auto* d : {&truncated, &garbage, &fakeWoff}) {
        std::string error;
        EXPECT_FALSE(AddPrivateFontData(*d, u"Broken Face", &error));
        EXPECT_FALSE(error.empty());
    }
    // The data is good here; the empty name alone is the reason for refusal.
    EXPECT_FALSE(AddPrivateFontData(good, u""));
    EXPECT_FALSE(AddPrivateFontFile("/nonexistent/font.ttf", u"Broken Face"));
    // The failed attempts used this name, so none of them may leave it registered.
    EXPECT_FALSE(FontFamilyExists(u"Broken Face"));
}

TEST(TextTest, LookupAndMeasuringWorkFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector does not move and each thread writes to a slot
    // of its own without a lock.
    std::vector<double> widths(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &widths] {
            double sum = 0;
            for (int i = 0; i < 200; ++i) {
                // Two families and seven sizes, asked for in the same order by all four threads,
                // so they often want the same new font at once. The ideograph in the text brings
                // fallback lookups in as well.
                TFontRef f = Font(i % 2 ? u"Arial" : u"Verdana", 10 + i % 7);
                sum += MeasureText(f, u"Threaded \u4E2D measuring " + UString(1, char16_t('a' + i % 26)));
            }
            widths[t] = sum;
        });
    for (auto& th : threads) th.join();
    // Each thread adds the same numbers in the same order, so the sums must agree.
    for (double w : widths) EXPECT_DOUBLE_EQ(w, widths[0]);
}

}  // namespace
