/*
 * Wraps cairo image, recording and PDF surfaces so that each object owns one reference and a
 * failed creation becomes an EGfxError. Sizes are checked before cairo is called, and the base
 * constructor then checks cairo's result. Image pixels are reached through Row, which flushes
 * first, and writing to them is followed by MarkDirty. A PDF is finished once, by Finish or by the
 * destructor, and output to a writer passes through a sink owned by the surface.
 */
#include "surface.h"
#include <cairo-pdf.h>
#include <cairo.h>
#ifdef __x86_64__
#include <immintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <memory>

namespace qmt::gfx {

TSurface::TSurface(cairo_surface_t* s) : FSurface(s) {
    cairo_status_t st = cairo_surface_status(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        // The destructor does not run when the constructor throws, so the reference is given up
        // here.
        cairo_surface_destroy(s);
        FSurface = nullptr;
        throw EGfxError(std::string("Cannot create surface: ") + cairo_status_to_string(st));
    }
}

TSurface::~TSurface() {
    if (FSurface) cairo_surface_destroy(FSurface);
}

bool IsImageSizeAllowed(int64_t w, int64_t h) {
    // The sides are checked first, which keeps the product small: 32767 x 4096 is accepted, 32767
    // x 4097 is over the pixel cap.
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

namespace {

#ifdef __x86_64__
bool CanFillByAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// An unaligned store up to the first 32-byte boundary, then sixteen aligned
// stores of eight pixels a turn, then what is left, the last store
// overlapping those before it.
__attribute__((target("avx2"))) void FillPixelsByAvx2(uint32_t* p, size_t n, uint32_t value) {
    constexpr ptrdiff_t kTurn = 16 * 8;
    const __m256i v = _mm256_set1_epi32(int(value));
    uint32_t* const end = p + n;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    // Moves on by one to eight pixels, all written by the store above; an address ending in 0x08
    // goes on to 0x20, six pixels further.
    p = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t(31));
    // With 292 pixels left, two turns write 256, four single stores write 32, and the overlapping
    // store covers the last 4.
    for (uint32_t* const turns = p + (end - p) / kTurn * kTurn; p != turns; p += kTurn)
        for (int i = 0; i < 16; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(p + 8 * i), v);
    for (; end - p >= 8; p += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    // Needs n of at least 8, which FillPixels ensures, or end - 8 would lie before the buffer.
    if (p < end) _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 8), v);
}
#endif

}  // namespace

void FillPixels(uint32_t* p, size_t n, uint32_t value) {
#ifdef __x86_64__
    static const bool avx2 = CanFillByAvx2();
    if (avx2 && n >= 8) return FillPixelsByAvx2(p, n, value);
#endif
    std::fill(p, p + n, value);
}

static cairo_surface_t* CreateImage(int32_t w, int32_t h) {
    if (!IsImageSizeAllowed(w, h))
        throw EGfxError("Image size " + std::to_string(w) + " x " + std::to_string(h) + " is not supported");
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

TImageSurface::TImageSurface(int32_t w, int32_t h) : TSurface(CreateImage(w, h)), FWidth(w), FHeight(h) {}

uint32_t* TImageSurface::Row(int32_t y) {
    // Drawing that cairo still holds back must reach the pixels before they are read or written.
    // The row number is not checked here.
    cairo_surface_flush(FSurface);
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(FSurface) +
                                       size_t(y) * size_t(cairo_image_surface_get_stride(FSurface)));
}

const uint32_t* TImageSurface::Row(int32_t y) const {
    return const_cast<TImageSurface*>(this)->Row(y);
}

void TImageSurface::MarkDirty() { cairo_surface_mark_dirty(FSurface); }

uint32_t TImageSurface::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return Row(y)[x];
}

void TImageSurface::SetPixel(int32_t x, int32_t y, uint32_t v) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    Row(y)[x] = v;
    MarkDirty();
}

void TImageSurface::Clear(uint32_t argb) {
    // One fill runs across all rows, which works only while they follow each other without
    // padding.
    FillPixels(Row(0), size_t(FWidth) * size_t(FHeight), Premultiply(argb));
    MarkDirty();
}

std::unique_ptr<TImageSurface> TImageSurface::Clone() const {
    auto c = std::make_unique<TImageSurface>(FWidth, FHeight);
    for (int32_t y = 0; y < FHeight; ++y) std::memcpy(c->Row(y), Row(y), size_t(FWidth) * 4);
    c->MarkDirty();
    return c;
}

static cairo_surface_t* CreateRecording(const std::optional<TRectD>& e) {
    if (!e) return cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    if (!std::isfinite(e->Left) || !std::isfinite(e->Top) || !std::isfinite(e->Width()) ||
        !std::isfinite(e->Height()) || e->Width() < 0 || e->Height() < 0)
        throw EGfxError("Invalid recording extents");
    cairo_rectangle_t r{e->Left, e->Top, e->Width(), e->Height()};
    return cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &r);
}

TRecordingSurface::TRecordingSurface(std::optional<TRectD> extents) : TSurface(CreateRecording(extents)) {}

TRectD TRecordingSurface::InkExtents() const {
    double x, y, w, h;
    cairo_recording_surface_ink_extents(FSurface, &x, &y, &w, &h);
    return TRectD::FromSize(x, y, w, h);
}

// PDF allows user units up to 14400 points per side.
void TPdfSurface::CheckPageSize(double w, double h) {
    if (!(w >= 1 && h >= 1 && w <= 14400 && h <= 14400)) throw EGfxError("Invalid PDF page size");
}

static cairo_surface_t* CreatePdfFile(const std::string& name, double w, double h) {
    return cairo_pdf_surface_create(name.c_str(), w, h);
}

// The comma operator checks the size before cairo is asked for the file, so a bad size leaves an
// existing file alone.
TPdfSurface::TPdfSurface(const std::string& fileName, double w, double h)
    : TSurface((CheckPageSize(w, h), CreatePdfFile(fileName, w, h))) {}

// The writer travels with the cairo surface as user data, so that it exists
// before the surface is created and lives exactly as long.
namespace {
struct TPdfSink {
    TPdfSurface::TWriter Writer;
    bool Failed = false;
};
const cairo_user_data_key_t kSinkKey{};
}  // namespace

cairo_surface_t* TPdfSurface::CreateForStream(TWriter writer, double w, double h) {
    CheckPageSize(w, h);
    auto write = [](void* closure, const unsigned char* data, unsigned int len) -> cairo_status_t {
        auto* sink = static_cast<TPdfSink*>(closure);
        try {
            sink->Writer(data, len);
            return CAIRO_STATUS_SUCCESS;
        } catch (...) {
            // Exceptions must not cross cairo's C frames.
            sink->Failed = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
    };
    // The callback may run until the surface is finished, so whatever the writer refers to must
    // live that long.
    auto* sink = new TPdfSink{std::move(writer)};
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(write, sink, w, h);
    if (cairo_surface_set_user_data(s, &kSinkKey, sink, [](void* p) { delete static_cast<TPdfSink*>(p); }) !=
        CAIRO_STATUS_SUCCESS)
        delete sink;  // s is in an error state then, which the base constructor reports
    return s;
}

TPdfSurface::TPdfSurface(TWriter writer, double w, double h) : TSurface(CreateForStream(std::move(writer), w, h)) {}

// Finishing here ends the document even if something else still holds a reference to the surface;
// the writer may be called once more from here.
TPdfSurface::~TPdfSurface() {
    if (!FFinished && FSurface) cairo_surface_finish(FSurface);
}

void TPdfSurface::NewPage(double w, double h) {
    CheckPageSize(w, h);
    // The current page is ended at its old size before the new size is set for the next one. A
    // refused size has thrown by now, leaving the current page untouched.
    cairo_surface_show_page(FSurface);
    cairo_pdf_surface_set_size(FSurface, w, h);
}

void TPdfSurface::Finish() {
    if (FFinished) return;
    // Set before anything can throw, so that a failed document is not finished again by a second
    // call or by the destructor.
    FFinished = true;
    cairo_surface_finish(FSurface);
    cairo_status_t st = cairo_surface_status(FSurface);
    // Read after finishing, which writes out the rest and may be when the writer fails; a document
    // written to a named file has no sink.
    auto* sink = static_cast<TPdfSink*>(cairo_surface_get_user_data(FSurface, &kSinkKey));
    if (st != CAIRO_STATUS_SUCCESS || (sink && sink->Failed))
        throw EGfxError(std::string("Cannot write PDF: ") + cairo_status_to_string(st));
}

}  // namespace qmt::gfx
