// A document laid out on pages set up by hand, as the page driver does: every
// element flagged complete, the page empty, the layout run, and each flow
// continuing where the last page stopped.
#pragma once

#include <memory>
#include <utility>
#include <vector>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "support/layout_test_support.h"
#include "support/test_canvas.h"

namespace qmt::test {

inline std::vector<TElement*> AllElements(TElement* Root) {
    std::vector<TElement*> all, pending{Root};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        all.push_back(e);
        for (int32_t i = 0; i < e->Count(); ++i)
            if (TElement* c = AsElement(e->GetNode(i))) pending.push_back(c);
    }
    return all;
}

// A document in the fixture body on pages of PageHeight pixels without margins, 400 wide.
class TPaged {
public:
    TPaged(const rtl::UString& Body, int32_t PageHeight) {
        test::RegisterReplacedTestElement();
        D.reset(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        D->Parse(rtl::UString(u"<body style=\"") + test::LayoutBodyStyle + u"\">" + Body + u"</body>", heUTF16, 0);
        D->Paged = true;
        D->PageHeightPixels = PageHeight;
        BeginPage();
        D->CalcSize(400, 0);
    }
    ~TPaged() { D->Paged = false; }

    bool Complete() const { return D->Flags.Contains(efCompletelyDrawn); }

    // The next page: each flow goes on from the first block not printed,
    // an element left incomplete starting it again.
    void NextPage() {
        for (TElement* e : AllElements(D.get())) {
            TFlow* f = e->SelfFlow.get();
            if (!f) continue;
            THtLineBlock* next = f->LastBlocktoPrint;
            for (THtLineBlock* b = f->FirstBlocktoPrint; b && b != f->LastBlocktoPrint; b = f->NextInChain(b))
                if (b->E && b->E != e && b->E->SelfFlow && !b->E->Flags.Contains(efCompletelyDrawn)) {
                    next = b;
                    break;
                }
            f->FirstNonPrintedBlock = next;
        }
        ++D->Page;
        BeginPage();
        D->CalcLayout();
    }

    // The first and the last text block printed in the flow of Id, as their start in the text.
    std::pair<int32_t, int32_t> PrintedText(const rtl::UString& Id) const {
        TFlow* f = ElementById(D.get(), Id)->SelfFlow.get();
        int32_t first = 0, last = 0;
        for (THtLineBlock* b = f->FirstBlocktoPrint; b && b != f->LastBlocktoPrint; b = f->NextInChain(b))
            if (b->IsText() && !b->Flags.Contains(trfBlank)) {
                if (!first) first = b->Start;
                last = b->Start;
            }
        return {first, last};
    }

    std::unique_ptr<THtDocument> D;

private:
    void BeginPage() {
        for (TElement* e : AllElements(D.get())) e->Flags.Include(efCompletelyDrawn);
        D->PageHasContent = false;
    }
};

}  // namespace qmt::test
