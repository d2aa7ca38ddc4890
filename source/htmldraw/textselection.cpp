// The selected part of a text element, and word and paragraph selection
// by character position.
#include <algorithm>
#include "htmldraw/internal.h"
#include "htutils.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Length and start of the display text from SelStart to SelEnd, both
// clamped to the text so that a range from before an edit reads nothing outside it.
UString ClampedRange(const UString& Text, int32_t SelStart, int32_t SelEnd) {
    // Positions are 1-based and inclusive, so the substring begins at from - 1. For a text of 5,
    // SelStart 0 and SelEnd 9 give 1 and 5, the whole text; an empty text gives 1 and 0, which
    // yields the empty string.
    const int32_t len = int32_t(Text.size());
    const int32_t from = std::clamp(SelStart, 1, len + 1), to = std::clamp(SelEnd, 0, len);
    return to >= from ? Text.substr(size_t(from - 1), size_t(to - from + 1)) : UString();
}

}  // namespace

// Leaves the selected part in SelStart and SelEnd as an inclusive 1-based range, valid only while
// tfInSelection is set. An element strictly between the two ends keeps the full range set first;
// only the elements that hold an end narrow it.
void TTextElement::GetSelectionRange() {
    const TDocSelection* sel = Document ? Document->Selection.get() : nullptr;
    if (!sel || !sel->InSelection(this)) {
        TextFlags.Exclude(tfInSelection);
        return;
    }
    TextFlags.Include(tfInSelection);
    SelStart = 1;
    SelEnd = int32_t(Text.size());
    if (!sel->Inverted()) {
        if (sel->StartElement() == this) SelStart = sel->StartPos;
        if (sel->EndElement() == this) SelEnd = sel->EndPos - 1;
    } else {
        // In an inverted selection the start position lies behind the end position, so the two
        // swap roles. With StartPos 8 and EndPos 3 in one element the range is 3 to 7, as the
        // later position is exclusive.
        if (sel->StartElement() == this) SelEnd = sel->StartPos - 1;
        if (sel->EndElement() == this) SelStart = sel->EndPos;
    }
}

void TTextElement::BeforeDocumentPaint() {
    if (Document && Document->EnableSelection) GetSelectionRange();
}

UString TTextElement::SelectedText() {
    GetSelectionRange();
    if (!TextFlags.Contains(tfInSelection)) return UString();
    UString r = Document->Selection->FullSelected(this) ? VisibleText() : ClampedRange(Text, SelStart, SelEnd);
    // No-break spaces become plain spaces in every mode, but line breaks only under normal white
    // space, where they are not meant as breaks.
    const bool normal = GetWhiteSpace() == wsNormal;
    for (UChar& c : r)
        if (c == 0xA0 || (normal && (c == u'\r' || c == u'\n'))) c = u' ';
    return r;
}

UString TTextElement::SelectedHTMLText() {
    GetSelectionRange();
    if (!TextFlags.Contains(tfInSelection)) return UString();
    return Document->Selection->FullSelected(this) ? fContent : ClampedRange(Text, SelStart, SelEnd);
}

void TTextElement::SelectWordAt(int32_t CharPos) {
    if (LineBlocks.Count() == 0) return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    CharPos = std::clamp(CharPos, FirstChar(), std::max(FirstChar(), LastChar()));
    if (CharPos > 0) LineBlocks.GetBlock(CharBlockIndex(CharPos))->SelectWordAt(CharPos, true, true);
}

UString TTextElement::GetWordAt(int32_t CharPos) const {
    const THtLineBlock* b = CharBlock(CharPos);
    THtWord w;
    return b && b->GetWord(w) ? w.Text() : UString();
}

void TTextElement::ReplaceWordAt(int32_t CharPos, const UString& NewWord) {
    if (!Document) return;
    // SetText acts on the current selection, so the word must be selected first; Clear then drops
    // the selection.
    SelectWordAt(CharPos);
    Document->Selection->SetText(NewWord);
    Document->Selection->Clear();
}

void TTextElement::SelectPara() {
    TElement* para = GetParentElement();
    auto isPara = [](const TElement* e) {
        return StrIn(e->Tag(), {u"td", u"th", u"p", u"li", u"h1", u"h2", u"h3", u"h4", u"h5", u"pre", u"dd", u"dt",
                                u"blockquote"});
    };
    while (para && !isPara(para)) para = para->GetParentElement();
    if (!para || !Document) return;
    auto inside = [&](const THtNode* n) { return HtInside(n, para); };
    TElement* first = para->NextLineElement();
    if (!first || !inside(first)) return;
    // The walk follows line elements until one lies outside the paragraph, and the last one inside
    // becomes the end.
    TElement* last = first;
    for (TElement* e = first->NextLineElement(); e && inside(e); e = e->NextLineElement()) last = e;
    Document->Selection->SetStartElement(first, 1);
    // The end position is exclusive, hence one past the last character; an element without text
    // ends at 1.
    Document->Selection->SetEndElement(last, last->IsText() ? last->LastChar() + 1 : 1);
}

}  // namespace qmt
