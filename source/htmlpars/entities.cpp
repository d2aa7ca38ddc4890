// Character references: the table of named entities and its dictionary.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- Character references

std::vector<THtmlEntity> HtEntities;
THtEntityDictionary* GlobalEntityDictionary = nullptr;

namespace htmlpars_internal {

const TEntitySource kEntities[] = {
#include "entities.inc"
};
// internal.h declares this array without a bound and gives HtEntityCount as its length, so adding
// or removing entries means changing that constant too.
static_assert(std::size(kEntities) == HtEntityCount);

}  // namespace htmlpars_internal

QMT_IMPLEMENT_CLASS(THtEntityDictionary, THtPointerDictionary)
QMT_IMPLEMENT_CLASS(THtEntityContainer, TObject)

THtEntityDictionary::THtEntityDictionary()
    : THtPointerDictionary(HtEntityCount, HtClassFieldOffset<&THtmlEntity::Name>(), RSHash) {
    // The entries are pointers into HtEntities, so the vector must be filled before this runs and
    // must not grow later, which could move its elements.
    for (THtmlEntity& e : HtEntities) AddPointer(&e);
}

uint32_t THtEntityDictionary::FindEntity(const UChar* p, int32_t CharCount) const {
    // Zero is the answer for an unknown name; a negative count would otherwise become a huge
    // size_t.
    if (CharCount <= 0) return 0;
    const void* e = Get(UStringView(p, size_t(CharCount)));
    return e ? static_cast<const THtmlEntity*>(e)->Value : 0;
}

}  // namespace qmt
