/*
 * Opens ZIP archives from memory with TZipFile and checks the entries read or the error message
 * raised. TOpenZip holds the stream and the reader together and turns exceptions into strings, an
 * empty one meaning success, so a table of cases can list both outcomes; its Open has to come
 * before its Read. The archives range from well-formed ones, one of them written by Python and
 * compared with unzip, to ones with false sizes, damaged bytes or a missing end. One test drives
 * the inflating stream directly.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <functional>
#include "editor/zip_builder.h"
#include "htrtf.h"
#include "rtl/exceptions.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::test::TZipBuilder;
using qmt::test::TZipEntrySpec;

namespace {

TBytes BytesOf(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string StringOf(const TBytes& b) { return std::string(b.begin(), b.end()); }

// The message of what Action raised; empty when it raised nothing.
std::string ErrorOf(const std::function<void()>& Action) {
    // Only Exception and its descendants become text; anything else passes through and fails the
    // test.
    try {
        Action();
    } catch (const Exception& e) {
        return Utf16ToUtf8(e.Message());
    }
    return std::string();
}

// Open gives Zip a pointer to Stream, so the two live in one object, and Stream is declared first
// so that it is destroyed last.
struct TOpenZip {
    explicit TOpenZip(const std::string& Archive) : Stream(BytesOf(Archive)) {}
    TBytesStream Stream;
    TZipFile Zip;
    std::string Open() {
        return ErrorOf([&] { Zip.Open(&Stream); });
    }
    std::string Read(const UString& Name, TBytes& Bytes) {
        return ErrorOf([&] { Zip.Read(Name, Bytes); });
    }
};

// The claims are 64-bit so that 0xFFFFFFFF, the largest 32-bit size, stays distinct from the
// default of -1.
TZipEntrySpec Spec(const std::string& Name, const std::string& Data, bool Deflate, bool SizesFollow = false,
                   int64_t ClaimedSize = -1, int64_t ClaimedCrc = -1) {
    TZipEntrySpec e;
    e.Name = Name;
    e.Data = Data;
    e.Deflate = Deflate;
    e.SizesFollow = SizesFollow;
    e.ClaimedSize = ClaimedSize;
    e.ClaimedCrc = ClaimedCrc;
    return e;
}

std::string Text(size_t n) {
    std::string s;
    // The product modulo 10007 scatters the numbers (0, 7919, 5831), so the text varies from line
    // to line but is the same on every run. The resize then cuts the last line to give exactly n
    // characters.
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 10007) + " of the sample\n";
    s.resize(n);
    return s;
}

}  // namespace

TEST(ZipFile, EntriesAreFoundByNameIgnoringCase) {
    TZipBuilder b;
    b.Add("word/document.xml", "<doc/>");
    b.Add("media/a.png", Text(5000), false);
    b.Add("Word/Document.XML", "second");
    TOpenZip z(b.Build());
    ASSERT_EQ(z.Open(), "");
    ASSERT_EQ(z.Zip.Files.size(), 3u);
    EXPECT_EQ(z.Zip.Indexof(u"WORD/DOCUMENT.XML"), 0);  // of two equal names the first
    EXPECT_EQ(z.Zip.Indexof(u"media/b.png"), -1);
    TBytes bytes;
    EXPECT_EQ(z.Read(u"WORD/DOCUMENT.XML", bytes), "");
    EXPECT_EQ(StringOf(bytes), "<doc/>");
    EXPECT_EQ(z.Read(u"media/a.png", bytes), "");
    EXPECT_EQ(StringOf(bytes), Text(5000));
    EXPECT_EQ(z.Read(u"missing", bytes), "File not found");
    // The buffer held 5,000 bytes from the read before; a failed read leaves none of them.
    EXPECT_TRUE(bytes.empty());
}

TEST(ZipFile, AnEmptyStreamHasNoEntries) {
    TOpenZip z("");
    EXPECT_EQ(z.Open(), "");
    EXPECT_TRUE(z.Zip.Files.empty());
    TBytes bytes;
    EXPECT_EQ(z.Read(u"word/document.xml", bytes), "File not found");
}

TEST(ZipFile, TheEndRecordIsFoundWithinTheLastBytes) {
    struct TCase {
        size_t CommentLength;
        const char* Error;
    };
    // 1,007 bytes: the signature straddles the start of the last 1,027 bytes.
    const TCase cases[] = {{0, ""}, {1007, ""}, {1008, ""}, {65513, ""}, {65514, "Error locating header end"}};
    // The end record has 22 bytes before its comment, so its signature starts 22 + n bytes from
    // the end. With n = 1007 that is 1,029, two bytes before the last 1,027. With 65513 it is
    // 65,535 and still found; with 65514 it is 65,536, one byte out of reach.
    for (const TCase& c : cases) {
        TZipBuilder b;
        b.Add("a.txt", "abc");
        b.Comment = std::string(c.CommentLength, 'c');
        TOpenZip z(b.Build());
        EXPECT_EQ(z.Open(), c.Error) << c.CommentLength;
        if (!*c.Error) {
            EXPECT_EQ(StringOf(z.Zip.FComment), b.Comment) << c.CommentLength;
        }
    }
    // A signature with less than a record after it.
    EXPECT_EQ(TOpenZip(std::string(100, 'x') + "PK\x05\x06" + std::string(17, '\0')).Open(), "Error locating header end");
    EXPECT_EQ(TOpenZip(std::string(5000, 'x')).Open(), "Error locating header end");
}

TEST(ZipFile, AnArchiveInsideAStreamCountsFromWhereItStarts) {
    TZipBuilder b;
    b.Add("x.txt", "inner");
    TBytesStream stream(BytesOf("prefix bytes" + b.Build()));
    // The prefix is 12 characters long. Offsets in the archive count from its own first byte, so
    // Open has to take the position the stream is at as the start.
    stream.SetPosition(12);
    TZipFile zip;
    zip.Open(&stream);
    TBytes bytes;
    zip.Read(u"x.txt", bytes);
    EXPECT_EQ(StringOf(bytes), "inner");
}

TEST(ZipFile, EntriesWithTheirSizesAfterTheDataMatchUnzip) {
    qmt::test::TTempDir dir;
    const std::string file = (dir / "piped.zip").string();
    // Written to a pipe, the archive gets data descriptors (flag bit 3).
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('big.txt', ''.join('row %d\\n' % (i * 7 % 1000) for i in range(1700))[:10000])\n"
        "z.writestr('small.txt', 'tiny')\n"
        "z.close()\n";
    const std::string archive = qmt::test::RunProgram({"python3", "-c", script});
    ASSERT_GT(archive.size(), 100u);
    { std::FILE* f = std::fopen(file.c_str(), "wb"); ASSERT_TRUE(f); std::fwrite(archive.data(), 1, archive.size(), f); std::fclose(f); }
    // The expected bytes come from unzip, a second reader, and not from the code under test.
    const std::string expected = qmt::test::RunProgram({"unzip", "-p", file, "big.txt"});
    ASSERT_EQ(expected.size(), 10000u);

    TOpenZip z(archive);
    ASSERT_EQ(z.Open(), "");
    ASSERT_EQ(z.Zip.Files.size(), 2u);
    // Bit 3 has the value 8. The check makes sure the archive is of the kind this test is about,
    // since otherwise the reads below would prove nothing about sizes that follow the data.
    EXPECT_TRUE(z.Zip.Files[0].Flag & 8);
    TBytes bytes;
    EXPECT_EQ(z.Read(u"big.txt", bytes), "");
    EXPECT_EQ(StringOf(bytes), expected);
    EXPECT_EQ(z.Read(u"small.txt", bytes), "");
    EXPECT_EQ(StringOf(bytes), "tiny");
}

TEST(ZipFile, InflatingGivesBackWhatFollowsTheStream) {
    const std::string data = Text(3000);
    TBytesStream source(BytesOf(qmt::test::DeflateRaw(data) + "TAIL"));
    // The negative window size means raw deflate data, without zlib header or checksum, as ZIP
    // entries hold it.
    TXZDecompressionStream inflater(&source, -15);
    int refills = 0;
    inflater.OnProgress = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &inflater);
        ++refills;
    };
    // The request is larger than the 3,000 bytes there are, so Read has to meet the end of the
    // deflate data and return the shorter count.
    std::string out(4000, '\0');
    EXPECT_EQ(inflater.Read(out.data(), 4000), 3000);
    EXPECT_TRUE(inflater.Finished());
    EXPECT_EQ(refills, 1);
    out.resize(3000);
    EXPECT_EQ(out, data);
    char tail[4];
    // The single refill took the tail into the inflater's buffer too; it can be read here only
    // because the source is moved back to the end of the deflate data.
    EXPECT_EQ(source.Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    EXPECT_EQ(inflater.Write("x", 1), 0);
}

TEST(ZipFile, HostileArchivesGiveTheirError) {
    // 300 MiB of zeros, deflated a MiB at a time.
    std::string zeros;
    uint32_t zeroCrc = 0;
    {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<Bytef> in(1 << 20, 0), out(1 << 20);
        zeroCrc = uint32_t(crc32(0, Z_NULL, 0));
        for (int i = 0; i < 300; ++i) {
            zeroCrc = uint32_t(crc32(zeroCrc, in.data(), uInt(in.size())));
            z.next_in = in.data();
            z.avail_in = uInt(in.size());
            // A full output buffer may mean that more output is pending, so deflate is called
            // until it leaves room. Only the last of the 300 blocks, i = 299, finishes the stream.
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, i == 299 ? Z_FINISH : Z_NO_FLUSH);
                zeros.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    const auto archive = [](const TZipEntrySpec& e) {
        TZipBuilder b;
        b.Add(e);
        return b.Build();
    };
    // Size and CRC are the true ones, 300 << 20 = 314,572,800 bytes, so the size limit is what
    // must stop this entry and not a mismatch.
    TZipEntrySpec bomb = Spec("document.xml", "", true, false, 300 << 20, zeroCrc);
    bomb.Compressed = zeros;
    TZipEntrySpec bombPiped = bomb;
    bombPiped.SizesFollow = true;
    TZipEntrySpec smallBomb = bomb;
    smallBomb.ClaimedSize = 100 << 20;  // within the entry limit: the ratio stops it
    const TZipEntrySpec claim = Spec("a.txt", std::string(100, 'a'), false, false, int64_t{0xFFFFFFFF});
    const TZipEntrySpec deflatedClaim = Spec("a.txt", std::string(100, 'a'), true, false, int64_t{0xFFFFFFFF});
    const TZipEntrySpec longClaim = Spec("a.txt", std::string(100, 'a'), true, false, 200);
    const TZipEntrySpec badCrc = Spec("a.txt", Text(1000), true, false, -1, 12345);
    std::string flipped = archive(Spec("a.txt", Text(1000), true));
    // The local header takes 30 bytes and the name 5, so byte 40 lies in the deflate data. The
    // change may break the deflate code or only the CRC, so any error is accepted.
    flipped[40] = char(flipped[40] ^ 0x55);
    std::string brokenCentral = archive(Spec("a.txt", "abc", false));
    brokenCentral[brokenCentral.find("PK\x01\x02")] = 'X';
    std::string brokenLocal = archive(Spec("a.txt", "abc", false));
    // The archive begins with the local header of its entry. Open succeeds all the same, and the
    // damage shows only when Read gets to that header.
    brokenLocal[0] = 'X';
    TZipEntrySpec cutShort = Spec("a.txt", Text(5000), true, true);
    cutShort.Compressed = qmt::test::DeflateRaw(cutShort.Data);
    cutShort.Compressed.resize(cutShort.Compressed.size() / 2);  // the deflate data ends early

    struct TCase {
        const char* Name;
        std::string Archive;
        const char* OpenError;
        const char* ReadError;  // nil: any error
    };
    const TCase cases[] = {
        {"300 MiB of zeros", archive(bomb), "", "ZIP entry exceeds the size limit"},
        {"300 MiB of zeros, sizes after the data", archive(bombPiped), "", "ZIP entry exceeds the size limit"},
        {"100 MiB of zeros", archive(smallBomb), "", "ZIP entry exceeds the size limit"},
        {"100 bytes claiming 4 GiB, stored", archive(claim), "", ""},  // a stored entry is its compressed size
        {"100 bytes claiming 4 GiB, deflated", archive(deflatedClaim), "", "ZIP entry exceeds the size limit"},
        {"100 bytes claiming 200", archive(longClaim), "", "Error reading ZIP archive"},
        {"a wrong CRC", archive(badCrc), "", "ZIP entry CRC mismatch"},
        {"a flipped data byte", flipped, "", nullptr},
        {"deflate data cut short", archive(cutShort), "", "Error reading ZIP archive"},
        {"a broken central signature", brokenCentral, "Invalid header", ""},
        {"a broken local signature", brokenLocal, "", "Invalid local header"},
    };
    for (const TCase& c : cases) {
        TOpenZip z(c.Archive);
        EXPECT_EQ(z.Open(), c.OpenError) << c.Name;
        if (*c.OpenError) continue;
        TBytes bytes;
        const std::string error = z.Read(z.Zip.Files.empty() ? u"" : u"document.xml", bytes);
        // The large entries are called document.xml and the others a.txt, so the second name is
        // tried when the first is not found.
        const std::string error2 = error == "File not found" ? z.Read(u"a.txt", bytes) : error;
        if (c.ReadError)
            EXPECT_EQ(error2, c.ReadError) << c.Name;
        else
            EXPECT_NE(error2, "") << c.Name;
        // Capacity is measured, not size, because a cleared buffer can keep its memory. The bound
        // of 257 MiB holds for failed reads too: a claim of 4 GiB must not cause an allocation of
        // that size.
        EXPECT_LE(bytes.capacity(), size_t(257) << 20) << c.Name;
    }
}

TEST(ZipFile, EveryTruncationOfAnArchiveFailsCleanly) {
    TZipBuilder b;
    b.Add("word/document.xml", Text(3000));
    b.Add("word/styles.xml", "<styles/>", false);
    b.Add(Spec("media/p.bin", Text(2000), true, true));
    const std::string archive = b.Build();
    // At n = 0 the stream is empty and opens without error; a longer piece may fail in Open or
    // later in Read. Errors are not compared, but an exception that ErrorOf does not catch still
    // fails the test.
    for (size_t n = 0; n < archive.size(); ++n) {
        TOpenZip z(archive.substr(0, n));
        if (!z.Open().empty()) continue;
        for (const char16_t* name : {u"word/document.xml", u"word/styles.xml", u"media/p.bin"}) {
            TBytes bytes;
            z.Read(name, bytes);  // an error or the data, never a crash
        }
    }
    TOpenZip whole(archive);
    EXPECT_EQ(whole.Open(), "");
}
