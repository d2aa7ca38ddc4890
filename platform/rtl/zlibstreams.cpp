/*
 * Turns zlib codes into text and gives zlib streams a base that accepts no bytes and seeks only to
 * report its position.
 */
#include "zlibstreams.h"
#include <zlib.h>

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TCustomZStream, TStream)

UString ZLibErrorMessage(int Code) { return Utf8ToUtf16(zError(Code)); }

int32_t TCustomZStream::Write(const void*, int32_t) { return 0; }

int64_t TCustomZStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (Offset == 0 && Origin == soCurrent) return FProduced;
    throw EZDecompressionError(u"Invalid stream operation");
}

}  // namespace qmt::rtl
