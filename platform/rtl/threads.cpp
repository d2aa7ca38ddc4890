/*
 * Runs worker threads and carries their calls to the main thread through one process-wide queue.
 * Items go in under the queue's lock; the main thread takes them out in CheckSynchronize, or while
 * it waits in WaitFor, and runs them with the lock released. New items, completed Synchronize
 * calls and ended threads share one condition, so a waiter can wake for news that is not its own
 * and must test its own predicate. A started thread passes through Execute and DoTerminate, then
 * either deletes itself or sets FDone for WaitFor. TEvent stands apart, with its own lock.
 */
#include "threads.h"
#include <pthread.h>
#include <chrono>
#include <deque>
#include <memory>
#include "debugout.h"

namespace qmt::rtl {

namespace {

// A Synchronize call waiting for the main thread.
struct TSyncWaiter {
    // Lives on the stack of the Synchronize caller. Both fields are written under the queue's
    // lock, so once the caller has seen Done it can read Error without it.
    bool Done = false;
    std::exception_ptr Error;
};

struct TSyncItem {
    TThreadProcedure Proc;
    const void* Owner = nullptr;
    TSyncWaiter* Waiter = nullptr;  // null for queued calls
    uint64_t Seq = 0;
};

// The one main-thread queue of the process. Its lock and condition also tell
// waiters that a thread has ended (TThread::FDone).
struct TMainQueue {
    std::mutex Lock;
    std::condition_variable Cond;
    std::deque<TSyncItem> Items;
    uint64_t NextSeq = 0;
    std::mutex HookLock;
    std::function<void()> WakeHook;

    void Push(TSyncItem item) {
        {
            std::lock_guard<std::mutex> g(Lock);
            item.Seq = NextSeq++;
            Items.push_back(std::move(item));
        }
        // Wakes all, because a single wake-up could go to a worker waiting for its own call and
        // leave the main thread asleep.
        Cond.notify_all();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(HookLock);
            hook = WakeHook;
        }
        // Called on a copy with both locks released, so the hook may queue work or replace itself
        // without deadlock.
        if (hook) hook();
    }

    // Runs the items present now, one at a time outside the lock.
    bool Drain() {
        uint64_t last;
        {
            std::lock_guard<std::mutex> g(Lock);
            if (Items.empty()) return false;
            // Marks where this pass ends. With 4, 5 and 6 queued, last is 6; a call that queues 7
            // leaves it for the next pass. A count would not do, since a running call can also
            // remove items or drain the queue itself.
            last = Items.back().Seq;
        }
        bool ran = false;
        for (;;) {
            TSyncItem item;
            {
                std::lock_guard<std::mutex> g(Lock);
                if (Items.empty() || Items.front().Seq > last) break;
                item = std::move(Items.front());
                Items.pop_front();
            }
            ran = true;
            if (!item.Waiter) {
                // The item is already off the queue, so a call that throws is not run again.
                item.Proc();
                continue;
            }
            std::exception_ptr error;
            try {
                item.Proc();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> g(Lock);
                item.Waiter->Error = error;
                // Once the lock is released after this, the caller may return and its waiter is
                // gone; item.Waiter must not be touched again.
                item.Waiter->Done = true;
            }
            Cond.notify_all();
        }
        return ran;
    }
};

TMainQueue& MainQueue() {
    static TMainQueue q;
    return q;
}

std::atomic<TThreadID> gMainThreadID{TThreadID()};

thread_local TThread* tlsCurrentThread = nullptr;

void CheckMainThread(const char* caller) {
    if (TThread::IsMainThread()) return;
    throw EThread(Latin1ToUString(caller) + u" called from thread $" +
                  IntToHex(static_cast<uint64_t>(pthread_self()), 8) + u", which is NOT the main thread");
}

}  // namespace

// A default id means that no main thread is chosen yet, so even asking IsMainThread can claim the
// role. If two threads race here, one exchange succeeds and the reload gives both the same answer.
TThreadID MainThreadID() {
    TThreadID id = gMainThreadID.load();
    if (id == TThreadID()) {
        gMainThreadID.compare_exchange_strong(id, std::this_thread::get_id());
        id = gMainThreadID.load();
    }
    return id;
}

void SetMainThread() { gMainThreadID.store(std::this_thread::get_id()); }

bool CheckSynchronize(uint32_t timeoutMs) {
    CheckMainThread("CheckSynchronize");
    TMainQueue& q = MainQueue();
    if (timeoutMs > 0) {
        std::unique_lock<std::mutex> l(q.Lock);
        auto hasWork = [&] { return !q.Items.empty(); };
        if (timeoutMs == INFINITE)
            q.Cond.wait(l, hasWork);
        else
            q.Cond.wait_for(l, std::chrono::milliseconds(timeoutMs), hasWork);
    }
    return q.Drain();
}

// A Push that has already copied the old hook may still call it after this returns.
void SetWakeMainThread(std::function<void()> hook) {
    TMainQueue& q = MainQueue();
    std::lock_guard<std::mutex> g(q.HookLock);
    q.WakeHook = std::move(hook);
}

// --- TThread

QMT_IMPLEMENT_CLASS(TThread, TObject)

// The object CurrentThread gives a thread that TThread did not start.
class TExternalThread final : public TThread {
public:
    TExternalThread() : TThread(true) {
        FExternal = true;
        FStarted = true;
        FThreadID = std::this_thread::get_id();
    }

protected:
    void Execute() override {}
};

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {
    MainThreadID();  // the first thread to make a thread is taken as the main one
}

TThread::~TThread() {
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach();  // freed on terminate, by the thread itself
        } else {
            Terminate();
            try {
                // Waits before joining because a bare join on the main thread would deadlock with
                // a worker inside Synchronize. Queued calls may run and throw here, and no
                // exception may leave a destructor.
                WaitFor();
            } catch (const std::exception& e) {
                OutputDebugString(u"TThread: " + Utf8ToUtf16(e.what()));
            } catch (...) {
            }
            FThread.join();
        }
    }
    RemoveQueuedEvents(this);
}

void TThread::AfterConstruction() {
    if (!FCreateSuspended && !FExternal) Start();
}

void TThread::Start() {
    if (FExternal) throw EThread("Cannot call Start on an external thread");
    if (FStarted.exchange(true)) throw EThread("Cannot call Start on a running or suspended thread");
    FThread = std::thread([this] { ThreadProc(); });
    FThreadID = FThread.get_id();
    // Opens the gate at the top of ThreadProc. Without it, a short thread that frees itself could
    // reach the destructor before FThread was assigned.
    FGo.store(true);
    FGo.notify_one();
}

void TThread::Terminate() {
    // Set before the hook, so that an Execute woken by TerminatedSet sees it. Nothing is stopped
    // by force: Execute has to check Terminated.
    FTerminated.store(true);
    TerminatedSet();
}

int32_t TThread::WaitFor() {
    if (FExternal) throw EThread("Cannot WaitFor an external thread");
    if (!FStarted.load()) throw EThread("Cannot WaitFor a thread that has not been started");
    if (FThreadID == std::this_thread::get_id()) throw EThread("A thread cannot WaitFor itself");
    TMainQueue& q = MainQueue();
    if (IsMainThread()) {
        // Keep serving the queue: the thread may be waiting in Synchronize.
        for (;;) {
            {
                std::unique_lock<std::mutex> l(q.Lock);
                q.Cond.wait(l, [&] { return FDone || !q.Items.empty(); });
                if (FDone) break;
            }
            q.Drain();
        }
    } else {
        std::unique_lock<std::mutex> l(q.Lock);
        q.Cond.wait(l, [&] { return FDone; });
    }
    return FReturnValue.load();
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::ThreadProc() {
    FGo.wait(false);
    tlsCurrentThread = this;
    try {
        // A thread terminated before it got here skips Execute but still goes through DoTerminate.
        if (!Terminated()) Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    FFinished.store(true);
    try {
        DoTerminate();
    } catch (...) {
        if (!FFatalException) FFatalException = std::current_exception();
    }
    tlsCurrentThread = nullptr;
    // Read after DoTerminate, so an OnTerminate handler can still change it. The destructor then
    // runs on this thread and detaches; no member may be used afterwards.
    if (FFreeOnTerminate.load()) {
        delete this;
        return;
    }
    TMainQueue& q = MainQueue();
    {
        std::lock_guard<std::mutex> g(q.Lock);
        // Set under the lock, so a waiter cannot miss it between testing its predicate and going
        // to sleep.
        FDone = true;
    }
    q.Cond.notify_all();
}

TThread* TThread::CurrentThread() {
    if (tlsCurrentThread) return tlsCurrentThread;
    // Owned by the calling thread and destroyed when that thread ends, so callers must neither
    // delete the pointer nor keep it longer.
    thread_local std::unique_ptr<TExternalThread> external;
    if (!external) external = std::make_unique<TExternalThread>();
    return external.get();
}

void TThread::Sleep(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TThread::Yield() { std::this_thread::yield(); }

void TThread::NameThreadForDebugging(UStringView name) {
    std::string s = Utf16ToUtf8(name);
    if (s.size() > 15) {
        // Steps back while the first byte to be cut continues a character. After 14 ASCII letters
        // and a three-byte character, byte 15 is a continuation and byte 14 the lead, so 14 bytes
        // remain.
        size_t n = 15;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // not inside a character
        s.resize(n);
    }
    pthread_setname_np(pthread_self(), s.c_str());
}

void TThread::Queue(TThreadProcedure proc, const void* owner) {
    // A call made on the main thread runs ahead of those already queued; ForceQueue keeps the
    // order.
    if (IsMainThread()) {
        proc();
        return;
    }
    ForceQueue(std::move(proc), owner);
}

void TThread::ForceQueue(TThreadProcedure proc, const void* owner) {
    TSyncItem item;
    item.Proc = std::move(proc);
    item.Owner = owner;
    MainQueue().Push(std::move(item));
}

void TThread::Synchronize(TThreadProcedure proc) {
    if (IsMainThread()) {
        proc();
        return;
    }
    TSyncWaiter waiter;
    TSyncItem item;
    item.Proc = std::move(proc);
    item.Waiter = &waiter;
    TMainQueue& q = MainQueue();
    q.Push(std::move(item));
    {
        std::unique_lock<std::mutex> l(q.Lock);
        q.Cond.wait(l, [&] { return waiter.Done; });
    }
    if (waiter.Error) std::rethrow_exception(waiter.Error);
}

void TThread::RemoveQueuedEvents(const void* owner) {
    if (!owner) return;
    TMainQueue& q = MainQueue();
    std::deque<TSyncItem> removed;  // destroyed outside the lock: captures may have destructors
    {
        std::lock_guard<std::mutex> g(q.Lock);
        for (auto it = q.Items.begin(); it != q.Items.end();) {
            // Synchronize items stay, since dropping one would leave its caller waiting forever.
            if (!it->Waiter && it->Owner == owner) {
                removed.push_back(std::move(*it));
                it = q.Items.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// --- TCriticalSection, TEvent

QMT_IMPLEMENT_CLASS(TCriticalSection, TObject)
QMT_IMPLEMENT_CLASS(TEvent, TObject)

void TEvent::SetEvent() {
    {
        std::lock_guard<std::mutex> g(FLock);
        // A flag, not a count: two calls before any wait let just one waiter through an auto-reset
        // event.
        FSignaled = true;
    }
    if (FManualReset)
        FCond.notify_all();
    else
        FCond.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> g(FLock);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
    std::unique_lock<std::mutex> l(FLock);
    auto signaled = [&] { return FSignaled; };
    if (Timeout == INFINITE)
        FCond.wait(l, signaled);
    else if (!FCond.wait_for(l, std::chrono::milliseconds(Timeout), signaled))
        return wrTimeout;
    // Consumed under the same lock that the predicate was tested with, so a second waiter finds it
    // false and sleeps on.
    if (!FManualReset) FSignaled = false;
    return wrSignaled;
}

}  // namespace qmt::rtl
