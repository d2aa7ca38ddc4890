// What the files of the form unit share.
#pragma once
#include <cstdint>
#include "htclasses.h"
#include "rtl/rtlmath.h"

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

}  // namespace qmt
