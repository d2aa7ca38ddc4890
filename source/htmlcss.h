// The style unit: CSS reading, selectors, the cascade, values, the computed
// style, the styled node and box geometry. Each section has its own header in
// htmlcss/; this one gives them all.
#pragma once
#include "htmlcss/tokens.h"
#include "htmlcss/selectors.h"
#include "htmlcss/cascade.h"
#include "htmlcss/values.h"
#include "htmlcss/style.h"
#include "htmlcss/styled.h"
#include "htmlcss/boxes.h"

namespace qmt {

// The unit's start-up.
void htmlcss_Initialization();
void htmlcss_Finalization();

}  // namespace qmt
