// Declarations shared by the sections of htsvg.
#pragma once
#include "htsvg.h"
#include "htmldraw/internal.h"

namespace qmt::htsvg_internal {

// Elements whose content is a definition for others (clip paths, gradient
// stops): it is looked up, never painted or hit.
bool IsDefinitionTag(const UString& Tag);

// Counts how deep painting and hit tests have gone into SVG content, so that
// a tree built deeper than the parser would allow ends there instead of
// overflowing the stack.
class TSVGDepth {
public:
    TSVGDepth() { ++Level(); }
    ~TSVGDepth() { --Level(); }
    TSVGDepth(const TSVGDepth&) = delete;
    TSVGDepth& operator=(const TSVGDepth&) = delete;
    bool TooDeep() const { return Level() > HtMaxNodeDepth; }

private:
    static int32_t& Level() {
        thread_local int32_t level = 0;
        return level;
    }
};

inline rtl::TRectF Grown(const rtl::TRectF& R, float D) { return rtl::TRectF{R.Left - D, R.Top - D, R.Right + D, R.Bottom + D}; }
// Edges included.
inline bool Inside(const rtl::TRectF& R, float X, float Y) {
    return X >= R.Left && X <= R.Right && Y >= R.Top && Y <= R.Bottom;
}

// A length of an SVG attribute in user units: a plain number counts as it is.
inline float UserLength(const TMeasure& M) { return M.MUnit() == muNone ? LayoutSize(M.Value()) : LayoutFPx(M); }

// Whether a matrix maps the plane onto itself: finite, with a determinant
// that an inverse can be formed from.
bool Invertible(const THtMatrix* M);

}  // namespace qmt::htsvg_internal

namespace qmt::htsvg_internal {

// The presentation attributes every SVG element shares, turned into
// declarations of its style; false when Param is none of them.
bool ApplyPresentationAttribute(TElement* E, const UString& Param, const UString& Value);

// Adds the declaration Name: Value for a presentation attribute of E. While
// the parser hands E its attributes they are gathered and added at once: one
// at a time, each would parse all those before it again.
void AddPresentation(TElement* E, const UString& Name, const UString& Value);
// Gathers E's presentation attributes for the scope of the parser's call.
class TPresentationBatch {
public:
    explicit TPresentationBatch(TElement* E);
    ~TPresentationBatch();
    TPresentationBatch(const TPresentationBatch&) = delete;
    TPresentationBatch& operator=(const TPresentationBatch&) = delete;

private:
    TElement* fElement;
    TElement* fOuter;
    UString fOuterCSS;
};

}  // namespace qmt::htsvg_internal
