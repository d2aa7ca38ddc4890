// The device drawing API the Direct2D-style canvas calls: devices, factories,
// render targets (device contexts, a render target bound to a device context,
// bitmap render targets), brushes, stroke styles, geometries, layers, effects
// and command lists; the text API (factories, formats, layouts, font
// collections with custom loaders); the imaging API (decoders, frames,
// metadata, format converters); swap chains that present into windows.
//
// Everything draws through the raster engine (gfx). Objects are counted
// (rtl::RefPtr) and report failures as HRESULTs, as the canvas expects of
// this API. What a host offers (hardware device, software device, the 1.1
// factory, the text API, the system version) is set before the first device
// is made, through THostOptions.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "gdi/gdi.h"
#include "gfx/codecs.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/surface.h"
#include "gfx/text.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/ustring.h"

namespace qmt::d2d {

using HRESULT = int32_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using BOOL = int32_t;
using FLOAT = float;
using HWND = uintptr_t;

// Results are signed 32-bit numbers. Codes written with the top bit set, such as 0x80004005,
// become negative in the cast, and that sign alone separates failure from success.
constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED(S_FALSE) is true, so a comparison with S_OK would
// wrongly take it for a failure.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
// The upper half tells the source of a code: 0x887A for DXGI, 0x8899 for Direct2D, 0x8898 for both
// text and imaging, which differ only in the lower half.
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
constexpr HRESULT D2DERR_WRONG_STATE = HRESULT(0x88990001u);
constexpr HRESULT D2DERR_NOT_INITIALIZED = HRESULT(0x88990002u);
constexpr HRESULT D2DERR_UNSUPPORTED_OPERATION = HRESULT(0x88990003u);
constexpr HRESULT D2DERR_BAD_NUMBER = HRESULT(0x88990011u);
constexpr HRESULT D2DERR_PUSH_POP_UNBALANCED = HRESULT(0x88990016u);
constexpr HRESULT D2DERR_INVALID_TARGET = HRESULT(0x88990029u);
constexpr HRESULT DWRITE_E_FILEFORMAT = HRESULT(0x88985000u);
constexpr HRESULT DWRITE_E_NOFONT = HRESULT(0x88985002u);
constexpr HRESULT DWRITE_E_ALREADYREGISTERED = HRESULT(0x88985006u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = HRESULT(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = HRESULT(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = HRESULT(0x88982F40u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = HRESULT(0x88982F62u);
// Looks at the sign only: 0 and 1 pass, while 0x80004005, as an int32 -2147467259, does not.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Names interfaces, effects, image formats and classes by value. The defaulted comparison needs
// all four fields, 16 bytes in total, to be equal.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0, Data3 = 0;
    std::array<uint8_t, 8> Data4{};
    friend bool operator==(const GUID&, const GUID&) = default;
};

// --- host switches

// What the system offers; set before the first device is made. The defaults
// come from the environment's QMT_D2D_HOST (see devices.cpp), else all on.
struct THostOptions {
    bool Hardware = true;      // a hardware Direct3D device can be made
    bool Warp = true;          // the software rasteriser can be made
    bool Factory1 = true;      // the 1.1 factory (devices, device contexts, effects)
    bool DirectWrite = true;   // the text API
    // Read by CheckWin32Version; the default 10.0 satisfies requests for 6.1 or 6.2 as well as for
    // 10.0.
    uint32_t VersionMajor = 10, VersionMinor = 0;
};
// Gives a reference, so a host changes the options in place, and later readers see the change.
THostOptions& HostOptions();
// Windows version as the host reports it.
inline bool CheckWin32Version(uint32_t major, uint32_t minor) {
    const THostOptions& o = HostOptions();
    // The minor number counts only when the majors are equal: version 10.0 passes a request for
    // 6.2 although 0 is less than 2, while 6.1 fails it.
    return o.VersionMajor > major || (o.VersionMajor == major && o.VersionMinor >= minor);
}

// How swap chains reach windows; set by the control framework's window canvases.
struct TWindowHooks {
    // The window a device context draws for, 0 when it is not a window's.
    std::function<HWND(gdi::HDC)> WindowFromDC;
    // The window's client size.
    std::function<bool(HWND, int32_t& width, int32_t& height)> ClientSize;
    // The window's pixels, which Present copies the back buffer into.
    std::function<gfx::TImageSurface*(HWND)> Surface;
};
// Gives a reference, so the framework assigns the functions in place. Calling an empty
// std::function throws std::bad_function_call, so test a hook before using it directly.
TWindowHooks& WindowHooks();
HWND WindowFromDC(gdi::HDC DC);
bool GetClientSize(HWND Wnd, int32_t& Width, int32_t& Height);

// --- the counted base

class IUnknown : public rtl::TInterfacedObject {};

// Asks by C++ type instead of by interface identifier: QueryInterface<ID2D1Factory1>(factory)
// gives null when the object is only a plain factory, or when the pointer passed in is null. The
// result holds its own reference, so it stays valid after p is released.
template <class T, class U>
rtl::RefPtr<T> QueryInterface(const rtl::RefPtr<U>& p) {
    return rtl::RefPtr<T>(dynamic_cast<T*>(p.get()));
}

// --- geometry records

struct D2D1_POINT_2F {
    FLOAT x = 0, y = 0;
};
struct D2D1_SIZE_F {
    FLOAT width = 0, height = 0;
};
struct D2D1_SIZE_U {
    UINT32 width = 0, height = 0;
};
// Holds edges, not an origin with a size: the width is right - left.
struct D2D1_RECT_F {
    FLOAT left = 0, top = 0, right = 0, bottom = 0;
};
// The edges are unsigned, so right - left wraps to a huge number when right is the smaller one;
// check the order before subtracting.
struct D2D1_RECT_U {
    UINT32 left = 0, top = 0, right = 0, bottom = 0;
};
// Signed, unlike the UINT32 rectangle, so it can describe an area that begins left of or above the
// origin.
struct D2D_RECT_L {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Channels run from 0 to 1 rather than 0 to 255. The default is transparent black, because alpha
// starts at 0 as well.
struct D2D1_COLOR_F {
    FLOAT r = 0, g = 0, b = 0, a = 0;
};
struct D2D1_ROUNDED_RECT {
    D2D1_RECT_F rect;
    FLOAT radiusX = 0, radiusY = 0;
};
// The point is the centre and the radii are half the axes: centre 10,10 with radii 5 spans 5 to 15
// in both directions.
struct D2D1_ELLIPSE {
    D2D1_POINT_2F point;
    FLOAT radiusX = 0, radiusY = 0;
};
// Row-vector affine matrix, as gfx::TMatrix.
struct D2D1_MATRIX_3X2_F {
    // A default matrix is the identity. _31 and _32 hold the shift, the other four the scaling,
    // rotation and skew.
    FLOAT _11 = 1, _12 = 0, _21 = 0, _22 = 1, _31 = 0, _32 = 0;
    static D2D1_MATRIX_3X2_F Identity() { return {}; }
    // The braces fill the fields in the order of their declaration, so the shift comes last;
    // reordering the fields would silently change these three factories.
    static D2D1_MATRIX_3X2_F Translation(FLOAT x, FLOAT y) { return {1, 0, 0, 1, x, y}; }
    static D2D1_MATRIX_3X2_F Scale(FLOAT x, FLOAT y) { return {x, 0, 0, y, 0, 0}; }
    // Takes degrees, not radians. To turn about another point p, combine Translation(-p.x, -p.y),
    // this rotation and Translation(p.x, p.y) in that order.
    static D2D1_MATRIX_3X2_F Rotation(FLOAT degrees);
    // this, then m.
    D2D1_MATRIX_3X2_F operator*(const D2D1_MATRIX_3X2_F& m) const;
    // Changes the matrix itself, so keep a copy if the original is still needed. Look at the
    // result: a matrix such as Scale(0, 1) flattens the plane and has no inverse.
    bool Invert();
    // Compares exactly, without a tolerance: a product that should cancel out but carries a
    // rounding error does not count as the identity.
    bool IsIdentity() const { return _11 == 1 && _12 == 0 && _21 == 0 && _22 == 1 && _31 == 0 && _32 == 0; }
    // With scale 2,3 and shift 10,20 the point 1,1 becomes 1*2 + 1*0 + 10 = 12 and 1*0 + 1*3 + 20
    // = 23.
    D2D1_POINT_2F TransformPoint(D2D1_POINT_2F p) const { return {p.x * _11 + p.y * _21 + _31, p.x * _12 + p.y * _22 + _32}; }
};
gfx::TMatrix ToGfx(const D2D1_MATRIX_3X2_F& m);
D2D1_MATRIX_3X2_F FromGfx(const gfx::TMatrix& m);

// The values are DXGI's own. Bytes lie as blue, green, red, alpha, which a little-endian machine
// reads as one 32-bit ARGB word.
enum DXGI_FORMAT : uint32_t { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_B8G8R8A8_UNORM = 87 };
// Premultiplied means the colour channels already contain the alpha: half-transparent red is
// 0.5,0,0,0.5 there and 1,0,0,0.5 when straight. Mixing the two up makes edges too dark or too
// bright.
enum D2D1_ALPHA_MODE : uint32_t {
    D2D1_ALPHA_MODE_UNKNOWN,
    D2D1_ALPHA_MODE_PREMULTIPLIED,
    D2D1_ALPHA_MODE_STRAIGHT,
    D2D1_ALPHA_MODE_IGNORE
};
struct D2D1_PIXEL_FORMAT {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D2D1_ALPHA_MODE alphaMode = D2D1_ALPHA_MODE_UNKNOWN;
};
// Flags to be combined with |: TARGET | CANNOT_DRAW is 3. Such a sum is an integer and no longer
// the enum, so the fields that carry it are uint32_t.
enum D2D1_BITMAP_OPTIONS : uint32_t {
    D2D1_BITMAP_OPTIONS_NONE = 0,
    D2D1_BITMAP_OPTIONS_TARGET = 1,
    D2D1_BITMAP_OPTIONS_CANNOT_DRAW = 2,
    D2D1_BITMAP_OPTIONS_CPU_READ = 4,
    D2D1_BITMAP_OPTIONS_GDI_COMPATIBLE = 8
};
struct D2D1_BITMAP_PROPERTIES {
    D2D1_PIXEL_FORMAT pixelFormat;
    // At 96 dpi one drawing unit is one pixel; at 192 it would be two.
    FLOAT dpiX = 96, dpiY = 96;
};
class ID2D1ColorContext;
struct D2D1_BITMAP_PROPERTIES1 {
    D2D1_PIXEL_FORMAT pixelFormat;
    FLOAT dpiX = 96, dpiY = 96;
    uint32_t bitmapOptions = D2D1_BITMAP_OPTIONS_NONE;
    // A plain pointer that holds no reference, so the caller keeps the object alive while the
    // structure is in use.
    ID2D1ColorContext* colorContext = nullptr;
};

enum D2D1_ANTIALIAS_MODE : uint32_t { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, D2D1_ANTIALIAS_MODE_ALIASED };
enum D2D1_TEXT_ANTIALIAS_MODE : uint32_t {
    D2D1_TEXT_ANTIALIAS_MODE_DEFAULT,
    D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE,
    D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE,
    D2D1_TEXT_ANTIALIAS_MODE_ALIASED
};
// Says what lies beyond the 0 to 1 range: position 1.25 is read at 1 when clamped, at 0.25 when
// wrapped and at 0.75 when mirrored.
enum D2D1_EXTEND_MODE : uint32_t { D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_MIRROR };
// Chooses the space in which colours between two stops are mixed: 2_2 mixes the sRGB values as
// they stand, 1_0 mixes linear light, which gives a different middle tone.
enum D2D1_GAMMA : uint32_t { D2D1_GAMMA_2_2, D2D1_GAMMA_1_0 };
enum D2D1_BITMAP_INTERPOLATION_MODE : uint32_t {
    D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
    D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
};
enum D2D1_INTERPOLATION_MODE : uint32_t {
    D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
    D2D1_INTERPOLATION_MODE_LINEAR,
    D2D1_INTERPOLATION_MODE_CUBIC
};
// The mode reaches a composite effect as a number through SetValue, so the order of the names is
// part of the interface; insert nothing in between.
enum D2D1_COMPOSITE_MODE : uint32_t {
    D2D1_COMPOSITE_MODE_SOURCE_OVER,
    D2D1_COMPOSITE_MODE_DESTINATION_OVER,
    D2D1_COMPOSITE_MODE_SOURCE_IN,
    D2D1_COMPOSITE_MODE_DESTINATION_IN,
    D2D1_COMPOSITE_MODE_SOURCE_OUT,
    D2D1_COMPOSITE_MODE_DESTINATION_OUT,
    D2D1_COMPOSITE_MODE_SOURCE_ATOP,
    D2D1_COMPOSITE_MODE_DESTINATION_ATOP,
    D2D1_COMPOSITE_MODE_XOR,
    D2D1_COMPOSITE_MODE_PLUS,
    D2D1_COMPOSITE_MODE_SOURCE_COPY
};
// COPY replaces what is there, alpha included, so a transparent brush erases; SOURCE_OVER with the
// same brush changes nothing.
enum D2D1_PRIMITIVE_BLEND : uint32_t {
    D2D1_PRIMITIVE_BLEND_SOURCE_OVER,
    D2D1_PRIMITIVE_BLEND_COPY,
    D2D1_PRIMITIVE_BLEND_MIN,
    D2D1_PRIMITIVE_BLEND_ADD
};
// Bit flags; DrawTextLayout takes them as uint32_t so that several can be passed together, for
// example CLIP | ENABLE_COLOR_FONT, which is 6.
enum D2D1_DRAW_TEXT_OPTIONS : uint32_t {
    D2D1_DRAW_TEXT_OPTIONS_NONE = 0,
    D2D1_DRAW_TEXT_OPTIONS_NO_SNAP = 1,
    D2D1_DRAW_TEXT_OPTIONS_CLIP = 2,
    D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT = 4
};
enum D2D1_CAP_STYLE : uint32_t { D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_SQUARE, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_TRIANGLE };
enum D2D1_LINE_JOIN : uint32_t { D2D1_LINE_JOIN_MITER, D2D1_LINE_JOIN_BEVEL, D2D1_LINE_JOIN_ROUND, D2D1_LINE_JOIN_MITER_OR_BEVEL };
// CUSTOM takes its pattern from the dash array given to CreateStrokeStyle; the other styles are
// named patterns that need no array.
enum D2D1_DASH_STYLE : uint32_t {
    D2D1_DASH_STYLE_SOLID,
    D2D1_DASH_STYLE_DASH,
    D2D1_DASH_STYLE_DOT,
    D2D1_DASH_STYLE_DASH_DOT,
    D2D1_DASH_STYLE_DASH_DOT_DOT,
    D2D1_DASH_STYLE_CUSTOM
};
struct D2D1_STROKE_STYLE_PROPERTIES {
    D2D1_CAP_STYLE startCap = D2D1_CAP_STYLE_FLAT, endCap = D2D1_CAP_STYLE_FLAT, dashCap = D2D1_CAP_STYLE_FLAT;
    D2D1_LINE_JOIN lineJoin = D2D1_LINE_JOIN_MITER;
    // Limits how far a mitered corner may stick out; without a limit the tip grows without bound
    // as the angle between two lines closes.
    FLOAT miterLimit = 10;
    D2D1_DASH_STYLE dashStyle = D2D1_DASH_STYLE_SOLID;
    // Where in the pattern the stroke starts, measured like the dashes in stroke widths, not in
    // drawing units.
    FLOAT dashOffset = 0;
};
// Matters where figures overlap: of two nested squares drawn in the same direction, ALTERNATE
// leaves the inner one empty, since two crossings are even, while WINDING fills it.
enum D2D1_FILL_MODE : uint32_t { D2D1_FILL_MODE_ALTERNATE, D2D1_FILL_MODE_WINDING };
// A hollow figure is left out when the geometry is filled but still shows when it is stroked.
enum D2D1_FIGURE_BEGIN : uint32_t { D2D1_FIGURE_BEGIN_FILLED, D2D1_FIGURE_BEGIN_HOLLOW };
// Decides whether a stroke gets the last line back to the start and a join there; a fill treats
// the figure as closed in either case.
enum D2D1_FIGURE_END : uint32_t { D2D1_FIGURE_END_OPEN, D2D1_FIGURE_END_CLOSED };
enum D2D1_SWEEP_DIRECTION : uint32_t { D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE, D2D1_SWEEP_DIRECTION_CLOCKWISE };
enum D2D1_ARC_SIZE : uint32_t { D2D1_ARC_SIZE_SMALL, D2D1_ARC_SIZE_LARGE };
// Two control points and the end. The curve starts at the sink's current point, which is not part
// of the record.
struct D2D1_BEZIER_SEGMENT {
    D2D1_POINT_2F point1, point2, point3;
};
// Only the end point is given; the start is the sink's current point. Up to two ellipses of this
// size pass through both points, giving four possible arcs, and sweepDirection with arcSize picks
// one.
struct D2D1_ARC_SEGMENT {
    D2D1_POINT_2F point;
    D2D1_SIZE_F size;
    FLOAT rotationAngle = 0;
    D2D1_SWEEP_DIRECTION sweepDirection = D2D1_SWEEP_DIRECTION_CLOCKWISE;
    D2D1_ARC_SIZE arcSize = D2D1_ARC_SIZE_SMALL;
};
struct D2D1_GRADIENT_STOP {
    // The place along the gradient, 0 at its start and 1 at its end, not a distance in drawing
    // units.
    FLOAT position = 0;
    D2D1_COLOR_F color;
};
struct D2D1_BRUSH_PROPERTIES {
    FLOAT opacity = 1;
    D2D1_MATRIX_3X2_F transform;
};
struct D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES {
    // Both points are in brush space, so the brush transform moves them together with the colours.
    D2D1_POINT_2F startPoint, endPoint;
};
struct D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES {
    // The offset counts from the centre: centre 50,50 with offset 10,0 puts the origin of the
    // gradient at 60,50.
    D2D1_POINT_2F center, gradientOriginOffset;
    FLOAT radiusX = 0, radiusY = 0;
};
struct D2D1_BITMAP_BRUSH_PROPERTIES {
    // The axes are independent, so a picture can repeat across and still be clamped downwards.
    D2D1_EXTEND_MODE extendModeX = D2D1_EXTEND_MODE_CLAMP, extendModeY = D2D1_EXTEND_MODE_CLAMP;
    D2D1_BITMAP_INTERPOLATION_MODE interpolationMode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR;
};
enum D2D1_LAYER_OPTIONS : uint32_t { D2D1_LAYER_OPTIONS_NONE, D2D1_LAYER_OPTIONS_INITIALIZE_FOR_CLEARTYPE };
class ID2D1Geometry;
class ID2D1Brush;
struct D2D1_LAYER_PARAMETERS {
    // Close to the largest finite float, so by default the bounds cut nothing off, yet they stay
    // finite. Arithmetic on them can still overflow, for example right - left.
    D2D1_RECT_F contentBounds{-3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f};
    // Neither this pointer nor opacityBrush holds a reference; both objects have to live at least
    // through the PushLayer call.
    ID2D1Geometry* geometricMask = nullptr;
    D2D1_ANTIALIAS_MODE maskAntialiasMode = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
    D2D1_MATRIX_3X2_F maskTransform;
    // Applies to the layer as a whole: two overlapping shapes in a layer of opacity 0.5 show no
    // darker overlap, as they would if each were drawn at 0.5.
    FLOAT opacity = 1;
    ID2D1Brush* opacityBrush = nullptr;
    D2D1_LAYER_OPTIONS layerOptions = D2D1_LAYER_OPTIONS_NONE;
};
enum D2D1_RENDER_TARGET_TYPE : uint32_t { D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1_RENDER_TARGET_TYPE_SOFTWARE, D2D1_RENDER_TARGET_TYPE_HARDWARE };
enum D2D1_RENDER_TARGET_USAGE : uint32_t { D2D1_RENDER_TARGET_USAGE_NONE = 0, D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE = 2 };
struct D2D1_RENDER_TARGET_PROPERTIES {
    D2D1_RENDER_TARGET_TYPE type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    D2D1_PIXEL_FORMAT pixelFormat;
    // Zero stands for the default resolution in Direct2D, unlike the bitmap properties above,
    // which name 96 outright.
    FLOAT dpiX = 0, dpiY = 0;
    uint32_t usage = D2D1_RENDER_TARGET_USAGE_NONE;
    uint32_t minLevel = 0;
};
enum D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS : uint32_t { D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_GDI_COMPATIBLE };
enum D2D1_FACTORY_TYPE : uint32_t { D2D1_FACTORY_TYPE_SINGLE_THREADED, D2D1_FACTORY_TYPE_MULTI_THREADED };
enum D2D1_DEVICE_CONTEXT_OPTIONS : uint32_t { D2D1_DEVICE_CONTEXT_OPTIONS_NONE };
enum D2D1_OPTIMIZATION : uint32_t { D2D1_GAUSSIANBLUR_OPTIMIZATION_SPEED, D2D1_GAUSSIANBLUR_OPTIMIZATION_BALANCED, D2D1_GAUSSIANBLUR_OPTIMIZATION_QUALITY };

// --- resources

class ID2D1Factory;
class ID2D1RenderTarget;

// Base of what a factory or target hands out. The counted reference keeps the factory alive as
// long as the resource; it is null until the creator sets it.
class ID2D1Resource : public IUnknown {
public:
    void GetFactory(rtl::RefPtr<ID2D1Factory>& factory) const { factory = FFactory; }
    rtl::RefPtr<ID2D1Factory> FFactory;
};

// Something that can be drawn: bitmaps, effect outputs, command lists.
class ID2D1Image : public ID2D1Resource {
public:
    // The image's pixels and where they lie; nil when it has none.
    virtual std::shared_ptr<const gfx::TImageSurface> Render(gfx::TPointD& origin) const = 0;
};

// Shares the surface it is given instead of copying it, so a change made through another holder of
// the same pointer shows in the bitmap. It stores no resolution, although the bitmap properties
// carry one.
class ID2D1Bitmap : public ID2D1Image {
public:
    ID2D1Bitmap(std::shared_ptr<gfx::TImageSurface> pixels, D2D1_ALPHA_MODE alpha) : Pixels(std::move(pixels)), AlphaMode(alpha) {}
    D2D1_SIZE_F GetSize() const;
    D2D1_SIZE_U GetPixelSize() const;
    // The format is fixed to 32-bit BGRA; only the alpha mode varies from bitmap to bitmap.
    D2D1_PIXEL_FORMAT GetPixelFormat() const { return {DXGI_FORMAT_B8G8R8A8_UNORM, AlphaMode}; }
    HRESULT CopyFromBitmap(const D2D1_POINT_2F* destPoint, ID2D1Bitmap* bitmap, const D2D1_RECT_U* srcRect);
    // The pitch is the distance in bytes from one source row to the next and may include padding:
    // 10 pixels of 4 bytes need at least 40.
    HRESULT CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, UINT32 pitch);
    std::shared_ptr<const gfx::TImageSurface> Render(gfx::TPointD& origin) const override;

    std::shared_ptr<gfx::TImageSurface> Pixels;
    D2D1_ALPHA_MODE AlphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
};

class ID2D1Bitmap1 : public ID2D1Bitmap {
public:
    using ID2D1Bitmap::ID2D1Bitmap;
    uint32_t GetOptions() const { return Options; }
    // Starts as NONE and is not a constructor argument, so whoever makes the bitmap has to set it
    // afterwards.
    uint32_t Options = 0;
};

// Keeps opacity and transform for all kinds of brush; a subclass adds only its paint. An empty
// result means there is no paint to give, so callers must test it before use.
class ID2D1Brush : public ID2D1Resource {
public:
    void SetOpacity(FLOAT opacity) { Opacity = opacity; }
    FLOAT GetOpacity() const { return Opacity; }
    void SetTransform(const D2D1_MATRIX_3X2_F& m) { Transform = m; }
    void GetTransform(D2D1_MATRIX_3X2_F& m) const { m = Transform; }
    // The paint in brush space (the brush transform is applied by the caller).
    virtual std::optional<gfx::TPaint> Paint() const = 0;
    FLOAT Opacity = 1;
    D2D1_MATRIX_3X2_F Transform;
};

class ID2D1SolidColorBrush : public ID2D1Brush {
public:
    void SetColor(const D2D1_COLOR_F& c) { Color = c; }
    D2D1_COLOR_F GetColor() const { return Color; }
    std::optional<gfx::TPaint> Paint() const override;
    // The colour with the opacity, as ARGB.
    uint32_t Argb() const;
    D2D1_COLOR_F Color;
};

// Brushes hold the collection by reference, so several can share one, and a change to Stops would
// show in each of them.
class ID2D1GradientStopCollection : public ID2D1Resource {
public:
    UINT32 GetGradientStopCount() const { return UINT32(Stops.size()); }
    std::vector<D2D1_GRADIENT_STOP> Stops;
    D2D1_GAMMA Gamma = D2D1_GAMMA_2_2;
    D2D1_EXTEND_MODE ExtendMode = D2D1_EXTEND_MODE_CLAMP;
};

class ID2D1LinearGradientBrush : public ID2D1Brush {
public:
    std::optional<gfx::TPaint> Paint() const override;
    D2D1_POINT_2F GetStartPoint() const { return Start; }
    D2D1_POINT_2F GetEndPoint() const { return End; }
    D2D1_POINT_2F Start, End;
    // Counted, so the caller may release the collection once the brush is made.
    rtl::RefPtr<ID2D1GradientStopCollection> Stops;
};

class ID2D1RadialGradientBrush : public ID2D1Brush {
public:
    std::optional<gfx::TPaint> Paint() const override;
    D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES Props;
    rtl::RefPtr<ID2D1GradientStopCollection> Stops;
};

class ID2D1BitmapBrush : public ID2D1Brush {
public:
    std::optional<gfx::TPaint> Paint() const override;
    void SetExtendModeX(D2D1_EXTEND_MODE m) { Props.extendModeX = m; }
    void SetExtendModeY(D2D1_EXTEND_MODE m) { Props.extendModeY = m; }
    // Takes a reference to the new bitmap and drops the one to the old; the brush does not copy
    // any pixels.
    void SetBitmap(ID2D1Bitmap* b) { Bitmap = b; }
    D2D1_BITMAP_BRUSH_PROPERTIES Props;
    rtl::RefPtr<ID2D1Bitmap> Bitmap;
};

class ID2D1StrokeStyle : public ID2D1Resource {
public:
    D2D1_DASH_STYLE GetDashStyle() const { return Props.dashStyle; }
    D2D1_LINE_JOIN GetLineJoin() const { return Props.lineJoin; }
    // The raster engine's style for a stroke of that width.
    gfx::TStrokeStyle ForWidth(double width) const;
    D2D1_STROKE_STYLE_PROPERTIES Props;
    // Because the lengths are multiples of the width, a dash of 3 is 6 units long at width 2 and
    // 12 at width 4; ForWidth therefore needs the width.
    std::vector<FLOAT> Dashes;  // in widths
};

// --- geometries

class ID2D1Geometry : public ID2D1Resource {
public:
    // Not virtual, like FillContainsPoint below: a new kind of geometry takes part in both by
    // supplying Path() alone.
    HRESULT GetBounds(const D2D1_MATRIX_3X2_F* worldTransform, D2D1_RECT_F& bounds) const;
    // The answer comes in contains, while the HRESULT tells only whether the test could be made; a
    // point outside is a success with contains 0.
    HRESULT FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* worldTransform, FLOAT flatteningTolerance,
                              BOOL& contains) const;
    // The outline as a path of the raster engine.
    virtual const gfx::TPath& Path() const = 0;
};

class ID2D1RectangleGeometry : public ID2D1Geometry {
public:
    const gfx::TPath& Path() const override { return FPath; }
    gfx::TPath FPath;
};

// Path() reads FPath only, so Rect and FPath must be set together or the shape drawn will differ
// from the rectangle stored.
class ID2D1RoundedRectangleGeometry : public ID2D1Geometry {
public:
    const gfx::TPath& Path() const override { return FPath; }
    D2D1_ROUNDED_RECT Rect;
    gfx::TPath FPath;
};

class ID2D1PathGeometry;

// Writes one path geometry. The order is SetFillMode, then for each figure BeginFigure, its
// segments and EndFigure, and finally Close.
class ID2D1GeometrySink : public IUnknown {
public:
    explicit ID2D1GeometrySink(ID2D1PathGeometry* owner) : FOwner(owner) {}
    void SetFillMode(D2D1_FILL_MODE mode);
    void BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin);
    void AddLine(D2D1_POINT_2F p);
    void AddLines(const D2D1_POINT_2F* points, UINT32 count);
    void AddBezier(const D2D1_BEZIER_SEGMENT& b);
    void AddArc(const D2D1_ARC_SEGMENT& arc);
    void EndFigure(D2D1_FIGURE_END end);
    // D2DERR_WRONG_STATE when a figure is still open or it was closed before.
    HRESULT Close();

private:
    // The sink keeps its geometry alive, but the geometry holds no pointer back, so the two form
    // no cycle and the sink can be released after Close.
    rtl::RefPtr<ID2D1PathGeometry> FOwner;
    bool FInFigure = false;
    bool FClosed = false;
    // Lines, curves and arcs arrive without a starting point, so the end of the previous segment
    // has to be remembered.
    D2D1_POINT_2F FCurrent;
};

class ID2D1PathGeometry : public ID2D1Geometry {
public:
    // One sink: D2DERR_WRONG_STATE when it was opened before.
    HRESULT Open(rtl::RefPtr<ID2D1GeometrySink>& sink);
    HRESULT GetFigureCount(UINT32& count) const;
    const gfx::TPath& Path() const override { return FPath; }
    gfx::TPath FPath;
    UINT32 FFigures = 0;
    // These two flags are kept in the geometry and not only in the sink, so its state is still
    // known after the sink has been released.
    bool FOpened = false;
    bool FClosed = false;
};

// Holds no settings: bounds, mask and opacity of a layer come in the parameters of PushLayer.
class ID2D1Layer : public ID2D1Resource {};
class ID2D1DrawingStateBlock : public ID2D1Resource {};

// --- effects

enum TEffectKind : uint8_t { ekShadow, ekGaussianBlur, ekComposite };
extern const GUID CLSID_D2D1Shadow;
extern const GUID CLSID_D2D1GaussianBlur;
extern const GUID CLSID_D2D1Composite;
// Property indices.
constexpr UINT32 D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION = 0;
constexpr UINT32 D2D1_SHADOW_PROP_COLOR = 1;
constexpr UINT32 D2D1_SHADOW_PROP_OPTIMIZATION = 2;
// The meaning of an index depends on the effect: 1 is the colour of a shadow but the optimization
// of a blur, and 0 is the deviation of both but the mode of a composite.
constexpr UINT32 D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION = 0;
constexpr UINT32 D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION = 1;
constexpr UINT32 D2D1_COMPOSITE_PROP_MODE = 0;

// One class for the three kinds. An effect is itself an image and holds its inputs by reference,
// so effects can be chained, a blur feeding a composite for instance. Feeding an effect back into
// its own input would make a cycle that is not freed.
class ID2D1Effect : public ID2D1Image {
public:
    explicit ID2D1Effect(TEffectKind kind) : Kind(kind) {}
    void SetInput(UINT32 index, ID2D1Image* input, BOOL invalidate = 1);
    // The overload follows the type of the value: write 3.0f for a deviation. A plain 3 or 3.0
    // converts equally well to FLOAT and UINT32 and does not compile. An enum such as the
    // composite mode goes to the UINT32 overload.
    HRESULT SetValue(UINT32 index, FLOAT value);
    HRESULT SetValue(UINT32 index, UINT32 value);
    HRESULT SetValue(UINT32 index, const D2D1_COLOR_F& color);
    // The effect is its own output image.
    void GetOutput(rtl::RefPtr<ID2D1Image>& output) { output = this; }
    std::shared_ptr<const gfx::TImageSurface> Render(gfx::TPointD& origin) const override;

    TEffectKind Kind;
    std::vector<rtl::RefPtr<ID2D1Image>> Inputs;
    // Standard deviation of the blur. A Gaussian has nearly faded out after three deviations, so 3
    // spreads a picture by about 9 units on each side.
    FLOAT Deviation = 3;
    // Opaque black, the usual shadow colour; alpha is the last value.
    D2D1_COLOR_F Color{0, 0, 0, 1};
    D2D1_COMPOSITE_MODE Mode = D2D1_COMPOSITE_MODE_SOURCE_OVER;
};

// Drawing recorded for replay.
class ID2D1CommandList : public ID2D1Image {
public:
    ID2D1CommandList();
    // After Close nothing more is recorded; D2DERR_WRONG_STATE when closed twice.
    HRESULT Close();
    bool Closed() const { return FClosed; }
    std::shared_ptr<const gfx::TImageSurface> Render(gfx::TPointD& origin) const override;
    // The list alone owns the recording, so a drawing context pointing at it must not be used once
    // the list is gone.
    std::unique_ptr<gfx::TRecordingSurface> Recording;

private:
    bool FClosed = false;
};

// --- text (forward)

class IDWriteTextLayout;
class IDWriteTextFormat;

// --- render targets

// Drawing on some pixels or a recording. Between BeginDraw and EndDraw;
// failures of drawing calls are reported by EndDraw.
class ID2D1RenderTarget : public ID2D1Resource {
public:
    ID2D1RenderTarget();
    ~ID2D1RenderTarget() override;

    // Returns nothing, as do the drawing calls that follow; a problem in any of them shows only in
    // the result of EndDraw.
    void BeginDraw();
    // The place to check for errors: drawing calls that failed give no other sign, and the code
    // returned is the first failure that was noted.
    HRESULT EndDraw();
    // Replaces the transform rather than adding to it. To draw relative to the present one, read
    // it with GetTransform, multiply, set the product and put the old one back later.
    void SetTransform(const D2D1_MATRIX_3X2_F& m);
    void GetTransform(D2D1_MATRIX_3X2_F& m) const { m = FTransform; }
    void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode);
    D2D1_ANTIALIAS_MODE GetAntialiasMode() const { return FAntialias; }
    void SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE mode) { FTextAntialias = mode; }
    D2D1_TEXT_ANTIALIAS_MODE GetTextAntialiasMode() const { return FTextAntialias; }
    D2D1_SIZE_F GetSize() const;
    D2D1_SIZE_U GetPixelSize() const;

    // In Direct2D null props stand for opacity 1 and the identity transform. The brush comes back
    // in the last parameter, so use it only after a successful result.
    HRESULT CreateSolidColorBrush(const D2D1_COLOR_F& color, const D2D1_BRUSH_PROPERTIES* props,
                                  rtl::RefPtr<ID2D1SolidColorBrush>& brush);
    // The collection has its own vector of stops, so the caller's array is needed only during the
    // call.
    HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count, D2D1_GAMMA gamma,
                                         D2D1_EXTEND_MODE extend, rtl::RefPtr<ID2D1GradientStopCollection>& result);
    HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& lprops,
                                      const D2D1_BRUSH_PROPERTIES* props, ID2D1GradientStopCollection* stops,
                                      rtl::RefPtr<ID2D1LinearGradientBrush>& brush);
    HRESULT CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES& rprops,
                                      const D2D1_BRUSH_PROPERTIES* props, ID2D1GradientStopCollection* stops,
                                      rtl::RefPtr<ID2D1RadialGradientBrush>& brush);
    HRESULT CreateBitmapBrush(ID2D1Bitmap* bitmap, const D2D1_BITMAP_BRUSH_PROPERTIES* bprops,
                              const D2D1_BRUSH_PROPERTIES* props, rtl::RefPtr<ID2D1BitmapBrush>& brush);
    // Pixels are 32-bit BGRA rows of the pitch (premultiplied unless the alpha is ignored).
    HRESULT CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch, const D2D1_BITMAP_PROPERTIES& props,
                         rtl::RefPtr<ID2D1Bitmap>& bitmap);
    HRESULT CreateLayer(const D2D1_SIZE_F* size, rtl::RefPtr<ID2D1Layer>& layer);
    // The size is in drawing units and pixelSize in pixels; they differ once the resolution is not
    // 96 dpi. The word class in the last parameter declares the type, which is defined only
    // further down.
    HRESULT CreateCompatibleRenderTarget(const D2D1_SIZE_F* size, const D2D1_SIZE_U* pixelSize,
                                         const D2D1_PIXEL_FORMAT* format, uint32_t options,
                                         rtl::RefPtr<class ID2D1BitmapRenderTarget>& target);
    HRESULT CreateDrawingStateBlock(rtl::RefPtr<ID2D1DrawingStateBlock>& block);

    // The colour is a pointer because it is optional: in Direct2D null clears to transparent
    // black.
    void Clear(const D2D1_COLOR_F* color);
    // A stroke lies half on either side of its line: width 1 at y = 10 covers 9.5 to 10.5 and so
    // blurs over two pixel rows when antialiased; y = 10.5 fills exactly one.
    void DrawLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1, ID2D1Brush* brush, FLOAT width = 1,
                  ID2D1StrokeStyle* style = nullptr);
    // The outline extends beyond the rectangle by half the width: edges 0 to 100 with width 4
    // cover -2 to 102. FillRectangle stays within the edges.
    void DrawRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush, FLOAT width = 1, ID2D1StrokeStyle* style = nullptr);
    void FillRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush);
    void DrawRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush, FLOAT width = 1,
                              ID2D1StrokeStyle* style = nullptr);
    void FillRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush);
    void DrawEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush, FLOAT width = 1, ID2D1StrokeStyle* style = nullptr);
    void FillEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush);
    void DrawGeometry(ID2D1Geometry* g, ID2D1Brush* brush, FLOAT width = 1, ID2D1StrokeStyle* style = nullptr);
    // The opacity brush, if given, supplies only alpha, which scales the colours of the first
    // brush point by point.
    void FillGeometry(ID2D1Geometry* g, ID2D1Brush* brush, ID2D1Brush* opacityBrush = nullptr);
    void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity = 1,
                    D2D1_BITMAP_INTERPOLATION_MODE mode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                    const D2D1_RECT_F* source = nullptr);
    // The origin is the upper left corner of the layout box, not the baseline of the text. The
    // brush serves text that has no drawing effect of its own.
    void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                        uint32_t options = D2D1_DRAW_TEXT_OPTIONS_NONE);

    // Clips nest, so each push needs its pop before EndDraw, in reverse order, and
    // PopAxisAlignedClip must not be used to end a layer. D2DERR_PUSH_POP_UNBALANCED is Direct2D's
    // code for a mismatch.
    void PushAxisAlignedClip(const D2D1_RECT_F& r, D2D1_ANTIALIAS_MODE mode);
    void PopAxisAlignedClip();
    // Until PopLayer, drawing belongs to the layer and is then blended in as one picture. The
    // pointers in params must stay valid for the call.
    void PushLayer(const D2D1_LAYER_PARAMETERS& params, ID2D1Layer* layer);
    void PopLayer();

    // What the target draws on; nil when there is nothing to draw on.
    gfx::TContext* Context() const { return FContext; }
    bool InDraw() const { return FInDraw; }

protected:
    // The surface of the current target and the device offset of its origin;
    // nil when there is none (no target set, not bound).
    virtual gfx::TSurface* TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) = 0;
    // A context of the target's own to draw through (vector targets); nil for pixels.
    virtual gfx::TContext* TargetContext(gfx::TPointD&, std::optional<gfx::TRectD>&) { return nullptr; }
    // Does nothing here; a target that has to bring its pixels somewhere else can override it.
    virtual void Flush() {}
    // Brings the context up to the current transform, mode and blend.
    void Apply();
    bool Paint(ID2D1Brush* brush, const std::function<bool(gfx::TContext&)>& draw);
    void Stroke(const gfx::TPath& p, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
    void FillShape(const gfx::TPath& p, ID2D1Brush* brush);
    // Keeps the first failure and drops later ones, which are often only its consequence:
    // E_POINTER followed by E_FAIL leaves E_POINTER for EndDraw.
    void Failed(HRESULT hr) {
        if (SUCCEEDED(FError)) FError = hr;
    }
    void DrawImageAt(const gfx::TImageSurface& image, double x, double y, const std::optional<gfx::TRectD>& source,
                     double opacity, gfx::TFilter filter, bool copy);

    std::unique_ptr<gfx::TContext> FOwnContext;
    // A plain pointer that owns nothing. When FOwnContext is replaced or freed, this must be set
    // anew, or it is left pointing at a dead context.
    gfx::TContext* FContext = nullptr;  // the own context or the target's
    int32_t FExternalDepth = 0;
    gfx::TMatrix FBase;  // device offset of the target
    // The caller's transform, kept apart from FBase so that GetTransform returns what was set,
    // without the device offset.
    D2D1_MATRIX_3X2_F FTransform;
    D2D1_ANTIALIAS_MODE FAntialias = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
    D2D1_TEXT_ANTIALIAS_MODE FTextAntialias = D2D1_TEXT_ANTIALIAS_MODE_DEFAULT;
    D2D1_PRIMITIVE_BLEND FBlend = D2D1_PRIMITIVE_BLEND_SOURCE_OVER;
    bool FInDraw = false;
    // One count for both kinds, so it shows that something is still open but not whether it is a
    // clip or a layer.
    int32_t FPushed = 0;  // clips and layers
    HRESULT FError = S_OK;
    D2D1_SIZE_U FSize;
};

// Draws into a bitmap of its own.
class ID2D1BitmapRenderTarget : public ID2D1RenderTarget {
public:
    HRESULT GetBitmap(rtl::RefPtr<ID2D1Bitmap>& bitmap) const;
    // Counted, so a bitmap fetched with GetBitmap can outlive the target that drew it.
    rtl::RefPtr<ID2D1Bitmap> FBitmap;

protected:
    gfx::TSurface* TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) override;
};

// Draws into the pixels of a device context, within a rectangle, over what is
// there; on a context over a vector target (a PDF page), through that target.
class ID2D1DCRenderTarget : public ID2D1RenderTarget {
public:
    // Needed before drawing, since a new target has no device context. The rectangle is in device
    // pixels and signed, so it may begin at negative coordinates.
    HRESULT BindDC(gdi::HDC dc, const D2D_RECT_L& rect);

protected:
    gfx::TSurface* TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) override;
    // The base version returns null, meaning that pixels are used; overriding it lets vector
    // output stay vector instead of being turned into pixels first.
    gfx::TContext* TargetContext(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) override;

private:
    gdi::HDC FDC = nullptr;
    D2D_RECT_L FRect;
};

class ID2D1Device;

// Draws into a bitmap with the Target option or into a command list.
class ID2D1DeviceContext : public ID2D1RenderTarget {
public:
    // Takes a bitmap or a command list; what was drawn so far stays with the old target. The
    // context holds a reference, so set another target, or null, to let go of it.
    void SetTarget(ID2D1Image* target);
    void GetTarget(rtl::RefPtr<ID2D1Image>& target) const { target = FTarget; }
    void GetDevice(rtl::RefPtr<ID2D1Device>& device) const { device = FDevice; }
    void SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND blend);
    D2D1_PRIMITIVE_BLEND GetPrimitiveBlend() const { return FBlend; }
    // An overload declared here hides those of the base class with the same name; the using line
    // below makes the simpler CreateBitmap callable again.
    HRESULT CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch, const D2D1_BITMAP_PROPERTIES1& props,
                         rtl::RefPtr<ID2D1Bitmap1>& bitmap);
    using ID2D1RenderTarget::CreateBitmap;
    HRESULT CreateBitmapFromDxgiSurface(class IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* props,
                                        rtl::RefPtr<ID2D1Bitmap1>& bitmap);
    // A new list receives nothing until it is passed to SetTarget. Draw, close the list, then use
    // it with DrawImage or as the input of an effect.
    HRESULT CreateCommandList(rtl::RefPtr<ID2D1CommandList>& list);
    // Pick the effect by one of the three CLSID constants; its inputs and properties are set
    // afterwards on the effect itself.
    HRESULT CreateEffect(const GUID& effectId, rtl::RefPtr<ID2D1Effect>& effect);
    // An effect's output, a bitmap or a command list, with its origin at the point.
    void DrawImage(ID2D1Image* image, const D2D1_POINT_2F* targetOffset = nullptr,
                   const D2D1_RECT_F* imageRect = nullptr,
                   D2D1_INTERPOLATION_MODE interpolation = D2D1_INTERPOLATION_MODE_LINEAR,
                   D2D1_COMPOSITE_MODE composite = D2D1_COMPOSITE_MODE_SOURCE_OVER);

    // The context keeps its device alive; the device has no list of its contexts, so no cycle
    // arises.
    rtl::RefPtr<ID2D1Device> FDevice;

protected:
    gfx::TSurface* TargetSurface(gfx::TPointD& offset, std::optional<gfx::TRectD>& clip) override;

private:
    rtl::RefPtr<ID2D1Image> FTarget;
};

// --- devices and factories

class ID3D11DeviceContext : public IUnknown {};
class IDXGIAdapter;
// A step on the way from a device to a window: ID3D11Device gives this object, GetAdapter the
// adapter, GetParent the factory, and that makes the swap chain.
class IDXGIDevice : public IUnknown {
public:
    HRESULT GetAdapter(rtl::RefPtr<IDXGIAdapter>& adapter) const;
    rtl::RefPtr<IDXGIAdapter> Adapter;
};
class ID3D11Device : public IUnknown {
public:
    // The device's DXGI side.
    HRESULT QueryInterface(rtl::RefPtr<IDXGIDevice>& dxgi) const;
    uint32_t DriverType = 0;
    rtl::RefPtr<IDXGIDevice> Dxgi;
};
class IDXGIAdapter : public IUnknown {
public:
    // IID_IDXGIFactory1 gives the factory; other interfaces E_NOINTERFACE.
    HRESULT GetParent(const GUID& iid, rtl::RefPtr<IUnknown>& parent) const;
};

// Counted from 0 as in Direct3D, so HARDWARE is 1 and WARP, the software rasteriser, is 5; the
// unused names in between keep the numbers right.
enum D3D_DRIVER_TYPE : uint32_t { D3D_DRIVER_TYPE_UNKNOWN, D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_REFERENCE, D3D_DRIVER_TYPE_NULL, D3D_DRIVER_TYPE_SOFTWARE, D3D_DRIVER_TYPE_WARP };
constexpr uint32_t D3D11_CREATE_DEVICE_SINGLETHREADED = 1;
// Needed for a device that Direct2D is to draw through. It is a flag, so with SINGLETHREADED it
// gives 0x21.
constexpr uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr uint32_t D3D11_SDK_VERSION = 7;
// The host options can switch hardware and WARP devices off separately, so check the result and
// try the other driver type before giving up.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, uint32_t flags,
                          const uint32_t* featureLevels, UINT32 levelCount, UINT32 sdkVersion,
                          rtl::RefPtr<ID3D11Device>& device, uint32_t* featureLevel,
                          rtl::RefPtr<ID3D11DeviceContext>& context);

class ID2D1Device : public ID2D1Resource {
public:
    HRESULT CreateDeviceContext(uint32_t options, rtl::RefPtr<ID2D1DeviceContext>& context);
};

// What it makes does not belong to one target: a geometry or stroke style can be made once and
// drawn on several targets.
class ID2D1Factory : public IUnknown {
public:
    HRESULT CreatePathGeometry(rtl::RefPtr<ID2D1PathGeometry>& geometry);
    HRESULT CreateRectangleGeometry(const D2D1_RECT_F& r, rtl::RefPtr<ID2D1RectangleGeometry>& geometry);
    HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& r, rtl::RefPtr<ID2D1RoundedRectangleGeometry>& geometry);
    // The dash array matters for the CUSTOM style; its entries alternate between dash and gap, in
    // stroke widths.
    HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& props, const FLOAT* dashes, UINT32 dashCount,
                              rtl::RefPtr<ID2D1StrokeStyle>& style);
    HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& props, rtl::RefPtr<ID2D1DCRenderTarget>& target);
    HRESULT CreateDrawingStateBlock(rtl::RefPtr<ID2D1DrawingStateBlock>& block);
};

class ID2D1Factory1 : public ID2D1Factory {
public:
    HRESULT CreateDevice(IDXGIDevice* dxgiDevice, rtl::RefPtr<ID2D1Device>& device);
};

extern const GUID IID_ID2D1Factory;
extern const GUID IID_ID2D1Factory1;
extern const GUID IID_IDXGIFactory1;
// The result has the base type even when IID_ID2D1Factory1 was asked for; use
// QueryInterface<ID2D1Factory1> on it to reach CreateDevice.
HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, const GUID& iid, const void* options,
                          rtl::RefPtr<ID2D1Factory>& factory);

// --- swap chains

struct DXGI_RATIONAL {
    // A fraction, so 60 Hz is 60 over 1. The default 0 over 0 is no rate at all; test the
    // denominator before dividing.
    UINT32 Numerator = 0, Denominator = 0;
};
struct DXGI_MODE_DESC {
    // In DXGI a size of 0 for a swap chain means the client size of its window.
    UINT32 Width = 0, Height = 0;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
    uint32_t ScanlineOrdering = 0, Scaling = 0;
};
struct DXGI_SAMPLE_DESC {
    // One sample per pixel, that is, no multisampling.
    UINT32 Count = 1, Quality = 0;
};
// Belongs in BufferUsage. It happens to equal D3D11_CREATE_DEVICE_BGRA_SUPPORT, which is a flag
// for another field; do not use one for the other.
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
enum DXGI_SWAP_EFFECT : uint32_t { DXGI_SWAP_EFFECT_DISCARD, DXGI_SWAP_EFFECT_SEQUENTIAL };
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage = 0;
    UINT32 BufferCount = 0;
    HWND OutputWindow = 0;
    // Zero, the default, asks for full screen in DXGI, so a chain for an ordinary window has to
    // set this to 1.
    BOOL Windowed = 0;
    DXGI_SWAP_EFFECT SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    uint32_t Flags = 0;
};

class IDXGISurface : public IUnknown {
public:
    // Shared in the same way as the pixels of ID2D1Bitmap, so a bitmap can draw straight into the
    // back buffer without a copy.
    std::shared_ptr<gfx::TImageSurface> Pixels;
};
class IDXGISurface1 : public IDXGISurface {};

class IDXGISwapChain : public IUnknown {
public:
    HRESULT GetBuffer(UINT32 index, rtl::RefPtr<IDXGISurface1>& surface) const;
    // Copies the back buffer into the window's pixels; DXGI_ERROR_INVALID_CALL
    // when the window has none any more.
    HRESULT Present(UINT32 syncInterval, uint32_t flags);
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC& desc) const {
        desc = Desc;
        return S_OK;
    }
    DXGI_SWAP_CHAIN_DESC Desc;
    // The single back buffer, whatever BufferCount in the description says. The chain holds it by
    // reference, as do callers of GetBuffer.
    rtl::RefPtr<IDXGISurface1> Buffer;
};

class IDXGIFactory : public IUnknown {
public:
    HRESULT CreateSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC& desc, rtl::RefPtr<IDXGISwapChain>& chain);
};
// Adds no members, but being a type of its own it can be told apart by QueryInterface.
class IDXGIFactory1 : public IDXGIFactory {};

// --- text

enum DWRITE_FONT_WEIGHT : uint32_t {
    // Points on a scale, not a closed list: the enum has a fixed underlying type, so a weight
    // between the names, such as 600, can be stored by a cast.
    DWRITE_FONT_WEIGHT_ULTRA_LIGHT = 200,
    DWRITE_FONT_WEIGHT_LIGHT = 300,
    DWRITE_FONT_WEIGHT_NORMAL = 400,
    DWRITE_FONT_WEIGHT_BOLD = 700
};
enum DWRITE_FONT_STYLE : uint32_t { DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STYLE_OBLIQUE, DWRITE_FONT_STYLE_ITALIC };
// Widths run from 1 to 9 with 5 in the middle, hence the gap in the numbers.
enum DWRITE_FONT_STRETCH : uint32_t { DWRITE_FONT_STRETCH_UNDEFINED, DWRITE_FONT_STRETCH_NORMAL = 5 };
enum DWRITE_FACTORY_TYPE : uint32_t { DWRITE_FACTORY_TYPE_SHARED, DWRITE_FACTORY_TYPE_ISOLATED };
enum DWRITE_WORD_WRAPPING : uint32_t { DWRITE_WORD_WRAPPING_WRAP, DWRITE_WORD_WRAPPING_NO_WRAP };
enum DWRITE_READING_DIRECTION : uint32_t { DWRITE_READING_DIRECTION_LEFT_TO_RIGHT, DWRITE_READING_DIRECTION_RIGHT_TO_LEFT };
// LEADING and TRAILING follow the reading direction: leading text sits at the left edge when
// reading left to right and at the right edge otherwise.
enum DWRITE_TEXT_ALIGNMENT : uint32_t { DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_TEXT_ALIGNMENT_TRAILING, DWRITE_TEXT_ALIGNMENT_CENTER, DWRITE_TEXT_ALIGNMENT_JUSTIFIED };
enum DWRITE_LINE_SPACING_METHOD : uint32_t { DWRITE_LINE_SPACING_METHOD_DEFAULT, DWRITE_LINE_SPACING_METHOD_UNIFORM };
// OpenType feature tags as DirectWrite packs them (first letter in the low byte).
constexpr uint32_t DWRITE_MAKE_OPENTYPE_TAG(char a, char b, char c, char d) {
    // The letters k, e, r, n are 0x6B, 0x65, 0x72, 0x6E and give 0x6E72656B. The step through
    // uint8_t keeps a negative char from spreading its sign into the higher bytes.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t DWRITE_FONT_FEATURE_TAG_KERNING = DWRITE_MAKE_OPENTYPE_TAG('k', 'e', 'r', 'n');

// Counts UTF-16 units, not letters: start 3 with length 2 covers units 3 and 4, and a character
// outside the basic plane takes two.
struct DWRITE_TEXT_RANGE {
    UINT32 startPosition = 0, length = 0;
};
struct DWRITE_FONT_FEATURE {
    uint32_t nameTag = 0;
    UINT32 parameter = 0;
};
// Values are in the font's design units. Divide by designUnitsPerEm and multiply by the font size:
// an ascent of 1900 in 2048 at size 16 is about 14.84. The default of 0 units must not be divided
// by.
struct DWRITE_FONT_METRICS {
    uint16_t designUnitsPerEm = 0, ascent = 0, descent = 0;
    int16_t lineGap = 0;
    uint16_t capHeight = 0, xHeight = 0;
    // Signed and measured upwards from the baseline, so an underline usually has a negative
    // position.
    int16_t underlinePosition = 0;
    uint16_t underlineThickness = 0;
    int16_t strikethroughPosition = 0;
    uint16_t strikethroughThickness = 0;
};
struct DWRITE_TEXT_METRICS {
    // The two widths differ by the spaces at the end of the line: use the longer one to place what
    // follows the text. layoutWidth is the width of the box, not of the text.
    FLOAT left = 0, top = 0, width = 0, widthIncludingTrailingWhitespace = 0, height = 0, layoutWidth = 0,
          layoutHeight = 0;
    UINT32 maxBidiReorderingDepth = 1, lineCount = 1;
};
struct DWRITE_LINE_METRICS {
    // In DirectWrite the length includes the trailing spaces and the line break, which the next
    // two fields count again; do not add them up.
    UINT32 length = 0, trailingWhitespaceLength = 0, newlineLength = 0;
    FLOAT height = 0, baseline = 0;
    BOOL isTrimmed = 0;
};
struct DWRITE_HIT_TEST_METRICS {
    UINT32 textPosition = 0, length = 0;
    FLOAT left = 0, top = 0, width = 0, height = 0;
    // Even levels read left to right, odd ones right to left.
    UINT32 bidiLevel = 0;
    BOOL isText = 1, isTrimmed = 0;
};

class IDWriteLocalizedStrings : public IUnknown {
public:
    // A missing locale is not an error: the call can succeed with exists 0, and index means
    // something only when exists is set.
    HRESULT FindLocaleName(const rtl::UString& locale, UINT32& index, BOOL& exists) const;
    UINT32 GetCount() const { return UINT32(Names.size()); }
    HRESULT GetString(UINT32 index, rtl::UString& s) const;
    std::vector<std::pair<rtl::UString, rtl::UString>> Names;  // locale, name
};

class IDWriteFont : public IUnknown {
public:
    void GetMetrics(DWRITE_FONT_METRICS& metrics) const { metrics = Metrics; }
    DWRITE_FONT_WEIGHT GetWeight() const { return Weight; }
    DWRITE_FONT_STYLE GetStyle() const { return Style; }
    DWRITE_FONT_METRICS Metrics;
    DWRITE_FONT_WEIGHT Weight = DWRITE_FONT_WEIGHT_NORMAL;
    DWRITE_FONT_STYLE Style = DWRITE_FONT_STYLE_NORMAL;
};

class IDWriteFontFamily : public IUnknown {
public:
    HRESULT GetFamilyNames(rtl::RefPtr<IDWriteLocalizedStrings>& names) const;
    // Asks for the closest font rather than an exact one, so check GetWeight and GetStyle of the
    // result if the difference matters.
    HRESULT GetFirstMatchingFont(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch, DWRITE_FONT_STYLE style,
                                 rtl::RefPtr<IDWriteFont>& font) const;
    rtl::UString Name;
};

class IDWriteFontCollection : public IUnknown {
public:
    UINT32 GetFontFamilyCount() const;
    HRESULT GetFontFamily(UINT32 index, rtl::RefPtr<IDWriteFontFamily>& family) const;
    // The index is for GetFontFamily of the same collection. As with locales, look at exists
    // before using it.
    HRESULT FindFamilyName(const rtl::UString& name, UINT32& index, BOOL& exists) const;
    bool System = false;
    // Of a custom collection: its families, by the names their files give.
    std::vector<rtl::UString> Families;

private:
    const std::vector<rtl::UString>& List() const;
    // Mutable, so that the const methods can fill the list of system families when it is needed.
    mutable std::vector<rtl::UString> FSystem;
};

// What custom font collections are read through (implemented by callers).
class IDWriteFontFileStream : public IUnknown {
public:
    // The memory behind fragmentStart belongs to the stream. It stays valid until
    // ReleaseFileFragment gets the same context, so each successful read needs its release.
    virtual HRESULT ReadFileFragment(const void*& fragmentStart, UINT64 fileOffset, UINT64 fragmentSize,
                                     void*& fragmentContext) = 0;
    virtual void ReleaseFileFragment(void* fragmentContext) = 0;
    virtual HRESULT GetFileSize(UINT64& fileSize) = 0;
    virtual HRESULT GetLastWriteTime(UINT64& lastWriteTime) = 0;
};
class IDWriteFontFileLoader : public IUnknown {
public:
    // The key is a block of bytes that only the loader understands; it is the one given to
    // CreateCustomFontFileReference.
    virtual HRESULT CreateStreamFromKey(const void* key, UINT32 keySize, rtl::RefPtr<IDWriteFontFileStream>& stream) = 0;
};
class IDWriteFontFile : public IUnknown {
public:
    // A copy of the key, so the caller's buffer may be freed after the file reference is made.
    std::vector<uint8_t> Key;
    rtl::RefPtr<IDWriteFontFileLoader> Loader;
};
class IDWriteFontFileEnumerator : public IUnknown {
public:
    // Called before the first file as well as between files. Reaching the end is a success with
    // hasCurrentFile 0, not a failure.
    virtual HRESULT MoveNext(BOOL& hasCurrentFile) = 0;
    virtual HRESULT GetCurrentFontFile(rtl::RefPtr<IDWriteFontFile>& fontFile) = 0;
};
class IDWriteFactory;
class IDWriteFontCollectionLoader : public IUnknown {
public:
    // First link of a chain: this enumerator yields font files, each file names its loader and
    // key, and that loader opens the stream with the data.
    virtual HRESULT CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key, UINT32 keySize,
                                            rtl::RefPtr<IDWriteFontFileEnumerator>& enumerator) = 0;
};

class IDWriteTypography : public IUnknown {
public:
    HRESULT AddFontFeature(const DWRITE_FONT_FEATURE& feature);
    UINT32 GetFontFeatureCount() const { return UINT32(Features.size()); }
    // Kerning unless a "kern" feature with parameter 0 turns it off.
    bool Kerning() const;
    std::vector<DWRITE_FONT_FEATURE> Features;
};

class IDWriteInlineObject : public IUnknown {};

class IDWriteTextFormat : public IUnknown {
public:
    // This and the next two setters only store the value and report S_OK; nothing is laid out
    // here.
    HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING w) {
        WordWrapping = w;
        return S_OK;
    }
    HRESULT SetReadingDirection(DWRITE_READING_DIRECTION d) {
        ReadingDirection = d;
        return S_OK;
    }
    HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT a) {
        Alignment = a;
        return S_OK;
    }
    HRESULT SetLineSpacing(DWRITE_LINE_SPACING_METHOD method, FLOAT spacing, FLOAT baseline);
    HRESULT GetLineSpacing(DWRITE_LINE_SPACING_METHOD& method, FLOAT& spacing, FLOAT& baseline) const;
    // In DirectWrite the size is in units of 1/96 inch, not in points: 12 points are 16.
    FLOAT GetFontSize() const { return FontSize; }
    DWRITE_FONT_WEIGHT GetFontWeight() const { return Weight; }
    DWRITE_FONT_STYLE GetFontStyle() const { return Style; }
    DWRITE_FONT_STRETCH GetFontStretch() const { return Stretch; }
    // Succeeds even when there is no collection; null then stands for the system fonts, as in
    // DirectWrite.
    HRESULT GetFontCollection(rtl::RefPtr<IDWriteFontCollection>& c) const {
        c = Collection;
        return S_OK;
    }
    // Refers to the string inside the format, so it must not be kept longer than the format.
    const rtl::UString& GetFontFamilyName() const { return Family; }
    // The raster engine's font for a weight and style (the format's by default).
    gfx::TFontRef Font(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style) const;
    gfx::TFontRef Font() const;
    // Takes over the other format's font (layouts of one format share it).
    void ShareFont(const IDWriteTextFormat& other) { FFont = other.Font(); }

    rtl::UString Family;
    rtl::RefPtr<IDWriteFontCollection> Collection;
    DWRITE_FONT_WEIGHT Weight = DWRITE_FONT_WEIGHT_NORMAL;
    DWRITE_FONT_STYLE Style = DWRITE_FONT_STYLE_NORMAL;
    DWRITE_FONT_STRETCH Stretch = DWRITE_FONT_STRETCH_NORMAL;
    FLOAT FontSize = 0;
    rtl::UString Locale;
    DWRITE_WORD_WRAPPING WordWrapping = DWRITE_WORD_WRAPPING_WRAP;
    DWRITE_READING_DIRECTION ReadingDirection = DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    DWRITE_TEXT_ALIGNMENT Alignment = DWRITE_TEXT_ALIGNMENT_LEADING;
    DWRITE_LINE_SPACING_METHOD LineSpacingMethod = DWRITE_LINE_SPACING_METHOD_DEFAULT;
    FLOAT LineSpacing = 0, Baseline = 0;

private:
    // Mutable, so the const Font() can store the font it finds; ShareFont replaces it with that of
    // another format.
    mutable gfx::TFontRef FFont;
};

// One line of text in one format, with formatting over ranges. Laid out on
// one line (no wrapping is done here); glyphs come from HarfBuzz.
class IDWriteTextLayout : public IDWriteTextFormat {
public:
    // Changes the given range only; the weight of the format still holds for the rest of the text.
    HRESULT SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range);
    HRESULT SetFontStyle(DWRITE_FONT_STYLE style, DWRITE_TEXT_RANGE range);
    HRESULT SetStrikethrough(BOOL on, DWRITE_TEXT_RANGE range);
    HRESULT SetUnderline(BOOL on, DWRITE_TEXT_RANGE range);
    // The effect is an object of the caller's choice that travels with the text and comes back in
    // the runs, for example a brush for coloured words.
    HRESULT SetDrawingEffect(IUnknown* effect, DWRITE_TEXT_RANGE range);
    HRESULT SetTypography(IDWriteTypography* typography, DWRITE_TEXT_RANGE range);
    // Not const, like the other measuring calls, because measuring may first have to build the
    // runs.
    HRESULT GetMetrics(DWRITE_TEXT_METRICS& metrics);
    // The caller provides room for maxCount entries. A layout holds one line, so one entry is
    // enough.
    HRESULT GetLineMetrics(DWRITE_LINE_METRICS* metrics, UINT32 maxCount, UINT32& actualCount);
    HRESULT HitTestTextRange(UINT32 position, UINT32 length, FLOAT originX, FLOAT originY,
                             DWRITE_HIT_TEST_METRICS* metrics, UINT32 maxCount, UINT32& actualCount);
    FLOAT GetMaxWidth() const { return MaxWidth; }
    FLOAT GetMaxHeight() const { return MaxHeight; }

    // Runs of one formatting, in logical order, with their shaped glyphs.
    struct TRun {
        // Positions in Text, in UTF-16 units; the run covers Start up to but not including Start +
        // Length.
        UINT32 Start = 0, Length = 0;
        DWRITE_FONT_WEIGHT Weight = DWRITE_FONT_WEIGHT_NORMAL;
        DWRITE_FONT_STYLE Style = DWRITE_FONT_STYLE_NORMAL;
        bool Strike = false, Underline = false;
        // Counted, so a run keeps its effect alive by itself, unlike the plain pointer in TAttr.
        rtl::RefPtr<IUnknown> Effect;
        gfx::TFontRef Font;
        double X = 0, Width = 0;
        gfx::TGlyphRun Glyphs;
    };
    const std::vector<TRun>& Runs();
    // The offset of the line's left edge within the layout box (alignment).
    double LineLeft();

    rtl::UString Text;
    FLOAT MaxWidth = 0, MaxHeight = 0;

private:
    // The format of one character. Weight and Style have no defaults and must be filled in when a
    // value is made; neighbours that compare equal can share a run.
    struct TAttr {
        DWRITE_FONT_WEIGHT Weight;
        DWRITE_FONT_STYLE Style;
        bool Strike = false, Underline = false, Kerning = true;
        // Holds no reference, so the object must stay in FEffects as long as characters point to
        // it. The comparison is by address: two equal brushes still count as different.
        IUnknown* Effect = nullptr;
        friend bool operator==(const TAttr&, const TAttr&) = default;
    };
    // Applies one edit to the characters of a range, so each setter only has to say what it
    // changes.
    template <class F>
    HRESULT ForRange(DWRITE_TEXT_RANGE range, F f);
    void Build();
    // Empty means that the text has one format throughout, taken from the base class; text without
    // ranges thus costs no memory per character.
    std::vector<TAttr> FAttrs;  // per character, made on the first range change
    std::vector<rtl::RefPtr<IUnknown>> FEffects;
    std::vector<TRun> FRuns;
    // Tells whether FRuns and FWidth match the present text and formatting; a change to either
    // must clear it.
    bool FBuilt = false;
    bool FKerning = true;  // for the whole text while there are no ranges
    double FWidth = 0;
};

class IDWriteFactory : public IUnknown {
public:
    HRESULT GetSystemFontCollection(rtl::RefPtr<IDWriteFontCollection>& collection, BOOL checkForUpdates = 0);
    HRESULT CreateTextFormat(const rtl::UString& family, IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                             DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, FLOAT size,
                             const rtl::UString& locale, rtl::RefPtr<IDWriteTextFormat>& format);
    // The length is given, so the text need not end in a zero. The layout is a format with fields
    // of its own, so later changes to the format passed in do not reach it.
    HRESULT CreateTextLayout(const char16_t* text, UINT32 length, IDWriteTextFormat* format, FLOAT maxWidth,
                             FLOAT maxHeight, rtl::RefPtr<IDWriteTextLayout>& layout);
    HRESULT CreateTypography(rtl::RefPtr<IDWriteTypography>& typography);
    // Comes before any file reference that uses the loader. Unregister with the same pointer,
    // since loaders are recognised by identity.
    HRESULT RegisterFontFileLoader(IDWriteFontFileLoader* loader);
    HRESULT UnregisterFontFileLoader(IDWriteFontFileLoader* loader);
    HRESULT RegisterFontCollectionLoader(IDWriteFontCollectionLoader* loader);
    HRESULT UnregisterFontCollectionLoader(IDWriteFontCollectionLoader* loader);
    HRESULT CreateCustomFontFileReference(const void* key, UINT32 keySize, IDWriteFontFileLoader* loader,
                                          rtl::RefPtr<IDWriteFontFile>& file);
    // Enumerates the loader's files for the key and reads each through the
    // file loader; files that are not fonts are left out.
    HRESULT CreateCustomFontCollection(IDWriteFontCollectionLoader* loader, const void* key, UINT32 keySize,
                                       rtl::RefPtr<IDWriteFontCollection>& collection);

private:
    // The lists hold references, so a registered loader lives until it is unregistered or the
    // factory is gone. A loader that in turn holds the factory would keep both alive.
    std::vector<rtl::RefPtr<IDWriteFontFileLoader>> FFileLoaders;
    std::vector<rtl::RefPtr<IDWriteFontCollectionLoader>> FCollectionLoaders;
    rtl::RefPtr<IDWriteFontCollection> FSystem;
};

extern const GUID IID_IDWriteFactory;
// Hands back the common base type; QueryInterface<IDWriteFactory> gives the usable interface, or
// null if the object is another one.
HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, const GUID& iid, rtl::RefPtr<IUnknown>& factory);

// --- imaging

extern const GUID GUID_ContainerFormatPng;
extern const GUID GUID_ContainerFormatJpeg;
extern const GUID GUID_ContainerFormatGif;
extern const GUID GUID_ContainerFormatBmp;
extern const GUID GUID_ContainerFormatIco;
// The pixel layout drawing works with: 32 bits, blue first, alpha already multiplied in. Pictures
// in other layouts go through a format converter first.
extern const GUID GUID_WICPixelFormat32bppPBGRA;
extern const GUID CLSID_WICImagingFactory;

struct STATSTG {
    UINT64 cbSize = 0;
    uint32_t type = 0;
    uint32_t grfMode = 0;
};
enum STREAM_SEEK : uint32_t { STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END };

class IStream : public IUnknown {
public:
    // Can deliver less than asked for near the end, so go by the number in read and not by the
    // result alone.
    virtual HRESULT Read(void* buffer, UINT32 count, UINT32* read) = 0;
    // The move is signed and relative to the origin: -4 from STREAM_SEEK_END leads to the last
    // four bytes, 0 from STREAM_SEEK_CUR asks for the position.
    virtual HRESULT Seek(int64_t move, STREAM_SEEK origin, UINT64* newPosition) = 0;
    virtual HRESULT Stat(STATSTG& stat, uint32_t flags) = 0;
};

// An IStream over a stream of the run-time library.
class TStreamAdapter : public IStream {
public:
    // Owning: the adapter frees the stream with itself.
    TStreamAdapter(rtl::TStream* stream, bool owning);
    ~TStreamAdapter() override;
    HRESULT Read(void* buffer, UINT32 count, UINT32* read) override;
    HRESULT Seek(int64_t move, STREAM_SEEK origin, UINT64* newPosition) override;
    HRESULT Stat(STATSTG& stat, uint32_t flags) override;

private:
    // A plain pointer. Without ownership the caller has to keep the stream until the last
    // reference to the adapter is gone, which may be later than the call that received it.
    rtl::TStream* FStream = nullptr;
    bool FOwning = false;
};

enum WICDecodeOptions : uint32_t { WICDecodeMetadataCacheOnDemand, WICDecodeMetadataCacheOnLoad };
enum WICBitmapCreateCacheOption : uint32_t { WICBitmapNoCache, WICBitmapCacheOnDemand, WICBitmapCacheOnLoad };
enum WICBitmapDitherType : uint32_t { WICBitmapDitherTypeNone };
enum WICBitmapPaletteType : uint32_t { WICBitmapPaletteTypeCustom, WICBitmapPaletteTypeMedianCut };

// A 16-bit metadata value.
struct PROPVARIANT {
    // Says whether uiVal counts: with VT_EMPTY the 0 beside it is no value, with VT_UI2 it is a
    // real one. Test this first.
    uint16_t vt = 0;  // VT_EMPTY 0, VT_UI2 18
    uint16_t uiVal = 0;
};
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_UI2 = 18;

class IWICBitmapSource : public IUnknown {
public:
    // Not virtual: a source supplies Pixels(), and size and copying are the same for every kind.
    HRESULT GetSize(UINT32& width, UINT32& height) const;
    // Premultiplied BGRA rows of the stride.
    HRESULT CopyPixels(const void* rect, UINT32 stride, UINT32 bufferSize, uint8_t* buffer) const;
    // The pixels (frames of an animation as they show at that frame).
    virtual std::shared_ptr<const gfx::TImageSurface> Pixels() const = 0;
};

class IWICMetadataQueryReader : public IUnknown {
public:
    // "/imgdesc/Left", "/imgdesc/Top", "/imgdesc/Width", "/imgdesc/Height",
    // "/grctlext/Delay" (hundredths), "/grctlext/Disposal".
    HRESULT GetMetadataByName(const rtl::UString& name, PROPVARIANT& value) const;
    // Held as pairs of a full path and its value, so a name has to be given with its leading slash
    // and block, as in the list above.
    std::vector<std::pair<rtl::UString, uint16_t>> Values;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {
public:
    HRESULT GetMetadataQueryReader(rtl::RefPtr<IWICMetadataQueryReader>& reader) const;
    std::shared_ptr<const gfx::TImageSurface> Pixels() const override { return FPixels; }
    // Shared and const, so the decoder and its frames can use the same pixels without a copy and
    // without changing them.
    std::shared_ptr<const gfx::TImageSurface> FPixels;
    rtl::RefPtr<IWICMetadataQueryReader> FMetadata;
};

class IWICBitmap : public IWICBitmapSource {
public:
    std::shared_ptr<const gfx::TImageSurface> Pixels() const override { return FPixels; }
    std::shared_ptr<const gfx::TImageSurface> FPixels;
};

class IWICFormatConverter : public IWICBitmapSource {
public:
    // Has to come before the pixels are asked for, because a new converter has no source.
    HRESULT Initialize(IWICBitmapSource* source, const GUID& format, WICBitmapDitherType dither, void* palette,
                       double alphaThreshold, WICBitmapPaletteType paletteType);
    std::shared_ptr<const gfx::TImageSurface> Pixels() const override;
    // Counted, so the source stays alive with the converter even if the caller releases it.
    rtl::RefPtr<IWICBitmapSource> Source;
};

class IWICBitmapDecoder : public IUnknown {
public:
    // Const, unlike the next two, because the format is known without decoding; count and frames
    // may need the decoding first.
    HRESULT GetContainerFormat(GUID& format) const;
    HRESULT GetFrameCount(UINT32& count);
    HRESULT GetFrame(UINT32 index, rtl::RefPtr<IWICBitmapFrameDecode>& frame);

    // The whole encoded picture, so decoding can wait until a frame is wanted and does not need
    // the stream any more.
    std::vector<uint8_t> Data;
    gfx::TImageFormat Format = gfx::ifUnknown;

private:
    // Decodes once; WINCODEC_ERR_BADIMAGE when the data is corrupt.
    HRESULT Decode();
    bool FDecoded = false;
    // Kept with FDecoded, so corrupt data is tried once and later calls report the same failure
    // again.
    HRESULT FResult = S_OK;
    gfx::TDecodedImage FImage;
    std::vector<std::shared_ptr<const gfx::TImageSurface>> FFrames;
};

class IWICImagingFactory : public IUnknown {
public:
    // WINCODEC_ERR_COMPONENTNOTFOUND when no decoder takes the data.
    HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                    rtl::RefPtr<IWICBitmapDecoder>& decoder);
    // The converter comes back empty; call its Initialize with a source next.
    HRESULT CreateFormatConverter(rtl::RefPtr<IWICFormatConverter>& converter);
    HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                   rtl::RefPtr<IWICBitmap>& bitmap);
};

// The imaging factory (what creating an instance of CLSID_WICImagingFactory gives).
HRESULT CoCreateInstance(const GUID& clsid, rtl::RefPtr<IUnknown>& object);

// And the device contexts's bitmaps from imaging sources.
HRESULT CreateBitmapFromWicBitmap(ID2D1RenderTarget* target, IWICBitmapSource* source,
                                  rtl::RefPtr<ID2D1Bitmap>& bitmap);

}  // namespace qmt::d2d
