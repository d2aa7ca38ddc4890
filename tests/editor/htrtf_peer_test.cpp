// No text lost: every word that another RTF reader finds in a document is in
// the converted HTML's text, in the same order.
#include <gtest/gtest.h>
#include <vector>
#include "editor/htrtf_test_support.h"
#include "htmlpars.h"
#include "support/run_program.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

bool IsWordChar(UChar c) { return IsLetter(c) || IsAsciiDigit(c); }

std::vector<UString> Words(const UString& Text) {
    std::vector<UString> words;
    UString word;
    for (UChar c : Text) {
        if (IsWordChar(c)) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Only the letters and digits: the peer and this reader may space words differently.
UString WordCharacters(const UString& Text) {
    UString r;
    for (UChar c : Text)
        if (IsWordChar(c)) r.push_back(c);
    return r;
}

}  // namespace

TEST(RtfPeer, EveryWordOfThePeerReaderIsKeptInOrder) {
    for (const char* name : {"formatting.rtf", "table.rtf", "field.rtf", "unicode.rtf", "cyrillic.rtf"}) {
        const std::string plain = qmt::test::RunProgram({"pandoc", "-f", "rtf", "-t", "plain", qmt::test::RtfFixturePath(name)});
        const std::vector<UString> expected = Words(Utf8ToUtf16(plain));
        ASSERT_GE(expected.size(), 5u) << name << ": pandoc read nothing";

        THtmlNode doc;
        doc.Parse(RTFStringtoHTML(qmt::test::RtfFixture(name)));
        const UString text = WordCharacters(doc.GetInnerText());
        size_t at = 0;
        for (const UString& word : expected) {
            const size_t found = text.find(word, at);
            EXPECT_NE(found, UString::npos) << name << ": \"" << Utf16ToUtf8(word) << "\" missing or out of order in "
                                            << Utf16ToUtf8(text);
            if (found != UString::npos) at = found + word.size();
        }
    }
}
