// What the section files of htcanvasGDIP share and nothing outside them needs.
#pragma once
#include <type_traits>
#include "htcanvasGDIP.h"

namespace qmt::htcanvasGDIP_internal {

// P as an object of this back-end's class T (nil when it is another
// back-end's): told apart by its class object first, which costs far less
// than the cast the calls of every text run and shape would make.
template <class T, class U>
T* OwnObject(U* P) {
    if (P && P->ClassType() == &std::remove_const_t<T>::StaticClass()) return static_cast<T*>(P);
    return dynamic_cast<T*>(P);
}

// Any back-end's matrix as a gdiplus one (identity for nil).
gdiplus::TGPMatrix GPMatrixOf(const THtMatrix* M);

// The gdiplus path of a path, or a copy of another back-end's path in Temp.
const gdiplus::TGPGraphicsPath* GPPathOf(const THtPath* Path, std::unique_ptr<THtPathGP>& Temp);

// The brush's gdiplus brush, or a solid one of its colour in Temp.
const gdiplus::TGPBrush* GPBrushOf(const THtBrush* Brush, std::unique_ptr<gdiplus::TGPBrush>& Temp);

// The pen's gdiplus pen, or one of its colour and width in Temp.
const gdiplus::TGPPen* GPPenOf(const THtPen* Pen, std::unique_ptr<gdiplus::TGPPen>& Temp);

// Frees the font cache, the private fonts and the measuring object, in that order.
void FreeUnitObjects();

}  // namespace qmt::htcanvasGDIP_internal
