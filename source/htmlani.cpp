/*
 * Moves animated colours, numbers, images and CSS element animations forward by elapsed
 * milliseconds. A worker thread measures the time and, while documents are registered, queues a
 * call to AnimateDocs, which steps the documents and then repaints them; subscribed procedures run
 * on the worker itself. Documents and subscriptions have separate locks, and neither is held while
 * foreign code runs. Start sets up a value animation, NextStep takes the time and StepValue writes
 * the value. Stop ends the worker and removes its queued calls.
 */
#include "htmlani.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include "rtl/debugout.h"
#include "rtl/format.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// Percent runs from 0 to 100. From 0 to 100 at 25 percent, tmEase (quadratic) gives 12.5, tmEaseIn
// 6.25, tmEaseOut 43.75, tmEaseInOut (cubic) 6.25 and the linear default 25. The two-part curves
// switch formula at the middle, where both halves give 50, so there is no jump.
float CalcEase(float StartValue, float EndValue, float Percent, TCSSTiming Timing) {
    const float b = StartValue, c = EndValue - StartValue, d = 100, t = Percent;
    float u;
    switch (Timing) {
        case tmEase:
            u = t / (d / 2);
            if (u < 1) return b + c / 2 * u * u;
            u -= 1;
            return b - c / 2 * (u * (u - 2) - 1);
        case tmEaseIn:
            u = t / d;
            return b + c * u * u;
        case tmEaseOut:
            u = t / d;
            return b - c * u * (u - 2);
        case tmEaseInOut:
            u = t / (d / 2);
            if (u < 1) return b + c / 2 * u * u * u;
            u -= 2;
            return b + c / 2 * (u * u * u + 2);
        default:
            return b + c * t / d;
    }
}

namespace {

// The delay of a float or colour animation: false while it is still waiting;
// the overshoot of the last waiting step counts as elapsed time.
bool PassDelay(TAnimatedProperty& A, int32_t& TimeSum, int32_t StepTime) {
    // With Delay 30 and steps of 20, the first call leaves 10 and returns false. The second
    // reaches -10, so 10 ms go into TimeSum and the animation begins.
    if (A.Delay > 0) {
        A.Delay -= StepTime;
        if (A.Delay > 0) return false;
        TimeSum += -A.Delay;
        A.Delay = 0;
    } else {
        TimeSum += StepTime;
    }
    return true;
}

uint8_t Channel(uint32_t Color, int Shift) { return static_cast<uint8_t>((Color >> Shift) & 0xFF); }

}  // namespace

// --- TAnimatedColor

void TAnimatedColor::Start(uint32_t AStartValue, uint32_t AEndValue, int32_t ATime, int32_t ADelay, void* AValue) {
    StartValue = AStartValue;
    EndValue = AEndValue;
    AllTime = ATime;
    Delay = ADelay;
    StartDelay = ADelay;
    Value = static_cast<uint32_t*>(AValue);
    // Written even when a delay follows, so the start colour shows while waiting. Value has to be
    // set before this, as SetValue writes through it when there is no Setter.
    SetValue(StartValue);
    Position = 0;
    TimeSum = 0;
    if (Delay == 0) StepValue(10);  // the colour as after 10 ms; TimeSum stays 0
}

void TAnimatedColor::SetValue(uint32_t AValue) {
    // A Setter takes precedence over the pointer; with neither, the value goes nowhere.
    if (Setter)
        Setter(AValue);
    else if (Value)
        *Value = AValue;
}

bool TAnimatedColor::NextStep(int32_t StepTime) {
    if (!Active() || StepTime <= 0) return false;
    // The quotient is 0 when one step is longer than the whole time, such as 15 / 16, or when
    // AllTime is 0. The end colour is then set at once.
    if (AllTime / StepTime == 0) {
        SetValue(EndValue);
        Position = 1;
        return true;
    }
    if (!PassDelay(*this, TimeSum, StepTime)) return false;
    return StepValue(TimeSum);
}

bool TAnimatedColor::StepValue(int32_t AllSteps) {
    if (AllSteps < AllTime && AllTime > 0) {
        uint32_t c = 0;
        for (int shift : {16, 8, 0, 24}) {
            const int32_t s = Channel(StartValue, shift), e = Channel(EndValue, shift);
            // Signed differences let a channel move either way: from 200 to 100 at a quarter of
            // the time gives 200 - 25 = 175, from 100 to 200 gives 100 + 25 = 125. AllSteps is
            // below AllTime here, so the result stays between both ends and fits a byte. The
            // course is linear.
            c |= uint32_t(uint8_t(s - MulDiv(s - e, AllSteps, AllTime))) << shift;
        }
        Position = static_cast<float>(AllSteps) / static_cast<float>(AllTime);
        SetValue(c);
    } else {
        // Writes the exact end colour, free of rounding; an AllTime of 0 or less also ends here.
        SetValue(EndValue);
        Position = 1;
    }
    return true;
}

bool TAnimatedColor::SameProperty(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedColor*>(A);
    if (!o) return false;
    // The target identifies the property: the same address or, without one, equal setters. Two
    // animations that have neither do not match.
    return Value ? o->Value == Value : (bool(Setter) && o->Setter == Setter);
}

bool TAnimatedColor::Same(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedColor*>(A);
    return o && SameProperty(o) && o->StartValue == StartValue && o->EndValue == EndValue;
}

Variant TAnimatedColor::TargetValue() const { return Variant(static_cast<int64_t>(EndValue)); }

// --- TAnimatedInt

void TAnimatedInt::Start(int32_t AStartValue, int32_t AEndValue, int32_t ATime, int32_t ADelay, void* AValue) {
    StartValue = AStartValue;
    EndValue = AEndValue;
    AllTime = ATime;
    Delay = ADelay;
    StartDelay = ADelay;
    Value = static_cast<int32_t*>(AValue);
    if (Value) *Value = StartValue;
    Position = 0;
    // Position is 0, so this writes the start value and sets Position to 0.1.
    StepValue(10);
}

bool TAnimatedInt::NextStep(int32_t StepTime) {
    if (!Active() || StepTime <= 0) return false;
    // This class counts steps instead of summing time, so the part of a step beyond the delay is
    // dropped, unlike in PassDelay.
    if (Delay > 0) {
        Delay -= StepTime;
        if (Delay > 0) return false;
    }
    // The quotient is the number of steps of this length in the whole time. With AllTime 200 and
    // StepTime 20 it is 10; a Position of 0.3 then means step 3, which writes three tenths of the
    // way and moves Position to 0.4.
    if (AllTime / StepTime != 0) return StepValue(AllTime / StepTime);
    if (Value) *Value = EndValue;
    Position = 1;
    return true;
}

bool TAnimatedInt::StepValue(int32_t AllSteps) {
    // Recovers the step index from the fraction. Rounding absorbs the float error, so 10 times 0.3
    // gives 3 and not a neighbour.
    const int32_t n = Round32(double(AllSteps) * Position);
    // The last of the N steps lands on the end value: otherwise Position
    // reaches 1 (finished) one step short of it.
    if (n + 1 >= AllSteps || AllSteps <= 0) {
        if (Value) *Value = EndValue;
        Position = 1;
    } else {
        if (Value) *Value = StartValue - MulDiv(StartValue - EndValue, n, AllSteps);
        Position = static_cast<float>(n + 1) / static_cast<float>(AllSteps);
    }
    return true;
}

bool TAnimatedInt::SameProperty(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedInt*>(A);
    return o && o->Value == Value;
}

bool TAnimatedInt::Same(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedInt*>(A);
    return o && o->EndValue == EndValue;
}

Variant TAnimatedInt::TargetValue() const { return Variant(EndValue); }

// --- TAnimatedFloat

void TAnimatedFloat::Start(float AStartValue, float AEndValue, int32_t ATime, int32_t ADelay, void* AValue) {
    StartValue = AStartValue;
    EndValue = AEndValue;
    Value = static_cast<float*>(AValue);
    Delay = ADelay;
    StartDelay = ADelay;
    // Values this close have nothing to animate. Position 1 marks the animation as finished from
    // the start.
    if (std::fabs(StartValue - EndValue) < 0.00001f) {
        SetValue(EndValue);
        Position = 1;
        return;
    }
    AllTime = ATime;
    SetValue(StartValue);
    Position = 0;
    TimeSum = 0;
    // With an AllTime of 0 this goes straight to the end value; otherwise it writes the value at 0
    // percent.
    if (Delay == 0) StepValue(0);
}

void TAnimatedFloat::SetValue(float AValue) {
    // Within one percent of the full distance the end value is written: from 0 to 200, a value of
    // 198.5 becomes 200. Position is not touched, so the animation still runs its full time.
    if (std::fabs(AValue - EndValue) < std::fabs(StartValue - EndValue) / 100) AValue = EndValue;
    if (Setter)
        Setter(AValue);
    else if (Value)
        *Value = AValue;
}

bool TAnimatedFloat::NextStep(int32_t StepTime) {
    if (!Active() || StepTime <= 0) return false;
    if (!PassDelay(*this, TimeSum, StepTime)) return false;
    return StepValue(TimeSum);
}

bool TAnimatedFloat::StepValue(int32_t AllSteps) {
    if (AllSteps < AllTime) {
        // Position holds the linear share of time; the easing is applied to the written value
        // alone. AllTime is above 0 here because AllSteps is not negative.
        Position = std::min(static_cast<float>(AllSteps) / static_cast<float>(AllTime), 1.0f);
        SetValue(CalcEase(StartValue, EndValue, Position * 100, Timing));
    } else {
        SetValue(EndValue);
        Position = 1;
    }
    return true;
}

bool TAnimatedFloat::SameProperty(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedFloat*>(A);
    if (!o) return false;
    return Value ? o->Value == Value : (bool(Setter) && o->Setter == Setter);
}

bool TAnimatedFloat::Same(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedFloat*>(A);
    // Compares StartDelay, since Delay counts down to 0 while the animation waits. The start value
    // is left out, so a running animation matches a new one to the same end.
    return o && SameProperty(o) && std::fabs(o->EndValue - EndValue) < 0.01f && o->StartDelay == StartDelay;
}

Variant TAnimatedFloat::TargetValue() const { return Variant(static_cast<double>(EndValue)); }

UString TAnimatedFloat::AsString() const {
    return Format(u"from %f to %f, time %d", {double(StartValue), double(EndValue), AllTime});
}

// --- TAnimatedImage, TAnimatedElement

bool TAnimatedImage::SameProperty(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedImage*>(A);
    return o && o->NextFrameProc == NextFrameProc;
}

TCSSAnimation* TAnimatedElement::Animation() const {
    // Looked up on each call, so a style or animation that has been replaced or removed since is
    // noticed. The result is null when the element is no styled node or its style has no
    // animation.
    auto* node = dynamic_cast<TStyledHTMLNode*>(Element);
    TBaseElementStyle* style = node ? node->BaseStyle() : nullptr;
    return style ? style->Animation : nullptr;
}

bool TAnimatedElement::Active() const {
    TCSSAnimation* a = Animation();
    return a && a->Present && a->IterationCount > 0;
}

bool TAnimatedElement::NextStep(int32_t StepTime) {
    TCSSAnimation* a = Animation();
    return a ? a->Step(StepTime) : false;
}

bool TAnimatedElement::Same(const TAbstractAnimation* A) const {
    auto* o = dynamic_cast<const TAnimatedElement*>(A);
    return o && o->Element == Element;
}

// --- the live threads, for the unit's finalization

namespace {

// Guards gThreads, which holds plain pointers without owning them; AfterConstruction adds a thread
// and the destructor removes it.
std::mutex gThreadsLock;
std::vector<TBaseAnimationThread*> gThreads;
std::atomic<int32_t> gStartups{0};

int64_t NowMs() {
    using namespace std::chrono;
    // A steady clock, so changes of the system time don't make animations jump.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const UString kErrorPrefix = u"HtAnimationThread: ";

}  // namespace

void htmlani_Initialization() { ++gStartups; }

void htmlani_Finalization() {
    ++gStartups;
    std::vector<TBaseAnimationThread*> live;
    {
        std::lock_guard<std::mutex> g(gThreadsLock);
        // Copied so that Stop, which waits for a thread, runs without this lock; creating or
        // destroying a thread needs it too.
        live = gThreads;
    }
    // Their owners free them later; here they stop, so nothing runs at exit.
    for (TBaseAnimationThread* t : live) t->Stop();
}

int32_t htmlani_StartupCount() { return gStartups.load(); }

// --- TBaseAnimationThread

TBaseAnimationThread::TBaseAnimationThread() : TThread(true) {}

void TBaseAnimationThread::AfterConstruction() {
    TThread::AfterConstruction();
    {
        std::lock_guard<std::mutex> g(gThreadsLock);
        // The thread is created suspended and starts after this, when the derived constructors
        // have finished and Execute can reach their overrides.
        gThreads.push_back(this);
    }
    Start();
}

TBaseAnimationThread::~TBaseAnimationThread() {
    // Stopped first, so the worker no longer uses the members when they are destroyed.
    Stop();
    std::lock_guard<std::mutex> g(gThreadsLock);
    gThreads.erase(std::remove(gThreads.begin(), gThreads.end(), this), gThreads.end());
}

void TBaseAnimationThread::Stop() {
    // Set before the wait, so an AnimateDocs call that runs during it returns at once.
    fStopping = true;
    // Before waiting: WaitFor on the main thread runs queued calls meanwhile.
    TThread::RemoveQueuedEvents(this);
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
    // The worker may have queued one more call between the first removal and its end; that call
    // would run on a stopped thread.
    TThread::RemoveQueuedEvents(this);
}

void TBaseAnimationThread::RegisterDoc(TObject* Doc) {
    if (!Doc) return;
    std::lock_guard<TCriticalSection> g(fDocsLock);
    // A document is entered once, however often it registers, so it gets one step per round.
    if (std::find(Docs.begin(), Docs.end(), Doc) == Docs.end()) Docs.push_back(Doc);
}

void TBaseAnimationThread::UnregisterDoc(TObject* Doc) {
    std::lock_guard<TCriticalSection> g(fDocsLock);
    Docs.erase(std::remove(Docs.begin(), Docs.end(), Doc), Docs.end());
}

bool TBaseAnimationThread::IsRegistered(TObject* Doc) {
    std::lock_guard<TCriticalSection> g(fDocsLock);
    return std::find(Docs.begin(), Docs.end(), Doc) != Docs.end();
}

void TBaseAnimationThread::Subscribe(const THtAnimationProc& Proc) {
    std::lock_guard<TCriticalSection> g(fProcsLock);
    // New procedures wait here until Pass takes them over, so the list the worker walks through
    // doesn't change under it.
    Subs.push_back(Proc);
}

void TBaseAnimationThread::Unsubscribe(const THtAnimationProc& Proc) {
    // A call already under way is not waited for: the procedure may still be running when this
    // returns. Otherwise Pass skips it and removes it from Procs in its next round.
    std::lock_guard<TCriticalSection> g(fProcsLock);
    // A subscription still waiting to be added goes at once.
    if (auto it = std::find(Subs.begin(), Subs.end(), Proc); it != Subs.end())
        Subs.erase(it);
    else
        Unp.push_back(Proc);
}

void TBaseAnimationThread::Execute() {
    NameThreadForDebugging(u"HTAnimation");
    int64_t last = NowMs();
    while (!Terminated()) {
        const int64_t now = NowMs();
        try {
            // Limited to 1 to 60000 ms: NextStep ignores steps of 0 or less, and after a long
            // pause such as standby the animations advance by at most a minute.
            Pass(static_cast<int32_t>(std::clamp<int64_t>(std::llabs(now - last), 1, 60000)));
            last = now;
        } catch (const Exception& e) {
            OutputDebugString(kErrorPrefix + e.Message());
            last = now;
            continue;
        }
        fWake.WaitFor(static_cast<uint32_t>(std::max(Step, 1)));
    }
}

void TBaseAnimationThread::Pass(int32_t Elapsed) {
    // Execute still moves its time mark on, so time spent disabled is not caught up later.
    if (Disabled) return;
    bool haveDocs;
    {
        std::lock_guard<TCriticalSection> g(fDocsLock);
        haveDocs = !Docs.empty();
    }
    if (haveDocs) {
        // Time adds up while the main thread is busy: one call waits at a time.
        fPendingTime += Elapsed;
        // The flag lets one call wait at a time. If three passes of 16 ms go by while the main
        // thread is busy, one call finds 48 ms. Tagging it with this lets Stop remove it.
        if (!fQueued.exchange(true)) TThread::ForceQueue([this] { AnimateDocs(); }, this);
    }
    {
        std::lock_guard<TCriticalSection> g(fProcsLock);
        // Removals come before additions, so a procedure that is unsubscribed and then subscribed
        // again stays in the list.
        for (const THtAnimationProc& p : Unp)
            if (auto it = std::find(Procs.begin(), Procs.end(), p); it != Procs.end()) Procs.erase(it);
        Unp.clear();
        Procs.insert(Procs.end(), Subs.begin(), Subs.end());
        Subs.clear();
    }
    const int32_t step = std::max(Elapsed, Step);
    for (size_t i = 0; i < Procs.size();) {
        {
            // Unsubscribed meanwhile: not called again.
            std::lock_guard<TCriticalSection> g(fProcsLock);
            if (std::find(Unp.begin(), Unp.end(), Procs[i]) != Unp.end()) {
                ++i;
                continue;
            }
        }
        try {
            // Called without the lock, so a procedure may subscribe or unsubscribe from inside;
            // both change just the waiting lists.
            Procs[i](step);
            ++i;
        } catch (...) {
            // A procedure that throws is dropped for good. The index stays, because the next entry
            // moves into its place.
            Procs.erase(Procs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TBaseAnimationThread::AnimateDocs() {
    // Cleared before the time is taken, so a pass that adds time during this call can queue the
    // next one.
    fQueued = false;
    if (fStopping) return;
    const int32_t stepTime = static_cast<int32_t>(std::clamp<int64_t>(fPendingTime.exchange(0), 1, 60000));
    std::vector<TObject*> docs;
    {
        std::lock_guard<TCriticalSection> g(fDocsLock);
        // A copy, because stepping a document may register or unregister documents; the lock is
        // free meanwhile.
        docs = Docs;
    }
    bool needRepaint = false;
    for (TObject* doc : docs) {
        // A document may unregister another one.
        if (!IsRegistered(doc)) continue;
        try {
            // False means the document needs no more steps and is taken off the list. An exception
            // leaves it registered, to be tried again with the next call.
            if (!AnimateDoc(doc, stepTime, needRepaint)) UnregisterDoc(doc);
        } catch (const Exception& e) {
            OutputDebugString(kErrorPrefix + e.Message());
        }
    }
    // Repainting waits until the documents have been stepped, so one round of repaints shows them
    // at the same moment.
    if (needRepaint) Repaint();
}

void TBaseAnimationThread::Repaint() {
    std::vector<TObject*> docs;
    {
        std::lock_guard<TCriticalSection> g(fDocsLock);
        docs = Docs;
    }
    for (TObject* doc : docs) {
        // Tested before each document, since a repaint may lead to Stop.
        if (fStopping) return;
        if (!IsRegistered(doc)) continue;
        try {
            RepaintDoc(doc);
        } catch (...) {
            // A failed repaint waits for the next one.
        }
    }
}

}  // namespace qmt
