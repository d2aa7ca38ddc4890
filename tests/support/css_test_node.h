// A node for selector and cascade tests: the classes of its class attribute
// and a pseudo-class state the test sets, as the styled node will keep them.
#pragma once
#include "htmlcss.h"

namespace qmt::testing {

class TCSSTestNode : public TCSSMatchNode {
public:
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TCSSTestNode> cls("TCSSTestNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }

    const TClassesArray& CSSClasses() const override {
        FClasses = CSSClassesOf(StyleClass());
        return FClasses;
    }
    bool MultiClass() const override { return StyleClass().find(u' ') != UString::npos; }
    TCSSPseudo CurrentPC() const override { return PC; }

    TCSSPseudo PC;

private:
    mutable TClassesArray FClasses;
};

// The first node in document order whose "id" attribute is Id.
inline THtmlNode* NodeById(THtNode* Root, UStringView Id) {
    for (THtNode* n = Root; n; n = n->NextNode())
        if (n->Attributes() && n->HasAttributeValue(u"id", Id)) return dynamic_cast<THtmlNode*>(n);
    return nullptr;
}

inline TCSSTestNode* TestNodeById(THtNode* Root, UStringView Id) {
    return dynamic_cast<TCSSTestNode*>(NodeById(Root, Id));
}

}  // namespace qmt::testing
