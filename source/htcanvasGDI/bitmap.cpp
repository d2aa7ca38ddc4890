// The GDI back-end's bitmap: a VCL bitmap that documents use as their double
// buffer and for drawing off screen.
#include "htcanvasGDI.h"
#include "htgutils.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

THtBitmap* THtBitmapGDIClass::Create(int32_t AWidth, int32_t AHeight, bool DIB) const {
    auto* b = new THtBitmapGDI(AWidth, AHeight, DIB);
    b->AfterConstruction();
    return b;
}

const THtBitmapGDIClass& THtBitmapGDI::StaticClass() {
    static const THtBitmapGDIClass cls("THtBitmapGDI", &THtBitmap::StaticClass());
    return cls;
}
const THtBitmapClass* THtBitmapGDI::ClassType() const { return &StaticClass(); }

// The screen's pixels are 32-bit: a device-dependent bitmap has that format too.
THtBitmapGDI::THtBitmapGDI(int32_t AWidth, int32_t AHeight, bool DIB)
    : THtBitmap(AWidth, AHeight, DIB), Bitmap(std::make_unique<vcl::TBitmap>()) {
    // Format and handle type are set before SetSize, so the pixels are allocated once in their
    // final form and no existing image has to be converted.
    Bitmap->SetPixelFormat(vcl::pf32bit);
    Bitmap->SetHandleType(DIB ? vcl::bmDIB : vcl::bmDDB);
    SetSize(AWidth, AHeight);
}

int32_t THtBitmapGDI::GetHeight() const { return Bitmap->Height(); }
int32_t THtBitmapGDI::GetWidth() const { return Bitmap->Width(); }
TObject* THtBitmapGDI::GetCanvas() const { return Bitmap->Canvas(); }
void THtBitmapGDI::SetSize(int32_t NewWidth, int32_t NewHeight) { Bitmap->SetSize(NewWidth, NewHeight); }

void THtBitmapGDI::FillRect(const TRect& R, uint32_t Color) {
    // A plain brush has no alpha, so a see-through colour takes the blending route: 0x80FF0000 has
    // alpha 128 and goes to GFillRect, while 0xFFFF0000 falls through to the solid brush.
    if ((Color >> 24) < 255) {
        GFillRect(Bitmap.get(), R, Color);
        return;
    }
    vcl::TCanvas* c = Bitmap->Canvas();
    c->Brush()->SetColor(vcl::TColor(Color2Win(Color)));
    c->Brush()->SetStyle(vcl::bsSolid);
    c->FillRect(R);
}

void THtBitmapGDI::CopyFromCanvas(TObject* Canvas, const TRect& R) {
    auto* src = rtl::As<vcl::TCanvas>(Canvas);
    if (!src) return;
    // The area R of the source lands at the bitmap's top left corner, unscaled; the bitmap is not
    // resized to fit it.
    gdi::BitBlt(Bitmap->Canvas()->Handle(), 0, 0, R.Width(), R.Height(), src->Handle(), R.Left, R.Top, gdi::SRCCOPY);
}

void THtBitmapGDI::DrawOnCanvas(TObject* Canvas, const TRectF& R, uint8_t Alpha, bool DoAlphaBlend) {
    auto* dst = rtl::As<vcl::TCanvas>(Canvas);
    if (!dst || Bitmap->Empty()) return;
    // Edges are rounded, not the size, so rectangles that share an edge still meet: 10.4 to 20.6
    // becomes 10 to 21, eleven pixels wide.
    const TRect b{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    try {
        // A plain copy will do only when nothing is blended and the rounded size equals the
        // bitmap's own; any other case needs AlphaBlend, which also stretches.
        if (Alpha == 255 && !DoAlphaBlend && b.Width() == Bitmap->Width() && b.Height() == Bitmap->Height()) {
            gdi::BitBlt(dst->Handle(), b.Left, b.Top, b.Width(), b.Height(), Bitmap->Canvas()->Handle(), 0, 0,
                        gdi::SRCCOPY);
            return;
        }
        gdi::BLENDFUNCTION bf;
        bf.SourceConstantAlpha = Alpha;
        // With AC_SRC_ALPHA the pixels' own alpha counts on top of the constant Alpha; without it
        // Alpha alone sets the strength.
        bf.AlphaFormat = DoAlphaBlend ? gdi::AC_SRC_ALPHA : 0;
        if (!gdi::AlphaBlend(dst->Handle(), b.Left, b.Top, b.Width(), b.Height(), Bitmap->Canvas()->Handle(), 0, 0,
                             Bitmap->Width(), Bitmap->Height(), bf))
            RaiseLastOSError();
    } catch (const vcl::EInvalidGraphicOperation&) {
        // What the bitmap cannot do now (no pixels to draw) is not the caller's failure.
    }
}

}  // namespace qmt
