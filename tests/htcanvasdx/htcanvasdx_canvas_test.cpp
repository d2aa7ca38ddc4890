// The Direct2D canvas on a bitmap (the DC render target): states and clips,
// anti-aliasing, gradients, shadows, text, custom fonts, images and pages.
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include "gfx/codecs.h"
#include "htcanvasdx.h"
#include "htmlgraph.h"
#include "rtl/streams.h"
#include "support/view_package.h"
#include "vcl/bitmap.h"

using namespace qmt;
using namespace qmt::d2d;
using qmt::rtl::RefPtr;
using qmt::rtl::TRect;

namespace {

// The class object all the tests go through for brushes, pens, paths, fonts and images, so what
// they hand to the canvas is of the canvas's own family.
const THtCanvasClass& DX() { return THtCanvasDX::StaticClass(); }

// A canvas on a white bitmap, in a scene until End.
struct TScene {
    // The bitmap starts opaque white and the scene covers all of it at scale 1, so a pixel still
    // equal to 0xFFFFFFFF was left unpainted or painted white.
    explicit TScene(int32_t W = 120, int32_t H = 80)
        : Bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF)),
          Canvas(static_cast<THtCanvasDX*>(DX().CreateFromCanvas(Bitmap->Canvas()))) {
        Canvas->BeginScene(TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0, 1);
    }
    // May be called repeatedly: Open lets EndScene run only once, which matters because Px calls
    // this for each pixel it reads.
    void End() {
        if (Open) Canvas->EndScene();
        Open = false;
    }
    uint32_t Px(int32_t x, int32_t y) {
        // The scene is closed before the bitmap is read, so a test has to finish its drawing
        // before it asks for its first pixel.
        End();
        return Bitmap->Image()->Pixel(x, y);
    }
    std::unique_ptr<THtPath> Rect(float x, float y, float w, float h) {
        // Takes a corner and a size, not two corners: Rect(30, 30, 60, 40) reaches to (90, 70).
        // Three lines are drawn and CloseFigure supplies the fourth side. The caller owns the
        // path.
        std::unique_ptr<THtPath> p(DX().PathClass()->Create(false));
        p->MoveTo(x, y);
        p->LineTo(x + w, y);
        p->LineTo(x + w, y + h);
        p->LineTo(x, y + h);
        p->CloseFigure();
        return p;
    }
    // Must stay declared before Canvas. Members are built in this order and destroyed in reverse,
    // so the bitmap exists when its Canvas() is passed on, and it outlives the canvas painting on
    // it.
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvasDX> Canvas;
    bool Open = true;
};

// True for a pixel that is neither pure white nor pure black. That means a partly covered edge
// pixel only where black was drawn on white, so use it in no other setting.
bool Partial(uint32_t p) { return p != 0xFFFFFFFFu && p != 0xFF000000u; }

}  // namespace

TEST(CanvasDX, IsTheDefaultCanvasClassWhereTheDevicesCanBeMade) {
    EXPECT_TRUE(THtCanvasDX::IsDirectXSupported());
    EXPECT_EQ(HtDefaultCanvasClass, &THtCanvasDX::StaticClass());
}

TEST(CanvasDX, RestoringWithoutASavedStateRaises) {
    TScene s;
    try {
        s.Canvas->RestoreState();
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Restore from empty Direct2D state stack");
    }
}

TEST(CanvasDX, SetClipNarrowsLikeIntersectClipUntilRestoreState) {
    TScene s;
    std::unique_ptr<THtBrush> black(DX().BrushClass()->Create(0xFF000000));
    s.Canvas->SaveState();
    s.Canvas->IntersectClip(TRectF{0, 0, 50, 50});
    // Only the overlap of both clips, 20 to 50 in x and y, may take the black fill. Of the points
    // read below, (30, 30) is in both, (10, 10) only in the first and (60, 30) only in the second.
    // Had SetClip replaced the first clip, (60, 30) would be black.
    s.Canvas->SetClip(TRectF{20, 20, 100, 100});
    s.Canvas->FillRectangle(black.get(), 0, 0, 120, 80);
    s.Canvas->RestoreState();
    std::unique_ptr<THtBrush> red(DX().BrushClass()->Create(0xFFFF0000));
    // Lies outside both clips, so it shows only if RestoreState removed the two together.
    s.Canvas->FillRectangle(red.get(), 100, 60, 10, 10);
    EXPECT_EQ(s.Px(30, 30), 0xFF000000u);
    EXPECT_EQ(s.Px(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(60, 30), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(105, 65), 0xFFFF0000u);
}

TEST(CanvasDX, NestedPathClipsIntersectAndEachStatePopsOnlyItsOwn) {
    TScene s;
    std::unique_ptr<THtBrush> black(DX().BrushClass()->Create(0xFF000000));
    // Path a covers 0 to 60 both ways; b covers 30 to 90 across and 30 to 70 down. They share the
    // square from 30 to 60, so (45, 45) turns black while (20, 45), in a alone, and (70, 45), in b
    // alone, stay white.
    auto a = s.Rect(0, 0, 60, 60), b = s.Rect(30, 30, 60, 40);
    s.Canvas->SaveState();
    s.Canvas->IntersectClip(a.get());
    s.Canvas->SaveState();
    s.Canvas->IntersectClip(b.get());  // no "Layer already pushed"
    s.Canvas->FillRectangle(black.get(), 0, 0, 120, 80);
    s.Canvas->RestoreState();
    // The outer clip is still in force.
    std::unique_ptr<THtBrush> red(DX().BrushClass()->Create(0xFFFF0000));
    s.Canvas->FillRectangle(red.get(), 0, 0, 20, 20);
    // Outside path a, so it must leave no mark: the inner RestoreState may pop only b's clip. The
    // red box before it lies within a and does show.
    s.Canvas->FillRectangle(red.get(), 100, 70, 20, 10);
    s.Canvas->RestoreState();
    EXPECT_EQ(s.Px(45, 45), 0xFF000000u);
    EXPECT_EQ(s.Px(20, 45), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(70, 45), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(10, 10), 0xFFFF0000u);
    EXPECT_EQ(s.Px(110, 75), 0xFFFFFFFFu);
}

TEST(CanvasDX, DrawRectangleKeepsTheModeItFoundAndAnEllipseAfterItIsSmooth) {
    TScene s;
    std::unique_ptr<THtPen> pen(DX().PenClass()->Create(0xFF000000, 1));
    s.Canvas->DrawRectangle(pen.get(), 10, 10, 30, 30);
    s.Canvas->DrawEllipse(pen.get(), 50, 10, 60, 60);
    int32_t partial = 0;
    // Counts the mixed pixels in the ellipse's 60 by 60 box. A curve drawn without anti-aliasing
    // would give none, so more than 20 shows that the crisp mode of the rectangle did not carry
    // over.
    for (int32_t y = 10; y < 70; ++y)
        for (int32_t x = 50; x < 110; ++x) partial += Partial(s.Px(x, y));
    EXPECT_GT(partial, 20);
    // The rectangle's outline is crisp.
    EXPECT_EQ(s.Px(10, 20), 0xFF000000u);
    EXPECT_EQ(s.Px(11, 20), 0xFFFFFFFFu);
}

TEST(CanvasDX, ARectangleWhoseEdgesFallBetweenPixelsSharesThem) {
    TScene s;
    std::unique_ptr<THtPen> pen(DX().PenClass()->Create(0xFF000000, 1));
    // A 1-pixel stroke centred on x = 10 (an SVG stroke on a shape's edge).
    s.Canvas->DrawRectangle(pen.get(), 9.5f, 9.5f, 31, 31);
    // With the edge at 10, as in the test above, the line fills column 10 alone, spanning 10 to
    // 11. Moved back to 9.5 it spans 9.5 to 10.5, so columns 9 and 10 each get half and neither is
    // pure black.
    EXPECT_TRUE(Partial(s.Px(9, 20)));
    EXPECT_TRUE(Partial(s.Px(10, 20)));
    EXPECT_EQ(s.Px(12, 20), 0xFFFFFFFFu);
}

TEST(CanvasDX, TheFillRuleSetAfterThePathIsEndedStillHolds) {
    std::unique_ptr<THtPath> p(DX().PathClass()->Create(false));
    p->SetFillModeWinding(true);
    // Both squares run in the same direction, so a point in the inner one, such as (50, 50), has
    // winding number 2. That is inside by the winding rule but outside by the even-odd rule. (20,
    // 20) is enclosed once and is inside by either.
    p->Parse(u"M10 10 H110 V110 H10 Z M35 35 H85 V85 H35 Z", &THtMatrixDX::StaticClass());
    TRectF b;
    p->GetBounds(b, nullptr);  // ends the geometry
    EXPECT_TRUE(DX().PointInPath(50, 50, p.get()));
    p->SetFillModeWinding(false);
    EXPECT_FALSE(DX().PointInPath(50, 50, p.get())) << "the hole of the even-odd rule";
    EXPECT_TRUE(DX().PointInPath(20, 20, p.get()));
    p->SetFillModeWinding(true);
    EXPECT_TRUE(DX().PointInPath(50, 50, p.get()));
    TRectF again;
    // The bounds depend on the outline and not on the fill rule, so switching the rule back and
    // forth must not alter them.
    p->GetBounds(again, nullptr);
    EXPECT_EQ(again.Left, b.Left);
    EXPECT_EQ(again.Bottom, b.Bottom);
}

TEST(CanvasDX, LinearGradientsRunAsTheirAngleSays) {
    TScene s;
    // Angles turn clockwise from straight up: 0 runs from bottom to top, 90 from left to right,
    // 180 from top to bottom and -90 from right to left. The coordinate across the run, such as y
    // = 60 for 90 degrees, has no effect on the colours.
    struct TCase {
        float Angle;
        D2D1_POINT_2F Start, End;
    } cases[] = {{0, {10, 60}, {10, 10}}, {90, {10, 60}, {110, 60}}, {180, {10, 10}, {10, 60}}, {-90, {110, 10}, {10, 10}}};
    for (const TCase& c : cases) {
        std::unique_ptr<THtBrush> b(DX().BrushClass()->CreateGradient(TRectF{10, 10, 110, 60}, 0, 0, c.Angle));
        b->SetGradientColors({0, 1}, {0xFFFF0000, 0xFF0000FF});
        auto brush = s.Canvas->GetLinearBrush(b.get());
        auto* lin = dynamic_cast<ID2D1LinearGradientBrush*>(brush.get());
        ASSERT_NE(lin, nullptr);
        EXPECT_NEAR(lin->Start.x, c.Start.x, 0.01) << c.Angle;
        EXPECT_NEAR(lin->Start.y, c.Start.y, 0.01) << c.Angle;
        EXPECT_NEAR(lin->End.x, c.End.x, 0.01) << c.Angle;
        EXPECT_NEAR(lin->End.y, c.End.y, 0.01) << c.Angle;
        EXPECT_EQ(b->Angle, c.Angle);  // the brush itself is left as it was
    }
    // Without colours: one transparent stop; radial: no brush at all.
    std::unique_ptr<THtBrush> none(DX().BrushClass()->CreateGradient(TRectF{0, 0, 10, 10}, 0, 0, 0));
    auto noneBrush = s.Canvas->GetLinearBrush(none.get());
    auto* lin = dynamic_cast<ID2D1LinearGradientBrush*>(noneBrush.get());
    ASSERT_NE(lin, nullptr);
    ASSERT_EQ(lin->Stops->Stops.size(), 1u);
    EXPECT_EQ(lin->Stops->Stops[0].color.a, 0);
    std::unique_ptr<THtBrush> radial(DX().BrushClass()->CreateRadialGradient(0, 0, 5, 5, 5, 5, 5, nullptr));
    EXPECT_EQ(s.Canvas->GetRadialBrush(radial.get()), nullptr);
    // Filling with a brush that has no device counterpart must paint nothing and must not fail.
    s.Canvas->FillRectangle(radial.get(), 0, 0, 20, 20);
    EXPECT_EQ(s.Px(5, 5), 0xFFFFFFFFu);
}

TEST(CanvasDX, ShadowsPaintOutsideOrInsideTheirPathOnTheDCRenderTarget) {
    struct TCase {
        float Blur;
        bool Inset;
    } cases[] = {{8, false}, {8, true}, {0, false}, {100000, false}};
    for (const TCase& c : cases) {
        TScene s(200, 200);
        auto path = s.Rect(50, 50, 100, 100);
        // The path covers 50 to 150 and the offset of 10 moves its shadow to 60 to 160. An outer
        // shadow therefore shows at (155, 155), beyond the path, and is held back at (100, 100).
        // An inset one darkens the inner side of the top left edges, where (55, 55) lies.
        s.Canvas->DrawShadow(path.get(),
                             CreateShadowProps(TRectF{50, 50, 150, 150}, 0, false, 10, 10, c.Blur, 0xFF000000, 255, c.Inset));
        // For the huge blur only the return of the call is tested; its pixels are not looked at.
        if (c.Blur == 100000) {
            SUCCEED();
            continue;
        }
        if (c.Inset) {
            // White is the largest 32-bit value, so "less than" holds for every pixel that is not
            // pure opaque white, however faint the shadow.
            EXPECT_LT(s.Px(55, 55), 0xFFFFFFFFu) << "inside, near the edge";
            EXPECT_EQ(s.Px(40, 100), 0xFFFFFFFFu) << "nothing outside";
        } else {
            EXPECT_EQ(s.Px(100, 100), 0xFFFFFFFFu) << "nothing inside the path";
            EXPECT_LT(s.Px(155, 155), 0xFFFFFFFFu) << "the offset shadow";
        }
        if (c.Blur == 0) {
            // Without blur the copy has hard edges at 160: 158 is fully black and 161 is
            // untouched.
            EXPECT_EQ(s.Px(158, 158), 0xFF000000u);
            EXPECT_EQ(s.Px(161, 158), 0xFFFFFFFFu);  // a sharp copy
        }
    }
}

TEST(CanvasDX, MeasuringCachesOneWidthAndLineBreaksAndTabsMeasureAsSpaces) {
    THtFont* f = DX().GetFont(u"Arial", 16, {}, 1);
    const float one = DX().MeasureString(u"Hello world", f, 1, 1, -1);
    EXPECT_GT(one, 50);
    // The third argument differs from the first call, yet the width has to be exactly equal and
    // not merely close.
    EXPECT_EQ(DX().MeasureString(u"Hello world", f, 2, 1, -1), one);
    for (const char16_t* blank : {u"a\rb", u"a\nb", u"a\tb"})
        EXPECT_EQ(DX().MeasureString(blank, f, 1, 1, -1), DX().MeasureString(u"a b", f, 1, 1, -1));
    // A last argument of 0 measures none of the text, although the string is not empty.
    EXPECT_EQ(DX().MeasureString(u"abc", f, 1, 1, 0), 0);
    // The cache is bounded: texts from anywhere cannot grow it without end.
    auto* dx = static_cast<THtFontDX*>(f);
    // Makes 10050 different strings, w0 to w10049, more than the 10001 entries allowed below, so a
    // cache that kept them all would fail.
    for (int i = 0; i < 10050; ++i) DX().MeasureString(rtl::UString(u"w") + rtl::IntToStr(i), f, 1, 1, -1);
    EXPECT_LE(dx->Widths.Count(), 10001);
}

TEST(CanvasDX, LineBreaksAndTabsInDrawnTextLookLikeSpaces) {
    THtFont* f = DX().GetFont(u"Arial", 20, {}, 1);
    f->SetColor(0xFF000000, 1, 0);
    // Each way of drawing a line, on its own scene.
    const auto drawn = [&](const rtl::UString& s, bool AsObject) {
        auto scene = std::make_unique<TScene>(200, 40);
        const TRectF r{5, 5, 195, 35};
        if (AsObject) {
            std::unique_ptr<THtTextObject> t(scene->Canvas->CreateTextObject(s, f, r, 1, -1, false, false));
            scene->Canvas->DrawTextObject(t.get(), r, f);
        } else {
            scene->Canvas->DrawString(s, r, f, 1, -1, false, false);
        }
        scene->End();
        return scene;
    };
    for (bool asObject : {false, true}) {
        auto spaced = drawn(u"one two three four", asObject);
        auto broken = drawn(u"one\ntwo\rthree\tfour", asObject);
        int32_t differ = 0;
        // Both pictures must agree in all 8000 pixels. The second text has the three spaces of the
        // first replaced by a line feed, a carriage return and a tab, so a real break or tab stop
        // would shift the words after it.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 200; ++x) differ += spaced->Px(x, y) != broken->Px(x, y);
        EXPECT_EQ(differ, 0) << (asObject ? "text object" : "string");
    }
}

TEST(CanvasDX, BlanksDrawTheirUnderlineOnlyAndOpacityZeroTextObjectsNothing) {
    {
        TScene s;
        THtFont* f = DX().GetFont(u"Arial", 20, {hfsUnderline}, 1);
        f->SetColor(0xFF000000, 1, 0);
        s.Canvas->DrawString(u"     ", TRectF{10, 10, 100, 40}, f, 1, -1, false, false);
        int32_t dark = 0, rows = 0;
        for (int32_t y = 10; y < 40; ++y) {
            int32_t inRow = 0;
            // Scans x from 12 to 97, which is 86 pixels, keeping clear of the rectangle's ends at
            // 10 and 100.
            for (int32_t x = 12; x < 98; ++x) inRow += s.Px(x, y) != 0xFFFFFFFFu;
            dark += inRow;
            // Over 80 of the 86 pixels must be painted for a row to count as underline, so the
            // line has to run across nearly the whole rectangle.
            rows += inRow > 80;
        }
        EXPECT_GE(rows, 1);            // the underline
        // A full underline row holds at most 86 pixels, so 90 leaves 4 to spare for each: with one
        // such row, a fifth stray pixel elsewhere fails the test.
        EXPECT_LE(dark, rows * 90);    // and nothing else
    }
    {
        TScene s;
        THtFont* f = DX().GetFont(u"Arial", 20, {}, 1);
        f->SetColor(0xFF000000, 0, 0);
        std::unique_ptr<THtTextObject> t(s.Canvas->CreateTextObject(u"Hidden", f, TRectF{10, 10, 100, 40}, 1, -1, false, false));
        ASSERT_NE(t, nullptr);
        // The range covers the six letters of "Hidden" and its colour is opaque black, so the
        // underline would be seen if the font's zero opacity did not suppress it as well.
        t->SetStyle({hfsUnderline}, 1, 6, 0xFF000000);
        s.Canvas->DrawTextObject(t.get(), TRectF{10, 10, 100, 40}, f);
        for (int32_t y = 0; y < 80; y += 2)
            for (int32_t x = 0; x < 120; x += 2) ASSERT_EQ(s.Px(x, y), 0xFFFFFFFFu);
        // Puts the opacity back to 1. The font comes from the class and is not owned by the test,
        // so the setting could outlast it.
        f->SetColor(0xFF000000, 1, 0);
    }
}

TEST(CanvasDX, AFontGivenAsDataAnswersToItsNameAndATruncatedOneFallsBack) {
    rtl::TFileStream file(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", rtl::fmOpenRead);
    rtl::TMemoryStream data;
    data.CopyFrom(&file, 0);
    data.SetPosition(0);
    DX().RegisterCustomFontData(u"Doc Face", &data);
    THtFont* f = DX().GetFont(u"Doc Face", 16, {}, 1);
    EXPECT_EQ(f->RealName, u"DejaVu Sans Mono");
    // Four narrow and four wide letters are equally long only in a fixed-pitch font, which shows
    // that the supplied data is measured and not the Arial fallback.
    EXPECT_NEAR(DX().MeasureString(u"iiii", f, 1, 1, -1), DX().MeasureString(u"WWWW", f, 1, 1, -1), 0.01);
    // Half a file is no font: text in that name takes the fallback.
    std::vector<uint8_t> half(size_t(data.Size() / 2));
    data.SetPosition(0);
    data.ReadBuffer(half.data(), int32_t(half.size()));
    rtl::TBytesStream cut(half);
    DX().RegisterCustomFontData(u"Cut Face", &cut);
    THtFont* g = DX().GetFont(u"Cut Face", 16, {}, 1);
    EXPECT_EQ(g->RealName, u"Arial");
    EXPECT_FALSE(GetDXCustomFonts()->HasFont(u"Cut Face"));
    // A font added after a collection was made is in the next one.
    EXPECT_TRUE(GetDXCustomFonts()->HasFont(u"dejavu sans mono"));
}

TEST(CanvasDX, ImagesLoadDecodeErrorsRaiseAndUnknownBytesStayUnloaded) {
    gfx::TImageSurface img(8, 8);
    img.Clear(0xFF00FF00);
    std::vector<uint8_t> png = gfx::EncodePng(img);
    std::unique_ptr<THtImage> good(DX().ImageClass()->Create(png));
    EXPECT_TRUE(good->Loaded());
    EXPECT_EQ(good->Width, 8);
    // Half the file still begins with the PNG signature, so it is taken for an image and then
    // fails to decode, which raises. The eight bytes tried further down match no format and just
    // leave the image unloaded.
    std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    try {
        std::unique_ptr<THtImage> bad(DX().ImageClass()->Create(cut));
        FAIL();
    } catch (const vcl::EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), u"Invalid image. Error -2003292320");
    }
    std::unique_ptr<THtImage> none(DX().ImageClass()->Create(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(none->Loaded());
    TScene s;
    s.Canvas->DrawImage(good.get(), TRectF{10, 10, 26, 26}, 1);
    EXPECT_EQ(s.Px(18, 18), 0xFF00FF00u);
}

namespace {
// The using-declarations make DoFillImage callable from a test and inherit the constructors, so a
// fill can be given its tile size directly.
struct TTilingCanvas : THtCanvasDX {
    using THtCanvasDX::DoFillImage;
    using THtCanvasDX::THtCanvasDX;
};
}  // namespace

TEST(CanvasDX, AnimatedFramesKeepTheEarlierFramesPixelsOutsideTheirArea) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/two-frames.gif", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> gif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<THtImage> image(DX().ImageClass()->Create(gif));
    ASSERT_TRUE(image->Animated);
    // Elapsed time adds up over the calls: the first 50 ms do not complete the frame's 100, the
    // next 50 do.
    EXPECT_FALSE(image->NextFrame(50));
    EXPECT_TRUE(image->NextFrame(50));  // 100 ms: the second frame
    TScene s(40, 40);
    s.Canvas->DrawImage(image.get(), TRectF{0, 0, 40, 40}, 1);
    EXPECT_EQ(s.Px(5, 5), 0xFF0000FFu);
    EXPECT_EQ(s.Px(35, 35), 0xFFFF0000u);
}

TEST(CanvasDX, TiledFillsHonourTheTileSizeAndOneWayRepeatsCoverOneTile) {
    gfx::TImageSurface img(4, 4);
    img.Clear(0xFF0000FF);
    std::unique_ptr<THtImage> image(DX().ImageClass()->Create(gfx::EncodePng(img)));
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(100, 60, 0xFFFFFFFF));
    TTilingCanvas c(bitmap->Canvas());
    // This canvas is constructed directly and not by CreateFromCanvas, so the test runs
    // AfterConstruction itself, before the first scene.
    c.AfterConstruction();
    c.BeginScene(TRect{0, 0, 100, 60}, TRect{0, 0, 100, 60}, 0, 0, 1);
    // The 4 by 4 image is asked for in tiles of 10 by 10, repeated across but not down, giving one
    // row from y = 0 to 10. At (95, 5) the tenth tile shows; tiles of the image's own size would
    // have ended at y = 4.
    c.DoFillImage(image.get(), 10, 10, TRectF{0, 0, 100, 60}, TPointF{0, 0}, true, false, 1, 0);
    c.EndScene();
    EXPECT_EQ(bitmap->Image()->Pixel(95, 5), 0xFF0000FFu);
    EXPECT_EQ(bitmap->Image()->Pixel(50, 30), 0xFFFFFFFFu);  // not smeared below the one row of tiles
}

TEST(CanvasDX, PrintIsThePrintCanvasClasssAndPagesShowAsImages) {
    TScene s;
    try {
        s.Canvas->Print(nullptr, u"");
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Use HtDefaultCanvasClass.PrintCanvasClass for creating print documents");
    }
    s.End();
    std::unique_ptr<THtCanvas> meta(DX().PrintCanvasClass()->CreateFromCanvas(nullptr));
    // An A4 page in millimetres at 96 dots per inch: 210 / 25.4 * 96 is 793.7 and 297 / 25.4 * 96
    // is 1122.5, hence the 794 by 1123 pixels expected below.
    meta->BeginPaging(210, 297, 96);
    std::unique_ptr<THtBrush> red(DX().BrushClass()->Create(0xFFFF0000));
    meta->FillRectangle(red.get(), 0, 0, 400, 400);
    meta->EndPaging();
    std::unique_ptr<THtImage> page(meta->Pages(0)->AsImage(0, 0));
    EXPECT_EQ(page->Width, 794);
    EXPECT_EQ(page->Height, 1123);
    EXPECT_NE(dynamic_cast<THtImageCommands*>(page.get()), nullptr);
    // On the DC render target the page's records are replayed.
    TScene t;
    // The page is drawn at its own size onto a 120 by 80 bitmap, so only its top left corner is
    // seen, well within the red 400 by 400 box.
    t.Canvas->DrawImage(page.get(), TRectF{0, 0, 794, 1123}, 1);
    EXPECT_EQ(t.Px(50, 50), 0xFFFF0000u);
    rtl::TMemoryStream pdf;
    static_cast<THtMetaCanvasDX*>(meta.get())->SavetoPDFStream(&pdf);
    EXPECT_GT(pdf.Size(), 100);
}
