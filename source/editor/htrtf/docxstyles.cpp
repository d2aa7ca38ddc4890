// DOCX styles: the style block, style lookup and inheritance, and document
// properties as CSS.
#include <unordered_set>
#include "htrtf.h"
#include "htrtf/docxvalues.h"
#include "rtl/format.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::docx;

namespace docx {

// Reads the whole attribute as a decimal integer with an optional sign and returns false for
// anything else, so "-240" gives -240 while "12.5", "" and "+" fail. Value is written only on
// success; callers that reuse one variable must test the result before using it.
bool IntAttr(const THtXMLNode* N, UStringView Name, int64_t& Value) {
    const UString s = Attr(N, Name);
    size_t i = s.size() > 0 && (s[0] == u'-' || s[0] == u'+') ? 1 : 0;
    // The first test catches an empty string and a lone sign. The 12-character cap, sign included,
    // keeps the sum below 10^12, so the multiplication further down can't overflow int64_t.
    if (i >= s.size() || s.size() > 12) return false;
    int64_t v = 0;
    for (size_t k = i; k < s.size(); ++k) {
        if (!IsAsciiDigit(s[k])) return false;
        v = v * 10 + (s[k] - u'0');
    }
    Value = s[0] == u'-' ? -v : v;
    return true;
}

// Keeps at most one decimal and drops a zero one: 240 / 20 gives "12" and 30 / 20 gives "1.5". The
// fixed settings matter because CSS accepts only a dot as the decimal separator.
UString Divided(double Value, double Divisor) {
    static const TFormatSettings settings;  // '.' as decimal separator
    return FormatFloat(u"0.#", Value / Divisor, settings);
}

// Accepts "auto" as well as six hex digits, so a caller that puts '#' in front must deal with
// "auto" first, or it would write "#auto".
bool IsColorValue(const UString& s) {
    if (s == u"auto") return true;
    if (s.size() != 6) return false;
    for (UChar c : s)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

// Start and end are mapped to left and right whatever the text direction. Null means the element
// is not one of the four sides, and the border and padding decoders then skip it.
const char16_t* BoxSide(const UString& Tag) {
    if (Tag == u"w:top") return u"top";
    if (Tag == u"w:left" || Tag == u"w:start") return u"left";
    if (Tag == u"w:bottom") return u"bottom";
    if (Tag == u"w:right" || Tag == u"w:end") return u"right";
    return nullptr;
}

// Replaces character by character, so "Heading 1" becomes "Heading_1". DecodeStyle writes the
// result after ".s_", which is why an id that begins with a digit still makes a valid class
// selector.
UString SafeStyleId(const UString& s) {
    UString r = s;
    for (UChar& c : r)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'-' && c != u'_') c = u'_';
    return r;
}

}  // namespace docx

namespace {

// "w:val" of a toggle: on unless it says otherwise.
bool ToggleOn(const THtXMLNode* N) {
    const UString v = Attr(N, u"w:val");
    // "none" is in the list because w:u goes through this test too, and its value names a line
    // type instead of a plain on or off.
    return v != u"0" && v != u"none" && v != u"false";
}

// Word's highlight colours.
const char16_t* HighlightColor(const UString& Name) {
    static const struct {
        const char16_t* Name;
        const char16_t* Color;
    } kColors[] = {
        {u"black", u"#000000"},     {u"blue", u"#0000FF"},      {u"cyan", u"#00FFFF"},     {u"green", u"#00FF00"},
        {u"magenta", u"#FF00FF"},   {u"red", u"#FF0000"},       {u"yellow", u"#FFFF00"},   {u"white", u"#FFFFFF"},
        {u"darkBlue", u"#000080"},  {u"darkCyan", u"#008080"},  {u"darkGreen", u"#008000"}, {u"darkMagenta", u"#800080"},
        {u"darkRed", u"#800000"},   {u"darkYellow", u"#808000"}, {u"darkGray", u"#808080"}, {u"lightGray", u"#C0C0C0"},
    };
    for (const auto& c : kColors)
        if (Name == c.Name) return c.Color;
    return nullptr;
}

// Upper limit on the styles collected in one w:basedOn chain, counting the style the walk starts
// from.
constexpr int32_t kMaxBasedOnSteps = 32;

}  // namespace

// The table holds child positions within fStyles, not pointers, so the children of fStyles must
// keep their order once the first lookup has built it. The returned node still belongs to fStyles.
THtXMLNode* TDOCXConverter::FindStyle(const UString& Id) {
    // One walk of the style sheet indexes every style (the first of an id wins).
    if (!fStylesIndexed) {
        fStylesIndexed = true;
        for (int32_t i = 0; i < fStyles->Count(); ++i)
            if (fStyles->Nodes(i)->Tag() == u"w:style") fStyleTable.Add(Attr(fStyles->Nodes(i), u"w:styleId"), i);
    }
    // A negative position stands for an unknown id and becomes a null result, which ends the chain
    // walks below.
    const int32_t position = fStyleTable.ValueOf(Id);
    return position < 0 ? nullptr : fStyles->Nodes(position);
}

// Works only through the fields that ProptoStyle sets, such as fParaStart, fNumID and fNumLevel;
// the CSS it returns is dropped here. An unknown id gives an empty chain and changes nothing.
void TDOCXConverter::GetInheritedProps(const UString& Id) {
    // The chain from the style to its first base, ending at a style seen before.
    std::vector<THtXMLNode*> chain;
    std::unordered_set<THtXMLNode*> seen;
    // The null test has to come first so that null is never inserted. The insert fails on a style
    // already visited: if A is based on B and B on A, the chain is A, B and the loop stops.
    for (THtXMLNode* s = FindStyle(Id); s && chain.size() < kMaxBasedOnSteps && seen.insert(s).second;) {
        chain.push_back(s);
        THtXMLNode* based = s->NodebyName(u"w:basedOn");
        s = based ? FindStyle(Attr(based, u"w:val")) : nullptr;
    }
    // Runs backwards so the most distant base is applied first and each derived style overwrites
    // it. With A based on B, an indent in A replaces the one from B, while a value only B gives
    // stays.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (int32_t i = 0; i < (*it)->Count(); ++i) ProptoStyle((*it)->Nodes(i), true, false);
}

// Same walk as GetInheritedProps, but it starts from a node, which may be null, and reads only
// w:tblPr. What remains afterwards is mainly fCellBorder and fCellPaddings. A derived style's
// w:tblBorders replaces the whole inherited border text, including sides it doesn't repeat.
void TDOCXConverter::GetTableProps(THtXMLNode* Style) {
    std::vector<THtXMLNode*> chain;
    std::unordered_set<THtXMLNode*> seen;
    for (THtXMLNode* s = Style; s && chain.size() < kMaxBasedOnSteps && seen.insert(s).second;) {
        chain.push_back(s);
        THtXMLNode* based = s->NodebyName(u"w:basedOn");
        s = based ? FindStyle(Attr(based, u"w:val")) : nullptr;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (THtXMLNode* props = (*it)->NodebyName(u"w:tblPr")) ProptoStyle(props, false, false);
}

// Builds the value part of a CSS border as style, colour and width. A "single" line with colour
// FF0000 and size 4 gives "solid #FF0000 0.5pt". Colour or width is left out when its attribute
// can't be used.
UString TDOCXConverter::DecodeBorderSide(THtXMLNode* N) const {
    const UString kind = Attr(N, u"w:val");
    if (kind == u"nil") return u"none";
    UString r = kind == u"dashed" ? u"dashed" : kind == u"dotted" ? u"dotted" : u"solid";
    const UString color = Attr(N, u"w:color");
    // Must be tested before IsColorValue, which accepts "auto" as well.
    if (color == u"auto")
        r += u" black";
    else if (IsColorValue(color))
        r += u" #" + color;
    int64_t size = 0;
    // w:sz counts eighths of a point, so 4 becomes 0.5pt.
    if (IntAttr(N, u"w:sz", size)) r += u" " + Divided(double(size), 8) + u"pt";
    return r;
}

UString TDOCXConverter::DecodeBorder(THtXMLNode* N) const {
    UString r;
    for (int32_t i = 0; i < N->Count(); ++i) {
        THtXMLNode* c = N->Nodes(i);
        if (const char16_t* side = BoxSide(c->Tag())) r += u"border-" + UString(side) + u": " + DecodeBorderSide(c) + u";";
    }
    return r;
}

// Widths are in twentieths of a point: a left margin of 108 gives "padding-left: 5.4pt;". A side
// whose width isn't a whole number is skipped, not written as zero.
UString TDOCXConverter::DecodePadding(THtXMLNode* N) const {
    UString r;
    for (int32_t i = 0; i < N->Count(); ++i) {
        THtXMLNode* c = N->Nodes(i);
        const char16_t* side = BoxSide(c->Tag());
        int64_t w = 0;
        if (side && IntAttr(c, u"w:w", w)) r += u"padding-" + UString(side) + u": " + Divided(double(w), 20) + u"pt;";
    }
    return r;
}

// Returns CSS for the children of N and also stores in fields what can't be expressed there, such
// as spans, numbering, cell borders and frames. Inherited sends indents to fParaStart, fParaEnd
// and fParaIdent instead of the result; Flag also copies some spacing into fDefaultParaStyle. A
// null N gives an empty string, which DecodeStyle relies on for absent parts. The three passes fix
// the order of declarations: vertical-align from w:vertAlign always follows the one from
// w:textAlignment and so wins.
UString TDOCXConverter::ProptoStyle(THtXMLNode* N, bool Inherited, bool Flag) {
    UString css;
    if (!N) return css;
    int64_t v = 0;
    // Writes to out only on success. A negative divisor flips the sign: a hanging indent of 360
    // with divisor -20 gives "text-indent: -18pt;".
    const auto twips = [&](THtXMLNode* c, const char16_t* attr, const char16_t* prop, double divisor, UString& out) {
        int64_t n = 0;
        if (!IntAttr(c, attr, n)) return false;
        out = UString(prop) + Divided(double(n), divisor) + u"pt;";
        return true;
    };
    // Step one: paragraph, border and character properties.
    for (int32_t i = 0; i < N->Count(); ++i) {
        THtXMLNode* c = N->Nodes(i);
        const UString& t = c->Tag();
        const UString val = Attr(c, u"w:val");
        if (t == u"w:jc") {
            if (val == u"end" || val == u"right")
                css += u"text-align: right;";
            else if (val == u"center")
                css += u"text-align: center;";
            else if (val == u"both")
                css += u"text-align: justify;";
        } else if (t == u"w:pBdr" || t == u"w:tcBorders") {
            css += DecodeBorder(c);
        } else if (t == u"w:tcMar") {
            css += DecodePadding(c);
        } else if (t == u"w:tblCellMar") {
            // Kept in a field because the padding belongs to the cells, not to the element whose
            // CSS is being built. The same goes for fCellBorder below.
            fCellPaddings = DecodePadding(c);
        } else if (t == u"w:tblBorders") {
            fCellBorder = DecodeBorder(c);
        } else if (t == u"w:pStyle" || t == u"w:rStyle" || t == u"w:tblStyle" || t == u"w:tcStyle") {
            fTagClass = val;
        } else if (t == u"w:textAlignment") {
            if (val == u"top")
                css += u"vertical-align: top;";
            else if (val == u"bottom")
                css += u"vertical-align: bottom;";
            else if (val == u"center")
                css += u"vertical-align: middle;";
        } else if (t == u"w:ind" && Inherited) {
            UString s;
            if (twips(c, u"w:start", u" margin-left: ", 20, s)) fParaStart = s;
            // Read after w:start, so w:left wins when both are present.
            if (twips(c, u"w:left", u" margin-left: ", 20, s)) fParaStart = s;
            if (twips(c, u"w:end", u" margin-right: ", 20, s)) fParaEnd = s;
            if (twips(c, u"w:right", u" margin-right: ", 20, s)) fParaEnd = s;
            // The short circuit gives w:hanging priority; w:firstLine is read only when there is
            // no usable hanging value.
            if (twips(c, u"w:hanging", u" text-indent: ", -20, s) || twips(c, u"w:firstLine", u" text-indent: ", 20, s))
                fParaIdent = s;
        } else if (t == u"w:ind") {
            UString s;
            for (const char16_t* attr : {u"w:start", u"w:left"})
                if (twips(c, attr, u" margin-left: ", 20, s)) {
                    css += s;
                    if (Flag) fDefaultParaStyle += s;
                }
            for (const char16_t* attr : {u"w:end", u"w:right"})
                if (twips(c, attr, u" margin-right: ", 20, s)) css += s;
            if (twips(c, u"w:hanging", u" text-indent: ", -20, s)) {
                css += s;
                if (Flag) fDefaultParaStyle += s;
            } else if (twips(c, u"w:firstLine", u" text-indent: ", 20, s)) {
                css += s;
            }
        } else if (t == u"w:spacing") {
            UString s;
            if (twips(c, u"w:before", u" margin-top: ", 20, s)) {
                css += s;
                if (Flag) fDefaultParaStyle += s;
            }
            if (twips(c, u"w:after", u" margin-bottom: ", 20, s)) {
                css += s;
                if (Flag) fDefaultParaStyle += s;
            }
            // A line value of 240 gives 240 / 440 + 1, about 1.545, written as 1.5. The divisor of
            // 1 is there only to use the number formatting.
            if (IntAttr(c, u"w:line", v)) css += u" line-height: " + Divided(double(v) / 440 + 1, 1) + u";";
        } else if (t == u"w:rFonts") {
            const UString font = SafeFontName(Attr(c, u"w:ascii"));
            if (!font.empty()) css += u" font-family: '" + font + u"';";
        } else if (t == u"w:wordWrap") {
            if (val == u"off") css += u" white-space: nowrap;";
        } else if (t == u"w:noWrap") {
            // Comes last so that elements whose w:val is not an on/off switch are handled before
            // the toggle test.
            css += u" white-space: nowrap;";
        } else if (ToggleOn(c)) {
            if (t == u"w:b")
                css += u"font-weight: bold;";
            else if (t == u"w:i")
                css += u"font-style: italic;";
            else if (t == u"w:u")
                css += u"text-decoration: underline;";
            else if (t == u"w:strike")
                css += u"text-decoration: line-through;";
            else if (t == u"w:caps")
                css += u" text-transform: uppercase;";
            else if (t == u"w:smallCaps")
                css += u" text-transform: lowercase;";
            else if (t == u"w:emboss")
                css += u"text-shadow: 1px 1px 2px white;";
            else if (t == u"w:imprint")
                css += u"text-shadow: -1px -1px 2px white;";
        }
    }
    // Step two: colours, sizes, merging and numbering.
    for (int32_t i = 0; i < N->Count(); ++i) {
        THtXMLNode* c = N->Nodes(i);
        const UString& t = c->Tag();
        const UString val = Attr(c, u"w:val");
        if (t == u"w:bdr") {
            css += u"border: " + DecodeBorderSide(c) + u";";
        } else if (t == u"w:color") {
            if (val == u"auto")
                css += u"color: black;";
            else if (IsColorValue(val))
                css += u"color: #" + val + u";";
        } else if (t == u"w:shd") {
            const UString fill = Attr(c, u"w:fill");
            if (fill == u"auto")
                css += u"background-color: inherit;";
            else if (IsColorValue(fill))
                css += u"background-color: #" + fill + u";";
        } else if (t == u"w:highlight") {
            if (val == u"auto")
                css += u"background-color: inherit;";
            else if (const char16_t* color = HighlightColor(val))
                css += u"background-color: " + UString(color) + u";";
        } else if (t == u"w:rtl") {
            css += u"direction: rtl;";
        } else if (t == u"w:sz") {
            // Font sizes are in half-points, so 21 becomes 10.5pt.
            if (IntAttr(c, u"w:val", v)) css += u"font-size: " + Divided(double(v), 2) + u"pt;";
        } else if (t == u"w:vanish") {
            if (val != u"0") css += u"display: none;";
        } else if (t == u"w:vertAlign") {
            if (val == u"subscript")
                css += u"vertical-align: sub;";
            else if (val == u"superscript")
                css += u"vertical-align: super;";
        } else if (t == u"w:gridSpan") {
            // The clamp keeps the span usable in a table: 0 or a negative number becomes 1, and
            // huge values stop at 1000.
            if (IntAttr(c, u"w:val", v)) fColSpan = IntToStr(std::clamp<int64_t>(v, 1, 1000));
        } else if (t == u"w:vMerge") {
            // A w:vMerge without a value means the cell continues the one above. Both flags are
            // only ever raised here, so they have to be reset elsewhere between cells.
            if (val == u"restart")
                fRowSpanStart = true;
            else
                fRowSpanContinue = true;
        } else if (t == u"w:numPr") {
            // Either child may be missing, and the field then keeps its earlier value. This lets a
            // derived style that gives only a level keep the list id of its base.
            if (THtXMLNode* id = c->NodebyName(u"w:numId")) fNumID = Attr(id, u"w:val");
            if (THtXMLNode* level = c->NodebyName(u"w:ilvl")) fNumLevel = Attr(level, u"w:val");
        } else if (t == u"w:tblW") {
            if (IntAttr(c, u"w:w", v)) {
                const UString type = Attr(c, u"w:type");
                // Percentages are stored in fiftieths, so 5000 is 100%, while dxa is twentieths of
                // a point, so 9000 is 450pt. Other types produce no width.
                if (type == u"pct")
                    css += u" width: " + Divided(double(v), 50) + u"%;";
                else if (type == u"dxa")
                    css += u" width: " + Divided(double(v), 20) + u"pt;";
            }
        }
    }
    // Step three: cell widths, frames and page breaks.
    for (int32_t i = 0; i < N->Count(); ++i) {
        THtXMLNode* c = N->Nodes(i);
        const UString& t = c->Tag();
        const UString val = Attr(c, u"w:val");
        if (t == u"w:tcW") {
            if (IntAttr(c, u"w:w", v) && v != 0) {
                const UString type = Attr(c, u"w:type");
                if (type == u"pct")
                    css += u" width: " + Divided(double(v), 50) + u"%;";
                else if (type == u"dxa")
                    css += u" width: " + Divided(double(v), 20) + u"pt;";
            }
        } else if (t == u"w:framePr") {
            UString frame = u"position: absolute;";
            if (IntAttr(c, u"w:x", v)) frame += u"left: " + Divided(double(v), 20) + u"pt;";
            // The frame is placed from the top of the whole output, so each page counted so far
            // adds 840 points. With w:y at 1440 and fPageNum at 1, the top is 72 + 840 = 912pt.
            if (IntAttr(c, u"w:y", v)) frame += u"top: " + IntToStr(MathRound(double(v) / 20 + fPageNum * 840.0)) + u"pt;";
            if (IntAttr(c, u"w:w", v)) frame += u"width: " + Divided(double(v), 20) + u"pt;";
            if (IntAttr(c, u"w:h", v)) frame += u"height: " + Divided(double(v), 20) + u"pt;";
            TextFrameProps = frame;
        } else if (t == u"w:keepLines") {
            css += u" page-break-inside: avoid;";
        } else if (t == u"w:pageBreakBefore") {
            if (val != u"0") {
                css += u" page-break-before: always;";
                // Moves the frames decoded after this point one page further down, so a call to
                // this function has an effect even when its result is dropped.
                ++fPageNum;
            }
        } else if (t == u"w:webHidden") {
            css += u"display: none;";
        }
    }
    return css;
}

// Writes the complete style element: fixed page rules, the body margins, then the rules from the
// style sheet. Running the walk also fills fDefTableStyle and fDefaultParaStyle.
void TDOCXConverter::DecodeStyles() {
    fOut->Add(u"<style type=\"text/css\">\r\n@page {size: A4; margin: 10mm 3mm 10mm 3mm;}\r\n"
              u".pageheader {position: running(heading); text-align: center; font-size: 10px; left: 5%; width: 90%; "
              u"}\r\n.pagefooter {position: running(footer); text-align: center; font-size: 10px; left: 5%; width: "
              u"90%; }\r\n.pagenum:before {content:counter(page)}");
    // Only a w:sectPr directly under w:body is used for the margins. A left margin of 1440 adds
    // "margin-left: 72pt;", and a missing side adds nothing.
    if (THtXMLNode* body = fDoc->NodebyName(u"w:body"))
        if (THtXMLNode* section = body->NodebyName(u"w:sectPr"))
            if (THtXMLNode* margins = section->NodebyName(u"w:pgMar")) {
                int64_t v = 0;
                const char16_t* const sides[][2] = {{u"w:left", u"margin-left: "}, {u"w:right", u"margin-right: "},
                                                    {u"w:top", u"margin-top: "}, {u"w:bottom", u"margin-bottom: "}};
                for (const auto& side : sides)
                    if (IntAttr(margins, side[0], v)) fBodyStyle += side[1] + Divided(double(v), 20) + u"pt;";
            }
    fOut->Add(u" body {").Add(fBodyStyle).Add(u"}\r\n");
    DecodeStyle(fStyles.get(), 0);
    fOut->Add(u"</style>");
    // The walk ran ProptoStyle over the style sheet, which leaves values in the converter's
    // fields. They must not carry over to the first element of the document itself.
    ClearElementState();
    fCellBorder.clear();
    fCellPaddings.clear();
}

// Recurses until it meets a style or a defaults element and doesn't descend below those through
// itself. The depth limit bounds the recursion on deeply nested input.
void TDOCXConverter::DecodeStyle(THtXMLNode* N, int32_t Depth) {
    const UString& t = N->Tag();
    if (t == u"w:style") {
        const UString id = SafeStyleId(Attr(N, u"w:styleId"));
        const UString type = Attr(N, u"w:type");
        const bool isDefault = Attr(N, u"w:default") == u"1";
        fOut->Add(u"\r\n.s_").Add(id);
        // Points into the fStyles tree, so it is valid only as long as that tree. If several table
        // styles claim to be the default, the last one stays.
        if (isDefault && type == u"table") fDefTableStyle = N;
        // Extends the selector to ".s_Normal, p" for a default style called Normal, so paragraphs
        // without a class get it too.
        if (isDefault && type == u"paragraph") fOut->Add(u", p");
        fOut->Add(u" {\r\n");
        THtXMLNode* nameNode = N->NodebyName(u"w:name");
        // Cancels the browser's own paragraph margins. It stands first in the rule so that any
        // w:spacing of the base or the style itself overrides it.
        if (type == u"paragraph" && !isDefault && !AnsiStartsWith(Attr(nameNode, u"w:val"), u"heading"))
            fOut->Add(u"margin-top: 0; margin-bottom: 0;");
        // The base's declarations go before the style's own, because the later of two equal
        // properties wins within a rule. The comparison with N keeps a style based on itself from
        // being written twice.
        if (THtXMLNode* based = N->NodebyName(u"w:basedOn"))
            if (THtXMLNode* base = FindStyle(Attr(based, u"w:val")); base && base != N)
                for (int32_t i = 0; i < base->Count(); ++i)
                    if (IsPropertyElement(base->Nodes(i)->Tag())) fOut->Add(ProptoStyle(base->Nodes(i), false, false));
        // Rules for the first row and column need selectors of their own, so they are collected
        // here and written after the closing brace of the style's rule.
        UString extra;
        for (int32_t i = 0; i < N->Count(); ++i) {
            THtXMLNode* c = N->Nodes(i);
            if (IsPropertyElement(c->Tag())) {
                fOut->Add(ProptoStyle(c, false, false));
            } else if (c->Tag() == u"w:tblStylePr") {
                const UString part = Attr(c, u"w:type");
                if (part != u"firstRow" && part != u"firstCol") continue;
                UString css;
                for (const char16_t* p : {u"w:pPr", u"w:rPr", u"w:tcPr", u"w:trPr"}) css += ProptoStyle(c->NodebyName(p), false, false);
                extra += u".s_" + id + (part == u"firstRow" ? u" tr:first-child > td {" : u" td:first-child {") + css + u"}\r\n";
            }
        }
        fOut->Add(u"\r\n}").Add(extra);
    } else if (t == u"w:rPrDefault" || t == u"w:pPrDefault") {
        fOut->Add(u"\r\nhtml, body {\r\n");
        for (int32_t i = 0; i < N->Count(); ++i)
            if (IsPropertyElement(N->Nodes(i)->Tag())) fOut->Add(ProptoStyle(N->Nodes(i), false, true));
        fOut->Add(u"\r\n}");
        // Paragraphs need an explicit margin even when the defaults give none. This branch can run
        // once for each kind of defaults element on the same string: a "margin-top: 0;" added the
        // first time is followed by a real margin found the second time, and the later one wins in
        // .docpara.
        if (fDefaultParaStyle.find(u"margin-top") == UString::npos) fDefaultParaStyle += u"margin-top: 0;";
        if (fDefaultParaStyle.find(u"margin-bottom") == UString::npos) fDefaultParaStyle += u"margin-bottom: 0;";
        fOut->Add(u"\r\n.docpara {").Add(fDefaultParaStyle).Add(u"}");
    } else if (Depth < 64) {
        for (int32_t i = 0; i < N->Count(); ++i) DecodeStyle(N->Nodes(i), Depth + 1);
    }
}

}  // namespace qmt
