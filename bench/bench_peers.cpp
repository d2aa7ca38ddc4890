// Reading a document into a tree beside two other HTML parsers, in the same
// run: the UTF-8 bytes of print.html (and of the book repeated twice and
// four times) to a tree, then the tree freed. Our time includes decoding
// the bytes to UTF-16; the peers read the bytes themselves.
//
// The Qmt, Gumbo and Libxml2 rows time each parser alone. The SideBySide
// rows run all three on every iteration, so a busy machine slows them
// alike; their time is ours, and gumbo/qmt and libxml2/qmt say how many
// times faster ours is.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <string>
#include "bench_data.h"
#include "htmlpars.h"
#include "qmtcore_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

// The book's bytes, Times over.
std::string Book(int64_t Times) {
    std::string s;
    for (int64_t i = 0; i < Times; ++i) s += BookDocumentBytes();
    return s;
}

void ParseQmt(const std::string& Bytes) {
    THtmlNode root;
    root.Parse(rtl::Utf8ToUtf16(Bytes));
    benchmark::DoNotOptimize(root.Count());
}

void ParseGumbo(const std::string& Bytes) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, Bytes.data(), Bytes.size());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

void ParseLibxml2(const std::string& Bytes) {
    htmlDocPtr doc = htmlReadMemory(Bytes.data(), int(Bytes.size()), "print.html", "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

void Alone(benchmark::State& State, void (*Parse)(const std::string&)) {
    const std::string bytes = Book(State.range(0));
    ResetPeakMemory();
    for (auto _ : State) Parse(bytes);
    State.counters["peak_MB"] = PeakMemoryMB();
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(bytes.size()));
}

void BM_Peers_Qmt(benchmark::State& State) { Alone(State, ParseQmt); }
void BM_Peers_Gumbo(benchmark::State& State) { Alone(State, ParseGumbo); }
void BM_Peers_Libxml2(benchmark::State& State) { Alone(State, ParseLibxml2); }

void BM_Peers_SideBySide(benchmark::State& State) {
    const std::string bytes = Book(State.range(0));
    double qmt = 0, decode = 0, gumbo = 0, libxml2 = 0;
    for (auto _ : State) {
        auto t = TClock::now();
        const UString text = rtl::Utf8ToUtf16(bytes);
        decode += MsSince(t);
        benchmark::DoNotOptimize(text.data());

        t = TClock::now();
        ParseQmt(bytes);
        const double q = MsSince(t);
        qmt += q;
        State.SetIterationTime(q / 1000.0);

        t = TClock::now();
        ParseGumbo(bytes);
        gumbo += MsSince(t);

        t = TClock::now();
        ParseLibxml2(bytes);
        libxml2 += MsSince(t);
    }
    const double its = double(State.iterations());
    State.counters["qmt_ms"] = qmt / its;
    State.counters["decode_ms"] = decode / its;
    State.counters["gumbo_ms"] = gumbo / its;
    State.counters["libxml2_ms"] = libxml2 / its;
    State.counters["gumbo/qmt"] = qmt > 0 ? gumbo / qmt : 0;
    State.counters["libxml2/qmt"] = qmt > 0 ? libxml2 / qmt : 0;
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(BM_Peers_Qmt)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peers_Gumbo)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peers_Libxml2)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peers_SideBySide)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TQmtCorePackage package;
    xmlInitParser();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
