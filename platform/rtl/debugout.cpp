/*
 * Passes each diagnostic text to a replaceable sink, or writes it to stderr as a UTF-8 line when
 * none is set. One lock covers both the sink's calls and its replacement.
 */
#include "debugout.h"
#include <cstdio>
#include <mutex>

namespace qmt::rtl {

namespace {

struct TDebugOutput {
    // Re-entrant: a sink may itself report something.
    std::recursive_mutex Lock;
    TDebugOutputSink Sink;
};

TDebugOutput& DebugOutput() {
    // Built on first use, so code running during static initialisation can report too.
    static TDebugOutput out;
    return out;
}

}  // namespace

void OutputDebugString(const UString& Text) {
    TDebugOutput& out = DebugOutput();
    std::lock_guard<std::recursive_mutex> g(out.Lock);
    if (out.Sink) {
        out.Sink(Text);
        return;
    }
    std::string line = Utf16ToUtf8(Text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

TDebugOutputSink SetDebugOutputSink(TDebugOutputSink Sink) {
    TDebugOutput& out = DebugOutput();
    std::lock_guard<std::recursive_mutex> g(out.Lock);
    std::swap(out.Sink, Sink);
    // After the swap the parameter holds the previous sink.
    return Sink;
}

}  // namespace qmt::rtl
