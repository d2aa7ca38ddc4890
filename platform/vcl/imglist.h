// Image lists: pictures of one size kept together and drawn by index.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "bitmap.h"
#include "canvas.h"
#include "rtl/object.h"

namespace qmt::vcl {

enum TDrawingStyle : uint8_t { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TColorDepth : uint8_t { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };

class TCustomImageList : public rtl::TObject {
    QMT_DECLARE_CLASS(TCustomImageList)
public:
    explicit TCustomImageList(int32_t AWidth = 16, int32_t AHeight = 16);
    ~TCustomImageList() override;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Clears the list.
    void SetSize(int32_t AWidth, int32_t AHeight);
    int32_t Count() const { return int32_t(FImages.size()); }
    TDrawingStyle DrawingStyle() const { return FDrawingStyle; }
    void SetDrawingStyle(TDrawingStyle Value) { FDrawingStyle = Value; }
    TColorDepth ColorDepth() const { return FColorDepth; }
    void SetColorDepth(TColorDepth Value) { FColorDepth = Value; }

    // Adds the top-left Width x Height of Image; where Mask (same size, may
    // be nil) is white the picture is transparent. Answers the new index, or
    // -1 for a nil or empty image.
    int32_t Add(TBitmap* Image, TBitmap* Mask);
    void Clear();
    void Delete(int32_t Index);
    // Draws the picture source-over at (X, Y) of the canvas; disabled
    // pictures are drawn grey. Nothing for an index out of range.
    void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled = true) const;
    // The bits per pixel of the bitmap the picture came from (24 or 32); 0
    // for an index out of range.
    int32_t ImageBitsPerPixel(int32_t Index) const;

private:
    struct TEntry {
        std::unique_ptr<gfx::TImageSurface> Image;
        int32_t Bits = 32;
    };
    int32_t FWidth = 16, FHeight = 16;
    TDrawingStyle FDrawingStyle = dsNormal;
    TColorDepth FColorDepth = cd24Bit;
    std::vector<TEntry> FImages;
};

}  // namespace qmt::vcl
