// What a sorted list does when an added item equals one it already holds.
#pragma once
#include <cstdint>
#include "enums.h"

namespace qmt::rtl {

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };
QMT_ENUM_NAMES(TDuplicates, "dupIgnore", "dupAccept", "dupError")

}  // namespace qmt::rtl
