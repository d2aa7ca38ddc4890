// Regions as banded rectangles, the regions of paths, and clipping by region.
#include <algorithm>
#include <cmath>
#include "draw.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Computes regions as rectangles sorted in bands from top to bottom, where rectangles of a band
// share top and bottom and run left to right without touching. Combine cuts two regions into
// horizontal strips and merges their spans; PolygonRegion scans the figures PathFigures makes from
// a path. Both write through AddBand, which joins equal neighbouring bands. Searches such as
// PtInRegion rely on that order, so new code that fills Rects must keep it. The clip calls at the
// end store results in the context's current draw state.
struct TSpan {
    LONG Left, Right;
};

// Appends the band [Top, Bottom) with Spans, joined to the band above when
// it continues it with the same spans.
void AddBand(std::vector<RECT>& Out, LONG Top, LONG Bottom, const std::vector<TSpan>& Spans) {
    // An empty strip leaves a gap. The next band then does not start at the previous bottom and is
    // not joined across it.
    if (Spans.empty() || Top >= Bottom) return;
    // The band above: the last run of rectangles sharing a top.
    size_t first = Out.size();
    while (first > 0 && Out[first - 1].top == Out.back().top) --first;
    // Joining needs bands that touch and have equal span counts and edges. Span 2..8 on rows 0..5
    // and again on 5..9 becomes the single rectangle 2, 0, 8, 9.
    bool same = !Out.empty() && Out.back().bottom == Top && Out.size() - first == Spans.size();
    for (size_t i = 0; same && i < Spans.size(); ++i)
        same = Out[first + i].left == Spans[i].Left && Out[first + i].right == Spans[i].Right;
    if (same) {
        for (size_t i = first; i < Out.size(); ++i) Out[i].bottom = Bottom;
        return;
    }
    for (const TSpan& s : Spans) Out.push_back({s.Left, Top, s.Right, Bottom});
}

bool Pick(int32_t Mode, bool InA, bool InB) {
    switch (Mode) {
        case RGN_AND: return InA && InB;
        case RGN_OR: return InA || InB;
        case RGN_XOR: return InA != InB;
        case RGN_DIFF: return InA && !InB;
        // RGN_COPY would land here, but the callers handle that mode before they reach Combine.
        default: return InA;
    }
}

// The spans of the band of Rects that covers row Y, from index I on (moved
// past the bands above Y).
void SpansAt(const std::vector<RECT>& Rects, size_t& I, LONG Y, std::vector<TSpan>& Out) {
    Out.clear();
    while (I < Rects.size() && Rects[I].bottom <= Y) ++I;
    for (size_t j = I; j < Rects.size() && Rects[j].top <= Y && Rects[j].top == Rects[I].top; ++j)
        Out.push_back({Rects[j].left, Rects[j].right});
}

// Sweeps the edges of both lists from left to right and writes a span wherever Pick turns from
// true to false. For A = 0..10 and B = 5..15, RGN_XOR opens at 0, closes at 5, opens at 10 and
// closes at 15, giving 0..5 and 10..15.
void CombineSpans(const std::vector<TSpan>& A, const std::vector<TSpan>& B, int32_t Mode, std::vector<TSpan>& Out) {
    Out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false;
    LONG start = 0;
    bool in = false;
    while (i < A.size() * 2 || j < B.size() * 2) {
        // The counters run over edges, not spans: an even number is a left edge, an odd one a
        // right edge. A list that has run out answers the largest LONG, so the other list's edges
        // come first.
        const LONG xa = i < A.size() * 2 ? (i % 2 ? A[i / 2].Right : A[i / 2].Left) : LONG(0x7FFFFFFF);
        const LONG xb = j < B.size() * 2 ? (j % 2 ? B[j / 2].Right : B[j / 2].Left) : LONG(0x7FFFFFFF);
        const LONG x = std::min(xa, xb);
        // The parity before the increment decides: passing a left edge enters the span, passing a
        // right edge leaves it.
        if (xa == x) inA = !(i++ % 2);
        if (xb == x) inB = !(j++ % 2);
        const bool now = Pick(Mode, inA, inB);
        if (now && !in) start = x;
        if (!now && in && x > start) {
            // Touching input spans such as 0..5 and 5..9 close and reopen at 5; extending the last
            // span keeps the result one piece, 0..9.
            if (!Out.empty() && Out.back().Right == start)
                Out.back().Right = x;
            else
                Out.push_back({start, x});
        }
        in = now;
    }
}

// Builds its result apart from the inputs, so CombineRgn may be given the same region as
// destination and source.
TGdiRegion Combine(const TGdiRegion& A, const TGdiRegion& B, int32_t Mode) {
    std::vector<LONG> ys;
    ys.reserve((A.Rects.size() + B.Rects.size()) * 2);
    for (const TGdiRegion* r : {&A, &B})
        for (const RECT& q : r->Rects) {
            ys.push_back(q.top);
            ys.push_back(q.bottom);
        }
    // No rectangle starts or ends between two neighbouring values, so one sample at the top of a
    // strip holds for the whole strip. Rows 0..10 and 5..15 give the strips 0..5, 5..10 and
    // 10..15.
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    TGdiRegion out;
    std::vector<TSpan> sa, sb, so;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        SpansAt(A.Rects, ia, ys[k], sa);
        SpansAt(B.Rects, ib, ys[k], sb);
        CombineSpans(sa, sb, Mode, so);
        AddBand(out.Rects, ys[k], ys[k + 1], so);
    }
    return out;
}

TGdiRegion RectRegion(const RECT& R) {
    TGdiRegion r;
    // Corners may come in either order: 10, 0, 2, 5 becomes 2, 0, 10, 5. A rectangle without area
    // gives an empty region.
    const RECT n{std::min(R.left, R.right), std::min(R.top, R.bottom), std::max(R.left, R.right),
                 std::max(R.top, R.bottom)};
    if (n.left < n.right && n.top < n.bottom) r.Rects.push_back(n);
    return r;
}

RECT Bounds(const TGdiRegion& R) {
    if (R.Rects.empty()) return {};
    // Band order makes the first top and the last bottom final; left and right can be anywhere and
    // need the loop.
    RECT b{R.Rects.front().left, R.Rects.front().top, R.Rects.front().right, R.Rects.back().bottom};
    for (const RECT& q : R.Rects) {
        b.left = std::min(b.left, q.left);
        b.right = std::max(b.right, q.right);
    }
    return b;
}

}  // namespace

// Appends points after P0, which the caller already has in F. P0 is passed by value because
// PathFigures hands in the last element of F, and push_back may move that storage.
void AddBezier(std::vector<gfx::TPointD>& F, gfx::TPointD P0, gfx::TPointD P1, gfx::TPointD P2, gfx::TPointD P3) {
    const double len = std::hypot(P1.X - P0.X, P1.Y - P0.Y) + std::hypot(P2.X - P1.X, P2.Y - P1.Y) +
                       std::hypot(P3.X - P2.X, P3.Y - P2.Y);
    // About one step for every two pixels of the control polygon, whose length is never below the
    // curve's: length 90 gives 45 steps. The limits ensure at least the end point and at most 1000
    // points.
    const int n = std::clamp(int(len / 2), 1, 1000);
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1 - t;
        F.push_back({u * u * u * P0.X + 3 * u * u * t * P1.X + 3 * u * t * t * P2.X + t * t * t * P3.X,
                     u * u * u * P0.Y + 3 * u * u * t * P1.Y + 3 * u * t * t * P2.Y + t * t * t * P3.Y});
    }
}

namespace {

int32_t SetClip(HDC DC, TGdiRegion&& R) {
    TDrawState& s = DC->Drawing().Now;
    // Installs a new constant region instead of changing the old one, so other holders of the old
    // pointer keep their clip.
    s.Clip = std::make_shared<const TGdiRegion>(std::move(R));
    return RegionKind(*s.Clip);
}

}  // namespace

int32_t RegionKind(const TGdiRegion& Region) {
    if (Region.Rects.empty()) return NULLREGION;
    return Region.Rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN CreateRectRgn(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    auto* r = new TGdiRegion(RectRegion({Left, Top, Right, Bottom}));
    RegisterObject(r, kRegionObject);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* R) {
    if (!R) return Fail<HRGN>(ERROR_INVALID_PARAMETER);
    auto* r = new TGdiRegion(RectRegion(*R));
    RegisterObject(r, kRegionObject);
    return r;
}

BOOL DeleteRgn(HRGN Region) {
    if (!Region) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    RegisterObject(Region, 0);
    delete Region;
    return 1;
}

int32_t CombineRgn(HRGN Dest, HRGN A, HRGN B, int32_t Mode) {
    // B may be nil for RGN_COPY alone, which does not read it.
    if (!Dest || !A || (Mode != RGN_COPY && !B)) return Fail<int32_t>(ERROR_INVALID_HANDLE, ERROR_REGION);
    if (Mode < RGN_AND || Mode > RGN_COPY) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
    if (Mode == RGN_COPY)
        Dest->Rects = A->Rects;
    else
        *Dest = Combine(*A, *B, Mode);
    return RegionKind(*Dest);
}

BOOL PtInRegion(HRGN Region, int32_t X, int32_t Y) {
    if (!Region) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    const std::vector<RECT>& r = Region->Rects;
    // Bands are sorted, so the first rectangle ending below Y starts its band.
    auto it = std::partition_point(r.begin(), r.end(), [Y](const RECT& q) { return q.bottom <= Y; });
    // Right and bottom edges are outside: a region 0, 0, 10, 10 contains 9, 9 but not 10, 9.
    for (; it != r.end() && it->top <= Y; ++it)
        if (X >= it->left && X < it->right) return 1;
    return 0;
}

int32_t GetRgnBox(HRGN Region, RECT* R) {
    if (!Region) return Fail<int32_t>(ERROR_INVALID_HANDLE, ERROR_REGION);
    if (!R) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
    *R = Bounds(*Region);
    return RegionKind(*Region);
}

int32_t SetPolyFillMode(HDC DC, int32_t Mode) {
    if (!IsValidDC(DC)) return Fail<int32_t>(ERROR_INVALID_HANDLE);
    if (Mode != ALTERNATE && Mode != WINDING) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    TDrawState& s = DC->Drawing().Now;
    const int32_t old = s.PolyFillMode;
    // The mode takes effect when a path is turned into a region, not when its points are recorded.
    s.PolyFillMode = Mode;
    return old;
}

std::vector<std::vector<gfx::TPointD>> PathFigures(const TPathRecord& Path) {
    std::vector<std::vector<gfx::TPointD>> figures;
    const auto at = [&](size_t i) { return gfx::TPointD{double(Path.Points[i].x), double(Path.Points[i].y)}; };
    for (size_t i = 0; i < Path.Points.size(); ++i) {
        const BYTE t = Path.Types[i] & ~PT_CLOSEFIGURE;
        // A point with no figure before it starts one, whatever its type, so the back() calls
        // below have something to read.
        if (t == PT_MOVETO || figures.empty()) {
            figures.push_back({at(i)});
        } else if (t == PT_BEZIERTO && i + 2 < Path.Points.size()) {
            // The figure's last point is the curve's start; the three path points supply the
            // controls and the end.
            AddBezier(figures.back(), figures.back().back(), at(i), at(i + 1), at(i + 2));
            i += 2;
            if (Path.Types[i] & PT_CLOSEFIGURE) figures.back().push_back(figures.back().front());
            continue;
        } else {
            figures.back().push_back(at(i));
        }
        if (Path.Types[i] & PT_CLOSEFIGURE) figures.back().push_back(figures.back().front());
    }
    return figures;
}

TGdiRegion PolygonRegion(const std::vector<std::vector<gfx::TPointD>>& Figures, int32_t Mode) {
    struct TEdge {
        double X0, Y0, X1, Y1;
        int Dir;
    };
    std::vector<TEdge> edges;
    double top = 1e18, bottom = -1e18;
    for (const auto& f : Figures)
        for (size_t i = 0; i < f.size(); ++i) {
            // The index wraps, so a figure that was left open is closed here with a straight edge.
            gfx::TPointD a = f[i], b = f[(i + 1) % f.size()];
            // A level edge never crosses a row centre, and dropping it also avoids a division by
            // zero in the crossing formula.
            if (a.Y == b.Y) continue;
            const int dir = a.Y < b.Y ? 1 : -1;
            // After the swap Y0 is above Y1 for each edge; dir keeps the original direction for
            // the winding count.
            if (dir < 0) std::swap(a, b);
            edges.push_back({a.X, a.Y, b.X, b.Y, dir});
            top = std::min(top, a.Y);
            bottom = std::max(bottom, b.Y);
        }
    TGdiRegion out;
    if (edges.empty()) return out;
    // Sorted by upper end, edges enter the active list through one index that only moves forward.
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.Y0 < b.Y0; });
    const LONG y0 = LONG(std::clamp(std::floor(top), -1e9, 1e9));
    const LONG y1 = LONG(std::clamp(std::ceil(bottom), -1e9, 1e9));
    std::vector<const TEdge*> active;
    std::vector<std::pair<double, int>> cross;
    std::vector<TSpan> spans;
    size_t next = 0;
    for (LONG y = y0; y < y1; ++y) {
        const double cy = y + 0.5;  // rows are sampled at their pixel centres
        while (next < edges.size() && edges[next].Y0 <= cy) active.push_back(&edges[next++]);
        // An edge covers its upper end but not its lower one, so where two edges meet exactly at a
        // row centre the vertex counts once.
        active.erase(std::remove_if(active.begin(), active.end(), [cy](const TEdge* e) { return e->Y1 <= cy; }),
                     active.end());
        cross.clear();
        for (const TEdge* e : active)
            if (e->Y0 <= cy && cy < e->Y1)
                cross.push_back({e->X0 + (cy - e->Y0) * (e->X1 - e->X0) / (e->Y1 - e->Y0), e->Dir});
        std::sort(cross.begin(), cross.end());
        spans.clear();
        int winding = 0;
        for (size_t k = 0; k + 1 < cross.size(); ++k) {
            // For two nested squares drawn in the same direction, the winding count goes 1, 2, 1
            // and fills the middle; the alternate count goes 1, 2, 3 and leaves it out.
            winding += Mode == WINDING ? cross[k].second : 1;
            const bool inside = Mode == WINDING ? winding != 0 : (winding % 2) != 0;
            if (!inside) continue;
            // The pixels whose centres x + 0.5 lie in [from, to).
            const LONG l = LONG(std::clamp(std::ceil(cross[k].first - 0.5), -1e9, 1e9));
            // Crossings at 2.3 and 5.7 give 2 and 6, so pixels 2 to 5 are filled. Rounding both
            // ends alike lets shapes that share an edge meet without gap or overlap.
            const LONG r = LONG(std::clamp(std::ceil(cross[k + 1].first - 0.5), -1e9, 1e9));
            if (l >= r) continue;
            // Neighbouring intervals that are both inside meet at a crossing; merging them keeps
            // the spans of a band from touching.
            if (!spans.empty() && spans.back().Right >= l)
                spans.back().Right = std::max(spans.back().Right, r);
            else
                spans.push_back({l, r});
        }
        // While only upright edges are active the rows repeat up to the next
        // event: skip them (large rectangles stay cheap).
        double until = next < edges.size() ? edges[next].Y0 : 1e18;
        // With no active edges this stays true, so the empty rows between separate figures are
        // skipped as well.
        bool upright = true;
        for (const TEdge* e : active) {
            upright = upright && e->X0 == e->X1;
            until = std::min(until, e->Y1);
        }
        LONG last = y + 1;
        // The first row whose centre is not above the event: an event at 7.2 gives 7. A rectangle
        // over rows 0 to 1000 therefore takes a single pass.
        if (upright) last = std::max<LONG>(last, LONG(std::clamp(std::ceil(until - 0.5), -1e9, double(y1))));
        AddBand(out.Rects, y, last, spans);
        // The loop's increment then lands on last, the first row not yet written.
        y = last - 1;
    }
    return out;
}

HRGN PathToRegion(HDC DC) {
    if (!IsValidDC(DC)) return Fail<HRGN>(ERROR_INVALID_HANDLE);
    TDrawStates& d = DC->Drawing();
    if (!d.Path.Ended) return Fail<HRGN>(ERROR_INVALID_PARAMETER);
    auto* r = new TGdiRegion(PolygonRegion(PathFigures(d.Path), d.Now.PolyFillMode));
    // Conversion uses up the path; another call needs a new BeginPath and EndPath. The caller owns
    // the region and frees it with DeleteRgn.
    d.Path = {};
    RegisterObject(r, kRegionObject);
    return r;
}

int32_t ExtSelectClipRgn(HDC DC, HRGN Region, int32_t Mode) {
    if (!IsValidDC(DC)) return Fail<int32_t>(ERROR_INVALID_HANDLE, ERROR_REGION);
    if (Mode < RGN_AND || Mode > RGN_COPY) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
    TDrawState& s = DC->Drawing().Now;
    if (!Region) {
        if (Mode != RGN_COPY) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
        // A missing clip means drawing is limited by the device area alone, unlike an empty
        // region, which lets nothing through.
        s.Clip.reset();
        return SIMPLEREGION;
    }
    // The clip gets its own copy, so the caller keeps the region and may change or delete it.
    if (Mode == RGN_COPY) return SetClip(DC, TGdiRegion(*Region));
    // Without a clip, combining starts from the device area. On a 100 x 100 surface, RGN_DIFF with
    // 0, 0, 100, 40 leaves 0, 40, 100, 100.
    const TGdiRegion whole = RectRegion(DeviceArea(DC));
    return SetClip(DC, Combine(s.Clip ? *s.Clip : whole, *Region, Mode));
}

int32_t SelectClipRgn(HDC DC, HRGN Region) { return ExtSelectClipRgn(DC, Region, RGN_COPY); }

BOOL SelectClipPath(HDC DC, int32_t Mode) {
    if (!IsValidDC(DC)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    if (Mode < RGN_AND || Mode > RGN_COPY) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    TDrawStates& d = DC->Drawing();
    if (!d.Path.Ended) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    // A local region is enough, since ExtSelectClipRgn does not keep a pointer to it. The mode was
    // checked earlier, so a bad one leaves the path intact.
    TGdiRegion r = PolygonRegion(PathFigures(d.Path), d.Now.PolyFillMode);
    d.Path = {};
    // An empty resulting clip still counts as success.
    return ExtSelectClipRgn(DC, &r, Mode) != ERROR_REGION;
}

}  // namespace qmt::gdi
