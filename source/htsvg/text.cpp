// text and tspan: the line blocks of their text, placed by x, y, dx, dy
// and the anchor, drawn as strings and hit by their rectangles.
#include <unordered_set>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

// What a text lays out and draws: its text nodes and tspans.
bool IsTextContent(const TElement* E) {
    return E && DisplayOf(E) != dsNone && (E->IsText() || dynamic_cast<const TSVGTextElement*>(E));
}

float PixelsOr(const TMeasure& M, float Default) { return M.GetAuto() ? Default : LayoutFPx(M); }

}  // namespace

const THtmlNodeClass& TSVGTextElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGTextElement> cls("TSVGTextElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGTextElement::ClassType() const { return &StaticClass(); }

void TSVGTextElement::CalcBoxes(TFlow* Flow) {
    TSVGDepth depth;
    if (Count() == 0 || !fStyle || depth.TooDeep()) return;
    // A text builds its own line; its tspans add to it.
    if (IsTextRoot()) {
        CheckSelfFlow();
        SelfFlow->Reset();
        Flow = SelfFlow.get();
    }
    if (!Flow) return;
    for (int32_t i = 0; i < Count(); ++i)
        if (TElement* c = AsElement(GetNode(i)); IsTextContent(c)) c->CalcBoxes(Flow);
    if (IsTextRoot()) PlaceBlocks(Flow);
}

void TSVGTextElement::PlaceBlocks(TFlow* Flow) {
    const TSVGElementStyle* s = SVGStyle();
    Flow->UpdateMinMax();
    Flow->StartY = LayoutPx(s->Top);
    Flow->FirstNonPrintedBlock = Flow->FirstBlock;
    Flow->CalcLines();
    if (!Flow->FirstBlock) {
        OuterRect = TRectF{};
        CalcRects();
        return;
    }
    const float x = PixelsOr(s->Left, 0), y = float(Flow->StartY);
    const float ascent = Flow->LineCount() > 0 ? Flow->GetLine(0)->Ascent : 0;
    // The text is cut into chunks, each anchored by its own width: the
    // text's first blocks, and each tspan that an x of its own places.
    struct TChunk {
        size_t First;
        float StartX;
        THtTextAnchor Anchor;
    };
    std::vector<TChunk> chunks{{0, x, s->TextAnchor}};
    std::vector<THtLineBlock*> blocks;
    // The shifts of x, y, dx and dy stay in force for the blocks that follow;
    // each of the text and its tspans gives its own at its first block.
    float dxr = 0, dyr = 0;
    const TElement* last = nullptr;
    std::unordered_set<const TElement*> placed;
    for (THtLineBlock* b = Flow->FirstBlock; b; b = Flow->NextInChain(b)) {
        const TElement* p = b->E ? b->E->GetParentElement() : nullptr;
        if (p && p != last) {
            last = p;
            const auto* ps = dynamic_cast<const TSVGElementStyle*>(p->BaseStyle());
            if (ps && placed.insert(p).second) {
                // A tspan's x and y place it where they say.
                if (p != this) {
                    if (!ps->Left.GetAuto()) {
                        const float at = LayoutFPx(ps->Left);
                        dxr = at - x - b->Left;
                        chunks.push_back({blocks.size(), at, ps->TextAnchor});
                    }
                    if (!ps->Top.GetAuto()) dyr = LayoutFPx(ps->Top) - y;
                }
                if (!ps->DX.GetAuto()) dxr += UserLength(ps->DX);
                if (!ps->DY.GetAuto()) dyr += UserLength(ps->DY);
            }
        }
        b->Left = LayoutSize(double(x) + b->Left + dxr);
        b->Top = LayoutSize(double(b->Top) - ascent + dyr);
        blocks.push_back(b);
    }
    TRectF bounds{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t c = 0; c < chunks.size(); ++c) {
        const size_t end = c + 1 < chunks.size() ? chunks[c + 1].First : blocks.size();
        float right = chunks[c].StartX;
        for (size_t k = chunks[c].First; k < end; ++k) right = std::max(right, blocks[k]->Left + blocks[k]->Width);
        const float width = right - chunks[c].StartX;
        const float shift = chunks[c].Anchor == taEnd ? -width : chunks[c].Anchor == taMiddle ? -width / 2 : 0;
        for (size_t k = chunks[c].First; k < end; ++k) {
            THtLineBlock* b = blocks[k];
            b->Left = LayoutSize(double(b->Left) + shift);
            bounds.Left = std::min(bounds.Left, b->Left);
            bounds.Top = std::min(bounds.Top, b->Top);
            bounds.Right = std::max(bounds.Right, LayoutSize(double(b->Left) + b->Width));
            bounds.Bottom = std::max(bounds.Bottom, LayoutSize(double(b->Top) + b->Height));
        }
    }
    OuterRect = bounds;
    CalcRects();
}

void TSVGTextElement::Draw(TFlow* Flow, int32_t ZIndex) {
    Flags.Include(efDrawn);
    Flags.Include(efCompletelyDrawn);
    THtCanvas* G = CanvasOf(Document);
    TSVGDepth depth;
    if (!G || !PaintsIn(ZIndex) || depth.TooDeep()) return;
    if (!ApplyTransform()) return;
    auto reset = Finally([this] { ResetTransform(); });
    const bool clipped = BeginClip();
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    const bool rtl = fStyle->Direction == cdRTL;
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (!IsTextContent(c)) continue;
        TTextElement* t = AsText(c);
        if (!t) {
            c->Draw(Flow, ZIndex);
            continue;
        }
        t->ApplyFont();
        if (!t->Font) continue;
        const UString& text = t->GetText();
        for (int32_t k = 0; k < t->LineBlocks.Count(); ++k) {
            const THtLineBlock* b = t->LineBlocks.GetBlock(k);
            const int32_t first = std::max(b->Start, 1);
            const int32_t count = std::clamp(b->Count, 0, std::max(0, int32_t(text.size()) - first + 1));
            if (!b->IsText() || count == 0 || !RectInView(b->R())) continue;
            G->DrawString(text, b->R(), t->Font, first, count, rtl, false);
        }
    }
}

bool TSVGTextElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    TSVGDepth depth;
    if (Unhittable(X, Y, Outside) || depth.TooDeep() || !ToUserSpace(X, Y)) return false;
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (!IsTextContent(c)) continue;
        // The tspans are drawn in this element's transformed space.
        if (!c->IsText()) {
            if (c->HitTest(X, Y, false, false)) return true;
            continue;
        }
        for (int32_t k = 0; k < c->LineBlocks.Count(); ++k)
            if (Inside(c->LineBlocks.GetBlock(k)->R(), X, Y)) return true;
    }
    return false;
}

}  // namespace qmt
