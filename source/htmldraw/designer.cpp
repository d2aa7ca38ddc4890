// The designer frame of a selected element: its box (previewing a resize in
// progress), the selection fill and frame with the resize handles, the grid
// line of table cells, and the handles and cursors the pointer finds.
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// A null style counts as not resizable, so a true result also proves that S may be dereferenced.
bool Resizable(const TBaseElementStyle* S) { return S && S->Resize != erNone; }
bool ResizesHorizontally(TElementResize R) { return R == erBoth || R == erHorizontal; }
bool ResizesVertically(TElementResize R) { return R == erBoth || R == erVertical; }

}  // namespace

// Inline elements are measured by their first rectangle, others by OuterRect, rounded to whole
// pixels. While this element is the one being sized, the edges follow FUserWidth and FUserHeight
// instead.
TRect TElement::GetDesignerRect() const {
    const TRectF box = DisplayOf(this) == dsInline ? Rects(0) : OuterRect;
    TRect r{Round32(box.Left), Round32(box.Top), Round32(box.Right), Round32(box.Bottom)};
    const THtDocument* D = Document;
    if (!D || D->SizingElement != this || !Resizable(BaseStyle())) return r;
    // The box the user is dragging to, before it is applied.
    const int32_t h = D->SizingPointType;
    // Zero means no dragged size, so the laid-out edges stay. Handle numbers are those of
    // GetSizingPoint, and the side opposite the handle stays fixed: with Left 10, Right 110 and
    // FUserWidth 150, handle 4 moves Left to -40, while handle 5 moves Right to 160.
    if (FUserWidth != 0) {
        if (h == 1 || h == 4 || h == 6) r.Left = r.Right - FUserWidth;
        if (h == 3 || h == 5 || h == 8) r.Right = r.Left + FUserWidth;
    }
    if (FUserHeight != 0) {
        if (h == 1 || h == 2 || h == 3) r.Top = r.Bottom - FUserHeight;
        if (h == 6 || h == 7 || h == 8) r.Bottom = r.Top + FUserHeight;
    }
    return r;
}

void TElement::DrawDesignerSelection() {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    const uint32_t color = D ? D->DesignerSelectionColor : 0;
    if (!G || (color >> 24) == 0) return;
    const TRect dr = GetDesignerRect();
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    const TRectF r{float(dr.Left) + sx, float(dr.Top) + sy, float(dr.Right) + sx, float(dr.Bottom) + sy};
    const TBaseElementStyle* S = BaseStyle();
    const bool resizable = Resizable(S);
    // The fill keeps the colour's RGB but takes alpha 0x0F, so 0xFF3366CC fills as 0x0F3366CC. It
    // is inset by one on each side, hence the size test: a width of 2 would leave nothing to fill.
    if (!resizable && r.Width() > 2 && r.Height() > 2)
        G->FillRectangle(D->Surface->GetBrush((color & 0x00FFFFFF) | 0x0F000000), r.Left + 1, r.Top + 1,
                         r.Width() - 2, r.Height() - 2);
    G->SetSmoothingMode(false);
    {
        // Smoothing comes back on when this block ends, even if drawing throws, so the handles
        // below are drawn smoothed.
        auto smooth = Finally([G] { G->SetSmoothingMode(true); });
        G->DrawRectangle(D->Surface->GetPen(color), r);
    }
    // Table cells keep the frame but get no handles.
    if (!resizable || DisplayOf(this) == dsTableCell || !D->EnableResize) return;
    const TElementResize how = S->Resize;
    auto ball = [this](float X, float Y) { DrawBall(X, Y, 5, 0xFFAAAAFE, shWindows); };
    const float mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
    // A proportionally resized image is resized by its corners only.
    if (!(Tag() == u"img" && D->ProportionalImageResize)) {
        if (ResizesHorizontally(how)) {
            ball(r.Left, my);
            ball(r.Right, my);
        }
        if (ResizesVertically(how)) {
            ball(mx, r.Top);
            ball(mx, r.Bottom);
        }
    }
    if (how == erBoth) {
        ball(r.Left + 1, r.Top + 1);
        ball(r.Right - 1, r.Top + 1);
        ball(r.Left + 1, r.Bottom - 1);
        ball(r.Right - 1, r.Bottom - 1);
    }
}

void TElement::DrawDesignerBorder() {
    THtCanvas* G = CanvasOf(Document);
    if (!G) return;
    const TRectF b = Moved(BorderRect, GetSurfaceLeft(), GetSurfaceTop());
    G->DrawRectangle(Document->Surface->GetPen(0x90EEEEFF),
                     TRectF{b.Left - 0.5f, b.Top - 0.5f, b.Right + 0.5f, b.Bottom + 0.5f});
}

// X and Y must be in the same coordinates as R. Edge bands reach 5 outward and 10 inward, and a
// handle in the middle of an edge also needs the pointer within 5 of that middle; elsewhere the
// result is 0. For a box from 0,0 to 100,40, the point 98,38 gives 8.
int32_t GetSizingPoint(const TRectF& R, int32_t X, int32_t Y) {
    const float x = float(X), y = float(Y);
    const bool left = x >= R.Left - 5 && x <= R.Left + 10;
    const bool right = x >= R.Right - 10 && x <= R.Right + 5;
    const bool top = y >= R.Top - 5 && y <= R.Top + 10;
    const bool bottom = y >= R.Bottom - 10 && y <= R.Bottom + 5;
    const float cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    const bool hCentre = x >= cx - 5 && x <= cx + 5;
    const bool vCentre = y >= cy - 5 && y <= cy + 5;
    // Corners are tested first because the bands overlap on small boxes: in one 12 high, a pointer
    // on the left edge at y 6 is within top, bottom and vCentre, and gets 1 rather than 4.
    if (top && left) return 1;
    if (bottom && left) return 6;
    if (right && top) return 3;
    if (right && bottom) return 8;
    if (left && vCentre) return 4;
    if (top && hCentre) return 2;
    if (right && vCentre) return 5;
    if (bottom && hCentre) return 7;
    return 0;
}

vcl::TCursor SizingPointtoCursor(int32_t Point) {
    // Opposite handles share a cursor, and 0, meaning no handle, ends in the default.
    switch (Point) {
        case 1:
        case 8: return vcl::crSizeNWSE;
        case 2:
        case 7: return vcl::crSizeNS;
        case 3:
        case 6: return vcl::crSizeNESW;
        case 4:
        case 5: return vcl::crSizeWE;
        default: return vcl::crDefault;
    }
}

vcl::TCursor DecodeElementCursor(TElementCursor Cursor) {
    switch (Cursor) {
        case ecCrossHair: return vcl::crCross;
        case ecPointer: return vcl::crHandPoint;
        case ecText: return vcl::crIBeam;
        default: return vcl::crDefault;
    }
}

}  // namespace qmt
