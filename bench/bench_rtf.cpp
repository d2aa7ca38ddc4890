// RTF to HTML: a generated document of about 1 MB (formatted runs, code-page
// and Unicode escapes, tables, a picture) converted from its file, against
// "unrtf --html" on the same file in the same run. Counters: peak resident
// memory of a process doing one conversion, and (on unrtf's line) how many
// times faster this library was.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "htrtf.h"
#include "qmteditcore_xe101.h"
#include "rtl/ustring.h"

using namespace qmt;

namespace {

std::string GenerateRtf(size_t Size) {
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red200\\green30\\blue30;\\red20\\green120\\blue40;}\r\n"
        "{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs32 Heading 1;}}\r\n";
    // One picture of 64 KB of data.
    s += "\\pard{\\*\\shppict{\\pict\\pngblip\\picwgoal2880\\pichgoal1440 ";
    for (int i = 0; i < 65536; ++i) {
        static const char hex[] = "0123456789abcdef";
        s += hex[(i * 7) % 16];
        s += hex[(i * 13) % 16];
        if (i % 64 == 63) s += "\r\n";
    }
    s += "}}\\par\r\n";
    for (int n = 0; s.size() < Size; ++n) {
        const std::string number = std::to_string(n);
        if (n % 20 == 0) s.append("\\pard\\s1 Chapter ").append(std::to_string(n / 20)).append("\\par\r\n");
        s.append("\\pard\\qj\\fi360 The {\\b quick} brown {\\i fox} jumps over the {\\cf2 lazy} dog {\\f1\\fs20 number ")
            .append(number)
            .append("} caf\\'e9 na\\'efve \\u8364? and \\u945?\\u946? {\\ul underlined} text with a\\tab tab and "
                    "\\line a line break.\\par\r\n");
        if (n % 10 == 9) {
            s.append("\\trowd\\trgaph108\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx3000\\clcbpat3\\cellx6000\r\n");
            s.append("\\pard\\intbl Cell ").append(number).append("\\cell {\\b value}\\cell\\row\r\n");
            s.append("\\trowd\\lastrow\\cellx3000\\cellx6000\\pard\\intbl Last\\cell row\\cell\\row\r\n");
        }
    }
    s += "}\r\n";
    return s;
}

// The generated document's file, written once per run.
const std::string& RtfFile() {
    static const std::string file = [] {
        const std::string name = std::string("/tmp/qmt_bench_rtf_").append(std::to_string(getpid())).append(".rtf");
        const std::string rtf = GenerateRtf(1 << 20);
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return std::string();
        std::fwrite(rtf.data(), 1, rtf.size(), f);
        std::fclose(f);
        return name;
    }();
    return file;
}

void ConvertOnce() {
    benchmark::DoNotOptimize(TRTFParser::ConvertFile(rtl::Utf8ToUtf16(RtfFile())));
}

// Runs Work in a child process; its peak resident memory in KB, -1 on failure.
template <class TWork>
long ChildPeakKB(TWork Work) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        Work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The folder unrtf runs in: it writes the document's pictures there.
const std::string& UnrtfFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/qmt_bench_unrtf_XXXXXX";
        return std::string(mkdtemp(name) ? name : "");
    }();
    return folder;
}

// Runs "unrtf --html" on the file, its output thrown away.
void RunUnrtf() {
    if (UnrtfFolder().empty() || chdir(UnrtfFolder().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("unrtf", "unrtf", "--html", RtfFile().c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

using TClock = std::chrono::steady_clock;

// Wall time of one conversion by this library, for the comparison with unrtf.
double gQmtSeconds = 0;

void BM_RtfToHtml(benchmark::State& state) {
    TQmtEditCorePackage package;
    if (RtfFile().empty()) return state.SkipWithError("cannot write the document");
    const TClock::time_point start = TClock::now();
    for (auto _ : state) ConvertOnce();
    gQmtSeconds = std::chrono::duration<double>(TClock::now() - start).count() / double(state.iterations());
    state.counters["peak_rss_kb"] = double(ChildPeakKB([] {
        TQmtEditCorePackage child;
        ConvertOnce();
    }));
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_RtfToHtml)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_UnrtfHtml(benchmark::State& state) {
    if (RtfFile().empty() || UnrtfFolder().empty()) return state.SkipWithError("cannot write the document");
    long peak = 0;
    const TClock::time_point start = TClock::now();
    for (auto _ : state) {
        peak = ChildPeakKB(RunUnrtf);
        if (peak < 0) return state.SkipWithError("unrtf did not run (is it installed?)");
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count() / double(state.iterations());
    state.counters["peak_rss_kb"] = double(peak);
    // How many times faster this library converted the same file.
    if (gQmtSeconds > 0) state.counters["qmt_speedup"] = seconds / gQmtSeconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_UnrtfHtml)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // What the run wrote.
    if (!RtfFile().empty()) std::remove(RtfFile().c_str());
    if (!UnrtfFolder().empty()) std::filesystem::remove_all(UnrtfFolder());
    return 0;
}
