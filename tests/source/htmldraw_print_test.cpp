// Printing a document: the @page set-up, pagination with running headers and
// footers and page counters, the printed text map, "fit", the preview page
// and HTML to PDF, checked with pdfinfo and pdftotext.
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_canvas.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::test::RunProgram;
using qmt::test::TTempDir;

namespace {

// A document on the print canvas, paginated.
std::unique_ptr<THtDocument> Printed(const UString& Html, float WidthMM = 0, float HeightMM = 0, bool Fit = false) {
    // Create hands back a bare pointer, and the unique_ptr takes ownership before anything else
    // runs. PrintCanvasClass picks the canvas kind that can hold pages.
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    d->Parse(Html, heUTF16, 0);
    // Zero for both sizes leaves the page size to the @page rule or to the A4 default, which is
    // why most tests pass no sizes at all. Parsing has to come first, since the rule is read from
    // the parsed document.
    d->GeneratePagesForPrint(WidthMM, HeightMM, Fit);
    return d;
}

// Surface and G are used unchecked, so the document must have been paginated before this is
// called.
int32_t PageCount(THtDocument* D) { return D->Surface->G->PageCount(); }

// pdfinfo's page count of a file, -1 when it cannot tell.
int PdfPages(const std::filesystem::path& File) {
    const std::string info = RunProgram({"pdfinfo", File.string()});
    const size_t at = info.find("Pages:");
    // "Pages:" is six characters long, so the number starts somewhere after at + 6, and atoi skips
    // the blanks before it: "Pages:     3" gives 3.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The text of one page of a PDF file.
std::string PdfPageText(const std::filesystem::path& File, int Page) {
    const std::string p = std::to_string(Page);
    // The same number after -f and -l limits the output to one page, counted from 1. The last "-"
    // sends the text to standard output instead of a file, and -layout keeps words printed on one
    // line together, so a search for "Page 2 of 3" can match.
    return RunProgram({"pdftotext", "-f", p, "-l", p, "-layout", File.string(), "-"});
}

void WriteBytes(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when pdfinfo opens it. Binary mode keeps the bytes from being changed as line ends.
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// Three blocks each on a page of its own.
const UString ThreeSections =
    u"<body><div>First section</div><div style='page-break-before: always'>Second section</div>"
    u"<div style='page-break-before: always'>Third section</div></body>";

// The style does nothing without an element whose id is foot, so each document using it adds one.
// Its text comes wholly from the :before rule, so the element itself can be empty.
const UString CountingFooter =
    u"<style>#foot { position: running(footer); height: 40px } "
    u"#foot:before { content: \"Page \" counter(page) \" of \" counter(pagecount) }</style>";

}  // namespace

// Sizes are given in millimetres but margins in pixels at 96 per inch: the default 4 mm is 4 /
// 25.4 * 96 = 15.1, hence the 15 in most rows.
TEST(HtPrintSetUp, TheAtPageRuleGivesSizeOrientationAndMargins) {
    struct TCase {
        const char* Name;
        const char16_t* Rule;
        float WidthMM, HeightMM;
        TCSSOrientation Orientation;
        int32_t Margins[4];  // left, top, right, bottom
    };
    // Orientation follows the keyword and not the proportions: 100 x 50 mm is wider than high and
    // still portrait, while "A5 landscape" swaps 148 x 210 to 210 x 148. A size or margin that
    // cannot be used leaves the defaults whole, so an ignored 6000 mm width takes its valid 100 mm
    // height with it.
    const TCase cases[] = {
        {"no rule: A4 with 4 mm margins", u"", 210, 297, coPortrait, {15, 15, 15, 15}},
        {"a named size turned", u"@page { size: A5 landscape }", 210, 148, coLandscape, {15, 15, 15, 15}},
        {"two lengths", u"@page { size: 100mm 50mm }", 100, 50, coPortrait, {15, 15, 15, 15}},
        {"one length: a square", u"@page { size: 120mm }", 120, 120, coPortrait, {15, 15, 15, 15}},
        {"too small a size is ignored", u"@page { size: 1mm }", 210, 297, coPortrait, {15, 15, 15, 15}},
        {"too large a size is ignored", u"@page { size: 6000mm 100mm }", 210, 297, coPortrait, {15, 15, 15, 15}},
        {"margins of the rule", u"@page { margin: 10px 20px 30px 40px }", 210, 297, coPortrait, {40, 10, 20, 30}},
        {"margins leaving no page fall back", u"@page { margin: 500mm }", 210, 297, coPortrait, {15, 15, 15, 15}},
        {"a size that is no size", u"@page { size: huge }", 210, 297, coPortrait, {15, 15, 15, 15}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first operand is made a UString because two character pointers cannot be joined with
        // +.
        const auto d = Printed(UString(u"<style>") + c.Rule + u"</style><p>text</p>");
        EXPECT_FLOAT_EQ(d->PageWidthMM, c.WidthMM);
        EXPECT_FLOAT_EQ(d->PageHeightMM, c.HeightMM);
        // Comparing "is landscape" on both sides accepts any other orientation value as portrait.
        EXPECT_EQ(d->Orientation == coLandscape, c.Orientation == coLandscape);
        // CSS lists margins as top, right, bottom, left, but PageMargins starts at the left. So
        // "10px 20px 30px 40px" is expected as 40, 10, 20, 30.
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(d->PageMargins[i], c.Margins[i]) << i;
        // This stops the test when it fails, since the next lines read page 0.
        ASSERT_EQ(PageCount(d.get()), 1);
        EXPECT_FLOAT_EQ(d->Surface->G->Pages(0)->WidthMM, c.WidthMM);
        EXPECT_FLOAT_EQ(d->Surface->G->Pages(0)->HeightMM, c.HeightMM);
    }
    // Without a rule the A4 page is 794 x 1123 px.
    const auto a4 = Printed(u"<p>text</p>");
    // 210 mm is 793.7 px and 297 mm is 1122.5 px at 96 per inch; both are rounded, not cut off.
    EXPECT_EQ(a4->PageWidthPixels, 794);
    EXPECT_EQ(a4->PageHeightPixels, 1123);
    EXPECT_EQ(a4->Media, cmPrint);
    EXPECT_TRUE(a4->Paged);
}

TEST(HtPrintSetUp, TheParseReadsTheRulesSizeAndOrientation) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(u"<style>@page { size: A5 landscape }</style>x", heUTF16, 0);
    // After the parse alone the size is still A5 upright, with the orientation kept beside it. The
    // sides are swapped during pagination, as the landscape row of the table test shows with 210 x
    // 148. Swapping here too would turn the page twice.
    EXPECT_FLOAT_EQ(d->PageWidthMM, 148);
    EXPECT_FLOAT_EQ(d->PageHeightMM, 210);
    EXPECT_EQ(d->Orientation, coLandscape);
    // The element the rule was read from is gone again.
    for (int32_t i = 0; i < d->Count(); ++i) EXPECT_NE(d->GetNode(i)->Tag(), u"@page");
}

TEST(HtPrintPages, PageBreaksAndOrientationAttributesStartPages) {
    const auto d = Printed(ThreeSections);
    // The first block asks for no break, so two breaks make three pages without a blank one in
    // front.
    EXPECT_EQ(PageCount(d.get()), 3);
    // An orientation attribute turns the pages that follow.
    const auto turned = Printed(
        u"<div>one</div><div orientation='landscape' style='page-break-before: always'>two</div>"
        u"<div style='page-break-before: always'>three</div>");
    ASSERT_EQ(PageCount(turned.get()), 3);
    EXPECT_EQ(turned->Surface->G->Pages(0)->Orientation, coPortrait);
    EXPECT_EQ(turned->Surface->G->Pages(1)->Orientation, coLandscape);
    // The orientation flag alone would not be enough: the page's own sides must be swapped too, or
    // the content would be laid out on an upright sheet.
    EXPECT_GT(turned->Surface->G->Pages(1)->WidthMM, turned->Surface->G->Pages(1)->HeightMM);
}

TEST(HtPrintPages, HostileSetUpsEndWithoutHanging) {
    // At 2000 px the block is higher than an A4 page of 1123 px, so even the rules that fall back
    // to A4 meet content that does not fit on one page.
    const UString tall = u"<div style='height: 2000px'>tall</div>";
    for (const char16_t* rule : {u"@page { size: 1mm }", u"@page { margin: 500mm }",
                                 u"@page { size: 10mm; margin: 0 }", u"@page { size: 10mm 5080mm }"}) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(rule));
        // A 10 mm page is about 38 px high, far less than the block, and its zero margin leaves
        // that whole strip for content. The 5080 mm page is the other extreme, 19200 px high but
        // still 38 px wide.
        const auto d = Printed(UString(u"<style>") + rule + u"</style>" + tall);
        // Bounds are checked instead of exact counts, because what matters is that pagination ends
        // with at least one page and a limited number of them.
        EXPECT_GE(PageCount(d.get()), 1);
        EXPECT_LE(PageCount(d.get()), 10000);
    }
}

TEST(HtPrintRunning, AHeaderTallerThanTheMarginWidensIt) {
    const auto d = Printed(u"<style>#head { position: running(heading); height: 60px }</style>"
                           u"<div id=head>Header</div><p>text</p>");
    // Index 1 is the top margin and index 3 the bottom one. The 60 px header replaces the default
    // 15 px on its own side and leaves the other side as it was.
    EXPECT_EQ(d->PageMargins[1], 60);
    EXPECT_EQ(d->PageMargins[3], 15);
    // A footer widens the bottom margin instead.
    const auto f = Printed(CountingFooter + u"<div id=foot></div><p>text</p>");
    EXPECT_EQ(f->PageMargins[1], 15);
    EXPECT_EQ(f->PageMargins[3], 40);
}

TEST(HtPrintPdf, HtmlToPdfCountsPagesInTheFooter) {
    TTempDir dir;
    // The second argument is a style sheet applied to the HTML of the first. The total in "of 3"
    // must already stand on page 1, so the footer text can be settled only once the number of
    // pages is known.
    const std::vector<uint8_t> pdf = THtDocument::HTMLtoPDF(
        u"<div id=foot></div>" + ThreeSections, u"#foot { position: running(footer); height: 40px } "
                                                u"#foot:before { content: \"Page \" counter(page) \" of \" "
                                                u"counter(pagecount) }");
    // This must hold before the next line, which reads the first five bytes through iterators.
    ASSERT_GE(pdf.size(), 5u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    WriteBytes(dir / "out.pdf", pdf);
    EXPECT_EQ(PdfPages(dir / "out.pdf"), 3);
    for (int page = 1; page <= 3; ++page) {
        const std::string text = PdfPageText(dir / "out.pdf", page);
        // The page number must match the sheet it is printed on, which catches a footer that is
        // made once and repeated, or counted one off.
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << text;
    }
    // The body text is checked as well as the footer, so a file of three pages with the right
    // footers but misplaced content fails.
    EXPECT_NE(PdfPageText(dir / "out.pdf", 2).find("Second section"), std::string::npos);
    // The file form writes the same pages.
    THtDocument::HTMLtoPDFFile(ThreeSections, rtl::Utf8ToUtf16((dir / "file.pdf").string()));
    EXPECT_EQ(PdfPages(dir / "file.pdf"), 3);
}

TEST(HtPrintPdf, HtmlToPdfNeedsADefaultCanvasClass) {
    // The class is a global shared by the whole test program, so it is kept here and put back at
    // the end; tests that run later rely on it.
    const THtCanvasClass* saved = HtDefaultCanvasClass;
    HtDefaultCanvasClass = nullptr;
    try {
        THtDocument::HTMLtoPDF(u"x", u"");
        // ADD_FAILURE records the failure without leaving the function, so the saved class is
        // still put back.
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"VCL default canvas class is null: add htcanvasgdip to uses list");
    }
    // The catch block ends normally, so this is reached both with and without the expected
    // exception.
    HtDefaultCanvasClass = saved;
}

TEST(HtPrintText, ThePrintedTextMapFindsTextByPageAndPoint) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    // The map is filled during pagination, so the switch has to be on before
    // GeneratePagesForPrint. That is why this test creates the document itself: Printed() parses
    // and paginates in one go.
    d->EnablePrintedTextMap = true;
    d->Parse(u"<body style='margin:0'><div style='font: 20px Arial'>first</div>"
             u"<div style='page-break-before: always; font: 20px Arial'>second</div></body>",
             heUTF16, 0);
    d->GeneratePagesForPrint(0, 0, false);
    ASSERT_EQ(PageCount(d.get()), 2);
    // The bound is a minimum, since one entry for each of the two words is all that the lookups
    // below need.
    ASSERT_GE(d->PrintedTextMap.size(), 2u);
    // Page pixels: the text starts at the margins.
    TTextElement* first = d->GetPrintedTextAt(0, 20, 25);
    // With the body margin at zero the text begins at the page margins, 15 px from the left and
    // the top. The point 20, 25 therefore lies 5 px into the word and 10 px down its line of 20 px
    // type.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Text, u"first");
    TTextElement* second = d->GetPrintedTextAt(1, 20, 25);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Text, u"second");
    // A point with no text under it gives null.
    EXPECT_EQ(d->GetPrintedTextAt(0, 700, 1000), nullptr);
    // Pages are numbered from 0, so 2 lies past the last one, and gives null just as an empty spot
    // does.
    EXPECT_EQ(d->GetPrintedTextAt(2, 20, 25), nullptr);
    // Paginating again starts the map again; a parse empties it.
    const size_t entries = d->PrintedTextMap.size();
    d->GeneratePagesForPrint(0, 0, false);
    // An equal count shows that the old entries were dropped; added to the old ones, the second
    // run would have doubled it.
    EXPECT_EQ(d->PrintedTextMap.size(), entries);
    d->Parse(u"new", heUTF16, 0);
    EXPECT_TRUE(d->PrintedTextMap.empty());
}

TEST(HtPrintFit, FitShrinksTheFontsInStepsDownToHalf) {
    // A document four times the page stops at half size exactly.
    const auto tall = Printed(u"<div style='height: 4000px; font-size: 40px'>tall</div>", 0, 0, true);
    // The default margins leave 1123 - 30 = 1093 px for content. Even halved, the block would be
    // 2000 px high, so no allowed step can make it fit, and the scale ends at its lower limit
    // instead of going on.
    EXPECT_FLOAT_EQ(tall->FontScale(), 0.5f);
    // Text a little longer than the page fits after a few steps.
    UString lines;
    // Sixty lines of 20 px type need at least 1200 px, more than the 1093 px between the margins.
    // At half size they fit easily, so the right scale lies strictly between the two limits.
    for (int i = 0; i < 60; ++i) lines += u"<div style='font-size: 20px; font-family: Arial'>line</div>";
    const auto some = Printed(lines, 0, 0, true);
    EXPECT_LT(some->FontScale(), 1.0f);
    EXPECT_GT(some->FontScale(), 0.5f);
    EXPECT_EQ(PageCount(some.get()), 1);
    // "fit" in the rule asks for the same.
    const auto byRule = Printed(u"<style>@page { size: A4 fit }</style>" + lines);
    // Printed() passes false for Fit here, so the rule alone has turned the setting on.
    EXPECT_TRUE(byRule->FitInOnePage);
    EXPECT_EQ(PageCount(byRule.get()), 1);
}

// --- the preview page

namespace {

// A document whose surface holds Count pages of a test canvas.
std::unique_ptr<THtDocument> WithPages(int32_t Count, rtl::TObject* Target) {
    // No text is printed here: the surface is driven by hand, which gives an exact page count
    // without depending on layout.
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(u"x", heUTF16, 0);
    d->PageWidthMM = 210;
    d->Surface->DPI = 96;
    d->Surface->SetCanvas(Target);
    // BeginPaging opens the first page itself, so the loop starts at 1 and adds just the remaining
    // ones: for 5 pages NewPage runs four times.
    d->Surface->BeginPaging(210, 297);
    for (int32_t i = 1; i < Count; ++i) d->Surface->NewPage(coDefault);
    return d;
}

size_t Occurrences(const UString& Text, const UString& What) {
    size_t n = 0;
    // The search goes on one character after each match starts, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = Text.find(What); at != UString::npos; at = Text.find(What, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HtPrintPreview, SheetsHoldEveryPageOnce) {
    rtl::TObject target;
    struct TCase {
        int32_t Pages, H, V;
        size_t Sheets;
    };
    // The number of sheets is the page count divided by H x V, rounded up: 5 pages at 2 x 2 need 2
    // sheets, 4 need 1, and 7 at 2 x 3 need 2. Full and partly filled last sheets are both
    // covered.
    for (const TCase& c : {TCase{5, 2, 2, 2}, TCase{4, 2, 2, 1}, TCase{3, 1, 2, 2}, TCase{6, 3, 2, 1},
                           TCase{7, 2, 3, 2}, TCase{2, 2, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.Pages << " pages at " << c.H << " x " << c.V);
        const auto d = WithPages(c.Pages, &target);
        const UString t = THtDocument::GeneratePrintPreviewTemplate(d.get(), 100, c.H, c.V, false);
        // The id stands first in a sheet's div, so this pattern counts sheets and not the cells or
        // images inside them.
        EXPECT_EQ(Occurrences(t, u"<div id=\"page"), c.Sheets);
        EXPECT_NE(t.find(u"<div id=\"page" + rtl::IntToStr(int32_t(c.Sheets)) + u"\" class=\"page\">"), UString::npos);
        EXPECT_EQ(t.find(u"<div id=\"page" + rtl::IntToStr(int32_t(c.Sheets) + 1) + u"\""), UString::npos);
    }
    // The second sheet of five pages at 2 x 2 holds the indexes 4 to 7.
    const auto five = WithPages(5, &target);
    const UString t = THtDocument::GeneratePrintPreviewTemplate(five.get(), 100, 2, 2, false);
    // Cutting the text at the second sheet keeps the indexes of the first one from satisfying the
    // checks below.
    const UString second = t.substr(t.find(u"<div id=\"page2\""));
    // Five pages end at index 4, so 5, 6 and 7 name no existing page. The grid is filled up
    // regardless, and whoever supplies the images has to expect such indexes.
    for (const char16_t* src : {u"src=\"4\"", u"src=\"5\"", u"src=\"6\"", u"src=\"7\""})
        EXPECT_NE(second.find(src), UString::npos) << rtl::Utf16ToUtf8(src);
    EXPECT_EQ(second.find(u"src=\"3\""), UString::npos);
}

TEST(HtPrintPreview, TextsAreTheDesignsByteForByte) {
    rtl::TObject target;
    const auto one = WithPages(1, &target);
    // At 50 percent the 794 x 1123 px page becomes 397 x 562, with 561.5 rounded up. The pagex
    // class holds the same sides swapped.
    EXPECT_EQ(THtDocument::GeneratePrintPreviewTemplate(one.get(), 50, 1, 1, false),
              u"<style> .page {width: 397px; height: 562px; margin: 15px 15px; transition: width 0.3s linear; "
              u"transition: height 0.3s linear;} .pagex {width: 562px; height: 397px; margin: 15px 15px; "
              u"transition: width 0.3s linear; transition: height 0.3s linear;}.pageimage {width: 100%; display: "
              u"block;  } td {vertical-align: top}  .title {text-align: center; color: #fe9; font-size: 18px; "
              u"font-family: Arial; padding-top: 5px;}  </style><div class=\"title\" id=\"title\"></div>"
              u"<div class=\"page\"><div class=\"pagenum\">1</div><img id=\"page1\" class=\"pageimage\" "
              u"src=\"0\"></div>");
    // Two pages side by side: the page turned, small zoom, small margin.
    const auto two = WithPages(2, &target);
    const UString t = THtDocument::GeneratePrintPreviewTemplate(two.get(), 20, 2, 1, false);
    // At 20 percent the sides are 158.8 and 224.6 px, rounded to 159 and 225, and the longer one
    // is now the width.
    EXPECT_NE(t.find(u".page {width: 225px; height: 159px; margin: 12px 12px;"), UString::npos);
    EXPECT_NE(t.find(u"<div id=\"page1\" class=\"page\"><div class=\"pagenum\">1</div><table width=\"100%\" "
                     u"height=\"100%\" cellspacing=\"0\"><tr height=\"100%\"><td width=\"50%\" style=\"border-right: "
                     u"solid #ea5 1px\"><img class=\"pageimage\" src=\"0\"></td><td width=\"50%\"><img "
                     u"class=\"pageimage\" src=\"1\"></td></tr></table></div>"),
              UString::npos);
    // The column view: buttons and one cell a page.
    const UString c = THtDocument::GeneratePrintPreviewTemplate(two.get(), 100, 1, 1, true);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of how the text begins.
    EXPECT_EQ(c.rfind(u"<style>body {background: white !important; width: 100%; height: 100%;", 0), 0u);
    EXPECT_NE(c.find(u".pageimage {width: 794px; height: 1123px; display: block;"), UString::npos);
    // Labels and ids count pages from 1 while src holds the index from 0, so page 2 shows image 1.
    EXPECT_NE(c.find(u"<td><div class=\"scrollpage\"><div class=\"pagenum\">2</div><img id=\"page2\" "
                     u"class=\"pageimage\" src=\"1\"></div></td></tr></table></div></div>"),
              UString::npos);
    // Nothing to preview.
    EXPECT_EQ(THtDocument::GeneratePrintPreviewTemplate(nullptr, 100, 1, 1, false), u"");
    std::unique_ptr<THtDocument> none(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    // A document that was created but given no pages yields an empty text, the same as a null one.
    EXPECT_EQ(THtDocument::GeneratePrintPreviewTemplate(none.get(), 100, 1, 1, false), u"");
}

TEST(HtPrintPages, ALongTableGoesOnOverPagesUnderItsHeader) {
    UString rows;
    for (int i = 1; i <= 120; ++i) rows += u"<tr><td>row " + rtl::IntToStr(i) + u"</td></tr>";
    TTempDir dir;
    THtDocument::HTMLtoPDFFile(u"<table><thead><tr><th>Heading</th></tr></thead><tbody>" + rows + u"</tbody></table>",
                               rtl::Utf8ToUtf16((dir / "table.pdf").string()));
    const int pages = PdfPages(dir / "table.pdf");
    // With a single page the check for a repeated heading would prove nothing.
    ASSERT_GE(pages, 2);
    std::string all;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = PdfPageText(dir / "table.pdf", page);
        // The heading appears once in the source, so finding it on each page shows that the
        // table's header is printed again after every break.
        EXPECT_NE(text.find("Heading"), std::string::npos) << page;
        all += text;
    }
    // Every row once.
    for (int i : {1, 60, 120}) {
        // The line end keeps "row 1" from matching "row 12" or "row 100". It works because the
        // cell is the last thing on its line.
        const std::string row = "row " + std::to_string(i) + "\n";
        const size_t at = all.find(row);
        EXPECT_NE(at, std::string::npos) << i;
        // The pages were joined into one string, so a row printed both at the foot of one page and
        // the top of the next is found twice. The first, middle and last rows stand for the rest.
        EXPECT_EQ(all.find(row, at + 1), std::string::npos) << i;
    }
}
