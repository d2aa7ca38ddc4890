// The image loader thread: fetches images in the background through the
// callbacks taken when each load was queued, and hands every result to the
// main thread, which fills the image and tells the document. No worker
// touches a document, an image or a window.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "vcl/controls.h"
#include "vcl/messages.h"

namespace qmt {

using namespace qmt::rtl;

namespace {
// Moves each load record through three places, all under FLock: FQueue while it waits, FCurrent
// while the worker fetches, FDelivering until the main thread runs Deliver. Cancelling sets a flag
// on the record, which the worker and Deliver test before they go on. One loader serves all
// documents; it is made on first need and found through fImageLoader, whose own lock guards just
// the pointer.
THtImageLoader* fImageLoader = nullptr;
std::mutex fImageLoaderLock;
}  // namespace

THtImageLoader::~THtImageLoader() {
    Terminate();
    RemoveQueuedEvents(this);
    // Deliveries queued meanwhile see the thread stopped and do nothing.
    if (Started() && !Finished()) WaitFor();
    // The worker may have queued a delivery after the first removal; with the thread ended none
    // can follow, and what is left would call into a destroyed object.
    RemoveQueuedEvents(this);
}

void THtImageLoader::LoadImage(const UString& Url, THtDocument* Doc, THtImage* Image) {
    if (Terminated() || !Doc || !Image) return;
    auto r = std::make_shared<TImageLoadRec>();
    r->Url = Url;
    r->Doc = Doc;
    r->Image = Image;
    r->Allowed = Doc->AllowsURL(Url);
    if (Doc->OnGetImage)
        r->OnGetImage = Doc->OnGetImage;
    else
        r->OnGetUrl = HtGlobal()->GetOnGetUrl();
    Image->State = hisLoading;
    {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.push_back(std::move(r));
    }
    FWake.notify_all();
}

void THtImageLoader::Unsubscribe(THtDocument* Doc) {
    std::lock_guard<std::mutex> g(FLock);
    auto drop = [&](const std::shared_ptr<TImageLoadRec>& r) {
        // A record cancelled earlier is left alone, as its image may be gone by now.
        if (r->Doc != Doc || r->Cancelled) return false;
        r->Cancelled = true;
        r->Image->State = hisNone;
        return true;
    };
    std::erase_if(FQueue, drop);
    // The running fetch cannot be taken back; it is only marked, and the worker drops its bytes.
    if (FCurrent) drop(FCurrent);
    std::erase_if(FDelivering, drop);
}

void THtImageLoader::WaitForDoc(THtDocument* Doc) {
    // The fetch may wait for the main thread (Synchronize): keep serving it.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            // Only the running fetch is looked at, so waiting loads of Doc must be cancelled
            // first, as HtWaitImageLoads does. The lock is let go before CheckSynchronize, or the
            // worker could not finish.
            if (!FCurrent || FCurrent->Doc != Doc) return;
        }
        CheckSynchronize(1);
    }
}

bool THtImageLoader::HasLoads(THtDocument* Doc) {
    std::lock_guard<std::mutex> g(FLock);
    auto of = [&](const std::shared_ptr<TImageLoadRec>& r) { return r->Doc == Doc && !r->Cancelled; };
    return std::any_of(FQueue.begin(), FQueue.end(), of) || (FCurrent && of(FCurrent)) ||
           std::any_of(FDelivering.begin(), FDelivering.end(), of);
}

bool THtImageLoader::CheckAllLoaded() {
    std::lock_guard<std::mutex> g(FLock);
    return FQueue.empty();
}

void THtImageLoader::Execute() {
    NameThreadForDebugging(u"HtImageLoader");
    while (!Terminated()) {
        std::shared_ptr<TImageLoadRec> r;
        {
            std::unique_lock<std::mutex> l(FLock);
            // The 5 ms limit lets the loop notice Terminated even when nobody signals FWake.
            FWake.wait_for(l, std::chrono::milliseconds(5), [&] { return Terminated() || !FQueue.empty(); });
            if (Terminated()) return;
            if (FQueue.empty()) continue;
            r = FQueue.front();
            FQueue.erase(FQueue.begin());
            FCurrent = r;
        }
        std::vector<uint8_t> bytes;
        try {
            // A refused load leaves bytes empty and so ends as a failed one in Deliver, as an
            // exception does.
            if (!r->Allowed) {
                // A remote document reaches no local file: no callback sees it.
            } else if (r->OnGetImage)
                bytes = r->OnGetImage(r->Doc, r->Url, nullptr);
            else if (r->OnGetUrl) {
                const UString s = r->OnGetUrl(r->Doc, r->Url, nullptr);
                bytes.reserve(s.size());
                // The data arrives one byte to a character.
                for (UChar c : s) bytes.push_back(uint8_t(c));
            }
        } catch (...) {
            bytes.clear();
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            // FCurrent is emptied and FDelivering filled under one lock, so HasLoads does not miss
            // a live load between the two.
            FCurrent.reset();
            if (r->Cancelled || Terminated()) continue;
            FDelivering.push_back(r);
        }
        TThread::Queue([this, r, bytes = std::move(bytes)] { Deliver(r, bytes); }, this);
    }
}

void THtImageLoader::Deliver(const std::shared_ptr<TImageLoadRec>& R, const std::vector<uint8_t>& Bytes) {
    {
        std::lock_guard<std::mutex> g(FLock);
        std::erase(FDelivering, R);
        // The lock ends here: a handler called below may start or cancel loads, which take FLock
        // themselves.
        if (R->Cancelled || Terminated()) return;
    }
    THtDocument* d = R->Doc;
    THtImage* img = R->Image;
    if (!Bytes.empty()) {
        img->OnLoaded(Bytes);
        // A state other than hisLoading that OnLoaded leaves behind is kept.
        if (img->State == hisLoading) img->State = hisLoaded;
        d->NeedRecalc = true;
        d->NeedRepaint = true;
        if (auto* w = dynamic_cast<vcl::TWinControl*>(d->Control.get()); w && w->HandleAllocated())
            vcl::RedrawWindow(w->Handle(), nullptr, 0, vcl::RDW_INVALIDATE);
        if (d->AfterImageLoaded) d->AfterImageLoaded(img);
    } else {
        img->State = hisFailed;
        if (d->OnImageLoadedFailed) d->OnImageLoadedFailed(img);
    }
}

THtImageLoader* HtImageLoader(bool Create) {
    std::lock_guard<std::mutex> g(fImageLoaderLock);
    if (!fImageLoader && Create) fImageLoader = NewThread<THtImageLoader>();
    return fImageLoader;
}

void HtDestroyImageThread() {
    THtImageLoader* t = nullptr;
    {
        std::lock_guard<std::mutex> g(fImageLoaderLock);
        t = fImageLoader;
        fImageLoader = nullptr;
    }
    // Deleted outside the lock, since the destructor waits for the worker, whose callback may
    // itself ask for the loader.
    delete t;  // stops, joins and drops its queued deliveries
}

bool THtDocument::AllImagesLoaded() const {
    if (!ImageCache || !HtImageLoader(false)) return true;
    // Null cache entries, kept for URLs that gave nothing, are skipped, and failed pictures count
    // as done.
    for (int32_t i = 0; i < ImageCache->Count(); ++i)
        if (auto* img = dynamic_cast<THtImage*>(ImageCache->Objects(i)); img && img->State == hisLoading) return false;
    return true;
}

void LoadImage(THtDocument* Doc, const UString& Url, THtImage* Image) {
    HtImageLoader()->LoadImage(Url, Doc, Image);
}

void UnsubscribeLoads(THtDocument* Doc) {
    if (THtImageLoader* l = HtImageLoader(false)) l->Unsubscribe(Doc);
}

void HtWaitImageLoads(THtDocument* Doc) {
    if (THtImageLoader* l = HtImageLoader(false)) {
        // Cancelled first, so that no waiting load of Doc starts while the running one is awaited.
        l->Unsubscribe(Doc);
        l->WaitForDoc(Doc);
    }
}

bool HtLoadingImages(THtDocument* Doc) {
    THtImageLoader* l = HtImageLoader(false);
    return l && l->HasLoads(Doc);
}

}  // namespace qmt
