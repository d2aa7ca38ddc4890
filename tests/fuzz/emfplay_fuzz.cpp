// Enhanced metafile bytes from anywhere: taken in, enumerated and played
// onto a small image. Damaged records end playback; nothing reads outside.
#include <cstdint>
#include "gdi/metafile.h"
#include "gfx/surface.h"

using namespace qmt;

namespace {

int32_t Visit(gdi::HDC, void*, gdi::ENHMETARECORD* Record, int32_t, gdi::LPARAM Data) {
    *reinterpret_cast<uint32_t*>(Data) += Record->iType;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    gdi::HENHMETAFILE meta = gdi::SetEnhMetaFileBits(gdi::UINT(std::min<size_t>(Size, UINT32_MAX)), Data);
    if (!meta) return 0;
    uint32_t sum = 0;
    gdi::EnumEnhMetaFile(nullptr, meta, Visit, gdi::LPARAM(&sum), nullptr);
    // One target for every input, cleared each time.
    static gfx::TImageSurface image(64, 64);
    image.Clear();
    gfx::TContext c(image);
    gdi::PlayEnhMetaFileOn(c, meta, {0, 0, 64, 64});
    gdi::DeleteEnhMetaFile(meta);
    return 0;
}
