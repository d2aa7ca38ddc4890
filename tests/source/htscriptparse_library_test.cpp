// The global library's routines as scripts call them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

struct TValueCase {
    const char16_t* Text;  // assigns x
    Variant Expected;
};

void ExpectValues(std::span<const TValueCase> Cases) {
    for (const TValueCase& c : Cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        THtScriptParser p(c.Text);
        try {
            p.Run();
        } catch (const Exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(e.Message());
            continue;
        }
        EXPECT_EQ(p.GetVar(u"x"), c.Expected);
    }
}

TEST(ScriptLibrarySystem, ArithmeticRoundingAndOrdinals) {
    const TValueCase cases[] = {
        {u"x := Round(2.5);", Variant(2)},
        {u"x := Round(3.5);", Variant(4)},
        {u"x := Round(1e20);", Variant(2147483647)},
        {u"x := Trunc(-1.7);", Variant(-1)},
        {u"x := Abs(-2.5);", Variant(2.5)},
        {u"x := Sqr(3);", Variant(9.0)},
        {u"x := Sqrt(16);", Variant(4.0)},
        {u"x := Frac(2.25);", Variant(0.25)},
        {u"x := Odd(3);", Variant(true)},
        {u"x := Odd(4);", Variant(false)},
        {u"x := Pred(5) + Succ(5);", Variant(10)},
        {u"x := Succ(MaxInt);", Variant(int32_t(-2147483647 - 1))},
        {u"x := Swap($11223344);", Variant(0x11224433)},
        {u"x := Random(1);", Variant(0)},
        {u"x := MaxWord;", Variant(65535)},
        {u"x := Pi() = Pi;", Variant(true)},
    };
    ExpectValues(cases);
}

TEST(ScriptLibrarySystem, CharactersAndStrings) {
    const TValueCase cases[] = {
        {u"x := char(65);", Variant(u"A")},
        {u"x := Ord('a');", Variant(97)},
        {u"x := Copy('abcdef', 3);", Variant(u"cdef")},
        {u"x := Copy('abcdef', 2, 2);", Variant(u"bc")},
        {u"x := Copy('abc', 0, 2);", Variant(u"ab")},
        {u"x := Pos('c', 'abc');", Variant(3)},
        {u"x := Pos('z', 'abc');", Variant(0)},
        {u"x := PosEx('a', 'abca', 2);", Variant(4)},
        {u"x := string(y) + string(5);", Variant(u"5")},
        {u"x := sLineBreak = #13#10;", Variant(true)},
    };
    ExpectValues(cases);
}

TEST(ScriptLibrarySysUtils, StringsNumbersAndDates) {
    const TValueCase cases[] = {
        {u"x := IntToStr(42) + IntToStr64(-7);", Variant(u"42-7")},
        {u"x := IntToHex(255, 4);", Variant(u"00FF")},
        {u"x := StrToInt('12') + StrToIntDef('z', 5);", Variant(17)},
        {u"x := StrToFloat('1.5') + StrToFloatDef('?', 1);", Variant(2.5)},
        {u"x := FloatToStr(0.5) + FormatFloat('0.00', 2);", Variant(u"0.52.00")},
        {u"x := StrToBool('True') and not StrToBool('0');", Variant(true)},
        {u"x := QuotedStr('it''s');", Variant(u"'it''s'")},
        {u"x := UpperCase('ab') + LowerCase('CD') + AnsiUpperCase('\u00e9');", Variant(u"ABcd\u00c9")},
        {u"x := Trim('  a ') + TrimLeft(' b') + TrimRight('c ');", Variant(u"abc")},
        {u"x := SameText('Ab', 'aB') and not SameStr('Ab', 'aB') and AnsiSameStr('a', 'a');", Variant(true)},
        {u"x := CompareText('a', 'B') < 0;", Variant(true)},
        {u"x := StringReplace('aXbX', 'X', '-') + ReplaceStr('q', 'q', 'r');", Variant(u"a-b-r")},
        {u"x := ExtractFileName('/d/f.txt') + ExtractFileExt('/d/f.txt') + ExtractFilePath('/d/f.txt');",
         Variant(u"f.txt.txt/d/")},
        {u"x := ChangeFileExt('a.txt', '.md');", Variant(u"a.md")},
        {u"x := FormatDateTime('yyyy-mm-dd hh:nn', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0));",
         Variant(u"2024-02-29 13:05")},
        {u"x := FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 1, 31), 1));", Variant(u"2024-02-29")},
        {u"x := DayOfWeek(EncodeDate(2024, 2, 25));", Variant(1)},
        {u"x := Now() >= Date();", Variant(true)},
        {u"a := SplitString('a,b;c', ',;'); x := a[0] + a[2] + IntToStr(length(a));", Variant(u"ac3")},
        {u"a := SplitString('', ','); x := length(a);", Variant(1)},
    };
    ExpectValues(cases);
}

TEST(ScriptLibrarySysUtils, ConversionErrorsReachTheScript) {
    THtScriptParser p(u"begin try x := StrToInt('abc'); except x := 'failed'; end; end");
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(u"failed"));
}

TEST(ScriptLibraryHelpers, MethodsOfStrings) {
    const TValueCase cases[] = {
        {u"x := 'abc'.ToUpper;", Variant(u"ABC")},
        {u"s := 'AbC'; x := s.ToLower() + s.Trim;", Variant(u"abcAbC")},
        {u"x := 'abcd'.Length;", Variant(4)},
        {u"x := 'abcb'.IndexOf('b') + 'abcb'.IndexOf('b', 2) * 10 + 'abc'.IndexOf('z') * 100;", Variant(-69)},
        {u"x := 'abcdef'.Substring(2) + '|' + 'abcdef'.Substring(1, 2);", Variant(u"cdef|bc")},
        {u"x := 'abc'.Contains('bc') and 'abc'.StartsWith('ab') and 'abc'.EndsWith('c');", Variant(true)},
        {u"x := 'a-a'.Replace('a', 'b');", Variant(u"b-b")},
        {u"a := 'a,b'.Split(','); x := a[1];", Variant(u"b")},
        {u"x := '42'.ToInteger + 1;", Variant(43)},
        {u"s := 'abc'; x := s[2];", Variant(u"b")},
    };
    ExpectValues(cases);
}

TEST(ScriptLibrary, ScriptFunctionsCannotReplaceLibraryRoutines) {
    THtScriptParser p(u"function Format(a: string): string; begin end; begin end");
    try {
        p.Run();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Duplicate function declaration: Format  at line 0");
    }
}

// A fresh folder of its own for one test.
std::filesystem::path TempFolder(const char* Name) {
    const auto dir = std::filesystem::temp_directory_path() / ("qmt_script_files_" + std::to_string(getpid()) + Name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(ScriptLibraryFiles, FilesAndFoldersWithPermission) {
    const auto dir = TempFolder("ok");
    std::ofstream(dir / "a.txt") << "x";
    THtScriptParser p(u"begin d := '" + Utf8ToUtf16(dir.string()) + u"/';\n"
                      u"  e1 := FileExists(d + 'a.txt'); r := RenameFile(d + 'a.txt', d + 'b.txt');\n"
                      u"  e2 := FileExists(d + 'a.txt') or not FileExists(d + 'b.txt');\n"
                      u"  ForceDirectories(d + 'x/y'); e3 := DirectoryExists(d + 'x/y');\n"
                      u"  MkDir(d + 'm'); RmDir(d + 'm'); e4 := DirectoryExists(d + 'm');\n"
                      u"  del := DeleteFile(d + 'b.txt'); again := DeleteFile(d + 'b.txt');\n"
                      u"  free0 := DiskFree(0) > 0; free3 := DiskFree(3);\n"
                      u"  try RmDir(d + 'none'); except io := 1; end; end");
    p.Run();
    EXPECT_EQ(p.GetVar(u"e1"), Variant(true));
    EXPECT_EQ(p.GetVar(u"r"), Variant(true));
    EXPECT_EQ(p.GetVar(u"e2"), Variant(false));
    EXPECT_EQ(p.GetVar(u"e3"), Variant(true));
    EXPECT_EQ(p.GetVar(u"e4"), Variant(false));
    EXPECT_EQ(p.GetVar(u"del"), Variant(true));
    EXPECT_EQ(p.GetVar(u"again"), Variant(false));
    EXPECT_EQ(p.GetVar(u"free0"), Variant(true));
    EXPECT_EQ(p.GetVar(u"free3"), Variant(int64_t(-1)));
    EXPECT_EQ(p.GetVar(u"io"), Variant(1));
    std::filesystem::remove_all(dir);
}

TEST(ScriptLibraryFiles, WithoutPermissionNothingIsTouched) {
    const auto dir = TempFolder("denied");
    const UString f = Utf8ToUtf16((dir / "f").string());
    std::ofstream(dir / "f") << "x";
    const struct {
        UString Text;
        UString Message;
    } cases[] = {
        {u"DeleteFile('" + f + u"');", u"DeleteFile is not allowed in this script at line 0"},
        {u"x := FileExists('" + f + u"');", u"FileExists is not allowed in this script at line 0"},
        {u"MkDir('" + f + u"2');", u"MkDir is not allowed in this script at line 0"},
    };
    for (const auto& c : cases) {
        THtScriptParser p(u"begin " + c.Text + u" end");
        p.SetPermissions(THtScriptPermissions{});
        try {
            p.Run();
            ADD_FAILURE() << Utf16ToUtf8(c.Text);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "f"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f2"));
    std::filesystem::remove_all(dir);
}

TEST(ScriptLibrarySystem, CommandLine) {
    THtScriptParser p(u"begin a := ParamStr(0); n := ParamCount(); b := ParamStr(99); end");
    p.Run();
    const UString exe = p.GetVar(u"a").AsString();
    EXPECT_TRUE(exe.ends_with(u"source_htscriptparse_library_test")) << Utf16ToUtf8(exe);
    EXPECT_GE(p.GetVar(u"n").AsInteger(), 0);
    EXPECT_EQ(p.GetVar(u"b"), Variant(u""));
}

}  // namespace
