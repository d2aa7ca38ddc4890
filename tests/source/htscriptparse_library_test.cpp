// The global library's routines as scripts call them.
// QMT_TEST_LABEL_THREADS
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include "htscriptparse.h"
#include "rtl/threads.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

struct TValueCase {
    const char16_t* Text;  // assigns x
    Variant Expected;
};

// Each text gets a parser of its own, so no variable passes from one case to the next, and it runs
// with the permissions a new parser starts with. A bare statement list is accepted as well as a
// begin..end block.
void ExpectValues(std::span<const TValueCase> Cases) {
    for (const TValueCase& c : Cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        THtScriptParser p(c.Text);
        try {
            p.Run();
        } catch (const Exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(e.Message());
            // After a failure x may hold nothing useful, so its check is skipped and the remaining
            // cases still run.
            continue;
        }
        EXPECT_EQ(p.GetVar(u"x"), c.Expected);
    }
}

TEST(ScriptLibrarySystem, ArithmeticRoundingAndOrdinals) {
    // Round takes halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and it stops at
    // the largest Integer for 1e20. Succ wraps instead: MaxInt gives the smallest Integer. Swap
    // exchanges the two low bytes and keeps the high half, turning $11223344 into $11224433.
    // Random(1) has 0 as its one possible result.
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
    // Positions count from 1, and 0 means not found. Copy without a length runs to the end, and a
    // start of 0 is taken as 1. PosEx counts from the start of the text even when it begins later,
    // so the second a is at 4. The variable y is unset and converts to an empty string.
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
    // Several rows join results so that one value checks them together: 12 plus the default 5
    // gives 17. IncMonth keeps to the length of the new month, so 31 January becomes 29 February
    // in a leap year. DayOfWeek counts Sunday as 1. Splitting an empty text gives one empty piece,
    // not an empty array.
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
    // The exception comes from inside a native routine, and the script's own except block must be
    // able to catch it.
    THtScriptParser p(u"begin try x := StrToInt('abc'); except x := 'failed'; end; end");
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(u"failed"));
}

TEST(ScriptLibraryHelpers, MethodsOfStrings) {
    // Method positions count from 0 with -1 for not found, so the IndexOf row is 1 + 3 * 10 - 1 *
    // 100 = -69. Indexing with brackets counts from 1, which is why s[2] of 'abc' is b while
    // Substring(2) starts at the third character. A method without arguments can be called with or
    // without brackets.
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
    // The process number keeps test programs running side by side apart, and Name separates the
    // tests within one. Remains of an earlier run are removed first.
    const auto dir = std::filesystem::temp_directory_path() / ("qmt_script_files_" + std::to_string(getpid()) + Name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(ScriptLibraryFiles, FilesAndFoldersWithPermission) {
    const auto dir = TempFolder("ok");
    std::ofstream(dir / "a.txt") << "x";
    // No permissions are set here, so this also shows that a new parser may use files. e2 is true
    // if the old name survived or the new one is missing, so a good rename gives false. Deleting a
    // missing file gives false, whereas removing a missing folder raises an exception and sets io.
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
    // For a drive number without an answer the result is -1 as a 64-bit value, not an exception.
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
        {u"L := TStringList.Create(); L.SavetoFile('" + f + u"2');", u"SavetoFile is not allowed in this script at line 0"},
        {u"L := TStringList.Create(); L.LoadfromFile('" + f + u"');", u"LoadfromFile is not allowed in this script at line 0"},
    };
    for (const auto& c : cases) {
        THtScriptParser p(u"begin " + c.Text + u" end");
        // An empty set withholds every permission. Creating the string list still works, since the
        // expected messages come from the save and load calls after it.
        p.SetPermissions(THtScriptPermissions{});
        try {
            p.Run();
            ADD_FAILURE() << Utf16ToUtf8(c.Text);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // The refusal has to come before the action: f would be gone after DeleteFile, and f2 would
    // exist after MkDir or SavetoFile.
    EXPECT_TRUE(std::filesystem::exists(dir / "f"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f2"));
    std::filesystem::remove_all(dir);
}

TEST(ScriptLibraryFiles, StringListsSaveAndLoad) {
    const auto dir = TempFolder("lists");
    const UString f = Utf8ToUtf16((dir / "l.txt").string());
    // A second list reads the file back, so the result cannot come from the lines the first list
    // still holds.
    THtScriptParser p(u"begin L := TStringList.Create(); L.Add('a'); L.Add('b'); L.SavetoFile('" + f + u"');\n"
                      u"  M := TStringList.Create(); M.LoadfromFile('" + f + u"'); x := M.Commatext; end");
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(u"a,b"));
    std::filesystem::remove_all(dir);
}

TEST(ScriptLibrarySystem, CommandLine) {
    THtScriptParser p(u"begin a := ParamStr(0); n := ParamCount(); b := ParamStr(99); end");
    p.Run();
    const UString exe = p.GetVar(u"a").AsString();
    // Tied to the name of the built test program; renaming the target or this source means
    // changing it here.
    EXPECT_TRUE(exe.ends_with(u"source_htscriptparse_library_test")) << Utf16ToUtf8(exe);
    // The count depends on how the test program was started, so a fixed number would fail under
    // extra arguments. An index past the end, such as 99, gives an empty string.
    EXPECT_GE(p.GetVar(u"n").AsInteger(), 0);
    EXPECT_EQ(p.GetVar(u"b"), Variant(u""));
}

}  // namespace

namespace {

TEST(ScriptLibraryMath, RoundingPowersAndSigns) {
    // RoundTo takes halves to the even neighbour, so 2 + 4 makes 6.0 and 1250 to hundreds is 1200.
    // SimpleRoundTo takes them away from zero, and uses two decimals when none are given. A
    // positive digit count rounds left of the point. The Sign row is -100 + 0 + 1 = -99.
    const TValueCase cases[] = {
        {u"x := Ceil(1.2);", Variant(2)},
        {u"x := Floor(-1.2);", Variant(-2)},
        {u"x := Ceil(-1.2) + Floor(1.8);", Variant(0)},
        {u"x := Power(2, 10);", Variant(1024.0)},
        {u"x := Sign(-3.5) * 100 + Sign(0) * 10 + Sign(2);", Variant(-99)},
        {u"x := RoundTo(1.235, -2);", Variant(1.24)},
        {u"x := RoundTo(2.5, 0) + RoundTo(3.5, 0);", Variant(6.0)},
        {u"x := RoundTo(1250, 2);", Variant(1200.0)},
        {u"x := SimpleRoundTo(1.125);", Variant(1.13)},
        {u"x := SimpleRoundTo(-2.5, 0);", Variant(-3.0)},
    };
    ExpectValues(cases);
}

TEST(ScriptLibraryDateUtils, PartsBoundsAndSpans) {
    // 2024-02-29 13:05:07.250 is a Thursday in ISO week 9.
    const UString d = u"d := EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 250); ";
    // Has its own table because the texts are joined at run time, while ExpectValues takes plain
    // literals. ISO weeks can belong to the neighbouring year: 3 January 2021 is in week 53, and
    // 30 December 2024 in week 1. MonthsBetween ignores the order of its dates and counts whole
    // months, so the last row is 2 * 10 + 0.
    const struct {
        UString Text;
        Variant Expected;
    } cases[] = {
        {d + u"x := YearOf(d) * 10000 + MonthOf(d) * 100 + DayOf(d);", Variant(20240229)},
        {d + u"x := HourOf(d) * 10000 + MinuteOf(d) * 100 + SecondOf(d);", Variant(130507)},
        {d + u"x := MillisecondOf(d);", Variant(250)},
        {d + u"x := WeekOf(d);", Variant(9)},
        {u"x := WeekOf(EncodeDate(2021, 1, 3)) * 100 + WeekOf(EncodeDate(2020, 12, 31));", Variant(5353)},
        {u"x := WeekOf(EncodeDate(2024, 12, 30));", Variant(1)},
        {d + u"x := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', StartOfTheYear(d));", Variant(u"2024-01-01 00:00:00.000")},
        {d + u"x := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', EndOfTheYear(d));", Variant(u"2024-12-31 23:59:59.999")},
        {d + u"x := FormatDateTime('yyyy-mm-dd', StartOfTheMonth(d)) + FormatDateTime(' yyyy-mm-dd hh:nn', EndOfTheMonth(d));",
         Variant(u"2024-02-01 2024-02-29 23:59")},
        {d + u"x := FormatDateTime('ddd yyyy-mm-dd', StartOfTheWeek(d)) + FormatDateTime(' ddd yyyy-mm-dd hh:nn', EndOfTheWeek(d));",
         Variant(u"Mon 2024-02-26 Sun 2024-03-03 23:59")},
        {d + u"x := DaysInYear(d) + DaysInAYear(2023) + DaysInMonth(d) + DaysInAMonth(2023, 2);",
         Variant(366 + 365 + 29 + 28)},
        {u"x := FormatDateTime('yyyy-mm-dd', TDateTime(45351.5));", Variant(u"2024-02-29")},
        {u"x := MonthsBetween(EncodeDate(2024, 3, 31), EncodeDate(2024, 1, 1)) * 10 + "
         u"MonthsBetween(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 30));",
         Variant(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        THtScriptParser p(c.Text);
        p.Run();
        EXPECT_EQ(p.GetVar(u"x"), c.Expected);
    }
}

TEST(ScriptLibrarySystem, Utf8BytesAndAbort) {
    // Abort must leave the try block at once: had the next statement run, x would be 'went on'.
    // The message is read in the except block without naming the exception.
    const TValueCase cases[] = {
        // The UTF-8 bytes of é read one character per byte.
        {u"x := length(string(UTF8Encode('\u00e9')));", Variant(2)},
        {u"x := UTF8Decode(UTF8Encode('a\u00e9\u20ac'));", Variant(u"a\u00e9\u20ac")},
        {u"try Abort(); x := 'went on'; except x := ExceptionMessage(); end;", Variant(u"Operation aborted")},
    };
    ExpectValues(cases);
}

TEST(ScriptLibraryHtml, StringsColoursNamesAndBytes) {
    // FindChar counts from 1 from the start of the text, giving 3 * 10 + 6 = 36. Month 13 and day
    // 0 give empty names, so they add nothing to the joined result. StringtoBytes keeps one byte
    // per character: $0142 is 322, and its low byte is 322 - 256 = 66.
    const TValueCase cases[] = {
        {u"x := StartsWith('abc', 'ab') and AnsiStartsWith('abc', 'a') and EndsWith('abc', 'bc') and "
         u"not AnsiEndsWith('abc', 'b');",
         Variant(true)},
        {u"x := FindChar('c', 'abcabc') * 10 + FindChar('c', 'abcabc', 4);", Variant(36)},
        {u"x := BlankString('  ') and not BlankString(' a');", Variant(true)},
        {u"x := HTMLEncode('<a&b>');", Variant(u"&lt;a&amp;b&gt;")},
        {u"x := MonthNameEn(1) + MonthNameEn(12) + MonthNameEn(13) + DayNameEn(1) + DayNameEn(7) + DayNameEn(0);",
         Variant(u"JanuaryDecemberMonSun")},
        {u"b := StringtoBytes('A' + #$0142); x := IntToStr(length(b)) + ':' + IntToStr(b[0]) + ',' + IntToStr(b[1]);",
         Variant(u"2:65,66")},
        {u"b := Base64DecodetoBytes('QUI='); x := IntToStr(b[0]) + ',' + IntToStr(b[1]);", Variant(u"65,66")},
        {u"x := iStrToFloat('1.5');", Variant(1.5)},
        {u"x := CalcStrCrc32('abc') = CalcStrCrc32('ab' + 'c');", Variant(true)},
        {u"x := FormatDateTime('yyyy-mm-dd hh:nn', StrToDateFmt('29.02.2024 13:05:00'));", Variant(u"2024-02-29 13:05")},
    };
    ExpectValues(cases);
}

TEST(ScriptLibraryHelpers, ToStringOfNumbers) {
    // The single needs a declaration to get its type. 0.1 has no exact binary form, so the text
    // must be rounded to a single's precision; printed as a double it would show stray digits.
    const TValueCase cases[] = {
        {u"i := 42; x := i.ToString;", Variant(u"42")},
        {u"i := -7; x := i.ToString() + '!';", Variant(u"-7!")},
        {u"f := 2.5; x := f.ToString;", Variant(u"2.5")},
        {u"var s: single; begin s := 0.1; x := s.ToString; end", Variant(u"0.1")},
    };
    ExpectValues(cases);
}

// Runs Text and gives its error message, or "(no error)".
UString ErrorOf(THtScriptParser& P) {
    try {
        P.Run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

TEST(ScriptLibraryClasses, SortedStringListProgram) {
    // Sorting orders the three lines as abc and the count adds 3. Assigning by index could break
    // the order, so the sorted list refuses it, and the handler appends that message to r. Free
    // stands after the try block and so runs in spite of the error.
    THtScriptParser p(
        u"var L: TStringList; s, r: string; begin L := TStringList.Create(); try L.Add('b'); L.Add('a'); L.Add('c');\n"
        u"  L.Sorted := true; for s in L do r := r + s; r := r + IntToStr(L.Count); L[0] := 'z';\n"
        u"  except on E: Exception do r := r + '!' + E.Message; end; L.Free; end");
    EXPECT_EQ(ErrorOf(p), u"(no error)");
    EXPECT_EQ(p.GetVar(u"r"), Variant(u"abc3!Operation not allowed on sorted list"));
    // Free on a variable also clears it to Null, and the object leaves the parser's list, so the
    // parser does not free it again.
    EXPECT_EQ(p.GetVar(u"L"), Variant::Null());
    EXPECT_EQ(p.ScriptObjects->Count(), 0);
}

TEST(ScriptLibraryClasses, StringListMembers) {
    // The joined results trace the calls: values 2, name a and value 1 make "2a1". SetValue with
    // an unknown name appends a line. In the third row b, a becomes a, b by the exchange, and
    // deleting item 1 leaves a. Setting bit 3 grows the bits to a size of 4, and bit 1 is the
    // first one clear, hence 4 * 10 + 1 = 41.
    const TValueCase cases[] = {
        {u"L := TStringList.Create(); L.Commatext := 'a=1,b=2'; x := L.Values['b'] + L.Names[0] + L.GetValue('a');",
         Variant(u"2a1")},
        {u"L := TStringList.Create(); L.Text := 'x' + #13#10 + 'y'; L.SetValue('k', 'v'); x := L.Commatext;",
         Variant(u"x,y,k=v")},
        {u"L := TStringList.Create(); L.Add('a'); L.Insert(0, 'b'); L.Exchange(0, 1); L.Delete(1); x := L[0] + IntToStr(L.Count);",
         Variant(u"a1")},
        {u"L := TStringList.Create(); O := TStringList.Create(); L.AddObject('o', O); "
         u"x := IntToStr(L.IndexOfObject(O)) + IntToStr(L.IndexOf('o')) + IntToStr(L.IndexOfName('z')) + "
         u"IntToStr(L.Objects[0].Count);",
         Variant(u"00-10")},
        {u"L := TStringList.Create(); L.Add('c'); L.Add('a'); L.Sort(); x := L.Items[0]; L.Clear(); x := x + IntToStr(L.Count);",
         Variant(u"a0")},
        {u"L := TStrings.Create(); L.Add('q'); x := L.Text;", Variant(u"q\r\n")},
        {u"n := 0; L := TList.Create(); for o in L do n := n + 1; x := n;", Variant(0)},
        {u"B := TBits.Create(); B[3] := true; B[0] := true; x := B.Size * 10 + B.OpenBit;", Variant(41)},
    };
    ExpectValues(cases);
}

TEST(ScriptLibraryClasses, ContainersHoldScriptObjectsOnce) {
    // The stack gives back b, the last in, and the queue a, the first in. Peek leaves its object
    // in place, so the count after one Pop and one Peek is 1. Taking from an empty stack raises an
    // index error for -1, which the script can catch.
    const TValueCase cases[] = {
        {u"S := TObjectStack.Create(); a := TStringList.Create(); b := TBits.Create(); S.Push(a); S.Push(b);\n"
         u"x := (S.Pop = b) and (S.Peek = a) and (S.Count = 1);",
         Variant(true)},
        {u"Q := TObjectQueue.Create(); a := TStringList.Create(); b := TBits.Create(); Q.Push(a); Q.Push(b);\n"
         u"x := (Q.Pop = a) and (Q.Count = 1);",
         Variant(true)},
        // The list and the run both hold the objects; the run frees them once.
        {u"L := TObjectList.Create(); L.Add(TStringList.Create()); L.Add(TBits.Create()); L.Free; x := 1;", Variant(1)},
        {u"S := TObjectStack.Create(); try S.Pop; except x := ExceptionMessage(); end;",
         Variant(u"List index out of bounds (-1)")},
    };
    ExpectValues(cases);
}

TEST(ScriptLibraryClasses, ShiftStateConstants) {
    // The factors put each constant in its own decimal digit: 920 stands for 0, 2 and 9.
    THtScriptParser p(u"x := ssShift + ssCtrl * 10 + ssCommand * 100;");
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(920));
}

TEST(ScriptLibraryPermissions, ObjectsThatReachOutsideNeedCreateObjects) {
    // These constructors are refused without spCreateObjects even though the file permission is
    // given. String lists, bits and XML nodes can be made without it, as the last row shows.
    const struct {
        const char16_t* Text;
        const char16_t* Message;
    } cases[] = {
        {u"c := THtInetClient.Create();", u"THtInetClient.Create is not allowed in this script at line 0"},
        {u"c := TComponent.Create(nil);", u"TComponent.Create is not allowed in this script at line 0"},
        {u"c := TCollection.Create(nil);", u"TCollection.Create is not allowed in this script at line 0"},
        {u"c := THtScriptParser.Create('x := 1;');", u"THtScriptParser.Create is not allowed in this script at line 0"},
        {u"L := TStringList.Create(); B := TBits.Create(); N := THtXMLNode.Create('<a/>'); x := 1;", u"(no error)"},
    };
    for (const auto& c : cases) {
        THtScriptParser p(c.Text);
        p.SetPermissions(THtScriptPermissions{spFiles});
        EXPECT_EQ(ErrorOf(p), c.Message) << Utf16ToUtf8(c.Text);
    }
}

TEST(ScriptLibraryParsers, AMadeParserRunsWithinItsMakersLimits) {
    // The doubled quotes inside the inner program make a string within a string. The outer script
    // may create objects but has no file permission, and the parser it makes inherits that limit,
    // so DeleteFile fails there too. P keeps its variables after Run, which lets SetVar and
    // Evaluate work on them: 5 + 1 is 6.
    THtScriptParser p(
        u"begin P := THtScriptParser.Create('x := 6 * 7; try DeleteFile(''none''); except e := ExceptionMessage(); end;');\n"
        u"  P.Run(); x := P.GetVar('x'); e := P.GetVar('e'); P.SetVar('y', 5); y := P.Evaluate('y + 1');\n"
        u"  try scripter.Run(); except s := ExceptionMessage(); end; P.Free; end");
    p.SetPermissions(THtScriptPermissions{spCreateObjects});
    EXPECT_EQ(ErrorOf(p), u"(no error)");
    EXPECT_EQ(p.GetVar(u"x"), Variant(42));
    EXPECT_EQ(p.GetVar(u"e"), Variant(u"DeleteFile is not allowed in this script at line 0"));
    EXPECT_EQ(p.GetVar(u"y"), Variant(6));
    EXPECT_EQ(p.GetVar(u"s").AsString(), u"THtScriptParser.Run is not allowed in this script at line 2");
    // The made parser's endless loop ends when its maker's time is up.
    THtScriptParser limited(
        u"begin Q := THtScriptParser.Create('while true do n := 1;'); try Q.Run(); except t := ExceptionMessage(); end;"
        u" end");
    limited.SetTimeLimit(100);
    const auto start = std::chrono::steady_clock::now();
    // The outer result is not checked, since its own time is up as well by then. What counts is
    // that the call returns and that t received the inner error.
    ErrorOf(limited);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // no hang
    EXPECT_EQ(limited.GetVar(u"t").AsString(), u"Script time limit exceeded at line 0");
}

// Counts the groups a host's library registers, in their order.
class TTracingGlobal : public THtScriptGlobal {
public:
    std::vector<std::string> Order;
    // Each override notes its name before calling the base version, so the list shows the order in
    // which the groups start.
    void RegisterInternals() override { Order.push_back("Internals"), THtScriptGlobal::RegisterInternals(); }
    void RegisterOrdinalHelpers() override { Order.push_back("OrdinalHelpers"), THtScriptGlobal::RegisterOrdinalHelpers(); }
    void RegisterMagicFunctions() override { Order.push_back("Magic"), THtScriptGlobal::RegisterMagicFunctions(); }
    void RegisterHtFunctions() override { Order.push_back("Ht"), THtScriptGlobal::RegisterHtFunctions(); }
    // The name is noted but the base version is not called, so the math routines stay
    // unregistered.
    void RegisterMathFunctions() override { Order.push_back("Math"); }  // left out
    void RegisterSystemFunctions() override { Order.push_back("System"), THtScriptGlobal::RegisterSystemFunctions(); }
    void RegisterSysUtilsFunctions() override { Order.push_back("SysUtils"), THtScriptGlobal::RegisterSysUtilsFunctions(); }
    void RegisterClassesFunctions() override { Order.push_back("Classes"), THtScriptGlobal::RegisterClassesFunctions(); }
    void RegisterContainers() override { Order.push_back("Containers"), THtScriptGlobal::RegisterContainers(); }
    void RegisterDateUtilsFunctions() override { Order.push_back("DateUtils"), THtScriptGlobal::RegisterDateUtilsFunctions(); }
};

TEST(ScriptLibraryGlobal, AHostLibraryReplacesGroupsInOrder) {
    TTracingGlobal g;
    // Called on the finished object: a virtual call made inside a base class constructor would not
    // reach these overrides.
    g.RegisterAll();
    const std::vector<std::string> expected = {"Internals", "OrdinalHelpers", "Magic",     "System",     "SysUtils",
                                               "Classes",   "Math",           "DateUtils", "Containers", "Ht"};
    EXPECT_EQ(g.Order, expected);
    EXPECT_EQ(g.ScriptGlobal(), &g);
    // Sqrt comes from a group that was kept, while Ceil belongs to the math group. Leaving one
    // group out must not disturb the others.
    EXPECT_NE(g.FindFunction(u"Sqrt"), nullptr);
    EXPECT_EQ(g.FindFunction(u"Ceil"), nullptr);
    ASSERT_NE(g.fTObject, nullptr);
    EXPECT_EQ(g.fTObject->ClassPtr, &TObject::StaticClass());
    ASSERT_NE(g.fFreeMethod, nullptr);
    EXPECT_TRUE(g.fFreeMethod->IsDestructor);
}

}  // namespace

namespace {

TEST(ScriptLibraryFiles, OpenedFilesBelongToTheParser) {
    const auto dir = TempFolder("open");
    std::ofstream(dir / "f.txt") << "x";
    const UString f = Utf8ToUtf16((dir / "f.txt").string());
    // Declared outside the block so that the descriptor number can still be tested once the parser
    // is gone.
    int32_t kept = -1;
    {
        // The script leaves r open and closes w itself. A missing file and the unknown mode 3 give
        // -1 rather than an exception, and closing 0 or a number it did not open does nothing.
        THtScriptParser p(u"begin r := FileOpen('" + f + u"', 0); w := FileOpen('" + f + u"', 2); FileClose(w);\n"
                          u"  missing := FileOpen('" + f + u"x', 0); badmode := FileOpen('" + f + u"', 3);\n"
                          u"  FileClose(0); FileClose(12345); end");
        p.Run();
        kept = p.GetVar(u"r").AsInteger();
        EXPECT_GE(kept, 0);
        // fcntl with F_GETFD gives -1 for a descriptor that is not open, which makes it a test for
        // open or closed without touching the file.
        EXPECT_NE(fcntl(kept, F_GETFD), -1);
        EXPECT_EQ(fcntl(p.GetVar(u"w").AsInteger(), F_GETFD), -1);
        EXPECT_EQ(p.GetVar(u"missing"), Variant(-1));
        EXPECT_EQ(p.GetVar(u"badmode"), Variant(-1));
        EXPECT_NE(fcntl(0, F_GETFD), -1);  // not the script's to close
    }
    // No file may be opened between the end of the block and this check, because the system could
    // hand out the same number again.
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);  // closed with the parser
    THtScriptParser denied(u"h := FileOpen('" + f + u"', 0);");
    denied.SetPermissions(THtScriptPermissions{});
    EXPECT_EQ(ErrorOf(denied), u"FileOpen is not allowed in this script at line 0");
    std::filesystem::remove_all(dir);
}

// Global because the native routine below is a plain function and has no other way to reach the
// event. The script's thread sets it and the test's thread waits for it.
TEvent gSleeping;
void MarkSleeping() { gSleeping.SetEvent(); }

TEST(ScriptLibrarySystem, SleepWaitsUntilHaltOrTheTimeLimit) {
    using Clock = std::chrono::steady_clock;
    {
        // The lower bound is exact because Sleep must not return early. The upper bounds further
        // down are loose, so a busy machine does not fail them, yet well under the 20 seconds
        // asked for.
        THtScriptParser p(u"Sleep(30); x := 1;");
        const auto start = Clock::now();
        p.Run();
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
        EXPECT_EQ(p.GetVar(u"x"), Variant(1));
    }
    {
        THtScriptParser p(u"Sleep(20000); x := 1;");
        p.SetTimeLimit(50);
        const auto start = Clock::now();
        EXPECT_EQ(ErrorOf(p), u"Script time limit exceeded at line 0");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    {
        // Clears a signal left by an earlier run in the same process, which would otherwise end
        // the wait before the script has started.
        gSleeping.ResetEvent();
        THtScriptParser p(u"Sleeping(); Sleep(20000); x := 1;");
        p.RegisterFunc(u"Sleeping()", HtNative(MarkSleeping), nullptr, nullptr, true, false, false);
        // The thread uses p by reference, so it must be joined before the block ends. An exception
        // leaving Run here would end the whole process, so the halt has to end the script without
        // one.
        std::thread run([&] { p.Run(); });
        // Run forgets a halt that comes before it: halt once the script is in.
        EXPECT_EQ(gSleeping.WaitFor(10000), wrSignaled);
        const auto halted = Clock::now();
        p.Halt();
        // The join also makes it possible to read x afterwards without a race with the script's
        // thread.
        run.join();
        EXPECT_LT(Clock::now() - halted, std::chrono::seconds(10));
        EXPECT_NE(p.GetVar(u"x"), Variant(1));  // the halt ends the script
    }
}

}  // namespace

namespace {

TEST(ScriptLibraryHtml, ObjectToXmlOwnsOnlyTheNodeItMade) {
    // With no node passed in, ObjecttoXML makes one, and it is added to the parser's objects. With
    // one passed as the third argument it fills and returns that same node, which already belongs
    // to the parser through Create.
    THtScriptParser p(
        u"begin L := TStringList.Create(); made := ObjecttoXML(L); given := THtXMLNode.Create('<a/>');\n"
        u"  same := ObjecttoXML(L, false, given) = given; e := Exception.Create('never raised'); end");
    p.Run();
    EXPECT_TRUE(p.OwnsObject(p.GetObj(u"made")));
    EXPECT_EQ(p.GetVar(u"same"), Variant(true));
    // The node passed in and the exception never raised are freed once, with the parser.
    EXPECT_TRUE(p.OwnsObject(p.GetObj(u"given")));
    EXPECT_TRUE(p.OwnsObject(p.GetObj(u"e")));
}

// A class a host registers once the engine runs.
class TLateHostClass : public TObject {
    // Declares the class information that StaticClass returns. It goes together with the
    // QMT_IMPLEMENT_CLASS line below, which names the parent class.
    QMT_DECLARE_CLASS(TLateHostClass)
public:
    int32_t Answer() const { return 42; }
};
QMT_IMPLEMENT_CLASS(TLateHostClass, TObject)
TObject* NewLateHostClass() { return new TLateHostClass; }

TEST(ScriptLibraryGlobal, AClassRegisteredLaterReachesNewParsers) {
    const THtNativeRoutine create = HtNative(NewLateHostClass);
    // Goes into the global library that parsers share, so the class stays registered for tests
    // that run later in this process. The declaration text gives the script its method name and
    // result type, while the native pointer does the work.
    HtScriptGlobal->RegisterClass(u"Create()", &create, &TLateHostClass::StaticClass())
        ->RegisterMethod(u"Answer: integer", HtNative(&TLateHostClass::Answer), false);
    // The parser is made after the registration. The created object is used straight away and is
    // not held in a variable, so the call on a constructor's result is tested too.
    THtScriptParser p(u"x := TLateHostClass.Create().Answer;");
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(42));
}

}  // namespace
