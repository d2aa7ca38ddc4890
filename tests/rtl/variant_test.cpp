/*
 * Pins down how a Delphi-style variant takes its type code from a C++ value, converts, calculates,
 * compares and holds arrays. Many tests walk a table of rows in one loop, so a new case is usually
 * one more row, and Show or a row's name identifies the one that failed. Rows often rely on
 * implicit construction, so the C++ type of a literal is part of what is tested. Results are
 * checked for type as well as value, because variants of different types can compare equal.
 */
#include "rtl/variant.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <limits>
#include "rtl/dates.h"
#include "rtl/object.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Builds the text for failure messages. When VarToStr raises an rtl Exception for a value, only
// the type name is returned, so describing a failed row does not end the test with a second error.
std::string Show(const Variant& v) {
    try {
        return Utf16ToUtf8(VarTypeAsText(v.VarType()) + u" " + VarToStr(v));
    } catch (const Exception&) {
        return Utf16ToUtf8(VarTypeAsText(v.VarType()));
    }
}

// The static C++ type alone picks the code: 1 gives varInteger, 1u varLongWord and int64_t(1)
// varInt64. Narrow and wide literals and a single char16_t all become varUString, so varString and
// varOleStr are reached here through their factory functions. A nil object pointer still counts as
// varObject, not as varEmpty.
TEST(Variant, TypeCodesFollowTheCxxType) {
    const struct {
        Variant Value;
        TVarType Type;
    } cases[] = {
        {Variant(), varEmpty},          {Null(), varNull},
        {int16_t(1), varSmallint},      {1, varInteger},
        {1.0f, varSingle},              {1.0, varDouble},
        {Currency::FromScaled(1), varCurrency}, {VarFromDateTime(1), varDate},
        {Variant::FromOleStr(u"a"), varOleStr}, {true, varBoolean},
        {int8_t(1), varShortInt},       {uint8_t(1), varByte},
        {uint16_t(1), varWord},         {1u, varLongWord},
        {int64_t(1), varInt64},         {uint64_t(1), varUInt64},
        {Variant(static_cast<TObject*>(nullptr)), varObject}, {Variant::Range(1, 2), varRange},
        {Variant::FromAnsiString("a"), varString}, {u"a", varUString},
        {"utf-8", varUString},          {u'c', varUString},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Value.VarType(), c.Type) << Show(c.Value);
}

// An array code is named by the word Array followed by its element type. A code without a name,
// such as 0x7F, comes out as a dollar sign and four hex digits.
TEST(Variant, TypeNames) {
    const struct {
        TVarType Type;
        const char16_t* Text;
    } cases[] = {
        {varEmpty, u"Empty"},          {varNull, u"Null"},      {varSmallint, u"SmallInt"},
        {varInteger, u"Integer"},      {varDouble, u"Double"},  {varCurrency, u"Currency"},
        {varDate, u"Date"},            {varOleStr, u"OleStr"},  {varBoolean, u"Boolean"},
        {varLongWord, u"LongWord"},    {varInt64, u"Int64"},    {varString, u"String"},
        {varUString, u"UnicodeString"}, {varObject, u"Object"}, {varRange, u"Range"},
        {varArray | varVariant, u"Array Variant"}, {0x7F, u"$007F"},
    };
    for (const auto& c : cases) EXPECT_EQ(VarTypeAsText(c.Type), c.Text);
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and texts holding fractions
// follow the same rule. Integers that are too wide keep their low 32 bits: 0x100000001 becomes 1
// and 4294967295 becomes -1. Floating values out of range stop at the nearest limit instead, so
// 1e20 gives INT32_MAX. True counts as -1, both as a Boolean and as text.
TEST(Variant, ToIntegerRoundsHalvesToEvenAndReadsTexts) {
    const struct {
        Variant Value;
        int32_t Expected;
    } cases[] = {
        {3.5, 4},          {2.5, 2},           {-2.5, -2},           {2.4f, 2},
        {u"12", 12},       {u"$1F", 31},       {u"2.5", 2},          {u"3.5", 4},
        {u"True", -1},     {u"false", 0},      {true, -1},           {Variant(), 0},
        {Currency::FromDouble(2.5), 2},        {Currency::FromDouble(3.5), 4},
        {int64_t(0x100000001), 1},             {1e20, INT32_MAX},    {-1e20, INT32_MIN},
        {uint32_t(4294967295u), -1},           {Variant::FromAnsiString("-8"), -8},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Value.AsInteger(), c.Expected) << Show(c.Value);
    // The 64-bit conversion stops at its limit as well, and the text below is larger than 32 bits
    // can hold, so it must not pass through a 32-bit integer.
    EXPECT_EQ(Variant(1e30).AsInt64(), INT64_MAX);
    EXPECT_EQ(Variant(u"9000000000").AsInt64(), 9000000000);
}

// The message names the source type first and the target second. An empty text is an error here,
// while an Empty variant converts to 0, and a comma is not taken as a decimal separator.
TEST(Variant, ValuesThatDoNotConvertRaiseTheCastError) {
    const struct {
        Variant Value;
        TVarType To;
        const char16_t* Message;
    } cases[] = {
        {u"abc", varInteger, u"Could not convert variant of type (UnicodeString) into type (Integer)"},
        {Null(), varInteger, u"Could not convert variant of type (Null) into type (Integer)"},
        {u"1,5", varDouble, u"Could not convert variant of type (UnicodeString) into type (Double)"},
        {u"yes", varBoolean, u"Could not convert variant of type (UnicodeString) into type (Boolean)"},
        {Null(), varUString, u"Could not convert variant of type (Null) into type (UnicodeString)"},
        {Variant::FromAnsiString("x"), varInt64, u"Could not convert variant of type (String) into type (Int64)"},
        {Variant(static_cast<TObject*>(nullptr)), varInteger,
         u"Could not convert variant of type (Object) into type (Integer)"},
        {u"", varInteger, u"Could not convert variant of type (UnicodeString) into type (Integer)"},
    };
    for (const auto& c : cases) {
        try {
            VarAsType(c.Value, c.To);
            // Reached only if the conversion returned a value. An exception of an unrelated type
            // passes the catch below and makes googletest fail the test.
            ADD_FAILURE() << Show(c.Value);
        } catch (const EVariantTypeCastError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // EXPECT_THROW also accepts classes derived from the one named, so this requires only that
    // callers can catch the failure as EVariantError.
    EXPECT_THROW(Variant(u"abc").AsInteger(), EVariantError);
}

// Blanks around a number are ignored and exponents are read. Currency is a count of
// ten-thousandths, so a scaled 12345 is 1.2345.
TEST(Variant, ToDoubleAndToBoolean) {
    EXPECT_EQ(Variant(u" 1.5 ").AsDouble(), 1.5);
    EXPECT_EQ(Variant(u"1e3").AsDouble(), 1000);
    EXPECT_EQ(Variant(true).AsDouble(), -1);
    EXPECT_EQ(Variant(Currency::FromScaled(12345)).AsDouble(), 1.2345);
    // A text may be true or false in either case, or a number that is then tested against zero.
    // The -0.5 row is true, so the value must not be cut to an integer first.
    const struct {
        Variant Value;
        bool Expected;
    } cases[] = {
        {u"false", false}, {u"TRUE", true}, {0, false}, {2, true},   {u"0", false},
        {u"1.5", true},    {0.0, false},    {Variant(), false},      {-0.5, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Value.AsBoolean(), c.Expected) << Show(c.Value);
}

TEST(Variant, ToStringUsesDelphiTexts) {
    const struct {
        Variant Value;
        const char16_t* Expected;
    } cases[] = {
        {true, u"True"},
        {false, u"False"},
        {1.5, u"1.5"},
        {0.1f, u"0.100000001490116"},
        {1e20, u"1E20"},
        {Currency::FromDouble(1.25), u"1.25"},
        {Currency::FromDouble(-2), u"-2"},
        {Currency::FromScaled(1), u"0.0001"},
        {-5, u"-5"},
        {Variant(), u""},
        {std::numeric_limits<uint64_t>::max(), u"18446744073709551615"},
        {VarFromDateTime(EncodeDate(2020, 1, 2)), u"1/2/2020"},
        {Variant::FromAnsiString("ab"), u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Value.AsString(), c.Expected) << Show(c.Value);
    // VarToStr turns Null into an empty text, or into the given default in VarToStrDef, whereas
    // VarAsType from Null to a string raises the cast error.
    EXPECT_EQ(VarToStr(Null()), u"");
    EXPECT_EQ(VarToStrDef(Null(), u"-"), u"-");
    // Dates are read month first, matching the way they are written above: 1/2/2020 is the second
    // of January.
    EXPECT_EQ(Variant(u"1/2/2020").AsDateTime(), EncodeDate(2020, 1, 2));
}

// Booleans count as numeric, while dates and texts holding digits do not.
TEST(Variant, TypeTests) {
    EXPECT_TRUE(VarIsNumeric(1));
    EXPECT_TRUE(VarIsNumeric(1.5));
    EXPECT_TRUE(VarIsNumeric(true));
    EXPECT_FALSE(VarIsNumeric(u"1"));
    EXPECT_FALSE(VarIsNumeric(VarFromDateTime(1)));
    EXPECT_TRUE(VarIsStr(u"1"));
    EXPECT_TRUE(VarIsStr(Variant::FromAnsiString("1")));
    EXPECT_TRUE(VarIsNull(Null()));
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_FALSE(VarIsArray(1));
    EXPECT_TRUE(VarIsArray(VarArrayOf({1})));
}

// Integer results widen only when they must: MaxInt+1 becomes Int64 and MaxInt64+1 becomes Double,
// while two bytes adding up to 300 give an Integer. Two strings concatenate, but a string with a
// number is calculated as Double. True is -1, so True+1 is 0. The right shift fills with zeros in
// 32 bits: -16 is 0xFFFFFFF0, and shifted by 28 that leaves 15. The remainder takes the sign of
// the dividend.
TEST(Variant, ArithmeticPromotesLikeDelphi) {
    const Variant maxInt = INT32_MAX, minInt = INT32_MIN, maxI64 = INT64_MAX;
    const struct {
        const char* Name;
        Variant Result;
        Variant Expected;
        TVarType Type;
    } cases[] = {
        {"1+2", Variant(1) + Variant(2), 3, varInteger},
        {"MaxInt+1", maxInt + Variant(1), int64_t(2147483648), varInt64},
        {"MinInt-1", minInt - Variant(1), int64_t(-2147483649LL), varInt64},
        {"MinInt*-1", minInt * Variant(-1), int64_t(2147483648), varInt64},
        {"MaxInt64+1", maxI64 + Variant(1), 9223372036854775808.0, varDouble},
        {"byte+byte", Variant(uint8_t(200)) + Variant(uint8_t(100)), 300, varInteger},
        {"'a'+'b'", Variant(u"a") + Variant(u"b"), u"ab", varUString},
        {"''+Empty", Variant(u"x") + Variant(), u"x", varUString},
        {"'1'+2", Variant(u"1") + Variant(2), 3.0, varDouble},
        {"1.5+1", Variant(1.5) + Variant(1), 2.5, varDouble},
        {"Empty+1", Variant() + Variant(1), 1, varInteger},
        {"True+1", Variant(true) + Variant(1), 0, varInteger},
        {"7/2", Variant(7) / Variant(2), 3.5, varDouble},
        {"7 div 2", IntDiv(7, 2), 3, varInteger},
        {"-7 mod 3", Variant(-7) % Variant(3), -1, varInteger},
        {"3*'4'", Variant(3) * Variant(u"4"), 12.0, varDouble},
        {"cur+1", Variant(Currency::FromDouble(1.5)) + Variant(1), Currency::FromDouble(2.5), varCurrency},
        {"cur*cur", Variant(Currency::FromDouble(1.5)) * Variant(Currency::FromDouble(1.5)), Currency::FromDouble(2.25),
         varCurrency},
        {"date+1", VarFromDateTime(10) + Variant(1), VarFromDateTime(11), varDate},
        {"date-date", VarFromDateTime(10) - VarFromDateTime(4), 6.0, varDouble},
        {"True and False", Variant(true) & Variant(false), false, varBoolean},
        {"True or 'False'", Variant(true) | Variant(u"False"), true, varBoolean},
        {"6 and 3", Variant(6) & Variant(3), 2, varInteger},
        {"6 or 3", Variant(6) | Variant(3), 7, varInteger},
        {"6 xor 3", Variant(6) ^ Variant(3), 5, varInteger},
        {"1 shl 4", Variant(1) << Variant(4), 16, varInteger},
        {"-16 shr 28", Variant(-16) >> Variant(28), 15, varInteger},
        {"not True", !Variant(true), false, varBoolean},
        {"not 0", !Variant(0), -1, varInteger},
        {"-MinInt", -minInt, int64_t(2147483648), varInt64},
        {"-1.5", -Variant(1.5), -1.5, varDouble},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The type needs its own check because the equality below compares across types: an
        // Integer 3 would also equal a Double 3.0.
        EXPECT_EQ(c.Result.VarType(), c.Type) << Show(c.Result);
        EXPECT_TRUE(c.Result == c.Expected) << Show(c.Result);
    }
}

// Null is looked at before the operands are converted: a text times Null gives Null, although a
// text that is no number raises a cast error when multiplied by 2.
TEST(Variant, NullPropagatesThroughOperators) {
    EXPECT_TRUE(VarIsNull(Null() + Variant(1)));
    EXPECT_TRUE(VarIsNull(Variant(u"a") * Null()));
    EXPECT_TRUE(VarIsNull(-Null()));
    EXPECT_TRUE(VarIsNull(!Null()));
    EXPECT_TRUE(VarIsNull(Null() & Variant(true)));
}

// The slash divides as floating point, so 1/0 and 0/0 raise different errors, while IntDiv and the
// remainder raise EDivByZero.
TEST(Variant, OperatorErrors) {
    TObject obj;
    EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
    EXPECT_THROW(Variant(0) / Variant(0), EInvalidOp);
    EXPECT_THROW(IntDiv(1, 0), EDivByZero);
    EXPECT_THROW(Variant(1) % Variant(0), EDivByZero);
    EXPECT_THROW(Variant(u"abc") * Variant(2), EVariantTypeCastError);
    EXPECT_THROW(Variant(&obj) + Variant(1), EVariantInvalidOpError);
    EXPECT_THROW(VarArrayOf({1}) + Variant(1), EVariantInvalidOpError);
    // The quotient is 2 to the power 63, one more than Int64 can hold, so the result moves to
    // Double instead of overflowing.
    EXPECT_EQ(IntDiv(Variant(INT64_MIN), Variant(-1)).VarType(), varDouble);
}

// Texts compare by character code, so 'B' (0x42) is below 'a' (0x61). A text against a number
// compares as numbers: '10' is above 9, though as texts it would be below. The unsigned maximum
// must not be cast to signed, where it would be -1 and sort below INT64_MAX.
TEST(Variant, Comparison) {
    TObject a, b;
    const struct {
        const char* Name;
        Variant L, R;
        TVariantRelationship Expected;
    } cases[] = {
        {"1 = 1.0", 1, 1.0, vrEqual},
        {"'a' < 'b'", u"a", u"b", vrLessThan},
        {"'B' < 'a' (ordinal)", u"B", u"a", vrLessThan},
        {"'abc' <> 'ABC'", u"abc", u"ABC", vrGreaterThan},
        {"'10' > 9 (numeric)", u"10", 9, vrGreaterThan},
        {"Null = Null", Null(), Null(), vrEqual},
        {"Null < 0", Null(), 0, vrLessThan},
        {"True = -1", true, -1, vrEqual},
        {"False < True", false, true, vrLessThan},
        {"True = 'true'", true, u"true", vrEqual},
        {"Empty = 0", Variant(), 0, vrEqual},
        {"Empty = ''", Variant(), u"", vrEqual},
        {"int64 > int", int64_t(1) << 40, INT32_MAX, vrGreaterThan},
        {"uint64 max > int64 max", std::numeric_limits<uint64_t>::max(), INT64_MAX, vrGreaterThan},
        {"same object", Variant(&a), Variant(&a), vrEqual},
        {"other object", Variant(&a), Variant(&b), vrNotEqual},
        {"nil = Empty", Variant(static_cast<TObject*>(nullptr)), Variant(), vrEqual},
        {"ranges", Variant::Range(1, 2), Variant::Range(1, 2), vrEqual},
    };
    for (const auto& c : cases) EXPECT_EQ(VarCompareValue(c.L, c.R), c.Expected) << c.Name;
    EXPECT_TRUE(Variant(1) < Variant(2));
    EXPECT_TRUE(Variant(2) >= Variant(u"2"));
    // Two different objects are unequal but have no order, so both the less-than and the
    // greater-than test must be false.
    EXPECT_FALSE(Variant(&a) < Variant(&b));
    EXPECT_FALSE(Variant(&a) > Variant(&b));
    // Null and Empty are different values, although Empty equals 0 and the empty text.
    EXPECT_FALSE(VarSameValue(Null(), Variant()));
    EXPECT_THROW(VarCompareValue(VarArrayOf({1}), VarArrayOf({1})), EVariantInvalidOpError);
    EXPECT_THROW(VarCompareValue(u"abc", 1), EVariantTypeCastError);
}

// An Empty variant reads as a nil object, but a number raises an error. The object here lives on
// the stack, so the test depends on the variant not deleting what it points to.
TEST(Variant, RangesAndObjects) {
    Variant r = Variant::Range(-1, 5);
    EXPECT_EQ(r.RangeLow(), -1);
    EXPECT_EQ(r.RangeHigh(), 5);
    TObject obj;
    Variant o(&obj);
    EXPECT_EQ(o.AsObject(), &obj);
    EXPECT_EQ(Variant().AsObject(), nullptr);
    EXPECT_THROW(Variant(1).AsObject(), EVariantTypeCastError);
    EXPECT_THROW(Variant(1).RangeLow(), EVariantTypeCastError);
}

TEST(Variant, TypedArraysConvertTheirElements) {
    // Bounds come in pairs of lowest and highest index, both included, so 0 and 2 make three
    // elements.
    Variant a = VarArrayCreate({0, 2}, varInteger);
    EXPECT_EQ(a.VarType(), varArray | varInteger);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 0);
    EXPECT_EQ(VarArrayHighBound(a, 1), 2);
    EXPECT_EQ(a.Element(2).VarType(), varInteger);  // elements start at zero of their type
    // The array keeps its element type: the text is converted to the Integer 5 when stored, and a
    // text that cannot be converted raises the cast error.
    a.PutElement(1, u"5");
    EXPECT_EQ(a.Element(1).VarType(), varInteger);
    EXPECT_EQ(a.Element(1).AsInteger(), 5);
    EXPECT_THROW(a.PutElement(1, u"x"), EVariantTypeCastError);
    EXPECT_THROW(a.PutElement(3, 1), EVariantBadIndexError);
    EXPECT_THROW(a.Element(-1), EVariantBadIndexError);

    Variant copy = a;  // arrays copy by value
    copy.PutElement(1, 9);
    EXPECT_EQ(a.Element(1).AsInteger(), 5);

    // The number is the new highest index, not a count, so the array grows to five elements.
    // Existing elements stay and the added ones start at zero.
    VarArrayRedim(a, 4);
    EXPECT_EQ(VarArrayHighBound(a, 1), 4);
    EXPECT_EQ(a.Element(1).AsInteger(), 5);
    EXPECT_EQ(a.Element(4).AsInteger(), 0);
    EXPECT_EQ(VarTypeAsText(a.VarType()), u"Array Integer");
}

TEST(Variant, VariantArraysAndDimensions) {
    Variant v = VarArrayOf({1, u"a", Null()});
    EXPECT_EQ(v.VarType(), varArray | varVariant);
    EXPECT_EQ(VarArrayHighBound(v, 1), 2);
    EXPECT_EQ(v.Element(1).AsString(), u"a");
    EXPECT_TRUE(VarIsNull(v.Element(2)));
    // An empty array still has one dimension, starting at 0, so its highest index is -1.
    EXPECT_EQ(VarArrayHighBound(VarArrayOf({}), 1), -1);

    // Two dimensions, 1..2 and 0..1, with indexes given in that same order. Elements of a
    // varVariant array start out Empty.
    Variant m = VarArrayCreate({1, 2, 0, 1}, varVariant);
    EXPECT_EQ(VarArrayDimCount(m), 2);
    EXPECT_EQ(VarArrayLowBound(m, 2), 0);
    VarArrayPut(m, u"x", {2, 1});
    EXPECT_EQ(VarArrayGet(m, {2, 1}).AsString(), u"x");
    EXPECT_TRUE(VarArrayGet(m, {1, 1}).IsEmpty());
    // Every dimension needs an index, and dimensions themselves are numbered from 1, so 3 does not
    // exist here.
    EXPECT_THROW(VarArrayGet(m, {1}), EVariantBadIndexError);
    EXPECT_THROW(VarArrayLowBound(m, 3), EVariantBadIndexError);

    // Rejected in turn: a bound without its partner, a highest index too far below the lowest, a
    // size of 2 to the power 62 elements, and an element type that cannot be stored.
    EXPECT_THROW(VarArrayCreate({0}, varInteger), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({5, 3}, varInteger), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, INT32_MAX, 0, INT32_MAX}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayHighBound(Variant(1), 1), EVariantError);
}

TEST(Variant, CopiesAndMovesKeepTheValue) {
    Variant s = u"text";
    Variant t = s;
    Variant u = std::move(s);
    EXPECT_EQ(t.AsString(), u"text");
    EXPECT_EQ(u.AsString(), u"text");
    t = VarArrayOf({1, 2});
    Variant& alias = t;
    // Source and target are the same object here; an assignment that released the old array before
    // copying would lose the elements.
    t = alias;  // self-assignment keeps the array
    EXPECT_EQ(VarArrayHighBound(t, 1), 1);
    t = Variant::FromAnsiString("b");
    EXPECT_EQ(t.AsAnsiString(), "b");
    EXPECT_EQ(Variant(u"x").AsType(varString).VarType(), varString);
    // 300 is 256 + 44.
    EXPECT_EQ(Variant(300).AsType(varByte).AsInteger(), 44);  // keeps the low 8 bits
    EXPECT_EQ(Variant(3.7).AsType(varInteger).AsInteger(), 4);
}

}  // namespace
