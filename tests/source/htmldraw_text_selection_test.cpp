/*
 * Checks how a document's selection maps onto its texts, and how texts store, serialise and edit
 * their content. The selection keeps a start and an end, each a text with a position, in the order
 * they were set; the Real... methods give them in document order. Each text derives its own part
 * from that, which SelectedText and FastInnerHTML then read.
 */
#include <gtest/gtest.h>
#include <string>
#include "htmldraw.h"
#include "htutils.h"
#include "support/text_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::Laid;
using test::TextBody;
using test::TextIn;

TEST(HtTextSelection, RangeAndTextForwardAndBackward) {
    auto d = Laid(TextBody + u"<div id=d>abcdef</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    TDocSelection* s = d->Selection.get();
    for (bool backwards : {false, true}) {
        if (backwards) {
            // Dragging from right to left must select the same characters as left to right; only
            // Inverted tells the two apart.
            s->SetStartElement(t, 5);
            s->SetEndElement(t, 3);
        } else {
            s->SetStartElement(t, 3);
            s->SetEndElement(t, 5);
        }
        EXPECT_EQ(s->Inverted(), backwards);
        EXPECT_EQ(s->RealStartPos(), 3);
        EXPECT_EQ(t->SelectedText(), u"cd");
        EXPECT_EQ(t->SelStart, 3);
        // The selection's end 5 is exclusive while SelEnd is inclusive, hence 4.
        EXPECT_EQ(t->SelEnd, 4);
    }
    // A stale end beyond the text reads only what is there.
    s->SetStartElement(t, 5);
    s->SetEndElement(t, 40);
    EXPECT_EQ(t->SelectedText(), u"ef");
    EXPECT_EQ(t->SelectedHTMLText(), u"ef");
    s->Clear();
    EXPECT_TRUE(s->Empty());
    EXPECT_EQ(t->SelectedText(), u"");
}

TEST(HtTextSelection, NoBreakSpacesReadAsSpaces) {
    auto d = Laid(TextBody + u"<div id=d>a\u00A0b</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    d->Selection->SetStartElement(t, 1);
    d->Selection->SetEndElement(t, 4);
    EXPECT_EQ(t->SelectedText(), u"a b");
}

TEST(HtTextSelection, MembershipAcrossElements) {
    auto d = Laid(TextBody + u"<div id=d>ab<b>cd</b>ef</div>");
    TElement* div = ElementById(d.get(), u"d");
    TTextElement* ab = TextIn(div, 0);
    TTextElement* cd = TextIn(div, 1);
    TTextElement* ef = TextIn(div, 2);
    TDocSelection* s = d->Selection.get();
    // The start is set in the later text, so the real start is "ab" from its second character and
    // the real end is "ef" before its second. That leaves "b", all of "cd", and "e".
    s->SetStartElement(ef, 2);
    s->SetEndElement(ab, 2);
    EXPECT_TRUE(s->Inverted());
    EXPECT_EQ(s->RealStartElement(), ab);
    EXPECT_EQ(s->RealEndElement(), ef);
    EXPECT_TRUE(s->InSelection(cd));
    EXPECT_TRUE(s->FullSelected(cd));
    EXPECT_FALSE(s->FullSelected(ab));
    EXPECT_TRUE(s->InSelection(ab));
    EXPECT_EQ(cd->SelectedText(), u"cd");
    EXPECT_EQ(ab->SelectedText(), u"b");
    EXPECT_EQ(ef->SelectedText(), u"e");
    // An end before the first character of a text leaves that text out.
    s->SetStartElement(ab, 1);
    s->SetEndElement(ef, 0);
    EXPECT_FALSE(s->InSelection(ef));
}

TEST(HtTextContent, PreparedContentKeepsItsSpaces) {
    struct TCase {
        const char16_t* Style;
        const char16_t* Typed;
        const char16_t* Stored;
    } cases[] = {
        {u"", u"a   b", u"a\u00A0\u00A0 b"},
        {u"white-space:pre", u"a   b", u"a   b"},
        {u"", u" a ", u"\u00A0a\u00A0"},
        {u"", u"a\u00A0b", u"a b"},
    };
    for (const TCase& c : cases) {
        auto d = Laid(TextBody + u"<div id=d style=\"" + c.Style + u"\">x</div>");
        TTextElement* t = TextIn(ElementById(d.get(), u"d"));
        // Where white space collapses, spaces that would be lost become no-break spaces: of three
        // in a row the last stays plain, and those at the edges are converted. A typed single
        // no-break space between letters becomes plain. Under pre the text is stored as typed.
        t->SetAndPrepareContent(c.Typed);
        EXPECT_EQ(t->Content(), UString(c.Stored)) << rtl::Utf16ToUtf8(c.Typed);
    }
}

TEST(HtTextContent, InnerTextAndSerialisation) {
    auto d = Laid(TextBody + u"<div id=d>a&lt;b &amp; c<br>z</div>");
    TElement* div = ElementById(d.get(), u"d");
    TTextElement* t = TextIn(div, 0);
    TTextElement* br = TextIn(div, 1);
    EXPECT_EQ(br->GetInnerText(), u"\r\n");
    TFastString fs(64);
    t->FastInnerHTML(fs);
    EXPECT_EQ(fs.AsString(), u"a&lt;b &amp; c");
    // Serialising the selection writes only the selected characters.
    d->Selection->SetStartElement(t, 3);
    d->Selection->SetEndElement(t, 6);
    // The flag lives on the document and affects every later serialisation, so it is switched off
    // again before the checks. Positions count characters, not markup: 3 to 6 is "b &", written as
    // "b &amp;".
    d->fInnerHTMLSelectionOnly = true;
    TFastString part(64);
    t->FastInnerHTML(part);
    TFastString none(64);
    TextIn(div, 2)->FastInnerHTML(none);
    d->fInnerHTMLSelectionOnly = false;
    EXPECT_EQ(part.AsString(), u"b &amp;");
    EXPECT_EQ(none.AsString(), u"");
}

TEST(HtTextContent, ReplaceWordAtReplacesTheWholeWord) {
    auto d = Laid(TextBody + u"<div id=d>one twoo three</div>");
    TTextElement* t = TextIn(ElementById(d.get(), u"d"));
    // Position 6 falls inside "twoo", and the whole word goes, not just the part after the
    // position. No selection is left behind.
    t->ReplaceWordAt(6, u"two");
    EXPECT_EQ(t->Content(), u"one two three");
    EXPECT_TRUE(d->Selection->Empty());
}

}  // namespace
}  // namespace qmt
