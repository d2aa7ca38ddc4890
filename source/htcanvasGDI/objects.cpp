// Pens and matrices of the device-context canvas.
#include <algorithm>
#include <cmath>
#include "htcanvasGDI/internal.h"

namespace qmt {

using namespace qmt::rtl;

// --- THtPenGDI

THtPen* THtPenGDIClass::Create(uint32_t AColor, float AWidth) const { return new THtPenGDI(AColor, AWidth); }

const THtPenGDIClass& THtPenGDI::StaticClass() {
    static const THtPenGDIClass cls("THtPenGDI", &THtPen::StaticClass());
    return cls;
}
const THtPenClass* THtPenGDI::ClassType() const { return &StaticClass(); }

// The cast is unchecked, so the base Clone has to return a THtPenGDI. Inset belongs to this class
// and is carried over here.
THtPen* THtPenGDI::Clone() const {
    auto* p = static_cast<THtPenGDI*>(THtPen::Clone());
    p->Inset = Inset;
    return p;
}

// --- THtMatrixGDI

THtMatrix* THtMatrixGDIClass::Create(float m11, float m12, float m21, float m22, float dx, float dy) const {
    return new THtMatrixGDI(m11, m12, m21, m22, dx, dy);
}

const THtMatrixGDIClass& THtMatrixGDI::StaticClass() {
    static const THtMatrixGDIClass cls("THtMatrixGDI", &THtMatrix::StaticClass());
    return cls;
}
const THtMatrixClass* THtMatrixGDI::ClassType() const { return &StaticClass(); }

void THtMatrixGDI::Reset() { Matrix = gdi::XFORM{}; }

// Acts after what the matrix already does, so order matters: scaling by 2 and then moving by 10
// takes x = 3 to 16, while moving first and then scaling takes it to 26.
void THtMatrixGDI::Translate(float dx, float dy) {
    Matrix.eDx += dx;
    Matrix.eDy += dy;
}

// sx goes to the three terms that make up the resulting x and sy to those of y, the offsets
// included. Inverse uses this to divide all six by the determinant.
void THtMatrixGDI::Scale(float sx, float sy) {
    Matrix.eM11 *= sx;
    Matrix.eM21 *= sx;
    Matrix.eDx *= sx;
    Matrix.eM12 *= sy;
    Matrix.eM22 *= sy;
    Matrix.eDy *= sy;
}

// A turn of 90 takes (1, 0) to (0, 1), which is clockwise where y grows downwards. The lambda
// works out both results before storing either, because each needs the old u and v.
void THtMatrixGDI::Rotate(float Angle) {
    const double a = double(Angle) * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const auto turn = [c, s](float& u, float& v) {
        const double nu = u * c - v * s, nv = u * s + v * c;
        u = float(nu);
        v = float(nv);
    };
    turn(Matrix.eM11, Matrix.eM12);
    turn(Matrix.eM21, Matrix.eM22);
    turn(Matrix.eDx, Matrix.eDy);
}

TPointF THtMatrixGDI::TransformPoint(const TPointF& P) const {
    return {P.X * Matrix.eM11 + P.Y * Matrix.eM21 + Matrix.eDx, P.X * Matrix.eM12 + P.Y * Matrix.eM22 + Matrix.eDy};
}

// Returns true in both cases. A matrix with a determinant near zero or not finite has no usable
// inverse and becomes the identity, so the result does not tell callers about it.
bool THtMatrixGDI::Inverse() {
    const float det = Determinant();
    if (std::fabs(det) < 1e-12f || !std::isfinite(det)) {
        Reset();
        return true;
    }
    // The terms below read the old values from this copy while Matrix is overwritten. Scaling by 2
    // and 4 with offsets 6 and 8 gives 4, 2, -24 and -16, and dividing by the determinant 8 leaves
    // 0.5, 0.25, -3 and -2, which takes (6, 8) back to (0, 0).
    const gdi::XFORM m = Matrix;
    Matrix.eM11 = m.eM22;
    Matrix.eM12 = -m.eM12;
    Matrix.eM21 = -m.eM21;
    Matrix.eM22 = m.eM11;
    Matrix.eDx = m.eM21 * m.eDy - m.eDx * m.eM22;
    Matrix.eDy = m.eDx * m.eM12 - m.eDy * m.eM11;
    Scale(1 / det, 1 / det);
    return true;
}

// Compares exactly, so a matrix turned forth and back may fail the test through rounding.
bool THtMatrixGDI::IsIdentity() const {
    return Matrix.eM11 == 1 && Matrix.eM12 == 0 && Matrix.eM21 == 0 && Matrix.eM22 == 1 && Matrix.eDx == 0 &&
           Matrix.eDy == 0;
}

THtMatrix* THtMatrixGDI::Clone() const {
    return new THtMatrixGDI(Matrix.eM11, Matrix.eM12, Matrix.eM21, Matrix.eM22, Matrix.eDx, Matrix.eDy);
}

namespace htcanvasGDI_internal {

gdi::XFORM XFormOf(const THtMatrix* M) {
    if (auto* g = dynamic_cast<const THtMatrixGDI*>(M)) return g->Matrix;
    const THtMatrixData d = HtMatrixDataOf(M);
    return {d.m11, d.m12, d.m21, d.m22, d.m31, d.m32};
}

}  // namespace htcanvasGDI_internal

using htcanvasGDI_internal::XFormOf;

// The product is complete before Matrix is written, so AM may be this very matrix.
void THtMatrixGDI::Multiply(const THtMatrix* AM) {
    const THtMatrixData p = HtMatrixProduct(HtMatrixDataOf(AM), HtMatrixDataOf(this));
    Matrix = {p.m11, p.m12, p.m21, p.m22, p.m31, p.m32};
}

void THtMatrixGDI::Assign(const THtMatrix* M) { Matrix = XFormOf(M); }

void THtMatrixGDI::GetMatrixData(THtMatrixData& Data) const {
    Data = {Matrix.eM11, Matrix.eM12, Matrix.eM21, Matrix.eM22, Matrix.eDx, Matrix.eDy};
}

namespace htcanvasGDI_internal {

gdiplus::TGPMatrix GPMatrixOf(const THtMatrix* M) {
    const gdi::XFORM f = XFormOf(M);
    return gdiplus::TGPMatrix(f.eM11, f.eM12, f.eM21, f.eM22, f.eDx, f.eDy);
}

TRect ToDevice(gdi::HDC DC, const TRect& R) {
    // All four corners are converted because a rotation or mirroring can make any of them the
    // outermost. Under a quarter turn a rectangle of 10 by 20 comes out as 20 by 10, with Left <=
    // Right and Top <= Bottom.
    gdi::POINT c[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}};
    gdi::LPtoDP(DC, c, 4);
    TRect d{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const gdi::POINT& p : c) {
        d.Left = std::min(d.Left, p.x), d.Top = std::min(d.Top, p.y);
        d.Right = std::max(d.Right, p.x), d.Bottom = std::max(d.Bottom, p.y);
    }
    return d;
}

std::unique_ptr<vcl::TBitmap> NewBitmap32(int32_t Width, int32_t Height) {
    auto b = std::make_unique<vcl::TBitmap>();
    b->SetPixelFormat(vcl::pf32bit);
    b->SetSize(Width, Height);
    return b;
}

}  // namespace htcanvasGDI_internal

}  // namespace qmt
