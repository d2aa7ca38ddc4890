// The canvas on the drawing API, checked by drawing into a bitmap and reading
// its pixels back: scenes, states, clips, shapes, gradients, images, shadows,
// backdrop blur, pixel copies and form controls.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include "gfx/codecs.h"
#include "htcanvasGDIP.h"
#include "htmlgraph.h"
#include "support/view_package.h"
#include "vcl/themes.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;
using qmt::rtl::TRectF;

namespace {

// Pixels are 0xAARRGGBB, so 0xFF123456 gives 0x12, 0x34 and 0x56. The results are unsigned, and a
// difference between two of them must be cast to int first, as Dark does.
uint32_t Rd(uint32_t p) { return (p >> 16) & 255; }
uint32_t Gr(uint32_t p) { return (p >> 8) & 255; }
uint32_t Bl(uint32_t p) { return p & 255; }

// A white 32-bit bitmap and a canvas in a scene on it.
class CanvasGP : public ::testing::Test {
protected:
    // The scene starts without scrolling and at scale 1, so document coordinates equal bitmap
    // pixels until a test changes the transform or begins another scene. The default sizes let
    // googletest construct the fixture without arguments.
    explicit CanvasGP(int32_t W = 200, int32_t H = 100) : Bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF)) {
        Canvas.reset(Cls().CreateFromCanvas(Bitmap->Canvas()));
        Canvas->BeginScene(TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0, 1);
    }
    // Ends whichever scene is current, including one a test has begun in place of the first.
    // Canvas and bitmap both still exist at this point.
    ~CanvasGP() override { Canvas->EndScene(); }

    static const THtCanvasClass& Cls() { return THtCanvasGP::StaticClass(); }
    // The cast is unchecked and holds because the canvas was created through the class returned by
    // Cls.
    THtCanvasGP* GP() const { return static_cast<THtCanvasGP*>(Canvas.get()); }
    // Reads the bitmap while the scene is still open, so the tests depend on drawing calls
    // reaching the pixels without waiting for EndScene.
    uint32_t Px(int32_t x, int32_t y) const { return Bitmap->Image()->Pixel(x, y); }
    // The class objects hand out raw pointers that the caller owns; these helpers wrap them so
    // that a failed assertion does not leak them.
    std::unique_ptr<THtBrush> Brush(uint32_t Color) const { return std::unique_ptr<THtBrush>(Cls().BrushClass()->Create(Color)); }
    std::unique_ptr<THtPen> Pen(uint32_t Color, float W) const {
        return std::unique_ptr<THtPen>(Cls().PenClass()->Create(Color, W));
    }
    std::unique_ptr<THtPath> Path() const { return std::unique_ptr<THtPath>(Cls().PathClass()->Create(false)); }
    // The darkness of a pixel: 0 white, 255 black.
    int Dark(int32_t x, int32_t y) const { return 255 - int(Gr(Px(x, y))); }

    // Members are destroyed in reverse order, so declaring the bitmap first keeps it alive until
    // the canvas drawing on it is gone.
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvas> Canvas;
};

// --- start-up and class

TEST(CanvasGPStartup, SetsTheDefaultClassOnlyWhenNoneIsSet) {
    const THtCanvasClass* saved = HtDefaultCanvasClass;
    // Start-up must already have installed this class before any test runs.
    EXPECT_EQ(saved, &THtCanvasGP::StaticClass());
    const THtCanvasClass other("TOtherCanvas", &THtCanvas::StaticClass());
    HtDefaultCanvasClass = &other;
    htcanvasGDIP_Initialization();
    EXPECT_EQ(HtDefaultCanvasClass, &other);
    // With no class set, the same call has to fill in the default; above, it had to leave the
    // other one alone.
    HtDefaultCanvasClass = nullptr;
    htcanvasGDIP_Initialization();
    EXPECT_EQ(HtDefaultCanvasClass, &THtCanvasGP::StaticClass());
    // The variable is global and shared with the other tests. The checks use EXPECT, which carries
    // on after a failure, so this line is still reached and the variable cannot stay pointing at
    // the local class object.
    HtDefaultCanvasClass = saved;
}

TEST(CanvasGPStartup, TheClassHandsOutItsOwnObjects) {
    const THtCanvasClass& cls = THtCanvasGP::StaticClass();
    EXPECT_EQ(cls.BrushClass(), &THtBrushGP::StaticClass());
    EXPECT_EQ(cls.PenClass(), &THtPenGP::StaticClass());
    EXPECT_EQ(cls.FontClass(), &THtFontGP::StaticClass());
    EXPECT_EQ(cls.ImageClass(), &THtImageGP::StaticClass());
    EXPECT_EQ(cls.MatrixClass(), &THtMatrixGP::StaticClass());
    EXPECT_EQ(cls.PathClass(), &THtPathGP::StaticClass());
    EXPECT_EQ(cls.BitmapClass(), &THtBitmapGP::StaticClass());
    EXPECT_EQ(cls.GetFlags(), (THtCanvasFlags{hcfNeedBuffer, hcfScaleCanvasDrawing}));
    // Created through the class object, the way general code does it; the cast then shows that the
    // real type is the GDI+ image.
    std::unique_ptr<THtImage> image(cls.ImageClass()->Create());
    EXPECT_NE(dynamic_cast<THtImageGP*>(image.get()), nullptr);
}

// --- targets and states

TEST(CanvasGPTargets, ACanvasOnNothingDrawsNothingAndDoesNotFail) {
    // There is nothing to compare in this test: it passes if no call on a canvas without a target
    // raises or crashes.
    std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().CreateFromCanvas(nullptr));
    c->BeginScene(TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}, 0, 0, 1);
    std::unique_ptr<THtBrush> b(THtCanvasGP::StaticClass().BrushClass()->Create(0xFF000000));
    c->FillRectangle(b.get(), 0, 0, 10, 10);
    c->SaveState();
    c->RestoreState();
    c->EndScene();
}

TEST(CanvasGPTargets, DrawsThroughAGraphicsObjectGivenFromOutside) {
    gfx::TImageSurface pixels(20, 20);
    gdiplus::TGPGraphics g(&pixels);
    // Shifts everything by 5, so the rectangle at 0..4 lands on device columns 5..9: column 1
    // stays empty and column 6 is painted.
    g.TranslateTransform(5, 0);
    std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().CreateFromCanvas(&g));
    c->BeginScene(TRect{0, 0, 20, 20}, TRect{0, 0, 20, 20}, 0, 0, 1);
    std::unique_ptr<THtBrush> b(THtCanvasGP::StaticClass().BrushClass()->Create(0xFF0000FF));
    c->FillRectangle(b.get(), 0, 0, 4, 4);
    c->EndScene();
    // The caller's transform applies; the scene leaves it as it was.
    EXPECT_EQ(pixels.Pixel(1, 1), 0u);
    EXPECT_EQ(pixels.Pixel(6, 1), 0xFF0000FFu);
    gdiplus::TGPMatrix m;
    g.GetTransform(&m);
    EXPECT_FLOAT_EQ(m.OffsetX(), 5);
    // Pixel copies work on the graphics' own pixels.
    c->CopyRect(RectF(0, 0, 4, 4), RectF(10, 10, 14, 14));
    // The shift applies to both rectangles of the copy, even after the scene has ended: the source
    // is at device x 5 and the target at 15, so column 16 receives a painted pixel.
    EXPECT_EQ(pixels.Pixel(16, 11), 0xFF0000FFu);
}

TEST(CanvasGPTargets, DrawsOnA24BitBitmap) {
    vcl::TBitmap bmp(10, 10);
    std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().CreateFromCanvas(bmp.Canvas()));
    c->BeginScene(TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}, 0, 0, 1);
    std::unique_ptr<THtBrush> b(THtCanvasGP::StaticClass().BrushClass()->Create(0xFF123456));
    c->FillRectangle(b.get(), 2, 2, 4, 4);
    c->EndScene();
    // Three bytes per pixel, blue first and red last, so pixel 3 begins at byte 9. Pixel 0 lies
    // outside the rectangle and keeps the black of a new bitmap.
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(3));
    EXPECT_EQ(row[3 * 3], 0x56);
    EXPECT_EQ(row[3 * 3 + 2], 0x12);
    EXPECT_EQ(row[0], 0);
}

TEST_F(CanvasGP, RestoringAnEmptyStateStackRaises) {
    // A balanced pair comes first, so the failing call below meets a stack that has been used and
    // emptied, not one that was never touched.
    Canvas->SaveState();
    Canvas->RestoreState();
    try {
        Canvas->RestoreState();
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Restore from empty GDI+ state stack");
    }
    // A new scene makes a new graphics object with nothing saved.
    Canvas->SaveState();
    // One state is still saved here on purpose; beginning a scene has to drop it.
    Canvas->BeginScene(TRect{0, 0, 200, 100}, TRect{0, 0, 200, 100}, 0, 0, 1);
    EXPECT_TRUE(GP()->StateStack.empty());
}

TEST_F(CanvasGP, StatesBringBackTransformAndClip) {
    auto red = Brush(0xFFFF0000);
    Canvas->SaveState();
    Canvas->TranslateTransform(50, 0);
    Canvas->IntersectClip(RectF(0, 0, 10, 10));
    // Asks for 100 x 100, but the clip was set after the shift and so lies at device columns
    // 50..59, rows 0..9; only that square may turn red.
    Canvas->FillRectangle(red.get(), 0, 0, 100, 100);
    Canvas->RestoreState();
    EXPECT_EQ(Px(55, 5), 0xFFFF0000u);
    EXPECT_EQ(Px(65, 5), 0xFFFFFFFFu);  // clipped
    EXPECT_EQ(Px(5, 50), 0xFFFFFFFFu);
    // This fill would miss the pixel at 5, 5 if either the shift or the clip were still in force.
    Canvas->FillRectangle(red.get(), 0, 0, 10, 10);
    EXPECT_EQ(Px(5, 5), 0xFFFF0000u);
}

TEST_F(CanvasGP, TheSceneScalesAndScrolls) {
    Canvas->BeginScene(TRect{10, 0, 200, 100}, TRect{0, 0, 200, 100}, -20, 0, 2);
    auto blue = Brush(0xFF0000FF);
    // Document x 25 is at 10 + (25 - 20) * 2 = 20 on the device.
    Canvas->FillRectangle(blue.get(), 25, 0, 5, 5);
    // Five document units become ten pixels at scale 2, so the bar covers columns 20..29. The
    // columns tested lie just inside and just outside both ends.
    EXPECT_EQ(Px(19, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Px(21, 2), 0xFF0000FFu);
    EXPECT_EQ(Px(29, 9), 0xFF0000FFu);
    EXPECT_EQ(Px(31, 2), 0xFFFFFFFFu);
}

// --- shapes

TEST_F(CanvasGP, ARectangleOutlineLiesInsideItsBox) {
    // The 2 pixel stroke covers columns 10 and 11 on the left and 28 and 29 on the right. A stroke
    // centred on the edge would spill onto columns 9 and 30.
    auto pen = Pen(0xFF000000, 2);
    Canvas->DrawRectangle(pen.get(), 10, 10, 20, 20);
    EXPECT_EQ(Px(10, 20), 0xFF000000u);
    EXPECT_EQ(Px(11, 20), 0xFF000000u);
    EXPECT_EQ(Px(9, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Px(12, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Px(29, 20), 0xFF000000u);
    EXPECT_EQ(Px(30, 20), 0xFFFFFFFFu);
}

TEST_F(CanvasGP, AClearPenDrawsNothing) {
    auto pen = Pen(0xFF000000, 3);
    pen->SetStyle(hpsClear);
    Canvas->DrawRectangle(pen.get(), 10, 10, 20, 20);
    Canvas->DrawLine(pen.get(), 0, 50, 100, 50);
    Canvas->RoundRect(pen.get(), RectF(40, 10, 80, 40), 5, 5);
    // Row 50 belongs to the line alone, as the rounded box ends at 40. The two checks after the
    // loop sit on the left edges of the other shapes.
    for (int x = 0; x < 100; ++x) EXPECT_EQ(Px(x, 50), 0xFFFFFFFFu);
    EXPECT_EQ(Px(10, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Px(40, 25), 0xFFFFFFFFu);
}

TEST(CanvasGPShapes, ALongDashedOutlineStrokesSolidAndKeepsItsStyle) {
    // The outline has to be 1200 pixels long to be stroked solid, which does not fit the fixture's
    // 200 pixel bitmap.
    std::unique_ptr<vcl::TBitmap> bmp(CreateEmptyBitmap(1300, 20, 0xFFFFFFFF));
    const THtCanvasClass& cls = THtCanvasGP::StaticClass();
    std::unique_ptr<THtCanvas> c(cls.CreateFromCanvas(bmp->Canvas()));
    c->BeginScene(TRect{0, 0, 1300, 20}, TRect{0, 0, 1300, 20}, 0, 0, 1);
    std::unique_ptr<THtPen> pen(cls.PenClass()->Create(0xFF000000, 1));
    pen->SetStyle(hpsDash);
    c->DrawRectangle(pen.get(), 0, 0, 1200, 10);
    // Stroking solid must not alter the caller's pen, which is used again below and has to draw
    // dashes then.
    EXPECT_EQ(pen->Style(), hpsDash);
    // Light pixels along the top edge are gaps between dashes.
    auto gaps = [&](int y, int n) {
        int g = 0;
        for (int x = 1; x < n; ++x) g += ((bmp->Image()->Pixel(x, y) >> 8) & 255) > 100;
        return g;
    };
    EXPECT_EQ(gaps(0, 1199), 0);
    // A short one keeps its dashes.
    c->DrawRectangle(pen.get(), 0, 12, 100, 6);
    EXPECT_GT(gaps(12, 99), 10);
    c->EndScene();
}

TEST_F(CanvasGP, PathsFillByTheirFillMode) {
    auto black = Brush(0xFF000000);
    // The point 15, 15 is inside the outer rectangle only, 30, 30 inside both. Alternate filling
    // counts two crossings there and leaves a hole; winding adds up two turns in the same
    // direction and fills it.
    for (bool winding : {false, true}) {
        auto p = Path();
        p->SetFillModeWinding(winding);
        p->AddRectangle(10, 10, 40, 40);
        p->AddRectangle(20, 20, 20, 20);
        // Both rounds draw on the same pixels, so the first result is wiped before the second is
        // drawn.
        Canvas->FillRectangle(Brush(0xFFFFFFFF).get(), 0, 0, 200, 100);
        Canvas->FillPath(black.get(), p.get());
        EXPECT_EQ(Px(15, 15), 0xFF000000u);
        EXPECT_EQ(Px(30, 30), winding ? 0xFF000000u : 0xFFFFFFFFu) << winding;
    }
}

TEST_F(CanvasGP, LinearGradientAt180DegreesRunsTopToBottom) {
    // The angle follows the CSS convention, where 180 degrees points down: red at the top, blue at
    // the bottom and no change from left to right.
    std::unique_ptr<THtBrush> g(Cls().BrushClass()->CreateGradient(RectF(0, 0, 100, 100), 0xFFFF0000, 0xFF0000FF, 180));
    Canvas->FillRectangle(g.get(), 0, 0, 100, 100);
    const uint32_t top = Px(50, 1), bottom = Px(50, 98), left = Px(1, 50), right = Px(98, 50);
    EXPECT_GT(Rd(top), 240u);
    EXPECT_GT(Bl(bottom), 240u);
    EXPECT_EQ(left, right);  // nothing changes across
    // Stops given later replace the two colours.
    g->SetGradientColors({0, 0.5f}, {0xFF00FF00, 0xFF00FF00});
    Canvas->FillRectangle(g.get(), 0, 0, 100, 100);
    EXPECT_EQ(Px(50, 98), 0xFF00FF00u);
}

TEST_F(CanvasGP, RadialGradientsRunFromTheCentreOutwards) {
    // The first two numbers are offsets that are added when rectangles and ellipses are filled,
    // which moves the centre from x 40 to x 50. The radius is 40.
    std::unique_ptr<THtBrush> r(Cls().BrushClass()->CreateRadialGradient(10, 0, 40, 50, 40, 50, 40, nullptr));
    // Without colours nothing is filled.
    Canvas->FillRectangle(r.get(), 0, 0, 100, 100);
    Canvas->FillEllipse(r.get(), 0, 0, 100, 100);
    EXPECT_EQ(Px(50, 50), 0xFFFFFFFFu);
    r->SetGradientColors({0, 1}, {0xFFFF0000, 0xFF0000FF});
    Canvas->FillRectangle(r.get(), 0, 0, 120, 100);
    // Centre (10 + 40, 50): the first colour; outside the circle: the last.
    EXPECT_GT(Rd(Px(50, 50)), 230u);
    EXPECT_EQ(Px(115, 5), 0xFF0000FFu);
    // This point is 38 pixels from the centre, 95 percent of the way out, so blue must outweigh
    // red.
    EXPECT_GT(Bl(Px(50, 88)), Rd(Px(50, 88)));
    // Paths take the brush's own centre, without the offsets.
    auto p = Path();
    p->AddRectangle(120, 0, 80, 100);
    // Centre and focus move together; with only one of them moved the gradient would become
    // lopsided and the colour at 160, 50 would change.
    r->CX = r->FX = 160;
    Canvas->FillPath(r.get(), p.get());
    EXPECT_GT(Rd(Px(160, 50)), 230u);
    EXPECT_EQ(Px(121, 2), 0xFF0000FFu);
}

TEST_F(CanvasGP, PointInPathFollowsChangesOfThePath) {
    auto p = Path();
    p->AddRectangle(0, 0, 10, 10);
    EXPECT_TRUE(Cls().PointInPath(5, 5, p.get()));
    EXPECT_FALSE(Cls().PointInPath(25, 5, p.get()));
    // The path has already been tested once, so an outline remembered from the first query must be
    // thrown away when the path grows, and again when it is cleared.
    p->AddRectangle(20, 0, 10, 10);
    EXPECT_TRUE(Cls().PointInPath(25, 5, p.get()));
    p->Clear();
    EXPECT_FALSE(Cls().PointInPath(5, 5, p.get()));
}

// --- images

std::vector<uint8_t> Png(int32_t W, int32_t H, uint32_t Color) {
    // The image classes are created from encoded bytes, so the solid picture is encoded in memory
    // and no test needs a file.
    gfx::TImageSurface s(W, H);
    s.Clear(Color);
    return gfx::EncodePng(s);
}

TEST_F(CanvasGP, ImagesDrawWithOpacityAndTheColourMatrix) {
    std::unique_ptr<THtImage> img(Cls().ImageClass()->Create(Png(4, 4, 0xFF000000)));
    // Stops here if decoding failed, as the pixel checks below would then only report misleading
    // colours.
    ASSERT_TRUE(img->Loaded());
    Canvas->DrawImage(img.get(), RectF(0, 0, 10, 10), 1);
    Canvas->DrawImage(img.get(), RectF(20, 0, 30, 10), 0.5f);
    EXPECT_EQ(Px(5, 5), 0xFF000000u);
    // Black at half opacity over white gives about 128; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(int(Gr(Px(25, 5))), 128, 2);
    // Each colour becomes 1 minus itself: the diagonal holds -1 and the last row adds 1, while
    // alpha is kept. Black therefore turns into white.
    THtColorMatrix invert{};
    invert[0][0] = invert[1][1] = invert[2][2] = -1;
    invert[3][3] = 1;
    invert[4][0] = invert[4][1] = invert[4][2] = invert[4][4] = 1;
    Canvas->SetImageColorMatrix(invert);
    Canvas->DrawImage(img.get(), RectF(40, 0, 50, 10), 1);
    EXPECT_EQ(Px(45, 5), 0xFFFFFFFFu);
}

// A recorded picture of one red square.
class TRedSquare : public THtMetaCanvasRec {
public:
    // Takes its brush class from the canvas it is given, so the recording is not tied to one kind
    // of canvas.
    void Draw(THtCanvas* Canvas) const override {
        std::unique_ptr<THtBrush> b(Canvas->ClassType()->BrushClass()->Create(0xFFFF0000));
        Canvas->FillRectangle(b.get(), 0, 0, 10, 10);
    }
};

TEST_F(CanvasGP, RecordedPicturesAreReplayedByTheBase) {
    THtImageMeta picture;
    picture.Meta = std::make_shared<THtMetaList>();
    picture.Meta->Add(new TRedSquare);
    picture.Width = picture.Height = 10;
    // The square was recorded at 0..10 but must appear at 30..40, so replaying has to move
    // recorded coordinates into the target rectangle.
    Canvas->DrawImage(&picture, RectF(30, 30, 40, 40), 1);
    EXPECT_EQ(Px(35, 35), 0xFFFF0000u);
    EXPECT_EQ(Px(5, 5), 0xFFFFFFFFu);
    THtImage plain;  // no pixels of any kind: nothing, no failure
    plain.Width = plain.Height = 4;
    Canvas->DrawImage(&plain, RectF(0, 0, 10, 10), 1);
    EXPECT_EQ(Px(5, 5), 0xFFFFFFFFu);
}

TEST_F(CanvasGP, BackgroundTilesTakeTheBackgroundSize) {
    // Left half red, right half blue, 4 x 4 pixels.
    gfx::TImageSurface s(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s.SetPixel(x, y, x < 2 ? 0xFFFF0000 : 0xFF0000FF);
    std::unique_ptr<THtImage> img(Cls().ImageClass()->Create(gfx::EncodePng(s)));
    TElementBackground bg;
    // Repeats sideways only, so the rows below the first tile stay white although the filled area
    // is 60 high.
    bg.BgRepeat = brRepeatX;
    bg.SizeX.SetPixels(20);
    bg.SizeY.SetPixels(20);
    Canvas->FillImage(RectF(0, 0, 100, 60), img.get(), 0, 0, bg, 1, 0);
    // Tiles 20 wide: red 0..9, blue 10..19, red again from 20.
    EXPECT_EQ(Px(5, 5), 0xFFFF0000u);
    // Each source pixel is stretched to five. The columns tested lie in the middle of the colour
    // bands, away from the seams where stretching may blend red and blue.
    EXPECT_EQ(Px(15, 5), 0xFF0000FFu);
    EXPECT_EQ(Px(25, 5), 0xFFFF0000u);
    // One tile high, less one pixel.
    EXPECT_EQ(Px(5, 18), 0xFFFF0000u);
    EXPECT_EQ(Px(5, 19), 0xFFFFFFFFu);
    EXPECT_EQ(Px(5, 30), 0xFFFFFFFFu);
}

// --- shadows and blur

THtShadowProps Shadow(const TRectF& R, float H, float V, float Blur, bool Inset = false) {
    // Shadows in these tests are black on white, so Dark reads directly how strong the shadow is
    // at a pixel.
    return CreateShadowProps(R, 0, true, H, V, Blur, 0xFF000000, 255, Inset);
}

TEST_F(CanvasGP, ABoxShadowOffsetDownwardsDarkensBelowTheBox) {
    auto box = Path();
    const TRectF r = RectF(50, 20, 150, 50);
    box->AddRectangle(r);
    // The box covers rows 20..49 and its shadow rows 30..59. Row 57 therefore shows shadow alone,
    // row 16 is well above it, and row 35 is covered by both yet must stay white.
    Canvas->DrawShadow(box.get(), Shadow(r, 0, 10, 5));
    EXPECT_GT(Dark(100, 57), 100);  // below the box, in the shadow
    EXPECT_LT(Dark(100, 16), 20);   // above it, nothing
    EXPECT_EQ(Px(100, 35), 0xFFFFFFFFu);  // the box's own area is left to the box
}

TEST_F(CanvasGP, AnInsetShadowStaysInsideTheBox) {
    auto box = Path();
    const TRectF r = RectF(50, 20, 150, 80);
    box->AddRectangle(r);
    // Shifted down by 10, the clear inner area begins at row 30, which leaves a dark band along
    // the top of the box. Row 50 is too far from any edge for a blur of 4 to reach, and rows 15
    // and 85 are outside the box.
    Canvas->DrawShadow(box.get(), Shadow(r, 0, 10, 4, true));
    EXPECT_GT(Dark(100, 22), 150);  // the top edge inside, where the offset uncovers it
    EXPECT_LT(Dark(100, 50), 20);   // the middle stays light
    EXPECT_EQ(Px(100, 15), 0xFFFFFFFFu);
    EXPECT_EQ(Px(100, 85), 0xFFFFFFFFu);
}

TEST_F(CanvasGP, AShadowReachingFarOutsideIsCutToTheTarget) {
    auto box = Path();
    // The box is 200000 wide on a 200 pixel bitmap, so the work must be limited to the visible
    // part. The shadow covers rows 30..59 and the box ends at 40, so row 55 shows the shadow by
    // itself.
    const TRectF r = RectF(-100000, 10, 100000, 40);
    box->AddRectangle(r);
    Canvas->DrawShadow(box.get(), Shadow(r, 0, 20, 3));
    EXPECT_GT(Dark(100, 55), 100);
    auto huge = Path();
    huge->AddRectangle(RectF(10, 10, 20, 20));
    Canvas->DrawShadow(huge.get(), Shadow(RectF(10, 10, 20, 20), 0, 0, 10000));  // bounded, no failure
}

TEST_F(CanvasGP, BlurRectBlursTheElementsOwnPixelsUnderATranslation) {
    auto black = Brush(0xFF000000);
    // A hard edge at device x 100 (document x 50 under a translation of 50).
    Canvas->FillRectangle(black.get(), 100, 0, 100, 100);
    Canvas->TranslateTransform(50, 0);
    auto shape = Path();
    shape->AddRectangle(30, 20, 40, 60);
    // Counted beforehand because the blur works with the caller's path under a transform; any
    // points it needs for itself must not remain in that path.
    const int pointsBefore = int(static_cast<THtPathGP*>(shape.get())->Path->GetPointCount());
    Canvas->BlurRect(RectF(30, 20, 70, 80), shape.get(), 4);
    // Device 80 .. 120 holds the element: its edge at 100 is soft now.
    EXPECT_GT(Dark(98, 50), 20);
    // Both bounds are needed: the pixel was pure white and must have darkened without turning
    // black. The pixel at 102 gets the same check from the black side.
    EXPECT_LT(Dark(98, 50), 235);
    EXPECT_GT(Dark(102, 50), 20);
    EXPECT_LT(Dark(102, 50), 235);
    // Outside the element, untouched.
    EXPECT_EQ(Px(70, 50), 0xFFFFFFFFu);
    // Column 130 is right of the element and row 10 above it, so the old hard edge must still be
    // there.
    EXPECT_EQ(Px(130, 50), 0xFF000000u);
    EXPECT_EQ(Px(100, 10), 0xFF000000u);
    // The caller's path is as it was.
    EXPECT_EQ(static_cast<THtPathGP*>(shape.get())->Path->GetPointCount(), pointsBefore);
    EXPECT_FALSE(shape->FillModeWinding());
}

TEST_F(CanvasGP, CopyRectCopiesDevicePixelsUnderTheTransform) {
    auto red = Brush(0xFFFF0000);
    Canvas->FillRectangle(red.get(), 0, 0, 10, 10);
    Canvas->TranslateTransform(5, 0);
    // Shifted by 5, the source covers device columns 0..9, which are red, and the target columns
    // 50..59. Ignoring the shift for either rectangle would give a different result at column 52.
    Canvas->CopyRect(RectF(-5, 0, 5, 10), RectF(45, 0, 55, 10));
    EXPECT_EQ(Px(52, 5), 0xFFFF0000u);
    EXPECT_EQ(Px(62, 5), 0xFFFFFFFFu);
}

// --- hostile values

TEST_F(CanvasGP, HostileSizesAndNumbersDrawWhatTheyCanWithoutFailing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto red = Brush(0xFFFF0000);
    auto pen = Pen(0xFF000000, 1);
    // A dotted pen makes the outline of two thousand million units harder, since laying out every
    // dot along it would never finish in reasonable time.
    pen->SetStyle(hpsDot);
    std::unique_ptr<THtImage> img(Cls().ImageClass()->Create(Png(2, 2, 0xFF00FF00)));
    TElementBackground bg;
    THtFont* giant = Cls().GetFont(u"Arial", 1000000, {}, 1);
    // Kept as a list so that the first call can run alone and be checked before the later ones
    // paint over its pixels.
    const std::function<void()> calls[] = {
        [&] { Canvas->FillRectangle(red.get(), 0, 0, 1e9f, 50); },
        [&] { Canvas->DrawRectangle(pen.get(), -1e9f, -1e9f, 2e9f, 2e9f); },
        [&] { Canvas->FillRectangle(red.get(), nan, 0, 10, inf); },
        [&] { Canvas->DrawString(u"big", RectF(0, 0, 1e9f, 1e9f), giant, 1, 3, false, false); },
        [&] { Canvas->DrawImage(img.get(), RectF(0, 0, 1e9f, 1e9f), 1); },
        [&] { Canvas->FillImage(RectF(0, 0, 1e9f, 1e9f), img.get(), 0, 0, bg, 1, 0); },
        [&] { Canvas->BlurRect(RectF(0, 0, 1e9f, 1e9f), Path().get(), 1e9f); },
        [&] { Canvas->DrawShadow(Path().get(), Shadow(RectF(0, 0, 1e9f, 1e9f), nan, 0, 10000)); },
        [&] { Canvas->DrawCheck(RectF(0, 0, 1e9f, 1e9f), true, false, false, false); },
        [&] {
            // The state is saved around the zero scale so that nothing it does to the transform
            // can reach a later call.
            Canvas->SaveState();
            Canvas->ScaleTransform(0, 0);  // singular: refused, drawing goes on
            Canvas->FillRectangle(red.get(), 0, 0, 10, 10);
            Canvas->RestoreState();
        },
    };
    // Only the top 50 rows are asked for, so row 25 must be red and row 75 still white.
    calls[0]();
    EXPECT_EQ(Px(100, 25), 0xFFFF0000u);  // cut to the target, not lost
    EXPECT_EQ(Px(100, 75), 0xFFFFFFFFu);
    for (const auto& call : calls) call();
    // Stretched this far, the first pixel of the image covers the whole bitmap. The check comes
    // after the loop, so it also shows that the later calls leave this point green.
    EXPECT_EQ(Px(100, 75), 0xFF00FF00u);  // the huge image shows its top-left corner
    // The requested font size must not be quietly reduced, even though drawing with it has to be
    // bounded.
    EXPECT_GE(giant->Height, 1000000);
}

// --- form controls

TEST_F(CanvasGP, CheckBoxesDrawWithTheStyleAtScaleOneAndClassicOtherwise) {
    // The darkest red of a box: the themed border is far darker than any classic one.
    auto darkest = [&](int x0, int y0, int x1, int y1) {
        // Starts from the lightest value and looks at red only, which is enough for grey borders.
        // The right and bottom limits are not included.
        uint32_t m = 255;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) m = std::min(m, Rd(Px(x, y)));
        return m;
    };
    Canvas->DrawCheck(RectF(10, 10, 23, 23), true, false, false, false);
    // Themed: a dark border on the outside, with no vertical flip.
    EXPECT_EQ(Px(10, 16), 0xFF333333u);
    EXPECT_GT(Dark(16, 16), 40);  // the tick
    EXPECT_EQ(Px(16, 11), 0xFFFFFFFFu);
    Canvas->DrawCheck(RectF(40, 10, 53, 23), false, false, false, false);
    // The empty box is the counterpart to the ticked one: without a tick its centre must be almost
    // white.
    EXPECT_LT(Dark(46, 16), 10);
    // At a scale of 1.3 the classic frame control: its grey outer border.
    Canvas->BeginScene(TRect{0, 0, 200, 100}, TRect{0, 0, 200, 100}, 0, 0, 1.3f);
    // Scaled by 1.3, the box at 60..73 by 10..23 falls on device columns 78..94 and rows 13..29,
    // which is the area searched below.
    Canvas->DrawCheck(RectF(60, 10, 73, 23), false, false, false, false);
    // The box drawn earlier at scale 1 still shows its themed border of 0x33, which gives the
    // classic one something to be measured against.
    EXPECT_EQ(darkest(40, 10, 53, 23), 0x33u);
    // A mid grey between 0x60 and 0xA0 can only come from the classic frame; the themed border
    // would bring 0x33 into this area.
    EXPECT_GE(darkest(78, 13, 95, 30), 0x60u);
    EXPECT_LE(darkest(78, 13, 95, 30), 0xA0u);
}

TEST_F(CanvasGP, ButtonsShowPressedAndHotStates) {
    // The three calls differ in one flag: none set, then the second, then the third. Each check
    // reads the middle of a button, away from its border, so it sees the face colour for that
    // state.
    Canvas->DrawButton(RectF(0, 0, 30, 20), false, false, false, false);
    Canvas->DrawButton(RectF(40, 0, 70, 20), false, true, false, false);
    Canvas->DrawButton(RectF(80, 0, 110, 20), false, false, true, false);
    EXPECT_EQ(Px(15, 10), 0xFFE1E1E1u);
    EXPECT_EQ(Px(55, 10), 0xFFCCE4F7u);
    EXPECT_EQ(Px(95, 10), 0xFFE5F1FBu);
}

}  // namespace
