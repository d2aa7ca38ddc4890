#include <gtest/gtest.h>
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
    TTextElement* Text = nullptr;
    TFlow* Flow = nullptr;

    explicit TPainted(const UString& Html) : Doc(Laid(TextBody + Html)) {
        Doc->Surface->SetCanvas(&Target);
        Doc->Surface->ClipRect = rtl::TRect{0, 0, 800, 600};
        TElement* d = ElementById(Doc.get(), u"d");
        Text = TextIn(d);
        Flow = d->SelfFlow.get();
    }
    TTestCanvas* Canvas() const { return static_cast<TTestCanvas*>(Doc->Surface->G.get()); }
    std::vector<std::string> Paint(float X = 0, float Y = 0) {
        Canvas()->ClearLog();
        Flow->fX = X;
        Flow->fY = Y;
        for (int32_t i = 0; i < Text->LineBlocks.Count(); ++i)
            Text->DrawLineBlock(Flow, Text->LineBlocks.GetBlock(i), Text->GetStyle()->ZIndex);
        return Canvas()->Log;
    }
};

TEST(HtTextPaint, BlocksDrawAtTheFlowOrigin) {
    TPainted p(u"<div id=d>aa</div>");
    EXPECT_EQ(p.Paint(10, 5), (std::vector<std::string>{"DrawString(10,5,32,30,$FF000000,\"aa\")"}));
    EXPECT_TRUE(p.Text->Flags.Contains(efDrawn));
    // Another z-index pass draws nothing.
    p.Canvas()->ClearLog();
    p.Text->DrawLineBlock(p.Flow, p.Text->FirstRun(), p.Text->GetStyle()->ZIndex + 1);
    EXPECT_TRUE(p.Canvas()->Log.empty());

    TPainted clear(u"<div id=d style=\"opacity:0\">aa</div>");
    EXPECT_TRUE(clear.Paint().empty());
}

TEST(HtTextPaint, FindHighlightFillsBeforeTheText) {
    TPainted p(u"<div id=d>xAABBx</div>");
    p.Doc->HighlightText = u"bb";
    const auto log = p.Paint();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "FillRectangle(30,0,21,25)");
    EXPECT_EQ(log[1].rfind("FillPath($FFFFEF80,", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("DrawString(", 0), 0u);
}

TEST(HtTextPaint, SelectionFillsAndRedrawsClipped) {
    TPainted p(u"<div id=d>abcdef</div>");
    p.Doc->Selection->SetStartElement(p.Text, 3);
    p.Doc->Selection->SetEndElement(p.Text, 5);
    p.Text->GetSelectionRange();
    const auto log = p.Paint();
    EXPECT_EQ(log, (std::vector<std::string>{"DrawString(0,0,62,25,$FF000000,\"abcdef\")",
                                             "FillRectangle(20,0,20,25)",
                                             "FillPath($FF3393DF,\"M20 0 L40 0 L40 25 L20 25 L20 0 \")",
                                             "SaveState()", "IntersectClip(20,0,40,1000)",
                                             "DrawString(0,0,62,25,$FFFFFFFF,\"abcdef\")", "RestoreState()"}));
    // A stale range past the text after an edit selects up to its end.
    p.Text->SelStart = 5;
    p.Text->SelEnd = 90;
    const auto stale = p.Paint();
    ASSERT_EQ(stale.size(), 7u);
    EXPECT_EQ(stale[1], "FillRectangle(40,0,23,25)");
}

TEST(HtTextPaint, SpellMarksDrawAWavyLine) {
    TPainted p(u"<div id=d>aa</div>");
    p.Doc->SpellChecking = true;
    p.Text->FirstRun()->Flags.Include(trfSpellIncorrect);
    const auto log = p.Paint(10, 5);
    ASSERT_EQ(log.size(), 2u);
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
    EXPECT_EQ(p.Doc->Selection->LeftPoint.X, 20);
    EXPECT_EQ(p.Doc->Selection->LeftPoint.Y, -3);
    EXPECT_EQ(p.Doc->Selection->RightPoint.X, 40);
    EXPECT_EQ(p.Doc->Selection->RightPoint.Y, 28);
    EXPECT_TRUE(p.Canvas()->Calls("CopyRect").empty());
    // Dragging the start handle shows the magnifier above it.
    p.Doc->TouchMarkerTracking = tmLeft;
    p.Paint();
    EXPECT_EQ(p.Canvas()->Calls("CopyRect"), (std::vector<std::string>{"CopyRect(-10,0,60,25,-45,-60,95,-10)"}));
}

}  // namespace
}  // namespace qmt
