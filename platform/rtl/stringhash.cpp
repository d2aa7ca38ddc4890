/*
 * Changes and looks up integers stored under string keys; both methods search without inserting,
 * so asking for a missing key adds nothing.
 */
#include "stringhash.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TStringHash, TObject)

bool TStringHash::Modify(const UString& Key, int32_t Value) {
    auto it = FTable.find(Key);
    if (it == FTable.end()) return false;
    it->second = Value;
    return true;
}

int32_t TStringHash::ValueOf(const UString& Key) const {
    auto it = FTable.find(Key);
    // A stored -1 cannot be told apart from a missing key.
    return it == FTable.end() ? -1 : it->second;
}

}  // namespace qmt::rtl
