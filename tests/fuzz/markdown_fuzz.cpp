// The Markdown converter: any text is classified and rendered; the output
// is bounded by the input and the lines keep their saturated levels.
#include "fuzz_support.h"
#include "htmarkdown.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString text = qmt::fuzz::FuzzText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    TMDParser md(text);
    FuzzCheck(md.Count() >= 0 && size_t(md.Count()) <= text.size(), "more lines than characters");
    md.Render();
    // A ">" can open and close one quote level, every other character a few tags.
    FuzzCheck(size_t(md.OutStream->TotalLength()) <= 32 * text.size() + 64, "output grows faster than the input");
    (void)md.Escape(text);
    return 0;
}
