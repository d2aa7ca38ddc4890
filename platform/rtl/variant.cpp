/*
 * Implements a tagged value: FType names the live payload, and the conversions, arrays, operators
 * and comparisons here dispatch on it. String, array and scalar payloads share storage, so a
 * target must be emptied before CopyFrom or MoveFrom builds a new payload in it. Arithmetic sorts
 * its operands into number classes, picks exact integer, currency or floating-point work from
 * them, and reads the values through the As... conversions. A failed conversion throws through
 * CastError; several callers catch that and throw again, naming the type they were asked for.
 * Arrays keep their elements in one flat list that FlatIndex addresses.
 */
#include "variant.h"
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include "codepages.h"
#include "dates.h"
#include "format.h"
#include "rtlmath.h"

namespace qmt::rtl {

// ---------------------------------------------------------------- text forms

namespace {

// Gives nullptr for a code without a name. IsValidElementType relies on this too, so adding a name
// here also admits that type as an array element unless it is excluded there.
const char* BaseTypeName(TVarType t) {
    switch (t) {
        case varEmpty: return "Empty";
        case varNull: return "Null";
        case varSmallint: return "SmallInt";
        case varInteger: return "Integer";
        case varSingle: return "Single";
        case varDouble: return "Double";
        case varCurrency: return "Currency";
        case varDate: return "Date";
        case varOleStr: return "OleStr";
        case 0x0009: return "Dispatch";
        case 0x000A: return "Error";
        case varBoolean: return "Boolean";
        case varVariant: return "Variant";
        case 0x000D: return "Unknown";
        case 0x000E: return "Decimal";
        case varShortInt: return "ShortInt";
        case varByte: return "Byte";
        case varWord: return "Word";
        case varLongWord: return "LongWord";
        case varInt64: return "Int64";
        case varUInt64: return "UInt64";
        case varObject: return "Object";
        case varRange: return "Range";
        case varString: return "String";
        case 0x0101: return "Any";
        case varUString: return "UnicodeString";
        default: return nullptr;
    }
}

const UChar* BoolText(bool b) { return b ? u"True" : u"False"; }

// Codes whose value is read from the signed FInt. Byte, Word and LongWord belong here because
// their ranges fit in it; UInt64 does not and is read from FUInt.
bool IsSignedIntCode(TVarType t) {
    switch (t) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
            return true;
        default:
            return false;
    }
}
bool IsStrCode(TVarType t) { return t == varUString || t == varOleStr || t == varString; }

}  // namespace

// Writes the flag words first, then the base name, so varArray | varInteger reads "Array Integer".
// A base code without a name falls back to a dollar sign and hex digits.
UString VarTypeAsText(TVarType type) {
    UString r;
    if (type & 0x4000) r += u"ByRef ";
    if (type & varArray) r += u"Array ";
    TVarType base = type & varTypeMask;
    if (const char* n = BaseTypeName(base))
        r += Latin1ToUString(n);
    else {
        r += u'$';
        r += IntToHex(base, 4);
    }
    return r;
}

// Scaled holds the amount times Scale, so 1.25 becomes 12500. There is no range check here;
// AsCurrency rejects NaN and oversized values before it calls this.
Currency Currency::FromDouble(double v) {
    return Currency{Round(v * static_cast<double>(Scale))};
}

// Example: Scaled = -10500 has magnitude 10500, giving whole part 1 and frac 500. Adding Scale
// makes 10500, dropping the first digit leaves "0500", and trimming zeros leaves "05", so the text
// is "-1.05". A whole amount gets no decimal point.
UString CurrToStr(Currency c) {
    // The negation is done unsigned because INT64_MIN has no positive counterpart in int64_t; here
    // it correctly yields 2^63.
    uint64_t mag = c.Scaled < 0 ? 0 - static_cast<uint64_t>(c.Scaled) : static_cast<uint64_t>(c.Scaled);
    UString r = c.Scaled < 0 ? u"-" : u"";
    r += UIntToStr(mag / Currency::Scale);
    uint64_t frac = mag % Currency::Scale;
    if (frac) {
        UString f = UIntToStr(frac + Currency::Scale).substr(1);  // four digits with leading zeros
        while (!f.empty() && f.back() == u'0') f.pop_back();
        r += u'.';
        r += f;
    }
    return r;
}

// ---------------------------------------------------------------- storage

struct Variant::TArrayData {
    // High may be low - 1, which makes a dimension of length zero.
    std::vector<std::pair<int32_t, int32_t>> Bounds;  // low, high per dimension
    // PutElement converts each value to this type; varVariant means values are stored as they
    // come.
    TVarType ElementType = varVariant;
    // Flat storage with the first index varying fastest. Its size must equal the product of the
    // dimension lengths, since FlatIndex checks indexes against Bounds and not against this size.
    std::vector<Variant> Items;
};

// A null pointer counts as empty text.
Variant::Variant(const char* utf8) : FType(varUString), FUStr(Utf8ToUtf16(utf8 ? utf8 : "")) {}

// A new Variant has no live string, so the text is built in place with placement new; assigning to
// FAStr would use an object that does not exist yet.
Variant Variant::FromAnsiString(std::string bytes) {
    Variant v;
    v.FType = varString;
    new (&v.FAStr) std::string(std::move(bytes));
    return v;
}

// Both UString codes keep their text in FUStr, so changing the tag after construction is enough.
Variant Variant::FromOleStr(UString s) {
    Variant v(std::move(s));
    v.FType = varOleStr;
    return v;
}

// Packs low into the upper and high into the lower 32 bits. The casts through uint32_t stop a
// negative high from sign-extending over low: low 1 and high -1 give 0x00000001FFFFFFFF.
Variant Variant::Range(int32_t low, int32_t high) noexcept {
    Variant v;
    v.FType = varRange;
    v.FUInt = (static_cast<uint64_t>(static_cast<uint32_t>(low)) << 32) | static_cast<uint32_t>(high);
    return v;
}

// Undoes the packing of Range; going back through uint32_t to int32_t restores a negative bound.
int32_t Variant::RangeLow() const {
    if (FType != varRange) CastError(varRange);
    return static_cast<int32_t>(static_cast<uint32_t>(FUInt >> 32));
}
int32_t Variant::RangeHigh() const {
    if (FType != varRange) CastError(varRange);
    return static_cast<int32_t>(static_cast<uint32_t>(FUInt));
}

// Runs the destructor by hand because the compiler cannot know which member is live. An object
// pointer is dropped without being freed: the variant does not own it.
void Variant::Clear() noexcept {
    if (FType == varUString || FType == varOleStr)
        FUStr.~UString();
    else if (FType == varString)
        FAStr.~basic_string();
    else if (FType & varArray)
        delete FArray;
    // With the tag back at varEmpty, a second Clear finds nothing to destroy.
    FType = varEmpty;
    FInt = 0;
}

// Expects a target without a live payload, since it builds over the storage and destroys nothing.
// Scalars of whatever type travel as the raw bits of FUInt.
void Variant::CopyFrom(const Variant& o) {
    if (o.FType == varUString || o.FType == varOleStr)
        new (&FUStr) UString(o.FUStr);
    else if (o.FType == varString)
        new (&FAStr) std::string(o.FAStr);
    else if (o.FType & varArray)
        FArray = new TArrayData(*o.FArray);  // arrays copy by value, as in Delphi
    else
        FUInt = o.FUInt;
    // The tag is set last: if copying a string or array throws, it never names a payload that was
    // not built.
    FType = o.FType;
}

// Like CopyFrom, this needs an empty target. A moved-from string stays alive under its old tag in
// the source, whose own Clear still has to destroy it; an array pointer changes hands instead.
void Variant::MoveFrom(Variant& o) noexcept {
    FType = o.FType;
    if (o.FType == varUString || o.FType == varOleStr)
        new (&FUStr) UString(std::move(o.FUStr));
    else if (o.FType == varString)
        new (&FAStr) std::string(std::move(o.FAStr));
    else if (o.FType & varArray) {
        FArray = o.FArray;
        o.FType = varEmpty;  // the array has one owner
        o.FInt = 0;
    } else
        FUInt = o.FUInt;
}

// Meant for storage that holds nothing yet. Used on a live variant it would leak the string or
// array, because the tag is overwritten without a Clear.
void Variant::CopyConstruct(const Variant& o) {
    FType = varEmpty;
    FInt = 0;
    CopyFrom(o);
}

void Variant::MoveConstruct(Variant& o) noexcept {
    FType = varEmpty;
    FInt = 0;
    MoveFrom(o);
}

Variant& Variant::Assign(const Variant& o) {
    if (this != &o) {
        // Copying before Clear keeps the old value if the copy throws. It also allows o to be an
        // element of this variant's own array, which Clear deletes.
        Variant tmp(o);
        Clear();
        MoveFrom(tmp);
    }
    return *this;
}

Variant& Variant::MoveAssign(Variant&& o) noexcept {
    // Without this test a self-move would destroy the value before moving it.
    if (this != &o) {
        Clear();
        MoveFrom(o);
    }
    return *this;
}

// Does not return; many conversions end on this call without a return statement.
void Variant::CastError(TVarType to) const {
    throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(FType) + u") into type (" +
                                VarTypeAsText(to) + u")");
}

// ---------------------------------------------------------------- conversions

namespace {

// Callers pass both FUStr and FAStr although just one is live. Binding the references reads
// nothing, and the type code then picks the live one. Call it on text variants only.
UString StrOf(const Variant& v, const UString& u, const std::string& a) {
    return v.VarType() == varString ? AnsiToUnicode(a) : u;
}

// Delphi rounds currency to integers half to even, like floats.
int64_t RoundCurrency(int64_t scaled) {
    // Division truncates toward zero, so r carries the sign of scaled. With a Scale of 10000,
    // 25000 gives q = 2 and a tie, and the even 2 stays; 35000 gives q = 3 and a tie, and moves to
    // 4; -35000 moves to -4.
    int64_t q = scaled / Currency::Scale, r = scaled % Currency::Scale;
    int64_t ar = r < 0 ? -r : r;
    if (ar > Currency::Scale / 2 || (ar == Currency::Scale / 2 && (q & 1))) q += r < 0 ? -1 : 1;
    return q;
}

}  // namespace

// Null has no case here, so it reaches the default and throws. The same holds for the other
// numeric conversions.
int64_t Variant::AsInt64() const {
    switch (FType) {
        case varEmpty: return 0;
        case varSingle: return Round(FSingle);
        case varDouble: case varDate: return Round(FDouble);
        case varCurrency: return RoundCurrency(FInt);
        // True is -1, as in OLE and Delphi variants, so its bits are all set when it takes part in
        // bitwise work.
        case varBoolean: return FBool ? -1 : 0;
        // Keeps the bits, so values above INT64_MAX turn negative: 2^64 - 1 reads as -1.
        // IntOperands and its users count on this.
        case varUInt64: return static_cast<int64_t>(FUInt);
        case varUString: case varOleStr: case varString: {
            UString s = StrOf(*this, FUStr, FAStr);
            int64_t i;
            double d;
            // The integer parser goes first because a double cannot hold every integer beyond 2^53
            // exactly.
            if (TryStrToInt64(s, i)) return i;
            if (TryStrToFloat(s, d)) return Round(d);
            if (SameText(s, u"True")) return -1;
            if (SameText(s, u"False")) return 0;
            CastError(varInt64);
        }
        default:
            if (IsSignedIntCode(FType)) return FInt;
            CastError(varInt64);
    }
}

// Floats and text have their own cases, so they are rounded straight to 32 bits instead of being
// cut down from an Int64.
int32_t Variant::AsInteger() const {
    switch (FType) {
        case varSingle: return Round32(FSingle);
        case varDouble: case varDate: return Round32(FDouble);
        case varUString: case varOleStr: case varString: {
            UString s = StrOf(*this, FUStr, FAStr);
            int32_t i;
            double d;
            if (TryStrToInt(s, i)) return i;
            if (TryStrToFloat(s, d)) return Round32(d);
            if (SameText(s, u"True")) return -1;
            if (SameText(s, u"False")) return 0;
            CastError(varInteger);
        }
        case varEmpty: case varCurrency: case varBoolean: case varUInt64:
            // Also keeps the low 32 bits: a UInt64 of 4294967297 becomes 1.
            return static_cast<int32_t>(AsInt64());
        default:
            if (IsSignedIntCode(FType)) return static_cast<int32_t>(FInt);  // keeps the low 32 bits
            CastError(varInteger);
    }
}

uint64_t Variant::AsUInt64() const {
    if (FType == varUInt64) return FUInt;
    if (FType == varSingle || FType == varDouble || FType == varDate) {
        double d = FType == varSingle ? FSingle : FDouble;
        // Values of 2^63 and more do not fit the signed Round, so non-negative ones are rounded as
        // doubles and saturated. Negative ones go through Int64 and wrap: -1.0 becomes 2^64 - 1.
        return d < 0 ? static_cast<uint64_t>(Round(d)) : SaturateCast<uint64_t>(std::nearbyint(d));
    }
    try {
        // The catch below replaces an error that names Int64 with one that names UInt64, the type
        // requested.
        return static_cast<uint64_t>(AsInt64());
    } catch (const EVariantTypeCastError&) {
        CastError(varUInt64);
    }
}

double Variant::AsDouble() const {
    switch (FType) {
        case varEmpty: return 0;
        case varSingle: return FSingle;
        case varDouble: case varDate: return FDouble;
        case varCurrency: return Currency{FInt}.ToDouble();
        case varBoolean: return FBool ? -1 : 0;
        // Magnitudes beyond 2^53 may be rounded to the nearest double, here and for the integer
        // codes below.
        case varUInt64: return static_cast<double>(FUInt);
        case varUString: case varOleStr: case varString: {
            UString s = StrOf(*this, FUStr, FAStr);
            double d;
            int64_t i;
            if (TryStrToFloat(s, d)) return d;
            if (TryStrToInt64(s, i)) return static_cast<double>(i);  // hexadecimal
            if (SameText(s, u"True")) return -1;
            if (SameText(s, u"False")) return 0;
            CastError(varDouble);
        }
        default:
            if (IsSignedIntCode(FType)) return static_cast<double>(FInt);
            CastError(varDouble);
    }
}

Currency Variant::AsCurrency() const {
    // The cast rounds INT64_MAX up to 2^63, so the range test below needs >= and not > to keep the
    // limit itself out.
    constexpr double kMax = static_cast<double>(std::numeric_limits<int64_t>::max()) / Currency::Scale;
    switch (FType) {
        case varCurrency: return Currency{FInt};
        case varEmpty: return Currency{};
        case varBoolean: return Currency{FBool ? -Currency::Scale : 0};
        default: {
            if (IsSignedIntCode(FType)) {
                int64_t r;
                // Integers are scaled exactly, without a detour through double. With a Scale of
                // 10000, 922337203685478 already overflows and throws.
                if (__builtin_mul_overflow(FInt, Currency::Scale, &r)) throw EVariantOverflowError("Variant overflow");
                return Currency{r};
            }
            double d;
            try {
                d = AsDouble();
            } catch (const EVariantTypeCastError&) {
                CastError(varCurrency);
            }
            // NaN needs its own test, because comparing it with kMax is false.
            if (std::isnan(d) || std::fabs(d) >= kMax) throw EVariantOverflowError("Variant overflow");
            return Currency::FromDouble(d);
        }
    }
}

double Variant::AsDateTime() const {
    // Text goes to the date parser and not through AsDouble; other types are taken as a numeric
    // date value.
    if (FType == varUString || FType == varOleStr || FType == varString) {
        double d;
        if (TryStrToDateTime(StrOf(*this, FUStr, FAStr), d)) return d;
        CastError(varDate);
    }
    try {
        return AsDouble();
    } catch (const EVariantTypeCastError&) {
        CastError(varDate);
    }
}

// Nonzero numbers are true, and so is NaN, which compares unequal to 0.
bool Variant::AsBoolean() const {
    switch (FType) {
        case varEmpty: return false;
        case varBoolean: return FBool;
        case varSingle: return FSingle != 0;
        case varDouble: case varDate: return FDouble != 0;
        case varCurrency: return FInt != 0;
        case varUInt64: return FUInt != 0;
        case varUString: case varOleStr: case varString: {
            UString s = StrOf(*this, FUStr, FAStr);
            // The words are compared trimmed, just as IsBoolLike does, so text accepted there
            // converts here without an error.
            if (SameText(Trim(s), u"True")) return true;
            if (SameText(Trim(s), u"False")) return false;
            double d;
            int64_t i;
            if (TryStrToInt64(s, i)) return i != 0;
            if (TryStrToFloat(s, d)) return d != 0;
            CastError(varBoolean);
        }
        default:
            if (IsSignedIntCode(FType)) return FInt != 0;
            CastError(varBoolean);
    }
}

// Null throws here; VarToStr and VarToStrDef test for it first.
UString Variant::AsString() const {
    switch (FType) {
        case varEmpty: return UString();
        case varUString: case varOleStr: return FUStr;
        case varString: return AnsiToUnicode(FAStr);
        case varBoolean: return BoolText(FBool);
        case varSingle: return FloatToStr(FSingle);
        case varDouble: return FloatToStr(FDouble);
        case varDate: return DateTimeToStr(FDouble);
        case varCurrency: return CurrToStr(Currency{FInt});
        case varUInt64: return UIntToStr(FUInt);
        default:
            if (IsSignedIntCode(FType)) return IntToStr(FInt);
            CastError(varUString);
    }
}

std::string Variant::AsAnsiString() const {
    // Returned directly, so the bytes avoid a round trip through UTF-16 that could change
    // characters.
    if (FType == varString) return FAStr;
    try {
        return UnicodeToAnsi(AsString());
    } catch (const EVariantTypeCastError&) {
        CastError(varString);
    }
}

// Both Empty and Null read as a null object. AsType is stricter: it refuses to turn Null into
// varObject.
TObject* Variant::AsObject() const {
    if (FType == varObject) return FObject;
    if (FType == varEmpty || FType == varNull) return nullptr;
    CastError(varObject);
}

Variant Variant::AsType(TVarType type) const {
    // varVariant stands for "as it is", so the value is copied with its own type.
    if (type == FType || type == varVariant) return *this;
    // Null converts to nothing but Null, Empty or varVariant. Without this check the object case
    // below would quietly turn it into a null pointer.
    if (FType == varNull && type != varEmpty) {
        if (type == varNull) return *this;
        CastError(type);
    }
    switch (type) {
        case varEmpty: return Variant();
        case varNull: return Null();
        // The narrow integer types keep the low bits without a range check: 300 converted to Byte
        // gives 44.
        case varSmallint: return Variant(static_cast<int16_t>(AsInteger()));
        case varInteger: return Variant(AsInteger());
        case varSingle: return Variant(static_cast<float>(AsDouble()));
        case varDouble: return Variant(AsDouble());
        case varCurrency: return Variant(AsCurrency());
        case varDate: return FromDateTime(AsDateTime());
        case varOleStr: return FromOleStr(AsString());
        case varBoolean: return Variant(AsBoolean());
        case varShortInt: return Variant(static_cast<int8_t>(AsInteger()));
        case varByte: return Variant(static_cast<uint8_t>(AsInteger()));
        case varWord: return Variant(static_cast<uint16_t>(AsInteger()));
        // Goes through Int64 because the upper half of the LongWord range does not fit AsInteger.
        case varLongWord: return Variant(static_cast<uint32_t>(AsInt64()));
        case varInt64: return Variant(AsInt64());
        case varUInt64: return Variant(AsUInt64());
        case varString: return FromAnsiString(AsAnsiString());
        case varUString: return Variant(AsString());
        case varObject: return Variant(AsObject());
        default: CastError(type);
    }
}

bool VarIsType(const Variant& v, TVarType type) { return v.VarType() == type; }

// Booleans count as ordinal, as in Delphi, and therefore also as numeric.
bool VarIsOrdinal(const Variant& v) {
    TVarType t = v.VarType();
    return IsSignedIntCode(t) || t == varUInt64 || t == varBoolean;
}
// Currency counts as a float type although it is stored as a scaled integer. Dates do not, so
// VarIsNumeric is false for them.
bool VarIsFloat(const Variant& v) {
    TVarType t = v.VarType();
    return t == varSingle || t == varDouble || t == varCurrency;
}
bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsStr(const Variant& v) { return IsStrCode(v.VarType()); }

// Null becomes empty text here, where AsString alone would throw.
UString VarToStr(const Variant& v) { return v.IsNull() ? UString() : v.AsString(); }
UString VarToStrDef(const Variant& v, const UString& def) { return v.IsNull() ? def : v.AsString(); }

// ---------------------------------------------------------------- arrays

namespace {
// Guards against arrays whose size would exhaust memory (bounds come from scripts).
constexpr int64_t kMaxArrayElements = int64_t(1) << 26;

[[noreturn]] void BadIndex() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }
[[noreturn]] void NotAnArray() { throw EVariantInvalidOpError("Variant is not an array"); }

// Empty and Null cannot be element types. The other excluded codes have a name but no case in
// AsType, so InitialElement could not make a starting value. A code with the array flag fails too,
// because it has no name.
bool IsValidElementType(TVarType t) {
    return t == varVariant || (BaseTypeName(t) != nullptr && t != varEmpty && t != varNull && t != varRange &&
                               t != 0x0009 && t != 0x000A && t != 0x000D && t != 0x000E && t != 0x0101);
}

// Starting value of a new element: Empty converted to the element type, so numbers begin at 0,
// booleans at False and texts empty. Elements of a varVariant array stay Empty.
Variant InitialElement(TVarType t) {
    if (t == varVariant) return Variant();
    if (t == varObject) return Variant(static_cast<TObject*>(nullptr));
    return Variant().AsType(t);
}
}  // namespace

// Bounds come as low, high pairs, so 128 numbers mean at most 64 dimensions. {0, 2, 1, 4} makes 3
// x 4 = 12 elements.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType) {
    if (bounds.empty() || bounds.size() % 2 || bounds.size() > 128 || !IsValidElementType(elementType))
        throw EVariantArrayCreateError("Error creating variant or safe array");
    auto data = std::make_unique<Variant::TArrayData>();
    int64_t total = 1;
    for (size_t i = 0; i < bounds.size(); i += 2) {
        // Widened to 64 bits first, because high - low can exceed the int32 range. A length of 0
        // is allowed, and VarArrayOf uses it for an empty list.
        int64_t len = int64_t(bounds[i + 1]) - bounds[i] + 1;
        if (len < 0) throw EVariantArrayCreateError("Error creating variant or safe array");
        total *= len;
        // Testing after every factor keeps the product from overflowing: total is at most 2^26 and
        // len at most 2^32, so the next product stays within 2^58.
        if (total > kMaxArrayElements) throw EVariantArrayCreateError("Error creating variant or safe array");
        data->Bounds.emplace_back(bounds[i], bounds[i + 1]);
    }
    data->ElementType = elementType;
    data->Items.assign(static_cast<size_t>(total), InitialElement(elementType));
    Variant v;
    v.FType = varArray | elementType;
    // Ownership passes to the variant only after the steps that can throw; until then the
    // unique_ptr frees the data.
    v.FArray = data.release();
    return v;
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
    return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}

Variant VarArrayOf(std::span<const Variant> values) {
    int32_t n = static_cast<int32_t>(values.size());
    // An empty list gives bounds 0..-1, an array with one dimension and no elements.
    Variant v = VarArrayCreate({0, n - 1}, varVariant);
    for (int32_t i = 0; i < n; ++i) v.PutElement(i, values[static_cast<size_t>(i)]);
    return v;
}
Variant VarArrayOf(std::initializer_list<Variant> values) {
    return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

int32_t Variant::ArrayDimCount() const {
    return IsArray() ? static_cast<int32_t>(FArray->Bounds.size()) : 0;
}

// Dimensions are counted from 1, so dim 1 reads Bounds[0].
int32_t Variant::ArrayLowBound(int32_t dim) const {
    if (!IsArray()) NotAnArray();
    if (dim < 1 || dim > ArrayDimCount()) BadIndex();
    return FArray->Bounds[static_cast<size_t>(dim - 1)].first;
}

int32_t Variant::ArrayHighBound(int32_t dim) const {
    if (!IsArray()) NotAnArray();
    if (dim < 1 || dim > ArrayDimCount()) BadIndex();
    return FArray->Bounds[static_cast<size_t>(dim - 1)].second;
}

// Sums each index's distance from its low bound times the product of the earlier lengths. With
// bounds 0..2 and 1..4, index (2, 3) gives 2 * 1 + (3 - 1) * 3 = 8. The number of indexes must
// match the number of dimensions.
size_t Variant::FlatIndex(std::span<const int32_t> indexes) const {
    if (!IsArray()) NotAnArray();
    const auto& b = FArray->Bounds;
    if (indexes.size() != b.size()) BadIndex();
    size_t flat = 0, stride = 1;
    for (size_t d = 0; d < b.size(); ++d) {
        if (indexes[d] < b[d].first || indexes[d] > b[d].second) BadIndex();
        flat += static_cast<size_t>(int64_t(indexes[d]) - b[d].first) * stride;
        stride *= static_cast<size_t>(int64_t(b[d].second) - b[d].first + 1);
    }
    return flat;
}

// The reference points into the array's own storage, so clearing, reassigning or resizing the
// array can leave it dangling.
const Variant& Variant::Element(std::span<const int32_t> indexes) const { return FArray->Items[FlatIndex(indexes)]; }
const Variant& Variant::Element(int32_t index) const { return Element(std::span<const int32_t>(&index, 1)); }

void Variant::PutElement(std::span<const int32_t> indexes, const Variant& value) {
    size_t i = FlatIndex(indexes);
    // Conversion comes before the store, so a failure leaves the old element in place. A typed
    // array refuses Null, because AsType throws for it.
    FArray->Items[i] = FArray->ElementType == varVariant ? value : value.AsType(FArray->ElementType);
}
void Variant::PutElement(int32_t index, const Variant& value) { PutElement(std::span<const int32_t>(&index, 1), value); }

// Changes the high bound of the last dimension; its low bound and the other dimensions stay. With
// bounds 0..2 and 1..4, a new high bound of 5 gives len 5 and rest 3: 15 items, the first 12
// untouched.
void Variant::ArrayRedim(int32_t highBound) {
    if (!IsArray()) NotAnArray();
    auto& b = FArray->Bounds;
    int64_t len = int64_t(highBound) - b.back().first + 1;
    int64_t rest = 1;
    for (size_t d = 0; d + 1 < b.size(); ++d) rest *= int64_t(b[d].second) - b[d].first + 1;
    // rest cannot exceed 2^26 because creation checked each partial product, so len * rest fits in
    // 64 bits.
    if (len < 0 || len * rest > kMaxArrayElements) throw EVariantArrayCreateError("Error creating variant or safe array");
    b.back().second = highBound;
    // The first index varies fastest, so the last dimension grows or shrinks at the end.
    FArray->Items.resize(static_cast<size_t>(len * rest), InitialElement(FArray->ElementType));
}

// Elements come in storage order, the first index fastest. The span ends with the array's storage,
// so do not keep it across a resize or assignment.
std::span<const Variant> Variant::ArrayElements() const {
    if (!IsArray()) NotAnArray();
    return FArray->Items;
}

// ---------------------------------------------------------------- operators

namespace {

[[noreturn]] void InvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }

// How an operand takes part in arithmetic.
enum class TNum : uint8_t { Int, Int64, UInt64, Curr, Date, Float };

bool IsStructured(TVarType t) { return (t & varArray) || t == varObject || t == varRange; }

// Callers must deal with Null and structured types first, as the default would class them as
// Float. Empty and Boolean join the small integers as 0 and -1, while LongWord needs Int64 because
// it exceeds the int32 range.
TNum NumClass(const Variant& v) {
    switch (v.VarType()) {
        case varEmpty: case varBoolean: case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
            return TNum::Int;
        case varLongWord: case varInt64: return TNum::Int64;
        case varUInt64: return TNum::UInt64;
        case varCurrency: return TNum::Curr;
        case varDate: return TNum::Date;
        default: return TNum::Float;  // floats and texts read as numbers
    }
}

// 128 bits hold the full ranges of both Int64 and UInt64, so mixed operands can be added or
// compared without wrapping.
__int128 Wide(const Variant& v) {
    return v.VarType() == varUInt64 ? static_cast<__int128>(v.AsUInt64()) : static_cast<__int128>(v.AsInt64());
}

// An exact integer result in the narrowest code the operands allow.
Variant IntResult(__int128 r, TNum ca, TNum cb, bool& fits) {
    fits = true;
    // Two small operands may still outgrow int32: 2147483647 + 1 skips this line and becomes an
    // Int64.
    if (ca == TNum::Int && cb == TNum::Int && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
    // UInt64 is kept only for results above INT64_MAX; a UInt64 5 plus 1 comes back as an Int64 6.
    if ((ca == TNum::UInt64 || cb == TNum::UInt64) && r > INT64_MAX && r <= static_cast<__int128>(UINT64_MAX))
        return Variant(static_cast<uint64_t>(r));
    if (r >= INT64_MIN && r <= INT64_MAX) return Variant(static_cast<int64_t>(r));
    fits = false;
    return Variant();
}

enum class TOp : uint8_t { Add, Sub, Mul };

// Tries exact integer work first, then currency, then double. An integer result that fits no
// 64-bit type also ends up as a double.
Variant Arith(const Variant& a, const Variant& b, TOp op) {
    if (a.IsNull() || b.IsNull()) return Null();
    if (IsStructured(a.VarType()) || IsStructured(b.VarType())) InvalidOp();
    TNum ca = NumClass(a), cb = NumClass(b);
    auto isInt = [](TNum c) { return c == TNum::Int || c == TNum::Int64 || c == TNum::UInt64; };
    if (isInt(ca) && isInt(cb)) {
        __int128 x = Wide(a), y = Wide(b), r;
        // Checked because even 128 bits can overflow: the product of two values near 2^64 exceeds
        // the signed range.
        bool overflow = op == TOp::Add   ? __builtin_add_overflow(x, y, &r)
                        : op == TOp::Sub ? __builtin_sub_overflow(x, y, &r)
                                         : __builtin_mul_overflow(x, y, &r);
        if (!overflow) {
            bool fits;
            Variant v = IntResult(r, ca, cb, fits);
            if (fits) return v;
        }
        // Past Int64: a real result.
    }
    // Currency arithmetic applies only beside an integer or another currency. A float, text or
    // date operand moves the work to double.
    bool curr = (ca == TNum::Curr || cb == TNum::Curr) && ca != TNum::Float && cb != TNum::Float && ca != TNum::Date &&
                cb != TNum::Date;
    if (curr) {
        __int128 x = a.AsCurrency().Scaled, y = b.AsCurrency().Scaled, r;
        if (op == TOp::Add) r = x + y;
        else if (op == TOp::Sub) r = x - y;
        else {
            r = x * y;  // two scaled factors: divide one scale out, rounding half to even
            // Example with a Scale of 10000: 1.5 * 0.0003 is 15000 * 3 = 45000, so q = 4 and m =
            // 5000. That is a tie and q is even, so the result stays 0.0004.
            __int128 q = r / Currency::Scale, m = r % Currency::Scale;
            __int128 am = m < 0 ? -m : m;
            if (am > Currency::Scale / 2 || (am == Currency::Scale / 2 && (q & 1))) q += m < 0 ? -1 : 1;
            r = q;
        }
        if (r < INT64_MIN || r > INT64_MAX) throw EVariantOverflowError("Variant overflow");
        return Variant(Currency{static_cast<int64_t>(r)});
    }
    double x = a.AsDouble(), y = b.AsDouble();
    double r = op == TOp::Add ? x + y : op == TOp::Sub ? x - y : x * y;
    // One date plus or minus a number is a date, and so is the sum of two dates. The difference of
    // two dates is a plain number of days, and a product is never a date.
    bool date = (ca == TNum::Date) != (cb == TNum::Date) ? op != TOp::Mul : (ca == TNum::Date && op == TOp::Add);
    return date ? Variant::FromDateTime(r) : Variant(r);
}

// Empty counts as empty text beside a string. Two Empty values are left to arithmetic, where they
// add up to the integer 0.
bool BothStrings(const Variant& a, const Variant& b) {
    return (IsStrCode(a.VarType()) || a.IsEmpty()) && (IsStrCode(b.VarType()) || b.IsEmpty()) &&
           !(a.IsEmpty() && b.IsEmpty());
}

// Integer operands of div, mod, logic and shifts.
struct TIntPair {
    bool Wide;      // Int64 or UInt64 taking part
    bool Unsigned;  // UInt64 taking part
    // A UInt64 above INT64_MAX is negative here; code that sees Unsigned must cast back to
    // uint64_t before using it.
    int64_t X, Y;
};
// Reads both sides as Int64, so floats and numeric text are rounded. Callers return early on Null,
// which AsInt64 would reject.
TIntPair IntOperands(const Variant& a, const Variant& b) {
    if (IsStructured(a.VarType()) || IsStructured(b.VarType())) InvalidOp();
    TNum ca = NumClass(a), cb = NumClass(b);
    TIntPair p;
    p.Unsigned = ca == TNum::UInt64 || cb == TNum::UInt64;
    p.X = a.AsInt64();
    p.Y = b.AsInt64();
    // The values count as well as the types: a Double of 3e9 is class Float, but it does not fit
    // int32 and so makes the pair wide.
    p.Wide = p.Unsigned || ca == TNum::Int64 || cb == TNum::Int64 || p.X < INT32_MIN || p.X > INT32_MAX ||
             p.Y < INT32_MIN || p.Y > INT32_MAX;
    return p;
}

// Gives the result the width of the operand pair; for a narrow pair the low 32 bits are the whole
// result.
Variant IntOf(const TIntPair& p, uint64_t bits) {
    if (p.Unsigned) return Variant(bits);
    if (p.Wide) return Variant(static_cast<int64_t>(bits));
    return Variant(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

bool IsBoolLike(const Variant& v) {
    if (v.VarType() == varBoolean) return true;
    if (!IsStrCode(v.VarType())) return false;
    UString s = Trim(v.AsString());
    return SameText(s, u"True") || SameText(s, u"False");
}

enum class TLogic : uint8_t { And, Or, Xor };

Variant Logic(const Variant& a, const Variant& b, TLogic op) {
    if (a.IsNull() || b.IsNull()) return Null();
    bool ab = a.VarType() == varBoolean, bb = b.VarType() == varBoolean;
    // Boolean logic needs at least one real Boolean, with a Boolean or a True/False text beside
    // it. Otherwise the work is bitwise on integers: True and 6 is -1 & 6 = 6, and two "True"
    // texts combine as -1 and -1.
    if ((ab && (bb || IsBoolLike(b))) || (bb && IsBoolLike(a))) {
        bool x = a.AsBoolean(), y = b.AsBoolean();
        return Variant(op == TLogic::And ? (x && y) : op == TLogic::Or ? (x || y) : (x != y));
    }
    TIntPair p = IntOperands(a, b);
    uint64_t x = static_cast<uint64_t>(p.X), y = static_cast<uint64_t>(p.Y);
    return IntOf(p, op == TLogic::And ? (x & y) : op == TLogic::Or ? (x | y) : (x ^ y));
}

Variant Shift(const Variant& a, const Variant& b, bool left) {
    if (a.IsNull() || b.IsNull()) return Null();
    TIntPair p = IntOperands(a, b);
    // The width follows the left operand, or a UInt64 on either side. p.Wide will not do, because
    // it would also let an Int64 shift count widen the result.
    bool wide = p.Unsigned || NumClass(a) == TNum::Int64 || p.X < INT32_MIN || p.X > INT32_MAX;
    if (wide) {
        uint64_t x = static_cast<uint64_t>(p.X);
        // The mask keeps the count below the width, since a larger shift is undefined in C++. In
        // the 32-bit path a count of 33 therefore shifts by 1.
        unsigned n = static_cast<unsigned>(p.Y) & 63;
        uint64_t r = left ? x << n : x >> n;
        return p.Unsigned ? Variant(r) : Variant(static_cast<int64_t>(r));
    }
    // Shifting the unsigned form fills with zeros from the left, so an Integer -1 shifted right by
    // 28 gives 15.
    uint32_t x = static_cast<uint32_t>(p.X);
    unsigned n = static_cast<unsigned>(p.Y) & 31;
    return Variant(static_cast<int32_t>(left ? x << n : x >> n));
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) {
    // Two texts are joined, so "2" + "3" is "23", while "2" + 3 goes to arithmetic and gives the
    // double 5.
    if (BothStrings(a, b)) {
        // The result stays an ANSI string only if no Unicode text takes part; an Empty side does
        // not change that.
        if ((a.VarType() == varString || a.IsEmpty()) && (b.VarType() == varString || b.IsEmpty()))
            return Variant::FromAnsiString(a.AsAnsiString() + b.AsAnsiString());
        return Variant(a.AsString() + b.AsString());
    }
    return Arith(a, b, TOp::Add);
}
Variant operator-(const Variant& a, const Variant& b) { return Arith(a, b, TOp::Sub); }
Variant operator*(const Variant& a, const Variant& b) { return Arith(a, b, TOp::Mul); }

// Works in double for all operand types, so two integers or two currencies also give a Double.
Variant operator/(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) return Null();
    if (IsStructured(a.VarType()) || IsStructured(b.VarType())) InvalidOp();
    double x = a.AsDouble(), y = b.AsDouble();
    // C++ would silently give infinity or NaN here. Zero or NaN divided by zero is reported as an
    // invalid operation, anything else as a division by zero.
    if (y == 0) {
        if (x == 0 || std::isnan(x)) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
    }
    return Variant(x / y);
}

Variant IntDiv(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) return Null();
    TIntPair p = IntOperands(a, b);
    if (p.Y == 0) throw EDivByZero("Division by zero");
    if (p.Unsigned) return Variant(static_cast<uint64_t>(p.X) / static_cast<uint64_t>(p.Y));
    // The quotient 2^63 does not fit int64_t and the division would overflow, so it is returned as
    // a double.
    if (p.X == INT64_MIN && p.Y == -1) return Variant(-static_cast<double>(INT64_MIN));
    bool fits;
    // The quotient always fits here. A narrow pair can still widen: -2147483648 div -1 becomes the
    // Int64 2147483648.
    Variant r = IntResult(p.X / p.Y, p.Wide ? TNum::Int64 : TNum::Int, TNum::Int, fits);
    return r;
}

Variant operator%(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) return Null();
    TIntPair p = IntOperands(a, b);
    if (p.Y == 0) throw EDivByZero("Division by zero");
    if (p.Unsigned) return Variant(static_cast<uint64_t>(p.X) % static_cast<uint64_t>(p.Y));
    // INT64_MIN % -1 is undefined in C++ because its quotient overflows. A remainder by -1 is 0
    // anyway.
    if (p.Y == -1) return IntOf(p, 0);
    return IntOf(p, static_cast<uint64_t>(p.X % p.Y));
}

Variant operator&(const Variant& a, const Variant& b) { return Logic(a, b, TLogic::And); }
Variant operator|(const Variant& a, const Variant& b) { return Logic(a, b, TLogic::Or); }
Variant operator^(const Variant& a, const Variant& b) { return Logic(a, b, TLogic::Xor); }
Variant operator<<(const Variant& a, const Variant& b) { return Shift(a, b, true); }
Variant operator>>(const Variant& a, const Variant& b) { return Shift(a, b, false); }

Variant operator-(const Variant& a) {
    switch (a.VarType()) {
        case varNull: return a;
        // Negated as a double, then converted back so that the result stays a Single.
        case varSingle: return Variant(-a.AsDouble()).AsType(varSingle);
        // Negated directly, because 0 - 0.0 would lose the sign of zero.
        case varDouble: return Variant(-a.AsDouble());
        case varDate: return Variant::FromDateTime(-a.AsDateTime());
        case varCurrency: {
            int64_t s = a.AsCurrency().Scaled;
            if (s == INT64_MIN) throw EVariantOverflowError("Variant overflow");
            return Variant(Currency{-s});
        }
        default:
            // Subtracting from 0 reuses the widening of Arith, so the smallest Integer becomes a
            // positive Int64 instead of wrapping.
            return Arith(Variant(int32_t(0)), a, TOp::Sub);
    }
}

Variant operator!(const Variant& a) {
    if (a.IsNull()) return a;
    // A "True" or "False" text is enough here, without a real Boolean beside it as Logic requires.
    // Other values are inverted bitwise: 5 becomes -6.
    if (IsBoolLike(a)) return Variant(!a.AsBoolean());
    // The zero is a neutral partner: it adds no width, so the type and value of a alone decide the
    // result type.
    TIntPair p = IntOperands(a, Variant(int32_t(0)));
    return IntOf(p, ~static_cast<uint64_t>(p.X));
}

// ---------------------------------------------------------------- comparison

namespace {

// NaN fails all three tests and ends as vrNotEqual, which makes each comparison operator built on
// it false.
template <class T>
TVariantRelationship Rel(const T& x, const T& y) {
    if (x < y) return vrLessThan;
    if (y < x) return vrGreaterThan;
    if (x == y) return vrEqual;
    return vrNotEqual;  // NaN
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    TVarType ta = a.VarType(), tb = b.VarType();
    if ((ta & varArray) || (tb & varArray)) InvalidOp();
    // Null equals Null and sorts below the other values, whereas in arithmetic it makes the result
    // Null.
    if (ta == varNull || tb == varNull) {
        if (ta == tb) return vrEqual;
        return ta == varNull ? vrLessThan : vrGreaterThan;
    }
    if (ta == varObject || tb == varObject || ta == varRange || tb == varRange) {
        // Empty equals a null object; beside a live object or a range it is not equal.
        if (ta == varEmpty || tb == varEmpty) {
            const Variant& o = ta == varEmpty ? b : a;
            return o.VarType() == varObject && o.AsObject() == nullptr ? vrEqual : vrNotEqual;
        }
        if (ta != tb) return vrNotEqual;
        if (ta == varObject) return a.AsObject() == b.AsObject() ? vrEqual : vrNotEqual;
        return a.RangeLow() == b.RangeLow() && a.RangeHigh() == b.RangeHigh() ? vrEqual : vrNotEqual;
    }
    if (ta == varEmpty && tb == varEmpty) return vrEqual;
    bool sa = IsStrCode(ta), sb = IsStrCode(tb);
    // Two texts compare as text even when both look like numbers, so "10" sorts before "9". Empty
    // stands for empty text here.
    if ((sa || ta == varEmpty) && (sb || tb == varEmpty)) {
        int c = CompareStr(a.AsString(), b.AsString());
        return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
    }
    // Beside text or Empty both sides are read as booleans. Beside a number the code falls through
    // to numeric comparison, where True is -1 and so differs from 1.
    if (ta == varBoolean || tb == varBoolean) {
        if ((ta == varBoolean || sa || ta == varEmpty) && (tb == varBoolean || sb || tb == varEmpty))
            return Rel(int(a.AsBoolean()), int(b.AsBoolean()));  // False < True
    }
    // Must come after the text case and before the numeric ones, so that text beside a date is
    // parsed as a date.
    if (ta == varDate || tb == varDate) return Rel(a.AsDateTime(), b.AsDateTime());
    TNum ca = NumClass(a), cb = NumClass(b);
    auto isInt = [](TNum c) { return c == TNum::Int || c == TNum::Int64 || c == TNum::UInt64; };
    if (isInt(ca) && isInt(cb)) return Rel(Wide(a), Wide(b));
    // Comparing scaled integers is exact. UInt64 is kept out because AsCurrency would read it
    // through a double.
    if ((ca == TNum::Curr || isInt(ca)) && (cb == TNum::Curr || isInt(cb)) && ca != TNum::UInt64 && cb != TNum::UInt64) {
        // An integer too large to scale throws an overflow, which is dropped on purpose; the
        // comparison then falls back to doubles.
        try {
            return Rel(a.AsCurrency().Scaled, b.AsCurrency().Scaled);
        } catch (const EVariantOverflowError&) {
        }
    }
    return Rel(a.AsDouble(), b.AsDouble());
}

bool VarSameValue(const Variant& a, const Variant& b) {
    // Stricter than VarCompareValue: Empty and Null match only their own type, so Empty is not the
    // same as 0 or empty text, although == calls those equal.
    if (a.VarType() != b.VarType() && (a.IsEmpty() || b.IsEmpty() || a.IsNull() || b.IsNull())) return false;
    return VarCompareValue(a, b) == vrEqual;
}

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }
bool operator<(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrLessThan; }
// Tests for the two accepted results instead of negating >, because vrNotEqual must give false for
// both <= and >=.
bool operator<=(const Variant& a, const Variant& b) {
    TVariantRelationship r = VarCompareValue(a, b);
    return r == vrLessThan || r == vrEqual;
}
bool operator>(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrGreaterThan; }
bool operator>=(const Variant& a, const Variant& b) {
    TVariantRelationship r = VarCompareValue(a, b);
    return r == vrGreaterThan || r == vrEqual;
}

}  // namespace qmt::rtl
