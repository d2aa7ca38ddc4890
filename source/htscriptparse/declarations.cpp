// Programs and units: the header, used units, constants, global variables,
// functions with their parameters and locals, then the main statements.
#include <memory>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::AtReserved;
using scriptparse::AtToken;
using scriptparse::TTemporaryTokenizer;

namespace {

// Reads a script's declarations from the token stream and stores them as units, constants,
// variables and functions, then builds the tree of the main statements. The parsing methods share
// one Tokenizer and a convention: each declaration part is entered on its keyword and left on the
// first token that is not its own, which lets the loop in Parse choose the next part. Used units
// are read by the same Parse through a temporary tokenizer that stands in for the main one. Host
// routines take the same path, since RegisterFunc feeds their declaration text to
// ProcessFuncDeclaration.
bool IsComparison(const TScriptTokenizer* T) { return AtToken(T, ttBool); }

// Gives a declared variable its type; a string starts as the empty string.
void SetDeclaredType(TExVariable* V, uint16_t Code, TScriptClass* Class) {
    // The class is nil for types that are not classes. An array of strings has a code of its own
    // and so does not get the empty string as its start value.
    V->SetDataType(Code);
    V->fDataClass = Class;
    if (Code == varString || Code == varUString) V->FValue = Variant(UString());
}

}  // namespace

// --- Units

THtScriptUnit* THtScriptParser::UnitbyName(const UString& AUnitName) const {
    // Unit names are stored in lower case, so the lookup ignores case; nil means there is no such
    // unit.
    return static_cast<THtScriptUnit*>(fUnits->Get(LowerCase(AUnitName)));
}

THtScriptUnit* THtScriptParser::GetOrCreateUnit(const UString& AUnitName) {
    if (THtScriptUnit* u = UnitbyName(AUnitName)) return u;
    auto* u = new THtScriptUnit(AUnitName);
    fUnits->AddObject(u);
    return u;
}

void THtScriptParser::SetProgramName(const UString& Value) {
    FProgramName = Value;
    // The main unit is entered again under its new name.
    fUnits->Extract(MainUnit->fUnitNameLower);
    // The table is keyed by the lower-case name, so the unit must be taken out before this call
    // changes it. Afterwards the old entry could no longer be found by the unit's name.
    MainUnit->SetUnitName(Value);
    fUnits->AddObject(MainUnit);
}

void THtScriptParser::ProcessUnit(const UString& s1) {
    // A main text that names itself among its used units is not read again.
    if (SameText(s1, MainUnit->ScriptUnitName())) return;
    THtScriptUnit* u = UnitbyName(s1);
    // Being in the table is not enough to skip a unit: breakpoints and step commands can create an
    // empty one by name. Processed tells whether its text has been read.
    if (u && u->Processed) return;
    UString text;
    if (u && !u->UnitText.empty()) {
        text = u->UnitText;
    } else {
        // This parser's handler is asked first and the global script's second, so a script can
        // supply its own version of a shared unit.
        bool got = OnGetUnit && OnGetUnit(this, s1, text);
        if (!got && fScriptGlobal && fScriptGlobal != this && fScriptGlobal->OnGetUnit)
            got = fScriptGlobal->OnGetUnit(this, s1, text);
        if (!got) Tokenizer->ErrorFmt(u"Unit %s not found", {s1});
        // Reuses an empty unit created earlier by name, because other code may hold a pointer to
        // it.
        if (!u) u = GetOrCreateUnit(s1);
        u->UnitText = text;
    }
    // Marked first, so a unit that uses itself (or a cycle) is read once.
    u->Processed = true;
    TTemporaryTokenizer temp(this, text);
    // Tells Parse that this is a used unit: it then leaves the main unit's name alone and builds
    // no statement tree.
    temp.Tokenizer()->IsTemp = true;
    temp.Tokenizer()->ScriptUnit = u;
    temp.Tokenizer()->NextNonSpace();
    Parse();
}

void THtScriptParser::ProcessUses() {
    // Keeps the tokenizer of the text that holds the uses clause. ProcessUnit puts another one in
    // place while it reads a unit, and this one continues where it stopped.
    TScriptTokenizer* t = Tokenizer;
    t->NextNonSpace();
    while (!t->Empty && !AtToken(t, ttDelimiter)) {
        // Separators between the names are simply passed over. The last call steps past the
        // closing `;`.
        if (AtToken(t, ttVar)) ProcessUnit(t->Token.OriginalName);
        t->NextNonSpace();
    }
    t->NextNonSpace();
}

// --- The whole text

void THtScriptParser::Parse() {
    TScriptTokenizer* t = Tokenizer;
    if (!t) return;
    // Position 0 means that nothing has been read yet, so the first real token is fetched. A
    // tokenizer already standing on one, as in ProcessUnit, is not moved.
    if (t->Token.StartPos == 0 || AtToken(t, ttComment) || AtToken(t, ttSpace)) t->NextNonSpace();
    if (t->Empty) return;
    if (AtReserved(t, rtProgram) || AtReserved(t, rtUnit)) {
        const bool isUnit = t->Token.ReservedType == rtUnit;
        t->NextNonSpace();
        // Only the main text renames the main unit; a used unit keeps the name it was requested
        // by. For `unit` the program name stays as it was.
        if (!t->IsTemp) {
            if (!isUnit) {
                SetProgramName(t->Token.OriginalName);
            } else {
                fUnits->Extract(MainUnit->fUnitNameLower);
                MainUnit->SetUnitName(t->Token.OriginalName);
                fUnits->AddObject(MainUnit);
            }
        }
        t->NextNonSpace();  // the name
        t->NextNonSpace();  // the token after it, normally `;`
        if (AtReserved(t, rtInterface)) {
            t->NextNonSpace();
            // In this block function headings stand without bodies and are marked public; the
            // implementation part completes them later.
            t->ParseBlock = tpbInterface;
        }
        if (AtReserved(t, rtUses)) ProcessUses();
    }
    for (bool more = true; more && !t->Empty;) {
        // A token that is no reserved word counts as rtNone and ends the declarations, so it
        // becomes the start of the main statements.
        switch (t->Token.TokenType == ttReserved ? t->Token.ReservedType : rtNone) {
            case rtConst: ProcessConst(); break;
            case rtVar: ProcessVars(); break;
            case rtFunc: case rtProc: ProcessFuncDeclaration(true, false); break;
            case rtImplementation:
                t->NextNonSpace();
                t->ParseBlock = tpbImplementation;
                break;
            // Ends the declarations; what follows is read as statements if this is the main text.
            case rtInitialization:
                t->NextNonSpace();
                t->ParseBlock = tpbInitialization;
                more = false;
                break;
            default: more = false;
        }
    }
    // Still in the interface block means that no implementation or initialization keyword was met
    // before the loop ended.
    if (t->ParseBlock == tpbInterface) t->ErrorFmt2(u"Unexpected token %s");
    if (!t->IsTemp) {
        // The new tree is parsed completely before the old one is deleted, so a syntax error
        // leaves the previous Tree in place.
        auto tree = std::make_unique<TScriptStatementSequence>(this);
        tree->Parse();
        delete Tree;
        Tree = tree.release();
    }
    if (HtScriptDebuggerGlobal) HtScriptDebuggerGlobal->OnCreate(this);
}

// --- Constants and variables

void THtScriptParser::TokenValue(const TScriptToken& Token, Variant& Value) {
    switch (Token.TokenType) {
        case ttVar:
            // `nil` becomes an unsigned 0 and `null` a null value; another name must be a constant
            // already known to the parser.
            if (Token.Name == u"nil") Value = Variant(uint32_t(0));
            else if (Token.Name == u"null") Value = Variant::Null();
            else if (!FindConst(Token.Name, Value)) Tokenizer->Error(u"const name expected");
            return;
        case ttStr: Value = Variant(Token.Name); return;
        case ttNum: {
            // Whole numbers written as real ones become integers: 3.0 gives a 32-bit 3 and 3e9 a
            // 64-bit integer, while 3.5 and 1e20 stay doubles.
            const long double v = Token.AsNumber;
            const long double mag = v < 0 ? -v : v;
            if (v == static_cast<long double>(static_cast<int64_t>(mag < 9.3e18L ? v : 0)) && mag < 9.223372032559809e18L) {
                if (mag < 2147483647.0L) Value = Variant(static_cast<int32_t>(v));
                else Value = Variant(static_cast<int64_t>(v));
            } else {
                Value = Variant(static_cast<double>(v));
            }
            return;
        }
        case ttInt: {
            const int64_t v = Token.AsInt64;
            // The smallest fitting type is chosen in this order: 5 is a signed 32-bit value,
            // 3000000000 an unsigned one and 5000000000 a 64-bit one. -2147483648 lies outside the
            // first range and becomes 64-bit.
            if (v >= -2147483647LL && v <= 2147483647LL) Value = Variant(static_cast<int32_t>(v));
            else if (v >= 2147483648LL && v <= 4294967295LL) Value = Variant(static_cast<uint32_t>(v));
            else Value = Variant(v);
            return;
        }
        case ttBoolValue: Value = Variant(Token.Name == u"true"); return;
        default: Tokenizer->Error(u"Not a value token");
    }
}

void THtScriptParser::ProcessConst() {
    TScriptTokenizer* t = Tokenizer;
    bool any = false;
    for (;;) {
        // Each round begins on `const` or on the `;` of the previous entry. The first token that
        // is no name ends the part and stays current for Parse, but at least one name must have
        // come before.
        t->NextNonSpace();
        if (!AtToken(t, ttVar)) {
            if (!any) t->Error(u"const name expected");
            return;
        }
        any = true;
        const UString name = t->Token.OriginalName;
        // Check moves to the next token and then tests its type, whereas CheckCurrent tests the
        // token at hand. Mixing them up would skip or repeat a token. The equals sign arrives as
        // ttBool, as in a comparison.
        Check({ttBool, ttTypePref}, u"= or : expected");
        if (AtToken(t, ttBool)) {
            t->NextNonSpace();
            Variant v;
            TokenValue(t->Token, v);
            RegisterConst(name, v);
        } else {
            // A constant with a type is stored as a global variable with a start value, not
            // through RegisterConst, so its name must not be taken by another variable.
            if (Vars->GetVariable(name, false)) t->ErrorFmt(u"Variable %s already declared", {name});
            t->NextNonSpace();
            TExVariable* var = Vars->GetVariable(name, true);
            var->SetDataType(VarTypeFromName(t->Token.Name));
            Check({ttBool}, u"= expected");
            t->NextNonSpace();
            TokenValue(t->Token, var->FValue);
        }
        Check({ttDelimiter}, u"; expected");
    }
}

// Entered on the type's first token and left on its last, so the caller moves on itself. AClass is
// set for class types only.
uint16_t THtScriptParser::ReadTypeCode(TScriptClass*& AClass) {
    TScriptTokenizer* t = Tokenizer;
    AClass = nullptr;
    uint16_t code = VarTypeFromName(t->Token.Name);
    if (t->Token.Name == u"array") {
        t->NextNonSpace();
        if (!AtReserved(t, rtOf)) t->Error(u"of expected");
        t->NextNonSpace();
        // 0x2000 is the array flag of variant types, so `array of integer` gives 0x2003.
        code = static_cast<uint16_t>(0x2000 | VarTypeFromName(t->Token.Name));
    } else if (code == varObject) {
        AClass = GetClass(t->Token.Name);
    }
    return code;
}

void THtScriptParser::ProcessVars() {
    TScriptTokenizer* t = Tokenizer;
    // Names read since the last `;`, waiting for their type. In `a, b: integer = 5;` both are
    // collected, then both get the type and the value 5.
    std::vector<TExVariable*> waiting;
    while (t->NextNonSpace()) {
        if (AtToken(t, ttParamdiv)) {
            if (waiting.empty()) t->Error(u"Variable expected");
        } else if (AtToken(t, ttVar)) {
            // Variables are created as soon as their name is read, so a name repeated within one
            // list is caught as well.
            if (Vars->GetVariable(t->Token.Name, false)) t->ErrorFmt(u"Variable %s already declared", {t->Token.OriginalName});
            waiting.push_back(Vars->GetVariable(t->Token.OriginalName, true));
        } else if (AtToken(t, ttTypePref)) {
            if (waiting.empty()) t->Error(u"Variable name expected");
            t->NextNonSpace();
            TScriptClass* cls;
            const uint16_t code = ReadTypeCode(cls);
            for (TExVariable* v : waiting) SetDeclaredType(v, code, cls);
            t->NextNonSpace();
            if (IsComparison(t)) {
                t->NextNonSpace();
                Variant init;
                TokenValue(t->Token, init);
                // The start value goes straight into the global variables. Locals of a function
                // keep theirs apart, in LocalVarsValues.
                for (TExVariable* v : waiting) v->FValue = init;
                t->NextNonSpace();
            }
            if (!AtToken(t, ttDelimiter)) t->Error(u": expected");
            waiting.clear();
        } else {
            break;
        }
    }
}

// --- Functions

void THtScriptParser::ParseParams(TScriptFunc* F, bool SkipUnchecked) {
    TScriptTokenizer* t = Tokenizer;
    // Entered on the opening bracket and left on the closing one, unless the text ends first.
    Check({ttVar, ttReserved, ttCloseBr, ttVarType}, u") expected");
    // Used when the body of an already declared function repeats its list: the parameters from the
    // first declaration stay and this text is not compared with them.
    if (SkipUnchecked) {
        while (!t->Empty && !AtToken(t, ttCloseBr)) t->NextNonSpace();
        return;
    }
    // Index of the first parameter still without a type. In `a, b: integer; c: string` the first
    // colon types 0 and 1 and moves this to 2, and the second colon types c alone.
    int32_t firstUntyped = F->ParamCount;
    while (!t->Empty && !AtToken(t, ttCloseBr)) {
        if (AtToken(t, ttTypePref)) {
            Check({ttVar, ttVarType}, u"Type name expected");
            TScriptClass* cls;
            const uint16_t code = ReadTypeCode(cls);
            for (int32_t i = firstUntyped; i < F->ParamCount; ++i) {
                F->Params[static_cast<size_t>(i)].ParamType = code;
                F->Params[static_cast<size_t>(i)].ParamClass = cls;
            }
            firstUntyped = F->ParamCount;
            Check({ttDelimiter, ttCloseBr, ttBool}, u") expected");
            if (IsComparison(t)) {
                Check({ttVar, ttStr, ttNum, ttInt, ttBoolValue}, u"Default value expected");
                TokenValue(t->Token, F->Params[static_cast<size_t>(F->ParamCount - 1)].DefaultValue);
                Check({ttDelimiter, ttCloseBr}, u"; or ) expected");
            } else {
                // Grows only with groups that have no default: `a: integer; b: integer = 2` leaves
                // it at 1 while ParamCount is 2, so b can be omitted in a call.
                F->MinParamCount = F->ParamCount;
            }
            continue;
        }
        if (AtToken(t, ttDelimiter)) {
            if (!t->NextNonSpace()) return;
            continue;
        }
        // A name, after an optional modifier (var, const ...).
        bool varFlag = false;
        if (AtToken(t, ttReserved)) {
            // Of the modifiers only `var` leaves a mark on the parameter; others, such as `const`,
            // are accepted and passed over.
            varFlag = t->Token.ReservedType == rtVar;
            if (!t->NextNonSpace() || !AtToken(t, ttVar)) t->Error(u"Parameter name expected");
        } else if (!AtToken(t, ttVar)) {
            t->Error(u"Parameter name expected");
        }
        // Tested before the slot is taken, since Params must not be indexed beyond MaxScriptParams
        // - 1.
        if (F->ParamCount >= MaxScriptParams) t->Error(u"Too many parameters");
        TFuncParam& prm = F->Params[static_cast<size_t>(F->ParamCount++)];
        prm.Name = t->Token.Name;
        prm.VarFlag = varFlag;
        Check({ttParamdiv, ttTypePref, ttDelimiter, ttCloseBr}, u"',' expected");
        if (AtToken(t, ttParamdiv)) t->NextNonSpace();
    }
}

TScriptFunc* THtScriptParser::ProcessFuncDeclaration(bool IsGlobal, bool IsAnonymous) {
    TScriptTokenizer* t = Tokenizer;
    const int32_t keywordPos = t->Token.StartPos;
    UString description, name;
    if (!IsAnonymous) {
        // A comment standing directly before the keyword becomes the function's description,
        // unless an earlier declaration has already set one.
        if (t->LastToken.TokenType == ttComment) description = t->LastToken.Name;
        Check({ttVar, ttFunc, ttVarType, ttReserved}, u"Function name expected");
        name = t->Token.OriginalName.empty() ? t->Token.Name : t->Token.OriginalName;
        // In the implementation block a known name is expected, because the body completes the
        // heading. Elsewhere it is an error, also when the global script has a function of that
        // name.
        if (IsGlobal && t->ParseBlock != tpbImplementation &&
            (ProcList->FindProc(name) ||
             (fScriptGlobal && fScriptGlobal != this && fScriptGlobal->ProcList->FindProc(name))))
            t->ErrorFmt(u"Duplicate function declaration: %s ", {name});
    }
    t->NextNonSpace();
    TScriptFunc* f = nullptr;
    bool completing = false;
    if (!IsAnonymous && t->ParseBlock == tpbImplementation) {
        f = ProcList->FindProc(name);
        completing = f != nullptr;
    }
    // Holds a function that is not global, so it is freed if parsing fails. For global and
    // completed functions it is empty, and the returns below then hand back f, which the caller
    // does not own.
    std::unique_ptr<TScriptFunc> owned;
    if (!f) {
        owned = std::make_unique<TScriptFunc>(false);
        f = owned.get();
        f->SetName(name);
        f->Owner = this;
        f->ScriptUnit = t->ScriptUnit;
        f->DeclarationLine = t->Line;
        if (IsGlobal) ProcList->AddProcedure(f->FunName, owned.release());  // a global one stays on errors
    }
    if (f->Description.empty()) f->Description = description;
    f->ImplementationLine = t->Line;
    if (t->ParseBlock == tpbInterface) f->IsPublic = true;
    {
        if (!AtToken(t, ttDelimiter) && !AtToken(t, ttBracket) && !AtToken(t, ttTypePref) && !IsAnonymous)
            t->ErrorFmt2(u"; expected but %s found");
        if (AtToken(t, ttBracket)) {
            ParseParams(f, completing && f->ParamCount > 0);
            if (t->Empty) return owned ? owned.release() : f;
            if (IsAnonymous) {
                t->NextNonSpace();
            } else if (!Check({ttDelimiter, ttTypePref}, u"; or : expected", false)) {
                return owned ? owned.release() : f;
            }
        }
        if (AtToken(t, ttTypePref)) {
            Check({ttVar, ttVarType}, u"Function result type expected");
            TScriptClass* cls;
            f->ResultType = ReadTypeCode(cls);
            if (!t->NextNonSpace()) return owned ? owned.release() : f;
            if (!IsAnonymous && !AtToken(t, ttDelimiter)) t->ErrorFmt2(u"; expected but %s found");
        }
        if (AtToken(t, ttDelimiter) && !t->NextNonSpace()) return owned ? owned.release() : f;
        // An interface heading ends here, with the token after its `;` left for Parse. An external
        // routine goes on, as its library clause belongs to the heading.
        if (t->ParseBlock == tpbInterface && !AtReserved(t, rtExternal)) return owned ? owned.release() : f;
        CheckCurrent({ttReserved}, u"begin or external expected");
        if (AtReserved(t, rtExternal)) {
            f->IsExternal = true;
            Check({ttStr}, u"DLL name expected");
            f->DllName = t->Token.Name;
            Check({ttDelimiter, ttVar}, u"; expected");
            // The name clause is optional; without it DllFuncName is left untouched.
            if (AtToken(t, ttVar)) {
                if (t->Token.Name != u"name") t->Error(u"'name' expected");
                Check({ttStr}, u"DLL function name expected");
                f->DllFuncName = t->Token.Name;
                Check({ttDelimiter}, u"; expected");
            }
            t->NextNonSpace();
            return owned ? owned.release() : f;
        }
        // The declaration text runs from the keyword to the body.
        const UString& text = t->SP.s;
        const int32_t bodyStart = t->Token.StartPos;
        // Token positions count from 1 and string indexes from 0, hence the subtraction. If the
        // positions leave no text between keyword and body, the declaration stays as it was.
        if (keywordPos >= 1 && bodyStart - 1 > keywordPos)
            f->Declaration = Trim(UStringView(text).substr(size_t(keywordPos - 1), size_t(bodyStart - 1 - keywordPos)));
        delete f->LocalVars;
        f->LocalVars = new TExVariables(this);
        f->ForgetFrame();
        // Locals are entered in a fixed order: parameters, then `result` if there is one, then
        // declared variables. A parameter therefore has the same index in LocalVars as in Params.
        for (int32_t i = 0; i < f->ParamCount; ++i) {
            const TFuncParam& prm = f->Params[static_cast<size_t>(i)];
            TExVariable* v = f->LocalVars->AddLocalVariable(prm.Name, prm.ParamType);
            v->fDataClass = prm.ParamClass;
        }
        if (f->ResultType != 0) f->LocalVars->AddLocalVariable(u"result", f->ResultType);
        if (AtReserved(t, rtVar)) {
            // First local still without a type. With two parameters and a result it is 3, so `i,
            // j: integer = 0` types entries 3 and 4 and stores 0 at those same indexes of
            // LocalVarsValues.
            size_t since = static_cast<size_t>(f->LocalVars->Count());
            while (t->NextNonSpace()) {
                if (AtToken(t, ttParamdiv)) continue;
                if (AtToken(t, ttVar)) {
                    f->LocalVars->AddLocalVariable(t->Token.OriginalName, 0);
                    continue;
                }
                if (!AtToken(t, ttTypePref)) break;
                t->NextNonSpace();
                TScriptClass* cls;
                const uint16_t code = ReadTypeCode(cls);
                for (size_t i = since; i < size_t(f->LocalVars->Count()); ++i)
                    SetDeclaredType(f->LocalVars->GetVar(int32_t(i)), code, cls);
                t->NextNonSpace();
                if (IsComparison(t)) {
                    t->NextNonSpace();
                    Variant init;
                    TokenValue(t->Token, init);
                    f->LocalVarsValues.resize(size_t(f->LocalVars->Count()));
                    for (size_t i = since; i < size_t(f->LocalVars->Count()); ++i) f->LocalVarsValues[i] = init;
                    t->NextNonSpace();
                }
                if (!AtToken(t, ttDelimiter)) t->Error(u": expected");
                since = static_cast<size_t>(f->LocalVars->Count());
            }
            // Gives every local an entry, empty where no start value was written, so both lists
            // can be read with one index.
            f->LocalVarsValues.resize(size_t(f->LocalVars->Count()));
            CheckCurrent({ttReserved}, u"begin or external expected");
        }
        t->NextNonSpace();  // begin
        {
            // Statements in the body are parsed with LocalFunc set to this function. An anonymous
            // function inside a body sets its own, and the destructor restores the outer one even
            // when parsing throws.
            TScriptFunc* savedLocal = LocalFunc;
            struct TRestore {
                THtScriptParser* P;
                TScriptFunc* F;
                ~TRestore() { P->LocalFunc = F; }
            } restore{this, savedLocal};
            LocalFunc = f;
            // The new body is parsed before the old one is deleted, so an error does not leave
            // fBody dangling.
            auto body = std::make_unique<TScriptStatementSequence>(this);
            body->Parse();
            delete f->fBody;
            f->fBody = body.release();
            f->ForgetFrame();
        }
        if (!AtReserved(t, rtEnd)) t->ErrorFmt2(u"end expected but '%s' found");
        // An anonymous function stops on its `end`, leaving that token current for the expression
        // around it.
        if (IsAnonymous) return owned ? owned.release() : f;
        t->NextNonSpace();
        if (!t->Empty) {
            if (!AtToken(t, ttDelimiter)) t->ErrorFmt2(u"; expected but %s found");
            t->NextNonSpace();
        }
        return owned ? owned.release() : f;
    }
}

TScriptFunc* THtScriptParser::RegisterFunc(const UString& Declaration, const THtNativeRoutine& Addr, TObject* AObject,
                                           const TClass* AClass, bool IsGlobal, bool Autofree, bool AIsMethod) {
    TScriptFunc* f = nullptr;
    try {
        // `function` is put in front even of procedures, since the parser needs a keyword; whether
        // a result type was found decides the wording of Declaration afterwards.
        TTemporaryTokenizer temp(this, u"function " + Declaration);
        temp.Tokenizer()->NextNonSpace();
        std::unique_ptr<TScriptFunc> local;
        f = ProcessFuncDeclaration(IsGlobal, false);
        // A function that is not global is held here until the routine has passed its check, so a
        // failure frees it. After release it belongs to the caller.
        if (!IsGlobal) local.reset(f);
        scriptparse::CheckNativeRoutine(f, Addr);
        if (IsGlobal) {
            f->Native = std::make_shared<const THtNativeRoutine>(Addr);
        } else {
            local->Native = std::make_shared<const THtNativeRoutine>(Addr);
            local.release();
        }
    } catch (const EHtScriptException& e) {
        // Adds the declaration to the message and carries over sender, line, position and unit, so
        // the place of the original error is not lost.
        EHtScriptException wrapped(Format(u"Error registering function %s: %s", {Declaration, e.Message()}));
        wrapped.Sender = e.Sender;
        wrapped.Line = e.Line;
        wrapped.SourcePos = e.SourcePos;
        wrapped.ScriptUnit = e.ScriptUnit;
        throw wrapped;
    }
    f->Declaration = (f->ResultType != 0 ? u"function " : u"procedure ") + Declaration;
    f->IsMethod = AIsMethod;
    f->IsExternal = true;
    f->ObjectPtr = AObject;
    f->ClassPtr = AClass;
    f->AutoFreeResult = Autofree;
    // Called last, when the routine, object, class and flags are all in place.
    f->Prepare();
    return f;
}

TScriptFunc* THtScriptParser::RegisterMagicFunc(const UString& AName, TMagicFunc Func, int32_t AParamCount,
                                                const UString& Declaration) {
    auto* f = new TScriptFunc(true);
    f->SetName(AName);
    f->Declaration = Declaration;
    f->MagicFunc = Func;
    f->ParamCount = AParamCount;
    // A negative AParamCount is kept in ParamCount, while the minimum becomes 0: -1 gives
    // ParamCount -1 and MinParamCount 0. Otherwise both are equal and no argument can be left out.
    f->MinParamCount = AParamCount < 0 ? 0 : AParamCount;
    f->Owner = this;
    ProcList->AddProcedure(f->FunName, f);
    return f;
}

}  // namespace qmt
