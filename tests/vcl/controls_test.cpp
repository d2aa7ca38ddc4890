// QMT_TEST_LABEL_THREADS (messages are posted from worker threads)
#include "vcl/controls.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>
#include "rtl/threads.h"
#include "vcl/forms.h"
#include "vcl/messages.h"

using namespace qmt::vcl;
using qmt::rtl::TRect;

namespace {

// Numbers from WM_USER up are left to applications, so no system message can be mistaken for this
// one. WM_USER + 7, used below, is in the same range but has no handler.
constexpr uint32_t WM_TEST = WM_USER + 1;

// A windowed control that records what it receives.
class TRecorder : public TWinControl {
public:
    explicit TRecorder(qmt::rtl::TComponent* AOwner = nullptr) : TWinControl(AOwner) {
        // The reply is twice WParam, so a caller can tell a handled message from an unhandled one:
        // 21 gives 42, while a message without a handler leaves 0.
        SetMessageHandler(WM_TEST, [this](TMessage& M) {
            Received.push_back(int(M.WParam));
            // The flag is combined with its old value, so one delivery on another thread keeps it
            // false whatever follows.
            OnMainThread = OnMainThread && qmt::rtl::TThread::IsMainThread();
            M.Result = LRESULT(M.WParam) * 2;
        });
        // Nothing is drawn, but BeginPaint must still run: it reports the invalid rectangle and
        // validates it. Without that the window would stay invalid and be painted again on the
        // next pass of the loop.
        SetMessageHandler(WM_PAINT, [this](TMessage&) {
            TPaintStruct ps;
            BeginPaint(Handle(), ps);
            Painted.push_back(ps.rcPaint);
            EndPaint(Handle(), ps);
        });
    }
    std::vector<int> Received;
    std::vector<TRect> Painted;
    std::vector<uint32_t> Unhandled;
    bool OnMainThread = true;

protected:
    // Receives only what has no handler. It does not call the inherited method, so M.Result stays
    // as the sender set it.
    void DefaultHandler(TMessage& M) override { Unhandled.push_back(M.Msg); }
};

class ControlsTest : public ::testing::Test {
protected:
    // The message queue outlives a single test, so it is emptied before and after each one.
    // Otherwise leftovers would be delivered in the middle of the next test.
    void SetUp() override { Application()->ProcessMessages(); }
    void TearDown() override { Application()->ProcessMessages(); }
};

TEST_F(ControlsTest, PostedMessagesArriveInOrderOnlyInTheMainThreadsLoop) {
    TRecorder c;
    // The handle is fetched on the main thread before the worker starts, because the first call to
    // Handle() makes the window. The worker then needs only the number, not the control.
    const HWND h = c.Handle();
    std::thread worker([h] {
        for (int i = 1; i <= 5; ++i) EXPECT_TRUE(PostMessage(h, WM_TEST, WPARAM(i), 0));
    });
    worker.join();
    // The worker has been joined, so all five posts are already queued. An empty list here shows
    // that posting alone delivers nothing.
    EXPECT_TRUE(c.Received.empty());
    Application()->ProcessMessages();
    EXPECT_EQ(c.Received, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(c.OnMainThread);
}

TEST_F(ControlsTest, PostsToDestroyedControlsAreRefusedOrDropped) {
    auto* c = new TRecorder();
    const HWND h = c->Handle();
    // Accepted because the window still exists. The message is left in the queue on purpose, so
    // that the control dies before it is delivered.
    EXPECT_TRUE(PostMessage(h, WM_TEST, 1, 0));
    delete c;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_TEST, 2, 0));
    EXPECT_FALSE(PostMessage(0, WM_TEST, 2, 0));
    // A live recorder would answer 4, so 0 shows that no handler ran.
    EXPECT_EQ(SendMessage(h, WM_TEST, 2, 0), 0);
    Application()->ProcessMessages();  // the queued post finds no window
}

TEST_F(ControlsTest, RedrawWindowInvalidatesTheClientAreaAndPaintsOnce) {
    TRecorder c;
    c.SetBounds(10, 20, 300, 200);
    const HWND h = c.Handle();
    TRect r;
    EXPECT_FALSE(GetUpdateRect(h, r, false));
    EXPECT_TRUE(RedrawWindow(h, nullptr, 0, RDW_INVALIDATE));
    ASSERT_TRUE(GetUpdateRect(h, r, false));
    // The update rectangle is in client coordinates: the control's position 10, 20 does not appear
    // in it, only its size of 300 x 200.
    EXPECT_EQ(r, (TRect{0, 0, 300, 200}));
    Application()->ProcessMessages();
    ASSERT_EQ(c.Painted.size(), 1u);
    EXPECT_EQ(c.Painted[0], (TRect{0, 0, 300, 200}));
    EXPECT_FALSE(GetUpdateRect(h, r, false));
    Application()->ProcessMessages();
    EXPECT_EQ(c.Painted.size(), 1u);
    EXPECT_FALSE(RedrawWindow(0, nullptr, 0, RDW_INVALIDATE));
}

TEST_F(ControlsTest, InvalidRectanglesUniteAndClipToTheClientArea) {
    TRecorder c;
    c.SetBounds(0, 0, 100, 50);
    const HWND h = c.Handle();
    struct TCase {
        TRect Add;
        TRect Expected;
    };
    // Nothing is validated between the steps, so each expected value includes the earlier ones.
    // Step two takes the smallest left and top and the largest right and bottom: 10, 5, 40, 20.
    // Step three would reach 500, 500 and is cut to the 100 x 50 client area.
    const TCase steps[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{30, 5, 40, 15}, {10, 5, 40, 20}},
        {{90, 40, 500, 500}, {10, 5, 100, 50}},
    };
    TRect r;
    for (const TCase& s : steps) {
        InvalidateRect(h, &s.Add, false);
        ASSERT_TRUE(GetUpdateRect(h, r, false));
        EXPECT_EQ(r, s.Expected);
    }
    const TRect outside{200, 200, 300, 300};
    // The area left by the loop must go first, or it would hide that the outside rectangle clips
    // to nothing.
    ValidateRect(h, nullptr);
    InvalidateRect(h, &outside, false);
    EXPECT_FALSE(GetUpdateRect(h, r, false));
    // A paint shrinks with the window.
    c.Invalidate();
    c.SetBounds(0, 0, 30, 20);
    ASSERT_TRUE(GetUpdateRect(h, r, false));
    EXPECT_EQ(r, (TRect{0, 0, 30, 20}));
    c.SetVisible(false);
    // Clears what earlier steps left invalid, so the last check depends only on Invalidate having
    // no effect on a hidden control.
    ValidateRect(h, nullptr);
    c.Invalidate();
    EXPECT_FALSE(GetUpdateRect(h, r, false));
}

TEST_F(ControlsTest, ChildControlsInvalidateTheirBoundsOnTheParent) {
    TRecorder parent;
    parent.SetBounds(0, 0, 200, 100);
    // Made on the heap without an owner, since the parent deletes it. A child on the stack would
    // be destroyed twice.
    auto* child = new TControl(nullptr);
    child->SetBounds(10, 20, 30, 40);
    child->SetParent(&parent);
    EXPECT_EQ(parent.ControlCount(), 1);
    EXPECT_EQ(parent.Controls(0), child);
    const HWND h = parent.Handle();
    // Removes whatever the setup invalidated, so that only the child's own rectangle is measured.
    ValidateRect(h, nullptr);
    child->Invalidate();
    TRect r;
    ASSERT_TRUE(GetUpdateRect(h, r, false));
    // A TRect holds edges, not a size: 10 + 30 gives the right edge 40, and 20 + 40 the bottom
    // edge 60.
    EXPECT_EQ(r, (TRect{10, 20, 40, 60}));
    EXPECT_EQ(child->ClientRect(), (TRect{0, 0, 30, 40}));
    EXPECT_EQ(child->Cursor(), crDefault);
    child->SetCursor(crHandPoint);
    EXPECT_EQ(child->Cursor(), crHandPoint);
    // The parent frees its children with itself (ASan reports a leak otherwise).
}

TEST_F(ControlsTest, PerformDispatchesByNumberThroughWindowProc) {
    TRecorder c;
    EXPECT_EQ(c.Perform(WM_TEST, 21, 0), 42);
    EXPECT_EQ(c.Perform(WM_USER + 7, 0, 0), 0);
    EXPECT_EQ(c.Unhandled, (std::vector<uint32_t>{WM_USER + 7}));

    // A replaced WindowProc sees every message, and may pass them on.
    std::vector<uint32_t> seen;
    // The old procedure is copied before it is replaced. Calling c.WindowProc from inside the
    // replacement would call itself without end.
    TWndMethod old = c.WindowProc;
    c.WindowProc = [&](TMessage& M) {
        seen.push_back(M.Msg);
        old(M);
    };
    EXPECT_EQ(SendMessage(c.Handle(), WM_TEST, 4, 0), 8);
    PostMessage(c.Handle(), WM_TEST, 5, 0);
    Application()->ProcessMessages();
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_TEST, WM_TEST}));
    // The 21 came from Perform before the replacement, so it is in this list but not in seen,
    // which holds just the sent 4 and the posted 5.
    EXPECT_EQ(c.Received, (std::vector<int>{21, 4, 5}));
}

TEST_F(ControlsTest, SendMessageFromAWorkerWaitsForTheMainThread) {
    TRecorder c;
    const HWND h = c.Handle();
    LRESULT result = 0;
    // The send blocks the worker until the main thread has handled the message, so the loop must
    // run before join(). Joining first would leave both threads waiting for each other.
    std::thread worker([&] { result = SendMessage(h, WM_TEST, 8, 0); });
    while (c.Received.empty()) Application()->HandleMessage();
    worker.join();
    EXPECT_EQ(result, 16);
    EXPECT_TRUE(c.OnMainThread);
}

TEST_F(ControlsTest, HandleMessageWakesForPostsPaintsAndQueuedWork) {
    TRecorder c;
    c.SetBounds(0, 0, 10, 10);
    const HWND h = c.Handle();
    bool queued = false;
    // The pauses give the main thread time to go to sleep in HandleMessage before each event. The
    // three loops below wait for the events in the same order: a post, an invalidation, then
    // queued work.
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessage(h, WM_TEST, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RedrawWindow(h, nullptr, 0, RDW_INVALIDATE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qmt::rtl::TThread::Queue([&] { queued = true; });
    });
    while (c.Received.empty()) Application()->HandleMessage();
    while (c.Painted.empty()) Application()->HandleMessage();
    while (!queued) Application()->HandleMessage();
    worker.join();
    EXPECT_EQ(c.Received, (std::vector<int>{1}));
    EXPECT_EQ(c.Painted.size(), 1u);
}

TEST_F(ControlsTest, AWindowDiesWithItsControl) {
    HWND h = 0;
    {
        TRecorder owner;
        // The inner control has an owner but no parent, so it is the owner's end at the closing
        // brace that frees it and its window.
        auto* owned = new TRecorder(&owner);
        h = owned->Handle();
        EXPECT_TRUE(owned->HandleAllocated());
        EXPECT_TRUE(IsWindow(h));
    }
    EXPECT_FALSE(IsWindow(h));
    TRecorder fresh;
    EXPECT_FALSE(fresh.HandleAllocated());
    EXPECT_NE(fresh.Handle(), h);  // handles are not reused
}

}  // namespace
