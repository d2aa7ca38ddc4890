// Run-time type information: an explicit registry of what scripts, property
// setting by name and object-to-XML may reach of a class. For each registered
// class: its public and published properties (plain and indexed), methods
// with invokers taking Variants, and fields; beside them enumeration, set,
// array and record types. A member that is not registered is not reachable.
//
// Classes register at their unit's start-up:
//
//     RegisterClassType<TFoo>()
//         .Published()
//         .Property("Width", &TFoo::Width, &TFoo::SetWidth)
//         .Property("Count", &TFoo::Count)                   // read-only
//         .Public()
//         .IndexedProperty("Items", &TFoo::Items, &TFoo::SetItems).Default()
//         .Method("Clear", &TFoo::Clear)
//         .Method<int32_t(int32_t)>("Add", &TFoo::Add, {"Value"})   // one overload of Add
//         .Field("Tag", &TFoo::Tag);
//
// Names are looked up without regard to (ASCII) case; lookups walk from a
// class to its ancestors, so a subclass sees what its parents registered.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>
#include "enums.h"
#include "exceptions.h"
#include "object.h"
#include "sets.h"
#include "variant.h"

namespace qmt::rtl {

enum TTypeKind : uint8_t {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar, tkLString,
    tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString, tkClassRef, tkPointer,
    tkProcedure
};
QMT_ENUM_NAMES(TTypeKind, "tkUnknown", "tkInteger", "tkChar", "tkEnumeration", "tkFloat", "tkString", "tkSet",
               "tkClass", "tkMethod", "tkWChar", "tkLString", "tkWString", "tkVariant", "tkArray", "tkRecord",
               "tkInterface", "tkInt64", "tkDynArray", "tkUString", "tkClassRef", "tkPointer", "tkProcedure")

enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };
enum TMemberVisibility : uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };
QMT_ENUM_NAMES(TMemberVisibility, "mvPrivate", "mvProtected", "mvPublic", "mvPublished")
enum TParamFlag : uint8_t { pfVar, pfConst, pfArray, pfAddress, pfReference, pfOut, pfResult };
using TParamFlags = TSet<TParamFlag>;
enum TMethodKind : uint8_t { mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure, mkClassFunction };
QMT_ENUM_NAMES(TMethodKind, "mkProcedure", "mkFunction", "mkConstructor", "mkDestructor", "mkClassProcedure",
               "mkClassFunction")

// Unknown or unusable members ("Property %s does not exist", read-only, ...).
QMT_DECLARE_EXCEPTION(EPropertyError, Exception);
// A value that does not convert to a member's type.
QMT_DECLARE_EXCEPTION(EPropertyConvertError, EConvertError);
// A method called with the wrong argument count or without an instance.
QMT_DECLARE_EXCEPTION(EInvocationError, Exception);
QMT_DECLARE_EXCEPTION(EClassNotFound, EFilerError);

struct TRecordInfo;

// Describes one type. Value operations work on a value of the type at an address.
struct TTypeInfo {
    UString Name;
    TTypeKind Kind = tkUnknown;
    TOrdType OrdType = otSLong;            // tkInteger, tkChar, tkWChar, tkEnumeration
    bool Unsigned = false;                 // tkInt64: UInt64
    TFloatType FloatType = ftDouble;       // tkFloat
    const TEnumInfo* EnumType = nullptr;   // tkEnumeration (Boolean included)
    const TTypeInfo* ElementType = nullptr;  // tkSet: its enumeration; tkArray, tkDynArray: the element
    const TClass* ClassType = nullptr;     // tkClass
    std::shared_ptr<TRecordInfo> Record;   // tkRecord: filled by RegisterRecordType
    // Value to Variant and back; nullptr for kinds without a Variant form (records, events).
    Variant (*Load)(const void* value) = nullptr;
    void (*Store)(void* value, const Variant& v) = nullptr;
    // A heap copy of a value (see TValue).
    std::shared_ptr<void> (*Clone)(const void* value) = nullptr;
    // tkArray, tkDynArray: element count and element address.
    size_t (*Length)(const void* value) = nullptr;
    const void* (*At)(const void* value, size_t index) = nullptr;

    bool IsBoolean() const;
};

// A typed value of any registered type, records and arrays included (what a
// Variant cannot hold). Shares its storage when copied.
class TValue {
public:
    TValue() = default;
    TValue(const TTypeInfo* type, std::shared_ptr<void> data) : FType(type), FData(std::move(data)) {}
    template <class T>
    static TValue From(T value);

    const TTypeInfo* Type() const { return FType; }
    bool IsEmpty() const { return !FData; }
    const void* Data() const { return FData.get(); }
    // The value as a Variant; EInvalidCast for kinds without a Variant form.
    Variant AsVariant() const;
    template <class T>
    const T& As() const;
    // Arrays: their elements.
    size_t ArrayLength() const;
    TValue ArrayElement(size_t index) const;
    // Records: a field's value (EPropertyError when the record has no such field).
    TValue Field(UStringView name) const;
    // The same storage seen as another type of the same C++ representation.
    TValue Retyped(const TTypeInfo* type) const { return TValue(type, FData); }

private:
    const TTypeInfo* FType = nullptr;
    std::shared_ptr<void> FData;
};

// A field of a record type.
struct TRecordFieldInfo {
    UString Name;
    const TTypeInfo* FieldType = nullptr;
    std::function<void*(void* record)> Address;
    Variant GetValue(const void* record) const;
    void SetValue(void* record, const Variant& v) const;
};

struct TRecordInfo {
    std::deque<TRecordFieldInfo> Fields;  // in declaration order
    const TRecordFieldInfo* FindField(UStringView name) const;
};

// What plain properties and fields share: a value read and written as a Variant
// (or, for any kind, read as a TValue).
struct TDataMemberInfo {
    UString Name;
    const TTypeInfo* Type = nullptr;
    TMemberVisibility Visibility = mvPublic;
    const TClass* Parent = nullptr;  // the declaring class
    std::function<Variant(TObject*)> Getter;
    std::function<void(TObject*, const Variant&)> Setter;
    std::function<TValue(TObject*)> ValueGetter;
    // Events (no Variant form): written as a value of the event type; an
    // empty value clears the handler.
    std::function<void(TObject*, const TValue&)> ValueSetter;

    bool IsReadable() const { return bool(ValueGetter) || bool(Getter); }
    bool IsWritable() const { return bool(Setter) || bool(ValueSetter); }
    // EPropertyError when the member cannot be read or written; values that do
    // not convert raise EPropertyConvertError.
    Variant GetValue(TObject* obj) const;
    void SetValue(TObject* obj, const Variant& v) const;
    TValue GetTValue(TObject* obj) const;
};

struct TFieldInfo : TDataMemberInfo {};

struct TPropInfo : TDataMemberInfo {
    const TTypeInfo* PropType() const { return Type; }
    // Indexed properties: the index type, accessors and whether it is the class's default.
    const TTypeInfo* IndexType = nullptr;
    bool IsDefault = false;
    std::function<Variant(TObject*, const Variant& index)> IndexedGetter;
    std::function<void(TObject*, const Variant& index, const Variant& v)> IndexedSetter;

    bool IsIndexed() const { return IndexType != nullptr; }
    bool IsReadable() const { return IsIndexed() ? bool(IndexedGetter) : TDataMemberInfo::IsReadable(); }
    bool IsWritable() const { return IsIndexed() ? bool(IndexedSetter) : TDataMemberInfo::IsWritable(); }
    Variant GetIndexed(TObject* obj, const Variant& index) const;
    void SetIndexed(TObject* obj, const Variant& index, const Variant& v) const;
};

struct TParamInfo {
    UString Name;
    const TTypeInfo* ParamType = nullptr;
    TParamFlags Flags;  // pfVar for parameters the method writes back
};

// Calls a method: the instance (nil for class methods and constructors) and the
// arguments; var parameters are written back into args.
using TMethodInvoker = std::function<Variant(TObject* instance, std::span<Variant> args)>;

struct TMethodInfo {
    UString Name;
    TMethodKind Kind = mkProcedure;
    TMemberVisibility Visibility = mvPublic;
    const TClass* Parent = nullptr;
    std::vector<TParamInfo> Params;
    const TTypeInfo* ResultType = nullptr;  // nil for procedures
    TMethodInvoker Invoker;
    // Methods whose result has no Variant form (records): the call giving a
    // typed value; Invoker then raises EInvalidCast.
    std::function<TValue(TObject* instance, std::span<Variant> args)> ValueInvoker;

    int32_t ParamCount() const { return static_cast<int32_t>(Params.size()); }
    bool IsStatic() const { return Kind == mkConstructor || Kind == mkClassProcedure || Kind == mkClassFunction; }
    // Whether every argument suits its parameter (the rule overloads are chosen by).
    bool Accepts(std::span<const Variant> args) const;
    // EInvocationError "Parameter count mismatch" when the count differs.
    Variant Invoke(TObject* instance, std::span<Variant> args) const;
    // "function Add(Value: Integer): Integer"
    UString Declaration() const;
};

// The registered members of one class (its own, not its ancestors').
class TClassTypeInfo {
public:
    explicit TClassTypeInfo(const TClass* cls) : FClass(cls) {}
    const TClass* ClassType() const { return FClass; }
    const std::deque<TPropInfo>& DeclaredProperties() const { return FProperties; }
    const std::deque<TMethodInfo>& DeclaredMethods() const { return FMethods; }
    const std::deque<TFieldInfo>& DeclaredFields() const { return FFields; }

    TPropInfo& AddProperty(TPropInfo p);
    TMethodInfo& AddMethod(TMethodInfo m);
    TFieldInfo& AddField(TFieldInfo f);
    void Clear();

private:
    const TClass* FClass;
    std::deque<TPropInfo> FProperties;
    std::deque<TMethodInfo> FMethods;
    std::deque<TFieldInfo> FFields;
};

// ---------------------------------------------------------------- registry

// The entry of a class, made (or emptied, when registered again) here.
TClassTypeInfo& RegisterClassInfo(const TClass& cls);
void UnregisterClassInfo(const TClass& cls);
// The class's own entry; nil when it registered nothing.
const TClassTypeInfo* GetClassInfo(const TClass* cls);
// Registered classes by name: GetClass gives nil, FindClass raises
// EClassNotFound "Class %s not found".
const TClass* GetClass(UStringView name);
const TClass* FindClass(UStringView name);
// Named types (enumerations, sets, records, ...) for lookup by name.
void RegisterTypeInfo(const TTypeInfo& type);
const TTypeInfo* FindTypeInfo(UStringView name);

// Lookups from a class up its ancestors; the first match wins.
const TPropInfo* FindProperty(const TClass* cls, UStringView name);         // plain, public or published
const TPropInfo* FindIndexedProperty(const TClass* cls, UStringView name);  // indexed
const TPropInfo* GetDefaultIndexedProperty(const TClass* cls);
const TFieldInfo* FindField(const TClass* cls, UStringView name);
// Every method of the name, the class's own first, then its ancestors'.
std::vector<const TMethodInfo*> GetMethods(const TClass* cls, UStringView name);
// The overload for these arguments: the first with their count whose
// parameters all accept them; else the last of the name; nil when none.
const TMethodInfo* FindMethod(const TClass* cls, UStringView name, std::span<const Variant> args);
// Published (plain) property, as Delphi's GetPropInfo.
const TPropInfo* GetPropInfo(const TClass* cls, UStringView name);
const TPropInfo* GetPropInfo(const TObject* obj, UStringView name);
bool IsPublishedProp(const TClass* cls, UStringView name);
bool IsPublishedProp(const TObject* obj, UStringView name);
// Plain properties of the given visibilities, ancestors' first, each in
// declaration order (a redeclared property takes its ancestor's place).
std::vector<const TPropInfo*> GetPropList(const TClass* cls, TSet<TMemberVisibility> visibilities = {mvPublished});

// By name on an object. GetPropValue gives enumerations as their names and
// sets as "[a,b]" when preferStrings; SetPropValue takes names or ordinals for
// enumerations and "[a,b]", arrays or bit masks for sets. Unknown names raise
// EPropertyError "Property %s does not exist"; values that do not convert raise
// EPropertyConvertError (an EConvertError).
Variant GetPropValue(TObject* obj, UStringView name, bool preferStrings = true);
void SetPropValue(TObject* obj, UStringView name, const Variant& value);
Variant GetIndexedPropValue(TObject* obj, UStringView name, const Variant& index);
void SetIndexedPropValue(TObject* obj, UStringView name, const Variant& index, const Variant& value);
Variant GetFieldValue(TObject* obj, UStringView name);
void SetFieldValue(TObject* obj, UStringView name, const Variant& value);
// Calls the overload chosen by FindMethod; EPropertyError "Method %s does not
// exist" when there is none. Class methods and constructors through the class.
Variant InvokeMethod(TObject* obj, UStringView name, std::span<Variant> args);
Variant InvokeMethod(TObject* obj, UStringView name, std::initializer_list<Variant> args);
Variant InvokeClassMethod(const TClass* cls, UStringView name, std::span<Variant> args);

// Enumeration and set texts.
UString GetEnumName(const TTypeInfo* enumType, int32_t value);
int32_t GetEnumValue(const TTypeInfo* enumType, UStringView name);  // -1 when absent
UString SetToString(const TTypeInfo* setType, uint64_t bits, bool brackets = true);
// "[a,b]" or "a,b" (blanks allowed); EPropertyConvertError "Invalid property
// element: %s" for a name the enumeration lacks.
uint64_t StringToSet(const TTypeInfo* setType, UStringView text);

// The type information of Boolean (an enumeration False, True).
const TTypeInfo& BooleanTypeInfo();
// TDateTime, TDate and TTime are doubles in C++: members of these types say
// so with TypedAs(DateTimeTypeInfo()) and read as varDate Variants.
const TTypeInfo& DateTimeTypeInfo();
const TTypeInfo& DateTypeInfo();
const TTypeInfo& TimeTypeInfo();
// Gives a double-valued member one of the three date types.
void SetDateMemberType(TDataMemberInfo& member, const TTypeInfo& dateType);

// ---------------------------------------------------------------- C++ types

template <class T>
struct TTypeTraits;  // specialised below for every supported kind of type

// The type information of a C++ type.
template <class T>
const TTypeInfo& TypeInfo() {
    static const TTypeInfo info = TTypeTraits<T>::Make();
    return info;
}
// Values to Variants and back, for the types that have a Variant form.
template <class T>
    requires requires(const T& v) { TTypeTraits<T>::ToVariant(v); }
Variant ToVariant(const T& v) {
    return TTypeTraits<T>::ToVariant(v);
}
template <class T>
    requires requires(const Variant& v) { TTypeTraits<T>::FromVariant(v); }
T FromVariant(const Variant& v) {
    return TTypeTraits<T>::FromVariant(v);
}

namespace typinfo_detail {

template <class T>
TTypeInfo BasicType(const char* name, TTypeKind kind) {
    TTypeInfo t;
    t.Name = Latin1ToUString(name);
    t.Kind = kind;
    t.Clone = [](const void* p) -> std::shared_ptr<void> { return std::make_shared<T>(*static_cast<const T*>(p)); };
    if constexpr (requires(const T& x, const Variant& v) {
                      TTypeTraits<T>::ToVariant(x);
                      TTypeTraits<T>::FromVariant(v);
                  }) {
        t.Load = [](const void* p) { return TTypeTraits<T>::ToVariant(*static_cast<const T*>(p)); };
        t.Store = [](void* p, const Variant& v) { *static_cast<T*>(p) = TTypeTraits<T>::FromVariant(v); };
    }
    return t;
}

template <class T>
constexpr bool IsCharType = std::is_same_v<T, char> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                            std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t>;

// Enumerations that registered their member names (QMT_ENUM_NAMES).
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { EnumInfoOf(e) } -> std::same_as<const TEnumInfo&>;
};

// Record types declared with QMT_RECORD_TYPE.
template <class R>
concept RecordType = requires(R* r) {
    { TypeInfoOf(r) } -> std::same_as<const TTypeInfo&>;
};

int32_t EnumOrdinal(const TTypeInfo& enumType, const Variant& v);
uint64_t SetBits(const TTypeInfo& setType, const Variant& v);
[[noreturn]] void InvalidClassCast();
[[noreturn]] void NoInstance(const UString& methodName);

template <class C>
C* Instance(TObject* obj, const UString& methodName) {
    if (!obj) NoInstance(methodName);
    C* c = dynamic_cast<C*>(obj);
    if (!c) InvalidClassCast();
    return c;
}

}  // namespace typinfo_detail

template <std::integral T>
    requires(!typinfo_detail::IsCharType<T>)
struct TTypeTraits<T> {
    static TTypeInfo Make() {
        constexpr bool s = std::is_signed_v<T>;
        if constexpr (std::is_same_v<T, bool>) {
            return BooleanTypeInfo();
        } else if constexpr (sizeof(T) == 8) {
            TTypeInfo t = typinfo_detail::BasicType<T>(s ? "Int64" : "UInt64", tkInt64);
            t.Unsigned = !s;
            return t;
        } else {
            const char* name = sizeof(T) == 1 ? (s ? "ShortInt" : "Byte")
                               : sizeof(T) == 2 ? (s ? "SmallInt" : "Word")
                                                : (s ? "Integer" : "Cardinal");
            TTypeInfo t = typinfo_detail::BasicType<T>(name, tkInteger);
            t.OrdType = sizeof(T) == 1 ? (s ? otSByte : otUByte) : sizeof(T) == 2 ? (s ? otSWord : otUWord) : (s ? otSLong : otULong);
            return t;
        }
    }
    static Variant ToVariant(T v) { return Variant(v); }
    static T FromVariant(const Variant& v) {
        if constexpr (std::is_same_v<T, bool>)
            return v.AsBoolean();
        else if constexpr (sizeof(T) == 8)
            return std::is_signed_v<T> ? static_cast<T>(v.AsInt64()) : static_cast<T>(v.AsUInt64());
        else if constexpr (sizeof(T) == 4 && !std::is_signed_v<T>)
            return static_cast<T>(v.AsInt64());  // keeps the low 32 bits
        else
            return static_cast<T>(v.AsInteger());  // narrower types keep their low bits
    }
};

template <class T>
    requires(std::is_same_v<T, char16_t> || std::is_same_v<T, char>)
struct TTypeTraits<T> {
    static TTypeInfo Make() {
        constexpr bool wide = std::is_same_v<T, char16_t>;
        TTypeInfo t = typinfo_detail::BasicType<T>(wide ? "Char" : "AnsiChar", wide ? tkWChar : tkChar);
        t.OrdType = wide ? otUWord : otUByte;
        return t;
    }
    static Variant ToVariant(T c) {
        if constexpr (std::is_same_v<T, char16_t>)
            return Variant(c);
        else
            return Variant::FromAnsiString(std::string(1, c));
    }
    // A text gives its first character; a number the character of that code.
    static T FromVariant(const Variant& v) {
        if (VarIsStr(v)) {
            if constexpr (std::is_same_v<T, char16_t>) {
                UString s = v.AsString();
                return s.empty() ? T(0) : s[0];
            } else {
                std::string s = v.AsAnsiString();
                return s.empty() ? T(0) : s[0];
            }
        }
        return static_cast<T>(v.AsInteger());
    }
};

template <std::floating_point T>
struct TTypeTraits<T> {
    static TTypeInfo Make() {
        constexpr bool single = std::is_same_v<T, float>, ext = std::is_same_v<T, long double>;
        TTypeInfo t = typinfo_detail::BasicType<T>(single ? "Single" : ext ? "Extended" : "Double", tkFloat);
        t.FloatType = single ? ftSingle : ext ? ftExtended : ftDouble;
        return t;
    }
    static Variant ToVariant(T v) { return Variant(v); }
    static T FromVariant(const Variant& v) {
        double d = v.AsDouble();
        if constexpr (std::is_same_v<T, float>) {
            // Out of range would be undefined: clamp to the largest finite floats.
            constexpr double m = std::numeric_limits<float>::max();
            if (d > m && d != std::numeric_limits<double>::infinity()) return std::numeric_limits<float>::max();
            if (d < -m && d != -std::numeric_limits<double>::infinity()) return -std::numeric_limits<float>::max();
        }
        return static_cast<T>(d);
    }
};

template <>
struct TTypeTraits<Currency> {
    static TTypeInfo Make() {
        TTypeInfo t = typinfo_detail::BasicType<Currency>("Currency", tkFloat);
        t.FloatType = ftCurr;
        return t;
    }
    static Variant ToVariant(Currency v) { return Variant(v); }
    static Currency FromVariant(const Variant& v) { return v.AsCurrency(); }
};

template <>
struct TTypeTraits<UString> {
    static TTypeInfo Make() { return typinfo_detail::BasicType<UString>("string", tkUString); }
    static Variant ToVariant(const UString& v) { return Variant(v); }
    static UString FromVariant(const Variant& v) { return VarToStr(v); }  // Null gives ''
};

template <>
struct TTypeTraits<std::string> {
    static TTypeInfo Make() { return typinfo_detail::BasicType<std::string>("AnsiString", tkLString); }
    static Variant ToVariant(const std::string& v) { return Variant::FromAnsiString(v); }
    static std::string FromVariant(const Variant& v) { return v.IsNull() ? std::string() : v.AsAnsiString(); }
};

template <>
struct TTypeTraits<Variant> {
    static TTypeInfo Make() { return typinfo_detail::BasicType<Variant>("Variant", tkVariant); }
    static Variant ToVariant(const Variant& v) { return v; }
    static Variant FromVariant(const Variant& v) { return v; }
};

// Event types (method pointers) are std::function handlers; their names come
// from TEventTypeName, specialised beside each event type's declaration.
template <class Sig>
struct TEventTypeName {
    static const char* Name() { return "TMethod"; }
};
template <>
struct TEventTypeName<void(TObject*)> {
    static const char* Name() { return "TNotifyEvent"; }
};
template <class R, class... A>
struct TTypeTraits<std::function<R(A...)>> {
    static TTypeInfo Make() {
        return typinfo_detail::BasicType<std::function<R(A...)>>(TEventTypeName<R(A...)>::Name(), tkMethod);
    }
};
template <class T>
constexpr bool IsEventType = false;
template <class R, class... A>
constexpr bool IsEventType<std::function<R(A...)>> = true;

template <typinfo_detail::NamedEnum E>
struct TTypeTraits<E> {
    static TTypeInfo Make() {
        const TEnumInfo& e = EnumInfo<E>();
        TTypeInfo t = typinfo_detail::BasicType<E>(e.TypeName, tkEnumeration);
        t.EnumType = &e;
        t.OrdType = e.Count() <= 256 ? otUByte : otUWord;
        return t;
    }
    static Variant ToVariant(E v) { return Variant(static_cast<int32_t>(v)); }
    // A member name, or an ordinal in range.
    static E FromVariant(const Variant& v) { return static_cast<E>(typinfo_detail::EnumOrdinal(TypeInfo<E>(), v)); }
};

template <typinfo_detail::NamedEnum E, size_t N>
struct TTypeTraits<TSet<E, N>> {
    using S = TSet<E, N>;
    static TTypeInfo Make() {
        const TTypeInfo& e = TypeInfo<E>();
        TTypeInfo t = typinfo_detail::BasicType<S>("", tkSet);
        t.Name = u"set of " + e.Name;
        t.ElementType = &e;
        return t;
    }
    // The bit mask (an Integer when the enumeration fits in 32 bits).
    static Variant ToVariant(const S& v) {
        if (EnumInfo<E>().Count() <= 32) return Variant(static_cast<int32_t>(static_cast<uint32_t>(v.Bits())));
        return Variant(static_cast<int64_t>(v.Bits()));
    }
    // "[a,b]", an array of names or ordinals, or a bit mask.
    static S FromVariant(const Variant& v) { return S::FromBits(typinfo_detail::SetBits(TypeInfo<S>(), v)); }
};

template <class T>
    requires std::is_base_of_v<TObject, T>
struct TTypeTraits<T*> {
    static TTypeInfo Make() {
        TTypeInfo t = typinfo_detail::BasicType<T*>(T::StaticClass().Name(), tkClass);
        t.ClassType = &T::StaticClass();
        return t;
    }
    static Variant ToVariant(T* v) { return Variant(static_cast<TObject*>(const_cast<std::remove_const_t<T>*>(v))); }
    // nil for Empty and Null; EInvalidCast for an object of another class.
    static T* FromVariant(const Variant& v) {
        TObject* o = v.AsObject();
        if (!o) return nullptr;
        T* t = dynamic_cast<T*>(o);
        if (!t) typinfo_detail::InvalidClassCast();
        return t;
    }
};

template <class T>
    requires(!std::is_same_v<T, bool>)
struct TTypeTraits<std::vector<T>> {
    static TTypeInfo Make() {
        const TTypeInfo& e = TypeInfo<T>();
        TTypeInfo t = typinfo_detail::BasicType<std::vector<T>>("", tkDynArray);
        t.Name = u"TArray<" + e.Name + u">";
        t.ElementType = &e;
        t.Length = [](const void* p) { return static_cast<const std::vector<T>*>(p)->size(); };
        t.At = [](const void* p, size_t i) -> const void* { return &(*static_cast<const std::vector<T>*>(p))[i]; };
        return t;
    }
    static Variant ToVariant(const std::vector<T>& v)
        requires requires(const T& x) { TTypeTraits<T>::ToVariant(x); }
    {
        Variant a = VarArrayCreate({0, static_cast<int32_t>(v.size()) - 1}, ElementCode());
        for (size_t i = 0; i < v.size(); ++i) a.PutElement(static_cast<int32_t>(i), TTypeTraits<T>::ToVariant(v[i]));
        return a;
    }
    // An array (its elements converted) or, for Empty and Null, no elements.
    static std::vector<T> FromVariant(const Variant& v)
        requires requires(const Variant& x) { TTypeTraits<T>::FromVariant(x); }
    {
        std::vector<T> r;
        if (v.IsEmpty() || v.IsNull()) return r;
        if (!v.IsArray()) throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(v.VarType()) +
                                                      u") into type (Array)");
        for (const Variant& e : v.ArrayElements()) r.push_back(TTypeTraits<T>::FromVariant(e));
        return r;
    }
    static TVarType ElementCode() {
        if constexpr (std::is_integral_v<T> && !typinfo_detail::IsCharType<T>)
            return Variant(T{}).VarType();
        else if constexpr (std::is_floating_point_v<T>)
            return Variant(T{}).VarType();
        else if constexpr (std::is_same_v<T, UString>)
            return varUString;
        else
            return varVariant;
    }
};

template <typinfo_detail::RecordType R>
struct TTypeTraits<R> {
    static TTypeInfo Make() { return TypeInfoOf(static_cast<R*>(nullptr)); }
};

namespace typinfo_detail {
template <class R>
TTypeInfo MakeRecordTypeInfo(const char* name) {
    TTypeInfo t = BasicType<R>(name, tkRecord);
    t.Record = std::make_shared<TRecordInfo>();
    return t;
}
}  // namespace typinfo_detail

template <class T>
TValue TValue::From(T value) {
    return TValue(&TypeInfo<T>(), std::make_shared<T>(std::move(value)));
}

template <class T>
const T& TValue::As() const {
    if (!FData || !FType || FType->Name != TypeInfo<T>().Name || FType->Kind != TypeInfo<T>().Kind)
        typinfo_detail::InvalidClassCast();
    return *static_cast<const T*>(FData.get());
}

// ---------------------------------------------------------------- registration

namespace typinfo_detail {

template <class M>
struct TFnTraits;
#define QMT_FN_TRAITS(CV)                                                      \
    template <class R, class B, class... A>                                   \
    struct TFnTraits<R (B::*)(A...) CV> {                                      \
        using Result = R;                                                      \
        using Class = B;                                                       \
        using Args = std::tuple<A...>;                                         \
        static constexpr bool IsStatic = false;                                \
    };                                                                         \
    template <class R, class B, class... A>                                   \
    struct TFnTraits<R (B::*)(A...) CV noexcept> : TFnTraits<R (B::*)(A...) CV> {};
QMT_FN_TRAITS()
QMT_FN_TRAITS(const)
#undef QMT_FN_TRAITS
template <class R, class... A>
struct TFnTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr bool IsStatic = true;
};
template <class R, class... A>
struct TFnTraits<R (*)(A...) noexcept> : TFnTraits<R (*)(A...)> {};

template <class A>
using Stored = std::remove_cvref_t<A>;
template <class A>
constexpr bool IsVarParam = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class A>
TParamInfo ParamOf(const UString& name) {
    TParamInfo p;
    p.Name = name;
    p.ParamType = &TypeInfo<Stored<A>>();
    if (IsVarParam<A>) p.Flags.Include(pfVar);
    if (std::is_const_v<std::remove_reference_t<A>> && std::is_reference_v<A>) p.Flags.Include(pfConst);
    return p;
}

UString ParamName(std::initializer_list<const char*> names, size_t i);

template <class... A, size_t... I>
std::vector<TParamInfo> ParamsOf([[maybe_unused]] std::initializer_list<const char*> names, std::index_sequence<I...>) {
    return {ParamOf<A>(ParamName(names, I))...};
}
template <class Tuple>
struct TParamList;
template <class... A>
struct TParamList<std::tuple<A...>> {
    static std::vector<TParamInfo> Make(std::initializer_list<const char*> names) {
        return ParamsOf<A...>(names, std::index_sequence_for<A...>{});
    }
};

// Converts the arguments, calls, writes var parameters back, converts the result.
template <class R, class... A, class Call, size_t... I>
Variant CallWithArgs(std::span<Variant> args, Call&& call, std::index_sequence<I...>) {
    std::tuple<Stored<A>...> vals{FromVariant<Stored<A>>(args[I])...};
    auto writeBack = [&] {
        ((IsVarParam<A> ? void(args[I] = ToVariant(std::get<I>(vals))) : void()), ...);
    };
    if constexpr (std::is_void_v<R>) {
        call(std::get<I>(vals)...);
        writeBack();
        return Variant();
    } else {
        Variant r = ToVariant<Stored<R>>(call(std::get<I>(vals)...));
        writeBack();
        return r;
    }
}

// The same for a result without a Variant form, given as a typed value.
template <class R, class... A, class Call, size_t... I>
TValue CallWithArgsValue([[maybe_unused]] std::span<Variant> args, Call&& call, std::index_sequence<I...>) {
    std::tuple<Stored<A>...> vals{FromVariant<Stored<A>>(args[I])...};
    TValue r = TValue::From<Stored<R>>(call(std::get<I>(vals)...));
    ((IsVarParam<A> ? void(args[I] = ToVariant(std::get<I>(vals))) : void()), ...);
    return r;
}

template <class R>
concept HasVariantForm = std::is_void_v<R> || requires(const Stored<R>& v) { ToVariant<Stored<R>>(v); };

template <class R, class Tuple>
struct TCaller;
template <class R, class... A>
struct TCaller<R, std::tuple<A...>> {
    template <class Call>
    static Variant Run(std::span<Variant> args, Call&& call) {
        return CallWithArgs<R, A...>(args, std::forward<Call>(call), std::index_sequence_for<A...>{});
    }
    template <class Call>
    static TValue RunValue(std::span<Variant> args, Call&& call) {
        return CallWithArgsValue<R, A...>(args, std::forward<Call>(call), std::index_sequence_for<A...>{});
    }
};

}  // namespace typinfo_detail

// Marks the last indexed property of a class entry as its default.
void SetDefaultIndexedProperty(TClassTypeInfo& info);

// Registers the members of class C (derived from TObject), section by section:
// members take the visibility of the last Published() or Public() call.
template <class C>
class TClassRegistrar {
public:
    explicit TClassRegistrar(TClassTypeInfo& info) : FInfo(info) {}
    TClassRegistrar& Published() {
        FVisibility = mvPublished;
        return *this;
    }
    TClassRegistrar& Public() {
        FVisibility = mvPublic;
        return *this;
    }

    // A plain property read through getter (a const member function, a data
    // member or a callable taking C*) and, when given, written through setter
    // (a member function taking the value, a data member, or a callable).
    template <class G>
    TClassRegistrar& Property(const char* name, G getter) {
        return AddProperty<G, std::nullptr_t>(name, getter, nullptr);
    }
    template <class G, class S>
    TClassRegistrar& Property(const char* name, G getter, S setter) {
        return AddProperty<G, S>(name, getter, setter);
    }
    // A property with a setter only (a member function taking the value).
    template <class S>
    TClassRegistrar& WriteOnlyProperty(const char* name, S setter) {
        using V = typinfo_detail::Stored<std::tuple_element_t<0, typename typinfo_detail::TFnTraits<S>::Args>>;
        TPropInfo p = Base<V>(name);
        p.Setter = MakeSetter<V>(setter, p.Name);
        FLast = &FInfo.AddProperty(std::move(p));
        return *this;
    }
    // An indexed property: getter(index) and setter(index, value), member functions.
    template <class G>
    TClassRegistrar& IndexedProperty(const char* name, G getter) {
        return AddIndexed<G, std::nullptr_t>(name, getter, nullptr);
    }
    template <class G, class S>
    TClassRegistrar& IndexedProperty(const char* name, G getter, S setter) {
        return AddIndexed<G, S>(name, getter, setter);
    }
    // Makes the indexed property registered last the class's default one.
    TClassRegistrar& Default();
    // Gives the double-valued property or field registered last a date type
    // (DateTimeTypeInfo(), DateTypeInfo(), TimeTypeInfo()).
    TClassRegistrar& TypedAs(const TTypeInfo& dateType) {
        if (!FLast || FLast->Type != &TypeInfo<double>()) throw EPropertyError("Only Double members take a date type");
        SetDateMemberType(*FLast, dateType);
        return *this;
    }

    template <class F, class B>
    TClassRegistrar& Field(const char* name, F B::*field) {
        using V = std::remove_cv_t<F>;
        TFieldInfo f;
        f.Name = Latin1ToUString(name);
        f.Type = &TypeInfo<V>();
        f.Visibility = FVisibility;
        f.Parent = FInfo.ClassType();
        UString n = f.Name;
        f.ValueGetter = [field, n](TObject* o) { return TValue::From<V>(Self(o, n)->*field); };
        if constexpr (requires(const V& v) { ToVariant<V>(v); }) {
            f.Getter = [field, n](TObject* o) { return ToVariant<V>(Self(o, n)->*field); };
            if constexpr (!std::is_const_v<F>)
                f.Setter = [field, n](TObject* o, const Variant& v) { Self(o, n)->*field = FromVariant<V>(v); };
        }
        FLast = &FInfo.AddField(std::move(f));
        return *this;
    }

    // A method (member function pointer). Overloads: name the signature,
    // Method<int32_t(int32_t)>("Add", &C::Add). Parameters get the given names.
    template <class M>
        requires std::is_member_function_pointer_v<M>
    TClassRegistrar& Method(const char* name, M method, std::initializer_list<const char*> paramNames = {}) {
        using T = typinfo_detail::TFnTraits<M>;
        using R = typename T::Result;
        TMethodInfo m = MethodBase<R>(name, std::is_void_v<R> ? mkProcedure : mkFunction, paramNames,
                                      typinfo_detail::TParamList<typename T::Args>::Make(paramNames));
        UString n = m.Name;
        if constexpr (typinfo_detail::HasVariantForm<R>) {
            m.Invoker = [method, n](TObject* o, std::span<Variant> args) {
                C* self = Self(o, n);
                return typinfo_detail::TCaller<R, typename T::Args>::Run(
                    args, [&](auto&&... a) -> decltype(auto) { return (self->*method)(std::forward<decltype(a)>(a)...); });
            };
        } else {
            m.Invoker = [](TObject*, std::span<Variant>) -> Variant { typinfo_detail::InvalidClassCast(); };
            m.ValueInvoker = [method, n](TObject* o, std::span<Variant> args) {
                C* self = Self(o, n);
                return typinfo_detail::TCaller<R, typename T::Args>::RunValue(
                    args, [&](auto&&... a) -> decltype(auto) { return (self->*method)(std::forward<decltype(a)>(a)...); });
            };
        }
        FInfo.AddMethod(std::move(m));
        return *this;
    }
    template <class Sig>
        requires std::is_function_v<Sig>
    TClassRegistrar& Method(const char* name, Sig C::*method, std::initializer_list<const char*> paramNames = {}) {
        return Method<Sig C::*>(name, method, paramNames);
    }
    // A method written as a function of the instance, for members whose
    // parameters have no Variant form (string views) or that need a check
    // before scripts may call them:
    // Method("Has", +[](TFoo* f, const UString& n) { return f->Has(n); }, {"Name"}).
    template <class R, class... A>
    TClassRegistrar& Method(const char* name, R (*fn)(C*, A...), std::initializer_list<const char*> paramNames = {}) {
        TMethodInfo m = MethodBase<R>(name, std::is_void_v<R> ? mkProcedure : mkFunction, paramNames,
                                      typinfo_detail::TParamList<std::tuple<A...>>::Make(paramNames));
        UString n = m.Name;
        m.Invoker = [fn, n](TObject* o, std::span<Variant> args) {
            C* self = Self(o, n);
            return typinfo_detail::TCaller<R, std::tuple<A...>>::Run(
                args, [&](auto&&... a) -> decltype(auto) { return fn(self, std::forward<decltype(a)>(a)...); });
        };
        FInfo.AddMethod(std::move(m));
        return *this;
    }
    // A class method (a static member function); called without an instance.
    template <class R, class... A>
    TClassRegistrar& ClassMethod(const char* name, R (*fn)(A...), std::initializer_list<const char*> paramNames = {}) {
        TMethodInfo m = MethodBase<R>(name, std::is_void_v<R> ? mkClassProcedure : mkClassFunction, paramNames,
                                      typinfo_detail::TParamList<std::tuple<A...>>::Make(paramNames));
        m.Invoker = [fn](TObject*, std::span<Variant> args) {
            return typinfo_detail::TCaller<R, std::tuple<A...>>::Run(
                args, [&](auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); });
        };
        FInfo.AddMethod(std::move(m));
        return *this;
    }
    // A constructor C(A...): the new object (after AfterConstruction) as an object value.
    template <class... A>
    TClassRegistrar& Constructor(const char* name = "Create", std::initializer_list<const char*> paramNames = {}) {
        TMethodInfo m = MethodBase<C*>(name, mkConstructor, paramNames,
                                       typinfo_detail::TParamList<std::tuple<A...>>::Make(paramNames));
        m.Invoker = [](TObject*, std::span<Variant> args) {
            return typinfo_detail::TCaller<C*, std::tuple<A...>>::Run(args, [&](auto&&... a) {
                C* obj = new C(std::forward<decltype(a)>(a)...);
                obj->AfterConstruction();
                return obj;
            });
        };
        FInfo.AddMethod(std::move(m));
        return *this;
    }

private:
    static C* Self(TObject* o, const UString& member) { return typinfo_detail::Instance<C>(o, member); }

    template <class V>
    TPropInfo Base(const char* name) {
        TPropInfo p;
        p.Name = Latin1ToUString(name);
        p.Type = &TypeInfo<V>();
        p.Visibility = FVisibility;
        p.Parent = FInfo.ClassType();
        return p;
    }

    template <class V, class S>
    static std::function<void(TObject*, const Variant&)> MakeSetter(S setter, const UString& n) {
        return [setter, n](TObject* o, const Variant& v) {
            C* self = Self(o, n);
            if constexpr (std::is_member_object_pointer_v<S>)
                std::invoke(setter, self) = FromVariant<V>(v);
            else
                std::invoke(setter, self, FromVariant<V>(v));
        };
    }

    template <class G, class S>
    TClassRegistrar& AddProperty(const char* name, G getter, S setter) {
        using V = std::remove_cvref_t<std::invoke_result_t<G, C*>>;
        TPropInfo p = Base<V>(name);
        UString n = p.Name;
        p.ValueGetter = [getter, n](TObject* o) { return TValue::From<V>(std::invoke(getter, Self(o, n))); };
        if constexpr (requires(const V& v) { ToVariant<V>(v); }) {
            p.Getter = [getter, n](TObject* o) { return ToVariant<V>(std::invoke(getter, Self(o, n))); };
            if constexpr (!std::is_same_v<S, std::nullptr_t>) p.Setter = MakeSetter<V>(setter, n);
        } else if constexpr (IsEventType<V> && !std::is_same_v<S, std::nullptr_t>) {
            p.ValueSetter = [setter, n](TObject* o, const TValue& v) {
                V handler = v.IsEmpty() ? V() : v.As<V>();
                if constexpr (std::is_member_object_pointer_v<S>)
                    std::invoke(setter, Self(o, n)) = std::move(handler);
                else
                    std::invoke(setter, Self(o, n), std::move(handler));
            };
        }
        FLast = &FInfo.AddProperty(std::move(p));
        return *this;
    }

    template <class G, class S>
    TClassRegistrar& AddIndexed(const char* name, G getter, S setter) {
        using T = typinfo_detail::TFnTraits<G>;
        using I = typinfo_detail::Stored<std::tuple_element_t<0, typename T::Args>>;
        using V = std::remove_cvref_t<typename T::Result>;
        TPropInfo p = Base<V>(name);
        p.IndexType = &TypeInfo<I>();
        UString n = p.Name;
        p.IndexedGetter = [getter, n](TObject* o, const Variant& index) {
            return ToVariant<V>(std::invoke(getter, Self(o, n), FromVariant<I>(index)));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            p.IndexedSetter = [setter, n](TObject* o, const Variant& index, const Variant& v) {
                std::invoke(setter, Self(o, n), FromVariant<I>(index), FromVariant<V>(v));
            };
        FInfo.AddProperty(std::move(p));
        FLast = nullptr;
        return *this;
    }

    template <class R>
    TMethodInfo MethodBase(const char* name, TMethodKind kind, std::initializer_list<const char*>,
                           std::vector<TParamInfo> params) {
        TMethodInfo m;
        m.Name = Latin1ToUString(name);
        m.Kind = kind;
        m.Visibility = FVisibility;
        m.Parent = FInfo.ClassType();
        m.Params = std::move(params);
        if constexpr (!std::is_void_v<R>) m.ResultType = &TypeInfo<typinfo_detail::Stored<R>>();
        return m;
    }

    TClassTypeInfo& FInfo;
    TMemberVisibility FVisibility = mvPublic;
    TDataMemberInfo* FLast = nullptr;  // the plain property or field registered last
};

template <class C>
TClassRegistrar<C>& TClassRegistrar<C>::Default() {
    SetDefaultIndexedProperty(FInfo);
    return *this;
}

// Starts (or restarts) the registration of class C; call from unit start-up.
template <class C>
TClassRegistrar<C> RegisterClassType() {
    static_assert(std::is_base_of_v<TObject, C>, "registered classes derive from TObject");
    return TClassRegistrar<C>(RegisterClassInfo(C::StaticClass()));
}

// Registers the fields of record type R (declared with QMT_RECORD_TYPE).
template <class R>
class TRecordRegistrar {
public:
    explicit TRecordRegistrar(TRecordInfo& info) : FInfo(info) {}
    template <class F>
    TRecordRegistrar& Field(const char* name, F R::*field) {
        TRecordFieldInfo f;
        f.Name = Latin1ToUString(name);
        f.FieldType = &TypeInfo<std::remove_cv_t<F>>();
        f.Address = [field](void* r) -> void* { return const_cast<std::remove_cv_t<F>*>(&(static_cast<R*>(r)->*field)); };
        FInfo.Fields.push_back(std::move(f));
        return *this;
    }

private:
    TRecordInfo& FInfo;
};

template <class R>
TRecordRegistrar<R> RegisterRecordType() {
    const TTypeInfo& t = TypeInfo<R>();
    t.Record->Fields.clear();
    RegisterTypeInfo(t);
    return TRecordRegistrar<R>(*t.Record);
}

// Registers named types for FindTypeInfo (enumerations and sets need no class).
template <class T>
void RegisterType() {
    RegisterTypeInfo(TypeInfo<T>());
}

}  // namespace qmt::rtl

// Beside a record type: makes it known to the type information (its fields are
// registered with RegisterRecordType<R>() at unit start-up).
#define QMT_RECORD_TYPE(R)                                                                     \
    inline const ::qmt::rtl::TTypeInfo& TypeInfoOf(R*) {                                       \
        static const ::qmt::rtl::TTypeInfo info = ::qmt::rtl::typinfo_detail::MakeRecordTypeInfo<R>(#R); \
        return info;                                                                           \
    }
