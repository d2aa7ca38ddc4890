// Worker threads, the main-thread queue, locks and events.
//
// Work handed to the main thread (TThread::Queue, TThread::Synchronize) goes
// through one process-wide queue. The application loop drains it; programs
// and tests without one call CheckSynchronize on the main thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include "exceptions.h"
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

using TThreadID = std::thread::id;
using TThreadProcedure = std::function<void()>;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// The main thread: the one that first called into the thread layer (in
// practice the one that starts the package), unless SetMainThread chose another.
TThreadID MainThreadID();
// Makes the calling thread the main thread (for tests and hosts that start
// the library on a thread of their own).
void SetMainThread();

// Runs the calls queued for the main thread, at most those present when it
// started (a call that queues again runs next time). Waits up to timeoutMs
// for work when none is queued. True when anything ran. Only the main thread
// may call it (EThread otherwise). An exception of a queued call propagates;
// calls behind it stay queued.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Called (on the queuing thread) each time work is queued for the main thread,
// so that an application loop can wake up and call CheckSynchronize.
void SetWakeMainThread(std::function<void()> hook);

class TThread : public TObject {
    QMT_DECLARE_CLASS(TThread)
public:
    // A thread created not suspended starts in AfterConstruction, once the
    // object is complete (Execute is virtual); a suspended one starts with Start.
    explicit TThread(bool CreateSuspended = false);
    // Terminates and waits for a running thread. A subclass whose Execute uses
    // its own members must stop the thread in its own destructor first.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void AfterConstruction() override;
    // Raises EThread when the thread was started already or is external.
    void Start();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits until the thread has ended (OnTerminate included) and returns its
    // ReturnValue. On the main thread, queued calls keep running meanwhile, so
    // a thread inside Synchronize can finish. Not for a thread freed on
    // terminate: the object may be gone by then.
    int32_t WaitFor();

    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate.store(Value); }
    bool Started() const { return FStarted.load(); }
    // Execute has returned (or raised).
    bool Finished() const { return FFinished.load(); }
    bool ExternalThread() const { return FExternal; }
    TThreadID ThreadID() const { return FThreadID; }
    int32_t ReturnValue() const { return FReturnValue.load(); }
    // What Execute raised, or null. Read it after WaitFor.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Runs on the main thread after Execute, with this thread as Sender.
    std::function<void(TObject* Sender)> OnTerminate;

    // The TThread running the calling thread; threads not started by TThread
    // (the main thread among them) get an external thread object of their own.
    static TThread* CurrentThread();
    static bool IsMainThread() { return std::this_thread::get_id() == MainThreadID(); }
    static void Sleep(uint32_t ms);
    static void Yield();
    // Names the calling thread for debuggers and tools (the OS keeps at most
    // 15 bytes of UTF-8; longer names are cut at a character boundary).
    static void NameThreadForDebugging(UStringView name);

    // Runs proc on the main thread without waiting; on the main thread itself
    // it runs at once. Owner tags the call for RemoveQueuedEvents.
    static void Queue(TThreadProcedure proc, const void* owner = nullptr);
    // Like Queue, but always queues, also on the main thread.
    static void ForceQueue(TThreadProcedure proc, const void* owner = nullptr);
    // Runs proc on the main thread and waits for it; on the main thread it runs
    // at once. What proc raises is raised again here.
    static void Synchronize(TThreadProcedure proc);
    // Drops the queued (not yet run) calls of owner; a null owner drops nothing.
    static void RemoveQueuedEvents(const void* owner);

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    // Called by Terminate, on the terminating thread (e.g. to wake a waiting Execute).
    virtual void TerminatedSet() {}
    void SetReturnValue(int32_t Value) { FReturnValue.store(Value); }

private:
    friend class TExternalThread;
    void ThreadProc();

    std::thread FThread;
    TThreadID FThreadID;
    bool FCreateSuspended = false;
    bool FExternal = false;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FGo{false};  // the new thread waits until Start has recorded it
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<int32_t> FReturnValue{0};
    bool FDone = false;  // guarded by the main-thread queue's lock
    std::exception_ptr FFatalException;
};

// Creates a thread object and completes its construction (starting it unless
// it was made suspended).
template <class T, class... A>
T* NewThread(A&&... args) {
    T* t = new T(std::forward<A>(args)...);
    t->AfterConstruction();
    return t;
}

// A re-entrant lock. Also BasicLockable, for std::lock_guard.
class TCriticalSection : public TObject {
    QMT_DECLARE_CLASS(TCriticalSection)
public:
    void Enter() { FLock.lock(); }
    void Leave() { FLock.unlock(); }
    bool TryEnter() { return FLock.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FLock;
};

// A manual-reset event stays signalled until ResetEvent; an auto-reset event
// lets exactly one waiter through per SetEvent.
class TEvent : public TObject {
    QMT_DECLARE_CLASS(TEvent)
public:
    explicit TEvent(bool ManualReset = true, bool InitialState = false)
        : FManualReset(ManualReset), FSignaled(InitialState) {}
    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(uint32_t Timeout = INFINITE);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FManualReset = true;
    bool FSignaled = false;
};

}  // namespace qmt::rtl
