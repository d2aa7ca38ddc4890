// The global library object: its groups in the order they are registered,
// the root class and the console, the helpers of plain values, and the
// class and container groups.
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/bits.h"
#include "rtl/collection.h"
#include "rtl/stringlist.h"

namespace qmt {

using namespace qmt::rtl;

namespace scriptparse {

// Fills the global library object with the routines, classes and constants that scripts can use.
// RegisterAll runs the groups in a fixed order, starting with the root class. Most entries bind a
// declaration text to a C++ routine wrapped by HtNative or HtNativeMethod, while magic routines
// read the script stack themselves and are used where the calling parser is needed. Script classes
// get a factory as constructor, then properties, methods and, for some lists, an enumerator for
// for-in loops. ScriptSafe marks the classes that a script may construct without spCreateObjects.
TScriptFunc* RegisterMagicMethod(TScriptClass* AClass, const UString& AName, TMagicFunc Func, int32_t AParamCount,
                                 const UString& Declaration) {
    auto f = std::make_unique<TScriptFunc>(true);
    f->SetName(AName);
    f->Declaration = Declaration;
    f->MagicFunc = Func;
    f->ParamCount = AParamCount;
    // A negative AParamCount stands for any number of arguments, so the minimum becomes 0.
    // Otherwise the minimum equals the count, and no argument is optional.
    f->MinParamCount = AParamCount < 0 ? 0 : AParamCount;
    f->Owner = AClass->fParser;
    // The plain pointer is taken before release empties f. The call below reads FunName through it
    // because C++ does not fix the order in which arguments are evaluated. SetName must have run
    // by then, as FunName is the key.
    TScriptFunc* r = f.get();
    AClass->Methods->AddProcedure(r->FunName, f.release());
    return r;
}

void RegisterLibraryRoutines(THtScriptParser* Global,
                             std::initializer_list<std::pair<const char16_t*, THtNativeRoutine>> Routines) {
    // Routines are registered in the order of the list, and all of them share the same flags. A
    // routine that needs other flags has to call RegisterFunc itself.
    for (const auto& [declaration, routine] : Routines)
        Global->RegisterFunc(declaration, routine, nullptr, nullptr, true, false, false);
}

}  // namespace scriptparse

namespace {

using scriptparse::MagicArg;
using scriptparse::MagicSelf;
using scriptparse::RegisterMagicMethod;

// A constructor that makes the object for the calling run, which owns it.
TScriptFunc* RegisterMagicConstructor(TScriptClass* AClass, const UString& Declaration, TMagicFunc Func,
                                      int32_t AParamCount) {
    // Every constructor made here is called Create. The flag and the object result type are set
    // after registration, which works because the returned pointer is the function now held by the
    // class.
    TScriptFunc* f = RegisterMagicMethod(AClass, u"Create", Func, AParamCount, Declaration);
    f->IsConstructor = true;
    f->ResultType = varObject;
    return f;
}

// Objects are freed by the bridge, which keeps to the run's ownership; the
// method stands in the root class for hints and completion.
QMT_MAGIC(FreeMagic) { (void)Sender, (void)Params, (void)StackTop, (void)AParamCount, (void)Res; }

QMT_MAGIC(NewConsole) {
    (void)Params, (void)StackTop, (void)AParamCount;
    // The console needs the parser that called it, which a plain factory would not receive; hence
    // a magic routine. CreateObject hands the new object to that parser's run.
    Res = Object2Variant(Sender->CreateObject(new THtConsole(Sender)));
}

// The value passes through unchanged; only the declared result type differs, so a script can treat
// a double as a date.
TDateTime DateTimeCast(double V) { return V; }
// These factories only allocate. They keep no reference to the object, so its lifetime is up to
// the caller.
TObject* NewObject() { return new TObject; }
TObject* NewBits() { return new TBits; }
TObject* NewStringList() { return new TStringList; }
TObject* NewList() { return new TList; }
// An owner that is nil or not a component turns into null in the cast, and the component is then
// made without an owner.
TObject* NewComponent(TObject* AOwner) { return new TComponent(dynamic_cast<TComponent*>(AOwner)); }
TObject* NewObjectList() { return new TObjectList(false); }
TObject* NewObjectStack() { return new TObjectStack; }
TObject* NewObjectQueue() { return new TObjectQueue; }
// The class name is fixed to Exception, and the script supplies only the message.
TObject* NewException(const UString& Message) { return new THtScriptExceptionObject(u"Exception", Message); }

// The item class a script names (a registered class of collection items),
// else plain items.
TObject* NewCollection(TObject* ItemClass) {
    // The class stays null when the script passes nil, an object that is not a script class, or a
    // script class whose ClassPtr is not a collection item class.
    const TCollectionItemClass* cls = nullptr;
    if (auto* sc = dynamic_cast<TScriptClass*>(ItemClass))
        cls = dynamic_cast<const TCollectionItemClass*>(sc->ClassPtr);
    return new TCollection(cls);
}

// --- Members of string lists

UString CommaTextOf(TStrings* L) { return L->CommaText(); }
// These wrappers take the list as their first parameter and are bound with HtNativeMethod, which
// makes that parameter the instance. Members that fit as they are get bound directly with
// HtNative.
void SetCommaTextOf(TStrings* L, const UString& S) { L->SetCommaText(S); }
UString TextOf(TStrings* L) { return L->Text(); }
void SetTextOf(TStrings* L, const UString& S) { L->SetText(S); }
int32_t IndexOfObjectOf(TStrings* L, TObject* O) { return L->IndexOfObject(O); }

// Saving and loading reach files: they need spFiles.
QMT_MAGIC(SaveToFileMagic) {
    (void)Res;
    // The permission is checked first, so a script without spFiles is stopped before the instance
    // or the file name is looked at.
    Sender->CheckPermission(spFiles, u"SavetoFile");
    As<TStrings>(MagicSelf(Sender))->SaveToFile(MagicArg(Params, StackTop, AParamCount, 0).AsString());
}

QMT_MAGIC(LoadFromFileMagic) {
    (void)Res;
    Sender->CheckPermission(spFiles, u"LoadfromFile");
    // MagicSelf raises an error when there is no instance, and As then narrows the object to a
    // string list. Argument 0 is the file name; the registration asks for exactly one.
    As<TStrings>(MagicSelf(Sender))->LoadFromFile(MagicArg(Params, StackTop, AParamCount, 0).AsString());
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtScriptGlobal, THtScriptParser)

THtScriptGlobal::THtScriptGlobal() : THtScriptParser(UString()) {}

// Runs once over an empty library. Classes are registered from RegisterInternals on, so the root
// class exists before the string lists, components and containers that descend from it.
void THtScriptGlobal::RegisterAll() {
    // Room for the procedure and class tables is set before the first entry goes in.
    ProcList->SetCapacity(1023);
    ClassList->SetCapacity(63);
    // The library acts as its own global object. This is set before any group registers, so code
    // that looks up fScriptGlobal during registration finds it.
    fScriptGlobal = this;
    RegisterInternals();
    RegisterOrdinalHelpers();
    RegisterMagicFunctions();
    RegisterSystemFunctions();
    RegisterSysUtilsFunctions();
    RegisterClassesFunctions();
    RegisterMathFunctions();
    RegisterDateUtilsFunctions();
    RegisterContainers();
    RegisterHtFunctions();
}

void THtScriptGlobal::RegisterInternals() {
    // This routine collects its arguments into an array. The -1 lets it take any number of them,
    // including none.
    RegisterMagicFunc(u"_createarray", scriptparse::MakeArray, -1, UString());
    scriptparse::RegisterLibraryRoutines(this, {{u"TDateTime(v: double): TDateTime", HtNative(DateTimeCast)}});
    const THtNativeRoutine newObject = HtNative(NewObject);
    // Classes that reach nothing outside the run construct without spCreateObjects.
    fTObject = RegisterClass(u"Create()", &newObject, &TObject::StaticClass());
    fTObject->ScriptSafe = true;
    // The method is kept in fFreeMethod and marked as a destructor, so it can be recognised
    // although its own body does nothing.
    fFreeMethod = RegisterMagicMethod(fTObject, u"free", FreeMagic, 0, u"free()");
    fFreeMethod->IsDestructor = true;
    TScriptClass* console = scriptparse::RegisterConsoleClass(this);
    // RegisterConsoleClass supplies the class without this constructor, so it is added here, on
    // the class just returned.
    RegisterMagicConstructor(console, u"Create()", NewConsole, 0);
    console->ScriptSafe = true;
}

// Methods of plain values are not entered in a table here. Each helper is one function that
// receives the method name and the value, so adding a method means changing the helper, not this
// list.
void THtScriptGlobal::RegisterOrdinalHelpers() {
    StringHelper = scriptparse::CallStringHelper;
    SingleHelper = scriptparse::CallSingleHelper;
    DoubleHelper = scriptparse::CallDoubleHelper;
    IntegerHelper = scriptparse::CallIntegerHelper;
}

void THtScriptGlobal::RegisterMagicFunctions() {
    scriptparse::RegisterMagicRoutines(this);
    scriptparse::RegisterAsyncRoutines(this);
}

void THtScriptGlobal::RegisterSystemFunctions() {
    scriptparse::RegisterSystemRoutines(this);
    // The file routines are split by this flag: true registers the folder routines with the system
    // group, and false, in RegisterSysUtilsFunctions, registers the file routines.
    scriptparse::RegisterFileRoutines(this, true);
}

void THtScriptGlobal::RegisterSysUtilsFunctions() {
    scriptparse::RegisterSysUtilsRoutines(this);
    scriptparse::RegisterFileRoutines(this, false);
    // Scripts raise and handle exceptions as `Exception` objects.
    RegisterClassType<THtScriptExceptionObject>().Public().Field("Message", &THtScriptExceptionObject::Message);
    const THtNativeRoutine newException = HtNative(NewException);
    // The script name is given explicitly because the C++ class is called
    // THtScriptExceptionObject, while scripts use Exception.
    scriptparse::AddClassView(this, u"Exception", u"Create(Message: string)", &newException,
                              &THtScriptExceptionObject::StaticClass())
        ->ScriptSafe = true;
}

void THtScriptGlobal::RegisterClassesFunctions() {
    // The type descriptions of the bit set, collection and list classes are registered before the
    // script classes built on them below.
    RegisterBitsType();
    RegisterCollectionTypes();
    RegisterListTypes();
    const THtNativeRoutine newBits = HtNative(NewBits), newCollection = HtNative(NewCollection),
                           newStringList = HtNative(NewStringList), newList = HtNative(NewList),
                           newComponent = HtNative(NewComponent);
    RegisterClass(u"Create()", &newBits, &TBits::StaticClass())->ScriptSafe = true;
    // ScriptSafe is not set for TCollection, nor for TComponent further down, so constructing
    // either is subject to spCreateObjects.
    RegisterClass(u"Create(ItemClass: TObject)", &newCollection, &TCollection::StaticClass());

    // An abstract list cannot be made: TStrings.Create gives a string list.
    TScriptClass* strings = RegisterClass(u"Create()", &newStringList, &TStrings::StaticClass());
    strings->ScriptSafe = true;
    strings->EnumeratorClass = scriptparse::StringsEnumeratorClass();
    {
        // Each routine gets a name so it can be passed by address. A null setter, as for Names,
        // makes a property read-only, and the type text after the setter is that of the index,
        // empty for a property without one.
        const THtNativeRoutine getComma = HtNativeMethod(CommaTextOf), setComma = HtNativeMethod(SetCommaTextOf),
                               getNames = HtNative(&TStrings::Names), getText = HtNativeMethod(TextOf),
                               setText = HtNativeMethod(SetTextOf), getValues = HtNative(&TStrings::Values),
                               setValues = HtNative(&TStrings::SetValues);
        strings->RegisterProperty(u"Commatext", u"string", &getComma, &setComma, UString(), false);
        strings->RegisterProperty(u"Names", u"string", &getNames, nullptr, u"integer", false);
        strings->RegisterProperty(u"Text", u"string", &getText, &setText, UString(), false);
        strings->RegisterProperty(u"Values", u"string", &getValues, &setValues, u"string", false);
        strings->RegisterMethod(u"Add(const s: string): integer", HtNative(&TStrings::Add), false);
        strings->RegisterMethod(u"AddObject(const s: string; O: TObject): integer", HtNative(&TStrings::AddObject),
                                false);
        strings->RegisterMethod(u"Exchange(Index1, Index2: integer)", HtNative(&TStrings::Exchange), false);
        strings->RegisterMethod(u"InsertObject(Index: Integer; const s: string; Instance: TObject)",
                                HtNative(&TStrings::InsertObject), false);
        strings->RegisterMethod(u"IndexOf(const s: string): integer", HtNative(&TStrings::IndexOf), false);
        strings->RegisterMethod(u"IndexOfName(const Name: string): Integer", HtNative(&TStrings::IndexOfName), false);
        strings->RegisterMethod(u"IndexOfObject(AObject: TObject): Integer", HtNativeMethod(IndexOfObjectOf), false);
        RegisterMagicMethod(strings, u"SavetoFile", SaveToFileMagic, 1, u"SavetoFile(const FileName: string)");
        RegisterMagicMethod(strings, u"LoadfromFile", LoadFromFileMagic, 1, u"LoadfromFile(const FileName: string)");
        // GetValue and SetValue reuse the routines behind the Values property, so both ways of
        // access read and change the same entries.
        strings->RegisterMethod(u"GetValue(const Key: string): string", getValues, false);
        strings->RegisterMethod(u"SetValue(const Key, Value: string)", setValues, false);
    }

    TScriptClass* stringList = RegisterClass(u"Create()", &newStringList, &TStringList::StaticClass());
    stringList->ScriptSafe = true;
    {
        const THtNativeRoutine getSorted = HtNative(&TStringList::Sorted),
                               setSorted = HtNative(&TStringList::SetSorted),
                               getObjects = HtNative(&TStrings::Objects),
                               setObjects = HtNative(&TStrings::SetObjects),
                               getCount = HtNative(&TStrings::Count), getItems = HtNative(&TStrings::Strings),
                               setItems = HtNative(&TStrings::SetStrings);
        stringList->RegisterProperty(u"Sorted", u"boolean", &getSorted, &setSorted, UString(), false);
        stringList->RegisterProperty(u"Objects", u"TObject", &getObjects, &setObjects, u"integer", false);
        stringList->RegisterProperty(u"Count", u"integer", &getCount, nullptr, UString(), false);
        // Items is the one property here registered with true as its last argument, which makes it
        // the default: list[0] means list.Items[0].
        stringList->RegisterProperty(u"Items", u"string", &getItems, &setItems, u"integer", true);
        stringList->RegisterMethod(u"Insert(Index: Integer; const s: string)", HtNative(&TStringList::Insert), false);
        stringList->RegisterMethod(u"Delete(Index: integer)", HtNative(&TStringList::Delete), false);
        stringList->RegisterMethod(u"Sort()", HtNative(&TStringList::Sort), false);
        stringList->RegisterMethod(u"Clear()", HtNative(&TStringList::Clear), false);
    }

    TScriptClass* list = RegisterClass(u"Create()", &newList, &TList::StaticClass());
    // The same enumerator class serves TList here and TObjectList in RegisterContainers.
    list->EnumeratorClass = scriptparse::ListEnumeratorClass();
    list->ScriptSafe = true;
    RegisterClass(u"Create(AOwner: TObject)", &newComponent, &TComponent::StaticClass());

    // The position in this array is the constant's value, so the order must not change: ssShift is
    // 0, ssCtrl is 2 and ssCommand is 9. SetMask turns such elements into bits, so [ssShift,
    // ssCtrl] gives 1 + 4 = 5.
    static const char16_t* const kShiftState[] = {u"ssShift", u"ssAlt",    u"ssCtrl", u"ssLeft", u"ssRight",
                                                  u"ssMiddle", u"ssDouble", u"ssTouch", u"ssPen", u"ssCommand"};
    for (int32_t i = 0; i < int32_t(std::size(kShiftState)); ++i) RegisterConst(kShiftState[i], Variant(i));
}

void THtScriptGlobal::RegisterMathFunctions() { scriptparse::RegisterMathRoutines(this); }

void THtScriptGlobal::RegisterDateUtilsFunctions() { scriptparse::RegisterDateUtilsRoutines(this); }

void THtScriptGlobal::RegisterContainers() {
    // A script's objects belong to its run, which frees them: a list that
    // freed them too would free them twice, so the list only holds them.
    const THtNativeRoutine newObjectList = HtNative(NewObjectList), newObjectStack = HtNative(NewObjectStack),
                           newObjectQueue = HtNative(NewObjectQueue);
    TScriptClass* objectList = RegisterClass(u"Create()", &newObjectList, &TObjectList::StaticClass());
    objectList->ScriptSafe = true;
    objectList->EnumeratorClass = scriptparse::ListEnumeratorClass();
    // Stacks and queues get a constructor but no enumerator, unlike the object list above.
    RegisterClass(u"Create()", &newObjectStack, &TObjectStack::StaticClass())->ScriptSafe = true;
    RegisterClass(u"Create()", &newObjectQueue, &TObjectQueue::StaticClass())->ScriptSafe = true;
}

void THtScriptGlobal::RegisterHtFunctions() { scriptparse::RegisterHtRoutines(this); }

}  // namespace qmt
