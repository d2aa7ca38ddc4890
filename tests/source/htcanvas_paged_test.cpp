// Paged output: pages, the paging of a canvas and its PDF files.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include "htcanvas.h"
#include "support/temp_dir.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"

using namespace qmt;
using test::TTestCanvas;

namespace {

// --- pages

TEST(HtPage, SizeOrientationAndExports) {
    std::unique_ptr<THtPage> p(THtPage::StaticClass().Create(297, 210, 1, 96));
    EXPECT_EQ(p->Orientation, coLandscape);
    // Millimetres become pixels by mm * dpi / 25.4, rounded to nearest: 297 * 96 / 25.4 = 1122.5
    // gives 1123, and 210 gives 793.7, so 794.
    EXPECT_EQ(p->WidthPx, 1123);
    EXPECT_EQ(p->HeightPx, 794);
    EXPECT_EQ(p->Number, 1);
    std::unique_ptr<THtPage> q(THtPage::StaticClass().Create(210, 297, 2, 96));
    EXPECT_EQ(q->Orientation, coPortrait);
    EXPECT_EQ(q->AsImage(100, 96), nullptr);
    EXPECT_TRUE(q->AsMetaFileBytes().empty());
    try {
        q->AsMetaFile();
        // FAIL returns from the test function and throws nothing, so the handler below cannot
        // swallow it.
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Metafile is not implemented for class THtPage");
    }
}

// --- paging

TEST(HtCanvas, PagingCountsPagesFromOne) {
    auto c = TTestCanvas::Make();
    c->BeginPaging(210, 297, 96);
    EXPECT_TRUE(c->Paged());
    EXPECT_EQ(c->PageWidthPixels(), 794);
    EXPECT_EQ(c->PageHeightPixels(), 1123);
    EXPECT_EQ(c->DPI(), 96);
    // BeginPaging opens the first page itself, so one page exists before NewPage is called.
    ASSERT_EQ(c->PageCount(), 1);
    EXPECT_EQ(c->Pages(0)->Number, 1);
    EXPECT_EQ(c->Pages(0)->WidthPx, 794);
    c->NewPage(coLandscape);
    ASSERT_EQ(c->PageCount(), 2);
    EXPECT_EQ(c->Pages(1)->Number, 2);
    EXPECT_EQ(c->Pages(1)->WidthMM, 297);
    EXPECT_EQ(c->Pages(1)->HeightMM, 210);
    EXPECT_EQ(c->Pages(1)->Orientation, coLandscape);
    c->NewPage(coPortrait);
    EXPECT_EQ(c->Pages(2)->WidthMM, 210);
    EXPECT_EQ(c->Pages(2)->HeightMM, 297);
    // Pages takes an index from 0 while Number counts from 1. An index outside the list gives null
    // and does not raise.
    EXPECT_EQ(c->Pages(3), nullptr);
    EXPECT_EQ(c->Pages(-1), nullptr);
}

TEST(HtCanvas, PortraitAndLandscapeSwapALandscapePageSize) {
    auto c = TTestCanvas::Make();
    c->BeginPaging(297, 210, 72);
    EXPECT_EQ(c->Pages(0)->WidthMM, 297);  // coDefault keeps the sizes as set
    // An explicit orientation puts the short or the long side across, whichever way the size was
    // given: portrait gives 210 here and landscape 297 again.
    c->NewPage(coPortrait);
    EXPECT_EQ(c->Pages(1)->WidthMM, 210);
    c->NewPage(coLandscape);
    EXPECT_EQ(c->Pages(2)->WidthMM, 297);
}

TEST(HtCanvas, SavetoPDFOfAClassWithoutPDFOutputRaisesAndLeavesNoFile) {
    test::TTempDir dir;
    auto c = TTestCanvas::Make();
    const std::filesystem::path p = dir / "out.pdf";
    try {
        c->SavetoPDF(rtl::Utf8ToUtf16(p.string()));
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"PDF output is not supported by class TTestCanvas");
    }
    // The file had already been created when the exception was raised, so SavetoPDF has to delete
    // it on the way out.
    EXPECT_FALSE(std::filesystem::exists(p));
    // The file is created first: its creation error escapes as it is.
    EXPECT_THROW(c->SavetoPDF(rtl::Utf8ToUtf16((dir / "missing" / "x.pdf").string())), rtl::EFCreateError);
}

}  // namespace
