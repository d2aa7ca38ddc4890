// Whole scripts: any text parsed as a program and run under a 100 ms time
// limit. Errors are script errors or the Variant and arithmetic errors of
// operations; a run never crashes, never hangs, and leaves the parser usable.
#include <memory>
#include "fuzz_support.h"
#include "htscriptparse.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString s = qmt::fuzz::FuzzText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    THtScriptParser p(s);
    p.SetTimeLimit(100);
    try {
        p.Run();
    } catch (const Exception&) {
        // script errors, and the Variant and arithmetic errors of operations
    }
    FuzzCheck(p.DebugStack.empty(), "a call frame was left on the debug stack");
    FuzzCheck(p.LocalFunc == nullptr, "the running function was not restored");
    FuzzCheck(p.Tokenizer != nullptr && p.Tokenizer->fParser == &p, "the parser's tokenizer was not restored");
    FuzzCheck(p.fNestingDepth == 0, "nesting count not restored");
    return 0;
}
