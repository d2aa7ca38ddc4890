// Line blocks: the chain links of a flow, navigation across nested flows,
// and the break and white-space answers line building asks.
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htmlpars/internal.h"
#include "rtl/exceptions.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// --- Linking

void THtLineBlock::SetNextBlock(THtLineBlock* Value) {
    Assert(Value != this, "A line block cannot follow itself");
    if (fNextBlock == Value) return;
    if (fNextBlock && fNextBlock->fPreviousBlock == this) fNextBlock->fPreviousBlock = nullptr;
    fNextBlock = Value;
    if (Value && Value->fPreviousBlock != this) Value->SetPreviousBlock(this);
}

void THtLineBlock::SetPreviousBlock(THtLineBlock* Value) {
    Assert(Value != this, "A line block cannot follow itself");
    if (fPreviousBlock == Value) return;
    if (fPreviousBlock && fPreviousBlock->fNextBlock == this) fPreviousBlock->fNextBlock = nullptr;
    fPreviousBlock = Value;
    if (Value && Value->fNextBlock != this) Value->SetNextBlock(this);
}

void THtLineBlock::RemoveFromFlow() {
    if (TFlow* f = fFlow) {
        // The flow's ends and print window never point at a block outside its chain.
        const bool last = f->LastBlock == this;
        THtLineBlock* next = last ? nullptr : fNextBlock;
        if (f->FirstBlock == this) f->FirstBlock = next;
        if (last) f->LastBlock = f->FirstBlock ? fPreviousBlock : nullptr;
        if (f->FirstBlocktoPrint == this) f->FirstBlocktoPrint = next;
        if (f->LastBlocktoPrint == this) f->LastBlocktoPrint = next;
        if (f->FirstNonPrintedBlock == this) f->FirstNonPrintedBlock = next;
        if (f->fLastContentBlock == this) f->fLastContentBlock = nullptr;
        f->fBandIndex.reset();
        fFlow = nullptr;
    }
    if (fPreviousBlock && fPreviousBlock->fNextBlock == this) fPreviousBlock->fNextBlock = fNextBlock;
    if (fNextBlock && fNextBlock->fPreviousBlock == this) fNextBlock->fPreviousBlock = fPreviousBlock;
    fPreviousBlock = nullptr;
    fNextBlock = nullptr;
}

void THtLineBlock::UpdateFlags() {
    Flags = {};
    if (!E || !E->IsBlock()) return;
    Flags.Include(trfBlock);
    if (E->OutofFlow()) Flags.Include(trfOutofFlow);
}

TRectF THtLineBlock::RealRect() const {
    TRectF r = R();
    if (!E) return r;
    const float x = E->GetRealLeft(), y = E->GetRealTop();
    return TRectF{r.Left + x, r.Top + y, r.Right + x, r.Bottom + y};
}

int32_t THtLineBlock::VisibleLength() const {
    if (Flags.Contains(trfHidden)) return 0;
    if (E && E->IsReplacedElement()) return 1;
    return Count;
}

// --- Navigation

namespace {

// The first block of an element's own flow, nil when it has none.
THtLineBlock* OwnFirst(const TElement* E) { return E && E->SelfFlow ? E->SelfFlow->FirstBlock : nullptr; }
THtLineBlock* OwnLast(const TElement* E) { return E && E->SelfFlow ? E->SelfFlow->LastBlock : nullptr; }

}  // namespace

THtLineBlock* THtLineBlock::Next() const {
    if (THtLineBlock* b = OwnFirst(E)) return b;
    if (fFlow && fFlow->LastBlock != this && fNextBlock) return fNextBlock;
    if (!fFlow && fNextBlock) return fNextBlock;
    // Climb out of finished flows: the block after the container's own box.
    for (const TFlow* f = fFlow; f && f->Owner;) {
        const TElement* owner = f->Owner;
        THtLineBlock* box = owner->FirstRun();
        if (!box || !box->fFlow || box->fFlow == f) return nullptr;
        if (box->fFlow->LastBlock != box && box->fNextBlock) return box->fNextBlock;
        f = box->fFlow;
    }
    return nullptr;
}

THtLineBlock* THtLineBlock::Previous() const {
    if (fPreviousBlock) return fPreviousBlock->Last();
    for (const TFlow* f = fFlow; f && f->Owner;) {
        THtLineBlock* box = f->Owner->FirstRun();
        if (!box || !box->fFlow || box->fFlow == f) return nullptr;
        if (box->fPreviousBlock) return box->fPreviousBlock->Last();
        f = box->fFlow;
    }
    return nullptr;
}

THtLineBlock* THtLineBlock::Last() const {
    const THtLineBlock* b = this;
    // Each step goes one flow deeper, so the walk ends with the tree.
    while (THtLineBlock* l = OwnLast(b->E)) {
        if (l == b) break;
        b = l;
    }
    return const_cast<THtLineBlock*>(b);
}

bool THtLineBlock::IsLineElement() const { return IsText() || (E && E->IsLineElement()); }

namespace {

bool Shown(const THtLineBlock* B, const THtLineBlock* From) {
    if (B->Flags.Contains(trfHidden) || !B->IsLineElement()) return false;
    if (!B->InFlow() && B->E != From->E) return false;
    return !B->IsText() || B->IsLineBreak() || B->Count > 0;
}

}  // namespace

THtLineBlock* THtLineBlock::NextVisible() const {
    for (THtLineBlock* b = Next(); b; b = b->Next())
        if (Shown(b, this)) return b;
    return nullptr;
}

THtLineBlock* THtLineBlock::PreviousVisible() const {
    for (THtLineBlock* b = Previous(); b; b = b->Previous())
        if (Shown(b, this)) return b;
    return nullptr;
}

// --- Lines

namespace {

const TStyledHTMLNode* ContainerOf(const THtLineBlock* B) { return B->E ? B->E->Container : nullptr; }

// The line of B carried out to the flow of Outer through the inline-level
// containers between them; -1 when a block-level one is on the way.
int32_t LineIn(const THtLineBlock* B, const TStyledHTMLNode* Outer) {
    int32_t line = B->Line;
    for (const TStyledHTMLNode* c = ContainerOf(B); c && c != Outer;) {
        const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(c));
        if (!e || e->IsBlock() || e->Container == c) return -1;
        line = e->StartLine();  // an inline-level box sits on one line of its container
        c = e->Container;
    }
    return line;
}

}  // namespace

bool THtLineBlock::SameBlock(const THtLineBlock* Block) const {
    return Block && ContainerOf(this) == ContainerOf(Block);
}

bool THtLineBlock::SameLine(const THtLineBlock* Block) const {
    if (!Block) return false;
    const TStyledHTMLNode* a = ContainerOf(this);
    const TStyledHTMLNode* b = ContainerOf(Block);
    if (a == b) return Line == Block->Line;
    const int32_t inA = LineIn(Block, a);
    if (inA >= 0) return inA == Line;
    const int32_t inB = LineIn(this, b);
    return inB >= 0 && inB == Block->Line;
}

THtLineBlock* THtLineBlock::LineStart() const {
    const THtLineBlock* r = this;
    for (THtLineBlock* b = PreviousVisible(); b && !b->IsLineBreak() && b->SameLine(this); b = b->PreviousVisible())
        r = b;
    return const_cast<THtLineBlock*>(r);
}

THtLineBlock* THtLineBlock::LineEnd() const {
    if (IsLineBreak()) return const_cast<THtLineBlock*>(this);
    const THtLineBlock* last = this;
    for (THtLineBlock* b = NextVisible(); b && b->SameLine(this); b = b->NextVisible()) {
        // A break after a box ends the line with it.
        if (b->IsLineBreak()) return last->IsText() ? const_cast<THtLineBlock*>(last) : b;
        last = b;
    }
    return const_cast<THtLineBlock*>(last);
}

THtLineBlock* THtLineBlock::Nearestto(int32_t x) const {
    if (!E || E->LineBlocks.Count() == 0) return const_cast<THtLineBlock*>(this);
    const int32_t a = Round32(E->GetRealLeft());
    const THtLineBlocks& blocks = E->LineBlocks;
    const bool rtl = E->BaseStyle() && E->BaseStyle()->Direction == cdRTL;
    const float rx = float(x - a);
    // Only the element's blocks on this block's own line are candidates.
    THtLineBlock* first = nullptr;
    THtLineBlock* last = nullptr;
    for (int32_t i = 0; i < blocks.Count(); ++i) {
        THtLineBlock* b = blocks.GetBlock(i);
        if (b->Line != Line) continue;
        if (!first) {
            first = b;
            if (rtl ? rx > b->Left + b->Width : rx < b->Left) return b;
        }
        if (rx >= float(Trunc32(b->Left)) && rx <= float(Ceil(double(b->Left) + b->Width))) return b;
        last = b;
    }
    return last ? last : const_cast<THtLineBlock*>(this);
}

// --- White space and breaks

TWhiteSpace THtLineBlock::WhiteSpace() const {
    if (!E || !E->BaseStyle()) return wsNormal;
    if (E->IsLineBreak()) return wsPreLine;
    const TDisplayStyle d = DisplayOf(E);
    if (IsText() || d == dsInline || IsInlineBlockDisplay(d))
        return E->BaseStyle()->WhiteSpace;
    return wsNowrap;
}

bool THtLineBlock::CanBreakAfter() const { return Flags.Contains(trfBreakAfter) && WhiteSpace() != wsNowrap; }
bool THtLineBlock::CanBreakBefore() const { return Flags.Contains(trfBreakBefore) && WhiteSpace() != wsNowrap; }

// --- The blocks of an element

THtLineBlocks::THtLineBlocks() : THtObjectList(true) {
    static constexpr TListStorage kTreeStorage{htmlpars_internal::NodeMemoryAlloc, htmlpars_internal::NodeMemoryFree};
    SetStorage(&kTreeStorage);
}

namespace {

// A new block of E at the end of L, with nothing asked of E's style.
THtLineBlock* AppendBlock(THtLineBlocks& L, TElement* E) {
    auto* b = new THtLineBlock();
    b->E = E;
    L.Add(b);
    return b;
}

}  // namespace

THtLineBlock* THtLineBlocks::CreateBlock(TElement* E) {
    THtLineBlock* b = AppendBlock(*this, E);
    if (E && E->BaseStyle()) b->VAlign = E->BaseStyle()->VAlign;
    b->UpdateFlags();
    return b;
}

THtLineBlock* THtLineBlocks::Block(TElement* E, int32_t Index) {
    while (Count() < Index) CreateBlock(E);
    if (Count() > Index) return GetBlock(Index);
    // The block asked for is new: its caller sets its flags and alignment,
    // as it must those of a reused one, so they are not asked of the style here.
    return AppendBlock(*this, E);
}

THtLineBlock* THtLineBlocks::GetLineBlock(int32_t ALine) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (GetBlock(i)->Line == ALine) return GetBlock(i);
    return nullptr;
}

}  // namespace qmt
