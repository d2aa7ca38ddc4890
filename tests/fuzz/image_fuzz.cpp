// The image decoders. The first byte picks the decoder (0: by the data's own
// signature, then PNG, JPEG, GIF, BMP, ICO); the rest is the file.
#include <memory>
#include "fuzz_support.h"
#include "gfx/codecs.h"

using namespace qmt::gfx;
using qmt::fuzz::FuzzCheck;

namespace {

// Reads every pixel, so that a surface smaller than its stated size shows.
void Touch(const TImageSurface* image) {
    FuzzCheck(image != nullptr, "decoder returned no image");
    FuzzCheck(IsImageSizeAllowed(image->Width(), image->Height()), "image size beyond the limits");
    uint32_t sum = 0;
    for (int32_t y = 0; y < image->Height(); ++y) {
        const uint32_t* row = image->Row(y);
        for (int32_t x = 0; x < image->Width(); ++x) sum += row[x];
    }
    volatile uint32_t sink = sum;
    (void)sink;
}

void Touch(const TDecodedImage& d) {
    FuzzCheck(!d.Frames.empty(), "decoded image without frames");
    for (const TImageFrame& f : d.Frames) Touch(f.Image.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    const TBytesView file(Data + 1, Size - 1);
    try {
        switch (Data[0] % 6) {
            case 0: Touch(DecodeImage(file)); break;
            case 1: Touch(DecodePng(file).get()); break;
            case 2: Touch(DecodeJpeg(file).get()); break;
            case 3: Touch(DecodeGif(file)); break;
            case 4: Touch(DecodeBmp(file).get()); break;
            case 5: Touch(DecodeIco(file)); break;
        }
    } catch (const EImageError&) {
        // the decoders' one way of saying no
    }
    return 0;
}
