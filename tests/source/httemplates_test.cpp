/*
 * Renders short templates against a small XML document and compares the text that comes out, then
 * drives the tokenizer, the context stack and file inclusion separately. A template is parsed
 * once, given its variables by name and rendered; the data is looked up during the rendering, so
 * one template can be rendered again after the data has changed. The table of registered functions
 * and the include root are shared by the whole program. The test that replaces a built-in function
 * therefore registers it again, and the include fixture takes its root back when a test ends.
 */
#include "httemplates.h"
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include "rtl/dates.h"
#include "rtl/format.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Holds one node for each kind of value the cases need, among them text with an entity, a date,
// true and false, a list, and a node without children. Each item has k="n", so {{@k}} reads the
// name n and then the item's n. GoogleTest builds a new fixture for each test, so a test may
// change Data freely.
class Templates : public ::testing::Test {
protected:
    Templates()
        : Data(u"<root><name>A&amp;B</name><price>1234.5</price><word>abc</word><day>2024-03-05</day>"
               u"<yes>true</yes><no>false</no>"
               u"<items><item n=\"a\" k=\"n\"/><item n=\"b\" k=\"n\"/><item n=\"c\" k=\"n\"/></items>"
               u"<empty/></root>") {}

    // Parses the text anew on each call. The template only borrows the nodes: Data is a member
    // that outlives it, and a node in Extra must live until the call returns.
    UString Render(const UString& Text) {
        THtTemplate t(Text);
        t.SetVariable(u".", &Data);
        for (auto& [name, node] : Extra) t.SetVariable(name, node);
        return t.Render();
    }

    THtXMLNode Data;
    std::vector<std::pair<UString, THtXMLNode*>> Extra;
};

// Without a closing tag, a variable or a section runs to the end of the text and still counts:
// "{{name" gives the name. Blanks belong to a plain variable's name, so "{{ name }}" finds
// nothing, while after & and # they are trimmed. Two braces escape the value; three, or an &, do
// not.
TEST_F(Templates, VariablesSectionsAndIndexes) {
    // A section runs once for each child, with -index counting from 1. Over three items the row
    // with -first and -last gives "[x,", "x," and "x]". A missing node or the text false skips the
    // section and lets its ^ form run. A function gets the rendered content of its section:
    // padleft reads "5 ab" as a width and a text and puts three blanks before ab, never shortens a
    // longer text, and returns its input when the width is no number.
    const struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"no markup { at all}}", u"no markup { at all}}"},
        {u"a{{ at all", u"a"},
        {u"plain <b>text</b>", u"plain <b>text</b>"},
        {u"{{name}}", u"A&amp;B"},
        {u"{{{name}}}", u"A&B"},
        {u"{{&name}}", u"A&B"},
        {u"{{& name }}", u"A&B"},
        {u"{{ name }}", u""},
        {u"{{missing}}|{{missing.deeper}}", u"|"},
        {u"{{!a comment}}x", u"x"},
        {u"{{%name}}", u"{{name}}"},
        {u"{{#items}}{{-index}}{{/items}}", u"123"},
        {u"{{# items }}{{n}}{{/items}}", u"abc"},
        {u"{{#items}}{{#-first}}[{{/-first}}x{{^-last}},{{/-last}}{{#-last}}]{{/-last}}{{/items}}", u"[x,x,x]"},
        {u"{{#items}}{{n}}{{/items}}{{-index}}", u"abc1"},  // indexes do not leak out
        {u"{{#empty}}<{{-index}}>{{/empty}}", u"<1>"},       // a node without children: once
        {u"{{^missing}}none{{/missing}}{{^items}}some{{/items}}", u"none"},
        {u"{{#missing}}x{{/missing}}", u""},
        {u"{{#yes}}Y{{/yes}}{{^yes}}N{{/yes}}{{#no}}Y{{/no}}{{^no}}N{{/no}}", u"YN"},
        {u"{{#items}}{{#?item}}<{{n}}>{{/?item}}{{#?other}}!{{/?other}}{{/items}}", u"<a><b><c>"},
        {u"{{#items}}{{@k}}{{/items}}", u"abc"},  // the value of k names the variable
        {u"{{#items}}{{..name}}{{/items}}", u"A&amp;BA&amp;BA&amp;B"},
        {u"{{items.item}}|{{.name}}", u"|A&amp;B"},
        {u"{{#items/item[@n='b']}}{{n}}{{/items/item[@n='b']}}", u"b"},
        {u"{{#items/nothing}}x{{/items/nothing}}{{^items/nothing}}y{{/items/nothing}}", u"y"},
        {u"{{#items}}unclosed {{n}}", u"unclosed aunclosed bunclosed c"},
        {u"{{#upper}}abc{{/upper}}", u"ABC"},
        {u"{{#Upper}}ab{{/Upper}}", u"AB"},
        {u"{{#UPPER}}x{{/UPPER}}", u"X"},
        {u"{{#lower}}AbC{{/lower}}", u"abc"},
        {u"{{#trim}}  a b \t{{/trim}}", u"a b"},
        {u"{{#eq}}1=1:yes{{/eq}}|{{#eq}}1=2:yes{{/eq}}|{{#eq}}no equals:x{{/eq}}|{{#eq}}a=a{{/eq}}", u"yes|||"},
        {u"{{#charstorects}}ab{{/charstorects}}",
         u"<div class=\"charrect\">a</div><div class=\"charrect\">b</div>"},
        {u"{{#padleft}}5 ab{{/padleft}}|{{#padleft}}1 abc{{/padleft}}|{{#padleft}}x ab{{/padleft}}",
         u"   ab|abc|x ab"},
        {u"{{#formatdate}}2024-03-05|dd.mm.yyyy{{/formatdate}}|{{#formatdate}}junk|yyyy{{/formatdate}}",
         u"05.03.2024|junk|yyyy"},
        {u"{{#include}}x.html{{/include}}", u""},  // no root set
        {u"<script>{{not}} a var</script>{{name}}", u"<script>{{not}} a var</script>A&amp;B"},
        {u"<SCRIPT>{{x}}</SCRIPT>{{name}}", u"<SCRIPT>{{x}}</SCRIPT>A&amp;B"},
        {u"<template-row>{{x}}</template-row>!", u"<template-row>{{x}}</template-row>!"},
        {u"a<b{{name}}", u"a<bA&amp;B"},
        {u"{{name", u"A&amp;B"},
        {u"{{}}x{{{", u"x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Render(c.In), c.Out) << Utf16ToUtf8(c.In);
}

// The pattern decides whether the value is read as a number or a date. A value that cannot be read
// that way comes out unchanged, as abc does under both kinds, and an empty pair of brackets
// formats nothing.
TEST_F(Templates, FormatsOfValues) {
    const struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"{{price(#,##0.00)}}", u"1,234.50"},
        {u"{{price(0.0)}}", u"1234.5"},
        {u"{{word(#,##0.00)}}", u"abc"},
        {u"{{day(dd/mm/yyyy)}}", u"05/03/2024"},
        {u"{{word(dd/mm/yyyy)}}", u"abc"},
        {u"{{price()}}", u"1234.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Render(c.In), c.Out) << Utf16ToUtf8(c.In);
}

TEST_F(Templates, VariablesAndDataPackets) {
    // A section over a DATAPACKET runs over the ROW nodes inside ROWDATA, not over the packet's
    // two children; METADATA gives no pass.
    THtXMLNode packet(u"<DATAPACKET><METADATA/><ROWDATA><ROW field=\"1\"/><ROW field=\"2\"/></ROWDATA></DATAPACKET>");
    THtXMLNode other(u"<o v=\"ov\"><c>cv</c></o>");
    Extra = {{u"rows", &packet}, {u"other", &other}};
    EXPECT_EQ(Render(u"{{#rows}}[{{field}}]{{/rows}}"), u"[1][2]");
    // After the dot, a child element and an attribute are both found. A node with child elements
    // gives its markup when it is printed itself.
    EXPECT_EQ(Render(u"{{other.c}}|{{other.v}}|{{{other}}}"), u"cv|ov|<o v=\"ov\"><c>cv</c></o>");
    EXPECT_EQ(Render(u"{{#other}}{{{.}}}{{/other}}"), u"cv");  // over the children of the node
    EXPECT_EQ(Render(u"{{context.name}}"), u"A&amp;B");
    EXPECT_EQ(Render(u"{{{.}}}|{{#name}}{{{.}}}{{/name}}"), Data.Code() + u"|A&B");

    // The host fills the data of a section with arguments.
    THtTemplate t(u"{{#rows(7)}}{{field}}{{/rows(7)}}");
    UString asked;
    // The handler is asked during the rendering, before the data of the section is looked up,
    // since rows is not set until then. It receives the name with its arguments, "rows(7)", but
    // binds the data under the bare name rows.
    t.SetOnUpdateSection([&](THtTemplate* Sender, const UString& Name) {
        asked = Name;
        Sender->SetVariable(u"rows", &packet);
    });
    EXPECT_EQ(t.Render(), u"12");
    EXPECT_EQ(asked, u"rows(7)");
}

// Any object can be bound as a variable; the check that it is XML data comes with its use, so it
// is Render that throws and not SetVariable.
TEST_F(Templates, NonDataVariablesRaiseInvalidCast) {
    TObject o;
    THtTemplate t(u"{{x}}");
    t.SetVariable(u"x", &o);
    EXPECT_THROW(t.Render(), EInvalidCast);
}

TEST_F(Templates, RendersAgainAfterDataChanges) {
    THtTemplate t(u"{{#items}}{{n}}{{/items}}");
    t.SetVariable(u".", &Data);
    EXPECT_EQ(t.Render(), u"abc");
    // Changes the first item in place. The template holds no copy of the values, so the second
    // rendering shows z without a new SetVariable.
    Data.NodebyName(u"items")->Nodes(0)->SetAttr(u"n", u"z");
    EXPECT_EQ(t.Render(), u"zbc");
}

TEST_F(Templates, FunctionErrorsPassOutAndTheNextRenderStartsAfresh) {
    // Fails on the second item only, so the exception leaves the rendering in the middle of a
    // section, with one item already done.
    RegisterHtTemplateFunction(u"Boom", [](const UString& s) -> UString {
        if (s == u"b") throw Exception(u"boom");
        return s;
    });
    THtTemplate t(u"{{#items}}{{#boom}}{{n}}{{/boom}}{{/items}}{{-index}}");
    t.SetVariable(u".", &Data);
    EXPECT_THROW(t.Render(), Exception);
    TObject* c = nullptr;
    // Names are looked up without regard to case, while Caption keeps the spelling used at
    // registration.
    ASSERT_TRUE(HtTemplateFunctions->Find(u"boom", c));
    EXPECT_EQ(static_cast<THtTemplateFunctionContainer*>(c)->Caption, u"Boom");
    // Replaced under the same name; the earlier container is freed.
    RegisterHtTemplateFunction(u"boom", [](const UString& s) { return s + s; });
    // Parsed after the replacement, so it doubles each value. The closing index of 1 shows that
    // nothing of the broken rendering is left over.
    THtTemplate t2(u"{{#items}}{{#BOOM}}{{n}}{{/BOOM}}{{/items}}{{-index}}");
    t2.SetVariable(u".", &Data);
    EXPECT_EQ(t2.Render(), u"aabbcc1");
    EXPECT_THROW(t.Render(), Exception);  // t keeps the function it was parsed with

    // Takes the place of the built-in function under both spellings.
    RegisterHtTemplateFunction(u"Upper", [](const UString& s) { return u"U:" + s; });
    EXPECT_EQ(Render(u"{{#upper}}a{{/upper}}{{#Upper}}b{{/Upper}}"), u"U:aU:b");
    // Registers the usual behaviour again, because the table outlives this test and others use
    // upper.
    RegisterHtTemplateFunction(u"upper", [](const UString& s) { return AnsiUpperCase(s); });
}

TEST_F(Templates, RegisteredFunctionsInOrder) {
    ASSERT_NE(HtTemplateFunctions, nullptr);
    for (const char16_t* n : {u"upper", u"lower", u"trim", u"include", u"charstorects", u"padleft", u"date",
                              u"formatmoney", u"formatdate", u"eq"})
        EXPECT_TRUE(HtTemplateFunctions->ContainsKey(n)) << Utf16ToUtf8(n);
    {
        const UString before = FormatDateTime(u"yyyy", Now());
        const UString rendered = Render(u"{{#date}}yyyy{{/date}}");
        const UString after = FormatDateTime(u"yyyy", Now());  // a new year may begin meanwhile
        EXPECT_TRUE(rendered == before || rendered == after) << Utf16ToUtf8(rendered);
    }
    // Money in the platform's form of the pattern; text reads as 0.
    EXPECT_EQ(Render(u"{{#formatmoney}}1234,5{{/formatmoney}}|{{#formatmoney}}x{{/formatmoney}}"),
              FormatFloat(u"# ### ### ##0.##", 1234.5) + u"|" + FormatFloat(u"# ### ### ##0.##", 0));
}

TEST_F(Templates, DeepNestingIsBounded) {
    // 5000 sections nested in one another, none of them closed. The node has no children, so each
    // level runs once and a single x is left.
    UString deep;
    for (int i = 0; i < 5000; ++i) deep += u"{{#empty}}";
    EXPECT_EQ(Render(deep + u"x"), u"x");
    // Sections over the same children multiply; a rendering stops at its budget.
    UString blowup;
    // The root has eight children, so if each level ran over them again, 40 levels would mean 8^40
    // passes without a limit.
    for (int i = 0; i < 40; ++i) blowup += u"{{#context}}";
    const UString out = Render(blowup + u"{{{.}}}");
    // Running into the limit cuts the output short; it neither throws nor discards what was
    // already written.
    EXPECT_FALSE(out.empty());
    EXPECT_LE(int64_t(out.size()), int64_t(HtTemplateMaxOutput));
}

// Positions count from 1 and EndPos is one past the token, so each token starts where the last one
// ended: the five characters of {{b}} take 2 to 7.
TEST(TemplateTokenizer, TokensAndPositions) {
    THtTemplateTokenizer T(u"a{{b}}{{{c}}}<script>x</script>");
    const struct {
        THtTemplateTokenKind Kind;
        const char16_t* Name;
        int32_t Start, End;
    } expected[] = {
        {ttkText, u"a", 1, 2},
        {ttkVariable, u"b", 2, 7},
        {ttkVarHTML, u"c", 7, 14},
        {ttkTemplate, u"<script>x</script>", 14, 32},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(T.NextToken());
        EXPECT_EQ(T.Token.Kind, e.Kind);
        EXPECT_EQ(T.Token.Name, e.Name);
        EXPECT_EQ(T.Token.StartPos, e.Start);
        EXPECT_EQ(T.Token.EndPos, e.End);
    }
    EXPECT_FALSE(T.NextToken());
    EXPECT_TRUE(T.Empty);
}

// A text runs to the next "{{", "<template-" or "<script" as written in
// lower case, wherever the last text's search found them.
TEST(TemplateTokenizer, TextsEndAtTheNextLowerCaseMarker) {
    // An upper-case <SCRIPT> inside a text does not end it, though one at the very start of a
    // template does protect its content, as the table of renderings shows. "<scrip" is no full
    // marker and stays text, as does the first of the two "<" before template-i. That last block
    // is never closed and runs to the end, 76 to 87.
    THtTemplateTokenizer T(u"a<SCRIPT>b{{x}}c<scrip{{y}}d<script>e</script>f<Template-T>g</template-t>h<<template-i");
    const struct {
        THtTemplateTokenKind Kind;
        const char16_t* Name;
        int32_t Start, End;
    } expected[] = {
        {ttkText, u"a<SCRIPT>b", 1, 11},
        {ttkVariable, u"x", 11, 16},
        {ttkText, u"c<scrip", 16, 23},
        {ttkVariable, u"y", 23, 28},
        {ttkText, u"d", 28, 29},
        {ttkTemplate, u"<script>e</script>", 29, 47},
        {ttkText, u"f<Template-T>g</template-t>h<", 47, 76},
        {ttkTemplate, u"<template-i", 76, 87},
    };
    for (const auto& e : expected) {
        // Fatal, because without a new token the checks below would read what the last one left
        // behind.
        ASSERT_TRUE(T.NextToken());
        EXPECT_EQ(T.Token.Kind, e.Kind);
        EXPECT_EQ(T.Token.Name, e.Name);
        EXPECT_EQ(T.Token.StartPos, e.Start);
        EXPECT_EQ(T.Token.EndPos, e.End);
    }
    EXPECT_FALSE(T.NextToken());
}

// Push saves the values of the context and not the object: the 4 is stored, the later 9 is
// overwritten by Pop. The object stays with the caller, which deletes it at the end.
TEST(TemplateContextStack, PopOfAnEmptyStackRaises) {
    THtContextStack s;
    auto* ct = new THtContext;
    ct->IndexVar = 4;
    s.Push(ct);
    ct->IndexVar = 9;
    s.Pop(ct);
    EXPECT_EQ(ct->IndexVar, 4);
    // Caught by hand instead of with EXPECT_THROW, so that the message can be checked too.
    try {
        s.Pop(ct);
        FAIL();
    } catch (const EHtTemplate& e) {
        EXPECT_EQ(e.Message(), u"Pop from empty stack");
    }
    delete ct;
}

// Builds a folder to include from, with a file beside it that must stay out of reach and a
// symbolic link inside that leads to that file.
class TemplateInclude : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Dir / "root" / "sub");
        // A lone E9 byte is not valid UTF-8. The test expects it as U+00E9, the character it has
        // in Latin-1.
        std::ofstream(Dir / "root" / "a.html", std::ios::binary) << "<p>\xE9</p>";
        std::ofstream(Dir / "root" / "sub" / "b.html", std::ios::binary) << "B";
        std::ofstream(Dir / "secret.txt", std::ios::binary) << "secret";
        std::filesystem::create_symlink(Dir / "secret.txt", Dir / "root" / "link.txt");
        SetHtTemplateIncludeRoot(Utf8ToUtf16((Dir / "root").string()));
    }
    // The root is global: left set, it would let includes in later tests read files, where the
    // table of renderings expects none.
    void TearDown() override { SetHtTemplateIncludeRoot(u""); }
    // The name is the content of the section, so it passes through the parser like any other text;
    // no variables are needed.
    static UString Include(const UString& Name) {
        return THtTemplate(u"{{#include}}" + Name + u"{{/include}}").Render();
    }
    qmt::test::TTempDir Dir;
};

TEST_F(TemplateInclude, ReadsOnlyBelowTheRoot) {
    EXPECT_EQ(Include(u"a.html"), u"<p>\u00e9</p>");
    EXPECT_EQ(Include(u"sub/b.html"), u"B");
    EXPECT_EQ(Include(u"sub\\b.html"), u"B");
    EXPECT_EQ(Include(u" a.html "), u"<p>\u00e9</p>");
    // A ".." is refused even where the path would end inside the root, as in sub/../a.html. The
    // link is refused because its target lies outside, although its own name does not.
    for (UString refused : {u"../secret.txt", u"sub/../../secret.txt", u"sub/../a.html", u"link.txt", u"",
                            u"C:\\x", u"\\\\host\\share"})
        EXPECT_EQ(Include(refused), u"") << Utf16ToUtf8(refused);
    // An absolute path is refused even though it names a file that can be included by its relative
    // name.
    EXPECT_EQ(Include(Utf8ToUtf16((Dir / "root" / "a.html").string())), u"");
    // A missing file or a folder gives an empty text and no exception, just as a refused name
    // does.
    for (UString notAFile : {u"none.html", u".", u"sub"}) EXPECT_EQ(Include(notAFile), u"") << Utf16ToUtf8(notAFile);
}

}  // namespace
