/*
 * Checks what ends up in the styles of elements after rules, attributes and inline styles have
 * been applied, and what a later restyle keeps, frees or animates. A test parses a small page,
 * which styles the tree at once, then changes a class, a style or the tree and restyles it:
 * RecalcStyles goes over the whole document, CalcStyle over what a change can affect. Transitions
 * start in a restyle and move only when Animate is given milliseconds, so their values are exact.
 * Most pages are never laid out or painted, so flags that painting leaves are set by hand.
 */
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <climits>
#include <filesystem>
#include <memory>
#include "htmldraw/internal.h"
#include "htutils.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

// The class hands out a raw pointer, and the unique_ptr takes it over. No layout is needed before
// styles are read, as the parse already leaves the tree styled.
std::unique_ptr<THtDocument> ParseDocument(const UString& Html) {
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(Html, heUTF16, 0);
    return d;
}

// Null when nothing matches or the match is no element. With a repeated id the first match is
// taken.
TElement* ById(THtDocument* D, const UString& Id) {
    IHtNodeListPtr l = D->JQuery(u"#" + Id, true);
    return l && l->GetCount() > 0 ? dynamic_cast<TElement*>(l->GetNode(0)) : nullptr;
}

// Read the style anew after a restyle and do not hold on to the pointer, since a restyle passes
// style objects on from one element to the next.
TElementStyle* StyleOf(THtDocument* D, const UString& Id) {
    TElement* e = ById(D, Id);
    return e ? e->GetStyle() : nullptr;
}

TEST(HtElementStyle, ScriptsStylesAndCommentsAreNotDisplayed) {
    auto d = ParseDocument(u"<html><head><style>p{color:red}</style><script>var a;</script></head>"
                           u"<body><!-- c --><p id=p>x</p></body></html>");
    for (THtNode* n = d.get(); n; n = n->NextNode())
        if (auto* e = dynamic_cast<TElement*>(n); e && (e->TagType == htScript || e->TagType == htStyle ||
                                                        e->TagType == htComment)) {
            EXPECT_EQ(e->GetStyle()->fDisplay, dsNone) << rtl::Utf16ToUtf8(e->Tag());
            // Hidden elements must count as calculated too, or they would look like work left over
            // for the next restyle.
            EXPECT_TRUE(e->StyleCalculated());
        }
    EXPECT_EQ(StyleOf(d.get(), u"p")->fTextColor, 0xFFFF0000u);
}

TEST(HtElementStyle, AParseLeavesItsTreeTrustedForTheNextRestyle) {
    // The page rule is read through an element made and dropped after the
    // tree is styled; the next restyle (the first layout's, for media rules
    // that flip) still passes over the subtrees the parse styled.
    auto d = ParseDocument(u"<style>@page { size: A4 landscape }</style><p>a<b>b</b></p><div>c</div>");
    EXPECT_EQ(d->Orientation, coLandscape);
    // The stamp equals the running count of elements made, which tells the next restyle that none
    // has been added since this tree was styled.
    EXPECT_EQ(d->fStyledAt, HtElementsMade());
}

TEST(HtElementStyle, CorrectionsAfterTheCascade) {
    auto d = ParseDocument(
        u"<style>#t{display:table} #g{display:table-row-group} #f{float:left} #r{position:relative;z-index:3}"
        u"#a{position:absolute} #run{position:running(footer)}</style>"
        u"<div id=t>t</div><div id=g>g</div><span id=f>f</span>"
        u"<div id=r><div id=a>a</div></div><div id=run>r</div>");
    // Table displays on plain divs fall back to block, and a floated span becomes a block as well.
    EXPECT_EQ(StyleOf(d.get(), u"t")->fDisplay, dsBlock);
    EXPECT_EQ(StyleOf(d.get(), u"g")->fDisplay, dsBlock);
    EXPECT_EQ(StyleOf(d.get(), u"f")->fDisplay, dsBlock);
    // The z-index of 3 is kept as 13, ten higher, which leaves room below it for levels such as
    // the float's 1. The absolute child has no z-index of its own and lands two above its parent,
    // at 15.
    EXPECT_EQ(StyleOf(d.get(), u"r")->ZIndex, 13);
    EXPECT_EQ(StyleOf(d.get(), u"a")->ZIndex, 15);
    // The list holds each level in use once, in rising order; 0 is the normal flow.
    EXPECT_EQ(d->fZList, (std::vector<int32_t>{0, 1, 13, 15}));  // 1: the float
    EXPECT_EQ(StyleOf(d.get(), u"run")->fDisplay, dsNone);
}

TEST(HtElementStyle, StackingNearTheIntegerLimitSaturates) {
    auto d = ParseDocument(u"<div id=c style='position:relative'><div id=a style='position:absolute'>a</div></div>");
    TElement* c = ById(d.get(), u"c");
    // This is 47 below the largest 32-bit integer, so a few more levels on top could overflow.
    c->AddCSS(u"z-index: 2147483600");
    d->RecalcStyles();
    const int32_t cz = c->GetStyle()->ZIndex;
    ASSERT_GT(cz, INT32_MAX - 100);
    // The child is expected two above its parent, or at the maximum if adding 2 would pass it; a
    // wrapped sum would be negative and put the child below its parent. The limit is tested before
    // the addition, so the test itself cannot overflow.
    EXPECT_EQ(StyleOf(d.get(), u"a")->ZIndex, std::max(cz, cz > INT32_MAX - 2 ? INT32_MAX : cz + 2));
}

// Past a few earlier siblings of other tags, the styling walk answers
// first-of-type from the tags it has gathered: the same answers as a look
// back over every earlier sibling.
TEST(HtElementStyle, FirstOfTypeAmongManySiblingsOfOtherTags) {
    // Makes N siblings, each with a tag of its own: x0, x1 and so on. 40 of them are well past the
    // few that are still looked at one by one.
    auto tags = [](UStringView Prefix, int32_t N) {
        UString r;
        for (int32_t i = 0; i < N; ++i) {
            const UString t = UString(Prefix) + rtl::IntToStr(i);
            r += u"<" + t + u">.</" + t + u">";
        }
        return r;
    };
    // The later x3 repeats a tag from the first group, so it is not the first of its type,
    // although 82 siblings and another group stand between. The z occurs once and is.
    auto d = ParseDocument(u"<style>p:first-of-type{color:red}</style><div>" + tags(u"x", 40) + u"<p id=p1>a</p>" +
                           tags(u"y", 40) + u"<p id=p2>b</p><x3 id=x3>c</x3><z id=z>d</z></div>");
    // Reads the flag from the style itself, because x3 and z have no rule whose colour could show
    // it.
    auto firstOfType = [&](const UString& Id) { return StyleOf(d.get(), Id)->CurrentPC.Contains(pcFirstOfType); };
    // The first pass checks the styles left by the parse, the second those of a full restyle.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(firstOfType(u"p1"));
        EXPECT_FALSE(firstOfType(u"p2"));
        EXPECT_FALSE(firstOfType(u"x3"));
        EXPECT_TRUE(firstOfType(u"z"));
        EXPECT_EQ(StyleOf(d.get(), u"p1")->fTextColor, 0xFFFF0000u);
        EXPECT_NE(StyleOf(d.get(), u"p2")->fTextColor, 0xFFFF0000u);
        d->RecalcStyles();
    }
}

TEST(HtElementStyle, InlineStylesShareASheetUntilOneChanges) {
    auto d = ParseDocument(u"<p id=a style='color:#00ff00'>a</p><p id=b style='color:#00ff00'>b</p>");
    TElement* a = ById(d.get(), u"a");
    TElement* b = ById(d.get(), u"b");
    ASSERT_NE(a->SelfStyleSheet, nullptr);
    // The pointers are compared, not the contents: equal style texts must share one parsed sheet.
    EXPECT_EQ(a->SelfStyleSheet, b->SelfStyleSheet);
    // The changed element has to get another sheet. Writing into the shared one would turn the
    // other paragraph blue too.
    a->SetAttribute(u"style", u"color:#0000ff");
    d->RecalcStyles();
    EXPECT_NE(a->SelfStyleSheet, b->SelfStyleSheet);
    EXPECT_EQ(a->GetStyle()->fTextColor, 0xFF0000FFu);
    EXPECT_EQ(b->GetStyle()->fTextColor, 0xFF00FF00u);
}

TEST(HtElementStyle, TreePseudoClassesFollowTheTree) {
    auto d = ParseDocument(u"<style>li:first-child{color:red}</style><ul id=u dir=rtl><li id=one>1</li><li>2</li></ul>"
                           u"<a id=l href='x.html'>l</a>");
    TElement* one = ById(d.get(), u"one");
    EXPECT_EQ(one->GetStyle()->fTextColor, 0xFFFF0000u);
    TElement* first = d->CreateElement(u"li");
    // The new item takes over first place, so the restyle must give it the rule's colour and also
    // take that colour away from the item that was first before.
    one->GetParentElement()->InsertBefore(one, first);
    d->RecalcStyles();
    EXPECT_EQ(first->GetStyle()->fTextColor, 0xFFFF0000u);
    EXPECT_NE(one->GetStyle()->fTextColor, 0xFFFF0000u);
    EXPECT_EQ(StyleOf(d.get(), u"l")->fTextColor, 0xFF0000FFu);
    TElementStyle* u = StyleOf(d.get(), u"u");
    // The sides run top, right, bottom, left. In a right-to-left list the 40 px indent belongs on
    // the right, index 1, and the left, index 3, gets none.
    EXPECT_EQ(u->Padding[1].GetPixels(), 40);
    EXPECT_EQ(u->Padding[3].GetPixels(), 0);
}

TEST(HtElementStyle, GeneratedContentExpandsCounters) {
    auto d = ParseDocument(
        u"<style>ol{counter-reset:item} li{counter-increment:item} #x::before{content:counters(item, \".\")}"
        u"#y::before{content:counter(item, lower-roman)} #p::after{content:counter(page)}</style>"
        u"<ol><li>a<ol><li>b</li><li id=x>c</li></ol></li><li id=y>d</li></ol><p id=p>p</p>");
    auto before = [&](const UString& id) {
        TElement* e = ById(d.get(), id);
        return e && e->Before && e->Before->Count() > 0 ? e->Before->GetNode(0)->Content() : UString(u"<none>");
    };
    // The outer counter is at 1 for the first item, and the inner list opens its own, which
    // reaches 2 at the second inner item. The separator follows each number, the last one as well,
    // hence "1.2.".
    EXPECT_EQ(before(u"x"), u"1.2.");
    // Leaving the inner list brings the outer counter back, so this item is the outer second, in
    // Roman numerals.
    EXPECT_EQ(before(u"y"), u"ii");
    TElement* p = ById(d.get(), u"p");
    ASSERT_NE(p->After, nullptr);
    // The page was never split into pages, and the page counter still reads 1.
    EXPECT_EQ(p->After->GetNode(0)->Content(), u"1");
    EXPECT_EQ(p->GetCSSContent(u"counter(pagecount)"), u"$$|$#");
    // An argument without its bracket takes the rest, and reads nothing past it.
    EXPECT_EQ(p->GetCSSContent(u"counter(item"), u"");
    EXPECT_EQ(p->GetCSSContent(u"counters(item"), u"");
}

TEST(HtElementStyle, AnImageBeforeTheElementKeepsItsAfterContent) {
    // The image of the ::before is styled on its own while the ::after waits.
    auto d = ParseDocument(u"<style>#x::before{content:'data:image/gif;base64,R0lGODlhAQABAIAAAP///"
                           u"wAAACwAAAAAAQABAAACAkQBADs='} #x::after{content:'zz'}</style><p id=x>t</p>");
    for (int pass = 0; pass < 2; ++pass) {
        TElement* x = ById(d.get(), u"x");
        ASSERT_TRUE(x->Before && x->Before->Count() > 0);
        // The generated child is an image element here, not a text. The second pass checks that a
        // full restyle builds both pseudo-elements again.
        EXPECT_FALSE(static_cast<TElement*>(x->Before->GetNode(0))->IsText());
        ASSERT_TRUE(x->After && x->After->Count() > 0) << pass;
        EXPECT_EQ(x->After->GetNode(0)->Content(), u"zz");
        d->RecalcStyles();
    }
}

TEST(HtElementStyle, APseudoElementThatStopsMatchingIsFreed) {
    auto d = ParseDocument(u"<style>.q::before{content:\"\\bb\"}</style><p id=p class=q>x</p>");
    TElement* p = ById(d.get(), u"p");
    ASSERT_NE(p->Before, nullptr);
    // The sheet holds a CSS escape, a backslash and the hexadecimal code BB, which must arrive as
    // that one character.
    EXPECT_EQ(p->Before->GetNode(0)->Content(), u"\u00BB");
    p->RemoveClass(u"q");
    // The flag is cleared after the class is removed, so it can only have been set by the restyle:
    // generated content that goes away changes the layout.
    d->NeedRecalc = false;
    d->RecalcStyles();
    EXPECT_EQ(p->Before, nullptr);
    EXPECT_TRUE(d->NeedRecalc);
}

// The element as painting leaves it, then restyled with a new rule.
struct TTransitionFixture {
    std::unique_ptr<THtDocument> D;
    TElement* E = nullptr;
    // Rule is the style the element starts with, and Change is added as its inline style. When the
    // constructor returns, the transitions have been started but no time has passed.
    explicit TTransitionFixture(const UString& Rule, const UString& Change) {
        D = ParseDocument(u"<style>#e{" + Rule + u"}</style><p id=e>x</p>");
        E = ById(D.get(), u"e");
        // Nothing is painted in these tests, so the flag that painting would leave is set by hand,
        // and before the change, as it would be on a page that has been shown.
        E->Flags.Include(efDrawn);
        E->AddCSS(Change);
        D->RecalcStyles();
    }
    // The list may not exist at all, which counts as no animations.
    int32_t Count() const { return D->Animations ? D->Animations->Count() : 0; }
};

TEST(HtElementStyle, ColourTransitionRunsFromTheOldToTheNewColour) {
    TTransitionFixture f(u"color:black; transition: color 1s linear", u"color:red");
    ASSERT_EQ(f.Count(), 1);
    EXPECT_NE(dynamic_cast<TAnimatedColor*>(static_cast<TAbstractAnimation*>(f.D->Animations->Items(0))), nullptr);
    f.D->Animate(500);
    // Halfway from black to red the red part is 127.5, which rounds up to 128, or 80 in
    // hexadecimal.
    EXPECT_EQ(f.E->GetStyle()->fTextColor, 0xFF800000u);
    // The total of 1100 ms runs past the one second. The colour must stop exactly at its target,
    // and the finished animation leaves the list.
    f.D->Animate(600);
    EXPECT_EQ(f.E->GetStyle()->fTextColor, 0xFFFF0000u);
    EXPECT_EQ(f.Count(), 0);
}

// Every colour step restyles the element; a restyle to the same target lets
// the running transition go on, so it ends on time and on the new colour
// whatever the size of the steps.
TEST(HtElementStyle, AColourTransitionRestyledOnTheWayEndsOnTimeAtItsTarget) {
    for (int32_t step : {1, 3, 16, 250}) {
        SCOPED_TRACE(step);
        TTransitionFixture f(u"color:black; transition: color 1s linear", u"color:red");
        int32_t elapsed = 0;
        // The limit of 2000 ms makes a transition that starts over at each restyle fail the test
        // and not hang it.
        while (f.Count() > 0 && elapsed < 2000) {
            f.D->Animate(step);
            elapsed += step;
            // Restyles after a step that changed something, as a running page would, and uses
            // CalcStyle so that only the marked elements are visited.
            if (f.D->Changed()) f.D->CalcStyle(f.D->Styles.get());
        }
        EXPECT_EQ(f.Count(), 0);
        // The end may come up to one step late: with steps of 3 ms the transition ends at 1002.
        EXPECT_LE(elapsed, 1000 + step);
        EXPECT_EQ(f.E->GetStyle()->fTextColor, 0xFFFF0000u);
    }
}

TEST(HtElementStyle, WithoutAnimationsValuesChangeAtOnce) {
    auto d = ParseDocument(u"<style>#e{color:black; transition: color 1s linear}</style><p id=e>x</p>");
    // Switched off before the change is made, so the new colour must be there right after the
    // restyle, without a call to Animate.
    d->EnableAnimations = false;
    TElement* e = ById(d.get(), u"e");
    e->Flags.Include(efDrawn);
    e->AddCSS(u"color:red");
    d->RecalcStyles();
    EXPECT_EQ(d->Animations ? d->Animations->Count() : 0, 0);
    EXPECT_EQ(e->GetStyle()->fTextColor, 0xFFFF0000u);
}

TEST(HtElementStyle, TransitionAllAnimatesWidthAndOpacity) {
    TTransitionFixture f(u"width:100px; opacity:1; transition: all 1s", u"width:200px; opacity:0.5");
    // "all" starts one animation for each property whose value changes, here width and opacity,
    // and none for the rest.
    EXPECT_EQ(f.Count(), 2);
}

TEST(HtElementStyle, TransformComponentsAnimateFromTheirNeutralValue) {
    TTransitionFixture f(u"transition: transform 1s linear", u"transform: translateX(100px) rotate(90deg)");
    // The translation and the rotation are animated separately. There was no transform before, so
    // they start from no shift and no turn, and half of the 100 px is 50.
    ASSERT_EQ(f.Count(), 2);
    f.D->Animate(500);
    PMeasure x = f.E->GetStyle()->Transform->TranslateX(false);
    ASSERT_NE(x, nullptr);
    EXPECT_NEAR(x->Value(), 50, 1);
}

TEST(HtElementStyle, ANewTransitionOnAPropertyEndsTheOldOne) {
    TTransitionFixture f(u"color:black; transition: color 1s linear", u"color:red");
    int32_t ended = 0;
    // Set after the fixture has started the first transition, so it counts only what ends through
    // the second change.
    f.D->OnAnimationEnd = [&](THtDocument*, rtl::TObject*) { ++ended; };
    f.E->AddCSS(u"color:blue");
    f.D->RecalcStyles();
    // The transition to red is ended and reported once when the one to blue replaces it; two
    // running together would both write the same colour.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(f.Count(), 1);
}

TEST(HtElementStyle, DeletingAnElementDropsItsAnimations) {
    TTransitionFixture f(u"color:black; transition: color 1s linear", u"color:red");
    ASSERT_EQ(f.Count(), 1);
    // This frees the element, so f.E must not be used from here on.
    f.E->GetParentElement()->DeleteChild(f.E);
    EXPECT_EQ(f.Count(), 0);
    f.D->Animate(500);  // nothing writes into the freed style
}

// A restyle hands the previous style one element is done with on to the
// next: nothing of the first may reach the second's transitions.
TEST(HtElementStyle, ATransitionStartsFromTheElementsOwnPreviousStyle) {
    // Returns the colour and opacity of b's shadow half a second into its transition. b has no
    // shadow at first, so a leftover from an earlier element would show up as a false starting
    // value. An opacity of -1 marks that there is no shadow.
    auto shadowHalfway = [](const UString& Before) {
        auto d = ParseDocument(u"<style>#a{box-shadow:0 0 4px #00f; transform:rotate(10deg)}"
                               u"#b{transition:box-shadow 1s linear}</style>" +
                               Before + u"<p id=b>b</p>");
        // All elements are marked as drawn, the neighbours included, so that their previous styles
        // are in play as well.
        for (THtNode* n = d.get(); n; n = n->NextNode())
            if (auto* e = dynamic_cast<TElement*>(n)) e->Flags.Include(efDrawn);
        d->RecalcStyles();
        TElement* b = ById(d.get(), u"b");
        b->AddCSS(u"box-shadow:0 0 4px #f00");
        d->RecalcStyles();
        d->Animate(500);
        const TElementShadow* s = b->GetStyle()->BoxShadow;
        return s ? std::pair{s->Color, s->Opacity} : std::pair{0u, -1.0f};
    };
    // With the shadowed and turned neighbour before it, b must give the same values as when it
    // stands alone.
    EXPECT_EQ(shadowHalfway(u"<p id=a>a</p><p id=c>c</p>"), shadowHalfway(u""));
}

TEST(HtElementStyle, ChangeDetectionSeparatesRepaintFromLayout) {
    auto d = ParseDocument(u"<p id=e>x</p>");
    TElement* e = ById(d.get(), u"e");
    e->Flags.Include(efDrawn);
    d->NeedRecalc = false;
    e->AddCSS(u"color:red");
    // The return value says that some style changed, while NeedRecalc says that the change moves
    // things. A colour does only the first, a width does both.
    EXPECT_TRUE(d->CalcStyle(d->Styles.get()));
    EXPECT_FALSE(d->NeedRecalc);
    e->AddCSS(u"width:50px");
    EXPECT_TRUE(d->CalcStyle(d->Styles.get()));
    EXPECT_TRUE(d->NeedRecalc);
    // A value set by hand survives a calculated tree and goes with a full restyle.
    e->GetStyle()->fTextColor = 0xFF123456;
    // The element is still marked as calculated, so this call passes over it.
    d->CalcStyle(d->Styles.get());
    EXPECT_EQ(e->GetStyle()->fTextColor, 0xFF123456u);
    d->RecalcStyles();
    EXPECT_EQ(e->GetStyle()->fTextColor, 0xFFFF0000u);
}

TEST(HtElementStyle, RestylesATreeTenThousandLevelsDeep) {
    auto d = ParseDocument(u"<div id=root></div>");
    UString html;
    // The spans are left open, so each one nests in the one before. A walk that called itself once
    // per level could run out of stack here.
    for (int i = 0; i < 10000; ++i) html += u"<span>";
    html += u"x";
    TElement* root = ById(d.get(), u"root");
    root->AddHTML(html);
    d->RecalcStyles();
    THtNode* n = root;
    while (n->Count() > 0) n = n->GetNode(0);
    auto* e = dynamic_cast<TElement*>(n);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->StyleCalculated());
}

// What restyling decides for every element with a style of its own, and its
// pseudo-elements, in document order.
std::vector<std::string> StylesOfTree(THtDocument* D) {
    std::vector<std::string> r;
    auto describe = [](TStyledHTMLNode* N) {
        auto* e = static_cast<TElement*>(N);
        const TElementStyle* s = e->GetStyle();
        std::string line = rtl::Utf16ToUtf8(e->Tag()) + " " + std::to_string(s->fTextColor) + " " +
                           std::to_string(int(s->fDisplay)) + " " + std::to_string(s->fOpacity);
        // The first text is part of the line, so a wrong counter or generated text shows as well
        // as a wrong style.
        if (e->Count() > 0 && e->_E(0)->IsText()) line += " '" + rtl::Utf16ToUtf8(e->_E(0)->fContent) + "'";
        return line;
    };
    for (THtNode* n = D; n; n = n->NextNode()) {
        auto* e = dynamic_cast<TElement*>(n);
        // Texts and elements that share another's style are left out, as they decide nothing of
        // their own.
        if (!e || e->IsText() || e->StyleShared() || !e->GetStyle()) continue;
        // An element the restyle did not reach is marked, so it differs even if its old values
        // happen to be right.
        r.push_back(describe(e) + (e->StyleCalculated() ? "" : " unstyled"));
        for (TStyledHTMLNode* p : {e->Before, e->After})
            if (p) r.push_back("  pseudo " + describe(p));
    }
    return r;
}

// After a class change, a restyle of what it can affect gives what a
// restyle of the whole document gives, whatever the rules read.
TEST(HtDocumentStyle, ARestyleAfterAClassChangeMatchesAFullOne) {
    struct Case {
        const char16_t* Sheet;
        const char16_t* Body;
    } cases[] = {
        {u".on p{color:red}", u"<div id=t><p>a</p><section><p>b</p></section></div><p>c</p>"},
        {u".on > p{color:red} .on > * > p{opacity:.5}", u"<div id=t><p>a</p><div><p>b</p></div></div>"},
        // The next element, past text and comments.
        {u".on + p{color:red} .on + p + p{opacity:.5}", u"<div id=t>t</div> text <!-- c --> <p>a</p><p>b</p>"},
        {u".on ~ p{color:red} div ~ .on ~ div{opacity:.5}",
         u"<div>x</div><p id=t>t</p><p>a</p><div>y</div>text<p>b</p><div>z</div>"},
        {u"[class~=on] span{color:red} [class^=o] b{opacity:.5}", u"<div id=t><span>a</span><b>b</b></div>"},
        {u".on :first-child{color:red} .on li:last-child{opacity:.5}", u"<ul id=t><li>a</li><li>b</li></ul>"},
        {u"p:not(.on){color:red} :not(.on) > i{opacity:.5}", u"<p id=t>t<i>i</i></p><p>b</p>"},
        {u".on::before{content:'x';color:red} .on b::after{content:'y'}", u"<p id=t>t<b>b</b></p>"},
        {u"ol{counter-reset:n} .on li{counter-increment:n} li::after{content:counter(n)}",
         u"<div id=t><ol><li>a</li><li>b</li></ol></div>"},
        {u".on{display:none} .on + div span{color:red}", u"<div id=t><span>a</span></div><div><span>b</span></div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Sheet));
        auto d = ParseDocument(u"<html><head><style>" + UString(c.Sheet) + u"</style></head><body>" + c.Body +
                               u"</body></html>");
        TElement* t = ById(d.get(), u"t");
        ASSERT_NE(t, nullptr);
        const std::vector<std::string> before = StylesOfTree(d.get());
        // Added, removed and added again, so that the last round starts from a tree that has
        // already been through a change.
        for (bool on : {true, false, true}) {
            if (on)
                t->AddClass(u"on");
            else
                t->RemoveClass(u"on");
            // The limited restyle comes first and its result is recorded before RecalcStyles goes
            // over the whole tree; in the other order there would be nothing left for it to do.
            d->CalcStyle(d->Styles.get());
            const std::vector<std::string> changed = StylesOfTree(d.get());
            d->RecalcStyles();
            EXPECT_EQ(changed, StylesOfTree(d.get())) << (on ? "added" : "removed");
            if (on) {
                // Adding the class must change something, or a rule that never matched would pass
                // without testing anything.
                EXPECT_NE(changed, before);
            }
        }
    }
}

// A class edit that takes a rounded border away leaves the style as square
// as one that never had it: the border object kept for reuse forgets the
// radii, so the background is not painted with rounded corners.
TEST(HtDocumentStyle, ARestyledBorderForgetsItsRadius) {
    auto d = ParseDocument(u"<html><head><style>.bd{border:3px solid red;border-radius:4px}"
                           u".nb{color:blue;background:yellow}</style></head><body style='margin:0'>"
                           u"<div id=a class=bd>alpha</div><div id=b class=nb>beta</div></body></html>");
    TElement* a = ById(d.get(), u"a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(StyleOf(d.get(), u"a")->MaxBorderRadius(), 4);
    a->RemoveClass(u"bd");
    // From here on a has the same class as b, which never had a border and so shows what the
    // result should be.
    a->AddClass(u"nb");
    d->CalcStyle(d->Styles.get());
    const TElementStyle* restyled = StyleOf(d.get(), u"a");
    const TElementStyle* fresh = StyleOf(d.get(), u"b");
    EXPECT_EQ(restyled->MaxBorderRadius(), fresh->MaxBorderRadius());
    EXPECT_TRUE(restyled->BorderOneRadius(0, 0));
    ASSERT_NE(restyled->BorderObject(), nullptr);  // kept for reuse
    // The object is still there, so each side is checked to be back at automatic radii with a
    // value of 0.
    for (const THtBorderStyle& s : restyled->BorderObject()->B) {
        EXPECT_TRUE(s.Radius.GetAuto());
        EXPECT_TRUE(s.Radius2.GetAuto());
        EXPECT_EQ(s.Radius.Value(), 0);
        EXPECT_EQ(s.Radius2.Value(), 0);
    }
}

// Siblings of one tag and the same attributes take the declarations the
// sibling before them matched: each case has a rule that tells some of them
// apart, by their neighbours, their place or their attributes.
TEST(HtDocumentStyle, AlikeSiblingsDifferWhereARuleTellsThemApart) {
    struct Case {
        const char16_t* Sheet;
        const char16_t* Body;
        const char* Red;  // the ids of the red elements
    } cases[] = {
        {u"h1 + p{color:red}", u"<p id=a>a</p><p id=b>b</p><h1>h</h1><p id=c>c</p><p id=d>d</p><p id=e>e</p>", "c"},
        {u"h1 ~ p{color:red}", u"<p id=a>a</p><p id=b>b</p><h1>h</h1><p id=c>c</p><p id=d>d</p><p id=e>e</p>", "cde"},
        {u"p:nth-child(3){color:red}", u"<p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p><p id=e>e</p>", "c"},
        {u"p:not(:nth-child(3)){color:red}", u"<p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p><p id=e>e</p>",
         "abde"},
        {u"p:first-child, p:last-child{color:red}",
         u"<p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p><p id=e>e</p>", "ae"},
        {u"[title=x]{color:red}",
         u"<p id=a>a</p><p id=b title=y>b</p><p id=c title=x>c</p><p id=d title=x>d</p><p id=e title=y>e</p>", "cd"},
        {u".r{color:red}", u"<p id=a>a</p><p id=b class=q>b</p><p id=c class=r>c</p><p id=d class=r>d</p><p id=e>e</p>",
         "cd"},
        {u"p{color:blue}",
         u"<p id=a>a</p><p id=b style='color:red'>b</p><p id=c style='color:red'>c</p><p id=d>d</p><p id=e>e</p>", "bc"},
        {u"p:empty{color:red}", u"<p id=a>a</p><p id=b>b</p><p id=c></p><p id=d>d</p><p id=e>e</p>", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Sheet));
        auto d = ParseDocument(u"<html><head><style>" + UString(c.Sheet) + u"</style></head><body><div>" + c.Body +
                               u"</div></body></html>");
        for (const char16_t* id : {u"a", u"b", u"c", u"d", u"e"}) {
            // Each id is a single letter, so finding it in the Red string gives the expected
            // answer. All five elements are checked, those that must not be red too.
            const bool red = std::string(c.Red).find(char(id[0])) != std::string::npos;
            EXPECT_EQ(StyleOf(d.get(), id)->fTextColor == 0xFFFF0000u, red) << char(id[0]);
        }
    }
    // Declarations taken over from a sibling still count and generate for each element.
    auto d = ParseDocument(u"<style>div{counter-reset:n} p{counter-increment:n} p::after{content:counter(n)}</style>"
                           u"<div><p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p></div>");
    for (const char16_t* id : {u"a", u"b", u"c", u"d"}) {
        TElement* e = ById(d.get(), id);
        ASSERT_TRUE(e->After && e->After->Count() > 0) << char(id[0]);
        // The expected number comes from the letter: a is 1 and d is 4. A counter increment
        // skipped for a sibling would make the later numbers too small.
        EXPECT_EQ(e->After->GetNode(0)->Content(), rtl::IntToStr(int64_t(id[0] - u'a' + 1)));
    }
}

// Elements that join a styled tree are styled by the next restyle, also
// when they come in without their parent being told.
TEST(HtDocumentStyle, ARestyleStylesElementsNewToAStyledTree) {
    auto d = ParseDocument(u"<style>p{color:red} div div p{opacity:.5}</style><div><div id=deep><p>a</p></div></div>"
                           u"<div><div id=other><p>c</p></div></div>");
    TElement* deep = ById(d.get(), u"deep");
    TElement* added = d->CreateElement(u"p");
    // The three newcomers arrive in different ways: through Add, as parsed HTML, and through
    // AddNode, which is the one that does not tell the parent.
    deep->Add(added);
    deep->AddHTML(u"<p id=parsed>b</p>");
    TElement* quiet = d->CreateElement(u"p");
    ById(d.get(), u"other")->AddNode(quiet);
    // CalcStyle must find all of them by itself; a full restyle would prove nothing.
    d->CalcStyle(d->Styles.get());
    for (TElement* e : {added, quiet, ById(d.get(), u"parsed")}) {
        EXPECT_TRUE(e->StyleCalculated());
        EXPECT_EQ(e->GetStyle()->fTextColor, 0xFFFF0000u);
        // The opacity comes from a rule that needs two divs above the paragraph, so the elements
        // were matched at their real place in the tree.
        EXPECT_EQ(e->GetStyle()->fOpacity, 0.5f);
    }
}

TEST(HtElementStyle, FontAndBackgroundBrushFollowColourAndOpacity) {
    auto d = ParseDocument(u"<p id=e style='color:#102030; opacity:0.5; font-size:20px'>x</p>");
    TElementStyle* s = StyleOf(d.get(), u"e");
    THtFont* f = s->GetFont();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Color, 0xFF102030u);
    EXPECT_EQ(f->Opacity, 0.5f);
    EXPECT_EQ(f->Height, 20.0f);
    // Takes effect on the next call of GetFont, without a restyle. The brush made below still uses
    // the colour it is given, with the element's opacity as its alpha.
    d->DefaultColorOnly = true;
    EXPECT_EQ(s->GetFont()->Color, d->DefaultTextColor);
    EXPECT_EQ(s->CreateBGColorBrush(0xFF00FF00)->Color(), 0x8000FF00u);  // 127.5 rounds away from zero
    EXPECT_EQ(s->Surface(), d->Surface.get());
}

TEST(HtDocumentStyle, TheBookIsStyledFromItsSheets) {
    const std::filesystem::path dir = std::filesystem::path(QMT_BOOK_DIR);
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    // File names are looked up in the book's folder. A file that does not exist gives an empty
    // text, so the page loads without it.
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        const std::filesystem::path p = dir / rtl::Utf16ToUtf8(Url);
        return std::filesystem::exists(p) ? FileToStr(rtl::Utf8ToUtf16(p.string())) : UString();
    };
    d->LoadfromFile(rtl::Utf8ToUtf16((dir / "print.html").string()));
    int boring = 0, kbd = 0, breaks = 0;
    TCSSStyleSheet* breakSheet = nullptr;
    // Stays true only while each element with the page break style has the same sheet as the first
    // one found.
    bool oneBreakSheet = true;
    for (THtNode* n = d.get(); n; n = n->NextNode()) {
        auto* e = dynamic_cast<TElement*>(n);
        if (!e || e->IsText()) continue;
        if (e->TagType == htScript || e->TagType == htComment) {
            EXPECT_EQ(e->GetStyle()->fDisplay, dsNone);
            // Scripts and comments need only be hidden; the checks below do not apply to them.
            continue;
        }
        if (e->Tag().empty()) continue;
        EXPECT_TRUE(e->StyleCalculated()) << rtl::Utf16ToUtf8(e->Tag());
        if (e->HasClass(u"boring")) {
            ++boring;
            EXPECT_FLOAT_EQ(e->GetStyle()->fOpacity, 0.6f);
        }
        if (e->Tag() == u"kbd") {
            ++kbd;
            EXPECT_EQ(e->GetStyle()->fDisplay, dsInlineBlock);
            EXPECT_EQ(e->GetStyle()->Padding[0].GetPixels(), 4);
            EXPECT_EQ(e->GetStyle()->Padding[3].GetPixels(), 5);
            EXPECT_EQ(e->GetStyle()->VAlign, vaMiddle);
        }
        // The whole attribute text is compared, so a change of spacing or order in the book would
        // make the count below drop.
        if (e->GetAttribute(u"style") == u"break-before: page; page-break-before: always;") {
            ++breaks;
            if (!breakSheet) breakSheet = e->SelfStyleSheet;
            oneBreakSheet = oneBreakSheet && e->SelfStyleSheet == breakSheet;
            EXPECT_TRUE(e->Flags.Contains(efHasBorder));
        }
    }
    // This count and the 110 page breaks belong to the book as it stands, and have to be changed
    // along with its text. They show that the sheets reached the whole document and not just its
    // beginning.
    EXPECT_EQ(boring, 4683);
    EXPECT_GT(kbd, 0);
    EXPECT_EQ(breaks, 110);
    EXPECT_TRUE(oneBreakSheet);
    IHtNodeListPtr w = d->JQuery(u"#mdbook-search-wrapper", true);
    ASSERT_EQ(w->GetCount(), 1);
    auto* wrapper = dynamic_cast<TElement*>(w->GetNode(0));
    EXPECT_EQ(wrapper->GetStyle()->fDisplay, dsNone);
    // Walks everything below the hidden wrapper with a list of its own. The descendants may have
    // another display themselves, but none may count as visible under a hidden ancestor.
    std::vector<THtNode*> below{wrapper};
    while (!below.empty()) {
        THtNode* n = below.back();
        below.pop_back();
        if (auto* e = dynamic_cast<TElement*>(n)) {
            EXPECT_FALSE(e->Visible());
        }
        for (int32_t i = 0; i < n->Count(); ++i) below.push_back(n->GetNode(i));
    }
}

TEST(HtDocumentStyle, RefusedWhilePaintingAndRepaintOnlyMarks) {
    auto d = ParseDocument(u"<p id=e>x</p>");
    int32_t repaints = 0;
    d->OnRepaint = [&](rtl::TObject*) { ++repaints; };
    // While this is set, styles must not change under the painter: CalcStyle refuses and returns
    // false, and Repaint only leaves a mark without calling the handler.
    d->Painting = true;
    ById(d.get(), u"e")->AddCSS(u"color:red");
    EXPECT_FALSE(d->CalcStyle(d->Styles.get()));
    d->Repaint();
    EXPECT_TRUE(d->NeedRepaint);
    EXPECT_EQ(repaints, 0);
    d->Painting = false;
    // Outside painting the same call reaches the handler at once and clears the mark left before.
    d->Repaint();
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(d->NeedRepaint);
}

}  // namespace
TEST(HtElementStyle, RemCountsFromTheRootsSizeAcrossRestyles) {
    // The root's 62.5% of the usual 16 px gives 10, the body's 1.6rem is 16, and the paragraph's
    // 2em doubles that to 32.
    auto d = ParseDocument(u"<html><head><style>html{font-size:62.5%} body{font-size:1.6rem} p{font-size:2em}"
                           u"</style></head><body id=b><p id=p>x</p></body></html>");
    const double body = StyleOf(d.get(), u"b")->FontSize.GetFPixels();
    const double p = StyleOf(d.get(), u"p")->FontSize.GetFPixels();
    EXPECT_DOUBLE_EQ(body, 16);  // 1.6 of the root's 10 px
    EXPECT_DOUBLE_EQ(p, 32);
    // Sizes that were measured from the previous result instead of the root would grow or shrink
    // with each pass.
    for (int pass = 0; pass < 3; ++pass) {
        d->RecalcStyles();
        EXPECT_DOUBLE_EQ(StyleOf(d.get(), u"b")->FontSize.GetFPixels(), body) << pass;
        EXPECT_DOUBLE_EQ(StyleOf(d.get(), u"p")->FontSize.GetFPixels(), p) << pass;
    }
}

// The root binds its own background like any element; a colour written through var() is no colour to the
// style layer (custom properties are not part of it), so the root keeps none and the document's default
// background shows through, wherever the variable is defined.
TEST(HtDocumentStyle, RootBackgroundColourBindsDirectlyButNotThroughVar) {
    // Root and Body are the colours each must hold itself, where HtNoneColor means none was set. A
    // background is not inherited, so the body stays without one even when the root is white.
    struct Case {
        const char16_t* Style;
        uint32_t Root;
        uint32_t Body;
    } cases[] = {
        {u".light{background-color:#fff}", 0xFFFFFFFF, HtNoneColor},
        {u"html{background-color:rgb(255,255,255)}", 0xFFFFFFFF, HtNoneColor},
        {u"html{background-color:#ffffff} body{background-color:red}", 0xFFFFFFFF, 0xFFFF0000},
        {u".light{--bg:hsl(0,0%,100%)} html{background-color:var(--bg)}", HtNoneColor, HtNoneColor},
        {u"html{--bg:#fff; background-color:var(--bg)}", HtNoneColor, HtNoneColor},
        {u":root{--bg:rgb(255,255,255)} html{background-color:var(--bg)}", HtNoneColor, HtNoneColor},
        {u".light{--bg:#fff} body{background-color:var(--bg)}", HtNoneColor, HtNoneColor},
        {u"body{--bg:#fff; background-color:var(--bg)}", HtNoneColor, HtNoneColor},
    };
    for (const Case& c : cases) {
        // The root carries two classes, so a rule for .light applies to the html element itself.
        auto d = ParseDocument(u"<html lang=en class='light sidebar-visible'><head><style>" + UString(c.Style) +
                               u"</style></head><body id=b><p>x</p></body></html>");
        // The document's own style is the one that takes the rules for html.
        EXPECT_EQ(d->GetStyle()->Background()->Color, c.Root) << rtl::Utf16ToUtf8(c.Style);
        EXPECT_EQ(StyleOf(d.get(), u"b")->Background()->Color, c.Body) << rtl::Utf16ToUtf8(c.Style);
    }
}

}  // namespace qmt
