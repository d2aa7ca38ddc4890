#include <gtest/gtest.h>
#include <algorithm>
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
using test::TextIn;
using test::TTestCanvas;

// A laid-out div "d" whose first text is painted block by block on the test canvas.
struct TPainted {
    std::unique_ptr<THtDocument> Doc;
    rtl::TObject Target;
    // Text and Flow are plain pointers into the tree that Doc owns, so they are valid only as long
    // as that tree is not rebuilt.
    TTextElement* Text = nullptr;
    TFlow* Flow = nullptr;

    explicit TPainted(const UString& Html) : Doc(Laid(TextBody + Html)) {
        Doc->Surface->SetCanvas(&Target);
        Doc->Surface->ClipRect = rtl::TRect{0, 0, 800, 600};
        TElement* d = ElementById(Doc.get(), u"d");
        Text = TextIn(d);
        Flow = d->SelfFlow.get();
    }
    // The cast is unchecked: it relies on the surface having made its canvas from the test canvas
    // class.
    TTestCanvas* Canvas() const { return static_cast<TTestCanvas*>(Doc->Surface->G.get()); }
    // Moves the flow to (X, Y) and draws each line block with the text's own z-index, the pass in
    // which the block shows. Draw is not involved, so a test that wants a selection here must fill
    // SelStart and SelEnd beforehand.
    std::vector<std::string> Paint(float X = 0, float Y = 0) {
        Canvas()->ClearLog();
        Flow->fX = X;
        Flow->fY = Y;
        for (int32_t i = 0; i < Text->LineBlocks.Count(); ++i)
            Text->DrawLineBlock(Flow, Text->LineBlocks.GetBlock(i), Text->GetStyle()->ZIndex);
        return Canvas()->Log;
    }
    // Paints the whole document at (0, 0, 800, 600): the calls after the
    // page background, which fills the first rectangle.
    std::vector<std::string> PaintDocument() {
        Doc->DoubleBuffered = false;
        Canvas()->ClearLog();
        const rtl::TRect vp{0, 0, 800, 600};
        Doc->Draw(&Target, vp, vp, 0, 0);
        std::vector<std::string> log;
        bool background = false;
        for (const std::string& l : Canvas()->Log) {
            // Everything up to and including the first FillRectangle call is dropped. If no such
            // call was logged, the result is empty.
            if (!background) {
                background = l.rfind("FillRectangle(", 0) == 0;
                continue;
            }
            // "TextObject(" matches both CreateTextObject and DrawTextObject. FillPath, SaveState
            // and RestoreState are not kept, so a test that needs them must ask the canvas itself
            // through Calls.
            if (l.rfind("FillRectangle", 0) == 0 || l.rfind("DrawString", 0) == 0 ||
                l.rfind("IntersectClip", 0) == 0 || l.rfind("DrawPath", 0) == 0 || l.find("TextObject(") != std::string::npos)
                log.push_back(l);
        }
        return log;
    }
};

TEST(HtTextPaint, BlocksDrawAtTheFlowOrigin) {
    TPainted p(u"<div id=d>aa</div>");
    // Two characters are 20 wide, so the rectangle runs from 10 to 10 + 20 + 2 = 32, and from 5 to
    // 5 + 25 = 30.
    EXPECT_EQ(p.Paint(10, 5), (std::vector<std::string>{"DrawString(10,5,32,30,$FF000000,\"aa\")"}));
    EXPECT_TRUE(p.Text->Flags.Contains(efDrawn));
    // Another z-index pass draws nothing.
    p.Canvas()->ClearLog();
    p.Text->DrawLineBlock(p.Flow, p.Text->FirstRun(), p.Text->GetStyle()->ZIndex + 1);
    EXPECT_TRUE(p.Canvas()->Log.empty());

    // Full transparency has to suppress the calls altogether, not merely draw in an invisible
    // colour.
    TPainted clear(u"<div id=d style=\"opacity:0\">aa</div>");
    EXPECT_TRUE(clear.Paint().empty());
}

TEST(HtTextPaint, FindHighlightFillsBeforeTheText) {
    TPainted p(u"<div id=d>xAABBx</div>");
    // The search ignores case: "bb" finds "BB" after three characters, hence x = 30 and a width of
    // 20 + 1 = 21. "AA" before it must stay unmarked.
    p.Doc->HighlightText = u"bb";
    const auto log = p.Paint();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "FillRectangle(30,0,21,25)");
    EXPECT_EQ(log[1].rfind("FillPath($FFFFEF80,", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("DrawString(", 0), 0u);
}

TEST(HtTextPaint, SelectionFillsAndRedrawsClipped) {
    TPainted p(u"<div id=d>abcdef</div>");
    // Positions count from 1 and the end is exclusive: 3 to 5 selects "cd", which spans x from 20
    // to 40.
    p.Doc->Selection->SetStartElement(p.Text, 3);
    p.Doc->Selection->SetEndElement(p.Text, 5);
    // Copies the document's selection into SelStart and SelEnd, which the block painting reads.
    // Without it Paint would not know of the new selection.
    p.Text->GetSelectionRange();
    const auto log = p.Paint();
    // The plain text comes first, then the selection fill over it, then the whole string again in
    // white at the same origin, clipped to the selection. Redrawing the whole string keeps the
    // characters exactly where they were.
    EXPECT_EQ(log, (std::vector<std::string>{"DrawString(0,0,62,25,$FF000000,\"abcdef\")",
                                             "FillRectangle(20,0,20,25)",
                                             "FillPath($FF3393DF,\"M20 0 L40 0 L40 25 L20 25 L20 0 \")",
                                             "SaveState()", "IntersectClip(20,0,40,1000)",
                                             "DrawString(0,0,62,25,$FFFFFFFF,\"abcdef\")", "RestoreState()"}));
    // A stale range past the text after an edit selects up to its end.
    p.Text->SelStart = 5;
    // Written straight into the text, because another GetSelectionRange would overwrite the stale
    // value. The fill starts after four characters, at x = 40.
    p.Text->SelEnd = 90;
    const auto stale = p.Paint();
    ASSERT_EQ(stale.size(), 7u);
    EXPECT_EQ(stale[1], "FillRectangle(40,0,23,25)");
}

TEST(HtTextPaint, SpellMarksDrawAWavyLine) {
    TPainted p(u"<div id=d>aa</div>");
    p.Doc->SpellChecking = true;
    // The run is marked by hand, so the test depends on the painting alone and not on a spelling
    // check.
    p.Text->FirstRun()->Flags.Include(trfSpellIncorrect);
    const auto log = p.Paint(10, 5);
    ASSERT_EQ(log.size(), 2u);
    // The block's bottom is 5 + 25 = 30, so the line starts half a unit below it, at the text's
    // left edge. Only the start of the path is compared.
    EXPECT_EQ(log[1].rfind("DrawPath(0.5,$FFFF0000,\"M10 30.5", 0), 0u) << log[1];
}

TEST(HtTextPaint, TouchHandlesStoreTheirPoints) {
    TPainted p(u"<div id=d>abcdef</div>");
    p.Doc->TouchEnabled = true;
    p.Doc->Selection->SetStartElement(p.Text, 3);
    p.Doc->Selection->SetEndElement(p.Text, 5);
    p.Text->GetSelectionRange();
    const auto log = p.Paint();
    EXPECT_EQ(p.Canvas()->Calls("FillEllipse").size(), 2u);
    // The handles sit at the selection's edges, x = 20 and x = 40. The left one is 3 above the
    // line's top at 0, the right one 3 below its bottom at 25.
    EXPECT_EQ(p.Doc->Selection->LeftPoint.X, 20);
    EXPECT_EQ(p.Doc->Selection->LeftPoint.Y, -3);
    EXPECT_EQ(p.Doc->Selection->RightPoint.X, 40);
    EXPECT_EQ(p.Doc->Selection->RightPoint.Y, 28);
    EXPECT_TRUE(p.Canvas()->Calls("CopyRect").empty());
    // Dragging the start handle shows the magnifier above it.
    p.Doc->TouchMarkerTracking = tmLeft;
    p.Paint();
    // One rectangle is 70 by 25 and the other 140 by 50, a magnification of two. Both are centred
    // on x = 25, and the larger ends at y = -10, clear of the line.
    EXPECT_EQ(p.Canvas()->Calls("CopyRect"), (std::vector<std::string>{"CopyRect(-10,0,60,25,-45,-60,95,-10)"}));
}

TEST(HtTextPaint, BlankPiecesDrawOnlyWhatShowsOnThem) {
    // Counts the calls whose string is exactly one space; a space inside a longer string does not
    // match.
    auto spaces = [](const std::vector<std::string>& Log) {
        int n = 0;
        for (const std::string& l : Log) n += l.find(",\" \")") != std::string::npos;
        return n;
    };
    TPainted plain(u"<div id=d>aa bb</div>");
    // Guards the check below: the space must have a block of its own, or finding no blank string
    // would prove nothing.
    ASSERT_GT(plain.Text->LineBlocks.Count(), 2);
    EXPECT_EQ(spaces(plain.Paint()), 0);
    // An underline runs on under the space.
    TPainted underlined(u"<div id=d style=\"text-decoration:underline\">aa bb</div>");
    EXPECT_EQ(spaces(underlined.Paint()), 1);
    // The selection covers it.
    TPainted selected(u"<div id=d>aa bb</div>");
    selected.Doc->EnableSelection = true;
    selected.Doc->Selection->SetStartElement(selected.Text, 1);
    selected.Doc->Selection->SetEndElement(selected.Text, 6);
    // Positions 1 to 6 take in all five characters. The background fill is already removed from
    // this log, so the three fills expected are those of the two words and the space.
    const auto log = selected.PaintDocument();
    EXPECT_GE(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("FillRectangle", 0) == 0; }),
              3);
}

TEST(HtTextPaint, DocumentPaintsHighlightsBeforeTheText) {
    TPainted p(u"<div id=d>xAbyab</div>");
    p.Doc->HighlightText = u"ab";
    const auto log = p.PaintDocument();
    // Each match: its characters' span, one pixel wider; the last runs to the block's end.
    EXPECT_EQ(log, (std::vector<std::string>{"FillRectangle(10,0,21,25)", "FillRectangle(40,0,24,25)",
                                             "DrawString(0,0,62,25,$FF000000,\"xAbyab\")"}));
    // PaintDocument leaves FillPath out of its result, but the canvas log still holds the last
    // paint. The at() call throws if fewer than two paths were filled.
    EXPECT_EQ(p.Canvas()->Calls("FillPath").at(1).rfind("FillPath($FFFFEF80,", 0), 0u);
}

TEST(HtTextPaint, DocumentPaintsTheSelectionItHolds) {
    TPainted p(u"<div id=d>hello</div>");
    p.Doc->EnableSelection = true;
    p.Doc->Selection->SetStartElement(p.Text, 2);
    p.Doc->Selection->SetEndElement(p.Text, 4);
    // From the width of "h" to that of "hel", the characters drawn again inside it.
    EXPECT_EQ(p.PaintDocument(),
              (std::vector<std::string>{"DrawString(0,0,52,25,$FF000000,\"hello\")", "FillRectangle(10,0,20,25)",
                                        "IntersectClip(10,0,30,1000)", "DrawString(0,0,52,25,$FFFFFFFF,\"hello\")"}));
    // No GetSelectionRange call is made here: painting the document refreshed the range itself.
    // The exclusive end 4 becomes the inclusive 3.
    EXPECT_EQ(p.Text->SelStart, 2);
    EXPECT_EQ(p.Text->SelEnd, 3);
    // A cleared selection shows no more at the next paint.
    p.Doc->Selection->Clear();
    EXPECT_EQ(p.PaintDocument(), (std::vector<std::string>{"DrawString(0,0,52,25,$FF000000,\"hello\")"}));
}

TEST(HtTextPaint, TextsSharingAFontDrawInTheirOwnColours) {
    // One font object serves the three texts: each colours it for its own
    // words, also after the selection redrew a word in the highlight colour.
    TPainted p(u"<div id=d>aa bb <span style=\"color:red\">cc dd</span> ee ff</div>");
    p.Doc->EnableSelection = true;
    // The first text is "aa bb ", so positions 4 to 6 select "bb", the last word before the red
    // span. Its white redraw comes right before the colour has to change.
    p.Doc->Selection->SetStartElement(p.Text, 4);
    p.Doc->Selection->SetEndElement(p.Text, 6);
    std::vector<std::string> drawn;
    // Cutting each call at the '$' keeps the colour and the string and drops the coordinates,
    // which do not matter here.
    for (const std::string& l : p.PaintDocument())
        if (l.rfind("DrawString", 0) == 0) drawn.push_back(l.substr(l.find('$')));
    EXPECT_EQ(drawn, (std::vector<std::string>{"$FF000000,\"aa\")", "$FF000000,\"bb\")", "$FFFFFFFF,\"bb\")",
                                               "$FFFF0000,\"cc\")", "$FFFF0000,\"dd\")", "$FF000000,\"ee\")",
                                               "$FF000000,\"ff\")"}));
}

// Switches the test canvas class's flags for one test.
struct TCanvasFlags {
    // The flags belong to the canvas class and not to one canvas. Declare this object before
    // TPainted, whose constructor already does the layout; it then also outlives the document.
    explicit TCanvasFlags(THtCanvasFlags Flags) { TTestCanvas::StaticClass().Flags = Flags; }
    // Resetting here keeps the flags from reaching later tests, even when an ASSERT leaves the
    // test early.
    ~TCanvasFlags() { TTestCanvas::StaticClass().ResetFlags(); }
};

TEST(HtTextPaint, TextLayoutsTakeALineOfPiecesAtOnce) {
    TCanvasFlags layouts({hcfCacheTextWidth, hcfSupportsTextLayouts});
    struct TCase {
        const char16_t* Html;
        // The complete PaintDocument result, in order. In the justified case the two words take 40
        // of the 55 units, so the gap is 15 and "cd" starts at 35; the last line is not stretched.
        // At 10px "cd" is 10 wide and 12.5 high, giving 30 to 42 and 7.5 to 20.
        std::vector<std::string> Calls;
    } cases[] = {
        // Another colour or weight is a style of part of the layout.
        {u"<div id=d>ab <b>cd</b> <span style=\"color:red\">ef</span></div>",
         {"CreateTextObject(0,0,82,25,\"ab cd ef\")", "DrawTextObject(0,0,82,25,\"ab cd ef\")"}},
        // Another size is not.
        {u"<div id=d>ab <span style=\"font-size:10px\">cd</span></div>",
         {"CreateTextObject(0,0,32,25,\"ab \")", "DrawTextObject(0,0,32,25,\"ab \")",
          "CreateTextObject(30,7.5,42,20,\"cd\")", "DrawTextObject(30,7.5,42,20,\"cd\")"}},
        // A shadowed piece is drawn with its shadow, on its own.
        {u"<div id=d>ab <span style=\"text-shadow:2px 2px 0 red\">cd</span></div>",
         {"CreateTextObject(0,0,32,25,\"ab \")", "DrawTextObject(0,0,32,25,\"ab \")",
          "DrawString(32,2,54,27,$FFFF0000,\"cd\")", "DrawString(30,0,52,25,$FF000000,\"cd\")"}},
        // Justified spaces stretch apart from the words (and, being blank, draw nothing).
        {u"<div id=d style=\"text-align:justify;width:55px\">ab cd ef</div>",
         {"CreateTextObject(0,0,22,25,\"ab\")", "DrawTextObject(0,0,22,25,\"ab\")",
          "CreateTextObject(35,0,57,25,\"cd\")", "DrawTextObject(35,0,57,25,\"cd\")",
          "CreateTextObject(0,25,22,50,\"ef\")", "DrawTextObject(0,25,22,50,\"ef\")"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Html));
        TPainted p(c.Html);
        EXPECT_EQ(p.PaintDocument(), c.Calls);
    }
}

TEST(HtTextPaint, SimpleLayoutsJoinOnlyPiecesThatLookAlike) {
    TCanvasFlags simple({hcfCacheTextWidth, hcfSupportsSimpleLayouts});
    TPainted p(u"<div id=d>ab cd <b>ef</b></div>");
    // "cd" lies within the joined string, so this also shows that a highlight does not split it.
    p.Doc->HighlightText = u"cd";
    // The highlight lies under the string; the bold piece is a string of its own.
    EXPECT_EQ(p.PaintDocument(), (std::vector<std::string>{"FillRectangle(30,0,24,25)",
                                                           "DrawString(0,0,62,25,$FF000000,\"ab cd \")",
                                                           "DrawString(60,0,82,25,$FF000000,\"ef\")"}));
}

// A text takes its parent's visibility, which an element inherits: hidden
// text draws nothing, by itself or as a piece of a run, also deeper down,
// while the visible text around it is drawn.
TEST(HtTextPaint, HiddenTextDrawsNothingOnEveryCanvas) {
    const THtCanvasFlags flags[] = {{hcfCacheTextWidth},
                                    {hcfCacheTextWidth, hcfSupportsSimpleLayouts},
                                    {hcfCacheTextWidth, hcfSupportsTextLayouts}};
    for (const THtCanvasFlags& f : flags) {
        TCanvasFlags set(f);
        SCOPED_TRACE(f.Contains(hcfSupportsTextLayouts)     ? "layouts"
                     : f.Contains(hcfSupportsSimpleLayouts) ? "simple"
                                                            : "plain");
        TPainted p(u"<div id=d>ab <span style=\"visibility:hidden\">cd <b>gh</b></span> ef</div>");
        std::string calls;
        // The calls are joined so that one search covers them all. The searched words are lower
        // case and the logged colours upper-case hex, so a colour such as $FFFFEF80 cannot pass
        // for "ef".
        for (const std::string& l : p.PaintDocument()) calls += l + "\n";
        EXPECT_EQ(calls.find("cd"), std::string::npos) << calls;
        EXPECT_EQ(calls.find("gh"), std::string::npos) << calls;
        EXPECT_NE(calls.find("ab"), std::string::npos) << calls;
        EXPECT_NE(calls.find("ef"), std::string::npos) << calls;
        TPainted hidden(u"<div id=d style=\"visibility:hidden\">ab</div><div id=e>ef</div>");
        calls.clear();
        for (const std::string& l : hidden.PaintDocument()) calls += l + "\n";
        EXPECT_EQ(calls.find("ab"), std::string::npos) << calls;
        EXPECT_NE(calls.find("ef"), std::string::npos) << calls;
        // Also checks the direct way: DrawLineBlock must refuse hidden text even in its own
        // z-index pass.
        EXPECT_TRUE(hidden.Paint().empty());
        // "inherit" keeps the hidden, "collapse" hides like it.
        for (const char16_t* v : {u"inherit", u"collapse"}) {
            TPainted kept(UString(u"<div id=d><span style=\"visibility:hidden\">cd <b style=\"visibility:") + v +
                          u"\">gh</b></span> ef</div>");
            calls.clear();
            for (const std::string& l : kept.PaintDocument()) calls += l + "\n";
            EXPECT_EQ(calls.find("gh"), std::string::npos) << rtl::Utf16ToUtf8(v) << "\n" << calls;
            EXPECT_NE(calls.find("ef"), std::string::npos) << calls;
        }
        // A piece that says visible itself shows.
        TPainted shown(
            u"<div id=d><span style=\"visibility:hidden\">cd <b style=\"visibility:visible\">gh</b></span></div>");
        calls.clear();
        for (const std::string& l : shown.PaintDocument()) calls += l + "\n";
        EXPECT_EQ(calls.find("cd"), std::string::npos) << calls;
        EXPECT_NE(calls.find("gh"), std::string::npos) << calls;
    }
}

TEST(HtTextPaint, TextLayoutShowsTheSelectionUnderItsText) {
    TCanvasFlags layouts({hcfCacheTextWidth, hcfSupportsTextLayouts});
    TPainted p(u"<div id=d>hello world</div>");
    p.Doc->EnableSelection = true;
    p.Doc->Selection->SetStartElement(p.Text, 2);
    p.Doc->Selection->SetEndElement(p.Text, 4);
    // The layout object is created first, the selection filled next, and the text drawn once on
    // top. There is no clipped second drawing as on a canvas without layouts.
    EXPECT_EQ(p.PaintDocument(),
              (std::vector<std::string>{"CreateTextObject(0,0,112,25,\"hello world\")", "FillRectangle(10,0,20,25)",
                                        "DrawTextObject(0,0,112,25,\"hello world\")"}));
}

}  // namespace
}  // namespace qmt
