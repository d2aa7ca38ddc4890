/*
 * Keeps a table of windows, a queue of posted messages and a list of invalid windows, all in one
 * process-wide state behind one lock. Other threads add to the queue or the list and signal the
 * condition; the main thread alternates WaitMessage, which sleeps until there is work, with
 * DeliverMessages, which takes the work out and calls the window methods. Those methods are called
 * with the lock free, so a handler may itself post, invalidate, send or end windows. Records are
 * shared pointers, so one outlives its table entry while its method runs.
 */
#include "messages.h"
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include "rtl/threads.h"

namespace qmt::vcl {

using rtl::TRect;

namespace {

struct TWindowRec {
    TWndMethod Method;  // set at creation, never changed
    TRect Bounds;       // guarded by the state's lock, as the rest
    bool Invalid = false;
    // Set while the handle waits in the list, so repeated invalidations add it once. It can stay
    // set after the window became valid; PaintWindow then finds nothing to do.
    bool Listed = false;  // in TMessageState::InvalidList
    bool Erase = false;
    // Empty whenever Invalid is false.
    TRect InvalidRect;
    // Filled by PaintWindow for BeginPaint to read, apart from InvalidRect, which may grow again
    // during the paint.
    TRect PaintRect;
};
using PWindowRec = std::shared_ptr<TWindowRec>;

struct TPosted {
    HWND Wnd = 0;
    TMessage Msg;
};

struct TMessageState {
    std::mutex Lock;
    std::condition_variable Cond;
    std::map<HWND, PWindowRec> Windows;
    std::deque<TPosted> Queue;
    std::vector<HWND> InvalidList;
    // Remembered as a flag, so a wake that comes before the wait starts is not lost.
    bool Wake = false;
    HWND NextHandle = 1;

    TMessageState() {
        // Work queued for the main thread wakes a waiting message loop too.
        rtl::SetWakeMainThread([] { WakeMessageLoop(); });
    }

    // The caller must hold Lock. FindWindow takes it itself and so must not be called under it, as
    // the mutex is not recursive.
    PWindowRec Find(HWND Wnd) {
        const auto it = Windows.find(Wnd);
        return it == Windows.end() ? nullptr : it->second;
    }
};

// Never destroyed: worker threads may still post while the process ends.
TMessageState& State() {
    static TMessageState* s = new TMessageState();
    return *s;
}

PWindowRec FindWindow(HWND Wnd) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    return s.Find(Wnd);
}

TRect ClientOf(const TWindowRec& Rec) { return {0, 0, Rec.Bounds.Width(), Rec.Bounds.Height()}; }

// Makes the window valid and delivers one WM_PAINT for what was invalid.
bool PaintWindow(HWND Wnd) {
    TMessageState& s = State();
    PWindowRec rec;
    {
        std::lock_guard<std::mutex> g(s.Lock);
        rec = s.Find(Wnd);
        // The window may have been validated, ended or painted by RedrawWindow since it was
        // listed.
        if (!rec || !rec->Invalid) return false;
        rec->PaintRect = rec->InvalidRect;
        rec->Invalid = false;
        rec->InvalidRect = {};
    }
    TMessage m;
    m.Msg = WM_PAINT;
    rec->Method(m);
    return true;
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
    TMessageState& s = State();
    auto rec = std::make_shared<TWindowRec>();
    rec->Method = std::move(Method);
    std::lock_guard<std::mutex> g(s.Lock);
    const HWND h = s.NextHandle++;
    s.Windows.emplace(h, std::move(rec));
    return h;
}

void DeallocateHWnd(HWND Wnd) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    // Drops the table's reference only; a method of this window that is running keeps its record
    // until it returns.
    s.Windows.erase(Wnd);
}

bool IsWindow(HWND Wnd) { return FindWindow(Wnd) != nullptr; }

bool MoveWindow(HWND Wnd, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Repaint) {
    {
        TMessageState& s = State();
        std::lock_guard<std::mutex> g(s.Lock);
        const PWindowRec rec = s.Find(Wnd);
        if (!rec) return false;
        // Negative sizes count as 0.
        rec->Bounds = {X, Y, rtl::WrapAdd(X, std::max(Width, 0)), rtl::WrapAdd(Y, std::max(Height, 0))};
        if (rec->Invalid) {
            TRect r;
            // An invalid area of 100 x 50 at the origin shrinks to 60 x 40 when the window does.
            // If nothing is left inside the client area, the window becomes valid.
            rec->Invalid = rtl::IntersectRect(r, rec->InvalidRect, ClientOf(*rec));
            rec->InvalidRect = rec->Invalid ? r : TRect{};
        }
    }
    // Outside the block above, because InvalidateRect takes the lock again.
    return !Repaint || InvalidateRect(Wnd, nullptr, true);
}

bool GetClientRect(HWND Wnd, TRect& R) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    const PWindowRec rec = s.Find(Wnd);
    R = rec ? ClientOf(*rec) : TRect{};
    return rec != nullptr;
}

bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam) {
    TMessageState& s = State();
    {
        std::lock_guard<std::mutex> g(s.Lock);
        if (!s.Find(Wnd)) return false;
        TPosted p;
        p.Wnd = Wnd;
        p.Msg.Msg = Msg;
        p.Msg.WParam = WParam;
        p.Msg.LParam = LParam;
        s.Queue.push_back(p);
    }
    s.Cond.notify_all();
    return true;
}

LRESULT SendMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam) {
    // The main thread runs the same function while this one waits, so the captured locals stay
    // alive. A caller holding a lock that the main thread needs would block both.
    if (!rtl::TThread::IsMainThread()) {
        LRESULT result = 0;
        rtl::TThread::Synchronize([&] { result = SendMessage(Wnd, Msg, WParam, LParam); });
        return result;
    }
    const PWindowRec rec = FindWindow(Wnd);
    if (!rec) return 0;
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    m.LParam = LParam;
    // Called directly, ahead of messages that were posted earlier and still wait in the queue.
    rec->Method(m);
    return m.Result;
}

bool InvalidateRect(HWND Wnd, const TRect* R, bool Erase) {
    TMessageState& s = State();
    {
        std::lock_guard<std::mutex> g(s.Lock);
        const PWindowRec rec = s.Find(Wnd);
        if (!rec) return false;
        TRect r;
        // A rectangle wholly outside the client area succeeds and changes nothing, the erase
        // request included.
        if (!rtl::IntersectRect(r, R ? *R : ClientOf(*rec), ClientOf(*rec))) return true;
        // The union is the bounding rectangle: corners 0,0-10,10 and 90,90-100,100 together make
        // 0,0-100,100 invalid.
        if (rec->Invalid)
            rtl::UnionRect(rec->InvalidRect, rec->InvalidRect, r);
        else
            rec->InvalidRect = r;
        rec->Invalid = true;
        rec->Erase = rec->Erase || Erase;
        if (!rec->Listed) {
            rec->Listed = true;
            s.InvalidList.push_back(Wnd);
        }
    }
    s.Cond.notify_all();
    return true;
}

bool ValidateRect(HWND Wnd, const TRect* R) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    const PWindowRec rec = s.Find(Wnd);
    if (!rec) return false;
    // The invalid area is kept as one rectangle: it becomes valid once R covers it.
    TRect both;
    // A partial cover changes nothing: with 10 x 10 invalid, validating its upper half leaves the
    // full 10 x 10.
    if (!R || (rtl::IntersectRect(both, *R, rec->InvalidRect) && both == rec->InvalidRect)) {
        rec->Invalid = false;
        rec->InvalidRect = {};
    }
    return true;
}

bool RedrawWindow(HWND Wnd, const TRect* UpdateRect, HRGN, uint32_t Flags) {
    if (!IsWindow(Wnd)) return false;
    // The flags act in this order, so validating undoes an invalidation of the same call. Off the
    // main thread RDW_UPDATENOW has no effect and the window waits for the next round.
    if (Flags & RDW_INVALIDATE) InvalidateRect(Wnd, UpdateRect, (Flags & RDW_ERASE) != 0);
    if (Flags & RDW_VALIDATE) ValidateRect(Wnd, UpdateRect);
    if ((Flags & RDW_UPDATENOW) && rtl::TThread::IsMainThread()) PaintWindow(Wnd);
    return true;
}

bool GetUpdateRect(HWND Wnd, TRect& R, bool) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    const PWindowRec rec = s.Find(Wnd);
    const bool invalid = rec && rec->Invalid;
    R = invalid ? rec->InvalidRect : TRect{};
    return invalid;
}

bool BeginPaint(HWND Wnd, TPaintStruct& Paint) {
    TMessageState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    const PWindowRec rec = s.Find(Wnd);
    Paint = {};
    if (!rec) return false;
    Paint.rcPaint = rec->PaintRect;
    Paint.fErase = rec->Erase;
    // An erase request is reported once; a second BeginPaint in the same paint sees false.
    rec->Erase = false;
    return true;
}

void EndPaint(HWND, const TPaintStruct&) {}

bool DeliverMessages() {
    if (!rtl::TThread::IsMainThread()) throw rtl::EThread("DeliverMessages called outside the main thread");
    TMessageState& s = State();
    std::deque<TPosted> batch;
    {
        std::lock_guard<std::mutex> g(s.Lock);
        // Taking the whole queue bounds the round: what handlers post meanwhile waits for the next
        // call.
        batch.swap(s.Queue);
    }
    bool any = false;
    while (!batch.empty()) {
        TPosted p = batch.front();
        // Removed before its method runs, so a message whose handler throws is not delivered
        // again.
        batch.pop_front();
        const PWindowRec rec = FindWindow(p.Wnd);
        if (!rec) continue;  // the window ended after the post
        any = true;
        try {
            rec->Method(p.Msg);
        } catch (...) {
            // Messages behind the failing one stay queued, ahead of newer ones.
            std::lock_guard<std::mutex> g(s.Lock);
            s.Queue.insert(s.Queue.begin(), batch.begin(), batch.end());
            throw;
        }
    }
    std::vector<HWND> invalid;
    {
        std::lock_guard<std::mutex> g(s.Lock);
        // Taken after the messages, so what their handlers invalidated is painted in this round.
        // Clearing Listed lets a window invalidated during its paint be listed again.
        invalid.swap(s.InvalidList);
        for (HWND h : invalid)
            if (const PWindowRec rec = s.Find(h)) rec->Listed = false;
    }
    for (size_t i = 0; i < invalid.size(); ++i) {
        try {
            // PaintWindow stands first, since the other order would skip it once any is true.
            any = PaintWindow(invalid[i]) || any;
        } catch (...) {
            std::lock_guard<std::mutex> g(s.Lock);
            // The failing window was already made valid and is left out; the ones behind it are
            // listed again unless a handler did so.
            for (size_t j = i + 1; j < invalid.size(); ++j)
                if (const PWindowRec rec = s.Find(invalid[j]); rec && !rec->Listed) {
                    rec->Listed = true;
                    s.InvalidList.push_back(invalid[j]);
                }
            throw;
        }
    }
    return any;
}

void WaitMessage(uint32_t TimeoutMs) {
    TMessageState& s = State();
    std::unique_lock<std::mutex> g(s.Lock);
    // Tests the state rather than the signal, so earlier work returns at once. The queue is not
    // emptied here: without DeliverMessages in between, the next wait would not sleep.
    auto ready = [&] { return s.Wake || !s.Queue.empty() || !s.InvalidList.empty(); };
    if (TimeoutMs == 0xFFFFFFFFu)
        s.Cond.wait(g, ready);
    else
        s.Cond.wait_for(g, std::chrono::milliseconds(TimeoutMs), ready);
    // One wait uses up however many wake calls came before it.
    s.Wake = false;
}

void WakeMessageLoop() {
    TMessageState& s = State();
    {
        std::lock_guard<std::mutex> g(s.Lock);
        s.Wake = true;
    }
    s.Cond.notify_all();
}

}  // namespace qmt::vcl
