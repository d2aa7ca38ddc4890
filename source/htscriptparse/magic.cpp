// Built-in routines that work on the run stack itself: they take any number
// of arguments, store into the caller's variables, or need the parser.
#include <algorithm>
#include "htscriptparse.h"
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The I-th argument (0-based) of a magic call.
TExVariable* Arg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    return Params[size_t(StackTop - AParamCount + 1 + I)];
}

// Needs variables named Params, StackTop and AParamCount in scope, which is why helpers such as
// MaxMin keep those names. Each use fetches the argument again, so a value needed more than once
// is copied first.
#define QMT_ARG(I) scriptparse::MagicArg(Params, StackTop, AParamCount, I)

// Tries four cases in turn: a variable holding an array, one declared as an array but not holding
// one yet, a wide string and a byte string. Anything else raises.
QMT_MAGIC(SetLengthMagic) {
    TExVariable* a = Arg(Params, StackTop, AParamCount, 0);
    const int32_t n = QMT_ARG(1).AsInteger();
    (void)Res;
    if (!a) Sender->RunError(u"SetLength works for string or array variables only");
    a->DoGetValue();
    // A reference into the variable, so the branches below change its value in place and share the
    // one DoSetValue at the end.
    Variant& v = a->FValue;
    if (v.IsArray()) {
        if (n < v.ArrayLowBound()) Sender->RunError(u"SetLength works for string or array variables only");
        v.ArrayRedim(n);
    } else if (a->DataType() & varArray) {
        // The declared type is an array flag joined to an element code. String elements, and a
        // type with no element code, get an array of variants.
        TVarType element = TVarType(a->DataType() & ~varArray);
        if (element == varString || element == varUString || element == 0) element = varVariant;
        // With a lower bound of 0, an upper bound of -1 makes an empty array, so a negative n
        // can't go below that.
        v = VarArrayCreate({0, std::max(n, -1)}, element);
    } else if (v.VarType() == varUString) {
        UString s = v.UStringValue();
        // Growing pads with NUL characters and shrinking cuts the tail. A negative length counts
        // as 0, since turned into size_t it would ask for an enormous string.
        s.resize(size_t(std::max(n, 0)), u'\0');
        v = Variant(std::move(s));
    } else if (v.VarType() == varString) {
        std::string s = v.AsAnsiString();
        s.resize(size_t(std::max(n, 0)), '\0');
        v = Variant::FromAnsiString(std::move(s));
    } else {
        Sender->RunError(u"SetLength works for string or array variables only");
    }
    a->DoSetValue();
}

// The answer depends on the argument: an array gives its upper bound, an integer is taken as a
// type code and gives that type's greatest value, a wide string gives its length, and other kinds
// give -1. A type code not listed leaves Res as it came in.
QMT_MAGIC(HighMagic) {
    (void)Sender;
    const Variant v = QMT_ARG(0);
    if (v.IsArray()) {
        Res = Variant(v.ArrayHighBound());
    } else if (v.VarType() == varInteger) {
        // A type word gives its type code.
        switch (v.IntegerValue()) {
            case varSmallint: Res = Variant(int32_t(32767)); break;
            case varInteger: Res = Variant(int32_t(2147483647)); break;
            case varByte: Res = Variant(int32_t(255)); break;
            case varWord: Res = Variant(int32_t(65535)); break;
            case varLongWord: Res = Variant(uint32_t(4294967295u)); break;
            case varInt64: Res = Variant(int64_t(9223372036854775807)); break;
            case varUInt64: Res = Variant(uint64_t(18446744073709551615u)); break;
            default: break;
        }
    } else if (v.VarType() == varUString) {
        Res = Variant(int32_t(v.UStringValue().size()));
    } else {
        Res = Variant(int8_t(-1));
    }
}

// Arrays are measured by their bounds: 0 to 4 gives 5, and an empty array with bounds 0 to -1
// gives 0. A value that is neither an array nor a wide string gives -1.
QMT_MAGIC(LengthMagic) {
    (void)Sender;
    const Variant v = QMT_ARG(0);
    if (v.IsArray())
        Res = Variant(v.ArrayHighBound() - v.ArrayLowBound() + 1);
    else if (v.VarType() == varUString)
        Res = Variant(int32_t(v.UStringValue().size()));
    else
        Res = Variant(int8_t(-1));
}

// Only the chosen argument is fetched here; the other one is left unread.
QMT_MAGIC(IifMagic) {
    (void)Sender;
    Res = QMT_ARG(0).AsBoolean() ? QMT_ARG(1) : QMT_ARG(2);
}

// Both ends belong to the range, and the upper bound is not fetched when the lower one already
// fails.
QMT_MAGIC(InRangeMagic) {
    (void)Sender;
    const Variant v = QMT_ARG(0);
    Res = Variant(v >= QMT_ARG(1) && v <= QMT_ARG(2));
}

// Compares the first argument with the value of each pair that follows and gives the result of the
// first match. A single argument left over after the pairs is the default; without one, no match
// gives Null.
QMT_MAGIC(DecodeMagic) {
    (void)Sender;
    if (AParamCount == 0) {
        Res = Variant::Null();
        return;
    }
    const Variant s = QMT_ARG(0);
    int32_t i = 1;
    // For Decode(2, 1, 'a', 2, 'b', 'c') the count is 6: i = 1 fails, i = 3 matches and gives 'b'.
    // Had the first argument been 5, the loop would end with i = 5, which is below 6 and so picks
    // the default 'c'.
    for (; i + 1 < AParamCount; i += 2)
        if (QMT_ARG(i) == s) {
            Res = QMT_ARG(i + 1);
            return;
        }
    Res = i < AParamCount ? QMT_ARG(i) : Variant::Null();
}

// Stops at the first equal argument. With nothing to compare against, or no arguments at all, the
// answer is false.
QMT_MAGIC(StrInMagic) {
    (void)Sender;
    bool found = false;
    if (AParamCount > 0) {
        const Variant s = QMT_ARG(0);
        for (int32_t i = 1; i < AParamCount && !found; ++i) found = QMT_ARG(i) == s;
    }
    Res = Variant(found);
}

// Objects are judged by their pointer, and Empty and Null are never assigned. Of the rest only an
// ordinal zero fails, so a Boolean False or an empty string counts as assigned.
QMT_MAGIC(AssignedMagic) {
    (void)Sender;
    const Variant v = QMT_ARG(0);
    switch (v.VarType()) {
        case varObject: Res = Variant(v.AsObject() != nullptr); break;
        case varEmpty:
        case varNull: Res = Variant(false); break;
        default:
            // nil is the integer 0, and integers also stand for references.
            Res = Variant(!(VarIsOrdinal(v) && v.VarType() != varBoolean && v.AsInt64() == 0));
            break;
    }
}

QMT_MAGIC(ReleaseObjectMagic) {
    const Variant v = AParamCount > 0 ? QMT_ARG(0) : Variant();
    if (v.VarType() != varObject) Sender->RunError(u"Object instance expected");
    // Takes the object off the parser's own list; nil and objects the run doesn't own are left
    // alone. The value is handed back either way, so the script can go on using it.
    if (TObject* o = v.AsObject(); o && Sender->OwnsObject(o)) Sender->ScriptObjects->Extract(o);
    Res = v;
}

// Gives an empty string when no exception is current, so it may be called at any time.
QMT_MAGIC(ExceptionMessageMagic) {
    (void)Params, (void)StackTop, (void)AParamCount;
    Res = Variant(Sender->ExceptionObject ? Sender->ExceptionObject->Message : UString());
}

QMT_MAGIC(EvalMagic) { Res = Sender->Evaluate(QMT_ARG(0).AsString()); }

// The variable argument of Inc, Dec, Delete and Insert.
TExVariable* VarArg(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I,
                    const char16_t* Routine) {
    TExVariable* v = Arg(Params, StackTop, AParamCount, I);
    // A temporary is refused as well as a missing slot, because a value stored into it would never
    // reach a variable of the script.
    if (!v || v->IsTemp()) Sender->RunError(UString(u"Variable required for ") + Routine + u" procedure");
    return v;
}

QMT_MAGIC(IncMagic) {
    (void)Res;
    TExVariable* x = VarArg(Sender, Params, StackTop, AParamCount, 0, u"Inc");
    x->DoGetValue();
    Variant& v = x->FValue;
    // Without a step, 1 is added in unsigned 32-bit arithmetic, so 2147483647 wraps to -2147483648
    // instead of overflowing.
    if (AParamCount < 2) {
        if (v.VarType() == varInteger)
            v.SetInteger(int32_t(uint32_t(v.IntegerValue()) + 1u));
        else
            v = Variant(int32_t(uint32_t(v.AsInteger()) + 1u));
    } else {
        TExVariable* nv = Arg(Params, StackTop, AParamCount, 1);
        const Variant n = nv ? nv->GetValue() : Variant();
        // Integer and Int64 variables keep their type and wrap on overflow, with the step read as
        // an Integer; other types use Variant addition, so a Double can grow by a fraction.
        if (v.VarType() == varInteger)
            v.SetInteger(int32_t(uint32_t(v.IntegerValue()) + uint32_t(n.AsInteger())));
        else if (v.VarType() == varInt64)
            v = Variant(int64_t(uint64_t(v.AsInt64()) + uint64_t(int64_t(n.AsInteger()))));
        else
            v = v + n;
    }
    x->DoSetValue();
}

// Uses Variant subtraction throughout, unlike Inc with its integer paths, and also leaves the new
// value in Res.
QMT_MAGIC(DecMagic) {
    TExVariable* x = VarArg(Sender, Params, StackTop, AParamCount, 0, u"Dec");
    const Variant n = AParamCount < 2 ? Variant(int32_t(1)) : QMT_ARG(1);
    x->SetValue(x->GetValue() - n);
    Res = x->FValue;
}

// Edits a copy of the text and stores it back whole, so the variable holds a wide string
// afterwards, whatever type it had before.
QMT_MAGIC(DeleteMagic) {
    (void)Res;
    TExVariable* s = VarArg(Sender, Params, StackTop, AParamCount, 0, u"Delete");
    UString text = s->GetValue().AsString();
    Delete(text, QMT_ARG(1).AsInt64(), QMT_ARG(2).AsInt64());
    s->SetValue(Variant(std::move(text)));
}

QMT_MAGIC(InsertMagic) {
    (void)Res;
    // The variable is the second argument here, not the first as in Delete.
    TExVariable* d = VarArg(Sender, Params, StackTop, AParamCount, 1, u"Insert");
    const UString source = QMT_ARG(0).AsString();
    UString text = d->GetValue().AsString();
    Insert(source, text, QMT_ARG(2).AsInt64());
    d->SetValue(Variant(std::move(text)));
}

// Types whose values all fit into int64_t, so MaxMin can compare them as numbers. Byte, Boolean
// and Int64 are not among them and go through Variant comparison.
bool IsSmallOrdinal(const Variant& v) {
    const TVarType t = v.VarType();
    return t == varSmallint || t == varInteger || t == varWord || t == varLongWord;
}

// Comparing as int64_t keeps a large LongWord and a negative Integer in true order. The greater of
// 4294967295 and -1 is 4294967295, which changes when cut to 32 bits and so stays an Int64; the
// smaller is -1 and comes back as an Integer.
void MaxMin(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res, bool Greatest) {
    const Variant a = QMT_ARG(0);
    const Variant b = QMT_ARG(1);
    if (IsSmallOrdinal(a) && IsSmallOrdinal(b)) {
        const int64_t x = a.AsInt64(), y = b.AsInt64();
        const int64_t r = Greatest ? std::max(x, y) : std::min(x, y);
        // A LongWord beyond the Integer range keeps its value.
        Res = r == int64_t(int32_t(r)) ? Variant(int32_t(r)) : Variant(r);
    } else {
        // The winner is returned with its own type; when the two are equal, that is b.
        Res = (Greatest ? a > b : a < b) ? a : b;
    }
}

QMT_MAGIC(MaxMagic) {
    (void)Sender;
    MaxMin(Params, StackTop, AParamCount, Res, true);
}

QMT_MAGIC(MinMagic) {
    (void)Sender;
    MaxMin(Params, StackTop, AParamCount, Res, false);
}

QMT_MAGIC(FormatMagic) {
    const UString fmt = QMT_ARG(0).AsString();
    const Variant a = QMT_ARG(1);
    if (!a.IsArray()) Sender->RunError(u"Array expected");
    const std::span<const Variant> items = a.ArrayElements();
    // The texts outlive the argument list that points into them.
    std::vector<UString> texts;
    // Reserving is required, not just quicker: if the vector had to grow, its strings would move
    // and entries already in args would point at the old ones.
    texts.reserve(items.size());
    std::vector<TVarRec> args;
    args.reserve(items.size());
    for (const Variant& v : items) {
        const TVarType t = v.VarType();
        // Int64 is tested before the ordinals, which would cut it to 32 bits. Boolean and UInt64
        // values go in as text.
        if (t == varInt64)
            args.emplace_back(v.AsInt64());
        else if (VarIsOrdinal(v) && t != varBoolean && t != varUInt64)
            args.emplace_back(v.AsInteger());
        else if (VarIsFloat(v))
            args.emplace_back(v.AsDouble());
        else {
            texts.push_back(v.AsString());
            args.emplace_back(texts.back());
        }
    }
    Res = Variant(Format(fmt, std::span<const TVarRec>(args), DefaultFormatSettings()));
}

// $(query) on the document, $(query, node) on a node; a node as the query
// gives a list of just that node. The run owns the list.
QMT_MAGIC(JQueryMagic) {
    if (AParamCount < 1) Sender->RunErrorFmt(u"Parameter count mismatch for function %s", {UString(u"$")});
    THtNode* node = nullptr;
    // With only a query, the search starts from the script's document variable; a missing variable
    // or one that holds no node raises.
    if (AParamCount == 1) {
        TExVariable* document = Sender->GetVariable(u"document", false, false);
        const Variant d = document ? document->GetValue() : Variant();
        node = d.VarType() == varObject ? dynamic_cast<THtNode*>(d.AsObject()) : nullptr;
        if (!node) Sender->RunError(u"JQuery $() function is available only inside HTML document");
    } else {
        // The node is the last argument, the query the first.
        const Variant n = QMT_ARG(AParamCount - 1);
        node = n.VarType() == varObject ? dynamic_cast<THtmlNode*>(n.AsObject()) : nullptr;
        if (!node) Sender->RunError(u"Object instance expected");
    }
    const Variant query = QMT_ARG(0);
    auto list = std::make_unique<THtNodeList>(false, false);
    if (auto* n = query.VarType() == varObject ? dynamic_cast<THtNode*>(query.AsObject()) : nullptr) {
        list->AddNode(n);
    } else {
        // The search may give no list at all, which leaves the result empty. Its nodes are copied
        // into the new list, the object the script receives.
        const IHtNodeListPtr found = node->GetJQueryList(query.AsString(), false);
        if (found)
            for (int32_t i = 0; i < found->GetCount(); ++i) list->AddNode(found->GetNode(i));
    }
    // The unique_ptr lets go only here, so an error raised while the nodes were being collected
    // still frees the list.
    Res = Object2Variant(Sender->CreateObject(list.release()));
}

#undef QMT_ARG

}  // namespace

namespace scriptparse {

void MakeArray(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    (void)Sender;
    std::vector<Variant> items;
    items.reserve(size_t(AParamCount));
    // Walks the slots from first argument to last, so the elements keep their order. A null slot
    // becomes an Empty element, and a call without arguments gives an empty array.
    for (int32_t i = StackTop - AParamCount + 1; i <= StackTop; ++i) {
        TExVariable* v = Params[size_t(i)];
        Variant x = v ? v->GetValue() : Variant();
        // A range becomes the pair of its bounds; objects stay objects.
        if (x.VarType() == varRange) x = VarArrayOf({Variant(x.RangeLow()), Variant(x.RangeHigh())});
        items.push_back(std::move(x));
    }
    Res = VarArrayOf(std::span<const Variant>(items));
}

}  // namespace scriptparse

namespace scriptparse {

void RegisterMagicRoutines(THtScriptParser* Global) {
    struct TEntry {
        const char16_t* Name;
        TMagicFunc Func;
        // The fixed number of arguments, or -1 for any number.
        int32_t Count;
        int32_t MinCount;  // of the routines taking any number of arguments
        const char16_t* Declaration;
    };
    static const TEntry entries[] = {
        {u"makearray", MakeArray, -1, 0, u"function MakeArray(item1, ..itemN): array"},
        {u"jquery", JQueryMagic, 2, 1, u"function JQuery([Node: THtmlNode,] Query: string): THtNodeList"},
        {u"releaseobject", ReleaseObjectMagic, -1, 1, u"function ReleaseObject(Object: TObject)"},
        {u"high", HighMagic, 1, 1, u"funtion High(Value): integer"},
        {u"length", LengthMagic, 1, 1, u"function Length(Variable: array or string): integer"},
        {u"Iif", IifMagic, 3, 3, u"function Iif(Condition: boolean; ValueYes, ValueNo): variant"},
        {u"IfThen", IifMagic, 3, 3, u"function IfThen(Condition: boolean; ValueYes, ValueNo): variant"},
        {u"Decode", DecodeMagic, -1, 0, u"function Decode(Value1, Result1, [ValueN, ResultN,] [Result]): variant"},
        {u"Delete", DeleteMagic, 3, 3, u"procedure Delete(var s: string; Start, Count: integer)"},
        {u"Insert", InsertMagic, 3, 3, u"procedure Insert(Source: string; var Dest: sttring; Index: integer)"},
        {u"Inc", IncMagic, -1, 1, u"procedure Inc(var X)"},
        {u"Dec", DecMagic, -1, 1, u"procedure Dec(var X)"},
        {u"Assigned", AssignedMagic, 1, 1, u"function Assigned(X): boolean"},
        {u"InRange", InRangeMagic, 3, 3, u"function InRange(Value, MinMax: integer): boolean"},
        {u"Max", MaxMagic, 2, 2, u"function Max(A, B: variant): variant"},
        {u"Min", MinMagic, 2, 2, u"function Min(A, B: variant): variant"},
        {u"StrIn", StrInMagic, -1, 0, u"function StrIn(s: string; a1, .. aN: string): boolean"},
        {u"Format", FormatMagic, 2, 2, u"function Format(AFormat: string; Values: array of variant]): string"},
        {u"ExceptionMessage", ExceptionMessageMagic, 0, 0, u"function ExceptionMessage: string"},
        {u"Eval", EvalMagic, 1, 1, u"function Eval(Expression: string): variant"},
        {u"SetLength", SetLengthMagic, 2, 2, u"procedure SetLength(a: array or string; NewLength: integer)"},
    };
    // RegisterMagicFunc returns the new function, on which the lower limit is then set.
    for (const TEntry& e : entries)
        Global->RegisterMagicFunc(e.Name, e.Func, e.Count, e.Declaration)->MinParamCount = e.MinCount;
}

}  // namespace scriptparse

}  // namespace qmt
