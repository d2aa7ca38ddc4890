// The drawing surface of a document: the target it paints on, the canvas
// class chosen for it and the canvas object made from that class on that
// target, through which every element draws. Also the document's image cache
// and the colour and 32-bit bitmap helpers of the back-ends and controls
// (alpha filling, drop shadows, empty bitmaps).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "htcanvas.h"
#include "htgutils.h"
#include "htmlcss.h"
#include "rtl/object.h"
#include "rtl/stringlist.h"
#include "rtl/types.h"
#include "rtl/ustring.h"
#include "vcl/bitmap.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"

namespace qmt {

class TSurface;

// The class object of TSurface, with its virtual constructor.
class TSurfaceClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual TSurface* Create(const THtCanvasClass* ACanvasClass) const;
};

class TSurface : public TBaseSurface {
public:
    static const TSurfaceClass& StaticClass();
    const TSurfaceClass* ClassType() const override;

    // Scale factors 1; no target and no canvas object yet.
    explicit TSurface(const THtCanvasClass* ACanvasClass);
    ~TSurface() override;
    TSurface(const TSurface&) = delete;
    TSurface& operator=(const TSurface&) = delete;

    // The drawing target (not owned). Setting a new target, or any target
    // while there is no canvas object, remakes G from the canvas class (and
    // begins paging on it when the surface is paged).
    rtl::TObject* Canvas() const { return fCanvas; }
    void SetCanvas(rtl::TObject* Value);
    // A new class drops G, the pen and the brush; the next SetCanvas makes G anew.
    const THtCanvasClass* CanvasClass() const { return FCanvasClass; }
    void SetCanvasClass(const THtCanvasClass* Value);

    void SetScale(float Value) override;
    // Not paged: R moved by G's root offset (none without G) against the clip.
    // Final and inline: the paint walk asks it of every block it draws.
    bool InView(const TRectF& R) const final {
        if (fPaged || !G) return ClipHolds(R);
        const TPointF o = G->RootOffset;
        return ClipHolds(TRectF{R.Left + o.X, R.Top + o.Y, R.Right + o.X, R.Bottom + o.Y});
    }
    using TBaseSurface::InView;
    void RegisterCustomFont(const UString& FontName, const UString& FontUrl) override;
    // Drops the pen and the brush; they are made again on next use.
    void ClearCache() override;

    // x times the scale factor, rounded (halves to even).
    int32_t Scale(float x) const;
    // The surface's one pen: the colour, solid, width 1. Made from G's pen
    // class, or the canvas class's while there is no G.
    THtPen* GetPen(uint32_t Color);
    // The surface's one brush in the colour.
    THtBrush* GetBrush(uint32_t Color);
    // Draws the whole text at R's top-left, left and top raised to at least
    // -1,000,000. Nothing for an empty text, nor for a blank one (characters
    // up to 32 only) unless the font is underlined or struck out, nor without G.
    void DrawText(const UString& Text, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis);
    // ALength characters of s measured by the canvas class; 0 for an empty string.
    float TextWidth(const UString& s, const THtFont* Font, int32_t ALength) const;
    // Paged output from now on. Without G the paging begins on the next canvas object.
    void BeginPaging(float PageWidthMM, float PageHeightMM);
    // Nothing without G.
    void NewPage(TCSSOrientation Orientation);

    rtl::TObject* fCanvas = nullptr;
    const THtCanvasClass* FCanvasClass = nullptr;
    std::unique_ptr<THtPen> fPen;
    std::unique_ptr<THtBrush> fBrush;
    std::unique_ptr<THtCanvas> G;  // nil while there is no target
    float ScreenScale = 1;

private:
    // G's class, or the canvas class without G (THtCanvas's when neither is set).
    const THtCanvasClass* DrawingClass() const;
    void CopyPageSize();
};

// A document's image cache: URLs (exact keys, sorted) with their images. It
// frees the images that are not shared.
class THtImages : public rtl::TStringList {
    QMT_DECLARE_CLASS(THtImages)
public:
    THtImages();
    ~THtImages() override;
    // The image stored under exactly Url, or nil.
    THtImage* FindImage(const UString& Url) const;
};

// --- Colours

constexpr uint32_t MakeColor(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
    return uint32_t(A) << 24 | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
}
// A colour reference (red in the low byte) as opaque ARGB.
uint32_t ColorRefToARGB(uint32_t Color);
// ARGB as a colour reference; the alpha is dropped.
uint32_t ARGBtoColorRef(uint32_t Color);
// Opaque ARGB of a control colour: system colours resolved, then mapped by
// the active style when it is not the system style (unless it answers
// clNone). The control is not consulted.
uint32_t ControlColortoARGB(const vcl::TControl* Control, vcl::TColor Color);

// --- 32-bit bitmaps. Rectangles are clipped to the bitmap; other pixel
// formats are left alone.

// The bitmap's BMP file bytes.
std::vector<uint8_t> BitmaptoBytes(vcl::TBitmap* Bitmap);
// The same bytes, one character each through the ANSI code page.
UString BitmaptoString(vcl::TBitmap* Bitmap);
// Fills R with the colour premultiplied by its alpha.
void GFillRect(vcl::TBitmap* Bitmap, const TRect& R, uint32_t Color);
// The same on an image's own pixels, clipped to the image.
void GFillRect(gfx::TImageSurface& Image, const TRect& R, uint32_t Color);
void GSetAlpha(vcl::TBitmap* Bitmap, uint8_t Alpha);
// Sets the alpha of every pixel whose low 24 bits differ from Color.
void GSetAlphaColor(vcl::TBitmap* Bitmap, uint8_t Alpha, uint32_t Color);
// Blurs Area (right and bottom inclusive) in place: rows, then columns;
// pixels of the Excluded rectangle (right and bottom exclusive; an empty one
// excludes nothing) are left as they are.
void BlurArea(vcl::TBitmap* Bitmap, const TKernel& Kernel, const TRect& Area, const TRect& Excluded);
// The soft drop shadow of R in Color, into a bitmap where the caller filled
// the shadow's solid shape. A radius below 0.1 (or not finite) does nothing;
// anything but a 32-bit device-independent bitmap raises "Blur only works
// for 32-bit bitmaps". SameCorners: all corners share one radius, so three
// corners are mirror copies of the top-left one.
void BlurRect(vcl::TBitmap* Bitmap, const TRect& R, float Radius, uint32_t Color, int32_t BorderRadius,
              bool SameCorners);
// A new 32-bit bitmap (the caller frees it); each side set only when
// positive; filled with Color unless it is 0.
vcl::TBitmap* CreateEmptyBitmap(int32_t Width, int32_t Height, uint32_t Color);

}  // namespace qmt
