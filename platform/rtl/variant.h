// Variant: the one dynamically typed value of the library. Type codes,
// conversions and operators follow Delphi's Variant rules; two codes of our
// own carry an object reference (varObject) and an integer range (varRange).
#pragma once
#include <compare>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "exceptions.h"
#include "ustring.h"

namespace qmt::rtl {

class TObject;

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varObject = 0x0016;  // a TObject* (nil allowed)
constexpr TVarType varRange = 0x0017;   // an integer range low..high
constexpr TVarType varString = 0x0100;  // AnsiString: bytes in the ANSI code page
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// Variant errors, as Delphi names them.
QMT_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
QMT_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
QMT_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
QMT_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
QMT_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError);
QMT_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);

// Delphi's Currency: a fixed-point number with four decimals.
struct Currency {
    int64_t Scaled = 0;  // value * 10000
    static constexpr int64_t Scale = 10000;
    static Currency FromScaled(int64_t v) { return Currency{v}; }
    // Rounds halves to even, saturating at the range ends.
    static Currency FromDouble(double v);
    double ToDouble() const { return static_cast<double>(Scaled) / Scale; }
    friend bool operator==(Currency a, Currency b) = default;
    friend auto operator<=>(Currency a, Currency b) = default;
};
// Up to four decimals, trailing zeros dropped ("1.5", "-2", "0.0001").
UString CurrToStr(Currency c);

enum TVariantRelationship : uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
public:
    Variant() noexcept : FType(varEmpty), FInt(0) {}
    Variant(bool v) noexcept : FType(varBoolean), FBool(v) {}
    // Integers take the code of their C++ type (int32_t: varInteger, uint8_t: varByte, ...).
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
                 !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>)
    Variant(T v) noexcept {
        if constexpr (std::is_signed_v<T>) {
            FType = sizeof(T) == 1 ? varShortInt : sizeof(T) == 2 ? varSmallint : sizeof(T) == 4 ? varInteger : varInt64;
            FInt = static_cast<int64_t>(v);
        } else if constexpr (sizeof(T) == 8) {
            FType = varUInt64;
            FUInt = v;
        } else {
            FType = sizeof(T) == 1 ? varByte : sizeof(T) == 2 ? varWord : varLongWord;
            FInt = static_cast<int64_t>(v);
        }
    }
    Variant(float v) noexcept : FType(varSingle), FSingle(v) {}
    Variant(double v) noexcept : FType(varDouble), FDouble(v) {}
    Variant(long double v) noexcept : FType(varDouble), FDouble(static_cast<double>(v)) {}
    Variant(Currency v) noexcept : FType(varCurrency), FInt(v.Scaled) {}
    // A character is a one-character string, as in Delphi.
    Variant(char16_t c) : FType(varUString), FUStr(1, c) {}
    Variant(UString s) : FType(varUString), FUStr(std::move(s)) {}
    Variant(UStringView s) : FType(varUString), FUStr(s) {}
    Variant(const char16_t* s) : FType(varUString), FUStr(s ? s : u"") {}
    // UTF-8 text (source literals).
    Variant(const char* utf8);
    Variant(TObject* obj) noexcept : FType(varObject), FObject(obj) {}
    // Values without a string or array copy their payload inline; the rest
    // go through the general routines.
    Variant(const Variant& o) : FType(o.FType), FUInt(o.FUInt) {
        if (o.HoldsResource()) CopyConstruct(o);
    }
    Variant(Variant&& o) noexcept : FType(o.FType), FUInt(o.FUInt) {
        if (o.HoldsResource()) MoveConstruct(o);
    }
    Variant& operator=(const Variant& o) {
        if (HoldsResource() || o.HoldsResource()) return Assign(o);
        FType = o.FType;
        FUInt = o.FUInt;
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (HoldsResource() || o.HoldsResource()) return MoveAssign(std::move(o));
        FType = o.FType;
        FUInt = o.FUInt;
        return *this;
    }
    ~Variant() {
        if (HoldsResource()) Clear();
    }

    static Variant Null() noexcept {
        Variant v;
        v.FType = varNull;
        return v;
    }
    static Variant FromDateTime(double dateTime) noexcept {
        Variant v;
        v.FType = varDate;
        v.FDouble = dateTime;
        return v;
    }
    // AnsiString bytes (ANSI code page).
    static Variant FromAnsiString(std::string bytes);
    static Variant FromOleStr(UString s);
    static Variant Range(int32_t low, int32_t high) noexcept;

    TVarType VarType() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == varEmpty; }
    bool IsNull() const noexcept { return FType == varNull; }
    bool IsArray() const noexcept { return (FType & varArray) != 0; }
    void Clear() noexcept;

    // Conversions by Delphi's rules. Null (and anything that does not
    // convert) raises EVariantTypeCastError "Could not convert variant of
    // type (%s) into type (%s)"; Empty gives 0, False or ''.
    int32_t AsInteger() const;  // floats round halves to even; wider integers keep their low 32 bits
    int64_t AsInt64() const;
    uint64_t AsUInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    double AsDateTime() const;
    bool AsBoolean() const;  // numbers: non-zero; texts "True"/"False" or a number
    UString AsString() const;  // Booleans "True"/"False", floats FloatToStr, dates DateTimeToStr
    std::string AsAnsiString() const;
    // varObject's reference; Empty and Null give nil; anything else raises.
    TObject* AsObject() const;
    // The value converted to another code (Delphi's VarAsType).
    Variant AsType(TVarType type) const;

    // The fast path of evaluators: an Integer, Double or Boolean written over the
    // value in place, and the payload of one read back without conversion
    // (the value must be of the type asked for).
    [[gnu::always_inline]] void SetInteger(int32_t v) noexcept {
        if (HoldsResource()) Clear();
        FType = varInteger;
        FInt = v;
    }
    [[gnu::always_inline]] void SetDouble(double v) noexcept {
        if (HoldsResource()) Clear();
        FType = varDouble;
        FDouble = v;
    }
    [[gnu::always_inline]] void SetBoolean(bool v) noexcept {
        if (HoldsResource()) Clear();
        FType = varBoolean;
        FInt = 0;
        FBool = v;
    }
    int32_t IntegerValue() const noexcept { return static_cast<int32_t>(FInt); }
    double DoubleValue() const noexcept { return FDouble; }
    bool BooleanValue() const noexcept { return FBool; }
    // The text of a UnicodeString value, read and appended to in place.
    const UString& UStringValue() const noexcept { return FUStr; }
    void AppendString(UStringView s) { FUStr.append(s); }

    // varRange bounds.
    int32_t RangeLow() const;
    int32_t RangeHigh() const;

    // Arrays. Dimensions count from 1. Elements of a typed array are converted
    // to its element type when stored; indexes out of bounds raise
    // EVariantBadIndexError.
    int32_t ArrayDimCount() const;
    int32_t ArrayLowBound(int32_t dim = 1) const;
    int32_t ArrayHighBound(int32_t dim = 1) const;
    const Variant& Element(int32_t index) const;
    const Variant& Element(std::span<const int32_t> indexes) const;
    void PutElement(int32_t index, const Variant& value);
    void PutElement(std::span<const int32_t> indexes, const Variant& value);
    // A new high bound of the last dimension; kept elements keep their values.
    void ArrayRedim(int32_t highBound);
    // Elements in storage order (the first index varies fastest).
    std::span<const Variant> ArrayElements() const;

private:
    friend Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
    friend Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
    struct TArrayData;
    void CopyFrom(const Variant& o);
    void MoveFrom(Variant& o) noexcept;
    void CopyConstruct(const Variant& o);
    void MoveConstruct(Variant& o) noexcept;
    Variant& Assign(const Variant& o);
    Variant& MoveAssign(Variant&& o) noexcept;
    size_t FlatIndex(std::span<const int32_t> indexes) const;
    [[noreturn]] void CastError(TVarType to) const;
    bool HoldsResource() const noexcept {
        // Below varString only OleStr owns data: scalars, the common case, take one test.
        if (FType < varString) return FType == varOleStr;
        return FType == varUString || FType == varString || (FType & varArray) != 0;
    }

    TVarType FType;
    union {
        int64_t FInt;  // every integer code but UInt64, Currency (scaled), Range (low << 32 | high)
        uint64_t FUInt;
        double FDouble;  // Double and Date
        float FSingle;
        bool FBool;
        TObject* FObject;
        UString FUStr;  // UString and OleStr
        std::string FAStr;
        TArrayData* FArray;
    };
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }

inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsClear(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
bool VarIsType(const Variant& v, TVarType type);
bool VarIsOrdinal(const Variant& v);  // integers and Booleans
bool VarIsFloat(const Variant& v);    // Single, Double, Currency
bool VarIsNumeric(const Variant& v);  // ordinal or float
bool VarIsStr(const Variant& v);      // OleStr, String, UString
// Text of a value; Null gives ''.
UString VarToStr(const Variant& v);
UString VarToStrDef(const Variant& v, const UString& def);
// "Integer", "UnicodeString", "Array Variant", ...
UString VarTypeAsText(TVarType type);
inline Variant VarAsType(const Variant& v, TVarType type) { return v.AsType(type); }
inline Variant VarFromDateTime(double dateTime) { return Variant::FromDateTime(dateTime); }

// Arrays: bounds are low/high pairs, one pair per dimension.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
// A one-dimensional Variant array 0..n-1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(std::span<const Variant> values);
inline int32_t VarArrayDimCount(const Variant& v) { return v.ArrayDimCount(); }
inline int32_t VarArrayLowBound(const Variant& v, int32_t dim) { return v.ArrayLowBound(dim); }
inline int32_t VarArrayHighBound(const Variant& v, int32_t dim) { return v.ArrayHighBound(dim); }
inline void VarArrayRedim(Variant& v, int32_t highBound) { v.ArrayRedim(highBound); }
inline Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indexes) {
    return v.Element(std::span<const int32_t>(indexes.begin(), indexes.size()));
}
inline void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indexes) {
    v.PutElement(std::span<const int32_t>(indexes.begin(), indexes.size()), value);
}

// Comparison: strings by ordinal order (case kept), numbers by value, a string
// against a number as numbers. Null equals Null and is less than any other
// value; objects compare for equality only (vrNotEqual otherwise).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
inline bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// Arithmetic: Null in gives Null out; Empty counts as 0 (or '' for +).
// '+' joins two strings, otherwise adds numbers (a string operand is read as a
// number). Integer results that leave the Integer range become Int64, and
// Int64 results that leave the Int64 range become Double.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);  // always real
Variant IntDiv(const Variant& a, const Variant& b);      // Delphi div
Variant operator%(const Variant& a, const Variant& b);  // Delphi mod
// Logical on two Booleans, bitwise on integers.
Variant operator&(const Variant& a, const Variant& b);
Variant operator|(const Variant& a, const Variant& b);
Variant operator^(const Variant& a, const Variant& b);
Variant operator<<(const Variant& a, const Variant& b);
Variant operator>>(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
Variant operator!(const Variant& a);  // Delphi not: logical on Booleans, bitwise on integers
inline Variant operator~(const Variant& a) { return !a; }

}  // namespace qmt::rtl
