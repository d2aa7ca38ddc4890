// The abstract canvas, the seam between layout and drawing: its class object
// (the factories of a back-end's drawing objects and its text measuring),
// its geometric objects (affine matrices, paths with the SVG path-data reader
// and a recorded path, pages of paged output), the drawing objects (brushes,
// pens, fonts, images, bitmaps, the font cache), text runs, and the SVG text
// writer. Nothing here depends on a drawing library.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "htdictionary.h"
#include "htgutils.h"
#include "htmlcss.h"
#include "htmlpars.h"
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/stringlist.h"
#include "rtl/streams.h"
#include "rtl/threads.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt {

class THtCanvas;
class THtCanvasClass;
class THtPen;
class THtImage;
class THtCustomPath;

using TPointFArray = std::vector<TPointF>;

// ===================================================================
// Paths and matrices
// ===================================================================

// A matrix maps (x, y) to (x*m11 + y*m21 + m31, x*m12 + y*m22 + m32).
struct THtMatrixData {
    float m11 = 0;
    float m12 = 0;
    float m21 = 0;
    float m22 = 0;
    float m31 = 0;
    float m32 = 0;
    friend constexpr bool operator==(const THtMatrixData&, const THtMatrixData&) = default;
};

class THtMatrix;

// The class object of THtMatrix: its virtual constructor is abstract, so every
// back-end's matrix class answers its own.
class THtMatrixClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const;
    THtMatrix* CreateScaled(float ScaleX, float ScaleY) const;
    // AAngle in degrees.
    THtMatrix* CreateRotation(float AAngle) const;
};

// Affine transformation in the row-vector convention. The abstract slots raise
// EAbstractError; the rest is written in terms of them.
class THtMatrix : public rtl::TObject {
public:
    static const THtMatrixClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    virtual void Reset();
    // Each appends a step: it applies after the existing transformation.
    virtual void Translate(float dx, float dy);
    virtual void Scale(float ScaleX, float ScaleY);
    virtual void Rotate(float Angle);  // degrees
    virtual TPointF TransformPoint(const TPointF& P) const;
    // Maps the corners (Left, Top) and (Right, Bottom) only; the result is ordered.
    virtual TRectF TransformRect(const TRectF& R) const;
    virtual bool Inverse();
    virtual bool IsIdentity() const { return false; }
    virtual THtMatrix* Clone() const;
    // self := M x self: M applies first.
    virtual void Multiply(const THtMatrix* M);
    virtual void Assign(const THtMatrix* M);
    // Back-end matrices fill Data; the base leaves it unchanged.
    virtual void GetMatrixData(THtMatrixData& Data) const;

protected:
    THtMatrix() = default;
    // Replaces self with E after E.Multiply(self).
    void AppendStep(THtMatrix* E);
};

class THtCustomMatrixClass : public THtMatrixClass {
public:
    using THtMatrixClass::THtMatrixClass;
    THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const override;
};

// A matrix computed in code.
class THtCustomMatrix : public THtMatrix {
public:
    static const THtCustomMatrixClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    THtCustomMatrix(float m11, float m12, float m21, float m22, float dx, float dy)
        : Matrix{m11, m12, m21, m22, dx, dy} {}

    void Reset() override;
    float Determinant() const { return Matrix.m11 * Matrix.m22 - Matrix.m12 * Matrix.m21; }
    // A (nearly) singular matrix becomes the identity and answers false.
    bool Inverse() override;
    bool IsIdentity() const override;
    TPointF TransformPoint(const TPointF& P) const override;
    void Multiply(const THtMatrix* M) override;
    // Copies another custom matrix's coefficients, or what a back-end matrix
    // reports through GetMatrixData.
    void Assign(const THtMatrix* M) override;
    void GetMatrixData(THtMatrixData& Data) const override { Data = Matrix; }

    THtMatrixData Matrix;
};

enum THtPathRecKind : uint8_t {
    prMoveTo,
    prLineTo,
    prCurveTo,
    prArc,
    prStartFigure,
    prCloseFigure,
    prEllipse
};
QMT_ENUM_NAMES(THtPathRecKind, "prMoveTo", "prLineTo", "prCurveTo", "prArc", "prStartFigure", "prCloseFigure",
               "prEllipse");

// Points per kind: move, line: the target; curve: the start point, then
// (control, control, end) per segment; arc: (x, y), (w, h), (StartAngle,
// SweepAngle) in degrees; ellipse: (x, y), (w, h); figure marks: none.
struct THtPathRec {
    THtPathRecKind Kind = prMoveTo;
    TPointFArray Points;
};

class THtPath;

class THtPathClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtPath* Create(bool AForClip) const;
    // The angle (radians, 0..2pi) of the ellipse point whose parameter is angle.
    virtual float XEllipse(float angle, float rx, float ry) const;
    // The inverse of XEllipse: the parameter of the point at angle.
    float XCircle(float angle, float rx, float ry) const;
    // SVG endpoint arc to centre form. The radii are made positive and scaled
    // up when too small; angles come out in degrees for AddArc. Degenerate
    // radii give a centre that is not a number.
    void CalcArc(float x0, float y0, float x, float y, float& rx, float& ry, float angle, bool LargeArc, bool Sweep,
                 float& cx, float& cy, float& StartAngle, float& SweepAngle) const;
};

// A path of a canvas back-end. The abstract slots raise EAbstractError.
class THtPath : public rtl::TObject {
public:
    static const THtPathClass& StaticClass();
    const THtPathClass* ClassType() const override;

    explicit THtPath(bool AForClip) : fForClip(AForClip) {}
    ~THtPath() override;
    THtPath(const THtPath&) = delete;
    THtPath& operator=(const THtPath&) = delete;

    bool FillModeWinding() const { return GetFillModeWinding(); }
    bool ForClip() const { return fForClip; }
    // A recorded copy a back-end may keep beside its native path; owned.
    THtCustomPath* CustomPath() const { return fCustomPath.get(); }
    void SetCustomPath(THtCustomPath* APath);

    virtual bool GetFillModeWinding() const { return fFillModeWindings; }
    virtual void SetFillModeWinding(bool Value) { fFillModeWindings = Value; }
    virtual void BeginPath() {}
    virtual void EndPath() {}
    virtual void Clear();
    virtual THtPath* Clone() const;
    virtual void StartFigure() {}
    virtual void CloseFigure() {}
    virtual void AddLine(float x1, float y1, float x2, float y2);
    virtual void AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width);
    virtual void AddRectangle(float x, float y, float w, float h);
    // On half-pixel edges; the radii are capped at half the width and height.
    virtual void AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY);
    virtual void AddBeziers(const TPointFArray& Points);
    // Quadratic to cubic: P0, then (control, end) pairs; a trailing odd point is ignored.
    virtual void AddQBeziers(const TPointFArray& Points);
    virtual void AddPath(const THtPath* APath);
    virtual void GetBounds(TRectF& R, const THtMatrix* M) const;
    virtual void Transform(const THtMatrix* M);
    virtual void MoveTo(float cx, float cy);
    virtual void LineTo(float x, float y);
    virtual void AddEllipse(float x, float y, float w, float h);
    // Adds SVG path data. Raises "Unknown path command " plus the letter; what
    // was added before stays.
    virtual void Parse(const rtl::UString& s, const THtMatrixClass* MatrixClass);
    virtual bool Empty() const { return false; }
    virtual rtl::UString AsString() const { return rtl::UString(); }

    void AddRectangle(const TRectF& R);
    void AddRoundRect(const TRectF& R, float RadiusX, float RadiusY);

protected:
    bool fForClip = false;
    bool fFillModeWindings = false;
    std::unique_ptr<THtCustomPath> fCustomPath;
};

class THtCustomPathClass : public THtPathClass {
public:
    using THtPathClass::THtPathClass;
    THtPath* Create(bool AForClip) const override;
};

// A path that records its segments as data.
class THtCustomPath : public THtPath {
public:
    static const THtCustomPathClass& StaticClass();
    const THtPathClass* ClassType() const override;

    using THtPath::THtPath;

    // Appends an empty record; the pointer is valid until the next Add.
    THtPathRec* Add();

    void Clear() override { Recs.clear(); }
    THtPath* Clone() const override;
    void StartFigure() override;
    void CloseFigure() override;
    void AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width) override;
    void AddBeziers(const TPointFArray& Points) override;
    // Copies the records of a recorded path, or of another path's recorded copy.
    void AddPath(const THtPath* APath) override;
    // Moves, lines and curve points, and the boxes of arcs and ellipses; M is not used.
    void GetBounds(TRectF& R, const THtMatrix* M) const override;
    // Transforms the recorded points; arcs and ellipses become curves so that
    // a rotation or skew survives.
    void Transform(const THtMatrix* M) override;
    void MoveTo(float cx, float cy) override;
    void LineTo(float x, float y) override;
    void AddEllipse(float x, float y, float w, float h) override;
    bool Empty() const override { return Recs.empty(); }
    // SVG path data.
    rtl::UString AsString() const override;

    // Replays the records on a canvas; curves go through a path of the
    // canvas's PathClass. Defined with the canvas.
    void DrawPath(THtCanvas* Canvas, const THtPen* Pen) const;

    std::vector<THtPathRec> Recs;
};

class THtPage;

class THtPageClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const;
};

// One page of paged output; paged back-ends override the exports.
class THtPage : public rtl::TObject {
public:
    static const THtPageClass& StaticClass();
    const THtPageClass* ClassType() const override;

    THtPage(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI);

    virtual THtImage* AsImage(int32_t AWidth, int32_t DPI);
    virtual rtl::UString AsMetaFileString();
    virtual std::vector<uint8_t> AsMetaFileBytes();
    // Raises "Metafile is not implemented for class " plus the class name.
    virtual rtl::TObject* AsMetaFile();
    void SavetoFile(const rtl::UString& FileName, const rtl::UString& FileFormat);

    int32_t Number = 0;
    float WidthMM = 0;
    float HeightMM = 0;
    int32_t WidthPx = 0;
    int32_t HeightPx = 0;
    int32_t DPI = 0;
    TCSSOrientation Orientation = coPortrait;
};

// ===================================================================
// SVG writer
// ===================================================================

// Builds SVG fragments; every append returns the writer for chaining.
// Numbers never depend on the locale: "0.####" (widths "0.##") with a point.
class THtSVGWriter : public TFastString {
    QMT_DECLARE_CLASS(THtSVGWriter)
public:
    explicit THtSVGWriter(int32_t ADelta) : TFastString(ADelta) {}

    bool GetEmpty() const { return TotalLength() == 0; }
    bool Empty() const { return GetEmpty(); }

    THtSVGWriter& Move(float x, float y);
    THtSVGWriter& MoveRel(float dx, float dy);
    THtSVGWriter& LineTo(float x, float y);
    THtSVGWriter& LineRel(float dx, float dy);
    THtSVGWriter& H(float Value);
    THtSVGWriter& HRel(float Delta);
    THtSVGWriter& V(float Value);
    THtSVGWriter& VRel(float Delta);
    THtSVGWriter& Arc(float rx, float ry, float angle, int32_t large, int32_t sweep, float x, float y);
    THtSVGWriter& Z();
    THtSVGWriter& S(rtl::UStringView Value);
    THtSVGWriter& F(float Value);
    THtSVGWriter& FS(float Value);
    THtSVGWriter& Color(uint32_t AColor);

    // Attributes: "stroke" and "stroke-width".
    THtSVGWriter& Stroke(uint32_t AColor, float AWidth);
    THtSVGWriter& Stroke(const THtPen* APen);

    // Elements. A colour 0 is not written; values from texts are escaped,
    // Attr and Attrs go out as they are (callers escape what they put there).
    THtSVGWriter& Line(float x1, float y1, float x2, float y2, uint32_t Stroke, float StrokeWidth);
    THtSVGWriter& Circle(float cx, float cy, float r, uint32_t Fill, uint32_t Stroke, float StrokeWidth);
    THtSVGWriter& Rect(float x, float y, float w, float h, uint32_t Fill, uint32_t Stroke, float StrokeWidth,
                       const rtl::UString& Style);
    // Opens a path element up to the "d" attribute's value; EndPath closes it.
    THtSVGWriter& BeginPath(uint32_t Fill, uint32_t Stroke, float StrokeWidth, const rtl::UString& Style,
                            bool CrispEdges, const rtl::UString& Attr);
    THtSVGWriter& EndPath();
    THtSVGWriter& Path(const rtl::UString& APath, uint32_t Fill, uint32_t Stroke, float StrokeWidth);
    THtSVGWriter& Text(float x, float y, const rtl::UString& Anchor, const rtl::UString& Value,
                       const rtl::UString& Style, const rtl::UString& Transform, const rtl::UString& Attrs);

    // The number texts the writer uses.
    static rtl::UString FormatNumber(float Value);
    static rtl::UString FormatWidth(float Value);

private:
    // One space, Name, "=", and Value in double quotes.
    THtSVGWriter& AddAttr(rtl::UStringView Name, rtl::UStringView Value);
    THtSVGWriter& FillAndStroke(uint32_t Fill, uint32_t Stroke, float StrokeWidth);
};

// ===================================================================
// Drawing objects and caches
// ===================================================================

enum THtBrushKind : uint8_t { hbSolid, hbGradient, hbRadial };
QMT_ENUM_NAMES(THtBrushKind, "hbSolid", "hbGradient", "hbRadial");
enum THtPenStyle : uint8_t { hpsSolid, hpsDash, hpsDot, hpsDashDot, hpsDashDotDot, hpsClear };
QMT_ENUM_NAMES(THtPenStyle, "hpsSolid", "hpsDash", "hpsDot", "hpsDashDot", "hpsDashDotDot", "hpsClear");
enum THtLineJoin : uint8_t { ljMiter, ljBevel, ljRound };
QMT_ENUM_NAMES(THtLineJoin, "ljMiter", "ljBevel", "ljRound");
enum THtLineDrawMode : uint8_t { ldmCopy, ldmXOR };
QMT_ENUM_NAMES(THtLineDrawMode, "ldmCopy", "ldmXOR");
enum THtImageState : uint8_t { hisNone, hisLoading, hisLoaded, hisFailed };
QMT_ENUM_NAMES(THtImageState, "hisNone", "hisLoading", "hisLoaded", "hisFailed");
enum THtImageFormat : uint8_t { hifUnknown, hifMeta, hifBitmap, hifJPEG, hifPNG, hifGIF, hifSVG };
QMT_ENUM_NAMES(THtImageFormat, "hifUnknown", "hifMeta", "hifBitmap", "hifJPEG", "hifPNG", "hifGIF", "hifSVG");

using TCardinalArray = std::vector<uint32_t>;
using TSingleArray = std::vector<float>;

// --- THtBrush

class THtBrush;

class THtBrushClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtBrush* Create(uint32_t AColor) const;
    // The base keeps neither colour; the stops come from SetGradientColors.
    virtual THtBrush* CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const;
    // Takes AMatrix (may be nil).
    virtual THtBrush* CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY,
                                           float ARadius, THtMatrix* AMatrix) const;
};

class THtBrush : public rtl::TObject {
public:
    static const THtBrushClass& StaticClass();
    const THtBrushClass* ClassType() const override;

    explicit THtBrush(uint32_t AColor) : fColor(AColor) {}
    THtBrush(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle);
    THtBrush(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
             THtMatrix* AMatrix);
    THtBrush(const THtBrush&) = delete;
    THtBrush& operator=(const THtBrush&) = delete;

    uint32_t Color() const { return GetColor(); }

    virtual uint32_t GetColor() const { return fColor; }
    virtual void SetColor(uint32_t Value) { fColor = Value; }
    // Adds a closing stop at 1 with the last colour when the positions end short of it.
    virtual void SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors);
    virtual THtBrush* Clone() const;

protected:
    uint32_t fColor = 0;

public:
    THtBrushKind Kind = hbSolid;
    float OffsetX = 0;
    float OffsetY = 0;
    float CX = 0;
    float CY = 0;
    float FX = 0;
    float FY = 0;
    float Radius = 0;
    std::unique_ptr<THtMatrix> Matrix;
    float Angle = 0;  // degrees as CSS gives them: 180 runs downwards, 90 rightwards
    TRectF GradientRect;
    TCardinalArray GradientColors;
    TSingleArray GradientPositions;
};

// --- THtPen

class THtPen;

class THtPenClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtPen* Create(uint32_t AColor, float AWidth) const;
};

class THtPen : public rtl::TObject {
public:
    static const THtPenClass& StaticClass();
    const THtPenClass* ClassType() const override;

    THtPen(uint32_t AColor, float AWidth) : fColor(AColor), fWidth(AWidth) {}

    uint32_t Color() const { return GetColor(); }
    float Width() const { return GetWidth(); }
    bool AlignInset() const { return GetAlignInset(); }
    THtPenStyle Style() const { return GetStyle(); }
    THtLineJoin LineJoin() const { return GetLineJoin(); }
    float DashOffset() const { return GetDashOffset(); }

    virtual uint32_t GetColor() const { return fColor; }
    virtual float GetWidth() const { return fWidth; }
    virtual void SetColor(uint32_t Value) { fColor = Value; }
    virtual void SetWidth(float Value) { fWidth = Value; }
    virtual bool GetAlignInset() const { return false; }
    virtual void SetAlignInset(bool) {}
    virtual THtPenStyle GetStyle() const { return fPenStyle; }
    virtual void SetStyle(THtPenStyle Value) { fPenStyle = Value; }
    virtual THtLineJoin GetLineJoin() const { return fLineJoin; }
    virtual void SetLineJoin(THtLineJoin Value) { fLineJoin = Value; }
    virtual float GetDashOffset() const { return fDashOffset; }
    virtual void SetDashOffset(float Value) { fDashOffset = Value; }
    // Stores the lengths in multiples of the current width; a pen of width 0
    // (a hairline) counts as width 1.
    virtual void SetDashes(const TSingleArray& ADashes);
    virtual THtPen* Clone() const;

protected:
    THtLineJoin fLineJoin = ljMiter;
    uint32_t fColor = 0;
    float fWidth = 0;
    THtPenStyle fPenStyle = hpsSolid;
    float fDashOffset = 0;

public:
    THtLineDrawMode fMode = ldmCopy;
    THtLineDrawMode Mode() const { return fMode; }
    void SetMode(THtLineDrawMode Value) { fMode = Value; }
    TSingleArray Dashes;  // in multiples of the width
};

// --- THtFont

class THtFont;

class THtFontClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtFont* Create(const THtCanvasClass* ACanvasClass) const;
};

class THtFont : public rtl::TObject {
public:
    static const THtFontClass& StaticClass();
    const THtFontClass* ClassType() const override;

    explicit THtFont(const THtCanvasClass* ACanvasClass) : CanvasClass(ACanvasClass) {}
    ~THtFont() override;
    THtFont(const THtFont&) = delete;
    THtFont& operator=(const THtFont&) = delete;
    // Opaque black.
    void AfterConstruction() override;

    const rtl::UString& Family() const { return fFamily; }

    // Size in points follows from the height in CSS pixels; a scale of 0 keeps the old one.
    virtual void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale);
    // A decoration colour of 0 means the text colour.
    virtual void SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor);

    rtl::UString fFontKey;  // the key a THtFontCache keeps the font under
    rtl::UString fFamily;
    rtl::UString RealName;
    float Size = 0;    // points
    float Height = 0;  // CSS pixels
    float Scale = 0;
    THtFontStyles Style;
    uint32_t Color = 0;
    uint32_t TextDecorationColor = 0;
    float Opacity = 0;
    float FixedCharWidth = 0;
    float MinCharWidth = 0;
    float SpaceWidth = 0;
    bool Custom = false;
    bool Fixed = false;
    float Ascent = 0;
    float Descent = 0;
    float LineHeight = 0;
    THtBrush* Brush = nullptr;  // owned
    const THtCanvasClass* CanvasClass = nullptr;
};

// --- THtImage

class THtImage;

// Image constructors are not virtual, yet they make an object of the class
// they are called on: NewInstance is that class's allocation.
class THtImageClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtImage* NewInstance() const;
    THtImage* Create() const;
    // Both call OnLoaded when Data is not empty.
    THtImage* Create(const std::vector<uint8_t>& Data) const;
    THtImage* Create(const rtl::UString& Data) const;
};

class THtImage : public TBaseHtImage {
public:
    static const THtImageClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtImage() = default;

    rtl::TStream* Data() { return GetImageData(); }
    bool Loaded() const { return fLoaded; }
    bool Shared() const { return fShared; }
    void SetShared(bool Value) { fShared = Value; }

    // The bytes the image was loaded from (nil when it was not loaded from
    // bytes): recordings copy an image through them, so that a recorded page
    // outlives the document that drew it.
    virtual rtl::TStream* GetImageData() { return FSource.get(); }
    // One byte per character, through the system ANSI code page.
    virtual void OnLoaded(const rtl::UString& Data);
    // The base keeps the bytes and recognises the format.
    virtual void OnLoaded(const std::vector<uint8_t>& Data);
    virtual bool NextFrame(int32_t StepTime);
    virtual void CheckFrame() {}

    // Sets Format from the magic bytes; needs more than 5 bytes. Format stays
    // as it was when nothing matches.
    bool GetFormat(const std::vector<uint8_t>& Data);

    bool fLoaded = false;
    bool fShared = false;  // somebody else's: caches must not free it
    bool Animated = false;
    int32_t TotalTime = 0;  // one animation cycle, ms
    THtImageState State = hisNone;
    THtImageFormat Format = hifUnknown;

private:
    std::unique_ptr<rtl::TBytesStream> FSource;
};

// --- THtBitmap

class THtBitmap;

class THtBitmapClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const;
};

// An off-screen bitmap of a back-end; the abstract slots raise EAbstractError.
class THtBitmap : public rtl::TObject {
public:
    static const THtBitmapClass& StaticClass();
    const THtBitmapClass* ClassType() const override;

    THtBitmap(int32_t, int32_t, bool) {}

    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }
    rtl::TObject* Canvas() const { return GetCanvas(); }

    virtual int32_t GetHeight() const;
    virtual int32_t GetWidth() const;
    virtual rtl::TObject* GetCanvas() const;
    virtual void FillRect(const TRect& R, uint32_t Color);
    virtual void CopyFromCanvas(rtl::TObject* Canvas, const TRect& R);
    virtual void DrawOnCanvas(rtl::TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend);
    virtual void SetSize(int32_t NewWidth, int32_t NewHeight);
};

// --- THtFontCache

// The fonts of one canvas class, shared by every thread that measures or draws.
class THtFontCache : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtFontCache)
public:
    explicit THtFontCache(const THtCanvasClass* ACanvasClass);
    THtFontCache(const THtFontCache&) = delete;
    THtFontCache& operator=(const THtFontCache&) = delete;

    // The scale is not part of the key: the first font made for a key serves every scale.
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor);
    bool HasFont(const rtl::UString& FontName);
    // "name|size|" and one character holding the style bits.
    static rtl::UString FontKey(const rtl::UString& FontName, int32_t Size, THtFontStyles Style);

    const THtCanvasClass* CanvasClass = nullptr;

private:
    rtl::TCriticalSection fSection;
};

// ===================================================================
// The abstract canvas
// ===================================================================

// (x, y, x + w, y + h). RWF, RHF and R2F are in htgutils.
constexpr TRectF MakeRectF(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

// 5 x 5, [row][column].
using THtColorMatrix = std::array<std::array<float, 5>, 5>;
using PHtColorMatrix = THtColorMatrix*;

enum THtCanvasFlag : uint8_t {
    hcfNeedBuffer,
    hcfCacheTextWidth,
    hcfScaleCanvasDrawing,
    hcfSupportsTextLayouts,
    hcfSupportsSimpleLayouts,
    hcfFullRepaint
};
QMT_ENUM_NAMES(THtCanvasFlag, "hcfNeedBuffer", "hcfCacheTextWidth", "hcfScaleCanvasDrawing", "hcfSupportsTextLayouts",
               "hcfSupportsSimpleLayouts", "hcfFullRepaint");
using THtCanvasFlags = rtl::TSet<THtCanvasFlag>;

struct THtShadowProps {
    TRectF R;  // the border box
    float MaxBorderRadius = 0;
    bool OneBorderRadius = false;
    float HOffset = 0;
    float VOffset = 0;
    float Blur = 0;
    uint32_t Color = 0;
    uint8_t Opacity = 0;
    bool Inset = false;
};

THtShadowProps CreateShadowProps(const TRectF& R, float MaxBorderRadius, bool OneBorderRadius, float HOffset,
                                 float VOffset, float Blur, uint32_t Color, uint8_t Opacity, bool Inset);

// --- text runs

enum THtTextRunFlag : uint8_t {
    trfSpace,
    trfBlank,
    trfRTL,
    trfBreakBefore,
    trfBreakAfter,
    trfLineBreak,
    trfProhibitRightBreak,
    trfProhibitLeftBreak,
    trfHidden,
    trfProcessed,
    trfBlock,
    trfOutofFlow,
    trfInlineStart,
    trfInlineEnd,
    trfCollapsible,
    trfText,
    trfSpellIncorrect
};
QMT_ENUM_NAMES(THtTextRunFlag, "trfSpace", "trfBlank", "trfRTL", "trfBreakBefore", "trfBreakAfter", "trfLineBreak",
               "trfProhibitRightBreak", "trfProhibitLeftBreak", "trfHidden", "trfProcessed", "trfBlock",
               "trfOutofFlow", "trfInlineStart", "trfInlineEnd", "trfCollapsible", "trfText", "trfSpellIncorrect");
using THtTextRunFlags = rtl::TSet<THtTextRunFlag>;

class THtTextRun;

class THtTextRunClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtTextRun* Create() const;
};

class THtTextRun : public rtl::TObject {
public:
    static const THtTextRunClass& StaticClass();
    const THtTextRunClass* ClassType() const override;

    int32_t Start = 0;  // 1-based index of the first character
    int32_t Count = 0;
    int32_t Line = 0;
    float Width = 0;
    THtTextRunFlags Flags;
    THtTextRunBidi Bidi = bdLTR;
    std::unique_ptr<rtl::TObject> Layout;  // a back-end's layout of the run
};

// Owns its runs.
class THtTextRuns : public THtObjectList {
public:
    THtTextRuns() : THtObjectList(true) {}
    THtTextRun* GetRun(int32_t Index) const { return static_cast<THtTextRun*>(Items(Index)); }
    THtTextRun* Runs(int32_t Index) const { return GetRun(Index); }
};

// Shaped text of back-ends that support text layouts.
class THtTextObject : public rtl::TObject {
public:
    virtual void SetColor(uint32_t Color, int32_t FirstChar, int32_t Length) = 0;
    virtual void SetStyle(THtFontStyles Style, int32_t FirstChar, int32_t Length, uint32_t AUnderlineColor) = 0;
    virtual void SetAlignment(THAlign Align) = 0;
};

using TRenderPDFPageEvent = std::function<void(rtl::TObject* Sender, int32_t Page)>;

// --- THtCanvas

// The class object of THtCanvas: the virtual constructor and the class
// functions through which layout makes drawing objects and measures text
// without knowing the back-end. GetFont, HasFont and MeasureString are
// abstract (they raise EAbstractError).
class THtCanvasClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;

    virtual THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const;
    virtual const THtBrushClass* BrushClass() const;
    virtual const THtPenClass* PenClass() const;
    virtual const THtFontClass* FontClass() const;
    virtual const THtImageClass* ImageClass() const;
    // THtMatrix's constructor is abstract: every back-end answers its own.
    virtual const THtMatrixClass* MatrixClass() const;
    virtual const THtPathClass* PathClass() const;
    virtual const THtPageClass* PageClass() const;
    virtual const THtCanvasClass* PrintCanvasClass() const { return this; }
    virtual const THtBitmapClass* BitmapClass() const;
    virtual THtCanvasFlags GetFlags() const;
    virtual void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const;
    virtual void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const;
    virtual void GetFonts(rtl::TStrings* List) const;
    // The shared font of the back-end's cache; callers never free it.
    virtual THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const;
    virtual bool HasFont(const rtl::UString& FontName) const;
    virtual std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const;
    virtual rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const;
    // Width in CSS pixels of ALength characters of s from the 1-based AFirstChar.
    virtual float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                                int32_t ALength) const;
    // Cuts s into consecutive runs made by RunClass (THtTextRun when nil) and
    // appends them to Runs.
    virtual void SplitString(const rtl::UString& s, THtTextRuns* Runs, const THtTextRunClass* RunClass) const;
    virtual bool PointInPath(float x, float y, const THtPath* Path) const;
    virtual bool PointOnPath(float x, float y, const THtPath* Path, float w) const;
};

// Everything a document draws goes through here. The base draws nothing
// itself: its defaults are written in terms of DrawPath, FillPath, DrawImage
// and DrawString, which back-ends supply. The abstract slots raise
// EAbstractError. Angles in degrees, colours ARGB.
class THtCanvas : public rtl::TObject {
public:
    static const THtCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    // The target is not kept by the base.
    explicit THtCanvas(rtl::TObject* /*ACanvas*/) {}
    ~THtCanvas() override;
    THtCanvas(const THtCanvas&) = delete;
    THtCanvas& operator=(const THtCanvas&) = delete;
    // Makes RootMatrix from the class's MatrixClass.
    void AfterConstruction() override;

    int32_t PageWidthPixels() const { return FPageWidthPixels; }
    int32_t PageHeightPixels() const { return FPageHeightPixels; }
    bool Paged() const { return fPaged; }
    int32_t DPI() const { return FDPI; }
    int32_t PageCount() const { return GetPageCount(); }
    int32_t GetPageCount() const { return static_cast<int32_t>(fPages.size()); }
    THtPage* Pages(int32_t Index) { return GetPage(Index); }
    bool Cached() const { return fCached; }
    bool NeedCacheUpdate() const { return fNeedCacheUpdate; }
    void SetNeedCacheUpdate(bool Value) { fNeedCacheUpdate = Value; }
    bool HasImageMatrix() const { return fImageColorMatrix != nullptr; }
    const THtColorMatrix* ImageColorMatrix() const { return fImageColorMatrix.get(); }
    const TRenderPDFPageEvent& OnRenderPDFPage() const { return fOnRenderPDFPage; }
    void SetOnRenderPDFPage(TRenderPDFPageEvent Value) { fOnRenderPDFPage = std::move(Value); }

protected:
    // Nil outside 0 .. PageCount - 1.
    virtual THtPage* GetPage(int32_t Index);
    // Tiles Image (tile W x H) over R from the phase of Origin. Tiles that lie
    // wholly outside R are skipped, and a tile under one pixel draws nothing.
    virtual void DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                             bool RepeatY, float Opacity, float Radius);

public:
    virtual void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                            float AScale);
    virtual void EndScene();
    virtual void CachedDraw(rtl::TObject* Canvas, const TRectF& R, float DocOffsetX, float DocOffsetY,
                            uint32_t BackgroundColor, float ADocScale);
    virtual void SaveState() {}
    virtual void RestoreState() {}
    virtual void IntersectClip(const TRectF& R);
    virtual void IntersectClip(const THtPath* ClipPath);
    virtual void SetClip(const TRectF& R);
    virtual void SetSmoothingMode(bool Smooth);
    // true: source over; false: copy.
    virtual void SetCompositingMode(bool ModeOver);
    virtual void DrawPath(const THtPen* Pen, const THtPath* Path);
    virtual void FillPath(const THtBrush* Brush, const THtPath* Path);
    virtual void DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2);
    virtual void DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle);
    virtual void DrawImage(THtImage* Image, const TRectF& R, float Opacity);
    virtual void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h);
    virtual void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h);
    virtual void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h);
    virtual void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h);
    // Arcs and lines on the pen's centre line; the inscribed ellipse when the
    // horizontal radius reaches half the width.
    virtual void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY);
    virtual void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY);
    virtual void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled);
    virtual void DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled);
    virtual void DrawButton(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled);
    // A zigzag of amplitude 1 around y1 with a step of 3; y2 is not used.
    virtual void DrawWavyLine(float x1, float y1, float x2, float y2, const THtPen* Pen);
    virtual void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar,
                            int32_t ALength, bool RTL, bool Ellipsis);
    virtual THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R,
                                            int32_t AFirstChar, int32_t ALength, bool RTL, bool Ellipsis);
    virtual void DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont* Font);
    virtual void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor);
    virtual void ScaleTransform(float XScale, float YScale);
    virtual void TranslateTransform(float XOffset, float YOffset);
    virtual void RotateTransform(float Angle);
    // Add: combine with the current transformation; otherwise replace it.
    virtual void MatrixTransform(const THtMatrix* M, bool Add);
    virtual void DrawShadow(const THtPath* Path, const THtShadowProps& Props);
    virtual void DrawTextShadow(const rtl::UString& s, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis,
                                float HOffset, float VOffset, float Blur, uint32_t ShadowColor);
    virtual void BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius);
    // A CSS background image over R.
    virtual void FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                           const TElementBackground& Background, float Opacity, float Radius);
    virtual void CopyRect(const TRectF& RSource, const TRectF& RDest);
    virtual void SetImageColorMatrix(const THtColorMatrix& CM);
    // Opens page 1.
    virtual void BeginPaging(float APageWidthMM, float APageHeightMM, int32_t ADPI);
    virtual void EndPaging() {}
    virtual void NewPage(TCSSOrientation Orientation);
    virtual bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title);
    // Lets the file-creation error escape.
    virtual void SavetoPDF(const rtl::UString& FileName);
    virtual void SavetoPDFStream(rtl::TStream* Stream);

    void FillRectangle(const THtBrush* Brush, const TRectF& R);
    void DrawRectangle(const THtPen* Pen, const TRectF& R);

protected:
    // A new path of the class's PathClass, freed by the owner.
    std::unique_ptr<THtPath> NewPath() const;

    int32_t FPageHeightPixels = 0;
    int32_t FPageWidthPixels = 0;
    float FPageWidthMM = 0;
    float FPageHeightMM = 0;
    int32_t FDPI = 0;
    bool fPaged = false;
    std::vector<std::unique_ptr<THtPage>> fPages;
    bool fCached = false;
    bool fNeedCacheUpdate = false;
    std::unique_ptr<THtColorMatrix> fImageColorMatrix;
    float FScale = 0;
    float FOffsetX = 0;
    float FOffsetY = 0;
    TRenderPDFPageEvent fOnRenderPDFPage;

public:
    std::unique_ptr<THtMatrix> RootMatrix;  // the scene's base transformation
    TPointF RootOffset;
};

// Chosen by the start-up of the canvas back-ends or by programs; nil until then.
extern const THtCanvasClass* HtDefaultCanvasClass;
extern const THtCanvasClass* HtFMXDefaultCanvasClass;


// ===================================================================
// Recording canvas and paged export
// ===================================================================

// One recorded drawing call. Records keep what they refer to alive: drawing
// objects are cloned, fonts and images are held shared, so a recorded list
// may outlive the document and the caches it came from.
class THtMetaCanvasRec : public rtl::TObject {
public:
    virtual void Draw(THtCanvas* Canvas) const = 0;
};

// The records of one page or recorded image, replayed in order.
class THtMetaList : public rtl::TObject {
public:
    THtMetaCanvasRec* Add(THtMetaCanvasRec* ARec);
    int32_t Count() const { return static_cast<int32_t>(fRecs.size()); }
    THtMetaCanvasRec* GetRec(int32_t Index) const;
    // Records that a replay appends to this very list are not replayed again;
    // recorded images nest at most 16 deep (a list drawn into itself ends there).
    void Play(THtCanvas* ACanvas) const;

private:
    std::vector<std::unique_ptr<THtMetaCanvasRec>> fRecs;
};

using THtMetaListRef = std::shared_ptr<THtMetaList>;

class THtMetaTextRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    rtl::UString Text;
    std::shared_ptr<THtFont> Font;
    bool RTL = false;
    bool Ellipsis = false;
    TRectF R;
    uint32_t Color = 0;
    uint32_t UnderlineColor = 0;
    float Opacity = 0;
};

class THtMetaPathRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::unique_ptr<THtPath> Path;
    std::unique_ptr<THtBrush> Brush;
    std::unique_ptr<THtPen> Pen;
    bool Fill = false;
};

class THtMetaImageRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::shared_ptr<THtImage> Image;
    TRectF RSource;
    TRectF RDest;
    float Opacity = 0;
};

class THtMetaFillImageRec : public THtMetaImageRec {
public:
    THtMetaFillImageRec() : Background(std::make_unique<TElementBackground>()) {}
    void Draw(THtCanvas* Canvas) const override;
    float OriginDeltaX = 0;
    float OriginDeltaY = 0;
    float Radius = 0;
    std::unique_ptr<TElementBackground> Background;
};

class THtMetaMatrixRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::unique_ptr<THtMatrix> M;
};

class THtMetaStateRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    bool Save = false;
};

class THtMetaClipRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    TRectF Clip;
    std::unique_ptr<THtPath> Path;
};

class THtMetaEllipseRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    std::unique_ptr<THtBrush> Brush;
    std::unique_ptr<THtPen> Pen;
};

class THtMetaRectRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    float rx = 0;
    float ry = 0;
    bool Rounded = false;
    std::unique_ptr<THtPen> Pen;
    std::unique_ptr<THtBrush> Brush;
};

class THtMetaLinkRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    TRectF R;
    rtl::UString HRef;
    bool IsAnchor = false;
};

class THtMetaShadowRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    rtl::UString PathData;  // SVG path data
    THtShadowProps Props;
};

// A page of a recording canvas. Its list is shared with the images made from it.
class THtPageMetaClass : public THtPageClass {
public:
    using THtPageClass::THtPageClass;
    THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const override;
};

class THtPageMeta : public THtPage {
public:
    static const THtPageMetaClass& StaticClass();
    const THtPageClass* ClassType() const override;

    using THtPage::THtPage;

    // The page at DPI (96 when 0); AWidth is not used. The image shares the list.
    THtImage* AsImage(int32_t AWidth, int32_t DPI) override;
    std::vector<uint8_t> AsMetaFileBytes() override { return {}; }

    THtMetaListRef Meta = std::make_shared<THtMetaList>();
};

class THtImageMetaClass : public THtImageClass {
public:
    using THtImageClass::THtImageClass;
    THtImage* NewInstance() const override;
};

// An image whose picture is a recorded list; Width and Height are the size it
// was recorded at. The base canvas's DrawImage replays it.
class THtImageMeta : public THtImage {
public:
    static const THtImageMetaClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtMetaListRef Meta;
};

class THtPagedExporter;

// The class object of the recording canvas: measuring, fonts and drawing
// objects are those of the reference class, so text is measured as it will
// be drawn.
class THtMetaCanvasClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;

    // HtFMXDefaultCanvasClass when set, else HtDefaultCanvasClass.
    virtual const THtCanvasClass* RefCanvas() const;

    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtBrushClass* BrushClass() const override { return Ref()->BrushClass(); }
    const THtPenClass* PenClass() const override { return Ref()->PenClass(); }
    const THtFontClass* FontClass() const override { return Ref()->FontClass(); }
    const THtImageClass* ImageClass() const override { return Ref()->ImageClass(); }
    const THtMatrixClass* MatrixClass() const override { return Ref()->MatrixClass(); }
    const THtPathClass* PathClass() const override { return Ref()->PathClass(); }
    const THtPageClass* PageClass() const override;
    const THtBitmapClass* BitmapClass() const override { return Ref()->BitmapClass(); }
    // Recorded text is replayed run by run, never as a layout.
    THtCanvasFlags GetFlags() const override;
    void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const override;
    void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const override;
    void GetFonts(rtl::TStrings* List) const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style,
                     float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const override;
    rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const override;
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;
    bool PointInPath(float x, float y, const THtPath* Path) const override;
    bool PointOnPath(float x, float y, const THtPath* Path, float w) const override;

private:
    // RefCanvas; raises when no reference class is chosen (and never answers itself).
    const THtCanvasClass* Ref() const;
};

// Draws nothing: every drawing call between BeginPaging and EndPaging becomes
// a record of the current page; calls outside paging are ignored.
class THtMetaCanvas : public THtCanvas {
public:
    static const THtMetaCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    using THtCanvas::THtCanvas;
    using THtCanvas::DrawRectangle;
    using THtCanvas::FillRectangle;

    // The list being recorded: the current page's, nil before BeginPaging.
    THtMetaList* List() const { return fList; }

    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void SaveState() override;
    void RestoreState() override;
    void IntersectClip(const TRectF& R) override;
    void IntersectClip(const THtPath* ClipPath) override;
    void DrawPath(const THtPen* Pen, const THtPath* Path) override;
    void FillPath(const THtBrush* Brush, const THtPath* Path) override;
    void DrawImage(THtImage* Image, const TRectF& R, float Opacity) override;
    void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) override;
    void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) override;
    void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R, int32_t AFirstChar,
                                    int32_t ALength, bool RTL, bool Ellipsis) override;
    void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor) override;
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                   const TElementBackground& Background, float Opacity, float Radius) override;
    // Fills the page-count placeholder "$$|$#" of every recorded text.
    void EndPaging() override;
    void NewPage(TCSSOrientation Orientation) override;

    // Feeds the pages to AExporter; EndDocument runs whatever happens.
    void ExportTo(THtPagedExporter* AExporter);

protected:
    THtMetaList* fList = nullptr;      // not owned: the current page's
    rtl::TObject* fCanvas = nullptr;  // for subclasses; not used here

private:
    // Shared copies of the fonts and images the records refer to, one per
    // source object, so that records outlive their owners.
    std::shared_ptr<THtFont> KeepFont(const THtFont* Font);
    std::shared_ptr<THtImage> KeepImage(THtImage* Image);
    void AddImageRec(THtMetaImageRec* Rec, THtImage* Image, const TRectF& R, float Opacity);
    std::vector<std::pair<const THtFont*, std::shared_ptr<THtFont>>> fFonts;
    std::vector<std::pair<const THtImage*, std::shared_ptr<THtImage>>> fImages;
};

class THtPagedExporterClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    // Abstract.
    virtual rtl::UString FileFormat() const;
};

// The base of writers of paged formats, fed page by page by ExportTo.
class THtPagedExporter : public rtl::TObject {
public:
    static const THtPagedExporterClass& StaticClass();
    const THtPagedExporterClass* ClassType() const override;

    THtPagedExporter() = default;

    int32_t Page() const { return fPage; }
    float PageWidthPixels() const { return FPageWidthPixels; }
    float PageHeightPixels() const { return FPageHeightPixels; }

    virtual void BeginDocument() = 0;
    virtual void EndDocument() = 0;
    // Counts the page and keeps its size; subclasses draw AMeta and answer false to stop.
    virtual bool RenderPage(const THtMetaList* AMeta, int32_t APageWidthPixels, int32_t APageHeightPixels);
    virtual void SavetoStream(rtl::TStream* AStream) = 0;
    // A file that could not be written completely is removed again.
    virtual void SavetoFile(const rtl::UString& AFileName);

protected:
    int32_t fPage = -1;
    float FPageWidthPixels = 0;
    float FPageHeightPixels = 0;
};

}  // namespace qmt
