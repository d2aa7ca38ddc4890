// The content of a text element as the editor types it, its inner text and
// its serialisation (whole or only the selected part).
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

constexpr UChar NoBreakSpace = 0xA0;

bool Skipped(const THtLineBlock* B) {
    return B->Flags.Contains(trfBlank) || B->Flags.Contains(trfSpace) || B->Flags.Contains(trfHidden) ||
           B->IsInlineMarker();
}

// Whether no content block, or a block-level one, lies beyond B in the chain.
bool BlockBoundary(const THtLineBlock* B, bool Forward) {
    if (!B) return true;
    auto step = [Forward](const THtLineBlock* b) -> const THtLineBlock* {
        return Forward ? HtNextInChain(b) : b->PreviousBlock();
    };
    const THtLineBlock* n = step(B);
    while (n && Skipped(n)) n = step(n);
    return !n || n->Flags.Contains(trfBlock);
}

}  // namespace

void TTextElement::SetAndPrepareContent(const UString& s) {
    const TWhiteSpace ws = GetWhiteSpace();
    if (ws == wsPre || ws == wsPreWrap) {
        SetContent(s);
        return;
    }
    UString t = s;
    const size_t n = t.size();
    if (n > 0) {
        const bool leftEdge = BlockBoundary(FirstRun(), false);
        const bool rightEdge = BlockBoundary(LastRun(), true);
        // Edge spaces that would collapse away stay as no-break spaces.
        if (t[0] == u' ' && (leftEdge || IsLineStart())) t[0] = NoBreakSpace;
        if (t[n - 1] == u' ' && rightEdge) t[n - 1] = NoBreakSpace;
        for (size_t i = 1; i + 1 < n; ++i)
            if (t[i] == NoBreakSpace && t[i - 1] != u' ' && t[i + 1] != u' ') t[i] = u' ';
        // Touching spaces: each but the last of a run becomes a no-break space.
        for (size_t i = 0; i + 1 < n; ++i)
            if (t[i] == u' ' && t[i + 1] == u' ') t[i] = NoBreakSpace;
    }
    SetContent(t);
    ChangeNotification(this, hcoContent, 0);
}

UString TTextElement::GetRawInnerText() { return TextFlags.Contains(tfTextPrepared) ? VisibleText() : fContent; }

UString TTextElement::GetInnerText() {
    if (IsLineBreak()) return u"\r\n";
    UString r = !fTemplate.empty() ? fTemplate : GetRawInnerText();
    if (GetWhiteSpace() == wsNormal)
        for (UChar& c : r)
            if (c == u'\r' || c == u'\n') c = u' ';
    return r;
}

void TTextElement::FastInnerHTML(TFastString& FS) {
    if (Document && Document->fInnerHTMLSelectionOnly) {
        WriteSelectedHTML(FS);
        return;
    }
    if (!fTemplate.empty()) {
        HtmlEncodeTo(FS, fTemplate);
        NoteHtmlBelow(FS);
    } else
        TElement::FastInnerHTML(FS);
}

}  // namespace qmt
