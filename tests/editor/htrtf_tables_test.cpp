/*
 * Converts short RTF table sources to HTML and compares the result, character for character, with
 * the HTML expected. RtfBody strips the fixed opening of the converted body, while kTable and P
 * supply the pieces the expected texts share. A second test parses the HTML of a fixture file and
 * reads the cells back, so it depends on the structure and not on the exact markup.
 */
#include <gtest/gtest.h>
#include "editor/htrtf_test_support.h"
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::test::RtfBody;

namespace {

const char16_t kTable[] = u"<table cellspacing=\"0\" style=\"border-collapse: collapse\">";
const char16_t kP[] = u"<p class=\"MsoNormal\">\r\n";

// The paragraph is left open, as the reader writes no closing tag for it; in a table the next cell
// or row tag follows the text directly.
UString P(const UString& Text) { return kP + Text; }

}  // namespace

TEST(RtfTables, RowsAndCellsOpenAsTheirParagraphsStart) {
    struct TCase {
        const char16_t* Name;
        const char16_t* Rtf;
        UString Body;
    };
    // A cell width of 2880 twentieths of a point gives 2880 / 20 = 144pt. Colour 1 is the first
    // after the empty entry, 255, 255, 0, hence #FFFF00. The last case has no \lastrow and nothing
    // after its second table, so the expected HTML ends with that table still open.
    const TCase cases[] = {
        {u"a last row closes the table",
         u"\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
         u"\\trowd\\lastrow\\cellx1000\\pard\\intbl C\\cell\\row",
         kTable + UString(u"<tr><td>") + P(u"A") + u"</td><td>" + P(u"B") + u"</td></tr><tr><td>" + P(u"C") +
             u"</td></tr></table>"},
        {u"a paragraph after a table not marked as last closes it",
         u"\\trowd\\cellx1000\\pard\\intbl A\\cell\\row\\pard After\\par",
         kTable + UString(u"<tr><td>") + P(u"A") + u"</td></tr></table>" + P(u"After")},
        {u"an empty cell keeps its height",
         u"\\trowd\\lastrow\\cellx1000\\cellx2000\\pard\\intbl\\cell x\\cell\\row",
         kTable + UString(u"<tr><td>") + P(u"&nbsp;") + u"</td><td>" + P(u"x") + u"</td></tr></table>"},
        {u"borders, width and background stay from cell to cell, the span does not",
         u"{\\colortbl;\\red255\\green255\\blue0;}\\trowd\\lastrow\\clbrdrt\\brdrs\\clbrdrr\\brdrth\\clbrdrb\\brdrdb"
         u"\\clbrdrl\\brdrnone\\clwWidth2880\\clcbpat1\\clmgf\\cellx1000\\pard\\intbl A\\cell B\\cell\\row",
         kTable + UString(u"<tr><td style=\"border-top: solid black 1px;border-right: solid black 2px;"
                          u"border-bottom: solid black 2px; width: 144pt;background-color: #FFFF00\" colspan=\"2\">") +
             P(u"A") +
             u"</td><td style=\"border-top: solid black 1px;border-right: solid black 2px;border-bottom: solid black "
             u"2px; width: 144pt;background-color: #FFFF00\">" +
             P(u"B") + u"</td></tr></table>"},
        {u"several paragraphs in one cell", u"\\trowd\\lastrow\\cellx1000\\pard\\intbl A\\par B\\cell\\row",
         kTable + UString(u"<tr><td>") + P(u"A") + P(u"B") + u"</td></tr></table>"},
        {u"a row without a table writes nothing", u"x\\row y\\par", P(u"xy")},
        {u"a cell without a table ends a paragraph", u"x\\cell y\\par", P(u"x") + P(u"y")},
        {u"text before a row definition is a paragraph of its own",
         u"Before\\trowd\\lastrow\\cellx1000\\pard\\intbl A\\cell\\row",
         P(u"Before") + kTable + u"<tr><td>" + P(u"A") + u"</td></tr></table>"},
        {u"two tables in a row", u"\\trowd\\cellx1000\\pard\\intbl A\\cell\\row\\pard\\par\\trowd\\cellx1000\\pard\\intbl B\\cell\\row",
         kTable + UString(u"<tr><td>") + P(u"A") + u"</td></tr></table>" + P(u"&nbsp;") + kTable + u"<tr><td>" +
             P(u"B") + u"</td></tr>"},
    };
    for (const TCase& c : cases) EXPECT_EQ(RtfBody(u"{\\rtf1 " + UString(c.Rtf) + u"}"), c.Body) << Utf16ToUtf8(c.Name);
}

TEST(RtfTables, FixtureTableReadsBackAsCells) {
    THtmlNode doc;
    doc.Parse(RTFStringtoHTML(qmt::test::RtfFixture("table.rtf")));
    IHtNodeListPtr cells = doc.XPath(u"//td", false);
    // The loop below fetches six nodes by index, so a wrong count has to stop the test here.
    ASSERT_EQ(cells->GetCount(), 6);
    const char16_t* const texts[] = {u"Name", u"Value", u"Alpha", u"\u00a0", u"Beta", u"42"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Trim(static_cast<THtmlNode*>(cells->GetNode(i))->GetInnerText()), Trim(texts[i])) << i;
    EXPECT_EQ(doc.XPath(u"//tr", false)->GetCount(), 3);
    const UString html = doc.GetOuterHTML();
    // Without a closing tag the first search returns npos, the largest value, and the check fails.
    EXPECT_LT(html.find(u"</table>"), html.find(u"After the table"));
}
