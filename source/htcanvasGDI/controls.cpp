// Form controls drawn into small bitmaps over the target's pixels, and
// pictures of image lists.
#include <cmath>
#include "htcanvasGDI/internal.h"
#include "htmlgraph.h"
#include "rtl/rtlmath.h"
#include "vcl/themes.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;

namespace {

// Tested in the order disabled, pressed, hot, normal.
int32_t StateOffset(bool Active, bool Hover, bool Disabled) { return Disabled ? 3 : Active ? 2 : Hover ? 1 : 0; }

// Unlike StateOffset, which picks one state, the flags are combined: a checked control under the
// mouse gets both DFCS_CHECKED and DFCS_HOT.
UINT FrameState(UINT Kind, bool Checked, bool Active, bool Hover, bool Disabled) {
    return Kind | (Checked ? DFCS_CHECKED : 0) | (Active ? DFCS_PUSHED : 0) | (Hover ? DFCS_HOT : 0) |
           (Disabled ? DFCS_INACTIVE : 0);
}

}  // namespace

// Copies the target's pixels into a bitmap, draws the control on them and stretches the result
// back. DrawCheck, DrawRadio and DrawButton differ only in the arguments they pass. Themed drawing
// uses Detail alone for the state; the classic frame uses the four flags instead.
void THtCanvasGDI::DrawControl(const TRectF& R, UINT FrameType, bool Themed, int32_t Detail, bool Checked,
                               bool Active, bool Hover, bool Disabled, bool FullRect) {
    if (!Canvas) return;
    HDC dc = DC();
    // The control is drawn at the device's resolution, over what is there.
    const TRect logical{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    const TRect r = ToDevice(dc, logical);
    // Empty, inverted or oversized rectangles draw nothing, and are turned away before a bitmap of
    // that size is made.
    if (r.Width() <= 0 || r.Height() <= 0 || !gfx::IsImageSizeAllowed(r.Width(), r.Height())) return;
    std::unique_ptr<vcl::TBitmap> bitmap(CreateEmptyBitmap(r.Width(), r.Height(), 0));
    HDC bdc = bitmap->Canvas()->Handle();
    Check(BitBlt(bdc, 0, 0, r.Width(), r.Height(), dc, r.Left, r.Top, SRCCOPY));
    if (Themed) {
        vcl::TCustomStyleServices* style = vcl::StyleServices();
        style->DrawElement(bdc, style->GetElementDetails(vcl::TThemedButton(Detail)),
                           TRect{0, 0, r.Width() - 1, r.Height() - 1});
    } else {
        // Without FullRect the frame stops one pixel short on the right and bottom: a bitmap 26
        // wide gives a box from 0 to 25.
        const RECT box{0, 0, r.Width() - (FullRect ? 0 : 1), r.Height() - (FullRect ? 0 : 1)};
        const BOOL done = DrawFrameControl(bdc, &box, DFC_BUTTON, FrameState(FrameType, Checked, Active, Hover, Disabled));
        // A radio frame that fails to draw is let through; for the other kinds a failure goes to
        // Check.
        if (FrameType != DFCS_BUTTONRADIO) Check(done);
    }
    // The destination is the logical rectangle, so the transform of dc brings it back to the size
    // the bitmap was made for.
    Check(StretchBlt(dc, logical.Left, logical.Top, logical.Width(), logical.Height(), bdc, 0, 0, r.Width(), r.Height(),
                     SRCCOPY));
}

void THtCanvasGDI::DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) {
    const bool themed = vcl::StyleServices()->Enabled() && !Paged();
    // StateOffset is added to the normal state's value, so the enum must keep normal, hot, pressed
    // and disabled in a row. Checked and hovered gives tbCheckBoxCheckedNormal + 1.
    const int32_t detail = (Checked ? vcl::tbCheckBoxCheckedNormal : vcl::tbCheckBoxUncheckedNormal) +
                           StateOffset(Active, HOver, Disabled);
    DrawControl(R, DFCS_BUTTONCHECK, themed, detail, Checked, Active, HOver, Disabled, false);
}

void THtCanvasGDI::DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) {
    // The themed radio is drawn for one size only: far from scale 1 the classic one.
    const bool themed = vcl::StyleServices()->Enabled() && !Paged() && std::fabs(FScale - 1) < 0.3f;
    const int32_t detail = (Checked ? vcl::tbRadioButtonCheckedNormal : vcl::tbRadioButtonUncheckedNormal) +
                           StateOffset(Active, Hover, Disabled);
    DrawControl(R, DFCS_BUTTONRADIO, themed, detail, Checked, Active, Hover, Disabled, true);
}

// The unnamed flag is ignored: a push button has no checked state, so DrawControl gets false for
// it.
void THtCanvasGDI::DrawButton(const TRectF& R, bool, bool Active, bool Hover, bool Disabled) {
    const bool themed = vcl::StyleServices()->Enabled() && !Paged();
    const int32_t detail = vcl::tbPushButtonNormal + StateOffset(Active, Hover, Disabled);
    DrawControl(R, DFCS_BUTTONPUSH, themed, detail, false, Active, Hover, Disabled, false);
}

// Image-list pictures are made the same way for both canvases on device contexts.
std::vector<uint8_t> THtCanvasGDIClass::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    return THtCanvasGP::StaticClass().ImageListItemtoBytes(ImageList, Index);
}

UString THtCanvasGDIClass::ImageListItemtoString(TObject* ImageList, int32_t Index) const {
    return THtCanvasGP::StaticClass().ImageListItemtoString(ImageList, Index);
}

}  // namespace qmt
