// The script tokenizer and expression parser: the text as a token stream
// (spans contiguous, the whole text up to a U+0000), then as an expression
// compiled and evaluated twice. Bad input raises EHtScriptException, or a
// Variant or arithmetic error of the operations; nothing else may happen.
#include <memory>
#include "fuzz_support.h"
#include "htscriptparse.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

void Tokens(const UString& s) {
    TScriptTokenizer t(s);
    int32_t next = !s.empty() && s[0] == 0xFEFF ? 2 : 1;
    int32_t line = 0;
    try {
        while (t.NextToken()) {
            FuzzCheck(t.Token.StartPos == next, "a gap or overlap between tokens");
            FuzzCheck(t.Token.EndPos >= t.Token.StartPos, "token without characters");
            FuzzCheck(t.Token.EndPos <= int32_t(s.size()), "token past the end");
            FuzzCheck(t.Line >= line, "line counter went back");
            line = t.Line;
            next = t.Token.EndPos + 1;
        }
        const size_t nul = s.find(u'\0');
        FuzzCheck(size_t(next - 1) == (nul == UString::npos ? s.size() : nul), "stopped before the end");
    } catch (const EHtScriptException& e) {
        FuzzCheck(e.Sender == nullptr, "a tokenizer alone has no parser");
    }
}

void Expression(const UString& s) {
    std::unique_ptr<TScriptExpression> e;
    try {
        e.reset(TScriptExpression::CreateAndParse(s));
    } catch (const EHtScriptException&) {
        return;
    }
    for (int run = 0; run < 2; ++run) {
        try {
            e->Calc();
        } catch (const Exception&) {
            // script errors, and the Variant and arithmetic errors of operations
        }
        FuzzCheck(e->RunStackCount == 0, "a run left slots in use");
    }
    e->AsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString s = qmt::fuzz::FuzzText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    Tokens(s);
    Expression(s);
    return 0;
}
