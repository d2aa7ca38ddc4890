/*
 * Checks Base64 in both directions: known vectors, every byte value, line breaking and lenient
 * decoding. Three encoders take part: one that breaks lines for MIME, one that keeps a single
 * line, and one with its own line length and separator. Text is given both as bytes and as UTF-16.
 */
#include "rtl/netencoding.h"
#include <gtest/gtest.h>
#include "support/ustring_printer.h"

using qmt::rtl::TBase64Encoding;

namespace {

struct TCodeCase {
    const char* Bytes;
    const char* Text;
};

// RFC 4648 test vectors: every padding length.
const TCodeCase kVectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64Encoding, EncodesAndDecodesTheStandardVectors) {
    for (const auto& c : kVectors) {
        EXPECT_EQ(TBase64Encoding::Base64().Encode(c.Bytes), c.Text) << c.Bytes;
        EXPECT_EQ(TBase64Encoding::Base64().Decode(c.Text), c.Bytes) << c.Text;
    }
}

TEST(Base64Encoding, CodesEveryByteValue) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    const auto text = TBase64Encoding::Base64().EncodeBytesToString(all);
    EXPECT_EQ(TBase64Encoding::Base64().DecodeStringToBytes(text), all);
    // The bytes run down from 255, so the first three are FF FE FD. They split into the sextets
    // 63, 63, 59, 61, which are written //79.
    EXPECT_EQ(text.substr(0, 4), u"//79");
}

TEST(Base64Encoding, BreaksMimeLinesAfter76CharactersOnly) {
    const std::string exact(57, 'a');  // 57 bytes give exactly 76 characters
    EXPECT_EQ(TBase64Encoding::Base64().Encode(exact).size(), 76u);
    const std::string longer(58, 'a');
    const std::string text = TBase64Encoding::Base64().Encode(longer);
    // The 58th byte makes a padded group of four on the second line, after the CR LF.
    ASSERT_EQ(text.size(), 76u + 2u + 4u);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    EXPECT_EQ(text.find('\n', 78), std::string::npos);
    EXPECT_EQ(TBase64Encoding::Base64().Decode(text), longer);
}

TEST(Base64Encoding, OneLineFormHasNoBreaks) {
    const std::string data(200, 'x');
    const std::string text = TBase64Encoding::Base64String().Encode(data);
    // 200 bytes fill 67 groups of three, the last one padded, and 67 * 4 is 268.
    EXPECT_EQ(text.size(), 268u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    // Lines break after 10 characters even inside a group of four.
    EXPECT_EQ(TBase64Encoding(10, "|").Encode("foobarfoobar"), "Zm9vYmFyZm|9vYmFy");
}

TEST(Base64Encoding, DecodingSkipsWhiteSpaceAndStopsAtForeignCharacters) {
    const TCodeCase cases[] = {
        {"foobar", " Zm9v\r\n\tYmFy \n"},
        {"foo", "Zm9v*YmFy"},       // stops at the foreign character
        {"foo", "Zm9v\xC3\xA9YmFy"},  // bytes above 127 are foreign too
        {"f", "Zg==Zm9v"},          // padding ends the data
        {"fo", "Zm8"},              // missing padding is tolerated
        {"", "Z"},                  // a lone sextet carries no byte
        {"", "="},
    };
    for (const auto& c : cases) EXPECT_EQ(TBase64Encoding::Base64().Decode(c.Text), c.Bytes) << c.Text;
    // The low byte of U+0141 is the letter A, so narrowing the character to a byte would wrongly
    // let decoding go on.
    EXPECT_EQ(TBase64Encoding::Base64().DecodeStringToBytes(u"Zm9v\u0141YmFy"), (std::vector<uint8_t>{'f', 'o', 'o'}));
}

}  // namespace
