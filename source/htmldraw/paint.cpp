// The document's paint driver: the target, the double buffer or the canvas
// cache, the scene and one pass per z-index value.
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

void THtDocument::Refresh() {
    RecalcIndexes();
    RecalcStyles();
    Recalc();
    Repaint();
}

void THtDocument::ResetCache() {
    if (Surface && Surface->G && Surface->G->Cached()) Surface->G->SetNeedCacheUpdate(true);
}

void THtDocument::SetViewPortOrigin(int32_t OriginX, int32_t OriginY) {
    THtCanvas* G = Surface ? Surface->G.get() : nullptr;
    if (!G || !G->RootMatrix) return;
    const float scale = HtDocumentScale(this);
    G->RootMatrix->Reset();
    if (scale != 1) G->RootMatrix->Scale(scale, scale);
    const int32_t w = CanvasViewPort.Width(), h = CanvasViewPort.Height();
    CanvasViewPort = TRect{OriginX, OriginY, OriginX + w, OriginY + h};
    G->RootMatrix->Translate(float(CanvasViewPort.Left) + scale * FDocOffsetX,
                             float(CanvasViewPort.Top) + scale * FDocOffsetY);
}

TPointF THtDocument::ViewporttoDocument(const TPointF& P) const {
    const THtCanvas* G = Surface ? Surface->G.get() : nullptr;
    if (!G || !G->RootMatrix || G->RootMatrix->IsIdentity()) return P;
    std::unique_ptr<THtMatrix> inverse(G->RootMatrix->Clone());
    // A matrix without inverse maps nothing back.
    if (!inverse->Inverse()) return P;
    return inverse->TransformPoint(P);
}

void THtDocument::CheckImageColorMatrix() {
    THtCanvas* G = Surface ? Surface->G.get() : nullptr;
    if (!OnColorConversion || !G) return;
    THtColorMatrix cm{};
    // Rows in the red, green, blue order canvases apply: each the converted primary.
    const uint32_t primaries[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int row = 0; row < 3; ++row) {
        uint32_t c = primaries[row];
        OnColorConversion(c);
        cm[row][0] = float((c >> 16) & 0xFF) / 255;
        cm[row][1] = float((c >> 8) & 0xFF) / 255;
        cm[row][2] = float(c & 0xFF) / 255;
    }
    cm[3][3] = 1;
    G->SetImageColorMatrix(cm);
}

void THtDocument::DrawParentBackground() {
    if (ParentDocument || !DoubleBuffered || Control || !B || !DestCanvas) return;
    B->CopyFromCanvas(DestCanvas, CanvasViewPort);
}

void THtDocument::ShowSizingElementWidth() {
    TElement* E = SizingElement;
    if (!E || !Surface || !Surface->G) return;
    const float scale = HtDocumentScale(this);
    THtFont* font = fCanvasClass->GetFont(u"Arial", Round32(13 * scale), THtFontStyles{}, scale);
    if (!font) return;
    font->SetColor(0xFF5050AA, 1, 0xFF5050AA);
    const TRectF box = E->BorderRect;
    const float left = E->GetSurfaceLeft() + box.Right;
    const float top = std::max(E->GetSurfaceTop() + box.Top - 20, 0.0f);
    const bool cell = DisplayOf(E) == dsTableCell;
    const bool horizontal = cell || E->Flags.Contains(efHSizeTracking);
    UString text = IntToStr(Round32(horizontal ? box.Width() : box.Height())) + u" px";
    // A cell sized in percent reads its share of the table.
    const TElement* table = E->GetParentElement();
    while (table && DisplayOf(table) != dsTable && DisplayOf(table) != dsInlineTable) table = table->GetParentElement();
    if (cell && table && E->Style() && E->Style()->Width.MUnit() == muPercent && table->BorderRect.Width() > 0)
        text = FormatFloat(u"0.#", double(box.Width()) / table->BorderRect.Width() * 100) + u"%";
    Surface->DrawText(text, TRectF{left, top, left + 1000, top + 1000}, font, false, false);
}

void THtDocument::DrawRunningElements() {
    if (!RunningElements) return;
    for (int32_t i = 0; i < RunningElements->Count(); ++i) {
        TElement* e = RunningElements->Elements(i);
        if (!e || !e->CheckPage()) continue;
        // Styled and laid out again for this page: its content may count pages.
        e->Flags.Exclude(efCompletelyDrawn);
        HtClearStyleCalculated(e);
        e->CalcStyle(Styles.get());
        // Its own boxes anew: generated text may have changed; its place in the parent's flow stays.
        e->CalcBoxes(nullptr);
        e->BeforeCalcLayout();
        e->CalcLayout();
        e->CalcPosition(nullptr);
        e->Draw(TempFlow.get(), 0);
        e->Flags.Include(efCompletelyDrawn);
    }
}

void THtDocument::Draw(TObject* Canvas, const TRect& DrawRect) {
    const TRect clip{std::max(DrawRect.Left, 0), std::max(DrawRect.Top, 0), DrawRect.Right, DrawRect.Bottom};
    Draw(Canvas, DrawRect, clip, 0, 0);
}

void THtDocument::Draw(TObject* Canvas, const TRect& AViewPort, const TRect& AClipRect, float ADocOffsetX,
                       float ADocOffsetY) {
    if (Painting) {
        NeedRepaint = true;
        return;
    }
    if (Changed()) CalcStyle(Styles.get());
    Painting = true;
    auto done = Finally([this] { Painting = false; });
    if (Surface->Paged()) DoubleBuffered = false;
    CanvasViewPort = AViewPort;
    DocOffsetX = Round32(ADocOffsetX);
    DocOffsetY = Round32(ADocOffsetY);
    FDocOffsetX = ADocOffsetX;
    FDocOffsetY = ADocOffsetY;
    Surface->ClipRect = AClipRect;
    const float scale = HtDocumentScale(this);
    const int32_t dpi = Surface->DPI > 0 ? Surface->DPI : 96;
    ViewPort = TRectF{float(AViewPort.Left), float(AViewPort.Top), float(AViewPort.Right), float(AViewPort.Bottom)};
    if (!AdaptiveZoom) {
        ViewPort.Right = ViewPort.Left + float(AViewPort.Width()) * scale * 96 / float(dpi);
        ViewPort.Bottom = ViewPort.Top + float(AViewPort.Height()) * scale * 96 / float(dpi);
    }
    ClientWidth = Round32(double(CanvasViewPort.Width()) * 96 / dpi);
    if (NeedRecalc) Recalc();
    DestCanvas = Canvas;
    Paint();
}

void THtDocument::Paint() {
    ++PaintCount;
    Flags.Exclude(efHasAnimatedImages);
    if (BeforePaint) BeforePaint(this);
    if (!DestCanvas) return;
    NeedRepaint = false;
    // Before the cache may replay: the bars follow the offsets of this paint.
    UpdateScrollBars();
    const bool wasPainting = Painting;
    Painting = true;
    auto done = Finally([this, wasPainting] { Painting = wasPainting; });
    const float scale = HtDocumentScale(this);
    const uint32_t rootColor = fStyle && fStyle->fBackground ? fStyle->fBackground->Color : HtNoneColor;
    auto replay = [&] {
        fLastCachedOffsetY = FDocOffsetY;
        const TRectF vp{float(CanvasViewPort.Left), float(CanvasViewPort.Top), float(CanvasViewPort.Right),
                        float(CanvasViewPort.Bottom)};
        Surface->G->CachedDraw(DestCanvas, vp, FDocOffsetX, FDocOffsetY, rootColor, scale);
    };
    const bool paged = Surface->Paged();
    if (Surface->G && !paged && Surface->G->Cached() && fCacheReady &&
        (fFullDocumentCached || FDocOffsetY == fLastCachedOffsetY)) {
        replay();
        return;
    }
    if (!TempFlow) TempFlow = std::make_unique<TFlow>();
    const TRect clip = Surface->ClipRect;
    const int32_t pw = int32_t(std::trunc(double(clip.Width()) * Surface->ScreenScale));
    const int32_t ph = int32_t(std::trunc(double(clip.Height()) * Surface->ScreenScale));
    if (pw < 1 || ph < 1) return;

    const bool buffered = DoubleBuffered && !paged;
    const bool rootBackground = fStyle && fStyle->BackgroundPresent();
    // A destination whose pixels are just what the buffer would be copied
    // onto is painted on itself: no buffer to fill and copy every time.
    std::unique_ptr<THtBitmap> straight;
    if (buffered && clip.Left == 0 && clip.Top == 0 && CanvasViewPort == clip)
        straight.reset(fCanvasClass->BitmapClass()->CreateOnCanvas(DestCanvas, pw, ph));
    if (!buffered)
        Surface->SetCanvas(DestCanvas);
    else {
        THtBitmap* buffer = straight.get();
        if (!buffer) {
            if (!B)
                B.reset(fCanvasClass->BitmapClass()->Create(pw, ph, true));
            else if (B->Width() != pw || B->Height() != ph)
                B->SetSize(pw, ph);
            buffer = B.get();
        }
        const TRect all{0, 0, pw, ph};
        // Where the unbuffered paint covers everything with an opaque default
        // colour, nothing beneath can show: the buffer starts in that colour,
        // not with the last picture of the destination.
        const bool opaqueDefault = !Transparent && (DefaultBackgroundColor >> 24) == 0xFF &&
                                   (!rootBackground || !fStyle->fBackground->Image.empty());
        if (rootBackground && Opacity == 1 && (rootColor >> 24) == 0xFF && rootColor != HtNoneColor)
            buffer->FillRect(all, rootColor);
        else if (!ParentDocument && !Control && !opaqueDefault) {
            // The destination's own pixels are what the buffer would start with.
            if (!straight) DrawParentBackground();
        } else
            // Nothing covers the buffer: the last paint's pixels must not show through.
            buffer->FillRect(all, Transparent ? 0 : DefaultBackgroundColor);
        Surface->SetCanvas(buffer->Canvas());
    }
    THtCanvas* G = Surface->G.get();
    if (!G) return;
    // Elements get ready for the paint as it reaches them (BeforeDocumentPaint):
    // a walk of the whole tree here would make every screen cost the whole document.
    CheckImageColorMatrix();

    const bool caching = !paged && G->Cached();
    const float savedScale = Surface->ScaleFactor();
    const float savedX = FDocOffsetX, savedY = FDocOffsetY;
    const int32_t savedDX = DocOffsetX, savedDY = DocOffsetY;
    if (!caching) {
        TRect vp = CanvasViewPort, c = clip;
        if (buffered) {
            vp = TRect{vp.Left - clip.Left, vp.Top - clip.Top, vp.Right - clip.Left, vp.Bottom - clip.Top};
            c = TRect{0, 0, clip.Width(), clip.Height()};
        }
        G->BeginScene(vp, c, FDocOffsetX, FDocOffsetY, scale);
    } else {
        TRect rec;
        if (FDocOffsetY == fLastCachedOffsetY) {
            // The band on screen, in document coordinates.
            rec = TRect{clip.Left - Round32(FDocOffsetX), clip.Top - Round32(FDocOffsetY),
                        clip.Right - Round32(FDocOffsetX), clip.Bottom - Round32(FDocOffsetY)};
            fFullDocumentCached = false;
        } else {
            fLastCachedOffsetY = FDocOffsetY;
            rec = TRect{0, 0, Round32(double(CalcWidth()) * scale), Round32(double(CalcHeight()) * scale)};
            fFullDocumentCached = true;
        }
        Surface->ClipRect = rec;
        FDocOffsetX = FDocOffsetY = 0;
        DocOffsetX = DocOffsetY = 0;
        Surface->SetScale(1);
        G->BeginScene(rec, rec, 0, 0, 1);
    }
    // Surface coordinates plus the root offset are device coordinates during the scene.
    const TPointF savedRootOffset = G->RootOffset;
    if (caching)
        G->RootOffset = TPointF{0, 0};
    else {
        const float ox = float(CanvasViewPort.Left - (buffered ? clip.Left : 0));
        const float oy = float(CanvasViewPort.Top - (buffered ? clip.Top : 0));
        G->RootOffset = TPointF{ox + FDocOffsetX * scale, oy + FDocOffsetY * scale};
    }
    auto restoreRecording = [&] {
        G->RootOffset = savedRootOffset;
        if (!caching) return;
        Surface->ClipRect = clip;
        FDocOffsetX = savedX;
        FDocOffsetY = savedY;
        DocOffsetX = savedDX;
        DocOffsetY = savedDY;
        Surface->SetScale(savedScale);
    };
    {
        auto end = Finally([&] {
            G->EndScene();
            restoreRecording();
        });
        const THtFrozenOrigins frozen(this);  // painting moves nothing
        if (!buffered && !Transparent && !paged &&
            (!rootBackground || !fStyle->fBackground->Image.empty()))
            G->FillRectangle(Surface->GetBrush(DefaultBackgroundColor), -400000, -400000, 800000, 800000);
        if (paged) {
            TElement::Draw(TempFlow.get(), 0);
            DrawRunningElements();
        } else {
            HtUpdatePaintIndex(this);
            for (int32_t z : fZList) TElement::Draw(TempFlow.get(), z);
        }
        if (!paged && SizingElement) ShowSizingElementWidth();
    }
    fCacheReady = true;
    if (buffered) {
        if (!straight)
            B->DrawOnCanvas(DestCanvas,
                            TRectF{float(clip.Left), float(clip.Top), float(clip.Right), float(clip.Bottom)}, 255,
                            false);
    } else if (caching)
        replay();
    Surface->ClearCache();
    if (Flags.Contains(efHasAnimatedImages) && !SubscribedtoAnimation) SubscribetoAnimation();
}

}  // namespace qmt
