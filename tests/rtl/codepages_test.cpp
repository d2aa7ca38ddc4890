// QMT_TEST_LABEL_THREADS (the tables are built lazily, from any thread)
#include "rtl/codepages.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "rtl/exceptions.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

const uint32_t kSingleBytePages[] = {874,   1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,
                                     1258,  20127, 20866, 21866, 28591, 28592, 28593, 28594, 28595,
                                     28596, 28597, 28598, 28599, 28603, 28605, 437,   850,   10000};

std::string AllBytes() {
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i) s[i] = static_cast<char>(i);
    return s;
}

TEST(CodePages, SingleBytePagesRoundTripEveryByte) {
    const std::string bytes = AllBytes();
    for (uint32_t cp : kSingleBytePages) {
        ASSERT_TRUE(IsCodePageSupported(cp)) << cp;
        EXPECT_TRUE(IsSingleByteCodePage(cp)) << cp;
        UString text = AnsiToUnicode(bytes, cp);
        ASSERT_EQ(text.size(), 256u) << cp;
        EXPECT_EQ(UnicodeToAnsi(text, cp), bytes) << cp;
        for (int b = 0; b < 128 && cp != 20127; ++b) EXPECT_EQ(text[b], b) << cp;  // ASCII below 0x80
    }
}

TEST(CodePages, KnownSingleByteMappings) {
    struct TCase {
        uint32_t CodePage;
        uint8_t Byte;
        UChar Char;
    };
    const TCase cases[] = {
        {1252, 0x80, 0x20AC}, {1252, 0x9F, 0x0178}, {1252, 0xE9, 0x00E9},
        {1252, 0x81, 0x0081},  // undefined in the page: U+00xx
        {1252, 0x8D, 0x008D}, {1251, 0xC0, 0x0410}, {1251, 0xFF, 0x044F}, {1251, 0x88, 0x20AC},
        {1251, 0x98, 0x0098}, {1250, 0x8A, 0x0160}, {1253, 0xC1, 0x0391}, {1254, 0xD0, 0x011E},
        {1255, 0xE0, 0x05D0}, {1256, 0xC7, 0x0627}, {1257, 0xC0, 0x0104}, {1258, 0xC3, 0x0102},
        {874, 0xA1, 0x0E01},  {874, 0x80, 0x20AC},  {20866, 0xC1, 0x0430}, {20866, 0xE1, 0x0410},
        {28591, 0xE9, 0x00E9}, {28591, 0x80, 0x0080}, {28592, 0xA1, 0x0104}, {28595, 0xB0, 0x0410},
        {28597, 0xC1, 0x0391}, {28599, 0xD0, 0x011E}, {28605, 0xA4, 0x20AC}, {28598, 0xAA, 0x00D7},
        {28598, 0xD7, 0xF7D7},  // undefined, and U+00D7 is 0xAA's: a private-use stand-in
        {437, 0x82, 0x00E9},  {437, 0xB0, 0x2591},  {850, 0x82, 0x00E9},  {850, 0x9E, 0x00D7},
        {10000, 0x8E, 0x00E9}, {10000, 0xA5, 0x2022},
    };
    for (const TCase& c : cases) {
        std::string byte(1, static_cast<char>(c.Byte));
        EXPECT_EQ(AnsiToUnicode(byte, c.CodePage), UString(1, c.Char)) << c.CodePage << " " << int(c.Byte);
        EXPECT_EQ(UnicodeToAnsi(UString(1, c.Char), c.CodePage), byte) << c.CodePage << " " << int(c.Byte);
    }
}

TEST(CodePages, UnmappableCharactersBecomeOneQuestionMarkEach) {
    struct TCase {
        uint32_t CodePage;
        UString Text;
        std::string Expected;
    };
    const TCase cases[] = {
        {28591, u"a\u20ACb", "a?b"},
        {1252, u"\u65E5", "?"},
        {1252, u"x\U0001F600y", "x?y"},        // a surrogate pair is one character
        {1252, u"x\xD800y\xDC00", "x?y?"},     // lone surrogates
        {1251, u"\u00E9", "?"},
        {932, u"a\U0001F600b", "a?b"},
        {936, u"\xD800z", "?z"},
        {949, u"\u0E01", "?"},
    };
    for (const TCase& c : cases) EXPECT_EQ(UnicodeToAnsi(c.Text, c.CodePage), c.Expected) << c.CodePage;
}

TEST(CodePages, MultiByteSamples) {
    struct TCase {
        uint32_t CodePage;
        std::string Bytes;
        UString Text;
    };
    const TCase cases[] = {
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},          // Shift-JIS
        {932, "a\xB1z", u"a\uFF71z"},                        // half-width katakana
        {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},          // GBK
        {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},          // Big5
        {949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},          // EUC-KR
        {51932, "\xC6\xFC\xCB\xDC", u"\u65E5\u672C"},        // EUC-JP
        {54936, "\x94\x39\xFC\x36", u"\U0001F600"},          // GB18030 beyond the BMP
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(AnsiToUnicode(c.Bytes, c.CodePage), c.Text) << c.CodePage;
        EXPECT_EQ(UnicodeToAnsi(c.Text, c.CodePage), c.Bytes) << c.CodePage;
    }
}

TEST(CodePages, StatefulPageReturnsToAscii) {
    UString text = u"a\u65E5\U0001F600\u672Cb";
    std::string bytes = UnicodeToAnsi(text, 50220);
    EXPECT_EQ(bytes.substr(0, 4), "a\x1B$B");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1B(Bb");
    EXPECT_EQ(AnsiToUnicode(bytes, 50220), u"a\u65E5?\u672Cb");
    EXPECT_EQ(UnicodeToAnsi(u"\u65E5", 50220).substr(3), "F|\x1B(B");
}

TEST(CodePages, InvalidMultiByteInputGivesReplacementCharacters) {
    struct TCase {
        uint32_t CodePage;
        std::string Bytes;
        UString Text;
    };
    const TCase cases[] = {
        {932, "ab\x81", u"ab\uFFFD"},                 // cut off at the end
        {932, "a\x81\x20z", u"a\uFFFD z"},            // bad second byte
        {936, "\xFF\xFFok", u"\uFFFD\uFFFDok"},
        {950, "\xA4", u"\uFFFD"},
        {65001, "a\xC3", u"a\uFFFD"},
        {1200, std::string("a\0b", 3), u"a\uFFFD"},  // odd byte of UTF-16
        {1201, std::string("\0a\xD8\x3D\xDE\x00", 6), u"a\U0001F600"},
    };
    for (const TCase& c : cases) EXPECT_EQ(AnsiToUnicode(c.Bytes, c.CodePage), c.Text) << c.CodePage;
    // Garbage of every byte value never fails.
    for (uint32_t cp : {932u, 936u, 949u, 950u, 50220u, 51932u, 54936u}) {
        std::string junk;
        for (int i = 0; i < 4; ++i) junk += AllBytes();
        EXPECT_FALSE(AnsiToUnicode(junk, cp).empty()) << cp;
    }
}

TEST(CodePages, AnsiCodePageSetting) {
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(AnsiToUnicode("\x80"), u"\u20AC");
    SetAnsiCodePage(1251);
    EXPECT_EQ(AnsiToUnicode("\xC0"), u"\u0410");
    EXPECT_EQ(UnicodeToAnsi(u"\u0410", CP_ACP), "\xC0");
    EXPECT_THROW(SetAnsiCodePage(12345), EEncodingError);
    EXPECT_EQ(AnsiCodePage(), 1251u);
    SetAnsiCodePage(1252);
    EXPECT_THROW(AnsiToUnicode("x", 12345), EEncodingError);
    EXPECT_THROW(UnicodeToAnsi(u"x", 12345), EEncodingError);
    EXPECT_FALSE(IsCodePageSupported(12345));
    EXPECT_EQ(UnicodeToAnsi(u"\u00E9\U0001F600", CP_UTF8), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(CodePages, CharsetNames) {
    struct TCase {
        const char16_t* Name;
        uint32_t CodePage;
    };
    const TCase cases[] = {
        {u"windows-1251", 1251}, {u"Windows-1252", 1252}, {u"cp1250", 1250},     {u"utf-8", 65001},
        {u"UTF8", 65001},        {u"iso-8859-1", 28591},  {u"ISO_8859-5", 28595}, {u"iso8859-15", 28605},
        {u"latin1", 28591},      {u"koi8-r", 20866},      {u"KOI8-U", 21866},     {u"shift_jis", 932},
        {u"Shift-JIS", 932},     {u"windows-31j", 932},   {u"gb2312", 936},       {u"GBK", 936},
        {u"big5", 950},          {u"euc-kr", 949},        {u"ks_c_5601-1987", 949}, {u"windows-874", 874},
        {u"tis-620", 874},       {u"us-ascii", 20127},    {u"utf-16", 1200},      {u"utf-16be", 1201},
        {u"euc-jp", 51932},      {u"iso-2022-jp", 50220}, {u"gb18030", 54936},    {u" \"utf-8\" ", 65001},
        {u"", 0},                {u"klingon", 0},         {u"windows-9999", 0},   {u"iso-8859-99", 0},
        {u"cp", 0},              {u"utf-8\u00e9", 0},     {u"windows-12510000000000", 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(CodePageFromCharsetName(c.Name), c.CodePage) << Utf16ToUtf8(c.Name);
}

TEST(CodePages, TablesBuildOnceUnderConcurrentFirstUse) {
    const std::string bytes = AllBytes();
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (uint32_t cp : {28594u, 28596u, 932u})
                ok[i] += UnicodeToAnsi(AnsiToUnicode(cp == 932 ? std::string("\x93\xFA") : bytes, cp), cp) ==
                         (cp == 932 ? std::string("\x93\xFA") : bytes);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ok[i], 3);
}

}  // namespace
