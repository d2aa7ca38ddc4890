// The SVG-writing canvas: the elements each drawing call writes, numbers
// whatever the locale, arcs, texts and their styles, the file, and a whole
// document painted through it read back by an XML parser.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <string>
#include "gfx/codecs.h"
#include "htcanvasGDI.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "htutils.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::TRect;
using qmt::rtl::TRectF;
using qmt::rtl::UString;

namespace {

// Starts with the UTF-8 byte order mark and stops inside the width attribute, so each test adds
// its own size.
const std::string kFileStart =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
    "<svg version=\"1.0\" xmlns=\"http://www.w3.org/2000/svg\" width=\"";

// A white bitmap and an SVG canvas in a scene on it.
class CanvasSVG : public ::testing::Test {
protected:
    CanvasSVG() : Bitmap(CreateEmptyBitmap(200, 100, 0xFFFFFFFF)) {
        Canvas.reset(static_cast<THtCanvasGDISVG*>(Cls().CreateFromCanvas(Bitmap->Canvas())));
        Scene();
    }
    // An open scene is ended while Canvas and Bitmap still exist.
    ~CanvasSVG() override {
        if (InScene) Canvas->EndScene();
    }
    static const THtCanvasClass& Cls() { return THtCanvasGDISVG::StaticClass(); }
    // Each scene starts with an empty buffer, so a test calls this between cases to see only the
    // output of the next one.
    void Scene() {
        if (InScene) Canvas->EndScene();
        Canvas->BeginScene(TRect{0, 0, 200, 100}, TRect{0, 0, 200, 100}, 0, 0, 1);
        InScene = true;
    }
    // Buf is null until the first scene, which the constructor begins, so this can be called
    // throughout a test.
    UString Out() const { return Canvas->Buf->GetAsString(); }
    std::unique_ptr<THtPen> Pen(uint32_t Color, float W) const {
        return std::unique_ptr<THtPen>(Cls().PenClass()->Create(Color, W));
    }
    std::unique_ptr<THtBrush> Brush(uint32_t Color) const {
        return std::unique_ptr<THtBrush>(Cls().BrushClass()->Create(Color));
    }
    // A font as the canvas reads it: family, size in points, ascent, colour, style.
    std::unique_ptr<THtFont> Font(const UString& Family, THtFontStyles Style = {}) const {
        auto f = std::make_unique<THtFont>(&Cls());
        f->RealName = Family;
        f->Size = 12;
        // SVG places text by its baseline, so the ascent is added to the top of the rectangle: 5 +
        // 12 gives y = 17 in the tests below.
        f->Ascent = 12;
        f->Color = 0xFF000000;
        f->Style = Style;
        return f;
    }
    // The size goes into the file's header only and needn't be the canvas's. Saving works with the
    // scene open or ended, and each call overwrites the same file.
    std::string Saved(int32_t W = 200, int32_t H = 100) const {
        const auto file = Dir / "out.svg";
        Canvas->SavetoFile(UString(file.u16string()), W, H);
        return FileToStrA(UString(file.u16string()));
    }

    test::TTempDir Dir;
    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvasGDISVG> Canvas;
    bool InScene = false;
};

// The parsed document; nil when the bytes are no well-formed XML.
struct TXmlDoc {
    // The options forbid network access and keep parse errors off the output; a failure shows only
    // as a null Doc.
    explicit TXmlDoc(const std::string& Bytes)
        : Doc(xmlReadMemory(Bytes.data(), int(Bytes.size()), "out.svg", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR)) {}
    // xmlFreeDoc accepts null, so a document that didn't parse needs no special case.
    ~TXmlDoc() { xmlFreeDoc(Doc); }
    xmlNode* Root() const { return Doc ? xmlDocGetRootElement(Doc) : nullptr; }
    xmlDoc* Doc;
};

// xmlGetProp returns a copy that the caller must free, so the text is moved into a string first. A
// missing attribute reads as an empty one.
std::string Attr(xmlNode* N, const char* Name) {
    xmlChar* v = xmlGetProp(N, reinterpret_cast<const xmlChar*>(Name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

// Counts in N, the siblings after it and everything below them. Text nodes are passed over, as
// they have no element name to compare.
size_t CountElements(xmlNode* N, const std::string& Name) {
    size_t n = 0;
    for (xmlNode* c = N; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            n += (Name == reinterpret_cast<const char*>(c->name)) + CountElements(c->children, Name);
    return n;
}

}  // namespace

TEST_F(CanvasSVG, EachShapeWritesOneElementWithTheCoordinatesGiven) {
    auto black = Pen(0xFF000000, 1);
    auto blue = Pen(0xFF0000FF, 2.5f);
    auto red = Brush(0xFFFF0000);
    struct Case {
        const char* Name;
        std::function<void()> Draw;
        const char16_t* Want;
    };
    // Ellipses turn from a box into centre and radii: 0, 0, 20, 10 gives centre (10, 5) and radii
    // 10 and 5. The round rectangle's right and bottom edges turn into a size: 11 - 1 = 10 and 22
    // - 2 = 20. Opaque colours are written as hexadecimal, others as rgba, where 0x80 / 255 is
    // shortened to 0.5. Of these elements only the line ends with a line break.
    const Case cases[] = {
        {"rectangle", [&] { Canvas->DrawRectangle(black.get(), 10, 20, 30, 40); },
         u"<rect fill=\"none\" x=\"10\" y=\"20\" width=\"30\" height=\"40\" stroke=\"#000000\" stroke-width=\"1\"/>"},
        {"filled rectangle", [&] { Canvas->FillRectangle(red.get(), 1.5f, 2, 3, 4); },
         u"<rect x=\"1.5\" y=\"2\" width=\"3\" height=\"4\" fill=\"#FF0000\"/>"},
        {"filled ellipse", [&] { Canvas->FillEllipse(red.get(), 0, 0, 20, 10); },
         u"<ellipse cx=\"10\" cy=\"5\" rx=\"10\" ry=\"5\" fill=\"#FF0000\"/>"},
        {"ellipse", [&] { Canvas->DrawEllipse(blue.get(), 0, 0, 20, 10); },
         u"<ellipse cx=\"10\" cy=\"5\" rx=\"10\" ry=\"5\" fill=\"none\" stroke=\"#0000FF\" stroke-width=\"2.5\"/>"},
        {"round rectangle", [&] { Canvas->RoundRect(black.get(), TRectF{1, 2, 11, 22}, 3, 4); },
         u"<rect fill=\"none\" x=\"1\" y=\"2\" width=\"10\" height=\"20\" rx=\"3\" ry=\"4\" stroke=\"#000000\""
         u" stroke-width=\"1\"/>"},
        {"line", [&] { Canvas->DrawLine(blue.get(), 1, 2, 3, 4.25f); },
         u"<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4.25\" stroke=\"#0000FF\" stroke-width=\"2.5\"/>\r\n"},
        {"half-transparent fill", [&] { Canvas->FillRectangle(Brush(0x80FF0000).get(), 0, 0, 1, 1); },
         u"<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\" fill=\"rgba(255,0,0,0.5)\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Scene();
        c.Draw();
        EXPECT_EQ(Out(), c.Want);
    }
    // Elements follow one another without separators.
    Scene();
    Canvas->FillEllipse(red.get(), 0, 0, 2, 2);
    Canvas->FillEllipse(red.get(), 0, 0, 2, 2);
    EXPECT_EQ(Out(), u"<ellipse cx=\"1\" cy=\"1\" rx=\"1\" ry=\"1\" fill=\"#FF0000\"/>"
                     u"<ellipse cx=\"1\" cy=\"1\" rx=\"1\" ry=\"1\" fill=\"#FF0000\"/>");
}

TEST_F(CanvasSVG, PathsWriteTheirPathData) {
    std::unique_ptr<THtPath> path(Cls().PathClass()->Create(false));
    path->MoveTo(1.5f, 2);
    path->LineTo(3, 4.25f);
    path->LineTo(5, 2);
    // Outline and fill are two elements with the same path data, and drawing must leave the path
    // as it was for the second call.
    Canvas->DrawPath(Pen(0xFF0000FF, 2).get(), path.get());
    Canvas->FillPath(Brush(0xFF00FF00).get(), path.get());
    const UString d = path->AsString();
    EXPECT_EQ(d.substr(0, 6), u"M1.5 2");
    EXPECT_EQ(Out(), u"<path  fill=\"none\" stroke=\"#0000FF\" stroke-width=\"2\"  d=\"" + d + u"\"/>" +
                         u"<path  fill=\"#00FF00\"  d=\"" + d + u"\"/>");
}

TEST_F(CanvasSVG, NumbersUseAPointWhateverTheLocale) {
    test::TCommaLocale comma;
    // Without such a locale the check would pass whatever the code does, so the test is skipped
    // and not counted as a success.
    if (!comma.Active()) GTEST_SKIP() << "no locale with ',' as decimal separator can be made here";
    // 1.23456 is rounded to four decimals, trailing zeros are dropped, and a million is written
    // out without an exponent.
    Canvas->DrawLine(Pen(0xFF000000, 0.5f).get(), 2.5f, 1.23456f, -0.125f, 1e6f);
    EXPECT_EQ(Out(), u"<line x1=\"2.5\" y1=\"1.2346\" x2=\"-0.125\" y2=\"1000000\" stroke=\"#000000\""
                     u" stroke-width=\"0.5\"/>\r\n");
}

TEST_F(CanvasSVG, ArcsSetTheLargeArcFlagFromHalfACircleOn) {
    auto pen = Pen(0xFF000000, 1);
    struct Case {
        float Start, Sweep;
        const char16_t* Want;
    };
    // A circle of radius 50 about (50, 50); angles run clockwise from the x axis.
    const Case cases[] = {
        {0, 90, u"<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"M100 50 A50 50 0 0 1 50 100 \"/>"},
        {0, 270, u"<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"M100 50 A50 50 0 1 1 50 0 \"/>"},
        {0, 180, u"<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"M100 50 A50 50 0 1 1 0 50 \"/>"},
        {90, -90, u"<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"M50 100 A50 50 0 0 0 100 50 \"/>"},
    };
    for (const Case& c : cases) {
        Scene();
        Canvas->DrawArc(pen.get(), 0, 0, 100, 100, c.Start, c.Sweep);
        EXPECT_EQ(Out(), c.Want) << c.Start << " " << c.Sweep;
    }
    // 3e9 is above the 32-bit limit of 2147483647, so it must raise and not wrap round. The next
    // line checks the same for the width.
    EXPECT_THROW(Canvas->DrawArc(pen.get(), 3e9f, 0, 100, 100, 0, 90), rtl::ERangeError);
    EXPECT_THROW(Canvas->DrawArc(pen.get(), 0, 0, 1e10f, 100, 0, 90), rtl::ERangeError);
}

TEST_F(CanvasSVG, TextsCarryTheirFontAsAStyle) {
    struct Case {
        THtFontStyles Style;
        const char16_t* Declarations;
    };
    // Declarations come in a fixed order. Underline and strike-out share one text-decoration,
    // because a second declaration would override the first. The light style writes nothing.
    const Case cases[] = {
        {{}, u""},
        {{hfsBold, hfsUnderline}, u"font-weight: bold;text-decoration: underline;"},
        {{hfsUnderline, hfsStrikeOut}, u"text-decoration: underline line-through;"},
        {{hfsBold, hfsItalic, hfsUnderline, hfsStrikeOut},
         u"font-weight: bold;font-style: italic;text-decoration: underline line-through;"},
        {{hfsStrikeOut, hfsLight}, u"text-decoration: line-through;"},
    };
    for (const Case& c : cases) {
        Scene();
        // A length of -1 takes the text to its end.
        Canvas->DrawString(u"a\u00A0b<c&", TRectF{5, 5, 100, 30}, Font(u"Arial", c.Style).get(), 1, -1, false, false);
        EXPECT_EQ(Out(), u"<text x=\"5\" y=\"17\" fill=\"#000000\" style=\"font-family: 'Arial'; font-size: 12pt;" +
                             UString(c.Declarations) + u"\">a b&lt;c&amp;</text>\r\n");
    }
    struct Part {
        int32_t First, Length;
        const char16_t* Text;
    };
    // First counts from 1: {2, 3} in "Hello" is "ell". A length beyond the end is cut, so {4, 10}
    // gives "lo"; a First of 0 acts like 1; and a First past the end still writes an element, with
    // no text in it.
    const Part parts[] = {{2, 3, u"ell"}, {2, -1, u"ello"}, {4, 10, u"lo"}, {0, 2, u"He"}, {9, 1, u""}};
    for (const Part& p : parts) {
        Scene();
        Canvas->DrawString(u"Hello", TRectF{0, 0, 100, 30}, Font(u"Arial").get(), p.First, p.Length, false, false);
        const UString out = Out();
        // The first "> closes the style attribute and so the start tag; what follows it is the
        // text.
        EXPECT_EQ(out.substr(out.find(u"\">") + 2), UString(p.Text) + u"</text>\r\n") << p.First << " " << p.Length;
    }
}

TEST_F(CanvasSVG, AFontNameStaysInsideItsAttribute) {
    // The name holds characters that matter at two levels. In the CSS string the quote and the
    // backslash get a backslash; then the attribute's double quote, < and & become entities. The
    // order counts, since a reader undoes XML first and CSS second.
    const UString family = u"a'\";<b\\&";
    Canvas->DrawString(u"x", TRectF{0, 0, 100, 30}, Font(family).get(), 1, -1, false, false);
    EXPECT_NE(Out().find(u"font-family: 'a\\'&quot;;&lt;b\\\\&amp;';"), UString::npos) << rtl::Utf16ToUtf8(Out());
    TXmlDoc xml(Saved());
    ASSERT_NE(xml.Root(), nullptr);
    // One element, then the line break that ends a text.
    xmlNode* text = xml.Root()->children;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(text->name), "text");
    // Exactly two nodes are expected. A name that broke out of its attribute would add elements or
    // make the parser fail.
    ASSERT_NE(text->next, nullptr);
    EXPECT_EQ(text->next->type, XML_TEXT_NODE);
    EXPECT_EQ(text->next->next, nullptr);
    // A CSS string that reads back as the name.
    EXPECT_EQ(Attr(text, "style"), "font-family: 'a\\'\";<b\\\\&'; font-size: 12pt;");
    EXPECT_EQ(Attr(text, "fill"), "#000000");
}

TEST_F(CanvasSVG, TheFileHoldsTheLastScene) {
    Canvas->FillRectangle(Brush(0xFFFF0000).get(), 0, 0, 1, 1);
    // The new scene discards the red rectangle, so the file must show the text alone.
    Scene();
    Canvas->DrawString(u"\u00E9", TRectF{0, 0, 100, 30}, Font(u"Arial").get(), 1, -1, false, false);
    Canvas->EndScene();
    InScene = false;
    const std::string file = Saved(320, 240);
    EXPECT_EQ(file, kFileStart + "320\" height=\"240\">"
                                 "<text x=\"0\" y=\"12\" fill=\"#000000\" style=\"font-family: 'Arial'; "
                                 "font-size: 12pt;\">\xC3\xA9</text>\r\n</svg>");
    EXPECT_EQ(Saved(320, 240), file);  // again, the same
}

TEST(CanvasSVGFile, BeforeAnySceneIsAnEmptyDocument) {
    std::unique_ptr<vcl::TBitmap> bmp(CreateEmptyBitmap(10, 10, 0xFFFFFFFF));
    std::unique_ptr<THtCanvas> c(THtCanvasGDISVG::StaticClass().CreateFromCanvas(bmp->Canvas()));
    auto* svg = static_cast<THtCanvasGDISVG*>(c.get());
    // Saving must cope with this null buffer and still write a complete root element.
    EXPECT_EQ(svg->Buf, nullptr);
    test::TTempDir dir;
    const UString name((dir / "empty.svg").u16string());
    svg->SavetoFile(name, 10, 20);
    const std::string bytes = FileToStrA(name);
    EXPECT_EQ(bytes, kFileStart + "10\" height=\"20\"></svg>");
    TXmlDoc xml(bytes);
    ASSERT_NE(xml.Root(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xml.Root()->name), "svg");
    EXPECT_EQ(xml.Root()->children, nullptr);
}

TEST_F(CanvasSVG, ImagesDrawOnTheCanvasAndStayOutOfTheFile) {
    gfx::TImageSurface red(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) red.SetPixel(x, y, 0xFFFF0000);
    std::unique_ptr<THtImage> image(Cls().ImageClass()->Create(gfx::EncodePng(red)));
    ASSERT_TRUE(image->fLoaded);
    Canvas->DrawImage(image.get(), TRectF{10, 10, 14, 14}, 1);
    // The picture is missing from the saved file but appears on the bitmap beneath, so the two
    // outputs of the canvas differ here.
    EXPECT_EQ(Out(), u"");
    EXPECT_EQ(Bitmap->Image()->Pixel(12, 12), 0xFFFF0000u);
}

TEST(CanvasSVGDocument, AWholeDocumentIsWellFormedSVG) {
    const UString html =
        u"<html><head><style>td{border:1px solid #888} .r{border-radius:6px;border:2px solid red}</style></head>"
        u"<body style='font-family:\"Times New Roman\", serif'><h1>Title &amp; &lt;more&gt;</h1>"
        u"<p>Some <b>bold</b>, <i>italic</i>, <u>under</u> and <s>struck</s>&nbsp;text \"quoted\" 'single'.</p>"
        u"<ul><li>one</li><li>two</li></ul><div class=r style='width:80px;height:30px'>box</div>"
        u"<table><tr><td>a</td><td>b</td></tr></table><hr><input type=checkbox checked>"
        u"<svg width=40 height=40><circle cx=20 cy=20 r=15 fill=blue/></svg></body></html>";
    // The document is given the canvas class, not a canvas, and makes its own when it draws.
    std::unique_ptr<THtDocument> doc(THtDocument::StaticClass().Create(&THtCanvasGDISVG::StaticClass()));
    std::unique_ptr<vcl::TBitmap> bmp(CreateEmptyBitmap(400, 600, 0xFFFFFFFF));
    doc->Parse(html, heUTF16, 0);
    // The layout for a width of 400 has to exist before Draw can paint it.
    doc->CalcSize(400, 0);
    doc->Draw(bmp->Canvas(), TRect{0, 0, 400, 600}, TRect{0, 0, 400, 600}, 0, 0);
    ASSERT_NE(doc->Surface->G, nullptr);
    // The canvas still belongs to the document's surface after Draw, so it is only looked at here
    // and never freed, and its buffer still holds the scene.
    auto* svg = dynamic_cast<THtCanvasGDISVG*>(doc->Surface->G.get());
    ASSERT_NE(svg, nullptr);
    test::TTempDir dir;
    const UString name((dir / "doc.svg").u16string());
    svg->SavetoFile(name, 400, 600);
    const std::string bytes = FileToStrA(name);
    TXmlDoc xml(bytes);
    // On failure the whole file is printed, since the parser's own messages are switched off.
    ASSERT_NE(xml.Root(), nullptr) << bytes;
    EXPECT_STREQ(reinterpret_cast<const char*>(xml.Root()->name), "svg");
    ASSERT_NE(xml.Root()->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xml.Root()->ns->href), "http://www.w3.org/2000/svg");
    // Lower bounds are enough, as the number of text pieces depends on how lines break and runs
    // are split.
    EXPECT_GE(CountElements(xml.Root(), "text"), 10u);
    // Borders and shapes may be written as either element, so the two counts are added.
    EXPECT_GE(CountElements(xml.Root(), "rect") + CountElements(xml.Root(), "path"), 3u);
    // This family name came in double quotes inside the body's style and must survive the parsing
    // and the writing of the font style.
    EXPECT_NE(bytes.find("Times New Roman"), std::string::npos);
}
