// Tooltips for every element with a data-hint attribute, drawn by the
// pseudo-elements of rules appended to the default style sheet.
#pragma once
#include "rtl/ustring.h"

namespace qmt {

// The tooltip rules as appended to the default sheet.
const rtl::UString& HtHintsStyleSheetText();

// --- Unit start-up
// The first start-up appends the rules; later ones and the finalization only count.
void hthints_Initialization();
void hthints_Finalization();

}  // namespace qmt
