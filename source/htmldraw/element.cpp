// The element: creation and destruction, the child list, navigation in
// document order, insertion with document-order keys, content changes,
// coordinates, character offsets, line geometry and the text-flag walk.
#include "htmldraw.h"
#include <cmath>
#include <typeinfo>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// --- Computed style, line blocks, lists

namespace {
class TElementStyleClassImpl : public TElementStyleClass {
public:
    using TElementStyleClass::TElementStyleClass;
    TBaseElementStyle* Create() const override { return new TElementStyle(); }
};
}  // namespace

// The function-local static is built on the first call, and its argument calls the base's
// StaticClass() first, so base descriptors exist before derived ones whatever the order of static
// initialisation across the program.
const TElementStyleClass& TElementStyle::StaticClass() {
    static const TElementStyleClassImpl cls("TElementStyle", &TBaseElementStyle::StaticClass());
    return cls;
}
const TElementStyleClass* TElementStyle::ClassType() const { return &StaticClass(); }

// The checked way to a child: a node that is not a TElement gives null, where _E() casts without a
// test.
TElement* TElementList::GetElement(int32_t Index) const { return dynamic_cast<TElement*>(GetNode(Index)); }

// --- Creation and destruction

const THtmlNodeClass& TElement::StaticClass() {
    static const THtmlNodeClassOf<TElement> cls("TElement", &TStyledHTMLNode::StaticClass());
    return cls;
}
const THtNodeClass* TElement::ClassType() const { return &StaticClass(); }

namespace {
std::atomic<uint64_t> ElementsMade{0};
}  // namespace

// Relaxed order is enough because the number stands alone: no other data is published through it,
// so a reader may only take it as a count.
uint64_t HtElementsMade() { return ElementsMade.load(std::memory_order_relaxed); }

void HtSubtreeUnstyled(THtNode* E) {
    // A styled subtree lies below styled ones only: the first that is not ends the walk.
    for (TElement* e = AsElement(E); e && e->Flags.Contains(efSubtreeStyled); e = AsElement(e->fParent))
        e->Flags.Exclude(efSubtreeStyled);
}

void TElement::AfterConstruction() {
    TStyledHTMLNode::AfterConstruction();
    ElementsMade.fetch_add(1, std::memory_order_relaxed);
    CreateStyle();
}

// The document is told first, while this element's members are still intact. A document is an
// element too and must not notify itself halfway through its own destruction, hence the comparison
// with this.
TElement::~TElement() {
    if (Document && Document != this) Document->NotifyElementDeleted(this);
    LineBlocks.Clear();
    SelfFlow.reset();
    delete Before;
    delete After;
    Before = nullptr;
    After = nullptr;
    // A shared style is its owner's to free.
    if (fStyleShared) fStyle = nullptr;
}

const TElementStyleClass* TElement::GetStyleClass() const { return &TElementStyle::StaticClass(); }

// The list is made on first demand, so a null fNodes means "no children yet". Code that only reads
// tests for null and does not call this, which would allocate a list for each leaf.
THtNodeList* TElement::GetNodes() {
    if (!fNodes) fNodes = new TElementList();
    return fNodes;
}

// Asks the class descriptor instead of using dynamic_cast, so the static_cast holds only if
// ClassType() reports the true class. N is dereferenced at once and must not be null.
TElement* AsElementByClass(THtNode* N) {
    static const rtl::TClass* const element = &TElement::StaticClass();
    return N->ClassType()->InheritsFrom(element) ? static_cast<TElement*>(N) : nullptr;
}

void TElement::SetParent(THtNode* Value) {
    TElement* p = AsElement(Value);
    // A shared style is the parent's: under a new parent it is that one's,
    // or it would outlive its owner.
    if (p && (fStyleShared || !fStyle) && p->fStyle != fStyle) SetStyle(p->fStyle, true);
    // The style is settled before the link changes. A null Value skips both blocks, so a detached
    // element keeps its style pointer and its Document.
    TStyledHTMLNode::SetParent(Value);
    if (p) {
        Document = p->Document;
        // The newcomer may not be styled yet, so the new parent and its ancestors can no longer
        // claim a fully styled subtree.
        HtSubtreeUnstyled(p);
    }
}

// Nothing is checked here: fNodes must exist, Index must be in range and the node must be a
// TElement. Callers test Count() first.
TElement* TElement::_E(int32_t Index) const { return static_cast<TElement*>(fNodes->Items(Index)); }

// The old style is freed only when it was owned and really changes; passing the current pointer
// just resets the ownership flag. A null style is not recorded as shared, so fStyleShared implies
// that fStyle is set.
void TElement::SetStyle(TBaseElementStyle* Value, bool Shared) {
    if (Value != fStyle && !fStyleShared) delete fStyle;
    fStyle = Value;
    fStyleShared = Shared && Value;
}

// The two directions differ: setting touches this element alone, while clearing also withdraws the
// subtree flag from it and its ancestors, since one uncalculated element spoils the claim for all
// of them.
void TElement::SetStyleCalculated(bool Value) {
    if (Value) {
        Flags.Include(efStyleCalculated);
    } else {
        Flags.Exclude(efStyleCalculated);
        HtSubtreeUnstyled(this);
    }
}

void TElement::CheckSelfFlow() {
    if (!SelfFlow) SelfFlow = std::make_unique<TFlow>(this);
}

const THtmlNodeClass* TElement::GetElementClass(const UString& Tag, THtmlNode*) { return HtGetElementClass(Tag); }

// --- Navigation

TElement* TElement::Next() const { return dynamic_cast<TElement*>(NextSibling()); }
TElement* TElement::Previous() const { return dynamic_cast<TElement*>(PreviousSibling()); }

// Document order is parent first, then children: the first child if there is one, otherwise the
// next sibling of the nearest node on the way up that has one. A next sibling that is not a
// TElement gives null and so ends a walk built on this.
TElement* TElement::NextElement() const {
    if (fNodes && fNodes->Count() > 0) return _E(0);
    for (const THtNode* n = this; n; n = n->fParent)
        if (THtNode* s = n->NextSibling()) return dynamic_cast<TElement*>(s);
    return nullptr;
}

// The mirror of NextElement(): what comes just before a node is the deepest last descendant of its
// previous sibling, or the parent when it is the first child.
TElement* TElement::PreviousElement() const {
    THtNode* p = PreviousSibling();
    if (!p) return dynamic_cast<TElement*>(fParent);
    while (p->fNodes && p->fNodes->Count() > 0) p = p->LastChild();
    return dynamic_cast<TElement*>(p);
}

// An invisible element is passed over but its children are still entered, because NextElement()
// goes down regardless. Each one is judged by its own Visible().
TElement* TElement::NextVisibleElement() const {
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (e->Visible()) return e;
    return nullptr;
}

namespace {

// A sibling that takes part in lines: no text, or text that shows something.
bool NonEmptySibling(const TElement* e, bool TextTest) {
    const auto* t = dynamic_cast<const TTextElement*>(e);
    // TextTest picks what counts as text: the element's own IsText(), or being a TTextElement.
    // What is not text by the chosen test counts as non-empty at once; line breaks and whitespace
    // are looked at only for text.
    const bool text = TextTest ? e->IsText() : t != nullptr;
    if (!text) return true;
    if (e->IsLineBreak() || (t && t->Empty)) return false;
    return !Trim(e->Content()).empty();
}

bool BlockDisplay(TDisplayStyle d) {
    return d == dsBlock || d == dsTable || d == dsTableRow || d == dsTableCell || d == dsListItem || d == dsFlex;
}

bool EmptyText(const TElement* e) {
    const auto* t = dynamic_cast<const TTextElement*>(e);
    return t && t->Empty;
}

}  // namespace

TElement* TElement::NextNonEmptySibling() const {
    for (TElement* e = Next(); e; e = e->Next())
        if (NonEmptySibling(e, true)) return e;
    return nullptr;
}

TElement* TElement::PreviousNonEmptySibling() const {
    for (TElement* e = Previous(); e; e = e->Previous())
        if (NonEmptySibling(e, false)) return e;
    return nullptr;
}

// Text qualifies whatever its display; anything else must be a replaced element with one of the
// inline displays. Invisible and out-of-flow elements are ruled out before either test.
bool TElement::IsLineElement() const {
    if (!Visible() || OutofFlow()) return false;
    if (IsText()) return true;
    if (!IsReplacedElement()) return false;
    const TDisplayStyle d = DisplayOf(this);
    return d == dsInline || d == dsInlineBlock || d == dsInlineFlex || d == dsInlineTable;
}

TElement* TElement::NextLineElement() const {
    for (TElement* e = NextElement(); e; e = e->NextElement()) {
        // Without a first run the element has no line blocks, so the search finds nothing in
        // content that has not been laid out.
        if (!e->Visible() || e->OutofFlow() || !e->FirstRun()) continue;
        if (e->IsText()) {
            if (!EmptyText(e)) return e;
            continue;
        }
        const TDisplayStyle d = DisplayOf(e);
        if (BlockDisplay(d)) continue;
        // Only a childless inline block or inline table stands for itself. One with children is
        // not returned, but the walk goes on into them.
        if ((d == dsInlineBlock || d == dsInlineTable) && e->Count() == 0) return e;
    }
    return nullptr;
}

TElement* TElement::PreviousLineElement() const {
    for (TElement* e = PreviousElement(); e; e = e->PreviousElement()) {
        if (!e->Visible() || e->OutofFlow() || !e->FirstRun()) continue;
        if (e->IsText()) {
            if (!EmptyText(e)) return e;
            continue;
        }
        const TDisplayStyle d = DisplayOf(e);
        if (BlockDisplay(d)) continue;
        if (d == dsInlineBlock && e->Count() == 0) return e;
    }
    return nullptr;
}

// --- Insertion and document-order keys

int64_t TElement::KeyBetween(int64_t Low, int64_t High) {
    // High below Low is the callers' sign that nothing follows: they pass Low - 1, and the new key
    // lands one whole unit past Low.
    if (High < Low) return Low + HtKeyUnit;
    // The midpoint to the nearest ten-thousandth, halves to even.
    const int64_t sum = Low + High;
    // Division cuts towards zero, so an odd sum leaves a half to settle. For 3 and 4 the sum is 7
    // and half is 3, which is odd and becomes 4; for 4 and 5 the sum is 9 and half stays 4. For a
    // sum of -7, -3 becomes -4. Between adjacent keys the result thus equals one of them, so keys
    // give an order but are not unique.
    int64_t half = sum / 2;
    if (sum % 2 != 0 && (half % 2 != 0)) half += sum > 0 ? 1 : -1;
    return half;
}

THtmlNode* TElement::AddChild(const THtmlNodeClass* ElementClass) {
    THtmlNode* n = TStyledHTMLNode::AddChild(ElementClass);
    TElement* e = AsElement(n);
    if (!e) return n;
    // Fresh keys are whole units apart, which leaves room for KeyBetween() to place later
    // insertions without renumbering. The cast comes before the multiplication so that the product
    // is formed in 64 bits.
    if (Document) e->Index = int64_t(Document->GenIndex()) * HtKeyUnit;
    if (StyleCalculated()) e->FindContainer();
    // A child without a style borrows this element's and does not own it. A child with its own
    // style inherits values instead, but only once this element's style has been calculated.
    if (!e->fStyle)
        e->SetStyle(fStyle, true);
    else if (StyleCalculated() && fStyle && !e->fStyleShared)
        e->fStyle->Inherit(*fStyle);
    return n;
}

void TElement::PrepareInsert(TElement* E) {
    if (!E) throw Exception(u"Element not found");
    // Inserting E below itself would make a cycle: refuse before anything moves.
    for (const THtNode* p = this; p; p = p->fParent)
        if (p == E) throw Exception(u"Cannot insert an element into itself or its descendants");
    // E leaves its old place before the callers look for neighbours. Otherwise, when E moves
    // within the same parent, it could be found as its own neighbour and its stale key would go
    // into the new one.
    if (THtNode* old = E->fParent) {
        if (old->fNodes) old->fNodes->Extract(E);
        E->fParent = nullptr;
    }
    // Text takes the new parent's style even if it had one of its own, which SetStyle() then
    // frees. Other elements keep their own style.
    if (E->IsText() || !E->fStyle) E->SetStyle(fStyle, true);
}

// The last step of each insertion: E is already in the child list, so linking the parent and then
// rebinding sees the final ancestors. Rebinding before SetParent() would resolve against no parent
// at all.
void TElement::FinishInsert(TElement* E) {
    E->SetParent(this);
    // The moved subtree's containers and percentage bases pointed into its old ancestors.
    E->RebindSubtree();
}

TElement* TElement::Add(TElement* E) {
    PrepareInsert(E);
    // After the last descendant, before what follows this subtree.
    const TElement* last = this;
    while (last->fNodes && last->fNodes->Count() > 0) last = last->_E(last->fNodes->Count() - 1);
    const TElement* follow = nullptr;
    for (const THtNode* n = this; n && !follow; n = n->fParent)
        follow = dynamic_cast<const TElement*>(n->NextSibling());
    // With keys 20000 for the last descendant and 30000 for what follows, E gets 25000. With
    // nothing following, High is passed as Low - 1 and E gets 20000 + HtKeyUnit.
    E->Index = KeyBetween(last->Index, follow ? follow->Index : last->Index - 1);
    GetNodes()->Add(E);
    FinishInsert(E);
    return E;
}

TElement* TElement::InsertAfter(TElement* EAfter, TElement* E) {
    PrepareInsert(E);
    // A null EAfter means "as the first child": at stays 0 and the key is taken just after this
    // element's own.
    const TElement* ref = EAfter ? EAfter : this;
    const TElement* next = ref->NextElement();
    const int64_t key = KeyBetween(ref->Index, next ? next->Index : ref->Index - 1);
    THtNodeList* l = GetNodes();
    int32_t at = 0;
    if (EAfter) {
        const int32_t i = EAfter->fParent == this ? l->IndexOf(EAfter) : -1;
        if (i < 0) throw Exception(u"Element not found");
        at = i + 1;
    }
    E->Index = key;
    l->Insert(at, E);
    FinishInsert(E);
    return E;
}

TElement* TElement::InsertBefore(TElement* EBefore, TElement* E) {
    PrepareInsert(E);
    THtNodeList* l = GetNodes();
    const int32_t i = EBefore && EBefore->fParent == this ? l->IndexOf(EBefore) : -1;
    if (i < 0) throw Exception(u"Element not found");
    // When EBefore is the first child this is the parent itself, so E still sorts after its
    // parent: keys 10000 and 20000 give 15000.
    const TElement* prev = EBefore->PreviousElement();
    E->Index = prev ? KeyBetween(prev->Index, EBefore->Index) : EBefore->Index - HtKeyUnit;
    l->Insert(i, E);
    FinishInsert(E);
    return E;
}

THtmlNode* TElement::AddHTML(const UString& HTML) {
    THtmlNode* r = TStyledHTMLNode::AddHTML(HTML);
    // The parsed nodes arrive without computed styles, so the document recalculates at once
    // instead of waiting for the next layout.
    if (Document) Document->RecalcStyles();
    return r;
}

// --- Content changes

namespace {
void MarkLayout(THtDocument* D) {
    if (!D) return;
    D->NeedRecalc = true;
    D->NeedRepaint = true;
}
}  // namespace

// Sizes set by the user and the processed mark belong to the old content and are dropped before
// parsing. The element is still used after the base call, for StyleChanged() and its Document, so
// it must outlive the replacement, the outer one included.
void TElement::ReplaceMarkup(const UString& s, bool Outer) {
    FUserWidth = 0;
    FUserHeight = 0;
    Flags.Exclude(efSelfStyleProcessed);
    if (Outer)
        TStyledHTMLNode::SetOuterHTML(s);
    else
        TStyledHTMLNode::SetInnerHTML(s);
    StyleChanged();
    MarkLayout(Document);
}

void TElement::SetInnerHTML(const UString& s) { ReplaceMarkup(s, false); }

void TElement::SetOuterHTML(const UString& s) { ReplaceMarkup(s, true); }

void TElement::SetInnerText(const UString& s) {
    TStyledHTMLNode::SetInnerText(s);
    MarkLayout(Document);
}

void TElement::SetSelfStyle(const UString& s) {
    TStyledHTMLNode::SetSelfStyle(s);
    Flags.Exclude(efSelfStyleProcessed);
}

void TElement::StyleChanged() {
    SetStyleCalculated(false);
    if (Document) Document->SetChanged(true);
    if (!fParent || !fParent->fNodes) return;
    // Sibling combinators read this element: the next element may match
    // otherwise now, and with rules that reach further every later one.
    const bool all = Document && Document->Styles && Document->Styles->HasFarSiblings;
    const THtNodeList* l = fParent->fNodes;
    // Starts behind this element. If NodeIndex() gives -1, i is 0 and the test i > 0 ends the loop
    // before it touches unrelated siblings.
    for (int32_t i = NodeIndex() + 1; i > 0 && i < l->Count(); ++i) {
        TElement* e = AsElement(l->GetNode(i));
        if (!e) continue;
        e->SetStyleCalculated(false);
        const UString& t = e->fTag;
        // Nodes with an empty tag or one starting with "!" do not count as the next element, so
        // the loop marks them and goes on. With siblings text, !--, p, p after this one, it stops
        // after the first p unless far-reaching rules exist.
        if (!all && !t.empty() && t[0] != u'!') break;
    }
}

void TElement::ResetStyle() {
    TStyledHTMLNode::ResetStyle();
    // A shared style belongs to another element, so writing the body's colours into it would
    // restyle the owner as well.
    if (!fStyle || !Document || fStyleShared) return;
    if (TElement* body = AsElement(Document->BodyElement); body && body != this && body->BaseStyle()) {
        fStyle->fTextColor = body->BaseStyle()->fTextColor;
        fStyle->TextStyle = body->BaseStyle()->TextStyle;
    }
}

void TElement::ChangeNotification(TElement* E, THtChangeOperation Operation, int32_t Param) {
    // The notice climbs unchanged from parent to parent until an override handles it; at the root
    // it ends without effect.
    if (TElement* p = GetParentElement()) p->ChangeNotification(E, Operation, Param);
}

void TElement::CanvasClassChanged() {}

// --- Coordinates

namespace {

bool Dragged(const TStyledHTMLNode* e) { return e->Flags.Contains(efDrag) && e->Flags.Contains(efDragMoved); }


// The nearest block or inline-block ancestor, or the container.
const TStyledHTMLNode* AbsoluteReference(const TStyledHTMLNode* e) {
    for (const TStyledHTMLNode* p = e->StyledParent(); p; p = p->StyledParent())
        if (p->IsBlockOrInlineBlock()) return p;
    return e->Container;
}

int32_t ScrollX(const TStyledHTMLNode* c) {
    const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(c));
    return e && e->fOverflow ? e->fOverflow->HOffset() : 0;
}
int32_t ScrollY(const TStyledHTMLNode* c) {
    const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(c));
    return e && e->fOverflow ? e->fOverflow->VOffset() : 0;
}

}  // namespace

float HtContentLeft(const TStyledHTMLNode* C, float RealLeft) {
    // Scrolling moves the content against its box, hence the minus. With RealLeft 100, an outer
    // left of 20, a delta of 5 and a scroll offset of 30, the content starts at 95.
    return RealLeft + C->OuterRect.Left + C->LeftDelta - ScrollX(C);
}

float HtContentTop(const TStyledHTMLNode* C, float RealTop) {
    return RealTop + C->OuterRect.Top + C->TopDelta - ScrollY(C);
}

namespace {

// The content origin of the container C: pinned while C's lines are laid out.
float ContainerContentLeft(const TStyledHTMLNode* C) {
    const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(C));
    return e && e->fOriginPins > 0 ? e->fPinnedContentLeft : HtContentLeft(C, C->GetRealLeft());
}

float ContainerContentTop(const TStyledHTMLNode* C) {
    const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(C));
    return e && e->fOriginPins > 0 ? e->fPinnedContentTop : HtContentTop(C, C->GetRealTop());
}

}  // namespace

bool HtPinnedStaticOrigin(const TElement* E, const TElement* C, float& X, float& Y) {
    // A shortcut that must give what RealLeftOf() and RealTopOf() would. Each condition rules out
    // a case where they do more than add to the container's origin: another position, dragging,
    // text, own pins, or an active stamp cache. On false, X and Y are left untouched and the
    // caller has to take the long way.
    if (C->fOriginPins == 0 || E->Container != C || C == E || E->fOriginPins > 0 || !E->fStyle ||
        E->fStyle->fPosition != epStatic || Dragged(E) || E->IsText() || (E->Document && E->Document->OriginStamp != 0))
        return false;
    X = C->fPinnedContentLeft;
    Y = C->fPinnedContentTop;
    if (E->fStyle->Float == fNone) Y += C->VDelta;
    return true;
}

// Pins win, then the cached value, then the computation, which climbs through the containers by
// calling this again. A cached value holds only while the document's stamp is the same, so a new
// stamp invalidates the whole tree without a walk. Stamp 0 means no caching.
float TElement::GetRealLeft() const {
    if (fOriginPins > 0) return fPinnedLeft;
    const uint64_t stamp = Document ? Document->OriginStamp : 0;
    if (stamp != 0 && fRealLeftStamp == stamp) return fRealLeft;
    const float x = RealLeftOf();
    if (stamp != 0) {
        fRealLeft = x;
        fRealLeftStamp = stamp;
    }
    return x;
}

float TElement::GetRealTop() const {
    if (fOriginPins > 0) return fPinnedTop;
    const uint64_t stamp = Document ? Document->OriginStamp : 0;
    // Top has a stamp of its own because either coordinate may be asked for alone; a common one
    // would declare the other fresh before it was computed.
    if (stamp != 0 && fRealTopStamp == stamp) return fRealTop;
    const float y = RealTopOf();
    if (stamp != 0) {
        fRealTop = y;
        fRealTopStamp = stamp;
    }
    return y;
}

// Returns the origin that OuterRect is measured from, not the element's own edge: callers add
// OuterRect themselves. The container's content origin is the base, and the position then decides
// whether it is kept or replaced.
float TElement::RealLeftOf() const {
    const TStyledHTMLNode* c = Container;
    float base = 0;
    if (c && c != this) base = ContainerContentLeft(c);
    if (IsText() || !fStyle) return base;
    const float dx = Dragged(this) && Document ? Document->DragX : 0;
    switch (PositionOf(this)) {
        case epRelative: return base + dx;
        case epFixed: return (Document ? -float(Document->DocOffsetX) : 0) + dx;
        case epRunning: return Document ? -float(Document->PageMargins[0]) : 0;
        case epAbsolute: {
            const TStyledHTMLNode* ref = c;
            // With neither side given, the element stays near where it would have stood, so the
            // nearest block ancestor replaces the container as reference.
            if (fStyle->Left.GetAuto() && fStyle->Right.GetAuto()) ref = AbsoluteReference(this);
            if (!ref || ref == this) return base + dx;
            return ref->GetRealLeft() + ref->PaddingRect().Left + dx;
        }
        default: return base;
    }
}

float TElement::RealTopOf() const {
    const TStyledHTMLNode* c = Container;
    float base = 0;
    if (c && c != this) {
        base = ContainerContentTop(c);
        // The container's VDelta shifts its content in flow; floats are left out of it.
        // HtPinnedStaticOrigin() repeats this rule, so the two must change together.
        if (!fStyle || fStyle->Float == fNone) base += c->VDelta;
    }
    if (IsText() || !fStyle) return base;
    const float dy = Dragged(this) && Document ? Document->DragY : 0;
    const float offY = Document ? float(Document->DocOffsetY) : 0;
    switch (PositionOf(this)) {
        case epRelative: return base + dy;
        case epFixed: return -offY + dy;
        case epRunning: {
            if (!Document) return base;
            if (fStyle->RunningBlock == u"heading") return -float(Document->PageMargins[1]) - offY;
            // On paged output other running blocks sit at the foot: a page height of 1000 with
            // margins [1] = 50 and [3] = 40 gives 1000 - 40 - 50 = 910, less the document offset.
            if (Document->Paged)
                return float(Document->PageHeightPixels - Document->PageMargins[3] - Document->PageMargins[1]) - offY;
            return base - offY;
        }
        case epAbsolute: {
            if (fStyle->Top.GetAuto() && fStyle->Bottom.GetAuto()) {
                const TStyledHTMLNode* ref = AbsoluteReference(this);
                if (ref && ref != this) return ref->GetRealTop() + ref->PaddingRect().Top + ref->VDelta + dy;
            }
            if (!c || c == this) return base + dy;
            const TStyledHTMLNode* ap = AbsoluteParent();
            return c->GetRealTop() + c->PaddingRect().Top + (ap ? ap->VDelta : 0) + dy;
        }
        default: return base;
    }
}

// Differs from GetRealLeft() only for fixed and running elements, where the drag offset is left
// out and a running one also takes the document offset.
float TElement::GetSurfaceLeft() const {
    if (!Document || !fStyle || IsText()) return GetRealLeft();
    switch (PositionOf(this)) {
        case epFixed: return -float(Document->DocOffsetX);
        case epRunning: return -float(Document->DocOffsetX) - float(Document->PageMargins[0]);
        default: return GetRealLeft();
    }
}

float TElement::GetSurfaceTop() const {
    if (!Document || !fStyle || IsText()) return GetRealTop();
    const float offY = float(Document->DocOffsetY);
    switch (PositionOf(this)) {
        case epFixed: return -offY;
        case epRunning:
            if (fStyle->RunningBlock == u"heading") return -offY - float(Document->PageMargins[1]);
            return float(Document->PageHeightPixels - Document->PageMargins[3]) - offY;
        default: return GetRealTop();
    }
}

// The document offset added here cancels the one subtracted for fixed elements: with an offset of
// 200, a rectangle at 10 and scale 1, -200 + 10 + 200 gives 10 at any scroll position.
TPoint TElement::AbsolutePosition() const {
    const TRectF r = Rects(0);
    const float s = Document && Document->Surface ? Document->Surface->ScaleFactor() : 1;
    const float ox = Document ? float(Document->DocOffsetX) : 0;
    const float oy = Document ? float(Document->DocOffsetY) : 0;
    return TPoint{MathRound(GetSurfaceLeft() + r.Left * s + ox), MathRound(GetSurfaceTop() + r.Top * s + oy)};
}

TPoint TElement::ClienttoDocument(const TPoint& P) const {
    return TPoint{Round32(GetRealLeft() + P.X + OuterRect.Left), Round32(GetRealTop() + P.Y + OuterRect.Top)};
}

TPoint TElement::ClientToDestCanvas(const TPoint& P) const {
    const float ox = Document ? float(Document->DocOffsetX) : 0;
    const float oy = Document ? float(Document->DocOffsetY) : 0;
    if (!Document || !Document->Surface) return TPoint{Round32(GetRealLeft() + P.X + ox), Round32(GetRealTop() + P.Y + oy)};
    return TPoint{Document->Surface->Scale(GetRealLeft() + P.X + ox), Document->Surface->Scale(GetRealTop() + P.Y + oy)};
}

bool TElement::IsFixed() const {
    auto fixed = [](const TStyledHTMLNode* e) {
        const TElementPosition p = PositionOf(e);
        return p == epFixed || p == epRunning;
    };
    if (fixed(this)) return true;
    // Containers matter only when the document holds fixed content.
    if (!Document || !Document->HasFixedAttachment) return false;
    // A container that is its own container ends the chain; it is not tested itself, and without
    // this stop the loop would not end.
    for (const TStyledHTMLNode* c = Container; c && c->Container != c; c = c->Container)
        if (fixed(c)) return true;
    return false;
}

int32_t TElement::GetScrollLeft() const { return fOverflow ? fOverflow->HOffset() : 0; }
int32_t TElement::GetScrollTop() const { return fOverflow ? fOverflow->VOffset() : 0; }
// Without an overflow object there is nothing to scroll: the setters ignore the value and the
// getters report 0.
void TElement::SetScrollLeft(int32_t Value) {
    if (fOverflow) fOverflow->SetHOffset(Value);
}
void TElement::SetScrollTop(int32_t Value) {
    if (fOverflow) fOverflow->SetVOffset(Value);
}

// --- Character offsets

int32_t TElement::AbsoluteLinePosition() const {
    if (!Document) return 0;
    int32_t sum = 0;
    // Adds up what each element before this one in document order contributes, the document itself
    // included. Each call walks from the start, so calling it for every element costs quadratic
    // time.
    for (const TElement* e = Document; e && e != this; e = e->NextElement()) sum += e->AbsolutePositionDelta();
    return sum;
}

// Counts tagged elements from 1; the document is 0. An element without a tag gets the number of
// the last tag before it: in html, body, text, p the text is 2 and p is 3.
int32_t TElement::AbsoluteTagIndex() const {
    if (!Document || Document == this) return 0;
    int32_t n = 0;
    for (const TElement* e = Document->NextElement(); e; e = e->NextElement()) {
        if (!e->fTag.empty()) ++n;
        if (e == this) return n;
    }
    return n;
}

// --- Line geometry

int32_t TElement::StartLine() const { return LineBlocks.Count() > 0 ? LineBlocks.GetBlock(0)->Line : 0; }

int32_t TElement::EndLine() const {
    const int32_t n = LineBlocks.Count();
    if (n == 0) return StartLine();
    // Hidden blocks at the end do not count as lines. The loop stops above block 0, which is the
    // answer even when it is hidden too.
    for (int32_t i = n - 1; i > 0; --i)
        if (!LineBlocks.GetBlock(i)->Flags.Contains(trfHidden)) return LineBlocks.GetBlock(i)->Line;
    return LineBlocks.GetBlock(0)->Line;
}

THtLineBlock* TElement::FirstRun() const { return LineBlocks.Count() > 0 ? LineBlocks.GetBlock(0) : nullptr; }
THtLineBlock* TElement::LastRun() const {
    // The last text inside, found walking the subtree backwards.
    std::vector<std::pair<const THtNode*, int32_t>> stack{{this, Count() - 1}};
    while (!stack.empty()) {
        auto& [parent, i] = stack.back();
        if (i < 0) {
            stack.pop_back();
            continue;
        }
        // The index steps down before the stack can grow: emplace_back() may move the pairs, after
        // which parent and i would refer to freed memory. Neither may be used below that call.
        THtNode* c = parent->GetNode(i--);
        if (TTextElement* t = AsText(c)) return t->LastRun();
        if (c && c->Count() > 0) stack.emplace_back(c, c->Count() - 1);
    }
    return FirstRun();
}

TRectF TElement::Rects(int32_t Line) const {
    TRectF r = BorderRect;
    if (DisplayOf(this) != dsInline || !fStyle) return r;
    const auto* c = dynamic_cast<const TElement*>(Container);
    TFlow* f = c && c != this ? c->SelfFlow.get() : nullptr;
    const int32_t start = StartLine();
    // An inline element is measured per line only when it has an opening and a closing block and
    // the line lies inside the container's flow. Otherwise the border rectangle serves, still
    // widened by the vertical padding below.
    if (LineBlocks.Count() >= 2 && f && start >= 0 && start + Line < f->LineCount() && Line >= 0) {
        const THtLineBlock* first = LineBlocks.GetBlock(0);
        const TLineInfo& l0 = *f->GetLine(start);
        const TLineInfo& ln = *f->GetLine(start + Line);
        r = first->R();
        if (Line > 0) {
            // Keeps the distance between baseline and top the same as on the first line. With l0.Y
            // 20, ascent 12 and first->Top 22, the top is 10 above the baseline; on a line with Y
            // 40 and ascent 12 the baseline is 52, so the top is 42.
            r.Top = ln.Y + ln.Ascent - (std::max(first->Ascent, l0.Ascent) + l0.Y - first->Top);
            r.Bottom = r.Top + InnerHeight;
            r.Left = float(ln.LeftOffset);
        }
        // On every line but the last the box runs to the end of the line's content; on the last it
        // ends with the closing block.
        if (start + Line < EndLine())
            r.Right = float(ln.LeftOffset + ln.Width);
        else {
            const THtLineBlock* close = LineBlocks.GetBlock(1);
            r.Right = close->Left + close->Width;
        }
    }
    r.Top -= fStyle->Padding[0].GetFPixels();
    r.Bottom += fStyle->Padding[2].GetFPixels();
    return r;
}

TPointF TElement::CharPoint(int32_t CharIndex, bool) {
    TPointF p{float(GetPageX()), float(GetPageY())};
    const TDisplayStyle d = DisplayOf(this);
    if (d == dsInline || d == dsInlineBlock || d == dsInlineTable) {
        const TRectF r = Rects(0);
        // An inline box has only two places for a caret: index 0 or 1 is its left edge, anything
        // higher is one pixel past its right edge. The height comes from the line it starts on.
        p.X = CharIndex < 2 ? GetRealLeft() + r.Left : GetRealLeft() + r.Right + 1;
        const TStyledHTMLNode* c = Container ? Container : this;
        const auto* ce = dynamic_cast<const TElement*>(c);
        const int32_t start = StartLine();
        if (ce && ce->SelfFlow && start >= 0 && start < ce->SelfFlow->LineCount())
            p.Y = float(c->GetPageY()) + ce->SelfFlow->GetLine(start)->Y;
        else
            p.Y = float(c->GetPageY()) + InnerRect().Top;
    }
    return p;
}

void TElement::ResetForLayout() {
    StartPage = -1;
    Flags.Exclude(efPBBeforeProcessed);
    Flags.Exclude(efPBAfterProcessed);
    // The first block stays even if hidden, so the chain is not emptied here. The loop relies on
    // RemoveFromFlow() moving LastBlock back.
    if (TFlow* f = SelfFlow.get()) {
        // Blocks collapsed away at the end leave the chain.
        while (f->LastBlock && f->LastBlock != f->FirstBlock && f->LastBlock->Flags.Contains(trfHidden))
            f->LastBlock->RemoveFromFlow();
        f->FirstNonPrintedBlock = f->FirstBlock;
    }
    if (THtLineBlock* b = FirstRun()) b->Flags.Exclude(trfProcessed);
}

namespace {

// Resets Root and what it shows for layout, except the subtrees below it
// that the box pass SkipPass (0: none) reset already.
void ResetSubtreeForLayout(TElement* Root, uint64_t SkipPass) {
    // A skipped element is not entered either, so its whole subtree must have been reset in that
    // pass. Root itself is reset regardless.
    auto skipped = [SkipPass](const TElement* e) { return SkipPass != 0 && e->fLayoutResetPass == SkipPass; };
    // A loop: trees built through the API may nest deeper than parsing allows.
    std::vector<TElement*> pending{Root};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        e->ResetForLayout();
        // The stack hands out the last entry first, so After goes in first, the children backwards
        // and Before last: the reset then runs in document order. Children with display none are
        // left alone with all they contain.
        if (auto* a = dynamic_cast<TElement*>(e->After); a && !skipped(a)) pending.push_back(a);
        for (int32_t i = e->Count() - 1; i >= 0; --i) {
            TElement* c = e->_E(i);
            if (c && !skipped(c) && DisplayOf(c) != dsNone) pending.push_back(c);
        }
        if (auto* b = dynamic_cast<TElement*>(e->Before); b && !skipped(b)) pending.push_back(b);
    }
}

}  // namespace

void TElement::BeforeCalcLayout() { ResetSubtreeForLayout(this, 0); }

// Meant to follow a box pass, whose number marks the subtrees already done. Without a document the
// number is 0 and everything is reset.
void TElement::ResetNotBoxedForLayout() { ResetSubtreeForLayout(this, Document ? Document->fBoxPass : 0); }

// --- Text flags

void TElement::SetTextFlag(THtTextFlag TextFlag, bool Value, bool RecursiveUp, bool RecursiveDown,
                           const TStyledHTMLNode* StopElement) {
    // Only text elements carry the flag; others are passed through so that the walk reaches the
    // text inside them.
    auto apply = [&](TElement* e) {
        if (auto* t = dynamic_cast<TTextElement*>(e)) {
            if (Value)
                t->TextFlags.Include(TextFlag);
            else
                t->TextFlags.Exclude(TextFlag);
        }
    };
    apply(this);
    if (this == StopElement) return;
    if (RecursiveUp)
        for (TElement* p = GetParentElement(); p; p = p->GetParentElement()) apply(p);
    if (!RecursiveDown) return;
    std::vector<TElement*> pending;
    auto pushChildren = [&](TElement* e) {
        if (auto* a = dynamic_cast<TElement*>(e->After)) pending.push_back(a);
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = e->_E(i)) pending.push_back(c);
        if (auto* b = dynamic_cast<TElement*>(e->Before)) pending.push_back(b);
    };
    pushChildren(this);
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        apply(e);
        // StopElement receives the flag but its descendants do not; the walk goes on with the
        // elements after it.
        if (e != StopElement) pushChildren(e);
    }
}

}  // namespace qmt
