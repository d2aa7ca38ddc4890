// Paged output of the device-context canvas: pages as enhanced metafiles of
// their size, the page count filled in, page images, the check box of a
// page, printing, and the back-end's bitmap.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "gdi/metafile.h"
#include "gfx/codecs.h"
#include "htcanvasGDI.h"
#include "htmlgraph.h"
#include "support/paged_output.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/metafile.h"
#include "vcl/printers.h"

using namespace qmt;
using qmt::rtl::RectF;
using qmt::rtl::TRect;

namespace {

const THtCanvasClass& GDI() { return THtCanvasGDI::StaticClass(); }

// A document's paging on the metafile canvas, made on a 1 x 1 bitmap's canvas.
class PagedGDI : public ::testing::Test {
protected:
    // Bitmap is declared before Canvas, so it exists when Restart draws on it and outlives the
    // canvas made from it.
    PagedGDI() : Bitmap(CreateEmptyBitmap(1, 1, 0xFFFFFFFF)) { Restart(); }
    // Gives a canvas without pages, so one test can paginate several times. Pointers from Page()
    // into the old canvas must not be used afterwards. Font is fetched again too, and the fixture
    // doesn't free it.
    void Restart() {
        Canvas.reset(GDI().PrintCanvasClass()->CreateFromCanvas(Bitmap->Canvas()));
        Font = GDI().GetFont(u"Arial", 12, {}, 1);
    }
    // Pages of the given orientations (the first one's is that of BeginPaging),
    // each showing Text(i) and what More draws.
    void Paginate(const std::vector<TCSSOrientation>& Orientations, const std::function<std::u16string(int)>& Text,
                  const std::function<void()>& More = nullptr) {
        // 210 x 297 mm at 96 dpi: 210 / 25.4 * 96 = 793.7 and 297 / 25.4 * 96 = 1122.5, which
        // become 794 x 1123 pixels.
        Canvas->BeginPaging(210, 297, 96);
        for (size_t i = 0; i < Orientations.size(); ++i) {
            // BeginPaging has already opened the first page, so only later ones are added here and
            // Orientations[0] has no effect.
            if (i > 0) Canvas->NewPage(Orientations[i]);
            // The last page is the one being drawn. Its size is read afresh each time, because a
            // landscape page has width and height swapped.
            THtPage* p = Canvas->Pages(Canvas->PageCount() - 1);
            const TRect r{0, 0, p->WidthPx, p->HeightPx};
            Canvas->BeginScene(r, r, 0, 0, 1);
            const std::u16string t = Text(int(i) + 1);
            // The text starts at character 1, not 0, and its full length is passed.
            Canvas->DrawString(t, RectF(40, 40, 640, 70), Font, 1, int32_t(t.size()), false, false);
            if (More) More();
            Canvas->EndScene();
        }
        // Must come before the pages are read: it closes each page's metafile canvas, and until
        // then the metafile is still being recorded.
        Canvas->EndPaging();
    }
    void Portrait(int N, const std::function<void()>& More = nullptr) {
        Paginate(std::vector<TCSSOrientation>(size_t(N), coPortrait),
                 [](int i) { return u"Page " + rtl::IntToStr(i); }, More);
    }
    // The cast gives null for a page of another class, which the first test checks before using
    // the result.
    THtPageGDI* Page(int32_t Index) { return dynamic_cast<THtPageGDI*>(Canvas->Pages(Index)); }
    // A page played onto a white bitmap of its size.
    std::unique_ptr<vcl::TBitmap> Shown(int32_t Index) {
        THtPageGDI* p = Page(Index);
        std::unique_ptr<vcl::TBitmap> b(CreateEmptyBitmap(p->WidthPx, p->HeightPx, 0xFFFFFFFF));
        // The target rectangle has the page's own size, so a position on the page is the same
        // pixel in the bitmap.
        vcl::DrawMetafile(b->Canvas(), gdi::RECT{0, 0, p->WidthPx, p->HeightPx}, p->Meta.get());
        return b;
    }

    std::unique_ptr<vcl::TBitmap> Bitmap;
    std::unique_ptr<THtCanvas> Canvas;
    THtFont* Font = nullptr;
};

}  // namespace

TEST_F(PagedGDI, ClassesAndPagesAreMetafilesOfThePageSize) {
    EXPECT_EQ(GDI().PrintCanvasClass(), &THtCanvasGDIMeta::StaticClass());
    EXPECT_EQ(GDI().PageClass(), &THtPageGDI::StaticClass());
    EXPECT_EQ(GDI().BitmapClass(), &THtBitmapGDI::StaticClass());
    Paginate({coPortrait, coLandscape}, [](int) { return u"x"; });
    ASSERT_EQ(Canvas->PageCount(), 2);
    // The second page is landscape, so its sizes are the first one's swapped.
    const std::pair<int32_t, int32_t> sizes[] = {{794, 1123}, {1123, 794}};
    for (int32_t i = 0; i < 2; ++i) {
        THtPageGDI* p = Page(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->MetaCanvas, nullptr);  // closed by EndPaging
        EXPECT_EQ(p->AsMetaFile(), p->Meta.get());
        EXPECT_EQ(p->Meta->Width(), sizes[i].first) << i;
        EXPECT_EQ(p->Meta->Height(), sizes[i].second) << i;
        const std::vector<uint8_t> b = p->AsMetaFileBytes();
        // The size is checked first, so that the record helpers below have a header to read.
        ASSERT_GT(b.size(), 108u);
        EXPECT_EQ(test::EmfU32(b, 0), gdi::EMR_HEADER);
        EXPECT_EQ(test::EmfRecords(b).back().first, gdi::EMR_EOF);
    }
    // The canvas draws on what it was made on again.
    EXPECT_EQ(static_cast<THtCanvasGDI*>(Canvas.get())->Canvas, Bitmap->Canvas());
    // A page whose pixels do not fit 32 bits.
    EXPECT_THROW(delete THtPageGDI::StaticClass().Create(1e9f, 297, 1, 96), rtl::ERangeError);
    EXPECT_THROW(delete THtPageGDI::StaticClass().Create(210, -1e9f, 1, 96), rtl::ERangeError);
}

// Texts are drawn before the number of pages is known, so they carry the placeholder $$|$#, which
// is replaced later. The number is padded with spaces to the placeholder's five characters, so the
// text keeps its length: "7" becomes "7" and four spaces. A text may hold several placeholders or
// none.
TEST_F(PagedGDI, PageCountReplacesEveryPlaceholder) {
    struct TCase {
        int Pages;
        std::u16string Pattern;  // %d: the page's number
        int Page;                // 0-based
        std::u16string Expected;
    };
    const TCase cases[] = {
        {7, u"$$|$#", 6, u"7    "},
        {3, u"Page %d of $$|$#", 1, u"Page 2 of 3    "},
        {2, u"$$|$# and $$|$#", 0, u"2     and 2    "},
        {1, u"no count", 0, u"no count"},
    };
    for (const TCase& c : cases) {
        // Each case needs a fresh canvas, or the pages of the case before could count towards the
        // total.
        Restart();
        Paginate(std::vector<TCSSOrientation>(size_t(c.Pages), coPortrait), [&](int i) {
            std::u16string t = c.Pattern;
            // Only the first %d is replaced, and a pattern without one stays as it is.
            if (const size_t at = t.find(u"%d"); at != std::u16string::npos) t.replace(at, 2, rtl::IntToStr(i));
            return t;
        });
        const std::vector<std::u16string> texts = test::EmfTexts(Page(c.Page)->AsMetaFileBytes());
        // Paginate draws one string per page, so a filled-in count must not split the text into
        // several records.
        ASSERT_EQ(texts.size(), 1u) << c.Pages;
        EXPECT_EQ(texts[0], c.Expected);
    }
}

TEST_F(PagedGDI, PageImageHasThePageSizeAndFreeingItKeepsThePage) {
    std::unique_ptr<THtBrush> red(GDI().BrushClass()->Create(0xFFFF0000));
    Portrait(1, [&] { Canvas->FillRectangle(red.get(), 100, 200, 300, 100); });
    const std::vector<uint8_t> before = Page(0)->AsMetaFileBytes();
    // The three pairs differ widely, yet each image has the page's size: AsImage lets neither the
    // width nor the dpi change the result.
    for (auto [width, dpi] : {std::pair{100, 300}, {0, 0}, {5000, 96}}) {
        std::unique_ptr<THtImage> img(Page(0)->AsImage(width, dpi));
        ASSERT_NE(dynamic_cast<THtImageGDI*>(img.get()), nullptr);
        EXPECT_EQ(img->Width, 794);
        EXPECT_EQ(img->Height, 1123);
        // The image borrows the page's metafile instead of copying it. Freeing the image at the
        // end of each turn must therefore leave the metafile alone.
        EXPECT_EQ(static_cast<THtImageGDI*>(img.get())->Image, Page(0)->Meta.get());
    }
    // By now three images have been freed. A live handle and unchanged bytes show that none of
    // them took the page's metafile along.
    ASSERT_NE(Page(0)->Meta->Handle(), nullptr);
    EXPECT_EQ(Page(0)->AsMetaFileBytes(), before);
    // The page shows what was drawn on it.
    const std::unique_ptr<vcl::TBitmap> shown = Shown(0);
    // The rectangle was given as x, y, width and height, so it covers 100 to 400 across and 200 to
    // 300 down. The first point is inside it, the second to its left.
    EXPECT_EQ(shown->Image()->Pixel(250, 250), 0xFFFF0000u);
    EXPECT_EQ(shown->Image()->Pixel(50, 250), 0xFFFFFFFFu);
}

TEST_F(PagedGDI, ACheckedHoveredCheckBoxIsTwoStrokesInAFrame) {
    const TRectF box = RectF(100, 100, 113, 113);
    // The box is 13 x 13, while the frame is 11 x 11 and starts one pixel in from the left, so
    // column 100 stays white.
    Portrait(1, [&] { Canvas->DrawCheck(box, true, false, true, false); });
    const std::unique_ptr<vcl::TBitmap> shown = Shown(0);
    gfx::TImageSurface* px = shown->Image();
    // The frame: a 1-pixel square from (101, 100) 11 wide and high.
    EXPECT_EQ(px->Pixel(101, 105), 0xFF000050u);
    EXPECT_EQ(px->Pixel(105, 100), 0xFF000050u);
    EXPECT_EQ(px->Pixel(100, 105), 0xFFFFFFFFu);
    EXPECT_EQ(px->Pixel(102, 102), 0xFFFFFFFFu);
    // The tick's strokes, 2 pixels across, in the same colour.
    int inked = 0;
    // The comparison is made before the addition, so each of the 64 pixels adds 0 or 1. A lower
    // bound is used, as the exact number depends on how the slanted strokes are rasterized.
    for (int y = 102; y < 110; ++y)
        for (int x = 103; x < 111; ++x) inked += px->Pixel(x, y) == 0xFF000050u;
    EXPECT_GE(inked, 12);
    EXPECT_EQ(px->Pixel(103, 103), 0xFFFFFFFFu);  // above the tick
}

TEST_F(PagedGDI, TransparentPicturesAtFullOpacityGoThroughAWhiteBackedBitmap) {
    // 30 x 10: opaque blue, half-transparent blue, transparent, by columns of 10.
    gfx::TImageSurface pic(30, 10);
    // Surface pixels hold colours already multiplied by alpha, so half-transparent blue is
    // 0x80000080 and not 0x800000FF. Columns 20 to 29 are not set and count as transparent.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) pic.SetPixel(x, y, x < 10 ? 0xFF0000FFu : 0x80000080u);
    const std::vector<uint8_t> png = gfx::EncodePng(pic);
    std::unique_ptr<THtImage> img(GDI().ImageClass()->Create(png));
    ASSERT_EQ(img->Width, 30);
    std::unique_ptr<THtBrush> red(GDI().BrushClass()->Create(0xFFFF0000));
    // Each call starts a new canvas and lays red under the picture, so the two opacities are
    // compared on equal ground.
    auto drawn = [&](float Opacity) {
        Restart();
        Portrait(1, [&] {
            Canvas->FillRectangle(red.get(), 0, 0, 400, 400);
            Canvas->DrawImage(img.get(), RectF(100, 100, 130, 110), Opacity);
        });
        return Shown(0);
    };
    // At full opacity the picture was made opaque over white, its transparent
    // part left out: blue, light blue, the page's red.
    const std::unique_ptr<vcl::TBitmap> full = drawn(1);
    // Over white, the half-transparent blue keeps 127 of the white in each channel: red and green
    // become 0x7F, and blue 0x80 + 0x7F = 0xFF. Had it been blended with the page instead, green
    // would be 0.
    const uint32_t expected[] = {0xFF0000FFu, 0xFF7F7FFFu, 0xFFFF0000u};
    for (int k = 0; k < 3; ++k) {
        // The picture is drawn at its own size from x = 100, so 105, 115 and 125 are the middles
        // of its three bands.
        const uint32_t p = full->Image()->Pixel(105 + 10 * k, 105);
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int((p >> shift) & 255), int((expected[k] >> shift) & 255), 2) << k;
    }
    // At half opacity it blends with the page: red shows through the half-transparent part.
    const std::unique_ptr<vcl::TBitmap> half = drawn(0.5f);
    // An alpha of about a half, halved again, leaves some three quarters of the page's red, about
    // 191. The bound of 100 is well below that and needs no exact rounding.
    EXPECT_GE(int((half->Image()->Pixel(115, 105) >> 16) & 255), 100);
}

TEST_F(PagedGDI, NoPdfOutput) {
    Portrait(1);
    test::TTempDir dir;
    const auto file = dir / "out.pdf";
    try {
        Canvas->SavetoPDF(rtl::Utf8ToUtf16(file.string()));
        // FAIL returns from the test and throws nothing, so the catch below can't swallow it.
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"PDF output is not supported by class THtCanvasGDIMeta");
    }
    // The call must fail before it creates the file, leaving no empty one behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// --- printing

class PrintGDI : public PagedGDI {
protected:
    // The printer and the dialog's answers are shared by the whole process. Clearing them here
    // keeps jobs and unused answers of an earlier test out of this one.
    PrintGDI() {
        vcl::Printer()->SetOutputFolder(rtl::Utf8ToUtf16(Dir.Dir().string()));
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog::ClearAnswers();
    }
    // A destructor's body runs before the members are destroyed, so the printer lets go of the
    // folder while Dir still exists.
    ~PrintGDI() override { vcl::Printer()->SetOutputFolder(u""); }
    test::TTempDir Dir;
};

TEST_F(PrintGDI, EachRunOfOneOrientationIsOneJobWithoutBlankSheets) {
    const TCSSOrientation P = coPortrait, L = coLandscape;
    Paginate({P, L, L, P}, [](int i) { return u"Page " + rtl::IntToStr(i); });
    ASSERT_TRUE(Canvas->Print(nullptr, u"doc"));
    // Neighbouring pages of the same orientation share a job, since a job has a single
    // orientation. P, L, L, P gives jobs of 1, 2 and 1 pages; the two portrait pages are not
    // joined, which would change their order.
    EXPECT_EQ(test::PrintedJobPages(), (std::vector<int32_t>{1, 2, 1}));
    const vcl::TPrinterOrientation orientations[] = {vcl::poPortrait, vcl::poLandscape, vcl::poPortrait};
    for (size_t i = 0; i < vcl::Printer()->Jobs().size(); ++i) {
        const vcl::TPrintJob& j = vcl::Printer()->Jobs()[i];
        EXPECT_EQ(j.Orientation, orientations[i]) << i;
        EXPECT_EQ(j.Title, u"doc");
        // The pages are counted in the file itself as well, so a blank sheet the job doesn't
        // report would show up.
        EXPECT_EQ(test::PdfFilePages(rtl::Utf16ToUtf8(j.FileName)), j.Pages) << i;
    }
    // The second job holds pages 2 and 3.
    const std::string text = test::RunProgram({"pdftotext", rtl::Utf16ToUtf8(vcl::Printer()->Jobs()[1].FileName), "-"});
    EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
}

TEST_F(PrintGDI, TheDialogChoosesTheRangeOrCancels) {
    // The pages are made once and printed several times, so printing must not use them up.
    Portrait(5);
    struct TCase {
        const char* Name;
        vcl::TPrintDialog::TAnswer Answer;
        bool Printed;
        std::vector<int32_t> Jobs;
    };
    const TCase cases[] = {
        {"pages 2 to 3", {true, vcl::prPageNums, 2, 3}, true, {2}},
        {"all pages", {true, vcl::prAllPages, 0, 0}, true, {5}},
        {"cancelled", {false, vcl::prAllPages, 0, 0}, false, {}},
    };
    for (const TCase& c : cases) {
        // Print adds its jobs to the printer's list, so the list is emptied to count those of this
        // case alone.
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog dialog;
        // The answer has to be queued before Print runs the dialog. The range includes both ends:
        // 2 to 3 is two pages.
        vcl::TPrintDialog::QueueAnswer(c.Answer);
        EXPECT_EQ(Canvas->Print(&dialog, u""), c.Printed) << c.Name;
        // The dialog is told the page count before it is shown, so this holds for the cancelled
        // case too.
        EXPECT_EQ(dialog.MaxPage, 5);
        EXPECT_EQ(test::PrintedJobPages(), c.Jobs) << c.Name;
    }
    vcl::Printer()->ClearJobs();
    // Without a dialog nothing is asked and all five pages go into one job.
    EXPECT_TRUE(Canvas->Print(nullptr, u""));
    ASSERT_EQ(vcl::Printer()->Jobs().size(), 1u);
    EXPECT_EQ(vcl::Printer()->Jobs()[0].Title, u"Unnamed");
}

// --- bitmaps

namespace {

std::unique_ptr<THtBitmap> NewBitmap(int32_t W, int32_t H) {
    return std::unique_ptr<THtBitmap>(GDI().BitmapClass()->Create(W, H, true));
}
// The cast is unchecked, so B must come from this back-end. The pixels belong to the bitmap and
// may be used only while it lives.
gfx::TImageSurface* PixelsOf(THtBitmap* B) { return static_cast<THtBitmapGDI*>(B)->Bitmap->Image(); }

}  // namespace

TEST(BitmapGDI, FillsOnlyInsideAndTranslucentColoursArePremultiplied) {
    auto b = NewBitmap(20, 10);
    EXPECT_EQ(b->GetWidth(), 20);
    EXPECT_EQ(b->GetHeight(), 10);
    EXPECT_EQ(b->GetCanvas(), static_cast<THtBitmapGDI*>(b.get())->Bitmap->Canvas());
    // Right and bottom are exclusive: {2, 2, 8, 6} fills columns 2 to 7 and rows 2 to 5.
    b->FillRect(TRect{2, 2, 8, 6}, 0xFF3366CC);
    b->FillRect(TRect{10, 2, 12, 4}, 0x80FF0000);
    gfx::TImageSurface* px = PixelsOf(b.get());
    EXPECT_EQ(px->Pixel(2, 2), 0xFF3366CCu);
    EXPECT_EQ(px->Pixel(7, 5), 0xFF3366CCu);
    // One pixel beyond each of the four edges is still 0, which also shows that a new bitmap
    // starts out transparent.
    for (auto [x, y] : {std::pair{1, 2}, {8, 2}, {2, 1}, {2, 6}}) EXPECT_EQ(px->Pixel(x, y), 0u) << x << "," << y;
    // The colour is given unmultiplied but stored multiplied: 255 * 128 / 255 = 128, so red 0xFF
    // becomes 0x80.
    EXPECT_EQ(px->Pixel(10, 2), 0x80800000u);
}

TEST(BitmapGDI, DrawsAsACopyAtItsOwnSizeElseBlended) {
    auto b = NewBitmap(4, 4);
    b->FillRect(TRect{0, 0, 4, 4}, 0x80FF0000);  // half-transparent red: 0x80800000 premultiplied
    struct TCase {
        const char* Name;
        TRectF R;
        uint8_t Alpha;
        bool Blend;
        uint32_t Expected;  // at (1, 1) over opaque white
    };
    // At its own size and without blending, the pixel is copied with its alpha. Blended over
    // white, red is 128 + 127 = 255 while green and blue are 127. Stretched without blending, the
    // stored 0x80 red is taken as an opaque colour.
    const TCase cases[] = {
        {"copy", RectF(0, 0, 4, 4), 255, false, 0x80800000u},
        {"own alpha", RectF(0, 0, 4, 4), 255, true, 0xFFFF7F7Fu},
        {"stretched without alpha", RectF(0, 0, 8, 8), 255, false, 0xFF800000u},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<vcl::TBitmap> target(CreateEmptyBitmap(8, 8, 0xFFFFFFFF));
        b->DrawOnCanvas(target->Canvas(), c.R, c.Alpha, c.Blend);
        const uint32_t p = target->Image()->Pixel(1, 1);
        // Channels are compared one at a time, so a rounding difference of 1 in one can't carry
        // into its neighbour.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int((p >> shift) & 255), int((c.Expected >> shift) & 255), 1) << c.Name;
    }
    // Both methods accept objects that are no canvas, and must raise on them instead of treating
    // them as one.
    vcl::TPrinter notACanvas;
    EXPECT_THROW(b->DrawOnCanvas(&notACanvas, RectF(0, 0, 4, 4), 255, false), rtl::EInvalidCast);
    EXPECT_THROW(b->CopyFromCanvas(&notACanvas, TRect{0, 0, 4, 4}), rtl::EInvalidCast);
}

TEST(BitmapGDI, CopiesFromACanvas) {
    std::unique_ptr<vcl::TBitmap> source(CreateEmptyBitmap(10, 10, 0xFF00FF00));
    GFillRect(source.get(), TRect{5, 5, 10, 10}, 0xFF0000FF);
    auto b = NewBitmap(5, 5);
    // Pixel (0, 0) comes from (3, 3), which is green, and (2, 2) from (5, 5), where the blue
    // starts. A copy that ignored the rectangle's origin would put green at (2, 2).
    b->CopyFromCanvas(source->Canvas(), TRect{3, 3, 8, 8});
    EXPECT_EQ(PixelsOf(b.get())->Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelsOf(b.get())->Pixel(2, 2), 0xFF0000FFu);
}
