// Script programs: declarations, statements, functions, the run and call
// interface, and the limits of a run.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include "htscriptparse.h"
#include "rtl/threads.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Returns the parser after the run so that tests can read its variables. An error during the run
// passes through to the caller, and the parser is freed on the way.
std::unique_ptr<THtScriptParser> Ran(const UString& Text) {
    auto p = std::make_unique<THtScriptParser>(Text);
    p->Run();
    return p;
}

// Setup is called between construction and Run, so limits and host callbacks are in force when the
// text is read. The error message is the result; a run without error gives a fixed text that no
// test expects.
UString RunError(const UString& Text, std::function<void(THtScriptParser&)> Setup = nullptr) {
    THtScriptParser p(Text);
    if (Setup) Setup(p);
    try {
        p.Run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

// exit(n) sets the result and leaves the function at once, so fib does not go on to the recursive
// line for n below 2.
TEST(ScriptProgram, RecursiveFunctions) {
    auto p = Ran(
        u"function fact(n: integer): integer; begin if n <= 1 then result := 1 else result := n * fact(n - 1); end;\n"
        u"function fib(n: integer): integer; begin if n < 2 then exit(n); result := fib(n - 1) + fib(n - 2); end;\n"
        u"begin a := fact(10); b := fib(20); end");
    EXPECT_EQ(p->GetVar(u"a"), Variant(3628800));
    EXPECT_EQ(p->GetVar(u"b"), Variant(6765));
}

// Both functions use their parameters again after the inner call returns, so an activation that
// took the value away from the outer one instead of sharing or copying it would change the
// results.
TEST(ScriptProgram, RecursiveCallsPassTheirOwnLocalsOn) {
    // The inner activation receives the string and the array the outer one holds.
    auto p = Ran(
        u"function joined(s: string; n: integer): string; begin\n"
        u"  if n = 0 then result := s else result := joined(s, n - 1) + s; end;\n"
        u"function total(a: variant; n: integer): integer; var x: integer; begin\n"
        u"  result := 0; if n > 0 then result := total(a, n - 1);\n"
        u"  for x in a do result := result + x; end;\n"
        u"begin s := joined('ab', 2); a := [1, 2, 3]; t := total(a, 2); end");
    // The activation for n = 0 gives 'ab', and the two outer ones each append their own s.
    EXPECT_EQ(p->GetVar(u"s"), Variant(u"ababab"));
    // The activations for n = 2, 1 and 0 each add 1 + 2 + 3, so the total is 3 * 6 = 18.
    EXPECT_EQ(p->GetVar(u"t"), Variant(18));
}

TEST(ScriptProgram, CallsInsideIntegerExpressionsKeepTheGeneralRules) {
    // Each call below stands in an expression of integers and calls; where
    // a result, a parameter or a variable is no integer, the general rules
    // take over with the values reached so far.
    auto p = Ran(
        u"var a, q: integer; d: double;\n"
        u"function half(a: double): double; begin result := a / 2; end;\n"
        u"function add(a: integer; b: integer = 10): integer; begin result := a + b; end;\n"
        u"function bump(var a: integer): integer; begin a := a + 1; result := a; end;\n"
        u"function seta(v: integer): integer; begin a := v; result := 0; end;\n"
        u"function word(n: integer): string; begin result := 'w' + IntToStr(n); end;\n"
        u"function even(n: integer): boolean; begin result := n mod 2 = 0; end;\n"
        u"begin r1 := add(1) + add(2, 3) * 2; r2 := 1 + half(3) + 1; r3 := bump(q) + bump(q);\n"
        u"  d := 0.5; r4 := add(1) + d; r5 := 2 * add(add(1, 2), add(3)); r6 := even(add(1)) or even(4);\n"
        u"  r7 := word(1 + 2); a := 1; r8 := a + seta(5); r9 := seta(7) + a; end");
    // add(1) uses the default 10 and gives 11; add(2, 3) * 2 gives 10.
    EXPECT_EQ(p->GetVar(u"r1"), Variant(21));
    // half returns 1.5, which turns the rest of an integer sum into floating point: 1 + 1.5 + 1.
    EXPECT_EQ(p->GetVar(u"r2"), Variant(3.5));
    // q starts at 0 as a declared integer. The calls run from left to right and return 1 and then
    // 2.
    EXPECT_EQ(p->GetVar(u"r3"), Variant(3));
    EXPECT_EQ(p->GetVar(u"q"), Variant(2));
    EXPECT_EQ(p->GetVar(u"r4"), Variant(11.5));
    // The inner calls give 3 and 13, the outer one 16, doubled to 32.
    EXPECT_EQ(p->GetVar(u"r5"), Variant(32));
    EXPECT_EQ(p->GetVar(u"r6"), Variant(true));
    EXPECT_EQ(p->GetVar(u"r7"), Variant(u"w3"));
    // A variable read beside a call that changes it: as the general
    // evaluation reads it, after the call.
    EXPECT_EQ(p->GetVar(u"r8"), Variant(5));
    // Here the call stands first, so 0 + 7 is the result under either reading order; r8 is the
    // case that tells them apart.
    EXPECT_EQ(p->GetVar(u"r9"), Variant(7));
}

// Each expression is evaluated twice with the same expected value, so the compiled form and the
// parsed form are held to one result. A function added here should use integers and booleans
// alone, or the first run no longer covers the compiled form.
TEST(ScriptProgram, FunctionsOfIntegersAndBooleansAloneGiveTheGeneralResults) {
    // Such functions run compiled; each case is also run under a debugger,
    // which keeps to the parsed form.
    const UString functions =
        // Calls bound at their first run may pass too few or too many arguments.
        u"function callsLate: integer; begin result := late(1) * 10 + late(1, 2, 3); end;\n"
        u"function late(a, b: integer): integer; begin result := a + b; end;\n"
        u"function sum(n: integer; acc: integer = 0): integer; begin\n"
        u"  if n = 0 then result := acc else result := sum(n - 1, acc + n); end;\n"
        u"function pick(c: boolean; a, b: integer): integer; begin\n"
        u"  if c and not (a = b) or (a > 100) then result := a else result := b; end;\n"
        u"function twice(n: integer): integer; begin result := n + n; end;\n"
        u"function counted(n: integer): integer; var k: integer = 5; begin k := k + n; result := k * 2; end;\n"
        u"function early(n: integer): integer; begin if n < 0 then exit(7); twice(n); result := n - 1; end;\n"
        u"function fib(n: integer): integer; begin if n < 2 then exit(n); result := fib(n - 1) + fib(n - 2); end;\n"
        u"function half(n: integer): integer; begin result := n div 2; end;\n"
        u"function quotient(a, b: integer): integer; begin result := a div b; end;\n"
        u"function wide(a, b: integer): boolean; begin result := quotient(a, b) < 0; end;\n"
        u"function neg(n: integer): integer; begin if n < 0 then result := (-n) - n else result := -n; end;\n";
    // In callsLate a missing argument counts as 0 and extra ones are ignored: 1 * 10 + 3 = 13.
    // twice(2000000000) wraps, 4000000000 - 4294967296 = -294967296. counted gives 12 both times
    // because k starts at 5 on each call. twice(1.5) gives 4, since the argument is rounded to 2
    // before the function runs. The lowest integer divided by -1 has no 32-bit quotient, and the
    // same number makes neg contribute 0.
    struct {
        const char16_t* Expression;
        Variant Expected;
    } cases[] = {
        {u"sum(100)", Variant(5050)},
        {u"sum(3, 10)", Variant(16)},
        {u"pick(1 < 2, 1, 2) * 100 + pick(false, 1, 2) * 10 + pick(true, 3, 3)", Variant(123)},
        {u"pick(false, 101, 2)", Variant(101)},
        {u"twice(2000000000)", Variant(-294967296)},
        {u"counted(1) + counted(1)", Variant(24)},
        {u"early(-5) * 10 + early(5)", Variant(74)},
        {u"fib(20)", Variant(6765)},
        {u"half(7) + twice(half(9))", Variant(11)},
        {u"twice(1.5)", Variant(4)},
        {u"callsLate()", Variant(13)},
        // A step the compiled form cannot do runs the call by the general rules.
        {u"wide(-2147483647 - 1, -1)", Variant(true)},
        {u"wide(7, 2)", Variant(false)},
        {u"neg(5) + neg(-2147483647 - 1)", Variant(-5)},
    };
    for (const auto& c : cases) {
        const UString text = functions + u"begin x := " + c.Expression + u"; end";
        // No debugger is installed at this point, so this is the compiled run.
        EXPECT_EQ(Ran(text)->GetVar(u"x"), c.Expected) << Utf16ToUtf8(c.Expression);
        auto* d = new THtDefaultScriptDebugger;
        // Has to be set before Ran creates its parser.
        HtScriptDebuggerGlobal = d;
        EXPECT_EQ(Ran(text)->GetVar(u"x"), c.Expected) << Utf16ToUtf8(c.Expression) << " under a debugger";
        // The parser made by Ran is already gone here, so nothing uses the debugger any more. The
        // global is cleared before the delete so that later parsers do not find a dangling
        // pointer.
        HtScriptDebuggerGlobal = nullptr;
        delete d;
    }
}

TEST(ScriptProgram, CompiledIntegerFunctionsAgreeWithTheGeneralRulesOnRandomPrograms) {
    // Functions of random integer and Boolean expressions, run once
    // compiled and once under a debugger (the general evaluation).
    uint32_t seed = 12345;
    // A small linear congruential generator with a fixed seed, so a failing program comes up again
    // on the next run. It takes the upper bits because the low bits of such a generator repeat in
    // short cycles.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Builds the text of a random expression; the flag chooses between a boolean and an integer
    // one. Depth falls by one at each level. The names it uses, a, b, c and g, must all be known
    // inside the function f that the text is placed in.
    std::function<UString(int, bool)> expr = [&](int depth, bool boolean) -> UString {
        if (boolean) {
            // At depth 0 a boolean is forced to be a comparison. Its operands are integers of
            // depth -1, which can be nothing but a variable or a literal, so the recursion ends.
            switch (depth <= 0 ? 0 : next(4)) {
                case 0: return u"(" + expr(depth - 1, false) + (next(2) ? u" < " : u" >= ") + expr(depth - 1, false) + u")";
                case 1: return u"(" + expr(depth - 1, true) + (next(2) ? u" and " : u" or ") + expr(depth - 1, true) + u")";
                case 2: return u"not " + expr(depth - 1, true);
                default: return next(2) ? u"c" : u"(a = b)";
            }
        }
        switch (depth <= 0 ? next(3) : next(9)) {
            case 0: return u"a";
            case 1: return u"b";
            // Literals range from -1000000000 to 999999999, large enough for sums and products to
            // overflow often. Both evaluations must wrap in the same way.
            case 2: return IntToStr(int64_t(next(2000000000)) - 1000000000);
            case 3: return u"(" + expr(depth - 1, false) + u" + " + expr(depth - 1, false) + u")";
            case 4: return u"(" + expr(depth - 1, false) + u" * " + expr(depth - 1, false) + u")";
            case 5: return u"(" + expr(depth - 1, false) + u" - " + expr(depth - 1, false) + u")";
            case 6: return u"g(" + expr(depth - 1, false) + u", " + expr(depth - 1, false) + u", " + expr(depth - 1, true) + u")";
            // The divisor lies between -2 and 2, so one in five is 0. This is where the division
            // errors counted below come from.
            case 7: return u"(" + expr(depth - 1, false) + (next(2) ? u" div " : u" mod ") + IntToStr(int64_t(next(5)) - 2) + u")";
            default: return u"-" + expr(depth - 1, false);
        }
    };
    int errors = 0;
    // Each round builds f with a recursion from n = 6 down to 0. The outer call leaves out c and
    // so uses its default, while the inner calls pass a random one. g is declared first and gives
    // the expressions a second function to call.
    for (int round = 0; round < 40; ++round) {
        const UString text =
            u"function g(a, b: integer; c: boolean): integer; begin if c then result := a - b else result := b * 3; end;\n"
            u"function f(n, a, b: integer; c: boolean = true): integer; var k: integer = 3; begin\n"
            u"  if n <= 0 then exit(" + expr(3, false) + u");\n"
            u"  if " + expr(2, true) + u" then k := " + expr(3, false) + u" else k := k + n;\n"
            u"  result := f(n - 1, k, " + expr(2, false) + u", " + expr(2, true) + u") + " + expr(2, false) + u";\n"
            u"end;\n"
            u"begin x := f(6, 1, 2); end";
        // The value, or the error with its line.
        auto outcome = [&text] {
            try {
                return VarToStr(Ran(text)->GetVar(u"x"));
            } catch (const Exception& e) {
                return e.Message();
            }
        };
        // Taken before the debugger is installed; the same text is then run again with it. Errors
        // are compared as text too, so both forms must fail with the same message.
        const UString compiled = outcome();
        auto* d = new THtDefaultScriptDebugger;
        HtScriptDebuggerGlobal = d;
        const UString general = outcome();
        HtScriptDebuggerGlobal = nullptr;
        delete d;
        EXPECT_EQ(compiled, general) << Utf16ToUtf8(text);
        // Counts the rounds that end in a division by zero. Adding the bool adds 1 or 0.
        errors += compiled.starts_with(u"Division by zero");
    }
    EXPECT_GT(errors, 0);  // the failing steps were reached
    // Some rounds must also finish, or no computed values would have been compared.
    EXPECT_LT(errors, 40);
}

TEST(ScriptProgram, AnErrorInsideARecursionLeavesTheOuterLocalsIntact) {
    // The innermost activation fails; each outer one catches or passes the
    // error on and still sees its own arguments and locals, also when the
    // argument is one of its own variables, and later calls start clean.
    auto p = Ran(
        u"function f(s: string; n: integer): string; var t: string; begin\n"
        u"  t := s + '.'; if n = 0 then x := 1 div 0;\n"
        u"  try result := t + f(s + 'b', n - 1); except result := t + '!'; end; end;\n"
        u"function g(s: string; n: integer): string; var t: string; begin\n"
        u"  t := s + '-'; if n = 0 then x := 1 div 0;\n"
        u"  try result := g(s, n - 1); except result := t; end; result := result + s; end;\n"
        // The inner call fails while its second argument is converted.
        u"function h(a: integer; b: integer): integer; var t: integer; begin\n"
        u"  t := a * 10; if a = 1 then try h(2, 'x'); except end; result := a + b + t; end;\n"
        u"begin a := f('a', 2); b := f('x', 1); c := g('y', 2); d := h(1, 5); end");
    // f('abb', 0) fails before its own try, so the activation with 'ab' catches it and gives
    // 'ab.!'. The outermost one still has t = 'a.' and puts it in front.
    EXPECT_EQ(p->GetVar(u"a"), Variant(u"a.ab.!"));
    EXPECT_EQ(p->GetVar(u"b"), Variant(u"x.!"));
    // The activation for n = 1 catches the error and returns 'y-' + 'y'. The outer one gets that
    // value without an error and adds its own 'y'.
    EXPECT_EQ(p->GetVar(u"c"), Variant(u"y-yy"));
    // The failed inner call already had 2 for its first parameter. The outer a must still be 1 and
    // t still 10: 1 + 5 + 10 = 16.
    EXPECT_EQ(p->GetVar(u"d"), Variant(16));
}

// Inside a case, break leaves the surrounding loop and not just the case. Even values of i are
// skipped by continue before the case is reached.
TEST(ScriptProgram, LoopsCaseAndFlow) {
    auto p = Ran(
        u"var i, n: integer; s: string;\n"
        u"begin\n"
        u"  for i := 1 to 10 do begin\n"
        u"    if i mod 2 = 0 then continue;\n"
        u"    case i of 1: s := s + 'one '; 3, 5: s := s + 'odd '; 9: break; else s := s + '? ' end;\n"
        u"  end;\n"
        u"  n := 0; while n < 5 do n := n + 2;\n"
        u"  repeat n := n - 1; until n <= 3;\n"
        u"end");
    // The pieces come from i = 1, 3, 5 and 7.
    EXPECT_EQ(p->GetVar(u"s"), Variant(u"one odd odd ? "));
    // After a break the loop variable keeps the value it had, here 9.
    EXPECT_EQ(p->GetVar(u"i"), Variant(9));
    // The while loop tests before each step and stops at 6; the repeat loop then counts 5, 4, 3
    // and tests after each step.
    EXPECT_EQ(p->GetVar(u"n"), Variant(3));
}

TEST(ScriptProgram, CountedAndCollectionLoops) {
    struct Case {
        const char16_t* Text;
        const char16_t* Var;
        Variant Expected;
    };
    // An empty for loop leaves its variable alone, an upward loop ends one past the limit (4), and
    // a downward loop ends on the limit (1). The index of a for-in loop counts from 1 in a string,
    // giving 123, and from 0 in an array: 10 * 1 + 20 * 2 = 50. The parallel loop from 5 to 1
    // still visits 1 to 5 in rising order. A break outside a loop ends the block it stands in.
    const Case cases[] = {
        {u"i := 7; for i := 1 to 0 do x := 1;", u"i", Variant(7)},
        {u"for i := 1 to 3 do begin end;", u"i", Variant(4)},
        {u"s := 0; for i := 3 downto 1 do s := s * 10 + i;", u"s", Variant(321)},
        {u"for i := 3 downto 1 do begin end;", u"i", Variant(1)},
        {u"s := ''; m := 0; for c in 'abc' index n do begin s := s + c; m := m * 10 + n; end;", u"s", Variant(u"abc")},
        {u"s := ''; m := 0; for c in 'abc' index n do begin s := s + c; m := m * 10 + n; end;", u"m", Variant(123)},
        {u"s := 0; for c in [10, 20] index n do s := s + c * (n + 1);", u"s", Variant(50)},
        {u"n := 0; parallel for i := 5 to 1 do n := n * 10 + i;", u"n", Variant(12345)},
        {u"n := 0; while true do begin n := n + 1; if n = 3 then break; end;", u"n", Variant(3)},
        {u"i := 0; repeat i := i + 1; until i >= 3;", u"i", Variant(3)},
        {u"a := 0; case 2 of 1, 2: a := 1; 3: a := 2; end;", u"a", Variant(1)},
        {u"a := 0; case 5 of 1, 2: a := 1; 3: a := 2; end;", u"a", Variant(0)},
        {u"a := 0; case 5 of 1: a := 1; else a := 9; end;", u"a", Variant(9)},
        {u"x := if 1 > 0 then 1 else 2; y := x + 1;", u"y", Variant(2)},
        {u"x := case 2 of 1: 'one' else 'other' end;", u"x", Variant(u"other")},
        {u"x := 4 in [3..5, 'a'..'c']; y := 'b' in [3..5, 'a'..'c']; z := x and y;", u"z", Variant(true)},
        {u"x := 3 not in [1, 2];", u"x", Variant(true)},
        {u"x := 0; x += 5; x -= 1; x *= 3;", u"x", Variant(12)},
        // adding to a variable in place gives what the general sum gives
        {u"s := s + s;", u"s", Variant(0)},
        {u"s := s + 'ab'; s := s + s + 'c';", u"s", Variant(u"ababc")},
        {u"s := '1'; s := s + 1.5;", u"s", Variant(2.5)},
        {u"n := 2147483647; n := n + 1;", u"n", Variant(int32_t(-2147483647 - 1))},
        {u"var n: byte; begin n := 255; n := n + 1; end", u"n", Variant(uint8_t(0))},
        {u"s := 'a'; for i := 1 to 3 do s := s + 'b' + 'c';", u"s", Variant(u"abcbcbc")},
        {u"const k = -5; j = k; begin x := j; end", u"x", Variant(-5)},
        {u"x := 1; begin x := 2; break; x := 3; end;", u"x", Variant(2)},
    };
    for (const Case& c : cases) {
        // Adds the script text to failure messages, since all cases share the same check.
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        try {
            auto p = Ran(c.Text);
            EXPECT_TRUE(VarSameValue(p->GetVar(c.Var), c.Expected)) << Utf16ToUtf8(VarToStr(p->GetVar(c.Var)));
        } catch (const Exception& e) {
            // An error in one case is recorded and the loop goes on with the next.
            ADD_FAILURE() << e.what();
        }
    }
}

// The failing division skips the 'b', then finally adds 'f', and after that the outer except adds
// 'e'. The order of the letters is the order in which the blocks ran.
TEST(ScriptProgram, TryFinallyAndExcept) {
    auto p = Ran(
        u"var t: string; begin try try t := t + 'a'; x := 1 div 0; t := t + 'b'; finally t := t + 'f'; end; "
        u"except t := t + 'e'; end; end");
    EXPECT_EQ(p->GetVar(u"t"), Variant(u"afe"));
    // Without an except the finally block still runs, but the error goes on to the host.
    THtScriptParser q(u"var t: string; begin try t := t + 'a'; x := 1 div 0; t := t + 'b'; finally t := t + 'f'; end; end");
    try {
        q.Run();
        FAIL() << "no error";
    } catch (const EDivByZero& e) {
        EXPECT_EQ(e.Message(), u"Division by zero");
    }
    // Variables can still be read after a failed run, which is how the effect of the finally block
    // is seen.
    EXPECT_EQ(q.GetVar(u"t"), Variant(u"af"));
    // a handler that re-raises hands the same error on; the exception variable
    // is Null once the handler has ended
    auto r = Ran(u"try try x := 1 div 0; except on E: Exception do begin m := E; raise; end; end; "
                 u"except s := 'outer'; end;");
    EXPECT_EQ(r->GetVar(u"s"), Variant(u"outer"));
    EXPECT_TRUE(r->GetVar(u"e").IsNull());
    // The parser must not hold on to the exception once the script has dealt with it.
    EXPECT_EQ(r->ExceptionObject, nullptr);
}

// Checks what parsing leaves in the variable and function tables. Where Parse is called alone, the
// declarations are there without any statement having run.
TEST(ScriptProgram, Declarations) {
    auto p = Ran(u"program demo; var a, b: integer = 5; begin a := b; end");
    EXPECT_EQ(p->ProgramName(), u"demo");
    EXPECT_EQ(p->GetVar(u"a"), Variant(5));
    // One initial value serves all the names in front of it.
    EXPECT_EQ(p->GetVar(u"b"), Variant(5));
    EXPECT_EQ(p->Vars->GetVariable(u"a", false)->DataType(), varInteger);
    THtScriptParser f(u"function f(a, b: integer; c: string = 'x'): integer; begin end;");
    f.Parse();
    // Found under a capital F although declared as f.
    TScriptFunc* fn = f.FindFunction(u"F");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->ParamCount, 3);
    // The parameter with a default need not be passed, so 2 of the 3 are required.
    EXPECT_EQ(fn->MinParamCount, 2);
    EXPECT_EQ(fn->ResultType, 3);
    // The parameters come first, in the order of their declaration, and the result takes the last
    // place, so a parameter's index is also its index among the locals.
    ASSERT_EQ(fn->LocalVars->Count(), 4);
    const char16_t* names[] = {u"a", u"b", u"c", u"result"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fn->LocalVars->GetVar(i)->Name, names[i]);
    EXPECT_EQ(fn->Params[2].DefaultValue, Variant(u"x"));
    // The declaration is kept as written, up to and including the semicolon.
    EXPECT_EQ(fn->Declaration, u"function f(a, b: integer; c: string = 'x'): integer;");
    auto s = Ran(u"var a: string; d: array of integer; begin end");
    // A variable declared as string starts as an empty string, not as Null.
    EXPECT_EQ(s->GetVar(u"a"), Variant(u""));
    EXPECT_EQ(s->Vars->GetVariable(u"d", false)->DataType(), 0x2003);
    auto c = Ran(u"const s: string = 'a'; var n: integer; begin end");
    EXPECT_EQ(c->GetVar(u"s"), Variant(u"a"));
    EXPECT_EQ(c->Vars->GetVariable(u"s", false)->DataType(), varUString);
    // The library is merely named here. Parsing keeps its name and the function's real name
    // without having to load anything.
    THtScriptParser e(u"function ext(a: integer): integer; external 'x.dll' name 'RealName'; begin end");
    e.Parse();
    TScriptFunc* ext = e.FindFunction(u"ext");
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->IsExternal);
    EXPECT_EQ(ext->DllName, u"x.dll");
    EXPECT_EQ(ext->DllFuncName, u"RealName");
    THtScriptParser v(u"procedure p(var a, b: integer); begin end;");
    v.Parse();
    EXPECT_TRUE(v.FindFunction(u"p")->Params[0].VarFlag);
    // The var mark applies to the name right after it; b in the same group is passed by value.
    EXPECT_FALSE(v.FindFunction(u"p")->Params[1].VarFlag);
}

TEST(ScriptProgram, DefaultsConversionsAndResults) {
    auto p = Ran(
        u"function f(a: string; b: string = 'd'; c: string = '7'): string; begin result := b + a + c; end;\n"
        u"function g(s: string; i: integer): string; begin result := s + s; end;\n"
        u"function h(i: integer): integer; begin result := i + 1; end;\n"
        u"function none: integer; begin end;\n"
        u"function nones: string; begin end;\n"
        u"function noneb: boolean; begin end;\n"
        u"procedure bump(var x: integer; y: integer); begin x := x + 1; y := y + 1; end;\n"
        u"begin r1 := f(1); r2 := g(12, '12'); r6 := h('12'); r3 := none(); r4 := nones(); r5 := noneb(); "
        u"q := 1; w := 1; bump(q, w); end");
    // The number 1 becomes '1', then 'd' is put in front and the default '7' behind.
    EXPECT_EQ(p->GetVar(u"r1"), Variant(u"d17"));
    // The first argument is converted to a string before the body runs, so + joins the texts.
    // Adding numbers would have given 24.
    EXPECT_EQ(p->GetVar(u"r2"), Variant(u"1212"));
    EXPECT_EQ(p->GetVar(u"r6"), Variant(13));
    EXPECT_EQ(p->GetVar(u"r3"), Variant(0));
    EXPECT_EQ(p->GetVar(u"r4"), Variant(u""));
    // A function that sets no result gives 0 for an integer and an empty string for a string, but
    // Null for a boolean.
    EXPECT_TRUE(p->GetVar(u"r5").IsNull());
    EXPECT_EQ(p->GetVar(u"q"), Variant(2));
    // bump changed its own copy of the second argument; q, passed by var, did change.
    EXPECT_EQ(p->GetVar(u"w"), Variant(1));
}

TEST(ScriptProgram, ParseErrors) {
    struct Case {
        const char16_t* Text;
        const char16_t* Message;
    };
    const Case cases[] = {
        {u"program demo; var a, b: integer = 5; begin a := b; end.", u"Unexpected token  at line 0"},
        {u"program p; uses nothere; begin end", u"Unit nothere not found at line 0"},
        {u"a := 1;; b := 2", u"Unexpected token  at line 0"},
        {u"a := 1 b := 2", u"Operation expected but b found at line 0"},
        {u"a := f() b := 2", u"; expected at line 0"},
        {u"if a then ; b := 1", u"Unexpected token  at line 0"},
        {u"for i := 1 to 2 do ;", u"Unexpected token  at line 0"},
        {u"const z = 1 + 2;", u"; expected at line 0"},
        {u"for i := 1 do x := 1;", u"to expected at line 0"},
        {u"for 1 := 1 to 2 do", u"Variable expected at line 0"},
        {u"while x x := 1", u"Operation expected but x found at line 0"},
        {u"repeat x := 1;", u"until expected at line 0"},
        {u"begin x := 1;", u"end expected but '' found at line 0"},
        {u"try x := 1; end", u"except of finally expected at line 0"},
        {u"function f(a: integer): integer; begin end; function F: integer; begin end;",
         u"Duplicate function declaration: F  at line 0"},
        {u"x := exit;", u"Error in expression at line 0"},
        {u"\n\nthen", u"Unexpected token then at line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        EXPECT_EQ(RunError(c.Text), c.Message);
    }
    // One group of 31 names, p0 to p30, is already over the limit on parameters.
    UString params = u"function f(";
    for (int i = 0; i < 31; ++i) params += (i ? u", p" : u"p") + IntToStr(i);
    params += u": integer): integer; begin end;";
    EXPECT_EQ(RunError(params), u"Too many parameters at line 0");
}

// The host hands over the text of a unit through OnGetUnit, and returning false means it has no
// such unit. The counter shows that 'u' and 'U' in one uses clause are the same unit and lead to
// one request.
TEST(ScriptProgram, UsedUnitsAreReadOnceThroughTheHost) {
    int asked = 0;
    auto setup = [&](THtScriptParser& p) {
        p.OnGetUnit = [&](THtScriptParser*, const UString& Name, UString& Text) {
            ++asked;
            if (!SameText(Name, u"u")) return false;
            Text = u"unit u; interface function f: integer; implementation function f: integer; begin result := 41; "
                   u"end; end.";
            return true;
        };
    };
    THtScriptParser p(u"program p; uses u, U; begin x := f() + 1; end");
    setup(p);
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(42));
    // Checked before the RunError calls below, which use the same setup and would raise the count.
    EXPECT_EQ(asked, 1);
    // The function is listed in the interface part of the unit, which makes it public.
    EXPECT_TRUE(p.FindFunction(u"f")->IsPublic);
    EXPECT_EQ(RunError(u"uses u; begin end", setup), u"Unexpected token uses at line 0");  // only after a header
    EXPECT_EQ(RunError(u"program p; uses v; begin end", setup), u"Unit v not found at line 0");
    THtScriptParser bad(u"program p; uses u; begin end");
    bad.OnGetUnit = [](THtScriptParser*, const UString&, UString& Text) {
        Text = u"unit u;\ninterface\nimplementation\nfunction f: integer; begin ? end;";
        return true;
    };
    try {
        bad.Run();
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Unexpected symbol ? at line 3 unit u");
        EXPECT_EQ(e.ScriptUnit, u"u");
    }
    EXPECT_EQ(bad.Tokenizer->ScriptUnit, bad.MainUnit);  // the main tokenizer is back
}

// Goes through the ways a host can call into a parsed script: by name, with arguments written
// back, by function pointer, and as an expression.
TEST(ScriptProgram, HostCalls) {
    THtScriptParser p(u"procedure p(var a: integer); begin a := a + 1; end; function twice(o): integer; begin "
                      u"result := o * 2; end; function same(o: TObject): TObject; begin result := o; end; begin end");
    p.Run();
    std::vector<Variant> args{Variant(1)};
    p.RunVarFunction(u"p", args);
    // The value changed through the var parameter is written back into the vector, so the host
    // must pass a vector it can read afterwards.
    EXPECT_EQ(args[0], Variant(2));
    EXPECT_EQ(p.RunFunction(u"twice", {Variant(21)}), Variant(42));
    TObject o;
    Variant back = p.RunFunction(u"same", {Object2Variant(&o)});
    EXPECT_EQ(back.VarType(), varObject);
    // The object goes in and out as the same pointer; no copy is made.
    EXPECT_EQ(back.AsObject(), &o);
    // With the flag false the caller owns the function and must free it.
    std::unique_ptr<TScriptFunc> f(
        p.CreateAnonymousFunction(u"function(a): integer; begin result := a * 2 end", false, u""));
    EXPECT_EQ(p.RunFunction(f.get(), {Variant(21)}), Variant(42));
    // A text without a function header is taken as the body. With the flag true the test does not
    // free the result.
    TScriptFunc* g = p.CreateAnonymousFunction(u"x := 5", true, u"");
    p.RunFunction(g, {});
    EXPECT_EQ(p.GetVar(u"x"), Variant(5));
    try {
        p.RunFunction(u"nosuch", {});
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Function nosuch not found");
    }
    EXPECT_THROW(p.RunFunction(u"makearray", {}), EHtScriptException);  // the library's are not searched
    // Reading an unknown variable gives Null and no error, whereas a script that reads one fails.
    EXPECT_TRUE(p.GetVar(u"y").IsNull());
    EXPECT_EQ(p.Evaluate(u"1 + 2"), Variant(3));
    // A missing function gives Null here instead of the error RunFunction raises. The script must
    // have been parsed, though, as the next check shows.
    EXPECT_TRUE(p.RunFunctionIfExists(u"nosuch", {}).IsNull());
    THtScriptParser unparsed(u"begin end");
    EXPECT_THROW(unparsed.RunFunctionIfExists(u"p", {}), EHtScriptException);
}

TEST(ScriptProgram, FunctionsTheHostFreesAfterTheirRunLeaveNothingBehind) {
    // A document runs each event text as a function it frees at once; the
    // next one must not find the parser pointing into the last.
    THtScriptParser p(u"begin end");
    p.Run();
    for (const char16_t* text : {u"x := 1;", u"x := x + 1;", u"x := x + 1;"}) {
        // Freed at the end of each pass, before the next function is created. x belongs to the
        // parser and lives on, so the three texts count up to 3.
        std::unique_ptr<TScriptFunc> f(p.CreateAnonymousFunction(text, false, u""));
        p.RunFunction(f.get(), {});
    }
    EXPECT_EQ(p.GetVar(u"x"), Variant(3));
    std::unique_ptr<TScriptFunc> failing(p.CreateAnonymousFunction(u"x := 1 div 0;", false, u""));
    EXPECT_THROW(p.RunFunction(failing.get(), {}), rtl::Exception);
    // Freed right after its failed run, so the next function would run into any pointer the error
    // path had kept.
    failing.reset();
    std::unique_ptr<TScriptFunc> next(p.CreateAnonymousFunction(u"x := 7;", false, u""));
    p.RunFunction(next.get(), {});
    EXPECT_EQ(p.GetVar(u"x"), Variant(7));
}

// HtScriptGlobal is shared by all parsers in the process. A parser takes over its variables when
// it is constructed, so one set later stays unknown to it.
TEST(ScriptProgram, GlobalVariablesOfTheLibraryAreCopiedAtCreation) {
    HtScriptGlobal->SetVar(u"hostbefore", Variant(1));
    THtScriptParser p(u"x := hostbefore;");
    HtScriptGlobal->SetVar(u"hostafter", Variant(2));
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(1));
    EXPECT_TRUE(p.GetVar(u"hostafter").IsNull());
    // A script can reach its own parser under this name.
    EXPECT_EQ(p.GetObj(u"scripter"), &p);
}

TEST(ScriptProgram, RunErrorsCarryTheInnermostPositionAndTheCallStack) {
    THtScriptParser p(
        u"function inner(n: integer): integer;\nbegin\n  result := n div 0;\nend;\n"
        u"function outer(n: integer): integer;\nbegin\n  result := inner(n) + 1;\nend;\n"
        u"begin\n  x := outer(1);\nend");
    try {
        p.Run();
        FAIL() << "no error";
    } catch (const EDivByZero&) {
    }
    EXPECT_EQ(p.ExceptionStack, u"Program.outer [9]\r\nProgram.inner [6]\r\n");
    // The division error itself has no script position, so the host reads it from the parser.
    EXPECT_EQ(p.ExceptionLine, 2);
    EXPECT_EQ(p.ExceptionLineText, u"  result := n div 0;");
    THtScriptParser q(u"function f: integer;\nbegin\n  result := y;\nend;\nbegin x := f(); end");
    try {
        q.Run();
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Variable y is not initialized at line 2");
        // A script exception carries its line, source text and call stack itself, so it can be
        // reported without the parser.
        EXPECT_EQ(e.Line, 2);
        EXPECT_EQ(e.LastLineText, u"  result := y;");
        EXPECT_EQ(e.ExceptionStack, u"Program.f [4]\r\n");
    }
}

TEST(ScriptProgram, EndlessRecursionIsAStackOverflow) {
    const UString text = u"function f(n: integer): integer; begin result := f(n + 1); end; begin f(0); end";
    // The first 14 characters are exactly "Stack overflow"; the position after them is not
    // compared.
    EXPECT_EQ(RunError(text).substr(0, 14), u"Stack overflow");
    // also on worker threads
    UString onThread;
    std::thread t([&] { onThread = RunError(text); });
    // The result is written on the other thread and may be read once the join is done.
    t.join();
    EXPECT_EQ(onThread.substr(0, 14), u"Stack overflow");
    // Runs the same script on the library's own thread class, because the check for the remaining
    // stack must also hold on threads started that way.
    struct TScriptThread : TThread {
        TScriptThread(const UString& AText) : TThread(true), Text(AText) {}
        void Execute() override { Result = RunError(Text); }
        UString Text, Result;
    };
    TScriptThread worker(text);
    // The constructor leaves the thread suspended, so Text is set before Execute can read it.
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(worker.Result.substr(0, 14), u"Stack overflow");
    // and a script can catch it
    auto p = Ran(u"function f(n: integer): integer; begin result := f(n + 1); end; "
                 u"begin try f(0); except s := 'caught'; end; end");
    // The overflow is raised as an ordinary exception with enough stack left to run the handler.
    EXPECT_EQ(p->GetVar(u"s"), Variant(u"caught"));
}

// The limit is set through the Setup step of RunError, before the run starts. The loops would
// never end by themselves, so an error message is the one way each check can return.
TEST(ScriptProgram, ATimeLimitStopsEndlessLoopsAlsoInsideExcept) {
    auto limit = [](THtScriptParser& p) { p.SetTimeLimit(200); };
    EXPECT_EQ(RunError(u"x := 0; while true do x := x + 1;", limit), u"Script time limit exceeded at line 0");
    // The except block must not let the script escape the limit: if the handler ran and the script
    // went on, the second endless loop has to be stopped as well.
    EXPECT_EQ(RunError(u"x := 0; try while true do x := x + 1; except x := 0; end; while true do x := 1;", limit),
              u"Script time limit exceeded at line 0");
    EXPECT_EQ(RunError(u"x := 0; repeat try x := x + 1; finally y := 1; end; until false;", limit),
              u"Script time limit exceeded at line 0");
    // Calls of a function of integers alone count as well.
    EXPECT_EQ(RunError(u"function f(n: integer): integer; begin if n = 0 then result := 0\n"
                       u"else result := f(n - 1) + f(n - 1); end; begin x := f(60); end",
                       limit),
              u"Script time limit exceeded at line 1");
}

// Kept outside the test because the routine registered with the script is a plain function and
// cannot capture a local.
TEvent gLooping;
void MarkLooping() { gLooping.SetEvent(); }

TEST(ScriptProgram, HaltFromAnotherThreadEndsRun) {
    // Cleared first, so a signal left from an earlier run of this test cannot release the stopper
    // too soon.
    gLooping.ResetEvent();
    THtScriptParser p(u"x := 0; while true do begin x := x + 1; Looping(); end;");
    p.RegisterFunc(u"Looping()", HtNative(MarkLooping), nullptr, nullptr, true, false, false);
    std::thread stopper([&] {
        // Run forgets a halt that comes before it: halt the loop once it runs.
        EXPECT_EQ(gLooping.WaitFor(10000), wrSignaled);
        // Called on the stopper thread while Run is busy on the main one.
        p.Halt();
    });
    // Returns normally after the halt; no exception is expected here.
    p.Run();
    // Must come before the parser goes away, since the stopper holds a reference to it.
    stopper.join();
    // Shows that the loop had done some work before it was stopped.
    EXPECT_GT(p.GetVar(u"x").AsInteger(), 0);
}

UString IntToText(int32_t v) { return IntToStr(v); }
// The reference parameter is what a var parameter in the declaration has to match.
void Beep(int32_t& n) { ++n; }

TEST(ScriptProgram, NativeRoutinesRegisterByTheirDeclaration) {
    THtScriptParser p(u"");
    // The returned function is also the one FindFunction gives, so it belongs to the parser and
    // the test does not free it.
    TScriptFunc* f = p.RegisterFunc(u"IntToText(v: integer): string", HtNative(IntToText), nullptr, nullptr, true, false, false);
    EXPECT_EQ(p.FindFunction(u"inttotext"), f);
    EXPECT_EQ(f->Name(), u"IntToText");
    EXPECT_EQ(f->ParamCount, 1);
    EXPECT_EQ(f->ResultType, varUString);
    // The word "function" is put in front because the declaration has a result; Beep has none and
    // becomes a "procedure". The rest is kept as written, with or without the semicolon.
    EXPECT_EQ(f->Declaration, u"function IntToText(v: integer): string");
    EXPECT_TRUE(f->IsExternal);
    EXPECT_EQ(f->PascalCaller, &TScriptFunc::CP_I_S);
    // Here the first flag is false, so the test owns the function, and the last flag is true,
    // which marks it as a method.
    std::unique_ptr<TScriptFunc> g(p.RegisterFunc(u"Beep(var n: integer);", HtNative(Beep), nullptr, nullptr, false, false, true));
    EXPECT_EQ(g->Declaration, u"procedure Beep(var n: integer);");
    EXPECT_TRUE(g->Params[0].VarFlag);
    EXPECT_TRUE(g->IsMethod);
    EXPECT_EQ(p.Tokenizer->fParser, &p);
    try {
        // The number 1 is no parameter name, so reading the declaration fails. The message puts
        // the declaration in front of the parser's own error.
        p.RegisterFunc(u"Bad(1)", HtNative(Beep), nullptr, nullptr, false, false, false);
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Error registering function Bad(1): ) expected at line 0");
    }
    EXPECT_EQ(p.Tokenizer->SP.s, u"");  // the parser's own tokenizer is back
}

// Writes one word for each notification into a single string, so one comparison checks the order,
// the number and the arguments of the calls.
struct TRecordingDebugger : THtDefaultScriptDebugger {
    UString Events;
    void OnCreate(THtScriptParser*) override { Events += u"create "; }
    void OnRun(THtScriptParser*) override { Events += u"run "; }
    void OnStop(THtScriptParser*) override { Events += u"stop "; }
    // Notes the name and the argument count, as in "f/1". A function without a name leaves nothing
    // before the slash.
    void OnRunFunction(THtScriptParser*, TScriptFunc* F, std::span<const Variant> P) override {
        Events += u"call " + F->Name() + u"/" + IntToStr(int64_t(P.size())) + u" ";
    }
    void OnException(THtScriptParser*, const Exception& E) override { Events += u"error " + E.Message() + u" "; }
    // No space follows this word, so two parsers destroyed in a row give "destroydestroy".
    void OnDestroy(THtScriptParser*) override { Events += u"destroy"; }
};

// The debugger is installed before the first parser exists, so the creation is seen too. The inner
// block ends the life of both parsers before the events are compared, which brings their two
// destroy notices into the text. The call of f made by the script is not reported; the one made by
// the host is.
TEST(ScriptProgram, AnInstalledDebuggerIsToldOfTheRun) {
    auto* d = new TRecordingDebugger;
    HtScriptDebuggerGlobal = d;
    {
        THtScriptParser p(u"function f(a): integer; begin result := a; end; begin x := f(1); end");
        p.Run();
        p.RunFunction(u"f", {Variant(2)});
        try {
            p.Evaluate(u"1 div 0");  // no debugger reports inside an evaluation
        } catch (const EDivByZero&) {
        }
        THtScriptParser q(u"x := 1 div 0;");
        // This failed run reports an error and no stop.
        EXPECT_THROW(q.Run(), EDivByZero);
    }
    // Evaluate runs an anonymous function of its own
    EXPECT_EQ(d->Events, u"create run stop call f/1 call /0 create run error Division by zero destroydestroy");
    // Cleared before the delete, so the global does not point to a freed debugger in later tests.
    HtScriptDebuggerGlobal = nullptr;
    delete d;
}

// The text has no matching end, but the depth is refused before the parser gets that far. Without
// a limit, parsing 100000 nested blocks by recursion could use up the native stack.
TEST(ScriptProgram, DeepNestingIsRefused) {
    UString text;
    for (int i = 0; i < 100000; ++i) text += u"begin ";
    EXPECT_EQ(RunError(text), u"Nesting too deep at line 0");
}

}  // namespace
