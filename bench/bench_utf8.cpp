// UTF-8 to UTF-16 and back: the run-time library's conversions against ICU's
// in the same run, on the book page (mostly ASCII markup) and on a text of
// mostly two-, three- and four-byte sequences. "MB/s" counts UTF-8 bytes.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>
#include <string>
#include "bench_data.h"
#include "rtl/ustring.h"

namespace {

using qmt::UString;
using qmt::bench::BookDocumentBytes;

// About as large as the book: words of Cyrillic, Greek, CJK and a few emoji
// between single spaces and punctuation.
const std::string& NonAsciiBytes() {
    // Built once, on the first call, so the library and ICU cases convert identical bytes.
    static const std::string bytes = [] {
        std::string s;
        uint32_t seed = 12345;
        // A linear congruential generator that relies on unsigned wrap-around; the shift keeps the
        // upper 16 bits, as the low ones repeat with short periods. The fixed seed makes each
        // run's text the same: the first draw is 54236, so the first kind is 36, a Cyrillic word.
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        // Size is checked between words, so the text may run past the book's size by at most 29
        // bytes: seven four-byte characters and ", " added when one byte was lacking.
        while (s.size() < BookDocumentBytes().size()) {
            const uint32_t kind = next() % 100;
            // Of 100 words about 45 are Cyrillic and 15 Greek (two bytes a character), 37 CJK
            // (three) and 3 emoji (four).
            const uint32_t base = kind < 45 ? 0x0430 : kind < 60 ? 0x03B1 : kind < 97 ? 0x4E00 : 0x1F600;
            const uint32_t span = base == 0x4E00 ? 2000 : base == 0x1F600 ? 64 : 24;
            for (uint32_t n = 2 + next() % 6; n > 0; --n) qmt::rtl::AppendUtf8(s, base + next() % span);
            s += next() % 8 == 0 ? ", " : " ";
        }
        return s;
    }();
    return bytes;
}

void CountBytes(benchmark::State& state, size_t bytes) {
    // The library multiplies an iteration-invariant rate by the iteration count, so bytes is the
    // size of one pass: 2,000,000 bytes in 1 ms show as 2000.
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// --- UTF-8 to UTF-16

void Decode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(qmt::rtl::Utf8ToUtf16(bytes));
    CountBytes(state, bytes.size());
}

void DecodeIcu(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // One UTF-16 unit per input byte is always enough: sequences of one to three bytes give
        // one unit, four bytes give two. Allocating and filling the buffer is timed too.
        UString out(bytes.size(), u'\0');
        int32_t len = 0;
        // ICU functions return at once when handed a failure code, so it is reset before each
        // call.
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8WithSub(out.data(), int32_t(out.size()), &len, bytes.data(), int32_t(bytes.size()), 0xFFFD,
                             nullptr, &err);
        out.resize(size_t(len));
        benchmark::DoNotOptimize(out);
    }
    CountBytes(state, bytes.size());
}

void BM_Utf8ToUtf16_Book(benchmark::State& state) { Decode(state, BookDocumentBytes()); }
void BM_Utf8ToUtf16_Book_Icu(benchmark::State& state) { DecodeIcu(state, BookDocumentBytes()); }
void BM_Utf8ToUtf16_NonAscii(benchmark::State& state) { Decode(state, NonAsciiBytes()); }
void BM_Utf8ToUtf16_NonAscii_Icu(benchmark::State& state) { DecodeIcu(state, NonAsciiBytes()); }
BENCHMARK(BM_Utf8ToUtf16_Book)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8ToUtf16_Book_Icu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8ToUtf16_NonAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8ToUtf16_NonAscii_Icu)->Unit(benchmark::kMicrosecond);

// --- UTF-16 to UTF-8

void Encode(benchmark::State& state, const std::string& bytes) {
    // Converted before the loop, so only the way back to UTF-8 is timed.
    const UString text = qmt::rtl::Utf8ToUtf16(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(qmt::rtl::Utf16ToUtf8(text));
    CountBytes(state, bytes.size());
}

void EncodeIcu(benchmark::State& state, const std::string& bytes) {
    const UString text = qmt::rtl::Utf8ToUtf16(bytes);
    for (auto _ : state) {
        // Three bytes per unit is the worst case: a surrogate pair needs four bytes for its two
        // units, and a lone surrogate becomes U+FFFD, which takes three.
        std::string out(text.size() * 3, '\0');
        int32_t len = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data(), int32_t(out.size()), &len, text.data(), int32_t(text.size()), 0xFFFD, nullptr,
                           &err);
        out.resize(size_t(len));
        benchmark::DoNotOptimize(out);
    }
    CountBytes(state, bytes.size());
}

void BM_Utf16ToUtf8_Book(benchmark::State& state) { Encode(state, BookDocumentBytes()); }
void BM_Utf16ToUtf8_Book_Icu(benchmark::State& state) { EncodeIcu(state, BookDocumentBytes()); }
// Whichever non-ASCII case runs first builds the text while this argument is evaluated, before its
// timed loop.
void BM_Utf16ToUtf8_NonAscii(benchmark::State& state) { Encode(state, NonAsciiBytes()); }
void BM_Utf16ToUtf8_NonAscii_Icu(benchmark::State& state) { EncodeIcu(state, NonAsciiBytes()); }
BENCHMARK(BM_Utf16ToUtf8_Book)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_Book_Icu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_NonAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_NonAscii_Icu)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
