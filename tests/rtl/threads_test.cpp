// QMT_TEST_LABEL_THREADS
#include "rtl/threads.h"
#include <gtest/gtest.h>
#include <pthread.h>
#include <atomic>
#include <string>
#include <vector>
#include "rtl/debugout.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

// A thread whose Execute is a callable; it stops itself before its body goes.
class TProcThread : public TThread {
public:
    explicit TProcThread(std::function<void(TProcThread&)> body, bool suspended = false)
        : TThread(suspended), FBody(std::move(body)) {}
    // FBody is destroyed as soon as this destructor's body ends, before the base class destructor
    // runs, so Execute must be over by then. A thread that was never started has nothing to wait
    // for, and one destroyed on its own thread cannot wait for itself.
    ~TProcThread() override {
        if (Started() && ThreadID() != std::this_thread::get_id()) {
            Terminate();
            WaitFor();
        }
    }
    using TThread::SetReturnValue;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TProcThread&)> FBody;
};

// SetUp makes the thread that runs the test the main thread, the one allowed to call
// CheckSynchronize, and then empties the queue. It loops until a check finds nothing, because a
// call queued during one check runs only in the next.
class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        while (CheckSynchronize()) {
        }
    }
};

// Serves the main-thread queue until done() or about 5 s have passed.
template <class F>
bool PumpUntil(F done) {
    // done() is asked before each check, so a condition that already holds serves nothing. It is
    // asked once more at the end to count the work of the last round.
    for (int i = 0; i < 500 && !done(); ++i) CheckSynchronize(10);
    return done();
}

TEST_F(ThreadsTest, QueuedCallRunsOnlyWhenTheMainThreadChecks) {
    std::atomic<bool> ran{false};
    // Needs no lock: the queued call writes it and the test body reads it, both on the main
    // thread.
    TThreadID ranOn;
    TEvent queued;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        TThread::Queue([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        // Set after Queue returns, so once the main thread is past its wait the call is known to
        // be in the queue.
        queued.SetEvent();
    }));
    ASSERT_EQ(queued.WaitFor(5000), wrSignaled);
    TThread::Sleep(20);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(CheckSynchronize());
    t->WaitFor();
}

TEST_F(ThreadsTest, QueueAndSynchronizeOnTheMainThreadRunAtOnce) {
    int n = 0;
    TThread::Queue([&] { ++n; });
    TThread::Synchronize([&] { ++n; });
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(CheckSynchronize());
    // ForceQueue queues even on the main thread, so n stays 2 until the check runs the call and
    // makes it 3.
    TThread::ForceQueue([&] { ++n; });
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(n, 3);
}

TEST_F(ThreadsTest, SynchronizeWaitsForTheMainThread) {
    std::atomic<bool> afterSync{false};
    TThreadID ranOn;
    TEvent aboutToSync;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        aboutToSync.SetEvent();
        // Blocks the worker until the main thread has run the call. Nothing serves the queue
        // during the 50 ms sleep below, so afterSync must still be false there.
        TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
        afterSync = true;
    }));
    ASSERT_EQ(aboutToSync.WaitFor(5000), wrSignaled);
    TThread::Sleep(50);
    EXPECT_FALSE(afterSync);
    // The timeout covers a worker that has signalled but not yet reached Synchronize.
    EXPECT_TRUE(CheckSynchronize(5000));
    t->WaitFor();
    EXPECT_TRUE(afterSync);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ThreadsTest, ExceptionInSynchronizeIsRaisedInTheWorker) {
    UString caught;
    std::string cls;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        try {
            // The lambda throws on the main thread, but the exception comes out of Synchronize on
            // the worker, so the catch belongs in the thread body. Caught by its base class, it
            // still reports the class it was thrown as.
            TThread::Synchronize([] { throw EConvertError(u"boom"); });
        } catch (const Exception& e) {
            caught = e.Message();
            cls = e.ClassName();
        }
    }));
    t->WaitFor();  // serves the queue on the main thread
    EXPECT_EQ(caught, u"boom");
    EXPECT_EQ(cls, "EConvertError");
}

TEST_F(ThreadsTest, ExceptionOfExecuteBecomesFatalException) {
    // Nothing in the body catches this. The thread keeps the exception and ends, WaitFor returns
    // normally, and the test rethrows the stored exception to look at its type and message.
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([](TProcThread&) { throw EListError(u"bad index"); }));
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    ASSERT_TRUE(t->FatalException());
    try {
        std::rethrow_exception(t->FatalException());
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), u"bad index");
    }
}

TEST_F(ThreadsTest, ExceptionOfQueuedCallPropagatesAndKeepsTheRestQueued) {
    std::vector<int> order;
    TThread::ForceQueue([&] { order.push_back(1); });
    TThread::ForceQueue([] { throw EConvertError(u"queued"); });
    TThread::ForceQueue([&] { order.push_back(3); });
    // The first call has run and the throwing one has left the queue, so only the third remains
    // for the next check.
    EXPECT_THROW(CheckSynchronize(), EConvertError);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST_F(ThreadsTest, RemoveQueuedEventsDropsOnlyThatOwnersCalls) {
    int ownerA = 0, ownerB = 0;
    std::vector<std::string> ran;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        // The owner is just an address to match on; the two integers are never read or written.
        TThread::Queue([&] { ran.push_back("a1"); }, &ownerA);
        TThread::Queue([&] { ran.push_back("b"); }, &ownerB);
        TThread::Queue([&] { ran.push_back("none"); });
        TThread::Queue([&] { ran.push_back("a2"); }, &ownerA);
    }, true));
    t->Start();
    // Not WaitFor: that would serve the queue. Spin on Finished instead.
    while (!t->Finished()) TThread::Sleep(1);
    TThread::RemoveQueuedEvents(&ownerA);
    // A null owner must not match calls queued without one, so "none" still runs below.
    TThread::RemoveQueuedEvents(nullptr);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "none"}));
    t->WaitFor();
}

TEST_F(ThreadsTest, CallsQueuedWhileDrainingWaitForTheNextCheck) {
    int n = 0;
    // The first run makes n 1 and queues the function again; the second makes it 2 and stops. A
    // check that went on until the queue was empty would already give 2 the first time. The lambda
    // refers to itself by reference, so it must stay in scope until the last check.
    std::function<void()> again = [&] {
        if (++n < 2) TThread::ForceQueue(again);
    };
    TThread::ForceQueue(again);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(CheckSynchronize());
}

TEST_F(ThreadsTest, CheckSynchronizeOffTheMainThreadRaises) {
    bool raised = false;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        // Caught inside the body, since an exception that left Execute would end up in
        // FatalException and raised would stay false.
        try {
            CheckSynchronize();
        } catch (const EThread&) {
            raised = true;
        }
    }));
    t->WaitFor();
    EXPECT_TRUE(raised);
}

TEST_F(ThreadsTest, CheckSynchronizeWaitsForWorkAndWakeHookFires) {
    std::atomic<int> wakes{0};
    // The hook fires when a worker queues a call, so the single Queue below must give a count of
    // exactly 1.
    SetWakeMainThread([&] { ++wakes; });
    bool ran = false;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        TThread::Sleep(30);
        TThread::Queue([&] { ran = true; });
    }));
    // The worker sleeps 30 ms before it queues, so this check normally starts with an empty queue
    // and has to wait for the call.
    EXPECT_TRUE(CheckSynchronize(5000));
    EXPECT_TRUE(ran);
    t->WaitFor();
    EXPECT_EQ(wakes, 1);
    // The hook holds a reference to the local counter, so it has to be removed before the test
    // returns.
    SetWakeMainThread(nullptr);
    EXPECT_FALSE(CheckSynchronize(10));
}

TEST_F(ThreadsTest, WaitForReturnsReturnValueAndTerminateStopsTheLoop) {
    // Execute is skipped when Terminate comes first, so wait for it to run.
    std::atomic<bool> running{false};
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread& self) {
        running = true;
        while (!self.Terminated()) TThread::Sleep(1);
        self.SetReturnValue(42);
    }));
    while (!running) TThread::Sleep(1);
    EXPECT_FALSE(t->Finished());
    t->Terminate();
    EXPECT_EQ(t->WaitFor(), 42);
    // Waiting again on a thread that has ended returns the same value at once.
    EXPECT_EQ(t->WaitFor(), 42);
}

TEST_F(ThreadsTest, SuspendedThreadStartsOnlyOnStartAndOnlyOnce) {
    std::atomic<bool> ran{false};
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) { ran = true; }, true));
    TThread::Sleep(10);
    EXPECT_FALSE(ran);
    // Waiting for a thread that has not been started raises instead of blocking. A second Start
    // below raises as well.
    EXPECT_THROW(t->WaitFor(), EThread);
    t->Start();
    EXPECT_THROW(t->Start(), EThread);
    t->WaitFor();
    EXPECT_TRUE(ran);
    // Never started: destroying it neither runs nor hangs.
    std::atomic<bool> ran2{false};
    delete NewThread<TProcThread>([&](TProcThread&) { ran2 = true; }, true);
    EXPECT_FALSE(ran2);
}

TEST_F(ThreadsTest, OnTerminateRunsOnTheMainThreadAndFreeOnTerminateFrees) {
    struct TFreed : TProcThread {
        using TProcThread::TProcThread;
        std::atomic<bool>* Gone = nullptr;
        // Gone is used without a null check, so it has to be set before the object can be
        // destroyed.
        ~TFreed() override { *Gone = true; }
    };
    std::atomic<bool> gone{false};
    TThreadID terminateOn;
    const void* sender = nullptr;
    // Held by a plain pointer because the object frees itself; a smart pointer would delete it a
    // second time.
    auto* t = new TFreed([](TProcThread&) {}, true);
    // The handler gets a TObject pointer, so the address to compare with is converted in the same
    // way, while t is still known to be alive.
    const void* expected = static_cast<TObject*>(t);
    t->Gone = &gone;
    t->SetFreeOnTerminate(true);
    t->OnTerminate = [&](TObject* s) {
        terminateOn = std::this_thread::get_id();
        sender = s;
    };
    // From here on the thread may free itself at any moment, so all settings are made before this
    // line and t is not used after it.
    t->Start();
    // OnTerminate runs on the main thread, so the test must keep serving the queue until the
    // destructor has set gone.
    EXPECT_TRUE(PumpUntil([&] { return gone.load(); }));
    EXPECT_EQ(terminateOn, std::this_thread::get_id());
    EXPECT_EQ(sender, expected);
}

TEST_F(ThreadsTest, DestroyingARunningThreadTerminatesAndWaits) {
    std::atomic<bool> finished{false};
    TEvent running;
    auto* t = NewThread<TProcThread>([&](TProcThread& self) {
        running.SetEvent();
        while (!self.Terminated()) TThread::Sleep(1);
        finished = true;
    });
    // Without this wait the delete could come before Execute began; the body would then be skipped
    // and finished would stay false.
    ASSERT_EQ(running.WaitFor(5000), wrSignaled);
    // The destructor of TProcThread sets Terminated and waits, so the loop has ended and finished
    // is set by the time delete returns.
    delete t;
    EXPECT_TRUE(finished);
}

TEST_F(ThreadsTest, CurrentThreadAndMainThread) {
    TThread* seen = nullptr;
    bool workerIsMain = true;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        seen = TThread::CurrentThread();
        workerIsMain = TThread::IsMainThread();
    }));
    t->WaitFor();
    EXPECT_EQ(seen, t.get());
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(TThread::IsMainThread());
    EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
    // The main thread was not created through TThread, yet it has an object too: the same one on
    // each call, marked as external. It can be neither started nor waited for.
    TThread* self = TThread::CurrentThread();
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->ExternalThread());
    EXPECT_EQ(self->ThreadID(), std::this_thread::get_id());
    EXPECT_EQ(TThread::CurrentThread(), self);
    EXPECT_THROW(self->WaitFor(), EThread);
    EXPECT_THROW(self->Start(), EThread);
}

TEST_F(ThreadsTest, ThreadNameIsVisibleToTheOs) {
    struct TCase {
        UString Name;
        std::string Expected;
    };
    // In the last case 14 letters plus the two UTF-8 bytes of the accented one make 16 bytes, one
    // too many, so that character goes as a whole and 14 bytes remain.
    const TCase cases[] = {
        {u"HTAnimation", "HTAnimation"},
        {u"HtImageLoaderThread", "HtImageLoaderTh"},       // the OS keeps 15 bytes
        {u"abcdefghijklmn\u00e9", "abcdefghijklmn"},      // never half a character
    };
    // A thread names itself, so each case gets a thread of its own and reads the name back there.
    for (const TCase& c : cases) {
        std::string got;
        std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
            TThread::NameThreadForDebugging(c.Name);
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            got = buf;
        }));
        t->WaitFor();
        EXPECT_EQ(got, c.Expected) << c.Expected;
    }
}

TEST_F(ThreadsTest, AutoResetEventWakesOneWaiterManualWakesAll) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        TEvent ev(manual, false);
        std::atomic<int> signaled{0};
        // Waits far longer than any delay of a loaded machine: only a lost
        // wake-up runs into the timeout.
        auto waiter = [&](TProcThread&) {
            if (ev.WaitFor(10000) == wrSignaled) ++signaled;
        };
        std::unique_ptr<TProcThread> a(NewThread<TProcThread>(waiter));
        std::unique_ptr<TProcThread> b(NewThread<TProcThread>(waiter));
        TThread::Sleep(20);
        ev.SetEvent();
        if (!manual) {
            // Allows up to 10 s for the first waiter, then 50 ms more in which a second one let
            // through by mistake would show.
            for (int i = 0; i < 1000 && signaled == 0; ++i) TThread::Sleep(10);
            TThread::Sleep(50);
            EXPECT_EQ(signaled, 1);  // one setting, one waiter through
            ev.SetEvent();
        }
        a->WaitFor();
        b->WaitFor();
        // The automatic event needed two settings to reach 2, the manual one a single setting that
        // stayed on for both waiters.
        EXPECT_EQ(signaled, 2);
    }
}

TEST_F(ThreadsTest, EventStates) {
    // A manual event stays signalled through any number of waits until ResetEvent. An automatic
    // one is cleared by the wait that succeeds, so its second wait times out.
    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(10), wrTimeout);
    TEvent autoReset(false, true);
    EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
    EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);
}

TEST_F(ThreadsTest, CriticalSectionIsReentrantAndExcludesOthers) {
    TCriticalSection cs;
    cs.Enter();
    // The owning thread may enter again, which makes two entries and needs the two Leave calls
    // below before another thread can get in.
    EXPECT_TRUE(cs.TryEnter());
    bool otherGot = true;
    std::unique_ptr<TProcThread> t(NewThread<TProcThread>([&](TProcThread&) {
        otherGot = cs.TryEnter();
        if (otherGot) cs.Leave();
    }));
    t->WaitFor();
    EXPECT_FALSE(otherGot);
    cs.Leave();
    cs.Leave();
    int counter = 0;
    auto bump = [&](TProcThread&) {
        for (int i = 0; i < 10000; ++i) {
            std::lock_guard<TCriticalSection> g(cs);
            // counter is a plain int, so without the lock the two threads could lose increments
            // and end below 20000.
            ++counter;
        }
    };
    std::unique_ptr<TProcThread> a(NewThread<TProcThread>(bump));
    std::unique_ptr<TProcThread> b(NewThread<TProcThread>(bump));
    a->WaitFor();
    b->WaitFor();
    EXPECT_EQ(counter, 20000);
}

TEST(DebugOutput, SinkCapturesMessagesFromAnyThread) {
    std::vector<UString> got;
    TDebugOutputSink old = SetDebugOutputSink([&](const UString& s) { got.push_back(s); });
    OutputDebugString(u"one");
    // The join comes before the sink is put back and got is read, so the vector is never used by
    // two threads at once.
    std::thread([] { OutputDebugString(u"HtAnimationThread: two"); }).join();
    // The sink refers to got, so the previous one has to be back before got goes out of scope.
    SetDebugOutputSink(old);
    EXPECT_EQ(got, (std::vector<UString>{u"one", u"HtAnimationThread: two"}));
}

}  // namespace
