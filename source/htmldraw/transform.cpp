// The matrix of an element's CSS transform.
#include "htmldraw.h"
#include <cmath>
#include <numbers>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

bool TElement::CalcTransformMatrix() {
    TTransform* t = fStyle ? fStyle->Transform : nullptr;
    if (!t || t->Items.empty() || !Document) {
        M.reset();
        SetJointMatrix(nullptr);
        return true;
    }
    if (!M)
        M.reset(Document->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
    else
        M->Reset();
    float ox = 0, oy = 0;
    GetTransformOrigin(ox, oy);
    const bool origin = ox != 0 || oy != 0;
    if (origin) M->Translate(-ox, -oy);
    bool result = true;
    auto value = [](const TTransformItem& I, size_t K) { return K < I.Values.size() ? I.Values[K].Value() : 0.0f; };
    auto pixels = [](const TTransformItem& I, size_t K) {
        return K < I.Values.size() ? LayoutFPx(I.Values[K]) : 0.0f;
    };
    for (auto it = t->Items.rbegin(); it != t->Items.rend(); ++it) {
        const TTransformItem& I = *it;
        switch (I.TransformType) {
            case ttTranslate:
            case ttTranslate3d: M->Translate(pixels(I, 0), pixels(I, 1)); break;
            case ttTranslateX: M->Translate(pixels(I, 0), 0); break;
            case ttTranslateY: M->Translate(0, pixels(I, 0)); break;
            case ttRotate: {
                const float a = value(I, 0);
                if (a == 0) break;
                if (I.Values.size() >= 3) {
                    const float cx = pixels(I, 1), cy = pixels(I, 2);
                    M->Translate(-cx, -cy);
                    M->Rotate(a);
                    M->Translate(cx, cy);
                } else
                    M->Rotate(a);
                break;
            }
            case ttRotateX: {
                const float a = value(I, 0);
                if (a != 0) M->Scale(1, float(std::cos(double(a) * std::numbers::pi / 180)));
                break;
            }
            case ttScale: {
                const float sx = value(I, 0), sy = I.Values.size() > 1 ? value(I, 1) : sx;
                if (sx == 0 || sy == 0) result = false;
                if (sx != 1 || sy != 1) M->Scale(sx, sy);
                break;
            }
            case ttScaleX:
                if (value(I, 0) != 1) M->Scale(value(I, 0), 1);
                break;
            case ttScaleY:
                if (value(I, 0) != 1) M->Scale(1, value(I, 0));
                break;
            case ttMatrix: {
                // Applied after the steps to its right, as every other step is.
                std::unique_ptr<THtMatrix> e(Document->CanvasClass()->MatrixClass()->Create(
                    value(I, 0), value(I, 1), value(I, 2), value(I, 3), value(I, 4), value(I, 5)));
                e->Multiply(M.get());
                M->Assign(e.get());
                break;
            }
            default: break;
        }
    }
    if (origin) M->Translate(ox, oy);
    return result;
}

}  // namespace qmt
