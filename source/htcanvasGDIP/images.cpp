// Images: decoding, animation frames, images over bitmaps.
#include <algorithm>
#include <numeric>
#include "htcanvasGDIP/internal.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdiplus;

THtImage* THtImageGPClass::NewInstance() const { return new THtImageGP(); }

const THtImageGPClass& THtImageGP::StaticClass() {
    static const THtImageGPClass cls("THtImageGP", &THtImage::StaticClass());
    return cls;
}
const THtImageClass* THtImageGP::ClassType() const { return &StaticClass(); }

THtImageGP::THtImageGP() = default;

// The image goes before the bitmap whose pixels it may show.
THtImageGP::~THtImageGP() { Image.reset(); }

// Makes Image a view of the bitmap B. Without a bitmap nothing changes, and with a bitmap that has
// no pixels Image ends up null.
void THtImageGP::CreatefromBitmap() {
    if (!B) return;
    // Only 32-bit pixels are drawn from; other bitmaps become opaque 32-bit ones.
    if (B->PixelFormat() != vcl::pf32bit) B->SetPixelFormat(vcl::pf32bit);
    Image.reset();
    if (B->Image()) Image = std::make_unique<TGPBitmap>(B->Image());
}

void THtImageGP::OnLoaded(const std::vector<uint8_t>& Data) {
    THtImage::OnLoaded(Data);
    // For SVG the base class has done the work; the raster state below stays untouched.
    if (Format == hifSVG) return;
    // Everything from an earlier load is dropped first, so a failure below leaves the object
    // unloaded and without animation.
    Image.reset();
    fLoaded = false;
    Animated = false;
    FrameCount = CurrentFrame = NewFrame = TimeSummator = 0;
    FrameDelays.clear();
    // Windows bitmap files begin with the letters BM. The first letter is only a hint, so a failed
    // attempt falls through to the general decoders.
    if (!Data.empty() && Data[0] == 'B') {
        try {
            auto bmp = std::make_unique<vcl::TBitmap>();
            TBytesStream stream(Data);
            bmp->LoadFromStream(&stream);
            B = std::move(bmp);
            CreatefromBitmap();
        } catch (const Exception&) {
            Image.reset();  // not a bitmap after all: the decoders try it
        }
    }
    if (!Image) {
        Image = std::make_unique<TGPImage>(std::span<const uint8_t>(Data));
        // Undecodable data is no image: it stays unloaded.
        if (Image->GetLastStatus() != Ok || !Image->Surface()) {
            Image.reset();
            Width = Height = 0;
            return;
        }
    }
    Width = int32_t(Image->GetWidth());
    Height = int32_t(Image->GetHeight());
    FrameCount = int32_t(Image->GetFrameCount(&FrameDimensionTime));
    if (FrameCount > 1) {
        Animated = true;
        const uint32_t size = Image->GetPropertyItemSize(PropertyTagFrameDelay);
        // The buffer is never smaller than the item's header, since the header is read through it.
        std::vector<uint8_t> buffer(std::max<uint32_t>(size, sizeof(PropertyItem)));
        auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
        const Status st = Image->GetPropertyItem(PropertyTagFrameDelay, size, item);
        if (st != Ok) throw Exception(IntToStr(int32_t(st)));
        // Each delay takes four bytes. Five frames with 12 bytes of data give three delays, and
        // the resize below fills the other two with 0.
        FrameDelays.resize(std::min<size_t>(size_t(FrameCount), item->length / 4));
        std::copy_n(static_cast<const uint8_t*>(item->value), FrameDelays.size() * 4,
                    reinterpret_cast<uint8_t*>(FrameDelays.data()));
        FrameDelays.resize(size_t(FrameCount), 0);
        for (uint32_t& d : FrameDelays)
            if (d == 0) d = uint32_t(100 / FrameCount);
        TotalTime = int32_t(std::accumulate(FrameDelays.begin(), FrameDelays.end(), int64_t(0)));
    }
    fLoaded = true;
}

// Delays are in hundredths of a second and StepTime in milliseconds, hence the factor 10: a delay
// of 5 lasts 50. At most one frame is advanced per call, time left over is dropped, and the last
// frame is followed by the first. Still images always return false.
bool THtImageGP::NextFrame(int32_t StepTime) {
    if (FrameDelays.empty()) return false;
    TimeSummator += StepTime;
    if (TimeSummator < 10 * int64_t(FrameDelays[size_t(NewFrame) % FrameDelays.size()])) return false;
    TimeSummator = 0;
    NewFrame = NewFrame + 1 >= int32_t(FrameDelays.size()) ? 0 : NewFrame + 1;
    return true;
}

// NextFrame only moves the number; the frame itself is selected here, so frames passed over
// between two calls are not selected.
void THtImageGP::CheckFrame() {
    if (!Image || NewFrame == CurrentFrame) return;
    Image->SelectActiveFrame(&FrameDimensionTime, uint32_t(NewFrame));
    CurrentFrame = NewFrame;
}

}  // namespace qmt
