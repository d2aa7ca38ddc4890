// The computed style of an element, and the built-in style sheet and value decoders.
#pragma once
#include "htmlcss/values.h"

namespace qmt {

class TCSSAnimation;   // the running key-frame animation of the cascade
class TCSSWeightList;  // the cascade's ordered declarations

class TCSSTransition : public rtl::TObject {
    QMT_DECLARE_CLASS(TCSSTransition)
public:
    int32_t Time = 0;    // ms
    int32_t Delay = -1;  // ms; -1 when not given
    uint32_t Color = 0;  // start values of the element layer
    float Float = 0;
    TCSSTiming Timing = tmEase;
};

// The class object of the computed styles: the styled node picks one.
class TElementStyleClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual TBaseElementStyle* Create() const;
};

class TBaseElementStyle : public rtl::TObject {
public:
    static const TElementStyleClass& StaticClass();
    const TElementStyleClass* ClassType() const override;

    TBaseElementStyle();
    ~TBaseElementStyle() override;
    // One record per element: made and freed with the tree's records.
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;
    TBaseElementStyle(const TBaseElementStyle&) = delete;
    TBaseElementStyle& operator=(const TBaseElementStyle&) = delete;

    // A layout pass reads these of every element: they come first and
    // together, so that a pass touches few cache lines of each style.
    TStyledHTMLNode* fElement = nullptr;
    TBaseSurface* fSurface = nullptr;
    THtBorder* fBorder = nullptr;
    TTransform* Transform = nullptr;
    float IntFontSize = 0;
    float Zoom = 1;
    THAlign HAlign = thInherit;
    TVAlign VAlign = vaBaseLine;
    TDisplayStyle fDisplay = dsInline;
    TFloat Float = fNone;
    TElementPosition fPosition = epStatic;
    TElementOverflow OverflowX = eoVisible, OverflowY = eoVisible;
    TWhiteSpace WhiteSpace = wsNormal;
    TCSSWordWrap WordWrap = wwNormal;
    TCSSTextTransform TextTransform = cttNone;
    TBoxSizing BoxSizing = bsContentbox;
    TCSSDirection Direction = cdLTR;
    TCSSPageBreak PageBreakBefore = pbAuto, PageBreakAfter = pbAuto, PageBreakInside = pbAuto;
    TElementClears Clear;
    THtMeasureRect Margin;
    THtMeasureRect Padding;
    TMeasure Width, Height, MinHeight, MaxHeight, MinWidth, MaxWidth, LineHeight, FontSize, TextIndent;
    uint32_t fTextColor = 0;
    uint32_t TextDecorationColor = 0;
    float fOpacity = 1;
    // Positioned boxes and text read these.
    TMeasure Left, Top, Right, Bottom, LetterSpacing;
    THtFontStyles TextStyle;
    // Painting, tables, editing, transitions and printing.
    TMeasure BorderSpacingX, BorderSpacingY;
    TElementBackground* fBackground = nullptr;
    TBaseElementStyle* Old = nullptr;
    TBorderCollapse BorderCollapse = bcSeparate;
    int32_t ZIndex = 0;  // a CSS z-index n is kept as n + 10
    TListStyleType ListStyleType = lstCircle;
    TFlexDirection FlexDirection = fdRow;
    int32_t StyleCounter = 0;
    TElementCursor ElementCursor = ecAuto;
    uint32_t fBorderColor = 0;
    float fBorderRadius = 0;  // the top-left radius in pixels as last applied
    TElementResize Resize = erNone;
    TCSSDraggable Draggable = dgFalse;
    TCSSTextOverflow TextOverflow = toClip;
    TCSSTableLayout TableLayout = tlAuto;
    TCSSVisibility Visibility = cvVisible;
    TCSSAppearance Appearance = caNone;
    float BGTransitionProgress = 1;
    bool ContentEditable = false;
    TCSSPseudo CurrentPC;
    TFastStringList* Transitions = nullptr;  // property name -> TCSSTransition; sorted, owning
    TCSSAnimation* Animation = nullptr;      // owned; Assign leaves it alone
    int32_t TransitionDelay = 0;  // ms
    UString FontName;
    UString RunningBlock;
    TBoxReflect* BoxReflect = nullptr;
    TElementShadow* BoxShadow = nullptr;
    TElementShadow* TextShadow = nullptr;
    TCSSPointerEvents PointerEvents = peAuto;
    int32_t Page = 0;

    virtual void DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS);
    virtual void SetPointers();
    virtual bool Same(const TBaseElementStyle& S, bool LayoutOnly) const;
    virtual TTransform* CreateTransform();
    virtual void Assign(const TBaseElementStyle& S);
    virtual void Inherit(const TBaseElementStyle& S);
    virtual void Reset();

    TStyledHTMLNode* Element() const { return fElement; }
    void SetElement(TStyledHTMLNode* Value);
    THtBorder* BorderObject() const { return fBorder; }
    THtBorder* CreateBorder();
    PHtBorderStyle Border(int32_t Index);
    TElementBackground* Background();
    TElementBackground* GetBackground() { return Background(); }
    TElementShadow* CreateTextShadow();
    TElementShadow* CreateBoxShadow();
    // The style's animation, made on first call (one iteration); marked Present.
    TCSSAnimation* CreateAnimation();

    TDisplayStyle Display() const { return fDisplay; }
    TElementPosition Position() const { return fPosition; }
    uint32_t TextColor() const { return fTextColor; }
    uint32_t BorderColor() const { return fBorderColor; }
    float Opacity() const { return fOpacity; }
    void SetBorderColor(uint32_t Value);
    void SetBorderRadius(float Value);
    void SetBackgroundColor(uint32_t Value);
    void SetShadowColor(uint32_t Value);
    void SetZoom(float Value);
    void SetOpacity(float Value);

    bool ApplyPseudoClass(TCSSPseudoClass PClass, bool Add);
    THAlign Align() const;
    THAlign GetAlign() const { return Align(); }
    // Align with the text-align found by the caller in place of the walk up
    // the parents (thStart when none is set).
    THAlign AlignFrom(THAlign Found) const;
    bool BorderPresent() const;
    bool BackgroundPresent() const;
    bool NoShadow() const;
    int32_t MaxBorderRadiusX() const;
    int32_t MaxBorderRadiusY() const;
    int32_t MaxBorderRadius() const;
    bool BorderOneStyle() const;
    bool BorderOneRadius(int32_t RX, int32_t RY) const;
    void SetSolidBorder(int32_t AWidth, uint32_t AColor);
    rtl::TRect ScaleRect(const rtl::TRect& R) const;
    // The surface's scale factor; 1 without a surface or for a scale of 0 or less.
    float ScaleFactor() const;
    // Applies one declaration of the cascade through its Proc.
    void ApplyCSSValue(TCSSValue& V, const THtColorConversionProc& Conversion = {});
    // Applies the cascade's declarations first to last: later ones overwrite.
    void ApplyValue(const TCSSWeightList& WL);

    // Property dispatch.
    void DoApplyDisplay(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyBackground(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyColor(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyFontFamily(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyFontSize(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyMargins(const TCSSValue& V, TCSSTokenSequence& TS);
    void DoApplyPaddings(const TCSSValue& V, TCSSTokenSequence& TS);
    void DecodeMargins(const UString& Name, TCSSTokenSequence& TS);
    void DecodePaddings(const UString& Name, TCSSTokenSequence& TS);
    void DecodeFont(const UString& Name, TCSSTokenSequence& TS);
    void AddAnimation(TCSSTokenSequence& TS);
    void AddTransition(TCSSTokenSequence& TS);
    static void FamilytoFont(UString& Name);

private:
    void BindMeasures();
    static bool CompareMeasures(const TMeasure& A, const TMeasure& B);
    void ResetPixelCaches();
    void DecodeSides(THtMeasureRect& R, const UString& Name, UStringView Shorthand, TCSSTokenSequence& TS);
};

// --- Property dispatch of the computed style

// --- Built-in style sheets and value decoders

// A named paper size in millimetres.
struct TPageSize {
    UString Name;
    int32_t Width = 0;
    int32_t Height = 0;
};
extern const std::array<TPageSize, 13> PageSizes;

// The process-wide default sheet, made and parsed on first use under
// HtCSSSection (the unit must have started); afterwards only read. Its rules
// have weight 0 and the creation indices 1, 2, 3 ... in text order.
TCSSStyleSheet* HTML4StyleSheet();
// The default sheet's text as parsed.
const UString& HTML4StyleSheetText();

// The pixel size of a font element's size attribute ("3", "+1", "12pt").
int32_t DecodeFontSize(UStringView s);

}  // namespace qmt
