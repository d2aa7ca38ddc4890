// The DOCX converter: the input is a whole container. Errors are exceptions
// of the ZIP or XML readers; a result is an HTML document or nothing.
#include "fuzz_support.h"
#include "htrtf.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TDOCXConverter converter;
    int32_t pictures = 0;
    converter.SetOnPrepareImage([&](TObject*, std::vector<uint8_t>& Bytes, UString&, int32_t Width, int32_t Height) {
        FuzzCheck(Width >= 0 && Height >= 0, "a negative picture size");
        if (++pictures % 2) Bytes.assign(2, 0x42);
    });
    try {
        converter.ParseBytes(TBytes(Data, Data + Size));
    } catch (const Exception&) {
        return 0;
    }
    (void)converter.OutString()->AsString();
    return 0;
}
