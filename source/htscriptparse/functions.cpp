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
Variant InitialOfType(uint16_t Type) {
    switch (Type) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
        case varInt64: case varUInt64:
            return Variant(0);
        case varSingle: case varDouble: case 10: return Variant(0.0);
        case varOleStr: case varString: case varUString: return Variant(UString());
        default: return Variant::Null();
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
    // An inner activation keeps the outer one's values on the function's own
    // stack of saved locals.
    const size_t savedAt = FSavedLocals.size();
    const bool save = RecursionDepth > 0;
    if (save)
        for (int32_t i = 0; i < count; ++i) FSavedLocals.push_back(std::move(locals->GetVar(i)->FValue));
    ++RecursionDepth;
    struct TLeave {
        TScriptFunc* F;
        TExVariables* L;
        size_t At;
        bool Restore;
        ~TLeave() {
            --F->RecursionDepth;
            if (!Restore) return;
            for (size_t i = At; i < F->FSavedLocals.size(); ++i)
                L->GetVar(int32_t(i - At))->FValue = std::move(F->FSavedLocals[i]);
            F->FSavedLocals.resize(At);
        }
    } leave{this, locals, savedAt, save};
    const int32_t first = StackTop - AParamCount + 1;
    const int32_t params = std::min(ParamCount, count);
    for (int32_t i = 0; i < params; ++i) {
        const TFuncParam& prm = Params[size_t(i)];
        Variant v;
        if (i < AParamCount) {
            TExVariable* arg = Stack[size_t(first + i)];
            v = arg ? arg->GetValue() : Variant();
        } else {
            v = prm.DefaultValue;
        }
        if (v.IsEmpty() || v.IsNull())
            v = EmptyOfType(prm.ParamType, v);
        else if (v.VarType() != prm.ParamType)
            v = ConvertedTo(prm.ParamType, v);
        locals->GetVar(i)->FValue = std::move(v);
    }
    for (int32_t i = params; i < count; ++i) {
        TExVariable* v = locals->GetVar(i);
        const Variant* init = size_t(i) < LocalVarsValues.size() ? &LocalVarsValues[size_t(i)] : nullptr;
        if (init && !init->IsEmpty() && !init->IsNull())
            v->FValue = *init;
        else
            v->FValue = InitialOfType(static_cast<uint16_t>(v->DataType()));
    }
    if (fBody) fBody->Run();
    if (ResultType != 0 && ParamCount < count) Res = locals->GetVar(ParamCount)->FValue;
    for (int32_t i = 0; i < params && i < AParamCount; ++i)
        if (Params[size_t(i)].VarFlag)
            if (TExVariable* arg = Stack[size_t(first + i)]) arg->FValue = locals->GetVar(i)->FValue;
}

}  // namespace qmt
