// UTF-8 to UTF-16 and back, and raw UTF-16 code units to UTF-8 and back.
#include <string>
#include "fuzz_support.h"

using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);

    const UString u = Utf8ToUtf16(bytes);
    const std::string back = Utf16ToUtf8(u);
    // The decoder's output is well formed, so it survives a second round unchanged.
    FuzzCheck(Utf8ToUtf16(back) == u, "UTF-16 from UTF-8 does not round-trip");
    if (u.find(u'\xFFFD') == UString::npos) FuzzCheck(back == bytes, "valid UTF-8 does not round-trip");

    // Pairs of bytes as code units: only lone surrogates change, each to one U+FFFD.
    UString units;
    for (size_t i = 0; i + 1 < Size; i += 2) units.push_back(char16_t(Data[i] | (Data[i + 1] << 8)));
    UString expected = units;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (IsHighSurrogate(expected[i]) && i + 1 < expected.size() && IsLowSurrogate(expected[i + 1]))
            ++i;
        else if (IsSurrogate(expected[i]))
            expected[i] = u'\xFFFD';
    }
    FuzzCheck(Utf8ToUtf16(Utf16ToUtf8(units)) == expected, "UTF-16 units do not round-trip through UTF-8");

    // Any 32-bit value as a code point.
    for (size_t i = 0; i + 3 < Size && i < 64; i += 4) {
        const uint32_t cp = Data[i] | (Data[i + 1] << 8) | (Data[i + 2] << 16) | (uint32_t(Data[i + 3]) << 24);
        std::string s8;
        UString s16;
        AppendUtf8(s8, cp);
        AppendUtf16(s16, cp);
        FuzzCheck(Utf8ToUtf16(s8) == s16, "AppendUtf8 and AppendUtf16 disagree");
    }
    return 0;
}
