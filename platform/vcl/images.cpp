/*
 * Keeps each loaded picture as the bytes of its file plus the frames decoded from them. A load
 * reads the rest of the stream, lets the class's Decode turn it into frames, and only then
 * replaces FData and FImage, calls Loaded to settle which frame shows, and fires OnChange. Size
 * and pixels come from the frame that ShownFrame names, so an icon shows its largest entry and an
 * animation moves by stepping FCurrent on a timer. Saving writes the kept bytes back without
 * encoding anything.
 */
#include "images.h"
#include <algorithm>
#include <limits>
#include "rtl/rtlmath.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TGraphic, rtl::TObject)
QMT_IMPLEMENT_CLASS(TImageFileGraphic, TGraphic)
QMT_IMPLEMENT_CLASS(TPngImage, TImageFileGraphic)
QMT_IMPLEMENT_CLASS(TJPEGImage, TImageFileGraphic)
QMT_IMPLEMENT_CLASS(TIcon, TImageFileGraphic)
QMT_IMPLEMENT_CLASS(TGIFImage, TImageFileGraphic)

// --- TGraphic

std::vector<uint8_t> TGraphic::ReadRest(rtl::TStream* Stream, const char16_t* TooLarge) {
    // Reading starts at the current position, not at the start; a nil stream or one at its end
    // gives an empty vector. The limit below keeps the int32_t count for ReadBuffer from
    // overflowing.
    const int64_t remaining = Stream ? Stream->Size() - Stream->Position() : 0;
    if (remaining > std::numeric_limits<int32_t>::max()) throw EInvalidGraphic(TooLarge);
    std::vector<uint8_t> data(size_t(std::max<int64_t>(remaining, 0)));
    if (!data.empty()) Stream->ReadBuffer(data.data(), int32_t(data.size()));
    return data;
}

void TGraphic::LoadFromFile(const rtl::UString& FileName) {
    rtl::TFileStream f(FileName, rtl::fmOpenRead);
    LoadFromStream(&f);
}

void TGraphic::SaveToFile(const rtl::UString& FileName) const {
    rtl::TFileStream f(FileName, rtl::fmCreate);
    SaveToStream(&f);
}

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

// --- TImageFileGraphic

gfx::TImageSurface* TImageFileGraphic::Shown() const {
    // A negative ShownFrame becomes a huge size_t, so one comparison covers both ends. With no
    // frames the answer is nil and the size 0 x 0.
    const size_t i = size_t(ShownFrame());
    return i < FImage.Frames.size() ? FImage.Frames[i].Image.get() : nullptr;
}

int32_t TImageFileGraphic::Width() const { return Shown() ? Shown()->Width() : 0; }

int32_t TImageFileGraphic::Height() const { return Shown() ? Shown()->Height() : 0; }

gfx::TImageSurface* TImageFileGraphic::Pixels() { return Shown(); }

void TImageFileGraphic::LoadFromStream(rtl::TStream* Stream) {
    std::vector<uint8_t> data = ReadRest(Stream, u"Image is too large");
    gfx::TDecodedImage image;
    try {
        // Decoding fills a local, so a failed load leaves the old picture and its bytes as they
        // were.
        image = Decode(data);
    } catch (const gfx::EImageError& e) {
        throw EInvalidGraphic(e.Message());
    }
    if (image.Frames.empty()) throw EInvalidGraphic(u"Image has no pictures");
    FData = std::move(data);
    FImage = std::move(image);
    FTransparent = FImage.Transparent;
    // Loaded comes before Changed, so an OnChange handler already sees the right frame.
    Loaded();
    Changed();
}

void TImageFileGraphic::SaveToStream(rtl::TStream* Stream) const {
    if (Stream && !FData.empty()) Stream->WriteBuffer(FData.data(), int32_t(FData.size()));
}

// --- the formats

gfx::TDecodedImage TPngImage::Decode(gfx::TBytesView Data) const {
    gfx::TDecodedImage r;
    r.Format = gfx::ifPng;
    r.Frames.push_back({gfx::DecodePng(Data, &r.Transparent)});
    return r;
}

gfx::TDecodedImage TJPEGImage::Decode(gfx::TBytesView Data) const {
    gfx::TDecodedImage r;
    r.Format = gfx::ifJpeg;
    r.Frames.push_back({gfx::DecodeJpeg(Data)});
    return r;
}

gfx::TDecodedImage TIcon::Decode(gfx::TBytesView Data) const { return gfx::DecodeIco(Data); }

void TIcon::Loaded() {
    FLargest = 0;
    int64_t best = -1;
    for (size_t i = 0; i < FImage.Frames.size(); ++i) {
        const gfx::TImageSurface& s = *FImage.Frames[i].Image;
        const int64_t area = int64_t(s.Width()) * s.Height();
        // Only a larger area wins, so the first of equal entries stays: 16x16, 48x48, 32x32 gives
        // index 1.
        if (area > best) best = area, FLargest = int32_t(i);
    }
}

// --- TGIFImage

TGIFImage::TGIFImage() = default;

TGIFImage::~TGIFImage() = default;

gfx::TDecodedImage TGIFImage::Decode(gfx::TBytesView Data) const { return gfx::DecodeGif(Data); }

void TGIFImage::Loaded() {
    FCurrent = 0;
    FTimer.reset();  // the new first frame gets its whole delay
    UpdateTimer();
}

int32_t TGIFImage::FrameDelay(int32_t Index) const {
    if (Index < 0 || Index >= FrameCount()) return 0;
    // The decoder gives the stored hundredths in milliseconds.
    return std::max(FImage.Frames[size_t(Index)].DelayMs, 0) / 10;
}

int32_t TGIFImage::FrameDuration(int32_t Index) const {
    // Speed 0 must not reach the division below; UpdateTimer takes the 0 as a sign to hold the
    // frame.
    if (FAnimationSpeed <= 0) return 0;
    const int32_t delay = FrameDelay(Index);
    // A delay of 5 at speed 200 gives 5 * 10 * 100 / 200 = 25 ms; a delay of 0 at speed 100 gives
    // 100 ms.
    return rtl::MulDiv((delay > 0 ? delay : GIFDefaultDelay) * GIFDelayExp, 100, FAnimationSpeed);
}

gfx::TImageSurface* TGIFImage::Frame(int32_t Index) const {
    return Index >= 0 && Index < FrameCount() ? FImage.Frames[size_t(Index)].Image.get() : nullptr;
}

void TGIFImage::SetAnimate(bool Value) {
    if (Value == FAnimate) return;
    FAnimate = Value;
    UpdateTimer();
}

void TGIFImage::SetAnimationSpeed(int32_t Value) {
    Value = std::clamp(Value, 0, 1000);
    if (Value == FAnimationSpeed) return;
    FAnimationSpeed = Value;
    UpdateTimer();
}

void TGIFImage::UpdateTimer() {
    const uint32_t duration = uint32_t(std::max(FrameDuration(FCurrent), 0));
    if (!FAnimate || FrameCount() < 2 || duration == 0) {
        FTimer.reset();
        return;
    }
    if (!FTimer) {
        // Made on first need and kept disabled until its handler and interval are set. The picture
        // owns the timer, which is why the handler can capture this.
        FTimer = std::make_unique<TTimer>(nullptr);
        FTimer->SetEnabled(false);
        FTimer->OnTimer = [this](rtl::TObject*) { NextFrame(); };
    }
    FTimer->SetInterval(duration);
    FTimer->SetEnabled(true);
}

void TGIFImage::NextFrame() {
    // Three frames go 0, 1, 2, 0. FCurrent moves first because UpdateTimer reads it to find the
    // next interval.
    FCurrent = FCurrent + 1 < FrameCount() ? FCurrent + 1 : 0;
    UpdateTimer();
    Changed();
}

}  // namespace qmt::vcl
