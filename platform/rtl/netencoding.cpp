/*
 * Turns bytes into Base64 text and back. The encoders pass their input to EncodeRaw, which makes
 * both the characters and the line breaks; the decoders share DecodeRaw, a template over the
 * character and container types. Decoding takes no notice of an object's line settings, so text
 * from one object can be read by another as long as the separator is white space.
 */
#include "netencoding.h"
#include <type_traits>

namespace qmt::rtl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet characters, -1 for white space, -2 for anything else.
int DecodeValue(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return -1;
    return -2;
}

}  // namespace

// A negative width is stored as 0, which EncodeRaw takes to mean no line breaks.
TBase64Encoding::TBase64Encoding(int32_t CharsPerLine, std::string LineSeparator)
    : FCharsPerLine(CharsPerLine < 0 ? 0 : CharsPerLine), FLineSeparator(std::move(LineSeparator)) {}

const TBase64Encoding& TBase64Encoding::Base64() {
    static const TBase64Encoding e(76, "\r\n");
    return e;
}

const TBase64Encoding& TBase64Encoding::Base64String() {
    static const TBase64Encoding e(0, "");
    return e;
}

std::string TBase64Encoding::EncodeRaw(const uint8_t* Data, size_t Size) const {
    std::string r;
    const size_t chars = (Size + 2) / 3 * 4;
    // An upper bound: 57 bytes at 76 per line give 76 characters and room for one separator,
    // though none is written.
    r.reserve(chars + (FCharsPerLine > 0 ? chars / static_cast<size_t>(FCharsPerLine) * FLineSeparator.size() : 0));
    size_t lineLen = 0;
    // The separator goes in just before the character that would overflow the line, so a text that
    // ends on a full line gets no trailing separator.
    auto put = [&](char c) {
        if (FCharsPerLine > 0 && lineLen == static_cast<size_t>(FCharsPerLine)) {
            r += FLineSeparator;
            lineLen = 0;
        }
        r.push_back(c);
        ++lineLen;
    };
    size_t i = 0;
    for (; i + 3 <= Size; i += 3) {
        const uint32_t v = (uint32_t{Data[i]} << 16) | (uint32_t{Data[i + 1]} << 8) | Data[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    // A single byte left over still needs two characters: 0x4D gives the indexes 19 and 16, so
    // "TQ==".
    if (Size - i == 1) {
        const uint32_t v = uint32_t{Data[i]} << 16;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (Size - i == 2) {
        const uint32_t v = (uint32_t{Data[i]} << 16) | (uint32_t{Data[i + 1]} << 8);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put('=');
    }
    return r;
}

std::string TBase64Encoding::Encode(std::string_view Bytes) const {
    return EncodeRaw(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

UString TBase64Encoding::EncodeBytesToString(const void* Data, size_t Size) const {
    return Latin1ToUString(EncodeRaw(static_cast<const uint8_t*>(Data), Size));
}

UString TBase64Encoding::EncodeBytesToString(const std::vector<uint8_t>& Bytes) const {
    return EncodeBytesToString(Bytes.data(), Bytes.size());
}

template <typename Ch, typename Out>
void TBase64Encoding::DecodeRaw(const Ch* Text, size_t Size, Out& Result) {
    // The extra 2 covers unpadded input: 7 characters hold 5 bytes, and 7 / 4 * 3 is only 3.
    Result.reserve(Size / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < Size; ++i) {
        const int v = DecodeValue(static_cast<std::make_unsigned_t<Ch>>(Text[i]));
        if (v == -1) continue;
        if (v < 0) break;  // "=" padding or a foreign character ends the data
        // At most 12 bits are ever pending, so the mask drops only bits already written. For "TQ",
        // acc becomes 19 * 64 + 16 = 1232 with 12 bits; shifting out 4 gives 77, and the 4 bits
        // left over are never written.
        acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            Result.push_back(static_cast<typename Out::value_type>((acc >> bits) & 0xFF));
        }
    }
}

std::string TBase64Encoding::Decode(std::string_view Text) const {
    std::string r;
    DecodeRaw(Text.data(), Text.size(), r);
    return r;
}

std::vector<uint8_t> TBase64Encoding::DecodeStringToBytes(UStringView Text) const {
    std::vector<uint8_t> r;
    DecodeRaw(Text.data(), Text.size(), r);
    return r;
}

}  // namespace qmt::rtl
