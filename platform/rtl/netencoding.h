// Base64 coding of the run-time library (RFC 4648 alphabet, "=" padding).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "ustring.h"

namespace qmt::rtl {

class TBase64Encoding {
public:
    // CharsPerLine 0 writes one line; otherwise LineSeparator follows every
    // CharsPerLine output characters (not after the last line).
    explicit TBase64Encoding(int32_t CharsPerLine = 76, std::string LineSeparator = "\r\n");

    // The MIME form: CR LF after every 76 characters (RFC 2045).
    static const TBase64Encoding& Base64();
    // One line without breaks, as HTTP headers and data URLs need it.
    static const TBase64Encoding& Base64String();

    std::string Encode(std::string_view Bytes) const;
    UString EncodeBytesToString(const std::vector<uint8_t>& Bytes) const;
    UString EncodeBytesToString(const void* Data, size_t Size) const;

    // White space is skipped; decoding stops at "=" or at the first character
    // outside the alphabet, keeping what was decoded before it.
    std::string Decode(std::string_view Text) const;
    std::vector<uint8_t> DecodeStringToBytes(UStringView Text) const;

    int32_t CharsPerLine() const { return FCharsPerLine; }

private:
    std::string EncodeRaw(const uint8_t* Data, size_t Size) const;
    template <typename Ch, typename Out>
    static void DecodeRaw(const Ch* Text, size_t Size, Out& Result);

    int32_t FCharsPerLine = 76;
    std::string FLineSeparator;
};

}  // namespace qmt::rtl
