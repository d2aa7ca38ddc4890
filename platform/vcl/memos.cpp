/*
 * Shows and edits multi-line text that is held as one string in FText. Two caches derive from it,
 * the split lines in TMemoStrings and the line start positions in FStarts; TextChanged marks both
 * stale and the next reader rebuilds the one it needs. Edits to single lines go the other way: the
 * list is brought up to date, changed, then joined by Store and set as the memo's text. Scrolling,
 * caret steps, hit tests and painting work from the start positions, not from the split lines.
 */
#include "memos.h"
#include <algorithm>
#include <cmath>
#include "rtl/typinfo.h"
#include "scrollbar.h"

namespace qmt::vcl {

using rtl::TRect;
using rtl::UChar;
using rtl::UString;

QMT_IMPLEMENT_CLASS(TMemo, TCustomEdit)

// --- TMemoStrings

const std::vector<UString>& TMemoStrings::Lines() const {
    if (FStale) {
        rtl::TStringList split;
        split.SetText(FMemo->Text());
        FLines.clear();
        FLines.reserve(size_t(split.Count()));
        for (int32_t i = 0; i < split.Count(); ++i) FLines.push_back(split.Strings(i));
        FStale = false;
    }
    return FLines;
}

UString TMemoStrings::Get(int32_t Index) const {
    const auto& lines = Lines();
    if (Index < 0 || size_t(Index) >= lines.size()) Error(rtl::SListIndexError, Index);
    return lines[size_t(Index)];
}

int32_t TMemoStrings::GetCount() const { return int32_t(Lines().size()); }

void TMemoStrings::Put(int32_t Index, const UString& S) {
    // Called for its side effect: the edit has to land on a fresh split, or Store would write old
    // lines over newer text.
    Lines();
    if (Index < 0 || size_t(Index) >= FLines.size()) Error(rtl::SListIndexError, Index);
    FLines[size_t(Index)] = S;
    Store();
}

void TMemoStrings::Clear() {
    Lines();
    FLines.clear();
    Store();
}

void TMemoStrings::Delete(int32_t Index) {
    Lines();
    if (Index < 0 || size_t(Index) >= FLines.size()) Error(rtl::SListIndexError, Index);
    FLines.erase(FLines.begin() + Index);
    Store();
}

void TMemoStrings::Insert(int32_t Index, const UString& S) {
    Lines();
    // Index may equal the line count here, which appends; Put and Delete need an existing line.
    if (Index < 0 || size_t(Index) > FLines.size()) Error(rtl::SListIndexError, Index);
    FLines.insert(FLines.begin() + Index, S);
    Store();
}

void TMemoStrings::SetUpdateState(bool Updating) {
    FUpdating = Updating;
    if (!Updating) Store();
}

void TMemoStrings::Store() {
    // During an update the edits gather in FLines alone; SetUpdateState(false) then joins them
    // into the text once.
    if (FUpdating) return;
    UString text;
    for (size_t i = 0; i < FLines.size(); ++i) {
        // Breaks go between lines, not after the last: "a" and "b" give "a\r\nb".
        if (i) text += u"\r\n";
        text += FLines[i];
    }
    // The lines stay as they are: splitting the joined text gives them back.
    const std::vector<UString> kept = std::move(FLines);
    // Setting the text can mark FLines stale or have a handler split it again, so the lines wait
    // in a local copy and are put back afterwards.
    FMemo->SetText(text);
    FLines = kept;
    FStale = false;
}

// --- TMemo

TMemo::TMemo(rtl::TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TMemoStrings>(this)) {
    SetAutoSize(false);
    // This already runs the override below; FScrollBar is still null, so UpdateScrollBar returns
    // at once.
    SetBounds(0, 0, 185, 89);
}

TMemo::~TMemo() = default;

void TMemo::SetLines(rtl::TStrings* Value) {
    if (Value && Value != FLines.get()) FLines->Assign(*Value);
}

void TMemo::TextChanged() {
    // Both flags must be set before UpdateScrollBar, which counts the lines of the new text.
    FLines->FStale = true;
    FStartsStale = true;
    UpdateScrollBar();
}

void TMemo::SetScrollBars(TScrollStyle Value) {
    if (Value == FScrollBars) return;
    FScrollBars = Value;
    const bool vertical = Value == ssVertical || Value == ssBoth;
    // Only the vertical part of a style creates a control; going from ssVertical to ssBoth keeps
    // the bar that is there.
    if (vertical && !FScrollBar) {
        FScrollBar = new TScrollBar(this);
        FScrollBar->SetKind(sbVertical);
        FScrollBar->OnChange = [this](rtl::TObject*) { SetTopLine(FScrollBar->Position()); };
        FScrollBar->SetParent(this);
    } else if (!vertical && FScrollBar) {
        delete FScrollBar;
        FScrollBar = nullptr;
    }
    UpdateScrollBar();
    Invalidate();
}

void TMemo::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    TCustomEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
    UpdateScrollBar();
}

void TMemo::UpdateScrollBar() {
    if (!FScrollBar) return;
    const int32_t b = BorderStyle() == bsSingle ? 1 : 0;
    FScrollBar->SetBounds(Width() - b - ScrollBarSize, b, ScrollBarSize, std::max(Height() - 2 * b, 0));
    const int32_t lines = int32_t(LineStarts().size());
    const int32_t page = std::max(VisibleLines(), 1);
    // The page size drops to 0 while the range changes and is set last, cut to the new maximum.
    // With a page of 4, ten lines give a maximum of 9 and page size 4; three lines give 2 and 2.
    FScrollBar->SetPageSize(0);
    FScrollBar->SetParams(std::min(FTopLine, lines - 1), 0, std::max(lines - 1, 0));
    FScrollBar->SetPageSize(std::min(page, FScrollBar->Max()));
    FScrollBar->SetLargeChange(page);
}

void TMemo::SetTopLine(int32_t Value) {
    Value = std::clamp(Value, 0, std::max(int32_t(LineStarts().size()) - 1, 0));
    // Also ends the loop with the scroll bar: SetPosition may fire OnChange, which calls back with
    // the value FTopLine already has.
    if (Value == FTopLine) return;
    FTopLine = Value;
    if (FScrollBar) FScrollBar->SetPosition(Value);
    Invalidate();
}

const std::vector<int32_t>& TMemo::LineStarts() const {
    if (FStartsStale) {
        // The first line starts at 0 even in empty text, so the list has at least one entry and
        // its size is the line count. "\r\n", "\n" and "\r" each count as one break: "a\r\nb\n"
        // gives 0, 3, 5, the last being an empty line.
        FStarts.assign(1, 0);
        for (size_t i = 0; i < FText.size(); ++i) {
            if (FText[i] == u'\r' && i + 1 < FText.size() && FText[i + 1] == u'\n') ++i;
            if (FText[i] == u'\n' || FText[i] == u'\r') FStarts.push_back(int32_t(i + 1));
        }
        FStartsStale = false;
    }
    return FStarts;
}

int32_t TMemo::LineOf(int32_t Pos) const {
    const auto& starts = LineStarts();
    return int32_t(std::upper_bound(starts.begin(), starts.end(), Pos) - starts.begin()) - 1;
}

int32_t TMemo::LineEnd(int32_t Line) const {
    const auto& starts = LineStarts();
    if (size_t(Line) + 1 >= starts.size()) return int32_t(FText.size());
    int32_t end = starts[size_t(Line) + 1] - 1;
    // Steps back over the "\r" of a pair as well. The test against the line's start keeps an empty
    // line from looking at the character before it.
    if (end > starts[size_t(Line)] && FText[size_t(end)] == u'\n' && FText[size_t(end) - 1] == u'\r') --end;
    return end;
}

void TMemo::LineBounds(int32_t Pos, int32_t& Start, int32_t& End) const {
    const int32_t line = LineOf(Pos);
    Start = LineStarts()[size_t(line)];
    End = LineEnd(line);
}

int32_t TMemo::LineStep(int32_t Pos, int32_t Lines) {
    const int32_t line = LineOf(Pos);
    const int32_t target = std::clamp(line + Lines, 0, int32_t(LineStarts().size()) - 1);
    // No line to move to: up goes to the start of the first line, down to the end of the last.
    if (target == line) return Lines < 0 ? LineStarts()[size_t(line)] : LineEnd(line);
    // The same column, or the end of a shorter line.
    const int32_t column = Pos - LineStarts()[size_t(line)];
    // In "abcd\r\nxy", one line down from position 3 is the smaller of 6 + 3 and 8, so the caret
    // lands at 8, after "y".
    return std::min(LineStarts()[size_t(target)] + column, LineEnd(target));
}

// At least 1, because VisibleLines and CharAtPoint divide by it.
int32_t TMemo::LineHeight() { return std::max(TextCellHeight(Font()), 1); }

// Counts whole lines; a line cut off at the bottom is painted but not counted, so CaretMoved
// scrolls it fully into view.
int32_t TMemo::VisibleLines() { return std::max(TextRect().Height() / LineHeight(), 1); }

void TMemo::CaretMoved() {
    const int32_t line = LineOf(Caret());
    if (line < FTopLine) SetTopLine(line);
    if (line >= FTopLine + VisibleLines()) SetTopLine(line - VisibleLines() + 1);
}

void TMemo::KeyPress(UChar& Key) {
    if (Key == u'\r' && !ReadOnly()) {
        ReplaceSelection(u"\r\n");
        return;
    }
    TCustomEdit::KeyPress(Key);
}

int32_t TMemo::CharAtPoint(int32_t X, int32_t Y) {
    const TRect r = TextRect();
    const auto& starts = LineStarts();
    // Points above the text give a negative step, so a drag can reach lines before the top one;
    // the clamp keeps the result on an existing line.
    const int32_t line = std::clamp(FTopLine + (Y - r.Top) / LineHeight(), 0, int32_t(starts.size()) - 1);
    const int32_t start = starts[size_t(line)], end = LineEnd(line);
    const UString shown = DisplayText();
    const std::vector<double> at = CaretOffsets(shown, start, end);
    return start + NearestOffset(at, X - r.Left);
}

void TMemo::PaintWindow(TCanvas* ACanvas) {
    PaintBackground(ACanvas);
    const TRect r = TextRect();
    // Line positions come from FText but index this string, so the two must match character by
    // character.
    const UString shown = DisplayText();
    const auto& starts = LineStarts();
    const int32_t h = LineHeight();
    for (int32_t line = FTopLine, y = r.Top; size_t(line) < starts.size() && y < r.Bottom; ++line, y += h)
        PaintLine(ACanvas, shown, starts[size_t(line)], LineEnd(line), r.Left, y);
    PaintBorder(ACanvas);
}

void RegisterMemoClasses() {
    rtl::RegisterClassType<TMemo>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Property("Text", &TMemo::Text, &TMemo::SetText)
        .Published()
        .Property("Lines", &TMemo::Lines, &TMemo::SetLines)
        .Property("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars)
        .Property("MaxLength", &TMemo::MaxLength, &TMemo::SetMaxLength)
        .Property("BorderStyle", &TMemo::BorderStyle, &TMemo::SetBorderStyle)
        .Property("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly)
        .Property("Color", &TMemo::Color, &TMemo::SetColor)
        .Property("Font", &TMemo::Font, &TMemo::SetFont)
        .Property("TabStop", &TMemo::TabStop, &TMemo::SetTabStop);
}

}  // namespace qmt::vcl
