// Declarations shared by the sections of the RTF reader.
#pragma once
#include <cstdint>
#include <vector>
#include "htrtf.h"

namespace qmt {

// A font name as it may stand in CSS: without control characters and the
// characters that could end the value, the declaration, the rule or the
// markup around it ("'; \ <> {}), blanks trimmed.
UString SafeFontName(const UString& Name);

// The code page of a Windows language identifier (the word "lang"); 0 when
// the language is not listed.
int32_t RTFLanguageCodePage(int32_t Language);
// True for the pages the language table gives as Windows pages; its other
// entries are no page that text could be decoded in.
bool RTFIsLanguagePage(int32_t CodePage);
// The code page of a font character set (the word "fcharset"); 0 when unlisted.
int32_t RTFCharsetCodePage(int32_t Charset);

// What is known of one picture or shape while it is read.
struct TRTFPicture {
    int64_t Width = 0;  // twips, 0 = unknown
    int64_t Height = 0;
    int32_t ScaleX = 0;  // percent, 0 = none
    int32_t ScaleY = 0;
    int32_t Left = -1;  // twips, -1 = unknown
    int32_t Top = -1;
    int32_t Right = -1;
    int32_t Bottom = -1;
    UString Ext;
    bool Behind = false;  // placed behind the text: written after the body
    std::vector<uint8_t> Bytes;
};

}  // namespace qmt
