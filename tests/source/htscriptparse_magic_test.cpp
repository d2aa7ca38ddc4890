// Built-in routines that work on the caller's variables: arrays and
// strings, choices, Inc and Dec, Delete and Insert, Max, Min and Format.
#include <gtest/gtest.h>
#include <memory>
#include "htmlcss.h"
#include "htscriptparse.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Runs a script to its end and hands back the parser, so a test can read the variables the script
// left behind. An exception from Run is not caught here, so a script that fails also fails the
// calling test.
std::unique_ptr<THtScriptParser> Ran(const UString& Text) {
    auto p = std::make_unique<THtScriptParser>(Text);
    p->Run();
    return p;
}

// Returns the message of the exception that Run throws, or a fixed marker text when the script
// succeeds, so one string comparison covers both outcomes. The parser is constructed outside the
// try block, which means only errors raised by Run are turned into text.
UString RunError(const UString& Text) {
    THtScriptParser p(Text);
    try {
        p.Run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

struct TValueCase {
    const char16_t* Text;  // assigns x
    // A Null here means that x has to end up Null, not merely empty or zero.
    Variant Expected;
};

void ExpectValues(std::span<const TValueCase> Cases) {
    for (const TValueCase& c : Cases) {
        // All rows share the same check lines, so the script text is attached to failures to show
        // which row broke.
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        auto p = Ran(c.Text);
        const Variant x = p->GetVar(u"x");
        // Nullness is compared by type first, and values are compared only when a value is
        // expected. A Null x therefore cannot pass for an expected value, nor the other way round.
        EXPECT_EQ(x.VarType() == varNull, c.Expected.VarType() == varNull);
        if (!c.Expected.IsNull()) {
            EXPECT_EQ(x, c.Expected);
        }
    }
}

TEST(ScriptMagic, HighAndLengthOfTypesStringsAndArrays) {
    // For a string, high gives the length (3 for 'abc'), while for an array literal it gives the
    // last zero-based index (2 for three items). Numbers such as 2.5 or 5 have neither bound nor
    // length and yield -1.
    const TValueCase cases[] = {
        {u"x := high(integer);", Variant(2147483647)},
        {u"x := high(byte);", Variant(255)},
        {u"x := high(word);", Variant(32767)},
        {u"x := high('abc');", Variant(3)},
        {u"x := high(2.5);", Variant(-1)},
        {u"x := length([1, 2]);", Variant(2)},
        {u"x := length('abcd');", Variant(4)},
        {u"x := length(5);", Variant(-1)},
        {u"x := high([1, 2, 3]);", Variant(2)},
    };
    ExpectValues(cases);
}

TEST(ScriptMagic, ArrayLiteralsKeepRangesAndObjects) {
    // The range 2..4 stays one element instead of being expanded, so the literal has length 3.
    // Reading a[2] gives a two-element array holding the bounds 2 and 4.
    auto p = Ran(u"begin a := [1, 'a', 2..4]; n := length(a); b := a[2]; c := [(-3)..(-1)]; end");
    EXPECT_EQ(p->GetVar(u"n"), Variant(3));
    const Variant b = p->GetVar(u"b");
    ASSERT_TRUE(b.IsArray());
    EXPECT_EQ(b.Element(0), Variant(2));
    EXPECT_EQ(b.Element(1), Variant(4));
    const Variant c = p->GetVar(u"c").Element(0);
    EXPECT_EQ(c.Element(0), Variant(-3));
    EXPECT_EQ(c.Element(1), Variant(-1));
}

TEST(ScriptMagic, SetLengthOfArraysAndStrings) {
    // For arrays the second argument of SetLength becomes the highest index: after SetLength(a, 3)
    // high is 3 and a[3] can be assigned. For strings it is the character count, so 'abcdef' is
    // cut to 'ab' and 'ab' grows to four characters.
    auto p = Ran(
        u"var a: array of integer; b: variant; s: string;\n"
        u"begin SetLength(a, 3); h := high(a); a[3] := 7; x := a[3];\n"
        u"  b := [1, 2]; SetLength(b, 4); hb := high(b);\n"
        u"  s := 'abcdef'; SetLength(s, 2); t := 'ab'; SetLength(t, 4); n := length(t); end");
    EXPECT_EQ(p->GetVar(u"h"), Variant(3));
    EXPECT_EQ(p->GetVar(u"x"), Variant(7));
    EXPECT_EQ(p->GetVar(u"hb"), Variant(4));
    EXPECT_EQ(p->GetVar(u"s"), Variant(u"ab"));
    // The explicit length 4 keeps the two padding NULs; built from the pointer alone, the expected
    // string would stop at the first one.
    EXPECT_EQ(p->GetVar(u"t"), Variant(UString(u"ab\0\0", 4)));
    EXPECT_EQ(RunError(u"x := 5; SetLength(x, 2);"), u"SetLength works for string or array variables only at line 0");
}

TEST(ScriptMagic, ChoicesDecodeAndStrIn) {
    // Decode compares its first argument with the value of each pair, and an unpaired last
    // argument is the default; with no match and no default the result is Null. The row with two
    // calls mixes argument counts in one expression: 2 selects 'two', then v + 1 = 3 selects 'c'.
    // InRange includes its upper bound.
    const TValueCase cases[] = {
        {u"v := 2; x := Decode(v, 1, 'one', 2, 'two', 'many');", Variant(u"two")},
        {u"v := 7; x := Decode(v, 1, 'one', 2, 'two', 'many');", Variant(u"many")},
        {u"v := 7; x := Decode(v, 1, 'one');", Variant::Null()},
        {u"v := 2; x := '<' + Decode(v, 1, 'one', 2, 'two') + '>' + Decode(v + 1, 3, 'c');", Variant(u"<two>c")},
        {u"x := StrIn('b', 'a', 'b');", Variant(true)},
        {u"x := StrIn('c', 'a', 'b');", Variant(false)},
        {u"x := Iif(1 > 2, 'y', 'n');", Variant(u"n")},
        {u"x := IfThen(true, 'y', 'n');", Variant(u"y")},
        {u"x := InRange(5, 1, 5);", Variant(true)},
        {u"x := InRange(6, 1, 5);", Variant(false)},
        {u"x := Max(2, 3.5);", Variant(3.5)},
        {u"x := Max(7, 3);", Variant(7)},
        {u"x := Min('b', 'a');", Variant(u"a")},
        {u"x := Min(-2, 3);", Variant(-2)},
    };
    ExpectValues(cases);
}

TEST(ScriptMagic, AssignedOfObjectsNilAndValues) {
    // The number 0 and the never-assigned y count as unassigned, just like nil, whereas 5, a
    // non-empty string and a live object count as assigned.
    const TValueCase cases[] = {
        {u"x := Assigned(nil);", Variant(false)},
        {u"x := Assigned(0);", Variant(false)},
        {u"x := Assigned(y);", Variant(false)},
        {u"x := Assigned(5);", Variant(true)},
        {u"x := Assigned('a');", Variant(true)},
        {u"L := TStringList.Create(); x := Assigned(L);", Variant(true)},
    };
    ExpectValues(cases);
}

TEST(ScriptMagic, IncDecDeleteInsertStoreIntoTheVariable) {
    // Each routine must write its result back to the variable, and Dec also returns the new value:
    // k and d both become 5 - 2 = 3. String positions start at 1, so Delete(s, 2, 3) removes 'bcd'
    // and Insert at 2 places 'xy' before the 'b'. The undeclared e shows that no var declaration
    // is needed.
    auto p = Ran(
        u"var i, j, k: integer; f: double; s, t: string;\n"
        u"begin i := 5; Inc(i); j := 5; Inc(j, 3); k := 5; d := Dec(k, 2); e := 5; Dec(e);\n"
        u"  f := 1.5; Inc(f, 2); s := 'abcdef'; Delete(s, 2, 3); t := 'abc'; Insert('xy', t, 2); end");
    EXPECT_EQ(p->GetVar(u"i"), Variant(6));
    EXPECT_EQ(p->GetVar(u"j"), Variant(8));
    EXPECT_EQ(p->GetVar(u"k"), Variant(3));
    EXPECT_EQ(p->GetVar(u"d"), Variant(3));
    EXPECT_EQ(p->GetVar(u"e"), Variant(4));
    EXPECT_EQ(p->GetVar(u"f"), Variant(3.5));
    EXPECT_EQ(p->GetVar(u"s"), Variant(u"aef"));
    EXPECT_EQ(p->GetVar(u"t"), Variant(u"axybc"));
}

TEST(ScriptMagic, ErrorsOfMagicRoutines) {
    // Literals and expressions such as 2 + 3 offer no variable to store into, so the call has to
    // fail with the routine's own name in the message.
    const struct {
        const char16_t* Text;
        const char16_t* Message;
    } cases[] = {
        {u"Delete('abc', 1, 1);", u"Variable required for Delete procedure at line 0"},
        {u"Insert('a', 'abc', 1);", u"Variable required for Insert procedure at line 0"},
        {u"Inc(5);", u"Variable required for Inc procedure at line 0"},
        {u"Dec(2 + 3);", u"Variable required for Dec procedure at line 0"},
        {u"releaseobject(5);", u"Object instance expected at line 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunError(c.Text), c.Message) << Utf16ToUtf8(c.Text);
    // Too few arguments fail when parsing, before any slot is read.
    for (const char16_t* text : {u"Inc();", u"x := Max(1);", u"x := Iif(true, 1);"}) {
        const UString m = RunError(text);
        EXPECT_TRUE(m.starts_with(u"Parameter count mismatch for function")) << Utf16ToUtf8(m);
    }
}

TEST(ScriptMagic, FormatEvalAndExceptionMessage) {
    // ExceptionMessage is filled only while a handler runs: it is empty before the try, 'boom'
    // inside except, and empty again afterwards.
    auto p = Ran(
        u"begin a := Format('%d-%s', [1, 'a']); b := Format('%.2f|%s', [2.5, true]); c := Eval('1 + 2 * 3');\n"
        u"  d := ExceptionMessage();\n"
        u"  try raise Exception.Create('boom'); except e := ExceptionMessage(); end;\n"
        u"  f := ExceptionMessage(); end");
    EXPECT_EQ(p->GetVar(u"a"), Variant(u"1-a"));
    EXPECT_EQ(p->GetVar(u"b"), Variant(u"2.50|True"));
    EXPECT_EQ(p->GetVar(u"c"), Variant(7));
    EXPECT_EQ(p->GetVar(u"d"), Variant(u""));
    EXPECT_EQ(p->GetVar(u"e"), Variant(u"boom"));
    EXPECT_EQ(p->GetVar(u"f"), Variant(u""));
}

TEST(ScriptMagic, ReleasedObjectOutlivesTheRun) {
    // The pointer is taken while the parser still exists, then the inner block destroys the
    // parser. After releaseobject the parser no longer owns the list, so the test has to delete
    // it; if it were still owned, that would be a double delete.
    TObject* kept = nullptr;
    {
        auto p = Ran(u"begin L := TStringList.Create(); releaseobject(L); end");
        kept = p->GetObj(u"L");
        ASSERT_NE(kept, nullptr);
        EXPECT_FALSE(p->OwnsObject(kept));
    }
    delete kept;
}

// Collects what scripts send to the console.
class TConsoleDebugger : public THtDefaultScriptDebugger {
public:
    void OnConsoleLog(THtScriptParser* Sender, THtConsoleMessageType MessageType, const UString& s) override {
        (void)Sender;
        Messages.emplace_back(MessageType, s);
    }
    // Kept in order of arrival together with the level, so tests can compare the whole sequence at
    // once.
    std::vector<std::pair<THtConsoleMessageType, UString>> Messages;
};

// Installs a debugger through the global pointer for the length of one test. TearDown must clear
// the pointer, because Debugger dies with the fixture and later tests would otherwise reach a
// destroyed object. Each test gets a new fixture, so Messages starts out empty.
class ScriptConsole : public ::testing::Test {
protected:
    void SetUp() override { HtScriptDebuggerGlobal = &Debugger; }
    void TearDown() override { HtScriptDebuggerGlobal = nullptr; }
    TConsoleDebugger Debugger;
};

TEST_F(ScriptConsole, LevelsGoToTheDebugger) {
    // A call with several arguments produces one message carrying the last of them, method names
    // ignore case, and a console created by the script reports to the same debugger.
    Ran(u"begin console.log('a'); console.info(1); console.warn('w'); console.error('e'); console.LOG('x', 'last');\n"
        u"  c := THtConsole.Create(); c.log('own'); c.Free; end");
    using M = std::pair<THtConsoleMessageType, UString>;
    const std::vector<M> expected = {{cmtLog, u"a"},    {cmtInfo, u"1"}, {cmtWarn, u"w"},
                                     {cmtError, u"e"}, {cmtLog, u"last"}, {cmtLog, u"own"}};
    EXPECT_EQ(Debugger.Messages, expected);
}

TEST_F(ScriptConsole, TimerReportsElapsedMilliseconds) {
    // Starting 't' twice still leaves one timer, which the first timeend reports and removes. The
    // second timeend and the unknown 'u' stay silent, hence exactly one message.
    Ran(u"begin console.time('t'); console.time('t'); console.timeend('t'); console.timeend('t'); "
        u"console.timeend('u'); end");
    ASSERT_EQ(Debugger.Messages.size(), 1u);
    EXPECT_EQ(Debugger.Messages[0].first, cmtInfo);
    const UString& text = Debugger.Messages[0].second;
    ASSERT_TRUE(text.starts_with(u"t: ") && text.ends_with(u"ms")) << Utf16ToUtf8(text);
    // Drops the three characters of "t: " and the two of "ms": "t: 12ms" has 7 characters, so 7 -
    // 5 = 2 digits remain. The elapsed time varies, so only its form is checked.
    const UString digits = text.substr(3, text.size() - 5);
    EXPECT_FALSE(digits.empty());
    for (UChar c : digits) EXPECT_TRUE(c >= u'0' && c <= u'9') << Utf16ToUtf8(text);
}

TEST_F(ScriptConsole, FailedAssertReportsAndRaises) {
    // The passing assert leaves no trace. The failing one first sends its bare text as an error
    // message, then raises with the "Assertion failed" prefix.
    EXPECT_EQ(RunError(u"begin console.assert(true, 'ok'); console.assert(false, 'x'); end"),
              u"Assertion failed: x at line 0");
    using M = std::pair<THtConsoleMessageType, UString>;
    const std::vector<M> expected = {{cmtError, u"x"}};
    EXPECT_EQ(Debugger.Messages, expected);
}

TEST(ScriptConsoleObject, WithoutDebuggerMessagesAreDroppedAndTheConsoleCannotBeFreed) {
    // A plain TEST without the fixture, so no debugger is installed and logging must simply do
    // nothing.
    EXPECT_EQ(RunError(u"begin console.log('a'); end"), u"(no error)");
    THtScriptParser p(u"begin console.Free; end");
    p.SetPermissions(THtScriptPermissions{spFiles, spCreateObjects});
    EXPECT_THROW(p.Run(), Exception);
}

}  // namespace

namespace {

TEST(ScriptMagicQuery, QueriesTheDocumentOrANode) {
    // Declared before the parser, so the tree outlives the parser that is given pointers into it.
    std::unique_ptr<THtmlNode> doc(TStyledHTMLNode::StaticClass().Create());
    doc->Parse(u"<div id=\"a\"><p id=\"b\"></p><p id=\"c\"></p></div><p id=\"d\"></p>");
    THtNode* div = doc->GetJQueryList(u"#a", true)->GetNode(0);
    THtNode* b = doc->GetJQueryList(u"#b", true)->GetNode(0);
    // Three p nodes exist in the document and two inside the div, which the second argument of
    // jquery selects as the search root. Passing a node to $() yields that same node. The variable
    // none is set to 0 beforehand because its loop body never runs, and it would otherwise stay
    // unassigned.
    THtScriptParser p(
        u"begin for n in $('p') do all := all + 1; for n in jquery('p', inner) do sub := sub + 1;\n"
        u"  for n in $(b) do same := n = b; none := 0; for n in $('q') do none := none + 1; end");
    // A script without this variable gets the error checked in the next test when it calls $('p').
    p.SetObj(u"document", doc.get());
    p.SetObj(u"inner", div);
    p.SetObj(u"b", b);
    p.Run();
    EXPECT_EQ(p.GetVar(u"all"), Variant(3));
    EXPECT_EQ(p.GetVar(u"sub"), Variant(2));
    EXPECT_EQ(p.GetVar(u"same"), Variant(true));
    EXPECT_EQ(p.GetVar(u"none"), Variant(0));
}

TEST(ScriptMagicQuery, WithoutADocumentOrArgument) {
    EXPECT_EQ(RunError(u"x := $('p');"), u"JQuery $() function is available only inside HTML document at line 0");
    EXPECT_TRUE(RunError(u"x := $();").starts_with(u"Parameter count mismatch for function")) << Utf16ToUtf8(RunError(u"x := $();"));
}

}  // namespace
