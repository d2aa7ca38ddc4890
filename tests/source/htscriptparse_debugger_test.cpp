// Debugging scripts through a window: breakpoints, stepping, pauses on
// exceptions, variables and the call stack. The window here records what it
// is told; each time the pause loop pumps it, it runs the next command.
// QMT_TEST_LABEL_THREADS (a script pauses on a worker)
#include <gtest/gtest.h>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include "htscriptparse.h"
#include "htxml.h"
#include "rtl/stringlist.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

class TDebugBase : public TObject {
    QMT_DECLARE_CLASS(TDebugBase)
public:
    // Inherited by TDebugShape. The window shows it behind a link to the base class, not among the
    // shape's own fields.
    int32_t Base = 4;
};
QMT_IMPLEMENT_CLASS(TDebugBase, TObject)

class TDebugShape : public TDebugBase {
    QMT_DECLARE_CLASS(TDebugShape)
public:
    // The angle bracket checks that values are escaped before they go into the HTML shown by the
    // window.
    UString Name = u"a<b";
    int32_t Size = 5;
    bool Flag = true;
    TDebugShape* Child = nullptr;
};
QMT_IMPLEMENT_CLASS(TDebugShape, TDebugBase)

namespace {

void RegisterShapes() {
    // The initializer of a static local runs once, so the fixture's tests can call this repeatedly
    // without registering the fields twice.
    static const bool done = [] {
        RegisterClassType<TDebugBase>().Public().Field("Base", &TDebugBase::Base);
        RegisterClassType<TDebugShape>()
            .Public()
            .Field("Name", &TDebugShape::Name)
            .Field("Size", &TDebugShape::Size)
            .Field("Flag", &TDebugShape::Flag)
            .Field("Child", &TDebugShape::Child);
        return true;
    }();
    (void)done;
}

// Stands in for the debugger's window. Notifications are added to Log in the order they arrive,
// and queued commands play the part of the user while a script is paused.
class TRecordingWindow : public TInterfacedObject, public IHtDebuggerWindow {
public:
    // Both bases are involved in reference counting, so the interface's calls are forwarded to the
    // one counter in TInterfacedObject.
    int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
    int32_t _Release() override { return TInterfacedObject::_Release(); }

    void ConsoleLog(const UString&, THtConsoleMessageType, const UString& Text) override { Log += u"log " + Text + u"; "; }
    void ScriptDestroyed(const UString&) override { Log += u"destroyed; "; }
    void ShowUnit(const UString& Name) override { Log += u"unit " + Name + u"; "; }
    void ShowLine(int32_t Line) override { Log += u"line " + IntToStr(Line) + u"; "; }
    void ShowException(const UString& ClassName, const UString& Message) override {
        Log += u"exception " + ClassName + u" " + Message + u"; ";
    }
    void UpdateState() override { Log += u"state; "; }
    bool BreakOnStart() override { return Break; }
    void SetUnitCount(int32_t Count) override { Log += u"units " + IntToStr(Count) + u"; "; }
    void SetUnit(int32_t Index, const UString& Name, const UString&) override {
        Log += u"set " + IntToStr(Index) + u" " + Name + u"; ";
    }
    // The next command; with none left the script continues.
    void ProcessMessages() override {
        // An empty queue resumes the script, so a pause for which a test queued nothing ends by
        // itself and doesn't hang the test.
        if (Commands.empty()) {
            Debugger->ContinueExecution();
            return;
        }
        // The command is taken out of the queue before it runs. A command may run another script
        // or queue more, and must not meet itself again at the front.
        auto c = std::move(Commands.front());
        Commands.pop_front();
        c();
    }

    bool Break = false;
    UString Log;
    THtScriptDebugger* Debugger = nullptr;
    std::deque<std::function<void()>> Commands;
};

class ScriptDebugger : public ::testing::Test {
protected:
    void SetUp() override {
        // The debugger's RefPtr keeps the window alive; this plain pointer is for the tests and is
        // valid as long as the debugger holds its reference.
        Window = new TRecordingWindow;
        Debugger = new THtDefaultScriptDebugger(RefPtr<IHtDebuggerWindow>(Window));
        Window->Debugger = Debugger;
        // Scripts find the debugger through this global, so the tests don't pass it to a parser.
        HtScriptDebuggerGlobal = Debugger;
    }
    void TearDown() override {
        // Cleared before the delete so that the global never points to a freed debugger. The test
        // for a missing debugger also expects it to be null.
        HtScriptDebuggerGlobal = nullptr;
        delete Debugger;
    }
    // Where the paused script stands: its line, then the next command.
    void Then(std::function<void()> Command) { Window->Commands.push_back(std::move(Command)); }
    std::function<void()> Note(std::vector<int32_t>& Lines, std::function<void()> Next) {
        return [this, &Lines, Next] {
            Lines.push_back(Debugger->Paused() ? Stopped->CurrentLine() : -1);
            Next();
        };
    }

    TRecordingWindow* Window = nullptr;
    THtDefaultScriptDebugger* Debugger = nullptr;
    THtScriptParser* Stopped = nullptr;
};

const UString kProgram =
    u"function f(a: integer): integer;\r\n"  // 0
    u"begin\r\n"
    u"  result := a * 2;\r\n"                // 2
    u"end;\r\n"
    u"function g(a: integer): integer;\r\n"  // 4
    u"begin\r\n"
    u"  result := f(a) + 1; result := result;\r\n"  // 6
    u"end;\r\n"
    u"begin\r\n"
    u"  x := 1;\r\n"                         // 9
    u"\r\n"
    u"  x := g(x);\r\n"                      // 11
    u"  y := x;\r\n"                         // 12
    u"  if y > 100 then\r\n"
    u"    exit;\r\n"                         // 14
    u"end;";

TEST_F(ScriptDebugger, WithoutBreakOnStartAScriptRunsToItsEnd) {
    THtScriptParser p(kProgram);
    p.Run();
    EXPECT_EQ(p.GetVar(u"y"), Variant(3));
    // The window may be told of other things, but no unit or line is shown and no unit list is
    // loaded for a script that doesn't stop.
    EXPECT_EQ(Window->Log.find(u"unit"), UString::npos) << Utf16ToUtf8(Window->Log);
    EXPECT_EQ(Window->Log.find(u"line"), UString::npos);
    EXPECT_EQ(Window->Log.find(u"set"), UString::npos);
}

TEST_F(ScriptDebugger, BreakOnStartLoadsTheUnitsAndStopsAtTheFirstStatement) {
    Window->Break = true;
    THtScriptParser p(u"x := 1;\r\ny := 2;");
    p.Run();
    // The pause at the first statement shows its unit and line; continuing updates the window.
    EXPECT_EQ(Window->Log, u"units 1; set 0 Program; unit Program; unit Program; line 0; state; state; ");
    EXPECT_EQ(p.GetVar(u"y"), Variant(2));

    // The condition of a breakpoint is evaluated without starting over.
    Window->Log.clear();
    THtScriptParser q(u"x := 1;\r\ny := 2;");
    q.Parse();
    q.AddBreakPoint(u"Program", 1, 0, u"x > 0");
    q.Run();
    EXPECT_EQ(Window->Log, u"units 1; set 0 Program; unit Program; unit Program; line 0; state; state; "
                           u"unit Program; line 1; state; state; ");
}

TEST_F(ScriptDebugger, BreakpointsGoOnCodeLinesOnly) {
    THtScriptParser p(kProgram);
    p.Parse();
    THtScriptUnit* u = p.MainUnit;
    ASSERT_NE(u, nullptr);
    // A blank line, the line holding just exit, one past the end and a negative one. None of them
    // takes a breakpoint, and asking for one there is not an error.
    for (int32_t line : {10, 14, 200, -1}) {
        p.AddBreakPoint(u"Program", line, 0, UString());
        EXPECT_FALSE(u->HasBreakpointAt(line)) << line;
    }
    p.ToggleBreakpoint(u"Program", 9);
    EXPECT_TRUE(u->HasBreakpointAt(9));
    // The attributes add up: 1 for a line with code and 2 for a breakpoint on it, so 3 here and 1
    // again after the second toggle.
    EXPECT_EQ(u->GetLinesAttributes()[9], 3);
    p.ToggleBreakpoint(u"Program", 9);
    EXPECT_FALSE(u->HasBreakpointAt(9));
    EXPECT_EQ(u->GetLinesAttributes()[9], 1);
}

TEST_F(ScriptDebugger, StoppedLinesShowInTheAttributes) {
    // Created with new because the test frees it through Free, first during the pause, where that
    // is refused, and again after the run.
    auto* p = new THtScriptParser(kProgram);
    Stopped = p;
    p->Parse();
    p->AddBreakPoint(u"Program", 9, 0, UString());
    std::vector<uint8_t> at9, at11;
    Then([&] {
        at9 = Debugger->GetLinesAttributes(u"Program");
        Debugger->RuntoCursor(u"Program", 11);
    });
    Then([&] {
        at11 = Debugger->GetLinesAttributes(u"Program");
        // A paused script is not freed under the window.
        try {
            p->Free();
            ADD_FAILURE() << "freed while paused";
        } catch (const EHtScriptException& e) {
            EXPECT_EQ(e.Message(), u"Script is paused and cannot be destroyed");
        }
        Debugger->ContinueExecution();
    });
    p->Run();
    ASSERT_GT(at11.size(), 11u);
    EXPECT_EQ(at9[9], 7);
    EXPECT_EQ(at11[9], 3);
    EXPECT_EQ(at11[11], 5);
    p->Free();
}

TEST_F(ScriptDebugger, SteppingCommands) {
    struct TCase {
        const char* Name;
        int32_t BreakLine;
        std::function<void(THtDefaultScriptDebugger*)> Command;
        int32_t Line;  // where it stops next
        size_t Depth;
    } cases[] = {
        {"step over", 11, [](THtDefaultScriptDebugger* d) { d->StepOver(); }, 12, 0},
        {"trace into", 11, [](THtDefaultScriptDebugger* d) { d->TraceInto(); }, 6, 1},
        // Stepping over the end of a function stops in its caller.
        {"step out of f", 2, [](THtDefaultScriptDebugger* d) { d->StepOver(); }, 6, 1},
    };
    for (const TCase& c : cases) {
        THtScriptParser p(kProgram);
        Stopped = &p;
        p.Parse();
        p.AddBreakPoint(u"Program", c.BreakLine, 0, UString());
        int32_t line = -1;
        // Neither -1 nor 99 is an expected result, so a second stop that doesn't happen fails the
        // checks below.
        size_t depth = 99;
        Then([&] { c.Command(Debugger); });
        Then([&] {
            line = p.CurrentLine();
            depth = p.DebugStack.size();
            Debugger->ContinueExecution();
        });
        p.Run();
        EXPECT_EQ(line, c.Line) << c.Name;
        EXPECT_EQ(depth, c.Depth) << c.Name;
        EXPECT_EQ(p.GetVar(u"y"), Variant(3)) << c.Name;
    }
}

TEST_F(ScriptDebugger, StackAndReturnFromAFunction) {
    THtScriptParser p(kProgram);
    Stopped = &p;
    p.Parse();
    p.AddBreakPoint(u"Program", 2, 0, UString());
    TStringList stack;
    size_t depthAfterReturn = 99;
    Then([&] {
        Debugger->GetStack(&stack);
        Debugger->RunUntilReturn();
    });
    Then([&] {
        depthAfterReturn = p.DebugStack.size();
        Debugger->ContinueExecution();
    });
    p.Run();
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Strings(0), u"Program.f [6]");
    EXPECT_EQ(stack.Strings(1), u"Program.g [11]");
    EXPECT_EQ(depthAfterReturn, 1u);  // back in g
}

TEST_F(ScriptDebugger, PassCountAndCondition) {
    const UString text = u"s := 0;\r\nfor i := 1 to 5 do\r\n  s := s + i;\r\n";
    // A pass count of 2 stops at the second pass, where i is 2. The condition i > 9 is not met
    // within 1 to 5, so the command doesn't run and seen stays empty.
    struct {
        int32_t PassCount;
        const char16_t* Condition;
        const char16_t* Seen;
    } cases[] = {{2, u"", u"2"}, {0, u"i = 4", u"4"}, {0, u"i > 9", u""}};
    for (const auto& c : cases) {
        THtScriptParser p(text);
        Stopped = &p;
        p.Parse();
        p.AddBreakPoint(u"Program", 2, c.PassCount, c.Condition);
        UString seen;
        // A case that doesn't stop leaves its command queued, and that command refers to the
        // parser and the text of a finished round. It must go before the next round.
        Window->Commands.clear();
        Then([&] {
            seen = Debugger->Evaluate(u"i");
            // Without this the breakpoint could stop the script again on later passes of the loop.
            p.RemoveBreakpoint(u"Program", 2);
            Debugger->ContinueExecution();
        });
        p.Run();
        EXPECT_EQ(seen, UString(c.Seen)) << Utf16ToUtf8(c.Condition);
        EXPECT_EQ(p.GetVar(u"s"), Variant(15));
    }
}

TEST_F(ScriptDebugger, AnotherScriptRunsOnWhileOneIsPaused) {
    THtScriptParser p(kProgram);
    Stopped = &p;
    p.Parse();
    p.AddBreakPoint(u"Program", 9, 0, UString());
    Variant other;
    // This runs inside the pause of p. The debugger is taken by p, so the breakpoint of q doesn't
    // stop it and q ends with 1 + 4 = 5, while the debugger goes on holding p.
    Then([&] {
        THtScriptParser q(u"z := 1;\r\nz := z + 4;");
        q.Parse();
        q.AddBreakPoint(u"Program", 1, 0, UString());
        q.Run();
        other = q.GetVar(u"z");
        EXPECT_TRUE(Debugger->Paused());
        EXPECT_EQ(Debugger->fScript, &p);
        Debugger->ContinueExecution();
    });
    p.Run();
    EXPECT_EQ(other, Variant(5));
    EXPECT_EQ(p.GetVar(u"y"), Variant(3));
}

TEST_F(ScriptDebugger, AnExceptionPausesThenReachesTheHost) {
    THtScriptParser p(u"x := 1;\r\ny := 1 div 0;");
    bool paused = false;
    Then([&] {
        paused = Debugger->Paused();
        Debugger->ContinueExecution();
    });
    // The pause doesn't swallow the exception: after ContinueExecution it goes on to the caller of
    // Run with its own type.
    EXPECT_THROW(p.Run(), EDivByZero);
    EXPECT_TRUE(paused);
    EXPECT_NE(Window->Log.find(u"unit Program; line 1; exception EDivByZero Division by zero; state; "),
              UString::npos)
        << Utf16ToUtf8(Window->Log);
}

TEST_F(ScriptDebugger, VariablesAndBreakpointsForTheWindow) {
    THtScriptParser p(
        u"l := TStringList.Create;\r\nfor i := 0 to 24 do l.Add('s' + IntToStr(i));\r\nn := 'a<b';\r\nx := 1;\r\n");
    p.Parse();
    p.AddBreakPoint(u"Program", 3, 0, UString());
    p.AddBreakPoint(u"Program", 0, 0, UString());
    UString list, plain, missing;
    int32_t children = -1;
    UString firstTag;
    Then([&] { Debugger->ContinueExecution(); });  // the first stop, on line 0
    Then([&] {
        list = Debugger->GetDebugVariable(u"l");
        plain = Debugger->GetDebugVariable(u"n");
        missing = Debugger->GetDebugVariable(u"nothere");
        // The caller owns the returned tree and has to delete it. It holds one child for each of
        // the two breakpoints.
        std::unique_ptr<THtXMLNode> b(Debugger->GetBreakpoints());
        children = b->Count();
        firstTag = b->Tag();
        Debugger->ContinueExecution();
    });
    p.Run();
    const UString style = u"<style>body {background: white; font-size: 9pt; } a {color: navy} td {padding: 3px 2px; "
                          u"resize: horizontal} .name {white-space: nowrap; border-right: dotted #eee 1px} table "
                          u"{width: 100%; border: solid orange 1px; padding: 4px 4px; border-radius: 3px}</style>";
    EXPECT_TRUE(list.starts_with(style));
    size_t lines = 0;
    for (size_t at = list.find(u"<span style=\"color: blue\">"); at != UString::npos;
         at = list.find(u"<span style=\"color: blue\">", at + 1))
        ++lines;
    // The list has 25 strings, s0 to s24, but the view ends after index 20, which makes 21
    // entries.
    EXPECT_EQ(lines, 21u);
    EXPECT_NE(list.find(u"<span style=\"color: blue\">20 </span>s20<br>"), UString::npos);
    EXPECT_EQ(plain, style + u"<b>n</b>: a&lt;b");
    EXPECT_EQ(missing, u"");
    EXPECT_EQ(firstTag, u"breakpoints");
    EXPECT_EQ(children, 2);
}

TEST_F(ScriptDebugger, AddressesNotRenderedDuringThePauseGiveNothing) {
    THtScriptParser p(u"x := 1;\r\ny := 2;");
    p.Parse();
    p.AddBreakPoint(u"Program", 1, 0, UString());
    UString shown;
    Then([&] {
        // The parser's address is real but was not part of anything shown in this pause, so it is
        // refused and the result is empty.
        shown = Debugger->GetDebugObject(int64_t(reinterpret_cast<uintptr_t>(&p)), 0);
        Debugger->ContinueExecution();
    });
    p.Run();
    EXPECT_EQ(shown, u"");
}

TEST_F(ScriptDebugger, ObjectsRenderAsTablesWithLinksToFollow) {
    RegisterShapes();
    TDebugShape shape, child;
    shape.Child = &child;
    child.Size = 9;
    THtScriptParser p(u"x := 1;\r\ny := 2;");
    p.Parse();
    p.SetObj(u"shape", &shape);
    p.AddBreakPoint(u"Program", 1, 0, UString());
    UString table, followed, base;
    Then([&] {
        // This has to come first. Showing the shape is what makes its own address and that of its
        // child valid for the two GetDebugObject calls that follow.
        table = Debugger->GetDebugVariable(u"shape");
        followed = Debugger->GetDebugObject(int64_t(reinterpret_cast<uintptr_t>(&child)), 0);
        // The level counts steps up the class hierarchy: 0 shows the fields of TDebugShape, 1
        // those of its base TDebugBase.
        base = Debugger->GetDebugObject(int64_t(reinterpret_cast<uintptr_t>(&shape)), 1);
        Debugger->ContinueExecution();
    });
    p.Run();
    const UString link = IntToStr(int64_t(reinterpret_cast<uintptr_t>(&child)));
    EXPECT_NE(table.find(u"<table><tr><td class=\"name\"><a href=\"" + IntToStr(int64_t(reinterpret_cast<uintptr_t>(&shape))) +
                         u"\" level=\"1\"><i class=\"fa fa-plus-square-o\"></i>&nbsp;<b>TDebugBase</b></td><td></td></tr>"),
              UString::npos)
        << Utf16ToUtf8(table);
    EXPECT_NE(table.find(u"<tr><td class=\"name\">Name</td><td>a&lt;b</td><tr>"), UString::npos);
    EXPECT_NE(table.find(u"<tr><td class=\"name\">Flag</td><td><input type=\"checkbox\" readonly  checked ></input></td><tr>"),
              UString::npos);
    EXPECT_NE(table.find(u"<a href=\"" + link + u"\"><i class=\"fa fa-plus-square-o\"></i></a>&nbsp;Child</td><td>(TDebugShape)</td>"),
              UString::npos);
    EXPECT_NE(followed.find(u"<tr><td class=\"name\">Size</td><td>9</td><tr>"), UString::npos) << Utf16ToUtf8(followed);
    EXPECT_EQ(base, u"<table><tr><td class=\"name\">Base</td><td>4</td><tr></table>");
    // After the pause the addresses lead nowhere.
    EXPECT_EQ(Debugger->GetDebugObject(int64_t(reinterpret_cast<uintptr_t>(&child)), 0), u"");
}

TEST(ScriptDebuggerAbsent, PausingIsRefusedWithoutADebugger) {
    // This test doesn't use the fixture, so no debugger is installed. It depends on TearDown of
    // the other tests having cleared the global.
    ASSERT_EQ(HtScriptDebuggerGlobal, nullptr);
    THtScriptParser p(u"x := 1;\r\ny := 2;");
    p.Parse();
    p.AddBreakPoint(u"Program", 1, 0, UString());
    // The script now has two reasons to stop, the first line and the breakpoint. With no debugger
    // to resume it, it must run through both.
    p.RuntoFirstLine();
    p.Run();
    EXPECT_EQ(p.GetVar(u"y"), Variant(2));
    EXPECT_NE(p.DebuggerMode(), sdmPaused);
}

TEST_F(ScriptDebugger, AScriptPausedOnAWorkerGivesUpItsRunLock) {
    THtScriptParser p(u"x := 1;\r\ny := 2;");
    p.Parse();
    p.AddBreakPoint(u"Program", 1, 0, UString());
    std::thread worker([&] { p.Run(); });
    // The debugger is told of the pause (on the worker, still holding the
    // lock) before the pause loop lets go: wait for both. The parser's own
    // state is what another thread may read while the script runs.
    bool free = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a lock that is not released into a failed check and not into an endless
    // loop.
    while (!free && std::chrono::steady_clock::now() < until) {
        // The lock is tried only once the script reports its pause. A successful try_lock leaves
        // the lock with this thread, so it has to be released below.
        free = p.Paused() && p.RunLock.try_lock();
        if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(free);
    if (free) {
        EXPECT_TRUE(Debugger->Paused());  // it waits for the debugger, the lock held elsewhere
        p.RunLock.unlock();
    }
    // Called whether or not the lock was obtained, because join would otherwise wait for a script
    // that is still paused.
    Debugger->ContinueExecution();
    worker.join();
    EXPECT_EQ(p.GetVar(u"y"), Variant(2));
}

}  // namespace
