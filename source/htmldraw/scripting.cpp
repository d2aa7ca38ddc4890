// What document scripts reach of elements and documents; the node members
// come from the parser's and the style engine's registrations.

#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/typinfo.h"

namespace qmt {

using namespace qmt::rtl;

void HtRegisterScripting() {
    RegisterClassType<TElement>()
        .Published()
        .Property("Style", &TElement::Style)
        .Public()
        .Property("ScrollLeft", &TElement::ScrollLeft, &TElement::SetScrollLeft)
        .Property("ScrollTop", &TElement::ScrollTop, &TElement::SetScrollTop)
        .Method("Focus", &TElement::Focus);
    RegisterClassType<THtDocument>()
        .Public()
        .Property("Body", &THtDocument::Body)
        .Property("SelectedText", &THtDocument::SelectedText)
        .Field("Title", &THtDocument::Title)
        .Method("GetElementbyId", &THtDocument::GetElementbyId, {"AID"})
        // Only into a query result: a child list owns its nodes, and adding
        // them there would free them twice.
        .Method("GetElementsbyAttr",
                +[](THtDocument* D, const UString& AttrName, const UString& AttrValue, THtNodeList* List) {
                    if (List && List->OwnsObjects()) throw EInvocationError("A list of child nodes takes no found nodes");
                    D->GetElementsbyAttr(AttrName, AttrValue, List);
                },
                {"AttrName", "AttrValue", "List"})
        .Method("FindText", &THtDocument::FindText, {"Text", "TextPos", "StartElement", "Down", "CaseSensitive"})
        .Method("Refresh", &THtDocument::Refresh)
        .Method("Repaint", &THtDocument::Repaint);
}

}  // namespace qmt
