// Timers of the control framework. Headless, time is a virtual millisecond
// clock that moves only when the program (or a test) advances it, so that
// everything timed (timers, animations) happens the same way on every run.
#pragma once
#include <cstdint>
#include "rtl/component.h"
#include "rtl/lists.h"

namespace qmt::vcl {

// Milliseconds on the virtual clock, counted from 0 at start-up.
uint64_t ClockMs();
// Main thread. Moves the clock Ms forward, firing every enabled timer whose
// time comes, in time order (timers due together in the order their periods
// began), each as often as its interval fits. A handler may start, stop,
// retime or free any timer, its own included.
void AdvanceClock(uint32_t Ms);

// Calls OnTimer every Interval milliseconds of the clock while enabled. The
// period starts when the timer is made, enabled, or given a new interval; an
// interval of 0 stops it.
class TTimer : public rtl::TComponent {
    QMT_DECLARE_CLASS(TTimer)
public:
    explicit TTimer(rtl::TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t Value);

    rtl::TNotifyEvent OnTimer;

private:
    // Takes the timer off the clock and, when it runs, puts it back one
    // interval from now.
    void Restart();
    bool FEnabled = true;
    uint32_t FInterval = 1000;
};

}  // namespace qmt::vcl
