// The abstract canvas: its class functions and the defaults written through
// the slots, checked on the recording test canvas.
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "htcanvas.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::Rect;
using rtl::RectF;
using test::TTestCanvas;
using Lines = std::vector<std::string>;

namespace {

// --- class functions

TEST(HtCanvasClass, BaseAnswersTheBaseClasses) {
    const THtCanvasClass& cls = THtCanvas::StaticClass();
    EXPECT_EQ(cls.BrushClass(), &THtBrush::StaticClass());
    EXPECT_EQ(cls.PenClass(), &THtPen::StaticClass());
    EXPECT_EQ(cls.FontClass(), &THtFont::StaticClass());
    EXPECT_EQ(cls.ImageClass(), &THtImage::StaticClass());
    EXPECT_EQ(cls.MatrixClass(), &THtMatrix::StaticClass());
    EXPECT_EQ(cls.PathClass(), &THtPath::StaticClass());
    EXPECT_EQ(cls.PageClass(), &THtPage::StaticClass());
    EXPECT_EQ(cls.BitmapClass(), &THtBitmap::StaticClass());
    // The answer is the class that was asked, not a fixed one. That is why a derived class is
    // asked as well: an implementation returning the base class object would pass here and fail
    // there.
    EXPECT_EQ(cls.PrintCanvasClass(), &cls);
    EXPECT_EQ(TTestCanvas::StaticClass().PrintCanvasClass(), &TTestCanvas::StaticClass());
    EXPECT_EQ(cls.GetFlags(), (THtCanvasFlags{hcfNeedBuffer, hcfCacheTextWidth, hcfScaleCanvasDrawing}));
    EXPECT_TRUE(cls.ImageListItemtoBytes(nullptr, 0).empty());
    EXPECT_TRUE(cls.ImageListItemtoString(nullptr, 0).empty());
    EXPECT_FALSE(cls.PointInPath(0, 0, nullptr));
    EXPECT_FALSE(cls.PointOnPath(0, 0, nullptr, 1));
    // The global is null until something installs a back-end class. A test that assigns it has to
    // put the old value back, or this line fails when both run in one process.
    EXPECT_EQ(HtDefaultCanvasClass, nullptr);
}

TEST(HtCanvasClass, AbstractClassFunctionsRaise) {
    const THtCanvasClass& cls = THtCanvas::StaticClass();
    EXPECT_THROW(cls.GetFont(u"Arial", 10, {}, 1), rtl::EAbstractError);
    EXPECT_THROW(cls.HasFont(u"Arial"), rtl::EAbstractError);
    EXPECT_THROW(cls.MeasureString(u"x", nullptr, 1, 1, 1), rtl::EAbstractError);
    // The base matrix class has no constructor of its own: nor has the base canvas.
    EXPECT_THROW(delete cls.CreateFromCanvas(nullptr), rtl::EAbstractError);
}

TEST(HtCanvasClass, TestCanvasHasFixedMetricsAndSwitchableFlags) {
    // Taken by non-const reference because Flags is written below. The class object is shared by
    // the whole process, so without ResetFlags the changed set would leak into later tests.
    test::TTestCanvasClass& cls = TTestCanvas::StaticClass();
    THtFont* f = cls.GetFont(u"Any", 20, {}, 1);
    EXPECT_EQ(f, cls.GetFont(u"ANY", 20, {}, 3));
    EXPECT_TRUE(cls.HasFont(u"any"));
    EXPECT_EQ(f->Ascent, 15);
    EXPECT_EQ(f->LineHeight, 25);
    EXPECT_EQ(f->Descent, 10);
    EXPECT_EQ(f->SpaceWidth, 10);
    // With 10 units a character, the last two arguments are a one-based start and a length. Start
    // 1, length 4 measures 4 x 10 = 40; start 3, length 10 has just c and d left, so 20; start 5
    // lies past the fourth character and gives 0.
    EXPECT_EQ(cls.MeasureString(u"abcd", f, 1, 1, 4), 40);
    EXPECT_EQ(cls.MeasureString(u"abcd", f, 2, 3, 10), 20);  // clamped to the text
    EXPECT_EQ(cls.MeasureString(u"abcd", f, 1, 5, 1), 0);
    cls.Flags = {hcfSupportsTextLayouts};
    EXPECT_EQ(cls.GetFlags(), THtCanvasFlags{hcfSupportsTextLayouts});
    cls.ResetFlags();
    EXPECT_EQ(cls.GetFlags(), THtCanvas::StaticClass().GetFlags());
}

// --- drawing defaults

TEST(HtCanvas, RoundRectIsArcsAndLinesOnThePenCentre) {
    auto c = TTestCanvas::Make();
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 1));
    // The outline runs along the middle of the pen, so a width of 1 moves the box in to (0.5, 0.5,
    // 19.5, 9.5). Corner arcs get boxes of twice the radii, 6 x 4, which puts the right ones at
    // 19.5 - 6 = 13.5 and the lower ones at 9.5 - 4 = 5.5.
    c->RoundRect(pen.get(), {0, 0, 20, 10}, 3, 2);
    Lines arcsAndLines;
    for (const std::string& l : c->Log)
        if (l.rfind("DrawArc", 0) == 0 || l.rfind("DrawLine", 0) == 0) arcsAndLines.push_back(l);
    // An arc sweeps 92 degrees, starting one degree before its quarter, so it overlaps the
    // straight edges at both ends. Those edges stop a radius from the corners: along the top from
    // 0.5 + 3 = 3.5 to 19.5 - 3 = 16.5.
    EXPECT_EQ(arcsAndLines, (Lines{"DrawArc(0.5,0.5,6,4,179,92)", "DrawLine(3.5,0.5,16.5,0.5)",
                                   "DrawArc(13.5,0.5,6,4,269,92)", "DrawLine(19.5,2.5,19.5,7.5)",
                                   "DrawArc(13.5,5.5,6,4,359,92)", "DrawLine(16.5,9.5,3.5,9.5)",
                                   "DrawArc(0.5,5.5,6,4,89,92)", "DrawLine(0.5,2.5,0.5,7.5)"}));
    EXPECT_EQ(c->Calls("DrawPath").size(), 8u);
}

TEST(HtCanvas, RoundRectWithHalfTheWidthIsTheInscribedEllipse) {
    // The pen centres are 20 - 1 = 19 apart, so 9.5 is exactly half and the smallest radius that
    // leaves no straight edge; 10 and 50 lie beyond it. The ellipse receives the box as given, not
    // moved in by half the pen, and the vertical radius 2 plays no part.
    for (float rx : {9.5f, 10.0f, 50.0f}) {
        auto c = TTestCanvas::Make();
        std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 1));
        c->RoundRect(pen.get(), {0, 0, 20, 10}, rx, 2);
        EXPECT_EQ(c->Calls("DrawEllipse"), Lines{"DrawEllipse(0,0,20,10)"}) << rx;
        EXPECT_TRUE(c->Calls("DrawArc").empty());
    }
}

TEST(HtCanvas, ShapesGoThroughOnePathEach) {
    auto c = TTestCanvas::Make();
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF112233, 2));
    std::unique_ptr<THtBrush> brush(THtBrush::StaticClass().Create(0xFF445566));
    c->DrawLine(pen.get(), 1, 2, 3, 4);
    c->DrawRectangle(pen.get(), TRectF{0, 0, 10, 5});
    c->FillRectangle(brush.get(), TRectF{1, 1, 2, 2});
    EXPECT_EQ(c->Log, (Lines{"DrawLine(1,2,3,4)", "DrawPath(2,$FF112233,\"M1 2 L3 4 \")", "DrawRectangle(0,0,10,5)",
                             "DrawPath(2,$FF112233,\"M0 0 L10 0 L10 5 L0 5 L0 0 \")", "FillRectangle(1,1,1,1)",
                             "FillPath($FF445566,\"M1 1 L2 1 L2 2 L1 2 L1 1 \")"}));
}

TEST(HtCanvas, WavyLineZigzagsWithAStepOfThree) {
    auto c = TTestCanvas::Make();
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFFFF0000, 1));
    // The points alternate around y = 5, giving 6, 4, 6, 4 at x = 0, 3, 6, 9; the next would be
    // 12, past the end at 10. The second y, 99, has no effect.
    c->DrawWavyLine(0, 5, 10, 99, pen.get());
    EXPECT_EQ(c->Log, Lines{"DrawPath(1,$FFFF0000,\"M0 6 L3 4 L6 6 L9 4 \")"});
    c->ClearLog();
    c->DrawWavyLine(0, 5, 4, 5, pen.get());
    EXPECT_EQ(c->Log, Lines{"DrawPath(1,$FFFF0000,\"M0 6 L3 4 \")"});
    c->ClearLog();
    // Floats near 2e9 lie 128 apart, so adding 3 to one gives the same value back, and 2e9 + 12
    // itself rounds to 2e9. A loop that merely steps x by 3 until it passes the end would never
    // finish here.
    c->DrawWavyLine(2e9f, 0, 2e9f + 12, 0, pen.get());  // far out: still ends
    EXPECT_EQ(c->Calls("DrawPath").size(), 1u);
}

TEST(HtCanvas, FormControls) {
    struct Case {
        std::function<void(THtCanvas*)> draw;
        Lines want;  // the logged calls other than paths
    };
    // The box is away from the origin so that a control ignoring the offset would show. The check
    // frame is the 16 x 16 box moved in by one. The radio ring is 13 wide at the box's corner, and
    // its dot is moved in by 3, leaving 13 - 6 = 7.
    const TRectF R{10, 20, 26, 36};
    const Case cases[] = {
        {[&](THtCanvas* c) { c->DrawCheck(R, false, false, false, false); }, {"DrawRectangle(11,21,14,14)"}},
        {[&](THtCanvas* c) { c->DrawCheck(R, true, false, false, false); },
         {"DrawRectangle(11,21,14,14)", "DrawLine(14,28,16,31)", "DrawLine(16,31,21,23)"}},
        {[&](THtCanvas* c) { c->DrawRadio(R, false, false, false, false); }, {"DrawEllipse(10,20,13,13)"}},
        {[&](THtCanvas* c) { c->DrawRadio(R, true, false, false, false); },
         {"DrawEllipse(10,20,13,13)", "FillEllipse(13,23,7,7)"}},
    };
    for (const Case& k : cases) {
        auto c = TTestCanvas::Make();
        k.draw(c.get());
        Lines got;
        for (const std::string& l : c->Log)
            if (l.rfind("DrawPath", 0) != 0 && l.rfind("FillPath", 0) != 0) got.push_back(l);
        EXPECT_EQ(got, k.want);
    }
}

TEST(HtCanvas, FormControlColours) {
    struct Case {
        bool checked, active, hover, disabled;
        std::string firstPen;
    };
    // The last case sets hover and disabled together: the disabled colour wins.
    const Case cases[] = {{false, false, false, false, "$FF000000"},
                          {false, false, true, false, "$FF000050"},
                          {false, false, true, true, "$FFAAAAAA"}};
    for (const Case& k : cases) {
        auto c = TTestCanvas::Make();
        c->DrawCheck({0, 0, 16, 16}, k.checked, k.active, k.hover, k.disabled);
        ASSERT_FALSE(c->Calls("DrawPath").empty());
        EXPECT_NE(c->Calls("DrawPath")[0].find(k.firstPen), std::string::npos) << c->Calls("DrawPath")[0];
    }
    auto c = TTestCanvas::Make();
    c->DrawCheck({0, 0, 16, 16}, true, false, false, false);
    EXPECT_EQ(c->Calls("DrawPath")[1].rfind("DrawPath(2,", 0), 0u);  // the tick is two pixels wide
    c->ClearLog();
    c->DrawButton({0, 0, 40, 20}, false, true, false, false);
    ASSERT_EQ(c->Calls("FillRoundRect"), Lines{"FillRoundRect(0,0,40,20,5,5)"});
    EXPECT_EQ(c->Calls("RoundRect"), Lines{"RoundRect(0,0,40,20,5,5)"});
    EXPECT_NE(c->Calls("DrawPath")[0].find("$FF505090"), std::string::npos);
}

TEST(HtCanvas, TextShadowDrawsTwiceAndRestoresTheColour) {
    auto c = TTestCanvas::Make();
    // The font comes from the class's shared store, so the shadow's colour must not stay on it for
    // other users.
    THtFont* f = TTestCanvas::StaticClass().GetFont(u"Shadow", 10, {}, 1);
    f->SetColor(0xFF0000FF, 0.5f, 0xFF00FF00);
    c->DrawTextShadow(u"Hi", {0, 0, 20, 10}, f, false, false, 2, 3, 4, 0xFF808080);
    // The shadow goes first so that the text covers it. Its rectangle is moved by (2, 3), from (0,
    // 0, 20, 10) to (2, 3, 22, 13).
    EXPECT_EQ(c->Log, (Lines{"DrawString(2,3,22,13,$FF808080,\"Hi\")", "DrawString(0,0,20,10,$FF0000FF,\"Hi\")"}));
    EXPECT_EQ(f->Color, 0xFF0000FFu);
    EXPECT_EQ(f->Opacity, 0.5f);
    EXPECT_EQ(f->TextDecorationColor, 0xFF0000FFu);
}

TEST(HtCanvas, TransformsGoThroughMatrixTransform) {
    auto c = TTestCanvas::Make();
    c->ScaleTransform(2, 3);
    c->TranslateTransform(0, 0);
    c->TranslateTransform(5, 6);
    EXPECT_EQ(c->Log, (Lines{"MatrixTransform(2,0,0,3,0,0,1)", "MatrixTransform(1,0,0,1,5,6,1)"}));
}

TEST(HtCanvas, EndSceneRebuildsTheRootMatrix) {
    auto c = TTestCanvas::Make();
    ASSERT_NE(c->RootMatrix, nullptr);
    EXPECT_EQ(c->RootMatrix->TransformPoint({3, 4}), (TPointF{3, 4}));
    // The offset is applied before the scale: (1, 0) becomes ((1 + 10) x 2, (0 + 5) x 2) = (22,
    // 10). Scaling first would give (12, 5).
    c->BeginScene({0, 0, 100, 100}, {0, 0, 100, 100}, 10, 5, 2);
    c->EndScene();
    EXPECT_EQ(c->RootMatrix->TransformPoint({0, 0}), (TPointF{20, 10}));
    EXPECT_EQ(c->RootMatrix->TransformPoint({1, 0}), (TPointF{22, 10}));
}

TEST(HtCanvas, ImageColorMatrixIsCopied) {
    auto c = TTestCanvas::Make();
    EXPECT_FALSE(c->HasImageMatrix());
    THtColorMatrix m{};
    m[4][3] = 0.5f;
    c->SetImageColorMatrix(m);
    // Changing the caller's matrix after the call tells a copy from a kept pointer, which would
    // read 1 below.
    m[4][3] = 1;
    ASSERT_TRUE(c->HasImageMatrix());
    EXPECT_EQ((*c->ImageColorMatrix())[4][3], 0.5f);
}

// --- background images

TMeasure Px(float v) {
    TMeasure m;
    m.fValue = v;
    m.fMUnit = muPX;
    m.Flags = {mfNotAuto};
    return m;
}

TMeasure Keyword(TMeasureFlag f) {
    TMeasure m;
    m.Flags = {f};
    return m;
}

struct FillCase {
    const char* name;
    int imageW, imageH;
    TRectF r;
    std::function<void(TElementBackground&)> setup;
    Lines want;
};

TEST(HtCanvasFillImage, SizesAndPositions) {
    const TRectF R{0, 0, 100, 100};
    // Cover takes the larger of the two ratios and contain the smaller: for 40 x 20 in 100 x 100
    // these are 100 / 20 = 5, giving 200 x 100, and 100 / 40 = 2.5, giving 100 x 50. The default
    // background repeats, yet both modes draw a single image, even where contain leaves half the
    // box free.
    const FillCase cases[] = {
        {"cover wide", 40, 20, R, [](TElementBackground& b) { b.BackgroundSize = bsCover; }, {"DrawImage(0,0,200,100,1)"}},
        {"contain wide", 40, 20, R, [](TElementBackground& b) { b.BackgroundSize = bsContain; },
         {"DrawImage(0,0,100,50,1)"}},
        {"cover tall", 20, 40, R, [](TElementBackground& b) { b.BackgroundSize = bsCover; }, {"DrawImage(0,0,100,200,1)"}},
        {"contain tall", 20, 40, R, [](TElementBackground& b) { b.BackgroundSize = bsContain; },
         {"DrawImage(0,0,50,100,1)"}},
        {"cover centred", 40, 20, R,
         [](TElementBackground& b) {
             b.BackgroundSize = bsCover;
             b.PositionX = Keyword(mfCenter);
             b.PositionY = Keyword(mfCenter);
         },
         {"DrawImage(-50,0,200,100,1)"}},
        {"contain at the bottom", 40, 20, R,
         [](TElementBackground& b) {
             b.BackgroundSize = bsContain;
             b.PositionY = Keyword(mfBottom);
         },
         {"DrawImage(0,50,100,50,1)"}},
        {"once, flush right", 30, 20, {10, 10, 110, 60},
         [](TElementBackground& b) {
             b.BgRepeat = brNoRepeat;
             b.PositionX = Keyword(mfRight);
         },
         {"DrawImage(80,10,30,20,1)"}},
        {"once, at lengths", 30, 20, {10, 10, 110, 60},
         [](TElementBackground& b) {
             b.BgRepeat = brNoRepeat;
             b.PositionX = Px(7);
             b.PositionY = Px(3);
         },
         {"DrawImage(17,13,30,20,1)"}},
        {"once, a length flagged left stays left", 30, 20, {10, 10, 110, 60},
         [](TElementBackground& b) {
             b.BgRepeat = brNoRepeat;
             b.PositionX = Px(7);
             // The left keyword outranks the length, so the 7 is ignored and the image stays at
             // 10.
             b.PositionX.Flags.Include(mfLeft);
         },
         {"DrawImage(10,10,30,20,1)"}},
        {"once, sized", 30, 20, R,
         [](TElementBackground& b) {
             b.BgRepeat = brNoRepeat;
             b.SizeX = Px(15);
         },
         {"DrawImage(0,0,15,20,1)"}},
        {"no image width", 0, 20, R, [](TElementBackground&) {}, {}},
        {"tile under a pixel", 30, 20, R, [](TElementBackground& b) { b.SizeX = Px(0); }, {}},
    };
    for (const FillCase& k : cases) {
        auto c = TTestCanvas::Make();
        THtImage img;
        img.Width = k.imageW;
        img.Height = k.imageH;
        TElementBackground bg;
        k.setup(bg);
        c->FillImage(k.r, &img, 0, 0, bg, 1, 0);
        EXPECT_EQ(c->Log, k.want) << k.name;
    }
}

TEST(HtCanvasFillImage, TilesFromTheOriginPhaseWithinTheBox) {
    auto c = TTestCanvas::Make();
    THtImage img;
    img.Width = 30;
    img.Height = 20;
    TElementBackground bg;
    // The origin is subtracted from the box's corner to place the first tile: 0 - 10 = -10 and 0 -
    // 5 = -5. Tiles that stick out are drawn whole.
    c->FillImage({0, 0, 100, 50}, &img, 10, 5, bg, 0.5f, 0);
    // Columns at -10, 20, 50, 80 (110 lies outside); rows at -5, 15, 35 (55 lies outside).
    Lines want;
    for (int y : {-5, 15, 35})
        for (int x : {-10, 20, 50, 80}) want.push_back("DrawImage(" + test::Num(x) + "," + test::Num(y) + ",30,20,0.5)");
    EXPECT_EQ(c->Log, want);
}

TEST(HtCanvasFillImage, RepeatOneWay) {
    struct Case {
        TBackgroundRepeat rep;
        TPointF origin;
        Lines want;
    };
    // Whole tile steps bring the start to the last position at or before the box's edge. Origin
    // -10 starts at 10 and goes back 30 to -20; origin 45 starts at -45 and goes forward 2 x 20 to
    // -5. Origin 60 is exactly two tiles, so it starts at 0, without a tile at -30 that would just
    // touch the edge.
    const Case cases[] = {
        {brRepeatX, {-10, 0}, {"DrawImage(-20,0,30,20,1)", "DrawImage(10,0,30,20,1)", "DrawImage(40,0,30,20,1)"}},
        {brRepeatY, {0, 45}, {"DrawImage(0,-5,30,20,1)", "DrawImage(0,15,30,20,1)", "DrawImage(0,35,30,20,1)"}},
        {brRepeatX, {60, 0}, {"DrawImage(0,0,30,20,1)", "DrawImage(30,0,30,20,1)"}},
    };
    for (const Case& k : cases) {
        auto c = TTestCanvas::Make();
        THtImage img;
        img.Width = 30;
        img.Height = 20;
        TElementBackground bg;
        bg.BgRepeat = k.rep;
        c->FillImage({0, 0, k.rep == brRepeatX ? 60.0f : 30.0f, k.rep == brRepeatY ? 50.0f : 20.0f}, &img,
                     k.origin.X, k.origin.Y, bg, 1, 0);
        EXPECT_EQ(c->Log, k.want) << int(k.rep);
    }
}

TEST(HtCanvasFillImage, TilesOnlyWhereTheClipShows) {
    using Tiles = std::vector<std::pair<int, int>>;  // left, top of each tile drawn
    Tiles all;
    for (int y = 0; y < 40; y += 4)
        for (int x = 0; x < 40; x += 4) all.push_back({x, y});
    // A 4 x 4 tile over (0, 0, 40, 40) from phase 0, after the clip's calls.
    struct Case {
        const char* name;
        std::function<void(TTestCanvas&)> clip;
        Tiles want;
    };
    // A tile is drawn if it overlaps the visible area by more than an edge. The clip (5, 5, 13, 9)
    // overlaps columns 4, 8, 12 and rows 4, 8. The two clips leave (3, 30, 6, 33), hence columns
    // 0, 4 and rows 28, 32.
    const Case cases[] = {
        {"no clip: the whole box", [](TTestCanvas&) {}, all},
        {"a clip inside the box", [](TTestCanvas& c) { c.IntersectClip(RectF(5, 5, 13, 9)); },
         {{4, 4}, {8, 4}, {12, 4}, {4, 8}, {8, 8}, {12, 8}}},
        {"a clip off the box", [](TTestCanvas& c) { c.IntersectClip(RectF(50, 0, 90, 40)); }, {}},
        {"two clips intersect",
         [](TTestCanvas& c) {
             c.IntersectClip(RectF(0, 0, 6, 40));
             c.IntersectClip(RectF(3, 30, 40, 33));
         },
         {{0, 28}, {4, 28}, {0, 32}, {4, 32}}},
        {"a clip under a later translation",
         [](TTestCanvas& c) {
             c.IntersectClip(RectF(0, 0, 5, 5));
             // The clip stays where it was set. Moving the drawing up by 30 makes it (0, 30, 5,
             // 35) for what is drawn next, so rows 28 and 32 show.
             c.TranslateTransform(0, -30);
         },
         {{0, 28}, {4, 28}, {0, 32}, {4, 32}}},
        {"a clip under a later scale: 4 x 4 in drawing coordinates",
         [](TTestCanvas& c) {
             c.IntersectClip(RectF(0, 0, 8, 8));
             // Halves the clip to (0, 0, 4, 4) in drawing coordinates; the tiles at 4 merely touch
             // its edge and are left out.
             c.ScaleTransform(2, 2);
         },
         {{0, 0}}},
        {"a clip ends with its state",
         [](TTestCanvas& c) {
             c.SaveState();
             c.IntersectClip(RectF(0, 0, 1, 1));
             c.RestoreState();
         },
         all},
        {"SetClip replaces the clip",
         [](TTestCanvas& c) {
             c.IntersectClip(RectF(0, 0, 1, 1));
             c.SetClip(RectF(36, 36, 100, 100));
         },
         {{36, 36}}},
    };
    THtImage img;
    img.Width = img.Height = 4;
    TElementBackground bg;
    for (const Case& k : cases) {
        auto c = TTestCanvas::Make();
        c->BeginScene(Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), 0, 0, 1);
        k.clip(*c);
        c->ClearLog();
        c->FillImage(RectF(0, 0, 40, 40), &img, 0, 0, bg, 1, 0);
        Lines want;
        for (auto [x, y] : k.want) want.push_back("DrawImage(" + test::Num(x) + "," + test::Num(y) + ",4,4,1)");
        EXPECT_EQ(c->Log, want) << k.name;
    }
}

TEST(HtCanvasFillImage, ALongPageCostsOnlyWhatTheClipShows) {
    THtImage img;
    img.Width = img.Height = 4;
    TElementBackground bg;
    // 800 x 600 of 4 x 4 tiles, whatever the box's size or where the page is scrolled to.
    for (float height : {40000.0f, 400000.0f})
        for (float scrolled : {0.0f, 20000.0f}) {
            test::TImageCountingCanvas c;
            c.BeginScene(Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), 0, 0, 1);
            // Set before the translation, like a window onto a scrolled page, so scrolling by
            // 20000 shows y from 20000 to 20600. Both scroll offsets are multiples of 4, which
            // gives exactly 600 / 4 = 150 rows; an offset between tiles would show 151. Unclipped,
            // the smaller box alone would take 1000 x 10000 tiles.
            c.IntersectClip(RectF(0, 0, 800, 600));
            c.TranslateTransform(0, -scrolled);
            c.FillImage(RectF(0, 0, 4000, height), &img, 0, 0, bg, 1, 0);
            EXPECT_EQ(c.Images, 200 * 150) << height << " " << scrolled;
        }
}

TEST(HtCanvasFillImage, DegenerateTilesDrawNothing) {
    auto c = TTestCanvas::Make();
    THtImage img;
    img.Width = img.Height = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In turn: narrower than a pixel, no height, not a number, infinite, negative. NaN fails any
    // ordered comparison, so a guard written as w < 1 would let it through.
    for (auto [w, h] : {std::pair{0.5f, 10.0f}, {10.0f, 0.0f}, {nan, 10.0f}, {inf, 10.0f}, {-3.0f, 10.0f}})
        c->DoFillImage(&img, w, h, {0, 0, 1000, 1000}, {0, 0}, true, true, 1, 0);
    // A phase that cannot be computed counts as zero, so the tile sits at the box's corner. As the
    // sole log entry it also shows that the five calls before drew nothing.
    c->DoFillImage(&img, 10, 10, {0, 0, 10, 10}, {nan, inf}, true, true, 1, 0);  // a bad origin has no phase
    EXPECT_EQ(c->Log, (Lines{"DrawImage(0,0,10,10,1)"}));
}

}  // namespace
