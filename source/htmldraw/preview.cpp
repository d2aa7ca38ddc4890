// The print preview: an HTML page showing the printed pages of a document,
// one or several to a sheet or side by side in a scrolling row. Each picture
// names its page by index; the host resolves it to the page's image.
#include <cmath>
#include <utility>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The page is joined from string templates: a style block filled in by Format, then a fragment for
// each page or sheet. Text that goes through Format writes a literal percent sign as %%, while
// ColumnStart and the entries of Piece are appended as they stand and write a single one. In this
// block %0 and %1 are the scaled width and height, and .pagex uses them the other way round, so
// one call sizes both upright and turned pages.
constexpr char16_t SheetStyle[] =
    u"<style> .page {width: %0:dpx; height: %1:dpx; margin: %2:dpx %3:dpx; transition: width 0.3s linear; "
    u"transition: height 0.3s linear;} .pagex {width: %1:dpx; height: %0:dpx; margin: %2:dpx %3:dpx; transition: "
    u"width 0.3s linear; transition: height 0.3s linear;}.pageimage {width: 100%%; display: block;  } td "
    u"{vertical-align: top}  .title {text-align: center; color: #fe9; font-size: 18px; font-family: Arial; "
    u"padding-top: 5px;}  </style><div class=\"title\" id=\"title\"></div>";

// Takes the scaled width and height only. They size the image itself, not a box around it as in
// SheetStyle, so the table cells grow to fit the pictures.
constexpr char16_t ColumnStyle[] =
    u"<style>body {background: white !important; width: 100%%; height: 100%%; padding: 0px 0px !important;} table "
    u"{border-collapse: collapse}   .scroller {position: absolute; left: 50px; right: 50px; top: 0px; overflow-x: "
    u"hidden; margin: 0px 0px 0px 0px; }.scrollcontainer { background-color: #fff; transition: left 0.2s; position: "
    u"relative; }.scrollpage {position: relative; border-right: solid silver 1px; margin: 10 10 10 10; text-align: "
    u"center; vertical-align: middle;   }.pageimage {width: %0:dpx; height: %1:dpx; display: block; transition: "
    u"width 0.3s linear; transition: height 0.3s linear; }.button {display: block; width: 30px; height: 30px; "
    u"position: fixed; text-align: center; font-size: 24px; font-weight: bold; vertical-align: middle; padding-top: "
    u"1px; color: #aaa; text-decoration: none; opacity: 0.8; border: solid #aaa 1px; border-radius: 50%%; padding: "
    u"0 0 0 0; z-index: 100;}.button:hover {opacity:1; color: #aaf; border-color: aaf;} .button:active {color: "
    u"blue}</style>";

constexpr char16_t ColumnStart[] =
    u"<a id=\"left\" class=\"button\" style=\"top: 50%; left: 8px;  padding-left:-2px; \">&#9668;&nbsp;</a><a "
    u"id=\"right\" class=\"button\" style=\"right: 8px; top: 50%; \">&nbsp;&#9658;</a><div class=\"scroller\"><div "
    u"id=\"container\" class=\"scrollcontainer\"><table><tr>";
// Filled with i + 1, i + 1, i: the label and the element id count from one, the image source from
// zero. The first page gives label 1, id page1 and source 0.
constexpr char16_t ColumnPage[] =
    u"<td><div class=\"scrollpage\"><div class=\"pagenum\">%d</div><img id=\"page%d\" class=\"pageimage\" "
    u"src=\"%d\"></div></td>";
// Closes the row, the table and the two div elements that ColumnStart leaves open.
constexpr char16_t ColumnEnd[] = u"</tr></table></div></div>";

constexpr char16_t OnePage[] =
    u"<div class=\"page\"><div class=\"pagenum\">%d</div><img id=\"page%d\" class=\"pageimage\" src=\"%d\"></div>";
// Differs from OnePage in its class alone and takes the same three arguments, so the caller can
// pick either one for the same Format call.
constexpr char16_t OneTurnedPage[] =
    u"<div class=\"pagex\"><div class=\"pagenum\">%d</div><img id=\"page%d\" class=\"pageimage\" src=\"%d\"></div>";

// The pieces sheets of several pages are made of, by number (0 unused).
constexpr const char16_t* Piece[] = {
    u"",
    u"<div id=\"page",
    u"\" class=\"page\"><div class=\"pagenum\">",
    u"</div>",
    u"<table width=\"100%\" height=\"100%\" cellspacing=\"0\"><tr height=\"50%\"><td width=\"100%\" "
    u"style=\"border-bottom: solid #ea5 1px\"><img class=\"pageimage\" src=\"",
    u"\"></td></tr><tr height=\"50%\"><td width=\"100%\"><img class=\"pageimage\" src=\"",
    u"\"></td></tr></table></div>",
    u"<table width=\"100%\" height=\"100%\" cellspacing=\"0\"><tr height=\"100%\"><td width=\"50%\" "
    u"style=\"border-right: solid #ea5 1px\"><img class=\"pageimage\" src=\"",
    u"\"></td><td width=\"50%\"><img class=\"pageimage\" src=\"",
    u"<table cellspacing=\"0\" style=\"height: 100%; \"><tr height=\"50%\">",
    u"<td width=\"50%\" style=\"border-bottom: solid #ea5 1px;border-right: solid #ea5 1px;\"><img "
    u"class=\"pageimage\" src=\"",
    u"\"></td>",
    u"<td width=\"50%\" style=\"border-bottom: solid #ea5 1px;\"><img class=\"pageimage\" src=\"",
    u"</tr><tr height=\"50%\"><td width=\"50%\" style=\"border-right: solid #ea5 1px;\"><img class=\"pageimage\" "
    u"src=\"",
    u"<td width=\"50%\"><img class=\"pageimage\" src=\"",
    u"<table cellspacing=\"0\" style=\"height: 100%\"><tr height=\"50%\">",
    u"<td width=\"33.3%\" style=\"border-bottom: solid #ea5 1px;border-right: solid #ea5 1px;\"><img "
    u"class=\"pageimage\" src=\"",
    u"<td width=\"33.3%\" style=\"border-bottom: solid #ea5 1px;\"><img class=\"pageimage\" src=\"",
    u"</tr><tr height=\"50%\"><td width=\"33.3%\" style=\"border-right: solid #ea5 1px;\"><img "
    u"class=\"pageimage\" src=\"",
    u"<td width=\"33.3%\" style=\"border-right: solid #ea5 1px;\"><img class=\"pageimage\" src=\"",
    u"<td width=\"33.3%\"><img class=\"pageimage\" src=\"",
    u"<table cellspacing=\"0\" style=\"height: 100%\"><tr height=\"33.3%\">",
    u"\"></td></tr><tr height=\"33.3%\">",
    u"</tr><tr height=\"33.3%\"><td width=\"50%\" style=\"border-right: solid #ea5 1px;\"><img "
    u"class=\"pageimage\" src=\"",
};

// A sheet's layout: pieces by number, and page indexes as -1 - offset from the sheet's first page.
using TSheetLayout = std::initializer_list<int32_t>;
// Offsets map to negative numbers so that they can't be mistaken for piece numbers: P(0) is -1 and
// P(3) is -4.
constexpr int32_t P(int32_t Offset) { return -1 - Offset; }

// Piece 4 stops inside an open src attribute, the page index completes it, and piece 5 closes it
// and opens the next. Piece 6 also closes the sheet's div from piece 1, so each layout has to end
// with it.
const TSheetLayout TwoStacked{4, P(0), 5, P(1), 6};
const TSheetLayout TwoSideBySide{7, P(0), 8, P(1), 6};
const TSheetLayout Four{9, 10, P(0), 11, 12, P(1), 11, 13, P(2), 11, 14, P(3), 6};
const TSheetLayout SixInTwoRows{15, 16, P(0), 11, 16, P(1), 11, 17, P(2), 11, 18, P(3),
                                11, 19, P(4), 11, 20, P(5), 6};
// Piece 22 closes the cell before it by itself, but piece 23 starts at the end of the row and
// needs an 11 in front.
const TSheetLayout SixInThreeRows{21, 10, P(0), 11, 12, P(1), 22, 10, P(2), 11, 12, P(3),
                                  11, 23, P(4), 11, 14, P(5), 6};

}  // namespace

UString THtDocument::GeneratePrintPreviewTemplate(THtDocument* PrintDoc, int32_t Zoom, int32_t HPages,
                                                  int32_t VPages, bool ColumnView) {
    THtCanvas* G = CanvasOf(PrintDoc);
    // Leaves before Pages(0) is read below; a document with no printed pages gives an empty
    // string.
    if (!G || G->PageCount() == 0) return UString();
    const int32_t count = G->PageCount();
    const double scale = double(Zoom) / 100;
    // A sum, not a product: 1 + 2 selects two pages a sheet, 2 + 2 four and 2 + 3 six.
    const int32_t perSheet = HPages + VPages;
    int32_t w = G->Pages(0)->WidthPx, h = G->Pages(0)->HeightPx;
    // Sheets of two or six pages are turned: a first page of 794 x 1123 gives a sheet of 1123 x
    // 794, whose halves side by side keep nearly the page's proportions.
    if (perSheet == 3 || perSheet == 5) std::swap(w, h);
    const int32_t sw = Round32(w * scale), sh = Round32(h * scale);
    const int32_t margin = Zoom < 21 ? 12 : 15;

    UString r;
    if (ColumnView) {
        r = Format(ColumnStyle, {sw, sh});
        r += ColumnStart;
        for (int32_t i = 0; i < count; ++i) r += Format(ColumnPage, {i + 1, i + 1, i});
        r += ColumnEnd;
        return r;
    }
    r = Format(SheetStyle, {sw, sh, margin, margin});
    // Other sums, such as 1 + 1, show one page to a sheet.
    if (perSheet < 3 || perSheet > 5) {
        for (int32_t i = 0; i < count; ++i) {
            // A page whose width differs from the document's own was printed in the other
            // orientation.
            const bool turned = G->Pages(i)->WidthMM != PrintDoc->PageWidthMM;
            r += Format(turned ? OneTurnedPage : OnePage, {i + 1, i + 1, i});
        }
        return r;
    }
    const int32_t pagesPerSheet = perSheet == 3 ? 2 : perSheet == 4 ? 4 : 6;
    // For sums 3 and 5 the direction decides: two pages down are stacked, three across make two
    // rows.
    const TSheetLayout& layout = perSheet == 3   ? (VPages == 2 ? TwoStacked : TwoSideBySide)
                                 : perSheet == 4 ? Four
                                 : HPages == 3   ? SixInTwoRows
                                                 : SixInThreeRows;
    // Every page on a sheet: the last one may have empty cells.
    const int32_t sheets = (count + pagesPerSheet - 1) / pagesPerSheet;
    // Sheets count from one for their labels, while n is the zero-based index of the sheet's first
    // page. Seven pages at four a sheet make (7 + 3) / 4 = 2 sheets, and the second starts at
    // index 4.
    for (int32_t k = 1; k <= sheets; ++k) {
        const int32_t n = (k - 1) * pagesPerSheet;
        const UString sheet = IntToStr(k);
        r += Piece[1] + sheet + Piece[2] + sheet + Piece[3];
        // Undoes P: on a sheet with n = 4, P(2) is stored as -3 and gives 4 - 1 + 3 = 6.
        for (int32_t item : layout) r += item >= 0 ? UString(Piece[item]) : IntToStr(n - 1 - item);
    }
    return r;
}

}  // namespace qmt
