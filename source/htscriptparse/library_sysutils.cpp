// The string, number and date conversions of the global library's
// SysUtils group.
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/dates.h"
#include "rtl/files.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Gives scripts the string, number, date and file-name conversions of the runtime library. Thin
// wrappers fix one signature for each function, so that HtNative can tie it to the declaration
// text listed in RegisterSysUtilsRoutines. They keep no state of their own, and some serve two
// script names. SplitByChars holds the one longer algorithm and lies outside the anonymous
// namespace, so other units can call it too.
void AbortOf() { throw EAbort(u"Operation aborted"); }
UString AnsiLowerCaseOf(const UString& S) { return AnsiLowerCase(S); }
// Plain equality of the two strings, so case counts; AnsiSameTextOf below hands the comparison to
// the runtime instead.
bool AnsiSameStrOf(const UString& S1, const UString& S2) { return S1 == S2; }
bool AnsiSameTextOf(const UString& S1, const UString& S2) { return AnsiSameText(S1, S2); }
UString AnsiUpperCaseOf(const UString& S) { return AnsiUpperCase(S); }
// S between quotes, each quote inside doubled.
UString QuotedOf(const UString& S) {
    UString r = u"'";
    for (UChar c : S) {
        r += c;
        // The quote was already added once above, so this second copy doubles it: it's becomes
        // 'it''s', and an empty string becomes just the two outer quotes.
        if (c == u'\'') r += c;
    }
    return r + u"'";
}
UString ChangeFileExtOf(const UString& FileName, const UString& Extension) { return ChangeFileExt(FileName, Extension); }
int32_t CompareTextOf(const UString& S1, const UString& S2) { return CompareText(S1, S2); }
int32_t CurrentYearOf() { return CurrentYear(); }
TDateTime DateOf() { return Date(); }
int32_t DayOfWeekOf(TDateTime D) { return DayOfWeek(D); }
TDateTime EncodeDateOf(int32_t Year, int32_t Month, int32_t Day) { return EncodeDate(Year, Month, Day); }
TDateTime EncodeTimeOf(int32_t Hour, int32_t Min, int32_t Sec, int32_t S100) { return EncodeTime(Hour, Min, Sec, S100); }
UString ExtractFilePathOf(const UString& FileName) { return ExtractFilePath(FileName); }
UString ExtractFileNameOf(const UString& FileName) { return ExtractFileName(FileName); }
UString ExtractFileExtOf(const UString& FileName) { return ExtractFileExt(FileName); }
UString FormatDateTimeOf(const UString& Format, TDateTime Value) { return FormatDateTime(Format, Value); }
// Extended values arrive as long double and are narrowed to double here and in the two routines
// below, so digits beyond double precision are gone before the text is made.
UString FormatFloatOf(const UString& Format, long double Value) { return FormatFloat(Format, double(Value)); }
UString FloatToStrOf(long double Value) { return FloatToStr(double(Value)); }
UString FloatToStrFOf(long double Value, int32_t Format, int32_t Precision, int32_t Digits) {
    // Scripts pass the format as a plain integer; a number outside the enumeration's range falls
    // back to ffGeneral before the cast below.
    if (Format < ffGeneral || Format > ffCurrency) Format = ffGeneral;
    return FloatToStrF(double(Value), TFloatFormat(Format), Precision, Digits);
}
TDateTime IncMonthOf(TDateTime D, int32_t NumberOfMonths) { return IncMonth(D, NumberOfMonths); }
// Takes 64 bits, which lets the same wrapper serve both IntToStr and IntToStr64.
UString IntToStrOf(int64_t N) { return IntToStr(N); }
// Going through uint32_t first stops the sign from spreading into the upper half: -1 is converted
// as FFFFFFFF and not as sixteen F digits.
UString IntToHexOf(int32_t Value, int32_t Digits) { return IntToHex(uint64_t(uint32_t(Value)), Digits); }
UString LowerCaseOf(const UString& S) { return LowerCase(S); }
TDateTime NowOf() { return Now(); }
// Also registered as StringReplace, which therefore takes three arguments and no flags in scripts.
UString ReplaceStrOf(const UString& S, const UString& OldPattern, const UString& NewPattern) {
    return ReplaceStr(S, OldPattern, NewPattern);
}
int32_t StrToIntOf(const UString& S) { return StrToInt(S); }
int32_t StrToIntDefOf(const UString& S, int32_t Default) { return StrToIntDef(S, Default); }
long double StrToFloatOf(const UString& S) { return StrToFloat(S); }
// The default is narrowed to double on its way in, so an Extended default may come back with fewer
// digits than it was given.
long double StrToFloatDefOf(const UString& S, long double Default) { return StrToFloatDef(S, double(Default)); }
// The two words are tried first, then a number, of which zero alone is false: "0" gives false, "1"
// and "-5" give true.
bool StrToBoolOf(const UString& S) {
    if (SameText(S, u"true")) return true;
    if (SameText(S, u"false")) return false;
    return StrToInt(S) != 0;  // a number, else the conversion error
}
TDateTime StrToTimeOf(const UString& S) { return StrToTime(S); }
TDateTime StrToDateOf(const UString& S) { return StrToDate(S); }
TDateTime StrToDateTimeOf(const UString& S) { return StrToDateTime(S); }
UString TrimOf(const UString& S) { return Trim(S); }
UString TrimLeftOf(const UString& S) { return TrimLeft(S); }
UString TrimRightOf(const UString& S) { return TrimRight(S); }
UString TimeToStrOf(TDateTime T) { return TimeToStr(T); }
bool SameStrOf(const UString& S1, const UString& S2) { return SameStr(S1, S2); }
bool SameTextOf(const UString& S1, const UString& S2) { return SameText(S1, S2); }
UString UpperCaseOf(const UString& S) { return UpperCase(S); }
// Scripts see an array of string; it travels as the Variant array that SplitByChars builds.
Variant SplitStringOf(const UString& S, const UString& Delimiters) { return scriptparse::SplitByChars(S, Delimiters); }

}  // namespace

namespace scriptparse {

// Cuts S at every character that occurs in Delimiters, each one a separator by itself and not part
// of a sequence. "a,b;;c" cut at ",;" gives "a", "b", "" and "c", so neighbouring separators leave
// an empty part between them. An empty S gives one empty part, and S comes back whole when it
// holds no separator.
Variant SplitByChars(const UString& S, const UString& Delimiters) {
    std::vector<Variant> parts;
    size_t from = 0;
    // Runs one step past the last character so that the same branch also adds the tail: "a," gives
    // "a" and then "". The size test has to stay first in the condition, as it keeps the end
    // position from being looked up as a character.
    for (size_t i = 0; i <= S.size(); ++i)
        if (i == S.size() || Delimiters.find(S[i]) != UString::npos) {
            parts.emplace_back(S.substr(from, i - from));
            // The next part starts behind the separator, which itself is dropped.
            from = i + 1;
        }
    return VarArrayOf(std::span<const Variant>(parts));
}

void RegisterSysUtilsRoutines(THtScriptParser* Global) {
    // Declarations and wrappers must agree in parameter count and types. AnsiQuotedStr and
    // QuotedStr, IntToStr and IntToStr64, ReplaceStr and StringReplace each share a wrapper, so a
    // change to one of those wrappers reaches both names.
    RegisterLibraryRoutines(Global, {
        {u"Abort()", HtNative(AbortOf)},
        {u"AnsiLowerCase(s: string): string", HtNative(AnsiLowerCaseOf)},
        {u"AnsiSameStr(s1, s2: string): boolean", HtNative(AnsiSameStrOf)},
        {u"AnsiSameText(s1, s2: string): boolean", HtNative(AnsiSameTextOf)},
        {u"AnsiUpperCase(s: string): string", HtNative(AnsiUpperCaseOf)},
        {u"AnsiQuotedStr(s: string): string", HtNative(QuotedOf)},
        {u"ChangeFileExt(FileName, Extension: string): string", HtNative(ChangeFileExtOf)},
        {u"CompareText(s1, s2: string): integer", HtNative(CompareTextOf)},
        {u"CurrentYear: integer", HtNative(CurrentYearOf)},
        {u"Date(): TDateTime", HtNative(DateOf)},
        {u"DayOfWeek(Date: TDateTime): integer", HtNative(DayOfWeekOf)},
        {u"EncodeDate(Year, Month, Day: integer): TDateTime", HtNative(EncodeDateOf)},
        {u"EncodeTime(Hour, Min, Sec, s100: integer): TDateTime", HtNative(EncodeTimeOf)},
        {u"ExtractFilePath(FileName: string): string", HtNative(ExtractFilePathOf)},
        {u"ExtractFileName(FileName: string): string", HtNative(ExtractFileNameOf)},
        {u"ExtractFileExt(FileName: string): string", HtNative(ExtractFileExtOf)},
        {u"FormatDateTime(Format: string; Value: TDateTime): string", HtNative(FormatDateTimeOf)},
        {u"FormatFloat(Format: string; Value: extended): string", HtNative(FormatFloatOf)},
        {u"FloatToStr(Value: extended): string", HtNative(FloatToStrOf)},
        {u"FloatToStrF(Value: Extended; Format: integer; Precision, Digits: Integer): string", HtNative(FloatToStrFOf)},
        {u"IncMonth(Date: TDateTime; NumberOfMonths: Integer): TDateTime", HtNative(IncMonthOf)},
        {u"IntToStr(n: int64): string", HtNative(IntToStrOf)},
        {u"IntToStr64(n: int64): string", HtNative(IntToStrOf)},
        {u"IntToHex(Value: Integer; Digits: Integer): string;", HtNative(IntToHexOf)},
        {u"LowerCase(s: string): string", HtNative(LowerCaseOf)},
        {u"Now(): TDateTime", HtNative(NowOf)},
        {u"QuotedStr(s: string): string", HtNative(QuotedOf)},
        {u"ReplaceStr(S, OldPattern, NewPattern: string): string", HtNative(ReplaceStrOf)},
        {u"StringReplace(S, OldPattern, NewPattern: string): string", HtNative(ReplaceStrOf)},
        {u"StrToInt(s: string): integer", HtNative(StrToIntOf)},
        {u"StrToIntDef(S: string; Default: Integer): Integer", HtNative(StrToIntDefOf)},
        {u"StrToFloat(S: string): Extended;", HtNative(StrToFloatOf)},
        {u"StrToFloatDef(S: string; Default: Extended): Extended;", HtNative(StrToFloatDefOf)},
        {u"StrToBool(s: string): boolean", HtNative(StrToBoolOf)},
        {u"StrToTime(s: string): TDateTime", HtNative(StrToTimeOf)},
        {u"StrToDate(s: string): TDateTime", HtNative(StrToDateOf)},
        {u"StrToDateTime(s: string): TDateTime", HtNative(StrToDateTimeOf)},
        {u"Trim(s: string): string", HtNative(TrimOf)},
        {u"TrimLeft(s: string): string", HtNative(TrimLeftOf)},
        {u"TrimRight(s: string): string", HtNative(TrimRightOf)},
        {u"TimetoStr(t: TDateTime): string", HtNative(TimeToStrOf)},
        {u"SameStr(s1, s2: string): boolean", HtNative(SameStrOf)},
        {u"SameText(s1, s2: string): boolean", HtNative(SameTextOf)},
        {u"UpperCase(s: string): string", HtNative(UpperCaseOf)},
        {u"SplitString(const S, Delimiters: string): array of string", HtNative(SplitStringOf)},
    });
}

}  // namespace scriptparse

}  // namespace qmt
