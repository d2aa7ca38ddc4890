// Comments: elements of the tree that are never displayed.
#include "htclasses.h"

namespace qmt {

const THtmlNodeClass& THtCommentElement::StaticClass() {
    static const THtmlNodeClassOf<THtCommentElement> cls("THtCommentElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* THtCommentElement::ClassType() const { return &StaticClass(); }

void THtCommentElement::AfterConstruction() {
    TElement::AfterConstruction();
    if (Style()) Style()->fDisplay = dsNone;
}

// The style pass recomputes display: a comment stays hidden whatever the sheet says.
void THtCommentElement::StyleFinished() {
    if (Style()) Style()->fDisplay = dsNone;
}

}  // namespace qmt
