// What scripts reach of nodes and node lists through the type information.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include "rtl/typinfo.h"

namespace qmt::htmlpars_internal {

using namespace qmt::rtl;

// The child lists are not registered as such: their list operations would let
// a script free or re-parent nodes the tree owns. Children are read by index.
void RegisterNodeTypes() {
    // Each class is described by one chain of calls. An entry with a getter alone, such as Tag,
    // Parent or Count, offers scripts no way to assign, so tree links cannot be changed through
    // it; Id and Content carry a setter as well. The lambdas give GetAttribute and HasAttribute a
    // form that takes just the name, and the leading "+" turns them into plain function pointers.
    RegisterClassType<THtNode>()
        .Public()
        .Property("Tag", &THtNode::Tag)
        .Property("Id", &THtNode::Id, &THtNode::SetId)
        .Property("Parent", &THtNode::Parent)
        .Property("Count", &THtNode::Count)
        .Property("Content", &THtNode::Content, &THtNode::SetContent)
        .Method("GetNode", &THtNode::GetNode, {"Index"})
        .Method("GetAttribute", +[](THtNode* N, const UString& Name) { return N->GetAttribute(Name); }, {"Name"})
        .Method("SetAttribute", &THtNode::SetAttribute, {"Name", "Value"})
        .Method("HasAttribute", +[](THtNode* N, const UString& Name) { return N->HasAttribute(Name); }, {"AttrName"})
        .Method("TextContent", &THtNode::TextContent)
        .Method("NextSibling", &THtNode::NextSibling)
        .Method("PreviousSibling", &THtNode::PreviousSibling)
        .Method("ChildIndex", &THtNode::ChildIndex);
    // Parent and GetNode are registered again under the names used for THtNode, this time with the
    // members of THtmlNode. RawInnerText has no setter, while InnerHTML, OuterHTML and InnerText
    // do, so a script changes content through the setters rather than through a child list. Names
    // given in braces are those of the parameters, and their number has to follow the method's
    // signature.
    RegisterClassType<THtmlNode>()
        .Public()
        .Property("Parent", &THtmlNode::Parent)
        .Property("InnerHTML", &THtmlNode::InnerHTML, &THtmlNode::SetInnerHTML)
        .Property("OuterHTML", &THtmlNode::OuterHTML, &THtmlNode::SetOuterHTML)
        .Property("InnerText", &THtmlNode::InnerText, &THtmlNode::SetInnerText)
        .Property("RawInnerText", &THtmlNode::RawInnerText)
        .Property("StyleClass", &THtmlNode::StyleClass, &THtmlNode::SetStyleClass)
        .Property("SelfStyle", &THtmlNode::SelfStyle, &THtmlNode::SetSelfStyle)
        .Method("GetNode", &THtmlNode::GetNode, {"Index"})
        .Method("AddHTML", &THtmlNode::AddHTML, {"Html"})
        .Method("CSS", &THtmlNode::CSS, {"Declarations"})
        .Method("AddClass", &THtmlNode::AddClass, {"AClass"})
        .Method("RemoveClass", &THtmlNode::RemoveClass, {"AClass"})
        .Method("HasClass", &THtmlNode::HasClass, {"AClass"})
        .Method("ToggleClass", &THtmlNode::ToggleClass, {"CSSClass"});
    // Query results ($() and the document's lookups fill them).
    RegisterClassType<THtNodeList>()
        .Public()
        .Property("Count", &THtNodeList::GetCount)
        .IndexedProperty("Nodes", &THtNodeList::GetNode)
        .Default()
        .IndexedProperty("Attr", &THtNodeList::GetAttr, &THtNodeList::SetAttr)
        .IndexedProperty("css", &THtNodeList::GetCSS, &THtNodeList::SetCSS)
        .Property("html", &THtNodeList::GetHTML, &THtNodeList::SetHTML);
}

}  // namespace qmt::htmlpars_internal
