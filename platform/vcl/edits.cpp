/*
 * Keeps a text with an anchor and a caret, turns keys, mouse input and calls from code into edits
 * or selection moves, and paints the result. Typing, Backspace, Delete and SetSelText meet in
 * ReplaceSelection, while SetText swaps the whole text; both run TextChanged, place the caret,
 * then call CaretMoved, Invalidate and Change in that order. Hit testing and painting share
 * CaretOffsets, so a press lands where the caret would be drawn. Hit testing and keeping the caret
 * in view are virtual, and the one-line field answers them with a horizontal pixel scroll.
 */
#include "edits.h"
#include <algorithm>
#include <cmath>
#include "gfx/text.h"
#include "rtl/typinfo.h"

namespace qmt::vcl {

using rtl::TRect;
using rtl::UChar;
using rtl::UString;

QMT_IMPLEMENT_CLASS(TCustomEdit, TWinControl)
QMT_IMPLEMENT_CLASS(TEdit, TCustomEdit)

namespace {

// Space between the border and the text.
constexpr int32_t TextPadding = 2;

}  // namespace

// --- TCustomEdit

TCustomEdit::TCustomEdit(rtl::TComponent* AOwner) : TWinControl(AOwner) {
    SetColor(clWindow);
    SetTabStop(true);
    SetCursor(crIBeam);
}

// MaxLength is not applied here. The caret is placed before CaretMoved and Change run, so neither
// a subclass nor a handler finds it past the end of a shorter text.
void TCustomEdit::SetText(const UString& Value) {
    if (Value == FText) return;
    FText = Value;
    TextChanged();
    FAnchor = FCaret = int32_t(FText.size());
    CaretMoved();
    Invalidate();
    Change();
}

void TCustomEdit::SetPasswordChar(UChar Value) {
    if (Value == FPasswordChar) return;
    FPasswordChar = Value;
    Invalidate();
}

void TCustomEdit::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    AdjustHeight();
    Invalidate();
}

void TCustomEdit::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    AdjustHeight();
}

void TCustomEdit::FontChanged() {
    TWinControl::FontChanged();
    AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
    if (!FAutoSize) return;
    const int32_t cell = TextCellHeight(Font());
    // The cell, the padding and the border on both sides.
    SetHeight(cell + 2 * TextPadding + (FBorderStyle == bsSingle ? 3 : 0));
}

// Anchor and caret may stand in either order: anchor 5 and caret 2, after extending to the left,
// give start 2 and length 3.
int32_t TCustomEdit::SelStart() const { return std::min(FAnchor, FCaret); }

int32_t TCustomEdit::SelLength() const { return std::abs(FCaret - FAnchor); }

// Collapses the selection, so code that selects a range sets SelStart first and SelLength after
// it.
void TCustomEdit::SetSelStart(int32_t Value) {
    FAnchor = FCaret = std::clamp(Value, 0, int32_t(FText.size()));
    CaretMoved();
    Invalidate();
}

// Anchors at the lower end and puts the caret at the upper one. In "hello", SelStart 1 and
// SelLength 3 select "ell" with the caret at 4; a negative length counts as 0.
void TCustomEdit::SetSelLength(int32_t Value) {
    FAnchor = SelStart();
    FCaret = std::clamp(FAnchor + std::max(Value, 0), 0, int32_t(FText.size()));
    CaretMoved();
    Invalidate();
}

UString TCustomEdit::SelText() const { return FText.substr(size_t(SelStart()), size_t(SelLength())); }

void TCustomEdit::SelectAll() {
    FAnchor = 0;
    FCaret = int32_t(FText.size());
    CaretMoved();
    Invalidate();
}

void TCustomEdit::SetSelText(rtl::UStringView Value) { ReplaceSelection(Value); }

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

// The one place where a partial edit changes the text. Deleting is replacing by an empty string,
// and callers that delete a single character first widen the selection over it.
void TCustomEdit::ReplaceSelection(rtl::UStringView S) {
    const int32_t start = SelStart(), length = SelLength();
    if (FMaxLength > 0) {
        // The selected characters make room for the new ones: with a limit of 5, a text of 5 and 2
        // selected, room is 5 - (5 - 2) = 2. A text set by code may exceed the limit, which makes
        // room negative, hence the floor of 0.
        const int64_t room = int64_t(FMaxLength) - (int64_t(FText.size()) - length);
        S = S.substr(0, size_t(std::max<int64_t>(room, 0)));
    }
    // Nothing to insert and nothing to remove: the caret stays and no event fires.
    if (S.empty() && length == 0) return;
    // Kept for the comparison at the end: typing "a" over a selected "a" moves the caret but is no
    // change.
    const UString before = FText;
    FText.replace(size_t(start), size_t(length), S);
    TextChanged();
    FAnchor = FCaret = start + int32_t(S.size());
    CaretMoved();
    Invalidate();
    if (FText != before) Change();
}

// Clamps the position, so callers may step past either end. Without Extend the anchor follows the
// caret and the selection collapses.
void TCustomEdit::MoveCaret(int32_t Pos, bool Extend) {
    FCaret = std::clamp(Pos, 0, int32_t(FText.size()));
    if (!Extend) FAnchor = FCaret;
    CaretMoved();
    Invalidate();
}

namespace {

// A line break "\r\n" is one step for the caret.
bool IsBreakPair(const UString& S, int32_t At) {
    // The test for a negative index lets callers pass FCaret - 2 near the start of the text.
    return At >= 0 && size_t(At) + 1 < S.size() && S[size_t(At)] == u'\r' && S[size_t(At) + 1] == u'\n';
}

}  // namespace

// A handled key is set to 0, even when it had no effect, such as Delete in a read-only field;
// other keys return early and keep their value.
void TCustomEdit::KeyDown(uint16_t& Key, rtl::TShiftState Shift) {
    const bool extend = Shift.Contains(rtl::ssShift);
    const int32_t n = int32_t(FText.size());
    switch (Key) {
        case VK_LEFT:
            // Without Shift, an arrow first collapses a selection to its near edge instead of
            // stepping from the caret.
            if (!extend && SelLength() > 0)
                MoveCaret(SelStart(), false);
            else
                MoveCaret(FCaret - (IsBreakPair(FText, FCaret - 2) ? 2 : 1), extend);
            break;
        case VK_RIGHT:
            if (!extend && SelLength() > 0)
                MoveCaret(SelStart() + SelLength(), false);
            else
                MoveCaret(FCaret + (IsBreakPair(FText, FCaret) ? 2 : 1), extend);
            break;
        case VK_HOME:
        case VK_END: {
            int32_t start = 0, end = n;
            // The bounds come from a virtual method; the base version gives the whole text.
            LineBounds(FCaret, start, end);
            MoveCaret(Key == VK_HOME ? start : end, extend);
            break;
        }
        // The base LineStep returns the position unchanged, so here Up and Down without Shift just
        // drop the selection.
        case VK_UP: MoveCaret(LineStep(FCaret, -1), extend); break;
        case VK_DOWN: MoveCaret(LineStep(FCaret, 1), extend); break;
        case VK_DELETE:
            if (FReadOnly) break;
            if (SelLength() == 0) {
                if (FCaret >= n) break;
                // Selects the character after the caret, or both halves of a line break, for
                // ReplaceSelection to remove.
                FAnchor = FCaret + (IsBreakPair(FText, FCaret) ? 2 : 1);
            }
            ReplaceSelection(u"");
            break;
        default: return;
    }
    Key = 0;
}

void TCustomEdit::KeyPress(UChar& Key) {
    if (FReadOnly) return;
    // Backspace arrives as a character, not through KeyDown. With no selection it selects the
    // character or line break before the caret; at position 0 there is nothing to remove.
    if (Key == UChar(VK_BACK)) {
        if (SelLength() == 0) {
            if (FCaret == 0) return;
            FAnchor = FCaret - (IsBreakPair(FText, FCaret - 2) ? 2 : 1);
        }
        ReplaceSelection(u"");
    } else if (Key >= 0x20 && Key != 0x7F) {
        const UChar c = Key;
        ReplaceSelection(rtl::UStringView(&c, 1));
    }
}

void TCustomEdit::MouseDown(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseDown(Button, Shift, X, Y);
    if (Button != rtl::mbLeft) return;
    MoveCaret(CharAtPoint(X, Y), Shift.Contains(rtl::ssShift));
    // From here until the left button is released, moves extend the selection from the anchor this
    // press left.
    FSelecting = true;
}

void TCustomEdit::MouseMove(rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseMove(Shift, X, Y);
    if (FSelecting) MoveCaret(CharAtPoint(X, Y), true);
}

void TCustomEdit::MouseUp(rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y) {
    TWinControl::MouseUp(Button, Shift, X, Y);
    if (Button == rtl::mbLeft) FSelecting = false;
}

// Fallback without any layout: every point maps to the end of the text.
int32_t TCustomEdit::CharAtPoint(int32_t, int32_t) { return int32_t(FText.size()); }

UString TCustomEdit::DisplayText() const {
    if (!FPasswordChar) return FText;
    // One mask character per character of the text, so indexes into the text and into what is
    // shown stay interchangeable.
    return UString(FText.size(), FPasswordChar);
}

// With a single border the inset is 1 + 2 = 3, so a width of 121 leaves the text 3 to 118. The
// lower bounds keep the rectangle from turning inside out in a tiny control.
TRect TCustomEdit::TextRect() const {
    const int32_t inset = (FBorderStyle == bsSingle ? 1 : 0) + TextPadding;
    return {inset, inset, std::max(inset, Width() - inset), std::max(inset, Height() - inset)};
}

void TCustomEdit::PaintBackground(TCanvas* ACanvas) {
    TBrush* brush = ACanvas->Brush();
    brush->SetStyle(bsSolid);
    brush->SetColor(Enabled() ? Color() : clBtnFace);
    ACanvas->FillRect(ClientRect());
}

// Must run after the text: the four strips cover glyphs that a scrolled line drew beyond TextRect,
// and the frame goes on last so the strips do not erase it.
void TCustomEdit::PaintBorder(TCanvas* ACanvas) {
    TBrush* brush = ACanvas->Brush();
    brush->SetStyle(bsSolid);
    brush->SetColor(Enabled() ? Color() : clBtnFace);
    const TRect t = TextRect();
    ACanvas->FillRect({0, 0, Width(), t.Top});
    ACanvas->FillRect({0, t.Bottom, Width(), Height()});
    ACanvas->FillRect({0, t.Top, t.Left, t.Bottom});
    ACanvas->FillRect({t.Right, t.Top, Width(), t.Bottom});
    if (FBorderStyle == bsSingle) {
        brush->SetColor(Focused() ? clHighlight : clBtnShadow);
        ACanvas->FrameRect(ClientRect());
    }
}

std::vector<double> TCustomEdit::CaretOffsets(const UString& Shown, int32_t Start, int32_t End) {
    const size_t n = size_t(std::max(End - Start, 0));
    // -1 marks positions where no glyph starts; they are filled in below. Without a font face, or
    // for an empty line, every offset ends up 0.
    std::vector<double> at(n + 1, -1);
    at[0] = 0;
    gdi::HFONT f = Font()->Handle();
    if (f && f->Face() && n > 0) {
        const gfx::TGlyphRun run = gfx::ShapeText(f->Face(), Shown, size_t(Start), n);
        for (const gfx::TGlyph& g : run.Glyphs) {
            const int64_t i = int64_t(g.Cluster) - Start;
            // Clusters count from the start of Shown, so Start is taken off. Where several glyphs
            // share a cluster, the leftmost one gives the offset.
            if (i >= 0 && size_t(i) <= n && (at[size_t(i)] < 0 || g.X < at[size_t(i)])) at[size_t(i)] = g.X;
        }
        // The position after the last character is the full width. Three characters whose glyphs
        // start at 0 (cluster 0) and 12 (cluster 2) in a run 18 wide give 0, 0, 12, 18.
        at[n] = run.Width;
    }
    // Positions inside a cluster take the cluster's start.
    for (size_t i = 1; i <= n; ++i)
        if (at[i] < 0) at[i] = at[i - 1];
    return at;
}

// A tie goes to the left position. With offsets 0, 8, 14 an X of 10 gives index 1 (2 away against
// 4), and 12 gives index 2. Values beyond either end give the first or last index.
int32_t TCustomEdit::NearestOffset(const std::vector<double>& At, double X) {
    // The offsets grow from left to right: the first one past X or the one before it.
    const auto it = std::lower_bound(At.begin(), At.end(), X);
    if (it == At.end()) return int32_t(At.size()) - 1;
    if (it == At.begin()) return 0;
    return int32_t(it - At.begin()) - (X - *(it - 1) <= *it - X ? 1 : 0);
}

void TCustomEdit::PaintLine(TCanvas* ACanvas, const UString& Shown, int32_t Start, int32_t End, int32_t X,
                            int32_t Top) {
    TFont* font = ACanvas->Font();
    font->Assign(Font());
    const std::vector<double> at = CaretOffsets(Shown, Start, End);
    const int32_t cell = ACanvas->TextHeight(u"Ag");
    const bool focused = Focused();
    // Clamped to this line, so a selection spanning several lines highlights just its share of
    // each; a line outside it gets an empty range.
    const int32_t selFrom = std::clamp(SelStart(), Start, End), selTo = std::clamp(SelStart() + SelLength(), Start, End);
    TBrush* brush = ACanvas->Brush();
    const rtl::UStringView line = rtl::UStringView(Shown).substr(size_t(Start), size_t(End - Start));
    brush->SetStyle(bsClear);
    font->SetColor(Enabled() ? Font()->Color() : clGrayText);
    ACanvas->TextOut(X, Top, line);
    if (focused && selTo > selFrom) {
        // The selection drawn again over the highlight.
        const auto x0 = X + int32_t(std::lround(at[size_t(selFrom - Start)]));
        const auto x1 = X + int32_t(std::lround(at[size_t(selTo - Start)]));
        brush->SetStyle(bsSolid);
        brush->SetColor(clHighlight);
        ACanvas->FillRect({x0, Top, x1, Top + cell});
        brush->SetStyle(bsClear);
        font->SetColor(clHighlightText);
        ACanvas->TextOut(x0, Top, line.substr(size_t(selFrom - Start), size_t(selTo - selFrom)));
    }
    // End is included, so the caret shows after the last character too.
    if (focused && FCaret >= Start && FCaret <= End) {
        const auto x = X + int32_t(std::lround(at[size_t(FCaret - Start)]));
        brush->SetStyle(bsSolid);
        brush->SetColor(Font()->Color());
        ACanvas->FillRect({x, Top, x + 1, Top + cell});
    }
}

// --- TEdit

TEdit::TEdit(rtl::TComponent* AOwner) : TCustomEdit(AOwner) {
    SetWidth(121);
    AdjustHeight();
}

void TEdit::SetTextHint(const UString& Value) {
    if (Value == FTextHint) return;
    FTextHint = Value;
    Invalidate();
}

void TEdit::KeyPress(UChar& Key) {
    // One line: line breaks are not typed.
    if (Key == u'\r' || Key == u'\n') return;
    TCustomEdit::KeyPress(Key);
}

// Turns the control's x into an x within the text by removing the left inset and adding back what
// is scrolled out.
int32_t TEdit::CharAtPoint(int32_t X, int32_t) {
    const UString shown = DisplayText();
    const std::vector<double> at = CaretOffsets(shown, 0, int32_t(shown.size()));
    return NearestOffset(at, X - TextRect().Left + FScrollX);
}

// Scrolls by the least amount that brings the caret into view; hit testing and painting both rely
// on FScrollX.
void TEdit::CaretMoved() {
    const UString shown = DisplayText();
    const std::vector<double> at = CaretOffsets(shown, 0, int32_t(shown.size()));
    const int32_t caret = int32_t(std::lround(at[size_t(std::min<size_t>(size_t(Caret()), at.size() - 1))]));
    // One pixel is held back for the caret's own width. With room 114 and the caret at 200, an
    // unscrolled field scrolls to 86.
    const int32_t room = std::max(TextRect().Width() - 1, 0);
    if (caret - FScrollX > room) FScrollX = caret - room;
    if (caret < FScrollX) FScrollX = caret;
    const int32_t total = int32_t(std::lround(at.back()));
    // Stops the scroll at the end of the text, so deleting characters does not leave an empty gap
    // on the right.
    FScrollX = std::clamp(FScrollX, 0, std::max(total - room, 0));
}

void TEdit::PaintWindow(TCanvas* ACanvas) {
    PaintBackground(ACanvas);
    const TRect r = TextRect();
    const int32_t top = r.Top + std::max(0, (r.Height() - ACanvas->TextHeight(u"Ag")) / 2);
    if (FText.empty() && !FTextHint.empty()) {
        ACanvas->Font()->Assign(Font());
        ACanvas->Font()->SetColor(clGrayText);
        ACanvas->Brush()->SetStyle(bsClear);
        ACanvas->TextOut(r.Left, top, FTextHint);
    }
    const UString shown = DisplayText();
    // Runs for an empty text as well, since it also draws the caret, over the hint if there is
    // one.
    PaintLine(ACanvas, shown, 0, int32_t(shown.size()), r.Left - FScrollX, top);
    PaintBorder(ACanvas);
}

void RegisterEditClasses() {
    rtl::RegisterClassType<TCustomEdit>();
    rtl::RegisterClassType<TEdit>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Published()
        .Property("Text", &TEdit::Text, &TEdit::SetText)
        .Property("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength)
        .Property("PasswordChar", &TEdit::PasswordChar, &TEdit::SetPasswordChar)
        .Property("BorderStyle", &TEdit::BorderStyle, &TEdit::SetBorderStyle)
        .Property("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly)
        .Property("AutoSize", &TEdit::AutoSize, &TEdit::SetAutoSize)
        .Property("TextHint", &TEdit::TextHint, &TEdit::SetTextHint)
        .Property("Color", &TEdit::Color, &TEdit::SetColor)
        .Property("Font", &TEdit::Font, &TEdit::SetFont)
        .Property("TabStop", &TEdit::TabStop, &TEdit::SetTabStop);
}

}  // namespace qmt::vcl
