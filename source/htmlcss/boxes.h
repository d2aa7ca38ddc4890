// Box geometry helpers, the float map of a block and the drawing surface.
#pragma once
#include "htmlcss/styled.h"

namespace qmt {

// A band from Top (inclusive) to Bottom (exclusive) in which the floats of
// one side take Offset pixels from that side's content edge.
struct TBlockSideRec {
    int32_t Top = 0;
    int32_t Bottom = 0;
    int32_t Offset = 0;
    friend bool operator==(const TBlockSideRec&, const TBlockSideRec&) = default;
};

// The floats of one side: bands sorted by Top, disjoint, gaps allowed.
class TBlockSide : public rtl::TObject {
public:
    void AddBlock(int32_t ATop, int32_t ABottom, int32_t ARight);
    int32_t MaxOffset(int32_t ATop, int32_t ABottom) const;
    int32_t ClearTop() const { return A.empty() ? 0 : A.back().Bottom; }
    void Clear();
    bool Empty() const { return A.empty(); }
    int32_t Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t BlockWidth, int32_t& NewOffset) const;
    void Assign(const TBlockSide& Source, int32_t OffsetDelta, int32_t TopDelta);
    rtl::TPoint MaxOffsetBlock() const;

    std::vector<TBlockSideRec> A;
    int32_t MaxTop = 0;
};

// The float map of a block: where its floats leave room, in whole pixels of
// its content box.
class TBlockFloats : public rtl::TObject {
public:
    explicit TBlockFloats(TStyledHTMLNode* AContainer) : Container(AContainer) {}
    ~TBlockFloats() override;
    TBlockFloats(const TBlockFloats&) = delete;
    TBlockFloats& operator=(const TBlockFloats&) = delete;

    void Clear();
    int32_t Y(int32_t AWidth, int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight,
              bool ClearLeft, bool ClearRight);
    int32_t MaxWidth(int32_t StartY, int32_t Height, int32_t& OffsetLeft, int32_t& OffsetRight);
    void AddBlock(const TStyledHTMLNode* E);
    void AddRange(int32_t Y1, int32_t Y2, int32_t LeftOffset, int32_t RightOffset);
    void AddContainerFloats();
    int32_t MaxTop() const { return std::max(LeftSide->MaxTop, RightSide->MaxTop); }

    TBlockSide* LeftSide = new TBlockSide;   // owned
    TBlockSide* RightSide = new TBlockSide;  // owned
    int32_t BlockWidth = 0, BlockTop = 0, BlockBottom = 0;
    TStyledHTMLNode* Container = nullptr;  // the owner

private:
    void RefreshBlock();
    // The outer node's map when bands of this block must be reported there.
    TBlockFloats* OuterMap() const;
};

// One cached rendering of an element shadow.
class THtShadowCache : public rtl::TObject {
public:
    ~THtShadowCache() override { delete B; }
    rtl::TRect R;
    rtl::TObject* B = nullptr;        // the cached bitmap; owned
    TElementShadow* Shadow = nullptr;  // not owned
};

// A document's drawing surface; the layout's surface completes it.
class TBaseSurface : public rtl::TObject {
public:
    virtual void SetScale(float Value) = 0;
    virtual void SetClipRect(float x1, float y1, float x2, float y2);
    virtual bool InView(const rtl::TRect& R) const;
    virtual bool InView(const rtl::TRectF& R) const;
    virtual void RegisterCustomFont(const UString& FontName, const UString& FontUrl) = 0;
    virtual void ClearCache() = 0;

    // R against the page when paged, else against ClipRect (a clip with
    // Right == Left below 0 clips nothing); what InView asks, inline for the
    // paint walk, which asks it of every block it draws.
    bool ClipHolds(const rtl::TRectF& R) const {
        if (fPaged) return R.Top <= float(PageHeightPixels) && R.Bottom >= 0;
        if (ClipRect.Right < 0 && ClipRect.Right == ClipRect.Left) return true;
        return R.Top <= float(ClipRect.Bottom) && R.Bottom >= float(ClipRect.Top) && R.Left <= float(ClipRect.Right) &&
               R.Right >= float(ClipRect.Left);
    }
    bool ClearType() const { return fClearType; }
    bool Paged() const { return fPaged; }
    float ScaleFactor() const { return fScaleFactor; }

    bool fClearType = false;
    bool fPaged = false;
    float fScaleFactor = 0;
    float fPageWidthMM = 0, fPageHeightMM = 0;
    int32_t DPI = 0;
    rtl::TRect ClipRect;
    int32_t PageWidthPixels = 0, PageHeightPixels = 0;
};

}  // namespace qmt
