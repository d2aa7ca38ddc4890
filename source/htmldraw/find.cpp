// Finding text in the document, one text element at a time.
#include <algorithm>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

TElement* THtDocument::FindText(const UString& Text, int32_t& TextPos, TElement* StartElement, bool Down,
                                bool CaseSensitive) {
    if (!StartElement || Text.empty()) return nullptr;
    const UString needle = CaseSensitive ? Text : AnsiLowerCase(Text);
    const size_t n = needle.size();
    UString lowered;
    for (TElement* e = StartElement; e; e = Down ? e->NextElement() : e->PreviousElement()) {
        const auto* t = AsText(e);
        if (!t) continue;
        const UString* hay = &t->Content();
        if (!CaseSensitive) {
            lowered = AnsiLowerCase(*hay);
            hay = &lowered;
        }
        const int32_t len = int32_t(hay->size());
        if (size_t(len) < n) continue;
        size_t at;
        if (Down) {
            // From TextPos in the start element, held to the text; from the first character after it.
            const int32_t from = e == StartElement ? std::clamp(TextPos, 1, len + 1) : 1;
            at = hay->find(needle, size_t(from - 1));
        } else {
            // The nearest match that ends at or before TextPos.
            const int32_t upto = e == StartElement ? std::clamp(TextPos, 0, len) : len;
            if (size_t(upto) < n) continue;
            at = hay->rfind(needle, size_t(upto) - n);
        }
        if (at != UString::npos) {
            TextPos = int32_t(at) + 1;
            return e;
        }
    }
    return nullptr;
}

}  // namespace qmt
