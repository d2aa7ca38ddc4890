// The SVG writer: SVG fragments with locale-independent numbers.
#pragma once
#include <cstdint>
#include "htutils.h"
#include "rtl/ustring.h"

namespace qmt {

class THtPen;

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
    // Value with at most Decimals (2 or 4) decimals, as FormatWidth or FormatNumber write it.
    THtSVGWriter& AddRounded(float Value, int Decimals);
    // One space, Name, "=", and Value in double quotes.
    THtSVGWriter& AddAttr(rtl::UStringView Name, rtl::UStringView Value);
    THtSVGWriter& FillAndStroke(uint32_t Fill, uint32_t Stroke, float StrokeWidth);
};

}  // namespace qmt
