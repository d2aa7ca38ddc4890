// Helpers shared by the sections of the script engine.
#pragma once
#include <limits>
#include <memory>
#include "htscriptparse.h"

namespace qmt::scriptparse {

inline bool AtReserved(const TScriptTokenizer* T, TReservedType R) {
    return !T->Empty && T->Token.TokenType == ttReserved && T->Token.ReservedType == R;
}

inline bool AtToken(const TScriptTokenizer* T, TScriptTokenType Kind) {
    return !T->Empty && T->Token.TokenType == Kind;
}

// An Integer or Boolean value of the fast paths. Trivial on purpose: the
// fast stack is written before it is read, and clearing it would cost more
// than the evaluation.
struct TFastValue {
    int32_t V;
    bool IsBool;
};

[[gnu::always_inline]] inline void StoreFast(rtl::Variant& v, const TFastValue& x) {
    if (x.IsBool)
        v.SetBoolean(x.V != 0);
    else
        v.SetInteger(x.V);
}

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

[[gnu::always_inline]] inline bool FastValueOf(const rtl::Variant& v, TFastValue& r) {
    if (v.VarType() == rtl::varInteger) {
        r = {v.IntegerValue(), false};
        return true;
    }
    if (v.VarType() == rtl::varBoolean) {
        r = {v.BooleanValue() ? 1 : 0, true};
        return true;
    }
    return false;
}

using scriptparse::StoreFast;

// a Op b with the result the operation's routine gives for two Integers or
// two Booleans; false for other pairs and for the cases the routine widens
// or raises (a zero divisor, the one overflowing quotient).
[[gnu::always_inline]] inline bool FastBinary(TExOperation Op, TFastValue& a, const TFastValue& b) {
    if (!a.IsBool && !b.IsBool) {
        const int32_t x = a.V, y = b.V;
        switch (Op) {
            case eoPlus: a.V = Wrap32(int64_t(x) + y); return true;
            case eoMinus: a.V = Wrap32(int64_t(x) - y); return true;
            case eoMul: a.V = Wrap32(int64_t(x) * y); return true;
            case eoDivInt: case eoMod:
                if (y == 0 || (y == -1 && x == std::numeric_limits<int32_t>::min())) return false;
                a.V = Op == eoMod ? x % y : x / y;
                return true;
            case eoEq: a = {x == y, true}; return true;
            case eoNotEQ: a = {x != y, true}; return true;
            case eoAbove: a = {x > y, true}; return true;
            case eoAboveEq: a = {x >= y, true}; return true;
            case eoLess: a = {x < y, true}; return true;
            case eoLessEq: a = {x <= y, true}; return true;
            default: return false;
        }
    }
    if (a.IsBool && b.IsBool) {
        switch (Op) {
            case eoAnd: a.V = a.V && b.V; return true;
            case eoOr: a.V = a.V || b.V; return true;
            case eoXor: a.V = a.V != b.V; return true;
            default: return false;
        }
    }
    return false;
}

[[gnu::always_inline]] inline bool FastUnary(TExOperation Op, TFastValue& a) {
    if (Op == eoNot && a.IsBool) {
        a.V = !a.V;
        return true;
    }
    if (Op == eoUnarMinus && !a.IsBool && a.V != std::numeric_limits<int32_t>::min()) {
        a.V = -a.V;
        return true;
    }
    return false;
}

// The longest string a script may build (characters).
constexpr size_t MaxScriptStringLength = size_t(1) << 26;

// a + b as the script's `+` adds two values that need no fast path.
rtl::Variant ScriptSum(THtScriptParser* P, const rtl::Variant& a, const rtl::Variant& b);
// Appends b to the string a in place, within the length limit.
void AppendScriptString(THtScriptParser* P, rtl::Variant& a, const rtl::Variant& b);

// Raises (for "Error registering function %s: %s") when the routine's C++
// signature does not serve the declaration.
void CheckNativeRoutine(const TScriptFunc* F, const THtNativeRoutine& R);
// A set given as the array of its elements: the bit of each (element and 31).
rtl::Variant SetMask(const rtl::Variant& V);

// [a, b, c]: a Variant array with one element per argument.
void MakeArray(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, rtl::Variant& Res);
// The script view of AClass under Name, with its constructor when given;
// "Class %s already registered" for another class under the same name.
TScriptClass* AddClassView(THtScriptParser* P, const UString& Name, const UString& AConstructor,
                           const THtNativeRoutine* ConstPtr, const rtl::TClass* AClass);
// The enumerators of for-in loops over string lists, lists, a node's
// children and node lists.
const THtScriptEnumeratorClass* StringsEnumeratorClass();
const THtScriptEnumeratorClass* ListEnumeratorClass();
const THtScriptEnumeratorClass* NodesEnumeratorClass();
const THtScriptEnumeratorClass* NodeListEnumeratorClass();
// The signature of a magic routine, for their definitions.
#define QMT_MAGIC(Name)                                                                                          \
    void Name(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, \
              ::qmt::rtl::Variant& Res)
// The value of the I-th argument (0-based) of a magic call; Empty past the last.
inline rtl::Variant MagicArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    if (I >= AParamCount) return rtl::Variant();
    TExVariable* v = Params[size_t(StackTop - AParamCount + 1 + I)];
    return v ? v->GetValue() : rtl::Variant();
}
// The instance a magic method was called on; "Object instance expected"
// without one.
inline rtl::TObject* MagicSelf(THtScriptParser* Sender) {
    rtl::TObject* o = Sender->DebugStack.empty() ? nullptr : Sender->DebugStack.back()->ObjectPtr;
    if (!o) Sender->RunError(u"Object instance expected");
    return o;
}
// A magic routine as a method or constructor of a class.
TScriptFunc* RegisterMagicMethod(TScriptClass* AClass, const UString& AName, TMagicFunc Func, int32_t AParamCount,
                                 const UString& Declaration);
// Native routines of the global library by their declaration texts: global,
// no methods, results not freed by the run.
void RegisterLibraryRoutines(THtScriptParser* Global,
                             std::initializer_list<std::pair<const char16_t*, THtNativeRoutine>> Routines);
// Registers the built-in routines that work on the run stack itself.
void RegisterMagicRoutines(THtScriptParser* Global);
// Registers the class of the parsers' `console` objects.
TScriptClass* RegisterConsoleClass(THtScriptParser* Global);
// Registers Async, SetTimeout and ClearInterval.
void RegisterAsyncRoutines(THtScriptParser* Global);
// Registers the system group: arithmetic, characters, strings, command line.
void RegisterSystemRoutines(THtScriptParser* Global);
// Registers the SysUtils group's string, number and date conversions.
void RegisterSysUtilsRoutines(THtScriptParser* Global);
// Registers the folder routines of the system group (SystemGroup) or the
// file routines of the SysUtils group; all need spFiles.
void RegisterFileRoutines(THtScriptParser* Global, bool SystemGroup);
// Closes the descriptors P's script opened.
void CloseScriptFiles(THtScriptParser* P);
// Registers the Math and DateUtils groups.
void RegisterMathRoutines(THtScriptParser* Global);
void RegisterDateUtilsRoutines(THtScriptParser* Global);
// Registers the routines and classes of the library group.
void RegisterHtRoutines(THtScriptParser* Global);
// The helper of V's type (strings, integers, singles, doubles) for a method
// of a plain value; false when there is none or it does not know the name.
bool CallValueHelper(THtScriptParser* P, const UString& Name, const rtl::Variant& V, std::span<const rtl::Variant> Args,
                     rtl::Variant& Res);
// The parts of S between any of the delimiter characters, as a Variant array from 0.
rtl::Variant SplitByChars(const UString& S, const UString& Delimiters);
// The methods of plain strings, integers, singles and doubles.
bool CallStringHelper(const UString& Name, const rtl::Variant& V, std::span<const rtl::Variant> Args,
                      rtl::Variant& Res);
bool CallIntegerHelper(const UString& Name, const rtl::Variant& V, std::span<const rtl::Variant> Args,
                       rtl::Variant& Res);
bool CallSingleHelper(const UString& Name, const rtl::Variant& V, std::span<const rtl::Variant> Args,
                      rtl::Variant& Res);
bool CallDoubleHelper(const UString& Name, const rtl::Variant& V, std::span<const rtl::Variant> Args,
                      rtl::Variant& Res);
// The methods a helper knows, as declaration texts for completion; empty for
// a helper this library does not define.
struct THtHelperMethod {
    UStringView Name;
    UStringView Declaration;
};
std::span<const THtHelperMethod> HelperMethods(THtScriptHelper Helper);
// The debugger's start-up: breakpoint type information and the visualizers.
void RegisterDebuggerSupport();
void FreeDebuggerSupport();
// Halts P, cancels its timers and waits for its running asynchronous calls.
void StopAsync(THtScriptParser* P);
// A constructed object joins the run's objects (a component with an owner
// stays its owner's unless soAutoFreeComponents).
void AdoptConstructed(THtScriptParser* P, rtl::TObject* O);

// Installs the script function V holds as the handler of an event property
// (Null or nil clears it).
void SetEventProperty(THtScriptParser* P, rtl::TObject* O, const rtl::TPropInfo* Prop, const rtl::Variant& V);

// The frame of every call: the call limits, the debug stacks popped on every
// exit, and an error decorated with where it happened.
template <class TBody>
[[gnu::always_inline]] inline void GuardedCall(TScriptFunc* F, THtScriptParser* Sender, TBody&& Body) {
    Sender->CheckCallLimits();
    Sender->DebugStack.push_back(F);
    Sender->DebugLineStack.push_back(Sender->CurrentLine());
    struct TPop {
        THtScriptParser* P;
        ~TPop() {
            P->DebugStack.pop_back();
            P->DebugLineStack.pop_back();
        }
    } pop{Sender};
    try {
        Body();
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
    } catch (const rtl::Exception&) {
        Sender->SaveExceptionStack();
        throw;
    }
}

// The function whose locals the script reaches, for the time of a call.
struct TLocalFuncScope {
    THtScriptParser* P;
    TScriptFunc* Saved;
    TLocalFuncScope(THtScriptParser* AParser, TScriptFunc* F) : P(AParser), Saved(AParser->LocalFunc) {
        P->LocalFunc = F;
    }
    ~TLocalFuncScope() { P->LocalFunc = Saved; }
};

// Reads another text with a tokenizer of its own; the parser's tokenizer is
// put back on every exit.
class TTemporaryTokenizer {
public:
    TTemporaryTokenizer(THtScriptParser* AParser, const UString& Text)
        : FParser(AParser), FSaved(AParser->Tokenizer), FOwn(std::make_unique<TScriptTokenizer>(Text)) {
        FOwn->fParser = AParser;
        FOwn->ScriptUnit = FSaved ? FSaved->ScriptUnit : nullptr;
        AParser->Tokenizer = FOwn.get();
    }
    ~TTemporaryTokenizer() { FParser->Tokenizer = FSaved; }
    TTemporaryTokenizer(const TTemporaryTokenizer&) = delete;
    TTemporaryTokenizer& operator=(const TTemporaryTokenizer&) = delete;
    TScriptTokenizer* Tokenizer() const { return FOwn.get(); }

private:
    THtScriptParser* FParser;
    TScriptTokenizer* FSaved;
    std::unique_ptr<TScriptTokenizer> FOwn;
};

}  // namespace qmt::scriptparse
