// Painting one block of a text element: the characters (with text shadow
// and ellipsis), the find highlight, the selection with its touch handles
// and magnifier, and the spell-check underline.
#include <algorithm>
#include <cmath>
#include "htgutils.h"
#include "htmldraw/internal.h"
#include "htutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

bool Decorated(const THtFont* F) {
    return F && (F->Style.Contains(hfsUnderline) || F->Style.Contains(hfsStrikeOut));
}

// The height of the line that holds LB, or the block's own without one.
float LineHeightOf(TFlow* Flow, const THtLineBlock* LB) {
    if (Flow && LB->Line >= 0 && LB->Line < Flow->LineCount()) return Flow->GetLine(LB->Line)->Height;
    return LB->Height;
}

// The characters of LB within Text. Asked for every block painted: the
// clamped range is cut out directly, with no checks of its own.
inline UStringView BlockChars(const UString& Text, const THtLineBlock* LB) {
    const int32_t size = int32_t(Text.size());
    const int32_t first = std::max(LB->Start, 1);
    const int32_t count = std::clamp(LB->Count, 0, std::max(0, size - first + 1));
    return UStringView(Text.data() + std::min(first - 1, size), size_t(count));
}

// Whether Chars, the characters of LB, show nothing: a run of white space
// says so by its flag, a word by its first character.
inline bool BlankBlock(UStringView Chars, const THtLineBlock* LB) {
    return LB->Flags.Contains(trfBlank) || Chars.empty() || (Chars[0] <= u' ' && BlankString(Chars));
}

// The characters with their shadow; apart, so that the common path keeps no string of its own.
[[gnu::noinline]] void DrawShadowed(THtCanvas* G, const TElementShadow* Sh, UStringView Chars, const TRectF& R,
                                    THtFont* Font, bool RTL, bool Ellipsis) {
    G->DrawTextShadow(UString(Chars), R, Font, RTL, Ellipsis, Sh->HOffset.GetFPixels(), Sh->VOffset.GetFPixels(),
                      Sh->Blur.GetFPixels(), Sh->Color);
}

// Once per text and pass, apart from the path of every block. The font of
// a blank text under collapsing white space is coloured only when it
// decorates. Once applied it stays so for the blocks that follow: only this
// text paints in between.
[[gnu::noinline]] void CheckFont(TTextElement& T, TTextBlockPaint& P) {
    const TWhiteSpace ws = T.GetWhiteSpace();
    if (!((ws == wsNormal || ws == wsNowrap) && BlankString(T.Text) && !Decorated(T.Font)) || !T.Font) T.ApplyFont();
    P.FontChecked = true;
    P.Decorated = Decorated(T.Font);
    P.SkipsBlank = P.Quiet && T.Font && !P.Decorated;
}

// What follows the characters of block LB of T at R: the selection, the
// spelling mark, the printed text map. Apart from the path of every block.
[[gnu::noinline]] void DrawMarks(TTextElement& T, const TTextBlockPaint& P, THtLineBlock* LB, TFlow* Flow,
                                 const TRectF& R) {
    if (P.Selected && ((LB->Start >= T.SelStart && LB->Start <= T.SelEnd) ||
                       (T.SelStart >= LB->Start && T.SelStart <= LB->Start + LB->Count)))
        T.DrawSelection(LB, Flow, true, R, R);
    if (P.Spelling) T.DrawSpellChecking(LB, R, R.Height());
    if (P.TextMap) T.Document->AddTextMap(&T, HtRoundRect(R));
}

}  // namespace

void TTextBlockPaint::Prepare(TFlow* F, THtLineBlock* B, int32_t ZIndex) {
    if (TTextElement* t = AsText(B->E)) {
        t->PrepareBlockPaint(*this, ZIndex);
        return;
    }
    // Not a text after all: painted as its element paints its blocks.
    *this = TTextBlockPaint{};
    B->E->DrawLineBlock(F, B, ZIndex);
}

bool TTextElement::PrepareBlockPaint(TTextBlockPaint& P, int32_t ZIndex) {
    P = TTextBlockPaint{};
    P.Text = this;
    Flags.Include(efDrawn);
    BeforeDocumentPaint();
    const TElementStyle* s = GetStyle();
    // A text shows with its parent's style: under visibility:hidden it is not painted.
    if (!s || ZIndex != s->ZIndex || s->Opacity() == 0 || s->Visibility != cvVisible ||
        (Empty && TextFlags.Contains(tfNearBlock)))
        return false;
    P.Paints = true;
    const THtDocument* D = Document;
    if (!D) return true;
    P.Canvas = CanvasOf(D);
    P.Surface = D->Surface.get();
    // A blank piece without decoration shows only as highlight, selection or spelling mark.
    const bool selected = TextFlags.Contains(tfInSelection);
    P.Quiet = D->HighlightText.empty() && !D->SpellChecking && !selected;
    P.SkipsBlank = P.Quiet && Font && !Decorated(Font);
    P.Ellipsis = s->TextOverflow == toEllipsis;
    if (P.Ellipsis) P.EllipsisRight = D->ViewPort.Width() / (s->ScaleFactor() > 0 ? s->ScaleFactor() : 1);
    P.Highlight = !D->HighlightText.empty();
    P.Shadow = s->TextShadow && s->TextShadow->Opacity != 0;
    P.Selected = selected && !D->HideSelection;
    P.Spelling = D->SpellChecking;
    P.TextMap = D->Paged && D->EnablePrintedTextMap;
    P.Marked = P.Selected || P.Spelling || P.TextMap;
    return true;
}

// Inline: it runs for every block painted, and only from here.
inline void TTextElement::DT(const TTextBlockPaint& P, THtLineBlock* LB, TFlow* Flow, TRectF R, UStringView Chars) {
    THtCanvas* g = P.Canvas;
    if (!g || !Font || !P.Surface->InView(R)) return;
    R.Right = float(Ceil(double(R.Right))) + 2;
    if (P.Ellipsis) R.Right = std::min(P.EllipsisRight, R.Right);
    if (P.Highlight) DrawHighlight(LB, R, Flow);
    const bool rtl = LB->Bidi == bdRTL;
    if (P.Decorated || !BlankBlock(Chars, LB)) {
        if (P.Shadow)
            DrawShadowed(g, GetStyle()->TextShadow, Chars, R, Font, rtl, P.Ellipsis);
        else
            g->DrawString(Text, R, Font, std::max(LB->Start, 1), int32_t(Chars.size()), rtl, P.Ellipsis);
    }
    if (P.Marked) DrawMarks(*this, P, LB, Flow, R);
}

// Inline into the walk of a text's blocks below, which calls it for every block.
[[gnu::always_inline]] inline void TTextElement::DrawLineBlock(TTextBlockPaint& P, TFlow* Flow, THtLineBlock* LB) {
    // A view: the characters are copied only for a shadow.
    const UStringView chars = BlockChars(Text, LB);
    if (P.SkipsBlank && BlankBlock(chars, LB)) return;
    if (!P.FontChecked) CheckFont(*this, P);
    DT(P, LB, Flow, Moved(LB->R(), Flow->fX, Flow->fY), chars);
}

void TTextElement::DrawLineBlock(TFlow* Flow, THtLineBlock* LB, int32_t ZIndex) {
    TTextBlockPaint p;
    if (PrepareBlockPaint(p, ZIndex) && Flow && LB) DrawLineBlock(p, Flow, LB);
}

[[gnu::always_inline]] inline void TTextBlockPaint::DrawOne(TFlow* F, THtLineBlock* B, int32_t ZIndex) {
    if (Text != B->E) Prepare(F, B, ZIndex);
    if (Paints && !BlankSkipped(B)) Text->DrawLineBlock(*this, F, B);
}

void TTextBlockPaint::Draw(TFlow* F, THtLineBlock* B, int32_t ZIndex) { DrawOne(F, B, ZIndex); }

THtLineBlock* TTextBlockPaint::DrawText(TFlow* F, THtLineBlock* B, THtLineBlock* Stop, int32_t ZIndex,
                                        const TPaintBand& Band) {
    for (;;) {
        if (!B->Flags.Contains(trfHidden) && !B->Flags.Contains(trfInlineEnd) && !Band.Beside(*F, B))
            DrawOne(F, B, ZIndex);
        THtLineBlock* next = F->NextInChain(B);
        if (!next || next == Stop || next->E != B->E || !next->IsText()) return B;
        B = next;
    }
}

void TTextElement::DrawHighlight(THtLineBlock* LB, const TRectF& R, TFlow* Flow) {
    THtCanvas* g = CanvasOf(Document);
    const UString& h = Document->HighlightText;
    const int32_t n = int32_t(h.size()), len = int32_t(Text.size());
    if (!g || n == 0 || len == 0) return;
    const int32_t from = std::max(1, LB->Start - n);
    const int32_t to = std::min(len, LB->Start + LB->Count + n);
    if (to < from) return;
    const UString window = AnsiLowerCase(UStringView(Text).substr(size_t(from - 1), size_t(to - from + 1)));
    const float height = LineHeightOf(Flow, LB);
    const int32_t blockEnd = LB->Start + LB->Count;  // one past the block
    for (size_t at = window.find(h); at != UString::npos; at = window.find(h, at + 1)) {
        const int32_t hs = from + int32_t(at), he = hs + n;  // he: one past the match
        if (he <= LB->Start || hs >= blockEnd) continue;
        const float x1 = hs <= LB->Start ? 0 : TextWidth(Text, LB->Start, hs - LB->Start);
        const float x2 = he >= blockEnd ? R.Width() + 1 : TextWidth(Text, LB->Start, he - LB->Start);
        if (x2 - x1 < 1) continue;
        g->FillRectangle(Document->Surface->GetBrush(Document->HighlightTextColor), R.Left + x1, R.Top,
                         x2 - x1 + 1, height);
    }
}

void TTextElement::DrawSelection(THtLineBlock* LB, TFlow* Flow, bool DrawText, const TRectF& P, const TRectF& R) {
    (void)P;
    THtCanvas* g = CanvasOf(Document);
    if (!g || !Font) return;
    // A stale range after an edit reads nothing outside the text.
    const int32_t len = int32_t(Text.size());
    const int32_t selStart = std::clamp(SelStart, 1, std::max(len, 1));
    const int32_t selEnd = std::clamp(SelEnd, 0, len);
    const int32_t blockEnd = LB->Start + LB->Count;
    if (selStart >= blockEnd || len == 0) return;
    const bool rtl = LB->Bidi == bdRTL;
    float x1 = selStart <= LB->Start ? 0 : TextWidth(Text, LB->Start, selStart - LB->Start);
    float x2 = selEnd >= LB->LastChar() ? R.Width() + 1 : TextWidth(Text, LB->Start, selEnd - LB->Start + 1);
    if (rtl) {
        const float w = LB->Width;
        const float a = std::max(0.f, w - x2), b = w - x1;
        x1 = a;
        x2 = b;
    }
    const float height = LineHeightOf(Flow, LB);
    if (x2 - x1 > 1) {
        g->FillRectangle(Document->Surface->GetBrush(Lighter(RealColor(vcl::clHighlight), 20)), R.Left + x1, R.Top,
                         x2 - x1, height);
        if (DrawText) {
            TElementStyle* s = GetStyle();
            const uint32_t color = Font->Color, deco = Font->TextDecorationColor;
            const float opacity = Font->Opacity;
            const uint32_t hl = RealColor(vcl::clHighlightText);
            Font->SetColor(hl, s ? s->Opacity() : 1, hl);
            const bool partial = selStart > LB->Start || selEnd < LB->LastChar();
            if (partial) {
                g->SaveState();
                g->IntersectClip(TRectF{R.Left + x1, R.Top, R.Left + x2, R.Top + 1000});
            }
            const int32_t count = std::min(LB->Count, len - LB->Start + 1);
            g->DrawString(Text, R, Font, LB->Start, count, rtl, s && s->TextOverflow == toEllipsis);
            if (partial) g->RestoreState();
            Font->SetColor(color, opacity, deco);
        }
    }
    if (!Document->TouchEnabled || !Document->Selection) return;
    TDocSelection* sel = Document->Selection.get();
    if (sel->RealStartElement() == this &&
        ((selStart >= LB->Start && selStart < blockEnd) || (LB->LastChar() >= LastChar() && LB->Start < selStart)))
        DrawSelectionPoint(TRectF{R.Left + x1, R.Top, R.Left + x1 + 10, R.Top + height}, true,
                           Document->TouchMarkerTracking == tmLeft);
    if (sel->RealEndElement() == this &&
        ((selEnd >= LB->Start && selEnd < blockEnd) || (LB == FirstRun() && selEnd < LB->Start)))
        DrawSelectionPoint(TRectF{R.Left + x2, R.Top, R.Left + x2 + 10, R.Top + height}, false,
                           Document->TouchMarkerTracking == tmRight);
}

void TTextElement::DrawSelectionPoint(const TRectF& R, bool IsStart, bool Tracking) {
    THtCanvas* g = CanvasOf(Document);
    if (!g) return;
    if (Tracking) DrawMagnifier(TRectF{R.Left - 30, R.Top, R.Right + 30, R.Bottom});
    const float scale = HtDocumentScale(Document);
    const float size = float(Round(8 / std::sqrt(double(scale))));
    const uint32_t color = 0xA09090FE;
    const THtSelectHandleStyle style = Document->SelectHandleStyle == shPlatform ? shWindows : Document->SelectHandleStyle;
    const float y = IsStart ? R.Top - 3 : R.Bottom + 3;
    DrawBall(R.Left, y, int32_t(size), color, style);
    THtPen* pen = Document->Surface->GetPen(color);
    pen->SetWidth(2);
    g->DrawLine(pen, R.Left, R.Top, R.Left, R.Bottom);
    // Where the handle is in the document, for touch dragging.
    const TPointF p{R.Left - Document->Surface->G->RootOffset.X + float(Document->DocOffsetX),
                    y - Document->Surface->G->RootOffset.Y + float(Document->DocOffsetY)};
    if (IsStart)
        Document->Selection->LeftPoint = p;
    else
        Document->Selection->RightPoint = p;
}

void TTextElement::DrawMagnifier(const TRectF& R) {
    THtCanvas* g = CanvasOf(Document);
    if (!g) return;
    const float w = R.Width(), h = R.Height();
    TRectF bubble{R.Left - w / 2, R.Top - 2 * h - 10, 0, 0};
    bubble.Right = bubble.Left + 2 * w;
    bubble.Bottom = bubble.Top + 2 * h;
    const TRectF outer{bubble.Left - 3, bubble.Top - 3, bubble.Right + 3, bubble.Bottom + 3};
    THtShadowProps shadow;
    shadow.Color = 0xFF808080;
    shadow.Blur = 5;
    shadow.Opacity = 255;
    shadow.R = outer;
    std::unique_ptr<THtPath> path(Document->CanvasClass()->PathClass()->Create(false));
    path->AddRoundRect(outer, 5, 5);
    g->DrawShadow(path.get(), shadow);
    g->FillRoundRect(Document->Surface->GetBrush(0xFFFFFFFF), outer, 5, 5);
    g->RoundRect(Document->Surface->GetPen(0xFFAAAAAA), outer, 5, 5);
    g->CopyRect(R, bubble);
}

void TTextElement::DrawSpellChecking(THtLineBlock* LB, const TRectF& R, float H) {
    THtCanvas* g = CanvasOf(Document);
    if (!g || !LB->Flags.Contains(trfSpellIncorrect) || !Visible()) return;
    if (const TElementStyle* s = GetStyle(); s && s->Opacity() == 0) return;
    THtPen* pen = Document->Surface->GetPen(0xFFFF0000);
    pen->SetWidth(0.5f);
    pen->SetStyle(hpsSolid);
    const float y = float(Round(double(R.Top + H))) - 0.5f;
    g->DrawWavyLine(R.Left, y, R.Right, y, pen);
}

// --- Handles

void TElement::DrawBall(float X, float Y, int32_t Size, uint32_t Color, THtSelectHandleStyle HandleStyle) {
    THtCanvas* g = CanvasOf(Document);
    if (!g) return;
    TSurface* surface = Document->Surface.get();
    const float size = float(Size);
    if (HandleStyle == shiOS) {
        g->FillEllipse(surface->GetBrush(Color), X - size, Y - size, 2 * size, 2 * size);
        const float inner = size / 2 + 1;
        g->FillEllipse(surface->GetBrush(Lighter(Color, 60)), X - size / 2 - 1, Y - size / 2 - 1, inner, inner);
        return;
    }
    g->FillEllipse(surface->GetBrush(0xFFFFFFFF), X - size, Y - size, 2 * size - 1, 2 * size - 1);
    THtPen* pen = surface->GetPen(0xFF9090FF);
    pen->SetWidth(2);
    g->DrawEllipse(pen, X - size, Y - size, 2 * size - 1, 2 * size - 1);
}

}  // namespace qmt
