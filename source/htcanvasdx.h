// The canvas on the device drawing API (d2d) and its text API: full-window
// paints go through the process-wide swap chain, everything else through the
// DC render target. Its drawing objects are a path geometry with a recorded
// copy, a text format with metrics, an image decoded by the imaging API and a
// 3 x 2 matrix; brushes and pens are the plain base objects, turned into
// device brushes and stroke styles at draw time. Fonts from style sheets are
// kept as data and read through a custom font collection. Lines of text can
// be prepared as text objects.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "d2d/d2d.h"
#include "htcanvas.h"
#include "htcanvasGDIP.h"
#include "htdictionary.h"
#include "htdirect2d.h"
#include "vcl/bitmap.h"
#include "vcl/canvas.h"

namespace qmt {

class THtCanvasDX;

// --- bitmaps

class THtBitmapDXClass : public THtBitmapClass {
public:
    using THtBitmapClass::THtBitmapClass;
    THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const override;
};

// The GDI+ canvas's bitmap (a 32-bit VCL bitmap), remembering its fill colour.
class THtBitmapDX : public THtBitmapGP {
public:
    static const THtBitmapDXClass& StaticClass();
    const THtBitmapClass* ClassType() const override;

    using THtBitmapGP::THtBitmapGP;
    void FillRect(const TRect& R, uint32_t Color) override;

    uint32_t BGColor = 0;
};

// --- paths

class THtPathDXClass : public THtPathClass {
public:
    using THtPathClass::THtPathClass;
    THtPath* Create(bool AForClip) const override;
};

// A path geometry filled through its sink, and a recorded copy (CustomPath)
// for replay on other canvases. Once ended (drawing, bounds, cloning), the
// geometry takes nothing more until Clear.
class THtPathDX : public THtPath {
public:
    static const THtPathDXClass& StaticClass();
    const THtPathClass* ClassType() const override;

    explicit THtPathDX(bool AForClip);

    bool GetFillModeWinding() const override { return fFillModeWindings; }
    void SetFillModeWinding(bool Value) override;
    void EndPath() override;
    void Clear() override;
    THtPath* Clone() const override;
    void CloseFigure() override;
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width) override;
    void AddRectangle(float x, float y, float w, float h) override;
    void AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) override;
    void AddBeziers(const TPointFArray& Points) override;
    void AddPath(const THtPath* APath) override;
    void GetBounds(TRectF& R, const THtMatrix* M) const override;
    void Transform(const THtMatrix* M) override;
    void MoveTo(float cx, float cy) override;
    void LineTo(float x, float y) override;
    bool Empty() const override { return fEmpty; }
    rtl::UString AsString() const override { return rtl::UString(); }

    // The geometry, the path ended first.
    d2d::ID2D1Geometry* GetGeometry() const;

    rtl::RefPtr<d2d::ID2D1Geometry> Geometry;
    rtl::RefPtr<d2d::ID2D1GeometrySink> Sink;
    bool fEmpty = true;
    bool fClosed = false;
    bool fEnded = true;
    bool fRectangle = false;  // the geometry holds an added rectangle

private:
    void NewGeometry();
    void BeginFigure(float x, float y);
    // A figure at the start of the one closed last, for segments after CloseFigure.
    void EnsureFigure();
    d2d::D2D1_POINT_2F fFigureStart;
    bool fAfterClose = false;
};

// --- matrices

class THtMatrixDXClass : public THtMatrixClass {
public:
    using THtMatrixClass::THtMatrixClass;
    THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const override;
};

class THtMatrixDX : public THtMatrix {
public:
    static const THtMatrixDXClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    THtMatrixDX(float m11, float m12, float m21, float m22, float dx, float dy) : M{m11, m12, m21, m22, dx, dy} {}

    void Reset() override { M = {}; }
    void Translate(float dx, float dy) override;
    void Scale(float ScaleX, float ScaleY) override;
    void Rotate(float Angle) override;
    TPointF TransformPoint(const TPointF& P) const override;
    bool Inverse() override;
    bool IsIdentity() const override { return M.IsIdentity(); }
    THtMatrix* Clone() const override;
    void Multiply(const THtMatrix* Mx) override;
    void Assign(const THtMatrix* Mx) override;
    void GetMatrixData(THtMatrixData& Data) const override;

    d2d::D2D1_MATRIX_3X2_F M;
};

// Any back-end's matrix as a device matrix (identity for nil).
d2d::D2D1_MATRIX_3X2_F D2DMatrixOf(const THtMatrix* M);

// --- fonts

class THtFontDXClass : public THtFontClass {
public:
    using THtFontClass::THtFontClass;
    THtFont* Create(const THtCanvasClass* ACanvasClass) const override;
};

class THtFontDX : public THtFont {
public:
    static const THtFontDXClass& StaticClass();
    const THtFontClass* ClassType() const override;

    explicit THtFontDX(const THtCanvasClass* ACanvasClass);
    ~THtFontDX() override;

    void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) override;
    void GetMetrics();

    rtl::RefPtr<d2d::IDWriteTextFormat> Font;
    THtObjectDictionary Widths;  // of TWidthRec by text
    float Underline = 0;         // the underline's centre below the baseline
    float Strike = 0;
    float LineSpacing = 0;
    int32_t UnderlineHeight = 1;
};

// --- custom fonts

class TDXCustomFont : public rtl::TObject {
public:
    rtl::UString FontName;        // as registered
    rtl::UString OwnFamily;       // as the file names itself
    std::vector<uint8_t> FontData;
};

class TDXCustomFonts;

class TDWriteFontFileLoader : public d2d::IDWriteFontFileLoader {
public:
    explicit TDWriteFontFileLoader(TDXCustomFonts* AOwner) : Owner(AOwner) {}
    d2d::HRESULT CreateStreamFromKey(const void* key, uint32_t keySize,
                                     rtl::RefPtr<d2d::IDWriteFontFileStream>& stream) override;
    TDXCustomFonts* Owner = nullptr;
};

class TDWriteFontCollectionLoader : public d2d::IDWriteFontCollectionLoader {
public:
    explicit TDWriteFontCollectionLoader(TDXCustomFonts* AOwner) : Owner(AOwner) {}
    d2d::HRESULT CreateEnumeratorFromKey(d2d::IDWriteFactory* factory, const void* key, uint32_t keySize,
                                         rtl::RefPtr<d2d::IDWriteFontFileEnumerator>& enumerator) override;
    TDXCustomFonts* Owner = nullptr;
};

class TDWriteFontFileEnumerator : public d2d::IDWriteFontFileEnumerator {
public:
    explicit TDWriteFontFileEnumerator(TDXCustomFonts* AOwner) : Owner(AOwner) {}
    d2d::HRESULT MoveNext(d2d::BOOL& hasCurrentFile) override;
    d2d::HRESULT GetCurrentFontFile(rtl::RefPtr<d2d::IDWriteFontFile>& fontFile) override;
    TDXCustomFonts* Owner = nullptr;
    int32_t fIndex = 0;
    rtl::RefPtr<d2d::IDWriteFontFile> fCurrentfile;
};

class TDWriteFontResource : public d2d::IDWriteFontFileStream {
public:
    explicit TDWriteFontResource(TDXCustomFont* ARes) : Res(ARes) {}
    d2d::HRESULT ReadFileFragment(const void*& fragmentStart, uint64_t fileOffset, uint64_t fragmentSize,
                                  void*& fragmentContext) override;
    void ReleaseFileFragment(void*) override {}
    d2d::HRESULT GetFileSize(uint64_t& fileSize) override;
    d2d::HRESULT GetLastWriteTime(uint64_t& lastWriteTime) override;
    TDXCustomFont* Res = nullptr;
};

// The fonts of style sheets, as one custom font collection.
class TDXCustomFonts : public rtl::TObject {
public:
    TDXCustomFonts();
    ~TDXCustomFonts() override;
    // What remains of the stream from its position; non-font data and files
    // over 32 MB are left out.
    void AddFontStream(const rtl::UString& AFontName, rtl::TStream* AStream);
    // Made again when fonts were added since the last one.
    d2d::IDWriteFontCollection* GetFontCollection();
    // By the registered name or the file's own family, ignoring case.
    bool HasFont(const rtl::UString& FontName) const;
    // The family name the collection knows the font under; empty when none.
    rtl::UString FamilyOf(const rtl::UString& FontName) const;
    // The font whose address is the key; nil for any other key.
    TDXCustomFont* FontOfKey(const void* key, uint32_t keySize) const;

    rtl::RefPtr<d2d::IDWriteFontCollection> fFontCollection;
    std::vector<std::unique_ptr<TDXCustomFont>> FontList;  // in registration order
    rtl::RefPtr<d2d::IDWriteFontFileLoader> Loader;
    rtl::RefPtr<d2d::IDWriteFontCollectionLoader> ColLoader;

private:
    bool fChanged = false;
};

TDXCustomFonts* GetDXCustomFonts();

// --- images

class THtImageDXClass : public THtImageClass {
public:
    using THtImageClass::THtImageClass;
    THtImage* NewInstance() const override;
};

struct TDXFrameProp {
    TRect R;
    int32_t Delay = 0;
    int32_t Disposal = 0;
};

class THtImageDX : public THtImage {
public:
    static const THtImageDXClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtImageDX();
    ~THtImageDX() override;

    using THtImage::OnLoaded;
    // Raises EInvalidGraphic "Invalid image. Error " and the code for a
    // corrupt image; data no decoder takes leaves the image unloaded.
    void OnLoaded(const std::vector<uint8_t>& Data) override;
    bool NextFrame(int32_t StepTime) override;
    // Brings Bitmap to the current frame.
    void CheckFrame2();
    void LoadRawFrames();
    int32_t FrameDelay(int32_t Index) const;
    rtl::RefPtr<d2d::ID2D1Bitmap> WICtoBitmap(d2d::IWICBitmapSource* Source);

    rtl::RefPtr<d2d::IWICBitmap> Image;
    rtl::RefPtr<d2d::ID2D1Bitmap> Bitmap;
    int32_t fDelay = 0;
    uint32_t fFrameCount = 0;
    int32_t CurrentFrame = -1;
    int32_t NewFrame = 0;
    rtl::RefPtr<d2d::IWICBitmapDecoder> Decoder;
    rtl::RefPtr<d2d::IStream> LStream;
    uint32_t TimeSummator = 0;
    std::unique_ptr<rtl::TBytesStream> BS;
    std::vector<TDXFrameProp> Frames;
    rtl::RefPtr<d2d::ID2D1BitmapRenderTarget> RT;
    const void* Context = nullptr;  // the render target Bitmap was made for
};

// --- text objects

class THtTextObjectDX : public THtTextObject {
public:
    void SetColor(uint32_t AColor, int32_t AFirstChar, int32_t ALength) override;
    void SetStyle(THtFontStyles Style, int32_t FirstChar, int32_t ALength, uint32_t AUnderlineColor) override;
    void SetAlignment(THAlign Align) override;

    struct TUnderline {
        int32_t FirstChar = 0;  // 1-based
        int32_t Length = 0;
        uint32_t Color = 0;
    };
    rtl::RefPtr<d2d::IDWriteTextLayout> Layout;
    std::vector<TUnderline> Underlines;
    THtCanvasDX* Owner = nullptr;
};

// --- the canvas

struct THtDXState {
    d2d::D2D1_MATRIX_3X2_F Matrix;
    rtl::RefPtr<d2d::ID2D1DrawingStateBlock> State;
    int32_t ClipCount = 0;  // clips (rectangles and paths) pushed in this state
    size_t PushMark = 0;    // how many clips were pushed before it
};

class THtCanvasDXClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    // Below Windows 6.0: ENotSupportedException "DirectX canvas is not supported on this OS".
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtFontClass* FontClass() const override;
    const THtImageClass* ImageClass() const override;
    const THtMatrixClass* MatrixClass() const override;
    const THtPathClass* PathClass() const override;
    const THtCanvasClass* PrintCanvasClass() const override;
    const THtBitmapClass* BitmapClass() const override;
    THtCanvasFlags GetFlags() const override;
    void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const override;
    void GetFonts(rtl::TStrings* List) const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const override;
    rtl::UString ImageListItemtoString(rtl::TObject*, int32_t) const override { return rtl::UString(); }
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;
    bool PointInPath(float x, float y, const THtPath* Path) const override;
};

class THtCanvasDX : public THtCanvas {
public:
    static const THtCanvasDXClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasDX(rtl::TObject* ACanvas);
    ~THtCanvasDX() override;

    static bool IsDirectXSupported();
    static void CreateGlobalContext();

    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void EndScene() override;
    // A scene on the FContext set beforehand (command lists).
    void BeginScene2(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY, float AScale);
    void EndScene2();
    void SaveState() override;
    // Raises "Restore from empty Direct2D state stack" when nothing is saved.
    void RestoreState() override;
    void IntersectClip(const TRectF& R) override;
    void IntersectClip(const THtPath* ClipPath) override;
    void SetClip(const TRectF& R) override;
    void SetSmoothingMode(bool Smooth) override;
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
    void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) override;
    void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) override;
    void DrawRadio(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R, int32_t AFirstChar,
                                    int32_t ALength, bool RTL, bool Ellipsis) override;
    void DrawTextObject(THtTextObject* TextObject, const TRectF& R, THtFont* Font) override;
    void ScaleTransform(float XScale, float YScale) override;
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void BlurRect(const TRectF&, const THtPath*, float) override {}
    void CopyRect(const TRectF&, const TRectF&) override {}
    bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title) override;

    rtl::RefPtr<d2d::ID2D1StrokeStyle> GetPenStyle(const THtPen* Pen);
    // Nil when the brush cannot be made (a radial one without colours).
    rtl::RefPtr<d2d::ID2D1Brush> GetBrushBrush(const THtBrush* Brush);
    rtl::RefPtr<d2d::ID2D1Brush> GetLinearBrush(const THtBrush* Brush);
    rtl::RefPtr<d2d::ID2D1Brush> GetRadialBrush(const THtBrush* Brush);
    void GetImageBitmap(THtImageDX* Image);
    rtl::RefPtr<d2d::ID2D1Bitmap> CreateBitmap(vcl::TBitmap* Bitmap);

    d2d::ID2D1RenderTarget* Context() const { return FContext.get(); }
    d2d::ID2D1SolidColorBrush* SolidBrush() const { return FSolidBrush.get(); }
    bool IsDeviceContext = false;

    vcl::TCanvas* fCanvas = nullptr;
    rtl::RefPtr<d2d::ID2D1RenderTarget> FContext;
    std::vector<THtDXState> StateStack;
    TRect fLastClipRect;
    rtl::RefPtr<d2d::ID2D1Bitmap1> fTargetBitmap;
    d2d::HWND FWindowDC = 0;
    rtl::RefPtr<d2d::ID2D1SolidColorBrush> FSolidBrush;

protected:
    void DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                     bool RepeatY, float Opacity, float Radius) override;

private:
    // The device-space visible area in user space, grown by Grow on every side.
    TRectF CalcClipRect(float Grow) const;
    void DrawShadowBitmap(const THtPath* Path, const THtShadowProps& Props);
    void DrawControlBitmap(const TRectF& R, vcl::TBitmap* Bitmap);
    void StartScene(const TRect& AViewPort, const TRect& S, float OffsetX, float OffsetY);
    // Pops the clips pushed since Mark, the last first.
    void PopClips(size_t Mark);
    void PushedClip();
    void ClearStates();
    std::vector<bool> fPushed;  // the open clips in push order: true for path clips
};

// An ARGB colour as device floats.
d2d::D2D1_COLOR_F D2DColor(uint32_t Color);
d2d::D2D1_RECT_F R2D(const TRectF& R);
d2d::D2D1_RECT_F R2D(const TRect& R);
// Raises EInvalidGraphic "Invalid image. Error " and the code when the call failed.
void WicCheck(d2d::HRESULT Result);
// The point where the ray at Angle (degrees) from the ellipse's centre meets it.
d2d::D2D1_POINT_2F GetPositionForAngle(const d2d::D2D1_POINT_2F& Center, float RadiusX, float RadiusY, float Angle);

// --- paged output

class THtPageDXClass : public THtPageMetaClass {
public:
    using THtPageMetaClass::THtPageMetaClass;
    THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const override;
};

// A recorded page, shown again as an image that replays it into a command list.
class THtPageDX : public THtPageMeta {
public:
    static const THtPageDXClass& StaticClass();
    const THtPageClass* ClassType() const override;

    using THtPageMeta::THtPageMeta;
    // A command-list image of the page at DPI (96 when 0); AWidth is not used.
    THtImage* AsImage(int32_t AWidth, int32_t DPI) override;

    rtl::RefPtr<d2d::ID2D1CommandList> FList;
};

class THtImageCommandsClass : public THtImageMetaClass {
public:
    using THtImageMetaClass::THtImageMetaClass;
    THtImage* NewInstance() const override;
};

// Also a recorded picture (it shares the page's records), so canvases
// without command lists replay it.
class THtImageCommands : public THtImageMeta {
public:
    static const THtImageCommandsClass& StaticClass();
    const THtImageClass* ClassType() const override;

    // Made once per page.
    d2d::ID2D1CommandList* GetList();
    d2d::ID2D1CommandList* CommandList() { return GetList(); }

    THtPageDX* FPage = nullptr;
};

class THtMetaCanvasDXClass : public THtMetaCanvasClass {
public:
    using THtMetaCanvasClass::THtMetaCanvasClass;
    const THtCanvasClass* RefCanvas() const override;
    const THtPageClass* PageClass() const override;
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
};

class THtMetaCanvasDX : public THtMetaCanvas {
public:
    static const THtMetaCanvasDXClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    using THtMetaCanvas::THtMetaCanvas;
    // Pages as PDF through the raster engine.
    void SavetoPDFStream(rtl::TStream* Stream) override;
    // The pages through a GDI canvas on the printer, one job per run of
    // pages of one orientation (see PrintPages).
    bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title) override;
};

void htcanvasdx_Initialization();
void htcanvasdx_Finalization();

}  // namespace qmt
