// Drawing targets: premultiplied ARGB32 images, recordings of drawing commands
// for replay, and PDF documents.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "gfxtypes.h"

namespace qmt::gfx {

class TSurface {
public:
    virtual ~TSurface();
    TSurface(const TSurface&) = delete;
    TSurface& operator=(const TSurface&) = delete;
    // For the engine's own units; upper layers go through TContext.
    cairo_surface_t* Native() const { return FSurface; }

protected:
    // Takes over the reference; raises EGfxError when cairo could not create it.
    explicit TSurface(cairo_surface_t* s);
    cairo_surface_t* FSurface = nullptr;
};

// Largest side and pixel count an image may have: cairo's coordinate limit,
// and a memory cap (512 MB of pixels) that also bounds what decoders allocate.
constexpr int32_t kMaxImageSide = 32767;
constexpr int64_t kMaxImagePixels = int64_t(1) << 27;
bool IsImageSizeAllowed(int64_t width, int64_t height);

// Sets n pixels from p to the same 32-bit value, many at a time with stores
// aligned to the cache's lines where the processor has AVX2: a frame-sized
// fill runs at memory speed.
void FillPixels(uint32_t* p, size_t n, uint32_t value);

// 32 bits per pixel, premultiplied alpha, native-endian ARGB words, rows top-down;
// the stride is always Width()*4. A new image is fully transparent.
class TImageSurface : public TSurface {
public:
    // Raises EGfxError when the size is empty or beyond the limits above.
    TImageSurface(int32_t width, int32_t height);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Pixel rows for direct access; call MarkDirty() after writing through them
    // once drawing through a context follows.
    uint32_t* Row(int32_t y);
    const uint32_t* Row(int32_t y) const;
    void MarkDirty();
    // Premultiplied value of one pixel; 0 outside the image.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t premultiplied);
    // Fills every pixel with a straight ARGB colour.
    void Clear(uint32_t argb = 0);
    std::unique_ptr<TImageSurface> Clone() const;

private:
    int32_t FWidth = 0, FHeight = 0;
};

// Records drawing commands to replay them onto any context (recorded pages,
// command lists). Without extents the recording is unbounded.
class TRecordingSurface : public TSurface {
public:
    explicit TRecordingSurface(std::optional<TRectD> extents = std::nullopt);
    // Bounds of everything that was drawn, in recording coordinates.
    TRectD InkExtents() const;
};

// A PDF document; sizes are in points (1/72 inch). Pages are added with NewPage;
// Finish() completes the file (the destructor finishes too, without reporting).
class TPdfSurface : public TSurface {
public:
    using TWriter = std::function<void(const uint8_t* data, size_t size)>;
    TPdfSurface(const std::string& fileName, double widthPt, double heightPt);
    TPdfSurface(TWriter writer, double widthPt, double heightPt);
    ~TPdfSurface() override;

    // Ends the current page; what is drawn next goes on a page of the given size.
    void NewPage(double widthPt, double heightPt);
    // Raises EGfxError when the document could not be written.
    void Finish();

private:
    static cairo_surface_t* CreateForStream(TWriter writer, double w, double h);
    static void CheckPageSize(double w, double h);
    bool FFinished = false;
};

}  // namespace qmt::gfx
