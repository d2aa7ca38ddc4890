// The printer and the print dialog. The printer sends each print job as a
// PDF document to a queue of the print server (CUPS), or writes it as a PDF
// file into a folder chosen by its user instead; pages are drawn on a canvas
// in printer pixels (300 dpi, the queue's default paper, else A4), in the
// advanced graphics mode.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>
#include "canvas.h"
#include "rtl/stringlist.h"
#include "rtl/ustring.h"

namespace qmt::gfx {
class TPdfSurface;
class TContext;
}  // namespace qmt::gfx

namespace qmt::vcl {

class EPrinter : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const override { return "EPrinter"; }
};

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// One finished print job.
struct TPrintJob {
    rtl::UString Title;
    TPrinterOrientation Orientation = poPortrait;
    int32_t Pages = 0;
    rtl::UString FileName;  // the file written, when an output folder took the job
    rtl::UString Queue;     // the queue that took it, with its job id
    int32_t JobId = 0;
};

class TPrinter : public rtl::TObject {
    QMT_DECLARE_CLASS(TPrinter)
public:
    TPrinter();
    ~TPrinter() override;

    const rtl::UString& Title() const { return FTitle; }
    void SetTitle(const rtl::UString& Value) { FTitle = Value; }
    TPrinterOrientation Orientation() const { return FOrientation; }
    // Raises EPrinter "Printing in progress" during a job.
    void SetOrientation(TPrinterOrientation Value);
    // In printer pixels, after the orientation.
    int32_t PageWidth() const;
    int32_t PageHeight() const;
    int32_t PageNumber() const { return FPageNumber; }
    bool Printing() const { return FPdf != nullptr; }
    bool Aborted() const { return FAborted; }

    // Starts a job: a new PDF file in the output folder when there is one,
    // else a PDF document for the chosen queue; without either nothing starts
    // and Printing stays false. Raises EPrinter "Printing in progress" during
    // a job, or when the file cannot be made.
    void BeginDoc();
    void NewPage();
    // Finishes the job's file, or sends the document to the queue as
    // "application/pdf". A file that could not be written is removed, and
    // EPrinter raised, as for a job the server refuses.
    void EndDoc();
    // Drops the job and its file.
    void Abort();
    // The page drawn on now; nil outside a job.
    TCanvas* Canvas() const { return FCanvas.get(); }

    // The print server's queues (read on first use and by Refresh), and the
    // chosen one: the server's default, else the first; -1 without queues.
    rtl::TStrings* Printers();
    int32_t PrinterIndex();
    // Raises EPrinter "Printer selected is not valid" outside the list; -1 picks the default again.
    void SetPrinterIndex(int32_t Value);
    void Refresh();
    // Whether a job has somewhere to go: an output folder or a queue.
    bool HasDestination();
    // The chosen queue's default paper in millimetres (A4 without one).
    double PaperWidthMM() const { return FPaperWidthMM; }
    double PaperHeightMM() const { return FPaperHeightMM; }

    // Where jobs go instead of a queue (none by default) and what was printed.
    const rtl::UString& OutputFolder() const { return FOutputFolder; }
    void SetOutputFolder(const rtl::UString& Value) { FOutputFolder = Value; }
    const std::vector<TPrintJob>& Jobs() const { return FJobs; }
    void ClearJobs() { FJobs.clear(); }

private:
    void Close();
    void ReadPrinters();
    void ReadPaper();
    void SendToQueue();
    rtl::UString FTitle;
    TPrinterOrientation FOrientation = poPortrait;
    int32_t FPageNumber = 0;
    bool FAborted = false;
    rtl::UString FOutputFolder;
    rtl::UString FFileName;
    std::unique_ptr<gfx::TPdfSurface> FPdf;
    std::unique_ptr<gfx::TContext> FContext;
    std::unique_ptr<TCanvas> FCanvas;
    std::vector<TPrintJob> FJobs;
    int32_t FJobNumber = 0;
    std::unique_ptr<rtl::TStringList> FPrinters;
    int32_t FPrinterIndex = -1;
    int32_t FDefaultIndex = -1;
    double FPaperWidthMM = 210, FPaperHeightMM = 297;
    // The document of a job for a queue, and the queue.
    std::vector<uint8_t> FJobData;
    rtl::UString FJobQueue;
};

// The process-wide printer.
TPrinter* Printer();

enum TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };

// The print dialog. Headless it shows nothing: Execute answers what was
// queued with QueueAnswer, in order, and cancels when nothing is queued or
// the printer has nowhere to send a job.
class TPrintDialog : public rtl::TObject {
    QMT_DECLARE_CLASS(TPrintDialog)
public:
    int32_t MinPage = 0, MaxPage = 0, FromPage = 0, ToPage = 0;
    TPrintRange PrintRange = prAllPages;

    bool Execute();

    struct TAnswer {
        bool Accept = false;
        TPrintRange Range = prAllPages;
        int32_t FromPage = 0, ToPage = 0;
    };
    static void QueueAnswer(const TAnswer& Answer);
    static void ClearAnswers();
};

}  // namespace qmt::vcl
