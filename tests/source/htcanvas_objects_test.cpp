// Drawing objects and the font cache. QMT_TEST_LABEL_THREADS: the cache is shared by threads.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "htcanvas.h"
#include "support/test_canvas.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UString;
using test::TTestCanvas;

namespace {

// --- brushes

TEST(HtBrush, GradientStopsEndAtOne) {
    struct Case {
        TSingleArray positions;
        TCardinalArray colors;
        TSingleArray wantPositions;
        TCardinalArray wantColors;
    };
    const Case cases[] = {
        {{0, 0.5f}, {0xFF0000FF, 0xFF00FF00}, {0, 0.5f, 1}, {0xFF0000FF, 0xFF00FF00, 0xFF00FF00}},
        {{0, 1}, {1, 2}, {0, 1}, {1, 2}},
        {{}, {}, {}, {}},
        {{}, {7}, {}, {7}},
        // Positions without colours: the closing stop is transparent, not read past the end.
        {{0.25f}, {}, {0.25f, 1}, {0}},
    };
    // SetGradientColors adds a closing stop only when the last position is below 1. {0, 0.5} gains
    // a third position, 1, and the last colour 0xFF00FF00 is repeated for it, while {0, 1} is
    // stored as given. Without positions nothing is added, even when a colour is present, so {7}
    // stays a single entry.
    for (const Case& c : cases) {
        THtBrush b(0);
        b.SetGradientColors(c.positions, c.colors);
        EXPECT_EQ(b.GradientPositions, c.wantPositions);
        EXPECT_EQ(b.GradientColors, c.wantColors);
    }
}

TEST(HtBrush, ConstructorsSetTheKind) {
    // The class object works as a factory: Create, CreateGradient and CreateRadialGradient return
    // raw pointers which the caller owns, hence the unique_ptr around each result.
    const THtBrushClass& cls = THtBrush::StaticClass();
    std::unique_ptr<THtBrush> solid(cls.Create(0xFF123456));
    EXPECT_EQ(solid->Kind, hbSolid);
    EXPECT_EQ(solid->Color(), 0xFF123456u);
    std::unique_ptr<THtBrush> linear(cls.CreateGradient({1, 2, 3, 4}, 0xFFFF0000, 0xFF0000FF, 180));
    EXPECT_EQ(linear->Kind, hbGradient);
    EXPECT_EQ(linear->GradientRect, (TRectF{1, 2, 3, 4}));
    EXPECT_EQ(linear->Angle, 180);
    // The base keeps neither colour: the stops come from SetGradientColors.
    EXPECT_TRUE(linear->GradientColors.empty());
    // Seven different values are passed so that two swapped arguments would show up in the
    // comparison below. A null matrix is accepted.
    std::unique_ptr<THtBrush> radial(cls.CreateRadialGradient(1, 2, 3, 4, 5, 6, 7, nullptr));
    EXPECT_EQ(radial->Kind, hbRadial);
    EXPECT_EQ((std::vector<float>{radial->OffsetX, radial->OffsetY, radial->CX, radial->CY, radial->FX, radial->FY,
                                  radial->Radius}),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(HtBrush, CloneCopiesEveryKindWithItsOwnMatrix) {
    const THtBrushClass& cls = THtBrush::StaticClass();
    std::unique_ptr<THtBrush> linear(cls.CreateGradient({0, 0, 10, 20}, 0, 0, 90));
    // The stops are already closed when Clone runs, so the source holds three positions. The copy
    // must take these arrays as they stand and end up with three as well.
    linear->SetGradientColors({0, 0.5f}, {1, 2});
    std::unique_ptr<THtBrush> c1(linear->Clone());
    EXPECT_EQ(c1->Kind, hbGradient);
    EXPECT_EQ(c1->GradientRect, linear->GradientRect);
    EXPECT_EQ(c1->Angle, 90);
    EXPECT_EQ(c1->GradientPositions, (TSingleArray{0, 0.5f, 1}));
    EXPECT_EQ(c1->GradientColors, (TCardinalArray{1, 2, 2}));

    std::unique_ptr<THtBrush> radial(
        cls.CreateRadialGradient(1, 2, 3, 4, 5, 6, 7, THtCustomMatrix::StaticClass().Create(2, 0, 0, 2, 5, 5)));
    std::unique_ptr<THtBrush> c2(radial->Clone());
    EXPECT_EQ(c2->Kind, hbRadial);
    EXPECT_EQ(c2->Radius, 7);
    ASSERT_NE(c2->Matrix, nullptr);
    EXPECT_NE(c2->Matrix.get(), radial->Matrix.get());  // each brush frees its own
    // The matrix scales by 2 and then shifts by 5, so 1 * 2 + 5 = 7 on both axes. A clone that
    // made a fresh identity matrix would pass the pointer checks but fail here.
    EXPECT_EQ(c2->Matrix->TransformPoint({1, 1}), (TPointF{7, 7}));

    std::unique_ptr<THtBrush> solid(cls.Create(0xFFABCDEF));
    std::unique_ptr<THtBrush> c3(solid->Clone());
    EXPECT_EQ(c3->Kind, hbSolid);
    EXPECT_EQ(c3->Color(), 0xFFABCDEFu);
}

// --- pens

TEST(HtPen, DashesAreMultiplesOfTheWidth) {
    struct Case {
        float width;
        TSingleArray dashes;
        TSingleArray want;
    };
    const Case cases[] = {
        {2, {4, 2}, {2, 1}},
        {0.5f, {1, 3}, {2, 6}},
        {0, {4, 2}, {4, 2}},  // a hairline counts as width 1
        {3, {}, {}},
    };
    // SetDashes divides each length by the pen width: {4, 2} at width 2 becomes {2, 1}, and {1, 3}
    // at width 0.5 becomes {2, 6}. Width 0 needs its own rule because it would otherwise be the
    // divisor.
    for (const Case& c : cases) {
        THtPen pen(0xFF000000, c.width);
        pen.SetDashes(c.dashes);
        EXPECT_EQ(pen.Dashes, c.want) << "width " << c.width;
    }
}

TEST(HtPen, CreateAndCloneKeepEverySetting) {
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF112233, 2));
    EXPECT_EQ(pen->Style(), hpsSolid);
    EXPECT_EQ(pen->LineJoin(), ljMiter);
    EXPECT_EQ(pen->Mode(), ldmCopy);
    EXPECT_TRUE(pen->Dashes.empty());
    pen->SetAlignInset(true);
    EXPECT_FALSE(pen->AlignInset());  // the base has no inset pens
    // Style, join and mode are moved away from the defaults checked above, so a clone that only
    // ran the constructor again would be noticed.
    pen->SetStyle(hpsDashDot);
    pen->SetLineJoin(ljRound);
    pen->SetDashOffset(1.5f);
    pen->SetMode(ldmXOR);
    pen->SetDashes({4, 2});
    std::unique_ptr<THtPen> c(pen->Clone());
    EXPECT_EQ(c->Color(), 0xFF112233u);
    EXPECT_EQ(c->Width(), 2);
    EXPECT_EQ(c->Style(), hpsDashDot);
    EXPECT_EQ(c->LineJoin(), ljRound);
    EXPECT_EQ(c->DashOffset(), 1.5f);
    EXPECT_EQ(c->Mode(), ldmXOR);
    // Clone copies the stored multiples. Sending them through SetDashes again would divide by the
    // width 2 a second time and give {1, 0.5}.
    EXPECT_EQ(c->Dashes, (TSingleArray{2, 1}));
}

// --- fonts

TEST(HtFont, StartsOpaqueBlackAndDerivesPointsFromPixels) {
    std::unique_ptr<THtFont> f(THtFont::StaticClass().Create(&THtCanvas::StaticClass()));
    EXPECT_EQ(f->Color, 0xFF000000u);
    EXPECT_EQ(f->TextDecorationColor, 0xFF000000u);
    EXPECT_EQ(f->Opacity, 1);
    EXPECT_EQ(f->CanvasClass, &THtCanvas::StaticClass());
    f->SetFont(u"Serif", 16, {hfsBold}, 2);
    EXPECT_EQ(f->Family(), u"Serif");
    EXPECT_EQ(f->Height, 16);
    // The point size is three quarters of the pixel height, as at 96 pixels and 72 points to the
    // inch: 16 gives 12, and 20 below gives 15.
    EXPECT_EQ(f->Size, 12);
    EXPECT_EQ(f->Scale, 2);
    EXPECT_TRUE(f->Style.Contains(hfsBold));
    f->SetFont(u"Serif", 20, {}, 0);
    EXPECT_EQ(f->Scale, 2);  // 0 keeps the previous scale
    EXPECT_EQ(f->Size, 15);
}

TEST(HtFont, DecorationColourZeroFollowsTheTextColour) {
    THtFont f(nullptr);
    // A third argument of 0 means "same as the text", so a decoration colour of 0 cannot be asked
    // for as such. The second call shows that any other value is taken literally.
    f.SetColor(0xFF00FF00, 0.5f, 0);
    EXPECT_EQ(f.TextDecorationColor, 0xFF00FF00u);
    EXPECT_EQ(f.Opacity, 0.5f);
    f.SetColor(0xFF00FF00, 1, 0xFFFF0000);
    EXPECT_EQ(f.TextDecorationColor, 0xFFFF0000u);
}

// --- images

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HtImage, FormatFromMagicBytes) {
    struct Case {
        std::string data;
        bool found;
        THtImageFormat format;
    };
    // Six bytes are the least that can be recognised: "GIF89a" just passes and "GIF89" fails. The
    // bitmap row gives its length explicitly, because a std::string built from the literal alone
    // would stop at the first zero byte. The SVG tag matches in any letter case, and the last row
    // has enough bytes but breaks the PNG signature at its fifth.
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0..", true, hifJPEG},
        {"\x89PNG\r\n\x1A\n", true, hifPNG},
        {"GIF89a", true, hifGIF},
        {std::string("BM6\0\0\0", 6), true, hifBitmap},
        {"<sVg xmlns", true, hifSVG},
        {"<SVG>x", true, hifSVG},
        {"GIF89", false, hifUnknown},  // five bytes are too few
        {"\xFF\xD8", false, hifUnknown},
        {"", false, hifUnknown},
        {"<html>", false, hifUnknown},
        {"\x89PNGx\n", false, hifUnknown},
    };
    for (const Case& c : cases) {
        // A new image is needed for each row. GetFormat leaves Format alone when it finds nothing,
        // so a shared image would carry the format of an earlier row into those that expect
        // hifUnknown.
        THtImage img;
        EXPECT_EQ(img.GetFormat(Bytes(c.data)), c.found) << c.data;
        EXPECT_EQ(img.Format, c.format) << c.data;
    }
}

TEST(HtImage, UnknownDataLeavesTheFormatAsItWas) {
    THtImage img;
    // A value other than hifUnknown is set first, since otherwise a failed search that reset the
    // field could not be told from one that left it alone.
    img.Format = hifMeta;
    EXPECT_FALSE(img.GetFormat(Bytes("nothing known")));
    EXPECT_EQ(img.Format, hifMeta);
}

TEST(HtImage, ConstructorsLoadNonEmptyData) {
    const THtImageClass& cls = THtImage::StaticClass();
    std::unique_ptr<THtImage> empty1(cls.Create(UString()));
    std::unique_ptr<THtImage> empty2(cls.Create(std::vector<uint8_t>()));
    // An empty string and an empty byte array must behave alike: Create returns a usable object in
    // its initial state instead of failing.
    for (THtImage* img : {empty1.get(), empty2.get()}) {
        EXPECT_EQ(img->Format, hifUnknown);
        EXPECT_FALSE(img->Loaded());
        EXPECT_EQ(img->State, hisNone);
    }
    std::unique_ptr<THtImage> gif(cls.Create(Bytes("GIF89a....")));
    EXPECT_EQ(gif->Format, hifGIF);
    // A string carries one byte per character.
    std::unique_ptr<THtImage> jpeg(cls.Create(UString(u"\u00FF\u00D8\u00FF\u00E0ab")));
    EXPECT_EQ(jpeg->Format, hifJPEG);
    EXPECT_FALSE(jpeg->NextFrame(100));
    // The bytes are kept, so a recording can copy the image.
    ASSERT_NE(jpeg->Data(), nullptr);
    // Six characters become six bytes. Encoding the string as UTF-8 would turn each of the four
    // characters above U+007F into two bytes and give ten, and the JPEG signature would be lost.
    EXPECT_EQ(jpeg->Data()->Size(), 6);
    // Without any data there is no stream object at all, so callers have to check Data() for null
    // before they use it.
    EXPECT_EQ(std::unique_ptr<THtImage>(cls.Create())->Data(), nullptr);
}

// An image class of a back-end: the class's constructor makes its own objects.
class TCountingImage : public THtImage {
public:
    // Every call returns the same object, whose address stands for the class. Its second
    // constructor argument links it to the parent class object.
    static const THtImageClass& StaticClass() {
        struct TCls : THtImageClass {
            using THtImageClass::THtImageClass;
            // The inherited Create functions obtain their object here. Without this override they
            // would build a plain THtImage, and the OnLoaded below would not run. The caller owns
            // the result.
            THtImage* NewInstance() const override { return new TCountingImage(); }
        };
        // A local static is built on the first call, and the language makes that initialisation
        // safe when several threads arrive together.
        static const TCls cls("TCountingImage", &THtImage::StaticClass());
        return cls;
    }
    // Has to return the same object as StaticClass; without it an instance would report the class
    // it inherits from.
    const THtImageClass* ClassType() const override { return &StaticClass(); }
    // Stores the byte count as the width, which gives the test a visible trace that this hook ran
    // and how much data it received.
    void OnLoaded(const std::vector<uint8_t>& Data) override {
        THtImage::OnLoaded(Data);
        Width = static_cast<int32_t>(Data.size());
        fLoaded = true;
    }
};

// A virtual call made inside the THtImage constructor would reach only THtImage's own OnLoaded.
// The data therefore has to be loaded after NewInstance has returned a complete object. The width
// of 6 is the length of "<svg/>" and proves that the override was reached.
TEST(HtImage, ConstructorsThroughASubclassCallItsLoadHook) {
    std::unique_ptr<THtImage> img(TCountingImage::StaticClass().Create(UString(u"<svg/>")));
    EXPECT_TRUE(rtl::IsExactly<TCountingImage>(img.get()));
    EXPECT_EQ(img->Width, 6);
    EXPECT_TRUE(img->Loaded());
    EXPECT_EQ(img->Format, hifSVG);
}

// --- bitmaps

TEST(HtBitmap, AbstractSlotsRaise) {
    // The base class can be instantiated. Its unimplemented methods raise at the moment they are
    // called, so a back-end that lacks one is noticed only when that method is used.
    std::unique_ptr<THtBitmap> b(THtBitmap::StaticClass().Create(10, 10, true));
    EXPECT_THROW(b->Width(), rtl::EAbstractError);
    EXPECT_THROW(b->Height(), rtl::EAbstractError);
    EXPECT_THROW(b->Canvas(), rtl::EAbstractError);
    EXPECT_THROW(b->FillRect({0, 0, 1, 1}, 0), rtl::EAbstractError);
    EXPECT_THROW(b->DrawOnCanvas(nullptr, {}, 255, false), rtl::EAbstractError);
    EXPECT_THROW(b->SetSize(1, 1), rtl::EAbstractError);
    // CopyFromCanvas is the exception among these methods: the base version accepts even a null
    // canvas and returns quietly.
    EXPECT_NO_THROW(b->CopyFromCanvas(nullptr, {}));
}

// --- font cache

TEST(HtFontCache, KeyIgnoresCaseAndScale) {
    // GetFont hands out plain pointers that the test does not delete, because the fonts stay with
    // the cache. They must not be used after the cache is gone.
    THtFontCache cache(&TTestCanvas::StaticClass());
    THtFont* a = cache.GetFont(u"Arial", 13, {}, 1);
    THtFont* b = cache.GetFont(u"ARIAL", 13, {}, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Scale, 1);  // the first font made for the key serves every scale
    EXPECT_EQ(a->Family(), u"Arial");
    // The key is the lower-case family, the height and one character whose code is the style set.
    // No style is the character 0, which is appended separately because a literal containing it
    // would be cut off there. Bold with italic sets the two lowest bits, which makes 3.
    EXPECT_EQ(a->fFontKey, UString(u"arial|13|") + UChar(0));
    EXPECT_NE(cache.GetFont(u"Arial", 14, {}, 1), a);
    THtFont* bold = cache.GetFont(u"Arial", 13, {hfsBold, hfsItalic}, 1);
    EXPECT_NE(bold, a);
    EXPECT_EQ(bold->fFontKey, UString(u"arial|13|") + UChar(3));
    // Fonts come from the canvas class's font class.
    EXPECT_TRUE(rtl::IsExactly<test::TTestFont>(a));
    EXPECT_EQ(a->CanvasClass, &TTestCanvas::StaticClass());
}

// HasFont tells whether the cache already holds a font of that family, not whether the system has
// one: the answer changes only after GetFont. The whole name must match, so "Arial Black" is not
// found through "Arial".
TEST(HtFontCache, HasFontComparesFamiliesIgnoringCase) {
    THtFontCache cache(&TTestCanvas::StaticClass());
    EXPECT_FALSE(cache.HasFont(u"Arial"));
    cache.GetFont(u"Arial", 10, {}, 1);
    EXPECT_TRUE(cache.HasFont(u"arial"));
    EXPECT_FALSE(cache.HasFont(u"Arial Black"));
}

TEST(HtFontCache, ThreadsShareOneFontPerKey) {
    THtFontCache cache(&TTestCanvas::StaticClass());
    constexpr int kThreads = 4;
    // The outer vector gets its full size before any thread starts. Each thread then appends only
    // to its own inner vector, so the results need no lock and the cache is the only object under
    // contention.
    std::vector<std::vector<THtFont*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&cache, &seen, t] {
            // The heights run through 8 to 12, so 200 calls ask for only five keys and the threads
            // keep colliding on the same ones, including on their first creation.
            for (int i = 0; i < 200; ++i) seen[t].push_back(cache.GetFont(u"Serif", 8 + i % 5, {}, 1));
        });
    // All threads must be joined before the results are read, and before cache and seen, which the
    // lambdas hold by reference, go out of scope.
    for (std::thread& t : threads) t.join();
    // The first five pointers of thread 0 serve as the reference. For i = 7 the height is 10, so
    // the pointer must equal seen[0][2]. A second font made for one key in a race would differ.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[t][i], seen[0][i % 5]);
}

}  // namespace
