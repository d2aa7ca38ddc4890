// Script values and variables: the object-value helpers, a variable with its
// declared-type coercion and host hooks, and the variable list.
#include <algorithm>
#include "htscriptparse.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Keeps script variables and turns variants into object references and back. A converted write
// goes through SetConverted, which fits the value to the declared type, stores it in FValue and
// then runs DoSetValue; reads run DoGetValue before they look at FValue. The list owns its
// variables and finds them by lower-cased name through an index kept beside the ordered list.
[[noreturn]] void ValueError(const char16_t* Msg) { throw EHtScriptException(UString(Msg)); }

bool IsIntegerCode(TVarType t) { return t == varInteger || t == varLongWord || t == varInt64; }

// The reference of an object value. An integer is taken only when it is 0,
// the form in which nil arrives: a script never turns a number into an address.
TObject* ReferenceOf(const Variant& V) {
    if (V.VarType() == varObject) return V.AsObject();
    // Only the three codes of IsIntegerCode count: an empty variant, or a zero held as varByte,
    // still ends in the error below.
    if (IsIntegerCode(V.VarType()) && V.AsInt64() == 0) return nullptr;
    ValueError(u"Object instance expected");
}

}  // namespace

Variant Object2Variant(TObject* Obj) { return Variant(Obj); }

TObject* Variant2Object(const Variant& V) { return ReferenceOf(V); }

TObject* Variant2ObjectSafe(const Variant& V) {
    TObject* o = ReferenceOf(V);
    if (!o) ValueError(u"Object is nul");
    return o;
}

// Unlike ReferenceOf, this takes an empty variant as unassigned and throws on an integer, 0
// included.
bool VariantObjectAssigned(const Variant& V) {
    if (V.VarType() == varObject) return V.AsObject() != nullptr;
    if (V.IsEmpty()) return false;
    ValueError(u"Variant is not of object type");
}

QMT_IMPLEMENT_CLASS(THtRecordWrapper, TObject)

// --- TExVariable

QMT_IMPLEMENT_CLASS(TExVariable, TObject)

TExVariable::TExVariable(UString AName) : Name(std::move(AName)) {}

TExVariable::~TExVariable() { Finalize(); }

// Frees the record wrapper the variable owns. IsRecord is cleared first, so a second call does
// nothing, and FValue becomes 0, the nil form, before the delete, so it never holds a dead
// pointer.
void TExVariable::Finalize() {
    if (!IsRecord) return;
    IsRecord = false;
    if (FValue.VarType() == varObject) {
        TObject* o = FValue.AsObject();
        FValue = Variant(int32_t(0));
        delete o;
    }
}

Variant TExVariable::GetValue() {
    DoGetValue();
    return FValue;
}

void TExVariable::DoGetVar(Variant& V) {
    DoGetValue();
    V = FValue;
}

namespace {

// The value as a variable of the declared type holds it.
Variant Coerce(const Variant& V, int32_t DataType) {
    switch (DataType) {
        // The narrowing casts in this switch keep the low bits without a range check: 300 stored
        // as varByte becomes 44.
        case varSmallint: return Variant(static_cast<int16_t>(V.AsInteger()));
        case varInteger: return Variant(V.AsInteger());
        case varSingle: case varDouble: return Variant(V.AsDouble());
        case varCurrency: return Variant(V.AsCurrency());
        case varDate: return Variant::FromDateTime(V.AsDateTime());
        case varOleStr: case varUString:
            return V.IsEmpty() || V.IsNull() ? Variant(UString()) : Variant(V.AsString());
        case varBoolean: return Variant(V.AsBoolean());
        case varShortInt: return Variant(static_cast<int8_t>(V.AsInteger()));
        case varByte: return Variant(static_cast<uint8_t>(V.AsInteger()));
        case varWord: return Variant(static_cast<uint16_t>(V.AsInteger()));
        case varLongWord: return Variant(static_cast<uint32_t>(V.AsInt64()));
        case varInt64: return Variant(V.AsInt64());
        case varUInt64: return Variant(V.AsUInt64());
        case varString:
            return V.IsEmpty() || V.IsNull() ? Variant(UString()) : Variant::FromAnsiString(V.AsAnsiString());
        default: return V;
    }
}

}  // namespace

void TExVariable::SetConverted(const Variant& V) {
    if (IsRecord) Finalize();
    if (StoresAsIs(V))
        FValue = V;
    else
        FValue = Coerce(V, fDataType);
    DoSetValue();
}

TObject* TExVariable::GetObject() {
    DoGetValue();
    const TVarType t = FValue.VarType();
    if (t != varObject && !IsIntegerCode(t)) ValueError(u"Object instance expected");
    TObject* o = ReferenceOf(FValue);
    // A nonzero integer has already thrown in ReferenceOf, so this is nil alone and the message
    // can name the variable.
    if (!o) throw EHtScriptException(Format(u"Object %s is null", {Name}));
    return o;
}

void TExVariable::SetObject(TObject* Value) {
    SetValue(Object2Variant(Value));
    // Set after the store, because a store through SetConverted finalizes an old record and clears
    // the mark. A marked wrapper is deleted by Finalize.
    IsRecord = IsExactly<THtRecordWrapper>(Value);
}

// --- TExVariables

QMT_IMPLEMENT_CLASS(TExVariables, TObject)

TExVariables::TExVariables(THtScriptParser* AScript) : fScript(AScript) {}

TExVariables::~TExVariables() {
    for (TExVariable* v : FList) delete v;
}

TExVariable* TExVariables::Append(TExVariable* V) {
    if (fCount == fSize) {
        // Room grows by half, but by at least 4: a size of 8 goes to 12, then to 18.
        fSize += std::max(4, fSize / 2);
        FList.reserve(static_cast<size_t>(fSize));
    }
    FList.push_back(V);
    ++fCount;
    // try_emplace keeps the first entry of a name, so a later variable of the same name is owned
    // by the list but not found by GetVariable.
    FIndex.try_emplace(LowerCase(V->Name), V);
    return V;
}

TExVariable* TExVariables::GetVariable(const UString& Name, bool Add) {
    UString key = LowerCase(Name);
    auto it = FIndex.find(key);
    if (it != FIndex.end()) return it->second;
    if (!Add) return nullptr;
    return AddVariable(Name);
}

TExVariable* TExVariables::AddVariable(const UString& Name) {
    auto* v = new TExVariable(Name);
    v->NameHash = CalcStrCRC32(LowerCase(Name));
    if (fScript) {
        // The variable gets the addresses of the script's handlers, so it sees one assigned later;
        // the script must outlive their use.
        v->fOnGetVar = &fScript->fOnGetVar;
        v->fOnSetVar = &fScript->fOnSetVar;
    }
    return Append(v);
}

TExVariable* TExVariables::AddLocalVariable(const UString& Name, int32_t DataType) {
    auto* v = new TExVariable(Name);
    v->NameHash = CalcStrCRC32(LowerCase(Name));
    v->fDataType = DataType;
    // A string local starts as empty text, so a read before the first assignment does not meet an
    // empty variant.
    if (DataType == varString || DataType == varUString) v->FValue = Variant(UString());
    return Append(v);
}

void TExVariables::OutOfBound() { throw ERangeError("Variable index out of bound"); }

}  // namespace qmt
