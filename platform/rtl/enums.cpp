#include "enums.h"
#include <mutex>

namespace qmt::rtl {

namespace {
std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
std::vector<const TEnumInfo*>& Registry() {
    static std::vector<const TEnumInfo*> r;
    return r;
}
}  // namespace

TEnumInfo::TEnumInfo(const char* typeName, std::initializer_list<const char*> names) : TypeName(typeName) {
    Names.reserve(names.size());
    for (const char* n : names) Names.push_back(Latin1ToUString(n));
    std::lock_guard<std::mutex> g(RegistryLock());
    Registry().push_back(this);
}

int32_t TEnumInfo::IndexOf(UStringView name) const {
    for (size_t i = 0; i < Names.size(); ++i)
        if (SameText(Names[i], name)) return static_cast<int32_t>(i);
    return -1;
}

UString TEnumInfo::NameOf(int32_t ordinal) const {
    if (ordinal < 0 || ordinal >= Count()) return UString();
    return Names[static_cast<size_t>(ordinal)];
}

const TEnumInfo* FindEnumInfo(UStringView typeName) {
    std::lock_guard<std::mutex> g(RegistryLock());
    for (const TEnumInfo* e : Registry())
        if (SameText(Latin1ToUString(e->TypeName), typeName)) return e;
    return nullptr;
}

}  // namespace qmt::rtl
