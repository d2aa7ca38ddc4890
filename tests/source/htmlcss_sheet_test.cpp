/*
 * Runs whole sheets through parsing, cascade, folding, assignment, media changes, the ancestor
 * filter and key frames. Most tests parse a sheet, let one element collect its values into a
 * weight list and compare that list as text, where the creation index shows which rule a value
 * came from. Lookups that pass over rules to save time are compared with a plain loop that tests
 * each rule. A weight list only points to values inside the sheet's sections, so the sheet has to
 * live, unchanged, for as long as the list is read.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include "support/css_test_node.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::testing::NodeById;
using qmt::testing::TCSSTestNode;

namespace {

std::unique_ptr<TCSSTestNode> Tree(const UString& Html) {
    auto root = std::make_unique<TCSSTestNode>();
    root->Parse(Html);
    return root;
}

// The applied list as "weight index name:value" items, first to last.
std::vector<UString> Collect(const TCSSStyleSheet& S, THtmlNode* E, TCSSMedia Media = cmScreen, int32_t Width = 800,
                             TCSSPseudo Pseudo = {}) {
    // The 0 passed as device width makes it follow Width, and no ancestor filter is given. FTag
    // holds the creation index of the selector. The result is text and not pointers, so it can
    // still be compared after the sheet has been changed or cleared.
    TCSSWeightList wl;
    S.GetElementSelectors(E, &wl, Pseudo, Media, Width, 0);
    std::vector<UString> r;
    for (int32_t i = 0; i < wl.Count(); ++i)
        r.push_back(rtl::UIntToStr(wl.Weight(i)) + u" " + rtl::UIntToStr(wl.List()[i].FTag) + u" " +
                    wl.GetValue(i)->Name + u":" + CSSTokenstoString(wl.GetValue(i)->Value));
    return r;
}

}  // namespace

// --- Weight list

TEST(CSSWeightList, OrdersByUnsignedWeightThenIndex) {
    // Weights from 0xFF000000 up would be negative as signed numbers and sort in front of 1, so
    // the comparison has to be unsigned. The index decides only between equal weights: 0xFF000000
    // with index 20000 stands before 0xFF000001 with index 5.
    TCSSWeightList wl;
    TCSSValue v[6];
    wl.AddValue(0xFF000001u, 5, &v[0]);
    wl.AddValue(256, 7, &v[1]);
    wl.AddValue(1, 9, &v[2]);
    wl.AddValue(1, 3, &v[3]);
    wl.AddValue(1, 9, &v[4]);  // equal to an item: after it
    wl.AddValue(0xFF000000u, 20000, &v[5]);
    const PCSSValue order[] = {&v[3], &v[2], &v[4], &v[1], &v[5], &v[0]};
    ASSERT_EQ(wl.Count(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(wl.GetValue(i), order[i]) << i;
}

// --- Parse and cascade

TEST(CSSStyleSheet, CascadeOrder) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    struct Case {
        const char16_t* Sheet;
        std::vector<UString> Expected;
    } cases[] = {
        {u"p {color:red} p {color:blue}", {u"1 10001 color:red", u"1 10002 color:blue"}},
        {u"#a{color:red} p{color:blue !important}", {u"256 10001 color:red", u"4278190081 10002 color:blue"}},
        {u"@media print { p {color:red} } p {margin:0}", {u"1 10002 margin:0"}},
        {u"@media screen and (max-width: 600px) { p {color:red} }", {}},
        {u"@media screen and (min-width: 600px) { p {color:red} }", {u"1 10001 color:red"}},
        {u"div p, p.x, [id=a] {color:red}", {u"16 10003 color:red"}},
        {u"p::before {content:'x'} a p {color:red}", {}},
    };
    // Indices start at 10001 and go up by one for each selector, not for each rule: the list "div
    // p, p.x, [id=a]" takes three, and its last one matches as 10003. A rule for another medium
    // uses up its index too. An important value gets 0xFF000000 added to its weight, so blue in
    // the second row has 4278190080 + 1 and beats the id with 256.
    for (const Case& c : cases) {
        TCSSStyleSheet s;
        s.Parse(c.Sheet);
        EXPECT_EQ(Collect(s, p), c.Expected) << rtl::Utf16ToUtf8(c.Sheet);
    }
}

TEST(CSSStyleSheet, PseudoElementsComeOnlyFromSelectorsNamingThem) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet s;
    s.Parse(u"p {color:red} p::before {color:blue} :hover {margin:0}");
    EXPECT_EQ(Collect(s, p, cmScreen, 800, {pcBefore}), std::vector<UString>{u"17 10002 color:blue"});
    // The cast holds because the tree is built from TCSSTestNode. With hover set, the third rule
    // joins with the weight 16 of one pseudo-class, while p::before stays out because no
    // pseudo-element was asked for.
    static_cast<TCSSTestNode*>(p)->PC = {pcHover};
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"1 10001 color:red", u"16 10003 margin:0"}));
}

// A ::before or ::after lookup passes over the elements that have nothing
// its rules need (id, class, tag, an attribute to be there): what it
// collects is still what testing every rule gives.
TEST(CSSStyleSheet, PseudoElementLookupsFindWhatEveryRuleTestedFinds) {
    auto root = Tree(u"<div id=q class=\"c1 c2\"><p>a<b data-h=1>b</b><i lang=en>c</i></p><span a=1 b=1>d</span>"
                     u"<em class=k5>e</em><u b=1>f</u></div>");
    // Each sheet tries another thing the lookup may use to pass over an element: id, class, tag or
    // attribute. The pair "[b=1][a]" and "[a][b=1]" puts the same conditions in both orders, and
    // the universal and negated rules have nothing that could be used.
    const char16_t* sheets[] = {
        u"#q::before{x:id}", u".c2::after{x:class}", u".k5.c1::before{x:both}", u"b::before{x:tag}",
        u"p:hover::before{x:hovered}", u"[data-h]::after{x:there}", u"[data-h=\"\"]::before{x:empty}",
        u"[lang|=\"\"]::after{x:dash}", u"[b=1][a]::before{x:second}", u"[a][b=1]::after{x:first}",
        u"::before{x:all}", u"*::after{x:star}", u":not(.c1)::before{x:not}", u"div b::after{x:deep}",
        u"b::before{x:b} .k5::before{x:k} [lang]::before{x:l} u::after{x:u}",
    };
    for (const char16_t* text : sheets) {
        TCSSStyleSheet s;
        s.Parse(text);
        for (THtNode* n = root.get(); n; n = n->NextNode()) {
            auto* e = dynamic_cast<TCSSTestNode*>(n);
            // Texts and the root have no tag, and rules are not asked for them.
            if (!e || e->Tag().empty()) continue;
            // Hover is set on p alone, so that "p:hover::before" matches one element and is
            // refused by the others.
            e->PC = e->Tag() == u"p" ? TCSSPseudo{pcHover} : TCSSPseudo{};
            for (TCSSPseudoClass pseudo : {pcBefore, pcAfter}) {
                std::vector<UString> expected;
                // The plain loop: each selector in the pseudo-element lists is tested, with
                // nothing passed over. One declaration named x in each rule makes Values[0]
                // enough, and since no element gets more than one rule of a sheet in a lookup, the
                // expected items need no sorting.
                for (int32_t i = 0; i < s.Pseudo->ListCount(); ++i)
                    for (int32_t j = 0; j < s.Pseudo->GetSelectors(i)->Count(); ++j) {
                        const TCSSSelector* sel = s.Pseudo->GetSelectors(i)->GetSelector(j);
                        if (TCSSStyleSheet::TestElement(e, sel, TCSSPseudo{pseudo}))
                            expected.push_back(rtl::UIntToStr(sel->Weight) + u" " +
                                               rtl::UIntToStr(uint32_t(sel->CreationIndex)) + u" x:" +
                                               CSSTokenstoString(sel->Section->Values[0].Value));
                    }
                EXPECT_EQ(Collect(s, e, cmScreen, 800, TCSSPseudo{pseudo}), expected)
                    << rtl::Utf16ToUtf8(text) << " on " << rtl::Utf16ToUtf8(e->Tag()) << " " << int(pseudo);
            }
        }
    }
}

// Rules of attributes alone are passed over for an element without the
// attribute they need: what the lookup collects is still what testing every
// such rule gives, names written in another case included.
TEST(CSSStyleSheet, AttributeRuleLookupsFindWhatEveryRuleTestedFinds) {
    auto root = Tree(u"<div class=c><p>a<b data-h=1>b</b><i lang=en-GB>c</i></p><span a=1 b=1>d</span>"
                     u"<em title=\"\">e</em><u b=1>f</u></div>");
    const char16_t* sheets[] = {
        u"[data-h]{x:there}", u"[DATA-H]{x:upper} [data-h]{x:lower}", u"[data-h=\"1\"]{x:value}",
        u"[lang|=en]{x:dash}", u"[b=1][a]{x:second}", u"[a][b=1]{x:first}", u"[b]{x:b} [title]{x:t}",
        u"div [b]{x:deep}", u"[class]{x:class}",
    };
    for (const char16_t* text : sheets) {
        TCSSStyleSheet s;
        s.Parse(text);
        // Rules whose own compound has only attributes are kept in Conditions. Without this map
        // the loop below would have nothing to compare with.
        ASSERT_TRUE(s.Conditions) << rtl::Utf16ToUtf8(text);
        for (THtNode* n = root.get(); n; n = n->NextNode()) {
            auto* e = dynamic_cast<TCSSTestNode*>(n);
            if (!e || e->Tag().empty()) continue;
            std::vector<UString> expected;
            for (int32_t i = 0; i < s.Conditions->ListCount(); ++i)
                for (int32_t j = 0; j < s.Conditions->GetSelectors(i)->Count(); ++j) {
                    const TCSSSelector* sel = s.Conditions->GetSelectors(i)->GetSelector(j);
                    if (TCSSStyleSheet::TestElement(e, sel, {}))
                        expected.push_back(rtl::UIntToStr(sel->Weight) + u" " + rtl::UIntToStr(uint32_t(sel->CreationIndex)) +
                                           u" x:" + CSSTokenstoString(sel->Section->Values[0].Value));
                }
            // The plain loop goes list by list while Collect goes by weight, so both sides are
            // sorted as text. This compares which rules apply and how often, not their order.
            std::sort(expected.begin(), expected.end());
            std::vector<UString> got = Collect(s, e);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << rtl::Utf16ToUtf8(text) << " on " << rtl::Utf16ToUtf8(e->Tag());
        }
    }
}

TEST(CSSStyleSheet, UniversalRulesMergeOnlyWhenNothingTellsThemApart) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    struct Case {
        const char16_t* Sheet;
        std::vector<UString> Expected;
    } cases[] = {
        // Folded into the first rule; a later value replaces the earlier one.
        {u"* {margin:0} * {padding:0; margin:1px}", {u"0 10001 margin:1px", u"0 10001 padding:0"}},
        // Important survives a later normal value, and a later important one wins.
        {u"*{color:red !important} *{color:blue}", {u"4278190080 10001 color:red"}},
        {u"*{color:red} *{color:blue !important}", {u"4278190080 10001 color:blue"}},
        // Another medium, or a rule in between, keeps them apart.
        {u"@media print { * {padding:0} } * {margin:0}", {u"0 10002 margin:0"}},
        {u"* {color:red} *:not(.x) {color:green} * {color:blue}",
         {u"0 10001 color:red", u"0 10002 color:green", u"0 10003 color:blue"}},
        // A section shared with another selector is never emptied.
        {u"* {color:red} *, p {color:blue}", {u"0 10001 color:red", u"0 10002 color:blue", u"1 10003 color:blue"}},
    };
    // A folded value carries the index of the first rule, 10001, and 4278190080 is the important
    // bonus on a star's weight of 0. Folding across the green rule would move blue in front of
    // green and let green win, so blue stays at 10003. In the last row p uses the same section as
    // the star; moving the values out would take them from p as well.
    for (const Case& c : cases) {
        TCSSStyleSheet s;
        s.Parse(c.Sheet);
        EXPECT_EQ(Collect(s, p), c.Expected) << rtl::Utf16ToUtf8(c.Sheet);
    }
    TCSSStyleSheet s;
    s.Parse(u"* {margin:0} * {padding:0}");
    // The second rule is gone from the star list, not merely left there without values.
    EXPECT_EQ(s.Tags->FindList(u"*")->Count(), 1);
    EXPECT_EQ(s.AsInlineString(), u"margin:0;  padding:0;");
}

TEST(CSSStyleSheet, AFoldedFontFamilyAppliesTheLaterFamily) {
    auto root = Tree(u"<p id=a>x</p>");
    TCSSStyleSheet s;
    s.Parse(u"* {font-family: serif} * {font-family: \"Open Sans\", sans-serif}");
    TCSSWeightList wl;
    s.GetElementSelectors(NodeById(root.get(), u"a"), &wl, {}, cmScreen, 800, 0);
    // One value is left because the later font-family replaces the earlier one as a whole, its
    // list of names included. The style then takes the first name of that list.
    ASSERT_EQ(wl.Count(), 1);
    TBaseElementStyle style;
    style.ApplyValue(wl);
    EXPECT_EQ(style.FontName, u"Open Sans");
}

TEST(CSSStyleSheet, AssignTakesTheFontFacesAlongAndClearDropsThem) {
    TCSSStyleSheet source, target;
    source.Parse(u"@font-face { font-family: Face; src: url(face.ttf) } p {color:red}");
    target.Assign(&source);
    // Font faces are kept apart from the rules, so assigning and clearing have to deal with them
    // as well. They are copied: the source still has its own afterwards.
    ASSERT_EQ(target.CustomFonts.size(), 1u);
    EXPECT_EQ(target.CustomFonts[0].FamilyName, u"Face");
    EXPECT_EQ(target.CustomFonts[0].Src, u"face.ttf");
    EXPECT_EQ(source.CustomFonts.size(), 1u);
    target.Clear();
    EXPECT_TRUE(target.CustomFonts.empty());
}

TEST(CSSStyleSheet, ParseCollectsFontsImportsAndMediaFlags) {
    TCSSStyleSheet s;
    s.URL = u"http://example.com/css/main.css";
    s.Parse(u"@import url(a.css); @font-face { font-family: \"My Font\"; src: url(f.woff) } "
            u"@font-face { font-family: inherit; src: url(g.woff) } p {}");
    // The face whose family is the keyword inherit is not taken, so one of two remains. Its source
    // stays as written, whereas the import below is completed with the folder of the sheet's URL,
    // which has to be set before parsing.
    ASSERT_EQ(s.CustomFonts.size(), 1u);
    EXPECT_EQ(s.CustomFonts[0].FamilyName, u"My Font");
    EXPECT_EQ(s.CustomFonts[0].Src, u"f.woff");
    ASSERT_EQ(s.Imports()->Count(), 1);
    EXPECT_EQ(s.Imports()->Strings(0), u"http://example.com/css/a.css");
    EXPECT_EQ(s.fSections->Count(), 0);  // font faces and empty rules are not kept
    EXPECT_FALSE(s.HasMediaQueries);
    s.Parse(u"@media (max-width: 600px) { p {color:red} }");
    EXPECT_TRUE(s.HasMediaQueries && s.HasMediaSizeQueries);
    TCSSStyleSheet t;
    t.Parse(u"@media print { p {color:red} }", 0, true);
    // Each media rule sets the first flag, but the size flag needs a width condition, which a
    // plain print rule does not have.
    EXPECT_TRUE(t.HasMediaQueries && !t.HasMediaSizeQueries);
    auto* sc = static_cast<TCSSSection*>(t.fSections->Items(0));
    EXPECT_TRUE(sc->Custom);
    // Parsed with 0 as the second argument, p weighs 0 instead of its usual 1, so such a rule
    // yields to a normal p rule whatever their order.
    EXPECT_EQ(sc->Selectors->GetSelector(0)->Weight, 0u);
    // Text of blanks only adds no section, so the count stays at 1.
    t.Parse(u"  \r\n ");
    EXPECT_EQ(t.fSections->Count(), 1);
}

TEST(CSSStyleSheet, MediaWidthFlipsListTheRulesThatAnswerOtherwise) {
    TCSSStyleSheet own;
    own.Parse(u"p {color:red} @media (max-width: 420px) { p {color:blue} } "
              u"@media print and (min-width: 900px) { p {color:red} } @media (max-device-width: 1000px) { b {color:red} }");
    TCSSStyleSheet source;  // its rule reaches `own` only by assignment
    source.Parse(u"@media (min-width: 700px) { em {color:green} }");
    TCSSStyleSheet assigned;
    assigned.Assign(&source);
    struct TCase {
        // The widths before and after the change, and the device width, where 0 means that it
        // follows the width.
        int32_t Old, New, Device;
        bool Own, Assigned;
    } const cases[] = {
        {800, 600, 0, false, true},    // min-width 700 flips, max-width 420 holds
        {800, 750, 0, false, false},
        {800, 400, 0, true, true},
        {420, 421, 0, true, false},    // the limit itself still matches
        {0, 800, 0, true, true},       // the width before the first layout
        {1000, 950, 0, false, false},  // the print rule never answers on screen
        {1100, 900, 0, true, false},   // the device width follows the width
        {1100, 900, 1200, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Old << " -> " << c.New << " device " << c.Device);
        // A rule counts only if its media condition answers differently for the two widths;
        // crossing no limit gives an empty list. From 1100 to 900 the device limit of 1000 is
        // crossed because the device width follows, but with a fixed device width of 1200 it is
        // not.
        EXPECT_EQ(!own.MediaWidthFlips(cmScreen, c.Old, c.New, c.Device).empty(), c.Own);
        EXPECT_EQ(!assigned.MediaWidthFlips(cmScreen, c.Old, c.New, c.Device).empty(), c.Assigned);
    }
    TCSSStyleSheet plain;
    plain.Parse(u"@media print { p {color:red} } p {margin:0}");
    EXPECT_TRUE(plain.MediaWidthFlips(cmScreen, 0, 800, 0).empty());
    // Every selector of a rule that flips, and only those.
    TCSSStyleSheet list;
    list.Parse(u"@media (max-width: 420px) { p, em > b {color:blue} } @media (min-width: 900px) { i {color:red} }");
    // From 400 to 800 the limit of 420 is crossed, while 900 lies above both widths. The pointers
    // belong to the sheet, so they must not be used once its rules are cleared.
    const std::vector<const TCSSSelector*> flips = list.MediaWidthFlips(cmScreen, 400, 800, 0);
    ASSERT_EQ(flips.size(), 2u);
    EXPECT_EQ(flips[0]->AsString(), u"p");
    EXPECT_EQ(flips[1]->AsString(), u"em>b");
    EXPECT_EQ(assigned.MediaWidthFlips(cmScreen, 800, 600, 0).at(0)->AsString(), u"em");
}

TEST(CSSStyleSheet, ClearPropClearSectionAndValuebyName) {
    auto root = Tree(u"<p id=a class=x>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet s;
    s.Parse(u"p.x {color:red; margin:0} div > p {color:blue} .x {COLOR:green; padding:0}");
    // The name is found in another case. Padding stands only in the third rule and is not found,
    // so an empty answer does not mean that no rule of the sheet sets it.
    EXPECT_EQ(CSSTokenstoString(s.ValuebyName(u"Margin")), u"0");
    EXPECT_TRUE(s.ValuebyName(u"padding").empty());
    // This goes through all the rules and ignores case, so COLOR goes too. The middle rule is left
    // without values but stays in the sheet, which is why three sections are counted below.
    s.ClearProp(u"color");
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"16 10003 padding:0", u"17 10001 margin:0"}));
    // The text has to equal the whole selector: p is a part of "p.x" and of "div>p", but neither
    // is removed.
    s.ClearSection(u"p");  // matches nothing
    EXPECT_EQ(s.fSections->Count(), 3);
    s.ClearSection(u"p.x");
    EXPECT_EQ(s.fSections->Count(), 2);
    EXPECT_EQ(Collect(s, p), std::vector<UString>{u"16 10003 padding:0"});
    s.Clear();
    EXPECT_EQ(s.fSections->Count(), 0);
    EXPECT_TRUE(Collect(s, p).empty());
}

TEST(CSSStyleSheet, SiblingRulesMayMatchOnlyWhereTheirOwnCompoundHolds) {
    auto root = Tree(u"<p id=a class=x>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    struct TCase {
        const char16_t* Sheet;
        bool May;
    } const cases[] = {
        {u"h1 + p {color:red}", true},
        {u"h1 ~ .x {color:red}", true},
        {u"h1 + div {color:red} h1 ~ .y {color:red} p[title] + p {color:red}", true},  // the left compound is the sibling's
        {u"h1 + div, h1 ~ .y, p + p[title] {color:red}", false},
        {u"li:nth-child(2) {color:red} :nth-child(2) {color:red}", true},
        {u"p:not(:nth-child(2)) {color:red}", true},
        {u"div > p, h1 + p b, p:first-child {color:red}", false},  // read ancestors, or the own place only
    };
    // The question is asked about the element's own compound only, without looking at its
    // siblings. The p here has none, and "h1 + p" still answers true; "p + p[title]" answers false
    // because p has no title. In "h1 + p b" the compound in question is b, so p is not meant.
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Sheet));
        TCSSStyleSheet s;
        s.Parse(c.Sheet);
        EXPECT_EQ(s.SiblingRulesMayMatch(p), c.May);
    }
    // A cleared rule is not asked again.
    TCSSStyleSheet s;
    s.Parse(u"h1 + p {color:red} div {color:blue}");
    // The rule is named in the form AsString writes, without blanks around the combinator.
    s.ClearSection(u"h1+p");
    EXPECT_FALSE(s.SiblingRulesMayMatch(p));
    s.Parse(u"h1 ~ p {color:red}");
    s.Clear();
    EXPECT_FALSE(s.SiblingRulesMayMatch(p));
}

TEST(CSSStyleSheet, AssignLeavesTheSourceAsItWas) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet source;
    source.Parse(u"* {margin:0} p {color:red}");
    TCSSStyleSheet first, second;
    first.Parse(u"* {padding:0}");
    // Assigned rules are numbered on from the target's own: first already has 10001, so they
    // become 10002 and 10003, while in the empty second they get 10001 and 10002. The source's
    // star rule is not folded into the star rule that first already has.
    first.Assign(&source);
    second.Assign(&source);
    second.Parse(u"p {color:blue}");
    EXPECT_EQ(Collect(source, p), (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red"}));
    EXPECT_EQ(Collect(first, p),
              (std::vector<UString>{u"0 10001 padding:0", u"0 10002 margin:0", u"1 10003 color:red"}));
    EXPECT_EQ(Collect(second, p),
              (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red", u"1 10003 color:blue"}));
    // Both removals work on first alone. The source must keep its margin and its p rule, which the
    // next check reads again.
    first.ClearProp(u"margin");
    first.ClearSection(u"p");
    EXPECT_EQ(Collect(source, p), (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red"}));

    // Indices below 10000 (a default sheet's) are kept by every sheet.
    TCSSStyleSheet defaults;
    // Counting from 0 gives the two rules the indices 1 and 2, below the 10000 that marks a
    // default sheet. After assignment p still has index 1, yet the document's own rule comes out
    // as 10003, as if the two assigned rules had used up 10001 and 10002.
    defaults.SelectorCounter = 0;
    defaults.Parse(u"p {margin:1px} i {margin:2px}", 0);
    TCSSStyleSheet doc;
    doc.Assign(&defaults);
    doc.Parse(u"p {color:green}");
    EXPECT_EQ(Collect(doc, p), (std::vector<UString>{u"0 1 margin:1px", u"1 10003 color:green"}));
}

TEST(CSSStyleSheet, RulesParsedAfterAssignNeverMergeIntoTheSource) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet source;
    source.Parse(u"* {margin:0}");
    TCSSStyleSheet dst, other;
    dst.Assign(&source);
    other.Assign(&source);
    // In a single sheet this rule would fold into the star rule before it. Here that rule came
    // from the source, and writing into it would change source and other as well, so the new one
    // stays apart with its own index 10002.
    dst.Parse(u"* {padding:1px}");
    EXPECT_EQ(Collect(source, p), std::vector<UString>{u"0 10001 margin:0"});
    EXPECT_EQ(Collect(other, p), std::vector<UString>{u"0 10001 margin:0"});
    EXPECT_EQ(Collect(dst, p), (std::vector<UString>{u"0 10001 margin:0", u"0 10002 padding:1px"}));
    EXPECT_EQ(source.AsInlineString(), u"margin:0;");
}

TEST(CSSStyleSheet, ARunOfUniversalRulesFoldsIntoOne) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet s;
    // Folding also works across separate calls of Parse. The last rule replaces the color in its
    // old place, so color stays in front of margin and padding.
    for (const char16_t* css : {u"*{color:red}", u"*{margin:1px}", u"*{padding:2px}", u"*{color:blue}"})
        s.Parse(css);
    EXPECT_EQ(s.Tags->FindList(u"*")->Count(), 1);
    EXPECT_EQ(s.AsInlineString(), u"color:blue;  margin:1px;  padding:2px;");
    EXPECT_EQ(Collect(s, p),
              (std::vector<UString>{u"0 10001 color:blue", u"0 10001 margin:1px", u"0 10001 padding:2px"}));
    // A rule in between still keeps the next one apart.
    s.Parse(u"p {color:green}");
    // The four folded rules have used up 10001 to 10004 although one is left, so p gets 10005 and
    // this rule 10006. The list below still puts it before p, because a weight of 0 comes before
    // 1.
    s.Parse(u"*{color:black}");
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"0 10001 color:blue", u"0 10001 margin:1px",
                                                   u"0 10001 padding:2px", u"0 10006 color:black",
                                                   u"1 10005 color:green"}));
}

// --- Ancestor filter

TEST(CSSAncestorFilter, RefusesOnlyRulesWhoseAncestorsAreMissing) {
    auto root = Tree(u"<div class=\"c1 x\" id=top><p id=a>x</p></div>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet s;
    s.Parse(u".c1 p{a:1} .c2 p{b:2} #top > p{c:3} #other p{d:4} div p{e:5} span p{f:6} .x p{g:7} "
            u"h1 + p{h:8} div h1 ~ p{i:9} section h1 + p{j:10}");
    TCSSAncestorFilter f;
    // Reads the ancestors of p, here the div with its tag, id and two classes.
    f.MoveTo(p);
    struct Case {
        const char16_t* Selector;
        // False has to be certain, while true only means that the selector must still be tested.
        // "div h1 ~ p" may match by its ancestors although there is no h1. "section h1 + p" is
        // refused because siblings share their ancestors, so a section above h1 would be above p
        // too.
        bool May;
    } cases[] = {{u".c1 p", true},  {u".c2 p", false},  {u"#top > p", true},      {u"#other p", false},
                 {u"div p", true},  {u"span p", false}, {u"h1 + p", true},         {u"div h1 ~ p", true},
                 {u"section h1 + p", false}};
    for (const Case& c : cases) {
        std::unique_ptr<TCSSSelector> sel(CSSSelectorFromTokens(TCSSParser(c.Selector, true).ParseValue()));
        ASSERT_TRUE(sel) << rtl::Utf16ToUtf8(c.Selector);
        // The filter compares keys and not the selector itself, so a selector made by hand needs
        // them calculated before MayMatch.
        sel->CalcAncestorKeys();
        EXPECT_EQ(f.MayMatch(*sel), c.May) << rtl::Utf16ToUtf8(c.Selector);
    }
    TCSSWeightList wl;
    // The filter only spares tests and must not change the result: h, i and j fail in the match
    // itself. What is left has the weights 1 + 1, 16 + 1 twice and 256 + 1.
    s.GetElementSelectors(p, &wl, {}, cmScreen, 800, 0, &f);
    const std::vector<UString> expected{u"2 10005 e:5", u"17 10001 a:1", u"17 10007 g:7", u"257 10003 c:3"};
    EXPECT_EQ(Collect(s, p), expected);
    ASSERT_EQ(wl.Count(), 4);
    // The expected items begin with weight and index. The text after the last blank is the name
    // and value, which is compared here.
    for (int32_t i = 0; i < wl.Count(); ++i)
        EXPECT_EQ(wl.GetValue(i)->Name + u":" + CSSTokenstoString(wl.GetValue(i)->Value),
                  expected[size_t(i)].substr(expected[size_t(i)].rfind(u' ') + 1));
}

// Walking a document in order with one filter collects for every element
// exactly what the sheet collects without it, whatever the rules.
TEST(CSSAncestorFilter, AWalkCollectsWhatTheCascadeDoesWithoutIt) {
    auto root = Tree(u"<html><body class=\"page dark\"><div id=main class=c1><ul><li>a</li><li class=x>b"
                     u"<span>c<b class=\"k7 k5 k7\">d</b></span></li></ul><p>e<i class=\"c2 c1\">f</i></p></div><!-- c -->"
                     u"<section><h1>t</h1>text<p>g</p><div class=\"c2 k3\"><p id=q>h</p></div></section>"
                     u"<table><tr><td class=c1><p>i</p></td></tr></table></body></html>");
    TCSSStyleSheet s;
    s.Parse(u"p{a:1} .c1 p{a:2} .c2 p{a:3} div p{a:4} div > p{a:5} section div > p{a:6} body.page p{a:7} "
            u"body.light p{a:8} #main li{a:9} #main > ul > li.x span b{a:10} ul span > b{a:11} h1 + p{a:12} "
            u"section h1 ~ p{a:13} section h1 ~ div p{a:14} td.c1 p{a:15} tr p{a:16} table p{a:17} "
            u".dark .c1 i.c2{a:18} .c1 .c1{a:19} *:not(.x) b{a:20} :first-child span{a:21} html b{a:22} "
            u"[id] p{a:23} .page > div{a:24} .c1.c2 p{a:25} .c2 .c1 i{a:26} td > p{a:27} ul li li{a:28}");
    // Every rule of every list tested on its own: what the lookups must find.
    auto everyRule = [&](THtmlNode* E, TCSSWeightList& WL, TCSSPseudo Pseudo) {
        // A map may be null when no rule needed it, and a selector without a section is skipped.
        // Media are not checked, so the sheets of this test must not contain media rules. The
        // order of the maps does not matter because AddValue sorts.
        for (const TCSSStyleMap* m : {s.Ids, s.Tags, s.Classes, s.Conditions, s.Pseudo})
            for (int32_t i = 0; m && i < m->ListCount(); ++i)
                for (int32_t j = 0; j < m->GetSelectors(i)->Count(); ++j) {
                    const TCSSSelector* sel = m->GetSelectors(i)->GetSelector(j);
                    if (!sel->Section || !TCSSStyleSheet::TestElement(E, sel, Pseudo)) continue;
                    for (const TCSSValue& v : sel->Section->Values)
                        WL.AddValue(sel->Weight, uint32_t(sel->CreationIndex), const_cast<PCSSValue>(&v));
                }
    };
    // Values are compared by address: both lists have to point to the same declaration, not just
    // to equal text. The loop ends at the shorter list, so a difference in length is reported
    // without reading past the end.
    auto same = [](const TCSSWeightList& A, const TCSSWeightList& B, THtmlNode* E) {
        EXPECT_EQ(A.Count(), B.Count()) << rtl::Utf16ToUtf8(E->Tag());
        for (int32_t i = 0; i < std::min(A.Count(), B.Count()); ++i) {
            EXPECT_EQ(A.GetValue(i), B.GetValue(i));
            EXPECT_EQ(A.Weight(i), B.Weight(i));
        }
    };
    // The filter comes from outside and is used again by later walks. Each new walk then starts at
    // the top while the filter still stands at the last element of the walk before.
    auto compareWalk = [&](TCSSAncestorFilter& f, TCSSPseudo Pseudo = {}) {
        size_t compared = 0;
        for (THtNode* n = root.get(); n; n = n->NextNode()) {
            auto* e = dynamic_cast<THtmlNode*>(n);
            // Tags that begin with an exclamation mark are not elements, such as the comment in
            // this tree.
            if (!e || e->Tag().empty() || e->Tag()[0] == u'!') continue;
            TCSSWeightList with, without, expected;
            s.GetElementSelectors(e, &with, Pseudo, cmScreen, 800, 0, &f);
            s.GetElementSelectors(e, &without, Pseudo, cmScreen, 800, 0);
            everyRule(e, expected, Pseudo);
            same(with, expected, e);
            same(without, expected, e);
            ++compared;
        }
        // The tree has 19 elements. If the walk ended early or skipped them, the comparisons would
        // pass without having compared much.
        EXPECT_EQ(compared, 19u);
    };
    TCSSAncestorFilter f;
    compareWalk(f);
    // Long lists keyed by the classes of their own compounds: pseudo-elements
    // and tags with classes, a class given twice on the element.
    UString own;
    for (int i = 0; i < 40; ++i) {
        const UString n = rtl::IntToStr(i);
        own += u".k" + n + u"::before{e:" + n + u"} b.k" + n + u"{f:" + n + u"} .c1 .k" + n + u"::before{g:" + n +
               u"} ";
    }
    s.Parse(own + u"::before{e:all} b::before{e:b} .k7.k5::before{e:both} .k5.c1::before{e:none} b.k7.k5{f:both}");
    // Indexed has to hold, otherwise the walks below would check the plain scan once more and not
    // the lookup by key. If the length that switches a list to an index is ever raised, the loops
    // that fill the lists have to grow with it.
    ASSERT_TRUE(s.Tags->FindList(u"b")->Indexed());
    ASSERT_TRUE(s.Pseudo->FindPseudoList(pcBefore)->Indexed());
    compareWalk(f);
    compareWalk(f, TCSSPseudo{pcBefore});
    {
        TCSSWeightList wl;
        s.GetElementSelectors(NodeById(root.get(), u"main")->FindNode(u"b"), &wl, TCSSPseudo{pcBefore}, cmScreen,
                              800, 0, &f);
        EXPECT_EQ(wl.Count(), 7);  // k5 and k7 on their own and under .c1, both, all, b
    }
    // Long candidate lists are looked up by their selectors' ancestors.
    UString more;
    for (int i = 0; i < 40; ++i) {
        const UString n = rtl::IntToStr(i);
        more += u".k" + n + u" p{b:" + n + u"} section .k" + n + u" p{c:" + n + u"} ";
    }
    // These rules all ask for the same ancestor, ul, so many candidates fall under one key, while
    // each of the p rules above has a class of its own.
    for (int i = 0; i < 33; ++i) more += u"ul li{d:" + rtl::IntToStr(i) + u"} ";
    s.Parse(more + u"#main p{b:x} .c2 > p{b:y} .dark p{b:z} p{b:w}");
    ASSERT_TRUE(s.Tags->FindList(u"p")->Indexed());
    ASSERT_TRUE(s.Tags->FindList(u"li")->Indexed());
    compareWalk(f);
    // Rules are removed after the lists have been indexed, and the lookup must no longer offer
    // them. The plain loop leaves them out as well, so the two sides have to agree again.
    s.ClearSection(u".c2>p");
    s.ClearSection(u"div p");
    compareWalk(f);
    // Out of order, and after the filter was cleared, it reads the ancestors again.
    THtmlNode* q = NodeById(root.get(), u"q");
    // The last walk ended in the table, after q, so the first round asks the filter to go
    // backwards. The second round starts from an empty filter.
    for (bool clear : {false, true}) {
        if (clear) f.Clear();
        TCSSWeightList with, expected;
        s.GetElementSelectors(q, &with, {}, cmScreen, 800, 0, &f);
        everyRule(q, expected, {});
        same(with, expected, q);
        // Makes sure that q gets a fair number of rules, so that two nearly empty lists cannot
        // pass as equal.
        EXPECT_GT(with.Count(), 8);
    }
}

// A styled node keeps a class given twice twice; a rule keyed by it still applies once.
TEST(CSSAncestorFilter, AClassGivenTwiceFindsItsRulesOnce) {
    TStyledHTMLNode root;
    // K7 is the same class as k7 because classes ignore case, so the node holds one name twice and
    // a lookup by class comes to the same rules two times.
    root.Parse(u"<p><b class=\"k7 K7\">x</b></p>");
    auto* b = dynamic_cast<THtmlNode*>(root.FindNode(u"b"));
    ASSERT_TRUE(b);
    TCSSStyleSheet s;
    UString rules;
    // Forty rules make the list long enough to be indexed, which the assertion below confirms;
    // only .k7 among them fits the element.
    for (int i = 0; i < 40; ++i) rules += u".k" + rtl::IntToStr(i) + u"::before{e:" + rtl::IntToStr(i) + u"} ";
    s.Parse(rules);
    ASSERT_TRUE(s.Pseudo->FindPseudoList(pcBefore)->Indexed());
    TCSSAncestorFilter f;
    // The second round passes no filter, since the lookup by class has to avoid the repetition on
    // its own. The cast gives both entries of the list the same pointer type.
    for (TCSSAncestorFilter* filter : {&f, static_cast<TCSSAncestorFilter*>(nullptr)}) {
        TCSSWeightList wl;
        s.GetElementSelectors(b, &wl, TCSSPseudo{pcBefore}, cmScreen, 800, 0, filter);
        ASSERT_EQ(wl.Count(), 1);
        EXPECT_EQ(CSSTokenstoString(wl.GetValue(0)->Value), u"7");
    }
}

// --- Key frames and animation

TEST(CSSKeyFrames, StepsAndSections) {
    TCSSStyleSheet s;
    s.Parse(u"@keyframes k { from {opacity:0} 50% {opacity:.5} to {opacity:1} } "
            u"@keyframes bad { foo {opacity:0} 150% {opacity:1} } "
            u"@keyframes two { 10%, 90% {opacity:.3} }");
    TCSSAnimationSteps steps;
    s.GetAnimationSteps(u"k", steps);
    // The words from and to stand for 0 and 100.
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 50, 100}));
    const TCSSKeyFrameList* k = s.KeyFrames->GetKeyFrameList(u"k");
    ASSERT_TRUE(k);
    struct Case {
        float Percent;
        const char16_t* Opacity;
    } cases[] = {{49.6f, u".5"}, {10, u"0"}, {0, u"0"}, {-5, u"0"}, {99, u".5"}, {100, u"1"}, {250, u"1"}};
    // The percentage is rounded to a whole number, and then the last key frame at or below it is
    // taken: 49.6 becomes 50 and finds .5, while 99 still finds .5 and not the nearer 100. Values
    // outside the range get the first or the last frame.
    for (const Case& c : cases) {
        const TCSSSection* sc = k->FindSection(c.Percent);
        ASSERT_TRUE(sc) << c.Percent;
        EXPECT_EQ(sc->Values[0].Value[0].Name, c.Opacity) << c.Percent;
    }
    // The word foo is no step and 150 lies beyond 100, so nothing of this animation is usable. The
    // steps of k, still in the variable, have to be emptied.
    s.GetAnimationSteps(u"bad", steps);
    EXPECT_TRUE(steps.empty());
    TCSSWeightList wl;
    s.GetAnimationSelectors(u"bad", 10, &wl);
    s.GetAnimationSelectors(u"missing", 10, &wl);
    EXPECT_EQ(wl.Count(), 0);
    // At 75 the frame of 50 applies. Its value gets the weight of important values, so it stands
    // above the normal rules collected for an element.
    s.GetAnimationSelectors(u"k", 75, &wl);
    ASSERT_EQ(wl.Count(), 1);
    EXPECT_EQ(wl.Weight(0), CSSImportantWeight);
    s.GetAnimationSteps(u"two", steps);
    // One block with two percentages gives two steps.
    EXPECT_EQ(steps, (TCSSAnimationSteps{10, 90}));
    EXPECT_EQ(s.fSections->Count(), 0);  // key frames are not rules
}

TEST(CSSKeyFrames, AssignSharesTheSourcesFramesAndLeavesItsListsAlone) {
    // Declared before the sheet that shares its frames, so it is destroyed after it.
    auto source = std::make_unique<TCSSStyleSheet>();
    source->Parse(u"@keyframes k { from {opacity:0} to {opacity:1} }");
    TCSSStyleSheet s;
    s.Parse(u"@keyframes k { 20% {opacity:.1} }");
    s.Assign(source.get());
    s.Parse(u"@keyframes k { to {opacity:.9} }");
    TCSSAnimationSteps steps;
    s.GetAnimationSteps(u"k", steps);
    // The steps of all three origins are merged and sorted, 20 from the sheet itself, 0 and 100
    // from the source. The later block for 100 adds no second step but replaces the assigned
    // frame, and only in this sheet, as the source's value of 1 shows below.
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 20, 100}));
    EXPECT_EQ(s.KeyFrames->GetKeyFrameList(u"k")->FindSection(100)->Values[0].Value[0].Name, u".9");
    source->GetAnimationSteps(u"k", steps);
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 100}));
    EXPECT_EQ(source->KeyFrames->GetKeyFrameList(u"k")->FindSection(100)->Values[0].Value[0].Name, u"1");
    // The sheet frees its own frames only: the source's stay whole.
    s.Clear();
    source->GetAnimationSteps(u"k", steps);
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 100}));
}

TEST(CSSAnimation, Step) {
    TCSSAnimation a;
    a.Time = 1000;
    a.Steps = {0, 50, 100};
    // Step adds the time passed and returns true when a key frame has been reached, here the one
    // at 0. TransitionTime is the time until the next one: from 0 to 50 percent of 1000 is 500.
    EXPECT_TRUE(a.Step(15));
    EXPECT_EQ(a.TransitionTime, 500);
    EXPECT_EQ(a.TimePassed, 15);
    a.TimePassed = 490;
    a.TransitionTime = 0;
    // From 490 to 510 the run passes 500, the place of the 50 percent frame. TransitionTime was
    // set to 0 before, so the 500 read below is newly calculated for the way from 50 to 100.
    EXPECT_TRUE(a.Step(20));  // 50 reached
    EXPECT_EQ(a.TransitionTime, 500);
    a.TimePassed = 600;
    EXPECT_FALSE(a.Step(20));  // between key frames
    a.TimePassed = 990;
    // 1010 goes beyond Time and ends the run: IterationCount is 0 and TimePassed starts again at
    // 0.
    EXPECT_FALSE(a.Step(20));  // the last key frame does not count
    EXPECT_EQ(a.IterationCount, 0);
    EXPECT_EQ(a.TimePassed, 0);

    TCSSAnimation d;
    d.Time = 1000;
    d.Delay = 30;
    d.Steps = {0, 100};
    // 20 of the 30 are used up by the delay and TimePassed does not move yet. The second call gets
    // past the delay and reaches the first frame.
    EXPECT_FALSE(d.Step(20));
    EXPECT_EQ(d.TimePassed, 0);
    EXPECT_TRUE(d.Step(20));
    TCSSAnimation none;
    // Without a time and steps there is nothing to reach, and Step has to return false.
    EXPECT_FALSE(none.Step(10));
    TCSSAnimation huge;
    huge.Time = 1;
    huge.Steps = {0, 100};
    // The largest possible step must not overflow when it is added or turned into a percentage,
    // since signed overflow is undefined in C++.
    EXPECT_TRUE(huge.Step(INT64_MAX));
}
