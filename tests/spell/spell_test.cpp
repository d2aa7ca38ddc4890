/*
 * Checks the spelling checker on its own and then wired into a document. The first two tests call
 * it directly, for verdicts and suggestions and for names that must not open. The last two lay out
 * a document whose OnSpellCheck callback asks the checker about each word, and read the result
 * back, once from flags on the text blocks and once from the recorded drawing calls.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "htmldraw.h"
#include "rtl/exceptions.h"
#include "spell/spell.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using spell::TSpellChecker;

TEST(SpellChecker, ChecksAndSuggestsWords) {
    TSpellChecker sc(u"en_US");
    // The empty word counts as correct and, further down, gets no suggestions, so neither call
    // needs a guard for empty input.
    struct TCase {
        const char16_t* Word;
        bool Correct;
    } cases[] = {{u"hello", true}, {u"helo", false}, {u"Paris", true}, {u"don't", true}, {u"qzxv", false}, {u"", true}};
    for (const TCase& c : cases) EXPECT_EQ(sc.Check(c.Word), c.Correct) << rtl::Utf16ToUtf8(c.Word);
    const auto s = sc.Suggest(u"helo");
    EXPECT_NE(std::find(s.begin(), s.end(), UString(u"hello")), s.end());
    EXPECT_TRUE(sc.Suggest(u"").empty());
}

TEST(SpellChecker, OnlyPlainNamesOfInstalledDictionariesOpen) {
    for (const char16_t* name : {u"xx_NONE", u"../hunspell/en_US", u"/usr/share/hunspell/en_US", u"", u"en US"}) {
        try {
            TSpellChecker sc(name);
            // Reached only when the constructor did not throw. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "opened " << rtl::Utf16ToUtf8(name);
        } catch (const rtl::EFOpenError& e) {
            EXPECT_EQ(e.Message(), u"Dictionary not found: " + UString(name));
        }
    }
}

TEST(SpellChecker, MarksTheMisspeltWordsOfADocument) {
    TSpellChecker sc(u"en_US");
    auto d = test::Laid(test::TextBody + u"<div id=d>The quick browm fox 42 jumpz</div>");
    d->OnSpellCheck = [&](TElement*, const UString& Word) { return sc.Check(Word); };
    TElement* div = test::ElementById(d.get(), u"d");
    div->ProcessSpellcheck();
    TTextElement* t = test::TextIn(div);
    UString marked;
    for (int32_t i = 0; i < t->LineBlocks.Count(); ++i)
        if (t->LineBlocks.GetBlock(i)->Flags.Contains(trfSpellIncorrect)) marked += t->LineBlocks.GetBlock(i)->Text() + u"|";
    // Each marked block adds its text and a bar, so order and count are checked too, and 42 must
    // stay unmarked.
    EXPECT_EQ(marked, u"browm|jumpz|");
}

TEST(SpellChecker, PaintedDocumentUnderlinesTheMisspeltWords) {
    TSpellChecker sc(u"en_US");
    auto d = test::Laid(test::TextBody + u"<div id=d>The quick browm fox jumpz</div>");
    d->OnSpellCheck = [&](TElement*, const UString& Word) { return sc.Check(Word); };
    d->SpellChecking = true;
    d->DoubleBuffered = false;
    rtl::TObject target;
    d->Surface->SetCanvas(&target);
    const rtl::TRect vp{0, 0, 800, 600};
    d->Draw(&target, vp, vp, 0, 0);
    std::vector<std::string> waves;
    // Cuts each red path after its first point: the first space after M ends the x value and the
    // next one ends y, leaving M100 25.5, so the exact shape of the wave does not matter.
    for (const std::string& l : static_cast<test::TTestCanvas*>(d->Surface->G.get())->Calls("DrawPath"))
        if (l.rfind("DrawPath(0.5,$FFFF0000,", 0) == 0)  // up to the path's first point
            waves.push_back(l.substr(0, l.find(' ', l.find(' ', l.find('M')) + 1)));
    // Red, half a pixel wide, under "browm" (from x 100) and "jumpz" (from x 200), waving about
    // y = round(25) - 0.5, its first point one pixel below.
    EXPECT_EQ(waves, (std::vector<std::string>{"DrawPath(0.5,$FFFF0000,\"M100 25.5", "DrawPath(0.5,$FFFF0000,\"M200 25.5"}));
}

}  // namespace
}  // namespace qmt
