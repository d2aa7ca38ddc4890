// Timers and asynchronous calls of scripts: SetTimeout, ClearInterval and
// Async. Their script functions finish on the main thread.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

// What a parser shares with its threads. The parser clears Parser when it
// goes; a thread then ends without calling anything.
struct THtAsyncState {
    std::mutex Lock;  // guards everything below
    std::condition_variable Idle;
    THtScriptParser* Parser = nullptr;
    std::vector<THtAsync*> Threads;  // not yet ended
    int32_t Running = 0;             // asynchronous functions inside the parser
};

namespace scriptparse {

THtAsyncState& AsyncStateOf(THtScriptParser* P) {
    if (!P->AsyncState) {
        P->AsyncState = std::make_shared<THtAsyncState>();
        P->AsyncState->Parser = P;
    }
    return *P->AsyncState;
}

void StopAsync(THtScriptParser* P) {
    if (!P->AsyncState) return;
    THtAsyncState& s = *P->AsyncState;
    P->Halt();
    std::unique_lock lock(s.Lock);
    s.Parser = nullptr;
    for (THtAsync* t : s.Threads) t->Clear();
    // An asynchronous function still inside the parser stops at its next halt check.
    s.Idle.wait(lock, [&] { return s.Running == 0; });
}

}  // namespace scriptparse

QMT_IMPLEMENT_CLASS(THtAsync, TThread)

THtAsync::THtAsync(THtScriptParser* AParser) : TThread(true), Event(new TEvent(true, false)) {
    Res = Variant::Null();
    State = AParser->AsyncState;
}

THtAsync::~THtAsync() { delete Event; }

void THtAsync::Clear() {
    Cleared.store(true);
    Event->SetEvent();
}

void THtAsync::Execute() {
    if (Func) {
        THtScriptParser* p = nullptr;
        {
            std::lock_guard lock(State->Lock);
            p = State->Parser;
            if (p) ++State->Running;
        }
        if (p) {
            try {
                Res = p->RunFunction(Func, std::span<const Variant>(Params));
            } catch (...) {
                Res = Variant::Null();  // an error ends the call: After does not run
            }
            std::lock_guard lock(State->Lock);
            --State->Running;
            State->Idle.notify_all();
        }
    } else {
        Event->WaitFor(uint32_t(std::max(SleepTime, 0)));
    }
    Queue([this] { ExecAfter(); });
}

void THtAsync::ExecAfter() {
    // The thread queued this call on its way out: let it finish before it is
    // freed, whatever After does.
    WaitFor();
    std::unique_ptr<THtAsync> self(this);
    THtScriptParser* p = nullptr;
    {
        std::lock_guard lock(State->Lock);
        p = State->Parser;
        std::erase(State->Threads, this);
    }
    if (!p || !After || Cleared.load()) return;
    if (Func) {
        if (Res.IsEmpty() || Res.IsNull()) return;
        Params.push_back(Res);
    }
    try {
        p->RunFunction(After, std::span<const Variant>(Params));
    } catch (const Exception& E) {
        // Nobody waits for the result on the main thread: the debugger is told.
        if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnException(p, E);
    }
}

namespace {

TScriptFunc* FunctionArg(THtScriptParser* Sender, const Variant& V) {
    auto* f = V.VarType() == varObject ? dynamic_cast<TScriptFunc*>(V.AsObject()) : nullptr;
    if (!f) Sender->RunError(u"Function object expected");
    return f;
}

using scriptparse::MagicArg;

// Enters T in the parser's list (a timer cancels the pending timers of the
// same function first) and starts it.
void AddThread(THtScriptParser* P, THtAsync* T) {
    THtAsyncState& s = scriptparse::AsyncStateOf(P);
    {
        std::lock_guard lock(s.Lock);
        if (!T->Func)
            for (THtAsync* o : s.Threads)
                if (!o->Func && o->After == T->After && !o->Cleared.load()) o->Clear();
        s.Threads.push_back(T);
    }
    T->Start();
}

void AsyncMagic(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    (void)Res;
    TScriptFunc* work = FunctionArg(Sender, MagicArg(Params, StackTop, AParamCount, 0));
    TScriptFunc* after = FunctionArg(Sender, MagicArg(Params, StackTop, AParamCount, 1));
    scriptparse::AsyncStateOf(Sender);
    auto* t = new THtAsync(Sender);
    t->Func = work;
    t->After = after;
    if (AParamCount > 2) {
        const Variant a = MagicArg(Params, StackTop, AParamCount, 2);
        if (a.IsArray())
            t->Params.assign(a.ArrayElements().begin(), a.ArrayElements().end());
        else
            t->Params.push_back(a);
    }
    AddThread(Sender, t);
}

void SetTimeoutMagic(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                     Variant& Res) {
    // The last two arguments.
    TScriptFunc* f = FunctionArg(Sender, MagicArg(Params, StackTop, AParamCount, AParamCount - 2));
    const int32_t timeout = MagicArg(Params, StackTop, AParamCount, AParamCount - 1).AsInteger();
    scriptparse::AsyncStateOf(Sender);
    auto* t = new THtAsync(Sender);
    t->After = f;
    t->SleepTime = timeout;
    Res = Variant(static_cast<TObject*>(t));
    AddThread(Sender, t);
}

void ClearIntervalMagic(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                        Variant& Res) {
    (void)Res;
    const Variant v = MagicArg(Params, StackTop, AParamCount, 0);
    if (v.IsEmpty()) return;
    if (v.VarType() != varObject) throw EHtScriptException(UString(u"Variant is not of object type"));
    TObject* o = v.AsObject();
    if (!o || !Sender->AsyncState) return;
    THtAsyncState& s = *Sender->AsyncState;
    std::lock_guard lock(s.Lock);
    // The thread may have ended and be gone: it is only touched when listed.
    for (THtAsync* t : s.Threads)
        if (static_cast<TObject*>(t) == o) t->Clear();
}

}  // namespace

namespace scriptparse {

void RegisterAsyncRoutines(THtScriptParser* Global) {
    Global
        ->RegisterMagicFunc(u"Async", AsyncMagic, -1,
                            u"function Async(AsyncFunction, AfterFunction: procedure; [Params: array of variant])")
        ->MinParamCount = 2;
    Global
        ->RegisterMagicFunc(u"SetTimeout", SetTimeoutMagic, -1,
                            u"function SetTimeout(AFunction: procedure; TimeOut: integer): THtAsync")
        ->MinParamCount = 2;
    Global->RegisterMagicFunc(u"ClearInterval", ClearIntervalMagic, -1, u"procedure ClearInterval(Async: THtAsync)")
        ->MinParamCount = 1;
}

}  // namespace scriptparse

}  // namespace qmt
