// The combo box, headless: a list of items of which one is shown, picked
// from a drop-down list (a window over the others while it is open) or by
// keys; in csDropDown style the text is edited too.
#pragma once
#include <cstdint>
#include <memory>
#include "controls.h"
#include "rtl/enums.h"
#include "rtl/stringlist.h"

namespace qmt::vcl {

enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
QMT_ENUM_NAMES(TComboBoxStyle, "csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable");

// Bevels of a control's edge: the kind of edge, and the two cuts.
enum TBevelKind : uint8_t { bkNone, bkTile, bkSoft, bkFlat };
QMT_ENUM_NAMES(TBevelKind, "bkNone", "bkTile", "bkSoft", "bkFlat");
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
QMT_ENUM_NAMES(TBevelCut, "bvNone", "bvLowered", "bvRaised", "bvSpace");

// The face of a drop-down button with its arrow, in R.
void PaintDropDownButton(TCanvas* ACanvas, const rtl::TRect& R, bool Enabled);
// Width of the drop-down button of combo boxes and date pickers.
constexpr int32_t DropDownButtonWidth = 17;

class TComboDropDown;

class TComboBox : public TWinControl {
    QMT_DECLARE_CLASS(TComboBox)
public:
    // 145 wide, as high as its font needs; csDropDown, 8 items dropped down.
    explicit TComboBox(rtl::TComponent* AOwner);
    ~TComboBox() override;

    rtl::TStrings* Items() const { return FItems.get(); }
    // Takes a copy of Value's items.
    void SetItems(rtl::TStrings* Value);
    // The shown item, -1 for none. Set by code it fires nothing.
    int32_t ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int32_t Value);
    // The shown item's text (csDropDown: the edited text).
    rtl::UString Text() const;
    // csDropDown: the text, and the item equal to it; other styles pick the
    // item of that text (none when there is none).
    void SetText(const rtl::UString& Value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value);
    // Items the open list shows without scrolling (at least 1).
    int32_t DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int32_t Value) { FDropDownCount = Value < 1 ? 1 : Value; }
    bool DroppedDown() const;
    void SetDroppedDown(bool Value);
    // The edge: a frame unless the kind is bkNone with both cuts bvNone.
    TBevelKind BevelKind() const { return FBevelKind; }
    void SetBevelKind(TBevelKind Value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    // Height of an item in the open list: the font's cell.
    int32_t ItemHeight();

    // A user change of the shown item or text (keys, the open list, typing).
    rtl::TNotifyEvent OnChange;

protected:
    virtual void Change();
    // Up, Down, Home, End, Page Up and Page Down pick items; F4 and Alt+Down
    // open and close the list; Return and Escape close it.
    void KeyDown(uint16_t& Key, rtl::TShiftState Shift) override;
    // A letter picks the next item starting with it; in csDropDown typing edits the text.
    void KeyPress(rtl::UChar& Key) override;
    // A press opens or closes the list.
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    void FontChanged() override;
    void DoExit() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void PaintWindow(TCanvas* ACanvas) override;

private:
    friend class TComboDropDown;
    void AdjustHeight();
    void ItemsChanged();
    // The user picked an item (-1 for none): shown, and OnChange when it changed.
    void Pick(int32_t Index);
    bool HasFrame() const;
    std::unique_ptr<rtl::TStringList> FItems;
    int32_t FItemIndex = -1;
    rtl::UString FText;  // csDropDown's own text
    TComboBoxStyle FStyle = csDropDown;
    int32_t FDropDownCount = 8;
    TBevelKind FBevelKind = bkNone;
    TBevelCut FBevelInner = bvRaised;
    TBevelCut FBevelOuter = bvLowered;
    TComboDropDown* FDropDown = nullptr;  // the list, made on first opening, owned as a component
};

// Registers TComboBox in the type information.
void RegisterComboBoxClasses();

}  // namespace qmt::vcl
