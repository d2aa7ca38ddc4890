// Text areas.
#include "htclasses.h"

namespace qmt {

const THtmlNodeClass& TTextAreaElement::StaticClass() {
    static const THtmlNodeClassOf<TTextAreaElement> cls("TTextAreaElement", &TBaseInputElement::StaticClass());
    return cls;
}
const THtNodeClass* TTextAreaElement::ClassType() const { return &StaticClass(); }

bool TTextAreaElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    KeepAspect = false;
    W = 0;
    H = 0;
    return true;
}

}  // namespace qmt
