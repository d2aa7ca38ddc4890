// String builders, lists and text helpers on which the rest of the library builds.
#pragma once

namespace qmt {

void htutils_Initialization();
void htutils_Finalization();

}  // namespace qmt
