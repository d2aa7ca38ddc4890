// Paged output: the recording canvas bound to this back-end, its pages, page
// images replayed into command lists, and PDF through the raster engine.
#include <algorithm>
#include "htcanvasdx/internal.h"
#include "htcanvasGDI.h"
#include "htcanvasGDIP.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

namespace {

// The page replayed into a command list, made once per page; nil without a device.
ID2D1CommandList* PageCommands(THtPageDX* Page) {
    if (!Page) return nullptr;
    // While a list is held it is returned as it is, so records added to the page afterwards do not
    // appear in it.
    if (Page->FList) return Page->FList.get();
    ID2D1Device* device = D2DHelper()->D2D1Device();
    if (!device) return nullptr;
    RefPtr<ID2D1DeviceContext> dc;
    OleCheck(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, dc));
    RefPtr<ID2D1CommandList> list;
    OleCheck(dc->CreateCommandList(list));
    // The command list is the context's target, so what the canvas draws is recorded into the list
    // instead of reaching pixels.
    dc->SetTarget(list.get());
    THtCanvasDX canvas(nullptr);
    canvas.AfterConstruction();
    canvas.FContext = dc;
    canvas.IsDeviceContext = true;
    const TRect r{0, 0, Page->WidthPx, Page->HeightPx};
    // A scale of 1 keeps the list in page pixels, the unit of the page's records.
    canvas.BeginScene2(r, r, 0, 0, 1);
    try {
        Page->Meta->Play(&canvas);
    } catch (...) {
        // The scene is ended on failure too, so that BeginScene2 keeps its partner. FList is still
        // empty then, and the next call tries again from the start.
        canvas.EndScene2();
        throw;
    }
    canvas.EndScene2();
    // A command list can be drawn only once it is closed, and it is stored on the page only after
    // that has succeeded.
    OleCheck(list->Close());
    Page->FList = list;
    return Page->FList.get();
}

}  // namespace

// --- THtPageDX

THtPage* THtPageDXClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    return new THtPageDX(AWidthMM, AHeightMM, ANumber, ADPI);
}

const THtPageDXClass& THtPageDX::StaticClass() {
    static const THtPageDXClass cls("THtPageDX", &THtPageMeta::StaticClass());
    return cls;
}
const THtPageClass* THtPageDX::ClassType() const { return &StaticClass(); }

THtImage* THtPageDX::AsImage(int32_t AWidth, int32_t ADPI) {
    // Command lists need a device; without one the image consists of the records alone.
    if (!D2DHelper()->DeviceContext()) return THtPageMeta::AsImage(AWidth, ADPI);
    const double d = ADPI == 0 ? 96 : ADPI;
    auto* img = static_cast<THtImageCommands*>(THtImageCommands::StaticClass().Create());
    img->FPage = this;
    // Millimetres to pixels, with a dpi of 0 taken as 96: a page 210 mm wide gives 210 * 96 / 25.4
    // = 793.7, so 794 pixels. AWidth matters only in the fallback above.
    img->Width = Round32(double(WidthMM) * d / 25.4);
    img->Height = Round32(double(HeightMM) * d / 25.4);
    // The records too: canvases without command lists replay them.
    img->Meta = Meta;
    img->fLoaded = true;
    img->State = hisLoaded;
    img->Format = hifMeta;
    return img;
}

// --- THtImageCommands

THtImage* THtImageCommandsClass::NewInstance() const { return new THtImageCommands(); }

const THtImageCommandsClass& THtImageCommands::StaticClass() {
    static const THtImageCommandsClass cls("THtImageCommands", &THtImageMeta::StaticClass());
    return cls;
}
const THtImageClass* THtImageCommands::ClassType() const { return &StaticClass(); }

// The list is made here, when the image is first drawn from it, and not in AsImage; images of the
// same page share it.
ID2D1CommandList* THtImageCommands::GetList() { return PageCommands(FPage); }

// --- THtMetaCanvasDX

const THtCanvasClass* THtMetaCanvasDXClass::RefCanvas() const { return &THtCanvasDX::StaticClass(); }
const THtPageClass* THtMetaCanvasDXClass::PageClass() const { return &THtPageDX::StaticClass(); }

THtCanvas* THtMetaCanvasDXClass::CreateFromCanvas(TObject* ACanvas) const {
    // Held by a unique_ptr so that the canvas is freed if AfterConstruction throws.
    std::unique_ptr<THtCanvas> c(new THtMetaCanvasDX(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtMetaCanvasDXClass& THtMetaCanvasDX::StaticClass() {
    static const THtMetaCanvasDXClass cls("THtMetaCanvasDX", &THtMetaCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtMetaCanvasDX::ClassType() const { return &StaticClass(); }

void THtMetaCanvasDX::SavetoPDFStream(TStream* Stream) {
    if (!Stream) throw Exception(u"No stream to write the PDF to");
    std::unique_ptr<gfx::TPdfSurface> pdf;
    // WriteBuffer is given a 32-bit count, so large blocks go out in pieces of at most 1 << 30
    // bytes: 3 GiB takes three writes.
    auto write = [Stream](const uint8_t* Data, size_t Size) {
        for (size_t done = 0; done < Size;) {
            const int32_t n = int32_t(std::min<size_t>(Size - done, 1 << 30));
            Stream->WriteBuffer(Data + done, n);
            done += size_t(n);
        }
    };
    for (auto& page : fPages) {
        auto* p = dynamic_cast<THtPageMeta*>(page.get());
        // Pages without pixels are passed over; their width would be a zero divisor in the scale
        // below.
        if (!p || p->WidthPx <= 0 || p->HeightPx <= 0) continue;
        // Points from millimetres; the records are in page pixels.
        const double w = double(p->WidthMM) * 72 / 25.4, h = double(p->HeightMM) * 72 / 25.4;
        // The surface is made at the first usable page and gets that page's size. A surface still
        // empty after the loop therefore means that no page qualified.
        if (!pdf) pdf = std::make_unique<gfx::TPdfSurface>(write, w, h);
        else pdf->NewPage(w, h);
        gfx::TContext c(*pdf);
        // The width's ratio serves both axes, which keeps the proportions: 210 mm are 595.28
        // points, and over 794 pixels that is a scale of about 0.75.
        c.Scale(w / p->WidthPx, w / p->WidthPx);
        // The page's records replayed through the DC render target onto the PDF page: text stays text.
        gdi::TDeviceContext dc(nullptr);
        dc.Target = &c;
        THtCanvasDX canvas(nullptr);
        canvas.AfterConstruction();
        ID2D1DCRenderTarget* rt = D2DHelper()->DCRenderTarget();
        const TRect r{0, 0, p->WidthPx, p->HeightPx};
        // A DC render target draws only after it is bound, and each page has a dc of its own, so
        // the binding is repeated for every page.
        OleCheck(rt->BindDC(&dc, {0, 0, r.Right, r.Bottom}));
        canvas.FContext = rt;
        canvas.BeginScene2(r, r, 0, 0, 1);
        try {
            p->Meta->Play(&canvas);
        } catch (...) {
            canvas.EndScene2();
            throw;
        }
        canvas.EndScene2();
    }
    if (!pdf) throw Exception(u"There are no pages to write as PDF");
    pdf->Finish();
}

// Each page's records replayed onto a GDI canvas on the printer's page,
// scaled from page pixels to printer pixels.
bool THtMetaCanvasDX::Print(TObject* PrintDialog, const UString& Title) {
    // The first function below tells which pages can be printed, the second draws one of them.
    return PrintPages(
        this, PrintDialog, Title,
        [](THtPage* p) {
            auto* page = dynamic_cast<THtPageMeta*>(p);
            return page && page->WidthPx > 0 && page->HeightPx > 0;
        },
        [](THtPage* p, vcl::TPrinter* Printer) {
            // The unchecked cast relies on the test above having accepted the page.
            auto* page = static_cast<THtPageMeta*>(p);
            vcl::TCanvas* target = Printer->Canvas();
            gdi::RECT clip{};
            gdi::GetClipBox(target->Handle(), &clip);
            const TRect r{clip.left, clip.top, clip.right, clip.bottom};
            std::unique_ptr<THtCanvasGDI> canvas(
                static_cast<THtCanvasGDI*>(THtCanvasGDI::StaticClass().CreateFromCanvas(target)));
            canvas->SetAllowGDIP(false);
            // Printer pixels per page pixel, from the widths alone: 4960 over 794 gives about
            // 6.25. The scene's rectangle is the printer's clip box.
            canvas->BeginScene(r, r, 0, 0, float(Printer->PageWidth()) / float(page->WidthPx));
            try {
                page->Meta->Play(canvas.get());
            } catch (...) {
                canvas->EndScene();
                throw;
            }
            canvas->EndScene();
        });
}

}  // namespace qmt
