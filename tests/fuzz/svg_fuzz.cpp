// Inline SVG: the input placed in a page, laid out, painted on the GDI+
// canvas into a small bitmap and hit-tested at a few points through every
// svg's mapping.
#include "fuzz_support.h"
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "qmtview_xe101.h"
#include "vcl/bitmap.h"

using namespace qmt;
using namespace qmt::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool started = (QmtViewStartup(), true);
    (void)started;
    qmt::fuzz::TFuzzInput in(Data, Size);
    const UString svg = qmt::fuzz::FuzzText(in.Rest());
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&THtCanvasGP::StaticClass()));
    d->OnGetUrl = [](THtDocument*, const UString&, TElement*) { return UString(); };
    d->Parse(u"<body style=\"margin:0\">" + svg + u"</body>", heUTF16, 0);
    d->CalcSize(200, 0);
    std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(200, 200, 0xFFFFFFFF));
    d->Draw(b->Canvas(), TRect{0, 0, 200, 200});
    for (THtNode* n = d.get(); n; n = n->NextNode())
        if (auto* e = dynamic_cast<TElement*>(n)) {
            TPointF p{50, 50};
            e->TranslatePointtoChildren(p);
            e->HitTest(p.X, p.Y, false, false);
            e->HitTest(10, 190, false, false);
        }
    return 0;
}
