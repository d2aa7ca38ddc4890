// Completion lists and call hints at positions of a script's text.
#include <gtest/gtest.h>
#include "htscriptparse.h"
#include "rtl/stringlist.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// The 1-based position of the Nth occurrence (from 1) of What in Text, plus Offset.
int32_t At(const UString& Text, const UString& What, int32_t Offset = 0, int32_t Nth = 1) {
    size_t p = UString::npos;
    // The first search starts at 0 and each later one just behind the previous start, so
    // overlapping matches count. For "a" in "aba" with Nth 2 the index is 2 and the result 3.
    for (int32_t i = 0; i < Nth; ++i) p = Text.find(What, p == UString::npos ? 0 : p + 1);
    return int32_t(p) + 1 + Offset;
}

std::vector<UString> Lines(const TStringList& L) {
    std::vector<UString> r;
    for (int32_t i = 0; i < L.Count(); ++i) r.push_back(L.Strings(i));
    return r;
}

// Compares whole lines, so an expected entry must match the declaration exactly, including its
// closing semicolon or the lack of one.
bool Contains(const std::vector<UString>& L, const UString& s) { return std::find(L.begin(), L.end(), s) != L.end(); }

TEST(ScriptCompletion, GlobalListFiltersFunctionsInAnyCaseAndLeavesClassesOut) {
    // The filter "str" must find both strJoin and StrToInt, so letter case doesn't matter. Classes
    // show up once the filter has "tstring".
    THtScriptParser p(u"function strJoin(a: string): string; begin result := a; end; begin end");
    p.Parse();
    TStringList l;
    p.GetCompletionAt(1, &l, u"str");
    const auto lines = Lines(l);
    EXPECT_TRUE(Contains(lines, u"function strJoin(a: string): string;"));
    EXPECT_TRUE(Contains(lines, u"function StrToInt(s: string): integer"));
    EXPECT_TRUE(Contains(lines, u"function StrIn(s: string; a1, .. aN: string): boolean"));
    for (const UString& s : lines) EXPECT_FALSE(s.starts_with(u"class ")) << Utf16ToUtf8(s);

    TStringList classes;
    p.GetCompletionAt(1, &classes, u"tstring");
    EXPECT_TRUE(Contains(Lines(classes), u"class TStringList"));
}

TEST(ScriptCompletion, MembersOfTheVariableUnderTheCursor) {
    // The double spaces around the plus sign are needed: they leave a position that touches
    // neither token.
    const UString text = u"var s: string; l: TStringList; begin x := s.ToUpper; l.Add('a'); y := a  +  b; end";
    THtScriptParser p(text);
    p.Parse();
    TStringList str;
    p.GetVariableCompletionAt(At(text, u"s.ToUpper"), &str, u"");
    EXPECT_TRUE(Contains(Lines(str), u"function ToUpper: string"));
    EXPECT_TRUE(Contains(Lines(str), u"function Length: Integer"));
    TStringList filtered;
    // The filter narrows the members of the string helper, so Length, present in the unfiltered
    // list, must not appear.
    p.GetVariableCompletionAt(At(text, u"s.ToUpper"), &filtered, u"to");
    for (const UString& s : Lines(filtered)) EXPECT_TRUE(s.starts_with(u"function To")) << Utf16ToUtf8(s);

    TStringList list;
    p.GetVariableCompletionAt(At(text, u"l.Add"), &list, u"add");
    ASSERT_GT(list.Count(), 0);
    EXPECT_TRUE(list.Strings(0).find(u"Add") != UString::npos) << Utf16ToUtf8(list.Strings(0));

    // Between two tokens nothing is found.
    TScriptExpression* ex = nullptr;
    int32_t item = -1;
    // Offset 2 from the "a" is the second space, which belongs to no token. Offset 0 is the "a"
    // itself and is found.
    EXPECT_FALSE(p.GetExpressionAt(At(text, u"a  +", 2), ex, item));
    EXPECT_EQ(ex, nullptr);
    EXPECT_TRUE(p.GetExpressionAt(At(text, u"a  +"), ex, item));
}

TEST(ScriptCompletion, HintGivesTheDeclarationOfTheCallTakingTheItem) {
    const UString text =
        u"function f(a, b: integer): integer; begin result := a; end;\n"
        u"function h(c: integer): integer; begin result := c; end;\n"
        u"begin x := f(1 + h(2), k); end";
    THtScriptParser p(text);
    p.Parse();
    const UString F = u"function f(a, b: integer): integer;", H = u"function h(c: integer): integer;";
    // The calls are nested, so the hint has to come from the innermost call around the position:
    // the 2 belongs to h, while k after it belongs to f again. Outside a call the hint is empty.
    struct {
        int32_t Pos;
        UString Hint;
    } cases[] = {
        {At(text, u"f(1"), F},   // the call's name
        {At(text, u"1 +"), F},   // an argument with a call after it
        {At(text, u"k)"), F},    // the last argument
        {At(text, u"h(2"), H},
        {At(text, u"2)"), H},
        {At(text, u"x :="), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(p.GetFunctionHintAt(c.Pos), c.Hint) << c.Pos;
}

}  // namespace
