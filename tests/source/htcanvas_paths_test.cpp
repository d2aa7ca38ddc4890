/*
 * Exercises recorded paths from SVG path text to drawing. Parse turns the text into a list of
 * records, each with a kind and its points, and the building methods append to the same list. The
 * tests then measure, copy and transform the records, write them back as text and replay them on a
 * canvas that logs its calls. An arc record holds a box and two angles rather than points on the
 * curve, so several tests follow how it is kept, or turned into cubic curves when a box can no
 * longer describe it.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "htcanvas.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UString;
using test::TTestCanvas;
using Lines = std::vector<std::string>;

namespace {

std::unique_ptr<THtCustomPath> NewPath() { return std::make_unique<THtCustomPath>(false); }

// If Parse raises, the partly filled path is destroyed with the exception. A test that wants to
// look at the records after an error must therefore call Parse on a path of its own.
std::unique_ptr<THtCustomPath> Parsed(const UString& s) {
    auto p = NewPath();
    p->Parse(s, &THtCustomMatrix::StaticClass());
    return p;
}

// The last point a path's records reach (move, line, curve end).
TPointF EndPoint(const THtCustomPath& p) {
    // The search runs backwards and skips closing and starting records, which have no end point to
    // offer, and arcs, whose last entry is a pair of angles. A curve record may hold several
    // segments, so its last point is the one reached. Without any match the result is (0,0).
    for (auto it = p.Recs.rbegin(); it != p.Recs.rend(); ++it)
        if (it->Kind == prMoveTo || it->Kind == prLineTo || it->Kind == prCurveTo) return it->Points.back();
    return {};
}

std::vector<THtPathRecKind> Kinds(const THtCustomPath& p) {
    std::vector<THtPathRecKind> k;
    for (const auto& r : p.Recs) k.push_back(r.Kind);
    return k;
}

// --- path data

TEST(HtPathParse, EndPointsOfCommands) {
    struct Case {
        const char16_t* data;
        TPointF end;
    };
    // Further pairs after M are lines, and after m they are relative: (10,20) plus (30,40) gives
    // (40,60). A separator may be left out where a sign or a second decimal point starts the next
    // number, so "-1-2" and ".5.5" each hold two numbers. In the repeated c the second group
    // counts from (3,3) and ends at (6,6).
    const Case cases[] = {
        {u"M10 20 30 40", {30, 40}},
        {u"m10 20 30 40", {40, 60}},
        {u"M10,20L30,40", {30, 40}},
        {u"M1 1 h5 v5", {6, 6}},
        {u"M1 1 H5 V7", {5, 7}},
        {u"M0 0 h10 V10 h-10 z l1 1", {1, 1}},  // back at the start after z
        {u"M0 0 c1 1 2 2 3 3 1 1 2 2 3 3", {6, 6}},
        {u"M0,0+10,10", {10, 10}},
        {u"M-1-2", {-1, -2}},
        {u"M.5.5", {0.5f, 0.5f}},
        {u"M1e1 2E1", {10, 20}},
    };
    for (const Case& c : cases) {
        auto p = Parsed(c.data);
        EXPECT_EQ(EndPoint(*p), c.end) << rtl::Utf16ToUtf8(c.data);
    }
}

TEST(HtPathParse, CloseReturnsToTheSubPathStart) {
    auto p = Parsed(u"M0 0 h10 V10 h-10 z");
    EXPECT_EQ(Kinds(*p), (std::vector<THtPathRecKind>{prMoveTo, prLineTo, prLineTo, prLineTo, prCloseFigure,
                                                      prStartFigure}));
    EXPECT_EQ(p->Recs[3].Points[0], (TPointF{0, 10}));
    // The text is written from the records, which hold absolute points, so h and V come back as L.
    EXPECT_EQ(p->AsString(), u"M0 0 L10 0 L10 10 L0 10 Z");
    auto q = Parsed(u"M0 0 h10 z 5 5 l1 1");  // numbers after z are dropped
    EXPECT_EQ(EndPoint(*q), (TPointF{1, 1}));
}

TEST(HtPathParse, QuadraticsBecomeCubicsWithReflectedControl) {
    auto p = Parsed(u"M0,0 Q10,0 10,10 T 20,20");
    ASSERT_EQ(Kinds(*p), (std::vector<THtPathRecKind>{prMoveTo, prCurveTo, prCurveTo}));
    // Q (10,0): S/3 + 2Q/3 and E/3 + 2Q/3
    const TPointFArray& a = p->Recs[1].Points;
    ASSERT_EQ(a.size(), 4u);
    // With S = (0,0) and Q = (10,0) the first control is 0 / 3 + 2 * 10 / 3, about 6.67. The
    // second one has Y = 10 / 3 from the end point (10,10).
    EXPECT_NEAR(a[1].X, 20.0f / 3, 1e-5);
    EXPECT_NEAR(a[1].Y, 0, 1e-5);
    EXPECT_NEAR(a[2].X, 10, 1e-5);
    EXPECT_NEAR(a[2].Y, 10.0f / 3, 1e-5);
    // T reflects (10,0) about (10,10): control (10,20)
    const TPointFArray& b = p->Recs[2].Points;
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], (TPointF{10, 10}));
    // This segment starts at (10,10), so Y is 10 / 3 + 2 * 20 / 3, about 16.67, which the next
    // check writes as 10 + 20 / 3.
    EXPECT_NEAR(b[1].X, 10, 1e-5);
    EXPECT_NEAR(b[1].Y, 10 + 20.0f / 3, 1e-4);
    EXPECT_EQ(b[3], (TPointF{20, 20}));
}

TEST(HtPathParse, SmoothCubicReflectsOnlyAfterACubic) {
    auto p = Parsed(u"M0 0 C0 10 10 10 10 0 S20 -10 20 0");
    ASSERT_EQ(p->Recs.size(), 3u);
    // The last control (10,10) is mirrored about the current point (10,0): 2 * 10 - 10 = 10 and 2
    // * 0 - 10 = -10.
    EXPECT_EQ(p->Recs[2].Points[1], (TPointF{10, -10}));
    auto q = Parsed(u"M0 0 L5 5 S20 -10 20 0");
    ASSERT_EQ(q->Recs.size(), 3u);
    EXPECT_EQ(q->Recs[2].Points[1], (TPointF{5, 5}));  // the current point itself
    auto r = Parsed(u"M0 0 c1 1 2 2 3 3 4 4 5 5 6 6");  // repeats append to one curve
    ASSERT_EQ(r->Recs.size(), 2u);
    // One start point and three points for each of two segments. Index 4 is the first control of
    // the second segment, 4 + 3 = 7 on both axes.
    EXPECT_EQ(r->Recs[1].Points.size(), 7u);
    EXPECT_EQ(r->Recs[1].Points[4], (TPointF{7, 7}));
}

TEST(HtPathParse, ArcHalfCircleAndScaledRadii) {
    // All three strings must give the same arc. The end points are 20 apart, so a radius of 5
    // cannot span them and is scaled up to 10, and negative radii count by their absolute value.
    for (const char16_t* d : {u"M0 0 A10 10 0 0 1 20 0", u"M0 0 A5 5 0 0 1 20 0", u"M0 0 a-10 -10 0 0 1 20 0"}) {
        auto p = Parsed(d);
        ASSERT_EQ(p->Recs.size(), 2u) << rtl::Utf16ToUtf8(d);
        const THtPathRec& a = p->Recs[1];
        ASSERT_EQ(a.Kind, prArc);
        EXPECT_NEAR(a.Points[0].X, 0, 1e-4);  // box of the circle centred at (10,0), radius 10
        EXPECT_NEAR(a.Points[0].Y, -10, 1e-4);
        EXPECT_NEAR(a.Points[1].X, 20, 1e-4);
        EXPECT_NEAR(a.Points[1].Y, 20, 1e-4);
        // The third entry is the start angle and the sweep in degrees. The arc starts at the left,
        // 180, and a positive sweep runs over the top to (20,0) because Y points down.
        EXPECT_NEAR(a.Points[2].X, 180, 1e-3);
        EXPECT_NEAR(a.Points[2].Y, 180, 1e-3);
    }
    auto n = Parsed(u"M0 0 A10 10 0 0 0 20 0");  // sweep 0 runs the other way
    EXPECT_NEAR(n->Recs[1].Points[2].Y, -180, 1e-3);
}

TEST(HtPathParse, DegenerateArcs) {
    auto z = Parsed(u"M0 0 A0 10 0 0 1 20 5");  // no radius: a line
    ASSERT_EQ(Kinds(*z), (std::vector<THtPathRecKind>{prMoveTo, prLineTo}));
    EXPECT_EQ(z->Recs[1].Points[0], (TPointF{20, 5}));
    auto same = Parsed(u"M3 4 A2 2 0 0 1 3 4");  // start equals end: sweep 0 centred there
    ASSERT_EQ(same->Recs.size(), 2u);
    // The box starts at the point minus the radii, (3 - 2, 4 - 2). The arc stays in the list as a
    // record even though it covers no angle.
    EXPECT_EQ(same->Recs[1].Points[0], (TPointF{1, 2}));
    EXPECT_EQ(same->Recs[1].Points[2], (TPointF{0, 0}));
}

TEST(HtPathParse, RotatedArcKeepsItsRotation) {
    auto p = Parsed(u"M0 0 A20 10 45 0 1 20 20");
    ASSERT_EQ(p->Recs.size(), 2u);
    // A box and two angles cannot express a tilted ellipse, so an arc rotated by 45 degrees is
    // stored as cubics from the start.
    ASSERT_EQ(p->Recs[1].Kind, prCurveTo);
    const TPointFArray& c = p->Recs[1].Points;
    EXPECT_NEAR(c.front().X, 0, 1e-3);
    EXPECT_NEAR(c.front().Y, 0, 1e-3);
    EXPECT_NEAR(c.back().X, 20, 1e-3);
    EXPECT_NEAR(c.back().Y, 20, 1e-3);
    EXPECT_EQ(p->AsString().substr(0, 6), u"M0 0 C");
}

TEST(HtPathParse, UnknownCommandsRaiseKeepingWhatCameBefore) {
    auto p = NewPath();
    try {
        p->Parse(u"M0 0 X1", nullptr);
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Unknown path command X");
    }
    EXPECT_EQ(Kinds(*p), (std::vector<THtPathRecKind>{prMoveTo}));
    try {
        // Numbers before any command letter leave the command at character 0, and the message ends
        // in that character. The expected text has to append it explicitly.
        Parsed(u"10 20");
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), UString(u"Unknown path command ") + char16_t(0));
    }
}

TEST(HtPathParse, RandomDataNeverCrashesOrHangs) {
    const UString alphabet = u"MmLlHhVvCcSsQqTtAaZz0123456789.-+e, \t#";
    // The seed is fixed and the standard defines the output of mt19937, so a failing round can be
    // repeated on every platform.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        UString s;
        const int len = static_cast<int>(rng() % 60);
        for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        // The first number is beyond the range of a double and the second beyond a 64-bit integer,
        // which tries the number reader on overflow.
        if (round % 7 == 0) s += u"1e400 99999999999999999999999";
        auto p = NewPath();
        // An exception is an accepted outcome. The path then keeps the records before the error,
        // and the calls below have to cope with such a partial list as well as with an empty one.
        try {
            p->Parse(s, nullptr);
        } catch (const rtl::Exception&) {
        }
        TRectF r;
        p->GetBounds(r, nullptr);
        (void)p->AsString();
        std::unique_ptr<THtMatrix> m(THtCustomMatrix::StaticClass().CreateRotation(30));
        p->Transform(m.get());
        (void)p->AsString();
    }
}

// --- path building

TEST(HtPath, RoundRectOnHalfPixelsWithCappedRadii) {
    auto p = NewPath();
    p->AddRoundRect(10, 10, 20, 10, 4, 3);
    ASSERT_EQ(Kinds(*p), (std::vector<THtPathRecKind>{prMoveTo, prLineTo, prArc, prLineTo, prArc, prLineTo, prArc,
                                                      prLineTo, prArc}));
    // The outline is shifted by half a pixel, so the top edge starts at 10 - 0.5 + 4 = 13.5 and
    // ends at 29.5 - 4 = 25.5. The corner's box is twice the radii, 8 by 6, and its arc turns 90
    // degrees from the top, 270.
    EXPECT_EQ(p->Recs[0].Points[0], (TPointF{13.5f, 9.5f}));
    EXPECT_EQ(p->Recs[1].Points[0], (TPointF{25.5f, 9.5f}));
    EXPECT_EQ(p->Recs[2].Points, (TPointFArray{{21.5f, 9.5f}, {8, 6}, {270, 90}}));

    auto q = NewPath();
    q->AddRoundRect(TRectF{0, 0, 10, 6}, 50, 50);  // capped at 5 and 3
    // The radii are capped at half the width and half the height, so the top edge shrinks to
    // nothing and both its ends lie at -0.5 + 5 = 4.5.
    EXPECT_EQ(q->Recs[0].Points[0], (TPointF{4.5f, -0.5f}));
    EXPECT_EQ(q->Recs[1].Points[0], (TPointF{4.5f, -0.5f}));
    EXPECT_EQ(q->Recs[2].Points, (TPointFArray{{-0.5f, -0.5f}, {10, 6}, {270, 90}}));
    EXPECT_EQ(q->Recs[3].Points[0], (TPointF{9.5f, 2.5f}));
}

TEST(HtPath, RectangleQuadraticsAndEllipse) {
    auto p = NewPath();
    p->AddRectangle(TRectF{1, 2, 4, 6});
    EXPECT_EQ(p->AsString(), u"M1 2 L4 2 L4 6 L1 6 L1 2 ");
    auto q = NewPath();
    q->AddQBeziers({{0, 0}, {3, 0}, {3, 3}, {9, 9}});  // a trailing odd point is ignored
    ASSERT_EQ(q->Recs.size(), 1u);
    // The control (3,0) and the end (3,3) give cubic controls (2,0) and (3,1). Each segment needs
    // two points beyond the start, which is why the two-point call below adds nothing.
    EXPECT_EQ(q->Recs[0].Points, (TPointFArray{{0, 0}, {2, 0}, {3, 1}, {3, 3}}));
    q->AddQBeziers({{0, 0}, {1, 1}});
    EXPECT_EQ(q->Recs.size(), 1u);
    auto base = std::unique_ptr<THtPath>(THtPath::StaticClass().Create(false));
    EXPECT_THROW(base->AddEllipse(0, 0, 1, 1), rtl::EAbstractError);  // AddArc is abstract
}

TEST(HtPath, XEllipseAndXCircleAreInverse) {
    const THtPathClass& cls = THtPath::StaticClass();
    for (float a : {0.3f, 1.2f, 2.5f, 4.0f, 5.9f, -0.5f}) {
        const float g = cls.XEllipse(a, 20, 10);
        EXPECT_GE(g, 0);
        EXPECT_LE(g, 2 * 3.1416f);
        const float back = cls.XCircle(g, 20, 10);
        // Cosine and sine are compared because the angle may return a full turn away: -0.5 goes
        // in, but XEllipse answers between 0 and 2 pi.
        EXPECT_NEAR(std::cos(back), std::cos(a), 1e-4);
        EXPECT_NEAR(std::sin(back), std::sin(a), 1e-4);
    }
    // At 45 degrees the point of a 2 by 1 ellipse is (2 cos, 1 sin), seen from the centre at
    // atan2(1, 2), about 26.6 degrees.
    EXPECT_NEAR(cls.XEllipse(3.14159265f / 4, 2, 1), std::atan2(1.0, 2.0), 1e-6);
}

// --- recorded path

TEST(HtCustomPath, BoundsCloneAddPathAndClear) {
    auto p = NewPath();
    TRectF r;
    p->GetBounds(r, nullptr);
    // The bounds of an empty path are an inverted box, left above right, so that the first point
    // replaces all four sides. A caller must not take it for a real area.
    EXPECT_EQ(r, (TRectF{2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f}));
    p->MoveTo(5, 5);
    p->LineTo(-1, 7);
    p->AddArc(0, 0, 20, 4, 0, 90, 1);
    p->GetBounds(r, nullptr);
    // An arc counts with its whole box, not just the part drawn. The quarter itself runs from Y 2
    // to 4, so the top of 0 can come only from the box.
    EXPECT_EQ(r, (TRectF{-1, 0, 20, 7}));

    std::unique_ptr<THtPath> c(p->Clone());
    ASSERT_EQ(c->ClassType(), &THtCustomPath::StaticClass());
    auto* cc = static_cast<THtCustomPath*>(c.get());
    EXPECT_EQ(cc->Recs.size(), 3u);
    cc->AddPath(p.get());
    // Adding a path to itself must copy just the six records present at the start, although the
    // list grows meanwhile and may move in memory. Six become twelve.
    cc->AddPath(cc);
    EXPECT_EQ(cc->Recs.size(), 12u);
    cc->Clear();
    EXPECT_TRUE(cc->Empty());
    EXPECT_EQ(cc->AsString(), u"");
}

TEST(HtCustomPath, TransformMovesPointsAndTurnsArcsIntoCurves) {
    auto p = NewPath();
    p->MoveTo(0, 0);
    p->AddArc(0, -10, 20, 20, 180, 180, 1);  // upper half circle from (0,0) to (20,0)
    // A quarter turn takes (x, y) to (-y, x), so the arc's end (20,0) lands on (0,20).
    std::unique_ptr<THtMatrix> m(THtCustomMatrix::StaticClass().CreateRotation(90));
    p->Transform(m.get());
    ASSERT_EQ(Kinds(*p), (std::vector<THtPathRecKind>{prMoveTo, prCurveTo}));
    const TPointFArray& c = p->Recs[1].Points;
    ASSERT_EQ(c.size(), 7u);  // two quarter segments
    EXPECT_NEAR(c[0].X, 0, 1e-4);
    EXPECT_NEAR(c[0].Y, 0, 1e-4);
    EXPECT_NEAR(c[3].X, 10, 1e-4);  // top of the circle (10,-10) rotated
    EXPECT_NEAR(c[3].Y, 10, 1e-4);
    EXPECT_NEAR(c[6].X, 0, 1e-4);
    EXPECT_NEAR(c[6].Y, 20, 1e-4);

    auto e = NewPath();
    e->AddEllipse(0, 0, 10, 10);
    std::unique_ptr<THtMatrix> t(THtCustomMatrix::StaticClass().Create(1, 0, 0, 1, 5, 0));
    e->Transform(t.get());
    // Even a plain shift turns the ellipse into a curve. It starts at its rightmost point, (10,5),
    // moved by 5 to (15,5).
    EXPECT_EQ(Kinds(*e), (std::vector<THtPathRecKind>{prMoveTo, prCurveTo, prCloseFigure}));
    EXPECT_EQ(e->Recs[0].Points[0], (TPointF{15, 5}));
}

TEST(HtCustomPath, SvgTextOfRecords) {
    auto p = NewPath();
    p->AddArc(0, -10, 20, 20, 180, 180, 1);
    p->CloseFigure();
    EXPECT_EQ(p->AsString(), u"M0 0 A10 10 0 0 1 20 0 Z");
    auto full = NewPath();
    full->AddArc(0, 0, 10, 10, 0, 360, 1);
    // An SVG arc whose ends coincide draws nothing, so a full circle is written as two half
    // circles.
    EXPECT_EQ(full->AsString(), u"M10 5 A5 5 0 0 1 0 5 A5 5 0 0 1 10 5 ");
    auto big = NewPath();
    big->MoveTo(1, 1);
    big->AddArc(0, 0, 10, 10, 0, -270, 1);
    // The figure is already open at (1,1), so a line leads to the arc's start. A sweep of -270
    // exceeds half a turn, which sets the large-arc flag to 1, and its negative sign sets the
    // sweep flag to 0. It ends at (5,10).
    EXPECT_EQ(big->AsString(), u"M1 1 L10 5 A5 5 0 1 0 5 10 ");
    auto closed = Parsed(u"M0 0 L20 0 Z A10 10 0 0 1 20 0");  // after Z the data is back at 0,0
    EXPECT_EQ(closed->AsString(), u"M0 0 L20 0 ZA10 10 0 0 1 20 0 ");
    auto round = Parsed(u"M0 0 A10 10 0 0 1 20 0");
    auto again = Parsed(round->AsString());
    EXPECT_EQ(again->AsString(), round->AsString());
}

// --- recorded paths on a canvas

TEST(HtCustomPath, ReplaysOnACanvas) {
    auto c = TTestCanvas::Make();
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 1));
    THtCustomPath p(false);
    p.Parse(u"M0 0 L10 0 L10 10 Z", nullptr);
    p.AddArc(0, 0, 20, 20, 0, 90, 1);
    p.LineTo(0, 0);
    p.AddEllipse(1, 2, 3, 4);
    p.DrawPath(c.get(), pen.get());
    Lines got;
    // Only the primitive calls are kept; rfind with position 0 tests whether the entry begins with
    // DrawPath.
    for (const std::string& l : c->Log)
        if (l.rfind("DrawPath", 0) != 0) got.push_back(l);
    // The close is drawn as a line back to (0,0). The line after the arc starts at (10,20), the
    // arc's end at 90 degrees, so the replay must carry the current point through an arc.
    EXPECT_EQ(got, (Lines{"DrawLine(0,0,10,0)", "DrawLine(10,0,10,10)", "DrawLine(10,10,0,0)",
                          "DrawArc(0,0,20,20,0,90)", "DrawLine(10,20,0,0)", "DrawEllipse(1,2,3,4)"}));
}

TEST(HtCustomPath, ReplayKeepsARotatedArc) {
    auto c = TTestCanvas::Make();
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 1));
    THtCustomPath p(false);
    p.MoveTo(20, 10);
    p.AddArc(0, 0, 20, 20, 0, 90, 1);
    std::unique_ptr<THtMatrix> m(THtCustomMatrix::StaticClass().CreateRotation(90));
    p.Transform(m.get());
    p.DrawPath(c.get(), pen.get());
    // After the rotation the arc is a curve, and the path reaches the canvas as one DrawPath call
    // with its text instead of as separate lines and arcs.
    ASSERT_EQ(c->Calls("DrawPath").size(), 1u);
    // The quarter from (20,10) to (10,20), turned a quarter: (-10,20) to (-20,10).
    EXPECT_EQ(c->Calls("DrawPath")[0].rfind("DrawPath(1,$FF000000,\"M-10 20 C", 0), 0u) << c->Calls("DrawPath")[0];
    EXPECT_NE(c->Calls("DrawPath")[0].find("-20 10 \""), std::string::npos) << c->Calls("DrawPath")[0];
}

}  // namespace
