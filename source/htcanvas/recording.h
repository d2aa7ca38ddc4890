// The recording canvas, its records, pages and images, and the paged exporters it feeds.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>
#include "htcanvas/canvas.h"

namespace qmt {

// One recorded drawing call. Records keep what they refer to alive: drawing
// objects are cloned, fonts and images are held shared, so a recorded list
// may outlive the document and the caches it came from.
class THtMetaCanvasRec : public rtl::TObject {
public:
    virtual void Draw(THtCanvas* Canvas) const = 0;
};

// The records of one page or recorded image, replayed in order.
class THtMetaList : public rtl::TObject {
public:
    THtMetaCanvasRec* Add(THtMetaCanvasRec* ARec);
    int32_t Count() const { return static_cast<int32_t>(fRecs.size()); }
    THtMetaCanvasRec* GetRec(int32_t Index) const;
    // Records that a replay appends to this very list are not replayed again;
    // recorded images nest at most 16 deep (a list drawn into itself ends there).
    void Play(THtCanvas* ACanvas) const;

private:
    std::vector<std::unique_ptr<THtMetaCanvasRec>> fRecs;
};

using THtMetaListRef = std::shared_ptr<THtMetaList>;

class THtMetaTextRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    rtl::UString Text;
    std::shared_ptr<THtFont> Font;
    bool RTL = false;
    bool Ellipsis = false;
    TRectF R;
    uint32_t Color = 0;
    uint32_t UnderlineColor = 0;
    float Opacity = 0;
};

class THtMetaPathRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::unique_ptr<THtPath> Path;
    std::unique_ptr<THtBrush> Brush;
    std::unique_ptr<THtPen> Pen;
    bool Fill = false;
};

class THtMetaImageRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::shared_ptr<THtImage> Image;
    TRectF RSource;
    TRectF RDest;
    float Opacity = 0;
};

class THtMetaFillImageRec : public THtMetaImageRec {
public:
    THtMetaFillImageRec() : Background(std::make_unique<TElementBackground>()) {}
    void Draw(THtCanvas* Canvas) const override;
    float OriginDeltaX = 0;
    float OriginDeltaY = 0;
    float Radius = 0;
    std::unique_ptr<TElementBackground> Background;
};

class THtMetaMatrixRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    std::unique_ptr<THtMatrix> M;
};

class THtMetaStateRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    bool Save = false;
};

class THtMetaClipRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    TRectF Clip;
    std::unique_ptr<THtPath> Path;
};

class THtMetaEllipseRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    std::unique_ptr<THtBrush> Brush;
    std::unique_ptr<THtPen> Pen;
};

class THtMetaRectRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    float rx = 0;
    float ry = 0;
    bool Rounded = false;
    std::unique_ptr<THtPen> Pen;
    std::unique_ptr<THtBrush> Brush;
};

class THtMetaLinkRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    TRectF R;
    rtl::UString HRef;
    bool IsAnchor = false;
};

class THtMetaShadowRec : public THtMetaCanvasRec {
public:
    void Draw(THtCanvas* Canvas) const override;
    rtl::UString PathData;  // SVG path data
    THtShadowProps Props;
};

// A page of a recording canvas. Its list is shared with the images made from it.
class THtPageMetaClass : public THtPageClass {
public:
    using THtPageClass::THtPageClass;
    THtPage* Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const override;
};

class THtPageMeta : public THtPage {
public:
    static const THtPageMetaClass& StaticClass();
    const THtPageClass* ClassType() const override;

    using THtPage::THtPage;

    // The page at DPI (96 when 0); AWidth is not used. The image shares the list.
    THtImage* AsImage(int32_t AWidth, int32_t DPI) override;
    std::vector<uint8_t> AsMetaFileBytes() override { return {}; }

    THtMetaListRef Meta = std::make_shared<THtMetaList>();
};

class THtImageMetaClass : public THtImageClass {
public:
    using THtImageClass::THtImageClass;
    THtImage* NewInstance() const override;
};

// An image whose picture is a recorded list; Width and Height are the size it
// was recorded at. The base canvas's DrawImage replays it.
class THtImageMeta : public THtImage {
public:
    static const THtImageMetaClass& StaticClass();
    const THtImageClass* ClassType() const override;

    THtMetaListRef Meta;
};

class THtPagedExporter;

// The class object of the recording canvas: measuring, fonts and drawing
// objects are those of the reference class, so text is measured as it will
// be drawn.
class THtMetaCanvasClass : public THtCanvasClass {
public:
    using THtCanvasClass::THtCanvasClass;

    // HtFMXDefaultCanvasClass when set, else HtDefaultCanvasClass.
    virtual const THtCanvasClass* RefCanvas() const;

    THtCanvas* CreateFromCanvas(rtl::TObject* ACanvas) const override;
    const THtBrushClass* BrushClass() const override { return Ref()->BrushClass(); }
    const THtPenClass* PenClass() const override { return Ref()->PenClass(); }
    const THtFontClass* FontClass() const override { return Ref()->FontClass(); }
    const THtImageClass* ImageClass() const override { return Ref()->ImageClass(); }
    const THtMatrixClass* MatrixClass() const override { return Ref()->MatrixClass(); }
    const THtPathClass* PathClass() const override { return Ref()->PathClass(); }
    const THtPageClass* PageClass() const override;
    const THtBitmapClass* BitmapClass() const override { return Ref()->BitmapClass(); }
    // Recorded text is replayed run by run, never as a layout.
    THtCanvasFlags GetFlags() const override;
    void RegisterCustomFont(const rtl::UString& FontName, const rtl::UString& FontFile) const override;
    void RegisterCustomFontData(const rtl::UString& FontName, rtl::TStream* FontStream) const override;
    void GetFonts(rtl::TStrings* List) const override;
    THtFont* GetFont(const rtl::UString& FontName, int32_t Size, THtFontStyles Style,
                     float ScaleFactor) const override;
    bool HasFont(const rtl::UString& FontName) const override;
    std::vector<uint8_t> ImageListItemtoBytes(rtl::TObject* ImageList, int32_t Index) const override;
    rtl::UString ImageListItemtoString(rtl::TObject* ImageList, int32_t Index) const override;
    float MeasureString(const rtl::UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                        int32_t ALength) const override;
    bool PointInPath(float x, float y, const THtPath* Path) const override;
    bool PointOnPath(float x, float y, const THtPath* Path, float w) const override;

private:
    // RefCanvas; raises when no reference class is chosen (and never answers itself).
    const THtCanvasClass* Ref() const;
};

// Draws nothing: every drawing call between BeginPaging and EndPaging becomes
// a record of the current page; calls outside paging are ignored.
class THtMetaCanvas : public THtCanvas {
public:
    static const THtMetaCanvasClass& StaticClass();
    const THtCanvasClass* ClassType() const override;

    using THtCanvas::THtCanvas;
    using THtCanvas::DrawRectangle;
    using THtCanvas::FillRectangle;

    // The list being recorded: the current page's, nil before BeginPaging.
    THtMetaList* List() const { return fList; }

    void BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                    float AScale) override;
    void SaveState() override;
    void RestoreState() override;
    void IntersectClip(const TRectF& R) override;
    void IntersectClip(const THtPath* ClipPath) override;
    void DrawPath(const THtPen* Pen, const THtPath* Path) override;
    void FillPath(const THtBrush* Brush, const THtPath* Path) override;
    void DrawImage(THtImage* Image, const TRectF& R, float Opacity) override;
    void FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) override;
    void FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) override;
    void DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) override;
    void RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) override;
    void FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) override;
    void DrawString(const rtl::UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                    bool RTL, bool Ellipsis) override;
    THtTextObject* CreateTextObject(const rtl::UString& s, THtFont* Font, const TRectF& R, int32_t AFirstChar,
                                    int32_t ALength, bool RTL, bool Ellipsis) override;
    void DrawLink(const TRectF& R, const rtl::UString& Href, bool IsAnchor) override;
    void MatrixTransform(const THtMatrix* M, bool Add) override;
    void DrawShadow(const THtPath* Path, const THtShadowProps& Props) override;
    void FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                   const TElementBackground& Background, float Opacity, float Radius) override;
    // Fills the page-count placeholder "$$|$#" of every recorded text.
    void EndPaging() override;
    void NewPage(TCSSOrientation Orientation) override;

    // Feeds the pages to AExporter; EndDocument runs whatever happens.
    void ExportTo(THtPagedExporter* AExporter);

protected:
    THtMetaList* fList = nullptr;      // not owned: the current page's
    rtl::TObject* fCanvas = nullptr;  // for subclasses; not used here

private:
    // Shared copies of the fonts and images the records refer to, one per
    // source object, so that records outlive their owners.
    std::shared_ptr<THtFont> KeepFont(const THtFont* Font);
    std::shared_ptr<THtImage> KeepImage(THtImage* Image);
    void AddImageRec(THtMetaImageRec* Rec, THtImage* Image, const TRectF& R, float Opacity);
    // By source object: the copies made of it, one per size or font it had.
    std::unordered_map<const THtFont*, std::vector<std::shared_ptr<THtFont>>> fFonts;
    std::unordered_map<const THtImage*, std::vector<std::shared_ptr<THtImage>>> fImages;
};

class THtPagedExporterClass : public rtl::TClass {
public:
    using rtl::TClass::TClass;
    // Abstract.
    virtual rtl::UString FileFormat() const;
};

// The base of writers of paged formats, fed page by page by ExportTo.
class THtPagedExporter : public rtl::TObject {
public:
    static const THtPagedExporterClass& StaticClass();
    const THtPagedExporterClass* ClassType() const override;

    THtPagedExporter() = default;

    int32_t Page() const { return fPage; }
    float PageWidthPixels() const { return FPageWidthPixels; }
    float PageHeightPixels() const { return FPageHeightPixels; }

    virtual void BeginDocument() = 0;
    virtual void EndDocument() = 0;
    // Counts the page and keeps its size; subclasses draw AMeta and answer false to stop.
    virtual bool RenderPage(const THtMetaList* AMeta, int32_t APageWidthPixels, int32_t APageHeightPixels);
    virtual void SavetoStream(rtl::TStream* AStream) = 0;
    // A file that could not be written completely is removed again.
    virtual void SavetoFile(const rtl::UString& AFileName);

protected:
    int32_t fPage = -1;
    float FPageWidthPixels = 0;
    float FPageHeightPixels = 0;
};

}  // namespace qmt
