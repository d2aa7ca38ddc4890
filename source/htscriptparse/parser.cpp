// The parser object: its tables (variables, constants, functions, classes,
// units), name lookup, syntax checks and run-time errors, and the unit's
// start-up.
#include "htscriptparse.h"
#include "htutils.h"
#include "internal.h"
#include "rtl/dynlib.h"

namespace qmt {

using namespace qmt::rtl;

// Builds the shared global parser at start-up and gives each later parser its own tables, an owned
// tokenizer and a main unit. Values of global variables are copied into a new parser once, while
// constants, functions and classes are looked up in the parser's own tables first and in the
// global ones on a miss. Names are lower-cased on entry and on lookup, which makes them
// case-insensitive. Syntax errors go through the tokenizer; run-time errors go through RunError,
// which first records the call stack and source line. The global object must exist before ordinary
// parsers are created, because they take its pointer in their constructor.
THtScriptGlobal* HtScriptGlobal = nullptr;
THtScriptDebugger* HtScriptDebuggerGlobal = nullptr;

QMT_IMPLEMENT_CLASS(THtScriptDebugger, TObject)

void htscriptparse_Initialization() {
    BuildReservedIndex();
    // HtScriptGlobal is still null while this object is being constructed, so its parser part
    // copies no globals and creates no "scripter" or "console" object.
    HtScriptGlobal = new THtScriptGlobal;
    HtScriptGlobal->RegisterAll();
    scriptparse::RegisterDebuggerSupport();
}

// The debugger goes before the global parser, whose destructor tests HtScriptDebuggerGlobal and so
// no longer calls into it.
void htscriptparse_Finalization() {
    FreeAndNil(HtScriptDebuggerGlobal);
    scriptparse::FreeDebuggerSupport();
    FreeAndNil(HtScriptGlobal);
}

// --- Functions and the procedure list

QMT_IMPLEMENT_CLASS(TScriptFunc, TObject)

TScriptFunc::TScriptFunc(bool AIsExternal) : IsExternal(AIsExternal) {}

TScriptFunc::~TScriptFunc() {
    FreeLibrary(DllInstance);
    delete LocalVars;
    delete fBody;
}

// The list reads its key from FunName, so a function needs its name before AddProcedure. The
// spelling given is kept in fName for display.
void TScriptFunc::SetName(const UString& Value) {
    fName = Value;
    FunName = LowerCase(Value);
}

QMT_IMPLEMENT_CLASS(THtProcList, THtObjectDictionary)

THtProcList::THtProcList() : THtObjectDictionary(16, true, HtClassFieldOffset<&TScriptFunc::FunName>(), RSHash) {}

void THtProcList::AddProcedure(const UString& Name, TScriptFunc* Proc) {
    (void)Name;  // the function carries its own key
    AddObject(Proc);
}

TScriptFunc* THtProcList::FindProc(const UString& Name) const {
    return static_cast<TScriptFunc*>(Get(LowerCase(Name)));
}

// L receives the list's own pointers, not copies. The cursor i must start at 0 and is advanced by
// GetNext.
void THtProcList::GetProcedures(TObjectList* L) const {
    int32_t i = 0;
    while (TObject* o = GetNext(i)) L->Add(o);
}

// --- Classes

QMT_IMPLEMENT_CLASS(TScriptClass, TObject)

TScriptClass::TScriptClass(const UString& AName, THtScriptParser* AParser)
    : Methods(new THtProcList), fParser(AParser), Name(LowerCase(AName)), Declaration(AName) {}

TScriptClass::~TScriptClass() { delete Methods; }

QMT_IMPLEMENT_CLASS(THtClassList, THtObjectDictionary)

THtClassList::THtClassList() : THtObjectDictionary(16, true, HtClassFieldOffset<&TScriptClass::Name>(), RSHash) {}

void THtClassList::GetClasses(TObjectList* L) const {
    int32_t i = 0;
    while (TObject* o = GetNext(i)) L->Add(o);
}

// Name is set before AddObject because the dictionary takes its key from that field. ClassPtr must
// also be set by now, or FindbyClass will not see the class; a second entry with the same ClassPtr
// replaces the first in CIndex.
void THtClassList::AddClass(const UString& Name, TScriptClass* AClass) {
    AClass->Name = LowerCase(Name);
    AddObject(AClass);
    if (AClass->ClassPtr) CIndex[AClass->ClassPtr] = AClass;
}

TScriptClass* THtClassList::FindClass(const UString& Name) const {
    return static_cast<TScriptClass*>(Get(LowerCase(Name)));
}

// Matches the exact class only: a descendant of a registered class gives null, as no ancestors are
// tried.
TScriptClass* THtClassList::FindbyClass(const TClass* AClass) const {
    auto it = CIndex.find(AClass);
    return it == CIndex.end() ? nullptr : it->second;
}

// --- Constants

QMT_IMPLEMENT_CLASS(THtConstList, TObject)

namespace {

bool SameConstValue(const Variant& a, const Variant& b) {
    // Types are compared first, so Integer 1 and Double 1.0 count as different constants although
    // their values are equal.
    if (a.VarType() != b.VarType()) return false;
    try {
        return VarSameValue(a, b);
    } catch (const Exception&) {
        return false;  // values that do not compare (arrays) are different
    }
}

}  // namespace

void THtConstList::AddConst(const UString& Name, const Variant& Value) {
    // try_emplace leaves an existing entry alone. Adding Foo = 1 and then FOO = 1 passes silently,
    // while foo = 2 raises and the stored value stays 1.
    auto [it, added] = FItems.try_emplace(LowerCase(Name), Value);
    if (!added && !SameConstValue(it->second, Value))
        throw EHtScriptException(Format(u"Constant %s already registered", {Name}));
}

bool THtConstList::FindConst(const UString& Name, Variant& Value) const {
    // The caller's old value is lost even when the name is not found.
    Value.Clear();
    auto it = FItems.find(LowerCase(Name));
    if (it == FItems.end()) return false;
    Value = it->second;
    return true;
}

// --- Units

QMT_IMPLEMENT_CLASS(THtScriptUnit, TObject)

void THtScriptUnit::SetUnitName(const UString& Value) {
    FUnitName = Value;
    fUnitNameLower = LowerCase(Value);
}

UString THtScriptUnit::GetLine(int32_t Line) const {
    if (Line < 0) return UString();
    size_t start = 0;
    for (int32_t i = 0; i < Line; ++i) {
        size_t lf = UnitText.find(u'\n', start);
        if (lf == UString::npos) return UString();
        start = lf + 1;
    }
    size_t end = UnitText.find(u'\n', start);
    if (end == UString::npos) end = UnitText.size();
    // The test end > start keeps an empty line from looking at the character before it, or before
    // the start of the text.
    if (end > start && UnitText[end - 1] == u'\r') --end;
    return UnitText.substr(start, end - start);
}

void THtScriptUnit::SetCodeLine(int32_t Line, uint8_t Attr) {
    if (Line < 0) return;
    if (static_cast<size_t>(Line) >= fCodeLines.size()) fCodeLines.resize(static_cast<size_t>(Line) + 100, 0);
    fCodeLines[static_cast<size_t>(Line)] = Attr;
}

// --- The parser

QMT_IMPLEMENT_CLASS(THtScriptParser, TObject)

THtScriptParser::THtScriptParser(const UString& s) : fScriptGlobal(HtScriptGlobal), Script(s) {
    Vars = new TExVariables(this);
    Tokenizer = new TScriptTokenizer(Script);
    Tokenizer->fParser = this;
    ProcList = new THtProcList;
    ClassList = new THtClassList;
    ScriptObjects = new TObjectList(true);
    fConstList = new THtConstList;
    fUnits = new THtObjectDictionary(16, true, HtClassFieldOffset<&THtScriptUnit::fUnitNameLower>(), nullptr);
    MainUnit = new THtScriptUnit(u"Program");
    MainUnit->UnitText = s;
    fUnits->AddObject(MainUnit);
    Tokenizer->ScriptUnit = MainUnit;
    // This is a snapshot: a global variable changed later does not reach parsers that already
    // exist.
    if (fScriptGlobal && fScriptGlobal != this) {
        for (int32_t i = 0; i < fScriptGlobal->Vars->Count(); ++i) {
            TExVariable* g = fScriptGlobal->Vars->GetVar(i);
            Vars->GetVariable(g->Name, true)->FValue = g->FValue;
        }
    }
    // SetObj uses Vars and looks up classes, so it has to come after the tables are created.
    if (fScriptGlobal) {
        SetObj(u"scripter", this);
        Console = new THtConsole(this);
        SetObj(u"console", Console);
    }
}

THtScriptParser::~THtScriptParser() {
    FAlive.reset();  // handlers installed in host objects stop running
    // Background work, files and the debugger are dealt with while the parser's members still
    // exist; the deletes below start only after that.
    scriptparse::StopAsync(this);
    scriptparse::CloseScriptFiles(this);
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnDestroy(this);
    delete Tree;
    delete ScriptObjects;
    delete Console;
    delete Tokenizer;
    delete ClassList;
    delete Vars;
    delete ProcList;
    delete fConstList;
    delete fUnits;
}

// The new mode is stored before the debugger is told, so its handlers see it. Only entering or
// leaving sdmPaused is reported; Evaluate writes fDebuggerMode directly and triggers neither call.
void THtScriptParser::SetDebuggerMode(THtScriptDebuggerMode Mode) {
    const THtScriptDebuggerMode old = fDebuggerMode;
    fDebuggerMode = Mode;
    if (!HtScriptDebuggerGlobal || old == Mode) return;
    if (Mode == sdmPaused) HtScriptDebuggerGlobal->OnPause(this);
    else if (old == sdmPaused) HtScriptDebuggerGlobal->OnResume(this);
}

// Name must already be lower case. Any name not in the table, such as a class name, yields
// varObject. Several names share a code (integer, longint, pointer and set are all 3), so the name
// cannot be recovered from it; tbytes is array 0x2000 plus byte 17, giving 0x2011.
uint16_t THtScriptParser::VarTypeFromName(const UString& Name) {
    static const std::unordered_map<UString, uint16_t> kTypes = {
        {u"ansistring", 256}, {u"array", 0x2000}, {u"boolean", 11}, {u"byte", 17},    {u"cardinal", 19},
        {u"char", 18},        {u"currency", 6},   {u"double", 5},   {u"extended", 10}, {u"integer", 3},
        {u"tdatetime", 7},    {u"widestring", 8}, {u"int64", 20},   {u"longint", 3},   {u"pchar", 8},
        {u"pointer", 3},      {u"rawbytestring", 256}, {u"set", 3}, {u"single", 4},    {u"smallint", 2},
        {u"string", 258},     {u"tbytes", 0x2011}, {u"variant", 12}, {u"word", 2},
    };
    auto it = kTypes.find(Name);
    return it == kTypes.end() ? uint16_t(varObject) : it->second;
}

TExVariable* THtScriptParser::GetVariable(const UString& Name, bool Add, bool ForceAdd) {
    // Evaluate sets MainLocalFunc while it compiles its text, which lets the expression see the
    // locals of the function it was called in.
    if (MainLocalFunc && MainLocalFunc->LocalVars)
        if (TExVariable* v = MainLocalFunc->LocalVars->GetVariable(Name, false)) return v;
    // Outside a function Add alone decides, and the declaration option is not consulted here.
    if (!LocalFunc) return Vars->GetVariable(Name, Add);
    if (LocalFunc->LocalVars)
        if (TExVariable* v = LocalFunc->LocalVars->GetVariable(Name, false)) return v;
    if (TExVariable* v = Vars->GetVariable(Name, false)) return v;
    if (!Add) return nullptr;
    // A name first met inside a function is created among the parser's variables, not the
    // function's locals.
    if (ForceAdd || !fOptions.Contains(soRequireVarDeclaration)) return Vars->GetVariable(Name, true);
    Tokenizer->Error(u"Variable expected");
}

void THtScriptParser::RegisterConst(const UString& Name, const Variant& Value) { fConstList->AddConst(Name, Value); }

// A script's own constant hides a global one of the same name.
bool THtScriptParser::FindConst(const UString& Name, Variant& Value) const {
    if (fConstList->FindConst(Name, Value)) return true;
    return fScriptGlobal && fScriptGlobal != this && fScriptGlobal->fConstList->FindConst(Name, Value);
}

// Searches this parser only, unlike GetFunction. Running a function by name uses this one, so it
// does not reach functions held only by the global parser.
TScriptFunc* THtScriptParser::FindFunction(const UString& Name) const { return ProcList->FindProc(Name); }

TScriptFunc* THtScriptParser::GetFunction(const UString& Name) const {
    if (TScriptFunc* f = ProcList->FindProc(Name)) return f;
    if (fScriptGlobal && fScriptGlobal != this) return fScriptGlobal->ProcList->FindProc(Name);
    return nullptr;
}

TScriptClass* THtScriptParser::GetClass(const UString& Name) const {
    if (TScriptClass* c = ClassList->FindClass(Name)) return c;
    if (fScriptGlobal && fScriptGlobal != this) return fScriptGlobal->ClassList->FindClass(Name);
    return nullptr;
}

TScriptExpression* THtScriptParser::GetExpression(TReservedType Reserved) {
    (void)Reserved;  // every reserved word ends an expression
    // Held by unique_ptr so that a syntax error thrown from Parse frees the unfinished expression;
    // on success the caller owns it.
    auto e = std::make_unique<TScriptExpression>();
    e->Parse(this);
    return e.release();
}

// Moves on to the next token before testing it, whereas CheckCurrent tests the present one. False
// is returned only at the end of the text with EndIsError off; a wrong token is an error either
// way.
bool THtScriptParser::Check(const TScriptTokenTypes& Tokens, const UString& Msg, bool EndIsError) {
    if (!Tokenizer->NextNonSpace()) {
        if (EndIsError) Tokenizer->Error(Msg);
        return false;
    }
    if (!Tokens.Contains(Tokenizer->Token.TokenType)) Tokenizer->Error(Msg);
    return true;
}

void THtScriptParser::CheckCurrent(const TScriptTokenTypes& Tokens, const UString& Msg) {
    TScriptTokenizer* t = Tokenizer;
    // Advances only when standing on a space or comment, so a significant token is not skipped.
    if ((t->Token.TokenType == ttComment || t->Token.TokenType == ttSpace) && !t->NextNonSpace()) t->Error(Msg);
    if (t->Empty || !Tokens.Contains(t->Token.TokenType)) t->Error(Msg);
}

THtScriptUnit* THtScriptParser::CurrentUnit() const {
    if (CurrentExpression && CurrentExpression->ScriptUnit) return CurrentExpression->ScriptUnit;
    return MainUnit;
}

void THtScriptParser::SetCodeLine(int32_t Line, uint8_t Attr) {
    if (Tokenizer && Tokenizer->ScriptUnit) Tokenizer->ScriptUnit->SetCodeLine(Line, Attr);
}

// The first record wins: while an error passes outwards and this is called again, the stack and
// line already saved are kept. Run and RunVarFunction clear them for the next call.
void THtScriptParser::SaveExceptionStack() {
    if (ExceptionStack.empty()) {
        for (size_t i = 0; i < DebugStack.size(); ++i) {
            const TScriptFunc* f = DebugStack[i];
            if (f->ScriptUnit) ExceptionStack += f->ScriptUnit->ScriptUnitName() + u".";
            // An entry reads like "Unit.Func [12]"; a function with no recorded line shows 0.
            ExceptionStack += f->Name() + u" [" + IntToStr(i < DebugLineStack.size() ? DebugLineStack[i] : 0) +
                              u"]\r\n";
        }
    }
    if (ExceptionLine == 0) {
        ExceptionLine = CurrentLine();
        THtScriptUnit* u = CurrentUnit();
        ExceptionLineText = u ? u->GetLine(ExceptionLine) : UString();
    }
}

// Line and message come from the current position, but the stack and LastLineText come from the
// saved record, which may belong to an earlier error that has not been cleared.
void THtScriptParser::RunError(const UString& Msg) {
    SaveExceptionStack();
    const int32_t line = CurrentLine();
    EHtScriptException e(Msg + Format(u" at line %d", {line}));
    e.Sender = this;
    e.Line = line;
    e.SourcePos = CurrentPos();
    e.ExceptionStack = ExceptionStack;
    e.LastLineText = ExceptionLineText;
    throw e;
}

THtScriptNesting::THtScriptNesting(THtScriptParser* AParser) : FParser(AParser) {
    if (++FParser->fNestingDepth > HtScriptMaxNesting) {
        // The count is taken back here because a destructor does not run for an object whose
        // constructor throws. With a limit of 100, level 100 passes and level 101 raises, leaving
        // the depth at 100.
        --FParser->fNestingDepth;
        FParser->Tokenizer->Error(u"Nesting too deep");
    }
}

void THtScriptParser::RunErrorFmt(UStringView Fmt, std::initializer_list<TVarRec> Args) {
    RunError(Format(Fmt, Args));
}

}  // namespace qmt
