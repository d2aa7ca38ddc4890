// Registered classes: the script view of a host class, its methods and
// properties registered by declaration texts, enumerations as constants,
// the enumerators for-in loops use, record wrappers, and which objects a
// run may free.
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/stringlist.h"

namespace qmt {

using namespace qmt::rtl;

// --- Methods and properties of a class

TScriptFunc* TScriptClass::RegisterMethod(const UString& ADeclaration, const THtNativeRoutine& Addr,
                                          bool AutoFreeResult) {
    // The pointer r is taken before ownership moves to the table. Reading f->FunName in the same
    // call as f.release() could find f already empty, because the order in which arguments are
    // evaluated is not fixed.
    std::unique_ptr<TScriptFunc> f(fParser->RegisterFunc(ADeclaration, Addr, nullptr, nullptr, false, AutoFreeResult, true));
    f->Owner = fParser;
    TScriptFunc* r = f.get();
    Methods->AddProcedure(r->FunName, f.release());
    return r;
}

// A property becomes up to two ordinary methods: the getter carries the property's own name, the
// setter that name plus __set. For AName Items, PropType string and IndexType integer the texts
// are "Items(index: integer): string" and "Items__set(index: integer; v: string)". A null Getter
// or Setter just leaves that method out.
void TScriptClass::RegisterProperty(const UString& AName, const UString& PropType, const THtNativeRoutine* Getter,
                                    const THtNativeRoutine* Setter, const UString& IndexType, bool IsDefault) {
    // Tested before anything is registered, so a refused default property leaves the method table
    // as it was.
    if (IsDefault && DefaultGetter)
        throw EHtScriptException(Format(u"Class %s already has default property", {Declaration}));
    TScriptFunc* get = nullptr;
    TScriptFunc* set = nullptr;
    if (IndexType.empty()) {
        if (Getter) get = RegisterMethod(AName + u": " + PropType, *Getter, false);
        if (Setter) set = RegisterMethod(AName + u"__set(v: " + PropType + u")", *Setter, false);
    } else {
        if (Getter) get = RegisterMethod(AName + u"(index: " + IndexType + u"): " + PropType, *Getter, false);
        if (Setter) set = RegisterMethod(AName + u"__set(index: " + IndexType + u"; v: " + PropType + u")", *Setter, false);
    }
    // FindMethod hands these two out for the names "[" and "[__set". An accessor that was not
    // given is stored as null, and the lookup then goes on to the ancestors.
    if (IsDefault) {
        DefaultGetter = get;
        DefaultSetter = set;
    }
}

// --- Constructors and class methods from the type information

namespace {

// The script type code of a parameter or result of a described method.
uint16_t TypeCodeOf(const TTypeInfo* T) {
    // A method without a result has no type, which gives code 0.
    if (!T) return 0;
    switch (T->Kind) {
        case tkChar: return 17;
        case tkWChar: return 18;
        case tkFloat:
            switch (T->FloatType) {
                case ftSingle: return 4;
                case ftExtended: return 10;
                case ftCurr: return 6;
                default: return 5;
            }
        case tkString: return 256;
        case tkLString: case tkWString: return 8;
        case tkUString: return 258;
        case tkClass: return 22;
        case tkVariant: return 12;
        case tkArray: case tkDynArray:
            // The 0x2000 bit marks an array and the low 12 bits hold the element's code, 12 when
            // the element type is unknown. An array of tkInt64 gives 0x2000 | 20 = 0x2014. The
            // mask drops the inner array bit, so an array of such arrays also gives 0x2014.
            return uint16_t(0x2000 | (T->ElementType ? TypeCodeOf(T->ElementType) & 0x0FFF : 12));
        case tkRecord: return 36;
        case tkInt64: return 20;
        default: return 3;
    }
}

// Instance methods and destructors are left out because the routine built in GetClassMethods
// invokes without an instance.
bool IsClassLevel(const TMethodInfo& M) {
    return M.Kind == mkConstructor || M.Kind == mkClassProcedure || M.Kind == mkClassFunction;
}

}  // namespace

// Walks from the class up to its ancestors and adds one function for each name not yet in the
// table. The nearest declaration therefore wins over an inherited one, and anything registered by
// hand before this call wins over both.
void TScriptClass::GetClassMethods() {
    if (!ClassPtr) return;
    for (const TClass* c = ClassPtr; c; c = c->ClassParent()) {
        const TClassTypeInfo* info = GetClassInfo(c);
        if (!info) continue;
        for (const TMethodInfo& m : info->DeclaredMethods()) {
            // Records come back as typed values, which the call on the class name wraps.
            if (!IsClassLevel(m) || m.Visibility < mvPublic || TypeCodeOf(m.ResultType) == 36 ||
                int32_t(m.Params.size()) > MaxScriptParams)
                continue;
            // An entry already there keeps its routine and parameters and only borrows a
            // declaration text if it has none. Further overloads of a name end here too; the
            // routine below chooses among them at call time.
            if (TScriptFunc* existing = Methods->FindProc(LowerCase(m.Name))) {
                if (existing->Declaration.empty()) existing->Declaration = m.Declaration();
                continue;
            }
            auto f = std::make_unique<TScriptFunc>(true);
            f->SetName(m.Name);
            // The registered class, not the ancestor c that declares the method. A set ClassPtr is
            // also what GetDeclarations uses to tell class methods from instance methods.
            f->ClassPtr = ClassPtr;
            f->Owner = fParser;
            f->IsConstructor = m.Kind == mkConstructor;
            f->AutoFreeResult = f->IsConstructor;
            // The counts come from the first overload found. The test against MaxScriptParams
            // above keeps the loop's writes to f->Params within that limit.
            f->ParamCount = f->MinParamCount = int32_t(m.Params.size());
            for (size_t i = 0; i < m.Params.size(); ++i) {
                TFuncParam& p = f->Params[i];
                p.Name = m.Params[i].Name;
                p.ParamType = TypeCodeOf(m.Params[i].ParamType);
                // An open array parameter gets the array bit on top of its element code, so code 3
                // becomes 0x2003.
                if (m.Params[i].Flags.Contains(pfArray)) p.ParamType |= 0x2000;
                // Runs after the array bit is set, so an open array of objects (0x2016) does not
                // match 22 and gets no ParamClass.
                if (p.ParamType == 22 && m.Params[i].ParamType->ClassType)
                    p.ParamClass = fParser->ClassList->FindClass(m.Params[i].ParamType->ClassType->ClassName());
                p.VarFlag = m.Params[i].Flags.Contains(pfVar) || m.Params[i].Flags.Contains(pfOut);
            }
            f->ResultType = f->IsConstructor ? uint16_t(22) : TypeCodeOf(m.ResultType);
            f->Declaration = m.Declaration();
            auto routine = std::make_shared<THtNativeRoutine>();
            routine->ResultCode = f->ResultType;
            // The routine captures these raw pointers, so the class and its method descriptions
            // must live at least as long as the function does.
            const TClass* cls = ClassPtr;
            const TMethodInfo* first = &m;
            const size_t count = m.Params.size();
            // Overloads of the name are told apart by the arguments, as on a call
            // the type information resolves.
            routine->Call = [cls, first, count](TObject*, Variant* Args, Variant& Res) {
                std::span<Variant> args(Args, count);
                // A script may pass 0 or an empty value where an object is expected. It is turned
                // into a null object before the lookup, so that overloads are matched against an
                // object argument and not a number. The parameter kinds are those of the first
                // overload.
                for (size_t i = 0; i < count; ++i)
                    if (first->Params[i].ParamType->Kind == tkClass && Args[i].VarType() != varObject &&
                        Args[i].AsInteger() == 0)
                        Args[i] = Object2Variant(nullptr);
                const TMethodInfo* m = rtl::FindMethod(cls, first->Name, args);
                // If no overload fits the arguments, the first one is invoked with them. The
                // instance is null, since only constructors and class methods get here.
                Res = (m ? m : first)->Invoke(nullptr, args);
            };
            f->Native = std::move(routine);
            f->Prepare();
            // Copied out first, since f.release() might otherwise run before the name is read.
            const UString key = f->FunName;
            Methods->AddProcedure(key, f.release());
        }
    }
}

// --- Registration on the parser

namespace scriptparse {

// Returns the existing view when the name is already registered for the same class, in which case
// AConstructor and ConstPtr are ignored. The same name for a different class is an error.
TScriptClass* AddClassView(THtScriptParser* P, const UString& Name, const UString& AConstructor,
                           const THtNativeRoutine* ConstPtr, const TClass* AClass) {
    if (TScriptClass* c = P->ClassList->FindClass(Name)) {
        if (c->ClassPtr != AClass) throw EHtScriptException(Format(u"Class %s already registered", {Name}));
        return c;
    }
    auto c = std::make_unique<TScriptClass>(Name, P);
    c->ClassPtr = AClass;
    if (ConstPtr) {
        // Without ConstPtr the text in AConstructor is never read, and the constructors come from
        // the type information alone.
        std::unique_ptr<TScriptFunc> f(P->RegisterFunc(AConstructor, *ConstPtr, nullptr, AClass, false, true, false));
        f->ResultType = varObject;
        f->IsConstructor = true;
        f->Owner = P;
        f->Prepare();
        const UString key = f->FunName;
        c->Methods->AddProcedure(key, f.release());
    }
    TScriptClass* r = c.get();
    P->ClassList->AddClass(Name, c.release());
    // Must come last. The view is already in the class list, so a parameter of the class's own
    // type can be resolved by name, and a constructor registered above is already in Methods, so
    // it is kept and not replaced.
    r->GetClassMethods();
    return r;
}

}  // namespace scriptparse

// AClass must not be null, as the view takes its name from it.
TScriptClass* THtScriptParser::RegisterClass(const UString& AConstructor, const THtNativeRoutine* ConstPtr,
                                             const TClass* AClass) {
    return scriptparse::AddClassView(this, AClass->ClassName(), AConstructor, ConstPtr, AClass);
}

TScriptClass* THtScriptParser::RegisterControlClass(const THtNativeRoutine* ConstPtr, const TClass* AClass) {
    return RegisterClass(u"Create(AOwner: TObject)", ConstPtr, AClass);
}

// Each name becomes a constant holding its position, so three names give 0, 1 and 2. A type that
// is not an enumeration is ignored without an error; 32 names are accepted and 33 are reported.
void THtScriptParser::RegisterEnum(const TTypeInfo* EnumClass) {
    if (!EnumClass || EnumClass->Kind != tkEnumeration || !EnumClass->EnumType) return;
    const TEnumInfo& e = *EnumClass->EnumType;
    if (e.Count() > 32) Tokenizer->Error(u"Enums of more than 32 elements are not supported");
    for (int32_t i = 0; i < e.Count(); ++i) RegisterConst(e.Names[size_t(i)], Variant(i));
}

// Searches from AClass upwards, so a method of a derived class hides one of the same name in an
// ancestor. The walk stops before TObject, so a view registered for TObject itself is not
// consulted here.
TScriptFunc* THtScriptParser::FindMethod(const TClass* AClass, const UString& Name) const {
    const THtScriptParser* lib = fScriptGlobal ? static_cast<const THtScriptParser*>(fScriptGlobal) : this;
    for (const TClass* c = AClass; c && c != &TObject::StaticClass(); c = c->ClassParent()) {
        TScriptClass* sc = lib->ClassList->FindbyClass(c);
        // The parser's own view of a class is used only when the global parser has none for it. If
        // the global one exists but lacks the name, the search moves on to the ancestor.
        if (!sc && lib != this) sc = ClassList->FindbyClass(c);
        if (!sc) continue;
        if (Name == u"[") {
            if (sc->DefaultGetter) return sc->DefaultGetter;
        } else if (Name == u"[__set") {
            if (sc->DefaultSetter) return sc->DefaultSetter;
        } else if (TScriptFunc* f = sc->Methods->FindProc(Name)) {
            return f;
        }
    }
    return nullptr;
}

// --- Enumerators

namespace {

// Next steps the index before comparing, so GetCurrent may be called only after a Next that
// returned true. The count is read anew on each step, so items appended during the loop are
// visited too. The list is borrowed and must outlive the enumerator.
class TStringListEnumerator : public THtScriptEnumerator {
public:
    explicit TStringListEnumerator(TObject* Instance) : fList(As<TStrings>(Instance)) {}
    bool Next() override { return ++fIndex < fList->Count(); }
    void GetCurrent(Variant& Value) override { Value = Variant(fList->Strings(fIndex)); }

private:
    TStrings* fList;
};

class TListEnumerator : public THtScriptEnumerator {
public:
    explicit TListEnumerator(TObject* Instance) : fList(As<TList>(Instance)) {}
    bool Next() override { return ++fIndex < fList->Count(); }
    // The list stores untyped pointers, so this enumerator suits only lists whose items are all
    // TObject instances.
    void GetCurrent(Variant& Value) override { Value = Object2Variant(static_cast<TObject*>(fList->Items(fIndex))); }

private:
    TList* fList;
};

class TNodesEnumerator : public THtScriptEnumerator {
public:
    explicit TNodesEnumerator(TObject* Instance) : fNode(As<THtNode>(Instance)) {}
    bool Next() override { return ++fIndex < fNode->Count(); }
    void GetCurrent(Variant& Value) override { Value = Object2Variant(fNode->GetNode(fIndex)); }

private:
    THtNode* fNode;
};

class TNodeListEnumerator : public THtScriptEnumerator {
public:
    explicit TNodeListEnumerator(TObject* Instance) : fNode(As<THtNodeList>(Instance)) {}
    bool Next() override { return ++fIndex < fNode->GetCount(); }
    void GetCurrent(Variant& Value) override { Value = Object2Variant(fNode->GetNode(fIndex)); }

private:
    THtNodeList* fNode;
};

template <class E>
class TEnumeratorClass : public THtScriptEnumeratorClass {
public:
    // The caller receives a newly allocated enumerator and has to free it.
    THtScriptEnumerator* Create(TObject* Instance) const override { return new E(Instance); }
};

// These factories hold no state of their own, so one constant object of each serves every class
// view that points to it, and its address stays valid until the program ends.
const TEnumeratorClass<TStringListEnumerator> kStringsEnumerator;
const TEnumeratorClass<TListEnumerator> kListEnumerator;
const TEnumeratorClass<TNodesEnumerator> kNodesEnumerator;
const TEnumeratorClass<TNodeListEnumerator> kNodeListEnumerator;

}  // namespace

QMT_IMPLEMENT_CLASS(THtScriptEnumerator, TObject)

THtScriptEnumerator* THtScriptParser::FindEnumerator(TObject* Obj) const {
    if (!Obj) return nullptr;
    const THtScriptParser* lib = fScriptGlobal ? static_cast<const THtScriptParser*>(fScriptGlobal) : this;
    // The nearest class with an enumerator wins. A view without one does not end the search, so a
    // derived class uses its ancestor's enumerator. Null means that nothing up to TObject offers
    // one.
    for (const TClass* c = Obj->ClassType(); c && c != &TObject::StaticClass(); c = c->ClassParent())
        if (TScriptClass* sc = lib->ClassList->FindbyClass(c); sc && sc->EnumeratorClass)
            return sc->EnumeratorClass->Create(Obj);
    return nullptr;
}

namespace scriptparse {

const THtScriptEnumeratorClass* StringsEnumeratorClass() { return &kStringsEnumerator; }
const THtScriptEnumeratorClass* ListEnumeratorClass() { return &kListEnumerator; }
const THtScriptEnumeratorClass* NodesEnumeratorClass() { return &kNodesEnumerator; }
const THtScriptEnumeratorClass* NodeListEnumeratorClass() { return &kNodeListEnumerator; }

}  // namespace scriptparse

// --- Objects a run owns

bool THtScriptParser::OwnsObject(TObject* A) const { return A && ScriptObjects->IndexOf(A) >= 0; }

namespace {

// The engine's own objects that scripts hold (parsers, functions, classes,
// exceptions) belong to their tables; freeing one would pull them from under
// the run.
bool IsEngineObject(TObject* A) {
    return Is<THtScriptParser>(A) || Is<THtConsole>(A) || Is<THtAsync>(A) || Is<TScriptFunc>(A) || Is<TScriptClass>(A) || Is<THtScriptExceptionObject>(A) ||
           Is<TExVariable>(A) || Is<TScriptExpression>(A) || Is<TScriptStatement>(A);
}

}  // namespace

// An ordinary object the run owns can always be freed, and one it does not own only with
// spCreateObjects. Engine objects are refused even with that permission, except a parser or
// console that the run owns.
void THtScriptParser::FreeObject(TObject* A) {
    if (!A) return;
    const bool owned = OwnsObject(A);
    // A parser or console the script made is its own to free.
    const bool engine = IsEngineObject(A) && !(owned && (Is<THtScriptParser>(A) || Is<THtConsole>(A)));
    // Nothing further down guards the delete, so RunErrorFmt has to leave by an exception.
    if (engine || (!owned && !fPermissions.Contains(spCreateObjects)))
        RunErrorFmt(u"%s is not allowed in this script", {A->ClassName() + u".Free"});
    // Taken out of the list before the delete, so that the list does not keep a pointer to a freed
    // object and free it a second time.
    if (owned) ScriptObjects->Extract(A);
    delete A;
}

// --- Record wrappers

void THtRecordWrapper::Wrap(const TValue& V) {
    const TTypeInfo* t = V.Type();
    // A type with a Clone routine is copied, so the wrapper holds a record of its own. Empty
    // values and types without Clone are stored as given.
    FData = t && t->Clone && !V.IsEmpty() ? TValue(t, t->Clone(V.Data())) : V;
}

// Returns false, leaving Res untouched, when the wrapped value is not a record or has no field of
// that name.
bool THtRecordWrapper::GetField(const UString& Name, Variant& Res) const {
    const TTypeInfo* t = FData.Type();
    if (!t || !t->Record) return false;
    const TRecordFieldInfo* f = t->Record->FindField(Name);
    if (!f) return false;
    Res = f->GetValue(FData.Data());
    return true;
}

}  // namespace qmt
