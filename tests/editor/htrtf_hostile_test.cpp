// Hostile and broken RTF: every input gives a bounded result.
#include <gtest/gtest.h>
#include "editor/htrtf_test_support.h"
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// The space is reserved first because the tests repeat pieces up to 200000 times.
UString Repeat(const UString& s, size_t n) {
    UString r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// The conversion ends, and its output grows with the input, never faster.
UString CheckedConversion(const UString& Rtf, const std::string& Name) {
    UString html;
    // If the conversion throws, the failure is recorded, html stays empty and the test goes on
    // with the next input.
    EXPECT_NO_THROW(html = RTFStringtoHTML(Rtf)) << Name;
    // The fixed 1024 covers the frame that even an empty input gets. An input of 100 characters
    // may give up to 2624.
    EXPECT_LE(html.size(), 16 * Rtf.size() + 1024) << Name;
    return html;
}

}  // namespace

TEST(RtfHostile, BoundedResultsForHostileInput) {
    struct TCase {
        const char* Name;
        UString Rtf;
        const char16_t* Expected;  // a piece of the result, or nil
    };
    // Numbers too large are held at the 32-bit maximum: the font size becomes 2147483647
    // half-points, written as 1073741823pt. A huge fallback count skips "xyz" but stops at the
    // next group, so the bold text after it survives. A binary count past the end of the input
    // takes what is there. Group ends without a start are ignored, so "a" and "b" still join.
    const TCase cases[] = {
        {"deep nesting", Repeat(u"{", 200000), nullptr},
        {"deep nesting, closed", u"{\\rtf1 " + Repeat(u"{", 200000) + u"\\b x" + Repeat(u"}", 200000) + u"y\\par}",
         u"<span style=\"font-weight: bold;\">x</span>y"},
        {"stray group ends", u"}}{\\rtf1 a}}}b\\par}", u"ab"},
        {"huge font size", u"{\\rtf1\\fs99999999999 x\\par}", u"font-size: 1073741823pt;"},
        {"huge picture", u"{\\rtf1{\\pict\\pngblip\\picwgoal2147483647\\picscalex1000\\pichgoal2147483647 00}\\par}",
         u"base64,AA==\" />"},
        {"huge fallback count", u"{\\rtf1\\uc2147483647\\u65 xyz{\\b b}\\par}", u"A<span"},
        {"huge binary count", u"{\\rtf1 a\\bin2147483647 xyz", u"a"},
        {"many colours", u"{\\rtf1{\\colortbl" + Repeat(u";", 100000) + u"}{\\cf99999 x}\\par}", nullptr},
        {"many fonts", u"{\\rtf1{\\fonttbl" + Repeat(u"{\\f1 A;}", 20000) + u"}" + Repeat(u"\\f1 x", 20000) + u"}",
         nullptr},
        {"nested shapes", u"{\\rtf1 " + Repeat(u"{\\shp{\\*\\shpinst{\\sp{\\sv ", 5000) + u"{\\pict 01}" +
                              Repeat(u"}}}}", 5000) + u"}",
         nullptr},
        {"nested fields", u"{\\rtf1 " + Repeat(u"{\\field{\\*\\fldinst ", 5000) + Repeat(u"}}", 5000) + u"z}", u"z"},
        {"unterminated destinations", u"{\\rtf1{\\fonttbl{\\f0 Arial", nullptr},
        {"backslash at the end", u"{\\rtf1 x\\", u"x"},
        {"escaped byte cut off", u"{\\rtf1 x\\'4", u"x'4"},
        {"control words only", Repeat(u"\\trowd\\cell\\row\\intbl\\lastrow\\clbrdrt", 20000), nullptr},
        {"many cells", u"{\\rtf1\\trowd" + Repeat(u"\\pard\\intbl x\\cell", 20000) + u"\\row}", nullptr},
    };
    for (const TCase& c : cases) {
        const UString html = CheckedConversion(c.Rtf, c.Name);
        // Rows without an expected piece check only that the conversion ends without an exception
        // and keeps to the size limit.
        if (c.Expected) {
            // The message is cut to 2000 characters, as some of these results are very long.
            EXPECT_NE(html.find(c.Expected), UString::npos) << c.Name << ": " << Utf16ToUtf8(html.substr(0, 2000));
        }
    }
}

TEST(RtfHostile, EveryTruncationOfADocumentConverts) {
    for (const char* name : {"full.rtf", "table.rtf", "formatting.rtf"}) {
        const UString rtf = qmt::test::RtfFixture(name);
        // A fixture that came back empty would make the loop below run once and prove nothing.
        ASSERT_GT(rtf.size(), 100u) << name;
        // The cuts run from the empty text to the whole document, so they also fall inside control
        // words, escapes and open groups. Each step converts everything before the cut, so the
        // time grows with the square of the fixture's size.
        for (size_t n = 0; n <= rtf.size(); ++n) CheckedConversion(rtf.substr(0, n), name + std::to_string(n));
    }
}

TEST(RtfHostile, TheFullFixtureKeepsEveryPart) {
    THtmlNode doc;
    doc.Parse(RTFStringtoHTML(qmt::test::RtfFixture("full.rtf")));
    EXPECT_EQ(doc.XPath(u"//td", false)->GetCount(), 4);
    EXPECT_EQ(doc.XPath(u"//img", false)->GetCount(), 2);
    const UString text = doc.GetInnerText();
    for (const char16_t* word : {u"Intro", u"One", u"Two", u"Three", u"Picture", u"inline", u"Shape", u"behind"})
        EXPECT_NE(text.find(word), UString::npos) << Utf16ToUtf8(word);
    // The fixture also holds text that must not be shown, so keeping everything would be as wrong
    // as losing a part.
    EXPECT_EQ(text.find(u"ignored"), UString::npos);
}
