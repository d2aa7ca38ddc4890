// The `console` object of scripts: log levels, assertions and timers, sent
// to the installed debugger.
#include <chrono>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(THtConsole, TObject)

int64_t THtConsole::GetTicks() {
    // A steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so only differences between two readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void THtConsole::Send(THtConsoleMessageType MessageType, const Variant& Msg) {
    // Without a debugger the message is dropped.
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnConsoleLog(FParser, MessageType, Msg.AsString());
}

void THtConsole::assert_(const Variant& Condition, const Variant& Message) {
    if (Condition.AsBoolean()) return;
    // Sent before the error is raised, since nothing after the throw would reach the debugger.
    Send(cmtError, Message);
    const UString text = (Variant(u"Assertion failed: ") + Message).AsString();
    // With a parser the failure goes through its error handling; a console without one throws the
    // exception itself.
    if (FParser) FParser->RunError(text);
    throw EHtScriptException(text);
}

// A label that is already running keeps its first start time, so a second call does not restart
// the timer.
void THtConsole::time(const UString& Label) { TimeList.try_emplace(Label, GetTicks()); }

// An unknown label is ignored. A timer called load, started at 1500 and ended at 1750, sends
// "load: 250ms". Its entry is removed, so the label can be started again.
void THtConsole::timeend(const UString& Label) {
    const auto it = TimeList.find(Label);
    if (it == TimeList.end()) return;
    const int64_t elapsed = GetTicks() - it->second;
    TimeList.erase(it);
    Send(cmtInfo, Variant(Label + u": " + IntToStr(elapsed) + u"ms"));
}

namespace {

// The text of a console message: always the last argument.
UString MessageArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount) {
    // With three arguments this reads index 2. It needs at least one argument, which the minimum
    // count set at registration asks for.
    return scriptparse::MagicArg(Params, StackTop, AParamCount, AParamCount - 1).AsString();
}

THtConsole* ConsoleSelf(THtScriptParser* Sender) { return As<THtConsole>(scriptparse::MagicSelf(Sender)); }

template <THtConsoleMessageType Type>
QMT_MAGIC(SendMagic) {
    (void)Res;
    ConsoleSelf(Sender)->Send(Type, Variant(MessageArg(Params, StackTop, AParamCount)));
}

QMT_MAGIC(AssertMagic) {
    (void)Res;
    // With a single argument both indexes are 0, so the condition also serves as the message.
    ConsoleSelf(Sender)->assert_(scriptparse::MagicArg(Params, StackTop, AParamCount, 0),
                                 scriptparse::MagicArg(Params, StackTop, AParamCount, AParamCount - 1));
}

QMT_MAGIC(TimeMagic) {
    (void)Res;
    ConsoleSelf(Sender)->time(MessageArg(Params, StackTop, AParamCount));
}

QMT_MAGIC(TimeEndMagic) {
    (void)Res;
    ConsoleSelf(Sender)->timeend(MessageArg(Params, StackTop, AParamCount));
}

}  // namespace

namespace scriptparse {

TScriptClass* RegisterConsoleClass(THtScriptParser* Global) {
    // No constructor routine is given, so the empty constructor text is never parsed.
    TScriptClass* console = Global->RegisterClass(UString(), nullptr, &THtConsole::StaticClass());
    // Any number of arguments: the message is the last one.
    static const struct {
        const char16_t* Name;
        TMagicFunc Func;
        int32_t MinCount;
    } kMethods[] = {
        {u"log", SendMagic<cmtLog>, 1},     {u"info", SendMagic<cmtInfo>, 1}, {u"warn", SendMagic<cmtWarn>, 1},
        {u"error", SendMagic<cmtError>, 1}, {u"assert", AssertMagic, 1},      {u"time", TimeMagic, 1},
        {u"timeend", TimeEndMagic, 1},
    };
    // The count of -1 leaves the number of arguments open, and the minimum is then set on the
    // returned function.
    for (const auto& m : kMethods)
        RegisterMagicMethod(console, m.Name, m.Func, -1, UString(m.Name) + u"(...)")->MinParamCount = m.MinCount;
    return console;
}

}  // namespace scriptparse

}  // namespace qmt
