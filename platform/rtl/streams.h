// Byte streams: the abstract stream, memory, byte-array, string and file streams.
#pragma once
#include <cstdint>
#include "encoding.h"
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
    QMT_DECLARE_CLASS(TStream)
public:
    // Read and Write move up to count bytes and return how many moved (0 at
    // the end or on failure; a negative count moves nothing).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);

    int32_t Read(TBytes& buffer, int32_t offset, int32_t count);
    int32_t Write(const TBytes& buffer, int32_t offset, int32_t count);
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source's position; count 0 copies the whole source
    // from its beginning. Returns the bytes copied.
    int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over one growable block of memory.
class TMemoryStream : public TStream {
    QMT_DECLARE_CLASS(TMemoryStream)
public:
    TMemoryStream() = default;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    using TStream::Read;
    using TStream::Write;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    // The bytes, Size() of them.
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    void Clear();
    // Replace the content by everything of the stream or file, position 0.
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const UString& fileName);
    // Write the whole content, whatever the position.
    void SaveToStream(TStream* stream);
    void SaveToFile(const UString& fileName);

protected:
    TBytes FData;
    int64_t FPosition = 0;
};

// A memory stream whose content is reachable as a byte array.
class TBytesStream : public TMemoryStream {
    QMT_DECLARE_CLASS(TBytesStream)
public:
    TBytesStream() = default;
    explicit TBytesStream(TBytes bytes);
    // Exactly Size() bytes.
    const TBytes& Bytes() const { return FData; }
};

// Text held as bytes in an encoding (Default when none is given).
class TStringStream : public TBytesStream {
    QMT_DECLARE_CLASS(TStringStream)
public:
    TStringStream() : TStringStream(UString()) {}
    explicit TStringStream(const UString& text, const TEncoding* encoding = nullptr);
    explicit TStringStream(TBytes bytes, const TEncoding* encoding = nullptr);

    UString DataString() const { return FEncoding->GetString(FData); }
    const TEncoding* Encoding() const { return FEncoding; }
    // Reads count bytes from the position and decodes them.
    UString ReadString(int32_t count);
    // Encodes the text and writes it at the position.
    void WriteString(const UString& text);

private:
    const TEncoding* FEncoding = nullptr;
};

// File open modes: fmCreate, or one access mode plus share flags (accepted
// and ignored here). fmExclusive with fmCreate fails when the file exists.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmExclusive = 0x0004;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over an operating-system file descriptor.
class THandleStream : public TStream {
    QMT_DECLARE_CLASS(THandleStream)
public:
    explicit THandleStream(int handle) : FHandle(handle) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    using TStream::Read;
    using TStream::Write;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Raises EOSError when the file cannot be resized.
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }

protected:
    int FHandle = -1;
};

class TFileStream : public THandleStream {
    QMT_DECLARE_CLASS(TFileStream)
public:
    // Raises EFCreateError "Cannot create file \"%s\". %s" or
    // EFOpenError "Cannot open file \"%s\". %s" with the OS message.
    TFileStream(const UString& fileName, uint16_t mode, uint32_t rights = 0666);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const UString& FileName() const { return FFileName; }

private:
    UString FFileName;
};

}  // namespace qmt::rtl
