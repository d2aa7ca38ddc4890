// Printing the book to PDF: print.html with its linked style sheets, A4 pages
// set up by @page and a running header and a counting footer, through HTMLtoPDF;
// the book once and twice over, pages and pages per second.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "bench_data.h"
#include "bench_main.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"
#include "rtl/streams.h"

namespace {

using namespace qmt;

constexpr char16_t PageStyles[] =
    u"@page { size: A4; margin: 15mm }"
    u"#qmt-head { position: running(heading); height: 30px; font: 12px Arial }"
    u"#qmt-foot { position: running(footer); height: 30px; font: 12px Arial; text-align: center }"
    u"#qmt-foot:before { content: \"Page \" counter(page) \" of \" counter(pagecount) }";

// The book Times over with the header and footer elements at the start of its body.
UString PrintedBook(int Times) {
    UString html = bench::BookRepeated(Times);
    const size_t open = html.find(u"<body");
    const size_t at = open == UString::npos ? UString::npos : html.find(u'>', open);
    if (at != UString::npos)
        html.insert(at + 1, u"<div id=\"qmt-head\">The book</div><div id=\"qmt-foot\"></div>");
    return html;
}


// The pages of a PDF file: its page objects.
int64_t PdfPageCount(const std::vector<uint8_t>& Pdf) {
    const std::string text(Pdf.begin(), Pdf.end());
    int64_t n = 0;
    for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (at + 11 >= text.size() || text[at + 11] != 's') ++n;
    return n;
}

double OnceMs = 0;

void BM_BookToPdf(benchmark::State& State) {
    const int times = int(State.range(0));
    const UString html = PrintedBook(times);
    // The book's linked style sheets come through the global callback, with their media.
    HtGlobal()->SetOnGetUrl([](THtDocument*, const UString& Url, TElement*) { return bench::BookLinkedFile(Url); });
    int64_t pages = 0;
    size_t bytes = 0;
    double ms = 0;
    int64_t runs = 0;
    for (auto _ : State) {
        const auto start = bench::TClock::now();
        const std::vector<uint8_t> pdf = THtDocument::HTMLtoPDF(html, PageStyles);
        ms += bench::MsSince(start);
        ++runs;
        pages = PdfPageCount(pdf);
        bytes = pdf.size();
        // QMT_BENCH_PDF names a file that takes the PDF of the book once, to look at.
        if (const char* keep = std::getenv("QMT_BENCH_PDF"); keep && *keep && times == 1)
            std::ofstream(keep, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
    }
    ms /= double(runs);
    if (times == 1) OnceMs = ms;
    State.counters["pages"] = double(pages);
    State.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["PDF MB"] = double(bytes) / 1e6;
    if (times == 2 && OnceMs > 0) State.counters["x once"] = ms / OnceMs;
}
BENCHMARK(BM_BookToPdf)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The share of the pagination alone: parse, style, page layout and recording; the PDF written after it apart.
void BM_BookPages(benchmark::State& State) {
    const UString html = PrintedBook(int(State.range(0)));
    HtGlobal()->SetOnGetUrl([](THtDocument*, const UString& Url, TElement*) { return bench::BookLinkedFile(Url); });
    int32_t pages = 0;
    double pdfMs = 0;
    for (auto _ : State) {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(HtDefaultCanvasClass->PrintCanvasClass()));
        d->Styles->Parse(PageStyles, -1, false);
        d->Parse(html, heDefault, 0);
        d->GeneratePagesForPrint(0, 0, false);
        pages = d->Surface->G->PageCount();
        // The PDF written from the pages, outside the timing.
        State.PauseTiming();
        const auto start = bench::TClock::now();
        rtl::TBytesStream out;
        d->Surface->G->SavetoPDFStream(&out);
        pdfMs = bench::MsSince(start);
        State.ResumeTiming();
    }
    State.counters["pages"] = double(pages);
    State.counters["PDF ms"] = pdfMs;
    State.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BookPages)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(qmt::TQmtViewPackage)
