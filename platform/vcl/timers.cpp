#include "timers.h"
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TTimer, rtl::TComponent)

namespace {

// Running timers by due time; the sequence number keeps timers due together
// in the order they were started.
using TDueKey = std::pair<uint64_t, uint64_t>;

struct TClock {
    uint64_t Now = 0;
    uint64_t NextSeq = 0;
    std::map<TDueKey, TTimer*> Due;
    std::unordered_map<const TTimer*, TDueKey> Keys;

    void Remove(const TTimer* Timer) {
        const auto it = Keys.find(Timer);
        if (it == Keys.end()) return;
        Due.erase(it->second);
        Keys.erase(it);
    }
    void Add(TTimer* Timer, uint64_t At) {
        const TDueKey key{At, NextSeq++};
        Due.emplace(key, Timer);
        Keys[Timer] = key;
    }
};

TClock& Clock() {
    static TClock clock;
    return clock;
}

}  // namespace

uint64_t ClockMs() { return Clock().Now; }

void AdvanceClock(uint32_t Ms) {
    TClock& c = Clock();
    const uint64_t target = c.Now + Ms;
    while (!c.Due.empty() && c.Due.begin()->first.first <= target) {
        const auto first = c.Due.begin();
        TTimer* timer = first->second;
        // A handler that advanced the clock itself has already moved it on.
        c.Now = std::max(c.Now, first->first.first);
        c.Remove(timer);
        c.Add(timer, c.Now + timer->Interval());
        // The handler may free the timer: call a copy of it.
        if (rtl::TNotifyEvent handler = timer->OnTimer) handler(timer);
    }
    c.Now = std::max(c.Now, target);
}

TTimer::TTimer(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) { Restart(); }

TTimer::~TTimer() { Clock().Remove(this); }

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Restart();
}

void TTimer::SetInterval(uint32_t Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    Restart();
}

void TTimer::Restart() {
    TClock& c = Clock();
    c.Remove(this);
    if (FEnabled && FInterval > 0) c.Add(this, c.Now + FInterval);
}

}  // namespace qmt::vcl
