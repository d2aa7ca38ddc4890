/*
 * Lays out text with a canvas that measures a real font, where the expected widths come from the
 * same measuring calls and not from fixed numbers. One test compares the blocks of a short line
 * with separately measured words, another runs a whole book through layout at a narrow width and
 * looks for lines that are too wide. The last makes a second canvas class to show that its fonts
 * work apart from those of the shared class object. The font Liberation Sans has to be available,
 * and the book is optional.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include "htmldraw.h"
#include "htutils.h"
#include "support/measuring_canvas.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::TextIn;

TEST(HtTextMeasured, WordsLieEndToEnd) {
    auto& cls = test::TMeasuringCanvas::StaticClass();
    auto d = test::Laid(u"<body style=\"margin:0;font-family:'Liberation Sans';font-size:16px\"><div id=d>Hello world</div>",
                        &cls);
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    // The space gets a block of its own between the words.
    ASSERT_EQ(t->LineBlocks.Count(), 3);
    const THtLineBlock* hello = t->LineBlocks.GetBlock(0);
    const THtLineBlock* space = t->LineBlocks.GetBlock(1);
    const THtLineBlock* world = t->LineBlocks.GetBlock(2);
    // Guards against a substituted font, whose widths would agree with themselves and hide the
    // mistake.
    EXPECT_EQ(t->Font->RealName, u"Liberation Sans");
    EXPECT_GT(hello->Width, 30);
    // Neighbouring blocks must meet without gap or overlap, so each left edge is the previous one
    // plus its width.
    EXPECT_FLOAT_EQ(space->Left, hello->Left + hello->Width);
    EXPECT_FLOAT_EQ(space->Width, t->Font->SpaceWidth);
    EXPECT_FLOAT_EQ(world->Left, space->Left + space->Width);
    const float hw = cls.MeasureString(u"Hello", t->Font, 1, 1, 5);
    const float ww = cls.MeasureString(u"world", t->Font, 1, 1, 5);
    EXPECT_FLOAT_EQ(hello->Width, hw);
    // The line's width is a whole number, rounded up so that the fractional sum of its blocks
    // still fits.
    EXPECT_EQ(ElementById(d.get(), u"d")->SelfFlow->GetLine(0)->Width, int32_t(std::ceil(hw + ww + t->Font->SpaceWidth)));
}

TEST(HtTextMeasured, TheBooksParagraphsFitTheirWidth) {
    const std::filesystem::path dir = std::filesystem::path(QMT_BOOK_DIR);
    if (!std::filesystem::exists(dir / "print.html")) GTEST_SKIP() << "the book is not unpacked";
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TMeasuringCanvas::StaticClass()));
    // Files the page refers to are looked up relative to the book's directory, so the handler must
    // be set before loading.
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        const std::filesystem::path p = dir / rtl::Utf16ToUtf8(Url);
        return std::filesystem::exists(p) ? FileToStr(rtl::Utf8ToUtf16(p.string())) : UString();
    };
    d->LoadfromFile(rtl::Utf8ToUtf16((dir / "print.html").string()));
    d->CalcSize(300, 0);
    int32_t paragraphs = 0;
    // NextNode goes through the whole tree, so paragraphs nested in lists or quotes are found too.
    for (THtNode* n = d.get(); n; n = n->NextNode()) {
        auto* p = dynamic_cast<TElement*>(n);
        if (!p || p->Tag() != u"p" || !p->SelfFlow || !p->Visible()) continue;
        ++paragraphs;
        // A line of one word (no space before a later word) may overflow.
        std::map<int32_t, bool> spaced, words;
        // The order along the chain matters: a word counts when a blank came before it on the same
        // line. In "a b" the blank marks the line and b then qualifies it; a lone long word
        // followed by a blank does not.
        for (THtLineBlock* b = p->SelfFlow->FirstBlock; b; b = p->SelfFlow->NextInChain(b)) {
            if (!b->IsText()) continue;
            if (b->Flags.Contains(trfBlank))
                spaced[b->Line] = true;
            else if (spaced[b->Line])
                words[b->Line] = true;
        }
        for (int32_t i = 0; i < p->SelfFlow->LineCount(); ++i)
            if (words[i]) {
                // Such a line had a space to break at, so it has no excuse for being wider than
                // the 300 pixels given to CalcSize.
                EXPECT_LE(p->SelfFlow->GetLine(i)->Width, 300) << "line " << i;
            }
    }
    // Without a minimum count the test would pass on a page where no paragraph was found.
    EXPECT_GT(paragraphs, 100);
}

// Each class object keeps its own font cache: a second one made after the
// shared one has fonts of its own to measure with.
TEST(HtTextMeasured, EveryClassObjectHasItsOwnFonts) {
    auto& shared = test::TMeasuringCanvas::StaticClass();
    // Makes sure the shared class already holds this font before the second class is created.
    ASSERT_NE(shared.GetFont(u"Liberation Sans", 16, {}, 1), nullptr);
    test::TMeasuringCanvasClass other("TOtherMeasuringCanvas", &THtCanvas::StaticClass());
    THtFont* f = other.GetFont(u"Liberation Sans", 16, {}, 1);
    ASSERT_NE(f, nullptr);
    // Equal widths show that the second class measures with a working font, not just that it
    // returned one.
    EXPECT_FLOAT_EQ(other.MeasureString(u"Hello", f, 1, 1, 5),
                    shared.MeasureString(u"Hello", shared.GetFont(u"Liberation Sans", 16, {}, 1), 1, 1, 5));
}

}  // namespace
}  // namespace qmt
