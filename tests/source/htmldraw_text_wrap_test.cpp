#include <gtest/gtest.h>
#include <string>
#include "htmldraw.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::Laid;
using test::TextBody;
using test::TextIn;
using test::VisibleBlocks;

// "(Start,Count)@line" of every block of T.
std::string Parts(const TTextElement* T) {
    std::string r;
    for (int32_t i = 0; i < T->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = T->LineBlocks.GetBlock(i);
        if (!r.empty()) r += ' ';
        r += "(" + std::to_string(b->Start) + "," + std::to_string(b->Count) + ")@" + std::to_string(b->Line);
    }
    return r;
}

TEST(HtTextWrap, BreakWordSplitsWhatCannotFit) {
    struct TCase {
        const char16_t* Width;
        const char16_t* Text;
        const char* Parts;
    } cases[] = {
        {u"45px", u"abcdefghij", "(1,4)@0 (5,4)@1 (9,2)@2"},
        // Not even one character fits: the word stays whole.
        {u"5px", u"abc", "(1,3)@0"},
        // A one-character word is never split.
        {u"5px", u"a b", "(1,1)@0 (2,1)@0 (3,1)@1"},
        // Words that fit are not split; the long one after them is.
        {u"45px", u"ab cdefghi", "(1,2)@0 (3,1)@0 (4,4)@1 (8,3)@2"},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d style=\"word-wrap:break-word;width:" + UString(c.Width) + u"\">" +
                      c.Text + u"</div>");
        EXPECT_EQ(Parts(TextIn(ElementById(d.get(), u"d"))), c.Parts) << rtl::Utf16ToUtf8(c.Text) << " in "
                                                               << rtl::Utf16ToUtf8(c.Width);
    }
}

TEST(HtTextWrap, TheFirstPartFitsFromWhereTheBlockStarts) {
    // No break between "x" and the bold word: the word is split on x's line,
    // into the room left after x.
    auto d = Laid(TextBody + u"<div id=d style=\"word-wrap:break-word;width:45px\">x<b id=b>abcdefgh</b></div>");
    EXPECT_EQ(Parts(TextIn(ElementById(d.get(), u"b"))), "(1,3)@0 (4,4)@1 (8,1)@2");
    EXPECT_LE(ElementById(d.get(), u"d")->SelfFlow->GetLine(0)->Width, 45);
}

TEST(HtTextWrap, AHugeWordBreaksIntoEqualLines) {
    auto d = Laid(TextBody + u"<div id=d style=\"word-wrap:break-word;width:50px\">" + UString(100000, u'x') +
                  u"</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    ASSERT_EQ(t->LineBlocks.Count(), 20000);
    EXPECT_EQ(ElementById(d.get(), u"d")->SelfFlow->LineCount(), 20000);
    for (int32_t i = 0; i < t->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = t->LineBlocks.GetBlock(i);
        ASSERT_EQ(b->Count, 5) << i;
        ASSERT_EQ(b->Start, 1 + 5 * i);
        ASSERT_EQ(b->Line, i);
    }
    // A second pass finds the same lines.
    d->CalcSize(800, 0);
    EXPECT_EQ(t->LineBlocks.Count(), 20000);
}

TEST(HtTextWrap, ARelayoutSplitsAsAFreshLayoutAtEachWidth) {
    // Blocks of an earlier pass are reused, split-off ones among them, and
    // those left over are freed: every width gives the blocks of a first layout.
    const UString html = TextBody + u"<div id=d style=\"word-wrap:break-word\">abcdefghij kl mnopqrstu</div>";
    auto d = test::TextDocument(html);
    for (int32_t width : {45, 800, 45, 25, 75, 5, 45}) {
        d->CalcSize(width, 0);
        auto fresh = test::TextDocument(html);
        fresh->CalcSize(width, 0);
        EXPECT_EQ(Parts(TextIn(ElementById(d.get(), u"d"))), Parts(TextIn(ElementById(fresh.get(), u"d"))))
            << "at " << width;
    }
}

TEST(HtTextWrap, JustifiedLinesWidenTheirSpaces) {
    auto d = Laid(TextBody + u"<div id=d style=\"text-align:justify;width:100px\">aa bb cc dd</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "aa@0,0 _@20,0 bb@40,0 _@60,0 cc@80,0 _@100,0 dd@0,25");
    TFlow* f = ElementById(d.get(), u"d")->SelfFlow.get();
    EXPECT_EQ(f->GetLine(0)->Width, 100);
    // The last line, and a line ended by a break, keep their spaces.
    d = Laid(TextBody + u"<div id=d style=\"text-align:justify;width:100px\">aa bb<br>cc</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "aa@0,0 _@20,0 bb@30,0");
    // A line wider than its room keeps its spaces as they are.
    d = Laid(TextBody + u"<div id=d style=\"text-align:justify;width:30px\">a\u00A0bbbbbbb c</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "a@0,0 _@10,0 bbbbbbb@20,0 _@90,0 c@0,25");
}

TEST(HtTextWrap, TheFirstLineIsIndented) {
    auto d = Laid(TextBody + u"<div id=d style=\"text-indent:30px;width:100px\">aa bb cc</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "aa@30,0 _@50,0 bb@60,0 _@80,0 cc@0,25");
}

TEST(HtTextWrap, AShrunkBoxIsAtLeastAsWideAsItsLongestWord) {
    // In a 30 px box each of them shrinks to its widest unbreakable word,
    // "aaaaa" (50 px), not to the room left; a float's text counts as text.
    for (const char16_t* box : {u"float:left", u"float:right", u"display:inline-block"}) {
        auto d = Laid(TextBody + u"<div style=\"width:30px\"><div id=f style=\"" + box + u"\">aaaaa bb</div></div>");
        TElement* f = ElementById(d.get(), u"f");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->MinContentWidth, 50) << rtl::Utf16ToUtf8(box);
        EXPECT_EQ(f->BorderRect.Width(), 50) << rtl::Utf16ToUtf8(box);
        EXPECT_EQ(VisibleBlocks(TextIn(f)), "aaaaa@0,0 _@50,0 bb@0,25") << rtl::Utf16ToUtf8(box);
    }
}

}  // namespace
}  // namespace qmt
