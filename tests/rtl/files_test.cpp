/*
 * Exercises path splitting on plain strings and folder handling on the real file system. The path
 * tests run tables through the extract and change functions. The folder test is one sequence in a
 * temporary folder, where each step relies on what the earlier ones created or removed. The last
 * test asks for the path of the running program itself.
 */
#include "rtl/files.h"
#include <gtest/gtest.h>
#include <fstream>
#include <unistd.h>
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

TEST(FilesTest, PartsOfFileNames) {
    struct TCase {
        const char16_t* Path;
        const char16_t* Name;
        const char16_t* Ext;
        const char16_t* Dir;
        const char16_t* AsHtml;
    };
    // The extension starts at the last dot of the file name, so the dot in folder a.b does not
    // count. The folder loses its closing slash except for the root, where /top gives /.
    const TCase cases[] = {
        {u"/home/a/page.html", u"page.html", u".html", u"/home/a", u"/home/a/page.html"},
        {u"page.tar.gz", u"page.tar.gz", u".gz", u"", u"page.tar.html"},
        {u"/home/a.b/readme", u"readme", u"", u"/home/a.b", u"/home/a.b/readme.html"},
        {u"/top", u"top", u"", u"/", u"/top.html"},
        {u"dir/", u"", u"", u"dir", u"dir/.html"},
        {u".profile", u".profile", u".profile", u"", u".html"},
        {u"", u"", u"", u"", u".html"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_EQ(ExtractFileName(c.Path), c.Name);
        EXPECT_EQ(ExtractFileExt(c.Path), c.Ext);
        EXPECT_EQ(ExtractFileDir(c.Path), c.Dir);
        EXPECT_EQ(ChangeFileExt(c.Path, u".html"), c.AsHtml);
    }
}

TEST(FilesTest, FoldersAreForcedAndFilesFound) {
    qmt::test::TTempDir tmp;
    const UString base = Utf8ToUtf16(tmp.Dir().string());
    const UString deep = base + u"/a/b/c";
    EXPECT_FALSE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));  // already there
    // Files and folders are told apart: an existing folder is no file, and further down an
    // existing file is no folder.
    EXPECT_FALSE(FileExists(deep));

    const UString file = deep + u"/x.txt";
    EXPECT_FALSE(FileExists(file));
    std::ofstream(Utf16ToUtf8(file)) << "x";
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(ForceDirectories(file + u"/sub"));  // a file stands in the way
    // DeleteFile refuses a folder and reports false, as it does for a file that is already gone.
    EXPECT_FALSE(DeleteFile(deep));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_THROW(ForceDirectories(u""), EInOutError);
}

}  // namespace

TEST(Paths, FolderPartAndTrailingDelimiter) {
    struct TCase {
        const char16_t* Name;
        const char16_t* Folder;
    };
    const TCase cases[] = {
        {u"/usr/lib/x.so", u"/usr/lib/"}, {u"/x", u"/"}, {u"x.rtf", u""}, {u"a/b/", u"a/b/"}, {u"", u""},
    };
    for (const TCase& c : cases) EXPECT_EQ(ExtractFilePath(c.Name), c.Folder) << Utf16ToUtf8(c.Name);

    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp/"), u"/tmp/");
    // An empty path becomes the root, not an empty string.
    EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
}

TEST(Paths, ProgramFileIsTheRunningTest) {
    const UString exe = ProgramFileName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), u'/');
    // Holds only while the test binary has files_test in its path.
    EXPECT_NE(exe.find(u"files_test"), UString::npos);
    EXPECT_EQ(access(Utf16ToUtf8(exe).c_str(), X_OK), 0);
}
