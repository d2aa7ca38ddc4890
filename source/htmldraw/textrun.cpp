// Neighbouring text pieces of a line painted as one string, or as one text
// layout that carries each piece's colour and style, for canvases that lay
// text out themselves: a line takes a few canvas calls instead of one per word.
#include <algorithm>
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

int32_t ZIndexOf(const TElement* E) { return E->BaseStyle() ? E->BaseStyle()->ZIndex : 0; }

bool Decorated(const THtFont* F) {
    return F && (F->Style.Contains(hfsUnderline) || F->Style.Contains(hfsStrikeOut));
}

// A text shadow is drawn with its own piece of text.
bool Shadowed(const TBaseElementStyle* S) { return S && S->TextShadow && S->TextShadow->Opacity != 0; }

// One text piece of a run: its block and where its characters start in the run's string (1-based).
struct TRunPiece {
    THtLineBlock* Block = nullptr;
    TTextElement* Text = nullptr;
    int32_t At = 0, Length = 0;
};

// A block's rectangle on the surface with the room a piece is drawn in.
TRectF PieceRect(const TFlow& F, const THtLineBlock* B) {
    TRectF r = Moved(B->R(), F.fX, F.fY);
    r.Right = float(Ceil(double(r.Right))) + 2;
    return r;
}

}  // namespace

THtLineBlock* HtDrawTextRun(TFlow& F, THtLineBlock* B0, THtLineBlock* Stop, int32_t ZIndex, bool Justified) {
    TTextElement* e0 = AsText(B0->E);
    THtDocument* D = e0 ? e0->Document : nullptr;
    THtCanvas* G = CanvasOf(D);
    if (!G || !e0->GetStyle()) return B0;
    const bool layouts = D->CanvasClass()->GetFlags().Contains(hcfSupportsTextLayouts);
    TElementStyle* s0 = e0->GetStyle();
    if (Shadowed(s0)) {
        e0->DrawLineBlock(&F, B0, ZIndex);
        return B0;
    }
    e0->BeforeDocumentPaint();
    e0->ApplyFont();
    THtFont* font0 = e0->Font;
    if (!font0) return B0;
    // Under justification the spaces stretch: they stay pieces of their own.
    auto mergeable = [Justified](const THtLineBlock* B) {
        return B->IsText() && !(Justified && (B->Flags.Contains(trfSpace) || B->Flags.Contains(trfBlank)));
    };

    std::vector<THtLineBlock*> run{B0};
    THtLineBlock* lastText = B0;
    const bool ltr = B0->Bidi == bdLTR || B0->Bidi == bdWeakLRT;
    for (THtLineBlock* b = F.NextInChain(B0); ltr && b && b != Stop; b = F.NextInChain(b)) {
        const bool marker = b->IsInlineMarker();
        if (!b->IsText() && !marker) break;
        if (marker && (!layouts || b->Width != 0)) break;
        if (b->Bidi != B0->Bidi && b->Bidi != bdNeutral) break;
        if (b->Line != B0->Line || !b->E || ZIndexOf(b->E) != ZIndexOf(e0) || b == F.LastBlocktoPrint) break;
        if (b->IsText()) {
            TTextElement* t = AsText(b->E);
            if (!t || !mergeable(b) || !mergeable(lastText)) break;
            const TBaseElementStyle* st = t->BaseStyle();
            if (!st || st->FontSize.GetFPixels() != s0->FontSize.GetFPixels() || st->FontName != s0->FontName ||
                st->Visibility != s0->Visibility || Shadowed(st))
                break;
            t->ApplyFont();
            const THtFont* f = t->Font;
            if (!f || f->Height != font0->Height || f->Family() != font0->Family()) break;
            // One string carries one font: without layouts every piece must look alike.
            if (!layouts && (f->Style != font0->Style || st->TextColor() != s0->TextColor())) break;
            lastText = b;
        }
        run.push_back(b);
    }
    // The run ends on visible text.
    while (run.size() > 1 && (!run.back()->IsText() || run.back()->Flags.Contains(trfHidden))) run.pop_back();

    UString text;
    std::vector<TRunPiece> pieces;
    TRectF r = B0->R();
    for (THtLineBlock* b : run) {
        r.Left = std::min(r.Left, b->Left);
        r.Right = std::max(r.Right, b->Left + b->Width);
        if (!b->IsText()) {
            // An opening box paints its background and border under the text.
            if (b->Flags.Contains(trfInlineStart)) b->E->DrawLineBlock(&F, b, ZIndex);
            continue;
        }
        TTextElement* t = AsText(b->E);
        t->Flags.Include(efDrawn);
        if (t != e0) t->BeforeDocumentPaint();
        const int32_t at = int32_t(text.size()) + 1;
        if (!b->Flags.Contains(trfHidden)) text += b->DisplayText();
        pieces.push_back({b, t, at, int32_t(text.size()) + 1 - at});
    }
    for (UChar& c : text)
        if (c == u'\r') c = u' ';
    r = Moved(r, F.fX, F.fY);
    r.Right = float(Ceil(double(r.Right))) + 2;
    const bool ellipsis = s0->TextOverflow == toEllipsis;
    if (ellipsis) r.Right = std::min(r.Right, D->ViewPort.Width());
    THtLineBlock* last = run.back();
    if (s0->Opacity() == 0 || s0->Visibility != cvVisible || !e0->RectInView(r) ||
        (BlankString(text) && !Decorated(font0)))
        return last;

    std::unique_ptr<THtTextObject> layout;
    if (layouts) {
        layout.reset(G->CreateTextObject(text, font0, r, 1, int32_t(text.size()), s0->Direction == cdRTL, ellipsis));
        for (const TRunPiece& p : pieces) {
            const THtFont* f = p.Text->Font;
            TElementStyle* st = p.Text->GetStyle();
            if (p.Length == 0 || !f || !st || p.Text == e0) continue;
            if (f->Style != font0->Style || f->Style.Contains(hfsUnderline))
                layout->SetStyle(f->Style, p.At, p.Length, AddOpacity(st->TextDecorationColor, st->Opacity()));
            if (st->TextColor() != s0->TextColor() && !D->DefaultColorOnly)
                layout->SetColor(AddOpacity(st->TextColor(), st->Opacity()), p.At, p.Length);
        }
    }
    if (!D->HighlightText.empty())
        for (const TRunPiece& p : pieces) p.Text->DrawHighlight(p.Block, PieceRect(F, p.Block), &F);
    if (!layout) {
        e0->ApplyFont();
        G->DrawString(text, r, font0, 1, int32_t(text.size()), B0->Bidi == bdRTL, ellipsis);
    }
    // The selected pieces, and the characters of the string they cover.
    int32_t selFirst = 0, selEnd = 0;
    for (const TRunPiece& p : pieces) {
        TTextElement* t = p.Text;
        THtLineBlock* b = p.Block;
        t->ApplyFont();
        if (t->TextFlags.Contains(tfInSelection) && !D->HideSelection && t->SelStart <= b->LastChar() &&
            t->SelEnd >= b->Start) {
            t->DrawSelection(b, &F, !layout, PieceRect(F, b), PieceRect(F, b));
            const int32_t from = p.At + std::max(t->SelStart - b->Start, 0);
            const int32_t to = p.At + std::min(t->SelEnd, b->LastChar()) - b->Start + 1;  // one past
            if (to > from) {
                selFirst = selFirst == 0 ? from : std::min(selFirst, from);
                selEnd = std::max(selEnd, to);
            }
        }
        if (D->SpellChecking) t->DrawSpellChecking(b, PieceRect(F, b), b->Height);
        if (D->Paged && D->EnablePrintedTextMap) D->AddTextMap(t, HtRoundRect(PieceRect(F, b)));
    }
    if (layout) {
        if (selFirst > 0) layout->SetColor(0xFFFFFFFF, selFirst, selEnd - selFirst);
        e0->ApplyFont();
        G->DrawTextObject(layout.get(), r, font0);
    }
    return last;
}

}  // namespace qmt
