/*
 * Parses HTML into trees of TStyledHTMLNode and checks the repaired markup, the styles drawn from
 * attributes and sheets, and the searches and links within the tree. Most tests begin with
 * ParseStyled, whose result owns the whole tree; the node pointers taken from it are plain and die
 * with it. Tests that depend on sheet rules then run ComputeStyles, which fills in styles and
 * containers from the root downwards. The later tests replace styles or move nodes after that
 * step, to show that pointers between nodes are rebound.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <memory>
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// The returned node is an extra root above the markup, so the first tag of the text is its child
// 0. The caller owns it, and with it the tree.
std::unique_ptr<TStyledHTMLNode> ParseStyled(const UString& Html) {
    std::unique_ptr<TStyledHTMLNode> root(static_cast<TStyledHTMLNode*>(TStyledHTMLNode::StaticClass().Create()));
    root->Parse(Html);
    return root;
}

// Gives null both when nothing matches and when the match is not a styled node, so callers that
// expect a miss have to test the result.
TStyledHTMLNode* First(TStyledHTMLNode* Root, const UString& Query) {
    IHtNodeListPtr l = Root->GetJQueryList(Query, true);
    return l->GetCount() ? dynamic_cast<TStyledHTMLNode*>(l->GetNode(0)) : nullptr;
}

// A small cascade: the document sheet, then the node's inline sheet, in weight order.
void ComputeStyles(TStyledHTMLNode* Root, const TCSSStyleSheet& Sheet) {
    // A parent must be reached before its children, because Inherit below copies from a parent
    // style that has to be finished.
    for (THtNode* n = Root; n; n = n->NextNode()) {
        auto* e = dynamic_cast<TStyledHTMLNode*>(n);
        if (!e) continue;
        if (!e->fStyle) e->CreateStyle();
        // Reset comes before Inherit; the other way round it would wipe out the inherited values.
        e->fStyle->Reset();
        if (TStyledHTMLNode* p = e->StyledParent(); p && p->fStyle) e->fStyle->Inherit(*p->fStyle);
        TCSSWeightList wl;
        Sheet.GetElementSelectors(e, &wl, {}, cmScreen, 1000, 1000);
        // Declared outside the if so that a sheet built here stays alive until the values
        // collected in wl have been applied. A sheet the node already has is only borrowed and is
        // not put in own.
        std::unique_ptr<TCSSStyleSheet> own;
        const TCSSStyleSheet* self = e->SelfStyleSheet;
        if (!self) {
            own.reset(e->MakeSelfStyleSheet());
            self = own.get();
        }
        // The inline sheet adds to the same list as the document sheet, so weight alone decides
        // between them. Values are applied from the front of that list, and a later one overwrites
        // an earlier one for the same property.
        self->GetElementSelectors(e, &wl, {}, cmScreen, 1000, 1000);
        for (int32_t i = 0; i < wl.Count(); ++i) e->fStyle->ApplyCSSValue(*wl.GetValue(i));
        // The container depends on display and position, so it is looked up only after the node's
        // values are in place; by then its ancestors are done too.
        e->FindContainer();
    }
}

}  // namespace

// --- Implied end tags

struct RepairCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* Name;
    const char16_t* Html;
    // The text after serialising, in which end tags the parser supplied are written out.
    const char16_t* Expected;
};

class TagRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(TagRepair, ParsesAndSerialises) {
    auto root = ParseStyled(GetParam().Html);
    // Reading the root's inner markup leaves out the extra root and compares just what was parsed.
    EXPECT_EQ(root->InnerHTML(), UString(GetParam().Expected));
}

// The pairs show where an implied end stops. A div closes an open p in its own cell, but not one
// outside the table around it. An li closes the previous li only inside a list; without one it
// nests. Content that may not stand in a row ends the table and takes the following cell along
// with it. A second html or body inside the document is kept but renamed with a leading x, so that
// only the outer pair counts as the real one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagRepair,
    ::testing::Values(
        RepairCase{"DivClosesParagraphInSameCell", u"<table><tr><td><p>a<div>b</div></td></tr></table>",
                   u"<table><tr><td><p>a</p><div>b</div></td></tr></table>"},
        RepairCase{"DivKeepsParagraphOutsideTable", u"<p>a<table><tr><td><div>b</div></td></tr></table></p>",
                   u"<p>a<table><tr><td><div>b</div></td></tr></table></p>"},
        RepairCase{"CellAfterCell", u"<table><tr><td>a<td>b</tr></table>",
                   u"<table><tr><td>a</td><td>b</td></tr></table>"},
        RepairCase{"ItemAfterItem", u"<ul><li>a<li>b</ul>", u"<ul><li>a</li><li>b</li></ul>"},
        RepairCase{"ItemWithoutListNests", u"<li>a<li>b", u"<li>a<li>b</li></li>"},
        RepairCase{"RowStaysInTable", u"<table><tr><td>a</td></tr></table>",
                   u"<table><tr><td>a</td></tr></table>"},
        RepairCase{"SpanInRowGoesAfterTable", u"<table><tr><span>x</span><td>a</td></tr></table>",
                   u"<table><tr></tr></table><span>x</span><td>a</td>"},
        RepairCase{"TableInTableClosesIt", u"<table><table></table>", u"<table></table><table></table>"},
        RepairCase{"BodyClosesHead", u"<html><head><title>t</title><body>x</body></html>",
                   u"<html><head><title>t</title></head><body>x</body></html>"},
        RepairCase{"HeadEndsAtContent", u"<head><meta name=\"a\"><div>x</div>",
                   u"<head><meta name=\"a\"/></head><div>x</div>"},
        RepairCase{"OptionAfterOption", u"<select><option>a<option>b</select>",
                   u"<select><option>a</option><option>b</option></select>"},
        RepairCase{"GroupClosesOptionAndGroup",
                   u"<select><optgroup><option>a<optgroup><option>b</select>",
                   u"<select><optgroup><option>a</option></optgroup><optgroup><option>b</option></optgroup></select>"},
        RepairCase{"DefinitionItems", u"<dl><dt>a<dd>b</dl>", u"<dl><dt>a</dt><dd>b</dd></dl>"},
        RepairCase{"NestedBodyAndHtml", u"<html><body><div><html><body>x</body></html></div></body></html>",
                   u"<html><body><div><xhtml><xbody>x</xbody></xhtml></div></body></html>"},
        RepairCase{"ColourTag", u"<c:blue>x</c:blue>y", u"<span>x</span>y"}),
    [](const auto& I) { return std::string(I.param.Name); });

// The part of the tag after the colon becomes a colour declaration in the virtual style, which is
// kept apart from the style attribute.
TEST(StyledNode, ColourTagBecomesASpanWithColour) {
    auto root = ParseStyled(u"<c:blue>x</c:blue>");
    auto* s = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Tag(), u"span");
    EXPECT_EQ(s->VirtualSelfStyle(), u"color:blue;");
}

// --- Presentational attributes and the inline sheet

TEST(StyledNode, PresentationalAttributes) {
    // Attributes are turned into CSS text. Font sizes go through a table of steps, so 1 gives 10px
    // and +2 gives 24px, and of several faces only the first is used. Some attributes depend on
    // the tag: leftmargin counts on body but not on div, and a centred table yields no text-align.
    // A valign word that is not known yields nothing rather than an invalid declaration.
    struct {
        const char16_t* Html;
        const char16_t* Virtual;
    } cases[] = {
        {u"<font size=\"+2\">x</font>", u"font-size:24px;"},
        {u"<font size=\"1\">x</font>", u"font-size:10px;"},
        {u"<font face=\"Arial, Helvetica\">x</font>", u"font-family:'Arial';"},
        {u"<div align=\"center\">x</div>", u"text-align:xcenter;"},
        {u"<table align=\"center\"></table>", u""},
        {u"<div bgcolor=\"red\">x</div>", u"background-color:red;"},
        {u"<div background=\"a.png\">x</div>", u"background-image:url(\"a.png\");"},
        {u"<td valign=\"top\">x</td>", u"vertical-align:top;"},
        {u"<td valign=\"nowhere\">x</td>", u""},
        {u"<textarea wrap=\"soft\"></textarea>", u"white-space:pre-wrap;"},
        {u"<div dir=\"RTL\">x</div>", u"direction:rtl;"},
        {u"<img width=\"20\">", u"width:20;"},
        {u"<body leftmargin=\"3\">x</body>", u"margin-left:3px;"},
        {u"<div leftmargin=\"3\">x</div>", u""},
    };
    for (auto& c : cases) {
        auto root = ParseStyled(c.Html);
        auto* s = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->VirtualSelfStyle(), UString(c.Virtual)) << rtl::Utf16ToUtf8(c.Html);
    }
}

// No cascade is run here: parsing alone must carry these attributes into the node's style. The
// value thXCenter is the form that Inherit later passes on as plain centring.
TEST(StyledNode, FaceSetsFontNameAndAlignSetsHAlign) {
    auto root = ParseStyled(u"<font face=\"Arial, Helvetica\">x</font><div align=\"center\"></div>");
    auto* f = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(1));
    EXPECT_EQ(f->fStyle->FontName, u"Arial");
    EXPECT_EQ(d->fStyle->HAlign, thXCenter);
}

// Three colours compete for one property. Green from the sheet loses to blue from the style
// attribute, and that loses to red from bgcolor.
TEST(StyledNode, PresentationalColourBeatsStyleAttributeAndSheet) {
    TCSSStyleSheet sheet;
    sheet.Parse(u"div{background-color:green}");
    auto root = ParseStyled(u"<div bgcolor=\"red\" style=\"background-color:blue\">x</div>");
    ComputeStyles(root.get(), sheet);
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    EXPECT_EQ(d->fStyle->Background()->Color, 0xFFFF0000u);
}

// Calling AddCSS reverses the rank of the attribute colour. The first div then shows the blue of
// its style attribute, and the second, which has no such attribute, the green of the sheet; in
// neither does red win.
TEST(StyledNode, AddCSSMakesPresentationalHintsLoseToEverything) {
    TCSSStyleSheet sheet;
    sheet.Parse(u"div{background-color:green}");
    auto root = ParseStyled(u"<div bgcolor=\"red\" style=\"background-color:blue\">x</div><div bgcolor=\"red\">y</div>");
    auto* a = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    auto* b = dynamic_cast<TStyledHTMLNode*>(root->GetNode(1));
    // The colour added is beside the point, since only backgrounds are checked; what matters is
    // that AddCSS builds the node's own sheet and sets efSelfStyleProcessed.
    a->AddCSS(u"color:black");
    b->AddCSS(u"color:black");
    EXPECT_TRUE(a->Flags.Contains(efSelfStyleProcessed));
    ComputeStyles(root.get(), sheet);
    EXPECT_EQ(a->fStyle->Background()->Color, 0xFF0000FFu);
    EXPECT_EQ(b->fStyle->Background()->Color, 0xFF008000u);
}

TEST(StyledNode, AddVirtualCSSReplacesSameProperties) {
    auto root = ParseStyled(u"<div>x</div>");
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    d->AddVirtualCSS2(u"color", u"red");
    d->AddVirtualCSS2(u"color", u" ");
    d->AddVirtualCSS(u"margin-top:2px;color:blue");
    EXPECT_EQ(d->VirtualSelfStyle().find(u"red"), UString::npos);
    EXPECT_NE(d->VirtualSelfStyle().find(u"color:blue"), UString::npos);
    // The argument had no closing semicolon, yet the stored text ends with one, so that the next
    // declaration can be appended directly.
    EXPECT_EQ(d->VirtualSelfStyle().back(), u';');
}

TEST(StyledNode, ClearCSSAndStyleAttributeRewrite) {
    auto root = ParseStyled(u"<div style=\"color:red\">x</div>");
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    // With true as the second argument the change is also written back to the style attribute's
    // text, which SelfStyle returns; the sheet and the text then agree.
    d->AddCSS(u"margin-top:3px", true);
    EXPECT_NE(d->SelfStyle().find(u"margin-top"), UString::npos);
    d->ClearCSS(u"color", true);
    EXPECT_EQ(d->SelfStyle().find(u"color"), UString::npos);
    EXPECT_TRUE(d->SelfStyleSheet->ValuebyName(u"color").empty());
    // Sheet and flag must go together: a flag left set without a sheet would claim that the inline
    // style had already been processed.
    d->ClearSelfStyleSheet();
    EXPECT_EQ(d->SelfStyleSheet, nullptr);
    EXPECT_FALSE(d->Flags.Contains(efSelfStyleProcessed));
}

TEST(StyledNode, ClearCSSRemovesAPropertyAddedAmongOthers) {
    auto root = ParseStyled(u"<div>x</div>");
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    for (const char16_t* css : {u"color:red", u"margin:1px", u"padding:2px", u"color:blue"}) d->AddCSS(css, true);
    // Four additions leave three declarations, because the second colour replaces the first in its
    // place. The rewritten text joins them with a semicolon and two spaces.
    EXPECT_EQ(d->SelfStyle(), u"color:blue;  margin:1px;  padding:2px;");
    d->ClearCSS(u"padding", true);
    EXPECT_TRUE(d->SelfStyleSheet->ValuebyName(u"padding").empty());
    EXPECT_EQ(d->SelfStyle(), u"color:blue;  margin:1px;");
    // An empty document sheet leaves the inline sheet as the source of the values, so a padding of
    // 0 shows that the removed declaration no longer takes part in the cascade.
    ComputeStyles(root.get(), TCSSStyleSheet());
    EXPECT_EQ(d->fStyle->Padding[0].GetPixels(), 0);
    EXPECT_EQ(d->fStyle->Margin[0].GetPixels(), 1);
    EXPECT_EQ(d->fStyle->TextColor(), 0xFF0000FFu);
}

// A sheet may serve several nodes at once, so a node must take a sheet of its own before it
// changes anything. The shared one lives on the stack here, which means that a node trying to
// delete it would corrupt memory.
TEST(StyledNode, SharedSheetIsNeverChangedOrFreed) {
    TCSSStyleSheet shared;
    shared.Parse(u"*{color:red}", int32_t(CSSImportantWeight));
    // A counter above zero marks the sheet as one that others hold, and this is what stops the
    // node from editing or deleting it.
    shared.RefCounter = 1;
    {
        // The tree sits in an inner block so that its nodes are destroyed while the shared sheet
        // still exists.
        auto root = ParseStyled(u"<div style=\"color:red\">x</div>");
        auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
        d->SelfStyleSheet = &shared;
        d->AddCSS(u"margin-top:1px");
        EXPECT_NE(d->SelfStyleSheet, &shared);
        // What is dropped here is the private sheet made by AddCSS, before the shared one is put
        // in again for the removal case.
        d->ClearSelfStyleSheet();
        d->SelfStyleSheet = &shared;
        d->ClearCSS(u"color");
        EXPECT_NE(d->SelfStyleSheet, &shared);
        d->ClearSelfStyleSheet();
        d->SelfStyleSheet = &shared;  // the node lets a shared sheet go
    }
    // The colour was cleared on the node, but only in its private sheet; the shared rule still has
    // it.
    EXPECT_FALSE(shared.ValuebyName(u"color").empty());
}

// --- Classes

TEST(StyledNode, ClassesAndHashes) {
    auto root = ParseStyled(u"<div class=\"ab\">x</div><p class=\" One  two \">y</p>");
    auto* d = dynamic_cast<TStyledHTMLNode*>(root->GetNode(0));
    auto* p = dynamic_cast<TStyledHTMLNode*>(root->GetNode(1));
    // Names are compared whole, so a is not found in ab.
    EXPECT_FALSE(d->HasClass(u"a"));
    EXPECT_TRUE(d->HasClass(u"ab"));
    // Class text is split at runs of blanks and lower-cased, so " One  two " gives one and two.
    // The hash is taken from the lower-case form and has to be worked out the same way wherever
    // names are compared by it.
    ASSERT_EQ(p->CSSClasses().size(), 2u);
    EXPECT_EQ(p->CSSClasses()[0].s, u"one");
    EXPECT_EQ(p->CSSClasses()[0].hash, RSHash(u"one"));
    EXPECT_TRUE(p->MultiClass());
    d->AddClass(u"a");
    EXPECT_EQ(d->StyleClass(), u"ab a");
    // Adding a class that is already there changes nothing, so one removal is enough to get rid of
    // it.
    d->AddClass(u"a");
    EXPECT_EQ(d->StyleClass(), u"ab a");
    // HasClass takes its argument as it stands, and since the stored names are lower case A is not
    // found. RemoveClass ignores case, so the same A removes a.
    EXPECT_FALSE(d->HasClass(u"A"));
    d->RemoveClass(u"A");
    EXPECT_EQ(d->StyleClass(), u"ab");
    EXPECT_FALSE(d->MultiClass());
    ASSERT_EQ(d->CSSClasses().size(), 1u);
}

// --- Lists, counters, numerals

TEST(StyledNode, RomanNumeralsAndCounterText) {
    // 1994 is put together from M, CM, XC and IV. Roman numerals have no zero or negative numbers,
    // and those give an empty text.
    EXPECT_EQ(TStyledHTMLNode::IntToRoman(1994), u"MCMXCIV");
    EXPECT_EQ(TStyledHTMLNode::IntToRoman(0), u"");
    EXPECT_EQ(TStyledHTMLNode::IntToRoman(-3), u"");
    EXPECT_EQ(TStyledHTMLNode::ListCountertoString(lstLowerRoman, 4), u"iv");
    EXPECT_EQ(TStyledHTMLNode::ListCountertoString(lstUpperAlpha, 2), u"B");
    // The letter is found by counting on from a: 26 places further is the brace that follows z.
    EXPECT_EQ(TStyledHTMLNode::ListCountertoString(lstLowerLatin, 27), u"{");  // no wrapping
    EXPECT_EQ(TStyledHTMLNode::ListCountertoString(lstDecimal, 12), u"12");
}

TEST(StyledNode, OrderedListMarkerCountsFromStart) {
    TCSSStyleSheet sheet;
    sheet.Parse(u"ol{display:block;list-style-type:decimal} li{display:list-item} ul{display:block}");
    auto root = ParseStyled(u"<ol start=\"5\"><li>a</li><li>b</li><li>c</li></ol><ul><li>d</li></ul>");
    // The marker depends on display and list-style-type, which come from the sheet, so styles must
    // be computed before the text is asked for.
    ComputeStyles(root.get(), sheet);
    IHtNodeListPtr items = root->GetJQueryList(u"li", false);
    ASSERT_EQ(items->GetCount(), 4);
    auto* third = dynamic_cast<TStyledHTMLNode*>(items->GetNode(2));
    auto* bullet = dynamic_cast<TStyledHTMLNode*>(items->GetNode(3));
    const UString t = third->InnerText();
    // The third item of a list that starts at 5 gets 5 + 2 = 7. The line break before it comes
    // from the item starting a new line, and makes the compared prefix five characters long.
    EXPECT_EQ(t.substr(0, 5), u"\r\n7. ") << rtl::Utf16ToUtf8(t);
    EXPECT_EQ(bullet->InnerText().substr(0, 4), u"\r\n* ");
}

// The list's text numbers its items as each alone would; a nested list
// numbers its own, and texts and comments between items count for nothing.
TEST(StyledNode, ListTextNumbersItemsAsTheyStandAlone) {
    TCSSStyleSheet sheet;
    sheet.Parse(u"ol{display:block;list-style-type:decimal} li{display:list-item}");
    auto root = ParseStyled(u"<ol><li>a</li> <li>b<ol><li>x</li><!--c--><li>y</li></ol></li><li>c</li></ol>");
    ComputeStyles(root.get(), sheet);
    THtmlNode* list = root->FindNode(u"ol");
    ASSERT_TRUE(list);
    UString alone;
    // The loop takes in the blank text between the items as well, since the whole list's text
    // contains it too.
    for (int32_t i = 0; i < list->Count(); ++i) alone += list->GetNode(i)->InnerText();
    const UString whole = list->InnerText();
    EXPECT_EQ(whole, alone) << rtl::Utf16ToUtf8(whole);
    // The inner list starts again at 1, and c still gets 3 after it, so the outer count is neither
    // advanced nor lost while the inner items are numbered.
    for (const char16_t* marker : {u"1. a", u"2. b", u"1. x", u"2. y", u"3. c"})
        EXPECT_NE(whole.find(marker), UString::npos) << rtl::Utf16ToUtf8(marker) << " in " << rtl::Utf16ToUtf8(whole);
}

TEST(StyledNode, CountersResetAndIncrementUpTheTree) {
    auto root = ParseStyled(u"<div><p><span>x</span></p></div>");
    auto* div = First(root.get(), u"div");
    auto* span = First(root.get(), u"span");
    TCSSParser parser(u"a{counter-reset: sec 4}", true);
    ASSERT_TRUE(parser.NextSection());
    TCSSTokenSequence TS;
    // The token sequence is given the address of a value inside the parser's section, so the
    // parser has to stay alive while it is used.
    TS.Init(&parser.Section->Values[0].Value);
    div->ResetCSSCounter(TS);
    EXPECT_TRUE(div->Flags.Contains(efHasCounters));
    // The increment is made on the span, which has no counters, and climbs to the div that reset
    // sec: 4 + 1 = 5. For none, a name that was not reset, the climb finds nothing and creates no
    // counter.
    span->IncrementCSSCounter(u"sec");
    span->IncrementCSSCounter(u"none");
    ASSERT_EQ(div->Counters.size(), 1u);
    EXPECT_EQ(div->Counters[0].Value, 5);
}

// --- Queries and tree tests

TEST(StyledNode, QueriesInDocumentOrder) {
    auto root = ParseStyled(u"<div id=\"a\"><p class=\"x\" id=\"b\"></p></div><p class=\"x\" id=\"c\"></p>");
    // Results follow the document and not the order of the selectors: #a is written last but
    // stands first in the tree.
    IHtNodeListPtr all = root->GetJQueryList(u"p.x, #a", false);
    ASSERT_EQ(all->GetCount(), 3);
    EXPECT_EQ(all->GetNode(0)->Id(), u"a");
    EXPECT_EQ(all->GetNode(1)->Id(), u"b");
    EXPECT_EQ(First(root.get(), u".x")->Id(), u"b");
    // A query that cannot be parsed gives an empty list, not null, so the count can be read
    // without a check.
    EXPECT_EQ(root->GetJQueryList(u"{{", false)->GetCount(), 0);
    int32_t seen = 0;
    // Clearing Go ends the search, so the callback sees one of the two matching paragraphs.
    root->JQuery(u"p", [&](THtNode*, bool& Go) {
        ++seen;
        Go = false;
    });
    EXPECT_EQ(seen, 1);
}

// The ids show which ancestor or sibling decides a match. In "div > p" only c and d have a div
// directly above them, while b sits in the section. "div p + ul p" finds e because its ul directly
// follows a p inside a div. In a list such as ".c3 p, ul p" the half that matches nothing does not
// harm the other.
TEST(StyledNode, QueriesNamingAncestorsFindWhatTheyMatch) {
    auto root = ParseStyled(u"<div class=c1 id=a><section><p id=b>x</p></section><p id=c>y</p></div>"
                            u"<div class=c2><p id=d>z</p><ul><li><p id=e>w</p></li></ul></div><p id=f>v</p>");
    struct Case {
        const char16_t* Query;
        const char16_t* Ids;
    } cases[] = {
        {u".c1 p", u"b c"},          {u".c2 p", u"d e"},   {u"div > p", u"c d"},      {u"#a section p", u"b"},
        {u".c3 p, ul p", u"e"},      {u"li > p", u"e"},    {u"div p + ul p", u"e"},   {u"p", u"b c d e f"},
        {u"section ~ p", u"c"},      {u"span p", u""},     {u".c1 > section > p", u"b"},
    };
    for (const Case& c : cases) {
        IHtNodeListPtr l = root->GetJQueryList(c.Query, false);
        UString ids;
        for (int32_t i = 0; i < l->GetCount(); ++i) ids += (i ? u" " : u"") + l->GetNode(i)->Id();
        EXPECT_EQ(ids, UString(c.Ids)) << rtl::Utf16ToUtf8(c.Query);
    }
    // From a node inside the tree the ancestors above it count too.
    TStyledHTMLNode* section = First(root.get(), u"section");
    ASSERT_TRUE(section);
    // Only b is found: the .c1 that satisfies the selector lies above the section, but the results
    // come from inside it, so c is not among them.
    EXPECT_EQ(section->GetJQueryList(u".c1 p", false)->GetCount(), 1);
}

TEST(StyledNode, ContainersAndBlockTests) {
    TCSSStyleSheet sheet;
    sheet.Parse(u"div{display:block} .abs{position:absolute} .rel{position:relative} .fl{float:left}"
                u" .ib{display:inline-block} .ov{overflow:hidden}");
    auto root = ParseStyled(
        u"<div id=\"d\" class=\"rel\"><span id=\"s\"><b id=\"in\">x</b></span><i class=\"abs\" id=\"a\"></i>"
        u"<div class=\"ov\" id=\"o\"></div><span class=\"ib\" id=\"ib\"></span></div>");
    // This call also sets Container on the nodes, which the checks below read.
    ComputeStyles(root.get(), sheet);
    auto* d = First(root.get(), u"#d");
    // The b stands in an inline span, which cannot be a container, so the search goes on to the
    // block d. The root has nothing above it and is its own container.
    EXPECT_EQ(First(root.get(), u"#in")->Container, d);
    EXPECT_EQ(First(root.get(), u"#a")->Container, d);
    EXPECT_EQ(root->Container, root.get());
    EXPECT_TRUE(d->IsBlock());
    EXPECT_FALSE(First(root.get(), u"#s")->IsBlock());
    EXPECT_TRUE(First(root.get(), u"#ib")->IsBlockOrInlineBlock());
    // Being a block is not enough for IsBlockContainer: overflow: hidden makes #o one, while the
    // relatively positioned d is none. That is why BlockContainer, asked from #in, passes d and
    // ends at the root.
    EXPECT_TRUE(First(root.get(), u"#o")->IsBlockContainer());
    EXPECT_FALSE(d->IsBlockContainer());
    EXPECT_TRUE(d->IsAbsoluteContainer());
    EXPECT_TRUE(First(root.get(), u"#a")->OutofFlow());
    EXPECT_EQ(First(root.get(), u"#in")->NearestBlockParent(), d);
    EXPECT_EQ(First(root.get(), u"#in")->BlockContainer(), root.get());
    EXPECT_EQ(First(root.get(), u"#in")->RootNodeElement(), root.get());
}

TEST(StyledNode, SetFlagUpAndDown) {
    auto root = ParseStyled(u"<div><p><b>x</b></p></div>");
    auto* p = First(root.get(), u"p");
    auto* b = First(root.get(), u"b");
    // The trues after the value carry the flag to the ancestors and to the descendants, so both
    // the root and b receive it.
    p->SetFlag(efDrawn, true, true, true);
    EXPECT_TRUE(root->Flags.Contains(efDrawn));
    EXPECT_TRUE(b->Flags.Contains(efDrawn));
    // Clearing is also asked to go downwards, but p passed as the last argument holds it at p, and
    // b keeps the flag.
    p->SetFlag(efDrawn, false, false, true, p);
    EXPECT_FALSE(p->Flags.Contains(efDrawn));
    EXPECT_TRUE(b->Flags.Contains(efDrawn));
}

TEST(StyledNode, NonEmptyChildrenSkipNothing) {
    auto root = ParseStyled(u"<div><b>x</b> <i>y</i></div>");
    auto* d = First(root.get(), u"div");
    // The blank text between the two elements is itself a child, but it is neither first nor last
    // and so does not show up here.
    EXPECT_EQ(d->FirstNonEmptyChild()->Tag(), u"b");
    EXPECT_EQ(d->LastNonEmptyChild()->Tag(), u"i");
}

// --- Percentage bases follow a node that moves

TEST(StyledNode, AChildsFontSizeFollowsWhenTheParentsStyleIsReplaced) {
    struct Case {
        const char16_t* ChildSize;
        int32_t Expected;  // after the parent's style is replaced by one of 10px, then taken away
    } cases[] = {{u"150%", 15}, {u"1.5em", 15}};
    for (const Case& c : cases) {
        auto root = ParseStyled(u"<div style=\"font-size:20px\"><p style=\"font-size:" + UString(c.ChildSize) +
                                u"\">x</p></div>");
        ComputeStyles(root.get(), TCSSStyleSheet());
        TStyledHTMLNode* div = First(root.get(), u"div");
        TStyledHTMLNode* p = First(root.get(), u"p");
        ASSERT_TRUE(div && p && p->fStyle);
        // The starting point is 1.5 times the parent's 20.
        EXPECT_EQ(p->fStyle->FontSize.GetPixels(), 30);
        div->CreateStyle();  // the old style, which the size was measured against, is freed
        // The cascade is not run again, so the new size is set by hand. The child must already be
        // reading it through a rebound pointer: 1.5 times 10 gives 15.
        div->fStyle->IntFontSize = 10;
        EXPECT_EQ(p->fStyle->FontSize.GetPixels(), c.Expected) << rtl::Utf16ToUtf8(c.ChildSize);
        auto* replacement = new TBaseElementStyle();
        replacement->IntFontSize = 10;
        // The node takes over the replacement, which is not deleted here, and the child's size
        // must now be measured against this third style.
        div->SetBaseStyle(replacement);
        EXPECT_EQ(p->fStyle->FontSize.GetPixels(), c.Expected) << rtl::Utf16ToUtf8(c.ChildSize);
        div->SetBaseStyle(nullptr);  // measured against the p's own size now
        (void)p->fStyle->FontSize.GetPixels();
    }
}

TEST(StyledNodeMove, PercentageBasesAreReboundWhenTheOldContainerIsFreed) {
    auto root = ParseStyled(u"<div id=a><p style=\"width:50%\">x</p></div><div id=b></div>");
    ComputeStyles(root.get(), *HTML4StyleSheet());  // divs are blocks there
    TStyledHTMLNode* a = First(root.get(), u"#a");
    TStyledHTMLNode* b = First(root.get(), u"#b");
    TStyledHTMLNode* p = First(root.get(), u"p");
    ASSERT_TRUE(a && b && p && p->fStyle);
    ASSERT_EQ(p->Container, a);
    // This binds the width to the address of a's inner width, so the 200 set afterwards is seen
    // without binding again.
    p->fStyle->SetPointers();  // the width's base is a's inner width now
    a->InnerWidth = 200;
    b->InnerWidth = 400;
    // Reset makes the measure work out its pixels anew instead of returning an earlier result: 50%
    // of 200 is 100.
    p->fStyle->Width.Reset();
    EXPECT_EQ(p->fStyle->Width.GetPixels(), 100);

    a->MoveChildrento(b, -1);
    // The child has to be out of a before this, or it would be freed along with it. Since a no
    // longer exists afterwards, both the container and the width's base must already point at b.
    root->DeleteChild(a);  // p's old base goes with it
    EXPECT_EQ(p->Container, b);
    p->fStyle->Width.Reset();
    // Half of b's 400, reached without another call to ComputeStyles or SetPointers.
    EXPECT_EQ(p->fStyle->Width.GetPixels(), 200);
}
