// URL helpers: joining a link to its page's address, percent decoding and
// form-value encoding. The input is "base\nrelative".
#include "fuzz_support.h"
#include "htutils.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qmt::fuzz::TFuzzInput in(Data, Size);
    const UString whole = qmt::fuzz::FuzzText(in.Rest());
    const UString base = qmt::fuzz::FuzzText(in.Until('\n'));
    const UString relative = qmt::fuzz::FuzzText(in.Rest());

    CombineUrl(base, relative);
    CombineUrl(relative, base);

    const UString decoded = HTTPDecode(whole);
    FuzzCheck(decoded.size() <= whole.size(), "decoding made the text longer");

    const UString encoded = HtEncodeUrl(whole);
    for (UChar c : encoded) FuzzCheck(c > u' ' && c < 0x7F, "encoded URL text is not printable ASCII");
    // Without spaces (which become "+") and outside ASCII, decoding undoes encoding.
    bool plain = true;
    for (UChar c : whole) plain = plain && c != u' ' && c < 0x80;
    if (plain) FuzzCheck(HTTPDecode(encoded) == whole, "HTTPDecode does not undo HtEncodeUrl");
    return 0;
}
