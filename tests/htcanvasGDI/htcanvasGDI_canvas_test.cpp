// The device-context canvas on a bitmap: rectangles by the pixel rules,
// gradients, scenes and states, text opacity, form controls, PDF output.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include "htcanvasGDI.h"
#include "htmlgraph.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/bitmap.h"
#include "vcl/themes.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

// Handed out as the base class, so the tests make brushes, pens, paths and fonts through the
// general interface and TScene has to cast the canvas it creates.
const THtCanvasClass& GDI() { return THtCanvasGDI::StaticClass(); }

// A canvas on a white bitmap, in a scene until End.
struct TScene {
    // Both rectangles passed to BeginScene cover the whole bitmap, so nothing is clipped or moved
    // unless a test asks for it.
    explicit TScene(int32_t W = 160, int32_t H = 100, float Scale = 1)
        : Bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF)),
          Canvas(static_cast<THtCanvasGDI*>(GDI().CreateFromCanvas(Bitmap->Canvas()))) {
        Canvas->BeginScene(TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0, Scale);
    }
    // Open makes this safe to call repeatedly: EndScene runs once, however many pixels are read
    // afterwards. There is no destructor doing it, so a test that reads the bitmap directly must
    // call End first.
    void End() {
        if (Open) Canvas->EndScene();
        Open = false;
    }
    // Reading closes the scene, so all drawing has to come before the first Px or Ink. Pixels come
    // back as 0xAARRGGBB.
    uint32_t Px(int32_t x, int32_t y) {
        End();
        return Bitmap->Image()->Pixel(x, y);
    }
    // Anything but the white the bitmap started with counts as ink, so white drawing is not seen.
    bool Ink(int32_t x, int32_t y) { return Px(x, y) != 0xFFFFFFFFu; }
    // Bitmap is declared before Canvas because the canvas is built from it. Members are destroyed
    // in reverse, so the canvas goes while its bitmap still exists.
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvasGDI> Canvas;
    bool Open = true;
};

std::unique_ptr<THtPen> Pen(uint32_t Color, float Width) {
    return std::unique_ptr<THtPen>(GDI().PenClass()->Create(Color, Width));
}

}  // namespace

TEST(CanvasGDI, IsNotTheDefaultCanvasClass) {
    EXPECT_NE(HtDefaultCanvasClass, &THtCanvasGDI::StaticClass());
    const THtCanvasFlags flags = GDI().GetFlags();
    EXPECT_TRUE(flags.Contains(hcfNeedBuffer));
    EXPECT_TRUE(flags.Contains(hcfScaleCanvasDrawing));
    EXPECT_FALSE(flags.Contains(hcfCacheTextWidth));
}

// Opaque pens: the outline lies inside the box, p pixels wide.
TEST(CanvasGDI, RectangleOutlinesCoverThePenWidthInsideTheBox) {
    // For the box at 10 with width 100, the columns are 10 to 109. A 1 pixel pen puts its right
    // band on 109. A 3 pixel opaque pen covers 106 to 108 and leaves 109 white, and likewise rows
    // 56 to 58 with 59 white.
    struct TCase {
        float Width;
        int32_t Left, Right, Top, Bottom;  // the first pixel of each band (from the left, top)
        int32_t Band;
    };
    for (const TCase& c : {TCase{1, 10, 109, 10, 59, 1}, TCase{3, 10, 106, 10, 56, 3}}) {
        TScene s;
        s.Canvas->DrawRectangle(Pen(0xFF000000, c.Width).get(), 10, 10, 100, 50);
        s.End();
        // A band is half open: From 106 with Band 3 accepts 106, 107 and 108.
        const auto in = [&c](int32_t v, int32_t From) { return v >= From && v < From + c.Band; };
        // Row 30 lies between the top and bottom bands, so only the two sides may show. The scan
        // starts and ends 5 pixels beyond the box, and comparing for equality catches stray ink as
        // well as missing ink.
        for (int32_t x = 5; x < 115; ++x)
            EXPECT_EQ(s.Ink(x, 30), in(x, c.Left) || in(x, c.Right)) << "width " << c.Width << " column " << x;
        for (int32_t y = 5; y < 65; ++y)
            EXPECT_EQ(s.Ink(50, y), in(y, c.Top) || in(y, c.Bottom)) << "width " << c.Width << " row " << y;
    }
}

TEST(CanvasGDI, ATranslucentPenBlendsFourBandsAndLeavesTheInside) {
    TScene s;
    // Unlike the opaque pen of the same width, this one reaches the last column and row: its right
    // band is 107 to 109 and its bottom band 57 to 59.
    s.Canvas->DrawRectangle(Pen(0x80000000, 3).get(), 10, 10, 100, 50);
    s.End();
    const uint32_t band = s.Px(50, 11);
    EXPECT_NE(band, 0xFFFFFFFFu);
    EXPECT_NE(band, 0xFF000000u);
    // The corners 10,10 and 109,59 must match the plain band. Half-transparent black over white
    // gives about 127; if two bands overlapped there, the second blend would bring it down to
    // about 63.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{50, 10}, {50, 12}, {50, 57}, {50, 59}, {10, 30},
                                                               {12, 30}, {107, 30}, {109, 30}, {10, 10}, {109, 59}})
        EXPECT_EQ(s.Px(x, y), band) << x << "," << y;
    // The first pixels just inside each band and just outside the left and right ones, so a band
    // one pixel too wide fails.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{50, 13}, {50, 56}, {13, 30}, {106, 30}, {9, 30}, {110, 30}})
        EXPECT_EQ(s.Px(x, y), 0xFFFFFFFFu) << x << "," << y;
}

namespace {

// Red to blue at Angle over a 40 x 40 box, on a square path and on a rounded one.
void FillGradient(TScene& S, float Angle, bool Rounded) {
    // TRectF holds edges, not a size: columns and rows 20 to 59 are filled.
    const TRectF box{20, 20, 60, 60};
    std::unique_ptr<THtBrush> brush(GDI().BrushClass()->CreateGradient(box, 0xFFFF0000, 0xFF0000FF, Angle));
    // Positions and colours go in pairs, with 0 for the start of the gradient line and 1 for its
    // end.
    brush->SetGradientColors({0, 1}, {0xFFFF0000, 0xFF0000FF});
    std::unique_ptr<THtPath> path(GDI().PathClass()->Create(false));
    if (Rounded) path->AddRoundRect(box, 8, 8);
    else path->AddRectangle(box);
    S.Canvas->FillPath(brush.get(), path.get());
}

// The cast drops the alpha left above the red byte. In the red to blue fills this value falls from
// 255 to 0 along the gradient; in the black to white ones it is the brightness.
uint8_t Red(uint32_t P) { return uint8_t(P >> 16); }

}  // namespace

TEST(CanvasGDI, LinearGradientsFollowTheAngleOnSquareAndRoundedPaths) {
    for (const bool rounded : {false, true}) {
        for (const float angle : {180.0f, 0.0f}) {
            TScene s;
            FillGradient(s, angle, rounded);
            s.End();
            // One row in from the first and last filled rows. The middle of row 21 is 1.5/40 of
            // the way, giving red near 245; row 58 is at 38.5/40, near 10. The limits 220 and 35
            // leave room for rounding.
            const int32_t top = 21, bottom = 58;
            // 180 runs downwards, 0 upwards.
            EXPECT_GT(Red(s.Px(40, angle == 180 ? top : bottom)), 220) << rounded << " " << angle;
            EXPECT_LT(Red(s.Px(40, angle == 180 ? bottom : top)), 35) << rounded << " " << angle;
            // A vertical gradient has one colour per row. Columns 30 and 50 are clear of the 8
            // pixel corners, so the rounded path can be held to the same rule.
            for (int32_t y = 24; y < 56; y += 4) EXPECT_EQ(s.Px(30, y), s.Px(50, y)) << "row " << y << " " << rounded;
        }
        TScene s;
        // 90 runs from left to right, so the checks above are repeated with rows and columns
        // exchanged.
        FillGradient(s, 90, rounded);
        s.End();
        EXPECT_GT(Red(s.Px(21, 40)), 220) << rounded;
        EXPECT_LT(Red(s.Px(58, 40)), 35) << rounded;
        for (int32_t x = 24; x < 56; x += 4) EXPECT_EQ(s.Px(x, 30), s.Px(x, 50)) << "column " << x << " " << rounded;
    }
}

TEST(CanvasGDI, FillRectangleWithAGradientFillsTheGradient) {
    TScene s;
    // The two colours given here are zero; the stops set next are what must be painted.
    std::unique_ptr<THtBrush> brush(GDI().BrushClass()->CreateGradient({0, 0, 100, 40}, 0, 0, 90));
    brush->SetGradientColors({0, 1}, {0xFF000000, 0xFFFFFFFF});
    s.Canvas->FillRectangle(brush.get(), 0, 0, 100, 40);
    s.End();
    EXPECT_LT(Red(s.Px(2, 20)), 20);
    EXPECT_GT(Red(s.Px(97, 20)), 235);
    // The ends alone would also pass with a jump anywhere between them; these two points show the
    // brightness rising across the middle.
    EXPECT_LT(Red(s.Px(30, 20)), Red(s.Px(70, 20)));
}

TEST(CanvasGDI, SeeThroughGradientStopsShowTheBackgroundWithGDIPlus) {
    // Device gradients are opaque: without GDI+ the half-transparent black
    // end paints black, with it the white shows through.
    for (const bool gdip : {true, false}) {
        TScene s;
        // The switch belongs to this canvas and has to be set before the fill it is meant to
        // affect.
        s.Canvas->SetAllowGDIP(gdip);
        std::unique_ptr<THtBrush> brush(GDI().BrushClass()->CreateGradient({0, 0, 100, 40}, 0, 0, 90));
        brush->SetGradientColors({0, 1}, {0xFFFFFFFF, 0x80000000});
        std::unique_ptr<THtPath> path(GDI().PathClass()->Create(false));
        path->AddRectangle(TRectF{0, 0, 100, 40});
        s.Canvas->FillPath(brush.get(), path.get());
        s.End();
        // Near the right end the alpha is close to 0x80, so about half of the white remains, hence
        // 128. The opaque device gradient gives nearly pure black at the same pixel.
        if (gdip) EXPECT_NEAR(Red(s.Px(98, 20)), 128, 8);
        else EXPECT_LT(Red(s.Px(98, 20)), 10);
        EXPECT_GT(Red(s.Px(1, 20)), 245) << gdip;
    }
}

TEST(CanvasGDI, EllipsesFillWithTheirGradients) {
    for (const bool gdip : {true, false}) {
        TScene s;
        s.Canvas->SetAllowGDIP(gdip);
        std::unique_ptr<THtBrush> brush(GDI().BrushClass()->CreateGradient({20, 20, 60, 60}, 0, 0, 180));
        brush->SetGradientColors({0, 1}, {0xFFFF0000, 0xFF0000FF});
        // FillEllipse takes a position and a size, while the gradient box takes edges: both
        // describe the same square from 20 to 60.
        s.Canvas->FillEllipse(brush.get(), 20, 20, 40, 40);
        s.End();
        EXPECT_GT(Red(s.Px(40, 23)), 200) << gdip;
        EXPECT_LT(Red(s.Px(40, 57)), 50) << gdip;
        // This pixel is in the bounding square but about 26 pixels from the centre, beyond the
        // radius of 20. It turns red if the square is filled instead of the ellipse.
        EXPECT_EQ(s.Px(21, 21), 0xFFFFFFFFu) << gdip;
    }
}

TEST(CanvasGDI, RadialFillsPutTheFirstStopAtTheCentre) {
    TScene s;
    std::unique_ptr<THtBrush> brush(GDI().BrushClass()->CreateRadialGradient(0, 0, 50, 50, 50, 50, 30, nullptr));
    brush->SetGradientColors({0, 1}, {0xFFFF0000, 0xFF0000FF});
    std::unique_ptr<THtPath> path(GDI().PathClass()->Create(false));
    path->AddRectangle(0, 0, 100, 100);
    // The path is larger than the gradient circle, so the fill must also colour the area beyond
    // the last stop.
    s.Canvas->FillPath(brush.get(), path.get());
    s.End();
    EXPECT_GT(Red(s.Px(50, 50)), 200);
    EXPECT_EQ(s.Px(95, 95), 0xFF0000FFu);  // outside the circle: the last colour
}

TEST(CanvasGDI, ScenesAndStatesRefuseWhatDoesNotPair) {
    TScene s;
    try {
        // TScene has already opened a scene, so this call must raise. FAIL returns from the test
        // and throws nothing by default, so the handler sees only the canvas's own exception and
        // can check its text.
        s.Canvas->BeginScene(TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}, 0, 0, 1);
        FAIL() << "a second scene opened";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Painting");
    }
    s.End();
    try {
        // No SaveState came before this, so the stack is empty.
        s.Canvas->RestoreState();
        FAIL() << "restored without a saved state";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Restore from empty GDI state stack");
    }
    // The scene is over: another one opens.
    s.Canvas->BeginScene(TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}, 0, 0, 1);
    // TScene's Open is already false and does not know of this second scene, so the test ends it
    // itself.
    s.Canvas->SaveState();
    s.Canvas->RestoreState();
    s.Canvas->EndScene();
}

TEST(CanvasGDI, ClipsNarrowAndStatesBringThemBack) {
    TScene s;
    std::unique_ptr<THtBrush> black(GDI().BrushClass()->Create(0xFF000000));
    // The state must be saved before the clip is narrowed, or restoring would bring back the
    // narrow clip.
    s.Canvas->SaveState();
    s.Canvas->IntersectClip(TRectF{10, 10, 20, 20});
    s.Canvas->FillRectangle(black.get(), 0, 0, 100, 100);
    s.Canvas->RestoreState();
    // This square lies wholly outside the clip of 10 to 20, so it appears only if RestoreState
    // really widened it again.
    s.Canvas->FillRectangle(black.get(), 50, 50, 10, 10);
    EXPECT_TRUE(s.Ink(15, 15));
    EXPECT_FALSE(s.Ink(25, 15));
    EXPECT_TRUE(s.Ink(55, 55));
}

TEST(CanvasGDI, TextIsDrawnOpaqueWhateverItsOpacityButNotAtZero) {
    // The test does not own this font and uses the same object in every round, so the colour is
    // set before each drawing and put back to full opacity at the end.
    THtFont* font = GDI().GetFont(u"Arial", 20, THtFontStyles{}, 1);
    for (const float opacity : {1.0f, 0.5f, 0.0f}) {
        TScene s;
        font->SetColor(0xFF000000, opacity, 0);
        s.Canvas->DrawString(u"HHHH", TRectF{5, 5, 150, 40}, font, 1, -1, false, false);
        s.End();
        int32_t black = 0, grey = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                const uint32_t p = s.Bitmap->Image()->Pixel(x, y);
                // Blended text at opacity 0.5 would leave grey and no pure black, so counting
                // exact black tells opaque drawing from blending. At zero opacity neither count
                // may rise.
                black += p == 0xFF000000u;
                grey += p != 0xFF000000u && p != 0xFFFFFFFFu;
            }
        if (opacity == 0) {
            EXPECT_EQ(black + grey, 0);
        } else {
            EXPECT_GT(black, 40) << opacity;
        }
    }
    font->SetColor(0xFF000000, 1, 0);
}

TEST(CanvasGDI, ScaledScenesDrawTextAtTheDeviceSize) {
    THtFont* font = GDI().GetFont(u"Arial", 16, THtFontStyles{}, 1);
    font->SetColor(0xFF000000, 1, 0);
    // Returns the rightmost inked column. The left offset of 5 is scaled along with the text, so
    // the whole value should double, not just the text width.
    const auto inkWidth = [font](float Scale) {
        TScene s(300, 100, Scale);
        s.Canvas->DrawString(u"HHHH", TRectF{5, 5, 150, 40}, font, 1, -1, false, false);
        s.End();
        int32_t right = 0;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 300; ++x)
                if (s.Bitmap->Image()->Pixel(x, y) != 0xFFFFFFFFu) right = std::max(right, x);
        return right;
    };
    const int32_t one = inkWidth(1), two = inkWidth(2);
    // Without this, two blank pictures would pass the next check, as 0 is twice 0. The tolerance
    // of 6 allows for glyph widths rounded at each size.
    EXPECT_GT(one, 30);
    EXPECT_NEAR(two, 2 * one, 6);
}

TEST(CanvasGDI, RadiosAtAnotherScaleAreClassicWhileCheckBoxesStayThemed) {
    // Without themes a check box may be drawn classic too, and the last expectation would say
    // nothing.
    ASSERT_TRUE(vcl::StyleServices()->Enabled());
    const auto draw = [](bool Radio, float Scale) {
        TScene s(40, 40, Scale);
        if (Radio) s.Canvas->DrawRadio(TRectF{0, 0, 14, 14}, true, false, false, false);
        else s.Canvas->DrawCheck(TRectF{0, 0, 14, 14}, true, false, false, false);
        s.End();
        // A member is not moved by a plain return, so the move is spelled out. The bitmap outlives
        // the scene, whose canvas is destroyed here.
        return std::move(s.Bitmap);
    };
    const auto classic = [](bool Radio, int32_t Size) {
        std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(Size, Size, 0xFFFFFFFF));
        // The reference rectangle for a check box is one pixel smaller each way than for a radio:
        // 20 against 21 at Size 21.
        const gdi::RECT r{0, 0, Size - (Radio ? 0 : 1), Size - (Radio ? 0 : 1)};
        gdi::DrawFrameControl(b->Canvas()->Handle(), &r, gdi::DFC_BUTTON,
                              (Radio ? gdi::DFCS_BUTTONRADIO : gdi::DFCS_BUTTONCHECK) | gdi::DFCS_CHECKED);
        return b;
    };
    // Compares only the top left Size by Size square, so the 40 pixel scene and the 21 pixel
    // reference can be used together.
    const auto same = [](vcl::TBitmap* A, vcl::TBitmap* B, int32_t Size) {
        for (int32_t y = 0; y < Size; ++y)
            for (int32_t x = 0; x < Size; ++x)
                if (A->Image()->Pixel(x, y) != B->Image()->Pixel(x, y)) return false;
        return true;
    };
    // 14 px at 1.5 are 21 device pixels.
    const int32_t n = 21;
    auto radio = draw(true, 1.5f), check = draw(false, 1.5f);
    EXPECT_TRUE(same(radio.get(), classic(true, n).get(), n));
    EXPECT_FALSE(same(check.get(), classic(false, n).get(), n));
}

TEST(CanvasGDI, SavingAsPDFRaisesAndLeavesNoFile) {
    test::TTempDir dir;
    // The path is in a temporary directory, so a file found there afterwards can only come from
    // the failed save.
    const std::string file = (dir / "out.pdf").string();
    TScene s;
    s.End();
    try {
        s.Canvas->SavetoPDF(rtl::Utf8ToUtf16(file));
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"PDF output is not supported by class THtCanvasGDI");
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CanvasGDI, ShadowsFallOutsideTheBoxOrInsideItWhenInset) {
    // Position and size here, edges in the next line: 20 + 60 = 80 and 20 + 40 = 60, the same box.
    // All three scenes share both.
    std::unique_ptr<THtPath> box(GDI().PathClass()->Create(false));
    box->AddRectangle(20, 20, 60, 40);
    const TRectF r{20, 20, 80, 60};
    {
        TScene s;
        // Moved by 6, the shadow covers columns 26 to 85 and rows 26 to 65, while the box ends at
        // 79 and 59. With no blur its pixels have the exact shadow colour.
        s.Canvas->DrawShadow(box.get(), CreateShadowProps(r, 0, true, 6, 6, 0, 0xFF0000FF, 255, false));
        EXPECT_EQ(s.Px(83, 63), 0xFF0000FFu);  // beyond the box, under the moved one
        EXPECT_EQ(s.Px(50, 40), 0xFFFFFFFFu);  // the box itself shows none
        EXPECT_EQ(s.Px(10, 10), 0xFFFFFFFFu);
    }
    {
        TScene s;
        // Inset, the moved box is the part left clear: columns 20 to 25 are shaded, and 60,50 is
        // well inside the clear part.
        s.Canvas->DrawShadow(box.get(), CreateShadowProps(r, 0, true, 6, 6, 0, 0xFF0000FF, 255, true));
        EXPECT_EQ(s.Px(22, 40), 0xFF0000FFu);  // along the inner left edge
        EXPECT_EQ(s.Px(60, 50), 0xFFFFFFFFu);  // inside, away from the edges
        EXPECT_EQ(s.Px(83, 63), 0xFFFFFFFFu);  // nothing outside
        EXPECT_EQ(s.Px(10, 40), 0xFFFFFFFFu);
    }
    {
        // A blur beyond any sense is drawn as the largest one.
        TScene s;
        s.Canvas->DrawShadow(box.get(), CreateShadowProps(r, 0, true, 0, 0, 1e9f, 0xFF000000, 255, false));
        s.End();
        // Reaching this line shows that the huge blur ends in reasonable time; the box must still
        // be left out of the shadow.
        EXPECT_EQ(s.Px(50, 40), 0xFFFFFFFFu);
    }
}
