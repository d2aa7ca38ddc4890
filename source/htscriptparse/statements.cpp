// Statements: the grammar as the parser reads it, and how each statement
// runs. Results travel up as exit codes: loops absorb break and continue,
// exit ends the function (or the program).
#include <memory>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::AtReserved;
using scriptparse::AtToken;

namespace {

// A condition's value as a Boolean; conditions are mostly Booleans already.
inline bool IsTrue(const Variant& V) { return V.VarType() == varBoolean ? V.BooleanValue() : V.AsBoolean(); }

// The node sits in a unique_ptr while Parse runs, so a syntax error thrown halfway frees it
// together with the expressions and statements it already holds. On success the caller gets a raw
// pointer and has to delete it.
template <class T>
TScriptStatement* Parsed(THtScriptParser* P) {
    auto st = std::make_unique<T>(P);
    st->Parse();
    return st.release();
}

// Takes one semicolon at most. A second one in a row reaches GetStatement, which reports it as an
// unexpected token.
void SkipDelimiter(TScriptTokenizer* T) {
    if (AtToken(T, ttDelimiter)) T->NextNonSpace();
}

// Error throws, so the step to the next token happens just when the expected word was there.
void Require(TScriptTokenizer* T, TReservedType R, const char16_t* Msg) {
    if (!AtReserved(T, R)) T->Error(Msg);
    T->NextNonSpace();
}

// Whether Items[From, To) leave exactly one value, never reaching below it.
bool IsOneOperand(const std::vector<TExItem>& Items, size_t From, size_t To) {
    // The items are in postfix order, so counting how many values would lie on the stack is
    // enough. For v := v + x * 2 the items are v x 2 * +, and the range between the first v and
    // the last + gives depths 1, 2, 1, hence true. For v + x + y they are v x + y +, where the
    // inner + finds one value instead of two, hence false.
    int32_t depth = 0;
    for (size_t i = From; i < To; ++i) {
        const TExItem& it = Items[i];
        switch (it.ItemType) {
            case xtOperation:
                // A unary operation replaces its operand, so the depth stays the same, but one
                // value must already be there.
                if (it.Operation == eoNot || it.Operation == eoUnarMinus || it.Operation == eoRef ||
                    it.Operation == eoAddress) {
                    if (depth < 1) return false;
                } else {
                    if (depth < 2) return false;
                    --depth;
                }
                break;
            case xtFunction:
                if (it.FuncType != ftFunction || depth < it.ParamCount) return false;
                // A call takes its parameters and leaves one result: with three parameters the
                // depth falls by two, with none it grows by one.
                depth -= it.ParamCount - 1;
                break;
            case xtBracket: case xtNone: break;
            default: ++depth;
        }
    }
    return depth == 1;
}

// The codes after which a loop may go on to its next pass; break, exit and raise all stop it.
bool Continues(TScriptExitResult R) { return R == erNormal || R == erContinue; }

// Turns a loop's last code into the code of the loop statement itself. Break and continue concern
// this loop and end here, while exit and raise travel on to the enclosing statement.
TScriptExitResult LoopResult(TScriptExitResult R) { return R == erBreak || R == erContinue ? erNormal : R; }

}  // namespace

// Reads one statement and leaves the tokenizer on the token after it. A null result is no error:
// it stands for the end of the text, a const section or an end that belongs to the caller, so
// callers have to test for it. The caller owns what is returned.
TScriptStatement* THtScriptParser::GetStatement() {
    THtScriptNesting nesting(this);
    TScriptTokenizer* t = Tokenizer;
    if (AtToken(t, ttComment) || AtToken(t, ttSpace)) t->NextNonSpace();
    if (t->Empty) return nullptr;
    // This is a reference into the tokenizer, so it shows whatever token is current and changes
    // with each step forward.
    const TScriptToken& tok = t->Token;
    // At this point a call and an assignment look the same. TAssignStatement::Parse tells them
    // apart by whether an assignment sign follows the first expression.
    if (tok.TokenType == ttVar || tok.TokenType == ttFunc) return Parsed<TAssignStatement>(this);
    if (tok.TokenType != ttReserved) t->ErrorFmt2(u"Unexpected token %s");
    switch (tok.ReservedType) {
        case rtBegin: {
            t->NextNonSpace();
            // The sequence stays in a unique_ptr until the closing end has been seen, because
            // ErrorFmt2 throws when it is absent.
            auto seq = std::make_unique<TScriptStatementSequence>(this);
            seq->Parse();
            if (!AtReserved(t, rtEnd)) t->ErrorFmt2(u"end expected but '%s' found");
            t->NextNonSpace();
            return seq.release();
        }
        case rtBreak: case rtContinue: case rtExit: return Parsed<TFlowControlStatement>(this);
        case rtCase: return Parsed<TCaseStatement>(this);
        // Constants are dealt with while parsing, so there is nothing to add to the statement list
        // for the run.
        case rtConst: ProcessConst(); return nullptr;
        // The end is left in place for the enclosing sequence or case, which checks for it and
        // steps over it.
        case rtEnd: return nullptr;
        case rtFor: case rtParallel: return Parsed<TForStatement>(this);
        case rtFunc: case rtProc: return Parsed<TAssignStatement>(this);
        case rtIf: return Parsed<TIfStatement>(this);
        case rtTry: return Parsed<TTryExceptStatement>(this);
        case rtRaise: return Parsed<TRaiseStatement>(this);
        case rtWhile: return Parsed<TWhileStatement>(this);
        case rtRepeat: return Parsed<TRepeatStatement>(this);
        default: t->ErrorFmt2(u"Unexpected token %s");
    }
}

// --- Sequence

QMT_IMPLEMENT_CLASS(TScriptStatementSequence, TScriptStatement)

TScriptStatementSequence::~TScriptStatementSequence() {
    // The sequence owns its statements. GetStatementsAndExpressions hands out the same pointers,
    // so the list that receives them must not free them.
    for (TScriptStatement* s : List) delete s;
}

void TScriptStatementSequence::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    while (!t->Empty) {
        // The closing word is not consumed, because begin, try and repeat share this loop and
        // accept different endings. The owner looks at the word that stopped the sequence and
        // reports a wrong one.
        if (AtReserved(t, rtEnd) || AtReserved(t, rtExcept) || AtReserved(t, rtFinally) || AtReserved(t, rtUntil))
            break;
        if (TScriptStatement* st = fParser->GetStatement()) List.push_back(st);
        SkipDelimiter(t);
        t = fParser->Tokenizer;
    }
}

TScriptExitResult TScriptStatementSequence::Run() {
    TScriptExitResult r = erNormal;
    for (TScriptStatement* st : List) {
        // A halt is looked for before each statement. The code is still erNormal then, since any
        // other value has already left the loop, and so a halted sequence reports a normal end.
        if (fParser->Halted()) break;
        r = st->Run();
        if (r != erNormal) break;
    }
    return r;
}

void TScriptStatementSequence::GetStatementsAndExpressions(TObjectList* L) {
    for (TScriptStatement* st : List) L->Add(st);
}

// --- Assignment and call

QMT_IMPLEMENT_CLASS(TAssignStatement, TScriptStatement)

TAssignStatement::~TAssignStatement() {
    delete Left;
    delete Right;
}

// Without an assignment sign the statement is a bare call and Right stays null. With one, Parse
// also looks for two simple shapes, a plain store into a variable and an addition to that same
// variable, and notes them in FStoreTo and FAppendTo so that Run can take a shorter way.
void TAssignStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    Left = fParser->GetExpression(rtNone);
    if (!AtToken(t, ttAssign)) return;
    // The tokenizer puts the sign of a compound assignment in the name, such as + for +=, and
    // leaves the name empty for :=, which gives eoNone. The reference points into the current
    // token, so it has to be used before the next step.
    const UString& op = t->Token.Name;
    Operation = op == u"+" ? eoPlus : op == u"-" ? eoMinus : op == u"*" ? eoMul : eoNone;
    t->NextNonSpace();
    Right = fParser->GetExpression(rtNone);
    // The right side may be followed by the end of the text, a reserved word such as else or end,
    // a semicolon, or a comment or space. Anything else means that two statements run together.
    if (!t->Empty && !AtToken(t, ttReserved) && !AtToken(t, ttDelimiter) && !AtToken(t, ttComment) &&
        !AtToken(t, ttSpace))
        t->ErrorFmt2(u"; expected but %s found");
    // With these set, calculating Left stores a value instead of just reading one; Run puts that
    // value in AssignVar first.
    Left->fIsAssign = true;
    Left->fAssignOperation = Operation;
    // v := v + x, with x one operand of its own: x is added to v in place,
    // so that appending to a string in a loop does not copy it each time.
    if (Operation == eoNone && Left->Items.size() == 1 && Left->Items[0].ItemType == xtVar)
        FStoreTo = Left->Items[0].Variable;
    // For s := s + x * 2 the right side is s x 2 * +. It starts with the target and ends with a
    // plus, and the three items between them form one operand, so the shortcut applies.
    const std::vector<TExItem>& r = Right->Items;
    if (Operation == eoNone && Left->Items.size() == 1 && Left->Items[0].ItemType == xtVar && r.size() >= 3 &&
        r[0].ItemType == xtVar && r[0].Variable == Left->Items[0].Variable && r.back().ItemType == xtOperation &&
        r.back().Operation == eoPlus && IsOneOperand(r, 1, r.size() - 1)) {
        FAppendTo = r[0].Variable;
        // The range leaves out the leading variable and the final plus, so Right->Calc in
        // RunAppend gives the operand alone and not the sum.
        Right->fRunFrom = 1;
        Right->fRunTo = static_cast<int32_t>(r.size()) - 1;
        Right->fOperandOnly = true;
    }
}

void TAssignStatement::RunAppend() {
    const Variant x = Right->Calc();
    TExVariable* v = FAppendTo;
    // The change below is made inside FValue, past SetValue. DoGetValue therefore has to come
    // before the value is read, and DoSetValue after it has been changed.
    v->DoGetValue();
    Variant& cur = v->FValue;
    const int32_t type = v->DataType();
    // A variable without a fixed type may be changed in place whatever it holds. A typed one
    // qualifies just when its type is that of the value, since the short ways do no conversion.
    const bool free = type == 0 || type == varVariant;
    if (cur.VarType() == varInteger && x.VarType() == varInteger && (free || type == varInteger)) {
        // The sum is taken in unsigned arithmetic because signed overflow is undefined in C++. It
        // wraps around: 2147483647 plus 1 gives -2147483648.
        cur.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(cur.IntegerValue()) + uint32_t(x.IntegerValue())));
        v->DoSetValue();
    } else if (cur.VarType() == varUString && x.VarType() == varUString && (free || type == varUString)) {
        scriptparse::AppendScriptString(fParser, cur, x);
        v->DoSetValue();
    } else {
        // Mixed or other types take the general sum, and SetValue stores the result as in an
        // ordinary assignment.
        v->SetValue(scriptparse::ScriptSum(fParser, cur, x));
    }
}

TScriptExitResult TAssignStatement::Run() {
    // FAppendTo is tested first because an appending statement has FStoreTo set as well, and its
    // Right is limited to the operand. Taking the store branch would assign x instead of v + x.
    if (FAppendTo) {
        fParser->CurrentExpression = Left;
        RunAppend();
    } else if (FStoreTo) {
        // x := e: the value goes straight into the variable.
        Variant v = Right->Calc();
        // When the script was halted while the right side was being calculated, the variable keeps
        // its old value.
        if (fParser->Halted()) return erNormal;
        fParser->CurrentExpression = Left;
        FStoreTo->SetValue(std::move(v));
    } else if (Right) {
        Left->AssignVar = Right->Calc();
        // Calculating Left may move the debug position. Putting it back leaves the position where
        // evaluating the right side left it.
        const int32_t pos = fParser->fDebugLastExecutedPos;
        Left->Calc();
        fParser->fDebugLastExecutedPos = pos;
    } else {
        Left->Calc();
    }
    return erNormal;
}

void TAssignStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Left);
    if (Right) L->Add(Right);
}

// --- if

QMT_IMPLEMENT_CLASS(TIfStatement, TScriptStatement)

TIfStatement::~TIfStatement() {
    delete Condition;
    delete StThen;
    delete StElse;
}

// A semicolon after the then branch closes the whole statement. In a case branch such as 1: if a
// then b; else c, the if ends at the semicolon and the else is left for the case.
void TIfStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    Condition = fParser->GetExpression(rtNone);
    Require(t, rtThen, u"then expected");
    StThen = fParser->GetStatement();
    if (AtToken(t, ttDelimiter)) {
        t->NextNonSpace();
        return;
    }
    if (AtReserved(t, rtElse)) {
        t->NextNonSpace();
        StElse = fParser->GetStatement();
        SkipDelimiter(t);
    }
}

TScriptExitResult TIfStatement::Run() {
    if (fParser->Halted()) return erNormal;
    // Either branch may be null, because there is no else or because GetStatement had nothing to
    // return. The statement then ends normally, with the condition evaluated all the same.
    TScriptStatement* branch = IsTrue(Condition->Calc()) ? StThen : StElse;
    return branch ? branch->Run() : erNormal;
}

void TIfStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Condition);
    if (StThen) L->Add(StThen);
    if (StElse) L->Add(StElse);
}

// --- for

QMT_IMPLEMENT_CLASS(TForStatement, TScriptStatement)

TForStatement::~TForStatement() {
    delete FromValue;
    delete ToValue;
    delete Loop;
}

// Inside a function the name is looked up among the function's own variables, and outside among
// those of the parser. A name not found is created if it was declared in the loop head or if the
// options do not require declarations. Otherwise null comes back here for a function, and Parse
// reports the error.
TExVariable* TForStatement::LoopVariable(const UString& Name, bool Inline) {
    const bool create = Inline || !fParser->Options().Contains(soRequireVarDeclaration);
    if (TScriptFunc* f = fParser->LocalFunc) {
        if (!f->LocalVars) f->LocalVars = new TExVariables(fParser);
        if (TExVariable* v = f->LocalVars->GetVariable(Name, false)) return v;
        if (create) return f->LocalVars->AddLocalVariable(Name, 0);
        return nullptr;
    }
    return fParser->Vars->GetVariable(Name, create);
}

// Reads both forms of the loop. After an assignment sign FromValue and ToValue are the bounds;
// after in, FromValue is the collection, ToValue stays null and IsIn sends Run to RunIn.
void TForStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    if (AtReserved(t, rtParallel)) {
        IsParallel = true;
        t->NextNonSpace();
    }
    t->NextNonSpace();  // for
    const bool inlineVar = AtReserved(t, rtVar);
    if (inlineVar) t->NextNonSpace();
    if (!AtToken(t, ttVar)) t->Error(u"Variable expected");
    LoopVar = LoopVariable(t->Token.OriginalName, inlineVar);
    if (!LoopVar) t->Error(u"Variable expected");
    t->NextNonSpace();
    if (inlineVar && AtToken(t, ttTypePref)) {
        t->NextNonSpace();
        LoopVar->SetDataType(THtScriptParser::VarTypeFromName(t->Token.Name));
        t->NextNonSpace();
    }
    if (AtToken(t, ttAssign)) {
        t->NextNonSpace();
        FromValue = fParser->GetExpression(rtNone);
        if (FromValue->IsConstant()) {
            // A constant start is worked out once while parsing and its expression dropped. A null
            // FromValue is then the sign for RunCounted to use ConstFromValue.
            ConstFromValue = FromValue->Calc().AsInteger();
            delete FromValue;
            FromValue = nullptr;
        }
        if (AtReserved(t, rtTo))
            IsDownto = false;
        else if (AtReserved(t, rtDownto))
            IsDownto = true;
        else
            t->Error(u"to expected");
        t->NextNonSpace();
        ToValue = fParser->GetExpression(rtNone);
    } else {
        if (!AtToken(t, ttOperation) || t->Token.Name != u"in") t->Error(u":= expected.");
        t->NextNonSpace();
        FromValue = fParser->GetExpression(rtNone);
        IsIn = true;
        // The word index is not reserved. It has a meaning of its own just at this place, so
        // scripts can still use it as a variable name elsewhere. The variable after it is created
        // when needed, even if the options ask for declarations.
        if (AtToken(t, ttVar) && t->Token.Name == u"index") {
            t->NextNonSpace();
            if (!AtToken(t, ttVar)) t->Error(u"Variable expected");
            IndexVar = LoopVariable(t->Token.OriginalName, true);
            t->NextNonSpace();
        }
    }
    Require(t, rtDo, u"do expected");
    Loop = fParser->GetStatement();
}

// Runs the body once and says whether the loop may go on; R receives the code for LoopResult. The
// limits are checked even when the body is null, so an empty loop cannot escape them.
bool TForStatement::Pass(TScriptExitResult& R) {
    fParser->CheckLimits();
    R = Loop ? Loop->Run() : erNormal;
    return Continues(R) && !fParser->Halted();
}

TScriptExitResult TForStatement::RunCounted() {
    // Both bounds are evaluated once, before the first pass, so a body that changes the variables
    // behind them does not move the end. They are held in 64 bits so that the counter can step
    // past 2147483647 and end the loop.
    const int64_t from = FromValue ? FromValue->Calc().AsInteger() : ConstFromValue;
    const int64_t to = ToValue->Calc().AsInteger();
    TScriptExitResult r = erNormal;
    if (!IsDownto || IsParallel) {
        // A parallel loop runs its passes one after the other, from the smaller bound up.
        const int64_t lo = IsParallel ? std::min(from, to) : from;
        // A parallel loop written as 5 downto 1 gets the bounds 1 and 5 and counts upwards.
        const int64_t hi = IsParallel ? std::max(from, to) : to;
        // An empty range leaves the loop variable as it was.
        if (hi < lo) return erNormal;
        LoopVar->FValue.SetInteger(static_cast<int32_t>(lo));
        // The number of passes hangs on i alone. If the body of a loop from 1 to 3 sets the
        // variable to 10 in the first pass, the second pass sees 11, but there are still three
        // passes. Undisturbed, the variable ends at 4; after a break it keeps the value of the
        // pass that broke off.
        for (int64_t i = lo; i <= hi; ++i) {
            if (!Pass(r)) break;
            // The increment works on what the variable holds; a body that
            // stored another type gets the loop's own count back.
            Variant& v = LoopVar->FValue;
            if (v.VarType() == varInteger)
                v.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(v.IntegerValue()) + 1u));
            else
                v.SetInteger(static_cast<int32_t>(i + 1));
        }
        return LoopResult(r);
    }
    for (int64_t i = from; i >= to; --i) {
        // Counting down, the variable is written anew from i before each pass, so a change made by
        // the body lasts until the next pass at most. After 3 downto 1 it holds 1.
        LoopVar->FValue.SetInteger(static_cast<int32_t>(i));
        if (!Pass(r)) break;
    }
    return LoopResult(r);
}

TScriptExitResult TForStatement::RunIn() {
    // The collection is evaluated once and held in c for all passes, so assigning to its variable
    // inside the body does not change which value is walked.
    const Variant c = FromValue->Calc();
    TScriptExitResult r = erNormal;
    if (c.IsArray()) {
        const int32_t lo = c.ArrayLowBound(1), hi = c.ArrayHighBound(1);
        for (int32_t i = lo; i <= hi; ++i) {
            LoopVar->FValue = c.Element(i);
            // The index is the array's own, so it starts at the low bound, which need not be zero.
            if (IndexVar) IndexVar->FValue.SetInteger(i);
            if (!Pass(r)) break;
        }
    } else if (c.VarType() == varObject) {
        TObject* o = Variant2ObjectSafe(c);
        // The unique_ptr frees the enumerator on each way out, including a break and an exception
        // thrown by the body.
        std::unique_ptr<THtScriptEnumerator> e(fParser->FindEnumerator(o));
        if (!e) fParser->RunErrorFmt(u"No enumerator found for class %s", {o->ClassName()});
        while (e->Next()) {
            e->GetCurrent(LoopVar->FValue);
            if (!Pass(r)) break;
        }
    } else if (VarIsStr(c)) {
        const UString s = c.AsString();
        // Each pass gets one UTF-16 unit as a string, and the index counts from 1: ab gives a with
        // 1, then b with 2. A character outside the basic plane takes two passes.
        for (size_t i = 0; i < s.size(); ++i) {
            LoopVar->FValue = Variant(UString(1, s[i]));
            if (IndexVar) IndexVar->FValue.SetInteger(static_cast<int32_t>(i + 1));
            if (!Pass(r)) break;
        }
    } else {
        fParser->RunErrorFmt(u"No enumerator found for simple type %d", {int32_t(c.VarType())});
    }
    return LoopResult(r);
}

TScriptExitResult TForStatement::Run() { return IsIn ? RunIn() : RunCounted(); }

void TForStatement::GetStatementsAndExpressions(TObjectList* L) {
    if (FromValue) L->Add(FromValue);
    if (ToValue) L->Add(ToValue);
    if (Loop) L->Add(Loop);
}

// --- while, repeat

QMT_IMPLEMENT_CLASS(TWhileStatement, TScriptStatement)

TWhileStatement::~TWhileStatement() {
    delete Condition;
    delete Loop;
}

void TWhileStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    Condition = fParser->GetExpression(rtNone);
    Require(t, rtDo, u"do expected");
    Loop = fParser->GetStatement();
}

TScriptExitResult TWhileStatement::Run() {
    TScriptExitResult r = erNormal;
    for (;;) {
        // The check comes before the condition, so a loop with an empty body and a condition that
        // stays true still meets the limits.
        fParser->CheckLimits();
        if (fParser->Halted() || !IsTrue(Condition->Calc())) break;
        r = Loop ? Loop->Run() : erNormal;
        if (!Continues(r)) break;
    }
    // The code may still be erContinue from the last pass when the condition turns false;
    // LoopResult makes it normal.
    return LoopResult(r);
}

void TWhileStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Condition);
    if (Loop) L->Add(Loop);
}

QMT_IMPLEMENT_CLASS(TRepeatStatement, TScriptStatement)

TRepeatStatement::~TRepeatStatement() {
    delete Condition;
    delete Loop;
}

void TRepeatStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    // The body is a sequence and so is never null after a successful Parse, which is why Run calls
    // it without a test.
    Loop = Parsed<TScriptStatementSequence>(fParser);
    Require(t, rtUntil, u"until expected");
    Condition = fParser->GetExpression(rtNone);
}

TScriptExitResult TRepeatStatement::Run() {
    TScriptExitResult r = erNormal;
    for (;;) {
        fParser->CheckLimits();
        r = Loop->Run();
        // After continue the condition is still evaluated, so continue can end the loop. After a
        // halt it is not.
        if (!Continues(r) || fParser->Halted()) break;
        if (IsTrue(Condition->Calc())) break;
    }
    return LoopResult(r);
}

void TRepeatStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Loop);
    L->Add(Condition);
}

// --- case

QMT_IMPLEMENT_CLASS(TCaseStatement, TScriptStatement)

TCaseStatement::~TCaseStatement() {
    delete Selector;
    for (TCaseItem& c : Cases) {
        for (TScriptExpression* v : c.Values) delete v;
        delete c.Statement;
    }
    delete ElseItem;
}

void TCaseStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    Selector = fParser->GetExpression(rtOf);
    Require(t, rtOf, u"of expected");
    while (!AtReserved(t, rtEnd)) {
        if (AtReserved(t, rtElse)) {
            t->NextNonSpace();
            // A further else replaces the earlier one. The pointer is cleared before the new
            // statement is read, because GetStatement may throw and the destructor would then free
            // the old statement a second time.
            delete ElseItem;
            ElseItem = nullptr;
            ElseItem = fParser->GetStatement();
            SkipDelimiter(t);  // the else statement may end in `;` as the branches do
            continue;
        }
        // The branch joins the list before it is filled, so that the destructor frees its labels
        // if an error is thrown among them.
        Cases.push_back(TCaseItem{});
        TCaseItem& c = Cases.back();
        for (;;) {
            c.Values.push_back(fParser->GetExpression(rtOf));
            // An empty label is refused. This also keeps the loop from going round without
            // progress where no label can be read.
            if (c.Values.back()->Empty()) t->Error(u"Expression expected");
            if (AtToken(t, ttParamdiv)) {
                t->NextNonSpace();
                continue;
            }
            if (!AtToken(t, ttTypePref)) t->Error(u": expected");
            t->NextNonSpace();
            break;
        }
        c.Statement = fParser->GetStatement();
        SkipDelimiter(t);
    }
    t->NextNonSpace();
}

TScriptExitResult TCaseStatement::Run() {
    // The selector is evaluated once, but the labels are evaluated on each run, in source order,
    // up to the first that is equal. With a label given twice the earlier branch wins. A matching
    // branch without a statement does nothing and does not fall back to the else part.
    const Variant s = Selector->Calc();
    for (TCaseItem& c : Cases)
        for (TScriptExpression* v : c.Values)
            if (s == v->Calc()) return c.Statement ? c.Statement->Run() : erNormal;
    return ElseItem ? ElseItem->Run() : erNormal;
}

void TCaseStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Selector);
    for (TCaseItem& c : Cases) {
        for (TScriptExpression* v : c.Values) L->Add(v);
        if (c.Statement) L->Add(c.Statement);
    }
    if (ElseItem) L->Add(ElseItem);
}

// --- try

QMT_IMPLEMENT_CLASS(TTryExceptStatement, TScriptStatement)
QMT_IMPLEMENT_CLASS(THtScriptExceptionObject, TObject)

EHtScriptRaise::EHtScriptRaise(const UString& AClassName, const UString& AMessage)
    : Exception(AMessage), FClassName(Utf16ToUtf8(AClassName)) {}

TTryExceptStatement::~TTryExceptStatement() {
    delete StTry;
    delete StExcept;
}

void TTryExceptStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    StTry = Parsed<TScriptStatementSequence>(fParser);
    if (AtReserved(t, rtFinally))
        IsFinally = true;
    else if (!AtReserved(t, rtExcept))
        t->Error(u"except of finally expected");
    t->NextNonSpace();
    if (!IsFinally && AtReserved(t, rtOn)) {
        t->NextNonSpace();
        if (!AtToken(t, ttVar)) t->Error(u"Variable expected");
        ExceptVar = fParser->GetVariable(t->Token.OriginalName, true, true);
        // Check moves to the next token before testing it: the variable name is still current
        // here, and the colon comes after it. The same holds for the do after the class name.
        fParser->Check({ttTypePref}, u": expected");
        t->NextNonSpace();  // the class name: every exception is caught
        fParser->Check({ttReserved}, u"do expected");
        if (t->Token.ReservedType != rtDo) t->Error(u"do expected");
        t->NextNonSpace();
    }
    StExcept = Parsed<TScriptStatementSequence>(fParser);
    if (!AtReserved(t, rtEnd)) t->ErrorFmt2(u"end expected but '%s' found");
    t->NextNonSpace();
}

TScriptExitResult TTryExceptStatement::Run() {
    THtScriptParser* p = fParser;
    if (IsFinally) {
        TScriptExitResult r;
        try {
            r = StTry->Run();
        } catch (...) {
            // The line and the stack are recorded before the finally part runs, since its
            // statements move the current line. The code it returns is ignored here: an exit
            // inside it does not stop the exception from being thrown on.
            p->ExceptionLine = p->CurrentLine();
            p->SaveExceptionStack();
            StExcept->Run();
            throw;
        }
        const TScriptExitResult f = StExcept->Run();
        // The code of the try part has precedence. If that part ended with exit and the finally
        // part with break, the result is exit; the finally part's code counts just after a normal
        // end.
        if (r == erNormal && (f == erExit || f == erBreak || f == erRaise)) r = f;
        return r;
    }
    try {
        return StTry->Run();
    } catch (const Exception& e) {
        // The time limit is not for the script to handle, or a loop around a try could run on for
        // good.
        if (p->IsTimeLimitError(e)) throw;
        p->ExceptionLine = p->CurrentLine();
        p->SaveExceptionStack();
        THtScriptExceptionObject handled(Latin1ToUString(e.ClassName()), e.Message());
        // The handled exception is reachable only while its handler runs.
        struct TScope {
            THtScriptParser* P;
            TExVariable* V;
            THtScriptExceptionObject* Saved;
            // The scope is declared after handled and so is destroyed first, which clears both
            // references before the object is gone, even when the handler throws. Restoring the
            // saved object lets a try nested in a handler give the outer exception back.
            ~TScope() {
                P->ExceptionObject = Saved;
                if (V) V->SetNull();
            }
        } scope{p, ExceptVar, p->ExceptionObject};
        if (ExceptVar) ExceptVar->FValue = Object2Variant(&handled);
        p->ExceptionObject = &handled;
        const TScriptExitResult r = StExcept->Run();
        // A raise without an expression comes up as erRaise. Throwing on from inside the catch
        // block keeps the original exception with its C++ type.
        if (r == erRaise) throw;
        return r == erExit || r == erBreak ? r : erNormal;
    }
}

void TTryExceptStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(StTry);
    L->Add(StExcept);
}

// --- raise

QMT_IMPLEMENT_CLASS(TRaiseStatement, TScriptStatement)

TRaiseStatement::~TRaiseStatement() { delete Ex; }

void TRaiseStatement::Parse() {
    fParser->Tokenizer->NextNonSpace();
    Ex = fParser->GetExpression(rtNone);
}

TScriptExitResult TRaiseStatement::Run() {
    // Without an expression the code goes up through sequences and loops, none of which absorb it,
    // to the except part that is running.
    if (Ex->Empty()) return erRaise;
    TObject* o = Variant2ObjectSafe(Ex->Calc());
    // A new exception is built from the class name and message. The script's object itself is not
    // thrown, because it lives on the stack of the handler and is gone once that is left.
    if (auto* e = dynamic_cast<THtScriptExceptionObject*>(o)) throw EHtScriptRaise(e->ExceptionClassName, e->Message);
    throw EHtScriptRaise(o->ClassName(), UString());
}

void TRaiseStatement::GetStatementsAndExpressions(TObjectList* L) { L->Add(Ex); }

// --- break, continue, exit

QMT_IMPLEMENT_CLASS(TFlowControlStatement, TScriptStatement)

TFlowControlStatement::~TFlowControlStatement() { delete ExitExp; }

void TFlowControlStatement::Parse() {
    TScriptTokenizer* t = fParser->Tokenizer;
    switch (t->Token.ReservedType) {
        case rtBreak: Kind = erBreak; break;
        case rtContinue: Kind = erContinue; break;
        case rtExit: Kind = erExit; break;
        default: t->Error(u"break/continue/exit expected");
    }
    // The line is registered before the step to the next token, which could already lie on a later
    // line. The shift gives each of the three kinds a different mark.
    fParser->SetCodeLine(t->Line, static_cast<uint8_t>(4 << Kind));
    t->NextNonSpace();
    // The tokenizer gives exit as a reserved word even with a bracket right behind it, so the
    // bracket arrives as a token of its own and starts the value expression.
    if (Kind == erExit && AtToken(t, ttBracket)) ExitExp = fParser->GetExpression(rtNone);
}

TScriptExitResult TFlowControlStatement::Run() {
    if (ExitExp) {
        const Variant v = ExitExp->Calc();
        // The value of exit(x) goes into the function's result variable before erExit unwinds the
        // statements. The lookup does not create the variable, so using this form where none
        // exists is a run error.
        TExVariable* result = fParser->GetVariable(u"result", false, false);
        if (!result) fParser->RunError(u"No Result variable found for exit()");
        result->SetValue(v);
    }
    return Kind;
}

void TFlowControlStatement::GetStatementsAndExpressions(TObjectList* L) {
    if (ExitExp) L->Add(ExitExp);
}

}  // namespace qmt
