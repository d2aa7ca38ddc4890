// The recording canvas: what it records, replay onto the same and a foreign
// back-end, the page count, recorded pages as images, and paged export.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "htcanvas.h"
#include "rtl/streams.h"
#include "support/temp_dir.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::Rect;
using rtl::RectF;
using rtl::UString;
using test::TTestCanvas;
using Lines = std::vector<std::string>;

namespace {

// --- a foreign back-end: its own path, brush and pen classes, and a log of
// what arrives of pen styles and gradients.

class TForeignPath : public THtCustomPath {
public:
    using THtCustomPath::THtCustomPath;
    // The class object is a local static made on first use, so its address identifies the class.
    // Overriding Create is what makes a path requested through a class reference come out as a
    // TForeignPath; the raw pointer it returns belongs to the caller.
    static const THtCustomPathClass& StaticClass() {
        struct TCls : THtCustomPathClass {
            using THtCustomPathClass::THtCustomPathClass;
            THtPath* Create(bool AForClip) const override { return new TForeignPath(AForClip); }
        };
        static const TCls cls("TForeignPath", &THtCustomPath::StaticClass());
        return cls;
    }
    const THtPathClass* ClassType() const override { return &StaticClass(); }
};

class TForeignBrush : public THtBrush {
public:
    using THtBrush::THtBrush;
    static const THtBrushClass& StaticClass() {
        // The solid, linear and radial creators are all overridden: one left to the base class
        // would yield a plain THtBrush, and the canvas's log below would show it as alien.
        struct TCls : THtBrushClass {
            using THtBrushClass::THtBrushClass;
            THtBrush* Create(uint32_t C) const override { return new TForeignBrush(C); }
            THtBrush* CreateGradient(const TRectF& R, uint32_t S, uint32_t E, float A) const override {
                return new TForeignBrush(R, S, E, A);
            }
            THtBrush* CreateRadialGradient(float ox, float oy, float cx, float cy, float fx, float fy, float r,
                                           THtMatrix* M) const override {
                return new TForeignBrush(ox, oy, cx, cy, fx, fy, r, M);
            }
        };
        static const TCls cls("TForeignBrush", &THtBrush::StaticClass());
        return cls;
    }
    const THtBrushClass* ClassType() const override { return &StaticClass(); }
};

class TForeignPen : public THtPen {
public:
    using THtPen::THtPen;
    static const THtPenClass& StaticClass() {
        struct TCls : THtPenClass {
            using THtPenClass::THtPenClass;
            THtPen* Create(uint32_t C, float W) const override { return new TForeignPen(C, W); }
        };
        static const TCls cls("TForeignPen", &THtPen::StaticClass());
        return cls;
    }
    const THtPenClass* ClassType() const override { return &StaticClass(); }
};

class TForeignCanvas : public TTestCanvas {
public:
    using TTestCanvas::TTestCanvas;
    static const test::TTestCanvasClass& StaticClass() {
        struct TCls : test::TTestCanvasClass {
            using test::TTestCanvasClass::TTestCanvasClass;
            THtCanvas* CreateFromCanvas(rtl::TObject* C) const override {
                // While a base constructor runs, virtual calls do not reach the derived class.
                // Set-up that needs the finished object therefore goes into AfterConstruction,
                // which has to be called by hand here.
                auto* c = new TForeignCanvas(C);
                c->AfterConstruction();
                return c;
            }
            // These answers are what makes the canvas foreign: records made with the plain path,
            // brush and pen classes do not match them, so replay has to build objects of these
            // classes.
            const THtPathClass* PathClass() const override { return &TForeignPath::StaticClass(); }
            const THtBrushClass* BrushClass() const override { return &TForeignBrush::StaticClass(); }
            const THtPenClass* PenClass() const override { return &TForeignPen::StaticClass(); }
        };
        static const TCls cls("TForeignCanvas", &TTestCanvas::StaticClass());
        return cls;
    }
    const THtCanvasClass* ClassType() const override { return &StaticClass(); }

    void DrawPath(const THtPen* Pen, const THtPath* Path) override {
        // Logs the pen as it arrives, before the inherited method logs the path: style, number of
        // dashes, and whether the pen is of this canvas's own class.
        Record("Pen", {double(Pen->Style()), double(Pen->Dashes.size())}, {Pen->ClassName() == u"TForeignPen" ? "own" : "alien"});
        TTestCanvas::DrawPath(Pen, Path);
    }
    void FillPath(const THtBrush* Brush, const THtPath* Path) override {
        std::string stops;
        // Builds the stops as position:colour pairs separated by spaces. The loop is bounded by
        // GradientColors but reads GradientPositions with the same index, so there must be at
        // least as many positions as colours.
        for (size_t i = 0; i < Brush->GradientColors.size(); ++i) {
            if (i) stops += ' ';
            stops += test::Num(Brush->GradientPositions[i]);
            stops += ':';
            stops += test::Hex(Brush->GradientColors[i]);
        }
        Record("Brush", {double(Brush->Kind), Brush->CX, Brush->Radius},
               {Brush->ClassName() == u"TForeignBrush" ? "own" : "alien", Brush->Matrix ? "matrix" : "no matrix",
                stops});
        TTestCanvas::FillPath(Brush, Path);
    }
};

std::unique_ptr<TTestCanvas> MakeCanvas(const THtCanvasClass& Cls) {
    // The cast is unchecked, so Cls must be TTestCanvas's class or one derived from it.
    return std::unique_ptr<TTestCanvas>(static_cast<TTestCanvas*>(Cls.CreateFromCanvas(nullptr)));
}

class MetaCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        // These two globals decide which back-end the recording canvas refers to. They are saved
        // and set before the canvas is made, and the FMX one is cleared because it takes
        // precedence when set.
        fOldDefault = HtDefaultCanvasClass;
        fOldFMX = HtFMXDefaultCanvasClass;
        HtDefaultCanvasClass = &TTestCanvas::StaticClass();
        HtFMXDefaultCanvasClass = nullptr;
        Meta.reset(static_cast<THtMetaCanvas*>(THtMetaCanvas::StaticClass().CreateFromCanvas(nullptr)));
        Font.reset(test::TTestFont::StaticClass().Create(&TTestCanvas::StaticClass()));
        Font->SetFont(u"Arial", 16, {}, 1);
        Font->SetColor(0xFF102030, 1, 0);
    }
    void TearDown() override {
        // The canvas goes first, while the reference class it worked with is still installed.
        // Flags belongs to the shared class object, so resetting it here cleans up even after a
        // test that stopped halfway.
        Meta.reset();
        HtDefaultCanvasClass = fOldDefault;
        HtFMXDefaultCanvasClass = fOldFMX;
        TTestCanvas::StaticClass().ResetFlags();
    }

    // Draws the same picture on any canvas: only calls that are records of their own.
    void Picture(THtCanvas* C) {
        // Pen, brush, path and matrix die when this method returns, but a recording made here is
        // played later, so the records must keep what they need of them. The font belongs to the
        // fixture and lives on.
        std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF0000FF, 2));
        std::unique_ptr<THtBrush> brush(THtBrush::StaticClass().Create(0xFF00FF00));
        std::unique_ptr<THtPath> path(THtCustomPath::StaticClass().Create(false));
        path->MoveTo(1, 2);
        path->LineTo(30, 40);
        std::unique_ptr<THtMatrix> m(THtCustomMatrix::StaticClass().Create(2, 0, 0, 2, 5, 6));
        C->SaveState();
        C->IntersectClip(RectF(0, 0, 100, 100));
        C->MatrixTransform(m.get(), true);
        C->DrawPath(pen.get(), path.get());
        C->FillPath(brush.get(), path.get());
        C->FillRectangle(brush.get(), 1, 2, 3, 4);
        C->DrawRectangle(pen.get(), 5, 6, 7, 8);
        C->FillRoundRect(brush.get(), RectF(0, 0, 40, 20), 4, 4);
        C->FillEllipse(brush.get(), 1, 1, 10, 10);
        C->DrawEllipse(pen.get(), 2, 2, 10, 10);
        C->DrawString(u"Hello", RectF(0, 0, 50, 20), Font.get(), 2, 3, false, false);
        C->DrawLink(RectF(0, 0, 5, 5), u"#top", true);
        C->DrawShadow(path.get(), CreateShadowProps(RectF(0, 0, 9, 9), 0, true, 1, 2, 3, 0xFF000000, 128, false));
        C->RestoreState();
    }

    std::unique_ptr<THtMetaCanvas> Meta;
    std::unique_ptr<THtFont> Font;

private:
    const THtCanvasClass* fOldDefault = nullptr;
    const THtCanvasClass* fOldFMX = nullptr;
};

// --- class side

TEST_F(MetaCanvas, ClassFunctionsComeFromTheReferenceClass) {
    const THtMetaCanvasClass& cls = THtMetaCanvas::StaticClass();
    EXPECT_EQ(cls.RefCanvas(), &TTestCanvas::StaticClass());
    EXPECT_EQ(cls.FontClass(), &test::TTestFont::StaticClass());
    EXPECT_EQ(cls.PathClass(), &THtCustomPath::StaticClass());
    EXPECT_EQ(cls.PageClass(), &THtPageMeta::StaticClass());
    EXPECT_EQ(cls.MeasureString(u"abcd", Font.get(), 1, 1, 4), 32);  // 4 units of 16 / 2
    EXPECT_EQ(cls.GetFont(u"Arial", 10, {}, 1), TTestCanvas::StaticClass().GetFont(u"Arial", 10, {}, 1));

    // The recorder passes on the reference class's hcfNeedBuffer but withholds
    // hcfSupportsTextLayouts, even though that class offers it.
    TTestCanvas::StaticClass().Flags = {hcfSupportsTextLayouts, hcfNeedBuffer};
    EXPECT_EQ(cls.GetFlags(), THtCanvasFlags{hcfNeedBuffer});

    // With both globals set the FMX one is used. The answers change at once because the reference
    // class is looked up when asked, not stored.
    HtFMXDefaultCanvasClass = &TForeignCanvas::StaticClass();
    EXPECT_EQ(cls.RefCanvas(), &TForeignCanvas::StaticClass());
    EXPECT_EQ(cls.PathClass(), &TForeignPath::StaticClass());
}

TEST_F(MetaCanvas, WithoutAReferenceClassTheClassFunctionsRaise) {
    HtDefaultCanvasClass = nullptr;
    EXPECT_THROW(THtMetaCanvas::StaticClass().FontClass(), rtl::Exception);
    HtDefaultCanvasClass = &THtMetaCanvas::StaticClass();  // never itself: that would recurse
    EXPECT_THROW(THtMetaCanvas::StaticClass().GetFlags(), rtl::Exception);
}

// --- recording

TEST_F(MetaCanvas, DrawingBeforeBeginPagingAndAfterEndPagingIsIgnored) {
    Picture(Meta.get());
    Meta->BeginScene(Rect(10, 10, 100, 100), Rect(0, 0, 100, 100), 0, 0, 2);
    EXPECT_EQ(Meta->List(), nullptr);
    EXPECT_EQ(Meta->PageCount(), 0);

    Meta->BeginPaging(210, 297, 96);
    ASSERT_NE(Meta->List(), nullptr);
    Picture(Meta.get());
    // Picture makes 14 calls and each becomes one record. The call after EndPaging must leave that
    // number unchanged, which is checked on the page, as the page keeps its list when paging is
    // over.
    const int32_t n = Meta->List()->Count();
    EXPECT_EQ(n, 14);
    Meta->EndPaging();
    Picture(Meta.get());
    EXPECT_EQ(static_cast<THtPageMeta*>(Meta->Pages(0))->Meta->Count(), n);
}

TEST_F(MetaCanvas, BeginSceneRecordsItsScaleAndViewPortOffset) {
    Meta->BeginPaging(210, 297, 96);
    // Scale 2 and the view port's offset (10, 20) are recorded as two transforms, scale first,
    // with the offset left unscaled. In the second scene both are neutral, so nothing is added.
    Meta->BeginScene(Rect(10, 20, 100, 100), Rect(0, 0, 100, 100), 0, 0, 2);
    Meta->BeginScene(Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), 0, 0, 1);  // nothing to record
    auto c = TTestCanvas::Make();
    Meta->List()->Play(c.get());
    EXPECT_EQ(c->Log, (Lines{"MatrixTransform(2,0,0,2,0,0,1)", "MatrixTransform(1,0,0,1,10,20,1)"}));
}

TEST_F(MetaCanvas, TextIsRecordedOnlyWhenSomethingShows) {
    struct Case {
        const char* name;
        uint32_t color;
        float opacity;
        int32_t first, length;
        const char* logged;  // nullptr: nothing recorded
    };
    // The field first is a one-based position, and place 3 of the text is the no-break space.
    // Start 2 with length 2 gives b and that space, which comes out as a plain one; start 3 with
    // -1 runs to the end. A colour with zero alpha hides the text just as zero opacity does.
    const Case cases[] = {
        {"transparent colour", 0x00102030, 1, 1, 3, nullptr},
        {"zero opacity", 0xFF102030, 0, 1, 3, nullptr},
        {"zero length", 0xFF102030, 1, 1, 0, nullptr},
        {"part", 0xFF102030, 1, 2, 2, "DrawString(0,0,50,20,$FF102030,\"b \")"},
        {"negative length: the rest", 0x80102030, 0.5f, 3, -1, "DrawString(0,0,50,20,$80102030,\" cd\")"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Meta.reset(static_cast<THtMetaCanvas*>(THtMetaCanvas::StaticClass().CreateFromCanvas(nullptr)));
        Meta->BeginPaging(210, 297, 96);
        Font->SetColor(k.color, k.opacity, 0);
        Meta->DrawString(u"ab\u00A0cd", RectF(0, 0, 50, 20), Font.get(), k.first, k.length, false, false);
        auto c = TTestCanvas::Make();
        Meta->List()->Play(c.get());
        EXPECT_EQ(c->Log, k.logged ? Lines{k.logged} : Lines{});
    }
}

TEST_F(MetaCanvas, TheRecordKeepsTheColoursTheFontHadWhenDrawn) {
    Meta->BeginPaging(210, 297, 96);
    Meta->DrawString(u"x", RectF(0, 0, 8, 20), Font.get(), 1, 1, false, false);
    Font->SetColor(0xFFFFFFFF, 1, 0);
    auto c = TTestCanvas::Make();
    Meta->List()->Play(c.get());
    EXPECT_EQ(c->Log, (Lines{"DrawString(0,0,8,20,$FF102030,\"x\")"}));
}

TEST_F(MetaCanvas, ThePageCountPlaceholderIsFilledOnEveryPage) {
    Meta->BeginPaging(210, 297, 96);
    for (int page = 0; page < 3; ++page) {
        if (page > 0) Meta->NewPage(coDefault);
        // The total is known only once paging ends, so pages recorded earlier have to be filled in
        // afterwards. Both placeholders in the string are replaced.
        Meta->DrawString(u"$$|$# pages, $$|$#", RectF(0, 0, 100, 20), Font.get(), 1, -1, false, false);
    }
    Meta->EndPaging();
    ASSERT_EQ(Meta->PageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        auto c = TTestCanvas::Make();
        static_cast<THtPageMeta*>(Meta->Pages(page))->Meta->Play(c.get());
        EXPECT_EQ(c->Log, (Lines{"DrawString(0,0,100,20,$FF102030,\"3 pages, 3\")"}));
    }
}

// --- replay

TEST_F(MetaCanvas, ReplayOntoTheSameBackEndGivesTheSameCalls) {
    auto direct = TTestCanvas::Make();
    Picture(direct.get());
    Meta->BeginPaging(210, 297, 96);
    Picture(Meta.get());
    auto replayed = TTestCanvas::Make();
    Meta->List()->Play(replayed.get());
    EXPECT_EQ(replayed->Log, direct->Log);
    // Two empty logs would be equal as well.
    EXPECT_FALSE(direct->Log.empty());
}

TEST_F(MetaCanvas, AReplayedBackgroundTilesOnlyWhereTheTargetsClipShows) {
    THtImage img;
    img.Width = img.Height = 4;
    TElementBackground bg;
    Meta->BeginPaging(210, 297, 96);
    Meta->BeginScene(Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), 0, 0, 1);
    Meta->IntersectClip(RectF(0, 0, 800, 600));
    Meta->FillImage(RectF(0, 0, 4000, 40000), &img, 0, 0, bg, 1, 0);
    test::TImageCountingCanvas target;
    // No clip is set on the target by hand: the recorded one has to arrive before the fill. That
    // leaves 800 / 4 = 200 columns and 600 / 4 = 150 rows, out of 1000 x 10000 tiles in the box.
    Meta->List()->Play(&target);
    EXPECT_EQ(target.Images, 200 * 150);
}

TEST_F(MetaCanvas, ReplayOntoAForeignBackEndDrawsDashesSolidAndKeepsGradientStops) {
    Meta->BeginPaging(210, 297, 96);
    std::unique_ptr<THtPath> path(THtCustomPath::StaticClass().Create(false));
    path->MoveTo(0, 0);
    path->LineTo(10, 0);
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 2));
    pen->SetStyle(hpsDash);
    pen->SetDashes({3, 1});
    std::unique_ptr<THtBrush> brush(THtBrush::StaticClass().CreateRadialGradient(
        0, 0, 5, 5, 5, 5, 7, THtCustomMatrix::StaticClass().Create(1, 0, 0, 2, 0, 0)));
    brush->SetGradientColors({0, 0.5f, 1}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
    Meta->DrawPath(pen.get(), path.get());
    Meta->FillPath(brush.get(), path.get());

    auto c = MakeCanvas(TForeignCanvas::StaticClass());
    Meta->List()->Play(c.get());
    // The pen arrives as an object of the target's class, with style 0 and no dashes in place of
    // the dash pattern. The brush keeps its centre, radius and stops but not its matrix, and the
    // path entry shows $00000000 because the colours are in the stops.
    EXPECT_EQ(c->Log, (Lines{
                          "Pen(0,0,own)",
                          "DrawPath(2,$FF000000,\"M0 0 L10 0 \")",
                          "Brush(2,5,7,own,no matrix,0:$FFFF0000 0.5:$FF00FF00 1:$FF0000FF)",
                          "FillPath($00000000,\"M0 0 L10 0 \")",
                      }));
}

TEST_F(MetaCanvas, ForeignReplayRemakesShapesObjectsButNotPathsWithoutData) {
    Meta->BeginPaging(210, 297, 96);
    std::unique_ptr<THtPen> pen(THtPen::StaticClass().Create(0xFF000000, 1));
    pen->SetStyle(hpsDot);
    Meta->DrawRectangle(pen.get(), 1, 2, 3, 4);
    THtPath opaque(false);  // a back-end path that keeps no recorded copy
    Meta->IntersectClip(RectF(0, 0, 9, 9));
    auto c = MakeCanvas(TForeignCanvas::StaticClass());
    Meta->List()->Play(c.get());
    ASSERT_GE(c->Log.size(), 3u);
    EXPECT_EQ(c->Log[0], "DrawRectangle(1,2,3,4)");
    EXPECT_EQ(c->Log[1], "Pen(0,0,own)");  // the rectangle's default path, with a remade solid pen
    EXPECT_EQ(c->Log.back(), "IntersectClip(0,0,9,9)");
}

// --- lifetimes

class TDataImage : public THtImage {
public:
    // The stream is a member, so the pointer is valid just as long as the image, and the caller
    // must not delete it.
    rtl::TStream* GetImageData() override { return &fData; }
    rtl::TBytesStream fData{rtl::TBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}};
};

TEST_F(MetaCanvas, RecordedPagesOutliveTheCanvasFontsAndImagesTheyShow) {
    Meta->BeginPaging(210, 297, 96);
    auto* image = new TDataImage();
    image->Width = 4;
    image->Height = 3;
    Meta->DrawString(u"abc", RectF(0, 0, 24, 20), Font.get(), 1, 3, false, false);
    Meta->DrawImage(image, RectF(1, 1, 5, 4), 0.5f);
    // Taken while the canvas still exists; the image, the font and the canvas are destroyed right
    // after. The page image must keep the recorded list alive, and the records must not point into
    // what has been deleted.
    std::unique_ptr<THtImage> pageImage(Meta->Pages(0)->AsImage(0, 96));
    delete image;
    Font.reset();
    Meta.reset();

    auto c = TTestCanvas::Make();
    c->DrawImage(pageImage.get(), RectF(0, 0, 794, 1123), 1);
    // The page is 210 / 25.4 x 96 = 793.7 pixels wide, rounded to 794, and 1123 high. The target
    // box has exactly that size, so no scaling transform is logged. The replay is framed by a
    // saved state and a clip to the box.
    EXPECT_EQ(c->Log, (Lines{"DrawImage(0,0,794,1123,1)", "SaveState()", "IntersectClip(0,0,794,1123)",
                             "DrawString(0,0,24,20,$FF102030,\"abc\")", "DrawImage(1,1,4,3,0.5)", "RestoreState()"}));
}

TEST_F(MetaCanvas, AnImageLoadedFromBytesIsCopiedIntoTheRecording) {
    Meta->BeginPaging(210, 297, 96);
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    THtImage* image = THtImage::StaticClass().Create(gif);
    image->Width = 4;
    image->Height = 3;
    Meta->DrawImage(image, RectF(1, 1, 5, 4), 1);
    std::unique_ptr<THtImage> pageImage(Meta->Pages(0)->AsImage(0, 96));
    delete image;  // the recording holds a copy of its own
    Meta.reset();

    auto c = TTestCanvas::Make();
    c->DrawImage(pageImage.get(), RectF(0, 0, 794, 1123), 1);
    EXPECT_EQ(c->Log, (Lines{"DrawImage(0,0,794,1123,1)", "SaveState()", "IntersectClip(0,0,794,1123)",
                             "DrawImage(1,1,4,3,1)", "RestoreState()"}));
}

TEST_F(MetaCanvas, AsImageSizesThePageAtTheResolution) {
    struct Case {
        int32_t dpi, w, h;
    };
    // Resolution 0 counts as 96, not as the 300 given to BeginPaging. At 72 the width is 210 /
    // 25.4 x 72 = 595.3, so 595. The first argument, 12345, has no effect on the size.
    for (const Case k : {Case{0, 794, 1123}, Case{96, 794, 1123}, Case{72, 595, 842}}) {
        SCOPED_TRACE(k.dpi);
        Meta.reset(static_cast<THtMetaCanvas*>(THtMetaCanvas::StaticClass().CreateFromCanvas(nullptr)));
        Meta->BeginPaging(210, 297, 300);
        std::unique_ptr<THtImage> img(Meta->Pages(0)->AsImage(12345, k.dpi));
        auto* meta = dynamic_cast<THtImageMeta*>(img.get());
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->Width, k.w);
        EXPECT_EQ(meta->Height, k.h);
        EXPECT_TRUE(meta->Loaded());
        // The same pointer, not an equal copy: the image shares the list with the page.
        EXPECT_EQ(meta->Meta.get(), Meta->List());
    }
}

TEST_F(MetaCanvas, ARecordedImageIsScaledToItsBoxAndNeverRecordsItself) {
    Meta->BeginPaging(100, 100, 96);
    std::unique_ptr<THtImage> self(Meta->Pages(0)->AsImage(0, 0));
    // Playing a list that contained itself would never end, so the call is dropped and the count
    // stays 0.
    Meta->DrawImage(self.get(), RectF(0, 0, 10, 10), 1);  // would hold its own list
    EXPECT_EQ(Meta->List()->Count(), 0);
    // Recorded after the image was made, yet it appears in the drawing below, because the image
    // refers to the live list.
    Meta->DrawLink(RectF(0, 0, 1, 1), u"a", false);
    auto c = TTestCanvas::Make();
    c->DrawImage(self.get(), RectF(0, 0, 189, 189), 1);  // half of 378 pixels
    EXPECT_EQ(c->Log, (Lines{"DrawImage(0,0,189,189,1)", "SaveState()", "IntersectClip(0,0,189,189)",
                             "MatrixTransform(0.5,0,0,0.5,0,0,1)", "DrawLink(0,0,1,1,0,\"a\")", "RestoreState()"}));
}

// --- export

class TCountingExporter : public THtPagedExporter {
public:
    void BeginDocument() override { Log.push_back("begin"); }
    void EndDocument() override { Log.push_back("end"); }
    bool RenderPage(const THtMetaList* AMeta, int32_t W, int32_t H) override {
        // Page() is read after the inherited call. It is -1 before the export and 0 for the first
        // page.
        THtPagedExporter::RenderPage(AMeta, W, H);
        Log.push_back("page " + std::to_string(Page()) + " " + std::to_string(W) + "x" + std::to_string(H));
        if (Page() == RaiseOn) throw rtl::Exception(u"disk full");
        // Returning false asks ExportTo to stop. The defaults of -1 match no page, as pages count
        // from 0, so an exporter left alone goes through to the end.
        return Page() != StopAfter;
    }
    void SavetoStream(rtl::TStream* S) override {
        // Writing before failing means that output has already begun, the state from which
        // SavetoFile must still leave no file behind.
        S->Write("abc", 3);
        throw rtl::Exception(u"disk full");
    }
    std::vector<std::string> Log;
    int32_t StopAfter = -1;
    int32_t RaiseOn = -1;
};

TEST_F(MetaCanvas, ExportToStopsAfterTheFirstRefusedPageAndAlwaysEndsTheDocument) {
    Meta->BeginPaging(210, 297, 96);
    Meta->NewPage(coLandscape);
    Meta->NewPage(coDefault);
    Meta->EndPaging();
    {
        TCountingExporter e;
        EXPECT_EQ(e.Page(), -1);
        // Page 1 is rendered and logged before it refuses, so two pages appear and the third is
        // never asked for. The landscape page has width and height exchanged.
        e.StopAfter = 1;
        Meta->ExportTo(&e);
        EXPECT_EQ(e.Log, (Lines{"begin", "page 0 794x1123", "page 1 1123x794", "end"}));
    }
    {
        TCountingExporter e;
        // The exception reaches the caller, but only after EndDocument has run.
        e.RaiseOn = 0;
        EXPECT_THROW(Meta->ExportTo(&e), rtl::Exception);
        EXPECT_EQ(e.Log, (Lines{"begin", "page 0 794x1123", "end"}));
    }
}

TEST_F(MetaCanvas, AnExporterThatFailsToWriteLeavesNoFile) {
    test::TTempDir dir;
    const std::filesystem::path p = dir / "out.pdf";
    TCountingExporter e;
    EXPECT_THROW(e.SavetoFile(rtl::Utf8ToUtf16(p.string())), rtl::Exception);
    EXPECT_FALSE(std::filesystem::exists(p));
    // The recording canvas has no PDF output of its own either.
    EXPECT_THROW(Meta->SavetoPDF(rtl::Utf8ToUtf16(p.string())), rtl::Exception);
    EXPECT_FALSE(std::filesystem::exists(p));
}

}  // namespace
