// The three highlighters over any text: each gives one "<pre>" block (or
// the rendered Markdown) and never raises.
#include <memory>
#include "fuzz_support.h"
#include "htsyntax.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString code = qmt::fuzz::FuzzText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    // Markdown must stay last, since the check below exempts it by index.
    const THtSyntaxHighlightClass* classes[] = {&THtPascalHighlight::StaticClass(),
                                                &THtHTMLHighlight::StaticClass(),
                                                &THtMarkdownHighlight::StaticClass()};
    for (const THtSyntaxHighlightClass* cls : classes) {
        std::unique_ptr<THtSyntaxHighlight> h(cls->Create(code));
        const UString html = h->Render();
        // The 64 leaves room for fixed markup when the input is empty; 10 code units allow 544.
        FuzzCheck(html.size() <= 48 * code.size() + 64, "output grows faster than the input");
        if (cls != classes[2]) {
            // The minimum of 11 is 5 for the opening tag plus 6 for the closing one. It is tested
            // before the subtraction, which would wrap on a shorter result and make compare throw.
            FuzzCheck(html.compare(0, 5, u"<pre>") == 0 && html.size() >= 11 &&
                          html.compare(html.size() - 6, 6, u"</pre>") == 0,
                      "the result is not one pre block");
        }
    }
    return 0;
}
