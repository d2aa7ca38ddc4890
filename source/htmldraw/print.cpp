// Printing: the document laid out for a page size and drawn page by page
// onto the surface's canvas object, which keeps the pages.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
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

struct TSpan {
    float Top, Bottom;
};

// The vertical extents of the text lines of Root in document coordinates,
// by their tops.
std::vector<TSpan> TextLineSpans(THtDocument* Root) {
    std::vector<TSpan> spans;
    const THtFrozenOrigins frozen(Root);
    std::vector<TElement*> pending{Root};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        if (TFlow* f = e->SelfFlow.get())
            for (THtLineBlock* b = f->FirstBlock; b; b = f->NextInChain(b))
                if (b->IsText() && !b->Flags.Contains(trfHidden) && b->Height > 0) {
                    const TRectF r = b->RealRect();
                    spans.push_back({r.Top, r.Bottom});
                }
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = AsElement(e->GetNode(i)); c && DisplayOf(c) != dsNone) pending.push_back(c);
    }
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Top < b.Top; });
    return spans;
}

// Where a page that begins at Top and could hold Height pixels ends: raised
// to the top of the lines it would cut (First moves past the lines above Top).
double PageEnd(const std::vector<TSpan>& Spans, size_t& First, double Top, double Height) {
    while (First < Spans.size() && Spans[First].Top <= Top) ++First;
    double end = Top + Height;
    // Lines side by side can straddle the raised end again; a few rounds
    // settle it (after the last one a line may be cut).
    bool moved = true;
    for (int32_t round = 0; moved && round < 8; ++round) {
        moved = false;
        for (size_t i = First; i < Spans.size() && Spans[i].Top < end; ++i)
            if (Spans[i].Bottom > end) {
                end = std::floor(double(Spans[i].Top));
                moved = end > Top;
                if (!moved) return Top + Height;
                break;
            }
    }
    return end;
}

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
    // of the laid-out document, ending above the text lines it would cut.
    const double docHeight = std::max<double>(OuterRect.Bottom, 0);
    const std::vector<TSpan> lines = TextLineSpans(this);
    size_t firstLine = 0;
    double top = 0;
    for (int32_t n = 0;; ++n) {
        if (OnNewPage) OnNewPage(this, n);
        const THtPage* page = G->Pages(G->PageCount() - 1);
        TRect view{PageMargins[0], PageMargins[1], std::max(page->WidthPx - PageMargins[2], PageMargins[0] + 1),
                   std::max(page->HeightPx - PageMargins[3], PageMargins[1] + 1)};
        const double end = PageEnd(lines, firstLine, top, view.Height());
        view.Bottom = view.Top + std::max(int32_t(end - top), 1);
        Draw(target->Canvas(), view, view, 0, -float(top));
        top += view.Height();
        if (top >= docHeight || n + 1 >= MaxPrintedPages) break;
        ++Page;
        G->NewPage(coDefault);
    }
    G->EndPaging();
}

}  // namespace qmt
