// Frame sets and frames: the size list of rows or cols, the sizes it gives
// in the set's inner size, and resizing a frame against its neighbour.
#include <cmath>
#include "htclasses.h"
#include "htmlpars.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// Divides a frame set's inner width or height among its child frames. The rows or cols list is
// decoded into measures, CalcSizes turns them into whole pixels in Sizes, and FrameSize and
// FrameLeft look a frame up there by its position among the frame children. CalcSizes therefore
// has to run before the lookups and UpdateSize. A frame whose user size changes during a mouse
// move reports it to its set, which settles the difference with the next entry.
const THtmlNodeClass& TFrameElement::StaticClass() {
    static const THtmlNodeClassOf<TFrameElement> cls("TFrameElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TFrameElement::ClassType() const { return &StaticClass(); }

void TFrameElement::ParseAttribute(const UString& Param, const UString& Value) {
    // The URL is kept as text: nothing is fetched for it.
    if (Param == u"src")
        SetContent(Value);
    else
        TElement::ParseAttribute(Param, Value);
}

void TFrameElement::StyleFinished() {
    TElement::StyleFinished();
    if (auto* set = dynamic_cast<TFrameSetElement*>(GetParentElement()); set && fStyle)
        fStyle->Resize = set->IsRows ? erVertical : erHorizontal;
}

bool TFrameElement::MouseMove(int32_t X, int32_t Y, TShiftState State, bool Handled, int32_t ZIndex, bool Outside) {
    // Remembered before the base call, which may resize the frame; comparing afterwards is how a
    // resize is noticed.
    const int32_t w = UserWidth(), h = UserHeight();
    const bool res = TElement::MouseMove(X, Y, State, Handled, ZIndex, Outside);
    if (UserWidth() != w || UserHeight() != h)
        if (auto* set = dynamic_cast<TFrameSetElement*>(GetParentElement()))
            set->UpdateSize(this, UserWidth(), UserHeight());
    return res;
}

const THtmlNodeClass& TFrameSetElement::StaticClass() {
    static const THtmlNodeClassOf<TFrameSetElement> cls("TFrameSetElement", &TFrameElement::StaticClass());
    return cls;
}
const THtNodeClass* TFrameSetElement::ClassType() const { return &StaticClass(); }

void TFrameSetElement::ParseAttribute(const UString& Param, const UString& Value) {
    if (Param == u"rows")
        DecodeRows(Value, true);
    else if (Param == u"cols")
        DecodeRows(Value, false);
    else
        TFrameElement::ParseAttribute(Param, Value);
}

void TFrameSetElement::DecodeRows(const UString& Value, bool AIsRows) {
    IsRows = AIsRows;
    // The list is replaced, not extended, so when a set has both rows and cols the one parsed last
    // decides.
    Rows.clear();
    TStringParser P(Value);
    UString item;
    while (!P.Empty()) {
        if (!P.ReadParam(item) || item.empty()) continue;
        TMeasure m;
        m.Parse(item);
        // A bare number is a size in pixels.
        if (!m.GetAuto() && m.MUnit() == muNone) m.SetMUnit(muPX);
        m.Style = Style();
        // Points at the set's own field instead of copying it, so an entry decoded before layout
        // sees the size set later.
        m.Parent = IsRows ? &InnerHeight : &InnerWidth;
        Rows.push_back(m);
    }
}

void TFrameSetElement::CalcSizes() {
    const int32_t total = Round32(IsRows ? InnerHeight : InnerWidth);
    Sizes.assign(Rows.size(), 0);
    if (total == 0) return;
    for (TMeasure& m : Rows) m.Style = Style();  // the style the set has now
    auto fixedSum = [this] {
        double s = 0;
        for (const TMeasure& m : Rows)
            if (m.MUnit() != muPercent) s += m.GetFPixels();
        return s;
    };
    // Pixel sizes that do not fit are scaled down together.
    double fixed = fixedSum();
    // With 400 available, entries of 300 and 500 pixels become 150 and 250.
    if (total < fixed)
        for (TMeasure& m : Rows)
            if (m.MUnit() != muPercent && !m.GetAuto()) m.SetFPixels(float(m.GetFPixels() * total / fixed));
    double weights = 0;
    for (size_t i = 0; i < Rows.size(); ++i) {
        Sizes[i] = Round32(Rows[i].GetFPixels());
        if (Rows[i].MUnit() == muPercent) weights += Rows[i].Value();
    }
    fixed = fixedSum();
    // Stops when nothing is left to share or there are no percentages, which also keeps the
    // division by weights away from zero. Otherwise 200px, 25% and 75% in 1000 give 200, 200 and
    // 600.
    if (Round32(fixed) == total || weights < 1) return;
    // The percentages share what the other entries leave.
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].MUnit() == muPercent) Sizes[i] = Round32(Rows[i].Value() * (total - fixed) / weights);
}

// Only frames and nested sets are counted, so a comment between two frames does not shift the
// entries.
int32_t TFrameSetElement::FrameIndex(const TElement* Frame) const {
    int32_t n = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        const THtNode* c = GetNode(i);
        if (!dynamic_cast<const TFrameElement*>(c)) continue;
        ++n;
        if (c == Frame) return n;
    }
    return -1;
}

int32_t TFrameSetElement::FrameSize(const TElement* Frame) const {
    const int32_t i = FrameIndex(Frame);
    return i >= 0 && size_t(i) < Sizes.size() ? Sizes[size_t(i)] : 0;
}

int32_t TFrameSetElement::FrameLeft(const TElement* E) const {
    const int32_t i = FrameIndex(E);
    int32_t s = 0;
    // Adds up the entries before the frame, which makes this the top offset in a set of rows.
    for (int32_t k = 0; k < i && size_t(k) < Sizes.size(); ++k) s += Sizes[size_t(k)];
    return s;
}

void TFrameSetElement::UpdateSize(const TElement* E, int32_t W, int32_t h) {
    const int32_t i = FrameIndex(E);
    // The last entry has no following neighbour to trade space with, so its resize is ignored.
    if (i < 0 || size_t(i) + 1 >= Sizes.size()) return;
    const int32_t v = IsRows ? h : W;
    if (v == 0) return;
    // Must come before the next assignment, as it needs the old size. With 200 and 300, growing
    // the first to 250 leaves 250 for the second, and the sum stays 500.
    Sizes[size_t(i) + 1] += Sizes[size_t(i)] - v;
    Sizes[size_t(i)] = v;
}

}  // namespace qmt
