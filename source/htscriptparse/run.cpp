// How a host runs a script: the main statements, calls of its functions
// with host values, variables and objects handed over, anonymous functions
// made from texts, and the limits that stop a runaway script.
#include <pthread.h>
#include <memory>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::TTemporaryTokenizer;

namespace {

// The lowest address the calling thread's stack may grow to, plus a reserve
// that the deepest native work below a check needs (sanitizer frames are
// large); nil when unknown.
const char* StackFloor() {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    constexpr size_t kReserve = 256 * 1024;
    return size > 2 * kReserve ? static_cast<const char*>(base) + kReserve : nullptr;
}

// Checks of the clock are spread out: one in this many limit checks.
constexpr int32_t kClockEvery = 256;

}  // namespace

// --- Limits

void THtScriptParser::StartLimits() {
    FTimedOut = false;
    FLimitCountdown = kClockEvery;
    FHasDeadline = fTimeLimit > 0;
    if (FHasDeadline) FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeLimit);
    FStackFloor = StackFloor();
}

bool THtScriptParser::IsTimeLimitError(const Exception& E) const {
    (void)E;
    return FTimedOut;
}

void THtScriptParser::CheckDeadline() {
    // Once passed, the limit raises at every later check, so no except or
    // finally part can keep the script going.
    if (!FTimedOut) {
        FLimitCountdown = kClockEvery;
        if (std::chrono::steady_clock::now() < FDeadline) return;
        FTimedOut = true;
    }
    RunError(u"Script time limit exceeded");
}

void THtScriptParser::StackOverflow() { RunError(u"Stack overflow"); }

// --- Running

void THtScriptParser::Run() {
    std::lock_guard lock(RunLock);
    if (!Tree) Parse();
    fHalt.store(false);
    fDebugLastExecutedLine = -1;
    fDebugLastExecutedPos = -1;
    ExceptionLine = 0;
    ExceptionStack.clear();
    ExceptionLineText.clear();
    StartLimits();
    if (HtScriptDebuggerGlobal) {
        HtScriptDebuggerGlobal->CurrentException = nullptr;
        HtScriptDebuggerGlobal->OnRun(this);
    }
    if (Tree) Tree->Run();
    fHalt.store(false);
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnStop(this);
}

Variant THtScriptParser::RunFunction(TScriptFunc* Func, std::initializer_list<Variant> Params) {
    return RunFunction(Func, std::span<const Variant>(Params.begin(), Params.size()));
}

Variant THtScriptParser::RunFunction(TScriptFunc* Func, std::span<const Variant> Params) {
    // var parameters write back into a copy: the caller's values stay.
    std::vector<Variant> args(Params.begin(), Params.end());
    return RunVarFunction(Func, args);
}

Variant THtScriptParser::RunVarFunction(TScriptFunc* Func, std::vector<Variant>& Params) {
    std::lock_guard lock(RunLock);
    ExceptionLine = 0;
    ExceptionStack.clear();
    ExceptionLineText.clear();
    if (DebugStack.empty()) StartLimits();
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnRunFunction(this, Func, Params);
    // The host may free Func once it has run (an event text's function):
    // the parser must not go on pointing into it.
    auto restoreExpression = Finally([this, e = CurrentExpression] { CurrentExpression = e; });
    // One variable per argument; object values stay object values.
    std::vector<std::unique_ptr<TExVariable>> vars;
    TScriptStack stack;
    for (const Variant& p : Params) {
        vars.push_back(std::make_unique<TExVariable>());
        vars.back()->FValue = p;
        stack.push_back(vars.back().get());
    }
    Variant res;
    struct TWriteBack {
        TScriptFunc* F;
        std::vector<Variant>& Params;
        std::vector<std::unique_ptr<TExVariable>>& Vars;
        ~TWriteBack() {
            for (size_t i = 0; i < Params.size() && i < size_t(MaxScriptParams); ++i)
                if (int32_t(i) < F->ParamCount && F->Params[i].VarFlag) Params[i] = Vars[i]->FValue;
        }
    } writeBack{Func, Params, vars};
    Func->Run(this, stack, static_cast<int32_t>(stack.size()) - 1, static_cast<int32_t>(stack.size()), res);
    return res;
}

Variant THtScriptParser::RunFunction(const UString& FuncName, std::initializer_list<Variant> Params) {
    TScriptFunc* f = FindFunction(FuncName);
    if (!f) throw EHtScriptException(Format(u"Function %s not found", {FuncName}));
    return RunFunction(f, Params);
}

Variant THtScriptParser::RunVarFunction(const UString& FuncName, std::vector<Variant>& Params) {
    TScriptFunc* f = FindFunction(FuncName);
    if (!f) throw EHtScriptException(Format(u"Function %s not found", {FuncName}));
    return RunVarFunction(f, Params);
}

Variant THtScriptParser::RunFunctionIfExists(const UString& FuncName, std::initializer_list<Variant> Params) {
    if (!Tree) throw EHtScriptException(UString(u"Script is not parsed"));
    TScriptFunc* f = FindFunction(FuncName);
    return f ? RunFunction(f, Params) : Variant::Null();
}

TScriptFunc* THtScriptParser::CreateAnonymousFunction(const UString& Text, bool AutoFree, const UString& AResultType) {
    const UString head = LowerCase(Trim(Text));
    UString source;
    if (head.starts_with(u"function") || head.starts_with(u"procedure"))
        source = Text;
    else if (!AResultType.empty())
        source = u"function(): " + AResultType + u";begin " + Text + u" end;";
    else
        source = u"function();begin " + Text + u" end;";
    TTemporaryTokenizer temp(this, source);
    temp.Tokenizer()->NextNonSpace();
    TScriptFunc* f = ProcessFuncDeclaration(false, true);
    if (AutoFree) ScriptObjects->Add(f);
    return f;
}

Variant THtScriptParser::Evaluate(const UString& Expression) {
    MainLocalFunc = LocalFunc;
    std::unique_ptr<TScriptFunc> f;
    try {
        f.reset(CreateAnonymousFunction(u"result := " + Expression, false, u"variant"));
    } catch (...) {
        MainLocalFunc = nullptr;
        throw;
    }
    MainLocalFunc = nullptr;
    // No pausing and no debugger exception handling inside.
    struct TRestore {
        THtScriptParser* P;
        TScriptExpression* E;
        THtScriptDebuggerMode Mode;
        ~TRestore() {
            P->CurrentExpression = E;
            P->fDebuggerMode = Mode;
        }
    } restore{this, CurrentExpression, fDebuggerMode};
    fDebuggerMode = sdmDisabled;
    return RunFunction(f.get(), {});
}

// --- Variables and objects

void THtScriptParser::SetVar(const UString& VarName, const Variant& Value) {
    Vars->GetVariable(VarName, true)->SetValue(Value);
}

Variant THtScriptParser::GetVar(const UString& VarName) {
    TExVariable* v = Vars->GetVariable(VarName, false);
    return v ? v->GetValue() : Variant::Null();
}

void THtScriptParser::SetObj(const UString& ObjName, TObject* Value) {
    SetVar(ObjName, Object2Variant(Value));
    if (!Value) return;
    TExVariable* v = Vars->GetVariable(ObjName, false);
    v->SetDataType(varObject);
    TScriptClass* cls = GetClass(Value->ClassName());
    if (!cls) cls = RegisterClass(UString(), nullptr, Value->ClassType());
    v->fDataClass = cls;
}

TObject* THtScriptParser::GetObj(const UString& ObjName) { return Variant2Object(GetVar(ObjName)); }

TObject* THtScriptParser::CreateObject(TObject* A) {
    ScriptObjects->Add(A);
    return A;
}

}  // namespace qmt
