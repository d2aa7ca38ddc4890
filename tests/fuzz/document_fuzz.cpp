// The document: the input parsed as a document (the body search, style,
// script and link intake, imports answered from the input itself), then
// renumbered, saved to a stream and edited. The first byte chooses options.
#include "fuzz_support.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

// A canvas class that draws nothing: the document only needs its pen class.
const THtCanvasClass& CanvasClass() { return THtCanvas::StaticClass(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // The view package for the whole run, started on the first input.
    static const bool started = (QmtViewStartup(), true);
    (void)started;
    qmt::fuzz::TFuzzInput in(Data, Size);
    const uint8_t options = in.Byte();
    const UString html = qmt::fuzz::FuzzText(in.Rest());
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&CanvasClass()));
    if (options & 1) d->CurrentFile = u"http://h/p.html";
    // Every linked sheet or script is a piece of the input: imports may refer to each other.
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        FuzzCheck(!(options & 1) || !Url.starts_with(u"file:"), "a remote document reached a local file");
        return html.substr(Url.size() % (html.size() + 1), 200);
    };
    d->Parse(html, heUTF16, 0);
    FuzzCheck(d->BodyElement != nullptr, "no body after a parse");
    FuzzCheck(!d->Tag().empty(), "the document has no tag");
    d->RecalcIndexes();
    int64_t last = -1;
    for (TElement* e = d.get(); e; e = e->NextElement()) {
        FuzzCheck(e->Index > last, "keys out of document order");
        last = e->Index;
    }
    TBytesStream s;
    d->SavetoStream(&s, heUTF8);
    FuzzCheck(s.Bytes().size() >= 2, "no byte-order mark");
    if (options & 2) {
        TElement* e = d->CreateElement(u"span");
        if (TElement* first = d->Count() > 0 ? d->_E(0) : nullptr)
            d->InsertBefore(first, e);
        else
            d->Add(e);
    }
    if (options & 4) d->SetInnerHTML(html);
    return 0;
}
