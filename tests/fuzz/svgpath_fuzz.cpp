// SVG path data into a recorded path, then its bounds, a transform and the
// path data written back and read again.
#include <memory>
#include "fuzz_support.h"
#include "htcanvas.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString text = qmt::fuzz::FuzzText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    THtCustomPath path(false);
    try {
        path.Parse(text, &THtCustomMatrix::StaticClass());
    } catch (const Exception&) {
        // an unknown command ends the data; what came before stays
    }
    TRectF bounds;
    path.GetBounds(bounds, nullptr);
    const UString written = path.AsString();

    std::unique_ptr<THtPath> turned(path.Clone());
    std::unique_ptr<THtMatrix> m(THtCustomMatrix::StaticClass().CreateRotation(30));
    turned->Transform(m.get());
    turned->GetBounds(bounds, nullptr);

    THtCustomPath reread(false);
    try {
        reread.Parse(written, &THtCustomMatrix::StaticClass());
    } catch (const Exception&) {
        qmt::fuzz::FuzzFail("written path data does not parse");
    }
    return 0;
}
