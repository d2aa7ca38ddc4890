// Unit start-up: the unit's element classes for their tags, once per process.
#include <mutex>
#include "htclasses.h"

namespace qmt {

void htclasses_Initialization() {
    static std::once_flag once;
    // Further calls do nothing, even from several threads at once; if a registration throws, the
    // next call tries again from the start.
    std::call_once(once, [] {
        // Asking for the descriptors here also builds them, parents included, before an element of
        // these tags is made.
        HtRegisterElementClass(u"frameset", &TFrameSetElement::StaticClass());
        HtRegisterElementClass(u"frame", &TFrameElement::StaticClass());
        HtRegisterElementClass(u"label", &THtLabelElement::StaticClass());
        HtRegisterElementClass(u"!", &THtCommentElement::StaticClass());
        HtRegisterElementClass(u"fieldset", &TFieldSetElement::StaticClass());
        HtRegisterElementClass(u"input", &TInputElement::StaticClass());
        HtRegisterElementClass(u"select", &TSelectElement::StaticClass());
        HtRegisterElementClass(u"textarea", &TTextAreaElement::StaticClass());
    });
}

void htclasses_Finalization() {}

}  // namespace qmt
