// Finding text and the document lookups: by id, attribute, tag index and
// character offset; the words of the whole document.
#include <gtest/gtest.h>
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

// Positions are 1-based. Going down, a match must start at or after the position; going up, its
// last character must lie at or before it.
TEST(HtFindText, BackwardsFindsTheMatchEndingAtOrBeforeThePosition) {
    auto d = Laid(TextBody + u"<p id=p>one two one two one</p>");
    TTextElement* t = TextIn(ElementById(d.get(), u"p"));
    struct TCase {
        UString Text;
        int32_t From;
        bool Down, CaseSensitive;
        int32_t Found;  // 0: none
    };
    // "one" stands at 1, 9 and 17 of 19 characters. Upwards from 10, the match at 9 ends at 11,
    // too far, so 1 is found; from 11 it fits. Downwards from 18 none is left, as the last one
    // starts at 17. From 500 upwards the search begins at 19 and finds 17.
    const TCase cases[] = {
        {u"one", 10, false, false, 1},  {u"one", 11, false, false, 9},  {u"one", 19, false, false, 17},
        {u"one", 2, false, false, 0},   {u"one", 1, true, false, 1},    {u"one", 2, true, false, 9},
        {u"one", 18, true, false, 0},   {u"ONE", 1, true, false, 1},    {u"ONE", 1, true, true, 0},
        {u"ONE", 19, false, true, 0},   {u"Two", 1, true, false, 5},
        // Positions outside the text are held to it.
        {u"one", -5, true, false, 1},   {u"one", 500, true, false, 0},  {u"one", 500, false, false, 17},
        {u"one", -5, false, false, 0},  {u"", 1, true, false, 0},
    };
    for (const TCase& c : cases) {
        // FindText takes the start in pos and writes the match's position back to it, so each case
        // needs its own copy.
        int32_t pos = c.From;
        TElement* e = d->FindText(c.Text, pos, t, c.Down, c.CaseSensitive);
        // The position counts only when an element came back; no match is taken as 0.
        EXPECT_EQ(e ? pos : 0, c.Found) << rtl::Utf16ToUtf8(c.Text) << " from " << c.From << (c.Down ? " down" : " up");
        if (c.Found) {
            EXPECT_EQ(e, t);
        }
    }
}

TEST(HtFindText, MatchesStayInsideOneTextElement) {
    auto d = Laid(TextBody + u"<p id=p>abc<b>def</b></p><p id=q>xx abcdef</p>");
    TTextElement* first = TextIn(ElementById(d.get(), u"p"));
    TTextElement* last = TextIn(ElementById(d.get(), u"q"));
    int32_t pos = 1;
    // "cde" would run across the border between "abc" and the bold "def", so the search passes on
    // to the second paragraph, where c is character 6.
    EXPECT_EQ(d->FindText(u"cde", pos, first, true, false), last);
    EXPECT_EQ(pos, 6);
    pos = 7;
    // Here "cde" covers 6 to 8 and so ends after 7, and no earlier text holds it whole.
    EXPECT_EQ(d->FindText(u"cde", pos, last, false, false), nullptr);
    pos = 3;
    // In the last text "def" ends at 9, beyond 3; the search goes back to the second text of the
    // first paragraph.
    EXPECT_EQ(d->FindText(u"def", pos, last, false, false), TextIn(ElementById(d.get(), u"p"), 1));
    EXPECT_EQ(pos, 1);
    // Without a start element nothing is found, although the document contains "abc".
    EXPECT_EQ(d->FindText(u"abc", pos, nullptr, true, false), nullptr);
}

TEST(HtFindText, EveryMatchInTurnBothWays) {
    auto d = Laid(TextBody + u"<p id=p>a b a</p><p>ba</p>");
    TElement* e = TextIn(ElementById(d.get(), u"p"));
    int32_t pos = 1, n = 0;
    while ((e = d->FindText(u"a", pos, e, true, false))) {
        ++n;
        // Steps past the match just found; otherwise the same one would be returned forever. A
        // position beyond the end of the text moves the search to the next text.
        ++pos;
    }
    EXPECT_EQ(n, 3);
    TTextElement* ba = TextIn(ElementById(d.get(), u"p")->Next());
    e = ba;
    pos = 2;
    n = 0;
    // From 2 in "ba" the matches are 2 there, then 3 and 1 in "a b a". The last step leaves pos at
    // 0, where the search ends.
    while ((e = d->FindText(u"a", pos, e, false, false))) {
        ++n;
        --pos;
    }
    EXPECT_EQ(n, 3);
}

TEST(HtLookups, ById_ByAttribute_ByTagIndex) {
    auto d = Laid(TextBody + u"<p id=a class=c>x</p><div id=b class=c>y</div><span id=a>z</span><i>w</i>");
    TElement* first = ElementById(d.get(), u"a");
    // Two elements share the id "a": the single lookup gives the first in document order, the list
    // lookup below gives both. Ids are compared with case.
    EXPECT_EQ(d->GetElementbyId(u"a"), first);
    EXPECT_EQ(d->GetElementbyId(u"A"), nullptr);
    EXPECT_EQ(d->GetElementbyId(u"none"), nullptr);
    rtl::RefPtr<THtNodeList> ids(new THtNodeList(false, true));
    d->GetElementsbyID(u"a", ids.get());
    ASSERT_EQ(ids->Count(), 2);
    EXPECT_EQ(ids->Items(0), first);
    EXPECT_EQ(static_cast<TElement*>(ids->Items(1))->Tag(), u"span");
    rtl::RefPtr<THtNodeList> byClass(new THtNodeList(false, true));
    d->GetElementsbyAttr(u"class", u"c", byClass.get());
    EXPECT_EQ(byClass->Count(), 2);
    // An absent attribute reads as empty: the i element matches an empty id.
    rtl::RefPtr<THtNodeList> noId(new THtNodeList(false, true));
    d->GetElementsbyAttr(u"id", u"", noId.get());
    bool hasI = false;
    // Other elements without an id may be in the list too, so the test looks for the i element
    // instead of counting.
    for (int32_t i = 0; i < noId->Count(); ++i) hasI = hasI || static_cast<TElement*>(noId->Items(i))->Tag() == u"i";
    EXPECT_TRUE(hasI);

    // Zero and negative indexes give the document itself, while an index past the last tag gives
    // null.
    EXPECT_EQ(d->ElementbyAbsoluteTagIndex(0), d.get());
    EXPECT_EQ(d->ElementbyAbsoluteTagIndex(-3), d.get());
    EXPECT_EQ(d->ElementbyAbsoluteTagIndex(first->AbsoluteTagIndex()), first);
    TElement* b = ElementById(d.get(), u"b");
    EXPECT_EQ(d->ElementbyAbsoluteTagIndex(b->AbsoluteTagIndex()), b);
    EXPECT_EQ(d->ElementbyAbsoluteTagIndex(100000), nullptr);
}

TEST(HtLookups, ByAbsolutePosition) {
    auto d = Laid(TextBody + u"<p id=p>Hello</p><p id=q>World</p>");
    TTextElement* hello = TextIn(ElementById(d.get(), u"p"));
    TTextElement* world = TextIn(ElementById(d.get(), u"q"));
    EXPECT_EQ(d->GetElementbyAbsolutePosition(-1, false), nullptr);
    EXPECT_EQ(d->GetElementbyAbsolutePosition(0, false), hello);
    EXPECT_EQ(d->GetElementbyAbsolutePosition(4, false), hello);
    // Absolute positions are 0-based: "Hello" takes 0 to 4 and "World" starts at 5. Position 5 is
    // both the end of one and the start of the other, and the flag picks the side.
    EXPECT_EQ(d->GetElementbyAbsolutePosition(5, false), hello);
    EXPECT_EQ(d->GetElementbyAbsolutePosition(5, true), world);
    EXPECT_EQ(d->GetElementbyAbsolutePosition(7, false), world);
    int32_t pos = 7;
    THtLineBlock* b = d->GetLineBlockbyAbsoluteCharPosition(pos);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->E, world);
    // The lookup turns the absolute position into a 1-based one within the found text: 7 - 5 + 1 =
    // 3.
    EXPECT_EQ(pos, 3);
}

TEST(HtDocumentWords, WordsInOrderAndReplaced) {
    auto d = Laid(TextBody + u"<p id=p>Hello big world</p><p>again</p>");
    THtWord w;
    UString all;
    // The word is also the cursor: GetNextWord goes on from where w stands.
    for (bool more = d->GetFirstWord(w); more; more = d->GetNextWord(w, false)) all += w.Text() + u"|";
    EXPECT_EQ(all, u"Hello|big|world|again|");
    ASSERT_TRUE(d->GetFirstWord(w));
    ASSERT_TRUE(d->GetNextWord(w, false));
    EXPECT_EQ(w.Text(), u"big");
    EXPECT_TRUE(d->ReplaceWord(w, u"small"));
    EXPECT_EQ(TextIn(ElementById(d.get(), u"p"))->Content(), u"Hello small world");
    // After the replacement w covers the new word, so the walk can go on from it to "world" and
    // "again".
    EXPECT_EQ(w.Text(), u"small");
    ASSERT_TRUE(d->GetNextWord(w, false));
    ASSERT_TRUE(d->GetNextWord(w, false));
    EXPECT_EQ(w.Text(), u"again");
    // Replacing with nothing returns false and leaves w without a start block, so it no longer
    // marks a place in the text.
    EXPECT_FALSE(d->ReplaceWord(w, u""));
    EXPECT_EQ(w.StartBlock, nullptr);
}

TEST(HtDocumentWords, LettersOnlySkipsNumbers) {
    auto d = Laid(TextBody + u"<p>12 ab</p>");
    THtWord w;
    // A fresh word makes GetNextWord start at the beginning of the document, without GetFirstWord.
    ASSERT_TRUE(d->GetNextWord(w, true));
    EXPECT_EQ(w.Text(), u"ab");
}

}  // namespace
}  // namespace qmt
