// Field sets: a host-given legend painted on the nearest background colour.
#include "htclasses.h"

namespace qmt {

// Draws the legend before the field set's other inner elements, after giving the legend's style
// the nearest background colour found from the field set upwards through its parents.
const THtmlNodeClass& TFieldSetElement::StaticClass() {
    static const THtmlNodeClassOf<TFieldSetElement> cls("TFieldSetElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TFieldSetElement::ClassType() const { return &StaticClass(); }

void TFieldSetElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    if (Legend) {
        for (TElement* e = this; e; e = e->GetParentElement()) {
            const TElementStyle* s = e->Style();
            // Elements without a colour are passed over; if none has one, the legend's colour
            // stays unchanged.
            if (s && s->fBackground && s->fBackground->Color != HtNoneColor) {
                if (TElementStyle* ls = Legend->Style()) ls->Background()->Color = s->fBackground->Color;
                break;
            }
        }
        Legend->Draw(Flow, ZIndex);
    }
    TElement::DrawInnerElements(Flow, ZIndex);
}

}  // namespace qmt
