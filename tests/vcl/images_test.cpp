// Pictures decoded from image files: loading, saving, bad data, icons, and
// GIF animation on the virtual clock.
#include "vcl/images.h"
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include "gfx/context.h"
#include "rtl/streams.h"
#include "vcl/bitmap.h"
#include "vcl/metafile.h"

using namespace qmt;
using namespace qmt::vcl;
using TBytes = std::vector<uint8_t>;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector
// rather than an error here.
TBytes ReadFixture(const char* Name) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/gfx/data/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each call makes a new stream, so loading starts at the first byte.
void Load(TGraphic& Graphic, const TBytes& Data) {
    rtl::TBytesStream s(Data);
    Graphic.LoadFromStream(&s);
}

TBytes Saved(const TGraphic& Graphic) {
    rtl::TBytesStream s;
    Graphic.SaveToStream(&s);
    return s.Bytes();
}

// The encoder writes an alpha channel even when the colour is opaque. The transparency test below
// relies on this.
TBytes SolidPng(int32_t W, int32_t H, uint32_t Color) {
    gfx::TImageSurface s(W, H);
    gfx::TContext c(s);
    c.SetColor(Color);
    c.FillRect({0, 0, double(W), double(H)});
    return gfx::EncodePng(s);
}

void Put16(TBytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
// The low half goes first, so 0x11223344 is written as 44 33 22 11. Icons use this order, while
// PNG needs the big-endian version below.
void Put32(TBytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void PutBe32(TBytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Appends one chunk: length, type, data and checksum. The length counts the data alone, but the
// checksum also covers the type, so start is taken after the length has been written.
void PngChunk(TBytes& b, const char* Type, const TBytes& Data) {
    PutBe32(b, uint32_t(Data.size()));
    const size_t start = b.size();
    b.insert(b.end(), Type, Type + 4);
    b.insert(b.end(), Data.begin(), Data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = start; i < b.size(); ++i) {
        crc ^= b[i];
        // CRC-32 one bit at a time, lowest bit first. It starts with all bits set and is inverted
        // when written, as PNG requires.
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    PutBe32(b, ~crc);
}

// A 1 x 1 truecolour PNG without an alpha channel, with a tRNS chunk when asked.
TBytes RgbPng(bool WithTrns) {
    TBytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
    // A 1 x 1 picture with 8 bits per sample and colour type 2, which is RGB without alpha.
    PutBe32(ihdr, 1), PutBe32(ihdr, 1), ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    // Names one transparent colour as three 16-bit samples. The only pixel is red and does not
    // match it, so the file declares transparency without using it.
    if (WithTrns) PngChunk(b, "tRNS", {0, 0x10, 0, 0x20, 0, 0x30});
    // One row (filter 0, red) in a stored deflate block.
    const TBytes row = {0, 0xFF, 0, 0};
    // A two-byte zlib header, then a final stored block with its length and the complement of that
    // length, low bytes first. For the four bytes of row these are 04 00 and FB FF.
    TBytes z = {0x78, 0x01, 0x01, uint8_t(row.size()), 0, uint8_t(~row.size()), 0xFF};
    z.insert(z.end(), row.begin(), row.end());
    uint32_t a = 1, c = 0;
    // The Adler-32 checksum that ends zlib data. For 0, 255, 0, 0 the sum a goes 1, 256, 256, 256
    // and c goes 1, 257, 513, 769, which gives 0x03010100.
    for (uint8_t v : row) a = (a + v) % 65521, c = (c + a) % 65521;
    PutBe32(z, c << 16 | a);
    PngChunk(b, "IDAT", z);
    PngChunk(b, "IEND", {});
    return b;
}

// An icon file whose entries are the given PNG pictures.
TBytes Icon(const std::vector<TBytes>& Entries) {
    TBytes b;
    Put16(b, 0), Put16(b, 1), Put16(b, uint32_t(Entries.size()));
    // The pictures follow a 6-byte header and 16 bytes for each entry, so with three entries the
    // first picture starts at 54.
    uint32_t offset = 6 + 16 * uint32_t(Entries.size());
    for (const TBytes& e : Entries) {
        // The width and height bytes are 0 in every entry, which the format reads as 256. The real
        // size can therefore be learned only from the PNG data.
        b.insert(b.end(), {0, 0, 0, 0}), Put16(b, 1), Put16(b, 32);
        Put32(b, uint32_t(e.size())), Put32(b, offset);
        offset += uint32_t(e.size());
    }
    for (const TBytes& e : Entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

// A 1 x 1 GIF of one frame per delay (in hundredths; a negative delay: the
// frame has no control extension), frames alternating red and blue; with
// Transparent the control extensions make colour 1 transparent.
TBytes Gif(const std::vector<int>& Delays, bool Transparent = false) {
    // The screen is 1 x 1, and the flag 0x80 announces a global table of two colours: index 0 is
    // red and index 1 is blue.
    TBytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF};
    for (size_t i = 0; i < Delays.size(); ++i) {
        // Bit 0 of the flags switches the transparent colour on, and the byte after the delay
        // names its index. A frame with a negative delay gets no extension, so it cannot declare
        // either.
        if (Delays[i] >= 0)
            b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(Transparent ? 1 : 0)}), Put16(b, uint32_t(Delays[i])),
                b.insert(b.end(), {uint8_t(Transparent ? 1 : 0), 0});
        // The frame has no colour table of its own and uses the global one. Its codes are three
        // bits wide and packed from the low bit: 4, 0, 5 become 0x44 0x01 for red, and 4, 1, 5
        // become 0x4C 0x01 for blue.
        b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
        // LZW, code size 2: clear, the colour index, end.
        b.insert(b.end(), {2, 2, uint8_t(i % 2 ? 0x4C : 0x44), 1, 0});
    }
    b.push_back(0x3B);
    return b;
}

}  // namespace

TEST(Images, LoadKeepTheFileAndShowItsPixels) {
    TPngImage png;
    EXPECT_TRUE(png.Empty());
    EXPECT_EQ(png.Pixels(), nullptr);
    const TBytes file = SolidPng(6, 4, 0xFF00FF00);
    int changes = 0;
    png.OnChange = [&](rtl::TObject*) { ++changes; };
    Load(png, file);
    // A load reports one change, however many properties it sets.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(png.Width(), 6);
    EXPECT_EQ(png.Height(), 4);
    ASSERT_NE(png.Pixels(), nullptr);
    EXPECT_EQ(png.Pixels()->Pixel(5, 3), 0xFF00FF00u);
    // Saving returns the loaded file byte for byte. For the JPEG below this matters more, as
    // encoding it again would lose detail.
    EXPECT_EQ(Saved(png), file);

    TJPEGImage jpeg;
    Load(jpeg, ReadFixture("halves.jpg"));
    EXPECT_EQ(jpeg.Width(), 16);
    EXPECT_EQ(jpeg.Height(), 8);
    EXPECT_FALSE(jpeg.Transparent());
    EXPECT_EQ(Saved(jpeg), ReadFixture("halves.jpg"));
}

TEST(Images, TransparentIsWhatTheFileDeclares) {
    struct Case {
        const char* Name;
        std::unique_ptr<TGraphic> Graphic;
        TBytes Data;
        bool Transparent;
    };
    // The format decides, not the pixels: the first PNG is fully opaque but has an alpha channel,
    // so it counts as transparent. An icon counts as transparent even when its only entry is a
    // plain RGB picture.
    Case cases[] = {
        {"png with alpha", std::make_unique<TPngImage>(), SolidPng(2, 2, 0xFF000000), true},
        {"png rgb", std::make_unique<TPngImage>(), RgbPng(false), false},
        {"png rgb with tRNS", std::make_unique<TPngImage>(), RgbPng(true), true},
        {"gif", std::make_unique<TGIFImage>(), Gif({5, 5}), false},
        {"gif with a transparent colour", std::make_unique<TGIFImage>(), Gif({5, 5}, true), true},
        {"jpeg", std::make_unique<TJPEGImage>(), ReadFixture("halves.jpg"), false},
        {"icon", std::make_unique<TIcon>(), Icon({RgbPng(false)}), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(*c.Graphic, c.Data);
        EXPECT_EQ(c.Graphic->Transparent(), c.Transparent);
    }
    // A loaded picture starts from what its new file says.
    Load(*cases[0].Graphic, RgbPng(false));
    EXPECT_FALSE(cases[0].Graphic->Transparent());
    EXPECT_EQ(cases[0].Graphic->Pixels()->Pixel(0, 0), 0xFFFF0000u);
}

TEST(Images, IconShowsItsLargestEntryAndIsTransparent) {
    TIcon icon;
    EXPECT_TRUE(icon.Transparent());
    // The largest picture stands in the middle, so taking simply the first or the last entry would
    // fail.
    Load(icon, Icon({SolidPng(16, 16, 0xFFFF0000), SolidPng(32, 32, 0xFF0000FF), SolidPng(24, 24, 0xFF00FF00)}));
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
    EXPECT_EQ(icon.Pixels()->Pixel(0, 0), 0xFF0000FFu);
}

TEST(Images, BadDataRaisesAndKeepsWhatWasLoaded) {
    // The PNG signature and one more byte: enough to be recognised as a PNG, but without a
    // complete chunk. For the other formats it is wrong from the first byte.
    const TBytes nine = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    const TBytes good = SolidPng(3, 2, 0xFF000000);
    struct Case {
        const char* Name;
        std::unique_ptr<TGraphic> Graphic;
        TBytes Good;
        const char16_t* Message;  // how the error starts
    };
    Case cases[] = {
        {"png", std::make_unique<TPngImage>(), good, u"Invalid PNG image"},
        {"jpeg", std::make_unique<TJPEGImage>(), ReadFixture("halves.jpg"), u"Invalid JPEG image"},
        {"gif", std::make_unique<TGIFImage>(), Gif({5}), u"Invalid GIF image"},
        {"icon", std::make_unique<TIcon>(), Icon({good}), u"Invalid icon"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(*c.Graphic, c.Good);
        const int32_t w = c.Graphic->Width();
        ASSERT_GT(w, 0);
        for (const TBytes& bad : {nine, TBytes{}}) {
            try {
                Load(*c.Graphic, bad);
                // ADD_FAILURE records the problem and goes on, so the checks after the try block
                // still run.
                ADD_FAILURE() << "no error for " << bad.size() << " bytes";
            } catch (const EInvalidGraphic& e) {
                // Only the start of the message is compared, since the text after it may differ
                // with the kind of damage.
                EXPECT_EQ(e.Message().substr(0, std::u16string(c.Message).size()), c.Message);
            }
            EXPECT_EQ(c.Graphic->Width(), w);
            // A failed load must leave the old picture whole, its stored file bytes as well as its
            // size.
            EXPECT_EQ(Saved(*c.Graphic), c.Good);
        }
    }
}

TEST(Images, BitmapsAndMetafilesAreGraphicsToo) {
    const TBytes file = SolidPng(2, 2, 0xFF112233);
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(5, 7);
    // The calls go through the base class, as they would in code that holds any kind of picture.
    TGraphic* g = &bmp;
    EXPECT_EQ(g->Width(), 5);
    EXPECT_EQ(g->Height(), 7);
    EXPECT_NE(g->Pixels(), nullptr);
    TMetafile meta;
    g = &meta;
    EXPECT_TRUE(g->Empty());
    EXPECT_EQ(g->Pixels(), nullptr);
    EXPECT_THROW(Load(meta, file), EInvalidGraphic);
}

TEST(GifImages, OneFrameIsNotAnimated) {
    TGIFImage gif;
    Load(gif, Gif({5}));
    EXPECT_EQ(gif.FrameCount(), 1);
    int changes = 0;
    gif.OnChange = [&](rtl::TObject*) { ++changes; };
    gif.SetAnimate(true);
    // This moves the virtual clock by a second without waiting. That is far beyond the 50 ms of
    // the frame, yet nothing may change.
    AdvanceClock(1000);
    EXPECT_EQ(gif.CurrentFrame(), 0);
    EXPECT_EQ(changes, 0);
}

TEST(GifImages, FramesAdvanceWithTheClockByTheirDelays) {
    TGIFImage gif;
    // 30 ms; no delay and a 0 delay both take the default 100 ms; 250 ms.
    Load(gif, Gif({3, -1, 0, 25}));
    ASSERT_EQ(gif.FrameCount(), 4);
    // FrameDelay gives the value from the file in hundredths of a second, and 0 when the frame has
    // none.
    EXPECT_EQ(gif.FrameDelay(0), 3);
    EXPECT_EQ(gif.FrameDelay(1), 0);
    EXPECT_EQ(gif.FrameDelay(3), 25);
    EXPECT_EQ(gif.AnimationSpeed(), 100);
    // These are milliseconds at normal speed: a delay of 3 gives 30 and one of 25 gives 250. The
    // two zero delays become 100.
    const int32_t durations[] = {30, 100, 100, 250};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gif.FrameDuration(i), durations[i]) << i;
    EXPECT_EQ(gif.Pixels(), gif.Frame(0));
    EXPECT_EQ(gif.Pixels()->Pixel(0, 0), 0xFFFF0000u);

    // Time that passes before the animation starts must not count towards frame 0, or the first
    // change below would come too early.
    AdvanceClock(500);  // not animating
    EXPECT_EQ(gif.CurrentFrame(), 0);
    int changes = 0;
    gif.OnChange = [&](rtl::TObject*) { ++changes; };
    gif.SetAnimate(true);
    struct Step { uint32_t Ms; int32_t Frame; };
    // Frames change at 30, 130, 230, 480 (back to 0), 510.
    const Step steps[] = {{29, 0}, {1, 1}, {99, 1}, {1, 2}, {100, 3}, {249, 3}, {1, 0}, {30, 1}};
    uint32_t at = 0;
    // The steps end at 29, 30, 129, 130, 230, 479, 480 and 510 ms. Most of them stand one
    // millisecond before a change or exactly on it, so a timer off by one is noticed.
    for (const Step& s : steps) {
        AdvanceClock(s.Ms);
        at += s.Ms;
        EXPECT_EQ(gif.CurrentFrame(), s.Frame) << "at " << at;
    }
    // One event for each change of frame. The three steps that end just before a change add none.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(gif.Pixels(), gif.Frame(1));
    EXPECT_EQ(gif.Pixels()->Pixel(0, 0), 0xFF0000FFu);

    // Frame 1 began at 510, exactly where the clock stands, so none of its time is used up and the
    // new 50 ms apply in full.
    gif.SetAnimationSpeed(200);  // twice as fast: frame 1 now lasts 50 ms
    EXPECT_EQ(gif.FrameDuration(1), 50);
    AdvanceClock(50);
    EXPECT_EQ(gif.CurrentFrame(), 2);
    // Values above 1000 are reduced to 1000.
    gif.SetAnimationSpeed(5000);
    EXPECT_EQ(gif.AnimationSpeed(), 1000);
    gif.SetAnimationSpeed(0);  // holds the frame
    AdvanceClock(10000);
    EXPECT_EQ(gif.CurrentFrame(), 2);
    // The normal speed returns before the animation is switched off, so what holds the frame now
    // is SetAnimate(false) and not a speed of 0.
    gif.SetAnimationSpeed(100);
    gif.SetAnimate(false);
    AdvanceClock(10000);
    EXPECT_EQ(gif.CurrentFrame(), 2);
}

TEST(GifImages, FreedWhileAnimatingStopsItsTimer) {
    auto gif = std::make_unique<TGIFImage>();
    Load(*gif, ReadFixture("anim4.gif"));
    ASSERT_EQ(gif->FrameCount(), 4);
    EXPECT_EQ(gif->FrameDuration(3), 400);
    gif->SetAnimate(true);
    // The first frame of this file has ended after 100 ms, which proves that the timer is running
    // when the picture is freed.
    AdvanceClock(100);
    EXPECT_EQ(gif->CurrentFrame(), 1);
    // Freed with a frame change still pending. If the timer outlived the picture, the next advance
    // of the clock would call into freed memory.
    gif.reset();
    AdvanceClock(10000);  // nothing left to fire
}
