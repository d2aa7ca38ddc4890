// Painting tables: cell backgrounds of a row group before any cell content,
// wholly selected cells in the highlight colour, and the designer's insert
// marks with the table they make active.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <algorithm>
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::TTestCanvas;

struct TPaintedTable {
    explicit TPaintedTable(const UString& Body) {
        D.reset(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        D->Parse(u"<body style=\"" + UString(test::LayoutBodyStyle) + u"\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(800, 0);
        D->Surface->SetCanvas(&Target);
    }
    TTestCanvas* G() const { return static_cast<TTestCanvas*>(D->Surface->G.get()); }
    void Paint() {
        G()->ClearLog();
        D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
    }
    // The first logged call that starts with Prefix, or the log's size.
    size_t First(const std::string& Prefix) const {
        const auto& L = G()->Log;
        for (size_t i = 0; i < L.size(); ++i)
            if (L[i].rfind(Prefix, 0) == 0) return i;
        return L.size();
    }
    size_t Last(const std::string& Prefix) const {
        const auto& L = G()->Log;
        for (size_t i = L.size(); i-- > 0;)
            if (L[i].rfind(Prefix, 0) == 0) return i;
        return L.size();
    }
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
};

TEST(HtTablePaint, EveryCellBackgroundComesBeforeAnyCellText) {
    TPaintedTable p(u"<table><tr><td style=\"background:#ff0000\">one</td><td style=\"background:#00ff00\">two"
                    u"</td></tr><tr style=\"background:#0000ff\"><td>three</td><td>four</td></tr></table>");
    p.Paint();
    const size_t lastFill = std::max(p.Last("FillRectangle"), p.Last("FillPath"));
    const size_t firstText = std::min(p.First("DrawString"), p.First("DrawTextObject"));
    ASSERT_LT(firstText, p.G()->Log.size());
    ASSERT_LT(lastFill, p.G()->Log.size());
    EXPECT_LT(lastFill, firstText);
    // The row's background reaches its cells.
    int fills = 0;
    for (const std::string& l : p.G()->Log)
        if (l.rfind("FillRectangle", 0) == 0 || l.rfind("FillPath", 0) == 0) ++fills;
    EXPECT_GE(fills, 4);
}

TEST(HtTablePaint, WhollySelectedCellsFillInTheHighlightColour) {
    TPaintedTable p(u"<table><tr><td id=c00>a<td id=c01>b<td id=c02>c<tr><td id=c10>d"
                    u"<td id=c11 style=\"background:#ff0000\">e<td id=c12>f<tr><td id=c20>g<td>h<td>i</table>");
    const std::string highlight = "FillPath(" + test::Hex(RealColor(vcl::clHighlight)) + ",";
    auto fills = [&](const std::string& Prefix) {
        int n = 0;
        for (const std::string& l : p.G()->Log)
            if (l.rfind(Prefix, 0) == 0) ++n;
        return n;
    };
    p.Paint();
    EXPECT_EQ(fills(highlight), 0);
    EXPECT_EQ(fills("FillPath($FFFF0000,"), 1);
    TDocSelection* s = p.D->Selection.get();
    s->SetStartElement(ElementById(p.D.get(), u"c00"), 0);
    s->SetEndElement(ElementById(p.D.get(), u"c12"), 1);
    ASSERT_TRUE(s->CellMode);
    p.Paint();
    // Two rows of three cells; the selected red cell shows the highlight instead of its own colour.
    EXPECT_EQ(fills(highlight), 6);
    EXPECT_EQ(fills("FillPath($FFFF0000,"), 0);
    const size_t firstText = std::min(p.First("DrawString"), p.First("DrawTextObject"));
    EXPECT_LT(p.Last(highlight), firstText);
    // A single cell alone is selected whole too.
    s->SetEndElement(ElementById(p.D.get(), u"c00"), 1);
    p.Paint();
    EXPECT_EQ(fills(highlight), 1);
    // A hidden selection shows the cells' own backgrounds.
    s->SetEndElement(ElementById(p.D.get(), u"c12"), 1);
    p.D->HideSelection = true;
    p.Paint();
    EXPECT_EQ(fills(highlight), 0);
    EXPECT_EQ(fills("FillPath($FFFF0000,"), 1);
}

TEST(HtTablePaint, InsertMarksFollowThePointerAndActivateTheTable) {
    TPaintedTable p(u"<div style=\"padding:40px\"><table id=t cellpadding=0><tr><td><div style=\"width:50px;"
                    u"height:20px\"></div></td><td><div style=\"width:50px;height:20px\"></div></td></tr></table>"
                    u"</div>");
    p.D->DesignerGrid = true;
    auto* t = dynamic_cast<TTableElement*>(ElementById(p.D.get(), u"t"));
    const float left = t->GetRealLeft() + t->BorderRect.Left, top = t->GetRealTop() + t->BorderRect.Top;
    const float rowBottom = t->Row(0)->GetRealTop() + t->Row(0)->OuterRect.Bottom;
    // Ten pixels left of the table at the row's lower edge.
    auto move = [&](float X, float Y) { t->MouseMove(int32_t(X), int32_t(Y), {}, false, 0, false); };
    move(left - 10, rowBottom);
    EXPECT_EQ(t->AddRowMark, 1);
    EXPECT_EQ(t->AddColMark, -1);
    EXPECT_TRUE(p.D->NeedRepaint);
    p.Paint();
    EXPECT_LT(p.First("FillEllipse"), p.G()->Log.size());
    // Just above the second column.
    move(left + t->ColPos(1, 1), top - 5);
    EXPECT_EQ(t->AddRowMark, -1);
    EXPECT_EQ(t->AddColMark, 1);
    bool ignore = false;
    t->MouseDown(int32_t(left + t->ColPos(1, 1)), int32_t(top - 5), false, ignore, 0, {}, false);
    EXPECT_EQ(p.D->ActiveTable, t);
    // Far away: no marks.
    move(left + 300, top + 300);
    EXPECT_EQ(t->AddRowMark, -1);
    EXPECT_EQ(t->AddColMark, -1);
}

}  // namespace
}  // namespace qmt
