// Form and frame elements: inputs, check boxes, radios, buttons and labels
// (drawn by the library, or live controls of the host window), frame sets
// and frames, field sets and comments; the unit registers them for their tags.
#pragma once
#include <cstdint>
#include <vector>
#include "htmldraw.h"
#include "vcl/listboxes.h"

namespace qmt::vcl {
class TWinControl;
class TComboBox;
class TMemo;
}

namespace qmt {

void htclasses_Initialization();
void htclasses_Finalization();

// --- Frames

// A frame keeps its src as content text; fetching and showing it is the host's.
class TFrameElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void ParseAttribute(const UString& Param, const UString& Value) override;
    // The style walk of the tree calls this for each element once its style is made.
    void StyleFinished() override;
    bool MouseMove(int32_t X, int32_t Y, rtl::TShiftState State, bool Handled, int32_t ZIndex,
                   bool Outside) override;
};

// Frame sizes along rows or columns, from the rows or cols attribute.
class TFrameSetElement : public TFrameElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void ParseAttribute(const UString& Param, const UString& Value) override;

    void DecodeRows(const UString& Value, bool AIsRows);
    void CalcSizes();
    // Index among the frame children, -1 when F is none of them.
    int32_t FrameIndex(const TElement* Frame) const;
    int32_t FrameSize(const TElement* Frame) const;
    int32_t FrameLeft(const TElement* E) const;
    // E dragged to W (columns) or h (rows): the next frame gives or takes the difference.
    void UpdateSize(const TElement* E, int32_t W, int32_t h);

    std::vector<TMeasure> Rows;
    std::vector<int32_t> Sizes;
    bool IsRows = false;
};

// --- Field sets and comments

class TFieldSetElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;

    TElement* Legend = nullptr;  // set by a host; not owned
};

// Stays in the tree (and in saved HTML) but takes no space.
class THtCommentElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void AfterConstruction() override;
    void StyleFinished() override;
};

// --- Form elements

// A control an element owns and frees; its owner (the host) may free it
// first, and then the holder forgets it.
class THeldControl {
public:
    THeldControl() = default;
    THeldControl(const THeldControl&) = delete;
    THeldControl& operator=(const THeldControl&) = delete;
    ~THeldControl() { Reset(); }
    vcl::TWinControl* get() const { return FControl; }
    // Takes C, freeing the one held before.
    void Set(vcl::TWinControl* C);
    void Reset();

private:
    vcl::TWinControl* FControl = nullptr;
    std::unique_ptr<rtl::TFreeWatch> FLink;
};

class TBaseInputElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    bool IsReplacedElement() const override { return true; }

    virtual UString GetValue() { return UString(); }
    virtual void SetValue(const UString& Value) { (void)Value; }
    virtual bool GetDisabled() { return false; }
    virtual void SetDisabled(bool Value) { (void)Value; }
    virtual UString GetDisplayValue() { return GetValue(); }

    UString Value() { return GetValue(); }
    UString DisplayValue() { return GetDisplayValue(); }
    bool Disabled() { return GetDisabled(); }
};

enum TInputType : uint8_t { itText, itCheck, itRadio, itButton };
QMT_ENUM_NAMES(TInputType, "itText", "itCheck", "itRadio", "itButton")

class TInputElement : public TBaseInputElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void ParseAttribute(const UString& Param, const UString& Value) override;
    void StyleChanged() override;
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void FillBackground() override;
    void StyleFinished() override;
    void CalcBoxes(TFlow* Flow) override;
    void BeforeDocumentPaint() override;
    void Focus() override;
    void DoMouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, rtl::TShiftState Shift) override;
    void MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, rtl::TShiftState Shift,
                   bool Outside) override;
    UString GetValue() override;
    void SetValue(const UString& Value) override;
    bool GetDisabled() override;
    void SetDisabled(bool Value) override;

    // The edit field (TEdit or TDateTimePicker) of a text input on screen, made once.
    void CreateEdit();
    // The edit's font and colours from the style.
    void CheckFont();
    vcl::TWinControl* Edit() const { return fEdit.get(); }
    // The edit lost the focus: "blur".
    void OnExit();

    bool Checked() const { return Flags.Contains(efChecked); }
    void SetChecked(bool Value);
    // The caption of a button.
    UString Caption() const;
    // "change" at once, the style for the change, the value into its attribute, a repaint.
    void OnChange();
    // pcValid or pcInvalid of a text input from its value and required.
    void UpdateValidity();

    TInputType InputType = itText;
    float RealScale = 1;

private:
    void ApplyChecked(bool Value, bool Notify);
    bool IsPassword() const;
    THeldControl fEdit;
    bool fDisabled = false;
    bool fInChange = false;  // a "change" handler that sets the value does not come back here
};

// A list box whose items are HTML fragments, each laid out and drawn as a
// small document of its own.
class TInternalListBox : public vcl::TListBox {
    QMT_DECLARE_CLASS(TInternalListBox)
public:
    explicit TInternalListBox(rtl::TComponent* AOwner);

    float SurfaceScale = 1;
    // The document of the select: its canvas class and its local-file rule.
    THtDocument* Document = nullptr;  // not owned

protected:
    void PaintWindow(vcl::TCanvas* ACanvas) override;
    void DrawItem(int32_t Index, rtl::TRect Rect, vcl::TOwnerDrawState State) override;
    void MeasureItem(int32_t Index, int32_t& Height) override;
    // WM_ERASEBKGND: the area below the last item; result 1.
    void WMEraseBkgnd(vcl::TMessage& Message);

private:
    // A document of the item's text laid out to the client width; nil on failure.
    std::unique_ptr<THtDocument> ItemDocument(int32_t Index, bool Selected);
    // Fills the client area below the last item with the control's colour.
    void FillBelowItems(vcl::TCanvas* ACanvas);
};

// A drop-down list (no size) or a list box (size); without a control it
// prints its display value.
class TSelectElement : public TBaseInputElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void AfterParse() override;
    void SetInnerHTML(const UString& s) override;
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void BeforeDocumentPaint() override;
    void CalcBoxes(TFlow* Flow) override;
    void StyleFinished() override;
    void Focus() override;
    UString GetValue() override;
    void SetValue(const UString& Value) override;
    bool GetDisabled() override;
    void SetDisabled(bool Value) override;
    UString GetDisplayValue() override;

    // A shown text past the keys: its key is empty.
    void AddString(const UString& s);
    // A list selects its last item; nothing for a combo.
    void ScrolltoBottom();
    void CalcDefaultWidth();
    void CreateControl();
    void LoadItemstoControl();
    void UpdateControlWidth();
    void OnChange();
    // The combo box or the list box, nil while none is made.
    vcl::TWinControl* Control() const { return fControl.get(); }

    // Each option's value attribute (the option as object) and its text.
    rtl::TStringList fKeys, fValues;
    int32_t DefaultSelectedIndex = -1;
    int32_t DefaultWidth = 0;

private:
    // The text a combo shows for item i: the option's inner text.
    UString PlainText(int32_t i) const;
    THeldControl fControl;
    vcl::TComboBox* Combo() const;
    TInternalListBox* ListBox() const { return dynamic_cast<TInternalListBox*>(fControl.get()); }
    bool fIsCombo = true;
    bool fInChange = false;
};

class TTextAreaElement : public TBaseInputElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void BeforeDocumentPaint() override;
    void CalcBoxes(TFlow* Flow) override;
    void Focus() override;
    UString GetValue() override;
    void SetValue(const UString& Value) override;
    bool GetDisabled() override;
    void SetDisabled(bool Value) override;

    void CreateControl();
    void OnChange();
    vcl::TMemo* Control() const;

private:
    THeldControl fMemo;
    int32_t fCols = 0, fRows = 0;
    bool fInChange = false;
};

// Clicks and hovering pass on to the input it names (for) or holds.
class THtLabelElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    void StyleChanged() override;
    bool MouseMove(int32_t X, int32_t Y, rtl::TShiftState State, bool Handled, int32_t ZIndex,
                   bool Outside) override;
    void MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, rtl::TShiftState Shift,
                   bool Outside) override;

    TElement* Target();
};

}  // namespace qmt
