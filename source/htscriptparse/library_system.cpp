// The system group of the global library: arithmetic, characters and
// strings, the command line.
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/codepages.h"
#include "rtl/files.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Supplies the arithmetic, string, random-number and command-line routines that scripts call, and
// registers them on the global parser. Plain wrappers give the runtime functions simple
// signatures, which HtNative ties to the declaration texts in RegisterSystemRoutines. The random
// routines share one generator, so Randomize changes what later Random calls give. Sleep is
// registered apart as a magic routine because it needs the parser itself, whose WaitOrHalt blocks
// on the halt signal and minds the deadline.
double AbsOf(double X) { return std::fabs(X); }
long double ArcTanOf(long double X) { return std::atan(X); }
long double CosOf(long double X) { return std::cos(X); }
long double ExpOf(long double X) { return std::exp(X); }
// Cuts towards zero, so the sign stays with the fraction: -2.75 gives -0.75.
long double FracOf(long double X) { return X - std::trunc(X); }
long double LnOf(long double X) { return std::log(X); }
long double SqrtOf(long double X) { return std::sqrt(X); }
long double SinOf(long double X) { return std::sin(X); }
long double TangentOf(long double X) { return std::tan(X); }
// A character from its code, so that char(65) is 'A'.
char16_t CharOf(int32_t C) { return char16_t(uint32_t(C) & 0xFFFF); }
UString CopyOf(const UString& S, int32_t Index, int32_t Count) { return Copy(S, Index, Count); }
// Testing the low bit also works for negative numbers: -3 is odd, although -3 % 2 is -1 in C++.
bool OddOf(int32_t X) { return (X & 1) != 0; }
int32_t OrdOf(char16_t C) { return C; }
double PiOf() { return 3.141592653589793; }
// Unsigned arithmetic makes the step wrap where a signed overflow would be undefined: the lowest
// Integer gives 2147483647.
int32_t PredOf(int32_t X) { return int32_t(uint32_t(X) - 1u); }
int32_t SuccOf(int32_t X) { return int32_t(uint32_t(X) + 1u); }
int32_t PosOf(const UString& Substr, const UString& Str) { return Pos(Substr, Str); }
int32_t PosExOf(const UString& Substr, const UString& Str, int32_t Offset) { return PosEx(Substr, Str, Offset); }

// One generator for the process, built on first use with a fixed seed, so a program that never
// calls Randomize draws the same sequence each time it runs.
std::mt19937& Generator() {
    static std::mt19937 generator(5489u);
    return generator;
}
void RandomizeOf() { Generator().seed(std::random_device{}()); }
int32_t RandomOf(int32_t ARange) {
    // A zero or negative range gives 0 without drawing a number; past this line ARange - 1 is at
    // least 0, as the distribution needs its upper bound not below the lower.
    if (ARange <= 0) return 0;
    // Both bounds are inclusive, so a range of 6 gives 0 to 5.
    return std::uniform_int_distribution<int32_t>(0, ARange - 1)(Generator());
}

// A plain cast of a double beyond the Integer range is undefined in C++, hence SaturateCast here
// and in TruncOf.
int32_t RoundOf(double X) { return SaturateCast<int32_t>(Round(X)); }
int32_t TruncOf(double X) { return SaturateCast<int32_t>(Trunc(X)); }
double SqrOf(double X) { return X * X; }
UString StringOf(const Variant& V) { return V.IsEmpty() || V.IsNull() ? UString() : V.AsString(); }
// Exchanges the two low bytes and keeps the high word: 0x12345678 gives 0x12347856.
int32_t SwapOf(int32_t X) {
    const uint32_t u = uint32_t(X);
    return int32_t((u & 0xFFFF0000u) | ((u & 0xFFu) << 8) | ((u >> 8) & 0xFFu));
}

// The process's command line, program first.
std::vector<UString> CommandLine() {
    std::vector<UString> args;
    // Linux lists the arguments here with a NUL after each, so reading up to NUL splits them and
    // keeps an empty argument as an empty string. If the file can't be opened, the list stays
    // empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(Utf8ToUtf16(arg));
    return args;
}
// The program itself is not counted; the max turns the -1 of an empty list into 0.
int32_t ParamCountOf() { return std::max(int32_t(CommandLine().size()) - 1, 0); }
// Index 0 comes from ProgramFileName and not from the command line; a negative index or one past
// the last argument gives an empty string.
UString ParamStrOf(int32_t Index) {
    if (Index == 0) return ProgramFileName();
    const std::vector<UString> args = CommandLine();
    return Index > 0 && size_t(Index) < args.size() ? args[size_t(Index)] : UString();
}

// The UTF-8 bytes of S, kept as they are in a byte string.
std::string Utf8EncodeOf(const UString& S) { return Utf16ToUtf8(S); }
// S as the byte string it stands for, its bytes read as UTF-8.
UString Utf8DecodeOf(const UString& S) { return Utf8ToUtf16(UnicodeToAnsi(S)); }

QMT_MAGIC(SleepMagic) {
    (void)Res;
    Sender->WaitOrHalt(scriptparse::MagicArg(Params, StackTop, AParamCount, 0).AsInteger());
}

}  // namespace

// Blocks the calling thread for up to Ms milliseconds, less if a halt or the deadline comes first.
// Zero or less returns at once, without a look at the deadline.
void THtScriptParser::WaitOrHalt(int32_t Ms) {
    if (Ms <= 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    // Only a deadline before the wanted end shortens the wait: with 200 ms left, a wait of 1000
    // ends after about 200 with limited set, while a wait of 50 runs in full.
    const bool limited = FHasDeadline && FDeadline < until;
    if (limited) until = FDeadline;
    std::unique_lock lock(FHaltLock);
    // The condition is tested before the first wait and after each wake, so a halt already set
    // returns at once and a spurious wake goes back to waiting.
    FHaltSignal.wait_until(lock, until, [this] { return Halted(); });
    lock.unlock();
    // A halt takes precedence; the deadline is checked only when it was what cut the wait short,
    // and by then FHaltLock is free again.
    if (!Halted() && limited) CheckDeadline();
}

// Gives the milliseconds left, or -1 when there is no deadline, which callers must tell apart from
// 0 for time run out.
int32_t THtScriptParser::RemainingTime() const {
    if (!FHasDeadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
    // A deadline already passed counts negative and is raised to 0, so it can't be mistaken for
    // -1.
    return int32_t(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

namespace scriptparse {

void RegisterSystemRoutines(THtScriptParser* Global) {
    Global->RegisterConst(u"nil", Variant(int32_t(0)));  // as a nil object arrives
    Global->RegisterConst(u"Null", Variant::Null());
    Global->RegisterConst(u"MaxInt", Variant(int32_t(2147483647)));
    Global->RegisterConst(u"MaxWord", Variant(int32_t(65535)));
    Global->RegisterConst(u"MaxCurrency", Variant(Currency::FromScaled(INT64_MAX)));
    Global->RegisterConst(u"Pi", Variant(3.1415926535897932385));
    Global->RegisterConst(u"sLineBreak", Variant::FromAnsiString("\r\n"));
    // Each declaration has to agree with its wrapper in parameter count and types. Defaults live
    // in the text alone: Copy without a Count asks for the largest Integer, that is, for the rest
    // of the string.
    RegisterLibraryRoutines(Global, {
        {u"Abs(X: double): double", HtNative(AbsOf)},
        {u"ArcTan(X: Extended): Extended;", HtNative(ArcTanOf)},
        {u"Cos(X: Extended): Extended", HtNative(CosOf)},
        {u"Exp(X: Extended): Extended", HtNative(ExpOf)},
        {u"Frac(X: Extended): Extended", HtNative(FracOf)},
        {u"Ln(X: Extended): Extended", HtNative(LnOf)},
        {u"Sqrt(X: Extended): Extended;", HtNative(SqrtOf)},
        {u"Sin(X: Extended): Extended", HtNative(SinOf)},
        {u"char(c: integer): char", HtNative(CharOf)},
        {u"Copy(s: string; Index: integer; Count: integer = 2147483647): string", HtNative(CopyOf)},
        {u"Odd(X: integer): boolean", HtNative(OddOf)},
        {u"Ord(c: char): integer", HtNative(OrdOf)},
        {u"Pi(): double", HtNative(PiOf)},
        {u"Pred(x: integer): integer", HtNative(PredOf)},
        {u"ParamCount(): integer", HtNative(ParamCountOf)},
        {u"ParamStr(Index: integer): string", HtNative(ParamStrOf)},
        {u"Pos(const Substr, Str: string): integer;", HtNative(PosOf)},
        {u"PosEx(const Substr, Str: string; Offset: integer): integer;", HtNative(PosExOf)},
        {u"Randomize()", HtNative(RandomizeOf)},
        {u"Random(ARange: integer): integer", HtNative(RandomOf)},
        {u"Round(X: double): integer", HtNative(RoundOf)},
        {u"Sqr(X: double): double;", HtNative(SqrOf)},
        {u"string(v: variant): string", HtNative(StringOf)},
        {u"Succ(x: integer): integer", HtNative(SuccOf)},
        {u"Swap(x: integer): integer", HtNative(SwapOf)},
        {u"Tangent(X: Extended): Extended", HtNative(TangentOf)},
        {u"Trunc(X: double): integer", HtNative(TruncOf)},
        {u"UTF8Encode(s: string): ansistring", HtNative(Utf8EncodeOf)},
        {u"UTF8Decode(s: string): string", HtNative(Utf8DecodeOf)},
    });
    // Suspends the script, not the process: Halt and the time limit end it.
    Global->RegisterMagicFunc(u"Sleep", SleepMagic, 1, u"Sleep(x: integer)");
}

}  // namespace scriptparse

}  // namespace qmt
