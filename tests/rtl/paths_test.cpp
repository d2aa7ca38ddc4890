/*
 * Pins down how the folder part is cut from a file name, when a trailing slash is added, and that
 * the program can report its own absolute, executable path.
 */
#include "rtl/paths.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include "support/ustring_printer.h"

using namespace qmt::rtl;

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
    EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
}

TEST(Paths, ProgramFileIsTheRunningTest) {
    const UString exe = ProgramFileName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), u'/');
    // Relies on the test binary having paths_test in its path, so renaming the binary breaks this
    // check.
    EXPECT_NE(exe.find(u"paths_test"), UString::npos);
    EXPECT_EQ(access(Utf16ToUtf8(exe).c_str(), X_OK), 0);
}
