// The passcript engine: tokenizer and reserved words, values and variables,
// expressions compiled to postfix items and evaluated on a stack of
// variables, the inline conditional and case forms, and the parser object
// that owns the tables a script is compiled against.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>
#include "htdictionary.h"
#include "htmlpars.h"
#include "rtl/component.h"
#include "rtl/enums.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/lists.h"
#include "rtl/object.h"
#include "rtl/sets.h"
#include "rtl/stringlist.h"
#include "rtl/threads.h"
#include "rtl/types.h"
#include "rtl/typinfo.h"
#include "rtl/ustring.h"
#include "rtl/variant.h"

namespace qmt {

class THtScriptParser;
class THtScriptGlobal;
class THtScriptUnit;
class TScriptExpression;
class TScriptStatement;
class TScriptFunc;
class TScriptClass;
class TExVariable;
class THtBreakpoint;

void htscriptparse_Initialization();
void htscriptparse_Finalization();

// --- Tokens

enum TScriptTokenType : uint8_t {
    ttReserved,
    ttDelimiter,
    ttParamdiv,
    ttAssign,
    ttOperation,
    ttRange,
    ttBool,
    ttBoolOp,
    ttVar,
    ttStr,
    ttNum,
    ttInt,
    ttBracket,
    ttCloseBr,
    ttSquare,
    ttCloseSquare,
    ttFunc,
    ttRef,
    ttAddress,
    ttBoolValue,
    ttVarType,
    ttTypePref,
    ttMethod,
    ttComment,
    ttSpace
};
QMT_ENUM_NAMES(TScriptTokenType, "ttReserved", "ttDelimiter", "ttParamdiv", "ttAssign", "ttOperation", "ttRange",
               "ttBool", "ttBoolOp", "ttVar", "ttStr", "ttNum", "ttInt", "ttBracket", "ttCloseBr", "ttSquare",
               "ttCloseSquare", "ttFunc", "ttRef", "ttAddress", "ttBoolValue", "ttVarType", "ttTypePref", "ttMethod",
               "ttComment", "ttSpace");
using TScriptTokenTypes = rtl::TSet<TScriptTokenType>;

enum TReservedType : uint8_t {
    rtNone,
    rtAbstract,
    rtArray,
    rtClass,
    rtObject,
    rtBegin,
    rtBreak,
    rtCase,
    rtConst,
    rtContinue,
    rtEnd,
    rtExcept,
    rtVar,
    rtExit,
    rtElse,
    rtFor,
    rtFinally,
    rtFunc,
    rtIf,
    rtThen,
    rtTry,
    rtRaise,
    rtProc,
    rtWhile,
    rtTo,
    rtDownto,
    rtDo,
    rtRepeat,
    rtUntil,
    rtOf,
    rtOn,
    rtProgram,
    rtUnit,
    rtUses,
    rtInterface,
    rtImplementation,
    rtInitialization,
    rtExternal,
    rtConstructor,
    rtDestructor,
    rtOverload,
    rtOverride,
    rtPrivate,
    rtProtected,
    rtPublic,
    rtPublished,
    rtVirtual,
    rtStatic,
    rtRecord,
    rtType,
    rtProperty,
    rtParallel
};
QMT_ENUM_NAMES(TReservedType, "rtNone", "rtAbstract", "rtArray", "rtClass", "rtObject", "rtBegin", "rtBreak",
               "rtCase", "rtConst", "rtContinue", "rtEnd", "rtExcept", "rtVar", "rtExit", "rtElse", "rtFor",
               "rtFinally", "rtFunc", "rtIf", "rtThen", "rtTry", "rtRaise", "rtProc", "rtWhile", "rtTo", "rtDownto",
               "rtDo", "rtRepeat", "rtUntil", "rtOf", "rtOn", "rtProgram", "rtUnit", "rtUses", "rtInterface",
               "rtImplementation", "rtInitialization", "rtExternal", "rtConstructor", "rtDestructor", "rtOverload",
               "rtOverride", "rtPrivate", "rtProtected", "rtPublic", "rtPublished", "rtVirtual", "rtStatic",
               "rtRecord", "rtType", "rtProperty", "rtParallel");

enum THtTokenizerParseBlock : uint8_t { tpbMain, tpbInterface, tpbImplementation, tpbInitialization, tpbFinalization };
QMT_ENUM_NAMES(THtTokenizerParseBlock, "tpbMain", "tpbInterface", "tpbImplementation", "tpbInitialization",
               "tpbFinalization");

struct TScriptToken {
    TScriptTokenType TokenType = ttReserved;
    UString Name;          // identifiers folded to lower case (A-Z only); a string's value
    UString OriginalName;  // identifiers as written
    int32_t StartPos = 0;  // 1-based, first character
    int32_t EndPos = 0;    // 1-based, last character
    int32_t Line = 0;
    TReservedType ReservedType = rtNone;
    long double AsNumber = 0;
    int64_t AsInt64 = 0;
};

struct TReservedRec {
    UStringView Name;
    TReservedType RT;
    TScriptTokenType TT;
};
using PReservedRec = const TReservedRec*;
using TReservedArray = std::vector<PReservedRec>;

// The reserved words in search order.
extern const std::array<TReservedRec, 81> ReservedWords;
// Cells by the first two characters of a word, each minus '0'.
constexpr int32_t ReservedIndexSize = 75;
extern TReservedArray ReservedIndex[ReservedIndexSize][ReservedIndexSize];
void BuildReservedIndex();

// Every error of the engine, parse and run time alike.
class EHtScriptException : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtScriptException"; }

    THtScriptParser* Sender = nullptr;
    int32_t SourcePos = 0;
    int32_t Line = 0;
    UString ScriptUnit;
    UString LastLineText;
    UString ExceptionStack;
};

class TScriptTokenizer : public rtl::TObject {
    QMT_DECLARE_CLASS(TScriptTokenizer)
public:
    explicit TScriptTokenizer(const UString& s);
    TScriptTokenizer(const TScriptTokenizer&) = delete;
    TScriptTokenizer& operator=(const TScriptTokenizer&) = delete;

    // The next token into Token; false at the end of the text.
    bool NextToken();
    // The next token that is neither a comment nor a space.
    bool NextNonSpace();
    [[noreturn]] void Error(const UString& Msg);
    [[noreturn]] void ErrorFmt(UStringView Fmt, std::initializer_list<rtl::TVarRec> Args);
    // Formats Fmt with the current token's Name.
    [[noreturn]] void ErrorFmt2(UStringView Fmt);

    TStringParser SP;
    TScriptTokenType LastTokenType = ttReserved;
    THtScriptParser* fParser = nullptr;
    TScriptToken Token;
    TScriptToken LastToken;
    bool Empty = false;
    int32_t Line = 0;
    THtTokenizerParseBlock ParseBlock = tpbMain;
    bool IsTemp = false;
    THtScriptUnit* ScriptUnit = nullptr;

private:
    bool AtEnd() const { return *SP.p == 0; }
    // 1-based position of the scanner.
    int32_t Position() const { return static_cast<int32_t>(SP.p - FStart) + 1; }
    void ReadSpace();
    void ReadIdent();
    void ReadString();
    void ReadComment();
    void ReadNumber();
    void ReadCharCodes();
    void SingleChar(TScriptTokenType AType, bool WithName);

    const UChar* FStart = nullptr;  // the scanner's first character
};

// --- Values

// An object travels as varObject; nil arrives as the integer 0.
rtl::Variant Object2Variant(rtl::TObject* Obj);
rtl::TObject* Variant2Object(const rtl::Variant& V);
rtl::TObject* Variant2ObjectSafe(const rtl::Variant& V);
bool VariantObjectAssigned(const rtl::Variant& V);

using THtGetSetVarEvent = std::function<void(TExVariable* V)>;

// Lets scripts read the fields of a record that a host method returned; a
// variable that receives one owns it.
class THtRecordWrapper : public rtl::TObject {
    QMT_DECLARE_CLASS(THtRecordWrapper)
public:
    // Keeps V's type and a copy of its bytes.
    void Wrap(const rtl::TValue& V);
    // The field of that name (any case) read from the copy; false when the
    // record has none.
    bool GetField(const UString& Name, rtl::Variant& Res) const;
    const rtl::TTypeInfo* TypeInfo() const { return FData.Type(); }

private:
    rtl::TValue FData;
};

class TExVariable : public rtl::TObject {
    QMT_DECLARE_CLASS(TExVariable)
public:
    TExVariable() = default;
    explicit TExVariable(UString AName);
    ~TExVariable() override;
    TExVariable(const TExVariable&) = delete;
    TExVariable& operator=(const TExVariable&) = delete;

    rtl::Variant GetValue();
    rtl::Variant Value() { return GetValue(); }
    // Stores V as the declared type holds it, then runs the write hook.
    void SetValue(const rtl::Variant& V) {
        if (!IsRecord && StoresAsIs(V)) {
            FValue = V;
            DoSetValue();
        } else {
            SetConverted(V);
        }
    }
    // The same, taking V's contents where no conversion is needed.
    void SetValue(rtl::Variant&& V) {
        if (!IsRecord && StoresAsIs(V)) {
            FValue = std::move(V);
            DoSetValue();
        } else {
            SetConverted(V);
        }
    }
    void DoGetVar(rtl::Variant& V);
    // Whether reading the variable runs a host hook (else its value is what it holds).
    bool ReadHooked() const { return !fIsTemp && fOnGetVar && *fOnGetVar; }
    // Runs the read hook only.
    void DoGetValue() {
        if (ReadHooked()) (*fOnGetVar)(this);
    }
    // Runs the write hook only.
    void DoSetValue() {
        if (!fIsTemp && fOnSetVar && *fOnSetVar) (*fOnSetVar)(this);
    }
    rtl::TObject* GetObject();
    rtl::TObject* AsObject() { return GetObject(); }
    void SetObject(rtl::TObject* Value);
    bool IsObject() const { return FValue.VarType() == rtl::varObject; }
    void SetNull() { FValue = rtl::Variant::Null(); }
    // Frees a held record wrapper.
    void Finalize();
    bool IsTemp() const { return fIsTemp; }
    int32_t DataType() const { return fDataType; }
    void SetDataType(int32_t Value) { fDataType = Value; }

    uint32_t NameHash = 0;
    const THtGetSetVarEvent* fOnGetVar = nullptr;
    const THtGetSetVarEvent* fOnSetVar = nullptr;
    bool fIsTemp = false;
    bool IsRecord = false;
    int32_t fDataType = 0;
    TScriptClass* fDataClass = nullptr;
    UString Name;
    rtl::Variant FValue;

private:
    // Whether V is stored without a conversion: the variable is untyped, or
    // V has one of the declared types that are kept as they come.
    bool StoresAsIs(const rtl::Variant& V) const {
        if (fDataType == 0 || fDataType == rtl::varVariant) return true;
        if (V.VarType() != fDataType) return false;
        return fDataType == rtl::varInteger || fDataType == rtl::varDouble || fDataType == rtl::varUString ||
               fDataType == rtl::varBoolean || fDataType == rtl::varInt64;
    }
    void SetConverted(const rtl::Variant& V);
};

class TExVariables : public rtl::TObject {
    QMT_DECLARE_CLASS(TExVariables)
public:
    explicit TExVariables(THtScriptParser* AScript);
    ~TExVariables() override;
    TExVariables(const TExVariables&) = delete;
    TExVariables& operator=(const TExVariables&) = delete;

    // The variable of that name (any case); a new one when missing and Add.
    TExVariable* GetVariable(const UString& Name, bool Add);
    // Appends without a search; the parser's hooks.
    TExVariable* AddVariable(const UString& Name);
    // Appends without a search or hooks.
    TExVariable* AddLocalVariable(const UString& Name, int32_t DataType);
    // Raises ERangeError "Variable index out of bound" past the end.
    TExVariable* GetVar(int32_t Index) const {
        if (Index < 0 || Index >= fCount) OutOfBound();
        return FList[static_cast<size_t>(Index)];
    }
    int32_t Count() const { return fCount; }

private:
    TExVariable* Append(TExVariable* V);
    [[noreturn]] static void OutOfBound();

    std::vector<TExVariable*> FList;
    int32_t fSize = 0;
    int32_t fCount = 0;
    THtScriptParser* fScript = nullptr;
    // Lower-case name to the first variable of that name, so lookups stay
    // constant-time however many variables a script has.
    std::unordered_map<UString, TExVariable*> FIndex;
};

// --- Functions, classes, constants, units

struct TFuncParam {
    uint16_t ParamType = 0;
    TScriptClass* ParamClass = nullptr;
    UString Name;
    bool VarFlag = false;
    rtl::Variant DefaultValue;
    TExVariable* Value = nullptr;
};

constexpr int32_t MaxScriptParams = 30;

using TScriptStack = std::vector<TExVariable*>;
// A method of a plain value of one type: false for a name it does not know.
using THtScriptHelper = bool (*)(const UString& Name, const rtl::Variant& Value, std::span<const rtl::Variant> Args,
                                 rtl::Variant& Res);

// A built-in routine that works on the run stack itself: its arguments are
// Params[StackTop - AParamCount + 1] .. Params[StackTop].
using TMagicFunc = void (*)(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                            rtl::Variant& Res);

struct THtNativeRoutine;
namespace scriptparse {
struct TFastValue;
}
// A native caller of a function: how its arguments reach the routine.
using TCallPascalFunc = void (TScriptFunc::*)(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                                              int32_t AParamCount, rtl::Variant& Res);

class TScriptFunc : public rtl::TObject {
    QMT_DECLARE_CLASS(TScriptFunc)
public:
    explicit TScriptFunc(bool AIsExternal);
    ~TScriptFunc() override;
    TScriptFunc(const TScriptFunc&) = delete;
    TScriptFunc& operator=(const TScriptFunc&) = delete;

    const UString& Name() const { return fName; }
    void SetName(const UString& Value);
    // Runs the function with the AParamCount arguments on Stack up to StackTop.
    void Run(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount, rtl::Variant& Res);
    // Runs a script function with computed argument values, none of them a
    // variable; false, having done nothing, for a built-in or host routine or
    // one with var parameters.
    bool RunValues(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                   rtl::Variant& Res);
    // FindExpression over the body; false for external functions.
    bool FindExpression(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) const;
    // The function as JavaScript; BodyOnly leaves out its head and closing brace.
    UString AsJScript(bool BodyOnly) const;

    bool IsExternal = false;
    TMagicFunc MagicFunc = nullptr;
    void* FuncPtr = nullptr;  // entry of a native routine
    rtl::TObject* ObjectPtr = nullptr;
    UString FunName;
    UString fName;
    UString DllName;
    // The routine's name inside DllName when it differs from the script's
    // (`external 'x.dll' name 'RealName'`); the function keeps its script
    // name, under which its list finds it.
    UString DllFuncName;
    TScriptStatement* fBody = nullptr;
    int32_t RecursionDepth = 0;
    const rtl::TClass* ClassPtr = nullptr;
    TExVariables* LocalVars = nullptr;
    std::vector<rtl::Variant> LocalVarsValues;
    THtScriptParser* Owner = nullptr;
    bool AutoFreeResult = false;
    UString Declaration;
    UString Description;
    THtScriptUnit* ScriptUnit = nullptr;
    int32_t DeclarationLine = 0;
    int32_t ImplementationLine = 0;
    bool IsPublic = false;
    bool IsConstructor = false;
    bool IsDestructor = false;
    bool IsMethod = false;
    int32_t ParamCount = 0;  // -1: any number of arguments
    int32_t MinParamCount = 0;
    uint16_t ResultType = 0;
    std::array<TFuncParam, MaxScriptParams> Params;

    // --- Native routines
    // The host routine of a registered function (see HtNative).
    std::shared_ptr<const THtNativeRoutine> Native;
    TCallPascalFunc PascalCaller = nullptr;
    void* DllInstance = nullptr;  // the module of an external routine, loaded on its first call
    // Chooses the caller once the declaration and the routine are known.
    void Prepare();
    // The locals or the body changed: the next call lays its frame out again.
    void ForgetFrame() {
        FFrameCount = -1;
        FIntegers.reset();
        FIntegerState = 0;
    }
    void CallPascalFunc(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                        rtl::Variant& Res);
    // The caller of routines with array parameters or an array result: each
    // array reaches the routine with its elements in the element type.
    void CallPascalFuncRTTI(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                            rtl::Variant& Res);
    void CP_E_E(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                rtl::Variant& Res);
    void CP_I_S(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                rtl::Variant& Res);
    void CP_S_S(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                rtl::Variant& Res);
    void CP_SS_I(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                 rtl::Variant& Res);
    void CP_D_I(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                rtl::Variant& Res);
    void CP_D_D(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount,
                rtl::Variant& Res);
    // A script function standing as a control's event handler: each runs
    // it on its owner parser with the event's values (does nothing without one).
    void AsNotifyEvent(rtl::TObject* Sender);
    void AsCloseQueryEvent(rtl::TObject* Sender, bool& CanClose);
    void AsMouseDown(rtl::TObject* Sender, rtl::TMouseButton Button, rtl::TShiftState Shift, int32_t X, int32_t Y);
    void AsMouseMove(rtl::TObject* Sender, rtl::TShiftState Shift, int32_t X, int32_t Y);
    void AsMouseWheel(rtl::TObject* Sender, rtl::TShiftState Shift, int32_t WheelDelta, rtl::TPoint MousePos,
                      bool& Handled);
    // An `external` routine of a shared library, in the C calling convention.
    void CallDllFunc(void* Func, THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop,
                     int32_t AParamCount, rtl::Variant& Res);

private:
    // The external branch of Run: host routines and shared-library routines.
    void RunNative(THtScriptParser* Sender, TScriptStack& Stack, int32_t StackTop, int32_t AParamCount,
                   rtl::Variant& Res);
    void* DllEntry(THtScriptParser* Sender);
    std::vector<rtl::Variant> FSavedLocals;  // of outer activations, innermost last; slots are reused
    size_t FSavedTop = 0;                     // the end of the slots in use
    // The frame of a call, laid out on the first call and again when the
    // locals change: where each local keeps its value, the first value of
    // each local that is no parameter, and whether any parameter is var.
    const TExVariables* FFrameLocals = nullptr;
    int32_t FFrameCount = -1;
    int32_t FFrameParams = 0;
    TScriptStatement* FSingleStatement = nullptr;  // the body's one statement, if it has one
    std::vector<rtl::Variant*> FLocalValues;
    std::vector<rtl::Variant> FInitials;
    bool FHasVarParams = false;
    void PrepareFrame(int32_t Count);
    // The body compiled for Integer and Boolean values alone (integers.cpp),
    // made on the first call that may use it.
    struct TIntegerBody;
    struct TIntegerBodyDeleter {
        void operator()(TIntegerBody* B) const;
    };
    std::unique_ptr<TIntegerBody, TIntegerBodyDeleter> FIntegers;
    uint8_t FIntegerState = 0;  // 0 not tried, 1 compiling, 2 compiled, 3 not possible
    friend class TIntegerCompiler;
    friend struct TIntegerRun;
    // Whether the function has (or now gets) its compiled form.
    bool CompileIntegers();
    // Runs the compiled form; false when an argument is not of its
    // parameter's type or a step failed (the call then runs by the general
    // rules).
    bool RunIntegers(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                     scriptparse::TFastValue& Res);
    void RunCompiled(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                     scriptparse::TFastValue& Res);
    // RunValues without the compiled form.
    bool RunGeneral(THtScriptParser* Sender, const scriptparse::TFastValue* Args, int32_t AParamCount,
                    rtl::Variant& Res);
    struct TStackArguments;
    struct TValueArguments;
    template <class TArguments>
    void CallLocalFunc(const TArguments& Args, rtl::Variant& Res);
};

// Functions by lower-case name; owns them.
class THtProcList : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtProcList)
public:
    THtProcList();
    // The key is always Proc->FunName.
    void AddProcedure(const UString& Name, TScriptFunc* Proc);
    TScriptFunc* FindProc(const UString& Name) const;
    void GetProcedures(rtl::TObjectList* L) const;
};

// The script view of a native class.
class TScriptClass : public rtl::TObject {
    QMT_DECLARE_CLASS(TScriptClass)
public:
    TScriptClass(const UString& AName, THtScriptParser* AParser);
    ~TScriptClass() override;
    TScriptClass(const TScriptClass&) = delete;
    TScriptClass& operator=(const TScriptClass&) = delete;

    // A method by its declaration text ("IndexOf(const s: string): integer");
    // the instance comes first to the routine.
    TScriptFunc* RegisterMethod(const UString& ADeclaration, const THtNativeRoutine& Addr, bool AutoFreeResult);
    // A property as accessor methods: Name (getter) and Name__set (setter);
    // with IndexType an indexed one. IsDefault makes it the obj[i] property.
    void RegisterProperty(const UString& AName, const UString& PropType, const THtNativeRoutine* Getter,
                          const THtNativeRoutine* Setter, const UString& IndexType, bool IsDefault);

    // Declaration texts for completion whose names start with Filter (any
    // case): the class methods and constructors, or the methods and
    // properties that instances have.
    void GetDeclarations(rtl::TStrings* L, bool ClassMethods, const UString& Filter) const;

    // Enters the constructors and class methods the type information gives
    // for ClassPtr (its own, then inherited) that Methods lacks by name.
    void GetClassMethods();

    const rtl::TClass* ClassPtr = nullptr;
    THtProcList* Methods = nullptr;
    THtScriptParser* fParser = nullptr;
    UString Name;         // lower case
    UString Declaration;  // as given
    TScriptFunc* DefaultGetter = nullptr;
    TScriptFunc* DefaultSetter = nullptr;
    // How a for-in loop walks instances; nil when they cannot be enumerated.
    const class THtScriptEnumeratorClass* EnumeratorClass = nullptr;
    // Scripts may construct it without spCreateObjects: it reaches nothing
    // outside the run (lists, string lists).
    bool ScriptSafe = false;
};

// Walks one object's items for a for-in loop.
class THtScriptEnumerator : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptEnumerator)
public:
    virtual bool Next() = 0;
    virtual void GetCurrent(rtl::Variant& Value) = 0;

protected:
    int32_t fIndex = -1;
};

// The class object of an enumerator: its virtual constructor.
class THtScriptEnumeratorClass {
public:
    virtual ~THtScriptEnumeratorClass() = default;
    virtual THtScriptEnumerator* Create(rtl::TObject* Instance) const = 0;
};

class THtClassList : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtClassList)
public:
    THtClassList();
    void AddClass(const UString& Name, TScriptClass* AClass);
    TScriptClass* FindClass(const UString& Name) const;
    TScriptClass* FindbyClass(const rtl::TClass* AClass) const;
    // Appends every class in table order.
    void GetClasses(rtl::TObjectList* L) const;

private:
    std::unordered_map<const rtl::TClass*, TScriptClass*> CIndex;
};

// Named constants by lower-case name.
class THtConstList : public rtl::TObject {
    QMT_DECLARE_CLASS(THtConstList)
public:
    // A different value under a present name raises "Constant %s already registered".
    void AddConst(const UString& Name, const rtl::Variant& Value);
    bool FindConst(const UString& Name, rtl::Variant& Value) const;

private:
    std::unordered_map<UString, rtl::Variant> FItems;
};

// One unit of a program's text (the main text is the unit "Program").
class THtScriptUnit : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptUnit)
public:
    THtScriptUnit();
    explicit THtScriptUnit(const UString& AName);
    ~THtScriptUnit() override;

    const UString& ScriptUnitName() const { return FUnitName; }
    void SetUnitName(const UString& Value);
    // The 0-based line of UnitText; empty outside.
    UString GetLine(int32_t Line) const;
    void SetCodeLine(int32_t Line, uint8_t Attr);
    const std::vector<uint8_t>& CodeLines() const { return fCodeLines; }

    // --- Breakpoints, by line
    // Nil when the line has one already or holds no code.
    THtBreakpoint* AddBreakPoint(int32_t ALine, int32_t APassCount, const UString& ACondition);
    // In line order; nil past the end.
    THtBreakpoint* GetBreakpoint(int32_t Index) const;
    THtBreakpoint* GetBreakpointAt(int32_t ALine) const;
    int32_t BreakpointCount() const { return int32_t(fBreakpoints.size()); }
    bool HasBreakpointAt(int32_t ALine) const { return GetBreakpointAt(ALine) != nullptr; }
    // A line where an expression starts (not one of only exit, break or continue).
    bool HasCodeAt(int32_t ALine) const;
    void RemoveBreakpoint(int32_t ALine);
    void ToggleBreakpoint(int32_t ALine);
    // The code-line bytes with bit 2 on lines with a breakpoint.
    std::vector<uint8_t> GetLinesAttributes() const;

    UString FUnitName;
    UString fUnitNameLower;
    std::vector<uint8_t> fCodeLines;
    bool Processed = false;
    UString UnitText;
    std::map<int32_t, std::unique_ptr<THtBreakpoint>> fBreakpoints;
};

// --- Expressions

enum TExItemType : uint8_t {
    xtNone,
    xtOperation,
    xtString,
    xtInteger,
    xtInt64,
    xtFloat,
    xtBoolean,
    xtVar,
    xtClass,
    xtFunction,
    xtBracket,
    xtProcRef,
    xtStatement
};
QMT_ENUM_NAMES(TExItemType, "xtNone", "xtOperation", "xtString", "xtInteger", "xtInt64", "xtFloat", "xtBoolean",
               "xtVar", "xtClass", "xtFunction", "xtBracket", "xtProcRef", "xtStatement");

enum TExOperation : uint8_t {
    eoNone,
    eoPlus,
    eoMinus,
    eoMul,
    eoDiv,
    eoDivInt,
    eoMod,
    eoAnd,
    eoOr,
    eoXor,
    eoShl,
    eoShr,
    eoEq,
    eoNotEQ,
    eoAbove,
    eoAboveEq,
    eoLess,
    eoLessEq,
    eoIndex,
    eoIs,
    eoIn,
    eoNotIn,
    eoNot,
    eoRef,
    eoAddress,
    eoUnarMinus,
    eoRange
};
QMT_ENUM_NAMES(TExOperation, "eoNone", "eoPlus", "eoMinus", "eoMul", "eoDiv", "eoDivInt", "eoMod", "eoAnd", "eoOr",
               "eoXor", "eoShl", "eoShr", "eoEq", "eoNotEQ", "eoAbove", "eoAboveEq", "eoLess", "eoLessEq", "eoIndex",
               "eoIs", "eoIn", "eoNotIn", "eoNot", "eoRef", "eoAddress", "eoUnarMinus", "eoRange");

// Binding priority of each operation.
extern const std::array<int32_t, 27> ExOperationPriority;

enum TFuncType : uint8_t { ftFunction, ftMethod, ftPropertyInfo, ftMethodInfo, ftRttiProperty, ftRTTIField, ftRTTIMethod, ftHtMethod };
QMT_ENUM_NAMES(TFuncType, "ftFunction", "ftMethod", "ftPropertyInfo", "ftMethodInfo", "ftRttiProperty",
               "ftRTTIField", "ftRTTIMethod", "ftHtMethod");

// The shortcut a prepared method takes when its signature allows.
enum THtSimpleParam : uint8_t {
    smNone, smProc, smInteger, smInt64, smBoolean, smString, smSingle, smDouble, smExtended, smObject, smIntObject,
    smStringString
};
QMT_ENUM_NAMES(THtSimpleParam, "smNone", "smProc", "smInteger", "smInt64", "smBoolean", "smString", "smSingle",
               "smDouble", "smExtended", "smObject", "smIntObject", "smStringString");

struct TExItem;

// A call of a method the type information describes, prepared once and kept
// in the member cache of the item that reaches it.
class THtRTTIMethod : public rtl::TObject {
    QMT_DECLARE_CLASS(THtRTTIMethod)
public:
    explicit THtRTTIMethod(const rtl::TMethodInfo* AMethod);
    // Calls the method on Obj with the item's arguments; a record result
    // comes back in Record, every other result in Res.
    void DoInvoke(THtScriptParser* Sender, rtl::TObject* Obj, const TExItem& P, std::vector<rtl::Variant>& Args,
                  rtl::Variant& Res, rtl::TValue& Record) const;
    // The shortcut of SimpleCallerResult: no argument checks, the result by its kind.
    void DoSimpleCaller(rtl::TObject* Obj, std::vector<rtl::Variant>& Args, rtl::Variant& Res) const;

    const rtl::TMethodInfo* Method = nullptr;
    bool IsStatic = false;
    bool IsConstructor = false;
    bool IsClassMethod = false;
    bool HasArrayParam = false;
    int32_t ParamCount = 0;
    const rtl::TTypeInfo* ReturnType = nullptr;  // nil for a procedure
    rtl::TTypeKind ReturnKind = rtl::tkUnknown;
    THtSimpleParam SimpleCallerResult = smNone;
};

// --- Statements

enum TScriptStatementType : uint8_t { stSequence, stAssign, stIf, stFor, stWhile, stRepeat, stCase, stTry, stRaise };
QMT_ENUM_NAMES(TScriptStatementType, "stSequence", "stAssign", "stIf", "stFor", "stWhile", "stRepeat", "stCase",
               "stTry", "stRaise");

enum TScriptExitResult : uint8_t { erNormal, erExit, erBreak, erContinue, erRaise };
QMT_ENUM_NAMES(TScriptExitResult, "erNormal", "erExit", "erBreak", "erContinue", "erRaise");

class TScriptStatement : public rtl::TObject {
    QMT_DECLARE_CLASS(TScriptStatement)
public:
    TScriptStatement(TScriptStatementType AStatementType, THtScriptParser* AParser)
        : fParser(AParser), SType(AStatementType) {}
    TScriptStatement(const TScriptStatement&) = delete;
    TScriptStatement& operator=(const TScriptStatement&) = delete;

    // Reads the statement from its first token on.
    virtual void Parse() = 0;
    virtual TScriptExitResult Run() { return erExit; }
    // The value of an inline expression form.
    virtual void Calc(TExVariable* Res) { (void)Res; }
    // Appends the direct sub-statements and expressions (not owned by L).
    virtual void GetStatementsAndExpressions(rtl::TObjectList* L) { (void)L; }
    // The expression and item whose token covers ScriptPos, the last such of
    // a depth-first walk; false when none does.
    bool FindExpression(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex);
    // The statement as JavaScript; Offset is the indentation, ReturnVar the
    // name a bare exit returns.
    virtual UString AsJScript(const UString& Offset, const UString& ReturnVar) = 0;

    THtScriptParser* fParser = nullptr;
    TScriptStatementType SType = stSequence;
};

class TScriptStatementSequence : public TScriptStatement {
    QMT_DECLARE_CLASS(TScriptStatementSequence)
public:
    explicit TScriptStatementSequence(THtScriptParser* AParser) : TScriptStatement(stSequence, AParser) {}
    ~TScriptStatementSequence() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    std::vector<TScriptStatement*> List;
};

// An assignment, or an expression run for its effect (a call).
class TAssignStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TAssignStatement)
public:
    explicit TAssignStatement(THtScriptParser* AParser) : TScriptStatement(stAssign, AParser) {}
    ~TAssignStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Left = nullptr;
    TScriptExpression* Right = nullptr;
    TExOperation Operation = eoNone;

private:
    // `v := v + x`: Right then computes x only, and x joins v in place.
    TExVariable* FAppendTo = nullptr;
    // `v := x`: stored without running Left.
    TExVariable* FStoreTo = nullptr;
    void RunAppend();
};

class TIfStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TIfStatement)
public:
    explicit TIfStatement(THtScriptParser* AParser) : TScriptStatement(stIf, AParser) {}
    ~TIfStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Condition = nullptr;
    TScriptStatement* StThen = nullptr;
    TScriptStatement* StElse = nullptr;
};

class TForStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TForStatement)
public:
    explicit TForStatement(THtScriptParser* AParser) : TScriptStatement(stFor, AParser) {}
    ~TForStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TExVariable* LoopVar = nullptr;   // not owned
    TExVariable* IndexVar = nullptr;  // not owned
    int32_t ConstFromValue = 0;
    TScriptExpression* FromValue = nullptr;
    TScriptExpression* ToValue = nullptr;
    bool IsIn = false;
    TScriptStatement* Loop = nullptr;
    bool IsDownto = false;
    bool IsParallel = false;

private:
    TExVariable* LoopVariable(const UString& Name, bool Inline);
    TScriptExitResult RunCounted();
    TScriptExitResult RunIn();
    // Runs the body once; false when the loop is to stop (R is then its result).
    bool Pass(TScriptExitResult& R);
};

class TWhileStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TWhileStatement)
public:
    explicit TWhileStatement(THtScriptParser* AParser) : TScriptStatement(stWhile, AParser) {}
    ~TWhileStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Condition = nullptr;
    TScriptStatement* Loop = nullptr;
};

class TRepeatStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TRepeatStatement)
public:
    explicit TRepeatStatement(THtScriptParser* AParser) : TScriptStatement(stRepeat, AParser) {}
    ~TRepeatStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Condition = nullptr;
    TScriptStatement* Loop = nullptr;
};

struct TCaseItem {
    std::vector<TScriptExpression*> Values;
    TScriptStatement* Statement = nullptr;
};

class TCaseStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TCaseStatement)
public:
    explicit TCaseStatement(THtScriptParser* AParser) : TScriptStatement(stCase, AParser) {}
    ~TCaseStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Selector = nullptr;
    std::vector<TCaseItem> Cases;
    TScriptStatement* ElseItem = nullptr;
};

class TTryExceptStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TTryExceptStatement)
public:
    explicit TTryExceptStatement(THtScriptParser* AParser) : TScriptStatement(stTry, AParser) {}
    ~TTryExceptStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    bool IsFinally = false;
    TScriptStatement* StTry = nullptr;
    TScriptStatement* StExcept = nullptr;
    TExVariable* ExceptVar = nullptr;  // not owned
};

class TRaiseStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TRaiseStatement)
public:
    explicit TRaiseStatement(THtScriptParser* AParser) : TScriptStatement(stRaise, AParser) {}
    ~TRaiseStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Ex = nullptr;
};

// `break`, `continue` and `exit`.
class TFlowControlStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TFlowControlStatement)
public:
    explicit TFlowControlStatement(THtScriptParser* AParser) : TScriptStatement(stSequence, AParser) {}
    ~TFlowControlStatement() override;
    void Parse() override;
    TScriptExitResult Run() override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExitResult Kind = erNormal;
    TScriptExpression* ExitExp = nullptr;
};

// The exception a script handles or raises: an rtl exception is no
// TObject, so its class name and message travel in one of these.
class THtScriptExceptionObject : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptExceptionObject)
public:
    THtScriptExceptionObject() = default;
    THtScriptExceptionObject(UString AClassName, UString AMessage)
        : ExceptionClassName(std::move(AClassName)), Message(std::move(AMessage)) {}
    UString ExceptionClassName;
    UString Message;
};

// What a script's `raise` throws: an rtl exception that keeps the class
// name the script gave.
class EHtScriptRaise : public rtl::Exception {
public:
    EHtScriptRaise(const UString& AClassName, const UString& AMessage);
    const char* ClassName() const override { return FClassName.c_str(); }

private:
    std::string FClassName;
};

// `if c then a else b` inside an expression.
class TTernaryStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TTernaryStatement)
public:
    explicit TTernaryStatement(THtScriptParser* AParser) : TScriptStatement(stIf, AParser) {}
    ~TTernaryStatement() override;
    void Parse() override;
    void Calc(TExVariable* Res) override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Condition = nullptr;
    TScriptExpression* StThen = nullptr;
    TScriptExpression* StElse = nullptr;
};

struct TExCaseItem {
    TScriptExpression* Value = nullptr;
    TScriptExpression* Expression = nullptr;
};

// `case s of v: e; ... else e end` inside an expression.
class TExCaseStatement : public TScriptStatement {
    QMT_DECLARE_CLASS(TExCaseStatement)
public:
    explicit TExCaseStatement(THtScriptParser* AParser) : TScriptStatement(stCase, AParser) {}
    ~TExCaseStatement() override;
    void Parse() override;
    // No matching branch and no else gives Null.
    void Calc(TExVariable* Res) override;
    void GetStatementsAndExpressions(rtl::TObjectList* L) override;
    UString AsJScript(const UString& Offset, const UString& ReturnVar) override;

    TScriptExpression* Selector = nullptr;
    std::vector<TExCaseItem> Cases;
    TScriptExpression* ElseItem = nullptr;
};

using TOpProc = void (TScriptExpression::*)(TExOperation Op);

struct THtMemberCache;
struct THtMemberCacheDeleter {
    void operator()(THtMemberCache* C) const;
};

// One item of the postfix list or of the operator stack.
struct TExItem {
    TExItemType ItemType = xtNone;
    TOpProc Proc = nullptr;
    rtl::TPoint ScriptPos;  // first and last position of the token
    TExVariable* Variable = nullptr;
    TScriptClass* ScriptClass = nullptr;
    TScriptFunc* Func = nullptr;
    TScriptFunc* SF = nullptr;
    bool IsAnonymous = false;
    TScriptTokenType TokenType = ttReserved;
    TScriptStatement* Statement = nullptr;  // owned by the expression
    bool Nullable = false;
    std::unique_ptr<UString> MethodName;
    std::unique_ptr<UString> StringValue;  // nil stands for Null
    TExOperation Operation = eoNone;
    int32_t IntValue = 0;
    int64_t Int64Value = 0;
    double FloatValue = 0;
    bool BoolValue = false;
    TFuncType FuncType = ftFunction;
    int32_t ParamCount = 0;
    // What a member access found for the class it last met (made on first use).
    std::unique_ptr<struct THtMemberCache, struct THtMemberCacheDeleter> MemberCache;
};

// An operand's text while an expression is written as JavaScript, with the
// operation at its top (eoNot, the tightest, for plain operands).
struct TInfixItem {
    TExOperation Op = eoNone;
    UString Expression;
};

class TScriptExpression : public rtl::TObject {
    QMT_DECLARE_CLASS(TScriptExpression)
public:
    TScriptExpression() = default;
    static TScriptExpression* CreateAndParse(const UString& Text);
    ~TScriptExpression() override;
    TScriptExpression(const TScriptExpression&) = delete;
    TScriptExpression& operator=(const TScriptExpression&) = delete;

    // Over a parser of its own made for Text.
    void Parse(const UString& Text);
    // From the parser's current token; leaves the tokenizer on the first
    // token after the expression.
    void Parse(THtScriptParser* AParser);
    // Binds the calls of functions declared after the expression.
    void Compile();
    rtl::Variant Calc();
    static rtl::Variant Evaluate(const UString& AExpression);
    UString AsString() const;
    // The expression as JavaScript; AssignExp, when given, becomes the last
    // argument of its final call (a property store).
    UString AsJScript(const UString& Offset, const UString& AssignExp) const;
    bool Empty() const { return Items.empty(); }
    bool IsConstant() const;
    rtl::Variant GetVar(const UString& VarName);
    void SetVar(const UString& VarName, const rtl::Variant& Value);
    // Raises "Parser not created or assigned to expression" without one.
    THtScriptParser* Parser() const;
    const THtGetSetVarEvent& OnGetVar() const;
    void SetOnGetVar(THtGetSetVarEvent Value);
    const THtGetSetVarEvent& OnSetVar() const;
    void SetOnSetVar(THtGetSetVarEvent Value);

    // The temporary of slot i, put into the slot.
    TExVariable* CheckIsTemp(int32_t i) {
        TExVariable* t = TempStack[static_cast<size_t>(i)];
        if (!t || t->IsRecord) t = FreshTemp(i);
        RunStack[static_cast<size_t>(i)] = t;
        return t;
    }
    // Makes slot i hold its temporary, with a copy of the variable's value.
    void SettoTemp(int32_t i);
    void OpPlus(TExOperation Op);
    void OpMinus(TExOperation Op);
    void OpMul(TExOperation Op);
    void OpDiv(TExOperation Op);
    void RunOperation(TExOperation Op);
    // Reads a member or calls a method of the value below the item's arguments.
    void CallMethod(const TExItem& P);
    // Stores the assignment value into a member or element.
    void SetProperty(const TExItem& P);

    std::vector<TExItem> Items;
    std::vector<TExItem> Stack;
    std::vector<int32_t> FuncStack;
    THtScriptParser* fParser = nullptr;
    std::unique_ptr<THtScriptParser> fInternalParser;
    TScriptTokenizer* Tokenizer = nullptr;
    bool fCompiled = false;
    TScriptStack RunStack;
    TScriptStack TempStack;
    int32_t RunStackCount = 0;
    rtl::Variant AssignVar;
    bool fIsAssign = false;
    TExOperation fAssignOperation = eoNone;
    int32_t Line = 0;
    int32_t ScriptPos = 0;
    THtScriptUnit* ScriptUnit = nullptr;
    // Part of an inline form: an unmatched `)`, `]` or `,` ends it, as it
    // belongs to the enclosing expression.
    bool fNested = false;
    // The items a run performs: [fRunFrom, fRunTo), fRunTo -1 for all.
    int32_t fRunFrom = 0;
    int32_t fRunTo = -1;
    // An operand value rather than a whole expression's: an unset variable
    // gives Empty instead of an error.
    bool fOperandOnly = false;

private:
    friend class TTernaryStatement;
    friend class TExCaseStatement;
    void ParseToken(TScriptTokenType& Prev, bool& ArgStart, bool& StackUsed, bool& Done);
    void TokentoOperation(TExItem& Item) const;
    void PushOperation(TExItem&& Item);
    void PushStack(TExItem&& Item);
    void PushCall(TExItem&& Item);
    void Output(TExItem&& Item);
    TExItem NewItem(TExItemType AType) const;
    // Moves operations up to the innermost bracket; gives its index or -1.
    int32_t UnwindToBracket();
    void CloseBracket(TScriptTokenType Prev);
    void CloseCall();
    void AddConstItem(const rtl::Variant& V);
    void RunItem(const TExItem& Item);
    void PushTemp(const TExItem& Item);
    void CallItem(const TExItem& Item);
    void CallFunction(TScriptFunc* F, int32_t AParamCount);
    void StoreAssign(const TExItem& Item);
    // The two operands of a binary operation: the left made a temporary.
    TExVariable* BinaryOperands(TExVariable*& Right);
    TExVariable* UnaryOperand();
    void InOperation(TExVariable* A, TExVariable* B, bool Negate);
    void EqualOperation(TExVariable* A, TExVariable* B, bool Negate);
    void ClearSlots(int32_t From);
    // Makes the temporary of slot i, or empties the record it held.
    TExVariable* FreshTemp(int32_t i);
    // An operation on Integer or Boolean values in the top slots, done on
    // their payloads; false when the operation's routine must do it.
    bool FastOperation(TExOperation Op);
    // The items of a run as Integers and Booleans alone, without slots;
    // false when a value needs the general evaluation.
    bool CalcFast(rtl::Variant& Result) const;
    // The evaluation on the run stack's slots.
    [[gnu::noinline]] void CalcSlots(rtl::Variant& Result);
    // The start of CalcSlots for a run that FCallsFast allows: Integers and
    // Booleans on a stack of their own, calls of script functions given
    // their values. Gives the item where the slots take over, the values
    // so far moved into them (the run's end when Result holds the value).
    size_t CalcCalls(rtl::Variant& Result);
    // Items i, i + 1, i + 2 (value, value, operation) into one slot when
    // both values are Integers or Booleans.
    bool PairOperation(size_t i);
    // The items a run performs.
    size_t RunEnd() const {
        return fRunTo >= 0 ? size_t(fRunTo) : fIsAssign && !Items.empty() ? Items.size() - 1 : Items.size();
    }

    int32_t FBase = 0;  // run-stack base of the evaluation under way
    // The items a run performs, [FFastFrom, FFastEnd) as Compile found
    // them; FFast when they are Integer and Boolean literals, variables and
    // operations only.
    bool FFast = false;
    // The run holds only what FFast allows and calls of bound functions,
    // with no variable waiting on the stack while a call runs (it would
    // have to be read after the call).
    bool FCallsFast = false;
    int32_t FFastFrom = 0;
    size_t FFastEnd = 0;
    // An operand of the fast paths: a variable, or a literal when Var is nil.
    struct TFastOperand {
        TExVariable* Var = nullptr;
        int32_t Value = 0;
        bool IsBool = false;
    };
    // `A Op B`, done in one step when both values are Integers or Booleans.
    struct TFastPair {
        TFastOperand A;
        TFastOperand B;
        TExOperation Op = eoNone;
    };
    // The pair of values and an operation that starts at each item of the
    // run (Op eoNone where none does).
    std::vector<TFastPair> FPairs;
    // A fast run of one value (shape 1, the pair's A) or of `a op b` (shape
    // 3), kept apart from the items.
    uint8_t FFastShape = 0;
    TFastPair FFastPair;
};

// --- The parser

enum THtScriptOption : uint8_t { soRequireVarDeclaration, soAutoFreeComponents };
QMT_ENUM_NAMES(THtScriptOption, "soRequireVarDeclaration", "soAutoFreeComponents");
using THtScriptOptions = rtl::TSet<THtScriptOption>;

// What a script may do beyond computing: call routines of shared libraries,
// reach files, and construct or free host objects it was not given.
enum THtScriptPermission : uint8_t { spExternal, spFiles, spCreateObjects };
QMT_ENUM_NAMES(THtScriptPermission, "spExternal", "spFiles", "spCreateObjects");
using THtScriptPermissions = rtl::TSet<THtScriptPermission>;

// --- Debugger events

enum THtScriptDebuggerMode : uint8_t {
    sdmNone,
    sdmPaused,
    sdmStepOver,
    sdmTraceInto,
    sdmGotoLine,
    sdmGotoFirstLine,
    sdmUntilReturn,
    sdmDisabled
};
QMT_ENUM_NAMES(THtScriptDebuggerMode, "sdmNone", "sdmPaused", "sdmStepOver", "sdmTraceInto", "sdmGotoLine",
               "sdmGotoFirstLine", "sdmUntilReturn", "sdmDisabled");

enum THtConsoleMessageType : uint8_t { cmtNone, cmtLog, cmtInfo, cmtWarn, cmtError };
QMT_ENUM_NAMES(THtConsoleMessageType, "cmtNone", "cmtLog", "cmtInfo", "cmtWarn", "cmtError");

class THtXMLNode;
class THtScriptDebuggerVisualizer;

// The host's debugger window: it shows units, markers, values and the
// console, and sends its commands to the debugger.
class IHtDebuggerWindow : public virtual rtl::IInterface {
public:
    virtual void ConsoleLog(const UString& ScriptID, THtConsoleMessageType MessageType, const UString& Text) = 0;
    virtual void ScriptDestroyed(const UString& ScriptID) = 0;
    virtual void ShowUnit(const UString& ScriptUnitName) = 0;
    // Line counted from 0.
    virtual void ShowLine(int32_t Line) = 0;
    virtual void ShowException(const UString& ExceptionClassName, const UString& Message) = 0;
    virtual void UpdateState() = 0;
    // Whether a script that starts loads its units and stops at its first line.
    virtual bool BreakOnStart() = 0;
    virtual void SetUnitCount(int32_t Count) = 0;
    virtual void SetUnit(int32_t Index, const UString& ScriptUnitName, const UString& UnitText) = 0;
    // Called again and again while a script on the main thread is paused.
    virtual void ProcessMessages() = 0;
};

// A breakpoint; ScriptID empty means any script.
class THtBreakpoint : public rtl::TObject {
    QMT_DECLARE_CLASS(THtBreakpoint)
public:
    THtBreakpoint() = default;
    THtBreakpoint(const UString& AUnitName, int32_t ALine, int32_t APassCount, const UString& ACondition,
                  const UString& ALogMessage, const UString& AScriptID)
        : ScriptID(AScriptID), ScriptUnitName(AUnitName), Line(ALine), PassCount(APassCount),
          Condition(ACondition), LogMessage(ALogMessage) {}

    UString ScriptID;
    UString ScriptUnitName;
    int32_t Line = 0;
    int32_t PassCount = 0;  // hits let pass before it breaks
    int32_t Counter = 0;    // hits so far
    UString Condition;      // empty: always
    UString LogMessage;     // kept and written out, not acted upon
};

// Breakpoints a host keeps across runs; owns them.
class THtBreakpoints : public rtl::TObjectList {
    QMT_DECLARE_CLASS(THtBreakpoints)
public:
    THtBreakpoints() : rtl::TObjectList(true) {}
    THtBreakpoint* GetItem(int32_t Index) const { return static_cast<THtBreakpoint*>(Items(Index)); }
    // The first breakpoint of the unit (any case) and line; -1 when none. With
    // a script id, only breakpoints of any script or of that one.
    int32_t BreakpointIndex(const UString& AUnitName, int32_t ALine) const;
    int32_t BreakpointIndex(const UString& AScriptID, const UString& AUnitName, int32_t ALine) const;
    bool HasBreakpointAt(const UString& AUnitName, int32_t ALine) const { return BreakpointIndex(AUnitName, ALine) >= 0; }
    bool HasBreakpointAt(const UString& AScriptID, const UString& AUnitName, int32_t ALine) const {
        return BreakpointIndex(AScriptID, AUnitName, ALine) >= 0;
    }
    void ToggleBreakpoint(const UString& AUnitName, int32_t ALine) { ToggleBreakpoint(UString(), AUnitName, ALine); }
    void ToggleBreakpoint(const UString& AScriptID, const UString& AUnitName, int32_t ALine);
};

// What a debugger is told of the parsers' work, and the commands its window
// gives; the events of the base do nothing.
class THtScriptDebugger : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptDebugger)
public:
    explicit THtScriptDebugger(rtl::RefPtr<IHtDebuggerWindow> AWindow = nullptr) : FWindow(std::move(AWindow)) {}

    virtual void OnCreate(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnDestroy(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnRun(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnRunFunction(THtScriptParser* Sender, TScriptFunc* ScriptFunc, std::span<const rtl::Variant> Params) {
        (void)Sender, (void)ScriptFunc, (void)Params;
    }
    virtual void OnStop(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnPause(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnResume(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnException(THtScriptParser* Sender, const rtl::Exception& E) { (void)Sender, (void)E; }
    virtual void ProcessMessages(THtScriptParser* Sender) { (void)Sender; }
    virtual void OnConsoleLog(THtScriptParser* Sender, THtConsoleMessageType MessageType, const UString& s) {
        (void)Sender, (void)MessageType, (void)s;
    }
    virtual bool Paused() = 0;
    virtual std::vector<uint8_t> GetLinesAttributes(const UString& ScriptUnitName) = 0;
    virtual void ToggleBreakpoint(const UString& ScriptUnitName, int32_t Line) = 0;
    // The caller owns the node.
    virtual THtXMLNode* GetBreakpoints() = 0;
    virtual void SetBreakpoint(const UString& ScriptUnitName, int32_t Line, int32_t PassCount, const UString& Condition,
                               const UString& ScriptID) = 0;
    virtual UString GetDebugVariable(const UString& VarName) = 0;
    virtual UString GetDebugObject(int64_t ObjectAddr, int32_t Level) = 0;
    virtual void ContinueExecution() = 0;
    virtual void RuntoCursor(const UString& ScriptUnitName, int32_t Line) = 0;
    virtual void RunUntilReturn() = 0;
    virtual void StepOver() = 0;
    virtual void TraceInto() = 0;
    virtual UString Evaluate(const UString& AExpresstion) = 0;
    virtual void GetStack(rtl::TStrings* L) = 0;

    // The visualizers of values by type name (any case); the registry owns them.
    static void RegisterVisualizer(const UString& TypeName, THtScriptDebuggerVisualizer* Value);
    static THtScriptDebuggerVisualizer* GetVariableVisualizer(TExVariable* EV);
    static THtScriptDebuggerVisualizer* GetTypeVisualizer(const UString& TypeName);
    // The process-wide list, made on first use.
    static THtBreakpoints* GetGlobalBreakpoints();

    IHtDebuggerWindow* Window() const { return FWindow.get(); }
    rtl::RefPtr<IHtDebuggerWindow> FWindow;
    // The exception last reported, which is not reported again while it propagates.
    const rtl::Exception* CurrentException = nullptr;
};

// Follows one parser at a time for the window: adopted on a run, a pause,
// an exception or a call, forgotten when it stops or goes.
class THtDefaultScriptDebugger : public THtScriptDebugger {
    QMT_DECLARE_CLASS(THtDefaultScriptDebugger)
public:
    using THtScriptDebugger::THtScriptDebugger;

    void OnCreate(THtScriptParser* Sender) override;
    void OnDestroy(THtScriptParser* Sender) override;
    void OnRun(THtScriptParser* Sender) override;
    void OnRunFunction(THtScriptParser* Sender, TScriptFunc* ScriptFunc, std::span<const rtl::Variant> Params) override;
    void OnStop(THtScriptParser* Sender) override;
    void OnPause(THtScriptParser* Sender) override;
    void OnResume(THtScriptParser* Sender) override;
    void OnException(THtScriptParser* Sender, const rtl::Exception& E) override;
    void ProcessMessages(THtScriptParser* Sender) override;
    void OnConsoleLog(THtScriptParser* Sender, THtConsoleMessageType MessageType, const UString& s) override;
    bool Paused() override;
    std::vector<uint8_t> GetLinesAttributes(const UString& ScriptUnitName) override;
    void ToggleBreakpoint(const UString& ScriptUnitName, int32_t Line) override;
    THtXMLNode* GetBreakpoints() override;
    void SetBreakpoint(const UString& ScriptUnitName, int32_t Line, int32_t PassCount, const UString& Condition,
                       const UString& ScriptID) override;
    UString GetDebugVariable(const UString& VarName) override;
    UString GetDebugObject(int64_t ObjectAddr, int32_t Level) override;
    void ContinueExecution() override;
    void RuntoCursor(const UString& ScriptUnitName, int32_t Line) override;
    void RunUntilReturn() override;
    void StepOver() override;
    void TraceInto() override;
    UString Evaluate(const UString& AExpresstion) override;
    void GetStack(rtl::TStrings* L) override;

    THtScriptParser* fScript = nullptr;
    bool FInEvaluation = false;

private:
    // Takes Sender when free to; false (and Sender runs on) when another
    // script is paused here or an evaluation is under way.
    bool Adopt(THtScriptParser* Sender);
};

// Renders a value as a small HTML fragment for the window.
class THtScriptDebuggerVisualizer : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptDebuggerVisualizer)
public:
    virtual UString GetVariableValue(TExVariable* EV, int32_t Level);
    virtual UString GetFieldValue(const rtl::TFieldInfo& F, rtl::TObject* Value);
};
class THtScriptDebuggerObjectVisualizer : public THtScriptDebuggerVisualizer {
    QMT_DECLARE_CLASS(THtScriptDebuggerObjectVisualizer)
public:
    UString GetVariableValue(TExVariable* EV, int32_t Level) override;
};
class THtScriptDebuggerStringListVisualizer : public THtScriptDebuggerVisualizer {
    QMT_DECLARE_CLASS(THtScriptDebuggerStringListVisualizer)
public:
    UString GetVariableValue(TExVariable* EV, int32_t Level) override;
    UString GetFieldValue(const rtl::TFieldInfo& F, rtl::TObject* Value) override;
};
class THtScriptDebuggerColorVisualizer : public THtScriptDebuggerVisualizer {
    QMT_DECLARE_CLASS(THtScriptDebuggerColorVisualizer)
public:
    UString GetFieldValue(const rtl::TFieldInfo& F, rtl::TObject* Value) override;
};
class THtScriptDebuggerBooleanVisualizer : public THtScriptDebuggerVisualizer {
    QMT_DECLARE_CLASS(THtScriptDebuggerBooleanVisualizer)
public:
    UString GetFieldValue(const rtl::TFieldInfo& F, rtl::TObject* Value) override;
};

// The run lock of a parser: re-entrant, and a paused script on a worker
// thread can give up every level it holds while it waits.
class THtScriptRunLock {
public:
    void lock() {
        FLock.lock();
        ++FDepth;
    }
    void unlock() {
        --FDepth;
        FLock.unlock();
    }
    bool try_lock() {
        if (!FLock.try_lock()) return false;
        ++FDepth;
        return true;
    }
    // Only by the thread that holds it: leaves every level, gives their number.
    int32_t ReleaseAll() {
        const int32_t n = FDepth;
        for (int32_t i = 0; i < n; ++i) unlock();
        return n;
    }
    void Reacquire(int32_t Levels) {
        for (int32_t i = 0; i < Levels; ++i) lock();
    }

private:
    std::recursive_mutex FLock;
    int32_t FDepth = 0;  // written only by the holder
};

// A parser's `console`: messages go to the debugger's OnConsoleLog.
class THtConsole : public rtl::TObject {
    QMT_DECLARE_CLASS(THtConsole)
public:
    explicit THtConsole(THtScriptParser* AParser = nullptr) : FParser(AParser) {}
    THtConsole(const THtConsole&) = delete;
    THtConsole& operator=(const THtConsole&) = delete;

    // Milliseconds of a steady clock.
    static int64_t GetTicks();
    void log(const rtl::Variant& Msg) { Send(cmtLog, Msg); }
    void info(const rtl::Variant& Msg) { Send(cmtInfo, Msg); }
    void warn(const rtl::Variant& Msg) { Send(cmtWarn, Msg); }
    void error(const rtl::Variant& Msg) { Send(cmtError, Msg); }
    // Reports Message as an error and raises "Assertion failed: " with it
    // when Condition is false.
    void assert_(const rtl::Variant& Condition, const rtl::Variant& Message);
    void time(const UString& Label);
    // Reports "<label>: <elapsed>ms" for a running label and stops it.
    void timeend(const UString& Label);
    // Tells the installed debugger; without one the message is dropped.
    void Send(THtConsoleMessageType MessageType, const rtl::Variant& Msg);

private:

    THtScriptParser* FParser = nullptr;
    std::map<UString, int64_t> TimeList;  // running labels and their start ticks
};

// The process-wide debugger, nil by default; the engine frees it at shut-down.
extern THtScriptDebugger* HtScriptDebuggerGlobal;

// How deep statements and inline forms may nest.
constexpr int32_t HtScriptMaxNesting = 1000;

class THtScriptParser : public rtl::TObject {
    QMT_DECLARE_CLASS(THtScriptParser)
public:
    explicit THtScriptParser(const UString& s);
    ~THtScriptParser() override;
    THtScriptParser(const THtScriptParser&) = delete;
    THtScriptParser& operator=(const THtScriptParser&) = delete;

    static bool IsObject(const rtl::Variant& Value) { return Value.VarType() == rtl::varObject; }
    // The type code of a lower-case type name; unknown names give 22 (object).
    static uint16_t VarTypeFromName(const UString& Name);

    // Name lookup of expressions: the locals of the function being parsed or
    // run first, then the globals.
    TExVariable* GetVariable(const UString& Name, bool Add, bool ForceAdd);
    void RegisterConst(const UString& Name, const rtl::Variant& Value);
    bool FindConst(const UString& Name, rtl::Variant& Value) const;
    // This parser's function, else the global library's.
    TScriptFunc* GetFunction(const UString& Name) const;
    TScriptFunc* FindFunction(const UString& Name) const;
    TScriptClass* GetClass(const UString& Name) const;
    TScriptExpression* GetExpression(TReservedType Reserved);
    // One statement at the current token; nil for an empty one.
    TScriptStatement* GetStatement();

    // --- Declarations
    // Parses the whole text of the tokenizer (a program or a used unit).
    void Parse();
    void ProcessUnit(const UString& s1);
    void ProcessConst();
    void ProcessVars();
    TScriptFunc* ProcessFuncDeclaration(bool IsGlobal, bool IsAnonymous);
    void TokenValue(const TScriptToken& Token, rtl::Variant& Value);
    // A native routine by its declaration text ("name(params): type");
    // how it is called comes with the native callers.
    TScriptFunc* RegisterFunc(const UString& Declaration, const THtNativeRoutine& Addr, rtl::TObject* AObject,
                              const rtl::TClass* AClass, bool IsGlobal, bool Autofree, bool AIsMethod);
    TScriptFunc* RegisterMagicFunc(const UString& AName, TMagicFunc Func, int32_t AParamCount,
                                   const UString& Declaration);
    THtScriptUnit* GetOrCreateUnit(const UString& AUnitName);
    THtScriptUnit* UnitbyName(const UString& AUnitName) const;
    int32_t UnitCount() const { return fUnits->Count(); }

    // The program's functions and main statements as JavaScript (parses first).
    UString AsJScript();

    // --- Completion and hints for a script editor (positions 1-based)
    // Functions and classes whose names start with Filter.
    void GetCompletionAt(int32_t ScriptPos, rtl::TStrings* L, const UString& Filter);
    // The members of the variable, class or object at ScriptPos.
    void GetVariableCompletionAt(int32_t ScriptPos, rtl::TStrings* L, const UString& Filter);
    bool GetExpressionAt(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex);
    // The declaration of the call at ScriptPos: on its name or on one of its
    // arguments; empty when there is none.
    UString GetFunctionHintAt(int32_t ScriptPos);
    // The helper of plain values of a type code (strings, integers, singles, doubles).
    THtScriptHelper GetHelperforVarType(int32_t T) const;
    static void GetOrdinalHelperMethods(THtScriptHelper Helper, rtl::TStrings* L, const UString& Filter);

    // --- Running and calling
    void Run();
    rtl::Variant RunFunction(TScriptFunc* Func, std::initializer_list<rtl::Variant> Params);
    rtl::Variant RunFunction(TScriptFunc* Func, std::span<const rtl::Variant> Params);
    rtl::Variant RunFunction(const UString& FuncName, std::initializer_list<rtl::Variant> Params);
    rtl::Variant RunVarFunction(TScriptFunc* Func, std::vector<rtl::Variant>& Params);
    rtl::Variant RunVarFunction(const UString& FuncName, std::vector<rtl::Variant>& Params);
    rtl::Variant RunFunctionIfExists(const UString& FuncName, std::initializer_list<rtl::Variant> Params);
    TScriptFunc* CreateAnonymousFunction(const UString& Text, bool AutoFree, const UString& AResultType);
    rtl::Variant Evaluate(const UString& Expression);
    void SetVar(const UString& VarName, const rtl::Variant& Value);
    rtl::Variant GetVar(const UString& VarName);
    void SetObj(const UString& ObjName, rtl::TObject* Value);
    rtl::TObject* GetObj(const UString& ObjName);
    // The script run owns A from now on.
    rtl::TObject* CreateObject(rtl::TObject* A);
    // Whether the run owns A (then it is freed at the latest with the parser).
    bool OwnsObject(rtl::TObject* A) const;
    // Frees A for a script's Free: only objects the run owns unless
    // spCreateObjects; never the engine's own objects.
    void FreeObject(rtl::TObject* A);

    // --- Host classes and enumerations
    // The script view of AClass; ConstPtr, when given, its constructor
    // declared by AConstructor ("Create(AOwner: TObject)").
    TScriptClass* RegisterClass(const UString& AConstructor, const THtNativeRoutine* ConstPtr,
                                const rtl::TClass* AClass);
    TScriptClass* RegisterControlClass(const THtNativeRoutine* ConstPtr, const rtl::TClass* AClass);
    // Each member of the enumeration as a constant of its ordinal.
    void RegisterEnum(const rtl::TTypeInfo* EnumClass);
    // The enumerator for a for-in loop over Obj; nil when its class has none.
    THtScriptEnumerator* FindEnumerator(rtl::TObject* Obj) const;
    // The registered method of AClass or an ancestor ("[": default getter,
    // "[__set": default setter) in the global library.
    TScriptFunc* FindMethod(const rtl::TClass* AClass, const UString& Name) const;
    THtScriptPermissions Permissions() const { return fPermissions; }
    void SetPermissions(THtScriptPermissions Value) { fPermissions = Value; }
    // Raises "%s is not allowed in this script" without the permission.
    void CheckPermission(THtScriptPermission Permission, const UString& What);
    // Shared-library routines only when the host opts in: a script could
    // otherwise call any exported routine of any library with its own values.
    THtScriptPermissions fPermissions{spFiles, spCreateObjects};
    // Expires when the parser goes: handlers it installed in host objects
    // check it and do nothing afterwards.
    std::weak_ptr<const int> LivenessToken() const { return FAlive; }
    std::shared_ptr<const int> FAlive = std::make_shared<const int>(0);
    const UString& ProgramName() const { return FProgramName; }
    void SetProgramName(const UString& Value);
    // Raises "Script time limit exceeded"; called at every loop test.
    void CheckLimits() {
        if (FTimedOut || (FHasDeadline && --FLimitCountdown <= 0)) CheckDeadline();
    }
    // The same, and "Stack overflow"; called at every call.
    void CheckCallLimits() {
        CheckLimits();
        const char here = 0;
        if (static_cast<int32_t>(DebugStack.size()) >= fMaxCallDepth || (FStackFloor && &here < FStackFloor))
            StackOverflow();
    }
    // Whether E is the time-limit error, which no except part may end.
    bool IsTimeLimitError(const rtl::Exception& E) const;

    using THtGetUnitEvent = std::function<bool(THtScriptParser* Sender, const UString& ScriptUnitName, UString& UnitText)>;
    THtGetUnitEvent OnGetUnit;
    // Advances to the next token that is neither comment nor space; raises
    // Msg when its kind is not in Tokens (and at the end when EndIsError).
    bool Check(const TScriptTokenTypes& Tokens, const UString& Msg, bool EndIsError = true);
    void CheckCurrent(const TScriptTokenTypes& Tokens, const UString& Msg);

    [[noreturn]] void RunError(const UString& Msg);
    [[noreturn]] void RunErrorFmt(UStringView Fmt, std::initializer_list<rtl::TVarRec> Args);
    void SaveExceptionStack();
    void SetCodeLine(int32_t Line, uint8_t Attr);
    int32_t CurrentLine() const { return CurrentExpression ? CurrentExpression->Line : -1; }
    int32_t CurrentPos() const { return CurrentExpression ? CurrentExpression->ScriptPos : -1; }
    THtScriptUnit* CurrentUnit() const;
    bool Halted() const { return fHalt.load(std::memory_order_relaxed); }
    void Halt() {
        {
            std::lock_guard lock(FHaltLock);
            fHalt.store(true);
        }
        FHaltSignal.notify_all();
    }
    // Waits Ms milliseconds, cut short by Halt; past the time limit raises
    // "Script time limit exceeded".
    void WaitOrHalt(int32_t Ms);
    // Milliseconds the running script has left of its time limit; -1 without one.
    int32_t RemainingTime() const;

    const THtGetSetVarEvent& OnGetVar() const { return fOnGetVar; }
    void SetOnGetVar(THtGetSetVarEvent Value) { fOnGetVar = std::move(Value); }
    const THtGetSetVarEvent& OnSetVar() const { return fOnSetVar; }
    void SetOnSetVar(THtGetSetVarEvent Value) { fOnSetVar = std::move(Value); }
    // --- Stepping and breakpoints
    // Run before every expression evaluation while a debugger is installed:
    // pauses by the stepping mode or a breakpoint, then waits while paused.
    void CheckPause();
    bool CheckBreakpoint(THtBreakpoint* Breakpoint);
    void Continue();
    void StepOver();
    void TraceInto();
    void RuntoCursor(const UString& AUnitName, int32_t ALine);
    void RunUntilReturn();
    void RuntoFirstLine();
    void AddBreakPoint(const UString& AUnitName, int32_t ALine, int32_t APassCount, const UString& ACondition);
    void ToggleBreakpoint(const UString& AUnitName, int32_t ALine);
    void RemoveBreakpoint(const UString& AUnitName, int32_t ALine);
    bool HasCodeAt(const UString& AUnitName, int32_t ALine);
    // The variable of that name where the script stands: the locals of the
    // running functions from the innermost out, then the globals.
    TExVariable* GetDebugVariable(const UString& Name);
    // Frees the parser; raises "Script is paused and cannot be destroyed"
    // (keeping it) while it is paused.
    void Free();
    THtScriptDebuggerMode DebuggerMode() const { return fDebuggerMode; }
    // Tells an installed debugger when the mode enters or leaves sdmPaused.
    void SetDebuggerMode(THtScriptDebuggerMode Mode);
    bool Paused() const { return fDebuggerMode == sdmPaused; }
    THtScriptOptions Options() const { return fOptions; }
    void SetOptions(THtScriptOptions Value) { fOptions = Value; }
    THtScriptGlobal* ScriptGlobal() const { return fScriptGlobal; }
    const UString& Name() const { return fName; }
    void SetName(const UString& Value) { fName = Value; }

    TScriptTokenizer* Tokenizer = nullptr;  // owned
    THtProcList* ProcList = nullptr;
    THtClassList* ClassList = nullptr;
    THtConstList* fConstList = nullptr;
    THtGetSetVarEvent fOnGetVar;
    THtGetSetVarEvent fOnSetVar;
    THtScriptGlobal* fScriptGlobal = nullptr;
    UString fName;
    THtScriptOptions fOptions;
    TScriptStatement* Tree = nullptr;
    TScriptFunc* LocalFunc = nullptr;
    TScriptFunc* MainLocalFunc = nullptr;
    int32_t fDebugLastExecutedLine = -1;
    int32_t fDebugLastExecutedPos = -1;
    std::atomic<bool> fHalt{false};
    THtObjectDictionary* fUnits = nullptr;
    UString FProgramName;
    UString Script;
    TExVariables* Vars = nullptr;
    int32_t ExceptionLine = 0;
    UString ExceptionLineText;
    std::vector<TScriptFunc*> DebugStack;
    std::vector<int32_t> DebugLineStack;
    UString ExceptionStack;
    // Also changed from the thread of the debugger window while a worker waits.
    std::atomic<THtScriptDebuggerMode> fDebuggerMode{sdmNone};
    TScriptExpression* CurrentExpression = nullptr;
    THtScriptUnit* MainUnit = nullptr;
    UString ScriptID;
    // Statements and inline forms being parsed inside one another.
    int32_t fNestingDepth = 0;
    rtl::TObjectList* ScriptObjects = nullptr;  // owned, owning
    THtConsole* Console = nullptr;  // owned; the script's `console`
    // The timers and asynchronous calls of the parser; shared with them so
    // that they outlive it safely.
    std::shared_ptr<struct THtAsyncState> AsyncState;
    // Held while the parser's code runs: one thread at a time.
    THtScriptRunLock RunLock;
    THtScriptExceptionObject* ExceptionObject = nullptr;
    // Limits of a run: script calls in progress at once, and the time (ms,
    // 0 = none) that a run or a call from the host may take.
    int32_t MaxCallDepth() const { return fMaxCallDepth; }
    void SetMaxCallDepth(int32_t Value) { fMaxCallDepth = Value; }
    int32_t TimeLimit() const { return fTimeLimit; }
    void SetTimeLimit(int32_t Value) { fTimeLimit = Value; }
    int32_t fMaxCallDepth = 1000;
    int32_t fTimeLimit = 0;
    // Descriptors the script opened with FileOpen; closed with the parser.
    std::vector<int32_t> FileHandles;

private:
    void ProcessUses();
    uint16_t ReadTypeCode(TScriptClass*& AClass);
    void ParseParams(TScriptFunc* F, bool SkipUnchecked);
    void StartLimits();
    void CheckDeadline();
    [[noreturn]] void StackOverflow();

    // Pauses the script: refused without a debugger to resume it.
    void Pause();
    // Where a stepping command was given.
    int32_t FStepLine = -1;
    int32_t FStepPos = -1;
    int32_t FStepDepth = -1;
    THtScriptUnit* FStepUnit = nullptr;
    // The last breakpoint visit: a line is hit again when it is entered anew
    // or its expressions start over (a loop), not for each of them.
    int32_t FVisitLine = -1;
    int32_t FVisitPos = -1;
    std::chrono::steady_clock::time_point FDeadline;
    bool FHasDeadline = false;
    bool FTimedOut = false;
    int32_t FLimitCountdown = 0;
    const char* FStackFloor = nullptr;  // of the thread that runs the script
    std::mutex FHaltLock;
    std::condition_variable FHaltSignal;
};

// Counts one level of nesting while a statement or inline form is parsed;
// past HtScriptMaxNesting raises "Nesting too deep".
class THtScriptNesting {
public:
    explicit THtScriptNesting(THtScriptParser* AParser);
    ~THtScriptNesting() { --FParser->fNestingDepth; }
    THtScriptNesting(const THtScriptNesting&) = delete;
    THtScriptNesting& operator=(const THtScriptNesting&) = delete;

private:
    THtScriptParser* FParser;
};

// The global library: functions, classes, constants and variables that
// every parser sees.
// A host derives its own library class to replace or extend a group.
class THtScriptGlobal : public THtScriptParser {
    QMT_DECLARE_CLASS(THtScriptGlobal)
public:
    THtScriptGlobal();

    virtual void RegisterInternals();
    virtual void RegisterOrdinalHelpers();
    virtual void RegisterMagicFunctions();
    virtual void RegisterHtFunctions();
    virtual void RegisterMathFunctions();
    virtual void RegisterSystemFunctions();
    virtual void RegisterSysUtilsFunctions();
    virtual void RegisterClassesFunctions();
    virtual void RegisterContainers();
    virtual void RegisterDateUtilsFunctions();
    // Makes the library its own global library and registers every group.
    virtual void RegisterAll();

    TScriptClass* fTObject = nullptr;
    TScriptFunc* fFreeMethod = nullptr;
    // The methods of plain values ('abc'.ToUpper, i.ToString) by the value's type.
    THtScriptHelper StringHelper = nullptr;
    THtScriptHelper IntegerHelper = nullptr;
    THtScriptHelper SingleHelper = nullptr;
    THtScriptHelper DoubleHelper = nullptr;
};

extern THtScriptGlobal* HtScriptGlobal;

// A timer (After runs once SleepTime ms have passed) or an asynchronous call
// (Func runs on the thread, then After with its result). After always runs on
// the main thread, from ExecAfter, which also frees the thread.
class THtAsync : public rtl::TThread {
    QMT_DECLARE_CLASS(THtAsync)
public:
    explicit THtAsync(THtScriptParser* AParser);
    ~THtAsync() override;

    rtl::Variant Res;
    std::vector<rtl::Variant> Params;
    TScriptFunc* Func = nullptr;
    TScriptFunc* After = nullptr;
    int32_t SleepTime = 0;
    std::atomic<bool> Cleared{false};
    rtl::TEvent* Event = nullptr;  // owned, manual reset
    std::shared_ptr<THtAsyncState> State;

    // Cancels the thread: After will not run and a timer wakes at once.
    void Clear();
    void ExecAfter();

protected:
    void Execute() override;
};

// --- Native routines

// A host routine that scripts call: the type codes of its C++ parameters
// and result (as declarations name them: 3 integer, 5 double, 258 string,
// 22 object ...) and a call over prepared argument values. HtNative makes
// one from a C++ function or member function; registration checks it
// against the declaration text.
struct THtNativeRoutine {
    std::vector<uint16_t> ParamCodes;  // the instance of a member excluded
    std::vector<bool> VarParams;       // written back into the argument
    uint16_t ResultCode = 0;           // 0: none
    bool IsMember = false;
    // Args holds one prepared value per parameter; var ones are written back.
    std::function<void(rtl::TObject* Self, rtl::Variant* Args, rtl::Variant& Res)> Call;
    // The plain routine itself for the signatures that skip the Variants.
    long double (*FastEE)(long double) = nullptr;
    UString (*FastIS)(int32_t) = nullptr;
    UString (*FastSS)(const UString&) = nullptr;
    int32_t (*FastSSI)(const UString&, const UString&) = nullptr;
    int32_t (*FastDI)(double) = nullptr;
    double (*FastDD)(double) = nullptr;
};

namespace scriptnative_detail {

template <class T>
using Plain = std::remove_cvref_t<T>;

template <class T>
constexpr uint16_t CodeOf() {
    using U = Plain<T>;
    if constexpr (std::is_void_v<U>) return 0;
    else if constexpr (std::is_same_v<U, bool>) return 11;
    else if constexpr (std::is_same_v<U, int16_t> || std::is_same_v<U, uint16_t>) return 2;
    else if constexpr (std::is_same_v<U, int32_t>) return 3;
    else if constexpr (std::is_same_v<U, uint32_t>) return 19;
    else if constexpr (std::is_same_v<U, int64_t>) return 20;
    else if constexpr (std::is_same_v<U, uint8_t>) return 17;
    else if constexpr (std::is_same_v<U, char16_t>) return 18;
    else if constexpr (std::is_same_v<U, float>) return 4;
    else if constexpr (std::is_same_v<U, double>) return 5;
    else if constexpr (std::is_same_v<U, long double>) return 10;
    else if constexpr (std::is_same_v<U, rtl::Currency>) return 6;
    else if constexpr (std::is_same_v<U, UString>) return 258;
    else if constexpr (std::is_same_v<U, std::string>) return 256;
    else if constexpr (std::is_same_v<U, const char16_t*>) return 8;
    else if constexpr (std::is_same_v<U, rtl::Variant>) return 12;
    else {
        static_assert(std::is_pointer_v<U> && std::is_base_of_v<rtl::TObject, std::remove_pointer_t<U>>,
                      "a native routine takes and gives script-typed values");
        return 22;
    }
}

template <class A>
constexpr bool IsVar = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

rtl::TObject* ObjectArg(const rtl::Variant& v, const rtl::TClass* Wanted);

template <class C>
C* NativeObjectArg(const rtl::Variant& v) {
    return static_cast<C*>(ObjectArg(v, &C::StaticClass()));
}

// A prepared argument (already in the form its declared code asks) as the C++ type.
template <class U>
U FromArg(rtl::Variant& v) {
    if constexpr (std::is_same_v<U, bool>) return v.AsInteger() != 0;
    else if constexpr (std::is_same_v<U, int64_t>) return v.AsInt64();
    else if constexpr (std::is_same_v<U, uint32_t>) return static_cast<uint32_t>(v.AsInt64());
    else if constexpr (std::is_integral_v<U> || std::is_same_v<U, char16_t>) return static_cast<U>(v.AsInteger());
    else if constexpr (std::is_floating_point_v<U>) return static_cast<U>(v.AsDouble());
    else if constexpr (std::is_same_v<U, rtl::Currency>) return v.AsCurrency();
    else if constexpr (std::is_same_v<U, UString>) return v.AsString();
    else if constexpr (std::is_same_v<U, std::string>) return v.AsAnsiString();
    else if constexpr (std::is_same_v<U, const char16_t*>) return v.UStringValue().c_str();
    else if constexpr (std::is_same_v<U, rtl::Variant>) return v;
    else return NativeObjectArg<std::remove_pointer_t<U>>(v);
}

template <class R>
rtl::Variant ToResult(R&& r) {
    using U = Plain<R>;
    if constexpr (std::is_pointer_v<U> && std::is_base_of_v<rtl::TObject, std::remove_pointer_t<U>>)
        return Object2Variant(r);
    else if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, uint8_t>) return rtl::Variant(int32_t(r));
    else if constexpr (std::is_same_v<U, const char16_t*>) return rtl::Variant(UString(r ? r : u""));
    else if constexpr (std::is_same_v<U, std::string>) return rtl::Variant::FromAnsiString(std::forward<R>(r));
    else return rtl::Variant(std::forward<R>(r));
}

template <class R, class... A, class Fn, size_t... I>
void Invoke(rtl::Variant* Args, rtl::Variant& Res, Fn&& fn, std::index_sequence<I...>) {
    std::tuple<Plain<A>...> vals{FromArg<Plain<A>>(Args[I])...};
    if constexpr (std::is_void_v<R>) {
        fn(std::get<I>(vals)...);
        Res = rtl::Variant(int32_t(0));
    } else {
        Res = ToResult(fn(std::get<I>(vals)...));
    }
    ((IsVar<A> ? void(Args[I] = ToResult(std::get<I>(vals))) : void()), ...);
}

template <class R, class... A>
void Describe(THtNativeRoutine& r) {
    r.ParamCodes = {CodeOf<A>()...};
    r.VarParams = {IsVar<A>...};
    r.ResultCode = CodeOf<R>();
}

rtl::TObject* MemberSelf(rtl::TObject* Self, const rtl::TClass* Wanted);

}  // namespace scriptnative_detail

template <class R, class... A>
THtNativeRoutine HtNative(R (*Fn)(A...)) {
    THtNativeRoutine r;
    scriptnative_detail::Describe<R, A...>(r);
    r.Call = [Fn](rtl::TObject*, rtl::Variant* Args, rtl::Variant& Res) {
        scriptnative_detail::Invoke<R, A...>(Args, Res, Fn, std::index_sequence_for<A...>{});
    };
    if constexpr (std::is_same_v<R (*)(A...), long double (*)(long double)>) r.FastEE = Fn;
    if constexpr (std::is_same_v<R (*)(A...), UString (*)(int32_t)>) r.FastIS = Fn;
    if constexpr (std::is_same_v<R (*)(A...), UString (*)(const UString&)>) r.FastSS = Fn;
    if constexpr (std::is_same_v<R (*)(A...), int32_t (*)(const UString&, const UString&)>) r.FastSSI = Fn;
    if constexpr (std::is_same_v<R (*)(A...), int32_t (*)(double)>) r.FastDI = Fn;
    if constexpr (std::is_same_v<R (*)(A...), double (*)(double)>) r.FastDD = Fn;
    return r;
}

namespace scriptnative_detail {

// A routine called on an instance of C: fn(self, args...).
template <class R, class C, class... A, class Fn>
THtNativeRoutine MemberRoutine(Fn fn) {
    THtNativeRoutine r;
    Describe<R, A...>(r);
    r.IsMember = true;
    r.Call = [fn](rtl::TObject* Self, rtl::Variant* Args, rtl::Variant& Res) {
        C* self = static_cast<C*>(MemberSelf(Self, &C::StaticClass()));
        Invoke<R, A...>(
            Args, Res, [&](auto&&... a) -> decltype(auto) { return fn(self, std::forward<decltype(a)>(a)...); },
            std::index_sequence_for<A...>{});
    };
    return r;
}

}  // namespace scriptnative_detail

template <class R, class C, class... A>
THtNativeRoutine HtNative(R (C::*Fn)(A...)) {
    return scriptnative_detail::MemberRoutine<R, C, A...>(
        [Fn](C* self, auto&&... a) -> decltype(auto) { return (self->*Fn)(std::forward<decltype(a)>(a)...); });
}
template <class R, class C, class... A>
THtNativeRoutine HtNative(R (C::*Fn)(A...) const) {
    return scriptnative_detail::MemberRoutine<R, C, A...>(
        [Fn](C* self, auto&&... a) -> decltype(auto) { return (self->*Fn)(std::forward<decltype(a)>(a)...); });
}
// A method written as a free function that takes the instance first.
template <class R, class C, class... A>
THtNativeRoutine HtNativeMethod(R (*Fn)(C*, A...)) {
    return scriptnative_detail::MemberRoutine<R, C, A...>(
        [Fn](C* self, auto&&... a) -> decltype(auto) { return Fn(self, std::forward<decltype(a)>(a)...); });
}

}  // namespace qmt
