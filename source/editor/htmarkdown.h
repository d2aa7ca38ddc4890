// Markdown converter: splits a text into classified lines (quotes, headings,
// rules, lists, HTML blocks, link definitions), then renders them as HTML,
// running each line's text through the inline converter.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "htutils.h"
#include "rtl/enums.h"
#include "rtl/object.h"
#include "rtl/stringhash.h"
#include "rtl/stringlist.h"
#include "rtl/ustring.h"

namespace qmt {

enum TMDLineType : uint8_t {
    mlNone,  // plain text
    mlHTML,  // raw HTML
    mlBlankLine,
    mlH1Line,
    mlH2Line,
    mlHeader,
    mlHRuler,
    mlOrderedList,
    mlList
};
QMT_ENUM_NAMES(TMDLineType, "mlNone", "mlHTML", "mlBlankLine", "mlH1Line", "mlH2Line", "mlHeader", "mlHRuler",
               "mlOrderedList", "mlList")

struct TMDLine {
    UString s;  // the text after the quote markers
    TMDLineType LType = mlNone;
    bool AddLineBreak = false;  // ended in two or more blanks
    uint16_t Param = 0;         // heading level of an mlHeader
    uint16_t QuoteLevel = 0;    // block-quote depth
    uint16_t Ident = 0;         // indentation level
};

class TMDParser : public rtl::TObject {
    QMT_DECLARE_CLASS(TMDParser)
public:
    // Splits AText into lines and classifies them.
    explicit TMDParser(const UString& AText);
    TMDParser(const TMDParser&) = delete;
    TMDParser& operator=(const TMDParser&) = delete;

    // Writes the HTML of the lines into a new OutStream.
    void Render();
    int32_t Count() const { return static_cast<int32_t>(Lines.size()); }
    // The inline conversion of one line's text (emphasis state carries on).
    UString Escape(UStringView AText);

    std::vector<TMDLine> Lines;
    std::unique_ptr<TFastString> OutStream;

private:
    void GetLineType();
    void LevelUp(TMDLineType AType);
    TMDLineType PrevLineType() const;
    void AddLink(UStringView AText);
    void CloseLists(std::vector<UStringView>& AStack, int32_t& AListDepth);
    void EscapeTo(TFastString& Out, UStringView AText);

    int32_t LastQuoteLevel = 0;
    bool InHTMLBlock = false;
    bool fEM = false;
    bool fBold = false;
    bool fStrikeout = false;
    // Each entry the lower-cased id, "=" and the definition; fLinkIndex
    // finds the first entry of an id.
    rtl::TStringList fLinks;
    rtl::TStringHash fLinkIndex;
};

}  // namespace qmt
