// Affine matrices: steps, products, inverse, rectangles and rotation.
#include <gtest/gtest.h>
#include <memory>
#include "htcanvas.h"

using namespace qmt;

namespace {

std::unique_ptr<THtMatrix> NewMatrix(float m11, float m12, float m21, float m22, float dx, float dy) {
    return std::unique_ptr<THtMatrix>(THtCustomMatrix::StaticClass().Create(m11, m12, m21, m22, dx, dy));
}

THtMatrixData DataOf(const THtMatrix& m) {
    THtMatrixData d;
    m.GetMatrixData(d);
    return d;
}

// --- matrices

TEST(HtMatrix, StepsApplyAfterTheExistingTransformation) {
    auto m = NewMatrix(1, 0, 0, 1, 0, 0);
    // Steps act in the order written: (1 + 5) x 2 = 12. The other order would give 1 x 2 + 5 = 7.
    m->Translate(5, 0);
    m->Scale(2, 2);
    EXPECT_EQ(m->TransformPoint({1, 0}), (TPointF{12, 0}));

    auto r = NewMatrix(1, 0, 0, 1, 0, 0);
    r->Rotate(90);
    // (1, 0) turns to (0, 1) and then moves to (10, 1); sine and cosine are rounded, hence the
    // tolerance.
    r->Translate(10, 0);
    const TPointF p = r->TransformPoint({1, 0});
    EXPECT_NEAR(p.X, 10, 1e-5);
    EXPECT_NEAR(p.Y, 1, 1e-5);
}

TEST(HtMatrix, MultiplyAppliesTheArgumentFirst) {
    auto a = NewMatrix(2, 0, 0, 2, 0, 0);   // scale
    auto t = NewMatrix(1, 0, 0, 1, 3, 4);   // translate
    // Unlike Translate and Scale, which act after what is there, Multiply puts its argument in
    // front: (1, 1) moves to (4, 5) and doubles to (8, 10). The reverse would give (5, 6).
    a->Multiply(t.get());                   // translate, then scale
    EXPECT_EQ(a->TransformPoint({1, 1}), (TPointF{8, 10}));
}

TEST(HtMatrix, InverseUndoesAndSingularGivesIdentityAndFalse) {
    auto m = NewMatrix(2, 1, -1, 3, 5, -7);
    const TPointF p = m->TransformPoint({1.5f, -2});
    ASSERT_TRUE(m->Inverse());
    const TPointF q = m->TransformPoint(p);
    EXPECT_NEAR(q.X, 1.5f, 1e-5);
    EXPECT_NEAR(q.Y, -2, 1e-5);

    // The determinants are 0.00001, then 1 x 4 - 2 x 2 = 0, then 0. The first is not zero, yet
    // Inverse refuses it as too small, and a refusal overwrites the matrix with identity.
    const THtMatrixData singular[] = {{0.001f, 0, 0, 0.01f, 4, 4}, {1, 2, 2, 4, 1, 1}, {0, 0, 0, 0, 0, 0}};
    for (const THtMatrixData& d : singular) {
        auto s = NewMatrix(d.m11, d.m12, d.m21, d.m22, d.m31, d.m32);
        EXPECT_FALSE(s->Inverse());
        EXPECT_TRUE(s->IsIdentity());
    }
}

TEST(HtMatrix, IdentityCloneResetRectAndRotation) {
    auto m = NewMatrix(1, 0, 0, 1, 0, 0);
    EXPECT_TRUE(m->IsIdentity());
    m->Scale(-1, 2);
    EXPECT_FALSE(m->IsIdentity());
    // The factor -1 turns the edges 1 and 3 into -1 and -3, so left and right have to be swapped
    // to keep left below right.
    EXPECT_EQ(m->TransformRect({1, 1, 3, 2}), (TRectF{-3, 2, -1, 4}));  // ordered
    std::unique_ptr<THtMatrix> c(m->Clone());
    EXPECT_EQ(c->ClassType(), &THtCustomMatrix::StaticClass());
    EXPECT_EQ(DataOf(*c), DataOf(*m));
    m->Reset();
    EXPECT_TRUE(m->IsIdentity());

    std::unique_ptr<THtMatrix> r(THtCustomMatrix::StaticClass().CreateRotation(90));
    const TPointF p = r->TransformPoint({1, 0});
    EXPECT_NEAR(p.X, 0, 1e-6);
    EXPECT_NEAR(p.Y, 1, 1e-6);
    std::unique_ptr<THtMatrix> s(THtCustomMatrix::StaticClass().CreateScaled(2, 3));
    EXPECT_EQ(s->TransformPoint({1, 1}), (TPointF{2, 3}));
}

TEST(HtMatrix, BaseClassConstructorIsAbstract) {
    EXPECT_THROW(THtMatrix::StaticClass().Create(1, 0, 0, 1, 0, 0), rtl::EAbstractError);
    EXPECT_TRUE(THtCustomMatrix::StaticClass().InheritsFrom(&THtMatrix::StaticClass()));
}

}  // namespace
