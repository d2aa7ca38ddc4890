// The runs of a text element: cut by the canvas class, measured once, their
// white space sized by the white-space mode, and turned into line blocks.
#include <algorithm>
#include <bit>
#include <type_traits>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

bool Collapses(TWhiteSpace ws) { return ws != wsPre && ws != wsPreWrap; }

// Whether two floats are the same bits: what a kept answer is compared by,
// since the sign of a zero or a NaN is part of what follows from it.
bool SameBits(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

// What a text's block takes of its run under white-space mode Ws: its flags,
// its width and how many characters it shows. Inline in both walks of
// CalcNormal, which make a block of nearly every run.
struct TRunBlock {
    THtTextRunFlags Flags;
    float Width = 0;
    int32_t Count = 0;
};

[[gnu::always_inline]] inline TRunBlock RunBlock(const THtTextRun* Run, TWhiteSpace Ws, bool LineBreak) {
    const bool blank = Run->Flags.Contains(trfBlank), runBreak = Run->Flags.Contains(trfLineBreak);
    TRunBlock r{Run->Flags, Run->Width, Run->Count};
    r.Flags.Include(trfText);
    switch (Ws) {
    case wsNowrap:
        if (LineBreak) {
            r.Flags = {trfLineBreak, trfText};
            r.Width = 1;
        } else {
            r.Flags -= THtTextRunFlags{trfBreakBefore, trfBreakAfter, trfLineBreak};
            if (blank) {
                r.Count = 1;
                r.Flags.Include(trfCollapsible);
            }
        }
        break;
    case wsPre:
        r.Flags -= THtTextRunFlags{trfBreakBefore, trfBreakAfter};
        if (runBreak) r.Width = 0;
        break;
    default:  // normal, pre-line, pre-wrap
        if (LineBreak) {
            r.Flags.Include(trfLineBreak);
            r.Width = 1;
        } else if (runBreak && Ws != wsNormal) {
            // A newline is a forced break under pre-wrap and pre-line.
            r.Width = 1;
        } else {
            r.Flags.Exclude(trfLineBreak);
            if (blank && Ws != wsPreWrap) {
                r.Count = 1;
                r.Flags.Include(trfCollapsible);
            }
        }
        break;
    }
    return r;
}

// Calls Fn with the white-space mode as a constant where it is one of the
// known ones, so that RunBlock, inlined in a walk over the runs, decides
// the mode's case once for the walk instead of once for each run.
template <class F>
void WithWhiteSpace(TWhiteSpace Ws, F&& Fn) {
    switch (Ws) {
    case wsNormal: Fn(std::integral_constant<TWhiteSpace, wsNormal>{}); break;
    case wsNowrap: Fn(std::integral_constant<TWhiteSpace, wsNowrap>{}); break;
    case wsPre: Fn(std::integral_constant<TWhiteSpace, wsPre>{}); break;
    case wsPreLine: Fn(std::integral_constant<TWhiteSpace, wsPreLine>{}); break;
    case wsPreWrap: Fn(std::integral_constant<TWhiteSpace, wsPreWrap>{}); break;
    default: Fn(Ws); break;
    }
}

}  // namespace

void TTextElement::PrepareRuns() {
    if (!Runs)
        Runs = std::make_unique<THtTextRuns>();
    else
        Runs->Clear();
    fRunSizing.Valid = false;
    fBlocksMade.Valid = false;
    if (const THtCanvasClass* cls = Document ? Document->CanvasClass() : nullptr)
        cls->SplitString(Text, Runs.get(), &THtTextRun::StaticClass());
    if (Font) CalcRunWidths();
}

void TTextElement::CalcRunWidths() {
    if (!Runs || !Font) return;
    fBlocksMade.Valid = false;
    const THtCanvasClass* cls = Document ? Document->CanvasClass() : nullptr;
    const TBaseElementStyle* s = BaseStyle();
    const float scale = s ? s->ScaleFactor() : 1;
    const bool measured = cls && Font->Height != 0;
    void* const* runs = Runs->List();
    const int32_t n = Runs->Count();
    for (int32_t i = 0; i < n; ++i) {
        auto* r = static_cast<THtTextRun*>(runs[i]);
        if (r->Flags.Contains(trfSpace)) continue;
        r->Width = measured ? cls->MeasureString(Text, Font, scale, r->Start, r->Count) : 0;
    }
}

void TTextElement::CalcRuns() {
    const int32_t n = Runs ? Runs->Count() : 0;
    const TWhiteSpace ws = GetWhiteSpace();
    const float space = Font && Font->Height != 0 ? Font->SpaceWidth : 0;
    // A relayout mostly finds the runs sized as the last pass left them:
    // the same runs, mode, block edges and space width.
    const TRunSizing sizing{true, ws, TextFlags.Contains(tfLeftIsBlock), TextFlags.Contains(tfRightIsBlock), space};
    if (n > 0 && sizing == fRunSizing) return;
    fRunSizing = sizing;
    fBlocksMade.Valid = false;
    FirstVisibleRun = 0;
    LastVisibleRun = n - 1;
    if (n == 0) return;
    const bool collapse = Collapses(ws);
    if (collapse) {
        if (TextFlags.Contains(tfLeftIsBlock))
            while (FirstVisibleRun <= LastVisibleRun && Runs->GetRun(FirstVisibleRun)->Flags.Contains(trfBlank))
                ++FirstVisibleRun;
        if (TextFlags.Contains(tfRightIsBlock))
            while (LastVisibleRun >= FirstVisibleRun && Runs->GetRun(LastVisibleRun)->Flags.Contains(trfBlank))
                --LastVisibleRun;
    }
    // Runs live across box passes: what the last pass collapsed comes back,
    // the runs left out at the edges as well, before the visible ones are
    // sized again.
    void* const* runs = Runs->List();
    const int32_t first = FirstVisibleRun, last = LastVisibleRun;
    for (int32_t i = 0; i < first; ++i) static_cast<THtTextRun*>(runs[i])->Flags.Exclude(trfHidden);
    for (int32_t i = last + 1; i < n; ++i) static_cast<THtTextRun*>(runs[i])->Flags.Exclude(trfHidden);
    bool afterBlank = false;
    for (int32_t i = first; i <= last; ++i) {
        THtTextRun* r = static_cast<THtTextRun*>(runs[i]);
        r->Flags.Exclude(trfHidden);
        const bool blank = r->Flags.Contains(trfBlank);
        if (!r->Flags.Contains(trfSpace)) {
            afterBlank = false;
            continue;
        }
        if (collapse && blank) {
            // Under pre-line a newline is a forced break and survives the
            // collapsing; the white space after it collapses into it.
            const bool kept = ws == wsPreLine && r->Flags.Contains(trfLineBreak);
            if (afterBlank && !kept) {
                r->Width = 0;
                r->Flags.Include(trfHidden);
            } else {
                r->Width = space;
            }
        } else {
            r->Width = float(r->Count) * space;
        }
        afterBlank = collapse && blank;
    }
}

void TTextElement::CalcNormal(TFlow* Flow) {
    const TWhiteSpace ws = GetWhiteSpace();
    const bool lineBreak = IsLineBreak();
    const TElement* parent = AsElement(fParent);
    const bool inlineText = parent && parent->BaseStyle() && parent->BaseStyle()->Display() == dsInline;
    const TBaseElementStyle* s = BaseStyle();
    const TVAlign va = inlineText && s ? s->VAlign : vaBaseLine;
    const float height = Font ? Font->LineHeight : LineHeight();
    const float ascent = Font ? Font->Ascent : height;
    // What the flow asks of the text's style besides.
    const TCSSWordWrap wordWrap = s ? s->WordWrap : wwNormal;
    const TWhiteSpace styleWs = s ? s->WhiteSpace : wsNormal;
    // A relayout mostly makes the blocks of the pass before from the same
    // runs and answers, after the same preferred widths: the flow takes
    // them as it took them then, with the widths it came to then.
    TBlocksMade& made = fBlocksMade;
    const TFlow::TWidthState before = Flow ? Flow->WidthState() : TFlow::TWidthState{};
    // What the flow asks of the styles for each block, asked once for them all.
    const TFlow::TBlockAnswers answers = Flow ? Flow->AnswersFor(this) : TFlow::TBlockAnswers{};
    const bool again = Flow && made.Valid && made.AllKept && made.WhiteSpace == ws && made.StyleWhiteSpace == styleWs &&
                       made.WordWrap == wordWrap && made.VAlign == va && made.LineBreak == lineBreak &&
                       SameBits(made.Height, height) && SameBits(made.Ascent, ascent) && made.Before == before;
    // The flow takes the list's first Count blocks, kept from the pass before
    // or just made, as the list holds them, some at a time, each put back
    // first (Restore) as it was made.
    auto appendListed = [&](int32_t Count, auto Restore) {
        void* const* list = LineBlocks.List();
        THtLineBlock* some[64];
        int32_t k = 0;
        do {
            const int32_t n = std::min<int32_t>(Count - k, int32_t(std::size(some)));
            for (int32_t j = 0; j < n; ++j) {
                auto* b = static_cast<THtLineBlock*>(list[k + j]);
                Restore(b);
                some[j] = b;
            }
            Flow->AppendBlocks(some, n, made.After);
            k += n;
        } while (k < Count);
    };
    int32_t index = 0;
    if (again && made.Blocks == LineBlocks.Count()) {
        // The blocks of the pass before, each made from its run and none
        // split since: what line building changes of a block is set again,
        // the rest is as it was made.
        WithWhiteSpace(ws, [&](auto Ws) {
            appendListed(made.Blocks, [Ws, lineBreak](THtLineBlock* b) {
                const TRunBlock taken = RunBlock(b->TextRun, Ws, lineBreak);
                b->Width = taken.Width;
                b->Flags = taken.Flags;
                b->Bidi = b->TextRun->Bidi;
                b->Line = 0;
                b->Left = b->Top = 0;
            });
        });
        index = made.Blocks;
    } else {
        if (LineBlocks.Capacity() <= LastVisibleRun - FirstVisibleRun)
            LineBlocks.SetCapacity(LastVisibleRun - FirstVisibleRun + 1);
        bool allKept = true;
        // Read from the list directly; the visible range is CalcRuns' for these
        // runs (PrepareRuns makes CalcRuns size them again), within the list and
        // empty when there are none, so it needs no clamping.
        void* const* runs = Runs ? Runs->List() : nullptr;
        const int32_t first = FirstVisibleRun, last = LastVisibleRun;
        WithWhiteSpace(ws, [&](auto Ws) {
            for (int32_t i = first; i <= last; ++i) {
                auto* run = static_cast<THtTextRun*>(runs[i]);
                const bool runBreak = run->Flags.Contains(trfLineBreak);
                if (run->Flags.Contains(trfHidden) && !(runBreak && (Ws == wsPre || Ws == wsPreWrap))) continue;
                const TRunBlock taken = RunBlock(run, Ws, lineBreak);
                auto fill = [&](THtLineBlock* b) {
                    b->Width = taken.Width;
                    b->Start = run->Start;
                    b->Bidi = run->Bidi;
                    b->TextRun = run;
                    b->Height = height;
                    b->Ascent = ascent;
                    b->VAlign = va;
                    b->Line = 0;
                    b->Left = b->Top = 0;
                    b->Flags = taken.Flags;
                    b->Count = taken.Count;
                };
                // Blocks of the last pass are reused; only new ones are made, without
                // the flags and alignment of a box, since both are set here, and
                // from their members' initialisers, without clearing the record
                // first. A new block is filled before the list hears of it, so
                // that its initialisers and its filling are one set of stores.
                THtLineBlock* b;
                if (index < LineBlocks.Count()) {
                    b = static_cast<THtLineBlock*>(LineBlocks.List()[index]);
                    fill(b);
                } else {
                    b = new THtLineBlock;
                    b->E = this;
                    fill(b);
                    LineBlocks.Add(b);
                }
                if (again || !Flow) {
                    ++index;
                    continue;
                }
                if (Flow->AddBlock(b, answers)) {
                    ++index;
                    allKept &= SameBits(b->Width, taken.Width);
                } else
                    allKept = false;
            }
        });
        if (again)
            appendListed(index, [](THtLineBlock*) {});
        else if (Flow)
            made = {true, allKept, ws, styleWs, wordWrap, va, lineBreak, height, ascent, before, Flow->WidthState()};
        else
            made.Valid = false;
    }
    // Blocks left from an earlier pass, and a last one the flow dropped.
    for (int32_t i = LineBlocks.Count() - 1; i >= index; --i) {
        delete LineBlocks.GetBlock(i);
        LineBlocks.Delete(i);
    }
    made.Blocks = index;
}

float TTextElement::TextWidth(const UString& s, int32_t AFirstChar, int32_t Alength) const {
    if (s.empty() || Alength == 0 || !Font || Font->Height == 0) return 0;
    // The range clamped to the string: a start before the first character
    // shortens it, and nothing is measured past the end.
    const int64_t size = int64_t(s.size());
    const int64_t last = Alength < 0 ? size : std::min<int64_t>(int64_t(AFirstChar) + Alength - 1, size);
    const int64_t first = std::max<int64_t>(AFirstChar, 1);
    if (last < first) return 0;
    const int32_t count = int32_t(last - first + 1);
    if (Font->Fixed && !HasChinese(UStringView(s).substr(size_t(first - 1), size_t(count))))
        return float(count) * Font->FixedCharWidth;
    const THtCanvasClass* cls = Document ? Document->CanvasClass() : nullptr;
    if (!cls) return 0;
    const TBaseElementStyle* st = BaseStyle();
    return cls->MeasureString(s, Font, st ? st->ScaleFactor() : 1, int32_t(first), count);
}

}  // namespace qmt
