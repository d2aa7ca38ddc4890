// Bounded runner for the fuzz targets in the ordinary (g++, ASan+UBSan) test
// build, where libFuzzer is not available. It runs the seed corpus, then a
// fixed, seeded sequence of mutations of it, so that every run of the test
// suite tries the same inputs. The command line follows libFuzzer's:
//
//   fuzz_<name> [-runs=N] [-max_total_time=S] [-seed=N] [-timeout=S] PATH...
//
// PATH is a corpus folder or a single input file; with only files and no
// -runs, the files are run once each, which replays a saved crash. A crash,
// a sanitizer report, a broken FuzzCheck or an input that runs longer than
// -timeout leaves the input in crash-<name>-<hash> (or timeout-...) in the
// working folder.
//
// Adding a target for a new reader (HTML, CSS, JSON, XML, ...):
//   1. tests/fuzz/<name>_fuzz.cpp defining
//        extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
//      that feeds the bytes to the reader (FuzzText() for UTF-16 readers),
//      catches the errors the reader is documented to raise, lets everything
//      else escape, and checks cheap promises with FuzzCheck(). Return 0.
//   2. A few small, meaningful seed files in tests/fuzz/corpus/<name>/.
//   3. Re-run cmake (the targets are globbed): CTest gets fuzz_<name>
//      (label "fuzz") and "make fuzz" gets a libFuzzer binary of the same name.
// Inputs that once crashed go into the corpus folder, so they stay tested.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

// Present only in sanitizer builds; the driver also links without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using TBytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// --- what the crash handlers need: plain data, written without allocating

const TBytes* gCurrent = nullptr;
char gName[128] = "fuzz";

uint64_t Fnv1a(const TBytes& d) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : d) h = (h ^ b) * 1099511628211ull;
    return h;
}

void WriteArtifact(const char* kind) {
    if (!gCurrent) return;
    char path[256];
    std::snprintf(path, sizeof path, "%s-%s-%016llx", kind, gName,
                  static_cast<unsigned long long>(Fnv1a(*gCurrent)));
    FILE* f = std::fopen(path, "wb");
    if (f) {
        if (!gCurrent->empty()) std::fwrite(gCurrent->data(), 1, gCurrent->size(), f);
        std::fclose(f);
    }
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, ".");
    std::fprintf(stderr, "\n== %s: input of %zu bytes saved as %s/%s\n", kind, gCurrent->size(), cwd, path);
    std::fflush(stderr);
}

void OnSanitizerDeath() { WriteArtifact("crash"); }

}  // namespace

// With g++ the UBSan run-time is a library of its own that never calls the
// ASan death callback: it aborts instead, which OnSignal catches.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

void OnTerminate() {
    std::fprintf(stderr, "== uncaught exception\n");
    WriteArtifact("crash");
    std::_Exit(1);
}

void OnSignal(int sig) {
    WriteArtifact(sig == SIGALRM ? "timeout" : "crash");
    std::_Exit(sig == SIGALRM ? 70 : 1);
}

// --- deterministic mutations (splitmix64)

class TRandom {
public:
    explicit TRandom(uint64_t seed) : FState(seed) {}
    uint64_t Next() {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

private:
    uint64_t FState;
};

// Values that sit on the edges of size and count fields.
const uint32_t kInteresting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

void Mutate(TBytes& d, const std::vector<TBytes>& seeds, TRandom& rnd, size_t maxLen) {
    const int steps = 1 + static_cast<int>(rnd.Below(4));
    for (int step = 0; step < steps; ++step) {
        const TBytes& other = seeds[rnd.Below(seeds.size())];
        switch (rnd.Below(d.empty() ? 2 : 10)) {
            case 0: {  // insert a few random bytes
                const size_t n = 1 + rnd.Below(4), at = rnd.Below(d.size() + 1);
                for (size_t i = 0; i < n; ++i) d.insert(d.begin() + at, static_cast<uint8_t>(rnd.Next()));
                break;
            }
            case 1:  // insert a piece of a seed
                if (!other.empty()) {
                    const size_t from = rnd.Below(other.size());
                    const size_t n = 1 + rnd.Below(std::min<size_t>(other.size() - from, 64));
                    d.insert(d.begin() + rnd.Below(d.size() + 1), other.begin() + from, other.begin() + from + n);
                }
                break;
            case 2:  // flip one bit
                d[rnd.Below(d.size())] ^= static_cast<uint8_t>(1u << rnd.Below(8));
                break;
            case 3:  // replace one byte
                d[rnd.Below(d.size())] = static_cast<uint8_t>(rnd.Next());
                break;
            case 4: {  // an edge value, 1, 2 or 4 bytes, either byte order
                const uint32_t v = kInteresting[rnd.Below(std::size(kInteresting))];
                const size_t width = size_t(1) << rnd.Below(3);
                const bool big = rnd.Below(2);
                const size_t at = rnd.Below(d.size());
                for (size_t i = 0; i < width && at + i < d.size(); ++i) {
                    const size_t shift = 8 * (big ? width - 1 - i : i);
                    d[at + i] = static_cast<uint8_t>(v >> shift);
                }
                break;
            }
            case 5: {  // delete a range
                const size_t at = rnd.Below(d.size());
                const size_t n = 1 + rnd.Below(std::min<size_t>(d.size() - at, 16));
                d.erase(d.begin() + at, d.begin() + at + n);
                break;
            }
            case 6: {  // duplicate a chunk in place
                const size_t at = rnd.Below(d.size());
                const size_t n = 1 + rnd.Below(std::min<size_t>(d.size() - at, 32));
                const TBytes chunk(d.begin() + at, d.begin() + at + n);
                d.insert(d.begin() + rnd.Below(d.size() + 1), chunk.begin(), chunk.end());
                break;
            }
            case 7: {  // copy a chunk over another place
                const size_t from = rnd.Below(d.size()), to = rnd.Below(d.size());
                const size_t n = 1 + rnd.Below(std::min<size_t>({d.size() - from, d.size() - to, 32}));
                std::memmove(d.data() + to, d.data() + from, n);
                break;
            }
            case 8: {  // splice: our head, another seed's tail
                const size_t cut = rnd.Below(d.size() + 1);
                const size_t from = rnd.Below(other.size() + 1);
                d.resize(cut);
                d.insert(d.end(), other.begin() + from, other.end());
                break;
            }
            case 9:  // truncate
                d.resize(rnd.Below(d.size()));
                break;
        }
        if (d.size() > maxLen) d.resize(maxLen);
    }
}

TBytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void RunOne(const TBytes& input, unsigned timeoutSeconds) {
    gCurrent = &input;
    itimerval t{};
    t.it_value.tv_sec = timeoutSeconds;
    setitimer(ITIMER_REAL, &t, nullptr);
    // A copy of exactly the input's size, so that reads past the end are caught.
    TBytes copy(input);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    t.it_value.tv_sec = 0;
    setitimer(ITIMER_REAL, &t, nullptr);
    gCurrent = nullptr;
}

bool ParseFlag(const char* arg, const char* name, long long& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = std::atoll(arg + n + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::snprintf(gName, sizeof gName, "%s", fs::path(argv[0]).filename().c_str());
    long long runs = -1, maxSeconds = 0, seed = 1, timeout = 20;
    std::vector<fs::path> files;
    bool anyFolder = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (ParseFlag(a, "-runs", runs) || ParseFlag(a, "-max_total_time", maxSeconds) ||
            ParseFlag(a, "-seed", seed) || ParseFlag(a, "-timeout", timeout))
            continue;
        if (a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", gName, a);
            return 2;
        }
        const fs::path p(a);
        if (fs::is_directory(p)) {
            anyFolder = true;
            std::vector<fs::path> inFolder;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) inFolder.push_back(e.path());
            std::sort(inFolder.begin(), inFolder.end());  // the same order on every machine
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "%s: no such file or folder: %s\n", gName, a);
            return 2;
        }
    }
    if (runs < 0) runs = anyFolder ? 2000 : 0;

    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
    std::set_terminate(OnTerminate);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGALRM, &sa, nullptr);
    sigaction(SIGABRT, &sa, nullptr);

    LLVMFuzzerInitialize(&argc, &argv);

    std::vector<TBytes> seeds;
    size_t maxLen = 4096;
    for (const auto& f : files) {
        seeds.push_back(ReadFile(f));
        maxLen = std::max(maxLen, 2 * seeds.back().size());
    }
    const auto started = std::chrono::steady_clock::now();
    for (const auto& s : seeds) RunOne(s, static_cast<unsigned>(timeout));
    if (seeds.empty()) seeds.emplace_back();

    // Each target gets its own sequence, the same on every run.
    uint64_t nameHash = 0;
    for (const char* c = gName; *c; ++c) nameHash = nameHash * 131 + static_cast<uint8_t>(*c);
    TRandom rnd(static_cast<uint64_t>(seed) ^ nameHash);
    long long done = 0;
    bool outOfTime = false;
    TBytes input;
    for (; done < runs; ++done) {
        if (maxSeconds > 0 && (done & 15) == 0 &&
            std::chrono::steady_clock::now() - started > std::chrono::seconds(maxSeconds)) {
            outOfTime = true;
            break;
        }
        // Mostly fresh from a seed; now and then deeper from the last input.
        if (input.empty() || rnd.Below(4) != 0) input = seeds[rnd.Below(seeds.size())];
        Mutate(input, seeds, rnd, maxLen);
        RunOne(input, static_cast<unsigned>(timeout));
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %zu seed inputs, %lld mutated inputs in %.1f s%s\n", gName, files.size(), done, secs,
                outOfTime ? " (time budget reached)" : "");
    return 0;
}
