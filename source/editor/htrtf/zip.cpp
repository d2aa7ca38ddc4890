// The ZIP container reader: central directory, entries by name, stored and
// deflated data (through zlib), with limits against archive bombs.
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include "htrtf.h"
#include "rtl/codepages.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(TXZDecompressionStream, TCustomZStream)
QMT_IMPLEMENT_CLASS(TZipFile, TObject)

namespace {

// Signatures are compared after a little-endian read, so this one stands in the file as the bytes
// 50 4B 01 02.
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr int32_t kInflateBufferSize = 65536;
// Up to 1 MiB of output the compression ratio is not tested, since small repetitive data may well
// shrink a great deal.
constexpr int64_t kRatioFreeOutput = int64_t{1} << 20;

[[noreturn]] void ZipError(const char16_t* Message) { throw EZipException(UString(Message)); }

[[noreturn]] void SizeLimit() { ZipError(u"ZIP entry exceeds the size limit"); }

// Little-endian fields taken one after the other from a record.
class TFieldReader {
public:
    // The reader does not know the length of the record: the caller must have filled all the bytes
    // that it takes.
    explicit TFieldReader(const uint8_t* Data) : P(Data) {}
    uint16_t U16() {
        const uint16_t v = static_cast<uint16_t>(P[0] | (P[1] << 8));
        P += 2;
        return v;
    }
    uint32_t U32() {
        // The bytes are widened before the shift, because a byte from 0x80 up shifted by 24 would
        // not fit a signed int.
        const uint32_t v = uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
        P += 4;
        return v;
    }

private:
    const uint8_t* P;
};

UString EntryName(const TZipHeader& Header) {
    return AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(Header.FileName.data()), Header.FileName.size()),
                         CP_ACP);
}

}  // namespace

// --- TXZDecompressionStream

TXZDecompressionStream::TXZDecompressionStream(TStream* Source, int32_t WindowBits)
    : TCustomZStream(Source), FZStream(new z_stream), FBuffer(kInflateBufferSize), FStream(Source) {
    // Zeroed allocator fields make zlib use its own allocation functions, so this must come before
    // inflateInit2.
    std::memset(FZStream.get(), 0, sizeof(z_stream));
    FZStream->next_in = FBuffer.data();
    FZStream->avail_in = 0;
    // The place of the next read is remembered, since others may move the source between two calls
    // of Read.
    FStreamPos = FStream->Position();
    const int r = inflateInit2(FZStream.get(), WindowBits);
    if (r != Z_OK) {
        FZStream.reset();
        throw EZDecompressionError(ZLibErrorMessage(r));
    }
}

TXZDecompressionStream::~TXZDecompressionStream() {
    if (FZStream) inflateEnd(FZStream.get());
}

// Counts what inflate has consumed, not what was read ahead into the buffer, so it can serve to
// measure the compression ratio.
int64_t TXZDecompressionStream::SourceUsed() const { return static_cast<int64_t>(FZStream->total_in); }

int32_t TXZDecompressionStream::Write(const void*, int32_t) { return 0; }

// Inflates until Count bytes are there, the deflate stream ends or the source runs dry. The last
// two both give a short count; Finished tells them apart.
int32_t TXZDecompressionStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0) return 0;
    z_stream& z = *FZStream;
    z.next_out = static_cast<Bytef*>(Buffer);
    z.avail_out = static_cast<uInt>(Count);
    if (FStream->Position() != FStreamPos) FStream->SetPosition(FStreamPos);
    while (z.avail_out > 0 && !FFinished) {
        if (z.avail_in == 0) {
            int32_t want = kInflateBufferSize;
            // A negative FSourceLeft means no limit. Otherwise the source is not read beyond the
            // bytes that remain.
            if (FSourceLeft >= 0) want = static_cast<int32_t>(std::min<int64_t>(want, FSourceLeft));
            const int32_t got = want > 0 ? FStream->Read(FBuffer.data(), want) : 0;
            // No error is raised for missing input here; ReadEntryData finds it by the short
            // result or the unfinished stream.
            if (got <= 0) break;
            if (FSourceLeft >= 0) FSourceLeft -= got;
            FStreamPos = FStream->Position();
            z.next_in = FBuffer.data();
            z.avail_in = static_cast<uInt>(got);
            Progress();
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            FFinished = true;
        } else if (r < 0 && r != Z_BUF_ERROR) {
            // Z_BUF_ERROR is let through, as it only says that this call could not go on; with the
            // input used up, the next turn of the loop refills it.
            throw EZDecompressionError(ZLibErrorMessage(r));
        } else if (r == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) {
            throw EZDecompressionError(ZLibErrorMessage(Z_DATA_ERROR));  // no progress possible
        }
    }
    if (FFinished && z.avail_in > 0) {
        // Input past the end of the deflate stream belongs to what follows it.
        FStreamPos -= z.avail_in;
        // If 65536 bytes were read and inflate used 100 of them, the source goes back by 65436, to
        // the first byte after the deflate data.
        FStream->SetPosition(FStreamPos);
        if (FSourceLeft >= 0) FSourceLeft += z.avail_in;
        z.avail_in = 0;
    }
    const int32_t produced = Count - static_cast<int32_t>(z.avail_out);
    FProduced += produced;
    return produced;
}

// --- TZipFile

void TZipFile::ReadExact(void* Buffer, int64_t Count) {
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // Stream reads take a 32-bit count, so large requests go in pieces of at most 1 GiB. A
        // short read throws, and callers may rely on a full buffer.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, int64_t{1} << 30));
        if (FStream->Read(p, n) != n) ZipError(u"Error reading ZIP archive");
        p += n;
        Count -= n;
    }
}

// Searches backwards from the end of the stream for the end record, then fills End and the archive
// comment. Returns false when no signature is found.
bool TZipFile::FindHeaderEnd(TZipHeaderEnd& End) {
    const int64_t size = FStream->Size();
    // The search goes back at most 65535 bytes and not beyond the point where the archive starts.
    const int64_t window = std::min<int64_t>(0xFFFF, size - FStartFileData);
    uint8_t buffer[1027];
    for (int64_t distance = 4; distance < window;) {
        // Each step goes back 1023 bytes but reads 1027, so neighbouring blocks overlap by four
        // and a signature across their border is still found. With 5000 bytes the first block
        // starts at 3973 and the second at 2950, which ends after 3976.
        distance = std::min<int64_t>(distance + 1023, window);
        const int64_t pos = size - distance;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(1027, size - pos));
        FStream->SetPosition(pos);
        ReadExact(buffer, n);
        // Going down through the block makes the signature nearest the end win.
        for (int32_t i = n - 4; i >= 0; --i) {
            if (buffer[i] != 0x50 || buffer[i + 1] != 0x4B || buffer[i + 2] != 0x05 || buffer[i + 3] != 0x06) continue;
            // The record and the comment come from the stream, wherever the buffer ended.
            const int64_t record = pos + i + 4;
            // The fixed fields after the signature take 18 bytes.
            if (size - record < 18) ZipError(u"Error locating header end");
            uint8_t fields[18];
            FStream->SetPosition(record);
            ReadExact(fields, 18);
            TFieldReader f(fields);
            End.DiskNumber = f.U16();
            End.CentralDirStartDisk = f.U16();
            End.NumEntriesThisDisk = f.U16();
            End.CentralDirEntries = f.U16();
            End.CentralDirSize = f.U32();
            End.CentralDirOffset = f.U32();
            End.CommentLength = f.U16();
            FComment.assign(End.CommentLength, 0);
            if (End.CommentLength) ReadExact(FComment.data(), End.CommentLength);
            return true;
        }
    }
    return false;
}

// Reads the directory into Files and the name index. The stream pointer is kept for Read, so the
// stream must outlive the use of the entries. A stream with nothing left in it gives an empty
// archive, not an error.
void TZipFile::Open(TStream* ZipStream) {
    FStream = ZipStream;
    FStartFileData = FStream->Position();
    Files.clear();
    FComment.clear();
    FNameIndex.clear();
    FTotalRead = 0;
    if (FStream->Size() - FStartFileData <= 0) return;
    TZipHeaderEnd end;
    if (!FindHeaderEnd(end)) ZipError(u"Error locating header end");
    // Offsets count from where the archive starts in the stream.
    FEndFileData = FStartFileData + end.CentralDirOffset;
    FStream->SetPosition(FEndFileData);
    Files.reserve(end.CentralDirEntries);
    for (uint32_t i = 0; i < end.CentralDirEntries; ++i) {
        uint8_t fixed[46];
        ReadExact(fixed, 4);
        TFieldReader f(fixed);
        if (f.U32() != kCentralSignature) ZipError(u"Invalid header");
        // The reader f already stands behind the signature in the same buffer, so it goes on with
        // the fields filled in here.
        ReadExact(fixed + 4, 42);
        TZipHeader h;
        h.MadeByVersion = f.U16();
        h.RequiredVersion = f.U16();
        h.Flag = f.U16();
        h.CompressionMethod = f.U16();
        h.ModifiedDateTime = f.U32();
        h.CRC32 = f.U32();
        h.CompressedSize = f.U32();
        h.UncompressedSize = f.U32();
        h.FileNameLength = f.U16();
        h.ExtraFieldLength = f.U16();
        h.FileCommentLength = f.U16();
        h.DiskNumberStart = f.U16();
        h.InternalAttributes = f.U16();
        h.ExternalAttributes = f.U32();
        h.LocalHeaderOffset = f.U32();
        h.FileName.resize(h.FileNameLength);
        h.ExtraField.resize(h.ExtraFieldLength);
        h.FileComment.resize(h.FileCommentLength);
        // The three variable parts follow the fixed record in this order, and reading them all
        // brings the stream to the next record.
        ReadExact(h.FileName.data(), h.FileNameLength);
        ReadExact(h.ExtraField.data(), h.ExtraFieldLength);
        ReadExact(h.FileComment.data(), h.FileCommentLength);
        // Of names that differ only in case, emplace keeps the first. The index is the place the
        // header is about to get, so this has to come before push_back, which also moves h away.
        FNameIndex.emplace(LowerCase(EntryName(h)), static_cast<int32_t>(Files.size()));
        Files.push_back(std::move(h));
    }
}

// Finds names without regard to case and gives -1 for an unknown one.
int32_t TZipFile::Indexof(const UString& FileName) const {
    auto it = FNameIndex.find(LowerCase(FileName));
    return it == FNameIndex.end() ? -1 : it->second;
}

// Reads an entry's content from Data, either the archive stream itself or an inflater over it, and
// throws when a limit is passed or data is missing.
void TZipFile::ReadEntryData(const TZipHeader& Header, TStream* Data, bool Deflated, TBytes& Bytes) {
    // Sizes a header claims bound the reading; memory grows only with data that arrives.
    const bool sizeFollows = (Header.Flag & 0x0008) != 0;
    const int64_t expected = Deflated ? Header.UncompressedSize : Header.CompressedSize;
    if (expected > MaxEntrySize) SizeLimit();
    auto* inflater = dynamic_cast<TXZDecompressionStream*>(Data);
    const bool toEnd = Deflated && sizeFollows;
    // One byte more than allowed is asked for, so an entry that is too long is seen to pass
    // MaxEntrySize instead of being cut there unnoticed.
    const int64_t limit = toEnd ? MaxEntrySize + 1 : expected;
    int64_t have = 0;
    while (have < limit) {
        // The buffer starts at 4096 bytes and doubles: 4096, 8192, 16384. A header that claims a
        // huge size costs little memory when little data follows.
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(limit - have, std::max<int64_t>(4096, have)));
        Bytes.resize(static_cast<size_t>(have + chunk));
        int32_t got = 0;
        while (got < chunk) {
            const int32_t n = Data->Read(Bytes.data() + have + got, chunk - got);
            if (n <= 0) break;
            got += n;
        }
        have += got;
        if (have > MaxEntrySize || FTotalRead + have > MaxTotalSize) SizeLimit();
        // The ratio is tested after each chunk, so inflating stops soon after it is exceeded. The
        // lower bound of 1 stands in while no input has been counted.
        if (inflater && have > kRatioFreeOutput && have > int64_t{MaxRatio} * std::max<int64_t>(1, inflater->SourceUsed()))
            SizeLimit();
        if (got < chunk) break;
    }
    Bytes.resize(static_cast<size_t>(have));
    // When read to the end, the deflate stream must have reached its end mark; otherwise all the
    // expected bytes must have come.
    if (toEnd ? !inflater->Finished() : have < expected) ZipError(u"Error reading ZIP archive");
    // The total runs over all reads since Open, so reading the same entry twice counts twice
    // towards MaxTotalSize.
    FTotalRead += have;
}

// Finds the entry, steps over its local header, reads the data and checks its CRC. The checks come
// after Bytes is filled, so on an exception its content must not be used.
void TZipFile::Read(const UString& FileName, TBytes& Bytes) {
    Bytes.clear();
    const int32_t index = Indexof(FileName);
    if (index < 0 || index >= static_cast<int32_t>(Files.size())) ZipError(u"File not found");
    const TZipHeader& h = Files[static_cast<size_t>(index)];

    FStream->SetPosition(FStartFileData + h.LocalHeaderOffset);
    uint8_t local[30];
    ReadExact(local, 4);
    TFieldReader f(local);
    if (f.U32() != kLocalSignature) ZipError(u"Invalid local header");
    ReadExact(local + 4, 26);
    f.U16();  // version needed
    f.U16();  // flags: the central directory's are used
    f.U16();  // method
    f.U32();  // time and date
    f.U32();  // CRC-32
    f.U32();  // sizes
    f.U32();
    // The lengths are taken from the local header, because its extra field may differ in length
    // from the one in the central directory.
    const uint16_t nameLength = f.U16();
    const uint16_t extraLength = f.U16();
    FStream->Seek(int64_t{nameLength} + extraLength, soCurrent);

    if (h.CompressionMethod == 0) {
        ReadEntryData(h, FStream, false, Bytes);
    } else {
        // Negative window bits tell zlib that this is raw deflate data without a zlib header, as
        // ZIP stores it.
        TXZDecompressionStream inflater(FStream, -15);
        inflater.SetSourceLimit(h.CompressedSize);  // never past the entry's data
        ReadEntryData(h, &inflater, true, Bytes);
    }
    // The checksum covers the uncompressed bytes and is compared with the one from the central
    // directory.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), Bytes.data(), static_cast<uInt>(Bytes.size()));
    if (static_cast<uint32_t>(crc) != h.CRC32) ZipError(u"ZIP entry CRC mismatch");
}

}  // namespace qmt
