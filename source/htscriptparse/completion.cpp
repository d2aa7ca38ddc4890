// What a script editor asks at a position of the text: completion lists of
// functions, classes and members, and the declaration of the call under the
// cursor. Answers come from what parsing recorded: the token positions of
// every expression item, declared types of variables, declaration texts.
#include "htscriptparse.h"
#include <algorithm>
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// LowerFilter must already be in lower case, as only the name is converted here. An empty filter
// accepts every name; "len" accepts "Length".
bool StartsWithFilter(UStringView Name, const UString& LowerFilter) {
    return LowerFilter.empty() || LowerCase(Name).starts_with(LowerFilter);
}

// Declared ahead because expressions can contain statements and statements contain expressions, so
// the two walkers call each other.
void Walk(TScriptStatement* S, int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex);

// Does not stop at the first hit: a later match overwrites an earlier one, and a nested statement
// is walked after its enclosing item is noted, so the innermost item is the one reported.
void WalkExpression(TScriptExpression* E, int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) {
    for (size_t i = 0; i < E->Items.size(); ++i) {
        const TExItem& it = E->Items[i];
        // Both ends count. An item with X = 5 and Y = 8 matches positions 5 to 8, and where two
        // items share a position the later one wins.
        if (it.ScriptPos.X <= ScriptPos && it.ScriptPos.Y >= ScriptPos) {
            Ex = E;
            ItemIndex = int32_t(i);
        }
        // An inline form's own expressions lie inside this one.
        if (it.ItemType == xtStatement && it.Statement) Walk(it.Statement, ScriptPos, Ex, ItemIndex);
    }
}

void Walk(TScriptStatement* S, int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) {
    // Created with false so that the list does not own the parts; they still belong to the
    // statement when the list goes away.
    TObjectList parts(false);
    S->GetStatementsAndExpressions(&parts);
    for (int32_t i = 0; i < parts.Count(); ++i) {
        TObject* part = parts.Items(i);
        if (auto* e = dynamic_cast<TScriptExpression*>(part))
            WalkExpression(e, ScriptPos, Ex, ItemIndex);
        else if (auto* s = dynamic_cast<TScriptStatement*>(part))
            Walk(s, ScriptPos, Ex, ItemIndex);
    }
}

// How many values an item takes off the evaluation stack.
int32_t Consumes(const TExItem& It) {
    // Operators not listed here take two values. A negative ParamCount counts as no arguments. A
    // method not called on a class name also takes its instance from the stack, so one with two
    // arguments takes 3.
    switch (It.ItemType) {
        case xtOperation:
            return It.Operation == eoNot || It.Operation == eoUnarMinus || It.Operation == eoIndex ||
                           It.Operation == eoRef || It.Operation == eoAddress
                       ? 1
                       : 2;
        case xtFunction:
            return std::max(It.ParamCount, 0) + (It.FuncType == ftMethod && !It.ScriptClass ? 1 : 0);
        default: return 0;
    }
}

bool ProducesValue(const TExItem& It) { return It.ItemType != xtNone && It.ItemType != xtBracket; }

}  // namespace

bool TScriptStatement::FindExpression(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) {
    Ex = nullptr;
    // Ex and ItemIndex are reset first, so a miss leaves null and -1 and not values from an
    // earlier query.
    ItemIndex = -1;
    Walk(this, ScriptPos, Ex, ItemIndex);
    return Ex != nullptr;
}

bool TScriptFunc::FindExpression(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) const {
    Ex = nullptr;
    ItemIndex = -1;
    // A function that is external or has no body has no expressions to search.
    return !IsExternal && fBody && fBody->FindExpression(ScriptPos, Ex, ItemIndex);
}

bool THtScriptParser::GetExpressionAt(int32_t ScriptPos, TScriptExpression*& Ex, int32_t& ItemIndex) {
    Ex = nullptr;
    ItemIndex = -1;
    // A position means the same inside functions and in the main statements.
    TObjectList procs(false);
    ProcList->GetProcedures(&procs);
    // Functions are tried before the main statements, and the first one with a match ends the
    // search.
    for (int32_t i = 0; i < procs.Count(); ++i)
        if (static_cast<TScriptFunc*>(procs.Items(i))->FindExpression(ScriptPos, Ex, ItemIndex)) return true;
    return Tree && Tree->FindExpression(ScriptPos, Ex, ItemIndex);
}

void THtScriptParser::GetCompletionAt(int32_t ScriptPos, TStrings* L, const UString& Filter) {
    (void)ScriptPos;
    const UString filter = LowerCase(Filter);
    // Null when this parser is itself the global one, so that its functions and classes are not
    // listed twice.
    THtScriptParser* global = ScriptGlobal() != this ? ScriptGlobal() : nullptr;
    for (THtScriptParser* p : {static_cast<THtScriptParser*>(this), global}) {
        if (!p) continue;
        TObjectList procs(false);
        p->ProcList->GetProcedures(&procs);
        for (int32_t i = 0; i < procs.Count(); ++i) {
            const auto* f = static_cast<const TScriptFunc*>(procs.Items(i));
            // A function without a declaration text has nothing to show and is skipped.
            if (!f->Declaration.empty() && StartsWithFilter(f->Name(), filter)) L->Add(f->Declaration);
        }
    }
    for (THtScriptParser* p : {static_cast<THtScriptParser*>(this), global}) {
        if (!p) continue;
        TObjectList classes(false);
        p->ClassList->GetClasses(&classes);
        for (int32_t i = 0; i < classes.Count(); ++i) {
            const auto* c = static_cast<const TScriptClass*>(classes.Items(i));
            // Unlike the function names above, c->Name is compared as stored, so the match relies
            // on it being in lower case.
            if (filter.empty() || c->Name.starts_with(filter)) L->Add(u"class " + c->Declaration);
        }
    }
}

// Null means the type has no helper methods to offer, or that there is no global parser to ask.
THtScriptHelper THtScriptParser::GetHelperforVarType(int32_t T) const {
    const THtScriptGlobal* g = ScriptGlobal();
    if (!g) return nullptr;
    switch (T) {
        case varString: case varUString: return g->StringHelper;
        case varInteger: return g->IntegerHelper;
        case varSingle: return g->SingleHelper;
        case varDouble: return g->DoubleHelper;
        default: return nullptr;
    }
}

void THtScriptParser::GetOrdinalHelperMethods(THtScriptHelper Helper, TStrings* L, const UString& Filter) {
    const UString filter = LowerCase(Filter);
    for (const scriptparse::THtHelperMethod& m : scriptparse::HelperMethods(Helper))
        if (StartsWithFilter(m.Name, filter)) L->Add(UString(m.Declaration));
}

void THtScriptParser::GetVariableCompletionAt(int32_t ScriptPos, TStrings* L, const UString& Filter) {
    TScriptExpression* ex = nullptr;
    int32_t index = -1;
    if (!GetExpressionAt(ScriptPos, ex, index)) return;
    const TExItem& it = ex->Items[size_t(index)];
    if (it.ItemType == xtVar && it.Variable) {
        const TExVariable* v = it.Variable;
        // Plain values offer the methods of their type's helper, while objects offer the members
        // of their declared class. An object variable without a known class offers nothing.
        if (v->DataType() != varObject) {
            if (THtScriptHelper h = GetHelperforVarType(v->DataType())) GetOrdinalHelperMethods(h, L, Filter);
        } else if (v->fDataClass) {
            v->fDataClass->GetDeclarations(L, false, Filter);
        }
    } else if (it.ScriptClass) {
        // The item carries a class but no variable, so the class methods and constructors are
        // listed.
        it.ScriptClass->GetDeclarations(L, true, Filter);
    }
}

UString THtScriptParser::GetFunctionHintAt(int32_t ScriptPos) {
    TScriptExpression* ex = nullptr;
    int32_t index = -1;
    if (!GetExpressionAt(ScriptPos, ex, index)) return UString();
    // Follow the value of the item to the call that takes it: on a call's
    // name that is the call itself, on an argument the call it is passed to.
    const std::vector<TExItem>& items = ex->Items;
    // The items are in evaluation order, so f(a, b + 1) is stored as a, b, 1, +, f. Starting on a,
    // above goes from 1 to 2 at b, to 3 at 1, and back to 2 at +, which takes two values and
    // leaves one. Then f takes 2, which reaches down to a, so f is the answer.
    int32_t above = 1;  // values from the item's own up to the top of the stack
    for (size_t i = size_t(index); i < items.size(); ++i) {
        const TExItem& it = items[i];
        const bool own = i == size_t(index);
        // The starting item's own operands lie before it and do not matter, so it counts as taking
        // nothing.
        const int32_t taken = own ? 0 : Consumes(it);
        if (it.ItemType == xtFunction && (own || taken >= above)) {
            TScriptFunc* f = it.Func;
            // A call not bound to a function is looked up by its name in lower case. If that fails
            // too, the walk goes on to the enclosing call.
            if (!f && it.FuncType == ftFunction && it.MethodName) f = GetFunction(LowerCase(*it.MethodName));
            if (f) return f->Declaration;
        }
        if (own) continue;
        // When an item takes the followed value, its result becomes the value to follow, now on
        // top. Starting on b in the example above, + takes b and above returns to 1.
        above = taken >= above ? 1 : above - taken + (ProducesValue(it) ? 1 : 0);
    }
    return UString();
}

void TScriptClass::GetDeclarations(TStrings* L, bool ClassMethods, const UString& Filter) const {
    const UString filter = LowerCase(Filter);
    std::vector<UString> texts;
    // Repeats are recognised by the whole text and not by the name, so overloads with different
    // parameters all stay in the list.
    const auto add = [&](UStringView Name, UString Text) {
        if (!Text.empty() && StartsWithFilter(Name, filter) && std::find(texts.begin(), texts.end(), Text) == texts.end())
            texts.push_back(std::move(Text));
    };
    // The routines registered for the class and its ancestors: with
    // ClassMethods the class methods and constructors, else the instances'.
    for (const TClass* c = ClassPtr; c; c = c->ClassParent()) {
        // The class itself uses this view directly; only the ancestors are looked up in the
        // parser's list, and those without a view are passed over.
        const TScriptClass* sc = c == ClassPtr ? this : fParser ? fParser->ClassList->FindbyClass(c) : nullptr;
        if (!sc) continue;
        TObjectList procs(false);
        sc->Methods->GetProcedures(&procs);
        for (int32_t i = 0; i < procs.Count(); ++i) {
            const auto* f = static_cast<const TScriptFunc*>(procs.Items(i));
            // Setters are hidden, so a registered property shows up once, through its getter.
            if (bool(f->ClassPtr) == ClassMethods && !f->FunName.ends_with(u"__set")) add(f->Name(), f->Declaration);
        }
    }
    // Class methods come from the registered functions alone, as GetClassMethods has already
    // brought in those of the type information. Instance members still need the steps below.
    if (ClassMethods) {
        for (UString& t : texts) L->Add(t);
        return;
    }
    const auto visible = [](TMemberVisibility v) { return v == mvPublic || v == mvPublished; };
    if (const TClassTypeInfo* own = GetClassInfo(ClassPtr))
        for (const TMethodInfo& m : own->DeclaredMethods())
            if (visible(m.Visibility)) add(m.Name, m.Declaration());
    for (const TClass* c = ClassPtr; c; c = c->ClassParent())
        if (const TClassTypeInfo* info = GetClassInfo(c))
            for (const TMethodInfo& m : info->DeclaredMethods())
                if (visible(m.Visibility)) add(m.Name, m.Declaration());
    // A property with no type information is listed by its name alone.
    for (const TPropInfo* p : GetPropList(ClassPtr, {mvPublic, mvPublished}))
        add(p->Name, u"property " + p->Name + (p->Type ? u": " + p->Type->Name : UString()));
    for (UString& t : texts) L->Add(t);
}

}  // namespace qmt
