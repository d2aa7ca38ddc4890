// Images: their size from the picture and the style, their drawing, the
// placeholder of a picture that cannot be had, and what a remote page may ask for.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <map>
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TTestCanvas;

// Pictures by URL ("200x50.png" is 200 x 50), made of the document's image class.
THtImage* Picture(THtDocument* D, const UString& Url) {
    const size_t slash = Url.find_last_of(u"/\\");
    const UString name = slash == UString::npos ? Url : Url.substr(slash + 1);
    // For "200x50.png?a b" the x is at 3 and the dot at 6, so the width is the first 3 characters
    // and the height the 6 - 3 - 1 = 2 after the x. What follows the dot is ignored.
    const size_t x = name.find(u'x'), dot = name.find(u'.');
    int32_t w = 0, h = 0;
    // A name such as "missing" has no x and no dot and gives null, the picture that cannot be had.
    // The dot has to come after the x, or the unsigned length dot - x - 1 would wrap round.
    if (x == UString::npos || dot == UString::npos || dot < x || !rtl::TryStrToInt(name.substr(0, x), w) ||
        !rtl::TryStrToInt(name.substr(x + 1, dot - x - 1), h))
        return nullptr;
    // The image comes from the class that belongs to the document's canvas. Nothing is decoded:
    // size and loaded state are set by hand, which is enough for layout and for a canvas that logs
    // its calls.
    THtImage* img = D->CanvasClass()->ImageClass()->Create();
    img->Width = w;
    img->Height = h;
    img->fLoaded = true;
    img->State = hisLoaded;
    return img;
}

// A page parsed and laid out 800 wide, with its picture requests recorded. The request handler
// keeps a pointer to this object, so a page must stay where it was built.
struct TImagePage {
    explicit TImagePage(const UString& Body, const UString& CurrentFile = UString()) {
        D.reset(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        // The document's own address has to be known before the parse, because it decides which
        // pictures may be asked for while the page is being built.
        D->CurrentFile = CurrentFile;
        D->OnGetImageObject = [this](THtDocument* Sender, const UString& Url, TElement*) {
            // The URL is noted before it is resolved, so a picture that is not found still appears
            // in Asked, while a request the document refuses leaves no entry.
            Asked.push_back(Url);
            return Picture(Sender, Url);
        };
        D->Parse(u"<body style=\"" + UString(test::LayoutBodyStyle) + u"\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(800, 0);
        D->Surface->SetCanvas(&Target);
    }
    // Null when the id is absent or belongs to something other than an image.
    TImageElement* Img(const UString& Id = u"i") const {
        return dynamic_cast<TImageElement*>(test::ElementById(D.get(), Id));
    }
    // The cast holds because the constructor made the document with TTestCanvas as its canvas
    // class.
    TTestCanvas* G() const { return static_cast<TTestCanvas*>(D->Surface->G.get()); }
    // Shows the top 800 x 600 of the page, unscrolled; whatever is laid out below 600 is out of
    // view.
    void Paint() { D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0); }
    // Declared before D, so it is destroyed after the document that paints on it.
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
    std::vector<UString> Asked;
};

TEST(HtImageElement, IsMadeForImgAndTakesItsUrlDecoded) {
    TImagePage p(u"<img id=i src=\"200x50.png?a%20b\" hspace=3>");
    TImageElement* img = p.Img();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Url(), u"200x50.png?a b");
    EXPECT_EQ(img->Content(), u"200x50.png?a b");
    // In plain text an image stands as one blank, and its position delta is 1, however long its
    // URL is.
    EXPECT_EQ(img->GetRawInnerText(), u" ");
    EXPECT_EQ(img->AbsolutePositionDelta(), 1);
    EXPECT_EQ(img->Style()->Display(), dsInlineBlock);
    EXPECT_FALSE(img->Embedded());
    // The URL kept as content is not written out.
    const UString html = p.D->GetOuterHTML();
    EXPECT_EQ(html.find(u"200x50.png?a b"), UString::npos) << rtl::Utf16ToUtf8(html);
    // A new URL also goes into the src attribute, and the data: form is what makes the image count
    // as embedded.
    img->SetUrl(u"data:image/png;base64,AAAA");
    EXPECT_TRUE(img->Embedded());
    EXPECT_EQ(img->GetAttribute(u"src"), u"data:image/png;base64,AAAA");
}

struct TSizeCase {
    const char* Name;
    const char16_t* Html;
    float W, H;
};

TEST(HtImageElement, BoxAndDrawnSizeFollowThePictureAndTheStyle) {
    // A side that is not given follows the picture's ratio: 200 x 50 is 4 to 1, so a width of 100
    // gives 25 and a height of 100 gives 400. A limit that takes effect scales both sides, 200 x
    // 100 under a max-width of 50 becoming 50 x 25; one that does not must leave both alone.
    const TSizeCase cases[] = {
        {"intrinsic", u"<img id=i src=200x50.png>", 200, 50},
        {"width keeps the ratio", u"<img id=i src=200x50.png style=\"width:100px\">", 100, 25},
        {"height keeps the ratio", u"<img id=i src=200x50.png style=\"height:100px\">", 400, 100},
        {"max-width shrinks both", u"<img id=i src=200x100.png style=\"max-width:50px\">", 50, 25},
        {"max-height that does not shrink leaves the width",
         u"<img id=i src=200x50.png style=\"width:100px;height:100px;max-height:500px\">", 100, 100},
        {"max-width that does not shrink leaves the height",
         u"<img id=i src=200x50.png style=\"width:100px;height:100px;max-width:500px\">", 100, 100},
        {"no picture, both given", u"<img id=i src=missing style=\"width:80px;height:40px\">", 80, 40},
    };
    for (const TSizeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImagePage p(c.Html);
        TImageElement* img = p.Img();
        ASSERT_NE(img, nullptr);
        const rtl::TRectF box = test::BorderBox(p.D.get(), u"i");
        EXPECT_FLOAT_EQ(box.Width(), c.W);
        EXPECT_FLOAT_EQ(box.Height(), c.H);
        // No case has a border or padding, so the content size must equal the border box, and
        // calculating it again after the layout must not change it.
        img->CalcImageSize();
        EXPECT_FLOAT_EQ(img->ContentWidth, c.W);
        EXPECT_FLOAT_EQ(img->ContentHeight, c.H);
    }
}

TEST(HtImageElement, DrawsThePictureWithItsOpacityAndTheBorderOverIt) {
    TImagePage p(u"<img id=i src=20x10.png style=\"opacity:0.5;border:2px solid red\">");
    p.Paint();
    const std::vector<std::string> calls = p.G()->Log;
    // The log's size stands for "not found". Rectangles logged before the picture are passed over,
    // so border ends as the first one drawn after it.
    size_t image = calls.size(), border = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].starts_with("DrawImage(")) image = i;
        if (calls[i].starts_with("DrawRectangle(") && image < calls.size()) border = std::min(border, i);
    }
    ASSERT_LT(image, calls.size());
    // The picture starts at 2,2, inside the 2 px border, and keeps its own size of 20 x 10.
    EXPECT_EQ(calls[image], "DrawImage(2,2,20,10,0.5)");
    EXPECT_LT(image, border);
}

TEST(HtImageElement, AnUnresolvedImageDrawsADottedPlaceholderOnScreenOnly) {
    TImagePage p(u"<img id=i src=missing style=\"width:80px;height:40px\">");
    p.Paint();
    EXPECT_EQ(p.G()->Calls("DrawImage"), std::vector<std::string>{});
    EXPECT_EQ(p.G()->Calls("DrawRectangle"), std::vector<std::string>{"DrawRectangle(0,0,80,40)"});
    // The diagonals end on the last pixels inside the 80 x 40 box, 79 and 39.
    EXPECT_EQ(p.G()->Calls("DrawLine"), (std::vector<std::string>{"DrawLine(0,0,79,39)", "DrawLine(0,39,79,0)"}));
    EXPECT_EQ(p.G()->LastPenStyle, hpsDot);
    // A pen asked for afterwards is solid again, so the dots do not carry over to later lines.
    EXPECT_EQ(p.D->Surface->GetPen(0xFF000000)->Style(), hpsSolid);
    // Paged output shows nothing for it.
    p.G()->ClearLog();
    p.D->Paged = true;
    p.Img()->DrawImage(p.Img()->InnerRect());
    EXPECT_TRUE(p.G()->Calls("DrawRectangle").empty());
}

TEST(HtImageElement, LazyPicturesAreAskedForWhenFirstPaintedInView) {
    // The page starts empty because the lazy flag must be set before the parse that makes the
    // images.
    TImagePage p(u"");
    p.D->LazyImageLoading = true;
    p.D->Parse(u"<body style=\"margin:0\"><img id=i src=20x10.png style=\"width:20px;height:10px\">"
               u"<div style=\"height:2000px\"></div><img id=far src=30x10.png style=\"width:30px;height:10px\"></body>",
               heUTF16, 0);
    p.D->CalcSize(800, 0);
    EXPECT_TRUE(p.Asked.empty());
    EXPECT_EQ(p.Img()->HI, nullptr);
    // Both flags are cleared so that only the paint can set them again: a picture that arrives
    // while painting calls for another layout and another paint.
    p.D->NeedRecalc = p.D->NeedRepaint = false;
    p.Paint();
    EXPECT_EQ(p.Asked, std::vector<UString>{u"20x10.png"});
    ASSERT_NE(p.Img()->HI, nullptr);
    EXPECT_TRUE(p.D->NeedRecalc);
    EXPECT_TRUE(p.D->NeedRepaint);
    // This one lies below the 2000 px block, far outside the 600 px view.
    EXPECT_EQ(p.Img(u"far")->HI, nullptr);
}

TEST(HtImageElement, APictureStillLoadingInTheBackgroundShowsNoPlaceholder) {
    TImagePage p(u"<img id=i src=missing style=\"width:80px;height:40px\">");
    p.Img()->HI = p.D->CanvasClass()->ImageClass()->Create();
    p.Img()->HI->State = hisLoading;
    p.Paint();
    EXPECT_TRUE(p.G()->Calls("DrawRectangle").empty());
    // The test made this image and frees it; the pointer is cleared so that the element is not
    // left with a dangling one.
    delete p.Img()->HI;
    p.Img()->HI = nullptr;
}

TEST(HtImageElement, AUserSizeBecomesStyleAndAttributesWithTheOtherSideKept) {
    TImagePage p(u"<img id=i src=200x50.png>");
    TImageElement* img = p.Img();
    img->SetUserWidth(100);
    img->ApplyUserSize();
    EXPECT_EQ(img->GetAttribute(u"width"), u"100");
    // The height stays at the 50 it had and does not follow the ratio down to 25. Applying the
    // size also uses it up, so the user width reads 0 again.
    EXPECT_EQ(img->GetAttribute(u"height"), u"50");
    EXPECT_EQ(img->UserWidth(), 0);
    p.D->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(test::BorderBox(p.D.get(), u"i").Width(), 100);
    EXPECT_FLOAT_EQ(test::BorderBox(p.D.get(), u"i").Height(), 50);
}

TEST(HtImageElement, ASelectedImageGetsTheBlueOverlay) {
    TImagePage p(u"a<img id=i src=20x10.png>b");
    p.D->Selection->SelectAll();
    p.Paint();
    bool overlay = false;
    // The colour is looked for in any logged call, so the test does not depend on which drawing
    // call makes the overlay.
    for (const std::string& l : p.G()->Log) overlay = overlay || l.find("$503030FF") != std::string::npos;
    EXPECT_TRUE(overlay);
}

TEST(HtImageElement, ARemotePageAsksForNoLocalPictureUnlessAllowed) {
    const UString body = u"<img id=a src=\"file:///etc/10x10.png\"><img id=b src=\"C:\\10x10.png\"><img id=c src=\"10x10.png\">";
    TImagePage remote(body, u"https://example.com/page.html");
    // Only the relative name is asked for; the file URL and the drive path are dropped before the
    // handler is called.
    EXPECT_EQ(remote.Asked, std::vector<UString>{u"10x10.png"});
    TImagePage local(body, u"/home/user/page.html");
    EXPECT_EQ(local.Asked.size(), 3u);
}

}  // namespace
}  // namespace qmt
