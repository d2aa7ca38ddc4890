// The matrix of an element's CSS transform.
#include "htmldraw.h"
#include <cmath>
#include <numbers>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

// Builds the transform into M by taking the list from its last item to its first. A ttScale with a
// zero factor makes the result false, yet the remaining items are still applied.
bool HtApplyTransformItems(THtMatrix& M, const TTransform& T, const THtMatrixClass* MatrixClass) {
    bool result = true;
    // A value that the item lacks reads as 0 here and in pixels, so translate with one value moves
    // only horizontally.
    auto value = [](const TTransformItem& I, size_t K) { return K < I.Values.size() ? I.Values[K].Value() : 0.0f; };
    auto pixels = [](const TTransformItem& I, size_t K) {
        return K < I.Values.size() ? LayoutFPx(I.Values[K]) : 0.0f;
    };
    // Applied after the steps to its right, as every other step is.
    auto append = [&M, MatrixClass](float M11, float M12, float M21, float M22, float DX, float DY) {
        // M is an operand and the target at once, so the product is formed in a temporary of the
        // same matrix class and then copied back.
        std::unique_ptr<THtMatrix> e(MatrixClass->Create(M11, M12, M21, M22, DX, DY));
        e->Multiply(&M);
        M.Assign(e.get());
    };
    auto tangent = [](float Degrees) { return float(std::tan(double(Degrees) * std::numbers::pi / 180)); };
    for (auto it = T.Items.rbegin(); it != T.Items.rend(); ++it) {
        const TTransformItem& I = *it;
        switch (I.TransformType) {
            case ttTranslate:
            case ttTranslate3d: M.Translate(pixels(I, 0), pixels(I, 1)); break;
            case ttTranslateX: M.Translate(pixels(I, 0), 0); break;
            case ttTranslateY: M.Translate(0, pixels(I, 0)); break;
            case ttRotate: {
                const float a = value(I, 0);
                if (a == 0) break;
                // With three values the last two are the centre: it is moved to the origin, the
                // rotation is done there, and the centre is moved back.
                if (I.Values.size() >= 3) {
                    const float cx = pixels(I, 1), cy = pixels(I, 2);
                    M.Translate(-cx, -cy);
                    M.Rotate(a);
                    M.Translate(cx, cy);
                } else
                    M.Rotate(a);
                break;
            }
            case ttRotateX: {
                const float a = value(I, 0);
                // A turn about the horizontal axis is drawn flat, as a vertical scale by the
                // cosine: 60 degrees halves the height.
                if (a != 0) M.Scale(1, float(std::cos(double(a) * std::numbers::pi / 180)));
                break;
            }
            case ttScale: {
                // A single value scales both directions.
                const float sx = value(I, 0), sy = I.Values.size() > 1 ? value(I, 1) : sx;
                if (sx == 0 || sy == 0) result = false;
                if (sx != 1 || sy != 1) M.Scale(sx, sy);
                break;
            }
            case ttScaleX:
                if (value(I, 0) != 1) M.Scale(value(I, 0), 1);
                break;
            case ttScaleY:
                if (value(I, 0) != 1) M.Scale(1, value(I, 0));
                break;
            case ttMatrix:
                append(value(I, 0), value(I, 1), value(I, 2), value(I, 3), value(I, 4), value(I, 5));
                break;
            case ttSkew:
                // The horizontal angle goes into M21 and the vertical one into M12; 45 degrees
                // gives a factor of 1.
                if (value(I, 0) != 0 || value(I, 1) != 0) append(1, tangent(value(I, 1)), tangent(value(I, 0)), 1, 0, 0);
                break;
            case ttSkewX:
                if (value(I, 0) != 0) append(1, 0, tangent(value(I, 0)), 1, 0, 0);
                break;
            case ttSkewY:
                if (value(I, 0) != 0) append(1, tangent(value(I, 0)), 0, 1, 0, 0);
                break;
            default: break;
        }
    }
    return result;
}

bool TElement::CalcTransformMatrix() {
    TTransform* t = fStyle ? fStyle->Transform : nullptr;
    // With nothing to apply, both the own matrix and the joint matrix are dropped, so none from an
    // earlier style stays in force.
    if (!t || t->Items.empty() || !Document) {
        M.reset();
        SetJointMatrix(nullptr);
        return true;
    }
    const THtMatrixClass* cls = Document->CanvasClass()->MatrixClass();
    if (!M)
        M.reset(cls->Create(1, 0, 0, 1, 0, 0));
    else
        M->Reset();
    float ox = 0, oy = 0;
    GetTransformOrigin(ox, oy);
    const bool origin = ox != 0 || oy != 0;
    // The items work about the point 0,0, so the origin is moved there first and back afterwards.
    // With origin 50,20 and scale 2, that point goes to 0,0, stays there and returns to 50,20.
    if (origin) M->Translate(-ox, -oy);
    const bool result = HtApplyTransformItems(*M, *t, cls);
    if (origin) M->Translate(ox, oy);
    return result;
}

}  // namespace qmt
