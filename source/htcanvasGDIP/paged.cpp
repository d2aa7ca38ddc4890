// Paged output: pages recorded into enhanced metafiles, the page count
// written into them once paging ends, the metafile canvas's own drawing.
#include <algorithm>
#include <cstring>
#include "htcanvasGDIP/internal.h"
#include "rtl/format.h"
#include "rtl/rtlmath.h"
#include "vcl/printers.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;
using namespace qmt::htcanvasGDIP_internal;

namespace {

// Where the layout wants the total number of pages.
constexpr char16_t kPageCountPlaceholder[] = u"$$|$#";
// The terminating null is left out, so this equals the number of characters compared and
// overwritten in a record; it must change together with the placeholder.
constexpr size_t kPlaceholderLength = 5;

}  // namespace

// --- THtPageGP

THtPage* THtPageGPClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    auto* p = new THtPageGP(AWidthMM, AHeightMM, ANumber, ADPI);
    p->AfterConstruction();
    return p;
}

const THtPageGPClass& THtPageGP::StaticClass() {
    // Built on the first call, and the parent's class is fetched through its own function, so the
    // order in which source files initialise their statics does not matter.
    static const THtPageGPClass cls("THtPageGP", &THtPage::StaticClass());
    return cls;
}
const THtPageClass* THtPageGP::ClassType() const { return &StaticClass(); }

THtPageGP::THtPageGP(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI)
    : THtMetafilePage(AWidthMM, AHeightMM, ANumber, ADPI) {
    // The base constructor has already run, so the page's sizes can be read here. The metafile
    // must exist before the canvas below, which records into it.
    Meta = NewPageMetafile(*this);
    // The metafile has no handle while this canvas lives. Destroying the canvas ends the recording
    // and fills the handle in, which is why other methods take a null handle to mean an unfinished
    // page.
    MetaCanvas = std::make_unique<vcl::TMetafileCanvas>(Meta.get(), gdi::GetDC(nullptr));
}

// Both arguments are ignored. The result is never null: for an unfinished page it is an image
// without fLoaded or hisLoaded set.
THtImage* THtPageGP::AsImage(int32_t, int32_t) {
    auto* img = static_cast<THtImageGP*>(THtImageGP::StaticClass().Create());
    if (!Meta->Handle()) return img;  // still recording: nothing to show yet
    img->Image = std::make_unique<TGPMetafile>(Meta->Handle());
    img->Width = int32_t(img->Image->GetWidth());
    img->Height = int32_t(img->Image->GetHeight());
    img->fLoaded = true;
    img->State = hisLoaded;
    return img;
}

// --- THtMetafilePage

THtMetafilePage::~THtMetafilePage() { MetaCanvas.reset(); }

// Returns a copy of the recorded bytes, or an empty vector until the recording has been closed.
std::vector<uint8_t> THtMetafilePage::AsMetaFileBytes() {
    if (!Meta->Handle()) return {};
    return Meta->Handle()->Bytes;
}

// The page keeps ownership, so the caller must not delete the result or use it after the page is
// gone.
TObject* THtMetafilePage::AsMetaFile() { return Meta.get(); }

// --- the page count

int32_t EnumEMFRecordsProc(gdi::HDC, void*, gdi::ENHMETARECORD* Record, int32_t, gdi::LPARAM Data) {
    // Returning 1 keeps the enumeration going; 0 would stop it and leave later records unexamined.
    if (!Record || !Data) return 1;
    const bool wide = Record->iType == gdi::EMR_EXTTEXTOUTW;
    if (!wide && Record->iType != gdi::EMR_EXTTEXTOUTA) return 1;
    auto* bytes = reinterpret_cast<uint8_t*>(Record);
    const size_t size = Record->nSize;
    // The character count sits at byte 44 and the text offset at byte 48, four bytes each, so a
    // record must have at least 52 bytes before either is read.
    if (size < 52) return 1;
    uint32_t count, offset;
    std::memcpy(&count, bytes + 44, 4);
    std::memcpy(&offset, bytes + 48, 4);
    const size_t unit = wide ? 2 : 1;
    // The offset is tested first so that the subtraction cannot wrap, and dividing the room avoids
    // an overflow from multiplying the count. A wide record of 100 bytes with its text at 76 has
    // room for 12 characters; a count of 13 is skipped.
    if (offset > size || count > (size - offset) / unit) return 1;  // a record that lies about its text
    // The count padded with spaces to the placeholder's length.
    UString padded = IntToStr(*reinterpret_cast<const int32_t*>(Data));
    // The text is replaced in place, so its length must stay the same for the record's size and
    // character count to hold: 12 becomes "12" and three spaces.
    padded.resize(std::max(padded.size(), kPlaceholderLength), u' ');
    uint8_t* text = bytes + offset;
    // Reads one character of either record kind. The wide case copies the bytes because the offset
    // comes from the record and need not be aligned.
    auto at = [&](size_t i) -> char16_t {
        if (wide) {
            uint16_t ch;
            std::memcpy(&ch, text + i * 2, 2);
            return char16_t(ch);
        }
        return char16_t(text[i]);
    };
    // Every occurrence, not just the first.
    for (size_t i = 0; i + kPlaceholderLength <= count;) {
        size_t k = 0;
        while (k < kPlaceholderLength && at(i + k) == kPageCountPlaceholder[k]) ++k;
        if (k < kPlaceholderLength) {
            // Moves on by one character, not by the part matched, so an overlapping start is
            // found: in "$$$|$#" the try at 0 fails after two characters and the try at 1
            // succeeds.
            ++i;
            continue;
        }
        for (k = 0; k < kPlaceholderLength; ++k) {
            const uint16_t ch = uint16_t(padded[k]);
            if (wide) std::memcpy(text + (i + k) * 2, &ch, 2);
            else text[i + k] = uint8_t(ch);
        }
        i += kPlaceholderLength;
    }
    return 1;
}

std::unique_ptr<vcl::TMetafile> NewPageMetafile(const THtPage& Page) {
    auto meta = std::make_unique<vcl::TMetafile>();
    meta->SetWidth(Page.WidthPx);
    meta->SetHeight(Page.HeightPx);
    // Physical sizes are in hundredths of a millimetre. Rounding matters because a float may lie
    // just below its decimal value: 215.9 mm gives 21590, where truncation would give 21589.
    meta->SetMMWidth(Round32(double(Page.WidthMM) * 100));
    meta->SetMMHeight(Round32(double(Page.HeightMM) * 100));
    return meta;
}

void CloseMetafilePages(THtCanvas* Canvas) {
    // The total covers all of the canvas's pages, including those the cast below skips. Its
    // address goes to the callback, which is fine as the enumeration finishes before this function
    // returns.
    int32_t count = Canvas->GetPageCount();
    for (int32_t i = 0; i < count; ++i)
        if (auto* p = dynamic_cast<THtMetafilePage*>(Canvas->Pages(i))) {
            // Ending the recording is what gives the metafile its handle, so this has to come
            // before the test and the enumeration.
            p->MetaCanvas.reset();
            if (p->Meta->Handle())
                gdi::EnumEnhMetaFile(nullptr, p->Meta->Handle(), EnumEMFRecordsProc, gdi::LPARAM(&count), nullptr);
        }
}

void THtCanvasGP::EndPaging() {
    THtCanvas::EndPaging();
    // The graphics object draws on the last page's recording: it goes first.
    FreeGraphics();
    CloseMetafilePages(this);
}

// --- THtCanvasGPMeta

THtCanvas* THtCanvasGPMetaClass::CreateFromCanvas(TObject* ACanvas) const {
    // Held by a smart pointer until AfterConstruction has returned, so an exception there does not
    // leak the canvas.
    std::unique_ptr<THtCanvasGPMeta> c(new THtCanvasGPMeta(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtPageClass* THtCanvasGPMetaClass::PageClass() const { return &THtPageGP::StaticClass(); }

const THtCanvasClass* THtCanvasGPClass::PrintCanvasClass() const { return &THtCanvasGPMeta::StaticClass(); }

const THtCanvasGPMetaClass& THtCanvasGPMeta::StaticClass() {
    static const THtCanvasGPMetaClass cls("THtCanvasGPMeta", &THtCanvasGP::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvasGPMeta::ClassType() const { return &StaticClass(); }

// Remembers the canvas set by the base constructor before NewPage redirects Canvas to a page's
// recorder.
THtCanvasGPMeta::THtCanvasGPMeta(TObject* ACanvas) : THtCanvasGP(ACanvas), fBaseCanvas(Canvas) {}

void THtCanvasGPMeta::NewPage(TCSSOrientation Orientation) {
    // The base call comes first because it adds the page that fPages.back() then refers to.
    THtCanvasGP::NewPage(Orientation);
    if (auto* page = dynamic_cast<THtPageGP*>(fPages.back().get()); page && page->MetaCanvas)
        Canvas = page->MetaCanvas.get();
}

void THtCanvasGPMeta::EndPaging() {
    THtCanvasGP::EndPaging();
    // The base call has destroyed the page recorders, so Canvas would be left pointing at a
    // deleted one without this.
    Canvas = fBaseCanvas;
}

// Disabled wins over hover for the colour. The offsets are fixed and do not scale with R: for a 13
// by 13 box at the origin the frame is 11 by 11 at (1, 0), and the tick runs (3, 5), (5, 8), (10,
// 2).
void DrawPageCheck(THtCanvas* Canvas, const TRectF& R, bool Checked, bool HOver, bool Disabled) {
    const uint32_t color = Disabled ? 0xFFAAAAAA : HOver ? 0xFF000050 : 0xFF000000;
    const std::unique_ptr<THtPen> pen(Canvas->ClassType()->PenClass()->Create(color, 1));
    Canvas->DrawRectangle(pen.get(), R.Left + 1, R.Top, R.Width() - 2, R.Height() - 2);
    if (!Checked) return;
    pen->SetWidth(2);
    Canvas->DrawLine(pen.get(), R.Left + 3, R.Bottom - 8, R.Left + 5, R.Bottom - 5);
    Canvas->DrawLine(pen.get(), R.Left + 5, R.Bottom - 5, R.Left + 10, R.Top + 2);
}

void THtCanvasGPMeta::DrawCheck(const TRectF& R, bool Checked, bool, bool HOver, bool Disabled) {
    if (G) DrawPageCheck(this, R, Checked, HOver, Disabled);
}

void THtCanvasGPMeta::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!G || !Strokes(Pen)) return;
    // The inset is done by moving the rectangle below, so the pen must stroke centred or the width
    // would count twice. This changes the caller's pen, const or not, and is not undone.
    const_cast<THtPen*>(Pen)->SetAlignInset(false);
    const float p = Pen->Width();
    std::unique_ptr<TGPPen> temp;
    // Half the pen width on each side keeps the stroke within the given box: width 2 on a 100 by
    // 50 box at (10, 10) draws a 98 by 48 rectangle at (11, 11).
    G->DrawRectangle(GPPenOf(Pen, temp), x + p / 2, y + p / 2, w - p, h - p);
}

void THtCanvasGPMeta::DrawLink(const TRectF& R, const UString& Href, bool IsAnchor) {
    if (!G || IsAnchor || Href.empty() || !G->Recorder() || !FiniteRect(R)) return;
    TGPMatrix m;
    G->GetTransform(&m);
    gfx::TPath box;
    box.AddRect({R.Left, R.Top, R.Right, R.Bottom});
    // The recorder gets an upright box in transformed coordinates; under a rotation that is the
    // bounding box of the turned link, larger than the link itself.
    G->Recorder()->Link(box.Bounds(m.Native()), Utf16ToUtf8(Href));
}

// --- PDF

void THtCanvasGP::SavetoPDFStream(TStream* Stream) {
    if (!Stream) throw Exception(u"No stream to write the PDF to");
    std::unique_ptr<gfx::TPdfSurface> pdf;
    auto write = [Stream](const uint8_t* Data, size_t Size) {
        for (size_t done = 0; done < Size;) {
            // WriteBuffer is given a 32-bit size, so large blocks go out in pieces of at most 1
            // GiB; 2.5 GiB takes three calls.
            const int32_t n = int32_t(std::min<size_t>(Size - done, 1 << 30));
            Stream->WriteBuffer(Data + done, n);
            done += size_t(n);
        }
    };
    for (auto& page : fPages) {
        auto* p = dynamic_cast<THtPageGP*>(page.get());
        if (!p || !p->Meta->Handle()) continue;
        // Points from millimetres.
        const double w = double(p->WidthMM) * 72 / 25.4, h = double(p->HeightMM) * 72 / 25.4;
        // The surface is made at the first recorded page and takes that page's size, so NewPage is
        // for later ones and a null surface after the loop means nothing was recorded. A4, 210 by
        // 297 mm, comes to about 595.3 by 841.9 points.
        if (!pdf) pdf = std::make_unique<gfx::TPdfSurface>(write, w, h);
        else pdf->NewPage(w, h);
        {
            // The block ends the context's life before NewPage or Finish is called on the surface.
            gfx::TContext c(*pdf);
            gdi::PlayEnhMetaFileOn(c, p->Meta->Handle(), {0, 0, w, h});
        }
    }
    if (!pdf) throw Exception(u"There are no pages to write as PDF");
    pdf->Finish();
}

// --- printing

bool PrintPages(THtCanvas* Canvas, TObject* PrintDialog, const UString& Title,
                const std::function<bool(THtPage*)>& Printable,
                const std::function<void(THtPage*, vcl::TPrinter*)>& DrawPage) {
    const int32_t count = Canvas->GetPageCount();
    int32_t from = 1, to = count;
    if (PrintDialog) {
        auto* dialog = rtl::As<vcl::TPrintDialog>(PrintDialog);
        dialog->MinPage = 1;
        dialog->MaxPage = count;
        dialog->FromPage = 1;
        dialog->ToPage = count;
        if (!dialog->Execute()) return false;
        if (dialog->PrintRange == vcl::prPageNums) from = dialog->FromPage, to = dialog->ToPage;
    }
    // Only pages there are; a range without any prints nothing.
    from = std::max(from, 1);
    // With five pages, a range of 4 to 9 becomes 4 to 5, while 7 to 9 becomes 7 to 5 and the loop
    // below does not run.
    to = std::min(to, count);
    std::vector<THtPage*> pages;
    for (int32_t i = from; i <= to; ++i)
        if (THtPage* p = Canvas->Pages(i - 1); p && Printable(p)) pages.push_back(p);
    // Decided before the printer is touched, so an empty selection starts no job.
    if (pages.empty()) return false;
    auto orientationOf = [](const THtPage* p) {
        return p->Orientation == coLandscape ? vcl::poLandscape : vcl::poPortrait;
    };
    vcl::TPrinter* printer = vcl::Printer();
    // The first job takes the first page's orientation, so that it never starts with a blank sheet.
    printer->SetOrientation(orientationOf(pages.front()));
    printer->SetTitle(Title.empty() ? u"Unnamed" : Title);
    printer->BeginDoc();
    if (!printer->Printing()) return false;
    try {
        bool first = true;
        for (THtPage* p : pages) {
            // The orientation is fixed while a job is open, so a change closes the job and starts
            // another: portrait, landscape, portrait makes three jobs.
            if (orientationOf(p) != printer->Orientation()) {
                printer->EndDoc();
                printer->SetOrientation(orientationOf(p));
                printer->BeginDoc();
                // BeginDoc already opens a page, so calling NewPage for this one would eject a
                // blank sheet.
                first = true;
            }
            if (!first) printer->NewPage();
            first = false;
            DrawPage(p, printer);
        }
    } catch (...) {
        // The failure may have come between two jobs, when there is nothing to abort. Jobs already
        // ended are not taken back.
        if (printer->Printing()) printer->Abort();
        throw;
    }
    printer->EndDoc();
    return true;
}

bool PrintMetafilePages(THtCanvas* Canvas, TObject* PrintDialog, const UString& Title) {
    return PrintPages(
        Canvas, PrintDialog, Title,
        [](THtPage* p) {
            auto* page = dynamic_cast<THtMetafilePage*>(p);
            // Sizes above zero are required because the drawing function divides by them, and the
            // cast here is what permits its static_cast.
            return page && page->Meta->Handle() && page->Meta->Width() > 0 && page->Meta->Height() > 0;
        },
        [](THtPage* p, vcl::TPrinter* Printer) {
            const vcl::TMetafile* meta = static_cast<THtMetafilePage*>(p)->Meta.get();
            gdi::HDC dc = Printer->Canvas()->Handle();
            // World transforms are accepted only in advanced graphics mode; without this the call
            // below fails and the page prints unscaled.
            gdi::SetGraphicsMode(dc, gdi::GM_ADVANCED);
            const int32_t w = meta->Width(), h = meta->Height();
            // Stretches metafile pixels to the printer's page, each axis on its own: 800 pixels on
            // a page 4800 dots wide give a factor of 6.
            const gdi::XFORM scale{float(Printer->PageWidth()) / float(w), 0, 0,
                                   float(Printer->PageHeight()) / float(h), 0, 0};
            gdi::SetWorldTransform(dc, &scale);
            const gdi::RECT r{0, 0, w, h};
            gdi::PlayEnhMetaFile(dc, meta->Handle(), &r);
        });
}

bool THtCanvasGP::Print(TObject* PrintDialog, const UString& Title) { return PrintMetafilePages(this, PrintDialog, Title); }

}  // namespace qmt
