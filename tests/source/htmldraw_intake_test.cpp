/*
 * Small HTML texts are parsed into THtDocument objects to check how style text gets in: from style
 * and link elements, imports, key frames and body attributes. A document asks for outside text
 * through its OnGetUrl callback, which is set before Parse. The tests answer it with made-up CSS
 * and, where requests matter, record the URLs to compare their number and order. The outcome is
 * read from the document's Styles or from the sheet caches behind HtGlobalStyles and
 * HtLinkedStyles. Documents share those caches, so tests that count references use rule text of
 * their own.
 */
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

struct TFixture {
    std::unique_ptr<THtDocument> D{THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass())};
    std::vector<UString> Asked;
    TFixture() {
        // The callback keeps the fixture's address, so a fixture must stay where it was built. The
        // reply is named after the URL up to its first dot: s.css yields .from-s {color: red;}.
        D->OnGetUrl = [this](THtDocument*, const UString& Url, TElement*) {
            Asked.push_back(Url);
            return u".from-" + Url.substr(0, Url.find(u'.')) + u" {color: red;}";
        };
    }
    void Parse(const UString& Html) { D->Parse(Html, heUTF16, 0); }
    UString Rules() const { return D->Styles->AsInlineString(); }
};

// The opening marker has four characters and the closing one three. The second text is the opening
// marker alone, shorter than both together, so a cut by fixed lengths must stay within the text.
TEST(HtIntakeStyle, CommentMarkersAreCutByLength) {
    TFixture f;
    f.Parse(u"<style><!--p{color:red}--></style><p>x</p>");
    EXPECT_NE(f.Rules().find(u"color"), UString::npos) << rtl::Utf16ToUtf8(f.Rules());
    TCSSStyleSheet* s = nullptr;
    // The sheet is looked up by its text after the cut, without the markers.
    EXPECT_TRUE(HtGlobalStyles()->FindSS(u"p{color:red}", s));
    TFixture g;
    g.Parse(u"<style><!--</style><p>x</p>");
    EXPECT_TRUE(HtGlobalStyles()->FindSS(u"", s));
    EXPECT_EQ(g.Rules(), u"");
}

TEST(HtIntakeStyle, EqualTextsShareOneCachedSheetAndOtherTypesAddNothing) {
    TFixture a, b;
    a.Parse(u"<style>.shared-rule{margin:1px}</style><p>x</p>");
    TCSSStyleSheet* first = nullptr;
    ASSERT_TRUE(HtGlobalStyles()->FindSS(u".shared-rule{margin:1px}", first));
    b.Parse(u"<style>.shared-rule{margin:1px}</style><p>x</p>");
    TCSSStyleSheet* second = nullptr;
    ASSERT_TRUE(HtGlobalStyles()->FindSS(u".shared-rule{margin:1px}", second));
    EXPECT_EQ(first, second);
    // Each living document that uses the text holds one reference, so a and b make 2.
    EXPECT_EQ(first->RefCounter, 2);
    // Destroying the document gives its reference back. The sheet can still be read through first
    // because a holds it.
    b.D.reset();
    EXPECT_EQ(first->RefCounter, 1);
    TFixture c;
    c.Parse(u"<style type=\"text/less\">.less{margin:1px}</style><p>x</p>");
    EXPECT_EQ(c.Rules(), u"");
}

struct TLinkCase {
    const char16_t* Link;
    bool Loaded;
};

class HtIntakeLink : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(HtIntakeLink, LoadsOnlyStyleSheetsForTheDocumentsMedium) {
    TFixture f;
    f.Parse(UString(u"<html><head>") + GetParam().Link + u"</head><body><p>x</p></body></html>");
    // Counting requests tells a skipped link from one that is fetched and then ignored: a rejected
    // link must not reach the callback at all.
    EXPECT_EQ(f.Asked.size(), GetParam().Loaded ? 1u : 0u) << rtl::Utf16ToUtf8(GetParam().Link);
    if (GetParam().Loaded) {
        EXPECT_NE(f.Rules().find(u"red"), UString::npos) << rtl::Utf16ToUtf8(f.Rules());
    }
}

// A type of text/css is enough without rel, while alternate in rel, a medium of print or a missing
// href stops the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtIntakeLink,
    ::testing::Values(TLinkCase{u"<link rel=\"stylesheet\" href=\"s.css\">", true},
                      TLinkCase{u"<link rel=\"stylesheet\" href=\"s.css\" media=\"print\">", false},
                      TLinkCase{u"<link rel=\"stylesheet\" href=\"s.css\" media=\"all\">", true},
                      TLinkCase{u"<link rel=\"stylesheet\" href=\"s.css\" media=\"tv3\">", true},
                      TLinkCase{u"<link rel=\"stylesheet\" href=\"s.css\" media=\"screen\">", true},
                      TLinkCase{u"<link type=\"text/css\" href=\"s.css\">", true},
                      TLinkCase{u"<link rel=\"alternate stylesheet\" href=\"s.css\">", false},
                      TLinkCase{u"<link rel=\"icon\" href=\"s.png\">", false},
                      TLinkCase{u"<link rel=\"stylesheet\">", false}));

TEST(HtIntakeLink, RemoteDocumentReachesLocalFilesOnlyWhenAllowed) {
    for (bool allow : {false, true}) {
        TFixture f;
        // The document's own address decides whether it counts as remote, so it is set before
        // Parse meets the links.
        f.D->CurrentFile = u"http://h/p.html";
        f.D->AllowLocalResources = allow;
        f.Parse(u"<html><head><link rel=\"stylesheet\" href=\"file:///etc/passwd\">"
                u"<link rel=\"stylesheet\" href=\"r.css\"></head><body></body></html>");
        // Without permission the file URL is dropped before the callback sees it, and the link
        // after it is still served.
        const std::vector<UString> expected = allow ? std::vector<UString>{u"file:///etc/passwd", u"r.css"}
                                                    : std::vector<UString>{u"r.css"};
        EXPECT_EQ(f.Asked, expected);
    }
    // A document that is itself a local file may ask for a file URL with AllowLocalResources left
    // as it was created.
    TFixture local;
    local.D->CurrentFile = u"/home/u/p.html";
    local.Parse(u"<link rel=\"stylesheet\" href=\"file:///home/u/a.css\"><p>x</p>");
    EXPECT_EQ(local.Asked.size(), 1u);
}

TEST(HtIntakeBody, LinkColourAndNestedBodyAttributesReachTheDocument) {
    TFixture f;
    // The link colour turns into a rule for the a tag, and the attribute of the inner body, which
    // cannot nest, ends up on the document.
    f.Parse(u"<html><body link=\"red\"><div><body bgcolor=\"#00ff00\"></div></body></html>");
    EXPECT_NE(f.Rules().find(u"red"), UString::npos) << rtl::Utf16ToUtf8(f.Rules());
    EXPECT_NE(f.D->Styles->Tags->FindList(u"a"), nullptr);
    EXPECT_EQ(f.D->GetAttribute(u"bgcolor"), u"#00ff00");
}

TEST(HtIntakeLink, OneParseServesEveryDocumentLinkingTheSameTextFromTheSamePlace) {
    // A sheet's imports are read relative to its own URL: the same text
    // linked from elsewhere is a sheet of its own.
    UString sheet = u"@import \"i.css\"; .linked-once{margin:3px}";
    // Both lambdas below capture this by reference, so assigning a new text later changes what the
    // next load receives.
    std::vector<UString> asked;
    auto load = [&](const UString& Href) {
        auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
            asked.push_back(Url);
            return Url.ends_with(u"i.css") ? UString(u".imported{margin:1px}") : sheet;
        };
        d->Parse(u"<link rel=\"stylesheet\" href=\"" + Href + u"\"><p>x</p>", heUTF16, 0);
        return d;
    };
    // The key is the URL's length, a colon, the URL and then the text, as in 7:a/s.css followed by
    // the sheet. The length marks where the URL ends, so two different pairs cannot run together
    // into one key.
    auto cached = [](const UString& Href, const UString& Text) {
        TCSSStyleSheet* s = nullptr;
        return HtLinkedStyles()->FindSS(rtl::IntToStr(int64_t(Href.size())) + u':' + Href + Text, s) ? s : nullptr;
    };
    auto a = load(u"a/s.css");
    auto b = load(u"a/s.css");
    TCSSStyleSheet* shared = cached(u"a/s.css", sheet);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->RefCounter, 2);
    auto c = load(u"b/s.css");
    EXPECT_NE(cached(u"b/s.css", sheet), shared);
    // Sharing saves the parsing, not the fetching: b asks for the sheet and its import again,
    // since only the received text can tell whether the cached sheet still fits.
    EXPECT_EQ(asked, (std::vector<UString>{u"a/s.css", u"a/i.css", u"a/s.css", u"a/i.css", u"b/s.css", u"b/i.css"}));
    for (THtDocument* d : {a.get(), b.get(), c.get()}) {
        const UString rules = d->Styles->AsInlineString();
        EXPECT_NE(rules.find(u"3px"), UString::npos) << rtl::Utf16ToUtf8(rules);
        EXPECT_NE(rules.find(u"1px"), UString::npos) << rtl::Utf16ToUtf8(rules);
    }
    // Changed text at the same place is parsed anew; the old sheet is left to its holders.
    sheet = u".linked-once{margin:4px}";
    auto e = load(u"a/s.css");
    EXPECT_NE(e->Styles->AsInlineString().find(u"4px"), UString::npos);
    EXPECT_EQ(e->Styles->AsInlineString().find(u"3px"), UString::npos);
    // The references were those of a and b. The document e uses a sheet with another key and adds
    // none, so one is left.
    a.reset();
    EXPECT_EQ(shared->RefCounter, 1);
}

TEST(HtIntakeStyle, KeyFramesOfStyleElementsAndLinkedSheetsReachTheDocumentInOrder) {
    // A later key frame of the same name and key replaces the earlier one,
    // whichever sheet each comes from.
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->OnGetUrl = [](THtDocument*, const UString&, TElement*) {
        return UString(u"@keyframes fade { from {opacity:0} to {opacity:.5} }");
    };
    d->Parse(u"<link rel=\"stylesheet\" href=\"k.css\">"
             u"<style>@keyframes fade { to {opacity:1} } @keyframes own { 50% {opacity:.2} }"
             u" p {animation: own 1s}</style><p id=\"p\">x</p>",
             heUTF16, 0);
    TCSSAnimationSteps steps;
    d->Styles->GetAnimationSteps(u"fade", steps);
    EXPECT_EQ(steps, (TCSSAnimationSteps{0, 100}));
    TCSSWeightList wl;
    // The linked sheet gave .5 for this key and the style element after it gives 1. A single value
    // shows replacement rather than a list of both.
    d->Styles->GetAnimationSelectors(u"fade", 100, &wl);
    ASSERT_EQ(wl.Count(), 1);
    EXPECT_EQ(CSSTokenstoString(wl.GetValue(0)->Value), u"1");
    const TCSSAnimation* a = test::ElementById(d.get(), u"p")->GetStyle()->Animation;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Steps, (TCSSAnimationSteps{50}));
}

TEST(HtIntakeImports, EachImportIsFetchedOnceEvenInACycle) {
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    std::vector<UString> asked;
    d->OnGetUrl = [&](THtDocument*, const UString& Url, TElement*) {
        asked.push_back(Url);
        if (Url == u"css/a.css") return UString(u"@import \"b.css\";");
        if (Url == u"css/b.css") return UString(u"@import \"a.css\";");
        return UString(u"@import \"./x.css\";");  // a new name on every round
    };
    d->Parse(u"<style>@import \"css/a.css\";</style><p>x</p>", heUTF16, 0);
    // The import in css/a.css is resolved to css/b.css, whose own import leads back to css/a.css.
    // That URL was already asked for, so the chain ends after two requests.
    EXPECT_EQ(asked, (std::vector<UString>{u"css/a.css", u"css/b.css"}));
    asked.clear();
    d->Parse(u"<style>@import \"x.css\";</style><p>x</p>", heUTF16, 0);
    // Here the URL differs each time, so remembering earlier ones cannot end the chain; a limit of
    // 256 requests does.
    EXPECT_EQ(asked.size(), 256u);
}

}  // namespace
}  // namespace qmt
