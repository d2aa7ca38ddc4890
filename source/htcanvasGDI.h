// The canvas on plain device-context drawing (gdi): never the default
// back-end, chosen by a host that wants classic, unblended output. It draws
// without anti-aliasing; where that would show (curved paths, ellipses,
// gradients of curved paths) it falls back to the object drawing API
// (gdiplus) on the same device context, unless AllowGDIP is false.
//
// Its drawing objects keep what device drawing needs: a pen keeps only its
// alignment flag (the canvas makes device pens per call), a path keeps its
// figures twice (integer device points with their point types, and float
// geometry for anti-aliased drawing and the SVG path text), a font keeps a
// platform font and its width cache, an image keeps its VCL graphic.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>
#include "gdi/draw.h"
#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "gdiplus/gdiplus.h"
#include "htcanvas.h"
#include "htcanvasGDIP.h"  // TWidthRec: one entry of a font's width cache, shared by both back-ends
#include "htdictionary.h"
#include "rtl/streams.h"
#include "vcl/bitmap.h"
#include "vcl/canvas.h"
#include "vcl/graphic.h"
#include "vcl/graphics.h"
#include "vcl/images.h"
#include "vcl/metafile.h"

namespace qmt {

class THtCanvasGDI;

// --- pens

class THtPenGDIClass : public THtPenClass {
public:
    using THtPenClass::THtPenClass;
    THtPen* Create(uint32_t AColor, float AWidth) const override;
};

class THtPenGDI : public THtPen {
public:
    static const THtPenGDIClass& StaticClass();
    const THtPenClass* ClassType() const override;

    using THtPen::THtPen;

    // Stored only: device drawing has no pen alignment.
    bool GetAlignInset() const override { return Inset; }
    void SetAlignInset(bool Value) override { Inset = Value; }
    THtPen* Clone() const override;

    bool Inset = false;
};

// --- matrices

class THtMatrixGDIClass : public THtMatrixClass {
public:
    using THtMatrixClass::THtMatrixClass;
    THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const override;
};

// The device context's own transform record, handed to the world-transform
// calls as it stands.
class THtMatrixGDI : public THtMatrix {
public:
    static const THtMatrixGDIClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    THtMatrixGDI(float m11, float m12, float m21, float m22, float dx, float dy) : Matrix{m11, m12, m21, m22, dx, dy} {}

    void Reset() override;
    void Translate(float dx, float dy) override;
    void Scale(float ScaleX, float ScaleY) override;
    void Rotate(float Angle) override;
    TPointF TransformPoint(const TPointF& P) const override;
    // A singular matrix becomes the identity; always true.
    bool Inverse() override;
    bool IsIdentity() const override;
    THtMatrix* Clone() const override;
    // self := M followed by self.
    void Multiply(const THtMatrix* M) override;
    // Any back-end's matrix, through its coefficients.
    void Assign(const THtMatrix* M) override;
    void GetMatrixData(THtMatrixData& Data) const override;
    float Determinant() const { return Matrix.eM11 * Matrix.eM22 - Matrix.eM12 * Matrix.eM21; }

    gdi::XFORM Matrix;
};

// --- paths

class THtPathGDIClass : public THtPathClass {
public:
    using THtPathClass::THtPathClass;
    THtPath* Create(bool AForClip) const override;
};

// Records every figure into a device path (in a memory context of its own
// while open: integer device points, read out when the path is ended) and
// into a float twin. An ended path takes no more figures until Clear.
class THtPathGDI : public THtPath {
public:
    static const THtPathGDIClass& StaticClass();
    const THtPathClass* ClassType() const override;

    // Open, ready for figures.
    explicit THtPathGDI(bool AForClip);
    ~THtPathGDI() override;

    bool GetFillModeWinding() const override { return FModeWinding; }
    void SetFillModeWinding(bool Value) override;
    // Raises "Duplicate call to BeginPath" while the path is open.
    void BeginPath() override;
    void EndPath() override;
    void Clear() override;
    THtPath* Clone() const override;
    void CloseFigure() override;
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width) override;
    void AddRectangle(float x, float y, float w, float h) override;
    void AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) override;
    void AddBeziers(const TPointFArray& Points) override;
    // Another path of this class; any other back-end's path through its float geometry.
    void AddPath(const THtPath* APath) override;
    // Over the integer points (an empty path gives 0, 0, 0, 0); M is not used.
    void GetBounds(TRectF& R, const THtMatrix* M) const override;
    // The float twin at once; the device path for the figures added after.
    void Transform(const THtMatrix* M) override;
    void MoveTo(float cx, float cy) override;
    void LineTo(float x, float y) override;
    bool Empty() const override { return PointCount == 0; }
    // SVG path data of the float twin.
    rtl::UString AsString() const override;

    // Ends the path when it is still open (reading its points).
    void EnsureEnded() const;
    // The path as a device path of DC: one Rectangle or RoundRect for a
    // single-shape path, else its points; bracketed by BeginPath/EndPath on DC
    // when Bracket.
    void DrawOnDC(gdi::HDC DC, bool Bracket) const;
    // The hit-test region, made on first use; owned by the path.
    gdi::HRGN Region() const;

    // Filled when the path is ended.
    mutable std::vector<gdi::POINT> Points;
    mutable std::vector<uint8_t> PointTypes;
    mutable int32_t PointCount = 0;
    mutable bool Ended = false;
    mutable gdi::HDC TempDC = nullptr;  // owned; only while open
    mutable gdi::HRGN fRegion = nullptr;
    bool FModeWinding = false;
    bool first = true;
    int32_t fCD = 0;  // 1 for a clip path: rectangles reach one pixel further right and down
    TRect fRect;
    int32_t fRadiusX = 0;
    int32_t fRadiusY = 0;
    bool fIsRoundRect = false;
    bool fIsRect = false;
    bool fHasCurves = false;
    std::unique_ptr<gdiplus::TGPGraphicsPath> GPath;

private:
    void NewTempDC();
    void FreeTempDC() const;
    void ClearMark() { fIsRect = fIsRoundRect = false; }
    // The twin's segment from the pending move, or from its last point.
    void TwinLineTo(float x, float y);
    void TwinSegment() { fPendingMove = false; }
    // A MoveTo starts the twin's next figure here.
    bool fPendingMove = false;
    gdiplus::TGPPointF fMovePoint;
};

// --- fonts

class THtFontGDIClass : public THtFontClass {
public:
    using THtFontClass::THtFontClass;
    THtFont* Create(const THtCanvasClass* ACanvasClass) const override;
};

class THtFontGDI : public THtFont {
public:
    static const THtFontGDIClass& StaticClass();
    const THtFontClass* ClassType() const override;

    explicit THtFontGDI(const THtCanvasClass* ACanvasClass);
    ~THtFontGDI() override;

    void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) override;
    void SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) override;
    // Fits the platform font to the scale text is drawn or measured at; true
    // when it had to be remade.
    bool CheckScale(float x);
    // Metrics in CSS pixels through the unit's measuring context.
    void GetMetrics();
    // Bit for bit, without underline (the canvas draws underlines itself).
    static vcl::TFontStyles HTFontStyletoFontStyle(THtFontStyles Style);
    // Empties the width cache once it holds more than this many texts.
    static constexpr int32_t kMaxCachedWidths = 10000;

    std::unique_ptr<vcl::TFont> Font;
    THtObjectDictionary Widths;  // of TWidthRec by text
};

// --- images

class THtImageGDIClass : public THtImageClass {
public:
    using THtImageClass::THtImageClass;
    THtImage* NewInstance() const override;
};

// An image held as a VCL graphic: a PNG, JPEG, GIF, BMP, EMF or icon picture.
class THtImageGDI : public THtImage {
public:
    static const THtImageGDIClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtImageGDI();
    ~THtImageGDI() override;

    using THtImage::OnLoaded;
    // Decodes the data by its first bytes; what cannot be decoded (or is a
    // Windows metafile) leaves the image not loaded.
    void OnLoaded(const std::vector<uint8_t>& Data) override;
    bool NextFrame(int32_t StepTime) override;
    rtl::TStream* GetImageData() override { return SB.get(); }
    // Shows Source (kept by the caller).
    void Assign(vcl::TGraphic* Source);
    // Milliseconds frame Index stays.
    int32_t FrameDelay(int32_t Index) const;
    // Frees the graphic unless it is somebody else's.
    void FreeImage();

    int32_t FrameCount = 0;
    int32_t NewFrame = 0;
    int32_t TimeSummator = 0;
    bool fExternal = false;
    std::unique_ptr<rtl::TBytesStream> SB;
    vcl::TGraphic* Image = nullptr;  // owned unless fExternal
};

// --- the canvas

class THtCanvasGDIClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    // A vcl::TCanvas to draw on.
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtPenClass* PenClass() const override;
    const THtFontClass* FontClass() const override;
    const THtImageClass* ImageClass() const override;
    const THtMatrixClass* MatrixClass() const override;
    const THtPathClass* PathClass() const override;
    // The paged variant, its page and its bitmap (pages.cpp, bitmap.cpp).
    const THtPageClass* PageClass() const override;
    const THtCanvasClass* PrintCanvasClass() const override;
    const THtBitmapClass* BitmapClass() const override;
    THtCanvasFlags GetFlags() const override;
    // A regular font file of at most 32 MB (a path or a "file:" URL), known
    // under its own family and under FontName; anything else is ignored.
    void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const override;
    // Raises the last OS error when the data is no font.
    void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const override;
    void GetFonts(rtl::TStrings* List) const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const override;
    rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const override;
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;
    bool PointInPath(float x, float y, const THtPath* Path) const override;
};

class THtCanvasGDI : public THtCanvas {
public:
    static const THtCanvasGDIClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasGDI(rtl::TObject* ACanvas);
    ~THtCanvasGDI() override;

    bool AllowGDIP() const { return FAllowGDIP; }
    void SetAllowGDIP(bool Value) { FAllowGDIP = Value; }

protected:
    void DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                     bool RepeatY, float Opacity, float Radius) override;

public:
    // Raises "Painting" when a scene is open already.
    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void EndScene() override;
    void SaveState() override;
    // Raises "Restore from empty GDI state stack" when nothing is saved.
    void RestoreState() override;
    void IntersectClip(const TRectF& R) override;
    void IntersectClip(const THtPath* ClipPath) override;
    void SetClip(const TRectF& R) override;
    bool GetClipBounds(TRectF& R) const override;
    void SetSmoothingMode(bool Smooth) override;
    void SetCompositingMode(bool ModeOver) override;
    void DrawPath(const THtPen* Pen, const THtPath* Path) override;
    void FillPath(const THtBrush* Brush, const THtPath* Path) override;
    void DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) override;
    void DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) override;
    void DrawImage(THtImage* Image, const TRectF& R, float Opacity) override;
    void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) override;
    void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    using THtCanvas::DrawRectangle;
    using THtCanvas::FillRectangle;
    void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) override;
    void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) override;
    void DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) override;
    void DrawButton(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    void ScaleTransform(float XScale, float YScale) override;
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius) override;
    void CopyRect(const TRectF& RSource, const TRectF& RDest) override;
    // Paged output (pages.cpp).
    void EndPaging() override;
    bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title) override;

    // Draws the image's VCL graphic into R (device coordinates of ACanvas's
    // context under its transform) on any VCL canvas.
    virtual void InternalDrawImage(THtImage* Image, vcl::TCanvas* ACanvas, const TRect& R);

    // The device context drawn on.
    gdi::HDC DC() const { return Canvas ? Canvas->Handle() : nullptr; }
    // Selects the pen (and a clear brush) into the context.
    void AssignPen(const THtPen* Pen);
    // A solid brush's colour (clear for $1FFFFFFF); nothing for gradients.
    void AssignBrush(const THtBrush* Brush, vcl::TCanvas* ACanvas = nullptr);
    // The object drawing API's graphics on the context, made when there is none.
    void CheckG();
    void ResetTransform();
    void CheckTransformMode();
    void DrawGDIPath(const THtPen* Pen, const THtPath* Path);
    void FillGDIPath(const THtBrush* Brush, const THtPath* Path);
    void InternalFillPath(const THtBrush* Brush, const THtPath* Path, vcl::TCanvas* ACanvas = nullptr);

    vcl::TCanvas* Canvas = nullptr;  // not owned
    std::vector<int32_t> StateStack;  // the SaveDC numbers of the open SaveState calls
    bool FSmoothing = false;
    std::unique_ptr<gdiplus::TGPGraphics> G;  // only during one fallback call
    bool Painting = false;
    bool FAllowGDIP = true;

private:
    // The platform pens and brushes of this canvas, kept until the scene
    // ends (saved states may still name them).
    gdi::HPEN PenFor(int32_t Style, int32_t Width, uint32_t Color);
    gdi::HBRUSH BrushFor(uint32_t Color);
    void FreeDrawingObjects();
    std::unordered_map<uint64_t, gdi::HPEN> fPens;
    std::unordered_map<uint32_t, gdi::HBRUSH> fBrushes;
    size_t fSceneDepth = 0;  // the saved states open when the scene began
    // Runs Draw on G with the context's transform reset, then frees G.
    void WithG(const std::function<void()>& Draw);
    bool UseGDIPFor(const THtPath* Path) const;
    void FillGDIPBrush(const THtBrush* Brush, const gdiplus::TGPGraphicsPath* Shape);
    void DrawControl(const TRectF& R, uint32_t FrameType, bool Themed, int32_t Detail, bool Checked, bool Active,
                     bool Hover, bool Disabled, bool FullRect);
    void DrawBlended(uint32_t Color, uint8_t Alpha, const TRectF& R);
    void DrawInsetShadow(const THtPath* Path, const THtShadowProps& Props);
    void DrawGraphic(THtImage* Image, const TRect& B, float Opacity);
};

// --- paged output and bitmaps

class THtBitmapGDIClass : public THtBitmapClass {
public:
    using THtBitmapClass::THtBitmapClass;
    THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const override;
};

// A VCL bitmap of 32 bits per pixel: device-independent with DIB, else
// device-dependent in the screen's (32-bit) format.
class THtBitmapGDI : public THtBitmap {
public:
    static const THtBitmapGDIClass& StaticClass();
    const THtBitmapClass* ClassType() const override;

    THtBitmapGDI(int32_t AWidth, int32_t AHeight, bool DIB);

    int32_t GetHeight() const override;
    int32_t GetWidth() const override;
    // The VCL canvas of the bitmap.
    rtl::TObject* GetCanvas() const override;
    // Translucent colours as premultiplied pixels, opaque ones through the canvas's brush.
    void FillRect(const TRect& R, uint32_t Color) override;
    // Canvas must be a vcl::TCanvas (EInvalidCast otherwise).
    void CopyFromCanvas(rtl::TObject* Canvas, const TRect& R) override;
    // A copy when nothing blends and the sizes match, else blended stretched
    // (by the bitmap's own alpha with DoAlphaBlend); a failed blend raises the last OS error.
    void DrawOnCanvas(rtl::TObject* Canvas, const TRectF& R, uint8_t Alpha, bool DoAlphaBlend) override;
    void SetSize(int32_t NewWidth, int32_t NewHeight) override;

    std::unique_ptr<vcl::TBitmap> Bitmap;
};

class THtPageGDIClass : public THtPageClass {
public:
    using THtPageClass::THtPageClass;
    THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const override;
};

// The GDI canvas's page.
class THtPageGDI : public THtMetafilePage {
public:
    static const THtPageGDIClass& StaticClass();
    const THtPageClass* ClassType() const override;

    // ERangeError when the size in pixels does not fit 32 bits.
    THtPageGDI(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI);

    // An image of the page's own size showing its metafile (both arguments
    // are ignored); the caller frees it, the page keeps the metafile.
    THtImage* AsImage(int32_t AWidth, int32_t DPI) override;
};

class THtCanvasGDIMetaClass : public THtCanvasGDIClass {
public:
    using THtCanvasGDIClass::THtCanvasGDIClass;
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
};

// Draws each page of a paged document into its page's metafile.
class THtCanvasGDIMeta : public THtCanvasGDI {
public:
    static const THtCanvasGDIMetaClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasGDIMeta(rtl::TObject* ACanvas);

    // The next scene draws into the new page.
    void NewPage(TCSSOrientation Orientation) override;
    // Back to the canvas it was made on once the pages are closed.
    void EndPaging() override;
    // A vector check box.
    void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) override;
    // Transparent pictures at full opacity through a white-backed bitmap
    // drawn transparently; everything else as on the screen.
    void DrawImage(THtImage* Image, const TRectF& R, float Opacity) override;

private:
    void DrawTransparent(vcl::TBitmap* Bitmap, const TRect& B);
    vcl::TCanvas* fBaseCanvas = nullptr;
};

// --- the SVG-writing canvas (svg.cpp)

class THtCanvasGDISVGClass : public THtCanvasGDIClass {
public:
    using THtCanvasGDIClass::THtCanvasGDIClass;
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
};

// Writes the shapes and texts of a scene as SVG elements into Buf instead of
// drawing them, each with the coordinates it was given; what it does not
// write (images, form controls, shadows, clips, transforms) draws on the VCL
// canvas as the device-context canvas draws it.
class THtCanvasGDISVG : public THtCanvasGDI {
public:
    static const THtCanvasGDISVGClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasGDISVG(rtl::TObject* ACanvas);
    ~THtCanvasGDISVG() override;

    // Starts a new buffer: a file holds one scene.
    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void DrawPath(const THtPen* Pen, const THtPath* Path) override;
    void FillPath(const THtBrush* Brush, const THtPath* Path) override;
    void DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) override;
    void DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) override;
    void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) override;
    void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    using THtCanvasGDI::DrawRectangle;
    using THtCanvasGDI::FillRectangle;
    void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;

    // An SVG document of AWidth x AHeight holding the last scene's elements
    // (none before the first scene), UTF-8 with a byte-order mark; replaces
    // the file.
    void SavetoFile(const rtl::UString& FileName, int32_t AWidth, int32_t AHeight);

    std::unique_ptr<THtSVGWriter> Buf;  // nil until the first scene
};

// A path of any back-end as a device path of this one: Path itself, or a
// copy in Temp.
const THtPathGDI* GDIPathOf(const THtPath* Path, std::unique_ptr<THtPathGDI>& Temp);
// The point at Angle degrees on the circle about Center, rounded.
gdi::POINT GetPositionForAngle(const gdi::POINT& Center, int32_t Radius, float Angle);
inline bool IsTransparent(uint32_t Color) { return (Color >> 24) == 0; }
// The context every font of the unit is measured on.
gdi::HDC GDIMeasureDC();

void htcanvasGDI_Initialization();
void htcanvasGDI_Finalization();

}  // namespace qmt
