// Edit fields, headless: the text-editing core shared by the one-line edit
// and the memo (text, caret and selection, typing, limits, the change
// event), and the one-line TEdit with its placeholder and password mask.
#pragma once
#include <cstdint>
#include <vector>
#include "controls.h"

namespace qmt::vcl {

class TCustomEdit : public TWinControl {
    QMT_DECLARE_CLASS(TCustomEdit)
public:
    // White, with a single border; takes the focus on a press and by Tab.
    explicit TCustomEdit(rtl::TComponent* AOwner);

    const rtl::UString& Text() const { return FText; }
    // A new text puts the caret at its end and fires OnChange; the same text
    // fires nothing.
    void SetText(const rtl::UString& Value);
    // Most characters the user may type; 0 for no limit. Text set by code is kept whole.
    int32_t MaxLength() const { return FMaxLength; }
    void SetMaxLength(int32_t Value) { FMaxLength = Value < 0 ? 0 : Value; }
    // Shown for each character instead of the text; 0 shows the text.
    rtl::UChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(rtl::UChar Value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    // The height follows the font and the border (when they change).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    // The selection: from SelStart (0-based), SelLength characters; the caret
    // is at its end. Values are clamped to the text.
    int32_t SelStart() const;
    int32_t SelLength() const;
    void SetSelStart(int32_t Value);
    void SetSelLength(int32_t Value);
    rtl::UString SelText() const;
    void SelectAll();
    // Replaces the selection as typing does (MaxLength, OnChange) but also
    // when read-only.
    void SetSelText(rtl::UStringView Value);

    rtl::TNotifyEvent OnChange;

protected:
    virtual void Change();
    // Editing keys: arrows, Home, End (Shift extends the selection), Delete.
    void KeyDown(uint16_t& Key, rtl::TShiftState Shift) override;
    // Typed characters replace the selection; Backspace deletes.
    void KeyPress(rtl::UChar& Key) override;
    // A press puts the caret at the point (Shift extends), a drag selects.
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void FontChanged() override;
    // Height from the font's cell and the border, when AutoSize.
    virtual void AdjustHeight();
    // The character index nearest to a client point.
    virtual int32_t CharAtPoint(int32_t X, int32_t Y);
    // Up and Down: the caret to the line above or below (multi-line only).
    virtual int32_t LineStep(int32_t Pos, int32_t Lines) { (void)Lines; return Pos; }
    // Home and End: the line around a position (the whole text in one line).
    virtual void LineBounds(int32_t Pos, int32_t& Start, int32_t& End) const {
        (void)Pos;
        Start = 0;
        End = int32_t(FText.size());
    }
    // What is drawn for the characters of the text: the text or the mask.
    rtl::UString DisplayText() const;
    // The area inside the border and the padding, where the text goes.
    rtl::TRect TextRect() const;
    // The background in the system colours (disabled state).
    void PaintBackground(TCanvas* ACanvas);
    // Over what the text left outside TextRect: the padding in the
    // background colour and the border (focus state).
    void PaintBorder(TCanvas* ACanvas);
    // One line of text [Start, End) of DisplayText at (X, Top), with the
    // selection highlighted and the caret when focused.
    void PaintLine(TCanvas* ACanvas, const rtl::UString& Shown, int32_t Start, int32_t End, int32_t X, int32_t Top);
    // The caret's x offsets of every position of Text[Start, End) from the
    // line's left, End - Start + 1 values, in one shaping.
    std::vector<double> CaretOffsets(const rtl::UString& Shown, int32_t Start, int32_t End);
    // The index of the caret offset nearest to X.
    static int32_t NearestOffset(const std::vector<double>& At, double X);
    // Replaces the selection by S (cut to MaxLength) and fires OnChange when the text changed.
    void ReplaceSelection(rtl::UStringView S);
    // The text changed (before the caret moves and OnChange fires).
    virtual void TextChanged() {}
    // The caret moved: a subclass keeps it in view.
    virtual void CaretMoved() {}
    int32_t Caret() const { return FCaret; }
    // Moves the caret, extending the selection when Extend.
    void MoveCaret(int32_t Pos, bool Extend);

    rtl::UString FText;

private:
    int32_t FAnchor = 0;  // the other end of the selection
    int32_t FCaret = 0;
    int32_t FMaxLength = 0;
    rtl::UChar FPasswordChar = 0;
    TBorderStyle FBorderStyle = bsSingle;
    bool FReadOnly = false;
    bool FAutoSize = true;
    bool FSelecting = false;  // a left press drags the selection
};

// The one-line edit field.
class TEdit : public TCustomEdit {
    QMT_DECLARE_CLASS(TEdit)
public:
    // 121 wide, as high as its font needs.
    explicit TEdit(rtl::TComponent* AOwner);

    // Shown in grey while the text is empty.
    const rtl::UString& TextHint() const { return FTextHint; }
    void SetTextHint(const rtl::UString& Value);

protected:
    void KeyPress(rtl::UChar& Key) override;
    void PaintWindow(TCanvas* ACanvas) override;
    int32_t CharAtPoint(int32_t X, int32_t Y) override;
    void CaretMoved() override;

private:
    rtl::UString FTextHint;
    int32_t FScrollX = 0;  // pixels of text scrolled out on the left
};

// Registers TEdit in the type information.
void RegisterEditClasses();

}  // namespace qmt::vcl
