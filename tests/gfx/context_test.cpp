// Pixel probes of fills, strokes, clips, paints and operators on image surfaces.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include "gfx/context.h"
#include "gfx/gfxcairo.h"
#include "gfx/surface.h"

using namespace qmt::gfx;

namespace {

// Gives each test a fresh transparent 100 x 100 surface with a context on it, and helpers to read
// pixels back. Tests may leave colours, operators and pixels as they like, since nothing carries
// over.
class ContextTest : public ::testing::Test {
protected:
    // Must stay above Ctx: members are built in order and destroyed in reverse, so the surface
    // exists before the context draws on it and outlives it.
    TImageSurface Surface{100, 100};
    TContext Ctx{Surface};

    // Runs after each test of this fixture, so a test that leaves a Save open or the context in an
    // error state fails even if its pixels were right.
    void TearDown() override {
        EXPECT_TRUE(Ctx.Ok());
        EXPECT_EQ(Ctx.SaveDepth(), 0);
    }
    // Pixels read as 0xAARRGGBB with the colours premultiplied by alpha; the four helpers below
    // cut out one channel each.
    uint32_t Px(int x, int y) const { return Surface.Pixel(x, y); }
    int Red(int x, int y) const { return (Px(x, y) >> 16) & 255; }
    int Green(int x, int y) const { return (Px(x, y) >> 8) & 255; }
    int Blue(int x, int y) const { return Px(x, y) & 255; }
    int Alpha(int x, int y) const { return Px(x, y) >> 24; }
    // Counts fully covered pixels. Set against CountTouched it shows antialiasing: the two are
    // equal exactly when no pixel is partly covered.
    int CountOpaque() const {
        int n = 0;
        for (int y = 0; y < Surface.Height(); ++y)
            for (int x = 0; x < Surface.Width(); ++x) n += Alpha(x, y) == 255;
        return n;
    }
    int CountTouched() const {
        int n = 0;
        for (int y = 0; y < Surface.Height(); ++y)
            for (int x = 0; x < Surface.Width(); ++x) n += Alpha(x, y) != 0;
        return n;
    }
};

TEST_F(ContextTest, OnePixelRectangleStrokeCoversExactlyItsBorderPixels) {
    TPath p;
    // A stroke of width 1 lies half on each side of the path, so a line at 10.5 covers 10 to 11,
    // one whole pixel. On whole coordinates it would half-cover two.
    p.AddRect({10.5, 10.5, 20.5, 20.5});
    Ctx.SetColor(0xFF000000);
    ASSERT_TRUE(Ctx.Stroke(p, TStrokeStyle{}));
    // The outer edge spans 11 x 11 pixels and the hole 9 x 9: 121 - 81 = 40. The same count for
    // touched pixels shows that none is partly covered.
    EXPECT_EQ(CountOpaque(), 40);
    EXPECT_EQ(CountTouched(), 40);
    EXPECT_EQ(Px(10, 10), 0xFF000000u);
    EXPECT_EQ(Px(20, 15), 0xFF000000u);
    EXPECT_EQ(Px(15, 15), 0u);
    EXPECT_EQ(Px(21, 15), 0u);
}

TEST_F(ContextTest, FilledRoundedRectangleLeavesCornersOpen) {
    TPath p;
    p.AddRoundRect({0, 0, 40, 40}, 10, 10);
    Ctx.SetColor(0xFF0000FF);
    ASSERT_TRUE(Ctx.Fill(p));
    EXPECT_EQ(Px(20, 20), 0xFF0000FFu);
    EXPECT_EQ(Px(20, 0), 0xFF0000FFu);
    // The corner's centre is (10, 10). This pixel's centre is 4.5 away on both axes, about 6.4 in
    // all and within the radius of 10; pixel (0, 0) is about 13.4 away.
    EXPECT_EQ(Px(5, 5), 0xFF0000FFu);  // inside the corner arc
    EXPECT_EQ(Px(0, 0), 0u);
    EXPECT_EQ(Px(39, 39), 0u);
    EXPECT_EQ(Px(41, 20), 0u);
    // Full area minus four corners of r^2 (1 - pi/4), give or take the antialiased arcs.
    int opaque = CountOpaque();
    // This comes to about 1514. Pixels that the arcs cross are not opaque and so not counted,
    // which the tolerance of 60 makes up for.
    EXPECT_NEAR(opaque, 1600 - 4 * 100 * (1 - M_PI / 4), 60);
}

TEST_F(ContextTest, DashedLineAlternatesWithOffset) {
    struct Case { double offset; int firstOn, firstOff; };
    // Without offset, pixels 0 to 4 are on, 5 to 9 off, and 10 is on again. An offset of 2 starts
    // two units into the first dash, so 0 to 2 are on, 3 to 7 off, and 8 is on.
    for (Case c : {Case{0, 0, 5}, Case{2, 0, 3}}) {
        // Both cases draw on the same row, so the dashes of the first must go before the second is
        // probed.
        Surface.Clear();
        TPath p;
        p.MoveTo(0, 5.5);
        p.LineTo(40, 5.5);
        TStrokeStyle s;
        s.Dashes = {5, 5};
        s.DashOffset = c.offset;
        Ctx.SetColor(0xFF000000);
        ASSERT_TRUE(Ctx.Stroke(p, s));
        EXPECT_EQ(Alpha(c.firstOn, 5), 255) << c.offset;
        EXPECT_EQ(Alpha(c.firstOff, 5), 0) << c.offset;
        EXPECT_EQ(Alpha(c.firstOff + 4, 5), 0) << c.offset;
        EXPECT_EQ(Alpha(c.firstOff + 5, 5), 255) << c.offset;
        EXPECT_EQ(Alpha(c.firstOn, 6), 0) << c.offset;
    }
}

TEST_F(ContextTest, ClipByPathFollowsItsFillMode) {
    for (TFillMode mode : {fmAlternate, fmWinding}) {
        Surface.Clear();
        TPath p;
        p.AddRect({10, 10, 90, 90});
        // Both rectangles run the same way round. Inside the inner one the winding count is 2,
        // which fills it, while the even-odd rule sees two crossings and leaves a hole.
        p.AddRect({30, 30, 70, 70});
        p.SetFillMode(mode);
        // A new clip is intersected with the current one, so the clip of the first mode must be
        // undone before the second is tried.
        Ctx.Save();
        ASSERT_TRUE(Ctx.ClipPath(p));
        Ctx.SetColor(0xFF00FF00);
        Ctx.Paint();
        ASSERT_TRUE(Ctx.Restore());
        EXPECT_EQ(Px(20, 20), 0xFF00FF00u);
        EXPECT_EQ(Px(5, 5), 0u);
        EXPECT_EQ(Px(50, 50), mode == fmWinding ? 0xFF00FF00u : 0u);
    }
}

TEST_F(ContextTest, LinearGradientFollowsItsAxis) {
    struct Case { TPointD to; int x, y; int expected; };
    // Black to white over 100 px; probes at pixel centres.
    const Case cases[] = {
        {{100, 0}, 49, 70, 127},   // 0 degrees: x decides
        {{100, 0}, 0, 99, 1},
        {{0, 100}, 70, 49, 127},   // 90 degrees: y decides
        {{0, 100}, 99, 0, 1},
        {{100, 100}, 49, 0, 64},   // 45 degrees: (x + y) / 200
        {{100, 100}, 0, 49, 64},
        {{100, 100}, 49, 49, 127},
    };
    for (const Case& c : cases) {
        TPaint g = TPaint::Linear({0, 0}, c.to);
        g.AddStop(0, 0xFF000000);
        g.AddStop(1, 0xFFFFFFFF);
        Ctx.SetPaint(g);
        // Both stops are opaque, so the paint replaces the whole surface and no clearing is needed
        // between cases.
        Ctx.Paint();
        EXPECT_NEAR(Red(c.x, c.y), c.expected, 2) << c.to.X << "," << c.to.Y << " at " << c.x << "," << c.y;
        EXPECT_EQ(Alpha(c.x, c.y), 255);
    }
}

TEST_F(ContextTest, RadialGradientStartsAtItsFocalPoint) {
    // The half coordinates put the focus exactly on the centre of pixel (30, 50), so that pixel
    // shows the first stop unmixed.
    TPaint g = TPaint::Radial({30.5, 50.5}, 0, {50.5, 50.5}, 40);
    g.AddStop(0, 0xFFFF0000);
    g.AddStop(1, 0xFF0000FF);
    Ctx.SetPaint(g);
    Ctx.Paint();
    EXPECT_EQ(Px(30, 50), 0xFFFF0000u);
    // Along the row the share of blue is the distance from the focus divided by the distance from
    // the focus to the circle on that side: (50 - 30) / (90 - 30) = 1/3.
    EXPECT_NEAR(Blue(50, 50), 255 / 3, 3);  // a third of the way from focus (30) to edge (90)
    EXPECT_NEAR(Blue(20, 50), 128, 3);      // half way from focus (30) to edge (10)
    // The last pixel inside the circle is 59 / 60 of the way, about 251, hence the wider
    // tolerance.
    EXPECT_NEAR(Blue(89, 50), 255, 6);
}

// Gradient fills take their own road to the pixels; they must land where
// cairo's own fill of the same path and paint puts them, under transforms,
// whole and fractional clips, both fill rules and without antialiasing.
TEST_F(ContextTest, GradientFillsMatchCairosOwnFill) {
    struct Case { bool radial; bool evenOdd; bool aa; bool clip; TMatrix m; };
    const Case cases[] = {
        {false, false, true, false, {}},
        {true, false, true, false, {}},
        {true, true, true, true, TMatrix::Scaling(1.3, 0.9).Then(TMatrix::Translation(3.25, 7.5))},
        {false, true, false, true, TMatrix::Rotation(23).Then(TMatrix::Translation(20.4, -5.3))},
        {true, false, false, false, TMatrix::Translation(-30.6, 0.2)},
    };
    // The triangle overlaps the ellipse, so the two fill rules give different shapes and a mix-up
    // of the rules would show.
    TPath p;
    p.AddEllipse({10.3, 12.7, 71.1, 60.4});
    p.MoveTo(5.5, 90.2);
    p.LineTo(95.1, 40.6);
    p.LineTo(48.3, 4.4);
    p.Close();
    auto paint = [](bool Radial) {
        TPaint g = Radial ? TPaint::Radial({40, 45}, 0, {50, 50}, 45) : TPaint::Linear({10, 0}, {90, 30});
        g.AddStop(0, 0xFF2040C0);
        g.AddStop(0.6, 0x80FFFFFF);
        g.AddStop(1, 0xFF000080);
        // Repeating covers the whole plane, while exNone leaves the area outside the outer circle
        // transparent, so the background must show through there.
        g.SetExtend(Radial ? exNone : exRepeat);
        return g;
    };
    for (const Case& c : cases) {
        TImageSurface ref(100, 100);
        cairo_t* cr = cairo_create(ref.Native());
        // Both surfaces start from the same opaque colour. On Surface this also paints over the
        // result of the case before.
        for (auto* s : {&Surface, &ref}) {
            TContext background(*s);
            background.SetColor(0xFFE0D0C0);
            background.Paint();
        }
        TPath shape = p;
        shape.SetFillMode(c.evenOdd ? fmAlternate : fmWinding);
        const TPaint g = paint(c.radial);
        Ctx.Save();
        Ctx.SetAntialias(c.aa);
        // The clip is set before the matrix, so it stays in surface coordinates. The reference
        // below follows the same order, or the two clips would differ.
        if (c.clip) Ctx.ClipRect({15.5, 8, 80, 77.25});
        Ctx.SetMatrix(c.m);
        Ctx.SetPaint(g);
        EXPECT_TRUE(Ctx.Fill(shape));
        Ctx.Restore();
        cairo_set_antialias(cr, c.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        if (c.clip) {
            // cairo takes a corner with width and height, whereas ClipRect takes the four edges.
            cairo_rectangle(cr, 15.5, 8, 80 - 15.5, 77.25 - 8);
            cairo_clip(cr);
        }
        cairo_matrix_t cm = ToCairo(c.m);
        cairo_set_matrix(cr, &cm);
        // cairo fixes a pattern to the user space in force when the source is set, so the matrix
        // has to be in place first.
        cairo_set_source(cr, g.Native());
        SetCairoPath(cr, shape);
        cairo_fill(cr);
        cairo_destroy(cr);
        // The pixels are read directly below, so cairo's pending drawing must have reached memory.
        cairo_surface_flush(ref.Native());
        // Where a row's gradient starts counting may move a channel by one.
        int worst = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                for (int shift = 0; shift < 32; shift += 8) {
                    // The shifts 0, 8, 16 and 24 visit blue, green, red and alpha in turn, and the
                    // largest difference in the whole image is kept.
                    const int got = (Px(x, y) >> shift) & 255, want = (ref.Pixel(x, y) >> shift) & 255;
                    worst = std::max(worst, std::abs(got - want));
                }
        EXPECT_LE(worst, 1) << "radial " << c.radial << " even-odd " << c.evenOdd << " aa " << c.aa
                            << " clip " << c.clip;
    }
}

// A shape filled again where it was composites the gradient's pixels it
// kept: they are exactly those the fill computes, and a changed gradient,
// transform or clip is never served pixels made for another.
TEST(ContextKeptPixels, RepeatedFillsGiveTheGradientsOwnPixels) {
    // All that varies between two fills: the kind of gradient, its middle stop, the transform and
    // the clip. The path and the other stops are fixed, so a difference in pixels comes from one
    // of these.
    struct TFill {
        bool Radial;
        uint32_t Middle;  // the middle stop's colour
        TMatrix M;
        bool Clip;
    };
    // Draws the complete scene on a surface of its own, so the result depends on F and on what
    // Kept holds. With a null Kept nothing can be reused, which makes that call the reference.
    auto fill = [](const TFill& F, TPaintPixels* Kept) {
        auto s = std::make_unique<TImageSurface>(100, 100);
        TContext c(*s);
        c.SetColor(0xFFE0D0C0);
        c.Paint();
        TPaint g = F.Radial ? TPaint::Radial({40, 45}, 0, {50, 50}, 45) : TPaint::Linear({10, 0}, {90, 30});
        g.AddStop(0, 0xFF2040C0);
        g.AddStop(0.6, F.Middle);
        g.AddStop(1, 0xFF000080);
        g.SetExtend(F.Radial ? exNone : exRepeat);
        if (F.Clip) c.ClipRect({15.5, 8, 80, 77.25});
        c.SetMatrix(F.M);
        c.SetPaint(g);
        TPath p;
        p.AddEllipse({10.3, 12.7, 71.1, 60.4});
        EXPECT_TRUE(c.Fill(p, Kept));
        return s;
    };
    // Compares exactly, without the tolerance of one used against cairo: reused pixels come from
    // the same computation and have no reason to differ.
    auto same = [](const TImageSurface& A, const TImageSurface& B) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (A.Pixel(x, y) != B.Pixel(x, y)) return false;
        return true;
    };
    const TMatrix moved = TMatrix::Scaling(1.3, 0.9).Then(TMatrix::Translation(3.25, 7.5));
    for (const bool radial : {false, true}) {
        SCOPED_TRACE(radial ? "radial" : "linear");
        const TFill first{radial, 0x80FFFFFF, moved, false};
        const auto want = fill(first, nullptr);
        TPaintPixels kept;
        // Seen, kept, then composited from what was kept.
        for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(same(*fill(first, &kept), *want)) << pass;
        // Each entry changes one thing from the one before: first the middle colour against the
        // first fill, then the transform, then the clip. A key that left out one of these would be
        // caught at that entry.
        const TFill others[] = {
            {radial, 0x8000FF00, moved, false},
            {radial, 0x8000FF00, TMatrix::Translation(-30.6, 0.2), false},
            {radial, 0x8000FF00, TMatrix::Translation(-30.6, 0.2), true},
        };
        for (const TFill& o : others) {
            const auto other = fill(o, nullptr);
            // Were the two pictures alike, pixels kept from the first fill would pass as the new
            // ones and the checks below would prove nothing.
            EXPECT_FALSE(same(*other, *want));
            // kept still holds what the previous fill left, so pass 0 tests that it is not reused,
            // and the later passes test reuse of the new pixels.
            for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(same(*fill(o, &kept), *other)) << pass;
        }
    }
}

TEST_F(ContextTest, TiledImageHonoursNegativePhase) {
    TImageSurface tile(4, 4);
    {
        TContext t(tile);
        t.SetColor(0xFFFF0000);
        t.FillRect({0, 0, 2, 4});
        t.SetColor(0xFF0000FF);
        t.FillRect({2, 0, 4, 4});
    }
    // Moving the tile left by 1 makes pixel x show tile column (x + 1) mod 4: columns 1, 2, 3, 0
    // give R, B, B, R. Nearest filtering keeps the two colours from mixing at the seams.
    TPaint p = TPaint::Image(tile, exRepeat, TMatrix::Translation(-1, -3), flNearest);
    Ctx.SetPaint(p);
    Ctx.FillRect({0, 0, 16, 16});
    const char* expected = "RBBRRBBRRBBRRBBR";
    // The columns are uniform from top to bottom, so the vertical shift of -3 cannot change the
    // colours; one row is enough.
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(Px(x, 7), expected[x] == 'R' ? 0xFFFF0000u : 0xFF0000FFu) << x;
}

TEST_F(ContextTest, RotatedImageLandsWhereTheMatrixSays) {
    TImageSurface img(10, 20);
    {
        TContext t(img);
        t.SetColor(0xFFFF0000);
        t.FillRect({0, 0, 10, 10});
        t.SetColor(0xFF00FF00);
        t.FillRect({0, 10, 10, 20});
    }
    Ctx.Save();
    ASSERT_TRUE(Ctx.Translate(30, 10));
    // The rotation applies to the image before the translation: a point (x, y) lands at (30 - y,
    // 10 + x). The image then covers 10 to 30 across and 10 to 20 down, with red in the right
    // half.
    ASSERT_TRUE(Ctx.Rotate(90));  // image x runs down, image y runs left
    ASSERT_TRUE(Ctx.DrawImage(img, {0, 0, 10, 20}));
    ASSERT_TRUE(Ctx.Restore());
    EXPECT_EQ(Px(25, 15), 0xFFFF0000u);
    EXPECT_EQ(Px(15, 15), 0xFF00FF00u);
    EXPECT_EQ(Px(5, 15), 0u);
    EXPECT_EQ(Px(25, 21), 0u);
    // The area is kept at 10 * 20, and all of it is opaque, so the quarter turn leaves no soft
    // edges.
    EXPECT_EQ(CountOpaque(), 200);
}

TEST_F(ContextTest, OpacityGivesPremultipliedHalfValues) {
    // The red is drawn opaque into a layer of its own; the opacity is applied once, when the layer
    // is put back.
    Ctx.PushGroup();
    Ctx.SetColor(0xFFFF0000);
    Ctx.FillRect({0, 0, 10, 10});
    ASSERT_TRUE(Ctx.PopGroup(0.5));
    // 0.5 * 255 = 127.5, rounded up to 128. In the same way the quarter opacity below gives 63.75,
    // rounded to 64.
    EXPECT_EQ(Alpha(5, 5), 128);
    EXPECT_EQ(Red(5, 5), 128);  // premultiplied: red equals alpha

    TImageSurface img(2, 2);
    img.Clear(0xFF0000FF);
    ASSERT_TRUE(Ctx.DrawImage(img, {20, 0, 30, 10}, std::nullopt, 0.25));
    EXPECT_EQ(Alpha(25, 5), 64);
    EXPECT_EQ(Blue(25, 5), 64);

    Ctx.SetColor(0x80FFFFFF);
    Ctx.FillRect({40, 0, 50, 10});
    // The colour passed in is straight white at alpha 0x80; once premultiplied, its channels all
    // equal the alpha.
    EXPECT_EQ(Px(45, 5), 0x80808080u);
}

TEST_F(ContextTest, DifferenceOperatorInvertsAgainstWhite) {
    Surface.Clear(0xFFFFFFFF);
    Ctx.SetOperator(opDifference);
    EXPECT_EQ(Ctx.Operator(), opDifference);
    Ctx.SetColor(0xFF336699);
    Ctx.FillRect({0, 0, 10, 10});
    // Each channel is the absolute difference from white: FF - 33 = CC, FF - 66 = 99, FF - 99 =
    // 66, while alpha stays full.
    EXPECT_EQ(Px(5, 5), 0xFFCC9966u);
    EXPECT_EQ(Px(15, 5), 0xFFFFFFFFu);
}

TEST_F(ContextTest, AntialiasingOffGivesHardEdges) {
    Ctx.SetAntialias(false);
    EXPECT_FALSE(Ctx.Antialias());
    TPath p;
    p.AddEllipse({10, 10, 50, 50});
    Ctx.SetColor(0xFF000000);
    Ctx.Fill(p);
    // Equal counts mean that each touched pixel is fully opaque, so no edge pixel was blended.
    EXPECT_EQ(CountOpaque(), CountTouched());
    // The box is 40 wide, so the area is pi * 20^2, about 1257.
    EXPECT_NEAR(CountOpaque(), M_PI * 400, 40);
}

TEST_F(ContextTest, SourceOperatorReplacesAlpha) {
    Surface.Clear(0xFFFFFFFF);
    Ctx.SetOperator(opSource);
    Ctx.SetColor(0x00000000);
    // With the ordinary over operator a fully transparent fill would leave the white unchanged;
    // here it has to write the zero.
    Ctx.FillRect({0, 0, 10, 10});
    EXPECT_EQ(Px(5, 5), 0u);
    Ctx.SetOperator(opOver);
}

TEST_F(ContextTest, BadRequestsAreRefusedAndLeaveTheContextHealthy) {
    const double nan = std::nan("");
    TPath line;
    line.MoveTo(0, 0);
    line.LineTo(50, 50);
    TStrokeStyle zeroDash, negativeDash, badWidth;
    zeroDash.Dashes = {0, 0};
    negativeDash.Dashes = {4, -1};
    badWidth.Width = nan;
    // Kept to show later that none of the refused matrix calls had a partial effect.
    const TMatrix before = Ctx.Matrix();

    struct Case { const char* what; std::function<bool()> call; };
    // The lambdas run later, one at a time in the loop. In the first, 1 * 4 - 2 * 2 = 0, so the
    // matrix has no inverse. The last gives the length 12 outright, because a view made from the
    // bare literal would end at the NUL.
    const Case cases[] = {
        {"singular matrix", [&] { return Ctx.SetMatrix({1, 2, 2, 4, 0, 0}); }},
        {"non-finite matrix", [&] { return Ctx.SetMatrix({nan, 0, 0, 1, 0, 0}); }},
        {"zero scale", [&] { return Ctx.Scale(0, 1); }},
        {"infinite translation", [&] { return Ctx.Translate(INFINITY, 0); }},
        {"all-zero dashes", [&] { return Ctx.Stroke(line, zeroDash); }},
        {"negative dash", [&] { return Ctx.Stroke(line, negativeDash); }},
        {"NaN width", [&] { return Ctx.Stroke(line, badWidth); }},
        {"unbalanced restore", [&] { return Ctx.Restore(); }},
        {"unbalanced pop", [&] { return Ctx.PopGroup(); }},
        {"non-finite clip", [&] { return Ctx.ClipRect({0, 0, nan, 5}); }},
        {"non-finite rect", [&] { return Ctx.FillRect({0, 0, INFINITY, 5}); }},
        {"empty link", [&] { return Ctx.AddLink({5, 5, 5, 9}, "https://a/"); }},
        {"non-finite link", [&] { return Ctx.AddLink({0, 0, nan, 5}, "https://a/"); }},
        {"huge link", [&] { return Ctx.AddLink({0, 0, 1e300, 5}, "https://a/"); }},
        {"far-off link", [&] { return Ctx.AddLink({-2e9, 0, 5, 5}, "https://a/"); }},
        {"link without URI", [&] { return Ctx.AddLink({0, 0, 5, 5}, ""); }},
        {"URI with a line break", [&] { return Ctx.AddLink({0, 0, 5, 5}, "https://a/\nb"); }},
        {"URI with a NUL", [&] { return Ctx.AddLink({0, 0, 5, 5}, std::string_view("https://a/\0b", 12)); }},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so the message checked below comes from this call and not from
        // an earlier one.
        Ctx.ClearError();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_FALSE(Ctx.LastError().empty()) << c.what;
        // Being refused must not put the context into a lasting error state, or later drawing
        // would be lost.
        EXPECT_TRUE(Ctx.Ok()) << c.what;
    }
    EXPECT_EQ(Ctx.Matrix(), before);
    // None of the refused strokes and fills may have left a mark.
    EXPECT_EQ(CountTouched(), 0);
    // A restore inside an open group is unbalanced as well.
    Ctx.PushGroup();
    EXPECT_FALSE(Ctx.Restore());
    // The refused Restore must not have closed the group, so its own pop still succeeds.
    EXPECT_TRUE(Ctx.PopGroup());
}

TEST_F(ContextTest, SaveRestoreBringsBackMatrixClipAndPaint) {
    Ctx.SetColor(0xFFFF0000);
    Ctx.Save();
    Ctx.Translate(10, 10);
    Ctx.ClipRect({0, 0, 5, 5});
    Ctx.SetColor(0xFF00FF00);
    EXPECT_EQ(Ctx.SaveDepth(), 1);
    ASSERT_TRUE(Ctx.Restore());
    EXPECT_TRUE(Ctx.Matrix().IsIdentity());
    EXPECT_EQ(Ctx.ClipBounds(), (TRectD{0, 0, 100, 100}));
    // This pixel lies outside the clip set after the translation, so its red shows that both the
    // clip and the colour were brought back.
    Ctx.FillRect({0, 0, 1, 1});
    EXPECT_EQ(Px(0, 0), 0xFFFF0000u);
}

TEST(SurfaceTest, ImpossibleSizesAreRefused) {
    struct Case { int w, h; };
    // The first two sizes are not positive, the third is too long on one side, and the last has
    // moderate sides but would need 20000 * 20000 * 4 bytes, or 1.6 GB.
    for (Case c : {Case{0, 10}, Case{10, -1}, Case{40000, 10}, Case{20000, 20000}})
        EXPECT_THROW(TImageSurface(c.w, c.h), EGfxError) << c.w << "x" << c.h;
    EXPECT_NO_THROW(TImageSurface(1, 1));
}

// Every start within a line of the cache and lengths about the widths of a
// store and of a turn of stores: exactly the pixels asked for change.
TEST(SurfaceTest, FillPixelsSetsExactlyTheRunAskedFor) {
    // The two values differ in all four bytes, so even a single byte written too far shows up.
    constexpr uint32_t kGuard = 0x12345678, kValue = 0xFFFFFFFF;
    for (size_t start = 0; start < 16; ++start)
        for (size_t n : {0, 1, 7, 8, 9, 31, 64, 127, 128, 129, 135, 1000}) {
            SCOPED_TRACE(::testing::Message() << "start " << start << ", " << n << " pixels");
            // Sixteen pixels of 4 bytes fill 64 bytes, so with this alignment each start is a
            // different place within a cache line. The longest run ends at 15 + 1000 and leaves
            // guard pixels behind it.
            alignas(64) uint32_t pixels[1200];
            std::fill(std::begin(pixels), std::end(pixels), kGuard);
            FillPixels(pixels + start, n, kValue);
            size_t wrong = 0;
            // Scans the whole array, so pixels missed inside the run and pixels changed before or
            // after it both count. With n = 0 the condition is never true and all must still be
            // guards.
            for (size_t i = 0; i < std::size(pixels); ++i)
                wrong += pixels[i] != (i >= start && i < start + n ? kValue : kGuard);
            EXPECT_EQ(wrong, 0u);
        }
}

TEST(SurfaceTest, RecordingReplaysOntoAnImage) {
    TRecordingSurface rec;
    {
        TContext c(rec);
        c.SetColor(0xFF0000FF);
        c.FillRect({0, 0, 4, 4});
    }
    EXPECT_EQ(rec.InkExtents(), (TRectD{0, 0, 4, 4}));
    TImageSurface img(20, 20);
    TContext c(img);
    // The recording's origin goes to (10, 10), so its 4 x 4 square covers 10 to 13 and leaves (5,
    // 5) empty.
    ASSERT_TRUE(c.DrawSurface(rec, 10, 10));
    EXPECT_EQ(img.Pixel(11, 11), 0xFF0000FFu);
    EXPECT_EQ(img.Pixel(5, 5), 0u);
}

}  // namespace
