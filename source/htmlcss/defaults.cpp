// The built-in style sheet, page sizes and legacy font sizes, and the unit's start-up.
#include "internal.h"
#include "rtl/typinfo.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// Supplies the default look of HTML elements as one parsed style sheet, together with page
// dimensions and the conversion of legacy font sizes. The sheet is built on the first call of
// HTML4StyleSheet, under this lock, and later calls read the finished pointer without locking.
// htmlcss_Initialization has to run before that first call because it creates the lock.
// htmlcss_Finalization deletes the sheet and then the lock, so pointers handed out earlier must
// not be used after it.
TCriticalSection* HtCSSSection = nullptr;

// Name, width and height in millimetres, upright: the width is the smaller number in each row. The
// count is part of the type, so a new row needs a larger count too.
const std::array<TPageSize, 13> PageSizes = {{
    {u"A5", 148, 210},
    {u"A4", 210, 297},
    {u"A3", 297, 420},
    {u"A2", 420, 594},
    {u"B5", 176, 250},
    {u"B4", 250, 353},
    {u"letter", 216, 279},
    {u"legal", 216, 356},
    {u"ledger", 279, 432},
    {u"9x11", 229, 279},
    {u"10x11", 254, 279},
    {u"folio", 216, 330},
    {u"executive", 184, 267},
}};

// The text is built on the first call and the same string is returned from then on. Rule order
// matters, because HTML4StyleSheet parses it with the fixed weight 0 and a later declaration then
// wins a tie: blockquote first gets "margin: 1em 0" from the shared rule and then its 40px side
// margins. Swapping the two would set the side margins back to 0.
const UString& HTML4StyleSheetText() {
    static const UString Text =
    u":link { color: blue; text-decoration: underline }\n"
    u"html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, datapacket { display: block }\n"
    u"li { display: list-item }\n"
    u"body {line-height: normal}\n"
    u"head, style, datalist, meta, link { display: none }\n"
    u"table { display: table; text-indent: 0; border-spacing: 2px; box-sizing: border-box; line-height: normal}\n"
    u"tr { display: table-row }\n"
    u"thead { display: table-row-group }\n"
    u"tbody { display: table-row-group }\n"
    u"tfoot { display: table-footer-group }\n"
    u"col { display: table-column }\n"
    u"colgroup { display: table-column-group }\n"
    u"td, th { display: table-cell; }\n"
    u"caption { display: block }\n"
    u"th { font-weight: bold; text-align: center }\n"
    u"caption { text-align: center }\n"
    u"_body { margin: 8px }\n"
    u"h1 { font-size: 2em; margin: .67em 0 }\n"
    u"h2 { font-size: 1.5em; margin: .75em 0 }\n"
    u"h3 { font-size: 1.17em; margin: .83em 0 }\n"
    u"h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1em 0 }\n"
    u"blockquote { margin-left: 40px; margin-right: 40px; }\n"
    u"blockquote[type=cite] { padding-left: 16px; padding-right: 16px; border-left: solid blue thin; margin-left: 0; margin-right: 0; }\n"
    u"td > p:first-child, th > p:first-child {margin-top: 0px}\n"
    u"td > p:last-child, th > p:last-child {margin-bottom: 0px}\n"
    u"h5 { font-size: .83em; margin: 1.5em 0 }\n"
    u"h6 { font-size: .75em; margin: 1.67em 0 }\n"
    u"h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold }\n"
    u"i, cite, em, var, address { font-style: italic }\n"
    u"pre, tt, code, kbd, samp { font-family: monospace }\n"
    u"pre { white-space: pre }\n"
    u"textarea, input, select { display: inline; padding: 1 2 1 2; }\n"
    u"input[type=submit] {padding: 3px 3px;}\n"
    u"input[type=hidden] {display: none}\n"
    u"input[type=radio] {appearance: radio}\n"
    u"big { font-size: 1.17em }\n"
    u"small, sub, sup { font-size: .83em }\n"
    u"sub { vertical-align: sub }\n"
    u"sup { vertical-align: super }\n"
    u"thead, tbody, tfoot,table { vertical-align: middle }\n"
    u"td, th, tr { vertical-align: inherit }\n"
    u"s, strike, del { text-decoration: line-through }\n"
    u"hr { border-top: 1px solid gray; border-bottom: 0.5px solid silver; padding-bottom: -1px; margin-top: 8px; margin-bottom: 8px; }\n"
    u"ol, ul, dir, menu, dd { padding-left: 40px }\n"
    u"ol { list-style-type: decimal }\n"
    u"ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0 }\n"
    u"ul {list-style-type: disk }\n"
    u"ul ul {list-style-type: circle }\n"
    u"ul ul ul {list-style-type: square }\n"
    u"ol[type=a] {list-style-type: lower-alpha}\n"
    u"u, ins { text-decoration: underline }\n"
    u"option {display: none}\n"
    u"center { text-align: center }\n"
    u"img, image, iframe, svg {display: inline-block}\n"
    u"fieldset { margin: 10px 2px 5px 2px; padding: 0.55em 0.625em 0.75em; border: solid #aaa 1; border-radius: 5; position: relative;}\n"
    u"legend {display: inline-block; position: absolute}\n"
    u"control, video {display: inline-block}\n"
    u"xbody {display: block}\n"
    u"desc, title {display: none}\n"
    u"table[align=left] {float: left}\n"
    u"table[align=right] {float: right}\n"
    u"img[align=left] {float: left}\n"
    u"img[align=right] {float: right}\n"
    u"nobr {white-space: nowrap}\n"
    u"mark {background: yellow; color: black}\n"
    u"body > p:first-child {margin-top: 0px}\n"
    u"button {display: inline-block; background: linear-gradient(to bottom, #eee, #ccd); border-radius: 3px; padding: 3 6 4 6; margin: 2 5; border: solid silver 1px; }\n"
    u"button:hover {background: linear-gradient(to bottom, #e0eff0, #b0cfef); color: 303030;}\n"
    u"button:active {background: linear-gradient(to bottom, #b0cfef, #e0eff0); }\n"
    u"metadata, defs {display: none}\n"
    u"xtemplate {word-break: break-all;}\n"
    u"table, tr, td, th, thead, tbody, tfoot, colgroup, col { border-color: gray; }\n";
    return Text;
}

namespace {
// Freed by the unit's finalization. Read without the lock once made: every
// element asks for it while it is styled.
std::atomic<TCSSStyleSheet*> GDefaultSheet{nullptr};

// The exchange leaves null behind, so a second call deletes nothing.
void FreeHTML4StyleSheet() { delete GDefaultSheet.exchange(nullptr); }
}  // namespace

// The caller gets a shared pointer that it must not delete; it stays valid until the finalization.
TCSSStyleSheet* HTML4StyleSheet() {
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // completely parsed sheet behind it.
    if (TCSSStyleSheet* s = GDefaultSheet.load(std::memory_order_acquire)) return s;
    Assert(HtCSSSection != nullptr, "HTML4StyleSheet: unit htmlcss not started");
    std::lock_guard<TCriticalSection> g(*HtCSSSection);
    // Another thread may have built the sheet while this one waited for the lock. The lock already
    // orders the two, so a relaxed load is enough.
    if (!GDefaultSheet.load(std::memory_order_relaxed)) {
        // Held by a unique_ptr until it is published: if Parse throws, the sheet is freed, the
        // global stays null and the next call tries again.
        auto sheet = std::make_unique<TCSSStyleSheet>();
        // Below the 10000 of every other sheet, so that default rules lose ties.
        sheet->SelectorCounter = 0;
        sheet->Parse(HTML4StyleSheetText(), 0, false);
        // Stored only after parsing, since readers outside the lock use the sheet as soon as the
        // pointer is set.
        GDefaultSheet.store(sheet.release(), std::memory_order_release);
    }
    return GDefaultSheet.load(std::memory_order_relaxed);
}

// Yields 10 for text that is no number. "12pt" loses its last two characters and gives 12
// directly; "3" goes through the table and gives 16.
int32_t DecodeFontSize(UStringView s) {
    if (s.size() >= 2 && s.back() == u't') {
        int32_t n = 0;
        return TryStrToInt(s.substr(0, s.size() - 2), n) ? n : 10;
    }
    int32_t v = 0;
    if (!TryStrToInt(s, v)) return 10;
    // Widened to 64 bits so that adding 3 to the largest 32-bit value cannot overflow; the last
    // line clamps the result back.
    int64_t n = v;
    // A plus sign counts from size 3: "+2" becomes 5, which the table turns into 24.
    if (s.front() == u'+') n += 3;
    static constexpr int32_t kSizes[] = {10, 13, 16, 18, 24, 32, 48};
    if (n < 1) return 10;
    // Sizes 1 to 7 index the table from 0. Larger numbers are returned as they are, so "20" gives
    // 20.
    if (n <= 7) return kSizes[n - 1];
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void htmlcss_Initialization() {
    // An existing lock is kept, so a repeated call does not replace one that may be in use.
    if (!HtCSSSection) HtCSSSection = new TCriticalSection();
    // Makes these properties reachable by name. BorderColor and Opacity are registered with a
    // setter as well, so that writing them runs the setter's code.
    RegisterClassType<TBaseElementStyle>()
        .Published()
        .Property("Display", &TBaseElementStyle::Display)
        .Property("Position", &TBaseElementStyle::Position)
        .Property("TextColor", &TBaseElementStyle::TextColor)
        .Property("BorderColor", &TBaseElementStyle::BorderColor, &TBaseElementStyle::SetBorderColor)
        .Property("Opacity", &TBaseElementStyle::Opacity, &TBaseElementStyle::SetOpacity);
}

// Afterwards HTML4StyleSheet fails its assertion until the initialization has run again, because
// both globals are null.
void htmlcss_Finalization() {
    FreeHTML4StyleSheet();
    FreeAndNil(HtCSSSection);
}

}  // namespace qmt
