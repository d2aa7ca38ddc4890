// Transitions, key-frame animations and animated images: objects that drive
// one value over a time, the easing curves, and the base of the one thread
// that ticks every document and subscriber.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "htmlcss.h"
#include "rtl/object.h"
#include "rtl/threads.h"
#include "rtl/variant.h"

namespace qmt {

// b + c * ease(t / d) with b = StartValue, c = EndValue - StartValue, d = 100.
float CalcEase(float StartValue, float EndValue, float Percent, TCSSTiming Timing);

class TAbstractAnimation : public rtl::TObject {
public:
    virtual bool Active() const = 0;
    virtual bool NextStep(int32_t StepTime) = 0;
    virtual bool SameProperty(const TAbstractAnimation* A) const = 0;
    virtual bool Same(const TAbstractAnimation* A) const = 0;
    virtual bool IsProperty(const void* Prop) const = 0;
    virtual rtl::Variant TargetValue() const = 0;
    virtual rtl::UString AsString() const { return rtl::UString(); }

    rtl::TObject* Element = nullptr;
    bool NeedRecalc = false;
    bool ChangeStyle = false;
    TCSSTiming Timing = tmEase;
    rtl::TObject* Transition = nullptr;  // owned elsewhere
};

class TAnimatedProperty : public TAbstractAnimation {
public:
    bool Active() const override { return Position != 1; }
    virtual bool StepValue(int32_t AllSteps) = 0;

    int32_t AllTime = 0;  // ms
    int32_t Steps = 0;
    int32_t Delay = 0;  // ms still to wait
    int32_t StartDelay = 0;
    float Position = 0;  // 0 .. 1; 1 is finished
};

using TColorSetter = rtl::TMethod<void(uint32_t)>;
using TFloatSetter = rtl::TMethod<void(float)>;
using TNextFrameProc = rtl::TMethod<bool(int32_t)>;
using THtAnimationProc = rtl::TMethod<void(int32_t)>;

class TAnimatedColor : public TAnimatedProperty {
public:
    void Start(uint32_t AStartValue, uint32_t AEndValue, int32_t ATime, int32_t ADelay, void* AValue);
    bool NextStep(int32_t StepTime) override;
    bool StepValue(int32_t AllSteps) override;
    bool SameProperty(const TAbstractAnimation* A) const override;
    bool Same(const TAbstractAnimation* A) const override;
    bool IsProperty(const void* Prop) const override { return Prop == Value; }
    rtl::Variant TargetValue() const override;
    void SetValue(uint32_t AValue);

    uint32_t StartValue = 0;
    uint32_t EndValue = 0;
    uint32_t* Value = nullptr;
    int32_t TimeSum = 0;
    TColorSetter Setter;
};

class TAnimatedInt : public TAnimatedProperty {
public:
    void Start(int32_t AStartValue, int32_t AEndValue, int32_t ATime, int32_t ADelay, void* AValue);
    bool NextStep(int32_t StepTime) override;
    bool StepValue(int32_t AllSteps) override;
    bool SameProperty(const TAbstractAnimation* A) const override;
    bool Same(const TAbstractAnimation* A) const override;
    bool IsProperty(const void* Prop) const override { return Prop == Value; }
    rtl::Variant TargetValue() const override;

    int32_t StartValue = 0;
    int32_t EndValue = 0;
    int32_t* Value = nullptr;
};

class TAnimatedFloat : public TAnimatedProperty {
public:
    void Start(float AStartValue, float AEndValue, int32_t ATime, int32_t ADelay, void* AValue);
    bool NextStep(int32_t StepTime) override;
    bool StepValue(int32_t AllSteps) override;
    bool SameProperty(const TAbstractAnimation* A) const override;
    bool Same(const TAbstractAnimation* A) const override;
    bool IsProperty(const void* Prop) const override { return Prop == Value; }
    rtl::Variant TargetValue() const override;
    // "from %f to %f, time %d".
    rtl::UString AsString() const override;
    // A value within a hundredth of the range from the end snaps to the end.
    void SetValue(float AValue);

    float StartValue = 0;
    float EndValue = 0;
    int32_t TimeSum = 0;
    float* Value = nullptr;
    TFloatSetter Setter;
};

class TAnimatedImage : public TAbstractAnimation {
public:
    bool Active() const override { return true; }
    bool NextStep(int32_t StepTime) override { return NextFrameProc ? NextFrameProc(StepTime) : false; }
    bool SameProperty(const TAbstractAnimation* A) const override;
    bool Same(const TAbstractAnimation* A) const override { return SameProperty(A); }
    bool IsProperty(const void*) const override { return false; }
    rtl::Variant TargetValue() const override { return rtl::Variant(int32_t(0)); }

    TNextFrameProc NextFrameProc;
};

// Drives the key-frame animation of Element's style (Element is a TStyledHTMLNode).
class TAnimatedElement : public TAbstractAnimation {
public:
    bool Active() const override;
    bool NextStep(int32_t StepTime) override;
    bool SameProperty(const TAbstractAnimation*) const override { return false; }
    bool Same(const TAbstractAnimation* A) const override;
    bool IsProperty(const void*) const override { return false; }
    rtl::Variant TargetValue() const override { return rtl::Variant(int32_t(0)); }

private:
    TCSSAnimation* Animation() const;
};

// The one animation thread, named "HTAnimation". Each pass, after a sleep of
// Step ms, it calls the subscribers on its own thread with the elapsed time.
// Documents are never stepped on this thread: it times the steps and hands
// them to the main thread's queue, where AnimateDoc and RepaintDoc run, so
// styles never change under layout or painting. Register, unregister,
// subscribe and unsubscribe only take a short lock of their own, never one
// that is held while a document or subscriber is called.
class TBaseAnimationThread : public rtl::TThread {
public:
    TBaseAnimationThread();
    // Stops the thread (and drops its queued calls) before the lists go.
    ~TBaseAnimationThread() override;
    void AfterConstruction() override;

    // Main thread: steps one document; false unregisters it.
    virtual bool AnimateDoc(rtl::TObject* Doc, int32_t StepTime, bool& NeedRepaint) = 0;
    virtual void RepaintDoc(rtl::TObject* Doc) = 0;

    void RegisterDoc(rtl::TObject* Doc);
    // Once it returns, the document is not called again from the queue.
    void UnregisterDoc(rtl::TObject* Doc);
    void Subscribe(const THtAnimationProc& Proc);
    // Removes the first subscription of the same code and data; from then on
    // it is not called again (a call already running on the thread ends first).
    void Unsubscribe(const THtAnimationProc& Proc);
    // Terminates and joins the thread and removes its queued calls. Idempotent.
    void Stop();

    int32_t Step = 15;  // ms between passes
    std::atomic<bool> Disabled{false};

protected:
    void Execute() override;
    void TerminatedSet() override { fWake.SetEvent(); }

private:
    // One pass on the thread, Elapsed ms after the previous one.
    void Pass(int32_t Elapsed);
    // The queued half of a pass, on the main thread.
    void AnimateDocs();
    void Repaint();
    bool IsRegistered(rtl::TObject* Doc);

    rtl::TCriticalSection fDocsLock;  // guards Docs
    std::vector<rtl::TObject*> Docs;
    rtl::TCriticalSection fProcsLock;  // guards the requests Subs and Unp
    std::vector<THtAnimationProc> Subs;
    std::vector<THtAnimationProc> Unp;
    std::vector<THtAnimationProc> Procs;  // the thread's own
    std::atomic<int64_t> fPendingTime{0};  // ms not yet handed to the documents
    std::atomic<bool> fQueued{false};      // a call of AnimateDocs waits in the queue
    std::atomic<bool> fStopping{false};
    rtl::TEvent fWake{false, false};
};

// Start-up of the unit; the finalization stops and joins every live thread.
void htmlani_Initialization();
void htmlani_Finalization();
int32_t htmlani_StartupCount();

}  // namespace qmt
