// Expressions: a shunting-yard parse into a postfix item list, evaluated on
// a stack of variable slots. Operands that are program variables sit in the
// slots themselves; an operation first copies its left operand into the
// slot's own temporary, so no program variable is ever changed by one.
#include <algorithm>
#include <limits>
#include "htscriptparse.h"
#include "htutils.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::AtReserved;
using scriptparse::FastBinary;
using scriptparse::FastUnary;
using scriptparse::FastValueOf;
using scriptparse::StoreFast;
using scriptparse::TFastValue;
using scriptparse::Wrap32;

// Indexed by the numeric value of TExOperation, so a new or moved enumerator needs its entry here
// too. A larger number binds tighter: PushOperation outputs waiting operators while their priority
// is at least that of the new one.
const std::array<int32_t, 27> ExOperationPriority = {0, 1, 1, 2, 2, 2, 2, 2, 1, 1, 2, 2, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 3, 0};

namespace {

// Slack for RunStack: CalcSlots grows it by this much beyond the need, and does so as soon as less
// than half of it would be left.
constexpr int32_t kRunStackStep = 32;

template <class T>
void GrowFor(std::vector<T>& v) {
    // Grows by half the capacity, but by at least 4, so the requested capacities run 0, 4, 8, 12,
    // 18. Most of the pushes then cause no reallocation.
    if (v.size() == v.capacity()) v.reserve(v.capacity() + std::max<size_t>(4, v.capacity() / 2));
}

// eoRef is not in this list: it follows its operand, and ParseToken sends it straight to Items.
bool IsPrefixOperation(TExOperation op) { return op == eoUnarMinus || op == eoNot || op == eoAddress; }

bool OneOf(TScriptTokenType t, std::initializer_list<TScriptTokenType> kinds) {
    return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

// Tokens that are a complete operand by themselves. ParseToken uses this to notice two operands in
// a row with no operator between them.
bool IsValueToken(TScriptTokenType t) { return OneOf(t, {ttVar, ttStr, ttNum, ttInt, ttBoolValue}); }

bool IsUString(const Variant& v) { return v.VarType() == varUString; }

// A string operand of -, * and / counts as a number (0 when it is none).
Variant NumberOfText(const Variant& v) { return Variant(iStrtoFloat(v.AsString())); }

// After a Variant sum: Int64 results in the Integer range become Integer,
// those just above it LongWord.
Variant NarrowSum(Variant r) {
    // A sum of 3000000000 becomes a LongWord, while 4294967295 is above the upper limit used here
    // and stays Int64. Results of other types pass through unchanged.
    if (r.VarType() == varInt64) {
        const int64_t v = r.AsInt64();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return Variant(static_cast<int32_t>(v));
        if (v >= 2147483648LL && v <= 4294967294LL) return Variant(static_cast<uint32_t>(v));
    }
    return r;
}

// Used for sums with a LongWord on the left, computed in 64 bits: 4294967295 + 1 gives 4294967296,
// which stays Int64, and 5 + -7 gives -2, which also stays Int64 because a LongWord has no sign.
Variant LongWordOrInt64(int64_t v) {
    if (v >= 0 && v <= 4294967295LL) return Variant(static_cast<uint32_t>(v));
    return Variant(v);
}

// A date on either side makes the result a date, so a date minus a date is again typed as a date.
// The callers must work out the flag before they overwrite an operand.
void ApplyDateRule(Variant& r, bool date) {
    if (!date || r.VarType() == varDate) return;
    r = Variant::FromDateTime(r.VarType() == varDouble ? r.AsDouble() : r.AsDateTime());
}

// The operations that may be tried on plain fast values. Being listed is no promise: FastBinary
// and FastUnary can still refuse the values at run time, and the callers then fall back to the
// general routines.
bool IsFastOperation(TExOperation Op) {
    switch (Op) {
        case eoPlus: case eoMinus: case eoMul: case eoDivInt: case eoMod: case eoEq: case eoNotEQ: case eoAbove:
        case eoAboveEq: case eoLess: case eoLessEq: case eoAnd: case eoOr: case eoXor: case eoNot:
        case eoUnarMinus:
            return true;
        default: return false;
    }
}

// Operations that take one slot. The callers use this to decide how many operands to check and
// whether the stack gets shorter, so a one-operand operation missing here would swallow its
// neighbour.
bool IsUnaryOperation(TExOperation Op) { return Op == eoNot || Op == eoUnarMinus || Op == eoRef || Op == eoAddress; }

// The deepest stack CalcFast keeps on its own.
constexpr int32_t kFastDepth = 16;

}  // namespace

// --- Life cycle

QMT_IMPLEMENT_CLASS(TScriptExpression, TObject)

TScriptExpression* TScriptExpression::CreateAndParse(const UString& Text) {
    // The unique_ptr frees the expression when Parse throws. After release the caller owns the
    // result and has to delete it.
    auto e = std::make_unique<TScriptExpression>();
    e->Parse(Text);
    return e.release();
}

// After a failed parse some items are still waiting in Stack, so both lists are released. An item
// owns its inline statement and a function declared inside the expression; variables, classes and
// named functions are only referred to and are not deleted here.
TScriptExpression::~TScriptExpression() {
    auto release = [](std::vector<TExItem>& list) {
        for (TExItem& it : list) {
            delete it.Statement;
            if (it.IsAnonymous) delete it.SF;
        }
    };
    release(Items);
    release(Stack);
    for (TExVariable* t : TempStack) delete t;
}

THtScriptParser* TScriptExpression::Parser() const {
    if (!fParser) throw EHtScriptException(UString(u"Parser not created or assigned to expression"));
    return fParser;
}

// The four accessors below reach the hooks of the parser, not of the expression, so setting one
// here changes it for each expression that shares the parser. They throw when no parser is
// assigned.
const THtGetSetVarEvent& TScriptExpression::OnGetVar() const { return Parser()->fOnGetVar; }
void TScriptExpression::SetOnGetVar(THtGetSetVarEvent Value) { Parser()->fOnGetVar = std::move(Value); }
const THtGetSetVarEvent& TScriptExpression::OnSetVar() const { return Parser()->fOnSetVar; }
void TScriptExpression::SetOnSetVar(THtGetSetVarEvent Value) { Parser()->fOnSetVar = std::move(Value); }

// --- Parsing

void TScriptExpression::Parse(const UString& Text) {
    // The expression keeps this parser for its whole life, because the tokenizer, the variables
    // and the functions it refers to come from it. The first token must be loaded before the other
    // Parse runs, since that one starts from the current token.
    fInternalParser = std::make_unique<THtScriptParser>(Text);
    fInternalParser->Tokenizer->NextNonSpace();
    Parse(fInternalParser.get());
}

// Stamps the item with the position of the current token, so it has to be called before the
// tokenizer moves on.
TExItem TScriptExpression::NewItem(TExItemType AType) const {
    TExItem it;
    it.ItemType = AType;
    it.ScriptPos = TPoint{Tokenizer->Token.StartPos, Tokenizer->Token.EndPos};
    return it;
}

void TScriptExpression::Output(TExItem&& Item) {
    GrowFor(Items);
    Items.push_back(std::move(Item));
}

void TScriptExpression::PushStack(TExItem&& Item) {
    GrowFor(Stack);
    Stack.push_back(std::move(Item));
}

void TScriptExpression::PushCall(TExItem&& Item) {
    GrowFor(FuncStack);
    // FuncStack holds the indexes in Stack of the calls still open. The size before the push is
    // the index the call is about to get, so the two statements cannot change places.
    FuncStack.push_back(static_cast<int32_t>(Stack.size()));
    PushStack(std::move(Item));
}

void TScriptExpression::TokentoOperation(TExItem& Item) const {
    const TScriptToken& t = Tokenizer->Token;
    const UString& n = t.Name;
    TExOperation op = eoNone;
    TOpProc proc = &TScriptExpression::RunOperation;
    // The order of the tests matters: `<>` and `<=` must be recognised before the test on the
    // first character `<`, which would turn both into eoLess. The four arithmetic signs get their
    // own routine and the rest share RunOperation. Unary minus and `not in` do not come from here;
    // ParseToken derives them from the context.
    if (t.TokenType == ttRange) op = eoRange;
    else if (n == u"*") { op = eoMul; proc = &TScriptExpression::OpMul; }
    else if (n == u"+") { op = eoPlus; proc = &TScriptExpression::OpPlus; }
    else if (n == u"-") { op = eoMinus; proc = &TScriptExpression::OpMinus; }
    else if (n == u"/") { op = eoDiv; proc = &TScriptExpression::OpDiv; }
    else if (n == u"div") op = eoDivInt;
    else if (n == u"is") op = eoIs;
    else if (n == u"in") op = eoIn;
    else if (n == u"mod") op = eoMod;
    else if (n == u"shl") op = eoShl;
    else if (n == u"shr") op = eoShr;
    else if (n == u"xor") op = eoXor;
    else if (n == u"<>") op = eoNotEQ;
    else if (n == u"<=") op = eoLessEq;
    else if (!n.empty() && n[0] == u'<') op = eoLess;
    else if (n == u"=" || n == u"==" || n == u"=>") op = eoEq;
    else if (n == u">=") op = eoAboveEq;
    else if (n == u">" || n == u">>") op = eoAbove;
    else if (n == u"and") op = eoAnd;
    else if (n == u"not") op = eoNot;
    else if (n == u"or") op = eoOr;
    else Tokenizer->ErrorFmt(u"Unknown Operation %s", {n});
    Item.Operation = op;
    Item.Proc = proc;
}

void TScriptExpression::PushOperation(TExItem&& Item) {
    // A prefix operation has no left operand, so nothing before it is complete.
    if (!IsPrefixOperation(Item.Operation)) {
        const int32_t prio = ExOperationPriority[Item.Operation];
        while (!Stack.empty()) {
            TExItem& top = Stack.back();
            // An open call or bracket is a floor: operators below it belong to the outer part and
            // must wait until it closes.
            if (top.ItemType == xtFunction || top.ItemType == xtBracket) break;
            if (top.ItemType != xtOperation) Tokenizer->Error(u"Invalid item in expression stack");
            // Equal priority does not stop the loop, which makes operators group from the left: `a
            // - b - c` becomes a b - c -, that is (a - b) - c.
            if (ExOperationPriority[top.Operation] < prio) break;
            Output(std::move(top));
            Stack.pop_back();
        }
    }
    PushStack(std::move(Item));
}

// Outputs what waits above the innermost open bracket and returns the index of that bracket, which
// itself stays on the stack. With no open bracket the whole stack is output and the result is -1.
int32_t TScriptExpression::UnwindToBracket() {
    while (!Stack.empty()) {
        if (Stack.back().ItemType == xtBracket) return static_cast<int32_t>(Stack.size()) - 1;
        // A call moved to Items here must leave FuncStack as well, otherwise later arguments would
        // be counted for a stack index that now holds something else.
        if (!FuncStack.empty() && FuncStack.back() == static_cast<int32_t>(Stack.size()) - 1) FuncStack.pop_back();
        Output(std::move(Stack.back()));
        Stack.pop_back();
    }
    return -1;
}

// Requires the innermost open call to be on top of Stack; both callers compare FuncStack.back()
// with the last index before they come here.
void TScriptExpression::CloseCall() {
    FuncStack.pop_back();
    Output(std::move(Stack.back()));
    Stack.pop_back();
}

// Ends a bracket: outputs its contents, checks that the closing sign fits the opening one, removes
// the bracket and, when it held the arguments of a call, checks their number and outputs the call.
void TScriptExpression::CloseBracket(TScriptTokenType Prev) {
    (void)Prev;
    const TScriptToken& t = Tokenizer->Token;
    if (UnwindToBracket() < 0) Tokenizer->ErrorFmt2(u"; expected but %s found");
    const TScriptTokenType opened = Stack.back().TokenType;
    if (t.TokenType == ttCloseBr && opened == ttSquare) Tokenizer->Error(u"] expected");
    if (t.TokenType == ttCloseSquare && opened == ttBracket) Tokenizer->Error(u") expected");
    Stack.pop_back();
    // A bracket with no call directly under it only grouped an expression, and its contents are
    // already output.
    if (Stack.empty() || Stack.back().ItemType != xtFunction || FuncStack.empty() ||
        FuncStack.back() != static_cast<int32_t>(Stack.size()) - 1)
        return;
    // Methods and functions not known yet have no Func, so their argument count is not checked
    // here. A negative ParamCount means any number of arguments: with MinParamCount 1 a call
    // without arguments raises, and one with five passes.
    const TExItem& call = Stack.back();
    // A routine taking any number of arguments may still need a few.
    if (const TScriptFunc* f = call.Func;
        f && (call.ParamCount < f->MinParamCount || (f->ParamCount >= 0 && call.ParamCount > f->ParamCount)))
        Tokenizer->Error(Format(u"Parameter count mismatch for function %s. Expected %d found %d",
                                {f->Name(), f->ParamCount >= 0 ? f->ParamCount : f->MinParamCount, call.ParamCount}) +
                         u"\r\n" + f->Declaration);
    CloseCall();
}

// The value of a constant is copied into the item while parsing, so evaluation treats it like a
// literal. Empty and Null become a string item without StringValue, which PushTemp turns into
// Null.
void TScriptExpression::AddConstItem(const Variant& V) {
    TExItem it = NewItem(xtString);
    switch (V.VarType()) {
        case varEmpty: case varNull: break;
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
            it.ItemType = xtInteger;
            it.IntValue = Wrap32(V.AsInt64());
            break;
        case varSingle: case varDouble: case varCurrency: case varDate:
            it.ItemType = xtFloat;
            it.FloatValue = V.AsDouble();
            break;
        case varBoolean:
            it.ItemType = xtBoolean;
            it.BoolValue = V.AsBoolean();
            break;
        case varInt64: case varUInt64:
            it.ItemType = xtInt64;
            it.Int64Value = V.VarType() == varUInt64 ? static_cast<int64_t>(V.AsUInt64()) : V.AsInt64();
            break;
        case varString: case varUString:
            it.StringValue = std::make_unique<UString>(V.AsString());
            break;
        default:
            Tokenizer->Error(u"Incorrect const type");
    }
    Output(std::move(it));
}

void TScriptExpression::Parse(THtScriptParser* AParser) {
    fParser = AParser;
    Tokenizer = AParser->Tokenizer;
    TScriptTokenizer* tk = Tokenizer;
    // Taken before any token is consumed, so that Calc can report where the expression starts.
    Line = tk->Line;
    ScriptPos = tk->SP.Pos();
    ScriptUnit = tk->ScriptUnit;
    AParser->SetCodeLine(Line, 1);
    if ((tk->Token.TokenType == ttComment || tk->Token.TokenType == ttSpace) && !tk->Empty) tk->NextNonSpace();
    // ttSpace counts as a place for a unary sign, so a minus at the very start of the expression
    // is read as a negation.
    TScriptTokenType prev = ttSpace;
    bool argStart = false, stackUsed = false, done = false;
    while (!tk->Empty && !done) ParseToken(prev, argStart, stackUsed, done);
    // What still waits at the end goes out from the top down: for `a = b + c`, when the plus binds
    // tighter, the plus goes first and the comparison after it.
    while (!Stack.empty()) {
        Output(std::move(Stack.back()));
        Stack.pop_back();
    }
    FuncStack.clear();
}

void TScriptExpression::ParseToken(TScriptTokenType& Prev, bool& ArgStart, bool& StackUsed, bool& Done) {
    TScriptTokenizer* tk = Tokenizer;
    // A reference to the tokenizer's own token: it shows the new token as soon as the tokenizer
    // moves, whereas kind keeps the value read here unless a case changes it.
    const TScriptToken& T = tk->Token;
    TScriptTokenType kind = T.TokenType;
    // After a closing round bracket an operand can't follow directly; operators, separators,
    // further brackets, a method and reserved words can.
    if (Prev == ttCloseBr &&
        !OneOf(kind, {ttReserved, ttDelimiter, ttParamdiv, ttOperation, ttRange, ttBool, ttBoolOp, ttCloseBr, ttSquare,
                      ttCloseSquare, ttRef, ttMethod, ttComment, ttSpace}))
        tk->Error(u"; expected");
    // Two operands in a row are an error, except when the second is the word `index`, which the
    // test further down takes as the end of the expression.
    if (IsValueToken(Prev) && IsValueToken(kind) && T.Name != u"index")
        tk->ErrorFmt2(u"Operation expected but %s found");
    // The `index` of a for-in loop also ends a collection in brackets.
    const bool indexAfterBracket = (Prev == ttCloseBr || Prev == ttCloseSquare) && kind == ttVar && T.Name == u"index";
    // Done without moving the tokenizer leaves the token to the caller, so `list index i` ends
    // after list with `index` still current.
    if (indexAfterBracket || ((IsValueToken(Prev) || OneOf(Prev, {ttVarType, ttTypePref, ttMethod})) &&
                              (IsValueToken(kind) || kind == ttVarType))) {
        Done = true;
        return;
    }
    const bool opening = kind == ttBracket || kind == ttSquare;
    // A method name with no bracket after it is complete: in `a.Width + 1` the plus causes the
    // call to be output with no arguments. An opening bracket keeps the call open for its
    // arguments or index.
    if (Prev == ttMethod && !opening && !FuncStack.empty() &&
        FuncStack.back() == static_cast<int32_t>(Stack.size()) - 1)
        CloseCall();
    // The first token inside the brackets of a call proves that there is one argument, and each
    // comma adds another: `f(a, b)` gets 1 at a and 2 at the comma, while `f()` meets the closing
    // bracket first and is not counted.
    if (ArgStart && (Prev == ttBracket || Prev == ttSquare) && !opening && kind != ttCloseBr &&
        kind != ttCloseSquare && !FuncStack.empty())
        Stack[static_cast<size_t>(FuncStack.back())].ParamCount = 1;
    // Further opening brackets keep the flag, so in `f((a) + b)` it is a that marks the first
    // argument.
    if (!opening) ArgStart = false;

    // Where an unmatched `)`, `]` or `,` belongs to the enclosing expression.
    auto endsNested = [&] {
        // Applies to the parts of an inline form. In `f(if a then b else c)` the last part meets
        // `)` with no bracket of its own open, stops there, and leaves the sign to close the call
        // of f.
        if (!fNested) return false;
        for (auto it = Stack.rbegin(); it != Stack.rend(); ++it)
            if (it->ItemType == xtBracket) return false;
        return true;
    };

    switch (kind) {
        case ttReserved:
            if (T.ReservedType == rtCase || T.ReservedType == rtIf) {
                TExItem it = NewItem(xtStatement);
                TScriptStatement* st = T.ReservedType == rtCase ? static_cast<TScriptStatement*>(new TExCaseStatement(fParser))
                                                                : new TTernaryStatement(fParser);
                it.Statement = st;
                Output(std::move(it));  // owned from here on, also when its parse fails
                st->Parse();
                // A reserved word is neither an operand nor a place for a unary sign, so in `case
                // x of 1: 2 end - 1` the minus after the form is a subtraction.
                Prev = ttReserved;
                return;  // the inline form stopped on the token after it
            }
            if (T.ReservedType == rtFunc || T.ReservedType == rtProc) {
                TExItem it = NewItem(xtProcRef);
                it.SF = fParser->ProcessFuncDeclaration(false, true);
                // Marks the function as owned by this item, so the destructor deletes it. A named
                // function reached through `@` uses the same item type without this mark.
                it.IsAnonymous = true;
                Output(std::move(it));
                break;  // on to the token after its final end
            }
            // Other reserved words, such as then, of or else, end the expression and stay current
            // for whoever parses the construct around it.
            Done = true;
            return;
        case ttParamdiv: {
            // While nothing has been put on the stack no call can be open, so the comma separates
            // this expression from the next one in an outer list.
            if (!StackUsed || endsNested()) {
                Done = true;
                return;
            }
            const int32_t bracket = UnwindToBracket();
            // The arguments of a call lie in a bracket whose call is the stack entry just below
            // it. In `(a, b)` there is no such call and the comma raises an error.
            const bool callOpen = bracket > 0 && !FuncStack.empty() && FuncStack.back() == bracket - 1;
            if (!callOpen) tk->ErrorFmt2(u"; expected but %s found");
            TExItem& call = Stack[static_cast<size_t>(bracket - 1)];
            // Indexing is a method named `[` with one argument, so `a[1, 2]` is refused, while the
            // array literal `[1, 2]` is a function call and accepts commas.
            if (call.FuncType == ftMethod && call.MethodName && *call.MethodName == u"[")
                tk->Error(u"Multidimension arrays are not supported");
            ++call.ParamCount;
            break;
        }
        case ttOperation: case ttRange: case ttBool: case ttBoolOp: {
            TExItem it = NewItem(xtOperation);
            TokentoOperation(it);
            // In `a not in b` the `not` has just been pushed as a prefix operation. It is taken
            // off again and both words become the single operation eoNotIn, which is then ordered
            // by its own priority.
            if (it.Operation == eoIn && Prev == ttBoolOp && !Stack.empty() && Stack.back().ItemType == xtOperation &&
                Stack.back().Operation == eoNot) {
                Stack.pop_back();
                it.Operation = eoNotIn;
            }
            const bool unaryPlace =
                OneOf(Prev, {ttParamdiv, ttOperation, ttBool, ttBoolOp, ttBracket, ttSquare, ttSpace});
            // A plus sign in front of an operand has no effect and produces no item.
            if (unaryPlace && it.Operation == eoPlus) break;
            if (unaryPlace && it.Operation == eoMinus) it.Operation = eoUnarMinus;
            // TokentoOperation chose OpMinus, which takes two operands; a negation has one and
            // must go through RunOperation.
            if (it.Operation == eoUnarMinus) it.Proc = &TScriptExpression::RunOperation;
            StackUsed = true;
            PushOperation(std::move(it));
            break;
        }
        case ttVar: {
            Variant cv;
            // The order decides between equal names: a constant wins over a class, a class over a
            // function behind `@`, and what remains is a variable.
            if (fParser->FindConst(T.Name, cv)) {
                AddConstItem(cv);
            } else if (TScriptClass* cls = fParser->GetClass(T.Name)) {
                TExItem it = NewItem(xtClass);
                it.ScriptClass = cls;
                Output(std::move(it));
            } else if (TScriptFunc* f = nullptr;
                       !Stack.empty() && Stack.back().ItemType == xtOperation && Stack.back().Operation == eoAddress &&
                       (f = fParser->GetFunction(T.Name)) != nullptr) {
                // With a function name the `@` has done its work: it is removed and the item
                // refers to the function itself. Before a variable it stays on the stack as an
                // operation.
                Stack.pop_back();
                TExItem it = NewItem(xtProcRef);
                it.SF = f;
                Output(std::move(it));
            } else {
                TExItem it = NewItem(xtVar);
                it.Variable = fParser->GetVariable(T.OriginalName, true, false);
                Output(std::move(it));
            }
            break;
        }
        case ttStr: {
            TExItem it = NewItem(xtString);
            it.StringValue = std::make_unique<UString>(T.Name);
            Output(std::move(it));
            break;
        }
        case ttNum: {
            TExItem it = NewItem(xtFloat);
            it.FloatValue = static_cast<double>(T.AsNumber);
            Output(std::move(it));
            break;
        }
        case ttInt: {
            const int64_t v = T.AsInt64;
            // Both limits are exclusive, so 2147483647 is stored as an Int64 item. PushTemp still
            // makes it an Integer at run time, but Compile accepts no Int64 items, so an
            // expression with it is evaluated in slots.
            const bool small = v > -2147483647LL && v < 2147483647LL;
            TExItem it = NewItem(small ? xtInteger : xtInt64);
            if (small)
                it.IntValue = static_cast<int32_t>(v);
            else
                it.Int64Value = v;
            Output(std::move(it));
            break;
        }
        case ttBracket: case ttSquare: {
            StackUsed = true;
            // An opening square bracket has three readings. After a variable or `)` it is an
            // index, so `a[i]` becomes a, i and the method `[` with one argument. After a method
            // name it holds that method's argument. Elsewhere, except after `:`, it starts an
            // array literal.
            if (kind == ttSquare && (Prev == ttVar || Prev == ttCloseBr)) {
                TExItem call = NewItem(xtFunction);
                call.FuncType = ftMethod;
                call.MethodName = std::make_unique<UString>(u"[");
                PushCall(std::move(call));
                ArgStart = true;
            } else if (kind == ttSquare && Prev != ttTypePref && Prev != ttMethod) {
                // An array as a call's first argument counts as that argument.
                if (ArgStart && (Prev == ttBracket || Prev == ttSquare) && !FuncStack.empty())
                    Stack[static_cast<size_t>(FuncStack.back())].ParamCount = 1;
                // `[1, 2, 3]` is turned into a call of _createarray with three arguments, counted
                // like those of any other call.
                TExItem call = NewItem(xtFunction);
                call.MethodName = std::make_unique<UString>(u"_createarray");
                call.Func = fParser->GetFunction(*call.MethodName);
                call.ParamCount = 0;
                PushCall(std::move(call));
                ArgStart = true;
            }
            // The bracket goes on top of its call, which is the layout CloseBracket and the comma
            // case test for. Its token type is kept so that `(a]` can be refused.
            TExItem br = NewItem(xtBracket);
            br.TokenType = kind;
            PushStack(std::move(br));
            break;
        }
        case ttCloseBr: case ttCloseSquare:
            if (endsNested()) {
                Done = true;
                return;
            }
            CloseBracket(Prev);
            break;
        case ttVarType:
            // A type name with no bracket right behind it stands for its numeric type code. The
            // `is` operation compares that code with the type of its left operand.
            if (*tk->SP.p != u'(') {
                TExItem it = NewItem(xtInteger);
                it.IntValue = THtScriptParser::VarTypeFromName(T.Name);
                Output(std::move(it));
                break;
            }
            [[fallthrough]];  // a type name called as a function
        case ttFunc: {
            StackUsed = true;
            TExItem call = NewItem(xtFunction);
            // The function may still be unknown at this point. The item keeps the name, and
            // Compile looks it up once more before the first evaluation.
            call.Func = fParser->GetFunction(T.Name);
            call.MethodName = std::make_unique<UString>(T.OriginalName);
            PushCall(std::move(call));
            ArgStart = true;
            kind = ttFunc;
            break;
        }
        case ttRef: {
            // This operation follows its operand, which is already the last item, so it is output
            // at once and needs no priority. It may only follow a variable or a call.
            if (Items.empty()) tk->Error(u"Item index out of range");
            const TExItemType last = Items.back().ItemType;
            if (last != xtVar && last != xtFunction) tk->Error(u"Variable expected");
            TExItem it = NewItem(xtOperation);
            it.Operation = eoRef;
            it.Proc = &TScriptExpression::RunOperation;
            Output(std::move(it));
            break;
        }
        case ttAddress: {
            StackUsed = true;
            TExItem it = NewItem(xtOperation);
            it.Operation = eoAddress;
            it.Proc = &TScriptExpression::RunOperation;
            PushStack(std::move(it));
            break;
        }
        case ttBoolValue: {
            TExItem it = NewItem(xtBoolean);
            it.BoolValue = T.Name == u"true";
            Output(std::move(it));
            break;
        }
        case ttMethod: {
            StackUsed = true;
            // After this check T shows the name of the method, no longer the token that selected
            // this case; the lines below depend on that.
            fParser->Check({ttVar, ttFunc}, u"Method name expected");
            TExItem call = NewItem(xtFunction);
            call.FuncType = ftMethod;
            call.MethodName = std::make_unique<UString>(T.OriginalName);
            if (!Items.empty() && Items.back().ItemType == xtClass) {
                call.ScriptClass = Items.back().ScriptClass;
                // For a method called on a class the class moves into the call itself. Its own
                // item is turned into xtNone, which fills no slot during evaluation, rather than
                // being taken out of the list.
                Items.back().ItemType = xtNone;
            }
            // A name marked as a function has its bracket coming, and ttBracket as the previous
            // kind keeps the next token from closing the call early. A name recorded as ttMethod
            // is closed unless a bracket opens.
            kind = T.TokenType == ttFunc ? ttBracket : ttMethod;
            PushCall(std::move(call));
            ArgStart = true;
            break;
        }
        case ttComment: case ttSpace:
            break;
        default:  // `;`, `:` and the assignments end an expression
            Done = true;
            return;
    }
    // Reached only for tokens that were used up. The paths that return earlier either leave the
    // token for the caller or, after an inline form, already stand on the next one.
    Prev = kind;
    tk->NextNonSpace();
}

// --- Binding and queries

void TScriptExpression::Compile() {
    // Compile runs once, at the first Calc. It binds functions that were not yet known while
    // parsing and then decides how the items can be evaluated: fully without slots, without slots
    // but with calls, or in slots. Names still unbound are left for CallItem.
    for (TExItem& it : Items)
        if (it.ItemType == xtFunction && it.FuncType == ftFunction && !it.Func && it.MethodName)
            it.Func = fParser->GetFunction(*it.MethodName);
    // A run of literals, variables and arithmetic or comparisons only may
    // be done without slots when its values turn out Integers or Booleans.
    FFastFrom = fRunFrom;
    FFastEnd = RunEnd();
    FFast = !fIsAssign && FFastEnd > size_t(FFastFrom) && FFastEnd <= Items.size();
    // Plays the run through by counting values: an operand adds one, a two-operand operation
    // removes one. For a b c * + the depth goes 1, 2, 3, 2, 1. CalcFast has no bounds checks of
    // its own and relies on the limit and on the final depth of 1.
    int32_t depth = 0;
    for (size_t i = size_t(FFastFrom); FFast && i < FFastEnd; ++i) {
        const TExItem& it = Items[i];
        switch (it.ItemType) {
            case xtInteger: case xtBoolean: FFast = ++depth <= kFastDepth; break;
            case xtVar: FFast = it.Variable && ++depth <= kFastDepth; break;
            case xtOperation:
                FFast = IsFastOperation(it.Operation) && (IsUnaryOperation(it.Operation) ? depth >= 1 : --depth >= 1);
                break;
            case xtBracket: case xtNone: break;
            default: FFast = false;
        }
    }
    FFast = FFast && depth == 1;
    // The second way is considered only when the first was refused, and under the same conditions
    // on the range of items. It additionally admits calls of bound functions.
    FCallsFast = !FFast && !fIsAssign && FFastEnd > size_t(FFastFrom) && FFastEnd <= Items.size();
    {
        bool waiting[kFastDepth];  // which entries are variables not read yet
        int32_t n = 0;
        for (size_t i = size_t(FFastFrom); FCallsFast && i < FFastEnd; ++i) {
            const TExItem& it = Items[i];
            switch (it.ItemType) {
                case xtInteger: case xtBoolean: case xtVar:
                    FCallsFast = (it.ItemType != xtVar || it.Variable) && n < kFastDepth;
                    if (FCallsFast) waiting[n++] = it.ItemType == xtVar;
                    break;
                case xtOperation:
                    FCallsFast = IsFastOperation(it.Operation) && n >= (IsUnaryOperation(it.Operation) ? 1 : 2);
                    if (FCallsFast) {
                        if (!IsUnaryOperation(it.Operation)) --n;
                        waiting[n - 1] = false;
                    }
                    break;
                case xtFunction:
                    FCallsFast = it.FuncType == ftFunction && it.Func && it.ParamCount >= 0 && n >= it.ParamCount;
                    // Values below the arguments must be computed already, because the called
                    // function may change variables. In `n + f(1)` the slots would read n after
                    // the call, so reading it early could give another result, and the run is
                    // refused; `1 + f(n)` is accepted.
                    for (int32_t k = 0; FCallsFast && k < n - it.ParamCount; ++k) FCallsFast = !waiting[k];
                    if (FCallsFast) {
                        n -= it.ParamCount;
                        FCallsFast = n < kFastDepth;
                        if (FCallsFast) waiting[n++] = false;
                    }
                    break;
                case xtBracket: case xtNone: break;
                default: FCallsFast = false;
            }
        }
        FCallsFast = FCallsFast && n == 1;
    }
    // Reduces an item to a TFastOperand: a literal is stored by value with a null variable, while
    // a variable is stored as a pointer and read at each evaluation.
    auto operand = [](const TExItem& it, TFastOperand& o) {
        switch (it.ItemType) {
            case xtInteger: o = {nullptr, it.IntValue, false}; return true;
            case xtBoolean: o = {nullptr, it.BoolValue ? 1 : 0, true}; return true;
            case xtVar: o = {it.Variable, 0, false}; return it.Variable != nullptr;
            default: return false;
        }
    };
    auto binary = [](const TExItem& it) {
        return it.ItemType == xtOperation && IsFastOperation(it.Operation) && !IsUnaryOperation(it.Operation);
    };
    // Shape 1 is a single operand and shape 3 is `a op b`; both let CalcFast skip its loop. Shape
    // 0 leaves the work to the loop.
    FFastShape = 0;
    if (FFast) {
        const TExItem* it = Items.data() + FFastFrom;
        const size_t len = FFastEnd - size_t(FFastFrom);
        if (len == 1 && operand(it[0], FFastPair.A)) {
            FFastShape = 1;
        } else if (len == 3 && binary(it[2]) && operand(it[0], FFastPair.A) && operand(it[1], FFastPair.B)) {
            FFastShape = 3;
            FFastPair.Op = it[2].Operation;
        }
    }
    // `a op b` inside a longer run (the arguments of `f(n - 1)`) is done in
    // one step when its values allow.
    FPairs.assign(Items.size(), TFastPair{});
    // A pair is recorded at the index of its left operand, and the three items remain in place so
    // that they can be run one by one when the values do not allow the shortcut. For `f(n - 1)`
    // the items are n, 1, -, f and the pair sits at 0. Pairs can't overlap, since the third item
    // is an operation and not an operand.
    for (size_t i = size_t(fRunFrom); i + 2 < FFastEnd && FFastEnd <= Items.size(); ++i) {
        TFastPair p;
        if (binary(Items[i + 2]) && operand(Items[i], p.A) && operand(Items[i + 1], p.B)) {
            p.Op = Items[i + 2].Operation;
            FPairs[i] = p;
        }
    }
    fCompiled = true;
}

bool TScriptExpression::IsConstant() const {
    // The range test relies on the literal kinds standing next to each other in TExItemType, from
    // xtString to xtBoolean.
    return Items.size() == 1 && Items[0].ItemType >= xtString && Items[0].ItemType <= xtBoolean;
}

// Lists the items in their postfix order, with true as -1 and false as 0. Variables, calls and the
// other kinds are left out, so the text can't be parsed back into the expression.
UString TScriptExpression::AsString() const {
    UString r;
    for (const TExItem& it : Items) {
        switch (it.ItemType) {
            case xtOperation: r += EnumName(it.Operation); break;
            case xtString: if (it.StringValue) r += *it.StringValue; break;
            case xtInteger: r += IntToStr(it.IntValue); break;
            case xtInt64: r += IntToStr(it.Int64Value); break;
            case xtFloat: r += FloatToStr(it.FloatValue); break;
            case xtBoolean: r += it.BoolValue ? u"-1" : u"0"; break;
            default: continue;
        }
        r += u' ';
    }
    return r;
}

Variant TScriptExpression::GetVar(const UString& VarName) {
    TExVariable* v = Parser()->GetVariable(VarName, false, false);
    // An unknown name gives an Empty value, not an error; SetVar likewise ignores a name it can't
    // find.
    return v ? v->GetValue() : Variant();
}

void TScriptExpression::SetVar(const UString& VarName, const Variant& Value) {
    TExVariable* v = Parser()->GetVariable(VarName, false, false);
    if (!v) return;
    // Small integer types are stored as Integer, the type for which the arithmetic routines have
    // their direct paths.
    switch (Value.VarType()) {
        case varSmallint: case varShortInt: case varByte: case varWord: v->SetValue(Variant(Value.AsInteger())); break;
        default: v->SetValue(Value);
    }
}

Variant TScriptExpression::Evaluate(const UString& AExpression) {
    // The expression and its private parser are deleted on return, also when Calc throws.
    std::unique_ptr<TScriptExpression> e(CreateAndParse(AExpression));
    return e->Calc();
}

// --- Evaluation

TExVariable* TScriptExpression::FreshTemp(int32_t i) {
    // There is one temporary for each slot index, created at first use and then reused by later
    // evaluations; the destructor deletes them. A temporary that last held a record has to be
    // finalized before it takes a new value.
    TExVariable*& t = TempStack[static_cast<size_t>(i)];
    if (!t) {
        t = new TExVariable;
        t->fIsTemp = true;
    } else if (t->IsRecord) {
        t->Finalize();
    }
    return t;
}

void TScriptExpression::SettoTemp(int32_t i) {
    TExVariable* v = RunStack[static_cast<size_t>(i)];
    // The slot already holds its own temporary, which may be changed in place, so nothing is
    // copied.
    if (v && v->IsTemp()) {
        if (v->IsRecord) v->Finalize();
        return;
    }
    TExVariable* t = CheckIsTemp(i);
    // An empty slot becomes an Empty value. Integer and Double are copied directly as the common
    // cases; other types use the Variant assignment.
    if (!v)
        t->FValue.Clear();
    else if (v->FValue.VarType() == varInteger)
        t->FValue.SetInteger(v->FValue.IntegerValue());
    else if (v->FValue.VarType() == varDouble)
        t->FValue.SetDouble(v->FValue.DoubleValue());
    else
        t->FValue = v->FValue;
}

// Also removes pointers to program variables from the slots given up, so none of them stays behind
// in the stack.
void TScriptExpression::ClearSlots(int32_t From) {
    for (int32_t i = From; i < RunStackCount; ++i) RunStack[static_cast<size_t>(i)] = nullptr;
    RunStackCount = From;
}

// Takes the right operand off the stack and returns the left one as a temporary that may be
// overwritten with the result. Right can be the program variable itself and must only be read. Its
// slot is free already, so it has to be used before anything is pushed.
TExVariable* TScriptExpression::BinaryOperands(TExVariable*& Right) {
    // FBase is where the running evaluation starts. Counting from there keeps a malformed
    // expression from taking slots of an outer evaluation of the same expression.
    if (RunStackCount - FBase < 2) fParser->RunError(u"Error in expression");
    const int32_t top = RunStackCount - 1;
    TExVariable* l = RunStack[static_cast<size_t>(top - 1)];
    Right = RunStack[static_cast<size_t>(top)];
    // DoGetValue has to come before SettoTemp, which copies the stored value. In `a + a` the left
    // becomes a copy and the right still reads the variable.
    if (l) l->DoGetValue();
    if (Right) Right->DoGetValue();
    SettoTemp(top - 1);
    RunStack[static_cast<size_t>(top)] = nullptr;
    --RunStackCount;
    if (!Right) {
        // An empty slot is an Empty operand.
        Right = CheckIsTemp(top);
        Right->FValue.Clear();
        // The temporary only supplies the Empty value. Its slot was already given up, so the
        // pointer is taken out again.
        RunStack[static_cast<size_t>(top)] = nullptr;
    }
    return RunStack[static_cast<size_t>(top - 1)];
}

// Like BinaryOperands for one operand: the slot stays in use and its temporary receives the
// result.
TExVariable* TScriptExpression::UnaryOperand() {
    if (RunStackCount - FBase < 1) fParser->RunError(u"Error in expression");
    const int32_t top = RunStackCount - 1;
    if (TExVariable* v = RunStack[static_cast<size_t>(top)]) v->DoGetValue();
    SettoTemp(top);
    return RunStack[static_cast<size_t>(top)];
}

namespace scriptparse {

// Both values must already be strings. The length is checked before appending, so a too long
// result leaves the left string as it was.
void AppendScriptString(THtScriptParser* P, Variant& a, const Variant& b) {
    const UString& tail = b.UStringValue();
    if (a.UStringValue().size() + tail.size() > MaxScriptStringLength) P->RunError(u"String too long");
    a.AppendString(tail);
}

// The general sum, shared by the plus operation and by `+=`, so both follow the same rules for
// strings, LongWords and dates.
Variant ScriptSum(THtScriptParser* P, const Variant& a, const Variant& b) {
    const TVarType ta = a.VarType(), tb = b.VarType();
    Variant r;
    if (ta == varDouble) {
        // A Double on the left makes the sum a Double; if the right is a date, the rule at the end
        // then turns it into one.
        r = Variant((b + a).AsDouble());
    } else if (ta == varLongWord && (tb == varInteger || tb == varWord || tb == varLongWord)) {
        r = LongWordOrInt64(a.AsInt64() + b.AsInt64());
    } else if (ta == varLongWord) {
        r = LongWordOrInt64((a + b).AsInt64());
    } else if (VarIsStr(a) && VarIsStr(b)) {
        if (a.AsString().size() + b.AsString().size() > MaxScriptStringLength) P->RunError(u"String too long");
        r = a + b;
    } else {
        r = NarrowSum(a + b);
    }
    ApplyDateRule(r, ta == varDate || tb == varDate);
    return r;
}

}  // namespace scriptparse

void TScriptExpression::OpPlus(TExOperation Op) {
    (void)Op;
    TExVariable* B;
    TExVariable* A = BinaryOperands(B);
    Variant& a = A->FValue;
    const Variant& b = B->FValue;
    const TVarType ta = a.VarType(), tb = b.VarType();
    // The sum is formed in 64 bits and brought back by Wrap32, so it stays an Integer: 2147483647
    // + 1 is computed as 2147483648 without signed overflow and then cut to 32 bits.
    if (ta == varInteger && tb == varInteger)
        a.SetInteger(Wrap32(int64_t(a.IntegerValue()) + b.IntegerValue()));
    else if (ta == varDouble && tb == varDouble)
        a.SetDouble(a.DoubleValue() + b.DoubleValue());
    else if (ta == varUString && tb == varUString)
        scriptparse::AppendScriptString(fParser, a, b);  // the left is the slot's own copy
    else
        a = scriptparse::ScriptSum(fParser, a, b);
}

void TScriptExpression::OpMinus(TExOperation Op) {
    (void)Op;
    TExVariable* B;
    TExVariable* A = BinaryOperands(B);
    Variant& a = A->FValue;
    const TVarType tb0 = B->FValue.VarType();
    // Worked out first, because the lines below may replace the left value.
    const bool date = a.VarType() == varDate || tb0 == varDate;
    // The left operand is a temporary and can be overwritten with its number: '10' - 3 goes on as
    // 10.0 - 3 and gives the Double 7.
    if (IsUString(a)) a = NumberOfText(a);
    Variant bText;
    if (IsUString(B->FValue)) bText = NumberOfText(B->FValue);  // the right variable keeps its string
    const Variant& b = IsUString(B->FValue) ? bText : B->FValue;
    const TVarType ta = a.VarType(), tb = b.VarType();
    Variant r;
    if (ta == varInteger && tb == varInteger) {
        a.SetInteger(Wrap32(int64_t(a.IntegerValue()) - b.IntegerValue()));
        return;
    }
    if (ta == varDouble && tb == varDouble) {
        a.SetDouble(a.DoubleValue() - b.DoubleValue());
        return;
    }
    if (ta == varDouble)
        r = Variant((a - b).AsDouble());
    else
        r = a - b;
    ApplyDateRule(r, date);
    a = std::move(r);
}

void TScriptExpression::OpMul(TExOperation Op) {
    (void)Op;
    TExVariable* B;
    TExVariable* A = BinaryOperands(B);
    Variant& a = A->FValue;
    if (IsUString(a)) a = NumberOfText(a);
    Variant bText;
    if (IsUString(B->FValue)) bText = NumberOfText(B->FValue);
    const Variant& b = IsUString(B->FValue) ? bText : B->FValue;
    const TVarType ta = a.VarType(), tb = b.VarType();
    // The product is also formed in 64 bits first: 65536 * 65536 is 4294967296 there, where a
    // 32-bit multiplication would overflow.
    if (ta == varInteger && tb == varInteger)
        a.SetInteger(Wrap32(int64_t(a.IntegerValue()) * b.IntegerValue()));
    else if (ta == varDouble && tb == varDouble)
        a.SetDouble(a.DoubleValue() * b.DoubleValue());
    else
        a = a * b;
}

void TScriptExpression::OpDiv(TExOperation Op) {
    (void)Op;
    TExVariable* B;
    TExVariable* A = BinaryOperands(B);
    Variant& a = A->FValue;
    if (IsUString(a)) a = NumberOfText(a);
    Variant bText;
    if (IsUString(B->FValue)) bText = NumberOfText(B->FValue);
    const Variant& b = IsUString(B->FValue) ? bText : B->FValue;
    // Two Integers do not take the short way; like other mixed types they are divided by the
    // Variant operator.
    if (a.VarType() == varDouble && b.VarType() == varDouble && b.DoubleValue() != 0)
        a.SetDouble(a.DoubleValue() / b.DoubleValue());
    else
        a = a / b;  // also raises the division by zero
}

// Overwrites A with the Boolean result. Negate turns the same comparison into `<>`.
void TScriptExpression::EqualOperation(TExVariable* A, TExVariable* B, bool Negate) {
    Variant& a = A->FValue;
    const Variant& b = B->FValue;
    bool equal;
    if (a.VarType() == varObject || b.VarType() == varObject) {
        // Objects are equal when they are the same object; nil also arrives as 0.
        auto ref = [](const Variant& v, bool& isRef) -> TObject* {
            isRef = v.VarType() == varObject || ((v.VarType() == varInteger || v.VarType() == varLongWord ||
                                                  v.VarType() == varInt64) && v.AsInt64() == 0);
            return v.VarType() == varObject ? v.AsObject() : nullptr;
        };
        bool ra, rb;
        TObject* oa = ref(a, ra);
        TObject* ob = ref(b, rb);
        // Both sides must count as references. Without that test an object that is nil would equal
        // a text, since both would show a null pointer here.
        equal = ra && rb && oa == ob;
    } else {
        equal = a == b;
    }
    a = Variant(equal != Negate);
}

void TScriptExpression::InOperation(TExVariable* A, TExVariable* B, bool Negate) {
    Variant& a = A->FValue;
    const Variant& set = B->FValue;
    if (set.VarType() == varObject && !Negate) {
        TObject* o = Variant2ObjectSafe(set);
        fParser->RunErrorFmt(u"No enumerator found for class %s", {o->ClassName()});
    }
    // One-character strings stand for their character code in ranges.
    auto ordinal = [](const Variant& v) -> Variant {
        if (VarIsStr(v)) {
            UString s = v.AsString();
            if (s.size() == 1) return Variant(int32_t(s[0]));
        }
        return v;
    };
    bool found = false;
    for (const Variant& e : set.ArrayElements()) {
        // A range includes both ends: with 'b' on the left and 'a'..'d' in the set, 98 is compared
        // with 97 and 100. Elements that are no ranges are compared with the unconverted value.
        if (e.VarType() == varRange) {
            const Variant x = ordinal(a);
            found = x >= Variant(e.RangeLow()) && x <= Variant(e.RangeHigh());
        } else if (e.IsArray()) {
            // An array of two elements inside the set acts as a range with inclusive bounds; an
            // array of another size matches nothing.
            std::span<const Variant> bounds = e.ArrayElements();
            if (bounds.size() == 2) {
                const Variant x = ordinal(a);
                found = x >= bounds[0] && x <= bounds[1];
            }
        } else {
            found = a == e;
        }
        if (found) break;
    }
    a = Variant(found != Negate);
}

void TScriptExpression::RunOperation(TExOperation Op) {
    switch (Op) {
        // eoRef and eoAddress do nothing beyond UnaryOperand: the value is read and copied into
        // the slot's temporary.
        case eoNot: case eoUnarMinus: case eoRef: case eoAddress: {
            TExVariable* A = UnaryOperand();
            if (Op == eoNot) A->FValue = !A->FValue;
            else if (Op == eoUnarMinus) A->FValue = -A->FValue;
            return;
        }
        default: break;
    }
    TExVariable* B;
    TExVariable* A = BinaryOperands(B);
    Variant& a = A->FValue;
    const Variant& b = B->FValue;
    switch (Op) {
        case eoPlus: a = a + b; break;
        case eoMinus: a = a - b; break;
        case eoMul: a = a * b; break;
        case eoDiv: a = a / b; break;
        case eoDivInt: case eoMod:
            // Integers in place; a zero divisor and the one overflowing
            // quotient take the general path, which raises or widens.
            if (a.VarType() == varInteger && b.VarType() == varInteger && b.IntegerValue() != 0 &&
                !(b.IntegerValue() == -1 && a.IntegerValue() == std::numeric_limits<int32_t>::min())) {
                const int32_t x = a.IntegerValue(), y = b.IntegerValue();
                // Division truncates toward zero and the remainder takes the sign of the dividend:
                // -7 div 2 is -3 and -7 mod 2 is -1.
                a.SetInteger(Op == eoMod ? x % y : x / y);
            } else {
                a = Op == eoMod ? a % b : IntDiv(a, b);
            }
            break;
        case eoAnd: a = a & b; break;
        case eoXor: a = a ^ b; break;
        case eoOr:
            // With a Boolean on the left the right side is converted to Boolean only when the left
            // is false. Both sides have been evaluated by then, so a call on the right runs in
            // either case.
            if (a.VarType() == varBoolean) {
                if (!a.AsBoolean()) a = Variant(b.AsBoolean());
            } else {
                a = a | b;
            }
            break;
        case eoShl: a = a << b; break;
        case eoShr: a = a >> b; break;
        case eoEq: EqualOperation(A, B, false); break;
        case eoNotEQ: EqualOperation(A, B, true); break;
        case eoAbove: case eoAboveEq: case eoLess: case eoLessEq: {
            bool r;
            if (a.VarType() == varInteger && b.VarType() == varInteger) {
                const int32_t x = a.IntegerValue(), y = b.IntegerValue();
                r = Op == eoAbove ? x > y : Op == eoAboveEq ? x >= y : Op == eoLess ? x < y : x <= y;
            } else {
                r = Op == eoAbove ? a > b : Op == eoAboveEq ? a >= b : Op == eoLess ? a < b : a <= b;
            }
            a = Variant(r);
            break;
        }
        case eoIs:
            // An object on the right is a class to test against. A left side that is no object
            // gives false, while a nil object raises. A script class without ClassPtr matches
            // nothing.
            if (b.VarType() == varObject) {
                if (a.VarType() != varObject) {
                    a = Variant(false);
                    break;
                }
                auto* cls = dynamic_cast<TScriptClass*>(b.AsObject());
                TObject* o = a.AsObject();
                if (!cls || !o) throw EHtScriptException(UString(u"Object is nul"));
                a = Variant(cls->ClassPtr != nullptr && o->InheritsFrom(cls->ClassPtr));
            } else if (b.VarType() == varInteger) {
                // A number on the right is the type code that ParseToken stores for a type name.
                a = Variant(int32_t(a.VarType()) == b.AsInteger());
            }
            break;
        case eoIn: InOperation(A, B, false); break;
        case eoNotIn: InOperation(A, B, true); break;
        case eoRange: {
            // Two one-character strings form a range of character codes, so 'a'..'z' becomes 97 to
            // 122. In other cases both bounds are converted to Integer.
            const bool chars = IsUString(a) && IsUString(b) && a.AsString().size() == 1 && b.AsString().size() == 1;
            const int32_t lo = chars ? int32_t(a.AsString()[0]) : a.AsInteger();
            const int32_t hi = chars ? int32_t(b.AsString()[0]) : b.AsInteger();
            a = Variant::Range(lo, hi);
            break;
        }
        default: fParser->RunError(u"Error in expression");
    }
}

// Tries the operation directly on the top slots. All tests come before the first store, so on
// false the slots are unchanged and RunItem can call the general routine.
[[gnu::always_inline]] inline bool TScriptExpression::FastOperation(TExOperation Op) {
    const int32_t top = RunStackCount - 1;
    if (IsUnaryOperation(Op)) {
        if (top < FBase) return false;
        TExVariable* v = RunStack[static_cast<size_t>(top)];
        TFastValue a;
        // A variable whose reading is hooked has to go through DoGetValue, so it is refused here.
        if (!v || v->ReadHooked() || !FastValueOf(v->FValue, a) || !FastUnary(Op, a)) return false;
        StoreFast((v->fIsTemp ? v : CheckIsTemp(top))->FValue, a);
        return true;
    }
    if (top - 1 < FBase) return false;
    TExVariable* l = RunStack[static_cast<size_t>(top - 1)];
    TExVariable* r = RunStack[static_cast<size_t>(top)];
    TFastValue a, b;
    if (!l || !r || l->ReadHooked() || r->ReadHooked() || !FastValueOf(l->FValue, a) || !FastValueOf(r->FValue, b) ||
        !FastBinary(Op, a, b))
        return false;
    // The left slot's own temporary takes the result, as in the routines.
    StoreFast((l->fIsTemp ? l : CheckIsTemp(top - 1))->FValue, a);
    RunStack[static_cast<size_t>(top)] = nullptr;
    --RunStackCount;
    return true;
}

namespace {

// The value of a literal or variable item.
inline bool FastLeaf(const TExItem& it, TFastValue& r) {
    // The variable is used without a null test because Compile admits only items that have one.
    switch (it.ItemType) {
        case xtInteger: r = {it.IntValue, false}; return true;
        case xtBoolean: r = {it.BoolValue ? 1 : 0, true}; return true;
        case xtVar: return !it.Variable->ReadHooked() && FastValueOf(it.Variable->FValue, r);
        default: return false;
    }
}

// The value of a fast operand.
template <class TOperand>
[[gnu::always_inline]] inline bool OperandValue(const TOperand& o, TFastValue& r) {
    if (!o.Var) {
        r = {o.Value, o.IsBool};
        return true;
    }
    return !o.Var->ReadHooked() && FastValueOf(o.Var->FValue, r);
}

// The value of a fast pair, into a.
template <class TPair>
[[gnu::always_inline]] inline bool PairValue(const TPair& p, TFastValue& a) {
    // The left value and the result share a. On false a may already hold the left value, so
    // callers pass a place whose content does not matter yet.
    TFastValue b;
    return OperandValue(p.A, a) && OperandValue(p.B, b) && FastBinary(p.Op, a, b);
}

}  // namespace

[[gnu::always_inline]] inline bool TScriptExpression::PairOperation(size_t i) {
    TFastValue a;
    // On false nothing has been pushed, and the caller runs the three items of the pair one at a
    // time.
    if (!PairValue(FPairs[i], a)) return false;
    StoreFast(CheckIsTemp(RunStackCount)->FValue, a);
    ++RunStackCount;
    return true;
}

// Result is written only on success, and nothing but plain variables is read on the way. Calc can
// therefore start over with CalcSlots after a false without any effect happening twice.
[[gnu::always_inline]] inline bool TScriptExpression::CalcFast(Variant& Result) const {
    // The common shapes without the item loop.
    if (FFastShape == 3) {
        TFastValue a;
        if (!PairValue(FFastPair, a)) return false;
        StoreFast(Result, a);
        return true;
    }
    if (FFastShape == 1) {
        TFastValue a;
        if (!OperandValue(FFastPair.A, a)) return false;
        StoreFast(Result, a);
        return true;
    }
    const TExItem* it = Items.data() + FFastFrom;
    const TExItem* end = Items.data() + FFastEnd;
    // Its size is enough without a check because Compile played through the same items and refused
    // runs deeper than kFastDepth.
    TFastValue stack[kFastDepth];
    int32_t n = 0;
    for (; it < end; ++it) {
        switch (it->ItemType) {
            case xtInteger: case xtBoolean: case xtVar:
                if (!FastLeaf(*it, stack[n])) return false;
                ++n;
                break;
            case xtOperation:
                if (IsUnaryOperation(it->Operation)) {
                    if (!FastUnary(it->Operation, stack[n - 1])) return false;
                } else {
                    if (!FastBinary(it->Operation, stack[n - 2], stack[n - 1])) return false;
                    --n;
                }
                break;
            default: break;
        }
    }
    StoreFast(Result, stack[0]);
    return true;
}

// Evaluates plain values and calls without slots as far as the values allow, and returns the index
// of the item to go on with. When all went well that is the end, Result is set and no slot is in
// use. Otherwise the values so far are in slots and CalcSlots continues from there.
size_t TScriptExpression::CalcCalls(Variant& Result) {
    const TExItem* items = Items.data();
    const TFastPair* pairs = FPairs.data();
    TFastValue stack[kFastDepth];
    TExVariable* vars[kFastDepth];  // the variable an entry was read from, if it is one
    int32_t n = 0;
    size_t i = size_t(FFastFrom);
    // The values so far go into slots, where the general evaluation goes on;
    // a variable goes as itself, as a var parameter needs it.
    auto spill = [&] {
        // Goes from the bottom up, so the slots get the order the remaining items expect.
        for (int32_t k = 0; k < n; ++k) {
            if (vars[k])
                RunStack[static_cast<size_t>(RunStackCount++)] = vars[k];
            else
                StoreFast(CheckIsTemp(RunStackCount++)->FValue, stack[k]);
        }
    };
    for (; i < FFastEnd; ++i) {
        if (pairs[i].Op != eoNone && PairValue(pairs[i], stack[n])) {
            vars[n++] = nullptr;
            // Together with the loop's own step this passes all three items of the pair.
            i += 2;
            continue;
        }
        const TExItem& it = items[i];
        switch (it.ItemType) {
            case xtInteger: case xtBoolean: case xtVar:
                if (!FastLeaf(it, stack[n])) {
                    spill();
                    // The item itself has not been carried out, so its own index is returned and
                    // CalcSlots runs it.
                    return i;
                }
                vars[n++] = it.ItemType == xtVar ? it.Variable : nullptr;
                break;
            case xtOperation:
                if (IsUnaryOperation(it.Operation) ? !FastUnary(it.Operation, stack[n - 1])
                                                   : !FastBinary(it.Operation, stack[n - 2], stack[n - 1])) {
                    spill();
                    return i;
                }
                if (!IsUnaryOperation(it.Operation)) --n;
                vars[n - 1] = nullptr;
                break;
            case xtFunction: {
                const int32_t k = it.ParamCount;
                Variant res;
                // The arguments are the top k values. They still count in n when RunValues
                // refuses, so spill puts them into slots and the call is made from there.
                if (!it.Func->RunValues(fParser, stack + n - k, k, res)) {
                    spill();
                    return i;
                }
                // The called function may have evaluated other expressions and left one of them
                // here.
                fParser->CurrentExpression = this;
                n -= k;
                if (!FastValueOf(res, stack[n])) {
                    spill();
                    CheckIsTemp(RunStackCount++)->FValue = std::move(res);
                    // The call has been made and must not run twice, so evaluation goes on behind
                    // it. Its arguments were dropped before the spill, and the result lies in the
                    // slot on top.
                    return i + 1;
                }
                vars[n++] = nullptr;
                break;
            }
            default: break;
        }
    }
    StoreFast(Result, stack[0]);
    return i;
}

// Puts a literal, class or function reference into the next slot as a temporary. StringValue is
// missing for an Empty or Null constant, which arrives as Null.
void TScriptExpression::PushTemp(const TExItem& Item) {
    TExVariable* t = CheckIsTemp(RunStackCount);
    Variant& v = t->FValue;
    switch (Item.ItemType) {
        case xtString: v = Item.StringValue ? Variant(*Item.StringValue) : Variant::Null(); break;
        case xtInteger: v.SetInteger(Item.IntValue); break;
        case xtInt64: {
            // The smallest fitting type is chosen: 2147483647 becomes an Integer, 3000000000 a
            // LongWord. Larger values and negative ones stay Int64.
            const int64_t x = Item.Int64Value;
            if (x >= 0 && x <= 2147483647LL) v.SetInteger(static_cast<int32_t>(x));
            else if (x >= 2147483648LL && x <= 4294967295LL) v = Variant(static_cast<uint32_t>(x));
            else v = Variant(x);
            break;
        }
        case xtFloat: v.SetDouble(Item.FloatValue); break;
        case xtBoolean: v = Variant(Item.BoolValue); break;
        case xtClass: v = Object2Variant(Item.ScriptClass); break;
        case xtProcRef: v = Object2Variant(Item.SF); break;
        default: break;
    }
    ++RunStackCount;
}

void TScriptExpression::CallFunction(TScriptFunc* F, int32_t AParamCount) {
    if (RunStackCount - FBase < AParamCount) fParser->RunError(u"Error in expression");
    // The arguments are the top slots, the first one lowest. They stay counted during Run, so when
    // the function evaluates this same expression again, that evaluation starts above them.
    const int32_t first = RunStackCount - AParamCount;
    Variant res;
    F->Run(fParser, RunStack, RunStackCount - 1, AParamCount, res);
    // The result takes the place of the arguments.
    for (int32_t i = first + 1; i < RunStackCount; ++i) RunStack[static_cast<size_t>(i)] = nullptr;
    CheckIsTemp(first)->FValue = std::move(res);
    RunStackCount = first + 1;
}

// The calls RunItem does not make itself: methods and unbound functions.
void TScriptExpression::CallItem(const TExItem& Item) {
    // Methods are called by CallMethod; the rest of this routine deals with names that Compile
    // could not bind to a function.
    if (Item.FuncType != ftFunction) {
        CallMethod(Item);
        return;
    }
    const UString& name = Item.MethodName ? *Item.MethodName : UString();
    // Unbound: a function held by a variable, or a type cast to a class.
    if (TExVariable* fv = fParser->GetVariable(name, false, false); fv && fv->IsObject()) {
        if (auto* f = dynamic_cast<TScriptFunc*>(fv->FValue.AsObject())) {
            CallFunction(f, Item.ParamCount);
            return;
        }
    }
    if (fParser->GetClass(name)) {
        if (Item.ParamCount < 1 || RunStackCount - FBase < Item.ParamCount) fParser->RunError(u"Error in expression");
        TExVariable* arg = RunStack[static_cast<size_t>(RunStackCount - 1)];
        // The object has to be fetched before ClearSlots removes the argument's slot.
        TObject* o = Variant2Object(arg ? arg->GetValue() : Variant());
        const int32_t slot = RunStackCount - Item.ParamCount;
        ClearSlots(slot);
        CheckIsTemp(slot)->FValue = Object2Variant(o);
        ++RunStackCount;
        return;
    }
    fParser->RunErrorFmt(u"Function %s not found", {name});
}

[[gnu::always_inline]] inline void TScriptExpression::RunItem(const TExItem& Item) {
    switch (Item.ItemType) {
        case xtOperation:
            // The general routine runs only when the direct attempt refused and left the slots as
            // they were.
            if (!FastOperation(Item.Operation)) (this->*Item.Proc)(Item.Operation);
            break;
        // The variable itself goes into the slot and is not read yet, so a call can receive it as
        // a var parameter and an operation sees its value at the time it runs.
        case xtVar: RunStack[static_cast<size_t>(RunStackCount++)] = Item.Variable; break;
        case xtFunction:
            if (Item.FuncType == ftFunction && Item.Func)
                CallFunction(Item.Func, Item.ParamCount);
            else
                CallItem(Item);
            break;
        case xtStatement: {
            // The inline form evaluates its own expressions and writes the chosen value into this
            // temporary.
            TExVariable* t = CheckIsTemp(RunStackCount++);
            Item.Statement->Calc(t);
            break;
        }
        case xtBracket: case xtNone: break;
        default: PushTemp(Item);
    }
}

void TScriptExpression::StoreAssign(const TExItem& Item) {
    if (Item.ItemType == xtVar) {
        TExVariable* v = Item.Variable;
        // The combined assignments read the old value first and store the result through SetValue,
        // like a plain assignment. AssignVar holds the right side and must be set before the
        // expression is run.
        switch (fAssignOperation) {
            case eoPlus: v->SetValue(scriptparse::ScriptSum(fParser, v->GetValue(), AssignVar)); break;
            case eoMinus: v->SetValue(v->GetValue() - AssignVar); break;
            case eoMul: v->SetValue(v->GetValue() * AssignVar); break;
            case eoDiv: v->SetValue(v->GetValue() / AssignVar); break;
            default: v->SetValue(AssignVar);
        }
        return;
    }
    // A target that ends in a method is a property or an indexed element. A call of a plain
    // function can't be assigned to and raises below.
    if (Item.ItemType == xtFunction && Item.FuncType != ftFunction && Item.MethodName) {
        SetProperty(Item);
        return;
    }
    if (Item.ItemType == xtFunction)
        fParser->RunErrorFmt(u"Method %s not found", {Item.MethodName ? *Item.MethodName : UString()});
    fParser->RunError(u"Variable or property expected");
}

Variant TScriptExpression::Calc() {
    Variant r;  // the one value returned, built in place
    if (!fCompiled) Compile();
    THtScriptParser* p = fParser;
    p->CurrentExpression = this;
    if (HtScriptDebuggerGlobal) [[unlikely]] p->CheckPause();
    // Once the parser is halted the expression does nothing and returns Empty.
    if (p->Halted()) return r;
    p->fDebugLastExecutedPos = ScriptPos;
    // The attempt is made anew at each evaluation, because the variables may hold Integers in one
    // run and strings in the next.
    if (!FFast || !CalcFast(r)) CalcSlots(r);
    return r;
}

void TScriptExpression::CalcSlots(Variant& Result) {
    THtScriptParser* p = fParser;
    // Each item fills at most one slot, so this many free slots always suffice.
    const size_t span = FFastEnd > size_t(FFastFrom) ? FFastEnd - size_t(FFastFrom) : 0;
    // With no slots in use and five items the need is 6. A stack below 6 + 16 = 22 entries is then
    // enlarged to 6 + 32 = 38. TempStack keeps the same size, since both are indexed by slot.
    const size_t need = static_cast<size_t>(RunStackCount) + span + 1;
    if (RunStack.size() < need + kRunStackStep / 2) {
        const size_t size = need + kRunStackStep;
        RunStack.resize(size, nullptr);
        TempStack.resize(size, nullptr);
    }
    // The same expression can be entered again through a function it calls. Each evaluation works
    // above the slots in use and restores the outer base on all ways out.
    const int32_t b = RunStackCount;
    const int32_t outerBase = FBase;
    FBase = b;
    try {
        const size_t n = FFastEnd;
        size_t from = size_t(FFastFrom);
        if (FCallsFast) {
            from = CalcCalls(Result);
            // Both tests are needed: a last call whose result is no fast value also returns the
            // end index, but leaves that result in a slot, to be fetched below.
            if (from == n && RunStackCount == b) {
                FBase = outerBase;
                return;
            }
        }
        const TExItem* items = Items.data();
        const TFastPair* pairs = FPairs.data();  // one per item
        for (size_t i = from; i < n; ++i) {
            // Set again for each item, since a call in the previous one may have evaluated other
            // expressions.
            p->CurrentExpression = this;
            if (pairs[i].Op != eoNone && PairOperation(i)) {
                i += 2;
                continue;
            }
            RunItem(items[i]);
        }
        if (fIsAssign) {
            // In an assignment the last item is the target; it receives the value and Result stays
            // Empty.
            if (!Items.empty()) StoreAssign(Items.back());
        } else {
            // A well-formed expression leaves exactly one value above the base.
            if (RunStackCount != b + 1) p->RunError(u"Error in expression");
            if (TExVariable* slot = RunStack[static_cast<size_t>(b)]) {
                slot->DoGetValue();
                if (slot->IsTemp()) {
                    Result = std::move(slot->FValue);  // a temporary is written before it is read again
                } else {
                    // Applies when the whole result is a variable that was never given a value.
                    // Objects and expressions marked fOperandOnly are excepted.
                    if (!fOperandOnly && !slot->IsObject() && slot->FValue.IsEmpty())
                        p->RunErrorFmt(u"Variable %s is not initialized", {slot->Name});
                    // Copied and not moved, because the program variable keeps its value.
                    Result = slot->FValue;
                }
            }
        }
        if (RunStackCount == b + 1) {
            RunStack[static_cast<size_t>(b)] = nullptr;
            RunStackCount = b;
        } else {
            ClearSlots(b);
        }
        FBase = outerBase;
    } catch (const Exception& e) {
        // The slots and the base are restored before the debugger is called, so the expression can
        // be evaluated again from there or after the exception was handled.
        ClearSlots(b);
        FBase = outerBase;
        THtScriptDebugger* d = HtScriptDebuggerGlobal;
        // The exception passes through each enclosing evaluation as the same object, because it is
        // rethrown with a bare throw. Comparing its address lets the debugger hear of it once.
        if (d && p->DebuggerMode() != sdmDisabled && d->CurrentException != &e) {
            d->CurrentException = &e;
            d->OnException(p, e);
            // The window shows where it happened; continuing raises it on.
            p->SetDebuggerMode(sdmPaused);
            p->CheckPause();
        }
        throw;
    } catch (...) {
        ClearSlots(b);
        FBase = outerBase;
        throw;
    }
}

// --- Inline forms

namespace {

// An expression of an inline form: a bracket or comma it does not open
// belongs to the expression around the form.
TScriptExpression* NestedExpression(THtScriptParser* P) {
    auto e = std::make_unique<TScriptExpression>();
    // Must be set before Parse, which consults it when it meets a closing bracket or a comma.
    e->fNested = true;
    e->Parse(P);
    return e.release();
}

}  // namespace

QMT_IMPLEMENT_CLASS(TScriptStatement, TObject)
QMT_IMPLEMENT_CLASS(TTernaryStatement, TScriptStatement)
QMT_IMPLEMENT_CLASS(TExCaseStatement, TScriptStatement)

TTernaryStatement::~TTernaryStatement() {
    // After a failed parse some parts are still null, which delete accepts.
    delete Condition;
    delete StThen;
    delete StElse;
}

void TTernaryStatement::Parse() {
    THtScriptNesting nesting(fParser);
    TScriptTokenizer* t = fParser->Tokenizer;
    // Steps over the opening word. Each part then stops on the reserved word that follows it,
    // which is checked and stepped over in turn.
    t->NextNonSpace();
    Condition = NestedExpression(fParser);
    if (!AtReserved(t, rtThen)) t->Error(u"then expected");
    t->NextNonSpace();
    StThen = NestedExpression(fParser);
    if (!AtReserved(t, rtElse)) t->Error(u"else expected");
    t->NextNonSpace();
    // The last part extends as far as an expression can: in `if c then 1 else 2 + 3` the sum
    // belongs to the else part.
    StElse = NestedExpression(fParser);
}

void TTernaryStatement::Calc(TExVariable* Res) {
    // Only the chosen branch is evaluated, so calls in the other one do not run.
    const bool c = Condition->Calc().AsBoolean();
    Res->SetValue((c ? StThen : StElse)->Calc());
}

void TTernaryStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Condition);
    L->Add(StThen);
    L->Add(StElse);
}

TExCaseStatement::~TExCaseStatement() {
    delete Selector;
    for (TExCaseItem& c : Cases) {
        delete c.Value;
        delete c.Expression;
    }
    delete ElseItem;
}

void TExCaseStatement::Parse() {
    THtScriptNesting nesting(fParser);
    TScriptTokenizer* t = fParser->Tokenizer;
    t->NextNonSpace();
    Selector = NestedExpression(fParser);
    if (!AtReserved(t, rtOf)) t->Error(u"of expected");
    t->NextNonSpace();
    // Each round reads either the else part or one `value: expression` branch, until `end` is the
    // current token.
    while (!AtReserved(t, rtEnd)) {
        if (AtReserved(t, rtElse)) {
            t->NextNonSpace();
            delete ElseItem;
            // Cleared before the new parse, because that may throw and the destructor would
            // otherwise delete the old part a second time. A repeated else replaces the earlier
            // one.
            ElseItem = nullptr;
            ElseItem = NestedExpression(fParser);
        } else {
            // The entry is added before its parts are parsed, so the destructor also frees what a
            // failed parse has left in it.
            Cases.push_back(TExCaseItem{});
            TExCaseItem& c = Cases.back();
            c.Value = NestedExpression(fParser);
            if (c.Value->Empty()) t->Error(u"Expression expected");
            if (t->Empty || t->Token.TokenType != ttTypePref) t->Error(u": expected");
            t->NextNonSpace();
            c.Expression = NestedExpression(fParser);
            if (c.Expression->Empty()) t->Error(u"Expression expected");
        }
        // Branches may be separated as in the statement form.
        if (!t->Empty && t->Token.TokenType == ttDelimiter) t->NextNonSpace();
        // Running out of text before `end` has to raise here, because the loop waits for that
        // word.
        if (t->Empty) t->Error(u"Expression expected");
    }
    // Steps over `end`, so that ParseToken goes on with the token after the form.
    t->NextNonSpace();
}

void TExCaseStatement::Calc(TExVariable* Res) {
    // The selector is evaluated once. The branch values are evaluated in their written order up to
    // the first equal one, so later duplicates have no effect.
    const Variant s = Selector->Calc();
    for (TExCaseItem& c : Cases) {
        if (s == c.Value->Calc()) {
            Res->SetValue(c.Expression->Calc());
            return;
        }
    }
    // With no equal branch and no else part the result is Null.
    Res->SetValue(ElseItem ? ElseItem->Calc() : Variant::Null());
}

void TExCaseStatement::GetStatementsAndExpressions(TObjectList* L) {
    L->Add(Selector);
    for (TExCaseItem& c : Cases) {
        L->Add(c.Value);
        L->Add(c.Expression);
    }
    if (ElseItem) L->Add(ElseItem);
}

}  // namespace qmt
