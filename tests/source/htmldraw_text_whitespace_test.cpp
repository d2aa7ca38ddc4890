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

TEST(HtTextWhiteSpace, CollapsedSpacesKeepOneSpaceBetweenWords) {
    auto d = Laid(TextBody + u"<div id=d>  a  <span id=s> b</span>  </div>");
    // The space after "a" is the one between the words; the span's own space collapses into it.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"), 0)), "a@0,0 _@10,0");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"s"), 0)), "b@20,0");
    TFlow* f = ElementById(d.get(), u"d")->SelfFlow.get();
    EXPECT_EQ(f->LineCount(), 1);
    // 30 is "a", one space and "b" at 10 each; the spaces before "a" and after the span add
    // nothing to the line.
    EXPECT_EQ(f->GetLine(0)->Width, 30);
    // A newline is a space under normal white space.
    d = Laid(TextBody + u"<div id=d>a\nb</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "a@0,0 _@10,0 b@20,0");
    // The flow is looked up again, because f points into the document that the assignment to d
    // replaced.
    EXPECT_EQ(ElementById(d.get(), u"d")->SelfFlow->LineCount(), 1);
    EXPECT_EQ(ElementById(d.get(), u"d")->SelfFlow->GetLine(0)->Width, 30);
}

TEST(HtTextWhiteSpace, LinesByMode) {
    struct TCase {
        const char16_t* Style;
        const char16_t* Text;
        const char* Blocks;  // word@x,y, a space as _, a newline as / with its width
        int32_t Lines;
        // A space or newline that ends the line is left out: "aaa " in a 50 px box has its space
        // at x 30, yet the width is 30 and not 40.
        int32_t FirstWidth;
    } cases[] = {
        {u"width:50px", u"aaa bbb ccc", "aaa@0,0 _@30,0 bbb@0,25 _@30,25 ccc@0,50", 3, 30},
        {u"width:50px;white-space:nowrap", u"aaa bbb ccc", "aaa@0,0 _@30,0 bbb@40,0 _@70,0 ccc@80,0", 1, 110},
        {u"white-space:pre", u"a\n\nb", "a@0,0 /0@10,0 /0@0,25 b@0,50", 3, 10},
        {u"white-space:pre-wrap", u"a\nb", "a@0,0 /1@10,0 b@0,25", 2, 10},
        {u"white-space:pre-line", u"a  \n  b", "a@0,0 _@10,0 /1@20,0 b@0,25", 2, 10},
        {u"white-space:pre", u"a  b", "a@0,0 __@10,0 b@30,0", 1, 40},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d style=\"" + UString(c.Style) + u"\">" + c.Text + u"</div>");
        const std::string what = rtl::Utf16ToUtf8(c.Style) + " " + rtl::Utf16ToUtf8(c.Text);
        EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), c.Blocks) << what;
        TFlow* f = ElementById(d.get(), u"d")->SelfFlow.get();
        EXPECT_EQ(f->LineCount(), c.Lines) << what;
        EXPECT_EQ(f->GetLine(0)->Width, c.FirstWidth) << what;
    }
}

TEST(HtTextWhiteSpace, EachLineBreakElementIsAForcedBreakOneWide) {
    auto d = Laid(TextBody + u"<div id=d>a<br><br>b</div>");
    TElement* div = ElementById(d.get(), u"d");
    EXPECT_EQ(VisibleBlocks(TextIn(div, 0)), "a@0,0");
    EXPECT_EQ(VisibleBlocks(TextIn(div, 1)), "/1@10,0");
    EXPECT_EQ(VisibleBlocks(TextIn(div, 2)), "/1@0,25");
    EXPECT_EQ(VisibleBlocks(TextIn(div, 3)), "b@0,50");
}

TEST(HtTextWhiteSpace, TextBetweenBlocksMakesNoBlocks) {
    auto d = Laid(TextBody + u"<div id=d>\n  <p id=p style=\"margin:0\">a</p>\n  <p style=\"margin:0\">b</p>\n</div>");
    TElement* div = ElementById(d.get(), u"d");
    // The sibling after the paragraph is the text node made of a newline and two spaces.
    auto* between = dynamic_cast<TTextElement*>(ElementById(d.get(), u"p")->NextSibling());
    ASSERT_TRUE(between);
    EXPECT_EQ(between->LineBlocks.Count(), 0);
    EXPECT_TRUE(between->Empty);
    EXPECT_TRUE(between->TextFlags.Contains(tfNearBlock));
    EXPECT_TRUE(between->TextFlags.Contains(tfSpaceElement));
    EXPECT_FALSE(TextIn(ElementById(d.get(), u"p"))->TextFlags.Contains(tfSpaceElement));
    // The second paragraph follows at 25, right below the first, so the white space between them
    // took up no line.
    EXPECT_EQ(div->SelfFlow->GetLine(1)->Y, 25);
}

}  // namespace
}  // namespace qmt
