// The float map of a block: the left and right sides floats take and the room left between them.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// TBlockSide

void TBlockSide::AddBlock(int32_t ATop, int32_t ABottom, int32_t ARight) {
    if (ARight <= 0) return;
    const int32_t top = std::max(ATop, 0);
    if (ABottom <= top) return;  // an empty band takes no room
    MaxTop = std::max(MaxTop, top);
    // Only the bands the range meets change: those above it stay, found by a
    // binary search (bands are sorted and disjoint), and so do those below,
    // so that floats added down a long block cost no walk over the earlier ones.
    const auto first =
        std::partition_point(A.begin(), A.end(), [&](const TBlockSideRec& b) { return b.Bottom <= top; });
    auto last = first;
    while (last != A.end() && last->Top < ABottom) ++last;
    // Cut the range into the pieces the bands it meets and the gaps between
    // them cover; each piece keeps the larger offset, so a narrower float
    // never lowers a wider one's offset. Pieces of the new band with equal
    // offsets join; pieces outside it stay as they were.
    auto inside = [&](const TBlockSideRec& r) { return r.Top >= top && r.Bottom <= ABottom; };
    std::vector<TBlockSideRec> joined;
    joined.reserve(size_t(last - first) * 3 + 1);
    auto add = [&](const TBlockSideRec& r) {
        if (!joined.empty() && joined.back().Bottom == r.Top && joined.back().Offset == r.Offset &&
            inside(joined.back()) && inside(r))
            joined.back().Bottom = r.Bottom;
        else
            joined.push_back(r);
    };
    int32_t y = top;
    for (auto it = first; it != last; ++it) {
        const TBlockSideRec& b = *it;
        if (b.Top < y) add({b.Top, y, b.Offset});  // the part above the new band
        if (b.Top > y) add({y, b.Top, ARight});    // the gap before this band
        const int32_t from = std::max(b.Top, y), to = std::min(b.Bottom, ABottom);
        add({from, to, std::max(b.Offset, ARight)});
        if (b.Bottom > ABottom) add({ABottom, b.Bottom, b.Offset});
        y = std::max(y, to);
    }
    if (y < ABottom) add({y, ABottom, ARight});
    A.insert(A.erase(first, last), joined.begin(), joined.end());
}

int32_t TBlockSide::MaxOffset(int32_t ATop, int32_t ABottom) const {
    int32_t r = 0;
    // Bands are disjoint and sorted, so those ending above ATop are skipped by
    // a binary search: lines far below many floats stay cheap.
    auto first = std::partition_point(A.begin(), A.end(), [&](const TBlockSideRec& b) { return b.Bottom <= ATop; });
    for (auto it = first; it != A.end(); ++it) {
        const TBlockSideRec& b = *it;
        if (b.Top >= ABottom && b.Top > ATop) break;  // sorted: nothing further overlaps
        if ((b.Top >= ATop && b.Top < ABottom) || (ATop >= b.Top && ATop < b.Bottom)) r = std::max(r, b.Offset);
    }
    return r;
}

void TBlockSide::Clear() {
    A.clear();
    MaxTop = 0;
}

int32_t TBlockSide::Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t BlockWidth, int32_t& NewOffset) const {
    NewOffset = 0;
    if (A.empty() || StartY >= ClearTop()) return StartY;
    if (AWidth >= BlockWidth) return std::max(StartY, ClearTop());
    const int32_t room = int32_t(int64_t(BlockWidth) - AWidth);
    // The bands that end above StartY are skipped by a binary search.
    auto above = [&](const TBlockSideRec& b) { return b.Bottom <= StartY; };
    size_t i = size_t(std::partition_point(A.begin(), A.end(), above) - A.begin());
    for (; i < A.size(); ++i) {
        const TBlockSideRec& band = A[i];
        const int64_t b = int64_t(StartY) + Height;
        if (b < band.Top || (b == band.Top && Height > 0)) {
            NewOffset = 0;
            return StartY;
        }
        if (b <= band.Bottom && band.Offset <= room) {
            NewOffset = band.Offset;
            return StartY;
        }
        NewOffset = MaxOffset(StartY, int32_t(std::min<int64_t>(b, INT32_MAX)));
        if (NewOffset <= room) return StartY;
        StartY = band.Bottom;
    }
    NewOffset = 0;
    return StartY;
}

void TBlockSide::Assign(const TBlockSide& Source, int32_t OffsetDelta, int32_t TopDelta) {
    Clear();
    // Bands that end above the block are not taken; a binary search skips them.
    auto first = std::partition_point(Source.A.begin(), Source.A.end(),
                                      [&](const TBlockSideRec& b) { return int64_t(b.Bottom) - TopDelta <= 0; });
    for (auto it = first; it != Source.A.end(); ++it) {
        const TBlockSideRec& b = *it;
        const int64_t off = int64_t(b.Offset) - OffsetDelta, bottom = int64_t(b.Bottom) - TopDelta;
        if (off > 0 && bottom > 0)
            A.push_back({int32_t(std::max<int64_t>(0, int64_t(b.Top) - TopDelta)), int32_t(bottom), int32_t(off)});
    }
}

TPoint TBlockSide::MaxOffsetBlock() const {
    TPoint r;
    for (const TBlockSideRec& b : A)
        if (b.Offset >= r.X) r = {b.Offset, b.Bottom};
    return r;
}

// TBlockFloats

TBlockFloats::~TBlockFloats() {
    delete LeftSide;
    delete RightSide;
}

void TBlockFloats::RefreshBlock() {
    BlockWidth = Round32(Container->InnerWidth);
    BlockBottom = int32_t(uint32_t(BlockTop) + uint32_t(Round32(Container->InnerHeight)));
}

void TBlockFloats::Clear() {
    LeftSide->Clear();
    RightSide->Clear();
    BlockTop = Container->PageY();
    RefreshBlock();
}

int32_t TBlockFloats::Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight,
                        bool ClearLeft, bool ClearRight) {
    OffsetLeft = OffsetRight = 0;
    RefreshBlock();
    if (LeftSide->Empty() && RightSide->Empty()) return StartY;
    const bool tooWide = AWidth > BlockWidth;
    const int32_t lc = LeftSide->ClearTop(), rc = RightSide->ClearTop();
    int32_t top = StartY;
    if (ClearLeft || tooWide) top = std::max(top, lc);
    if (ClearRight || tooWide) top = std::max(top, rc);
    if (tooWide || (ClearLeft && ClearRight) || (top >= lc && top >= rc)) return top;
    const bool leftUsable = !ClearLeft && !LeftSide->Empty() && top < lc;
    const bool rightUsable = !ClearRight && !RightSide->Empty() && top < rc;
    if (leftUsable && rightUsable) {
        // Bounded: a box that never fits gives up 3001 pixels down.
        const int64_t limit = int64_t(StartY) + 3000;
        for (;;) {
            const int32_t bottom = int32_t(std::min<int64_t>(int64_t(top) + Height, INT32_MAX));
            OffsetLeft = LeftSide->MaxOffset(top, bottom);
            OffsetRight = RightSide->MaxOffset(top, bottom);
            if (int64_t(BlockWidth) >= int64_t(OffsetLeft) + OffsetRight + AWidth) return top;
            if (top >= limit) return int32_t(std::min<int64_t>(limit + 1, INT32_MAX));
            ++top;
        }
    }
    if (leftUsable) return LeftSide->Y(AWidth, top, Height, BlockWidth, OffsetLeft);
    if (rightUsable) return RightSide->Y(AWidth, top, Height, BlockWidth, OffsetRight);
    return top;
}

int32_t TBlockFloats::MaxWidth(int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight) {
    RefreshBlock();
    if ((LeftSide->Empty() && RightSide->Empty()) ||
        (StartY >= LeftSide->ClearTop() && StartY >= RightSide->ClearTop())) {
        OffsetLeft = 0;
        OffsetRight = BlockWidth;
        return BlockWidth;
    }
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(StartY) + Height, INT32_MAX));
    OffsetLeft = LeftSide->MaxOffset(StartY, bottom);
    OffsetRight = RightSide->MaxOffset(StartY, bottom);
    return int32_t(std::max<int64_t>(0, int64_t(BlockWidth) - OffsetLeft - OffsetRight));
}

TBlockFloats* TBlockFloats::OuterMap() const {
    if (!Container->Parent() || Container->IsBlockContainer()) return nullptr;
    TStyledHTMLNode* outer = Container->Container;
    if (!outer || outer == Container) return nullptr;
    return outer->GetFloatMap();
}

void TBlockFloats::AddBlock(const TStyledHTMLNode* E) {
    const TRectF& o = E->OuterRect;
    if (o.Height() == 0 || o.Width() == 0 || !E->fStyle) return;
    const TFloat f = E->fStyle->Float;
    if (f != fLeft && f != fRight) return;
    const int32_t y1 = Round32(o.Top), y2 = Round32(o.Bottom);
    if (f == fLeft)
        LeftSide->AddBlock(y1, y2, Trunc32(o.Right));
    else
        RightSide->AddBlock(y1, y2, Trunc32(double(Container->InnerWidth) - o.Left));
    TBlockFloats* outer = OuterMap();
    if (!outer) return;
    const TRectF in = Container->InnerRect();
    const int32_t oy1 = Round32(double(in.Top) + o.Top), oy2 = Round32(double(in.Top) + o.Bottom);
    if (f == fLeft)
        outer->AddRange(oy1, oy2, Round32(double(in.Left) + o.Right), 0);
    else
        outer->AddRange(oy1, oy2, 0,
                        Round32(double(Container->InnerWidth) - o.Left + outer->Container->InnerWidth - in.Right));
}

void TBlockFloats::AddRange(int32_t Y1, int32_t Y2, int32_t LeftOffset, int32_t RightOffset) {
    // Iterative: a band climbs through every block that does not start its own context.
    for (TBlockFloats* m = this; m;) {
        if (LeftOffset > 0) m->LeftSide->AddBlock(Y1, Y2, LeftOffset);
        if (RightOffset > 0) m->RightSide->AddBlock(Y1, Y2, RightOffset);
        TBlockFloats* outer = m->OuterMap();
        if (!outer) return;
        const TRectF in = m->Container->InnerRect();
        const int32_t dy = Round32(in.Top);
        LeftOffset = LeftOffset > 0 ? Round32(double(LeftOffset) + in.Left) : 0;
        RightOffset =
            RightOffset > 0 ? Round32(double(RightOffset) + outer->Container->InnerWidth - in.Right) : 0;
        Y1 = int32_t(uint32_t(Y1) + uint32_t(dy));
        Y2 = int32_t(uint32_t(Y2) + uint32_t(dy));
        m = outer;
    }
}

void TBlockFloats::AddContainerFloats() {
    TStyledHTMLNode* owner = Container;
    TStyledHTMLNode* outer = owner->Container;
    if (owner->IsBlockContainer() || !outer || outer == owner || !outer->HasFloatMap()) return;
    TBlockFloats* om = outer->FloatMap();
    const TRectF in = owner->InnerRect();
    LeftSide->Assign(*om->LeftSide, Round32(double(owner->OuterRect.Left) + owner->LeftDelta),
                     Round32(double(owner->OuterRect.Top) + owner->TopDelta));
    RightSide->Assign(*om->RightSide, Round32(double(outer->InnerWidth) - in.Right), Round32(in.Top));
}

}  // namespace qmt
