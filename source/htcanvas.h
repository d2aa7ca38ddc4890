// The abstract canvas and its geometric objects: affine matrices, paths (with
// the SVG path-data reader and a recorded path), pages of paged output, and
// the SVG text writer the recorded path and the SVG back-end write with.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/object.h"
#include "rtl/types.h"
#include "rtl/ustring.h"

namespace qmt {

class THtCanvas;
class THtPen;
class THtImage;
class THtCustomPath;

using TPointFArray = std::vector<TPointF>;

// Page orientation of printing and paged output.
enum TCSSOrientation : uint8_t { coPortrait, coLandscape, coDefault };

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

}  // namespace qmt
