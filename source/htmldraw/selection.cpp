// The document's selection: emptiness, order of its ends and which
// elements it covers. Ends are compared by their document-order keys, never
// by walking the tree.
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

bool IsCell(const TElement* E) { return E && (E->Tag() == u"td" || E->Tag() == u"th"); }

// The deepest last descendant of E (E itself without children).
const THtNode* LastDescendant(const THtNode* E) {
    const THtNode* n = E;
    while (n->Count() > 0) n = n->GetNode(n->Count() - 1);
    return n;
}

int64_t KeyOf(const THtNode* N) {
    const auto* s = dynamic_cast<const TStyledHTMLNode*>(N);
    return s ? s->Index : 0;
}

int32_t FirstCharOf(const TElement* E) {
    const TTextElement* t = AsText(const_cast<TElement*>(E));
    return t ? t->FirstChar() : 0;
}

bool IsEmptyText(const THtNode* N) {
    const TTextElement* t = AsText(const_cast<THtNode*>(N));
    return t && t->Content().empty();
}

// The first child of P that is not an empty text.
const THtNode* FirstNonEmptyChild(const THtNode* P) {
    for (int32_t i = 0; i < P->Count(); ++i)
        if (!IsEmptyText(P->GetNode(i))) return P->GetNode(i);
    return nullptr;
}

}  // namespace

bool TDocSelection::Empty() const {
    if (!fStartElement || !fEndElement) return true;
    if (fStartElement != fEndElement) return false;
    if (CellMode && SingleTable) return false;
    return StartPos == EndPos;
}

bool TDocSelection::Inverted() const {
    if (Empty()) return false;
    if (fStartElement == fEndElement) return EndPos < StartPos;
    return fEndElement->Index < fStartElement->Index;
}

TElement* TDocSelection::RealStartElement() const { return Inverted() ? fEndElement : fStartElement; }
TElement* TDocSelection::RealEndElement() const { return Inverted() ? fStartElement : fEndElement; }
int32_t TDocSelection::RealStartPos() const { return Inverted() ? EndPos : StartPos; }
int32_t TDocSelection::RealEndPos() const { return Inverted() ? StartPos : EndPos; }

bool TDocSelection::InSelection(const TElement* X) const {
    if (!X || Empty()) return false;
    const TElement* s = RealStartElement();
    const TElement* e = RealEndElement();
    if (X->Index < s->Index) return false;
    if (X->Index > e->Index) return CellMode && IsCell(e) && HtInside(X, e);
    if (X == s && X->IsReplacedElement() && RealStartPos() == 1) return false;
    if (X == e && X->IsText() && RealEndPos() < FirstCharOf(X)) return false;
    return true;
}

bool TDocSelection::FullSelected(const TElement* X) const {
    if (!X || Empty()) return false;
    const TElement* s = RealStartElement();
    const TElement* e = RealEndElement();
    if (X == e && X->Tag() == u"img") return true;
    const int32_t startPos = RealStartPos(), endPos = RealEndPos();
    if (X->IsText()) {
        if (X->Index <= s->Index && (X != s || startPos > FirstCharOf(X))) return false;
        return X->Index < e->Index || (X == e && X->LastChar() < endPos);
    }
    int64_t startKey = s->Index;
    // A selection that begins exactly where X's content begins covers X from its own start.
    if (s->IsText() && HtInside(s, X) && startPos <= FirstCharOf(s) && s->Parent() &&
        FirstNonEmptyChild(s->Parent()) == s) {
        const THtNode* top = s;
        while (top->Parent() && top->Parent() != X && top->Parent()->Count() == 1 &&
               StrIn(top->Parent()->Tag(), {u"b", u"i", u"u", u"s", u"span", u"li", u"a"}))
            top = top->Parent();
        const bool wrapperReachesX =
            top->Parent() == X &&
            StrIn(X->Tag(), {u"b", u"i", u"u", u"s", u"a", u"span", u"li", u"p", u"blockquote", u"div"});
        const bool firstOfX = top->Parent() == X && FirstNonEmptyChild(X) == top &&
                              (CellMode || !StrIn(top->Tag(), {u"td", u"tr"}));
        if (wrapperReachesX || firstOfX) startKey = X->Index;
    }
    if (startKey > X->Index) return false;
    const THtNode* last = LastDescendant(X);
    if (KeyOf(last) < e->Index) return true;
    return last == e && e->LastChar() < endPos;
}

void TDocSelection::SetText(const UString& Value) {
    if (CellMode || Empty()) return;
    if (Inverted()) {
        std::swap(fStartElement, fEndElement);
        std::swap(StartPos, EndPos);
    }
    if (EndPos == 0 && fEndElement->PreviousLineElement() == fStartElement) {
        fEndElement = fStartElement;
        EndPos = fStartElement->LastChar() + 1;
    }
    TTextElement* t = AsText(fStartElement);
    if (!t || fStartElement != fEndElement) return;
    UString s = t->Content();
    const int32_t len = int32_t(s.size());
    // Positions from before an edit may lie outside the text.
    const int32_t from = std::clamp(StartPos, 1, len + 1), to = std::clamp(EndPos, from, len + 1);
    s.replace(size_t(from - 1), size_t(to - from), Value);
    t->SetAndPrepareContent(s);
    if (fDocument) fDocument->NeedRecalc = true;
}

}  // namespace qmt
