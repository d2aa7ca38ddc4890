/*
 * Checks the box arithmetic behind CSS layout on small hand-built trees: the bands taken by
 * floats, the search for room between them, margin, border and padding boxes, size flags, margin
 * collapsing and clipping. TBlockSide holds the bands of one side. TBlockFloats, reached through a
 * node's FloatMap(), joins a left and a right side and passes a float on to the outer map unless
 * the node starts its own context. Node() builds and styles a node; no layout pass runs, so tests
 * set OuterRect themselves and call CalcRects before they use the boxes.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

using Bands = std::vector<TBlockSideRec>;

// The parser reads whole rules, so the declarations are wrapped in one; its selector is a mere
// carrier and is not matched against the node.
void Apply(TBaseElementStyle& S, const UString& Declarations) {
    TCSSParser p(u"a{" + Declarations + u"}", true);
    ASSERT_TRUE(p.NextSection());
    for (TCSSValue& v : p.Section->Values) S.ApplyCSSValue(v);
}

// A styled node with a style made of Declarations, as child of Parent.
TStyledHTMLNode* Node(TStyledHTMLNode* Parent, const UString& Tag, const UString& Declarations) {
    // The caller owns a node made without a parent, while a child is left to its parent. Tests
    // therefore wrap the root alone in a unique_ptr.
    TStyledHTMLNode* n = Parent ? static_cast<TStyledHTMLNode*>(Parent->AddChild(&TStyledHTMLNode::StaticClass()))
                                : static_cast<TStyledHTMLNode*>(TStyledHTMLNode::StaticClass().Create());
    n->SetTag(Tag);
    n->CreateStyle();
    // Has to come before Apply, as it would wipe the declarations.
    n->fStyle->Reset();
    Apply(*n->fStyle, Declarations);
    // A root is its own container, so a walk up the containers has to stop at that and not at
    // null.
    n->Container = Parent ? Parent : n;
    return n;
}

// Fills in what TBaseSurface needs to be created. SetClipRect and InView, which the tests are
// about, stay those of the base class.
class TTestSurface : public TBaseSurface {
public:
    void SetScale(float Value) override { fScaleFactor = Value; }
    void RegisterCustomFont(const UString&, const UString&) override {}
    void ClearCache() override {}
};

}  // namespace

// --- Block side

struct AddCase {
    const char* Name;
    Bands Before;
    TBlockSideRec Add;
    Bands After;
};

class BlockSideAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(BlockSideAdd, KeepsBandsSortedDisjointWithTheLargerOffset) {
    const AddCase& c = GetParam();
    TBlockSide s;
    // Set directly and not through AddBlock, so a case depends on one call alone. The bands given
    // here must already be sorted and disjoint.
    s.A = c.Before;
    s.AddBlock(c.Add.Top, c.Add.Bottom, c.Add.Offset);
    EXPECT_EQ(s.A, c.After);
}

// Bands are {Top, Bottom, Offset}, and the bottom is exclusive. In NarrowerOverSeveralBands the
// new {10, 60, 40} cuts the old bands at its edges: 0-10 and 10-20 keep 50, 20-60 takes 40 across
// the gap and over the weaker 30, and 60-70 keeps 30. Neighbours with equal offsets are not
// merged. An offset of zero or less adds nothing, and a negative top is raised to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSideAdd,
    ::testing::Values(
        AddCase{"IntoEmpty", {}, {0, 50, 100}, {{0, 50, 100}}},
        AddCase{"WiderInsideNarrower", {{0, 50, 100}}, {20, 30, 150}, {{0, 20, 100}, {20, 30, 150}, {30, 50, 100}}},
        AddCase{"NarrowerInsideWiderKeepsWider",
                {{0, 50, 100}},
                {20, 30, 50},
                {{0, 20, 100}, {20, 30, 100}, {30, 50, 100}}},
        AddCase{"OverSeveralBands",
                {{0, 20, 50}, {25, 30, 40}, {40, 70, 30}},
                {10, 60, 80},
                {{0, 10, 50}, {10, 60, 80}, {60, 70, 30}}},
        AddCase{"NarrowerOverSeveralBands",
                {{0, 20, 50}, {40, 70, 30}},
                {10, 60, 40},
                {{0, 10, 50}, {10, 20, 50}, {20, 60, 40}, {60, 70, 30}}},
        AddCase{"SameBandTwiceKeepsLarger", {{10, 20, 80}}, {10, 20, 60}, {{10, 20, 80}}},
        AddCase{"SameBandTwiceTakesLarger", {{10, 20, 60}}, {10, 20, 80}, {{10, 20, 80}}},
        AddCase{"ZeroOffsetIgnored", {}, {0, 10, 0}, {}},
        AddCase{"NegativeOffsetIgnored", {{0, 5, 3}}, {0, 10, -4}, {{0, 5, 3}}},
        AddCase{"NegativeTopIsZero", {}, {-10, 10, 5}, {{0, 10, 5}}},
        AddCase{"BeforeFirst", {{20, 30, 5}}, {0, 20, 7}, {{0, 20, 7}, {20, 30, 5}}},
        AddCase{"AfterLast", {{0, 10, 5}}, {15, 20, 7}, {{0, 10, 5}, {15, 20, 7}}},
        AddCase{"InGap", {{0, 10, 5}, {30, 40, 5}}, {15, 20, 7}, {{0, 10, 5}, {15, 20, 7}, {30, 40, 5}}},
        AddCase{"OverlapsTail", {{0, 20, 50}}, {10, 30, 40}, {{0, 10, 50}, {10, 20, 50}, {20, 30, 40}}},
        AddCase{"BetweenBandsItLeavesAlone",
                {{0, 10, 5}, {20, 30, 40}, {50, 60, 5}},
                {15, 35, 30},
                {{0, 10, 5}, {15, 20, 30}, {20, 30, 40}, {30, 35, 30}, {50, 60, 5}}},
        AddCase{"TouchingBandAboveStaysApart", {{0, 10, 30}}, {10, 20, 30}, {{0, 10, 30}, {10, 20, 30}}},
        AddCase{"TouchingBandBelowStaysApart", {{20, 30, 30}}, {10, 20, 30}, {{10, 20, 30}, {20, 30, 30}}}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST(BlockSide, MaxTopIsTheLargestTopSinceClear) {
    TBlockSide s;
    s.AddBlock(30, 40, 5);
    // A later band higher up does not lower MaxTop, so it stays at 30 until Clear.
    s.AddBlock(-5, 10, 5);
    EXPECT_EQ(s.MaxTop, 30);
    s.Clear();
    EXPECT_EQ(s.MaxTop, 0);
    EXPECT_TRUE(s.Empty());
}

TEST(BlockSide, MaxOffsetOfOverlappingBands) {
    TBlockSide s;
    s.A = {{0, 10, 50}, {20, 30, 80}, {40, 50, 20}};
    struct {
        int32_t T, B, Want;
    } cases[] = {{0, 5, 50}, {5, 25, 80}, {10, 20, 0}, {30, 40, 0}, {29, 41, 80}, {45, 100, 20}, {60, 70, 0}};
    for (auto& c : cases) EXPECT_EQ(s.MaxOffset(c.T, c.B), c.Want) << c.T << ".." << c.B;
}

TEST(BlockSide, ClearTopAndMaxOffsetBlock) {
    TBlockSide s;
    EXPECT_EQ(s.ClearTop(), 0);
    EXPECT_EQ(s.MaxOffsetBlock(), (TPoint{0, 0}));
    s.A = {{0, 10, 50}, {20, 30, 80}, {40, 50, 80}};
    EXPECT_EQ(s.ClearTop(), 50);
    // The point holds offset and bottom of the widest band, here 80 and 50. An empty side gives
    // {0, 0}, as above.
    EXPECT_EQ(s.MaxOffsetBlock(), (TPoint{80, 50}));  // the last on ties
}

TEST(BlockSide, YFindsRoomBesideOrBelowFloats) {
    TBlockSide s;
    s.A = {{0, 20, 150}, {20, 40, 50}};
    int32_t off = -1;
    EXPECT_EQ(s.Y(100, 50, 10, 200, off), 50);  // below every float
    EXPECT_EQ(off, 0);
    EXPECT_EQ(s.Y(200, 0, 10, 200, off), 40);  // as wide as the block: below the lowest float
    // 150 + 40 = 190 fits into 200, so the box stays at the top and off tells how far it must be
    // moved in.
    EXPECT_EQ(s.Y(40, 0, 10, 200, off), 0);     // fits beside the first band
    EXPECT_EQ(off, 150);
    // 150 + 100 = 250 exceeds 200 beside the first band. At its bottom, 20, the second band leaves
    // room, since 50 + 100 = 150.
    EXPECT_EQ(s.Y(100, 0, 10, 200, off), 20);  // too wide beside the first band
    EXPECT_EQ(off, 50);
}

TEST(BlockSide, AssignMovesAndDropsBands) {
    TBlockSide src;
    src.A = {{0, 10, 50}, {20, 30, 15}, {40, 50, 80}};
    src.MaxTop = 40;
    TBlockSide d;
    // Shifts the bands by 20 across and 25 up. The first would end at -15 and the second would
    // keep an offset of -5, so both go. The third becomes 15..25 with offset 60. MaxTop is not
    // taken over from the source.
    d.Assign(src, 20, 25);
    EXPECT_EQ(d.A, (Bands{{15, 25, 60}}));
    EXPECT_EQ(d.MaxTop, 0);
}

// --- Float map

TEST(BlockFloats, YGivesUp3001PixelsBelowStartY) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 100;
    root->InnerHeight = 100000;
    TBlockFloats* m = root->FloatMap();
    m->LeftSide->AddBlock(0, 10000, 60);
    m->RightSide->AddBlock(0, 10000, 60);
    int32_t l = 0, r = 0;
    // Both floats together take 120 of 100 pixels down to 10000, so no position fits. The search
    // starts at 100 and ends at 100 + 3001 with the offsets found there, which bounds its cost on
    // very tall floats.
    EXPECT_EQ(m->Y(50, 100, 10, l, r, false, false), 3101);
    EXPECT_EQ(l, 60);
    EXPECT_EQ(r, 60);
    // Room opens below the left float.
    m->LeftSide->Clear();
    m->LeftSide->AddBlock(0, 200, 60);
    // From 200 on the right float stands alone, and 60 + 30 = 90 fits into 100.
    EXPECT_EQ(m->Y(30, 100, 10, l, r, false, false), 200);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 60);
}

TEST(BlockFloats, YClearsAndTooWideBoxesGoBelow) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 100;
    TBlockFloats* m = root->FloatMap();
    m->LeftSide->AddBlock(0, 30, 40);
    m->RightSide->AddBlock(0, 50, 40);
    int32_t l = -1, r = -1;
    // Wider than the block itself, so no gap could hold it and it goes below the lower of the two
    // floats.
    EXPECT_EQ(m->Y(150, 0, 10, l, r, false, false), 50);
    EXPECT_EQ(m->Y(10, 0, 10, l, r, true, true), 50);
    EXPECT_EQ(m->Y(10, 0, 10, l, r, true, false), 30);  // the right side alone answers
    EXPECT_EQ(r, 40);
    // 40 + 10 + 40 = 90 fits into 100, so the box stays between the floats.
    EXPECT_EQ(m->Y(10, 0, 10, l, r, false, false), 0);
    EXPECT_EQ(l + r, 80);
}

TEST(BlockFloats, MaxWidthBetweenFloats) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 300;
    TBlockFloats* m = root->FloatMap();
    int32_t l = -1, r = -1;
    EXPECT_EQ(m->MaxWidth(0, 10, l, r), 300);
    // Unlike in Y, r is a position here: the right edge of the free space and not the width taken
    // by floats.
    EXPECT_EQ(r, 300);
    m->LeftSide->AddBlock(0, 20, 100);
    m->RightSide->AddBlock(10, 20, 50);
    // The range 0..15 reaches into the right band, which starts at 10, so both sides count: 300 -
    // 100 - 50 = 150. The next call covers 25..40, below both.
    EXPECT_EQ(m->MaxWidth(0, 15, l, r), 150);
    EXPECT_EQ(m->MaxWidth(25, 15, l, r), 300);
}

TEST(BlockFloats, FloatInsideANewBlockContextStaysThere) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 500;
    struct {
        const char16_t* Css;
        bool Reported;
    } cases[] = {{u"display:block", true},          {u"display:inline-block", false},
                 {u"display:table-cell", false},    {u"display:block;overflow:hidden", false},
                 {u"display:block;float:left", false}, {u"display:block;position:absolute", false}};
    for (auto& c : cases) {
        // The root outlives the rows, so a float reported by an earlier row has to go first.
        root->FloatMap()->LeftSide->Clear();
        TStyledHTMLNode* inner = Node(root.get(), u"div", c.Css);
        // Its top-left corner at 10, 100 is what a reported float is moved by: band 0..40 with
        // offset 50 becomes 100..140 with offset 60 in the root.
        inner->OuterRect = {10, 100, 410, 300};
        inner->CalcRects();
        TStyledHTMLNode* f = Node(inner, u"img", u"float:left");
        f->OuterRect = {0, 0, 50, 40};
        inner->FloatMap()->AddBlock(f);
        EXPECT_EQ(inner->FloatMap()->LeftSide->A, (Bands{{0, 40, 50}})) << rtl::Utf16ToUtf8(c.Css);
        if (c.Reported)
            EXPECT_EQ(root->FloatMap()->LeftSide->A, (Bands{{100, 140, 60}})) << rtl::Utf16ToUtf8(c.Css);
        else
            EXPECT_TRUE(root->FloatMap()->LeftSide->Empty()) << rtl::Utf16ToUtf8(c.Css);
    }
}

TEST(BlockFloats, BodyStartsItsOwnContext) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"html", u"display:block"));
    // Styled like the div above that does report its floats, so the tag alone makes the
    // difference.
    TStyledHTMLNode* body = Node(root.get(), u"body", u"display:block");
    body->OuterRect = {0, 0, 400, 400};
    body->CalcRects();
    TStyledHTMLNode* f = Node(body, u"div", u"float:right");
    f->OuterRect = {300, 0, 400, 40};
    body->FloatMap()->AddBlock(f);
    // Right offsets count from the right edge: the float starts at 300 in a body 400 wide, hence
    // 100.
    EXPECT_EQ(body->FloatMap()->RightSide->A, (Bands{{0, 40, 100}}));
    EXPECT_TRUE(root->FloatMap()->RightSide->Empty());
}

TEST(BlockFloats, ZeroSizedFloatIsNotRegistered) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 100;
    TStyledHTMLNode* f = Node(root.get(), u"div", u"float:right");
    // No width is enough to be skipped, even with a height of 40. A band without an offset would
    // narrow nothing.
    f->OuterRect = {100, 0, 100, 40};
    root->FloatMap()->AddBlock(f);
    EXPECT_TRUE(root->FloatMap()->RightSide->Empty());
}

TEST(BlockFloats, InheritsOuterFloatsMovedIntoItsBox) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    root->InnerWidth = 400;
    root->FloatMap()->LeftSide->AddBlock(0, 100, 80);
    root->FloatMap()->RightSide->AddBlock(0, 100, 50);
    TStyledHTMLNode* inner = Node(root.get(), u"p", u"display:block;margin:10px");
    inner->OuterRect = {0, 20, 400, 200};
    inner->CalcRects();
    // The deltas say where the content box starts inside the margin box, here 10 and 10. They are
    // filled in by hand before the outer floats are taken over.
    inner->LeftDelta = inner->GetLeftDelta();
    inner->TopDelta = inner->GetTopDelta();
    inner->FloatMap()->AddContainerFloats();
    // The content box starts at x 10 and y 20 + 10 = 30. The outer band 0..100 therefore ends at
    // 70 and its negative top becomes 0. The left offset shrinks from 80 to 70, the right one from
    // 50 to 40.
    EXPECT_EQ(inner->FloatMap()->LeftSide->A, (Bands{{0, 70, 70}}));
    EXPECT_EQ(inner->FloatMap()->RightSide->A, (Bands{{0, 70, 40}}));
}

// --- Boxes

TEST(Boxes, CalcRectsOfABlock) {
    std::unique_ptr<TStyledHTMLNode> n(Node(nullptr, u"div", u"display:block;margin:1px 2px 3px 4px;"
                                                             u"border:2px solid red;padding:5px"));
    n->OuterRect = {0, 0, 100, 50};
    n->CalcRects();
    // The margin shorthand runs top, right, bottom, left, so the border box is 4, 1, 100 - 2, 50 -
    // 3. Border and padding then move the content's left edge to 4 + 2 + 5 = 11 and its top to 1 +
    // 2 + 5 = 8.
    EXPECT_EQ(n->BorderRect, (TRectF{4, 1, 98, 47}));
    EXPECT_FLOAT_EQ(n->InnerWidth, 100 - 4 - 2 - 5 - 2 - 2 - 5);
    EXPECT_FLOAT_EQ(n->InnerHeight, 50 - 1 - 2 - 5 - 3 - 2 - 5);
    EXPECT_EQ(n->InnerRect(), (TRectF{11, 8, 91, 40}));
    EXPECT_EQ(n->PaddingRect(), (TRectF{6, 3, 96, 45}));
    // The outer deltas add up margin and border of two opposite sides, the inner ones padding
    // alone. GetLeftDelta, GetTopDelta and RightDelta sum all three for one side.
    EXPECT_EQ(n->OuterDeltaX(), 2 + 4 + 2 + 2);
    EXPECT_EQ(n->InnerDeltaX(), 10);
    EXPECT_EQ(n->OuterDeltaY(), 1 + 3 + 2 + 2);
    EXPECT_EQ(n->InnerDeltaY(), 10);
    EXPECT_FLOAT_EQ(n->GetLeftDelta(), 11);
    EXPECT_FLOAT_EQ(n->GetTopDelta(), 8);
    EXPECT_EQ(n->RightDelta(), 9);
    EXPECT_EQ(n->TopBorder(), 2);
    n->OffsetRects(10, 5);
    EXPECT_EQ(n->OuterRect, (TRectF{10, 5, 110, 55}));
}

TEST(Boxes, TableCellBorderBoxIsItsMarginBox) {
    std::unique_ptr<TStyledHTMLNode> n(Node(nullptr, u"td", u"display:table-cell;margin:3px;padding:1px"));
    n->OuterRect = {0, 0, 100, 50};
    n->CalcRects();
    EXPECT_EQ(n->BorderRect, n->OuterRect);
    // The margin leaves the border box alone but still counts towards the width: 2 * (3 + 1) = 8.
    EXPECT_FLOAT_EQ(n->InnerWidth, 100 - 8);
}

TEST(Boxes, DeltasOfTextAndInline) {
    std::unique_ptr<TStyledHTMLNode> n(Node(nullptr, u"span", u"display:inline;margin:3px;padding:2px"));
    EXPECT_EQ(n->InnerDeltaY(), 0);
    // Vertical margin and padding of an inline box do not add to the line height, while the
    // horizontal margins count as 3 + 3.
    EXPECT_EQ(n->OuterDeltaY(), 0);
    EXPECT_EQ(n->OuterDeltaX(), 6);
    // A text run has no box of its own, so its horizontal deltas drop to zero although the style
    // still declares them.
    n->Flags.Include(efText);
    EXPECT_EQ(n->InnerDeltaX(), 0);
    EXPECT_EQ(n->OuterDeltaX(), 0);
}

TEST(Boxes, RTLIncFollowsDirection) {
    std::unique_ptr<TStyledHTMLNode> n(Node(nullptr, u"div", u"direction:rtl"));
    int32_t x = 10;
    // Moves x in reading direction: right to left subtracts, left to right adds.
    n->RTLInc(x, 3);
    EXPECT_EQ(x, 7);
    n->fStyle->Direction = cdLTR;
    n->RTLInc(x, 3);
    EXPECT_EQ(x, 10);
}

TEST(SizeFlags, RootTableCellAndBlocks) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"html", u"display:block"));
    root->CalcSizeFlags(true);
    // The root has no container to depend on, so its width and height count as known although none
    // is declared.
    EXPECT_TRUE(root->SizeFlags.Contains(sfFixedWidth));
    EXPECT_TRUE(root->SizeFlags.Contains(sfDefiniteHeight));
    EXPECT_TRUE(root->SizeFlags.Contains(sfFixedOuterDelta));

    TStyledHTMLNode* cell = Node(root.get(), u"td", u"display:table-cell;height:20px");
    cell->CalcSizeFlags(true);
    // A cell takes no horizontal flags; its height is its own.
    EXPECT_FALSE(cell->SizeFlags.Contains(sfDefiniteWidth));
    EXPECT_TRUE(cell->SizeFlags.Contains(sfFixedHeight));
    EXPECT_TRUE(cell->SizeFlags.Contains(sfFixedOuterVDelta));

    // A percentage margin is not fixed, but it can be worked out because the container's width is
    // known. The block gets the definite outer delta and not the fixed one.
    TStyledHTMLNode* block = Node(root.get(), u"div", u"display:block;margin-left:10%");
    block->CalcSizeFlags(true);
    EXPECT_TRUE(block->SizeFlags.Contains(sfDefiniteWidth));
    EXPECT_TRUE(block->SizeFlags.Contains(sfFixedWidth));
    EXPECT_FALSE(block->SizeFlags.Contains(sfFixedOuterDelta));
    EXPECT_TRUE(block->SizeFlags.Contains(sfDefiniteOuterDelta));

    TStyledHTMLNode* run = Node(root.get(), u"div", u"display:block;position:running(x);width:10%");
    // Set directly, so the case holds whatever the parser makes of running(x).
    run->fStyle->fPosition = epRunning;
    run->CalcSizeFlags(true);
    EXPECT_TRUE(run->SizeFlags.Contains(sfFixedWidth));

    TStyledHTMLNode* fl = Node(root.get(), u"div", u"display:block;float:left");
    fl->CalcSizeFlags(true);
    // A float shrinks to its content, so its width is unknown until something sets one, as
    // FUserWidth does below.
    EXPECT_FALSE(fl->SizeFlags.Contains(sfDefiniteWidth));
    fl->FUserWidth = 30;
    fl->CalcSizeFlags(true);
    EXPECT_TRUE(fl->SizeFlags.Contains(sfFixedWidth));
}

TEST(SizeFlags, GrowtoContainerStopsAtAFixedWidth) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"html", u"display:block"));
    TStyledHTMLNode* a = Node(root.get(), u"div", u"display:block");
    TStyledHTMLNode* b = Node(a, u"div", u"display:inline-block");
    a->SizeFlags = {sfFixedWidth};
    b->GrowtoContainer();
    EXPECT_TRUE(b->SizeFlags.Contains(sfGrowToContainer));
    // The fixed-width node is still marked itself; the walk ends after it and does not reach the
    // root.
    EXPECT_TRUE(a->SizeFlags.Contains(sfGrowToContainer));
    EXPECT_FALSE(root->SizeFlags.Contains(sfGrowToContainer));
}

TEST(MarginCollapse, ByDisplayFlowBorderAndPadding) {
    struct {
        const char16_t* Css;
        bool Collapsible, Sibling;
    } cases[] = {{u"display:block", true, true},
                 {u"display:table", false, false},
                 {u"display:inline", false, false},
                 {u"display:block;float:left", false, false},
                 {u"display:block;margin-top:auto", false, false},
                 {u"display:block;border-top:1px solid red", false, true},
                 {u"display:block;padding-top:2px", false, true},
                 {u"display:list-item", true, true}};
    for (auto& c : cases) {
        std::unique_ptr<TStyledHTMLNode> n(Node(nullptr, u"div", c.Css));
        // Index 0 asks about the top edge. A border or padding there lies between the node's
        // margin and that of its first child, so it stops the first kind of collapsing. It does
        // not lie between the node and the sibling above, so the second kind goes on.
        EXPECT_EQ(n->MarginCollapsible(0), c.Collapsible) << rtl::Utf16ToUtf8(c.Css);
        EXPECT_EQ(n->MarginCollapsibleSibling(0), c.Sibling) << rtl::Utf16ToUtf8(c.Css);
    }
}

TEST(MarginCollapse, PreviousMarginElement) {
    std::unique_ptr<TStyledHTMLNode> root(Node(nullptr, u"div", u"display:block"));
    TStyledHTMLNode* a = Node(root.get(), u"p", u"display:block");
    TStyledHTMLNode* b = Node(root.get(), u"p", u"display:block");
    // A first child has no sibling above it, so its margin meets that of the parent.
    EXPECT_EQ(a->PreviousMarginElement(), root.get());
    EXPECT_EQ(b->PreviousMarginElement(), a);
}

// --- Surface

TEST(Surface, InViewWithoutClipIsAlwaysTrue) {
    TTestSurface s;
    // Four times -1 means no clipping at all, and even negative coordinates count as visible.
    s.SetClipRect(-1, -1, -1, -1);
    EXPECT_EQ(s.ClipRect, (TRect{-1, -1, -1, -1}));
    EXPECT_TRUE(s.InView(TRect{5000, 5000, 6000, 6000}));
    EXPECT_TRUE(s.InView(TRectF{-9000, -9000, -8000, -8000}));
}

TEST(Surface, InViewTouchesClipInclusively) {
    TTestSurface s;
    s.SetClipRect(0.4f, 10.6f, 100, 200);
    // The edges are rounded to the nearest integer: 0.4 becomes 0 and 10.6 becomes 11. A rectangle
    // ending at 10.5 therefore lies outside.
    EXPECT_EQ(s.ClipRect, (TRect{0, 11, 100, 200}));
    EXPECT_TRUE(s.InView(TRect{100, 200, 150, 250}));
    EXPECT_FALSE(s.InView(TRect{101, 0, 150, 250}));
    EXPECT_FALSE(s.InView(TRectF{0, 0, 10, 10.5f}));
    // Paging replaces the clip rectangle by the page height: x 5000 and y 1000 are far outside the
    // clip but still touch the page, while y 1001 is past it.
    s.fPaged = true;
    s.PageHeightPixels = 1000;
    EXPECT_TRUE(s.InView(TRect{5000, 1000, 6000, 1200}));
    EXPECT_FALSE(s.InView(TRect{0, 1001, 10, 1200}));
}

TEST(ShadowCache, FreesItsBitmap) {
    auto* c = new THtShadowCache;
    // The cache owns its bitmap, so the object must not be freed by anyone else.
    c->B = new rtl::TObject;
    delete c;  // the sanitiser reports a leak otherwise
}
