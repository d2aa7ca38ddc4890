// What the files of the form unit share.
#pragma once
#include <algorithm>
#include <cstdint>
#include "htclasses.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"
#include "rtl/ustring.h"

namespace qmt {

// Printed inputs and selects without a border of their own get this one.
constexpr uint32_t PrintedFieldBorder = 0xFFAAAAAA;

inline bool HasOwnBorder(const TElementStyle* S) {
    const THtBorder* b = S ? S->BorderObject() : nullptr;
    if (!b) return false;
    for (const THtBorderStyle& side : b->B)
        if (side.LineStyle != lsNone && side.Width.GetFPixels() > 0) return true;
    return false;
}

inline bool HasOwnBackground(const TElementStyle* S) {
    return S && S->fBackground && (S->fBackground->Color != HtNoneColor || !S->fBackground->Image.empty());
}

// The style's font at scale 1, as the canvas class measures text.
inline THtFont* UnscaledFont(const THtDocument* D, const TElementStyle* S) {
    if (!D || !S || !D->CanvasClass()) return nullptr;
    return D->CanvasClass()->GetFont(S->FontName, rtl::Round32(S->FontSize.GetFPixels()), S->TextStyle, 1.0f);
}

// The width of s in F, measured at scale 1.
inline float UnscaledWidth(const THtDocument* D, const UString& s, const THtFont* F) {
    return F && D->CanvasClass() ? D->CanvasClass()->MeasureString(s, F, 1.0f, 1, int32_t(s.size())) : 0;
}

// s drawn whole into R.
inline void DrawWhole(THtCanvas* G, const UString& s, const rtl::TRectF& R, THtFont* F, bool RTL) {
    G->DrawString(s, R, F, 1, int32_t(s.size()), RTL, false);
}

// A positive integer, or 0 (for cols, rows, size and maxlength).
inline int32_t PositiveInt(const UString& s) {
    int32_t n = 0;
    return rtl::TryStrToInt(rtl::Trim(s), n) && n > 0 ? n : 0;
}

// Pixels of a control's bounds: rounded and kept to 0..32767.
inline int32_t ClampedPx(float V) {
    return rtl::Round32(std::clamp(V, 0.0f, 32767.0f));
}

// Moves C over E's inner rectangle on the drawing target when it is off by
// more than a pixel, and shows it while E is visible.
void PlaceControl(TElement* E, vcl::TWinControl* C);

}  // namespace qmt
