/*
 * Exercises the memory, byte, string and file streams together with the text encodings they use.
 * Many checks follow one stream position: a read or write moves it and the next assertion depends
 * on where it was left, so the order of lines inside a test matters. File tests work in a
 * temporary folder owned by the StreamFiles fixture and compare what the stream reports with the
 * raw bytes read back through the standard library.
 */
#include "rtl/streams.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "rtl/codepages.h"
#include "rtl/stringlist.h"
#include "support/temp_dir.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;
using qmt::test::MessageOf;
using qmt::test::TCounted;

namespace {


// Copies from the start of the buffer to its size, whatever the current position is.
TBytes Content(TMemoryStream& s) { return TBytes(s.Memory(), s.Memory() + s.Size()); }

// Each test gets a fresh folder of its own, removed afterwards.
class StreamFiles : public ::testing::Test {
protected:
    // An empty name yields the folder itself, which the failure test uses to try opening a
    // directory.
    UString Path(const char* name) const { return Utf8ToUtf16((FDir / name).string()); }
    std::string ReadRaw(const char* name) const {
        std::ifstream in(FDir / name, std::ios::binary);
        // A file that cannot be opened also reads as empty.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteRaw(const char* name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the caller goes on.
        std::ofstream(FDir / name, std::ios::binary) << bytes;
    }

    qmt::test::TTempDir FDir{"qmt-streams"};
};

}  // namespace

// --- memory streams

TEST(TMemoryStream, ReadsWritesAndSeeksLikeAFile) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Seek(-2, soEnd), 3);
    char buf[8] = {};
    // Two bytes are left of the eight asked for; Read reports the short count, and at the end it
    // reports 0.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(s.Read(buf, 8), 0);
    // Writing past the end leaves zeros in the gap.
    s.SetPosition(7);
    // The size was 5, so bytes 5 and 6 form the gap and the stream grows to 8.
    s.WriteBuffer("!", 1);
    EXPECT_EQ(Content(s), (TBytes{'h', 'e', 'l', 'l', 'o', 0, 0, '!'}));
    // A position before the start moves nothing.
    EXPECT_EQ(s.Seek(-20, soCurrent), -12);
    // The position is now 8 - 20 = -12, where Read and Write report 0 bytes and do not raise.
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_EQ(s.Size(), 8);
    s.SetSize(2);
    EXPECT_EQ(Content(s), (TBytes{'h', 'e'}));
    s.SetPosition(10);
    s.SetSize(1);
    // Shrinking below the position pulls it back, here from 10 to the new end.
    EXPECT_EQ(s.Position(), 1);
    EXPECT_THROW(s.SetSize(-1), EArgumentOutOfRangeException);
    // One step further would overflow the 64-bit position. Write answers with 0 bytes, while Seek
    // raises and leaves the position as it was.
    s.SetPosition(INT64_MAX);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_THROW(s.Seek(1, soCurrent), EArgumentOutOfRangeException);
    EXPECT_EQ(s.Position(), INT64_MAX);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(TMemoryStream, ShortReadsRaiseTheStreamReadError) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(1);
    char buf[4];
    // Two bytes remain after position 1. Read would return 2, but ReadBuffer needs all four and
    // raises.
    EXPECT_EQ(MessageOf<EReadError>([&] { s.ReadBuffer(buf, 4); }), u"Stream read error");
    TBytes small(2);
    // Index 1 plus count 2 reaches past the two-byte array.
    EXPECT_THROW(s.Read(small, 1, 2), EArgumentOutOfRangeException);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(small, 1, 1), 1);
    EXPECT_EQ(small[1], 'a');
}

TEST(TStream, CopyFromCopiesTheRestOrEverything) {
    TBytesStream source(TBytes{1, 2, 3, 4, 5});
    source.SetPosition(3);
    TMemoryStream all;
    EXPECT_EQ(all.CopyFrom(&source, 0), 5);  // 0: the whole source from its start
    EXPECT_EQ(Content(all), (TBytes{1, 2, 3, 4, 5}));
    source.SetPosition(1);
    TMemoryStream part;
    // A count other than 0 copies from the source's current position, so this takes the bytes at 1
    // and 2.
    EXPECT_EQ(part.CopyFrom(&source, 2), 2);
    EXPECT_EQ(Content(part), (TBytes{2, 3}));
    // The source now stands at 3 with two bytes left, fewer than the five requested.
    EXPECT_THROW(part.CopyFrom(&source, 5), EReadError);

    TBytes big(200000);
    // The cast keeps the low byte: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    TBytesStream bigSource(big);
    TBytesStream copy;
    copy.CopyFrom(&bigSource, 0);
    EXPECT_EQ(copy.Bytes(), big);
}

TEST(TStringStream, KeepsTextInItsEncoding) {
    TStringStream utf8(u"\u00E9\u20AC", TEncoding::UTF8());
    // The first character takes two bytes in UTF-8 and the euro sign three.
    EXPECT_EQ(utf8.Bytes(), (TBytes{0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(utf8.DataString(), u"\u00E9\u20AC");
    utf8.SetPosition(utf8.Size());
    utf8.WriteString(u"!");
    // Positions count bytes, not characters: 2 is just behind the first character. Asking for 100
    // returns what is left.
    utf8.SetPosition(2);
    EXPECT_EQ(utf8.ReadString(100), u"\u20AC!");

    TStringStream ansi(u"caf\u00E9");
    EXPECT_EQ(ansi.Encoding(), TEncoding::Default());
    // Holds while the ANSI code page stores this letter as the single byte 0xE9.
    EXPECT_EQ(ansi.Bytes(), (TBytes{'c', 'a', 'f', 0xE9}));
    TStringStream fromBytes(TBytes{0xFF, 0xFE, 'h', 0}, TEncoding::Unicode());
    // The byte order mark is decoded like other text and is not stripped here.
    EXPECT_EQ(fromBytes.DataString(), u"\uFEFFh");
}

// --- encodings

TEST(TEncoding, StandardInstancesAreSingletons) {
    // These compare pointers: the same encoding has to come back as the same object, because other
    // tests identify encodings by address.
    EXPECT_EQ(TEncoding::GetEncoding(65001), TEncoding::UTF8());
    EXPECT_EQ(TEncoding::GetEncoding(1200), TEncoding::Unicode());
    EXPECT_EQ(TEncoding::GetEncoding(1201), TEncoding::BigEndianUnicode());
    EXPECT_EQ(TEncoding::GetEncoding(0), TEncoding::ANSI());
    EXPECT_EQ(TEncoding::Default(), TEncoding::ANSI());
    EXPECT_EQ(TEncoding::GetEncoding(28591), TEncoding::GetEncoding(28591));
    EXPECT_EQ(TEncoding::GetEncoding(28591)->CodePage(), 28591u);
    EXPECT_EQ(MessageOf<EEncodingError>([] { TEncoding::GetEncoding(4242); }), u"Invalid code page");
}

TEST(TEncoding, GetBufferEncodingDetectsTheByteOrderMark) {
    struct Case {
        TBytes bytes;
        const TEncoding* found;
        int32_t length;
    };
    // The length is the number of bytes to skip before decoding. A mark that is cut short, or that
    // does not stand at the very start, counts as no mark.
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 'a'}, TEncoding::UTF8(), 3},
        {{0xFF, 0xFE, 'a', 0}, TEncoding::Unicode(), 2},
        {{0xFE, 0xFF, 0, 'a'}, TEncoding::BigEndianUnicode(), 2},
        {{0xEF, 0xBB}, TEncoding::Default(), 0},
        {{0xFF}, TEncoding::Default(), 0},
        {{}, TEncoding::Default(), 0},
        {{'a', 0xFF, 0xFE}, TEncoding::Default(), 0},
    };
    for (const Case& c : cases) {
        // Null asks for detection, and the call stores its finding in this variable.
        const TEncoding* encoding = nullptr;
        EXPECT_EQ(TEncoding::GetBufferEncoding(c.bytes, encoding), c.length);
        EXPECT_EQ(encoding, c.found);
    }
    // With an encoding given, only its own mark counts.
    const TEncoding* given = TEncoding::Unicode();
    EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF}, given), 0);
    EXPECT_EQ(given, TEncoding::Unicode());
    const TEncoding* none = nullptr;
    // The third argument replaces the default encoding as the answer when no mark is found.
    EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{'x'}, none, TEncoding::UTF8()), 0);
    EXPECT_EQ(none, TEncoding::UTF8());
}

TEST(TEncoding, ConvertsBothWaysAndMarksBrokenInput) {
    const UString text = u"a\u00E9\U0001F600";
    // The last character lies beyond 16 bits, so it becomes the pair D83D DE00, each unit with its
    // low byte first.
    EXPECT_EQ(TEncoding::Unicode()->GetBytes(text), (TBytes{'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(TEncoding::BigEndianUnicode()->GetBytes(text), (TBytes{0, 'a', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}));
    for (const TEncoding* e : {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()})
        EXPECT_EQ(e->GetString(e->GetBytes(text)), text) << e->CodePage();
    // The odd byte at the end cannot form a UTF-16 unit and turns into the replacement character.
    EXPECT_EQ(TEncoding::Unicode()->GetString(TBytes{'a', 0, 'b'}), u"a\uFFFD");
    EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes{'a', 0xC3}), u"a\uFFFD");
    EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes{'a', 'b', 'c'}, 1, 2), u"bc");
    // Index 1 with count 1 reaches past the single byte.
    EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>([] { TEncoding::UTF8()->GetString(TBytes{'a'}, 1, 1); }),
              u"Argument out of range");
}

TEST(TEncoding, AnsiFollowsTheCodePageSetting) {
    // The setting is global and other tests expect the original page, so it is saved here and
    // restored below. EXPECT checks do not leave the test, so a mismatch does not skip the
    // restore.
    const uint32_t saved = AnsiCodePage();
    SetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(TEncoding::ANSI()->CodePage(), CP_UTF8);
    EXPECT_EQ(TEncoding::ANSI()->GetBytes(u"\u00E9"), (TBytes{0xC3, 0xA9}));
    SetAnsiCodePage(saved);
    EXPECT_EQ(TEncoding::ANSI()->CodePage(), saved);
}

// --- file streams

TEST_F(StreamFiles, FileStreamCreatesWritesReadsAndResizes) {
    {
        TFileStream f(Path("a.bin"), fmCreate);
        f.WriteBuffer("0123456789", 10);
        EXPECT_EQ(f.Size(), 10);
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
        // Writing left the position at 10, and shrinking pulled it back to the new end.
        EXPECT_EQ(f.Position(), 4);
        EXPECT_EQ(f.FileName(), Path("a.bin"));
        // Not inherited by programs the process starts.
        EXPECT_TRUE(fcntl(f.Handle(), F_GETFD) & FD_CLOEXEC);
    }
    // The stream closed with the block, so the file is complete when read from outside.
    EXPECT_EQ(ReadRaw("a.bin"), "0123");
    {
        TFileStream f(Path("a.bin"), fmOpenReadWrite | fmShareDenyNone);
        f.Seek(0, soEnd);
        f.WriteBuffer("xy", 2);
        f.SetPosition(2);
        char buf[4] = {};
        f.ReadBuffer(buf, 4);
        // The file holds 0123xy after the append, and reading starts at position 2.
        EXPECT_EQ(std::string(buf, 4), "23xy");
        EXPECT_EQ(MessageOf<EReadError>([&] { f.ReadBuffer(buf, 1); }), u"Stream read error");
    }
    {
        TFileStream f(Path("a.bin"), fmOpenRead);
        EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("z", 1); }), u"Stream write error");
    }
    TFileStream(Path("a.bin"), fmCreate | fmShareExclusive);  // truncates
    EXPECT_EQ(ReadRaw("a.bin"), "");
}

TEST_F(StreamFiles, FileStreamFailuresNameTheFileAndTheOsReason) {
    WriteRaw("exists", "x");
    struct Case {
        const char* name;
        uint16_t mode;
        bool create;
        UString reason;
    };
    // The reasons are the operating system's own error texts. fmExclusive refuses a file that is
    // already there, and 3 is an access mode the open call rejects.
    const Case cases[] = {
        {"missing", fmOpenRead, false, u"No such file or directory"},
        {"no/such/dir", fmCreate, true, u"No such file or directory"},
        {"exists", fmCreate | fmExclusive, true, u"File exists"},
        {"", fmOpenRead, false, u"Is a directory"},
        {"exists", 3, false, u"Invalid argument"},
    };
    for (const Case& c : cases) {
        const UString path = Path(c.name);
        // Creating and opening fail with different exception types and different wording.
        if (c.create)
            EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(path, c.mode); }),
                      u"Cannot create file \"" + path + u"\". " + c.reason);
        else
            EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(path, c.mode); }),
                      u"Cannot open file \"" + path + u"\". " + c.reason);
    }
    // A name with a NUL in it never opens the file named by its first part.
    EXPECT_THROW(TFileStream(Path("exists") + UString(1, u'\0') + u"tail", fmOpenRead), EFOpenError);
    // Neither the refused creation nor the failed opens touched the file.
    EXPECT_EQ(ReadRaw("exists"), "x");
}

TEST_F(StreamFiles, MemoryStreamAndStringListRoundTripThroughFiles) {
    TMemoryStream m;
    m.WriteBuffer("\x01\x02\x03", 3);
    m.SaveToFile(Path("m.bin"));
    TMemoryStream back;
    // Longer than the file loaded next, so a leftover tail would show.
    back.WriteBuffer("old content", 11);
    back.LoadFromFile(Path("m.bin"));
    EXPECT_EQ(Content(back), (TBytes{1, 2, 3}));
    EXPECT_EQ(back.Position(), 0);
    // A file that cannot be opened must leave the earlier content in place.
    EXPECT_THROW(back.LoadFromFile(Path("none")), EFOpenError);
    EXPECT_EQ(Content(back), (TBytes{1, 2, 3}));

    TStringList l;
    l.Add(u"\u00E9t\u00E9");
    l.Add(u"x");
    l.SaveToFile(Path("l.txt"), TEncoding::UTF8());
    // The mark comes first, and the last line gets a line break too.
    EXPECT_EQ(ReadRaw("l.txt"), "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nx\r\n");
    TStringList loaded;
    loaded.LoadFromFile(Path("l.txt"));
    EXPECT_EQ(loaded.Text(), u"\u00E9t\u00E9\r\nx\r\n");
    EXPECT_EQ(loaded.Encoding(), TEncoding::UTF8());

    // The literal is split because 'a' would otherwise extend the hex escape before it. The length
    // of 12 is given because the text contains NUL bytes.
    WriteRaw("utf16.txt", std::string("\xFF\xFE" "a\0\r\0b\0\n\0c\0", 12));
    loaded.LoadFromFile(Path("utf16.txt"));
    EXPECT_EQ(loaded.CommaText(), u"a,b,c");
    EXPECT_EQ(loaded.Encoding(), TEncoding::Unicode());
    EXPECT_THROW(loaded.LoadFromFile(Path("none")), EFOpenError);
    // The failed load kept the three items from before.
    EXPECT_EQ(loaded.Count(), 3);
}
