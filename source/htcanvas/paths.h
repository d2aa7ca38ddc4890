// Paths of the canvas: the abstract path and the path that records its segments.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "htcanvas/matrices.h"
#include "rtl/enums.h"
#include "rtl/ustring.h"

namespace qmt {

class THtCanvas;
class THtPen;
class THtCustomPath;

using TPointFArray = std::vector<TPointF>;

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

}  // namespace qmt
