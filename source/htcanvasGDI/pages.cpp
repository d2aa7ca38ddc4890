// Paged output of the device-context canvas: pages recorded into enhanced
// metafiles, the page count written into them once paging ends, printing,
// and what the metafile canvas draws differently from the screen canvas.
#include <cmath>
#include <limits>
#include "htcanvasGDI.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "vcl/images.h"

namespace qmt {

using namespace qmt::rtl;

// --- the class references

const THtPageClass* THtCanvasGDIClass::PageClass() const { return &THtPageGDI::StaticClass(); }
const THtCanvasClass* THtCanvasGDIClass::PrintCanvasClass() const { return &THtCanvasGDIMeta::StaticClass(); }
const THtBitmapClass* THtCanvasGDIClass::BitmapClass() const { return &THtBitmapGDI::StaticClass(); }

// --- THtPageGDI

THtPage* THtPageGDIClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    auto* p = new THtPageGDI(AWidthMM, AHeightMM, ANumber, ADPI);
    p->AfterConstruction();
    return p;
}

const THtPageGDIClass& THtPageGDI::StaticClass() {
    static const THtPageGDIClass cls("THtPageGDI", &THtPage::StaticClass());
    return cls;
}
const THtPageClass* THtPageGDI::ClassType() const { return &StaticClass(); }

namespace {

// The page's pixels along one side; they must fit 32 bits.
void CheckPageSide(double MM, int32_t DPI) {
    const double px = std::nearbyint(MM * DPI / 25.4);
    if (!(px >= std::numeric_limits<int32_t>::min() && px <= std::numeric_limits<int32_t>::max()))
        throw ERangeError(u"Range check error");
}

// A PNG or GIF picture whose file declares transparent parts.
bool GraphicIsTransparent(rtl::TObject* Graphic) {
    auto* g = dynamic_cast<vcl::TGraphic*>(Graphic);
    return g && (rtl::Is<vcl::TPngImage>(g) || rtl::Is<vcl::TGIFImage>(g)) && g->Transparent();
}

}  // namespace

THtPageGDI::THtPageGDI(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI)
    : THtMetafilePage(AWidthMM, AHeightMM, ANumber, ADPI) {
    CheckPageSide(AWidthMM, ADPI);
    CheckPageSide(AHeightMM, ADPI);
    Meta = NewPageMetafile(*this);
    MetaCanvas = std::make_unique<vcl::TMetafileCanvas>(Meta.get(), gdi::GetDC(nullptr));
    const gdi::HDC dc = MetaCanvas->Handle();
    gdi::SetGraphicsMode(dc, gdi::GM_ADVANCED);
    const gdi::XFORM identity;
    gdi::SetWorldTransform(dc, &identity);
}

THtImage* THtPageGDI::AsImage(int32_t, int32_t) {
    auto* img = static_cast<THtImageGDI*>(THtImageGDI::StaticClass().Create());
    if (!Meta->Handle()) return img;  // still recording: nothing to show yet
    img->Assign(Meta.get());
    img->Width = WidthPx;
    img->Height = HeightPx;
    return img;
}

// --- paging and printing on THtCanvasGDI

void THtCanvasGDI::EndPaging() {
    THtCanvas::EndPaging();
    CloseMetafilePages(this);
}

bool THtCanvasGDI::Print(TObject* PrintDialog, const UString& Title) { return PrintMetafilePages(this, PrintDialog, Title); }

// --- THtCanvasGDIMeta

THtCanvas* THtCanvasGDIMetaClass::CreateFromCanvas(TObject* ACanvas) const {
    std::unique_ptr<THtCanvasGDIMeta> c(new THtCanvasGDIMeta(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtCanvasGDIMetaClass& THtCanvasGDIMeta::StaticClass() {
    static const THtCanvasGDIMetaClass cls("THtCanvasGDIMeta", &THtCanvasGDI::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvasGDIMeta::ClassType() const { return &StaticClass(); }

THtCanvasGDIMeta::THtCanvasGDIMeta(TObject* ACanvas) : THtCanvasGDI(ACanvas), fBaseCanvas(Canvas) {}

void THtCanvasGDIMeta::NewPage(TCSSOrientation Orientation) {
    THtCanvasGDI::NewPage(Orientation);
    if (auto* page = dynamic_cast<THtPageGDI*>(fPages.back().get()); page && page->MetaCanvas)
        Canvas = page->MetaCanvas.get();
}

void THtCanvasGDIMeta::EndPaging() {
    THtCanvasGDI::EndPaging();
    // The last page's recording is closed: no canvas may point at it.
    Canvas = fBaseCanvas;
}

void THtCanvasGDIMeta::DrawCheck(const TRectF& R, bool Checked, bool, bool HOver, bool Disabled) {
    DrawPageCheck(this, R, Checked, HOver, Disabled);
}

void THtCanvasGDIMeta::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    auto* img = dynamic_cast<THtImageGDI*>(Image);
    if (Opacity != 1 || !img || !GraphicIsTransparent(img->Image)) {
        THtCanvasGDI::DrawImage(Image, R, Opacity);
        return;
    }
    const TRect b{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    std::unique_ptr<vcl::TBitmap> back(CreateEmptyBitmap(Image->Width, Image->Height, 0));
    if (back->Empty()) return;
    GSetAlpha(back.get(), 0);
    GFillRect(back.get(), TRect{0, 0, Image->Width, Image->Height}, 0xFFFFFFFF);
    InternalDrawImage(Image, back->Canvas(), TRect{0, 0, Image->Width, Image->Height});
    DrawTransparent(back.get(), b);
}

// A white-backed bitmap drawn transparently, white being the transparent
// colour: those pixels leave the page as it is, all others are copied
// opaque, stretched into B. (The automatic colour, the bottom-left pixel's,
// is that white for pictures transparent there, and would take out one of
// the picture's own colours everywhere for the others.)
void THtCanvasGDIMeta::DrawTransparent(vcl::TBitmap* Bitmap, const TRect& B) {
    gfx::TImageSurface* pixels = Bitmap->Image();
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = pixels->Row(y);
        for (int32_t x = 0; x < w; ++x) row[x] = (row[x] & 0x00FFFFFFu) == 0x00FFFFFFu ? 0 : row[x] | 0xFF000000u;
    }
    pixels->MarkDirty();
    gdi::BLENDFUNCTION bf;
    bf.AlphaFormat = gdi::AC_SRC_ALPHA;
    gdi::AlphaBlend(DC(), B.Left, B.Top, B.Width(), B.Height(), Bitmap->Canvas()->Handle(), 0, 0, w, h, bf);
}

}  // namespace qmt
