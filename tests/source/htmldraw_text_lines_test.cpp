/*
 * Checks where line layout puts text: vertically through line height, baselines and
 * vertical-align, horizontally through inline boxes and writing direction. Each test lays out a
 * small document in the fixture's font, with characters 10 pixels wide and a natural line of
 * height 25 and ascent 15, then reads the positions from the line blocks. VisibleBlocks condenses
 * these into text@left,top entries, with an underscore for a blank, listed in reading order and
 * not by position.
 */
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

// Half the difference to the natural height goes above the text: (40 - 25) / 2 = 7.5, which gives
// an ascent of 15 + 7.5. At 20 pixels the half is -2.5, so the text sticks out above its line.
TEST(HtTextLines, LineHeightCentresTheText) {
    struct TCase {
        const char16_t* Html;
        float Height, Ascent, Top;
    } cases[] = {
        {u"<div id=d style=\"line-height:40px\">a</div>", 40, 22.5f, 7.5f},
        {u"<div id=d style=\"line-height:20px\">a</div>", 20, 12.5f, -2.5f},
        // A box on the line keeps it from shrinking below the text.
        {u"<div id=d style=\"line-height:20px\">a<span style=\"display:inline-block;width:10px;height:10px\">"
         u"</span></div>", 25, 15, 0},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + c.Html);
        TFlow* f = ElementById(d.get(), u"d")->SelfFlow.get();
        const std::string what = rtl::Utf16ToUtf8(c.Html);
        EXPECT_FLOAT_EQ(f->GetLine(0)->Height, c.Height) << what;
        EXPECT_FLOAT_EQ(f->GetLine(0)->Ascent, c.Ascent) << what;
        EXPECT_FLOAT_EQ(TextIn(ElementById(d.get(), u"d"))->LineBlocks.GetBlock(0)->Top, c.Top) << what;
    }
}

TEST(HtTextLines, InlineBoxesShiftTheirText) {
    auto d = Laid(TextBody + u"<div id=d>a<span id=s style=\"border-left:2px solid;padding:0 5px\">b</span>c</div>");
    // The a takes 10 pixels, the border 2 and the left padding 5, so b starts at 17.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"s"))), "b@17,0");
    // After b come 10 pixels of text and 5 of right padding; there is no right border.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"), 2)), "c@32,0");
    d = Laid(TextBody + u"<div id=d>a<span id=s style=\"position:relative;left:5px;top:3px\">b</span>c</div>");
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"s"))), "b@15,3");
    // The relative offset moves b alone. Its place in the line is kept, so c stands at 20 as if b
    // had not moved.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"), 2)), "c@20,0");
}

TEST(HtTextLines, SuperAndSubMoveByAQuarterOfTheLine) {
    struct TCase {
        const char16_t* Align;
        // A quarter of the 25-pixel line is 6.25, and negative values go up.
        float Shift;
    } cases[] = {{u"super", -6.25f}, {u"sub", 6.25f}, {u"baseline", 0}};
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d>a<span id=s style=\"vertical-align:" + UString(c.Align) +
                      u"\">b</span>c</div>");
        const float a = TextIn(ElementById(d.get(), u"d"), 0)->LineBlocks.GetBlock(0)->Top;
        const float b = TextIn(ElementById(d.get(), u"s"))->LineBlocks.GetBlock(0)->Top;
        const float cTop = TextIn(ElementById(d.get(), u"d"), 2)->LineBlocks.GetBlock(0)->Top;
        EXPECT_FLOAT_EQ(b - a, c.Shift) << rtl::Utf16ToUtf8(c.Align);
        // The text after the span returns to the baseline of a.
        EXPECT_FLOAT_EQ(cTop, a);
    }
}

TEST(HtTextLines, TextInAnInlineBlockSharesTheBaseline) {
    auto d = Laid(TextBody + u"<div id=d>a<span id=s style=\"display:inline-block\">b<br>c</span>d</div>");
    auto top = [&](TTextElement* t) { return t->LineBlocks.GetBlock(0)->RealRect().Top; };
    // An inline block takes its baseline from its last line. Its first line b is 25 high, so a and
    // d stand beside c, one line down.
    EXPECT_FLOAT_EQ(top(TextIn(ElementById(d.get(), u"d"), 0)), 25);
    // Within the span the break is text 1 and c is text 2; counted from the div, which includes
    // nested texts, d is number 4.
    EXPECT_FLOAT_EQ(top(TextIn(ElementById(d.get(), u"s"), 2)), 25);
    EXPECT_FLOAT_EQ(top(TextIn(ElementById(d.get(), u"d"), 4)), 25);
}

TEST(HtTextLines, RunsReadInTheirOwnDirection) {
    // Left-to-right words in a right-to-left paragraph: aligned right, read left to right.
    auto d = Laid(TextBody + u"<div id=d style=\"direction:rtl;width:200px\">ab cd</div>");
    // Five characters take 50 pixels and end at the right edge, 200, so they begin at 150.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))), "ab@150,0 _@170,0 cd@180,0");
    // A right-to-left phrase ending a left-to-right line is reversed too.
    d = Laid(TextBody + u"<div id=d style=\"width:200px\">ab \u05D0\u05D1 \u05D2\u05D3</div>");
    // The Hebrew phrase fills 30 to 80 and is read from the right: its first word is at 60, then
    // the blank, then the second word at 30.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))),
              "ab@0,0 _@20,0 \u05D0\u05D1@60,0 _@50,0 \u05D2\u05D3@30,0");
    // Left-to-right words ending a right-to-left line likewise.
    d = Laid(TextBody + u"<div id=d style=\"direction:rtl;width:200px\">\u05D0\u05D1 ab cd</div>");
    // Mirrored case: the Hebrew word stands at the right edge, and the Latin phrase fills 120 to
    // 170 with ab left of cd.
    EXPECT_EQ(VisibleBlocks(TextIn(ElementById(d.get(), u"d"))),
              "\u05D0\u05D1@180,0 _@170,0 ab@120,0 _@140,0 cd@150,0");
}

}  // namespace
}  // namespace qmt
