// Script values: object values, typed variables, the variable list.
#include <gtest/gtest.h>
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Returns the message of what F throws, or a marker text when it returns normally. It catches the
// base class Exception, so it checks the wording but not the exact error type.
UString ErrorOf(const std::function<void()>& F) {
    try {
        F();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

// Integers round, so 3.7 becomes 4, and narrow types keep the low bits: 300 - 256 = 44 for a byte,
// 70000 - 65536 = 4464 for 16 bits, and 200 - 256 = -56 for a signed byte. Null and unset values
// become an empty string in string variables. The types 0, varVariant and varObject keep what they
// are given.
TEST(ScriptValues, TypedVariablesConvertWhatTheyAreGiven) {
    struct Case {
        int32_t DataType;
        Variant Given, Held;
    };
    const Case cases[] = {
        {varInteger, Variant(3.7), Variant(4)},
        {varInteger, Variant(u"12"), Variant(12)},
        {varByte, Variant(300), Variant(uint8_t(44))},
        {varSmallint, Variant(70000), Variant(int16_t(4464))},
        {varWord, Variant(70000), Variant(uint16_t(4464))},
        {varShortInt, Variant(200), Variant(int8_t(-56))},
        {varUString, Variant::Null(), Variant(u"")},
        {varUString, Variant(), Variant(u"")},
        {varUString, Variant(12), Variant(u"12")},
        {varString, Variant::Null(), Variant(u"")},
        {varDouble, Variant(3), Variant(3.0)},
        {varSingle, Variant(3), Variant(3.0)},
        {varBoolean, Variant(1), Variant(true)},
        {varLongWord, Variant(-1), Variant(uint32_t(4294967295u))},
        {varInt64, Variant(7), Variant(int64_t(7))},
        {0, Variant(u"kept"), Variant(u"kept")},
        {varVariant, Variant(2.5), Variant(2.5)},
        {varObject, Variant(5), Variant(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DataType << " given " << Utf16ToUtf8(VarToStr(c.Given)));
        TExVariable v(u"v");
        // The type must be set before the value, since SetValue converts to the type the variable
        // has by then.
        v.SetDataType(c.DataType);
        v.SetValue(c.Given);
        // The type is checked apart from the value, so that a 4 held as a double does not pass for
        // the integer 4.
        EXPECT_EQ(v.FValue.VarType(), c.Held.VarType());
        EXPECT_TRUE(VarSameValue(v.FValue, c.Held)) << Utf16ToUtf8(VarToStr(v.FValue));
    }
    TExVariable bad(u"bad");
    bad.SetDataType(varInteger);
    // Text that is no number raises an error instead of becoming 0.
    EXPECT_THROW(bad.SetValue(Variant(u"abc")), EVariantError);
}

// A null reference has two forms here: the object variant made from nullptr, and the integer 0.
// Variant2Object takes both and gives nullptr, and Variant2ObjectSafe refuses both.
// VariantObjectAssigned answers false for the object form but throws for the integer.
TEST(ScriptValues, ObjectValuesHoldTheWholeReference) {
    TObject o;
    Variant v = Object2Variant(&o);
    EXPECT_EQ(v.VarType(), varObject);
    EXPECT_EQ(Variant2Object(v), &o);
    EXPECT_EQ(Variant2ObjectSafe(v), &o);
    EXPECT_TRUE(VariantObjectAssigned(v));
    EXPECT_TRUE(THtScriptParser::IsObject(v));
    EXPECT_FALSE(THtScriptParser::IsObject(Variant(0)));
    // nil arrives as the integer 0 (also unsigned); no other number is a reference
    EXPECT_EQ(Variant2Object(Variant(0)), nullptr);
    EXPECT_EQ(Variant2Object(Variant(uint32_t(0))), nullptr);
    EXPECT_EQ(Variant2Object(Variant(int64_t(0))), nullptr);
    // An object variant holding null and an unset variant both answer false without an error.
    EXPECT_FALSE(VariantObjectAssigned(Object2Variant(nullptr)));
    EXPECT_FALSE(VariantObjectAssigned(Variant()));
    struct Case {
        std::function<void()> F;
        const char16_t* Message;
    };
    const Case cases[] = {
        {[] { Variant2Object(Variant(5)); }, u"Object instance expected"},
        {[] { Variant2Object(Variant(int64_t(0x10000))); }, u"Object instance expected"},
        {[] { Variant2Object(Variant(u"x")); }, u"Object instance expected"},
        {[] { Variant2ObjectSafe(Variant(0)); }, u"Object is nul"},
        {[] { Variant2ObjectSafe(Object2Variant(nullptr)); }, u"Object is nul"},
        {[] { VariantObjectAssigned(Variant(u"x")); }, u"Variant is not of object type"},
        {[] { VariantObjectAssigned(Variant(0)); }, u"Variant is not of object type"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.F), c.Message);
}

TEST(ScriptValues, AVariableGivesItsObjectOrNamesWhatIsWrong) {
    TObject o;
    TExVariable v(u"Obj");
    v.SetObject(&o);
    EXPECT_TRUE(v.IsObject());
    EXPECT_EQ(v.GetObject(), &o);
    v.SetObject(nullptr);
    EXPECT_EQ(ErrorOf([&] { v.GetObject(); }), u"Object Obj is null");
    // The integer 0 counts as a null reference, so the message names the variable, in the case it
    // was created with. Other numbers and text fail earlier, with the message that does not know
    // the variable.
    v.SetValue(Variant(0));
    EXPECT_EQ(ErrorOf([&] { v.GetObject(); }), u"Object Obj is null");
    v.SetValue(Variant(12345));
    EXPECT_EQ(ErrorOf([&] { v.GetObject(); }), u"Object instance expected");
    v.SetValue(Variant(u"s"));
    EXPECT_EQ(ErrorOf([&] { v.GetObject(); }), u"Object instance expected");
}

TEST(ScriptValues, AVariableOwnsTheRecordWrapperItHolds) {
    // Ownership shows in the sanitizer build: a wrapper not freed leaks, one
    // freed twice crashes.
    TObject plain;
    // Declared after plain and so destroyed before it. The variable must not free plain, which
    // lives on the stack; only record wrappers pass into its ownership.
    TExVariable v(u"r");
    v.SetObject(&plain);
    EXPECT_FALSE(v.IsRecord);
    v.SetObject(new THtRecordWrapper);
    EXPECT_TRUE(v.IsRecord);
    v.SetValue(Variant(1));  // frees the wrapper
    EXPECT_FALSE(v.IsRecord);
    EXPECT_EQ(v.FValue, Variant(1));
    v.SetObject(new THtRecordWrapper);
    v.Finalize();
    EXPECT_FALSE(v.IsRecord);
    // Finalize leaves the integer 0, which reads as a null reference, rather than a pointer to the
    // freed wrapper.
    EXPECT_EQ(v.FValue, Variant(0));
    v.Finalize();  // nothing left to free
    v.SetObject(new THtRecordWrapper);
}  // the destructor frees the last one

TEST(ScriptValues, TheVariableListFindsNamesWithoutRegardToCase) {
    // The list works without a parser behind it.
    TExVariables vars(nullptr);
    // The second argument decides what happens to an unknown name: true adds a variable, false
    // returns null. A known name gives the existing variable either way, so the count stays 1.
    TExVariable* abc = vars.GetVariable(u"abc", true);
    EXPECT_EQ(vars.GetVariable(u"ABC", false), abc);
    EXPECT_EQ(vars.GetVariable(u"aBc", true), abc);
    EXPECT_EQ(vars.Count(), 1);
    EXPECT_EQ(vars.GetVariable(u"other", false), nullptr);
    TExVariable* s = vars.AddLocalVariable(u"S", varUString);
    // A typed local starts with a value of its type, here the empty string.
    EXPECT_EQ(s->FValue, Variant(u""));
    EXPECT_EQ(s->fOnGetVar, nullptr);
    EXPECT_EQ(vars.GetVar(1), s);
    EXPECT_EQ(vars.GetVariable(u"s", false), s);
    try {
        // abc has index 0 and S index 1, so 2 is the first index out of range.
        vars.GetVar(2);
        FAIL() << "no error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), u"Variable index out of bound");
    }
    for (int i = 0; i < 1000; ++i) vars.AddVariable(u"v" + IntToStr(i));
    // Two variables came before the loop, so v0 has index 2 and v999 index 1001. The lookup must
    // still work, without regard to case, after the list has grown this far.
    EXPECT_EQ(vars.GetVariable(u"V999", false), vars.GetVar(1001));
}

TEST(ScriptValues, HooksRunForGlobalReadsAndWritesOnly) {
    THtScriptParser p(u"");
    // The variable holds the address of the parser's hook field, not a copy of the hook.
    EXPECT_EQ(p.Vars->GetVariable(u"new", true)->fOnGetVar, &p.fOnGetVar);
    int reads = 0, writes = 0;
    p.SetOnGetVar([&](TExVariable*) { ++reads; });
    p.SetOnSetVar([&](TExVariable*) { ++writes; });
    TExVariable* g = p.Vars->GetVariable(u"g", true);
    g->SetValue(Variant(1));
    g->GetValue();
    TObject o;
    g->SetObject(&o);
    g->GetObject();
    // GetValue and GetObject count as one read each, SetValue and SetObject as one write each.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(writes, 2);
    TExVariable* l = p.Vars->AddLocalVariable(u"l", 0);
    l->SetValue(Variant(1));
    l->GetValue();
    // The local's read and write leave both counters where they were.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(writes, 2);
}

TEST(ScriptValues, NameLookupPrefersTheLocalsOfTheRunningFunction) {
    THtScriptParser p(u"");
    TExVariable* global = p.GetVariable(u"x", true, false);
    TScriptFunc f(false);
    f.LocalVars = new TExVariables(&p);
    TExVariable* local = f.LocalVars->AddLocalVariable(u"x", 0);
    // From here on f counts as the running function, so its locals are searched before the
    // globals.
    p.LocalFunc = &f;
    EXPECT_EQ(p.GetVariable(u"X", true, false), local);
    // an unknown name inside a function becomes a global
    TExVariable* fresh = p.GetVariable(u"y", true, false);
    EXPECT_EQ(p.Vars->GetVariable(u"y", false), fresh);
    p.SetOptions({soRequireVarDeclaration});
    // With the option set, an unknown name is an error unless the third argument is true, as on
    // the next line.
    EXPECT_EQ(ErrorOf([&] { p.GetVariable(u"z", true, false); }), u"Variable expected at line 0");
    EXPECT_NE(p.GetVariable(u"z", true, true), nullptr);
    p.LocalFunc = nullptr;
    // Without a running function the same name finds the global again; nothing has replaced it.
    EXPECT_EQ(p.GetVariable(u"x", false, false), global);
}

TEST(ScriptValues, TypeNamesGiveTheirCodes) {
    struct Case {
        const char16_t* Name;
        uint16_t Code;
    };
    // The codes are written as plain numbers, so a changed constant fails here. The code of tbytes
    // is the array code 0x2000 plus 0x11.
    const Case cases[] = {{u"word", 2},       {u"char", 18},        {u"integer", 3},  {u"string", 258},
                          {u"tbytes", 0x2011}, {u"array", 0x2000},   {u"variant", 12}, {u"extended", 10},
                          {u"tstringlist", 22}, {u"ansistring", 256}, {u"cardinal", 19}};
    for (const Case& c : cases) EXPECT_EQ(THtScriptParser::VarTypeFromName(c.Name), c.Code) << Utf16ToUtf8(c.Name);
}

}  // namespace
