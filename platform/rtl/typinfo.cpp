/*
 * Keeps one table of class entries and named types, and reads, writes and calls members by name
 * through it. Registration makes a class entry, then members are appended to it and the types they
 * use are noted. An access by name starts at the object's class, climbs its ancestors to a
 * matching member and runs the getter, setter or invoker stored there. One reader-writer lock
 * guards the tables but not the member lists inside an entry, so a class must be fully registered
 * before other threads look it up.
 */
#include "typinfo.h"
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace qmt::rtl {

namespace {

// Lock guards all three containers. Entries are held through unique_ptr, so they keep their
// address when the map grows. Types holds bare pointers, so a registered type description must
// stay alive as long as lookups can reach it.
struct TRegistry {
    std::shared_mutex Lock;
    std::unordered_map<const TClass*, std::unique_ptr<TClassTypeInfo>> Classes;
    std::unordered_map<UString, const TClass*> ClassesByName;  // lower-case name
    std::vector<const TTypeInfo*> Types;
};

// Built on first call, so start-up code can register classes in whatever order the units are
// initialised.
TRegistry& Registry() {
    static TRegistry r;
    return r;
}

[[noreturn]] void NoProperty(UStringView name) {
    throw EPropertyError(u"Property " + UString(name) + u" does not exist");
}

[[noreturn]] void InvalidElement(const UString& text) {
    throw EPropertyConvertError(u"Invalid property element: " + text);
}

// The first non-nil result of f over the registered entries from cls up its ancestors.
template <class R, class F>
const R* WalkUp(const TClass* cls, F f) {
    // A class without an entry is skipped and does not end the walk. GetClassInfo takes and
    // releases the lock at each step, so f runs unlocked.
    for (const TClass* c = cls; c; c = c->ClassParent())
        if (const TClassTypeInfo* info = GetClassInfo(c))
            if (const R* r = f(*info)) return r;
    return nullptr;
}

const TPropInfo* OwnProperty(const TClassTypeInfo& info, UStringView name, bool indexed) {
    for (const TPropInfo& p : info.DeclaredProperties())
        if (p.IsIndexed() == indexed && SameText(p.Name, name)) return &p;
    return nullptr;
}

TObject* CheckObject(TObject* obj) {
    if (!obj) throw EInvalidPointer("Invalid pointer operation");
    return obj;
}

// Types beyond the basic ones become findable by name once a member uses them.
void NoteType(const TTypeInfo* t) {
    if (!t) return;
    switch (t->Kind) {
        case tkEnumeration: case tkSet: case tkRecord: case tkClass: case tkDynArray: case tkArray:
            // RegisterTypeInfo releases the lock before the recursion, which takes it again. A set
            // type thus registers itself and then its enumeration.
            RegisterTypeInfo(*t);
            if (t->ElementType) NoteType(t->ElementType);
            break;
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------- types and values

const TTypeInfo& BooleanTypeInfo() {
    // Static because info keeps its address, by which IsBoolean recognises the type.
    static const TEnumInfo names("Boolean", {"False", "True"});
    static const TTypeInfo info = [] {
        TTypeInfo t = typinfo_detail::BasicType<bool>("Boolean", tkEnumeration);
        t.EnumType = &names;
        t.OrdType = otUByte;
        return t;
    }();
    return info;
}

namespace {
TTypeInfo DateType(const char* name) {
    TTypeInfo t = typinfo_detail::BasicType<double>(name, tkFloat);
    t.Load = [](const void* p) { return Variant::FromDateTime(*static_cast<const double*>(p)); };
    t.Store = [](void* p, const Variant& v) { *static_cast<double*>(p) = v.AsDateTime(); };
    return t;
}
}  // namespace

const TTypeInfo& DateTimeTypeInfo() {
    static const TTypeInfo t = DateType("TDateTime");
    return t;
}
const TTypeInfo& DateTypeInfo() {
    static const TTypeInfo t = DateType("TDate");
    return t;
}
const TTypeInfo& TimeTypeInfo() {
    static const TTypeInfo t = DateType("TTime");
    return t;
}

// Wraps the accessors of a double member so that they speak dates. Each lambda captures the old
// accessor by value before the assignment replaces it. The new setter converts the Variant to a
// date first and hands the old setter a plain double. dateType is kept by address and must outlive
// the member.
void SetDateMemberType(TDataMemberInfo& member, const TTypeInfo& dateType) {
    member.Type = &dateType;
    if (member.Getter)
        member.Getter = [g = member.Getter](TObject* o) { return Variant::FromDateTime(g(o).AsDouble()); };
    if (member.Setter)
        member.Setter = [s = member.Setter](TObject* o, const Variant& v) { s(o, Variant(v.AsDateTime())); };
    if (member.ValueGetter)
        member.ValueGetter = [g = member.ValueGetter, t = &dateType](TObject* o) { return g(o).Retyped(t); };
}

// Compares EnumType and not the TTypeInfo address, because TypeInfo<bool>() holds its own copy of
// this description; both copies point to the same names.
bool TTypeInfo::IsBoolean() const { return Kind == tkEnumeration && EnumType == BooleanTypeInfo().EnumType; }

Variant TValue::AsVariant() const {
    if (!FData || !FType) return Variant();
    if (!FType->Load) typinfo_detail::InvalidClassCast();
    return FType->Load(FData.get());
}

size_t TValue::ArrayLength() const {
    if (!FData || !FType || !FType->Length) return 0;
    return FType->Length(FData.get());
}

TValue TValue::ArrayElement(size_t index) const {
    if (index >= ArrayLength()) throw ERangeError("Range check error");
    // Shares the array's storage, so the element lives as long as the value.
    return TValue(FType->ElementType, std::shared_ptr<void>(FData, const_cast<void*>(FType->At(FData.get(), index))));
}

TValue TValue::Field(UStringView name) const {
    const TRecordFieldInfo* f = FType && FType->Record ? FType->Record->FindField(name) : nullptr;
    if (!f || !FData) throw EPropertyError(u"Field " + UString(name) + u" does not exist");
    // Shares ownership of the whole record while pointing at one field, so the field stays usable
    // after the record's own TValue is gone.
    return TValue(f->FieldType, std::shared_ptr<void>(FData, f->Address(FData.get())));
}

Variant TRecordFieldInfo::GetValue(const void* record) const {
    if (!FieldType->Load) typinfo_detail::InvalidClassCast();
    return FieldType->Load(Address(const_cast<void*>(record)));
}

void TRecordFieldInfo::SetValue(void* record, const Variant& v) const {
    if (!FieldType->Store) typinfo_detail::InvalidClassCast();
    FieldType->Store(Address(record), v);
}

const TRecordFieldInfo* TRecordInfo::FindField(UStringView name) const {
    for (const TRecordFieldInfo& f : Fields)
        if (SameText(f.Name, name)) return &f;
    return nullptr;
}

// ---------------------------------------------------------------- members

Variant TDataMemberInfo::GetValue(TObject* obj) const {
    // A ValueGetter without a Getter marks a type with no Variant form, such as a record, which
    // GetTValue can still read.
    if (!Getter) {
        if (ValueGetter) throw EPropertyError(u"Invalid property type: " + Type->Name);
        throw EPropertyError(u"Property " + Name + u" is write-only");
    }
    return Getter(obj);
}

void TDataMemberInfo::SetValue(TObject* obj, const Variant& v) const {
    if (!Setter) throw EPropertyError(u"Property " + Name + u" is read-only");
    // Turns Variant conversion failures into the one exception type callers expect for bad values.
    // The class's own setter also runs inside the try, so the same errors raised there are
    // translated too; others pass through.
    try {
        Setter(obj, v);
    } catch (const EVariantTypeCastError& e) {
        throw EPropertyConvertError(e.Message());
    } catch (const EVariantOverflowError& e) {
        throw EPropertyConvertError(e.Message());
    }
}

TValue TDataMemberInfo::GetTValue(TObject* obj) const {
    if (!ValueGetter) throw EPropertyError(u"Property " + Name + u" is write-only");
    return ValueGetter(obj);
}

Variant TPropInfo::GetIndexed(TObject* obj, const Variant& index) const {
    if (!IndexedGetter) throw EPropertyError(u"Property " + Name + u" is write-only");
    return IndexedGetter(obj, index);
}

void TPropInfo::SetIndexed(TObject* obj, const Variant& index, const Variant& v) const {
    if (!IndexedSetter) throw EPropertyError(u"Property " + Name + u" is read-only");
    try {
        IndexedSetter(obj, index, v);
    } catch (const EVariantTypeCastError& e) {
        throw EPropertyConvertError(e.Message());
    } catch (const EVariantOverflowError& e) {
        throw EPropertyConvertError(e.Message());
    }
}

namespace {

// The rule that tells overloads apart. An Integer parameter refuses 1.5, which leaves it to an
// overload taking Double. A text parameter refuses real numbers, dates, objects and arrays but
// takes integers. Acceptance does not promise conversion: text suits a Double parameter here and
// may still fail when converted.
bool ParamAccepts(const TTypeInfo& p, const Variant& a) {
    TVarType t = a.VarType();
    bool str = VarIsStr(a), obj = t == varObject, arr = a.IsArray();
    bool flt = t == varSingle || t == varDouble;
    switch (p.Kind) {
        case tkVariant:
            return true;
        case tkInteger: case tkInt64:
            return !flt && !obj && !str && !arr && t != varRange;
        case tkChar: case tkWChar:
            return t == varByte || t == varWord || str;
        case tkString: case tkLString: case tkWString: case tkUString:
            return !flt && t != varDate && !obj && !arr;
        case tkClass: {
            if (!obj) return false;
            TObject* o = a.AsObject();
            return !o || !p.ClassType || o->InheritsFrom(p.ClassType);
        }
        case tkDynArray: case tkArray:
            return arr || t == varEmpty || t == varNull;
        default:
            return !obj && !arr;
    }
}

}  // namespace

bool TMethodInfo::Accepts(std::span<const Variant> args) const {
    if (args.size() != Params.size()) return false;
    for (size_t i = 0; i < args.size(); ++i)
        if (!ParamAccepts(*Params[i].ParamType, args[i])) return false;
    return true;
}

Variant TMethodInfo::Invoke(TObject* instance, std::span<Variant> args) const {
    // The invoker indexes args by parameter position, so the count must match before it runs.
    if (args.size() != Params.size()) throw EInvocationError("Parameter count mismatch");
    return Invoker(IsStatic() ? nullptr : instance, args);
}

UString TMethodInfo::Declaration() const {
    // Indexed by Kind, so the order must follow TMethodKind.
    static const char16_t* const kinds[] = {u"procedure ", u"function ", u"constructor ", u"destructor ",
                                            u"class procedure ", u"class function "};
    UString r = kinds[Kind];
    r += Name;
    if (!Params.empty()) {
        r += u'(';
        for (size_t i = 0; i < Params.size(); ++i) {
            if (i) r += u"; ";
            const TParamInfo& p = Params[i];
            // One prefix at most is written, out before const before var. A procedure Swap with
            // var Integers A and B gives "procedure Swap(var A: Integer; var B: Integer)".
            if (p.Flags.Contains(pfOut)) r += u"out ";
            else if (p.Flags.Contains(pfConst)) r += u"const ";
            else if (p.Flags.Contains(pfVar)) r += u"var ";
            r += p.Name;
            if (p.ParamType) r += u": " + UString(p.Flags.Contains(pfArray) ? u"array of " : u"") + p.ParamType->Name;
        }
        r += u')';
    }
    if (ResultType && Kind != mkConstructor) r += u": " + ResultType->Name;
    return r;
}

TPropInfo& TClassTypeInfo::AddProperty(TPropInfo p) {
    // Must come before the move empties p. The members sit in a deque, so appending leaves
    // pointers to earlier ones valid, and lookups hand out such pointers.
    NoteType(p.Type);
    return FProperties.emplace_back(std::move(p));
}

TMethodInfo& TClassTypeInfo::AddMethod(TMethodInfo m) {
    for (const TParamInfo& p : m.Params) NoteType(p.ParamType);
    if (m.Kind != mkConstructor) NoteType(m.ResultType);
    return FMethods.emplace_back(std::move(m));
}

TFieldInfo& TClassTypeInfo::AddField(TFieldInfo f) {
    NoteType(f.Type);
    return FFields.emplace_back(std::move(f));
}

void TClassTypeInfo::Clear() {
    FProperties.clear();
    FMethods.clear();
    FFields.clear();
}

void SetDefaultIndexedProperty(TClassTypeInfo& info) {
    TPropInfo* last = nullptr;
    // DeclaredProperties is const for readers; the entry's owner may mark its own members.
    for (const TPropInfo& p : info.DeclaredProperties())
        if (p.IsIndexed()) last = const_cast<TPropInfo*>(&p);
    // Tested before the flags are cleared, so a failure leaves the present default alone.
    if (!last) throw EPropertyError("Class has no indexed property to make the default");
    for (const TPropInfo& p : info.DeclaredProperties()) const_cast<TPropInfo&>(p).IsDefault = false;
    last->IsDefault = true;
}

// ---------------------------------------------------------------- registry

TClassTypeInfo& RegisterClassInfo(const TClass& cls) {
    TRegistry& r = Registry();
    // Registering again keeps the entry's address but destroys its members, so member pointers
    // obtained earlier become invalid. The lock ends with this function because adding members
    // takes it again through NoteType.
    std::unique_lock g(r.Lock);
    auto& slot = r.Classes[&cls];
    if (slot)
        slot->Clear();
    else
        slot = std::make_unique<TClassTypeInfo>(&cls);
    // A later class whose name differs at most in case takes the name over; the earlier one is
    // still found by its TClass.
    r.ClassesByName[LowerCase(cls.ClassName())] = &cls;
    return *slot;
}

void UnregisterClassInfo(const TClass& cls) {
    TRegistry& r = Registry();
    std::unique_lock g(r.Lock);
    r.Classes.erase(&cls);
    auto it = r.ClassesByName.find(LowerCase(cls.ClassName()));
    // The name may belong to a class registered later, whose mapping must stay.
    if (it != r.ClassesByName.end() && it->second == &cls) r.ClassesByName.erase(it);
}

const TClassTypeInfo* GetClassInfo(const TClass* cls) {
    TRegistry& r = Registry();
    std::shared_lock g(r.Lock);
    auto it = r.Classes.find(cls);
    return it == r.Classes.end() ? nullptr : it->second.get();
}

const TClass* GetClass(UStringView name) {
    TRegistry& r = Registry();
    std::shared_lock g(r.Lock);
    auto it = r.ClassesByName.find(LowerCase(name));
    return it == r.ClassesByName.end() ? nullptr : it->second;
}

const TClass* FindClass(UStringView name) {
    const TClass* c = GetClass(name);
    if (!c) throw EClassNotFound(u"Class " + UString(name) + u" not found");
    return c;
}

// Keeps one type per name, ignoring case: a later registration replaces the pointer in place.
// NoteType can therefore register the same type for many members without adding duplicates.
void RegisterTypeInfo(const TTypeInfo& type) {
    TRegistry& r = Registry();
    std::unique_lock g(r.Lock);
    for (const TTypeInfo*& t : r.Types)
        if (SameText(t->Name, type.Name)) {
            t = &type;
            return;
        }
    r.Types.push_back(&type);
}

const TTypeInfo* FindTypeInfo(UStringView name) {
    TRegistry& r = Registry();
    std::shared_lock g(r.Lock);
    for (const TTypeInfo* t : r.Types)
        if (SameText(t->Name, name)) return t;
    return nullptr;
}

// ---------------------------------------------------------------- lookups

const TPropInfo* FindProperty(const TClass* cls, UStringView name) {
    return WalkUp<TPropInfo>(cls, [&](const TClassTypeInfo& i) { return OwnProperty(i, name, false); });
}

const TPropInfo* FindIndexedProperty(const TClass* cls, UStringView name) {
    return WalkUp<TPropInfo>(cls, [&](const TClassTypeInfo& i) { return OwnProperty(i, name, true); });
}

const TPropInfo* GetDefaultIndexedProperty(const TClass* cls) {
    return WalkUp<TPropInfo>(cls, [](const TClassTypeInfo& i) -> const TPropInfo* {
        for (const TPropInfo& p : i.DeclaredProperties())
            if (p.IsDefault) return &p;
        return nullptr;
    });
}

const TFieldInfo* FindField(const TClass* cls, UStringView name) {
    return WalkUp<TFieldInfo>(cls, [&](const TClassTypeInfo& i) -> const TFieldInfo* {
        for (const TFieldInfo& f : i.DeclaredFields())
            if (SameText(f.Name, name)) return &f;
        return nullptr;
    });
}

// Lists the ancestors' methods even when the class has its own of that name, since an inherited
// overload may be the one that fits.
std::vector<const TMethodInfo*> GetMethods(const TClass* cls, UStringView name) {
    std::vector<const TMethodInfo*> r;
    for (const TClass* c = cls; c; c = c->ClassParent())
        if (const TClassTypeInfo* info = GetClassInfo(c))
            for (const TMethodInfo& m : info->DeclaredMethods())
                if (SameText(m.Name, name)) r.push_back(&m);
    return r;
}

// Registration order matters: a text parameter also accepts integers, so if Add(string) is
// registered before Add(Integer), the argument 5 goes to the text overload. When nothing fits, the
// last candidate is still returned, so the call either converts the arguments or reports what is
// wrong with them, and the method is not called missing.
const TMethodInfo* FindMethod(const TClass* cls, UStringView name, std::span<const Variant> args) {
    std::vector<const TMethodInfo*> all = GetMethods(cls, name);
    for (const TMethodInfo* m : all)
        if (m->Accepts(args)) return m;
    return all.empty() ? nullptr : all.back();
}

const TPropInfo* GetPropInfo(const TClass* cls, UStringView name) {
    const TPropInfo* p = FindProperty(cls, name);
    // Visibility is tested on the nearest match: a public redeclaration in a subclass gives nil
    // even if an ancestor publishes the name.
    return p && p->Visibility == mvPublished ? p : nullptr;
}
const TPropInfo* GetPropInfo(const TObject* obj, UStringView name) {
    return obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
}
bool IsPublishedProp(const TClass* cls, UStringView name) { return GetPropInfo(cls, name) != nullptr; }
bool IsPublishedProp(const TObject* obj, UStringView name) { return GetPropInfo(obj, name) != nullptr; }

std::vector<const TPropInfo*> GetPropList(const TClass* cls, TSet<TMemberVisibility> visibilities) {
    std::vector<const TClass*> chain;
    for (const TClass* c = cls; c; c = c->ClassParent()) chain.push_back(c);
    std::vector<const TPropInfo*> r;
    // Goes from the root class down. If the parent has A and B and the child has A and C, the
    // result is the child's A, the parent's B, then C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TClassTypeInfo* info = GetClassInfo(*it);
        if (!info) continue;
        for (const TPropInfo& p : info->DeclaredProperties()) {
            if (p.IsIndexed() || !visibilities.Contains(p.Visibility)) continue;
            auto same = std::find_if(r.begin(), r.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
            if (same != r.end())
                *same = &p;
            else
                r.push_back(&p);
        }
    }
    return r;
}

// ---------------------------------------------------------------- access by name

Variant GetPropValue(TObject* obj, UStringView name, bool preferStrings) {
    const TPropInfo* p = FindProperty(CheckObject(obj)->ClassType(), name);
    if (!p) NoProperty(name);
    Variant v = p->GetValue(obj);
    if (preferStrings) {
        // Boolean is an enumeration by Kind, but its Variant is passed on unchanged.
        if (p->Type->Kind == tkEnumeration && !p->Type->IsBoolean()) return GetEnumName(p->Type, v.AsInteger());
        if (p->Type->Kind == tkSet) return SetToString(p->Type, static_cast<uint64_t>(v.AsInt64()));
    }
    return v;
}

void SetPropValue(TObject* obj, UStringView name, const Variant& value) {
    const TPropInfo* p = FindProperty(CheckObject(obj)->ClassType(), name);
    if (!p) NoProperty(name);
    p->SetValue(obj, value);
}

Variant GetIndexedPropValue(TObject* obj, UStringView name, const Variant& index) {
    const TPropInfo* p = FindIndexedProperty(CheckObject(obj)->ClassType(), name);
    if (!p) NoProperty(name);
    return p->GetIndexed(obj, index);
}

void SetIndexedPropValue(TObject* obj, UStringView name, const Variant& index, const Variant& value) {
    const TPropInfo* p = FindIndexedProperty(CheckObject(obj)->ClassType(), name);
    if (!p) NoProperty(name);
    p->SetIndexed(obj, index, value);
}

Variant GetFieldValue(TObject* obj, UStringView name) {
    const TFieldInfo* f = FindField(CheckObject(obj)->ClassType(), name);
    if (!f) throw EPropertyError(u"Field " + UString(name) + u" does not exist");
    return f->GetValue(obj);
}

void SetFieldValue(TObject* obj, UStringView name, const Variant& value) {
    const TFieldInfo* f = FindField(CheckObject(obj)->ClassType(), name);
    if (!f) throw EPropertyError(u"Field " + UString(name) + u" does not exist");
    f->SetValue(obj, value);
}

Variant InvokeMethod(TObject* obj, UStringView name, std::span<Variant> args) {
    const TMethodInfo* m = FindMethod(CheckObject(obj)->ClassType(), name, args);
    if (!m) throw EPropertyError(u"Method " + UString(name) + u" does not exist");
    return m->Invoke(obj, args);
}

Variant InvokeMethod(TObject* obj, UStringView name, std::initializer_list<Variant> args) {
    // The elements of an initializer_list are const, so they are copied; what var parameters write
    // back is lost with the copy.
    std::vector<Variant> a(args);
    return InvokeMethod(obj, name, std::span<Variant>(a));
}

Variant InvokeClassMethod(const TClass* cls, UStringView name, std::span<Variant> args) {
    const TMethodInfo* m = FindMethod(cls, name, args);
    if (!m) throw EPropertyError(u"Method " + UString(name) + u" does not exist");
    return m->Invoke(nullptr, args);
}

// ---------------------------------------------------------------- enumerations and sets

UString GetEnumName(const TTypeInfo* enumType, int32_t value) {
    // Values outside the enumeration, and types without names, come out as digits: 7 among three
    // members gives "7".
    if (!enumType || !enumType->EnumType || value < 0 || value >= enumType->EnumType->Count()) return IntToStr(value);
    return enumType->EnumType->NameOf(value);
}

int32_t GetEnumValue(const TTypeInfo* enumType, UStringView name) {
    return enumType && enumType->EnumType ? enumType->EnumType->IndexOf(Trim(name)) : -1;
}

UString SetToString(const TTypeInfo* setType, uint64_t bits, bool brackets) {
    UString r;
    const TEnumInfo* e = setType && setType->ElementType ? setType->ElementType->EnumType : nullptr;
    for (int32_t i = 0; i < 64; ++i) {
        if (!((bits >> i) & 1)) continue;
        if (!r.empty()) r += u',';
        // Bits past the last member are written as numbers: with members a, b and c, bits 9 gives
        // "[a,3]".
        r += e && i < e->Count() ? e->NameOf(i) : IntToStr(i);
    }
    return brackets ? u"[" + r + u"]" : r;
}

uint64_t StringToSet(const TTypeInfo* setType, UStringView text) {
    UString s = Trim(text);
    if (!s.empty() && s.front() == u'[') {
        // A lone "[" fails here, being its own last character, so the substr below has both
        // brackets to strip.
        if (s.back() != u']') InvalidElement(s);
        s = s.substr(1, s.size() - 2);
    }
    uint64_t bits = 0;
    size_t start = 0;
    // The last name ends at size(), which puts start past it and stops the loop. With members a, b
    // and c, "[a, c]" is cut to "a, c", sets bit 0, then bit 2, and returns 5.
    while (start <= s.size()) {
        size_t comma = s.find(u',', start);
        if (comma == UString::npos) comma = s.size();
        UString name = Trim(UStringView(s).substr(start, comma - start));
        if (!name.empty()) {
            int32_t i = setType && setType->ElementType ? GetEnumValue(setType->ElementType, name) : -1;
            if (i < 0 || i >= 64) InvalidElement(name);
            bits |= uint64_t(1) << i;
        }
        start = comma + 1;
    }
    return bits;
}

namespace typinfo_detail {

// Text is tried as a member name first and as a number second, so "1" selects ordinal 1 when no
// member has that name. For Boolean, a value that is not text is reduced to 0 or 1 and needs no
// range check. Other ordinals must lie below the member count.
int32_t EnumOrdinal(const TTypeInfo& enumType, const Variant& v) {
    int32_t count = enumType.EnumType ? enumType.EnumType->Count() : 0;
    if (VarIsStr(v)) {
        UString s = Trim(v.AsString());
        int32_t i = GetEnumValue(&enumType, s);
        if (i >= 0) return i;
        if (TryStrToInt(s, i) && i >= 0 && i < count) return i;
        InvalidElement(s);
    }
    if (enumType.IsBoolean()) return v.AsBoolean() ? 1 : 0;
    int32_t n = v.AsInteger();
    if (n < 0 || n >= count) InvalidElement(IntToStr(n));
    return n;
}

uint64_t SetBits(const TTypeInfo& setType, const Variant& v) {
    if (VarIsStr(v)) return StringToSet(&setType, v.AsString());
    if (v.IsEmpty() || v.IsNull()) return 0;
    if (v.IsArray()) {
        uint64_t bits = 0;
        for (const Variant& e : v.ArrayElements()) {
            int32_t i = EnumOrdinal(*setType.ElementType, e);
            if (i >= 64) InvalidElement(IntToStr(i));
            bits |= uint64_t(1) << i;
        }
        return bits;
    }
    int32_t count = setType.ElementType && setType.ElementType->EnumType ? setType.ElementType->EnumType->Count() : 64;
    // Three members give (1 << 3) - 1 = 7, so a value of 8 is refused below. A count of 64 is
    // handled apart because shifting by 64 is undefined.
    uint64_t mask = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    TVarType t = v.VarType();
    bool narrow = t == varInteger || t == varSmallint || t == varShortInt;  // masks of up to 32 members
    // Sets of up to 32 members travel as a signed Integer, so a full set of 32 arrives as -1.
    // Through uint32_t it becomes 0xFFFFFFFF; widened directly, it would also set the upper 32
    // bits and fail the mask test.
    uint64_t bits = narrow ? static_cast<uint32_t>(v.AsInteger()) : static_cast<uint64_t>(v.AsInt64());
    if (bits & ~mask) throw EPropertyConvertError(u"Invalid property value: " + v.AsString());
    return bits;
}

void InvalidClassCast() { throw EInvalidCast("Invalid class typecast"); }

void NoInstance(const UString& memberName) {
    throw EInvocationError(u"Object instance expected for " + memberName);
}

// Parameters beyond the given names are numbered from one: index 0 gives A1, index 2 gives A3.
UString ParamName(std::initializer_list<const char*> names, size_t i) {
    if (i < names.size()) return Latin1ToUString(names.begin()[i]);
    UString r(1, u'A');
    r += IntToStr(static_cast<int64_t>(i) + 1);
    return r;
}

}  // namespace typinfo_detail

}  // namespace qmt::rtl
