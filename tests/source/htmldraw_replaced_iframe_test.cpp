// Inline frames: the child document, its file, the label of a frame without
// one, and the limits on what frames load.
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

// The constructor loads the page and lays it out, so by the time a test holds the object its first
// fetches have been made and stand in Asked. The callback captures this, so the object must not be
// copied or moved.
struct TFramePage {
    // Pages gives the text of each URL asked for (nothing for the others).
    TFramePage(const UString& Body, std::map<UString, UString> APages, const UString& CurrentFile = UString())
        : Pages(std::move(APages)) {
        D.reset(THtDocument::StaticClass().Create(&TTestCanvas::StaticClass()));
        // The file name goes in before the parse, since frame addresses are resolved and judged
        // against it.
        D->CurrentFile = CurrentFile;
        D->OnGetUrl = [this](THtDocument*, const UString& Url, TElement*) {
            // Requests are noted before the lookup, so those that find no page are recorded as
            // well.
            Asked.push_back(Url);
            const auto it = Pages.find(Url);
            return it == Pages.end() ? UString() : it->second;
        };
        D->Parse(u"<body style=\"" + UString(test::LayoutBodyStyle) + u"\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(800, 0);
        D->Surface->SetCanvas(&Target);
    }
    TIFrameElement* Frame(const UString& Id = u"f") const {
        return dynamic_cast<TIFrameElement*>(test::ElementById(D.get(), Id));
    }
    // The static cast holds because the document was created with the TTestCanvas class.
    TTestCanvas* G() const { return static_cast<TTestCanvas*>(D->Surface->G.get()); }
    void Paint() { D->Draw(&Target, rtl::TRect{0, 0, 800, 600}, rtl::TRect{0, 0, 800, 600}, 0, 0); }
    std::map<UString, UString> Pages;
    rtl::TObject Target;
    std::unique_ptr<THtDocument> D;
    std::vector<UString> Asked;
};

TEST(HtIFrameElement, AnEmptyFetchIsMadeOnceAndTheFrameShowsItsLabel) {
    TFramePage p(u"<iframe id=f src=\"empty.html\" style=\"width:300px;height:150px\"></iframe>", {});
    ASSERT_NE(p.Frame(), nullptr);
    p.D->CalcSize(800, 0);
    p.D->Recalc();
    p.Paint();
    // Two layouts, a recalculation and a paint have run by now, yet there is a single request: an
    // empty answer is remembered as an answer and not tried again.
    EXPECT_EQ(p.Asked, std::vector<UString>{u"empty.html"});
    EXPECT_FALSE(p.Frame()->Loaded());
    // The frame shows its outline and a label 14 * 6.5 = 91 px wide. It starts at (300 - 91) / 2 =
    // 104.5 and ends at 195.5.
    EXPECT_EQ(p.G()->Calls("DrawRectangle"), std::vector<std::string>{"DrawRectangle(0,0,300,150)"});
    // 14 characters of 6.5 px: centred, and 65 px down.
    EXPECT_EQ(p.G()->Calls("DrawString"),
              std::vector<std::string>{"DrawString(104.5,65,195.5,215,$FFFF0000,\"IFRAME 300x150\")"});
    // Another URL is fetched again.
    p.Frame()->SetAttribute(u"src", u"other.html");
    p.D->CalcSize(800, 0);
    // Changing the attribute drops the remembered answer, and by the end of the next layout the
    // new address has been asked for once.
    EXPECT_EQ(p.Asked, (std::vector<UString>{u"empty.html", u"other.html"}));
}

TEST(HtIFrameElement, TheChildDocumentTakesTheParentsCallbacksAndItsFile) {
    TFramePage p(u"<iframe id=f src=\"child.html\" style=\"width:200px;height:100px\"></iframe>"
                 u"<iframe id=g src=\"http://other.org/x.html?q=1\"></iframe>",
                 {{u"child.html", u"<p>hello</p>"}, {u"http://other.org/x.html?q=1", u"<p>x</p>"}},
                 u"http://example.com/dir/page.html");
    p.D->AllowLocalResources = true;
    TIFrameElement* f = p.Frame();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Loaded());
    THtDocument* child = f->ChildDocument.get();
    // The relative name replaces the last part of the parent's address, so frames inside the child
    // resolve against the child's own place.
    EXPECT_EQ(child->CurrentFile, u"http://example.com/dir/child.html");
    EXPECT_EQ(child->ParentDocument, p.D.get());
    // The callback is passed down, so a frame nested in the child asks the same source as the page
    // itself.
    EXPECT_TRUE(bool(child->OnGetUrl));
    ASSERT_TRUE(p.Frame(u"g")->Loaded());
    // An absolute address stands as it is.
    EXPECT_EQ(p.Frame(u"g")->ChildDocument->CurrentFile, u"http://other.org/x.html?q=1");
    p.Paint();
    // A loaded frame draws no label, so the parent's own canvas has no text at all.
    EXPECT_EQ(p.G()->Calls("DrawString"), std::vector<std::string>{});
    // The child drew its text on the parent's target, inside the frame.
    auto* cg = child->Surface ? dynamic_cast<TTestCanvas*>(child->Surface->G.get()) : nullptr;
    ASSERT_NE(cg, nullptr);
    bool hello = false;
    // The log puts drawn text in quotes, so the quoted word matches a drawing call for exactly
    // that text.
    for (const std::string& l : cg->Log) hello = hello || l.find("\"hello\"") != std::string::npos;
    EXPECT_TRUE(hello);
    // A single scene means the child was drawn once in this paint.
    EXPECT_EQ(cg->Calls("BeginScene").size(), 1u);
}

TEST(HtIFrameElement, ARemotePageNeverAsksForLocalFiles) {
    const UString body = u"<iframe id=a src=\"file:///etc/passwd\"></iframe><iframe id=b src=\"C:\\boot.ini\"></iframe>"
                         u"<iframe id=c src=\"FILE:/etc/passwd\"></iframe><iframe id=d src=\"ok.html\"></iframe>";
    TFramePage remote(body, {}, u"https://example.com/page.html");
    // The file scheme in either case and a drive path are dropped before the callback is asked, so
    // the application never sees them. The ordinary relative name still gets through.
    EXPECT_EQ(remote.Asked, std::vector<UString>{u"ok.html"});
    TFramePage allowed(body, {}, u"/home/user/page.html");
    // From a local page the same four addresses are all requested, so it is the parent's location
    // that decides.
    EXPECT_EQ(allowed.Asked.size(), 4u);
}

TEST(HtIFrameElement, FramesLoadNoAncestorsFileAndNestOnlyTenDeep) {
    // Every page holds a frame of itself; and a chain of ever new pages.
    TFramePage self(u"<iframe id=f src=\"self.html\"></iframe>",
                    {{u"self.html", u"<iframe src=\"self.html\"></iframe>"}}, u"/site/self.html");
    EXPECT_FALSE(self.Frame()->Loaded());
    // The frame's name resolves to /site/self.html, the page's own file, and is refused before any
    // request is made.
    EXPECT_TRUE(self.Asked.empty());

    // The 40 linked pages differ from one another, so the ancestor check cannot stop them and the
    // depth limit must.
    std::map<UString, UString> chain;
    for (int i = 0; i < 40; ++i)
        chain[rtl::IntToStr(i) + u".html"] = u"<iframe style=\"width:50px;height:50px\" src=\"" + rtl::IntToStr(i + 1) + u".html\"></iframe>";
    TFramePage deep(u"<iframe id=f style=\"width:50px;height:50px\" src=\"0.html\"></iframe>", chain, u"/site/top.html");
    // Each child lays itself out, and so loads its own frame, when drawn.
    deep.Paint();
    int32_t depth = 0;
    // Each step enters one child document and counts it. The walk ends at the first frame that
    // loaded nothing.
    for (TIFrameElement* f = deep.Frame(); f && f->ChildDocument; ++depth) {
        THtDocument* c = f->ChildDocument.get();
        f = c->Body() ? dynamic_cast<TIFrameElement*>(c->Body()->FindNode(u"iframe")) : nullptr;
    }
    EXPECT_EQ(depth, HtMaxFrameDepth);
    // As many requests as levels: the frame beyond the limit was not even asked for.
    EXPECT_EQ(int32_t(deep.Asked.size()), HtMaxFrameDepth);
}

}  // namespace
}  // namespace qmt
