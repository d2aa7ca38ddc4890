// Splitting a text block where a word is broken to fit its line.
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The index of LB in Blocks, which holds an element's blocks in text order.
int32_t IndexOfBlock(const THtLineBlocks& Blocks, const THtLineBlock* LB) {
    int32_t lo = 0, hi = Blocks.Count() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const THtLineBlock* b = Blocks.GetBlock(mid);
        if (b == LB) return mid;
        if (b->Start < LB->Start)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return Blocks.IndexOf(const_cast<THtLineBlock*>(LB));
}

}  // namespace

THtLineBlock* TTextElement::SplitBlock(THtLineBlock* LB, float Offset) {
    if (!LB || LB->Count < 2) return LB;
    auto fits = [&](int32_t k) { return TextWidth(Text, LB->Start, k) <= Offset; };
    if (!fits(1)) return LB;
    // The longest fitting prefix, shorter than the block: a galloping search
    // measures prefixes of about twice the answer's length at most, however
    // long the word is.
    int32_t lo = 1, hi = 2;
    while (hi < LB->Count && fits(hi)) {
        lo = hi;
        hi = hi > LB->Count / 2 ? LB->Count : hi * 2;
    }
    hi = std::min(hi, LB->Count);
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    int32_t kept = lo;
    // A surrogate pair stays whole.
    const size_t lastKept = size_t(LB->Start - 1 + kept - 1);
    if (lastKept < Text.size() && IsHighSurrogate(Text[lastKept])) --kept;
    if (kept < 1) return LB;
    const float keptWidth = TextWidth(Text, LB->Start, kept);

    fBlocksMade.Blocks = -1;
    auto* nb = new THtLineBlock();
    const int32_t at = IndexOfBlock(LineBlocks, LB);
    LineBlocks.Insert(at < 0 ? LineBlocks.Count() : at + 1, nb);
    nb->E = this;
    nb->fFlow = LB->fFlow;
    if (nb->fFlow) nb->fFlow->fBandIndex.reset();
    nb->Start = LB->Start + kept;
    nb->Count = LB->Count - kept;
    nb->Width = std::max(LB->Width - keptWidth, 0.0f);
    nb->Flags = LB->Flags;
    nb->Bidi = LB->Bidi;
    nb->Line = LB->Line;
    nb->Height = LB->Height;
    nb->Ascent = LB->Ascent;
    nb->VAlign = LB->VAlign;
    nb->TextRun = LB->TextRun;
    THtLineBlock* next = LB->NextBlock();
    LB->SetNextBlock(nb);
    nb->SetNextBlock(next);
    LB->Count = kept;
    LB->Width = keptWidth;
    return nb;
}

}  // namespace qmt
