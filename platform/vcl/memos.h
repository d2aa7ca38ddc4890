// The memo, headless: a multi-line edit field whose text is also offered
// as lines, with an optional vertical scroll bar.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "edits.h"
#include "rtl/enums.h"
#include "rtl/stringlist.h"

namespace qmt::vcl {

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
QMT_ENUM_NAMES(TScrollStyle, "ssNone", "ssHorizontal", "ssVertical", "ssBoth");

class TScrollBar;
class TMemo;

// The lines of a memo: a view of its text (lines end with "\r\n"), kept in
// step both ways. Changing a line changes the text (and fires OnChange).
class TMemoStrings : public rtl::TStrings {
public:
    explicit TMemoStrings(TMemo* AMemo) : FMemo(AMemo) {}
    rtl::UString Get(int32_t Index) const override;
    int32_t GetCount() const override;
    void Put(int32_t Index, const rtl::UString& S) override;
    void Clear() override;
    void Delete(int32_t Index) override;
    void Insert(int32_t Index, const rtl::UString& S) override;

protected:
    void SetUpdateState(bool Updating) override;

private:
    friend class TMemo;
    // The lines of the memo's text, split when stale.
    const std::vector<rtl::UString>& Lines() const;
    // Joins edited lines back into the memo's text (unless updating).
    void Store();
    TMemo* FMemo;
    mutable std::vector<rtl::UString> FLines;
    mutable bool FStale = true;
    bool FUpdating = false;
};

class TMemo : public TCustomEdit {
    QMT_DECLARE_CLASS(TMemo)
public:
    // 185 x 89, no scroll bars.
    explicit TMemo(rtl::TComponent* AOwner);
    ~TMemo() override;

    rtl::TStrings* Lines() const { return FLines.get(); }
    // Takes a copy of Value's lines.
    void SetLines(rtl::TStrings* Value);
    // ssVertical and ssBoth show a vertical scroll bar at the right; the
    // lines are not wrapped.
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    // Keeps the scroll bar at the right edge.
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    // The first line shown.
    int32_t TopLine() const { return FTopLine; }
    void SetTopLine(int32_t Value);

protected:
    // Return starts a new line.
    void KeyPress(rtl::UChar& Key) override;
    void PaintWindow(TCanvas* ACanvas) override;
    void AdjustHeight() override {}
    int32_t CharAtPoint(int32_t X, int32_t Y) override;
    int32_t LineStep(int32_t Pos, int32_t Lines) override;
    void LineBounds(int32_t Pos, int32_t& Start, int32_t& End) const override;
    void CaretMoved() override;
    void TextChanged() override;

private:
    friend class TMemoStrings;
    // Start of every line in the text (one more entry: past the end).
    const std::vector<int32_t>& LineStarts() const;
    int32_t LineOf(int32_t Pos) const;
    // Where a line's characters end (before its "\r\n").
    int32_t LineEnd(int32_t Line) const;
    int32_t LineHeight();
    int32_t VisibleLines();
    void UpdateScrollBar();
    std::unique_ptr<TMemoStrings> FLines;
    mutable std::vector<int32_t> FStarts;
    mutable bool FStartsStale = true;
    TScrollStyle FScrollBars = ssNone;
    TScrollBar* FScrollBar = nullptr;  // a child control while shown
    int32_t FTopLine = 0;
};

// Registers TMemo in the type information.
void RegisterMemoClasses();

}  // namespace qmt::vcl
