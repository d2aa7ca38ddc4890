// The object drawing API of the canvas back-end, on the raster engine: a
// graphics object on a device context or an image (states, clips, transforms,
// smoothing, compositing), pens, solid, linear-gradient, path-gradient and
// texture brushes, paths, regions, matrices, font families and fonts, private
// font collections, string formats, images (decoded by the engine's codecs or
// over caller-owned pixels; frames and their delays) and colour matrices.
//
// Failures are reported as a Status, the last one of each object kept for
// GetLastStatus; nothing here throws for a bad request. Coordinates are
// floats in world units, which are pixels before any transformation.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/path.h"
#include "gfx/surface.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/ustring.h"

namespace qmt::gdiplus {

enum Status : int32_t {
    Ok,
    GenericError,
    InvalidParameter,
    OutOfMemory,
    ObjectBusy,
    InsufficientBuffer,
    NotImplemented,
    Win32Error,
    WrongState,
    Aborted,
    FileNotFound,
    ValueOverflow,
    AccessDenied,
    UnknownImageFormat,
    FontFamilyNotFound,
    FontStyleNotFound,
    NotTrueTypeFont,
    UnsupportedGdiplusVersion,
    GdiplusNotInitialized,
    PropertyNotFound,
    PropertyNotSupported
};

using ARGB = uint32_t;
using GraphicsState = uint32_t;

struct TGPPointF {
    float X = 0, Y = 0;
};
struct TGPRectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};
inline TGPRectF MakeRect(float x, float y, float w, float h) { return {x, y, w, h}; }

enum FillMode : int32_t { FillModeAlternate, FillModeWinding };
enum MatrixOrder : int32_t { MatrixOrderPrepend, MatrixOrderAppend };
enum CombineMode : int32_t { CombineModeReplace, CombineModeIntersect };
enum SmoothingMode : int32_t {
    SmoothingModeDefault,
    SmoothingModeHighSpeed,
    SmoothingModeHighQuality,
    SmoothingModeNone,
    SmoothingModeAntiAlias
};
enum CompositingMode : int32_t { CompositingModeSourceOver, CompositingModeSourceCopy };
enum InterpolationMode : int32_t {
    InterpolationModeDefault,
    InterpolationModeLowQuality,
    InterpolationModeHighQuality,
    InterpolationModeBilinear,
    InterpolationModeBicubic,
    InterpolationModeNearestNeighbor,
    InterpolationModeHighQualityBilinear,
    InterpolationModeHighQualityBicubic
};
enum TextRenderingHint : int32_t {
    TextRenderingHintSystemDefault,
    TextRenderingHintSingleBitPerPixelGridFit,
    TextRenderingHintSingleBitPerPixel,
    TextRenderingHintAntiAliasGridFit,
    TextRenderingHintAntiAlias,
    TextRenderingHintClearTypeGridFit
};
enum DashStyle : int32_t { DashStyleSolid, DashStyleDash, DashStyleDot, DashStyleDashDot, DashStyleDashDotDot, DashStyleCustom };
enum PenAlignment : int32_t { PenAlignmentCenter, PenAlignmentInset };
enum LineJoin : int32_t { LineJoinMiter, LineJoinBevel, LineJoinRound, LineJoinMiterClipped };
enum BrushType : int32_t {
    BrushTypeSolidColor,
    BrushTypeHatchFill,
    BrushTypeTextureFill,
    BrushTypePathGradient,
    BrushTypeLinearGradient
};
enum WrapMode : int32_t { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum Unit : int32_t { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };

enum FontStyle : int32_t {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};

enum StringFormatFlags : int32_t {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000
};
enum StringAlignment : int32_t { StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar };
enum StringTrimming : int32_t {
    StringTrimmingNone,
    StringTrimmingCharacter,
    StringTrimmingWord,
    StringTrimmingEllipsisCharacter,
    StringTrimmingEllipsisWord,
    StringTrimmingEllipsisPath
};

using PixelFormat = int32_t;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0, Data3 = 0;
    std::array<uint8_t, 8> Data4{};
    friend bool operator==(const GUID&, const GUID&) = default;
};
extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionPage;

constexpr uint32_t PropertyTagFrameDelay = 0x5100;
constexpr uint16_t PropertyTagTypeLong = 4;
// Value points into the same buffer, just after the item.
struct PropertyItem {
    uint32_t id = 0;
    uint32_t length = 0;  // bytes of the value
    uint16_t type = 0;
    void* value = nullptr;
};

// Rows of [r g b a 1] times this matrix give the new colour (0..1 each).
struct ColorMatrix {
    float m[5][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
};
enum ColorMatrixFlags : int32_t { ColorMatrixFlagsDefault };
enum ColorAdjustType : int32_t { ColorAdjustTypeDefault, ColorAdjustTypeBitmap };

class TGPGraphics;
class TGPImage;

// Every object of this layer remembers how its last request ended.
class TGPBase : public rtl::TObject {
public:
    Status GetLastStatus() const { return FLastStatus; }

protected:
    Status SetStatus(Status S) const { return FLastStatus = S; }
    mutable Status FLastStatus = Ok;
};

// --- matrices

class TGPMatrix : public TGPBase {
public:
    TGPMatrix() = default;
    TGPMatrix(float m11, float m12, float m21, float m22, float dx, float dy);
    explicit TGPMatrix(const gfx::TMatrix& M) : FM(M) {}

    TGPMatrix* Clone() const { return new TGPMatrix(FM); }
    Status Reset();
    Status SetElements(float m11, float m12, float m21, float m22, float dx, float dy);
    // m11, m12, m21, m22, dx, dy.
    Status GetElements(float* Elements) const;
    float OffsetX() const { return float(FM.Dx); }
    float OffsetY() const { return float(FM.Dy); }
    // Prepend: Matrix applies first; Append: after this one.
    Status Multiply(const TGPMatrix* Matrix, MatrixOrder Order = MatrixOrderPrepend);
    Status Translate(float OffsetX, float OffsetY, MatrixOrder Order = MatrixOrderPrepend);
    Status Scale(float ScaleX, float ScaleY, MatrixOrder Order = MatrixOrderPrepend);
    // Degrees, clockwise in y-down space.
    Status Rotate(float Angle, MatrixOrder Order = MatrixOrderPrepend);
    // InvalidParameter (matrix unchanged) when it cannot be inverted.
    Status Invert();
    bool IsInvertible() const { return FM.IsInvertible(); }
    bool IsIdentity() const { return FM.IsIdentity(); }
    Status TransformPoints(TGPPointF* Points, int32_t Count = 1) const;

    const gfx::TMatrix& Native() const { return FM; }

private:
    Status Combine(const gfx::TMatrix& Step, MatrixOrder Order);
    gfx::TMatrix FM;
};

// --- paths and regions

class TGPPen;

class TGPGraphicsPath : public TGPBase {
public:
    explicit TGPGraphicsPath(FillMode AFillMode = FillModeAlternate);

    TGPGraphicsPath* Clone() const;
    Status Reset();
    FillMode GetFillMode() const;
    Status SetFillMode(FillMode AFillMode);
    // A new figure begins with the next segment; the open one stays open.
    Status StartFigure();
    Status CloseFigure();
    // Segments join the open figure with a line from its last point.
    Status AddLine(float x1, float y1, float x2, float y2);
    // Degrees, clockwise; angles are angles on the ellipse.
    Status AddArc(float x, float y, float Width, float Height, float StartAngle, float SweepAngle);
    // Points: the start, then three points per segment.
    Status AddBeziers(const TGPPointF* Points, int32_t Count);
    Status AddRectangle(const TGPRectF& Rect);
    Status AddEllipse(float x, float y, float Width, float Height);
    // Connect: the first figure of Path continues the open figure.
    Status AddPath(const TGPGraphicsPath* Path, bool Connect);
    // The bounds after Matrix (when given).
    Status GetBounds(TGPRectF* Bounds, const TGPMatrix* Matrix = nullptr) const;
    Status Transform(const TGPMatrix* Matrix);
    bool GetLastPoint(TGPPointF* Point) const;
    int32_t GetPointCount() const { return int32_t(FPath.Points().size()); }
    bool IsVisible(float x, float y) const { return FPath.ContainsPoint({x, y}); }
    // Whether the point lies on the outline as Pen strokes it.
    bool IsOutlineVisible(float x, float y, const TGPPen* Pen) const;

    const gfx::TPath& Native() const { return FPath; }

private:
    gfx::TPath FPath;
    bool FFigureOpen = false;
};

// The area of a rectangle, a path, the intersection of several, or everything.
class TGPRegion : public TGPBase {
public:
    TGPRegion() = default;  // infinite
    explicit TGPRegion(const TGPRectF& Rect);
    explicit TGPRegion(const TGPGraphicsPath* Path);

    TGPRegion* Clone() const { return new TGPRegion(*this); }
    Status MakeInfinite();
    Status Intersect(const TGPRectF& Rect);
    Status Intersect(const TGPRegion* Region);
    bool IsInfinite() const { return !FBox && FAreas.empty(); }
    bool IsVisible(float x, float y) const;
    // Infinite regions report a huge rectangle.
    Status GetBounds(TGPRectF* Rect, const TGPGraphics* Graphics = nullptr) const;

    // The region is the box (when there is one) and every one of the areas.
    const std::optional<gfx::TRectD>& Box() const { return FBox; }
    const std::vector<gfx::TPath>& Areas() const { return FAreas; }

private:
    std::optional<gfx::TRectD> FBox;  // rectangles stay rectangles: no path for them
    std::vector<gfx::TPath> FAreas;
};

// --- brushes and pens

class TGPBrush : public TGPBase {
public:
    virtual ~TGPBrush() = default;
    virtual TGPBrush* Clone() const = 0;
    virtual BrushType GetType() const = 0;
    // Sets the context's paint for a fill in the current user space.
    virtual void Apply(gfx::TContext& Context) const = 0;
    // A gradient's pixels from its last fill, for the next fill in the same place.
    gfx::TPaintPixels* KeptPixels() const { return &FKeptPixels; }
    // A brush made anew for the same shape takes over what the old one kept.
    void TakeKeptPixels(const TGPBrush& Old) { FKeptPixels = std::move(Old.FKeptPixels); }

private:
    mutable gfx::TPaintPixels FKeptPixels;
};

class TGPSolidBrush : public TGPBrush {
public:
    explicit TGPSolidBrush(ARGB AColor) : FColor(AColor) {}
    TGPBrush* Clone() const override { return new TGPSolidBrush(FColor); }
    BrushType GetType() const override { return BrushTypeSolidColor; }
    Status GetColor(ARGB* Color) const;
    ARGB Color() const { return FColor; }
    Status SetColor(ARGB AColor);
    void Apply(gfx::TContext& Context) const override;

private:
    ARGB FColor = 0;
};

// Colours change along Angle (degrees, clockwise) across Rect: the lines at
// the start and end colour touch the rectangle's corners. Tiles beyond them.
class TGPLinearGradientBrush : public TGPBrush {
public:
    TGPLinearGradientBrush(const TGPRectF& Rect, ARGB Color1, ARGB Color2, float Angle, bool IsAngleScalable = false);
    TGPBrush* Clone() const override { return new TGPLinearGradientBrush(*this); }
    BrushType GetType() const override { return BrushTypeLinearGradient; }
    // Colours at increasing positions from 0 to 1; replaces the two colours.
    Status SetInterpolationColors(const ARGB* Colors, const float* Positions, int32_t Count);
    int32_t GetInterpolationColorCount() const { return int32_t(FStops.size()); }
    Status SetWrapMode(WrapMode Mode);
    TGPPointF StartPoint() const { return FStart; }
    TGPPointF EndPoint() const { return FEnd; }
    void Apply(gfx::TContext& Context) const override;

private:
    TGPPointF FStart, FEnd;
    std::vector<std::pair<float, ARGB>> FStops;
    WrapMode FWrap = WrapModeTile;
};

// Colours from the centre point (position 1 of the interpolation colours) to
// the boundary of the brush's path (position 0); nothing outside the path.
// The boundary is taken as the ellipse inscribed in the path's bounds.
class TGPPathGradientBrush : public TGPBrush {
public:
    explicit TGPPathGradientBrush(const TGPGraphicsPath* Path);
    TGPBrush* Clone() const override { return new TGPPathGradientBrush(*this); }
    BrushType GetType() const override { return BrushTypePathGradient; }
    Status SetCenterPoint(const TGPPointF& Point);
    Status GetCenterPoint(TGPPointF* Point) const;
    Status SetCenterColor(ARGB Color);
    Status SetSurroundColors(const ARGB* Colors, int32_t* Count);
    Status SetInterpolationColors(const ARGB* Colors, const float* Positions, int32_t Count);
    Status SetTransform(const TGPMatrix* Matrix);
    Status MultiplyTransform(const TGPMatrix* Matrix, MatrixOrder Order = MatrixOrderPrepend);
    void Apply(gfx::TContext& Context) const override;

private:
    gfx::TRectD FBounds;
    TGPPointF FCenter;
    ARGB FCenterColor = 0xFFFFFFFF, FSurroundColor = 0xFFFFFFFF;
    std::vector<std::pair<float, ARGB>> FStops;  // interpolation colours, when set
    gfx::TMatrix FTransform;
};

class TGPImageAttributes;

// An image repeated over the plane; its transform places the image in world space.
class TGPTextureBrush : public TGPBrush {
public:
    explicit TGPTextureBrush(TGPImage* Image, WrapMode Mode = WrapModeTile);
    // The part DstRect of the image (pixels), with the attributes' colour matrix applied once.
    TGPTextureBrush(TGPImage* Image, const TGPRectF& DstRect, const TGPImageAttributes* Attributes);
    TGPBrush* Clone() const override { return new TGPTextureBrush(*this); }
    BrushType GetType() const override { return BrushTypeTextureFill; }
    Status SetWrapMode(WrapMode Mode);
    Status SetTransform(const TGPMatrix* Matrix);
    Status ResetTransform();
    Status TranslateTransform(float dx, float dy, MatrixOrder Order = MatrixOrderPrepend);
    Status ScaleTransform(float sx, float sy, MatrixOrder Order = MatrixOrderPrepend);
    Status GetTransform(TGPMatrix* Matrix) const;
    void Apply(gfx::TContext& Context) const override;

private:
    std::shared_ptr<const gfx::TImageSurface> FImage;
    gfx::TMatrix FTransform;
    WrapMode FWrap = WrapModeTile;
};

class TGPPen : public TGPBase {
public:
    TGPPen(ARGB AColor, float AWidth = 1);
    TGPPen* Clone() const { return new TGPPen(*this); }
    Status SetColor(ARGB AColor);
    Status GetColor(ARGB* AColor) const;
    Status SetWidth(float AWidth);
    float GetWidth() const { return FWidth; }
    Status SetDashStyle(DashStyle Style);
    DashStyle GetDashStyle() const { return FDashStyle; }
    // Lengths in multiples of the width; the style becomes custom.
    Status SetDashPattern(const float* Dashes, int32_t Count);
    Status SetDashOffset(float Offset);
    float GetDashOffset() const { return FDashOffset; }
    Status SetAlignment(PenAlignment Alignment);
    PenAlignment GetAlignment() const { return FAlignment; }
    Status SetLineJoin(LineJoin Join);
    LineJoin GetLineJoin() const { return FLineJoin; }

    // The stroke in user units (a width of 0 strokes one unit).
    gfx::TStrokeStyle Stroke() const;

private:
    ARGB FColor = 0;
    float FWidth = 1;
    DashStyle FDashStyle = DashStyleSolid;
    std::vector<float> FPattern;
    float FDashOffset = 0;
    PenAlignment FAlignment = PenAlignmentCenter;
    LineJoin FLineJoin = LineJoinMiter;
};

// --- fonts

class TGPFontCollection;

// Sizes of a family are given in design units on an em of 2048.
class TGPFontFamily : public TGPBase {
public:
    TGPFontFamily() = default;  // no family: FontFamilyNotFound
    // An installed family, or one of the collection's; FontFamilyNotFound otherwise.
    explicit TGPFontFamily(rtl::UStringView Name, const TGPFontCollection* Collection = nullptr);

    TGPFontFamily* Clone() const { return new TGPFontFamily(*this); }
    bool IsAvailable() const { return FFound; }
    Status GetFamilyName(rtl::UString& Name) const;
    const rtl::UString& Name() const { return FName; }
    uint16_t GetEmHeight(int32_t Style) const;
    uint16_t GetCellAscent(int32_t Style) const;
    uint16_t GetCellDescent(int32_t Style) const;
    uint16_t GetLineSpacing(int32_t Style) const;
    bool IsStyleAvailable(int32_t) const { return FFound; }

private:
    friend class TGPFont;
    const gfx::TFontMetrics& DesignMetrics(int32_t Style) const;
    rtl::UString FName;
    bool FFound = false;
    mutable std::array<gfx::TFontRef, 4> FDesign;  // by bold and italic, made on first use
};

class TGPFont : public TGPBase {
public:
    // Family at EmSize (in Unit; points are 96 dpi). FontFamilyNotFound for a missing family.
    TGPFont(const TGPFontFamily* Family, float EmSize, int32_t Style = FontStyleRegular, Unit AUnit = UnitPoint);
    TGPFont(rtl::UStringView FamilyName, float EmSize, int32_t Style = FontStyleRegular, Unit AUnit = UnitPoint);
    // The font selected into the context (any face the platform substitutes), in pixels.
    explicit TGPFont(gdi::HDC DC);

    TGPFont* Clone() const { return new TGPFont(*this); }
    bool IsAvailable() const { return FFace != nullptr; }
    Status GetFamily(TGPFontFamily* Family) const;
    const rtl::UString& FamilyName() const { return FFamily.FName; }
    float GetSize() const { return FSize; }
    Unit GetUnit() const { return FUnit; }
    int32_t GetStyle() const { return FStyle; }
    // Line spacing in pixels.
    float GetHeight(const TGPGraphics* Graphics = nullptr) const;
    float GetHeight(float Dpi) const;
    // The em in pixels.
    float EmPixels() const { return FEmPx; }
    // Cell ascent and descent in pixels.
    float CellAscent() const;
    float CellDescent() const;

    const gfx::TFontRef& Face() const { return FFace; }

private:
    void Make();
    TGPFontFamily FFamily;
    float FSize = 0;
    float FEmPx = 0;
    int32_t FStyle = 0;
    Unit FUnit = UnitPoint;
    gfx::TFontRef FFace;
};

class TGPFontCollection : public TGPBase {
public:
    virtual ~TGPFontCollection() = default;
    int32_t GetFamilyCount() const { return int32_t(FFamilies.size()); }
    // Fills up to Count families; NumFound tells how many.
    Status GetFamilies(int32_t Count, TGPFontFamily* Families, int32_t* NumFound) const;
    bool HasFamily(rtl::UStringView Name) const;

protected:
    std::vector<rtl::UString> FFamilies;
};

// Fonts from files or memory that only this collection's families name.
class TGPPrivateFontCollection : public TGPFontCollection {
public:
    // A local path; FileNotFound for what cannot be read as a font.
    Status AddFontFile(const rtl::UString& FileName);
    Status AddMemoryFont(const void* Memory, int32_t Length);
};

// --- string formats

struct TGPCharacterRange {
    int32_t First = 0, Length = 0;
};

class TGPStringFormat : public TGPBase {
public:
    explicit TGPStringFormat(int32_t FormatFlags = 0, int32_t Language = 0);
    // Flags NoClip, LineLimit and NoFitBlackBox, no trimming, no padding.
    static const TGPStringFormat* GenericTypographic();
    // No flags, character trimming.
    static const TGPStringFormat* GenericDefault();

    TGPStringFormat* Clone() const { return new TGPStringFormat(*this); }
    Status SetFormatFlags(int32_t Flags);
    int32_t GetFormatFlags() const { return FFlags; }
    Status SetAlignment(StringAlignment Align);
    StringAlignment GetAlignment() const { return FAlign; }
    Status SetLineAlignment(StringAlignment Align);
    StringAlignment GetLineAlignment() const { return FLineAlign; }
    Status SetTrimming(StringTrimming Trimming);
    StringTrimming GetTrimming() const { return FTrimming; }
    Status SetMeasurableCharacterRanges(int32_t Count, const TGPCharacterRange* Ranges);
    int32_t GetMeasurableCharacterRangeCount() const { return int32_t(FRanges.size()); }
    const std::vector<TGPCharacterRange>& Ranges() const { return FRanges; }

private:
    int32_t FFlags = 0;
    StringAlignment FAlign = StringAlignmentNear, FLineAlign = StringAlignmentNear;
    StringTrimming FTrimming = StringTrimmingCharacter;
    std::vector<TGPCharacterRange> FRanges;
};

// --- images

class TGPImageAttributes : public TGPBase {
public:
    Status SetColorMatrix(const ColorMatrix* Matrix, ColorMatrixFlags Flags = ColorMatrixFlagsDefault,
                          ColorAdjustType Type = ColorAdjustTypeDefault);
    Status ClearColorMatrix();
    const ColorMatrix* Matrix() const { return FSet ? &FMatrix : nullptr; }

private:
    ColorMatrix FMatrix;
    bool FSet = false;
};

// A copy of the image with the colour matrix applied to every pixel.
std::unique_ptr<gfx::TImageSurface> ApplyColorMatrix(const gfx::TImageSurface& Image, const ColorMatrix& M);
// Whether only the alpha is scaled (by m[3][3]).
bool IsAlphaScaleOnly(const ColorMatrix& M);

enum ImageType : int32_t { ImageTypeUnknown, ImageTypeBitmap, ImageTypeMetafile };

class TGPImage : public TGPBase {
public:
    // Decodes PNG, JPEG, GIF (every frame), BMP or ICO; UnknownImageFormat
    // (an image without pixels) for anything else.
    explicit TGPImage(std::span<const uint8_t> Data);
    explicit TGPImage(rtl::TStream* Stream);
    virtual ~TGPImage();
    TGPImage(const TGPImage&) = delete;
    TGPImage& operator=(const TGPImage&) = delete;

    ImageType GetType() const { return Surface() ? ImageTypeBitmap : ImageTypeUnknown; }
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFrameDimensionsCount() const;
    Status GetFrameDimensionsList(GUID* DimensionIDs, uint32_t Count) const;
    uint32_t GetFrameCount(const GUID* DimensionID) const;
    Status SelectActiveFrame(const GUID* DimensionID, uint32_t FrameIndex);
    // PropertyTagFrameDelay of animations: one 32-bit delay a frame, in
    // hundredths of a second. PropertyNotFound for anything else.
    uint32_t GetPropertyItemSize(uint32_t PropId) const;
    Status GetPropertyItem(uint32_t PropId, uint32_t Size, PropertyItem* Buffer) const;

    // The pixels of the active frame; nil without any.
    virtual const gfx::TImageSurface* Surface() const;
    // The active frame for brushes, which may outlive the image: shared
    // when the image owns it, else a copy.
    std::shared_ptr<const gfx::TImageSurface> Snapshot() const;

protected:
    TGPImage() = default;
    struct TFrame {
        std::shared_ptr<gfx::TImageSurface> Image;
        int32_t DelayMs = 0;
    };
    std::vector<TFrame> FFrames;
    uint32_t FActive = 0;
    bool FAnimation = false;  // frames in time, not pages
};

class TGPBitmap : public TGPImage {
public:
    // A new transparent bitmap; only 32-bit formats are drawn on.
    TGPBitmap(int32_t Width, int32_t Height, PixelFormat Format = PixelFormat32bppARGB);
    // A copy of caller pixels: 32bpp (premultiplied or not) or 24bpp RGB rows of Stride bytes.
    TGPBitmap(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format, const uint8_t* Scan0);
    // Over pixels the caller owns and keeps alive longer than the bitmap.
    explicit TGPBitmap(gfx::TImageSurface* Pixels);
    explicit TGPBitmap(std::span<const uint8_t> Data) : TGPImage(Data) {}

    const gfx::TImageSurface* Surface() const override;
    gfx::TImageSurface* MutableSurface();
    // Premultiplied ARGB of a pixel; InvalidParameter outside the bitmap.
    Status GetPixel(int32_t x, int32_t y, ARGB* Color) const;

private:
    gfx::TImageSurface* FExternal = nullptr;
};

// An enhanced metafile as an image of its own size: it holds its own
// reference to the records, so it outlives whoever gave them, and plays
// them onto its pixels when made.
class TGPMetafile : public TGPImage {
public:
    explicit TGPMetafile(gdi::HENHMETAFILE Meta);
    ~TGPMetafile() override;
    gdi::HENHMETAFILE Handle() const { return FMeta; }

private:
    gdi::HENHMETAFILE FMeta = nullptr;
};

// --- graphics

class TGPGraphics : public TGPBase {
public:
    // On the context's pixels as they are now (on a metafile context: its
    // records), under the context's world transform and clip of the moment,
    // which stay under this object's own transform and clip (its transform
    // starts as the identity). Drawing on a context without pixels does
    // nothing (WrongState).
    explicit TGPGraphics(gdi::HDC DC);
    // On a bitmap's pixels.
    explicit TGPGraphics(TGPImage* Image);
    // On an image the caller keeps alive.
    explicit TGPGraphics(gfx::TImageSurface* Pixels);
    ~TGPGraphics();
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    // The pixels drawn on; nil without any.
    gfx::TImageSurface* Target() const { return FTarget; }
    gdi::HDC GetHDC() const { return FDC; }

    GraphicsState Save();
    // Back to the state Save answered; later saves are dropped. InvalidParameter
    // for a state that is not on the stack.
    Status Restore(GraphicsState State);

    Status SetTransform(const TGPMatrix* Matrix);
    Status GetTransform(TGPMatrix* Matrix) const;
    Status ResetTransform();
    Status MultiplyTransform(const TGPMatrix* Matrix, MatrixOrder Order = MatrixOrderPrepend);
    Status TranslateTransform(float dx, float dy, MatrixOrder Order = MatrixOrderPrepend);
    Status ScaleTransform(float sx, float sy, MatrixOrder Order = MatrixOrderPrepend);
    Status RotateTransform(float Angle, MatrixOrder Order = MatrixOrderPrepend);

    Status SetClip(const TGPRectF& Rect, CombineMode Mode = CombineModeReplace);
    Status SetClip(const TGPRegion* Region, CombineMode Mode = CombineModeReplace);
    Status IntersectClip(const TGPRectF& Rect);
    Status IntersectClip(const TGPRegion* Region);
    Status ResetClip();
    // In world units.
    Status GetClipBounds(TGPRectF* Rect) const;

    Status SetSmoothingMode(SmoothingMode Mode);
    SmoothingMode GetSmoothingMode() const { return FSmoothing; }
    Status SetCompositingMode(CompositingMode Mode);
    CompositingMode GetCompositingMode() const { return FCompositing; }
    Status SetInterpolationMode(InterpolationMode Mode);
    InterpolationMode GetInterpolationMode() const { return FInterpolation; }
    Status SetTextRenderingHint(TextRenderingHint Hint);
    TextRenderingHint GetTextRenderingHint() const { return FTextHint; }

    Status Clear(ARGB Color);
    Status DrawPath(const TGPPen* Pen, const TGPGraphicsPath* Path);
    Status FillPath(const TGPBrush* Brush, const TGPGraphicsPath* Path);
    Status FillRegion(const TGPBrush* Brush, const TGPRegion* Region);
    Status DrawLine(const TGPPen* Pen, float x1, float y1, float x2, float y2);
    Status DrawArc(const TGPPen* Pen, float x, float y, float Width, float Height, float StartAngle, float SweepAngle);
    Status DrawEllipse(const TGPPen* Pen, float x, float y, float Width, float Height);
    Status FillEllipse(const TGPBrush* Brush, float x, float y, float Width, float Height);
    Status DrawRectangle(const TGPPen* Pen, float x, float y, float Width, float Height);
    Status FillRectangle(const TGPBrush* Brush, float x, float y, float Width, float Height);
    Status FillRectangle(const TGPBrush* Brush, const TGPRectF& Rect) {
        return FillRectangle(Brush, Rect.X, Rect.Y, Rect.Width, Rect.Height);
    }

    // At natural size (pixels).
    Status DrawImage(const TGPImage* Image, float x, float y);
    Status DrawImage(const TGPImage* Image, const TGPRectF& Dest);
    // The source rectangle (pixels) into Dest, through the attributes.
    Status DrawImage(const TGPImage* Image, const TGPRectF& Dest, float SrcX, float SrcY, float SrcWidth,
                     float SrcHeight, Unit SrcUnit, const TGPImageAttributes* Attributes);

    // One line of text (formats with NoWrap; others do not wrap either):
    // the first baseline lies at the layout top plus the font's cell ascent;
    // right-to-left text is aligned to the right unless the alignment says
    // otherwise; ellipsis trimming cuts it to the layout width with "…".
    // Length -1: up to a terminating zero or the end.
    Status DrawString(const char16_t* Text, int32_t Length, const TGPFont* Font, const TGPRectF& Layout,
                      const TGPStringFormat* Format, const TGPBrush* Brush);
    Status MeasureString(const char16_t* Text, int32_t Length, const TGPFont* Font, const TGPRectF& Layout,
                         const TGPStringFormat* Format, TGPRectF* BoundingBox) const;
    // One region per measurable character range of the format: the boxes of
    // the range's characters where DrawString puts them.
    Status MeasureCharacterRanges(const char16_t* Text, int32_t Length, const TGPFont* Font, const TGPRectF& Layout,
                                  const TGPStringFormat* Format, int32_t RegionCount, TGPRegion* Regions) const;

    // For the canvas layer: the raster context (nil without pixels). On a
    // metafile context it only keeps the state; what is drawn goes to the records.
    gfx::TContext* Context() const { return FContext.get(); }
    // The records drawn into on a metafile context; nil otherwise.
    gdi::TEmfRecorder* Recorder() const { return FMeta; }

private:
    void Init(gfx::TImageSurface* Target);
    // This object's own transform (without the context's).
    gfx::TMatrix World() const;
    // Intersects the clip with the context's clip of the moment.
    void ClipToDevice();
    // Metafile output: an opaque solid fill or stroke goes as vector records;
    // anything else is drawn by Draw onto pixels covering the device Bounds,
    // which go as an alpha-blended bitmap.
    Status MetaFill(const gfx::TPath& Path, const TGPBrush* Brush);
    Status MetaStroke(const gfx::TPath& Path, const TGPPen* Pen);
    Status MetaRaster(gfx::TRectD Bounds, const std::function<bool(gfx::TContext&)>& Draw);
    void MetaClip(const gfx::TPath& Path);
    bool Ready() const;
    gfx::TFilter Filter() const;
    Status Result(bool Done) const { return SetStatus(Done ? Ok : GenericError); }

    gdi::HDC FDC = nullptr;
    gfx::TImageSurface* FTarget = nullptr;
    gdi::TEmfRecorder* FMeta = nullptr;
    std::unique_ptr<gfx::TRecordingSurface> FMetaState;  // the state context's target on a metafile
    std::unique_ptr<gfx::TContext> FContext;
    gfx::TMatrix FDevice;                     // the context's transform when made
    std::unique_ptr<gfx::TPath> FDeviceClip;  // its clip (device pixels); nil: none
    struct TSaved {
        GraphicsState Id;
        SmoothingMode Smoothing;
        CompositingMode Compositing;
        InterpolationMode Interpolation;
        TextRenderingHint TextHint;
    };
    std::vector<TSaved> FStates;
    GraphicsState FNextState = 1;
    SmoothingMode FSmoothing = SmoothingModeNone;
    CompositingMode FCompositing = CompositingModeSourceOver;
    InterpolationMode FInterpolation = InterpolationModeBilinear;
    TextRenderingHint FTextHint = TextRenderingHintSystemDefault;
};

}  // namespace qmt::gdiplus
