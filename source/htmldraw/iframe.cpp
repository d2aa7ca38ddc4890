// The "iframe" element: a child document laid out and drawn in the box.
#include <algorithm>
#include "htcanvas/recording.h"
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// Puts a child page into the box of an image-like element. Drawing has LoadImage fetch the text
// through the parent document and parse it into a new document with the parent's callbacks, and
// the parent is then laid out again. Later draws paint the child on the parent's canvas; without a
// child, a labelled frame can take its place. ChildDocument or fLoadTried stops a further fetch
// until an attribute changes the URL.
const THtmlNodeClass& TIFrameElement::StaticClass() {
    static const THtmlNodeClassOf<TIFrameElement> cls("TIFrameElement", &TImageElement::StaticClass());
    return cls;
}
const THtNodeClass* TIFrameElement::ClassType() const { return &StaticClass(); }

TIFrameElement::~TIFrameElement() = default;

void TIFrameElement::ParseAttribute(const UString& Param, const UString& Value) {
    const UString old = FUrl;
    TImageElement::ParseAttribute(Param, Value);
    // Another page: fetched anew.
    if (FUrl != old) {
        // Cleared even without a child, or an earlier URL that gave nothing would keep the new one
        // from being fetched.
        fLoadTried = false;
        if (ChildDocument) {
            ChildDocument.reset();
            if (Document) Document->NeedRecalc = true;
        }
    }
}

void TIFrameElement::LoadImage() {
    THtDocument* D = Document;
    if (!D || D->EditorMode || ChildDocument || fLoadTried) return;
    if (FUrl.empty()) FUrl = fContent;
    if (FUrl.empty()) return;
    // One fetch per URL: a page that gives nothing is not asked again at every layout.
    fLoadTried = true;
    // An absolute address is the child's file as it stands.
    const UString file = HtHasScheme(FUrl) ? FUrl : CombineUrl(D->CurrentFile, FUrl);
    // Both forms are tested: FUrl is what GetURL is asked for, and file is what the child resolves
    // its own relative addresses against. A refusal also counts as the one try.
    if (!MayRequest(FUrl) || !MayRequest(file)) return;
    // No page holds itself or an ancestor, and frames nest only so deep.
    int32_t depth = 0;
    for (const THtDocument* p = D; p; p = p->ParentDocument) {
        // The count is 1 at the page holding the frame, so a chain of HtMaxFrameDepth documents
        // may take one more child and a longer chain may not.
        if (++depth > HtMaxFrameDepth) return;
        if (p->CurrentFile == file) return;
    }
    const UString text = D->GetURL(FUrl, this);
    if (text.empty()) return;
    const THtCanvasClass* cls = D->CanvasClass();
    if (auto* meta = dynamic_cast<const THtMetaCanvasClass*>(cls)) cls = meta->RefCanvas();
    std::unique_ptr<THtDocument> child(THtDocument::StaticClass().Create(cls));
    child->ParentDocument = D;
    child->OnGetImage = D->OnGetImage;
    child->OnGetUrl = D->OnGetUrl;
    child->SetOnColorConversion(D->OnColorConversion);
    child->OnRepaint = D->OnRepaint;
    child->AllowLocalResources = D->AllowLocalResources;
    if (D->Surface && child->Surface) child->Surface->SetScale(D->Surface->ScaleFactor());
    child->CurrentFile = file;
    // The callbacks, the local-file permission and CurrentFile must be set by now, since parsing
    // already fetches linked sheets and scripts through the child.
    child->Parse(text, heDefault, 0);
    child->CalcStyle(child->Styles.get());
    // Handed over only when parsed and styled; an exception before this frees the child and leaves
    // the frame without one.
    ChildDocument = std::move(child);
    D->NeedRecalc = true;
}

void TIFrameElement::CalcImageSize() {
    if (!fStyle) return;
    ContentWidth = fStyle->Width.GetAuto() ? 0 : float(LayoutPx(fStyle->Width));
    ContentHeight = fStyle->Height.GetAuto() ? 0 : float(LayoutPx(fStyle->Height));
}

void TIFrameElement::DrawImage(const TRectF& R0) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!G || !fStyle || !D->ShowImages) return;
    if (!ChildDocument) LoadImage();
    CalcImageSize();
    const float w = ContentWidth, h = ContentHeight;
    const TRectF r = Moved(R0, GetSurfaceLeft(), GetSurfaceTop());
    const TRectF box{r.Left, r.Top, r.Left + w, r.Top + h};
    if (!RectInView(box)) return;
    if (ChildDocument) {
        if (D->EditorMode || !D->Surface->Canvas()) return;
        const bool clip = Flags.Contains(efHasBorder);
        if (clip) {
            G->SaveState();
            const std::unique_ptr<THtPath> region =
                CreateBackgroundRegion(Moved(BorderRect, GetSurfaceLeft(), GetSurfaceTop()), true);
            G->IntersectClip(region.get());
        }
        // Runs at the end of this branch, also when the child's drawing throws, so the clip is
        // gone before the overlays.
        auto restore = Finally([G, clip] {
            if (clip) G->RestoreState();
        });
        if (ChildDocument->Surface && ChildDocument->Surface->ScaleFactor() != D->Surface->ScaleFactor())
            ChildDocument->Surface->SetScale(D->Surface->ScaleFactor());
        const TRect port{Round32(box.Left), Round32(box.Top), Round32(box.Right), Round32(box.Bottom)};
        ChildDocument->Draw(D->Surface->Canvas(), port, port, 0, 0);
    } else if (w > 0 && h > 0 && !D->Paged) {
        G->DrawRectangle(D->Surface->GetPen(0xFF909090), r.Left, r.Top, w, h);
        THtFont* font = D->CanvasClass()->GetFont(u"Arial", 13, THtFontStyles{}, 1.0f);
        if (font) {
            font->SetColor(0xFFFF0000, 1, 0xFFFF0000);
            const UString text = u"IFRAME " + IntToStr(Round32(w)) + u"x" + IntToStr(Round32(h));
            const float tw = D->Surface->TextWidth(text, font, int32_t(text.size()));
            // Centres the label: 100 wide in a 300 by 150 box, it starts 100 in and 65 down. One
            // wider than the box starts at the left edge.
            const float x = r.Left + std::max((w - tw) / 2, 0.0f), y = r.Top + std::max(h / 2 - 10, 0.0f);
            D->Surface->DrawText(text, TRectF{x, y, x + std::max(tw, 1.0f), y + h}, font, false, false);
        }
    }
    DrawOverlays(box);
}

}  // namespace qmt
