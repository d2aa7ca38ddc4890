// Fonts of the device-context canvas: metrics, measuring and its cache, font files.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <memory>
#include "gfx/font.h"
#include "htcanvasGDI.h"
#include "rtl/streams.h"
#include "support/view_package.h"

using namespace qmt;

namespace {

const THtCanvasGDIClass& GDI() { return THtCanvasGDI::StaticClass(); }
// Both tests that load a font file need this face installed at this path.
const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

}  // namespace

TEST(FontGDI, SpaceWidthIsWholePixelsAndMetricsAreCSSPixels) {
    auto* font = static_cast<THtFontGDI*>(GDI().GetFont(u"Arial", 16, THtFontStyles{}, 1));
    // Equal to its own truncation means the width has no fraction.
    EXPECT_EQ(font->SpaceWidth, std::trunc(font->SpaceWidth));
    EXPECT_GT(font->SpaceWidth, 2);
    EXPECT_GT(font->Ascent, 10);
    EXPECT_GT(font->LineHeight, font->Ascent);
    EXPECT_FALSE(font->Fixed);
    // Underline is drawn by the canvas, never by the platform font.
    auto* under = static_cast<THtFontGDI*>(GDI().GetFont(u"Arial", 16, THtFontStyles{hfsUnderline, hfsBold}, 1));
    EXPECT_FALSE(under->Font->Style().Contains(vcl::fsUnderline));
    EXPECT_TRUE(under->Font->Style().Contains(vcl::fsBold));
}

TEST(FontGDI, MeasuringAtAnotherScaleMeasuresAgainAndKeepsOneEntry) {
    auto* font = static_cast<THtFontGDI*>(GDI().GetFont(u"Arial", 15, THtFontStyles{}, 1));
    const float w1 = GDI().MeasureString(u"Scaled text", font, 1, 1, -1);
    // The font may already hold widths from elsewhere, so the count is compared with this one and
    // not with 1.
    const int32_t entries = font->Widths.Count();
    const float w2 = GDI().MeasureString(u"Scaled text", font, 2, 1, -1);
    EXPECT_EQ(font->Widths.Count(), entries);
    rtl::TObject* found = nullptr;
    ASSERT_TRUE(font->Widths.Find(u"Scaled text", found));
    // The entry is keyed by the text alone: measuring at scale 2 replaced the width taken at scale
    // 1.
    EXPECT_EQ(static_cast<TWidthRec*>(found)->scale, 2);
    // Widths are returned in CSS pixels at either scale, so they nearly agree instead of doubling.
    EXPECT_NEAR(w1, w2, 1.5);
    // The start counts from 1 and is followed by a length: 4 characters from the 8th of "Scaled
    // text" are "text". A length of -1 takes the rest.
    EXPECT_EQ(GDI().MeasureString(u"Scaled text", font, 1, 8, 4), GDI().MeasureString(u"text", font, 1, 1, -1));
    EXPECT_EQ(GDI().MeasureString(u"", font, 1, 1, -1), 0);
}

TEST(FontGDI, TheWidthCacheIsEmptiedPastItsLimit) {
    auto* font = static_cast<THtFontGDI*>(GDI().GetFont(u"Arial", 13, THtFontStyles{}, 1));
    // Each number is a new text, so this asks for 11 more widths than the limit. Some must be
    // dropped, yet those measured after the emptying stay.
    for (int32_t i = 0; i <= THtFontGDI::kMaxCachedWidths + 10; ++i)
        GDI().MeasureString(rtl::IntToStr(i), font, 1, 1, -1);
    EXPECT_LE(font->Widths.Count(), THtFontGDI::kMaxCachedWidths);
    EXPECT_GT(font->Widths.Count(), 0);
}

TEST(FontGDI, FontFilesAreRegularLocalFilesKnownUnderBothNames) {
    const auto start = std::chrono::steady_clock::now();
    // This device never reaches an end, so reading it whole would not return. The time limit shows
    // it is turned down without that.
    GDI().RegisterCustomFont(u"ZeroFont", u"/dev/zero");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(gfx::FontFamilyExists(u"ZeroFont"));
    // A web address must not be registered as a font, since only local files are accepted.
    GDI().RegisterCustomFont(u"FetchedFont", u"http://127.0.0.1:1/font.ttf");
    EXPECT_FALSE(gfx::FontFamilyExists(u"FetchedFont"));
    // The given name and the family name stored in the file must both lead to the face.
    GDI().RegisterCustomFont(u"GdiFileFont", u"file://" + rtl::Utf8ToUtf16(kMono));
    EXPECT_TRUE(gfx::FontFamilyExists(u"GdiFileFont"));
    EXPECT_TRUE(gfx::FontFamilyExists(u"DejaVu Sans Mono"));
}

TEST(FontGDI, FontDataIsKnownUnderItsNameAndBadDataRaises) {
    rtl::TFileStream file(rtl::Utf8ToUtf16(kMono), rtl::fmOpenRead);
    GDI().RegisterCustomFontData(u"GdiDataFont", &file);
    EXPECT_TRUE(gfx::FontFamilyExists(u"GdiDataFont"));
    auto* font = static_cast<THtFontGDI*>(GDI().GetFont(u"GdiDataFont", 16, THtFontStyles{}, 1));
    // A fixed pitch shows that the registered monospaced face was chosen and not a proportional
    // substitute.
    EXPECT_TRUE(font->Fixed);
    // 64 equal bytes form no valid font, so registering must raise instead of passing quietly.
    rtl::TBytesStream junk(std::vector<uint8_t>(64, 7));
    EXPECT_THROW(GDI().RegisterCustomFontData(u"Junk", &junk), rtl::EOSError);
}

TEST(FontGDI, TheFontListHasTheInstalledFaces) {
    rtl::TStringList list;
    GDI().GetFonts(&list);
    EXPECT_GT(list.GetCount(), 0);
    // A negative index means absent. On Windows, names starting with @ are the vertical variants
    // of a face, which do not belong in the list.
    EXPECT_LT(list.IndexOf(u"@Arial"), 0);
}
