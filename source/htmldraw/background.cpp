// Backgrounds of boxes: colour, gradient and image, the outline paths they
// fill, box shadows and the backdrop blur.
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// R inset by half of each border width, so that the fill meets the middle of the border.
TRectF InsetHalfBorders(const TRectF& R, const TBaseElementStyle* S) {
    // Border sides are numbered 0 top, 1 right, 2 bottom, 3 left. A box from 0 to 100 with 4 pixel
    // borders left and right becomes 2 to 98.
    return {R.Left + float(BorderSideWidth(S, 3)) / 2, R.Top + float(BorderSideWidth(S, 0)) / 2,
            R.Right - float(BorderSideWidth(S, 1)) / 2, R.Bottom - float(BorderSideWidth(S, 2)) / 2};
}

// The outline of R with elliptic corners, clockwise from the top-left.
void AddCorners(THtPath* P, const TRectF& R, const TCornerRadii& C) {
    // Corners are numbered clockwise from the top-left, 0 to 3. Each arc is given by the box of
    // its full ellipse, a start angle and a 90 degree sweep, with 270 at the top. For a box 100 by
    // 50 whose corner 1 has radii 10 and 5, the line stops at (90, 0) and the arc in the box at
    // (80, 0), 20 by 10, ends at (100, 5).
    P->MoveTo(R.Left + C.X[0], R.Top);
    P->LineTo(R.Right - C.X[1], R.Top);
    if (C.X[1] > 0) P->AddArc(R.Right - 2 * C.X[1], R.Top, 2 * C.X[1], 2 * C.Y[1], 270, 90, 0);
    P->LineTo(R.Right, R.Bottom - C.Y[2]);
    if (C.X[2] > 0) P->AddArc(R.Right - 2 * C.X[2], R.Bottom - 2 * C.Y[2], 2 * C.X[2], 2 * C.Y[2], 0, 90, 0);
    P->LineTo(R.Left + C.X[3], R.Bottom);
    if (C.X[3] > 0) P->AddArc(R.Left, R.Bottom - 2 * C.Y[3], 2 * C.X[3], 2 * C.Y[3], 90, 90, 0);
    P->LineTo(R.Left, R.Top + C.Y[0]);
    if (C.X[0] > 0) P->AddArc(R.Left, R.Top, 2 * C.X[0], 2 * C.Y[0], 180, 90, 0);
    P->CloseFigure();
}

}  // namespace

// --- Outline paths

std::unique_ptr<THtPath> TElement::CreateBackgroundRegion(const TRectF& R, bool ForClip) {
    std::unique_ptr<THtPath> p(Document->CanvasClass()->PathClass()->Create(ForClip));
    p->SetFillModeWinding(true);
    // Written as a negated comparison so that a NaN size is caught along with zero and negative
    // ones. The caller then gets an empty path, not null.
    if (!(R.Width() > 0) || !(R.Height() > 0)) return p;
    const TCornerRadii c = CornerRadii(fStyle, R);
    if (c.Square())
        p->AddRectangle(R);
    else if (c.Same()) {
        // Decides whether any straight edge is left. With radius 20, a box of 80 by 40 gives 80 >
        // 40 and is a rounded rectangle, while 40 by 40 gives 40 > 40, which fails, and is drawn
        // as one arc.
        if (Round(std::max(R.Width(), R.Height())) > Round(2 * c.Max()))
            p->AddRoundRect(R, c.X[0], c.Y[0]);
        else {
            // A full circle of 360 degrees degenerates in some back-ends.
            p->AddArc(R.Left, R.Top, R.Width(), R.Height(), 0, 359, 0);
            // Closes the one degree the arc leaves open.
            p->CloseFigure();
        }
    } else
        AddCorners(p.get(), R, c);
    return p;
}

// Differs from CreateBackgroundRegion in having no check for an empty R and no special case for a
// full circle.
std::unique_ptr<THtPath> TElement::CreateBorderPath(const TRectF& R) {
    std::unique_ptr<THtPath> p(Document->CanvasClass()->PathClass()->Create(false));
    p->SetFillModeWinding(true);
    const TCornerRadii c = CornerRadii(fStyle, R);
    if (c.Square())
        p->AddRectangle(R);
    else if (c.Same())
        p->AddRoundRect(R, c.X[0], c.Y[0]);
    else
        AddCorners(p.get(), R, c);
    return p;
}

// --- Backgrounds

void TElement::FillBackground() {
    TElementStyle* S = Style();
    THtDocument* D = Document;
    if (!S || !D || !D->Surface || !D->Surface->G) return;
    // A cell the selection covers whole shows as one highlighted box instead of its own background.
    const bool selectedCell = D->Selection && !D->HideSelection && Is<TTableCell>(this) &&
                              D->Selection->FullSelected(this);
    if (!selectedCell && !S->BackgroundPresent()) return;
    if (S->Opacity() == 0 || !InView()) return;
    THtCanvas* G = D->Surface->G.get();
    TElementBackground highlight;
    highlight.Color = RealColor(vcl::clHighlight);
    TElementBackground* bg = selectedCell ? &highlight : S->Background();
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    const bool isInline = S->Display() == dsInline && LineBlocks.Count() > 0;
    TRectF area = Moved(Rects(0), sx, sy);
    if (this == D || this == D->Body() || this == D->Container) {
        // The page background fills what shows of the canvas.
        const float scale = HtDocumentScale(D);
        // The viewport is turned into document units by the scale, then shortened by the document
        // offset. A viewport 1000 wide at scale 2 with offset 100 gives 400; the area takes the
        // larger of that and the calculated width, so short pages still fill the canvas.
        const float vw = float(Ceil(double(D->CanvasViewPort.Width()) / scale - D->DocOffsetX));
        const float vh = float(Ceil(double(D->CanvasViewPort.Height()) / scale - D->DocOffsetY));
        area = TRectF{-1, -1, std::max(D->CalcWidth(), vw), std::max(D->CalcHeight(), vh)};
    } else if (D->Paged && InFlow() && D->Style())
        area.Top = std::max(area.Top, LayoutFPx(D->Style()->Margin[0]) + LayoutFPx(D->Style()->Padding[0]));

    // The alpha is in the top eight bits: 0x00FF0000 is fully transparent and skipped, 0x80FF0000
    // is painted.
    if (bg->Color != HtNoneColor && (bg->Color >> 24) != 0) {
        THtBrush* brush = S->CreateBGColorBrush(bg->Color);
        const bool square = S->BorderOneRadius(0, 0);
        auto fill = [&](const TRectF& R) {
            if (square) {
                // Smoothing would blur the edges of a plain rectangle that falls between pixels.
                // It is switched on again after each fill, whatever its state was before.
                G->SetSmoothingMode(false);
                auto smooth = Finally([G] { G->SetSmoothingMode(true); });
                G->FillRectangle(brush, R);
            } else {
                std::unique_ptr<THtPath> p = CreateBackgroundRegion(R, false);
                G->FillPath(brush, p.get());
            }
        };
        if (isInline) {
            const int32_t lines = EndLine() - StartLine();
            for (int32_t line = 0; line <= lines; ++line) fill(InsetHalfBorders(Moved(Rects(line), sx, sy), S));
        } else
            fill(InsetHalfBorders(area, S));
    }
    // The painting order is colour, image, gradient, so a gradient covers the image where both are
    // set.
    if (!bg->Image.empty()) FillBackgroundImage(area, S, false);

    const float bl = float(BorderSideWidth(S, 3)), bt = float(BorderSideWidth(S, 0));
    const float br = float(BorderSideWidth(S, 1)), bb = float(BorderSideWidth(S, 2));
    // The extent between the borders, one pixel larger each way: a width of 100 with borders of 2
    // gives 97. The check for room below therefore repeats the sum without the extra pixel.
    const float gw = area.Width() - bl - br + 1, gh = area.Height() - bt - bb + 1;
    // A gradient without room paints nothing: its stops would divide by zero.
    if (!bg->Gradient.Colors.empty() && area.Height() - bt - bb > 0 && area.Width() - bl - br > 0) {
        const bool vertical = bg->Gradient.Direction == gsBottom;
        const float length = vertical ? gh : gw;
        const size_t n = bg->Gradient.Colors.size();
        TSingleArray positions(n);
        TCardinalArray colors(n);
        for (size_t i = 0; i < n; ++i) {
            const TGradientStop& stop = bg->Gradient.Colors[i];
            colors[i] = AddOpacity(stop.Color, S->Opacity());
            // Stops without a position are spread by index, so three give 0, 0.5 and 1, whatever
            // their neighbours specify. A single stop gets 0, which avoids dividing by zero.
            if (stop.Pos.GetAuto())
                positions[i] = n > 1 ? float(i) / float(n - 1) : 0;
            else if (stop.Pos.MUnit() == muPercent)
                positions[i] = stop.Pos.Value() / 100;
            else
                positions[i] = LayoutFPx(stop.Pos) / length;
        }
        std::unique_ptr<THtBrush> brush(D->CanvasClass()->BrushClass()->CreateGradient(
            MakeRectF(area.Left + bl, area.Top + bt, gw, gh), 0, 0, bg->Gradient.Angle));
        brush->SetGradientColors(positions, colors);
        // The path follows the whole area, borders included, though the gradient is laid out only
        // over the box inside them.
        std::unique_ptr<THtPath> p = CreateBackgroundRegion(area, false);
        G->FillPath(brush.get(), p.get());
    }
}

void TElement::FillBackgroundImage(const TRectF& R, TElementStyle* AStyle, bool Old) {
    THtDocument* D = Document;
    if (!D || !D->ShowImages || !AStyle || !D->Surface || !D->Surface->G) return;
    TElementBackground* bg = AStyle->Background();
    // fImage is the name HI was fetched for. When the style names another image, the old pointer
    // must go or the stale picture would still be drawn.
    if (bg->fImage != bg->Image) {
        bg->HI = nullptr;  // the cache owns the images
        bg->fImage = bg->Image;
    }
    if (!bg->HI && !bg->Image.empty()) {
        bg->HI = D->GetImage(bg->Image, this);
        if (!bg->HI) {
            // Clearing both names after a failed fetch keeps later paints from asking for the same
            // image again.
            bg->Image.clear();
            bg->fImage.clear();
            return;
        }
    }
    auto* image = dynamic_cast<THtImage*>(bg->HI);
    if (!image) return;
    if (bg->Attachment == baFixed) D->HasFixedAttachment = true;
    const float progress = std::clamp(AStyle->BGTransitionProgress, 0.0f, 1.0f);
    // During a transition the old image is painted first, below the new one. The nested call has
    // Old set and so can't recurse further. It must come before the measures are rebased, as it
    // rebases and restores the same ones itself.
    if (!Old && progress != 1 && bg->OldHI) FillBackgroundImage(R, AStyle, true);
    THtImage* drawn = Old ? dynamic_cast<THtImage*>(bg->OldHI) : image;
    if (!drawn) return;
    // At progress 0.25 the old image gets 0.75 and the new one 0.25, each multiplied by the
    // style's opacity.
    const float opacity = (Old ? 1 - progress : progress) * AStyle->Opacity();

    // The positioning area.
    const TStyledHTMLNode* self = this;
    // R survives only for the body, which stretches it to the document's calculated size. Inline
    // boxes take their first line block, and others the box chosen by Origin, with the padding box
    // as the default.
    TRectF area = R;
    if (AStyle->Display() == dsInline && LineBlocks.Count() > 0) {
        const TRectF l = LineBlocks.GetBlock(0)->R();
        area = Moved(l, GetSurfaceLeft() + LayoutFPx(AStyle->Margin[3]), GetSurfaceTop() + LayoutFPx(AStyle->Margin[0]));
    } else if (self != D->Body()) {
        const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
        switch (bg->Origin) {
            case boContentBox: area = Moved(InnerRect(), sx, sy); break;
            case boBorderBox: area = Moved(BorderRect, sx, sy); break;
            default: area = Moved(PaddingRect(), sx, sy); break;
        }
    } else {
        area.Right = std::max(area.Right, D->CalcWidth());
        area.Bottom = std::max(area.Bottom, D->CalcHeight());
    }
    // Percentages while painting: sizes of the area, positions of the room left.
    float aw = area.Width(), ah = area.Height();
    // A percentage position refers to the space beside the image: an area of 300 and an image of
    // 100 leave 200, so 50% means 100. An image larger than the area leaves 0.
    float pw = std::max(aw - float(drawn->Width), 0.0f), ph = std::max(ah - float(drawn->Height), 0.0f);
    bg->SizeX.Parent = &aw;
    bg->SizeY.Parent = &ah;
    bg->PositionX.Parent = &pw;
    bg->PositionY.Parent = &ph;
    for (TMeasure* m : {&bg->SizeX, &bg->SizeY, &bg->PositionX, &bg->PositionY}) m->Reset();
    THtCanvas* G = D->Surface->G.get();
    // The measures now point at local variables, so they must be set back to InnerWidth and
    // InnerHeight on every way out, or they would be left with dangling pointers.
    auto bases = Finally([&] {
        bg->SizeX.Parent = bg->PositionX.Parent = &InnerWidth;
        bg->SizeY.Parent = bg->PositionY.Parent = &InnerHeight;
        for (TMeasure* m : {&bg->SizeX, &bg->SizeY, &bg->PositionX, &bg->PositionY}) m->Reset();
    });
    std::unique_ptr<THtPath> clip = CreateBackgroundRegion(area, true);
    // The state is saved before the clip is narrowed, so that restoring it lifts the clip again
    // for whatever is painted next.
    G->SaveState();
    auto restore = Finally([G] { G->RestoreState(); });
    G->IntersectClip(clip.get());
    // Only a fixed background passes the document offset on to the drawing; others pass 0.
    const bool fixed = bg->Attachment == baFixed;
    G->FillImage(area, drawn, fixed ? D->FDocOffsetX : 0, fixed ? D->FDocOffsetY : 0, *bg, opacity,
                 float(AStyle->MaxBorderRadius()));
    if (drawn->Animated && !D->Paged) D->Flags.Include(efHasAnimatedImages);
}

// --- Shadow and blur

void TElement::DrawShadow() {
    TElementStyle* S = Style();
    THtDocument* D = Document;
    if (!S || !D || !D->Surface || !D->Surface->G || S->NoShadow()) return;
    TRectF r = Moved(BorderRect, GetSurfaceLeft(), GetSurfaceTop());
    // The body's shadow follows the document's border box, and the document's own follows the
    // viewport when there is no double buffering.
    if (this == D->Body())
        r = Moved(D->BorderRect, GetSurfaceLeft(), GetSurfaceTop());
    else if (this == D && !D->DoubleBuffered)
        r = TRectF{0, 0, float(Round(D->ViewPort.Width())), float(Round(D->ViewPort.Height()))};
    if (r.Width() < 2 || r.Height() < 2) return;
    // On paged output the top edge is held at TopDelta or lower for boxes in the flow.
    if (D->Paged && InFlow()) r.Top = std::max(r.Top, float(Round(TopDelta)));
    const TElementShadow* sh = S->BoxShadow;
    const TCornerRadii c = CornerRadii(S, r);
    // Shadow and element opacity multiply: 0.5 and 0.5 give 63.75, rounded to 64. The clamp comes
    // before the cast to a byte, where 256 would wrap to 0.
    const int64_t opacity = std::clamp<int64_t>(Round(double(sh->Opacity) * S->Opacity() * 255), 0, 255);
    const THtShadowProps props = CreateShadowProps(r, c.Max(), c.Same(), LayoutFPx(sh->HOffset),
                                                   LayoutFPx(sh->VOffset), LayoutFPx(sh->Blur), sh->Color,
                                                   uint8_t(opacity), sh->Inset);
    // The path is the unshifted outline of the box; offsets, blur and inset travel in the
    // properties.
    std::unique_ptr<THtPath> p = CreateBackgroundRegion(r, false);
    D->Surface->G->DrawShadow(p.get(), props);
}

void TElement::BlurBackground() {
    TElementStyle* S = Style();
    THtDocument* D = Document;
    if (!S || !D || !D->Surface || !D->Surface->G || !S->BackgroundPresent() || S->Background()->Blur == 0) return;
    // The blur covers the inner rectangle only, but its corners are shaped by the element's own
    // radii.
    const TRectF r = Moved(InnerRect(), GetSurfaceLeft(), GetSurfaceTop());
    std::unique_ptr<THtPath> p = CreateBorderPath(r);
    D->Surface->G->BlurRect(r, p.get(), S->Background()->Blur);
}

}  // namespace qmt
