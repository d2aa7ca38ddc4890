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
    uint32_t StopColor = 0xFF000000;  // black, SVG's initial stop colour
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
    // The first node whose id is Id in the outermost svg's subtree, else
    // (WholeDocument) in the whole document; nil when none. One walk a
    // paint finds every id; outside painting each call walks afresh.
    THtNode* FindById(const UString& Id, bool WholeDocument);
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
    // The maps of ids, made anew when they are not valid for this paint.
    void MapIds();
    bool fViewBoxEmpty = false;  // a viewBox with a side of 0: nothing is drawn
    bool fClipMapValid = false;  // fClipPaths and fIds
    std::unordered_map<UString, TSVGPathElement*> fClipPaths;
    std::unordered_map<UString, THtNode*> fIds;
    bool fDocumentIdsValid = false;
    std::unordered_map<UString, THtNode*> fDocumentIds;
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

    // The gradient brush of the url() fill, of the document's canvas class;
    // nil when the fill names no gradient of the svg. The caller owns it.
    THtBrush* CreateRadialBrush();
    // The matrix of a transform list, of the document's canvas class; nil
    // for an empty list. The caller owns it.
    THtMatrix* CreateTransformMatrix(const UString& Value);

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
    // What the gradient brush CheckBrush keeps was made for: the url and the
    // shape's bounds (bounding-box units measure them).
    UString fBrushUrl;
    rtl::TRectF fBrushBounds;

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

    void CanvasClassChanged() override;

    float fRX = 0, fRY = 0;
    bool fHasRX = false, fHasRY = false;
    // Kept between paints: a gradient brush is costly to make.
    std::unique_ptr<THtBrush> fBrush;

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

// text and tspan: the text is laid out on one line by the line builder of
// the layout (a text element's own flow, which its tspans share), then
// placed by x, y, dx, dy and the text anchor; y is the first line's baseline.
class TSVGTextElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void CalcBoxes(TFlow* Flow) override;
    void Draw(TFlow* Flow, int32_t ZIndex) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;

    // Whether this is a text element (not a tspan).
    bool IsTextRoot() const { return fTag == u"text"; }

private:
    // Places the flow's blocks once the lines are built.
    void PlaceBlocks(TFlow* Flow);
};

// image: a picture of the document's image cache drawn at x, y in the size
// that width and height give it (one of them alone keeps the aspect ratio).
class TSVGImageElement : public TSVGBaseElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void CanvasClassChanged() override;
    void Draw(TFlow* Flow, int32_t ZIndex) override;
    void CalcBoxes(TFlow* Flow) override;
    // Draws the picture with its top-left at R's.
    virtual void DrawImage(const rtl::TRectF& R);

    // The picture through the document's image lookup; an image that cannot
    // be had clears Url, so it is not asked for again.
    void LoadImage();
    // ContentWidth and ContentHeight from the picture and the style.
    void CalcImageSize();
    // The next frame of an animated picture; whether the frame changed.
    bool NextFrame(int32_t StepTime);

    UString Url;
    THtImage* HI = nullptr;  // the document cache's; not owned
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
