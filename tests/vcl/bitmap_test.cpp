/*
 * Writes raw pixels through TBitmap's rows and reads them back through its image, its canvas or a
 * saved and reloaded copy. Pixels with 32 bits carry premultiplied alpha, while those with 24 bits
 * are plain blue, green, red bytes without an image behind them. A size or format change can
 * replace the storage, so the tests fetch row pointers again after one. Failed calls are followed
 * by checks that the old size, format or pixels are still there.
 */
#include "vcl/bitmap.h"
#include <gtest/gtest.h>
#include <cstring>
#include "gfx/codecs.h"
#include "rtl/streams.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt::vcl;
using qmt::rtl::TBytesStream;
using qmt::rtl::UString;

namespace {

// The cast is unchecked: B must be pf32bit here and pf24bit in Row24, or the indices address the
// wrong bytes.
uint32_t* Row32(TBitmap& B, int32_t y) { return static_cast<uint32_t*>(B.ScanLine(y)); }
uint8_t* Row24(TBitmap& B, int32_t y) { return static_cast<uint8_t*>(B.ScanLine(y)); }

// Sets the format before the size, so a fresh bitmap has no pixels to convert.
TBitmap& Make32(TBitmap& B, int32_t W, int32_t H) {
    B.SetPixelFormat(pf32bit);
    B.SetSize(W, H);
    return B;
}

TEST(BitmapTest, NewBitmapIsAnEmptyDeviceIndependent24BitOne) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.HandleType(), bmDIB);
    EXPECT_EQ(b.Image(), nullptr);
    EXPECT_EQ(b.Canvas()->Surface(), nullptr);
    // With a height of 0 even row 0 is out of range.
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphicOperation);
    b.SetHandleType(bmDDB);
    EXPECT_EQ(b.HandleType(), bmDDB);
}

TEST(BitmapTest, ScanLinesRunTopDownInTheEnginesImage) {
    TBitmap b;
    Make32(b, 3, 2);
    ASSERT_NE(b.Image(), nullptr);
    Row32(b, 0)[2] = 0xFF0000FF;  // blue in the low byte
    Row32(b, 1)[0] = 0x80800000;
    EXPECT_EQ(b.Image()->Pixel(2, 0), 0xFF0000FFu);
    EXPECT_EQ(b.Image()->Pixel(0, 1), 0x80800000u);
    // Pixel 2 starts at byte 2 * 4 = 8.
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[8], 0xFF);  // byte 0 of pixel 2: blue
    EXPECT_EQ(b.RowBytes(), 12);
    EXPECT_EQ(b.Canvas()->Surface(), b.Image());
    // Height is 2, so row 2 is the first one past the end.
    for (int32_t row : {-1, 2, INT32_MIN}) {
        try {
            b.ScanLine(row);
            ADD_FAILURE() << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), u"Scan line index out of range");
        }
    }

    TBitmap rgb(5, 2);
    EXPECT_EQ(rgb.RowBytes(), 16);  // 15 bytes padded to 16
    // The positive distance shows that row 1 lies after row 0 in memory.
    EXPECT_EQ(Row24(rgb, 1) - Row24(rgb, 0), 16);
}

TEST(BitmapTest, ResizingKeepsWhatStaysInsideAndTheCanvasFollows) {
    TBitmap b;
    Make32(b, 2, 2);
    Row32(b, 1)[1] = 0xFF112233;
    TCanvas* canvas = b.Canvas();
    b.SetSize(4, 3);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(Row32(b, 1)[1], 0xFF112233u);
    // Row 2 is new, and added pixels start as zero, fully transparent.
    EXPECT_EQ(Row32(b, 2)[3], 0u);
    EXPECT_EQ(b.Canvas(), canvas);
    EXPECT_EQ(canvas->Surface(), b.Image());
    EXPECT_EQ(canvas->Surface()->Width(), 4);
    // A negative width becomes 0 while the height stays 3, which is why row 0 is still a valid
    // index below.
    b.SetSize(-5, 3);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.ScanLine(0), nullptr);  // rows exist, pixels do not
    EXPECT_EQ(canvas->Surface(), nullptr);
}

TEST(BitmapTest, SizesBeyondTheImageLimitsRaiseAndChangeNothing) {
    struct TCase {
        int32_t W, H;
    };
    // The cases cover a huge area, one side too long in each direction, and 20000 x 20000, where
    // the area of 400 million pixels is the problem.
    for (TCase c : {TCase{100000, 100000}, TCase{40000, 1}, TCase{1, 40000}, TCase{20000, 20000}}) {
        for (TPixelFormat f : {pf24bit, pf32bit}) {
            TBitmap b;
            b.SetPixelFormat(f);
            b.SetSize(3, 3);
            try {
                b.SetSize(c.W, c.H);
                ADD_FAILURE() << c.W << " x " << c.H;
            } catch (const qmt::rtl::EOutOfResources& e) {
                EXPECT_EQ(e.Message(), u"Out of system resources");
            }
            EXPECT_EQ(b.Width(), 3);
            EXPECT_EQ(b.Height(), 3);
            EXPECT_NE(b.ScanLine(2), nullptr);
        }
    }
}

TEST(BitmapTest, PixelFormatChangesKeepTheColour) {
    TBitmap b;
    Make32(b, 2, 1);
    Row32(b, 0)[0] = 0x80402010;  // premultiplied: colour 80 40 20 at alpha 128
    Row32(b, 0)[1] = 0xFFFFFFFF;
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(b.Image(), nullptr);
    // Each channel is divided by alpha 128/255: 0x10 is 16, and 16 * 255 / 128 is about 32, or
    // 0x20.
    const uint8_t* p = Row24(b, 0);
    EXPECT_EQ(p[0], 0x20);  // blue, unpremultiplied
    EXPECT_EQ(p[1], 0x40);
    EXPECT_EQ(p[2], 0x80);
    // Byte 3 is already the blue of pixel 1, as there is no alpha byte in between.
    EXPECT_EQ(p[3], 0xFF);
    b.SetPixelFormat(pf32bit);
    // The 24-bit step dropped the alpha, so it comes back as 0xFF and the colour is no longer
    // scaled.
    EXPECT_EQ(Row32(b, 0)[0], 0xFF804020u);  // opaque now
    EXPECT_EQ(Row32(b, 0)[1], 0xFFFFFFFFu);
    for (TPixelFormat f : {pfDevice, pf1bit, pf8bit, pf16bit, pfCustom}) {
        EXPECT_THROW(b.SetPixelFormat(f), EInvalidGraphic);
        EXPECT_EQ(b.PixelFormat(), pf32bit);
    }
}

TEST(BitmapTest, FilesRoundTripInTheirOwnFormat) {
    qmt::test::TTempDir dir;
    struct TCase {
        TPixelFormat Format;
        uint16_t BitCount;
    };
    for (TCase c : {TCase{pf32bit, 32}, TCase{pf24bit, 24}}) {
        TBitmap b;
        b.SetPixelFormat(c.Format);
        b.SetSize(3, 2);
        if (c.Format == pf32bit) {
            Row32(b, 0)[0] = 0x80800000;
            Row32(b, 1)[2] = 0xFF00FF00;
        } else {
            Row24(b, 0)[0] = 0x11;
            // Byte 8 is the red of pixel 2, the last byte before the row's padding.
            Row24(b, 1)[8] = 0x99;
        }
        const UString name = qmt::rtl::Utf8ToUtf16((dir / "b.bmp").string());
        b.SaveToFile(name);
        TBytesStream stream;
        b.SaveToStream(&stream);
        // The bit count is a two-byte field at offset 28, after the 14-byte file header and 14
        // bytes of the info header.
        ASSERT_GE(stream.Bytes().size(), 30u);
        EXPECT_EQ(stream.Bytes()[28], c.BitCount);

        TBitmap loaded;
        // Starts as bmDDB so that the check below proves loading sets bmDIB.
        loaded.SetHandleType(bmDDB);
        loaded.LoadFromFile(name);
        EXPECT_EQ(loaded.PixelFormat(), c.Format);
        EXPECT_EQ(loaded.HandleType(), bmDIB);
        ASSERT_EQ(loaded.Width(), 3);
        ASSERT_EQ(loaded.Height(), 2);
        // Compares only pixel bytes, 9 or 12 a row; the 24-bit row has 3 bytes of padding after
        // them.
        for (int32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(loaded.ScanLine(y), b.ScanLine(y), 9 + (c.Format == pf32bit) * 3), 0) << y;
    }
}

TEST(BitmapTest, EmptyBitmapsSaveAndLoad) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    TBytesStream stream;
    b.SaveToStream(&stream);
    // Saving left the position at the end, so loading needs a rewind.
    stream.SetPosition(0);
    // Starts with pixels and 24 bits, so both the size and the format must come from the stream.
    TBitmap loaded(4, 4);
    loaded.LoadFromStream(&stream);
    EXPECT_TRUE(loaded.Empty());
    EXPECT_EQ(loaded.PixelFormat(), pf32bit);
}

TEST(BitmapTest, BadFilesRaiseAndLeaveTheBitmapAsItWas) {
    // In order: no data, a bare signature, another format's signature, and a header that claims
    // 65535 x 65535 pixels but ends after its bit count.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'B', 'M'},
        {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0,
         1, 0, 24, 0},
    };
    for (const auto& bytes : inputs) {
        TBitmap b(2, 2);
        Row24(b, 0)[0] = 5;
        TBytesStream stream(bytes);
        EXPECT_THROW(b.LoadFromStream(&stream), EInvalidGraphic) << bytes.size();
        EXPECT_EQ(b.Width(), 2);
        EXPECT_EQ(Row24(b, 0)[0], 5);
    }
}

}  // namespace
