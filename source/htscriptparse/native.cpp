// Native routine calls: the caller a registered routine gets, the general
// caller that brings every script value into the declared parameter type,
// the fast paths for the most frequent signatures, and calls of routines of
// shared libraries declared `external` in a script (C calling convention,
// through libffi).
#include <ffi.h>
#include <mutex>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/dynlib.h"

namespace qmt {

using namespace qmt::rtl;

namespace scriptnative_detail {

// Carries calls from the run stack to C++ routines and to functions of shared libraries, and
// brings the results back. Prepare picks a caller for each function: one of six fast paths when
// the declaration has exactly that shape, otherwise CallNative, with or without array support.
// RunNative is the way in: functions with a DllName pass the permission check, DllEntry and
// CallDllFunc, the others go to the caller Prepare stored, so Prepare has to come first. The
// numbers in the switches are type codes, to which 0x2000 adds the array flag.
TObject* ObjectArg(const Variant& v, const TClass* Wanted) {
    TObject* o = Variant2Object(v);
    // Nil passes and reaches the routine as a null pointer; only an object of the wrong class
    // raises.
    if (o && !o->InheritsFrom(Wanted))
        throw EHtScriptException(Format(u"Cannot cast %s to %s", {o->ClassName(), Wanted->ClassName()}));
    return o;
}

// Stricter than ObjectArg: nil raises as well, since a method needs an instance to run on.
TObject* MemberSelf(TObject* Self, const TClass* Wanted) {
    if (!Self) throw EHtScriptException(UString(u"Object is nul"));
    if (!Self->InheritsFrom(Wanted))
        throw EHtScriptException(Format(u"Cannot cast %s to %s", {Self->ClassName(), Wanted->ClassName()}));
    return Self;
}

}  // namespace scriptnative_detail

namespace scriptparse {

// Whether a routine taking native code Native serves a declared code.
bool NativeServes(uint16_t Native, uint16_t Declared) {
    // A routine taking a Variant serves any declared type. The cases below add the declared types
    // that a given C++ type can stand in for.
    if (Native == Declared || Native == varVariant) return true;
    switch (Native) {
        // The other ordinals of up to 32 bits. Int64, code 20, is left out because its values
        // don't fit.
        case varInteger: return Declared == 2 || Declared == 11 || Declared == 17 || Declared == 18 || Declared == 19;
        case varDouble: return Declared == varDate || Declared == 10;
        case 10: return Declared == varDouble || Declared == varDate;
        case varUString: return Declared == varOleStr;
        default: return false;
    }
}

// Raises when the routine's C++ signature does not fit the declaration.
void CheckNativeRoutine(const TScriptFunc* F, const THtNativeRoutine& R) {
    if (!R.Call) throw EHtScriptException(UString(u"No routine given"));
    // Must come before the loop, which indexes ParamCodes and VarParams by the declared count.
    if (int32_t(R.ParamCodes.size()) != F->ParamCount)
        throw EHtScriptException(Format(u"The routine takes %d parameters, the declaration %d",
                                        {int32_t(R.ParamCodes.size()), F->ParamCount}));
    for (int32_t i = 0; i < F->ParamCount; ++i) {
        const TFuncParam& p = F->Params[size_t(i)];
        // The array flag is masked off, so an array parameter is matched by its element code. The
        // var marks must agree too, as they decide what is written back after the call.
        if (!NativeServes(R.ParamCodes[size_t(i)], p.ParamType & 0x0FFF) || bool(R.VarParams[size_t(i)]) != p.VarFlag)
            throw EHtScriptException(Format(u"Parameter %s does not match the routine", {p.Name}));
    }
    // A routine declared as a procedure may still give a value (constructors do).
    const bool resultFits = F->ResultType == 0 || NativeServes(R.ResultCode, F->ResultType);
    if (!resultFits) throw EHtScriptException(UString(u"The result type does not match the routine"));
}

// Packs an array of element numbers into the bits of one Integer: [0, 2, 5] gives 1 + 4 + 32 = 37.
// The mask of 31 keeps the shift within 32 bits, so 33 sets the same bit as 1. V must be an array.
Variant SetMask(const Variant& V) {
    uint32_t mask = 0;
    for (const Variant& e : V.ArrayElements()) mask |= uint32_t(1) << (uint32_t(e.AsInteger()) & 31u);
    return Variant(int32_t(mask));
}

}  // namespace scriptparse

namespace {

using scriptparse::SetMask;

// Lets scripts pass a character as text or as a number: 'A' and 65 both give 65. Of a longer
// string only the first character counts, and an empty one gives 0.
int32_t CharCode(const Variant& V) {
    if (VarIsStr(V)) {
        const UString s = V.AsString();
        return s.empty() ? 0 : int32_t(s[0]);
    }
    return V.AsInteger();
}

// Empty and Null alike mean that no value was given; the conversions below replace them by the
// zero, nil or empty string of the wanted type.
bool Blank(const Variant& V) { return V.IsEmpty() || V.IsNull(); }

// The value as the routine receives a parameter of that code.
Variant NativeArgument(THtScriptParser* Sender, uint16_t Code, const Variant& Value) {
    const Variant& v = Value;
    if (Code & 0x2000) return v;  // arrays travel as Variant arrays
    switch (Code) {
        // Cut to 16 bits and read as signed, so 40000 arrives as -25536.
        case 2: return Variant(int32_t(int16_t(Blank(v) ? 0 : v.AsInteger())));
        case 3: return Variant(Blank(v) ? 0 : v.AsInteger());
        case 4: case 5: return Variant(Blank(v) ? 0.0 : v.VarType() == varDouble ? v.DoubleValue() : v.AsDouble());
        case 7: return Variant::FromDateTime(Blank(v) ? 0.0 : v.AsDateTime());
        case 10:
            // This code parses text itself, with the default format settings, while codes 4 and 5
            // leave text to AsDouble.
            if (VarIsStr(v)) return Variant(StrToFloat(v.AsString(), DefaultFormatSettings()));
            return Variant(Blank(v) ? 0.0 : v.AsDouble());
        case 11: {
            const int32_t i = Blank(v) ? 0 : v.AsInteger();
            // Drops the sign, so a True stored as -1 arrives as 1. Negating in 64 bits avoids the
            // signed overflow the lowest Integer would cause.
            return Variant(i < 0 ? int32_t(-int64_t(i)) : i);
        }
        case 12: return v;
        case 17: return Variant(Blank(v) ? 0 : CharCode(v) & 0xFF);
        case 18: return Variant(Blank(v) ? 0 : CharCode(v) & 0xFFFF);
        // A LongWord passes unchanged, because values above 2147483647 don't fit the Integer that
        // AsInteger gives.
        case 19: return v.VarType() == varLongWord ? v : Variant(uint32_t(Blank(v) ? 0 : v.AsInteger()));
        case 20: return Variant(Blank(v) ? int64_t(0) : v.AsInt64());
        case 22: return Object2Variant(Blank(v) ? nullptr : Variant2Object(v));
        case 256: return Variant::FromAnsiString(Blank(v) ? std::string() : v.AsAnsiString());
        case 8: case 258: return Variant(Blank(v) ? UString() : v.AsString());
        default: Sender->RunErrorFmt(u"Incorrect function parameter type: %d", {int32_t(Code)});
    }
}

// The routine's result as the declared result type gives it to the script.
void NativeResult(THtScriptParser* Sender, uint16_t Code, Variant& Res) {
    if (Code & 0x2000) return;  // a Variant array as the routine made it
    switch (Code) {
        // A procedure gives 0, whatever the routine left in Res.
        case 0: Res = Variant(int32_t(0)); break;
        case 2: case 3: Res = Variant(Res.AsInteger()); break;
        case 4: case 5: case 10: Res = Variant(Res.AsDouble()); break;
        case 7: Res = Variant::FromDateTime(Res.AsDouble()); break;
        // Only the lowest bit decides: 1 and -1 give True, 2 gives False.
        case 11: Res = Variant((Res.AsInteger() & 1) != 0); break;
        case 12: break;
        case 17: Res = Variant(int32_t(Res.AsInteger() & 0xFF)); break;
        // A char result is a one-character string, also when the routine gives its code.
        case 18: Res = VarIsStr(Res) ? Variant(Res.AsString()) : Variant(char16_t(Res.AsInteger() & 0xFFFF)); break;
        // Read through 64 bits so that values above 2147483647 survive.
        case 19: Res = Variant(uint32_t(Res.AsInt64())); break;
        case 20: Res = Variant(Res.AsInt64()); break;
        case 22: Res = Object2Variant(Variant2Object(Res)); break;
        case 256: Res = Variant::FromAnsiString(Res.AsAnsiString()); break;
        case 258: Res = Variant(Res.AsString()); break;
        default: Sender->RunError(u"Incorrect function result type");
    }
}

// Element codes an array travels in, as parameter and as result; 36 is
// "array of const".
bool ArrayParamSupported(uint16_t Element) {
    switch (Element) {
        case 3: case 4: case 5: case 12: case 17: case 18: case 20: case 22: case 36: case 258: return true;
        default: return false;
    }
}

// Narrower than for parameters: char arrays and "array of const" can be passed in but not given
// back.
bool ArrayResultSupported(uint16_t Element) {
    return Element != 18 && Element != 36 && ArrayParamSupported(Element);
}

[[noreturn]] void ArrayTypeNotSupported(THtScriptParser* Sender, uint16_t Element) {
    Sender->RunErrorFmt(u"Array type %s not supported", {IntToStr(int32_t(Element))});
}

// An array argument with its elements in the element type (lower bound 0).
Variant NativeArray(THtScriptParser* Sender, uint16_t Element, const Variant& V) {
    if (!ArrayParamSupported(Element)) ArrayTypeNotSupported(Sender, Element);
    std::vector<Variant> items;
    // Converts one element. For "array of const" integers are brought to 32 bits and
    // floating-point or currency values to Double, while anything else is kept; the other element
    // types use the same conversion as a single parameter.
    auto add = [&](const Variant& e) {
        // "array of const" reads as an array of objects: values that are no
        // objects travel as they are.
        if (Element == 22 && e.VarType() != varObject) items.push_back(e);
        else if (Element != 36) items.push_back(NativeArgument(Sender, Element, e));
        else if (e.VarType() == varInteger || e.VarType() == varInt64) items.emplace_back(e.AsInteger());
        else if (e.VarType() == varSingle || e.VarType() == varDouble || e.VarType() == varCurrency)
            items.emplace_back(e.AsDouble());
        else items.push_back(e);
    };
    if (V.IsArray()) {
        items.reserve(V.ArrayElements().size());
        for (const Variant& e : V.ArrayElements()) add(e);
    } else if (!Blank(V)) {
        // A lone value where an array is declared becomes an array of one; a blank one leaves the
        // array empty.
        add(V);
    }
    return VarArrayOf(std::span<const Variant>(items));
}

// The routine's array result in the declared element type.
void NativeArrayResult(THtScriptParser* Sender, uint16_t Element, Variant& Res) {
    // A routine that set no array still gives the script an array, an empty one.
    if (!Res.IsArray()) {
        Res = VarArrayOf(std::span<const Variant>());
        return;
    }
    const std::span<const Variant> elements = Res.ArrayElements();
    if (Element == 17) {
        // Bytes go into a typed byte array, not an array of variants. Without elements the bounds
        // are 0 to -1, which is an empty array.
        Variant bytes = VarArrayCreate({0, int32_t(elements.size()) - 1}, varByte);
        for (size_t i = 0; i < elements.size(); ++i)
            bytes.PutElement(int32_t(i), Variant(uint8_t(elements[i].AsInteger())));
        // The elements span looks into Res, so Res may be replaced only after the last element has
        // been copied. The same holds at the end of this function.
        Res = std::move(bytes);
        return;
    }
    std::vector<Variant> items;
    items.reserve(elements.size());
    for (const Variant& e : elements) {
        Variant v = Element == 12 ? e : NativeArgument(Sender, Element, e);
        items.push_back(std::move(v));
    }
    Res = VarArrayOf(std::span<const Variant>(items));
}

// Has the variable fetch its value, so that FValue can be read straight afterwards. A null slot is
// returned as null, which ArgValue then turns into Empty.
TExVariable* Argument(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t i) {
    TExVariable* v = Params[size_t(StackTop - AParamCount + 1 + i)];
    if (v) v->DoGetValue();
    return v;
}

// Gives a reference and not a copy, so the result follows any later change of the variable. All
// missing arguments share one Empty value.
const Variant& ArgValue(TExVariable* v) {
    static const Variant empty;
    return v ? v->FValue : empty;
}

// A Double argument of the fast callers, zero when blank.
double DoubleArg(const Variant& v) {
    return v.VarType() == varDouble ? v.DoubleValue() : Blank(v) ? 0.0 : v.AsDouble();
}

}  // namespace

// Works from the declaration and Native as they stand, so it has to run again when either changes.
void TScriptFunc::Prepare() {
    bool arrays = ResultType & 0x2000, vars = false;
    for (int32_t i = 0; i < ParamCount; ++i) {
        // One array among the parameters, or as the result, is enough to need the caller with
        // array support.
        arrays = arrays || (Params[size_t(i)].ParamType & 0x2000);
        vars = vars || Params[size_t(i)].VarFlag;
    }
    PascalCaller = arrays ? &TScriptFunc::CallPascalFuncRTTI : &TScriptFunc::CallPascalFunc;
    // The general caller is already stored at this point. What is listed here needs work the fast
    // callers leave out: array conversion, an object to call on, adopting a new object, or writing
    // back var parameters.
    if (arrays || ClassPtr || IsConstructor || IsDestructor || IsMethod || vars || !Native) return;
    const THtNativeRoutine& n = *Native;
    // Asks for the very same codes, not for types that merely serve as in NativeServes: a function
    // taking a date, code 7, never gets the path for Double, code 5.
    auto sig = [&](std::initializer_list<uint16_t> params, uint16_t result) {
        if (ResultType != result || ParamCount != int32_t(params.size())) return false;
        int32_t i = 0;
        for (uint16_t p : params)
            if (Params[size_t(i++)].ParamType != p) return false;
        return true;
    };
    // Both halves matter: the routine must offer a function pointer of that shape and the
    // declaration must have it too. A function from string to string, {258} to 258, gets CP_S_S.
    if (n.FastEE && sig({10}, 10)) PascalCaller = &TScriptFunc::CP_E_E;
    else if (n.FastIS && sig({3}, 258)) PascalCaller = &TScriptFunc::CP_I_S;
    else if (n.FastSS && sig({258}, 258)) PascalCaller = &TScriptFunc::CP_S_S;
    else if (n.FastSSI && sig({258, 258}, 3)) PascalCaller = &TScriptFunc::CP_SS_I;
    else if (n.FastDI && sig({5}, 3)) PascalCaller = &TScriptFunc::CP_D_I;
    else if (n.FastDD && sig({5}, 5)) PascalCaller = &TScriptFunc::CP_D_D;
}

namespace {

// The calls both callers make: the arguments prepared by their codes (arrays
// element by element when Arrays), the routine, var parameters written back,
// a constructed object adopted by the run.
void CallNative(TScriptFunc* F, bool Arrays, THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                int32_t AParamCount, Variant& Res) {
    if (!F->Native) Sender->RunErrorFmt(u"Function %s not found", {F->Name()});
    // The converted values live here during the call. A routine changes a var parameter in this
    // array first, and the loop after the call copies it to the script's variable.
    std::array<Variant, MaxScriptParams> args;
    for (int32_t i = 0; i < F->ParamCount; ++i) {
        const TFuncParam& prm = F->Params[size_t(i)];
        // Tested before the index becomes a size_t: StackTop 0 with three arguments would put the
        // first one in slot -2.
        if (i < AParamCount && StackTop - AParamCount + 1 + i < 0)
            Sender->RunErrorFmt(u"Not enough parameters in stack when calling function %s", {F->Name()});
        // Parameters the call left out take their declared defaults.
        const Variant& v = i < AParamCount ? ArgValue(Argument(Params, StackTop, AParamCount, i)) : prm.DefaultValue;
        if (Arrays && (prm.ParamType & 0x2000)) args[size_t(i)] = NativeArray(Sender, prm.ParamType & 0x0FFF, v);
        else args[size_t(i)] = NativeArgument(Sender, prm.ParamType, v.IsArray() && !(prm.ParamType & 0x2000) ? SetMask(v) : v);
    }
    // Checked ahead of the call, so a routine whose result could not be handed over never runs.
    if (Arrays && (F->ResultType & 0x2000) && !ArrayResultSupported(F->ResultType & 0x0FFF))
        ArrayTypeNotSupported(Sender, F->ResultType & 0x0FFF);
    F->Native->Call(F->ObjectPtr, args.data(), Res);
    // Stops at the arguments really passed, since a default has no variable to write to.
    for (int32_t i = 0; i < F->ParamCount && i < AParamCount; ++i)
        if (F->Params[size_t(i)].VarFlag)
            if (TExVariable* a = Params[size_t(StackTop - AParamCount + 1 + i)]) a->SetValue(args[size_t(i)]);
    // Constructors return before the result conversion: their declared result type may be 0, and
    // NativeResult would then replace the new object by the number 0.
    if (F->IsConstructor) {
        TObject* o = Variant2Object(Res);
        Res = Object2Variant(o);
        // Only a function marked AutoFreeResult has its object adopted by the run.
        if (o && F->AutoFreeResult) scriptparse::AdoptConstructed(Sender, o);
        return;
    }
    if (!Arrays) {
        NativeResult(Sender, F->ResultType, Res);
        return;
    }
    // The mask keeps the array flag, so an array of code 3 appears as 0x2003, matches no case and
    // reaches the default branch, while a plain 3 goes to NativeResult.
    switch (F->ResultType & 0x2FFF) {
        case 2: case 3: case 5: case 7: case 10: case 11: case 12: case 20: case 22: case 256: case 258:
            NativeResult(Sender, F->ResultType, Res);
            break;
        case 6: case 17: case 18: break;  // their Variant value as the routine gave it
        default:
            if (F->ResultType & 0x2000) NativeArrayResult(Sender, F->ResultType & 0x0FFF, Res);
            else Res = Variant(int32_t(0));  // called as a procedure
    }
}

}  // namespace

void TScriptFunc::CallPascalFunc(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                                 int32_t AParamCount, Variant& Res) {
    // No array support is needed, as Prepare stores this caller only when neither parameters nor
    // result carry the array flag.
    CallNative(this, false, Sender, Params, StackTop, AParamCount, Res);
}

void TScriptFunc::CallPascalFuncRTTI(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                                     int32_t AParamCount, Variant& Res) {
    CallNative(this, true, Sender, Params, StackTop, AParamCount, Res);
}

// Like the other fast callers, relies on Prepare having matched both the declaration and the
// pointer it calls, so it neither checks them nor builds an argument array.
void TScriptFunc::CP_E_E(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                         Variant& Res) {
    (void)Sender;
    const Variant& v = ArgValue(Argument(Params, StackTop, AParamCount, 0));
    Res.SetDouble(double(Native->FastEE(Blank(v) ? 0.0L : (long double)v.AsDouble())));
}

void TScriptFunc::CP_I_S(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                         Variant& Res) {
    (void)Sender;
    const Variant& v = ArgValue(Argument(Params, StackTop, AParamCount, 0));
    Res = Variant(Native->FastIS(Blank(v) ? 0 : v.AsInteger()));
}

void TScriptFunc::CP_S_S(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                         Variant& Res) {
    (void)Sender;
    const Variant& v = ArgValue(Argument(Params, StackTop, AParamCount, 0));
    // A wide string needs no conversion; blanks become an empty string and other types go through
    // AsString.
    Res = Variant(Native->FastSS(v.VarType() == varUString ? v.UStringValue() : Blank(v) ? UString() : v.AsString()));
}

void TScriptFunc::CP_SS_I(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                          Variant& Res) {
    (void)Sender;
    TExVariable* a = AParamCount > 0 ? Argument(Params, StackTop, AParamCount, 0) : nullptr;
    TExVariable* b = AParamCount > 1 ? Argument(Params, StackTop, AParamCount, 1) : nullptr;
    // An argument left out or a null slot takes the declared default. Reading the member needs
    // this-> because the run stack passed in has the same name.
    const Variant& va = a ? a->FValue : this->Params[0].DefaultValue;
    const Variant& vb = b ? b->FValue : this->Params[1].DefaultValue;
    // Two wide strings need no conversion and finish here; the slower part below deals with Null,
    // blanks and other types.
    if (va.VarType() == varUString && vb.VarType() == varUString) {
        Res.SetInteger(Native->FastSSI(va.UStringValue(), vb.UStringValue()));
        return;
    }
    // A variable holding Null becomes the empty string it stands for.
    if (a && a->FValue.IsNull()) a->SetValue(Variant(UString()));
    if (b && b->FValue.IsNull()) b->SetValue(Variant(UString()));
    const Variant& xa = a ? a->FValue : this->Params[0].DefaultValue;
    const Variant& xb = b ? b->FValue : this->Params[1].DefaultValue;
    Res.SetInteger(Native->FastSSI(Blank(xa) ? UString() : xa.AsString(), Blank(xb) ? UString() : xb.AsString()));
}

void TScriptFunc::CP_D_I(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                         Variant& Res) {
    (void)Sender;
    const Variant& v = ArgValue(Argument(Params, StackTop, AParamCount, 0));
    // DoubleArg reads a Double directly and turns a blank into 0.
    Res.SetInteger(Native->FastDI(DoubleArg(v)));
}

void TScriptFunc::CP_D_D(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                         Variant& Res) {
    (void)Sender;
    const Variant& v = ArgValue(Argument(Params, StackTop, AParamCount, 0));
    Res.SetDouble(Native->FastDD(DoubleArg(v)));
}

// --- Shared-library routines

namespace {

// Loading a module and finding its entry happen once, whichever thread calls first.
std::mutex& DllLock() {
    static std::mutex m;
    return m;
}

}  // namespace

// Finds the function's address once and keeps it, together with the module, in this object. When
// the module loads but the name isn't found, the module stays, so a later call repeats only the
// search for the name.
void* TScriptFunc::DllEntry(THtScriptParser* Sender) {
    // Taken before FuncPtr is read, so no thread sees a lookup half done. The guard also releases
    // the lock when an error is raised below.
    std::lock_guard<std::mutex> lock(DllLock());
    if (FuncPtr) return FuncPtr;
    if (!DllInstance) {
        DllInstance = LoadLibrary(DllName);
        if (!DllInstance) Sender->RunErrorFmt(u"Can't load library '%s'", {DllName});
    }
    // A separate entry name in the declaration wins; without one, the script's own name for the
    // function is looked up.
    const UString& entry = DllFuncName.empty() ? fName : DllFuncName;
    FuncPtr = GetProcAddress(DllInstance, entry);
    if (!FuncPtr) Sender->RunErrorFmt(u"Function '%s' not found in module '%s'", {entry, DllName});
    return FuncPtr;
}

void TScriptFunc::CallDllFunc(void* Func, THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                              int32_t AParamCount, Variant& Res) {
    // libffi wants a type and the address of a value for each parameter. These arrays hold both
    // the values and the lists, so they have to stay in place until ffi_call returns.
    std::array<ffi_type*, MaxScriptParams> types{};
    std::array<void*, MaxScriptParams> values{};
    std::array<int32_t, MaxScriptParams> ints{};
    std::array<const char16_t*, MaxScriptParams> ptrs{};
    std::array<UString, MaxScriptParams> texts;  // alive until the call returns
    for (int32_t i = ParamCount - 1; i >= 0; --i) {
        // The parameter named Params is the run stack and hides the member, hence this->.
        const TFuncParam& prm = this->Params[size_t(i)];
        const Variant& v = i < AParamCount ? ArgValue(Argument(Params, StackTop, AParamCount, i)) : prm.DefaultValue;
        const size_t k = size_t(i);
        switch (prm.ParamType) {
            case 3: case 11: case 17:
                ints[k] = Blank(v) ? 0 : v.AsInteger();
                types[k] = &ffi_type_sint32;
                values[k] = &ints[k];
                break;
            case 2:
                // Cut to 16 bits, then widened with its sign to the full int that the type below
                // announces.
                ints[k] = int32_t(int16_t(Blank(v) ? 0 : v.AsInteger()));
                types[k] = &ffi_type_sint32;
                values[k] = &ints[k];
                break;
            case 8:
                texts[k] = Blank(v) ? UString() : v.AsString();
                // Taken only after the text lies in its final slot, because moving a short string
                // can move its characters. The called function gets a pointer that is good for the
                // length of the call.
                ptrs[k] = texts[k].c_str();
                types[k] = &ffi_type_pointer;
                values[k] = &ptrs[k];
                break;
            default: Sender->RunError(u"Incorrect external function parameter type");
        }
    }
    ffi_type* rtype = nullptr;
    switch (ResultType) {
        case 0: rtype = &ffi_type_void; break;
        case 2: case 3: case 11: rtype = &ffi_type_sint32; break;
        case 22: rtype = &ffi_type_pointer; break;  // a pointer-sized integer, never an object
        default: Sender->RunError(u"Incorrect external function result type");
    }
    ffi_cif cif;
    // The cif keeps pointing at types, which is another reason for that array to outlive the call.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(ParamCount), rtype, types.data()) != FFI_OK)
        Sender->RunError(u"Incorrect external function parameter type");
    // libffi writes a small integer result as a whole ffi_arg, so the buffer must be at least that
    // wide; the union gives room for this and for a pointer.
    union {
        ffi_arg Int;
        void* Ptr;
        uint64_t Pad;
    } r{};
    ffi_call(&cif, FFI_FN(Func), &r, values.data());
    switch (ResultType) {
        case 0: Res = Variant(int32_t(0)); break;
        case 2: Res = Variant(int32_t(uint16_t(r.Int))); break;
        case 3: Res = Variant(int32_t(r.Int)); break;
        // Only the low byte of a Boolean result is looked at, and the script gets it as an Integer
        // from 0 to 255.
        case 11: Res = Variant(int32_t(uint8_t(r.Int))); break;
        // Code 22 is the one type left here; the pointer becomes an Int64, wide enough for an
        // address.
        default: Res = Variant(int64_t(reinterpret_cast<intptr_t>(r.Ptr))); break;
    }
}

void TScriptFunc::RunNative(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount,
                            Variant& Res) {
    if (!DllName.empty()) {
        // Hosts decide whether scripts may reach shared libraries at all.
        THtScriptParser* owner = Owner ? Owner : Sender;
        // Both the parser that owns the function and the one running it need the permission; a
        // function without an owner is judged by the caller alone. The check comes before
        // DllEntry, so a refused call loads no library.
        if (!owner->Permissions().Contains(spExternal) || !Sender->Permissions().Contains(spExternal))
            Sender->RunErrorFmt(u"%s is not allowed in this script", {fName});
        CallDllFunc(DllEntry(Sender), Sender, Stack, StackTop, AParamCount, Res);
        return;
    }
    // Prepare always stores a caller, so a null one means it has not run for this function.
    if (!PascalCaller) Sender->RunErrorFmt(u"Function %s not found", {fName});
    (this->*PascalCaller)(Sender, Stack, StackTop, AParamCount, Res);
}

// Does nothing when the permission is held. What names the refused feature in the message, which
// reads like the one RunNative gives for external functions.
void THtScriptParser::CheckPermission(THtScriptPermission Permission, const UString& What) {
    if (!fPermissions.Contains(Permission)) RunErrorFmt(u"%s is not allowed in this script", {What});
}

}  // namespace qmt
