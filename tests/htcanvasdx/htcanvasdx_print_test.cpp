// Printing the recorded pages of the Direct2D canvas: each page replayed onto
// a device-context canvas on the printer, one job per run of pages of one
// orientation.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "htcanvasdx.h"
#include "htmlgraph.h"
#include "support/paged_output.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/printers.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;

namespace {

// The printer is shared by the whole process, so the fixture points it at a temporary folder and
// clears jobs and queued dialog answers before each test; one test's leftovers would otherwise be
// counted in the next.
class PrintDX : public ::testing::Test {
protected:
    PrintDX() : Canvas(THtCanvasDX::StaticClass().PrintCanvasClass()->CreateFromCanvas(nullptr)) {
        vcl::Printer()->SetOutputFolder(rtl::Utf8ToUtf16(Dir.Dir().string()));
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog::ClearAnswers();
    }
    // Runs before the members are destroyed, so the printer lets go of the folder while it still
    // exists.
    ~PrintDX() override { vcl::Printer()->SetOutputFolder(u""); }

    // Pages of these orientations, each with its number and a red box.
    void Paginate(const std::vector<TCSSOrientation>& Orientations) {
        const THtCanvasClass& cls = *Canvas->ClassType();
        THtFont* font = cls.GetFont(u"Arial", 14, {}, 1);
        std::unique_ptr<THtBrush> red(cls.BrushClass()->Create(0xFFFF0000));
        Canvas->BeginPaging(210, 297, 96);
        for (size_t i = 0; i < Orientations.size(); ++i) {
            // BeginPaging has already opened the first page, in portrait by its 210 by 297 size.
            // The first entry of the list is therefore never passed on and has to be coPortrait.
            if (i > 0) Canvas->NewPage(Orientations[i]);
            THtPage* p = Canvas->Pages(Canvas->PageCount() - 1);
            const TRect r{0, 0, p->WidthPx, p->HeightPx};
            Canvas->BeginScene(r, r, 0, 0, 1);
            // The closing marks stand for the number of pages, which is not known while a page is
            // being recorded; in print they become the total, as in "Page 2 of 4".
            const std::u16string t = u"Page " + rtl::IntToStr(int32_t(i + 1)) + u" of $$|$#";
            Canvas->DrawString(t, RectF(40, 40, 640, 70), font, 1, int32_t(t.size()), false, false);
            Canvas->FillRectangle(red.get(), 40, 100, 200, 100);
            Canvas->EndScene();
        }
        Canvas->EndPaging();
    }

    test::TTempDir Dir;
    std::unique_ptr<THtCanvas> Canvas;
};

}  // namespace

TEST_F(PrintDX, EachRunOfOneOrientationIsOneJobWithoutBlankSheets) {
    const TCSSOrientation P = coPortrait, L = coLandscape;
    Paginate({P, L, L, P});
    ASSERT_TRUE(Canvas->Print(nullptr, u"doc"));
    // Only neighbouring pages are joined: P, L, L, P gives jobs of 1, 2 and 1 pages, and the two
    // portrait pages stay apart because the order is kept.
    EXPECT_EQ(test::PrintedJobPages(), (std::vector<int32_t>{1, 2, 1}));
    const vcl::TPrinterOrientation orientations[] = {vcl::poPortrait, vcl::poLandscape, vcl::poPortrait};
    for (size_t i = 0; i < vcl::Printer()->Jobs().size(); ++i) {
        const vcl::TPrintJob& j = vcl::Printer()->Jobs()[i];
        EXPECT_EQ(j.Orientation, orientations[i]) << i;
        EXPECT_EQ(test::PdfFilePages(rtl::Utf16ToUtf8(j.FileName)), j.Pages) << i;
    }
    // What the pages recorded reached the printer, the page count filled in.
    const std::string text = test::RunProgram({"pdftotext", rtl::Utf16ToUtf8(vcl::Printer()->Jobs()[1].FileName), "-"});
    // The second job holds pages 2 and 3, yet the total is 4: numbering follows the whole document
    // and not the job.
    EXPECT_NE(text.find("Page 2 of 4"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 3 of 4"), std::string::npos) << text;
}

TEST_F(PrintDX, TheDialogChoosesTheRangeOrCancels) {
    Paginate({coPortrait, coPortrait, coPortrait});
    vcl::TPrintDialog dialog;
    vcl::TPrintDialog::QueueAnswer({false, vcl::prAllPages, 0, 0});
    EXPECT_FALSE(Canvas->Print(&dialog, u"doc"));
    EXPECT_TRUE(vcl::Printer()->Jobs().empty());
    // The dialog was given the range 1 to 3 even though it was then cancelled.
    EXPECT_EQ(dialog.MinPage, 1);
    EXPECT_EQ(dialog.MaxPage, 3);
    // Choosing pages 2 to 3 must give a single job of two pages, and the empty title is replaced
    // by "Unnamed".
    vcl::TPrintDialog::QueueAnswer({true, vcl::prPageNums, 2, 3});
    EXPECT_TRUE(Canvas->Print(&dialog, u""));
    EXPECT_EQ(test::PrintedJobPages(), std::vector<int32_t>{2});
    EXPECT_EQ(vcl::Printer()->Jobs()[0].Title, u"Unnamed");
    // A printer object is accepted by the compiler as the dialog argument, so the wrong type is
    // only found when Print casts it.
    vcl::TPrinter notADialog;
    EXPECT_THROW(Canvas->Print(&notADialog, u""), rtl::EInvalidCast);
}
