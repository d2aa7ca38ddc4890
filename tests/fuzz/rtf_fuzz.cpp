// The RTF reader: the input's bytes are read as a file is (widened through
// the ANSI page) and converted, with a picture handler that replaces every
// other picture. The result is bounded by the input and starts as every body does.
#include "fuzz_support.h"
#include "htrtf.h"
#include "rtl/codepages.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString rtf = AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(Data), Size), CP_ACP);
    TRTFParser parser(rtf);
    int32_t pictures = 0;
    size_t pictureBytes = 0;
    parser.SetOnPrepareImage([&](TObject*, std::vector<uint8_t>& Bytes, UString& Ext, int32_t Width, int32_t Height) {
        FuzzCheck(Width >= 0 && Width <= 32767 && Height >= 0 && Height <= 32767, "picture size out of range");
        pictureBytes += Bytes.size();
        if (++pictures % 2 == 0) {
            Bytes.assign(3, 0x42);
            Ext = u".png";
        }
    });
    parser.Parse();
    const UString html = parser.OutStream->AsString();
    FuzzCheck(html.compare(0, 7, u"<style>") == 0, "the body does not start with its style block");
    // A few characters can repeat a whole paragraph or run style, which is
    // bounded by the number of CSS properties the reader writes.
    FuzzCheck(html.size() <= 128 * rtf.size() + 2 * pictureBytes + 1024, "output grows faster than the input");
    (void)parser.Style();
    return 0;
}
