// The SVG image element on the test canvas: its size from the picture and
// the style, its address, pictures that cannot be had, animated pictures,
// and local files of remote documents.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <fstream>
#include "support/svg_page.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TSVGPage;

// A picture of a given size; an animated one changes its frame on every step.
class TPicture : public THtImage {
public:
    TPicture(int32_t W, int32_t H, bool AAnimated) {
        Width = W;
        Height = H;
        Animated = AAnimated;
        State = hisLoaded;
    }
    bool NextFrame(int32_t StepTime) override {
        Steps += StepTime;
        return Animated;
    }
    int32_t Steps = 0;
};

// A page whose document hands out 200 x 50 pictures (animated ones for
// URLs with "anim") and counts what it was asked for.
struct TImagePage {
    explicit TImagePage(const UString& Svg)
        : P(u"<svg width=300 height=200>" + Svg + u"</svg>", &test::TTestCanvas::StaticClass(), [this](THtDocument& D) {
              D.OnGetImageObject = [this](THtDocument*, const UString& Url, TElement*) -> THtImage* {
                  Asked.push_back(Url);
                  if (Url.find(u"missing") != UString::npos) return nullptr;
                  return new TPicture(200, 50, Url.find(u"anim") != UString::npos);
              };
          }) {}
    std::vector<std::string> Draws() {
        P.G()->ClearLog();
        P.Paint();
        return P.Calls({"DrawImage"});
    }
    TSVGImageElement* E(const UString& Id) { return dynamic_cast<TSVGImageElement*>(P.E(Id)); }
    std::vector<UString> Asked;
    TSVGPage P;
};

TEST(HtSVGImage, SizedFromThePictureAndTheStyle) {
    struct TCase {
        const char* Name;
        const char16_t* Attributes;
        std::vector<std::string> Draws;
    };
    const TCase cases[] = {
        {"the picture's size", u"x=10 y=20", {"DrawImage(10,20,200,50,1)"}},
        {"width alone keeps the aspect", u"width=100", {"DrawImage(0,0,100,25,1)"}},
        {"height alone keeps the aspect", u"height=100", {"DrawImage(0,0,400,100,1)"}},
        {"both given", u"width=30 height=40", {"DrawImage(0,0,30,40,1)"}},
        {"opacity", u"width=30 height=40 opacity=0.5", {"DrawImage(0,0,30,40,0.5)"}},
        {"no width", u"width=0", {}},
        {"no height", u"height=0 width=30", {}},
        {"under its transform", u"width=30 height=40 transform=\"translate(5,6)\"", {"DrawImage(0,0,30,40,1)"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImagePage t(UString(u"<image id=i xlink:href=\"pic.png\" ") + c.Attributes + u"/>");
        EXPECT_EQ(t.Draws(), c.Draws);
    }
    TImagePage t(u"<image xlink:href=\"pic.png\" width=30 height=40 transform=\"translate(5,6)\"/>");
    t.Draws();
    EXPECT_EQ(t.P.Calls({"MatrixTransform"}), std::vector<std::string>{"MatrixTransform(1,0,0,1,5,6,1)"});
}

TEST(HtSVGImage, AddressesAreDecodedAndAskedForOnce) {
    TImagePage t(u"<image id=a xlink:href=\"my%20pic.png\" /><image id=b src=\"x%20y.png\" />"
                 u"<image id=m xlink:href=\"missing.png\" />");
    EXPECT_EQ(t.E(u"a")->Url, u"my pic.png");
    EXPECT_EQ(t.E(u"b")->Url, u"x%20y.png");
    t.Draws();
    t.Draws();
    // The missing picture was asked for once, and its address forgotten.
    EXPECT_EQ(std::count(t.Asked.begin(), t.Asked.end(), u"missing.png"), 1);
    EXPECT_EQ(t.E(u"m")->Url, u"");
    EXPECT_EQ(t.E(u"m")->HI, nullptr);
    EXPECT_EQ(t.Draws().size(), 2u);
}

TEST(HtSVGImage, AnimatedPicturesSubscribeTheDocument) {
    TImagePage t(u"<image id=i xlink:href=\"anim.gif\" /><image id=s xlink:href=\"still.png\" />");
    t.Draws();
    EXPECT_TRUE(t.P.D->SubscribedtoAnimation);
    EXPECT_TRUE(t.E(u"i")->NextFrame(40));
    EXPECT_EQ(static_cast<TPicture*>(t.E(u"i")->HI)->Steps, 40);
    EXPECT_FALSE(t.E(u"s")->NextFrame(40));
    // A new canvas class looks the picture up again; it stays in the cache.
    t.E(u"i")->CanvasClassChanged();
    EXPECT_EQ(t.E(u"i")->HI, nullptr);
    EXPECT_FALSE(t.E(u"i")->NextFrame(40));
}

TEST(HtSVGImage, RemoteDocumentsReadNoLocalFile) {
    test::TTempDir dir("qmt-svg-image");
    const std::string file = (dir / "pic.png").string();
    std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n0000000000000000", 24);
    const UString href = u"file://" + rtl::Utf8ToUtf16(file);
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        TSVGPage p(u"<svg width=300 height=200><image xlink:href=\"" + href + u"\" width=20 height=10 /></svg>",
                   &test::TTestCanvas::StaticClass(), [allowed](THtDocument& D) {
                       D.CurrentFile = u"http://example.com/page.html";
                       D.AllowLocalResources = allowed;
                   });
        p.Paint();
        EXPECT_EQ(p.Calls({"DrawImage"}).size(), allowed ? 1u : 0u);
    }
}

}  // namespace
}  // namespace qmt
