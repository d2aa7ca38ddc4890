// Reading a 5 MB JSON text (generated here) into a data tree.
#include <benchmark/benchmark.h>
#include <memory>
#include "htxml.h"
#include "qmtcore_xe101.h"
#include "rtl/ustring.h"

using namespace qmt;

namespace {

// Bytes is compared with the count of UTF-16 units before each item is added, so the text
// overshoots by at most one item plus the closing brackets.
rtl::UString MakeJSON(size_t Bytes) {
    rtl::UString s = u"{\"items\":[";
    for (int i = 0; s.size() < Bytes; ++i) {
        if (i) s += u",";
        // The doubled backslash leaves an escape in the JSON itself, which the reader has to
        // decode.
        s += u"{\"id\":" + rtl::IntToStr(i) + u",\"name\":\"item \\u00e9 " + rtl::IntToStr(i) +
             u"\",\"price\":12.5,\"tags\":[\"a\",\"b\",true,null],\"nested\":{\"x\":-1.25e3}}";
    }
    return s + u"]}";
}

void BM_JSONToDataTree(benchmark::State& state) {
    TQmtCorePackage package;
    const rtl::UString json = MakeJSON(5 << 20);
    for (auto _ : state) {
        // The tree is freed at the end of each pass, inside the timed loop.
        std::unique_ptr<THtXMLNode> n(THtXMLNode::CreatefromJSON(json));
        benchmark::DoNotOptimize(n.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_JSONToDataTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
