// Paged line building: lines stop at the page bottom, page breaks before and
// after elements, blocks that avoid breaking inside, and small floats that
// move to the next page. The pages are set up by hand as the page driver
// does: every element flagged complete, the page empty, the layout run, and
// each flow continuing where the last page stopped.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "htmldraw/internal.h"
#include "support/layout_test_support.h"
#include "support/paged_document.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::TPaged;

TEST(HtLayoutPaged, LinesStopAtThePageBottomAndGoOnOnTheNextPage) {
    // Four one-word lines of 20 px on pages of 50: two lines a page.
    TPaged p(u"<div id=t style='width:20px'>aa bb cc dd</div>", 50);
    EXPECT_FALSE(p.Complete());
    EXPECT_EQ(p.PrintedText(u"t"), std::make_pair(1, 4));
    TFlow* f = ElementById(p.D.get(), u"t")->SelfFlow.get();
    const float top = f->FirstBlocktoPrint->Top;
    p.NextPage();
    EXPECT_TRUE(p.Complete());
    EXPECT_EQ(p.PrintedText(u"t"), std::make_pair(7, 10));
    EXPECT_FLOAT_EQ(f->FirstBlocktoPrint->Top, top);  // "cc" opens page 2 where "aa" opened page 1
    EXPECT_EQ(f->LastBlocktoPrint, nullptr);

    // A line taller than the page on an empty page stays: every page takes something.
    TPaged tall(u"<div id=t style='line-height:80px'>aa</div>", 50);
    EXPECT_EQ(tall.PrintedText(u"t"), std::make_pair(1, 1));
}

TEST(HtLayoutPaged, PageBreaksBeforeAndAfterElements) {
    // A lone 10 px inline-block sits on its line as in a document of its own.
    const float inlineTop =
        BorderBox(test::LayoutBody(u"<div><span id=b style='display:inline-block;width:10px;height:10px'></span></div>").get(),
                  u"b")
            .Top;
    struct TCase {
        UString Body;
        const char16_t* Id;  // the element that opens page 2
        float Top;
    } cases[] = {
        {u"<div id=a>aa</div><div id=b style='page-break-before:always'>bb</div>", u"b", 0},
        {u"<div id=a style='page-break-after:always'>aa</div><div id=b>bb</div>", u"b", 0},
        {u"<div id=a>aa <span id=x style='display:inline-block;width:10px;height:10px;page-break-after:always'></span>"
         u" <span id=b style='display:inline-block;width:10px;height:10px'></span></div>",
         u"b", inlineTop},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Body));
        TPaged p(c.Body, 500);
        EXPECT_FALSE(p.Complete());
        EXPECT_FLOAT_EQ(BorderBox(p.D.get(), u"a").Top, 0);
        p.NextPage();
        EXPECT_TRUE(p.Complete());
        EXPECT_FLOAT_EQ(BorderBox(p.D.get(), c.Id).Top, c.Top);
    }
    // A break before what opens a page leaves no empty page.
    TPaged first(u"<div style='page-break-before:always'>aa</div>", 500);
    EXPECT_TRUE(first.Complete());
}

TEST(HtLayoutPaged, ABlockThatAvoidsBreakingInsideMovesWhole) {
    TPaged p(u"<div>aa</div><div id=t style='width:20px;page-break-inside:avoid'>bb cc dd</div>", 70);
    EXPECT_FALSE(p.Complete());
    EXPECT_EQ(p.PrintedText(u"t"), std::make_pair(0, 0));
    p.NextPage();
    EXPECT_TRUE(p.Complete());
    EXPECT_EQ(p.PrintedText(u"t"), std::make_pair(1, 7));
    EXPECT_FLOAT_EQ(BorderBox(p.D.get(), u"t").Top, 0);
}

TEST(HtLayoutPaged, ASmallFloatPastThePageBottomMovesToTheNextPage) {
    // On pages of 90 the float starts at 65, its line fitting the page.
    const UString body = u"<div>aa</div><div style='height:45px'></div><div id=f style='float:left;width:50px;height:";
    TPaged p(body + u"28px'></div>", 90);
    EXPECT_FALSE(p.Complete());
    p.NextPage();
    EXPECT_TRUE(p.Complete());
    EXPECT_FLOAT_EQ(BorderBox(p.D.get(), u"f").Top, 0);
    // A third of the page or more stays where it is.
    TPaged big(body + u"35px'></div>", 90);
    EXPECT_TRUE(big.Complete());
    EXPECT_FLOAT_EQ(BorderBox(big.D.get(), u"f").Top, 65);
}

}  // namespace
}  // namespace qmt
