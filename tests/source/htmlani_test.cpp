// Animated values, easing, and the animation thread.
// QMT_TEST_LABEL_THREADS
#include <gtest/gtest.h>
#include <pthread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include "htmlani.h"
#include "rtl/debugout.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UString;

namespace {

TEST(HtmlAni, EasingCurves) {
    struct Case {
        TCSSTiming timing;
        float percent, expected;
    };
    const Case cases[] = {{tmEase, 50, 50},    {tmEase, 25, 12.5f}, {tmEase, 100, 100},   {tmLinear, 30, 30},
                          {tmEaseIn, 50, 25},  {tmEaseOut, 50, 75}, {tmEaseInOut, 50, 50}, {tmEaseInOut, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.timing) << " at " << k.percent);
        EXPECT_FLOAT_EQ(CalcEase(0, 100, k.percent, k.timing), k.expected);
    }
}

TEST(HtmlAni, ALinearFloatMovesWithTheElapsedTimeAndEndsExactly) {
    float v = -1;
    TAnimatedFloat a;
    a.Timing = tmLinear;
    // The arguments are from, to, duration, delay and target. Start writes the first value at
    // once, which is why v leaves -1 before a step is made.
    a.Start(0, 100, 1000, 0, &v);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(a.NextStep(15));
    EXPECT_FLOAT_EQ(v, 1.5f);
    int steps = 1;
    // The bound of 1000 steps turns an animation that never ends into a failed check instead of a
    // hang.
    while (a.Active() && steps < 1000) {
        a.NextStep(15);
        ++steps;
    }
    EXPECT_EQ(v, 100);
    EXPECT_EQ(steps, 67);  // 99 at 990 ms is not within a hundredth of the range; 1005 ms ends it
    EXPECT_FALSE(a.NextStep(15));
    EXPECT_EQ(a.AsString(), u"from 0.00 to 100.00, time 1000");
}

TEST(HtmlAni, ADelayHoldsTheValueAndItsOvershootCounts) {
    float v = 0;
    TAnimatedFloat a;
    a.Timing = tmLinear;
    a.Start(0, 100, 1000, 100, &v);
    // Six steps make 90 ms, still inside the delay of 100. The seventh reaches 105, and the 5 ms
    // beyond the delay count as running time: 100 * 5 / 1000 = 0.5.
    for (int step = 1; step <= 6; ++step) {
        EXPECT_FALSE(a.NextStep(15)) << step;
        EXPECT_EQ(v, 0);
    }
    EXPECT_TRUE(a.NextStep(15));
    EXPECT_EQ(a.TimeSum, 5);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(HtmlAni, FloatsThatDoNotMoveAreFinishedAtStart) {
    float v = 0;
    TAnimatedFloat a;
    // The range is too small to count as movement, but the end value is still written, so the
    // target does not stay at a stale value.
    a.Start(3, 3.000001f, 1000, 0, &v);
    EXPECT_FALSE(a.Active());
    EXPECT_FLOAT_EQ(v, 3.000001f);
}

TEST(HtmlAni, ShortColourAnimationsFinishAtOnce) {
    uint32_t c = 0;
    TAnimatedColor a;
    a.Start(0xFF000000, 0xFFFFFFFF, 5, 0, &c);
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(c, 0xFFFFFFFFu);

    TAnimatedColor d;
    // With a delay the start colour is shown first and the jump to the end waits for the first
    // NextStep. Without one, as above, Start itself jumps.
    d.Start(0xFF000000, 0xFFFFFFFF, 5, 100, &c);
    EXPECT_EQ(c, 0xFF000000u);
    EXPECT_TRUE(d.NextStep(15));  // shorter than a step: the delay is not waited for
    EXPECT_EQ(c, 0xFFFFFFFFu);
}

TEST(HtmlAni, ColoursMoveLinearlyPerChannel) {
    uint32_t c = 0;
    TAnimatedColor a;
    // Has no effect on colours: ease would be at 2 percent after 10 ms, while the channels below
    // stand at 10 percent.
    a.Timing = tmEase;
    a.Start(0x00000000, 0xFF6400C8, 100, 0, &c);
    EXPECT_EQ(c, 0x1A0A0014u);  // after 10 ms
    a.NextStep(50);
    // The 10 ms shown by Start are not added to the clock. This is the colour at 50 ms and not at
    // 60: 0x64 (100) gives 0x32 (50), and 0xFF gives 127.5, rounded to 0x80.
    EXPECT_EQ(c, 0x80320064u);
    a.NextStep(50);
    EXPECT_EQ(c, 0xFF6400C8u);
    EXPECT_FALSE(a.Active());
}

TEST(HtmlAni, IntegersAdvanceOneOfNStepsPerTick) {
    int32_t v = 0;
    TAnimatedInt a;
    a.Start(0, 10, 100, 0, &v);
    std::vector<int32_t> seen{v};
    while (a.Active() && seen.size() < 50) {
        a.NextStep(20);
        seen.push_back(v);
    }
    // 100 ms in ticks of 20 make five steps of 2. The fourth tick goes from 6 straight to the end
    // value, so 8 is not seen.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 4, 6, 10}));
}

// Two setters with the same signature on one object, so that setter bindings can differ by method
// alone.
struct TTarget {
    void SetA(float) {}
    void SetB(float) {}
};

TEST(HtmlAni, SameAndSameProperty) {
    float x = 0, y = 0;
    TAnimatedFloat a, b, c;
    a.Start(0, 10, 100, 0, &x);
    // Start values play no part in Same (0 against 5), and the end values may differ slightly (10
    // against 10.005). What must match is the target, which is why c, with a's own numbers, is
    // another property.
    b.Start(5, 10.005f, 100, 0, &x);
    c.Start(0, 10, 100, 0, &y);
    EXPECT_TRUE(a.SameProperty(&b));
    EXPECT_TRUE(a.Same(&b));
    EXPECT_FALSE(a.SameProperty(&c));
    EXPECT_TRUE(a.IsProperty(&x));
    TTarget t;
    TAnimatedFloat s1, s2;
    s1.Setter = TFloatSetter::Make<TTarget, &TTarget::SetA>(&t);
    s2.Setter = TFloatSetter::Make<TTarget, &TTarget::SetB>(&t);
    EXPECT_FALSE(s1.SameProperty(&s2));
    EXPECT_TRUE(s1.SameProperty(&s1));
    TAnimatedColor col;
    EXPECT_FALSE(a.SameProperty(&col));
    EXPECT_EQ(a.TargetValue().VarType(), rtl::varDouble);
}

// --- the thread

class TTestThread : public TBaseAnimationThread {
public:
    bool AnimateDoc(rtl::TObject* Doc, int32_t, bool& NeedRepaint) override {
        EXPECT_TRUE(rtl::TThread::IsMainThread());
        ++Animated;
        // Raised before NeedRepaint is set and on the first call alone, so later calls show
        // whether the thread carried on.
        if (Doc == RaisingDoc && Animated == 1) throw rtl::Exception(u"broken document");
        NeedRepaint = true;
        return true;
    }
    void RepaintDoc(rtl::TObject*) override { ++Repainted; }
    int Animated = 0;  // main thread only
    int Repainted = 0;
    rtl::TObject* RaisingDoc = nullptr;
};

// A subscriber that tells when the thread has made n more passes.
struct TPasses {
    // Runs on the animation thread, which is why it can read that thread's name and why it shares
    // its fields under Lock.
    void Tick(int32_t Step) {
        EXPECT_GE(Step, 15);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard<std::mutex> g(Lock);
            Name = name;
            ++Count;
        }
        Passed.notify_all();
    }
    // The count and the wait share one lock, so a pass made while the target
    // is set cannot end the wait early.
    void Wait(int n) {
        std::unique_lock<std::mutex> l(Lock);
        const int target = Count + n;
        // The time limit turns a dead thread into a failure. ASSERT_TRUE leaves Wait alone; the
        // calling test still runs its remaining checks.
        ASSERT_TRUE(Passed.wait_for(l, std::chrono::seconds(10), [&] { return Count >= target; }));
    }
    std::atomic<int> Count{0};
    std::string Name;  // written under Lock
    std::mutex Lock;
    std::condition_variable Passed;
};

struct TRaiser {
    void Tick(int32_t) {
        // Counts before raising, so a second call would show even though no call completes.
        ++Count;
        throw rtl::Exception(u"bad subscriber");
    }
    std::atomic<int> Count{0};
};

struct ThreadFixture : ::testing::Test {
    void SetUp() override {
        // Set before the thread exists, so that none of its messages are missed. The lock is
        // needed because messages can come from a thread other than the one reading Log.
        rtl::SetDebugOutputSink([this](const UString& s) {
            std::lock_guard<std::mutex> g(LogLock);
            Log.push_back(s);
        });
        Thread.reset(rtl::NewThread<TTestThread>());
        Thread->Subscribe(THtAnimationProc::Make<TPasses, &TPasses::Tick>(&Passes));
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would end Log and Passes before Thread.
        // Stopping the thread first keeps a pass from touching them. The sink captures this
        // fixture and goes next, and the last loop empties the queue for the following test.
        Thread.reset();
        rtl::SetDebugOutputSink({});
        while (rtl::CheckSynchronize()) {}
    }
    // Lets the thread make n passes, then runs what it queued.
    void Run(int n) {
        Passes.Wait(n);
        while (rtl::CheckSynchronize()) {}
    }
    std::unique_ptr<TTestThread> Thread;
    TPasses Passes;
    std::mutex LogLock;
    std::vector<UString> Log;
    rtl::TObject DocA, DocB;
};

TEST_F(ThreadFixture, TheThreadIsNamedAndSubscribersGetAtLeastTheStep) {
    Passes.Wait(2);
    EXPECT_EQ(Passes.Name, "HTAnimation");
}

TEST_F(ThreadFixture, DocumentsAreSteppedAndRepaintedOnlyWhenTheMainQueueIsPumped) {
    Thread->RegisterDoc(&DocA);
    // A document held twice would be animated twice by the single check below, giving 2 instead of
    // 1.
    Thread->RegisterDoc(&DocA);  // held once
    Passes.Wait(3);
    EXPECT_EQ(Thread->Animated, 0);
    EXPECT_EQ(Thread->Repainted, 0);
    // One check only: the passes go on, and a later check may find a new call.
    EXPECT_TRUE(rtl::CheckSynchronize());
    EXPECT_EQ(Thread->Animated, 1);  // one waiting call, however many passes
    EXPECT_EQ(Thread->Repainted, 1);
}

TEST_F(ThreadFixture, AfterUnregisterDocTheDocumentIsNotCalledAgain) {
    Thread->RegisterDoc(&DocA);
    Run(2);
    // Without this the equal counts at the end would prove nothing, as they would also hold for a
    // document that was never animated.
    ASSERT_GE(Thread->Animated, 1);
    Passes.Wait(2);  // a call waits in the queue now
    Thread->UnregisterDoc(&DocA);
    const int animated = Thread->Animated, repainted = Thread->Repainted;
    Run(3);
    EXPECT_EQ(Thread->Animated, animated);
    EXPECT_EQ(Thread->Repainted, repainted);
}

TEST_F(ThreadFixture, AnErrorInAnimateDocIsLoggedAndTheThreadGoesOn) {
    Thread->RaisingDoc = &DocA;
    Thread->RegisterDoc(&DocA);
    Run(2);
    // Several passes can share one queued call, so a single Run may reach AnimateDoc just once, in
    // the call that raises. The second Run supplies the call after it.
    Run(2);
    EXPECT_GE(Thread->Animated, 2);
    std::lock_guard<std::mutex> g(LogLock);
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log[0], u"HtAnimationThread: broken document");
}

TEST_F(ThreadFixture, ASubscriberThatRaisesIsDropped) {
    TRaiser raiser;
    Thread->Subscribe(THtAnimationProc::Make<TRaiser, &TRaiser::Tick>(&raiser));
    // raiser is a local and dies before TearDown stops the thread, so the thread must have let go
    // of it by then.
    Passes.Wait(4);
    EXPECT_EQ(raiser.Count.load(), 1);
}

TEST_F(ThreadFixture, UnsubscribeRemovesTheSameMethodOnly) {
    TPasses other;
    // Passes is subscribed with the same method on another object. Unsubscribe has to compare
    // both: if it removed by method alone, the waits on Passes below would time out.
    auto proc = THtAnimationProc::Make<TPasses, &TPasses::Tick>(&other);
    Thread->Subscribe(proc);
    other.Wait(1);
    Thread->Unsubscribe(proc);
    // A call already under way may still end: count from the next pass on.
    Passes.Wait(1);
    const int count = other.Count.load();
    Passes.Wait(3);
    EXPECT_EQ(other.Count.load(), count);
}

TEST_F(ThreadFixture, StoppingDropsTheQueuedCalls) {
    Thread->RegisterDoc(&DocA);
    Passes.Wait(2);
    Thread->Stop();
    // A second Stop must do no harm, since the destructor in TearDown also meets a thread that is
    // already stopped.
    Thread->Stop();
    while (rtl::CheckSynchronize()) {}
    EXPECT_EQ(Thread->Animated, 0);
    EXPECT_TRUE(Thread->Finished());
}

TEST(HtmlAniUnit, FinalizationStopsLiveThreads) {
    std::unique_ptr<TTestThread> t(rtl::NewThread<TTestThread>());
    const int32_t before = htmlani_StartupCount();
    htmlani_Finalization();
    EXPECT_EQ(htmlani_StartupCount(), before + 1);
    // Finalization ends the thread but leaves the object alive: t still owns it and frees it
    // afterwards.
    EXPECT_TRUE(t->Finished());
}

}  // namespace
