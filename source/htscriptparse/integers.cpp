// Script functions of Integer and Boolean values alone, compiled once into a
// compact form: the locals in a value array of each call, expressions as
// postfix steps over a small stack, calls of such functions without
// Variants or run-stack slots. A function qualifies when the type of every
// value it touches is known before it runs. Such a function reads and
// writes nothing but its own locals, so a step the compiled form cannot do
// (a zero divisor, a quotient or negation past the Integer range) drops the
// call, which then runs again by the general rules and gives what they give.
// The parsed form stays as it is: the debugger, completion and JavaScript
// output read it, and a run under a debugger uses it.
#include <array>
#include <vector>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using scriptparse::TFastValue;

namespace {

constexpr int32_t kMaxIntegerLocals = 16;
constexpr int32_t kMaxIntegerDepth = 16;

// isLocalConstant: a local and a constant joined by Op (`n - 1`), one step.
enum TIntegerStepKind : uint8_t { isConstant, isLocal, isBinary, isUnary, isCall, isLocalConstant };

// Thrown by a step the compiled form cannot do; the call it is part of runs
// again by the general rules.
struct TIntegerStepFailed {};

struct TIntegerStep {
    TIntegerStepKind Kind = isConstant;
    TExOperation Op = eoNone;
    int32_t Index = 0;  // the local read, or the argument count of a call
    TFastValue Value{0, false};
    TScriptFunc* Func = nullptr;
};

struct TIntegerExpression {
    TScriptExpression* Source = nullptr;  // where errors and the debugger see the run
    std::vector<TIntegerStep> Steps;
};

enum TIntegerStatementKind : uint8_t { ikSequence, ikIf, ikAssign, ikEvaluate, ikExit };

struct TIntegerStatement {
    TIntegerStatementKind Kind = ikSequence;
    int32_t Target = -1;      // the local an assignment or exit sets
    int32_t Expression = -1;  // of the body; -1 for none
    int32_t Then = -1, Else = -1;
    std::vector<int32_t> List;  // of a sequence
};

}  // namespace

struct TScriptFunc::TIntegerBody {
    std::vector<TIntegerExpression> Expressions;
    std::vector<TIntegerStatement> Statements;
    int32_t Root = -1;
    int32_t Locals = 0;
    std::array<bool, kMaxIntegerLocals> IsBool{};
    // The starting value of each local that no argument sets.
    std::array<TFastValue, kMaxIntegerLocals> Initials{};
};

void TScriptFunc::TIntegerBodyDeleter::operator()(TIntegerBody* B) const { delete B; }

// Builds the compiled form of one function; fails on anything outside it.
class TIntegerCompiler {
public:
    TIntegerCompiler(TScriptFunc* AFunc, TScriptFunc::TIntegerBody& ABody) : F(AFunc), B(ABody) {}

    bool Function() {
        const int32_t count = F->FFrameCount;
        if (F->MagicFunc || F->IsExternal || !F->fBody || !F->LocalVars || F->FHasVarParams) return false;
        if (count > kMaxIntegerLocals || F->ResultType != varInteger || F->ParamCount < 0 || F->ParamCount >= count)
            return false;
        if (!SameText(F->LocalVars->GetVar(F->ParamCount)->Name, u"result")) return false;
        B.Locals = count;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t type = F->LocalVars->GetVar(i)->DataType();
            if (type != varInteger && type != varBoolean) return false;
            B.IsBool[size_t(i)] = type == varBoolean;
            if (i < F->ParamCount && (F->Params[size_t(i)].ParamType != type)) return false;
            // A parameter left out takes its default; any other local its first value.
            const Variant* first = i < F->ParamCount ? (i >= F->MinParamCount ? &F->Params[size_t(i)].DefaultValue
                                                                              : nullptr)
                                                     : &F->FInitials[size_t(i)];
            if (first && (first->VarType() != type || !scriptparse::FastValueOf(*first, B.Initials[size_t(i)])))
                return false;
        }
        B.Root = Statement(F->fBody);
        return B.Root >= 0;
    }

private:
    TScriptFunc* F;
    TScriptFunc::TIntegerBody& B;

    int32_t LocalIndex(const TExVariable* V) const {
        for (int32_t i = 0; i < B.Locals; ++i)
            if (F->LocalVars->GetVar(i) == V) return i;
        return -1;
    }

    // The expression's index, its value a Boolean when IsBool; -1 when it
    // does not compile.
    int32_t Expression(TScriptExpression* E, bool& IsBool) {
        if (!E || E->fIsAssign) return -1;
        if (!E->fCompiled) E->Compile();
        TIntegerExpression out;
        out.Source = E;
        bool types[kMaxIntegerDepth];  // the stack's Booleans
        int32_t n = 0;
        for (const TExItem& it : E->Items) {
            TIntegerStep step;
            switch (it.ItemType) {
                case xtInteger: case xtBoolean: case xtVar: {
                    if (n >= kMaxIntegerDepth) return -1;
                    if (it.ItemType == xtVar) {
                        step.Kind = isLocal;
                        step.Index = LocalIndex(it.Variable);
                        if (step.Index < 0) return -1;
                        types[n++] = B.IsBool[size_t(step.Index)];
                    } else {
                        step.Value = it.ItemType == xtBoolean ? TFastValue{it.BoolValue ? 1 : 0, true}
                                                              : TFastValue{it.IntValue, false};
                        types[n++] = step.Value.IsBool;
                    }
                    break;
                }
                case xtOperation:
                    if (it.Operation == eoNot || it.Operation == eoUnarMinus) {
                        if (n < 1 || types[n - 1] != (it.Operation == eoNot)) return -1;
                        step.Kind = isUnary;
                        step.Op = it.Operation;
                        break;
                    }
                    if (n < 2) return -1;
                    switch (it.Operation) {
                        case eoPlus: case eoMinus: case eoMul: case eoDivInt: case eoMod:
                            if (types[n - 2] || types[n - 1]) return -1;
                            break;
                        case eoEq: case eoNotEQ: case eoAbove: case eoAboveEq: case eoLess: case eoLessEq:
                            if (types[n - 2] || types[n - 1]) return -1;
                            types[n - 2] = true;
                            break;
                        case eoAnd: case eoOr: case eoXor:
                            if (!types[n - 2] || !types[n - 1]) return -1;
                            break;
                        default: return -1;
                    }
                    step.Kind = isBinary;
                    step.Op = it.Operation;
                    --n;
                    if (const size_t k = out.Steps.size();
                        k >= 2 && out.Steps[k - 2].Kind == isLocal && out.Steps[k - 1].Kind == isConstant) {
                        step.Kind = isLocalConstant;
                        step.Index = out.Steps[k - 2].Index;
                        step.Value = out.Steps[k - 1].Value;
                        out.Steps.resize(k - 2);
                    }
                    break;
                case xtFunction: {
                    TScriptFunc* g = it.FuncType == ftFunction ? it.Func : nullptr;
                    if (!g || (g != F && !g->CompileIntegers())) return -1;
                    const int32_t k = it.ParamCount;
                    if (k < g->MinParamCount || k > g->ParamCount || k > n) return -1;
                    for (int32_t a = 0; a < k; ++a)
                        if (types[n - k + a] != (g->Params[size_t(a)].ParamType == varBoolean)) return -1;
                    n -= k;
                    types[n++] = false;  // the result is an Integer
                    step.Kind = isCall;
                    step.Index = k;
                    step.Func = g;
                    break;
                }
                case xtBracket: case xtNone: continue;
                default: return -1;
            }
            out.Steps.push_back(step);
        }
        if (n != 1) return -1;
        IsBool = types[0];
        B.Expressions.push_back(std::move(out));
        return int32_t(B.Expressions.size()) - 1;
    }

    int32_t Add(TIntegerStatement&& S) {
        B.Statements.push_back(std::move(S));
        return int32_t(B.Statements.size()) - 1;
    }

    // The statement's index; -1 when it does not compile.
    int32_t Statement(TScriptStatement* S) {
        TIntegerStatement out;
        bool isBool = false;
        if (auto* seq = dynamic_cast<TScriptStatementSequence*>(S)) {
            for (TScriptStatement* st : seq->List) {
                const int32_t i = Statement(st);
                if (i < 0) return -1;
                out.List.push_back(i);
            }
            return Add(std::move(out));
        }
        if (auto* st = dynamic_cast<TIfStatement*>(S)) {
            out.Kind = ikIf;
            out.Expression = Expression(st->Condition, isBool);
            if (out.Expression < 0 || !isBool) return -1;
            if (st->StThen && (out.Then = Statement(st->StThen)) < 0) return -1;
            if (st->StElse && (out.Else = Statement(st->StElse)) < 0) return -1;
            return Add(std::move(out));
        }
        if (auto* st = dynamic_cast<TAssignStatement*>(S)) {
            if (!st->Right) {
                out.Kind = ikEvaluate;
                out.Expression = Expression(st->Left, isBool);
                return out.Expression < 0 ? -1 : Add(std::move(out));
            }
            const std::vector<TExItem>& left = st->Left->Items;
            if (st->Operation != eoNone || left.size() != 1 || left[0].ItemType != xtVar) return -1;
            out.Kind = ikAssign;
            out.Target = LocalIndex(left[0].Variable);
            out.Expression = Expression(st->Right, isBool);
            if (out.Target < 0 || out.Expression < 0 || isBool != B.IsBool[size_t(out.Target)]) return -1;
            return Add(std::move(out));
        }
        if (auto* st = dynamic_cast<TFlowControlStatement*>(S)) {
            if (st->Kind != erExit) return -1;
            out.Kind = ikExit;
            if (st->ExitExp) {
                out.Target = F->ParamCount;
                out.Expression = Expression(st->ExitExp, isBool);
                if (out.Expression < 0 || isBool) return -1;
            }
            return Add(std::move(out));
        }
        return -1;
    }
};

bool TScriptFunc::CompileIntegers() {
    if (FIntegerState == 2) return true;
    if (FIntegerState != 0) return false;  // not possible, or being compiled (a cycle)
    const int32_t count = LocalVars ? LocalVars->Count() : 0;
    if (FFrameLocals != LocalVars || FFrameCount != count) PrepareFrame(count);
    FIntegerState = 1;
    auto body = std::unique_ptr<TIntegerBody, TIntegerBodyDeleter>(new TIntegerBody);
    const bool ok = TIntegerCompiler(this, *body).Function();
    if (ok) FIntegers = std::move(body);
    FIntegerState = ok ? 2 : 3;
    return ok;
}

// One call of a compiled body: its locals and the parser that runs it.
struct TIntegerRun {
    THtScriptParser* P;
    const TScriptFunc::TIntegerBody& B;
    TFastValue* Locals;

    TFastValue Evaluate(int32_t Index) const {
        const TIntegerExpression& e = B.Expressions[size_t(Index)];
        P->CurrentExpression = e.Source;
        P->fDebugLastExecutedPos = e.Source->ScriptPos;
        TFastValue stack[kMaxIntegerDepth];
        if (P->Halted()) return {0, false};
        int32_t n = 0;
        for (const TIntegerStep& s : e.Steps) {
            switch (s.Kind) {
                case isConstant: stack[n++] = s.Value; break;
                case isLocal: stack[n++] = Locals[s.Index]; break;
                case isBinary:
                    if (!scriptparse::FastBinary(s.Op, stack[n - 2], stack[n - 1])) throw TIntegerStepFailed();
                    --n;
                    break;
                case isUnary:
                    if (!scriptparse::FastUnary(s.Op, stack[n - 1])) throw TIntegerStepFailed();
                    break;
                case isLocalConstant:
                    stack[n] = Locals[s.Index];
                    if (!scriptparse::FastBinary(s.Op, stack[n], s.Value)) throw TIntegerStepFailed();
                    ++n;
                    break;
                case isCall: {
                    n -= s.Index;
                    Call(s.Func, stack + n, s.Index, stack[n]);
                    ++n;
                    P->CurrentExpression = e.Source;
                    break;
                }
            }
        }
        return stack[0];
    }

    // Calls G by its compiled form, or by the general rules when it has none
    // (a later declaration dropped it) or a step of it fails.
    void Call(TScriptFunc* G, const TFastValue* Args, int32_t Count, TFastValue& Res) const;

    // Runs statement S; true when the function is to end.
    bool Run(int32_t S) const {
        const TIntegerStatement& st = B.Statements[size_t(S)];
        switch (st.Kind) {
            case ikSequence:
                for (int32_t i : st.List) {
                    if (P->Halted() || Run(i)) return true;
                }
                return false;
            case ikIf: {
                if (P->Halted()) return true;
                const bool c = Evaluate(st.Expression).V != 0;
                if (P->Halted()) return true;
                const int32_t branch = c ? st.Then : st.Else;
                return branch >= 0 && Run(branch);
            }
            case ikAssign: {
                const TFastValue v = Evaluate(st.Expression);
                if (P->Halted()) return true;
                Locals[st.Target] = v;
                return false;
            }
            case ikEvaluate: Evaluate(st.Expression); return P->Halted();
            case ikExit:
                if (st.Expression >= 0) {
                    const TFastValue v = Evaluate(st.Expression);
                    if (!P->Halted()) Locals[st.Target] = v;
                }
                return true;
        }
        return true;
    }
};

[[gnu::always_inline]] inline void TScriptFunc::RunCompiled(THtScriptParser* Sender, const TFastValue* Args,
                                                           int32_t AParamCount, TFastValue& Res) {
    const TIntegerBody& b = *FIntegers;
    scriptparse::GuardedCall(this, Sender, [&] {
        scriptparse::TLocalFuncScope scope(Sender, this);
        struct TDepth {
            TScriptFunc* F;
            ~TDepth() { --F->RecursionDepth; }
        } depth{this};
        const bool outermost = RecursionDepth++ == 0;
        TFastValue locals[kMaxIntegerLocals];
        for (int32_t i = 0; i < b.Locals; ++i) locals[i] = i < AParamCount ? Args[i] : b.Initials[size_t(i)];
        TIntegerRun{Sender, b, locals}.Run(b.Root);
        Res = locals[ParamCount];
        // The outermost call leaves its values in the locals, as the general
        // evaluation does.
        if (outermost)
            for (int32_t i = 0; i < b.Locals; ++i) scriptparse::StoreFast(*FLocalValues[size_t(i)], locals[i]);
    });
}

bool TScriptFunc::RunIntegers(THtScriptParser* Sender, const TFastValue* Args, int32_t AParamCount,
                              TFastValue& Res) {
    const TIntegerBody& b = *FIntegers;
    // Too few or too many arguments (a call bound at its first run) go by
    // the general rules.
    if (AParamCount < MinParamCount || AParamCount > ParamCount) return false;
    for (int32_t i = 0; i < AParamCount; ++i)
        if (Args[i].IsBool != b.IsBool[size_t(i)]) return false;
    // The general run that follows a failed step starts where this call did.
    TScriptExpression* const caller = Sender->CurrentExpression;
    const int32_t callerPos = Sender->fDebugLastExecutedPos;
    try {
        RunCompiled(Sender, Args, AParamCount, Res);
    } catch (const TIntegerStepFailed&) {
        Sender->CurrentExpression = caller;
        Sender->fDebugLastExecutedPos = callerPos;
        return false;
    }
    return true;
}

void TIntegerRun::Call(TScriptFunc* G, const TFastValue* Args, int32_t Count, TFastValue& Res) const {
    if ((G->FIntegerState == 2 || G->CompileIntegers()) && G->RunIntegers(P, Args, Count, Res)) return;
    Variant r;
    if (!G->RunGeneral(P, Args, Count, r) || !scriptparse::FastValueOf(r, Res)) P->RunError(u"Error in expression");
}

}  // namespace qmt
