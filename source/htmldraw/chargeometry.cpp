// Character geometry of a text element: the point of a character, the
// character at a point, lines and blocks of characters, visible lengths and
// the neighbouring texts, and hit testing.
#include <algorithm>
#include "htgutils.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Index of the block with the greatest Start not above CharIndex; 0 when none.
// Split blocks join the list at its end, so the list is not kept in text order.
int32_t BlockIndexAt(const THtLineBlocks& Blocks, int32_t CharIndex) {
    // Minus one marks that no block qualifies yet. For starts 0, 12 and 5 in list order and
    // CharIndex 7, the scan takes index 0, passes over 12 and ends on index 2.
    int32_t best = -1;
    for (int32_t i = 0; i < Blocks.Count(); ++i) {
        const THtLineBlock* b = Blocks.GetBlock(i);
        // On equal starts the later block in the list wins, because the comparison admits ties.
        if (b->Start <= CharIndex && (best < 0 || b->Start >= Blocks.GetBlock(best)->Start)) best = i;
    }
    // An empty list also gives 0, so a caller has to check the count before it fetches the block.
    return best < 0 ? 0 : best;
}

// The block that ends last in the text, optionally among the shown ones only.
const THtLineBlock* LastInText(const THtLineBlocks& Blocks, bool VisibleOnly) {
    const THtLineBlock* r = nullptr;
    for (int32_t i = 0; i < Blocks.Count(); ++i) {
        const THtLineBlock* b = Blocks.GetBlock(i);
        if (VisibleOnly && b->Flags.Contains(trfHidden)) continue;
        // Blocks are compared by where they end in the text, not by list position, and a tie goes
        // to the later one.
        if (!r || b->Start + b->Count >= r->Start + r->Count) r = b;
    }
    return r;
}

}  // namespace

// --- Blocks of characters

THtLineBlock* TTextElement::CharBlock(int32_t CharIndex) const {
    if (LineBlocks.Count() == 0) return nullptr;
    return LineBlocks.GetBlock(BlockIndexAt(LineBlocks, CharIndex));
}

// Steps back in list order over hidden blocks and stops at index 0 even when that one is hidden.
// On an empty list the test for i ends the loop before a block is fetched.
int32_t TTextElement::CharBlockIndex(int32_t CharIndex) const {
    int32_t i = BlockIndexAt(LineBlocks, CharIndex);
    while (i > 0 && LineBlocks.GetBlock(i)->Flags.Contains(trfHidden)) --i;
    return i;
}

int32_t TTextElement::FirstChar() const { return LineBlocks.Count() > 0 ? LineBlocks.GetBlock(0)->Start : 0; }

int32_t TTextElement::LastChar() const {
    const THtLineBlock* b = LastInText(LineBlocks, false);
    return b ? b->LastChar() : 0;
}

int32_t TTextElement::LastVisibleChar() const {
    const THtLineBlock* b = LastInText(LineBlocks, true);
    // The answer is 0 when there are no blocks or all of them are hidden.
    return b ? b->LastChar() : 0;
}

THtLineBlock* TTextElement::FirstRun() const {
    return LineBlocks.Count() > 0 ? LineBlocks.GetBlock(0) : TElement::FirstRun();
}

// Null when there are no blocks, whereas FirstRun falls back to the base class in that case.
THtLineBlock* TTextElement::LastRun() const { return const_cast<THtLineBlock*>(LastInText(LineBlocks, false)); }

int32_t TTextElement::VisibleLength() const {
    int32_t n = 0;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i) n += LineBlocks.GetBlock(i)->VisibleLength();
    return n;
}

UString TTextElement::VisibleText() const {
    UString r;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i) {
        const THtLineBlock* b = LineBlocks.GetBlock(i);
        if (!b->Flags.Contains(trfHidden)) r += Copy(Text, b->Start, b->Count);
    }
    return r;
}

// Here n counts visible characters from 1. With a block at 0 showing 5 characters and one at 8
// showing 4, n = 7 passes the first block (5 < 7) and gives 7 + 8 - 5 - 1 = 9, the second
// character of the second block.
int32_t TTextElement::VisualPostoCharPos(int32_t n) const {
    int32_t before = 0;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i) {
        const THtLineBlock* b = LineBlocks.GetBlock(i);
        const int32_t upto = before + b->VisibleLength();
        if (upto >= n && b->VisibleLength() > 0) return n + b->Start - before - 1;
        before = upto;
    }
    // A count beyond the visible characters ends at the last visible one.
    return LastVisibleChar();
}

// Adds to the element's own line position the visible lengths of the blocks that start earlier in
// the text, then the offset inside the character's block. Starts are compared instead of indexes
// because a split block may stand later in the list than its place in the text.
int32_t TTextElement::AbsoluteCharPosition(int32_t CharIndex) const {
    const int32_t at = BlockIndexAt(LineBlocks, CharIndex);
    int32_t r = AbsoluteLinePosition();
    if (LineBlocks.Count() == 0) return r;
    const int32_t start = LineBlocks.GetBlock(at)->Start;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i)
        if (LineBlocks.GetBlock(i)->Start < start) r += LineBlocks.GetBlock(i)->VisibleLength();
    return r + (CharIndex - start);
}

// --- Points and characters

TPointF TTextElement::CharPoint(int32_t CharIndex, bool AfterPrevious) {
    if (Empty || LineBlocks.Count() == 0) return TPointF{GetRealLeft() + OuterRect.Left, GetRealTop() + OuterRect.Top};
    const int32_t len = int32_t(Text.size());
    // The inner min keeps the lower bound from passing the upper one, which std::clamp requires.
    // The position just after the last character, len + 1, stays valid.
    CharIndex = std::clamp(CharIndex, std::min(LineBlocks.GetBlock(0)->Start, len + 1), len + 1);
    const int32_t i = CharBlockIndex(CharIndex);
    const THtLineBlock* b = LineBlocks.GetBlock(i);
    // The walk back over hidden blocks goes by list order, so the block found may begin after the
    // character. Its prefix length would then be negative, and the inner corner is given instead.
    if (b->Start > CharIndex) return TPointF{GetRealLeft() + InnerRect().Left, GetRealTop() + InnerRect().Top};
    // A position between two blocks has two points: the start of this block, or the end of the one
    // before, which may lie on another line. AfterPrevious asks for the second.
    if (CharIndex == b->Start && AfterPrevious && i > 0 && b->Count > 0) {
        const THtLineBlock* p = LineBlocks.GetBlock(i - 1);
        // The previous block in the list counts only if its characters really end at or before
        // this position.
        if (CharIndex >= p->Start + p->Count) {
            const TRectF r = p->RealRect();
            return TPointF{p->Bidi == bdRTL ? r.Left : r.Right, r.Top};
        }
    }
    const TRectF r = b->RealRect();
    const bool rtl = b->Bidi == bdRTL;
    // Positions behind the block's characters, such as those of skipped hidden blocks, take its
    // trailing edge, which is the left one in right-to-left text.
    if (CharIndex >= b->Start + b->Count) return TPointF{rtl ? r.Left : r.Right, r.Top};
    const float w = TextWidth(Text, b->Start, CharIndex - b->Start);
    return TPointF{rtl ? r.Right - w : r.Left + w, r.Top};
}

int32_t TTextElement::NearestSpace(int32_t X, const THtLineBlock* LB) const {
    if (Empty || !LB) return Round32(GetRealLeft() + OuterRect.Left);
    const int32_t start = LB->Start, end = LB->Start + std::max(LB->Count, 0);
    if (LB->Count <= 0) return start;
    const float minChar = Font ? Font->MinCharWidth : 0;
    const float dx = float(X - Round32(GetRealLeft()));
    const bool rtl = LB->Bidi == bdRTL;
    if (dx < LB->Left + minChar / 2) return rtl ? end : start;
    if (dx > LB->Left + LB->Width - minChar / 3) return rtl ? start : end;
    // From here on distances run from the edge where reading starts, so one search serves both
    // directions.
    const float d = rtl ? LB->Left + LB->Width - dx : dx - LB->Left;
    int32_t lo = start, hi = end - 1;
    float f = 0;
    for (;;) {
        const int32_t mid = (lo + hi) / 2;
        f = TextWidth(Text, start, mid - start);
        // The break comes after the measurement on purpose: with hi - lo below 2, mid equals lo,
        // so f is the width of the text before lo when the loop ends.
        if (hi - lo < 2) break;
        if (d < f)
            hi = mid;
        else
            lo = mid;
    }
    int32_t r = lo;
    if (d < f) {
        const float half = lo > start ? TextWidth(Text, lo - 1, 1) / 2 : 0;
        if (std::abs(d - (f - half)) <= std::abs(d - f)) r = lo - 1;
    } else {
        const float half = TextWidth(Text, lo, 1) / 2;
        // The boundary moves on from a quarter of the character's width. For an 8 pixel character
        // at f = 40, half is 4: d = 42 is 2 away from both 44 and 40 and gives lo + 1, while d =
        // 41 stays at lo.
        if (std::abs(d - (f + half)) <= std::abs(d - f)) r = lo + 1;
    }
    r = std::clamp(r, start, end);
    // A boundary never splits a surrogate pair, nor a character from the mark on it.
    const int32_t len = int32_t(Text.size());
    // Positions count from 1, so Text[r - 2] is the character before the boundary and Text[r - 1]
    // the one after it. The tests on r keep both indexes inside the text.
    if (r < end && r > 1 && r - 1 <= len &&
        (IsHighSurrogate(Text[size_t(r - 2)]) || (r <= len && IsCharModifier(Text[size_t(r - 1)]))))
        ++r;
    return std::min(r, end);
}

// The result counts from the element's own first line, as Rects expects it, and is -1 when no line
// contains the point.
int32_t TTextElement::LineAt(int32_t X, int32_t Y) const {
    const float x = float(X) - GetRealLeft(), y = float(Y) - GetRealTop();
    const int32_t first = StartLine(), last = EndLine();
    for (int32_t l = first; l <= last; ++l)
        if (RContains(Rects(l - first), TPointF{x, y})) return l - first;
    return -1;
}

int32_t TTextElement::CharAtPoint(int32_t X, int32_t Y) const {
    const int32_t line = LineAt(X, Y);
    if (line < 0) return 0;
    const THtLineBlock* lb = LineBlocks.GetLineBlock(StartLine() + line);
    if (!lb) return 0;
    const int32_t a = Round32(GetRealLeft() + Rects(line).Left);
    // The characters of the line from its first block on.
    int32_t n = 0;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i) {
        const THtLineBlock* b = LineBlocks.GetBlock(i);
        if (b->Line == lb->Line) n = std::max(n, b->Start + b->Count - lb->Start);
    }
    // The one is added because Start counts from 1: with 10 characters and Start 8, three remain.
    n = std::min(n, int32_t(Text.size()) - lb->Start + 1);
    if (n <= 0) return lb->Start;
    // The first prefix that reaches X; widths grow with the prefix.
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (Round32(TextWidth(Text, lb->Start, mid + 1)) >= X - a)
            hi = mid;
        else
            lo = mid + 1;
    }
    // When no prefix reaches X, lo equals n and the result is the position after the line. With
    // Start 8 and n 3, lo = 1 gives 9 and lo = 3 gives 11.
    return lb->Start + std::min(lo, n - 1) + (lo >= n ? 1 : 0);
}

TRectF TTextElement::Rects(int32_t Line) const {
    const int32_t want = StartLine() + Line;
    int32_t firstIndex = -1;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i)
        if (LineBlocks.GetBlock(i)->Line >= want) {
            firstIndex = i;
            break;
        }
    if (firstIndex < 0) return TRectF{};
    const THtLineBlock* first = LineBlocks.GetBlock(firstIndex);
    TRectF r = first->R();
    for (int32_t i = firstIndex + 1; i < LineBlocks.Count(); ++i) {
        const THtLineBlock* b = LineBlocks.GetBlock(i);
        if (b->Line != first->Line) continue;
        // Only the right edge is widened; left, top and bottom stay those of the first block
        // found.
        r.Right = std::max(r.Right, b->Left + b->Width);
    }
    return r;
}

// --- Neighbouring texts

TTextElement* TTextElement::NextTextElement() const {
    for (TElement* e = NextElement(); e; e = e->NextElement())
        if (e->IsText() && e->Visible()) return AsText(e);
    return nullptr;
}

TTextElement* TTextElement::PreviousTextElement() const {
    for (TElement* e = PreviousElement(); e; e = e->PreviousElement())
        if (e->IsText() && e->Visible()) return AsText(e);
    return nullptr;
}

bool TTextElement::IsLineStart() const {
    for (TElement* e = PreviousElement(); e; e = e->PreviousElement()) {
        // Inline elements that are not text are passed over, since they are only markers around
        // content the walk meets by itself.
        if (!e->Visible() || !(e->IsText() || DisplayOf(e) != dsInline)) continue;
        if (e->Container != Container || e->IsLineBreak()) return true;
        // What ends on an earlier line leaves this text at the start of its line.
        return e->EndLine() < StartLine();
    }
    return true;
}

// Unlike IsLineStart, this lets the first visible element of whatever kind decide, inline boxes
// included.
bool TTextElement::IsLineEnd() const {
    for (TElement* e = NextElement(); e; e = e->NextElement()) {
        if (!e->Visible()) continue;
        if (e->Container != Container || e->IsLineBreak()) return true;
        return EndLine() < e->StartLine();
    }
    return true;
}

// The order of the two texts doesn't matter: Index tells which comes first, and the walk goes from
// that one to the other.
bool TTextElement::IsNext(const TTextElement* TE) const {
    if (!TE) return false;
    const bool forward = TE->Index < Index;
    const TElement* from = forward ? TE : this;
    const TElement* to = forward ? this : TE;
    for (const TElement* e = from->NextElement(); e && e != to; e = e->NextElement()) {
        if (!e->Visible()) continue;
        if (!e->IsText() && DisplayOf(e) != dsInline) return false;
        // A visible text without blocks takes no place on a line, so it doesn't separate the two.
        if (e->IsText() && e->LineBlocks.Count() > 0) return false;
    }
    return true;
}

// --- Hit testing and visibility

bool TTextElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    if (Outside || DisplayOf(this) == dsNone || !Flags.Contains(efDrawn) || LineBlocks.Count() == 0) return false;
    const float x = X - GetRealLeft(), y = Y - GetRealTop();
    // The top of the first and the bottom of the last block in the list reject a point before the
    // blocks are tested one by one.
    if (y < LineBlocks.GetBlock(0)->Top) return false;
    const THtLineBlock* last = LineBlocks.GetBlock(LineBlocks.Count() - 1);
    if (y > last->Top + last->Height) return false;
    for (int32_t i = 0; i < LineBlocks.Count(); ++i)
        if (RContains(LineBlocks.GetBlock(i)->R(), TPointF{x, y})) return true;
    return false;
}

bool TTextElement::Visible() const {
    const TElement* p = GetParentElement();
    // The parent's flag decides for a text with a parent, unless the text is both empty and marked
    // tfNearBlock.
    const bool shown = (!Empty || !TextFlags.Contains(tfNearBlock)) && p ? p->Flags.Contains(efVisible)
                                                                        : TElement::Visible();
    // This applies to a single block only; a text of several blocks stays visible here whatever
    // their flags.
    if (shown && LineBlocks.Count() == 1 && LineBlocks.GetBlock(0)->Flags.Contains(trfHidden)) return false;
    return shown;
}

}  // namespace qmt
