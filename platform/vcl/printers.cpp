/*
 * Turns print jobs into PDF documents, drawn in 300 dpi pixels, and passes them to a CUPS queue
 * or, when an output folder is set, to a numbered file there. BeginDoc opens the surface, context
 * and canvas, NewPage adds pages, and EndDoc finishes the document and sends or records it; Abort
 * throws it away. The queue list is read on first use, and choosing a queue also chooses its paper
 * size, which sets the page size. The print dialog shows nothing: it takes its results from a list
 * of prepared answers.
 */
#include "printers.h"
#include <cups/cups.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include "gdi/metafile.h"
#include "gfx/context.h"
#include "gfx/surface.h"
#include "rtl/format.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TPrinter, rtl::TObject)
QMT_IMPLEMENT_CLASS(TPrintDialog, rtl::TObject)

namespace {

constexpr int32_t kDpi = 300;
constexpr double kA4WidthMM = 210, kA4HeightMM = 297;

// A4 gives 2480 x 3508: 210 mm is 2480.3 pixels and 297 mm is 3507.9.
int32_t MMtoPrinterPixels(double MM) { return int32_t(std::lround(MM * kDpi / 25.4)); }

// The paper a queue names in its "media" option, else its default media; false without either.
bool QueuePaper(const std::string& Queue, double& WidthMM, double& HeightMM) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, Queue.c_str(), nullptr);
    if (!dest) return false;
    bool found = false;
    if (const char* media = cupsGetOption("media", dest->num_options, dest->options)) {
        // The option may hold a PWG, a legacy or a PPD name, so the three lookups are tried in
        // turn. The entries belong to CUPS and are not freed.
        pwg_media_t* pwg = pwgMediaForPWG(media);
        if (!pwg) pwg = pwgMediaForLegacy(media);
        if (!pwg) pwg = pwgMediaForPPD(media);
        if (pwg && pwg->width > 0 && pwg->length > 0) {
            // CUPS counts in hundredths of a millimetre: 21000 is 210 mm.
            WidthMM = pwg->width / 100.0;
            HeightMM = pwg->length / 100.0;
            found = true;
        }
    }
    // Also reached when the option names a size that no lookup knows.
    if (!found)
        if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
            cups_size_t size{};
            if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
                WidthMM = size.width / 100.0;
                HeightMM = size.length / 100.0;
                found = true;
            }
            cupsFreeDestInfo(info);
        }
    cupsFreeDests(1, dest);
    return found;
}

// The canvas of a page: its device context draws onto the job's PDF page.
class TPrinterCanvas : public TCanvas {
public:
    // The context must outlive this canvas, which draws through it.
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

int32_t TPrinter::PageWidth() const {
    // The paper size is kept as for portrait; landscape swaps the sides, so A4 becomes 3508 x
    // 2480.
    return MMtoPrinterPixels(FOrientation == poPortrait ? FPaperWidthMM : FPaperHeightMM);
}
int32_t TPrinter::PageHeight() const {
    return MMtoPrinterPixels(FOrientation == poPortrait ? FPaperHeightMM : FPaperWidthMM);
}

// --- the print server's queues

void TPrinter::ReadPrinters() {
    FPrinters = std::make_unique<rtl::TStringList>();
    FDefaultIndex = -1;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance) continue;  // a set of options of a queue listed already
        FPrinters->Add(rtl::Utf8ToUtf16(dests[i].name));
        // Counts in FPrinters, not in dests, because entries were skipped: for a, a set of options
        // of a, and b as default, the index is 1.
        if (dests[i].is_default) FDefaultIndex = FPrinters->Count() - 1;
    }
    cupsFreeDests(n, dests);
    // Without a marked default the first queue serves; -1 remains only when there are no queues.
    if (FDefaultIndex < 0 && FPrinters->Count() > 0) FDefaultIndex = 0;
    FPrinterIndex = FDefaultIndex;
    ReadPaper();
}

void TPrinter::ReadPaper() {
    // Set first, so A4 stays in force without a queue or when the queue names no size.
    FPaperWidthMM = kA4WidthMM;
    FPaperHeightMM = kA4HeightMM;
    if (FPrinterIndex < 0 || !FPrinters) return;
    double w = 0, h = 0;
    if (QueuePaper(rtl::Utf16ToUtf8(FPrinters->Strings(FPrinterIndex)), w, h)) FPaperWidthMM = w, FPaperHeightMM = h;
}

rtl::TStrings* TPrinter::Printers() {
    if (!FPrinters) ReadPrinters();
    return FPrinters.get();
}

int32_t TPrinter::PrinterIndex() {
    // Makes sure the queues were read, which sets FPrinterIndex.
    Printers();
    return FPrinterIndex;
}

void TPrinter::SetPrinterIndex(int32_t Value) {
    if (Printing()) throw EPrinter(u"Printing in progress");
    Printers();
    if (Value == -1) Value = FDefaultIndex;
    // -1 gets through here only when the list is empty, as it was replaced by the default above.
    if (Value < -1 || Value >= FPrinters->Count()) throw EPrinter(u"Printer selected is not valid");
    FPrinterIndex = Value;
    ReadPaper();
}

void TPrinter::Refresh() {
    if (Printing()) throw EPrinter(u"Printing in progress");
    ReadPrinters();
}

// With an output folder set, the print server is not asked at all.
bool TPrinter::HasDestination() { return !FOutputFolder.empty() || PrinterIndex() >= 0; }

void TPrinter::SendToQueue() {
    const std::string queue = rtl::Utf16ToUtf8(FJobQueue), title = rtl::Utf16ToUtf8(FTitle);
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) throw EPrinter(u"The print server refused the job: " + rtl::Utf8ToUtf16(cupsLastErrorString()));
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) ==
                HTTP_STATUS_CONTINUE;
    if (sent) {
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(FJobData.data()),
                                    FJobData.size()) == HTTP_STATUS_CONTINUE;
        // Finishing is done even after a failed write, to close the request; the earlier result is
        // joined last so that it can't skip the call. The IPP success codes are the lowest values,
        // up to this one.
        sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) <= IPP_STATUS_OK_CONFLICTING && sent;
    }
    if (!sent) {
        // Read before the cancel, which is a request of its own and may replace the last error.
        const rtl::UString reason = rtl::Utf8ToUtf16(cupsLastErrorString());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        throw EPrinter(u"The print server refused the job: " + reason);
    }
    FJobs.push_back({FTitle, FOrientation, FPageNumber, rtl::UString(), FJobQueue, id});
}

// --- jobs

void TPrinter::BeginDoc() {
    if (Printing()) throw EPrinter(u"Printing in progress");
    FAborted = false;
    // A PDF point is 1/72 inch, so a pixel is 0.24 points and 300 pixels come out as 72 points,
    // one inch.
    const double scale = 72.0 / kDpi;
    // These tell the later steps where the job goes: EndDoc sends when FJobQueue is set, Abort
    // removes a file when FFileName is set.
    FJobQueue.clear();
    FJobData.clear();
    FFileName.clear();
    if (FOutputFolder.empty()) {
        // No queue: no job.
        if (PrinterIndex() < 0) return;
        FJobQueue = FPrinters->Strings(FPrinterIndex);
        try {
            FPdf = std::make_unique<gfx::TPdfSurface>(
                [this](const uint8_t* Data, size_t Size) { FJobData.insert(FJobData.end(), Data, Data + Size); },
                PageWidth() * scale, PageHeight() * scale);
        } catch (const std::exception& e) {
            FPdf.reset();
            throw EPrinter(u"Cannot start the print job: " + rtl::Utf8ToUtf16(e.what()));
        }
        FContext = std::make_unique<gfx::TContext>(*FPdf);
        FContext->Scale(scale, scale);
        FCanvas = std::make_unique<TPrinterCanvas>(FContext.get());
        FPageNumber = 1;
        return;
    }
    // Job files are numbered: the title, which may come from a document, names no file.
    const std::filesystem::path folder(rtl::Utf16ToUtf8(FOutputFolder));
    // The number goes up even if the file can't be created, so a later job takes a new name.
    const std::filesystem::path file = folder / ("job-" + std::to_string(++FJobNumber) + ".pdf");
    FFileName = rtl::Utf8ToUtf16(file.string());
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
    // In this order because the canvas draws through the context and the context onto the surface.
    FCanvas.reset();
    FContext.reset();
    FPdf.reset();
}

void TPrinter::EndDoc() {
    if (!Printing()) throw EPrinter(u"Printer is not currently printing");
    // Drawing must be over before the document is finished, so canvas and context go first.
    FCanvas.reset();
    FContext.reset();
    try {
        FPdf->Finish();
    } catch (const std::exception& e) {
        FPdf.reset();
        std::error_code ec;
        // The error code keeps a failed removal from throwing in place of the EPrinter below. For
        // a queue job the name is empty and nothing is removed.
        std::filesystem::remove(rtl::Utf16ToUtf8(FFileName), ec);
        throw EPrinter(u"Cannot write the print job: " + rtl::Utf8ToUtf16(e.what()));
    }
    // Released before sending, so a job that the server refuses leaves no surface open.
    FPdf.reset();
    if (!FJobQueue.empty()) {
        SendToQueue();
        FJobData.clear();
        return;
    }
    FJobs.push_back({FTitle, FOrientation, FPageNumber, FFileName, rtl::UString(), 0});
}

void TPrinter::Abort() {
    if (!Printing()) return;
    // Closes the surface before its file is removed. Unlike EndDoc, aborting without a job does
    // nothing.
    Close();
    FJobData.clear();
    std::error_code ec;
    if (!FFileName.empty()) std::filesystem::remove(rtl::Utf16ToUtf8(FFileName), ec);
    FAborted = true;
}

TPrinter* Printer() {
    static TPrinter printer;
    return &printer;
}

bool TPrintDialog::Execute() {
    if (Answers().empty()) return false;
    if (!Printer()->HasDestination()) {
        // The answer is used up even without a destination, so it doesn't reach the next dialog.
        Answers().pop_front();
        return false;
    }
    // A copy, since removing the entry ends the reference to it.
    const TAnswer a = Answers().front();
    Answers().pop_front();
    if (!a.Accept) return false;
    PrintRange = a.Range;
    // For other ranges FromPage and ToPage keep their earlier values.
    if (a.Range == prPageNums) FromPage = a.FromPage, ToPage = a.ToPage;
    return true;
}

void TPrintDialog::QueueAnswer(const TAnswer& Answer) { Answers().push_back(Answer); }
void TPrintDialog::ClearAnswers() { Answers().clear(); }

}  // namespace qmt::vcl
