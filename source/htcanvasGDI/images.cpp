// Images of the device-context canvas: decoding into VCL graphics, drawing
// them (blended, stretched or played), and tiled backgrounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "htcanvasGDI/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;

namespace {

// The caller must make sure that At + 3 lies inside D, since the index is not checked. Each byte
// is widened to 32 bits before its shift, so a top byte of 0x80 or more cannot overflow a signed
// int.
uint32_t ReadLE32(const std::vector<uint8_t>& D, size_t At) {
    return uint32_t(D[At]) | uint32_t(D[At + 1]) << 8 | uint32_t(D[At + 2]) << 16 | uint32_t(D[At + 3]) << 24;
}

// An enhanced metafile whose header and whole length lie within the data;
// a cut one is refused before anything reads its records.
bool WholeMetafile(const std::vector<uint8_t>& D) {
    constexpr size_t kHeaderBytes = 88;
    if (D.size() < kHeaderBytes || ReadLE32(D, 0) != EMR_HEADER) return false;
    // The size test above makes these reads valid: the last one ends at byte 51 of at least 88.
    // The lengths must nest, 88 <= headerSize <= total <= D.size(), so a file cut after its header
    // fails on total.
    const uint32_t headerSize = ReadLE32(D, 4), signature = ReadLE32(D, 40), total = ReadLE32(D, 48);
    return headerSize >= kHeaderBytes && headerSize <= D.size() && signature == 0x464D4520 && total >= headerSize &&
           total <= D.size();
}

bool Is32BitBitmap(vcl::TGraphic* Graphic) {
    auto* b = dynamic_cast<vcl::TBitmap*>(Graphic);
    return b && b->PixelFormat() == vcl::pf32bit;
}

// A context over pixels for the duration of one transfer.
struct TPixelsDC {
    explicit TPixelsDC(gfx::TImageSurface* Pixels) : DC(Pixels ? CreateImageDC(Pixels) : nullptr) {}
    ~TPixelsDC() { DeleteDC(DC); }
    // Two copies would hold the same DC and delete it twice.
    TPixelsDC(const TPixelsDC&) = delete;
    TPixelsDC& operator=(const TPixelsDC&) = delete;
    HDC DC;
};

// Blends the pixels into the logical rectangle D of DC.
void BlendPixels(HDC DC, gfx::TImageSurface* Pixels, const TRect& D, uint8_t Alpha, bool PerPixel) {
    if (!Pixels || D.Width() <= 0 || D.Height() <= 0) return;
    const TPixelsDC src(Pixels);
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = Alpha;
    bf.AlphaFormat = PerPixel ? AC_SRC_ALPHA : 0;
    Check(AlphaBlend(DC, D.Left, D.Top, D.Width(), D.Height(), src.DC, 0, 0, Pixels->Width(), Pixels->Height(), bf));
}

}  // namespace

// --- THtImageGDI

THtImage* THtImageGDIClass::NewInstance() const { return new THtImageGDI(); }

const THtImageGDIClass& THtImageGDI::StaticClass() {
    static const THtImageGDIClass cls("THtImageGDI", &THtImage::StaticClass());
    return cls;
}
const THtImageClass* THtImageGDI::ClassType() const { return &StaticClass(); }

THtImageGDI::THtImageGDI() = default;

THtImageGDI::~THtImageGDI() { FreeImage(); }

// Deletes the graphic unless it was lent through Assign, and stops a GIF's animation before
// deleting it. Clearing fExternal afterwards makes the next graphic count as owned, which OnLoaded
// relies on when it stores its own.
void THtImageGDI::FreeImage() {
    if (!fExternal) {
        if (auto* gif = dynamic_cast<vcl::TGIFImage*>(Image)) gif->SetAnimate(false);
        delete Image;
    }
    Image = nullptr;
    fExternal = false;
}

// Fewer than 10 bytes leave the present image untouched; the same test keeps the signature
// comparisons below, at most 5 bytes long, inside Data. From there on the old image is gone, so a
// format that is unknown or fails to load ends with a null Image and fLoaded false.
void THtImageGDI::OnLoaded(const std::vector<uint8_t>& Data) {
    if (Data.size() < 10) return;
    FreeImage();
    fLoaded = false;
    Animated = false;
    FrameCount = 0;
    SB = std::make_unique<TBytesStream>(Data);
    const auto starts = [&Data](std::initializer_list<uint8_t> Magic) {
        return std::equal(Magic.begin(), Magic.end(), Data.begin());
    };
    std::unique_ptr<vcl::TGraphic> graphic;
    if (starts({0x89, 0x50, 0x4E, 0x47, 0x0D})) graphic = std::make_unique<vcl::TPngImage>();
    else if (starts({0xFF, 0xD8})) graphic = std::make_unique<vcl::TJPEGImage>();
    else if (starts({'G', 'I', 'F'})) graphic = std::make_unique<vcl::TGIFImage>();
    else if (starts({'B', 'M'})) graphic = std::make_unique<vcl::TBitmap>();
    else if (starts({0x01, 0x00, 0x00, 0x00}) && WholeMetafile(Data)) graphic = std::make_unique<vcl::TMetafile>();
    else if (starts({0x00, 0x00, 0x01, 0x00})) graphic = std::make_unique<vcl::TIcon>();
    // Windows metafiles (01 00 09 00) and anything unknown: no graphic.
    if (graphic) {
        try {
            graphic->LoadFromStream(SB.get());
            if (auto* gif = dynamic_cast<vcl::TGIFImage*>(graphic.get()); gif && gif->FrameCount() > 1) {
                Animated = true;
                FrameCount = gif->FrameCount();
                gif->SetAnimate(true);
            }
            Width = graphic->Width();
            Height = graphic->Height();
            // Ownership passes to Image after everything that may throw; until then the unique_ptr
            // frees a graphic that failed to load.
            Image = graphic.release();
            fLoaded = true;
        } catch (const std::exception&) {
            fLoaded = false;
        }
    }
    // Loading has moved the position, so the stream is rewound for its next reader.
    SB->SetPosition(0);
}

// Borrows Source: FreeImage will not delete it, so it must outlive its use here. A null Source
// leaves Width and Height as they were. THtPageGDI::AsImage replaces both after this call with the
// page's pixel size, so they can differ from the graphic's own.
void THtImageGDI::Assign(vcl::TGraphic* Source) {
    FreeImage();
    Image = Source;
    fExternal = true;
    fLoaded = Source != nullptr;
    if (Source) {
        Width = Source->Width();
        Height = Source->Height();
    }
}

int32_t THtImageGDI::FrameDelay(int32_t Index) const {
    auto* gif = dynamic_cast<vcl::TGIFImage*>(Image);
    return gif ? gif->FrameDuration(Index) : 0;
}

// Adds up the elapsed time and moves on by at most one frame a call, returning true when the frame
// changed. With a delay of 100 and steps of 40 the third call advances at 120, and the 20 left
// over are dropped. After the last frame the index wraps to 0.
bool THtImageGDI::NextFrame(int32_t StepTime) {
    if (!Animated || FrameCount <= 1) return false;
    TimeSummator += StepTime;
    if (TimeSummator < FrameDelay(NewFrame)) return false;
    TimeSummator = 0;
    if (++NewFrame >= FrameCount) NewFrame = 0;
    return true;
}

// --- drawing

void THtCanvasGDI::DrawImage(THtImage* AImage, const TRectF& R, float Opacity) {
    auto* image = dynamic_cast<THtImageGDI*>(AImage);
    if (!image) {
        // Recorded pictures replay themselves.
        THtCanvas::DrawImage(AImage, R, Opacity);
        return;
    }
    // Written as a negation so that a NaN opacity is refused too.
    if (!Canvas || !image->Image || !(Opacity > 0)) return;
    const TRect B{Round32(R.Left), Round32(R.Top), Round32(R.Right), Round32(R.Bottom)};
    if (B.Width() <= 0 || B.Height() <= 0) return;
    vcl::TGraphic* g = image->Image;
    const bool meta = dynamic_cast<vcl::TMetafile*>(g) != nullptr;
    const uint8_t alpha = uint8_t(std::clamp(Round32(Opacity * 255), 0, 255));
    // An opaque picture at its own width needs no blending by opacity, and an opaque metafile is
    // played straight at whatever size. Height is not compared. A metafile that gets past this
    // branch therefore has an opacity below 1.
    if (Opacity >= 1 && (B.Width() == image->Width || meta)) {
        if (Is32BitBitmap(g)) BlendPixels(DC(), g->Pixels(), B, 255, true);
        else InternalDrawImage(image, Canvas, B);
        return;
    }
    if (auto* b = dynamic_cast<vcl::TBitmap*>(g); b && !Is32BitBitmap(g) && b->Width() > 200) {
        // Large plain bitmaps are stretched as they are: no blending.
        gfx::TImageSurface* pixels = g->Pixels();
        if (!pixels) return;
        const TPixelsDC src(pixels);
        SetStretchBltMode(DC(), HALFTONE);
        Check(StretchBlt(DC(), B.Left, B.Top, B.Width(), B.Height(), src.DC, 0, 0, pixels->Width(), pixels->Height(),
                         SRCCOPY));
        return;
    }
    if (!meta) {
        SetStretchBltMode(DC(), HALFTONE);
        BlendPixels(DC(), g->Pixels(), B, alpha, true);
        return;
    }
    // Records are played into a 32-bit picture of the image's size, blended as a whole.
    if (image->Width <= 0 || image->Height <= 0 || !gfx::IsImageSizeAllowed(image->Width, image->Height)) return;
    // Blending each record by itself would let overlapping shapes show through one another, so the
    // finished picture gets the opacity once, while it is scaled from the image's size to B.
    std::unique_ptr<vcl::TBitmap> bitmap = NewBitmap32(image->Width, image->Height);
    InternalDrawImage(image, bitmap->Canvas(), TRect{0, 0, image->Width, image->Height});
    BlendPixels(DC(), bitmap->Image(), B, alpha, true);
}

void THtCanvasGDI::InternalDrawImage(THtImage* AImage, vcl::TCanvas* ACanvas, const TRect& R) {
    auto* image = dynamic_cast<THtImageGDI*>(AImage);
    if (!image || !image->Image || !ACanvas) return;
    HDC dc = ACanvas->Handle();
    if (auto* m = dynamic_cast<vcl::TMetafile*>(image->Image)) {
        if (!m->Handle()) return;
        const int32_t saved = SaveDC(dc);
        if (saved == 0) RaiseLastOSError();
        // Undoes the clipping below on each way out, also when playing the metafile raises an
        // error.
        Finally restore([dc, saved] { RestoreDC(dc, saved); });
        IntersectClipRect(dc, R.Left, R.Top, R.Right, R.Bottom);
        // When R is as wide as the image, the metafile is played at its own size to avoid a slight
        // rescale. With image and R 800 wide and a metafile of 794, it fills 794 pixels; one of
        // 806 would be cut at 800 by the clip above. Other widths stretch it to R.
        const TRect at = R.Width() == image->Width ? TRect{R.Left, R.Top, R.Left + m->Width(), R.Top + m->Height()} : R;
        const RECT dr{at.Left, at.Top, at.Right, at.Bottom};
        Check(PlayEnhMetaFile(dc, m->Handle(), &dr));
        return;
    }
    // Other graphics are stretched; a graphic that fails to draw is left out.
    try {
        SetStretchBltMode(dc, HALFTONE);
        BlendPixels(dc, image->Image->Pixels(), R, 255, true);
    } catch (const std::exception&) {
    }
}

// Tiles as the base does (tile size, repeats, opacity), each tile through DrawImage.
void THtCanvasGDI::DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                               bool RepeatY, float Opacity, float Radius) {
    THtCanvas::DoFillImage(Image, W, H, R, Origin, RepeatX, RepeatY, Opacity, Radius);
}

}  // namespace qmt
