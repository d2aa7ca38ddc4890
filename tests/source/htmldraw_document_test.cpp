/*
 * Loads, parses and saves whole documents and checks the tree, the chosen body, the bytes written
 * and the exceptions raised. Most tests build a document from UTF-16 text on a test canvas class,
 * then compare child tags, outer HTML or raw file bytes. The saving tests write into a temporary
 * folder and read the file back in binary, so that byte order marks and encodings are checked
 * along with the text. Encoding and Codepage are state of the document that a save must leave as
 * it found them, even when it fails. Resources are supplied by callbacks on the document, which
 * also lets a test see what was asked for.
 */
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "htutils.h"
#include "rtl/streams.h"
#include "support/temp_dir.h"
#include "support/test_canvas.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

// The document is made through its class object, which returns a raw pointer; the unique_ptr takes
// ownership of it.
std::unique_ptr<THtDocument> NewDocument() {
    return std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
}

std::unique_ptr<THtDocument> ParseDocument(const UString& Html) {
    auto d = NewDocument();
    d->Parse(Html, heUTF16, 0);
    return d;
}

// Binary mode keeps line ends and marks untouched. A file that cannot be opened gives an empty
// string, so a comparison with expected bytes fails instead of throwing.
std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The tags of the children, blank texts left out.
UString Tags(THtNode* n) {
    // Looks at direct children only and joins their tags with spaces: two paragraphs give "p p". A
    // text that is not blank appears as "#text", so stray text in the wrong place shows up in the
    // result.
    UString r;
    for (int32_t i = 0; i < n->Count(); ++i) {
        THtNode* c = n->GetNode(i);
        if (c->Tag().empty() && rtl::Trim(c->Content()).empty()) continue;
        if (!r.empty()) r += u" ";
        r += c->Tag().empty() ? u"#text" : c->Tag();
    }
    return r;
}

TEST(HtDocumentLoad, BookLoadsWithItsDeclarationLanguageBodyAndResources) {
    const std::filesystem::path dir = std::filesystem::path(QMT_BOOK_DIR);
    auto d = NewDocument();
    std::vector<UString> asked;
    // Each request is recorded before the file is looked up, so references to files that do not
    // exist are counted too. Those are answered with an empty string.
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        asked.push_back(Url);
        const std::filesystem::path p = dir / rtl::Utf16ToUtf8(Url);
        return std::filesystem::exists(p) ? FileToStr(rtl::Utf8ToUtf16((p).string())) : UString();
    };
    d->LoadfromFile(rtl::Utf8ToUtf16((dir / "print.html").string()));
    EXPECT_EQ(d->Title, u"The Rust Programming Language");
    EXPECT_FALSE(d->QuirksMode());
    ASSERT_NE(d->ProcessingInstructins(), nullptr);
    EXPECT_EQ(d->ProcessingInstructins()->Text(), u"<!DOCTYPE HTML>\r\n");
    EXPECT_EQ(d->Tag(), u"html");
    EXPECT_EQ(d->GetAttribute(u"lang"), u"en");
    EXPECT_EQ(Tags(d.get()), u"head body");
    EXPECT_EQ(d->BodyElement, d->NodebyName(u"body"));
    EXPECT_EQ(d->BodyElement->Parent(), d.get());
    EXPECT_EQ(d->Encoding, heUTF8);
    const UString text = d->GetRawInnerText();
    // The first text needs multi-byte decoding and the second a surrogate pair in UTF-16, so a
    // file read in the wrong encoding would fail here.
    EXPECT_NE(text.find(u"Здравствуйте"), UString::npos);
    EXPECT_NE(text.find(u"\U0001F63B"), UString::npos);
    int sheets = 0, scripts = 0;
    // The counts are of requests and not of distinct names: asking twice for one sheet would
    // change them as well. The print sheet and the icons must not be requested at all.
    for (const UString& u : asked) {
        EXPECT_NE(u, u"css/print-9e4910d8.css");
        EXPECT_EQ(u.find(u"favicon"), UString::npos) << rtl::Utf16ToUtf8(u);
        if (u.ends_with(u".css")) ++sheets;
        if (u.ends_with(u".js")) ++scripts;
    }
    EXPECT_EQ(sheets, 11);
    EXPECT_EQ(scripts, 8);
}

// The open error has to be raised before the old tree is cleared, so a failed load leaves the
// document usable.
TEST(HtDocumentLoad, MissingFileRaisesAndKeepsTheTree) {
    auto d = ParseDocument(u"<p>kept</p>");
    EXPECT_THROW(d->LoadfromFile(u"/nonexistent/dir/none.html"), rtl::EFOpenError);
    EXPECT_EQ(d->GetInnerText(), u"kept");
}

TEST(HtDocumentCreate, WithoutAnyCanvasClassRaises) {
    const THtCanvasClass* saved = HtDefaultCanvasClass;
    HtDefaultCanvasClass = nullptr;
    // Create is expected to raise, so delete is not reached; it only prevents a leak if a document
    // is returned after all. The default class is global and is put back afterwards for the other
    // tests.
    EXPECT_EQ(test::MessageOf<rtl::Exception>([] { delete THtDocument::StaticClass().Create(nullptr); }),
              u"No canvas class provided to HTML document");
    HtDefaultCanvasClass = saved;
}

struct TBodyCase {
    const char16_t* Html;
    const char16_t* DocTag;
    const char16_t* TopTags;
    const char16_t* BodyTags;  // nullptr: the document is its own body
};

class HtDocumentBodySearch : public ::testing::TestWithParam<TBodyCase> {};

// One check covers both outcomes: either a separate body element exists below the document, or the
// document took the body's role and BodyElement points back to it.
TEST_P(HtDocumentBodySearch, FindsOrMakesTheBody) {
    const TBodyCase& c = GetParam();
    auto d = ParseDocument(c.Html);
    EXPECT_EQ(d->Tag(), c.DocTag);
    EXPECT_EQ(Tags(d.get()), c.TopTags);
    ASSERT_NE(d->BodyElement, nullptr);
    if (!c.BodyTags) {
        EXPECT_EQ(d->BodyElement, d.get());
    } else {
        EXPECT_EQ(d->BodyElement->Tag(), u"body");
        EXPECT_EQ(Tags(d->BodyElement), c.BodyTags);
    }
}

// A bare fragment turns the document itself into the body. In the last case a div follows the
// closed body, so a body is made that holds both, and the parsed one stands inside it under the
// tag xbody.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtDocumentBodySearch,
    ::testing::Values(TBodyCase{u"<html><head><title>t</title></head><body><p>x</p></body></html>", u"html",
                                u"head body", u"p"},
                      TBodyCase{u"<p>a</p><p>b</p>", u"body", u"p p", nullptr},
                      TBodyCase{u"<html><body><p>x</p></body><div>d</div></html>", u"html", u"body", u"xbody div"}));

// The comparison is case-sensitive, so the declaration must come back in the spelling it was read
// in. Without a declaration the document stays in quirks mode.
TEST(HtDocumentParse, DoctypeInAnyCaseEndsQuirksModeAndIsWrittenAgain) {
    for (const char16_t* decl : {u"<!DOCTYPE html>", u"<!doctype html>"}) {
        auto d = ParseDocument(UString(decl) + u"\n<html><body><p>x</p></body></html>");
        EXPECT_FALSE(d->QuirksMode()) << rtl::Utf16ToUtf8(decl);
        EXPECT_TRUE(d->GetOuterHTML().starts_with(decl));
    }
    EXPECT_TRUE(ParseDocument(u"<p>x</p>")->QuirksMode());
}

TEST(HtDocumentParse, TextsKeepALiveStyleWhenTheirParentGoes) {
    // Texts share their parent's style; the html element and the holder of
    // new inner HTML go away after handing their children over.
    auto d = ParseDocument(u"<html>lone<p>x</p></html>");
    // Only the texts are compared. Their style must be the document's own, since the html element
    // they were parsed under is gone and its style with it.
    for (int32_t i = 0; i < d->Count(); ++i) {
        auto* e = static_cast<TElement*>(d->GetNode(i));
        if (e->IsText()) {
            EXPECT_EQ(e->BaseStyle(), d->BaseStyle());
        }
    }
    d->SetInnerHTML(u"text<b>bold</b>");
    // The new content may stand in a body element or directly below the document, so the first
    // text is looked up in whichever applies.
    auto* text = static_cast<TElement*>(d->NodebyName(u"body") ? d->NodebyName(u"body")->GetNode(0) : d->GetNode(0));
    EXPECT_TRUE(text->IsText());
    EXPECT_NE(text->BaseStyle(), nullptr);
    text->BaseStyle()->SetPointers();  // the style is alive (ASan watches)
}

// The call goes through a base class pointer and with one argument. Title and body are set only by
// the document's own parse, so they show that the call ended up there.
TEST(HtDocumentParse, PlainParseIsTheDocumentsParse) {
    auto d = NewDocument();
    THtmlNode* asNode = d.get();
    asNode->Parse(u"<title>T</title><p>a</p><p>b</p>");
    EXPECT_EQ(d->Title, u"T");
    EXPECT_EQ(d->Tag(), u"body");
    EXPECT_EQ(d->BodyElement, d.get());
}

// The document itself stands for the html element, so that element's attributes are read from the
// document. The class check matches one word of "light dark".
TEST(HtDocumentParse, HtmlAttributesActAsParsed) {
    auto d = ParseDocument(u"<html class=\"light dark\" dir=\"rtl\"><body><p>x</p></body></html>");
    EXPECT_TRUE(d->HasClass(u"dark"));
    EXPECT_EQ(d->GetAttribute(u"dir"), u"rtl");
}

// --- Saving

TEST(HtDocumentSave, EachEncodingWritesItsMarkAndBytes) {
    test::TTempDir tmp;
    auto d = ParseDocument(u"<p>a</p><p>b</p>");
    const auto f = tmp / "out.html";
    const UString name = rtl::Utf8ToUtf16(f.string());
    d->SaveToFileUTF8(name);
    // The source has no html element. The document acts as the body, so its own tags are written
    // and html tags are put around them, after the three bytes of the UTF-8 mark.
    EXPECT_EQ(ReadBytes(f), "\xEF\xBB\xBF<html><body><p>a</p><p>b</p></body></html>");
    d->SavetoFileUnicode(name);
    const std::string u16 = ReadBytes(f);
    ASSERT_GE(u16.size(), 4u);
    EXPECT_EQ(u16.substr(0, 2), "\xFF\xFE");
    // The mark must appear once: a second one here would mean that both the file writer and the
    // text conversion had added it.
    EXPECT_NE(u16.substr(2, 2), "\xFF\xFE");
    // The length is passed because the literal contains zero bytes and would otherwise end after
    // the first character. Each letter takes two bytes, low byte first.
    EXPECT_EQ(u16.substr(2, 4), std::string("<\0h\0", 4));
    rtl::TBytesStream s;
    // The stream receives UTF-16 with its mark although heUTF8 is passed, and after all three
    // saves the document still reports heUTF16.
    d->SavetoStream(&s, heUTF8);
    const rtl::TBytes& b = s.Bytes();
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[2], '<');
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(d->Encoding, heUTF16);
}

TEST(HtDocumentSave, FilesHoldTheOuterHtmlWrappedOnlyWithoutAnHtmlElement) {
    struct TCase {
        const char16_t* Source;
        bool Wrapped;
    };
    const TCase cases[] = {
        {u"<p>a</p><p>b</p>", true},
        {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body><p>\u00E9 \U0001F63B "
         u"<a title=\"\U0001F63B\">x</a></p></body></html>",
         false},
        {u"<div><html><p>x</p></html></div><p>y</p>", false},  // an html element below the body
    };
    test::TTempDir tmp;
    const auto f = tmp / "out.html";
    const UString name = rtl::Utf8ToUtf16(f.string());
    for (const TCase& c : cases) {
        auto d = ParseDocument(c.Source);
        // The expected text is built with the encoding the file will have, so that both are
        // written under the same setting.
        d->Encoding = heUTF8;
        UString text = d->GetOuterHTML();
        if (c.Wrapped) text = u"<html>" + text + u"</html>";
        d->SaveToFileUTF8(name);
        EXPECT_EQ(ReadBytes(f), "\xEF\xBB\xBF" + rtl::Utf16ToUtf8(text)) << rtl::Utf16ToUtf8(c.Source);
    }
}

TEST(HtDocumentSave, AnHtmlElementInAPartLeftUnwrittenStillStopsTheWrapping) {
    // The html element stands where the writer writes nothing of it: below a
    // script, below a text shown by its template, or as an empty element.
    struct TCase {
        const char* Name;
        const char16_t* Source;
        // Changes the parsed tree before saving, to put an html element where the source text
        // alone would not leave one; null leaves the tree as parsed.
        std::function<void(THtDocument*)> Place;
        const char* Written;
    };
    // Returns the child at index i, cast to an element.
    auto first = [](THtDocument* d, int32_t i) { return static_cast<TElement*>(d->GetNode(i)); };
    const TCase cases[] = {
        {"no html element", u"<p>a</p><script>x</script>", nullptr,
         "<html><body><p>a</p><script>x</script></body></html>"},
        {"below a script", u"<p>a</p><script>x</script>",
         [&](THtDocument* d) { first(d, 1)->Add(d->CreateElement(u"html")); }, "<p>a</p><script>x</script>"},
        {"below a text with a template", u"<p>a</p><p>b</p>",
         [&](THtDocument* d) {
             auto* text = static_cast<TTextElement*>(first(d, 0)->GetNode(0));
             text->SetTemplate(u"T");
             text->Add(d->CreateElement(u"html"));
         },
         "<p>T</p><p>b</p>"},
        {"empty, inside a div", u"<div>a</div><p>b</p>",
         [&](THtDocument* d) { first(d, 0)->Add(d->CreateElement(u"html")); }, "<div>a<html></html></div><p>b</p>"},
    };
    test::TTempDir tmp;
    const auto f = tmp / "out.html";
    const UString name = rtl::Utf8ToUtf16(f.string());
    for (const TCase& c : cases) {
        auto d = ParseDocument(c.Source);
        if (c.Place) c.Place(d.get());
        d->SaveToFileUTF8(name);
        EXPECT_EQ(ReadBytes(f), std::string("\xEF\xBB\xBF") + c.Written) << c.Name;
        // The outer HTML is the file's text without the wrapping.
        std::string outer = c.Written;
        // Removes the wrapping from the expected text: 6 characters for the opening tag and 7 for
        // the closing one, 13 in all. The body tags stay, because they belong to the document's
        // outer HTML.
        if (outer.starts_with("<html>")) outer = outer.substr(6, outer.size() - 13);
        EXPECT_EQ(rtl::Utf16ToUtf8(d->GetOuterHTML()), outer) << c.Name;
    }
}

// A character outside the basic plane must become one reference, 128512 for U+1F600, and not one
// for each surrogate half. U+00E9 becomes 233.
TEST(HtDocumentSave, AnsiEncodedWritesReferencesWithoutMark) {
    test::TTempDir tmp;
    auto d = ParseDocument(u"<p title=\"\U0001F600\">\u00E9</p>");
    const auto f = tmp / "a.html";
    d->SaveToFileANSIEncoded(rtl::Utf8ToUtf16(f.string()));
    const std::string s = ReadBytes(f);
    EXPECT_EQ(s.substr(0, 6), "<html>");
    EXPECT_NE(s.find("&#128512;"), std::string::npos) << s;
    EXPECT_NE(s.find("&#233;"), std::string::npos) << s;
    // The bytes are taken as unsigned, since a signed char above 127 would be negative and pass
    // the check.
    for (unsigned char c : s) EXPECT_LT(c, 128);
}

// The call needs another encoding and code page than the document has. When the write throws, both
// must return to their former values, or the next save would use the wrong ones.
TEST(HtDocumentSave, FailedWriteRestoresEncoding) {
    auto d = ParseDocument(u"<p>a</p>");
    d->Encoding = heUTF8;
    d->Codepage = 0;
    EXPECT_ANY_THROW(d->SaveToFileANSI(u"/nonexistent/dir/x.html", 1251));
    EXPECT_EQ(d->Encoding, heUTF8);
    EXPECT_EQ(d->Codepage, 0u);
}

TEST(HtDocumentSave, LocalCopyStoresResourcesInsideItsFolder) {
    test::TTempDir tmp;
    auto d = ParseDocument(
        u"<html><head><link rel=\"stylesheet\" href=\"a/b.css\"><link rel=\"stylesheet\" href=\"a_b.css\">"
        u"<link rel=\"stylesheet\" href=\"fail.css\"><link rel=\"next\" href=\"n.html\">"
        u"<link rel=\"stylesheet\" href=\"../..\"></head>"
        u"<body><img src=\"img/a.png?v=2\"><img src=\"data:x\"><img src=\"img/a.png?v=2\"></body></html>");
    // An empty answer stands for a failed fetch: no file may be stored for fail.css, and its
    // reference must stay as it was.
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) {
        return Url == u"fail.css" ? UString() : u"p{color:red}";
    };
    d->OnGetImage = [](THtDocument*, const UString&, TElement*) { return std::vector<uint8_t>{1, 2, 3}; };
    const auto f = tmp / "out.html";
    d->SavetoLocalFile(rtl::Utf8ToUtf16(f.string()), heUTF8);
    // Names are flattened: slashes become underscores and the query is dropped, so "img/a.png?v=2"
    // is stored as img_a.png. "a/b.css" and "a_b.css" then collide, and the second gets the suffix
    // _2.
    const auto files = tmp / "out.html.files";
    EXPECT_EQ(ReadBytes(files / "img_a.png"), std::string("\1\2\3"));
    EXPECT_TRUE(std::filesystem::exists(files / "a_b.css"));
    EXPECT_TRUE(std::filesystem::exists(files / "a_b_2.css"));
    EXPECT_FALSE(std::filesystem::exists(files / "fail.css"));
    IHtNodeListPtr imgs = d->XPath(u"//img");
    EXPECT_EQ(imgs->GetNode(0)->GetAttribute(u"src"), u"out.html.files/img_a.png");
    EXPECT_EQ(imgs->GetNode(1)->GetAttribute(u"src"), u"data:x");
    EXPECT_EQ(imgs->GetNode(2)->GetAttribute(u"src"), u"out.html.files/img_a.png");  // the same reference, one file
    IHtNodeListPtr links = d->XPath(u"//link");
    EXPECT_EQ(links->GetNode(0)->GetAttribute(u"href"), u"out.html.files/a_b.css");
    EXPECT_EQ(links->GetNode(1)->GetAttribute(u"href"), u"out.html.files/a_b_2.css");
    EXPECT_EQ(links->GetNode(2)->GetAttribute(u"href"), u"fail.css");
    EXPECT_EQ(links->GetNode(3)->GetAttribute(u"href"), u"n.html");
    // "../.." has its slashes replaced: ".._.." stays a plain name inside the folder.
    EXPECT_EQ(links->GetNode(4)->GetAttribute(u"href"), u"out.html.files/.._..");
    // Nothing may be written beside the page and its folder, which would catch a resource name
    // that climbs out of it.
    for (const auto& e : std::filesystem::directory_iterator(tmp.Dir()))
        EXPECT_TRUE(e.path() == f || e.path() == files) << e.path();
    EXPECT_NE(ReadBytes(f).find("out.html.files/img_a.png"), std::string::npos);
}

}  // namespace
}  // namespace qmt
