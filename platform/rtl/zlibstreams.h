// The base of the zlib streams and their errors; the streams themselves keep
// zlib's state, so that only they include zlib.
#pragma once
#include <cstdint>
#include "exceptions.h"
#include "lists.h"
#include "streams.h"

namespace qmt::rtl {

QMT_DECLARE_EXCEPTION(EZLibError, Exception);
QMT_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// zlib's own message for a result code ("data error", "stream error", ...).
UString ZLibErrorMessage(int Code);

// A read-only stream that produces its bytes from a source stream (not
// owned). Writing writes nothing; only the current position can be asked for.
class TCustomZStream : public TStream {
    QMT_DECLARE_CLASS(TCustomZStream)
public:
    explicit TCustomZStream(TStream* Source) : FStrm(Source) {}

    int32_t Write(const void* Buffer, int32_t Count) override;
    using TStream::Write;
    // Raises EZDecompressionError "Invalid stream operation" for anything but
    // asking for the position.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Fired each time more source data has been taken in.
    TNotifyEvent OnProgress;

protected:
    void Progress() {
        if (OnProgress) OnProgress(this);
    }
    TStream* FStrm = nullptr;
    int64_t FProduced = 0;  // bytes handed out by Read
};

}  // namespace qmt::rtl
