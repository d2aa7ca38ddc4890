// The image element: its picture from the document's image cache, its size
// from the picture and the style, and its drawing at x, y.
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

// Whether a picture can be drawn now: not still on its way, not failed.
bool Ready(const THtImage* I) { return I && I->State != hisLoading && I->State != hisFailed; }

}  // namespace

const THtmlNodeClass& TSVGImageElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGImageElement> cls("TSVGImageElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGImageElement::ClassType() const { return &StaticClass(); }

void TSVGImageElement::ParseAttribute(const UString& Param, const UString& Value) {
    const UString old = Url;
    if (Param == u"src")
        Url = Value;
    else if (Param == u"xlink:href" || Param == u"href")
        Url = HTTPDecode(Value);
    if (Url != old && HI) {
        HI = nullptr;
        if (Document) Document->NeedRecalc = true;
    }
    TSVGBaseElement::ParseAttribute(Param, Value);
}

void TSVGImageElement::LoadImage() {
    if (Url.empty() || !Document) return;
    HI = Document->GetImage(Url, this);
    if (!HI) {
        // Not asked for again.
        Url.clear();
        return;
    }
    Document->NeedRecalc = true;
    if (Ready(HI) && HI->Animated && !Document->Paged) {
        Document->Flags.Include(efHasAnimatedImages);
        if (!Document->SubscribedtoAnimation) Document->SubscribetoAnimation();
    }
}

bool TSVGImageElement::NextFrame(int32_t StepTime) { return Ready(HI) && HI->NextFrame(StepTime); }

void TSVGImageElement::CalcImageSize() {
    if (!fStyle) return;
    const TBaseElementStyle& S = *fStyle;
    const bool ready = Ready(HI) && HI->Width > 0 && HI->Height > 0;
    const double zoom = std::isfinite(S.Zoom) && S.Zoom > 0 ? S.Zoom : 1;
    if (ready) {
        ContentWidth = LayoutSize(double(Round(HI->Width * zoom)));
        ContentHeight = LayoutSize(double(Round(HI->Height * zoom)));
    } else
        ContentWidth = ContentHeight = 0;
    if (!S.Width.GetAuto()) {
        ContentWidth = float(LayoutPx(S.Width));
        if (S.Height.GetAuto() && ready) ContentHeight = LayoutSize(double(Round(double(HI->Height) / HI->Width * ContentWidth)));
    }
    if (!S.Height.GetAuto()) {
        ContentHeight = float(LayoutPx(S.Height));
        if (S.Width.GetAuto() && ready) ContentWidth = LayoutSize(double(Round(double(HI->Width) / HI->Height * ContentHeight)));
    }
}

void TSVGImageElement::CalcBoxes(TFlow* Flow) {
    (void)Flow;
    if (!fStyle) return;
    if (!HI && Document && !Document->LazyImageLoading) LoadImage();
    CalcImageSize();
    const float x = LayoutFPx(fStyle->Left), y = LayoutFPx(fStyle->Top);
    OuterRect = TRectF{x, y, LayoutSize(double(x) + ContentWidth), LayoutSize(double(y) + ContentHeight)};
    CalcRects();
}

void TSVGImageElement::Draw(TFlow* Flow, int32_t ZIndex) {
    Flags.Include(efDrawn);
    Flags.Include(efCompletelyDrawn);
    // Under the element's transform, whatever display the page's style sheet gives the tag.
    if (!PaintsIn(ZIndex) || !ApplyTransform()) return;
    auto reset = Finally([this] { ResetTransform(); });
    DrawInnerElements(Flow, ZIndex);
}

void TSVGImageElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    (void)ZIndex;
    if (!fStyle) return;
    const bool clipped = BeginClip();
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    // At x and y: the layout gives SVG content no boxes of its own.
    DrawImage(TRectF{LayoutFPx(fStyle->Left), LayoutFPx(fStyle->Top), 0, 0});
}

void TSVGImageElement::DrawImage(const TRectF& R) {
    THtCanvas* G = CanvasOf(Document);
    if (!G || !fStyle) return;
    CalcImageSize();
    if (!RectInView(MakeRectF(R.Left, R.Top, ContentWidth, ContentHeight))) return;
    if (!HI) LoadImage();
    if (!Ready(HI)) return;
    CalcImageSize();
    // A picture of no size draws nothing.
    if (!(ContentWidth > 0 && ContentHeight > 0)) return;
    if (HI->Animated) HI->CheckFrame();
    G->DrawImage(HI, MakeRectF(R.Left, R.Top, ContentWidth, ContentHeight), fStyle->Opacity());
}

void TSVGImageElement::CanvasClassChanged() {
    TSVGBaseElement::CanvasClassChanged();
    // The picture stays in the document's cache; it is looked up again.
    HI = nullptr;
}

}  // namespace qmt
