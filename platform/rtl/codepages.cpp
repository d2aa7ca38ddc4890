// Interim: Latin-1 and UTF-8 only; the full code-page tables replace this.
#include "codepages.h"
#include <atomic>

namespace qmt::rtl {

namespace {
std::atomic<uint32_t> gAnsiCodePage{1252};
}

uint32_t AnsiCodePage() { return gAnsiCodePage.load(); }
void SetAnsiCodePage(uint32_t codePage) { gAnsiCodePage.store(codePage); }

UString AnsiToUnicode(std::string_view bytes, uint32_t codePage) {
    if (codePage == CP_UTF8) return Utf8ToUtf16(bytes);
    return Latin1ToUString(bytes);
}

std::string UnicodeToAnsi(UStringView text, uint32_t codePage) {
    if (codePage == CP_UTF8) return Utf16ToUtf8(text);
    std::string r;
    r.reserve(text.size());
    for (UChar c : text) r.push_back(c < 256 ? static_cast<char>(c) : '?');
    return r;
}

bool IsCodePageSupported(uint32_t codePage) { return codePage == 28591 || codePage == CP_UTF8; }

}  // namespace qmt::rtl
