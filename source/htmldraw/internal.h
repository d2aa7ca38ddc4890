// Declarations shared by the sections of htmldraw.
#pragma once
#include <algorithm>
#include <cfloat>
#include <memory>
#include <typeinfo>
#include <unordered_set>
#include <vector>
#include "htmldraw.h"
#include "rtl/rtlmath.h"

namespace qmt {

// One unit of a document-order key in the stored integer.
constexpr int64_t HtKeyUnit = 10000;
// The most style sheets one parse fetches through @import.
constexpr int32_t HtMaxImports = 256;

// N as an element, or nil when it is another kind of node. Parsing, styling
// and the paint walks ask for every node, many times: the two common exact
// classes are told by their type information here, without a call and
// cheaper than a dynamic_cast across modules; the others by class.
TElement* AsElementByClass(THtNode* N);
inline TElement* AsElement(THtNode* N) {
    if (!N) return nullptr;
    const std::type_info* t = &typeid(*N);
    if (t == &typeid(TTextElement) || t == &typeid(TElement)) return static_cast<TElement*>(N);
    return AsElementByClass(N);
}
// N as a text element, or nil; by class, as AsElement does for the classes it does not know.
TTextElement* AsText(THtNode* N);

// How many elements have been made so far, in every document. A restyle
// trusts the styled subtrees of a document only when none was made since
// its last restyle: a new element may have joined a subtree without notice.
uint64_t HtElementsMade();
// Clears efSubtreeStyled on E and the ancestors that have it.
void HtSubtreeUnstyled(THtNode* E);
// Marks for restyle each element below Root (Root included) that one of
// Selectors matches, itself or its generated content, with its subtree.
void HtUnstyleMatches(TElement* Root, const std::vector<const TCSSSelector*>& Selectors);

// What the cascade gave the element a restyle walk styled last under one
// parent: a later sibling that no rule can tell from it takes the same
// declarations instead of matching every rule again.
struct THtSiblingCascade {
    explicit THtSiblingCascade(const THtColorConversionProc& Conversion)
        : Rules(16, Conversion), Before(0, Conversion), After(0, Conversion) {}
    TCSSWeightList Rules, Before, After;
    const TElement* Source = nullptr;  // nil: nothing kept
    TCSSPseudo SourcePC;               // its pseudo-classes as matched
    // Whether a rule that reads siblings may hold for Source, and so for any
    // sibling of its tag and attributes; asked once a sibling could share.
    enum : uint8_t { srUnknown, srNo, srYes } SiblingRules = srUnknown;
    // A previous style an element was done with, emptied of its parts, for
    // the next element's restyle instead of a new one.
    std::unique_ptr<TBaseElementStyle> SparePrevious;
    // Whether a child of L before At has Tag: the tags of L's children are
    // gathered once, in order, as the walk reaches them, so that long rows
    // of siblings of many tags cost one look each instead of a look back
    // over all of them.
    bool TagBefore(const THtNodeList* L, int32_t At, const UString& Tag);

private:
    const THtNodeList* FTagsOf = nullptr;
    int32_t FTagsUpTo = 0;
    std::unordered_set<UString> FTagsBefore;
};

// Applies the items of a transform list to M, the last item first (the
// matrix operations append, so a point goes through the first item last);
// new matrices are of MatrixClass. False when a scale of 0 flattens everything.
bool HtApplyTransformItems(THtMatrix& M, const TTransform& T, const THtMatrixClass* MatrixClass);

// Whether Ancestor is a proper ancestor of N.
inline bool HtInside(const THtNode* N, const THtNode* Ancestor) {
    for (const THtNode* p = N ? N->Parent() : nullptr; p; p = p->Parent())
        if (p == Ancestor) return true;
    return false;
}

// A table cell ("td" or "th").
inline bool HtIsCell(const THtNode* E) { return E && (E->Tag() == u"td" || E->Tag() == u"th"); }
// E when it is a cell, else its nearest cell ancestor; nil outside cells.
inline TElement* HtCellOf(TElement* E) {
    for (THtNode* n = E; n; n = n->Parent())
        if (HtIsCell(n)) return AsElement(n);
    return nullptr;
}

// While alive, the elements of a document remember their origins: for
// stretches in which nothing moves them, such as painting. An inner one
// within an outer one changes nothing.
class THtFrozenOrigins {
public:
    explicit THtFrozenOrigins(THtDocument* D) : FDocument(D && D->OriginStamp == 0 ? D : nullptr) {
        if (FDocument) FDocument->OriginStamp = ++FDocument->fLastOriginStamp;
    }
    ~THtFrozenOrigins() {
        if (FDocument) FDocument->OriginStamp = 0;
    }
    THtFrozenOrigins(const THtFrozenOrigins&) = delete;
    THtFrozenOrigins& operator=(const THtFrozenOrigins&) = delete;

private:
    THtDocument* FDocument;
};

// Which extents of the document (1 the width, 2 the height) a box inside C
// reaches: none through a fixed box, neither axis through a box that clips
// it. The walk up the containers stops at Self and at the root.
uint8_t HtDocumentExtentsThrough(const TStyledHTMLNode* C, const TStyledHTMLNode* Self);

// The text-align set on E or, when it has none, on its nearest parent that
// has one (thStart for none); the walk up stops at a pinned element.
THAlign HtSetAlign(const TStyledHTMLNode* E);

// Where the boxes inside C start in document coordinates, from C's own
// origin: past its margin, border and padding, less its scroll offsets.
float HtContentLeft(const TStyledHTMLNode* C, float RealLeft);
float HtContentTop(const TStyledHTMLNode* C, float RealTop);

// The origin (GetRealLeft, GetRealTop) of E, a static box of the container
// C while C's lines are laid out, from C's pinned content origin; false
// when E is no such box.
bool HtPinnedStaticOrigin(const TElement* E, const TElement* C, float& X, float& Y);

// Pins E's origin, and the origin of its content that its boxes start from,
// while E's own lines are laid out; pins nest.
class THtPinnedOrigin {
public:
    explicit THtPinnedOrigin(TElement* E) : FElement(E) {
        const bool first = E->fOriginPins == 0;
        if (first) {
            E->fPinnedLeft = E->RealLeftOf();
            E->fPinnedTop = E->RealTopOf();
            E->fPinnedExtents = HtDocumentExtentsThrough(E, nullptr);
            E->fPinnedAlign = HtSetAlign(E);
        }
        ++E->fOriginPins;
        if (first) {
            // From the origin as the pinned element answers it.
            E->fPinnedContentLeft = HtContentLeft(E, E->GetRealLeft());
            E->fPinnedContentTop = HtContentTop(E, E->GetRealTop());
        }
    }
    ~THtPinnedOrigin() { --FElement->fOriginPins; }
    THtPinnedOrigin(const THtPinnedOrigin&) = delete;
    THtPinnedOrigin& operator=(const THtPinnedOrigin&) = delete;

private:
    TElement* FElement;
};

// An element's display and position; inline and static without a style.
// The document surface's scale; without a surface, or at 0 or less, 1.
inline float HtDocumentScale(const THtDocument* D) {
    const float s = D && D->Surface ? D->Surface->ScaleFactor() : 1;
    return s > 0 ? s : 1;
}
inline TDisplayStyle DisplayOf(const TStyledHTMLNode* e) {
    return e->BaseStyle() ? e->BaseStyle()->Display() : dsInline;
}
inline TElementPosition PositionOf(const TStyledHTMLNode* e) {
    return e->BaseStyle() ? e->BaseStyle()->fPosition : epStatic;
}

// The stacking level an element paints in; 0 without a style.
inline int32_t ZIndexOf(const TStyledHTMLNode* E) { return E->BaseStyle() ? E->BaseStyle()->ZIndex : 0; }

// Inline-level boxes with an inside of their own.
inline bool IsInlineBlockDisplay(TDisplayStyle d) {
    return d == dsInlineBlock || d == dsInlineFlex || d == dsInlineTable;
}
inline bool IsFloated(const TStyledHTMLNode* e) {
    return e->BaseStyle() && (e->BaseStyle()->Float == fLeft || e->BaseStyle()->Float == fRight);
}
inline bool IsPositionedOut(const TStyledHTMLNode* e) {
    const TElementPosition p = PositionOf(e);
    return p == epAbsolute || p == epFixed || p == epRunning;
}
inline bool WrapsLines(TWhiteSpace W) { return W == wsNormal || W == wsPreLine || W == wsPreWrap; }

// Layout lengths stay finite: a length beyond HtMaxLayoutLength pixels is cut
// to it (below it a float still holds every whole pixel), an infinite or NaN
// one counts as 0.
constexpr float HtMaxLayoutLength = 1e7f;
inline float LayoutSize(double V) {
    if (!(V > -double(FLT_MAX) && V < double(FLT_MAX))) return 0;  // NaN fails both tests
    return float(std::clamp(V, -double(HtMaxLayoutLength), double(HtMaxLayoutLength)));
}
// V held between Lo and Hi; Lo wins when the two cross (a minimum above
// the maximum), where std::clamp would be undefined.
inline float ClampSize(float V, float Lo, float Hi) { return std::max(Lo, std::min(Hi, V)); }
// A length in fractional (fpx) and in whole pixels (px).
inline float LayoutFPx(const TMeasure& M) { return LayoutSize(M.GetFPixels()); }
// LayoutPx of a length whose whole pixels P saturated: what the float range
// does not hold counts as 0.
int32_t SaturatedLayoutPx(const TMeasure& M, int32_t P);
// Whole pixels P cut to HtMaxLayoutLength.
inline int32_t ClampLayoutPx(int32_t P) {
    const int32_t lim = int32_t(HtMaxLayoutLength);
    return std::clamp(P, -lim, lim);
}
inline int32_t LayoutPx(const TMeasure& M) {
    const int32_t p = M.GetPixels();
    if (p == INT32_MAX || p == INT32_MIN) return SaturatedLayoutPx(M, p);
    return ClampLayoutPx(p);
}
// The text indent of E's style in whole pixels; 0 when auto or without a style.
inline float TextIndentPx(const TStyledHTMLNode* E) {
    const TBaseElementStyle* s = E ? E->BaseStyle() : nullptr;
    return s && !s->TextIndent.GetAuto() ? float(LayoutPx(s->TextIndent)) : 0;
}
// Whether the style's line height is given (neither auto nor initial), and
// the computed value in fpx: a plain number times the font size.
inline bool LineHeightGiven(const TBaseElementStyle* S) {
    return S && !S->LineHeight.GetAuto() && !S->LineHeight.Flags.Contains(mfInitial);
}
float ComputedLineHeight(const TBaseElementStyle* S);
// A side's border width as the box sees it: 0 without a line style.
float BorderFW(const TBaseElementStyle* S, int32_t Side);
// Inner and outer horizontal deltas together, saturated.
inline int32_t HorizontalDeltas(int32_t InnerDeltaX, int32_t OuterDeltaX) {
    return int32_t(std::clamp<int64_t>(int64_t(InnerDeltaX) + OuterDeltaX, INT32_MIN, INT32_MAX));
}
inline int32_t HorizontalDeltas(const TElement* E) { return HorizontalDeltas(E->InnerDeltaX(), E->OuterDeltaX()); }
// The four deltas of E at once, for a step that reads them together: whether
// the box step kept them is looked at once, not once for each.
struct TBoxDeltas {
    int32_t InnerX = 0, InnerY = 0, OuterX = 0, OuterY = 0;
    int32_t Horizontal() const { return HorizontalDeltas(InnerX, OuterX); }
};
inline TBoxDeltas BoxDeltasOf(const TElement* E) {
    if (!E->BoxDeltasKept())
        return {E->TStyledHTMLNode::InnerDeltaX(), E->TStyledHTMLNode::InnerDeltaY(),
                E->TStyledHTMLNode::OuterDeltaX(), E->TStyledHTMLNode::OuterDeltaY()};
    return {E->KeptInnerDeltaX(), E->fKeptInnerDeltaY, E->fKeptOuterDeltaX, E->fKeptOuterDeltaY};
}
// The block after B in the chain of its flow (the next block without a flow).
inline THtLineBlock* HtNextInChain(const THtLineBlock* B) {
    return B->Flow() ? B->Flow()->NextInChain(B) : B->NextBlock();
}
// Empties E's float map when it holds bands.
void ClearFloatMap(TStyledHTMLNode* E);
// Paged output: E and its ancestors are not complete on this page.
void LeaveForNextPage(TElement* E);

// A cell's text as sorting and grouping read it: without the white space at its end.
inline UString HtCellText(TElement* C) { return rtl::TrimRight(C->InnerText()); }
// N as a table cell that is shown, or nil.
inline TTableCell* ShownCell(THtNode* N) {
    auto* c = dynamic_cast<TTableCell*>(N);
    return c && DisplayOf(c) != dsNone ? c : nullptr;
}

// The element-class registry, made with the standard classes on first use.
TElementClasses* HtElementClasses();

// Whether Url, made absolute against Base when relative, names a local file.
bool HtIsLocalURL(const UString& Url, const UString& Base);
// Whether a document loaded from File is remote (http or https).
bool HtIsRemoteFile(const UString& File);

// Takes Doc off the animation thread when the thread exists.
void HtUnregisterAnimatedDoc(THtDocument* Doc);

// Drops Doc's image loads and waits for a fetch of it under way.
void HtWaitImageLoads(THtDocument* Doc);
// Whether Doc has image loads that are not yet delivered.
bool HtLoadingImages(THtDocument* Doc);

// Hit tests: whether E escapes its ancestors' clipping (absolute, fixed or
// running in a container that does not clip); whether a document point lies
// outside E's border box on an axis E clips; E's stacking value; whether E
// matches a lookup by tag ("*": any tag) and style class (text: only without either).
bool HtUnclipped(const TElement* E);
bool HtClipsOut(const TElement* E, float X, float Y);
int32_t HtZIndexOf(const TStyledHTMLNode* E);
bool HtMatchesLookup(TElement* E, const UString& ATag, const UString& AStyleClass);
// Makes the hit bounds of every element of D anew when a layout or restyle
// came after them, and whether they hold. While they do: whether a move
// reaches E's subtree at a point (under it, or on the path to an element
// hovered before the move), and whether the subtree holds a stacking value.
void HtUpdateHitBounds(THtDocument* D);
bool HtHitBoundsValid(const THtDocument* D);
bool HtMoveReaches(const TElement* E, float X, float Y, uint64_t MoveStamp);
bool HtHoldsZIndex(const TElement* E, int32_t ZIndex);
// A stacking value as one bit of a 64-bit mask (values 64 apart share a bit).
inline uint64_t HtZBit(int32_t Z) { return uint64_t(1) << (uint32_t(Z) & 63); }
// How many children of E the current move reaches at the point (E's children
// space); their indices follow E->fMoveListStart in the document's fMoveChildren.
int32_t HtMoveChildren(TElement* E, float X, float Y);
// GetRealLeft and GetRealTop, from the hit bounds while they hold.
rtl::TPointF HtRealOrigin(const TElement* E);
// Publishes the mouse event's members to scripts.
void HtRegisterMouseEvent();
// Publishes the members of elements and documents to scripts.
void HtRegisterScripting();
// A viewport point of the host control in document pixels: divided by the
// scale (1 for a scale of 0 or less), the document offsets taken off.
rtl::TPoint HtViewporttoDocumentPoint(const THtDocument* D, int32_t X, int32_t Y);
// A left or top offset in whole pixels; 0 when auto.
int32_t HtOffsetPx(const TMeasure& M);
// A dragged "group-tag" dropped at (X, Y) on a header cell ungroups that
// cell's table by the tag's "field" and leaves once the input is handled.
void HtDropGroupTag(TElement* E, int32_t X, int32_t Y);
// Removes the nodes from their parents' child lists (each list compacted
// once), without freeing them.
void HtDetachNodes(const std::vector<THtNode*>& Nodes);

// The corner radii of a style for the box R, in pixels (corners 0 top-left,
// 1 top-right, 2 bottom-right, 3 bottom-left; X horizontal, Y vertical).
// Percentages refer to R's width and height; all radii shrink by one factor
// when two on one side would overlap, so arcs never cross.
struct TCornerRadii {
    float X[4] = {0, 0, 0, 0};
    float Y[4] = {0, 0, 0, 0};
    bool Square() const;
    // Every corner has the radii of corner 0.
    bool Same() const;
    float Max() const;
};
TCornerRadii CornerRadii(const TBaseElementStyle* S, const rtl::TRectF& R);
// A side's drawn width in whole pixels: 0 without a visible line style.
int32_t BorderSideWidth(const TBaseElementStyle* S, int32_t Side);

// The blocks of a long flow that can paint into a band of its lines: the
// first block of each line, and the blocks whose painting reaches beyond
// their line (out-of-flow, transformed or shadowed boxes, inline boxes over
// several lines, boxes whose content overflows), with how far they reach.
struct TFlowBandIndex {
    struct TReach {
        THtLineBlock* Block = nullptr;
        int32_t Line = 0;
        float Top = 0, Bottom = 0;  // flow coordinates; unbounded where unknown
    };
    std::vector<THtLineBlock*> LineStarts;  // nil for lines after the last block
    std::vector<float> LineBottoms;         // the lowest bottom of each line and those above it
    std::vector<TReach> Reaches;            // chain order
    std::vector<float> MaxBottom, MinTop;   // segment trees over Reaches
};
// A stretch of a flow's chain: First up to, not including, Stop (nil: the end).
struct TBlockRange {
    THtLineBlock* First = nullptr;
    THtLineBlock* Stop = nullptr;
};
// Where a flow's painting starts in one paint (all its z passes see the
// same origins, clip and matrices): whether its content meets the view, its
// drawing origin, the visible band in the canvas's coordinates and, for a
// long flow, the stretches of its chain that reach into the band.
struct TFlowPaintState {
    uint64_t OriginStamp = 0;  // the paint's (the document's OriginStamp); 0: nothing kept
    bool Shows = false;
    float X = 0, Y = 0;
    bool Band = false, Bisected = false;
    float BandTop = 0, BandBottom = 0;
    std::vector<TBlockRange> Ranges;
    // Made by the walk of pass LaterZ: in chain order, the blocks of the
    // stretches that the later passes are to look at, with whether a box
    // reaches into the band once a pass asked (the same in every pass) and
    // the later passes (HtZBit) the block has anything to do in; LaterPasses
    // joins those of all the blocks.
    struct TLaterBlock {
        THtLineBlock* Block = nullptr;
        int8_t Reaches = -1;  // not asked yet
        uint64_t Passes = ~uint64_t(0);
    };
    bool LaterListed = false;
    int32_t LaterZ = 0;
    uint64_t LaterPasses = 0;
    std::vector<TLaterBlock> Later;
};
// The stretches of F's chain that can paint between Top and Bottom (flow
// coordinates), in chain order; the index is made on first use. False when
// the chain cannot be indexed: then all of it is to be walked.
bool HtBandRanges(TFlow& F, float Top, float Bottom, std::vector<TBlockRange>& Ranges);
// The heights E's positioned descendants paint over, from E's surface top
// (Top above Bottom when there are none); false when they cannot be bounded.
// Made once per layout, when first asked.
bool HtOutOfFlowReach(TElement* E, float& Top, float& Bottom);
// Whether what the element of F's box block B paints meets the heights from
// Top to Bottom (flow coordinates; F's drawing origin set).
bool HtBlockReaches(const TFlow& F, const THtLineBlock* B, float Top, float Bottom);

// Paints the text block B0 of a flow with the pieces after it on its line
// as one string or text layout (for canvases that lay text out), up to Stop
// at most; spaces stay apart under Justified. The run's last block.
THtLineBlock* HtDrawTextRun(TFlow& F, THtLineBlock* B0, THtLineBlock* Stop, int32_t ZIndex, bool Justified);

// In-flow text that neither opens nor closes an inline element: of the
// flags that tell the kinds of line blocks apart it has only trfText. Line
// building takes such blocks, most of a flow's, by a shorter way.
inline bool HtInFlowText(THtTextRunFlags F) {
    constexpr THtTextRunFlags kinds{trfText, trfOutofFlow, trfBlock, trfInlineStart, trfInlineEnd};
    // On the word: comparing the sets compares their word arrays, a call to memcmp.
    return (F.Bits() & kinds.Bits()) == THtTextRunFlags{trfText}.Bits();
}

// The visible band of a flow being painted, in the canvas's coordinates:
// what a text block beside it paints is not seen. Off: every block paints.
struct TPaintBand {
    bool On = false;
    float Top = 0, Bottom = 0;
    // Whether block B of flow F (its drawing origin set) lies above or below the band.
    bool Beside(const TFlow& F, const THtLineBlock* B) const {
        if (!On) return false;
        const float top = F.fY + B->Top;
        return top + B->Height < Top || top > Bottom;
    }
};

// What the blocks of one text share in a paint pass: its selection range,
// the style's tests and the font, worked out at the first block of the text
// the pass meets and kept while the blocks that follow are the same text's.
// Forget() after anything else was painted: it may have recoloured a font
// the text shares.
struct TTextBlockPaint {
    TTextElement* Text = nullptr;  // whose blocks these are; nil: none yet
    THtCanvas* Canvas = nullptr;
    const TSurface* Surface = nullptr;
    bool Paints = false;       // the text shows in the pass
    bool Quiet = false;        // no highlight, spelling marks or selection over the text
    bool SkipsBlank = false;   // Quiet, with a font that neither underlines nor strikes out
    bool FontChecked = false;  // the font was applied, or needs not be, for the text's blocks
    bool Decorated = false;    // the font underlines or strikes out
    bool Ellipsis = false;
    float EllipsisRight = 0;   // how far an ellipsis text may reach
    bool Highlight = false, Shadow = false, Selected = false, Spelling = false, TextMap = false;
    bool Marked = false;       // Selected, Spelling or TextMap: marks follow the characters

    // Whether B is a block of the text being painted that shows nothing in
    // the pass: none of the text's does when it shows nothing at all, and
    // white space (told by its flag; most blocks a pass meets) shows nothing
    // without highlight, selection, spelling marks or decoration.
    bool Skips(const THtLineBlock* B) const { return B->E == Text && (!Paints || BlankSkipped(B)); }
    // Paints the text block B of pass ZIndex, set up anew when it is another text's.
    void Draw(TFlow* F, THtLineBlock* B, int32_t ZIndex);
    // Paints B and the blocks after it in F's chain that are the same
    // text's, up to Stop, where they meet Band; the last of them. The blocks
    // of one text follow each other in the chain: they are walked here,
    // without the tests that tell blocks apart.
    THtLineBlock* DrawText(TFlow* F, THtLineBlock* B, THtLineBlock* Stop, int32_t ZIndex, const TPaintBand& Band);
    void Forget() { Text = nullptr; }

private:
    bool BlankSkipped(const THtLineBlock* B) const { return SkipsBlank && B->Flags.Contains(trfBlank); }
    void Prepare(TFlow* F, THtLineBlock* B, int32_t ZIndex);
    void DrawOne(TFlow* F, THtLineBlock* B, int32_t ZIndex);
};

// E's out-of-flow reach from its children's (HtOutOfFlowReach), theirs being made.
void HtFinishOutOfFlowReach(TElement* E);
// Makes every element's paint mask (fPaintZMask) anew, in one walk, when a
// layout or restyle came after them; whether E's subtree paints anything in
// the pass of ZIndex (true while the masks do not hold; asked of every box
// in every pass, hence inline).
void HtUpdatePaintIndex(THtDocument* D);
inline bool HtPaintsInPass(const TElement* E, int32_t ZIndex) {
    const THtDocument* D = E->Document;
    return !D || D->fPaintZStamp != D->fGeometryStamp || (E->fPaintZMask & HtZBit(ZIndex)) != 0;
}
// The joint matrix of the nearest transformed element of E and its
// ancestors (it includes the scene's root matrix); nil when none is
// transformed. While the origins are frozen, what the walk finds is
// remembered on the way.
const THtMatrix* HtJointMatrix(const TElement* E);

// R moved by (X, Y).
inline rtl::TRectF Moved(const rtl::TRectF& R, float X, float Y) {
    return {R.Left + X, R.Top + Y, R.Right + X, R.Bottom + Y};
}
// Moves the rectangles of E so that the margin box starts at (X, Y).
inline void MoveOuterRect(TStyledHTMLNode* E, float X, float Y) {
    const float dx = X - E->OuterRect.Left, dy = Y - E->OuterRect.Top;
    E->OuterRect = Moved(E->OuterRect, dx, dy);
    E->BorderRect = Moved(E->BorderRect, dx, dy);
}
// The canvas D paints on, or nil without a surface.
inline THtCanvas* CanvasOf(const THtDocument* D) { return D && D->Surface ? D->Surface->G.get() : nullptr; }
// Marks E and its subtree for restyle (counters and page numbers are computed again).
void HtClearStyleCalculated(TElement* E);
// R with each edge rounded to whole pixels.
inline rtl::TRect HtRoundRect(const rtl::TRectF& R) {
    return rtl::TRect{rtl::Round32(R.Left), rtl::Round32(R.Top), rtl::Round32(R.Right), rtl::Round32(R.Bottom)};
}

// Whether Url has a scheme of more than one letter ("http:", "ftp:"; a
// drive letter is no scheme).
bool HtHasScheme(const UString& Url);

// Registers "img", "iframe" and "control".
void RegisterReplacedElementClasses();

}  // namespace qmt
