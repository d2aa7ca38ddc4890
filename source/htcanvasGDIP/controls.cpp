// Form controls drawn into small bitmaps, and pictures of image lists.
#include <cmath>
#include "htcanvasGDIP/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "vcl/imglist.h"
#include "vcl/themes.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;

namespace {

// The classic look, drawn by plain GDI, which does not maintain an alpha channel. The alpha is
// therefore settled in a second step, which has to follow the drawing.
void DrawStandartCheck(vcl::TBitmap* Bitmap, gdi::UINT State) {
    const gdi::RECT r{0, 0, Bitmap->Width(), Bitmap->Height()};
    gdi::DrawFrameControl(Bitmap->Canvas()->Handle(), &r, gdi::DFC_BUTTON, State);
    GSetAlphaColor(Bitmap, 255, 0);
}

void DrawThemedElement(vcl::TBitmap* Bitmap, vcl::TThemedButton Detail) {
    // No alpha step follows here, unlike in DrawStandartCheck: the bitmap keeps the alpha that the
    // style's drawing leaves.
    vcl::TCustomStyleServices* style = vcl::StyleServices();
    style->DrawElement(Bitmap->Canvas()->Handle(), style->GetElementDetails(Detail),
                       TRect{0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1});
}

// Tested in the order disabled, pressed, hot, normal.
vcl::TThemedButton CheckDetail(bool Checked, bool Active, bool Hover, bool Disabled) {
    // The number is added to the normal state's value, so the enumeration must list normal, hot,
    // pressed and disabled in a row for both checked and unchecked boxes. A checked box that is
    // pressed and hovered gives tbCheckBoxCheckedNormal + 2.
    const int32_t state = Disabled ? 3 : Active ? 2 : Hover ? 1 : 0;
    return vcl::TThemedButton((Checked ? vcl::tbCheckBoxCheckedNormal : vcl::tbCheckBoxUncheckedNormal) + state);
}

void DrawThemedCheck(vcl::TBitmap* Bitmap, bool Checked, bool Active, bool Hover, bool Disabled) {
    DrawThemedElement(Bitmap, CheckDetail(Checked, Active, Hover, Disabled));
}

void DrawThemedButton(vcl::TBitmap* Bitmap, bool Active, bool Hover, bool Disabled) {
    // The same offsets as in CheckDetail, which the push button values must follow as well.
    const int32_t state = Disabled ? 3 : Active ? 2 : Hover ? 1 : 0;
    DrawThemedElement(Bitmap, vcl::TThemedButton(vcl::tbPushButtonNormal + state));
}

gdi::UINT FrameState(gdi::UINT Kind, bool Checked, bool Active, bool Hover, bool Disabled) {
    // Unlike the themed states these are bits, so several can be set at once, such as checked
    // together with inactive.
    return Kind | (Checked ? gdi::DFCS_CHECKED : 0) | (Active ? gdi::DFCS_PUSHED : 0) | (Hover ? gdi::DFCS_HOT : 0) |
           (Disabled ? gdi::DFCS_INACTIVE : 0);
}

}  // namespace

void THtCanvasGP::DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) {
    if (!G) return;
    // The size comes from the rounded edges, not from a rounded width: edges at 10.4 and 23.6
    // become 10 and 24, so the bitmap is 14 wide. Empty and oversized boxes are turned away before
    // a bitmap is made.
    const TRect r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    if (r.Width() <= 0 || r.Height() <= 0 || !gfx::IsImageSizeAllowed(r.Width(), r.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(r.Width(), r.Height(), 0));
    // Themed only near the scale the style was drawn for: from 1.3 up and
    // from 0.7 down the classic look (compared as Singles, so 1.3 is out).
    if (vcl::StyleServices()->Enabled() && FScale > 0.7f && FScale < 1.3f)
        DrawThemedCheck(bitmap.get(), Checked, Active, HOver, Disabled);
    else
        DrawStandartCheck(bitmap.get(), FrameState(gdi::DFCS_BUTTONCHECK, Checked, Active, HOver, Disabled));
    // The bitmap goes to the exact corner of R but keeps its whole-number size, so in user units
    // it is not stretched to the fractional size of R.
    DrawBitmap(bitmap.get(), MakeRectF(R.Left, R.Top, float(r.Width()), float(r.Height())), 1);
}

// The unnamed parameter is the checked state of DrawCheck, which a push button does not show. The
// scale is not looked at either: an enabled style is used at every scale.
void THtCanvasGP::DrawButton(const TRectF& R, bool, bool Active, bool Hover, bool Disabled) {
    if (!G) return;
    const TRect r{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    if (r.Width() <= 0 || r.Height() <= 0 || !gfx::IsImageSizeAllowed(r.Width(), r.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(r.Width(), r.Height(), 0));
    if (vcl::StyleServices()->Enabled())
        DrawThemedButton(bitmap.get(), Active, Hover, Disabled);
    else
        DrawStandartCheck(bitmap.get(), FrameState(gdi::DFCS_BUTTONPUSH, false, Active, Hover, Disabled));
    DrawBitmap(bitmap.get(), MakeRectF(R.Left, R.Top, float(r.Width()), float(r.Height())), 1);
}

namespace {

// With pictures: whether the first came from a 32-bit bitmap; without: the list's depth.
bool IsImageList32bit(const vcl::TCustomImageList* List) {
    if (List->Count() > 0) return List->ImageBitsPerPixel(0) == 32;
    return List->ColorDepth() == vcl::cd32Bit;
}

vcl::TCustomImageList* ImageListOf(TObject* ImageList) {
    // Null is turned away here, so callers can use the returned list without testing it.
    if (!ImageList) throw EInvalidCast("Invalid class typecast");
    return As<vcl::TCustomImageList>(ImageList);
}

// Draws one picture on a cleared bitmap of the list's size and hands it to the caller.
std::unique_ptr<vcl::TBitmap> ImageListPicture(TObject* ImageList, int32_t Index, bool CheckIndex, bool KeepAlpha) {
    auto* list = ImageListOf(ImageList);
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(list->Width(), list->Height(), 0));
    // With CheckIndex an index past the end leaves the bitmap blank. Without it the index goes to
    // the list as it is.
    if (!CheckIndex || Index < list->Count()) list->Draw(bitmap->Canvas(), 0, 0, Index, true);
    // The order matters: a transparent list gets its alpha by colour whatever KeepAlpha says. For
    // the others the drawn alpha is kept on request, and otherwise every pixel becomes opaque.
    if (list->DrawingStyle() == vcl::dsTransparent) GSetAlphaColor(bitmap.get(), 255, 0);
    else if (!KeepAlpha) GSetAlpha(bitmap.get(), 255);
    return bitmap;
}

}  // namespace

std::vector<uint8_t> THtCanvasGPClass::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    auto* list = ImageListOf(ImageList);
    // Only a 32-bit list keeps the alpha it was drawn with. ImageListItemtoString never asks for
    // that, so the two can differ for the same picture.
    return BitmaptoBytes(ImageListPicture(ImageList, Index, true, IsImageList32bit(list)).get());
}

UString THtCanvasGPClass::ImageListItemtoString(TObject* ImageList, int32_t Index) const {
    return BitmaptoString(ImageListPicture(ImageList, Index, false, false).get());
}

}  // namespace qmt
