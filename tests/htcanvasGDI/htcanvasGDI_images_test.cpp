// Images of the device-context canvas: what loads, and how it is drawn.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "htcanvasGDI.h"
#include "gdi/draw.h"
#include "htmlgraph.h"
#include "rtl/streams.h"
#include "support/view_package.h"
#include "vcl/bitmap.h"
#include "vcl/metafile.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

// Create returns an object even when it can't read the data, so callers look at Loaded() rather
// than at the pointer. The unique_ptr takes ownership.
std::unique_ptr<THtImageGDI> Load(const std::vector<uint8_t>& Data) {
    std::unique_ptr<THtImageGDI> i(static_cast<THtImageGDI*>(THtImageGDI::StaticClass().Create(Data)));
    return i;
}

std::vector<uint8_t> BytesOf(const rtl::TBytesStream& S) { return S.Bytes(); }

// The format is set before saving, so the stream carries the depth asked for and not that of the
// freshly made bitmap.
std::vector<uint8_t> BitmapFile(int32_t W, int32_t H, vcl::TPixelFormat Format, uint32_t Color) {
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(W, H, Color));
    b->SetPixelFormat(Format);
    rtl::TBytesStream s;
    b->SaveToStream(&s);
    return BytesOf(s);
}

std::vector<uint8_t> MetafileBytes() {
    vcl::TMetafile m;
    m.SetWidth(40);
    m.SetHeight(30);
    {
        // The inner block destroys the canvas before the metafile is saved: a VCL metafile
        // receives its records only when its canvas goes.
        vcl::TMetafileCanvas c(&m, nullptr);
        // GDI colours hold red in the lowest byte, so this is red, which reads back as 0xFFFF0000
        // from a surface.
        gdi::HBRUSH red = gdi::CreateSolidBrush(0x0000FF);
        const gdi::RECT r{0, 0, 40, 30};
        gdi::FillRect(c.Handle(), &r, red);
        gdi::DeleteBrush(red);
    }
    rtl::TBytesStream s;
    m.SaveToStream(&s);
    return BytesOf(s);
}

}  // namespace

TEST(ImageGDI, DataThatIsNoPictureLoadsNothing) {
    std::vector<uint8_t> wmf = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00};
    wmf.resize(64, 0);
    std::vector<uint8_t> cut = MetafileBytes();
    ASSERT_GT(cut.size(), 120u);
    // The length check above leaves more than 100 bytes after the cut, so this is a metafile with
    // its end missing, not a mere scrap. The last line of the test loads the same bytes uncut,
    // which pins the failure on the cut.
    cut.resize(cut.size() - 20);
    for (const auto& data : {std::vector<uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6, 7}, wmf, cut}) {
        auto i = Load(data);
        EXPECT_FALSE(i->Loaded()) << data.size();
        EXPECT_EQ(i->Image, nullptr);
    }
    EXPECT_TRUE(Load(MetafileBytes())->Loaded());
}

TEST(ImageGDI, AWideBitmapOfTwentyFourBitsIsDrawnOpaqueAtAnyOpacity) {
    auto i = Load(BitmapFile(300, 20, vcl::pf24bit, 0xFFFF0000));
    ASSERT_TRUE(i->Loaded());
    EXPECT_EQ(i->Width, 300);
    std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(320, 40, 0xFFFFFFFF));
    std::unique_ptr<THtCanvas> c(THtCanvasGDI::StaticClass().CreateFromCanvas(target->Canvas()));
    c->BeginScene(TRect{0, 0, 320, 40}, TRect{0, 0, 320, 40}, 0, 0, 1);
    c->DrawImage(i.get(), TRectF{0, 0, 300, 20}, 0.5f);
    c->EndScene();
    // Opacity 0.5 leaves no trace here: the 300-pixel-wide picture covers the white as if drawn at
    // 1.
    EXPECT_EQ(target->Image()->Pixel(150, 10), 0xFFFF0000u);
    // A small one is blended.
    auto small = Load(BitmapFile(20, 20, vcl::pf24bit, 0xFFFF0000));
    c->BeginScene(TRect{0, 0, 320, 40}, TRect{0, 0, 320, 40}, 0, 0, 1);
    c->DrawImage(small.get(), TRectF{0, 20, 20, 40}, 0.5f);
    c->EndScene();
    const uint32_t p = target->Image()->Pixel(10, 30);
    // Green tells the two outcomes apart, since red is 255 in both picture and background. Half of
    // 0 plus half of 255 gives about 127; an opaque drawing would give 0.
    EXPECT_NEAR(int32_t((p >> 8) & 0xFF), 127, 3);
}

TEST(ImageGDI, MetafilesAreDrawnIntoTheirRectangle) {
    auto i = Load(MetafileBytes());
    ASSERT_TRUE(i->Loaded());
    std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(100, 100, 0xFFFFFFFF));
    std::unique_ptr<THtCanvas> c(THtCanvasGDI::StaticClass().CreateFromCanvas(target->Canvas()));
    c->BeginScene(TRect{0, 0, 100, 100}, TRect{0, 0, 100, 100}, 0, 0, 1);
    // The rectangle is 40 x 30, the metafile's own size, so (30, 25) is its centre and (60, 60)
    // lies outside it.
    c->DrawImage(i.get(), TRectF{10, 10, 50, 40}, 1);
    c->EndScene();
    EXPECT_EQ(target->Image()->Pixel(30, 25), 0xFFFF0000u);
    EXPECT_EQ(target->Image()->Pixel(60, 60), 0xFFFFFFFFu);
}

TEST(ImageGDI, OnlyGIFsOfSeveralFramesAnimate) {
    const std::vector<uint8_t> one = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
                                      0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                                      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    auto still = Load(one);
    ASSERT_TRUE(still->Loaded());
    EXPECT_FALSE(still->Animated);
    EXPECT_FALSE(still->NextFrame(1000));
    rtl::TFileStream file(rtl::Utf8ToUtf16(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/two-frames.gif"),
                          rtl::fmOpenRead);
    // The buffer takes the file's whole size, because Load wants the picture in one piece.
    std::vector<uint8_t> bytes(size_t(file.Size()));
    file.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    auto moving = Load(bytes);
    ASSERT_TRUE(moving->Loaded());
    EXPECT_TRUE(moving->Animated);
    EXPECT_EQ(moving->FrameCount, 2);
    const int32_t delay = moving->FrameDelay(0);
    EXPECT_GT(delay, 0);
    // NextFrame adds up the time it is given: delay - 1 is not yet enough, and 1 more reaches the
    // delay exactly and moves on to frame 1.
    EXPECT_FALSE(moving->NextFrame(delay - 1));
    EXPECT_TRUE(moving->NextFrame(1));
    EXPECT_EQ(moving->NewFrame, 1);
}
