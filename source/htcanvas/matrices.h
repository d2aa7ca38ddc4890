// Affine matrices of the canvas.
#pragma once
#include <cstdint>
#include "rtl/object.h"
#include "rtl/types.h"

namespace qmt {

// A matrix maps (x, y) to (x*m11 + y*m21 + m31, x*m12 + y*m22 + m32).
struct THtMatrixData {
    float m11 = 0;
    float m12 = 0;
    float m21 = 0;
    float m22 = 0;
    float m31 = 0;
    float m32 = 0;
    friend constexpr bool operator==(const THtMatrixData&, const THtMatrixData&) = default;
};

// First followed by Then: a point mapped by the product is mapped by First,
// then by Then.
constexpr THtMatrixData HtMatrixProduct(const THtMatrixData& First, const THtMatrixData& Then) {
    return {First.m11 * Then.m11 + First.m12 * Then.m21, First.m11 * Then.m12 + First.m12 * Then.m22,
            First.m21 * Then.m11 + First.m22 * Then.m21, First.m21 * Then.m12 + First.m22 * Then.m22,
            First.m31 * Then.m11 + First.m32 * Then.m21 + Then.m31, First.m31 * Then.m12 + First.m32 * Then.m22 + Then.m32};
}

class THtMatrix;

// The class object of THtMatrix: its virtual constructor is abstract, so every
// back-end's matrix class answers its own.
class THtMatrixClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const;
    THtMatrix* CreateScaled(float ScaleX, float ScaleY) const;
    // AAngle in degrees.
    THtMatrix* CreateRotation(float AAngle) const;
};

// Affine transformation in the row-vector convention. The abstract slots raise
// EAbstractError; the rest is written in terms of them.
class THtMatrix : public rtl::TObject {
public:
    static const THtMatrixClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    virtual void Reset();
    // Each appends a step: it applies after the existing transformation.
    virtual void Translate(float dx, float dy);
    virtual void Scale(float ScaleX, float ScaleY);
    virtual void Rotate(float Angle);  // degrees
    virtual TPointF TransformPoint(const TPointF& P) const;
    // Maps the corners (Left, Top) and (Right, Bottom) only; the result is ordered.
    virtual TRectF TransformRect(const TRectF& R) const;
    virtual bool Inverse();
    virtual bool IsIdentity() const { return false; }
    virtual THtMatrix* Clone() const;
    // self := M x self: M applies first.
    virtual void Multiply(const THtMatrix* M);
    virtual void Assign(const THtMatrix* M);
    // Back-end matrices fill Data; the base leaves it unchanged.
    virtual void GetMatrixData(THtMatrixData& Data) const;

protected:
    THtMatrix() = default;
    // Replaces self with E after E.Multiply(self).
    void AppendStep(THtMatrix* E);
};

class THtCustomMatrixClass : public THtMatrixClass {
public:
    using THtMatrixClass::THtMatrixClass;
    THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const override;
};

// A matrix computed in code.
class THtCustomMatrix : public THtMatrix {
public:
    static const THtCustomMatrixClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    THtCustomMatrix(float m11, float m12, float m21, float m22, float dx, float dy)
        : Matrix{m11, m12, m21, m22, dx, dy} {}

    void Reset() override;
    // Multiplied in place: no matrix is made for the step.
    void Translate(float dx, float dy) override;
    void Scale(float ScaleX, float ScaleY) override;
    float Determinant() const { return Matrix.m11 * Matrix.m22 - Matrix.m12 * Matrix.m21; }
    // A (nearly) singular matrix becomes the identity and answers false.
    bool Inverse() override;
    bool IsIdentity() const override;
    TPointF TransformPoint(const TPointF& P) const override;
    void Multiply(const THtMatrix* M) override;
    // Copies another custom matrix's coefficients, or what a back-end matrix
    // reports through GetMatrixData.
    void Assign(const THtMatrix* M) override;
    void GetMatrixData(THtMatrixData& Data) const override { Data = Matrix; }

    THtMatrixData Matrix;
};

// M's coefficients; the identity for nil.
THtMatrixData HtMatrixDataOf(const THtMatrix* M);

}  // namespace qmt
