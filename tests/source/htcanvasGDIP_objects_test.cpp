// Drawing objects of the canvas: matrices, paths, pens, bitmaps, images and
// their frames, and pictures of image lists.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <memory>
#include "gfx/codecs.h"
#include "htcanvasGDIP.h"
#include "htmlgraph.h"
#include "rtl/codepages.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "gdi/draw.h"
#include "vcl/controls.h"
#include "vcl/imglist.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;
using qmt::rtl::TRectF;

namespace {

// Tests make their objects through this class object's factories, which hand back the THt base
// types. A test that needs the platform object behind one casts down to the GP type.
const THtCanvasClass& Cls() { return THtCanvasGP::StaticClass(); }

std::unique_ptr<THtMatrix> M(float m11, float m12, float m21, float m22, float dx, float dy) {
    return std::unique_ptr<THtMatrix>(Cls().MatrixClass()->Create(m11, m12, m21, m22, dx, dy));
}

TEST(MatrixGP, StepsAppendAndMultiplyPrepends) {
    auto m = M(1, 0, 0, 1, 0, 0);
    m->Translate(10, 0);
    m->Scale(2, 2);  // after the translation
    // Traced: (1, 1) moves to (11, 1), then doubles to (22, 2). Scaling first would give X = 12.
    TPointF p = m->TransformPoint({1, 1});
    EXPECT_FLOAT_EQ(p.X, 22);
    EXPECT_FLOAT_EQ(p.Y, 2);
    // A custom matrix applies first.
    THtCustomMatrix shift(1, 0, 0, 1, 0, 5);
    // The shift now comes before the steps already held: (1, 1) becomes (1, 6), then (11, 6), then
    // (22, 12). Appended instead, it would give Y = 2 + 5 = 7.
    m->Multiply(&shift);
    p = m->TransformPoint({1, 1});
    EXPECT_FLOAT_EQ(p.Y, 12);
    // Inverse works in place, so it runs on a clone. Going back, 22 / 2 - 10 = 1 and 12 / 2 - 5 =
    // 1; the tolerance allows for float rounding.
    std::unique_ptr<THtMatrix> copy(m->Clone());
    EXPECT_TRUE(copy->Inverse());
    p = copy->TransformPoint({22, 12});
    EXPECT_NEAR(p.X, 1, 1e-5);
    EXPECT_NEAR(p.Y, 1, 1e-5);
    // With all six values zero the determinant is 0, so there is no inverse and the call answers
    // false. Assign can still fill the same object afterwards.
    auto singular = M(0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(singular->Inverse());
    singular->Assign(&shift);
    THtMatrixData d;
    singular->GetMatrixData(d);
    EXPECT_EQ(d, (THtMatrixData{1, 0, 0, 1, 0, 5}));
    singular->Reset();
    EXPECT_TRUE(singular->IsIdentity());
}

TEST(PathGP, FiguresBoundsAndOtherBackEndsPaths) {
    std::unique_ptr<THtPath> p(Cls().PathClass()->Create(false));
    p->MoveTo(10, 10);
    p->LineTo(20, 10);
    p->LineTo(20, 30);
    p->CloseFigure();
    TRectF b;
    p->GetBounds(b, nullptr);
    EXPECT_EQ(b, RectF(10, 10, 20, 30));
    auto scale = M(2, 0, 0, 2, 0, 0);
    // The matrix passed here only affects the measured box. Transform below differs: it changes
    // the points of the path it is called on.
    p->GetBounds(b, scale.get());
    EXPECT_EQ(b, RectF(20, 20, 40, 60));
    p->GetBounds(b, nullptr);
    EXPECT_EQ(b, RectF(10, 10, 20, 30));  // the path itself is unchanged
    std::unique_ptr<THtPath> clone(p->Clone());
    clone->Transform(scale.get());
    clone->GetBounds(b, nullptr);
    EXPECT_EQ(b, RectF(20, 20, 40, 60));
    // A recorded path adds through its records.
    THtCustomPath rec(false);
    // The ellipse spans x from 120 to 130, so it sets the new right edge. The bounds check has a
    // tolerance because an ellipse is made of curves.
    rec.MoveTo(100, 0);
    rec.LineTo(110, 5);
    rec.AddEllipse(120, 0, 10, 10);
    p->AddPath(&rec);
    p->GetBounds(b, nullptr);
    EXPECT_NEAR(b.Right, 130, 0.01);
    // The centre of the ellipse counts as inside only if the ellipse arrived as a figure enclosing
    // an area, not just as points that widen the bounds.
    EXPECT_TRUE(Cls().PointInPath(125, 5, p.get()));
    // Segments after a move start a figure of their own.
    std::unique_ptr<THtPath> open(Cls().PathClass()->Create(false));
    // Two separate lines enclose no area, even when filling closes each figure, so the point
    // halfway between them lies outside.
    open->MoveTo(0, 0);
    open->LineTo(10, 0);
    open->MoveTo(0, 20);
    open->LineTo(10, 20);
    EXPECT_FALSE(Cls().PointInPath(5, 10, open.get()));
}

TEST(PenGP, StylesWidthsAndAlignmentReachThePlatformPen) {
    std::unique_ptr<THtPen> pen(Cls().PenClass()->Create(0xFF112233, 3));
    // This is a borrowed view of the pen; the unique_ptr stays the owner. The cast is unchecked
    // and relies on PenClass making THtPenGP objects.
    auto* gp = static_cast<THtPenGP*>(pen.get());
    const std::pair<THtPenStyle, gdiplus::DashStyle> styles[] = {
        {hpsSolid, gdiplus::DashStyleSolid},     {hpsDash, gdiplus::DashStyleDash},
        {hpsDot, gdiplus::DashStyleDot},         {hpsDashDot, gdiplus::DashStyleDashDot},
        {hpsDashDotDot, gdiplus::DashStyleDashDotDot}, {hpsClear, gdiplus::DashStyleCustom}};
    // All styles go through one pen in turn, so each SetStyle also has to replace what the
    // previous one left behind.
    for (auto [style, dash] : styles) {
        pen->SetStyle(style);
        EXPECT_EQ(gp->Pen->GetDashStyle(), dash);
    }
    pen->SetAlignInset(true);
    EXPECT_TRUE(pen->AlignInset());
    // The pen was created 3 wide in another colour. Reading both values from the platform pen
    // shows that later changes reach it, not just the wrapper's own fields.
    pen->SetWidth(5);
    pen->SetColor(0xFF445566);
    gdiplus::ARGB c = 0;
    gp->Pen->GetColor(&c);
    EXPECT_EQ(c, 0xFF445566u);
    EXPECT_EQ(gp->Pen->GetWidth(), 5);
}

TEST(BitmapGP, FillsCopiesAndDraws) {
    // The last argument decides whether the bitmap keeps alpha. The two bitmaps get the same fill,
    // so the pixels read below differ only through that choice.
    std::unique_ptr<THtBitmap> dib(Cls().BitmapClass()->Create(10, 10, true));
    std::unique_ptr<THtBitmap> ddb(Cls().BitmapClass()->Create(10, 10, false));
    dib->FillRect(TRect{0, 0, 10, 10}, 0x80FF0000);
    ddb->FillRect(TRect{0, 0, 10, 10}, 0x80FF0000);
    auto pixel = [](THtBitmap* b, int x, int y) { return static_cast<THtBitmapGP*>(b)->Bitmap->Image()->Pixel(x, y); };
    // Alpha 0x80 is 128 of 255, so full red is stored as 255 * 128 / 255 = 128 = 0x80.
    EXPECT_EQ(pixel(dib.get(), 5, 5), 0x80800000u);  // premultiplied
    EXPECT_EQ(pixel(ddb.get(), 5, 5), 0xFFFF0000u);  // no alpha on the device
    std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(30, 30, 0xFFFFFFFF));
    // The rectangle holds edges, not a size: it ends at 15, so pixel (16, 16) keeps the white
    // background.
    ddb->DrawOnCanvas(target->Canvas(), RectF(5, 5, 15, 15), 255, false);
    EXPECT_EQ(target->Image()->Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(target->Image()->Pixel(16, 16), 0xFFFFFFFFu);
    // The width doubles from 10 to 20 while the height stays 10. Over white, red becomes 0x80 +
    // 0x7F = 0xFF, and green and blue keep 255 * 127 / 255 = 0x7F.
    dib->DrawOnCanvas(target->Canvas(), RectF(0, 20, 20, 30), 255, true);  // stretched, blended
    EXPECT_EQ(target->Image()->Pixel(15, 25), 0xFFFF7F7Fu);
    std::unique_ptr<THtBitmap> copy(Cls().BitmapClass()->Create(5, 5, true));
    // The source square 8 to 13 lies inside the red one drawn at 5 to 15, so the copy's first
    // pixel must be red.
    copy->CopyFromCanvas(target->Canvas(), TRect{8, 8, 13, 13});
    EXPECT_EQ(pixel(copy.get(), 0, 0), 0xFFFF0000u);
    EXPECT_EQ(copy->Width(), 5);
}

TEST(BitmapGP, ABitmapCanvasOfTheBuffersSizeStandsInForTheBuffer) {
    std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(20, 10, 0xFFFFFFFF));
    std::unique_ptr<vcl::TBitmap> clipped(CreateEmptyBitmap(20, 10, 0xFFFFFFFF));
    // The bitmap keeps its size and format; only the clip on its device context is smaller. That
    // isolates clipping as the reason for refusal.
    gdi::IntersectClipRect(clipped->Canvas()->Handle(), 0, 0, 5, 5);
    vcl::TBitmap rgb;
    rgb.SetPixelFormat(vcl::pf24bit);
    rgb.SetSize(20, 10);
    vcl::TWinControl window(nullptr);
    window.SetBounds(0, 0, 20, 10);
    window.PaintWindowTree();  // its pixels
    // The window must have pixels by now, otherwise its case could be refused for lack of a
    // surface and not for being a window.
    ASSERT_NE(window.WindowCanvas()->Surface(), nullptr);
    rtl::TObject notACanvas;
    struct TCase {
        const char* Name;
        rtl::TObject* Canvas;
        int32_t W, H;
        bool StandsIn;
    };
    // The first row meets all the conditions and each later row breaks one. A refusal is a null
    // result, not an exception, even for an object that is no canvas.
    const TCase cases[] = {
        {"32-bit bitmap of the size", target->Canvas(), 20, 10, true},
        {"another size", target->Canvas(), 20, 11, false},
        {"clipped device context", clipped->Canvas(), 20, 10, false},
        {"24-bit bitmap", rgb.Canvas(), 20, 10, false},
        {"window", window.WindowCanvas(), 20, 10, false},
        {"no canvas", &notACanvas, 20, 10, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<THtBitmap> b(Cls().BitmapClass()->CreateOnCanvas(c.Canvas, c.W, c.H));
        EXPECT_EQ(b != nullptr, c.StandsIn);
    }
    // Its pixels are the canvas's: a fill shows there, and it draws on its own canvas as nothing at all.
    std::unique_ptr<THtBitmap> b(Cls().BitmapClass()->CreateOnCanvas(target->Canvas(), 20, 10));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Canvas(), target->Canvas());
    EXPECT_EQ(b->Width(), 20);
    // The right edge 30 exceeds the width of 20, so the fill is cut at column 19. It replaces
    // pixels: blending over white would give 0xFFFF7F7F.
    b->FillRect(TRect{2, 2, 30, 4}, 0x80FF0000);
    EXPECT_EQ(target->Image()->Pixel(19, 3), 0x80800000u);
    EXPECT_EQ(target->Image()->Pixel(1, 3), 0xFFFFFFFFu);
    // Blending the pixel with itself would raise its alpha from 0x80 to about 0xC0, so the
    // unchanged value shows that nothing was drawn.
    b->DrawOnCanvas(target->Canvas(), RectF(0, 0, 20, 10), 255, false);
    EXPECT_EQ(target->Image()->Pixel(19, 3), 0x80800000u);
    // Onto another canvas it is copied as any bitmap.
    std::unique_ptr<vcl::TBitmap> other(CreateEmptyBitmap(20, 10, 0xFFFFFFFF));
    b->DrawOnCanvas(other->Canvas(), RectF(0, 0, 20, 10), 255, false);
    EXPECT_EQ(other->Image()->Pixel(19, 3), 0x80800000u);
}

// --- images

std::vector<uint8_t> Gif() {
    // If the file can't be opened, the result is an empty vector, not an error.
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/gfx/data/anim4.gif", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<THtImageGP> Image(const std::vector<uint8_t>& Data) {
    return std::unique_ptr<THtImageGP>(static_cast<THtImageGP*>(Cls().ImageClass()->Create(Data)));
}

TEST(ImageGP, AnimatedGifsReadTheirDelaysAndStepThroughFrames) {
    auto img = Image(Gif());
    ASSERT_TRUE(img->Loaded());
    EXPECT_TRUE(img->Animated);
    EXPECT_EQ(img->FrameCount, 4);
    EXPECT_EQ(img->FrameDelays, (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(img->TotalTime, 100);
    // Elapsed times add up across calls: 99 ms is one short of the first delay, 10 hundredths of a
    // second, and the next 1 ms completes it.
    EXPECT_FALSE(img->NextFrame(99));
    EXPECT_TRUE(img->NextFrame(1));  // 100 ms: the first frame's delay
    EXPECT_EQ(img->NewFrame, 1);
    // NextFrame only notes the due frame in NewFrame. CheckFrame makes it current, so the surface
    // is read after this call.
    img->CheckFrame();
    EXPECT_EQ(img->CurrentFrame, 1);
    EXPECT_EQ(img->Image->Surface()->Pixel(2, 2), 0xFF00FF00u);  // the second frame shows
    // Delays of 0 share one second among the frames.
    std::vector<uint8_t> zero = Gif();
    // A GIF graphic control extension starts with 0x21, 0xF9 and the block size 4. One byte of
    // flags follows, then the delay's low and high bytes at i + 4 and i + 5, hence the loop's
    // limit.
    for (size_t i = 0; i + 5 < zero.size(); ++i)
        if (zero[i] == 0x21 && zero[i + 1] == 0xF9 && zero[i + 2] == 4) zero[i + 4] = zero[i + 5] = 0;
    // One second is 100 hundredths, and 100 / 4 frames = 25 for each.
    EXPECT_EQ(Image(zero)->FrameDelays, (std::vector<uint32_t>{25, 25, 25, 25}));
}

TEST(ImageGP, StillImagesBitmapsAndUndecodableData) {
    gfx::TImageSurface s(3, 2);
    s.Clear(0xFF0000FF);
    // A single red pixel at the top left makes the rows distinguishable, so an image turned upside
    // down would show.
    s.SetPixel(0, 0, 0xFFFF0000);
    auto png = Image(gfx::EncodePng(s));
    EXPECT_TRUE(png->Loaded());
    EXPECT_FALSE(png->Animated);
    EXPECT_EQ(png->Width, 3);
    EXPECT_EQ(png->Format, hifPNG);
    // A BMP keeps its rows the right way up.
    auto bmp = Image(gfx::EncodeBmp(s));
    ASSERT_TRUE(bmp->Loaded());
    EXPECT_EQ(bmp->Format, hifBitmap);
    EXPECT_EQ(bmp->Image->Surface()->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(bmp->Image->Surface()->Pixel(0, 1), 0xFF0000FFu);
    // The samples are a BMP signature with a cut-off header, a PNG signature with nothing usable
    // behind it, and bytes with no known signature. Each must give an unloaded image of width 0
    // without raising.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6},
                                            std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0},
                                            std::vector<uint8_t>(100, 7)}) {
        auto img = Image(bad);
        EXPECT_FALSE(img->Loaded());
        EXPECT_EQ(img->Width, 0);
    }
}

TEST(ImageGP, ImageListPicturesAsBitmapFiles) {
    vcl::TCustomImageList list(4, 4);
    rtl::TObject notAList;
    // A wrong object and a null one raise the same exception, unlike CreateOnCanvas, which answers
    // null for an object that is no canvas.
    EXPECT_THROW(Cls().ImageListItemtoBytes(&notAList, 0), rtl::EInvalidCast);
    EXPECT_THROW(Cls().ImageListItemtoString(nullptr, 0), rtl::EInvalidCast);
    std::unique_ptr<vcl::TBitmap> pic(CreateEmptyBitmap(4, 4, 0x80FF0000));
    list.Add(pic.get(), nullptr);
    const std::vector<uint8_t> bytes = Cls().ImageListItemtoBytes(&list, 0);
    vcl::TBitmap back;
    rtl::TBytesStream stream(bytes);
    back.LoadFromStream(&stream);
    EXPECT_EQ(back.Width(), 4);
    // A picture from a 32-bit bitmap keeps its alpha.
    EXPECT_EQ(gfx::ColorA(back.Image()->Pixel(1, 1)), 0x80u);
    // The text form is exactly what images read back from text.
    const rtl::UString text = Cls().ImageListItemtoString(&list, 0);
    std::unique_ptr<THtImage> img(Cls().ImageClass()->Create(text));
    EXPECT_TRUE(img->Loaded());
    // The text carries one character per file byte, so converting it back gives a loadable bitmap
    // file. Its alpha differs from that of the byte form above, so the two forms are not
    // interchangeable.
    const std::string round = rtl::UnicodeToAnsi(text);
    vcl::TBitmap again;
    rtl::TBytesStream s2(std::vector<uint8_t>(round.begin(), round.end()));
    again.LoadFromStream(&s2);
    EXPECT_EQ(gfx::ColorA(again.Image()->Pixel(1, 1)), 0xFFu);  // made opaque
    // Every byte value survives the way there and back.
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end. Byte 0
    // is included, so the conversions must go by length, not stop at a terminator.
    for (int b = 0; b < 256; ++b) all += char(b);
    EXPECT_EQ(rtl::UnicodeToAnsi(rtl::AnsiToUnicode(all)), all);
}

}  // namespace
