// The default canvas under a whole document: what a document made without
// a canvas class draws through, the backdrop blur of a scrolled document,
// and a document paged onto the print canvas.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "htmlgraph.h"
#include "support/layout_test_support.h"
#include "support/view_package.h"

using namespace qmt;
using qmt::rtl::TRect;

namespace {

uint32_t Gr(uint32_t p) { return (p >> 8) & 255; }

// A document parsed and painted into a white bitmap of W x H, scrolled down
// by ScrollY. Each paint starts on white: a document without a control lets
// the target's pixels show where it has no background of its own.
struct TPaintedDocument {
    TPaintedDocument(const THtCanvasClass* Cls, const UString& Html, int32_t W, int32_t H, float ScrollY = 0)
        : Doc(THtDocument::StaticClass().Create(Cls)), Bitmap(CreateEmptyBitmap(W, H, 0xFFFFFFFF)) {
        Doc->DefaultBackgroundColor = 0xFFFFFFFF;
        Doc->Parse(Html, heUTF16, 0);
        Paint(ScrollY);
    }
    void Paint(float ScrollY = 0) {
        const int32_t w = Bitmap->Width(), h = Bitmap->Height();
        GFillRect(Bitmap.get(), TRect{0, 0, w, h}, 0xFFFFFFFF);
        Doc->CalcSize(w, 0);
        Doc->Draw(Bitmap->Canvas(), TRect{0, 0, w, h}, TRect{0, 0, w, h}, 0, -ScrollY);
    }
    uint32_t Px(int32_t x, int32_t y) const { return Bitmap->Image()->Pixel(x, y); }
    // 0 white, 255 black.
    int Dark(int32_t x, int32_t y) const { return 255 - int(Gr(Px(x, y))); }

    std::unique_ptr<THtDocument> Doc;
    std::unique_ptr<vcl::TBitmap> Bitmap;
};

}  // namespace

TEST(CanvasGPDocument, ADocumentWithoutAClassPaintsThroughTheDefaultCanvas) {
    ASSERT_EQ(HtDefaultCanvasClass, &THtCanvasGP::StaticClass());
    TPaintedDocument p(nullptr, u"<body style='margin:0'><div style='width:40px;height:20px;background:#f00'></div>",
                       100, 50);
    ASSERT_NE(p.Doc->Surface->G, nullptr);
    EXPECT_EQ(p.Doc->Surface->G->ClassType(), &THtCanvasGP::StaticClass());
    EXPECT_EQ(p.Px(10, 10), 0xFFFF0000u);
    EXPECT_EQ(p.Px(60, 10), 0xFFFFFFFFu);
    EXPECT_EQ(p.Px(10, 30), 0xFFFFFFFFu);
}

TEST(CanvasGPDocument, OriginsRememberedInOnePaintAreWorkedOutAgainInTheNext) {
    // The blue box's place comes from its container's, which the spacer moves.
    TPaintedDocument p(nullptr,
                       u"<body style='margin:0'><div id=spacer style='height:10px'></div>"
                       u"<div><div style='width:20px;height:10px;background:#00f'></div></div>",
                       100, 100);
    EXPECT_EQ(p.Px(5, 15), 0xFF0000FFu);
    test::ElementById(p.Doc.get(), u"spacer")->SetSelfStyle(u"height:50px");
    p.Paint();
    EXPECT_EQ(p.Px(5, 15), 0xFFFFFFFFu);
    EXPECT_EQ(p.Px(5, 55), 0xFF0000FFu);
}

TEST(CanvasGPDocument, ScrolledRepaintIntoTheSameBitmapShowsNothingOfTheLastPicture) {
    // A black band at document y 0 .. 50 and nothing below it: scrolled by
    // 100 the page is the default colour wherever the earlier paint was.
    TPaintedDocument p(nullptr, u"<body style='margin:0'><div style='height:50px;background:#000'></div>"
                                u"<div style='height:500px'></div>",
                       100, 100);
    ASSERT_EQ(p.Px(10, 10), 0xFF000000u);
    p.Doc->Draw(p.Bitmap->Canvas(), TRect{0, 0, 100, 100}, TRect{0, 0, 100, 100}, 0, -100);
    EXPECT_EQ(p.Px(10, 10), 0xFFFFFFFFu);
    // A transparent document still shows what lies beneath it.
    p.Doc->Transparent = true;
    p.Doc->Draw(p.Bitmap->Canvas(), TRect{0, 0, 100, 100}, TRect{0, 0, 100, 100}, 0, 0);
    p.Doc->Draw(p.Bitmap->Canvas(), TRect{0, 0, 100, 100}, TRect{0, 0, 100, 100}, 0, -100);
    EXPECT_EQ(p.Px(10, 10), 0xFF000000u);
}

TEST(CanvasGPDocument, ABitmapOfTheViewportsSizeIsPaintedOnItselfAsThroughTheBuffer) {
    // The same page painted on a bitmap of the viewport's size (drawn on
    // directly) and into the middle of a larger one (through the buffer):
    // the pixels of the viewport are the same, whatever starts the buffer.
    const UString html =
        u"<body style='margin:0'><div style='width:40px;height:20px;background:rgba(255,0,0,0.5)'>Ab</div>"
        u"<p style='opacity:0.5;border:1px solid #00f'>text</p>";
    struct TCase {
        const char* Name;
        bool Transparent;
        uint32_t DefaultColor;
        const char* RootColor;
    };
    const TCase cases[] = {
        {"opaque default colour", false, 0xFFFFFFFF, ""},
        {"see-through default colour", false, 0x80FFFFFF, ""},
        {"transparent document", true, 0xFFFFFFFF, ""},
        {"opaque root colour", false, 0xFFFFFFFF, "#0f0"},
    };
    constexpr int32_t W = 120, H = 80, Pad = 7;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<THtDocument> doc(THtDocument::StaticClass().Create(&THtCanvasGP::StaticClass()));
        doc->Transparent = c.Transparent;
        doc->DefaultBackgroundColor = c.DefaultColor;
        doc->Parse(u"<html style='background:" + rtl::Utf8ToUtf16(c.RootColor) + u"'>" + html, heUTF16, 0);
        doc->CalcSize(W, 0);
        std::unique_ptr<vcl::TBitmap> own(CreateEmptyBitmap(W, H, 0xFF336699));
        std::unique_ptr<vcl::TBitmap> larger(CreateEmptyBitmap(W + 2 * Pad, H + 2 * Pad, 0xFF336699));
        doc->Draw(own->Canvas(), TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0);
        EXPECT_EQ(doc->B, nullptr);
        // Again: the second paint starts on what the first left.
        for (int pass = 0; pass < 2; ++pass)
            doc->Draw(larger->Canvas(), TRect{Pad, Pad, Pad + W, Pad + H}, TRect{Pad, Pad, Pad + W, Pad + H}, 0, 0);
        EXPECT_NE(doc->B, nullptr);
        doc->Draw(own->Canvas(), TRect{0, 0, W, H}, TRect{0, 0, W, H}, 0, 0);
        int differ = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) differ += own->Image()->Pixel(x, y) != larger->Image()->Pixel(x + Pad, y + Pad);
        EXPECT_EQ(differ, 0);
        EXPECT_NE(own->Image()->Pixel(5, 5), 0xFF336699u);
    }
}

TEST(CanvasGPDocument, BackdropBlurOfAScrolledDocumentBlursTheElementsOwnPixels) {
    // A hard edge at x 50 under the blurred box at document y 400 .. 500,
    // shown at 100 .. 200 once the document is scrolled by 300.
    const UString html =
        u"<body style='margin:0'><div style='height:1000px'></div>"
        u"<div style='position:absolute;left:0;top:400px;width:50px;height:100px;background:#000'></div>"
        u"<div style='position:absolute;left:0;top:400px;width:100px;height:100px;"
        u"background:rgba(255,255,255,0.004) blur(4px)'></div>";
    TPaintedDocument p(nullptr, html, 200, 300, 300);
    for (int32_t x : {48, 52}) {
        EXPECT_GT(p.Dark(x, 150), 20) << x;
        EXPECT_LT(p.Dark(x, 150), 235) << x;
    }
    // Away from the edge the blur changes nothing (the box's own fill is all but clear).
    EXPECT_GE(p.Dark(20, 150), 250);
    EXPECT_LE(p.Dark(150, 150), 1);
    // Above the box the page is untouched.
    EXPECT_EQ(p.Px(48, 50), 0xFFFFFFFFu);
}

TEST(CanvasGPDocument, PagingForPrintRecordsOnePagePerPageHeightOfTheLayout) {
    // Three blocks of one A4 page's content height (1,123 px less 2 x 15 px margins).
    std::unique_ptr<THtDocument> d(
        THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    d->Parse(u"<body style='margin:0'><div style='height:1093px'>a</div><div style='height:1093px'>b</div>"
             u"<div style='height:1000px'>c</div>",
             heUTF16, 0);
    std::vector<int32_t> pagesSeen;
    d->OnNewPage = [&pagesSeen](THtDocument*, int32_t Page) { pagesSeen.push_back(Page); };
    d->GeneratePagesForPrint(0, 0, false);
    ASSERT_NE(d->Surface->G, nullptr);
    EXPECT_EQ(d->Surface->G->PageCount(), 3);
    EXPECT_EQ(pagesSeen, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(d->Media, cmPrint);
    EXPECT_EQ(d->PageWidthPixels, 794);
    EXPECT_EQ(d->PageHeightPixels, 1123);
    EXPECT_EQ(d->ClientWidth, 764);
    for (int32_t i = 0; i < 3; ++i) {
        const THtPage* page = d->Surface->G->Pages(i);
        EXPECT_FLOAT_EQ(page->WidthMM, 210);
        EXPECT_FLOAT_EQ(page->HeightMM, 297);
    }
    // A page size of its own: 100 x 50 mm, 378 x 189 px, holds 189 - 30 px of content
    // per page: seven 20 px lines.
    std::unique_ptr<THtDocument> small(
        THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    UString lines;
    for (int32_t i = 0; i < 35; ++i) lines += u"<div style='height:20px;line-height:20px;font:16px Arial'>a</div>";
    small->Parse(u"<body style='margin:0'>" + lines, heUTF16, 0);
    small->GeneratePagesForPrint(100, 50, false);
    EXPECT_EQ(small->Surface->G->PageCount(), 5);
    EXPECT_EQ(small->PageWidthPixels, 378);
}

TEST(CanvasGPDocument, FontFilesComeFromTheFontHookWhenThereIsOne) {
    const std::string mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(nullptr));
    std::vector<UString> asked;
    d->OnGetFontData = [&](THtDocument*, const UString& Url, TElement* E) {
        EXPECT_EQ(E, nullptr);
        asked.push_back(Url);
        return Url == u"hooked.ttf" ? THtDocument::ImageFiletoBytes(rtl::Utf8ToUtf16(mono)) : std::vector<uint8_t>{};
    };
    d->Parse(u"<style>@font-face { font-family: HookedProbe; src: url(hooked.ttf) }"
             u"@font-face { font-family: DirectProbe; src: url(" + rtl::Utf8ToUtf16(mono) + u") }</style>x",
             heUTF16, 0);
    EXPECT_EQ(asked, (std::vector<UString>{u"hooked.ttf", rtl::Utf8ToUtf16(mono)}));
    // The hook's bytes give the face; the file it refused is not read behind its back.
    const float mono8 = THtCanvasGP::StaticClass().MeasureString(
        u"iiiiiiii", THtCanvasGP::StaticClass().GetFont(u"HookedProbe", 40, {}, 1), 1, 1, 8);
    const float direct8 = THtCanvasGP::StaticClass().MeasureString(
        u"iiiiiiii", THtCanvasGP::StaticClass().GetFont(u"DirectProbe", 40, {}, 1), 1, 1, 8);
    EXPECT_GT(mono8, 150);
    EXPECT_LT(direct8, 100);
}

TEST(CanvasGPDocument, PagesEndAboveTheTextLinesTheyWouldCut) {
    // 20 px lines from y 0: a page of 1,093 px of content ends at 1,080, above the 55th line.
    std::unique_ptr<THtDocument> d(
        THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    UString lines;
    for (int32_t i = 0; i < 100; ++i) lines += u"<div style='height:20px;line-height:20px;font:16px Arial'>line</div>";
    d->Parse(u"<body style='margin:0'>" + lines, heUTF16, 0);
    d->EnablePrintedTextMap = true;
    d->GeneratePagesForPrint(0, 0, false);
    EXPECT_EQ(d->Surface->G->PageCount(), 2);
    // The first page holds 54 whole lines, the second the other 46.
    std::vector<int32_t> perPage(2);
    for (const THtDocument::TPrintedText& t : d->PrintedTextMap) {
        ++perPage[size_t(t.Page)];
        EXPECT_LE(t.R.Bottom, 1123 - 15) << t.Page;
    }
    EXPECT_EQ(perPage, (std::vector<int32_t>{54, 46}));
}
