// Decoding and encoding of PNG, JPEG, GIF, BMP and ICO, including hostile input.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include "gfx/codecs.h"
#include "gfx/context.h"

using namespace qmt::gfx;
using TBytes = std::vector<uint8_t>;

namespace {

// A file that cannot be opened gives an empty vector, not an error. The tests that take fixtures
// apart therefore assert a size first.
TBytes ReadFixture(const char* name) {
    std::ifstream in(std::string(QMT_SOURCE_DIR) + "/tests/gfx/data/" + name, std::ios::binary);
    // Stream buffer iterators copy raw bytes without skipping white space; the empty braces are
    // the end iterator.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian writers for the BMP, GIF and ICO fields: the low byte goes first, so Put32 of
// 0x0000FDE8 stores E8 FD 00 00.
void Put16(TBytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(TBytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
// PNG stores its numbers high byte first, so the shift runs from 24 down to 0.
void PutBe32(TBytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// BITMAPINFOHEADER with the given height sign, bit depth and rows (already padded).
TBytes Dib(int32_t w, int32_t h, uint16_t bpp, const TBytes& rows, uint32_t colorsUsed = 0) {
    TBytes b;
    // The casts keep the two's complement bits, so a height of -2 is stored as FE FF FF FF and
    // reads back as negative.
    Put32(b, 40), Put32(b, uint32_t(w)), Put32(b, uint32_t(h)), Put16(b, 1), Put16(b, bpp);
    // The first field here is the compression, at byte 16 of the header. It is zero for plain
    // rows, and the run-length test overwrites it in place.
    Put32(b, 0), Put32(b, uint32_t(rows.size())), Put32(b, 0), Put32(b, 0), Put32(b, colorsUsed), Put32(b, 0);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}
// Puts the 14-byte file header before a DIB. paletteBytes counts what lies between a 40-byte
// header and the pixels; those bytes must already be inside dib, since here they just move the
// pixel offset.
TBytes Bmp(const TBytes& dib, uint32_t paletteBytes = 0) {
    TBytes b = {'B', 'M'};
    Put32(b, uint32_t(14 + dib.size())), Put32(b, 0), Put32(b, 14 + 40 + paletteBytes);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// 1x1, 32 bits, BI_ALPHABITFIELDS with a 52-byte header: red, green and blue masks only.
TBytes BitFieldsBmp(const TBytes& pixel) {
    TBytes dib;
    // 52 is the usual 40 bytes plus three masks of 4 bytes, so the header ends right after the
    // blue mask and the pixel follows at once.
    Put32(dib, 52), Put32(dib, 1), Put32(dib, 1), Put16(dib, 1), Put16(dib, 32);
    Put32(dib, 6), Put32(dib, uint32_t(pixel.size())), Put32(dib, 0), Put32(dib, 0), Put32(dib, 0), Put32(dib, 0);
    Put32(dib, 0x00FF0000), Put32(dib, 0x0000FF00), Put32(dib, 0x000000FF);
    dib.insert(dib.end(), pixel.begin(), pixel.end());
    // Bmp assumes a 40-byte header, so the 12 mask bytes are passed as palette bytes: 14 + 40 + 12
    // = 66, which equals 14 + 52.
    return Bmp(dib, 12);
}

// A picture with the three kinds of alpha a codec must keep: opaque red in columns 0 and 1,
// half-transparent green in the top row from column 2, and untouched transparent pixels elsewhere.
std::unique_ptr<TImageSurface> Sample() {
    auto s = std::make_unique<TImageSurface>(5, 3);
    TContext c(*s);
    c.SetColor(0xFFFF0000);
    c.FillRect({0, 0, 2, 3});
    c.SetColor(0x8000FF00);
    c.FillRect({2, 0, 5, 1});
    return s;
}

TEST(PngTest, RoundTripKeepsPremultipliedPixels) {
    auto s = Sample();
    TBytes png = EncodePng(*s);
    EXPECT_EQ(SniffImageFormat(png), ifPng);
    auto d = DecodePng(png);
    ASSERT_EQ(d->Width(), 5);
    ASSERT_EQ(d->Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d->Pixel(x, y), s->Pixel(x, y)) << x << "," << y;
    // The colour was given as 0x8000FF00 without premultiplication; the surface holds green times
    // alpha, 255 * 128 / 255 = 128. A PNG stores straight alpha, so the round trip divides and
    // multiplies again.
    EXPECT_EQ(d->Pixel(3, 0), 0x80008000u);
    EXPECT_EQ(d->Pixel(4, 2), 0u);
}

TEST(JpegTest, DecodesAnOpaqueImage) {
    auto d = DecodeJpeg(ReadFixture("halves.jpg"));
    ASSERT_EQ(d->Width(), 16);
    ASSERT_EQ(d->Height(), 8);
    // JPEG is lossy and may blur colours where they meet, so the probes stay away from the middle
    // and the checks below are ranges, not exact values.
    uint32_t left = d->Pixel(2, 4), right = d->Pixel(13, 4);
    EXPECT_EQ(left >> 24, 255u);
    EXPECT_GT((left >> 16) & 255, 240u);
    EXPECT_LT(left & 255, 16u);
    EXPECT_GT(right & 255, 240u);
    EXPECT_LT((right >> 16) & 255, 16u);
}

TEST(GifTest, FourFramesComposeWithDelaysAndDisposal) {
    TDecodedImage g = DecodeImage(ReadFixture("anim4.gif"));
    EXPECT_EQ(g.Format, ifGif);
    ASSERT_EQ(g.Frames.size(), 4u);
    const int delays[] = {100, 200, 300, 400};
    const TFrameDisposal disposals[] = {fdKeep, fdBackground, fdPrevious, fdKeep};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.Frames[i].DelayMs, delays[i]);
        EXPECT_EQ(g.Frames[i].Disposal, disposals[i]);
        // A frame's image is the whole composed 8 x 8 screen, not just the rectangle that the
        // frame stores.
        EXPECT_EQ(g.Frames[i].Image->Width(), 8);
    }
    EXPECT_EQ(g.LoopCount, 0);
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
    struct Probe { int frame, x, y; uint32_t color; };
    // A frame's disposal shows in the frame after it. Frame 1 is fdBackground, so its green at (2,
    // 2) is transparent in frame 2. Frame 2 is fdPrevious, so its blue at (5, 1) is red again in
    // frame 3.
    const Probe probes[] = {
        {0, 0, 0, R}, {0, 7, 7, R},
        {1, 2, 2, G}, {1, 3, 3, G}, {1, 4, 4, R},
        {2, 2, 2, 0}, {2, 4, 1, R}, {2, 5, 1, B}, {2, 7, 7, B},  // square cleared; column 4 transparent in the frame
        {3, 2, 2, 0}, {3, 5, 1, R}, {3, 5, 6, W}, {3, 0, 7, W},  // blue undone, white rows added
    };
    for (const Probe& p : probes)
        EXPECT_EQ(g.Frames[p.frame].Image->Pixel(p.x, p.y), p.color) << p.frame << ": " << p.x << "," << p.y;
}

TEST(BmpTest, DecodesTwentyFourAndThirtyTwoBitsUpright) {
    // 24 bits, bottom-up: the first stored row is the bottom one. Rows pad to 4 bytes.
    TBytes rows24 = {0, 0, 255, 0, 255, 0, 0, 0,    // bottom: red, green
                     255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
    // Bytes are stored blue, green, red. Two pixels take 6 bytes, so 2 bytes of padding bring each
    // row to 8; a decoder that ignored them would read the top row from the wrong place.
    auto b24 = DecodeBmp(Bmp(Dib(2, 2, 24, rows24)));
    EXPECT_EQ(b24->Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(b24->Pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(b24->Pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(b24->Pixel(1, 1), 0xFF00FF00u);

    // 32 bits, top-down (negative height), with alpha.
    TBytes rows32 = {0, 0, 255, 255, 0, 0, 255, 128,  // top: opaque red, half red
                     0, 255, 0, 255, 0, 0, 0, 0};      // bottom: green, transparent
    auto b32 = DecodeBmp(Bmp(Dib(2, -2, 32, rows32)));
    EXPECT_EQ(b32->Pixel(0, 0), 0xFFFF0000u);
    // The stored red of 255 is straight, and the surface premultiplies it: 255 * 128 / 255 = 128,
    // or 0x80.
    EXPECT_EQ(b32->Pixel(1, 0), 0x80800000u);
    EXPECT_EQ(b32->Pixel(0, 1), 0xFF00FF00u);
    EXPECT_EQ(b32->Pixel(1, 1), 0u);

    // 32 bits whose fourth byte is all zero: opaque.
    TBytes noAlpha = {0, 0, 255, 0};
    EXPECT_EQ(DecodeBmp(Bmp(Dib(1, 1, 32, noAlpha)))->Pixel(0, 0), 0xFFFF0000u);

    // 1 bit with a two-colour palette.
    TBytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
    // Pixels are read from the high bit down: 0x40 is 01000000, so pixel 0 takes palette entry 0
    // and pixel 1 takes entry 1. The single byte is padded to a 4-byte row.
    TBytes bits = {0x40, 0, 0, 0};  // second pixel set
    // The rows are left empty here because the palette must come between header and pixels; both
    // are appended by hand below, in that order.
    TBytes dib1 = Dib(2, 1, 1, {}, 2);
    dib1.insert(dib1.end(), pal.begin(), pal.end());
    dib1.insert(dib1.end(), bits.begin(), bits.end());
    // Two palette entries of 4 bytes make 8, which puts the pixel offset at 14 + 40 + 8 = 62.
    auto b1 = DecodeBmp(Bmp(dib1, 8));
    EXPECT_EQ(b1->Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(b1->Pixel(1, 0), 0xFFFFFFFFu);
}

TEST(BmpTest, EncodedBitmapsReadBackWithAlpha) {
    auto s = Sample();
    TBytes bmp = EncodeBmp(*s);
    // 14 bytes of file header, a 108-byte information header that has room for an alpha mask, and
    // 60 bytes of 32-bit pixels, which need no row padding.
    ASSERT_EQ(bmp.size(), 14u + 108 + 5 * 3 * 4);
    auto d = DecodeBmp(bmp);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d->Pixel(x, y), s->Pixel(x, y)) << x << "," << y;
}

TEST(BmpTest, RunLengthEncodedEightBits) {
    TBytes pal = {0, 0, 255, 0, 255, 0, 0, 0};  // red, blue
    // A pair is a count and a palette index: 3, 0 is three reds. A leading zero is an escape: 0, 0
    // ends the row, 0, 1 ends the bitmap, and 0, 3 announces three literal indices, padded to an
    // even number of bytes.
    TBytes rle = {3, 0, 0, 0,                   // bottom row: three red, end of line
                  0, 3, 1, 0, 1, 0,             // top row: absolute blue, red, blue (padded)
                  0, 1};
    TBytes dib = Dib(3, 2, 8, {}, 2);
    // Patches the low byte of the compression field; the other three stay zero, so the field reads
    // 1.
    dib[16] = 1;  // BI_RLE8
    dib.insert(dib.end(), pal.begin(), pal.end());
    dib.insert(dib.end(), rle.begin(), rle.end());
    auto d = DecodeBmp(Bmp(dib, 8));
    // The first row in the stream is the bottom one, so the run of three reds appears at y = 1.
    EXPECT_EQ(d->Pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(d->Pixel(2, 1), 0xFFFF0000u);
    EXPECT_EQ(d->Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(d->Pixel(1, 0), 0xFFFF0000u);
}

// Builds an icon file from finished pictures: a 6-byte header, one 16-byte directory entry per
// picture, then the pictures in the same order. With two entries the first picture starts at 6 +
// 32 = 38.
TBytes Ico(const std::vector<TBytes>& entries) {
    TBytes b;
    Put16(b, 0), Put16(b, 1), Put16(b, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const TBytes& e : entries) {
        // The width and height bytes stay zero, so a decoder has to take the real size from the
        // picture itself, as the widths checked in the tests show.
        b.insert(b.end(), {0, 0, 0, 0});
        Put16(b, 1), Put16(b, 32), Put32(b, uint32_t(e.size())), Put32(b, offset);
        // Must follow the write above, because the entry holds the start of its own picture and
        // the sum is where the next one begins.
        offset += uint32_t(e.size());
    }
    for (const TBytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

TEST(IcoTest, DecodesPngAndDibEntries) {
    // A 2x2 24-bit DIB (height doubled) whose AND mask hides the top-left pixel.
    TBytes xorRows = {0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    // The mask has one bit per pixel and is stored bottom row first like the colours, with rows
    // padded to 4 bytes. 0x80 therefore marks the leftmost pixel of the top row.
    TBytes andRows = {0, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row clear, top row: first pixel masked
    // The height field counts colour and mask rows together: 2 + 2 = 4.
    TBytes dib = Dib(2, 4, 24, xorRows);
    dib.insert(dib.end(), andRows.begin(), andRows.end());
    TDecodedImage ico = DecodeImage(Ico({EncodePng(*Sample()), dib}));
    EXPECT_EQ(ico.Format, ifIco);
    ASSERT_EQ(ico.Frames.size(), 2u);
    EXPECT_EQ(ico.Frames[0].Image->Width(), 5);
    EXPECT_EQ(ico.Frames[0].Image->Pixel(0, 0), 0xFFFF0000u);
    const TImageSurface& d = *ico.Frames[1].Image;
    ASSERT_EQ(d.Height(), 2);
    // The stored colour here is red like the rest, so a zero can come only from the mask.
    EXPECT_EQ(d.Pixel(0, 0), 0u);
    EXPECT_EQ(d.Pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(d.Pixel(0, 1), 0xFFFF0000u);
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit without a table. It starts from
// all ones and is inverted at the end, as the standard requires.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Each pass shifts out the lowest bit, and mixes in the bit-reversed polynomial when that
        // bit was set.
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Takes the four type letters and the data as one array, because the checksum covers both while
// the length counts the data alone. The array must hold at least the four letters, or the
// subtraction wraps round.
void PutChunk(TBytes& b, TBytes typeAndData) {
    PutBe32(b, uint32_t(typeAndData.size() - 4));
    b.insert(b.end(), typeAndData.begin(), typeAndData.end());
    PutBe32(b, Crc32(typeAndData.data(), typeAndData.size()));
}

TBytes HugePng() {
    TBytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    TBytes ihdr = {'I', 'H', 'D', 'R'};
    PutBe32(ihdr, 100000), PutBe32(ihdr, 100000);
    // 8 bits per channel, colour type 6 (red, green, blue and alpha), then standard compression
    // and filtering without interlacing. At 4 bytes a pixel the picture would need 40 GB.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(b, ihdr);
    // A complete zlib stream that unpacks to nothing, so the chunk is well formed and the claimed
    // size is what stands out.
    PutChunk(b, {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1});
    PutChunk(b, {'I', 'E', 'N', 'D'});
    return b;
}

// FD E8 is 65000 with the high byte first. The scan header is followed directly by the end marker,
// so no picture data is present.
TBytes HugeJpeg() {
    // SOI, then a baseline frame header claiming 65000 x 65000 with three components.
    return {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0xFD, 0xE8, 0xFD, 0xE8, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1,
            0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0, 0xFF, 0xD9};
}

TBytes HugeGif() {
    TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, 60000), Put16(b, 60000);
    // No colour table, then the trailer at once. With no frame in the file, the screen size alone
    // has to cause the refusal.
    b.insert(b.end(), {0, 0, 0, ';'});
    return b;
}

// A screen of the given size with `frames` frames of one pixel each.
TBytes TinyFramesGif(uint16_t w, uint16_t h, int frames) {
    TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, w), Put16(b, h);
    // 0x80 announces a global table of two colours; the background index and aspect ratio follow
    // as zeros, then the 6 bytes of the table.
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});  // two colours: black, white
    for (int i = 0; i < frames; ++i) {
        b.push_back(',');
        Put16(b, 0), Put16(b, 0), Put16(b, 1), Put16(b, 1);
        // No local table; LZW size 2: clear, index 0, end.
        b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0});
    }
    b.push_back(';');
    return b;
}

TBytes HugeIco() {
    // The doubled height stands for 100000 rows of colour and as many of mask; no rows follow.
    TBytes dib = Dib(100000, 200000, 32, {});
    return Ico({dib});
}

TEST(CodecSafetyTest, HugeDimensionsAreRefusedBeforeAllocating) {
    TBytes bmp = Bmp(Dib(100000, 100000, 24, {}));
    struct Case { const char* what; TBytes data; };
    const Case cases[] = {{"png", HugePng()}, {"jpeg", HugeJpeg()}, {"gif", HugeGif()}, {"bmp", bmp}, {"ico", HugeIco()}};
    for (const Case& c : cases) {
        try {
            DecodeImage(c.data);
            ADD_FAILURE() << c.what << " decoded";
        } catch (const EImageError& e) {
            // The text must speak of the size. These files also lack their pixels, so a decoder
            // that complained about missing data would have passed the size check first.
            EXPECT_NE(std::string(e.what()).find("size"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(CodecSafetyTest, TruncatedAndCorruptFilesFailCleanly) {
    TBytes gif = ReadFixture("anim4.gif"), jpg = ReadFixture("halves.jpg");
    TBytes png = EncodePng(*Sample()), bmp = EncodeBmp(*Sample());
    TBytes ico = Ico({png});
    std::vector<std::pair<const char*, TBytes>> inputs;
    for (auto [name, full] : {std::pair<const char*, TBytes*>{"png", &png}, {"jpeg", &jpg}, {"gif", &gif},
                              {"bmp", &bmp}, {"ico", &ico}}) {
        // More than 40 bytes means that a fixture was really read, and that the half kept below is
        // at least 20 bytes, so it cannot be confused with the 12-byte cut.
        ASSERT_GT(full->size(), 40u) << name;
        inputs.emplace_back(name, TBytes(full->begin(), full->begin() + full->size() / 2));
        inputs.emplace_back(name, TBytes(full->begin(), full->begin() + 12));
        TBytes corrupt = *full;
        // Changes every third byte from 16 on. XOR with a non-zero value alters each byte it
        // touches, so none of them stays as it was by chance.
        for (size_t i = 16; i < corrupt.size(); i += 3) corrupt[i] ^= 0xA5;  // keep the signature, spoil the rest
        inputs.emplace_back(name, corrupt);
    }
    inputs.emplace_back("empty", TBytes{});
    inputs.emplace_back("unknown", TBytes(64, 0x11));
    for (const auto& [name, data] : inputs) {
        // A corrupt file may still decode into something; it must never crash or hang.
        try {
            TDecodedImage img = DecodeImage(data);
            EXPECT_FALSE(img.Frames.empty()) << name;
        } catch (const EImageError&) {
        }
    }
    for (const auto& [name, data] : inputs) {
        // Picks out the inputs that can never hold a picture: 12 bytes are too few for any of the
        // five formats. Half files and corrupt ones may decode, so they are left to the loop
        // above.
        if (data.size() == 12 || data.empty()) {
            EXPECT_THROW(DecodeImage(data), EImageError) << name;
        }
    }
}

TEST(CodecSafetyTest, RandomMutationsNeverCrash) {
    TBytes rows24 = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    const TBytes seeds[] = {ReadFixture("anim4.gif"), ReadFixture("halves.jpg"), EncodePng(*Sample()),
                            EncodeBmp(*Sample()), Bmp(Dib(2, 2, 24, rows24)), Ico({EncodePng(*Sample())})};
    uint32_t rng = 12345;
    // A linear congruential generator; unsigned overflow wraps modulo 2^32. The fixed start gives
    // the same mutations on every run, so a failure can be repeated.
    auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
    int decoded = 0, refused = 0;
    for (const TBytes& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        for (int i = 0; i < 300; ++i) {
            TBytes m = seed;
            // Overwrites one to four bytes. The right side of an assignment is evaluated first, so
            // the new value is drawn before the position; swapping the two draws would change the
            // whole sequence.
            for (int k = 0, n = 1 + int(next() % 4); k < n; ++k) m[next() % m.size()] = uint8_t(next() >> 24);
            // About a quarter of the inputs are cut as well. The remainder is below the current
            // size, so this shortens, possibly to nothing, and never grows.
            if (next() % 4 == 0) m.resize(next() % m.size());
            try {
                DecodeImage(m);
                ++decoded;
            } catch (const EImageError&) {
                // Just this exception type counts as a refusal; another one would leave the loop
                // and fail the test.
                ++refused;
            }
        }
    }
    EXPECT_EQ(decoded + refused, 6 * 300);
}

TEST(CodecSafetyTest, IconEntriesSharingOneLargePictureAreBounded) {
    // Every directory entry points at the same PNG; the total decoded must stay capped.
    TImageSurface big(4096, 4096);
    // A blank picture packs into a small file but unpacks to 4096 * 4096 * 4 bytes, or 64 MiB. Two
    // hundred of them would take 12.5 GiB.
    TBytes png = EncodePng(big);
    TBytes ico;
    Put16(ico, 0), Put16(ico, 1), Put16(ico, 200);
    for (int i = 0; i < 200; ++i) {
        ico.insert(ico.end(), {0, 0, 0, 0});
        // The offset does not advance: all 200 entries name byte 3206, the first one after the
        // directory.
        Put16(ico, 1), Put16(ico, 32), Put32(ico, uint32_t(png.size())), Put32(ico, 6 + 16 * 200);
    }
    ico.insert(ico.end(), png.begin(), png.end());
    EXPECT_THROW(DecodeIco(ico), EImageError);
}

TEST(CodecSafetyTest, GifFramesCountTheWholeScreenTheyKeep) {
    TDecodedImage few = DecodeGif(TinyFramesGif(16, 16, 3));
    ASSERT_EQ(few.Frames.size(), 3u);
    // Index 0 is the black entry of the table, which shows that the hand-packed LZW codes decode
    // as intended.
    EXPECT_EQ(few.Frames[2].Image->Pixel(0, 0), 0xFF000000u);
    // 40 copies of a 4096 x 4096 screen would be 2.5 GB.
    EXPECT_THROW(DecodeGif(TinyFramesGif(4096, 4096, 40)), EImageError);
}

TEST(CodecSafetyTest, BitmapHeadersThatLieAreRefused) {
    TBytes rows = {0, 0, 255, 0};
    struct Case { const char* what; TBytes data; };
    TBytes badOffset = Bmp(Dib(1, 1, 24, rows));
    // Bytes 10 to 13 hold the pixel offset, low byte first, so it becomes 65535 in a file of 58
    // bytes.
    badOffset[10] = 0xFF, badOffset[11] = 0xFF;
    TBytes badDepth = Bmp(Dib(1, 1, 7, rows));
    // Four rows of 4 pixels need 4 * 12 = 48 bytes, and 4 are present.
    TBytes shortRows = Bmp(Dib(4, 4, 24, rows));
    // At 4 bytes an entry this count overflows 32 bits, so a check made in 32-bit arithmetic would
    // see a wrong palette size.
    TBytes hugePalette = Bmp(Dib(1, 1, 8, rows, 0xFFFFFFFF));
    TBytes badHeader = Bmp(Dib(1, 1, 24, rows));
    badHeader[14] = 0xFF;  // header size beyond the file
    const Case cases[] = {{"offset", badOffset}, {"depth", badDepth}, {"rows", shortRows},
                          {"palette", hugePalette}, {"header", badHeader}, {"alpha mask", BitFieldsBmp({})}};
    for (const Case& c : cases) EXPECT_THROW(DecodeBmp(c.data), EImageError) << c.what;
}

TEST(CodecSafetyTest, AFiftyTwoByteHeaderHoldsNoAlphaMask) {
    // The alpha mask would lie past the header; the pixel is opaque instead.
    TBytes px = BitFieldsBmp({0x33, 0x22, 0x11, 0x80});
    auto img = DecodeBmp(px);
    // Read as a little-endian number the pixel is 0x80112233. Its top byte is ignored, so alpha is
    // 255 and the colours are not scaled by 0x80.
    EXPECT_EQ(img->Pixel(0, 0), 0xFF112233u);
}

}  // namespace
