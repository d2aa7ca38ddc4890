// Layout: the input parsed into a document on the fixed-metric test canvas
// class, styled, and laid out at a wide and at a very narrow width; then the
// lines of every flow are checked for order and finite geometry.
#include <cmath>
#include "fuzz_support.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "support/test_canvas.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

void CheckBlocks(THtDocument* D) {
    for (THtNode* n = D; n; n = n->NextNode()) {
        auto* e = dynamic_cast<TElement*>(n);
        if (!e) continue;
        for (int32_t i = 0; i < e->LineBlocks.Count(); ++i) {
            const THtLineBlock* b = e->LineBlocks.GetBlock(i);
            FuzzCheck(std::isfinite(b->Left) && std::isfinite(b->Top) && std::isfinite(b->Width),
                      "a line block with a position that is not finite");
            if (auto* t = dynamic_cast<TTextElement*>(e)) {
                FuzzCheck(b->Start >= 1 && b->Count >= 0 &&
                              size_t(b->Start) + size_t(b->Count) <= t->GetText().size() + 1,
                          "a text block outside its text");
                if (i > 0) FuzzCheck(b->Start > e->LineBlocks.GetBlock(i - 1)->Start, "text blocks out of order");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool started = (QmtViewStartup(), true);
    (void)started;
    qmt::fuzz::TFuzzInput in(Data, Size);
    const UString html = qmt::fuzz::FuzzText(in.Rest());
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->OnGetUrl = [](THtDocument*, const UString&, TElement*) { return UString(); };
    d->Parse(html, heUTF16, 0);
    d->CalcSize(800, 0);
    CheckBlocks(d.get());
    d->CalcSize(37, 0);
    CheckBlocks(d.get());
    return 0;
}
