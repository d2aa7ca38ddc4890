// Tables on pages: header rows repeated on each page, small rows that cross
// the page bottom moving whole to the next page, tall rows cut and continued,
// and paged output that always advances when repeated headers leave no room
// for a body row.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/layout_test_support.h"
#include "support/paged_document.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::TPaged;

// A paged table document whose pages are painted onto the test canvas.
struct TPagedTable : TPaged {
    TPagedTable(const UString& Body, int32_t PageHeight) : TPaged(Body, PageHeight) {
        D->Surface->SetCanvas(&Target);
        D->Surface->ClipRect = rtl::TRect{0, 0, 400, PageHeight};  // the page
        T = dynamic_cast<TTableElement*>(ElementById(D.get(), u"t"));
    }
    // Paints the table on this page; the texts it drew.
    std::vector<std::string> Paint() {
        auto* G = static_cast<test::TTestCanvas*>(D->Surface->G.get());
        G->ClearLog();
        T->Draw(D->SelfFlow.get(), 0);
        std::vector<std::string> texts;
        for (const std::string& l : G->Log)
            if (l.rfind("DrawString(", 0) == 0) texts.push_back(l.substr(l.find('"')));
        return texts;
    }
    float SurfaceTop(int32_t GridRow) const {
        return T->Row(GridRow)->GetSurfaceTop() + T->Row(GridRow)->OuterRect.Top;
    }
    float SurfaceBottom(int32_t GridRow) const {
        return T->Row(GridRow)->GetSurfaceTop() + T->Row(GridRow)->OuterRect.Bottom;
    }
    // Goes on page after page until the table is complete, at most Pages in all: the texts of each page.
    std::vector<std::vector<std::string>> PaintRest(std::vector<std::vector<std::string>> Done, size_t Pages) {
        while (!T->Flags.Contains(efCompletelyDrawn) && Done.size() < Pages) {
            NextPage();
            Done.push_back(Paint());
        }
        return Done;
    }
    rtl::TObject Target;
    TTableElement* T = nullptr;
};

// Count one-line body rows with the texts "ra", "rb", ...
UString Rows(int32_t Count) {
    UString s;
    for (int32_t i = 0; i < Count; ++i)
        s += u"<tr><td>r" + UString(1, char16_t(u'a' + i)) + u"</td></tr>";
    return s;
}

int32_t CountOf(const std::vector<std::vector<std::string>>& Pages, const std::string& Text) {
    int32_t n = 0;
    for (const auto& p : Pages)
        for (const std::string& t : p) n += t == Text ? 1 : 0;
    return n;
}

TEST(HtTablePaged, HeaderRowsRepeatAndARowPastTheBottomMovesWhole) {
    TPagedTable p(u"<table id=t cellspacing=0 cellpadding=0><thead><tr><th>hd</th></tr></thead><tbody>" + Rows(20) +
                      u"</tbody></table>",
                  300);
    TTableElement* t = p.T;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->HeaderCount(), 1);
    const float pageBottom = t->PageBottom();
    const int32_t last = t->LastPageRow;
    ASSERT_GE(last, 1);
    ASSERT_LT(last, 19);
    // The last row on the page ends above its bottom; the next one, as small, would cross it.
    EXPECT_LE(p.SurfaceBottom(1 + last), pageBottom);
    const float headerTop = p.SurfaceTop(0), headerBottom = p.SurfaceBottom(0);
    EXPECT_GT(p.SurfaceBottom(1 + last) + t->Row(1)->OuterRect.Height(), pageBottom);
    EXPECT_FALSE(t->Flags.Contains(efCompletelyDrawn));
    const std::vector<std::string> first = p.Paint();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "\"hd\")");
    EXPECT_EQ(t->FirstRowtoPrint, last + 1);

    p.NextPage();
    // The header opens the second page again, the moved row right below it.
    EXPECT_EQ(t->FirstHeaderRowtoPrint, 0);
    EXPECT_FLOAT_EQ(p.SurfaceTop(0), headerTop);
    EXPECT_FLOAT_EQ(p.SurfaceTop(2 + last), headerBottom);
    const std::vector<std::string> second = p.Paint();
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], "\"hd\")");
    EXPECT_EQ(second[1], "\"r" + std::string(1, char('a' + last + 1)) + "\")");

    // Every body row is painted once over the pages, the header on each page.
    const auto all = p.PaintRest({first, second}, 10);
    EXPECT_TRUE(t->Flags.Contains(efCompletelyDrawn));
    EXPECT_EQ(CountOf(all, "\"hd\")"), int32_t(all.size()));
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(CountOf(all, "\"r" + std::string(1, char('a' + i)) + "\")"), 1) << i;
}

TEST(HtTablePaged, ATallRowIsCutAndGoesOnOnTheNextPage) {
    // Twenty one-word lines in the second row: far more than a tenth of a page.
    UString words;
    for (int32_t i = 0; i < 20; ++i) words += UString(u"w") + UString(1, char16_t(u'a' + i)) + u" ";
    TPagedTable p(u"<table id=t cellspacing=0 cellpadding=0><tbody><tr><td>one</td></tr><tr><td style=\"width:20px\">" +
                      words + u"</td></tr></tbody></table>",
                  300);
    ASSERT_NE(p.T, nullptr);
    EXPECT_EQ(p.T->LastPageRow, 1);
    EXPECT_FALSE(p.T->LastPageRowFit);
    const auto pages = p.PaintRest({p.Paint()}, 5);
    ASSERT_TRUE(p.T->Flags.Contains(efCompletelyDrawn));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].front(), "\"one\")");
    EXPECT_EQ(pages[1].front(), "\"w" + std::string(1, char('a' + pages[0].size() - 1)) + "\")");
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(CountOf(pages, "\"w" + std::string(1, char('a' + i)) + "\")"), 1) << i;
}

TEST(HtTablePaged, RepeatedHeadersThatLeaveNoRoomForARowStopRepeating) {
    // The header takes two thirds of the page; the second row avoids breaking inside and fits only
    // on a page without the header.
    TPagedTable p(u"<table id=t cellspacing=0 cellpadding=0><thead><tr style=\"height:200px\"><th>hd</th></tr>"
                  u"</thead><tbody><tr><td>one</td></tr><tr style=\"height:150px;page-break-inside:avoid\"><td>two"
                  u"</td></tr>" +
                      Rows(3) + u"</tbody></table>",
                  300);
    ASSERT_NE(p.T, nullptr);
    const auto pages = p.PaintRest({p.Paint()}, 8);
    ASSERT_TRUE(p.T->Flags.Contains(efCompletelyDrawn)) << pages.size() << " pages";
    EXPECT_EQ(pages.size(), 2u);
    // The header with the first row, then the rest without the header.
    EXPECT_EQ(pages[0], (std::vector<std::string>{"\"hd\")", "\"one\")"}));
    EXPECT_EQ(pages[1], (std::vector<std::string>{"\"two\")", "\"ra\")", "\"rb\")", "\"rc\")"}));
    EXPECT_FALSE(p.T->HeaderRepeat);
}

}  // namespace
}  // namespace qmt
