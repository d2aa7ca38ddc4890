// The flow: its chain of line blocks, collapsing white space, preferred
// widths, and lines of inline-blocks with breaks, alignment, direction and
// vertical alignment.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <tuple>
#include "rtl/exceptions.h"
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::TRectF;
using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::LayoutBody;

// Blocks made by hand in the flow of an empty div.
class HtLayoutChain : public ::testing::Test {
protected:
    // The div o lends the flow its style, and b is the element that block-level line blocks are
    // made for. The flow is built apart from the document's own layout and reset before the first
    // block goes in.
    void SetUp() override {
        Doc = LayoutBody(u"<div id=o></div><div id=b></div>");
        Owner = ElementById(Doc.get(), u"o");
        Blocky = ElementById(Doc.get(), u"b");
        Flow = std::make_unique<TFlow>(Owner);
        Flow->Reset();
    }
    // Blocks owns the result, so the pointer stays good until the fixture goes. The block belongs
    // to no element and gets its width and flags by hand, with no text to be measured.
    THtLineBlock* Make(float Width, THtTextRunFlags Flags = {}) {
        THtLineBlock* b = Blocks.CreateBlock(nullptr);
        b->Width = Width;
        b->Flags = Flags;
        return b;
    }
    // Follows the flow's own links from the first block, so it shows what is really linked and not
    // what AddBlock reported.
    std::vector<THtLineBlock*> Chain() const {
        std::vector<THtLineBlock*> r;
        for (THtLineBlock* b = Flow->FirstBlock; b; b = Flow->NextInChain(b)) r.push_back(b);
        return r;
    }

    // Members are destroyed in reverse order: the flow first, then the blocks it links, and last
    // the document whose element the flow refers to.
    std::unique_ptr<THtDocument> Doc;
    TElement* Owner = nullptr;
    TElement* Blocky = nullptr;
    THtLineBlocks Blocks;
    std::unique_ptr<TFlow> Flow;
};

TEST_F(HtLayoutChain, CollapsibleSpacesCollapse) {
    THtLineBlock* lead = Make(5, {trfCollapsible, trfBreakAfter});
    THtLineBlock* word = Make(30);
    THtLineBlock* s1 = Make(5, {trfCollapsible, trfBreakAfter});
    THtLineBlock* s2 = Make(5, {trfCollapsible, trfBreakAfter});
    // AddBlock tells whether the block entered the chain. A refused one is flagged hidden, which
    // is checked below.
    EXPECT_FALSE(Flow->AddBlock(lead));  // nothing before it
    EXPECT_TRUE(Flow->AddBlock(word));
    EXPECT_TRUE(Flow->AddBlock(s1));
    EXPECT_FALSE(Flow->AddBlock(s2));  // a second one in a row
    EXPECT_TRUE(lead->Flags.Contains(trfHidden));
    EXPECT_TRUE(s2->Flags.Contains(trfHidden));
    // A space just before a block-level box leaves the chain.
    THtLineBlock* block = Blocky->LineBlocks.CreateBlock(Blocky);
    ASSERT_TRUE(block->Flags.Contains(trfBlock));
    // Adding this block also changes an earlier answer: s1 was accepted above, and is now hidden
    // and unlinked because a box follows it.
    EXPECT_TRUE(Flow->AddBlock(block));
    EXPECT_EQ(Chain(), (std::vector<THtLineBlock*>{word, block}));
    EXPECT_TRUE(s1->Flags.Contains(trfHidden));
    // The removed space must not keep a link into the chain it left, while word is joined straight
    // to the box.
    EXPECT_EQ(s1->NextBlock(), nullptr);
    EXPECT_EQ(block->NextBlock(), nullptr);
    EXPECT_EQ(word->NextBlock(), block);
}

TEST_F(HtLayoutChain, PreferredWidthsBreakAfterTheFlaggedBlock) {
    Flow->AddBlock(Make(40, {trfBreakAfter}));
    Flow->AddBlock(Make(30));
    Flow->AddBlock(Make(20));
    Flow->UpdateMinMax();
    // A break is allowed just after the 40, so the pieces are 40 and 30 + 20. The widest piece
    // gives the minimum of 50, and the whole on one line gives 90.
    EXPECT_FLOAT_EQ(Flow->MinWidth, 50);
    EXPECT_FLOAT_EQ(Flow->MaxContentWidth, 90);
}

// A text whose blocks AddBlock took in the last pass is appended in one step
// after the same blocks before it: the chain, the last content block and the
// widths come out as adding them one by one left them, and what follows
// (here a block-level box, which drops white space before it) sees no difference.
TEST_F(HtLayoutChain, AppendedBlocksLeaveWhatAddingThemLeft) {
    const THtTextRunFlags space{trfCollapsible, trfBreakAfter, trfBlank};
    struct TPiece {
        float Width;
        THtTextRunFlags Flags;
    };
    // Before is what the flow holds already; Text is the run of blocks that is added singly first
    // and then in one step.
    struct TCase {
        const char* Name;
        std::vector<TPiece> Before, Text;
    };
    // The cases differ in which spaces are refused. After a word the first space is kept and the
    // second dropped, so three of four blocks remain; after a space the text's leading space goes.
    // In the last case nothing remains, and AppendBlocks gets a count of zero.
    const std::vector<TCase> cases = {
        {"first in the flow", {}, {{5, space}, {30, {}}, {5, space}, {20, {trfBreakAfter}}, {10, {}}}},
        {"after a word", {{40, {}}}, {{5, space}, {5, space}, {30, {trfProhibitLeftBreak}}, {20, {}}}},
        {"after a space", {{40, {}}, {5, space}}, {{5, space}, {30, {}}, {5, space}}},
        {"no block kept", {{40, {}}, {5, space}}, {{5, space}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<THtLineBlock*> before, text, kept;
        for (const TPiece& p : c.Before) before.push_back(Make(p.Width, p.Flags));
        for (const TPiece& p : c.Text) text.push_back(Make(p.Width, p.Flags));
        THtLineBlock* block = Blocky->LineBlocks.CreateBlock(Blocky);
        // One by one, as the last pass did.
        Flow->Reset();
        for (THtLineBlock* b : before) Flow->AddBlock(b);
        // The state before the text and the one after it frame the step: the first must be met
        // again before appending, and the second is handed to AppendBlocks as its result.
        const TFlow::TWidthState at = Flow->WidthState();
        for (THtLineBlock* b : text)
            if (Flow->AddBlock(b)) kept.push_back(b);
        const TFlow::TWidthState left = Flow->WidthState();
        // Taken before the block-level box goes in, since that box may drop the last space and so
        // change the end of the chain.
        const THtLineBlock* lastContent = Flow->fLastContentBlock;
        const std::vector<THtLineBlock*> chain = Chain();
        // What the box below changes in the blocks, the next pass sets again.
        std::vector<THtLineBlock*> all = before;
        all.insert(all.end(), text.begin(), text.end());
        std::vector<std::pair<float, THtTextRunFlags>> set;
        // Adding the box below can hide a trailing space, so widths and flags are copied here and
        // put back before the second pass.
        for (THtLineBlock* b : all) set.emplace_back(b->Width, b->Flags);
        Flow->AddBlock(block);
        const std::vector<THtLineBlock*> withBlock = Chain();
        const TFlow::TWidthState end = Flow->WidthState();
        // In one step.
        Flow->Reset();
        for (size_t i = 0; i < all.size(); ++i) std::tie(all[i]->Width, all[i]->Flags) = set[i];
        for (THtLineBlock* b : before) Flow->AddBlock(b);
        // The kept blocks and their end state hold good only for the same start, so a difference
        // here ends the test before anything is appended.
        ASSERT_TRUE(Flow->WidthState() == at);
        // Just the accepted blocks are passed, with the widths state they led to; the refused ones
        // stay out of the chain without being looked at again.
        Flow->AppendBlocks(kept.data(), int32_t(kept.size()), left);
        EXPECT_EQ(Chain(), chain);
        EXPECT_EQ(Flow->fLastContentBlock, lastContent);
        EXPECT_TRUE(Flow->WidthState() == left);
        // The box looks back at what precedes it. If appending had left a wrong last block, a
        // trailing space would survive here though the chain looked right above.
        Flow->AddBlock(block);
        EXPECT_EQ(Chain(), withBlock);
        EXPECT_TRUE(Flow->WidthState() == end);
        Flow->Reset();
    }
    // States compare bit for bit.
    TFlow::TWidthState zero, negative;
    // Ordinary float comparison calls 0 and -0 equal. They differ in the sign bit, so this pair
    // shows which comparison is used.
    negative.MinWidth = -0.0f;
    EXPECT_FALSE(zero == negative);
}

TEST_F(HtLayoutChain, LineIndexOutsideTheLinesRaises) {
    // A flow without blocks still reports one line, so index 0 is valid and the first index out of
    // range is 1.
    EXPECT_EQ(Flow->LineCount(), 1);
    EXPECT_FLOAT_EQ(Flow->GetLine(0)->Height, 20);  // the owner's line height, not 1.2 pixels
    // EXPECT_THROW cannot look at the message, so this end of the range is caught by hand; the
    // negative index below needs just the type.
    try {
        Flow->GetLine(Flow->LineCount());
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"flow line index out of range");
    }
    EXPECT_THROW(Flow->GetLine(-1), rtl::Exception);
}

// A block linked to itself would make a walk along the chain endless, so both setters have to
// refuse it.
TEST_F(HtLayoutChain, ABlockCannotFollowItself) {
    THtLineBlock* b = Make(1);
    EXPECT_THROW(b->SetNextBlock(b), rtl::EAssertionFailed);
    EXPECT_THROW(b->SetPreviousBlock(b), rtl::EAssertionFailed);
}

TEST_F(HtLayoutChain, FreeingBlocksMovesTheFlowsEnds) {
    // These blocks are held singly rather than by the fixture's list, so that each can be freed
    // while the flow still links it.
    auto a = std::make_unique<THtLineBlock>();
    auto b = std::make_unique<THtLineBlock>();
    auto c = std::make_unique<THtLineBlock>();
    for (THtLineBlock* x : {a.get(), b.get(), c.get()}) Flow->AddBlock(x);
    Flow->FirstBlocktoPrint = a.get();
    Flow->LastBlocktoPrint = c.get();
    Flow->FirstNonPrintedBlock = b.get();
    // Freeing the last block moves the flow's end back to b, whereas the last block to print is
    // cleared and does not step back.
    c.reset();
    EXPECT_EQ(Flow->LastBlock, b.get());
    EXPECT_EQ(Flow->LastBlocktoPrint, nullptr);
    EXPECT_EQ(b->NextBlock(), nullptr);
    // At the front both the first block and the first one to print move on to the next block.
    a.reset();
    EXPECT_EQ(Flow->FirstBlock, b.get());
    EXPECT_EQ(Flow->FirstBlocktoPrint, b.get());
    EXPECT_EQ(Chain(), (std::vector<THtLineBlock*>{b.get()}));
    // With the last block gone, the flow's pointers must be null and not refer to freed memory,
    // and calculating the lines of the empty flow must still succeed.
    b.reset();
    EXPECT_EQ(Flow->FirstBlock, nullptr);
    EXPECT_EQ(Flow->LastBlock, nullptr);
    EXPECT_EQ(Flow->FirstNonPrintedBlock, nullptr);
    EXPECT_TRUE(Flow->CalcLines());
}

// Inline-blocks of 40x20 in a 100 px box.
UString Boxes(const UString& BoxStyle, int N, const UString& Extra = u"") {
    UString s = u"<div id=o style='width:100px;" + BoxStyle + u"'>";
    for (int i = 0; i < N; ++i)
        s += u"<div id=i" + UString(1, char16_t(u'0' + i)) + u" style='display:inline-block;width:40px;height:20px'></div>";
    return s + Extra + u"</div>";
}

struct TLineCase {
    const char16_t* OwnerStyle;
    int Count;
    std::vector<std::pair<float, float>> At;  // border-box left and top of i0, i1, ...
};

TEST(HtLayoutLines, InlineBlocksWrapAlignAndRunRightToLeft) {
    // Two boxes take 80 of the 100 px, so the third wraps to a second line at 20. Centring one box
    // leaves (100 - 40) / 2 = 30 before it. Two boxes set right start at 20; from right to left
    // the first stands at 60 and the second at 20.
    const TLineCase cases[] = {
        {u"", 3, {{0, 0}, {40, 0}, {0, 20}}},
        {u"white-space:nowrap", 3, {{0, 0}, {40, 0}, {80, 0}}},
        {u"text-align:center", 1, {{30, 0}}},
        {u"text-align:right", 2, {{20, 0}, {60, 0}}},
        {u"direction:rtl", 2, {{60, 0}, {20, 0}}},
    };
    for (const TLineCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.OwnerStyle));
        auto d = LayoutBody(Boxes(c.OwnerStyle, c.Count));
        for (size_t i = 0; i < c.At.size(); ++i) {
            const TRectF r = BorderBox(d.get(), u"i" + UString(1, char16_t(u'0' + i)));
            EXPECT_FLOAT_EQ(r.Left, c.At[i].first) << i;
            EXPECT_FLOAT_EQ(r.Top, c.At[i].second) << i;
        }
    }
    auto nowrap = LayoutBody(Boxes(u"white-space:nowrap", 3));
    TElement* o = ElementById(nowrap.get(), u"o");
    // Three boxes on one line need 120, which the content width reports although the box itself is
    // 100 wide.
    EXPECT_FLOAT_EQ(o->ContentWidth, 120);
    EXPECT_EQ(o->SelfFlow->LineCount(), 1);
    auto wrapped = LayoutBody(Boxes(u"", 3));
    EXPECT_FLOAT_EQ(ElementById(wrapped.get(), u"o")->InnerHeight, 40);
}

// A flow asks its owner's alignment, direction and line height once per
// layout: a restyle between two layouts reaches every line of the next one,
// which comes out as a first layout with that style.
TEST(HtLayoutLines, LinesFollowTheirOwnersStyleChangedBetweenLayouts) {
    const UString sheet = u"<style>.c{text-align:center}.r{direction:rtl}.h{line-height:50px}</style>";
    auto d = LayoutBody(sheet + Boxes(u"", 3));
    TElement* o = ElementById(d.get(), u"o");
    // Centred, the first line starts at (100 - 80) / 2 = 10 and the second, with one box, at 30.
    // With lines of 50 px the third box is at 65: 50 for the first line and 15 down in the second.
    // The last row expects the plain places again.
    const struct {
        const char16_t* Class;
        float Left0, Left2, Top2;
    } cases[] = {{u"c", 10, 30, 20}, {u"r", 60, 60, 20}, {u"h", 0, 0, 65}, {u"", 0, 0, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Class));
        // The same document goes through the cases in turn, so a value remembered from the class
        // before would show up in the next one.
        o->SetStyleClass(c.Class);
        d->CalcSize(800, 0);
        UString fresh = Boxes(u"", 3);
        // The first style attribute in this text is the owner's, so the class lands on the outer
        // div and not on a box. The sheet is put in front afterwards and cannot be hit by the
        // search.
        if (*c.Class) fresh.insert(fresh.find(u" style="), u" class=" + UString(c.Class));
        auto f = LayoutBody(sheet + fresh);
        for (const char16_t* id : {u"i0", u"i1", u"i2"}) {
            // Compared exactly, not approximately: a second layout should do the same sums as a
            // first one with that style.
            EXPECT_EQ(BorderBox(d.get(), id).Left, BorderBox(f.get(), id).Left) << rtl::Utf16ToUtf8(id);
            EXPECT_EQ(BorderBox(d.get(), id).Top, BorderBox(f.get(), id).Top) << rtl::Utf16ToUtf8(id);
        }
        EXPECT_FLOAT_EQ(BorderBox(d.get(), u"i0").Left, c.Left0);
        EXPECT_FLOAT_EQ(BorderBox(d.get(), u"i2").Left, c.Left2);
        EXPECT_FLOAT_EQ(BorderBox(d.get(), u"i2").Top, c.Top2);
    }
}

struct TVAlignCase {
    const char16_t* Align;
    float Top;
};

TEST(HtLayoutLines, VerticalAlignmentBesideATallBox) {
    const TVAlignCase cases[] = {{u"top", 0}, {u"bottom", 40}, {u"middle", 40}, {u"baseline", 40}};
    for (const TVAlignCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Align));
        auto d = LayoutBody(UString(u"<div id=o><div style='display:inline-block;width:40px;height:60px'></div>") +
                            u"<div id=s style='display:inline-block;width:20px;height:20px;vertical-align:" + c.Align +
                            u"'></div></div>");
        EXPECT_FLOAT_EQ(BorderBox(d.get(), u"s").Top, c.Top);
        // The small box must fit into the line however it is aligned, without making it higher.
        EXPECT_FLOAT_EQ(ElementById(d.get(), u"o")->InnerHeight, 60);
    }
    // The taller middle box sets the line's height.
    auto m = LayoutBody(u"<div id=o><div style='display:inline-block;width:20px;height:20px;vertical-align:middle'></div>"
                        u"<div style='display:inline-block;width:40px;height:40px;vertical-align:middle'></div></div>");
    EXPECT_FLOAT_EQ(ElementById(m.get(), u"o")->InnerHeight, 40);
}

TEST(HtLayoutLines, AnInlineBoxSpansItsLines) {
    auto d = LayoutBody(u"<div id=o style='width:100px'><span id=s style='padding:0 5px'>"
                        u"<div style='display:inline-block;width:40px;height:20px'></div>"
                        u"<div style='display:inline-block;width:40px;height:20px'></div>"
                        u"<div id=last style='display:inline-block;width:40px;height:20px'></div></span>"
                        u"<span id=empty></span></div>");
    TElement* s = ElementById(d.get(), u"s");
    // The span has one block where it opens and one where it closes; the boxes inside have blocks
    // of their own.
    ASSERT_EQ(s->LineBlocks.Count(), 2);
    EXPECT_EQ(s->StartLine(), 0);
    EXPECT_EQ(s->EndLine(), 1);
    // The left padding is spent where the span opens, so the box on the second line starts at 0
    // and not at 5.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"last").Left, 0);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"last").Top, 20);
    const TRectF first = s->Rects(0), second = s->Rects(1);
    EXPECT_FLOAT_EQ(first.Left, 0);
    // The first part is 5 + 40 + 40 = 85; another 40 would pass 100 and wraps. The second part is
    // the box and the right padding, 40 + 5 = 45.
    EXPECT_FLOAT_EQ(first.Right, 85);
    EXPECT_FLOAT_EQ(second.Left, 0);
    EXPECT_FLOAT_EQ(second.Right, 45);
    EXPECT_FLOAT_EQ(second.Top - first.Top, 20);
    TFlow* f = ElementById(d.get(), u"o")->SelfFlow.get();
    EXPECT_EQ(f->GetLineElement(1, 10), s);
    // The point 90 lies past the span's right edge at 85 and still finds it. A line that does not
    // exist gives null here, where GetLine raises.
    EXPECT_EQ(f->GetLineElement(0, 90), s);
    EXPECT_EQ(f->GetLineElement(5, 10), nullptr);
    // An inline box without content still opens and closes, with nothing to measure.
    TElement* e = ElementById(d.get(), u"empty");
    ASSERT_EQ(e->LineBlocks.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(e->LineBlocks.GetBlock(i)->Width, 0);
        EXPECT_FLOAT_EQ(e->LineBlocks.GetBlock(i)->Height, 0);
    }
    EXPECT_TRUE(e->LineBlocks.GetBlock(0)->Flags.Contains(trfInlineStart));
    EXPECT_TRUE(e->LineBlocks.GetBlock(1)->Flags.Contains(trfInlineEnd));
}

TEST(HtLayoutLines, BlocksKnowTheirVisualLine) {
    // The inline-block n shrinks to 10 and fits beside a, 50 of 60 px; b no longer fits and goes
    // to the second line.
    auto d = LayoutBody(u"<div id=o style='width:60px'>"
                        u"<div id=n style='display:inline-block'><div id=in style='display:inline-block;width:10px;height:10px'></div></div>"
                        u"<div id=a style='display:inline-block;width:40px;height:20px'></div>"
                        u"<div id=b style='display:inline-block;width:40px;height:20px'></div></div>");
    auto block = [&](const char16_t* Id) { return ElementById(d.get(), Id)->FirstRun(); };
    EXPECT_TRUE(block(u"in")->SameLine(block(u"a")));  // through the inline-block around it
    EXPECT_TRUE(block(u"a")->SameLine(block(u"in")));
    EXPECT_FALSE(block(u"in")->SameLine(block(u"b")));
    // SameLine looks through the nested box, but SameBlock compares the flows: in lies in the one
    // of n, while a and b share the one of o even on different lines.
    EXPECT_FALSE(block(u"in")->SameBlock(block(u"a")));
    EXPECT_TRUE(block(u"a")->SameBlock(block(u"b")));
    EXPECT_EQ(block(u"a")->Nearestto(0), block(u"a"));  // left of the box: its first block
    EXPECT_EQ(block(u"b")->Next(), nullptr);
    EXPECT_EQ(block(u"a")->Next(), block(u"b"));
    EXPECT_EQ(block(u"n")->Next(), block(u"in"));  // into the inline-block's own flow
    EXPECT_EQ(block(u"in")->Next(), block(u"a"));  // and out of it
    // Going back mirrors going forward: the step from a enters the inline-block at its end and
    // does not land on n itself.
    EXPECT_EQ(block(u"a")->Previous(), block(u"in"));
    EXPECT_EQ(block(u"n")->Last(), block(u"in"));
}

TEST(HtLayoutLines, ALineStartsAndEndsAtItsVisibleBlocks) {
    // The boxes of the first div add up to 125 px and share one line. The plain inline-block
    // stands between b and c to show that it is passed over.
    auto d = LayoutBody(u"<div><x-replaced id=a iw=40 ih=20></x-replaced><x-replaced id=b iw=40 ih=20></x-replaced>"
                        u"<div style='display:inline-block;width:5px;height:5px'></div>"
                        u"<x-replaced id=c iw=40 ih=20></x-replaced></div><div><x-replaced id=z iw=4 ih=2></x-replaced></div>");
    auto block = [&](const char16_t* Id) { return ElementById(d.get(), Id)->FirstRun(); };
    EXPECT_EQ(block(u"b")->LineStart(), block(u"a"));
    // The line's end is found beyond the plain inline-block, so the search does not stop at the
    // first block that does not count.
    EXPECT_EQ(block(u"b")->LineEnd(), block(u"c"));
    EXPECT_EQ(block(u"a")->NextVisible(), block(u"b"));
    EXPECT_EQ(block(u"b")->NextVisible(), block(u"c"));  // a plain inline-block is no line element
    EXPECT_EQ(block(u"c")->LineEnd(), block(u"c"));
    EXPECT_EQ(block(u"z")->LineStart(), block(u"z"));  // another container's line
    // NextVisible goes on into the next container, while LineEnd above stays with c.
    EXPECT_EQ(block(u"c")->NextVisible(), block(u"z"));
}

}  // namespace
}  // namespace qmt
