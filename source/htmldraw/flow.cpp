// The flow of a block container: the chain of its line blocks, their
// preferred widths, and line filling beside the floats.
#include "htmldraw.h"
#include <algorithm>
#include <bit>
#include <limits>
#include "htmldraw/internal.h"
#include "rtl/exceptions.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// How often a line moves down beside floats before it goes below them all.
constexpr int32_t HtMaxLineMoves = 8;

const TBaseElementStyle* StyleOf(const TElement* E) { return E ? E->BaseStyle() : nullptr; }

// In-flow text that does not break the line: most blocks of a flow, which
// line filling takes by a shorter way.
bool PlainText(THtTextRunFlags F) { return HtInFlowText(F) && !F.Contains(trfLineBreak); }

bool BreakWord(const TElement* E) {
    const TBaseElementStyle* s = StyleOf(E);
    return s && s->WordWrap == wwBreakWord;
}

// Ends a line of break-word text at Candidate, split so that its first part
// fits Room when it is text of more than one character: the room is what the
// line leaves from where the block starts, and a block of which not even one
// character fits stays whole. The block that ends the line.
THtLineBlock* SplitCandidate(TFlow& Flow, THtLineBlock* Candidate, float Room, THtLineBlock* LineFirst) {
    TTextElement* text = AsText(Candidate->E);
    if (!text || !Candidate->IsText() || Candidate->Count < 2)
        return Candidate == LineFirst ? Candidate : Candidate->PreviousBlock();
    THtLineBlock* rest = text->SplitBlock(Candidate, Room);
    if (rest != Candidate && Flow.LastBlock == Candidate) Flow.LastBlock = rest;
    return Candidate;
}

// Paged output: a page break asked for before or after B's element, not yet
// handled in this pass. Text shares its parent's style and breaks nothing.
bool PendingPageBreak(const THtLineBlock* B, bool After) {
    const TElement* E = B->E;
    if (!E || B->IsText() || E->IsText() || !E->BaseStyle()) return false;
    // An inline element breaks before its opening marker and after its closing one.
    if (B->Flags.Contains(After ? trfInlineStart : trfInlineEnd)) return false;
    const TBaseElementStyle* s = E->BaseStyle();
    return After ? s->PageBreakAfter == pbAlways && !E->Flags.Contains(efPBAfterProcessed)
                 : s->PageBreakBefore == pbAlways && !E->Flags.Contains(efPBBeforeProcessed);
}

// The preferred widths of an in-flow inline block B after P, the last
// content block before it: W joins the line's maximum; M, what B needs
// unbroken, joins the current unbreakable stretch or starts the next.
inline void AddInlineWidths(TFlow& Flow, const THtLineBlock* B, const THtLineBlock* P, float W, float M,
                            TFlow::TBlockAnswers A) {
    Flow.fTempMaxWidth += W;
    const THtTextRunFlags f = B->Flags;
    const bool joined = A.OwnerKeepsLines ||
                        ((!f.Contains(trfBreakBefore) || (P && P->Flags.Contains(trfProhibitRightBreak))) &&
                         (f.Contains(trfProhibitLeftBreak) || !P || !P->Flags.Contains(trfBreakAfter)));
    if (joined)
        Flow.fTempMinWidth += M;
    else {
        Flow.MinWidth = std::max(Flow.MinWidth, Flow.fTempMinWidth);
        Flow.fTempMinWidth = M;
    }
}

// The width a text block needs unbroken: none for text that breaks anywhere.
float UnbrokenWidth(const THtLineBlock* B, TFlow::TBlockAnswers A) { return A.BreaksAnywhere ? 0 : B->Width; }

// Whether B takes part in the line: in flow and no inline marker, by one
// test of the flags word.
bool ContentBlock(const THtLineBlock* B) {
    return (B->Flags * THtTextRunFlags{trfOutofFlow, trfInlineStart, trfInlineEnd}).Empty();
}

// Whether a collapsible space after P collapses into it: P is a block or a
// collapsible space itself. Inline, as AddBlock's short way asks it.
[[gnu::always_inline]] inline bool CollapsesSpaceAfter(const THtLineBlock* P) {
    return !(P->Flags * THtTextRunFlags{trfBlock, trfCollapsible}).Empty();
}

// Whether B is a free block (in no flow, no link before it) that can follow
// Last, the chain's end, by two links: the usual case of every block added.
[[gnu::always_inline]] inline bool FreeAfterChainEnd(const THtLineBlock* Last, const THtLineBlock* B) {
    return Last && Last != B && !Last->fNextBlock && !B->fFlow && !B->fPreviousBlock;
}
// Links B, a free block, after Last, the chain's end of F.
[[gnu::always_inline]] inline void LinkFreeBlock(TFlow& F, THtLineBlock* Last, THtLineBlock* B) {
    B->fFlow = &F;
    B->fNextBlock = nullptr;
    Last->fNextBlock = B;
    B->fPreviousBlock = Last;
}

// Links Blocks[0..Count) in order after the chain's end of F, each taken
// out of the flow it is in first. Mostly they are free blocks after a
// chain end that keeps them: two links each, with the chain's end in a
// local, and the last content block found once for the whole run.
void LinkAtEnd(TFlow& F, THtLineBlock* const* Blocks, int32_t Count) {
    THtLineBlock* last = F.LastBlock;
    int32_t i = 0;
    while (i < Count) {
        THtLineBlock* B = Blocks[i];
        if (!FreeAfterChainEnd(last, B)) {
            // The general way: out of its flow (which may move the flow's
            // ends), then linked by the setters.
            F.LastBlock = last;
            if (B->fFlow) B->RemoveFromFlow();
            last = F.LastBlock;
            B->fFlow = &F;
            B->fNextBlock = nullptr;
            if (last)
                last->SetNextBlock(B);
            else
                F.FirstBlock = B;
            last = B;
            ++i;
            continue;
        }
        // A free block after the chain's end, and every free one after it:
        // the block linked last ends the chain, so two links each.
        do {
            LinkFreeBlock(F, last, B);
            last = B;
        } while (++i < Count && !(B = Blocks[i])->fFlow && !B->fPreviousBlock);
    }
    F.LastBlock = last;
    for (int32_t j = Count - 1; j >= 0; --j)
        if (ContentBlock(Blocks[j])) {
            F.fLastContentBlock = Blocks[j];
            break;
        }
}

[[gnu::noinline]] void DropBandIndex(TFlow& F) { F.fBandIndex.reset(); }

// TFlow::AddBlock for every block but plain text after content. Out of
// line, so that AddBlock's short way saves no registers for this one.
[[gnu::noinline]] bool AddOtherBlock(TFlow& F, THtLineBlock* ABlock, TFlow::TBlockAnswers A) {
    if (ABlock->fFlow) ABlock->RemoveFromFlow();
    THtLineBlock* P = F.fLastContentBlock;
    THtTextRunFlags& f = ABlock->Flags;
    if (f.Contains(trfCollapsible) && (!P || CollapsesSpaceAfter(P))) {
        ABlock->Width = 0;
        if ((f * THtTextRunFlags{trfBreakBefore, trfBreakAfter}).Empty() || !P || P->Flags.Contains(trfBreakAfter)) {
            f.Include(trfHidden);
            return false;
        }
    }
    const bool block = f.Contains(trfBlock);
    if (block && ABlock->InFlow()) {
        // White space just before a block-level box goes.
        for (THtLineBlock* c = F.LastBlock; c;) {
            THtLineBlock* prev = c->PreviousBlock();
            if (!c->InFlow() || c->Flags.Contains(trfInlineStart)) {
                c = prev;
                continue;
            }
            if (!c->Flags.Contains(trfCollapsible)) break;
            F.fTempMinWidth -= c->Width;
            F.fTempMaxWidth -= c->Width;
            c->Flags.Include(trfHidden);
            c->RemoveFromFlow();
            c = prev;
        }
    }
    LinkAtEnd(F, &ABlock, 1);

    if (ABlock->IsLineBreak()) {
        F.MinWidth = std::max(F.MinWidth, F.fTempMinWidth);
        F.MaxContentWidth = std::max(F.MaxContentWidth, F.fTempMaxWidth);
        F.fTempMinWidth = F.fTempMaxWidth = F.fTempFloatLeft = 0;
    }
    TElement* E = ABlock->E;
    // The horizontal deltas of a box; a text has none, and an inline
    // marker's width already holds its side's.
    auto deltas = [E] { return float(E->InnerDeltaX()) + float(E->OuterDeltaX()); };
    // Text shares its parent's style: the text of a float is in the float's
    // own flow and counts there like any text, not as the float's box.
    const bool floated = E && !ABlock->IsText() && IsFloated(E);
    if (block && !floated) {
        if (!ABlock->InFlow() || !E) return true;
        const float D = E->Flags.Contains(efText) ? 0 : deltas();
        F.fTempMinWidth = std::max(E->MinContentWidth + D, F.fTempMinWidth);
        F.MinWidth = std::max(F.fTempMinWidth, F.MinWidth);
        F.fTempMaxWidth = std::max({D + E->MaxContentWidth, F.fTempMaxWidth, F.fTempFloatLeft});
        F.MaxContentWidth = std::max(F.fTempMaxWidth, F.MaxContentWidth);
        F.fTempMinWidth = F.fTempMaxWidth = F.fTempFloatLeft = 0;
        return true;
    }
    float m, w;
    const TDisplayStyle d = E ? DisplayOf(E) : dsInline;
    const bool box = E && !ABlock->IsText() && (IsInlineBlockDisplay(d) || d == dsTable);
    const float D = (box || floated) && !E->Flags.Contains(efText) ? deltas() : 0;
    if (box) {
        m = D + E->MinContentWidth;
        w = std::max(D + E->MaxContentWidth, m);
    } else {
        w = ABlock->Width;
        m = UnbrokenWidth(ABlock, A);
    }
    if (floated) {
        if (!box) F.fTempFloatLeft += std::max(D + E->MaxContentWidth, w);
        F.fTempMaxWidth += w;
        return true;
    }
    AddInlineWidths(F, ABlock, P, w, m, A);
    return true;
}

}  // namespace

// Paged output: the element and its ancestors are not complete on this
// page, so the page driver makes another.
void LeaveForNextPage(TElement* E) {
    if (E->Document && E->Document->Paged) E->Document->LeftForNextPage.push_back(E);
    for (THtNode* n = E; n; n = n->Parent())
        if (TElement* e = AsElement(n)) e->Flags.Exclude(efCompletelyDrawn);
}

TFlow::TFlow(TElement* AContainer) : Owner(AContainer) {}

TFlow::~TFlow() { Unchain(); }

float TFlow::LineHeightOf(const TBaseElementStyle* S) {
    if (S == fLineHeightStyle) return fLineHeight;
    if (S == fOtherLineHeightStyle) return fOtherLineHeight;
    // The owner's style keeps the first slot; any other takes the second.
    const float h = ComputedLineHeight(S);
    if (!fLineHeightStyle || S == StyleOf(Owner)) {
        fLineHeightStyle = S;
        fLineHeight = h;
    } else {
        fOtherLineHeightStyle = S;
        fOtherLineHeight = h;
    }
    return h;
}

void TFlow::ForgetEarlierLineHeights() {
    const THtDocument* d = Owner ? Owner->Document : nullptr;
    const uint64_t pass = d ? d->fGeometryStamp : 0;
    if (pass != 0 && pass == fLineHeightPass) return;
    fLineHeightPass = pass;
    fLineHeightStyle = fOtherLineHeightStyle = nullptr;
}

void TFlow::Unchain() {
    THtLineBlock* b = FirstBlock;
    FirstBlock = LastBlock = FirstBlocktoPrint = LastBlocktoPrint = FirstNonPrintedBlock = nullptr;
    fLastContentBlock = nullptr;
    fBandIndex.reset();
    // Only blocks that know this flow belong to its chain.
    while (b && b->fFlow == this) {
        THtLineBlock* next = b->fNextBlock;
        b->fFlow = nullptr;
        b->fPreviousBlock = nullptr;
        b->fNextBlock = nullptr;
        b = next;
    }
}

void TFlow::Reset() {
    Unchain();
    ForgetEarlierLineHeights();
    fOwnerAnswers.Known = false;
    Line = 0;
    fLines.assign(1, TLineInfo{});
    const float indent = TextIndentPx(Owner);
    if (Owner) {
        TLineInfo& l = fLines[0];
        l.Height = LineHeightOf(StyleOf(Owner));
        const int32_t h = std::max(Round32(l.Height), 1);
        l.LeftOffset = Owner->GetLeft(0, h) + Round32(indent);
        l.RightOffset = Owner->GetRight(0, h);
    }
    fHeight = 0;
    StartY = 0;
    MinWidth = MaxContentWidth = fTempMinWidth = fTempMaxWidth = indent;
    fTempFloatLeft = 0;
    fX = indent;
    fY = float(StartY) + (Owner ? Owner->VDelta : 0);
    ContentWidth = Round32(MinWidth);
    ContentRect = TRectF{};
}

TFlow::TBlockAnswers TFlow::AnswersFor(const TElement* E) const {
    const TBaseElementStyle* os = StyleOf(Owner);
    const TWhiteSpace ows = os ? os->WhiteSpace : wsNormal;
    return {ows == wsNowrap || ows == wsPre, BreakWord(E) && WrapsLines(E->BaseStyle()->WhiteSpace)};
}

bool TFlow::AddBlock(THtLineBlock* ABlock) { return ABlock && AddBlock(ABlock, AnswersFor(ABlock->E)); }

bool TFlow::AddBlock(THtLineBlock* ABlock, TBlockAnswers Answers) {
    // Mostly there is no index to drop: a test instead of a store for every
    // block, and the dropping out of line, so that the short way below
    // keeps no registers for it.
    if (fBandIndex) [[unlikely]]
        DropBandIndex(*this);
    // P: the last block that takes part in the line, past floats, positioned
    // boxes and inline markers.
    THtLineBlock* P = fLastContentBlock;
    const THtTextRunFlags f = ABlock->Flags;
    // Most blocks are words and kept spaces of in-flow text, free, after a
    // chain end that keeps them: two links and their widths, past the steps
    // for collapsing, boxes, floats and line breaks.
    if (PlainText(f) && P && FreeAfterChainEnd(LastBlock, ABlock) &&
        (!f.Contains(trfCollapsible) || !CollapsesSpaceAfter(P))) {
        LinkFreeBlock(*this, LastBlock, ABlock);
        LastBlock = fLastContentBlock = ABlock;
        AddInlineWidths(*this, ABlock, P, ABlock->Width, UnbrokenWidth(ABlock, Answers), Answers);
        return true;
    }
    return AddOtherBlock(*this, ABlock, Answers);
}

bool TFlow::TWidthState::operator==(const TWidthState& Other) const {
    auto same = [](float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); };
    return same(MinWidth, Other.MinWidth) && same(MaxContentWidth, Other.MaxContentWidth) &&
           same(TempMinWidth, Other.TempMinWidth) && same(TempMaxWidth, Other.TempMaxWidth) &&
           same(TempFloatLeft, Other.TempFloatLeft) && LastContentFlags == Other.LastContentFlags &&
           HasLastBlock == Other.HasLastBlock && ChainEnds == Other.ChainEnds &&
           HasLastContent == Other.HasLastContent && OwnerWhiteSpace == Other.OwnerWhiteSpace;
}

TFlow::TWidthState TFlow::WidthState() const {
    TWidthState s;
    s.MinWidth = MinWidth;
    s.MaxContentWidth = MaxContentWidth;
    s.TempMinWidth = fTempMinWidth;
    s.TempMaxWidth = fTempMaxWidth;
    s.TempFloatLeft = fTempFloatLeft;
    s.HasLastBlock = LastBlock != nullptr;
    s.ChainEnds = !LastBlock || !LastBlock->fNextBlock;
    s.HasLastContent = fLastContentBlock != nullptr;
    s.LastContentFlags = fLastContentBlock ? fLastContentBlock->Flags.Bits() : 0;
    const TBaseElementStyle* os = StyleOf(Owner);
    s.OwnerWhiteSpace = os ? os->WhiteSpace : wsNormal;
    return s;
}

void TFlow::AppendBlocks(THtLineBlock* const* Blocks, int32_t Count, const TWidthState& After) {
    fBandIndex.reset();
    LinkAtEnd(*this, Blocks, Count);
    MinWidth = After.MinWidth;
    MaxContentWidth = After.MaxContentWidth;
    fTempMinWidth = After.TempMinWidth;
    fTempMaxWidth = After.TempMaxWidth;
    fTempFloatLeft = After.TempFloatLeft;
}

void TFlow::UpdateMinMax() {
    for (THtLineBlock* b = LastBlock; b && b != FirstBlock; b = b->PreviousBlock()) {
        if (!b->InFlow()) continue;
        if (b->Flags.Contains(trfCollapsible)) {
            fTempMinWidth -= b->Width;
            fTempMaxWidth -= b->Width;
            b->Flags.Include(trfHidden);
            b->Width = 0;
            continue;
        }
        if (!b->IsInlineMarker()) break;
    }
    MinWidth = std::max(fTempMinWidth, MinWidth);
    fTempMaxWidth = std::max(fTempFloatLeft, fTempMaxWidth);
    MaxContentWidth = std::max(fTempMaxWidth, MaxContentWidth);
}

void TFlow::NextLine() {
    const TLineInfo& cur = fLines[size_t(Line)];
    fY = float(Round32(double(fY) + cur.Height + cur.BottomMargin));
    fHeight = std::max(fHeight, fY);
    const THAlign align = cur.Align;
    ++Line;
    if (size_t(Line) >= fLines.size()) {
        // A flow past its first line mostly has a few: room for them at once.
        if (fLines.size() == fLines.capacity()) fLines.reserve(std::max<size_t>(8, 2 * fLines.size()));
        fLines.emplace_back();
    }
    TLineInfo& l = fLines[size_t(Line)];
    l = TLineInfo{};
    l.Y = fY;
    l.Align = align;
    l.Height = LineHeightOf(StyleOf(Owner));
    fX = 0;
}

void TFlow::UpdateContentRect(const TRectF& R) {
    if (R.Left < ContentRect.Left) ContentRect.Left = float(Trunc32(R.Left));
    if (R.Top < ContentRect.Top) ContentRect.Top = float(Trunc32(R.Top));
    if (R.Right > ContentRect.Right) ContentRect.Right = float(Ceil(R.Right));
    if (R.Bottom > ContentRect.Bottom) ContentRect.Bottom = float(Ceil(R.Bottom));
}

PLineInfo TFlow::GetLine(int32_t Index) {
    if (Index < 0 || Index >= LineCount()) throw Exception(u"flow line index out of range");
    return &fLines[size_t(Index)];
}

TElement* TFlow::GetLineElement(int32_t ALine, float x) {
    if (!Owner) return nullptr;
    TElement* best = nullptr;
    float bestDist = 10000;
    for (int32_t i = 0; i < Owner->Count(); ++i) {
        TElement* c = AsElement(Owner->GetNode(i));
        if (!c || !c->Visible() || IsPositionedOut(c)) continue;
        const int32_t s = c->StartLine();
        if (ALine < s || ALine > c->EndLine()) continue;
        const TRectF r = c->Rects(ALine - s);
        const float dist = x < r.Left ? r.Left - x : (x > r.Right ? x - r.Right : 0);
        if (dist < bestDist || (!best && dist <= bestDist)) {
            best = c;
            bestDist = dist;
        }
        if (dist == 0) break;
    }
    return best;
}

// --- Line filling

bool TFlow::CalcLines() {
    TElement* O = Owner;
    if (!O) return true;
    fBandIndex.reset();
    fOwnerAnswers.Known = false;
    const TBaseElementStyle* os = O->BaseStyle();
    const TWhiteSpace ws = os ? os->WhiteSpace : wsNormal;
    const bool wraps = WrapsLines(ws);
    bool result = false;

    ContentRect = TRectF{400000, 400000, -400000, -400000};
    const float startX = TextIndentPx(O);
    fX = startX;
    if (os && !os->TextIndent.GetAuto()) ContentRect.Left = std::min(fX, 400000.0f);
    fY = float(StartY);
    fHeight = 0;
    Line = 0;
    ContentWidth = Round32(startX);
    fLines.resize(1);
    ForgetEarlierLineHeights();
    fLines[0].Height = LineHeightOf(os);

    THtLineBlock* first = FirstNonPrintedBlock && FirstNonPrintedBlock->fFlow == this ? FirstNonPrintedBlock : FirstBlock;
    while (first && first->Flags.Contains(trfHidden)) first = NextInChain(first);
    FirstBlocktoPrint = first;
    LastBlocktoPrint = nullptr;
    if (!first) return true;  // an empty flow keeps its one line

    // Paged output: where the page ends, and whether it held content before this flow.
    THtDocument* doc = O->Document;
    const bool paged = doc && doc->Paged && !O->IsRunning();
    const bool hadContent = paged && doc->PageHasContent;
    const bool avoidInside = os && os->PageBreakInside == pbAvoid;
    // The flow stops for the next page: what stays ends the window of this one.
    auto stopAt = [&](THtLineBlock* Rest) {
        LastBlocktoPrint = Rest;
        fLines.resize(size_t(Line) + 1);
        return result;
    };

    int32_t avail = 0, offL = 0, offR = 0;
    // Content reaching X overflows the line when avail < Trunc32(X): X at
    // least avail + 1, without the conversion. avail is never negative, so a
    // negative or NaN X never overflows, and below INT32_MAX the truncation
    // is the floor.
    double overflowAt = 1;
    auto overflows = [&](double X) { return X >= overflowAt; };
    float lastFloatTop = 0;
    bool hasContent = false, blockHasFlow = false;
    // The last text block the line's height took in. A text block like it
    // (same element, alignment and metrics) changes nothing more, since each
    // step of UpdateLineHeight only raises the line's figures; the Top it
    // would set is placed again when the line is finished. The words of a
    // text are mostly such blocks. Paged output, which may leave a line
    // unfinished for the next page, takes every block in.
    struct {
        const TElement* E = nullptr;
        TVAlign VAlign{};
        float Height = 0, Ascent = 0;
    } taken;
    // What breaking asks of a block's element (the white space that
    // CanBreakBefore and CanBreakAfter read, and break-word), kept for the
    // run of blocks of one element and kind. It starts with the answers for
    // a block of no element, which breaks as normal white space does.
    struct {
        bool Text = false;
        const TElement* E = nullptr;
        bool Wraps = true, BreakWord = false;
    } asked;
    auto breakingOf = [&](const THtLineBlock* B) -> const auto& {
        if (B->E != asked.E || B->IsText() != asked.Text) {
            asked.E = B->E;
            asked.Text = B->IsText();
            asked.Wraps = B->WhiteSpace() != wsNowrap;
            asked.BreakWord = BreakWord(B->E);
        }
        return asked;
    };
    auto alreadyTaken = [&](const THtLineBlock* B) {
        return taken.E && B->E == taken.E && B->IsText() && B->VAlign == taken.VAlign && B->Height == taken.Height &&
               B->Ascent == taken.Ascent;
    };
    float roundedOf = std::numeric_limits<float>::quiet_NaN();
    int32_t roundedWidth = 0;
    auto getAvailableSpace = [&] {
        const TLineInfo& l = fLines[size_t(Line)];
        if (O->HasFloatMap())
            avail = O->FloatMap()->MaxWidth(Round32(fY), Round32(double(l.TopMargin) + l.Height + l.BottomMargin),
                                            offL, offR);
        else {
            // The owner's width, rounded once while it stays the same.
            if (O->InnerWidth != roundedOf) {
                roundedOf = O->InnerWidth;
                roundedWidth = Round32(roundedOf);
            }
            avail = roundedWidth;
            offL = offR = 0;
        }
        avail = std::max(avail, 0);
        overflowAt = double(avail) + 1;
    };
    // Floats narrow the line when less than the owner's width is left.
    auto narrowed = [&] { return O->HasFloatMap() && avail < std::max(Round32(O->InnerWidth), 0); };
    auto initPL = [&] {
        TLineInfo& l = fLines[size_t(Line)];
        const float h = l.Height;
        const THAlign a = l.Align;
        l = TLineInfo{};
        l.Y = fY;
        l.Height = h;
        l.Align = a;
        hasContent = blockHasFlow = false;
        taken.E = nullptr;
        getAvailableSpace();
    };
    auto updateFloatContainer = [&](TElement* E) {
        auto* c = AsElement(E->Container);
        if (!c) return;
        c->ContentWidth = std::max(c->ContentWidth, E->OuterRect.Right);
        c->ContentHeight = std::max(c->ContentHeight, E->OuterRect.Bottom);
        c->MinWidth = std::max(c->MinWidth, float(Ceil(double(E->MinWidth) + E->InnerDeltaX() + E->OuterDeltaX())));
    };

    initPL();
    THtLineBlock* lineFirst = first;
    int32_t moves = 0;  // of the current line
    for (;;) {
        TLineInfo* L = &fLines[size_t(Line)];
        THtLineBlock* lineEnd = nullptr;
        THtLineBlock* breakAt = nullptr;
        THtLineBlock* split = nullptr;
        float splitX = 0;  // where the split candidate starts on the line
        THtLineBlock* prev = nullptr;
        THtLineBlock* examined = lineFirst;
        bool forced = false;
        bool pageEnd = false;  // a break before a block ends the page here: the line stays
        fX = Line == 0 ? startX : 0;
        // The end just before B, never before the line's first block.
        auto before = [&](THtLineBlock* B) { return B == lineFirst ? lineFirst : B->PreviousBlock(); };
        for (THtLineBlock* cur = lineFirst;; cur = NextInChain(cur)) {
            if (!cur) {
                lineEnd = LastBlock;
                forced = true;
                break;
            }
            examined = cur;
            TElement* E = cur->E;
            if (paged && PendingPageBreak(cur, false)) {
                E->Flags.Include(efPBBeforeProcessed);
                E->CheckOrientation();
                if (doc->PageHasContent) {
                    LeaveForNextPage(O);
                    if (cur == lineFirst) return stopAt(cur);
                    lineEnd = cur->PreviousBlock();
                    forced = pageEnd = true;
                    break;
                }
            }
            const bool plain = PlainText(cur->Flags);
            if (!plain && cur->Flags.Contains(trfBlock) && cur->InFlow()) {
                if (cur != lineFirst && hasContent) {
                    lineEnd = before(cur);
                } else {
                    L->Block = E;
                    blockHasFlow = E && E->SelfFlow;
                    lineEnd = cur;
                }
                forced = true;
                break;
            }
            if (!plain && !cur->InFlow()) {
                // Floats and positioned boxes take no room on the line.
                if (!E) continue;
                if (!IsFloated(E)) {
                    cur->Top = fY;
                    cur->Left = fX;
                } else if (!cur->Flags.Contains(trfProcessed)) {
                    taken.E = nullptr;  // laying the float out may touch the line
                    cur->Top = std::max(lastFloatTop, fY);
                    if (E->CalcLayout()) result = true;
                    cur->Flags.Include(trfProcessed);
                    if (float(avail) - fX < cur->Width)
                        cur->Top = std::max(fY + L->Height + float(L->TopMargin) + float(L->BottomMargin), cur->Top);
                    E->CalcPosition(this);
                    // A small float that passes the page bottom goes to the next
                    // page, unless it opens the page: a page always takes something.
                    if (paged && cur != FirstBlocktoPrint && E->GetSurfaceTop() + E->OuterRect.Bottom > O->PageBottom() &&
                        E->CalcHeight() < float(doc->PageHeightPixels) / 3) {
                        cur->Flags.Exclude(trfProcessed);
                        E->BeforeCalcLayout();
                        LeaveForNextPage(O);
                        // The lines before it stay on this page.
                        if (cur == lineFirst) return stopAt(cur);
                        lineEnd = cur->PreviousBlock();
                        forced = pageEnd = true;
                        break;
                    }
                    lastFloatTop = std::max(cur->Top, lastFloatTop);
                    updateFloatContainer(E);
                    getAvailableSpace();
                    if (float(avail) < fX && wraps && (breakAt || split)) {
                        lineEnd = cur;
                        break;
                    }
                }
                continue;
            }
            if (!plain && cur->IsLineBreak()) {
                if (!hasContent) UpdateLineHeight(L, cur);
                lineEnd = cur;
                forced = true;
                break;
            }
            // CanBreakAfter of prev or CanBreakBefore of cur, with the white space kept.
            if (prev && !prev->Flags.Contains(trfProhibitRightBreak) && !cur->Flags.Contains(trfProhibitLeftBreak) &&
                ((prev->Flags.Contains(trfBreakAfter) && breakingOf(prev).Wraps) ||
                 (cur->Flags.Contains(trfBreakBefore) && breakingOf(cur).Wraps)))
                breakAt = cur->PreviousBlock();
            if (cur->IsText() && breakingOf(cur).BreakWord) {
                split = cur;
                splitX = fX;
            }
            const bool canEnd = wraps && (breakAt || split);
            if (E && !cur->IsText() && IsInlineBlockDisplay(DisplayOf(E)) && !cur->Flags.Contains(trfProcessed)) {
                cur->Left = fX;
                cur->Top = fY;
                MoveOuterRect(E, fX, fY);
                if (E->CalcLayout()) result = true;
                cur->Flags.Include(trfProcessed);
                if (E->SelfFlow) blockHasFlow = true;
            }
            if (canEnd && overflows(double(fX) + cur->Width)) {
                if (!(breakingOf(cur).BreakWord && !breakAt)) {
                    lineEnd = before(cur);
                    break;
                }
                // Text that breaks anywhere stays to be split.
                UpdateLineHeight(L, cur);
                lineEnd = cur;
                break;
            }
            fX += cur->Width;
            if (plain || !cur->IsInlineMarker()) hasContent = true;
            // White space and inline markers leave the line's height as it is.
            if ((plain ? !cur->Flags.Contains(trfBlank)
                       : cur->IsLineBreak() || !(cur->Flags.Contains(trfBlank) || cur->IsInlineMarker())) &&
                !alreadyTaken(cur)) {
                const TLineInfo saved = *L;
                UpdateLineHeight(L, cur);
                if (cur->IsText() && !paged) taken = {cur->E, cur->VAlign, cur->Height, cur->Ascent};
                if (L->Height != saved.Height) {
                    // A taller line may reach floats further down.
                    getAvailableSpace();
                    if (wraps && breakAt && overflows(fX)) {
                        fX -= cur->Width;
                        *L = saved;
                        getAvailableSpace();
                        lineEnd = before(cur);
                        break;
                    }
                }
            }
            prev = cur;
            if (paged && PendingPageBreak(cur, true)) {
                lineEnd = cur;
                forced = true;
                break;
            }
        }
        if (!lineEnd) lineEnd = lineFirst;

        if (overflows(fX) && narrowed() && !pageEnd) {
            // Too wide beside the floats: the line moves down, strictly, and
            // after a few tries straight below every float.
            TBlockFloats* map = O->FloatMap();
            int32_t ol = 0, orr = 0;
            const int32_t y0 = Round32(fY);
            int32_t y = map->Y(Round32(fX), y0, Round32(double(L->TopMargin) + L->Height + L->BottomMargin), ol,
                               orr, false, false);
            if (++moves > HtMaxLineMoves) y = std::max({y, map->LeftSide->ClearTop(), map->RightSide->ClearTop()});
            // Strictly down as the float holds it, too.
            if (y > y0 && float(y) > fY) {
                fY = float(y);
                initPL();
                continue;
            }
        }
        // Break-word text that overflowed ends the line to be split, even as the last block.
        const bool splitEnd = split && lineEnd == split && !breakAt;
        if (!forced && (lineEnd != LastBlock || splitEnd)) {
            if (breakAt)
                lineEnd = breakAt;
            else if (BreakWord(examined ? examined->E : nullptr) && split)
                lineEnd = SplitCandidate(*this, split, float(avail) - splitX, lineFirst);
        }
        // The block whose page break after may end the page, before the line takes in what follows.
        THtLineBlock* const contentEnd = lineEnd;
        // Closing markers stay with what they close; trailing white space joins with no width.
        for (THtLineBlock* n = NextInChain(lineEnd); n && n->Flags.Contains(trfInlineEnd); n = NextInChain(lineEnd))
            lineEnd = n;
        if (ws == wsNormal || ws == wsNowrap || ws == wsPreLine)
            for (THtLineBlock* n = NextInChain(lineEnd); n && n->Flags.Contains(trfBlank) && !n->IsLineBreak();
                 n = NextInChain(lineEnd)) {
                n->Width = 0;
                lineEnd = n;
            }
        fY += float(L->TopMargin);
        if (paged && (!blockHasFlow || avoidInside) && O->InFlow() &&
            O->PageBottom() < O->GetSurfaceTop() + O->InnerRect().Top + fY + L->Height) {
            // The line passes the page bottom: it goes to the next page, unless
            // the page is still empty, where it stays rather than leave an empty page.
            LeaveForNextPage(O);
            if (!avoidInside && doc->PageHasContent) return stopAt(lineFirst);
            if (avoidInside && hadContent) return stopAt(FirstNonPrintedBlock);
        }
        if (CalcCurrentLine(lineFirst, lineEnd, 0, lineEnd == LastBlock || forced)) result = true;
        LastBlocktoPrint = NextInChain(lineEnd);
        if (paged) {
            if (PendingPageBreak(contentEnd, true)) {
                contentEnd->E->Flags.Include(efPBAfterProcessed);
                contentEnd->E->CheckOrientation();
                if (doc->PageHasContent) LeaveForNextPage(O);
            }
            if (!O->Flags.Contains(efCompletelyDrawn)) {
                if (avoidInside && hadContent) return stopAt(FirstNonPrintedBlock);
                const TFlow* inner = L->Block ? L->Block->SelfFlow.get() : nullptr;
                // A block whose own flow printed nothing starts the next page.
                if (inner && inner->FirstBlocktoPrint == inner->LastBlocktoPrint) return stopAt(lineEnd);
                return stopAt(LastBlocktoPrint);
            }
        }
        if (!LastBlocktoPrint) break;
        lineFirst = LastBlocktoPrint;
        moves = 0;
        NextLine();
        initPL();
    }
    LastBlocktoPrint = nullptr;
    fLines.resize(size_t(Line) + 1);
    if (TElement* q = fLines[size_t(Line)].Block) {
        const float m = std::min(os ? LayoutFPx(os->Margin[2]) : 0, float(q->CollapseBottomMargin(this)));
        fLines[size_t(Line)].Height -= m;
        fHeight -= m;
    }
    return result;
}

}  // namespace qmt
