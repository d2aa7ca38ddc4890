// Timers on the virtual clock: when they fire, and what handlers may do to them.
#include "vcl/timers.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace qmt;
using namespace qmt::vcl;

namespace {

// Records "name@ms" for each firing, the time counted from the fixture's start.
struct TFireLog {
    uint64_t Start = ClockMs();
    std::vector<std::string> Fired;
    rtl::TNotifyEvent Handler(const std::string& Name) {
        return [this, Name](rtl::TObject*) { Fired.push_back(Name + "@" + std::to_string(ClockMs() - Start)); };
    }
};

}  // namespace

TEST(Timers, FireAtEachIntervalOfTheClockInTimeOrder) {
    TFireLog log;
    TTimer a(nullptr), b(nullptr);
    a.SetInterval(100);
    a.OnTimer = log.Handler("a");
    b.SetInterval(150);
    b.OnTimer = log.Handler("b");
    AdvanceClock(99);
    EXPECT_TRUE(log.Fired.empty());
    AdvanceClock(251);
    EXPECT_EQ(log.Fired, (std::vector<std::string>{"a@100", "b@150", "a@200", "b@300", "a@300"}));
    EXPECT_EQ(ClockMs() - log.Start, 350u);
}

TEST(Timers, StopRestartAndRetime) {
    TFireLog log;
    TTimer t(nullptr);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 1000u);
    t.SetInterval(50);
    t.OnTimer = log.Handler("t");
    AdvanceClock(120);  // 50, 100
    t.SetEnabled(false);
    AdvanceClock(200);
    t.SetEnabled(true);  // the period starts again at 320
    AdvanceClock(60);    // 370
    t.SetInterval(0);
    AdvanceClock(500);
    EXPECT_EQ(log.Fired, (std::vector<std::string>{"t@50", "t@100", "t@370"}));
}

TEST(Timers, HandlersMayFreeOrRetimeTimers) {
    TFireLog log;
    auto own = std::make_unique<TTimer>(nullptr);
    own->SetInterval(10);
    own->OnTimer = [&](rtl::TObject*) {
        log.Fired.push_back("own");
        own.reset();  // frees the timer being fired
    };
    TTimer other(nullptr), victim(nullptr);
    victim.SetInterval(30);
    victim.OnTimer = log.Handler("victim");
    other.SetInterval(20);
    other.OnTimer = [&](rtl::TObject* Sender) {
        log.Handler("other")(Sender);
        victim.SetEnabled(false);
        static_cast<TTimer*>(Sender)->SetInterval(25);
    };
    AdvanceClock(100);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(log.Fired, (std::vector<std::string>{"own", "other@20", "other@45", "other@70", "other@95"}));
}

TEST(Timers, OwnerFreesItsTimers) {
    TFireLog log;
    {
        rtl::TComponent owner(nullptr);
        auto* t = new TTimer(&owner);
        t->SetInterval(5);
        t->OnTimer = log.Handler("t");
        AdvanceClock(5);
    }
    AdvanceClock(50);
    EXPECT_EQ(log.Fired, (std::vector<std::string>{"t@5"}));
}
