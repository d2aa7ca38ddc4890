// Text, character and paragraph formatting, code pages, header tables and
// the entry points of the RTF reader.
#include <gtest/gtest.h>
#include "editor/htrtf_test_support.h"
#include "htmlpars.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::test::RtfBody;

namespace {

bool Contains(const UString& s, const UString& part) { return s.find(part) != UString::npos; }

}  // namespace

// The expected HTML has no closing tag for a paragraph: the next opening tag or the end of the
// text ends it. The first check compares the whole output, the others use RtfBody, which strips
// the common start.
TEST(RtfText, ParagraphsStartWithAnEmptyOneAndEndWhenTheNextBegins) {
    EXPECT_EQ(RTFStringtoHTML(u"{\\rtf1 Hello\\par}"), qmt::test::RtfBodyStart() + u"<p class=\"MsoNormal\">\r\nHello");
    // The space after \b0 only ends the control word. Of the two spaces between a and b the first
    // becomes a no-break space and the last stays plain, so that HTML does not collapse them.
    const UString bold = RtfBody(u"{\\rtf1\\b bold\\b0 a  b\\par}");
    EXPECT_EQ(bold, u"<p class=\"MsoNormal\">\r\n<span style=\"font-weight: bold;\">bold</span>a&nbsp; b");
    // Text after the last paragraph mark is not lost.
    EXPECT_EQ(RtfBody(u"{\\rtf1 tail}"), u"<p class=\"MsoNormal\">\r\ntail");
    EXPECT_EQ(RtfBody(u"{\\rtf1 one\\par two"), u"<p class=\"MsoNormal\">\r\none<p class=\"MsoNormal\">\r\ntwo");
    // A paragraph's style is the one in force at its end.
    EXPECT_EQ(RtfBody(u"{\\rtf1\\pard x\\qc\\par}"), u"<p class=\"MsoNormal\" style=\"text-align: center;\">\r\nx");
}

TEST(RtfText, CharacterAndParagraphFormatting) {
    struct TCase {
        const char16_t* Rtf;
        const char16_t* Body;
    };
    // Sizes are half-points and distances twentieths of a point: \fs24 gives 24 / 2 = 12pt, \dn3
    // gives 1.5pt and \fi-360 gives -360 / 20 = -18pt. Margins are converted at 15 twentieths to
    // the pixel: \li720 is 720 / 15 = 48, \sb150 is 10px and \sa75 is 5px. A tab, as a control
    // word or a character, counts as four spaces, written as alternating no-break and plain ones.
    const TCase cases[] = {
        {u"{\\rtf1 {\\i it}{\\ul u}{\\caps c}{\\embo e}\\par}",
         u"<p class=\"MsoNormal\">\r\n<span style=\"font-style: italic;\">it</span>"
         u"<span style=\"text-decoration: underline;\">u</span><span style=\"text-transform: uppercase;\">c</span>"
         u"<span style=\"text-shadow: '-1px -1px white';\">e</span>"},
        {u"{\\rtf1 H{\\sub 2}O x{\\super 2}\\par}",
         u"<p class=\"MsoNormal\">\r\nH<span style=\"vertical-align: sub;font-size: .83em;\">2</span>O x"
         u"<span style=\"vertical-align: sup;font-size: .83em;\">2</span>"},
        {u"{\\rtf1 {\\fs24 a}{\\dn3 b}{\\up5 c}\\par}",
         u"<p class=\"MsoNormal\">\r\n<span style=\"font-size: 12pt;\">a</span>"
         u"<span style=\"position: relative;top: 1.5pt;\">b</span><span style=\"position: relative;top: -2.5pt;\">c</span>"},
        {u"{\\rtf1\\pard\\li720\\fi-360\\sb150\\sa75\\qr x\\par}",
         u"<p class=\"MsoNormal\" style=\"margin-left: 48;text-indent: -18pt;margin-top: 10px;margin-bottom: 5px;"
         u"text-align: right;\">\r\nx"},
        {u"{\\rtf1 a\\tab b\\line c\\~d\\par}", u"<p class=\"MsoNormal\">\r\na&nbsp; &nbsp; b<br>c&nbsp;d"},
        {u"{\\rtf1 a   b\tc\\par}", u"<p class=\"MsoNormal\">\r\na&nbsp;&nbsp; b&nbsp; &nbsp; c"},
        {u"{\\rtf1 {\\b x}{\\b0 y}{\\ul0 z}\\par}",
         u"<p class=\"MsoNormal\">\r\n<span style=\"font-weight: bold;\">x</span>yz"},
        // A group end restores the state of its start; an end without a start is ignored.
        {u"{\\rtf1 {\\b a}b}}c\\par", u"<p class=\"MsoNormal\">\r\n<span style=\"font-weight: bold;\">a</span>bc"},
        {u"{\\rtf1 {{\\b a}}{}b\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"font-weight: bold;\">a</span>b"},
        // "plain" ends the formatting of the text after it only.
        {u"{\\rtf1\\b a\\plain b\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"font-weight: bold;\">a</span>b"},
        {u"{\\rtf1 <&>\\u60?\\par}", u"<p class=\"MsoNormal\">\r\n&lt;&amp;&gt;&lt;"},
        {u"{\\rtf1 {\\*\\unknown x}{\\*\\generator y}{\\info z}{\\pntext 1.}a\\par}", u"<p class=\"MsoNormal\">\r\na"},
    };
    for (const TCase& c : cases) EXPECT_EQ(RtfBody(c.Rtf), c.Body) << Utf16ToUtf8(c.Rtf);
}

TEST(RtfText, ColoursOfTheColourTable) {
    // The empty entry before the first semicolon is colour 0, so \cf1 is black and \cf2 red. In
    // the third entry red 999 becomes 255, blue -5 becomes 0, and green, which it does not give,
    // is still 0 from the entry before. The outer group stays open because each case closes it.
    const UString table = u"{\\rtf1{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red999\\blue-5;}";
    struct TCase {
        const char16_t* Rtf;
        const char16_t* Body;
    };
    const TCase cases[] = {
        {u"{\\cf1 a}\\par}", u"<p class=\"MsoNormal\">\r\na"},  // black is never applied
        {u"{\\cf2 a}\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"color: #FF0000;\">a</span>"},
        {u"{\\cf3 a}\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"color: #FF0000;\">a</span>"},  // clamped, kept green
        {u"{\\cf9 a}\\par}", u"<p class=\"MsoNormal\">\r\na"},
        {u"{\\cf2 a\\cf0 b}\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"color: #FF0000;\">a</span>b"},
        {u"{\\highlight1 a}\\par}", u"<p class=\"MsoNormal\">\r\n<span style=\"background-color: #000000;\">a</span>"},
    };
    for (const TCase& c : cases) EXPECT_EQ(RtfBody(table + c.Rtf), c.Body) << Utf16ToUtf8(c.Rtf);
}

TEST(RtfText, UnicodeCharactersAndCodePages) {
    struct TCase {
        const char16_t* Rtf;
        const char16_t* Text;
    };
    const TCase cases[] = {
        {u"\\u8364?", u"\u20ac"},
        {u"\\u-3913?", u"\uf0b7"},
        {u"\\u8364\\'80x", u"\u20acx"},  // an escaped byte is one fallback unit
        {u"\\uc0\\u8364 1", u"\u20ac1"},
        {u"{\\uc2\\u8364 ab}c", u"\u20acc"},
        {u"{\\uc2 x}\\u8364 ab", u"x\u20acb"},  // "uc" ends with its group
        {u"a\\u0?b", u"ab"},
        {u"\\u-10179?\\u-8704?", u"&#x01F600;"},
        {u"\\u-10179?x", u"&#xFFFD;x"},
        {u"\\'e9", u"\u00e9"},
        {u"\\ansicpg1251\\'e9", u"\u0439"},
        {u"\\ansicpg1251 \xe9", u"\u0439"},  // a run's bytes too
        {u"\\ansicpg932\\'82\\'a0", u"\u3042"},
        {u"\\ansicpg1251\\plain\\'e9", u"\u0439"},  // "plain" keeps the document's page
        {u"\\ansicpg1251\\lang1041\\'e9", u"\u0439"},  // a language without a page keeps the one in force
        {u"\\lang1049\\'e9", u"\u0439"},
        {u"\\ansicpg1251\\lang1033\\'e9\\par\\pard\\'e9", u"\u00e9<p class=\"MsoNormal\">\r\n\u0439"},
        {u"\\ansicpg99999\\'e9", u"\u00e9"},
    };
    for (const TCase& c : cases) {
        // A case that starts with a backslash ends \rtf1 by itself; the others get a space, which
        // belongs to the control word and does not show up as text.
        const UString body = RtfBody(u"{\\rtf1" + UString(c.Rtf[0] == u'\\' ? u"" : u" ") + c.Rtf + u"}");
        EXPECT_EQ(body, u"<p class=\"MsoNormal\">\r\n" + UString(c.Text)) << Utf16ToUtf8(c.Rtf);
    }
}

TEST(RtfText, FontsOfTheFontTable) {
    const UString fonts = u"{\\rtf1\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss{\\*\\panose 0}Arial;}}";
    EXPECT_EQ(RtfBody(fonts + u"\\pard x\\par}"),
              u"<p class=\"MsoNormal\" style=\"font-family: 'Times New Roman';\">\r\nx");
    // The default font is written once on the paragraph, so text in \f0 gets no span of its own,
    // and neither does \f7, which the table does not hold.
    EXPECT_EQ(RtfBody(fonts + u"\\pard{\\f1 a}{\\f0 b}{\\f7 c}\\par}"),
              u"<p class=\"MsoNormal\" style=\"font-family: 'Times New Roman';\">\r\n"
              u"<span style=\"font-family: Arial;\">a</span>bc");
    // A table without inner groups: each ";" ends a font.
    EXPECT_EQ(RtfBody(u"{\\rtf1\\deff0{\\fonttbl\\f0 Courier;\\f1 Arial;}{\\f1 a}\\par}"),
              u"<p class=\"MsoNormal\">\r\n<span style=\"font-family: Arial;\">a</span>");

    TRTFParser parser(fonts + u"}");
    parser.Parse();
    EXPECT_EQ(parser.Style(), u"@page {margin: 96px 120px 96px 120px;}body {font-family: 'Times New Roman'}");
    // Margins too are divided by 15, and come out in the order top, right, bottom, left: 150 / 15
    // = 10, 720 / 15 = 48, 1500 / 15 = 100 and 1440 / 15 = 96.
    TRTFParser margins(u"{\\rtf1\\margl1440\\margr720\\margt150\\margb1500 x}");
    margins.Parse();
    EXPECT_EQ(margins.Style(), u"@page {margin: 10px 48px 100px 96px;}");
}

TEST(RtfText, FontNamesCannotBreakOutOfTheirStyle) {
    // Copied as they are, the quotes and angle brackets in these names would end the style
    // attribute and open a tag. The output is parsed back because what counts is which nodes and
    // attributes an HTML parser finds in it.
    const UString rtf =
        u"{\\rtf1\\deff0{\\fonttbl{\\f0 A\"><img src=x onerror=y>;}{\\f1 A\"><img src=x onerror=y>;}"
        u"{\\f2 x'}body{color:red}\\\\;}}\\pard{\\f1 one}{\\f2 two}\\par}";
    THtmlNode doc;
    doc.Parse(RTFStringtoHTML(rtf));
    EXPECT_EQ(doc.FindNode(u"img"), nullptr);
    EXPECT_EQ(doc.XPath(u"//*[@onerror]", false)->GetCount(), 0);
    EXPECT_EQ(doc.GetInnerText().find(u"img"), UString::npos);

    TRTFParser parser(rtf);
    parser.Parse();
    const UString style = parser.Style();
    // The quote and the angle brackets are gone from the name and its letters remain. The
    // comparison starts at the body rule, past the page rule.
    EXPECT_EQ(style.substr(style.find(u"body")), u"body {font-family: 'Aimg src=x onerror=y'}");
}

TEST(RtfText, StylesOfTheStyleSheet) {
    // The paragraph takes the character formatting of style 1 on its own tag too, with a size of
    // 32 / 2 = 16pt. Number 10 is defined by \cs10 as a character style, so \s10 adds nothing to
    // the second paragraph.
    const UString rtf =
        u"{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}{\\stylesheet{\\s0 Normal;}{\\s1\\b\\cf1\\qc\\fs32 Heading;}"
        u"{\\*\\cs10\\i Char;}}\\pard\\s1 Title\\par\\pard\\s10 Body\\par}";
    EXPECT_EQ(RtfBody(rtf), u"<p class=\"MsoNormal\" style=\"font-weight: bold;color: #0000FF;text-align: center;"
                            u"font-size: 16pt;\">\r\nTitle<p class=\"MsoNormal\">\r\nBody");
}

TEST(RtfText, FieldsShowTheirResult) {
    struct TCase {
        const char16_t* Rtf;
        const char16_t* Body;
    };
    // The result of a field is shown and its instruction is not, except that SYMBOL writes the
    // numbered character in the Symbol font. Numbers that name no character, such as 0, the
    // surrogate 55296 (D800) or one too large, and a number with other text behind it give a
    // no-break space instead.
    const TCase cases[] = {
        {u"{\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt link}}", u"link"},
        {u"{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\"}{\\fldrslt}}",
         u"<span style=\"font-family: Symbol\">&#183;</span>"},
        {u"{\\*\\fldinst {\\b SYMBOL 97}}", u"<span style=\"font-family: Symbol\">&#97;</span>"},
        {u"{\\*\\fldinst SYMBOL 0}", u"&nbsp;"},
        {u"{\\*\\fldinst SYMBOL 55296}", u"&nbsp;"},
        {u"{\\*\\fldinst SYMBOL 1\"><img>}", u"&nbsp;"},
        {u"{\\*\\fldinst SYMBOL 99999999999}", u"&nbsp;"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RtfBody(u"{\\rtf1 " + UString(c.Rtf) + u"\\par}"), u"<p class=\"MsoNormal\">\r\n" + UString(c.Body))
            << Utf16ToUtf8(c.Rtf);
}

TEST(RtfText, DefaultParagraphStylesJoinEveryParagraph) {
    TRTFParser parser(u"{\\rtf1\\pard a\\par}");
    // The entry has to be in the list before Parse writes the paragraphs. Its equals sign becomes
    // a colon, and its quotes are written as entities so that they cannot end the attribute.
    parser.DefaultParaStyles->Add(u"color=\"red\"");
    parser.Parse();
    EXPECT_TRUE(Contains(parser.OutStream->AsString(), u"<p class=\"MsoNormal\" style=\"color: &quot;red&quot;;\">"));
}

TEST(RtfText, HalfPointsUseAPointWhateverTheLocale) {
    qmt::test::TCommaLocale comma;
    // With a point as the decimal sign the check below could not tell whether the locale matters,
    // so it is skipped where no comma locale can be set.
    if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale";
    EXPECT_TRUE(Contains(RtfBody(u"{\\rtf1{\\dn3 b}\\par}"), u"top: 1.5pt;"));
}

TEST(RtfText, ConvertFileWritesThePageStyleFirst) {
    qmt::test::TTempDir dir;
    const UString file = Utf8ToUtf16((dir / "a.rtf").string());
    // The three letters come as a raw byte, an escaped one and a raw one, and must decode alike in
    // page 1251: CF, F0 and E8 give 041F, 0440 and 0438.
    StrtoFileA("{\\rtf1\\ansi\\ansicpg1251 \xcf\\'f0\xe8\\par}", file);
    const UString html = TRTFParser::ConvertFile(file);
    const UString start = u"<style>\r\n@page {margin: 96px 120px 96px 120px;}\r\n</style>";
    EXPECT_EQ(html.substr(0, start.size()), start);
    EXPECT_TRUE(Contains(html, u"<p class=\"MsoNormal\">\r\n\u041f\u0440\u0438"));
    EXPECT_THROW(TRTFParser::ConvertFile(Utf8ToUtf16((dir / "missing.rtf").string())), EFOpenError);
}
