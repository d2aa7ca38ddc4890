// What the section files of htcanvasGDI share and nothing outside them needs.
#pragma once
#include "htcanvasGDI.h"
#include "gdi/text.h"

namespace qmt::htcanvasGDI_internal {

// Raises the thread's last error when Result is 0 (a failed device call).
inline void Check(int64_t Result) {
    if (Result == 0) rtl::RaiseLastOSError();
}

// The device pixels a rectangle of the context's logical coordinates covers
// (the sources of pixel transfers are device pixels).
TRect ToDevice(gdi::HDC DC, const TRect& R);

// A 32-bit device-independent VCL bitmap; the caller frees it.
std::unique_ptr<vcl::TBitmap> NewBitmap32(int32_t Width, int32_t Height);

// The coefficients of any back-end's matrix (nil: the identity).
gdi::XFORM XFormOf(const THtMatrix* M);
// Any back-end's matrix as a gdiplus one.
gdiplus::TGPMatrix GPMatrixOf(const THtMatrix* M);

// The alias families registered under @font-face names, by lower-cased name;
// empty when FontName is no registered name.
rtl::UString CustomFontFamily(const rtl::UString& FontName);

// A memory context over one pixel holding Color (premultiplied), the source
// of the canvas's translucent fills and strokes. Shared; valid until the
// next call.
gdi::HDC PixelDC(uint32_t Color);

// The unit's font cache, made on first use for Cls.
THtFontCache* FontCache(const THtCanvasClass* Cls, bool Make);

// Frees the font cache, then the measuring contexts.
void FreeUnitObjects();

}  // namespace qmt::htcanvasGDI_internal
