// QMT_TEST_LABEL_THREADS (the image loader thread)
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

std::unique_ptr<THtDocument> NewDocument() {
    return std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
}

std::unique_ptr<THtImage> NewImage() {
    return std::unique_ptr<THtImage>(THtImage::StaticClass().Create(std::vector<uint8_t>()));
}

// An OnGetImage that blocks until released, from the loader thread.
struct TBlockingFetch {
    std::vector<uint8_t> Result{'G', 'I', 'F', '8', '9', 'a'};
    rtl::TEvent Entered{true, false};
    rtl::TEvent Release{true, false};
    std::atomic<int> Calls{0};
    TGetImageEvent Event() {
        return [this](THtDocument*, const UString&, TElement*) {
            ++Calls;
            Entered.SetEvent();
            Release.WaitFor(10000);
            return Result;
        };
    }
};

// Serves the main queue until Done says so (or about ten seconds pass).
template <class F>
bool PumpUntil(F Done) {
    for (int i = 0; i < 5000 && !Done(); ++i) rtl::CheckSynchronize(2);
    return Done();
}

TEST(HtImageLoader, ALoadIsFilledOnTheMainThreadAndNotifiedOnce) {
    TBlockingFetch fetch;  // outlives the document, which waits for its fetch
    auto d = NewDocument();
    d->OnGetImage = fetch.Event();
    int loaded = 0;
    d->AfterImageLoaded = [&](THtImage*) {
        EXPECT_TRUE(rtl::TThread::IsMainThread());
        ++loaded;
    };
    THtImage* img = NewImage().release();
    d->ImageCache->AddObject(u"a.gif", img);  // the cache owns it
    d->NeedRecalc = false;
    HtGlobal()->LoadImage(d.get(), u"a.gif", img);
    EXPECT_EQ(img->State, hisLoading);
    EXPECT_FALSE(d->AllImagesLoaded());
    ASSERT_EQ(fetch.Entered.WaitFor(10000), rtl::wrSignaled);
    // Changing the canvas class would orphan the image under way.
    try {
        d->SetCanvasClass(&test::TTestCanvas::StaticClass());
        ADD_FAILURE() << "no exception";
    } catch (const EHtmlParserException& e) {
        EXPECT_EQ(e.Message(), u"Cannot change canvas class while loading images");
    }
    fetch.Release.SetEvent();
    rtl::TThread::Sleep(20);
    EXPECT_EQ(img->State, hisLoading);  // nothing happens before the main queue runs
    ASSERT_TRUE(PumpUntil([&] { return loaded > 0; }));
    EXPECT_EQ(img->State, hisLoaded);
    EXPECT_TRUE(d->AllImagesLoaded());
    EXPECT_TRUE(d->NeedRecalc);
    EXPECT_TRUE(d->NeedRepaint);
    rtl::CheckSynchronize(20);
    EXPECT_EQ(loaded, 1);
}

TEST(HtImageLoader, EmptyBytesFail) {
    auto d = NewDocument();
    d->OnGetImage = [](THtDocument*, const UString&, TElement*) { return std::vector<uint8_t>(); };
    int failed = 0, loaded = 0;
    d->OnImageLoadedFailed = [&](THtImage*) { ++failed; };
    d->AfterImageLoaded = [&](THtImage*) { ++loaded; };
    auto img = NewImage();
    HtGlobal()->LoadImage(d.get(), u"a.gif", img.get());
    ASSERT_TRUE(PumpUntil([&] { return failed > 0; }));
    EXPECT_EQ(img->State, hisFailed);
    EXPECT_EQ(loaded, 0);
}

TEST(HtImageLoader, UnsubscribingMidFetchDropsTheResult) {
    TBlockingFetch fetch;  // outlives the document, which waits for its fetch
    auto d = NewDocument();
    d->OnGetImage = fetch.Event();
    int notified = 0;
    d->AfterImageLoaded = [&](THtImage*) { ++notified; };
    d->OnImageLoadedFailed = [&](THtImage*) { ++notified; };
    auto img = NewImage();
    HtGlobal()->LoadImage(d.get(), u"a.gif", img.get());
    ASSERT_EQ(fetch.Entered.WaitFor(10000), rtl::wrSignaled);
    HtGlobal()->UnsubscribeLoads(d.get());
    EXPECT_EQ(img->State, hisNone);
    fetch.Release.SetEvent();
    PumpUntil([&] { return !HtImageLoader()->HasLoads(d.get()); });
    rtl::CheckSynchronize(50);
    EXPECT_EQ(img->State, hisNone);
    EXPECT_EQ(notified, 0);
}

TEST(HtImageLoader, DestroyingADocumentWaitsForItsFetch) {
    TBlockingFetch fetch;  // outlives the document, which waits for its fetch
    auto d = NewDocument();
    std::atomic<bool> docAlive{true};
    d->OnGetImage = [&](THtDocument* D, const UString& U, TElement* E) {
        auto r = fetch.Event()(D, U, E);
        EXPECT_TRUE(docAlive.load());  // the document is still there when the fetch ends
        return r;
    };
    auto img = NewImage();
    HtGlobal()->LoadImage(d.get(), u"a.gif", img.get());
    ASSERT_EQ(fetch.Entered.WaitFor(10000), rtl::wrSignaled);
    std::thread releaser([&] {
        rtl::TThread::Sleep(50);
        fetch.Release.SetEvent();
    });
    d.reset();
    docAlive = false;
    releaser.join();
    rtl::CheckSynchronize(20);
}

TEST(HtImageLoader, ARemoteDocumentReachesNoLocalFile) {
    auto d = NewDocument();
    d->CurrentFile = u"https://example.com/page.html";
    std::atomic<int> calls{0};
    d->OnGetImage = [&](THtDocument*, const UString&, TElement*) {
        ++calls;
        return std::vector<uint8_t>{'x'};
    };
    int failed = 0;
    d->OnImageLoadedFailed = [&](THtImage*) { ++failed; };
    auto img = NewImage();
    HtGlobal()->LoadImage(d.get(), u"file:///etc/passwd", img.get());
    ASSERT_TRUE(PumpUntil([&] { return failed > 0; }));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(img->State, hisFailed);
}

TEST(HtImageLoader, ShutDownStopsTheThreadAndItsDeliveries) {
    auto d = NewDocument();
    // The loader fetches in order and queues each result before the next
    // fetch: when b.gif is fetched, the result of a.gif waits in the main queue.
    rtl::TEvent second{true, false};
    d->OnGetImage = [&](THtDocument*, const UString& Url, TElement*) {
        if (Url == u"b.gif") second.SetEvent();
        return std::vector<uint8_t>{'x'};
    };
    int notified = 0;
    d->AfterImageLoaded = [&](THtImage*) { ++notified; };
    auto a = NewImage(), b = NewImage();
    HtGlobal()->LoadImage(d.get(), u"a.gif", a.get());
    HtGlobal()->LoadImage(d.get(), u"b.gif", b.get());
    ASSERT_EQ(second.WaitFor(10000), rtl::wrSignaled);
    HtDestroyImageThread();
    rtl::CheckSynchronize(20);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(HtImageLoader(false), nullptr);
    HtDestroyImageThread();
}

}  // namespace
}  // namespace qmt
