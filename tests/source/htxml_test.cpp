#include "htxml.h"
#include <gtest/gtest.h>
#include <vector>
#include "support/comma_locale.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

enum TXMLTestShade : uint8_t { xsLight, xsDark };
QMT_ENUM_NAMES(TXMLTestShade, "xsLight", "xsDark")

struct TXMLTestPoint {
    int32_t X = 0;
    UString Label;
};
QMT_RECORD_TYPE(TXMLTestPoint)

class TXMLTestBase : public TObject {
    QMT_DECLARE_CLASS(TXMLTestBase)
public:
    int32_t Width = 0;
    int32_t Hidden = 0;  // registered private: never written
};

class TXMLTestObject : public TXMLTestBase {
    QMT_DECLARE_CLASS(TXMLTestObject)
public:
    UString Caption;
    bool Visible = false;
    TXMLTestShade Shade = xsDark;
    double Ratio = 0;
    double At = 0;  // a TTime
    std::vector<int32_t> Items;
    TXMLTestPoint Origin;
    TXMLTestBase* Link = nullptr;
    int64_t Big = 0;
    UString Cell(int32_t) const { return u"x"; }
};

QMT_IMPLEMENT_CLASS(TXMLTestBase, TObject)
QMT_IMPLEMENT_CLASS(TXMLTestObject, TXMLTestBase)

// A type that claims to be an array but offers no way to walk it.
struct TOpaqueArray {};
const TTypeInfo& OpaqueArrayType() {
    static const TTypeInfo t = [] {
        TTypeInfo i;
        i.Name = u"TOpaqueArray";
        i.Kind = tkArray;
        return i;
    }();
    return t;
}

class XMLMembers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterRecordType<TXMLTestPoint>().Field("X", &TXMLTestPoint::X).Field("Label", &TXMLTestPoint::Label);
        RegisterClassType<TXMLTestBase>()
            .Published()
            .Field("Width", &TXMLTestBase::Width)
            .Field("Hidden", &TXMLTestBase::Hidden);
        // The registrar has no private section: mark the field by hand.
        const_cast<TFieldInfo&>(GetClassInfo(&TXMLTestBase::StaticClass())->DeclaredFields()[1]).Visibility = mvPrivate;
        RegisterClassType<TXMLTestObject>()
            .Public()
            .Field("Big", &TXMLTestObject::Big)
            .Published()
            .Property("Caption", &TXMLTestObject::Caption, &TXMLTestObject::Caption)
            .Property("Visible", &TXMLTestObject::Visible, &TXMLTestObject::Visible)
            .Property("Shade", &TXMLTestObject::Shade, &TXMLTestObject::Shade)
            .Property("Ratio", &TXMLTestObject::Ratio, &TXMLTestObject::Ratio)
            .Property("At", &TXMLTestObject::At, &TXMLTestObject::At)
            .TypedAs(TimeTypeInfo())
            .Property("Items", &TXMLTestObject::Items, &TXMLTestObject::Items)
            .Property("Origin", &TXMLTestObject::Origin, &TXMLTestObject::Origin)
            .Property("Link", &TXMLTestObject::Link, &TXMLTestObject::Link)
            .IndexedProperty("Cell", &TXMLTestObject::Cell);
    }
};

std::vector<UString> Names(const std::vector<THtXMLMember>& m) {
    std::vector<UString> r;
    for (const auto& x : m) r.push_back(x.Name);
    return r;
}

TEST_F(XMLMembers, ClassFirstThenAncestorsFieldsBeforeProperties) {
    TXMLTestObject o;
    EXPECT_EQ(Names(HtXMLObjectMembers(&o)),
              (std::vector<UString>{u"Big", u"Caption", u"Visible", u"Shade", u"Ratio", u"At", u"Items", u"Origin",
                                    u"Link", u"Width"}));
    EXPECT_TRUE(HtXMLObjectMembers(nullptr).empty());
}

TEST_F(XMLMembers, KindsOfMemberTypes) {
    TXMLTestObject o;
    const struct {
        const char* Name;
        THtXMLMemberKind Kind;
    } cases[] = {{"Big", xmAttribute}, {"Caption", xmAttribute}, {"Visible", xmAttribute}, {"Shade", xmAttribute},
                 {"Ratio", xmAttribute}, {"At", xmTime}, {"Items", xmArray}, {"Origin", xmRecord},
                 {"Link", xmObject}, {"Width", xmAttribute}};
    const auto members = HtXMLObjectMembers(&o);
    ASSERT_EQ(members.size(), std::size(cases));
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(HtXMLMemberKind(members[i].Value.Type()), cases[i].Kind) << cases[i].Name;
    EXPECT_EQ(HtXMLMemberKind(&DateTimeTypeInfo()), xmDateTime);
    EXPECT_EQ(HtXMLMemberKind(&DateTypeInfo()), xmDate);
    EXPECT_EQ(HtXMLMemberKind(&TypeInfo<TSet<TXMLTestShade>>()), xmSkipped);
    try {
        HtXMLMemberKind(&OpaqueArrayType());
        ADD_FAILURE();
    } catch (const EHtXML& e) {
        EXPECT_EQ(e.Message(), u"Unknown array type");
    }
}

TEST_F(XMLMembers, AttributeTexts) {
    const struct {
        TValue Value;
        bool Upper;
        UString Text;
    } cases[] = {
        {TValue::From<int32_t>(5), false, u"5"},
        {TValue::From<int64_t>(-9000000000), false, u"-9000000000"},
        {TValue::From<UString>(u"a"), true, u"a"},  // values themselves keep their case
        {TValue::From<bool>(true), false, u"True"},
        {TValue::From<bool>(true), true, u"TRUE"},
        {TValue::From<TXMLTestShade>(xsDark), false, u"xsDark"},
        {TValue::From<TXMLTestShade>(xsDark), true, u"XSDARK"},
        {TValue::From<double>(1.5), false, u"1.5"},
        {TValue::From<UChar>(u'q'), false, u"q"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtXMLAttrText(c.Value, c.Upper), c.Text);
}

TEST_F(XMLMembers, FloatsUseAPointWhateverTheLocale) {
    test::TCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no comma locale here";
    EXPECT_EQ(HtXMLAttrText(TValue::From<double>(1.5), false), u"1.5");
}

TEST_F(XMLMembers, RecordFieldsInDeclarationOrder) {
    const auto m = HtXMLRecordMembers(TValue::From(TXMLTestPoint{7, u"p"}));
    ASSERT_EQ(Names(m), (std::vector<UString>{u"X", u"Label"}));
    EXPECT_EQ(HtXMLAttrText(m[0].Value, true), u"7");
    EXPECT_EQ(HtXMLAttrText(m[1].Value, true), u"p");
}

}  // namespace
