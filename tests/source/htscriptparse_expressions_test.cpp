// Script expressions: evaluation, inline forms, parse and run errors.
#include <gtest/gtest.h>
#include <memory>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Folds a run's outcome into one string so that tables can compare it. A script error gives its
// bare message, while another library exception is prefixed with its class name, as in
// "(EDivByZero) Division by zero". The script handler stands first because the general one would
// also take script errors and add the prefix. The computed value is dropped, so "(no error)" says
// nothing about the result.
UString ErrorOf(const UString& Expression) {
    try {
        TScriptExpression::Evaluate(Expression);
    } catch (const EHtScriptException& e) {
        return e.Message();
    } catch (const Exception& e) {
        return UString(u"(") + Latin1ToUString(e.ClassName()) + u") " + e.Message();
    }
    return u"(no error)";
}

TEST(ScriptExpression, EvaluatesValuesOfTheRightType) {
    struct Case {
        const char16_t* Text;
        Variant Expected;
    };
    // Some rows turn on precedence: or binds tighter than =, so "1 = 1 or 2 = 2" reads as (1 = (1
    // or 2)) = 2; 1 or 2 is 3, 1 = 3 is false, and false = 2 is false. Integer arithmetic wraps at
    // 32 bits, so 65536 * 65536 gives 0, while larger literals widen to an unsigned or 64-bit
    // type. Text under - or * becomes a floating value, and text that is no number counts as 0
    // there.
    const Case cases[] = {
        {u"1 + 2 * 3", Variant(7)},
        {u"(1 + 2) * 3", Variant(9)},
        {u"2 - 3 - 4", Variant(-5)},
        {u"-2 * 3", Variant(-6)},
        {u"2 * -3", Variant(-6)},
        {u"- -2", Variant(2)},
        {u"7 div 2", Variant(3)},
        {u"7 mod 4", Variant(3)},
        {u"7 / 2", Variant(3.5)},
        {u"1.5 + 1.25", Variant(2.75)},
        {u"1 + 0.5", Variant(1.5)},
        {u"'ab' + 'cd'", Variant(u"abcd")},
        {u"'3' - 1", Variant(2.0)},
        {u"'x' - 1", Variant(-1.0)},
        {u"'4' * '2'", Variant(8.0)},
        {u"2147483647 + 1", Variant(int32_t(-2147483647 - 1))},
        {u"-2147483647 - 2", Variant(int32_t(2147483647))},
        {u"65536 * 65536", Variant(int32_t(0))},
        {u"3000000000", Variant(uint32_t(3000000000u))},
        {u"3000000000 + 1", Variant(uint32_t(3000000001u))},
        {u"5000000000", Variant(int64_t(5000000000LL))},
        {u"1 = 1 or 2 = 2", Variant(false)},
        {u"(1 = 1) or (2 = 2)", Variant(true)},
        {u"(1 = 2) or (2 = 2)", Variant(true)},
        {u"(1 = 2) and (2 = 2)", Variant(false)},
        {u"not (1 = 2)", Variant(true)},
        {u"not not true", Variant(true)},
        {u"6 and 3", Variant(2)},
        {u"6 xor 3", Variant(5)},
        {u"1 shl 4", Variant(16)},
        {u"256 shr 4", Variant(16)},
        {u"'a' < 'b'", Variant(true)},
        {u"2 >= 3", Variant(false)},
        {u"1 <> 1", Variant(false)},
        {u"'x' is string", Variant(true)},
        {u"1 is string", Variant(false)},
        {u"1 is integer", Variant(true)},
        {u"$FF + %11", Variant(258)},
        {u"#65#66 + 'c'", Variant(u"ABc")},
        {u"true", Variant(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        Variant v = TScriptExpression::Evaluate(c.Text);
        // The type is compared apart from the value, so an Integer 2 cannot pass where a floating
        // 2.0 is expected.
        EXPECT_EQ(v.VarType(), c.Expected.VarType());
        EXPECT_TRUE(VarSameValue(v, c.Expected)) << Utf16ToUtf8(VarToStr(v));
    }
}

TEST(ScriptExpression, RangesKeepTheirBounds) {
    struct Case {
        const char16_t* Text;
        int32_t Low, High;
    };
    // Characters become their codes, so 'a'..'c' runs from 97 to 99. The negative bounds test that
    // the sign survives when two 32-bit bounds share one value.
    const Case cases[] = {{u"3..5", 3, 5}, {u"'a'..'c'", 97, 99}, {u"(-5)..(-1)", -5, -1}, {u"(-3)..3", -3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        Variant v = TScriptExpression::Evaluate(c.Text);
        ASSERT_EQ(v.VarType(), varRange);
        EXPECT_EQ(v.RangeLow(), c.Low);
        EXPECT_EQ(v.RangeHigh(), c.High);
    }
    // non-negative bounds: the lower bound in the high 32 bits
    Variant r = TScriptExpression::Evaluate(u"3..5");
    EXPECT_EQ(r, Variant::Range(3, 5));
}

TEST(ScriptExpression, InlineConditionalAndCase) {
    struct Case {
        const char16_t* Text;
        Variant Expected;
    };
    // An inline form can be an operand: "1 + if 2 < 1 then 10 else 20" adds 1 to the branch taken
    // and gives 21. A case without a matching label or an else gives Null. Its end closes the
    // form, so "case 2 of 2: 40 end + 2" goes on to 42, with or without brackets.
    const Case cases[] = {
        {u"if 2 > 1 then 'y' else 'n'", Variant(u"y")},
        {u"if 2 < 1 then 'y' else 'n'", Variant(u"n")},
        {u"1 + if 2 < 1 then 10 else 20", Variant(21)},
        {u"(if 2 > 1 then 10 else 20) * 2", Variant(20)},
        {u"case 2 of 1: 'one'; 2: 'two' else 'other' end", Variant(u"two")},
        {u"case 1 of 1: 'one' else 'other' end", Variant(u"one")},
        {u"case 7 of 1: 'one' else 'other' end", Variant(u"other")},
        {u"case 3 of 1: 'one'; 2: 'two'; 3: 'three'; end", Variant(u"three")},
        {u"case 5 of 1: 'one' end", Variant::Null()},
        {u"(case 2 of 2: 40 end) + 2", Variant(42)},
        {u"case 2 of 2: 40 end + 2", Variant(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        Variant v = TScriptExpression::Evaluate(c.Text);
        EXPECT_EQ(v.VarType(), c.Expected.VarType());
        EXPECT_TRUE(VarSameValue(v, c.Expected)) << Utf16ToUtf8(VarToStr(v));
    }
}

TEST(ScriptExpression, InlineFormsNestUpToALimit) {
    // Puts n openers before a single 1 and n else parts after it. For n = 2 the text is "if true
    // then if true then 1 else 0 else 0", which evaluates to 1, so a correct result shows that the
    // innermost branch was reached.
    auto nested = [](int n) {
        UString s;
        for (int i = 0; i < n; ++i) s += u"if true then ";
        s += u"1";
        for (int i = 0; i < n; ++i) s += u" else 0";
        return s;
    };
    EXPECT_EQ(TScriptExpression::Evaluate(nested(HtScriptMaxNesting)), Variant(1));
    EXPECT_EQ(ErrorOf(nested(HtScriptMaxNesting + 1)), u"Nesting too deep at line 0");
    // These forms are never finished, yet the depth message is expected rather than one about the
    // missing parts. The limit must therefore stop the parser on the way in, before it reaches the
    // end of the text.
    UString cases;
    for (int i = 0; i < 100000; ++i) cases += u"case 1 of 1: ";
    EXPECT_EQ(ErrorOf(cases), u"Nesting too deep at line 0");
}

TEST(ScriptExpression, AnUnmatchedCaseGivesNullOnEveryRun) {
    // Parsing works before n has a value; SetVar supplies it before each run of the same parsed
    // expression. The order of values matters: the matching run comes first, so that a result is
    // there to be left behind.
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"case n of 1: 'one' end"));
    e->SetVar(u"n", Variant(1));
    EXPECT_EQ(e->Calc(), Variant(u"one"));
    e->SetVar(u"n", Variant(2));
    EXPECT_TRUE(e->Calc().IsNull());  // not what the earlier run left in its slot
}

TEST(ScriptExpression, ParseAndRunErrors) {
    struct Case {
        const char16_t* Text;
        const char16_t* Message;
    };
    const Case cases[] = {
        {u"a[1, 2]", u"Multidimension arrays are not supported at line 0"},
        {u"a(1]", u") expected at line 0"},
        {u"a[1)", u"] expected at line 0"},
        {u"1 b", u"Operation expected but b found at line 0"},
        {u"'s' 2", u"Operation expected but  found at line 0"},
        {u"1 & 2", u"Unknown Operation & at line 0"},
        {u"(1) 2", u"; expected at line 0"},
        {u"1)", u"; expected but ) found at line 0"},
        {u"(1, 2)", u"; expected but  found at line 0"},
        {u"x", u"Variable x is not initialized at line 0"},
        {u"\n\n y", u"Variable y is not initialized at line 2"},
        {u"y + 1", u"(no error)"},  // only the result is checked: Empty counts as 0
        {u"nosuch(1)", u"Function nosuch not found at line 0"},
        {u"1 +", u"Error in expression at line 0"},
        {u"", u"Error in expression at line 0"},
        {u"if 1 then 2", u"else expected at line 0"},
        {u"if 1 2", u"Operation expected but  found at line 0"},
        {u"case 1 2", u"Operation expected but  found at line 0"},
        {u"case 1 of 1 2", u"Operation expected but  found at line 0"},
        {u"case 1 of 1 then", u": expected at line 0"},
        {u"case 1 of : 2 end", u"Expression expected at line 0"},
        {u"case 1 of 1:", u"Expression expected at line 0"},
        {u"case 1 of 1: 2", u"Expression expected at line 0"},
        {u"1 / 0", u"(EZeroDivide) Floating point division by zero"},
        {u"1 div 0", u"(EDivByZero) Division by zero"},
        {u"x.", u"Method name expected at line 0"},
        {u"1^", u"Variable expected at line 0"},
        {u"^", u"Item index out of range at line 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        EXPECT_EQ(ErrorOf(c.Text), c.Message);
    }
}

TEST(ScriptExpression, ARunErrorCarriesTheParserAndTheLine) {
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"\n x"));
    try {
        e->Calc();
        // Without this line a run that raises nothing would pass the test, since the checks below
        // sit in the handler.
        FAIL() << "no error";
    } catch (const EHtScriptException& ex) {
        EXPECT_EQ(ex.Sender, e->Parser());
        EXPECT_EQ(ex.Line, 1);
        EXPECT_EQ(ex.LastLineText, u" x");
    }
}

TEST(ScriptExpression, AFailedRunRestoresTheStackAndRunsAgain) {
    // By the time div is reached, (1 + 2) * 3 has left 9 waiting as an operand, so the failure
    // comes in mid-expression. The unset x counts as 0 and causes it. Later runs give 9 + 6 div 2
    // = 12 and 9 + 6 div 3 = 11.
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"(1 + 2) * 3 + 6 div x"));
    EXPECT_THROW(e->Calc(), EDivByZero);
    // The pending operand must be gone after the exception, or the next run of the same object
    // would start on a stack that is not empty.
    EXPECT_EQ(e->RunStackCount, 0);
    e->SetVar(u"x", Variant(2));
    EXPECT_EQ(e->Calc(), Variant(12));
    EXPECT_EQ(e->RunStackCount, 0);
    // Unlike -, which counts such text as 0, div raises a conversion error for it.
    e->SetVar(u"x", Variant(u"a"));
    EXPECT_THROW(e->Calc(), EVariantError);
    EXPECT_EQ(e->RunStackCount, 0);
    e->SetVar(u"x", Variant(3));
    EXPECT_EQ(e->Calc(), Variant(11));
}

TEST(ScriptExpression, OperationsNeverChangeTheVariablesTheyRead) {
    // The strings are converted for the arithmetic: 5 - 2 is 3, 5 * 2 is 10, and the sum is 13.0.
    // Both variables are read twice, so a conversion done in place would show afterwards as a
    // changed type.
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"a - b + a * b"));
    e->SetVar(u"a", Variant(u"5"));
    e->SetVar(u"b", Variant(u"2"));
    EXPECT_EQ(e->Calc(), Variant(13.0));
    EXPECT_EQ(e->GetVar(u"a"), Variant(u"5"));
    EXPECT_EQ(e->GetVar(u"b").VarType(), varUString);
}

TEST(ScriptExpression, VariablesAreFoundWithoutRegardToCase) {
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"ABC + Abc"));
    e->SetVar(u"abc", Variant(int16_t(21)));
    EXPECT_EQ(e->GetVar(u"aBc").VarType(), varInteger);  // small integers arrive as Integer
    EXPECT_EQ(e->Calc(), Variant(42));
    EXPECT_EQ(e->Parser()->Vars->GetVariable(u"abc", false), e->Parser()->Vars->GetVariable(u"ABC", false));
    // Two operands and one operation make three items. Both operands must point to the same
    // variable object, which is why the single SetVar gives 21 + 21.
    ASSERT_EQ(e->Items.size(), 3u);
    EXPECT_EQ(e->Items[0].Variable, e->Items[1].Variable);
}

TEST(ScriptExpression, ObjectsCompareByIdentity) {
    TObject a, b;
    // The two objects are declared before the expression and so outlive the variables that point
    // to them. At first x = y fails and x = z holds, since x and z are the same object. With z at
    // 0 both comparisons fail, until x becomes nil.
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"(x = y) or (x = z)"));
    e->SetVar(u"x", Object2Variant(&a));
    e->SetVar(u"y", Object2Variant(&b));
    e->SetVar(u"z", Object2Variant(&a));
    EXPECT_EQ(e->Calc(), Variant(true));
    e->SetVar(u"z", Variant(0));
    EXPECT_EQ(e->Calc(), Variant(false));
    e->SetVar(u"x", Object2Variant(nullptr));
    EXPECT_EQ(e->Calc(), Variant(true));  // nil equals 0
}

TEST(ScriptExpression, CallsBindByNameAtParseOrAtTheFirstRun) {
    THtScriptParser p(u"f(1, 2) + g()");
    // The tokenizer has to stand on the first token before Parse is called; the other tests that
    // build a parser by hand take the same step.
    p.Tokenizer->NextNonSpace();
    TScriptExpression e;
    e.Parse(&p);
    // The routine is added after Parse, so g() was read while its name was unknown. Compile then
    // has to find it, under the spelling G.
    auto* f = new TScriptFunc(false);
    f->SetName(u"G");
    p.ProcList->AddProcedure(f->FunName, f);
    e.Compile();
    // One binding is expected: g() to the routine added above. The call f(1, 2) has no routine at
    // all and still gets through both Parse and Compile.
    int bound = 0;
    for (const TExItem& it : e.Items)
        if (it.ItemType == xtFunction) {
            EXPECT_EQ(it.ParamCount, *it.MethodName == u"f" ? 2 : 0);
            if (it.Func == f) ++bound;
        }
    EXPECT_EQ(bound, 1);
}

TEST(ScriptExpression, ParameterCountsAreCheckedAtParse) {
    THtScriptParser p(u"f(1, 2)");
    auto* f = new TScriptFunc(false);
    f->SetName(u"f");
    f->ParamCount = 3;
    // With the minimum equal to the full count there are no optional parameters, so two arguments
    // are too few. The function is added before Parse because an unknown name is not checked
    // there.
    f->MinParamCount = 3;
    f->Declaration = u"function f(a, b, c: integer): integer";
    p.ProcList->AddProcedure(f->FunName, f);
    p.Tokenizer->NextNonSpace();
    TScriptExpression e;
    try {
        e.Parse(&p);
        FAIL() << "no error";
    } catch (const EHtScriptException& ex) {
        EXPECT_EQ(ex.Message(), u"Parameter count mismatch for function f. Expected 3 found 2\r\n"
                                u"function f(a, b, c: integer): integer at line 0");
    }
    THtScriptParser q(u"f(1, 2)");
    auto* g = new TScriptFunc(false);
    g->SetName(u"f");
    // A count of -1 switches the check off, so the same two arguments parse.
    g->ParamCount = -1;
    q.ProcList->AddProcedure(g->FunName, g);
    q.Tokenizer->NextNonSpace();
    TScriptExpression e2;
    EXPECT_NO_THROW(e2.Parse(&q));
}

TEST(ScriptExpression, ExpressionsEndAtReservedWordsAndSeparators) {
    struct Case {
        const char16_t* Text;
        TScriptTokenType StopsAt;
    };
    // The name index ends an expression although it is an ordinary name token, whereas another
    // name in that place, as in "1 b", is an error.
    const Case cases[] = {{u"a + 1 then", ttReserved}, {u"a := 1", ttAssign}, {u"a; b", ttDelimiter},
                          {u"a: 1", ttTypePref},       {u"a, b", ttParamdiv}, {u"x index i", ttVar}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        THtScriptParser p(c.Text);
        p.Tokenizer->NextNonSpace();
        TScriptExpression e;
        e.Parse(&p);
        // The token that ended the expression stays current, so the caller can go on from it
        // without stepping back.
        EXPECT_EQ(p.Tokenizer->Token.TokenType, c.StopsAt);
    }
}

TEST(ScriptExpression, ConstantsBecomeLiterals) {
    THtScriptParser p(u"k * 2 + s");
    // Constants must be registered before Parse, which replaces their names by values. The K
    // registered here answers to the k in the text.
    p.RegisterConst(u"K", Variant(21));
    p.RegisterConst(u"s", Variant(u"x"));
    EXPECT_NO_THROW(p.RegisterConst(u"k", Variant(21)));
    try {
        p.RegisterConst(u"k", Variant(22));
        FAIL() << "no error";
    } catch (const EHtScriptException& ex) {
        EXPECT_EQ(ex.Message(), u"Constant k already registered");
    }
    p.Tokenizer->NextNonSpace();
    TScriptExpression e;
    e.Parse(&p);
    // Items are listed in the order they run, operands before their operation: 21 and 2 are
    // multiplied, then x is added.
    EXPECT_EQ(e.AsString(), u"21 2 eoMul x eoPlus ");
    EXPECT_THROW(e.Calc(), EVariantError);  // 42 + 'x'
    THtScriptParser q(u"k");
    q.RegisterConst(u"k", Variant(5));
    q.Tokenizer->NextNonSpace();
    TScriptExpression c;
    c.Parse(&q);
    EXPECT_TRUE(c.IsConstant());
    EXPECT_EQ(c.Calc(), Variant(5));
}

TEST(ScriptExpression, GetVarHookRunsForGlobalsOnly) {
    std::unique_ptr<TScriptExpression> e(TScriptExpression::CreateAndParse(u"g * 2 + 1"));
    int reads = 0;
    // The hook supplies the value at the moment of reading; no SetVar precedes it. Writing 20
    // gives 20 * 2 + 1 = 41 on both runs, and the result of g * 2 must not trigger it.
    e->SetOnGetVar([&](TExVariable* V) {
        ++reads;
        EXPECT_FALSE(V->IsTemp());
        V->FValue = Variant(20);
    });
    EXPECT_EQ(e->Calc(), Variant(41));
    EXPECT_EQ(e->Calc(), Variant(41));
    EXPECT_EQ(reads, 2);  // once per read of g, never for the temporaries
    // A list made without a parser has no hook to call, so reading its local leaves the count at
    // 2.
    TExVariables locals(nullptr);
    TExVariable* l = locals.AddLocalVariable(u"l", 0);
    l->SetValue(Variant(1));
    l->GetValue();
    EXPECT_EQ(reads, 2);
}

}  // namespace
