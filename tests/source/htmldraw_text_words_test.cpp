/*
 * Checks how laid-out text is navigated, first block by block through Next, Previous, LineStart,
 * LineEnd and Nearestto, then word by word for reading, spell checking and selecting. Each test
 * lays out a small document and takes its starting points from TextIn, which also counts a line
 * break element as a text. Words are expected to run on through inline markers, so a word may
 * begin in one text and end in another. Character positions start at 1, and the end of a selection
 * is the position after its last character.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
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

// A block as "text", "[" for an opening marker, "]" for a closing one, "#" for a box.
std::string Describe(const THtLineBlock* B) {
    if (!B) return "nil";
    // The marker flags are tested before IsText, so a marker is shown as a bracket whatever IsText
    // answers for it.
    if (B->Flags.Contains(trfInlineStart)) return "[";
    if (B->Flags.Contains(trfInlineEnd)) return "]";
    if (B->IsText()) return rtl::Utf16ToUtf8(B->Text());
    return "#";
}

TEST(HtLineBlockNavigation, NextAndPreviousDescendIntoInlineBlocks) {
    auto d = Laid(TextBody + u"<div id=d>a<span id=s style=\"display:inline-block\">b</span>c</div>");
    TTextElement* a = TextIn(ElementById(d.get(), u"d"), 0);
    TTextElement* b = TextIn(ElementById(d.get(), u"s"), 0);
    TTextElement* c = TextIn(ElementById(d.get(), u"d"), 2);
    TElement* s = ElementById(d.get(), u"s");
    std::vector<const THtLineBlock*> walk;
    // The limit of 10 ends the walk if the chain ever loops; the length check below then fails
    // instead of the test hanging.
    for (const THtLineBlock* x = a->FirstRun(); x && walk.size() < 10; x = x->Next()) walk.push_back(x);
    ASSERT_EQ(walk.size(), 4u);
    EXPECT_EQ(walk[1], s->FirstRun());
    EXPECT_EQ(walk[2], b->FirstRun());
    EXPECT_EQ(walk[3], c->FirstRun());
    // Backwards the walk is not the mirror of Next: from "c" it enters the inline block at "b",
    // but from "b" it goes straight to "a", passing over the block's own box.
    EXPECT_EQ(c->FirstRun()->Previous(), b->FirstRun());
    EXPECT_EQ(b->FirstRun()->Previous(), a->FirstRun());
    EXPECT_EQ(s->FirstRun()->Previous(), a->FirstRun());
    // "b" sits in the inline block's own content, yet it counts as being on the same line as the
    // text around that block.
    EXPECT_TRUE(a->FirstRun()->SameLine(b->FirstRun()));
    EXPECT_TRUE(b->FirstRun()->SameLine(c->FirstRun()));
}

TEST(HtLineBlockNavigation, LineEndsAndLineText) {
    test::RegisterReplacedTestElement();
    auto d = Laid(TextBody + u"<div id=d>x<x-replaced iw=10 ih=10></x-replaced><br>y</div>");
    TTextElement* x = TextIn(ElementById(d.get(), u"d"), 0);
    TTextElement* br = TextIn(ElementById(d.get(), u"d"), 1);
    ASSERT_TRUE(br && br->IsLineBreak());
    // The line end lies beyond the replaced box: the break's own block closes the line.
    EXPECT_EQ(x->FirstRun()->LineEnd(), br->FirstRun());
    EXPECT_EQ(br->FirstRun()->LineStart(), x->FirstRun());

    d = Laid(TextBody + u"<div id=d>ab cd<br>ef</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"), 0);
    // The break ends the line but adds no character to its text.
    EXPECT_EQ(t->FirstRun()->FullLineText(), u"ab cd");
    EXPECT_EQ(TextIn(ElementById(d.get(), u"d"), 2)->FirstRun()->FullLineText(), u"ef");
}

TEST(HtLineBlockNavigation, NearestBlockStaysOnTheBlocksLine) {
    // "aa bb" in 30 px: "aa" on line 0, "bb" on line 1, both starting at x 0.
    auto d = Laid(TextBody + u"<div id=d style=\"width:30px\">aa bb</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    THtLineBlock* aa = t->LineBlocks.GetLineBlock(0);
    THtLineBlock* bb = t->LineBlocks.GetLineBlock(1);
    ASSERT_TRUE(aa && bb);
    EXPECT_EQ(Describe(bb), "bb");
    EXPECT_EQ(bb->Nearestto(5), bb);
    EXPECT_EQ(aa->Nearestto(5), aa);
    // Right of everything: the last block of the same line, never one of another line.
    EXPECT_EQ(bb->Nearestto(500), bb);
    // Only the line is compared, since the space after "aa" may be the last block there.
    EXPECT_EQ(aa->Nearestto(500)->Line, 0);
    EXPECT_EQ(t->LineBlocks.GetLineBlock(7), nullptr);
}

TEST(HtWords, WordsWalkAcrossMarkersAndSkipNumbers) {
    auto d = Laid(TextBody + u"<div id=d>12 abc, de<b>f</b>g</div>");
    TElement* div = ElementById(d.get(), u"d");
    THtWord w;
    // "12" is passed over because it is a number, and the comma is not part of the word that is
    // returned.
    ASSERT_TRUE(div->GetFirstWord(w));
    EXPECT_EQ(w.Text(), u"abc");
    ASSERT_TRUE(div->GetNextSiblingWord(w, true));
    // The word is put together from three texts, "de", the bold "f" and "g", so its end block
    // belongs to the last of them.
    EXPECT_EQ(w.Text(), u"defg");
    EXPECT_EQ(Describe(w.EndBlock), "g");
    EXPECT_FALSE(div->GetNextSiblingWord(w, true));

    TTextElement* f = TextIn(div, 1);
    THtWord at;
    // Starting from the middle part still gives the whole word, so the search must go back to the
    // word's beginning as well as forward.
    ASSERT_TRUE(f->FirstRun()->GetWord(at));
    EXPECT_EQ(at.Text(), u"defg");
    EXPECT_EQ(f->GetWordAt(1), u"defg");
}

TEST(HtWords, SpellCheckMarksOnlyTheWordsTheHandlerRejects) {
    auto d = Laid(TextBody + u"<div id=d>12 abc, de<b>f</b>g</div>");
    std::vector<UString> asked;
    d->OnSpellCheck = [&](TElement*, const UString& Word) {
        asked.push_back(Word);
        // Returning false rejects the word; only "abc" is rejected here.
        return Word != u"abc";
    };
    TElement* div = ElementById(d.get(), u"d");
    div->ProcessSpellcheck();
    EXPECT_TRUE(div->Flags.Contains(efSpellChecked));
    // The handler sees "defg" once, as a joined word and not as its three parts, and is not asked
    // about "12".
    EXPECT_EQ(asked, (std::vector<UString>{u"abc", u"defg"}));
    TTextElement* t = TextIn(div, 0);
    for (int32_t i = 0; i < t->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = t->LineBlocks.GetBlock(i);
        // Comparing the two booleans checks both directions: "abc" must carry the flag, and the
        // other blocks of this text must not.
        EXPECT_EQ(b->Flags.Contains(trfSpellIncorrect), b->Text() == u"abc") << rtl::Utf16ToUtf8(b->Text());
    }
    EXPECT_FALSE(TextIn(div, 1)->FirstRun()->Flags.Contains(trfSpellIncorrect));
}

TEST(HtWords, SelectWordAtStopsAtSeparators) {
    struct TCase {
        const char16_t* Html;
        int32_t Text, CharPos;  // which text of the div, and where
        // In "foo-bar" the word at position 6 is "bar", characters 5 to 7, so the selection is 5
        // to 8. When "!" follows the bold text, the end is given as position 1 of the text holding
        // "!", not as position 4 of the bold one.
        int32_t StartText, StartPos, EndText, EndPos;  // -1: the selection stays empty
    } cases[] = {
        {u"foo-bar", 0, 6, 0, 5, 0, 8},
        {u"ab cd", 0, 3, -1, 0, -1, 0},
        {u"ab cd", 0, 1, 0, 1, 0, 3},
        {u"foo<b>bar</b>", 0, 2, 0, 1, 1, 4},
        {u"foo<b>bar</b>!", 1, 2, 0, 1, 2, 1},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d>" + c.Html + u"</div>");
        TElement* div = ElementById(d.get(), u"d");
        TTextElement* t = TextIn(div, c.Text);
        t->SelectWordAt(c.CharPos);
        const std::string what = rtl::Utf16ToUtf8(c.Html) + " at " + std::to_string(c.CharPos);
        TDocSelection* s = d->Selection.get();
        if (c.StartText < 0) {
            EXPECT_TRUE(s->Empty()) << what;
            continue;
        }
        EXPECT_EQ(s->StartElement(), TextIn(div, c.StartText)) << what;
        EXPECT_EQ(s->StartPos, c.StartPos) << what;
        EXPECT_EQ(s->EndElement(), TextIn(div, c.EndText)) << what;
        EXPECT_EQ(s->EndPos, c.EndPos) << what;
    }
}

TEST(HtWords, SelectWordAtWalksALongLineWithoutRecursion) {
    // One run per ideograph, all on one no-wrap line and no separator between them.
    UString line(100000, u'\u4E00');
    auto d = Laid(TextBody + u"<div id=d style=\"white-space:nowrap\">" + line + u"</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    // Guards the purpose of the test: with only a few runs, the walk would be too short to show
    // whether its depth grows with the line.
    ASSERT_GT(t->LineBlocks.Count(), 1000);
    t->SelectWordAt(50000);
    // With no separator on the line, the walk from the middle reaches both ends: 1, and 100000 +
    // 1.
    EXPECT_EQ(d->Selection->StartPos, 1);
    EXPECT_EQ(d->Selection->EndPos, 100001);
}

}  // namespace
}  // namespace qmt
