// Inline SVG: the presentation style of SVG content, the svg element that
// stands as a replaced box in the page, and the groups and shapes below it,
// which paint themselves in the user space of their svg and answer hit tests.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>
#include "htmldraw.h"

namespace qmt {

void htsvg_Initialization();
void htsvg_Finalization();

enum THtTextAnchor : uint8_t { taStart, taEnd, taMiddle };
QMT_ENUM_NAMES(THtTextAnchor, "taStart", "taEnd", "taMiddle");

enum THtFillRule : uint8_t { frNonZero, frEvenOdd };
QMT_ENUM_NAMES(THtFillRule, "frNonZero", "frEvenOdd");

enum TSVGDominantBaseline : uint8_t { dbAuto, dbAlphabetic, dbCentral, dbMiddle };
QMT_ENUM_NAMES(TSVGDominantBaseline, "dbAuto", "dbAlphabetic", "dbCentral", "dbMiddle");

enum TSVGShapeRendering : uint8_t { srDefault, srCrispEdges };
QMT_ENUM_NAMES(TSVGShapeRendering, "srDefault", "srCrispEdges");

// A stroke dash pattern that would cut a shape's outline into more dashes
// than this is drawn solid: the rasteriser would take for ever.
constexpr double HtMaxSVGDashes = 100000;

// The computed style of every element of an SVG subtree: the CSS style plus
// the paint properties.
class TSVGElementStyle : public TElementStyle {
public:
    static const TElementStyleClass& StaticClass();
    const TElementStyleClass* ClassType() const override;

    TSVGElementStyle();

    void DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS) override;
    void SetPointers() override;
    bool Same(const TBaseElementStyle& S, bool LayoutOnly) const override;
    TTransform* CreateTransform() override;
    void Assign(const TBaseElementStyle& S) override;
    void Inherit(const TBaseElementStyle& S) override;
    void Reset() override;
    int32_t ApplyTransitions() override;

    // The setter of an animated fill opacity; it reaches the descendants
    // that have styles of their own.
    void SetFillOpacity(float Value);
    // The width a stroke is drawn with in user units: 1 when none is given,
    // 0 for a negative or broken one.
    float StrokeWidthPx() const;

    uint32_t Fill = 0xFF000000;
    uint32_t Stroke = 0x1FFFFFFF;  // 0 and $1FFFFFFF both mean no stroke
    uint32_t StopColor = 0;
    TMeasure StopOffset;
    TMeasure DX;
    TMeasure DY;
    TMeasure StrokeDashOffset;
    UString FillUrl;
    TMeasure StrokeWidth;
    float StrokeOpacity = 1;
    float FillOpacity = 1;
    float StopOpacity = 1;
    THtTextAnchor TextAnchor = taStart;
    THtFillRule FillRule = frNonZero;
    TSVGDominantBaseline DominantBaseline = dbAuto;
    std::vector<float> StrokeDashArray;

private:
    void ClearOriginKeywords();
};

class TSVGBaseElement;
class TSVGPathElement;

// The svg element: a replaced box whose content is drawn scaled from its
// viewBox into the box.
class TSVGElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    const THtmlNodeClass* GetElementClass(const UString& Tag, THtmlNode* ARoot) override;
    const TElementStyleClass* GetStyleClass() const override;
    float GetSurfaceLeft() const override;
    float GetSurfaceTop() const override;
    // The presentation attributes become declarations at once.
    void ParseAttributes(THtmlParser& HP) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    bool IsReplacedElement() const override { return true; }
    void TranslatePointtoChildren(rtl::TPointF& P) override;
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void CanvasClassChanged() override;
    void Draw(TFlow* Flow, int32_t ZIndex) override;
    bool InView() override;
    void ApplyUserSize() override;

    // Maps R from the children's user space to canvas coordinates.
    void TranslatetoCanvas(rtl::TRectF& R);
    // The path element of the clip-path element with that id in the
    // outermost svg's subtree; nil when there is none. Looked up afresh in
    // every paint, so that no link outlives a removed clip path.
    TSVGPathElement* ClipPathElement(const UString& Id);
    // Whether the viewBox has a usable size (both sides positive).
    bool HasViewBox() const { return ViewBox.Right > 0 && ViewBox.Bottom > 0; }

    std::unique_ptr<THtMatrix> fTranslateMatrix;
    bool fNested = false;
    rtl::TRectF ViewBox;  // min-x, min-y, width, height
    double VXRatio = 1, VYRatio = 1;
    TSVGShapeRendering ShapeRendering = srDefault;

private:
    // M := the mapping of the user space into canvas coordinates: the
    // viewBox origin off, the scale, then the offset of the content box.
    void BuildUserMatrix(THtMatrix& M, float OffsetX, float OffsetY) const;
    TSVGElement* Outermost();
    bool fViewBoxEmpty = false;  // a viewBox with a side of 0: nothing is drawn
    bool fClipMapValid = false;
    std::unordered_map<UString, TSVGPathElement*> fClipPaths;
};

// Every SVG element below svg: no CSS box of its own; its geometry comes
// from its style, and it paints in the user space of its svg.
class TSVGBaseElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    const TElementStyleClass* GetStyleClass() const override;
    void FindContainer() override;
    // The presentation attributes become declarations at once.
    void ParseAttributes(THtmlParser& HP) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    bool IsReplacedElement() const override { return true; }
    void GetTransformOrigin(float& X, float& Y) override;
    // The clip, then the children.
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    void CalcBoxes(TFlow* Flow) override;
    bool CalcLayout() override { return true; }

    // The brush of a url() fill; the gradients are not built yet, so none.
    virtual THtBrush* CreateRadialBrush() { return nullptr; }

    TSVGElementStyle* SVGStyle() const { return static_cast<TSVGElementStyle*>(fStyle); }
    TSVGElement* SVGContainer() const;
    // Paint rules.
    uint32_t BrushColor() const;
    uint32_t StrokeColor() const;
    bool HasFill() const;
    bool HasStroke() const;
    void CheckBrush(std::unique_ptr<THtBrush>& Brush);
    // OutlineLength: how long the shape's outline is, in user units; a dash
    // pattern that would cut it into too many dashes is dropped.
    void CheckPen(std::unique_ptr<THtPen>& Pen, double OutlineLength);

    TSVGPathElement* fClipPathElement = nullptr;  // the path of the clip path; refreshed every paint
    UString fClipPathId;
    rtl::TRectF fShapeRect;
    // Inside a clipPath or a gradient: a definition, neither painted nor hit.
    bool fNotRendered = false;

protected:
    // Whether the element paints in this pass: its own z-index, visible, rendered.
    bool PaintsIn(int32_t ZIndex) const;
    // Clips to the clip path when there is one; true when a state was saved.
    bool BeginClip();
    void EndClip(bool Saved);
    // X, Y mapped through the inverse of the element's own transform; false
    // when the transform cannot be inverted.
    bool ToUserSpace(float& X, float& Y);
    // Whether a hit test answers false at once: asked outside, not shown, or no point.
    bool Unhittable(float X, float Y, bool Outside) const;

private:
    float fOriginBase[2] = {0, 0};  // percentage bases of the transform origin
};

class TSVGAElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
};

class TSVGGElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;
};

class TSVGRectElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    // The shape, then the children, under the element's transform.
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;

    float fRX = 0, fRY = 0;
    bool fHasRX = false, fHasRY = false;

private:
    // The corner radii as drawn: a missing one is the other.
    void Radii(float& RX, float& RY) const;
    // The rectangle in user space; false when nothing is to be drawn.
    bool ShapeBounds(rtl::TRectF& R) const;
};

class TSVGEllipseElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    void CanvasClassChanged() override;
    void CalcBoxes(TFlow* Flow) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;

    std::unique_ptr<THtBrush> fBrush;
    std::unique_ptr<THtPen> fPen;
    float fRX = 0, fRY = 0;

protected:
    // fRX, fRY from the style.
    void ReadRadii();
};

class TSVGCircleElement : public TSVGEllipseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
};

class TSVGLineElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;

private:
    void EndPoints(float& X1, float& Y1, float& X2, float& Y2) const;
};

class TSVGPathElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttributes(THtmlParser& HP) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    void CanvasClassChanged() override;
    bool CalcStyle(TCSSStyleSheet* Styles) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;

    // Makes BasePath from SVG path data; data the reader rejects keeps the
    // path read up to the error.
    void ParsePath(const UString& APath);
    // The source data of BasePath ("d", or "M" and the points).
    virtual UString PathData() const;

    std::unique_ptr<THtBrush> fBrush;
    std::unique_ptr<THtPen> fPen;
    float fLastHitX = 0, fLastHitY = 0;
    bool fLastHit = false;
    bool fHitCached = false;
    std::unique_ptr<THtPath> BasePath;

private:
    // The outline length of the path data, worked out once when dashes ask for it.
    double OutlineLength();
    double fOutlineLength = -1;
};

class TSVGPolyLineElement : public TSVGPathElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    UString PathData() const override;
};

// A circle drawn by a host that registers it for a tag of its own; it paints nothing.
class TSVGArcElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void Draw(TFlow* Flow, int32_t ZIndex) override;
};

}  // namespace qmt
