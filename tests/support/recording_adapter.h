// A script adapter that records what documents ask of it.
#pragma once
#include <string>
#include <vector>
#include "htmldraw.h"

namespace qmt::test {

// Each override adds one line to Calls, in the order the document makes them, and no script is
// executed.
class TRecordingAdapter : public THtScriptAdapter {
public:
    void AddScript(const rtl::UString& Script, const rtl::UString& ScriptType) override {
        Calls.push_back(u"AddScript " + ScriptType + u": " + Script);
    }
    void Compile() override { Calls.push_back(u"Compile"); }
    void Run(TElement* Element, const rtl::UString& Event, const rtl::UString& Script) override {
        Calls.push_back(u"Run " + Event + u": " + Script);
        LastElement = Element;
    }
    // Calls gets the bare name; the function and its arguments go to LastFunc and LastParams. The
    // arguments are copied because a span owns nothing. The answer is whatever the test put in
    // Result.
    rtl::Variant RunFunction(TElement* Element, rtl::TObject* Func, std::span<const rtl::Variant> Params) override {
        Calls.push_back(u"RunFunction");
        LastElement = Element;
        LastFunc = Func;
        LastParams.assign(Params.begin(), Params.end());
        return Result;
    }

    std::vector<rtl::UString> Calls;
    // Not owned, and overwritten by the next Run or RunFunction.
    TElement* LastElement = nullptr;
    rtl::TObject* LastFunc = nullptr;
    std::vector<rtl::Variant> LastParams;
    rtl::Variant Result;
};

}  // namespace qmt::test
