// Decoding of bytes in a code page (single- and multi-byte), encoding back,
// and charset labels. The first byte picks the page.
#include <iterator>
#include "fuzz_support.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"

using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {
const uint32_t kPages[] = {
    1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874,  // single-byte Windows pages
    28591, 28592, 28595, 28605, 20866, 21866, 437, 850, 866,    // ISO, KOI8 and DOS pages
    932, 936, 949, 950, 54936, 51932, 50220, 20932,             // CJK multi-byte and stateful pages
    CP_UTF8, CP_UTF16LE, CP_UTF16BE, 12000, 65000, 0};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qmt::fuzz::TFuzzInput in(Data, Size);
    const uint32_t page = kPages[in.Byte() % std::size(kPages)];
    const std::string_view bytes = in.Rest();

    if (IsCodePageSupported(page)) {
        const UString text = AnsiToUnicode(bytes, page);
        const std::string back = UnicodeToAnsi(text, page);
        // Single-byte pages map every byte to a character of its own.
        if (IsSingleByteCodePage(page)) {
            FuzzCheck(text.size() == bytes.size(), "single-byte page changed the length");
            FuzzCheck(back == bytes, "single-byte page does not round-trip");
        }
        // Encoding what came out of the decoder and decoding again changes
        // nothing more. Not so in ISO-2022-JP, where an ESC in the text is
        // written as it is and starts an escape sequence when read back.
        if (page != 50220) {
            const UString again = AnsiToUnicode(back, page);
            FuzzCheck(AnsiToUnicode(UnicodeToAnsi(again, page), page) == again, "encode/decode is not stable");
        }
    } else {
        try {
            AnsiToUnicode(bytes, page);
            FuzzCheck(false, "unsupported page decoded");
        } catch (const EEncodingError&) {
        }
    }

    CodePageFromCharsetName(Latin1ToUString(bytes));
    return 0;
}
