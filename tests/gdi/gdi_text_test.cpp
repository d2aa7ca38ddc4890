// Text on device contexts: DrawText's formats, ExtTextOut's alignment and
// advances, opaque unsmoothed pixels under transform and clip, text kept as
// text on metafiles, and private fonts.
#include "gdi/text.h"
#include <gtest/gtest.h>
#include <cstring>
#include "gdi/metafile.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Draws text on a white image and reads back the box of changed pixels, so the text calls are
// judged by their result. Expected places come from the context's own metrics (extent, cell
// height, ascent), not from constants, so they hold for whatever font answers to the face name. A
// fixture owns its image, context and font; tests that compare drawings use a fixture for each,
// because ink from an earlier drawing would widen the box. Later tests leave the pixels for error
// codes, metafile records, font registration and saved states.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr COLORREF kBlue = 0xFF0000;  // 0x00BBGGRR
// The same blue as a surface pixel, 0xAARRGGBB: blue is the high byte in a COLORREF and the low
// byte here, and alpha is full.
constexpr uint32_t kBluePixel = 0xFF0000FFu;

// The box of the pixels that are not white (right and bottom exclusive); empty when none.
RECT Ink(const gfx::TImageSurface& S) {
    // Starts inside out, so the first inked pixel sets all four edges. With no ink the box stays
    // that way, 300, 120, 0, 0 for the fixture's image, and a right edge of 0 tells a caller that
    // nothing was drawn.
    RECT r{S.Width(), S.Height(), 0, 0};
    for (int32_t y = 0; y < S.Height(); ++y)
        for (int32_t x = 0; x < S.Width(); ++x)
            if (S.Pixel(x, y) != kWhite) {
                r.left = std::min(r.left, x), r.top = std::min(r.top, y);
                // The + 1 makes the edges exclusive: a single pixel at (5, 7) gives 5, 7, 6, 8, a
                // box 1 wide and 1 high.
                r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

struct TTextFixture {
    gfx::TImageSurface Image{300, 120};
    HDC DC = nullptr;
    HFONT Font = nullptr;
    TTextFixture() {
        Image.Clear(kWhite);
        DC = CreateImageDC(&Image);
        LOGFONTW lf;
        // A negative height asks for an em of 20 pixels, not a cell of 20. The cell is a different
        // measure, so the tests read tmHeight instead of assuming 20.
        lf.lfHeight = -20;
        SetFaceName(lf, u"Arial");
        Font = CreateFontIndirectW(&lf);
        SelectObject(DC, Font);
        SetTextColor(DC, kBlue);
        // Leaves the cell around the glyphs unpainted, so Ink measures the glyphs alone, whatever
        // the background colour is.
        SetBkMode(DC, TRANSPARENT);
    }
    ~TTextFixture() {
        // The context goes first because the font is still selected into it. Image is a member and
        // so outlives both calls.
        DeleteDC(DC);
        DeleteObject(Font);
    }
    // The advance width in the selected font, not the width of the ink, which side bearings make
    // slightly different. Text must be zero-terminated, as its length is counted here.
    int32_t Width(const char16_t* Text) {
        SIZE s;
        GetTextExtentPoint32W(DC, Text, int32_t(std::char_traits<char16_t>::length(Text)), &s);
        return s.cx;
    }
};

TEST(GdiText, CalcRectMeasuresLikeTextExtentAndDrawsNothing) {
    TTextFixture f;
    TEXTMETRICW tm;
    GetTextMetricsW(f.DC, &tm);
    struct TCase {
        const char16_t* Text;
        UINT Format;
        int32_t Lines;
    };
    const TCase cases[] = {
        {u"Hello world", DT_SINGLELINE | DT_NOPREFIX, 1},
        {u"one\ntwo\r\nthree", DT_NOPREFIX, 3},
        {u"aaa bbb ccc ddd", DT_WORDBREAK | DT_NOPREFIX, 0},  // lines follow from the width
    };
    for (const TCase& c : cases) {
        // Room for "aaa bbb" and 2 pixels more, so the four words wrap after the second. The
        // origin of 10 shows that the results are placed from the rectangle's corner and not from
        // 0.
        RECT r{10, 10, 10 + f.Width(u"aaa bbb") + 2, 100};
        const int32_t h = DrawTextW(f.DC, c.Text, -1, &r, c.Format | DT_CALCRECT);
        // 0 marks the wrapped case, which the width above turns into two lines, "aaa bbb" and "ccc
        // ddd".
        const int32_t lines = c.Lines ? c.Lines : 2;
        EXPECT_EQ(h, lines * tm.tmHeight) << rtl::Utf16ToUtf8(c.Text);
        EXPECT_EQ(r.bottom, 10 + h);
        if (c.Lines == 1) {
            // For a single line the right edge becomes the text's own advance, not the width
            // passed in.
            EXPECT_EQ(r.right, 10 + f.Width(c.Text));
        }
    }
    EXPECT_EQ(Ink(f.Image).right, 0) << "DT_CALCRECT draws nothing";
}

TEST(GdiText, AlignmentPlacesTheLineInTheRectangle) {
    struct TCase {
        UINT Format;
        int32_t Left;  // where the text's advance starts
        int32_t Top;   // the cell's top
    };
    TTextFixture probe;
    TEXTMETRICW tm;
    GetTextMetricsW(probe.DC, &tm);
    // Measured on a fixture that draws nothing. The fixtures in the loop select the same font, so
    // the numbers hold for them too.
    const int32_t w = probe.Width(u"Wide");
    const RECT box{20, 10, 220, 110};
    // The box is 200 wide and 100 high. With a w of 40 the text would start at 20 for left, 180
    // for right and 20 + 80 = 100 for centre.
    const TCase cases[] = {
        {DT_LEFT, 20, 10},
        {DT_RIGHT, 220 - w, 10},
        {DT_CENTER, 20 + (200 - w) / 2, 10},
        {DT_VCENTER, 20, 10 + (100 - tm.tmHeight) / 2},
        {DT_BOTTOM | DT_RIGHT, 220 - w, 110 - tm.tmHeight},
    };
    for (const TCase& c : cases) {
        TTextFixture f;
        RECT r = box;
        ASSERT_GT(DrawTextW(f.DC, u"Wide", -1, &r, c.Format | DT_SINGLELINE | DT_NOPREFIX), 0);
        const RECT ink = Ink(f.Image);
        // The glyphs lie within the cell, a side bearing off at most.
        EXPECT_NEAR(ink.left, c.Left, 2) << c.Format;
        EXPECT_NEAR(ink.right, c.Left + w, 2) << c.Format;
        // Vertically only containment is checked, because how much of the cell the glyphs fill
        // depends on the letters.
        EXPECT_GE(ink.top, c.Top) << c.Format;
        EXPECT_LE(ink.bottom, c.Top + tm.tmHeight) << c.Format;
    }
}

TEST(GdiText, TextIsOpaqueInTheTextColourOnly) {
    TTextFixture f;
    RECT r{5, 5, 295, 60};
    DrawTextW(f.DC, u"Quick brown fox", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    int32_t inked = 0;
    for (int32_t y = 0; y < f.Image.Height(); ++y)
        for (int32_t x = 0; x < f.Image.Width(); ++x) {
            const uint32_t p = f.Image.Pixel(x, y);
            // Smoothed edges would show as blends of blue and white and stop the test at the first
            // such pixel.
            ASSERT_TRUE(p == kWhite || p == kBluePixel) << x << "," << y << " " << std::hex << p;
            inked += p == kBluePixel;
        }
    // An image left white would pass the loop above, so some ink is required.
    EXPECT_GT(inked, 100);
}

TEST(GdiText, EllipsisCutsToTheRectangleAndClippingFollowsTheFlags) {
    TTextFixture f;
    const char16_t* text = u"A rather long line of text";
    const int32_t full = f.Width(text);
    // Half the advance of the text, so the line has to be shortened, clipped or run over the edge.
    RECT r{10, 10, 10 + full / 2, 40};
    // With DT_NOCLIP set, ink that ends at the edge can only come from shortened text, not from
    // clipping.
    DrawTextW(f.DC, text, -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS);
    RECT ink = Ink(f.Image);
    EXPECT_LE(ink.right, r.right + 1);
    // The cut must not come too early either: the ink ends less than two wide letters before the
    // edge.
    EXPECT_GT(ink.right, r.right - f.Width(u"WW"));
    // Without the ellipsis: clipped to R, or running past it with DT_NOCLIP.
    for (UINT clip : {UINT(0), DT_NOCLIP}) {
        TTextFixture g;
        RECT q = r;
        DrawTextW(g.DC, text, -1, &q, DT_SINGLELINE | DT_NOPREFIX | clip);
        ink = Ink(g.Image);
        if (clip) EXPECT_GT(ink.right, r.right + 10);
        else EXPECT_LE(ink.right, r.right);
    }
}

TEST(GdiText, DrawsUnderTheWorldTransformAndTheClip) {
    TTextFixture plain, moved, clipped;
    RECT r{10, 10, 200, 50};
    DrawTextW(plain.DC, u"Shift", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    XFORM t;
    // Only the offsets are set; the equal ink widths below check that the glyphs are shifted and
    // not scaled.
    t.eDx = 30, t.eDy = 40;
    SetWorldTransform(moved.DC, &t);
    // Filled again before the call, since DrawTextW takes the rectangle by non-const pointer; all
    // three drawings start from the same one.
    r = {10, 10, 200, 50};
    DrawTextW(moved.DC, u"Shift", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    const RECT a = Ink(plain.Image), b = Ink(moved.Image);
    EXPECT_EQ(b.left, a.left + 30);
    EXPECT_EQ(b.top, a.top + 40);
    EXPECT_EQ(b.right - b.left, a.right - a.left);
    // The clip (device pixels) cuts the glyphs.
    const int32_t mid = (a.left + a.right) / 2;
    IntersectClipRect(clipped.DC, 0, 0, mid, 120);
    r = {10, 10, 200, 50};
    DrawTextW(clipped.DC, u"Shift", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    EXPECT_EQ(Ink(clipped.Image).left, a.left);
    EXPECT_LE(Ink(clipped.Image).right, mid);
}

TEST(GdiText, ExtTextOutAlignsByTheTextAlignAndTakesAdvances) {
    TTextFixture f;
    TEXTMETRICW tm;
    GetTextMetricsW(f.DC, &tm);
    const int32_t w = f.Width(u"Hi");
    struct TCase {
        UINT Align;
        int32_t Left, Top;
    };
    // The reference point is (100, 50) in all cases, and the alignment says which part of the cell
    // lands there. On the baseline the cell's top is one ascent higher: with an ascent of 18 it
    // would be 32.
    const TCase cases[] = {
        {TA_LEFT | TA_TOP, 100, 50},
        {TA_RIGHT | TA_TOP, 100 - w, 50},
        {TA_CENTER | TA_BASELINE, 100 - w / 2, 50 - tm.tmAscent},
    };
    for (const TCase& c : cases) {
        TTextFixture g;
        SetTextAlign(g.DC, c.Align);
        ASSERT_TRUE(ExtTextOutW(g.DC, 100, 50, 0, nullptr, u"Hi", 2, nullptr));
        const RECT ink = Ink(g.Image);
        EXPECT_NEAR(ink.left, c.Left, 2) << c.Align;
        EXPECT_GE(ink.top, c.Top) << c.Align;
        EXPECT_LE(ink.bottom, c.Top + tm.tmHeight) << c.Align;
    }
    // Advances of 40 pixels a character spread the glyphs.
    const int32_t dx[3] = {40, 40, 40};
    ExtTextOutW(f.DC, 10, 10, 0, nullptr, u"lll", 3, dx);
    const RECT ink = Ink(f.Image);
    // The letters start at 10, 50 and 90, so the first and last are 80 apart; the narrow stroke of
    // the last l adds less than 10.
    EXPECT_GE(ink.right - ink.left, 80);
    EXPECT_LT(ink.right - ink.left, 90);
}

TEST(GdiText, OpaqueBackgroundFillsTheCell) {
    TTextFixture f;
    SetBkMode(f.DC, OPAQUE);
    // Green has the same value in COLORREF and pixel order, so 0x00FF00 appears in the pixel as
    // 0xFF00FF00.
    SetBkColor(f.DC, 0x00FF00);
    TextOutW(f.DC, 10, 10, u"ab", 2);
    TEXTMETRICW tm;
    GetTextMetricsW(f.DC, &tm);
    EXPECT_EQ(f.Image.Pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(f.Image.Pixel(10, 10 + tm.tmHeight - 1), 0xFF00FF00u);
    // The cell's last row is 10 + tmHeight - 1; this looks at the second row below it, which
    // leaves one row of slack.
    EXPECT_EQ(f.Image.Pixel(10, 10 + tm.tmHeight + 1), kWhite);
}

TEST(GdiText, FailingCallsSetTheLastError) {
    TTextFixture f;
    RECT r{0, 0, 10, 10};
    // A handle that was valid once, so a stale context is tested beside a null one.
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    for (HDC dc : {HDC(nullptr), gone}) {
        // Cleared before each call, so an error left by the call before cannot satisfy the check.
        rtl::SetLastError(0);
        EXPECT_EQ(DrawTextW(dc, u"x", 1, &r, 0), 0);
        EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
        rtl::SetLastError(0);
        EXPECT_FALSE(ExtTextOutW(dc, 0, 0, 0, nullptr, u"x", 1, nullptr));
        EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(DrawTextW(f.DC, u"x", 1, nullptr, 0), 0);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GdiText, MetafilesKeepTextAsTextAndPlayItBackInPlace) {
    // The frame is in hundredths of a millimetre, taken at 96 pixels an inch: 300 * 2540 / 96
    // gives 7937, rounded down, and 120 gives 3175.
    RECT frame{0, 0, 300 * 2540 / 96, 120 * 2540 / 96};
    HDC meta = CreateEnhMetaFileSized(frame, 300, 120);
    ASSERT_NE(meta, nullptr);
    TTextFixture f;
    // The metafile context has its own state, so it gets the font, colour and mode that the
    // fixture gave to f, whose image is the reference.
    SelectObject(meta, f.Font);
    SetTextColor(meta, kBlue);
    SetBkMode(meta, TRANSPARENT);
    RECT r{20, 30, 280, 80};
    DrawTextW(meta, u"Page $$|$#", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    r = {20, 30, 280, 80};
    DrawTextW(f.DC, u"Page $$|$#", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    ASSERT_NE(emf, nullptr);
    // The characters stand in one text record.
    struct TFound {
        rtl::UString Text;
    } found;
    EnumEnhMetaFile(
        nullptr, emf,
        [](HDC, void*, ENHMETARECORD* R, int32_t, LPARAM Data) -> int32_t {
            // Returning 1 goes on to the next record; 0 would end the enumeration.
            if (R->iType != EMR_EXTTEXTOUTW) return 1;
            const auto* b = reinterpret_cast<const uint8_t*>(R);
            uint32_t n, off;
            // In this record the character count stands at byte 44 and the string's offset at 48,
            // counted from the record's start. memcpy avoids any demand on alignment.
            std::memcpy(&n, b + 44, 4);
            std::memcpy(&off, b + 48, 4);
            rtl::UString& t = reinterpret_cast<TFound*>(Data)->Text;
            for (uint32_t i = 0; i < n; ++i) {
                char16_t c;
                std::memcpy(&c, b + off + 2 * i, 2);
                t.push_back(c);
            }
            return 1;
        },
        LPARAM(&found), nullptr);
    EXPECT_EQ(found.Text, u"Page $$|$#");
    gfx::TImageSurface played(300, 120);
    played.Clear(kWhite);
    HDC out = CreateImageDC(&played);
    // The same size as recorded, so the two ink boxes compare directly; one pixel is allowed for
    // rounding.
    RECT dest{0, 0, 300, 120};
    ASSERT_TRUE(PlayEnhMetaFile(out, emf, &dest));
    const RECT a = Ink(f.Image), b = Ink(played);
    EXPECT_NEAR(b.left, a.left, 1);
    EXPECT_NEAR(b.right, a.right, 1);
    EXPECT_NEAR(b.top, a.top, 1);
    EXPECT_NEAR(b.bottom, a.bottom, 1);
    DeleteDC(out);
    DeleteEnhMetaFile(emf);
}

TEST(GdiText, PrivateFontsComeFromRegularFontFilesOnly) {
    rtl::SetLastError(0);
    // A device is no regular file, and reading /dev/zero to its end would never finish.
    EXPECT_EQ(AddFontResourceExW(u"/dev/zero", FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(AddFontResourceExW(u"/no/such/font.ttf", FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(rtl::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(AddFontResourceExW(nullptr, FR_PRIVATE, nullptr), 0);
    const char16_t* serif = u"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    EXPECT_EQ(AddFontResourceExW(serif, FR_PRIVATE, nullptr), 1);
    EXPECT_TRUE(gfx::FontFamilyExists(u"DejaVu Serif"));
    EXPECT_TRUE(RemoveFontResourceExW(serif, FR_PRIVATE, nullptr));
    EXPECT_FALSE(RemoveFontResourceExW(serif, FR_PRIVATE, nullptr)) << "removed as often as added";
    // From memory: garbage fails, the file's bytes register.
    DWORD count = 0;
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_EQ(AddFontMemResourceEx(junk, sizeof junk, nullptr, &count), nullptr);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_DATA);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gfx::ReadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", bytes, 32u << 20));
    // bytes lives on past both removals, so the test does not depend on whether the call copies
    // them.
    HANDLE h = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &count);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(RemoveFontMemResourceEx(h));
    EXPECT_FALSE(RemoveFontMemResourceEx(h));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GdiText, SavedStatesKeepTheSelectedFont) {
    TTextFixture f;
    TEXTMETRICW small, big, now;
    GetTextMetricsW(f.DC, &small);
    LOGFONTW lf;
    lf.lfHeight = -40;
    HFONT large = CreateFontIndirectW(&lf);
    const int32_t level = SaveDC(f.DC);
    SelectObject(f.DC, large);
    GetTextMetricsW(f.DC, &big);
    EXPECT_GT(big.tmHeight, small.tmHeight);
    // One more level on top of the first: restoring by the number of the first must go back past
    // this one.
    SaveDC(f.DC);
    RestoreDC(f.DC, level);
    GetTextMetricsW(f.DC, &now);
    EXPECT_EQ(now.tmHeight, small.tmHeight);
    // A font freed while a saved state held it is not selected again.
    HFONT gone = CreateFontIndirectW(&lf);
    SelectObject(f.DC, gone);
    const int32_t second = SaveDC(f.DC);
    // Takes gone out of the context, so only the saved state still refers to it and deleting it
    // succeeds.
    SelectObject(f.DC, f.Font);
    EXPECT_TRUE(DeleteObject(gone));
    RestoreDC(f.DC, second);
    EXPECT_TRUE(GetTextMetricsW(f.DC, &now));
    EXPECT_FALSE(DeleteObject(gone)) << "a freed object is no longer known";
    // The first restore took large out of the context, so it can be deleted here.
    DeleteObject(large);
}

}  // namespace
