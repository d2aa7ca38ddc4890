/*
 * Tests the conversion of registered objects, JSON and files into THtXMLNode trees, and the
 * parsing, editing and writing of those trees. Most tests build a tree, act on it and compare its
 * Code() with an exact text, so attribute order, escapes and line breaks all count. The XMLMembers
 * fixture registers the sample types that the object tests read through type information. Factory
 * functions such as CreatefromJSON, CreateFromFile and Clone return a node the caller has to
 * delete, hence the unique_ptr around their results.
 */
#include "htxml.h"
#include <gtest/gtest.h>
#include <vector>
#include <fstream>
#include "htutils.h"
#include "rtl/codepages.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

enum TXMLTestShade : uint8_t { xsLight, xsDark };
// These names are the texts the enum values get as attributes, such as xsDark, or XSDARK in upper
// case.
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
    // Needs an index to yield a value, so it has no single text to write and is expected to be
    // absent from the member list.
    UString Cell(int32_t) const { return u"x"; }
};

QMT_IMPLEMENT_CLASS(TXMLTestBase, TObject)
QMT_IMPLEMENT_CLASS(TXMLTestObject, TXMLTestBase)

// A type that claims to be an array but offers no way to walk it.
struct TOpaqueArray {};
// Only name and kind are filled in, which lets HtXMLMemberKind recognise an array and then fail
// for want of a way to read its elements. The static is built once, so the returned reference
// stays valid.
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
    // Runs once before the first test of the fixture. Any test that reads these types through type
    // information has to be a TEST_F of XMLMembers, or it may run before they are registered.
    static void SetUpTestSuite() {
        RegisterRecordType<TXMLTestPoint>().Field("X", &TXMLTestPoint::X).Field("Label", &TXMLTestPoint::Label);
        // Hidden has to stay the second field registered here, because the line that makes it
        // private picks it by index 1.
        RegisterClassType<TXMLTestBase>()
            .Published()
            .Field("Width", &TXMLTestBase::Width)
            .Field("Hidden", &TXMLTestBase::Hidden);
        // The registrar has no private section: mark the field by hand.
        const_cast<TFieldInfo&>(GetClassInfo(&TXMLTestBase::StaticClass())->DeclaredFields()[1]).Visibility = mvPrivate;
        // The order of these calls is the order the member tests expect. TypedAs applies to the
        // property just before it: At is stored as a plain double and becomes a time only through
        // that call.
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
    // Big leads because it is registered as a field, the properties follow in registration order,
    // and the ancestor's Width comes last. Hidden is left out as private and Cell as indexed.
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
    // The table is matched to the members by position, so a different count has to stop the test
    // before the loop can index past the table.
    ASSERT_EQ(members.size(), std::size(cases));
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(HtXMLMemberKind(members[i].Value.Type()), cases[i].Kind) << cases[i].Name;
    EXPECT_EQ(HtXMLMemberKind(&DateTimeTypeInfo()), xmDateTime);
    EXPECT_EQ(HtXMLMemberKind(&DateTypeInfo()), xmDate);
    // A set has no XML form here and is passed over quietly, while an array type that can't be
    // walked raises an exception.
    EXPECT_EQ(HtXMLMemberKind(&TypeInfo<TSet<TXMLTestShade>>()), xmSkipped);
    try {
        HtXMLMemberKind(&OpaqueArrayType());
        ADD_FAILURE();
    } catch (const EHtXML& e) {
        EXPECT_EQ(e.Message(), u"Unknown array type");
    }
}

TEST_F(XMLMembers, AttributeTexts) {
    // Upper changes the names of enum and Boolean values, but not strings. The 64-bit case uses
    // -9000000000 because it doesn't fit into 32 bits.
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
    // The comma locale may not be installed on the machine, in which case the test is skipped, as
    // it could prove nothing.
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

namespace {

// Runs f and returns the message of the E it throws, or an empty string if it throws nothing, so
// comparing with u"" asserts success. Exceptions of other types pass through and fail the test. E
// has to be named by the caller; F is deduced.
template <class E, class F>
UString ErrorOf(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return u"";
}

TEST(XMLNode, ReadsAndWritesBack) {
    THtXMLNode n(u"<?xml version=\"1.0\"?><a x=\"1\">t<b/>u</a>");
    EXPECT_EQ(n.Tag(), u"a");
    EXPECT_EQ(n.GetAttribute(u"x"), u"1");
    // Text before the first child belongs to the element itself, while text after a child becomes
    // a node of its own with an empty tag. So "t" is the content of a, and b and "u" are its two
    // nodes.
    EXPECT_EQ(n.Content(), u"t");
    ASSERT_EQ(n.Count(), 2);
    EXPECT_EQ(n.Nodes(0)->Tag(), u"b");
    EXPECT_EQ(n.Nodes(1)->Tag(), u"");
    EXPECT_EQ(n.Nodes(1)->Content(), u"u");
    EXPECT_EQ(n.Code(), u"<?xml version=\"1.0\"?>\r\n<a x=\"1\">t<b/>u</a>");
    EXPECT_EQ(ErrorOf<EHtXML>([&] { n.Nodes(2); }), u"Node index 2 out of range");
}

TEST(XMLNode, CaseBlanksAndTagOrder) {
    EXPECT_EQ(THtXMLNode(u"<A Bc=\"1\"/>").Code(), u"<A Bc=\"1\"/>");
    // Content made only of blanks is dropped, and the element is then written in its short form.
    // The next case keeps the blank because xml:space asks for it.
    EXPECT_EQ(THtXMLNode(u"<a> </a>").Code(), u"<a/>");
    EXPECT_EQ(THtXMLNode(u"<a xml:space=\"preserve\"> </a>").Content(), u" ");
    // The position counts from one: in <a></b> the sixth character is the b of the wrong end tag.
    EXPECT_EQ(ErrorOf<EHtXML>([] { THtXMLNode(u"<a></b>"); }), u"Tag order error: /a expected, /b found at position 6");
}

TEST(XMLNode, NestingLimit) {
    UString deep;
    // None of the tags is closed, so the message also shows that depth is checked while reading,
    // before the missing end tags are reported.
    for (int i = 0; i < 2000; ++i) deep += u"<a>";
    EXPECT_EQ(ErrorOf<EHtXML>([&] { THtXMLNode n(deep); }), u"XML contains too many nested elements");
}

TEST(XMLNode, EscapesForXML) {
    THtXMLNode n;
    n.SetTag(u"a");
    // XML predefines no name for the no-break space, so it has to come out as the numeric
    // reference &#xA0;, in attributes and in text alike.
    n.SetAttr(u"q", u"\"&\u00a0");
    n.SetContent(u"<\u00a0>");
    EXPECT_EQ(n.Code(), u"<a q=\"&quot;&amp;&#xA0;\">&lt;&#xA0;&gt;</a>");
}

TEST(XMLNode, FormattedCode) {
    THtXMLNode n(u"<a><b/><c/></a>");
    EXPECT_EQ(n.FormattedCode(), u"<a>\r\n  <b/>\r\n  <c/>\r\n</a>");
    EXPECT_EQ(n.UTF8FormattedCode(true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>\r\n  <b/>\r\n  <c/>\r\n</a>");
    // Unlike the formatted text, this one has no line break after the declaration.
    EXPECT_EQ(n.UTF8Code(true), "<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b/><c/></a>");
}

TEST(XMLNode, JSONMapping) {
    // Plain values become attributes of their object, while objects and arrays become child
    // elements. Array items have no names, so they are wrapped: 1 gives <value>1</value> and {}
    // gives <object/>.
    std::unique_ptr<THtXMLNode> n(THtXMLNode::CreatefromJSON(u"{\"n\":1,\"s\":\"x\",\"o\":{},\"l\":[1,\"y\",{}]}"));
    EXPECT_EQ(n->Code(),
              u"<object n=\"1\" s=\"x\"><o/><l><value>1</value><value>y</value><object/></l></object>");
    EXPECT_TRUE(n->Nodes(1)->IsArray());
    // Empty values stay, first or not; names that are not XML names are escaped.
    std::unique_ptr<THtXMLNode> e(THtXMLNode::CreatefromJSON(u"{\"e\":\"\",\"a b\":\"<\",\"\\\"><x\":[]}"));
    // Each character not allowed in an XML name turns into _xHHHH_ with its hexadecimal code, so a
    // space becomes _x0020_. The attributes come out sorted, which puts "a b" before "e" although
    // it was read later.
    EXPECT_EQ(e->Code(), u"<object a_x0020_b=\"&lt;\" e=\"\"><_x0022__x003E__x003C_x/></object>");
}

// Members come in sorted by name, the last value of a repeated name kept,
// however many there are and in whatever order.
TEST(XMLNode, JSONMembersInAnyOrder) {
    UString json = u"{", expected = u"<object";
    // Counts down so that names arrive in reverse order, each twice in a row: first with its
    // number, then with the text to be kept. The leading zero in m00 to m09 makes order by text
    // equal order by number.
    for (int32_t i = 39; i >= 0; --i) {
        const UString name = u"m" + UString(i < 10 ? u"0" : u"") + IntToStr(i);
        json += u"\"" + name + u"\":" + IntToStr(i) + u",\"" + name + u"\":\"last" + IntToStr(i) + u"\",";
    }
    // The same rules hold inside a nested object: b is given as 1 and then 3, so 3 stays, and a
    // moves in front of it.
    json += u"\"o\":{\"b\":1,\"a\":2,\"b\":3}}";
    for (int32_t i = 0; i < 40; ++i)
        expected += UString(u" m") + (i < 10 ? u"0" : u"") + IntToStr(i) + u"=\"last" + IntToStr(i) + u"\"";
    std::unique_ptr<THtXMLNode> n(THtXMLNode::CreatefromJSON(json));
    EXPECT_EQ(n->Code(), expected + u"><o a=\"2\" b=\"3\"/></object>");
}

TEST(XMLNode, JSONErrors) {
    // Builds n arrays inside each other. The last two cases mark the limit: 1025 levels are
    // accepted, which shows as an empty message, and 1026 are refused.
    auto deep = [](int n) { return UString(n, u'[') + UString(n, u']'); };
    const struct {
        UString In, Message;
    } cases[] = {
        {u"[1,]", u"Incorrect JSON, token expected."},
        {u"{\"a\":1,}", u"Name/Value expected after comma"},
        {u"{\"a\":1} x", u"JSON is not terminated properly"},
        {u"", u"JSON is empty"},
        {u"  ", u"JSON is empty"},
        {u"[1", u"Incorrect JSON, token expected."},
        {deep(1026), u"JSON contains too many nested nodes"},
        {deep(1025), u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf<EHtJSONParserException>([&] { delete THtXMLNode::CreatefromJSON(c.In); }), c.Message)
            << rtl::Utf16ToUtf8(c.In.substr(0, 20));
}

// --- Files

std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Binary mode keeps the bytes exactly as given, with no line end translation on Windows. The
// stream closes on return, so the file is complete when the test reads it.
void WriteBytes(const std::filesystem::path& p, const std::string& b) {
    std::ofstream f(p, std::ios::binary);
    f << b;
}

UString U(const std::filesystem::path& p) { return rtl::Utf8ToUtf16(p.string()); }

TEST(XMLFile, EncodingDetection) {
    qmt::test::TTempDir dir;
    const std::string u8 = "<a t=\"\xC3\xA9\">\xE2\x82\xAC</a>";  // é, €
    // The lengths are needed because the zero bytes would otherwise end the strings at once. Both
    // spell <a/> in UTF-16, low byte first in le and high byte first in be.
    const std::string le("<\0a\0/\0>\0", 8), be("\0<\0a\0/\0>", 8);
    // With heDefault the reader has to find the encoding itself, from a byte order mark, a
    // declaration or the bytes. In "decl8" the bytes C3 83 C2 A9 decode to two characters, U+00C3
    // and U+00A9; decoding these a second time would wrongly merge them into U+00E9. In "odd" the
    // single byte left over after the last full UTF-16 unit is ignored.
    const struct {
        const char* Name;
        std::string Bytes;
        THtmlEncoding Encoding;
        UString Code;
    } cases[] = {
        {"bom8", "\xEF\xBB\xBF" + u8, heDefault, u"<a t=\"\u00e9\">\u20ac</a>"},
        {"plain8", u8, heUTF8, u"<a t=\"\u00e9\">\u20ac</a>"},
        {"ansi", "<a t=\"\xE9\">\x80</a>", heDefault, u"<a t=\"\u00e9\">\u20ac</a>"},
        // A declaration naming UTF-8 re-reads ANSI text as UTF-8 ...
        {"decl", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + u8, heDefault,
         u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a t=\"\u00e9\">\u20ac</a>"},
        // ... but leaves text that was decoded from UTF-8 alone.
        {"decl8", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\x83\xC2\xA9</a>", heDefault,
         u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>\u00c3\u00a9</a>"},
        {"le", "\xFF\xFE" + le, heDefault, u"<a/>"},
        {"be", "\xFE\xFF" + be, heDefault, u"<a/>"},
        {"le-nomark", le, heUTF16, u"<a/>"},
        {"be-nomark", be, heDefault, u"<a/>"},
        {"odd", "\xFF\xFE" + le + "x", heDefault, u"<a/>"},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / c.Name, c.Bytes);
        std::unique_ptr<THtXMLNode> n(THtXMLNode::CreateFromFile(U(dir / c.Name), c.Encoding));
        EXPECT_EQ(n->Code(), c.Code) << c.Name;
    }
}

TEST(XMLFile, ShortAndMissingFiles) {
    qmt::test::TTempDir dir;
    WriteBytes(dir / "s", "<a");
    const UString name = U(dir / "s");
    EXPECT_EQ(ErrorOf<EHtXML>([&] { delete THtXMLNode::CreateFromFile(name); }), u"Incorrect XML file " + name);
    // A file that can't be opened is reported by the stream's own exception, not by EHtXML as for
    // a file that is too short.
    EXPECT_THROW(delete THtXMLNode::CreateFromFile(U(dir / "none")), EFOpenError);
}

TEST(XMLFile, SavedFilesReadBack) {
    qmt::test::TTempDir dir;
    THtXMLNode n(u"<a t=\"\u00e9\"><b>\u20ac</b></a>");
    n.SaveToFileUTF8(U(dir / "u"));
    n.SaveToFileUTF8Format(U(dir / "f"));
    n.SaveToFileANSI(U(dir / "a"));
    StrtoFile(n.Code(), U(dir / "w"));
    EXPECT_EQ(ReadBytes(dir / "u"), "\xEF\xBB\xBF" + n.UTF8Code(true));
    EXPECT_EQ(ReadBytes(dir / "f"), "\xEF\xBB\xBF" + n.UTF8FormattedCode(true));
    // The ANSI file gets neither byte order mark nor declaration, and the euro sign is the single
    // byte 80. It still reads back below without naming an encoding.
    EXPECT_EQ(ReadBytes(dir / "a"), "<a t=\"\xE9\"><b>\x80</b></a>");
    for (const char* f : {"u", "f", "a", "w"}) {
        std::unique_ptr<THtXMLNode> r(THtXMLNode::CreateFromFile(U(dir / f)));
        EXPECT_EQ(r->Nodes(0)->GetValue(), u"\u20ac") << f;
        EXPECT_EQ(r->GetAttribute(u"t"), u"\u00e9") << f;
    }
}

// --- Copies and structure

TEST(XMLNode, CloneAndAssignCopyFaithfully) {
    THtXMLNode src(u"<a x=\"1\" xml:space=\"preserve\">t<b y=\"\"/>u<!--c--><![CDATA[<d>]]></a>");
    // Set by hand so that the check on the clone shows the flag is copied as well; it does not
    // appear in Code().
    src.Nodes(0)->fIsArray = true;
    const UString code = src.Code();
    std::unique_ptr<THtXMLNode> c(src.Clone());
    EXPECT_EQ(c->Code(), code);
    EXPECT_TRUE(c->PreserveSpace());
    EXPECT_TRUE(c->Nodes(0)->IsArray());
    EXPECT_EQ(c->Nodes(2)->TagType, htComment);
    EXPECT_EQ(c->Nodes(3)->TagType, htCData);
    EXPECT_EQ(c->Nodes(0)->Parent(), c.get());
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_EQ(c->ClassType(), &THtXMLNode::StaticClass());

    THtXMLNode dst(u"<z q=\"2\"><old/></z>");
    // Assign replaces the tag, attributes and children of the target but leaves its processing
    // instructions, so this one must still be there in front of the copied code.
    dst.AddProcessingInstruction(u"keep me");
    dst.Assign(&src);
    EXPECT_EQ(dst.Code(), u"<?keep me?>\r\n" + code);
    EXPECT_EQ(dst.Nodes(1)->Parent(), &dst);
    // A source inside the target.
    THtXMLNode outer(u"<o><i k=\"v\">w</i></o>");
    // The source is one of the children that Assign replaces, so its contents have to be taken
    // over before the old children go.
    outer.Assign(outer.Nodes(0));
    EXPECT_EQ(outer.Code(), u"<i k=\"v\">w</i>");
}

TEST(XMLNode, CloneOfADeepTreeUsesNoRecursion) {
    THtXMLNode root;
    root.SetTag(u"r");
    THtXMLNode* n = &root;
    // Add returns the new child, so every round goes one level deeper and the tree becomes a
    // single chain of 100000 elements. Writing and destroying it have to cope with that depth too.
    for (int i = 0; i < 100000; ++i) n = n->Add(u"d");
    std::unique_ptr<THtXMLNode> c(root.Clone());
    EXPECT_EQ(c->Code().size(), root.Code().size());
}

TEST(XMLNode, StructureMembers) {
    THtXMLNode n(u"<ns:a><b k=\"2\"/><b k=\"1\"/><c/></ns:a>");
    EXPECT_EQ(n.LocalName(), u"a");
    EXPECT_EQ(n.Prefix(), u"ns");
    EXPECT_EQ(n.Nodes(2)->LocalName(), u"c");
    EXPECT_EQ(n.Nodes(2)->Prefix(), u"");
    EXPECT_TRUE(n.HasChildNodes());
    EXPECT_FALSE(n.Nodes(2)->HasChildNodes());

    // Elements without the attribute come first, so c moves ahead of both b elements, which then
    // follow by the value of k.
    n.SortbyAttr(u"k");
    EXPECT_EQ(n.Code(), u"<ns:a><c/><b k=\"1\"/><b k=\"2\"/></ns:a>");
    EXPECT_EQ(n.NodebyAttr(u"k", u"2"), n.Nodes(2));
    // GetCreateNode returns an existing child where there is one; for "d" below it appends a new
    // element, which raises the count to 4.
    EXPECT_EQ(n.GetCreateNode(u"c"), n.Nodes(0));
    THtXMLNode* d = n.GetCreateNode(u"d");
    EXPECT_EQ(n.NodebyName(u"d"), d);
    EXPECT_EQ(n.Count(), 4);

    THtXMLNode* e = THtXMLNode::CreateFromName(u"e", u"v", nullptr);
    n.InsertNode(1, e);
    EXPECT_EQ(e->Parent(), &n);
    // Extract unlinks the node without deleting it, which is why e can be inserted again
    // afterwards.
    n.Extract(e);
    EXPECT_EQ(e->Parent(), nullptr);
    // An index equal to Count() is valid for inserting and appends the node. For Delete it is out
    // of range, as the call with 4 on four nodes shows.
    n.InsertNode(n.Count(), e);
    EXPECT_EQ(n.Code(), u"<ns:a><c/><b k=\"1\"/><b k=\"2\"/><d/><e>v</e></ns:a>");
    n.Delete(0);
    EXPECT_EQ(n.Count(), 4);
    EXPECT_EQ(ErrorOf<EHtXML>([&] { n.Delete(4); }), u"Node index 4 out of range");
    EXPECT_EQ(ErrorOf<EHtXML>([&] { n.InsertNode(-1, nullptr); }), u"Node index -1 out of range");

    n.SetNode(u"d/@w", u"3");
    EXPECT_EQ(n.Node(u"d/@w"), u"3");
}

TEST(XMLNode, IsTextElement) {
    THtXMLNode n(u"<a>t<!--c--><b/></a>");
    // Own text is enough, even with child elements beside it. A comment has text but is no
    // element, and the empty b has no text.
    EXPECT_TRUE(n.IsTextElement());
    EXPECT_FALSE(n.Nodes(0)->IsTextElement());
    EXPECT_FALSE(n.Nodes(1)->IsTextElement());
}

TEST(XMLNode, LowerAttributesKeepsLookupsWorking) {
    THtXMLNode n(u"<a Zed=\"1\" alpha=\"2\" B=\"3\" b=\"4\"/>");
    // In lower case B and b become the same name; the first value, 3, is kept and 4 is dropped.
    // The attributes are also put in order again, so zed ends up last and must still be found
    // there.
    n.LowerAttributes();
    EXPECT_EQ(n.Code(), u"<a alpha=\"2\" b=\"3\" zed=\"1\"/>");
    EXPECT_EQ(n.GetAttribute(u"zed"), u"1");
}

TEST(XMLNode, PIAttribute) {
    THtXMLNode n(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><?style href=\"a.css\"?><?bad x=?><a/>");
    EXPECT_EQ(n.GetPIAttribute(u"xml", u"version"), u"1.0");
    EXPECT_EQ(n.GetPIAttribute(u"style", u"href"), u"a.css");
    // The name of the instruction has to match as a whole, so "styl" does not find "style". A
    // value without quotes, as in the bad instruction, reads as empty.
    EXPECT_EQ(n.GetPIAttribute(u"styl", u"href"), u"");
    EXPECT_EQ(n.GetPIAttribute(u"bad", u"x"), u"");
    EXPECT_EQ(THtXMLNode(u"<a/>").GetPIAttribute(u"xml", u"version"), u"");
}

TEST(XMLNode, XPathSetStepsTable) {
    // For //b/@x the two b elements become four. The inner b has no b child, so it gets a new one
    // with x, then is itself found from a and gets x. The outer b goes the same way: a new child
    // first, then its own x when the step is tried at the root.
    struct Case {
        const char16_t *Xml, *Path, *Expected;
    } cases[] = {
        {u"<r/>", u"a/b/@c", u"<r><a><b c=\"v\"/></a></r>"},
        {u"<r><a><b c=\"1\"/></a></r>", u"a/b", u"<r><a><b c=\"1\">v</b></a></r>"},
        {u"<r><a/><a/></r>", u"a[1]/@x", u"<r><a/><a x=\"v\"/></r>"},
        {u"<r><a k=\"1\"/><a k=\"2\"/></r>", u"a[@k='2']/@x", u"<r><a k=\"1\"/><a k=\"2\" x=\"v\"/></r>"},
        // A step with conditions that nothing meets adds nothing.
        {u"<r><a/></r>", u"a[5]/@x", u"<r><a/></r>"},
        {u"<r><a/><b/></r>", u"*/@x", u"<r><a x=\"v\"/><b/></r>"},
        // "//" tries the step inside every child first, where a plain tag is
        // added when no child has it.
        {u"<r><a><b/></a><b/></r>", u"//b/@x", u"<r><a><b x=\"v\"><b x=\"v\"/></b></a><b x=\"v\"><b x=\"v\"/></b></r>"},
        {u"<r><a><c/></a></r>", u"//nosuch/@b",
         u"<r><a><c><nosuch b=\"v\"/></c><nosuch b=\"v\"/></a><nosuch b=\"v\"/></r>"},
        {u"<r><a/></r>", u"a/../@x", u"<r x=\"v\"><a/></r>"},
        {u"<r><a/></r>", u"a/..", u"<r>v<a/></r>"},
        {u"<r/>", u"../@x", u"<r/>"},
        {u"<r><a/></r>", u"./@x", u"<r x=\"v\"><a/></r>"},
        // Children added above the current step are met by the walk that is still going on there.
        {u"<r><a/><a/></r>", u"//a/../x", u"<r><a><a/><x>v</x></a><a><a/><x>v</x></a><x>v<a/><x>v</x></x></r>"},
        {u"<r><a><b/></a><a/></r>", u"//a/b",
         u"<r><a><b>v<a><b>v</b></a></b><a><b>v</b></a></a><a><a><b>v</b></a><b>v</b></a></r>"},
    };
    for (const Case& c : cases) {
        THtXMLNode n(c.Xml);
        n.XPathSet(c.Path, u"v");
        EXPECT_EQ(n.Code(), c.Expected) << Utf16ToUtf8(c.Path);
    }
}

// Deeper than the stack would allow one frame per level.
TEST(XMLNode, XPathSetOnADeepTreeUsesNoRecursion) {
    THtXMLNode root;
    root.SetTag(u"r");
    THtXMLNode* leaf = &root;
    for (int i = 0; i < 100000; ++i) leaf = leaf->Add(u"d");
    root.XPathSet(u"//nosuch/@b", u"v");
    // Every level had no "nosuch" child, so each got one.
    ASSERT_EQ(leaf->Count(), 1);
    EXPECT_EQ(static_cast<THtXMLNode*>(leaf->GetNode(0))->Code(), u"<nosuch b=\"v\"/>");
    int32_t made = 0;
    // NextNode leads through the whole tree without recursion. The root and the 100000 d elements
    // each got one nosuch, which makes 100001.
    for (THtNode* n = &root; n; n = n->NextNode()) made += n->Tag() == u"nosuch";
    EXPECT_EQ(made, 100001);
}

TEST(XMLNode, XPathSetCreatesThePath) {
    THtXMLNode n(u"<r/>");
    n.XPathSet(u"a/b/@c", u"1");
    EXPECT_EQ(n.Code(), u"<r><a><b c=\"1\"/></a></r>");
    // The path exists by now, so nothing is added: b only receives its text and keeps the
    // attribute c.
    n.XPathSet(u"a/b", u"v");
    EXPECT_EQ(n.Code(), u"<r><a><b c=\"1\">v</b></a></r>");
}

TEST_F(XMLMembers, ObjectToXML) {
    TXMLTestObject o;
    o.Width = 5;
    o.Caption = u"a";
    o.Visible = true;
    o.Items = {1, 2};
    o.Origin = {3, u"p"};
    o.At = 0.5;
    // The last argument turns off upper case for the object's own members, but the entries of
    // Items and the fields of Origin are still written in upper case. At is a fraction of a day,
    // so 0.5 becomes 12:00:00. Link does not appear, being null and not asked for.
    std::unique_ptr<THtXMLNode> n(ObjecttoXML(&o, false, nullptr, false));
    EXPECT_EQ(n->Code(),
              u"<Object At=\"12:00:00\" Big=\"0\" Caption=\"a\" Ratio=\"0\" Shade=\"xsDark\" Visible=\"True\" "
              u"Width=\"5\"><Items><INTEGER V=\"1\"/><INTEGER V=\"2\"/></Items><Origin LABEL=\"p\" X=\"3\"/></Object>");
    // Left to its defaults, the call puts both the attribute names and the Boolean and enum texts
    // in upper case.
    std::unique_ptr<THtXMLNode> u(ObjecttoXML(&o));
    EXPECT_EQ(u->GetAttribute(u"VISIBLE"), u"TRUE");
    EXPECT_EQ(u->GetAttribute(u"WIDTH"), u"5");
    // A contained object only with ClassProp.
    TXMLTestBase link;
    link.Width = 9;
    // The object is only pointed to, not owned, so a local variable will do as long as it lives
    // through the conversion.
    o.Link = &link;
    std::unique_ptr<THtXMLNode> c(ObjecttoXML(&o, true, nullptr, false));
    EXPECT_EQ(c->NodebyName(u"Link")->GetAttribute(u"WIDTH"), u"9");
}

}  // namespace
