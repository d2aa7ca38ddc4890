// Colours: names, system colours and hexadecimal values.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- Colour names and values

std::vector<TColorPair> HTMLColors;
// Must be sorted by name in lower case, as HtStringtoSysColor searches it by halves. The values
// are system colour indices, not colours.
std::vector<TColorPair> HTMLSysColors;
// While this is null, HtStringtoColor finds no name at all. The entries it holds must point to
// TColorPair objects that outlive the lookups.
THtPointerDictionary* GlobalColorDictionary = nullptr;

namespace htmlpars_internal {

// The colour keywords of CSS (one spelling of each grey) and two of our own.
const TColorSource kColors[HTMLColorCount] = {
    {u"aliceblue", 0xF0F8FF}, {u"antiquewhite", 0xFAEBD7}, {u"aqua", 0x00FFFF}, {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF}, {u"beige", 0xF5F5DC}, {u"bisque", 0xFFE4C4}, {u"black", 0x000000},
    {u"blanchedalmond", 0xFFEBCD}, {u"blue", 0x0000FF}, {u"blueviolet", 0x8A2BE2}, {u"brown", 0xA52A2A},
    {u"burlywood", 0xDEB887}, {u"cadetblue", 0x5F9EA0}, {u"chartreuse", 0x7FFF00}, {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50}, {u"cornflowerblue", 0x6495ED}, {u"cornsilk", 0xFFF8DC}, {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF}, {u"darkblue", 0x00008B}, {u"darkcyan", 0x008B8B}, {u"darkgoldenrod", 0xB8860B},
    {u"darkgray", 0xA9A9A9}, {u"darkgreen", 0x006400}, {u"darkkhaki", 0xBDB76B}, {u"darkmagenta", 0x8B008B},
    {u"darkolivegreen", 0x556B2F}, {u"darkorange", 0xFF8C00}, {u"darkorchid", 0x9932CC}, {u"darkred", 0x8B0000},
    {u"darksalmon", 0xE9967A}, {u"darkseagreen", 0x8FBC8F}, {u"darkslateblue", 0x483D8B},
    {u"darkslategray", 0x2F4F4F}, {u"darkturquoise", 0x00CED1}, {u"darkviolet", 0x9400D3}, {u"deeppink", 0xFF1493},
    {u"deepskyblue", 0x00BFFF}, {u"dimgray", 0x696969}, {u"dodgerblue", 0x1E90FF}, {u"firebrick", 0xB22222},
    {u"floralwhite", 0xFFFAF0}, {u"forestgreen", 0x228B22}, {u"fuchsia", 0xFF00FF}, {u"gainsboro", 0xDCDCDC},
    {u"ghostwhite", 0xF8F8FF}, {u"gold", 0xFFD700}, {u"goldenrod", 0xDAA520}, {u"gray", 0x808080},
    {u"green", 0x008000}, {u"greenyellow", 0xADFF2F}, {u"grey", 0x808080}, {u"honeydew", 0xF0FFF0},
    {u"hotpink", 0xFF69B4}, {u"indianred", 0xCD5C5C}, {u"indigo", 0x4B0082}, {u"ivory", 0xFFFFF0},
    {u"khaki", 0xF0E68C}, {u"lavender", 0xE6E6FA}, {u"lavenderblush", 0xFFF0F5}, {u"lawngreen", 0x7CFC00},
    {u"lemonchiffon", 0xFFFACD}, {u"lightblue", 0xADD8E6}, {u"lightcoral", 0xF08080}, {u"lightcyan", 0xE0FFFF},
    {u"lightgoldenrodyellow", 0xFAFAD2}, {u"lightgray", 0xD3D3D3}, {u"lightgreen", 0x90EE90},
    {u"lightgrey", 0xD3D3D3}, {u"lightpink", 0xFFB6C1}, {u"lightsalmon", 0xFFA07A}, {u"lightseagreen", 0x20B2AA},
    {u"lightskyblue", 0x87CEFA}, {u"lightslategray", 0x778899}, {u"lightsteelblue", 0xB0C4DE},
    {u"lightyellow", 0xFFFFE0}, {u"lime", 0x00FF00}, {u"limegreen", 0x32CD32}, {u"linen", 0xFAF0E6},
    {u"magenta", 0xFF00FF}, {u"maroon", 0x800000}, {u"mediumaquamarine", 0x66CDAA}, {u"mediumblue", 0x0000CD},
    {u"mediumorchid", 0xBA55D3}, {u"mediumpurple", 0x9370DB}, {u"mediumseagreen", 0x3CB371},
    {u"mediumslateblue", 0x7B68EE}, {u"mediumspringgreen", 0x00FA9A}, {u"mediumturquoise", 0x48D1CC},
    {u"mediumvioletred", 0xC71585}, {u"midnightblue", 0x191970}, {u"mintcream", 0xF5FFFA}, {u"mistyrose", 0xFFE4E1},
    {u"moccasin", 0xFFE4B5}, {u"navajowhite", 0xFFDEAD}, {u"navy", 0x000080}, {u"oldlace", 0xFDF5E6},
    {u"olive", 0x808000}, {u"olivedrab", 0x6B8E23}, {u"orange", 0xFFA500}, {u"orangered", 0xFF4500},
    {u"orchid", 0xDA70D6}, {u"palegoldenrod", 0xEEE8AA}, {u"palegreen", 0x98FB98}, {u"paleturquoise", 0xAFEEEE},
    {u"palevioletred", 0xDB7093}, {u"papayawhip", 0xFFEFD5}, {u"peachpuff", 0xFFDAB9}, {u"peru", 0xCD853F},
    {u"pink", 0xFFC0CB}, {u"plum", 0xDDA0DD}, {u"powderblue", 0xB0E0E6}, {u"purple", 0x800080}, {u"red", 0xFF0000},
    {u"rosybrown", 0xBC8F8F}, {u"royalblue", 0x4169E1}, {u"saddlebrown", 0x8B4513}, {u"salmon", 0xFA8072},
    {u"sandybrown", 0xF4A460}, {u"seagreen", 0x2E8B57}, {u"seashell", 0xFFF5EE}, {u"sienna", 0xA0522D},
    {u"silver", 0xC0C0C0}, {u"skyblue", 0x87CEEB}, {u"slateblue", 0x6A5ACD}, {u"slategray", 0x708090},
    {u"snow", 0xFFFAFA}, {u"springgreen", 0x00FF7F}, {u"steelblue", 0x4682B4}, {u"tan", 0xD2B48C},
    {u"teal", 0x008080}, {u"thistle", 0xD8BFD8}, {u"tomato", 0xFF6347}, {u"turquoise", 0x40E0D0},
    {u"violet", 0xEE82EE}, {u"wheat", 0xF5DEB3}, {u"white", 0xFFFFFF}, {u"whitesmoke", 0xF5F5F5},
    {u"window", 0xFFFFFF}, {u"windowtext", 0x000000}, {u"yellow", 0xFFFF00}, {u"yellowgreen", 0x9ACD32},
};

// System colour names and their GetSysColor indices.
const TColorSource kSysColors[HTMLSysColorCount] = {
    {u"3ddkshadow", 21}, {u"3dface", 15}, {u"3dhighlight", 20}, {u"3dhilight", 20}, {u"3dlight", 22},
    {u"3dshadow", 16}, {u"activeborder", 10}, {u"activecaption", 2}, {u"appworkspace", 12}, {u"background", 1},
    {u"btnface", 15}, {u"btnhighlight", 20}, {u"btnhilight", 20}, {u"btnshadow", 16}, {u"btntext", 18},
    {u"captiontext", 9}, {u"desktop", 1}, {u"gradientactivecaption", 27}, {u"gradientinactivecaption", 28},
    {u"graytext", 17}, {u"highlight", 13}, {u"highlighttext", 14}, {u"hotlight", 26}, {u"inactiveborder", 11},
    {u"inactivecaption", 3}, {u"inactivecaptiontext", 19}, {u"infobk", 24}, {u"infotext", 23}, {u"menu", 4},
    {u"menubar", 30}, {u"menuhilight", 29}, {u"menutext", 7}, {u"scrollbar", 0}, {u"window", 5},
    {u"windowframe", 6}, {u"windowtext", 8},
};

}  // namespace htmlpars_internal

namespace {

// "#" followed by hexadecimal digits; 1 when it is no colour.
uint32_t HexColor(UStringView s) {
    // Digits are gathered from index 1 on; the first character is skipped without a test, so the
    // caller must make sure it is the "#".
    uint32_t d[8] = {};
    for (size_t i = 1; i < s.size(); ++i) {
        const int32_t v = HexDigitValue(s[i]);
        // One character that is no hexadecimal digit spoils the whole value, even beyond the
        // eighth digit.
        if (v < 0) return HtInvalidColor;
        // Digits after the eighth are checked but not kept, which also keeps the index inside d.
        if (i <= 8) d[i - 1] = uint32_t(v);
    }
    auto pair = [&](int i) { return d[i] << 4 | d[i + 1]; };
    // The size includes the "#", so 4 means three digits and 7 means six.
    switch (s.size()) {
        case 4:
            // Multiplying by 17 doubles a digit: 8 * 17 is 136, or 0x88. So "#f80" becomes
            // 0xFFFF8800, with full opacity in the top byte.
            return 0xFF000000u | d[0] * 17 << 16 | d[1] * 17 << 8 | d[2] * 17;
        case 7:
        // A seventh digit is accepted and ignored; the first six give the colour, and it is
        // opaque.
        case 8:
            return 0xFF000000u | pair(0) << 16 | pair(2) << 8 | pair(4);
        default:
            // With eight digits or more the first pair is the alpha, ahead of red, green and blue:
            // "#80FF0000" gives 0x80FF0000. The remaining lengths, such as two, four or five
            // digits, are no colour.
            if (s.size() >= 9) return pair(0) << 24 | pair(2) << 16 | pair(4) << 8 | pair(6);
            return HtInvalidColor;
    }
}

}  // namespace

// Returns 0 for an unknown name. That cannot be mistaken for a colour, because a found one has its
// top byte set to 0xFF: black comes back as 0xFF000000.
uint32_t HtStringtoColor(UStringView s) {
    if (!GlobalColorDictionary) return 0;
    const void* e = GlobalColorDictionary->Get(LowerCase(s));
    return e ? static_cast<const TColorPair*>(e)->value | 0xFF000000u : 0;
}

uint32_t HtStringtoSysColor(UStringView s) {
    const UString name = LowerCase(s);
    // The search compares plain strings, so the name is lowered beforehand to match the spelling
    // in the list.
    auto it = std::lower_bound(HTMLSysColors.begin(), HTMLSysColors.end(), name,
                               [](const TColorPair& a, const UString& b) { return a.Name < b; });
    // lower_bound stops at the first name not below the one sought, which may be a different name
    // or the end. Both cases count as unknown and give 0.
    if (it == HTMLSysColors.end() || it->Name != name) return 0;
    // The colour is asked for on each call, so it follows the current system settings. The added
    // opacity byte also keeps a black system colour from looking like the 0 for unknown.
    return Win2Color(TColor(GetSysColor(int32_t(it->value)))) | 0xFF000000u;
}

// Tries the special words, then "#" values, colour names, system colours and finally bare digits.
// IsSys is cleared first and becomes 1 only when the system list supplied the colour.
uint32_t htmlHextoColorSys(UStringView s, int32_t& IsSys) {
    IsSys = 0;
    // Empty text gives opaque black, not HtInvalidColor. Leaving here also makes the s[0] below
    // valid.
    if (s.empty()) return 0xFF000000u;
    if (s == u"transparent") return HtTransparentColor;
    if (s == u"none") return HtNoneColor;
    if (s[0] == u'#') return HexColor(s);
    // Fixed names come before system ones. A name known to both lookups, as "window" is listed in
    // both tables above, takes the fixed colour and leaves IsSys at 0.
    if (const uint32_t c = HtStringtoColor(s)) return c;
    if (const uint32_t c = HtStringtoSysColor(s)) {
        IsSys = 1;
        return c;
    }
    // What is left may be digits without their "#". It is put in front because HexColor skips one
    // character and counts it in the length: "ff8800" then gives 0xFFFF8800, while an unknown word
    // with other letters gives HtInvalidColor.
    UString hex(u"#");
    hex += s;
    return HexColor(hex);
}

// For callers that need not know whether the colour came from the system; the flag is dropped.
uint32_t htmlHextoColor(UStringView s) {
    int32_t IsSys = 0;
    return htmlHextoColorSys(s, IsSys);
}

// The mask removes the alpha, and the width of 6 keeps leading zeros: 0xFF008000 gives 008000. No
// "#" is added here.
UString htmlColortoHex(uint32_t Color) { return IntToHex(Color & 0xFFFFFFu, 6); }

// Opaque colours take the short "#" form; a lower alpha needs rgba, as the hexadecimal text here
// has no room for it.
UString htmlColortoStr(uint32_t Color) {
    const uint32_t a = Color >> 24;
    if (a == 0xFF) {
        UString hex(u"#");
        hex += htmlColortoHex(Color);
        return hex;
    }
    // A point whatever the host's or the process's settings say.
    static const TFormatSettings kPoint;
    // The alpha byte is scaled to 0 to 1 with at most two decimals: 0x80FF0000 has alpha 128, 128
    // / 255.0 is about 0.502, and the text is rgba(255,0,0,0.5). The rounding means that the exact
    // byte cannot always be recovered from the text.
    return u"rgba(" + IntToStr((Color >> 16) & 0xFF) + u"," + IntToStr((Color >> 8) & 0xFF) + u"," +
           IntToStr(Color & 0xFF) + u"," + FormatFloat(u"0.0#", a / 255.0, kPoint) + u")";
}

}  // namespace qmt
