/*
 * Builds documents from markup, lays them out on the test canvas and finds elements in them for
 * the layout tests. Each document goes through the same steps: register the x-replaced element,
 * parse, then calculate sizes. The lookups rely on that layout having run, since they read
 * finished positions.
 */
#include "support/layout_test_support.h"
#include <stdexcept>
#include "rtl/format.h"
#include "support/test_canvas.h"

namespace qmt::test {

using rtl::UString;

const THtmlNodeClass& TReplacedTestElement::StaticClass() {
    static const THtmlNodeClassOf<TReplacedTestElement> cls("TReplacedTestElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TReplacedTestElement::ClassType() const { return &StaticClass(); }

bool TReplacedTestElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    // Only the presence of the attribute counts, so keep=0 also keeps the aspect ratio. It is set
    // even when the method returns false, while W and H are then left untouched.
    KeepAspect = HasAttribute(u"keep");
    if (!HasAttribute(u"iw") && !HasAttribute(u"ih")) return false;
    auto number = [this](const char16_t* Name) {
        const UString v = GetAttribute(Name);
        return v.empty() ? 0.0f : float(rtl::StrToFloat(v));
    };
    // With only one of the two attributes given, the other dimension is 0: iw=200 alone yields 200
    // by 0.
    W = number(u"iw");
    H = number(u"ih");
    return true;
}

void RegisterReplacedTestElement() { HtRegisterElementClass(u"x-replaced", &TReplacedTestElement::StaticClass()); }

const char16_t* const LayoutBodyStyle = u"margin:0;font-size:20px;line-height:20px";

std::unique_ptr<THtDocument> LayoutDocument(const UString& Html, int32_t Width) {
    // Comes before Parse so that the tag is already known when the markup is read.
    RegisterReplacedTestElement();
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
    d->Parse(Html, heUTF16, 0);
    d->CalcSize(Width, 0);
    return d;
}

std::unique_ptr<THtDocument> LayoutBody(const UString& Html, int32_t Width) {
    return LayoutDocument(UString(u"<body style=\"") + LayoutBodyStyle + u"\">" + Html + u"</body>", Width);
}

TElement* ElementById(THtDocument* D, const UString& Id) {
    IHtNodeListPtr l = D->JQuery(u"#" + Id, true);
    auto* e = l && l->GetCount() > 0 ? dynamic_cast<TElement*>(l->GetNode(0)) : nullptr;
    // Throws instead of returning null, so callers may use the result unchecked.
    if (!e) throw std::runtime_error("no element with id " + rtl::Utf16ToUtf8(Id));
    return e;
}

rtl::TRectF BorderBox(THtDocument* D, const UString& Id) {
    TElement* e = ElementById(D, Id);
    const rtl::TRectF& b = e->BorderRect;
    const float x = e->GetRealLeft(), y = e->GetRealTop();
    // The rectangle is moved, not resized: 0,0,50,20 on an element at 10,40 becomes 10,40,60,60.
    return rtl::TRectF{b.Left + x, b.Top + y, b.Right + x, b.Bottom + y};
}

}  // namespace qmt::test
