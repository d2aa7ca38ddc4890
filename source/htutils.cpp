#include "htutils.h"

namespace qmt {

void htutils_Initialization() {}
void htutils_Finalization() {}

}  // namespace qmt
