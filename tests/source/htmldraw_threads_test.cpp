// QMT_TEST_LABEL_THREADS (the animation thread)
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <memory>
#include "rtl/resources.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/controls.h"
#include "vcl/forms.h"
#include "vcl/messages.h"

namespace qmt {
namespace {

using rtl::UString;

std::unique_ptr<THtDocument> ParseDocument(const UString& Html) {
    // Create returns a raw pointer, which is wrapped at once so that the caller owns the document.
    auto d = std::unique_ptr<THtDocument>(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(Html, heUTF16, 0);
    return d;
}

TElement* ById(THtDocument* D, const UString& Id) {
    IHtNodeListPtr l = D->JQuery(u"#" + Id, true);
    // Null when nothing has the id or when the node found is not an element; the tests use the
    // result unchecked, so the id must exist in their HTML.
    return l && l->GetCount() > 0 ? dynamic_cast<TElement*>(l->GetNode(0)) : nullptr;
}

// A document with one running colour transition.
std::unique_ptr<THtDocument> AnimatedDocument() {
    auto d = ParseDocument(u"<style>#e{color:black; transition: color 1s linear}</style><p id=e>x</p>");
    TElement* e = ById(d.get(), u"e");
    // Nothing is painted in these tests, so the drawn flag is set by hand, and before the colour
    // changes.
    e->Flags.Include(efDrawn);
    e->AddCSS(u"color:red");
    // This restyle meets the change from black to red and starts the one-second transition, which
    // subscribes the document to the animation thread.
    d->RecalcStyles();
    return d;
}

// A host control that does what a viewer does with the repaint message.
class THostControl : public vcl::TWinControl {
public:
    explicit THostControl(THtDocument* ADoc) : vcl::TWinControl(nullptr), Doc(ADoc) {}
    void WndProc(vcl::TMessage& Message) override {
        if (Message.Msg == HtRepaintMessage) {
            ++Handled;
            // Styles are brought up to date before the repaint, otherwise the repaint would still
            // show the old ones.
            if (Doc->Changed()) Doc->CalcStyle(Doc->Styles.get());
            Doc->Repaint();
            return;
        }
        vcl::TWinControl::WndProc(Message);
    }
    // Not owned: the document has to outlive the control, so tests declare it first.
    THtDocument* Doc;
    int Handled = 0;
};

TEST(HtAnimationThread, InvisibleDocumentsWaitAndFinishedOnesAreDropped) {
    TAnimationThread* t = HtAnimationThread();
    // Stepped by hand here: the thread's own passes stay out.
    t->Disabled = true;
    // The thread object is shared between tests, so it has to be enabled again even when an ASSERT
    // leaves this test early.
    auto enable = rtl::Finally([t] { t->Disabled = false; });
    // Empties the main queue of passes that were queued before the thread was disabled.
    while (rtl::CheckSynchronize()) {}
    auto d = AnimatedDocument();
    ASSERT_TRUE(d->SubscribedtoAnimation);
    bool repaint = false;
    d->Visible = false;
    const uint32_t start = ById(d.get(), u"e")->GetStyle()->fTextColor;
    // An invisible document stays subscribed, hence true, but its clock stands still: these 500 ms
    // do not move the colour.
    EXPECT_TRUE(t->AnimateDoc(d.get(), 500, repaint));
    EXPECT_EQ(ById(d.get(), u"e")->GetStyle()->fTextColor, start);
    d->Visible = true;
    EXPECT_TRUE(t->AnimateDoc(d.get(), 500, repaint));
    EXPECT_TRUE(repaint);
    // Half of a linear second from black to red: 255 * 0.5 is 127.5, which gives 0x80 in the red
    // channel.
    EXPECT_EQ(ById(d.get(), u"e")->GetStyle()->fTextColor, 0xFF800000u);
    // Together with the visible 500 ms this makes 1100 ms, past the transition's one second.
    d->Animate(600);
    d->CalcStyle(d->Styles.get());  // the colour step asked for a restyle
    d->NeedRepaint = false;
    repaint = false;
    // With the transition over and no repaint pending, the step answers false and the document is
    // no longer subscribed.
    EXPECT_FALSE(t->AnimateDoc(d.get(), 15, repaint));
    EXPECT_FALSE(d->SubscribedtoAnimation);
}

TEST(HtAnimationThread, RepaintDocRestylesAndRepaintsOnlyWhenAsked) {
    auto d = ParseDocument(u"<p id=e>x</p>");
    int repaints = 0;
    d->OnRepaint = [&](rtl::TObject*) { ++repaints; };
    TAnimationThread* t = HtAnimationThread();
    d->NeedRepaint = false;
    // With NeedRepaint clear, the call must not reach OnRepaint.
    t->RepaintDoc(d.get());
    EXPECT_EQ(repaints, 0);
    ById(d.get(), u"e")->AddCSS(u"color:red");
    d->NeedRepaint = true;
    t->RepaintDoc(d.get());
    EXPECT_EQ(repaints, 1);
    // The pending style change was applied as part of the repaint, not left for a later pass.
    EXPECT_FALSE(d->Changed());
    EXPECT_EQ(ById(d.get(), u"e")->GetStyle()->fTextColor, 0xFFFF0000u);
}

TEST(HtAnimationThread, InALibraryTheHostControlRepaintsFromItsMessage) {
    auto d = ParseDocument(u"<p id=e>x</p>");
    int repaints = 0;
    d->OnRepaint = [&](rtl::TObject*) { ++repaints; };
    THostControl host(d.get());
    rtl::SetIsLibrary(true);
    // The library setting is global, so it is put back however the test ends.
    auto restore = rtl::Finally([] { rtl::SetIsLibrary(false); });
    TAnimationThread* t = HtAnimationThread();
    // Without a host control the direct path runs.
    d->NeedRepaint = true;
    t->RepaintDoc(d.get());
    EXPECT_EQ(repaints, 1);
    d->Control = &host;
    ById(d.get(), u"e")->AddCSS(u"color:red");
    d->NeedRepaint = true;
    t->RepaintDoc(d.get());
    EXPECT_EQ(repaints, 1);  // posted, not yet handled
    // Delivers the posted message to the host's WndProc, which restyles and repaints on this
    // thread.
    vcl::Application()->ProcessMessages();
    EXPECT_EQ(host.Handled, 1);
    EXPECT_EQ(repaints, 2);
    EXPECT_EQ(ById(d.get(), u"e")->GetStyle()->fTextColor, 0xFFFF0000u);
}

TEST(HtAnimationThread, TheThreadStepsDocumentsThroughTheMainQueue) {
    auto d = AnimatedDocument();
    int repaints = 0;
    d->OnRepaint = [&](rtl::TObject*) { ++repaints; };
    TElement* e = ById(d.get(), u"e");
    // The thread's passes reach the document only through the main queue.
    for (int i = 0; i < 2000 && e->GetStyle()->fTextColor != 0xFFFF0000u; ++i) {
        // 2000 rounds of at least 2 ms leave 4 s or more for a one-second transition; the loop
        // ends as soon as the final red is reached.
        rtl::TThread::Sleep(2);
        // Runs what the animation thread has queued; without this call the colour would not move.
        rtl::CheckSynchronize();
    }
    EXPECT_EQ(e->GetStyle()->fTextColor, 0xFFFF0000u);
    EXPECT_GT(repaints, 0);
}

TEST(HtAnimationThread, DestroyingTheThreadTwiceIsHarmless) {
    {
        auto d = AnimatedDocument();
        // The thread goes away while the document is still subscribed to it, so the document's
        // destructor has to cope with that.
        HtDestroyAnimationThread();
    }  // the document leaves no thread to unregister from
    HtDestroyAnimationThread();
    auto d = AnimatedDocument();  // a new thread on first use
    EXPECT_TRUE(d->SubscribedtoAnimation);
}

}  // namespace
}  // namespace qmt
