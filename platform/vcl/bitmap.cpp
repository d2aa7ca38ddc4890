/*
 * Keeps a bitmap's pixels in one of two stores, a 32-bit image or packed 24-bit rows, and converts
 * between them, resizes them and reads or writes them as BMP. Drawing on a 24-bit bitmap goes
 * through a 32-bit copy, and two flags keep the sides in step: FDeviceStale says the copy must be
 * refilled from the pixels, FDeviceOut that the copy may hold drawing the pixels lack. Code that
 * reads or replaces FPixels24 must therefore first take the copy back or deliberately discard it.
 */
#include "bitmap.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include "gfx/codecs.h"
#include "gfx/gfxtypes.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TBitmap, TGraphic)

namespace {

// The canvas of a bitmap: the bitmap's 32-bit image, whatever its size now.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* ABitmap) : FBitmap(ABitmap) {}
    // Asked anew on each call, so the canvas survives a resize or load that replaces the image.
    // The result is null while the bitmap is 24-bit or empty.
    gfx::TImageSurface* Surface() const override { return FBitmap->Image(); }
    gfx::TImageSurface* DeviceSurface() const override { return FBitmap->DeviceImage(); }

private:
    TBitmap* FBitmap;
};

// Premultiplied colour is converted back before the alpha is dropped; otherwise half-transparent
// pixels would come out too dark.
void Row32To24(const uint32_t* src, uint8_t* dst, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = gfx::Unpremultiply(src[x]);
        dst[3 * x] = uint8_t(c);
        dst[3 * x + 1] = uint8_t(c >> 8);
        dst[3 * x + 2] = uint8_t(c >> 16);
    }
}

void Row24To32(const uint8_t* src, uint32_t* dst, int32_t w) {
    for (int32_t x = 0; x < w; ++x)
        dst[x] = 0xFF000000u | uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
}

// Rounds the row up to a multiple of four: width 5 needs 15 bytes, and (15 + 3) & ~3 gives 16.
int32_t Stride24(int32_t Width) { return (Width * 3 + 3) & ~3; }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }

// Bits per pixel of a BMP file; 0 when the header is too short to tell.
uint32_t BmpBitCount(const std::vector<uint8_t>& Data) {
    if (Data.size() < 18) return 0;
    const uint32_t headerSize = Le32(Data.data() + 14);
    // The 12-byte header has 16-bit width and height, which puts the bit count at 14 + 4 + 2 + 2 +
    // 2 = 24; with 32-bit sizes it lands at 28.
    const size_t at = headerSize == 12 ? 24 : 28;
    return Data.size() >= at + 2 ? Le16(Data.data() + at) : 0;
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight) { SetSize(AWidth, AHeight); }

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
    Resize(std::max(AWidth, 0), std::max(AHeight, 0), FPixelFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value != pf24bit && Value != pf32bit) throw EInvalidGraphic("Unsupported pixel format");
    if (Value != FPixelFormat) Resize(FWidth, FHeight, Value);
}

void TBitmap::Resize(int32_t AWidth, int32_t AHeight, TPixelFormat AFormat) {
    if (AWidth == FWidth && AHeight == FHeight && AFormat == FPixelFormat) return;
    // Must run while the old size and format are still set, because the take-back skips a copy
    // whose size differs and the drawing would be lost.
    TakeBackDeviceImage();
    const bool hasPixels = AWidth > 0 && AHeight > 0;
    if (hasPixels && !gfx::IsImageSizeAllowed(AWidth, AHeight)) throw rtl::EOutOfResources("Out of system resources");

    // The new storage is built aside and the members change only after the copying, so a failed
    // allocation leaves the pixels and size intact.
    std::unique_ptr<gfx::TImageSurface> image;
    std::vector<uint8_t> pixels24;
    if (hasPixels && AFormat == pf32bit) image = std::make_unique<gfx::TImageSurface>(AWidth, AHeight);
    if (hasPixels && AFormat == pf24bit) pixels24.assign(size_t(Stride24(AWidth)) * size_t(AHeight), 0);

    // What stays inside the new size keeps its colour.
    const int32_t w = std::min(AWidth, FWidth), h = std::min(AHeight, FHeight);
    // Rows are copied one by one because the strides differ: going from width 5 to 4 changes the
    // stride from 16 to 12 bytes.
    if (!Empty() && hasPixels && w > 0 && h > 0) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src24 = FPixelFormat == pf24bit ? FPixels24.data() + size_t(y) * Stride24(FWidth) : nullptr;
            const uint32_t* src32 = FImage ? FImage->Row(y) : nullptr;
            uint8_t* dst24 = AFormat == pf24bit ? pixels24.data() + size_t(y) * Stride24(AWidth) : nullptr;
            uint32_t* dst32 = image ? image->Row(y) : nullptr;
            if (src32 && dst32) {
                std::memcpy(dst32, src32, size_t(w) * 4);
            } else if (src24 && dst24) {
                std::memcpy(dst24, src24, size_t(w) * 3);
            } else if (src32 && dst24) {
                Row32To24(src32, dst24, w);
            } else if (src24 && dst32) {
                Row24To32(src24, dst32, w);
            }
        }
        if (image) image->MarkDirty();
    }
    FWidth = AWidth;
    FHeight = AHeight;
    FPixelFormat = AFormat;
    FImage = std::move(image);
    FPixels24 = std::move(pixels24);
    FDeviceStale = true;
}

gfx::TImageSurface* TBitmap::DeviceImage() {
    if (FPixelFormat == pf32bit || Empty()) return FImage.get();
    if (!FDevice || FDevice->Width() != FWidth || FDevice->Height() != FHeight) {
        FDevice = std::make_unique<gfx::TImageSurface>(FWidth, FHeight);
        FDeviceStale = true;
    }
    // Refilled only when the pixels may have changed, so repeated calls keep what was already
    // drawn on the copy.
    if (FDeviceStale) {
        for (int32_t y = 0; y < FHeight; ++y)
            Row24To32(FPixels24.data() + size_t(y) * size_t(Stride24(FWidth)), FDevice->Row(y), FWidth);
        FDevice->MarkDirty();
        FDeviceStale = false;
    }
    // The caller can draw through the pointer at any time from here on, so the copy counts as
    // changed even if nothing is drawn.
    FDeviceOut = true;
    return FDevice.get();
}

// Const so that saving can call it too, hence the cast on the pixels. Clearing FDeviceOut stops
// the same copy from later overwriting pixels written through ScanLine.
void TBitmap::TakeBackDeviceImage() const {
    if (!FDeviceOut || !FDevice || FPixelFormat != pf24bit || FDevice->Width() != FWidth ||
        FDevice->Height() != FHeight)
        return;
    auto& pixels = const_cast<std::vector<uint8_t>&>(FPixels24);
    for (int32_t y = 0; y < FHeight; ++y)
        Row32To24(FDevice->Row(y), pixels.data() + size_t(y) * size_t(Stride24(FWidth)), FWidth);
    FDeviceOut = false;
}

const void* TBitmap::ScanLine(int32_t Row) const { return const_cast<TBitmap*>(this)->ScanLine(Row); }

void* TBitmap::ScanLine(int32_t Row) {
    if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
    if (Empty()) return nullptr;
    // The caller may write: what device contexts drew comes back first, and their copy is stale then.
    TakeBackDeviceImage();
    FDeviceStale = true;
    if (FImage) {
        uint32_t* row = FImage->Row(Row);
        // The caller writes through the row: the engine must not keep a stale copy.
        FImage->MarkDirty();
        return row;
    }
    // Writes through this pointer reach the device copy only at the next DeviceImage call; the
    // pointer itself lasts until a resize or load replaces the vector.
    return FPixels24.data() + size_t(Row) * size_t(Stride24(FWidth));
}

int32_t TBitmap::RowBytes() const { return FPixelFormat == pf32bit ? FWidth * 4 : Stride24(FWidth); }

TCanvas* TBitmap::Canvas() {
    // Made on first use and then kept, since it refers to the bitmap and not to a particular
    // image.
    if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
    return FCanvas.get();
}

void TBitmap::LoadFromStream(rtl::TStream* Stream) {
    const std::vector<uint8_t> data = ReadRest(Stream, u"Bitmap image is not valid");
    // An empty bitmap's file holds the headers only.
    if (data.size() >= 26 && data[0] == 'B' && data[1] == 'M' && Le32(data.data() + 14) >= 40 &&
        (Le32(data.data() + 18) == 0 || Le32(data.data() + 22) == 0)) {
        // Both sides become 0 even if the header gives one of them a value.
        Resize(0, 0, BmpBitCount(data) == 32 ? pf32bit : pf24bit);
        FHandleType = bmDIB;
        return;
    }
    std::unique_ptr<gfx::TImageSurface> image;
    try {
        image = gfx::DecodeBmp(data);
    } catch (const gfx::EImageError& e) {
        throw EInvalidGraphic(e.Message());
    }
    // Decoding and conversion work on a separate bitmap, so an exception on the way leaves this
    // one unchanged.
    TBitmap loaded;
    loaded.FPixelFormat = pf32bit;
    loaded.FWidth = image->Width();
    loaded.FHeight = image->Height();
    loaded.FImage = std::move(image);
    if (BmpBitCount(data) != 32) loaded.SetPixelFormat(pf24bit);
    FWidth = loaded.FWidth;
    FHeight = loaded.FHeight;
    FPixelFormat = loaded.FPixelFormat;
    FImage = std::move(loaded.FImage);
    FPixels24 = std::move(loaded.FPixels24);
    FHandleType = bmDIB;
    // Drawing left on the old copy belongs to the replaced pixels; with the flag still set it
    // could be written over the loaded ones.
    FDeviceOut = false;
    FDeviceStale = true;
}

std::vector<uint8_t> TBitmap::Encode24() const {
    TakeBackDeviceImage();
    // A 5 by 2 bitmap has a stride of 16 and 32 pixel bytes, for a file of 54 + 32 = 86 bytes.
    // With no pixels both values are 0 and the headers stand alone.
    const uint32_t stride = Empty() ? 0 : uint32_t(Stride24(FWidth)), bytes = stride * uint32_t(FHeight);
    const uint32_t headers = 14 + 40;
    std::vector<uint8_t> out;
    out.reserve(headers + bytes);
    out.push_back('B'), out.push_back('M');
    Put32(out, headers + bytes), Put32(out, 0), Put32(out, headers);
    Put32(out, 40), Put32(out, uint32_t(FWidth)), Put32(out, uint32_t(FHeight)), Put16(out, 1),
        Put16(out, FPixelFormat == pf32bit ? 32 : 24);
    Put32(out, 0), Put32(out, bytes), Put32(out, 2835), Put32(out, 2835), Put32(out, 0), Put32(out, 0);
    // Rows bottom-up, as the file keeps them.
    for (int32_t y = stride ? FHeight : 0; y-- > 0;) {
        // The loop test has already lowered y, so a height of 3 visits rows 2, 1 and 0.
        const uint8_t* row = FPixels24.data() + size_t(y) * stride;
        out.insert(out.end(), row, row + stride);
    }
    return out;
}

void TBitmap::SaveToStream(rtl::TStream* Stream) const {
    // An empty 32-bit bitmap has no image either, so it also goes through Encode24, which puts 32
    // in the header to let loading restore the format.
    const std::vector<uint8_t> bytes = FImage ? gfx::EncodeBmp(*FImage) : Encode24();
    Stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
}

}  // namespace qmt::vcl
