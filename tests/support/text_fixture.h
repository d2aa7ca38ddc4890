// Documents for the text tests: parsed and styled on a canvas class (laid
// out or not), the text nodes inside an element, and a text's blocks as a
// short readable string.
#pragma once
#include <memory>
#include <string>
#include "htmldraw.h"
#include "support/layout_test_support.h"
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

// Html laid out at CalcSize(800, 0).
inline std::unique_ptr<THtDocument> Laid(const rtl::UString& Html,
                                         const THtCanvasClass* CanvasClass = &TTestCanvas::StaticClass()) {
    auto d = TextDocument(Html, CanvasClass);
    d->CalcSize(800, 0);
    return d;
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

// The blocks of T that are not hidden, each "what@left,top" in its
// container's coordinates: the characters of a word, "_" for each counted
// space, "/" and the width for a forced break.
inline std::string VisibleBlocks(const TTextElement* T) {
    std::string r;
    if (!T) return "no text";
    for (int32_t i = 0; i < T->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = T->LineBlocks.GetBlock(i);
        if (b->Flags.Contains(trfHidden)) continue;
        if (!r.empty()) r += ' ';
        if (b->Flags.Contains(trfLineBreak))
            r += "/" + Num(b->Width);
        else if (b->Flags.Contains(trfSpace))
            r += std::string(size_t(std::max(b->Count, 0)), '_');
        else
            r += rtl::Utf16ToUtf8(T->GetText().substr(size_t(b->Start - 1), size_t(b->Count)));
        r += "@" + Num(b->Left) + "," + Num(b->Top);
    }
    return r;
}

}  // namespace qmt::test
