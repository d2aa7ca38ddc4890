// The built-in default sheet with the tooltip rules, and the attribute value
// decoders. QMT_TEST_LABEL_THREADS: the default sheet is shared by threads.
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>
#include "hthints.h"
#include "htmlcss.h"
#include "support/css_test_node.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::testing::TCSSTestNode;
using qmt::testing::TestNodeById;

namespace {

// The result holds the sheet's own section pointers, cast back from the item type of its list.
// Nothing is copied or owned here, and the list order is kept, so index i is the i-th rule of the
// sheet.
std::vector<TCSSSection*> SectionsOf(const TCSSStyleSheet& S) {
    std::vector<TCSSSection*> r;
    for (int32_t i = 0; i < S.Sections()->Count(); ++i) r.push_back(static_cast<TCSSSection*>(S.Sections()->Items(i)));
    return r;
}

// The computed style of the element with that id: the default sheet's rules,
// then the document sheet's, applied as the element layer does.
struct TStyled {
    std::unique_ptr<TCSSTestNode> Root = std::make_unique<TCSSTestNode>();
    TCSSStyleSheet Doc;
    TBaseElementStyle Style;

    // A missing id is reported with ADD_FAILURE and leaves Style as default-constructed, because
    // the fatal ASSERT macros return from the function and can't be used in a constructor.
    // DocSheet may be empty, which leaves only the default sheet's rules to apply.
    TStyled(const UString& Html, const UString& Id, const UString& DocSheet = {}, TCSSPseudo PC = {}) {
        Root->Parse(Html);
        Doc.Parse(DocSheet);
        TCSSTestNode* e = TestNodeById(Root.get(), Id);
        if (!e) {
            ADD_FAILURE() << "no element " << rtl::Utf16ToUtf8(Id);
            return;
        }
        // The pseudo-classes have to be on the element before its selectors are collected, or a
        // :hover rule would not match.
        e->PC = PC;
        TCSSWeightList wl;
        // Both sheets add to the same list, so default and document rules compete in one ordering
        // by weight and then index, and ApplyValue runs once over the merged result.
        HTML4StyleSheet()->GetElementSelectors(e, &wl, {}, cmScreen, 800, 0);
        Doc.GetElementSelectors(e, &wl, {}, cmScreen, 800, 0);
        Style.ApplyValue(wl);
    }
};

}  // namespace

// --- The default sheet

TEST(HTML4StyleSheet, MadeOnceAndShared) {
    TCSSStyleSheet* s = HTML4StyleSheet();
    ASSERT_NE(s, nullptr);
    // The slots exist before any thread starts and the vector isn't resized afterwards, so the
    // references captured below stay valid. Each thread writes only its own slot, and the joins
    // make those writes visible to the comparison.
    std::vector<TCSSStyleSheet*> seen(4);
    std::vector<std::thread> threads;
    for (auto& p : seen) threads.emplace_back([&p] { p = HTML4StyleSheet(); });
    for (auto& t : threads) t.join();
    for (TCSSStyleSheet* p : seen) EXPECT_EQ(p, s);
}

TEST(HTML4StyleSheet, DefaultRulesHaveWeightZeroAndIndicesFromOne) {
    const auto sections = SectionsOf(*HTML4StyleSheet());
    // The fatal check protects the fixed indices used below, up to sections[71].
    ASSERT_GE(sections.size(), 72u);
    TCSSSelector* link = sections[0]->Selectors->GetSelector(0);
    EXPECT_EQ(sections[0]->SelectorSources[0].Text(), u":link");
    EXPECT_EQ(link->CreationIndex, 1);
    // The count runs over selectors, not sections: a rule with three selectors takes three
    // consecutive indices, and the next rule goes on from there.
    int32_t next = 1;
    for (size_t i = 0; i < 72; ++i)
        for (int32_t j = 0; j < sections[i]->Selectors->Count(); ++j) {
            const TCSSSelector* sel = sections[i]->Selectors->GetSelector(j);
            EXPECT_EQ(sel->Weight, 0u) << i;
            EXPECT_EQ(sel->CreationIndex, next++) << i;
        }
    // The last default rule names nine elements.
    EXPECT_EQ(sections[71]->Selectors->Count(), 9);
    // Sources keep their written order, so index 8 is the ninth name in "table, tr, td, th, thead,
    // tbody, tfoot, colgroup, col".
    EXPECT_EQ(sections[71]->SelectorSources[8].Text(), u"col");
}

TEST(HTML4StyleSheet, TooltipRulesFollowTheDefaultsOnce) {
    const auto sections = SectionsOf(*HTML4StyleSheet());
    // 72 default rules, then 54 tooltip rules appended exactly once.
    ASSERT_EQ(sections.size(), 126u);
    const TCSSSection* lastDefault = sections[71];
    // The last default rule has nine selectors, so this reads selector 8. Numbering must carry on
    // across the append: the first tooltip selector gets exactly the next index.
    const int32_t lastIndex = lastDefault->Selectors->GetSelector(lastDefault->Selectors->Count() - 1)->CreationIndex;
    const TCSSSelector* firstHint = sections[72]->Selectors->GetSelector(0);
    EXPECT_EQ(sections[72]->SelectorSources[0].Text(), u"[data-hint]");
    EXPECT_EQ(firstHint->CreationIndex, lastIndex + 1);
    // Tooltip rules are weighed by their specificity, not 0.
    EXPECT_EQ(firstHint->Weight, uint32_t(firstHint->CalcWeight()));
    EXPECT_GT(firstHint->Weight, 0u);
    const TCSSSection* bounce = sections.back();
    EXPECT_EQ(bounce->SelectorSources[0].Text(), u".hint--bounce:before");
    // The line breaks at both ends of the searched text require the rule to stand on a line of its
    // own.
    EXPECT_NE(HtHintsStyleSheetText().find(u"\n.hint--top:before { border-top-color: #383838; }\n"), UString::npos);
}

TEST(HTML4StyleSheet, TextStartsAndEndsAsWritten) {
    // The text ends with the nine-element rule that is section 71, so the tooltip rules belong to
    // the parsed sheet but not to this string.
    const UString& t = HTML4StyleSheetText();
    EXPECT_TRUE(t.starts_with(u":link { color: blue; text-decoration: underline }\n"));
    EXPECT_TRUE(t.ends_with(u"table, tr, td, th, thead, tbody, tfoot, colgroup, col { border-color: gray; }\n"));
}

// --- The default rules in the cascade

TEST(HTML4StyleSheet, DocumentRuleOverridesDefaultMargin) {
    TStyled plain(u"<p id=a>x</p>", u"a");
    EXPECT_EQ(plain.Style.Margin[0].MUnit(), muEM);
    EXPECT_EQ(plain.Style.Margin[0].Value(), 1);
    EXPECT_EQ(plain.Style.Margin[1].Value(), 0);
    EXPECT_EQ(plain.Style.Display(), dsBlock);

    // A bare 0 is stored as muPX. Checking the unit as well as the number shows that the whole
    // default length of 1em was replaced.
    TStyled author(u"<p id=a>x</p>", u"a", u"p { margin: 0 }");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(author.Style.Margin[i].Value(), 0) << i;
        EXPECT_EQ(author.Style.Margin[i].MUnit(), muPX) << i;
    }
}

TEST(HTML4StyleSheet, UniversalAuthorRuleBeatsDefaultAtEqualWeight) {
    // Both at weight 0: the author rule's later creation index wins.
    TStyled s(u"<p id=a>x</p>", u"a", u"* { display: inline }");
    // If default rules were weighed by specificity, a type selector such as p would beat * and the
    // paragraph would stay dsBlock.
    EXPECT_EQ(s.Style.Display(), dsInline);
}

TEST(HTML4StyleSheet, ElementDefaults) {
    struct Case {
        const char16_t* Html;
        TDisplayStyle Display;
    } cases[] = {
        {u"<div id=a></div>", dsBlock},
        {u"<ul><li id=a>x</li></ul>", dsListItem},
        {u"<span id=a>x</span>", dsInline},
        {u"<table><tr><td id=a>x</td></tr></table>", dsTableCell},
        {u"<table id=a></table>", dsTable},
        {u"<input id=a type=hidden>", dsNone},
        {u"<input id=a type=text>", dsInline},
        {u"<img id=a>", dsInlineBlock},
        {u"<button id=a>x</button>", dsInlineBlock},
        {u"<span id=a data-hint=tip>x</span>", dsInlineBlock},
        // "table-footer-group" is no display keyword of this library: ignored.
        {u"<table><tfoot id=a></tfoot></table>", dsInline},
    };
    for (const Case& c : cases) {
        TStyled s(c.Html, u"a");
        EXPECT_EQ(s.Style.Display(), c.Display) << rtl::Utf16ToUtf8(c.Html);
    }
}

TEST(HTML4StyleSheet, BodyGetsNoDefaultMargin) {
    TStyled s(u"<html><body id=a>x</body></html>", u"a");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Style.Margin[i].GetPixels(), 0) << i;
    // A display other than dsInline shows that a default rule did match the body, so the zero
    // margins don't come from a sheet that failed to apply.
    EXPECT_EQ(s.Style.Display(), dsBlock);
}

// Default rules all weigh 0, so where a rule for an outer level also matches a deeper list,
// specificity can't separate them and the later creation index decides. That makes the order of
// the list rules in the sheet matter.
TEST(HTML4StyleSheet, ListBulletsByDepth) {
    struct Case {
        const char16_t* Html;
        TListStyleType Type;
    } cases[] = {
        {u"<ul id=a><li>x</li></ul>", lstDisk},
        {u"<ul><li><ul id=a></ul></li></ul>", lstCircle},
        {u"<ul><li><ul><li><ul id=a></ul></li></ul></li></ul>", lstSquare},
        {u"<ol id=a></ol>", lstDecimal},
        {u"<ol id=a type=a></ol>", lstLowerAlpha},
    };
    for (const Case& c : cases) {
        TStyled s(c.Html, u"a");
        EXPECT_EQ(s.Style.ListStyleType, c.Type) << rtl::Utf16ToUtf8(c.Html);
    }
}

TEST(HTML4StyleSheet, HeaderCellIsBoldAndCentred) {
    TStyled s(u"<table><tr><th id=a>x</th></tr></table>", u"a");
    EXPECT_TRUE(s.Style.TextStyle.Contains(hfsBold));
    EXPECT_EQ(s.Style.HAlign, thCenter);
}

TEST(HTML4StyleSheet, HoveredButtonColourWrittenWithoutHash) {
    TStyled s(u"<button id=a>x</button>", u"a", {}, {pcHover});
    // The top byte is alpha, so this is opaque 30 30 30. Without pcHover on the element the hover
    // rule would not take part.
    EXPECT_EQ(s.Style.TextColor(), 0xFF303030u);
}

// --- Value decoders

TEST(DecodeFontSize, Table) {
    // Plain 1 to 7 map to 10, 13, 16, 18, 24, 32 and 48 pixels. A sign makes the number relative
    // to 3: "+1" is size 4, so 18, and "-2" is size 1, so 10. Beyond 7 the number itself is the
    // result: "+5" gives 3 + 5 = 8. With "pt" the number is taken as it stands, sign included.
    // Text that is no number gives 10. Adding 3 to 2147483647 would not fit in int32_t, and the
    // expected result is the number unchanged.
    struct Case {
        const char16_t* Text;
        int32_t Pixels;
    } cases[] = {
        {u"+1", 18}, {u"3", 16},   {u"9", 9},     {u"-2", 10}, {u"12pt", 12}, {u"big", 10}, {u"", 10},
        {u"0", 10},  {u"1", 10},   {u"2", 13},    {u"4", 18},  {u"5", 24},    {u"6", 32},   {u"7", 48},
        {u"+4", 48}, {u"+5", 8},   {u"xpt", 10},  {u"t", 10},  {u"pt", 10},   {u"3.5", 10}, {u"+2147483647", 2147483647},
        {u"-9pt", -9},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeFontSize(c.Text), c.Pixels) << rtl::Utf16ToUtf8(c.Text);
}

// Case doesn't matter, and a first letter that stands for no alignment falls back to left, as
// "middle" does.
TEST(DecodeAlign, ByFirstCharacter) {
    struct Case {
        const char16_t* Text;
        THAlign Align;
    } cases[] = {
        {u"Right", thRightJustify}, {u"", thLeftJustify},   {u"left", thLeftJustify}, {u"xcenter", thXCenter},
        {u"CENTER", thCenter},      {u"justify", thJustify}, {u"middle", thLeftJustify},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeAlign(c.Text), c.Align) << rtl::Utf16ToUtf8(c.Text);
}

TEST(PageSizes, NamedSizesInMillimetres) {
    ASSERT_EQ(PageSizes.size(), 13u);
    EXPECT_EQ(PageSizes[0].Name, u"A5");
    EXPECT_EQ(PageSizes[1].Name, u"A4");
    EXPECT_EQ(PageSizes[1].Width, 210);
    EXPECT_EQ(PageSizes[1].Height, 297);
    EXPECT_EQ(PageSizes[6].Name, u"letter");
    // Sizes are whole millimetres with the fraction dropped: 11 inches are 279.4 mm, stored as
    // 279.
    EXPECT_EQ(PageSizes[6].Height, 279);
    EXPECT_EQ(PageSizes[12].Name, u"executive");
    EXPECT_EQ(PageSizes[12].Width, 184);
    for (const TPageSize& p : PageSizes) EXPECT_LT(p.Width, p.Height) << rtl::Utf16ToUtf8(p.Name);
}

// --- Applying a weight list

TEST(ElementStyleApplyValue, LaterItemsWinAndColoursGoThroughTheHook) {
    TCSSParser p(u"a{color: red; color: #00ff00; margin: 3px; width: 7px}", true);
    ASSERT_TRUE(p.NextSection());
    // The list receives the addresses of these declarations, so the section must stay in place
    // until ApplyValue has run.
    auto& v = p.Section->Values;
    // The hook keeps the alpha byte and inverts the other three: 0xFF00FF00 becomes 0xFFFF00FF.
    // Had red won, the result would be 0xFF00FFFF, so one comparison checks both the order and the
    // hook.
    TCSSWeightList wl(0, [](uint32_t& c) { c = (c & 0xFF000000u) | (~c & 0x00FFFFFFu); });
    // Added out of order: the list orders by weight, then index.
    wl.AddValue(1, 2, &v[1]);
    wl.AddValue(1, 1, &v[0]);
    // Weight 0 sorts before weight 1 despite the higher index, yet the margin still applies
    // because no other item sets it.
    wl.AddValue(0, 5, &v[2]);
    TBaseElementStyle s;
    s.ApplyValue(wl);
    EXPECT_EQ(s.TextColor(), 0xFFFF00FFu);  // #00ff00 inverted
    EXPECT_EQ(s.Margin[0].GetPixels(), 3);
    EXPECT_TRUE(s.Width.GetAuto());  // not in the list
    TCSSWeightList empty;
    // Applying an empty list must not reset what an earlier call has set.
    s.ApplyValue(empty);
    EXPECT_EQ(s.TextColor(), 0xFFFF00FFu);
}
