// Drawing on device contexts the way the platform does it: pens and brushes,
// the current position, lines and rectangles, world transforms, clip
// rectangles and the saved-state stack.
//
// Every context is in the advanced graphics mode (metafile.h: XFORM,
// SetWorldTransform, GetWorldTransform).
//
// Pixel rules: integer coordinates address pixels; nothing is anti-aliased
// and every pixel written is opaque. Rectangle
// includes its right and bottom coordinates; a pen of width p covers p pixels
// across the outline, centred on it (the extra pixel of an even width lies
// right and below); LineTo leaves out its end pixel.
//
// A failing call answers 0 (or nil) and sets the thread's last error
// (rtl::GetLastError); a deleted or nil context fails with ERROR_INVALID_HANDLE.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "gdi.h"
#include "metafile.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

struct POINT {
    LONG x = 0, y = 0;
};

// The kinds of objects SelectObject and DeleteObject tell apart.
constexpr int32_t kPenObject = 1, kBrushObject = 2, kBitmapObject = 3, kRegionObject = 4, kFontObject = 5;
// The kind of a registered or stock object; 0 for anything else (fonts).
int32_t ObjectKind(HGDIOBJ Obj);

// Whether DC is a context that exists now (not deleted).
bool IsValidDC(HDC DC);
// Called by every context when made (Live) and when destroyed.
void RegisterDC(HDC DC, bool Live);

// --- pens and brushes

constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_DASH = 1;
constexpr int32_t PS_DOT = 2;
constexpr int32_t PS_DASHDOT = 3;
constexpr int32_t PS_DASHDOTDOT = 4;
constexpr int32_t PS_NULL = 5;
constexpr int32_t PS_INSIDEFRAME = 6;
constexpr int32_t PS_USERSTYLE = 7;
constexpr int32_t PS_STYLE_MASK = 0x0000000F;
constexpr int32_t PS_ENDCAP_ROUND = 0x00000000;
constexpr int32_t PS_ENDCAP_SQUARE = 0x00000100;
constexpr int32_t PS_ENDCAP_FLAT = 0x00000200;
constexpr int32_t PS_ENDCAP_MASK = 0x00000F00;
constexpr int32_t PS_JOIN_ROUND = 0x00000000;
constexpr int32_t PS_JOIN_BEVEL = 0x00001000;
constexpr int32_t PS_JOIN_MITER = 0x00002000;
constexpr int32_t PS_JOIN_MASK = 0x0000F000;
constexpr int32_t PS_COSMETIC = 0x00000000;
constexpr int32_t PS_GEOMETRIC = 0x00010000;
constexpr int32_t PS_TYPE_MASK = 0x000F0000;

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_PATTERN = 3;

class TGdiPen {
public:
    int32_t Style = PS_SOLID;  // PS_SOLID .. PS_USERSTYLE
    int32_t Width = 1;         // 0 draws as 1
    COLORREF Color = 0;
    // ExtCreatePen: PS_ENDCAP_*, PS_JOIN_*, PS_GEOMETRIC bits of its style.
    int32_t EndCap = PS_ENDCAP_ROUND;
    int32_t Join = PS_JOIN_ROUND;
    bool Geometric = false;
    // PS_USERSTYLE: dash and gap lengths in logical units (cosmetic pens: pixels).
    std::vector<DWORD> Dashes;
};
class TGdiBitmap;
class TGdiBrush {
public:
    UINT Style = BS_SOLID;
    COLORREF Color = 0;
    // BS_PATTERN: a copy of the bitmap's pixels, tiled from the brush origin.
    std::shared_ptr<const gfx::TImageSurface> Pattern;
};
using HPEN = TGdiPen*;
using HBRUSH = TGdiBrush*;

HPEN CreatePen(int32_t Style, int32_t Width, COLORREF Color);
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};
// A pen with end caps, joins and dash styles (PS_USERSTYLE: StyleCount
// lengths in Style). Only solid logical brushes; geometric pens scale with
// the world transform, cosmetic ones are one pixel wide.
HPEN ExtCreatePen(DWORD PenStyle, DWORD Width, const LOGBRUSH* Brush, DWORD StyleCount, const DWORD* Style);
HBRUSH CreateSolidBrush(COLORREF Color);
// A brush tiling a copy of the bitmap's pixels (the bitmap may be freed after).
HBRUSH CreatePatternBrush(TGdiBitmap* Bitmap);
// The shared pens and brushes; never freed.
constexpr int32_t WHITE_BRUSH = 0;
constexpr int32_t BLACK_BRUSH = 4;
constexpr int32_t NULL_BRUSH = 5;
constexpr int32_t WHITE_PEN = 6;
constexpr int32_t BLACK_PEN = 7;
constexpr int32_t NULL_PEN = 8;
HPEN GetStockPen(int32_t Index);
HBRUSH GetStockBrush(int32_t Index);
// Select a pen or brush and answer the one selected before (nil on failure).
HPEN SelectPen(HDC DC, HPEN Pen);
HBRUSH SelectBrush(HDC DC, HBRUSH Brush);
// Frees a pen or brush made by this layer; stock objects are refused.
BOOL DeletePen(HPEN Pen);
BOOL DeleteBrush(HBRUSH Brush);
// Where pattern brushes start their tiles, in device pixels.
BOOL SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old);

COLORREF SetTextColor(HDC DC, COLORREF Color);

// --- saved states

// Pushes the drawing state; answers the new depth (1 for the first), 0 on failure.
int32_t SaveDC(HDC DC);
// Restores the state saved as number SavedDC (> 0), or that many levels back
// (< 0); the states saved after it are dropped.
BOOL RestoreDC(HDC DC, int32_t SavedDC);

// --- world transforms

constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// MWT_LEFTMULTIPLY: Form applies to coordinates before the current transform.
BOOL ModifyWorldTransform(HDC DC, const XFORM* Form, DWORD Mode);
// Logical to device coordinates (rounded).
BOOL LPtoDP(HDC DC, POINT* Points, int32_t Count);

// --- regions (device pixels)

constexpr int32_t ERROR_REGION = 0;
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
constexpr int32_t COMPLEXREGION = 3;

constexpr int32_t RGN_AND = 1;
constexpr int32_t RGN_OR = 2;
constexpr int32_t RGN_XOR = 3;
constexpr int32_t RGN_DIFF = 4;
constexpr int32_t RGN_COPY = 5;

constexpr int32_t ALTERNATE = 1;
constexpr int32_t WINDING = 2;

// A set of pixels kept as rectangles (left/top inclusive, right/bottom
// exclusive) in bands: the rectangles of a band share top and bottom, lie
// left to right without touching, and the bands run top to bottom without
// overlapping.
class TGdiRegion {
public:
    std::vector<RECT> Rects;
};
using HRGN = TGdiRegion*;

HRGN CreateRectRgn(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
HRGN CreateRectRgnIndirect(const RECT* R);
BOOL DeleteRgn(HRGN Region);
// Dest becomes A Mode B (B unused for RGN_COPY); Dest may be A or B.
int32_t CombineRgn(HRGN Dest, HRGN A, HRGN B, int32_t Mode);
BOOL PtInRegion(HRGN Region, int32_t X, int32_t Y);
int32_t GetRgnBox(HRGN Region, RECT* R);
// The region's kind: NULLREGION, SIMPLEREGION or COMPLEXREGION.
int32_t RegionKind(const TGdiRegion& Region);

// How paths and polygons are filled: ALTERNATE (even-odd) or WINDING.
int32_t SetPolyFillMode(HDC DC, int32_t Mode);
// The ended path as the region of the pixels whose centres lie inside it
// (the fill mode's rule); the path is used up. Nil when no path is ended.
HRGN PathToRegion(HDC DC);

// --- clipping (device coordinates)

// The rectangle in logical coordinates, transformed to its device bounds.
int32_t IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Replaces the clip by a device rectangle; nil R removes the clip.
int32_t SelectClipRect(HDC DC, const RECT* R);
// The bounds of the clip in logical coordinates (the surface when unclipped).
int32_t GetClipBox(HDC DC, RECT* R);
// Combines the clip with a device region. Without a clip, the clip counts as
// the whole surface; RGN_COPY with a nil region removes the clip.
int32_t ExtSelectClipRgn(HDC DC, HRGN Region, int32_t Mode);
int32_t SelectClipRgn(HDC DC, HRGN Region);
// Combines the clip with the ended path's region; the path is used up.
BOOL SelectClipPath(HDC DC, int32_t Mode);

// --- lines and shapes

BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT* Old);
BOOL LineTo(HDC DC, int32_t X, int32_t Y);
// Outlined with the pen, filled with the brush.
BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Fills left/top inclusive, right/bottom exclusive, without the pen.
int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush);
// The ellipse in the box, right and bottom included; outlined with the pen
// (inside the box's pen band like Rectangle) and filled with the brush.
BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// A rectangle whose corners are quarters of a Width x Height ellipse.
BOOL RoundRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Width, int32_t Height);
// A line from the current position to the arc's start, then the arc about
// (X, Y): angles in degrees counter-clockwise from the x axis as seen on
// screen, Sweep > 0 counter-clockwise. The current position ends at the
// arc's end. In a path the arc is recorded as Béziers.
BOOL AngleArc(HDC DC, int32_t X, int32_t Y, DWORD Radius, float StartAngle, float SweepAngle);
// The arc of the ellipse in the box (right and bottom included) counter-
// clockwise from the radial through (XStart, YStart) to the one through
// (XEnd, YEnd), with the pen; the current position is not used. In a path it
// starts a figure of its own.
BOOL Arc(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd);
// Arc and ArcTo run counter-clockwise on screen (the default) or clockwise.
constexpr int32_t AD_COUNTERCLOCKWISE = 1;
constexpr int32_t AD_CLOCKWISE = 2;
// Answers the direction before, 0 on failure.
int32_t SetArcDirection(HDC DC, int32_t Direction);
int32_t GetArcDirection(HDC DC);
// Arc, joined to the current position by a line; the current position ends
// at the arc's end. In a path the arc continues the figure.
BOOL ArcTo(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
           int32_t YEnd);
// Lines through the points (the last pixel left out), not using the current position.
BOOL Polyline(HDC DC, const POINT* Points, int32_t Count);
// A closed polygon filled by the fill mode with the brush, outlined with the pen.
BOOL Polygon(HDC DC, const POINT* Points, int32_t Count);

// --- gradients

using COLOR16 = uint16_t;
struct TRIVERTEX {
    LONG x = 0, y = 0;
    COLOR16 Red = 0, Green = 0, Blue = 0, Alpha = 0;  // 8-bit values in the high byte
};
struct GRADIENT_RECT {
    uint32_t UpperLeft = 0, LowerRight = 0;
};
struct GRADIENT_TRIANGLE {
    uint32_t Vertex1 = 0, Vertex2 = 0, Vertex3 = 0;
};
constexpr DWORD GRADIENT_FILL_RECT_H = 0;
constexpr DWORD GRADIENT_FILL_RECT_V = 1;
constexpr DWORD GRADIENT_FILL_TRIANGLE = 2;
// Fills rectangles (colours running left to right, or top to bottom) or
// triangles (colours interpolated between the corners) given by logical
// vertices, opaque, under the clip. Mesh: GRADIENT_RECT or GRADIENT_TRIANGLE items.
BOOL GradientFill(HDC DC, const TRIVERTEX* Vertices, uint32_t VertexCount, const void* Mesh, uint32_t MeshCount,
                  DWORD Mode);

// --- memory contexts and bitmaps

class TGdiBitmap {
public:
    std::unique_ptr<gfx::TImageSurface> Image;
};
using HBITMAP = TGdiBitmap*;

// A context drawing on the bitmap selected into it (none at first: drawing
// is dropped). Ref is not used: every context has 32-bit pixels.
HDC CreateCompatibleDC(HDC Ref);
// A 32-bit bitmap, cleared to transparent black.
HBITMAP CreateCompatibleBitmap(HDC Ref, int32_t Width, int32_t Height);
// Only on memory contexts; answers the bitmap selected before (nil on failure
// or when there was none).
HBITMAP SelectBitmap(HDC DC, HBITMAP Bitmap);
// A bitmap still selected into a memory context is refused.
BOOL DeleteBitmap(HBITMAP Bitmap);

// --- paths recorded in a context (device coordinates)

constexpr BYTE PT_CLOSEFIGURE = 0x01;
constexpr BYTE PT_LINETO = 0x02;
constexpr BYTE PT_BEZIERTO = 0x04;
constexpr BYTE PT_MOVETO = 0x06;

// Opens a new path (dropping any other): MoveToEx, LineTo, PolyBezierTo,
// Rectangle, PolyDraw and CloseFigure add to it instead of drawing.
BOOL BeginPath(HDC DC);
// Closes the open path; fails when none is open.
BOOL EndPath(HDC DC);
BOOL AbortPath(HDC DC);
BOOL CloseFigure(HDC DC);
// Béziers from the current position, three points each.
BOOL PolyBezierTo(HDC DC, const POINT* Points, DWORD Count);
// Points with their PT_ types; while no path is open only lines are drawn.
BOOL PolyDraw(HDC DC, const POINT* Points, const BYTE* Types, int32_t Count);
// The ended path's points: with Count 0 the number of points; else copies
// them when Count is large enough. -1 when no path is ended.
int32_t GetPath(HDC DC, POINT* Points, BYTE* Types, int32_t Count);
// Fill (by the fill mode, with the brush) and outline (with the pen) the
// ended path, under the clip, without anti-aliasing; the path is used up.
BOOL FillPath(HDC DC);
BOOL StrokePath(HDC DC);
BOOL StrokeAndFillPath(HDC DC);

}  // namespace qmt::gdi

namespace qmt::gdi {

// A context's path: open while recording, ended when it can be read.
struct TPathRecord {
    bool Open = false, Ended = false;
    std::vector<POINT> Points;
    std::vector<BYTE> Types;
};

// What a context draws with; kept on the context, copied by SaveDC.
struct TDrawState {
    HPEN Pen = nullptr;      // nil: the stock black pen
    HBRUSH Brush = nullptr;  // nil: the stock white brush
    COLORREF TextColor = 0;
    POINT Position;
    gfx::TMatrix World;  // a copy of the context's World while saved
    HFONT Font = nullptr;  // the selected font while saved
    int32_t PolyFillMode = ALTERNATE;
    int32_t ArcDirection = AD_COUNTERCLOCKWISE;
    POINT BrushOrigin;
    int32_t BkMode = 2;  // OPAQUE
    COLORREF BkColor = 0xFFFFFF;
    UINT TextAlign = 0;  // TA_LEFT | TA_TOP
    int32_t StretchMode = 1;  // BLACKONWHITE
    std::shared_ptr<const TGdiRegion> Clip;  // device pixels; nil: unclipped
};
struct TDrawStates {
    ~TDrawStates();  // gives the bitmap of a memory context back
    TDrawState Now;
    std::vector<TDrawState> Saved;
    TPathRecord Path;
    // Memory contexts: the slot the context's pixels come from.
    std::shared_ptr<HBITMAP> Bitmap;
};

// How the layer's calls fail: the thread's last error set to Code, Result
// (0 by default) answered.
template <class T = BOOL>
T Fail(DWORD Code, T Result = T{}) {
    rtl::SetLastError(Code);
    return Result;
}

// Adds a logical point to the context's open path (a figure opened at the
// current position first when needed); false when no path is open.
bool RecordPathPoint(HDC DC, LONG X, LONG Y, BYTE Type);

// The region of a polygon list in device coordinates: figures of points
// (closed implicitly), the pixels whose centres lie inside by Mode.
TGdiRegion PolygonRegion(const std::vector<std::vector<gfx::TPointD>>& Figures, int32_t Mode);
// The ended path's figures with Béziers flattened; a closed figure ends
// with its first point again.
std::vector<std::vector<gfx::TPointD>> PathFigures(const TPathRecord& Path);

// Appends the Bézier from P0 as a polyline (P0 itself left out).
void AddBezier(std::vector<gfx::TPointD>& F, gfx::TPointD P0, gfx::TPointD P1, gfx::TPointD P2, gfx::TPointD P3);
// The selected pen's width in device pixels; 0 for the null pen.
int32_t PenDeviceWidth(HDC DC);
// The first pixel a pen of width P covers across an outline through pixel C.
int64_t PenOutlineStart(int64_t C, int32_t P);
// A device line with the selected pen under the clip, its end pixel left
// out. Phase: pixels of the dash pattern used up before (continued through
// the segments of a figure); nil starts the pattern afresh.
void StrokeDeviceLine(HDC DC, gfx::TPointD A, gfx::TPointD B, int64_t* Phase = nullptr);
// Whether the selected pen draws dashes.
bool PenIsDashed(HDC DC);
// Fills a device region with a brush (a colour or the pattern's tiles from
// the brush origin) under the clip.
void FillWithBrush(HDC DC, const TGdiRegion& Region, const TGdiBrush& Brush);
// The writers every drawing call ends in (output.cpp). The device pixels a
// context has: its image, its metafile page, or its target's clip.
RECT DeviceArea(HDC DC);
// An opaque premultiplied pixel of a COLORREF (0x00BBGGRR).
uint32_t PixelOf(COLORREF Color);
// Writes the device pixels [X0, X1) x [Y0, Y1) in one colour, cut to the clip.
void FillPixels(HDC DC, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, uint32_t Pixel);
// Writes a premultiplied image with its top-left at device (X, Y), copied or
// blended over, cut to the clip and to Shape (device pixels) when given.
void PutImage(HDC DC, const gfx::TImageSurface& Image, int32_t X, int32_t Y, bool Blend,
              const TGdiRegion* Shape = nullptr);
// Writes a device region under the clip in the pen's or the brush's colour
// (nothing for the null pen or brush).
void PaintRegion(HDC DC, const TGdiRegion& Region, bool WithPen);
// A closed logical polygon (first point repeated at the end) through the
// world transform: filled with the brush by the fill mode, outlined with the
// pen. What shapes do under a turning transform.
void PaintLogicalPolygon(HDC DC, std::vector<gfx::TPointD> Figure);
// A logical rectangle as sorted device pixels; false when the transform
// rotates or skews.
bool DeviceBox(HDC DC, double Left, double Top, double Right, double Bottom, RECT& Out);

}  // namespace qmt::gdi
