#include "printers.h"
#include <filesystem>
#include "gdi/metafile.h"
#include "gfx/context.h"
#include "gfx/surface.h"
#include "rtl/format.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TPrinter, rtl::TObject)
QMT_IMPLEMENT_CLASS(TPrintDialog, rtl::TObject)

namespace {

// A4 at the printer's resolution.
constexpr int32_t kDpi = 300;
constexpr int32_t kShortSide = 2480, kLongSide = 3508;

// The canvas of a page: its device context draws onto the job's PDF page.
class TPrinterCanvas : public TCanvas {
public:
    explicit TPrinterCanvas(gfx::TContext* Target) { FHandle.reset(gdi::CreateContextDC(Target)); }
};

std::deque<TPrintDialog::TAnswer>& Answers() {
    static std::deque<TPrintDialog::TAnswer> answers;
    return answers;
}

}  // namespace

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() { Close(); }

void TPrinter::SetOrientation(TPrinterOrientation Value) {
    if (Printing()) throw EPrinter(u"Printing in progress");
    FOrientation = Value;
}

int32_t TPrinter::PageWidth() const { return FOrientation == poPortrait ? kShortSide : kLongSide; }
int32_t TPrinter::PageHeight() const { return FOrientation == poPortrait ? kLongSide : kShortSide; }

void TPrinter::BeginDoc() {
    if (Printing()) throw EPrinter(u"Printing in progress");
    FAborted = false;
    // Job files are numbered: the title, which may come from a document, names no file.
    const std::filesystem::path folder(rtl::Utf16ToUtf8(FOutputFolder.empty() ? u"." : FOutputFolder));
    const std::filesystem::path file = folder / ("job-" + std::to_string(++FJobNumber) + ".pdf");
    FFileName = rtl::Utf8ToUtf16(file.string());
    const double scale = 72.0 / kDpi;
    try {
        FPdf = std::make_unique<gfx::TPdfSurface>(file.string(), PageWidth() * scale, PageHeight() * scale);
    } catch (const std::exception& e) {
        FPdf.reset();
        throw EPrinter(u"Cannot start the print job: " + rtl::Utf8ToUtf16(e.what()));
    }
    FContext = std::make_unique<gfx::TContext>(*FPdf);
    FContext->Scale(scale, scale);
    FCanvas = std::make_unique<TPrinterCanvas>(FContext.get());
    FPageNumber = 1;
}

void TPrinter::NewPage() {
    if (!Printing()) throw EPrinter(u"Printer is not currently printing");
    const double scale = 72.0 / kDpi;
    FPdf->NewPage(PageWidth() * scale, PageHeight() * scale);
    ++FPageNumber;
}

void TPrinter::Close() {
    FCanvas.reset();
    FContext.reset();
    FPdf.reset();
}

void TPrinter::EndDoc() {
    if (!Printing()) throw EPrinter(u"Printer is not currently printing");
    FCanvas.reset();
    FContext.reset();
    try {
        FPdf->Finish();
    } catch (const std::exception& e) {
        FPdf.reset();
        std::error_code ec;
        std::filesystem::remove(rtl::Utf16ToUtf8(FFileName), ec);
        throw EPrinter(u"Cannot write the print job: " + rtl::Utf8ToUtf16(e.what()));
    }
    FPdf.reset();
    FJobs.push_back({FTitle, FOrientation, FPageNumber, FFileName});
}

void TPrinter::Abort() {
    if (!Printing()) return;
    Close();
    std::error_code ec;
    std::filesystem::remove(rtl::Utf16ToUtf8(FFileName), ec);
    FAborted = true;
}

TPrinter* Printer() {
    static TPrinter printer;
    return &printer;
}

bool TPrintDialog::Execute() {
    if (Answers().empty()) return false;
    const TAnswer a = Answers().front();
    Answers().pop_front();
    if (!a.Accept) return false;
    PrintRange = a.Range;
    if (a.Range == prPageNums) FromPage = a.FromPage, ToPage = a.ToPage;
    return true;
}

void TPrintDialog::QueueAnswer(const TAnswer& Answer) { Answers().push_back(Answer); }
void TPrintDialog::ClearAnswers() { Answers().clear(); }

}  // namespace qmt::vcl
