// The abstract canvas and its class object, text runs, shadow parameters.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "htcanvas/objects.h"
#include "htcanvas/pages.h"
#include "htcanvas/paths.h"
#include "htgutils.h"
#include "htmlcss.h"
#include "htmlpars.h"
#include "rtl/enums.h"
#include "rtl/sets.h"
#include "rtl/stringlist.h"

namespace qmt {

// (x, y, x + w, y + h). RWF, RHF and R2F are in htgutils.
constexpr TRectF MakeRectF(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

// 5 x 5, [row][column].
using THtColorMatrix = std::array<std::array<float, 5>, 5>;
using PHtColorMatrix = THtColorMatrix*;

enum THtCanvasFlag : uint8_t {
    hcfNeedBuffer,
    hcfCacheTextWidth,
    hcfScaleCanvasDrawing,
    hcfSupportsTextLayouts,
    hcfSupportsSimpleLayouts,
    hcfFullRepaint
};
QMT_ENUM_NAMES(THtCanvasFlag, "hcfNeedBuffer", "hcfCacheTextWidth", "hcfScaleCanvasDrawing", "hcfSupportsTextLayouts",
               "hcfSupportsSimpleLayouts", "hcfFullRepaint");
using THtCanvasFlags = rtl::TSet<THtCanvasFlag>;

struct THtShadowProps {
    TRectF R;  // the border box
    float MaxBorderRadius = 0;
    bool OneBorderRadius = false;
    float HOffset = 0;
    float VOffset = 0;
    float Blur = 0;
    uint32_t Color = 0;
    uint8_t Opacity = 0;
    bool Inset = false;
};

THtShadowProps CreateShadowProps(const TRectF& R, float MaxBorderRadius, bool OneBorderRadius, float HOffset,
                                 float VOffset, float Blur, uint32_t Color, uint8_t Opacity, bool Inset);

// Shadows blur by at most this radius, in pixels.
constexpr float kMaxShadowBlur = 256;
// The radius a shadow is blurred by: Blur within 0..kMaxShadowBlur, 0 when not finite.
float ShadowBlur(float Blur);
// The device area an inset shadow blurred by Blur paints: the border box R cut
// to Clip when Clip is finite, grown by twice the blur so that the blur near
// the box's edges sees shadow colour beyond them, out to whole pixels.
TRectF InsetShadowArea(const TRectF& R, float Blur, const TRectF* Clip);
// Whether every side is a finite number.
bool FiniteRect(const TRectF& R);

// --- text runs

enum THtTextRunFlag : uint8_t {
    trfSpace,
    trfBlank,
    trfRTL,
    trfBreakBefore,
    trfBreakAfter,
    trfLineBreak,
    trfProhibitRightBreak,
    trfProhibitLeftBreak,
    trfHidden,
    trfProcessed,
    trfBlock,
    trfOutofFlow,
    trfInlineStart,
    trfInlineEnd,
    trfCollapsible,
    trfText,
    trfSpellIncorrect
};
QMT_ENUM_NAMES(THtTextRunFlag, "trfSpace", "trfBlank", "trfRTL", "trfBreakBefore", "trfBreakAfter", "trfLineBreak",
               "trfProhibitRightBreak", "trfProhibitLeftBreak", "trfHidden", "trfProcessed", "trfBlock",
               "trfOutofFlow", "trfInlineStart", "trfInlineEnd", "trfCollapsible", "trfText", "trfSpellIncorrect");
using THtTextRunFlags = rtl::TSet<THtTextRunFlag, 32>;

class THtTextRun;

class THtTextRunClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    virtual THtTextRun* Create() const;
};

class THtTextRun : public rtl::TObject {
public:
    static const THtTextRunClass& StaticClass();
    const THtTextRunClass* ClassType() const override;
    // A document has a run and a line block for about every word: they come
    // from the free lists of the node records, not from the general heap.
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;

    // The pointer first and the small fields after it, so that a subclass's
    // first field fills the padding after Bidi.
    std::unique_ptr<rtl::TObject> Layout;  // a back-end's layout of the run
    int32_t Start = 0;  // 1-based index of the first character
    int32_t Count = 0;
    int32_t Line = 0;
    float Width = 0;
    THtTextRunFlags Flags;
    THtTextRunBidi Bidi = bdLTR;
};

// Owns its runs. A text has a list of runs: the list and its item array
// come from the node records' free lists too.
class THtTextRuns : public THtObjectList {
public:
    THtTextRuns();
    static void* operator new(size_t Size);
    static void operator delete(void* P, size_t Size) noexcept;
    THtTextRun* GetRun(int32_t Index) const { return static_cast<THtTextRun*>(Items(Index)); }
    THtTextRun* Runs(int32_t Index) const { return GetRun(Index); }
};

// Shaped text of back-ends that support text layouts.
class THtTextObject : public rtl::TObject {
public:
    virtual void SetColor(uint32_t Color, int32_t FirstChar, int32_t Length) = 0;
    virtual void SetStyle(THtFontStyles Style, int32_t FirstChar, int32_t Length, uint32_t AUnderlineColor) = 0;
    virtual void SetAlignment(THAlign Align) = 0;
};

using TRenderPDFPageEvent = std::function<void(rtl::TObject* Sender, int32_t Page)>;

// --- THtCanvas

// The class object of THtCanvas: the virtual constructor and the class
// functions through which layout makes drawing objects and measures text
// without knowing the back-end. GetFont, HasFont and MeasureString are
// abstract (they raise EAbstractError).
class THtCanvasClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;

    virtual THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const;
    virtual const THtBrushClass* BrushClass() const;
    virtual const THtPenClass* PenClass() const;
    virtual const THtFontClass* FontClass() const;
    virtual const THtImageClass* ImageClass() const;
    // THtMatrix's constructor is abstract: every back-end answers its own.
    virtual const THtMatrixClass* MatrixClass() const;
    virtual const THtPathClass* PathClass() const;
    virtual const THtPageClass* PageClass() const;
    virtual const THtCanvasClass* PrintCanvasClass() const { return this; }
    virtual const THtBitmapClass* BitmapClass() const;
    virtual THtCanvasFlags GetFlags() const;
    virtual void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const;
    virtual void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const;
    virtual void GetFonts(rtl::TStrings* List) const;
    // The shared font of the back-end's cache; callers never free it.
    virtual THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const;
    virtual bool HasFont(const rtl::UString& FontName) const;
    virtual std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const;
    virtual rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const;
    // Width in CSS pixels of ALength characters of s from the 1-based AFirstChar.
    virtual float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                                int32_t ALength) const;
    // Cuts s into consecutive runs made by RunClass (THtTextRun when nil) and
    // appends them to Runs.
    virtual void SplitString(const rtl::UString& s, THtTextRuns* Runs, const THtTextRunClass* RunClass) const;
    virtual bool PointInPath(float x, float y, const THtPath* Path) const;
    virtual bool PointOnPath(float x, float y, const THtPath* Path, float w) const;
};

// Everything a document draws goes through here. The base draws nothing
// itself: its defaults are written in terms of DrawPath, FillPath, DrawImage
// and DrawString, which back-ends supply. The abstract slots raise
// EAbstractError. Angles in degrees, colours ARGB.
class THtCanvas : public rtl::TObject {
public:
    static const THtCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    // The target is not kept by the base.
    explicit THtCanvas(rtl::TObject* /*ACanvas*/) {}
    ~THtCanvas() override;
    THtCanvas(const THtCanvas&) = delete;
    THtCanvas& operator=(const THtCanvas&) = delete;
    // Makes RootMatrix from the class's MatrixClass.
    void AfterConstruction() override;

    int32_t PageWidthPixels() const { return FPageWidthPixels; }
    int32_t PageHeightPixels() const { return FPageHeightPixels; }
    bool Paged() const { return fPaged; }
    int32_t DPI() const { return FDPI; }
    int32_t PageCount() const { return GetPageCount(); }
    int32_t GetPageCount() const { return static_cast<int32_t>(fPages.size()); }
    THtPage* Pages(int32_t Index) { return GetPage(Index); }
    bool Cached() const { return fCached; }
    bool NeedCacheUpdate() const { return fNeedCacheUpdate; }
    void SetNeedCacheUpdate(bool Value) { fNeedCacheUpdate = Value; }
    bool HasImageMatrix() const { return fImageColorMatrix != nullptr; }
    const THtColorMatrix* ImageColorMatrix() const { return fImageColorMatrix.get(); }
    const TRenderPDFPageEvent& OnRenderPDFPage() const { return fOnRenderPDFPage; }
    void SetOnRenderPDFPage(TRenderPDFPageEvent Value) { fOnRenderPDFPage = std::move(Value); }

protected:
    // Nil outside 0 .. PageCount - 1.
    virtual THtPage* GetPage(int32_t Index);
    // Tiles Image (tile W x H) over R from the phase of Origin. Only the tiles
    // that meet R and the clip bounds are drawn, so a long page's background
    // costs what shows; a tile under one pixel draws nothing.
    virtual void DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                             bool RepeatY, float Opacity, float Radius);

public:
    virtual void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                            float AScale);
    virtual void EndScene();
    virtual void CachedDraw(rtl::TObject* Canvas, const TRectF& R, float DocOffsetX, float DocOffsetY,
                            uint32_t BackgroundColor, float ADocScale);
    virtual void SaveState() {}
    virtual void RestoreState() {}
    virtual void IntersectClip(const TRectF& R);
    virtual void IntersectClip(const THtPath* ClipPath);
    virtual void SetClip(const TRectF& R);
    // The bounds of the current clip in drawing coordinates (after every
    // transformation); false when nothing clips, as the base answers.
    virtual bool GetClipBounds(TRectF& R) const;
    virtual void SetSmoothingMode(bool Smooth);
    // true: source over; false: copy.
    virtual void SetCompositingMode(bool ModeOver);
    virtual void DrawPath(const THtPen* Pen, const THtPath* Path);
    virtual void FillPath(const THtBrush* Brush, const THtPath* Path);
    virtual void DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2);
    virtual void DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle);
    virtual void DrawImage(THtImage* Image, const TRectF& R, float Opacity);
    virtual void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h);
    virtual void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h);
    virtual void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h);
    virtual void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h);
    // Arcs and lines on the pen's centre line; the inscribed ellipse when the
    // horizontal radius reaches half the width.
    virtual void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY);
    virtual void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY);
    virtual void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled);
    virtual void DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled);
    virtual void DrawButton(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled);
    // A zigzag of amplitude 1 around y1 with a step of 3; y2 is not used.
    virtual void DrawWavyLine(float x1, float y1, float x2, float y2, const THtPen* Pen);
    virtual void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar,
                            int32_t ALength, bool RTL, bool Ellipsis);
    virtual THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R,
                                            int32_t AFirstChar, int32_t ALength, bool RTL, bool Ellipsis);
    virtual void DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont* Font);
    virtual void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor);
    virtual void ScaleTransform(float XScale, float YScale);
    virtual void TranslateTransform(float XOffset, float YOffset);
    virtual void RotateTransform(float Angle);
    // Add: combine with the current transformation; otherwise replace it.
    virtual void MatrixTransform(const THtMatrix* M, bool Add);
    virtual void DrawShadow(const THtPath* Path, const THtShadowProps& Props);
    virtual void DrawTextShadow(const rtl::UString& s, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis,
                                float HOffset, float VOffset, float Blur, uint32_t ShadowColor);
    virtual void BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius);
    // A CSS background image over R.
    virtual void FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                           const TElementBackground& Background, float Opacity, float Radius);
    virtual void CopyRect(const TRectF& RSource, const TRectF& RDest);
    virtual void SetImageColorMatrix(const THtColorMatrix& CM);
    // Opens page 1.
    virtual void BeginPaging(float APageWidthMM, float APageHeightMM, int32_t ADPI);
    virtual void EndPaging() {}
    virtual void NewPage(TCSSOrientation Orientation);
    virtual bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title);
    // Lets the file-creation error escape.
    virtual void SavetoPDF(const rtl::UString& FileName);
    virtual void SavetoPDFStream(rtl::TStream* Stream);

    void FillRectangle(const THtBrush* Brush, const TRectF& R);
    void DrawRectangle(const THtPen* Pen, const TRectF& R);

protected:
    // A new path of the class's PathClass, freed by the owner.
    std::unique_ptr<THtPath> NewPath() const;

    int32_t FPageHeightPixels = 0;
    int32_t FPageWidthPixels = 0;
    float FPageWidthMM = 0;
    float FPageHeightMM = 0;
    int32_t FDPI = 0;
    bool fPaged = false;
    std::vector<std::unique_ptr<THtPage>> fPages;
    bool fCached = false;
    bool fNeedCacheUpdate = false;
    std::unique_ptr<THtColorMatrix> fImageColorMatrix;
    float FScale = 0;
    float FOffsetX = 0;
    float FOffsetY = 0;
    TRenderPDFPageEvent fOnRenderPDFPage;

public:
    std::unique_ptr<THtMatrix> RootMatrix;  // the scene's base transformation
    TPointF RootOffset;
};

// Chosen by the start-up of the canvas back-ends or by programs; nil until then.
extern const THtCanvasClass* HtDefaultCanvasClass;
extern const THtCanvasClass* HtFMXDefaultCanvasClass;

}  // namespace qmt
