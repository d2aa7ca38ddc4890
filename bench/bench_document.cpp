// Reading the book's text into a document beside gumbo_parse of the same
// bytes and the plain node tree, in the same run; restyling the whole book
// and restyling after one class change; and writing the document as UTF-8.
// The document's linked sheets and scripts come from memory. A document's
// parse ends with every element's style bound, so Parse less RecalcStyles
// is the parse alone.
//
// The SideBySide row runs all three on every iteration; doc/gumbo says how
// the document's time compares with gumbo's (lower is faster). It also
// restyles each document once before freeing it: style_ms is that restyle,
// and parse/gumbo compares the document's time less that restyle (the parse
// without the style binding, near enough) with gumbo's.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <filesystem>
#include <string>
#include "bench_main.h"
#include "bench_data.h"
#include "htmldraw.h"
#include "htutils.h"
#include "qmtview_xe101.h"
#include "rtl/files.h"

using namespace qmt;
using namespace qmt::bench;

namespace {



THtDocument* NewDocument() {
    THtDocument* d = THtDocument::StaticClass().Create(&THtCanvas::StaticClass());
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return BookLinkedFile(Url); };
    return d;
}

void ParseDocument(const UString& Text) {
    std::unique_ptr<THtDocument> d(NewDocument());
    d->Parse(Text, heUTF8, 0);
    benchmark::DoNotOptimize(d->Count());
}

void ParseTree(const UString& Text) {
    THtmlNode root;
    root.Parse(Text);
    benchmark::DoNotOptimize(root.Count());
}

void ParseGumbo(const std::string& Bytes) {
    GumboOutput* out = gumbo_parse(Bytes.c_str());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

void BM_Document_Parse(benchmark::State& State) {
    const UString text = rtl::Utf8ToUtf16(BookDocumentBytes());
    ParseDocument(text);  // fills the file cache
    for (auto _ : State) ParseDocument(text);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(BookDocumentBytes().size()));
}

void BM_Document_SideBySide(benchmark::State& State) {
    const std::string& bytes = BookDocumentBytes();
    const UString text = rtl::Utf8ToUtf16(bytes);
    ParseDocument(text);
    double doc = 0, tree = 0, gumbo = 0, style = 0;
    for (auto _ : State) {
        auto t = TClock::now();
        std::unique_ptr<THtDocument> d(NewDocument());
        d->Parse(text, heUTF8, 0);
        double q = MsSince(t);
        t = TClock::now();
        d->RecalcStyles();
        style += MsSince(t);
        t = TClock::now();
        d.reset();
        q += MsSince(t);
        doc += q;
        State.SetIterationTime(q / 1000.0);
        t = TClock::now();
        ParseTree(text);
        tree += MsSince(t);
        t = TClock::now();
        ParseGumbo(bytes);
        gumbo += MsSince(t);
    }
    const double its = double(State.iterations());
    State.counters["doc_ms"] = doc / its;
    State.counters["tree_ms"] = tree / its;
    State.counters["gumbo_ms"] = gumbo / its;
    State.counters["style_ms"] = style / its;
    State.counters["doc/gumbo"] = gumbo > 0 ? doc / gumbo : 0;
    State.counters["parse/gumbo"] = gumbo > 0 ? (doc - style) / gumbo : 0;
}

void BM_Document_RecalcStyles(benchmark::State& State) {
    std::unique_ptr<THtDocument> d(NewDocument());
    d->Parse(rtl::Utf8ToUtf16(BookDocumentBytes()), heUTF8, 0);
    for (auto _ : State) d->RecalcStyles();
}

void BM_Document_RestyleAfterClassChange(benchmark::State& State) {
    std::unique_ptr<THtDocument> d(NewDocument());
    d->Parse(rtl::Utf8ToUtf16(BookDocumentBytes()), heUTF8, 0);
    IHtNodeListPtr l = d->JQuery(u"p", true);
    auto* p = dynamic_cast<TElement*>(l->GetNode(0));
    bool on = false;
    for (auto _ : State) {
        on = !on;
        if (on)
            p->AddClass(u"boring");
        else
            p->RemoveClass(u"boring");
        d->CalcStyle(d->Styles.get());
    }
}

void BM_Document_SaveToFileUTF8(benchmark::State& State) {
    std::unique_ptr<THtDocument> d(NewDocument());
    d->Parse(rtl::Utf8ToUtf16(BookDocumentBytes()), heUTF8, 0);
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "qmt-bench-save.html";
    const UString name = rtl::Utf8ToUtf16(out.string());
    int64_t bytes = 0;
    for (auto _ : State) {
        d->SaveToFileUTF8(name);
        bytes += int64_t(std::filesystem::file_size(out));
    }
    std::filesystem::remove(out);
    State.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Document_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Document_RecalcStyles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_RestyleAfterClassChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Document_SaveToFileUTF8)->Unit(benchmark::kMillisecond);

}  // namespace

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
