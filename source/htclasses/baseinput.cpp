// The common base of the form elements.
#include "htclasses.h"

namespace qmt {

const THtmlNodeClass& TBaseInputElement::StaticClass() {
    static const THtmlNodeClassOf<TBaseInputElement> cls("TBaseInputElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TBaseInputElement::ClassType() const { return &StaticClass(); }

}  // namespace qmt
