/*
 * Tests access to properties, fields, methods and classes by name at run time. A record and two
 * classes, one derived from the other, are described once by RegisterTestTypes; the tests then
 * look members up by name and pass values in and out as Variants, which are converted to the type
 * of the member. The registration has to run before any lookup, and its order matters, since
 * property, field and overload lists come back in that order. Each fixture test works on its own
 * TTestItem, so values set in one do not reach the next.
 */
#include "rtl/typinfo.h"
#include <gtest/gtest.h>
#include <memory>
#include "rtl/dates.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// The ordinals 0 to 2 are also the bit numbers in TTestColors, so the set of tcRed and tcBlue has
// the mask 0b101. The name list below has to follow the same order.
enum TTestColor : uint8_t { tcRed, tcGreen, tcBlue };
QMT_ENUM_NAMES(TTestColor, "tcRed", "tcGreen", "tcBlue")
using TTestColors = TSet<TTestColor>;

struct TTestPoint {
    int32_t X = 0;
    int32_t Y = 0;
    UString Label;
};
QMT_RECORD_TYPE(TTestPoint)

class TTestBase : public TObject {
    QMT_DECLARE_CLASS(TTestBase)
public:
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t v) { FWidth = v; }
    UString Caption() const { return FCaption; }
    void SetCaption(const UString& v) { FCaption = v; }
    int32_t Tag = 0;

private:
    int32_t FWidth = 0;
    UString FCaption;
};

// Offers one member for each kind of property, field and method that the registration below
// describes, on top of those inherited from TTestBase.
class TTestItem : public TTestBase {
    QMT_DECLARE_CLASS(TTestItem)
public:
    TTestItem() = default;
    explicit TTestItem(int32_t width) { SetWidth(width); }
    // Leaves a mark so that a test can tell whether this hook also runs for an object made through
    // InvokeClassMethod.
    void AfterConstruction() override { Constructed = true; }

    bool Visible = false;
    TTestColor Color = tcRed;
    TTestColors Colors;
    double Ratio = 0;
    double Started = 0;  // a TDateTime
    int32_t Count() const { return 3; }
    UString Secret;
    // Only refers to the object; nothing here frees it.
    TTestBase* Link = nullptr;

    // The index must be 0 to 2. Outside that range reading gives an empty string and SetItems does
    // nothing.
    UString Items(int32_t i) const { return i >= 0 && i < 3 ? FItems[i] : UString(); }
    void SetItems(int32_t i, const UString& v) {
        if (i >= 0 && i < 3) FItems[i] = v;
    }

    // Each overload computes something different, so the result tells which one ran: 1 and 2 give
    // 3, 5 alone gives 10, and "x" gives "x!".
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    int32_t Add(int32_t a) { return a * 2; }
    UString Add(const UString& a) { return a + u"!"; }
    // Both overloads take one argument, so the count cannot decide between them; only the
    // argument's type can.
    UString Describe(int32_t) { return u"number"; }
    UString Describe(TObject*) { return u"object"; }
    // Non-const references are registered as var parameters, whose new values go back to the
    // caller.
    void Swap(int32_t& a, int32_t& b) { std::swap(a, b); }
    void Clear() { SetWidth(0); }
    static int32_t Twice(int32_t v) { return 2 * v; }

    TTestPoint Origin;
    std::vector<int32_t> Values;
    bool Constructed = false;

private:
    UString FItems[3];
};

QMT_IMPLEMENT_CLASS(TTestBase, TObject)
QMT_IMPLEMENT_CLASS(TTestItem, TTestBase)

// What a unit's start-up would do beside the classes.
void RegisterTestTypes() {
    // The order of these calls is the order of Record->Fields, so Y has index 1.
    RegisterRecordType<TTestPoint>().Field("X", &TTestPoint::X).Field("Y", &TTestPoint::Y).Field("Label", &TTestPoint::Label);
    // Published() and Public() set the visibility of the members that follow them, up to the next
    // such call.
    RegisterClassType<TTestBase>()
        .Published()
        .Property("Width", &TTestBase::Width, &TTestBase::SetWidth)
        .Property("Caption", &TTestBase::Caption, &TTestBase::SetCaption)
        .Public()
        .Field("Tag", &TTestBase::Tag);
    // An overloaded name such as Add needs its signature as template argument, because the member
    // pointer alone would be ambiguous. TypedAs and Default change the entry just before them:
    // Started is a plain double that is to be treated as a date, and Items becomes the default
    // indexed property. Count is given no setter and is therefore read-only.
    RegisterClassType<TTestItem>()
        .Published()
        .Property("Visible", &TTestItem::Visible, &TTestItem::Visible)
        .Property("Color", &TTestItem::Color, &TTestItem::Color)
        .Property("Colors", &TTestItem::Colors, &TTestItem::Colors)
        .Property("Ratio", &TTestItem::Ratio, &TTestItem::Ratio)
        .Property("Count", &TTestItem::Count)
        .Property("Link", &TTestItem::Link, &TTestItem::Link)
        .Property("Started", &TTestItem::Started, &TTestItem::Started)
        .TypedAs(DateTimeTypeInfo())
        .Public()
        .Property("Secret", &TTestItem::Secret, &TTestItem::Secret)
        .IndexedProperty("Items", &TTestItem::Items, &TTestItem::SetItems)
        .Default()
        .Method<int32_t(int32_t, int32_t)>("Add", &TTestItem::Add, {"A", "B"})
        .Method<int32_t(int32_t)>("Add", &TTestItem::Add, {"A"})
        .Method<UString(const UString&)>("Add", &TTestItem::Add, {"S"})
        .Method<UString(int32_t)>("Describe", &TTestItem::Describe)
        .Method<UString(TObject*)>("Describe", &TTestItem::Describe)
        .Method("Swap", &TTestItem::Swap, {"A", "B"})
        .Method("Clear", &TTestItem::Clear)
        .ClassMethod("Twice", &TTestItem::Twice, {"V"})
        .Constructor<>("Create")
        .Constructor<int32_t>("CreateSized", {"AWidth"})
        .Field("Origin", &TTestItem::Origin)
        .Field("Values", &TTestItem::Values);
}

class TypInfo : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, while Item is created anew for each test.
    static void SetUpTestSuite() { RegisterTestTypes(); }
    TTestItem Item;
};

TEST_F(TypInfo, PublishedPropertiesReadAndWriteByNameWithoutRegardToCase) {
    SetPropValue(&Item, u"width", 5);
    SetPropValue(&Item, u"CAPTION", u"a");
    EXPECT_EQ(Item.Width(), 5);
    EXPECT_EQ(Item.Caption(), u"a");
    Variant w = GetPropValue(&Item, u"Width");
    EXPECT_EQ(w.VarType(), varInteger);
    EXPECT_EQ(w.AsInteger(), 5);
    EXPECT_EQ(GetPropValue(&Item, u"caption").AsString(), u"a");
}

TEST_F(TypInfo, TextsAndNumbersConvertToThePropertyType) {
    SetPropValue(&Item, u"Width", u"12");
    EXPECT_EQ(Item.Width(), 12);
    SetPropValue(&Item, u"Width", 7.5);  // rounds half to even
    EXPECT_EQ(Item.Width(), 8);
    SetPropValue(&Item, u"Ratio", u"1.25");
    EXPECT_EQ(Item.Ratio, 1.25);
    SetPropValue(&Item, u"Caption", 42);
    EXPECT_EQ(Item.Caption(), u"42");
    // Null clears a string property, but for an integer property it is an error, as the table in
    // the next test shows.
    SetPropValue(&Item, u"Caption", Null());
    EXPECT_EQ(Item.Caption(), u"");
    SetPropValue(&Item, u"Visible", u"true");
    EXPECT_TRUE(Item.Visible);
    SetPropValue(&Item, u"Visible", 0);
    EXPECT_FALSE(Item.Visible);
    Item.Visible = true;
    Variant v = GetPropValue(&Item, u"Visible");
    EXPECT_EQ(v.VarType(), varBoolean);
    EXPECT_EQ(VarToStr(v), u"True");
}

TEST_F(TypInfo, TextThatDoesNotConvertRaisesEConvertError) {
    // Colour ordinals end at 2, so 7 and -1 are refused. The set uses bits 0 to 2, so the mask 64,
    // which is bit 6, is refused too, as is a list without its closing bracket.
    const struct {
        const char16_t* Prop;
        Variant Value;
    } cases[] = {
        {u"Width", u"abc"},    {u"Width", u""},          {u"Ratio", u"1,5x"},     {u"Visible", u"maybe"},
        {u"Color", u"tcPink"}, {u"Color", 7},            {u"Color", -1},          {u"Colors", u"[tcRed,tcPink]"},
        {u"Colors", u"[tcRed"}, {u"Colors", 64},         {u"Width", Null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Prop) + " := " + Utf16ToUtf8(VarToStr(c.Value)));
        EXPECT_THROW(SetPropValue(&Item, c.Prop, c.Value), EConvertError);
    }
    // The loop above already proves that both of these assignments raise, so the try blocks only
    // check the message and need no FAIL().
    try {
        SetPropValue(&Item, u"Width", u"abc");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
    }
    try {
        SetPropValue(&Item, u"Color", u"tcPink");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Invalid property element: tcPink");
    }
}

TEST_F(TypInfo, EnumerationPropertiesTakeNamesOrOrdinalsAndReadAsNames) {
    SetPropValue(&Item, u"Color", u"TCBLUE");
    EXPECT_EQ(Item.Color, tcBlue);
    SetPropValue(&Item, u"Color", 1);
    EXPECT_EQ(Item.Color, tcGreen);
    EXPECT_EQ(GetPropValue(&Item, u"Color"), Variant(u"tcGreen"));
    // Passing false as the last argument asks for the ordinal instead of the name; for a set it
    // gives the bit mask.
    EXPECT_EQ(GetPropValue(&Item, u"Color", false).AsInteger(), 1);
}

TEST_F(TypInfo, SetPropertiesReadAndWriteAsBracketedNameLists) {
    SetPropValue(&Item, u"Colors", u"[tcRed, tcBlue]");
    EXPECT_EQ(Item.Colors, (TTestColors{tcRed, tcBlue}));
    EXPECT_EQ(GetPropValue(&Item, u"Colors").AsString(), u"[tcRed,tcBlue]");
    SetPropValue(&Item, u"Colors", u"[]");
    EXPECT_EQ(GetPropValue(&Item, u"Colors").AsString(), u"[]");
    // An array may mix names and ordinals: "tcGreen" and 2 give tcGreen and tcBlue.
    SetPropValue(&Item, u"Colors", VarArrayOf({u"tcGreen", 2}));
    EXPECT_EQ(Item.Colors, (TTestColors{tcGreen, tcBlue}));
    // A single number is taken as a bit mask, not as an ordinal: 1 is bit 0, which is tcRed,
    // whereas ordinal 1 would be tcGreen.
    SetPropValue(&Item, u"Colors", 1);
    EXPECT_EQ(Item.Colors, TTestColors{tcRed});
    EXPECT_EQ(GetPropValue(&Item, u"Colors", false).AsInteger(), 1);
}

TEST_F(TypInfo, ObjectPropertiesHoldObjectValuesOfTheirClass) {
    TTestBase other;
    SetPropValue(&Item, u"Link", Variant(&other));
    EXPECT_EQ(Item.Link, &other);
    Variant v = GetPropValue(&Item, u"Link");
    EXPECT_EQ(v.VarType(), varObject);
    EXPECT_EQ(v.AsObject(), &other);
    SetPropValue(&Item, u"Link", Null());
    EXPECT_EQ(Item.Link, nullptr);
    TObject plain;
    // plain is a TObject but not a TTestBase, so storing it would leave Link with a pointer of the
    // wrong type. The assignment raises instead.
    EXPECT_THROW(SetPropValue(&Item, u"Link", Variant(&plain)), EInvalidCast);
}

TEST_F(TypInfo, DateMembersReadAsDatesAndTakeDateTexts) {
    // The text is read as month, day, year, so this is 2 January 2020.
    SetPropValue(&Item, u"Started", u"1/2/2020");
    EXPECT_EQ(Item.Started, EncodeDate(2020, 1, 2));
    Variant v = GetPropValue(&Item, u"Started");
    EXPECT_EQ(v.VarType(), varDate);
    EXPECT_EQ(VarToStr(v), u"1/2/2020");
    const TPropInfo* p = GetPropInfo(&Item, u"Started");
    // The member is a C++ double; the date type comes from TypedAs in the registration, and it is
    // what makes the value read as varDate and print as a date.
    EXPECT_EQ(p->PropType()->Name, u"TDateTime");
    EXPECT_EQ(p->GetTValue(&Item).AsVariant().VarType(), varDate);
    EXPECT_THROW(SetPropValue(&Item, u"Started", u"not a date"), EConvertError);
}

TEST_F(TypInfo, UnknownReadOnlyAndPublicOnlyProperties) {
    try {
        GetPropValue(&Item, u"Nope");
        FAIL();
    } catch (const EPropertyError& e) {
        EXPECT_EQ(e.Message(), u"Property Nope does not exist");
    }
    EXPECT_EQ(GetPropValue(&Item, u"Count").AsInteger(), 3);
    // An existing property without a setter raises the same exception class as a name that does
    // not exist.
    EXPECT_THROW(SetPropValue(&Item, u"Count", 4), EPropertyError);
    EXPECT_FALSE(FindProperty(Item.ClassType(), u"Count")->IsWritable());

    // Reading and writing by name also reach public properties, while GetPropInfo and
    // IsPublishedProp see published ones only.
    SetPropValue(&Item, u"secret", u"s");
    EXPECT_EQ(Item.Secret, u"s");
    EXPECT_TRUE(IsPublishedProp(&Item, u"width"));  // inherited
    EXPECT_FALSE(IsPublishedProp(&Item, u"Secret"));
    EXPECT_EQ(GetPropInfo(&Item, u"Secret"), nullptr);
    ASSERT_NE(GetPropInfo(&Item, u"Color"), nullptr);
    EXPECT_EQ(GetPropInfo(&Item, u"Color")->PropType()->Kind, tkEnumeration);
    // Parent is the class that registered the property, not the class of the object it was looked
    // up on.
    EXPECT_EQ(GetPropInfo(&Item, u"Width")->Parent, &TTestBase::StaticClass());
    TTestBase base;
    EXPECT_THROW(GetPropValue(&base, u"Color"), EPropertyError);  // a parent does not see its subclass
}

TEST_F(TypInfo, PropertyListsRunFromTheRootInDeclarationOrder) {
    std::vector<UString> names;
    // Without a filter the list holds published properties only, those of TTestBase before those
    // of TTestItem.
    for (const TPropInfo* p : GetPropList(Item.ClassType())) names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<UString>{u"Width", u"Caption", u"Visible", u"Color", u"Colors", u"Ratio", u"Count",
                                           u"Link", u"Started"}));
    names.clear();
    // Items is public as well but does not appear, because indexed properties are kept apart from
    // plain ones.
    for (const TPropInfo* p : GetPropList(Item.ClassType(), {mvPublic})) names.push_back(p->Name);
    EXPECT_EQ(names, std::vector<UString>{u"Secret"});
}

TEST_F(TypInfo, IndexedPropertiesTakeTheirIndex) {
    SetIndexedPropValue(&Item, u"items", 2, u"b");
    EXPECT_EQ(Item.Items(2), u"b");
    // The index is converted to the index type like any other value: the text "2" becomes 2, while
    // "x" below raises EConvertError.
    EXPECT_EQ(GetIndexedPropValue(&Item, u"Items", u"2").AsString(), u"b");
    const TPropInfo* d = GetDefaultIndexedProperty(Item.ClassType());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name, u"Items");
    EXPECT_EQ(d->IndexType->Name, u"Integer");
    EXPECT_EQ(FindProperty(Item.ClassType(), u"Items"), nullptr);  // not a plain property
    EXPECT_THROW(SetIndexedPropValue(&Item, u"Items", u"x", u"b"), EConvertError);
}

TEST_F(TypInfo, OverloadsAreChosenByArgumentCountThenConvertibility) {
    // Two Add overloads take one argument. The number 5 goes to the integer one, and "x", which is
    // no integer, goes to the string one.
    const struct {
        const char16_t* Name;
        std::vector<Variant> Args;
        Variant Expected;
    } cases[] = {
        {u"add", {1, 2}, 3},
        {u"ADD", {5}, 10},
        {u"Add", {u"x"}, u"x!"},
        {u"Describe", {7}, u"number"},
        {u"Describe", {Variant(static_cast<TObject*>(&Item))}, u"object"},
    };
    for (const auto& c : cases) {
        // The table is const, but InvokeMethod takes a span it can write to, so each call gets a
        // copy of the arguments.
        std::vector<Variant> args = c.Args;
        SCOPED_TRACE(Utf16ToUtf8(c.Name));
        Variant r = InvokeMethod(&Item, c.Name, std::span<Variant>(args));
        EXPECT_TRUE(VarSameValue(r, c.Expected)) << Utf16ToUtf8(VarToStr(r));
    }
    // A known name without a fitting overload raises EInvocationError; an unknown name raises
    // EPropertyError.
    EXPECT_THROW(InvokeMethod(&Item, u"Add", {1, 2, 3}), EInvocationError);
    EXPECT_THROW(InvokeMethod(&Item, u"Nope", {}), EPropertyError);
    EXPECT_TRUE(InvokeMethod(&Item, u"Clear", {}).IsEmpty());
}

TEST_F(TypInfo, VarParametersAreWrittenBack) {
    std::vector<Variant> args{1, 2};
    // Swap exchanges its two references, and the results are put back into args, turning 1, 2 into
    // 2, 1.
    InvokeMethod(&Item, u"swap", std::span<Variant>(args));
    EXPECT_EQ(args[0].AsInteger(), 2);
    EXPECT_EQ(args[1].AsInteger(), 1);
    std::vector<const TMethodInfo*> m = GetMethods(Item.ClassType(), u"Swap");
    ASSERT_EQ(m.size(), 1u);
    // A void result makes it a procedure, and the two reference parameters are shown as var.
    EXPECT_EQ(m[0]->Declaration(), u"procedure Swap(var A: Integer; var B: Integer)");
    // Index 2 is the string overload because the three were registered in that order. Its const
    // reference parameter is shown as const.
    EXPECT_EQ(GetMethods(Item.ClassType(), u"Add")[2]->Declaration(), u"function Add(const S: string): string");
}

TEST(TypInfoDeclaration, ParameterFlagsAndOpenArrays) {
    // Filled in by hand, without registration, to get flags and an untyped parameter that none of
    // the test methods has.
    TMethodInfo m;
    m.Name = u"Fill";
    m.Kind = mkClassFunction;
    m.ResultType = &TypeInfo<int32_t>();
    TParamFlags outFlags, arrayFlags;
    // When pfOut and pfVar are both set, the declaration says out and not var.
    outFlags = outFlags + TParamFlags{pfOut, pfVar};
    arrayFlags = arrayFlags + TParamFlags{pfConst, pfArray};
    m.Params = {{u"Res", &TypeInfo<int32_t>(), outFlags}, {u"Items", &TypeInfo<int32_t>(), arrayFlags}, {u"Any", nullptr, {}}};
    EXPECT_EQ(m.Declaration(), u"class function Fill(out Res: Integer; const Items: array of Integer; Any): Integer");
}

TEST_F(TypInfo, ClassMethodsAndConstructorsRunWithoutAnInstance) {
    std::vector<Variant> args{21};
    EXPECT_EQ(InvokeClassMethod(&TTestItem::StaticClass(), u"twice", args).AsInteger(), 42);

    std::vector<Variant> none;
    Variant made = InvokeClassMethod(&TTestItem::StaticClass(), u"Create", none);
    // The caller owns an object made through a constructor call, so it goes straight into a smart
    // pointer.
    std::unique_ptr<TObject> obj(made.AsObject());
    ASSERT_TRUE(IsExactly<TTestItem>(obj.get()));
    // True only if AfterConstruction ran as part of the call.
    EXPECT_TRUE(static_cast<TTestItem*>(obj.get())->Constructed);

    std::vector<Variant> width{9};
    std::unique_ptr<TObject> sized(InvokeClassMethod(&TTestItem::StaticClass(), u"CreateSized", width).AsObject());
    EXPECT_EQ(GetPropValue(sized.get(), u"Width").AsInteger(), 9);

    std::vector<Variant> one{1};
    EXPECT_THROW(InvokeClassMethod(&TTestItem::StaticClass(), u"Add", one), EInvocationError);  // needs an instance
}

TEST_F(TypInfo, FieldsIncludingRecordsAndArrays) {
    SetFieldValue(&Item, u"TAG", 4);
    EXPECT_EQ(Item.Tag, 4);
    EXPECT_EQ(GetFieldValue(&Item, u"tag").AsInteger(), 4);

    Item.Values = {1, 2};
    Variant a = GetFieldValue(&Item, u"Values");
    ASSERT_EQ(a.VarType(), varArray | varInteger);
    EXPECT_EQ(VarArrayHighBound(a, 1), 1);
    EXPECT_EQ(a.Element(1).AsInteger(), 2);
    // The elements are converted one by one to the element type: the text "7" and the number 8.0
    // are stored as 7 and 8.
    SetFieldValue(&Item, u"Values", VarArrayOf({u"7", 8.0}));
    EXPECT_EQ(Item.Values, (std::vector<int32_t>{7, 8}));

    Item.Origin = {3, 4, u"o"};
    const TFieldInfo* f = FindField(Item.ClassType(), u"origin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Type->Kind, tkRecord);
    EXPECT_THROW(f->GetValue(&Item), EPropertyError);  // a record has no Variant form
    // A TValue can carry the whole record where a Variant cannot. Its members are then read by
    // name, in any letter case, or all at once through As.
    TValue rec = f->GetTValue(&Item);
    EXPECT_EQ(rec.Field(u"x").AsVariant().AsInteger(), 3);
    EXPECT_EQ(rec.Field(u"Label").AsVariant().AsString(), u"o");
    EXPECT_EQ(rec.As<TTestPoint>().Y, 4);
    ASSERT_EQ(rec.Type()->Record->Fields.size(), 3u);
    EXPECT_EQ(rec.Type()->Record->Fields[1].Name, u"Y");

    TValue values = FindField(Item.ClassType(), u"Values")->GetTValue(&Item);
    // Still 2, since Values was replaced above by 7 and 8; element 1 is therefore 8.
    ASSERT_EQ(values.ArrayLength(), 2u);
    EXPECT_EQ(values.ArrayElement(1).AsVariant().AsInteger(), 8);
    EXPECT_EQ(values.Type()->ElementType->Name, u"Integer");
}

TEST_F(TypInfo, ClassesAndTypesAreFoundByName) {
    // Both functions look a class up by name, but for an unknown name FindClass raises and
    // GetClass returns null.
    EXPECT_EQ(FindClass(u"ttestitem"), &TTestItem::StaticClass());
    EXPECT_EQ(GetClass(u"TTestBase"), &TTestBase::StaticClass());
    EXPECT_EQ(GetClass(u"TNope"), nullptr);
    try {
        FindClass(u"TNope");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), u"Class TNope not found");
    }
    const TTypeInfo* color = FindTypeInfo(u"ttestcolor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->Kind, tkEnumeration);
    EXPECT_EQ(GetEnumName(color, 2), u"tcBlue");
    EXPECT_EQ(GetEnumValue(color, u"TCGREEN"), 1);
    const TTypeInfo* point = FindTypeInfo(u"TTestPoint");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->Kind, tkRecord);
    EXPECT_EQ(TypeInfo<bool>().Name, u"Boolean");
    EXPECT_TRUE(TypeInfo<bool>().IsBoolean());
    EXPECT_EQ(TypeInfo<TTestColors>().Kind, tkSet);
    // Bits 0 and 2 are set, which are the ordinals of tcRed and tcBlue.
    EXPECT_EQ(SetToString(&TypeInfo<TTestColors>(), 0b101), u"[tcRed,tcBlue]");
    // The brackets may be left out and blanks around names are skipped. Ordinals 1 and 2 set bits
    // 1 and 2, giving 0b110.
    EXPECT_EQ(StringToSet(&TypeInfo<TTestColors>(), u" tcGreen , tcBlue "), 0b110u);
}

}  // namespace
