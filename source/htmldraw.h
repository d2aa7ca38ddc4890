// The rendered tree: elements made by tag through the element-class
// registry, the document that owns them (parse, load and save), and the
// process-wide global object with its style-sheet caches and the base
// script adapter. Layout, style binding, painting and input add their
// sections to htmldraw/ and fill the slots declared here.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>
#include "htcanvas.h"
#include "htmlcss.h"
#include "htmlani.h"
#include "htmlgraph.h"
#include "htmlpars.h"
#include "rtl/component.h"
#include "rtl/object.h"
#include "rtl/stringlist.h"
#include "rtl/streams.h"
#include "rtl/threads.h"
#include "rtl/types.h"
#include "rtl/ustring.h"
#include "rtl/variant.h"

namespace qmt::vcl {
class TScrollBar;
}

namespace qmt {

void htmldraw_Initialization();
void htmldraw_Finalization();

class TElement;
class TTextElement;
class THtDocument;
class THtScriptAdapter;
class TFlow;
struct THtWord;
struct TFlowBandIndex;
struct TFlowPaintState;
struct TTextBlockPaint;
struct THtSiblingCascade;

enum THtChangeOperation : uint8_t {
    hcoContent, hcoSize, hcoStyle, hcoColumnAdded, hcoColumnDeleted, hcoRowAdded, hcoRowDeleted
};
QMT_ENUM_NAMES(THtChangeOperation, "hcoContent", "hcoSize", "hcoStyle", "hcoColumnAdded", "hcoColumnDeleted",
               "hcoRowAdded", "hcoRowDeleted");

enum THtTextFlag : uint8_t {
    tfFontChanged, tfLeftIsBlock, tfRightIsBlock, tfTextPrepared, tfSpaceElement, tfSingleWord, tfNearBlock,
    tfInSelection
};
QMT_ENUM_NAMES(THtTextFlag, "tfFontChanged", "tfLeftIsBlock", "tfRightIsBlock", "tfTextPrepared",
               "tfSpaceElement", "tfSingleWord", "tfNearBlock", "tfInSelection");
using THtTextFlags = rtl::TSet<THtTextFlag>;

enum THitTestArea : uint8_t { htOutside, htBefore, htInside, htAfter };
QMT_ENUM_NAMES(THitTestArea, "htOutside", "htBefore", "htInside", "htAfter");

enum THtSelectHandleStyle : uint8_t { shPlatform, shiOS, shWindows };
QMT_ENUM_NAMES(THtSelectHandleStyle, "shPlatform", "shiOS", "shWindows");

// Which touch handle is being dragged.
enum THtTouchMarkerTracking : uint8_t { tmNone, tmLeft, tmRight };
QMT_ENUM_NAMES(THtTouchMarkerTracking, "tmNone", "tmLeft", "tmRight");

// A pointer to the document's surface field: a new surface object is seen at once.
using PSurface = const std::unique_ptr<TSurface>*;

// The computed style of an element, bound to its element and the document's
// surface; it turns changed values into transitions.
class TElementStyle : public TBaseElementStyle {
public:
    static const TElementStyleClass& StaticClass();
    const TElementStyleClass* ClassType() const override;

    void SetPointers() override;
    // Starts the transitions of the properties changed against Old; how many started.
    virtual int32_t ApplyTransitions();

    // Start one transition each; 1 when an animation was started, else 0.
    int32_t SetFloat(float* Prop, float* OldProp, const UString& PropName, const TFloatSetter& Setter,
                     bool ANeedRecalc, bool AChangeStyle, float AutoValue = 0, float OldAutoValue = 0,
                     bool ANeedDoubleRecalc = false, bool PropAuto = false, bool OldPropAuto = false);
    int32_t SetColor(uint32_t* Prop, uint32_t* OldProp, const UString& PropName, const TColorSetter& Setter,
                     bool ANeedRecalc, bool AChangeStyle);

    // The shared font of the canvas class for the style's text, coloured; not owned.
    THtFont* GetFont();
    // The surface's brush for BGColor with the style's opacity applied.
    THtBrush* CreateBGColorBrush(uint32_t BGColor);

    TSurface* GetSurface() const { return fSurfaceRef ? fSurfaceRef->get() : nullptr; }
    TSurface* Surface() const { return GetSurface(); }
    void SetSurface(PSurface Value) { fSurfaceRef = Value; }
    TElement* GetElement() const;
    void SetElement(TElement* Value);
    TElementStyle* OldStyle() const { return static_cast<TElementStyle*>(Old); }

    PSurface fSurfaceRef = nullptr;

private:
    // The transition of PropName, or a copy of "all" stored under PropName; nil when none.
    TCSSTransition* FindTransition(const UString& PropName);
    int32_t SetMeasure(TMeasure& M, TMeasure& OldM, const UString& PropName, bool ANeedRecalc);
    // The translations, scales and rotations of the transform.
    int32_t ApplyTransformTransitions();
    THtDocument* Doc() const;
};

// Scroll state of an element whose overflow scrolls: the offsets of its
// content and its two scroll bars, children of the document's host control.
class TOverflowData : public rtl::TObject {
public:
    // Makes the bars (hidden) when E's document has a windowed host.
    explicit TOverflowData(TElement* E);
    // Frees the bars the host has not freed already.
    ~TOverflowData() override;
    TOverflowData(const TOverflowData&) = delete;
    TOverflowData& operator=(const TOverflowData&) = delete;

    int32_t HOffset() const { return fHOffset; }
    int32_t VOffset() const { return fVOffset; }
    // Clamps to 0..Max - PageSize of the bar (0 without a bar), moves the
    // bar without its change event and repaints; nothing when unchanged.
    void SetHOffset(int32_t Value);
    void SetVOffset(int32_t Value);
    // The bars' change event: their positions become the offsets, then "scroll".
    void Change(rtl::TObject* Sender);
    // Shows, hides and places the bars over the element's box on the host.
    void Updatepos();

    int32_t fHOffset = 0;
    int32_t fVOffset = 0;
    vcl::TScrollBar* HBar = nullptr;
    vcl::TScrollBar* VBar = nullptr;
    TElement* Element = nullptr;
    bool VVisible = false;
    bool HVisible = false;

private:
    friend class THtDocument;
    friend class TElement;
    // Hears of bars freed by their host.
    std::unique_ptr<rtl::TFreeWatch> fWatch;
    // The document's list of scrolling elements, whose bars follow each paint.
    THtDocument* fListDocument = nullptr;
    TOverflowData* fPrevious = nullptr;
    TOverflowData* fNext = nullptr;
    void Link(THtDocument* D);
    void Unlink();
    void SetBarOffset(vcl::TScrollBar* Bar, int32_t& Offset, int32_t Value);
};

// One unit of inline content in a flow: a run of text, an inline marker or
// the box of a block-level, inline-block or replaced element. The blocks of
// a flow form a doubly linked chain in document order; a block knows the
// flow whose chain holds it, so that freeing it moves the flow's ends.
class THtLineBlock : public THtTextRun {
public:
    ~THtLineBlock() override { RemoveFromFlow(); }
    THtLineBlock* NextBlock() const { return fNextBlock; }
    THtLineBlock* PreviousBlock() const { return fPreviousBlock; }
    // Linking a block to itself fails an assertion.
    void SetNextBlock(THtLineBlock* Value);
    void SetPreviousBlock(THtLineBlock* Value);
    // Unlinks the block from its neighbours and its flow's chain.
    void RemoveFromFlow();
    // Flags := trfBlock for a block-level element (with trfOutofFlow when out of flow), else none.
    void UpdateFlags();
    rtl::TRectF R() const { return rtl::TRectF{Left, Top, Left + Width, Top + Height}; }
    // R in document coordinates.
    rtl::TRectF RealRect() const;
    // Document order across nested flows; nil at the ends.
    THtLineBlock* Next() const;
    THtLineBlock* Previous() const;
    // The deepest last block when the element has an own flow, else this block.
    THtLineBlock* Last() const;
    // Next and Previous, skipping what is not shown.
    THtLineBlock* NextVisible() const;
    THtLineBlock* PreviousVisible() const;
    bool IsLineElement() const;
    // Whether both blocks are on one visual line, also through nested inline-level containers.
    bool SameLine(const THtLineBlock* Block) const;
    // Whether both elements have the same container.
    bool SameBlock(const THtLineBlock* Block) const;
    // The first and last visible block of the block's line.
    THtLineBlock* LineStart() const;
    THtLineBlock* LineEnd() const;
    // The element's block under x (relative to the element's real left).
    THtLineBlock* Nearestto(int32_t x) const;
    // The texts of the blocks from LineStart through LineEnd.
    UString FullLineText() const;
    // The block's characters of its element's node text, and of its display text.
    UString Text() const;
    UString DisplayText() const;
    // A text block whose first character is a letter.
    bool IsLetters() const;
    // A word block: text that is neither space, blank, line break nor hidden.
    bool IsWordBlock() const;
    // The word that holds the block; false for a block that is no word.
    bool GetWord(THtWord& W) const;
    // Selects the word around CharPos, searching to the left and/or right;
    // neighbouring blocks of the line continue the search.
    void SelectWordAt(int32_t CharPos, bool ALeft, bool ARight);
    bool IsLineBreak() const { return Flags.Contains(trfLineBreak); }
    bool IsText() const { return Flags.Contains(trfText); }
    bool InFlow() const { return !Flags.Contains(trfOutofFlow); }
    bool IsInlineMarker() const { return !(Flags * THtTextRunFlags{trfInlineStart, trfInlineEnd}).Empty(); }
    int32_t LastChar() const { return Start + Count - 1; }
    float Descent() const { return Height - Ascent; }
    int32_t VisibleLength() const;
    // The white-space mode that governs breaks around the block.
    TWhiteSpace WhiteSpace() const;
    bool CanBreakBefore() const;
    bool CanBreakAfter() const;
    TFlow* Flow() const { return fFlow; }

    TVAlign VAlign = TVAlign{};  // first: it fills the run's padding
    THtLineBlock* fNextBlock = nullptr;      // not owned
    THtLineBlock* fPreviousBlock = nullptr;  // not owned
    TElement* E = nullptr;                   // not owned
    float Left = 0, Top = 0;
    float Height = 0, Ascent = 0;
    THtTextRun* TextRun = nullptr;  // not owned
    TFlow* fFlow = nullptr;         // the flow whose chain holds the block; not owned
};

// A word of a flow: its first and last block, across inline markers.
struct THtWord {
    THtLineBlock* StartBlock = nullptr;  // not owned
    THtLineBlock* EndBlock = nullptr;    // not owned
    UString Text() const;
    int32_t AbsoluteStart() const;
    int32_t AbsoluteEnd() const;
    bool InSelection() const;
    void Select() const;
};

// The line blocks of one element, in creation order; owned.
class THtLineBlocks : public THtObjectList {
public:
    // The item array comes from the node records' free lists, as the blocks do.
    THtLineBlocks();
    THtLineBlock* GetBlock(int32_t Index) const { return static_cast<THtLineBlock*>(Items(Index)); }
    // A new block of E with E's vertical alignment and flags, appended.
    THtLineBlock* CreateBlock(TElement* E);
    // The block at Index, made when the list is shorter; a reused one keeps its links.
    THtLineBlock* Block(TElement* E, int32_t Index);
    // The first block on line ALine, nil when none.
    THtLineBlock* GetLineBlock(int32_t ALine) const;
};

// One line of a flow.
struct TLineInfo {
    float Y = 0;
    float Height = 0;
    int32_t Width = 0;         // content width, rounded up, trailing spaces excluded
    int32_t LeftOffset = 0;    // before alignment: left floats and indent; after: the content's x
    int32_t RightOffset = 0;   // room taken by right floats
    int32_t TopMargin = 0;     // kept above the content
    int32_t BottomMargin = 0;  // kept below the line
    float Ascent = 0, Descent = 0;    // of the text blocks (after line height: of the line)
    float Leading = 0, Trailing = 0;  // of the other boxes
    THAlign Align = THAlign{};
    TElement* Block = nullptr;  // the block-level element alone on the line; not owned
};
using PLineInfo = TLineInfo*;

// The line builder of one block container: the chain of line blocks of its
// formatting context, their preferred widths, and the lines they are cut into.
class TFlow : public rtl::TObject {
public:
    explicit TFlow(TElement* AContainer = nullptr);
    // Blocks still in the chain lose their links to it.
    ~TFlow() override;
    TFlow(const TFlow&) = delete;
    TFlow& operator=(const TFlow&) = delete;

    // Empties the flow before its owner's box pass.
    void Reset();
    // Appends a block; false when it was dropped as collapsed white space.
    bool AddBlock(THtLineBlock* ABlock);
    // What AddBlock asks of the owner's style and of the style of a block's
    // element: the same for every block of one text, which asks once
    // (AnswersFor) and hands them with each block.
    struct TBlockAnswers {
        bool OwnerKeepsLines = false;  // the owner's white space never breaks a line
        bool BreaksAnywhere = false;   // wrapping break-word text: nothing of it needs to stay unbroken
    };
    TBlockAnswers AnswersFor(const TElement* E) const;
    bool AddBlock(THtLineBlock* ABlock, TBlockAnswers Answers);
    // What AddBlock reads of the flow besides the block itself, and the
    // widths it changes. A text whose blocks are as the last pass left them
    // meets, before them, the state it met then: it takes them in one step
    // (AppendBlocks) and leaves the state it left then.
    struct TWidthState {
        float MinWidth = 0, MaxContentWidth = 0, TempMinWidth = 0, TempMaxWidth = 0, TempFloatLeft = 0;
        uint64_t LastContentFlags = 0;  // of the last content block, when there is one
        bool HasLastBlock = false;
        bool ChainEnds = false;  // no block follows LastBlock
        bool HasLastContent = false;
        TWhiteSpace OwnerWhiteSpace = wsNormal;
        // Bit for bit: a zero's sign or a NaN makes a difference.
        bool operator==(const TWidthState& Other) const;
    };
    TWidthState WidthState() const;
    // Appends Blocks, in order: the blocks that AddBlock kept of a text in
    // the last pass, which AddBlock left with the widths of After.
    void AppendBlocks(THtLineBlock* const* Blocks, int32_t Count, const TWidthState& After);
    // Finishes MinWidth and MaxContentWidth after the last block.
    void UpdateMinMax();
    // Cuts the chain into lines; true when something was placed.
    bool CalcLines();
    void NextLine();
    void UpdateContentRect(const rtl::TRectF& R);
    bool IsLineStart() const { return FirstBlock == nullptr; }
    int32_t LineCount() const { return int32_t(fLines.size()); }
    // Raises "flow line index out of range" outside 0..LineCount-1.
    PLineInfo GetLine(int32_t Index);
    PLineInfo GetCurrentLine() { return GetLine(Line); }
    PLineInfo CurrentLine() { return GetCurrentLine(); }
    // The owner's child on line ALine nearest to x; nil when none is within 10000 pixels.
    TElement* GetLineElement(int32_t ALine, float x);

    // Finishing a line: heights, alignment, directions and the block line.
    bool CalcCurrentLine(THtLineBlock* FirstBox, THtLineBlock* LastBox, int32_t StartX, bool IsLastLine);
    // Adds one block to the height and baseline of ALine.
    void UpdateLineHeight(PLineInfo ALine, THtLineBlock* LB);
    // Neutral and weak blocks from First to Last take the direction before them.
    void ProcessBiDi(THtLineBlock* First, THtLineBlock* Last);

    // The block after B in the chain, nil after LastBlock.
    THtLineBlock* NextInChain(const THtLineBlock* B) const { return B == LastBlock ? nullptr : B->NextBlock(); }

    std::vector<TLineInfo> fLines{1};
    float fTempMinWidth = 0;
    float fTempMaxWidth = 0;
    float fTempFloatLeft = 0;
    float fX = 0;
    float fY = 0;
    float fHeight = 0;
    int32_t Line = 0;
    TElement* Owner = nullptr;  // not owned
    float MaxContentWidth = 0;
    float MinWidth = 0;
    int32_t ContentWidth = 0;
    int32_t StartY = 0;
    THtLineBlock* FirstBlock = nullptr;  // not owned, nor the other block pointers
    THtLineBlock* LastBlock = nullptr;
    THtLineBlock* FirstBlocktoPrint = nullptr;
    THtLineBlock* LastBlocktoPrint = nullptr;
    THtLineBlock* FirstNonPrintedBlock = nullptr;
    rtl::TRectF ContentRect;
    // The last in-flow block that is no inline marker; a block leaving the chain clears it.
    THtLineBlock* fLastContentBlock = nullptr;
    // Where painting finds the lines of a visible band; made by the painter,
    // dropped by any change of the chain or of the lines.
    std::unique_ptr<TFlowBandIndex> fBandIndex;
    // What the first z pass of a paint found at the head of this flow's
    // painting, taken by the later passes of the same paint.
    std::unique_ptr<TFlowPaintState> fPaintState;

private:
    // What building lines asks of the owner: the same answers for every
    // line of one CalcLines, so they are asked once at its start (or at
    // the first line made outside it) instead of at every line.
    struct TOwnerAnswers {
        bool Known = false;
        bool RTL = false;             // direction: rtl
        bool GivenHeight = false;     // its line height is given
        bool RoundHeight = false;     // line heights are rounded to tenths (unscaled)
        bool BlockContainer = false;
        int8_t AlignAttribute = -1;   // an align attribute lines of blocks follow; -1 not asked yet
        THAlign Align = THAlign{};    // its lines' alignment
        float Indent = 0;             // text indent in whole pixels
        float FontSize = 0;           // in fpx
    };
    const TOwnerAnswers& OwnerAnswers();
    // Whether the owner's align attribute sets a line of a block-level box to the left.
    bool AlignAttributeSet();
    TOwnerAnswers fOwnerAnswers;
    // Detaches every block of the chain.
    void Unchain();
    // The computed line height of S, 0 when S gives none. The blocks of a
    // line mostly share a style: the last answer is kept until the next
    // pass, since styles change only between passes. Two answers are kept:
    // the owner's, asked at every line, and the last other.
    float LineHeightOf(const TBaseElementStyle* S);
    // Drops the answers of an earlier pass (the document's layouts and
    // restyles count the passes); the box pass and the lines of one layout share them.
    void ForgetEarlierLineHeights();
    uint64_t fLineHeightPass = 0;
    const TBaseElementStyle* fLineHeightStyle = nullptr;
    float fLineHeight = 0;
    const TBaseElementStyle* fOtherLineHeightStyle = nullptr;
    float fOtherLineHeight = 0;
};

// A child list of elements: owning, not reference-counted.
class TElementList : public THtNodeList {
public:
    TElementList() : THtNodeList(true, false) {}
    TElementList(bool AOwnsObjects, bool AIsRefCounted) : THtNodeList(AOwnsObjects, AIsRefCounted) {}
    TElement* GetElement(int32_t Index) const;
    TElement* Elements(int32_t Index) const { return GetElement(Index); }
};

// The mouse event of a document, handed to scripts.
class THtMouseEvent : public rtl::TObject {
    QMT_DECLARE_CLASS(THtMouseEvent)
public:
    void StopPropagation() { fStopped = true; }
    bool Stopped() const { return fStopped; }
    void Reset() { fStopped = false; }

    int32_t Button = 0;
    int32_t PageX = 0;
    int32_t ClientX = 0;
    int32_t PageY = 0;
    int32_t ClientY = 0;
    TElement* Target = nullptr;
    bool fStopped = false;
    rtl::TShiftState Shift;
};

// The document's selection: two ends, each an element and a position.
class TDocSelection : public rtl::TObject {
public:
    explicit TDocSelection(THtDocument* ADocument) : fDocument(ADocument) {}
    TElement* StartElement() const { return fStartElement; }
    TElement* EndElement() const { return fEndElement; }
    // Setting an end updates the cell mode.
    void SetStartElement(TElement* Value);
    void SetEndElement(TElement* Value);
    void SetStartElement(TElement* E, int32_t Pos) {
        StartPos = Pos;
        SetStartElement(E);
    }
    void SetEndElement(TElement* E, int32_t Pos) {
        EndPos = Pos;
        SetEndElement(E);
    }
    bool IsEmpty() const { return !fStartElement || !fEndElement; }
    // No end, or both at one place; a single cell in cell mode is a selection.
    bool Empty() const;
    void Clear();
    void SelectAll();
    // Swaps the ends.
    void Invert();
    // The end lies before the start in document order.
    bool Inverted() const;
    // The ends in document order.
    TElement* RealStartElement() const;
    TElement* RealEndElement() const;
    int32_t RealStartPos() const;
    int32_t RealEndPos() const;
    // Whether E lies between the ends.
    bool InSelection(const TElement* E) const;
    // In the selection, or (not for text) holding one of its ends.
    bool PartiallyInSelection(const TElement* E) const;
    // Whether the whole of E is selected.
    bool FullSelected(const TElement* E) const;
    // Cell mode: whether a cell belongs to a selected table, not one nested in it.
    bool IsTopSelectedCell(const TElement* E) const;
    TElement* FirstCell() const;
    TElement* LastCell() const;
    // The last element with something selected.
    TElement* LastSelected() const;
    // The nearest element holding both ends; the document when none does.
    TElement* TopElement() const;
    // Single-table cell mode: the rows and columns of the selected rectangle, else 0.
    int32_t SelectedRows() const;
    int32_t SelectedCols() const;
    // Distinct font families of the selected texts.
    int32_t SelectedFontCount() const;
    // Characters from start to end as laid out.
    int32_t VisibleLength() const;
    // Whether the document point x, y hits a touch handle; Left tells which one.
    bool AtPoint(int32_t x, int32_t y, bool& Left) const;
    // Moves the ends onto elements that make line boxes.
    void ShrinktoText();
    // Keeps the ends as document offsets, to survive a relayout or an edit.
    void SaveSelection();
    void RestoreSelection();
    void UpdateSelection();
    // Replaces the selected characters when both ends lie in one text element.
    void SetText(const UString& Value);
    UString GetText() const;
    UString Text() const { return GetText(); }

    // Ends as character offsets of the whole document.
    int32_t GetAbsoluteStart() const;
    void SetAbsoluteStart(int32_t Value);
    int32_t GetAbsoluteEnd() const;
    void SetAbsoluteEnd(int32_t Value);
    int32_t AbsoluteStart() const { return GetAbsoluteStart(); }
    int32_t AbsoluteEnd() const { return GetAbsoluteEnd(); }
    bool GetAllSelected() const;
    bool AllSelected() const { return GetAllSelected(); }

    int32_t fSavedStart = -1;
    int32_t fSavedEnd = -1;
    TElement* fStartElement = nullptr;
    TElement* fEndElement = nullptr;
    THtDocument* fDocument = nullptr;
    int32_t StartPos = 0;
    int32_t EndPos = 0;
    bool CellMode = false;
    bool SingleTable = false;
    rtl::TPointF LeftPoint;
    rtl::TPointF RightPoint;

private:
    // Cell mode from the table grid when both ends are set: takes the ends to
    // their cells and switches cell mode on or keeps it. False when the grid
    // leaves the decision to the plain rule (no cell mode between non-cells).
    bool UpdateCellMode();
    // Single-table cell mode: whether X lies in the rectangle of cells between the corners.
    bool InCellRectangle(const TElement* X) const;
};

// --- Element

class TElement : public TStyledHTMLNode {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    // An element is born needing a layout, and nothing clears that: the
    // document's layout needs no walk of its own to flag every element.
    TElement() { Flags.Include(efNeedRecalc); }
    ~TElement() override;
    // CreateStyle dispatches to the subclass here.
    void AfterConstruction() override;

    // Replaced operations of the styled node.
    THtNodeList* GetNodes() override;
    void SetParent(THtNode* Value) override;
    void CallScriptFunction(rtl::TObject* Func) override;
    int32_t ScriptCompare(rtl::TObject* Func, THtNode* Node) override;
    const THtmlNodeClass* GetElementClass(const UString& Tag, THtmlNode* ARoot) override;
    void SetInnerHTML(const UString& s) override;
    void SetOuterHTML(const UString& s) override;
    void SetSelfStyle(const UString& s) override;
    void SetInnerText(const UString& s) override;
    THtmlNode* AddChild(const THtmlNodeClass* ElementClass) override;
    void ParseAttributes(THtmlParser& HP) override;
    THtmlNode* AddHTML(const UString& HTML) override;
    const TElementStyleClass* GetStyleClass() const override;
    // Remembered while the document's origins are frozen (THtFrozenOrigins).
    float GetRealLeft() const override;
    float GetRealTop() const override;
    float GetSurfaceLeft() const override;
    float GetSurfaceTop() const override;
    void ResetStyle() override;
    void SetContainer() override;
    UString GetCSSContent(const UString& Value) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void StyleChanged() override;
    rtl::TRectF Rects(int32_t Line) const override;
    int32_t StartLine() const override;
    int32_t EndLine() const override;

    // New virtual operations, in slot order. Those that later sections
    // specify do nothing here.
    virtual int32_t GetScrollLeft() const;
    virtual int32_t GetScrollTop() const;
    virtual void SetScrollLeft(int32_t Value);
    virtual void SetScrollTop(int32_t Value);
    // The border-box point a transform turns about, on the surface.
    virtual void GetTransformOrigin(float& X, float& Y);
    // Maps a document point into the children's space through the inverse of M.
    virtual void TranslatePointtoChildren(rtl::TPointF& P);
    virtual bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
        (void)W;
        (void)H;
        KeepAspect = false;
        return false;
    }
    virtual void DrawInnerElements(TFlow* Flow, int32_t ZIndex);
    // Where the content of F, the element's own flow, paints in this paint (DrawInnerElements).
    void FindFlowPaint(TFlow& F, TFlowPaintState& S);
    virtual void DrawInline(TFlow* Flow, int32_t ZIndex);
    virtual void DrawTable(TFlow* Flow, int32_t ZIndex) {
        (void)Flow;
        (void)ZIndex;
    }
    virtual void FillBackground();
    virtual void BeforeDocumentPaint() {}
    virtual void CalcContentMinMax();
    // Paints one block of the element; the painter of Flow's owner calls it
    // with its drawing origin in Flow->fX, fY.
    // Here: a box draws itself when one of its blocks is reached, an inline element at its first.
    virtual void DrawLineBlock(TFlow* Flow, THtLineBlock* LB, int32_t ZIndex);
    virtual void ChangeNotification(TElement* E, THtChangeOperation Operation, int32_t Param);
    virtual void CanvasClassChanged();
    virtual void RunEvent(const UString& Event, rtl::TShiftState Shift);
    virtual void RunImmediateEvent(const UString& Event);
    virtual int32_t AbsolutePositionDelta() const { return 0; }
    virtual void DrawBlock(TFlow* Flow, int32_t ZIndex);
    // Resets the element's sizes and builds its line blocks into Flow.
    virtual void CalcBoxes(TFlow* Flow);
    virtual void CalcTableColumns() {}
    virtual void BeforeCalcLayout();
    // What BeforeCalcLayout does to each element it reaches, to this one alone.
    void ResetForLayout();
    // BeforeCalcLayout after the document's box pass: the subtrees that pass
    // reset whole (fLayoutResetPass) are not walked again.
    void ResetNotBoxedForLayout();
    // Lays the element out; true when something was placed.
    virtual bool CalcLayout();
    // Styles the element and its subtree against the document's sheet;
    // true when a style changed in a way that needs repainting.
    virtual bool CalcStyle(TCSSStyleSheet* Styles);
    virtual void DrawBorder();
    virtual void Draw(TFlow* Flow, int32_t ZIndex);
    virtual bool InView();
    virtual int32_t LastChar() const { return 0; }
    // Whether the point hits the element or (unless SelfOnly) a non-text
    // descendant; Outside: the point lies outside a clipping ancestor.
    virtual bool HitTest(float X, float Y, bool SelfOnly, bool Outside);
    virtual void CalcElementHeight();
    virtual void UpdateVAlign();
    // Form elements take presses here.
    virtual void DoMouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, rtl::TShiftState Shift) {
        (void)X;
        (void)Y;
        (void)Down;
        (void)Ignore;
        (void)Shift;
    }
    // One pass of a move over the subtree; true when the element is hovered in it.
    virtual bool MouseMove(int32_t X, int32_t Y, rtl::TShiftState State, bool Handled, int32_t ZIndex,
                           bool Outside);
    // One pass of a press (Down) or release over the subtree.
    virtual void MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, rtl::TShiftState Shift,
                           bool Outside);
    virtual void EndDrag(int32_t X, int32_t Y);
    virtual void BeginSizing(bool Horizontal, bool Vertical, float X, float Y);
    // The interactive size as inline CSS.
    virtual void ApplyUserSize();
    virtual rtl::TPointF CharPoint(int32_t CharIndex, bool AfterPrevious);
    virtual THtLineBlock* FirstRun() const;
    virtual THtLineBlock* LastRun() const;
    virtual void Focus() {}
    // A touch or sizing handle centred at X, Y.
    void DrawBall(float X, float Y, int32_t Size, uint32_t Color, THtSelectHandleStyle HandleStyle);
    // The first word of the element's own flow (letters only).
    virtual bool GetFirstWord(THtWord& W);
    // While the document serialises its selection, only what it touches.
    void FastInnerHTML(TFastString& FS) override;
    // The selected part of the children.
    void FastSelectedHTML(TFastString& FS);
    // Runs once the style of the element and its children is computed.
    virtual void StyleFinished() {}

    // Child list and parent.
    TElementList* GetElements() { return static_cast<TElementList*>(GetNodes()); }
    TElementList* Elements() { return GetElements(); }
    // The child at Index of the child list.
    TElement* _E(int32_t Index) const;
    TElement* GetParentElement() const { return dynamic_cast<TElement*>(fParent); }
    TElement* ParentElement() const { return GetParentElement(); }
    void SetParentElement(TElement* Value) { SetParent(Value); }
    TElementStyle* GetStyle() const { return static_cast<TElementStyle*>(fStyle); }
    TElementStyle* Style() const { return GetStyle(); }
    // Takes the style over; a shared style (text nodes) stays its owner's.
    void SetStyle(TBaseElementStyle* Value, bool Shared = false);
    bool StyleShared() const { return fStyleShared; }
    bool GetStyleCalculated() const { return Flags.Contains(efStyleCalculated); }
    bool StyleCalculated() const { return GetStyleCalculated(); }
    void SetStyleCalculated(bool Value);
    void CheckSelfFlow();
    int32_t ScrollLeft() const { return GetScrollLeft(); }
    int32_t ScrollTop() const { return GetScrollTop(); }

    // Navigation; nil at the ends.
    TElement* Next() const;
    TElement* Previous() const;
    TElement* NextElement() const;
    TElement* PreviousElement() const;
    TElement* NextVisibleElement() const;
    TElement* NextNonEmptySibling() const;
    TElement* PreviousNonEmptySibling() const;
    bool IsLineElement() const;
    TElement* NextLineElement() const;
    TElement* PreviousLineElement() const;

    // Words of the element's own flow; false when none is left.
    bool GetNextSiblingWord(THtWord& W, bool LettersOnly);
    // Marks the misspelt words of the own flow through the document's OnSpellCheck.
    void ProcessSpellcheck();

    // Insertion. E may come from another parent; raises "Element not found"
    // for a reference element that is not a child, and refuses E when it is
    // this element or one of its ancestors.
    TElement* Add(TElement* E);
    TElement* InsertAfter(TElement* EAfter, TElement* E);
    TElement* InsertBefore(TElement* EBefore, TElement* E);

    // Hit testing and mouse input; points in document pixels.
    THitTestArea HitTestEx(int32_t X, int32_t Y);
    // The line block under the point of the topmost element matching ATag
    // ("*": any tag) and/or AStyleClass; Res stays nil when none.
    void GetLineBlockAt(float X, float Y, const UString& ATag, const UString& AStyleClass, THtLineBlock*& Res,
                        bool Outside);
    THtLineBlock* GetNearestLineBlockAt(float X, float Y);
    void MouseWheel(rtl::TShiftState Shift, int32_t WheelDelta, const rtl::TPoint& MousePos);
    void BeginDrag(int32_t X, int32_t Y);
    void EndSizing();
    // Reorders the dragged element inside its "sortable" container.
    void ProcessSortable(int32_t X, int32_t Y);

    // Scripts and events.
    void AddEventListener(const UString& Event, rtl::TObject* AHandler);
    rtl::TStringList* EventListeners() const { return fEventListeners.get(); }

    // Coordinates.
    rtl::TPoint AbsolutePosition() const;
    rtl::TPoint ClienttoDocument(const rtl::TPoint& P) const;
    rtl::TPoint ClientToDestCanvas(const rtl::TPoint& P) const;
    bool IsFixed() const;

    // Character offsets.
    int32_t AbsoluteLinePosition() const;
    int32_t AbsoluteTagIndex() const;

    void SetTextFlag(THtTextFlag TextFlag, bool Value, bool RecursiveUp, bool RecursiveDown,
                     const TStyledHTMLNode* StopElement);
    void DeleteAllAnimations();
    // The value a running animation of Prop ends at; Null when none runs.
    rtl::Variant GetTargetValueforProperty(const void* Prop) const;
    // Whether an animation runs on Prop, or a float animation calls Setter.
    bool HasAnimationsOnProperty(const void* Prop, const TFloatSetter& Setter) const;

    // Layout: boxes and sizes.
    bool QuirksMode() const override;
    // The deltas of the styled node, which a layout pass asks many times per
    // box: kept by the box step for the rest of its pass (the style's lengths
    // do not change within one). Lengths in percent follow the container's
    // width and are read again, as is the scroll bar; outside a pass, and for
    // a box the pass has not reached, the style answers.
    int32_t InnerDeltaX() const;
    int32_t InnerDeltaY() const;
    int32_t OuterDeltaX() const;
    int32_t OuterDeltaY() const;
    void KeepBoxDeltas();
    bool BoxDeltasKept() const;
    // From the sides kept with the deltas.
    void CalcRects() override;
    void CalcInlineBoxes(TFlow* Flow);
    void CalcBlockBoxes(TFlow* Flow);
    void CalcBlockSizes(int32_t OuterDelta);
    void CalcMinMax();
    // True when the width (height) is definite.
    bool CalcInnerWidth(int32_t OuterDelta);
    bool CalcInnerHeight();
    // Margin collapsing and positioning.
    int32_t CollapseTopMargin(TFlow* Flow);
    int32_t CollapseBottomMargin(TFlow* Flow);
    // Places the box from its first line block; Flow is nil outside line building.
    void CalcPosition(TFlow* Flow);
    void UpdateOutOfFlowPosition();
    void UpdateDocumentSize();
    int32_t GetParentCanvasLeft() const;
    int32_t GetParentCanvasTop() const;
    // Paged output: the page bottom in surface coordinates; whether this is the element's first page.
    float PageBottom() const;
    bool IsFirstPage() const;
    // The origin worked out from the container's; fRealLeft and fRealTop keep
    // it for the document's OriginStamp.
    float RealLeftOf() const;
    float RealTopOf() const;
    // A layout pass reads these of every element; they follow the styled
    // node's layout fields, the cold ones come after them.
    THtDocument* Document = nullptr;
    std::unique_ptr<TFlow> SelfFlow;
    THtLineBlocks LineBlocks;
    float MinWidth = 0, MaxWidth = 0;
    float MinContentWidth = 0, MaxContentWidth = 0;
    float MinHeight = 0, MaxHeight = 0;
    // What KeepBoxDeltas kept, at the document's geometry stamp fKeptDeltasStamp (0: nothing).
    int32_t KeptInnerDeltaX() const;  // the kept padding with today's scroll bar
    int64_t fKeptPaddingX = 0;
    int32_t fKeptInnerDeltaY = 0, fKeptOuterDeltaX = 0, fKeptOuterDeltaY = 0;
    uint64_t fKeptDeltasStamp = 0;
    THtBoxSides fKeptSides;
    // The container's size flags when the box step made the box's own.
    TCSSSizeFlags fBoxStepContainerFlags;
    // The document's box pass (fBoxPass) that reset this element and all it
    // shows for layout, as its box step ended.
    uint64_t fLayoutResetPass = 0;
    std::unique_ptr<THtMatrix> M;
    std::unique_ptr<THtMatrix> MJoint;
    std::unique_ptr<TOverflowData> fOverflow;
    // While the element's own lines are laid out (THtPinnedOrigin) nothing
    // moves it or its containers and no style changes: its origin, the
    // origin of its content, the document extents that boxes inside it
    // reach (HtDocumentExtentsThrough) and the text-align it inherits
    // (HtSetAlign) are worked out once.
    int32_t fOriginPins = 0;
    float fPinnedLeft = 0, fPinnedTop = 0;
    float fPinnedContentLeft = 0, fPinnedContentTop = 0;
    uint8_t fPinnedExtents = 0;
    THAlign fPinnedAlign = thStart;
    // The element's transform into M; false for a zero scale.
    bool CalcTransformMatrix();

    // Painting. Paths are new objects of the canvas class's path class.
    std::unique_ptr<THtPath> CreateBackgroundRegion(const rtl::TRectF& R, bool ForClip);
    std::unique_ptr<THtPath> CreateBorderPath(const rtl::TRectF& R);
    void FillBackgroundImage(const rtl::TRectF& R, TElementStyle* AStyle, bool Old);
    void DrawShadow();
    void BlurBackground();
    // Applies M on the canvas (state saved); false when the element is not to be painted.
    bool ApplyTransform();
    void ResetTransform();
    void GetParentJointMatrix();
    // R (surface coordinates) through the nearest joint matrix against the surface.
    bool RectInView(const rtl::TRectF& R);
    void DrawListItemMark();
    void DrawLinks();
    void DrawAnchor();
    // Whether a running element appears on the document's current page.
    bool CheckPage() const;
    // The designer frame: the box (its preview while a handle is dragged),
    // the selection with its handles, the grid line.
    rtl::TRect GetDesignerRect() const;
    void DrawDesignerSelection();
    void DrawDesignerBorder();
    // Whether the element is a table cell in the column its table has selected; tables answer.
    virtual bool InSelectedColumn() const { return false; }
    // An "orientation" attribute of "portrait" or "landscape" turns the pages after this one.
    void CheckOrientation();
    // Makes the overflow data on the first layout that scrolls and takes the
    // bars' ranges from the layout.
    void CalcOverflow();
    // Width of the shown vertical scroll bar, else 0.
    int32_t VScrollBarWidth() const override;
    // Scrolls vertically so that the descendant E shows.
    void ScrollIntoView(const TElement* E);

    TElementPosition fDragPosition = epStatic;
    // What mouse moves may skip: the union of the subtree's boxes in document
    // pixels (or none when it cannot be bounded) and its stacking values, as
    // bits; valid while the document's geometry stamp is the one they were made at.
    rtl::TRectF fHitBounds;
    uint64_t fHitZMask = 0;
    bool fHitUnbounded = false;
    // GetRealLeft and GetRealTop as of the hit bounds; not kept (fHitOriginKept
    // false) below a fixed, running, scrolled or dragged element.
    float fHitOriginX = 0, fHitOriginY = 0;
    bool fHitOriginKept = false;
    // The stacking values the subtree paints in (its own, its descendants' and
    // its pseudo-elements'), as the same bits; valid for the document's fPaintZStamp.
    uint64_t fPaintZMask = 0;
    // HtOutOfFlowReach, made at the document's geometry stamp fOutOfFlowReachStamp.
    float fOutOfFlowReachTop = 0, fOutOfFlowReachBottom = 0;
    bool fOutOfFlowReachBounded = false;
    uint64_t fOutOfFlowReachStamp = 0;
    // The move during which the element lies on the path to a hovered element.
    uint64_t fHoverPathMove = 0;
    // The children a move reaches at the point fMoveListX, fMoveListY: fMoveListCount
    // indices from fMoveListStart in the document's list of the move fMoveListMove.
    uint64_t fMoveListMove = 0;
    int32_t fMoveListStart = 0, fMoveListCount = 0;
    float fMoveListX = 0, fMoveListY = 0;
    // The last full hit test of the current move (fHitMemoMove), by point and clipping.
    uint64_t fHitMemoMove = 0;
    float fHitMemoX = 0, fHitMemoY = 0;
    bool fHitMemoOutside = false, fHitMemo = false;
    // RealLeftOf and RealTopOf as of the stamps.
    mutable float fRealLeft = 0, fRealTop = 0;
    mutable uint64_t fRealLeftStamp = 0, fRealTopStamp = 0;
    std::unique_ptr<rtl::TStringList> fEventListeners;
    // Replaces MJoint (nil drops it), telling the document when it changes.
    void SetJointMatrix(THtMatrix* Value);
    // The nearest joint matrix of the element and its ancestors, remembered
    // for the document's OriginStamp and joint matrix count.
    mutable const THtMatrix* fNearestJoint = nullptr;
    mutable uint64_t fNearestJointStamp = 0, fNearestJointCount = 0;

protected:
    // Detaches E from its parent and takes the style it shares, as the
    // three insertions do; refuses this element and its ancestors.
    void PrepareInsert(TElement* E);
    // The halves of CalcStyle around the children: the element's own style
    // (true in Visit when its children are to be restyled, in Finish when
    // FinishStyle is to run after them) and what follows the children.
    // Sibling, when given, holds the declarations of the sibling the walk
    // styled last and takes this element's.
    bool StyleSelf(TCSSStyleSheet* Styles, TCSSAncestorFilter* Ancestors, THtSiblingCascade* Sibling, bool& Visit,
                   bool& Finish);
    // Every rule matches this element as it matched the one Sibling keeps,
    // styled earlier under the same parent.
    bool MatchesAsSibling(THtSiblingCascade& Sibling, const TCSSStyleSheet* Styles) const;
    void FinishStyle();
    void ProcessSelfStyle();
    // A before or after pseudo-element from its declarations L.
    void ProcessPseudo(TStyledHTMLNode*& Slot, TCSSWeightList* L, TCSSStyleSheet* Styles);
    void SetTreePseudoClasses();
    void FinishInsert(TElement* E);
    // New markup s for the content (or, Outer, the element itself): drops the
    // user size and the processed own style, restyles and marks the layout.
    void ReplaceMarkup(const UString& s, bool Outer);
    // A key between Low and High (High < Low: nothing follows, Low + 1).
    static int64_t KeyBetween(int64_t Low, int64_t High);

    bool fStyleShared = false;
};

// Text nodes and line breaks: no own style, their parent's is shared. The
// display text (the node text after text-transform, of the same length) is
// cut into runs by the canvas class and measured once; the box pass turns
// the visible runs into line blocks of the container's flow.
class TTextElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TTextElement();
    ~TTextElement() override;

    void SetParent(THtNode* Value) override;
    void SetContent(const UString& Value) override;
    void CreateStyle() override {}
    float GetSurfaceLeft() const override;
    float GetSurfaceTop() const override;
    void SetContainer() override {}
    bool IsText() const override { return true; }
    void CanvasClassChanged() override;
    void CalcBoxes(TFlow* Flow) override;
    // True when the element has a block.
    bool CalcLayout() override;
    bool CalcStyle(TCSSStyleSheet* Styles) override;

    // Looks the font up when needed and colours it; true when it was looked up.
    bool ApplyFont();
    // Display text, runs and (with a font) their widths.
    void PrepareText();
    void PrepareRuns();
    void CalcRunWidths();
    void CalcRuns();
    void CalcNormal(TFlow* Flow);
    // Splits LB so that its first part is at most Offset wide; the new block
    // holding the rest, or LB itself when no prefix of one character or more fits.
    THtLineBlock* SplitBlock(THtLineBlock* LB, float Offset);
    // Width of Alength characters of s from the 1-based AFirstChar (-1: to the end).
    float TextWidth(const UString& s, int32_t AFirstChar, int32_t Alength) const;
    float LineHeight() const;

    // Called by the style pass of the shared style.
    void StyleText();
    const UString& Template() const { return fTemplate; }
    void SetTemplate(const UString& Value) { fTemplate = Value; }
    // The display text.
    const UString& GetText() const { return Text; }
    TWhiteSpace GetWhiteSpace() const;
    TWhiteSpace WhiteSpace() const { return GetWhiteSpace(); }

    // Character geometry, in document coordinates.
    rtl::TPointF CharPoint(int32_t CharIndex, bool AfterPrevious) override;
    // The character boundary in LB nearest to X, within LB's characters.
    int32_t NearestSpace(int32_t X, const THtLineBlock* LB) const;
    // The character under a point; 0 when no line holds it.
    int32_t CharAtPoint(int32_t X, int32_t Y) const;
    // The line under a point, relative to StartLine; -1 when none.
    int32_t LineAt(int32_t X, int32_t Y) const;
    rtl::TRectF Rects(int32_t Line) const override;
    THtLineBlock* CharBlock(int32_t CharIndex) const;
    int32_t CharBlockIndex(int32_t CharIndex) const;
    int32_t FirstChar() const;
    int32_t LastChar() const override;
    int32_t LastVisibleChar() const;
    THtLineBlock* FirstRun() const override;
    THtLineBlock* LastRun() const override;
    int32_t VisibleLength() const;
    UString VisibleText() const;
    int32_t AbsolutePositionDelta() const override { return VisibleLength(); }
    int32_t VisualPostoCharPos(int32_t n) const;
    int32_t AbsoluteCharPosition(int32_t CharIndex) const;
    bool IsLineStart() const;
    bool IsLineEnd() const;
    TTextElement* NextTextElement() const;
    TTextElement* PreviousTextElement() const;
    bool IsNext(const TTextElement* TE) const;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;
    bool Visible() const override;

    // Selection.
    void GetSelectionRange();
    void BeforeDocumentPaint() override;
    UString SelectedText();
    UString SelectedHTMLText();
    // The selected HTML text encoded, "<br/>" for a line break; nothing outside the selection.
    void WriteSelectedHTML(TFastString& FS);
    void SelectWordAt(int32_t CharPos);
    UString GetWordAt(int32_t CharPos) const;
    void ReplaceWordAt(int32_t CharPos, const UString& NewWord);
    void IgnoreWordAt(int32_t CharPos) { (void)CharPos; }
    void SelectPara();

    // Content.
    void SetAndPrepareContent(const UString& s);
    UString GetInnerText() override;
    // The visible text once the text is prepared, the node text before.
    UString GetRawInnerText() override;
    void FastInnerHTML(TFastString& FS) override;

    // Painting of one block.
    void DrawLineBlock(TFlow* Flow, THtLineBlock* LB, int32_t ZIndex) override;
    // What the text's blocks share in pass ZIndex, into P (efDrawn and the
    // selection range on the way); false when the text shows nothing in it.
    bool PrepareBlockPaint(TTextBlockPaint& P, int32_t ZIndex);
    // One block with what PrepareBlockPaint found.
    void DrawLineBlock(TTextBlockPaint& P, TFlow* Flow, THtLineBlock* LB);
    // Draws LB at R; Chars are its characters.
    void DT(const TTextBlockPaint& P, THtLineBlock* LB, TFlow* Flow, rtl::TRectF R, UStringView Chars);
    void DrawHighlight(THtLineBlock* LB, const rtl::TRectF& R, TFlow* Flow);
    void DrawSelection(THtLineBlock* LB, TFlow* Flow, bool DrawText, const rtl::TRectF& P, const rtl::TRectF& R);
    void DrawSelectionPoint(const rtl::TRectF& R, bool IsStart, bool Tracking);
    void DrawMagnifier(const rtl::TRectF& R);
    void DrawSpellChecking(THtLineBlock* LB, const rtl::TRectF& R, float H);

    UString fTemplate;
    UString Text;
    std::unique_ptr<THtTextRuns> Runs;
    int32_t FirstVisibleRun = 0, LastVisibleRun = -1;
    THtFont* Font = nullptr;  // the canvas class's, not owned
    THtTextFlags TextFlags;
    bool Empty = true;
    int32_t SelStart = 0, SelEnd = 0;

private:
    // The node text through the document's OnGetParam when the text has a template.
    bool AskTemplate(UString& Answer) const;
    void ApplyTextTransform();
    // tfLeftIsBlock, tfRightIsBlock and tfNearBlock from the text's neighbours.
    void SetBlockNeighbours();
    // What CalcRuns last sized the runs for: the same again leaves them as they are.
    struct TRunSizing {
        bool Valid = false;
        TWhiteSpace WhiteSpace = wsNormal;
        bool LeftIsBlock = false, RightIsBlock = false;
        float Space = 0;
        bool operator==(const TRunSizing&) const = default;
    };
    TRunSizing fRunSizing;
    // What the last CalcNormal made its blocks of and how the flow took
    // them: with the same runs, the same answers and the flow in the same
    // state, the blocks come out the same and go into the flow as a whole.
    struct TBlocksMade {
        bool Valid = false;    // nothing the blocks are made of changed since
        bool AllKept = false;  // the flow kept every block as it was made
        TWhiteSpace WhiteSpace = wsNormal, StyleWhiteSpace = wsNormal;
        TCSSWordWrap WordWrap = wwNormal;
        TVAlign VAlign = vaBaseLine;
        bool LineBreak = false;
        float Height = 0, Ascent = 0;
        TFlow::TWidthState Before, After;
        int32_t Blocks = -1;  // how many it made; -1 once one is split
    };
    TBlocksMade fBlocksMade;
    // One flag of this text, as SetTextFlag sets it on the element alone.
    void SetOwnTextFlag(THtTextFlag Flag, bool Value);

    TCSSTextTransform fTransform = cttNone;  // the one the display text was made with
};

// --- Script adapter

class THtScriptAdapterClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtScriptAdapter* Create() const;
};

// What a document has for scripts unless the host installs a richer class:
// "form." scripts call a published method of the host's form.
class THtScriptAdapter : public rtl::TObject {
public:
    static const THtScriptAdapterClass& StaticClass();
    const THtScriptAdapterClass* ClassType() const override;

    virtual void AddScript(const UString& Script, const UString& ScriptType) {
        (void)Script;
        (void)ScriptType;
    }
    virtual void Compile() {}
    virtual void Clear() {}
    virtual void OnLoad(THtDocument* ADocument) { (void)ADocument; }
    virtual void Run(TElement* Element, const UString& Event, const UString& Script);
    virtual void RegisterObject(const UString& Name, rtl::TObject* Value) {
        (void)Name;
        (void)Value;
    }
    virtual rtl::Variant RunFunction(TElement* Element, rtl::TObject* Func, std::span<const rtl::Variant> Params);
};

// --- Document

using TGetUrlEvent = std::function<UString(THtDocument* Sender, const UString& Url, TElement* Element)>;
using TGetImageEvent =
    std::function<std::vector<uint8_t>(THtDocument* Sender, const UString& Url, TElement* Element)>;
using TGetImageObject = std::function<THtImage*(THtDocument* Sender, const UString& Url, TElement* Element)>;
using TElementNotifyEvent = std::function<void(TElement* Sender)>;
using TNotifyEvent = std::function<void(rtl::TObject* Sender)>;
using TAniNotifyEvent = std::function<void(THtDocument* Sender, rtl::TObject* AAnimation)>;
using THtDragEndEvent = std::function<void(TElement* Element, const rtl::TPoint& Point)>;
using THtTableColumnMoveEvent = std::function<void(TElement* Table, int32_t OldIndex, int32_t NewIndex)>;
using TSpellCheckEvent = std::function<bool(TElement* Element, const UString& Word)>;
using TAfterControlCreated = std::function<void(TElement* AElement, rtl::TObject* AControl)>;
using TNewPageEvent = std::function<void(THtDocument* Sender, int32_t Page)>;
using TAfterImageLoadedEvent = std::function<void(THtImage* Sender)>;
using THtColorConversionProc = std::function<void(uint32_t& Color)>;
using THtGetParamEvent = std::function<UString(TElement* Element, const UString& Param)>;
// Supplies the control of a "control" element (the element owns what it gives).
using THtCreateControlEvent = std::function<void(TElement* Sender, vcl::TControl*& AControl)>;

// One queued element event; a deleted element leaves its entry without element.
struct THtElementEvent {
    TElement* Element = nullptr;
    UString Event;
    rtl::TShiftState Shift;
};

// The document's host control: a pointer that turns nil when the control is
// freed first, so that the document never reaches a freed host.
class THtHostControl {
public:
    THtHostControl() = default;
    THtHostControl(const THtHostControl&) = delete;
    THtHostControl& operator=(const THtHostControl&) = delete;
    ~THtHostControl();
    THtHostControl& operator=(vcl::TControl* AControl);
    operator vcl::TControl*() const { return FControl; }
    vcl::TControl* operator->() const { return FControl; }
    vcl::TControl* get() const { return FControl; }

private:
    vcl::TControl* FControl = nullptr;
    std::unique_ptr<rtl::TFreeWatch> FLink;  // told when the control goes
};

class THtDocumentClass : public THtmlNodeClass {
public:
    using THtmlNodeClass::THtmlNodeClass;
    THtmlNode* Create() const override;
    virtual THtDocument* Create(const THtCanvasClass* ACanvasClass) const;
};

class THtDocument : public TElement {
public:
    static const THtDocumentClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    // Raises "No canvas class provided to HTML document" when neither the
    // argument nor HtDefaultCanvasClass names one.
    explicit THtDocument(const THtCanvasClass* ACanvasClass = nullptr);
    ~THtDocument() override;
    void AfterConstruction() override;

    // New virtual operations, in slot order.
    virtual void Parse(const UString& HTML, THtmlEncoding AEncoding, int32_t ACodePage);
    // Text already in memory: the document parse as UTF-16.
    void Parse(const UString& HTML) override { Parse(HTML, heUTF16, 0); }
    virtual void Animate(int32_t Step);
    virtual void Repaint();
    virtual TElement* CreateElement(const UString& ATag);
    virtual TElement* CreateTextNode(const UString& AContent);

    // Replaced operations of the element.
    const THtmlNodeClass* GetElementClass(const UString& Tag, THtmlNode* ARoot) override;
    void SetInnerHTML(const UString& s) override;
    UString GetOuterHTML() override;
    void SetOuterHTML(const UString& s) override;
    float GetRealTop() const override { return 0; }
    void FindContainer() override { Container = this; }
    void ResetStyle() override;
    bool QuirksMode() const override { return fQuirksMode; }
    int32_t GetScrollLeft() const override { return -DocOffsetX; }
    int32_t GetScrollTop() const override { return -DocOffsetY; }
    void SetScrollLeft(int32_t Value) override;
    void SetScrollTop(int32_t Value) override;

    // Lays the whole tree out; 0 for a size means the viewport gives it.
    void CalcSize(int32_t FixedWidth, int32_t FixedHeight);
    void Recalc();

    using TElement::Draw;
    // Painting: into Canvas (any target of the canvas class) at the viewport,
    // clipped, with the document scrolled by the offsets.
    void Draw(rtl::TObject* Canvas, const rtl::TRect& AViewPort, const rtl::TRect& AClipRect, float ADocOffsetX,
              float ADocOffsetY);
    void Draw(rtl::TObject* Canvas, const rtl::TRect& DrawRect);
    void Paint();
    // Lays the document out for print media on pages of the size given (A4
    // for 0) less 4 mm margins and draws it page by page onto a new canvas
    // object of the surface's class, which keeps the pages (a paged class
    // such as a print canvas class records them) until it is remade.
    void GeneratePagesForPrint(float APageWidthMM, float APageHeightMM, bool AFitInOnePage);
    // The page set-up from the @page rule (or CustomPageSize): size,
    // orientation, "fit", and the margins (DefaultMarginMM where the rule sets
    // none) widened for the running headers and footers of the current page.
    void GetPageBounds(TCSSOrientation CustomOrientation, const UString& CustomPageSize, int32_t DefaultMarginMM);
    // The margins of the current page: the rule's, else 15 px, widened for its running elements.
    void GetPageMargins();
    // The @page rule's size and orientation, read after every parse.
    void GetOrientation();
    // Paginates unless already paged and prints the pages (through PrintDialog when given);
    // false when cancelled or nothing was printed.
    bool Print(rtl::TObject* PrintDialog);
    // An HTML page previewing PrintDoc's pages, HPages x VPages per sheet;
    // each picture's src is the page index from 0. Empty without pages.
    static UString GeneratePrintPreviewTemplate(THtDocument* PrintDoc, int32_t Zoom, int32_t HPages, int32_t VPages,
                                                bool ColumnView);
    // With EnablePrintedTextMap: E was printed at R (surface coordinates) on the current page.
    void AddTextMap(const TElement* E, const rtl::TRect& R);
    // The text printed at a point of a page (page pixels, margins included), or nil.
    TTextElement* GetPrintedTextAt(int32_t APage, int32_t X, int32_t Y) const;
    // The bottom of the last line of the body's flow; 0 without lines.
    float LastPageHeight() const;
    // HTML (with AStyles) paginated on the default canvas class's print canvas, as PDF.
    static std::vector<uint8_t> HTMLtoPDF(const UString& AHTML, const UString& AStyles);
    static void HTMLtoPDFFile(const UString& AHTML, const UString& FileName);
    // Renumbers, restyles, lays out and repaints the whole document.
    void Refresh();
    void ResetCache();
    bool NeedFullRepaint() const { return HasFixedAttachment || HasBoxReflect; }
    void SetViewPortOrigin(int32_t OriginX, int32_t OriginY);
    rtl::TPointF ViewporttoDocument(const rtl::TPointF& P) const;
    void CheckImageColorMatrix();
    void DrawParentBackground();
    // The size readout next to an element the user resizes.
    void ShowSizingElementWidth();
    // Paged: lays out and draws the running elements that belong on the current page.
    void DrawRunningElements();
    bool fFullDocumentCached = false;
    float fLastCachedOffsetY = 0;
    float FontScale() const { return fFontScale; }
    bool PageHasContent = false;
    // The fonts the last texts took and the canvas class each came from:
    // texts one after another mostly want one of a few fonts (a paragraph's,
    // its code's and its emphasis').
    struct TTextFont {
        const THtCanvasClass* Class = nullptr;
        THtFont* Font = nullptr;  // the class's, not owned
    };
    std::array<TTextFont, 4> fRecentTextFonts;
    size_t fNextTextFont = 0;  // the entry the next font looked up takes

    void LoadfromFile(const UString& FileName);
    TElement* AddStyleElement(const UString& StyleContent);
    TElement* AddScriptElement(const UString& ScriptContent);
    THtmlNode* Head();
    THtmlNode* Body() const { return BodyElement; }
    IHtNodeListPtr StyleSheets();
    THtScriptAdapter* ScriptAdapter();
    THtScriptAdapter* GetScriptAdapter() { return ScriptAdapter(); }
    void SetScriptAdapter(THtScriptAdapter* Value);
    const THtCanvasClass* CanvasClass() const { return fCanvasClass; }
    void SetCanvasClass(const THtCanvasClass* Value);
    bool Changed() const { return fChanged; }
    void SetChanged(bool Value) { fChanged = Value; }
    void SetOnColorConversion(THtColorConversionProc Value);
    rtl::TStringList* ProcessingInstructins() const { return fProcessingInstructins.get(); }
    // name=value of the named form elements, refilled on every read; writing
    // a line writes the value back into the elements of that name. Both live
    // with the form elements (htclasses).
    rtl::TStringList* FormValues();
    // False when a form element is invalid (pcInvalid).
    bool FormValid();

    // Saving; every save restores Encoding and Codepage, also on failure.
    void SaveToFileUTF8(const UString& FileName);
    void SaveToFileANSI(const UString& FileName, uint32_t ACodePage);
    void SaveToFileANSIEncoded(const UString& FileName);
    void SavetoFileUnicode(const UString& FileName);
    void SavetoFile(const UString& FileName, THtmlEncoding AEncoding);
    void SavetoStream(rtl::TStream* AStream, THtmlEncoding AEncoding);
    // Writes the linked style sheets and the images into FileName + ".files"
    // and saves the document with its references rewritten to them.
    void SavetoLocalFile(const UString& FileName, THtmlEncoding AEncoding);
    // One picture of an image list as image data, through the canvas class.
    UString ImageListItem(rtl::TObject* ImageList, int32_t Index) const;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const;
    static std::vector<uint8_t> ImageFiletoBytes(const UString& FileName);
    static UString ImageFiletoString(const UString& FileName);

    // Document order and events.
    void RecalcIndexes();
    int32_t GenIndex() { return IndexCounter++; }
    // Restyles the whole tree.
    void RecalcStyles();
    bool CalcStyle(TCSSStyleSheet* AStyles) override;

    // Animations. AddAnimation takes A over; an animation of the same
    // property of the element ends the older one, the same one twice stays once.
    void AddAnimation(rtl::TObject* A);
    // Removes A from the list without freeing it.
    void DeleteAnimation(rtl::TObject* A);
    // Frees every animation of E.
    void DeleteElementAnimations(const TElement* E);
    void DoAnimationEnd(rtl::TObject* A);
    void SubscribetoAnimation();
    void AddRunningElement(TElement* E);
    // False while a cached image is still loading in the background.
    bool AllImagesLoaded() const;
    // Adds a paint pass for a z-index value.
    void AddZIndex(int32_t Value);
    // The image behind Url, cached (nil when nothing gives one; that is cached too).
    THtImage* GetImage(const UString& Url, TElement* Element);
    // Empty the cache; images are freed unless shared.
    void ResetImageCache();
    void ClearSharedImages();
    // The shared pen that borders are drawn with, made on first use.
    THtPen* BorderPen();
    // The text behind a URL: OnGetUrl, else the global object's callback.
    // A remote document reaches "file:" URLs only with AllowLocalResources.
    UString GetURL(const UString& Url, TElement* Element);
    bool AllowsURL(const UString& Url) const;
    // Lookups, in document order after the document itself.
    // The first element whose id is AID (with case), or nil.
    TElement* GetElementbyId(const UString& AID);
    // Appends every element whose id is ID, or whose attribute AttrName is
    // AttrValue (an absent attribute reads as empty), to List.
    void GetElementsbyID(const UString& ID, THtNodeList* List);
    void GetElementsbyAttr(const UString& AttrName, const UString& AttrValue, THtNodeList* List);
    // The AIndex-th element with a tag: the document for 0 or less, nil past the end.
    TElement* ElementbyAbsoluteTagIndex(int32_t AIndex);
    // The element at a character offset of the document; with NextLineElement
    // an offset at the end of an element gives the line element after it.
    TElement* GetElementbyAbsolutePosition(int32_t Pos, bool NextLineElement);
    // The block of the text at a document offset, CharPos turned into the
    // character index in its element; nil when no text is there.
    THtLineBlock* GetLineBlockbyAbsoluteCharPosition(int32_t& CharPos);
    // The text element holding the next match of Text from TextPos in
    // StartElement (TextPos becomes the 1-based start of the match), or nil.
    // A match never spans two text elements.
    TElement* FindText(const UString& Text, int32_t& TextPos, TElement* StartElement, bool Down,
                       bool CaseSensitive);
    // Words of the whole document, in the order of the line blocks.
    bool GetFirstWord(THtWord& W) override;
    bool GetNextWord(THtWord& W, bool LettersOnly);
    // Replaces the word and leaves the first word from its start in W; false when none is left.
    bool ReplaceWord(THtWord& W, const UString& NewText);
    // The selection as plain text (CR LF between blocks) and as HTML.
    UString GetSelectedText();
    UString SelectedText() { return GetSelectedText(); }
    UString GetSelectedHTML();

    void AddElementEvent(TElement* Element, const UString& Event, rtl::TShiftState Shift);
    const std::vector<THtElementEvent>& ElementEvents() const { return fElementEvents; }
    void NotifyElementDeleted(TElement* E);
    // Deletes E from its parent once the mouse input under way is handled:
    // what handles the input may still reach E (a dropped element).
    void RemoveAfterInput(TElement* E);
    // Runs the events queued so far; those raised meanwhile wait for the next run.
    void RunElementEvents();
    void DoOnClick(TElement* Sender, rtl::TShiftState Shift);
    void DoElementEnter(TElement* Sender);
    void DoElementExit(TElement* Sender);

    // Mouse input from the host control, in viewport pixels.
    void OnMouseDown(int32_t X, int32_t Y, bool Down, rtl::TShiftState Shift);
    void OnMouseMove(int32_t X, int32_t Y, rtl::TShiftState State);
    void OnMouseWheel(rtl::TShiftState Shift, int32_t WheelDelta, const rtl::TPoint& MousePos);
    // The element of the line block at a viewport point, of ATag and/or AStyleClass; nil when none.
    TElement* GetElementAt(int32_t X, int32_t Y, const UString& ATag, const UString& AStyleClass);
    // The element and character position nearest to a document point (nil, 0 when none).
    void GetNearestElement(int32_t x, int32_t y, TElement*& E, int32_t& CharPos);

    // Events and options.
    uint32_t DesignerSelectionColor = 0x50E0E060;
    TNotifyEvent OnClick;
    TNotifyEvent OnRepaint;
    TAniNotifyEvent OnAnimationEnd;
    TElementNotifyEvent OnURLEnter, OnURLExit;
    TElementNotifyEvent OnElementEnter, OnElementExit;
    TNotifyEvent BeforePaint;
    TNotifyEvent OnSizeChanged;
    TGetUrlEvent OnGetUrl;
    TGetImageObject OnGetImageObject;
    TGetImageEvent OnGetImage;
    // When assigned, gives the bytes of each @font-face file (the element is
    // nil) and the canvas class registers them; else the class reads the
    // file the rule names itself.
    TGetImageEvent OnGetFontData;
    TCSSMedia Media = cmScreen;
    THtDragEndEvent OnElementDragEnd, OnElementDragMoved;
    TElementNotifyEvent OnElementResizeEnd;
    THtTableColumnMoveEvent AfterTableColumnMoved;
    bool ShowImages = true;
    TSpellCheckEvent OnSpellCheck;
    bool TouchEnabled = false;
    THtSelectHandleStyle SelectHandleStyle = shPlatform;
    UString Title;
    rtl::TObject* TagObject = nullptr;
    UString HighlightText;
    TAfterControlCreated AfterControlCreated;
    THtCreateControlEvent OnCreateControl;
    bool EnableAnimations = true;
    bool EnableResize = true;
    bool HideSelection = false;
    TNewPageEvent OnNewPage;
    bool EditorMode = false;
    UString CurrentFile;
    // Whether a remote document (CurrentFile http or https) may reach local
    // files; child documents take it over.
    bool AllowLocalResources = false;
    TAfterImageLoadedEvent AfterImageLoaded, OnImageLoadedFailed;
    THtColorConversionProc OnColorConversion;
    bool Transparent = false;
    bool ProportionalImageResize = false;
    TElementNotifyEvent OnElementDeleted;
    THtGetParamEvent OnGetParam;
    bool NeedRecalc = true;
    // Set by style calculation for fixed content; makes every repaint full.
    bool HasFixedAttachment = false;
    bool HasBoxReflect = false;

    // Public state.
    // The target of the paged canvas object: it lives as long as the canvas
    // object may draw on it, so it goes after the surface.
    std::unique_ptr<THtBitmap> fPageTarget;
    std::unique_ptr<THtBitmap> B;  // the double buffer
    std::unique_ptr<TSurface> Surface;
    bool EnableSelection = false;
    std::unique_ptr<TCSSStyleSheet> Styles;
    bool NeedRepaint = false;
    bool SubscribedtoAnimation = false;
    rtl::TPoint DragPoint;
    rtl::TObject* DestCanvas = nullptr;
    int32_t Cursor = 0;
    THtHostControl Control;  // the host control, not owned
    // The elements with scroll bars, as a list through their overflow data;
    // the bars follow every paint.
    TOverflowData* fFirstScroller = nullptr;
    void UpdateScrollBars();
    std::unique_ptr<TDocSelection> Selection;
    bool DesignerGrid = false;
    rtl::TRect CanvasViewPort;
    rtl::TRectF ViewPort;
    bool Painting = false;
    bool Calculating = false;
    TElement* DragElement = nullptr;
    TElement* SizingElement = nullptr;
    // The resize handle being dragged, 0..8 (see GetSizingPoint).
    int32_t SizingPointType = 0;
    bool BackgroundImageLoading = false;
    bool LazyImageLoading = false;
    int32_t DocOffsetX = 0, DocOffsetY = 0;
    float FDocOffsetX = 0, FDocOffsetY = 0;
    bool fCacheReady = false;
    float DragX = 0, DragY = 0;
    float Opacity = 1;
    bool DoubleBuffered = false;
    THtDocument* ParentDocument = nullptr;
    bool AdaptiveZoom = false;
    bool Visible = true;
    int32_t Page = 0, HPage = 0;
    float PageWidthMM = 0, PageHeightMM = 0;
    TCSSOrientation Orientation = TCSSOrientation{};
    std::unique_ptr<THtMouseEvent> Event;
    int32_t ClientWidth = 0, ClientHeight = 0;
    int32_t ScaledClientWidth = 0, ScaledClientHeight = 0;
    int32_t AdaptiveClientHeight = 0;
    int32_t DeviceWidth = 0;
    bool EnablePrintedTextMap = false;
    struct TPrintedText {
        int32_t Page = 0;
        rtl::TRect R;
        TElement* E = nullptr;
    };
    std::vector<TPrintedText> PrintedTextMap;
    TCSSOrientation NextPageOrientation = coDefault;
    // The elements the layout left incomplete on the current page: only
    // they and their ancestors need their completeness back for the next one.
    std::vector<TElement*> LeftForNextPage;
    int32_t NextRealTop = 0;
    int32_t CalcCounter = 0;
    uint32_t DefaultBackgroundColor = 0;
    uint32_t DefaultTextColor = 0xFF000000;
    bool DefaultColorOnly = false;
    float DefaultFontSize = 16;
    UString DefaultFontName;
    int32_t MaxNonBreakPart = 10;
    bool SpellChecking = false;
    THtmlNode* BodyElement = nullptr;
    bool ShowPageBreaks = false;
    // While set, FastInnerHTML writes only what the selection touches.
    bool fInnerHTMLSelectionOnly = false;
    bool FitInOnePage = false;
    THtTouchMarkerTracking TouchMarkerTracking = tmNone;
    int32_t PageWidthPixels = 0, PageHeightPixels = 0;
    bool Paged = false;
    bool RepeatPage = false;
    int32_t DefaultCursor = 0;
    uint32_t HighlightTextColor = 0xFFFFEF80;
    TElement* ActiveTable = nullptr;
    THtmlEncoding Encoding = heUTF16;
    uint32_t Codepage = 0;
    int32_t PageMargins[4] = {0, 0, 0, 0};
    int32_t PaintCount = 0;
    int32_t IndexCounter = 0;
    std::unique_ptr<THtImages> ImageCache;
    // The running animations (made on the first one), guarded by AniSection.
    std::unique_ptr<THtObjectList> Animations;
    std::unique_ptr<rtl::TCriticalSection> AniSection;
    // Root flow, made on the first layout; positioned "running" elements;
    // elements whose style changed after they were drawn.
    std::unique_ptr<TFlow> TempFlow;
    std::unique_ptr<TElementList> RunningElements;
    std::unique_ptr<TElementList> fTransitionList{new TElementList(false, false)};
    // The z-index values in use, lowest first: one paint pass each.
    std::vector<int32_t> fZList{0};
    std::unique_ptr<rtl::TCriticalSection> LayoutSection;
    std::unique_ptr<TCSSWeightList> WeightList, BeforeWeightList, AfterWeightList;
    // PageWidthPixels as the percentage base of running elements.
    float PageWidthBase = 0;
    // The scale of a document shrunk to fit one page, else 1.
    float FitScale = 1;
    // Non-zero while nothing moves the elements (THtFrozenOrigins): their
    // origins are worked out once and remembered under this stamp.
    uint64_t OriginStamp = 0;
    uint64_t fLastOriginStamp = 0;
    // Counts the changes of the elements' joint matrices.
    uint64_t fJointChanges = 0;
    // An auto-height transition asks for a second layout pass.
    bool NeedDoubleRecalc = false;
    // The elements hovered so far in the passes of the current move.
    std::vector<TElement*> fHoveredInMove;
    // Bumped by every layout and restyle; the hit bounds of the elements were made at fHitCacheStamp.
    uint64_t fGeometryStamp = 1;
    // The number of the last box pass of CalcSize, unique among all documents.
    uint64_t fBoxPass = 0;
    uint64_t fHitCacheStamp = 0;
    // The geometry stamp the elements' paint masks and out-of-flow reaches were made at.
    uint64_t fPaintZStamp = 0;
    uint64_t fMoveStamp = 0;
    std::vector<int32_t> fMoveChildren;
    // HtElementsMade() when the last restyle of the whole tree ended.
    uint64_t fStyledAt = 0;

private:
    // Finds or makes the body after a parse or a new inner or outer HTML.
    void BodySearch();
    // Takes the children of E (a child about to go) as its own.
    void AdoptChildrenOf(THtNode* E);
    // The outer HTML as a file holds it: wrapped in "<html>" when the tree has none.
    UString FileText();
    // Writes the outer HTML, as a file holds it when AsFile.
    void WriteOuterHTML(TFastString& FS, bool AsFile);
    // Runs Save with Encoding (and Codepage) set, restoring both afterwards.
    void SaveWith(THtmlEncoding AEncoding, uint32_t ACodePage, const std::function<void()>& Save);
    void ReadLeadingDeclarations(THtmlParser& HP);

public:
    // Takes the rules of a shared cached sheet into Styles; the sheet is
    // held as long as the document uses its rules.
    void AssignSharedSheet(TCSSStyleSheet* Sheet);

private:
    std::set<TCSSStyleSheet*> fHeldSheets;

    const THtCanvasClass* fCanvasClass = nullptr;
    std::unique_ptr<THtPen> fBorderPen;
    THtScriptAdapter* fScriptAdapter = nullptr;
    bool fScriptAdapterCreated = false;
    std::unique_ptr<rtl::TStringList> fFormValues;
    std::unique_ptr<rtl::TStringList> fProcessingInstructins;
    std::vector<THtElementEvent> fElementEvents;
    bool fRunningEvents = false;
    // The document offsets at the last press.
    rtl::TPoint fMouseDownOffsets;
    // The element under the pointer at the last drag step, then its ancestors.
    std::vector<TElement*> fDragOverList;
    // Waiting for RemoveAfterInput; not owned, the tree holds them.
    std::vector<TElement*> fRemoveAfterInput;
    void RemovePendingElements();
    void DragStep(int32_t X, int32_t Y, rtl::TShiftState State);
    void SetEventPoint(int32_t X, int32_t Y);
    bool fChanged = false;
    bool fQuirksMode = true;
    bool fOnLoadExecuted = false;
    bool fDestroying = false;
    float fFontScale = 1;
};

// --- Global object

class THtVirtualImageSource : public rtl::TObject {
public:
    virtual bool GetImage(const UString& Url, std::vector<uint8_t>& ImageData) = 0;
};

// "_resource/NAME:TYPE": a resource of the module that holds this unit.
class THtVirtualImageRes : public THtVirtualImageSource {
public:
    bool GetImage(const UString& Url, std::vector<uint8_t>& ImageData) override;
};

// What modules share of the global object; the method order is part of
// the contract between the modules that link the library.
class IHtGlobal : public virtual rtl::IInterface {
public:
    static constexpr const char* IID = "{6196871B-1E0E-4E84-BFA3-4E187A99AEB1}";
    virtual const THtScriptAdapterClass* GetScriptAdapterClass() const = 0;
    virtual void SetScriptAdapterClass(const THtScriptAdapterClass* Value) = 0;
    virtual TGetUrlEvent GetOnGetUrl() const = 0;
    virtual void SetOnGetUrl(TGetUrlEvent Value) = 0;
    virtual rtl::TStringList* GetStyles() = 0;
    virtual void SetStyles(const rtl::TStrings* Value) = 0;
    virtual UString GetURL(THtDocument* Sender, const UString& Url, TElement* Element) = 0;
    virtual void LoadImage(THtDocument* Doc, const UString& Url, THtImage* Image) = 0;
    virtual void UnsubscribeLoads(THtDocument* Doc) = 0;
    virtual TCSSStyleSheet* StyleSheet() = 0;
    virtual bool IsVirtualImage(const UString& Url) = 0;
    virtual bool GetImage(const UString& Url, std::vector<uint8_t>& ImageData) = 0;
    virtual void RegisterVirtualImageSource(const UString& SourceName, THtVirtualImageSource* AImageSource) = 0;
};
using IHtGlobalPtr = rtl::RefPtr<IHtGlobal>;

class THtGlobal : public rtl::TInterfacedObject, public IHtGlobal {
public:
    // Raises "Only single instance of THtGlobal is allowed" when one exists.
    THtGlobal();
    ~THtGlobal() override;

    const THtScriptAdapterClass* GetScriptAdapterClass() const override { return fScriptAdapterClass; }
    void SetScriptAdapterClass(const THtScriptAdapterClass* Value) override { fScriptAdapterClass = Value; }
    TGetUrlEvent GetOnGetUrl() const override { return OnGetUrl; }
    void SetOnGetUrl(TGetUrlEvent Value) override { OnGetUrl = std::move(Value); }
    rtl::TStringList* GetStyles() override { return fStyles.get(); }
    // Copies the lines; the parsed sheet is built anew from them.
    void SetStyles(const rtl::TStrings* Value) override;
    UString GetURL(THtDocument* Sender, const UString& Url, TElement* Element) override;
    void LoadImage(THtDocument* Doc, const UString& Url, THtImage* Image) override;
    void UnsubscribeLoads(THtDocument* Doc) override;
    // The global rules parsed; lines appended since the last call are parsed alone.
    TCSSStyleSheet* StyleSheet() override;
    bool IsVirtualImage(const UString& Url) override;
    bool GetImage(const UString& Url, std::vector<uint8_t>& ImageData) override;
    void RegisterVirtualImageSource(const UString& SourceName, THtVirtualImageSource* AImageSource) override;

    TGetUrlEvent OnGetUrl;

private:
    std::unique_ptr<rtl::TStringList> fStyles;
    rtl::TStringList fSources{true};  // lower-case name -> owned source
    std::unique_ptr<TCSSStyleSheet> fStyleSheet;
    std::vector<std::unique_ptr<TCSSStyleSheet>> fRetiredSheets;
    const THtScriptAdapterClass* fScriptAdapterClass = nullptr;
    int32_t fLastParsedLine = -1;
};

IHtGlobalPtr HtGlobal();
void InstallHtGlobal(const IHtGlobalPtr& Value);

// The message a document's host control gets to restyle, lay out and repaint.
constexpr uint32_t HtRepaintMessage = 1025;  // WM_USER + 1

// The one animation thread of the process, stepping documents on the main
// thread's queue.
class TAnimationThread : public TBaseAnimationThread {
public:
    // An invisible document is kept unstepped; one with nothing left to
    // animate is dropped (false).
    bool AnimateDoc(rtl::TObject* Doc, int32_t StepTime, bool& NeedRepaint) override;
    // In a library host, posts HtRepaintMessage to the document's control;
    // otherwise restyles and repaints. Nothing without NeedRepaint.
    void RepaintDoc(rtl::TObject* Doc) override;
};
// One background image load. The fetch callback and the URL are taken when
// the load is queued; the thread only fetches, the main thread fills.
class TImageLoadRec : public rtl::TObject {
public:
    UString Url;
    THtDocument* Doc = nullptr;
    THtImage* Image = nullptr;
    TGetImageEvent OnGetImage;  // the document's, else empty
    TGetUrlEvent OnGetUrl;      // the global one, used without OnGetImage
    bool Allowed = true;        // false: the document may not reach the URL
    std::atomic<bool> Cancelled{false};
};

// The image loader thread, "HtImageLoader".
class THtImageLoader : public rtl::TThread {
public:
    ~THtImageLoader() override;
    // Queues a load; Image is hisLoading until the main queue delivers it.
    void LoadImage(const UString& Url, THtDocument* Doc, THtImage* Image);
    // Drops the document's loads: queued ones, the one under way and results
    // not yet delivered. Their images go back to hisNone; nothing is notified.
    void Unsubscribe(THtDocument* Doc);
    // Waits, serving the main queue, until no fetch of Doc runs.
    void WaitForDoc(THtDocument* Doc);
    // Whether Doc has loads queued, under way or not yet delivered.
    bool HasLoads(THtDocument* Doc);
    bool CheckAllLoaded();

protected:
    void Execute() override;
    void TerminatedSet() override { FWake.notify_all(); }

private:
    void Deliver(const std::shared_ptr<TImageLoadRec>& R, const std::vector<uint8_t>& Bytes);
    std::mutex FLock;  // guards the three lists
    std::condition_variable FWake;
    std::vector<std::shared_ptr<TImageLoadRec>> FQueue;
    std::shared_ptr<TImageLoadRec> FCurrent;
    std::vector<std::shared_ptr<TImageLoadRec>> FDelivering;
};
THtImageLoader* HtImageLoader(bool Create = true);
// Stops, joins and frees the loader when it exists; its queued deliveries go.
void HtDestroyImageThread();
// The global object's loads.
void LoadImage(THtDocument* Doc, const UString& Url, THtImage* Image);
void UnsubscribeLoads(THtDocument* Doc);

// Made on first use.
TAnimationThread* HtAnimationThread();
// Stops, joins and frees the thread when it exists.
void HtDestroyAnimationThread();

// Parsed style sheets shared by their text across all documents. Sheets
// that nobody holds (RefCounter 0) are dropped once the cache passes
// HtMaxCachedSheets entries.
constexpr int32_t HtMaxCachedSheets = 4096;
class TSelfStyles : public THtObjectDictionary {
public:
    TSelfStyles();
    // Stores StyleSheet under Key, or frees it and gives the stored one.
    TCSSStyleSheet* AddSS(const UString& Key, TCSSStyleSheet* StyleSheet);
    bool FindSS(const UString& Key, TCSSStyleSheet*& StyleSheet) const;
    // A holder takes or drops a sheet; the count changes atomically.
    static void Hold(TCSSStyleSheet* StyleSheet);
    static void Release(TCSSStyleSheet* StyleSheet);

private:
    void Evict();
    mutable std::mutex FLock;
};
TSelfStyles* HtSelfStyles();
TSelfStyles* HtGlobalStyles();
// Linked sheets, keyed by their URL and their text.
TSelfStyles* HtLinkedStyles();

// --- Tables

class TTableElement;
class TTableRow;
class TTableCell;

enum TTableFlag : uint8_t { tfHasColspans, tfHasRowspans, tfHasAutoColumns, tfNeedPrepare };
QMT_ENUM_NAMES(TTableFlag, "tfHasColspans", "tfHasRowspans", "tfHasAutoColumns", "tfNeedPrepare");
using TTableFlags = rtl::TSet<TTableFlag>;

enum TColumnFlag : uint8_t { cfAuto, cfPercent, cfFixed, cfEmpty };
QMT_ENUM_NAMES(TColumnFlag, "cfAuto", "cfPercent", "cfFixed", "cfEmpty");
using TColumnFlags = rtl::TSet<TColumnFlag>;

// A table has at most this many grid columns.
constexpr int32_t HtMaxTableColumns = 1023;

// One grid column of a table's width model.
struct TTableColumn {
    std::vector<float> fSpanContentWidths;  // entry s-1: of cells of span s starting here
    std::vector<float> fSpanMinWidths;
    std::vector<float> fSpanWidths;
    std::vector<uint8_t> fFixedSpanWidth;  // kept across layouts
    TColumnFlags fFlag;
    float MinWidth = 0;
    float MaxWidth = 0;  // upper limit when positive
    float MaxContentWidth = 0;
    float DefaultPixels = 0;
    TMeasureUnit DefaultUnit = muPX;
    bool Auto = true;
    TMeasure Width;
    TElement* ColDesc = nullptr;  // not owned

    // Span S >= 1; an index outside the arrays reads 0 or false.
    float GetSpanContentWidth(int32_t S) const;
    float GetMinSpanWidth(int32_t S) const;
    float GetSpanWidth(int32_t S) const;
    bool GetFixedSpanWidth(int32_t S) const;
    void SetMinSpanWidth(int32_t S, float W);
    void SetSpanContentWidth(int32_t S, float W);
    void SetSpanWidth(int32_t S, float W);
    void SetFixedSpanWidth(int32_t S, bool B);
    float GetPixels() const;
    float GetMaxPixels() const;
    float WidthPixels() const { return Width.GetFPixels(); }
};

// The column width model of a table: built from the cells, then distributed.
class TTableColumns : public rtl::TObject {
public:
    TTableColumns(TTableElement* ATable, int32_t ACount);
    int32_t Count() const { return int32_t(Cols.size()); }
    int32_t AutoCount() const { return fAutoCount; }
    int32_t FixedCount() const { return Count() - fAutoCount; }
    int32_t PercentCount() const { return fPercentCount; }
    float PercentSum() const { return fPercentSum; }
    float AutoPixels() const;
    float FixedPixels() const;
    float PercentPixels() const;
    float TotalPixels() const;
    float TotalMinWidth() const;
    float TotalMaxWidth() const;
    float TotalAutoMaxWidth() const { return FlagTotalMaxWidth(TColumnFlags{cfAuto}); }
    float MaxPixelsInPercent() const;
    float TotalMaxContentWidth() const;

    void UpdateFlags();
    void SetToMinWidths(TColumnFlags Flags);
    void SetToMaxWidths(TColumnFlags Flags);
    void CheckSpanWidth(int32_t EndCol, TColumnFlags Flags);
    void ApplyMinSpanWidths();
    void ApplySpanUserWidth();
    void GrowColumns(float Delta, TColumnFlags Flags, bool ToMaxWidthOnly);
    float GrowRange(int32_t StartCol, int32_t EndCol, float Delta);
    void ShrinkColumns(float Delta, TColumnFlags Flags);
    void ShrinkAutoColumns(float Delta);
    void ShrinkPercentColumns(float Delta);
    void Set100Percent();
    float FlagTotalMaxWidth(TColumnFlags Flags) const;
    float FlagTotalPixels(TColumnFlags Flags) const;
    int32_t FlagCount(TColumnFlags Flags) const;
    float ColPos(int32_t Col, int32_t Span) const;
    float ColWidth(int32_t Col, int32_t Span) const;
    float ColRangeWidth(int32_t StartCol, int32_t EndCol) const;
    void PrepareColTags();
    void UpdateColDesc();
    void SetColumnWidth(int32_t Col, float NewWidth);

    uint16_t fPercentCount = 0;
    uint16_t fAutoCount = 0;
    float fPercentSum = 0;
    std::vector<TTableColumn> Cols;
    TTableElement* Table = nullptr;  // not owned

    // Builds, for each column, the start columns of the spans that end there.
    void IndexSpans();
    // Positions: the sum of the pixels of the columns before each one.
    void UpdatePositions();

private:
    // Covers the deficit of the span Start..End against Need over the columns in Flags.
    void CoverSpan(int32_t Start, int32_t End, float Need, TColumnFlags Flags);
    bool Meets(int32_t Col, TColumnFlags Flags) const { return !(Cols[size_t(Col)].fFlag * Flags).Empty(); }
    std::vector<std::vector<int32_t>> fSpanStarts;
    std::vector<double> fPrefix;
    // Writes the width attribute and declaration of column Col into its descriptor.
    void WriteColDesc(int32_t Col);
};

// "table": the grid of its rows and cells.
class TTableElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TTableElement();
    ~TTableElement() override;

    void SetInnerHTML(const UString& s) override;
    void SetOuterHTML(const UString& s) override;
    void FastInnerHTML(TFastString& FS) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    void DrawTable(TFlow* Flow, int32_t ZIndex) override;
    void FillBackground() override;
    void CalcContentMinMax() override;
    void DrawBlock(TFlow* Flow, int32_t ZIndex) override;
    void CalcTableColumns() override;
    void BeforeCalcLayout() override;
    bool CalcLayout() override;
    void Draw(TFlow* Flow, int32_t ZIndex) override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;
    bool MouseMove(int32_t X, int32_t Y, rtl::TShiftState State, bool Handled, int32_t ZIndex,
                   bool Outside) override;
    void MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, rtl::TShiftState Shift,
                   bool Outside) override;
    void ApplyUserSize() override;
    void StyleFinished() override;

    // The model.
    void Prepare();
    void SetCellsColRow();
    void SetColCount(uint16_t Value);
    uint16_t ColCount() const { return fColCount; }
    int32_t RowCount() const { return fRowCount; }
    int16_t SortColumn() const { return fSortCellIndex; }
    // Header rows first, then body rows; nil outside.
    TTableRow* Row(int32_t Index) const;
    // Raises "Table row index out of range" for a row outside the grid.
    TTableCell* GetCells(int32_t Col, int32_t Row);
    TTableCell* HeaderCell(int32_t Col) const;
    TTableCell* BodyCell(int32_t Col) const;
    TTableCell* LastCell();
    int32_t HeaderCount() const { return Header ? Header->Count() : 0; }
    int32_t BodyCount() const { return Body ? Body->Count() : 0; }
    UString AsCSV();
    // A row or section left the table, or a row joined it: the lists are dropped until the next Prepare.
    void StructureChanged();
    // Prepares the model when a change asked for it.
    void CheckPrepared();

    // Editing. Each ends with the grid rebuilt and the document told; an
    // index outside the grid changes nothing (a row index past the end appends).
    void InsertRow(int32_t NewRowIndex, const UString& CellContent);
    // Raises "Too many table columns" at the limit, before anything changes.
    void InsertCol(int32_t NewColIndex, const UString& CellContent);
    // The only row takes the table with it: the table is freed.
    void DeleteRow(int32_t RowIndex);
    void DeleteCol(int32_t ColIndex);
    // Colspan attributes that reach over columns no cell of any row starts in.
    void RemoveUnecessaryColspans();
    void SetColumnStyle(int32_t ColumnIndex, const UString& AStyle);
    void ClearColWidth();
    void MoveColumn(int32_t Index, int32_t NewIndex);
    // Sorting: the body list only; the tree follows when it is serialised.
    // Sorting the sort column again reverses the order; Asc is not read.
    void Sort(int32_t Col, bool Asc);
    void SetSortColumn(int16_t Value) { Sort(Value, true); }
    // -1, 0 or 1: the order the sort gives R1 and R2 in the body.
    int32_t CompareRows(TElement* R1, TElement* R2);
    // Grouping by a column: generated rows of class "group" label each run of equal cells.
    void Group(int32_t Col);
    void InsertGroup(int32_t Index, const UString& Text);
    void Ungroup(const UString& ColName, int32_t NewIndex);

    // Rows and layout.
    float RowHeight(int32_t Index, int32_t Count) const;
    void UpdateRowSpanHeight(int32_t Index);
    void GrowRows(int32_t FromRow, int32_t ToRow, float Extra);
    int32_t HeaderHeight() const;
    bool PrintFullRow(int32_t Index) const;
    void FillRowsBackground(int32_t FromRow, int32_t ToRow);
    void DrawPagedTable(TFlow* Flow, int32_t ZIndex);
    // Paged output: lays out the header and body rows that go on this page.
    void LayoutPagedRows(float CaptionHeight);

    // Column widths.
    void CreateColumns();
    void CalcRowMinMax(TTableRow* ARow);
    void CalcAutoTable(float AvailWidth);
    float SpaceDelta() const { return 0; }
    float ColWidth(int32_t Col, int32_t Span) const;
    float ColPos(int32_t Col, int32_t Span) const;
    int32_t StyleInnerWidth() const;
    // Fixed table layout.
    bool FixedLayout() const;
    // A side's border width of the table (0 top ... 3 left).
    float TableBorder(int32_t Side) const;

    int16_t fSortCellIndex = -1;
    uint16_t fColCount = 0;
    bool fSortAsc = false;
    bool fSorted = false;
    bool fBorderCollapse = false;
    bool LastPageRowFit = false;
    bool LastHeaderRowFit = false;
    int32_t FirstRowtoPrint = 0;
    int32_t LastPageRow = 0;
    int32_t LastPrintedRow = -1;
    int32_t FirstHeaderRowtoPrint = 0;
    int32_t LastHeaderPageRow = 0;
    int32_t LastHeaderPrintedRow = -1;
    int32_t fRowCount = 0;
    std::unique_ptr<TElementList> Header;  // not owning
    std::unique_ptr<TElementList> Body;    // not owning
    TTableFlags TableFlags;
    std::unique_ptr<TTableColumns> Columns;
    std::vector<TElement*> ColDesc;  // not owned
    int32_t CellBorderWidth = 0;
    int32_t ColDescCount = 0;
    int32_t HCellSpacing = 2, VCellSpacing = 2;
    int32_t CellPadding = 1;
    int32_t BorderHeight = 0;
    int32_t BorderWidth = 0;
    int32_t SelectedColumn = -1;
    TElement* THead = nullptr;  // not owned, nor the other sections
    TElement* TBody = nullptr;
    TElement* TFoot = nullptr;
    TElement* Caption = nullptr;
    int32_t AddRowMark = -1, AddColMark = -1;
    bool HeaderFit = true, HeaderRepeat = true;

private:
    void AddRow(TElementList* List, TElement* ARow);
    // The rows in the lists lose their link to the table.
    void UnlinkRows();
    void AddColDesc(TElement* Col);
    // Moves the rows of Body into the made section S, each former parent's list compacted once.
    void MoveBodyRows(TElement* S);
    void EliminateColspans(std::vector<uint16_t>& MinColSpans);
    friend class TTableColumns;
    friend class TTableCell;
    // Editing: the model made current and a sorted body written into the
    // tree, so that the rebuild after the edit keeps its order.
    void BeginEdit();
    // The body in the order of the list, in the tree.
    void WriteSortedOrder();
    // After tree edits: the rows collected anew, styles, the grid; the
    // document renumbered and laid out when asked.
    void Rebuild(bool Renumber, bool Layout);
    void MarkChanged();
    // Takes the row out of the tree without rebuilding; spans from above lose the row.
    void RemoveRow(TTableRow* ARow);
    // A new group row labelled Text (its cell is made once the row is in the tree).
    TTableRow* NewGroupRow();
    void FillGroupRow(TTableRow* ARow, const UString& Text);
    // While rows are stacked: each row's offset in a running sum of heights and
    // spacings, so that the height of a span of rows costs no walk; else empty.
    std::vector<double> fRowOffsets;
    // The spacings the table itself set at the last measure, to tell them from a host's own.
    int32_t fOwnHSpacing = 2, fOwnVSpacing = 2;
    bool fPreparing = false;
};

// "tr".
class TTableRow : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TTableRow();
    ~TTableRow() override;
    void SetParent(THtNode* Value) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    bool CalcLayout() override;
    bool InView() override;
    bool HitTest(float X, float Y, bool SelfOnly, bool Outside) override;
    bool MouseMove(int32_t X, int32_t Y, rtl::TShiftState State, bool Handled, int32_t ZIndex,
                   bool Outside) override;
    void BeginSizing(bool Horizontal, bool Vertical, float X, float Y) override;
    void StyleFinished() override;

    void UpdateHeight(float NewHeight);
    bool AllowVSizing(float X, float Y);
    // Moves the cell covering column Index to the place of the cell covering NewIndex.
    void MoveCell(int32_t Index, int32_t NewIndex);
    // The cell that covers column Index, nil when none.
    TTableCell* Cells(int32_t Index) const;
    // The bottom of the last row the row's spanning cells reach, in the row's coordinates.
    float SpanBottom() const;

    int32_t Row = 0;
    int32_t MaxRowSpan = 0;
    float SpanHeight = 0;
    float MaxContentHeight = 0;
    TTableElement* Table = nullptr;  // not owned; set while the row is in the table's lists

private:
    TDisplayStyle fLastDisplay = dsTableRow;  // at the last style pass
};

// "td" and "th".
class TTableCell : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    TTableCell();
    void SetUserWidth(int32_t Value) override;
    void ResetStyle() override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    bool RelativeWidth() const override;
    void FillBackground() override;
    int32_t AbsolutePositionDelta() const override { return 1; }
    void ApplyUserSize() override;
    void StyleFinished() override;
    // A header cell dropped on a header of its table moves its column, on
    // an empty "table-group-box" it groups the table by it.
    void EndDrag(int32_t X, int32_t Y) override;

    void DoSetUserWidth(int32_t Value);
    uint16_t Col() const { return fCol; }
    uint16_t ColSpan() const { return fColSpan; }
    int32_t RowSpan() const { return fRowSpan; }
    // Widening merges the cells it covers, narrowing makes new ones.
    void SetColSpan(int32_t Value);
    void SetRowSpan(int32_t Value);
    int32_t Row() const;
    TTableRow* ParentRow() const;
    TTableCell* NextRowCell() const;
    TTableCell* NextCell() const;
    TTableCell* GetNextCell() const { return NextCell(); }
    TTableElement* Table() const;

    uint16_t fCol = 0;
    uint16_t fColSpan = 1;
    int32_t fRowSpan = 1;

private:
    // A cell without a background of its own shows its row's.
    void TakeRowBackground();
};

// "thead", "tbody", "tfoot", "caption", "colgroup" and "col": the parts a
// table keeps links to. A part that leaves its table, or is freed, tells it.
class TTablePart : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    ~TTablePart() override;
    void SetParent(THtNode* Value) override;

private:
    void Leave();
};

// Registers the table element classes by tag.
void RegisterTableElementClasses();

// --- Replaced elements

// "img": a picture from the document's image cache, drawn into the content box.
class TImageElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;

    const UString& Url() const { return FUrl; }
    // Also sets the "src" attribute.
    void SetUrl(const UString& Value);
    bool Embedded() const { return FUrl.starts_with(u"data:"); }
    // The loaded image's next frame; false without one.
    bool NextFrame(int32_t Step);

    UString GetRawInnerText() override { return u" "; }
    void ParseAttribute(const UString& Param, const UString& Value) override;
    bool IsReplacedElement() const override { return true; }
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void DrawInnerElements(TFlow* Flow, int32_t ZIndex) override;
    void DrawInline(TFlow* Flow, int32_t ZIndex) override;
    void CanvasClassChanged() override;
    int32_t AbsolutePositionDelta() const override { return 1; }
    void DrawBlock(TFlow* Flow, int32_t ZIndex) override;
    // An inline display becomes inline-block.
    void StyleFinished() override;
    void DrawBorder() override;
    int32_t LastChar() const override { return 1; }
    void ApplyUserSize() override;

    // New virtual operations, in slot order.
    virtual void LoadImage();
    // ContentWidth and ContentHeight from the picture and the style.
    virtual void CalcImageSize();
    // Draws into R, the inner rectangle (relative to the container).
    virtual void DrawImage(const rtl::TRectF& R);
    virtual bool Loaded();

    THtImage* HI = nullptr;  // from the document's cache, not owned

protected:
    // The selection overlay and the resize preview, over the drawn content at R (surface pixels).
    void DrawOverlays(const rtl::TRectF& R);
    // Whether a request for Url keeps to what the document may reach.
    bool MayRequest(const UString& AUrl) const;
    UString FUrl;
    bool fDrawing = false;  // false while the inherited drawing runs
};

// "iframe": a child document drawn into the box.
class TIFrameElement : public TImageElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    ~TIFrameElement() override;

    void ParseAttribute(const UString& Param, const UString& Value) override;
    void LoadImage() override;
    void CalcImageSize() override;
    void DrawImage(const rtl::TRectF& R) override;
    bool Loaded() override { return ChildDocument != nullptr; }

    std::unique_ptr<THtDocument> ChildDocument;

private:
    // The fetch for the current URL was made (and gave nothing): not repeated.
    bool fLoadTried = false;
};

// Frames nested deeper are not loaded.
constexpr int32_t HtMaxFrameDepth = 10;

// "control": a live control of the host placed over the document and moved with it.
class TControlElement : public TElement {
public:
    static const THtmlNodeClass& StaticClass();
    const THtNodeClass* ClassType() const override;
    TControlElement();
    ~TControlElement() override;

    void FastInnerHTML(TFastString& FS) override;
    void ParseAttribute(const UString& Param, const UString& Value) override;
    bool IsReplacedElement() const override { return true; }
    bool HasIntrinsicSize(float& W, float& H, bool& KeepAspect) override;
    void BeforeDocumentPaint() override;
    void CalcBoxes(TFlow* Flow) override;
    // An inline display becomes inline-block.
    void StyleFinished() override;

    void CreateControl();
    void ApplyFont();
    // The control's values of the attributes that name its properties, back into them.
    void StoreProperties();
    // The control's height when first read; -1 before.
    int32_t NaturalHeight() const { return fNaturalHeight; }
    bool OwnsControl() const { return fOwnsControl; }

    vcl::TControl* Control = nullptr;
    UString Name;

private:
    // Lets go of the control (freed or not, as it is owned).
    void ReleaseControl(bool Free);
    void AdoptControl(vcl::TControl* AControl, bool Owned);
    void SetProperties();
    int32_t fNaturalHeight = -1;
    bool fOwnsControl = false;
    // Told when the control goes with its owner or parent first.
    std::unique_ptr<rtl::TFreeWatch> fLink;
};


inline bool TElement::BoxDeltasKept() const {
    return fKeptDeltasStamp != 0 && Document && Document->Calculating && fKeptDeltasStamp == Document->fGeometryStamp;
}
inline int32_t TElement::KeptInnerDeltaX() const {
    return int32_t(std::clamp<int64_t>(fKeptPaddingX + VScrollBarWidth(), INT32_MIN, INT32_MAX));
}
inline int32_t TElement::InnerDeltaX() const {
    return BoxDeltasKept() ? KeptInnerDeltaX() : TStyledHTMLNode::InnerDeltaX();
}
inline int32_t TElement::InnerDeltaY() const {
    return BoxDeltasKept() ? fKeptInnerDeltaY : TStyledHTMLNode::InnerDeltaY();
}
inline int32_t TElement::OuterDeltaX() const {
    return BoxDeltasKept() ? fKeptOuterDeltaX : TStyledHTMLNode::OuterDeltaX();
}
inline int32_t TElement::OuterDeltaY() const {
    return BoxDeltasKept() ? fKeptOuterDeltaY : TStyledHTMLNode::OuterDeltaY();
}

// The element-class registry.
void HtRegisterElementClass(const UString& Tag, const THtmlNodeClass* ElementClass);
const THtmlNodeClass* HtGetElementClass(const UString& Tag);
void RegisterStandartElementClasses();

// A colour with system colours resolved, as opaque ARGB.
uint32_t RealColor(vcl::TColor Color);

// The resize handle of the box R under (X, Y): 0 none, 1 top-left, 2 top-middle,
// 3 top-right, 4 middle-left, 5 middle-right, 6 bottom-left, 7 bottom-middle, 8 bottom-right.
int32_t GetSizingPoint(const rtl::TRectF& R, int32_t X, int32_t Y);
// The cursor for a resize handle, and for a CSS cursor value.
vcl::TCursor SizingPointtoCursor(int32_t Point);
vcl::TCursor DecodeElementCursor(TElementCursor Cursor);

}  // namespace qmt
