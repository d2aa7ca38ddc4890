// The device-context canvas's paths (device points and float twin) and matrices.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "htcanvasGDI.h"
#include "support/comma_locale.h"
#include "support/view_package.h"

using namespace qmt;

namespace {

std::unique_ptr<THtPathGDI> NewPath(bool ForClip = false) { return std::make_unique<THtPathGDI>(ForClip); }

// What DrawOnDC puts into a context's path.
struct TRecorded {
    std::vector<gdi::POINT> Points;
    std::vector<uint8_t> Types;
};

TRecorded Record(const THtPathGDI& Path) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    Path.DrawOnDC(dc, true);
    TRecorded r;
    // The first call, without buffers, only asks for the number of points. GetPath returns -1 on
    // failure, hence the max below, which turns an error into an empty record.
    const int32_t n = gdi::GetPath(dc, nullptr, nullptr, 0);
    r.Points.resize(size_t(std::max(0, n)));
    r.Types.resize(size_t(std::max(0, n)));
    if (n > 0) gdi::GetPath(dc, r.Points.data(), r.Types.data(), n);
    gdi::DeleteDC(dc);
    return r;
}

}  // namespace

TEST(PathGDI, OneRectangleIsMarkedAndDrawnAsOneRectangle) {
    auto p = NewPath();
    // The left edge 10.4 becomes device point 10 and the right edge 40.4 becomes 40, so the width
    // stays 30.
    p->AddRectangle(10.4f, 20, 30, 40);
    EXPECT_TRUE(p->fIsRect);
    const TRecorded r = Record(*p);
    ASSERT_EQ(r.Points.size(), 4u);
    EXPECT_EQ(r.Points[0].x, 10);
    EXPECT_EQ(r.Points[0].y, 20);
    EXPECT_EQ(r.Points[2].x, 40);
    EXPECT_EQ(r.Points[2].y, 60);
    EXPECT_EQ(r.Types[0], gdi::PT_MOVETO);
    // The rectangle has no fifth point back to its start; the flag on the last line closes it.
    EXPECT_EQ(r.Types[3], gdi::PT_LINETO | gdi::PT_CLOSEFIGURE);
}

TEST(PathGDI, ARectangleAfterALineOrASecondRectangleClearsTheMark) {
    auto lined = NewPath();
    lined->MoveTo(0, 0);
    lined->LineTo(5, 5);
    lined->AddRectangle(10, 10, 10, 10);
    EXPECT_FALSE(lined->fIsRect);
    // The mark is only a shortcut for a lone rectangle. Once it is cleared, the figures before the
    // rectangle must still be drawn.
    EXPECT_EQ(Record(*lined).Points.size(), 6u);  // move, line, then the rectangle's four points
    auto two = NewPath();
    two->AddRectangle(0, 0, 5, 5);
    two->AddRectangle(10, 10, 5, 5);
    EXPECT_FALSE(two->fIsRect);
    EXPECT_EQ(Record(*two).Points.size(), 8u);
}

TEST(PathGDI, AddPathOfOneRoundedRectangleKeepsItsCorners) {
    auto rr = NewPath();
    rr->AddRoundRect(0, 0, 40, 20, 5, 5);
    auto p = NewPath();
    p->AddPath(rr.get());
    EXPECT_TRUE(p->fIsRoundRect);
    // The corner radius 5 is kept as 10, the full width of the corner's ellipse, which is the
    // measure GDI's RoundRect takes.
    EXPECT_EQ(p->fRadiusX, 10);
    EXPECT_EQ(p->fRadiusY, 10);
    EXPECT_TRUE(p->fHasCurves);
}

TEST(PathGDI, OnlySlantedLinesCountAsCurves) {
    auto flat = NewPath();
    flat->AddLine(0, 0, 10, 0);
    EXPECT_FALSE(flat->fHasCurves);
    auto slanted = NewPath();
    // A slanted line sets the same flag as a real curve, while one along an axis does not.
    slanted->AddLine(0, 0, 10, 5);
    EXPECT_TRUE(slanted->fHasCurves);
}

TEST(PathGDI, BeginningAnOpenPathAgainRaises) {
    auto p = NewPath();
    try {
        // A new path is already open, so even this first explicit call is one too many.
        p->BeginPath();
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Duplicate call to BeginPath");
    }
    // Ended, it takes no more figures until cleared.
    p->AddRectangle(0, 0, 1, 1);
    p->EndPath();
    EXPECT_THROW(p->AddRectangle(0, 0, 2, 2), rtl::EOSError);
    // Clear also opens the path again: the next figure is added without a call to BeginPath.
    p->Clear();
    p->AddRectangle(0, 0, 2, 2);
    p->EndPath();
    EXPECT_FALSE(p->Empty());
}

TEST(PathGDI, BoundsComeFromTheDevicePoints) {
    auto p = NewPath();
    TRectF r{1, 1, 1, 1};
    // An empty path overwrites the rectangle with zeros and doesn't leave the caller's old values
    // standing.
    p->GetBounds(r, nullptr);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, 0);
    auto neg = NewPath();
    neg->AddRectangle(-30, -20, 10, 5);
    neg->GetBounds(r, nullptr);
    EXPECT_EQ(r.Left, -30);
    EXPECT_EQ(r.Top, -20);
    EXPECT_EQ(r.Right, -20);
    EXPECT_EQ(r.Bottom, -15);
}

// Points with a point as decimal separator, curves as C, closings as Z;
// a move starts a figure without joining it to the one before.
TEST(PathGDI, AsStringWritesMovesLinesCurvesAndClosings) {
    test::TCommaLocale comma;
    auto p = NewPath();
    p->MoveTo(1.5f, 2);
    p->LineTo(3, 4.25f);
    p->LineTo(5, 4.25f);
    p->CloseFigure();
    p->MoveTo(10, 10);
    // The first of the four points equals the current one, so it writes nothing itself and the C
    // follows the move directly.
    p->AddBeziers({{10, 10}, {11, 12}, {13, 14}, {15, 16}});
    EXPECT_EQ(p->AsString(), u"M1.5 2L3 4.25L5 4.25ZM10 10C11 12 13 14 15 16");
}

TEST(PathGDI, TransformMovesWhatIsThereAlready) {
    auto p = NewPath();
    p->AddRectangle(0, 0, 10, 10);
    std::unique_ptr<THtMatrix> m(THtMatrixGDI::StaticClass().Create(1, 0, 0, 1, 5, 7));
    p->Transform(m.get());
    TRectF r;
    // The bounds are read from the device points and the string from the float ones, so the two
    // checks together show that both sets were moved.
    p->GetBounds(r, nullptr);
    EXPECT_EQ(r.Left, 5);
    EXPECT_EQ(r.Top, 7);
    EXPECT_EQ(p->AsString(), u"M5 7L15 7L15 17L5 17Z");
}

TEST(PathGDI, PointsInsideThePathHit) {
    auto p = NewPath();
    p->AddRectangle(10, 10, 20, 20);
    EXPECT_TRUE(THtCanvasGDI::StaticClass().PointInPath(15, 15, p.get()));
    EXPECT_FALSE(THtCanvasGDI::StaticClass().PointInPath(35, 15, p.get()));
}

TEST(MatrixGDI, StepsAppendAndASingularInverseIsTheIdentity) {
    THtMatrixGDI m(1, 0, 0, 1, 0, 0);
    m.Scale(2, 3);
    m.Translate(5, 6);
    // Scaling comes first: (1, 1) becomes (2, 3) and then (7, 9). In the other order it would be
    // (12, 21).
    const TPointF q = m.TransformPoint({1, 1});
    EXPECT_FLOAT_EQ(q.X, 7);
    EXPECT_FLOAT_EQ(q.Y, 9);
    EXPECT_TRUE(m.Inverse());
    const TPointF back = m.TransformPoint(q);
    EXPECT_NEAR(back.X, 1, 1e-5);
    EXPECT_NEAR(back.Y, 1, 1e-5);
    // The determinant is 1 * 4 - 2 * 2 = 0. Inverse still returns true, so its result can't be
    // used to detect a singular matrix.
    THtMatrixGDI singular(1, 2, 2, 4, 3, 3);
    EXPECT_TRUE(singular.Inverse());
    EXPECT_TRUE(singular.IsIdentity());
    // Multiply puts its argument first.
    THtMatrixGDI a(1, 0, 0, 1, 10, 0), s(2, 0, 0, 2, 0, 0);
    // The scaling is applied before the shift: 1 * 2 + 10 = 12. The other order would give (1 +
    // 10) * 2 = 22.
    a.Multiply(&s);
    EXPECT_FLOAT_EQ(a.TransformPoint({1, 0}).X, 12);
}
