// Affine matrices: the abstract matrix and its class object, and the matrix
// computed in code.
#include "htcanvas/internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// Starting from the identity covers two cases at once: a nil M, and a matrix whose class does not
// override GetMatrixData and so writes nothing.
THtMatrixData HtMatrixDataOf(const THtMatrix* M) {
    THtMatrixData d{1, 0, 0, 1, 0, 0};
    if (M) M->GetMatrixData(d);
    return d;
}

// --- THtMatrix

THtMatrix* THtMatrixClass::Create(float, float, float, float, float, float) const { AbstractCall(); }

THtMatrix* THtMatrixClass::CreateScaled(float ScaleX, float ScaleY) const { return Create(ScaleX, 0, 0, ScaleY, 0, 0); }

// The rows (c, s) and (-s, c) turn the x axis towards the y axis: at 90 degrees (1, 0) maps to (0,
// 1), up to rounding.
THtMatrix* THtMatrixClass::CreateRotation(float AAngle) const {
    const double a = DegToRad(AAngle);
    const auto c = static_cast<float>(std::cos(a));
    const auto s = static_cast<float>(std::sin(a));
    return Create(c, s, -s, c, 0, 0);
}

const THtMatrixClass& THtMatrix::StaticClass() {
    static const THtMatrixClass cls("THtMatrix", &TObject::StaticClass());
    return cls;
}
const THtMatrixClass* THtMatrix::ClassType() const { return &StaticClass(); }

// Takes ownership of E. Multiply puts its argument first, so step becomes self followed by E, and
// Assign copies that back. If Multiply raises, E is freed and self keeps its old value.
void THtMatrix::AppendStep(THtMatrix* E) {
    std::unique_ptr<THtMatrix> step(E);
    step->Multiply(this);
    Assign(step.get());
}

// ClassType is virtual, so the identity is made by the class of the actual object and Assign gets
// a matrix of its own kind.
void THtMatrix::Reset() {
    std::unique_ptr<THtMatrix> id(ClassType()->Create(1, 0, 0, 1, 0, 0));
    Assign(id.get());
}

void THtMatrix::Translate(float dx, float dy) { AppendStep(ClassType()->Create(1, 0, 0, 1, dx, dy)); }
void THtMatrix::Scale(float ScaleX, float ScaleY) { AppendStep(ClassType()->CreateScaled(ScaleX, ScaleY)); }
void THtMatrix::Rotate(float Angle) { AppendStep(ClassType()->CreateRotation(Angle)); }

TPointF THtMatrix::TransformPoint(const TPointF&) const { AbstractCall(); }

// The result is not a bounding box once a rotation is involved. At 45 degrees the square (0,
// 0)-(1, 1) gives (0, 0) and about (0, 1.41), a rectangle without width.
TRectF THtMatrix::TransformRect(const TRectF& R) const {
    const TPointF a = TransformPoint({R.Left, R.Top});
    const TPointF b = TransformPoint({R.Right, R.Bottom});
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

bool THtMatrix::Inverse() { AbstractCall(); }

THtMatrix* THtMatrix::Clone() const {
    std::unique_ptr<THtMatrix> m(ClassType()->Create(1, 0, 0, 1, 0, 0));
    m->Assign(this);
    return m.release();
}

void THtMatrix::Multiply(const THtMatrix*) { AbstractCall(); }
void THtMatrix::Assign(const THtMatrix*) { AbstractCall(); }
void THtMatrix::GetMatrixData(THtMatrixData&) const {}

// --- THtCustomMatrix

THtMatrix* THtCustomMatrixClass::Create(float m11, float m12, float m21, float m22, float dx, float dy) const {
    auto* m = new THtCustomMatrix(m11, m12, m21, m22, dx, dy);
    m->AfterConstruction();
    return m;
}

const THtCustomMatrixClass& THtCustomMatrix::StaticClass() {
    static const THtCustomMatrixClass cls("THtCustomMatrix", &THtMatrix::StaticClass());
    return cls;
}
// The inherited Rotate and Clone create their matrices through this class object, so they get a
// THtCustomMatrix and not the abstract base constructor.
const THtMatrixClass* THtCustomMatrix::ClassType() const { return &StaticClass(); }

void THtCustomMatrix::Reset() { Matrix = {1, 0, 0, 1, 0, 0}; }

// The step is the second factor, so it applies last: after Scale(2, 2), Translate(10, 0) takes x =
// 3 to 3 * 2 + 10 = 16.
void THtCustomMatrix::Translate(float dx, float dy) { Matrix = HtMatrixProduct(Matrix, {1, 0, 0, 1, dx, dy}); }
void THtCustomMatrix::Scale(float ScaleX, float ScaleY) {
    Matrix = HtMatrixProduct(Matrix, {ScaleX, 0, 0, ScaleY, 0, 0});
}

bool THtCustomMatrix::Inverse() {
    // The test below is negated so that a NaN determinant also counts as singular. The limit is
    // absolute: a uniform scale of 0.005 has determinant 0.000025 and is refused.
    const float det = Determinant();
    // A singular matrix has no inverse: callers learn it from the answer.
    if (!(std::fabs(det) >= 0.0001f)) {
        Reset();
        return false;
    }
    const THtMatrixData o = Matrix;
    // This is the inverse still multiplied by det; the Scale that follows divides all six values,
    // the offsets included. For {2, 0, 0, 4, 6, 8} det is 8, this line gives {4, 0, 0, 2, -24,
    // -16}, and the result is {0.5, 0, 0, 0.25, -3, -2}.
    Matrix = {o.m22, -o.m12, -o.m21, o.m11, o.m21 * o.m32 - o.m31 * o.m22, o.m31 * o.m12 - o.m32 * o.m11};
    Scale(1 / det, 1 / det);
    return true;
}

// The comparison is exact, so a matrix that returns to the identity only up to rounding answers
// false.
bool THtCustomMatrix::IsIdentity() const { return Matrix == THtMatrixData{1, 0, 0, 1, 0, 0}; }

TPointF THtCustomMatrix::TransformPoint(const TPointF& P) const {
    return {P.X * Matrix.m11 + P.Y * Matrix.m21 + Matrix.m31, P.X * Matrix.m12 + P.Y * Matrix.m22 + Matrix.m32};
}

// A nil M counts as the identity and changes nothing. M may be this matrix itself, because its
// coefficients are copied before the assignment.
void THtCustomMatrix::Multiply(const THtMatrix* M) {
    Matrix = HtMatrixProduct(HtMatrixDataOf(M), Matrix);
}

// A nil M leaves the coefficients as they are, unlike Multiply's helper, which would supply the
// identity.
void THtCustomMatrix::Assign(const THtMatrix* M) {
    if (M) M->GetMatrixData(Matrix);
}

}  // namespace qmt
