// Document values checked before they reach CSS or markup (sections of the DOCX converter).
#pragma once
#include "htrtf.h"
#include "htrtf/internal.h"

namespace qmt::docx {

using qmt::SafeFontName;

// An attribute's text ("" when absent).
inline UString Attr(const THtXMLNode* N, UStringView Name) { return N ? N->GetAttribute(Name) : UString(); }
// An attribute as an integer: false when it is absent or not a whole number.
bool IntAttr(const THtXMLNode* N, UStringView Name, int64_t& Value);
// Value / Divisor with the pattern "0.#" and a point.
UString Divided(double Value, double Divisor);
// A colour: six hexadecimal digits, or "auto".
bool IsColorValue(const UString& s);
// The property elements of paragraphs, runs, tables, cells and rows.
inline bool IsPropertyElement(const UString& Tag) {
    return Tag == u"w:pPr" || Tag == u"w:rPr" || Tag == u"w:tblPr" || Tag == u"w:tcPr" || Tag == u"w:trPr";
}
// The side a border or margin element names ("w:start" is the left, "w:end"
// the right); nil for other elements.
const char16_t* BoxSide(const UString& Tag);
// A style id as a class name: letters, digits, "-" and "_"; anything else becomes "_".
UString SafeStyleId(const UString& s);

}  // namespace qmt::docx
