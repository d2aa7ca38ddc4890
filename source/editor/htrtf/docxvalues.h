// Document values checked before they reach CSS or markup (sections of the DOCX converter).
#pragma once
#include "htrtf.h"

namespace qmt::docx {

// An attribute's text ("" when absent).
inline UString Attr(const THtXMLNode* N, UStringView Name) { return N ? N->GetAttribute(Name) : UString(); }
// An attribute as an integer: false when it is absent or not a whole number.
bool IntAttr(const THtXMLNode* N, UStringView Name, int64_t& Value);
// Value / Divisor with the pattern "0.#" and a point.
UString Divided(double Value, double Divisor);
// A colour: six hexadecimal digits, or "auto".
bool IsColorValue(const UString& s);
// A font name without the characters that could leave a CSS value.
UString SafeFontName(const UString& s);
// A style id as a class name: letters, digits, "-" and "_"; anything else becomes "_".
UString SafeStyleId(const UString& s);

}  // namespace qmt::docx
