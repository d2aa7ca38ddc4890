// The object bridge: what a script reaches of a host object by member name
// (registered methods, then the type information's published and public
// properties, methods and fields), elements of arrays and characters of
// strings, and the calls on registered class names. A member access finds
// its target once per class and keeps it in the item.
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

// The target a member name found for one class.
struct THtMemberTarget {
    // The class the other fields were resolved for; null means no successful lookup yet. It is the
    // whole cache key, so an item that alternates between two classes is resolved again at each
    // switch.
    const TClass* LastClass = nullptr;
    // Decides which pointer below is used. A candidate that was rejected during the search can
    // stay behind in another pointer, so test Kind and not the pointers.
    TFuncType Kind = ftFunction;
    TScriptFunc* Func = nullptr;
    const TPropInfo* Prop = nullptr;
    const TFieldInfo* Field = nullptr;
    // Shared, so that a call re-entering the item for another class leaves
    // the running one alive.
    std::shared_ptr<const THtRTTIMethod> Method;
};

// `obj.x += 1` reads and writes through one item, so each way has its own.
struct THtMemberCache {
    THtMemberTarget Read;
    THtMemberTarget Write;
};

// The struct is defined only in this source file, so the delete has to be here, where the type is
// complete.
void THtMemberCacheDeleter::operator()(THtMemberCache* C) const { delete C; }

namespace scriptparse {

// Hands a newly constructed object to the parser. Null and objects the parser already owns are
// skipped, so one object is not entered twice.
void AdoptConstructed(THtScriptParser* P, TObject* O) {
    if (!O || P->OwnsObject(O)) return;
    // With soAutoFreeComponents set, even a component that has an owner goes to the parser.
    if (auto* c = dynamic_cast<TComponent*>(O); c && c->Owner() && !P->Options().Contains(soAutoFreeComponents))
        return;  // its owner frees it
    P->CreateObject(O);
}

}  // namespace scriptparse

namespace {

// The length test comes first so that other names are not lowercased. Case does not matter: "FREE"
// and "Free" both match.
bool IsFree(const UString& Name) { return Name.size() == 4 && LowerCase(Name) == u"free"; }

// A record value as a wrapper the receiving temporary owns.
void StoreResult(TExVariable* T, const TValue& V) {
    auto* w = new THtRecordWrapper;
    w->Wrap(V);
    T->FValue = Object2Variant(w);
    T->IsRecord = true;
}

bool IsRecordType(const TTypeInfo* T) { return T && T->Kind == tkRecord; }

// Accepts a null type, which is what a method without a result has as its result type.
bool IsKind(const TTypeInfo* T, TTypeKind K) { return T && T->Kind == K; }

bool IsStringKind(const TTypeInfo* T) {
    return T && (T->Kind == tkUString || T->Kind == tkString || T->Kind == tkLString || T->Kind == tkWString);
}

// A method's result as scripts hold it, by the result type.
void MethodResult(const TTypeInfo* T, Variant& Res) {
    // A procedure has no result type, and its Res stays as the invoker left it.
    if (!T) return;
    if (T->IsBoolean()) Res = Variant(Res.AsBoolean());
    else if (T == &DateTimeTypeInfo() || T == &DateTypeInfo()) Res = Variant::FromDateTime(Res.AsDateTime());
    else if (T->Kind == tkClass) Res = Object2Variant(Variant2Object(Res));
}

}  // namespace

// --- Prepared methods

QMT_IMPLEMENT_CLASS(THtRTTIMethod, TObject)

THtRTTIMethod::THtRTTIMethod(const TMethodInfo* AMethod)
    : Method(AMethod),
      IsStatic(AMethod->IsStatic()),
      IsConstructor(AMethod->Kind == mkConstructor),
      IsClassMethod(AMethod->Kind == mkClassProcedure || AMethod->Kind == mkClassFunction),
      ParamCount(AMethod->ParamCount()),
      ReturnType(AMethod->ResultType),
      ReturnKind(AMethod->ResultType ? AMethod->ResultType->Kind : tkUnknown) {
    // Dynamic array types count as well as parameters flagged as arrays; one such parameter is
    // enough.
    for (const TParamInfo& p : AMethod->Params)
        HasArrayParam = HasArrayParam || p.Flags.Contains(pfArray) || IsKind(p.ParamType, tkDynArray);
    // These methods must go through the full path of DoInvoke. The short path calls Invoker and
    // never fills Record, so a method with a ValueInvoker would lose its record result there.
    if (IsStatic || AMethod->ValueInvoker) return;
    // The short path for one argument converts it by value, so var and out parameters are
    // excluded.
    const bool plain = AMethod->Params.size() == 1 && !AMethod->Params[0].Flags.Contains(pfVar) &&
                       !AMethod->Params[0].Flags.Contains(pfOut);
    // Chooses the short path from the signature alone. Result kinds not listed here, such as
    // records or sets, get no short path; dates are left out on purpose of the float case, because
    // MethodResult has to turn them into date variants.
    if (ParamCount == 0) {
        if (!ReturnType) SimpleCallerResult = smProc;
        else if (ReturnType->IsBoolean()) SimpleCallerResult = smBoolean;
        else if (ReturnKind == tkInteger) SimpleCallerResult = smInteger;
        else if (ReturnKind == tkInt64) SimpleCallerResult = smInt64;
        else if (ReturnKind == tkUString) SimpleCallerResult = smString;
        else if (ReturnKind == tkClass) SimpleCallerResult = smObject;
        else if (ReturnKind == tkFloat && ReturnType != &DateTimeTypeInfo() && ReturnType != &DateTypeInfo())
            SimpleCallerResult = ReturnType->FloatType == ftSingle     ? smSingle
                                 : ReturnType->FloatType == ftExtended ? smExtended
                                                                       : smDouble;
    } else if (plain && IsKind(AMethod->Params[0].ParamType, tkInteger) && ReturnKind == tkClass) {
        // The shape of an indexed getter, for example a function that takes an integer and returns
        // an object.
        SimpleCallerResult = smIntObject;
    } else if (plain && IsKind(AMethod->Params[0].ParamType, tkUString) && ReturnKind == tkUString) {
        SimpleCallerResult = smStringString;
    }
}

// The short path: no class checks and no set conversion. It reads Args[0] without a size test, so
// the caller must have compared the argument count with ParamCount first, as DoInvoke does.
void THtRTTIMethod::DoSimpleCaller(TObject* Obj, std::vector<Variant>& Args, Variant& Res) const {
    if (SimpleCallerResult == smIntObject) {
        if (Args[0].VarType() != varInteger) Args[0] = Variant(Args[0].AsInteger());
    } else if (SimpleCallerResult == smStringString && Args[0].VarType() != varUString) {
        Args[0] = Variant(Args[0].AsString());
    }
    Res = Method->Invoker(Obj, Args);
    // Only booleans and objects need their variant type put right; numbers and strings pass on as
    // the invoker returned them.
    switch (SimpleCallerResult) {
        case smBoolean: Res = Variant(Res.AsBoolean()); break;
        case smObject: case smIntObject: Res = Object2Variant(Variant2Object(Res)); break;
        default: break;
    }
}

// Calls the method and delivers the result in one of two places: Record for methods with a
// ValueInvoker, Res for the rest. Callers test Record.IsEmpty() to see which one to store. Args is
// converted in place.
void THtRTTIMethod::DoInvoke(THtScriptParser* Sender, TObject* Obj, const TExItem& P, std::vector<Variant>& Args,
                             Variant& Res, TValue& Record) const {
    // Must come before everything else: the code below indexes Args and Method->Params in
    // parallel. Omitted arguments are not filled in here, so the count has to match exactly.
    if (int32_t(Args.size()) != ParamCount)
        Sender->RunErrorFmt(u"Parameter count mismatch for function %s\r\n%s", {*P.MethodName, Method->Declaration()});
    TObject* self = IsStatic ? nullptr : Obj;
    if (SimpleCallerResult != smNone) {
        DoSimpleCaller(self, Args, Res);
        return;
    }
    for (size_t i = 0; i < Args.size(); ++i) {
        const TTypeInfo* t = Method->Params[i].ParamType;
        Variant& a = Args[i];
        if (IsKind(t, tkClass)) {
            // nil arrives as the integer 0 scripts hold it in.
            TObject* o = a.VarType() == varObject ? a.AsObject() : nullptr;
            // Empty, Null and integer 0 all become a null object. A null object also skips the
            // class check, so nil can be passed for a parameter of whatever class.
            if (a.VarType() != varObject && (a.IsEmpty() || a.IsNull() || a.AsInteger() == 0)) a = Object2Variant(nullptr);
            else if (o && t->ClassType && !o->InheritsFrom(t->ClassType))
                Sender->RunErrorFmt(u"Cannot cast %s to %s when calling %s",
                                    {o->ClassName(), t->ClassType->ClassName(), Method->Name});
        } else if (IsKind(t, tkSet) && a.IsArray()) {
            // Scripts write a set as an array of elements, while the invoker takes it as a mask.
            a = scriptparse::SetMask(a);
        } else if (IsStringKind(t) && a.VarType() != varUString && !a.IsEmpty() && !a.IsNull() && !a.IsArray()) {
            // Lets a script pass, say, a number where a string is expected. Empty, Null and arrays
            // are left alone rather than turned into text.
            a = Variant(a.AsString());
        }
    }
    if (Method->ValueInvoker) {
        Record = Method->ValueInvoker(self, Args);
        return;
    }
    Res = Method->Invoker(self, Args);
    MethodResult(ReturnType, Res);
}

// Finds the read target of a member of an object's class, once per class.
static THtMemberCache& CacheOf(const TExItem& Item) {
    // The cache belongs to the compiled item, which is otherwise read-only here.
    if (!Item.MemberCache) const_cast<TExItem&>(Item).MemberCache.reset(new THtMemberCache);
    // Created at the first read or write through the item, so items that never reach a member
    // carry no cache.
    return *Item.MemberCache;
}

// Resolves in a fixed order: methods registered with the parser, then properties, type information
// methods and fields. A registered method therefore hides a host member of the same name.
static THtMemberTarget& ReadTarget(THtScriptParser* P, const TExItem& Item, const TClass* Cls,
                                   std::span<const Variant> Args) {
    const int32_t N = int32_t(Args.size());
    THtMemberTarget& c = CacheOf(Item).Read;
    // The number of arguments is not part of the key because it is fixed for an item. The argument
    // types can change between calls, which CallMethod handles for overloaded methods.
    if (c.LastClass == Cls) return c;
    c = THtMemberTarget();
    const UString& name = *Item.MethodName;
    if ((c.Func = P->FindMethod(Cls, name)) != nullptr) {
        c.Kind = ftMethod;
    } else if (N == 0 && (c.Prop = GetPropInfo(Cls, name)) != nullptr && c.Prop->IsReadable()) {
        c.Kind = ftPropertyInfo;
    } else if (N > 0 && (c.Prop = name == u"[" ? GetDefaultIndexedProperty(Cls) : FindIndexedProperty(Cls, name))) {
        // The name "[" stands for indexing the object itself, as in obj[3], and selects the
        // default indexed property; obj.Items[3] looks up Items by name.
        c.Kind = ftRttiProperty;
    } else if (N == 0 && (c.Prop = FindProperty(Cls, name)) != nullptr) {
        c.Kind = ftRttiProperty;
    } else if (const TMethodInfo* m = rtl::FindMethod(Cls, name, Args)) {
        c.Method = std::make_shared<THtRTTIMethod>(m);
        c.Kind = ftHtMethod;
    } else if ((c.Field = FindField(Cls, name)) != nullptr) {
        c.Kind = ftRTTIField;
    } else {
        P->RunErrorFmt(u"Method %s not found in class %s", {name, Cls->ClassName()});
    }
    // Set last, so a search that ends in the error above leaves LastClass null and the next call
    // searches again.
    c.LastClass = Cls;
    return c;
}

// Replaces the target and its arguments on the stack with the result. With RunStackCount 7 and two
// arguments, the target is slot 4 and the arguments are 5 and 6; the result goes to slot 4 and the
// count becomes 5. On a class name there is no target slot, so the result goes to slot 5 and the
// count becomes 6.
void TScriptExpression::CallMethod(const TExItem& P) {
    const int32_t n = P.ParamCount;
    const UString& name = *P.MethodName;
    // On a class name: constructors and class methods; no target below the arguments.
    const int32_t target = P.ScriptClass ? RunStackCount - n : RunStackCount - 1 - n;
    // FBase is the lowest slot this expression may use; going below it would consume values of an
    // enclosing one.
    if (target < FBase) fParser->RunError(u"Error in expression");
    // The values are copied out of the slots, so the slots can be cleared before the result is
    // stored. An empty slot gives an Empty variant.
    std::vector<Variant> args(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        if (TExVariable* a = RunStack[size_t(RunStackCount - n + i)]) args[size_t(i)] = a->GetValue();
    if (TScriptClass* sc = P.ScriptClass) {
        if (TScriptFunc* f = sc->Methods->FindProc(name)) {
            // Only constructors need the permission, and a class marked ScriptSafe is exempt. The
            // check has to precede the call, before an object exists.
            if (f->IsConstructor && !sc->ScriptSafe) fParser->CheckPermission(spCreateObjects, sc->Declaration + u"." + f->Name());
            CallFunction(f, n);
            return;
        }
        const TMethodInfo* m = sc->ClassPtr ? rtl::FindMethod(sc->ClassPtr, name, args) : nullptr;
        // There is no instance to call on, so only methods that work without one are accepted.
        if (!m || !m->IsStatic()) fParser->RunErrorFmt(u"Method %s not found in class %s", {name, sc->Declaration});
        if (m->Kind == mkConstructor && !sc->ScriptSafe)
            fParser->CheckPermission(spCreateObjects, sc->Declaration + u"." + m->Name);
        TValue record;
        Variant res;
        THtRTTIMethod(m).DoInvoke(fParser, nullptr, P, args, res, record);
        if (m->Kind == mkConstructor) scriptparse::AdoptConstructed(fParser, Variant2Object(res));
        ClearSlots(target);
        TExVariable* t = CheckIsTemp(target);
        if (!record.IsEmpty()) StoreResult(t, record);
        else t->FValue = std::move(res);
        RunStackCount = target + 1;
        return;
    }
    TExVariable* tv = RunStack[size_t(target)];
    if (tv) tv->DoGetValue();
    const Variant value = tv ? tv->FValue : Variant();
    Variant res;
    TValue record;
    if (value.IsArray()) {
        if (n < 1) fParser->RunError(u"Array index expected");
        // The last argument is the index, both here and when SetProperty stores an element.
        res = value.Element(args.back().AsInteger());
        if (res.VarType() == varOleStr) res = Variant(res.AsString());
    } else if (VarIsStr(value)) {
        const UString s = value.AsString();
        // Other members of strings belong to the string helper.
        if (name != u"[") {
            if (!scriptparse::CallValueHelper(fParser, name, value, std::span<const Variant>(args.data(), size_t(n)),
                                              res))
                fParser->RunError(u"No type info for helper");
        } else {
            const int32_t i = n > 0 ? args[0].AsInteger() : 0;
            // Characters count from 1: for "abc", index 1 gives "a" and 4 is an error. A missing
            // index is taken as 0 and fails the same way.
            if (i < 1 || size_t(i) > s.size()) fParser->RunErrorFmt(u"Index %d out of bounds", {i});
            res = Variant(UString(1, s[size_t(i - 1)]));
        }
    } else if (value.VarType() == varObject) {
        TObject* o = value.AsObject();
        if (!o) fParser->RunError(u"Object is nul");
        if (auto* w = dynamic_cast<THtRecordWrapper*>(o)) {
            if (!w->GetField(name, res))
                fParser->RunErrorFmt(u"Method %s not found in class %s", {name, w->TypeInfo() ? w->TypeInfo()->Name : UString(u"record")});
        } else if (IsFree(name) && n == 0 && !fParser->FindMethod(o->ClassType(), name)) {
            fParser->FreeObject(o);
            // A variable that held the object becomes null, so the script does not keep a dangling
            // reference. A temporary needs no such reset, as it is cleared below.
            if (tv && !tv->IsTemp()) tv->SetNull();
        } else {
            THtMemberTarget& c = ReadTarget(fParser, P, o->ClassType(), args);
            switch (c.Kind) {
                case ftMethod: {
                    c.Func->ObjectPtr = o;
                    c.Func->Run(fParser, RunStack, RunStackCount - 1, n, res);
                    if (c.Func->IsDestructor && tv && !tv->IsTemp()) tv->SetNull();
                    break;
                }
                case ftPropertyInfo: case ftRttiProperty:
                    // Indexed properties receive only the first index. Records are read as TValue,
                    // so that StoreResult can wrap them for the script.
                    if (c.Prop->IsIndexed()) res = c.Prop->GetIndexed(o, args[0]);
                    else if (IsRecordType(c.Prop->Type)) record = c.Prop->GetTValue(o);
                    else res = c.Prop->GetValue(o);
                    break;
                case ftRTTIField:
                    if (IsRecordType(c.Field->Type)) record = c.Field->GetTValue(o);
                    else res = c.Field->GetValue(o);
                    break;
                default: {
                    // Overloads follow the arguments: another call of the item may need another one.
                    if (!c.Method->Method->Accepts(args))
                        if (const TMethodInfo* m = rtl::FindMethod(o->ClassType(), name, args); m != c.Method->Method)
                            c.Method = std::make_shared<THtRTTIMethod>(m);
                    const std::shared_ptr<const THtRTTIMethod> method = c.Method;
                    method->DoInvoke(fParser, o, P, args, res, record);
                    // A constructor can also be reached through an instance; its result is adopted
                    // as in a call on the class name.
                    if (method->IsConstructor) scriptparse::AdoptConstructed(fParser, Variant2Object(res));
                }
            }
        }
    } else if (IsFree(name) && n == 0 && value.VarType() == varInteger && value.IntegerValue() == 0) {
        // nil.Free does nothing
    } else if (scriptparse::CallValueHelper(fParser, name, value, std::span<const Variant>(args.data(), size_t(n)),
                                            res)) {
        // a method of a number
    } else {
        fParser->RunErrorFmt(u"Object instance expected. Method: %s", {name});
    }
    ClearSlots(target);
    TExVariable* t = CheckIsTemp(target);
    if (!record.IsEmpty()) StoreResult(t, record);
    else t->FValue = std::move(res);
    RunStackCount = target + 1;
}

// Stores AssignVar in a member or element. The stack holds the target and then the indexes, as for
// CallMethod, but the new value is not on it.
void TScriptExpression::SetProperty(const TExItem& P) {
    const int32_t n = P.ParamCount;
    const UString& name = *P.MethodName;
    const int32_t target = RunStackCount - 1 - n;
    if (target < FBase || P.ScriptClass) fParser->RunError(u"Variable or property expected");
    TExVariable* tv = RunStack[size_t(target)];
    if (tv) tv->DoGetValue();
    std::vector<Variant> args(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        if (TExVariable* a = RunStack[size_t(RunStackCount - n + i)]) args[size_t(i)] = a->GetValue();
    Variant v = AssignVar;
    if (fAssignOperation != eoNone) {
        // `obj.Count += 1`: the member's value now, combined, then stored.
        const int32_t saved = RunStackCount;
        // Duplicates the target and indexes on top of the stack, because CallMethod consumes what
        // it reads and the originals are still needed for the store. With target 4 and one index,
        // saved is 6: slots 4 and 5 are copied to 6 and 7, the count becomes 8, and CallMethod
        // leaves the current value in slot 6.
        for (int32_t i = target; i < saved; ++i) RunStack[size_t(saved + i - target)] = RunStack[size_t(i)];
        RunStackCount = saved + (saved - target);
        const int32_t base = FBase;
        // Raised so that the read cannot reach below the copies; put back straight after it.
        FBase = saved;
        CallMethod(P);
        FBase = base;
        const Variant cur = RunStack[size_t(saved)]->FValue;
        ClearSlots(saved);
        switch (fAssignOperation) {
            case eoPlus: v = scriptparse::ScriptSum(fParser, cur, v); break;
            // The current value is the left operand: 10 with `-= 3` gives 7.
            case eoMinus: v = cur - v; break;
            case eoMul: v = cur * v; break;
            case eoDiv: v = cur / v; break;
            default: break;
        }
    }
    const Variant value = tv ? tv->FValue : Variant();
    if (value.IsArray()) {
        if (n < 1) fParser->RunError(u"Array index expected");
        // Changes the variable's own FValue, since value is only a copy, and DoSetValue then
        // passes the changed array on. tv cannot be null here: a null slot would have given an
        // Empty variant, not an array.
        tv->FValue.PutElement(args.back().AsInteger(), v);
        tv->DoSetValue();
        return;
    }
    if (value.VarType() != varObject) fParser->RunErrorFmt(u"Object instance expected. Method: %s", {name});
    TObject* o = value.AsObject();
    if (!o) fParser->RunError(u"Object is nul");
    THtMemberTarget& c = CacheOf(P).Write;
    const TClass* cls = o->ClassType();
    // Finds the write target once per class. A registered setter comes first, named after the
    // member with "__set" added, so Caption looks for Caption__set and obj[i] for "[__set".
    // Properties and fields count only if writable; otherwise the search goes on to the next kind.
    if (c.LastClass != cls) {
        c = THtMemberTarget();
        if ((c.Func = fParser->FindMethod(cls, name == u"[" ? UString(u"[__set") : name + u"__set")) != nullptr)
            c.Kind = ftFunction;
        else if (n == 0 && (c.Prop = GetPropInfo(cls, name)) != nullptr && c.Prop->IsWritable())
            c.Kind = ftPropertyInfo;
        else if (n == 0 && (c.Prop = FindProperty(cls, name)) != nullptr && c.Prop->IsWritable())
            c.Kind = ftRttiProperty;
        else if (n > 0 && (c.Prop = name == u"[" ? GetDefaultIndexedProperty(cls) : FindIndexedProperty(cls, name)) &&
                 c.Prop->IsWritable())
            c.Kind = ftRttiProperty;
        else if (n == 0 && (c.Field = FindField(cls, name)) != nullptr && c.Field->IsWritable())
            c.Kind = ftRTTIField;
        else
            fParser->RunErrorFmt(u"Property '%s' not found or is read-only", {name});
        c.LastClass = cls;
    }
    switch (c.Kind) {
        case ftFunction: {
            // The indexes, then the value as the last argument.
            CheckIsTemp(RunStackCount)->FValue = v;
            ++RunStackCount;
            Variant res;
            c.Func->ObjectPtr = o;
            // For `obj.Items[2] := v` the setter gets two arguments, 2 and v, hence n + 1; the
            // value is in the topmost slot.
            c.Func->Run(fParser, RunStack, RunStackCount - 1, n + 1, res);
            break;
        }
        case ftRTTIField: c.Field->SetValue(o, v); break;
        default:
            // Event properties hold a method rather than a plain value, so they have their own way
            // of being set.
            if (c.Prop->IsIndexed()) c.Prop->SetIndexed(o, args[0], v);
            else if (c.Prop->Type && c.Prop->Type->Kind == tkMethod) scriptparse::SetEventProperty(fParser, o, c.Prop, v);
            else c.Prop->SetValue(o, v);
    }
}

}  // namespace qmt
