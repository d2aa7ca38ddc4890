// A page holding inline SVG, laid out at 800 px with margin 0, its surface
// drawing on a plain target, for the SVG tests.
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include "htmldraw.h"
#include "support/layout_test_support.h"
#include "support/test_canvas.h"

namespace qmt::test {

struct TSVGPage {
    // Setup sees the document before it parses the page (to set its events).
    explicit TSVGPage(const rtl::UString& Body, const THtCanvasClass* Cls = &TTestCanvas::StaticClass(),
                      const std::function<void(THtDocument&)>& Setup = {}) {
        D.reset(THtDocument::StaticClass().Create(Cls));
        if (Setup) Setup(*D);
        D->Parse(u"<body style=\"margin:0\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(800, 0);
        D->Surface->SetCanvas(&Target);
    }
    TTestCanvas* G() const { return dynamic_cast<TTestCanvas*>(D->Surface->G.get()); }
    TElement* E(const rtl::UString& Id) const { return ElementById(D.get(), Id); }
    void Paint() { D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0); }
    // The log lines of the calls named, in order; the arcs and lines a
    // RoundRect is made of are left out.
    std::vector<std::string> Calls(std::initializer_list<std::string> Names) const {
        std::vector<std::string> r;
        bool inRoundRect = false;
        for (const std::string& l : G()->Log) {
            auto is = [&l](const std::string& N) { return l.compare(0, N.size() + 1, N + "(") == 0; };
            if (inRoundRect && (is("DrawArc") || is("DrawLine") || is("DrawPath"))) continue;
            inRoundRect = is("RoundRect");
            for (const std::string& n : Names)
                if (is(n)) r.push_back(l);
        }
        return r;
    }
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
};

}  // namespace qmt::test
