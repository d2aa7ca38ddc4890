// Printing: the page set-up of the @page rule, the document laid out again
// page by page onto the surface's paged canvas object, running headers and
// footers, the map of printed text, printing and conversion to PDF.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"
#include "rtl/streams.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Margins of a page whose rule sets none, in millimetres (GeneratePagesForPrint)
// and in pixels (GetPageMargins).
constexpr int32_t DefaultPageMarginMM = 4;
constexpr int32_t DefaultPageMarginPx = 15;
// A document longer than this many pages is cut after them.
constexpr int32_t MaxPrintedPages = 10000;
// Page sides outside this range (millimetres) are not taken.
constexpr double MinPageSideMM = 10, MaxPageSideMM = 5080;
// "fit" shrinks the fonts by this factor a step, down to the least scale.
constexpr float FitStep = 0.95f, MinFitScale = 0.5f;

constexpr double A4WidthMM = 210, A4HeightMM = 297;

int32_t MMtoPixels(double MM) { return Round32(MM * 96 / 25.4); }

bool ValidPageSide(double MM) { return MM >= MinPageSideMM && MM <= MaxPageSideMM; }

// Page margins are kept left, top, right, bottom.
enum { mLeft, mTop, mRight, mBottom };

// The style of the @page rule: a temporary element tagged "@page", a child of
// the document while it lives. It goes without a notice: nothing outside ever saw it.
class TPageRule {
public:
    explicit TPageRule(THtDocument* D) : FD(D) {
        // The element made here leaves the tree with the rule: a restyle that
        // could pass over the subtrees styled before still can.
        const bool marksHeld = D->fStyledAt == HtElementsMade();
        FE = D->CreateElement(u"@page");
        if (!FE) return;
        D->AddNode(FE);
        FE->CalcStyle(D->Styles.get());
        if (marksHeld) D->fStyledAt = HtElementsMade();
    }
    ~TPageRule() {
        if (!FE) return;
        FD->Nodes()->Extract(FE);
        FE->Document = nullptr;
        delete FE;
    }
    TPageRule(const TPageRule&) = delete;
    TPageRule& operator=(const TPageRule&) = delete;

    const TBaseElementStyle* Style() const { return FE ? FE->BaseStyle() : nullptr; }
    // The size declaration, trimmed; empty without one.
    UString Size() const { return Style() ? Trim(Style()->RunningBlock) : UString(); }
    // The margin a side (0 top, 1 right, 2 bottom, 3 left) is given in
    // pixels; false when the rule leaves it at its initial value, zero.
    bool Margin(int32_t Side, int32_t& Pixels) const {
        if (!Style()) return false;
        const TMeasure& m = Style()->Margin[size_t(Side)];
        if (m.GetAuto() || m.GetFPixels() == 0) return false;
        Pixels = m.GetPixels();
        return true;
    }
    // The rule's margins over Margins (left, top, right, bottom).
    void ApplyMargins(int32_t (&Margins)[4]) const {
        static constexpr int32_t sideOf[4] = {3, 0, 1, 2};
        for (int32_t i = 0; i < 4; ++i) Margin(sideOf[i], Margins[i]);
    }

private:
    THtDocument* FD;
    TElement* FE = nullptr;
};

std::vector<UString> Words(const UString& Text) {
    std::vector<UString> words;
    UString w;
    for (UChar c : Text + u" ")
        if (c <= u' ') {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
        } else
            w += c;
    return words;
}

// A CSS length in millimetres (rounded through pixels); false for auto or no length.
bool LengthMM(const UString& Word, double& MM) {
    TMeasure m;
    m.Parse(Word);
    if (m.GetAuto() || m.MUnit() == muPercent) return false;
    MM = double(Round32(double(m.GetFPixels()) * 25.4 / 96));
    return true;
}

struct TPageSizeText {
    bool HasSize = false;
    double Width = 0, Height = 0;
    bool Landscape = false;
    bool Fit = false;
};

// A size value: a page size name or one or two lengths (one gives a square
// page), then "landscape" or not, then "fit". Sides out of range leave the size unset.
TPageSizeText ReadPageSize(const UString& Text) {
    TPageSizeText r;
    const std::vector<UString> w = Words(Text);
    size_t i = 0;
    if (i < w.size()) {
        const auto named = std::find_if(PageSizes.begin(), PageSizes.end(),
                                        [&](const TPageSize& p) { return SameText(p.Name, w[i]); });
        double a = 0, b = 0;
        if (named != PageSizes.end()) {
            r.Width = named->Width;
            r.Height = named->Height;
            r.HasSize = true;
            ++i;
        } else if (LengthMM(w[i], a)) {
            ++i;
            if (i < w.size() && LengthMM(w[i], b))
                ++i;
            else
                b = a;
            r.Width = a;
            r.Height = b;
            r.HasSize = ValidPageSide(a) && ValidPageSide(b);
        }
    }
    if (i < w.size() && SameText(w[i], u"landscape")) {
        r.Landscape = true;
        ++i;
    }
    UString rest;
    for (; i < w.size(); ++i) rest += (rest.empty() ? u"" : u" ") + w[i];
    r.Fit = SameText(rest, u"fit");
    return r;
}

// Every element of the tree, E itself first.
template <typename F>
void ForEachElement(TElement* E, F&& Visit) {
    std::vector<TElement*> pending{E};
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        Visit(e);
        for (int32_t i = e->Count() - 1; i >= 0; --i)
            if (TElement* c = AsElement(e->GetNode(i))) pending.push_back(c);
    }
}

// Every element styled again: the media, the page width or the font scale changed.
void RestyleAll(THtDocument* D) {
    HtClearStyleCalculated(D);
    D->CalcStyle(D->Styles.get());
}

}  // namespace

// --- Page set-up

void TElement::CheckOrientation() {
    if (!Document) return;
    const UString o = LowerCase(Trim(GetAttribute(u"orientation")));
    if (o == u"portrait")
        Document->NextPageOrientation = coPortrait;
    else if (o == u"landscape")
        Document->NextPageOrientation = coLandscape;
}

void THtDocument::GetOrientation() {
    if (!fStyle || !Styles) return;
    const TPageRule rule(this);
    const UString size = rule.Size();
    if (size.empty()) return;
    const TPageSizeText s = ReadPageSize(size);
    if (s.HasSize) {
        PageWidthMM = float(s.Width);
        PageHeightMM = float(s.Height);
    }
    Orientation = s.Landscape ? coLandscape : coPortrait;
}

namespace {

// Lays the running elements of the current page out across the page and
// widens the top margin for headers and the bottom one for footers.
void FitMarginsToRunningElements(THtDocument* D) {
    if (!D->RunningElements || D->RunningElements->Count() == 0) return;
    D->PageWidthPixels = MMtoPixels(D->PageWidthMM > 0 ? D->PageWidthMM : A4WidthMM);
    D->PageWidthBase = float(D->PageWidthPixels);
    for (int32_t i = 0; i < D->RunningElements->Count(); ++i) {
        TElement* e = D->RunningElements->Elements(i);
        // Laid out where its container placed it; one never laid out has nothing to measure yet.
        if (!e || !e->BaseStyle() || !e->FirstRun() || !e->CheckPage()) continue;
        e->CalcBoxes(nullptr);
        e->BeforeCalcLayout();
        e->CalcLayout();
        e->CalcPosition(nullptr);
        float h = e->CalcHeight();
        if (e->SelfFlow) h = std::max(h, e->SelfFlow->fHeight + float(e->InnerDeltaY()) + float(e->OuterDeltaY()));
        const int32_t need = Round32(h);
        int32_t& m = e->BaseStyle()->RunningBlock == u"heading" ? D->PageMargins[mTop] : D->PageMargins[mBottom];
        m = std::max(m, need);
    }
}

// Margins that leave the page no content go back to the default ones.
void KeepContentBox(THtDocument* D, int32_t Fallback) {
    const int32_t* m = D->PageMargins;
    if (m[mLeft] < 0 || m[mTop] < 0 || m[mRight] < 0 || m[mBottom] < 0 ||
        D->PageWidthPixels - m[mLeft] - m[mRight] < 1 || D->PageHeightPixels - m[mTop] - m[mBottom] < 1)
        for (int32_t& v : D->PageMargins) v = Fallback;
}

}  // namespace

void THtDocument::GetPageBounds(TCSSOrientation CustomOrientation, const UString& CustomPageSize,
                                int32_t DefaultMarginMM) {
    Media = cmPrint;
    Paged = true;
    RestyleAll(this);
    const TPageRule rule(this);
    for (int32_t& m : PageMargins) m = MMtoPixels(DefaultMarginMM);
    rule.ApplyMargins(PageMargins);
    const UString ruleSize = rule.Size();
    if (!CustomPageSize.empty() || !ruleSize.empty()) {
        const TPageSizeText s = ReadPageSize(CustomPageSize.empty() ? ruleSize : CustomPageSize);
        if (s.HasSize) {
            PageWidthMM = float(s.Width);
            PageHeightMM = float(s.Height);
        }
        Orientation = s.Landscape ? coLandscape : coPortrait;
        if (!CustomPageSize.empty() && CustomOrientation == coDefault && ReadPageSize(ruleSize).Landscape)
            Orientation = coLandscape;
        if (s.Fit) FitInOnePage = true;
    }
    if (CustomOrientation != coDefault) Orientation = CustomOrientation;
    if (Orientation == coLandscape && PageWidthMM < PageHeightMM) std::swap(PageWidthMM, PageHeightMM);
    FitMarginsToRunningElements(this);
}

void THtDocument::GetPageMargins() {
    for (int32_t& m : PageMargins) m = DefaultPageMarginPx;
    {
        const TPageRule rule(this);
        rule.ApplyMargins(PageMargins);
    }
    FitMarginsToRunningElements(this);
    KeepContentBox(this, DefaultPageMarginPx);
}

// --- Pagination

void THtDocument::GeneratePagesForPrint(float APageWidthMM, float APageHeightMM, bool AFitInOnePage) {
    const THtCanvasClass* cls = Surface ? Surface->CanvasClass() : nullptr;
    if (!cls) throw Exception(u"The document has no canvas class to print with");
    PrintedTextMap.clear();
    Media = cmPrint;
    FitInOnePage = AFitInOnePage;
    fFontScale = FitScale = 1;
    // The canvas object exists without drawing to any screen: it records
    // pages on a 1 x 1 bitmap, which it may use until it is remade.
    std::unique_ptr<THtBitmap> previous = std::move(fPageTarget);
    fPageTarget.reset(cls->BitmapClass()->Create(1, 1, true));
    Surface->SetCanvas(fPageTarget->Canvas());
    previous.reset();
    THtCanvas* G = Surface->G.get();
    if (!G) return;

    // The size: the arguments, else the @page rule, else A4.
    PageWidthMM = PageHeightMM = 0;
    GetPageBounds(coDefault, UString(), DefaultPageMarginMM);
    if (ValidPageSide(APageWidthMM)) {
        PageWidthMM = APageWidthMM;
        PageHeightMM = ValidPageSide(APageHeightMM) ? APageHeightMM : APageWidthMM;
        if (Orientation == coLandscape && PageWidthMM < PageHeightMM) std::swap(PageWidthMM, PageHeightMM);
    }
    if (!ValidPageSide(PageWidthMM) || !ValidPageSide(PageHeightMM)) {
        const bool landscape = Orientation == coLandscape;
        PageWidthMM = float(landscape ? A4HeightMM : A4WidthMM);
        PageHeightMM = float(landscape ? A4WidthMM : A4HeightMM);
    }
    const float w = PageWidthMM, h = PageHeightMM;
    PageWidthPixels = MMtoPixels(w);
    PageHeightPixels = MMtoPixels(h);
    KeepContentBox(this, MMtoPixels(DefaultPageMarginMM));
    Paged = true;
    auto contentWidth = [this] { return PageWidthPixels - PageMargins[mLeft] - PageMargins[mRight]; };
    auto contentHeight = [this] { return PageHeightPixels - PageMargins[mTop] - PageMargins[mBottom]; };
    ClientWidth = contentWidth();
    ClientHeight = contentHeight();
    RestyleAll(this);
    // The pages build the boxes once more below: a whole layout first is needed only to fit the page.
    ScaledClientWidth = ClientWidth;
    ScaledClientHeight = ClientHeight;
    if (FitInOnePage) CalcSize(ClientWidth, 0);
    // Scripts see the document loaded before it is paginated.
    if (fScriptAdapter && !fOnLoadExecuted) {
        fOnLoadExecuted = true;
        fScriptAdapter->OnLoad(this);
    }

    DoubleBuffered = false;
    if (Surface->DPI <= 0) Surface->DPI = 96;
    Surface->BeginPaging(w, h);
    PageWidthPixels = G->PageWidthPixels();
    PageHeightPixels = G->PageHeightPixels();

    if (FitInOnePage) {
        // Measured unpaged: the whole document at the content width.
        Paged = false;
        auto paged = Finally([this] { Paged = true; });
        CalcSize(ClientWidth, 0);
        while (fFontScale > MinFitScale && SelfFlow && SelfFlow->fHeight > float(contentHeight())) {
            fFontScale = FitScale = std::max(fFontScale * FitStep, MinFitScale);
            RestyleAll(this);
            CalcSize(ClientWidth, 0);
        }
    }

    NextPageOrientation = coDefault;
    ViewPort.Top = float(PageMargins[mTop]);
    ViewPort.Bottom = float(PageMargins[mTop] + contentHeight());
    CalcStyle(Styles.get());
    if (!TempFlow) TempFlow = std::make_unique<TFlow>();
    TempFlow->Reset();
    InnerWidth = float(contentWidth() - InnerDeltaX() - OuterDeltaX());
    InnerHeight = float(contentHeight() - InnerDeltaY() - OuterDeltaY());
    Container = this;
    CalcBoxes(TempFlow.get());
    BeforeCalcLayout();

    // Every element complete before the first page; on later pages only what
    // the layout left incomplete (with its ancestors) lost the flag.
    ForEachElement(this, [](TElement* e) { e->Flags.Include(efCompletelyDrawn); });
    LeftForNextPage.clear();
    auto clearLeft = Finally([this] { LeftForNextPage.clear(); });
    for (int32_t n = 0;; ++n) {
        if (OnNewPage) OnNewPage(this, n);
        GetPageMargins();
        for (TElement* e : LeftForNextPage)
            for (THtNode* a = e; a; a = a->Parent())
                if (TElement* ae = AsElement(a)) ae->Flags.Include(efCompletelyDrawn);
        LeftForNextPage.clear();
        PageHasContent = false;
        const int32_t cw = contentWidth(), ch = contentHeight();
        InnerWidth = float(cw - InnerDeltaX() - OuterDeltaX());
        InnerHeight = float(ch - InnerDeltaY() - OuterDeltaY());
        OuterRect = TRectF{0, 0, float(cw), float(ch)};
        CalcRects();
        Container = this;
        CalcLayout();
        UpdateOutOfFlowPosition();
        SetChanged(false);
        NeedRecalc = false;
        const TRect view{PageMargins[mLeft], PageMargins[mTop], PageWidthPixels - PageMargins[mRight],
                         PageHeightPixels - PageMargins[mBottom]};
        Draw(fPageTarget->Canvas(), view, TRect{0, 0, PageWidthPixels, PageHeightPixels}, 0, 0);
        if (Flags.Contains(efCompletelyDrawn) || n + 1 >= MaxPrintedPages) break;
        ++Page;
        Surface->NewPage(NextPageOrientation);
        NextPageOrientation = coDefault;
        const THtPage* page = G->Pages(G->PageCount() - 1);
        PageWidthPixels = page->WidthPx;
        PageHeightPixels = page->HeightPx;
        ClientWidth = contentWidth();
        ClientHeight = PageHeightPixels;
    }
    G->EndPaging();
}

// --- Printing and PDF

bool THtDocument::Print(TObject* PrintDialog) {
    if (!Paged || !Surface || !Surface->G || Surface->G->PageCount() == 0) GeneratePagesForPrint(0, 0, false);
    if (!Surface || !Surface->G) return false;
    return Surface->G->Print(PrintDialog, UString());
}

namespace {

// A document on the print canvas of the default class, paginated from HTML.
std::unique_ptr<THtDocument> PrintedDocument(const UString& AHTML, const UString& AStyles) {
    if (!HtDefaultCanvasClass)
        throw Exception(u"VCL default canvas class is null: add htcanvasgdip to uses list");
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(HtDefaultCanvasClass->PrintCanvasClass()));
    if (!AStyles.empty()) d->Styles->Parse(AStyles, -1, false);
    d->Parse(AHTML, heDefault, 0);
    d->GeneratePagesForPrint(0, 0, false);
    return d;
}

}  // namespace

std::vector<uint8_t> THtDocument::HTMLtoPDF(const UString& AHTML, const UString& AStyles) {
    const std::unique_ptr<THtDocument> d = PrintedDocument(AHTML, AStyles);
    TBytesStream out;
    d->Surface->G->SavetoPDFStream(&out);
    return out.Bytes();
}

void THtDocument::HTMLtoPDFFile(const UString& AHTML, const UString& FileName) {
    const std::unique_ptr<THtDocument> d = PrintedDocument(AHTML, UString());
    d->Surface->G->SavetoPDF(FileName);
}

// --- Printed text

void THtDocument::AddTextMap(const TElement* E, const TRect& R) {
    if (!EnablePrintedTextMap || !E) return;
    const TRect onPage{R.Left + CanvasViewPort.Left, R.Top + CanvasViewPort.Top, R.Right + CanvasViewPort.Left,
                       R.Bottom + CanvasViewPort.Top};
    PrintedTextMap.push_back({Page, onPage, const_cast<TElement*>(E)});
}

TTextElement* THtDocument::GetPrintedTextAt(int32_t APage, int32_t X, int32_t Y) const {
    for (const TPrintedText& t : PrintedTextMap)
        if (t.Page == APage && X >= t.R.Left && X < t.R.Right && Y >= t.R.Top && Y < t.R.Bottom)
            return AsText(t.E);
    return nullptr;
}

float THtDocument::LastPageHeight() const {
    const auto* body = dynamic_cast<const TElement*>(BodyElement);
    const TFlow* f = body ? body->SelfFlow.get() : nullptr;
    if (!f || f->fLines.empty() || f->LineCount() == 0) return 0;
    const auto& last = f->fLines[size_t(f->LineCount() - 1)];
    return last.Y + last.Height;
}

}  // namespace qmt
