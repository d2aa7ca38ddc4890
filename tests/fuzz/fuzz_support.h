// Helpers shared by the fuzz targets. A target is one file <name>_fuzz.cpp
// defining LLVMFuzzerTestOneInput; it runs under libFuzzer ("make fuzz") and
// under the bounded mutation driver of the test suite alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "rtl/ustring.h"

namespace qmt::fuzz {

// Text for the readers that take UTF-16: the bytes as UTF-8, or, behind an
// FF FE mark, as raw little-endian code units (lone surrogates included).
rtl::UString FuzzText(std::string_view bytes);

// A property the reader promises was broken: reported and aborted, so that
// both runners treat it as a crash and keep the input.
[[noreturn]] void FuzzFail(const char* what);
inline void FuzzCheck(bool ok, const char* what) {
    if (!ok) FuzzFail(what);
}

// Takes bytes off the front of the input for the choices a target makes;
// past the end it gives zeros.
class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    bool Empty() const { return FPos >= FSize; }
    // Everything not taken yet.
    std::string_view Rest() const {
        return {reinterpret_cast<const char*>(FData) + FPos, FSize - FPos};
    }
    // Up to the first Sep (not included), moving past it; the rest when there is none.
    std::string_view Until(char Sep);

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

}  // namespace qmt::fuzz
