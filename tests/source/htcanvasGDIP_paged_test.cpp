// Paged output of the drawing API's canvas: pages as enhanced metafiles, the
// page count filled in, page images, printing and PDF files.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "gdi/metafile.h"
#include "htcanvasGDIP.h"
#include "htmlgraph.h"
#include "support/paged_output.h"
#include "support/view_package.h"
#include "vcl/printers.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;

namespace {

using test::EmfCount;
using test::EmfRecords;
using test::EmfTexts;
using test::EmfU32;

// Runs a shell command and collects its standard output; error output is included only if the
// command redirects it. The exit status is dropped and a failed start gives an empty string, so a
// missing tool shows up as missing text in the caller's checks.
std::string Output(const std::string& Command) {
    std::string out;
    if (FILE* p = popen(Command.c_str(), "r")) {
        char buf[4096];
        // Each chunk is appended by its length, because a read may be short and the data may
        // contain zero bytes. A read of 0 ends the loop.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What pdfinfo says: the page count, and a page's size in points.
int PdfPages(const std::string& Info) {
    const size_t at = Info.find("Pages:");
    // The 6 skips the label "Pages:", and atoi skips the blanks before the number. A missing label
    // gives -1, which can't be mistaken for a count of 0.
    return at == std::string::npos ? -1 : std::atoi(Info.c_str() + at + 6);
}
std::pair<double, double> PageSize(const std::string& Info, int Page) {
    char key[32];
    // pdfinfo pads the page number to four places, so page 1 is looked up as "Page    1 size:". If
    // the line is missing, the size stays 0 x 0 and the comparison in the test fails.
    std::snprintf(key, sizeof key, "Page %4d size:", Page);
    const size_t at = Info.find(key);
    double w = 0, h = 0;
    if (at != std::string::npos) std::sscanf(Info.c_str() + at + std::strlen(key), "%lf x %lf", &w, &h);
    return {w, h};
}

// A scratch folder of the test's own.
struct TScratch {
    std::filesystem::path Dir;
    TScratch() {
        // The process id and the test's name keep test processes running side by side out of each
        // other's folders. Leftovers under the same name are removed before the folder is made.
        Dir = std::filesystem::temp_directory_path() /
              ("paged_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    // A failed ASSERT returns from the test body, so cleanup in the destructor still happens then.
    ~TScratch() { std::filesystem::remove_all(Dir); }
};

// A document paged on the metafile canvas, made on a 1 x 1 bitmap's canvas.
class PagedGP : public ::testing::Test {
protected:
    PagedGP() : Bitmap(CreateEmptyBitmap(1, 1, 0xFFFFFFFF)) {
        Canvas.reset(THtCanvasGP::StaticClass().PrintCanvasClass()->CreateFromCanvas(Bitmap->Canvas()));
        Font = THtCanvasGP::StaticClass().GetFont(u"Arial", 12, {}, 1);
    }
    // Goes through the live canvas, so it can't be used once a test has reset Canvas to null;
    // StaticClass serves there.
    const THtCanvasClass& Cls() const { return *Canvas->ClassType(); }

    // Pages of the given sizes (mm) with one text each; EndPaging after them.
    void Page(const std::u16string& Text, const std::function<void()>& More = nullptr) {
        // BeginPaging has already made the first page, so the first call draws on that one and
        // only later calls add a page. Pages(3) thus calls NewPage twice.
        if (Canvas->PageCount() > 0 && Started) Canvas->NewPage(coDefault);
        Started = true;
        DrawPage(Text, More);
    }
    void DrawPage(const std::u16string& Text, const std::function<void()>& More) {
        const int32_t w = Canvas->PageWidthPixels(), h = Canvas->PageHeightPixels();
        THtPage* p = Canvas->Pages(Canvas->PageCount() - 1);
        // The second rectangle is a square with the longer side of the page, so it covers either
        // orientation: 794 x 1123 gives 1123 x 1123.
        Canvas->BeginScene(TRect{0, 0, p->WidthPx, p->HeightPx}, TRect{0, 0, std::max(w, h), std::max(w, h)}, 0, 0, 1);
        Canvas->DrawString(Text, RectF(40, 40, 600, 30), Font, 1, int32_t(Text.size()), false, false);
        // Runs while the scene is still open and after the text, so whatever it draws covers the
        // text.
        if (More) More();
        Canvas->EndScene();
    }
    // Only the first "%d" is replaced, by the 1-based page number; a pattern without one is used
    // as it stands. The "$$|$#" mark stays in the recorded text until the total is known.
    void Pages(int32_t N, const std::u16string& Pattern = u"Page %d of $$|$#") {
        Canvas->BeginPaging(210, 297, 96);
        for (int32_t i = 1; i <= N; ++i) {
            std::u16string t = Pattern;
            const size_t at = t.find(u"%d");
            if (at != std::u16string::npos) t.replace(at, 2, rtl::IntToStr(i));
            Page(t);
        }
        // Must follow the last page: it closes the page's metafile canvas, and the tests read the
        // pages only after it.
        Canvas->EndPaging();
    }
    std::vector<uint8_t> Bytes(int32_t Index) { return Canvas->Pages(Index)->AsMetaFileBytes(); }

    // Declared before Canvas and therefore destroyed after it, because Canvas is created from this
    // bitmap's canvas.
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvas> Canvas;
    // A plain pointer the fixture never deletes. It comes from the class, not from one canvas, and
    // stays in use after a test replaces Canvas.
    THtFont* Font = nullptr;
    bool Started = false;
};

}  // namespace

TEST_F(PagedGP, PrintCanvasClassRecordsPagesIntoMetafiles) {
    EXPECT_EQ(THtCanvasGP::StaticClass().PrintCanvasClass(), &THtCanvasGPMeta::StaticClass());
    Pages(1);
    auto* page = dynamic_cast<THtPageGP*>(Canvas->Pages(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->MetaCanvas, nullptr);  // closed by EndPaging
    EXPECT_EQ(Canvas->Pages(0)->AsMetaFile(), page->Meta.get());
    // At 96 dots per inch, 210 mm is 210 / 25.4 * 96 = 793.7, rounded to 794, and 297 mm is
    // 1122.5, rounded to 1123.
    EXPECT_EQ(page->Meta->Width(), 794);
    EXPECT_EQ(page->Meta->Height(), 1123);
}

TEST_F(PagedGP, PageCountReplacesEveryPlaceholder) {
    struct TCase {
        int32_t Pages;
        std::u16string Pattern;
        int32_t Page;  // 0-based
        std::u16string Expected;
    };
    // The count is padded with blanks to the five characters of the placeholder, so the text keeps
    // its length: "3" gets four blanks. With two placeholders, the first one's four blanks and the
    // pattern's own make five before "and".
    const TCase cases[] = {
        {3, u"Page %d of $$|$#", 1, u"Page 2 of 3    "},
        {7, u"$$|$#", 6, u"7    "},
        {2, u"$$|$# and $$|$#", 0, u"2     and 2    "},
        {1, u"no count", 0, u"no count"},
    };
    for (const TCase& c : cases) {
        // BeginPaging on a used canvas adds pages to those it has, so each case needs a new one.
        // Started must be cleared with it, or Page would leave the first page blank and add
        // another.
        Canvas.reset(THtCanvasGP::StaticClass().PrintCanvasClass()->CreateFromCanvas(Bitmap->Canvas()));
        Started = false;
        Pages(c.Pages, c.Pattern);
        ASSERT_EQ(Canvas->PageCount(), c.Pages);
        const std::vector<std::u16string> texts = EmfTexts(Bytes(c.Page));
        // One text per page means the count was written into the recorded text itself, not added
        // as a further record.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.Expected);
    }
}

TEST_F(PagedGP, PagesAreEnhancedMetafilesOtherReadersOpen) {
    Pages(3);
    TScratch scratch;
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> b = Bytes(i);
        // An extended metafile header takes 108 bytes. Checking the length first keeps the reads
        // at fixed offsets below within the data.
        ASSERT_GT(b.size(), 108u);
        EXPECT_EQ(EmfU32(b, 0), gdi::EMR_HEADER);
        EXPECT_EQ(std::memcmp(&b[40], " EMF", 4), 0);
        // The frame starts at offset 24 as left, top, right and bottom of four bytes each, so + 8
        // is the right edge and + 12 the bottom: 210 mm * 100 = 21000.
        EXPECT_EQ(int32_t(EmfU32(b, 24 + 8)), 21000);  // frame in 0.01 mm
        EXPECT_EQ(int32_t(EmfU32(b, 24 + 12)), 29700);
        EXPECT_EQ(EmfRecords(b).back().first, gdi::EMR_EOF);
        const auto emf = scratch.Dir / "p.emf", svg = scratch.Dir / "p.svg";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the converter opens it.
        std::ofstream(emf, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        // Needs emf2svg-conv on the search path; without it the shell's status is not 0 and the
        // test stops here. Both files are overwritten in each round.
        ASSERT_EQ(std::system(("emf2svg-conv -i '" + emf.string() + "' -o '" + svg.string() + "' >/dev/null 2>&1").c_str()), 0);
        std::stringstream text;
        text << std::ifstream(svg).rdbuf();
        EXPECT_NE(text.str().find("Page " + std::to_string(i + 1) + " of 3"), std::string::npos) << i;
    }
}

namespace {

// Boxes, a gradient and a translucent fill: what pages and direct painting share.
void Scene(THtCanvas* C) {
    // The brushes come from the class of the canvas passed in, so the same scene works on a
    // recording canvas and on a bitmap's. They are freed on return, while the caller's scene is
    // still open, so the canvas must not need them later.
    const THtCanvasClass& cls = *C->ClassType();
    std::unique_ptr<THtBrush> red(cls.BrushClass()->Create(0xFFCC2020));
    std::unique_ptr<THtBrush> glass(cls.BrushClass()->Create(0x800000FF));
    std::unique_ptr<THtBrush> grad(cls.BrushClass()->CreateGradient(RectF(20, 200, 300, 60), 0xFFFFFF00, 0xFF00AAFF, 90));
    C->FillRectangle(red.get(), 20, 20, 200, 100);
    C->FillRectangle(grad.get(), 20, 200, 300, 60);
    // Drawn last, it overlaps the red box from (100, 60) to (220, 120) and bare background beyond,
    // so both kinds of blending occur.
    C->FillRectangle(glass.get(), 100, 60, 200, 100);
}

}  // namespace

TEST_F(PagedGP, PageImageHasThePageSizeAndOutlivesPageAndCanvas) {
    Canvas->BeginPaging(210, 297, 96);
    // The red box is drawn after the "x" and covers it. That lets the page be compared with the
    // direct painting, which has no text.
    Page(u"x", [&] { Scene(Canvas.get()); });
    Canvas->EndPaging();
    // Neither argument sets the size of the picture: it comes out at the page's own 794 x 1123.
    std::unique_ptr<THtImage> img(Canvas->Pages(0)->AsImage(100, 300));
    Canvas.reset();  // the pages go with it
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Width, 794);
    EXPECT_EQ(img->Height, 1123);
    // Drawn onto an image, it is the scene painted directly.
    std::unique_ptr<vcl::TBitmap> shown(CreateEmptyBitmap(794, 1123, 0xFFFFFFFF));
    std::unique_ptr<vcl::TBitmap> direct(CreateEmptyBitmap(794, 1123, 0xFFFFFFFF));
    for (auto* target : {shown.get(), direct.get()}) {
        std::unique_ptr<THtCanvas> c(THtCanvasGP::StaticClass().CreateFromCanvas(target->Canvas()));
        c->BeginScene(TRect{0, 0, 794, 1123}, TRect{0, 0, 794, 1123}, 0, 0, 1);
        if (target == shown.get()) c->DrawImage(img.get(), RectF(0, 0, 794, 1123), 1);
        else Scene(c.get());
        c->EndScene();
    }
    // In order: red alone, glass over red, glass over the background, three points of the
    // gradient, and a spot nothing was drawn on.
    const std::pair<int, int> probes[] = {{50, 50}, {150, 100}, {250, 140}, {30, 230}, {170, 230}, {310, 250}, {600, 600}};
    for (auto [x, y] : probes) {
        const uint32_t a = shown->Image()->Pixel(x, y), b = direct->Image()->Pixel(x, y);
        // Compares alpha and the colours one byte at a time. A difference of 2 is let through, so
        // rounding in the blending and the gradient does not fail the test.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int((a >> shift) & 255), int((b >> shift) & 255), 2) << x << "," << y;
    }
}

TEST_F(PagedGP, OutlinesStayVectorsAndPixelEffectsDoNothing) {
    Canvas->BeginPaging(210, 297, 96);
    Page(u"x", [&] {
        std::unique_ptr<THtPen> dashed(Cls().PenClass()->Create(0xFF000000, 2));
        dashed->SetStyle(hpsDash);
        // The outline runs far beyond the 794 pixels of the page's width, yet it must still be
        // recorded as a single stroke.
        Canvas->DrawRectangle(dashed.get(), 10, 10, 2000, 300);
        Canvas->DrawCheck(RectF(50, 400, 13, 13), true, false, false, false);
        std::unique_ptr<THtPath> border(Cls().PathClass()->Create(false));
        border->AddRectangle(0, 0, 100, 100);
        // Blurring and copying work on existing pixels, which a recorded page does not have. Both
        // calls must be accepted and leave no record, as the counts below show.
        Canvas->BlurRect(RectF(0, 0, 100, 100), border.get(), 4);
        Canvas->CopyRect(RectF(0, 0, 50, 50), RectF(100, 100, 50, 50));
    });
    Canvas->EndPaging();
    const std::vector<uint8_t> b = Bytes(0);
    // No bitmaps: the check, the dashed outline and nothing of the effects.
    EXPECT_EQ(EmfCount(b, gdi::EMR_ALPHABLEND), 0u);
    EXPECT_EQ(EmfCount(b, gdi::EMR_STROKEPATH), 4u);  // the outline, the check's box and its two strokes
    bool dashedPen = false;
    // In this record the pen style is at offset 28 and the number of dash entries at 48. The low
    // four bits hold the line style, and 7 is PS_USERSTYLE, a pen with its own dash lengths.
    for (auto [type, at] : EmfRecords(b))
        if (type == gdi::EMR_EXTCREATEPEN && (EmfU32(b, at + 28) & 0xF) == 7 && EmfU32(b, at + 48) > 0) dashedPen = true;
    EXPECT_TRUE(dashedPen);
}

// --- printing

namespace {

struct TPrintCase {
    const char* Name;
    std::vector<TCSSOrientation> Pages;
    std::vector<int32_t> Jobs;  // pages per job
};

}  // namespace

class PrintGP : public PagedGP {
protected:
    PrintGP() {
        // The printer is shared by the whole process and the scratch folder goes away with the
        // test, so each test has to set the folder anew.
        vcl::Printer()->SetOutputFolder(rtl::Utf8ToUtf16(Scratch.Dir.string()));
        // Jobs and queued dialog answers would otherwise carry over from an earlier test and be
        // counted or used in this one.
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog::ClearAnswers();
    }
    void Orientations(const std::vector<TCSSOrientation>& Pages) {
        Canvas->BeginPaging(210, 297, 96);
        // The first page is portrait: BeginPaging makes it.
        for (size_t i = 0; i < Pages.size(); ++i) {
            // The first entry is never applied, so a list must begin with portrait to match the
            // pages it produces.
            if (i > 0) Canvas->NewPage(Pages[i]);
            DrawPage(u"Page " + rtl::IntToStr(int32_t(i + 1)), nullptr);
        }
        Canvas->EndPaging();
    }
    TScratch Scratch;
};

TEST_F(PrintGP, EachRunOfOneOrientationIsOneJobWithoutBlankPages) {
    const TCSSOrientation P = coPortrait, L = coLandscape;
    // A change of orientation ends a job: P, P, L, L, P splits into PP, LL and P, hence 2, 2 and 1
    // pages.
    const TPrintCase cases[] = {
        {"alternating", {P, L, P, L, P}, {1, 1, 1, 1, 1}},
        {"runs", {P, P, L, L, P}, {2, 2, 1}},
        {"one orientation", {P, P, P}, {3}},
    };
    for (const TPrintCase& c : cases) {
        Canvas.reset(THtCanvasGP::StaticClass().PrintCanvasClass()->CreateFromCanvas(Bitmap->Canvas()));
        vcl::Printer()->ClearJobs();
        Orientations(c.Pages);
        ASSERT_EQ(Canvas->PageCount(), int32_t(c.Pages.size())) << c.Name;
        // With null for the dialog, Print asks nothing and takes all the pages.
        EXPECT_TRUE(Canvas->Print(nullptr, u"doc")) << c.Name;
        EXPECT_EQ(test::PrintedJobPages(), c.Jobs) << c.Name;
        for (const vcl::TPrintJob& j : vcl::Printer()->Jobs()) {
            // Counting the pages in the file itself reveals a blank page that the job's own number
            // would not show.
            const std::string info = Output("pdfinfo '" + rtl::Utf16ToUtf8(j.FileName) + "' 2>/dev/null");
            EXPECT_EQ(PdfPages(info), j.Pages) << c.Name;
        }
    }
}

TEST_F(PrintGP, TheDialogChoosesAndClampsTheRange) {
    Orientations({coPortrait, coPortrait, coPortrait, coPortrait, coPortrait});
    struct TCase {
        const char* Name;
        vcl::TPrintDialog::TAnswer Answer;
        bool Printed;
        std::vector<int32_t> Jobs;
    };
    // An answer holds whether it was accepted, the kind of range, and its first and last page.
    // With five pages, 4 to 99 becomes 4 to 5 and -5 to 1 becomes page 1 alone; 4 to 2 is not
    // swapped but prints nothing.
    const TCase cases[] = {
        {"pages 2 to 3", {true, vcl::prPageNums, 2, 3}, true, {2}},
        {"all pages", {true, vcl::prAllPages, 0, 0}, true, {5}},
        {"beyond the last page", {true, vcl::prPageNums, 4, 99}, true, {2}},
        {"before the first page", {true, vcl::prPageNums, -5, 1}, true, {1}},
        {"empty range", {true, vcl::prPageNums, 4, 2}, false, {}},
        {"cancelled", {false, vcl::prAllPages, 0, 0}, false, {}},
    };
    for (const TCase& c : cases) {
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog dialog;
        // The answer has to be queued before Print, which runs the dialog and takes it from there.
        vcl::TPrintDialog::QueueAnswer(c.Answer);
        EXPECT_EQ(Canvas->Print(&dialog, u"doc"), c.Printed) << c.Name;
        // The limits are set whatever the answer is, since the cancelled case checks them too.
        EXPECT_EQ(dialog.MinPage, 1);
        EXPECT_EQ(dialog.MaxPage, 5);
        EXPECT_EQ(test::PrintedJobPages(), c.Jobs) << c.Name;
    }
    // Without a title, the job has the printer's name for one.
    vcl::Printer()->ClearJobs();
    EXPECT_TRUE(Canvas->Print(nullptr, u""));
    ASSERT_EQ(vcl::Printer()->Jobs().size(), 1u);
    EXPECT_EQ(vcl::Printer()->Jobs()[0].Title, u"Unnamed");
    // Anything but a print dialog is refused.
    vcl::TPrinter notADialog;
    EXPECT_THROW(Canvas->Print(&notADialog, u"doc"), rtl::EInvalidCast);
}

// --- PDF

TEST_F(PagedGP, PdfHasEachPageAtItsSizeWithItsTextAndLinks) {
    Canvas->BeginPaging(210, 297, 96);
    Page(u"First page", [&] { Canvas->DrawLink(RectF(40, 40, 200, 20), u"https://example.com/a", false); });
    Canvas->NewPage(coLandscape);
    DrawPage(u"Second page", nullptr);
    // A second BeginPaging on the same canvas keeps the two pages already there and adds a third
    // in its own size.
    Canvas->BeginPaging(148, 210, 96);
    DrawPage(u"Third page", nullptr);
    Canvas->EndPaging();
    ASSERT_EQ(Canvas->PageCount(), 3);
    TScratch scratch;
    const std::string file = (scratch.Dir / "out.pdf").string();
    Canvas->SavetoPDF(rtl::Utf8ToUtf16(file));
    // Given a page range, pdfinfo prints one size line per page, which is the form PageSize looks
    // for. Error output is merged in so that a failure message shows it.
    const std::string info = Output("pdfinfo -f 1 -l 3 '" + file + "' 2>&1");
    EXPECT_EQ(PdfPages(info), 3) << info;
    // Points are mm / 25.4 * 72, so 210 mm gives 595.28. Going through rounded pixels would give
    // 794 * 0.75 = 595.5, outside the tolerance, so the size must come from the millimetres.
    const std::pair<double, double> sizes[] = {{595.28, 841.89}, {841.89, 595.28}, {419.53, 595.28}};
    for (int i = 0; i < 3; ++i) {
        const auto [w, h] = PageSize(info, i + 1);
        EXPECT_NEAR(w, sizes[i].first, 0.01) << i;
        EXPECT_NEAR(h, sizes[i].second, 0.01) << i;
    }
    for (int i = 1; i <= 3; ++i) {
        // Extracting one page at a time proves that each text is on its own page, not merely
        // somewhere in the file.
        const std::string text =
            Output("pdftotext -f " + std::to_string(i) + " -l " + std::to_string(i) + " '" + file + "' -");
        const char* expected[] = {"First page", "Second page", "Third page"};
        EXPECT_NE(text.find(expected[i - 1]), std::string::npos) << i << ": " << text;
    }
    EXPECT_NE(Output("pdfinfo -url '" + file + "'").find("https://example.com/a"), std::string::npos);
}

namespace {

// A stream whose writes fail after a few bytes.
class TFailingStream : public rtl::TMemoryStream {
public:
    int32_t Write(const void* Buffer, int32_t Count) override {
        // The size is tested before writing, so a single large write can pass the 100 bytes and
        // only the next one fails. Failure is a count of 0, not an exception, so the PDF writer
        // must check the count to raise one.
        if (Size() > 100) return 0;
        return TMemoryStream::Write(Buffer, Count);
    }
};

}  // namespace

TEST_F(PagedGP, PdfOntoAFailingStreamRaisesAndAFailedFileIsRemoved) {
    Pages(2);
    TFailingStream failing;
    EXPECT_ANY_THROW(Canvas->SavetoPDFStream(&failing));
    TScratch scratch;
    // The parent folders don't exist, so the file can't be created.
    const auto missing = scratch.Dir / "no" / "such" / "folder.pdf";
    EXPECT_ANY_THROW(Canvas->SavetoPDF(rtl::Utf8ToUtf16(missing.string())));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Without pages there is nothing to write: no empty file passes for a PDF.
    std::unique_ptr<THtCanvas> empty(THtCanvasGP::StaticClass().PrintCanvasClass()->CreateFromCanvas(Bitmap->Canvas()));
    // This canvas never had BeginPaging called, so its page count is zero. The folder itself
    // exists, which leaves the missing pages as the reason for the exception.
    const auto none = scratch.Dir / "none.pdf";
    EXPECT_ANY_THROW(empty->SavetoPDF(rtl::Utf8ToUtf16(none.string())));
    EXPECT_FALSE(std::filesystem::exists(none));
}
