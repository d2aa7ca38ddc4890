// The canvas on the object drawing API (gdiplus): the default back-end of
// documents and panels. Its drawing objects wrap one object of that API each;
// text is measured through one process-wide measuring object and cached per
// font; fonts from style sheets live in a private collection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include "gdiplus/gdiplus.h"
#include "gfx/kepttable.h"
#include "htcanvas.h"
#include "htdictionary.h"
#include "vcl/bitmap.h"
#include "vcl/canvas.h"
#include "vcl/metafile.h"
#include "vcl/printers.h"

namespace qmt {

class THtCanvasGP;
class THtBrushGP;
class THtPenGP;
class THtPathGP;
class THtFontGP;
class THtImageGP;
class THtMatrixGP;
class THtBitmapGP;

// --- brushes

class THtBrushGPClass : public THtBrushClass {
public:
    using THtBrushClass::THtBrushClass;
    THtBrush* Create(uint32_t AColor) const override;
    THtBrush* CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const override;
    THtBrush* CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY,
                                   float ARadius, THtMatrix* AMatrix) const override;
};

class THtBrushGP : public THtBrush {
public:
    static const THtBrushGPClass& StaticClass();
    const THtBrushClass* ClassType() const override;

    explicit THtBrushGP(uint32_t AColor);
    // A linear gradient at AAngle (CSS degrees: 180 runs downwards) over R.
    THtBrushGP(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle);
    // Radial: no brush until the canvas makes one at fill time.
    THtBrushGP(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
               THtMatrix* AMatrix);

    void SetColor(uint32_t Value) override;
    void SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors) override;

    // Solid, linear gradient, or the last path gradient the canvas made.
    std::unique_ptr<gdiplus::TGPBrush> Brush;
};

// --- pens

class THtPenGPClass : public THtPenClass {
public:
    using THtPenClass::THtPenClass;
    THtPen* Create(uint32_t AColor, float AWidth) const override;
};

class THtPenGP : public THtPen {
public:
    static const THtPenGPClass& StaticClass();
    const THtPenClass* ClassType() const override;

    THtPenGP(uint32_t AColor, float AWidth);

    void SetColor(uint32_t Value) override;
    void SetWidth(float Value) override;
    bool GetAlignInset() const override;
    void SetAlignInset(bool Value) override;
    // The dash style with the same ordinal (hpsClear: custom).
    void SetStyle(THtPenStyle Value) override;
    void SetDashOffset(float Value) override;
    // A pattern of its own (lengths in widths); an empty one draws solid.
    void SetDashes(const TSingleArray& ADashes) override;

    std::unique_ptr<gdiplus::TGPPen> Pen;
};

// --- paths

class THtPathGPClass : public THtPathClass {
public:
    using THtPathClass::THtPathClass;
    THtPath* Create(bool AForClip) const override;
};

class THtPathGP : public THtPath {
public:
    static const THtPathGPClass& StaticClass();
    const THtPathClass* ClassType() const override;

    explicit THtPathGP(bool AForClip);

    bool GetFillModeWinding() const override;
    void SetFillModeWinding(bool Value) override;
    void Clear() override;
    THtPath* Clone() const override;
    void StartFigure() override;
    void CloseFigure() override;
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width) override;
    void AddRectangle(float x, float y, float w, float h) override;
    void AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) override;
    void AddBeziers(const TPointFArray& Points) override;
    // Another back-end's path is added through its recorded copy.
    void AddPath(const THtPath* APath) override;
    void GetBounds(TRectF& R, const THtMatrix* M) const override;
    void Transform(const THtMatrix* M) override;
    void MoveTo(float cx, float cy) override;
    void LineTo(float x, float y) override;

    // The hit-test region, made on first use and dropped whenever the path changes.
    const gdiplus::TGPRegion* VisRegion() const;

    std::unique_ptr<gdiplus::TGPGraphicsPath> Path;
    gdiplus::TGPPointF LastMoveTo;
    bool LastIsMoveTo = false;
    bool InFigure = false;

private:
    void Segment();  // after each segment: no move pending, the figure has segments
    void Changed() { fVisRegion.reset(); }
    mutable std::unique_ptr<gdiplus::TGPRegion> fVisRegion;
};

// --- matrices

class THtMatrixGPClass : public THtMatrixClass {
public:
    using THtMatrixClass::THtMatrixClass;
    THtMatrix* Create(float m11, float m12, float m21, float m22, float dx, float dy) const override;
};

class THtMatrixGP : public THtMatrix {
public:
    static const THtMatrixGPClass& StaticClass();
    const THtMatrixClass* ClassType() const override;

    THtMatrixGP() : Matrix(std::make_unique<gdiplus::TGPMatrix>()) {}
    THtMatrixGP(float m11, float m12, float m21, float m22, float dx, float dy);

    void Reset() override;
    void Translate(float dx, float dy) override;
    void Scale(float ScaleX, float ScaleY) override;
    void Rotate(float Angle) override;
    TPointF TransformPoint(const TPointF& P) const override;
    bool Inverse() override;
    bool IsIdentity() const override;
    THtMatrix* Clone() const override;
    void Multiply(const THtMatrix* M) override;
    void Assign(const THtMatrix* M) override;
    void GetMatrixData(THtMatrixData& Data) const override;

    std::unique_ptr<gdiplus::TGPMatrix> Matrix;
};

// --- bitmaps

class THtBitmapGPClass : public THtBitmapClass {
public:
    using THtBitmapClass::THtBitmapClass;
    THtBitmap* Create(int32_t AWidth, int32_t AHeight, bool DIB) const override;
    THtBitmap* CreateOnCanvas(rtl::TObject* ACanvas, int32_t AWidth, int32_t AHeight) const override;
};

// A 32-bit bitmap. A device-dependent one (DIB false) is what a 32-bit
// screen gives: its colours are opaque and fills drop the alpha.
class THtBitmapGP : public THtBitmap {
public:
    static const THtBitmapGPClass& StaticClass();
    const THtBitmapClass* ClassType() const override;

    THtBitmapGP(int32_t AWidth, int32_t AHeight, bool DIB);

    int32_t GetHeight() const override;
    int32_t GetWidth() const override;
    // The VCL canvas of the bitmap.
    rtl::TObject* GetCanvas() const override;
    void FillRect(const TRect& R, uint32_t Color) override;
    void CopyFromCanvas(rtl::TObject* Canvas, const TRect& R) override;
    void DrawOnCanvas(rtl::TObject* Canvas, const TRectF& R, uint8_t Alpha, bool AlphaBlend) override;
    void SetSize(int32_t NewWidth, int32_t NewHeight) override;

    std::unique_ptr<vcl::TBitmap> Bitmap;
};

// --- fonts

// One entry of a font's width cache.
class TWidthRec : public rtl::TObject {
public:
    rtl::UString s;  // the measured text, the key
    float width = 0;
    float scale = 0;  // the scale it was measured at
};

class THtFontGPClass : public THtFontClass {
public:
    using THtFontClass::THtFontClass;
    THtFont* Create(const THtCanvasClass* ACanvasClass) const override;
};

class THtFontGP : public THtFont {
public:
    static const THtFontGPClass& StaticClass();
    const THtFontClass* ClassType() const override;

    explicit THtFontGP(const THtCanvasClass* ACanvasClass);
    ~THtFontGP() override;

    // Remakes the font when family, height or style changed: from a family
    // of the private fonts when it is one, else through the platform font
    // (which substitutes unknown families); then the metrics.
    void SetFont(const rtl::UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) override;
    // The brush's alpha is the colour's alpha times the opacity.
    void SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) override;
    static vcl::TFontStyles HTFontStyletoFontStyle(THtFontStyles Style);

    std::unique_ptr<gdiplus::TGPFont> Font;
    // A text's width and the scale it was measured at.
    struct TMeasuredWidth {
        float Width = 0;
        float Scale = 0;
    };
    // Widths by text, kept under kWidthsOwner: the table is the font's own.
    gfx::TKeptTable<TMeasuredWidth> Widths;
    static constexpr uint64_t kWidthsOwner = 1;
    std::unique_ptr<vcl::TBitmap> B;  // its canvas makes platform fonts and reads their metrics

private:
    void MakeFont(const rtl::UString& Family, float NewHeight, THtFontStyles NewStyle);
    void ReadMetrics(float NewHeight, bool Private);
};

// The fonts registered from style sheets, each name with the family of its own file.
class TGPPrivateFonts : public rtl::TObject {
public:
    TGPPrivateFonts();
    ~TGPPrivateFonts() override;
    // Nothing when the name (in any case) is registered already, or when the
    // file is not a readable font.
    void AddFont(const rtl::UString& FontName, const rtl::UString& FontUrl);
    void AddFontData(const rtl::UString& FontName, rtl::TStream* FontData);
    // The family registered under the name; nil when there is none. The caller frees it.
    gdiplus::TGPFontFamily* GetFont(const rtl::UString& FontName) const;
    bool Empty() const { return FontNames.GetCount() == 0; }

    rtl::TStringList FontNames;  // lower-cased, in registration order
private:
    // One collection per name, holding just that name's file.
    std::vector<std::unique_ptr<gdiplus::TGPPrivateFontCollection>> Fonts;
    void Register(const rtl::UString& FontName, std::unique_ptr<gdiplus::TGPPrivateFontCollection> Collection);
};

// The process-wide measuring object: a graphics on a 1 x 1 bitmap.
class TGPMeasureClass : public rtl::TObject {
public:
    TGPMeasureClass();
    ~TGPMeasureClass() override;
    float Scale() const { return fScale; }
    // Rescales the graphics unless Value is 0 or the current scale.
    void SetScale(float Value);

    float fScale = 1;
    std::unique_ptr<vcl::TBitmap> B;
    std::unique_ptr<gdiplus::TGPGraphics> G;
    std::unique_ptr<gdiplus::TGPStringFormat> SF;
    std::vector<gdiplus::TGPRegion> regions;  // one
    gdiplus::TGPCharacterRange CR;
};

TGPMeasureClass* GPMeasure();

namespace htcanvasGDIP {
// A rectangle as (x, y, width, height).
gdiplus::TGPRectF R2R(const TRectF& R);
}  // namespace htcanvasGDIP

// --- images

class THtImageGPClass : public THtImageClass {
public:
    using THtImageClass::THtImageClass;
    THtImage* NewInstance() const override;
};

class THtImageGP : public THtImage {
public:
    static const THtImageGPClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtImageGP();
    ~THtImageGP() override;

    using THtImage::OnLoaded;
    // Decodes the data; what cannot be decoded leaves the image not loaded.
    void OnLoaded(const std::vector<uint8_t>& Data) override;
    bool NextFrame(int32_t StepTime) override;
    void CheckFrame() override;
    // The image over B's pixels (B made 32-bit first).
    void CreatefromBitmap();

    std::unique_ptr<gdiplus::TGPImage> Image;
    std::unique_ptr<vcl::TBitmap> B;  // behind images made from bitmaps
    int32_t FrameCount = 0;
    int32_t CurrentFrame = 0;
    int32_t NewFrame = 0;
    std::vector<uint32_t> FrameDelays;  // hundredths of a second
    int32_t TimeSummator = 0;           // ms since the last frame change
    float LastOpacity = 0;
};

// --- the canvas

class THtCanvasGPClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;
    // A vcl::TCanvas to draw on, or a gdiplus::TGPGraphics given from outside.
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtBrushClass* BrushClass() const override;
    const THtPenClass* PenClass() const override;
    const THtFontClass* FontClass() const override;
    const THtImageClass* ImageClass() const override;
    const THtMatrixClass* MatrixClass() const override;
    const THtPathClass* PathClass() const override;
    const THtBitmapClass* BitmapClass() const override;
    THtCanvasFlags GetFlags() const override;
    void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const override;
    void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const override;
    void GetFonts(rtl::TStrings* List) const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const override;
    rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const override;
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;
    bool PointInPath(float x, float y, const THtPath* Path) const override;
    // On the outline stroked w wide.
    bool PointOnPath(float x, float y, const THtPath* Path, float w) const override;
    // Documents are paged for printing on the metafile canvas.
    const THtCanvasClass* PrintCanvasClass() const override;
};

class THtCanvasGP : public THtCanvas {
public:
    static const THtCanvasGPClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasGP(rtl::TObject* ACanvas);
    ~THtCanvasGP() override;

    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void EndScene() override;
    void SaveState() override;
    // Raises "Restore from empty GDI+ state stack" when nothing is saved.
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
    void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) override;
    void DrawButton(const TRectF& R, bool Checked, bool Active, bool Hover, bool Disabled) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    void ScaleTransform(float XScale, float YScale) override;
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void BlurRect(const TRectF& R, const THtPath* BorderPath, float BlurRadius) override;
    void CopyRect(const TRectF& RSource, const TRectF& RDest) override;
    void SetImageColorMatrix(const THtColorMatrix& CM) override;
    // Closes each page's recording (the graphics object first), then writes
    // the page count wherever a page holds its placeholder.
    void EndPaging() override;
    // The pages to the printer: a print dialog (or nil for all pages) chooses
    // the range, clamped to the pages there are; false when it was cancelled
    // or nothing was printed. Each run of pages of one orientation is a job.
    bool Print(rtl::TObject* PrintDialog, const rtl::UString& Title) override;
    // Each page's metafile onto a PDF page of its size; text stays text.
    void SavetoPDFStream(rtl::TStream* Stream) override;

    // Smoothing, text rendering and the string format of a new graphics object.
    void Prepare();

    gdiplus::TGPGraphics* G = nullptr;  // owned unless fExternalG
    vcl::TCanvas* Canvas = nullptr;
    std::unique_ptr<gdiplus::TGPStringFormat> SF;
    bool LastRTL = false;
    std::vector<gdiplus::GraphicsState> StateStack;
    bool fExternalG = false;
    gdiplus::ColorMatrix fImageMatrix;

protected:
    // Whether the pen draws anything.
    bool Strokes(const THtPen* Pen) const;
    void FreeGraphics();
    void DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                     bool RepeatY, float Opacity, float Radius) override;

private:
    void FillRadial(const THtBrushGP* Brush, const gdiplus::TGPGraphicsPath* Shape, bool Rectangle);
    void DrawControl(const TRectF& R, bool Themed, int32_t Detail, uint32_t FrameState);
    void DrawOuterShadow(const THtPath* Path, const THtShadowProps& Props);
    void DrawInsetShadow(const THtPath* Path, const THtShadowProps& Props);
    void DrawBitmap(vcl::TBitmap* Bitmap, const TRectF& Dest, float Opacity);

    // The pixels G draws on, when they are still the target's.
    gfx::TImageSurface* OwnPixels() const;
};

// --- paged output

// A page recorded into an enhanced metafile of its size in pixels: the page of
// the GDI+ and the GDI paged canvases. The derived page makes the recording.
class THtMetafilePage : public THtPage {
public:
    using THtPage::THtPage;
    // The recording closes before its metafile goes.
    ~THtMetafilePage() override;

    // The EMF file bytes; empty while the page still records.
    std::vector<uint8_t> AsMetaFileBytes() override;
    // The vcl::TMetafile, owned by the page.
    rtl::TObject* AsMetaFile() override;

    std::unique_ptr<vcl::TMetafile> Meta;
    std::unique_ptr<vcl::TMetafileCanvas> MetaCanvas;  // until the paging ends
};

class THtPageGPClass : public THtPageClass {
public:
    using THtPageClass::THtPageClass;
    THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const override;
};

// The GDI+ canvas's page.
class THtPageGP : public THtMetafilePage {
public:
    static const THtPageGPClass& StaticClass();
    const THtPageClass* ClassType() const override;

    THtPageGP(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI);

    // An image of the page's own size (both arguments are ignored) holding
    // its own reference to the records; the caller frees it.
    THtImage* AsImage(int32_t AWidth, int32_t DPI) override;
};

class THtCanvasGPMetaClass : public THtCanvasGPClass {
public:
    using THtCanvasGPClass::THtCanvasGPClass;
    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtPageClass* PageClass() const override;
};

// Draws each page of a paged document into its page's metafile.
class THtCanvasGPMeta : public THtCanvasGP {
public:
    static const THtCanvasGPMetaClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    explicit THtCanvasGPMeta(rtl::TObject* ACanvas);

    // The next scene draws into the new page.
    void NewPage(TCSSOrientation Orientation) override;
    // Back to the canvas it was made on once the pages are closed.
    void EndPaging() override;
    // A vector check box.
    void DrawCheck(const TRectF& R, bool Checked, bool Active, bool HOver, bool Disabled) override;
    // The outline as it is, dashed however long it is.
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    using THtCanvasGP::DrawRectangle;
    // A link record other readers skip; on PDF it becomes a link.
    void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor) override;

private:
    vcl::TCanvas* fBaseCanvas = nullptr;
};

// The page-count fill-in, called for each record of a page: Data points to
// the page count. Answers non-zero so the enumeration goes on.
int32_t EnumEMFRecordsProc(gdi::HDC DC, void* HandleTable, gdi::ENHMETARECORD* Record, int32_t Objects,
                           gdi::LPARAM Data);

// Pages as enhanced metafiles, shared by the paged canvases: a page's
// metafile of its size in pixels, its frame in 0.01 mm.
std::unique_ptr<vcl::TMetafile> NewPageMetafile(const THtPage& Page);
// Ends the recording of each metafile page of Canvas, then writes the page
// count over every placeholder in the texts of its metafile (EnumEMFRecordsProc).
void CloseMetafilePages(THtCanvas* Canvas);

// The check box of a page, in vectors: a 1-pixel frame, and when Checked a
// tick of two 2-pixel strokes; grey when Disabled, else dark blue when HOver.
void DrawPageCheck(THtCanvas* Canvas, const TRectF& R, bool Checked, bool HOver, bool Disabled);

// The printing loop of the paged canvases: the range from the print dialog
// (nil: every page; a VCL print dialog, else EInvalidCast), clamped to the
// pages there are, of which those Printable accepts; one print job per run of
// pages of one orientation, a new sheet before every other page of a job, and
// DrawPage drawing each page on the printer's canvas. False when the dialog
// was cancelled, no page was left, or the printer did not start printing.
bool PrintPages(THtCanvas* Canvas, rtl::TObject* PrintDialog, const rtl::UString& Title,
                const std::function<bool(THtPage*)>& Printable,
                const std::function<void(THtPage*, vcl::TPrinter*)>& DrawPage);
// PrintPages over the metafile pages of Canvas that hold a recording, each
// played onto the printer's page, scaled to fill it.
bool PrintMetafilePages(THtCanvas* Canvas, rtl::TObject* PrintDialog, const rtl::UString& Title);

void htcanvasGDIP_Initialization();
void htcanvasGDIP_Finalization();

}  // namespace qmt
