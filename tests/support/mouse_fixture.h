// A document laid out and painted once on the test canvas, with a recording
// script adapter (or, with Record false, the one the document makes itself),
// driven by mouse input in viewport pixels.
#pragma once
#include <memory>
#include "htmldraw.h"
#include "support/recording_adapter.h"
#include "support/test_canvas.h"

namespace qmt::test {

struct TMouseDocument {
    explicit TMouseDocument(const rtl::UString& Body,
                            const rtl::UString& BodyStyle = u"margin:0;font-size:16px;line-height:20px",
                            bool Record = true) {
        D.reset(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        D->Parse(u"<body style=\"" + BodyStyle + u"\">" + Body + u"</body>", heUTF16, 0);
        if (Record) D->SetScriptAdapter(&Adapter);
        D->CalcSize(800, 0);
        Paint();
    }
    ~TMouseDocument() {
        if (D && D->ScriptAdapter() == &Adapter) D->SetScriptAdapter(nullptr);
    }
    void Paint() { D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0); }
    TElement* E(const rtl::UString& Id) const {
        IHtNodeListPtr l = D->JQuery(u"#" + Id, true);
        return l && l->GetCount() > 0 ? dynamic_cast<TElement*>(l->GetNode(0)) : nullptr;
    }
    void Move(int32_t X, int32_t Y, rtl::TShiftState S = {}) { D->OnMouseMove(X, Y, S); }
    void Press(int32_t X, int32_t Y, rtl::TShiftState S = {rtl::ssLeft}) { D->OnMouseDown(X, Y, true, S); }
    void Release(int32_t X, int32_t Y, rtl::TShiftState S = {rtl::ssLeft}) { D->OnMouseDown(X, Y, false, S); }
    void Click(int32_t X, int32_t Y) {
        Press(X, Y);
        Release(X, Y);
    }

    rtl::TObject Target;
    TRecordingAdapter Adapter;
    std::unique_ptr<THtDocument> D;
};

}  // namespace qmt::test
