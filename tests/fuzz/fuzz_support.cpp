#include "fuzz_support.h"
#include <cstdio>
#include <cstdlib>
#include "qmtcore_xe101.h"

namespace qmt::fuzz {

rtl::UString FuzzText(std::string_view bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        rtl::UString s;
        s.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            s.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        return s;
    }
    return rtl::Utf8ToUtf16(bytes);
}

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::string_view TFuzzInput::Until(char Sep) {
    const std::string_view rest = Rest();
    const size_t at = rest.find(Sep);
    if (at == std::string_view::npos) {
        FPos = FSize;
        return rest;
    }
    FPos += at + 1;
    return rest.substr(0, at);
}

}  // namespace qmt::fuzz

// Both runners call this once before the first input. The package stays
// started until the process ends; its finalization is not what is fuzzed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static qmt::TQmtCorePackage package;
    return 0;
}
