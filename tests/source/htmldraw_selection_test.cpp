// The document selection set through its own interface: replacing the
// selected text, offsets saved across a relayout, select-all, the touch
// handles, the selected text and HTML.
#include <gtest/gtest.h>
#include <string>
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
using test::TextIn;

// A document laid out and painted once on the test canvas.
struct TSelectionDoc {
    // The body is laid out first, then painted with nothing selected. Tests that need the paint of
    // a selection have to draw again.
    explicit TSelectionDoc(const UString& Body) : D(Laid(TextBody + Body)) {
        D->Surface->SetCanvas(&Target);
        D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
    }
    // Index counts the text elements below the element, nested ones included: in "one <b>two</b>"
    // index 1 is the "two" inside the b.
    TTextElement* Text(const UString& Id, int32_t Index = 0) const { return TextIn(ElementById(D.get(), Id), Index); }
    TDocSelection* S() const { return D->Selection.get(); }
    // Declared before D, so that it outlives the document that paints on it.
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
};

TEST(HtSelection, SetTextReplacesOnlyInsideOneTextElement) {
    TSelectionDoc doc(u"<p id=p>Hello world</p><p id=q>one <b>two</b></p>");
    TTextElement* t = doc.Text(u"p");
    // Positions in a text count from 1 and the end is exclusive: in "Hello world" the w is
    // character 7 and 12 is just past the d, which selects "world".
    doc.S()->SetStartElement(t, 7);
    doc.S()->SetEndElement(t, 12);
    EXPECT_EQ(doc.S()->Text(), u"world");
    doc.S()->SetText(u"there");
    EXPECT_EQ(t->Content(), u"Hello there");
    // The document was laid out again for the new text.
    EXPECT_EQ(t->LastChar(), 11);

    TTextElement* one = doc.Text(u"q", 0);
    TTextElement* two = doc.Text(u"q", 1);
    doc.S()->SetStartElement(one, 2);
    doc.S()->SetEndElement(two, 2);
    // The two ends lie in different text elements, so the call changes neither of them, although
    // the selection itself is valid.
    doc.S()->SetText(u"x");
    EXPECT_EQ(one->Content(), u"one ");
    EXPECT_EQ(two->Content(), u"two");
}

TEST(HtSelection, SetTextOnBackwardSelection) {
    TSelectionDoc doc(u"<p id=p>Hello world</p>");
    TTextElement* t = doc.Text(u"p");
    // The start is set behind the end. SetText must take the lower position as the beginning, so
    // the result is the same as for 7 to 12.
    doc.S()->SetStartElement(t, 12);
    doc.S()->SetEndElement(t, 7);
    doc.S()->SetText(u"there");
    EXPECT_EQ(t->Content(), u"Hello there");
}

TEST(HtSelection, SavedSelectionSurvivesAnInsertedParagraphAndRelayout) {
    TSelectionDoc doc(u"<p id=p>Hello world</p><p id=q>more</p>");
    TTextElement* t = doc.Text(u"p");
    doc.S()->SetStartElement(t, 7);
    doc.S()->SetEndElement(t, 12);
    doc.S()->SaveSelection();
    // Saved offsets count from the start of the document. The selected text is the first one, so
    // they equal its own positions here.
    EXPECT_EQ(doc.S()->fSavedStart, 7);
    EXPECT_EQ(doc.S()->fSavedEnd, 12);
    doc.S()->Clear();
    TElement* p = ElementById(doc.D.get(), u"p");
    TElement* added = doc.D->CreateElement(u"p");
    added->Add(doc.D->CreateTextNode(u"inserted"));
    // The new paragraph goes in after the selected one, so offsets 7 and 12 still name the same
    // characters; text put in before it would shift them.
    p->GetParentElement()->InsertAfter(p, added);
    doc.D->CalcSize(800, 0);
    doc.S()->RestoreSelection();
    EXPECT_EQ(doc.S()->StartElement(), t);
    EXPECT_EQ(doc.S()->Text(), u"world");

    // An empty saved selection restores as cleared.
    doc.S()->Clear();
    // Saving with nothing selected stores -1. The selection made next is there to show that
    // restoring this state clears it and does not leave it standing.
    doc.S()->SaveSelection();
    EXPECT_EQ(doc.S()->fSavedStart, -1);
    doc.S()->SetStartElement(t, 1);
    doc.S()->SetEndElement(t, 3);
    doc.S()->RestoreSelection();
    EXPECT_TRUE(doc.S()->Empty());
}

TEST(HtSelection, OffsetsCountShownCharactersAroundCollapsedSpaces) {
    TSelectionDoc doc(u"<p id=p>   Hello   world  </p><p id=q> again</p>");
    // From and To are positions in the raw content, blanks included; AbsStart and AbsEnd are the
    // same places counted in shown characters only.
    struct TCase {
        const char16_t* Id;
        int32_t From, To;
        int32_t AbsStart, AbsEnd;
        const char16_t* Restored;
    };
    // The raw text has three blanks before "Hello" and three after it, so "world" is raw 12 to 17.
    // Shown, it follows "Hello" and one blank, which makes it 7 to 12. The next paragraph goes on
    // at 12: neither the break, nor the trailing blanks, nor the blank before "again" counts.
    const TCase cases[] = {
        {u"p", 12, 17, 7, 12, u"world"},
        {u"p", 4, 9, 1, 6, u"Hello"},
        {u"q", 2, 7, 12, 17, u"again"},
    };
    for (const TCase& c : cases) {
        TTextElement* t = doc.Text(c.Id);
        doc.S()->SetStartElement(t, c.From);
        doc.S()->SetEndElement(t, c.To);
        EXPECT_EQ(doc.S()->AbsoluteStart(), c.AbsStart);
        EXPECT_EQ(doc.S()->AbsoluteEnd(), c.AbsEnd);
        doc.S()->SaveSelection();
        doc.S()->Clear();
        doc.S()->RestoreSelection();
        EXPECT_EQ(doc.S()->StartElement(), t);
        // Offset 12 is both the end of "world" and the start of "again". As an end it must stay on
        // the first text, and as a start it must go to the second.
        EXPECT_EQ(doc.S()->EndElement(), t);
        EXPECT_EQ(doc.S()->Text(), c.Restored);
    }
}

TEST(HtSelection, OffsetsBeyondTheDocumentEndOnTheLastElement) {
    TSelectionDoc doc(u"<p id=p>Hello</p><p id=q>World</p>");
    doc.S()->SetAbsoluteStart(3);
    // The document has only 10 shown characters, so an end of 1000 falls back to the end of the
    // last text and does not fail.
    doc.S()->SetAbsoluteEnd(1000);
    EXPECT_EQ(doc.S()->StartElement(), doc.Text(u"p"));
    EXPECT_EQ(doc.S()->StartPos, 3);
    EXPECT_EQ(doc.S()->EndElement(), doc.Text(u"q"));
    EXPECT_EQ(doc.S()->Text(), u"llo\r\nWorld");
}

TEST(HtSelection, SelectAllIsAllSelectedAndClearRepaints) {
    TSelectionDoc doc(u"<p id=p>Hello</p><p id=q>World</p>");
    doc.S()->SelectAll();
    EXPECT_TRUE(doc.S()->AllSelected());
    EXPECT_EQ(doc.S()->Text(), u"Hello\r\nWorld");
    EXPECT_EQ(doc.S()->TopElement(), doc.D->NextElement());
    // The flag is cleared first, so that only Clear can have set it.
    doc.D->NeedRepaint = false;
    doc.S()->Clear();
    EXPECT_TRUE(doc.D->NeedRepaint);
    EXPECT_FALSE(doc.S()->AllSelected());
    // With nothing selected the absolute start reads 0, unlike the saved start, which is -1.
    EXPECT_EQ(doc.S()->AbsoluteStart(), 0);
}

TEST(HtSelection, InvertKeepsTheRealEnds) {
    TSelectionDoc doc(u"<p id=p>Hello <b>big</b> world</p>");
    TTextElement* a = doc.Text(u"p", 0);
    TTextElement* c = doc.Text(u"p", 2);
    doc.S()->SetStartElement(a, 2);
    doc.S()->SetEndElement(c, 3);
    // Inverting swaps which end is called the start, while the "real" ends stay in document order.
    // Text and length must be read through the real ends, or they would come out empty or
    // reversed.
    doc.S()->Invert();
    EXPECT_TRUE(doc.S()->Inverted());
    EXPECT_EQ(doc.S()->StartElement(), c);
    EXPECT_EQ(doc.S()->RealStartElement(), a);
    EXPECT_EQ(doc.S()->RealStartPos(), 2);
    // The top element is the nearest one that holds both ends, here the paragraph around all three
    // texts.
    EXPECT_EQ(doc.S()->TopElement(), ElementById(doc.D.get(), u"p"));
    EXPECT_EQ(doc.S()->Text(), u"ello big w");
    // "ello " gives 5 characters, "big" 3 and " w" 2, which makes 10.
    EXPECT_EQ(doc.S()->VisibleLength(), 10);
    EXPECT_TRUE(doc.S()->PartiallyInSelection(dynamic_cast<TElement*>(doc.D->Body())));
    EXPECT_FALSE(doc.S()->PartiallyInSelection(dynamic_cast<TElement*>(doc.D->Head())));

}

TEST(HtSelection, SelectedTextAcrossParagraphsAndCells) {
    TSelectionDoc doc(u"<p id=p>Hello</p><p id=q>World</p><table><tr><td id=a>a1</td><td id=b>b1</td></tr></table>");
    doc.S()->SetStartElement(doc.Text(u"p"), 1);
    doc.S()->SetEndElement(doc.Text(u"q"), 6);
    // Paragraphs are joined by a line break, the cells of one row by a single blank, as the next
    // selection shows.
    EXPECT_EQ(doc.D->SelectedText(), u"Hello\r\nWorld");
    doc.S()->SetStartElement(doc.Text(u"a"), 1);
    doc.S()->SetEndElement(doc.Text(u"b"), 3);
    EXPECT_EQ(doc.D->SelectedText(), u"a1 b1");
    doc.S()->Clear();
    EXPECT_EQ(doc.D->SelectedText(), u"");
}

TEST(HtSelection, SelectedHtmlKeepsTheTagsOfWhatIsSelected) {
    TSelectionDoc doc(u"<p id=p>one <b>two</b></p><p id=q>three</p>");
    TTextElement* one = doc.Text(u"p", 0);
    TTextElement* two = doc.Text(u"p", 1);
    doc.S()->SetStartElement(one, 2);
    doc.S()->SetEndElement(doc.Text(u"q"), 4);
    // Starting at 2 drops the "o" of "one ", and ending at 4 keeps "thr". Only the text at the two
    // ends is cut; the tags around it are written whole, with their attributes.
    EXPECT_EQ(doc.D->GetSelectedHTML(), u"<p id=\"p\">ne <b>two</b></p><p id=\"q\">thr</p>");
    doc.S()->SetStartElement(two, 1);
    doc.S()->SetEndElement(two, 3);
    // With both ends in one text, the b around it is written but the paragraph outside is not.
    EXPECT_EQ(doc.D->GetSelectedHTML(), u"<b>tw</b>");
    doc.S()->Clear();
    EXPECT_EQ(doc.D->GetSelectedHTML(), u"");
    // Without a selection run the document serialises as ever.
    EXPECT_EQ(ElementById(doc.D.get(), u"q")->GetOuterHTML(), u"<p id=\"q\">three</p>");
}

TEST(HtSelection, SelectedHtmlEncodesTheText) {
    TSelectionDoc doc(u"<p id=p>a&lt;b&amp;c</p>");
    TTextElement* t = doc.Text(u"p");
    doc.S()->SetStartElement(t, 1);
    // Positions count characters, not entities: the content is "a<b&c", so 1 to 4 is "a<b", and
    // the less-than sign is encoded again on the way out.
    doc.S()->SetEndElement(t, 4);
    EXPECT_EQ(doc.D->GetSelectedHTML(), u"a&lt;b");
    TFastString fs(64);
    ElementById(doc.D.get(), u"p")->FastSelectedHTML(fs);
    EXPECT_EQ(fs.AsString(), u"a&lt;b");
}

TEST(HtSelection, FastSelectedHtmlWritesTheSelectedChildren) {
    TSelectionDoc doc(u"<div id=d><p id=p>one <b>two</b></p><p id=q>three</p></div>");
    doc.S()->SetStartElement(doc.Text(u"p", 0), 2);
    doc.S()->SetEndElement(doc.Text(u"q"), 4);
    TFastString fs(256);
    ElementById(doc.D.get(), u"p")->FastSelectedHTML(fs);
    // The element writes the selected part of its children without its own tag, and nothing of the
    // selection that goes on into the next paragraph.
    EXPECT_EQ(fs.AsString(), u"ne <b>two</b>");
}

TEST(HtSelection, TouchHandlesWithinTheScaledTolerance) {
    TSelectionDoc doc(u"<p id=p>Hello world</p>");
    TTextElement* t = doc.Text(u"p");
    bool left = false;
    EXPECT_FALSE(doc.S()->AtPoint(0, 0, left));  // empty
    doc.S()->SetStartElement(t, 1);
    doc.S()->SetEndElement(t, 6);
    // The handle points are set by hand, so the hit test does not depend on font widths or on a
    // paint.
    doc.S()->LeftPoint = rtl::TPointF{100, 100};
    doc.S()->RightPoint = rtl::TPointF{300, 200};
    struct TCase {
        float Scale;
        int32_t X, Y;
        bool Hit, Left;
    };
    // Each axis is checked on its own: 140,140 is about 57 from the handle in a straight line, yet
    // 40 on each axis, so it hits. The limit itself counts as a hit, as 150 does and 151 does not.
    const TCase cases[] = {
        {1, 140, 140, true, true},     // within 50 of the left handle
        {1, 151, 100, false, false},   // just outside
        {1, 340, 230, true, false},    // the right handle
        {4, 125, 100, true, true},     // scale 4: tolerance 25
        {4, 126, 100, false, false},
        {0, 150, 150, true, true},     // a scale of 0 counts as 1, not as a zero divisor
        {-2, 150, 150, true, true},
    };
    for (const TCase& c : cases) {
        doc.D->Surface->fScaleFactor = c.Scale;
        // Set to the wrong answer beforehand, so that a hit has to write the flag itself.
        left = !c.Left;
        EXPECT_EQ(doc.S()->AtPoint(c.X, c.Y, left), c.Hit) << c.Scale << " " << c.X << "," << c.Y;
        if (c.Hit) {
            EXPECT_EQ(left, c.Left) << c.X;
        }
    }
    // Both handles on one line: between them the nearer one is taken.
    doc.D->Surface->fScaleFactor = 1;
    // With equal heights the whole stretch between the handles counts, even beyond 50 from either.
    // 180 is 80 from the left one and 120 from the right, so it goes left, and 220 goes right. The
    // height still limits the hit: 151 is 51 away and misses.
    doc.S()->RightPoint = rtl::TPointF{300, 100};
    EXPECT_TRUE(doc.S()->AtPoint(180, 130, left));
    EXPECT_TRUE(left);
    EXPECT_TRUE(doc.S()->AtPoint(220, 70, left));
    EXPECT_FALSE(left);
    EXPECT_FALSE(doc.S()->AtPoint(200, 151, left));
}

TEST(HtSelection, HandlesArePlacedWhenTheSelectionIsPainted) {
    TSelectionDoc doc(u"<p id=p>Hello world</p>");
    doc.D->TouchEnabled = true;
    doc.D->EnableSelection = true;
    TTextElement* t = doc.Text(u"p");
    doc.S()->SetStartElement(t, 1);
    doc.S()->SetEndElement(t, 6);
    // The second paint is the one that places the handles; the fixture's own came before there was
    // a selection or touch input.
    doc.D->Draw(&doc.Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
    bool left = false;
    const rtl::TPointF l = doc.S()->LeftPoint, r = doc.S()->RightPoint;
    ASSERT_LT(l.X, r.X);
    EXPECT_TRUE(doc.S()->AtPoint(int32_t(l.X), int32_t(l.Y), left));
    EXPECT_TRUE(left);
    // 20 px further right is within the tolerance of 50, and it keeps the point nearer to the
    // right handle than to the left one.
    EXPECT_TRUE(doc.S()->AtPoint(int32_t(r.X) + 20, int32_t(r.Y), left));
    EXPECT_FALSE(left);
}

TEST(HtSelection, ShrinktoTextMovesBlockEndsOntoText) {
    TSelectionDoc doc(u"<p id=p>Hello</p><p id=q>World</p>");
    TElement* p = ElementById(doc.D.get(), u"p");
    TElement* q = ElementById(doc.D.get(), u"q");
    doc.S()->SetStartElement(p, 0);
    doc.S()->SetEndElement(q, 0);
    doc.S()->ShrinktoText();
    EXPECT_EQ(doc.S()->StartElement(), doc.Text(u"p"));
    // An end at position 0 of the second paragraph selects nothing of it, so the end moves back to
    // just past the "o" of "Hello", which is position 6. The start moves down from the paragraph
    // to its first text.
    EXPECT_EQ(doc.S()->EndElement(), doc.Text(u"p"));
    EXPECT_EQ(doc.S()->EndPos, 6);
    EXPECT_EQ(doc.S()->Text(), u"Hello");
    // A text end before its first character: the last selected element is the one before.
    doc.S()->SetEndElement(doc.Text(u"q"), 0);
    EXPECT_EQ(doc.S()->LastSelected(), doc.Text(u"p"));
}

TEST(HtSelection, ShrinktoTextStartsAfterAFinishedText) {
    TSelectionDoc doc(u"<p id=p>Hello <b>big</b> end</p>");
    // "Hello " has 6 characters, so a start at 7 is past its last one and selects nothing there;
    // it moves to the first character of "big".
    doc.S()->SetStartElement(doc.Text(u"p", 0), 7);
    doc.S()->SetEndElement(doc.Text(u"p", 2), 4);
    doc.S()->ShrinktoText();
    EXPECT_EQ(doc.S()->StartElement(), doc.Text(u"p", 1));
    EXPECT_EQ(doc.S()->StartPos, 1);
    EXPECT_EQ(doc.S()->Text(), u"big en");
}

TEST(HtSelection, FontFamiliesCountedWithoutCase) {
    TSelectionDoc doc(u"<p id=p>a<span style=\"font-family:Arial\">b</span><span style=\"font-family:arial\">c</span></p>");
    doc.S()->SetStartElement(doc.Text(u"p", 0), 1);
    doc.S()->SetEndElement(doc.Text(u"p", 1), 2);
    // The plain text and the Arial one make two families. Taking in the third text, "arial" in
    // small letters, must not add another.
    EXPECT_EQ(doc.S()->SelectedFontCount(), 2);
    doc.S()->SetEndElement(doc.Text(u"p", 2), 2);
    EXPECT_EQ(doc.S()->SelectedFontCount(), 2);
    doc.S()->SetStartElement(doc.Text(u"p", 1), 1);
    EXPECT_EQ(doc.S()->SelectedFontCount(), 1);
    doc.S()->Clear();
    EXPECT_EQ(doc.S()->SelectedFontCount(), 0);
}

TEST(HtSelection, TextsInTwoCellsSwitchToCellMode) {
    TSelectionDoc doc(u"<table><tr><td id=a>a1</td><td id=b>b1</td></tr></table>");
    doc.S()->SetStartElement(doc.Text(u"a"), 1);
    doc.S()->SetEndElement(doc.Text(u"b"), 2);
    EXPECT_TRUE(doc.S()->CellMode);
    // With both ends in different cells, the selection goes over to whole cells: the start becomes
    // the td itself instead of its text, and the size is counted in rows and columns.
    EXPECT_EQ(doc.S()->StartElement(), ElementById(doc.D.get(), u"a"));
    EXPECT_EQ(doc.S()->SelectedRows(), 1);
    EXPECT_EQ(doc.S()->SelectedCols(), 2);
    EXPECT_EQ(doc.S()->FirstCell(), ElementById(doc.D.get(), u"a"));
}

}  // namespace
}  // namespace qmt
