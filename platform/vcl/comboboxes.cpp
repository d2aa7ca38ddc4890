/*
 * Keeps a list of strings, the index of the shown one and, for the editable styles, a text of its
 * own, and paints them as a box with an arrow button. User input ends in Pick or in the typing
 * branch of KeyPress, which fire OnChange; the setters store, keep index and text in step and
 * repaint. The open list is a separate window, made on first opening, that reads items, font and
 * sizes from the combo and holds only its highlight and scroll position. A change to the items
 * closes it.
 */
#include "comboboxes.h"
#include <algorithm>
#include "gfx/context.h"
#include "gfx/path.h"
#include "rtl/typinfo.h"
#include "themes.h"

namespace qmt::vcl {

using rtl::TRect;
using rtl::UString;

QMT_IMPLEMENT_CLASS(TComboBox, TWinControl)

void PaintDropDownButton(TCanvas* ACanvas, const TRect& R, bool Enabled) {
    const TCustomStyleServices* style = StyleServices();
    style->DrawElement(ACanvas->Handle(), style->GetElementDetails(Enabled ? tbPushButtonNormal : tbPushButtonDisabled),
                       R);
    gfx::TImageSurface* s = ACanvas->Surface();
    // Without a surface, or in a tiny rectangle, the button keeps its face but gets no arrow.
    if (!s || R.Width() < 6 || R.Height() < 4) return;
    // A small triangle pointing down in the middle.
    const double cx = (R.Left + R.Right) / 2.0, cy = (R.Top + R.Bottom) / 2.0, h = std::min(R.Width(), R.Height()) / 6.0;
    gfx::TContext ctx(*s);
    ctx.SetColor(ColorToARGB(Enabled ? clBtnText : clGrayText));
    // The arrow is 4h wide and 2h high: a 17 by 21 button gives h = 17 / 6, so about 11.3 by 5.7
    // pixels.
    gfx::TPath p;
    p.MoveTo(cx - 2 * h, cy - h);
    p.LineTo(cx + 2 * h, cy - h);
    p.LineTo(cx, cy + h);
    p.Close();
    ctx.Fill(p);
}

// The open list of a combo box: a window under the combo and over its
// siblings, hidden while the list is closed.
class TComboDropDown : public TWinControl {
public:
    TComboDropDown(TComboBox* ACombo) : TWinControl(ACombo), FCombo(ACombo) { SetColor(clWindow); }

    // Shows the list under the combo, on the combo's parent (where input to
    // the parent finds it), the shown item in view.
    void Open() {
        TWinControl* parent = FCombo->Parent();
        if (!parent) return;
        // An empty list still opens with one blank row; 20 items with a DropDownCount of 8 give 8
        // rows. DropDownCount is kept at 1 or more, so the clamp's bounds stay in order.
        const int32_t rows = std::clamp(FCombo->Items()->Count(), 1, FCombo->DropDownCount());
        SetParent(nullptr);
        SetParent(parent);  // last: the topmost child
        SetBounds(FCombo->Left(), FCombo->Top() + FCombo->Height(), FCombo->Width(), rows * FCombo->ItemHeight() + 2);
        FHot = FCombo->ItemIndex();
        // Must follow SetBounds, because the number of visible rows is worked out from the
        // window's height.
        ScrollIntoView();
        SetVisible(true);
    }
    int32_t Hot() const { return FHot; }
    void SetHot(int32_t Index) {
        // -1 means no highlight, and with no items the upper bound is -1 too.
        FHot = std::clamp(Index, -1, FCombo->Items()->Count() - 1);
        ScrollIntoView();
        Invalidate();
    }

protected:
    void MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) override {
        TWinControl::MouseDown(Button, Shift, X, Y);
        if (Button != rtl::mbLeft) return;
        const int32_t h = std::max(FCombo->ItemHeight(), 1);
        // Y - 1 skips the top frame line. With rows 15 high and FTopIndex 4, Y = 31 gives 4 + 30 /
        // 15 = item 6.
        const int32_t index = FTopIndex + (Y - 1) / h;
        // Y needs its own test: at Y = 0 the division rounds -1 / h to 0 for rows higher than one
        // pixel, and a press on the frame would pick the top item.
        if (Y < 1 || index >= FCombo->Items()->Count()) return;
        // Hidden before the pick, so an OnChange handler already finds the list closed.
        SetVisible(false);
        FCombo->Pick(index);
    }
    void PaintWindow(TCanvas* ACanvas) override {
        TBrush* brush = ACanvas->Brush();
        brush->SetStyle(bsSolid);
        brush->SetColor(Color());
        ACanvas->FillRect(ClientRect());
        // Colours are then changed on the canvas's font, leaving the combo's own font as it was.
        ACanvas->Font()->Assign(FCombo->Font());
        const int32_t h = FCombo->ItemHeight();
        for (int32_t i = FTopIndex, y = 1; i < FCombo->Items()->Count() && y < Height() - 1; ++i, y += h) {
            const bool hot = i == FHot;
            brush->SetStyle(bsSolid);
            brush->SetColor(hot ? clHighlight : Color());
            ACanvas->FillRect({1, y, Width() - 1, y + h});
            // A clear brush keeps TextOut from filling a background over the row just painted; the
            // next row sets it solid again.
            brush->SetStyle(bsClear);
            ACanvas->Font()->SetColor(hot ? clHighlightText : FCombo->Font()->Color());
            ACanvas->TextOut(3, y, FCombo->Items()->Strings(i));
        }
        // The frame comes last, over whatever the bottom row painted on the edge.
        brush->SetStyle(bsSolid);
        brush->SetColor(clWindowFrame);
        ACanvas->FrameRect(ClientRect());
    }

private:
    void ScrollIntoView() {
        // The reverse of the height set in Open: 8 rows of 15 make a window 122 high, and (122 -
        // 2) / 15 is 8 again.
        const int32_t rows = std::max((Height() - 2) / std::max(FCombo->ItemHeight(), 1), 1);
        if (FHot >= 0 && FHot < FTopIndex) FTopIndex = FHot;
        // Scrolls just far enough: with 8 rows from item 0, a highlight on 10 moves the top to 10
        // - 8 + 1 = 3.
        if (FHot >= FTopIndex + rows) FTopIndex = FHot - rows + 1;
        // Keeps the last page full, and the top at 0 when all items fit.
        FTopIndex = std::clamp(FTopIndex, 0, std::max(FCombo->Items()->Count() - rows, 0));
    }
    TComboBox* FCombo;
    int32_t FHot = -1;
    int32_t FTopIndex = 0;
};

TComboBox::TComboBox(rtl::TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<rtl::TStringList>()) {
    SetColor(clWindow);
    SetTabStop(true);
    FItems->OnChange = [this](rtl::TObject*) { ItemsChanged(); };
    SetWidth(145);
    AdjustHeight();
}

TComboBox::~TComboBox() {
    // Unhooked first, so that nothing done to the list during teardown calls back into the combo.
    FItems->OnChange = nullptr;
    delete FDropDown;
}

void TComboBox::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    // Forgets a list window that is going away by itself, so the destructor does not delete it
    // again and DroppedDown does not read it.
    if (Operation == rtl::opRemove && AComponent == FDropDown) FDropDown = nullptr;
}

void TComboBox::SetItems(rtl::TStrings* Value) {
    // Being handed its own list back is ignored, so the items are not assigned onto themselves.
    if (Value && Value != FItems.get()) FItems->Assign(*Value);
}

void TComboBox::ItemsChanged() {
    // Index 3 of 4 items becomes -1 once only 3 are left.
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
    if (DroppedDown()) SetDroppedDown(false);
    Invalidate();
}

void TComboBox::SetItemIndex(int32_t Value) {
    // An index out of range counts as none instead of raising.
    if (Value < -1 || Value >= FItems->Count()) Value = -1;
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    // Kept up in every style, though Text() reads it only in the editable ones.
    FText = FItemIndex >= 0 ? FItems->Strings(FItemIndex) : UString();
    if (FDropDown) FDropDown->SetHot(FItemIndex);
    Invalidate();
}

UString TComboBox::Text() const {
    if (FStyle == csDropDown || FStyle == csSimple) return FText;
    return FItemIndex >= 0 ? FItems->Strings(FItemIndex) : UString();
}

void TComboBox::SetText(const UString& Value) {
    if (FStyle == csDropDown || FStyle == csSimple) {
        if (Value == FText) return;
        FText = Value;
        // The typed or assigned text need not be in the list; the index is then -1 and the text
        // stays.
        FItemIndex = FItems->IndexOf(Value);
        Invalidate();
        return;
    }
    SetItemIndex(FItems->IndexOf(Value));
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Invalidate();
}

bool TComboBox::DroppedDown() const { return FDropDown && FDropDown->Visible(); }

void TComboBox::SetDroppedDown(bool Value) {
    // Past this test a false Value means the list is showing, so FDropDown is not null below.
    if (Value == DroppedDown()) return;
    if (!Value) {
        FDropDown->SetVisible(false);
        return;
    }
    if (!FDropDown) FDropDown = new TComboDropDown(this);
    // A combo without a parent stays closed: Open returns before showing anything.
    FDropDown->Open();
}

void TComboBox::SetBevelKind(TBevelKind Value) {
    if (Value == FBevelKind) return;
    FBevelKind = Value;
    Invalidate();
}

void TComboBox::SetBevelInner(TBevelCut Value) {
    if (Value == FBevelInner) return;
    FBevelInner = Value;
    Invalidate();
}

void TComboBox::SetBevelOuter(TBevelCut Value) {
    if (Value == FBevelOuter) return;
    FBevelOuter = Value;
    Invalidate();
}

// The initial cuts are raised and lowered, so a new combo has a frame although its kind is bkNone.
bool TComboBox::HasFrame() const { return FBevelKind != bkNone || FBevelInner != bvNone || FBevelOuter != bvNone; }

int32_t TComboBox::ItemHeight() { return TextCellHeight(Font()) + 2; }

void TComboBox::FontChanged() {
    TWinControl::FontChanged();
    AdjustHeight();
}

// A font cell of 13 gives a box 21 high.
void TComboBox::AdjustHeight() { SetHeight(TextCellHeight(Font()) + 8); }

void TComboBox::Change() {
    if (OnChange) OnChange(this);
}

void TComboBox::Pick(int32_t Index) {
    const UString before = Text();
    const int32_t old = FItemIndex;
    SetItemIndex(Index);
    // Another item with the same string still counts as a change, since the index differs; picking
    // the shown item again fires nothing.
    if (FItemIndex != old || Text() != before) Change();
}

void TComboBox::DoExit() {
    SetDroppedDown(false);
    TWinControl::DoExit();
}

void TComboBox::KeyDown(uint16_t& Key, rtl::TShiftState Shift) {
    const int32_t count = FItems->Count();
    // With the list open, movement starts from its highlight instead of the shown item.
    const int32_t current = DroppedDown() ? FDropDown->Hot() : FItemIndex;
    // One less than the list's rows, so a page step of 7 in a list of 8 keeps one row in common;
    // never below 1.
    const int32_t page = std::max(FDropDownCount - 1, 1);
    int32_t next = current;
    switch (Key) {
        case VK_DOWN:
            if (Shift.Contains(rtl::ssAlt)) {
                SetDroppedDown(!DroppedDown());
                // A zeroed Key tells the caller that the key has been used.
                Key = 0;
                return;
            }
            next = current + 1;
            break;
        case VK_UP: next = current - 1; break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        case VK_PRIOR: next = current - page; break;
        case VK_NEXT: next = current + page; break;
        case 0x73:  // F4
            SetDroppedDown(!DroppedDown());
            Key = 0;
            return;
        case VK_RETURN:
            if (DroppedDown()) {
                // The list closes before the pick, so OnChange runs with it already hidden.
                // Without a highlight, Return only closes.
                const int32_t hot = FDropDown->Hot();
                SetDroppedDown(false);
                if (hot >= 0) Pick(hot);
            }
            Key = 0;
            return;
        case VK_ESCAPE: SetDroppedDown(false); Key = 0; return;
        // Other keys leave with Key unchanged.
        default: return;
    }
    Key = 0;
    // Must come before the clamp, whose upper bound would be -1, below its lower one.
    if (count == 0) return;
    // Steps stop at the ends instead of wrapping; from no item (-1), Up gives -2 and lands on item
    // 0.
    next = std::clamp(next, 0, count - 1);
    // With the list open the keys move its highlight and pick it as they go, as the closed box does.
    Pick(next);
}

void TComboBox::KeyPress(rtl::UChar& Key) {
    if (FStyle == csDropDown || FStyle == csSimple) {
        UString text = FText;
        // Backspace is itself a control character, so it is tested before the branch that lets in
        // only printable ones.
        if (Key == rtl::UChar(VK_BACK)) {
            if (!text.empty()) text.pop_back();
        } else if (Key >= 0x20 && Key != 0x7F)
            text += Key;
        else
            return;
        // Backspace in an empty text changes nothing and fires nothing.
        if (text == FText) return;
        FText = text;
        FItemIndex = FItems->IndexOf(text);
        Invalidate();
        Change();
        return;
    }
    if (Key < 0x20) return;
    // The next item (after the shown one, around) starting with the letter.
    const int32_t count = FItems->Count();
    const UString letter = rtl::AnsiLowerCase(UString(1, Key));
    for (int32_t k = 1; k <= count; ++k) {
        // With 5 items and item 3 shown, k = 1, 2 ... 5 visits 4, 0, 1, 2 and finally 3 itself;
        // from -1 it starts at 0. An empty list never enters the loop, so the remainder by 0 does
        // not arise.
        const int32_t i = (std::max(FItemIndex, -1) + k + count) % count;
        // An empty item gives an empty string here and so matches no key.
        if (rtl::AnsiLowerCase(FItems->Strings(i).substr(0, 1)) == letter) {
            Pick(i);
            return;
        }
    }
}

void TComboBox::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseDown(Button, Shift, X, Y);
    if (Button == rtl::mbLeft) SetDroppedDown(!DroppedDown());
}

void TComboBox::PaintWindow(TCanvas* ACanvas) {
    TBrush* brush = ACanvas->Brush();
    brush->SetStyle(bsSolid);
    brush->SetColor(Enabled() ? Color() : clBtnFace);
    ACanvas->FillRect(ClientRect());
    const int32_t inset = HasFrame() ? 1 : 0;
    // A box 145 wide with a frame has its button from 145 - 1 - 17 = 127 to 144, and the text area
    // ends one pixel before it.
    const TRect button{Width() - inset - DropDownButtonWidth, inset, Width() - inset, Height() - inset};
    const bool focused = Focused();
    const TRect text{inset + 1, inset + 1, button.Left - 1, Height() - inset - 1};
    // The focus highlight belongs to csDropDownList alone; the matching text colour below tests
    // the same condition.
    if (focused && FStyle == csDropDownList) {
        brush->SetColor(clHighlight);
        ACanvas->FillRect(text);
    }
    ACanvas->Font()->Assign(Font());
    ACanvas->Font()->SetColor(!Enabled() ? clGrayText : focused && FStyle == csDropDownList ? clHighlightText
                                                                                             : Font()->Color());
    brush->SetStyle(bsClear);
    // Centres the font's cell: 17 pixels of room and a cell of 13 put the text 2 down. In a box
    // too low for its font the text starts at the top.
    const int32_t top = text.Top + std::max(0, (text.Height() - ACanvas->TextHeight(u"Ag")) / 2);
    ACanvas->TextOut(text.Left + 2, top, Text());
    PaintDropDownButton(ACanvas, button, Enabled());
    if (HasFrame()) {
        brush->SetStyle(bsSolid);
        brush->SetColor(focused ? clHighlight : clBtnShadow);
        ACanvas->FrameRect(ClientRect());
    }
}

void RegisterComboBoxClasses() {
    // Text and DroppedDown are registered before Published(), so they count as public, and the
    // properties after it as published.
    rtl::RegisterClassType<TComboBox>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Property("Text", &TComboBox::Text, &TComboBox::SetText)
        .Property("DroppedDown", &TComboBox::DroppedDown, &TComboBox::SetDroppedDown)
        .Published()
        .Property("Items", &TComboBox::Items, &TComboBox::SetItems)
        .Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex)
        .Property("Style", &TComboBox::Style, &TComboBox::SetStyle)
        .Property("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount)
        .Property("BevelKind", &TComboBox::BevelKind, &TComboBox::SetBevelKind)
        .Property("BevelInner", &TComboBox::BevelInner, &TComboBox::SetBevelInner)
        .Property("BevelOuter", &TComboBox::BevelOuter, &TComboBox::SetBevelOuter)
        .Property("Color", &TComboBox::Color, &TComboBox::SetColor)
        .Property("Font", &TComboBox::Font, &TComboBox::SetFont)
        .Property("TabStop", &TComboBox::TabStop, &TComboBox::SetTabStop);
}

}  // namespace qmt::vcl
