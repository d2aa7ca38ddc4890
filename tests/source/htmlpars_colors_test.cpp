/*
 * Checks the conversions between colour text and 32-bit values with alpha in the top byte:
 * parsing, the two name tables, system colours and formatting. The parser tests expect 1 for text
 * that names no colour, while the two table lookups give 0 for an unknown name. The tests touch
 * process-wide state in two places, the system colours and the C locale, and each puts it back
 * before it ends.
 */
#include <gtest/gtest.h>
#include <clocale>
#include "htmlpars.h"
#include "rtl/syscolors.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

TEST(HtmlColors, TextToColour) {
    // Three digits are doubled, so abc gives AABBCC; eight are read alpha first, and digits past
    // the eighth are dropped. Seven count as six, but five are refused. Names ignore case, except
    // that transparent and none must be lower case.
    const struct {
        UString In;
        uint32_t Out;
    } cases[] = {
        {u"", 0xFF000000},           {u"transparent", 0x00FFFFFF}, {u"none", 0x1FFFFFFF},
        {u"Transparent", 1},         {u"None", 1},                 {u"#f00", 0xFFFF0000},
        {u"#FF000080", 0xFF000080},  {u"#8000ff00", 0x8000FF00},   {u"#80ff00ff12", 0x80FF00FF},
        {u"#00ff00", 0xFF00FF00},    {u"#00ff007", 0xFF00FF00},    {u"#12345", 1},
        {u"#ggg", 1},                {u"#", 1},                    {u"#1", 1},
        {u"#12", 1},                 {u"#123456z", 1},             {u"Red", 0xFFFF0000},
        {u"red", 0xFFFF0000},        {u"RED", 0xFFFF0000},         {u"DarkBlue", 0xFF00008B},
        {u"IndianRed", 0xFFCD5C5C},  {u"Indigo", 0xFF4B0082},      {u"grey", 0xFF808080},
        {u"lightgrey", 0xFFD3D3D3},  {u"darkgrey", 1},             {u"black", 0xFF000000},
        {u"Window", 0xFFFFFFFF},     {u"WindowText", 0xFF000000},  {u"ButtonFace", 1},
        {u"ff8800", 0xFFFF8800},     {u"abc", 0xFFAABBCC},         {u"yellowgreen", 0xFF9ACD32},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlHextoColor(c.In), c.Out) << rtl::Utf16ToUtf8(c.In);
}

TEST(HtmlColors, TablesAndDictionary) {
    ASSERT_EQ(HTMLColors.size(), 144u);
    ASSERT_EQ(HTMLSysColors.size(), 36u);
    for (size_t i = 1; i < HTMLColors.size(); ++i) EXPECT_LT(HTMLColors[i - 1].Name, HTMLColors[i].Name);
    for (size_t i = 1; i < HTMLSysColors.size(); ++i) EXPECT_LT(HTMLSysColors[i - 1].Name, HTMLSysColors[i].Name);
    for (const TColorPair& c : HTMLColors) EXPECT_EQ(HtStringtoColor(c.Name), c.value | 0xFF000000u);
    EXPECT_EQ(GlobalColorDictionary->Count(), 144);
    EXPECT_EQ(HtStringtoColor(u"nosuch"), 0u);
    EXPECT_EQ(HtStringtoSysColor(u"nosuch"), 0u);
}

TEST(HtmlColors, SystemColourNamesFollowTheCurrentColours) {
    int32_t isSys = -1;
    // The value splits into blue 0x33, green 0x22 and red 0x11, hence 0xFF112233 below.
    rtl::SetSysColor(rtl::COLOR_BTNFACE, 0x00332211);  // Windows order: blue, green, red
    EXPECT_EQ(htmlHextoColorSys(u"btnface", isSys), 0xFF112233u);
    EXPECT_EQ(isSys, 1);
    EXPECT_EQ(htmlHextoColorSys(u"3DFace", isSys), 0xFF112233u);
    rtl::ResetSysColors();
    EXPECT_EQ(htmlHextoColorSys(u"red", isSys), 0xFFFF0000u);
    EXPECT_EQ(isSys, 0);
    EXPECT_EQ(htmlHextoColorSys(u"ButtonFace", isSys), 1u);
    EXPECT_EQ(isSys, 0);
}

TEST(HtmlColors, ColourToText) {
    // Alpha is shown as a fraction of 255 rounded to two places: 0x40 is 64/255, or 0.25, and 0xFE
    // rounds up to 1.0. Full alpha gives the # form instead.
    const struct {
        uint32_t In;
        UString Out;
    } cases[] = {
        {0x80FF0000, u"rgba(255,0,0,0.5)"}, {0xFF00FF00, u"#00FF00"},     {0x00102030, u"rgba(16,32,48,0.0)"},
        {0x01000000, u"rgba(0,0,0,0.0)"},   {0xFEFFFFFF, u"rgba(255,255,255,1.0)"}, {0x40ABCDEF, u"rgba(171,205,239,0.25)"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlColortoStr(c.In), c.Out) << std::hex << c.In;
    EXPECT_EQ(htmlColortoHex(0x12ABCDEF), u"ABCDEF");
    // A locale with a decimal comma changes nothing.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_EQ(htmlColortoStr(0x80FF0000), u"rgba(255,0,0,0.5)");
        std::setlocale(LC_ALL, "C");
    }
}

}  // namespace
