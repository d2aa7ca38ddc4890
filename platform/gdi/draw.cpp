/*
 * Holds the drawing state of GDI-style device contexts and paints lines, rectangles and filled
 * regions with it. API calls that take a context first check it against the set of live ones;
 * helpers such as PaintRegion and StrokeDeviceLine do not, and need a valid context. The selected
 * pen, brush, clip and position live in DC->Drawing().Now, while the world matrix sits on the
 * context itself. Logical coordinates go through that matrix, are rounded to device pixels and
 * become pen stamps or regions of rectangles, which end in FillPixels, or in PutImage for pattern
 * brushes. While a path is open, Rectangle records points instead of painting.
 */
#include "draw.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Guards the set of live contexts; take it around every use of LiveDCs().
std::mutex gLiveLock;
// A function-local static is built on first use, so contexts can be registered while other files'
// globals are still being constructed.
std::unordered_set<HDC>& LiveDCs() {
    static std::unordered_set<HDC> live;
    return live;
}

// The order is white, black, null. GetStockPen indexes by it, and PenOf and SelectPen rely on
// black being at index 1.
TGdiPen gStockPens[3] = {{PS_SOLID, 1, 0xFFFFFF, PS_ENDCAP_ROUND, PS_JOIN_ROUND, false, {}},
                         {PS_SOLID, 1, 0, PS_ENDCAP_ROUND, PS_JOIN_ROUND, false, {}},
                         {PS_NULL, 1, 0, PS_ENDCAP_ROUND, PS_JOIN_ROUND, false, {}}};
TGdiBrush gStockBrushes[3] = {{BS_SOLID, 0xFFFFFF, nullptr}, {BS_SOLID, 0, nullptr}, {BS_NULL, 0, nullptr}};

// Compares addresses only and never reads the object.
bool IsStock(const TGdiPen* p) { return p >= std::begin(gStockPens) && p < std::end(gStockPens); }
bool IsStock(const TGdiBrush* b) { return b >= std::begin(gStockBrushes) && b < std::end(gStockBrushes); }

// A null pen in the state stands for the stock black one, and a null brush for the stock white
// one, so a fresh state can draw without any selection.
const TGdiPen& PenOf(const TDrawState& s) { return s.Pen ? *s.Pen : gStockPens[1]; }
const TGdiBrush& BrushOf(const TDrawState& s) { return s.Brush ? *s.Brush : gStockBrushes[0]; }

gfx::TPointD ToDevice(HDC DC, double X, double Y) { return DC->World.Apply({X, Y}); }

// The comparison is exact. A quarter turn also counts as not aligned, since its off-diagonal terms
// are not zero, and then takes the polygon route.
bool IsAxisAligned(const gfx::TMatrix& m) { return m.M12 == 0 && m.M21 == 0; }

// The pen's width in device pixels (at least 1).
int32_t DeviceWidth(HDC DC, const TGdiPen& Pen) {
    // Widths 0 and 1 stay one pixel wide under any transform.
    if (Pen.Width <= 1) return 1;
    // The square root of the determinant is the average scale of both axes: scaling x by 2 and y
    // by 8 gives 4, so a pen of width 3 becomes 12 pixels. The cap is applied before rounding, to
    // keep the conversion within 32 bits.
    const double scale = std::sqrt(std::fabs(DC->World.Determinant()));
    return std::max<int32_t>(1, int32_t(std::lround(std::min(Pen.Width * scale, 1e6))));
}

// Rounds to the nearest pixel and limits the result to plus or minus 1e9, which leaves room in a
// 32-bit LONG for adding one or a pen width. With the default rounding mode halves go to the even
// number: 2.5 gives 2 and 3.5 gives 4.
LONG Saturate(double v) { return LONG(std::clamp(std::nearbyint(v), -1e9, 1e9)); }

}  // namespace

// Gives the first pixel of a stamp P wide around pixel C. At C = 10 a width of 3 covers 9 to 11
// and a width of 4 covers 9 to 12, so the extra pixel of an even width lies to the right or below.
int64_t PenOutlineStart(int64_t C, int32_t P) { return C - (P - 1) / 2; }

// Returns false and leaves Out alone when the world turns or shears; the caller then has to draw a
// polygon. The corners are sorted after mapping, so a mirrored world or swapped edges still give
// left <= right and top <= bottom.
bool DeviceBox(HDC DC, double L, double T, double R, double B, RECT& Out) {
    if (!IsAxisAligned(DC->World)) return false;
    const gfx::TPointD a = ToDevice(DC, L, T), b = ToDevice(DC, R, B);
    Out = {Saturate(std::min(a.X, b.X)), Saturate(std::min(a.Y, b.Y)), Saturate(std::max(a.X, b.X)),
           Saturate(std::max(a.Y, b.Y))};
    return true;
}

// Must be called with Live set before a context is first used, and with it cleared before the
// context is freed.
void RegisterDC(HDC DC, bool Live) {
    std::lock_guard lock(gLiveLock);
    if (Live)
        LiveDCs().insert(DC);
    else
        LiveDCs().erase(DC);
}

// Looks the pointer up without dereferencing it, so stale or made-up handles can be tested.
bool IsValidDC(HDC DC) {
    if (!DC) return false;
    std::lock_guard lock(gLiveLock);
    return LiveDCs().count(DC) != 0;
}

// Returns from the enclosing function, so it has to stand before the first use of DC. Result is
// that function's own failure value and also fixes the type Fail returns.
#define QMT_CHECK_DC(DC, Result) \
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE, Result)

// --- pens and brushes

namespace {

// Guards the table from object handles to their kinds. The table does not own the objects.
std::mutex gObjectLock;
std::unordered_map<HGDIOBJ, int32_t>& Objects() {
    static std::unordered_map<HGDIOBJ, int32_t> objects;
    return objects;
}

template <class T>
T* Registered(T* Obj, int32_t Kind) {
    RegisterObject(Obj, Kind);
    return Obj;
}

}  // namespace

// A kind of 0 removes the entry. Registering an address again replaces its kind.
void RegisterObject(HGDIOBJ Obj, int32_t Kind) {
    if (!Obj) return;
    std::lock_guard lock(gObjectLock);
    if (Kind)
        Objects()[Obj] = Kind;
    else
        Objects().erase(Obj);
}

// Stock objects are not in the table and are known by their addresses; null and unregistered
// handles give 0. The handle is never dereferenced, so RestoreDC can ask about a font that may
// already be gone.
int32_t ObjectKind(HGDIOBJ Obj) {
    if (!Obj) return 0;
    if (IsStock(static_cast<const TGdiPen*>(Obj))) return kPenObject;
    if (IsStock(static_cast<const TGdiBrush*>(Obj))) return kBrushObject;
    std::lock_guard lock(gObjectLock);
    auto it = Objects().find(Obj);
    return it == Objects().end() ? 0 : it->second;
}

// A negative width becomes 0, which still draws one pixel wide. Only widths above 1 make the pen
// geometric, which decides in StrokeDeviceLine whether a solid line is drawn as an outline with
// end caps.
HPEN CreatePen(int32_t Style, int32_t Width, COLORREF Color) {
    if (Style < PS_SOLID || Style > PS_INSIDEFRAME) return Fail<HPEN>(ERROR_INVALID_PARAMETER);
    auto* pen = new TGdiPen;
    pen->Style = Style == PS_INSIDEFRAME ? PS_SOLID : Style;
    pen->Width = std::max(Width, 0);
    pen->Color = Color & 0xFFFFFFu;
    pen->Geometric = Width > 1;
    return Registered(pen, kPenObject);
}

HPEN ExtCreatePen(DWORD PenStyle, DWORD Width, const LOGBRUSH* Brush, DWORD StyleCount, const DWORD* Style) {
    const int32_t style = int32_t(PenStyle) & PS_STYLE_MASK;
    const bool geometric = (int32_t(PenStyle) & PS_TYPE_MASK) == PS_GEOMETRIC;
    // Dash lengths must come with the user style and with no other, 1 to 16 of them. A cosmetic
    // pen must have width 1, the brush must be solid or null, and the width must fit a signed
    // 32-bit number.
    if (!Brush || style > PS_USERSTYLE || (style == PS_USERSTYLE) != (StyleCount > 0) ||
        (StyleCount > 0 && (!Style || StyleCount > 16)) || (!geometric && Width != 1) ||
        (Brush->lbStyle != BS_SOLID && Brush->lbStyle != BS_NULL) || Width > 0x7FFFFFFFu)
        return Fail<HPEN>(ERROR_INVALID_PARAMETER);
    auto* pen = new TGdiPen;
    // A null brush makes a null pen whatever style was asked for, so later code needs to test only
    // the style.
    pen->Style = Brush->lbStyle == BS_NULL ? PS_NULL : style == PS_INSIDEFRAME ? PS_SOLID : style;
    pen->Width = int32_t(Width);
    pen->Color = Brush->lbColor & 0xFFFFFFu;
    pen->EndCap = int32_t(PenStyle) & PS_ENDCAP_MASK;
    pen->Join = int32_t(PenStyle) & PS_JOIN_MASK;
    pen->Geometric = geometric;
    // The lengths are copied, so the caller's array may go away after the call.
    if (StyleCount) pen->Dashes.assign(Style, Style + StyleCount);
    return Registered(pen, kPenObject);
}

HBRUSH CreateSolidBrush(COLORREF Color) {
    auto* b = new TGdiBrush;
    b->Color = Color & 0xFFFFFFu;
    return Registered(b, kBrushObject);
}

HBRUSH CreatePatternBrush(TGdiBitmap* Bitmap) {
    if (!Bitmap || !Bitmap->Image) return Fail<HBRUSH>(ERROR_INVALID_PARAMETER);
    auto* b = new TGdiBrush;
    b->Style = BS_PATTERN;
    // The brush takes a copy, so the bitmap may be redrawn or deleted later without changing the
    // pattern.
    b->Pattern = std::shared_ptr<const gfx::TImageSurface>(Bitmap->Image->Clone());
    return Registered(b, kBrushObject);
}

// The origin is in device pixels: FillWithBrush subtracts it from device coordinates, so the world
// transform does not move the pattern.
BOOL SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
    QMT_CHECK_DC(DC, 0);
    POINT& o = DC->Drawing().Now.BrushOrigin;
    if (Old) *Old = o;
    o = {X, Y};
    return 1;
}

int32_t SetArcDirection(HDC DC, int32_t Direction) {
    QMT_CHECK_DC(DC, 0);
    if (Direction != AD_CLOCKWISE && Direction != AD_COUNTERCLOCKWISE) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    int32_t& d = DC->Drawing().Now.ArcDirection;
    const int32_t old = d;
    d = Direction;
    return old;
}

int32_t GetArcDirection(HDC DC) {
    QMT_CHECK_DC(DC, 0);
    return DC->Drawing().Now.ArcDirection;
}

int32_t SetStretchBltMode(HDC DC, int32_t Mode) {
    QMT_CHECK_DC(DC, 0);
    if (Mode < BLACKONWHITE || Mode > HALFTONE) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    int32_t& m = DC->Drawing().Now.StretchMode;
    const int32_t old = m;
    m = Mode;
    return old;
}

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

// On success the previous pen is never null, as the default is returned as the stock black pen.
// Callers can therefore restore it by selecting the result again. The context only borrows the
// pen.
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

// The pen must no longer be selected in any context or saved state, since those hold plain
// pointers. It leaves the table before the memory is freed; in the other order a new object could
// get the same address and lose its entry.
BOOL DeletePen(HPEN Pen) {
    if (!Pen || IsStock(Pen)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    RegisterObject(Pen, 0);
    delete Pen;
    return 1;
}

BOOL DeleteBrush(HBRUSH Brush) {
    if (!Brush || IsStock(Brush)) return Fail<BOOL>(ERROR_INVALID_HANDLE);
    RegisterObject(Brush, 0);
    delete Brush;
    return 1;
}

// Colours are stored with the top byte cleared, so a colour set here can never be mistaken for
// CLR_INVALID.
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
    // The matrix and the font are kept on the context rather than in Now, so they are copied into
    // the saved entry by hand. RestoreDC has to put both back.
    d.Saved.back().World = DC->World;
    d.Saved.back().Font = DC->SelectedFont();
    return int32_t(d.Saved.size());
}

BOOL RestoreDC(HDC DC, int32_t SavedDC) {
    QMT_CHECK_DC(DC, 0);
    TDrawStates& d = DC->Drawing();
    const int64_t depth = int64_t(d.Saved.size());
    // A positive number names a level, a negative one counts back from the newest. With three
    // saved states, 2 means level 2, -1 means level 3 and -3 means level 1. The sum is done in 64
    // bits so that extreme arguments cannot overflow.
    const int64_t target = SavedDC > 0 ? SavedDC : depth + 1 + SavedDC;
    if (SavedDC == 0 || target < 1 || target > depth) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
    d.Now = d.Saved[size_t(target - 1)];
    DC->World = d.Now.World;
    // A font freed since (a control font remade) is not selected again.
    DC->SelectFont(d.Now.Font && ObjectKind(d.Now.Font) == kFontObject ? d.Now.Font : nullptr);
    // Drops the restored level and all newer ones, so it must come after the copy into Now.
    // Restoring level 2 of 3 leaves only level 1.
    d.Saved.resize(size_t(target - 1));
    return 1;
}

// --- world transforms

namespace {

gfx::TMatrix MatrixOf(const XFORM& f) { return {f.eM11, f.eM12, f.eM21, f.eM22, f.eDx, f.eDy}; }

// A singular matrix is refused because it would flatten all drawing onto a line or a point. Null
// stands for the identity and passes.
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
        // Left multiplication applies the new form before the present world, right multiplication
        // after it. With a world that doubles and a form that shifts by 10, x = 1 goes to 22 on
        // the left and to 12 on the right.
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

// No clip means the whole device area, hence a simple region. That differs from a clip without
// rectangles, which lets nothing through.
int32_t ClipKind(const TDrawState& s) { return s.Clip ? RegionKind(*s.Clip) : SIMPLEREGION; }

}  // namespace

// The rectangle is in logical units but the clip is kept in device pixels, so later changes of the
// world do not move it. The result can only shrink an existing clip.
int32_t IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    const gfx::TPointD a = ToDevice(DC, Left, Top), b = ToDevice(DC, Right, Bottom);
    const gfx::TPointD c = ToDevice(DC, Left, Bottom), d = ToDevice(DC, Right, Top);
    TGdiRegion r;
    if (IsAxisAligned(DC->World)) {
        r.Rects.push_back({Saturate(std::min({a.X, b.X, c.X, d.X})), Saturate(std::min({a.Y, b.Y, c.Y, d.Y})),
                           Saturate(std::max({a.X, b.X, c.X, d.X})), Saturate(std::max({a.Y, b.Y, c.Y, d.Y}))});
        const RECT& q = r.Rects.front();
        // An empty rectangle must leave an empty region behind rather than no clip, or drawing
        // would become unrestricted.
        if (q.left >= q.right || q.top >= q.bottom) r.Rects.clear();
    } else {
        // A turned rectangle clips to the pixels whose centres it covers.
        r = PolygonRegion({{a, d, b, c, a}}, ALTERNATE);
    }
    TDrawState& s = DC->Drawing().Now;
    if (s.Clip) {
        TGdiRegion now = *s.Clip;
        CombineRgn(&r, &now, &r, RGN_AND);
    }
    // A new region replaces the old one instead of changing it, because states pushed by SaveDC
    // share the same pointer.
    s.Clip = std::make_shared<const TGdiRegion>(std::move(r));
    return ClipKind(s);
}

// Unlike IntersectClipRect this takes device pixels and replaces the clip. Null removes it,
// swapped edges are put in order, and a rectangle without area gives a clip that hides everything.
int32_t SelectClipRect(HDC DC, const RECT* R) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    TDrawState& s = DC->Drawing().Now;
    if (!R) {
        s.Clip.reset();
        return ClipKind(s);
    }
    TGdiRegion r;
    const RECT n{std::min(R->left, R->right), std::min(R->top, R->bottom), std::max(R->left, R->right),
                 std::max(R->top, R->bottom)};
    if (n.left < n.right && n.top < n.bottom) r.Rects.push_back(n);
    s.Clip = std::make_shared<const TGdiRegion>(std::move(r));
    return ClipKind(s);
}

int32_t GetClipBox(HDC DC, RECT* R) {
    QMT_CHECK_DC(DC, ERROR_REGION);
    if (!R) return Fail<int32_t>(ERROR_INVALID_PARAMETER, ERROR_REGION);
    const TDrawState& s = DC->Drawing().Now;
    RECT r = DeviceArea(DC);
    if (s.Clip) {
        RECT c;
        GetRgnBox(const_cast<TGdiRegion*>(s.Clip.get()), &c);
        r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
             std::min(r.bottom, c.bottom)};
    }
    // Boxes that do not meet leave the edges crossed: an area of 0 to 100 and a clip of 150 to 200
    // give left 150 and right 100. Without this step the sorting further down would turn that into
    // a box 50 wide.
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
    // A point taken by the path moves the position but paints nothing.
    if (RecordPathPoint(DC, X, Y, PT_LINETO)) {
        s.Position = {X, Y};
        return 1;
    }
    // The start has to be mapped before the position is overwritten with the end.
    const gfx::TPointD a = ToDevice(DC, s.Position.x, s.Position.y), b = ToDevice(DC, X, Y);
    s.Position = {X, Y};
    StrokeDeviceLine(DC, a, b);
    return 1;
}

// Zero is reserved for the null pen; any other pen is at least one pixel wide.
int32_t PenDeviceWidth(HDC DC) {
    const TGdiPen& pen = PenOf(DC->Drawing().Now);
    return pen.Style == PS_NULL ? 0 : DeviceWidth(DC, pen);
}

namespace {

// The on and off lengths of the pen's dashes in device pixels; empty for a
// solid line. Cosmetic pens keep the platform's pixel patterns; wider pens
// scale them by the width.
std::vector<int64_t> DashPattern(const TGdiPen& Pen, int32_t P) {
    std::vector<int64_t> d;
    const int64_t w = P > 1 ? P : 1;
    switch (Pen.Style) {
        case PS_DASH: d = P > 1 ? std::vector<int64_t>{3 * w, w} : std::vector<int64_t>{18, 6}; break;
        case PS_DOT: d = P > 1 ? std::vector<int64_t>{w, w} : std::vector<int64_t>{3, 3}; break;
        case PS_DASHDOT: d = P > 1 ? std::vector<int64_t>{3 * w, w, w, w} : std::vector<int64_t>{9, 6, 3, 6}; break;
        case PS_DASHDOTDOT:
            d = P > 1 ? std::vector<int64_t>{3 * w, w, w, w, w, w} : std::vector<int64_t>{9, 3, 3, 3, 3, 3};
            break;
        case PS_USERSTYLE:
            // Each length is capped at 1 << 20 before it is multiplied by the width, and raised to
            // at least 1, so the sum neither overflows nor becomes 0. For a geometric pen 5 pixels
            // wide a length of 3 becomes 15.
            for (DWORD v : Pen.Dashes) d.push_back(std::max<int64_t>(1, std::min<int64_t>(v, 1 << 20) * (Pen.Geometric ? w : 1)));
            // On and off lengths must come in pairs, so an odd list repeats its last entry: {4, 2,
            // 3} becomes {4, 2, 3, 3}.
            if (d.size() % 2) d.push_back(d.back());
            break;
        default: break;
    }
    return d;
}

// Total must be the sum of Pattern and above zero. Entries at even indexes are drawn, the odd ones
// are gaps. With {18, 6}, phase 20 lies 2 pixels into the gap and phase 24 starts the next dash.
bool DashOn(const std::vector<int64_t>& Pattern, int64_t Total, int64_t Phase) {
    int64_t at = Phase % Total;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        if (at < Pattern[i]) return i % 2 == 0;
        at -= Pattern[i];
    }
    return true;
}

// Joins the pen stamps of a line into as few boxes as the line allows.
class TStampRun {
public:
    TStampRun(HDC ADC, uint32_t APixel) : DC(ADC), Pixel(APixel) {}
    // Paints the last box, so a line is complete only once its run goes out of scope.
    ~TStampRun() { Flush(); }
    // Boxes exclude their right and bottom edges. A stamp joins the pending box if both span the
    // same rows, or the same columns, and they touch or overlap; otherwise the pending box is
    // painted and a new one starts. A horizontal line thus ends in a single fill.
    void Add(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
        if (Any && Y0 == B[1] && Y1 == B[3] && X0 <= B[2] && X1 >= B[0]) {
            B[0] = std::min(B[0], X0), B[2] = std::max(B[2], X1);
            return;
        }
        if (Any && X0 == B[0] && X1 == B[2] && Y0 <= B[3] && Y1 >= B[1]) {
            B[1] = std::min(B[1], Y0), B[3] = std::max(B[3], Y1);
            return;
        }
        Flush();
        B[0] = X0, B[1] = Y0, B[2] = X1, B[3] = Y1, Any = true;
    }
    void Flush() {
        if (Any) FillPixels(DC, B[0], B[1], B[2], B[3], Pixel);
        Any = false;
    }

private:
    HDC DC;
    uint32_t Pixel;
    bool Any = false;
    int64_t B[4] = {};
};

}  // namespace

namespace {

// A solid line of a wide geometric pen: the band of width P along the line
// through the pixel centres (moved half a pixel right and down for even
// widths, where the extra pixel lies), with the pen's end caps.
void StrokeWideLine(HDC DC, gfx::TPointD A, gfx::TPointD B, int32_t P, int32_t EndCap) {
    constexpr double kPi = 3.14159265358979323846;
    // A pixel's centre lies at 0.5. For P = 4 at pixel 10 the centre moves to 11 and the band runs
    // from 9 to 13, the same pixels 9 to 12 that PenOutlineStart gives.
    const double off = P % 2 ? 0.5 : 1.0, half = P / 2.0;
    const gfx::TPointD a{double(Saturate(A.X)) + off, double(Saturate(A.Y)) + off};
    const gfx::TPointD b{double(Saturate(B.X)) + off, double(Saturate(B.Y)) + off};
    const double len = std::hypot(b.X - a.X, b.Y - a.Y);
    std::vector<gfx::TPointD> f;
    if (EndCap == PS_ENDCAP_ROUND) {
        // Two half circles joined by the sides.
        const double base = len > 0 ? std::atan2(b.Y - a.Y, b.X - a.X) : 0;
        // The number of segments for each half circle grows with the width: 20 for 10 pixels, but
        // never under 8 or over 128.
        const int n = std::clamp(P * 2, 8, 128);
        for (int end = 0; end < 2; ++end) {
            const gfx::TPointD c = end ? a : b;
            for (int i = 0; i <= n; ++i) {
                // The first half circle runs around B from one side of the line to the other, and
                // the second, turned by 180 degrees, comes back around A. The points therefore
                // form one outline in order. At length zero they make a full disc.
                const double t = base - kPi / 2 + kPi * i / n + (end ? kPi : 0);
                f.push_back({c.X + half * std::cos(t), c.Y + half * std::sin(t)});
            }
        }
    } else {
        // Without a direction there is no band to build, and the division below would be by zero.
        if (len == 0) return;
        const double dx = (b.X - a.X) / len * half, dy = (b.Y - a.Y) / len * half;
        // A square cap lengthens the band by half the width at both ends; other caps stop at the
        // end points.
        const double ext = EndCap == PS_ENDCAP_SQUARE ? 1 : 0;
        const gfx::TPointD s{a.X - dx * ext, a.Y - dy * ext}, e{b.X + dx * ext, b.Y + dy * ext};
        f = {{s.X + dy, s.Y - dx}, {e.X + dy, e.Y - dx}, {e.X - dy, e.Y + dx}, {s.X - dy, s.Y + dx}};
    }
    f.push_back(f.front());
    PaintRegion(DC, PolygonRegion({f}, WINDING), true);
}

}  // namespace

// Phase lets connected lines carry one dash pattern on; without it the pattern starts afresh. Wide
// solid geometric lines are filled as outlines, while dashed and cosmetic ones are stamped pixel
// by pixel.
void StrokeDeviceLine(HDC DC, gfx::TPointD A, gfx::TPointD B, int64_t* Phase) {
    const int32_t p = PenDeviceWidth(DC);
    if (p == 0) return;
    const TGdiPen& pen = PenOf(DC->Drawing().Now);
    const std::vector<int64_t> dashes = DashPattern(pen, p);
    if (p >= 2 && pen.Geometric && dashes.empty()) return StrokeWideLine(DC, A, B, p, pen.EndCap);
    int64_t total = 0;
    for (int64_t v : dashes) total += v;
    int64_t ownPhase = 0;
    int64_t& phase = Phase ? *Phase : ownPhase;
    TStampRun run(DC, PixelOf(pen.Color));
    // Bresenham from A to B, the end pixel left out; every pixel stamps the pen's square.
    int64_t x0 = Saturate(A.X), y0 = Saturate(A.Y);
    const int64_t x1 = Saturate(B.X), y1 = Saturate(B.Y);
    // dy is kept negative, so err holds the balance of both axes in one number. With coordinates
    // limited to 1e9, 64 bits leave ample room for doubling it.
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // Equal end points draw nothing here, since the end pixel is left out.
    while (x0 != x1 || y0 != y1) {
        if (total == 0 || DashOn(dashes, total, phase)) {
            const int64_t px = PenOutlineStart(x0, p), py = PenOutlineStart(y0, p);
            run.Add(px, py, px + p, py + p);
        }
        // The phase counts steps, not length, and advances in gaps too: a diagonal over 10 by 10
        // pixels uses up 10.
        ++phase;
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

// A null pen has no pattern and so counts as not dashed.
bool PenIsDashed(HDC DC) { return !DashPattern(PenOf(DC->Drawing().Now), PenDeviceWidth(DC)).empty(); }

void FillWithBrush(HDC DC, const TGdiRegion& Region, const TGdiBrush& Brush) {
    if (Brush.Style == BS_NULL || Region.Rects.empty()) return;
    // A pattern brush without an image falls back to its plain colour.
    if (Brush.Style != BS_PATTERN || !Brush.Pattern) {
        const uint32_t pixel = PixelOf(Brush.Color);
        for (const RECT& r : Region.Rects) FillPixels(DC, r.left, r.top, r.right, r.bottom, pixel);
        return;
    }
    // The tiles over the region's bounds (cut to the context's pixels), then
    // written where the region is.
    RECT box, area = DeviceArea(DC);
    GetRgnBox(const_cast<TGdiRegion*>(&Region), &box);
    box = {std::max(box.left, area.left), std::max(box.top, area.top), std::min(box.right, area.right),
           std::min(box.bottom, area.bottom)};
    if (box.left >= box.right || box.top >= box.bottom) return;
    const gfx::TImageSurface& tile = *Brush.Pattern;
    const POINT org = DC->Drawing().Now.BrushOrigin;
    gfx::TImageSurface img(box.right - box.left, box.bottom - box.top);
    const int64_t tw = tile.Width(), th = tile.Height();
    for (LONG y = box.top; y < box.bottom; ++y) {
        // The remainder is taken twice because % keeps the sign: for y = 2, origin 5 and height 8
        // it gives -3, then 5, a valid row. The columns do the same for their start and then
        // simply wrap.
        const uint32_t* from = tile.Row(int32_t((((int64_t(y) - org.y) % th) + th) % th));
        uint32_t* to = img.Row(y - box.top);
        int64_t tx = (((int64_t(box.left) - org.x) % tw) + tw) % tw;
        for (LONG x = box.left; x < box.right; ++x) {
            *to++ = from[tx] | 0xFF000000u;  // pattern pixels are opaque
            if (++tx == tw) tx = 0;
        }
    }
    img.MarkDirty();
    PutImage(DC, img, box.left, box.top, false, &Region);
}

// WithPen fills the region with the pen's colour, for strokes that have already been turned into
// areas. A null pen then paints nothing.
void PaintRegion(HDC DC, const TGdiRegion& Region, bool WithPen) {
    const TDrawState& s = DC->Drawing().Now;
    if (!WithPen) return FillWithBrush(DC, Region, BrushOf(s));
    if (PenOf(s).Style == PS_NULL) return;
    const uint32_t pixel = PixelOf(PenOf(s).Color);
    for (const RECT& r : Region.Rects) FillPixels(DC, r.left, r.top, r.right, r.bottom, pixel);
}

BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    QMT_CHECK_DC(DC, 0);
    TDrawStates& d = DC->Drawing();
    if (d.Path.Open) {
        RecordPathPoint(DC, Left, Top, PT_MOVETO);
        RecordPathPoint(DC, Right, Top, PT_LINETO);
        RecordPathPoint(DC, Right, Bottom, PT_LINETO);
        RecordPathPoint(DC, Left, Bottom, PT_LINETO);
        // Marks the corner just recorded as closing the figure, so the fourth side needs no point
        // of its own.
        d.Path.Types.back() |= PT_CLOSEFIGURE;
        return 1;
    }
    const TDrawState& s = d.Now;
    RECT r;
    if (!DeviceBox(DC, Left, Top, Right, Bottom, r)) {
        PaintLogicalPolygon(DC, {{double(Left), double(Top)}, {double(Right), double(Top)},
                                 {double(Right), double(Bottom)}, {double(Left), double(Bottom)},
                                 {double(Left), double(Top)}});
        return 1;
    }
    // The box of pixels the outline runs through, right and bottom included.
    const int64_t l = r.left, t = r.top, rr = r.right, bb = r.bottom;
    if (rr < l || bb < t) return 1;
    TGdiRegion inside;
    inside.Rects.push_back({LONG(l), LONG(t), LONG(rr + 1), LONG(bb + 1)});
    // The inside is filled first, so the outline lies on top of it.
    FillWithBrush(DC, inside, BrushOf(s));
    const TGdiPen& pen = PenOf(s);
    if (pen.Style == PS_NULL) return 1;
    if (PenIsDashed(DC)) {
        // The dashes run round the outline's centre pixels, clockwise from the top-left.
        int64_t phase = 0;
        const gfx::TPointD c[5] = {{double(l), double(t)}, {double(rr), double(t)}, {double(rr), double(bb)},
                                   {double(l), double(bb)}, {double(l), double(t)}};
        // One phase runs through all four sides, so the dashes carry on around corners. Each side
        // leaves its last pixel to the next one, so a corner starts only one side.
        for (int i = 0; i < 4; ++i) StrokeDeviceLine(DC, c[i], c[i + 1], &phase);
        return 1;
    }
    const int32_t p = DeviceWidth(DC, pen);
    const uint32_t pixel = PixelOf(pen.Color);
    // The outline is centred on the edge pixels. With edges at 10 and 20 and a pen 3 wide, x0 is 9
    // and x1 is 22, so the sides cover columns 9 to 11 and 19 to 21.
    const int64_t x0 = PenOutlineStart(l, p), x1 = PenOutlineStart(rr, p) + p;
    const int64_t y0 = PenOutlineStart(t, p), y1 = PenOutlineStart(bb, p) + p;
    FillPixels(DC, x0, y0, x1, y0 + p, pixel);                     // top
    FillPixels(DC, x0, PenOutlineStart(bb, p), x1, y1, pixel);            // bottom
    FillPixels(DC, x0, y0, x0 + p, y1, pixel);                     // left
    FillPixels(DC, PenOutlineStart(rr, p), y0, PenOutlineStart(rr, p) + p, y1, pixel);  // right
    return 1;
}

// Uses the brush passed in, not the selected one, and draws no outline. Right and bottom edges are
// left out, unlike in Rectangle: 0 to 10 fills ten pixels.
int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush) {
    QMT_CHECK_DC(DC, 0);
    if (!R || !Brush) return Fail<int32_t>(ERROR_INVALID_PARAMETER);
    RECT r;
    if (!DeviceBox(DC, R->left, R->top, R->right, R->bottom, r)) {
        // Turned: the pixels whose centres the rectangle covers.
        std::vector<gfx::TPointD> quad;
        for (const gfx::TPointD& c : {gfx::TPointD{double(R->left), double(R->top)},
                                      gfx::TPointD{double(R->right), double(R->top)},
                                      gfx::TPointD{double(R->right), double(R->bottom)},
                                      gfx::TPointD{double(R->left), double(R->bottom)},
                                      gfx::TPointD{double(R->left), double(R->top)}})
            quad.push_back(DC->World.Apply(c));
        FillWithBrush(DC, PolygonRegion({quad}, ALTERNATE), *Brush);
        return 1;
    }
    // A rectangle without area paints nothing but still counts as success.
    if (r.left < r.right && r.top < r.bottom) {
        TGdiRegion box;
        box.Rects.push_back(r);
        FillWithBrush(DC, box, *Brush);
    }
    return 1;
}

}  // namespace qmt::gdi
