// Border painting: the four CSS borders of a box, side by side or as one
// outline, rounded corners, and inline elements broken over lines.
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// --- Corner radii

bool TCornerRadii::Square() const {
    for (int i = 0; i < 4; ++i)
        if (X[i] != 0 || Y[i] != 0) return false;
    return true;
}

bool TCornerRadii::Same() const {
    for (int i = 1; i < 4; ++i)
        if (X[i] != X[0] || Y[i] != Y[0]) return false;
    return true;
}

float TCornerRadii::Max() const {
    float m = 0;
    for (int i = 0; i < 4; ++i) m = std::max({m, X[i], Y[i]});
    return m;
}

namespace {

float RadiusPx(const TMeasure& M, float Base) {
    if (M.GetAuto()) return 0;
    const float v = M.MUnit() == muPercent ? LayoutSize(double(M.Value()) * Base / 100) : LayoutFPx(M);
    return std::max(v, 0.0f);
}

}  // namespace

TCornerRadii CornerRadii(const TBaseElementStyle* S, const TRectF& R) {
    TCornerRadii c;
    if (!S || !S->BorderObject()) return c;
    const float w = std::max(R.Width(), 0.0f), h = std::max(R.Height(), 0.0f);
    for (int i = 0; i < 4; ++i) {
        const THtBorderStyle& b = S->BorderObject()->B[i];
        c.X[i] = RadiusPx(b.Radius, w);
        c.Y[i] = RadiusPx(b.Radius2, h);
        if (c.X[i] == 0 || c.Y[i] == 0) c.X[i] = c.Y[i] = 0;
    }
    // Square corners, most boxes': nothing to fit or round.
    if (c.Square()) return c;
    // Adjacent radii never exceed their side: one factor for all corners.
    float f = 1;
    auto fit = [&f](float Length, float A, float B) {
        if (A + B > Length && A + B > 0) f = std::min(f, Length / (A + B));
    };
    fit(w, c.X[0], c.X[1]);
    fit(h, c.Y[1], c.Y[2]);
    fit(w, c.X[2], c.X[3]);
    fit(h, c.Y[3], c.Y[0]);
    for (int i = 0; i < 4; ++i) {
        c.X[i] = float(Round(double(c.X[i]) * f));
        c.Y[i] = float(Round(double(c.Y[i]) * f));
    }
    return c;
}

int32_t BorderSideWidth(const TBaseElementStyle* S, int32_t Side) {
    if (!S || !S->BorderObject()) return 0;
    const THtBorderStyle& b = S->BorderObject()->B[Side];
    if (b.LineStyle == lsNone || b.LineStyle == lsHidden) return 0;
    return std::max(b.W(), 0);
}

// --- Drawing

namespace {

struct TBorderPainter {
    TElement* E;
    TElementStyle* S;
    TSurface* Surface;
    THtCanvas* G;
    THtPen* Pen;
    TRectF R;
    int32_t W[4] = {0, 0, 0, 0};
    TCornerRadii Radii;

    // The pen for one side; false when the side has no visible colour.
    bool Prepare(int32_t Side) {
        const THtBorderStyle& b = S->BorderObject()->B[Side];
        if (b.Color == HtNoneColor || (b.Color >> 24) == 0) return false;
        Pen->SetColor(AddOpacity(b.Color, S->Opacity()));
        Pen->SetWidth(float(W[Side]));
        // Only dotted and dashed lines are broken; every other style is
        // drawn solid, whatever dash the shared pen had before.
        Pen->SetStyle(b.LineStyle == lsDotted ? hpsDot : b.LineStyle == lsDashed ? hpsDash : hpsSolid);
        return true;
    }

    // The frame of one side: its outer corners A (start) and B (end), the
    // direction along the side and inwards, its length and the box's depth
    // across it, and the widths of the sides before and after it.
    struct TFrame {
        TPointF A, B, Along, In;
        float Len, Depth;
        int32_t Prev, Next;
    };
    TFrame Frame(int32_t Side) const {
        const float w = R.Width(), h = R.Height();
        switch (Side) {
            case 0: return {{R.Left, R.Top}, {R.Right, R.Top}, {1, 0}, {0, 1}, w, h, W[3], W[1]};
            case 1: return {{R.Right, R.Top}, {R.Right, R.Bottom}, {0, 1}, {-1, 0}, h, w, W[0], W[2]};
            case 2: return {{R.Right, R.Bottom}, {R.Left, R.Bottom}, {-1, 0}, {0, -1}, w, h, W[1], W[3]};
            default: return {{R.Left, R.Bottom}, {R.Left, R.Top}, {0, -1}, {1, 0}, h, w, W[2], W[0]};
        }
    }
    static TPointF At(const TPointF& P, const TPointF& Along, float a, const TPointF& In, float b) {
        return {P.X + Along.X * a + In.X * b, P.Y + Along.Y * a + In.Y * b};
    }
    // The inner end of the miter line of a corner with the adjacent width
    // Other: it stops at whichever middle line of the box it meets first.
    static void Miter(const TFrame& F, int32_t Own, int32_t Other, float& Along, float& In) {
        if (Other == 0) {
            Along = 0;
            In = F.Depth / 2;
            return;
        }
        const float k = float(Other) / float(Own);
        if (F.Depth * k >= F.Len) {
            Along = F.Len / 2;
            In = F.Len / (2 * k);
        } else {
            Along = F.Depth * k / 2;
            In = F.Depth / 2;
        }
    }

    void DrawSide(int32_t Side) {
        const TFrame F = Frame(Side);
        const int32_t own = W[Side];
        const int32_t corner = Side, next = (Side + 1) % 4;
        const bool rounded =
            Radii.X[corner] != 0 || Radii.Y[corner] != 0 || Radii.X[next] != 0 || Radii.Y[next] != 0;
        if (rounded) {
            float a1, i1, a2, i2;
            Miter(F, own, F.Prev, a1, i1);
            Miter(F, own, F.Next, a2, i2);
            std::unique_ptr<THtPath> clip(G->ClassType()->PathClass()->Create(true));
            const TPointF p2 = At(F.B, F.Along, -a2, F.In, i2), p3 = At(F.A, F.Along, a1, F.In, i1);
            clip->MoveTo(F.A.X, F.A.Y);
            clip->LineTo(F.B.X, F.B.Y);
            clip->LineTo(p2.X, p2.Y);
            clip->LineTo(p3.X, p3.Y);
            clip->CloseFigure();
            G->SaveState();
            auto restore = Finally([this] { G->RestoreState(); });
            G->IntersectClip(clip.get());
            // The whole rounded outline: the clip keeps this side's part.
            std::unique_ptr<THtPath> outline = E->CreateBorderPath(R);
            G->DrawPath(Pen, outline.get());
            return;
        }
        if (own > 1 && (F.Prev > 0 || F.Next > 0)) {
            // The trapezoid of the side, so that two colours meet on the miter.
            const float lift = Side == 0 ? -0.5f : 0;
            const TPointF p0 = At(F.A, F.Along, 0, F.In, lift), p1 = At(F.B, F.Along, 0, F.In, lift);
            const TPointF p2 = At(F.B, F.Along, -float(F.Next), F.In, float(own));
            const TPointF p3 = At(F.A, F.Along, float(F.Prev), F.In, float(own));
            std::unique_ptr<THtPath> path(G->ClassType()->PathClass()->Create(false));
            path->SetFillModeWinding(true);
            path->MoveTo(p0.X, p0.Y);
            path->LineTo(p1.X, p1.Y);
            path->LineTo(p2.X, p2.Y);
            path->LineTo(p3.X, p3.Y);
            path->CloseFigure();
            G->SetSmoothingMode(true);
            G->FillPath(Surface->GetBrush(Pen->Color()), path.get());
            G->SetSmoothingMode(false);
            return;
        }
        // A single line along the middle of the side.
        const bool smooth = Side == 2 && (W[1] > 0 || W[3] > 0);
        const TPointF p0 = At(F.A, F.Along, 0, F.In, float(own) / 2), p1 = At(F.B, F.Along, 0, F.In, float(own) / 2);
        if (smooth) G->SetSmoothingMode(true);
        G->DrawLine(Pen, p0.X, p0.Y, p1.X, p1.Y);
        if (smooth) G->SetSmoothingMode(false);
    }

    void DrawSides() {
        for (int32_t side = 0; side < 4; ++side)
            if (W[side] > 0 && Prepare(side)) DrawSide(side);
    }
};

}  // namespace

void TElement::DrawBorder() {
    THtDocument* D = Document;
    TElementStyle* S = Style();
    if (!D || !S || !D->Surface || !D->Surface->G) return;
    TSurface* surface = D->Surface.get();
    THtCanvas* G = surface->G.get();
    if (!D->Paged && D->ShowPageBreaks && (S->PageBreakBefore == pbAlways || S->PageBreakAfter == pbAlways)) {
        THtPen* guide = surface->GetPen(0xFF909090);
        guide->SetStyle(hpsDash);
        guide->SetWidth(1);
        const float y = GetSurfaceTop() + (S->PageBreakBefore == pbAlways ? OuterRect.Top : OuterRect.Bottom);
        G->DrawLine(guide, 0.5f, y, 10000, y);
        guide->SetStyle(hpsSolid);
    }
    if (!S->BorderPresent() || S->Opacity() == 0) return;
    const THtBorderStyle& top = S->BorderObject()->B[0];
    const bool oneStyle = S->BorderOneStyle();
    if (oneStyle && (top.Color == HtNoneColor || (top.Color >> 24) == 0)) return;

    TBorderPainter P{this, S, surface, G, D->BorderPen(), {}, {0, 0, 0, 0}, {}};
    P.Pen->SetAlignInset(true);
    P.Pen->SetLineJoin(ljMiter);
    for (int32_t i = 0; i < 4; ++i) P.W[i] = BorderSideWidth(S, i);
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    auto surfaceRect = [sx, sy](const TRectF& R) { return TRectF{R.Left + sx, R.Top + sy, R.Right + sx, R.Bottom + sy}; };
    const TCornerRadii boxRadii = CornerRadii(S, Rects(0));
    const bool square = boxRadii.Square();
    if (square) G->SetSmoothingMode(false);
    auto smooth = Finally([G, square] {
        if (square) G->SetSmoothingMode(true);
    });

    const TDisplayStyle d = S->Display();
    if (LineBlocks.Count() > 0 && d == dsInline && EndLine() != StartLine()) {
        // Broken over lines: the left border opens the first piece, the right one closes the last.
        const int32_t lines = EndLine() - StartLine();
        int32_t w[4];
        std::copy(std::begin(P.W), std::end(P.W), w);
        for (int32_t line = 0; line <= lines; ++line) {
            P.R = surfaceRect(Rects(line));
            P.Radii = CornerRadii(S, P.R);
            std::copy(std::begin(w), std::end(w), P.W);
            if (line > 0) P.W[3] = 0;
            if (line < lines) P.W[1] = 0;
            P.DrawSides();
        }
        return;
    }
    P.R = surfaceRect(Rects(0));
    if (D->Paged && !OutofFlow() && PositionOf(this) != epRunning) {
        const float pageTop = D->Style() ? LayoutFPx(D->Style()->Margin[0]) + LayoutFPx(D->Style()->Padding[0]) : 0;
        P.R.Top = std::max(P.R.Top, pageTop);
        P.R.Bottom = std::min(P.R.Bottom, PageBottom());
    }
    P.Radii = CornerRadii(S, P.R);
    if (oneStyle && P.Radii.Same()) {
        P.Prepare(0);
        const float rx = P.Radii.X[0], ry = P.Radii.Y[0];
        if (rx == 0 && ry == 0)
            G->DrawRectangle(P.Pen, P.R);
        else if (2 * rx < std::max(P.R.Width(), P.R.Height()))
            G->RoundRect(P.Pen, P.R, rx, ry);
        else
            G->DrawEllipse(P.Pen, P.R.Left, P.R.Top, P.R.Width(), P.R.Height());
        return;
    }
    P.DrawSides();
}

THtPen* THtDocument::BorderPen() {
    if (!fBorderPen) fBorderPen.reset(fCanvasClass->PenClass()->Create(0xFF000000, 1));
    return fBorderPen.get();
}

}  // namespace qmt
