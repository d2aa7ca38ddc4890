/*
 * Checks how pictures in RTF text reach the prepare-image handler and the img tag, either embedded
 * as a data URL or saved as a numbered file. The helper Convert sets up a parser, attaches a
 * handler that records each call, runs Parse and returns the text of the output stream. The
 * embedding switch, the root folder and the handler are all set before Parse, since pictures are
 * handled while it runs. The tests then compare the recorded calls with the tags or files written.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <vector>
#include "editor/htrtf_test_support.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::test::RtfBody;

namespace {

// What the parser passed in one call. The sizes are in pixels, and the tests expect 0 where a size
// is missing or out of range, so the starting value of -1 cannot be taken for a result.
struct THandlerCall {
    std::vector<uint8_t> Data;
    UString Ext;
    int32_t Width = -1, Height = -1;
};

// Converts with a handler that records its calls and may replace the picture.
UString Convert(const UString& Rtf, std::vector<THandlerCall>& Calls,
                const std::function<void(std::vector<uint8_t>&, UString&)>& Replace = nullptr,
                bool Embed = true, const UString& Folder = UString()) {
    TRTFParser parser(Rtf);
    parser.SetEmbedImages(Embed);
    parser.RootDirectory = Folder;
    parser.SetOnPrepareImage([&](TObject* Sender, std::vector<uint8_t>& Data, UString& Ext, int32_t W, int32_t H) {
        EXPECT_EQ(Sender, &parser);
        // The copy is made before Replace runs, so the record keeps what the parser passed even
        // when the handler changes the data or the extension.
        Calls.push_back({Data, Ext, W, H});
        if (Replace) Replace(Data, Ext);
    });
    parser.Parse();
    return parser.OutStream->AsString();
}

bool Contains(const UString& s, const UString& part) { return s.find(part) != UString::npos; }

}  // namespace

TEST(RtfPictures, SizesReachTheHandlerAndTheTagInPixels) {
    struct TCase {
        const char16_t* Words;
        int32_t Width, Height;
        const char16_t* Attributes;  // after the data URL
    };
    // Sizes are in twips, 15 to a pixel. 2880 at 50 percent is 1440 twips, or 96 pixels. A
    // negative or overflowing size counts as 0. The largest size kept is 32767 pixels: 491505
    // twips give just that, while 491520 would be 32768 and becomes 0. The tag has width and
    // height only when both are known.
    const TCase cases[] = {
        {u"\\pngblip\\picwgoal2880\\pichgoal1440\\picscalex50\\picscaley50", 96, 48, u" width=\"96\" height=\"48\"/>"},
        {u"\\pngblip\\picwgoal1500", 100, 0, u"/>"},
        {u"\\pngblip\\picwgoal-1500\\pichgoal1500", 0, 100, u"/>"},
        {u"\\pngblip\\picwgoal2147483647\\picscalex1000\\pichgoal1500", 0, 100, u"/>"},
        {u"\\pngblip\\picwgoal491520\\pichgoal491505", 0, 32767, u"/>"},
    };
    for (const TCase& c : cases) {
        std::vector<THandlerCall> calls;
        const UString html = Convert(u"{\\rtf1 {\\pict" + UString(c.Words) + u" 0102}\\par}", calls);
        // This has to stop the test, because the lines below read the first call.
        ASSERT_EQ(calls.size(), 1u) << Utf16ToUtf8(c.Words);
        EXPECT_EQ(calls[0].Width, c.Width) << Utf16ToUtf8(c.Words);
        EXPECT_EQ(calls[0].Height, c.Height) << Utf16ToUtf8(c.Words);
        EXPECT_EQ(calls[0].Ext, u".png");
        EXPECT_EQ(calls[0].Data, (std::vector<uint8_t>{1, 2}));
        EXPECT_TRUE(Contains(html, u"<p class=\"MsoNormal\">\r\n <img src=\"data:image/bitmap;base64,AQI=\" " +
                                       UString(c.Attributes)))
            << Utf16ToUtf8(html);
    }
}

TEST(RtfPictures, FormatsAreNamedByTheirExtension) {
    struct TCase {
        const char16_t* Word;
        const char16_t* Ext;
    };
    // Both metafile kinds get ".wmf", and a picture that names no format counts as a bitmap.
    const TCase cases[] = {{u"\\emfblip", u".wmf"}, {u"\\wmetafile8", u".wmf"}, {u"\\pngblip", u".png"},
                           {u"\\jpegblip", u".jpg"}, {u"\\dibitmap0", u".bmp"}, {u"\\wbitmap0", u".bmp"},
                           {u"", u".bmp"}};
    for (const TCase& c : cases) {
        std::vector<THandlerCall> calls;
        Convert(u"{\\rtf1 {\\pict" + UString(c.Word) + u" ff}}", calls);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Ext, c.Ext) << Utf16ToUtf8(c.Word);
    }
}

TEST(RtfPictures, DataFromHexadecimalAndBinaryText) {
    struct TCase {
        const char16_t* Data;
        std::vector<uint8_t> Bytes;
    };
    // Line breaks and spaces between hexadecimal digits are skipped, and both cases of letters are
    // read. In the second row eight characters give four bytes, and those from the bad digit on
    // stay zero. After \bin3 the next three characters are data even if they are braces or a
    // backslash. Digits in an inner group, such as the picture's id, do not belong to the data.
    const TCase cases[] = {
        {u"0a0B\r\nFf 10", {0x0A, 0x0B, 0xFF, 0x10}},
        {u"01zz0203", {0x01, 0, 0, 0}},  // the conversion stops at a non-digit
        {u"\\bin3 {}\\", {'{', '}', '\\'}},
        {u"{\\*\\blipuid 0102}ab", {0xAB}},
    };
    for (const TCase& c : cases) {
        std::vector<THandlerCall> calls;
        Convert(u"{\\rtf1 {\\pict\\pngblip " + UString(c.Data) + u"}}", calls);
        ASSERT_EQ(calls.size(), 1u) << Utf16ToUtf8(c.Data);
        EXPECT_EQ(calls[0].Data, c.Bytes) << Utf16ToUtf8(c.Data);
    }
    std::vector<THandlerCall> calls;
    // The size alone does not make a picture: with no data the handler is not called, no tag is
    // written, and the text after the group goes on.
    const UString html = Convert(u"{\\rtf1 {\\pict\\pngblip\\picwgoal300 }x\\par}", calls);
    EXPECT_TRUE(calls.empty());  // no data, no picture
    EXPECT_FALSE(Contains(html, u"<img"));
}

TEST(RtfPictures, AHandlerReplacesDataAndFormat) {
    std::vector<THandlerCall> calls;
    const UString html = Convert(u"{\\rtf1 {\\pict\\wmetafile8 0100}\\par}", calls,
                                 [](std::vector<uint8_t>& data, UString& ext) {
                                     // Four new bytes take the place of the two from the document,
                                     // and their base64 form "iVBORw==" in the tag shows that the
                                     // replacement was used.
                                     data = {0x89, 'P', 'N', 'G'};
                                     ext = u".png";
                                 });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Ext, u".wmf");
    EXPECT_TRUE(Contains(html, u"<img src=\"data:image/bitmap;base64,iVBORw==\" /")) << Utf16ToUtf8(html);
}

TEST(RtfPictures, SavedPicturesAreNumberedFilesInTheRootFolder) {
    qmt::test::TTempDir dir;
    // The closing slash is needed because file names are simply appended to this folder below.
    const UString folder = Utf8ToUtf16(dir.Dir().string()) + u"/";
    std::vector<THandlerCall> calls;
    // With embedding off, the pictures are numbered from 1 in the order of the document, and the
    // extension follows the format: 1.jpg, 2.wmf, 3.png.
    const UString html = Convert(
        u"{\\rtf1 {\\pict\\jpegblip 01}{\\pict\\emfblip 02}{\\pict\\pngblip 0304}{\\pict\\pngblip 05}\\par}", calls,
        [](std::vector<uint8_t>& data, UString& ext) {
            // The fourth picture is recognised by its single byte 5. Its new extension contains
            // path separators, so it is dropped and the file is saved as 4.bmp.
            if (data[0] == 5) ext = u"/../../escape";  // not an extension: the file stays in the folder
        },
        false, folder);
    EXPECT_TRUE(Contains(html, u" <img src=\"file:///3.png\"/>")) << Utf16ToUtf8(html);
    EXPECT_TRUE(Contains(html, u" <img src=\"file:///4.bmp\"/>")) << Utf16ToUtf8(html);
    EXPECT_EQ(FileToStrA(folder + u"3.png"), "\x03\x04");
    EXPECT_EQ(FileToStrA(folder + u"1.jpg"), "\x01");
    EXPECT_EQ(FileToStrA(folder + u"2.wmf"), "\x02");
    EXPECT_EQ(FileToStrA(folder + u"4.bmp"), "\x05");
    // Exactly four files in the folder: one for each picture and nothing besides.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Dir()), {}), 4);
    // A folder that cannot be written raises the file system's error.
    std::vector<THandlerCall> none;
    EXPECT_ANY_THROW(Convert(u"{\\rtf1 {\\pict 01}}", none, nullptr, false, folder + u"missing/"));
}

TEST(RtfPictures, ShapesPlaceTheirPicture) {
    // The edges are in twips: left 1500 is 100 pixels and top 3000 is 200. Width and height are
    // the differences, 4500 - 1500 and 6000 - 3000, so 200 pixels each. The placeholder sets
    // whether the shape lies behind the text.
    const UString shape =
        u"{\\rtf1 \\pard a {\\shp{\\*\\shpinst\\shpleft1500\\shptop3000\\shpright4500\\shpbottom6000"
        u"{\\sp{\\sn fBehindDocument}{\\sv %s}}{\\sp{\\sn pib}{\\sv {\\pict\\jpegblip ffd8}}}}{\\shprslt hidden}} "
        u"b\\par\\pard c\\par}";
    const UString tag =
        u" <img src=\"data:image/bitmap;base64,/9g=\"  width=\"200\" height=\"200\" style=\"position: absolute; left: "
        u"100px; top: 200px;\"/>";
    std::vector<THandlerCall> calls;
    UString behind = Convert(StringReplaceAll(shape, u"%s", u"1"), calls);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Width, 0);  // the shape's edges size the tag, not the handler's call
    // A picture behind the text is not written where it stands, between "a" and "b", but held back
    // until the end, after the last paragraph's "c".
    EXPECT_TRUE(AnsiEndsWith(behind, u"<p class=\"MsoNormal\">\r\nc" + tag)) << Utf16ToUtf8(behind);
    // The \shprslt group is a substitute for readers that do not know shapes, so showing it too
    // would repeat the content.
    EXPECT_FALSE(Contains(behind, u"hidden"));

    UString inline_ = Convert(StringReplaceAll(shape, u"%s", u"0"), calls);
    // In front of the text the same tag stays at its place in the paragraph, between "a" and "b".
    EXPECT_TRUE(Contains(inline_, u"<p class=\"MsoNormal\">\r\na " + tag + u" b<p")) << Utf16ToUtf8(inline_);

    // A picture inside "shppict" is written once; its "nonshppict" twin is skipped.
    EXPECT_EQ(RtfBody(u"{\\rtf1 {\\*\\shppict{\\pict\\pngblip 01}}{\\nonshppict{\\pict\\wmetafile8 02}}\\par}"),
              u"<p class=\"MsoNormal\">\r\n <img src=\"data:image/bitmap;base64,AQ==\" />");
}
