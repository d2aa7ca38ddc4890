// Documents for the text and layout tests: parsed and styled on a canvas
// class, elements by id, and the text nodes inside them.
#pragma once
#include <memory>
#include "htmldraw.h"
#include "support/test_canvas.h"

namespace qmt::test {

// The body every fixed-metric text check starts from: each character 10 px
// wide, ascent 15, line height 25 on the test canvas class.
inline const rtl::UString TextBody = u"<body style=\"margin:0;font-size:20px;line-height:25px\">";

inline std::unique_ptr<THtDocument> TextDocument(const rtl::UString& Html,
                                                 const THtCanvasClass* CanvasClass = &TTestCanvas::StaticClass()) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(CanvasClass));
    d->Parse(Html, heUTF16, 0);
    return d;
}

inline TElement* ById(THtDocument* D, const rtl::UString& Id) {
    IHtNodeListPtr l = D->JQuery(u"#" + Id, true);
    return l && l->GetCount() > 0 ? dynamic_cast<TElement*>(l->GetNode(0)) : nullptr;
}

// The Index-th text element inside E, in document order; nil when there are fewer.
inline TTextElement* TextIn(THtNode* E, int32_t Index = 0) {
    if (!E) return nullptr;
    const THtNode* up = E;
    while (up && !up->NextSibling()) up = up->Parent();
    const THtNode* end = up ? up->NextSibling() : nullptr;
    for (THtNode* n = E->NextNode(); n && n != end; n = n->NextNode())
        if (auto* t = dynamic_cast<TTextElement*>(n); t && Index-- == 0) return t;
    return nullptr;
}

}  // namespace qmt::test
