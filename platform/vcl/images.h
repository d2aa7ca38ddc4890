// Pictures decoded from image files: PNG, JPEG, GIF (animated on the clock
// of timers.h) and icons. Each keeps the file it was loaded from, which is
// what it saves, and the decoded pixels it draws.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "gfx/codecs.h"
#include "graphic.h"
#include "timers.h"

namespace qmt::vcl {

// What the four image classes share: the file bytes and the decoded frames.
// Loading sets Transparent to what the file declares: a PNG alpha channel or
// tRNS chunk, a GIF transparent colour; icons are always transparent.
class TImageFileGraphic : public TGraphic {
    QMT_DECLARE_CLASS(TImageFileGraphic)
public:
    int32_t Width() const override;
    int32_t Height() const override;
    // Undecodable data raises EInvalidGraphic with the decoder's message.
    void LoadFromStream(rtl::TStream* Stream) override;
    // The file as it was loaded; nothing for an empty picture.
    void SaveToStream(rtl::TStream* Stream) const override;
    gfx::TImageSurface* Pixels() override;

protected:
    // Decodes the class's format; raises gfx::EImageError.
    virtual gfx::TDecodedImage Decode(gfx::TBytesView Data) const = 0;
    // The frame shown by Pixels and giving the size.
    virtual int32_t ShownFrame() const { return 0; }
    // After a successful load.
    virtual void Loaded() {}

    std::vector<uint8_t> FData;
    gfx::TDecodedImage FImage;

private:
    gfx::TImageSurface* Shown() const;
};

class TPngImage : public TImageFileGraphic {
    QMT_DECLARE_CLASS(TPngImage)
protected:
    gfx::TDecodedImage Decode(gfx::TBytesView Data) const override;
};

class TJPEGImage : public TImageFileGraphic {
    QMT_DECLARE_CLASS(TJPEGImage)
protected:
    gfx::TDecodedImage Decode(gfx::TBytesView Data) const override;
};

// An icon file shows its largest entry; icons are always transparent.
class TIcon : public TImageFileGraphic {
    QMT_DECLARE_CLASS(TIcon)
public:
    TIcon() { FTransparent = true; }

protected:
    gfx::TDecodedImage Decode(gfx::TBytesView Data) const override;
    int32_t ShownFrame() const override { return FLargest; }
    void Loaded() override;

private:
    int32_t FLargest = 0;
};

// Frame delays are kept in hundredths of a second; a frame without one (or
// with 0) lasts GIFDefaultDelay, and each hundredth is GIFDelayExp ms.
constexpr int32_t GIFDefaultDelay = 10;
constexpr int32_t GIFDelayExp = 10;

// A GIF picture and its frames. With Animate on, a picture of more than one
// frame moves from frame to frame on the clock, each shown for its delay at
// AnimationSpeed, looping, and fires OnChange at each change.
class TGIFImage : public TImageFileGraphic {
    QMT_DECLARE_CLASS(TGIFImage)
public:
    TGIFImage();
    ~TGIFImage() override;

    int32_t FrameCount() const { return int32_t(FImage.Frames.size()); }
    // The delay stored for frame Index in hundredths of a second (0: none);
    // 0 outside the frames.
    int32_t FrameDelay(int32_t Index) const;
    // How long frame Index shows when animated, in ms: its delay (or
    // GIFDefaultDelay) x GIFDelayExp x 100 / AnimationSpeed.
    int32_t FrameDuration(int32_t Index) const;
    // The frame shown now.
    int32_t CurrentFrame() const { return FCurrent; }
    // The whole picture as it shows at frame Index; nil outside the frames.
    gfx::TImageSurface* Frame(int32_t Index) const;

    bool Animate() const { return FAnimate; }
    void SetAnimate(bool Value);
    // Percent of the stored speed, 0 .. 1000 (clamped); 0 holds the frame.
    int32_t AnimationSpeed() const { return FAnimationSpeed; }
    void SetAnimationSpeed(int32_t Value);

protected:
    gfx::TDecodedImage Decode(gfx::TBytesView Data) const override;
    int32_t ShownFrame() const override { return FCurrent; }
    void Loaded() override;

private:
    // Starts, retimes or stops the timer for the frame shown now.
    void UpdateTimer();
    void NextFrame();

    bool FAnimate = false;
    int32_t FAnimationSpeed = 100;
    int32_t FCurrent = 0;
    std::unique_ptr<TTimer> FTimer;
};

}  // namespace qmt::vcl
