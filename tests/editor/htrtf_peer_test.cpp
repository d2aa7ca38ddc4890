// No text lost: every word that another RTF reader finds in a document is in
// the converted HTML's text, in the same order.
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <vector>
#include "editor/docx_builder.h"
#include "editor/htrtf_test_support.h"
#include "htmlpars.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Both sides of the comparison use this one test. If they differed, a word could hold a character
// that was removed from the text it is looked for in.
bool IsWordChar(UChar c) { return IsLetter(c) || IsAsciiDigit(c); }

std::vector<UString> Words(const UString& Text) {
    std::vector<UString> words;
    UString word;
    for (UChar c : Text) {
        if (IsWordChar(c)) {
            word.push_back(c);
        } else if (!word.empty()) {
            // After the move the string's content is unspecified, so it has to be cleared before
            // the next word is collected.
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // Text that ends in a letter or digit has no separator to finish its last word.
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

// Every word of Expected in Text, in order.
void ExpectWordsInOrder(const std::string& Name, const std::vector<UString>& Expected, const UString& Text) {
    // Text has no spaces left, so a word may also match inside a longer one or across two. What
    // the check proves is that the letters are present and in order.
    size_t at = 0;
    for (const UString& word : Expected) {
        const size_t found = Text.find(word, at);
        EXPECT_NE(found, UString::npos) << Name << ": \"" << Utf16ToUtf8(word) << "\" missing or out of order in "
                                        << Utf16ToUtf8(Text);
        // Going on after the word means that a word expected twice must occur twice. A missing
        // word leaves the position alone, so one gap does not make all later words fail.
        if (found != UString::npos) at = found + word.size();
    }
}

UString InnerText(const UString& Html) {
    THtmlNode doc;
    // Parsing drops tags and attributes, so a word that survived only in markup does not count as
    // kept.
    doc.Parse(Html);
    return doc.GetInnerText();
}

}  // namespace

TEST(RtfPeer, EveryWordOfThePeerReaderIsKeptInOrder) {
    for (const char* name : {"formatting.rtf", "table.rtf", "field.rtf", "unicode.rtf", "cyrillic.rtf"}) {
        const std::string plain = qmt::test::RunProgram({"pandoc", "-f", "rtf", "-t", "plain", qmt::test::RtfFixturePath(name)});
        const std::vector<UString> expected = Words(Utf8ToUtf16(plain));
        // With no words from pandoc the comparison would have nothing to look for and would pass.
        ASSERT_GE(expected.size(), 5u) << name << ": pandoc read nothing";

        ExpectWordsInOrder(name, expected, WordCharacters(InnerText(RTFStringtoHTML(qmt::test::RtfFixture(name)))));
    }
}

TEST(DocxPeer, EveryWordOfThePeerReaderIsKeptInOrder) {
    qmt::test::TTempDir dir;
    for (const char* name : {"styles", "list", "table", "field", "header"}) {
        // The fixture's parts, zipped as a document.
        const std::filesystem::path folder = std::filesystem::path(QMT_SOURCE_DIR) / "tests/fixtures/docx" / name;
        // The keys are paths relative to the fixture's folder, written with forward slashes on
        // every platform, as ZIP entry names require.
        std::map<std::string, std::string> parts;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                parts[std::filesystem::relative(entry.path(), folder).generic_string()] =
                    FileToStrA(Utf8ToUtf16(entry.path().string()));
        const std::string archive = qmt::test::DocxArchive(parts);
        const std::string file = (dir / (std::string(name) + ".docx")).string();
        // pandoc reads the archive from disk while the converter gets the same bytes from memory,
        // so both see one document.
        StrtoFileA(archive, Utf8ToUtf16(file));

        const std::string plain = qmt::test::RunProgram({"pandoc", "-f", "docx", "-t", "plain", file});
        const std::vector<UString> expected = Words(Utf8ToUtf16(plain));
        ASSERT_GE(expected.size(), 3u) << name << ": pandoc read nothing";
        ExpectWordsInOrder(name, expected,
                           WordCharacters(InnerText(DocXtoHTML(TBytes(archive.begin(), archive.end())))));
    }
}
