// The `console` object of scripts: log levels, assertions and timers, sent
// to the installed debugger.
#include <chrono>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(THtConsole, TObject)

int64_t THtConsole::GetTicks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void THtConsole::Send(THtConsoleMessageType MessageType, const Variant& Msg) {
    // Without a debugger the message is dropped.
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnConsoleLog(FParser, MessageType, Msg.AsString());
}

void THtConsole::assert_(const Variant& Condition, const Variant& Message) {
    if (Condition.AsBoolean()) return;
    Send(cmtError, Message);
    const UString text = (Variant(u"Assertion failed: ") + Message).AsString();
    if (FParser) FParser->RunError(text);
    throw EHtScriptException(text);
}

void THtConsole::time(const UString& Label) { TimeList.try_emplace(Label, GetTicks()); }

void THtConsole::timeend(const UString& Label) {
    const auto it = TimeList.find(Label);
    if (it == TimeList.end()) return;
    const int64_t elapsed = GetTicks() - it->second;
    TimeList.erase(it);
    Send(cmtInfo, Variant(Label + u": " + IntToStr(elapsed) + u"ms"));
}

namespace scriptparse {

TScriptClass* RegisterConsoleClass(THtScriptParser* Global) {
    RegisterClassType<THtConsole>()
        .Public()
        .Method("log", &THtConsole::log, {"Msg"})
        .Method("info", &THtConsole::info, {"Msg"})
        .Method("warn", &THtConsole::warn, {"Msg"})
        .Method("error", &THtConsole::error, {"Msg"})
        .Method("assert", &THtConsole::assert_, {"Condition", "Message"})
        .Method("time", &THtConsole::time, {"Label"})
        .Method("timeend", &THtConsole::timeend, {"Label"});
    return Global->RegisterClass(UString(), nullptr, &THtConsole::StaticClass());
}

}  // namespace scriptparse

}  // namespace qmt
