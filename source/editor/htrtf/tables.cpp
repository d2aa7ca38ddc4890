// RTF tables: rows and cells become an HTML table while the text is read.
#include "htrtf.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The opening tag is written once per table, by whichever of intbl and trowd comes first while no
// table is open.
const char16_t kTableTag[] = u"<table cellspacing=\"0\" style=\"border-collapse: collapse\">";

// The width in pixels of a cell border kind.
int32_t BorderWidth(const TRTFToken& Kind) {
    // Any token that is not a control word gives 0, which OpenRowAndCell takes as no border on
    // that side.
    if (Kind.CType != rtControlword) return 0;
    const UString& k = Kind.Name;
    if (k == u"brdrs" || k == u"brdrdot" || k == u"brdrdash" || k == u"brdrdashsm" || k == u"brdrdashd" ||
        k == u"brdrdashdd")
        return 1;
    if (k == u"brdrth" || k == u"brdrdb") return 2;
    return 0;
}

}  // namespace

// Runs after the closing table tag is written. Back at stNone, the next table word opens a new
// table, and no width, colour or border carries over into it.
void TRTFTable::Reset() {
    State = stNone;
    LastRow = false;
    CellWidth.clear();
    BGColor.clear();
    CellColSpan = 1;
    for (int32_t& b : CellBorder) b = 0;
}

// Returns true when the word was used up here and false to leave it to the caller. State records
// which tags are open: stTable after the table tag, stRow after the row tag and stCell after the
// cell tag, which OpenRowAndCell writes.
bool TRTFParser::ProcessTableWord(const UString& Word, int32_t N) {
    // The shortest word handled below, row, has three letters. The test also keeps Word[0] within
    // the string.
    if (Word.size() < 3) return false;
    switch (Word[0]) {  // the first letters of the table words
        case u'c': case u'i': case u'l': case u'r': case u't':
            break;
        default:
            return false;
    }
    if (Word == u"intbl") {
        Para.InTable = true;
        // The word can come with every paragraph of a table, so the tag is added only when no
        // table is open yet.
        if (Table.State == stNone) {
            OutStream->Add(kTableTag);
            Table.State = stTable;
        }
    } else if (Word == u"trowd") {
        // Text before the row is a paragraph of its own, not part of the first cell.
        FlushSection();
        if (!ParaText.empty()) NewPara(false);
        if (Table.State == stNone) {
            OutStream->Add(kTableTag);
            Table.State = stTable;
        }
        // A second trowd before any cell finds stRow and adds no second row tag.
        if (Table.State == stTable) OutStream->Add(u"<tr>");
        Table.State = stRow;
    } else if (Word == u"cell") {
        FlushSection();
        if (Table.State == stNone) {
            // A cell outside any table ends a paragraph, nothing more.
            NewPara(true);
            return true;
        }
        // A cell can arrive with no trowd before it, and then the row is opened here.
        if (Table.State == stTable) {
            OutStream->Add(u"<tr>");
            Table.State = stRow;
        }
        // An empty cell still needs some text, so that NewPara has a paragraph to write.
        if (ParaText.empty()) ParaText.push_back(u"&nbsp;");
        NewPara(true);
        // Only OpenRowAndCell sets stCell, so the closing tag is written just when an opening one
        // was.
        if (Table.State == stCell) OutStream->Add(u"</td>");
        Table.State = stRow;
        Table.CellColSpan = 1;
    } else if (Word == u"row") {
        if (!ParaText.empty()) NewPara(true);
        if (Table.State == stNone) return true;  // no table open: nothing to close
        if (Table.State == stCell) OutStream->Add(u"</td>");
        OutStream->Add(u"</tr>");
        // The table tag stays open for further rows until a row marked by lastrow ends.
        Table.State = stTable;
        if (Table.LastRow) {
            OutStream->Add(u"</table>");
            Table.Reset();
        }
    } else if (Word == u"lastrow") {
        // Only noted here, because the cells of this row are still to come; the row word closes
        // the table.
        Table.LastRow = true;
    } else if (Word == u"clbrdrt" || Word == u"clbrdrr" || Word == u"clbrdrb" || Word == u"clbrdrl") {
        // The seventh letter names the side, in the order of kSides: clbrdrb gives 2, the bottom.
        const int32_t side = Word[6] == u't' ? 0 : Word[6] == u'r' ? 1 : Word[6] == u'b' ? 2 : 3;
        // The token after the side word is read here as the border kind, so the caller does not
        // see it again.
        Table.CellBorder[side] = Next() ? BorderWidth(Tokenizer->Token) : 0;
    } else if (Word == u"clwWidth") {
        // The width comes in twentieths of a point: 1440 gives 72pt. The division drops any
        // remainder.
        Table.CellWidth = u"width: " + IntToStr(N / 20) + u"pt;";
    } else if (Word == u"clmgf") {
        Table.CellColSpan = 2;
    } else if (Word == u"clcbpat") {
        if (ColorNumberValid(N)) Table.BGColor = ColorHex(N);
    } else {
        return false;
    }
    return true;
}

// Writes the cell tag with the properties gathered so far and leaves the state at stCell. It does
// nothing when no table is open.
void TRTFParser::OpenRowAndCell() {
    if (Table.State == stTable) {
        OutStream->Add(u"<tr>");
        Table.State = stRow;
    }
    // In stCell the cell tag is already out, so a further paragraph of the same cell adds no
    // second one.
    if (Table.State != stRow) return;
    static const char16_t* const kSides[4] = {u"border-top: solid black ", u"border-right: solid black ",
                                              u"border-bottom: solid black ", u"border-left: solid black "};
    UString css;
    for (int32_t side = 0; side < 4; ++side)
        if (Table.CellBorder[side] > 0) css += kSides[side] + IntToStr(Table.CellBorder[side]) + u"px;";
    if (!Table.CellWidth.empty()) css += u" " + Table.CellWidth;
    if (!Table.BGColor.empty()) css += u"background-color: " + Table.BGColor;
    if (css.empty())
        OutStream->Add(u"<td");
    else
        OutStream->Add(u"<td style=\"").Add(HtmlEncodeAttr(css)).AddChar(u'"');
    // A span of 1 is what HTML assumes, so the attribute is left out.
    if (Table.CellColSpan > 1) OutStream->Add(u" colspan=\"").Add(IntToStr(Table.CellColSpan)).AddChar(u'"');
    OutStream->AddChar(u'>');
    if (ParaText.empty()) OutStream->Add(u"&nbsp;");
    Table.State = stCell;
}

}  // namespace qmt
