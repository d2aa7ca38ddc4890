// Writing a parsed program out as JavaScript: each expression turns its
// postfix items back into infix text on a stack of operand texts, each
// statement and function writes its own text. The translation is textual;
// it does not check that the result runs.
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Produces JavaScript source from a parse tree, driven by THtScriptParser::AsJScript, which parses
// on demand, writes the functions and then the main statements. Statements hand two strings down
// the tree: Offset, the indent for lines after the first, and ReturnVar, the text an exit returns.
// Expressions go through TInfixStack, where each text keeps the operation that made it, so
// brackets can be decided when a later operation takes it as an operand. A stored value may travel
// as AssignExp into the last call of an assignment's left side. Some constructs raise an exception
// instead of text, which ends the whole translation.
const UString kCRLF = u"\r\n";

// Builds a single-quoted literal, so it's becomes 'it\'s'. Double quotes are escaped too, which
// JavaScript reads as the plain character. An empty string gives ''.
UString QuotedString(const UString& s) {
    UString r = u"'";
    for (UChar c : s) {
        switch (c) {
            case u'\'': r += u"\\'"; break;
            case u'"': r += u"\\\""; break;
            // A backslash or a line break would change or end the literal.
            case u'\\': r += u"\\\\"; break;
            case u'\r': r += u"\\r"; break;
            case u'\n': r += u"\\n"; break;
            default: r += c;
        }
    }
    return r + u"'";
}

// A decimal comma from FormatFloat would split the number in two in an argument list, so it is
// turned into a point. The patterns used here ask for no thousands separators, so no other comma
// is expected.
UString FloatText(double v, UStringView Pattern) { return StringReplaceAll(FormatFloat(Pattern, v), u",", u"."); }

// JavaScript tells Total and total apart, so every use of a variable is lowercased to one
// spelling. A variable called new would clash with the reserved word and becomes xnew. A null
// variable gives an empty text.
UString VariableName(const TExVariable* V) {
    if (!V) return UString();
    UString n = LowerCase(V->Name);
    return n == u"new" ? UString(u"xnew") : n;
}

// Lets callers pass an optional branch or body without a test: null gives an empty text. The const
// is cast away because the AsJScript of statements is not a const method, unlike that of
// expressions.
UString SubText(const TScriptStatement* S, const UString& Offset, const UString& ReturnVar) {
    return S ? const_cast<TScriptStatement*>(S)->AsJScript(Offset, ReturnVar) : UString();
}

// The empty second argument means that no value is being stored. Assignments that do store through
// a call use AsJScript directly.
UString ExprText(const TScriptExpression* E, const UString& Offset) {
    return E ? E->AsJScript(Offset, UString()) : UString();
}

// Holds operand texts while postfix items are read from left to right. Names, literals and calls
// are pushed under eoNot, as texts that need no brackets of their own; results of other operations
// go in under their own operation.
class TInfixStack {
public:
    void Push(TExOperation Op, UString Text) { FItems.push_back({Op, std::move(Text)}); }
    TInfixItem Pop() {
        // Reached when an operation or call asks for more operands than the items before it
        // pushed. Item types that AsJScript passes over push nothing, so they can lead here as
        // well.
        if (FItems.empty()) throw Exception(UString(u"Infix stack is empty"));
        TInfixItem r = std::move(FItems.back());
        FItems.pop_back();
        return r;
    }
    // An operand of Op, bracketed when it binds more loosely; Right also
    // brackets one that binds as tightly, as the operations group to the left.
    UString Operand(TExOperation Op, bool Right) {
        // For a - (b - c) the right operand was pushed under eoMinus, the same priority as the
        // outer minus, so Right puts it in brackets. For (a - b) - c the left operand has equal
        // priority but Right is false, and a - b - c comes out. The eoNot exemption keeps names,
        // literals and calls bare in the equal case.
        TInfixItem it = Pop();
        const int32_t inner = ExOperationPriority[it.Op], outer = ExOperationPriority[Op];
        return inner < outer || (Right && inner == outer && it.Op != eoNot) ? u"(" + it.Expression + u")"
                                                                          : it.Expression;
    }
    std::vector<TInfixItem> FItems;
};

// Expects operands that Operand has already bracketed, and only places the operator between them.
// An operation not listed joins the two texts with nothing between.
UString BinaryText(TExOperation Op, const UString& L, const UString& R) {
    switch (Op) {
        case eoPlus: return L + u" + " + R;
        case eoMinus: return L + u" - " + R;
        case eoMul: return L + u" * " + R;
        case eoDiv: return L + u" / " + R;
        // JavaScript division keeps the fraction, and |0 cuts it off toward zero: 7 div 2 becomes
        // (7 / 2|0), which is 3. The brackets are needed because | binds more loosely than the
        // arithmetic around it.
        case eoDivInt: return u"(" + L + u" / " + R + u"|0)";
        // The remainder takes the sign of the dividend, as x % y does in FastBinary: -7 and 3 give
        // -1 in both.
        case eoMod: return L + u"%" + R;
        case eoAnd: return L + u" && " + R;
        case eoOr: return L + u" || " + R;
        case eoXor: return L + u" ^ " + R;
        case eoShl: return L + u" << " + R;
        case eoShr: return L + u" >> " + R;
        case eoEq: return L + u" == " + R;
        case eoNotEQ: return L + u" !== " + R;
        case eoAbove: return L + u" > " + R;
        case eoAboveEq: return L + u" >= " + R;
        case eoLess: return L + u" < " + R;
        case eoLessEq: return L + u" <= " + R;
        case eoIs: return L + u" instanceof " + R;
        case eoIn: return L + u" in " + R;
        case eoNotIn: return L + u" ! in  " + R;
        case eoRange: return u"[" + L + u"-" + R + u"]";
        default: return L + R;
    }
}

void WriteOperation(TInfixStack& S, TExOperation Op) {
    switch (Op) {
        case eoRef: throw Exception(UString(u"Pointer reference is not supported in JS"));
        case eoAddress: throw Exception(UString(u"Object is not supported in JS"));
        case eoIndex: S.Push(Op, u"[" + S.Pop().Expression + u"]"); return;
        case eoNot: S.Push(Op, u"!" + S.Operand(Op, false)); return;
        // The leading space keeps a negation of a negation as - -x; without it the two signs would
        // join into the decrement operator.
        case eoUnarMinus: S.Push(Op, u" -" + S.Operand(Op, false)); return;
        case eoIs: {
            UString r = S.Pop().Expression;
            S.Push(Op, S.Pop().Expression + u" instanceof " + r);
            return;
        }
        default: {
            // The right operand was pushed last, so it must be popped first. Swapping these two
            // lines would turn a - b into b - a.
            UString r = S.Operand(Op, true);
            UString l = S.Operand(Op, false);
            S.Push(Op, BinaryText(Op, l, r));
        }
    }
}

// Writes a function call, method call, array literal or indexed access and pushes it as one
// finished operand. A non-empty AssignExp is the value being stored through this call.
void WriteCall(TInfixStack& S, const TExItem& It, const UString& AssignExp) {
    std::vector<UString> args(size_t(std::max(It.ParamCount, 0)));
    // The last argument lies on top of the stack, so the vector is filled from its end. A negative
    // ParamCount counts as no arguments.
    for (auto a = args.rbegin(); a != args.rend(); ++a) *a = S.Pop().Expression;
    UString list;
    for (const UString& a : args) list += (list.empty() ? u"" : u", ") + a;
    const UString name = It.MethodName ? *It.MethodName : UString();
    if (It.FuncType == ftMethod && name == u"[") {
        // The default indexer reads, or with a value stores, an element.
        UString obj = S.Pop().Expression;
        // With obj, index 0 and value x this gives obj[0] = x; without a value it gives obj[0].
        S.Push(eoNot, obj + u"[" + list + u"]" + (AssignExp.empty() ? UString() : u" = " + AssignExp));
        return;
    }
    // Other calls take the stored value as one more argument after the existing ones, so a
    // property indexed by k and set to v is written as name(k, v).
    if (!AssignExp.empty()) list += (list.empty() ? u"" : u", ") + AssignExp;
    UString text;
    if (It.Func && It.FuncType == ftFunction)
        text = It.Func->FunName == u"_createarray" ? u"[" + list + u"]" : It.Func->Name() + u"(" + list + u")";
    else if (name == u"_createarray")
        text = u"[" + list + u"]";
    else
        text = LowerCase(name) + u"(" + list + u")";
    // The arguments are already off the stack here, so the next text is the object the method was
    // called on. Popping it earlier would take an argument instead.
    if (It.FuncType == ftMethod) {
        // A class method or constructor keeps its class in the item, not on the stack.
        const UString obj = It.ScriptClass ? It.ScriptClass->Declaration : S.Pop().Expression;
        text = obj + u"." + text;
    }
    S.Push(eoNot, std::move(text));
}

// A property store writes `obj.name = value`: the empty brackets of the read go.
UString PropertyTarget(const UString& Read) {
    // obj.name() becomes obj.name. The caller must pass a text that ends in empty brackets, since
    // the last two characters are cut without looking at them.
    UString t = TrimRight(Read);
    return t.size() >= 2 ? t.substr(0, t.size() - 2) : t;
}

}  // namespace

// Reads the items once in order, and the text left on top at the end is the result. An expression
// without items gives an empty text.
UString TScriptExpression::AsJScript(const UString& Offset, const UString& AssignExp) const {
    TInfixStack S;
    for (size_t i = 0; i < Items.size(); ++i) {
        const TExItem& it = Items[i];
        switch (it.ItemType) {
            case xtString: S.Push(eoNot, QuotedString(it.StringValue ? *it.StringValue : UString())); break;
            case xtInteger: S.Push(eoNot, IntToStr(it.IntValue)); break;
            case xtInt64: S.Push(eoNot, IntToStr(it.Int64Value)); break;
            case xtFloat: S.Push(eoNot, FloatText(it.FloatValue, u"0.########")); break;
            case xtBoolean: S.Push(eoNot, it.BoolValue ? u"-1" : u"0"); break;
            case xtVar: S.Push(eoNot, VariableName(it.Variable)); break;
            case xtClass: S.Push(eoNot, it.ScriptClass ? it.ScriptClass->Declaration : UString()); break;
            // Only the final item can be the target of a store. In a.b(1).c(2) the first call is
            // merely read, so it must not receive AssignExp.
            case xtFunction: WriteCall(S, it, i + 1 == Items.size() ? AssignExp : UString()); break;
            case xtProcRef: S.Push(eoNot, it.SF ? it.SF->AsJScript(false) : UString()); break;
            // A statement used inside an expression, such as a ternary, is written in place and
            // acts as a single operand.
            case xtStatement: S.Push(eoNot, SubText(it.Statement, Offset, UString())); break;
            case xtOperation: WriteOperation(S, it.Operation); break;
            default: break;
        }
    }
    return S.FItems.empty() ? UString() : S.FItems.back().Expression;
}

// The caller has already placed the indent of the first statement, so Offset is added only from
// the second on. The closing line break is left out for an empty list.
UString TScriptStatementSequence::AsJScript(const UString& Offset, const UString& ReturnVar) {
    UString r;
    for (size_t i = 0; i < List.size(); ++i) {
        if (i > 0) r += kCRLF + Offset;
        r += SubText(List[i], Offset, ReturnVar);
    }
    return List.empty() ? r : r + kCRLF;
}

UString TAssignStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    (void)ReturnVar;
    // Without a right side the statement is a bare expression, typically a call made for its
    // effect.
    if (!Right) return ExprText(Left, Offset) + u";";
    // A left side ending in a call is a property or element, not a variable. With arguments, the
    // value is passed into the call; without them, the empty brackets are removed to leave an
    // assignable name.
    const bool call = !Left->Items.empty() && Left->Items.back().ItemType == xtFunction;
    if (call && Left->Items.back().ParamCount > 0)
        return Left->AsJScript(Offset, Right->AsJScript(UString(), UString())) + u";";
    const UString target = call ? PropertyTarget(ExprText(Left, Offset)) : ExprText(Left, Offset);
    // `x += e` keeps its operation.
    const UString op = Operation == eoPlus ? u" += " : Operation == eoMinus ? u" -= " : Operation == eoMul ? u" *= "
                                                                                                           : u" = ";
    return target + op + ExprText(Right, Offset) + u";";
}

UString TIfStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    const UString inner = Offset + u"  ";
    UString r = u"if (" + ExprText(Condition, Offset) + u") { " + kCRLF + Offset + u"  " +
                SubText(StThen, inner, ReturnVar) + kCRLF + Offset + u"}";
    if (StElse) r += u" else {" + kCRLF + Offset + u"  " + SubText(StElse, inner, ReturnVar) + kCRLF + Offset + u"}";
    return r + u";";
}

UString TForStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    const UString name = VariableName(LoopVar);
    UString r = u"for ";
    if (IsIn) {
        r += u"(var " + name + u" in " + ExprText(FromValue, Offset) + u") ";
    } else {
        // A missing FromValue means the start is the constant in ConstFromValue. Counting from 10
        // down to 1 gives for (var i=10; i >= 1;i--).
        const UString from = FromValue ? ExprText(FromValue, Offset) : IntToStr(ConstFromValue);
        // A descending loop counts down to its end.
        r += u"(var " + name + u"=" + from + u"; " + name + (IsDownto ? u" >= " : u" <= ") +
             ExprText(ToValue, Offset) + u";" + name + (IsDownto ? u"--)" : u"++)");
    }
    return r + u"{" + kCRLF + Offset + u"  " + SubText(Loop, Offset + u"  ", ReturnVar) + kCRLF + u"};";
}

UString TWhileStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    UString r = u"while(" + ExprText(Condition, Offset) + u"){" + kCRLF + Offset;
    if (Loop) r += SubText(Loop, Offset + u"  ", ReturnVar) + kCRLF + Offset;
    return r + u"};";
}

UString TRepeatStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    UString r = u"do {" + kCRLF + Offset;
    if (Loop) r += SubText(Loop, Offset + u"  ", ReturnVar) + kCRLF + Offset;
    // The script's condition says when to stop and JavaScript's says when to go on, so it is
    // negated: until x > 5 becomes while(!(x > 5)).
    return r + u"} while(!(" + ExprText(Condition, Offset) + u"));";
}

UString TCaseStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    UString r = u"switch (" + ExprText(Selector, Offset) + u"){" + kCRLF + Offset;
    for (const TCaseItem& c : Cases) {
        // Several values of one case become labels in a row that fall through to a shared body.
        // The break after that body stops control from running into the next case.
        for (const TScriptExpression* v : c.Values) r += u"  case " + ExprText(v, Offset) + u":" + kCRLF;
        if (c.Statement) r += u"    " + SubText(c.Statement, Offset, ReturnVar);
        r += kCRLF + Offset + u"    break;" + kCRLF + Offset;
    }
    if (ElseItem) r += u"  default: " + SubText(ElseItem, Offset, ReturnVar);
    return r + u"};";
}

UString TTryExceptStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    UString r = u"try {" + kCRLF + Offset + SubText(StTry, Offset, ReturnVar) + u"}";
    // StExcept holds the finally block or the handler, depending on IsFinally.
    if (IsFinally) return r + u"finally {" + kCRLF + Offset + u"  " + SubText(StExcept, Offset, ReturnVar) + u"}";
    // The catch clause is written with a name in either case, so _e stands in when the script
    // gives none.
    const UString var = ExceptVar ? VariableName(ExceptVar) : UString(u"_e");
    return r + u"catch(" + var + u"){ " + kCRLF + Offset + u"  " + SubText(StExcept, Offset + u"  ", ReturnVar) +
           u"}";
}

UString TRaiseStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    (void)ReturnVar;
    // The raised value as an expression of its own, not a dump of its items.
    return u"throw " + ExprText(Ex, Offset) + u";";
}

UString TFlowControlStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    switch (Kind) {
        case erBreak: return u"break;";
        case erContinue: return u"continue;";
        // An exit with a value returns that value. Otherwise it returns ReturnVar, which is result
        // inside a function and empty in a procedure, giving a plain return.
        default: return u"return " + (ExitExp ? ExprText(ExitExp, Offset) : ReturnVar) + u";";
    }
}

UString TTernaryStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    (void)ReturnVar;
    // The outer brackets are needed because the text is pushed as a finished operand and gets none
    // later, while ?: binds more loosely than the operators around it.
    return u"( " + ExprText(Condition, Offset) + u" ? " + ExprText(StThen, Offset) + u" : " +
           ExprText(StElse, Offset) + u")";
}

UString TExCaseStatement::AsJScript(const UString& Offset, const UString& ReturnVar) {
    (void)Offset, (void)ReturnVar;
    throw Exception(UString(u"Inline case statement cannot be translated into JavaScript"));
}

// BodyOnly leaves out the header and the closing brace but still writes the local declarations and
// the final return.
UString TScriptFunc::AsJScript(bool BodyOnly) const {
    UString r;
    if (!BodyOnly) {
        UString params;
        for (int32_t i = 0; i < std::max(ParamCount, 0) && i < MaxScriptParams; ++i)
            params += (i ? u", " : u"") + Params[size_t(i)].Name;
        r = u"function " + Name() + u"(" + params + u"){" + kCRLF + u"  ";
    }
    const bool hasResult = ResultType != 0;
    // The variable slots hold the parameters first, then the result if there is one, then the
    // locals. Two parameters and a result put the first local at index 3.
    const int32_t firstLocal = std::max(ParamCount, 0) + (hasResult ? 1 : 0);
    for (int32_t i = firstLocal; LocalVars && i < LocalVars->Count(); ++i) {
        r += u"var " + LowerCase(LocalVars->GetVar(i)->Name);
        if (size_t(i) < LocalVarsValues.size()) {
            // A stored integer, float or string becomes the variable's initial value; a local of
            // another type is declared without one.
            const Variant& v = LocalVarsValues[size_t(i)];
            switch (v.VarType()) {
                case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
                case varInt64:
                    r += u" = " + IntToStr(v.AsInt64());
                    break;
                case varSingle: case varDouble: case varCurrency:
                    r += u" = " + FloatText(v.AsDouble(), u"0.######");
                    break;
                case varUString: r += u" = " + QuotedString(v.AsString()); break;
                default: break;
            }
        }
        r += u";" + kCRLF + u"  ";
    }
    if (hasResult) r += u"var result;" + kCRLF + u"  ";
    r += SubText(fBody, u"  ", hasResult ? UString(u"result") : UString());
    // Falling off the end must give back the result as an early exit does, so the return is
    // written even if the body already ends in one.
    if (hasResult) r += u"  return result;" + kCRLF;
    if (!BodyOnly) r += u"}";
    return r;
}

UString THtScriptParser::AsJScript() {
    // The lock is held until the text is complete, covering both the parse and the walk over the
    // tree.
    std::lock_guard lock(RunLock);
    if (!Tree) Parse();
    // The list is made with false so that it does not own the functions; they stay with ProcList
    // when it goes out of scope.
    rtl::TObjectList procs(false);
    ProcList->GetProcedures(&procs);
    UString r;
    for (int32_t i = 0; i < procs.Count(); ++i) {
        auto* f = static_cast<TScriptFunc*>(procs.Items(i));
        // External functions are left out, so the output calls them by name and relies on its
        // surroundings to define them.
        if (!f->IsExternal) r += f->AsJScript(false) + kCRLF + kCRLF;
    }
    return r + SubText(Tree, UString(), UString());
}

}  // namespace qmt
