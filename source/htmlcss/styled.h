// The styled node: an element of the tree with its style, classes and own style sheet.
#pragma once
#include "htmlcss/style.h"

namespace qmt {

// State flags of a styled node; a 32-bit set.
enum TElementFlag : uint8_t {
    efDrag, efDragMoved, efHasFloatElements, efHasAnimatedImages, efHSizeTracking, efVSizeTracking,
    efPBBeforeProcessed, efPBAfterProcessed, efPBInsideProcessed, efDrawn, efCompletelyDrawn,
    efSelfStyleProcessed, efDesignerSelected, efChecked, efMultiClass, efLineBreak, efNeedRecalc,
    efHasBlockElements, efHasBackground, efHasBorder, efVisible, efStyleCalculated, efHasCounters,
    efHasOutOfFlowElements, efText, efSpellChecked,
    // The element and everything below it are styled and stay so on a
    // restyle that changes nothing above them.
    efSubtreeStyled
};
QMT_ENUM_NAMES(TElementFlag, "efDrag", "efDragMoved", "efHasFloatElements", "efHasAnimatedImages",
    "efHSizeTracking", "efVSizeTracking", "efPBBeforeProcessed", "efPBAfterProcessed", "efPBInsideProcessed",
    "efDrawn", "efCompletelyDrawn", "efSelfStyleProcessed", "efDesignerSelected", "efChecked", "efMultiClass",
    "efLineBreak", "efNeedRecalc", "efHasBlockElements", "efHasBackground", "efHasBorder", "efVisible",
    "efStyleCalculated", "efHasCounters", "efHasOutOfFlowElements", "efText", "efSpellChecked",
    "efSubtreeStyled")
using TElementFlags = rtl::TSet<TElementFlag, 32>;

// Which sizes of a box are known before its content is laid out: fixed ones
// do not depend on layout at all, definite ones are known beforehand.
enum TCSSSizeFlag : uint8_t {
    sfFixedWidth, sfDefiniteWidth, sfFixedOuterDelta, sfDefiniteOuterDelta, sfFixedMinWidth,
    sfDefiniteMinWidth, sfFixedMaxWidth, sfDefiniteMaxWidth, sfFixedHeight, sfDefiniteHeight,
    sfFixedOuterVDelta, sfDefiniteOuterVDelta, sfFixedMinHeight, sfDefiniteMinHeight, sfFixedMaxHeight,
    sfDefiniteMaxHeight, sfGrowToContainer
};
QMT_ENUM_NAMES(TCSSSizeFlag, "sfFixedWidth", "sfDefiniteWidth", "sfFixedOuterDelta", "sfDefiniteOuterDelta",
    "sfFixedMinWidth", "sfDefiniteMinWidth", "sfFixedMaxWidth", "sfDefiniteMaxWidth", "sfFixedHeight",
    "sfDefiniteHeight", "sfFixedOuterVDelta", "sfDefiniteOuterVDelta", "sfFixedMinHeight",
    "sfDefiniteMinHeight", "sfFixedMaxHeight", "sfDefiniteMaxHeight", "sfGrowToContainer")
using TCSSSizeFlags = rtl::TSet<TCSSSizeFlag, 32>;

struct TCSSCounter {
    UString Name;
    int32_t Value = 0;
};

class TBlockFloats;

// The sides of a box in fractional pixels as its rectangles take them
// (top, right, bottom, left): a border side without a line style is 0.
struct THtBoxSides {
    float Margin[4] = {};
    float Border[4] = {};
    float Padding[4] = {};
};

// A selector query: the first section of the query text read as a rule.
class TJQueryProcessor : public rtl::TObject {
public:
    explicit TJQueryProcessor(const UString& Query);
    ~TJQueryProcessor() override;
    TJQueryProcessor(const TJQueryProcessor&) = delete;
    TJQueryProcessor& operator=(const TJQueryProcessor&) = delete;
    TCSSSection* Section = nullptr;  // owned; nullptr when the query is no selector
};

// The HTML element that carries style: computed style, inline sheet,
// class hashes, flags, counters, boxes and its float map.
class TStyledHTMLNode : public TCSSMatchNode {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TStyledHTMLNode() = default;
    ~TStyledHTMLNode() override;

    // Selector matching.
    const TClassesArray& CSSClasses() const override { return fClassHashes; }
    bool MultiClass() const override { return Flags.Contains(efMultiClass); }
    TCSSPseudo CurrentPC() const override;

    // Replaced operations of the plain node.
    IHtNodeListPtr GetJQueryList(const UString& Query, bool FirstOnly) override;
    void SetAttribute(const UString& Name, const UString& Value) override;
    THtmlNode* InternalParse(THtmlParser& HP) override;
    void SetOuterHTML(const UString& Value) override;
    void SetStyleClass(const UString& Value) override;
    THtmlNode* CheckTagOrder(const UString& Tag, THtmlNode* ARoot) override;
    UString GetInnerText() override;
    void CSS(const UString& Declarations) override;
    void AddClass(const UString& CSSClass) override;
    void RemoveClass(const UString& CSSClass) override;
    bool HasClass(const UString& CSSClass) override;
    // Presentational attributes take effect as the parser hands them over.
    void ParseAttributes(THtmlParser& HP) override;

    // New virtual operations. The element of the layout overrides the
    // position and drawing questions; a lone styled node answers from its boxes.
    virtual rtl::TRectF* GetDrawRect() { return &BorderRect; }
    virtual void SetUserWidth(int32_t Value) { FUserWidth = Value; }
    virtual void CreateStyle();
    virtual const TElementStyleClass* GetStyleClass() const;
    virtual float GetRealLeft() const;
    virtual float GetRealTop() const;
    virtual float GetSurfaceLeft() const { return GetRealLeft(); }
    virtual float GetSurfaceTop() const { return GetRealTop(); }
    virtual void FindContainer();
    // A node that moves takes its subtree's percentage bases and containers
    // along: they pointed into the old ancestors, which may be freed next.
    void SetParent(THtNode* Value) override;
    void RebindSubtree();
    // The children's lengths measured against this node's style (a font size
    // in percent or em) follow it when the style is replaced or freed.
    void RebindChildStyles();
    virtual void SetContainer() {}
    virtual void ResetStyle();
    virtual UString GetCSSContent(const UString& s) { return s; }
    virtual void ClearSelfStyleSheet();
    virtual TStyledHTMLNode* RootNodeElement();
    virtual bool QuirksMode() const { return false; }
    // The border rectangle, inner width and inner height from the outer rectangle.
    virtual void CalcRects();
    virtual int32_t VScrollBarWidth() const { return 0; }
    virtual void ParseAttribute(const UString& Param, const UString& Value);
    virtual void StyleChanged() {}
    virtual rtl::TRectF Rects(int32_t Line) const;
    virtual bool RelativeWidth() const;
    virtual int32_t StartLine() const { return 0; }
    virtual int32_t EndLine() const { return 0; }
    virtual bool Visible() const { return Flags.Contains(efVisible); }
    virtual bool IsText() const { return false; }
    virtual bool IsReplacedElement() const { return false; }
    virtual int32_t StyleHeight() const;

    // Properties.
    TBaseElementStyle* BaseStyle() const { return fStyle; }
    void SetBaseStyle(TBaseElementStyle* Value);
    TBlockFloats* FloatMap() { return GetFloatMap(); }
    TBlockFloats* GetFloatMap();
    bool HasFloatMap() const { return fFloatMap != nullptr; }
    float RealLeft() const { return GetRealLeft(); }
    float RealTop() const { return GetRealTop(); }
    float SurfaceLeft() const { return GetSurfaceLeft(); }
    float SurfaceTop() const { return GetSurfaceTop(); }
    int32_t PageX() const { return GetPageX(); }
    int32_t PageY() const { return GetPageY(); }
    int32_t UserWidth() const { return FUserWidth; }
    int32_t UserHeight() const { return FUserHeight; }
    void SetUserHeight(int32_t Value) { FUserHeight = Value; }
    const UString& VirtualSelfStyle() const { return fVirtualSelfStyle; }
    TStyledHTMLNode* StyledParent() const { return dynamic_cast<TStyledHTMLNode*>(fParent); }

    // Style and classes.
    void GetClassesHashes();
    void AddVirtualCSS(const UString& css);
    void AddVirtualCSS2(const UString& CSSName, const UString& CSSValue);
    void AddCSS(const UString& css, bool UpdateStyleAttr = false, int32_t AWeight = 0);
    void ClearCSS(const UString& PropName, bool UpdateStyleAttr = false);
    void UniqueSelfStyle();
    // A private inline sheet of the style attribute and the presentational
    // declarations, both at the inline weight: what the style computation uses.
    TCSSStyleSheet* MakeSelfStyleSheet() const;
    void ResetCSSCounter(TCSSTokenSequence& TS);
    void IncrementCSSCounter(const UString& Name);
    static UString ListCountertoString(TListStyleType T, int32_t Value);
    static UString IntToRoman(int32_t Value);
    uint32_t BackgroundColor() const;
    void DebugPrint(const UString& Offset, rtl::TStrings* L);

    // Tree queries and tests.
    IHtNodeListPtr JQuery(const UString& Query, bool FirstOnly = false);
    void JQuery(const UString& Query, const THtNodeProcRef& Proc);
    bool RelativeHeight() const;
    bool OutofFlow() const;
    bool InFlow() const { return !OutofFlow(); }
    bool IsRunning() const;
    bool IsBlock() const;
    bool IsBlockOrInlineBlock() const;
    bool IsBlockContainer() const;
    bool IsAbsoluteContainer() const;
    TStyledHTMLNode* AbsoluteParent() const;
    TStyledHTMLNode* BlockContainer() const;
    TStyledHTMLNode* NearestBlockParent() const;
    THtNode* FirstNonEmptyChild() const;
    THtNode* LastNonEmptyChild() const;
    bool SameLine(const TStyledHTMLNode* E) const;
    bool IsLineBreak() const { return Flags.Contains(efLineBreak); }
    void SetFlag(TElementFlag Flag, bool Value, bool RecursiveUp = false, bool RecursiveDown = false,
                 const TStyledHTMLNode* StopElement = nullptr);

    // Box geometry.
    THtBoxSides BoxSides() const;
    // CalcRects with the sides given.
    void CalcRectsOf(const THtBoxSides& Sides);
    rtl::TRectF InnerRect() const;
    // InnerRect().Left, without the other three sides.
    float InnerLeft() const;
    rtl::TRectF PaddingRect() const;
    float CalcWidth() const { return OuterRect.Width(); }
    float CalcHeight() const { return OuterRect.Height(); }
    void OffsetRects(int32_t dx, int32_t dy);
    int32_t InnerDeltaX() const;
    int32_t InnerDeltaY() const;
    int32_t OuterDeltaX() const;
    int32_t OuterDeltaY() const;
    float GetLeftDelta() const;
    float GetTopDelta() const;
    int32_t RightDelta() const;
    int32_t TopBorder() const;
    int32_t BottomBorder() const;
    int32_t GetPageX() const;
    int32_t GetPageY() const;
    void RTLInc(int32_t& X, int32_t Value) const;
    void CalcSizeFlags(bool Reset);
    void GrowtoContainer();
    bool MarginCollapsible(int32_t Side) const;
    bool MarginCollapsibleSibling(int32_t Side) const;
    THtNode* PreviousMarginElement() const;
    int32_t GetLeft(int32_t y1, int32_t y2) const;
    int32_t GetRight(int32_t y1, int32_t y2) const;
    int32_t GetLeftClearTop(const TStyledHTMLNode* LastElement = nullptr) const;
    int32_t GetRightClearTop(const TStyledHTMLNode* LastElement = nullptr) const;

    // What only styling, scripts and painting read comes first, after the
    // node's strings; what a layout pass reads of every element follows,
    // next to the element's own layout fields.
    UString fVirtualSelfStyle;
    TClassesArray fClassHashes;
    TCSSStyleSheet* SelfStyleSheet = nullptr;  // owned unless RefCounter is not 0
    std::vector<TCSSCounter> Counters;
    int64_t Index = 0;  // document order, the value x 10000
    TBaseElementStyle* fStyle = nullptr;  // owned
    TBlockFloats* fFloatMap = nullptr;    // owned; made on first read of FloatMap
    TStyledHTMLNode* Container = nullptr;
    TStyledHTMLNode* Before = nullptr;
    TStyledHTMLNode* After = nullptr;
    TElementFlags Flags;
    TCSSSizeFlags SizeFlags;
    rtl::TRectF OuterRect;
    rtl::TRectF BorderRect;
    float ContentWidth = 0, ContentHeight = 0;
    float InnerWidth = 0, InnerHeight = 0;
    float VDelta = 0;
    float LeftDelta = 0, TopDelta = 0;
    int32_t FUserWidth = 0, FUserHeight = 0;
    int32_t StartPage = 0;

private:
    void ReplaceSelfStyleSheet(TCSSStyleSheet* S);
    void RewriteStyleAttribute();
    void QueryWalk(const TCSSSection* Section, THtNodeList* List, bool FirstOnly);
};

}  // namespace qmt
