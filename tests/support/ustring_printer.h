// Lets GoogleTest print UTF-16 strings as UTF-8, so failures are readable.
#pragma once
#include <gtest/gtest.h>
#include <ostream>
#include "rtl/ustring.h"

namespace testing::internal {
template <>
class UniversalPrinter<std::u16string> {
public:
    static void Print(const std::u16string& s, std::ostream* os) { *os << "u\"" << qmt::rtl::Utf16ToUtf8(s) << '"'; }
};
}  // namespace testing::internal
