// Enhanced metafiles: what the graphics object records on a metafile
// context, what other readers make of it, our player, enumeration, the bits
// of a metafile and damaged records from outside.
#include "gdi/metafile.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "gdiplus/gdiplus.h"
#include "gfx/surface.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Records one scene on a metafile context and checks the bytes that result: their structure,
// playback, enumeration, round trip and behaviour when damaged. BytesOf copies the bits out of a
// handle, and TypesOf walks them by the size at offset 4 of a record, so the structure is judged
// without the player. Scene knows only a graphics object, so the same calls can also paint the
// reference image directly. The tests delete the handles that RecordScene gives them. This reader
// copies four bytes in the machine's order; the caller keeps the offset in range.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// The counterpart of U32, used to damage records: it overwrites four bytes in place, so the
// vector's size and later offsets stay as they were, and the caller keeps at + 4 within b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The scene both ways: a solid box, a dashed frame, a gradient, a clipped
// fill and a line of text.
void Scene(gdiplus::TGPGraphics& g) {
    using namespace gdiplus;
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    TGPSolidBrush red(0xFFCC0000), blue(0xFF0000CC);
    g.FillRectangle(&red, 10, 10, 60, 40);
    TGPPen pen(0xFF008000, 3);
    pen.SetDashStyle(DashStyleDash);
    // The half-pixel position puts the 3 wide pen on whole pixels: 90.5 less and plus 1.5 is 89 to
    // 92, columns 89 to 91.
    g.DrawRectangle(&pen, 90.5f, 10.5f, 80, 40);
    TGPLinearGradientBrush grad(TGPRectF{10, 70, 100, 30}, 0xFFFFFF00, 0xFF00FFFF, 0);
    g.FillRectangle(&grad, 10, 70, 100, 30);
    // Save and Restore confine the shift and the clip to the ellipse. Without the restore the text
    // would move by (120, 70) and be cut to the small box.
    const GraphicsState st = g.Save();
    g.TranslateTransform(120, 70);
    // The clip is given after the shift, so it lies at 120 to 140 across and 70 to 90 down and
    // lets only the upper left quarter of the 40 wide circle through.
    g.IntersectClip(TGPRectF{0, 0, 20, 20});
    g.FillEllipse(&blue, 0, 0, 40, 40);
    g.Restore(st);
    TGPFont font(u"Arial", 14, FontStyleRegular, UnitPixel);
    g.DrawString(u"Page 1 of $$|$#", -1, &font, TGPRectF{10, 110, 200, 30}, nullptr, &red);
}

constexpr int32_t kW = 200, kH = 150;

HENHMETAFILE RecordScene() {
    // Hundredths of a millimetre at 96 pixels an inch, rounded down: 200 pixels give 5291 and 150
    // give 3968.
    const RECT frame{0, 0, kW * 2540 / 96, kH * 2540 / 96};
    // A null file name keeps the metafile in memory; the screen's context is the reference device.
    HDC dc = CreateEnhMetaFileW(GetDC(nullptr), nullptr, &frame, nullptr);
    EXPECT_NE(dc, nullptr);
    {
        // The inner block ends the graphics object before the context it draws on is closed.
        gdiplus::TGPGraphics g(dc);
        Scene(g);
    }
    return CloseEnhMetaFile(dc);
}

std::vector<uint8_t> BytesOf(HENHMETAFILE m) {
    // Without a buffer the call returns the size needed; the second call fills the vector.
    std::vector<uint8_t> b(GetEnhMetaFileBits(m, 0, nullptr));
    GetEnhMetaFileBits(m, UINT(b.size()), b.data());
    return b;
}

std::vector<uint32_t> TypesOf(const std::vector<uint8_t>& b) {
    std::vector<uint32_t> types;
    // The condition keeps type and size, the first 8 bytes of a record, inside the buffer before
    // they are read.
    for (size_t at = 0; at + 8 <= b.size(); at += U32(b, at + 4)) {
        types.push_back(U32(b, at));
        // A size of 0 would leave at where it is and loop for ever, so the walk stops after
        // listing that type.
        if (U32(b, at + 4) == 0) break;
    }
    return types;
}

// One byte of a 0xAARRGGBB pixel: shift 0 is blue, 8 green, 16 red and 24 alpha.
int Channel(uint32_t px, int shift) { return int((px >> shift) & 0xFF); }

}  // namespace

TEST(EnhMetaFiles, RecordsAreStandardFromHeaderToEnd) {
    HENHMETAFILE m = RecordScene();
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> b = BytesOf(m);
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(U32(b, 0), EMR_HEADER);
    // The signature follows type and size (8 bytes) and the bounds and frame rectangles (16 each):
    // 8 + 32 = 40.
    EXPECT_EQ(std::memcmp(&b[40], " EMF", 4), 0);
    EXPECT_EQ(U32(b, 48), b.size());  // nBytes
    ENHMETAHEADER h;
    ASSERT_NE(GetEnhMetaFileHeader(m, sizeof h, &h), 0u);
    EXPECT_EQ(h.rclFrame.right, kW * 2540 / 96);
    EXPECT_EQ(h.rclFrame.bottom, kH * 2540 / 96);
    const std::vector<uint32_t> types = TypesOf(b);
    EXPECT_EQ(types.back(), EMR_EOF);
    // The header's count includes the header itself and the end record, as the walk does.
    EXPECT_EQ(h.nRecords, types.size());
    auto count = [&](uint32_t t) { return std::count(types.begin(), types.end(), t); };
    EXPECT_EQ(count(EMR_EXTTEXTOUTW), 1);    // the whole string in one record
    EXPECT_EQ(count(EMR_ALPHABLEND), 1);     // the gradient
    EXPECT_GE(count(EMR_SELECTCLIPPATH), 1);
    EXPECT_GE(count(EMR_EXTCREATEPEN), 1);
    // A save without its restore would leave changed state behind in the context that plays the
    // file.
    EXPECT_EQ(count(EMR_SAVEDC), count(EMR_RESTOREDC));
    DeleteEnhMetaFile(m);
}

TEST(EnhMetaFiles, PlaybackMatchesDirectPainting) {
    HENHMETAFILE m = RecordScene();
    gfx::TImageSurface direct(kW, kH), played(kW, kH);
    direct.Clear(0xFFFFFFFF);
    played.Clear(0xFFFFFFFF);
    {
        gdiplus::TGPGraphics g(&direct);
        Scene(g);
    }
    HDC dc = CreateImageDC(&played);
    // The recorded size again, so a pixel has the same place in both images and they can be
    // compared one to one.
    const RECT dest{0, 0, kW, kH};
    EXPECT_TRUE(PlayEnhMetaFile(dc, m, &dest));
    DeleteDC(dc);
    // Inside the shapes, away from their antialiased edges.
    const std::pair<int, int> probes[] = {{40, 30}, {91, 30}, {20, 85}, {100, 85}, {125, 75}, {150, 95}, {5, 5}};
    for (auto [x, y] : probes)
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(Channel(played.Pixel(x, y), shift), Channel(direct.Pixel(x, y), shift), 2)
                << x << "," << y << " shift " << shift;
    // The text is there: ink in its line.
    int ink = 0;
    for (int y = 110; y < 130; ++y)
        for (int x = 10; x < 120; ++x) ink += played.Pixel(x, y) != 0xFFFFFFFF;
    // The text is counted, not compared pixel by pixel; the rows and columns looped over lie
    // within its layout box.
    EXPECT_GT(ink, 50);
    DeleteEnhMetaFile(m);
}

TEST(EnhMetaFiles, OtherReadersOpenThem) {
    HENHMETAFILE m = RecordScene();
    const std::vector<uint8_t> b = BytesOf(m);
    // b holds its own copy, so the handle can go before the file is written.
    DeleteEnhMetaFile(m);
    // The process id in the name keeps test runs at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("emf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto emf = dir / "page.emf", svg = dir / "page.svg";
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before the converter opens it.
    std::ofstream(emf, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    const std::string cmd = "emf2svg-conv -i '" + emf.string() + "' -o '" + svg.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(svg).rdbuf();
    // The string turns up in the SVG only if the reader found characters in the metafile and not
    // just glyph outlines.
    EXPECT_NE(text.str().find("Page 1 of $$|$#"), std::string::npos);
    std::filesystem::remove_all(dir);
}

namespace {

// Notes each record's type in the vector passed as Data, then changes text records in place, in
// the metafile's own bytes.
int32_t CountAndRewrite(HDC, void*, ENHMETARECORD* Record, int32_t, LPARAM Data) {
    auto* seen = reinterpret_cast<std::vector<uint32_t>*>(Data);
    seen->push_back(Record->iType);
    if (Record->iType == EMR_EXTTEXTOUTW) {
        auto* bytes = reinterpret_cast<uint8_t*>(Record);
        uint32_t off;
        std::memcpy(&off, bytes + 48, 4);
        // Only the low byte of a UTF-16 character is written; the high byte is 0 for both P and X,
        // so the character becomes X.
        bytes[off] = 'X';  // the first character
    }
    return 1;
}

}  // namespace

TEST(EnhMetaFiles, EnumerationVisitsRecordsInOrderAndMayRewriteThem) {
    HENHMETAFILE m = RecordScene();
    const std::vector<uint32_t> types = TypesOf(BytesOf(m));
    std::vector<uint32_t> seen;
    EXPECT_TRUE(EnumEnhMetaFile(nullptr, m, CountAndRewrite, LPARAM(&seen), nullptr));
    EXPECT_EQ(seen, types);
    // A second reference sees the rewritten record: both share the bytes.
    HENHMETAFILE copy = CopyEnhMetaFileW(m, nullptr);
    // Deleting the first reference must leave the shared bytes alive for the copy.
    DeleteEnhMetaFile(m);
    const std::vector<uint8_t> b = BytesOf(copy);
    const std::string s(b.begin(), b.end());
    // The length of 8 is given because the literal contains zeros: these are the UTF-16 bytes of
    // "Xage", and without it the string would end after the X.
    const std::string page = std::string("X\0a\0g\0e\0", 8);
    EXPECT_NE(s.find(page), std::string::npos);
    DeleteEnhMetaFile(copy);
}

TEST(EnhMetaFiles, BitsRoundTripAndRefuseWhatIsNoMetafile) {
    HENHMETAFILE m = RecordScene();
    std::vector<uint8_t> b = BytesOf(m);
    std::vector<uint8_t> small(b.size() - 1);
    // One byte too few gives 0, not a part of the metafile.
    EXPECT_EQ(GetEnhMetaFileBits(m, UINT(small.size()), small.data()), 0u);
    HENHMETAFILE back = SetEnhMetaFileBits(UINT(b.size()), b.data());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BytesOf(back), b);
    DeleteEnhMetaFile(back);
    DeleteEnhMetaFile(m);
    std::vector<uint8_t> wrong = b;
    std::memcpy(&wrong[40], "XEMF", 4);
    EXPECT_EQ(SetEnhMetaFileBits(UINT(wrong.size()), wrong.data()), nullptr);
    // 40 bytes end just before the signature, so there is no whole header to accept.
    EXPECT_EQ(SetEnhMetaFileBits(40, b.data()), nullptr);
    EXPECT_EQ(SetEnhMetaFileBits(0, nullptr), nullptr);
}

TEST(EnhMetaFiles, DamagedRecordsEndPlaybackWithoutReadingOutside) {
    HENHMETAFILE m = RecordScene();
    const std::vector<uint8_t> good = BytesOf(m);
    DeleteEnhMetaFile(m);
    const std::vector<uint32_t> types = TypesOf(good);
    // Walks types and sizes in step to the first record of the type. It returns 0 for a type that
    // is absent, which is also the header's place, so 0 cannot stand for a record found later.
    auto offsetOf = [&](uint32_t type) {
        size_t at = 0;
        for (size_t i = 0; i < types.size(); at += U32(good, at + 4), ++i)
            if (types[i] == type) return at;
        return size_t(0);
    };
    struct TCase {
        const char* Name;
        uint32_t Type;       // the record to damage
        size_t Field;        // offset in it
        uint32_t Value;
    };
    // Several values are chosen for 32-bit arithmetic: 0x20000000 points of 8 bytes make exactly
    // 2^32, which wraps to 0, and an offset of 0xFFFFFFF0 plus a small length wraps to a small
    // number. A bounds check that multiplies or adds in 32 bits would let them pass.
    const TCase cases[] = {
        {"size 0", EMR_EXTTEXTOUTW, 4, 0},
        {"size unaligned", EMR_EXTTEXTOUTW, 4, 37},
        {"size past the end", EMR_EXTTEXTOUTW, 4, 0x7FFFFFF0},
        {"huge character count", EMR_EXTTEXTOUTW, 44, 0x40000000},
        {"string offset outside", EMR_EXTTEXTOUTW, 48, 0xFFFFFFF0},
        {"huge point count", EMR_POLYLINETO, 24, 0x20000000},
        {"bitmap bits outside", EMR_ALPHABLEND, 92, 0xFFFFFF00},
        {"bitmap larger than its bits", EMR_ALPHABLEND, 96, 16},
        {"comment longer than its record", EMR_GDICOMMENT, 8, 0x10000},
    };
    for (const TCase& c : cases) {
        // A new copy for each case, so the damage does not add up.
        std::vector<uint8_t> b = good;
        if (c.Type == EMR_GDICOMMENT) {
            // There is no comment in the scene: turn the first path record into one.
            const size_t at = offsetOf(EMR_BEGINPATH);
            Put32(b, at, EMR_GDICOMMENT);
            Put32(b, at + c.Field, c.Value);
        } else {
            const size_t at = offsetOf(c.Type);
            // Writing at 0 would damage the header and test something else.
            ASSERT_NE(at, 0u) << c.Name;
            Put32(b, at + c.Field, c.Value);
        }
        gfx::TImageSurface target(kW, kH);
        gfx::TContext ctx(target);
        EXPECT_FALSE(PlayEnhMetaFileBytes(ctx, b, {0, 0, kW, kH})) << c.Name;
        // Playback that stops early must still undo the states it saved, or they would stay on the
        // caller's context.
        EXPECT_EQ(ctx.SaveDepth(), 0) << c.Name;
    }
    // Cut short: no end record.
    gfx::TImageSurface target(kW, kH);
    gfx::TContext ctx(target);
    EXPECT_FALSE(PlayEnhMetaFileBytes(ctx, std::span(good.data(), good.size() / 2), {0, 0, kW, kH}));
    // The whole bytes play on the context where the cut ones just failed, so the failure left
    // nothing behind that stops a later playback.
    EXPECT_TRUE(PlayEnhMetaFileBytes(ctx, good, {0, 0, kW, kH}));
}

// Text the player has shaped before, in another font or size, is laid out in
// that font: one string twice, small then large, and the page played twice.
TEST(EnhMetaFiles, RepeatedTextKeepsEachFont) {
    using namespace gdiplus;
    const RECT frame{0, 0, kW * 2540 / 96, kH * 2540 / 96};
    HDC rec = CreateEnhMetaFileW(GetDC(nullptr), nullptr, &frame, nullptr);
    {
        TGPGraphics g(rec);
        TGPSolidBrush black(0xFF000000);
        // The string is the same while size and weight differ, so a layout looked up by the text
        // alone would come out wrong.
        TGPFont small(u"Arial", 12, FontStyleRegular, UnitPixel), large(u"Arial", 24, FontStyleBold, UnitPixel);
        g.DrawString(u"Repeated", -1, &small, TGPRectF{0, 10, 200, 30}, nullptr, &black);
        g.DrawString(u"Repeated", -1, &large, TGPRectF{0, 60, 200, 40}, nullptr, &black);
        g.DrawString(u"Repeated", -1, &small, TGPRectF{0, 110, 200, 30}, nullptr, &black);
    }
    HENHMETAFILE m = CloseEnhMetaFile(rec);
    ASSERT_NE(m, nullptr);
    // Each run gets a cleared image and a new context, so a difference between runs could only
    // come from the player or the metafile.
    auto play = [&](gfx::TImageSurface& s) {
        s.Clear(0xFFFFFFFF);
        HDC dc = CreateImageDC(&s);
        const RECT dest{0, 0, kW, kH};
        EXPECT_TRUE(PlayEnhMetaFile(dc, m, &dest));
        DeleteDC(dc);
    };
    // The rightmost inked column of a band of rows.
    auto inkRight = [](const gfx::TImageSurface& s, int top, int bottom) {
        // Stays -1 for a band without ink, which the check for more than 20 below would catch.
        int right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < kW; ++x)
                if (s.Pixel(x, y) != 0xFFFFFFFF) right = std::max(right, x);
        return right;
    };
    gfx::TImageSurface first(kW, kH), second(kW, kH);
    play(first);
    play(second);
    const int smallRight = inkRight(first, 10, 40), largeRight = inkRight(first, 60, 100);
    EXPECT_GT(smallRight, 20);
    // Twice the size in bold should be about twice as wide; half as much again is enough to tell
    // them apart. A smallRight of 50 asks for more than 75.
    EXPECT_GT(largeRight, smallRight * 3 / 2);
    // Small again after large: the larger layout must not have replaced the first one.
    EXPECT_EQ(inkRight(first, 110, 140), smallRight);
    // Every third pixel both ways is 67 * 50 = 3350 of 30000, enough to notice glyphs that moved.
    for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3) ASSERT_EQ(first.Pixel(x, y), second.Pixel(x, y)) << x << "," << y;
    DeleteEnhMetaFile(m);
}
