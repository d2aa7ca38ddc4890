// Image decoders (PNG, JPEG, GIF with all frames, BMP, ICO) into premultiplied
// ARGB32 surfaces, and PNG and BMP encoders. Decoders take untrusted bytes:
// sizes are capped before anything is allocated, and every failure raises
// EImageError instead of crashing or reading out of bounds.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include "surface.h"

namespace qmt::gfx {

class EImageError : public EGfxError {
public:
    using EGfxError::EGfxError;
    const char* ClassName() const override { return "EImageError"; }
};

enum TImageFormat : uint8_t { ifUnknown, ifPng, ifJpeg, ifGif, ifBmp, ifIco };
// What an animation does with a frame's area before the next one is drawn.
enum TFrameDisposal : uint8_t { fdNone, fdKeep, fdBackground, fdPrevious };

struct TImageFrame {
    std::unique_ptr<TImageSurface> Image;  // the whole picture as it shows at this frame
    int32_t DelayMs = 0;
    TFrameDisposal Disposal = fdNone;
};

struct TDecodedImage {
    TImageFormat Format = ifUnknown;
    // One frame for still images; every frame of a GIF; every entry of an icon.
    std::vector<TImageFrame> Frames;
    int32_t LoopCount = 0;  // GIF: 0 loops forever
    // The file declares transparency: a PNG alpha channel or tRNS chunk, a
    // GIF frame with a transparent colour index; always for icons.
    bool Transparent = false;
};

using TBytesView = std::span<const uint8_t>;

TImageFormat SniffImageFormat(TBytesView data);
// Decodes whatever format the data is in.
TDecodedImage DecodeImage(TBytesView data);
// DeclaresAlpha, when given, tells whether the file has an alpha channel or a tRNS chunk.
std::unique_ptr<TImageSurface> DecodePng(TBytesView data, bool* DeclaresAlpha = nullptr);
std::unique_ptr<TImageSurface> DecodeJpeg(TBytesView data);
std::unique_ptr<TImageSurface> DecodeBmp(TBytesView data);
TDecodedImage DecodeGif(TBytesView data);
TDecodedImage DecodeIco(TBytesView data);

std::vector<uint8_t> EncodePng(const TImageSurface& image);
// 32 bits per pixel with alpha (BITMAPV4HEADER with bit fields), rows bottom-up.
std::vector<uint8_t> EncodeBmp(const TImageSurface& image);
// Raises EGfxError when the file cannot be written.
void SavePng(const TImageSurface& image, const std::string& fileName);

}  // namespace qmt::gfx
