// PDF documents: pages of different sizes and links, checked by reading the file back.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include "gfx/context.h"
#include "gfx/surface.h"
#include "support/run_program.h"

using namespace qmt::gfx;
using qmt::test::RunProgram;

namespace {

TEST(PdfTest, TwoPagesOfDifferentSizesWithALinkReadBack) {
    std::string file = ::testing::TempDir() + "qmt_gfx_two_pages.pdf";
    {
        TPdfSurface pdf(file, 300, 400);
        TContext c(pdf);
        c.SetColor(0xFF2040A0);
        c.FillRect({20, 20, 120, 60});
        // The apostrophe makes the address one that needs care in quoting. The search further down
        // stops before it, so the test does not fix how the quote is written.
        ASSERT_TRUE(c.AddLink({20, 20, 120, 60}, "https://example.com/a'b"));
        // The new size holds from this page on; page 1 must keep its 300 by 400.
        pdf.NewPage(500, 200);
        c.SetColor(0xFFA02020);
        c.FillRect({10, 10, 50, 50});
        EXPECT_TRUE(c.Ok());
        pdf.Finish();
    }
    std::string info = RunProgram({"pdfinfo", "-f", "1", "-l", "2", file});
    // Column alignment varies between versions: compare with single spaces.
    info.erase(std::unique(info.begin(), info.end(), [](char a, char b) { return a == ' ' && b == ' '; }), info.end());
    EXPECT_NE(info.find("Pages: 2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 1 size: 300 x 400 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 2 size: 500 x 200 pts"), std::string::npos) << info;
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(bytes.find("/Subtype /Link"), std::string::npos);
    EXPECT_NE(bytes.find("example.com/a"), std::string::npos);
    std::remove(file.c_str());
}

TEST(PdfTest, RefusedLinksLeaveTheDocumentWritable) {
    std::string file = ::testing::TempDir() + "qmt_gfx_bad_links.pdf";
    {
        TPdfSurface pdf(file, 300, 400);
        TContext c(pdf);
        c.FillRect({0, 0, 10, 10});  // cairo writes no links on a blank page
        // A link that is refused must not put the context into a failed state, or the drawing and
        // links after it would be lost as well.
        EXPECT_FALSE(c.AddLink({0, 0, 1e300, 10}, "https://example.com/"));
        EXPECT_FALSE(c.AddLink({0, 0, 10, 10}, "https://example.com/\x01"));
        EXPECT_TRUE(c.Ok()) << c.LastError();
        // Far beyond the page yet accepted: the refusal above concerns coordinates of quite
        // another magnitude, not links that overhang the page.
        EXPECT_TRUE(c.AddLink({-1e9, 0, 1e9, 10}, "https://example.com/far"));
        EXPECT_TRUE(c.Ok());
        pdf.Finish();
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(bytes.find("example.com/far"), std::string::npos);
    std::remove(file.c_str());
}

TEST(PdfTest, StreamWriterReceivesTheDocumentAndWriteFailuresAreReported) {
    std::string bytes;
    {
        // The document may arrive in several pieces, so the writer appends. The string is declared
        // outside the block and so outlives the surface that writes to it.
        TPdfSurface pdf([&](const uint8_t* d, size_t n) { bytes.append(reinterpret_cast<const char*>(d), n); }, 100, 100);
        TContext c(pdf);
        c.FillRect({0, 0, 10, 10});
        pdf.Finish();
    }
    // Searching backwards from position 0 can match at the very start and nowhere else.
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);

    TPdfSurface failing([](const uint8_t*, size_t) { throw std::runtime_error("disk full"); }, 100, 100);
    {
        TContext c(failing);
        c.FillRect({0, 0, 10, 10});
    }
    // The writer's own exception type does not come through: the failure is reported from Finish
    // as EGfxError.
    EXPECT_THROW(failing.Finish(), EGfxError);
}

TEST(PdfTest, ImpossiblePageSizesAreRefused) {
    auto sink = [](const uint8_t*, size_t) {};
    // Zero, negative, too large and NaN; the last passes no ordinary comparison, so a plain "too
    // small or too big" test would let it in.
    for (double size : {0.0, -5.0, 1e9, std::nan("")}) {
        EXPECT_THROW(TPdfSurface(sink, size, 100), EGfxError) << size;
    }
    TPdfSurface pdf(sink, 100, 100);
    EXPECT_THROW(pdf.NewPage(100, 0), EGfxError);
    // The refused NewPage leaves the document open and able to finish.
    pdf.Finish();
}

}  // namespace
