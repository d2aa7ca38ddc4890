// Component text: the input read into a form's components. A read either
// gives one component of a control class or raises EReadError, and a failed
// read leaves nothing behind on the form.
#include "fuzz_support.h"
#include "rtl/exceptions.h"
#include "vcl/controls.h"
#include "vcl/forms.h"
#include "vcl/reader.h"

using namespace qmt;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool registered = (vcl::RegisterComponentClasses(), true);
    (void)registered;
    qmt::fuzz::TFuzzInput in(Data, Size);
    const rtl::UString text = qmt::fuzz::FuzzText(in.Rest());
    vcl::TForm form(nullptr);
    try {
        rtl::TComponent* c = vcl::ReadComponentText(text, nullptr, &form, &vcl::TControl::StaticClass());
        FuzzCheck(c && c->Owner() == &form && c->InheritsFrom(&vcl::TControl::StaticClass()),
                  "a read that gives no control of the form");
    } catch (const rtl::EReadError&) {
        FuzzCheck(form.ComponentCount() == 0, "a failed read that leaves components behind");
    }
    return 0;
}
