/*
 * Checks a drawing surface, an image cache, colour conversions, bitmap helpers and a shadow blur
 * against values that can be worked out by hand. The surface tests share a fixture whose canvas
 * class counts the canvas objects it creates and the strings it measures, so that reuse and
 * skipped work show up as numbers, while draw calls are read back from the test canvas's log. The
 * bitmap and blur tests read and write pixels directly through ScanLine. In 32-bit bitmaps the
 * filled pixels are premultiplied ARGB, which explains many of the expected constants.
 */
#include "htmlgraph.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include "gfx/codecs.h"
#include "rtl/codepages.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "vcl/themes.h"

using namespace qmt;
using qmt::rtl::TObject;
using qmt::rtl::UString;

namespace {

// --- A test canvas class that counts canvas objects and measurements, and
// hands out pens of its own class.

class TMarkedPen : public THtPen {
public:
    using THtPen::THtPen;
    static const THtPenClass& StaticClass() {
        struct TCls : THtPenClass {
            using THtPenClass::THtPenClass;
            THtPen* Create(uint32_t AColor, float AWidth) const override { return new TMarkedPen(AColor, AWidth); }
        };
        // One class object, built on first use; its address serves as the identity of the class,
        // so ClassType must return this same object.
        static const TCls cls("TMarkedPen", &THtPen::StaticClass());
        return cls;
    }
    const THtPenClass* ClassType() const override { return &StaticClass(); }
};

class TCountingCanvasClass : public test::TTestCanvasClass {
public:
    using test::TTestCanvasClass::TTestCanvasClass;
    THtCanvas* CreateFromCanvas(TObject* ACanvas) const override {
        // The counters are mutable because the overridden factory and measuring methods are const.
        ++Created;
        return test::TTestCanvasClass::CreateFromCanvas(ACanvas);
    }
    float MeasureString(const UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override {
        ++Measured;
        return test::TTestCanvasClass::MeasureString(s, Font, Scale, AFirstChar, ALength);
    }
    // Pens made through this class are TMarkedPen, which lets a test tell whether a pen came from
    // here or from a canvas object.
    const THtPenClass* PenClass() const override { return &TMarkedPen::StaticClass(); }
    mutable int Created = 0;
    mutable int Measured = 0;
};

class SurfaceTest : public ::testing::Test {
protected:
    // Two class objects with the same behaviour but separate counters, so a test can see which of
    // them made a canvas object.
    SurfaceTest() : Cls("TCountingCanvas", &THtCanvas::StaticClass()), Other("TOtherCanvas", &THtCanvas::StaticClass()) {}

    // The cast holds because the counting class leaves creation to the test canvas class; the
    // result is null until SetCanvas has been given a target.
    test::TTestCanvas* Canvas() const { return static_cast<test::TTestCanvas*>(Surface->G.get()); }
    std::unique_ptr<THtFont> Font(THtFontStyles Style = {}) const {
        std::unique_ptr<THtFont> f(Cls.FontClass()->Create(&Cls));
        // At this size the test canvas measures 8 per character, the figure behind the expected
        // text widths.
        f->SetFont(u"Arial", 16, Style, 1);
        return f;
    }

    TCountingCanvasClass Cls;
    TCountingCanvasClass Other;
    TObject Target;
    // Declared after Cls because it is built from its address; members are destroyed in reverse
    // order, so the surface also goes before the class it points to.
    std::unique_ptr<TSurface> Surface{TSurface::StaticClass().Create(&Cls)};
};

TEST_F(SurfaceTest, StartsWithScaleOneAndNoCanvasObject) {
    EXPECT_EQ(Surface->ScaleFactor(), 1);
    EXPECT_EQ(Surface->ScreenScale, 1);
    EXPECT_EQ(Surface->CanvasClass(), &Cls);
    EXPECT_EQ(Surface->G, nullptr);
    EXPECT_EQ(Surface->ClassType(), &TSurface::StaticClass());
}

TEST_F(SurfaceTest, SameTargetTwiceKeepsTheCanvasObject) {
    Surface->SetCanvas(&Target);
    THtCanvas* first = Surface->G.get();
    Surface->SetCanvas(&Target);
    // Only one creation for two calls: a repeated target must not throw away the canvas object and
    // its state.
    EXPECT_EQ(Cls.Created, 1);
    EXPECT_EQ(Surface->G.get(), first);

    TObject second;
    Surface->SetCanvas(&second);
    EXPECT_EQ(Cls.Created, 2);
    Surface->SetCanvas(nullptr);
    EXPECT_EQ(Surface->G, nullptr);
    EXPECT_EQ(Surface->Canvas(), nullptr);
}

TEST_F(SurfaceTest, NewCanvasClassMakesANewCanvasObjectForTheSameTarget) {
    Surface->SetCanvas(&Target);
    Surface->GetPen(0xFF000000);
    // The canvas object and the cached pen stem from the old class, so both are dropped; the
    // target is remembered, but a new canvas object waits for the next SetCanvas.
    Surface->SetCanvasClass(&Other);
    EXPECT_EQ(Surface->G, nullptr);
    EXPECT_EQ(Surface->fPen, nullptr);
    EXPECT_EQ(Surface->Canvas(), &Target);  // the target stays
    // The same target would normally change nothing; since there is no canvas object now, one is
    // made, and by the new class.
    Surface->SetCanvas(&Target);
    EXPECT_EQ(Other.Created, 1);
    EXPECT_NE(Surface->G, nullptr);
}

TEST_F(SurfaceTest, PenAndBrushAreReusedAndReset) {
    Surface->SetCanvas(&Target);
    THtPen* pen = Surface->GetPen(0xFF112233);
    // Width and style are changed so that the next GetPen has something to reset; it returns the
    // same object with width 1 and a solid line.
    pen->SetWidth(3);
    pen->SetStyle(hpsDash);
    THtPen* again = Surface->GetPen(0xFF445566);
    EXPECT_EQ(again, pen);
    EXPECT_EQ(again->Color(), 0xFF445566u);
    EXPECT_EQ(again->Width(), 1);
    EXPECT_EQ(again->Style(), hpsSolid);
    // Made from G's class (the canvas object's), not the surface's class.
    EXPECT_TRUE(rtl::IsExactly<THtPen>(again));

    THtBrush* brush = Surface->GetBrush(1);
    // The brush is cached like the pen: one object, given the new colour on each request.
    EXPECT_EQ(Surface->GetBrush(0xFF00FF00), brush);
    EXPECT_EQ(brush->Color(), 0xFF00FF00u);
    Surface->ClearCache();
    EXPECT_EQ(Surface->fPen, nullptr);
    EXPECT_EQ(Surface->fBrush, nullptr);
}

TEST_F(SurfaceTest, WithoutTargetNothingIsDrawnAndPensComeFromTheCanvasClass) {
    // With no canvas object to ask, the pen comes from the surface's canvas class, hence the
    // marked one.
    EXPECT_TRUE(rtl::IsExactly<TMarkedPen>(Surface->GetPen(0xFF000000)));
    EXPECT_EQ(Surface->GetBrush(0xFFFFFFFF)->Color(), 0xFFFFFFFFu);
    auto font = Font();
    Surface->DrawText(u"abc", {0, 0, 10, 10}, font.get(), false, false);
    Surface->NewPage(coLandscape);
    Surface->SetClipRect(0, 0, 100, 100);
    // Edges that only touch count as in view: 100 meets the clip's edge at 100, while 101 lies
    // outside.
    EXPECT_TRUE(Surface->InView(TRectF{100, 100, 150, 150}));
    EXPECT_FALSE(Surface->InView(TRectF{101, 0, 150, 10}));
    EXPECT_EQ(Surface->TextWidth(u"ab", font.get(), 2), 16);

    // Without a canvas class a pen can still be had, but text measures 0 and SetCanvas creates
    // nothing.
    TSurface bare(nullptr);
    EXPECT_EQ(bare.GetPen(0xFF000000)->Width(), 1);
    EXPECT_EQ(bare.TextWidth(u"ab", font.get(), 2), 0);
    bare.SetCanvas(&Target);
    EXPECT_EQ(bare.G, nullptr);
}

TEST_F(SurfaceTest, PagingBeginsNowOrOnTheNextCanvasObject) {
    struct TCase {
        bool CanvasFirst;
    };
    for (TCase c : {TCase{true}, TCase{false}}) {
        SCOPED_TRACE(c.CanvasFirst);
        TSurface s(&Cls);
        s.DPI = 96;
        if (c.CanvasFirst) s.SetCanvas(&Target);
        s.BeginPaging(210, 297);
        // Paging asked for before there is a canvas object is remembered and begun on the object
        // made here.
        if (!c.CanvasFirst) s.SetCanvas(&Target);
        EXPECT_TRUE(s.Paged());
        ASSERT_NE(s.G, nullptr);
        EXPECT_TRUE(s.G->Paged());
        EXPECT_EQ(s.G->PageCount(), 1);
        // 210 mm at 96 dpi is 210 / 25.4 * 96 = 793.7, rounded to 794; 297 mm gives 1122.5,
        // rounded to 1123.
        EXPECT_EQ(s.PageWidthPixels, 794);
        EXPECT_EQ(s.PageHeightPixels, 1123);
        s.NewPage(coLandscape);
        // A landscape page swaps the two sizes, and a later portrait page swaps them back.
        EXPECT_EQ(s.PageWidthPixels, 1123);
        EXPECT_EQ(s.PageHeightPixels, 794);
        s.NewPage(coPortrait);
        EXPECT_EQ(s.PageWidthPixels, 794);
        EXPECT_EQ(s.PageHeightPixels, 1123);
    }
}

TEST_F(SurfaceTest, DrawTextSkipsBlankTextUnlessDecorated) {
    Surface->SetCanvas(&Target);
    struct TCase {
        const char16_t* Text;
        THtFontStyles Style;
        size_t Drawn;
    };
    // An underline or strike-out is visible even across spaces, so decorated blanks are drawn;
    // empty text is not, whatever its style.
    const TCase cases[] = {
        {u"", {hfsUnderline}, 0},        {u"   ", {}, 0},          {u"\t\r\n ", {hfsBold}, 0},
        {u"   ", {hfsUnderline}, 1},     {u"   ", {hfsStrikeOut}, 1}, {u" a ", {}, 1},
        {u"\u00A0", {}, 1},  // a no-break space is not blank
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        // The canvas is shared by the cases, so its log is emptied before each one is counted.
        Canvas()->ClearLog();
        auto font = Font(c.Style);
        Surface->DrawText(c.Text, {1, 2, 30, 40}, font.get(), false, false);
        EXPECT_EQ(Canvas()->Calls("DrawString").size(), c.Drawn);
    }
}

TEST_F(SurfaceTest, DrawTextRaisesFarLeftAndTop) {
    Surface->SetCanvas(&Target);
    auto font = Font();
    // NaN fails ordinary comparisons, so a plain "less than the limit" test would let it through;
    // the expected result is the limit itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TCase {
        TRectF R;
        const char* Logged;
    };
    // Left and top are raised to -1,000,000 when below it, while right and bottom are passed on
    // unchanged. The value -999999 is above the limit and stays.
    const TCase cases[] = {
        {{-5000000, 3, 20, 30}, "DrawString(-1e+06,3,20,30,$FF000000,\"ab\")"},
        {{4, -2000000.5f, 20, 30}, "DrawString(4,-1e+06,20,30,$FF000000,\"ab\")"},
        {{-1000000, -999999, 20, 30}, "DrawString(-1e+06,-999999,20,30,$FF000000,\"ab\")"},
        {{nan, 3, 20, 30}, "DrawString(-1e+06,3,20,30,$FF000000,\"ab\")"},
    };
    for (const TCase& c : cases) {
        Canvas()->ClearLog();
        Surface->DrawText(u"ab", c.R, font.get(), false, false);
        ASSERT_EQ(Canvas()->Calls("DrawString").size(), 1u);
        EXPECT_EQ(Canvas()->Calls("DrawString")[0], c.Logged);
    }
}

TEST_F(SurfaceTest, TextWidthMeasuresThroughTheClassAndScaleRounds) {
    auto font = Font();
    EXPECT_EQ(Surface->TextWidth(u"abcd", font.get(), 4), 32);
    EXPECT_EQ(Surface->TextWidth(u"abcd", font.get(), 2), 16);
    const int before = Cls.Measured;
    EXPECT_EQ(Surface->TextWidth(u"", font.get(), 4), 0);
    // Empty text has to be answered as 0 without asking the canvas class at all.
    EXPECT_EQ(Cls.Measured, before);

    struct TCase {
        float Factor, X;
        int32_t Scaled;
    };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 1.5 * 3 = 4.5 gives 4. A
    // product too large for the type stops at its maximum instead of overflowing.
    for (TCase c : {TCase{1, 2.5f, 2}, TCase{1, 3.5f, 4}, TCase{1, -2.5f, -2}, TCase{2, 1.25f, 2}, TCase{1.5f, 3, 4},
                    TCase{1, 1e30f, std::numeric_limits<int32_t>::max()}}) {
        Surface->SetScale(c.Factor);
        EXPECT_EQ(Surface->Scale(c.X), c.Scaled) << c.Factor << " x " << c.X;
    }
}

TEST_F(SurfaceTest, InViewTouchesTheClipOrThePage) {
    Surface->SetCanvas(&Target);
    Surface->SetClipRect(0, 0, 100, 100);
    struct TCase {
        TRectF R;
        TPointF Offset;
        bool Paged;
        bool Visible;
    };
    // Unpaged, the root offset is added first: a left edge of 101 with offset -1 becomes 100 and
    // touches the clip. Paged, only the vertical range 0 to 1123 of the page matters, so a
    // rectangle at x 5000 is still in view.
    const TCase cases[] = {
        {{100, 100, 150, 150}, {0, 0}, false, true},   {{101, 0, 150, 10}, {0, 0}, false, false},
        {{-50, -50, 0, 0}, {0, 0}, false, true},       {{0, -50, 10, -1}, {0, 0}, false, false},
        {{101, 0, 150, 10}, {-1, 0}, false, true},     {{50, 50, 60, 60}, {0, 200}, false, false},
        {{5000, 1123, 6000, 1200}, {0, 0}, true, true}, {{0, 1124, 10, 1200}, {0, 0}, true, false},
        {{0, -10, 10, 0}, {0, 0}, true, true},         {{0, -10, 10, -1}, {0, 0}, true, false},
        {{0, 1124, 10, 1200}, {0, -500}, true, false},  // paged: no root offset
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.R.Left << "," << c.R.Top << " offset " << c.Offset.Y << " paged "
                                        << c.Paged);
        // A surface of its own for each case, so that paging begun in one cannot affect the next.
        TSurface s(&Cls);
        s.SetCanvas(&Target);
        s.SetClipRect(0, 0, 100, 100);
        s.DPI = 96;
        if (c.Paged) s.BeginPaging(210, 297);
        s.G->RootOffset = c.Offset;
        EXPECT_EQ(s.InView(c.R), c.Visible);
    }
}

TEST_F(SurfaceTest, RegisterCustomFontReachesTheCanvasClass) {
    struct TFontClass : test::TTestCanvasClass {
        using test::TTestCanvasClass::TTestCanvasClass;
        // Records the arguments in one string, so that a single comparison shows both were passed
        // on, and in the right order.
        void RegisterCustomFont(const UString& Name, const UString& Url) const override { Seen = Name + u"|" + Url; }
        mutable UString Seen;
    } cls("TFontCanvas", &THtCanvas::StaticClass());
    TSurface s(&cls);
    s.RegisterCustomFont(u"Body", u"fonts/body.woff");
    EXPECT_EQ(cls.Seen, u"Body|fonts/body.woff");
}

// --- THtImages

TEST(HtImagesTest, KeysCompareExactlyAndUnsharedImagesAreFreed) {
    // Owned by the test and declared outside the block, so it must survive the cache's destructor.
    auto shared = std::unique_ptr<THtImage>(THtImage::StaticClass().Create());
    shared->SetShared(true);
    {
        THtImages images;
        THtImage* lower = THtImage::StaticClass().Create();
        THtImage* upper = THtImage::StaticClass().Create();
        // From here on the cache owns the two unshared images and frees them at the end of the
        // block; the test must not delete them.
        images.AddObject(u"b.png", lower);
        images.AddObject(u"B.png", upper);
        images.AddObject(u"data:1", shared.get());
        EXPECT_EQ(images.GetCount(), 3);
        // The two names differ only in case and must stay separate entries.
        EXPECT_EQ(images.FindImage(u"b.png"), lower);
        EXPECT_EQ(images.FindImage(u"B.png"), upper);
        EXPECT_EQ(images.FindImage(u"data:1"), shared.get());
        EXPECT_EQ(images.FindImage(u"c.png"), nullptr);
        EXPECT_EQ(images.FindImage(u""), nullptr);
    }
    // The shared image outlived the cache (ASan reports a double free otherwise).
    EXPECT_TRUE(shared->Shared());
}

// --- Colours

TEST(HtmlGraphColorTest, ConversionsBetweenColourReferencesAndARGB) {
    EXPECT_EQ(MakeColor(0x80, 0x11, 0x22, 0x33), 0x80112233u);
    struct TCase {
        uint32_t ColorRef, ARGB;
    };
    // A colour reference holds blue, green, red from high to low, so red and blue change places:
    // 0x00123456 becomes 0x563412 with alpha FF in front. Whatever the top byte held is dropped,
    // as the 0xAB case shows.
    for (TCase c : {TCase{0x000000FF, 0xFFFF0000}, TCase{0x00FF0000, 0xFF0000FF}, TCase{0x00123456, 0xFF563412},
                    TCase{0xAB00FF00, 0xFF00FF00}}) {
        EXPECT_EQ(ColorRefToARGB(c.ColorRef), c.ARGB) << std::hex << c.ColorRef;
    }
    // The way back loses the alpha: half-transparent red becomes the plain reference for red.
    EXPECT_EQ(ARGBtoColorRef(0x80FF0000), 0x000000FFu);
    EXPECT_EQ(ARGBtoColorRef(0x00563412), 0x00123456u);
}

// A test style: maps every colour by a function, or answers clNone.
class TTestStyle : public vcl::TCustomStyleServices {
public:
    TTestStyle(bool AEnabled, bool ASystem, vcl::TColor AAnswer) : FEnabled(AEnabled), FSystem(ASystem), FAnswer(AAnswer) {}
    bool Enabled() const override { return FEnabled; }
    bool IsSystemStyle() const override { return FSystem; }
    vcl::TColor GetSystemColor(vcl::TColor Color) const override {
        // Keeps the colour that was asked for, so a test can check what reached the style; the
        // answer is the same for any colour.
        Asked = Color;
        return FAnswer;
    }
    mutable vcl::TColor Asked = -1;

private:
    bool FEnabled, FSystem;
    vcl::TColor FAnswer;
};

TEST(HtmlGraphColorTest, ControlColourFollowsSystemColoursAndTheActiveStyle) {
    const uint32_t btnFace = ColorRefToARGB(rtl::GetSysColor(rtl::COLOR_BTNFACE));
    EXPECT_EQ(ControlColortoARGB(nullptr, vcl::clBtnFace), btnFace);
    EXPECT_EQ(ControlColortoARGB(nullptr, vcl::clRed), 0xFFFF0000u);

    struct TCase {
        bool Enabled, System;
        vcl::TColor Answer;
        uint32_t Expected;
    };
    // 0x00336699 is a colour reference, so its bytes come out reversed as 996633. An answer that
    // is itself a system colour, such as clWindow, is resolved once more.
    const TCase cases[] = {
        {true, false, 0x00336699, 0xFF996633},       // a custom style maps the colour
        {true, false, vcl::clNone, btnFace},         // ... unless it has none
        {true, false, vcl::clWindow, ColorRefToARGB(rtl::GetSysColor(rtl::COLOR_WINDOW))},
        {true, true, 0x00336699, btnFace},           // the system style maps nothing
        {false, false, 0x00336699, btnFace},         // nor does a disabled one
    };
    for (const TCase& c : cases) {
        auto style = std::make_unique<TTestStyle>(c.Enabled, c.System, c.Answer);
        // Kept as a plain pointer because ownership moves to the style services on the next line;
        // it is valid until the previous style is put back.
        TTestStyle* active = style.get();
        auto previous = vcl::SetStyleServices(std::move(style));
        EXPECT_EQ(ControlColortoARGB(nullptr, vcl::clBtnFace), c.Expected);
        if (c.Enabled && !c.System) {
            // The style is asked for the resolved RGB value, not for the system colour constant.
            EXPECT_EQ(active->Asked, vcl::ColorToRGB(vcl::clBtnFace));
        }
        // The active style is global, so the earlier one is restored before the next case.
        vcl::SetStyleServices(std::move(previous));
    }
}

// --- Bitmap helpers

std::unique_ptr<vcl::TBitmap> Bitmap32(int32_t W, int32_t H) {
    // CreateEmptyBitmap hands over a raw pointer that the caller must free; colour 0 leaves the
    // pixels fully transparent.
    return std::unique_ptr<vcl::TBitmap>(CreateEmptyBitmap(W, H, 0));
}

// Reads a pixel as one 32-bit word without any bounds check, so it suits only 32-bit bitmaps and
// coordinates inside them.
uint32_t Pixel(vcl::TBitmap* B, int32_t x, int32_t y) { return static_cast<uint32_t*>(B->ScanLine(y))[x]; }
void SetPixel(vcl::TBitmap* B, int32_t x, int32_t y, uint32_t v) { static_cast<uint32_t*>(B->ScanLine(y))[x] = v; }

// The pixels as rows of words, for whole-bitmap comparisons.
std::vector<uint32_t> Pixels(vcl::TBitmap* B) {
    // Rows follow each other from y 0 down, so pixel (x, y) is at y * width + x.
    std::vector<uint32_t> all;
    for (int32_t y = 0; y < B->Height(); ++y)
        for (int32_t x = 0; x < B->Width(); ++x) all.push_back(Pixel(B, x, y));
    return all;
}

TEST(HtmlGraphBitmapTest, FillRectPremultipliesAndClipsOnAllSides) {
    auto b = Bitmap32(4, 4);
    GFillRect(b.get(), {0, 0, 4, 4}, 0x80FF0000);
    // Premultiplied: red 0xFF at alpha 0x80 is stored as 0x80, beside the alpha 0x80.
    EXPECT_EQ(Pixel(b.get(), 3, 3), 0x80800000u);
    GFillRect(b.get(), {0, 0, 4, 4}, 0xFF102030);
    EXPECT_EQ(Pixel(b.get(), 0, 0), 0xFF102030u);
    // The fill replaces the opaque pixels rather than blending with them; at alpha 1 each white
    // channel shrinks to 1.
    GFillRect(b.get(), {0, 0, 4, 4}, 0x01FFFFFF);
    EXPECT_EQ(Pixel(b.get(), 0, 0), 0x01010101u);

    struct TCase {
        TRect R;
        int32_t X0, Y0, X1, Y1;  // filled columns X0 .. X1 - 1, rows Y0 .. Y1 - 1
    };
    // Rectangles are cut to the 4 x 4 bitmap. One that only touches an edge, or whose right lies
    // left of its left, fills nothing, and the extreme coordinates must not overflow.
    const TCase cases[] = {
        {{-5, -5, 2, 2}, 0, 0, 2, 2},      {{2, 2, 10, 10}, 2, 2, 4, 4},     {{-5, 1, 10, 3}, 0, 1, 4, 3},
        {{4, 0, 9, 4}, 0, 0, 0, 0},        {{0, -9, 4, 0}, 0, 0, 0, 0},      {{3, 3, 1, 1}, 0, 0, 0, 0},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 4, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.R.Left << "," << c.R.Top << "," << c.R.Right << "," << c.R.Bottom);
        auto bmp = Bitmap32(4, 4);
        GFillRect(bmp.get(), c.R, 0xFFFFFFFF);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // The pixels outside are checked too, so a fill that reaches too far fails as
                // surely as one that falls short.
                const bool inside = x >= c.X0 && x < c.X1 && y >= c.Y0 && y < c.Y1;
                EXPECT_EQ(Pixel(bmp.get(), x, y), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
            }
    }

    vcl::TBitmap rgb(4, 4);  // 24-bit: left alone
    GFillRect(&rgb, {0, 0, 4, 4}, 0xFFFFFFFF);
    EXPECT_EQ(static_cast<uint8_t*>(rgb.ScanLine(0))[0], 0);
}

TEST(HtmlGraphBitmapTest, SetAlphaColorChangesThePixelsThatDifferFromTheColour) {
    struct TCase {
        uint8_t Alpha;
        uint32_t Color;
        uint32_t White, Red;  // the two pixels afterwards
    };
    // The pixel's own alpha is ignored in the comparison, so opaque white matches 0x00FFFFFF and
    // stays. The top byte of the given colour does count: 0x01FFFFFF matches nothing, and both
    // pixels change.
    const TCase cases[] = {
        {0, 0x00FFFFFF, 0xFFFFFFFF, 0x00FF0000},
        {0, 0x01FFFFFF, 0x00FFFFFF, 0x00FF0000},
        {0x40, 0x00FF0000, 0x40FFFFFF, 0xFFFF0000},
    };
    for (const TCase& c : cases) {
        auto b = Bitmap32(2, 1);
        SetPixel(b.get(), 0, 0, 0xFFFFFFFF);
        SetPixel(b.get(), 1, 0, 0xFFFF0000);
        GSetAlphaColor(b.get(), c.Alpha, c.Color);
        EXPECT_EQ(Pixel(b.get(), 0, 0), c.White) << std::hex << c.Color;
        EXPECT_EQ(Pixel(b.get(), 1, 0), c.Red) << std::hex << c.Color;
    }
    auto b = Bitmap32(2, 1);
    SetPixel(b.get(), 0, 0, 0xFFFFFFFF);
    GSetAlpha(b.get(), 7);
    // Only the alpha byte is replaced; the colour channels are not scaled to match it, so white
    // stays FFFFFF.
    EXPECT_EQ(Pixel(b.get(), 0, 0), 0x07FFFFFFu);
    EXPECT_EQ(Pixel(b.get(), 1, 0), 0x07000000u);
}

TEST(HtmlGraphBitmapTest, CreateEmptyBitmapSetsOnlyPositiveSides) {
    struct TCase {
        int32_t W, H;
        uint32_t Color;
        int32_t Width, Height;
        uint32_t First;
    };
    // A side that is not positive is left at 0 without affecting the other: -3 by 5 gives 0 by 5.
    // The last case shows that the colour is premultiplied as in GFillRect.
    const TCase cases[] = {
        {0, 0, 0, 0, 0, 0}, {0, 0, 0xFFFFFFFF, 0, 0, 0}, {-3, 5, 0, 0, 5, 0},
        {3, 2, 0, 3, 2, 0}, {3, 2, 0x80FF0000, 3, 2, 0x80800000},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(c.W, c.H, c.Color));
        EXPECT_EQ(b->PixelFormat(), vcl::pf32bit);
        EXPECT_EQ(b->Width(), c.Width);
        EXPECT_EQ(b->Height(), c.Height);
        // With a side of 0 there is no pixel to read.
        if (!b->Empty()) {
            EXPECT_EQ(Pixel(b.get(), c.Width - 1, c.Height - 1), c.First);
        }
    }
}

TEST(HtmlGraphBitmapTest, BitmapBytesAreItsFileAndTheStringCarriesTheSameBytes) {
    auto b = Bitmap32(2, 2);
    const uint32_t pixels[] = {0xFFFF0000, 0xFF00FF00, 0x80800000, 0};
    for (int i = 0; i < 4; ++i) SetPixel(b.get(), i % 2, i / 2, pixels[i]);
    const std::vector<uint8_t> bytes = BitmaptoBytes(b.get());
    auto decoded = gfx::DecodeBmp(bytes);
    ASSERT_EQ(decoded->Width(), 2);
    ASSERT_EQ(decoded->Height(), 2);
    // The index runs along the rows, so i = 2 is column 0 of row 1; a decoder or writer that
    // flipped the rows would fail here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(decoded->Pixel(i % 2, i / 2), pixels[i]) << i;

    // Every byte value in the pixels, so that the file holds all 256.
    vcl::TBitmap all(256, 1);
    auto* row = static_cast<uint8_t*>(all.ScanLine(0));
    // 256 pixels of three bytes make 768 bytes, so the counter wraps and each byte value occurs
    // three times.
    for (int i = 0; i < 256 * 3; ++i) row[i] = uint8_t(i);
    const std::vector<uint8_t> allBytes = BitmaptoBytes(&all);
    const UString text = BitmaptoString(&all);
    // One character per byte, so the string is exactly as long as the file.
    EXPECT_EQ(text.size(), allBytes.size());
    const std::string back = rtl::UnicodeToAnsi(text);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), allBytes);
}

// --- Blur

TEST(HtmlGraphBlurTest, TinyOrNonFiniteRadiusChangesNothing) {
    for (float radius : {0.05f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()}) {
        auto b = Bitmap32(20, 20);
        GFillRect(b.get(), {5, 5, 15, 15}, 0xFF000000);
        const auto before = Pixels(b.get());
        // NaN and infinity are treated like a radius that is too small: the call returns with the
        // pixels untouched.
        BlurRect(b.get(), {5, 5, 15, 15}, radius, 0xFF000000, 0, true);
        EXPECT_EQ(Pixels(b.get()), before) << radius;
    }
    vcl::TBitmap rgb(4, 4);
    BlurRect(&rgb, {0, 0, 4, 4}, 0.05f, 0xFF000000, 0, true);  // no check before the radius test
}

TEST(HtmlGraphBlurTest, OnlyThirtyTwoBitDeviceIndependentBitmapsBlur) {
    vcl::TBitmap rgb(10, 10);
    // A marker byte that shows afterwards whether the refused call changed the bitmap.
    static_cast<uint8_t*>(rgb.ScanLine(0))[0] = 7;
    // Written as try and catch because the message is checked as well as the exception type.
    try {
        BlurRect(&rgb, {2, 2, 8, 8}, 2, 0xFF000000, 0, true);
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Blur only works for 32-bit bitmaps");
    }
    EXPECT_EQ(static_cast<uint8_t*>(rgb.ScanLine(0))[0], 7);

    auto ddb = Bitmap32(10, 10);
    // The depth is right here, so it is the handle type alone that makes the call fail.
    ddb->SetHandleType(vcl::bmDDB);
    EXPECT_THROW(BlurRect(ddb.get(), {2, 2, 8, 8}, 2, 0xFF000000, 0, true), rtl::Exception);
    // All 100 pixels are still zero, so the refusal came before any write.
    EXPECT_EQ(Pixels(ddb.get()), std::vector<uint32_t>(100, 0));
    EXPECT_THROW(BlurRect(nullptr, {2, 2, 8, 8}, 2, 0xFF000000, 0, true), rtl::Exception);
}

// A 40 x 30 shadow at (20, 20) in an 80 x 70 bitmap, radius 4.
class ShadowTest : public ::testing::Test {
protected:
    // R and B are the first column and row after the shadow: columns 20 to 59, rows 20 to 49.
    static constexpr int32_t L = 20, T = 20, R = 60, B = 50;
    static constexpr uint32_t kColor = 0xFF204080;

    std::unique_ptr<vcl::TBitmap> Shadow(bool SameCorners) {
        auto b = Bitmap32(80, 70);
        GFillRect(b.get(), {L, T, R, B}, kColor);
        // The blur works on pixels already in the bitmap, so the solid rectangle has to be filled
        // first, with the same colour and bounds.
        BlurRect(b.get(), {L, T, R, B}, 4, kColor, 0, SameCorners);
        return b;
    }
    static uint8_t Alpha(uint32_t p) { return uint8_t(p >> 24); }
};

TEST_F(ShadowTest, InsideStaysSolid) {
    // The solid part is what lies at least 8 pixels, twice the radius, inside the edges: columns
    // 28 to 51 and rows 28 to 41 must keep the exact colour.
    auto b = Shadow(true);
    // d = 8: the inner rectangle.
    for (int32_t y = T + 8; y < B - 8; ++y)
        for (int32_t x = L + 8; x < R - 8; ++x) ASSERT_EQ(Pixel(b.get(), x, y), kColor) << x << "," << y;
}

TEST_F(ShadowTest, FallsMonotonicallyToZeroAlongTheMiddleLines) {
    auto b = Shadow(true);
    const int32_t my = (T + B) / 2, mx = (L + R) / 2;
    struct TCase {
        int32_t X0, Y0, DX, DY, Steps;
    };
    // Four walks from the centre (40, 35) to the last pixel on each side: 40 steps left, 39 right,
    // 35 up and 34 down.
    const TCase walks[] = {{mx, my, -1, 0, mx}, {mx, my, 1, 0, 79 - mx}, {mx, my, 0, -1, my}, {mx, my, 0, 1, 69 - my}};
    for (const TCase& w : walks) {
        SCOPED_TRACE(testing::Message() << "walk " << w.DX << "," << w.DY);
        uint8_t last = Alpha(Pixel(b.get(), w.X0, w.Y0));
        EXPECT_EQ(last, 0xFF);
        for (int32_t i = 1; i <= w.Steps; ++i) {
            const uint8_t a = Alpha(Pixel(b.get(), w.X0 + i * w.DX, w.Y0 + i * w.DY));
            // Equal neighbours are allowed, since the alpha stays flat in the solid middle and
            // again beyond the blur's reach.
            ASSERT_LE(a, last) << "step " << i;
            last = a;
        }
        EXPECT_EQ(last, 0);
        // The blur reaches outside R.
        EXPECT_GT(Alpha(Pixel(b.get(), w.DX ? (w.DX < 0 ? L - 1 : R) : mx, w.DY ? (w.DY < 0 ? T - 1 : B) : my)), 0);
    }
}

TEST_F(ShadowTest, IsMirrorSymmetricAndCopiedCornersEqualBlurredOnes) {
    auto copied = Shadow(true);
    auto blurred = Shadow(false);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            // Mirrors a pixel about the shadow's centre: column 20 pairs with 20 + 60 - 1 - 20 =
            // 59, and row 20 with 49.
            const int32_t mx = L + R - 1 - x, my = T + B - 1 - y;
            const uint32_t p = Pixel(copied.get(), x, y);
            if (mx >= 0 && mx < 80) {
                ASSERT_EQ(Pixel(copied.get(), mx, y), p) << x << "," << y;
            }
            if (my >= 0 && my < 70) {
                ASSERT_EQ(Pixel(copied.get(), x, my), p) << x << "," << y;
            }
            const uint32_t q = Pixel(blurred.get(), x, y);
            // Compares the four channels one at a time; a difference of 1 is allowed for rounding
            // between copied and separately blurred corners.
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_LE(std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)), 1) << x << "," << y;
        }
}

TEST(HtmlGraphBlurTest, ShadowsAcrossTheBitmapEdgesStayInside) {
    struct TCase {
        TRect R;
        float Radius;
        int32_t BorderRadius;
        bool SameCorners;
    };
    // Bounds, radius and border radius are each pushed to extremes, where an unclipped index or an
    // overflowing sum would leave the bitmap.
    const TCase cases[] = {
        {{60, 50, 100, 90}, 4, 0, true},    // over the right and bottom edges
        {{-10, -10, 20, 20}, 4, 3, true},   // over the left and top edges
        {{-10, 20, 90, 40}, 6, 0, false},   // wider than the bitmap
        {{30, 30, 33, 33}, 3, 0, true},     // no solid inside
        {{79, 69, 80, 70}, 8, 2, true},     // one pixel in the corner
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 5, 0, true},
        {{10, 10, 60, 50}, 1e9f, 0, true},  // the radius is bounded
        {{10, 10, 60, 50}, 2, INT32_MAX, true},
        {{10, 10, 60, 50}, 2, -50, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.R.Left << "," << c.R.Top << " radius " << c.Radius);
        auto b = Bitmap32(80, 70);
        GFillRect(b.get(), c.R, 0xFF000000);
        BlurRect(b.get(), c.R, c.Radius, 0xFF000000, c.BorderRadius, c.SameCorners);
        // The pixels are not examined: a case passes when the call returns, and a memory checker
        // would report any access outside the bitmap.
        EXPECT_EQ(b->Width(), 80);
    }
    auto empty = Bitmap32(0, 0);
    // A bitmap without pixels is accepted, with no exception.
    BlurRect(empty.get(), {0, 0, 10, 10}, 3, 0xFF000000, 0, true);
}

TEST(HtmlGraphBlurTest, SmallShadowIsBlurredAsAWhole) {
    auto b = Bitmap32(30, 30);
    // The shadow is 4 pixels wide, less than twice the 4 pixel margin that radius 2 needs on each
    // side, so no solid middle is left.
    GFillRect(b.get(), {13, 13, 17, 17}, 0xFF000000);
    BlurRect(b.get(), {13, 13, 17, 17}, 2, 0xFF000000, 0, true);
    EXPECT_GT(Pixel(b.get(), 11, 15) >> 24, 0u);  // spread outwards
    EXPECT_LT(Pixel(b.get(), 13, 13) >> 24, 0xFFu);  // the corner softened
    // The shadow covers 13 to 16, so its centre lies between 14 and 15, and these two pixels
    // mirror each other.
    EXPECT_EQ(Pixel(b.get(), 15, 15) >> 24, Pixel(b.get(), 14, 14) >> 24);  // symmetric about the centre
}

}  // namespace
