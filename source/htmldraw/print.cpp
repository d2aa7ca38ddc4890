// Printing: the document laid out for a page size and drawn page by page
// onto the surface's canvas object, which keeps the pages.
#include <algorithm>
#include <cmath>
#include <memory>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Margins of a page without a rule of its own, in millimetres.
constexpr int32_t DefaultPageMarginMM = 4;
// A document longer than this many pages is cut after them.
constexpr int32_t MaxPrintedPages = 2000;

int32_t MMtoPixels(double MM) { return Round32(MM * 96 / 25.4); }

}  // namespace

void THtDocument::GeneratePagesForPrint(float APageWidthMM, float APageHeightMM, bool AFitInOnePage) {
    const THtCanvasClass* cls = Surface ? Surface->CanvasClass() : nullptr;
    if (!cls) throw Exception(u"The document has no canvas class to print with");
    if (Media != cmPrint) {
        Media = cmPrint;
        RecalcStyles();
    }
    FitInOnePage = AFitInOnePage;
    // The canvas object exists without drawing to any screen: it records pages.
    std::unique_ptr<THtBitmap> target(cls->BitmapClass()->Create(1, 1, true));
    Surface->SetCanvas(target->Canvas());
    auto detach = Finally([this] { Surface->fCanvas = nullptr; });
    THtCanvas* G = Surface->G.get();
    if (!G) return;

    float w = APageWidthMM > 0 ? APageWidthMM : 210, h = APageHeightMM > 0 ? APageHeightMM : 297;
    if (!(w < 10000) || !(h > 0 && h < 10000)) throw Exception(u"Invalid page size");
    if (APageWidthMM > 0 && Orientation == coLandscape && w < h) std::swap(w, h);
    PageWidthMM = w;
    PageHeightMM = h;
    PageWidthPixels = MMtoPixels(w);
    PageHeightPixels = MMtoPixels(h);
    const int32_t margin = MMtoPixels(DefaultPageMarginMM);
    // Left, top, right, bottom.
    for (int32_t& m : PageMargins) m = margin;
    ClientWidth = std::max(PageWidthPixels - 2 * margin, 1);
    ClientHeight = std::max(PageHeightPixels - 2 * margin, 1);
    CalcSize(ClientWidth, 0);

    const bool savedBuffered = DoubleBuffered;
    DoubleBuffered = false;
    auto restore = Finally([this, savedBuffered] { DoubleBuffered = savedBuffered; });
    G->BeginPaging(w, h, 96);
    // Until layout breaks blocks at page ends, each page shows the next band
    // of the laid-out document.
    const double docHeight = std::max<double>(OuterRect.Bottom, 0);
    double top = 0;
    for (int32_t n = 0;; ++n) {
        if (OnNewPage) OnNewPage(this, n);
        const THtPage* page = G->Pages(G->PageCount() - 1);
        const TRect view{PageMargins[0], PageMargins[1], std::max(page->WidthPx - PageMargins[2], PageMargins[0] + 1),
                         std::max(page->HeightPx - PageMargins[3], PageMargins[1] + 1)};
        Draw(target->Canvas(), view, view, 0, -float(top));
        top += view.Height();
        if (top >= docHeight || n + 1 >= MaxPrintedPages) break;
        ++Page;
        G->NewPage(coDefault);
    }
    G->EndPaging();
}

}  // namespace qmt
