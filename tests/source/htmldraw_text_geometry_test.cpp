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

TEST(HtTextGeometry, CharPointAndNearestBoundary) {
    auto d = Laid(TextBody + u"<div id=d>abcdef</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    const THtLineBlock* b = t->FirstRun();
    // Two characters precede the third, so its left edge is at 2 * 10.
    EXPECT_EQ(t->CharPoint(3, false).X, 20);
    EXPECT_EQ(t->CharPoint(3, false).Y, 0);
    // Past the text: the end of the block.
    EXPECT_EQ(t->CharPoint(99, false).X, 60);
    // The nearer edge wins: 28 is closer to 30 than to 20, which is the boundary before the fourth
    // character. Points outside the text are held to its ends, 1 and 7.
    struct TCase {
        int32_t X, Boundary;
    } cases[] = {{2, 1}, {21, 3}, {28, 4}, {59, 7}, {-50, 1}, {5000, 7}};
    for (const TCase& c : cases) EXPECT_EQ(t->NearestSpace(c.X, b), c.Boundary) << "x " << c.X;
}

TEST(HtTextGeometry, NearestBoundaryInRightToLeftAndSurrogates) {
    auto d = Laid(TextBody + u"<div id=d>\u05D0\u05D1\u05D2</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    const THtLineBlock* b = t->FirstRun();
    ASSERT_EQ(b->Bidi, bdRTL);
    // In a right-to-left block the left edge is the logical end, so a point there gives 1 + 3 = 4
    // and not 1.
    EXPECT_EQ(t->NearestSpace(int32_t(b->Left) + 2, b), b->Start + b->Count);

    // Two pairs: no answer falls between the halves of a pair.
    d = Laid(TextBody + u"<div id=d>\U0001F600\U0001F601</div>");
    t = TextIn(ElementById(d.get(), u"d"));
    for (int32_t i = 0; i < t->LineBlocks.Count(); ++i) {
        const THtLineBlock* lb = t->LineBlocks.GetBlock(i);
        // The range passes the text on both sides, so the clamped ends are tested along with each
        // pixel between.
        for (int32_t x = -5; x < 50; ++x) {
            const int32_t r = t->NearestSpace(x, lb);
            // Each emoji takes two units, so the valid boundaries are 1, 3 and 5; an answer of 2
            // or 4 would split a pair.
            EXPECT_TRUE(r == 1 || r == 3 || r == 5) << "x " << x << " gives " << r;
            EXPECT_GE(r, lb->Start);
            EXPECT_LE(r, lb->Start + lb->Count);
        }
    }
}

TEST(HtTextGeometry, CharAtPointFindsTheLineBlock) {
    auto d = Laid(TextBody + u"<div id=d style=\"width:30px\">aa bb</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    // At 30 pixels bb wraps to the second line, which begins at y 25. The first b is unit 4, after
    // two letters and the space.
    EXPECT_EQ(t->CharAtPoint(5, 30), 4);
    EXPECT_EQ(t->CharAtPoint(15, 5), 2);
    EXPECT_EQ(t->LineAt(5, 30), 1);
    // Zero is free to mean no character because positions start at 1; a missing line has to be -1,
    // since 0 is the first line.
    EXPECT_EQ(t->CharAtPoint(5, 300), 0);
    EXPECT_EQ(t->LineAt(5, 300), -1);
}

TEST(HtTextGeometry, HitTestNeedsAPaintedBlock) {
    auto d = Laid(TextBody + u"<div id=d style=\"padding-top:10px\">abc</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    const rtl::TRectF r = t->FirstRun()->RealRect();
    // Layout alone has given the block its rectangle, yet the same point hits after the block has
    // been drawn.
    EXPECT_FALSE(t->HitTest(r.Left + 5, r.Top + 5, false, false));
    rtl::TObject target;
    d->Surface->SetCanvas(&target);
    t->DrawLineBlock(ElementById(d.get(), u"d")->SelfFlow.get(), t->FirstRun(), t->GetStyle()->ZIndex);
    EXPECT_TRUE(t->HitTest(r.Left + 5, r.Top + 5, false, false));
    // This point lies in the div's top padding, above the text.
    EXPECT_FALSE(t->HitTest(r.Left + 5, r.Top - 5, false, false));
    EXPECT_FALSE(t->HitTest(r.Left + 5, r.Top + 5, false, true));
}

TEST(HtTextGeometry, LineStartAndEndOfTexts) {
    // Text is the index among the div's texts, with a br counted, so cd after the break is number
    // 2. In the first two cases abcd is 40 pixels wide but has no space to break at, and stays on
    // one line.
    struct TCase {
        const char16_t* Html;
        int32_t Text;
        bool Start, End;
    } cases[] = {
        {u"ab<b>cd</b>", 1, false, true},
        {u"ab<b>cd</b>", 0, true, false},
        {u"ab<br>cd", 2, true, true},
        {u"aa <b>bb</b>", 1, true, true},  // wrapped to the second line of 30 px
        {u"aa <b>bb</b>", 0, true, true},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d style=\"width:30px\">" + c.Html + u"</div>");
        TTextElement* t = TextIn(ElementById(d.get(), u"d"), c.Text);
        const std::string what = rtl::Utf16ToUtf8(c.Html) + " text " + std::to_string(c.Text);
        EXPECT_EQ(t->IsLineStart(), c.Start) << what;
        EXPECT_EQ(t->IsLineEnd(), c.End) << what;
    }
}

TEST(HtTextGeometry, LastRunOfAnElementIsItsLastText) {
    auto d = Laid(TextBody + u"<div id=d>a<b id=b>cd<i>ef</i><span id=e></span></b></div>");
    TElement* b = ElementById(d.get(), u"b");
    TTextElement* ef = TextIn(b, 1);
    // The empty span after ef has no text and does not hide the last run.
    EXPECT_EQ(b->LastRun(), ef->LastRun());
    TElement* e = ElementById(d.get(), u"e");
    EXPECT_EQ(e->LastRun(), e->FirstRun());
}

TEST(HtTextGeometry, VisibleLengthsAndPositions) {
    auto d = Laid(TextBody + u"<div id=d>ab   cd</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    EXPECT_EQ(t->FirstChar(), 1);
    EXPECT_EQ(t->LastChar(), 7);
    // Three spaces collapse to one, so seven units show as five.
    EXPECT_EQ(t->VisibleLength(), 5);
    EXPECT_EQ(t->VisibleText(), u"ab cd");
    // Shown character 4 is c, which is unit 6 of the source.
    EXPECT_EQ(t->VisualPostoCharPos(4), 6);
    // Unit 4 is one of the collapsed spaces; it belongs to the blank block that starts at unit 3.
    EXPECT_EQ(t->CharBlock(4)->Start, 3);
    // The absolute position counts shown characters: a, b and one space come before c.
    EXPECT_EQ(t->AbsoluteCharPosition(6) - t->AbsoluteLinePosition(), 3);
}

}  // namespace
}  // namespace qmt
