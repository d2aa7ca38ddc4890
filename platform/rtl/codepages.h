// Conversions between UTF-16 and the byte code pages of documents and files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "ustring.h"

namespace qmt::rtl {

constexpr uint32_t CP_UTF8 = 65001;

// The "system ANSI code page" (default 1252); 0 passed below means this one.
uint32_t AnsiCodePage();
void SetAnsiCodePage(uint32_t codePage);

// Bytes in a code page to UTF-16. Bytes a single-byte page leaves undefined map
// to U+00xx; invalid multi-byte sequences give U+FFFD.
UString AnsiToUnicode(std::string_view bytes, uint32_t codePage = 0);
// UTF-16 to bytes; characters the page cannot represent become '?'.
std::string UnicodeToAnsi(UStringView text, uint32_t codePage = 0);
bool IsCodePageSupported(uint32_t codePage);

}  // namespace qmt::rtl
