// Layout fixtures: a replaced element whose intrinsic size comes from its
// attributes, and documents laid out on the test canvas.
#pragma once
#include <memory>
#include "htmldraw.h"

namespace qmt::test {

// <x-replaced iw=200 ih=100 keep=1>: intrinsic width and height in pixels,
// with "keep" the aspect ratio is kept. Without iw and ih it has no size.
class TReplacedTestElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    bool IsReplacedElement() const override { return true; }
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
};
// Registers the element under "x-replaced"; safe to call more than once.
void RegisterReplacedTestElement();

// The body fixture of the layout tests: margin 0, 20 px font and line height.
extern const char16_t* const LayoutBodyStyle;
// A document of Html on the test canvas, laid out at CalcSize(800, 0).
std::unique_ptr<THtDocument> LayoutDocument(const rtl::UString& Html, int32_t Width = 800);
// Html inside the fixture body, laid out.
std::unique_ptr<THtDocument> LayoutBody(const rtl::UString& Html, int32_t Width = 800);
TElement* ElementById(THtDocument* D, const rtl::UString& Id);
// The border box of the element Id in document coordinates.
rtl::TRectF BorderBox(THtDocument* D, const rtl::UString& Id);

}  // namespace qmt::test
