// The application object and its message loop: posted messages, paints,
// then the work other threads queued for the main thread.
#pragma once
#include <atomic>
#include "controls.h"
#include "rtl/object.h"

namespace qmt::vcl {

// A top-level window; the components it owns are what a form file describes.
class TForm : public TWinControl {
    QMT_DECLARE_CLASS(TForm)
public:
    explicit TForm(rtl::TComponent* AOwner) : TWinControl(AOwner) {}
};

class TApplication : public rtl::TObject {
    QMT_DECLARE_CLASS(TApplication)
public:
    // Delivers what is pending now: the posted messages in order, one
    // WM_PAINT per invalid window, then the calls queued for the main thread
    // (rtl::CheckSynchronize). Main thread only.
    void ProcessMessages();
    // Waits for something to do (a post, an invalid window, queued work,
    // Terminate) unless something is pending, then processes it.
    void HandleMessage();
    // HandleMessage until Terminate.
    void Run();
    // Any thread: ends Run and wakes a waiting HandleMessage.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }

private:
    // True when anything ran.
    bool ProcessPending();
    std::atomic<bool> FTerminated{false};
};

// The one application object, made on first use.
TApplication* Application();

// Registers TForm in the type information.
void RegisterFormClasses();

}  // namespace qmt::vcl
