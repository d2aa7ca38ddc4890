// The Markdown converter against another CommonMark reader: where both
// dialects agree, the two outputs parse into the same elements with the
// same text and attributes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "htmarkdown.h"
#include "htmlpars.h"
#include "htutils.h"
#include "support/run_program.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Compares the converter with cmark by structure instead of by text. Both outputs go through the
// same HTML parser, Elements flattens each tree into one string per element, and the two lists
// must match. Collapsed evens out blanks first, so line ends and indentation do not count. The
// cmark program has to be installed.
UString Collapsed(UStringView s) {
    UString r;
    bool blank = false;
    for (UChar c : s) {
        if (c <= u' ') {
            blank = true;
            continue;
        }
        // A pending blank is written only when another character follows, so runs shrink to one
        // space and blanks at either end vanish.
        if (blank && !r.empty()) r.push_back(u' ');
        blank = false;
        r.push_back(c);
    }
    return r;
}

// Every element in document order: its tag, its attributes and its own text.
void Elements(THtNode* Node, std::vector<std::string>& Out) {
    for (int32_t i = 0; i < Node->Count(); ++i) {
        THtNode* child = Node->GetNode(i);
        const UString& tag = child->Tag();
        // Nodes without a tag that starts with a letter get no entry, but their children are still
        // visited.
        if (!tag.empty() && IsAsciiLetter(tag[0])) {
            UString entry = tag;
            if (THtAttributes* attrs = child->Attributes())
                for (int32_t a = 0; a < attrs->Count(); ++a)
                    entry += u" " + attrs->GetName(a) + u"=" + Collapsed(attrs->GetValue(a));
            Out.push_back(Utf16ToUtf8(entry + u": " + Collapsed(child->TextContent())));
        }
        Elements(child, Out);
    }
}

std::vector<std::string> ParsedElements(const UString& Html) {
    THtmlNode doc;
    doc.Parse(Html);
    std::vector<std::string> out;
    // The root itself is not listed, only what lies below it.
    Elements(&doc, out);
    return out;
}

std::string FixturePath(const std::string& Name) {
    return std::string(QMT_SOURCE_DIR) + "/tests/fixtures/markdown/" + Name;
}

UString Converted(const UString& Text) {
    TMDParser md(Text);
    md.Render();
    return md.OutStream->AsString();
}

}  // namespace

TEST(MarkdownPeer, CommonDialectGivesTheSameElements) {
    for (const char* name : {"headings.md", "links.md", "lists.md"}) {
        const std::string peer = qmt::test::RunProgram({"cmark", FixturePath(name)});
        // An empty result means that the program did not run, which would otherwise look like a
        // difference in dialect.
        ASSERT_FALSE(peer.empty()) << name << ": cmark gave nothing";
        const UString text = Utf8ToUtf16(FileToStrA(Utf8ToUtf16(FixturePath(name))));
        EXPECT_EQ(ParsedElements(Converted(text)), ParsedElements(Utf8ToUtf16(peer))) << name;
    }
}

TEST(MarkdownPeer, CodeSpansKeepTheirTextWithoutAnElement) {
    const UString text = u"Call `f(a < b)` now.\n";
    const std::vector<std::string> ours = ParsedElements(Converted(text));
    // Here the dialects part: the converter writes the span's text straight into the paragraph, so
    // it counts as the paragraph's own.
    EXPECT_EQ(ours, std::vector<std::string>{"p: Call f(a < b) now."});
    const std::vector<std::string> peer = ParsedElements(Utf8ToUtf16(qmt::test::RunProgram({"cmark", FixturePath("code.md")})));
    // An element's own text: the peer's code element holds the span.
    EXPECT_EQ(peer, (std::vector<std::string>{"p: Call now.", "code: f(a < b)"}));
}
