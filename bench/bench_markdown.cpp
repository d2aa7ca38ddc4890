// Markdown to HTML: a generated document of 1 MB (headings, paragraphs with
// emphasis, links and code spans, lists, quotes, code blocks) converted by
// TMDParser and by libcmark's cmark_markdown_to_html, on the same bytes in
// the same run. This library's time includes reading the UTF-8 bytes into
// its UTF-16 text and taking the finished HTML out of the builder.
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <cstdlib>
#include <string>
#include "htmarkdown.h"
#include "qmteditcore_xe101.h"
#include "rtl/ustring.h"

using namespace qmt;

namespace {

const std::string& Document() {
    static const std::string doc = [] {
        std::string s;
        for (int n = 0; s.size() < (1u << 20); ++n) {
            const std::string k = std::to_string(n);
            s += "# Chapter " + k + "\n\n";
            s += "A paragraph with *emphasis*, **strong words** and a [link](http://example.com/" + k +
                 ") to somewhere,\nthen `inline code` and an &amp; entity & a bare ampersand over two lines.\n\n";
            s += "Sub heading " + k + "\n-----------\n\n";
            s += "* first item with *style*\n* second item [ref " + k + "][r]\n* third item\n\n";
            s += "1. one\n2. two\n3. three\n\n";
            s += "> A quote that goes on\n> for a second line with **bold** text.\n\n";
            s += "    code block line one\n    code block line two < and >\n\n";
            s += "[r]: http://example.com/ref \"Reference\"\n\n";
        }
        return s;
    }();
    return doc;
}

void BM_TMDParser(benchmark::State& state) {
    TQmtEditCorePackage package;
    const std::string& doc = Document();
    for (auto _ : state) {
        TMDParser md(rtl::Utf8ToUtf16(doc));
        md.Render();
        benchmark::DoNotOptimize(md.OutStream->AsString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_TMDParser)->Unit(benchmark::kMillisecond);

void BM_cmark_markdown_to_html(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        char* html = cmark_markdown_to_html(doc.data(), doc.size(), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(html);
        free(html);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_cmark_markdown_to_html)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
