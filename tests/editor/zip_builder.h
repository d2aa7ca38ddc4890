// Builds ZIP archives byte by byte for the tests, so that every field can be
// made as wrong as a test needs.
#pragma once
#include <zlib.h>
#include <cstdint>
#include <string>
#include <vector>

namespace qmt::test {

// Entry specs are collected in order and turned into one archive in memory. Building writes a
// local header and data for each entry to the output while a second string gathers the matching
// central records; that string and the end record are appended last. Claimed values replace only
// the header numbers, never the data. Building changes no state, so it can be repeated or
// continued with more entries.
struct TZipEntrySpec {
    std::string Name;
    std::string Data;  // uncompressed
    bool Deflate = false;
    bool SizesFollow = false;  // flag bit 3, with a data descriptor after the data
    // Values written instead of the true ones when set.
    int64_t ClaimedSize = -1;  // uncompressed size, in both headers
    // Negative means unset, so 0 can be claimed as well; the wider type leaves room for the full
    // 32-bit range.
    int64_t ClaimedCrc = -1;
    // Checksum and uncompressed size still come from Data, and Deflate still sets the method
    // field.
    std::string Compressed;  // written as the data when not empty
};

inline std::string DeflateRaw(const std::string& Data) {
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream z{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, as ZIP
    // requires.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound makes room for the whole result, so a single Z_FINISH call completes it.
    std::string out(deflateBound(&z, static_cast<uLong>(Data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class TZipBuilder {
public:
    void Add(const TZipEntrySpec& Entry) { FEntries.push_back(Entry); }
    // Compresses by default, unlike a plain spec, whose Deflate starts as false.
    void Add(const std::string& Name, const std::string& Data, bool Deflate = true) {
        TZipEntrySpec e;
        e.Name = Name;
        e.Data = Data;
        e.Deflate = Deflate;
        Add(e);
    }
    std::string Comment;

    std::string Build() const {
        std::string out, central;
        for (const TZipEntrySpec& e : FEntries) {
            const std::string payload = !e.Compressed.empty() ? e.Compressed : e.Deflate ? DeflateRaw(e.Data) : e.Data;
            const uint32_t crc = e.ClaimedCrc >= 0 ? uint32_t(e.ClaimedCrc)
                                                   : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()),
                                                                    static_cast<uInt>(e.Data.size())));
            const uint32_t size = e.ClaimedSize >= 0 ? uint32_t(e.ClaimedSize) : uint32_t(e.Data.size());
            const uint16_t flag = e.SizesFollow ? 8 : 0;
            const uint16_t method = e.Deflate ? 8 : 0;
            // Taken before the header is written, because the central record must point at its
            // first byte.
            const uint32_t offset = uint32_t(out.size());
            U32(out, 0x04034B50);
            U16(out, 20);
            U16(out, flag);
            U16(out, method);
            U32(out, 0);
            // With sizes following, these three fields are zero here, and the true or claimed
            // values go to the descriptor and the central record.
            U32(out, e.SizesFollow ? 0 : crc);
            U32(out, e.SizesFollow ? 0 : uint32_t(payload.size()));
            U32(out, e.SizesFollow ? 0 : size);
            U16(out, uint16_t(e.Name.size()));
            U16(out, 0);
            out += e.Name;
            out += payload;
            if (e.SizesFollow) {
                U32(out, 0x08074B50);
                U32(out, crc);
                U32(out, uint32_t(payload.size()));
                U32(out, size);
            }
            U32(central, 0x02014B50);
            U16(central, 20);
            U16(central, 20);
            U16(central, flag);
            U16(central, method);
            U32(central, 0);
            U32(central, crc);
            U32(central, uint32_t(payload.size()));
            U32(central, size);
            U16(central, uint16_t(e.Name.size()));
            U16(central, 0);
            U16(central, 0);
            U16(central, 0);
            U16(central, 0);
            U32(central, 0);
            U32(central, offset);
            central += e.Name;
        }
        // For one stored entry "a" holding "hi", this is 30 + 1 + 2 = 33; the central part takes
        // 47 bytes and the end record 22, 102 in all.
        const uint32_t centralOffset = uint32_t(out.size());
        out += central;
        U32(out, 0x06054B50);
        U16(out, 0);
        U16(out, 0);
        U16(out, uint16_t(FEntries.size()));
        U16(out, uint16_t(FEntries.size()));
        U32(out, uint32_t(central.size()));
        U32(out, centralOffset);
        U16(out, uint16_t(Comment.size()));
        out += Comment;
        return out;
    }

private:
    // Low byte first, so 0x04034B50 comes out as 50 4B 03 04.
    static void U16(std::string& s, uint16_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    }
    static void U32(std::string& s, uint32_t v) {
        U16(s, uint16_t(v & 0xFFFF));
        U16(s, uint16_t(v >> 16));
    }
    std::vector<TZipEntrySpec> FEntries;
};

}  // namespace qmt::test
