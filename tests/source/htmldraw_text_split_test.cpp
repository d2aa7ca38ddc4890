#include <gtest/gtest.h>
#include <string>
#include "htmldraw.h"
#include "support/measuring_canvas.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::TextBody;
using test::TextDocument;
using test::TextIn;

// The text of d with one block over its whole display text.
TTextElement* OneBlock(THtDocument* D) {
    TTextElement* t = TextIn(ElementById(D, u"d"));
    t->ApplyFont();
    t->PrepareText();
    auto* b = new THtLineBlock();
    b->E = t;
    b->Start = 1;
    b->Count = int32_t(t->GetText().size());
    b->Width = t->TextWidth(t->GetText(), 1, -1);
    b->Flags = {trfText};
    t->LineBlocks.Add(b);
    return t;
}

// "(Start,Count,Width)" of each block of T in list order.
std::string Blocks(const TTextElement* T) {
    std::string r;
    for (int32_t i = 0; i < T->LineBlocks.Count(); ++i) {
        const THtLineBlock* b = T->LineBlocks.GetBlock(i);
        r += "(" + std::to_string(b->Start) + "," + std::to_string(b->Count) + "," + std::to_string(int(b->Width)) +
             ")";
    }
    return r;
}

TEST(HtTextSplit, TheLongestFittingPrefixStays) {
    struct TCase {
        const char16_t* Text;
        float Offset;
        const char* Result;
    } cases[] = {
        {u"abcdefghij", 45, "(1,4,40)(5,6,60)"},
        {u"abcdefghij", 40, "(1,4,40)(5,6,60)"},
        {u"abcdefghij", 95, "(1,9,90)(10,1,10)"},
        // Fewer than all characters stay, even when the whole block would fit.
        {u"abc", 100, "(1,2,20)(3,1,10)"},
        // Not even one character: unchanged.
        {u"abc", 5, "(1,3,30)"},
        {u"a", 0, "(1,1,10)"},
        // A surrogate pair is not cut.
        {u"a\U0001F600b", 25, "(1,1,10)(2,3,30)"},
    };
    for (const TCase& c : cases) {
        auto d = TextDocument(TextBody + u"<div id=d>" + c.Text + u"</div>");
        TTextElement* t = OneBlock(d.get());
        THtLineBlock* first = t->LineBlocks.GetBlock(0);
        THtLineBlock* rest = t->SplitBlock(first, c.Offset);
        EXPECT_EQ(Blocks(t), c.Result) << rtl::Utf16ToUtf8(c.Text) << " in " << c.Offset;
        if (rest != first) {
            EXPECT_EQ(first->NextBlock(), rest);
            EXPECT_EQ(rest->PreviousBlock(), first);
            EXPECT_EQ(rest->Flags, first->Flags);
            EXPECT_EQ(rest->E, t);
        }
    }
}

TEST(HtTextSplit, ASplitBlockJoinsTheChainAndTheListInTextOrder) {
    auto d = TextDocument(TextBody + u"<div id=d>abcdefgh</div>");
    TTextElement* t = OneBlock(d.get());
    THtLineBlock* first = t->LineBlocks.GetBlock(0);
    THtLineBlock after;
    first->SetNextBlock(&after);
    THtLineBlock* second = t->SplitBlock(first, 60);  // abcdef | gh
    THtLineBlock* third = t->SplitBlock(first, 20);   // ab | cdef | gh
    EXPECT_EQ(Blocks(t), "(1,2,20)(3,4,40)(7,2,20)");
    EXPECT_EQ(first->NextBlock(), third);
    EXPECT_EQ(third->NextBlock(), second);
    EXPECT_EQ(second->NextBlock(), &after);
    EXPECT_EQ(after.PreviousBlock(), second);
    after.RemoveFromFlow();
}

TEST(HtTextSplit, ALongWordIsSplitWithoutMeasuringEveryPrefix) {
    // Real proportional widths: every prefix is measured by the canvas class.
    auto& cls = test::TMeasuringCanvas::StaticClass();
    auto d = TextDocument(TextBody + u"<div id=d>" + UString(20000, u'w') + u"</div>", &cls);
    TTextElement* t = OneBlock(d.get());
    ASSERT_GT(t->LineBlocks.GetBlock(0)->Width, 50);
    cls.MeasureCount = 0;
    THtLineBlock* b = t->LineBlocks.GetBlock(0);
    int32_t parts = 1;
    while (b->Width > 50) {
        THtLineBlock* next = t->SplitBlock(b, 50);
        ASSERT_NE(next, b);
        EXPECT_LE(b->Width, 50);
        b = next;
        ++parts;
    }
    const int32_t perPart = int32_t(20000 / parts);
    EXPECT_GE(perPart, 2);
    // A handful of measurements per part, not one per prefix of the rest.
    EXPECT_LT(cls.MeasureCount.load(), int64_t(parts) * 16);
    EXPECT_EQ(t->LineBlocks.Count(), parts);
}

}  // namespace
}  // namespace qmt
