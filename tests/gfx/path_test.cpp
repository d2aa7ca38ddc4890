// Geometry of paths: arcs, bounds, transforms and hit tests.
#include <gtest/gtest.h>
#include "gfx/path.h"

using namespace qmt::gfx;

namespace {

// Compares edge by edge, so a failure names the edge that is off. The default 1e-6 suits
// straight-sided shapes; the checks on ellipses below pass 1e-3 or 2e-3 instead.
void ExpectRectNear(const TRectD& a, const TRectD& b, double tol = 1e-6) {
    EXPECT_NEAR(a.Left, b.Left, tol);
    EXPECT_NEAR(a.Top, b.Top, tol);
    EXPECT_NEAR(a.Right, b.Right, tol);
    EXPECT_NEAR(a.Bottom, b.Bottom, tol);
}

// Angles are measured as seen from the centre, not as the ellipse's parameter. At 45 degrees the
// ray (1,1) meets this ellipse 1250 / 55.9 = 22.36 along both axes, at (72.36, 47.36); a parameter
// of 45 degrees would give about (85.36, 42.68).
TEST(PathTest, ArcEndsWhereItsTrueAnglesSay) {
    struct Case { double start, sweep; TPointD first, last; };
    // Ellipse in (0,0)-(100,50): centre (50,25), radii 50 and 25; clockwise with y down.
    const Case cases[] = {
        {0, 90, {100, 25}, {50, 50}},
        {90, -90, {50, 50}, {100, 25}},
        {180, 180, {0, 25}, {100, 25}},
        {-90, 360, {50, 0}, {50, 0}},
        {45, 0, {50 + 50 * 25 / std::hypot(50, 25), 25 + 25 * 50 / std::hypot(50, 25)},
         {50 + 50 * 25 / std::hypot(50, 25), 25 + 25 * 50 / std::hypot(50, 25)}},
    };
    for (const Case& c : cases) {
        // A new path has no current point to join from, so the front point is the arc's own start.
        TPath p;
        ASSERT_TRUE(p.ArcTo({0, 0, 100, 50}, c.start, c.sweep));
        EXPECT_NEAR(p.Points().front().X, c.first.X, 1e-9) << c.start << " " << c.sweep;
        EXPECT_NEAR(p.Points().front().Y, c.first.Y, 1e-9) << c.start << " " << c.sweep;
        EXPECT_NEAR(p.CurrentPoint()->X, c.last.X, 1e-9) << c.start << " " << c.sweep;
        EXPECT_NEAR(p.CurrentPoint()->Y, c.last.Y, 1e-9) << c.start << " " << c.sweep;
    }
    // A 45 degree true angle on this ellipse lies on the diagonal through the centre.
    TPath p;
    p.ArcTo({0, 0, 100, 50}, 45, 0);
    EXPECT_NEAR(p.Points()[0].X - 50, p.Points()[0].Y - 25, 1e-9);
}

TEST(PathTest, ArcJoinsAnOpenFigureWithALine) {
    TPath p;
    p.MoveTo(0, 0);
    p.ArcTo({0, 0, 20, 20}, 0, 90);
    // The checks below index the second verb and point, so a shorter path must stop the test here.
    ASSERT_GE(p.Verbs().size(), 3u);
    // The circle's centre is (10,10) with radius 10, so angle 0 starts at (20,10), away from the
    // figure's (0,0).
    EXPECT_EQ(p.Verbs()[1], pvLineTo);
    EXPECT_EQ(p.Points()[1], (TPointD{20, 10}));
}

TEST(PathTest, BoundsAreTightUnderAMatrix) {
    TPath e;
    e.AddEllipse({10, 20, 50, 40});
    ExpectRectNear(e.Bounds(), {10, 20, 50, 40}, 1e-3);
    ExpectRectNear(e.Bounds(TMatrix::Translation(5, -5)), {15, 15, 55, 35}, 1e-3);
    // A circle rotated stays the same circle.
    TPath c;
    c.AddEllipse({-10, -10, 10, 10});
    ExpectRectNear(c.Bounds(TMatrix::Rotation(30)), {-10, -10, 10, 10}, 2e-3);
    TPath r;
    r.AddRect({0, 0, 10, 10});
    // Half the square's diagonal, 7.07. Turned by 45 degrees, (10,0) goes to (h,h), (0,10) to
    // (-h,h) and (10,10) to (0,2h).
    double h = 10 * std::sqrt(2.0) / 2;
    ExpectRectNear(r.Bounds(TMatrix::Rotation(45)), {-h, 0, h, 2 * h});
    EXPECT_TRUE(TPath().Bounds().IsEmpty());
}

TEST(PathTest, QuadraticBecomesTheEquivalentCubic) {
    TPath p;
    p.MoveTo(0, 0);
    p.QuadTo(30, 60, 60, 0);
    ASSERT_EQ(p.Verbs().back(), pvCurveTo);
    // The first cubic control lies two thirds of the way from the start to the quadratic's
    // control: 2/3 of (30,60) is (20,40).
    EXPECT_NEAR(p.Points()[1].X, 20, 1e-9);
    EXPECT_NEAR(p.Points()[1].Y, 40, 1e-9);
    // A box around the control points would reach 40, so 30 shows that the curve's own extreme is
    // used.
    EXPECT_NEAR(p.Bounds().Bottom, 30, 1e-9);  // a quadratic's peak is half its control height
}

TEST(PathTest, HitTestsUseFillModeAndStrokeWidth) {
    TPath p;
    p.AddRect({0, 0, 100, 100});
    p.AddRect({25, 25, 75, 75});
    struct Case { TFillMode mode; TPointD pt; bool inFill; };
    // The point (50,50) lies in both rectangles: two crossings leave it outside in alternate mode,
    // while winding mode counts it inside.
    const Case cases[] = {
        {fmAlternate, {10, 10}, true}, {fmAlternate, {50, 50}, false}, {fmAlternate, {150, 50}, false},
        {fmWinding, {10, 10}, true},   {fmWinding, {50, 50}, true},
    };
    for (const Case& c : cases) {
        p.SetFillMode(c.mode);
        EXPECT_EQ(p.ContainsPoint(c.pt), c.inFill) << int(c.mode) << " " << c.pt.X << "," << c.pt.Y;
    }
    TStrokeStyle thin, thick;
    thick.Width = 10;
    EXPECT_TRUE(p.StrokeContains({100.4, 50}, thin));
    EXPECT_FALSE(p.StrokeContains({103, 50}, thin));
    // A width of 10 reaches 5 to either side of the edge at x = 100, so 103 is covered.
    EXPECT_TRUE(p.StrokeContains({103, 50}, thick));
    EXPECT_FALSE(p.ContainsPoint({NAN, 0}));
}

TEST(PathTest, RefusesNonFiniteInput) {
    TPath p;
    EXPECT_FALSE(p.MoveTo(NAN, 0));
    EXPECT_FALSE(p.CurveTo(0, 0, INFINITY, 0, 1, 1));
    EXPECT_FALSE(p.ArcTo({0, 0, 10, 10}, NAN, 90));
    // A refused call must add nothing, not even a starting point.
    EXPECT_TRUE(p.IsEmpty());
    p.AddRect({0, 0, 10, 10});
    EXPECT_FALSE(p.Transform({NAN, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(p.Transform(TMatrix::Scaling(2, 3)));
    // The refused matrix left the square as it was: 10 by 10 scaled by (2,3) gives 20 by 30.
    ExpectRectNear(p.Bounds(), {0, 0, 20, 30});
}

TEST(MatrixTest, RowVectorFieldsMapAsDocumented) {
    TMatrix m{2, 0, 0, 3, 10, 20};
    // x is 2*1 + 0*1 + 10 = 12 and y is 0*1 + 3*1 + 20 = 23; the last two fields are the offset.
    EXPECT_EQ(m.Apply({1, 1}), (TPointD{12, 23}));
    TMatrix r = TMatrix::Rotation(90);
    TPointD q = r.Apply({1, 0});
    EXPECT_NEAR(q.X, 0, 1e-12);
    EXPECT_NEAR(q.Y, 1, 1e-12);  // clockwise on a y-down screen
    TMatrix t = TMatrix::Translation(5, 0).Then(TMatrix::Scaling(2, 2));
    // The left matrix acts first: (0,0) moves to (5,0), then doubles to (10,0). The other order
    // would give (5,0).
    EXPECT_EQ(t.Apply({0, 0}), (TPointD{10, 0}));
    TPointD back = m.Inverted().Apply(m.Apply({7, -3}));
    EXPECT_NEAR(back.X, 7, 1e-12);
    EXPECT_NEAR(back.Y, -3, 1e-12);
    // The determinant is 1*4 - 2*2 = 0.
    EXPECT_FALSE((TMatrix{1, 2, 2, 4, 0, 0}).IsInvertible());
}

}  // namespace
