// A canvas for tests: fixed font metrics and a log of every drawing call, so
// that layout and painting can be checked exactly without fonts or pixels.
//
// Metrics at font height s (CSS pixels): every UTF-16 unit is s/2 wide, the
// ascent is 3s/4, the line height 5s/4 (so the descent is s/2).
//
// Each call is logged as Name(arg,arg,...) with numbers in their shortest
// float form, colours as $AARRGGBB after the numbers, texts in double quotes. The defaults of the base class still
// run after a call is logged, so a RoundRect also logs the DrawArc and
// DrawLine calls it makes and, below them, the DrawPath of each.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "htcanvas.h"

namespace qmt::test {

class TTestCanvas;

class TTestFont : public THtFont {
public:
    using THtFont::THtFont;
    static const THtFontClass& StaticClass();
    const THtFontClass* ClassType() const override;
    void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) override;
};

class TTestCanvasClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    ~TTestCanvasClass() override;

    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtFontClass* FontClass() const override;
    const THtMatrixClass* MatrixClass() const override;
    const THtPathClass* PathClass() const override;
    THtCanvasFlags GetFlags() const override { return Flags; }
    const THtBitmapClass* BitmapClass() const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    // ALength units from AFirstChar, clamped to the text, each Font->Height / 2 wide.
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;

    // What GetFlags answers; tests switch it and put it back with ResetFlags.
    THtCanvasFlags Flags = DefaultFlags();
    static THtCanvasFlags DefaultFlags() { return {hcfNeedBuffer, hcfCacheTextWidth, hcfScaleCanvasDrawing}; }
    void ResetFlags() { Flags = DefaultFlags(); }

    // Canvases of this class cache their drawing (Cached, CachedDraw logged).
    bool Caching = false;
    // The call at which every canvas of this class raises (counted over all
    // of them from the last ResetCalls, calls that restore state not counted; 0: never).
    int64_t FailAt = 0;
    mutable int64_t CallCount = 0;
    void ResetCalls(int64_t AFailAt) const {
        const_cast<TTestCanvasClass*>(this)->FailAt = AFailAt;
        CallCount = 0;
    }

private:
    THtFontCache& Cache() const;
    mutable std::unique_ptr<THtFontCache> fCache;
    mutable std::once_flag fCacheOnce;  // one per class object: each has its fonts
};

class TTestCanvas : public THtCanvas {
public:
    static TTestCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;
    // A canvas of the test class, ready to draw.
    static std::unique_ptr<TTestCanvas> Make();
    // Classes of caching canvases and of canvases that raise on a chosen call.
    static TTestCanvasClass& CachingClass();
    static TTestCanvasClass& RaisingClass();

    using THtCanvas::THtCanvas;
    using THtCanvas::DoFillImage;
    using THtCanvas::DrawRectangle;
    using THtCanvas::FillRectangle;
    using THtCanvas::IntersectClip;

    // The log, one line per call, and the lines of one call name only.
    std::vector<std::string> Log;
    std::vector<std::string> Calls(const std::string& Name) const;
    void ClearLog() { Log.clear(); }
    // The style of the last pen a line, outline or path was drawn with.
    THtPenStyle LastPenStyle = hpsSolid;
    // Whether anti-aliasing is on, and how deep the saved states are.
    bool Smooth = true;
    size_t SavedStates() const { return fSaved.size(); }
    const TTestCanvasClass* Origin = nullptr;  // the class that made the canvas
    void SetCached(bool Value) { fCached = Value; }

    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void EndScene() override;
    void CachedDraw(rtl::TObject* Canvas, const TRectF& R, float DocOffsetX, float DocOffsetY,
                    uint32_t BackgroundColor, float ADocScale) override;
    void SetSmoothingMode(bool ASmooth) override;
    // CreateTextObject(left,top,right,bottom,"text"); DrawTextObject(left,top,right,bottom,"text").
    THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R, int32_t AFirstChar,
                                    int32_t ALength, bool RTL, bool Ellipsis) override;
    void DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont* Font) override;
    void SetImageColorMatrix(const THtColorMatrix& CM) override;
    void SaveState() override;
    void RestoreState() override;
    void IntersectClip(const TRectF& R) override;
    void IntersectClip(const THtPath* ClipPath) override;
    void SetClip(const TRectF& R) override;
    // The clip that IntersectClip, SetClip, SaveState and RestoreState have
    // left, mapped back through MatrixTransform; BeginScene starts unclipped.
    bool GetClipBounds(TRectF& R) const override;
    // DrawPath(width,$colour,"path data"); FillPath($colour,"path data").
    void DrawPath(const THtPen* Pen, const THtPath* Path) override;
    void FillPath(const THtBrush* Brush, const THtPath* Path) override;
    void DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) override;
    void DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) override;
    // DrawImage(left,top,width,height,opacity).
    void DrawImage(THtImage* Image, const TRectF& R, float Opacity) override;
    void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) override;
    void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) override;
    void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) override;
    // DrawString(left,top,right,bottom,$colour,"the characters drawn").
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor) override;
    // MatrixTransform(m11,m12,m21,m22,dx,dy,add).
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius) override;
    void CopyRect(const TRectF& RSource, const TRectF& RDest) override;
    void NewPage(TCSSOrientation Orientation) override;
    void EndPaging() override;
    bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title) override;

    // Logs Name(numbers,extras): the extras (colours, quoted texts) go out as they are.
    void Record(const char* Name, std::initializer_list<double> Args, std::initializer_list<std::string> Extras = {});

private:
    // The clip in scene coordinates and the transformation from drawing
    // coordinates to them.
    struct TClipState {
        THtMatrixData Transform{1, 0, 0, 1, 0, 0};
        bool Clipped = false;
        TRectF Clip;
    };
    void ClipTo(const TRectF& R);
    TClipState fState;
    std::vector<TClipState> fSaved;
};

// An off-screen bitmap of the test class: its canvas is a plain target, and
// what is done to the bitmap is logged in Log.
class TTestBitmap : public THtBitmap {
public:
    TTestBitmap(int32_t AWidth, int32_t AHeight, bool DIB) : THtBitmap(AWidth, AHeight, DIB), fW(AWidth), fH(AHeight) {}
    int32_t GetWidth() const override { return fW; }
    int32_t GetHeight() const override { return fH; }
    rtl::TObject* GetCanvas() const override { return &fTarget; }
    // FillRect(left,top,right,bottom,$colour) and the others alike.
    void FillRect(const TRect& R, uint32_t Color) override;
    void CopyFromCanvas(rtl::TObject* Canvas, const TRect& R) override;
    void DrawOnCanvas(rtl::TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend) override;
    void SetSize(int32_t NewWidth, int32_t NewHeight) override;
    std::vector<std::string> Log;

private:
    int32_t fW = 0, fH = 0;
    mutable rtl::TObject fTarget;
};

// Counts the images drawn instead of logging each, for tiling that would log
// millions of lines. Ready to draw when constructed (hence final).
class TImageCountingCanvas final : public TTestCanvas {
public:
    TImageCountingCanvas() : TTestCanvas(nullptr) { AfterConstruction(); }
    void DrawImage(THtImage*, const TRectF&, float) override { ++Images; }
    int64_t Images = 0;
};

// The shortest float text of v ("1.5", "-0.25", "794").
std::string Num(double v);
// "$AARRGGBB".
std::string Hex(uint32_t Color);
// The text in double quotes, as UTF-8.
std::string Quote(const rtl::UString& s);

}  // namespace qmt::test
