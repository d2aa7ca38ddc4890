// Timers and asynchronous calls of scripts: their functions finish on the
// main thread, cancelled ones never run, and a parser can go while they run.
// QMT_TEST_LABEL_THREADS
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

// Runs the main-thread queue until Done says so, or ten seconds pass: threads
// of a loaded machine may take long to start, only a hang takes that long.
template <class F>
bool DrainUntil(F Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done() && std::chrono::steady_clock::now() < end) CheckSynchronize(10);
    return Done();
}

// Each timer and asynchronous call holds its parser's async state until its
// end handler has run and freed the thread.
bool ThreadsEnded(const THtScriptParser& P) { return !P.AsyncState || P.AsyncState.use_count() == 1; }

class ScriptAsync : public ::testing::Test {
protected:
    void SetUp() override { SetMainThread(); }
    std::unique_ptr<THtScriptParser> Ran(const UString& Text) {
        auto p = std::make_unique<THtScriptParser>(Text);
        p->Run();
        return p;
    }
};

const char16_t* const kCounter =
    u"var n: integer;\n"
    u"procedure f; begin n := n + 1; end;\n";

TEST_F(ScriptAsync, ASecondTimerOfTheSameFunctionReplacesTheFirst) {
    auto p = Ran(UString(kCounter) + u"begin n := 0; SetTimeout(@f, 20); SetTimeout(@f, 20); end");
    EXPECT_EQ(p->GetVar(u"n"), Variant(0));  // nothing runs before the queue does
    ASSERT_TRUE(DrainUntil([&] { return ThreadsEnded(*p); }));
    EXPECT_EQ(p->GetVar(u"n"), Variant(1));
}

TEST_F(ScriptAsync, ClearedTimerRunsNothing) {
    auto p = Ran(UString(kCounter) + u"begin n := 0; t := SetTimeout(@f, 50); ClearInterval(t); ClearInterval(t); end");
    ASSERT_TRUE(DrainUntil([&] { return ThreadsEnded(*p); }));
    EXPECT_EQ(p->GetVar(u"n"), Variant(0));
    // The timer has ended and is gone; clearing it again touches nothing.
    EXPECT_NO_THROW(p->RunFunction(u"f", {}));
}

TEST_F(ScriptAsync, AsyncResultReachesTheAfterFunctionOnTheMainThread) {
    auto p = Ran(
        u"var r: integer; calls: integer;\n"
        u"function work: integer; begin result := 5; end;\n"
        u"function twice(a: integer): integer; begin result := a * 2; end;\n"
        u"procedure nothing; begin end;\n"
        u"procedure done(x: integer); begin r := r + x; calls := calls + 1; end;\n"
        u"procedure done2(a, x: integer); begin r := r + x * 100 + a; calls := calls + 1; end;\n"
        u"begin r := 0; calls := 0; Async(@work, @done); Async(@nothing, @done); Async(@twice, @done2, [21]); end");
    ASSERT_TRUE(DrainUntil([&] { return ThreadsEnded(*p); }));
    // The result follows the parameters: done2(21, 42).
    EXPECT_EQ(p->GetVar(u"r"), Variant(5 + 4200 + 21));
    EXPECT_EQ(p->GetVar(u"calls"), Variant(2));
}

std::atomic<bool> gWorkStarted{false};
void MarkWorkStarted() { gWorkStarted = true; }

TEST_F(ScriptAsync, ParserFreedWhileWorkRuns) {
    gWorkStarted = false;
    // The work tells the host through a routine of its own: the host may not
    // read the parser's variables while the parser runs on another thread.
    auto p = std::make_unique<THtScriptParser>(
        u"function work: integer; begin WorkStarted(); while true do result := 0; result := 1; end;\n"
        u"procedure done(x: integer); begin end;\n"
        u"begin Async(@work, @done); SetTimeout(@done, 10000); end");
    p->RegisterFunc(u"WorkStarted()", HtNative(MarkWorkStarted), nullptr, nullptr, true, false, false);
    p->Run();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gWorkStarted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gWorkStarted);
    const std::weak_ptr state = p->AsyncState;
    p.reset();  // halts the work, wakes the timer
    // Their end handlers free the threads without calling anything.
    EXPECT_TRUE(DrainUntil([&] { return state.expired(); }));
}

TEST_F(ScriptAsync, TooFewArgumentsFailWhenParsing) {
    for (const char16_t* text : {u"SetTimeout(@f);", u"Async(@f);", u"ClearInterval();"}) {
        THtScriptParser p(UString(kCounter) + u"begin " + text + u" end");
        try {
            p.Run();
            ADD_FAILURE() << Utf16ToUtf8(text);
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().starts_with(u"Parameter count mismatch for function")) << Utf16ToUtf8(e.Message());
        }
    }
}

}  // namespace
