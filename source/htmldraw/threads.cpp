// The worker threads the documents share: the animation thread that steps
// their animations and asks for repaints.
#include "htmldraw.h"
#include <mutex>
#include "htmldraw/internal.h"
#include "rtl/resources.h"
#include "vcl/controls.h"
#include "vcl/messages.h"

namespace qmt {

using namespace qmt::rtl;

namespace {
TAnimationThread* fAnimationThread = nullptr;
std::mutex fAnimationThreadLock;
}  // namespace

bool TAnimationThread::AnimateDoc(TObject* Doc, int32_t StepTime, bool& NeedRepaint) {
    auto* d = dynamic_cast<THtDocument*>(Doc);
    if (!d) return false;
    if (!d->Visible) return true;
    d->Animate(StepTime);
    if (d->NeedRepaint || d->Changed()) {
        NeedRepaint = true;
        return true;
    }
    const bool animating = d->Animations && d->Animations->Count() > 0;
    if (animating || d->Flags.Contains(efHasAnimatedImages)) return true;
    d->SubscribedtoAnimation = false;
    return false;
}

void TAnimationThread::RepaintDoc(TObject* Doc) {
    auto* d = dynamic_cast<THtDocument*>(Doc);
    if (!d || !d->NeedRepaint) return;
    // A library host has its own message loop: its control does the work there.
    if (IsLibrary())
        if (auto* w = dynamic_cast<vcl::TWinControl*>(d->Control.get())) {
            vcl::PostMessage(w->Handle(), HtRepaintMessage, 0, 0);
            return;
        }
    if (d->Changed()) d->CalcStyle(d->Styles.get());
    d->Repaint();
}

TAnimationThread* HtAnimationThread() {
    std::lock_guard<std::mutex> g(fAnimationThreadLock);
    if (!fAnimationThread) fAnimationThread = NewThread<TAnimationThread>();
    return fAnimationThread;
}

void HtUnregisterAnimatedDoc(THtDocument* Doc) {
    std::lock_guard<std::mutex> g(fAnimationThreadLock);
    if (fAnimationThread) fAnimationThread->UnregisterDoc(Doc);
}

void HtDestroyAnimationThread() {
    TAnimationThread* t = nullptr;
    {
        std::lock_guard<std::mutex> g(fAnimationThreadLock);
        t = fAnimationThread;
        fAnimationThread = nullptr;
    }
    if (!t) return;
    // Always joined, in a library host too: an abandoned thread would go on
    // running code that is about to be unloaded.
    t->Stop();
    delete t;
}

}  // namespace qmt
