/*
 * Runs the main loop: each pass delivers messages, then runs queued calls, and waits when neither
 * had work.
 */
#include "forms.h"
#include "messages.h"
#include "rtl/threads.h"
#include "rtl/typinfo.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TApplication, rtl::TObject)
QMT_IMPLEMENT_CLASS(TForm, TWinControl)

void RegisterFormClasses() {
    rtl::RegisterClassType<TForm>()
        .Public()
        .Constructor<rtl::TComponent*>("Create", {"AOwner"})
        .Published()
        .Property("Caption", &TForm::Caption, &TForm::SetCaption)
        .Property("Color", &TForm::Color, &TForm::SetColor)
        .Property("Font", &TForm::Font, &TForm::SetFont);
}

TApplication* Application() {
    static TApplication app;
    return &app;
}

bool TApplication::ProcessPending() {
    // Both steps run before the results are combined; joining the calls with || would skip the
    // queued work whenever a message was delivered.
    const bool delivered = DeliverMessages();
    const bool synchronized = rtl::CheckSynchronize();
    return delivered || synchronized;
}

void TApplication::ProcessMessages() { ProcessPending(); }

void TApplication::HandleMessage() {
    // Returns before waiting if termination was requested.
    if (ProcessPending() || Terminated()) return;
    WaitMessage();
    ProcessPending();
}

void TApplication::Run() {
    while (!Terminated()) HandleMessage();
}

void TApplication::Terminate() {
    // The flag is set before the wake, so the woken loop sees it.
    FTerminated.store(true);
    WakeMessageLoop();
}

}  // namespace qmt::vcl
