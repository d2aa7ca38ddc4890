/*
 * Implements byte streams over growable memory and over POSIX file descriptors behind one
 * interface. Concrete classes supply Read, Write and Seek, and the base class builds sizing,
 * exact-length transfers and copying on those three. Memory streams share one byte block and one
 * position, which may lie outside the block until a transfer checks it. String streams convert
 * text to and from that block through an encoding. The file stream opens its descriptor in the
 * constructor and closes it in the destructor, while the plain handle stream only borrows one.
 */
#include "streams.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TStream, TObject)
QMT_IMPLEMENT_CLASS(TMemoryStream, TStream)
QMT_IMPLEMENT_CLASS(TBytesStream, TMemoryStream)
QMT_IMPLEMENT_CLASS(TStringStream, TBytesStream)
QMT_IMPLEMENT_CLASS(THandleStream, TStream)
QMT_IMPLEMENT_CLASS(TFileStream, THandleStream)

namespace {

[[noreturn]] void RaiseArgumentOutOfRange() { throw EArgumentOutOfRangeException("Argument out of range"); }

// Negatives are rejected before the casts, which would turn them into huge sizes. The sum is taken
// as size_t because two large int32_t values could overflow. With size 10 and offset 8, count 2
// passes and count 3 raises; offset 10 with count 0 passes.
void CheckRange(size_t size, int32_t offset, int32_t count) {
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > size)
        RaiseArgumentOutOfRange();
}

}  // namespace

// --- TStream

int64_t TStream::Size() {
    // Measures by seeking to the end and back, so the stream must be seekable; the caller's
    // position is restored.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

// Fills part of an array that must already be large enough, since the array is not resized here. A
// count of 0 returns before the data pointer is used.
int32_t TStream::Read(TBytes& buffer, int32_t offset, int32_t count) {
    CheckRange(buffer.size(), offset, count);
    return count ? Read(buffer.data() + offset, count) : 0;
}

int32_t TStream::Write(const TBytes& buffer, int32_t offset, int32_t count) {
    CheckRange(buffer.size(), offset, count);
    return count ? Write(buffer.data() + offset, count) : 0;
}

// Short transfers are retried, so that pipes and partial reads still fill the buffer.
void TStream::ReadBuffer(void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        int32_t n = Read(static_cast<uint8_t*>(buffer) + done, count - done);
        // A return of 0 means end or failure, and retrying on it could loop forever. Bytes already
        // moved stay consumed when this raises.
        if (n <= 0) throw EReadError("Stream read error");
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        int32_t n = Write(static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n <= 0) throw EWriteError("Stream write error");
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
    constexpr int64_t MaxBufSize = 0xF000;
    if (count <= 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    const int64_t result = count;
    // The buffer is no larger than the copy needs. For count 100000 it holds 61440 bytes, and the
    // loop moves 61440 and then 38560. An empty source gives count 0, skips the loop and returns
    // 0.
    TBytes buffer(static_cast<size_t>(std::min(count, MaxBufSize)));
    while (count > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

// --- TMemoryStream

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    const int64_t size = Size();
    // Seek accepts positions before the start or past the end, so they are caught here. With 10
    // bytes and position 8, asking for 5 returns 2.
    if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - FPosition));
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    // The last test keeps FPosition + count from overflowing in the next line.
    if (count <= 0 || FPosition < 0 || FPosition > std::numeric_limits<int64_t>::max() - count) return 0;
    const int64_t end = FPosition + count;
    if (end > Size()) FData.resize(static_cast<size_t>(end));  // a gap after a seek past the end reads as zeros
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soCurrent ? FPosition : (origin == soEnd ? Size() : 0);
    int64_t pos = 0;
    // Only arithmetic overflow is refused; a negative or far position is stored as it is, and
    // memory grows only when something is written there.
    if (__builtin_add_overflow(base, offset, &pos)) RaiseArgumentOutOfRange();
    return FPosition = pos;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) RaiseArgumentOutOfRange();
    FData.resize(static_cast<size_t>(newSize));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
    // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
    TBytes().swap(FData);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
    stream->SetPosition(0);
    const int64_t count = stream->Size();
    if (count > std::numeric_limits<int32_t>::max()) throw EReadError("Stream read error");
    // Reading into a separate array keeps the old content intact if the read raises.
    TBytes data(static_cast<size_t>(count));
    stream->ReadBuffer(data.data(), static_cast<int32_t>(count));
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const UString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TMemoryStream::SaveToStream(TStream* stream) {
    if (!FData.empty()) stream->WriteBuffer(FData.data(), static_cast<int32_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const UString& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

// --- TBytesStream, TStringStream

TBytesStream::TBytesStream(TBytes bytes) { FData = std::move(bytes); }

TStringStream::TStringStream(const UString& text, const TEncoding* encoding)
    : FEncoding(encoding ? encoding : TEncoding::Default()) {
    // Filled in the body because FEncoding has to be set first. The position stays 0, so a
    // WriteString right after construction overwrites the text from its start.
    FData = FEncoding->GetBytes(text);
}

TStringStream::TStringStream(TBytes bytes, const TEncoding* encoding)
    : TBytesStream(std::move(bytes)), FEncoding(encoding ? encoding : TEncoding::Default()) {}

UString TStringStream::ReadString(int32_t count) {
    const int64_t available = std::max<int64_t>(0, Size() - std::max<int64_t>(FPosition, 0));
    // The count is in bytes, not characters, and is clamped before allocating. With 10 bytes,
    // position 4 and count 20, the array gets 6 bytes; a negative count gives an empty string.
    TBytes bytes(static_cast<size_t>(std::clamp<int64_t>(count, 0, available)));
    int32_t n = Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return FEncoding->GetString(bytes.data(), static_cast<size_t>(std::max(n, 0)));
}

void TStringStream::WriteString(const UString& text) {
    TBytes bytes = FEncoding->GetBytes(text);
    WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// --- THandleStream

int32_t THandleStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    // A signal can interrupt the call before any data moves, and that is retried rather than taken
    // for a failure.
    do n = ::read(FHandle, buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    // Errors come back as 0, the same as end of file; ReadBuffer turns either into EReadError.
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    do n = ::write(FHandle, buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Indexed by TSeekOrigin, so the entries must keep the order of that enum.
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return ::lseek(FHandle, offset, whence[origin]);
}

void THandleStream::SetSize(int64_t newSize) {
    // ftruncate does not move the file offset, so this seek is what leaves the position at the new
    // end.
    Seek(newSize, soBeginning);
    if (::ftruncate(FHandle, newSize) != 0) RaiseLastOSError(errno);
}

// --- TFileStream

namespace {

// Returns the descriptor, or minus the errno value.
int OpenFile(const std::string& path, uint16_t mode, uint32_t rights) {
    // An embedded NUL would silently name another file.
    if (path.find('\0') != std::string::npos) return -EINVAL;
    // Keeps the descriptor from leaking into programs started with exec.
    int flags = O_CLOEXEC;
    // Compares all the bits of fmCreate, so a mode with only some of them set is still treated as
    // an open.
    if ((mode & fmCreate) == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        if (mode & fmExclusive) flags |= O_EXCL;
    } else {
        // The low two bits select the access, so share flags drop out: fmOpenReadWrite |
        // fmShareDenyNone is 0x0042, and & 3 leaves 2. The value 3 names no access mode.
        switch (mode & 3) {
            case fmOpenRead: flags |= O_RDONLY; break;
            case fmOpenWrite: flags |= O_WRONLY; break;
            case fmOpenReadWrite: flags |= O_RDWR; break;
            default: return -EINVAL;
        }
    }
    int fd;
    do fd = ::open(path.c_str(), flags, static_cast<mode_t>(rights));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -errno;
    // A directory opens for reading but reads nothing: refuse it here instead.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    return fd;
}

}  // namespace

TFileStream::TFileStream(const UString& fileName, uint16_t mode, uint32_t rights)
    : THandleStream(OpenFile(Utf16ToUtf8(fileName), mode, rights)), FFileName(fileName) {
    // On failure FHandle holds minus the errno value for a moment; it is turned into a message and
    // then reset to -1 before raising.
    if (FHandle >= 0) return;
    const UString osMessage = SysErrorMessage(-FHandle);
    FHandle = -1;
    if ((mode & fmCreate) == fmCreate)
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + osMessage);
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + osMessage);
}

TFileStream::~TFileStream() {
    // The base class does not close the descriptor, so this is where it is released.
    if (FHandle >= 0) ::close(FHandle);
}

}  // namespace qmt::rtl
