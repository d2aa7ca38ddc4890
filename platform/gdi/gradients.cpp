// Gradient fills of rectangles and triangles.
#include <algorithm>
#include <cmath>
#include "draw.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Turns the rectangles and triangles of a gradient mesh into small opaque images and hands each
// one to PutImage. GradientFill checks the arguments and every vertex index, then calls
// FillRectGradient or FillTriangle once per mesh entry. Both put the vertices through the world
// transform, cut the device box with Visible, and compute a colour for each remaining position
// with ColorOf, Mix and Pixel. Channels stay doubles in the 0 to 255 range until Pixel rounds
// them, so mixing loses no precision on the way.
struct TColor {
    double R = 0, G = 0, B = 0;
};
// Vertex channels have 16 bits and the high byte is the 8-bit level: 0xFF00 gives 255, 0x8000
// gives 128.
TColor ColorOf(const TRIVERTEX& V) { return {double(V.Red >> 8), double(V.Green >> 8), double(V.Blue >> 8)}; }
uint32_t Pixel(const TColor& C) {
    const auto c = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    return 0xFF000000u | c(C.R) << 16 | c(C.G) << 8 | c(C.B);
}
TColor Mix(const TColor& A, const TColor& B, double T) {
    return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T};
}

// The device box of the pixels [Box) cut to the context's pixels; false when empty.
bool Visible(HDC DC, RECT& Box) {
    // Box is changed in place even when the answer is false. Sides that do not meet end up
    // crossed: 10 to 20 against an area of 0 to 5 becomes 10 to 5, which counts as empty.
    const RECT a = DeviceArea(DC);
    Box = {std::max(Box.left, a.left), std::max(Box.top, a.top), std::min(Box.right, a.right),
           std::min(Box.bottom, a.bottom)};
    return Box.left < Box.right && Box.top < Box.bottom;
}

// Only the two corners go through the world transform, so the fill is the upright device box
// between them, whichever corner comes first.
void FillRectGradient(HDC DC, const TRIVERTEX& A, const TRIVERTEX& B, bool Vertical) {
    const gfx::TPointD p = DC->World.Apply({double(A.x), double(A.y)}), q = DC->World.Apply({double(B.x), double(B.y)});
    // The limit of 1e9 keeps the conversion to LONG in range for huge coordinates or scales.
    const auto cut = [](double v) { return LONG(std::clamp(std::nearbyint(v), -1e9, 1e9)); };
    // The colours run from A's side to B's side.
    const bool flipX = q.X < p.X, flipY = q.Y < p.Y;
    const RECT full{cut(std::min(p.X, q.X)), cut(std::min(p.Y, q.Y)), cut(std::max(p.X, q.X)), cut(std::max(p.Y, q.Y))};
    // The colours are measured along the full box and only the pixels come from the cut one, so
    // clipping does not shift the gradient.
    RECT box = full;
    if (!Visible(DC, box)) return;
    const TColor c0 = ColorOf(A), c1 = ColorOf(B);
    gfx::TImageSurface img(box.right - box.left, box.bottom - box.top);
    // The first pixel has the first colour and the last pixel the last one.
    const double span = (Vertical ? double(full.bottom) - full.top : double(full.right) - full.left) - 1;
    const bool flip = Vertical ? flipY : flipX;
    // For a box from 10 to 14 the span is 3, and pixels 10 to 13 get t = 0, 1/3, 2/3 and 1. A box
    // one pixel wide has span 0 and avoids the division.
    const auto at = [&](LONG v) {
        const double t = span > 0 ? (v - (Vertical ? full.top : full.left)) / span : 0;
        return Pixel(Mix(c0, c1, flip ? 1 - t : t));
    };
    if (Vertical) {
        for (LONG y = box.top; y < box.bottom; ++y) {
            uint32_t* row = img.Row(y - box.top);
            std::fill(row, row + img.Width(), at(y));
        }
    } else {
        // Each row of a horizontal gradient is the same, so the colours are computed once and
        // copied.
        std::vector<uint32_t> line;
        for (LONG x = box.left; x < box.right; ++x) line.push_back(at(x));
        for (int32_t y = 0; y < img.Height(); ++y) std::copy(line.begin(), line.end(), img.Row(y));
    }
    img.MarkDirty();
    PutImage(DC, img, box.left, box.top, false);
}

void FillTriangle(HDC DC, const TRIVERTEX& A, const TRIVERTEX& B, const TRIVERTEX& C) {
    const gfx::TPointD a = DC->World.Apply({double(A.x), double(A.y)}), b = DC->World.Apply({double(B.x), double(B.y)}),
                       c = DC->World.Apply({double(C.x), double(C.y)});
    // Twice the signed area. Its sign follows the winding and cancels in the weights below, so
    // both vertex orders work; zero means the corners lie on one line and the weights could not be
    // divided.
    const double area = (b.X - a.X) * (c.Y - a.Y) - (c.X - a.X) * (b.Y - a.Y);
    if (area == 0) return;
    const TGdiRegion shape = PolygonRegion({{a, b, c, a}}, ALTERNATE);
    if (shape.Rects.empty()) return;
    RECT box;
    GetRgnBox(const_cast<TGdiRegion*>(&shape), &box);
    if (!Visible(DC, box)) return;
    const TColor ca = ColorOf(A), cb = ColorOf(B), cc = ColorOf(C);
    gfx::TImageSurface img(box.right - box.left, box.bottom - box.top);
    for (LONG y = box.top; y < box.bottom; ++y) {
        uint32_t* row = img.Row(y - box.top);
        const double py = y + 0.5;
        for (LONG x = box.left; x < box.right; ++x) {
            const double px = x + 0.5;
            // Barycentric weights of the pixel centre, clamped to the triangle.
            const double wb = std::clamp(((px - a.X) * (c.Y - a.Y) - (c.X - a.X) * (py - a.Y)) / area, 0.0, 1.0);
            // With a = (0,0), b = (4,0), c = (0,4) the area is 16; pixel (1,1) has its centre at
            // (1.5,1.5), so wb = wc = 6/16 and wa = 0.25. Limiting wc to 1 - wb keeps wa from
            // going negative.
            const double wc = std::clamp(((b.X - a.X) * (py - a.Y) - (px - a.X) * (b.Y - a.Y)) / area, 0.0, 1.0 - wb);
            const double wa = 1 - wb - wc;
            *row++ = Pixel({ca.R * wa + cb.R * wb + cc.R * wc, ca.G * wa + cb.G * wb + cc.G * wc,
                            ca.B * wa + cb.B * wb + cc.B * wc});
        }
    }
    img.MarkDirty();
    // The image covers the whole box, corners outside the triangle included, so the shape goes
    // along with it.
    PutImage(DC, img, box.left, box.top, false, &shape);
}

}  // namespace

BOOL GradientFill(HDC DC, const TRIVERTEX* Vertices, uint32_t VertexCount, const void* Mesh, uint32_t MeshCount,
                  DWORD Mode) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    if (!Vertices || !Mesh || Mode > GRADIENT_FILL_TRIANGLE) return Fail(ERROR_INVALID_PARAMETER);
    // Every index is checked before anything is drawn.
    if (Mode == GRADIENT_FILL_TRIANGLE) {
        const auto* t = static_cast<const GRADIENT_TRIANGLE*>(Mesh);
        for (uint32_t i = 0; i < MeshCount; ++i)
            if (t[i].Vertex1 >= VertexCount || t[i].Vertex2 >= VertexCount || t[i].Vertex3 >= VertexCount)
                return Fail(ERROR_INVALID_PARAMETER);
        for (uint32_t i = 0; i < MeshCount; ++i)
            FillTriangle(DC, Vertices[t[i].Vertex1], Vertices[t[i].Vertex2], Vertices[t[i].Vertex3]);
        return 1;
    }
    // Both rectangle modes share this mesh layout; the mode only picks the direction. An empty
    // mesh draws nothing and still succeeds.
    const auto* r = static_cast<const GRADIENT_RECT*>(Mesh);
    for (uint32_t i = 0; i < MeshCount; ++i)
        if (r[i].UpperLeft >= VertexCount || r[i].LowerRight >= VertexCount) return Fail(ERROR_INVALID_PARAMETER);
    for (uint32_t i = 0; i < MeshCount; ++i)
        FillRectGradient(DC, Vertices[r[i].UpperLeft], Vertices[r[i].LowerRight], Mode == GRADIENT_FILL_RECT_V);
    return 1;
}

}  // namespace qmt::gdi
