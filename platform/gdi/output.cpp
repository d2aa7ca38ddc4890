// Where the drawing of a context goes: the pixels of its image, the records
// of a metafile, or a raster-engine context (a PDF page). Every drawing call
// of this layer ends in these writers, which cut to the clip.
#include <algorithm>
#include <cstring>
#include "draw.h"

namespace qmt::gdi {

namespace {

// Rows of an image follow each other Width() words apart: one flush serves all.
uint32_t* RowOf(uint32_t* First, const gfx::TImageSurface& S, int64_t Y) { return First + size_t(Y) * size_t(S.Width()); }

void FillBox(gfx::TImageSurface& S, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel) {
    uint32_t* first = S.Row(0);
    for (int64_t y = Y0; y < Y1; ++y) {
        uint32_t* row = RowOf(first, S, y);
        std::fill(row + X0, row + X1, Pixel);
    }
    S.MarkDirty();
}

// Source over destination, both premultiplied.
uint32_t BlendOver(uint32_t D, uint32_t S) {
    const uint32_t a = 255 - (S >> 24);
    if (a == 0) return S;
    if (a == 255) return D;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t d = (D >> shift) & 0xFF, s = (S >> shift) & 0xFF;
        const uint32_t t = d * a + 128;  // d * a / 255, rounded as the raster engine rounds
        out |= std::min<uint32_t>(255, s + ((t + (t >> 8)) >> 8)) << shift;
    }
    return out;
}

// Writes one box already cut to the clip.
void WriteBox(HDC DC, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel) {
    const RECT area = DeviceArea(DC);
    X0 = std::max<int64_t>(X0, area.left), Y0 = std::max<int64_t>(Y0, area.top);
    X1 = std::min<int64_t>(X1, area.right), Y1 = std::min<int64_t>(Y1, area.bottom);
    if (X0 >= X1 || Y0 >= Y1) return;
    if (gfx::TImageSurface* s = DC->Surface()) return FillBox(*s, X0, Y0, X1, Y1, Pixel);
    const RECT r{LONG(X0), LONG(Y0), LONG(X1), LONG(Y1)};
    if (DC->Recorder) return DC->Recorder->FillPixels(r, Pixel);
    if (DC->Target) {
        gfx::TContext& c = *DC->Target;
        c.Save();
        // Opaque pixels: source-over is a copy, and vector targets keep it as vectors.
        c.SetAntialias(false);
        c.SetColor(Pixel);
        c.FillRect({double(X0), double(Y0), double(X1), double(Y1)});
        c.Restore();
    }
}

// Calls Write for every part of the box inside the clip.
template <class F>
void ForClipped(HDC DC, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, const F& Write) {
    const TDrawState& st = DC->Drawing().Now;
    if (!st.Clip) return Write(X0, Y0, X1, Y1);
    const std::vector<RECT>& r = st.Clip->Rects;
    auto it = std::partition_point(r.begin(), r.end(), [Y0](const RECT& q) { return q.bottom <= Y0; });
    for (; it != r.end() && it->top < Y1; ++it) {
        const int64_t x0 = std::max<int64_t>(X0, it->left), x1 = std::min<int64_t>(X1, it->right);
        const int64_t y0 = std::max<int64_t>(Y0, it->top), y1 = std::min<int64_t>(Y1, it->bottom);
        if (x0 < x1 && y0 < y1) Write(x0, y0, x1, y1);
    }
}

}  // namespace

uint32_t PixelOf(COLORREF c) { return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

RECT DeviceArea(HDC DC) {
    if (const gfx::TImageSurface* s = DC->Surface()) return {0, 0, s->Width(), s->Height()};
    if (DC->Recorder) return {0, 0, DC->Recorder->Width(), DC->Recorder->Height()};
    if (DC->Target) {
        // The target's clip in its user space, which is this context's device space.
        const gfx::TRectD b = DC->Target->ClipBounds();
        const auto cut = [](double v) { return LONG(std::clamp(v, -1e9, 1e9)); };
        return {cut(std::floor(b.Left)), cut(std::floor(b.Top)), cut(std::ceil(b.Right)), cut(std::ceil(b.Bottom))};
    }
    return {};
}

void FillPixels(HDC DC, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel) {
    if (X0 >= X1 || Y0 >= Y1) return;
    ForClipped(DC, X0, Y0, X1, Y1,
               [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) { WriteBox(DC, x0, y0, x1, y1, Pixel); });
}

void PutImage(HDC DC, const gfx::TImageSurface& Image, int32_t X, int32_t Y, bool Blend, const TGdiRegion* Shape) {
    const RECT area = DeviceArea(DC);
    const int64_t X1 = int64_t(X) + Image.Width(), Y1 = int64_t(Y) + Image.Height();
    // The pixels of Image that may be written, device coordinates: in the
    // area, the clip and the shape.
    TGdiRegion keep;
    keep.Rects.push_back({std::max<LONG>(X, area.left), std::max<LONG>(Y, area.top), LONG(std::min<int64_t>(X1, area.right)),
                          LONG(std::min<int64_t>(Y1, area.bottom))});
    if (keep.Rects[0].left >= keep.Rects[0].right || keep.Rects[0].top >= keep.Rects[0].bottom) return;
    const TDrawState& st = DC->Drawing().Now;
    if (st.Clip) CombineRgn(&keep, &keep, const_cast<TGdiRegion*>(st.Clip.get()), RGN_AND);
    if (Shape) CombineRgn(&keep, &keep, const_cast<TGdiRegion*>(Shape), RGN_AND);
    if (keep.Rects.empty()) return;
    if (gfx::TImageSurface* s = DC->Surface()) {
        const uint32_t* source = Image.Row(0);
        uint32_t* first = s->Row(0);
        for (const RECT& r : keep.Rects)
            for (LONG y = r.top; y < r.bottom; ++y) {
                const uint32_t* from = source + size_t(y - Y) * size_t(Image.Width()) + (r.left - X);
                uint32_t* to = RowOf(first, *s, y) + r.left;
                if (!Blend) {
                    std::memcpy(to, from, size_t(r.right - r.left) * 4);
                    continue;
                }
                for (LONG x = r.left; x < r.right; ++x, ++from, ++to) *to = BlendOver(*to, *from);
            }
        s->MarkDirty();
        return;
    }
    // Records and vector targets take one image: what lies outside the kept
    // pixels becomes transparent. They blend it over what is there (a copy
    // for the opaque pixels GDI writes).
    RECT box;
    GetRgnBox(&keep, &box);
    gfx::TImageSurface part(box.right - box.left, box.bottom - box.top);
    part.Clear(0);
    for (const RECT& r : keep.Rects)
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memcpy(part.Row(y - box.top) + (r.left - box.left), Image.Row(y - Y) + (r.left - X),
                        size_t(r.right - r.left) * 4);
    part.MarkDirty();
    if (DC->Recorder) return DC->Recorder->AlphaBlend(box.left, box.top, part);
    if (DC->Target) {
        gfx::TContext& c = *DC->Target;
        c.Save();
        gfx::TPath kept;
        for (const RECT& r : keep.Rects) kept.AddRect({double(r.left), double(r.top), double(r.right), double(r.bottom)});
        kept.SetFillMode(gfx::fmWinding);
        c.ClipPath(kept);
        c.DrawImage(part, gfx::TRectD::FromSize(box.left, box.top, part.Width(), part.Height()), std::nullopt, 1,
                    gfx::flNearest);
        c.Restore();
    }
}

}  // namespace qmt::gdi
