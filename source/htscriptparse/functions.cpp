// Calling a function: the debug stack, the dispatch by kind, and the call
// frame of a script function. A function has one set of locals; an inner
// activation of the same function saves the outer one's values and puts
// them back when it ends.
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::GuardedCall;
using scriptparse::TLocalFuncScope;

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

// V converted to its parameter's type.
[[gnu::noinline]] void BindValue(const TFuncParam& Prm, const Variant& V, Variant& To) {
    if (V.VarType() == Prm.ParamType)
        To = V;
    else if (V.IsEmpty() || V.IsNull())
        To = EmptyOfType(Prm.ParamType, V);
    else
        To = ConvertedTo(Prm.ParamType, V);
}

// Argument I (from First on the stack) converted to its parameter's type,
// or the parameter's default when not given.
[[gnu::noinline]] void BindConverted(const TFuncParam& Prm, const TScriptStack& Stack, int32_t First, int32_t I,
                                     int32_t AParamCount, Variant& To) {
    if (I >= AParamCount) return BindValue(Prm, Prm.DefaultValue, To);
    TExVariable* Arg = Stack[size_t(First + I)];
    if (!Arg) {
        To = EmptyOfType(Prm.ParamType, Variant());
        return;
    }
    Arg->DoGetValue();
    BindValue(Prm, Arg->FValue, To);
}

// The same; an argument that already has the parameter's type, the common
// case, is copied at once.
inline void BindArgument(const TFuncParam& Prm, const TScriptStack& Stack, int32_t First, int32_t I,
                         int32_t AParamCount, Variant& To) {
    if (I < AParamCount) {
        const TExVariable* Arg = Stack[size_t(First + I)];
        if (Arg && !Arg->ReadHooked() && Arg->FValue.VarType() == Prm.ParamType) {
            To = Arg->FValue;
            return;
        }
    }
    BindConverted(Prm, Stack, First, I, AParamCount, To);
}

}  // namespace

// The arguments of a call as the variables on the run stack: a variable may
// be one of the callee's own outer values, and var parameters write back.
struct TScriptFunc::TStackArguments {
    TScriptStack& Stack;
    int32_t First;
    int32_t Count;
    void Bind(const TFuncParam& Prm, int32_t I, Variant& To) const { BindArgument(Prm, Stack, First, I, Count, To); }
    bool MayAlias(int32_t Params) const {
        // Temporaries of expressions never are an outer value.
        for (int32_t i = 0; i < Params && i < Count; ++i)
            if (const TExVariable* arg = Stack[size_t(First + i)]; arg && !arg->IsTemp()) return true;
        return false;
    }
    TExVariable* Variable(int32_t I) const { return I < Count ? Stack[size_t(First + I)] : nullptr; }
};

// The arguments of a call as computed Integers and Booleans: nothing
// aliases, nothing writes back.
struct TScriptFunc::TValueArguments {
    const scriptparse::TFastValue* Values;
    int32_t Count;
    void Bind(const TFuncParam& Prm, int32_t I, Variant& To) const {
        if (I >= Count) return BindValue(Prm, Prm.DefaultValue, To);
        if (Prm.ParamType == varInteger && !Values[I].IsBool) return To.SetInteger(Values[I].V);
        Variant v;
        scriptparse::StoreFast(v, Values[I]);
        BindValue(Prm, v, To);
    }
    bool MayAlias(int32_t) const { return false; }
    TExVariable* Variable(int32_t) const { return nullptr; }
};

void TScriptFunc::PrepareFrame(int32_t Count) {
    // Locals are only ever appended, so the addresses taken stay valid.
    FFrameLocals = LocalVars;
    FFrameCount = Count;
    FFrameParams = std::max(std::min(ParamCount, Count), 0);
    FLocalValues.resize(size_t(Count));
    FInitials.assign(size_t(Count), Variant());
    for (int32_t i = 0; i < Count; ++i) {
        TExVariable* v = LocalVars->GetVar(i);
        FLocalValues[size_t(i)] = &v->FValue;
        const Variant* init = size_t(i) < LocalVarsValues.size() ? &LocalVarsValues[size_t(i)] : nullptr;
        if (init && !init->IsEmpty() && !init->IsNull())
            FInitials[size_t(i)] = *init;
        else
            SetInitialOfType(FInitials[size_t(i)], static_cast<uint16_t>(v->DataType()));
    }
    FHasVarParams = false;
    for (int32_t i = 0; i < std::min(ParamCount, MaxScriptParams); ++i)
        if (Params[size_t(i)].VarFlag) FHasVarParams = true;
    auto* seq = dynamic_cast<TScriptStatementSequence*>(fBody);
    FSingleStatement = seq && seq->List.size() == 1 ? seq->List[0] : nullptr;
}

template <class TArguments>
[[gnu::always_inline]] inline void TScriptFunc::CallLocalFunc(const TArguments& Args, Variant& Res) {
    const int32_t count = LocalVars ? LocalVars->Count() : 0;
    if (FFrameLocals != LocalVars || FFrameCount != count) [[unlikely]]
        PrepareFrame(count);
    const int32_t params = FFrameParams;
    Variant* const* values = FLocalValues.data();
    const Variant* initials = FInitials.data();
    // An inner activation keeps the outer one's values on the function's own
    // stack of saved locals, a frame of Count values from From on (below it,
    // from At on, the arguments bound before the outer values were put
    // aside). The stack keeps its slots for the next calls. The first
    // activation has nothing to put back (Count 0).
    struct TLeave {
        TScriptFunc* F;
        size_t At;
        size_t From = 0;
        int32_t Count = 0;
        ~TLeave() {
            --F->RecursionDepth;
            if (Count > 0) {
                Variant* const* values = F->FLocalValues.data();
                Variant* saved = F->FSavedLocals.data() + From;
                for (int32_t i = 0; i < Count; ++i) *values[i] = std::move(saved[i]);
            }
            F->FSavedTop = At;
        }
    } leave{this, FSavedTop};
    if (RecursionDepth++ == 0) {
        for (int32_t i = 0; i < count; ++i) {
            if (i < params)
                Args.Bind(Params[size_t(i)], i, *values[i]);
            else
                *values[i] = initials[i];
        }
    } else {
        // An argument that is a variable may be one of the outer values
        // (`f(s, n - 1)` inside f): then the arguments are bound before those
        // are put aside.
        const bool aliased = Args.MayAlias(params);
        const size_t from = aliased ? leave.At + size_t(params) : leave.At;
        const size_t top = from + size_t(count);
        if (FSavedLocals.size() < top) FSavedLocals.resize(top);
        FSavedTop = top;
        if (aliased)
            for (int32_t i = 0; i < params; ++i) {
                // A read hook may call this function again and move the stack.
                Variant v;
                Args.Bind(Params[size_t(i)], i, v);
                FSavedLocals[leave.At + size_t(i)] = std::move(v);
            }
        Variant* bound = FSavedLocals.data() + leave.At;
        Variant* saved = FSavedLocals.data() + from;
        // The outer values are put aside before the locals take the new ones;
        // a failing conversion of an argument gives them all back.
        leave.From = from;
        for (int32_t i = 0; i < count; ++i) saved[i] = std::move(*values[i]);
        leave.Count = count;
        for (int32_t i = 0; i < params; ++i) {
            if (aliased)
                *values[i] = std::move(bound[i]);
            else
                Args.Bind(Params[size_t(i)], i, *values[i]);
        }
        for (int32_t i = params; i < count; ++i) *values[i] = initials[i];
    }
    // A body of one statement runs it as its sequence would, without the
    // sequence; then the result and the var parameters go back.
    if (FSingleStatement) {
        if (!FSingleStatement->fParser->Halted()) FSingleStatement->Run();
    } else if (fBody) {
        fBody->Run();
    }
    values = FLocalValues.data();
    if (ResultType != 0 && ParamCount < count) Res = *values[ParamCount];
    if (FHasVarParams)
        for (int32_t i = 0; i < params; ++i)
            if (Params[size_t(i)].VarFlag)
                if (TExVariable* arg = Args.Variable(i)) arg->FValue = *values[i];
}

void TScriptFunc::Run(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount,
                      Variant& Res) {
    GuardedCall(this, Sender, [&] {
        if (MagicFunc) {
            MagicFunc(Sender, Stack, StackTop, AParamCount, Res);
        } else if (!IsExternal) {
            TLocalFuncScope scope(Sender, this);
            CallLocalFunc(TStackArguments{Stack, StackTop - AParamCount + 1, AParamCount}, Res);
        } else {
            RunNative(Sender, Stack, StackTop, AParamCount, Res);
        }
    });
}

bool TScriptFunc::RunValues(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                            Variant& Res) {
    // Without a debugger to show the locals, a function of Integers and
    // Booleans alone runs its compiled form.
    if (!HtScriptDebuggerGlobal && !MagicFunc && !IsExternal &&
        (FIntegerState == 2 || (FIntegerState == 0 && CompileIntegers()))) {
        scriptparse::TFastValue r;
        if (RunIntegers(Sender, Args, AParamCount, r)) {
            scriptparse::StoreFast(Res, r);
            return true;
        }
    }
    return RunGeneral(Sender, Args, AParamCount, Res);
}

bool TScriptFunc::RunGeneral(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                             Variant& Res) {
    if (MagicFunc || IsExternal) return false;
    const int32_t count = LocalVars ? LocalVars->Count() : 0;
    if (FFrameLocals != LocalVars || FFrameCount != count) [[unlikely]]
        PrepareFrame(count);
    if (FHasVarParams) return false;
    GuardedCall(this, Sender, [&] {
        TLocalFuncScope scope(Sender, this);
        CallLocalFunc(TValueArguments{Args, AParamCount}, Res);
    });
    return true;
}

}  // namespace qmt
