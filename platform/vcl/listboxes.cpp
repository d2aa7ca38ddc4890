/*
 * Runs a list box over a string list: FSelected holds one flag per item, FItemIndex the caret,
 * FAnchor the start of a Shift range and FTopIndex the first row shown. Changes to the items
 * arrive through OnChange, and ItemsChanged brings this state back into range. Row positions are
 * measured lazily: setters only mark them stale, and UpdateHeights rebuilds FTops before drawing,
 * hit testing or scrolling reads it. Mouse and keys both end in UserSelect, the one place that
 * fires OnClick, while the setters used by code change the selection silently.
 */
#include "listboxes.h"
#include <algorithm>
#include "rtl/typinfo.h"

namespace qmt::vcl {

using rtl::TPoint;
using rtl::TRect;

QMT_IMPLEMENT_CLASS(TListBox, TWinControl)

TListBox::TListBox(rtl::TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<rtl::TStringList>()) {
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
    FItems->OnChange = [this](rtl::TObject*) { ItemsChanged(); };
}

// FItems is declared before FSelected and FTops and so is destroyed after them; without the
// handler, a late change notice can't reach vectors that are already gone.
TListBox::~TListBox() { FItems->OnChange = nullptr; }

void TListBox::SetItems(rtl::TStrings* Value) {
    if (Value && Value != FItems.get()) FItems->Assign(*Value);
}

void TListBox::ItemsChanged() {
    const int32_t count = FItems->Count();
    // The flags must match the item count, since other methods index FSelected by item without a
    // further check. Added flags start unselected.
    FSelected.resize(size_t(count), false);
    if (FItemIndex >= count) FItemIndex = -1;
    if (FAnchor >= count) FAnchor = -1;
    FHeightsStale = true;
    // An empty list gives 0, which is still a valid index into FTops because of its extra end
    // entry.
    FTopIndex = std::clamp(FTopIndex, 0, std::max(count - 1, 0));
    Invalidate();
}

void TListBox::RecreateWnd() {
    FHeightsStale = true;
    TWinControl::RecreateWnd();
    Invalidate();
}

void TListBox::SetItemIndex(int32_t Value) {
    const int32_t count = FItems->Count();
    if (Value < -1 || Value >= count) Value = -1;
    // Single select can stop when nothing changes. Multi-select goes on even for the same index,
    // because the item with the caret may have been toggled off, and it leaves the other items'
    // flags alone.
    if (!FMultiSelect) {
        if (Value == FItemIndex) return;
        std::fill(FSelected.begin(), FSelected.end(), false);
    }
    FItemIndex = FAnchor = Value;
    if (Value >= 0) FSelected[size_t(Value)] = true;
    ScrollIntoView(Value);
    Invalidate();
}

void TListBox::SetMultiSelect(bool Value) {
    if (Value == FMultiSelect) return;
    FMultiSelect = Value;
    if (!Value) {
        std::fill(FSelected.begin(), FSelected.end(), false);
        if (FItemIndex >= 0) FSelected[size_t(FItemIndex)] = true;
    }
    Invalidate();
}

bool TListBox::Selected(int32_t Index) const {
    return Index >= 0 && size_t(Index) < FSelected.size() && FSelected[size_t(Index)];
}

void TListBox::SetSelected(int32_t Index, bool Value) {
    if (Index < 0 || size_t(Index) >= FSelected.size() || Selected(Index) == Value) return;
    if (!FMultiSelect) {
        // In single select, flag and ItemIndex have to move together, so clearing the one selected
        // item means no item at all.
        SetItemIndex(Value ? Index : -1);
        return;
    }
    FSelected[size_t(Index)] = Value;
    Invalidate();
}

int32_t TListBox::SelCount() const {
    // A count is kept for multi-select only; single select answers -1, even with an item selected.
    if (!FMultiSelect) return -1;
    return int32_t(std::count(FSelected.begin(), FSelected.end(), true));
}

void TListBox::SetStyle(TListBoxStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    FHeightsStale = true;
    Invalidate();
}

void TListBox::SetItemHeight(int32_t Value) {
    if (Value < 1 || Value == FItemHeight) return;
    FItemHeight = Value;
    FHeightsStale = true;
    Invalidate();
}

void TListBox::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    Invalidate();
}

void TListBox::SetTopIndex(int32_t Value) {
    // With 5 items, 9 becomes 4 and -3 becomes 0.
    Value = std::clamp(Value, 0, std::max(FItems->Count() - 1, 0));
    if (Value == FTopIndex) return;
    FTopIndex = Value;
    Invalidate();
}

TRect TListBox::ItemsArea() const {
    const int32_t b = FBorderStyle == bsSingle ? 1 : 0;
    // The default 121 x 97 with a border gives {1, 1, 120, 96}. The max keeps a tiny control from
    // getting a right or bottom edge before its left or top.
    return {b, b, std::max(b, Width() - b), std::max(b, Height() - b)};
}

void TListBox::MeasureItem(int32_t Index, int32_t& Height) {
    if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

int32_t TListBox::RowHeight(int32_t Index) const { return FTops[size_t(Index) + 1] - FTops[size_t(Index)]; }

void TListBox::UpdateHeights() {
    if (!FHeightsStale) return;
    // Cleared before measuring, so a MeasureItem handler that asks for ItemRect doesn't start the
    // measuring again.
    FHeightsStale = false;
    const int32_t count = FItems->Count();
    FTops.assign(size_t(count) + 1, 0);
    int32_t fixed = FItemHeight;
    // These two styles take the row height from the font and ignore ItemHeight. The canvas needs
    // the control's font first, or the text would be measured in whatever font was last used.
    if (FStyle == lbStandard || FStyle == lbVirtual) {
        Canvas()->Font()->Assign(Font());
        fixed = std::max(Canvas()->TextHeight(u"Ag"), 1);
    }
    int64_t top = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t h = fixed;
        if (FStyle == lbOwnerDrawVariable) {
            MeasureItem(i, h);
            // A row is between 1 and 255 pixels high, as the platform keeps them.
            h = std::clamp(h, 1, 255);
        }
        // The sum runs in 64 bits and is capped when stored, so a very long list can't wrap to
        // negative tops and FTops stays sorted for the search in ItemAtPos.
        FTops[size_t(i)] = int32_t(std::min<int64_t>(top, INT32_MAX));
        top += h;
    }
    FTops[size_t(count)] = int32_t(std::min<int64_t>(top, INT32_MAX));
}

TRect TListBox::ItemRect(int32_t Index) {
    if (Index < 0 || Index >= FItems->Count()) return {};
    UpdateHeights();
    const TRect area = ItemsArea();
    // With 13-pixel rows, a border and FTopIndex 2, item 0 gets 1 + 0 - 26 = -25, above the area.
    // The clamp to half the int32_t range keeps Bottom minus Top from overflowing.
    const int64_t top = int64_t(area.Top) + FTops[size_t(Index)] - FTops[size_t(FTopIndex)];
    const auto clampY = [](int64_t y) { return int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)); };
    return {area.Left, clampY(top), area.Right, clampY(top + RowHeight(Index))};
}

int32_t TListBox::ItemAtPos(const TPoint& P) {
    const TRect area = ItemsArea();
    if (P.X < area.Left || P.X >= area.Right || P.Y < area.Top || P.Y >= area.Bottom) return -1;
    UpdateHeights();
    const int64_t y = int64_t(P.Y) - area.Top + FTops[size_t(FTopIndex)];
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(FTops.begin(), FTops.end(), y);
    // With 13-pixel rows FTops is 0, 13, 26, 39 for three items. For y = 20 the search stops at
    // 26, so the row is 1; for y = 39 it gives 3, the end entry, which the check below turns into
    // -1.
    const int32_t index = int32_t(it - FTops.begin()) - 1;
    return index >= 0 && index < FItems->Count() ? index : -1;
}

void TListBox::ScrollIntoView(int32_t Index) {
    if (Index < 0 || Index >= FItems->Count()) return;
    UpdateHeights();
    if (Index < FTopIndex) {
        FTopIndex = Index;
        return;
    }
    // With 13-pixel rows and 95 pixels of room, going from top row 0 to item 9 stops at top row 3,
    // as 130 - 39 = 91 fits. An item taller than the area ends up as the top row.
    const int32_t room = ItemsArea().Height();
    // Scroll down until the item's bottom is inside the area (or it is the top row).
    while (FTopIndex < Index && int64_t(FTops[size_t(Index) + 1]) - FTops[size_t(FTopIndex)] > room) ++FTopIndex;
}

void TListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    TCanvas* c = Canvas();
    c->FillRect(Rect);
    const TBrushStyle style = c->Brush()->Style();
    // The background is already filled, so the text is written with a clear brush, and the old
    // style is put back for whoever draws next.
    c->Brush()->SetStyle(bsClear);
    c->TextOut(Rect.Left + 2, Rect.Top, FItems->Strings(Index));
    c->Brush()->SetStyle(style);
}

void TListBox::PaintWindow(TCanvas* ACanvas) {
    TBrush* brush = ACanvas->Brush();
    brush->SetStyle(bsSolid);
    brush->SetColor(Enabled() ? Color() : clBtnFace);
    ACanvas->FillRect(ClientRect());
    UpdateHeights();
    const TRect area = ItemsArea();
    const bool focused = Focused();
    const bool ownerDraw = FStyle != lbStandard && FStyle != lbVirtual;
    for (int32_t i = FTopIndex; i < FItems->Count(); ++i) {
        const TRect r = ItemRect(i);
        // Rows only go down from here, so the first one starting below the area ends the loop.
        if (r.Top >= area.Bottom) break;
        TOwnerDrawState state;
        if (Selected(i)) state.Include(odSelected);
        if (focused && i == FItemIndex) state.Include(odFocused);
        if (!Enabled()) state.Include(odDisabled);
        // The item's colours, as the platform sets them before an owner draws.
        ACanvas->Font()->Assign(Font());
        brush->SetStyle(bsSolid);
        brush->SetColor(Color());
        if (Selected(i)) {
            brush->SetColor(clHighlight);
            ACanvas->Font()->SetColor(clHighlightText);
        } else if (!Enabled())
            ACanvas->Font()->SetColor(clGrayText);
        // The qualified call in the other branch passes over a descendant's DrawItem override for
        // lbStandard and lbVirtual.
        if (ownerDraw)
            DrawItem(i, r, state);
        else
            TListBox::DrawItem(i, r, state);
        if (state.Contains(odFocused)) {
            // The brush is set again because drawing the item may have changed it.
            brush->SetStyle(bsSolid);
            brush->SetColor(clWindowFrame);
            ACanvas->FrameRect(r);
        }
    }
    // Drawn after the rows, because the last one may reach past the area and would cover the
    // border.
    if (FBorderStyle == bsSingle) {
        brush->SetStyle(bsSolid);
        brush->SetColor(focused ? clHighlight : clBtnShadow);
        ACanvas->FrameRect(ClientRect());
    }
}

void TListBox::UserSelect(int32_t Index, rtl::TShiftState Shift) {
    const int32_t count = FItems->Count();
    if (count == 0 || Index < 0) return;
    // Keys may ask for a row past the end; with 5 items, 9 becomes 4.
    Index = std::min(Index, count - 1);
    const std::vector<bool> before = FSelected;
    const int32_t oldIndex = FItemIndex;
    if (!FMultiSelect) {
        std::fill(FSelected.begin(), FSelected.end(), false);
        FSelected[size_t(Index)] = true;
        FAnchor = Index;
    } else if (Shift.Contains(rtl::ssCtrl)) {
        FSelected[size_t(Index)] = !FSelected[size_t(Index)];
        FAnchor = Index;
    } else if (Shift.Contains(rtl::ssShift) && FAnchor >= 0) {
        // The anchor stays put, so further Shift selections grow or shrink from the same item:
        // anchor 2 and Index 5 select 2 to 5, then Index 1 selects 1 to 2.
        std::fill(FSelected.begin(), FSelected.end(), false);
        for (int32_t i = std::min(FAnchor, Index); i <= std::max(FAnchor, Index); ++i) FSelected[size_t(i)] = true;
    } else {
        std::fill(FSelected.begin(), FSelected.end(), false);
        FSelected[size_t(Index)] = true;
        FAnchor = Index;
    }
    FItemIndex = Index;
    ScrollIntoView(Index);
    Invalidate();
    // Fired last, when the handler can read the final state. Pressing the item already selected
    // fires nothing, nor does moving the caret in multi-select while the flags stay equal. The
    // call names TControl because Click is overridden here to do nothing.
    if (FSelected != before || (!FMultiSelect && FItemIndex != oldIndex)) TControl::Click();
}

void TListBox::KeyDown(uint16_t& Key, rtl::TShiftState Shift) {
    const int32_t count = FItems->Count();
    // One row less than fits, so a page keeps a row in common with the last: 95 / 13 = 7 rows
    // gives a step of 6. ItemHeight is used whatever the style.
    const int32_t page = std::max(ItemsArea().Height() / std::max(FItemHeight, 1) - 1, 1);
    int32_t next;
    switch (Key) {
        // With no item selected, ItemIndex is -1, so Down goes to item 0. UserSelect limits steps
        // past the end and ignores an empty list.
        case VK_DOWN: next = FItemIndex + 1; break;
        case VK_UP: next = std::max(FItemIndex - 1, 0); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        case VK_NEXT: next = FItemIndex + page; break;
        case VK_PRIOR: next = std::max(FItemIndex - page, 0); break;
        default: return;
    }
    // Zero marks the key as handled; other keys have returned above with their code unchanged.
    Key = 0;
    // Keys move the selection; Ctrl is for toggling with the mouse only.
    UserSelect(next, Shift - rtl::TShiftState{rtl::ssCtrl});
}

void TListBox::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseDown(Button, Shift, X, Y);
    if (Button != rtl::mbLeft) return;
    const int32_t index = ItemAtPos({X, Y});
    // A press on the border or below the last row gives -1 and leaves the selection as it is.
    if (index >= 0) UserSelect(index, Shift);
}

// Properties with a setter go through it, so a value set by name gets the same range checks and
// repainting as one set in code. SelCount has no setter and can only be read.
void RegisterListBoxClasses() {
    rtl::RegisterClassType<TListBox>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Property("TopIndex", &TListBox::TopIndex, &TListBox::SetTopIndex)
        .Property("SelCount", &TListBox::SelCount)
        .IndexedProperty("Selected", &TListBox::Selected, &TListBox::SetSelected)
        .Published()
        .Property("Items", &TListBox::Items, &TListBox::SetItems)
        .Property("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex)
        .Property("MultiSelect", &TListBox::MultiSelect, &TListBox::SetMultiSelect)
        .Property("Style", &TListBox::Style, &TListBox::SetStyle)
        .Property("ItemHeight", &TListBox::ItemHeight, &TListBox::SetItemHeight)
        .Property("BorderStyle", &TListBox::BorderStyle, &TListBox::SetBorderStyle)
        .Property("Color", &TListBox::Color, &TListBox::SetColor)
        .Property("Font", &TListBox::Font, &TListBox::SetFont)
        .Property("TabStop", &TListBox::TabStop, &TListBox::SetTabStop);
}

}  // namespace qmt::vcl
