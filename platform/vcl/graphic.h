// The common face of the control framework's pictures (bitmaps, metafiles,
// PNG, JPEG, GIF and icon images): a size, loading from and saving to a
// stream, and the pixels to draw.
#pragma once
#include <cstdint>
#include <vector>
#include "gfx/surface.h"
#include "rtl/exceptions.h"
#include "rtl/lists.h"
#include "rtl/object.h"
#include "rtl/streams.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

class EInvalidGraphic : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const override { return "EInvalidGraphic"; }
};

class EInvalidGraphicOperation : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const override { return "EInvalidGraphicOperation"; }
};

class TGraphic : public rtl::TObject {
    QMT_DECLARE_CLASS(TGraphic)
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    // Reads the picture from the stream's position to its end. Data that is
    // not a picture of the class raises EInvalidGraphic and leaves the
    // graphic as it was.
    virtual void LoadFromStream(rtl::TStream* Stream) = 0;
    virtual void SaveToStream(rtl::TStream* Stream) const = 0;
    void LoadFromFile(const rtl::UString& FileName);
    void SaveToFile(const rtl::UString& FileName) const;
    // The pixels the picture shows now (an animation's current frame); nil
    // when it has none: empty, or made of records rather than pixels.
    virtual gfx::TImageSurface* Pixels() { return nullptr; }

    // Whether the picture is drawn with its transparent parts left out.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }

    // After the picture shown has changed (loaded, or an animation's frame).
    rtl::TNotifyEvent OnChange;

protected:
    // The bytes from the stream's position to its end; more than a 32-bit
    // size raises EInvalidGraphic with TooLarge.
    static std::vector<uint8_t> ReadRest(rtl::TStream* Stream, const char16_t* TooLarge);
    void Changed();

    bool FTransparent = false;
};

}  // namespace qmt::vcl
