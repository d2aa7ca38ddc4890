// Painting a laid-out document: borders, backgrounds, transforms, z passes,
// the paint driver with its buffer and cache, and the image lookup.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <algorithm>
#include "rtl/files.h"
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/controls.h"

namespace qmt {
namespace {

using rtl::UString;
using test::ElementById;
using test::TTestCanvas;
using test::TTestCanvasClass;
using ::testing::ElementsAre;

// A document laid out at 800 px on a canvas class, its surface drawing on a
// plain target through a test canvas.
struct TPainted {
    // Parsing and layout run here, so a test can call DrawBorder or read line numbers at once,
    // without a Paint. BodyStyle goes into a double-quoted attribute and must hold no double quote
    // itself. Cls has to create canvases derived from TTestCanvas, because G() casts without a
    // check.
    explicit TPainted(const UString& Body, const THtCanvasClass* Cls = &TTestCanvas::StaticClass(),
                      const UString& BodyStyle = test::LayoutBodyStyle) {
        D.reset(THtDocument::StaticClass().Create(Cls));
        D->Parse(u"<body style=\"" + BodyStyle + u"\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(800, 0);
        // Tests that draw a single part, such as a border or the designer frame, do not pass
        // through Draw, which is handed the target on each paint. The surface therefore gets its
        // target here.
        D->Surface->SetCanvas(&Target);
    }
    TTestCanvas* G() const { return static_cast<TTestCanvas*>(D->Surface->G.get()); }
    TElement* E(const UString& Id) const { return ElementById(D.get(), Id); }
    // Paints the document at the viewport (0, 0, 800, 600).
    void Paint(float OffsetY = 0, rtl::TRect Clip = {0, 0, 800, 600}) {
        // The viewport is fixed and a negative OffsetY scrolls down: -1000 shows the document from
        // y 1000 to 1600. Clip is separate, so that a test can paint an empty area within an
        // ordinary viewport.
        D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, Clip, 0, OffsetY);
    }
    // Members are destroyed in reverse order, so the document and its surface go before the target
    // they draw on.
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
};

// --- Borders

struct TBorderCase {
    const char* Name;
    const char16_t* Style;
    std::vector<std::string> Calls;  // the shape calls and the smoothing around them
};
// What the border painter calls itself (a RoundRect logs the arcs and lines it is made of below it).
const std::vector<std::string> ShapeCalls = {"SetSmoothingMode", "DrawRectangle", "RoundRect", "DrawEllipse",
                                             "DrawLine"};

TEST(HtPaintBorders, EachShapeTakesItsCanvasCall) {
    // The shapes span the border box: 100 x 50 with 1 px sides gives 102 x 52, with 2 px sides 104
    // x 54. Straight lines run through the middle of the pen, so the 2 px sides lie at 1 and 103
    // and the 3 px top at 1.5. With a radius of 10 they start at 1 + 10 = 11 and end at 103 - 10 =
    // 93.
    const TBorderCase cases[] = {
        {"one solid pixel", u"width:100px;height:50px;border:1px solid red",
         {"SetSmoothingMode(0)", "DrawRectangle(0,0,102,52)", "SetSmoothingMode(1)"}},
        {"half-round square", u"width:100px;height:100px;border:2px solid red;border-radius:50%",
         {"DrawEllipse(0,0,104,104)"}},
        {"rounded", u"width:100px;height:50px;border:2px solid red;border-radius:10px",
         {"RoundRect(0,0,104,54,10,10)", "DrawLine(11,1,93,1)", "DrawLine(103,11,103,43)", "DrawLine(93,53,11,53)",
          "DrawLine(1,11,1,43)"}},
        {"top only", u"width:100px;height:50px;border-top:3px solid red",
         {"SetSmoothingMode(0)", "DrawLine(0,1.5,100,1.5)", "SetSmoothingMode(1)"}},
        {"transparent", u"width:100px;height:50px;border:2px solid transparent", {}},
    };
    for (const TBorderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPainted p(UString(u"<div id=b style=\"") + c.Style + u"\"></div>");
        // Drops whatever building the document logged, so that the comparison sees the calls of
        // DrawBorder alone.
        p.G()->ClearLog();
        p.E(u"b")->DrawBorder();
        std::vector<std::string> calls;
        // The log is walked on the outside, which keeps the calls in the order they were made. A
        // name is matched together with its opening parenthesis, so a longer call name that merely
        // starts alike is not taken.
        for (const std::string& l : p.G()->Log)
            for (const std::string& n : ShapeCalls)
                if (l.compare(0, n.size() + 1, n + "(") == 0) calls.push_back(l);
        EXPECT_EQ(calls, c.Calls);
    }
}

// The box is 110 x 60: 100 px of content plus the 10 px right side, and 50 px plus the 10 px top.
// The inner corner both colours share is therefore (100, 10). The fills are expected in the order
// top, then right.
TEST(HtPaintBorders, TwoColoursMeetOnTheDiagonal) {
    TPainted p(u"<div id=b style=\"width:100px;height:50px;border-top:10px solid red;"
               u"border-right:10px solid blue\"></div>");
    p.G()->ClearLog();
    p.E(u"b")->DrawBorder();
    const std::vector<std::string> fills = p.G()->Calls("FillPath");
    ASSERT_EQ(fills.size(), 2u);
    // The top trapezoid ends at the inner corner (100, 10), the right one starts there.
    EXPECT_THAT(fills[0], ::testing::HasSubstr("$FFFF0000"));
    EXPECT_THAT(fills[0], ::testing::HasSubstr("100 10"));
    EXPECT_THAT(fills[1], ::testing::HasSubstr("$FF0000FF"));
    EXPECT_THAT(fills[1], ::testing::HasSubstr("100 10"));
}

// Both boxes are drawn through one canvas, in document order. A dash style left on the pen by the
// first border would show in the second, which is why a fresh document per box would prove nothing
// here.
TEST(HtPaintBorders, DoubleAfterDashedIsSolid) {
    TPainted p(u"<div id=a style=\"height:10px;border:2px dashed red\"></div>"
               u"<div id=b style=\"height:10px;border:4px double red\"></div>");
    p.E(u"a")->DrawBorder();
    EXPECT_EQ(p.G()->LastPenStyle, hpsDash);
    p.E(u"b")->DrawBorder();
    EXPECT_EQ(p.G()->LastPenStyle, hpsSolid);
}

TEST(HtPaintBorders, InlineOverThreeLinesOpensOnTheFirstAndClosesOnTheLast) {
    TPainted p(u"<div style=\"width:100px\">x <span id=s style=\"border:1px solid red\">"
               u"aaaa bbbb cccc dddd eeee ffff</span></div>");
    TElement* s = p.E(u"s");
    // The difference of the line numbers is one less than the number of lines, so at least 2 means
    // three lines or more. Without a middle line the test could not show that middle lines get no
    // vertical side.
    const int32_t lines = s->EndLine() - s->StartLine();
    ASSERT_GE(lines, 2);
    p.G()->ClearLog();
    s->DrawBorder();
    std::vector<std::string> verticals;
    // Each line of the span also has horizontal sides. A call counts as vertical when both x
    // values are equal, which can be compared exactly because both were read from the same logged
    // text. Exactly two are left: one to open the box and one to close it.
    for (const std::string& l : p.G()->Calls("DrawLine")) {
        float x1, y1, x2, y2;
        ASSERT_EQ(std::sscanf(l.c_str(), "DrawLine(%f,%f,%f,%f)", &x1, &y1, &x2, &y2), 4);
        if (x1 == x2) verticals.push_back(l);
    }
    ASSERT_EQ(verticals.size(), 2u);
    // Rects counts from the element's own first line, so index EndLine - StartLine is its last.
    // The surface offsets move the rectangles to where they are painted, and the 0.5 puts the line
    // in the middle of the 1 px side: inwards from the left edge with plus, from the right edge
    // with minus.
    const rtl::TRectF first = s->Rects(0), last = s->Rects(lines);
    // The left side runs upwards, the right one downwards.
    EXPECT_EQ(verticals[0], "DrawLine(" + test::Num(first.Left + s->GetSurfaceLeft() + 0.5) + "," +
                                test::Num(first.Bottom + s->GetSurfaceTop()) + "," +
                                test::Num(first.Left + s->GetSurfaceLeft() + 0.5) + "," +
                                test::Num(first.Top + s->GetSurfaceTop()) + ")");
    EXPECT_EQ(verticals[1], "DrawLine(" + test::Num(last.Right + s->GetSurfaceLeft() - 0.5) + "," +
                                test::Num(last.Top + s->GetSurfaceTop()) + "," +
                                test::Num(last.Right + s->GetSurfaceLeft() - 0.5) + "," +
                                test::Num(last.Bottom + s->GetSurfaceTop()) + ")");
}

TEST(HtPaintBorders, LargeRadiiShrinkTogetherSoArcsNeverCross) {
    // 80 + 80 on a 100 px top edge: both shrink by 100 / 160.
    TPainted p(u"<div id=b style=\"width:100px;height:200px;border-radius:80px 80px 0 0\"></div>");
    // The region is built for a rectangle given here, not for the laid-out box, so the expected
    // points follow directly from 100 x 200. The caller owns the returned path.
    std::unique_ptr<THtPath> path = p.E(u"b")->CreateBackgroundRegion(rtl::TRectF{0, 0, 100, 200}, false);
    p.G()->ClearLog();
    // Filling the path is the way to read it, since the test canvas logs the points of what it
    // fills.
    p.G()->FillPath(p.D->Surface->GetBrush(0xFF000000), path.get());
    const std::string fill = p.G()->Log.at(0);
    EXPECT_THAT(fill, ::testing::HasSubstr("50 0"));  // the top edge: corner arcs meet in the middle
    // 80 * 100 / 160 = 50, so both arcs end at x 50. A left arc that kept its radius would end at
    // (80, 0).
    EXPECT_THAT(fill, ::testing::Not(::testing::HasSubstr("80 0")));
}

// --- Backgrounds

struct TGradientCase {
    const char16_t* Style;
    std::string Stops;  // positions as logged
};

TEST(HtPaintBackgrounds, GradientStopsMeasureAgainstTheGradientAxis) {
    // The 50 px stop is expected at 50 / 100 = 0.5 on the 99 px box and at 50 / 200 = 0.25 on the
    // 199 px one, so the axis counts one pixel more than the box measures. The commas around the
    // numbers make the match exact: 0.505 would not pass for 0.5.
    const TGradientCase cases[] = {
        {u"width:100px;height:99px;background:linear-gradient(to bottom, red 50px, blue 100%)", ",0.5,1,"},
        {u"width:199px;height:10px;background:linear-gradient(to right, red 50px, blue 100%)", ",0.25,1,"},
    };
    for (const TGradientCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Style));
        TPainted p(UString(u"<div id=b style=\"") + c.Style + u"\"></div>");
        p.Paint();
        const std::vector<std::string> g = p.G()->Calls("Gradient");
        ASSERT_EQ(g.size(), 1u);
        EXPECT_THAT(g[0], ::testing::HasSubstr(c.Stops));
    }
}

// With a width of 0 the gradient is left out altogether; no call with an empty rectangle reaches
// the canvas.
TEST(HtPaintBackgrounds, GradientWithoutRoomPaintsNothing) {
    TPainted p(u"<div id=b style=\"width:0;height:20px;background:linear-gradient(to right, red, blue)\"></div>");
    p.Paint();
    EXPECT_TRUE(p.G()->Calls("Gradient").empty());
}

TEST(HtPaintBackgrounds, OverflowClipsContentToTheInnerBoxRoundedOutward) {
    // The first box has no inner height, so neither its red background nor its text may show. The
    // second clips in the vertical direction alone and has a fractional height, which makes the
    // rounding visible.
    TPainted p(u"<div id=z style=\"overflow:hidden;height:0;background:red\">a</div>"
               u"<div id=h style=\"overflow-y:hidden;height:40.4px;background:blue\">b</div>");
    p.Paint();
    const std::vector<std::string> fills = p.G()->Calls("FillPath");
    EXPECT_TRUE(std::none_of(fills.begin(), fills.end(),
                             [](const std::string& l) { return l.find("$FFFF0000") != std::string::npos; }));
    const rtl::TRectF h = test::BorderBox(p.D.get(), u"h");
    // There is exactly one clip, so the collapsed box sets none. The axis that is not clipped gets
    // bounds far beyond the document, and the other is widened by 1 px on each side before
    // rounding: a box from 0 to 40.4 is clipped to -1 and 41.
    EXPECT_THAT(p.G()->Calls("IntersectClip"),
                ElementsAre("IntersectClip(-1000001," + test::Num(std::round(h.Top - 1)) + ",1000001," +
                            test::Num(std::round(h.Bottom + 1)) + ")"));
    // The collapsed box draws no text either: only "b" is drawn.
    for (const std::string& l : p.G()->Calls("DrawString")) EXPECT_THAT(l, ::testing::Not(::testing::HasSubstr("\"a\"")));
}

// --- Transforms

TEST(HtPaintTransforms, RotationTurnsAboutTheBorderBoxCentre) {
    TPainted p(u"<div id=t style=\"width:100px;height:50px;transform:rotate(90deg);background:red\"></div>");
    p.Paint();
    const std::vector<std::string> m = p.G()->Calls("MatrixTransform");
    ASSERT_EQ(m.size(), 1u);
    float a, b, c, d, dx, dy, add;
    ASSERT_EQ(std::sscanf(m[0].c_str(), "MatrixTransform(%f,%f,%f,%f,%f,%f,%f)", &a, &b, &c, &d, &dx, &dy, &add), 7);
    // The centre (50, 25) stays where it is.
    EXPECT_NEAR(50 * a + 25 * c + dx, 50, 1e-3);
    // The matrix maps a point as x * a + y * c + dx and x * b + y * d + dy. With a = 0, b = 1, c =
    // -1 and d = 0 the centre (50, 25) stays fixed when dx is 75 and dy is -25. A turn about the
    // top left corner would have both at 0.
    EXPECT_NEAR(50 * b + 25 * d + dy, 25, 1e-3);
    EXPECT_NEAR(std::fabs(b), 1, 1e-5);
}

TEST(HtPaintTransforms, IdentityLeavesNoMatrixAndFlatOnesHide) {
    // Painted tells whether the red background shows, Matrix whether the element keeps a matrix
    // and hands it to the canvas.
    struct TCase {
        const char16_t* Transform;
        bool Painted;
        bool Matrix;
    };
    // Flattening one axis is enough to hide a box, as scaleX(0) shows. A translation changes no
    // shape but is no identity, so it needs its matrix.
    const TCase cases[] = {
        {u"scale(1)", true, false},          {u"rotate(0)", true, false},
        {u"scale(0)", false, false},         {u"scaleX(0)", false, false},
        {u"matrix(0,0,0,0,0,0)", false, false}, {u"translate(5px,0)", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Transform));
        TPainted p(UString(u"<div id=t style=\"width:10px;height:10px;background:red;transform:") + c.Transform +
                   u"\"></div>");
        p.Paint();
        const std::vector<std::string> f = p.G()->Calls("FillPath");
        const bool red = std::any_of(f.begin(), f.end(), [](const std::string& l) {
            return l.find("$FFFF0000") != std::string::npos;
        });
        EXPECT_EQ(red, c.Painted);
        EXPECT_EQ(!p.G()->Calls("MatrixTransform").empty(), c.Matrix);
        // M is null for an identity as well as for a flattened box. A null M alone therefore does
        // not tell whether the box shows; the background check above separates the two.
        EXPECT_EQ(p.E(u"t")->M != nullptr, c.Matrix);
    }
}

// --- Passes

TEST(HtPaintPasses, PositionedChildPaintsInItsOwnLaterPass) {
    TPainted p(u"<div style=\"height:50px;background:#ff0000\">"
               u"<div style=\"position:absolute;z-index:5;width:10px;height:10px;background:#00ff00\"></div></div>"
               u"<div style=\"height:20px;background:#0000ff\"></div>");
    // A positioned box with a z-index goes to pass 10 plus that index, here 15, and boxes in
    // normal flow go to pass 0. The list holds the passes in use in ascending order.
    EXPECT_EQ(p.D->fZList, (std::vector<int32_t>{0, 15}));
    p.Paint();
    std::vector<std::string> colours;
    for (const std::string& l : p.G()->Calls("FillPath"))
        for (const char* c : {"$FFFF0000", "$FF00FF00", "$FF0000FF"})
            if (l.find(c) != std::string::npos) colours.push_back(c);
    // Green comes before blue in the document and sits inside the red box, yet it is painted last
    // because its pass comes after pass 0.
    EXPECT_THAT(colours, ElementsAre("$FFFF0000", "$FF0000FF", "$FF00FF00"));
}

// Passes 0 and 64 (z-index 54), 1 and 65 (z-index 55) share a bit of the
// paint masks: each box and text still paints in its own pass only, after
// everything of the passes below it.
TEST(HtPaintPasses, PassesSharingAMaskBitPaintInZOrder) {
    TPainted p(u"<div style=\"height:10px;background:#ff0000\"></div>"
               u"<div style=\"position:absolute;z-index:54;width:10px;height:10px;background:#00ff00\"></div>"
               u"<div style=\"position:absolute;z-index:5;width:10px;height:10px;background:#0000ff\"></div>"
               u"<div style=\"height:10px;background:#ffff00\"></div>"
               u"<p>one <span style=\"position:relative\">two</span> three "
               u"<span style=\"position:relative;z-index:55\">four</span> five</p>");
    // Pass 1 belongs to the relatively positioned span without a z-index. The boxes with z-index
    // 5, 54 and 55 give 15, 64 and 65.
    EXPECT_EQ(p.D->fZList, (std::vector<int32_t>{0, 1, 15, 64, 65}));
    p.Paint();
    std::vector<std::string> colours;
    for (const std::string& l : p.G()->Calls("FillPath"))
        for (const char* c : {"$FFFF0000", "$FF00FF00", "$FF0000FF", "$FFFFFF00"})
            if (l.find(c) != std::string::npos) colours.push_back(c);
    // Red and yellow share pass 0 and keep their document order. Blue in pass 15 comes before
    // green in pass 64, although green stands first in the document and its pass shares a mask bit
    // with pass 0.
    EXPECT_THAT(colours, ElementsAre("$FFFF0000", "$FFFFFF00", "$FF0000FF", "$FF00FF00"));
    std::vector<std::string> texts;
    // The text is the last argument of DrawString, so the cut after the last comma leaves the
    // quoted text with the closing parenthesis. This holds as long as the texts drawn contain no
    // comma themselves.
    for (const std::string& l : p.G()->Calls("DrawString")) texts.push_back(l.substr(l.rfind(',') + 1));
    EXPECT_THAT(texts, ElementsAre("\"one\")", "\"three\")", "\"five\")", "\"two\")", "\"four\")"));
}

TEST(HtPaintPasses, ScrolledPaintDrawsWhatShowsOnly) {
    TPainted p(u"<div style=\"height:1000px\">top</div><div style=\"padding:5px\">zz</div>");
    p.D->DoubleBuffered = false;
    // The view covers 1000 to 1600. The text "top" lies at the start of the first box and is out
    // of sight, while "zz" begins just below y 1000.
    p.Paint(-1000);
    std::vector<std::string> texts;
    for (const std::string& l : p.G()->Calls("DrawString")) texts.push_back(l.substr(l.rfind(',') + 1));
    EXPECT_THAT(texts, ElementsAre("\"zz\")"));
}

// --- The visible band of a long flow

// Sixty 50 px lines of text, with Html before or after them.
UString LongFlow(const UString& Before, const UString& After = u"") {
    // Line n starts at 50 n plus the height of Before, and After starts 3000 px below the end of
    // Before. The band tests derive their offsets from these positions.
    UString s = Before;
    for (int i = 0; i < 60; ++i) s += u"<div style=\"height:50px\">" + rtl::IntToStr(i) + u"</div>";
    return s + After;
}

std::vector<std::string> DrawnTexts(TTestCanvas* G) {
    std::vector<std::string> texts;
    for (const std::string& l : G->Calls("DrawString")) texts.push_back(l.substr(l.rfind(',') + 1));
    return texts;
}

TEST(HtPaintBand, OnlyTheLinesOfTheBandArePainted) {
    TPainted p(LongFlow(u"<div style=\"height:10px;background:#ff0000\"></div>"));
    p.D->DoubleBuffered = false;
    p.Paint(-2000);
    // 2000 .. 2600 shows the texts of lines 40 to 51 (line n starts at 10 + 50 n).
    EXPECT_EQ(DrawnTexts(p.G()).front(), "\"40\")");
    EXPECT_EQ(DrawnTexts(p.G()).back(), "\"51\")");
    for (const std::string& l : p.G()->Calls("FillPath")) EXPECT_EQ(l.find("$FFFF0000"), std::string::npos) << l;
    // Scrolled back up, the same index finds the first lines.
    p.G()->ClearLog();
    p.Paint(0);
    EXPECT_EQ(DrawnTexts(p.G()).front(), "\"0\")");
    EXPECT_EQ(DrawnTexts(p.G()).back(), "\"11\")");
}

TEST(HtPaintBand, BoxesReachingIntoTheBandFromOtherLinesArePainted) {
    // Each box belongs to a line far from the band 2000 to 2600 and gets there by its height, its
    // offset, a transform, a shadow or overflowing content. In the case from below the box follows
    // 3000 px of lines, and -900 brings it to 2100. Expected is the start of the call that proves
    // it was painted; a shadow has a call of its own.
    struct TCase {
        const char* Name;
        const char16_t* Before;
        const char16_t* After;
        const char* Expected;
    } cases[] = {
        {"tall float", u"<div style=\"float:left;width:10px;height:2500px;background:#00ff00\"></div>", u"",
         "FillPath($FF00FF00"},
        {"absolute", u"<div style=\"position:absolute;top:2100px;width:10px;height:10px;background:#00ff00\"></div>",
         u"", "FillPath($FF00FF00"},
        {"absolute inside a relative box",
         u"<div style=\"position:relative;height:10px\"><div style=\"position:absolute;top:2100px;width:10px;"
         u"height:10px;background:#00ff00\"></div></div>",
         u"", "FillPath($FF00FF00"},
        {"relative", u"<div style=\"position:relative;top:2100px;height:10px;background:#00ff00\"></div>", u"",
         "FillPath($FF00FF00"},
        {"relative from below", u"", u"<div style=\"position:relative;top:-900px;height:10px;background:#00ff00\"></div>",
         "FillPath($FF00FF00"},
        {"transformed", u"<div style=\"height:10px;transform:translateY(2100px);background:#00ff00\"></div>", u"",
         "FillPath($FF00FF00"},
        {"shadowed", u"<div style=\"height:10px;box-shadow:0 2100px 0 #00ff00\"></div>", u"", "DrawShadow("},
        {"overflowing content", u"<div style=\"height:10px\"><div style=\"margin-top:2100px;height:10px;"
                                u"background:#00ff00\"></div></div>",
         u"", "FillPath($FF00FF00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPainted p(LongFlow(c.Before, c.After));
        p.D->DoubleBuffered = false;
        p.Paint(-2000);
        const std::vector<std::string>& log = p.G()->Log;
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& l) { return l.rfind(c.Expected, 0) == 0; }));
    }
}

TEST(HtPaintBand, InlineBoxOverManyLinesPaintsOnTheBandsLines) {
    UString words;
    for (int i = 0; i < 300; ++i) words += u"aaaa ";
    TPainted p(u"<div style=\"width:100px\"><span id=s style=\"background:#00ff00\">" + words + u"</span></div>");
    p.D->DoubleBuffered = false;
    // The span has to be much longer than the view, or the upper limit on the drawn texts below
    // would say nothing.
    ASSERT_GT(p.E(u"s")->EndLine(), 100);
    p.Paint(-2000);
    const std::vector<std::string> fills = p.G()->Calls("FillPath");
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                            [](const std::string& l) { return l.find("$FF00FF00") != std::string::npos; }));
    EXPECT_FALSE(DrawnTexts(p.G()).empty());
    // The view is 600 px high and the span runs over more than 100 lines. Fewer than 100 texts
    // means that the lines outside the band were passed over, while the check before makes sure
    // that those inside were not.
    EXPECT_LT(DrawnTexts(p.G()).size(), 100u);
}

TEST(HtPaintBand, ShortFlowsPaintWhatReachesTheBandFromAboveOrBelow) {
    // These flows have few lines, unlike the sixty of LongFlow, so they cover the painter's choice
    // of lines where there is little to choose from.
    struct TCase {
        const char* Name;
        const char16_t* Html;
    } cases[] = {
        {"absolute child of a box above", u"<div style=\"position:relative;height:10px\"><div><div style=\"position:"
                                          u"absolute;top:2100px;width:10px;height:10px;background:#00ff00\"></div></div></div>"},
        {"absolute child of a box below", u"<div style=\"height:3000px\"></div><div style=\"position:relative;height:10px\">"
                                          u"<div style=\"position:absolute;top:-900px;width:10px;height:10px;"
                                          u"background:#00ff00\"></div></div>"},
        {"inline box opening above", u"<div style=\"height:1990px\"></div><div style=\"width:40px;line-height:20px\">"
                                     u"<span style=\"background:#00ff00\">aaaa aaaa aaaa aaaa</span></div>"},
        // Few lines, but much taller than the view.
        {"absolute child of a box above a tall line",
         u"<div style=\"position:relative;height:10px\"><div><div style=\"position:absolute;top:2100px;width:10px;"
         u"height:10px;background:#00ff00\"></div></div></div><div style=\"height:5000px\"></div>"},
        {"absolute child of a box below a tall line",
         u"<div style=\"height:5000px\"></div><div style=\"position:relative;height:10px\"><div "
         u"style=\"position:absolute;top:-2900px;width:10px;height:10px;background:#00ff00\"></div></div>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPainted p(c.Html);
        p.D->DoubleBuffered = false;
        // The band is 2015 to 2615. The positioned boxes all land at 2100: directly, as 3000 -
        // 900, or as 5000 - 2900. The inline box starts at 1990 with lines of 20 px, so its first
        // line ends at 2010, above the band, and later lines have to paint its background.
        p.Paint(-2015);
        const std::vector<std::string> fills = p.G()->Calls("FillPath");
        EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                                [](const std::string& l) { return l.find("$FF00FF00") != std::string::npos; }));
    }
}

TEST(HtPaintBand, WhatReachesTheBandDoesNotDependOnWhatWasPaintedBefore) {
    // Positioned boxes nested in boxes far from the band, some reaching into it.
    const UString nested =
        u"<div style=\"position:relative;height:10px\"><div><div style=\"position:relative;top:5px\">"
        u"<div style=\"position:absolute;top:-2900px;width:10px;height:10px;background:#00ff00\"></div>"
        u"</div></div></div>";
    const UString far = u"<div style=\"height:10px\"><div style=\"position:absolute;top:2100px;width:10px;"
                        u"height:10px;background:#0000ff\"></div></div>";
    // The nested boxes come after 10 + 3000 px. The inner relative box moves down by 5 to 3015,
    // and its absolute child lands at 3015 - 2900 = 115. That is inside the band 100 to 700
    // painted below, though the line it belongs to is far away.
    const UString html = LongFlow(far, nested);
    TPainted fresh(html);
    fresh.D->DoubleBuffered = false;
    fresh.Paint(-100);
    TPainted scrolled(html);
    scrolled.D->DoubleBuffered = false;
    // These paints show other parts of the document first, so that anything the painter remembers
    // from one paint to the next is filled from elsewhere.
    for (float y : {-2500.f, -1200.f, 0.f}) scrolled.Paint(y);
    scrolled.G()->ClearLog();
    scrolled.Paint(-100);
    // The whole logs are compared, so an extra call, a missing one or another order fails as well
    // as a missing box.
    EXPECT_EQ(scrolled.G()->Log, fresh.G()->Log);
    // Two logs that both lack the box would be equal too, so its colour is looked for separately.
    const std::vector<std::string> fills = fresh.G()->Calls("FillPath");
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                            [](const std::string& l) { return l.find("$FF00FF00") != std::string::npos; }));
}

// The later passes of a paint pass over the boxes that have nothing for
// them in view: what they hold in view still paints, in a short flow, in
// one of few lines much taller than the view and in a long one, whatever
// the paints before showed.
TEST(HtPaintPasses, LaterPassesPaintWhatTheBoxesHoldInView) {
    const UString green = u"width:10px;height:10px;background:#00ff00";
    // Each case puts something of a later pass inside boxes that have nothing to paint in that
    // pass themselves. A painter that skips such a box must still go into it for what it holds.
    // With z-index 2 around z-index 4, for example, pass 12 leads to a box that is due in pass 14.
    struct TCase {
        const char* Name;
        UString Html;
        bool Text;  // the later pass paints "zz", not a green box
    } cases[] = {
        {"positioned box in plain boxes",
         u"<div><div><div style=\"position:relative;z-index:3;" + green + u"\"></div></div></div>", false},
        {"box of a pass within a box of an earlier later pass",
         u"<div style=\"height:10px\"><div style=\"position:relative;z-index:2;height:10px\">"
         u"<div style=\"position:absolute;z-index:4;" + green + u"\"></div></div></div>", false},
        {"positioned box in a clipped box",
         u"<div style=\"overflow:hidden;height:20px\"><div style=\"position:relative;z-index:3;" + green +
             u"\"></div></div>", false},
        {"positioned box in a transformed box",
         u"<div style=\"transform:translateX(5px)\"><div><div style=\"position:relative;z-index:3;" + green +
             u"\"></div></div></div>", false},
        {"box with a background of its own pass around others",
         u"<div style=\"position:relative;z-index:3;height:20px;background:#00ff00\"><div><div "
         u"style=\"position:relative;z-index:5;width:5px;height:5px\"></div></div></div>", false},
        {"text of a later pass in plain boxes", u"<div><p>a <span style=\"position:relative\">zz</span> b</p></div>",
         true},
        {"list item of a later pass", u"<ul><li style=\"position:relative;z-index:3\">zz</li></ul>", true},
    };
    // The same content is tried behind three kinds of flow, since the way to find what is in view
    // may depend on the number of lines and on their height.
    struct TFlowCase {
        const char* Name;
        UString Before;  // what comes before the case in the body
        float Y;         // the paint's offset, 10 px above the case
    } flows[] = {
        {"short flow", u"<div style=\"height:1000px\"></div>", -990},
        {"few tall lines", u"<div style=\"height:3000px\"></div>", -2990},
        {"long flow", LongFlow(u""), -2990},
    };
    for (const TCase& c : cases)
        for (const TFlowCase& f : flows) {
            SCOPED_TRACE(std::string(c.Name) + ", " + f.Name);
            const UString html = f.Before + c.Html;
            TPainted scrolled(html);
            scrolled.D->DoubleBuffered = false;
            // The offset under test is painted once and then left for another, so the measured
            // paint returns to a place that has been shown before. The new document below paints
            // it for the first time.
            for (float y : {0.f, f.Y, -1200.f}) scrolled.Paint(y);
            scrolled.G()->ClearLog();
            scrolled.Paint(f.Y);
            TPainted fresh(html);
            fresh.D->DoubleBuffered = false;
            fresh.Paint(f.Y);
            EXPECT_EQ(scrolled.G()->Log, fresh.G()->Log);
            const std::vector<std::string> fills = fresh.G()->Calls("FillPath");
            const std::vector<std::string> texts = DrawnTexts(fresh.G());
            if (c.Text)
                EXPECT_TRUE(std::find(texts.begin(), texts.end(), "\"zz\")") != texts.end());
            else
                EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [](const std::string& l) {
                    return l.find("$FF00FF00") != std::string::npos;
                }));
        }
}

// The first paint sees the inner box without a position, as part of pass 0. The new style moves it
// to pass 15, and no CalcSize is called in between, so what that first paint found about the box
// must not keep it out of its new pass.
TEST(HtPaintPasses, BoxMovedToAnotherPassPaintsThere) {
    TPainted p(u"<div style=\"height:50px;background:#ff0000\"><div id=c style=\"width:10px;height:10px\"></div></div>");
    p.Paint();
    p.E(u"c")->SetAttribute(u"style", u"position:absolute;z-index:5;width:10px;height:10px;background:#00ff00");
    p.G()->ClearLog();
    p.Paint();
    const std::vector<std::string> fills = p.G()->Calls("FillPath");
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                            [](const std::string& l) { return l.find("$FF00FF00") != std::string::npos; }));
}

TEST(HtPaintBand, ChangedFlowPaintsFromItsNewLines) {
    TPainted p(LongFlow(u""));
    p.D->DoubleBuffered = false;
    p.Paint(-2000);
    // Taking lines away and laying out again drops what the last paint found.
    THtmlNode* body = p.D->Body();
    while (body->Count() > 45) body->DeleteChild(body->GetNode(body->Count() - 1));
    p.D->CalcSize(800, 0);
    p.G()->ClearLog();
    p.Paint(-2000);
    EXPECT_EQ(DrawnTexts(p.G()).back(), "\"44\")");
}


// --- The paint driver

TEST(HtPaintDriver, CachingCanvasRecordsOnceAndReplaysScrolls) {
    TPainted p(u"<div style=\"height:2000px;background:red\"></div>", &TTestCanvas::CachingClass());
    p.D->DoubleBuffered = false;
    p.Paint();
    TTestCanvas* g = p.G();
    EXPECT_EQ(g->Calls("BeginScene").size(), 1u);
    EXPECT_EQ(g->Calls("CachedDraw").size(), 1u);
    g->ClearLog();
    // The log must hold the replay and nothing else: no scene is begun and nothing is drawn again
    // while the offsets stay the same.
    p.Paint();  // same offsets: a replay only
    EXPECT_THAT(g->Log, ElementsAre("CachedDraw(0,0,800,600,0,0,1,$1FFFFFFF)"));
    g->ClearLog();
    p.Paint(-100);  // scrolled: the whole document once
    EXPECT_THAT(g->Calls("BeginScene"), ElementsAre("BeginScene(0,0,800,2000,0,0,800,2000,0,0,1)"));
    g->ClearLog();
    // The recording made by the first scroll covers all 2000 px, so another offset needs no new
    // scene; the replay is just shifted by -300.
    p.Paint(-300);
    EXPECT_THAT(g->Log, ElementsAre("CachedDraw(0,0,800,600,0,-300,1,$1FFFFFFF)"));
}

TEST(HtPaintDriver, PaintsRefusedWhilePaintingAndEmptyClipsPaintNothing) {
    TPainted p(u"<div style=\"height:20px;background:red\"></div>");
    // Setting the flag by hand stands for a Draw that arrives while another is running, as from an
    // event handler. It must draw nothing, but leave NeedRepaint set so that the request is not
    // lost.
    p.D->Painting = true;
    p.Paint();
    EXPECT_TRUE(p.D->NeedRepaint);
    EXPECT_TRUE(p.G()->Log.empty());
    p.D->Painting = false;
    // Left and right are both 10, so the clip has no width. Such a paint must not mark the cache
    // as ready, or a later real paint could rely on contents that were never drawn.
    p.Paint(0, rtl::TRect{10, 0, 10, 600});
    EXPECT_TRUE(p.G()->Log.empty());
    EXPECT_FALSE(p.D->fCacheReady);
    p.Paint();
    EXPECT_TRUE(p.D->fCacheReady);
    EXPECT_FALSE(p.D->Painting);
}

TEST(HtPaintDriver, FixedWidthLayoutMovesTheViewportAndSizeEventsFollowTheHeight) {
    TPainted p(u"<div id=a style=\"height:700px\"></div>");
    int32_t sized = 0;
    // The handler is set after the constructor's layout, so that first sizing is not counted.
    p.D->OnSizeChanged = [&sized](rtl::TObject*) { ++sized; };
    p.D->CalcSize(640, 0);
    EXPECT_EQ(p.D->ClientWidth, 640);
    EXPECT_FLOAT_EQ(p.D->ViewPort.Right - p.D->ViewPort.Left, 640);
    // The width went from 800 to 640 and the height stayed at 700: a change of width alone raises
    // no event.
    EXPECT_EQ(sized, 0);
    p.E(u"a")->SetSelfStyle(u"height:900px");
    // The width is the same as before, so the event comes from the height, which grows from 700 to
    // 900.
    p.D->CalcSize(640, 0);
    EXPECT_EQ(sized, 1);
}

class TCountingAdapter : public THtScriptAdapter {
public:
    void OnLoad(THtDocument*) override { ++Loads; }
    int32_t Loads = 0;
};

TEST(HtPaintDriver, OnLoadRunsOnceInADocumentsLife) {
    // Declared before the document, so it is destroyed after it and the document's pointer to it
    // stays valid to the end.
    TCountingAdapter adapter;  // the host's: the document does not free it
    TPainted p(u"<p>a</p>");
    p.D->SetScriptAdapter(&adapter);
    p.Paint();
    // New content and a new layout in the same document do not start loading over. The count is
    // read once at the end, so it covers all the steps together and does not tell which of them
    // made the call.
    p.D->Parse(u"<p>b</p>", heUTF16, 0);
    p.Paint();
    p.D->Recalc();
    EXPECT_EQ(adapter.Loads, 1);
}

TEST(HtPaintDriver, ColourConversionGivesTheMatrixInRedGreenBlueOrder) {
    TPainted p(u"<p>a</p>");
    // Swaps red and green.
    p.D->OnColorConversion = [](uint32_t& c) {
        // Colours are alpha, red, green, blue from the top byte down. Alpha and blue stay, red
        // moves down into green and green up into red: 0xFFFF0000 becomes 0xFF00FF00.
        c = (c & 0xFF0000FFu) | ((c >> 8) & 0x0000FF00u) | ((c << 8) & 0x00FF0000u);
    };
    // The matrix is derived from the conversion callback. Its first two rows are exchanged against
    // an identity, while blue and alpha keep their own rows.
    p.D->CheckImageColorMatrix();
    EXPECT_THAT(p.G()->Calls("SetImageColorMatrix"),
                ElementsAre("SetImageColorMatrix((0,1,0,0,0),(1,0,0,0,0),(0,0,1,0,0),(0,0,0,1,0),(0,0,0,0,0))"));
}

TEST(HtPaintDriver, ReusedBufferIsClearedWhenNothingCoversIt) {
    TPainted p(u"<p>a</p>");
    p.D->DoubleBuffered = true;
    p.D->Transparent = true;
    // The document follows its host's life: a real control, never shown.
    auto host = std::make_unique<vcl::TWinControl>(nullptr);
    p.D->Control = host.get();
    p.D->Style()->Background()->Color = HtNoneColor;
    p.Paint();
    ASSERT_NE(p.D->B, nullptr);
    auto* b = static_cast<test::TTestBitmap*>(p.D->B.get());
    // With a host the buffer starts from fully transparent pixels and is then drawn over the
    // target. Without the fill, a buffer used again would still show the previous paint through
    // the transparent document.
    EXPECT_THAT(b->Log, ElementsAre("FillRect(0,0,800,600,$00000000)", "DrawOnCanvas(0,0,800,600,255)"));
    // The host was declared after the document and is therefore destroyed first. Detaching it here
    // keeps the document from being left with a control that is gone.
    p.D->Control = nullptr;
}

TEST(HtPaintDriver, BufferWithoutHostShowsTheDestinationOnlyWhereNothingOpaqueCovers) {
    struct TCase {
        const char* Name;
        bool Transparent;
        uint32_t DefaultColor;
        uint32_t RootColor;
        const char* Start;  // the buffer's first call
    };
    // The root colour decides when there is one, even against an opaque default: if it is opaque
    // it fills the buffer, if it is see-through the destination is copied first. Without a root
    // colour the default takes its place, unless the document is transparent.
    const TCase cases[] = {
        {"opaque default colour", false, 0xFFFFFFFF, HtNoneColor, "FillRect(0,0,800,600,$FFFFFFFF)"},
        {"see-through default colour", false, 0x80FFFFFF, HtNoneColor, "CopyFromCanvas(0,0,800,600)"},
        {"transparent document", true, 0xFFFFFFFF, HtNoneColor, "CopyFromCanvas(0,0,800,600)"},
        {"see-through root colour", false, 0xFFFFFFFF, 0x80FF0000, "CopyFromCanvas(0,0,800,600)"},
        {"opaque root colour", false, 0xFFFFFFFF, 0xFF00FF00, "FillRect(0,0,800,600,$FF00FF00)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPainted p(u"<p>a</p>");
        p.D->DoubleBuffered = true;
        p.D->Transparent = c.Transparent;
        p.D->DefaultBackgroundColor = c.DefaultColor;
        p.D->Style()->Background()->Color = c.RootColor;
        // Painted twice into the same destination: the second paint starts alike.
        for (int pass = 0; pass < 2; ++pass) {
            // The second paint is scrolled by 100 px, so it has real work to do. It must start
            // from the destination or from a full fill again; blending over what the first paint
            // left would make see-through colours denser each time.
            p.Paint(-100.0f * float(pass));
            ASSERT_NE(p.D->B, nullptr);
            auto* b = static_cast<test::TTestBitmap*>(p.D->B.get());
            ASSERT_FALSE(b->Log.empty());
            EXPECT_EQ(b->Log.front(), c.Start);
            b->Log.clear();
        }
    }
}

TEST(HtPaintDriver, ViewportPointsMapBackOnlyThroughAnInvertibleRoot) {
    TPainted p(u"<p>a</p>");
    p.Paint(-50);
    THtCanvas* g = p.D->Surface->G.get();
    // The matrix is set by hand, so the result does not depend on what the paint before left in
    // it.
    g->RootMatrix->Reset();
    g->RootMatrix->Translate(0, -50);
    EXPECT_EQ(p.D->ViewporttoDocument(rtl::TPointF{10, 10}), (rtl::TPointF{10, 60}));
    // A matrix scaled to zero cannot be inverted. The point then comes back unchanged instead of
    // being mapped.
    g->RootMatrix->Scale(0, 0);
    EXPECT_EQ(p.D->ViewporttoDocument(rtl::TPointF{10, 10}), (rtl::TPointF{10, 10}));
}

TEST(HtPaintDriver, ResizedElementShowsItsSize) {
    TPainted p(u"<div style=\"height:30px\"></div><div id=r style=\"width:120px;height:40px\"></div>");
    TElement* r = p.E(u"r");
    p.D->SizingElement = r;
    // The flag chooses the dimension shown: with it the readout gives the width, and without it,
    // further down, the height.
    r->Flags.Include(efHSizeTracking);
    p.Paint();
    // The readout is the last text drawn, so it lies over the content. It starts at the right edge
    // of the 120 px box and gets a layout rectangle of 1000 x 1000, far more room than the text
    // needs.
    EXPECT_THAT(p.G()->Calls("DrawString").back(), ::testing::HasSubstr("120,10,1120,1010,$FF5050AA,\"120 px\""));
    r->Flags.Exclude(efHSizeTracking);
    p.Paint(-1);
    EXPECT_THAT(p.G()->Calls("DrawString").back(), ::testing::HasSubstr("\"40 px\""));
    p.D->SizingElement = nullptr;

    // Cells read their width, in percent of the table when they are sized so
    // (the table's geometry set by hand: tables lay themselves out elsewhere).
    TPainted t(u"<table id=t style=\"width:400px\"><tr><td id=c style=\"width:25%\">x</td>"
               u"<td id=d style=\"width:30px\">y</td></tr></table>");
    t.E(u"t")->BorderRect = rtl::TRectF{0, 0, 400, 20};
    t.E(u"c")->BorderRect = rtl::TRectF{0, 0, 100, 20};
    // The cell is 30.4 px wide and reads as whole pixels, "30 px". The other cell has its width in
    // percent and covers 100 of the table's 400 px, which gives "25%".
    t.E(u"d")->BorderRect = rtl::TRectF{100, 0, 130.4f, 20};
    for (const auto& [id, readout] : {std::pair{u"c", "\"25%\""}, std::pair{u"d", "\"30 px\""}}) {
        t.D->SizingElement = t.E(id);
        t.Paint();
        EXPECT_THAT(t.G()->Calls("DrawString").back(), ::testing::HasSubstr(readout));
    }
    t.D->SizingElement = nullptr;
}

TEST(HtPaintDriver, FailingCanvasLeavesNoStateBehind) {
    const UString body = u"<div style=\"overflow:hidden;height:40px;border:1px solid red;background:blue;"
                         u"transform:rotate(10deg)\"><span style=\"border:2px dotted green\">text</span></div>"
                         u"<ol><li>one<li>two</ol>";
    TTestCanvasClass& cls = TTestCanvas::RaisingClass();
    // The loop has no end condition: each round makes the paint fail one canvas call later, until
    // a paint gets through without a failure. In this way every call of the paint is tried as the
    // failing one.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        TPainted p(body, &cls);
        // Counting starts after the document was built, so the calls of its layout are not
        // included. The count belongs to the class and not to one canvas, hence the reset in every
        // round; 0 below turns the failures off.
        cls.ResetCalls(n);
        bool failed = false;
        try {
            p.Paint();
        } catch (const rtl::Exception&) {
            failed = true;
        }
        // Whichever call failed, the saved canvas states must have been restored, smoothing must
        // be on again and Painting cleared. A flag left set would make the document refuse every
        // later paint.
        EXPECT_EQ(p.G()->SavedStates(), 0u);
        EXPECT_TRUE(p.G()->Smooth);
        EXPECT_FALSE(p.D->Painting);
        cls.ResetCalls(0);
        p.Paint(-1);
        EXPECT_FALSE(p.D->Painting);
        if (!failed) break;
        // Ends the test if the paint keeps failing, since the loop itself would go on for ever.
        ASSERT_LT(n, 400);
    }
}

TEST(HtPaintDriver, EveryHtmlFixturePaints) {
    for (const char* name : {"ch03-02-data-types.html", "entities.html", "misnested.html"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        d->LoadfromFile(rtl::Utf8ToUtf16(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/html/" + name));
        rtl::TObject target;
        d->Draw(&target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0);
        // A logged EndScene shows that the paint ran through to its end. What the page looks like
        // is not examined here.
        EXPECT_FALSE(static_cast<TTestCanvas*>(d->Surface->G.get())->Calls("EndScene").empty());
    }
}

TEST(HtPaintLists, NumbersCountFromTheListsStart) {
    struct TCase {
        const char16_t* Start;
        std::vector<std::string> Marks;
    };
    // A start value that is no number counts as 1.
    const TCase cases[] = {{u"5", {"\"5.\"", "\"6.\""}}, {u"abc", {"\"1.\"", "\"2.\""}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Start));
        TPainted p(UString(u"<ol start=\"") + c.Start + u"\"><li>x</li><li>y</li></ol>");
        p.Paint();
        std::vector<std::string> marks;
        // The numbers are told from the item texts by the full stop before the closing quote. The
        // cut leaves out the comma in front and the parenthesis at the end, so the mark is just
        // the quoted text.
        for (const std::string& l : p.G()->Calls("DrawString"))
            if (l.find(".\"") != std::string::npos) marks.push_back(l.substr(l.rfind(',') + 1, l.size() - l.rfind(',') - 2));
        EXPECT_EQ(marks, c.Marks);
    }
}

TEST(HtPaintLists, PagedLinkGivesOneAreaPerLine) {
    TPainted p(u"<div style=\"width:100px\"><a id=l href=\"x.html\">aaaa bbbb cccc</a></div>");
    TElement* l = p.E(u"l");
    // A difference of 1 means two lines, and so two link areas are expected below.
    ASSERT_EQ(l->EndLine() - l->StartLine(), 1);
    p.D->Paged = true;  // a paged surface set up by hand
    l->DrawLinks();
    const std::vector<std::string> links = p.G()->Calls("DrawLink");
    ASSERT_EQ(links.size(), 2u);
    for (const std::string& link : links) EXPECT_THAT(link, ::testing::EndsWith(",0,\"x.html\")"));
    p.D->Paged = false;
}

TEST(HtPaintPaged, NextPageStartsAtTheFirstBoxThatGoesOn) {
    TPainted p(u"<div id=a>a</div><div id=x style=\"position:absolute\">x</div><div id=b>b</div><div id=c>c</div>");
    p.D->Paged = true;  // a paged surface set up by hand
    // Walks the whole tree from the document itself and marks each element as finished; nodes that
    // are no elements are skipped. Each case can then take the mark from a single box.
    for (THtNode* n = p.D.get(); n; n = n->NextNode())
        if (TElement* e = dynamic_cast<TElement*>(n)) e->Flags.Include(efCompletelyDrawn);
    TElement* body = dynamic_cast<TElement*>(p.D->Body());
    TFlow* f = body->SelfFlow.get();
    // An unfinished box in the flow is where the next page has to start. The absolutely positioned
    // box is not part of the lines, so it does not hold the page back even when unfinished.
    struct TCase {
        const char16_t* Incomplete;
        THtLineBlock* Expected;
    } cases[] = {{nullptr, nullptr}, {u"b", p.E(u"b")->FirstRun()}, {u"x", nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Incomplete ? rtl::Utf16ToUtf8(c.Incomplete) : "all complete");
        if (c.Incomplete) p.E(c.Incomplete)->Flags.Exclude(efCompletelyDrawn);
        // DrawInnerElements works on the range of blocks to print, so the range is set back to the
        // whole flow before each case.
        f->FirstBlocktoPrint = f->FirstBlock;
        f->LastBlocktoPrint = nullptr;
        body->DrawInnerElements(nullptr, 0);
        EXPECT_EQ(f->FirstNonPrintedBlock, c.Expected);
        if (c.Incomplete) p.E(c.Incomplete)->Flags.Include(efCompletelyDrawn);
    }
    p.D->Paged = false;
}

TEST(HtPaintPaged, RunningElementsShowOnTheirPages) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
    d->Paged = true;  // a paged surface set up by hand
    d->Parse(u"<body><div style=\"position:running(heading);page:2;height:10px;background:#00ff00\"></div>"
             u"<p>text</p></body>", heUTF16, 0);
    d->CalcSize(800, 0);
    rtl::TObject target;
    d->Surface->SetCanvas(&target);
    d->Surface->BeginPaging(210, 297);
    // The layout takes the running element into a list of the document's own. The list itself may
    // be null, so it is tested before its count.
    ASSERT_TRUE(d->RunningElements && d->RunningElements->Count() == 1);
    for (int32_t page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        d->Page = page;
        auto* g = static_cast<TTestCanvas*>(d->Surface->G.get());
        // The log is cleared for each page, so a fill from the page before cannot count for this
        // one. Page 2 comes after the box has been shown and checks that it does not stay.
        g->ClearLog();
        d->Draw(&target, rtl::TRect{0, 0, 800, 600});
        const std::vector<std::string> fills = g->Calls("FillPath");
        const bool shown = std::any_of(fills.begin(), fills.end(),
                                       [](const std::string& l) { return l.find("$FF00FF00") != std::string::npos; });
        // Only on the second page (counted from 0: page 1).
        EXPECT_EQ(shown, page == 1);
        if (shown) {
            EXPECT_TRUE(d->RunningElements->Elements(0)->Flags.Contains(efCompletelyDrawn));
        }
    }
}

// --- The designer frame

TEST(HtPaintDesigner, SizingPointsFindTheHandleUnderThePointer) {
    const rtl::TRectF r{0, 0, 100, 50};
    // The handles are numbered in reading order: 1 to 3 along the top, 4 and 5 at the sides, 6 to
    // 8 along the bottom, and 0 for none. They reach 5 px outwards, so (-5, -5) is still handle 1
    // and (-6, 0) is nothing. Inwards the corner also takes (10, 10).
    struct TCase {
        int32_t X, Y, Point;
    } cases[] = {{0, 0, 1},     {-5, -5, 1},  {50, 0, 2},   {100, 0, 3},  {0, 25, 4},   {100, 25, 5},
                 {0, 50, 6},    {50, 50, 7},  {100, 50, 8}, {105, 55, 8}, {10, 10, 1},  {50, 25, 0},
                 {-6, 0, 0},    {20, 25, 0},  {56, 0, 0},   {106, 25, 0}, {44, 56, 0}};
    for (const TCase& c : cases) EXPECT_EQ(GetSizingPoint(r, c.X, c.Y), c.Point) << c.X << "," << c.Y;
    // Opposite handles share a cursor: n and 9 - n give the same one, as 1 and 8 do. The entries 0
    // and 9 lie outside the handles and give the default.
    const vcl::TCursor cursors[] = {vcl::crDefault,  vcl::crSizeNWSE, vcl::crSizeNS, vcl::crSizeNESW,
                                    vcl::crSizeWE,   vcl::crSizeWE,   vcl::crSizeNESW, vcl::crSizeNS,
                                    vcl::crSizeNWSE, vcl::crDefault};
    for (int32_t i = 0; i <= 9; ++i) EXPECT_EQ(SizingPointtoCursor(i), cursors[i]) << i;
    EXPECT_EQ(DecodeElementCursor(ecCrossHair), vcl::crCross);
    EXPECT_EQ(DecodeElementCursor(ecPointer), vcl::crHandPoint);
    EXPECT_EQ(DecodeElementCursor(ecText), vcl::crIBeam);
    EXPECT_EQ(DecodeElementCursor(ecAuto), vcl::crDefault);
}

TEST(HtPaintDesigner, SelectedBoxIsFramedWithoutSmoothing) {
    TPainted p(u"<div id=b style=\"width:100px;height:50px\"></div>");
    p.E(u"b")->Flags.Include(efDesignerSelected);
    p.Paint();
    const std::vector<std::string>& log = p.G()->Log;
    const auto frame = std::find(log.begin(), log.end(), "DrawRectangle(0,0,100,50)");
    ASSERT_NE(frame, log.end());
    // Smoothing goes off directly before the frame, and the next change after it switches
    // smoothing on again, so the rest of the paint is not affected.
    EXPECT_EQ(*(frame - 1), "SetSmoothingMode(0)");
    EXPECT_EQ(*std::find_if(frame, log.end(), [](const std::string& l) { return l.rfind("SetSmoothingMode", 0) == 0; }),
              "SetSmoothingMode(1)");
    // A box that is not resizable is tinted inside the frame.
    EXPECT_NE(std::find(log.begin(), log.end(), "FillRectangle(1,1,98,48)"), log.end());
    // The box has no resize style and so gets no handles.
    EXPECT_TRUE(p.G()->Calls("FillEllipse").empty());

    // The top byte of the colour is its alpha, and it is 0 here. An invisible selection makes no
    // canvas call at all, not even the change of smoothing.
    p.D->DesignerSelectionColor = 0x00E0E060;
    p.G()->ClearLog();
    p.E(u"b")->DrawDesignerSelection();
    EXPECT_TRUE(p.G()->Log.empty());
}

TEST(HtPaintDesigner, ResizableBoxesShowTheirHandles) {
    // Resizing in both directions gives eight handles, one direction two. Proportional images keep
    // four of the eight and lose the pair for a single direction, since a drag along one axis
    // alone would change their proportions.
    struct TCase {
        const char16_t* Html;
        bool Proportional;
        size_t Handles;
    } cases[] = {{u"<div id=b style=\"width:100px;height:50px;resize:both\"></div>", false, 8},
                 {u"<div id=b style=\"width:100px;height:50px;resize:horizontal\"></div>", false, 2},
                 {u"<div id=b style=\"width:100px;height:50px;resize:vertical\"></div>", false, 2},
                 {u"<img id=b style=\"width:100px;height:50px;resize:both;display:block\">", true, 4},
                 {u"<img id=b style=\"width:100px;height:50px;resize:horizontal;display:block\">", true, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Html));
        TPainted p(c.Html);
        p.D->ProportionalImageResize = c.Proportional;
        p.G()->ClearLog();
        p.E(u"b")->DrawDesignerSelection();
        // Each handle is a white ball outlined in blue; no tint inside.
        EXPECT_EQ(p.G()->Calls("FillEllipse").size(), c.Handles);
        EXPECT_TRUE(p.G()->Calls("FillRectangle").empty());
        // The document's switch goes before the element's style: no box shows handles, whatever
        // its resize value.
        p.D->EnableResize = false;
        p.G()->ClearLog();
        p.E(u"b")->DrawDesignerSelection();
        EXPECT_TRUE(p.G()->Calls("FillEllipse").empty());
    }
    TPainted p(u"<div id=b style=\"width:100px;height:50px;resize:horizontal\"></div>");
    p.G()->ClearLog();
    // The box is 100 x 50, so the handles are centred near (0, 25) and (100, 25). Each ball starts
    // 5 px to the left of and above that point, which gives (-5, 20) and (95, 20).
    p.E(u"b")->DrawDesignerSelection();
    // Middle of the left and the right edge, size 5.
    EXPECT_EQ(p.G()->Calls("FillEllipse"), (std::vector<std::string>{"FillEllipse(-5,20,9,9)", "FillEllipse(95,20,9,9)"}));
}

TEST(HtPaintDesigner, DraggedHandlePreviewsTheUserSize) {
    TPainted p(u"<div style=\"height:20px\"></div><div id=b style=\"width:100px;height:50px;resize:both\"></div>");
    TElement* b = p.E(u"b");
    EXPECT_EQ(b->GetDesignerRect(), (rtl::TRect{0, 20, 100, 70}));
    b->SetUserWidth(150);
    b->SetUserHeight(30);
    // The preview shows only while this element is being resized.
    EXPECT_EQ(b->GetDesignerRect(), (rtl::TRect{0, 20, 100, 70}));
    p.D->SizingElement = b;
    // The side opposite the dragged handle stays where it is. For a user size of 150 x 30, handle
    // 8 moves right and bottom to 150 and 20 + 30 = 50, while handle 1 moves left and top to 100 -
    // 150 = -50 and 70 - 30 = 40. Handles 5 and 2 change one side, and 0 leaves the box as laid
    // out.
    struct TCase {
        int32_t Handle;
        rtl::TRect Rect;
    } cases[] = {{8, {0, 20, 150, 50}}, {1, {-50, 40, 100, 70}}, {5, {0, 20, 150, 70}}, {2, {0, 40, 100, 70}},
                 {0, {0, 20, 100, 70}}};
    for (const TCase& c : cases) {
        p.D->SizingPointType = c.Handle;
        EXPECT_EQ(b->GetDesignerRect(), c.Rect) << c.Handle;
    }
    p.D->SizingElement = nullptr;
}

TEST(HtPaintDesigner, GridLineOutlinesTheBorderBox) {
    TPainted p(u"<div id=b style=\"width:100px;height:50px;margin:4px\"></div>");
    p.G()->ClearLog();
    p.E(u"b")->DrawDesignerBorder();
    // The border box starts at (4, 4) because of the margin. The outline runs half a pixel outside
    // it on every side, hence 3.5 and a size of 101 x 51.
    EXPECT_EQ(p.G()->Calls("DrawRectangle"), (std::vector<std::string>{"DrawRectangle(3.5,3.5,101,51)"}));
}

// --- Images

TEST(HtPaintImages, DataUrlsShareByTheirWholePayload) {
    TPainted p(u"<p>a</p>");
    const UString svg = u"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
    THtImage* a = p.D->GetImage(svg, nullptr);
    ASSERT_NE(a, nullptr);
    // The second request gives the same object, so the document holds the image under its URL and
    // the callers here do not free it.
    EXPECT_EQ(p.D->GetImage(svg, nullptr), a);
    EXPECT_EQ(a->Format, hifSVG);
    // The same first hundred characters, another payload: another image.
    const UString head = u"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' " + UString(100, u' ');
    THtImage* b = p.D->GetImage(head + u"width='4'/>", nullptr);
    THtImage* c = p.D->GetImage(head + u"width='5'/>", nullptr);
    EXPECT_NE(b, c);
}

TEST(HtPaintImages, UnresolvedUrlIsAskedOnceUntilTheCacheIsReset) {
    TPainted p(u"<p>a</p>");
    int32_t asked = 0;
    p.D->OnGetImage = [&asked](THtDocument*, const UString&, TElement*) {
        ++asked;
        return std::vector<uint8_t>{};
    };
    p.D->OnGetUrl = [](THtDocument*, const UString&, TElement*) { return UString(); };
    EXPECT_EQ(p.D->GetImage(u"missing.png", nullptr), nullptr);
    EXPECT_EQ(p.D->GetImage(u"missing.png", nullptr), nullptr);
    // A lookup without a result is remembered like a successful one, so the handler is not called
    // for it on every paint. ResetImageCache drops that memory, and the next request asks again.
    EXPECT_EQ(asked, 1);
    p.D->ResetImageCache();
    p.D->GetImage(u"missing.png", nullptr);
    EXPECT_EQ(asked, 2);
}

TEST(HtPaintImages, FileLookupReadsOnlyAllowedRegularFiles) {
    TPainted p(u"<p>a</p>");
    const UString logo = rtl::Utf8ToUtf16(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/resources/logo.png");
    EXPECT_NE(p.D->GetImage(logo, nullptr), nullptr);
    EXPECT_NE(p.D->GetImage(u"file://" + logo + u"?", nullptr), p.D->GetImage(logo, nullptr));
    // The first two exist but are a device that could be read without end and a directory. The
    // other two have schemes that the file lookup does not serve.
    for (const char16_t* url : {u"/dev/zero", u"/", u"ftp://host/logo.png", u"mailto:x@y"}) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(url));
        EXPECT_EQ(p.D->GetImage(url, nullptr), nullptr);
    }
    TPainted remote(u"<p>a</p>");
    // A document that came from the web may not read local files, although the same path was found
    // for the document without such an address.
    remote.D->CurrentFile = u"https://example.com/page.html";
    EXPECT_EQ(remote.D->GetImage(logo, nullptr), nullptr);
    // The same path was refused just above. Setting the switch is enough for it to be found now,
    // without a call of ResetImageCache here.
    remote.D->AllowLocalResources = true;
    EXPECT_NE(remote.D->GetImage(logo, nullptr), nullptr);
}

}  // namespace
}  // namespace qmt
