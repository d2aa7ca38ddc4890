#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "htmldraw.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::Laid;
using test::TextBody;
using test::TextDocument;
using test::TextIn;

// The text of the element d, prepared with its font and its runs sized.
TTextElement* PreparedText(THtDocument* D) {
    TTextElement* t = TextIn(ElementById(D, u"d"));
    if (!t) return nullptr;
    t->ApplyFont();
    t->PrepareText();
    t->CalcRuns();
    return t;
}

// "width" per visible run, "-" for a hidden one.
std::string RunWidths(const TTextElement* T) {
    std::string r;
    for (int32_t i = T->FirstVisibleRun; i <= T->LastVisibleRun; ++i) {
        const THtTextRun* run = T->Runs->GetRun(i);
        if (!r.empty()) r += ' ';
        r += run->Flags.Contains(trfHidden) ? std::string("-") : std::to_string(int(run->Width));
    }
    return r;
}

TEST(HtTextRuns, WhiteSpaceIsSizedByTheMode) {
    struct TCase {
        const char16_t* Mode;
        const char16_t* Text;
        const char* Widths;
    } cases[] = {
        // Collapsing: the first blank run is one space wide, the blank runs after it go.
        {u"normal", u"a  \n  b", "10 10 - - 10"},
        {u"nowrap", u"a \t b", "10 10 10"},
        // Preserved: every space counts.
        {u"pre", u"a  \n  b", "10 20 10 20 10"},
        {u"pre-wrap", u"a   b", "10 30 10"},
        // pre-line keeps the newline as a break; the spaces after it collapse into it.
        {u"pre-line", u"a  \n  b", "10 10 10 - 10"},
        // A no-break space is never collapsed.
        {u"normal", u"a\u00A0\u00A0b", "10 20 10"},
    };
    for (const TCase& c : cases) {
        auto d = TextDocument(TextBody + u"<div id=d style=\"white-space:" + UString(c.Mode) + u"\">" + c.Text +
                              u"</div>");
        TTextElement* t = PreparedText(d.get());
        ASSERT_TRUE(t);
        EXPECT_EQ(RunWidths(t), c.Widths) << rtl::Utf16ToUtf8(c.Mode) << " " << rtl::Utf16ToUtf8(c.Text);
    }
}

TEST(HtTextRuns, BlankRunsAtABlockBoundaryAreLeftOut) {
    auto d = TextDocument(TextBody + u"<div id=d>  a b  </div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    t->ApplyFont();
    t->PrepareText();
    t->TextFlags.Include(tfLeftIsBlock);
    t->TextFlags.Include(tfRightIsBlock);
    t->CalcRuns();
    EXPECT_EQ(t->FirstVisibleRun, 1);
    EXPECT_EQ(t->LastVisibleRun, 3);
    // Under pre nothing is trimmed.
    d = TextDocument(TextBody + u"<div id=d style=\"white-space:pre\">  a  </div>");
    t = TextIn(ElementById(d.get(), u"d"));
    t->ApplyFont();
    t->PrepareText();
    t->TextFlags.Include(tfLeftIsBlock);
    t->TextFlags.Include(tfRightIsBlock);
    t->CalcRuns();
    EXPECT_EQ(t->FirstVisibleRun, 0);
    EXPECT_EQ(t->LastVisibleRun, 2);
}

TEST(HtTextRuns, RunsAreMeasuredOnceWithTheFont) {
    auto d = TextDocument(TextBody + u"<div id=d>ab cde</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    t->PrepareText();  // no font yet: nothing measured
    EXPECT_EQ(t->Runs->GetRun(0)->Width, 0);
    EXPECT_TRUE(t->ApplyFont());
    EXPECT_EQ(t->Runs->GetRun(0)->Width, 20);
    EXPECT_EQ(t->Runs->GetRun(2)->Width, 30);
    // The same font again is no new lookup.
    EXPECT_FALSE(t->ApplyFont());
    ASSERT_TRUE(t->Font);
    EXPECT_EQ(t->Font->Height, 20);
}

TEST(HtTextRuns, WidthsAreMeasuredAgainWhenTheCanvasDoesNotKeepThem) {
    auto& cls = test::TTestCanvas::StaticClass();
    auto d = TextDocument(TextBody + u"<div id=d>ab</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    t->PrepareText();
    t->ApplyFont();
    const float scale = t->Font->Scale;
    // The cache answers the same font for another scale: looked up again, the same object.
    auto lookUpAgain = [&] {
        t->Runs->GetRun(0)->Width = 99;
        t->Font->Scale = scale + 1;
        const bool looked = t->ApplyFont();
        t->Font->Scale = scale;
        return looked;
    };
    EXPECT_TRUE(lookUpAgain());
    EXPECT_EQ(t->Runs->GetRun(0)->Width, 99);  // the canvas keeps widths: nothing measured
    cls.Flags.Exclude(hcfCacheTextWidth);
    EXPECT_TRUE(lookUpAgain());
    cls.ResetFlags();
    EXPECT_EQ(t->Runs->GetRun(0)->Width, 20);
    // A new canvas class drops the font; the next box pass looks it up.
    t->CanvasClassChanged();
    EXPECT_EQ(t->Font, nullptr);
}

TEST(HtTextRuns, TextWithoutAFontSizeTakesTheDocumentsDefault) {
    auto d = TextDocument(u"<p id=d>ab</p>");
    for (int pass = 0; pass < 2; ++pass) {
        TTextElement* t = TextIn(ElementById(d.get(), u"d"));
        t->ApplyFont();
        t->PrepareText();
        ASSERT_TRUE(t->Font);
        EXPECT_EQ(t->Font->Height, 16) << "pass " << pass;
        EXPECT_EQ(t->Runs->GetRun(0)->Width, 16);
        // A second parse resets the root's style to the same default.
        d->Parse(u"<p id=d>ab</p>", heUTF16, 0);
    }
}

TEST(HtTextRuns, FontColoursFollowTheStyleOrTheDocumentDefault) {
    auto d = TextDocument(TextBody + u"<div id=d style=\"color:#00ff00;opacity:0.5\">a</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    t->ApplyFont();
    EXPECT_EQ(t->Font->Color, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(t->Font->Opacity, 0.5f);
    d->DefaultColorOnly = true;
    d->DefaultTextColor = 0xFF123456;
    t->ApplyFont();
    EXPECT_EQ(t->Font->Color, 0xFF123456u);
    EXPECT_EQ(t->Font->TextDecorationColor, 0xFF123456u);
}

TEST(HtTextRuns, TextWidthClampsItsRange) {
    auto d = TextDocument(TextBody + u"<div id=d>abcdef</div>");
    TTextElement* t = PreparedText(d.get());
    const UString s = u"abcdef";
    struct TCase {
        int32_t First, Length;
        float Width;
    } cases[] = {
        {1, -1, 60},  // to the end
        {3, -1, 40},  {2, 3, 30},
        {5, 10, 20},  // past the end: only what is there
        {0, 2, 10},   // before the start: shortened
        {-5, 3, 0},   {7, 1, 0},   {9, -1, 0}, {2, 0, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(t->TextWidth(s, c.First, c.Length), c.Width) << c.First << "," << c.Length;
    EXPECT_EQ(t->TextWidth(UString(), 1, -1), 0);
    // Ideographs are measured by the canvas class even in a fixed-pitch font.
    EXPECT_EQ(t->TextWidth(u"a\u4E2Db", 1, -1), 30);
}

TEST(HtTextRuns, LineHeightIsNeverBelowTheFonts) {
    struct TCase {
        const char16_t* Value;
        float Height;
    } cases[] = {// "normal" is 1.2 times the font's line height
                  {u"normal", 30}, {u"40px", 40}, {u"2", 50}, {u"10px", 25}, {u"0.5", 25}};
    for (const TCase& c : cases) {
        auto d = TextDocument(u"<body style=\"margin:0;font-size:20px\"><div id=d style=\"line-height:" +
                              UString(c.Value) + u"\">a</div>");
        TTextElement* t = PreparedText(d.get());
        EXPECT_FLOAT_EQ(t->LineHeight(), c.Height) << rtl::Utf16ToUtf8(c.Value);
    }
}

// Every block of every text of D, hidden ones too: flags, place, width,
// characters and direction; and the border box of every element.
std::string TextLayout(THtDocument* D) {
    std::string r;
    for (THtNode* n = D; n; n = n->NextNode()) {
        const auto* t = dynamic_cast<const TTextElement*>(n);
        if (!t) {
            const auto* e = dynamic_cast<const TElement*>(n);
            if (e && e->BaseStyle())
                r += '{' + test::Num(e->BorderRect.Left) + ',' + test::Num(e->BorderRect.Top) + ' ' +
                     test::Num(e->BorderRect.Width()) + 'x' + test::Num(e->BorderRect.Height()) + '}';
            continue;
        }
        r += '[';
        for (int32_t i = 0; i < t->LineBlocks.Count(); ++i) {
            const THtLineBlock* b = t->LineBlocks.GetBlock(i);
            r += std::to_string(b->Flags.Bits()) + ':' + std::to_string(b->Start) + '+' + std::to_string(b->Count) +
                 '@' + test::Num(b->Left) + ',' + test::Num(b->Top) + 'w' + test::Num(b->Width) + 'b' +
                 std::to_string(int(b->Bidi)) + ' ';
        }
        r += ']';
    }
    return r + std::to_string(D->ContentHeight);
}

TEST(HtTextRuns, ARelayoutAfterAChangeLaysTextOutAsAFreshLayout) {
    // The runs keep their sizing across passes: whatever it depends on
    // changes the relayout exactly as it would a first layout.
    struct TCase {
        const char* Name;
        const char16_t* Before;
        std::function<void(THtDocument*)> Change;
        const char16_t* After;
        int32_t Width;
    } cases[] = {
        {"white-space", u"<div id=d>a   b \n c</div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"white-space:pre"); },
         u"<div id=d style=\"white-space:pre\">a   b \n c</div>", 800},
        {"font size", u"<div id=d>aa bb  cc</div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"font-size:40px"); },
         u"<div id=d style=\"font-size:40px\">aa bb  cc</div>", 800},
        {"text", u"<div id=d> aa bb </div>", [](THtDocument* D) { TextIn(ElementById(D, u"d"))->SetContent(u"  c  d e  "); },
         u"<div id=d>  c  d e  </div>", 800},
        {"block edge", u"<div><span id=s style=\"display:block\">x</span>  a b  </div>",
         [](THtDocument* D) { ElementById(D, u"s")->SetSelfStyle(u"display:inline"); },
         u"<div><span id=s style=\"display:inline\">x</span>  a b  </div>", 800},
        {"width", u"<div>aa bb  cc dd ee</div>", [](THtDocument*) {}, u"<div>aa bb  cc dd ee</div>", 45},
        // A text laid out as before after content that changed: the float's
        // widths come from the new content before it.
        {"text before", u"<div style=\"float:left\"><span id=s>aaaa</span> b c</div>",
         [](THtDocument* D) { TextIn(ElementById(D, u"s"))->SetContent(u"a"); },
         u"<div style=\"float:left\"><span id=s>a</span> b c</div>", 800},
        {"word-wrap", u"<div style=\"width:25px\"><div id=d style=\"float:left\">aaaa bb</div></div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"float:left;word-wrap:break-word"); },
         u"<div style=\"width:25px\"><div id=d style=\"float:left;word-wrap:break-word\">aaaa bb</div></div>", 800},
        {"owner white-space", u"<div id=d style=\"float:left\">aa <span style=\"white-space:normal\">bb cc</span></div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"float:left;white-space:nowrap"); },
         u"<div id=d style=\"float:left;white-space:nowrap\">aa <span style=\"white-space:normal\">bb cc</span></div>",
         30},
        {"vertical-align", u"<div>a <span id=s>b c</span></div>",
         [](THtDocument* D) { ElementById(D, u"s")->SetSelfStyle(u"vertical-align:super"); },
         u"<div>a <span id=s style=\"vertical-align:super\">b c</span></div>", 800},
        {"line height", u"<div>a <span id=s>b c</span></div>",
         [](THtDocument* D) { ElementById(D, u"s")->SetSelfStyle(u"font-size:30px"); },
         u"<div>a <span id=s style=\"font-size:30px\">b c</span></div>", 800},
        {"text-transform", u"<div id=d>ab cd</div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"text-transform:uppercase"); },
         u"<div id=d style=\"text-transform:uppercase\">ab cd</div>", 800},
        {"letter-spacing", u"<div id=d>ab cd</div>",
         [](THtDocument* D) { ElementById(D, u"d")->SetSelfStyle(u"letter-spacing:3px"); },
         u"<div id=d style=\"letter-spacing:3px\">ab cd</div>", 800},
        {"justified", u"<div style=\"text-align:justify;width:100px\">aa bb cc dd ee</div>", [](THtDocument*) {},
         u"<div style=\"text-align:justify;width:100px\">aa bb cc dd ee</div>", 800},
        // Line building gives neutral blocks the direction before them on
        // their line: at a line's start, the paragraph's.
        {"directions", u"<div style=\"direction:rtl\">ab (cd) \u05D0\u05D1, 12 (ef)</div>", [](THtDocument*) {},
         u"<div style=\"direction:rtl\">ab (cd) \u05D0\u05D1, 12 (ef)</div>", 30},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + c.Before);
        c.Change(d.get());
        d->CalcSize(c.Width, 0);
        auto fresh = TextDocument(TextBody + c.After);
        fresh->CalcSize(c.Width, 0);
        EXPECT_EQ(TextLayout(d.get()), TextLayout(fresh.get())) << c.Name;
    }
    // A relayout at another width puts the blocks of the pass before back by
    // each white-space mode's rules, those of a line break among them.
    for (const char16_t* mode : {u"normal", u"nowrap", u"pre", u"pre-line", u"pre-wrap"}) {
        const UString html =
            TextBody + u"<div style=\"white-space:" + UString(mode) + u"\">aa   bb \n cc<br>dd  ee ff</div>";
        auto d = Laid(html);
        d->CalcSize(45, 0);
        auto fresh = TextDocument(html);
        fresh->CalcSize(45, 0);
        EXPECT_EQ(TextLayout(d.get()), TextLayout(fresh.get())) << rtl::Utf16ToUtf8(mode);
    }
}

}  // namespace
}  // namespace qmt
