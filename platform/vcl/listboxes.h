// The list box, headless: items shown in rows, one or many selected by
// clicks (Ctrl+click and Shift+click in multi-select) and keys; owner-drawn
// styles measure and draw their items through virtual methods on Canvas.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "controls.h"
#include "rtl/enums.h"
#include "rtl/sets.h"
#include "rtl/stringlist.h"

namespace qmt::vcl {

enum TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
QMT_ENUM_NAMES(TListBoxStyle, "lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable", "lbVirtual",
               "lbVirtualOwnerDraw");

enum TOwnerDrawStateItem : uint8_t { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault };
using TOwnerDrawState = rtl::TSet<TOwnerDrawStateItem>;

class TListBox;
using TDrawItemEvent = std::function<void(TWinControl* Control, int32_t Index, rtl::TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int32_t Index, int32_t& Height)>;

class TListBox : public TWinControl {
    QMT_DECLARE_CLASS(TListBox)
public:
    // 121 x 97, white, a single border, lbStandard.
    explicit TListBox(rtl::TComponent* AOwner);
    ~TListBox() override;

    rtl::TStrings* Items() const { return FItems.get(); }
    // Takes a copy of Value's items.
    void SetItems(rtl::TStrings* Value);
    // The selected item (multi-select: the item with the caret), -1 for
    // none. Set by code it fires nothing; it selects the item (alone unless
    // multi-select) and scrolls it into view.
    int32_t ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int32_t Value);
    bool MultiSelect() const { return FMultiSelect; }
    // Leaving multi-select keeps only the item at ItemIndex selected.
    void SetMultiSelect(bool Value);
    // Out of range: false, and setting does nothing.
    bool Selected(int32_t Index) const;
    void SetSelected(int32_t Index, bool Value);
    int32_t SelCount() const;
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle Value);
    // Row height of lbOwnerDrawFixed, and the height MeasureItem starts from.
    int32_t ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int32_t Value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    // The first row shown.
    int32_t TopIndex() const { return FTopIndex; }
    void SetTopIndex(int32_t Value);
    // The client rectangle of an item (rows above TopIndex above the area);
    // empty for an index out of range.
    rtl::TRect ItemRect(int32_t Index);
    // The item under a client point; -1 for none.
    int32_t ItemAtPos(const rtl::TPoint& P);
    // What items are drawn on: the window's canvas, with the font and the
    // brush set for each item before DrawItem.
    TCanvas* Canvas() { return WindowCanvas(); }

    // Measures every item again (owner-drawn variable heights) as the window is made again.
    void RecreateWnd() override;

    // OnClick: a user change of the selection (a press or a key), once per change.
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    // lbOwnerDrawVariable: the height of an item, asked for every item
    // when the items change or the window is made again; Height comes in
    // as ItemHeight. Here: OnMeasureItem.
    virtual void MeasureItem(int32_t Index, int32_t& Height);
    // Owner-drawn styles: draws a visible item in Rect on Canvas (font and
    // brush already set for its state). Here: OnDrawItem, else the text.
    virtual void DrawItem(int32_t Index, rtl::TRect Rect, TOwnerDrawState State);
    // Background, the visible items and the border.
    void PaintWindow(TCanvas* ACanvas) override;
    void KeyDown(uint16_t& Key, rtl::TShiftState Shift) override;
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override;
    // OnClick comes from selection changes only, not from every click.
    void Click() override {}
    // Inside the border.
    rtl::TRect ItemsArea() const;

private:
    void ItemsChanged();
    // The rows' heights, measured when stale; then the tops (one more entry: the end).
    void UpdateHeights();
    int32_t RowHeight(int32_t Index) const;
    // The user selected Index (Ctrl: toggle, Shift: a range in multi-select).
    void UserSelect(int32_t Index, rtl::TShiftState Shift);
    void ScrollIntoView(int32_t Index);
    std::unique_ptr<rtl::TStringList> FItems;
    std::vector<bool> FSelected;
    std::vector<int32_t> FTops;  // FTops[i]: top of row i from the first row; valid when !FHeightsStale
    bool FHeightsStale = true;
    int32_t FItemIndex = -1;
    int32_t FAnchor = -1;  // where a Shift range starts
    int32_t FTopIndex = 0;
    int32_t FItemHeight = 13;
    bool FMultiSelect = false;
    TListBoxStyle FStyle = lbStandard;
    TBorderStyle FBorderStyle = bsSingle;
};

// Registers TListBox in the type information.
void RegisterListBoxClasses();

}  // namespace qmt::vcl
