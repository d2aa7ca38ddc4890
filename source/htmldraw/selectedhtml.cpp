// The selection as HTML and as plain text. While the document serialises
// its selection, each element writes only what the selection touches:
// its own tags where they belong to the selected part, else its children.
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Nesting of selection-aware element writes on this thread; below the
// limit a subtree is written whole by the node's own loop, never by recursion.
thread_local int32_t tSelectedDepth = 0;
struct TSelectedDepthGuard {
    TSelectedDepthGuard() { ++tSelectedDepth; }
    ~TSelectedDepthGuard() { --tSelectedDepth; }
    bool Deep() const { return tSelectedDepth > HtMaxNodeDepth; }
};

TElement* RowOf(TElement* Cell) {
    TElement* r = Cell ? Cell->GetParentElement() : nullptr;
    return r && r->Tag() == u"tr" ? r : nullptr;
}

TElement* TableOf(TElement* Cell) {
    for (TElement* p = Cell ? Cell->GetParentElement() : nullptr; p; p = p->GetParentElement())
        if (p->Tag() == u"table") return p;
    return nullptr;
}

// Whether E writes its own start and end tag around the selected part.
bool WritesOwnTags(TElement* E, const TDocSelection* Sel) {
    if (Sel->FullSelected(E)) return true;
    const UString& tag = E->Tag();
    TElement* s = Sel->RealStartElement();
    TElement* e = Sel->RealEndElement();
    const TDisplayStyle d = DisplayOf(E);
    if ((d == dsInline || IsInlineBlockDisplay(d) || !StrIn(tag, {u"p", u"div", u"td", u"th", u"tr"})) &&
        s->GetParentElement() == E)
        return true;
    if (StrIn(tag, {u"p", u"li", u"blockquote"})) return s->NearestBlockParent() != e->NearestBlockParent();
    if (!Sel->CellMode) return false;
    if (tag == u"table") return HtIsCell(s) && TableOf(s) == E;
    if (tag == u"tr") {
        const TElement* first = RowOf(s);
        const TElement* last = RowOf(e);
        return first && last && first->Index <= E->Index && E->Index <= last->Index;
    }
    return false;
}

}  // namespace

void TTextElement::WriteSelectedHTML(TFastString& FS) {
    if (!Document || !Document->Selection || !Document->Selection->InSelection(this)) return;
    if (IsLineBreak())
        FS.Add(u"<br/>");
    else
        HtmlEncodeTo(FS, !fTemplate.empty() ? fTemplate : SelectedHTMLText());
}

void TElement::FastInnerHTML(TFastString& FS) {
    const TDocSelection* sel = Document && Document->fInnerHTMLSelectionOnly ? Document->Selection.get() : nullptr;
    // A whole write counts no depth here: the node writer guards its own.
    if (!sel) {
        TStyledHTMLNode::FastInnerHTML(FS);
        return;
    }
    TSelectedDepthGuard guard;
    if (guard.Deep()) {
        TStyledHTMLNode::FastInnerHTML(FS);
        return;
    }
    if (!sel->PartiallyInSelection(this)) return;
    if (WritesOwnTags(this, sel) || StrIn(Tag(), {u"span", u"b", u"i", u"u", u"s"})) {
        TStyledHTMLNode::FastInnerHTML(FS);
        return;
    }
    for (int32_t i = 0; i < Count(); ++i) static_cast<THtmlNode*>(GetNode(i))->FastInnerHTML(FS);
}

void TElement::FastSelectedHTML(TFastString& FS) {
    const TDocSelection* sel = Document ? Document->Selection.get() : nullptr;
    TSelectedDepthGuard guard;
    if (!sel || sel->Empty() || guard.Deep()) return;
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (!c) continue;
        if (TTextElement* t = AsText(c))
            t->WriteSelectedHTML(FS);
        else if (sel->FullSelected(c))
            c->FastInnerHTML(FS);
        else if (sel->PartiallyInSelection(c))
            c->FastSelectedHTML(FS);
    }
}

UString THtDocument::GetSelectedHTML() {
    if (!Selection || Selection->Empty()) return UString();
    fInnerHTMLSelectionOnly = true;
    auto restore = Finally([this] { fInnerHTMLSelectionOnly = false; });
    return GetInnerHTML();
}

UString THtDocument::GetSelectedText() {
    if (!Selection || Selection->Empty()) return UString();
    const TDocSelection* sel = Selection.get();
    const TElement* last = sel->RealEndElement();
    UString r;
    bool breakPending = false;
    for (TElement* e = sel->RealStartElement(); e; e = e->NextElement()) {
        // Past the end only the inside of an end cell can still be selected.
        if (e->Index > last->Index && !HtInside(e, last)) break;
        if (!sel->InSelection(e)) continue;
        if (e->IsLineBreak()) {
            r += u"\r\n";
            breakPending = false;
        } else if (TTextElement* t = AsText(e)) {
            if (breakPending) r += u"\r\n";
            breakPending = false;
            r += t->SelectedText();
        } else {
            const TDisplayStyle d = DisplayOf(e);
            // A break separates blocks; none goes before the first text.
            if (!r.empty() && (d == dsBlock || d == dsTable || d == dsTableRow || d == dsListItem || d == dsFlex))
                breakPending = true;
            // Cells are set apart by a space; none goes before the first.
            if (d == dsTableCell && !r.empty()) r += u' ';
        }
    }
    return r;
}

}  // namespace qmt
