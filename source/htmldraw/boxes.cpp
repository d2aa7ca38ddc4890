// The box pass: every element turns its computed style into line blocks in
// the flow of its container, inline boxes as two markers around their
// content, everything else as one box.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The reset for layout that the walk after the box pass gives E, given as
// E's box step ends: nothing later in the pass touches what it resets. E
// counts as reset with everything it shows when all it shows is too, and
// the walk then passes it by: one walk of the tree fewer.
void FinishBoxStep(TElement* E) {
    E->ResetForLayout();
    const uint64_t pass = E->Document ? E->Document->fBoxPass : 0;
    if (pass == 0) return;
    auto reset = [pass](const TElement* e) { return !e || e->fLayoutResetPass == pass; };
    if (!reset(dynamic_cast<TElement*>(E->Before)) || !reset(dynamic_cast<TElement*>(E->After))) return;
    for (int32_t i = 0; i < E->Count(); ++i) {
        const TElement* c = E->_E(i);
        if (!reset(c) && DisplayOf(c) != dsNone) return;
    }
    E->fLayoutResetPass = pass;
}

// A pseudo-element builds into the flow of its own container.
void PseudoBoxes(TStyledHTMLNode* P) {
    auto* e = AsElement(P);
    if (!e || DisplayOf(e) == dsNone) return;
    auto* c = AsElement(e->Container);
    if (!c) return;
    c->CheckSelfFlow();
    e->CalcBoxes(c->SelfFlow.get());
    FinishBoxStep(e);
}

void ChildBoxes(TElement* E, TFlow* Flow) {
    PseudoBoxes(E->Before);
    for (int32_t i = 0; i < E->Count(); ++i) {
        TElement* c = AsElement(E->_E(i));
        if (c && DisplayOf(c) != dsNone) {
            c->CalcBoxes(Flow);
            FinishBoxStep(c);
        }
    }
    PseudoBoxes(E->After);
}

}  // namespace

void TElement::CalcBoxes(TFlow* Flow) {
    // Text runs are the text element's own: a text node adds nothing here.
    if (IsText() || !fStyle) return;
    fKeptDeltasStamp = 0;
    CalcSizeFlags(true);
    if (Container) fBoxStepContainerFlags = Container->SizeFlags;
    if (Container != this) MinWidth = MaxWidth = MinHeight = MaxHeight = 0;
    MinContentWidth = MaxContentWidth = ContentWidth = ContentHeight = 0;
    switch (DisplayOf(this)) {
        case dsInline: CalcInlineBoxes(Flow); break;
        case dsNone: return;
        default: CalcBlockBoxes(Flow); break;
    }
    Flags.Exclude(efSpellChecked);
}

void TElement::KeepBoxDeltas() {
    fKeptDeltasStamp = 0;
    const TBaseElementStyle* S = fStyle;
    if (!S || !Document || Flags.Contains(efText)) return;
    auto percent = [](const TMeasure& M) { return M.MUnit() == muPercent; };
    // Whole and fractional pixels of a length; an auto or zero length (most
    // margins and paddings) is 0 in both without asking further.
    auto read = [](const TMeasure& M, int32_t& Px, float& FPx) {
        if (M.GetAuto() || M.Flags.Contains(mfZero)) {
            Px = 0;
            FPx = 0;
        } else {
            Px = M.GetPixels();
            FPx = M.GetFPixels();
        }
    };
    // One walk over the sides reads each length once, for the deltas of the
    // styled node and its sides alike.
    const THtBorder* border = S->BorderObject();
    int32_t m[4], p[4], b[4] = {};
    THtBoxSides sides;
    for (int32_t i = 0; i < 4; ++i) {
        const TMeasure& margin = S->Margin[i];
        const TMeasure& padding = S->Padding[i];
        if (percent(margin) || percent(padding) || (border && percent(border->B[i].Width))) return;
        read(margin, m[i], sides.Margin[i]);
        read(padding, p[i], sides.Padding[i]);
        // A side without a line has no width.
        if (border && border->B[i].LineStyle != lsNone) {
            b[i] = border->B[i].W();
            sides.Border[i] = border->B[i].FW();
        }
    }
    // An inline box has no vertical deltas.
    const bool inlineBox = S->Display() == dsInline;
    fKeptPaddingX = int64_t(p[1]) + p[3];
    fKeptInnerDeltaY = inlineBox ? 0 : SatSum32({p[0], p[2]});
    fKeptOuterDeltaX = SatSum32({m[1], m[3], b[1], b[3]});
    fKeptOuterDeltaY = inlineBox ? 0 : SatSum32({m[0], m[2], b[0], b[2]});
    fKeptSides = sides;
    fKeptDeltasStamp = Document->fGeometryStamp;
}

void TElement::CalcRects() {
    if (BoxDeltasKept())
        CalcRectsOf(fKeptSides);
    else
        TStyledHTMLNode::CalcRects();
}

void TElement::CalcInlineBoxes(TFlow* Flow) {
    const TBaseElementStyle& S = *fStyle;
    if (IsReplacedElement()) {
        // Only boxes ask their deltas again in the pass: an inline box keeps none.
        KeepBoxDeltas();
        CalcMinMax();
        float w = 0, h = 0, ratio = 1;
        bool keep = false;
        if (HasIntrinsicSize(w, h, keep)) {
            const float scale = S.Zoom * (Document ? Document->FontScale() : 1);
            InnerWidth = ClampSize(LayoutSize(double(w) * scale), MinWidth, MaxWidth);
            InnerHeight = ClampSize(LayoutSize(double(h) * scale), MinHeight, MaxHeight);
            ratio = h <= 0.01f ? 1 : LayoutSize(double(w) / h);
        } else
            InnerWidth = InnerHeight = 0;
        const bool wdef = SizeFlags.Contains(sfDefiniteWidth), hdef = SizeFlags.Contains(sfDefiniteHeight);
        if (!S.Width.GetAuto() && !S.Height.GetAuto()) {
            if (wdef) InnerWidth = ClampSize(float(LayoutPx(S.Width)), MinWidth, MaxWidth);
            if (hdef) InnerHeight = ClampSize(float(LayoutPx(S.Height)), MinHeight, MaxHeight);
        } else if (!S.Width.GetAuto()) {
            if (wdef) {
                InnerWidth = ClampSize(float(LayoutPx(S.Width)), MinWidth, MaxWidth);
                if (keep && ratio != 0) InnerHeight = ClampSize(InnerWidth / ratio, MinHeight, MaxHeight);
            }
        } else if (!S.Height.GetAuto() && hdef) {
            InnerHeight = ClampSize(float(LayoutPx(S.Height)), MinHeight, MaxHeight);
            if (keep) InnerWidth = LayoutSize(double(InnerHeight) * ratio);
        }
        InnerWidth = std::max(InnerWidth, 0.0f);
        InnerHeight = std::max(InnerHeight, 0.0f);
        ContentWidth = InnerWidth;
        ContentHeight = InnerHeight;
        THtLineBlock* b = LineBlocks.Block(this, 0);
        b->Flags = {};
        b->Width = LayoutSize(double(InnerWidth) + InnerDeltaX() + OuterDeltaX());
        b->Height = b->Ascent = LayoutSize(double(InnerHeight) + InnerDeltaY() + OuterDeltaY());
        b->VAlign = S.VAlign;
        b->Bidi = bdNeutral;
        if (Flow) Flow->AddBlock(b);
        return;
    }
    // An inline box has no box of its own: what a pass before left there,
    // when the element was a block, goes.
    OuterRect = BorderRect = {};
    ContentWidth = ContentHeight = InnerWidth = InnerHeight = 0;
    THtLineBlock* open = LineBlocks.Block(this, 0);
    open->Flags = {};
    open->Bidi = bdNeutral;
    open->VAlign = S.VAlign;
    open->Width = open->Height = open->Ascent = 0;
    if (Count() > 0) {
        // A text child shares this style, so its font is the style's.
        if (THtFont* font = Style()->GetSurface() ? Style()->GetFont() : nullptr) {
            InnerHeight = font->LineHeight;
            open->Height = font->LineHeight;
            open->Ascent = float(TopBorder()) + font->Ascent;
        }
        open->Width = LayoutFPx(S.Margin[3]) + BorderFW(&S, 3) + LayoutFPx(S.Padding[3]);
        if (SizeFlags.Contains(sfFixedHeight) && !S.Height.GetAuto()) open->Ascent = LayoutFPx(S.Height);
    }
    open->Flags += THtTextRunFlags{trfInlineStart, trfProhibitRightBreak};
    if (Flow) Flow->AddBlock(open);
    ChildBoxes(this, Flow);
    THtLineBlock* close = LineBlocks.Block(this, 1);
    close->Flags = {};
    close->Width = Count() > 0 ? LayoutFPx(S.Margin[1]) + BorderFW(&S, 1) + LayoutFPx(S.Padding[1]) : 0;
    close->Height = open->Height;
    close->Ascent = open->Ascent;
    close->VAlign = S.VAlign;
    close->Flags.Include(trfInlineEnd);
    close->Bidi = bdNeutral;
    if (Flow) Flow->AddBlock(close);
}

void TElement::CalcBlockBoxes(TFlow* Flow) {
    const TBaseElementStyle& S = *fStyle;
    const TDisplayStyle d = S.Display();
    KeepBoxDeltas();
    ClearFloatMap(this);
    if (!SelfFlow && (Count() > 0 || Before || After)) SelfFlow = std::make_unique<TFlow>(this);
    if (SelfFlow) SelfFlow->Reset();
    CalcBlockSizes(HorizontalDeltas(this));
    const bool cfixed = Container && Container->SizeFlags.Contains(sfFixedWidth);
    if (SizeFlags.Contains(sfDefiniteWidth) && cfixed) SizeFlags.Include(sfFixedWidth);
    if (cfixed && d == dsBlock && InFlow()) SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
    if (SelfFlow) ChildBoxes(this, SelfFlow.get());
    CalcContentMinMax();
    if (d == dsInlineBlock && !SizeFlags.Contains(sfDefiniteWidth)) InnerWidth = MaxContentWidth;
    const TBoxDeltas deltas = BoxDeltasOf(this);
    OuterRect.Right = LayoutSize(double(OuterRect.Left) + InnerWidth + deltas.InnerX + deltas.OuterX);

    THtLineBlock* b = LineBlocks.Block(this, 0);
    b->UpdateFlags();
    b->Width = CalcWidth();
    b->VAlign = S.VAlign;
    if (IsFloated(this)) b->Width = std::max(b->Width, MinContentWidth);
    if (SizeFlags.Contains(sfFixedHeight))
        b->Height = LayoutSize(double(deltas.InnerY) + InnerHeight + deltas.OuterY);
    b->Ascent = b->Height;
    if (IsInlineBlockDisplay(d)) {
        b->Bidi = bdNeutral;
        if (WrapsLines(S.WhiteSpace)) b->Flags += THtTextRunFlags{trfBreakBefore, trfBreakAfter};
        if (IsReplacedElement() || d == dsInlineTable || Count() == 0)
            b->Ascent = b->Height - float(TopBorder()) - LayoutFPx(S.Margin[0]);
    }
    if (Flow) Flow->AddBlock(b);
    if (IsFloated(this))
        if (auto* bc = AsElement(BlockContainer())) {
            const float horizontal = float(deltas.InnerX) + float(deltas.OuterX);
            bc->MinContentWidth = std::max(bc->MinContentWidth, MinContentWidth + horizontal);
            if (SizeFlags.Contains(sfFixedWidth))
                bc->MinContentWidth = std::max(bc->MinContentWidth, InnerWidth + horizontal);
        }
}

}  // namespace qmt
