// Script calls of host routines registered by declaration, and of routines
// of shared libraries declared `external`.
#include <gtest/gtest.h>
#include <memory>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// This wrapper and the functions after it are the host side of the routines TScript registers.
// Their C++ parameter and result types must fit the script declarations, because RegisterFunc
// compares the two.
UString CopyOf(const UString& s, int32_t Index, int32_t Count) { return Copy(s, Index, Count); }
int32_t PosOf(const UString& Substr, const UString& Str) { return Pos(Substr, Str); }
// Registered both as TestOrd and as Mask, so the doubled result shows which integer a boolean or a
// set was turned into on its way here.
int32_t Twice(int32_t v) { return v * 2; }
void AppendBang(UString& s) { s += u"!"; }
char16_t FirstChar(const UString& s) { return s.empty() ? u' ' : s[0]; }
long double Half(long double x) { return x / 2; }
double AbsOf(double x) { return x < 0 ? -x : x; }
// Cuts at commas and keeps empty pieces: 'a,b' gives 'a' and 'b', 'a,' gives 'a' and '', and an
// empty string gives one empty element.
Variant Split(const UString& s) {
    std::vector<Variant> parts;
    for (size_t from = 0;;) {
        const size_t comma = s.find(u',', from);
        parts.emplace_back(s.substr(from, comma == UString::npos ? UString::npos : comma - from));
        // The piece is stored before this test, so the text after the last comma is kept and the
        // array has at least one element.
        if (comma == UString::npos) break;
        from = comma + 1;
    }
    return VarArrayOf(std::span<const Variant>(parts));
}
// Both bounds are inclusive, hence the + 1. The -1 tells a value that is no array from an array of
// length 0.
int32_t CountOf(const Variant& a) { return a.IsArray() ? a.ArrayHighBound() - a.ArrayLowBound() + 1 : -1; }
// Gives the type code of the first element, which shows what the argument conversion did. A value
// that is no array and an empty array both give -1, so element 0 is not read when it does not
// exist.
int32_t FirstType(const Variant& a) { return a.IsArray() && a.ArrayElements().size() ? a.ArrayElements()[0].VarType() : -1; }
// Builds 32-bit integer elements whatever the declaration says. Bytes and Flags both use it, so
// narrowing to the declared element type is left to the result conversion.
Variant Codes(const UString& s) {
    std::vector<Variant> codes;
    for (char16_t c : s) codes.emplace_back(int32_t(c));
    return VarArrayOf(std::span<const Variant>(codes));
}
// The clamp comes before the cast: a negative count converted to size_t would become a huge length
// instead of an empty string.
UString Stars(int32_t n) { return UString(size_t(std::max(n, 0)), u'*'); }

// A parser with all test routines registered before its text runs. The tests build a new one for
// each script, so no variable carries over from one case to the next.
struct TScript {
    explicit TScript(const UString& Text) : P(Text) {
        // The default for Count lets a script leave out the third argument, although CopyOf itself
        // has no default. The declaration may end with a semicolon or without one; both forms
        // occur in this list.
        P.RegisterFunc(u"TestCopy(s: string; Index: integer; Count: integer = 2147483647): string", HtNative(CopyOf),
                       nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"TestPos(const Substr, Str: string): integer;", HtNative(PosOf), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"TestOrd(b: boolean): integer", HtNative(Twice), nullptr, nullptr, true, false, false);
        // The same routine as for TestOrd, now declared with a set, which reaches it as an integer
        // bit mask.
        P.RegisterFunc(u"Mask(s: set): integer", HtNative(Twice), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"Bang(var s: string)", HtNative(AppendBang), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"First(s: string): char", HtNative(FirstChar), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"Half(x: extended): extended", HtNative(Half), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"TestAbs(X: double): double", HtNative(AbsOf), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"Stars(n: integer): string", HtNative(Stars), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"Split(s: string): array of string", HtNative(Split), nullptr, nullptr, true, false, false);
        P.RegisterFunc(u"CountOf(a: array of integer): integer", HtNative(CountOf), nullptr, nullptr, true, false,
                       false);
        // FirstType is registered four times with different element types. The array literal in
        // the script and the routine stay comparable, so the type code returned depends on the
        // declaration.
        P.RegisterFunc(u"IntType(a: array of integer): integer", HtNative(FirstType), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"DoubleType(a: array of double): integer", HtNative(FirstType), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"StringType(a: array of string): integer", HtNative(FirstType), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"FlagType(a: array of boolean): integer", HtNative(FirstType), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"CountAny(a: array of const): integer", HtNative(CountOf), nullptr, nullptr, true, false,
                       false);
        P.RegisterFunc(u"Bytes(s: string): array of byte", HtNative(Codes), nullptr, nullptr, true, false, false);
        // Shares Codes with Bytes, but a boolean element type is refused when the function is
        // called, not here at registration.
        P.RegisterFunc(u"Flags(s: string): array of boolean", HtNative(Codes), nullptr, nullptr, true, false, false);
    }
    // Runs the whole script on each call and then reads one variable. A script error is not caught
    // here and reaches the test.
    Variant Eval(const UString& Name) {
        P.Run();
        return P.GetVar(Name);
    }
    // Catches the common base class, so script errors and runtime errors both come back as text.
    // The fixed reply for a clean run makes a missing error show up as a failed comparison.
    UString Error() {
        try {
            P.Run();
        } catch (const Exception& e) {
            return e.Message();
        }
        return u"(no error)";
    }
    THtScriptParser P;
};

TEST(ScriptNative, RegisteredRoutinesGetConvertedArgumentsAndDefaults) {
    struct TCase {
        const char16_t* Expr;
        Variant Expected;
    } cases[] = {
        {u"TestCopy('abcdef', 3)", Variant(UString(u"cdef"))},
        {u"TestCopy('abcdef', 3, 2)", Variant(UString(u"cd"))},
        {u"TestPos('b', 'abc')", Variant(2)},
        {u"TestOrd(True)", Variant(2)},          // True arrives as 1
        {u"Mask(SetA)", Variant(18)},        // the set [0, 3] arrives as 9
        {u"Mask(SetB)", Variant(6)},         // [32, 33]: bits by element and 31
        {u"Mask([0, 3])", Variant(18)},      // an array as the first argument
        {u"Half(5)", Variant(2.5)},
        {u"Half('7')", Variant(3.5)},        // text read without the locale
        {u"TestAbs(-2.5)", Variant(2.5)},
        {u"Stars(3)", Variant(UString(u"***"))},
        {u"Split('a,b')[1]", Variant(UString(u"b"))},
        {u"CountOf(Split('1,2,3'))", Variant(3)},
    };
    for (const TCase& c : cases) {
        // The sets are assigned first so that Mask is tried with variables as well as with a
        // literal. [0, 3] sets bits 1 and 8, which is 9 and doubles to 18; 32 and 33 wrap to bits
        // 0 and 1, which is 3 and doubles to 6.
        TScript s(UString(u"begin SetA := [0, 3]; SetB := [32, 33]; r := ") + c.Expr + u"; end");
        EXPECT_EQ(s.Eval(u"r"), c.Expected) << Utf16ToUtf8(c.Expr);
    }
}

// The caller is picked from the parameter and result types at registration, so an empty script is
// enough. Simple signatures such as two strings to an integer get their own caller, three
// parameters or a var parameter get the general one, and arrays get the RTTI one. The lower-case
// names also show that lookup ignores case.
TEST(ScriptNative, FastPathsAreChosenBySignature) {
    TScript s(u"");
    EXPECT_EQ(s.P.FindFunction(u"testpos")->PascalCaller, &TScriptFunc::CP_SS_I);
    EXPECT_EQ(s.P.FindFunction(u"half")->PascalCaller, &TScriptFunc::CP_E_E);
    EXPECT_EQ(s.P.FindFunction(u"stars")->PascalCaller, &TScriptFunc::CP_I_S);
    EXPECT_EQ(s.P.FindFunction(u"testcopy")->PascalCaller, &TScriptFunc::CallPascalFunc);
    EXPECT_EQ(s.P.FindFunction(u"bang")->PascalCaller, &TScriptFunc::CallPascalFunc);  // a var parameter
    EXPECT_EQ(s.P.FindFunction(u"countof")->PascalCaller, &TScriptFunc::CallPascalFuncRTTI);
    EXPECT_EQ(s.P.FindFunction(u"split")->PascalCaller, &TScriptFunc::CallPascalFuncRTTI);
}

// Elements are converted to the declared type before the routine sees them: in IntType(['2', 3])
// the text '2' arrives as an integer. The empty array gives -1 because FirstType finds no element
// to look at.
TEST(ScriptNative, ArraysTravelInTheirElementType) {
    struct TCase {
        const char16_t* Expr;
        Variant Expected;
    } cases[] = {
        {u"IntType(['2', 3])", Variant(int32_t(varInteger))},
        {u"DoubleType([1, 2])", Variant(int32_t(varDouble))},
        {u"StringType([7])", Variant(int32_t(varUString))},
        {u"IntType([])", Variant(-1)},
        {u"CountAny([1, 'x', 2.5])", Variant(3)},
        {u"Bytes('AB')[1]", Variant(66)},
    };
    for (const TCase& c : cases) {
        TScript s(UString(u"begin r := ") + c.Expr + u"; end");
        EXPECT_EQ(s.Eval(u"r"), c.Expected) << Utf16ToUtf8(c.Expr);
    }
    // Looks at the array as a whole, not at one element: Codes returned 32-bit integers, but the
    // script variable must hold a byte array as declared.
    TScript bytes(u"begin r := Bytes('AB'); end");
    EXPECT_EQ(bytes.Eval(u"r").VarType(), varArray | varByte);
}

TEST(ScriptNative, UnsupportedArrayElementTypesFail) {
    for (const char16_t* expr : {u"FlagType([True])", u"Flags('a')"}) {
        TScript s(UString(u"begin r := ") + expr + u"; end");
        EXPECT_EQ(s.Error(), u"Array type 11 not supported at line 0") << Utf16ToUtf8(expr);
    }
}

// The conversion for a string parameter reaches back into the caller's variable: x goes in as Null
// and is an empty string afterwards. Searching for an empty string gives 0.
TEST(ScriptNative, NullStringArgumentBecomesEmptyInTheVariable) {
    TScript s(u"begin r := TestPos(x, 'abc'); end");
    s.P.SetVar(u"x", Variant::Null());
    EXPECT_EQ(s.Eval(u"r"), Variant(0));
    // Must follow Eval, since the run is what changes x.
    EXPECT_EQ(s.P.GetVar(u"x"), Variant(UString()));
}

// The second call works on what the first one left, so the text grows from 'hi' to 'hi!' to
// 'hi!!'. If the routine got a copy, s would stay 'hi'.
TEST(ScriptNative, VarStringParameterLandsInTheVariable) {
    TScript s(u"begin s := 'hi'; Bang(s); Bang(s); end");
    EXPECT_EQ(s.Eval(u"s"), Variant(UString(u"hi!!")));
}

// A char16_t result must not reach the script as a number; it becomes a string of length 1.
TEST(ScriptNative, CharResultIsAOneCharacterString) {
    TScript s(u"begin r := First('abc'); end");
    EXPECT_EQ(s.Eval(u"r"), Variant(UString(u"a")));
}

// The message ends with the declaration of the routine, to which registration has added the word
// "function".
TEST(ScriptNative, TooManyArgumentsFail) {
    TScript s(u"begin r := TestAbs(1, 2); end");
    EXPECT_EQ(s.Error(), u"Parameter count mismatch for function TestAbs. Expected 1 found 2\r\nfunction TestAbs(X: double): double at line 0");
}

// The parameter count is compared before the types. H is wrong in its parameter and in its result,
// and the parameter is the one reported; K has a fitting parameter, so its result type is reached.
// One parser serves all cases, so a refused registration must leave it usable.
TEST(ScriptNative, RegistrationChecksTheRoutineAgainstTheDeclaration) {
    THtScriptParser p(u"");
    struct TCase {
        const char16_t* Declaration;
        THtNativeRoutine Routine;
        const char16_t* Error;
    } cases[] = {
        {u"F(a, b: string): integer", HtNative(Twice),
         u"Error registering function F(a, b: string): integer: The routine takes 1 parameters, the declaration 2"},
        {u"G(s: string): integer", HtNative(Twice),
         u"Error registering function G(s: string): integer: Parameter s does not match the routine"},
        {u"H(s: string): string", HtNative(AppendBang),
         u"Error registering function H(s: string): string: Parameter s does not match the routine"},
        {u"K(v: integer): string", HtNative(Twice),
         u"Error registering function K(v: integer): string: The result type does not match the routine"},
    };
    for (const TCase& c : cases) {
        try {
            // With the first flag false the caller owns the returned function, so the pointer
            // frees it should a registration succeed against expectation.
            std::unique_ptr<TScriptFunc> f(p.RegisterFunc(c.Declaration, c.Routine, nullptr, nullptr, false, false, false));
            ADD_FAILURE() << "no error for " << Utf16ToUtf8(c.Declaration);
        } catch (const EHtScriptException& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
}

// --- Shared-library routines

const UString TestLib = Utf8ToUtf16(QMT_SCRIPT_TEST_LIB);

UString External(const UString& Decl, const UString& Body) {
    return Decl + u"\nbegin " + Body + u" end";
}

// Without a name clause the script name is looked up in the library, as for utf16len. The accented
// text counts 5 UTF-16 units, and the number 12345678 is turned into 8 characters for the
// widestring parameter. For addints, 70000 - 65536 = 4464 and the boolean adds 1, giving 4465.
TEST(ScriptNative, ExternalRoutinesOfSharedLibraries) {
    struct TCase {
        UString Decl;
        UString Body;
        Variant Expected;
    } cases[] = {
        {u"function iabs(x: integer): integer; external 'libc.so.6' name 'abs';", u"r := iabs(-7);", Variant(7)},
        {u"function utf16len(s: pchar): integer; external '" + TestLib + u"';", u"r := utf16len('h\u00e9llo');",
         Variant(5)},
        {u"function utf16len(s: widestring): integer; external '" + TestLib + u"';", u"r := utf16len(12345678);",
         Variant(8)},
        {u"function addints(a: smallint; b: boolean): integer; external '" + TestLib + u"';",
         u"r := addints(70000, 1);", Variant(4465)},  // 70000 widened from its low 16 bits
        {u"function echoptr(v: integer): TObject; external '" + TestLib + u"';", u"r := echoptr(12);",
         Variant(int64_t(12))},  // a pointer-sized integer, no object
    };
    for (const TCase& c : cases) {
        THtScriptParser p(External(c.Decl, c.Body));
        // The permission is added to the ones already set and has to be there before Run, or the
        // call is refused.
        p.SetPermissions(p.Permissions() + THtScriptPermissions{spExternal});
        p.Run();
        EXPECT_EQ(p.GetVar(u"r"), c.Expected) << Utf16ToUtf8(c.Body);
        // The echoed 12 is no address of an object, so a result declared TObject must not come
        // back as an object variant.
        EXPECT_NE(p.GetVar(u"r").VarType(), varObject);
    }
}

// The first two cases name functions the library has, so the declared type alone causes the error:
// string is refused as a parameter and double as a result. The other two tell a library that does
// not load from a function missing in a loaded one.
TEST(ScriptNative, ExternalRoutineErrors) {
    struct TCase {
        UString Decl;
        UString Body;
        UString Error;
    } cases[] = {
        {u"function slen(s: string): integer; external '" + TestLib + u"' name 'utf16len';", u"r := slen('a');",
         u"Incorrect external function parameter type at line 1"},
        {u"function sdbl(x: integer): double; external '" + TestLib + u"' name 'addints';", u"r := sdbl(1);",
         u"Incorrect external function result type at line 1"},
        {u"function nope(x: integer): integer; external 'nosuch.so';", u"r := nope(1);",
         u"Can't load library 'nosuch.so' at line 1"},
        {u"function nosuchfn(x: integer): integer; external 'libc.so.6';", u"r := nosuchfn(1);",
         u"Function 'nosuchfn' not found in module 'libc.so.6' at line 1"},
    };
    for (const TCase& c : cases) {
        THtScriptParser p(External(c.Decl, c.Body));
        p.SetPermissions(p.Permissions() + THtScriptPermissions{spExternal});
        try {
            p.Run();
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << Utf16ToUtf8(c.Body);
        } catch (const EHtScriptException& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
}

// Declaring an external routine is allowed without the permission; calling it is what fails. The
// parser can still be queried after the failed run.
TEST(ScriptNative, ExternalRoutinesNeedThePermission) {
    THtScriptParser p(u"function iabs(x: integer): integer; external 'libc.so.6' name 'abs';\nbegin r := iabs(-7); end");
    EXPECT_FALSE(p.Permissions().Contains(spExternal));  // hosts opt in
    try {
        p.Run();
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"iabs is not allowed in this script at line 1");
    }
    EXPECT_EQ(p.FindFunction(u"iabs")->DllInstance, nullptr);  // no module was loaded
}

}  // namespace
