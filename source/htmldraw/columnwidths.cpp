// Column widths: the column model built from the cells, the table's content
// widths, the distribution of the available width over automatic, percentage
// and fixed columns, column positions, and user resizing through "col"
// descriptors.
#include "htmldraw.h"
#include <algorithm>
#include <cmath>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// An empty column is covered too, because UpdateFlags sets cfEmpty in addition to one of these
// three kinds.
const TColumnFlags AllColumns{cfAuto, cfPercent, cfFixed};

// Spans count from 1 and are stored from index 0. A span never recorded reads as 0, so 0 means no
// width throughout the columns.
float At(const std::vector<float>& V, int32_t S) { return S >= 1 && size_t(S) <= V.size() ? V[size_t(S) - 1] : 0; }

// Values only grow until the list is cleared. On an empty list, span 3 with width 40 leaves 0, 0,
// 40, and a later 25 for the same span changes nothing.
void Raise(std::vector<float>& V, int32_t S, float W) {
    if (S < 1) return;
    if (V.size() < size_t(S)) V.resize(size_t(S), 0);
    V[size_t(S) - 1] = std::max(V[size_t(S) - 1], W);
}

// A width as the column keeps it: percentages of the table's inner width, anything else in pixels.
void TakeWidth(TMeasure& Dest, const TMeasure& Src, const float* PercentBase) {
    // For a percentage the number goes in first and the unit after it, as in Set100Percent.
    if (Src.MUnit() == muPercent) {
        Dest.SetFPixels(Src.Value());
        Dest.SetMUnit(muPercent);
    } else
        Dest.SetFPixels(LayoutFPx(Src));
    // The measure keeps the address of the base, not its value, so the base has to live as long as
    // the column's width does.
    Dest.Parent = PercentBase;
}

// The integer part, then the rounded first decimal after a "." unless it is 0.
UString iFormatFloat(double V) {
    // Converting a value that is not finite to an integer is undefined, so such values, like
    // negative ones, count as 0.
    if (!std::isfinite(V) || V < 0) V = 0;
    int64_t whole = int64_t(V);
    int64_t tenth = Round(double((V - double(whole)) * 10));
    // Rounding can fill up the decimal: 12.97 gives 12 and a tenth of 10, which carries over to
    // "13". 33.33 gives "33.3".
    if (tenth >= 10) {
        ++whole;
        tenth = 0;
    }
    UString r = IntToStr(whole);
    if (tenth > 0) r += u"." + IntToStr(tenth);
    return r;
}

}  // namespace

// --- One column

float TTableColumn::GetSpanContentWidth(int32_t S) const {
    const float w = GetSpanWidth(S);
    // A width given for the span replaces the content width but can't go below the minimum: given
    // 100 with a minimum of 120 yields 120.
    return w != 0 ? std::max(GetMinSpanWidth(S), w) : At(fSpanContentWidths, S);
}
float TTableColumn::GetMinSpanWidth(int32_t S) const { return At(fSpanMinWidths, S); }
float TTableColumn::GetSpanWidth(int32_t S) const { return At(fSpanWidths, S); }
bool TTableColumn::GetFixedSpanWidth(int32_t S) const {
    return S >= 1 && size_t(S) <= fFixedSpanWidth.size() && fFixedSpanWidth[size_t(S) - 1] != 0;
}
void TTableColumn::SetMinSpanWidth(int32_t S, float W) { Raise(fSpanMinWidths, S, W); }
// A span's own user width guards it; a single column never is.
void TTableColumn::SetSpanContentWidth(int32_t S, float W) {
    if (S > 1 && GetFixedSpanWidth(S)) return;
    Raise(fSpanContentWidths, S, W);
}
void TTableColumn::SetSpanWidth(int32_t S, float W) {
    if (S > 1 && GetFixedSpanWidth(S)) return;
    Raise(fSpanWidths, S, W);
}
void TTableColumn::SetFixedSpanWidth(int32_t S, bool B) {
    if (S < 1) return;
    if (fFixedSpanWidth.size() < size_t(S)) fFixedSpanWidth.resize(size_t(S), 0);
    fFixedSpanWidth[size_t(S) - 1] = B ? 1 : 0;
}
// This is the width layout uses, never below MinWidth; WidthPixels alone may be smaller.
float TTableColumn::GetPixels() const { return std::max(WidthPixels(), MinWidth); }
// A MaxWidth of 0 stands for no limit, and the content width is then the preferred one.
float TTableColumn::GetMaxPixels() const { return MaxWidth > 0 ? MaxWidth : GetSpanContentWidth(1); }

// --- The columns

TTableColumns::TTableColumns(TTableElement* ATable, int32_t ACount) : Table(ATable) {
    Cols.resize(size_t(std::max(ACount, 0)));
}

float TTableColumns::AutoPixels() const {
    float r = 0;
    for (const TTableColumn& c : Cols)
        if (c.Auto) r += c.WidthPixels();
    return r;
}

float TTableColumns::FixedPixels() const {
    float r = 0;
    for (const TTableColumn& c : Cols)
        if (!c.Auto && c.Width.MUnit() != muPercent) r += c.WidthPixels();
    return r;
}

float TTableColumns::PercentPixels() const {
    float r = 0;
    for (const TTableColumn& c : Cols)
        if (!c.Auto && c.Width.MUnit() == muPercent) r += c.GetPixels();
    return r;
}

float TTableColumns::TotalPixels() const {
    float r = 0;
    for (const TTableColumn& c : Cols) r += c.GetPixels();
    return r;
}

// Lists for each column the starts of the spans that end there, so a pass from left to right can
// settle a span once its last column is done. If column 1 has entries up to span 3, it is listed
// at columns 2 and 3. The index must be built again when new spans are recorded: its users rebuild
// it only when the number of columns differs.
void TTableColumns::IndexSpans() {
    fSpanStarts.assign(Cols.size(), {});
    for (size_t i = 0; i < Cols.size(); ++i) {
        const size_t n = std::max(Cols[i].fSpanContentWidths.size(), Cols[i].fSpanMinWidths.size());
        for (size_t s = 2; s <= n; ++s)
            if (i + s - 1 < Cols.size()) fSpanStarts[i + s - 1].push_back(int32_t(i));
    }
}

// Works on a copy of the minimums, so the columns themselves stay as they are. Spans are taken by
// starting column, and each sees what earlier ones raised.
float TTableColumns::TotalMinWidth() const {
    std::vector<float> m(Cols.size());
    for (size_t i = 0; i < Cols.size(); ++i) m[i] = std::max(Cols[i].GetMinSpanWidth(1), Cols[i].MinWidth);
    for (size_t i = 0; i < Cols.size(); ++i) {
        const TTableColumn& c = Cols[i];
        for (size_t s = 2; s <= c.fSpanMinWidths.size() && i + s <= Cols.size(); ++s) {
            const float need = c.fSpanMinWidths[s - 1];
            float have = 0;
            for (size_t k = i; k < i + s; ++k) have += m[k];
            if (need <= have) continue;
            // Columns without a minimum have no proportions to keep, and dividing by have would
            // fail, so the first takes the whole need. Otherwise minimums of 30 and 50 under a
            // span needing 120 are scaled by 120 / 80 to 45 and 75.
            if (have == 0)
                m[i] = need;
            else
                for (size_t k = i; k < i + s; ++k) m[k] *= need / have;
        }
    }
    float r = 0;
    for (float v : m) r += v;
    return r;
}

namespace {

// The running total of TotalMaxWidth: each column's own part, raised by the spans ending there.
template <class TPart>
float SpanningTotal(const TTableColumns& C, const std::vector<std::vector<int32_t>>& Starts, TPart Part) {
    // before[k] is the total up to the left edge of column k, which is where a span starting at k
    // is measured from.
    std::vector<float> before(C.Cols.size() + 1, 0);
    float total = 0;
    for (size_t k = 0; k < C.Cols.size(); ++k) {
        before[k] = total;
        total += Part(C.Cols[k]);
        // The size test lets a total be taken before the index exists; spans then simply don't
        // count. With it, two columns of 40 under a span of 100 bring the total to 100 rather than
        // 80, and a third column of 20 makes 120.
        if (k < Starts.size())
            for (int32_t j : Starts[k])
                total = std::max(total, before[size_t(j)] + C.Cols[size_t(j)].GetSpanContentWidth(int32_t(k) - j + 1));
    }
    return total;
}

}  // namespace

float TTableColumns::TotalMaxWidth() const {
    return SpanningTotal(*this, fSpanStarts, [](const TTableColumn& c) {
        // A fixed column counts with at least its own width, even when its content needs less.
        if (c.fFlag.Contains(cfFixed)) return std::max(c.GetSpanContentWidth(1), c.WidthPixels());
        return c.MaxWidth > 0 ? c.MaxWidth : c.GetSpanContentWidth(1);
    });
}

// Unlike TotalMaxWidth, this leaves out MaxWidth and the current width of fixed columns.
float TTableColumns::TotalMaxContentWidth() const {
    return SpanningTotal(*this, fSpanStarts, [](const TTableColumn& c) { return c.GetSpanContentWidth(1); });
}

float TTableColumns::FlagTotalPixels(TColumnFlags Flags) const {
    float r = 0;
    for (size_t i = 0; i < Cols.size(); ++i)
        if (Meets(int32_t(i), Flags)) r += Cols[i].GetPixels();
    return r;
}

int32_t TTableColumns::FlagCount(TColumnFlags Flags) const {
    int32_t r = 0;
    for (size_t i = 0; i < Cols.size(); ++i)
        if (Meets(int32_t(i), Flags)) ++r;
    return r;
}

float TTableColumns::FlagTotalMaxWidth(TColumnFlags Flags) const {
    float r = 0;
    for (size_t i = 0; i < Cols.size(); ++i)
        if (Meets(int32_t(i), Flags)) r += Cols[i].MaxWidth > 0 ? Cols[i].MaxWidth : Cols[i].GetSpanContentWidth(1);
    return r;
}

// Finds the most pixels one percent has to stand for so that percentage columns hold their
// content. A 25 percent column with 200 pixels of content gives 8, which CalcAutoTable turns into
// a table width of 800. Columns of 0 percent are left out to avoid dividing by zero.
float TTableColumns::MaxPixelsInPercent() const {
    float r = 0;
    for (const TTableColumn& c : Cols)
        if (c.fFlag.Contains(cfPercent) && c.Width.Value() > 0) r = std::max(r, c.MaxContentWidth / c.Width.Value());
    return r;
}

// Derives the flags from Auto, the unit and the content widths, so it has to run after any of
// these change and before columns are picked by flag.
void TTableColumns::UpdateFlags() {
    fAutoCount = 0;
    for (TTableColumn& c : Cols) {
        c.fFlag = c.Auto ? TColumnFlags{cfAuto} : c.Width.MUnit() == muPercent ? TColumnFlags{cfPercent} : TColumnFlags{cfFixed};
        if (c.MinWidth == 0 && c.MaxContentWidth == 0) c.fFlag.Include(cfEmpty);
        if (c.Auto) ++fAutoCount;
    }
}

// Both ends are included and cut to the existing columns. Neither MinWidth nor cell spacing
// counts, in contrast to ColWidth.
float TTableColumns::ColRangeWidth(int32_t StartCol, int32_t EndCol) const {
    float r = 0;
    for (int32_t k = std::max(StartCol, 0); k <= std::min(EndCol, Count() - 1); ++k) r += Cols[size_t(k)].WidthPixels();
    return r;
}

// Widens the columns Start to End until together they reach Need, in two steps: each flagged
// column first grows back to its DefaultPixels, then one column takes what is left. With widths 30
// and 20, defaults 40 and 20 and a need of 80, the first column gets 10 and the remaining 20 go to
// the chosen one.
void TTableColumns::CoverSpan(int32_t Start, int32_t End, float Need, TColumnFlags Flags) {
    End = std::min(End, Count() - 1);
    float rest = Need - ColRangeWidth(Start, End);
    if (rest <= 0) return;
    for (int32_t k = Start; k <= End && rest > 0; ++k) {
        if (!Meets(k, Flags)) continue;
        TTableColumn& c = Cols[size_t(k)];
        const float g = std::min(rest, std::max(0.0f, c.DefaultPixels - c.WidthPixels()));
        if (g > 0) {
            c.Width.SetFPixels(c.WidthPixels() + g);
            rest -= g;
        }
    }
    if (rest <= 0) return;
    // The first flagged automatic column is preferred, so that columns with a width of their own
    // are stretched only when the span has no automatic one. With no flagged column at all, the
    // need stays uncovered.
    int32_t take = -1;
    for (int32_t k = Start; k <= End && take < 0; ++k)
        if (Meets(k, Flags) && Cols[size_t(k)].Auto) take = k;
    for (int32_t k = Start; k <= End && take < 0; ++k)
        if (Meets(k, Flags)) take = k;
    if (take >= 0) Cols[size_t(take)].Width.SetFPixels(Cols[size_t(take)].WidthPixels() + rest);
}

// Each column gets its width before the spans ending at it are covered, so a span is always
// compared with columns already set in this pass.
void TTableColumns::SetToMaxWidths(TColumnFlags Flags) {
    if (fSpanStarts.size() != Cols.size()) IndexSpans();
    for (int32_t k = 0; k < Count(); ++k) {
        TTableColumn& c = Cols[size_t(k)];
        if (Meets(k, Flags)) c.Width.SetFPixels(std::max(c.GetMaxPixels(), c.MinWidth));
        for (int32_t j : fSpanStarts[size_t(k)]) CoverSpan(j, k, Cols[size_t(j)].GetSpanContentWidth(k - j + 1), Flags);
    }
}

void TTableColumns::CheckSpanWidth(int32_t EndCol, TColumnFlags Flags) {
    if (fSpanStarts.size() != Cols.size()) IndexSpans();
    if (EndCol < 0 || EndCol >= Count()) return;
    // Only spans ending at EndCol are looked at; callers go through the columns from left to
    // right, so shorter reaches are settled first.
    for (int32_t j : fSpanStarts[size_t(EndCol)])
        CoverSpan(j, EndCol, Cols[size_t(j)].GetMinSpanWidth(EndCol - j + 1), Flags);
}

void TTableColumns::SetToMinWidths(TColumnFlags Flags) {
    for (int32_t k = 0; k < Count(); ++k) {
        if (Meets(k, Flags)) Cols[size_t(k)].Width.SetFPixels(Cols[size_t(k)].MinWidth);
        CheckSpanWidth(k, Flags);
    }
}

void TTableColumns::ApplyMinSpanWidths() {
    for (int32_t k = 0; k < Count(); ++k) CheckSpanWidth(k, AllColumns);
}

// Brings the columns under a span with a user width to that width. A shortage goes whole to the
// first column. An excess is taken from left to right down to each minimum: for a width of 150
// over columns of 100 and 80 with minimums of 80 and 50, the first gives 20 and the second 10.
void TTableColumns::ApplySpanUserWidth() {
    for (int32_t i = 0; i < Count(); ++i) {
        const TTableColumn& c = Cols[size_t(i)];
        for (int32_t s = 2; s <= int32_t(c.fFixedSpanWidth.size()) && i + s <= Count(); ++s) {
            if (!c.GetFixedSpanWidth(s)) continue;
            float diff = c.GetSpanContentWidth(s) - ColRangeWidth(i, i + s - 1);
            if (diff > 0) {
                Cols[size_t(i)].Width.SetFPixels(Cols[size_t(i)].WidthPixels() + float(Round(double(diff))));
                continue;
            }
            for (int32_t k = i; k < i + s && diff < 0; ++k) {
                TTableColumn& t = Cols[size_t(k)];
                const float give = std::min(-diff, std::max(0.0f, t.WidthPixels() - t.MinWidth));
                t.Width.SetFPixels(t.WidthPixels() - give);
                diff += give;
            }
        }
    }
}

float TTableColumns::GrowRange(int32_t StartCol, int32_t EndCol, float Delta) {
    int32_t n = 0;
    for (int32_t k = StartCol; k <= std::min(EndCol, Count() - 1); ++k)
        if (Cols[size_t(k)].Auto) ++n;
    // Returning 0 tells the caller that nothing was placed, so its remaining width isn't reduced.
    if (n == 0) return 0;
    for (int32_t k = StartCol; k <= std::min(EndCol, Count() - 1); ++k)
        if (Cols[size_t(k)].Auto) Cols[size_t(k)].Width.SetFPixels(Cols[size_t(k)].GetPixels() + Delta / float(n));
    return Delta;
}

// Hands out Delta in stages: up to the preferred widths, then to spans wider than their columns,
// and finally, unless ToMaxWidthOnly is set, beyond the preferred widths. Each way out after the
// first check refreshes the flags.
void TTableColumns::GrowColumns(float Delta, TColumnFlags Flags, bool ToMaxWidthOnly) {
    // Written as a negation so that a Delta that is not a number ends here too.
    if (!(Delta > 0)) return;
    float room = 0;
    for (int32_t k = 0; k < Count(); ++k)
        if (Meets(k, Flags)) room += std::max(0.0f, Cols[size_t(k)].GetMaxPixels() - Cols[size_t(k)].GetPixels());
    if (Delta < room) {
        // In proportion to the preferred widths; equal shares when there are none.
        const float total = FlagTotalMaxWidth(Flags);
        const int32_t n = FlagCount(Flags);
        const float d0 = Delta;
        for (int32_t k = 0; k < Count() && Delta > 0; ++k) {
            if (!Meets(k, Flags)) continue;
            TTableColumn& c = Cols[size_t(k)];
            // For contents of 100 and 300 with a total of 400, a Delta of 40 is split into 10 and
            // 30. Shares are taken from the starting amount d0, not from the shrinking Delta, or
            // later columns would get too little.
            const float share = total > 0 ? c.MaxContentWidth / total * d0 : d0 / float(n);
            // Rounding keeps whole pixel steps, so a small part of Delta may stay unplaced.
            const float g = float(Round(double(std::min(share, Delta))));
            c.Width.SetFPixels(c.GetPixels() + g);
            Delta -= g;
        }
        UpdateFlags();
        return;
    }
    for (int32_t k = 0; k < Count(); ++k)
        if (Meets(k, Flags)) {
            TTableColumn& c = Cols[size_t(k)];
            c.Width.SetFPixels(std::max(c.GetMaxPixels(), c.GetPixels()));
        }
    Delta -= room;
    if (Delta <= 0) {
        UpdateFlags();
        return;
    }
    // Spans wider than their columns take their share next.
    for (int32_t i = 0; i < Count(); ++i) {
        const TTableColumn& c = Cols[size_t(i)];
        const int32_t spans = int32_t(std::max(c.fSpanContentWidths.size(), c.fSpanWidths.size()));
        for (int32_t s = 2; s <= spans && i + s <= Count(); ++s) {
            const float need = c.GetSpanWidth(s) != 0 ? c.GetSpanWidth(s) : At(c.fSpanContentWidths, s);
            const float shortfall = std::min(need - ColWidth(i, s), Delta);
            // GrowRange widens automatic columns only, whatever Flags says, and reports 0 for a
            // span without one, which leaves Delta for the next span.
            if (shortfall > 0) Delta -= GrowRange(i, i + s - 1, shortfall);
            if (Delta <= 0) {
                UpdateFlags();
                return;
            }
        }
    }
    // What is left stays with the caller, which measures the free width again and picks the next
    // group of columns.
    if (ToMaxWidthOnly) {
        UpdateFlags();
        return;
    }
    const int32_t n = FlagCount(Flags);
    if (n == 0) return;
    // The sum is taken once before the loop, since the widths change inside it. Columns of 100 and
    // 300 with 40 to place grow by 440 / 400 to 110 and 330.
    const float sum = FlagTotalPixels(Flags);
    for (int32_t k = 0; k < Count(); ++k) {
        if (!Meets(k, Flags)) continue;
        TTableColumn& c = Cols[size_t(k)];
        c.Width.SetFPixels(sum == 0 ? c.GetPixels() + Delta / float(n) : c.GetPixels() * (sum + Delta) / sum);
    }
    UpdateFlags();
}

// Shrinks in proportion to the widths without going below a minimum. Take columns of 100 and 300
// with minimums of 95 and 100 and a Delta of 40: the shares are 10 and 30, but the first can give
// only 5. The missing 5 raise Delta by 400 / 300 * 5 to about 46.67, so the second gives 35 and
// the two together give 40.
void TTableColumns::ShrinkColumns(float Delta, TColumnFlags Flags) {
    const float P = FlagTotalPixels(Flags);
    if (P == 0 || !(Delta > 0)) return;
    // Columns held at their minimum pass the rest of their share on.
    float S = 0, A = 0;
    for (int32_t k = 0; k < Count(); ++k) {
        if (!Meets(k, Flags)) continue;
        const TTableColumn& c = Cols[size_t(k)];
        const float px = c.GetPixels();
        // What a column's share exceeds its room above the minimum by; 0 for a column that can
        // give its full share.
        const float a = std::max(px * Delta / P - (px - c.MinWidth), 0.0f);
        if (a > 0) {
            S += px;
            A += a;
        }
    }
    // When every chosen column is held at its minimum, P - S is 0 and can't be divided by. Raising
    // Delta may bring further columns to their minimum, which this single correction doesn't
    // account for, so CalcAutoTable measures again afterwards.
    Delta += P - S == 0 ? A : P / (P - S) * A;
    for (int32_t k = 0; k < Count(); ++k) {
        if (!Meets(k, Flags)) continue;
        TTableColumn& c = Cols[size_t(k)];
        const float px = c.GetPixels();
        const float give = float(Round(double(std::min(px * Delta / P, px - c.MinWidth))));
        if (give > 0) c.Width.SetFPixels(px - give);
    }
    // Shrinking one column at a time can leave a span below its minimum, so spans are covered once
    // more. Fixed layout records no minimums from cells and skips this.
    if (!Table || !Table->FixedLayout()) ApplyMinSpanWidths();
    UpdateFlags();
}

// Takes from left to right instead of in proportion: for widths 100 and 80 with minimums 60 and
// 50, a Delta of 60 takes 40 from the first and 20 from the second.
void TTableColumns::ShrinkAutoColumns(float Delta) {
    for (TTableColumn& c : Cols) {
        if (!(Delta > 0)) break;
        if (!c.Auto) continue;
        const float give = float(Round(double(std::min(c.WidthPixels() - c.MinWidth, Delta))));
        if (give > 0) {
            c.Width.SetFPixels(c.WidthPixels() - give);
            Delta -= give;
        }
    }
}

void TTableColumns::ShrinkPercentColumns(float Delta) {
    const TColumnFlags F{cfPercent};
    const float P = FlagTotalPixels(F);
    if (P == 0 || !(Delta > 0)) return;
    float A = 0;
    for (int32_t k = 0; k < Count(); ++k) {
        if (!Meets(k, F)) continue;
        const TTableColumn& c = Cols[size_t(k)];
        const float px = c.GetPixels();
        const float a = std::max(px * Delta / P - (px - c.MinWidth), 0.0f);
        // Each held column's excess is scaled up on its own, by the width of the columns other
        // than itself. A lone percentage column has no others, and the test avoids dividing by
        // zero.
        if (a > 0 && P - px != 0) A += a * P / (P - px);
    }
    Delta += A;
    for (int32_t k = 0; k < Count(); ++k) {
        if (!Meets(k, F)) continue;
        TTableColumn& c = Cols[size_t(k)];
        const float px = c.GetPixels();
        const float give = float(Round(double(std::min(px * Delta / P, px - c.MinWidth))));
        if (give > 0) c.Width.SetFPixels(px - give);
    }
    UpdateFlags();
}

void TTableColumns::Set100Percent() {
    if (fPercentCount == 0 || fPercentSum == 0 || fPercentSum == 100) return;
    if (Count() != fPercentCount && fPercentSum < 100) return;  // the other columns take the rest
    // Percentages of 60 and 80 are scaled by 100 / 140 to about 42.9 and 57.1. When every column
    // has a percentage, 20 and 30 become 40 and 60.
    const float f = 100 / fPercentSum;
    for (TTableColumn& c : Cols)
        if (!c.Auto && c.Width.MUnit() == muPercent) {
            c.Width.SetFPixels(c.Width.Value() * f);
            c.Width.SetMUnit(muPercent);
        }
    // With the sum noted as 100, another call before the columns are created again changes
    // nothing.
    fPercentSum = 100;
}

// Builds running sums with one entry more than there are columns, so the last holds the full
// width. It has to run after widths change, because ColPos rebuilds the sums only when their
// number doesn't fit.
void TTableColumns::UpdatePositions() {
    fPrefix.assign(Cols.size() + 1, 0);
    for (size_t k = 0; k < Cols.size(); ++k) fPrefix[k + 1] = fPrefix[k] + Cols[k].GetPixels();
}

float TTableColumns::ColWidth(int32_t Col, int32_t Span) const {
    if (Col < 0 || Col >= Count()) return 0;
    const int32_t end = std::min(Count(), Col + std::max(Span, 1));
    float r = 0;
    for (int32_t k = Col; k < end; ++k) r += Cols[size_t(k)].GetPixels();
    // Only the gaps inside the span count: columns of 40, 50 and 60 with a spacing of 2 make 154
    // for a span of 3.
    return r + float(Table ? Table->HCellSpacing : 0) * float(end - Col - 1);
}

float TTableColumns::ColPos(int32_t Col, int32_t Span) const {
    if (fPrefix.size() != Cols.size() + 1) const_cast<TTableColumns*>(this)->UpdatePositions();
    const float h = float(Table ? Table->HCellSpacing : 0);
    Col = std::clamp(Col, 0, Count());
    const TBaseElementStyle* s = Table ? Table->BaseStyle() : nullptr;
    // In right-to-left tables the first column is the rightmost, so the left edge of a cell lies
    // after all columns that follow its span. With widths 40, 50 and 60 and a spacing of 2, column
    // 0 starts at 2 * 3 + (150 - 40) = 116.
    if (s && s->Direction == cdRTL) {
        const int32_t e = std::clamp(Col + std::max(Span, 1) - 1, 0, std::max(Count() - 1, 0));
        float x = h * float(Count() - e);
        if (Table->fBorderCollapse) x += Table->TableBorder(1) / 2;
        return x + float(fPrefix.back() - fPrefix[size_t(std::min(e + 1, Count()))]);
    }
    // Column 1 of the same table read from left to right starts at 2 * 2 + 40 = 44.
    return h * float(Col + 1) + float(fPrefix[size_t(Col)]);
}

void TTableColumns::WriteColDesc(int32_t Col) {
    TTableColumn& c = Cols[size_t(Col)];
    if (!c.ColDesc) return;
    UString v;
    // Layout may have replaced the percentage by pixels, so the unit remembered in DefaultUnit
    // decides how the width is written. A column of 75 in a total of 300 goes out as "25%".
    if (c.DefaultUnit == muPercent) {
        const float total = TotalPixels();
        // Without pixels to share the authored percentage stays.
        const double pct = total > 0 ? double(c.GetPixels()) * 100 / total : double(c.Width.Value());
        v = iFormatFloat(pct) + u"%";
        c.ColDesc->SetAttribute(u"width", v);
    } else {
        const UString n = IntToStr(Round(double(c.GetPixels())));
        c.ColDesc->SetAttribute(u"width", n);
        v = n + u"px";
    }
    c.ColDesc->AddVirtualCSS2(u"width", v);
    // The stored style predates the new width, so it is marked for calculation before it is used
    // again.
    c.ColDesc->SetStyleCalculated(false);
    c.Auto = false;
}

void TTableColumns::PrepareColTags() {
    TTableElement* t = Table;
    if (!t || !t->Document) return;
    // The flag stays up while the children are being changed, and the guard below lowers it on
    // every way out of the method.
    t->fPreparing = true;
    auto done = Finally([t] { t->fPreparing = false; });
    // The loop runs backwards because deleting a child moves those behind it to lower indexes.
    for (int32_t i = t->Count() - 1; i >= 0; --i)
        if (TElement* e = AsElement(t->GetNode(i)); e && (e->fTag == u"col" || e->fTag == u"colgroup")) t->DeleteChild(e);
    t->ColDesc.assign(Cols.size(), nullptr);
    for (size_t i = 0; i < Cols.size(); ++i) {
        TElement* col = t->Document->CreateElement(u"col");
        // In column order, after the caption and before everything else.
        if (i > 0)
            t->InsertAfter(t->ColDesc[i - 1], col);
        else if (t->Caption && t->Caption->Parent() == t)
            t->InsertAfter(t->Caption, col);
        else if (TElement* first = AsElement(t->GetNode(0)))
            t->InsertBefore(first, col);
        else
            t->Add(col);
        // The column and the table hold the same element: the column to write widths to it, the
        // table so that CreateColumns can find it in the next pass.
        Cols[i].ColDesc = col;
        t->ColDesc[i] = col;
        WriteColDesc(int32_t(i));
    }
    UpdateFlags();
    // Set after the whole list is filled: CreateColumns reads the descriptors up to this count,
    // and DoSetUserWidth takes it as the sign that a column already has one.
    t->ColDescCount = Count();
}

void TTableColumns::UpdateColDesc() {
    for (int32_t k = 0; k < Count(); ++k)
        if (Cols[size_t(k)].ColDesc) WriteColDesc(k);
}

void TTableColumns::SetColumnWidth(int32_t Col, float NewWidth) {
    if (!Table || Col < 0 || Col >= Count()) return;
    TTableColumn& c = Cols[size_t(Col)];
    const float old = c.GetPixels();
    // Only widening enlarges the table; a narrower column passes 0 on.
    const float extra = std::max(NewWidth - old, 0.0f);
    c.Width.SetFPixels(std::max(NewWidth, c.MinWidth));
    c.Auto = false;
    const TBaseElementStyle* ts = Table->BaseStyle();
    // A table with a given width keeps it by letting the next column make up the difference: going
    // from 100 to 130 takes 30 from the neighbour as far as its minimum allows. The last column
    // has no neighbour to its right.
    if (ts && !ts->Width.GetAuto() && Col < Count() - 1) {
        TTableColumn& n = Cols[size_t(Col) + 1];
        n.Width.SetFPixels(std::max(n.GetPixels() + old - NewWidth, n.MinWidth));
    }
    UpdateFlags();
    Table->CalcAutoTable(Table->InnerWidth + extra);
    // Has to follow the new layout, since that may change other columns as well and the
    // descriptors are to hold the final widths.
    UpdateColDesc();
}

// --- The table's side

bool TTableElement::FixedLayout() const { return fStyle && fStyle->TableLayout == tlFixed; }

float TTableElement::TableBorder(int32_t Side) const { return BorderFW(fStyle, Side); }

float TTableElement::ColWidth(int32_t Col, int32_t Span) const { return Columns ? Columns->ColWidth(Col, Span) : 0; }

float TTableElement::ColPos(int32_t Col, int32_t Span) const { return Columns ? Columns->ColPos(Col, Span) : 0; }

int32_t TTableElement::StyleInnerWidth() const {
    const TBaseElementStyle* s = fStyle;
    if (!s || s->Width.GetAuto()) return 0;
    float w = LayoutFPx(s->Width);
    // The width then includes borders and paddings of the sides, so they come off: 300 with a
    // border of 1 and a padding of 10 on each side leaves 278.
    if (s->BoxSizing == bsBorderbox)
        w -= BorderFW(s, 1) + BorderFW(s, 3) + LayoutFPx(s->Padding[1]) + LayoutFPx(s->Padding[3]);
    return Round32(w);
}

// Gathers widths in order of precedence: "col" descriptors first, then the cells of the rows, and
// last the values derived from both. InnerWidth serves as the base for percentages.
void TTableElement::CreateColumns() {
    CheckPrepared();
    // Columns are kept when their number still fits, which is why the loop below has to clear what
    // the last pass collected.
    if (!Columns || Columns->Count() != fColCount) Columns = std::make_unique<TTableColumns>(this, fColCount);
    TTableColumns& C = *Columns;
    for (int32_t i = 0; i < C.Count(); ++i) {
        TTableColumn& c = C.Cols[size_t(i)];
        c.Auto = true;
        c.fSpanContentWidths.clear();
        c.fSpanWidths.clear();
        c.fSpanMinWidths.clear();
        c.ColDesc = nullptr;
        c.Width = TMeasure{};
        c.Width.Parent = &InnerWidth;
        if (i < ColDescCount && size_t(i) < ColDesc.size() && ColDesc[size_t(i)]) {
            c.ColDesc = ColDesc[size_t(i)];
            if (const TBaseElementStyle* ds = c.ColDesc->BaseStyle(); ds && !ds->Width.GetAuto()) {
                TakeWidth(c.Width, ds->Width, &InnerWidth);
                // No longer automatic, the column ignores widths given by cells' styles in
                // CalcRowMinMax; a user width still replaces this one.
                c.Auto = false;
            }
        }
    }
    if (C.Count() > 0) {
        const bool fixed = FixedLayout();
        for (int32_t i = 0; i < HeaderCount(); ++i)
            if (DisplayOf(Row(i)) != dsNone) CalcRowMinMax(Row(i));
        // Fixed layout looks only at the header rows or, without any, at the first shown body row,
        // so the size of the body doesn't matter to it.
        if (!(fixed && HeaderCount() > 0))
            for (int32_t i = 0; i < BodyCount(); ++i) {
                TTableRow* r = Row(HeaderCount() + i);
                if (DisplayOf(r) == dsNone) continue;
                CalcRowMinMax(r);
                if (fixed) break;
            }
    }
    C.fPercentCount = 0;
    C.fPercentSum = 0;
    C.fAutoCount = 0;
    for (TTableColumn& c : C.Cols) {
        c.MinWidth = c.GetMinSpanWidth(1);
        c.MaxContentWidth = std::max(c.GetSpanContentWidth(1), c.MinWidth);
        // MaxWidth has the last word here, even below the column's minimum.
        if (c.MaxWidth != 0) c.MaxContentWidth = std::min(c.MaxContentWidth, c.MaxWidth);
        if (c.Auto) {
            c.Width.SetFPixels(c.MaxContentWidth);
            ++C.fAutoCount;
        } else if (c.Width.MUnit() != muPercent) {
            // A fixed width too small for its content is raised to the minimum; percentages are
            // left alone because their base isn't final yet.
            if (c.WidthPixels() < c.MinWidth) c.Width.SetFPixels(float(Round(double(c.MinWidth))));
        } else {
            ++C.fPercentCount;
            C.fPercentSum += c.Width.Value();
        }
    }
    // UpdateFlags needs the minimum and content widths set above to recognise empty columns, and
    // the span index needs the rows to have been read.
    C.UpdateFlags();
    C.IndexSpans();
}

void TTableElement::CalcRowMinMax(TTableRow* ARow) {
    if (!ARow || !Columns) return;
    TTableColumns& C = *Columns;
    const bool fixed = FixedLayout();
    for (int32_t i = 0; i < ARow->Count(); ++i) {
        TTableCell* cell = ShownCell(ARow->GetNode(i));
        if (!cell || cell->fCol >= C.Count()) continue;
        const int32_t c = cell->fCol;
        // A span reaching past the last column is cut, so no width is recorded for columns that
        // don't exist.
        const int32_t s = std::min<int32_t>(cell->fColSpan, C.Count() - c);
        const TBaseElementStyle* cs = cell->BaseStyle();
        const float l = BorderFW(cs, 3), r = BorderFW(cs, 1);
        // Collapsed borders are shared by neighbours, so half of each counts, except that the
        // first column carries its left border whole. With borders of 2 on both sides, a cell
        // needs 4 when separate, 3 in the first column and 2 in the others.
        const float b = !fBorderCollapse ? l + r : c > 0 ? (l + r) / 2 : r / 2 + l;
        const float dx = float(cell->InnerDeltaX());
        TTableColumn& col = C.Cols[size_t(c)];
        // Rounded up so that a fraction of a pixel never leaves the column narrower than its
        // content.
        if (!fixed) col.SetMinSpanWidth(s, float(Ceil(double(b + dx + cell->MinContentWidth))));
        col.SetSpanContentWidth(s, float(Ceil(double(b + dx + cell->MaxContentWidth))));
        const bool widthGiven = cs && !cs->Width.GetAuto();
        if (s == 1) {
            // A user width replaces whatever the column had. A width from the cell's style is
            // taken only while the column is automatic, so the first one found stays.
            if (cell->UserWidth() != 0) {
                col.Auto = false;
                col.Width.SetFPixels(float(Round(double(dx) + cell->UserWidth())));
                col.SetFixedSpanWidth(1, true);
            } else if (widthGiven && col.Auto) {
                TakeWidth(col.Width, cs->Width, &InnerWidth);
                col.Auto = false;
            }
        } else if (cell->UserWidth() != 0) {
            col.Auto = false;
            const float w = dx + float(cell->UserWidth());
            col.SetSpanContentWidth(s, w);
            if (!fixed) col.SetMinSpanWidth(s, w);
            // The flag comes after the widths, since SetSpanContentWidth refuses changes to a
            // longer span once it is set.
            col.SetFixedSpanWidth(s, true);
        } else if (widthGiven && col.GetSpanWidth(s) == 0)
            col.SetSpanWidth(s, LayoutFPx(cs->Width));
        // A cell over several rows doesn't press its minimum height on the first of them.
        if (cell->fRowSpan < 2) ARow->MinHeight = std::max(ARow->MinHeight, cell->MinHeight);
        if (cell->SizeFlags.Contains(sfFixedHeight))
            ARow->MinHeight = std::max(ARow->MinHeight, float(Round(double(cell->InnerDeltaY()) + cell->InnerHeight)));
    }
}

void TTableElement::CalcContentMinMax() {
    const TBaseElementStyle* s = fStyle;
    if (!s) return;
    // Has to be known before CreateColumns, because CalcRowMinMax counts the cell borders by it.
    fBorderCollapse = s->BorderCollapse == bcCollapse;
    // Spacings the table set itself follow the style again; a host's own value stays.
    int32_t h = 0, v = 0;
    if (!fBorderCollapse) {
        // Without a horizontal value both spacings are 2 pixels; a given one serves for the
        // vertical spacing too, unless the style has its own.
        h = v = s->BorderSpacingX.GetAuto() ? 2 : std::max(LayoutPx(s->BorderSpacingX), 0);
        if (!s->BorderSpacingY.GetAuto()) v = std::max(LayoutPx(s->BorderSpacingY), 0);
    }
    // A spacing that still equals the value remembered from the last pass was set here and may be
    // replaced.
    if (HCellSpacing == fOwnHSpacing) HCellSpacing = fOwnHSpacing = h;
    if (VCellSpacing == fOwnVSpacing) VCellSpacing = fOwnVSpacing = v;
    CreateColumns();
    const bool fixed = FixedLayout();
    const bool widthGiven = !s->Width.GetAuto();
    if (fixed && SizeFlags.Contains(sfDefiniteWidth) && widthGiven)
        MinContentWidth = float(StyleInnerWidth());
    else
        MinContentWidth = float(Round(double(Columns->TotalMinWidth())));
    // A minimum from the style can only raise the content's minimum.
    if (SizeFlags.Contains(sfFixedMinWidth)) MinContentWidth = std::max(MinContentWidth, MinWidth);
    if (!fixed)
        MaxContentWidth = Columns->TotalMaxWidth();
    else if (s->Width.MUnit() == muPercent && widthGiven && Container)
        Container->GrowtoContainer();
    // There is a gap before, between and after the columns, hence one more than their number.
    MaxContentWidth += float(HCellSpacing) * float(fColCount + 1);
    if (SizeFlags.Contains(sfFixedWidth) && widthGiven) {
        if (s->Width.MUnit() != muPercent) {
            const float w = float(StyleInnerWidth());
            // Fixed layout takes the styled width as it is, while an automatic table can't become
            // narrower than its content.
            MinContentWidth = fixed ? w : std::max(w, MinContentWidth);
            MaxContentWidth = std::max(MinContentWidth, w);
        }
        InnerWidth = MinContentWidth;
    }
    // Comes after the styled width, so a fixed maximum limits that too.
    if (SizeFlags.Contains(sfFixedMaxWidth)) MaxContentWidth = std::min(MaxWidth, MaxContentWidth);
    const int32_t rows = HeaderCount() + BodyCount();
    for (int32_t r = 0; r < rows; ++r) {
        TTableRow* row = Row(r);
        for (int32_t i = 0; i < row->Count(); ++i) {
            TTableCell* cell = ShownCell(row->GetNode(i));
            if (!cell) continue;
            if (fColCount == 1) cell->InnerWidth = MinContentWidth;
            // A column with a width of its own gives its cells a width their content can rely on,
            // for example as the base of percentages.
            if (cell->fCol < Columns->Count() && !Columns->Cols[cell->fCol].Auto)
                cell->SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
        }
    }
}

void TTableElement::CalcTableColumns() {
    if (SizeFlags.Contains(sfDefiniteWidth) || UserWidth() != 0)
        CalcAutoTable(InnerWidth);
    else {
        // The available width is the container's less the table's own margins, borders and
        // paddings. A table without a container, or being its own, starts from its own width.
        const TStyledHTMLNode* c = Container && Container != this ? Container : this;
        CalcAutoTable(c->InnerWidth - float(OuterDeltaX()) - float(InnerDeltaX()));
    }
}

// Settles all column widths and then the table's own. A definite width is filled by growing or
// shrinking the columns; otherwise the table takes what its content prefers, within the width
// available. While this runs InnerWidth leaves out the cell spacing, which is added back at the
// end.
void TTableElement::CalcAutoTable(float AvailWidth) {
    if (!Columns || !fStyle) return;
    TTableColumns& C = *Columns;
    const float spacing = float(HCellSpacing) * float(fColCount + 1) + SpaceDelta();
    const bool fixed = FixedLayout();
    // A single row fills the table, so a definite table height makes the row's height definite as
    // well.
    if (HeaderCount() + BodyCount() == 1 && SizeFlags.Contains(sfDefiniteHeight))
        Row(0)->SizeFlags.Include(sfDefiniteHeight);
    for (TTableColumn& c : C.Cols)
        if (!c.Auto) {
            // Remembers width and unit before anything is resized: CoverSpan grows columns back to
            // these pixels, and WriteColDesc needs the unit once percentages have become pixels.
            c.DefaultPixels = c.WidthPixels();
            c.DefaultUnit = c.Width.MUnit();
        }
    C.SetToMaxWidths(TColumnFlags{cfAuto});
    if (SizeFlags.Contains(sfGrowToContainer) && fStyle->Width.GetAuto() && Container &&
        Container->SizeFlags.Contains(sfFixedWidth))
        SizeFlags.Include(sfDefiniteWidth);
    auto left = [&] { return InnerWidth - C.TotalPixels(); };
    // A round that changes no width ends a loop: nothing more can move.
    auto moved = [&](float Before) { return std::fabs(C.TotalPixels() - Before) > 0.001f; };
    if (SizeFlags.Contains(sfDefiniteWidth)) {
        float avail = AvailWidth;
        // Content wins over a width that is too small: the table becomes at least as wide as the
        // column minimums and the spacing.
        if (!fixed && avail < C.TotalMinWidth() + spacing) avail = C.TotalMinWidth() + spacing;
        if (fixed) {
            float sum = 0;
            for (const TTableColumn& c : C.Cols)
                if (!c.Auto) sum += c.WidthPixels();
            // In fixed layout the given column widths win over a smaller table width, whatever
            // their content needs.
            avail = std::max(sum, avail);
        }
        // Percentages refer to this value, so it must be set before they are turned into pixels
        // below. With 600 available and a spacing of 8, a 25 percent column gets 148.
        InnerWidth = std::max(avail - spacing, 0.0f);
        for (TTableColumn& c : C.Cols)
            if (!c.Auto && c.Width.MUnit() == muPercent) c.Width.SetFPixels(c.GetPixels());
        float d = left();
        // Widths are rounded along the way, so a difference of up to half a pixel counts as
        // fitting.
        if (d > 0.5f) {
            if (C.AutoCount() > 0) {
                if (fixed) {
                    // Adding back the pixels the automatic columns hold gives them all the same
                    // width, regardless of content.
                    const float w = (d + C.AutoPixels()) / float(C.AutoCount());
                    for (TTableColumn& c : C.Cols)
                        if (c.Auto) c.Width.SetFPixels(w);
                    C.UpdateFlags();
                    C.UpdatePositions();
                    return;
                }
                C.GrowColumns(d, TColumnFlags{cfAuto}, true);
                d = left();
            }
            // Each round offers the rest to percentage columns and then to all columns up to their
            // preferred widths, and only then lets one group grow past them.
            while (d > 0.5f) {
                const float before = C.TotalPixels();
                if (C.PercentCount() > 0) {
                    C.GrowColumns(d, TColumnFlags{cfPercent}, true);
                    d = left();
                }
                if (d > 0.5f) {
                    C.GrowColumns(d, AllColumns, true);
                    d = left();
                }
                if (d > 0.5f) {
                    // Automatic columns stretch first; percentage columns do so only when there
                    // are none, and fixed ones only when there are neither.
                    const TColumnFlags f = C.AutoCount() > 0      ? TColumnFlags{cfAuto}
                                           : C.PercentCount() > 0 ? TColumnFlags{cfPercent}
                                                                  : AllColumns;
                    C.GrowColumns(d, f, false);
                    d = left();
                }
                if (!moved(before)) break;
            }
        } else if (d < -0.5f) {
            if (C.AutoCount() > 0) C.ShrinkColumns(-d, TColumnFlags{cfAuto});
            d = left();
            // The free width is measured again before each step. Once nothing is missing the
            // amount is no longer above 0 and ShrinkColumns returns at once.
            C.ShrinkColumns(-d, TColumnFlags{cfEmpty});
            d = left();
            while (d < -0.5f) {
                const float before = C.TotalPixels();
                if (C.PercentCount() > 0) {
                    C.ShrinkColumns(-d, TColumnFlags{cfPercent});
                    d = left();
                }
                if (d < -0.5f) {
                    C.ShrinkColumns(-d, AllColumns);
                    d = left();
                }
                if (!moved(before)) break;
            }
        }
        // Rounding to a tenth of a pixel removes the small errors left from adding up the shares.
        InnerWidth = spacing + float(Round(double(C.TotalPixels()) * 10)) / 10;
    } else {
        // The table width at which each percentage column would hold its content, taken before
        // Set100Percent changes the percentages.
        const float P = C.MaxPixelsInPercent() * 100;
        C.Set100Percent();
        const float avail = AvailWidth - spacing;
        InnerWidth = avail;
        const float limit = std::max(P, C.TotalMinWidth());
        if (avail > limit) {
            const float W = std::max(P, C.TotalMaxWidth());
            if (avail >= W) {
                // With room for everything the table takes only the width it prefers, not all that
                // is available.
                InnerWidth = W;
                C.SetToMaxWidths(TColumnFlags{cfAuto});
                C.GrowColumns(W - C.TotalPixels(), TColumnFlags{cfAuto}, false);
            } else {
                C.SetToMaxWidths(TColumnFlags{cfAuto});
                // Automatic columns give up the difference first. With 500 preferred and 420
                // available they lose up to 80, and the other columns shrink only if that is not
                // enough.
                C.ShrinkAutoColumns(W - avail);
                if (C.TotalPixels() > InnerWidth) C.ShrinkColumns(C.TotalPixels() - avail, AllColumns);
            }
            C.ApplySpanUserWidth();
        } else {
            // The minimum of all columns holds even when less is available, so the table may then
            // be wider than its container.
            InnerWidth = std::min(std::max(avail, C.TotalMinWidth()), limit);
            if (avail >= C.TotalMaxWidth())
                C.SetToMaxWidths(TColumnFlags{cfAuto});
            else
                C.SetToMinWidths(TColumnFlags{cfAuto});
            // Measured after the widths were set, because covering spans may have made the columns
            // wider than the sum of their own minimums.
            if (avail >= C.TotalPixels())
                C.GrowColumns(InnerWidth - C.TotalPixels(), TColumnFlags{cfAuto}, false);
            else {
                C.ShrinkColumns(C.TotalPixels() - avail, TColumnFlags{cfAuto});
                if (avail < C.TotalPixels()) C.ShrinkColumns(C.TotalPixels() - avail, AllColumns);
            }
        }
        InnerWidth = spacing + C.TotalPixels();
    }
    // Cell positions are read from these sums, so they have to follow the last change of a width.
    C.UpdatePositions();
}

// --- User widths

void TTableCell::DoSetUserWidth(int32_t Value) {
    if (Value == FUserWidth) return;
    TTableElement* t = Table();
    // Without columns there is nothing to resize yet, so the value is kept for CalcRowMinMax,
    // which applies it when the columns are built.
    if (!t || !t->Columns) {
        FUserWidth = Value;
        return;
    }
    // The descriptors have to exist before SetColumnWidth, which writes the new widths into them.
    if (fCol >= t->ColDescCount) t->Columns->PrepareColTags();
    // For a cell over several columns the last one takes the whole change.
    const int32_t c = fCol + fColSpan - 1;
    if (c >= t->Columns->Count()) return;
    // A value of 0 means no user width, so the change is measured from the width the cell has now.
    if (FUserWidth == 0) FUserWidth = Round32(BorderRect.Width());
    const TBaseElementStyle* s = fStyle;
    t->Columns->SetColumnWidth(c, t->Columns->Cols[size_t(c)].GetPixels() + float(Value - FUserWidth) +
                                      BorderFW(s, 1) + BorderFW(s, 3) + float(InnerDeltaX()));
    // The width now lives in the column and its descriptor. Keeping it here as well would make
    // CalcRowMinMax apply it a second time.
    FUserWidth = 0;
    if (Document) Document->NeedRecalc = true;
}

void TTableCell::SetUserWidth(int32_t Value) {
    if (Value == FUserWidth) return;
    DoSetUserWidth(Value);
    TTableElement* t = Table();
    // Only a cell of a single column passes its width on to other tables.
    if (!t || !Document || fColSpan != 1) return;
    const UString id = t->GetAttribute(u"id");
    if (id.empty()) return;
    // Every other table of that id, once, in one walk of the document.
    const int32_t col = fCol + fColSpan - 1;
    // An explicit stack replaces recursion, so a deeply nested document can't exhaust the call
    // stack.
    std::vector<THtNode*> pending{Document};
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (auto* other = dynamic_cast<TTableElement*>(n); other && other != t && other->GetAttribute(u"id") == id) {
            // The rows and cells have to be set up before one of them is asked for by column.
            other->CheckPrepared();
            TTableCell* c = other->HeaderCount() > 0 ? other->HeaderCell(col) : other->BodyCell(col);
            // Calls the inner method because SetUserWidth would start another walk of the document
            // for each table found.
            if (c) c->DoSetUserWidth(Value);
        }
        // Children are pushed only after a table was resized, since that may delete and create
        // "col" elements and leave stale pointers on the stack. Pushing them in reverse keeps
        // document order.
        for (int32_t i = n->Count() - 1; i >= 0; --i) pending.push_back(n->GetNode(i));
    }
}

void TTableCell::ApplyUserSize() {
    FUserWidth = 0;
    FUserHeight = 0;
    ChangeNotification(this, hcoSize, 0);
}

void TTableElement::ApplyUserSize() {
    TElement::ApplyUserSize();
    // The current column widths are written into the descriptors first, so they remain when the
    // table's own width is cleared.
    if (Columns) Columns->PrepareColTags();
    ClearCSS(u"width");
}

}  // namespace qmt
