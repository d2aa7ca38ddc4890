/*
 * Checks how a text element turns its stored content into the text it shows, and which style and
 * container it works with. Tests lay hold of a text through its parent element and its index, then
 * call PrepareText, which applies text-transform or asks the document's handler for a template's
 * value. The source stays readable through Content or Template while GetText gives the result. The
 * tfTextPrepared flag records that this was done, and new content clears it.
 */
#include <gtest/gtest.h>
#include "htmldraw.h"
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

// Equal lengths let a character position mean the same in the source and in the shown text. That
// is why ß stays as it is under uppercase, where SS would add a unit. For capitalize, a word
// begins after any of the spaces in the sample, the no-break space included.
TEST(HtTextDisplay, TextTransformKeepsTheLength) {
    struct TCase {
        const char16_t* Transform;
        const char16_t* Node;
        const char16_t* Display;
    } cases[] = {
        {u"uppercase", u"straße", u"STRAßE"},
        {u"lowercase", u"STRAßE Ǆ", u"straße ǆ"},
        {u"capitalize", u"an apple  a\u00A0day", u"An Apple  A\u00A0Day"},
        {u"none", u"MiXed", u"MiXed"},
        // Units outside the basic plane map as pairs and keep their length.
        {u"uppercase", u"\U00010428x", u"\U00010400X"},
    };
    for (const TCase& c : cases) {
        auto d = TextDocument(TextBody + u"<div id=d style=\"text-transform:" + UString(c.Transform) + u"\">" +
                              c.Node + u"</div>");
        TTextElement* t = TextIn(ElementById(d.get(), u"d"));
        ASSERT_TRUE(t);
        t->PrepareText();
        EXPECT_EQ(t->GetText(), c.Display) << rtl::Utf16ToUtf8(c.Transform);
        // The transform works on a copy for display; the node keeps its own spelling.
        EXPECT_EQ(t->Content(), c.Node);
        EXPECT_TRUE(t->TextFlags.Contains(tfTextPrepared));
    }
}

TEST(HtTextDisplay, ALineBreakIsOneLineFeedUnderPreLine) {
    auto d = TextDocument(TextBody + u"<div id=d style=\"white-space:pre\">a<br>b</div>");
    // The break counts as a text of its own, so index 1 lies between a and b.
    TTextElement* br = TextIn(ElementById(d.get(), u"d"), 1);
    ASSERT_TRUE(br);
    EXPECT_TRUE(br->IsLineBreak());
    EXPECT_EQ(br->Content(), u"\n");
    EXPECT_FALSE(br->Empty);
    // The break differs from its surroundings: the text beside it keeps the pre of the div.
    EXPECT_EQ(br->WhiteSpace(), wsPreLine);
    EXPECT_EQ(TextIn(ElementById(d.get(), u"d"), 0)->WhiteSpace(), wsPre);
}

TEST(HtTextDisplay, TextSharesItsParentsStyle) {
    auto d = TextDocument(TextBody + u"<div id=d>a<span id=s>b</span></div>");
    TElement* div = ElementById(d.get(), u"d");
    TElement* span = ElementById(d.get(), u"s");
    TTextElement* a = TextIn(div, 0);
    TTextElement* b = TextIn(span, 0);
    EXPECT_EQ(a->GetStyle(), div->GetStyle());
    EXPECT_EQ(b->GetStyle(), span->GetStyle());
    EXPECT_TRUE(a->StyleShared());
    // The container of a text in an inline element is the block around it.
    EXPECT_EQ(a->Container, div);
    EXPECT_EQ(b->Container, div);
    // Moved under another parent, the text takes that one's style.
    span->Add(a);
    EXPECT_EQ(a->GetStyle(), span->GetStyle());
    // The flag is set by the move even though neither element names a font of its own.
    EXPECT_TRUE(a->TextFlags.Contains(tfFontChanged));
}

TEST(HtTextDisplay, ATemplateAsksTheDocumentForItsText) {
    auto d = TextDocument(TextBody + u"<div id=d><xtemplate>{name}</xtemplate> <b>plain</b></div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Template(), u"{name}");
    // Index 1 is the space between the two elements, so the plain text is number 2.
    EXPECT_TRUE(TextIn(ElementById(d.get(), u"d"), 2)->Template().empty());
    UString asked;
    // The handler receives the template with its braces, exactly as written in the markup.
    d->OnGetParam = [&](TElement*, const UString& Param) {
        asked = Param;
        return UString(u"Ada");
    };
    t->PrepareText();
    EXPECT_EQ(asked, u"{name}");
    EXPECT_EQ(t->GetText(), u"Ada");
    // The answer replaces the shown text, not the template it came from.
    EXPECT_EQ(t->Template(), u"{name}");
}

TEST(HtTextDisplay, NewContentIsPreparedAgain) {
    auto d = TextDocument(TextBody + u"<div id=d style=\"text-transform:uppercase\">ab</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    t->PrepareText();
    t->SetContent(u"xyz");
    // Without this reset the next PrepareText could take the old AB for finished work.
    EXPECT_FALSE(t->TextFlags.Contains(tfTextPrepared));
    t->PrepareText();
    EXPECT_EQ(t->GetText(), u"XYZ");
    // One run of three units shows that the run of the old two-unit text was replaced and not
    // added to.
    EXPECT_EQ(t->Runs->Count(), 1);
    EXPECT_EQ(t->Runs->GetRun(0)->Count, 3);
}

}  // namespace
}  // namespace qmt
