// Member names of enumerations, for keyword lookup and type information.
// QMT_ENUM_NAMES(TType, "a", "b", ...) beside an enumeration registers the
// names of its members in ordinal order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>
#include "ustring.h"

namespace qmt::rtl {

struct TEnumInfo {
    TEnumInfo(const char* typeName, std::initializer_list<const char*> names);
    const char* TypeName;
    std::vector<UString> Names;
    int32_t Count() const { return static_cast<int32_t>(Names.size()); }
    // Ordinal of the member with this name, without regard to ASCII case; -1 when absent.
    int32_t IndexOf(UStringView name) const;
    UString NameOf(int32_t ordinal) const;
};

// Every enumeration type registered so far, by name (ASCII case ignored).
const TEnumInfo* FindEnumInfo(UStringView typeName);

template <class E>
const TEnumInfo& EnumInfo() {
    return EnumInfoOf(E{});  // found by argument-dependent lookup
}
template <class E>
UString EnumName(E value) {
    return EnumInfo<E>().NameOf(static_cast<int32_t>(value));
}
template <class E>
std::optional<E> EnumValue(UStringView name) {
    int32_t i = EnumInfo<E>().IndexOf(name);
    if (i < 0) return std::nullopt;
    return static_cast<E>(i);
}

}  // namespace qmt::rtl

#define QMT_ENUM_NAMES(E, ...)                                          \
    inline const ::qmt::rtl::TEnumInfo& EnumInfoOf(E) {                 \
        static const ::qmt::rtl::TEnumInfo info(#E, {__VA_ARGS__});     \
        return info;                                                    \
    }
