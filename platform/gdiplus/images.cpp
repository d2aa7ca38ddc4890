// Images, bitmaps and colour matrices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "gdiplus.h"
#include "gfx/codecs.h"

namespace qmt::gdiplus {

// Holds images in memory, whether decoded from data or a stream, copied from raw scan lines,
// wrapped around someone else's surface or played from a metafile. Readers go through Surface(),
// which gives the active frame or, for a wrapped bitmap, the external surface; null means there
// are no pixels and leads to zero sizes and refused calls. SelectActiveFrame moves FActive among
// the loaded frames. The colour matrix functions write a new surface and leave their input alone.
const GUID FrameDimensionTime{0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
const GUID FrameDimensionPage{0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};

// --- colour matrices

Status TGPImageAttributes::SetColorMatrix(const ColorMatrix* Matrix, ColorMatrixFlags, ColorAdjustType) {
    if (!Matrix) return SetStatus(InvalidParameter);
    FMatrix = *Matrix;
    FSet = true;
    return SetStatus(Ok);
}

Status TGPImageAttributes::ClearColorMatrix() {
    // The old matrix values stay in FMatrix; the flag alone says whether they count.
    FSet = false;
    return SetStatus(Ok);
}

bool IsAlphaScaleOnly(const ColorMatrix& M) {
    static const ColorMatrix identity;
    // Entry [3][3] is left out because it is the alpha factor itself. The comparison is exact, so
    // a matrix off by a rounding error sends DrawImage the slower way through ApplyColorMatrix.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (!(r == 3 && c == 3) && M.m[r][c] != identity.m[r][c]) return false;
    return true;
}

std::unique_ptr<gfx::TImageSurface> ApplyColorMatrix(const gfx::TImageSurface& Image, const ColorMatrix& M) {
    auto out = std::make_unique<gfx::TImageSurface>(Image.Width(), Image.Height());
    for (int32_t y = 0; y < Image.Height(); ++y) {
        const uint32_t* src = Image.Row(y);
        uint32_t* dst = out->Row(y);
        for (int32_t x = 0; x < Image.Width(); ++x) {
            // The matrix is meant for straight colours. On premultiplied ones, offsets and changes
            // of alpha would give wrong shades, so the pixel is unpremultiplied here and
            // premultiplied again at the end.
            const uint32_t c = gfx::Unpremultiply(src[x]);
            const float in[5] = {gfx::ColorR(c) / 255.0f, gfx::ColorG(c) / 255.0f, gfx::ColorB(c) / 255.0f,
                                 gfx::ColorA(c) / 255.0f, 1};
            uint32_t ch[4];
            for (int k = 0; k < 4; ++k) {
                float v = 0;
                // The colour is a row vector, so column k gives output channel k, and the constant
                // 1 makes row 4 an offset. Red 51 is 0.2; with a factor of 2 and an offset of 0.2
                // it becomes 0.6, stored as 153.
                for (int i = 0; i < 5; ++i) v += in[i] * M.m[i][k];
                // NaN and infinity become 0 before the rounding, which has no defined result for
                // them.
                ch[k] = std::isfinite(v) ? uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) : 0;
            }
            dst[x] = gfx::Premultiply(ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2]);
        }
    }
    out->MarkDirty();
    return out;
}

// --- TGPImage

TGPImage::TGPImage(std::span<const uint8_t> Data) {
    try {
        gfx::TDecodedImage d = gfx::DecodeImage(Data);
        // A GIF counts as an animation even with one frame. This decides the frame dimension and
        // whether delays are offered.
        FAnimation = d.Format == gfx::ifGif;
        // Frames without pixels are dropped, so frame numbers count the usable ones.
        for (gfx::TImageFrame& f : d.Frames)
            if (f.Image) FFrames.push_back({std::move(f.Image), f.DelayMs});
        SetStatus(FFrames.empty() ? UnknownImageFormat : Ok);
    } catch (const gfx::EGfxError&) {
        FFrames.clear();
        SetStatus(UnknownImageFormat);
    }
}

namespace {
std::vector<uint8_t> ReadAll(rtl::TStream* Stream) {
    std::vector<uint8_t> data;
    if (!Stream) return data;
    // Reads from the current position to the end, not from the start. An empty rest or one above
    // 2^30 bytes gives no data; the limit also lets the length fit the int32_t of Read.
    const int64_t n = Stream->Size() - Stream->Position();
    if (n <= 0 || n > int64_t(1) << 30) return data;
    data.resize(size_t(n));
    // Cuts the buffer to what was really read; a negative result counts as nothing.
    data.resize(size_t(std::max(0, Stream->Read(data.data(), int32_t(n)))));
    return data;
}
}  // namespace

// The temporary vector lives until the other constructor has returned, so the span stays valid
// while decoding.
TGPImage::TGPImage(rtl::TStream* Stream) : TGPImage(std::span<const uint8_t>(ReadAll(Stream))) {}

TGPImage::~TGPImage() = default;

const gfx::TImageSurface* TGPImage::Surface() const {
    return FActive < FFrames.size() ? FFrames[FActive].Image.get() : nullptr;
}

std::shared_ptr<const gfx::TImageSurface> TGPImage::Snapshot() const {
    const gfx::TImageSurface* s = Surface();
    if (!s) return nullptr;
    // A frame of its own is shared, which keeps it alive after the image is gone. External pixels
    // have no owner here to share with, so they are cloned.
    if (FActive < FFrames.size() && FFrames[FActive].Image.get() == s) return FFrames[FActive].Image;
    return std::shared_ptr<const gfx::TImageSurface>(s->Clone());
}

uint32_t TGPImage::GetWidth() const { return Surface() ? uint32_t(Surface()->Width()) : 0; }
uint32_t TGPImage::GetHeight() const { return Surface() ? uint32_t(Surface()->Height()) : 0; }

uint32_t TGPImage::GetFrameDimensionsCount() const { return Surface() ? 1 : 0; }

Status TGPImage::GetFrameDimensionsList(GUID* DimensionIDs, uint32_t Count) const {
    if (!DimensionIDs || Count < GetFrameDimensionsCount()) return SetStatus(InvalidParameter);
    if (Count > 0 && Surface()) DimensionIDs[0] = FAnimation ? FrameDimensionTime : FrameDimensionPage;
    return SetStatus(Ok);
}

uint32_t TGPImage::GetFrameCount(const GUID* DimensionID) const {
    if (!DimensionID || !Surface()) return 0;
    const GUID& own = FAnimation ? FrameDimensionTime : FrameDimensionPage;
    return *DimensionID == own ? uint32_t(FFrames.size()) : 0;
}

Status TGPImage::SelectActiveFrame(const GUID* DimensionID, uint32_t FrameIndex) {
    // One test covers three cases: for a null or foreign dimension the count is 0, and no index is
    // below that.
    if (FrameIndex >= GetFrameCount(DimensionID)) return SetStatus(InvalidParameter);
    FActive = FrameIndex;
    return SetStatus(Ok);
}

uint32_t TGPImage::GetPropertyItemSize(uint32_t PropId) const {
    if (PropId != PropertyTagFrameDelay || !FAnimation || FFrames.empty()) return 0;
    // The header and the values share one buffer, with 4 bytes for each frame: 3 frames need 12
    // bytes after the PropertyItem.
    return uint32_t(sizeof(PropertyItem) + 4 * FFrames.size());
}

Status TGPImage::GetPropertyItem(uint32_t PropId, uint32_t Size, PropertyItem* Buffer) const {
    const uint32_t need = GetPropertyItemSize(PropId);
    if (need == 0) return SetStatus(PropertyNotFound);
    if (!Buffer || Size < need) return SetStatus(InvalidParameter);
    Buffer->id = PropId;
    Buffer->type = PropertyTagTypeLong;
    Buffer->length = uint32_t(4 * FFrames.size());
    auto* delays = reinterpret_cast<uint8_t*>(Buffer + 1);
    // Points into the caller's buffer, so the item is good as long as that buffer stays in place.
    Buffer->value = delays;
    for (size_t i = 0; i < FFrames.size(); ++i) {
        // Delays are handed out in hundredths of a second, rounded down: 100 ms gives 10, 45 ms
        // gives 4, and a negative delay 0.
        const uint32_t hundredths = uint32_t(std::max(0, FFrames[i].DelayMs) / 10);
        std::memcpy(delays + 4 * i, &hundredths, 4);
    }
    return SetStatus(Ok);
}

// --- TGPBitmap

TGPBitmap::TGPBitmap(int32_t Width, int32_t Height, PixelFormat) {
    if (Width <= 0 || Height <= 0 || !gfx::IsImageSizeAllowed(Width, Height)) {
        SetStatus(InvalidParameter);
        return;
    }
    FFrames.push_back({std::make_unique<gfx::TImageSurface>(Width, Height), 0});
}

TGPBitmap::TGPBitmap(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format, const uint8_t* Scan0) {
    const int32_t bpp = Format == PixelFormat24bppRGB ? 3 : 4;
    // Stride may be negative for rows stored bottom-up, so its size is compared. At 24 bits a
    // width of 5 needs at least 15 bytes a row.
    if (!Scan0 || Width <= 0 || Height <= 0 || !gfx::IsImageSizeAllowed(Width, Height) ||
        std::abs(int64_t(Stride)) < int64_t(Width) * bpp) {
        SetStatus(InvalidParameter);
        return;
    }
    auto img = std::make_unique<gfx::TImageSurface>(Width, Height);
    for (int32_t y = 0; y < Height; ++y) {
        // Computed in 64 bits, as row number times stride can pass the range of int32_t. Scan0 is
        // the top row, even with a negative stride.
        const uint8_t* row = Scan0 + int64_t(y) * Stride;
        uint32_t* dst = img->Row(y);
        for (int32_t x = 0; x < Width; ++x) {
            const uint8_t* p = row + int64_t(x) * bpp;
            if (bpp == 3) {
                // The bytes lie in the order blue, green, red: 0x10, 0x20, 0x30 becomes
                // 0xFF302010.
                dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                uint32_t v;
                // Copied bytewise because p need not be aligned for a uint32_t.
                std::memcpy(&v, p, 4);
                // Premultiplied pixels are taken as they are, those without alpha are made opaque,
                // and the rest are premultiplied to match the surface.
                dst[x] = Format == PixelFormat32bppPARGB ? v
                         : Format == PixelFormat32bppRGB ? v | 0xFF000000u
                                                         : gfx::Premultiply(v);
            }
        }
    }
    img->MarkDirty();
    FFrames.push_back({std::move(img), 0});
}

// Pixels stays the caller's and has to outlive the bitmap; FFrames remains empty.
TGPBitmap::TGPBitmap(gfx::TImageSurface* Pixels) : FExternal(Pixels) {
    if (!Pixels) SetStatus(InvalidParameter);
}

const gfx::TImageSurface* TGPBitmap::Surface() const { return FExternal ? FExternal : TGPImage::Surface(); }

gfx::TImageSurface* TGPBitmap::MutableSurface() {
    return FExternal ? FExternal : FActive < FFrames.size() ? FFrames[FActive].Image.get() : nullptr;
}

Status TGPBitmap::GetPixel(int32_t x, int32_t y, ARGB* Color) const {
    const gfx::TImageSurface* s = Surface();
    if (!s || !Color || x < 0 || y < 0 || x >= s->Width() || y >= s->Height()) return SetStatus(InvalidParameter);
    *Color = s->Pixel(x, y);
    return SetStatus(Ok);
}

// --- metafiles

TGPMetafile::TGPMetafile(gdi::HENHMETAFILE Meta) : FMeta(gdi::CopyEnhMetaFileW(Meta, nullptr)) {
    gdi::ENHMETAHEADER h;
    if (!FMeta || !gdi::GetEnhMetaFileHeader(FMeta, sizeof h, &h)) {
        SetStatus(InvalidParameter);
        return;
    }
    // The bounds include their last pixel, hence the 1: 0 to 99 is 100 wide. Taken in 64 bits, the
    // difference cannot overflow.
    const int64_t w = int64_t(h.rclBounds.right) - h.rclBounds.left + 1;
    const int64_t ht = int64_t(h.rclBounds.bottom) - h.rclBounds.top + 1;
    if (w <= 0 || ht <= 0 || !gfx::IsImageSizeAllowed(w, ht)) {
        SetStatus(InvalidParameter);
        return;
    }
    auto pixels = std::make_shared<gfx::TImageSurface>(int32_t(w), int32_t(ht));
    gfx::TContext c(*pixels);
    // A failed playback sets the status, yet the frame is kept with what was drawn so far.
    if (!gdi::PlayEnhMetaFileOn(c, FMeta, {0, 0, double(w), double(ht)})) SetStatus(GenericError);
    FFrames.push_back({std::move(pixels), 0});
}

TGPMetafile::~TGPMetafile() { gdi::DeleteEnhMetaFile(FMeta); }

}  // namespace qmt::gdiplus
