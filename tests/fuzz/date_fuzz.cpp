// Dates read by a pattern: the input is "format\ntext" (an empty format or
// "auto" chooses one, "cisco" reads a router's clock line).
#include "fuzz_support.h"
#include "htutils.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qmt::fuzz::TFuzzInput in(Data, Size);
    const UString format = qmt::fuzz::FuzzText(in.Until('\n'));
    const UString text = qmt::fuzz::FuzzText(in.Rest());
    for (const UString& f : {format, UString(), UString(u"cisco")}) {
        try {
            StrtoDateFmt(text, f);
        } catch (const Exception&) {
            // fields out of range and impossible dates are reported, not crashed on
        }
    }
    return 0;
}
