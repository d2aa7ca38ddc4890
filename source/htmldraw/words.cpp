// Words of a flow: the text of blocks and lines, word extraction and
// word selection, the word walk over an element's flow and spell checking
// through the document's handler.
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// The display text a block's Start and Count index; empty for other elements.
const UString* TextOf(const THtLineBlock* B) {
    // Callers must test for null before they index, as a block may have no element or one that is
    // not text.
    const TTextElement* t = B->E ? AsText(B->E) : nullptr;
    return t ? &t->GetText() : nullptr;
}

bool IsWordSeparator(UChar c) {
    switch (c) {
    case u'\n': case u'\r': case u' ': case 0xA0: case u'+': case u'-': case u',': case u'.': case u':':
    case u';': case u'/': case u'\\': case u'=': case u'[': case u']': case u'(': case u')': case u'!':
    case u'~': case u'`': case u'<': case u'>': case u'"': case u'\'': case u'|': case u'?': case 0x2026:
    case u'*':
        return true;
    default:
        return false;
    }
}

bool IsSpaceChar(UChar c) { return c == u' ' || c == 0xA0; }

// The text block next to B on its line, inline markers passed over; nil at a
// line break, at the line's end or before any other kind of block.
THtLineBlock* TextNeighbour(const THtLineBlock* B, bool Forward) {
    // Markers are skipped so that a word split by inline formatting is still followed across it.
    // The SameLine test keeps a search from running into the next line.
    THtLineBlock* n = Forward ? HtNextInChain(B) : B->PreviousBlock();
    while (n && n->IsInlineMarker()) n = Forward ? HtNextInChain(n) : n->PreviousBlock();
    if (!n || !n->IsText() || n->IsLineBreak() || !n->SameLine(B)) return nullptr;
    return n;
}

bool PartOfWord(const THtLineBlock* B, bool LettersOnly) {
    // Inline markers count whatever LettersOnly says, so a word with one part formatted
    // differently stays in one piece.
    return B->IsInlineMarker() || (B->IsWordBlock() && (!LettersOnly || B->IsLetters()));
}

}  // namespace

// --- Block texts

UString THtLineBlock::Text() const { return E ? Copy(E->Content(), Start, Count) : UString(); }

UString THtLineBlock::DisplayText() const {
    // Start and Count index the display text here, while Text() applies them to the element's
    // content.
    const UString* t = TextOf(this);
    return t ? Copy(*t, Start, Count) : UString();
}

bool THtLineBlock::IsLetters() const {
    const UString* t = TextOf(this);
    // Only the first character decides, and the range tests come before the index because Start is
    // 1-based and may lie past the text.
    return IsText() && t && Start >= 1 && Count > 0 && Start <= int32_t(t->size()) && IsLetter((*t)[size_t(Start - 1)]);
}

bool THtLineBlock::IsWordBlock() const {
    return IsText() && !Flags.Contains(trfSpace) && !Flags.Contains(trfBlank) && !Flags.Contains(trfLineBreak) &&
           !Flags.Contains(trfHidden);
}

UString THtLineBlock::FullLineText() const {
    const THtLineBlock* last = LineEnd();
    UString r;
    // The end block is compared after its text is added, so the last block of the line is
    // included.
    for (const THtLineBlock* b = LineStart(); b; b = b->Next()) {
        r += b->Text();
        if (b == last) break;
    }
    return r;
}

// --- Words

bool THtLineBlock::GetWord(THtWord& W) const {
    // On failure W is left as it was.
    if (!IsWordBlock()) return false;
    auto* self = const_cast<THtLineBlock*>(this);
    W.StartBlock = self;
    // The start is found first, going backwards, and the end is then searched forwards from that
    // start. Inline markers met on the way stay in the range, even at its ends.
    while (THtLineBlock* p = W.StartBlock->PreviousBlock()) {
        if (!PartOfWord(p, true)) break;
        W.StartBlock = p;
    }
    W.EndBlock = W.StartBlock;
    while (THtLineBlock* n = HtNextInChain(W.EndBlock)) {
        if (!PartOfWord(n, true)) break;
        W.EndBlock = n;
    }
    return true;
}

// Moves the selection's start, its end or both to the borders of the word at CharPos, a 1-based
// position in the element's text. ALeft and ARight choose the ends; separators stay outside the
// selection.
void THtLineBlock::SelectWordAt(int32_t CharPos, bool ALeft, bool ARight) {
    TDocSelection* sel = E && E->Document ? E->Document->Selection.get() : nullptr;
    if (!sel) return;
    const THtLineBlock* b = this;
    // Outside the block: the next block of the same container takes the request.
    while (!(CharPos >= b->Start && CharPos <= b->LastChar() && b->Count > 0)) {
        // Only a request for both ends may move on to a later block; one for a single end gives up
        // here.
        if (!(ALeft && ARight)) return;
        const THtLineBlock* n = b->Next();
        if (!n || n->IsLineBreak() || !n->SameBlock(b)) return;
        b = n;
        CharPos = n->Start;
    }
    const UString* t = TextOf(b);
    // The lambda below indexes the text unchecked, so a block that reaches past the text must be
    // turned away first.
    if (!t || b->LastChar() > int32_t(t->size())) return;
    auto at = [](const THtLineBlock* B, int32_t Pos) { return (*TextOf(B))[size_t(Pos - 1)]; };
    bool left = ALeft;
    if (ALeft && ARight) {
        // A request for both ends on a space leaves the selection as it is.
        if (IsSpaceChar(at(b, CharPos))) return;
        const THtLineBlock* p = b->PreviousBlock();
        const bool spaceBefore = CharPos > b->Start && IsSpaceChar(at(b, CharPos - 1));
        const bool startsLine = CharPos == b->Start && (!p || p->IsLineBreak() || !p->SameBlock(b));
        if (spaceBefore || startsLine) {
            // The word begins right here.
            sel->SetStartElement(b->E, CharPos);
            // The start is already set, so the backward scan must not set it again.
            left = false;
        }
    }
    if (left) {
        // A loop, not a call per block: a line may hold any number of blocks.
        const THtLineBlock* c = b;
        for (int32_t pos = CharPos;;) {
            // Positions begin at 1, so 0 can stand for no separator found.
            int32_t found = 0;
            for (int32_t i = pos; i >= c->Start && !found; --i)
                if (IsWordSeparator(at(c, i))) found = i;
            if (found) {
                // The word starts behind the separator: in "foo-bar" with CharPos 6 the hyphen is
                // at 4 and the start becomes 5.
                sel->SetStartElement(c->E, found + 1);
                break;
            }
            const THtLineBlock* p = TextNeighbour(c, false);
            // Without a usable neighbour the word begins where this block does. The tests also
            // protect the next round, which indexes the neighbour's text.
            if (!p || !TextOf(p) || p->LastChar() > int32_t(TextOf(p)->size()) || p->Count <= 0) {
                sel->SetStartElement(c->E, c->Start);
                break;
            }
            c = p;
            pos = p->LastChar();
        }
    }
    if (ARight) {
        const THtLineBlock* c = b;
        for (int32_t pos = CharPos;;) {
            int32_t found = 0;
            for (int32_t i = pos; i <= c->LastChar() && !found; ++i)
                if (IsWordSeparator(at(c, i))) found = i;
            if (found) {
                // The end is exclusive, so the separator's own position is the end. In "foo-bar"
                // with CharPos 2 that is 4, which selects "foo".
                sel->SetEndElement(c->E, found);
                break;
            }
            const THtLineBlock* n = TextNeighbour(c, true);
            if (!n || !TextOf(n) || n->LastChar() > int32_t(TextOf(n)->size()) || n->Count <= 0) {
                sel->SetEndElement(c->E, c->LastChar() + 1);
                break;
            }
            c = n;
            pos = n->Start;
        }
    }
}

UString THtWord::Text() const {
    UString r;
    // EndBlock is tested after its text is added; if the chain ends before it, the text collected
    // so far is returned.
    for (const THtLineBlock* b = StartBlock; b; b = HtNextInChain(b)) {
        r += b->Text();
        if (b == EndBlock) break;
    }
    return r;
}

int32_t THtWord::AbsoluteStart() const {
    // Block positions count within their element, so the element's own position is added to make
    // words of different elements comparable.
    return StartBlock && StartBlock->E ? StartBlock->E->AbsoluteLinePosition() + StartBlock->Start : 0;
}

int32_t THtWord::AbsoluteEnd() const {
    return EndBlock && EndBlock->E ? EndBlock->E->AbsoluteLinePosition() + EndBlock->LastChar() : 0;
}

bool THtWord::InSelection() const {
    const TDocSelection* sel =
        StartBlock && StartBlock->E && StartBlock->E->Document ? StartBlock->E->Document->Selection.get() : nullptr;
    if (!sel || sel->Empty()) return false;
    for (const THtLineBlock* b = StartBlock; b; b = HtNextInChain(b)) {
        // The test is per element: a word counts as selected when the selection touches its
        // element, even at other characters.
        if (sel->InSelection(b->E)) return true;
        if (b == EndBlock) break;
    }
    return false;
}

void THtWord::Select() const {
    if (!StartBlock || !EndBlock || !StartBlock->E || !StartBlock->E->Document) return;
    TDocSelection* sel = StartBlock->E->Document->Selection.get();
    sel->SetStartElement(StartBlock->E, StartBlock->Start);
    sel->SetEndElement(EndBlock->E, EndBlock->LastChar() + 1);
}

// --- The words of an element's flow

bool TElement::GetFirstWord(THtWord& W) {
    // Clearing both ends makes the next call begin at the flow's first block.
    W.StartBlock = nullptr;
    W.EndBlock = nullptr;
    return GetNextSiblingWord(W, true);
}

bool TElement::GetNextSiblingWord(THtWord& W, bool LettersOnly) {
    if (!SelfFlow) return false;
    // The search resumes behind W's last block, so passing the same W again and again walks the
    // flow. At the end it returns false and W keeps the last word.
    THtLineBlock* b = W.StartBlock && W.EndBlock ? SelfFlow->NextInChain(W.EndBlock) : SelfFlow->FirstBlock;
    while (b && !(b->IsWordBlock() && (!LettersOnly || b->IsLetters()))) b = SelfFlow->NextInChain(b);
    if (!b) return false;
    W.StartBlock = b;
    THtLineBlock* end = b;
    for (THtLineBlock* n = SelfFlow->NextInChain(b); n && PartOfWord(n, LettersOnly); n = SelfFlow->NextInChain(n))
        end = n;
    while (end != b && end->IsInlineMarker()) end = end->PreviousBlock();
    // Markers behind the last word block have been dropped, so the word always ends on a word
    // block.
    W.EndBlock = end;
    return true;
}

// --- The words of the whole document

bool THtDocument::GetFirstWord(THtWord& W) {
    W = THtWord{};
    return GetNextWord(W, false);
}

bool THtDocument::GetNextWord(THtWord& W, bool LettersOnly) {
    // This walk crosses from flow to flow through the visible blocks, whereas the element's walk
    // stays in its own flow.
    THtLineBlock* b = W.StartBlock && W.EndBlock ? W.EndBlock->NextVisible() : FirstRun();
    while (b && !(b->IsWordBlock() && (!LettersOnly || b->IsLetters()))) b = b->NextVisible();
    if (!b) return false;
    // The word goes on only through blocks next to each other in one flow.
    THtLineBlock* end = b;
    // LettersOnly restricts only the block a word starts with; what follows may be any word block.
    for (THtLineBlock* n = HtNextInChain(b); n && (n->IsWordBlock() || n->IsInlineMarker()); n = HtNextInChain(n))
        end = n;
    while (end != b && end->IsInlineMarker()) end = end->PreviousBlock();
    W.StartBlock = b;
    W.EndBlock = end;
    return true;
}

bool THtDocument::ReplaceWord(THtWord& W, const UString& NewText) {
    if (!W.StartBlock || !W.StartBlock->E || !Selection) return false;
    TElement* from = W.StartBlock->E;
    // The position is noted before the edit because W's blocks are not used again after it; the
    // word to return is found by position.
    const int32_t start = W.AbsoluteStart();
    W.Select();
    Selection->SetText(NewText);
    Selection->Clear();
    // The words from the replaced one's element on; offsets summed as the walk
    // moves forward instead of counted from the document for each word.
    TElement* at = this;
    int32_t base = 0;
    THtWord w;
    if (THtLineBlock* first = from->FirstRun()) {
        // GetNextWord looks behind EndBlock, so starting from the block before the element's first
        // one makes that first block the next candidate. If there is none, the walk begins at the
        // document's first word.
        w.StartBlock = w.EndBlock = first->PreviousVisible();
        if (w.StartBlock) {
            at = from;
            base = from->AbsoluteLinePosition();
        }
    }
    for (bool more = w.StartBlock ? GetNextWord(w, false) : GetFirstWord(w); more; more = GetNextWord(w, false)) {
        TElement* e = w.StartBlock->E;
        if (e != at) {
            TElement* x = at;
            int32_t sum = base;
            // Adds the deltas of the elements passed: from base 100 with deltas 12 and 3 the new
            // base is 115. If the forward walk does not reach e, its position is computed afresh.
            while (x && x != e) {
                sum += x->AbsolutePositionDelta();
                x = x->NextElement();
            }
            base = x ? sum : e->AbsoluteLinePosition();
            at = e;
        }
        // The first word at or after the old start is either the new text or, if that holds no
        // word, the one that follows it.
        if (base + w.StartBlock->Start >= start) {
            W = w;
            return true;
        }
    }
    W = THtWord{};
    return false;
}

void TElement::ProcessSpellcheck() {
    // Set before the handler is looked for, so an element counts as checked even when there is
    // none.
    Flags.Include(efSpellChecked);
    if (!Document || !Document->OnSpellCheck) return;
    THtWord w;
    for (bool more = GetFirstWord(w); more; more = GetNextSiblingWord(w, true)) {
        const UString text = w.Text();
        // The walk judges letters by the display text but w.Text() comes from the content, so the
        // first character is tested again.
        if (text.empty() || !IsLetter(text[0])) continue;
        const bool correct = Document->OnSpellCheck(w.StartBlock->E, text);
        for (THtLineBlock* b = w.StartBlock; b; b = SelfFlow->NextInChain(b)) {
            // The mark goes on every text block of the word and on no inline marker. A correct
            // word has an earlier mark removed.
            if (b->IsText()) {
                if (correct)
                    b->Flags.Exclude(trfSpellIncorrect);
                else
                    b->Flags.Include(trfSpellIncorrect);
            }
            if (b == w.EndBlock) break;
        }
    }
}

}  // namespace qmt
