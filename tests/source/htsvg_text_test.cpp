// SVG text and tspan on the test canvas (every character half the font
// size wide, the ascent three quarters of it): where x, y, dx, dy and the
// anchor put the strings, and what a hit test finds.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include "support/svg_page.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TSVGPage;

// The strings the text draws, font size 20: each character 10 wide, the ascent 15.
std::vector<std::string> Strings(const UString& Text) {
    // The log is asked for DrawString alone, so a row lists the strings in drawing order and
    // nothing else that was painted.
    TSVGPage p(u"<svg width=300 height=200 font-size=20>" + Text + u"</svg>");
    p.Paint();
    return p.Calls({"DrawString"});
}

TEST(HtSVGText, PlacedByXYAndTheAnchor) {
    struct TCase {
        const char* Name;
        const char16_t* Text;
        std::vector<std::string> Strings;
    };
    // The rectangles follow from the font: eight characters are 80 wide, and y=50 less the ascent
    // of 15 puts the top at 35. Anchored at x=100, the string starts at 100 - 80 = 20 for end and
    // at 100 - 40 = 60 for middle. A tspan's shift stays in force after it closes, so a dy of 10
    // inside a nested tspan moves the later d and e to 45 as well. A new x starts a string that is
    // anchored alone: "ab" about 50 starts at 40, "abcd" at 30.
    const TCase cases[] = {
        {"y is the baseline", u"<text x=100 y=50>abcdefgh</text>", {"DrawString(100,35,180,60,$FF000000,\"abcdefgh\")"}},
        {"anchor end", u"<text x=100 y=50 text-anchor=end>abcdefgh</text>",
         {"DrawString(20,35,100,60,$FF000000,\"abcdefgh\")"}},
        {"anchor middle", u"<text x=100 y=50 text-anchor=middle>abcdefgh</text>",
         {"DrawString(60,35,140,60,$FF000000,\"abcdefgh\")"}},
        {"dx and dy of the text", u"<text x=10 y=50 dx=5 dy=4>ab</text>", {"DrawString(15,39,35,64,$FF000000,\"ab\")"}},
        {"the fill colours the text", u"<text y=20 fill=red>ab</text>", {"DrawString(0,5,20,30,$FFFF0000,\"ab\")"}},
        {"a tspan's dy moves it and what follows",
         u"<text x=0 y=50>ab<tspan dy=10>cd</tspan>ef</text>",
         {"DrawString(0,35,20,60,$FF000000,\"ab\")", "DrawString(20,45,40,70,$FF000000,\"cd\")",
          "DrawString(40,45,60,70,$FF000000,\"ef\")"}},
        {"a tspan's x and y place it", u"<text x=10 y=50>ab<tspan x=50 y=80>cd</tspan>ef</text>",
         {"DrawString(10,35,30,60,$FF000000,\"ab\")", "DrawString(50,65,70,90,$FF000000,\"cd\")",
          "DrawString(70,65,90,90,$FF000000,\"ef\")"}},
        {"nested tspans shift once each",
         u"<text x=0 y=50>a<tspan dx=5>b<tspan dy=10>c</tspan>d</tspan>e</text>",
         {"DrawString(0,35,10,60,$FF000000,\"a\")", "DrawString(15,35,25,60,$FF000000,\"b\")",
          "DrawString(25,45,35,70,$FF000000,\"c\")", "DrawString(35,45,45,70,$FF000000,\"d\")",
          "DrawString(45,45,55,70,$FF000000,\"e\")"}},
        {"tspans placed by x are anchored each by its own width",
         u"<text text-anchor=middle><tspan x=50 y=20>ab</tspan><tspan x=50 y=45>abcd</tspan></text>",
         {"DrawString(40,5,60,30,$FF000000,\"ab\")", "DrawString(30,30,70,55,$FF000000,\"abcd\")"}},
        {"a hidden tspan", u"<text y=20>ab<tspan visibility=hidden>cd</tspan></text>",
         {"DrawString(0,5,20,30,$FF000000,\"ab\")"}},
        {"an empty text", u"<text x=10 y=20></text>", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Strings(c.Text), c.Strings);
    }
}

// Remembers the direction each string is drawn in.
class TDirectionCanvas : public test::TTestCanvas {
public:
    using TTestCanvas::TTestCanvas;
    // Notes the direction and then passes the call on, so that the test canvas still does its own
    // part.
    void DrawString(const UString& s, const rtl::TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength, bool RTL,
                    bool Ellipsis) override {
        RightToLeft.push_back(RTL);
        TTestCanvas::DrawString(s, R, Font, AFirstChar, ALength, RTL, Ellipsis);
    }
    std::vector<bool> RightToLeft;
};

class TDirectionCanvasClass : public test::TTestCanvasClass {
public:
    using TTestCanvasClass::TTestCanvasClass;
    // A plain new runs the constructor alone, so AfterConstruction is called by hand before the
    // canvas is handed out.
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override {
        auto* c = new TDirectionCanvas(ACanvas);
        c->AfterConstruction();
        return c;
    }
};

TEST(HtSVGText, DrawnRightToLeftByTheDirection) {
    // Static, because the page is given its address and must not outlive it.
    static const TDirectionCanvasClass cls("TDirectionCanvas", &THtCanvas::StaticClass());
    TSVGPage p(u"<svg width=300 height=200><text x=100 y=20 direction=rtl>ab<tspan direction=ltr>cd</tspan></text>"
               u"<text y=40>ef</text></svg>",
               &cls);
    p.Paint();
    // The cast also proves that the page made its canvas through the class passed in; with any
    // other canvas it would give null.
    auto* g = dynamic_cast<TDirectionCanvas*>(p.D->Surface->G.get());
    ASSERT_NE(g, nullptr);
    // In drawing order: "ab" takes rtl from its text, "cd" has the tspan's own ltr, and "ef" in
    // the next text is not touched by either. The length of the list also shows that three strings
    // were drawn.
    EXPECT_EQ(g->RightToLeft, (std::vector<bool>{true, false, false}));
}

TEST(HtSVGText, BoundsAndHitTests) {
    TSVGPage p(u"<svg width=300 height=200 font-size=20><text id=t x=10 y=50 transform=\"translate(100,0)\">ab"
               u"<tspan id=s dy=10>cd</tspan></text></svg>");
    p.Paint();
    auto* t = dynamic_cast<TSVGTextElement*>(p.E(u"t"));
    ASSERT_NE(t, nullptr);
    // The union of "ab" at (10, 35) - (30, 60) and "cd", ten lower, at (30, 45) - (50, 70). The
    // element's own transform is not in it.
    EXPECT_EQ(t->OuterRect, (rtl::TRectF{10, 35, 50, 70}));
    // Points in the svg's user space: the text is drawn 100 to the right.
    EXPECT_TRUE(t->HitTest(115, 40, false, false));
    // Less the shift of 100 this is (35, 65), inside "cd".
    EXPECT_TRUE(t->HitTest(135, 65, false, false));
    EXPECT_FALSE(t->HitTest(15, 40, false, false));
    // Less the shift this is (35, 40): within OuterRect, but above "cd" and to the right of "ab".
    // So the strings are tested one by one, not their common bounds.
    EXPECT_FALSE(t->HitTest(135, 40, false, false));
    EXPECT_FALSE(t->HitTest(115, 40, false, true));
}

}  // namespace
}  // namespace qmt
