// The "img" element: a replaced box showing a picture of the document's
// image cache, with a placeholder while there is none.
#include <algorithm>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// Sizes a box from its style and the picture's pixels, and paints the picture in it.
// ParseAttribute or SetUrl takes in the URL, LoadImage turns it into HI through the document's
// GetImage, and a changed URL sets HI to null so that it is looked up again. CalcImageSize writes
// ContentWidth and ContentHeight, which drawing reads, so it runs before painting and once more
// when a picture is there. HI is never freed here.
const THtmlNodeClass& TImageElement::StaticClass() {
    static const THtmlNodeClassOf<TImageElement> cls("TImageElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TImageElement::ClassType() const { return &StaticClass(); }

void TImageElement::SetUrl(const UString& Value) {
    SetAttr(u"src", Value);
    if (Value == FUrl) return;
    FUrl = Value;
    if (HI) {
        HI = nullptr;
        if (Document) Document->NeedRecalc = true;
    }
}

bool TImageElement::NextFrame(int32_t Step) { return HI && HI->Loaded() && HI->NextFrame(Step); }

void TImageElement::ParseAttribute(const UString& Param, const UString& Value) {
    const UString old = FUrl;
    if (Param == u"src") {
        FUrl = HTTPDecode(Value);
        // The URL is also the content, which an empty URL is taken back from.
        if (FUrl.size() < 1000) fContent = FUrl;
    } else if (Param == u"xlink:href")
        FUrl = HTTPDecode(Value);
    else if (Param == u"hspace") {
        AddVirtualCSS(u"margin-left: " + Value + u"px;");
        AddVirtualCSS(u"margin-right: " + Value + u"px;");
    } else if (Param == u"vspace") {
        AddVirtualCSS(u"margin-top: " + Value + u"px;");
        AddVirtualCSS(u"margin-bottom: " + Value + u"px;");
    }
    if (FUrl != old && HI) {
        HI = nullptr;
        if (Document) Document->NeedRecalc = true;
    }
    TElement::ParseAttribute(Param, Value);
}

bool TImageElement::MayRequest(const UString& AUrl) const {
    // A remote page reaches local files only when its host allows it.
    return Document && Document->AllowsURL(AUrl);
}

void TImageElement::LoadImage() {
    THtDocument* D = Document;
    if (!D) return;
    if (FUrl.empty()) FUrl = fContent;
    if (FUrl.empty()) return;
    // A picture still loading in the background counts as found. When access is refused or nothing
    // is found, FUrl is emptied, and the next call starts from fContent again.
    HI = MayRequest(FUrl) ? D->GetImage(FUrl, this) : nullptr;
    if (HI)
        D->NeedRecalc = true;
    else
        FUrl.clear();
}

bool TImageElement::Loaded() { return HI && HI->Loaded(); }

bool TImageElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    // Tested before the load, so a hidden element fetches nothing for its size.
    if (DisplayOf(this) == dsNone) return false;
    if (!HI && Document && !Document->LazyImageLoading) LoadImage();
    if (!HI || !HI->Loaded()) return false;
    W = float(HI->Width);
    H = float(HI->Height);
    KeepAspect = true;
    return true;
}

void TImageElement::CalcImageSize() {
    if (!fStyle) return;
    const TBaseElementStyle& S = *fStyle;
    const bool loaded = Loaded();
    // Without a loaded picture the size of the last call stands until the style gives another.
    float w = ContentWidth, h = ContentHeight, ratio = 1;
    if (loaded) {
        const float scale = S.Zoom * (Document ? Document->FontScale() : 1);
        w = float(HI->Width) * scale;
        h = float(HI->Height) * scale;
        // A picture of almost no height takes ratio 1, which keeps the division from zero.
        ratio = h <= 0.01f ? 1 : w / h;
    }
    const bool wGiven = !S.Width.GetAuto(), hGiven = !S.Height.GetAuto();
    if (wGiven) {
        w = float(LayoutPx(S.Width));
        // A 400 by 200 picture has ratio 2, so a width of 100 gives a height of 50.
        if (!hGiven && loaded) h = w / ratio;
    }
    if (hGiven) {
        h = float(LayoutPx(S.Height));
        if (!wGiven && loaded) w = ratio * h;
    }
    if (loaded || (wGiven && hGiven)) {
        // A limit that does not shrink its side leaves the other side as it is.
        if (SizeFlags.Contains(sfDefiniteMaxHeight)) {
            const float m = float(std::max(LayoutPx(S.MaxHeight), 0));
            if (h > m) {
                h = m;
                w = ratio * h;
            }
        }
        // Works on the width that the height limit may have cut already: 400 by 200 with
        // max-height 100 becomes 200 by 100, and max-width 150 then makes it 150 by 75.
        if (SizeFlags.Contains(sfDefiniteMaxWidth)) {
            const float m = float(std::max(LayoutPx(S.MaxWidth), 0));
            if (w > m) {
                w = m;
                if (ratio != 0) h = w / ratio;
            }
        }
    }
    ContentWidth = w;
    ContentHeight = h;
}

void TImageElement::StyleFinished() {
    if (fStyle && fStyle->fDisplay == dsInline) fStyle->fDisplay = dsInlineBlock;
}

void TImageElement::CanvasClassChanged() {
    TElement::CanvasClassChanged();
    // Asked again from the cache of the new class.
    HI = nullptr;
}

void TImageElement::ApplyUserSize() {
    const TBaseElementStyle* S = fStyle;
    int32_t w = FUserWidth, h = FUserHeight;
    // A side the user did not drag is fixed at its present size when its style is auto: dragged to
    // width 200 with a content height of 150.4, the element gets 200px and 150px.
    if (w <= 0 && S && S->Width.GetAuto() && ContentWidth != 0) w = MathRound(ContentWidth);
    if (h <= 0 && S && S->Height.GetAuto() && ContentHeight != 0) h = MathRound(ContentHeight);
    if (w > 0) {
        AddCSS(u"width:" + IntToStr(w) + u"px;", true);
        SetAttr(u"width", IntToStr(w));
    }
    if (h > 0) {
        AddCSS(u"height:" + IntToStr(h) + u"px;", true);
        SetAttr(u"height", IntToStr(h));
    }
    // Used up here, so a later call does not apply the same drag again.
    FUserWidth = FUserHeight = 0;
    ChangeNotification(this, hcoSize, 0);
}

// --- Drawing

void TImageElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    if (ZIndexOf(this) == ZIndex) DrawImage(InnerRect());
}

// DrawInline and DrawBlock hold the border back through fDrawing: they clear it around the base
// class's drawing and must set it again before their own call, or no border is painted.
void TImageElement::DrawBorder() {
    if (fDrawing) TElement::DrawBorder();
}

void TImageElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    // The border goes over the picture, not under it.
    fDrawing = false;
    TElement::DrawInline(Flow, ZIndex);
    fDrawing = true;
    if (ZIndexOf(this) == ZIndex && Flags.Contains(efHasBorder)) DrawBorder();
}

void TImageElement::DrawBlock(TFlow* Flow, int32_t ZIndex) {
    if (Document && Document->Paged && fStyle) {
        CalcImageSize();
        // The deltas add the space around the content: left 20, content 100 and two deltas of 10
        // give right 140. CalcRects comes after both edges are set.
        OuterRect.Right = LayoutSize(double(OuterRect.Left) + ContentWidth + InnerDeltaX() + OuterDeltaX());
        OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + ContentHeight + InnerDeltaY() + OuterDeltaY());
        CalcRects();
        fStyle->PageBreakInside = pbAvoid;
    }
    fDrawing = false;
    TElement::DrawBlock(Flow, ZIndex);
    fDrawing = true;
    if (ZIndexOf(this) == ZIndex && Flags.Contains(efHasBorder)) DrawBorder();
}

void TImageElement::DrawOverlays(const TRectF& R) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!G) return;
    if (D->Selection && !D->Selection->Empty() && D->Selection->InSelection(this))
        G->FillRectangle(D->Surface->GetBrush(0x503030FF), R.Left, R.Top, R.Width(), R.Height());
    // While the element is being resized, a half-transparent picture is drawn over the designer
    // rectangle.
    if (D->SizingElement == this && HI && HI->Loaded()) {
        const TRect d = GetDesignerRect();
        const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
        G->DrawImage(HI, TRectF{float(d.Left) + sx, float(d.Top) + sy, float(d.Right) + sx, float(d.Bottom) + sy}, 0.5f);
    }
}

void TImageElement::DrawImage(const TRectF& R0) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!G || !fStyle || !D->ShowImages) return;
    CalcImageSize();
    const TRectF r = Moved(R0, GetSurfaceLeft(), GetSurfaceTop());
    // A function, not a value, because ContentWidth and ContentHeight can change when the picture
    // arrives between two uses.
    auto box = [&] { return TRectF{r.Left, r.Top, r.Left + ContentWidth, r.Top + ContentHeight}; };
    if (!RectInView(box())) return;
    // Reached only past the view test, so a lazy picture is not fetched while its box is out of
    // view.
    if (D->LazyImageLoading && !HI) {
        LoadImage();
        if (HI) {
            D->NeedRecalc = true;
            D->NeedRepaint = true;
        }
    }
    const float opacity = fStyle->Opacity();
    if (Loaded()) {
        CalcImageSize();
        const bool clip = Flags.Contains(efHasBorder);
        if (clip) {
            G->SaveState();
            const std::unique_ptr<THtPath> region =
                CreateBackgroundRegion(Moved(BorderRect, GetSurfaceLeft(), GetSurfaceTop()), true);
            G->IntersectClip(region.get());
        }
        G->DrawImage(HI, box(), Flags.Contains(efDragMoved) ? 0.2f : opacity);
        if (clip) G->RestoreState();
        DrawOverlays(box());
        if (HI->Animated) D->Flags.Include(efHasAnimatedImages);
        return;
    }
    const float w = ContentWidth, h = ContentHeight;
    // A picture under way leaves the box empty; one that is missing or failed gets the crossed
    // frame.
    const bool loading = HI && HI->State == hisLoading;
    if (w > 0 && h > 0 && opacity > 0 && !loading && !D->Paged && D->Surface) {
        THtPen* pen = D->Surface->GetPen(0xFFAAAAAA);
        pen->SetStyle(hpsDot);
        G->DrawRectangle(pen, r.Left, r.Top, w, h);
        G->DrawLine(pen, r.Left, r.Top, r.Left + w - 1, r.Top + h - 1);
        G->DrawLine(pen, r.Left, r.Top + h - 1, r.Left + w - 1, r.Top);
        // The pen comes from the surface, so its dotted style must not stay on for the next user.
        pen->SetStyle(hpsSolid);
    }
}

// --- Registration

void RegisterReplacedElementClasses() {
    HtRegisterElementClass(u"img", &TImageElement::StaticClass());
    HtRegisterElementClass(u"iframe", &TIFrameElement::StaticClass());
    HtRegisterElementClass(u"control", &TControlElement::StaticClass());
}

}  // namespace qmt
