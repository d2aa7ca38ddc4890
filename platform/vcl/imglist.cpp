/*
 * Keeps each picture as its own premultiplied surface of exactly Width x Height, cut from a bitmap
 * by Add and addressed by its position in FImages. Draw relies on that common size, which is why
 * SetSize empties the list. Masking is done once, in Add, while the grey of a disabled picture is
 * made anew at each Draw.
 */
#include "imglist.h"
#include <algorithm>
#include "gfx/context.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TCustomImageList, rtl::TObject)

TCustomImageList::TCustomImageList(int32_t AWidth, int32_t AHeight)
    : FWidth(std::max(1, AWidth)), FHeight(std::max(1, AHeight)) {}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight) {
    FWidth = std::max(1, AWidth);
    FHeight = std::max(1, AHeight);
    Clear();
}

namespace {

// The pixel of a bitmap as premultiplied ARGB, whatever its format; 0 outside.
uint32_t PixelOf(TBitmap* Bitmap, int32_t x, int32_t y) {
    if (x >= Bitmap->Width() || y >= Bitmap->Height()) return 0;
    const auto* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    if (Bitmap->PixelFormat() == pf32bit) return reinterpret_cast<const uint32_t*>(row)[x];
    // Three bytes per pixel, blue first: the bytes 10 20 30 in hex give 0xFF302010, fully opaque.
    const uint8_t* p = row + 3 * x;
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

int32_t TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
    if (!Image || Image->Empty()) return -1;
    TEntry e;
    e.Bits = Image->PixelFormat() == pf32bit ? 32 : 24;
    e.Image = std::make_unique<gfx::TImageSurface>(FWidth, FHeight);
    for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x) {
            uint32_t p = PixelOf(Image, x, y);
            // Alpha is dropped before the test for white. A point outside a smaller mask reads as
            // 0, so the image stays visible there.
            if (Mask && !Mask->Empty() && (PixelOf(Mask, x, y) & 0xFFFFFFu) == 0xFFFFFFu) p = 0;
            e.Image->Row(y)[x] = p;
        }
    e.Image->MarkDirty();
    FImages.push_back(std::move(e));
    return Count() - 1;
}

void TCustomImageList::Clear() { FImages.clear(); }

void TCustomImageList::Delete(int32_t Index) {
    // Later pictures move down by one, so indexes kept by callers shift.
    if (Index >= 0 && Index < Count()) FImages.erase(FImages.begin() + Index);
}

void TCustomImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) const {
    gfx::TImageSurface* target = Canvas ? Canvas->Surface() : nullptr;
    if (!target || Index < 0 || Index >= Count()) return;
    const gfx::TImageSurface& img = *FImages[size_t(Index)].Image;
    std::unique_ptr<gfx::TImageSurface> grey;
    if (!Enabled) {
        // Disabled pictures keep their shape in a light grey.
        grey = img.Clone();
        for (int32_t y = 0; y < grey->Height(); ++y)
            for (uint32_t* p = grey->Row(y), *e = p + grey->Width(); p < e; ++p) {
                // The grey is weighed from the straight colour, so alpha is divided out first and
                // multiplied back in after.
                const uint32_t c = gfx::Unpremultiply(*p);
                const uint32_t l = (gfx::ColorR(c) * 30 + gfx::ColorG(c) * 59 + gfx::ColorB(c) * 11) / 100;
                // Maps 0 .. 255 to 128 .. 255: black gives 128, pure red (l = 76) gives 166 and
                // white gives 255.
                const uint32_t v = 128 + l / 2;
                *p = gfx::Premultiply((c & 0xFF000000u) | v << 16 | v << 8 | v);
            }
        grey->MarkDirty();
    }
    gfx::TContext c(*target);
    c.DrawImage(grey ? *grey : img, gfx::TRectD::FromSize(X, Y, FWidth, FHeight), std::nullopt, 1, gfx::flNearest);
}

int32_t TCustomImageList::ImageBitsPerPixel(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FImages[size_t(Index)].Bits : 0;
}

}  // namespace qmt::vcl
