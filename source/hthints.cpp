/*
 * Keeps the tooltip rules as one CSS text and parses that text into the default HTML 4 style sheet
 * at start-up. The initialization asks the text function for the rules and hands them to the sheet
 * when the start count leaves zero. The finalization lowers the count and leaves the parsed rules
 * in the sheet. The tooltip itself is plain CSS: one pseudo-element draws the arrow, the other the
 * box with the text of the attribute.
 */
#include "hthints.h"
#include "htmlcss.h"

namespace qmt {

using rtl::UString;

// The arrow is an empty box made of four 6px borders, 12px high, with one side coloured. For a top
// hint, bottom: 100% and margin-bottom: -12px put that box just inside the element's top edge, so
// the coloured triangle fills its upper 6px. The hover shift of -8px then lifts the triangle to
// between 8px and 2px above the edge, where it meets the bottom of the text box, lifted by the
// same 8px. Changing one of these numbers means changing the others.
const UString& HtHintsStyleSheetText() {
    // The order of the rules matters. The selectors .hint--error:after and [data-hint]:after weigh
    // the same, so the coloured background wins because it comes later; hint--always and
    // hint--no-animate override the base rules in the same way. The arrow colours use two classes
    // and outrank the single-class position rules wherever they stand.
    static const UString Text =
    u"[data-hint] { position: relative; display: inline-block;}\n"
    u"[data-hint]:before, [data-hint]:after { position: absolute; transform: translate3d(0, 0, 0); opacity: 0; z-index: 1000000; transition: 0.3s ease; transition-delay: 0ms; }\n"
    u"[data-hint]:hover:before, [data-hint]:hover:after, [data-hint]:focus:before, [data-hint]:focus:after { opacity: 1; text-decoration: none !important; }\n"
    u"[data-hint]:hover:before, [data-hint]:hover:after { transition-delay: 100ms; }\n"
    u"[data-hint]:before { content: ''; position: absolute; background: transparent; border: 6px solid transparent; z-index: 1000001; }\n"
    u"[data-hint]:after { content: attr(data-hint); text-decoration: none; background: #383838; color: white; padding: 6px 8px; font-size: 12px; line-height: 12px; white-space: nowrap; }\n"
    u".hint--top:before { border-top-color: #383838; }\n"
    u".hint--bottom:before { border-bottom-color: #383838; }\n"
    u".hint--left:before { border-left-color: #383838; }\n"
    u".hint--right:before { border-right-color: #383838; }\n"
    u".hint--top:before { margin-bottom: -12px; }\n"
    u".hint--top:after { margin-left: -18px; }\n"
    u".hint--top:before, .hint--top:after { bottom: 100%; left: 50%; }\n"
    u".hint--top:hover:after, .hint--top:hover:before, .hint--top:focus:after, .hint--top:focus:before { transform: translateY(-8px); }\n"
    u".hint--bottom:before { margin-top: -12px; }\n"
    u".hint--bottom:after { margin-left: -18px; }\n"
    u".hint--bottom:before, .hint--bottom:after { top: 100%; left: 50%; }\n"
    u".hint--bottom:hover:after, .hint--bottom:hover:before, .hint--bottom:focus:after, .hint--bottom:focus:before { transform: translateY(8px); }\n"
    u".hint--right:before { margin-left: -12px; margin-bottom: -6px; }\n"
    u".hint--right:after { margin-bottom: -14px; }\n"
    u".hint--right:before, .hint--right:after { left: 100%; bottom: 50%; }\n"
    u".hint--right:hover:after, .hint--right:hover:before, .hint--right:focus:after, .hint--right:focus:before { transform: translateX(8px); }\n"
    u".hint--left:before { margin-right: -12px; margin-bottom: -6px; }\n"
    u".hint--left:after { margin-bottom: -14px; }\n"
    u".hint--left:before, .hint--left:after { right: 100%; bottom: 50%; }\n"
    u".hint--left:hover:after, .hint--left:hover:before, .hint--left:focus:after, .hint--left:focus:before { transform: translateX(-8px); }\n"
    u".hint--error:after { background-color: #b34e4d; text-shadow: 0 -1px 0px #592726; }\n"
    u".hint--error.hint--top:before { border-top-color: #b34e4d; }\n"
    u".hint--error.hint--bottom:before { border-bottom-color: #b34e4d; }\n"
    u".hint--error.hint--left:before { border-left-color: #b34e4d; }\n"
    u".hint--error.hint--right:before { border-right-color: #b34e4d; }\n"
    u".hint--warning:after { background-color: #c09854; text-shadow: 0 -1px 0px #6c5328; }\n"
    u".hint--warning.hint--top:before { border-top-color: #c09854; }\n"
    u".hint--warning.hint--bottom:before { border-bottom-color: #c09854; }\n"
    u".hint--warning.hint--left:before { border-left-color: #c09854; }\n"
    u".hint--warning.hint--right:before { border-right-color: #c09854; }\n"
    u".hint--info:after { background-color: #3986ac; text-shadow: 0 -1px 0px #193b4d; }\n"
    u".hint--info.hint--top:before { border-top-color: #3986ac; }\n"
    u".hint--info.hint--bottom:before { border-bottom-color: #3986ac; }\n"
    u".hint--info.hint--left:before { border-left-color: #3986ac; }\n"
    u".hint--info.hint--right:before { border-right-color: #3986ac; }\n"
    u".hint--success:after { background-color: #458746; text-shadow: 0 -1px 0px #1a321a; }\n"
    u".hint--success.hint--top:before { border-top-color: #458746; }\n"
    u".hint--success.hint--bottom:before { border-bottom-color: #458746; }\n"
    u".hint--success.hint--left:before { border-left-color: #458746; }\n"
    u".hint--success.hint--right:before { border-right-color: #458746; }\n"
    u".hint--always:after, .hint--always:before { opacity: 1; visibility: visible; }\n"
    u".hint--always.hint--top:after, .hint--always.hint--top:before { transform: translateY(-8px); }\n"
    u".hint--always.hint--bottom:after, .hint--always.hint--bottom:before { transform: translateY(8px); }\n"
    u".hint--always.hint--left:after, .hint--always.hint--left:before { transform: translateX(-8px); }\n"
    u".hint--always.hint--right:after, .hint--always.hint--right:before { transform: translateX(8px); }\n"
    u".hint--rounded:after { border-radius: 4px; }\n"
    u".hint--no-animate:before, .hint--no-animate:after { transition-duration: 0ms; }\n"
    u".hint--bounce:before, .hint--bounce:after { visibility: visible; transition: opacity 0.3s ease, transform 0.3s cubic-bezier(0.71, 1.7, 0.77, 1.24); }\n";
    // The text is built on the first call and lives until the program ends, so the reference stays
    // valid for callers.
    return Text;
}

namespace {
// Start-ups not yet undone; runs on the package's start-up thread only.
int GStartCount = 0;
}  // namespace

// The count is tested and raised in one step: the first start-up sees 0 and parses, a second
// nested one sees 1 and adds nothing, so the rules don't pile up. The default sheet has to be
// available by then.
void hthints_Initialization() {
    // Weighed by specificity, so the rules follow the defaults' creation indices.
    if (GStartCount++ == 0) HTML4StyleSheet()->Parse(HtHintsStyleSheetText(), -1, false);
}

void hthints_Finalization() {
    // The guard keeps the count from going below zero. At -1 the next start-up would not see 0 and
    // would leave the rules out.
    if (GStartCount > 0) --GStartCount;
}

}  // namespace qmt
