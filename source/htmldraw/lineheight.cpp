// Finishing a line: its height and baseline from the vertical alignment and
// line height of its blocks, alignment and justification, right-to-left
// runs, and the block-level element that occupies a line alone.
#include "htmldraw.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

THtFont* FontOf(const TElement* E) {
    TElementStyle* s = E ? E->Style() : nullptr;
    return s && s->GetSurface() ? s->GetFont() : nullptr;
}

float FontSizeFPx(const TElement* E) { return E && E->BaseStyle() ? LayoutFPx(E->BaseStyle()->FontSize) : 0; }

// One step of ProcessBiDi: a strong block sets the direction, a neutral or
// weak one takes it.
void TakeDirection(THtLineBlock* B, THtTextRunBidi& Strong) {
    if (B->Bidi == bdLTR || B->Bidi == bdRTL)
        Strong = B->Bidi;
    else
        B->Bidi = Strong;
}

THtTextRunBidi OwnerDirection(const TBaseElementStyle* S) { return S && S->Direction == cdRTL ? bdRTL : bdLTR; }

}  // namespace

void TFlow::UpdateLineHeight(PLineInfo ALine, THtLineBlock* LB) {
    if (!ALine || !LB) return;
    const THtTextRunFlags& f = LB->Flags;
    if (!(f * THtTextRunFlags{trfBlank, trfInlineStart, trfInlineEnd}).Empty() && !LB->IsLineBreak()) return;
    // Floats and positioned boxes take no height on the line; their container grows instead.
    if (!LB->InFlow()) return;
    TLineInfo& L = *ALine;
    const bool text = LB->IsText();
    const float bh = LB->Height, ba = LB->Ascent, bd = LB->Descent();
    switch (LB->VAlign) {
        case vaBaseLine:
            if (text) {
                L.Ascent = std::max(L.Ascent, ba);
                L.Descent = std::max(L.Descent, bd);
            } else {
                L.Leading = std::max(L.Leading, ba);
                L.Trailing = std::max(L.Trailing, bd);
            }
            break;
        case vaBottom:
            if (bh > L.Height) (text ? L.Ascent : L.Leading) += bh - L.Height;
            break;
        case vaSub:
            if (text) {
                L.Ascent = std::max(L.Ascent, ba);
                L.Descent = std::max(L.Descent, bd + bh / 4);
            }
            break;
        case vaSuper:
            if (text) {
                L.Ascent = std::max(L.Ascent, ba + bh / 4);
                L.Descent = std::max(L.Descent, bd);
            }
            break;
        case vaTextTop:
        case vaTextBottom:
            if (text) {
                L.Ascent = std::max(L.Ascent, ba);
                L.Descent = std::max(L.Descent, bd);
            } else if (THtFont* font = FontOf(LB->E)) {
                if (LB->VAlign == vaTextTop) {
                    L.Height += std::max(0.0f, L.Ascent - font->Ascent);
                    L.Trailing = std::max(L.Trailing, L.Height - L.Ascent);
                } else {
                    L.Leading += std::max(0.0f, font->Descent + L.Ascent - bh);
                    L.Height = std::max(L.Height, L.Leading + L.Trailing);
                }
            }
            break;
        case vaTop:
        case vaMiddle:
            if (text) {
                L.Ascent = std::max(L.Ascent, ba);
                L.Descent = std::max(L.Descent, bd);
            } else if (LB->VAlign == vaMiddle)
                L.Height = std::max(L.Height, bh);
            break;
    }
    L.Leading = std::max(L.Leading, L.Ascent);
    L.Trailing = std::max(L.Trailing, L.Descent);
    L.Height = std::max({L.Height, L.Leading + L.Trailing, bh});
    // The cheap test first: the owner is asked only when the box would raise the height.
    if (!text && bh > fHeight && Owner && OwnerAnswers().BlockContainer) fHeight = bh;
    if (!f.Contains(trfBlock)) {
        const float y = L.Y;
        switch (LB->VAlign) {
            case vaBaseLine: LB->Top = std::max(y + L.Ascent - ba, 0.0f); break;
            case vaTop:
            case vaTextTop: LB->Top = y; break;
            case vaBottom:
            case vaTextBottom: LB->Top = y + L.Height - bh; break;
            case vaMiddle: LB->Top = y + std::max(L.Ascent - OwnerAnswers().FontSize / 3.5f - bh / 2, 0.0f); break;
            case vaSub: LB->Top = std::max(y + L.Ascent - ba + bh / 4, 0.0f); break;
            case vaSuper: LB->Top = y + std::max(L.Ascent - ba - bh / 4, 0.0f); break;
        }
    }
    if (text && LB->E && LineHeightGiven(LB->E->BaseStyle()))
        L.Height = std::max(L.Height, LineHeightOf(LB->E->BaseStyle()));
    L.Height = std::max(L.Height, L.Ascent + L.Descent);
}

THAlign HtSetAlign(const TStyledHTMLNode* E) {
    for (const TBaseElementStyle* s = E ? E->BaseStyle() : nullptr; s;) {
        if (s->HAlign != thInherit) return s->HAlign;
        THtNode* pn = s->fElement ? s->fElement->Parent() : nullptr;
        const TElement* e = AsElement(pn);
        const TStyledHTMLNode* p = e ? e : dynamic_cast<const TStyledHTMLNode*>(pn);
        if (!p) break;
        if (e && e->fOriginPins > 0) return e->fPinnedAlign;
        s = p->BaseStyle();
    }
    return thStart;
}

const TFlow::TOwnerAnswers& TFlow::OwnerAnswers() {
    TOwnerAnswers& a = fOwnerAnswers;
    if (a.Known) return a;
    const TElement* O = Owner;
    const TBaseElementStyle* os = O ? O->BaseStyle() : nullptr;
    a = TOwnerAnswers{};
    a.Known = true;
    if (!O) return a;
    a.RTL = os && os->Direction == cdRTL;
    a.GivenHeight = LineHeightGiven(os);
    a.RoundHeight = !os || os->ScaleFactor() == 1;
    a.BlockContainer = O->IsBlockContainer();
    a.Align = os ? os->AlignFrom(O->fOriginPins > 0 ? O->fPinnedAlign : HtSetAlign(O)) : thLeftJustify;
    a.Indent = TextIndentPx(O);
    a.FontSize = FontSizeFPx(O);
    return a;
}

bool TFlow::AlignAttributeSet() {
    OwnerAnswers();  // forgets the last owner's answer
    int8_t& a = fOwnerAnswers.AlignAttribute;
    if (a < 0) a = DisplayOf(Owner) != dsTableCell && Owner->HasAttribute(u"align") && Owner->fTag != u"center";
    return a > 0;
}

void TFlow::ProcessBiDi(THtLineBlock* First, THtLineBlock* Last) {
    THtTextRunBidi strong = OwnerDirection(Owner ? Owner->BaseStyle() : nullptr);
    for (THtLineBlock* b = First; b; b = b == Last ? nullptr : NextInChain(b)) TakeDirection(b, strong);
}

bool TFlow::CalcCurrentLine(THtLineBlock* FirstBox, THtLineBlock* LastBox, int32_t StartX, bool IsLastLine) {
    TElement* O = Owner;
    if (!O || !FirstBox || !LastBox) return false;
    const TOwnerAnswers& owner = OwnerAnswers();
    bool result = false;
    // Every walk over the line stops at its last block.
    auto next = [&](const THtLineBlock* b) { return b == LastBox ? nullptr : NextInChain(b); };

    while (LastBox != FirstBox && LastBox->Flags.Contains(trfHidden) && LastBox->PreviousBlock())
        LastBox = LastBox->PreviousBlock();
    // The directions of a line of more than one block are resolved as in
    // ProcessBiDi, block by block in the walk below, before anything reads
    // them. The line's own direction is the same either way: a first block
    // without a strong direction takes the owner's.
    const bool resolveBidi = FirstBox != LastBox;
    THtTextRunBidi strong = owner.RTL ? bdRTL : bdLTR;

    TLineInfo& L = *GetCurrentLine();
    L.Block = nullptr;
    L.Y = fY;
    const bool rtl = owner.RTL || FirstBox->Bidi == bdRTL;
    L.Align = owner.Align;
    if (L.Align == thJustify && IsLastLine) L.Align = rtl ? thRightJustify : thLeftJustify;
    fX = float(StartX);
    const float indent = owner.Indent;

    if (L.Align == thJustify) {
        // Only the space blocks grow; words keep their width.
        L.LeftOffset = O->GetLeft(Round32(fY), Round32(double(fY) + L.Height));
        THtLineBlock* trailing = LastBox;
        while (trailing != FirstBox && trailing->Flags.Contains(trfSpace)) trailing = trailing->PreviousBlock();
        float spaces = 0, used = float(StartX);
        for (THtLineBlock* b = FirstBox; b; b = b == trailing ? nullptr : NextInChain(b)) {
            if (b->Flags.Contains(trfSpace) && b->InFlow()) spaces += b->Width;
            if (!b->Flags.Contains(trfBlock) && b->InFlow()) used += b->Width;
        }
        if (spaces > 0) {
            float room = O->InnerWidth - float(L.LeftOffset) -
                         float(O->GetRight(Round32(fY), Round32(double(fY) + L.Height)));
            if (Line == 0) room -= indent;
            const float factor = (room - used + spaces) / spaces;
            // A line wider than its room keeps its spaces.
            if (std::isfinite(factor) && factor > 1)
                for (THtLineBlock* b = FirstBox; b; b = b == trailing ? nullptr : NextInChain(b))
                    if (b->Flags.Contains(trfSpace) && b->InFlow()) b->Width *= factor;
        }
    }

    TElement* Q = nullptr;
    bool hasContent = false, hasBoxes = false, hasText = false;
    THtLineBlock* runStart = nullptr;
    // Lays a reversed run out backwards, so that it reads in its own direction.
    // C closes the run; without C the run is still open at the line's end
    // and is laid out back from the line's final x, EndX, up to the last block.
    auto reverseRun = [&](THtLineBlock* C, float EndX) {
        float x = C ? C->Left : EndX;
        THtLineBlock* stop = C ? C : LastBox;
        const bool withStop = !C || C->Bidi == runStart->Bidi;
        for (THtLineBlock* b = runStart; b; b = NextInChain(b)) {
            if (b == stop && !withStop) break;
            if (b->InFlow()) x = rtl ? x + b->Width : x - b->Width;
            b->Left = x;
            if (b == stop) break;
        }
        runStart = nullptr;
    };
    // The largest line height among the blocks and the tallest top- or
    // middle-aligned box, gathered in the same walk for the owner's line height.
    const bool givenHeight = owner.GivenHeight;
    float lh = 0, aligned = 0;
    // The style whose line height a text block last gave lh: the other
    // blocks of that text give the same or nothing.
    const TBaseElementStyle* lhText = nullptr;
    const THtTextRunBidi own = rtl ? bdRTL : bdLTR, opposite = rtl ? bdLTR : bdRTL;
    // The walk keeps x and the line in locals: the blocks it writes could
    // otherwise be the flow's own fields, as far as the compiler knows.
    const int32_t line = Line;
    float x = fX;
    // Bidi runs open and close at blocks of the own or the opposite direction.
    auto takeRun = [&](THtLineBlock* b) {
        if (b->Bidi == opposite && b != LastBox && !runStart)
            runStart = b;
        else if (b->Bidi == own && runStart)
            reverseRun(b, x);
    };
    // A text's given line height counts once per style, blank text only when it is a length.
    auto takeTextHeight = [&](const TBaseElementStyle* s, const THtTextRunFlags& f) {
        if (s != lhText && LineHeightGiven(s) &&
            (s->LineHeight.MUnit() != muNone || (!f.Contains(trfBlank) && !f.Contains(trfHidden)))) {
            lh = std::max(lh, LineHeightOf(s));
            lhText = s;
        }
    };
    // Whether a text block that is not blank was met: it makes the line
    // have content and text. Gathered without a branch and taken in after
    // the walk, since nothing in the walk reads either.
    bool metWord = false;
    for (THtLineBlock* b = FirstBox; b; b = next(b)) {
        if (resolveBidi) TakeDirection(b, strong);
        THtTextRunFlags f = b->Flags;
        TElement* E = b->E;
        b->Left = x;
        b->Line = line;
        if (HtInFlowText(f)) {
            // In-flow text, most blocks of a line: the same steps as below, without the tests for other kinds.
            metWord |= !f.Contains(trfBlank);
            takeRun(b);
            x += rtl ? -b->Width : b->Width;
            if (givenHeight && E) takeTextHeight(E->BaseStyle(), f);
            continue;
        }
        if (f.Contains(trfInlineStart) && E && E->LineBlocks.Count() > 1) E->LineBlocks.GetBlock(1)->Line = line;
        const bool text = f.Contains(trfText);
        // Asked once of an in-flow box: the boxes test and the line height below both read it.
        const bool replaced = !text && E && !f.Contains(trfOutofFlow) && E->IsReplacedElement();
        if (f.Contains(trfOutofFlow)) {
            if (!f.Contains(trfProcessed)) {
                fX = x;
                if (E && E->CalcLayout()) result = true;
                b->Flags.Include(trfProcessed);
                f = b->Flags;
            }
        } else if (f.Contains(trfBlock)) {
            Q = E;
            hasContent = true;
        } else {
            if (!f.Contains(trfBlank) && !f.Contains(trfInlineEnd)) hasContent = true;
            if (!text && E) {
                const TDisplayStyle d = DisplayOf(E);
                if (replaced || IsInlineBlockDisplay(d)) hasBoxes = true;
                if (IsInlineBlockDisplay(d) && E->BaseStyle())
                    L.TopMargin = Round32(std::max(LayoutFPx(E->BaseStyle()->Margin[0]), float(L.TopMargin)));
            }
            if (text && !f.Contains(trfBlank)) hasText = true;
        }
        takeRun(b);
        if (!f.Contains(trfOutofFlow)) {
            x += rtl ? -b->Width : b->Width;
            if (givenHeight && E) {
                const TBaseElementStyle* s = E->BaseStyle();
                if (text) {
                    takeTextHeight(s, f);
                } else {
                    if ((b->VAlign == vaTop || b->VAlign == vaMiddle) && !b->IsInlineMarker())
                        aligned = std::max(aligned, b->Height);
                    if (replaced)
                        lh = std::max(lh, b->Height);
                    else if (LineHeightGiven(s) && s->LineHeight.MUnit() == muNone) {
                        if (IsInlineBlockDisplay(DisplayOf(E))) lh = std::max(lh, b->Height);
                    } else if (LineHeightGiven(s))
                        lh = std::max(lh, LineHeightOf(s));
                }
            }
        }
    }
    fX = x;
    if (metWord) hasContent = hasText = true;
    if (runStart) reverseRun(nullptr, fX);
    for (THtLineBlock* b = LastBox; b != FirstBox && b->Flags.Contains(trfSpace); b = b->PreviousBlock())
        fX += rtl ? b->Width : -b->Width;
    fX = std::fabs(fX);
    L.Height = std::max(L.Leading + L.Trailing, L.Height);
    L.Width = Ceil(fX);

    // The line height from the blocks' line-height values.
    if (!givenHeight || (!hasText && !hasBoxes)) {
        L.Ascent = L.Leading;
        L.Descent = L.Trailing;
        L.Height = std::max(L.Leading + L.Trailing, L.Height);
    } else {
        if (!hasText) {
            L.Ascent = L.Leading;
            L.Descent = L.Trailing;
        }
        if (L.Ascent + L.Descent > lh) {
            if (hasBoxes || Q) {
                L.Ascent = L.Leading;
                L.Descent = L.Trailing;
            } else {
                L.Ascent -= (L.Ascent + L.Descent - lh) / 2;
                L.Height = lh;
            }
        } else {
            L.Ascent = std::max(L.Leading, L.Ascent);
            L.Descent = std::max(L.Trailing, L.Descent);
            const float v = (lh - (L.Ascent + L.Descent)) / 2;
            if (v > 0) {
                L.Ascent += v;
                L.Descent += v;
            }
            L.Leading = std::max(L.Leading, L.Ascent);
            L.Trailing = std::max(L.Trailing, L.Descent);
            L.Ascent = L.Leading;
            L.Descent = L.Trailing;
            // Top- and middle-aligned boxes stay inside the line.
            L.Height = std::max(L.Leading + L.Trailing, aligned);
        }
    }
    if (owner.RoundHeight) L.Height = float(Ceil(double(Round32(double(L.Height) * 10)) / 10));

    THtLineBlock* q0 = Q ? Q->FirstRun() : nullptr;
    if (Q && q0) {
        const TBaseElementStyle* qs = Q->BaseStyle();
        fY -= float(Q->CollapseTopMargin(this));
        const bool cl = qs && qs->Clear.Contains(ecLeft), cr = qs && qs->Clear.Contains(ecRight);
        int32_t ol = 0, orr = 0;
        if ((cl || cr) && O->HasFloatMap()) fY = float(O->FloatMap()->Y(0, Round32(fY), 0, ol, orr, cl, cr));
        L.Y = fY;
        if (Q->IsBlockContainer()) {
            L.LeftOffset = O->GetLeft(Round32(fY), Round32(double(fY) + L.Height));
            if (L.LeftOffset > 0 && float(L.LeftOffset) + fX > O->InnerWidth && O->HasFloatMap()) {
                fY = float(O->FloatMap()->Y(L.Width, Round32(fY), 0, ol, orr, cl, cr));
                L.Y = fY;
                L.LeftOffset = O->GetLeft(Round32(fY), Round32(double(fY) + L.Height));
            }
        } else
            L.LeftOffset = 0;
        L.RightOffset = 0;
        if (qs && qs->Margin[1].GetAuto() && qs->Margin[3].GetAuto())
            L.Align = thCenter;
        else if (qs && qs->Margin[3].GetAuto())
            L.Align = thRightJustify;
        else if (DisplayOf(Q) == dsTable && (LowerCase(Q->GetAttribute(u"align")) == u"center" ||
                                             (qs && qs->HAlign == thXCenter)))
            L.Align = thCenter;
        else if (AlignAttributeSet())
            L.Align = thLeftJustify;
        for (THtLineBlock* b = FirstBox; b; b = next(b)) b->Top = fY;
        MoveOuterRect(Q, q0->Left, fY);
        L.Height = L.Ascent = L.Descent = 0;
        L.TopMargin = L.BottomMargin = 0;
        result = Q->CalcLayout();
        ContentWidth = std::max(ContentWidth, Ceil(double(Q->InnerDeltaX()) + Q->OuterDeltaX() + Q->ContentWidth));
        UpdateLineHeight(&L, q0);
        const float mt = qs ? LayoutFPx(qs->Margin[0]) : 0, mb = qs ? LayoutFPx(qs->Margin[2]) : 0;
        L.Height = std::max(std::max(mb, 0.0f) + Q->BorderRect.Height() + std::max(mt, 0.0f), L.Height);
        q0->Width = Q->CalcWidth();
        L.Width = Ceil(q0->Width);
        L.Block = Q;
    } else {
        result = true;
        if (O->Document) O->Document->PageHasContent = true;
        L.LeftOffset = Line == 0 ? Round32(indent) : 0;
        L.RightOffset = 0;
        // Without floats the offsets are 0 wherever the line is.
        if (O->HasFloatMap()) {
            const int32_t y1 = Round32(fY), y2 = Round32(double(fY) + L.Height);
            L.LeftOffset += O->GetLeft(y1, y2);
            L.RightOffset = O->GetRight(y1, y2);
        }
        ContentWidth = std::max(ContentWidth, L.Width);
        if (Line == 0) ContentWidth = std::max(ContentWidth, Round32(double(indent) + L.Width));
    }

    float x0;
    switch (L.Align) {
        case thRightJustify: x0 = O->InnerWidth - float(L.RightOffset) - float(L.Width); break;
        case thCenter:
        case thXCenter:
            x0 = std::max((O->InnerWidth - float(L.LeftOffset) - float(L.RightOffset) - float(L.Width)) / 2, 0.0f) +
                 float(L.LeftOffset);
            break;
        default: x0 = float(L.LeftOffset); break;
    }
    x0 = LayoutSize(x0);

    if (Q && q0) {
        if (rtl)
            q0->Left = x0 + (q0->Left + float(L.Width) - q0->Width);
        else
            q0->Left += x0;
        Q->CalcPosition(this);
    } else {
        L.Y += float(L.TopMargin);
        // The extent of the line's blocks, added to the content rectangle once.
        // Minima and maxima commute with the truncation it applies: the same as one block at a time.
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Kept in locals through the walk, as the line's figures.
        float extentLeft = inf, extentTop = inf, extentRight = -inf, extentBottom = -inf;
        // The line's figures in locals, as x in the first walk.
        const float y = L.Y, ascent = L.Ascent, descent = L.Descent, height = L.Height, endX = fX;
        // Whether the inline element of the last text or marker is shifted
        // relatively, and by how much: the blocks of an element come together.
        const TElement* shiftOf = nullptr;
        bool shifted = false;
        float shiftX = 0, shiftY = 0;
        for (THtLineBlock* b = FirstBox; b; b = next(b)) {
            TElement* E = b->E;
            if (!b->InFlow()) {
                b->Top = y;
                if (E && IsPositionedOut(E) && !IsFloated(E)) b->Left = float(L.LeftOffset);
                continue;
            }
            const float bh = b->Height;
            float top = 0;
            // Baseline first: the alignment of nearly every block.
            if (b->VAlign == vaBaseLine)
                top = y + ascent - b->Ascent;
            else
                switch (b->VAlign) {
                    case vaBaseLine: break;
                    case vaTop: top = y; break;
                    case vaBottom: top = y + std::max(height - bh, 0.0f); break;
                    case vaMiddle:
                        top = y + std::max(ascent - owner.FontSize / 3 - bh / 2, 0.0f);
                        if (top + bh > y + height) top = std::max(y + height - bh, y);
                        break;
                    case vaSub: top = y + ascent - b->Ascent + bh / 4; break;
                    case vaSuper: top = y + ascent - b->Ascent - bh / 4; break;
                    case vaTextTop: top = y + ascent - bh; break;
                    case vaTextBottom: top = y + ascent + descent - bh; break;
                }
            const float left = rtl ? x0 + (b->Left + endX - b->Width) : b->Left + x0;
            const float right = left + b->Width, bottom = top + bh;
            if (left < extentLeft) extentLeft = left;
            if (top < extentTop) extentTop = top;
            if (right > extentRight) extentRight = right;
            if (bottom > extentBottom) extentBottom = bottom;
            // Text and markers follow their inline element's relative shift;
            // a box positions itself.
            const bool textOrMarkerBlock = b->IsText() || b->IsInlineMarker();
            if (E && textOrMarkerBlock) {
                if (E != shiftOf) {
                    shiftOf = E;
                    const TBaseElementStyle* s = E->BaseStyle();
                    shifted = s && DisplayOf(E) == dsInline && s->fPosition == epRelative;
                    if (shifted) {
                        shiftX = LayoutFPx(s->Left);
                        shiftY = LayoutFPx(s->Top);
                    }
                }
                if (shifted) {
                    b->Left = left + shiftX;
                    b->Top = top + shiftY;
                    continue;
                }
            }
            b->Left = left;
            b->Top = top;
            if (E && !textOrMarkerBlock) E->CalcPosition(this);
        }
        UpdateContentRect(TRectF{extentLeft, extentTop, extentRight, extentBottom});
    }
    L.LeftOffset = Round32(x0);
    if (hasContent) fHeight = std::max(L.Y + L.Height, fHeight);
    fY = L.Y;
    return result;
}

}  // namespace qmt
