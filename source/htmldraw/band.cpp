// The visible band of a long flow: which stretches of its chain of blocks
// can paint into a range of heights, found by bisection over its lines, so
// that painting one screen costs the same however long the document is.
#include <cmath>
#include <limits>
#include "htmldraw.h"
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// The bottom of line L: its own, or where the next line starts when that is lower.
float LineBottom(const TFlow& F, int32_t L) {
    const TLineInfo& l = F.fLines[size_t(L)];
    float b = l.Y + float(l.TopMargin) + l.Height + float(l.BottomMargin);
    if (L + 1 < F.LineCount()) b = std::max(b, F.fLines[size_t(L) + 1].Y);
    return b;
}

// The heights a box paints over in its own frame: its border box, what its
// flow holds (the flow's extent includes the transformed bounds of what it
// holds), its shadow and the designer's handles.
void BoxReach(const TElement* E, float& Top, float& Bottom) {
    TRectF r = E->BorderRect;
    if (const TFlow* own = E->SelfFlow.get(); own && own->ContentRect.Top <= own->ContentRect.Bottom) {
        r.Top = std::min(r.Top, E->OuterRect.Top + own->ContentRect.Top);
        r.Bottom = std::max(r.Bottom, E->OuterRect.Top + own->ContentRect.Bottom);
    }
    float grow = 0;
    const TBaseElementStyle* s = E->BaseStyle();
    if (s && !s->NoShadow()) {
        const TElementShadow* sh = s->BoxShadow;
        grow = std::max(std::fabs(LayoutFPx(sh->HOffset)), std::fabs(LayoutFPx(sh->VOffset))) + LayoutFPx(sh->Blur);
    }
    if (E->Flags.Contains(efDesignerSelected)) grow += 10;
    Top = r.Top - grow;
    Bottom = r.Bottom + grow;
}

bool Transformed(const TElement* E) {
    const TBaseElementStyle* s = E->BaseStyle();
    return s && s->Transform && !s->Transform->Items.empty();
}

// How far the painting of B's element reaches, in the coordinates of flow F
// (whose drawing origin is set). Positioned descendants are found along the
// flags that mark their ancestors; fixed and transformed boxes, which move
// apart from the flow, reach everywhere.
void ReachOf(const TFlow& F, const THtLineBlock* B, float& Top, float& Bottom) {
    TElement* E = B->E;
    auto unbounded = [&] {
        Top = -kUnbounded;
        Bottom = kUnbounded;
    };
    // In the flow's frame: a box placed elsewhere is measured on the surface.
    auto frameOf = [&](const TElement* X) { return X->GetSurfaceTop() - F.fY; };
    if (DisplayOf(E) == dsInline && !E->IsReplacedElement()) {
        // An inline box paints its background and border on each of its lines.
        const int32_t first = std::clamp(E->StartLine(), 0, F.LineCount() - 1);
        const int32_t last = std::clamp(E->EndLine(), first, F.LineCount() - 1);
        Top = F.fLines[size_t(first)].Y;
        Bottom = LineBottom(F, last);
    } else {
        if (PositionOf(E) == epFixed || PositionOf(E) == epRunning || Transformed(E)) return unbounded();
        BoxReach(E, Top, Bottom);
        if (IsPositionedOut(E)) {
            const float d = frameOf(E);
            Top += d;
            Bottom += d;
        }
    }
    if (!E->Flags.Contains(efHasOutOfFlowElements)) return;
    float t = 0, b = 0;
    if (!HtOutOfFlowReach(E, t, b)) return unbounded();
    const float d = frameOf(E);
    Top = std::min(Top, t + d);
    Bottom = std::max(Bottom, b + d);
}

// Segment trees over the reaches: the largest bottom and the smallest top of each node.
void BuildTrees(TFlowBandIndex& X) {
    size_t size = 1;
    while (size < X.Reaches.size()) size *= 2;
    X.MaxBottom.assign(2 * size, -kUnbounded);
    X.MinTop.assign(2 * size, kUnbounded);
    for (size_t i = 0; i < X.Reaches.size(); ++i) {
        X.MaxBottom[size + i] = X.Reaches[i].Bottom;
        X.MinTop[size + i] = X.Reaches[i].Top;
    }
    for (size_t i = size - 1; i >= 1; --i) {
        X.MaxBottom[i] = std::max(X.MaxBottom[2 * i], X.MaxBottom[2 * i + 1]);
        X.MinTop[i] = std::min(X.MinTop[2 * i], X.MinTop[2 * i + 1]);
    }
}

// The index of F, nil when its chain does not run down its lines in order.
std::unique_ptr<TFlowBandIndex> BuildIndex(const TFlow& F) {
    auto X = std::make_unique<TFlowBandIndex>();
    const int32_t lines = F.LineCount();
    for (int32_t l = 1; l < lines; ++l)
        if (F.fLines[size_t(l)].Y < F.fLines[size_t(l) - 1].Y) return nullptr;
    X->LineStarts.assign(size_t(lines), nullptr);
    X->LineBottoms.resize(size_t(lines));
    float bottom = -kUnbounded;
    for (int32_t l = 0; l < lines; ++l) X->LineBottoms[size_t(l)] = bottom = std::max(bottom, LineBottom(F, l));
    int32_t last = -1;
    for (THtLineBlock* b = F.FirstBlock; b; b = F.NextInChain(b)) {
        if (b->Flags.Contains(trfHidden)) continue;
        const int32_t l = b->Line;
        if (l < last || l >= lines) return nullptr;
        if (l > last) X->LineStarts[size_t(l)] = b;
        last = l;
        if (b->IsText() || !b->E || b->Flags.Contains(trfInlineEnd)) continue;
        float top = 0, reach = 0;
        ReachOf(F, b, top, reach);
        if (top < F.fLines[size_t(l)].Y || reach > LineBottom(F, l)) X->Reaches.push_back({b, l, top, reach});
    }
    // A line without blocks of its own starts where the next one does.
    for (int32_t l = lines - 2; l >= 0; --l)
        if (!X->LineStarts[size_t(l)]) X->LineStarts[size_t(l)] = X->LineStarts[size_t(l) + 1];
    BuildTrees(*X);
    return X;
}

// Appends the reaches with an index in [From, To) that meet the band, in order.
void CollectReaches(const TFlow& F, const TFlowBandIndex& X, size_t From, size_t To, float Top, float Bottom,
                    std::vector<TBlockRange>& Ranges) {
    const size_t size = X.MaxBottom.size() / 2;
    // Node N covers [Lo, Hi).
    auto visit = [&](auto& self, size_t N, size_t Lo, size_t Hi) -> void {
        if (Hi <= From || Lo >= To || X.MaxBottom[N] < Top || X.MinTop[N] > Bottom) return;
        if (Hi - Lo == 1) {
            THtLineBlock* b = X.Reaches[Lo].Block;
            Ranges.push_back({b, F.NextInChain(b)});
            return;
        }
        const size_t mid = (Lo + Hi) / 2;
        self(self, 2 * N, Lo, mid);
        self(self, 2 * N + 1, mid, Hi);
    };
    if (From < To) visit(visit, 1, 0, size);
}

// Calls Visit with E's generated content before and after it, then with
// each child in order, while Visit says to go on; false when it stopped.
// The child list is read straight: the reach walks pass every child of the
// boxes that hold positioned ones.
template <class TVisit>
bool VisitParts(TElement* E, TVisit&& Visit) {
    if (!Visit(static_cast<THtNode*>(E->Before)) || !Visit(static_cast<THtNode*>(E->After))) return false;
    const THtNodeList* children = E->ChildNodeList();
    if (!children) return true;
    void* const* list = children->List();
    for (int32_t i = 0, n = E->Count(); i < n; ++i)
        if (!Visit(static_cast<THtNode*>(list[i]))) return false;
    return true;
}

}  // namespace

// What the children of E add to E's reach (fOutOfFlowReach*, from E's surface
// top), the children's own reaches being known: a positioned or transformed
// child's box, and the reach of one that is positioned or holds positioned
// boxes. Fixed and transformed boxes move apart, and below a scrolled or
// dragged box the positions move without a layout: then nothing bounds it.
void HtFinishOutOfFlowReach(TElement* E) {
    E->fOutOfFlowReachStamp = E->Document ? E->Document->fGeometryStamp : 0;
    E->fOutOfFlowReachTop = kUnbounded;
    E->fOutOfFlowReachBottom = -kUnbounded;
    E->fOutOfFlowReachBounded = !E->fOverflow && !E->Flags.Contains(efDrag);
    // Positions are asked only of the children that add something (most add nothing).
    float origin = 0;
    bool originKnown = false;
    auto add = [E](float Top, float Bottom) {
        E->fOutOfFlowReachTop = std::min(E->fOutOfFlowReachTop, Top);
        E->fOutOfFlowReachBottom = std::max(E->fOutOfFlowReachBottom, Bottom);
    };
    auto consider = [&](THtNode* N) {
        TElement* c = AsElement(N);
        if (!c || c->IsText() || DisplayOf(c) == dsNone) return true;
        const bool out = IsPositionedOut(c);
        if (!out && !Transformed(c) && !c->Flags.Contains(efHasOutOfFlowElements)) return true;
        if (!originKnown) origin = E->GetSurfaceTop(), originKnown = true;
        const float d = c->GetSurfaceTop() - origin;
        if (out || Transformed(c)) {
            if (PositionOf(c) == epFixed || PositionOf(c) == epRunning || Transformed(c)) return false;
            float t = 0, b = 0;
            BoxReach(c, t, b);
            add(t + d, b + d);
        }
        if (out || c->Flags.Contains(efHasOutOfFlowElements)) {
            if (!c->fOutOfFlowReachBounded) return false;
            add(c->fOutOfFlowReachTop + d, c->fOutOfFlowReachBottom + d);
        }
        return true;
    };
    if (!E->fOutOfFlowReachBounded) return;
    E->fOutOfFlowReachBounded = VisitParts(E, consider);
}

bool HtOutOfFlowReach(TElement* E, float& Top, float& Bottom) {
    THtDocument* D = E->Document;
    if (!D) return false;
    const uint64_t stamp = D->fGeometryStamp;
    // Made when first asked after a layout, for E and what it is made from:
    // the children that are positioned or hold positioned boxes, and theirs
    // (a work list, as such boxes may nest deeply). Boxes that hold none are
    // never visited.
    if (E->fOutOfFlowReachStamp != stamp) {
        struct TFrame {
            TElement* E;
            bool ChildrenMade;
        };
        std::vector<TFrame> pending{{E, false}};
        while (!pending.empty()) {
            TFrame& f = pending.back();
            TElement* e = f.E;
            if (f.ChildrenMade) {
                pending.pop_back();
                HtFinishOutOfFlowReach(e);
                continue;
            }
            f.ChildrenMade = true;
            auto need = [&pending, stamp](THtNode* N) {
                TElement* c = AsElement(N);
                if (c && !c->IsText() && c->fOutOfFlowReachStamp != stamp &&
                    (IsPositionedOut(c) || c->Flags.Contains(efHasOutOfFlowElements)))
                    pending.push_back({c, false});
                return true;
            };
            VisitParts(e, need);
        }
    }
    Top = E->fOutOfFlowReachTop;
    Bottom = E->fOutOfFlowReachBottom;
    return E->fOutOfFlowReachBounded;
}

bool HtBlockReaches(const TFlow& F, const THtLineBlock* B, float Top, float Bottom) {
    float t = 0, b = 0;
    ReachOf(F, B, t, b);
    return b >= Top && t <= Bottom;
}

bool HtBandRanges(TFlow& F, float Top, float Bottom, std::vector<TBlockRange>& Ranges) {
    Ranges.clear();
    if (!F.FirstBlock || F.LineCount() == 0) return true;
    if (!F.fBandIndex) {
        F.fBandIndex = BuildIndex(F);
        if (!F.fBandIndex) return false;
    }
    const TFlowBandIndex& X = *F.fBandIndex;
    const int32_t lines = F.LineCount();
    if (int32_t(X.LineStarts.size()) != lines) return false;
    // The first line that reaches the band's top, and the last that starts above its bottom.
    const auto first = std::lower_bound(X.LineBottoms.begin(), X.LineBottoms.end(), Top);
    const int32_t l0 = int32_t(first - X.LineBottoms.begin());
    const int32_t l1 = int32_t(std::upper_bound(F.fLines.begin(), F.fLines.begin() + lines, Bottom,
                                          [](float V, const TLineInfo& L) { return V < L.Y; }) -
                         F.fLines.begin()) - 1;
    auto byLine = [](const TFlowBandIndex::TReach& R, int32_t L) { return R.Line < L; };
    const size_t before = size_t(std::lower_bound(X.Reaches.begin(), X.Reaches.end(), l0, byLine) - X.Reaches.begin());
    CollectReaches(F, X, 0, before, Top, Bottom, Ranges);
    if (l0 <= l1 && l0 < lines && X.LineStarts[size_t(l0)])
        Ranges.push_back({X.LineStarts[size_t(l0)], l1 + 1 < lines ? X.LineStarts[size_t(l1) + 1] : nullptr});
    const size_t after =
        size_t(std::lower_bound(X.Reaches.begin(), X.Reaches.end(), l1 + 1, byLine) - X.Reaches.begin());
    CollectReaches(F, X, after, X.Reaches.size(), Top, Bottom, Ranges);
    return true;
}

}  // namespace qmt
