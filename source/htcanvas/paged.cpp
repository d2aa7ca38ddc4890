// Paged output: pages, the paging of a canvas, PDF files, the recording
// canvas's pages and their export page by page.
#include "htcanvas/internal.h"
#include <algorithm>
#include <filesystem>
#include "rtl/format.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- THtPage

THtPage* THtPageClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    // AfterConstruction runs after the constructor has returned, so it finds the page's numbers,
    // pixel size and orientation already set.
    auto* p = new THtPage(AWidthMM, AHeightMM, ANumber, ADPI);
    p->AfterConstruction();
    return p;
}

const THtPageClass& THtPage::StaticClass() {
    static const THtPageClass cls("THtPage", &TObject::StaticClass());
    return cls;
}
const THtPageClass* THtPage::ClassType() const { return &StaticClass(); }

THtPage::THtPage(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI)
    : Number(ANumber), WidthMM(AWidthMM), HeightMM(AHeightMM), DPI(ADPI) {
    // The comparison is strict, so a square page counts as portrait.
    Orientation = AWidthMM > AHeightMM ? coLandscape : coPortrait;
    // Millimetres become pixels through 25.4 mm to the inch, computed in double and rounded once:
    // 210 mm at 96 DPI is 793.7, stored as 794.
    WidthPx = Round32(double(ADPI) * AWidthMM / 25.4);
    HeightPx = Round32(double(ADPI) * AHeightMM / 25.4);
}

// The base exports return null or empty values instead of raising, so callers have to test the
// result; AsMetaFile below is the one that throws.
THtImage* THtPage::AsImage(int32_t, int32_t) { return nullptr; }
UString THtPage::AsMetaFileString() { return UString(); }
std::vector<uint8_t> THtPage::AsMetaFileBytes() { return {}; }
TObject* THtPage::AsMetaFile() { throw Exception(u"Metafile is not implemented for class " + ClassName()); }
void THtPage::SavetoFile(const UString&, const UString&) {}

// Stores the page size and resolution, then opens the first page itself. NewPage reads
// FPageWidthMM, FPageHeightMM and FDPI, so they must be set before that call.
void THtCanvas::BeginPaging(float APageWidthMM, float APageHeightMM, int32_t ADPI) {
    FPageWidthMM = APageWidthMM;
    FPageHeightMM = APageHeightMM;
    FDPI = ADPI;
    // These two keep the size as passed in. NewPage does not update them when it turns a page; the
    // turned size is in that page's own WidthPx and HeightPx.
    FPageWidthPixels = Round32(double(APageWidthMM) * ADPI / 25.4);
    FPageHeightPixels = Round32(double(ADPI) * APageHeightMM / 25.4);
    fPaged = true;
    NewPage(coDefault);
}

// An explicit orientation sorts the two sides rather than swapping them, so asking for the
// orientation the paper already has changes nothing: 297 x 210 with coPortrait gives 210 x 297,
// and 210 x 297 stays as it is. Other values keep the size given to BeginPaging.
void THtCanvas::NewPage(TCSSOrientation Orientation) {
    float w = FPageWidthMM, h = FPageHeightMM;
    if (Orientation == coPortrait) {
        w = std::min(FPageWidthMM, FPageHeightMM);
        h = std::max(FPageWidthMM, FPageHeightMM);
    } else if (Orientation == coLandscape) {
        w = std::max(FPageWidthMM, FPageHeightMM);
        h = std::min(FPageWidthMM, FPageHeightMM);
    }
    // The canvas's class object picks the page type. The number is taken before the page joins
    // fPages, and the unique_ptr owns the page in case push_back throws.
    std::unique_ptr<THtPage> page(ClassType()->PageClass()->Create(w, h, GetPageCount() + 1, FDPI));
    fPages.push_back(std::move(page));
}

bool THtCanvas::Print(TObject*, const UString&) { AbstractCall(); }

namespace {

// Creates the file (its creation error escapes) and lets Write fill it; a
// file that Write fails on is removed, so no half or empty file looks written.
void WriteNewFile(const UString& FileName, const std::function<void(TStream*)>& Write) {
    // Declared outside the block so that the error outlives the stream: the file has to be closed
    // before it is removed, since some platforms refuse to delete an open file.
    std::exception_ptr failure;
    {
        TFileStream stream(FileName, fmCreate);
        try {
            Write(&stream);
            // Success leaves here, before the removal below; the stream's destructor runs on the
            // way out.
            return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // With an error_code, a removal that fails does not throw, so the caller still gets the error
    // that made Write fail.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(FileName)), ec);
    std::rethrow_exception(failure);
}

}  // namespace

void THtCanvas::SavetoPDF(const UString& FileName) {
    // The content comes from SavetoPDFStream. Where that is the base version below, its exception
    // passes through WriteNewFile, which deletes the file just created before the caller sees the
    // error.
    WriteNewFile(FileName, [this](TStream* Stream) { SavetoPDFStream(Stream); });
}

// A back-end without PDF output says so instead of leaving an empty "PDF".
void THtCanvas::SavetoPDFStream(TStream*) { throw Exception(u"PDF output is not supported by class " + ClassName()); }

// --- THtPageMeta

THtPage* THtPageMetaClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    auto* p = new THtPageMeta(AWidthMM, AHeightMM, ANumber, ADPI);
    return p;
}

const THtPageMetaClass& THtPageMeta::StaticClass() {
    static const THtPageMetaClass cls("THtPageMeta", &THtPage::StaticClass());
    return cls;
}
const THtPageClass* THtPageMeta::ClassType() const { return &StaticClass(); }

// Wraps the page's recording as an image without drawing it. The size is worked out again from the
// millimetres, so it follows the DPI argument (0 means 96) and not the page's own WidthPx; the
// first argument is ignored.
THtImage* THtPageMeta::AsImage(int32_t, int32_t DPI) {
    const double d = DPI == 0 ? 96 : DPI;
    auto* img = static_cast<THtImageMeta*>(THtImageMeta::StaticClass().Create());
    img->Width = Round32(double(WidthMM) * d / 25.4);
    img->Height = Round32(d * double(HeightMM) / 25.4);
    img->Meta = Meta;
    // Nothing is fetched or decoded for this image, so its loaded state is set by hand.
    img->fLoaded = true;
    img->State = hisLoaded;
    img->Format = hifMeta;
    return img;
}

void THtMetaCanvas::NewPage(TCSSOrientation Orientation) {
    // The base call has to come first: it appends the page that fPages.back() then returns. fList
    // is a plain pointer into that page, which keeps ownership of the list.
    THtCanvas::NewPage(Orientation);
    auto* page = dynamic_cast<THtPageMeta*>(fPages.back().get());
    fList = page ? page->Meta.get() : nullptr;
}

// The total is known only once paging ends, so the mark $$|$# stays in the recorded text until
// now; with 12 pages, "1/$$|$#" becomes "1/12".
void THtMetaCanvas::EndPaging() {
    THtCanvas::EndPaging();
    fList = nullptr;
    const UString count = IntToStr(GetPageCount());
    for (auto& page : fPages) {
        auto* meta = dynamic_cast<THtPageMeta*>(page.get());
        if (!meta) continue;
        // Text records alone are touched, and in them just the string; positions and sizes stay as
        // recorded.
        for (int32_t i = 0; i < meta->Meta->Count(); ++i)
            if (auto* text = dynamic_cast<THtMetaTextRec*>(meta->Meta->GetRec(i));
                text && text->Text.find(u"$$|$#") != UString::npos)
                text->Text = StringReplaceAll(text->Text, u"$$|$#", count);
    }
}

void THtMetaCanvas::ExportTo(THtPagedExporter* AExporter) {
    if (!AExporter) return;
    // Outside the try block, so EndDocument is not called for a document that failed to begin.
    // After a successful start it is called on both ways out, after an error and after a normal
    // end.
    AExporter->BeginDocument();
    try {
        for (auto& page : fPages) {
            auto* meta = dynamic_cast<THtPageMeta*>(page.get());
            if (!meta) continue;
            // A false result ends the export early without an error, and the document is still
            // closed below.
            if (!AExporter->RenderPage(meta->Meta.get(), meta->WidthPx, meta->HeightPx)) break;
        }
    } catch (...) {
        AExporter->EndDocument();
        throw;
    }
    AExporter->EndDocument();
}

// --- THtPagedExporter

UString THtPagedExporterClass::FileFormat() const { AbstractCall(); }

const THtPagedExporterClass& THtPagedExporter::StaticClass() {
    static const THtPagedExporterClass cls("THtPagedExporter", &TObject::StaticClass());
    return cls;
}
const THtPagedExporterClass* THtPagedExporter::ClassType() const { return &StaticClass(); }

// The base version counts the page and notes its size without looking at the list; returning true
// tells ExportTo to go on.
bool THtPagedExporter::RenderPage(const THtMetaList*, int32_t APageWidthPixels, int32_t APageHeightPixels) {
    ++fPage;
    FPageWidthPixels = static_cast<float>(APageWidthPixels);
    FPageHeightPixels = static_cast<float>(APageHeightPixels);
    return true;
}

void THtPagedExporter::SavetoFile(const UString& AFileName) {
    WriteNewFile(AFileName, [this](TStream* Stream) { SavetoStream(Stream); });
}

}  // namespace qmt
