#include "htmlcss.h"
#include <gtest/gtest.h>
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
    static_cast<TCSSTestNode*>(p)->PC = {pcHover};
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"1 10001 color:red", u"16 10003 margin:0"}));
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
    for (const Case& c : cases) {
        TCSSStyleSheet s;
        s.Parse(c.Sheet);
        EXPECT_EQ(Collect(s, p), c.Expected) << rtl::Utf16ToUtf8(c.Sheet);
    }
    TCSSStyleSheet s;
    s.Parse(u"* {margin:0} * {padding:0}");
    EXPECT_EQ(s.Tags->FindList(u"*")->Count(), 1);
    EXPECT_EQ(s.AsInlineString(), u"margin:0;  padding:0;");
}

TEST(CSSStyleSheet, ParseCollectsFontsImportsAndMediaFlags) {
    TCSSStyleSheet s;
    s.URL = u"http://example.com/css/main.css";
    s.Parse(u"@import url(a.css); @font-face { font-family: \"My Font\"; src: url(f.woff) } "
            u"@font-face { font-family: inherit; src: url(g.woff) } p {}");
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
    EXPECT_TRUE(t.HasMediaQueries && !t.HasMediaSizeQueries);
    auto* sc = static_cast<TCSSSection*>(t.fSections->Items(0));
    EXPECT_TRUE(sc->Custom);
    EXPECT_EQ(sc->Selectors->GetSelector(0)->Weight, 0u);
    t.Parse(u"  \r\n ");
    EXPECT_EQ(t.fSections->Count(), 1);
}

TEST(CSSStyleSheet, ClearPropClearSectionAndValuebyName) {
    auto root = Tree(u"<p id=a class=x>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet s;
    s.Parse(u"p.x {color:red; margin:0} div > p {color:blue} .x {COLOR:green; padding:0}");
    EXPECT_EQ(CSSTokenstoString(s.ValuebyName(u"Margin")), u"0");
    EXPECT_TRUE(s.ValuebyName(u"padding").empty());
    s.ClearProp(u"color");
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"16 10003 padding:0", u"17 10001 margin:0"}));
    s.ClearSection(u"p");  // matches nothing
    EXPECT_EQ(s.fSections->Count(), 3);
    s.ClearSection(u"p.x");
    EXPECT_EQ(s.fSections->Count(), 2);
    EXPECT_EQ(Collect(s, p), std::vector<UString>{u"16 10003 padding:0"});
    s.Clear();
    EXPECT_EQ(s.fSections->Count(), 0);
    EXPECT_TRUE(Collect(s, p).empty());
}

TEST(CSSStyleSheet, AssignLeavesTheSourceAsItWas) {
    auto root = Tree(u"<p id=a>x</p>");
    THtmlNode* p = NodeById(root.get(), u"a");
    TCSSStyleSheet source;
    source.Parse(u"* {margin:0} p {color:red}");
    TCSSStyleSheet first, second;
    first.Parse(u"* {padding:0}");
    first.Assign(&source);
    second.Assign(&source);
    second.Parse(u"p {color:blue}");
    EXPECT_EQ(Collect(source, p), (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red"}));
    EXPECT_EQ(Collect(first, p),
              (std::vector<UString>{u"0 10001 padding:0", u"0 10002 margin:0", u"1 10003 color:red"}));
    EXPECT_EQ(Collect(second, p),
              (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red", u"1 10003 color:blue"}));
    first.ClearProp(u"margin");
    first.ClearSection(u"p");
    EXPECT_EQ(Collect(source, p), (std::vector<UString>{u"0 10001 margin:0", u"1 10002 color:red"}));

    // Indices below 10000 (a default sheet's) are kept by every sheet.
    TCSSStyleSheet defaults;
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
    for (const char16_t* css : {u"*{color:red}", u"*{margin:1px}", u"*{padding:2px}", u"*{color:blue}"})
        s.Parse(css);
    EXPECT_EQ(s.Tags->FindList(u"*")->Count(), 1);
    EXPECT_EQ(s.AsInlineString(), u"color:blue;  margin:1px;  padding:2px;");
    EXPECT_EQ(Collect(s, p),
              (std::vector<UString>{u"0 10001 color:blue", u"0 10001 margin:1px", u"0 10001 padding:2px"}));
    // A rule in between still keeps the next one apart.
    s.Parse(u"p {color:green}");
    s.Parse(u"*{color:black}");
    EXPECT_EQ(Collect(s, p), (std::vector<UString>{u"0 10001 color:blue", u"0 10001 margin:1px",
                                                   u"0 10001 padding:2px", u"0 10006 color:black",
                                                   u"1 10005 color:green"}));
}

// --- Key frames and animation

TEST(CSSKeyFrames, StepsAndSections) {
    TCSSStyleSheet s;
    s.Parse(u"@keyframes k { from {opacity:0} 50% {opacity:.5} to {opacity:1} } "
            u"@keyframes bad { foo {opacity:0} 150% {opacity:1} } "
            u"@keyframes two { 10%, 90% {opacity:.3} }");
    TCSSAnimationSteps steps;
    s.GetAnimationSteps(u"k", steps);
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 50, 100}));
    const TCSSKeyFrameList* k = s.KeyFrames->GetKeyFrameList(u"k");
    ASSERT_TRUE(k);
    struct Case {
        float Percent;
        const char16_t* Opacity;
    } cases[] = {{49.6f, u".5"}, {10, u"0"}, {0, u"0"}, {-5, u"0"}, {99, u".5"}, {100, u"1"}, {250, u"1"}};
    for (const Case& c : cases) {
        const TCSSSection* sc = k->FindSection(c.Percent);
        ASSERT_TRUE(sc) << c.Percent;
        EXPECT_EQ(sc->Values[0].Value[0].Name, c.Opacity) << c.Percent;
    }
    s.GetAnimationSteps(u"bad", steps);
    EXPECT_TRUE(steps.empty());
    TCSSWeightList wl;
    s.GetAnimationSelectors(u"bad", 10, &wl);
    s.GetAnimationSelectors(u"missing", 10, &wl);
    EXPECT_EQ(wl.Count(), 0);
    s.GetAnimationSelectors(u"k", 75, &wl);
    ASSERT_EQ(wl.Count(), 1);
    EXPECT_EQ(wl.Weight(0), CSSImportantWeight);
    s.GetAnimationSteps(u"two", steps);
    EXPECT_EQ(steps, (TCSSAnimationSteps{10, 90}));
    EXPECT_EQ(s.fSections->Count(), 0);  // key frames are not rules
}

TEST(CSSAnimation, Step) {
    TCSSAnimation a;
    a.Time = 1000;
    a.Steps = {0, 50, 100};
    EXPECT_TRUE(a.Step(15));
    EXPECT_EQ(a.TransitionTime, 500);
    EXPECT_EQ(a.TimePassed, 15);
    a.TimePassed = 490;
    a.TransitionTime = 0;
    EXPECT_TRUE(a.Step(20));  // 50 reached
    EXPECT_EQ(a.TransitionTime, 500);
    a.TimePassed = 600;
    EXPECT_FALSE(a.Step(20));  // between key frames
    a.TimePassed = 990;
    EXPECT_FALSE(a.Step(20));  // the last key frame does not count
    EXPECT_EQ(a.IterationCount, 0);
    EXPECT_EQ(a.TimePassed, 0);

    TCSSAnimation d;
    d.Time = 1000;
    d.Delay = 30;
    d.Steps = {0, 100};
    EXPECT_FALSE(d.Step(20));
    EXPECT_EQ(d.TimePassed, 0);
    EXPECT_TRUE(d.Step(20));
    TCSSAnimation none;
    EXPECT_FALSE(none.Step(10));
    TCSSAnimation huge;
    huge.Time = 1;
    huge.Steps = {0, 100};
    EXPECT_TRUE(huge.Step(INT64_MAX));
}
