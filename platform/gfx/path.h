// Paths of their own, independent of any context: figures of lines and cubic
// Béziers in user coordinates, with the fill mode that filling and clipping use.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include "gfxtypes.h"

namespace qmt::gfx {

enum TFillMode : uint8_t { fmAlternate, fmWinding };  // even-odd, non-zero winding
enum TPathVerb : uint8_t { pvMoveTo, pvLineTo, pvCurveTo, pvClose };
enum TLineJoin : uint8_t { ljMiter, ljBevel, ljRound };
enum TLineCap : uint8_t { lcFlat, lcSquare, lcRound };

// How a path is stroked. Dashes are lengths in user units (on, off, on, ...).
struct TStrokeStyle {
    double Width = 1;
    TLineJoin Join = ljMiter;
    TLineCap Cap = lcFlat;
    double MiterLimit = 10;
    std::vector<double> Dashes;
    double DashOffset = 0;
    // Whether cairo can use it: finite, width >= 0, dashes non-negative and not all zero.
    bool IsValid() const;
};

class TPath {
public:
    // Each builder refuses non-finite coordinates (returns false, path unchanged).
    bool MoveTo(double x, double y);
    // Without a current point these start a figure at their first point.
    bool LineTo(double x, double y);
    bool CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    bool QuadTo(double x1, double y1, double x2, double y2);
    // Elliptical arc of the ellipse inscribed in box, from startDeg sweeping
    // sweepDeg (degrees, clockwise, y down; angles are true angles on the
    // ellipse). Joined to an open figure by a line, else starts a new one.
    bool ArcTo(const TRectD& box, double startDeg, double sweepDeg);
    void Close();

    bool AddRect(const TRectD& r);
    bool AddEllipse(const TRectD& box);
    // Corner radii are clamped to half the sides.
    bool AddRoundRect(const TRectD& r, double rx, double ry);
    void Append(const TPath& other);
    void Clear();

    TFillMode FillMode() const { return FFillMode; }
    void SetFillMode(TFillMode m) { FFillMode = m; }
    bool IsEmpty() const { return FVerbs.empty(); }
    std::optional<TPointD> CurrentPoint() const;

    // One point per pvMoveTo/pvLineTo, three per pvCurveTo, none per pvClose.
    const std::vector<TPathVerb>& Verbs() const { return FVerbs; }
    const std::vector<TPointD>& Points() const { return FPoints; }

    // Tight bounds of the geometry after the matrix (curve extrema included);
    // empty rectangle for an empty path.
    TRectD Bounds(const TMatrix& m = {}) const;
    // Refuses a non-finite matrix.
    bool Transform(const TMatrix& m);
    bool ContainsPoint(TPointD p) const;  // inside the fill, by the fill mode
    bool StrokeContains(TPointD p, const TStrokeStyle& style) const;

private:
    void EnsureFigure();
    std::vector<TPathVerb> FVerbs;
    std::vector<TPointD> FPoints;
    TFillMode FFillMode = fmAlternate;
    bool FOpen = false;          // a figure has been started and not closed
    TPointD FStart, FCurrent;    // start and current point of the figure
};

}  // namespace qmt::gfx
