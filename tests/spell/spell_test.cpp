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
    EXPECT_EQ(marked, u"browm|jumpz|");
}

}  // namespace
}  // namespace qmt
