// Form and frame elements: inputs, check boxes, radios, buttons and labels
// (drawn by the library, or live controls of the host window), frame sets
// and frames, field sets and comments; the unit registers them for their tags.
#pragma once
#include <cstdint>
#include <vector>
#include "htmldraw.h"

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
    void DoMouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, rtl::TShiftState Shift) override;
    void MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, rtl::TShiftState Shift,
                   bool Outside) override;
    UString GetValue() override;
    void SetValue(const UString& Value) override;
    bool GetDisabled() override { return fDisabled; }
    void SetDisabled(bool Value) override;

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
    bool fDisabled = false;
    bool fInChange = false;  // a "change" handler that sets the value does not come back here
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
    void StyleFinished() override;
    UString GetDisplayValue() override;

    // A shown text past the keys: its key is empty.
    void AddString(const UString& s);
    void CalcDefaultWidth();

    // Each option's value attribute (the option as object) and its text.
    rtl::TStringList fKeys, fValues;
    int32_t DefaultSelectedIndex = -1;
    int32_t DefaultWidth = 0;
};

class TTextAreaElement : public TBaseInputElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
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
