// Base64 decoding of bytes and of UTF-16 text, and encoding back.
#include <vector>
#include "fuzz_support.h"
#include "rtl/netencoding.h"

using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    const TBase64Encoding& mime = TBase64Encoding::Base64();

    const std::string decoded = mime.Decode(bytes);
    // Bytes and the same bytes as UTF-16 units decode alike.
    const std::vector<uint8_t> fromText = mime.DecodeStringToBytes(Latin1ToUString(bytes));
    FuzzCheck(std::string(fromText.begin(), fromText.end()) == decoded, "byte and text decoders disagree");
    mime.DecodeStringToBytes(qmt::fuzz::FuzzText(bytes));

    // Whatever was decoded, and the raw input itself, encode and decode back unchanged.
    for (const std::string& data : {decoded, std::string(bytes)}) {
        FuzzCheck(mime.Decode(mime.Encode(data)) == data, "MIME Base64 does not round-trip");
        const TBase64Encoding& line = TBase64Encoding::Base64String();
        FuzzCheck(line.Decode(line.Encode(data)) == data, "one-line Base64 does not round-trip");
    }
    if (Size > 0) {
        // Odd line lengths and separators from the input.
        const TBase64Encoding custom(Data[0] % 9, std::string(1, char(Data[0] % 2 ? ' ' : '\n')));
        FuzzCheck(custom.Decode(custom.Encode(bytes)) == bytes, "Base64 with line breaks does not round-trip");
    }
    return 0;
}
