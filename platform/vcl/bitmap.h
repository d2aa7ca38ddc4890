// Bitmaps of the control framework: a pixel size, a pixel format, scan lines,
// a canvas to draw on, and BMP files. 32-bit pixels live in a raster-engine
// image (premultiplied words, blue in the low byte, alpha in the high byte),
// so that canvas back-ends draw straight into them; 24-bit pixels are packed
// blue, green, red, each row padded to four bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "canvas.h"
#include "graphic.h"
#include "gfx/surface.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

// Only pf24bit and pf32bit hold pixels here; the others are declared for
// callers that name them.
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

class TBitmap : public TGraphic {
    QMT_DECLARE_CLASS(TBitmap)
public:
    // An empty 24-bit device-independent bitmap.
    TBitmap();
    TBitmap(int32_t AWidth, int32_t AHeight);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
    void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
    // Keeps the pixels that stay inside; new pixels are 0 (transparent black).
    // Negative sizes count as 0. A size beyond the raster engine's image
    // limits raises EOutOfResources "Out of system resources" and leaves the
    // bitmap as it was.
    void SetSize(int32_t AWidth, int32_t AHeight);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // 32 to 24 bits drops the alpha and keeps the colour (unpremultiplied);
    // 24 to 32 bits makes every pixel opaque. Other formats raise
    // EInvalidGraphic "Unsupported pixel format".
    void SetPixelFormat(TPixelFormat Value);
    TBitmapHandleType HandleType() const { return FHandleType; }
    void SetHandleType(TBitmapHandleType Value) { FHandleType = Value; }

    // The pixels of row Row, row 0 on top: Width 32-bit words (pf32bit) or
    // Width packed triples (pf24bit). Nil when the bitmap has no pixels (a
    // width of 0); EInvalidGraphicOperation "Scan line index out of range"
    // outside 0 .. Height - 1.
    void* ScanLine(int32_t Row);
    const void* ScanLine(int32_t Row) const;
    // Bytes from one row to the next.
    int32_t RowBytes() const;

    TCanvas* Canvas();
    // The 32-bit pixels; nil for an empty or 24-bit bitmap.
    gfx::TImageSurface* Image() const { return FImage.get(); }
    // What device contexts draw on: the image of a 32-bit bitmap; for a
    // 24-bit one an opaque 32-bit copy of its pixels, which the bitmap takes
    // back (alpha dropped) at the next use of its own pixels. Nil when empty.
    gfx::TImageSurface* DeviceImage();
    gfx::TImageSurface* Pixels() override { return DeviceImage(); }

    // BMP files (any depth the raster engine reads). A 32-bit file gives a
    // 32-bit bitmap, any other a 24-bit one; the handle type becomes bmDIB.
    // Bad data raises EInvalidGraphic and leaves the bitmap as it was.
    void LoadFromStream(rtl::TStream* Stream) override;
    // A BMP file in the bitmap's own format: 32 bits with alpha, or 24 bits.
    void SaveToStream(rtl::TStream* Stream) const override;

private:
    void Resize(int32_t AWidth, int32_t AHeight, TPixelFormat AFormat);
    // 24-bit: what device contexts drew on the copy comes back into the pixels.
    void TakeBackDeviceImage() const;
    // The file of a 24-bit bitmap, or the headers alone of an empty one.
    std::vector<uint8_t> Encode24() const;

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pf24bit;
    TBitmapHandleType FHandleType = bmDIB;
    std::unique_ptr<gfx::TImageSurface> FImage;  // pf32bit pixels
    std::vector<uint8_t> FPixels24;              // pf24bit pixels
    std::unique_ptr<TCanvas> FCanvas;
    // 24-bit: the copy device contexts draw on; handed out since the last
    // take-back, or stale since the pixels were written.
    mutable std::unique_ptr<gfx::TImageSurface> FDevice;
    mutable bool FDeviceOut = false;
    mutable bool FDeviceStale = true;
};

}  // namespace qmt::vcl
