#include "draw.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

std::mutex gLiveLock;
std::unordered_set<HDC>& LiveDCs() {
    static std::unordered_set<HDC> live;
    return live;
}

template <class T>
T Fail(DWORD Code, T Result = T{}) {
    rtl::SetLastError(Code);
    return Result;
}

TGdiPen gStockPens[3] = {{PS_SOLID, 1, 0xFFFFFF}, {PS_SOLID, 1, 0}, {PS_NULL, 1, 0}};
TGdiBrush gStockBrushes[3] = {{BS_SOLID, 0xFFFFFF}, {BS_SOLID, 0}, {BS_NULL, 0}};

bool IsStock(const TGdiPen* p) { return p >= std::begin(gStockPens) && p < std::end(gStockPens); }
bool IsStock(const TGdiBrush* b) { return b >= std::begin(gStockBrushes) && b < std::end(gStockBrushes); }

const TGdiPen& PenOf(const TDrawState& s) { return s.Pen ? *s.Pen : gStockPens[1]; }
const TGdiBrush& BrushOf(const TDrawState& s) { return s.Brush ? *s.Brush : gStockBrushes[0]; }

// An opaque premultiplied pixel of a COLORREF (0x00BBGGRR).
uint32_t PixelOf(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

void FillBox(gfx::TImageSurface& S, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel) {
    X0 = std::max<int64_t>(X0, 0);
    Y0 = std::max<int64_t>(Y0, 0);
    X1 = std::min<int64_t>(X1, S.Width());
    Y1 = std::min<int64_t>(Y1, S.Height());
    if (X0 >= X1 || Y0 >= Y1) return;
    for (int64_t y = Y0; y < Y1; ++y) {
        uint32_t* row = S.Row(int32_t(y));
        std::fill(row + X0, row + X1, Pixel);
    }
    S.MarkDirty();
}

// Writes the device pixels [X0, X1) x [Y0, Y1), cut to the surface and the clip.
void FillPixels(HDC DC, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel) {
    gfx::TImageSurface* s = DC->Surface();
    if (!s) return;
    const TDrawState& st = DC->Drawing().Now;
    if (!st.Clip) return FillBox(*s, X0, Y0, X1, Y1, Pixel);
    const std::vector<RECT>& r = st.Clip->Rects;
    auto it = std::partition_point(r.begin(), r.end(), [Y0](const RECT& q) { return q.bottom <= Y0; });
    for (; it != r.end() && it->top < Y1; ++it)
        FillBox(*s, std::max<int64_t>(X0, it->left), std::max<int64_t>(Y0, it->top), std::min<int64_t>(X1, it->right),
                std::min<int64_t>(Y1, it->bottom), Pixel);
}

gfx::TPointD ToDevice(HDC DC, double X, double Y) { return DC->World.Apply({X, Y}); }

bool IsAxisAligned(const gfx::TMatrix& m) { return m.M12 == 0 && m.M21 == 0; }

// The pen's width in device pixels (at least 1).
int32_t DeviceWidth(HDC DC, const TGdiPen& Pen) {
    if (Pen.Width <= 1) return 1;
    const double scale = std::sqrt(std::fabs(DC->World.Determinant()));
    return std::max<int32_t>(1, int32_t(std::lround(std::min(Pen.Width * scale, 1e6))));
}

LONG Saturate(double v) { return LONG(std::clamp(std::nearbyint(v), -1e9, 1e9)); }

}  // namespace

int64_t PenOutlineStart(int64_t C, int32_t P) { return C - (P - 1) / 2; }

bool DeviceBox(HDC DC, double L, double T, double R, double B, RECT& Out) {
    if (!IsAxisAligned(DC->World)) return false;
    const gfx::TPointD a = ToDevice(DC, L, T), b = ToDevice(DC, R, B);
    Out = {Saturate(std::min(a.X, b.X)), Saturate(std::min(a.Y, b.Y)), Saturate(std::max(a.X, b.X)),
           Saturate(std::max(a.Y, b.Y))};
    return true;
}

void RegisterDC(HDC DC, bool Live) {
    std::lock_guard lock(gLiveLock);
    if (Live)
        LiveDCs().insert(DC);
    else
        LiveDCs().erase(DC);
}

bool IsValidDC(HDC DC) {
    if (!DC) return false;
    std::lock_guard lock(gLiveLock);
    return LiveDCs().count(DC) != 0;
}

#define QMT_CHECK_DC(DC, Result) \
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE, Result)

// --- pens and brushes

HPEN CreatePen(int32_t Style, int32_t Width, COLORREF Color) {
    if (Style < PS_SOLID || Style > PS_NULL) return Fail<HPEN>(ERROR_INVALID_PARAMETER);
    return new TGdiPen{Style, std::max(Width, 0), Color & 0xFFFFFFu};
}

HBRUSH CreateSolidBrush(COLORREF Color) { return new TGdiBrush{BS_SOLID, Color & 0xFFFFFFu}; }

HPEN GetStockPen(int32_t Index) {
    if (Index < WHITE_PEN || Index > NULL_PEN) return Fail<HPEN>(ERROR_INVALID_PARAMETER);
    return &gStockPens[Index - WHITE_PEN];
}

HBRUSH GetStockBrush(int32_t Index) {
    switch (Index) {
        case WHITE_BRUSH: return &gStockBrushes[0];
        case BLACK_BRUSH: return &gStockBrushes[1];
        case NULL_BRUSH: return &gStockBrushes[2];
        default: return Fail<HBRUSH>(ERROR_INVALID_PARAMETER);
    }
}

HPEN SelectPen(HDC DC, HPEN Pen) {
    QMT_CHECK_DC(DC, HPEN{});
    if (!Pen) return Fail<HPEN>(ERROR_INVALID_HANDLE);
    TDrawState& s = DC->Drawing().Now;
    HPEN old = s.Pen ? s.Pen : &gStockPens[1];
    s.Pen = Pen;
    return old;
}

HBRUSH SelectBrush(HDC DC, HBRUSH Brush) {
    QMT_CHECK_DC(DC, HBRUSH{});
    if (!Brush) return Fail<HBRUSH>(ERROR_INVALID_HANDLE);
    TDrawState& s = DC->Drawing().Now;
    HBRUSH old = s.Brush ? s.Brush : &gStockBrushes[0];
    s.Brush = Brush;
    return old;
}

BOOL DeletePen(HPEN Pen) {
    if (!Pen || IsStock(Pen)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    delete Pen;
    return 1;
}

BOOL DeleteBrush(HBRUSH Brush) {
    if (!Brush || IsStock(Brush)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    delete Brush;
    return 1;
}

COLORREF SetTextColor(HDC DC, COLORREF Color) {
    constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
    QMT_CHECK_DC(DC, CLR_INVALID);
    TDrawState& s = DC->Drawing().Now;
    const COLORREF old = s.TextColor;
    s.TextColor = Color & 0xFFFFFFu;
    return old;
}

// --- saved states

int32_t SaveDC(HDC DC) {
    QMT_CHECK_DC(DC, 0);
    TDrawStates& d = DC->Drawing();
    d.Saved.push_back(d.Now);
    d.Saved.back().World = DC->World;
    return int32_t(d.Saved.size());
}

BOOL RestoreDC(HDC DC, int32_t SavedDC) {
    QMT_CHECK_DC(DC, 0);
    TDrawStates& d = DC->Drawing();
    const int64_t depth = int64_t(d.Saved.size());
    const int64_t target = SavedDC > 0 ? SavedDC : depth + 1 + SavedDC;
    if (SavedDC == 0 || target < 1 || target > depth) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    d.Now = d.Saved[size_t(target - 1)];
    DC->World = d.Now.World;
    d.Saved.resize(size_t(target - 1));
    return 1;
}

// --- world transforms

namespace {

gfx::TMatrix MatrixOf(const XFORM& f) { return {f.eM11, f.eM12, f.eM21, f.eM22, f.eDx, f.eDy}; }

bool CanTransform(const XFORM* Form) {
    if (Form && !MatrixOf(*Form).IsInvertible()) return Fail(ERROR_INVALID_PARAMETER, false);
    return true;
}

}  // namespace

BOOL ModifyWorldTransform(HDC DC, const XFORM* Form, DWORD Mode) {
    QMT_CHECK_DC(DC, 0);
    if (Mode != MWT_IDENTITY && !Form) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    if (!CanTransform(Mode == MWT_IDENTITY ? nullptr : Form)) return 0;
    switch (Mode) {
        case MWT_IDENTITY: DC->World = {}; return 1;
        case MWT_LEFTMULTIPLY: DC->World = MatrixOf(*Form).Then(DC->World); return 1;
        case MWT_RIGHTMULTIPLY: DC->World = DC->World.Then(MatrixOf(*Form)); return 1;
        default: return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    }
}

BOOL LPtoDP(HDC DC, POINT* Points, int32_t Count) {
    QMT_CHECK_DC(DC, 0);
    if (Count < 0 || (Count > 0 && !Points)) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    for (int32_t i = 0; i < Count; ++i) {
        const gfx::TPointD p = ToDevice(DC, Points[i].x, Points[i].y);
        Points[i] = {Saturate(p.X), Saturate(p.Y)};
    }
    return 1;
}

// --- clipping

namespace {

int32_t ClipKind(const TDrawState& s) { return s.Clip ? RegionKind(*s.Clip) : SIMPLEREGION; }

}  // namespace

int32_t IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    const gfx::TPointD a = ToDevice(DC, Left, Top), b = ToDevice(DC, Right, Bottom);
    const gfx::TPointD c = ToDevice(DC, Left, Bottom), d = ToDevice(DC, Right, Top);
    TGdiRegion r;
    r.Rects.push_back({Saturate(std::min({a.X, b.X, c.X, d.X})), Saturate(std::min({a.Y, b.Y, c.Y, d.Y})),
                       Saturate(std::max({a.X, b.X, c.X, d.X})), Saturate(std::max({a.Y, b.Y, c.Y, d.Y}))});
    const RECT& q = r.Rects.front();
    if (q.left >= q.right || q.top >= q.bottom) r.Rects.clear();
    TDrawState& s = DC->Drawing().Now;
    if (s.Clip) {
        TGdiRegion now = *s.Clip;
        CombineRgn(&r, &now, &r, RGN_AND);
    }
    s.Clip = std::make_shared<const TGdiRegion>(std::move(r));
    return ClipKind(s);
}

int32_t SelectClipRect(HDC DC, const RECT* R) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    TDrawState& s = DC->Drawing().Now;
    if (!R) {
        s.Clip.reset();
        return ClipKind(s);
    }
    std::unique_ptr<TGdiRegion> r(CreateRectRgnIndirect(R));
    s.Clip = std::make_shared<const TGdiRegion>(std::move(*r));
    return ClipKind(s);
}

int32_t GetClipBox(HDC DC, RECT* R) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    if (!R) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
    const TDrawState& s = DC->Drawing().Now;
    const gfx::TImageSurface* surface = DC->Surface();
    RECT r{0, 0, surface ? surface->Width() : 0, surface ? surface->Height() : 0};
    if (s.Clip) {
        RECT c;
        GetRgnBox(const_cast<TGdiRegion*>(s.Clip.get()), &c);
        r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
             std::min(r.bottom, c.bottom)};
    }
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    if (DC->World.IsInvertible() && IsAxisAligned(DC->World)) {
        const gfx::TMatrix inv = DC->World.Inverted();
        const gfx::TPointD a = inv.Apply({double(r.left), double(r.top)});
        const gfx::TPointD b = inv.Apply({double(r.right), double(r.bottom)});
        r = {Saturate(std::min(a.X, b.X)), Saturate(std::min(a.Y, b.Y)), Saturate(std::max(a.X, b.X)),
             Saturate(std::max(a.Y, b.Y))};
    }
    *R = r;
    return r.left < r.right && r.top < r.bottom ? ClipKind(s) : NULLREGION;
}

// --- lines and shapes

BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
    QMT_CHECK_DC(DC, 0);
    TDrawState& s = DC->Drawing().Now;
    if (Old) *Old = s.Position;
    RecordPathPoint(DC, X, Y, PT_MOVETO);
    s.Position = {X, Y};
    return 1;
}

BOOL LineTo(HDC DC, int32_t X, int32_t Y) {
    QMT_CHECK_DC(DC, 0);
    TDrawState& s = DC->Drawing().Now;
    if (RecordPathPoint(DC, X, Y, PT_LINETO)) {
        s.Position = {X, Y};
        return 1;
    }
    const gfx::TPointD a = ToDevice(DC, s.Position.x, s.Position.y), b = ToDevice(DC, X, Y);
    s.Position = {X, Y};
    StrokeDeviceLine(DC, a, b);
    return 1;
}

int32_t PenDeviceWidth(HDC DC) {
    const TGdiPen& pen = PenOf(DC->Drawing().Now);
    return pen.Style == PS_NULL ? 0 : DeviceWidth(DC, pen);
}

void StrokeDeviceLine(HDC DC, gfx::TPointD A, gfx::TPointD B) {
    const int32_t p = PenDeviceWidth(DC);
    if (p == 0) return;
    const uint32_t pixel = PixelOf(PenOf(DC->Drawing().Now).Color);
    // Bresenham from A to B, the end pixel left out; every pixel stamps the pen's square.
    int64_t x0 = Saturate(A.X), y0 = Saturate(A.Y);
    const int64_t x1 = Saturate(B.X), y1 = Saturate(B.Y);
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        const int64_t px = PenOutlineStart(x0, p), py = PenOutlineStart(y0, p);
        FillPixels(DC, px, py, px + p, py + p, pixel);
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void PaintRegion(HDC DC, const TGdiRegion& Region, bool WithPen) {
    const TDrawState& s = DC->Drawing().Now;
    COLORREF c;
    if (WithPen) {
        if (PenOf(s).Style == PS_NULL) return;
        c = PenOf(s).Color;
    } else {
        if (BrushOf(s).Style == BS_NULL) return;
        c = BrushOf(s).Color;
    }
    for (const RECT& r : Region.Rects) FillPixels(DC, r.left, r.top, r.right, r.bottom, PixelOf(c));
}

BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    QMT_CHECK_DC(DC, 0);
    TDrawStates& d = DC->Drawing();
    if (d.Path.Open) {
        RecordPathPoint(DC, Left, Top, PT_MOVETO);
        RecordPathPoint(DC, Right, Top, PT_LINETO);
        RecordPathPoint(DC, Right, Bottom, PT_LINETO);
        RecordPathPoint(DC, Left, Bottom, PT_LINETO);
        d.Path.Types.back() |= PT_CLOSEFIGURE;
        return 1;
    }
    const TDrawState& s = d.Now;
    RECT r;
    if (!DeviceBox(DC, Left, Top, Right, Bottom, r)) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    // The box of pixels the outline runs through, right and bottom included.
    const int64_t l = r.left, t = r.top, rr = r.right, bb = r.bottom;
    if (rr < l || bb < t) return 1;
    const TGdiBrush& brush = BrushOf(s);
    if (brush.Style != BS_NULL) FillPixels(DC, l, t, rr + 1, bb + 1, PixelOf(brush.Color));
    const TGdiPen& pen = PenOf(s);
    if (pen.Style == PS_NULL) return 1;
    const int32_t p = DeviceWidth(DC, pen);
    const uint32_t pixel = PixelOf(pen.Color);
    const int64_t x0 = PenOutlineStart(l, p), x1 = PenOutlineStart(rr, p) + p;
    const int64_t y0 = PenOutlineStart(t, p), y1 = PenOutlineStart(bb, p) + p;
    FillPixels(DC, x0, y0, x1, y0 + p, pixel);                     // top
    FillPixels(DC, x0, PenOutlineStart(bb, p), x1, y1, pixel);            // bottom
    FillPixels(DC, x0, y0, x0 + p, y1, pixel);                     // left
    FillPixels(DC, PenOutlineStart(rr, p), y0, PenOutlineStart(rr, p) + p, y1, pixel);  // right
    return 1;
}

int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush) {
    QMT_CHECK_DC(DC, 0);
    if (!R || !Brush) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    RECT r;
    if (!DeviceBox(DC, R->left, R->top, R->right, R->bottom, r)) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    if (Brush->Style != BS_NULL) FillPixels(DC, r.left, r.top, r.right, r.bottom, PixelOf(Brush->Color));
    return 1;
}

}  // namespace qmt::gdi
