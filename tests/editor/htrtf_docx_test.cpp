/*
 * Converts small Word documents, built in memory, to HTML and compares the markup that comes out.
 * A document is a map from part path to part text: Convert zips the map and runs DocXtoHTML on the
 * bytes, while Body adds its argument as the main part and cuts the result down to what the body
 * element holds. Tests that look at style rules or page headers need the whole page and so use
 * Convert, and the picture test drives TDOCXConverter itself, because it has to attach a handler.
 * The tests share nothing but these helpers and one constant numbering part.
 */
#include <gtest/gtest.h>
#include "editor/docx_builder.h"
#include "htmlpars.h"
#include "htrtf.h"
#include "rtl/exceptions.h"
#include "support/comma_locale.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::test::DocxArchive;
using qmt::test::DocxDocument;
using qmt::test::DocxRelations;
using qmt::test::TZipBuilder;
using qmt::test::TZipEntrySpec;

namespace {

TBytes BytesOf(const std::string& s) { return TBytes(s.begin(), s.end()); }

UString Convert(const std::map<std::string, std::string>& Parts) { return DocXtoHTML(BytesOf(DocxArchive(Parts))); }

// What the document's body holds, between "<body>" and "</body>".
UString Body(const std::string& BodyXml, std::map<std::string, std::string> Parts = {}) {
    // Replaces any main part the caller put in the map. Parts is passed by value, so the caller's
    // own map stays without it and can be used again with another document.
    Parts["word/document.xml"] = DocxDocument(BodyXml);
    const UString html = Convert(Parts);
    const size_t start = html.find(u"<body>");
    // The last closing tag is taken, so an earlier one would stay inside the piece that is
    // compared.
    const size_t end = html.rfind(u"</body>");
    // Without both tags the whole page is returned behind a marker, so an exact comparison fails
    // and its message shows what was really written.
    if (start == UString::npos || end == UString::npos) return u"<no body> " + html;
    // 6 is the length of "<body>". Nothing else is trimmed, which is why the exact expectations
    // below begin with the line break that stands before a paragraph.
    return html.substr(start + 6, end - start - 6);
}

bool Contains(const UString& s, const UString& part) { return s.find(part) != UString::npos; }

// Three list definitions, each used by a list whose w:numId is one higher than its
// w:abstractNumId, so mixing up the two numbers picks the wrong markers. List 1 is decimal on two
// levels, the second indented by 720 twentieths of a point, list 2 has bullets, and list 3 has
// lower-case letters with upper-case Roman numerals below them. Other list numbers are undefined
// here.
const char* kNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"upperRoman\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num></w:numbering>";

// Level is text and not a number, so that a test can also write a level that is no number at all.
// Level and Text go into the XML without escaping and must not contain markup characters.
std::string ListPara(int NumId, const char* Level, const char* Text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::string(Level) + "\"/><w:numId w:val=\"" + std::to_string(NumId) +
           "\"/></w:numPr></w:pPr><w:r><w:t>" + Text + "</w:t></w:r></w:p>";
}

}  // namespace

TEST(Docx, ParagraphsRunsAndTheirFormatting) {
    // Xml is the content of the body, Html the exact markup expected for it, with the leading line
    // break.
    struct TCase {
        const char* Xml;
        const char16_t* Html;
    };
    // Font sizes are in half-points: 21 gives 10.5pt. Indents are in twentieths of a point: 720
    // gives 36pt, and a hanging indent of 360 becomes a text-indent of -18pt. Neighbouring runs
    // with equal formatting share one span, while a plain run between two bold ones keeps them
    // apart, even if it holds just a space. A switch with the value 0, as on w:i, is off, and a
    // highlight of "none" writes no style. Text that was escaped in the XML must be escaped again
    // in the HTML.
    const TCase cases[] = {
        {"<w:p><w:pPr/></w:p>", u"\r\n<p class=\"docpara\">&nbsp;</p>"},
        {"<w:p><w:r><w:t>plain</w:t></w:r></w:p>", u"\r\n<p>plain</p>"},
        {"<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>one</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t> two</w:t></w:r></w:p>",
         u"\r\n<p><span style=\"font-weight: bold;\">one two</span></p>"},
        {"<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
         "<w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r></w:p>",
         u"\r\n<p><span style=\"font-weight: bold;\">a</span><span style=\"white-space: pre-wrap\">&nbsp;</span>"
         u"<span style=\"font-weight: bold;\">b</span></p>"},
        {"<w:p><w:r><w:rPr><w:sz w:val=\"21\"/><w:i w:val=\"0\"/><w:u w:val=\"single\"/><w:color w:val=\"FF0000\"/>"
         "</w:rPr><w:t>x</w:t></w:r></w:p>",
         u"\r\n<p><span style=\"text-decoration: underline;font-size: 10.5pt;color: #FF0000;\">x</span></p>"},
        {"<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>i</w:t></w:r></w:p>",
         u"\r\n<p class=\"docpara\" style=\"margin-left: 36pt; text-indent: -18pt;text-align: center;\">i</p>"},
        {"<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t><w:br w:type=\"page\"/><w:sym w:font=\"Wingdings\" "
         "w:char=\"F0E8\"/></w:r></w:p>",
         u"\r\n<p>a      <br>b<div style=\"page-break-before: always;\"></div><span style=\"font-family: "
         u"'Wingdings'\">&#xF0E8;</span></p>"},
        {"<w:p><w:r><w:rPr><w:highlight w:val=\"darkYellow\"/></w:rPr><w:t>h</w:t></w:r></w:p>",
         u"\r\n<p><span style=\"background-color: #808000;\">h</span></p>"},
        {"<w:p><w:r><w:rPr><w:highlight w:val=\"none\"/></w:rPr><w:t>h</w:t></w:r></w:p>", u"\r\n<p>h</p>"},
        {"<w:p><w:r><w:t>&lt;b&gt; &amp;</w:t></w:r></w:p>", u"\r\n<p>&lt;b&gt; &amp;</p>"},
    };
    // The XML is printed on a mismatch because it is what identifies the row.
    for (const TCase& c : cases) EXPECT_EQ(Body(c.Xml), c.Html) << c.Xml;
}

// A page number depends on where the page breaks fall, so its stored result is replaced by an
// empty "pagenum" span. The other fields tested here keep the result text stored in the document,
// and their instruction is not shown.
TEST(Docx, FieldsKeepTheirResultExceptThePageNumber) {
    // A field is spread over five runs: begin, instruction, separator, stored result and end. The
    // converter therefore has to remember, from run to run, which part of the field it is in.
    const std::string field =
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>%s</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>result</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
    // Each call starts from a fresh copy of the template, so the placeholder is there to be found
    // every time.
    const auto with = [&](const char* instruction) {
        std::string xml = field;
        xml.replace(xml.find("%s"), 2, instruction);
        return Body(xml);
    };
    EXPECT_EQ(with(" PAGE "), u"\r\n<p><span class=\"pagenum\"/></p>");
    // Switches after the field name do not change what the field is.
    EXPECT_EQ(with("PAGE \\* MERGEFORMAT"), u"\r\n<p><span class=\"pagenum\"/></p>");
    // PAGEREF begins with the same four letters as PAGE but is another field, so a comparison of
    // the first letters alone would lose its result.
    EXPECT_EQ(with(" PAGEREF _Toc1 \\h "), u"\r\n<p>result</p>");
    EXPECT_EQ(with(" HYPERLINK \"http://x\" "), u"\r\n<p>result</p>");
}

// Markers are written as text at the start of the paragraph. A deeper level repeats the numbers
// above it: A is "1.", A1 and A2 are "1.1." and "1.2.", and B goes on with "2.". In list 3 the
// level below "a." gives "a.I.", each part in its own level's format.
TEST(Docx, ListsWriteTheirMarkers) {
    // The last three paragraphs name a level of 21, a level that is no number and a list that does
    // not exist. Such a paragraph loses its marker but must keep its text.
    const UString body = Body(ListPara(1, "0", "A") + ListPara(1, "1", "A1") + ListPara(1, "1", "A2") +
                                  ListPara(1, "0", "B") + ListPara(2, "0", "dot") + ListPara(3, "0", "x") +
                                  ListPara(3, "1", "y") + ListPara(3, "21", "bad") + ListPara(3, "x", "bad") +
                                  ListPara(9, "0", "no list"),
                              {{"word/numbering.xml", kNumbering}});
    const char16_t* const expected[] = {
        u"<p class=\"docpara\">1. A</p>",
        u"<p class=\"docpara\" style=\"margin-left: 36pt;\">1.1. A1</p>",
        u"<p class=\"docpara\" style=\"margin-left: 36pt;\">1.2. A2</p>",
        u"<p class=\"docpara\">2. B</p>",
        u"<p class=\"docpara\">&#9679; dot</p>",
        u"<p class=\"docpara\">a. x</p>",
        u"<p class=\"docpara\">a.I. y</p>",
        u"<p class=\"docpara\">bad</p>",
        u"<p class=\"docpara\">no list</p>",
    };
    size_t at = 0;
    for (const char16_t* e : expected) {
        const size_t found = body.find(e, at);
        EXPECT_NE(found, UString::npos) << Utf16ToUtf8(e) << " in " << Utf16ToUtf8(body);
        // The next search starts from this hit, so a piece that occurs only earlier in the body
        // counts as missing. After a miss the position stays where it was, and the remaining
        // pieces are still checked.
        if (found != UString::npos) at = found;
    }
}

// Lists 1 and 4 use the same definition. A is "1." and P, the first item of list 4, is "1." too. B
// takes list 1 to 2 and hands that count to list 4, so Q becomes "3.".
TEST(Docx, NumberedListsPassTheirCountToListsMadeAfterThem) {
    std::string numbering = kNumbering;
    // The new list goes in just before the closing tag and so stands after list 1 in the part.
    numbering.insert(numbering.find("</w:numbering>"), "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/></w:num>");
    const UString body = Body(ListPara(1, "0", "A") + ListPara(4, "0", "P") + ListPara(1, "0", "B") +
                                  ListPara(4, "0", "Q") + ListPara(4, "1", "R") + ListPara(1, "1", "C"),
                              {{"word/numbering.xml", numbering}});
    // The four paragraphs are compared as one piece, which also checks that they follow each other
    // directly.
    EXPECT_TRUE(Contains(body, u">1. A</p>\r\n<p class=\"docpara\">1. P</p>\r\n<p class=\"docpara\">2. B</p>\r\n"
                               u"<p class=\"docpara\">3. Q</p>"))
        << Utf16ToUtf8(body);
    // The deeper level of the later list does not reach the earlier one.
    EXPECT_TRUE(Contains(body, u">3.1. R</p>")) << Utf16ToUtf8(body);
    // List 1 is still at 2 although list 4 has reached 3: the count passes from the earlier list
    // to the later one and not back.
    EXPECT_TRUE(Contains(body, u">2.1. C</p>")) << Utf16ToUtf8(body);
}

TEST(Docx, LettersGoOnPastTheAlphabet) {
    std::string xml;
    // 28 items go two past the alphabet: the 26th is "z", the 27th "aa" and the 28th "ab".
    for (int i = 0; i < 28; ++i) xml += ListPara(3, "0", "x");
    const UString body = Body(xml, {{"word/numbering.xml", kNumbering}});
    EXPECT_TRUE(Contains(body, u">z. x<"));
    EXPECT_TRUE(Contains(body, u">aa. x<"));
    EXPECT_TRUE(Contains(body, u">ab. x<"));
}

TEST(Docx, TablesWithMergedCells) {
    const std::string cell = "<w:tc><w:p><w:r><w:t>%s</w:t></w:r></w:p></w:tc>";
    // Builds one cell. The properties element is left out when there are no properties, so plain
    // cells are covered as well.
    const auto c = [&](const std::string& text, const std::string& props = "") {
        return "<w:tc>" + (props.empty() ? "" : "<w:tcPr>" + props + "</w:tcPr>") + "<w:p><w:r><w:t>" + text +
               "</w:t></w:r></w:p></w:tc>";
    };
    // The first column merges rows one to three and starts afresh with N in row four. A merge is
    // continued in two spellings, a w:vMerge without a value and one with "continue", and both
    // have to count. Column widths are in twentieths of a point: 1440 is one inch, or 96 pixels.
    const std::string table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"1440\"/><w:gridCol w:w=\"2880\"/></w:tblGrid>"
                              "<w:tr>" + c("M", "<w:vMerge w:val=\"restart\"/>") + c("a", "<w:gridSpan w:val=\"5000\"/>") +
                              "</w:tr><w:tr>" + c("hidden1", "<w:vMerge/>") + c("b") + "</w:tr><w:tr>" +
                              c("hidden2", "<w:vMerge w:val=\"continue\"/>") + c("c") + "</w:tr><w:tr>" + c("N") +
                              c("d") + "</w:tr></w:tbl>";
    const UString body = Body(table);
    // The rowspan of 3 is the starting cell plus the two that continue it. It is written on the
    // first cell, so the converter has to know about the rows below before it writes that tag.
    EXPECT_TRUE(Contains(body, u"<table><col width=\"96\"/><col width=\"192\"/><tr><td rowspan=\"3\">")) << Utf16ToUtf8(body);
    // The span of 5000 is cut to 1000, the most that HTML allows for colspan.
    EXPECT_TRUE(Contains(body, u"<td colspan=\"1000\">"));
    // Cells that continue a merge are left out together with their text.
    EXPECT_FALSE(Contains(body, u"hidden"));
    THtmlNode doc;
    doc.Parse(body);
    // The output is parsed again to count real cells: M and a, then b, then c, then N and d make
    // six. Writing the two continuing cells as well would give eight.
    EXPECT_EQ(doc.XPath(u"//td", false)->GetCount(), 6);
}

TEST(Docx, StylesBecomeClassesAndRules) {
    // Besides a normal chain from Heading1 to Normal, one style is based on itself and two are
    // based on each other. Following w:basedOn without noticing a repeat would never end.
    const std::string styles =
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Quote Text\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Quote Text\"/>"
        "<w:pPr><w:ind w:left=\"400\"/></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/></w:style>"
        "</w:styles>";
    std::map<std::string, std::string> parts = {{"word/styles.xml", styles}};
    const UString body = Body("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>"
                              "<w:p><w:pPr><w:pStyle w:val=\"Quote Text\"/></w:pPr><w:r><w:t>q</w:t></w:r></w:p>"
                              "<w:p><w:pPr><w:pStyle w:val=\"A\"/></w:pPr><w:r><w:t>cycle</w:t></w:r></w:p>",
                              parts);
    // The heading style picks the element, here h1, and the style id becomes a class with the
    // prefix "s_".
    EXPECT_TRUE(Contains(body, u"<h1 class=\"s_Heading1\">Title</h1>")) << Utf16ToUtf8(body);
    // The space in the id becomes an underscore, because a space in a class attribute would make
    // two classes of it. The rule in the style sheet must use the same changed name, or it would
    // match nothing. The indent of 400 twentieths is 20pt.
    EXPECT_TRUE(Contains(body, u"<p class=\"docpara s_Quote_Text\" style=\"margin-left: 20pt;\">q</p>"));
    // It is enough that the text arrives: the point is that the conversion ends for styles based
    // on each other.
    EXPECT_TRUE(Contains(body, u"cycle"));
    // The same styles with a second document that holds only page margins, since the rules stand
    // outside the body. 1440 and 720 twentieths of a point become 72pt and 36pt.
    parts["word/document.xml"] = DocxDocument("<w:sectPr><w:pgMar w:left=\"1440\" w:top=\"720\"/></w:sectPr>");
    const UString html = Convert(parts);
    EXPECT_TRUE(Contains(html, u"<html><style type=\"text/css\">\r\n@page {size: A4;")) << Utf16ToUtf8(html);
    EXPECT_TRUE(Contains(html, u" body {margin-left: 72pt;margin-top: 36pt;}\r\n"));
    // The default paragraph style also applies to a bare p element, so paragraphs that name no
    // style still get it. The rule is written even though the style sets nothing.
    EXPECT_TRUE(Contains(html, u"\r\n.s_Normal, p {\r\n\r\n}"));
    EXPECT_TRUE(Contains(html, u"\r\n.s_Heading1 {\r\nfont-weight: bold;\r\n}"));
    // The default size of 22 half-points is 11pt. The default spacing of 160 twentieths is 8pt and
    // comes after the zero margin in the ".docpara" rule, so in CSS it wins.
    EXPECT_TRUE(Contains(html, u"\r\nhtml, body {\r\nfont-size: 11pt;\r\n}\r\n.docpara {margin-top: 0;margin-bottom: 0;}"));
    // The second defaults block repeats the paragraph style gathered so far.
    EXPECT_TRUE(Contains(html, u".docpara {margin-top: 0;margin-bottom: 0; margin-bottom: 8pt;}"));
}

TEST(Docx, PicturesReachTheHandlerAndAreEmbedded) {
    // The extent is in units of 914400 to the inch. 1828800 is two inches, which is 192 pixels for
    // the handler and 144pt in the tag.
    const std::string drawing =
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"914400\"/><a:graphic><a:graphicData>"
        "<pic:pic><pic:blipFill><a:blip r:embed=\"rId5\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p>";
    // The picture is found in steps: r:embed names a relationship, and its target is relative to
    // the folder of the document part, so "media/image1.png" means "word/media/image1.png".
    std::map<std::string, std::string> parts = {
        {"word/document.xml", DocxDocument(drawing)},
        {"word/_rels/document.xml.rels",
         DocxRelations("<Relationship Id=\"rId5\" Type=\"image\" Target=\"media/image1.png\"/>")},
        {"word/media/image1.png", "\x89PNG"},
    };
    TDOCXConverter converter;
    int calls = 0;
    converter.SetOnPrepareImage([&](TObject* Sender, std::vector<uint8_t>& Data, UString& Ext, int32_t W, int32_t H) {
        ++calls;
        EXPECT_EQ(Sender, &converter);
        EXPECT_EQ(Ext, u".png");
        EXPECT_EQ(W, 192);
        EXPECT_EQ(H, 96);
        EXPECT_EQ(Data.size(), 4u);
        // Data is a reference, so the new bytes replace the picture: 1, 2, 3 is "AQID" in base64.
        // The size in the tag still comes from the extent.
        Data = {1, 2, 3};
    });
    converter.ParseBytes(BytesOf(DocxArchive(parts)));
    // The checks inside the handler run only when it is called, so without this count a handler
    // that was left out would go unnoticed.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Contains(converter.OutString()->AsString(),
                         u"<img style=\"width:144pt;height: 72pt;\" src=\"data:image/bitmap;base64,AQID\">"));
}

TEST(Docx, HeadersAndFootersUseTheirOwnRelations) {
    // The header holds a reference to itself and a link. Following the reference each time it is
    // met would never end.
    const std::string header = "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                               "xmlns:r=\"r\"><w:p><w:r><w:t>Head</w:t></w:r></w:p><w:sectPr><w:headerReference "
                               "w:type=\"default\" r:id=\"rIdSelf\"/></w:sectPr><w:p><w:hyperlink r:id=\"rIdLink\">"
                               "<w:r><w:t>link</w:t></w:r></w:hyperlink></w:p></w:hdr>";
    // The id "rIdLink" exists in the relations of both the document and the header, with different
    // targets. The link shows which set was used: while a header is written, its own relations
    // must apply, and the document's must be back for the footer.
    const std::map<std::string, std::string> parts = {
        {"word/document.xml",
         DocxDocument("<w:p><w:r><w:t>Body</w:t></w:r></w:p><w:sectPr><w:headerReference w:type=\"default\" "
                      "r:id=\"rId7\"/><w:footerReference w:type=\"default\" r:id=\"rId8\"/></w:sectPr>")},
        {"word/_rels/document.xml.rels",
         DocxRelations("<Relationship Id=\"rId7\" Target=\"header1.xml\"/><Relationship Id=\"rId8\" Target=\"footer1.xml\"/>"
                       "<Relationship Id=\"rIdLink\" Target=\"http://wrong\"/>")},
        {"word/header1.xml", header},
        {"word/_rels/header1.xml.rels",
         DocxRelations("<Relationship Id=\"rIdSelf\" Target=\"header1.xml\"/><Relationship Id=\"rIdLink\" "
                       "Target=\"http://right/&quot;onclick=&quot;x\"/>")},
        {"word/footer1.xml", "<w:ftr xmlns:w=\"w\"><w:p><w:r><w:t>Foot</w:t></w:r></w:p></w:ftr>"},
    };
    const UString html = Convert(parts);
    EXPECT_TRUE(Contains(html, u"<div class=\"pageheader\">\r\n<p>Head</p>")) << Utf16ToUtf8(html);
    // The quotes in the target have to stay escaped, or the address would end early and the rest
    // would become an attribute of its own.
    EXPECT_TRUE(Contains(html, u"<a href =\"http://right/&quot;onclick=&quot;x\">link</a>"));
    EXPECT_TRUE(Contains(html, u"<div class=\"pagefooter\">\r\n<p>Foot</p></div>"));
    // The header refers to itself: it is written once.
    EXPECT_EQ(html.find(u"<div class=\"pageheader\">", html.find(u"<div class=\"pageheader\">") + 1), UString::npos);
}

// Every value here tries to leave its place: the style id and the font name close the style
// element, the colour, size and shading add CSS declarations, and the link target and the shape's
// style add attributes.
TEST(Docx, HostileValuesLeaveNoMarkup) {
    const std::string styles =
        "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"x&lt;/style&gt;&lt;script&gt;\">"
        "<w:rPr><w:rFonts w:ascii=\"A';}&lt;/style&gt;\"/></w:rPr></w:style></w:styles>";
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"x&lt;/style&gt;&lt;script&gt;\"/></w:pPr><w:r><w:rPr>"
        "<w:color w:val=\"000;background:url(x)\"/><w:sz w:val=\"2;x:y\"/><w:shd w:fill=\"red;a:b\"/></w:rPr>"
        "<w:t>t</w:t></w:r></w:p><w:p><w:hyperlink r:id=\"q\"><w:r><w:t>l</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:r><w:pict><v:shape xmlns:v=\"v\" style=\"a&quot; onload=&quot;x\"><v:imagedata r:id=\"q\"/></v:shape>"
        "</w:pict></w:r></w:p>";
    const std::map<std::string, std::string> parts = {
        {"word/document.xml", DocxDocument(body)},
        {"word/styles.xml", styles},
        {"word/_rels/document.xml.rels", DocxRelations("<Relationship Id=\"q\" Target=\"a&quot; onclick=&quot;b\"/>")},
    };
    const UString html = Convert(parts);
    THtmlNode doc;
    // Parsing the page tells real elements and attributes from the same words kept as escaped
    // text, which may stay.
    doc.Parse(html);
    EXPECT_EQ(doc.FindNode(u"script"), nullptr) << Utf16ToUtf8(html);
    EXPECT_EQ(doc.XPath(u"//*[@onclick]", false)->GetCount(), 0);
    EXPECT_EQ(doc.XPath(u"//*[@onload]", false)->GetCount(), 0);
    // CSS declarations sit inside attribute values and rules, where the parsed tree does not show
    // them, so these are looked for in the text.
    EXPECT_FALSE(Contains(html, u"background:url")) << Utf16ToUtf8(html);
    EXPECT_FALSE(Contains(html, u"x:y"));
    // Each of the five markup characters in the id becomes one underscore, which turns
    // x</style><script> into "x__style__script_".
    EXPECT_TRUE(Contains(html, u".s_x__style__script_ {"));
}

TEST(Docx, BrokenInputGivesAClearError) {
    EXPECT_THROW(DocXtoHTML(BytesOf("not an archive at all")), EZipException);
    EXPECT_THROW(Convert({{"word/document.xml", "<w:document><w:body></w:document>"}}), EHtXML);
    // The paragraph is never closed and the text is cut to at most 300 characters, so the tags
    // cannot match up.
    EXPECT_THROW(Convert({{"word/document.xml", DocxDocument("<w:p><w:r><w:t>cut").substr(0, 300)}}), EHtXML);
    EXPECT_THROW(Convert({{"word/document.xml", "<w:document><w:body/>"}}), EHtXML);
    // An empty root element is a valid document, and white space after it is allowed.
    EXPECT_NO_THROW(Convert({{"word/document.xml", "<w:document/>\r\n"}}));
    // A document that inflates past the limits.
    TZipEntrySpec bomb;
    bomb.Name = "word/document.xml";
    // 50 MiB of spaces deflate to a small archive, so the size has to be limited while unpacking
    // and cannot be judged by the length of the input.
    bomb.Data = "<w:document>" + std::string(50 << 20, ' ') + "</w:document>";
    bomb.Deflate = true;
    TZipBuilder b;
    b.Add(bomb);
    // The exception is caught by hand to compare its message: a damaged archive raises the same
    // type, and only the text shows that the size limit was met.
    try {
        DocXtoHTML(BytesOf(b.Build()));
        ADD_FAILURE() << "no error";
    } catch (const EZipException& e) {
        EXPECT_EQ(e.Message(), u"ZIP entry exceeds the size limit");
    }
    // A container without a document converts to an empty document.
    const UString empty = Convert({});
    EXPECT_EQ(empty, u"");
}

TEST(Docx, NumbersUseAPointWhateverTheLocale) {
    qmt::test::TCommaLocale comma;
    // The size of 21 half-points is chosen for its fraction: a whole number of points would look
    // the same in each locale.
    if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale";
    EXPECT_TRUE(Contains(Body("<w:p><w:r><w:rPr><w:sz w:val=\"21\"/></w:rPr><w:t>x</w:t></w:r></w:p>"), u"10.5pt"));
}
