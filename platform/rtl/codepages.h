// Conversions between UTF-16 and the byte code pages of documents and files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "ustring.h"

namespace qmt::rtl {

constexpr uint32_t CP_ACP = 0;  // the ANSI code page setting
constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;

// The "system ANSI code page" (default 1252); 0 passed below means this one.
// Setting an unsupported page raises EEncodingError "Invalid code page".
uint32_t AnsiCodePage();
void SetAnsiCodePage(uint32_t codePage);

// Bytes in a code page to UTF-16. Bytes a single-byte page leaves undefined map
// to U+00xx (to U+F7xx where the page uses U+00xx for another byte), so every
// byte round-trips; invalid multi-byte sequences give U+FFFD.
// An unsupported page raises EEncodingError "Invalid code page".
UString AnsiToUnicode(std::string_view bytes, uint32_t codePage = 0);
// UTF-16 to bytes; characters the page cannot represent become '?' (one per
// character, a surrogate pair included).
std::string UnicodeToAnsi(UStringView text, uint32_t codePage = 0);
bool IsCodePageSupported(uint32_t codePage);
// True for the pages with one byte per character.
bool IsSingleByteCodePage(uint32_t codePage);

// The code page of a charset label as found in documents and HTTP headers
// ("windows-1251", "utf-8", "iso-8859-1", "koi8-r", "shift_jis", "gbk", ...),
// ignoring ASCII case and surrounding blanks and quotes; 0 when unknown.
uint32_t CodePageFromCharsetName(UStringView name);

}  // namespace qmt::rtl
