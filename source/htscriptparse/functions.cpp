// Calling a function: the debug stack, the dispatch by kind, and the call
// frame of a script function. A function has one set of locals; an inner
// activation of the same function saves the outer one's values and puts
// them back when it ends.
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The empty value of a parameter type, for a missing or Null argument.
Variant EmptyOfType(uint16_t Type, const Variant& V) {
    switch (Type) {
        case varInteger: return Variant(0);
        case varSingle: case varDouble: return Variant(0.0);
        case varDate: return Variant::FromDateTime(0);
        case varOleStr: return Variant::FromOleStr(UString());
        case varString: return Variant::FromAnsiString(std::string());
        case varUString: return Variant(UString());
        default: return V;
    }
}

Variant ConvertedTo(uint16_t Type, const Variant& V) {
    if (V.VarType() == Type) return V;
    switch (Type) {
        case varInteger: case varSingle: case varDouble: case varDate: case varOleStr: case varString:
        case varUString:
            return V.AsType(Type);
        default: return V;
    }
}

// The first value of a result or declared local of a type.
void SetInitialOfType(Variant& V, uint16_t Type) {
    switch (Type) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
        case varInt64: case varUInt64:
            V.SetInteger(0);
            break;
        case varSingle: case varDouble: case 10: V.SetDouble(0.0); break;
        case varOleStr: case varString: case varUString: V = Variant(UString()); break;
        default: V = Variant::Null();
    }
}

}  // namespace

void TScriptFunc::Run(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount,
                      Variant& Res) {
    Sender->CheckCallLimits();
    Sender->DebugStack.push_back(this);
    Sender->DebugLineStack.push_back(Sender->CurrentLine());
    struct TPop {
        THtScriptParser* P;
        ~TPop() {
            P->DebugStack.pop_back();
            P->DebugLineStack.pop_back();
        }
    } pop{Sender};
    try {
        if (MagicFunc) {
            MagicFunc(Sender, Stack, StackTop, AParamCount, Res);
        } else if (!IsExternal) {
            TScriptFunc* saved = Sender->LocalFunc;
            struct TRestore {
                THtScriptParser* P;
                TScriptFunc* F;
                ~TRestore() { P->LocalFunc = F; }
            } restore{Sender, saved};
            Sender->LocalFunc = this;
            CallLocalFunc(Sender, Stack, StackTop, AParamCount, Res);
        } else {
            RunNative(Sender, Stack, StackTop, AParamCount, Res);
        }
    } catch (EHtScriptException& e) {
        if (e.Line == 0 && !e.Sender) {
            e.Line = Sender->CurrentLine();
            e.SourcePos = Sender->CurrentPos();
            e.Sender = Sender;
            if (THtScriptUnit* u = Sender->CurrentUnit()) e.ScriptUnit = u->ScriptUnitName();
        }
        Sender->SaveExceptionStack();
        if (e.LastLineText.empty()) e.LastLineText = Sender->ExceptionLineText;
        if (e.ExceptionStack.empty()) e.ExceptionStack = Sender->ExceptionStack;
        throw;
    } catch (const Exception&) {
        Sender->SaveExceptionStack();
        throw;
    }
}

void TScriptFunc::CallLocalFunc(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount,
                                Variant& Res) {
    (void)Sender;
    TExVariables* locals = LocalVars;
    const int32_t count = locals ? locals->Count() : 0;
    const int32_t first = StackTop - AParamCount + 1;
    const int32_t params = std::max(std::min(ParamCount, count), 0);
    auto bind = [&](int32_t i, Variant& To) {
        const TFuncParam& prm = Params[size_t(i)];
        const Variant* v = &prm.DefaultValue;
        if (i < AParamCount) {
            TExVariable* arg = Stack[size_t(first + i)];
            if (!arg) {
                To = EmptyOfType(prm.ParamType, Variant());
                return;
            }
            arg->DoGetValue();
            v = &arg->FValue;
        }
        if (v->VarType() == prm.ParamType)
            To = *v;
        else if (v->IsEmpty() || v->IsNull())
            To = EmptyOfType(prm.ParamType, *v);
        else
            To = ConvertedTo(prm.ParamType, *v);
    };
    // An inner activation keeps the outer one's values on the function's own
    // stack of saved locals (from From on; below them, from At on, the
    // arguments bound before the outer values were put aside).
    const size_t savedAt = FSavedLocals.size();
    struct TLeave {
        TScriptFunc* F;
        TExVariables* L;
        size_t At;
        size_t From;
        bool Restore = false;
        ~TLeave() {
            --F->RecursionDepth;
            if (Restore)
                for (size_t i = From; i < F->FSavedLocals.size(); ++i)
                    L->GetVar(int32_t(i - From))->FValue = std::move(F->FSavedLocals[i]);
            F->FSavedLocals.resize(At);
        }
    };
    ++RecursionDepth;
    TLeave leave{this, locals, savedAt, savedAt};
    if (RecursionDepth > 1) {
        // An argument that is a variable may be one of the outer values
        // (`f(s, n - 1)` inside f): then the arguments are bound before those
        // are put aside. Temporaries of expressions never are one.
        bool aliased = false;
        for (int32_t i = 0; i < params && i < AParamCount; ++i)
            if (TExVariable* arg = Stack[size_t(first + i)]; arg && !arg->IsTemp()) aliased = true;
        if (aliased) {
            FSavedLocals.resize(savedAt + size_t(params));
            for (int32_t i = 0; i < params; ++i) bind(i, FSavedLocals[savedAt + size_t(i)]);
            leave.From = FSavedLocals.size();
        }
        FSavedLocals.reserve(leave.From + size_t(count));
        for (int32_t i = 0; i < count; ++i) FSavedLocals.push_back(std::move(locals->GetVar(i)->FValue));
        leave.Restore = true;
        for (int32_t i = 0; i < params; ++i) {
            if (aliased)
                locals->GetVar(i)->FValue = std::move(FSavedLocals[savedAt + size_t(i)]);
            else
                bind(i, locals->GetVar(i)->FValue);
        }
    } else {
        for (int32_t i = 0; i < params; ++i) bind(i, locals->GetVar(i)->FValue);
    }
    RunBody(Stack, first, AParamCount, params, count, Res);
}

void TScriptFunc::RunBody(TScriptStack& Stack, int32_t First, int32_t AParamCount, int32_t Bound, int32_t Count,
                          Variant& Res) {
    TExVariables* locals = LocalVars;
    for (int32_t i = Bound; i < Count; ++i) {
        TExVariable* v = locals->GetVar(i);
        const Variant* init = size_t(i) < LocalVarsValues.size() ? &LocalVarsValues[size_t(i)] : nullptr;
        if (init && !init->IsEmpty() && !init->IsNull())
            v->FValue = *init;
        else
            SetInitialOfType(v->FValue, static_cast<uint16_t>(v->DataType()));
    }
    if (fBody) fBody->Run();
    if (ResultType != 0 && ParamCount < Count) Res = locals->GetVar(ParamCount)->FValue;
    for (int32_t i = 0; i < Bound && i < AParamCount; ++i)
        if (Params[size_t(i)].VarFlag)
            if (TExVariable* arg = Stack[size_t(First + i)]) arg->FValue = locals->GetVar(i)->FValue;
}

}  // namespace qmt
