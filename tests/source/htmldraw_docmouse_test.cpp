// The document's mouse entry points: the queue of element events and how a
// run treats links, stops, events raised meanwhile and a missing adapter;
// selecting text with the mouse and by touch; the mouse event object; what
// a deleted element leaves behind.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include "rtl/typinfo.h"
#include "support/mouse_fixture.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TMouseDocument;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The anchor's handler comes first and ends the run, so the div around it never sees the click,
// and OnClick reports the anchor rather than the div.
TEST(HtDocumentEvents, ClickOnALinkRunsItsHandlerOnlyAndOnClickOnce) {
    TMouseDocument m(u"<div id=d onclick=\"d\"><a id=a href=\"#\" onclick=\"a\">x</a></div>");
    std::vector<rtl::TObject*> clicked;
    m.D->OnClick = [&](rtl::TObject* Sender) { clicked.push_back(Sender); };
    m.Click(3, 10);
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run click: a")));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run click: d"))));
    EXPECT_THAT(clicked, ElementsAre(m.E(u"a")));
    // What the stop skipped went with its batch.
    EXPECT_TRUE(m.D->ElementEvents().empty());
    // With the recorder emptied, a click text left in the queue and run by one of these moves
    // would show up here. The clicked list must also stay at its single entry, since moving
    // without a press is no click.
    m.Adapter.Calls.clear();
    m.Move(3, 10);
    m.Move(4, 12);
    EXPECT_TRUE(m.Adapter.Calls.empty());
    EXPECT_EQ(clicked.size(), 1u);
}

// The double state is given on both press and release. Only the ondblclick text may run; the
// element also has an onclick text, so a gesture counted as both would be caught.
TEST(HtDocumentEvents, DoubleClickIsQueuedAsDblclick) {
    TMouseDocument m(u"<div id=d onclick=\"c\" ondblclick=\"dc\" style=\"height:40px\"></div>");
    m.Press(3, 10, {rtl::ssLeft, rtl::ssDouble});
    m.Release(3, 10, {rtl::ssLeft, rtl::ssDouble});
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"Run dblclick: dc")));
    EXPECT_THAT(m.Adapter.Calls, Not(Contains(UString(u"Run click: c"))));
}

// Raises "later" on the element whose click it runs.
class TRaisingAdapter : public test::TRecordingAdapter {
public:
    // The base call comes first so that the text is in Calls before this adapter reacts to it.
    // Both reactions work on the document from inside its own queue run, which is the situation
    // the tests below need.
    void Run(TElement* Element, const UString& Event, const UString& Script) override {
        TRecordingAdapter::Run(Element, Event, Script);
        if (Event == u"click") Element->RunEvent(u"later", {});
        if (Event == u"mousedown") Element->Document->Event->StopPropagation();
    }
};

// The click handler raises "later" while the queue is being run. The new entry has to survive that
// run unexecuted, leaving exactly one entry, and the explicit RunElementEvents then executes and
// removes it.
TEST(HtDocumentEvents, EventRaisedWhileTheQueueRunsWaitsForTheNextRun) {
    TMouseDocument m(u"<div id=d onclick=\"c\" onlater=\"l\" style=\"height:40px\"></div>");
    TRaisingAdapter a;
    m.D->SetScriptAdapter(&a);
    m.Click(3, 10);
    EXPECT_THAT(a.Calls, Contains(UString(u"Run click: c")));
    EXPECT_THAT(a.Calls, Not(Contains(UString(u"Run later: l"))));
    ASSERT_EQ(m.D->ElementEvents().size(), 1u);
    EXPECT_EQ(m.D->ElementEvents()[0].Event, u"later");
    m.D->RunElementEvents();
    EXPECT_THAT(a.Calls, Contains(UString(u"Run later: l")));
    EXPECT_TRUE(m.D->ElementEvents().empty());
    // The adapter is a local declared after the fixture, so it is destroyed before the document.
    // Taking it out here keeps the document from holding a pointer to a dead object.
    m.D->SetScriptAdapter(nullptr);
}

// A mousedown goes from the outer element inwards, so o is called before d. The adapter stops
// propagation at o, and d's entry is dropped from the queue instead of waiting for the next run.
TEST(HtDocumentEvents, StopPropagationDropsTheRestOfItsBatch) {
    TMouseDocument m(u"<div id=o onmousedown=\"o\"><div id=d onmousedown=\"d\" style=\"height:40px\"></div></div>");
    TRaisingAdapter a;
    m.D->SetScriptAdapter(&a);
    m.Press(3, 10);
    EXPECT_THAT(a.Calls, ElementsAre(u"Run mousedown: o"));
    EXPECT_TRUE(m.D->ElementEvents().empty());
    m.Release(3, 10);
    m.D->SetScriptAdapter(nullptr);
}

// The document's adapter and the global adapter class are both taken away, so neither can supply
// one. Scripts cannot run then, but the queue must not grow with each mouse event, and OnClick
// must still be called.
TEST(HtDocumentEvents, WithoutAdapterTheQueueIsTrimmedAndOnClickFires) {
    TMouseDocument m(u"<div id=d onclick=\"c\" style=\"height:40px\"></div>");
    m.D->SetScriptAdapter(nullptr);
    IHtGlobalPtr g = HtGlobal();
    const THtScriptAdapterClass* saved = g->GetScriptAdapterClass();
    g->SetScriptAdapterClass(nullptr);
    int clicks = 0;
    // The comparison adds one only when the sender is d, so a call for another element would leave
    // the count short.
    m.D->OnClick = [&](rtl::TObject* Sender) { clicks += Sender == m.E(u"d"); };
    m.Move(3, 10);
    m.Click(3, 10);
    // The class is global state, so it is put back before the checks, and other tests find it as
    // it was.
    g->SetScriptAdapterClass(saved);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(m.D->ElementEvents().empty());
}

TEST(HtDocumentEvents, EventObjectCarriesThePointAndIsPublished) {
    TMouseDocument m(u"<div style=\"height:2000px\"></div>");
    // A negative offset means the page is scrolled down. The client point stays (30, 40), while
    // the page point subtracts the offset: 40 - (-100) = 140. There is no horizontal offset, so
    // both X values are 30.
    m.D->DocOffsetY = -100;
    m.Press(30, 40, {rtl::ssRight});
    EXPECT_EQ(m.D->Event->ClientX, 30);
    EXPECT_EQ(m.D->Event->ClientY, 40);
    EXPECT_EQ(m.D->Event->PageX, 30);
    EXPECT_EQ(m.D->Event->PageY, 140);
    // These names must be found by run-time lookup and not just as C++ members; reading PageY by
    // name then has to give the same 140.
    for (const char* name : {"Target", "Button", "ClientX", "ClientY", "PageX", "PageY", "Shift"})
        EXPECT_NE(rtl::FindProperty(&THtMouseEvent::StaticClass(), rtl::Utf8ToUtf16(name)), nullptr) << name;
    EXPECT_EQ(rtl::GetPropValue(m.D->Event.get(), u"PageY").AsInteger(), 140);
    m.Release(30, 40, {rtl::ssRight});
}

// Records, at each event text, the event's target and the dragged element.
class TTargetAdapter : public test::TRecordingAdapter {
public:
    struct TSeen {
        UString Event;
        TElement* Target;
        TElement* Dragged;
        // Elements are compared by address, so a match means the very same element and not one
        // that looks alike.
        bool operator==(const TSeen&) const = default;
        friend void PrintTo(const TSeen& S, std::ostream* Os) {
            *Os << rtl::Utf16ToUtf8(S.Event) << " target " << S.Target << " dragged " << S.Dragged;
        }
    };
    void Run(TElement* Element, const UString& Event, const UString& Script) override {
        TRecordingAdapter::Run(Element, Event, Script);
        // Target and DragElement are copied while the handler runs, because the document changes
        // both once the gesture is over.
        Seen.push_back({Event + u" " + Script, Element->Document->Event->Target, Element->Document->DragElement});
    }
    std::vector<TSeen> Seen;
};

// The scripts show both directions: mousedown runs o before i, click runs i before o. The target
// is i in all four calls, although half of the handlers belong to o.
TEST(HtDocumentEvents, TargetIsTheInnermostElementPressedOrClickedAndDropsSeeTheDraggedElement) {
    TMouseDocument m(u"<div id=o onmousedown=\"o\" onclick=\"o\"><div id=i onmousedown=\"i\" onclick=\"i\">x</div></div>"
                     u"<div id=d draggable=\"true\" ondragend=\"d\" style=\"height:100px\">drag</div>"
                     u"<div id=t ondrop=\"t\" style=\"height:100px\">target</div>");
    TTargetAdapter a;
    m.D->SetScriptAdapter(&a);
    TElement *i = m.E(u"i"), *d = m.E(u"d"), *t = m.E(u"t");
    m.Click(3, 10);
    using TSeen = TTargetAdapter::TSeen;
    EXPECT_THAT(a.Seen, ElementsAre(TSeen{u"mousedown o", i, nullptr}, TSeen{u"mousedown i", i, nullptr},
                                    TSeen{u"click i", i, nullptr}, TSeen{u"click o", i, nullptr}));
    a.Seen.clear();
    // The press at y 50 falls in d, and the move and release at y 150 fall in t. During dragend
    // the target is still t although the handler is d's, and DragElement is cleared only after
    // dragend has run.
    m.Press(10, 50);
    m.Move(10, 150, {rtl::ssLeft});
    m.Release(10, 150);
    EXPECT_THAT(a.Seen, ElementsAre(TSeen{u"drop t", t, d}, TSeen{u"dragend d", t, d}));
    EXPECT_EQ(m.D->DragElement, nullptr);
    // The drop's target does not linger into the next click.
    a.Seen.clear();
    m.Press(3, 10);
    m.Release(3, 10);
    EXPECT_THAT(a.Seen, Contains(TSeen{u"click o", i, nullptr}));
    m.D->SetScriptAdapter(&m.Adapter);
}

// --- Selection by mouse and touch

struct TSelectCase {
    // From and To are the x positions of press and release; Inverted is the direction the
    // selection should report.
    const char* Name;
    int32_t From, To;
    bool Inverted;
};

TEST(HtDocumentSelection, MouseDragSelectsTheWordItCrosses) {
    const TSelectCase cases[] = {{"forwards", 1, 40, false}, {"backwards", 40, 1, true}};
    for (const TSelectCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMouseDocument m(u"<p id=p style=\"margin:0\">Hello world</p>");
        m.D->EnableSelection = true;
        m.Press(c.From, 10);
        // The midpoint is 20 in both cases, as (1 + 40) / 2 is rounded down. Both directions must
        // select the same text, so only Inverted tells them apart.
        m.Move((c.From + c.To) / 2, 10, {rtl::ssLeft});
        m.Move(c.To, 10, {rtl::ssLeft});
        m.Release(c.To, 10);
        auto* t = static_cast<TTextElement*>(m.E(u"p")->GetNode(0));
        EXPECT_EQ(t->SelectedText(), u"Hello");
        EXPECT_EQ(m.D->Selection->Inverted(), c.Inverted);
    }
}

TEST(HtDocumentSelection, TouchReleaseAfterAScrollKeepsTheSelection) {
    TMouseDocument m(u"<p id=p style=\"margin:0\">Hello world and more</p><div style=\"height:2000px\"></div>");
    m.D->EnableSelection = true;
    m.D->TouchEnabled = true;
    auto* t = static_cast<TTextElement*>(m.E(u"p")->GetNode(0));
    // Positions count from 1 and the end is exclusive: 1 to 6 covers the five letters of "Hello".
    m.D->Selection->SetStartElement(t, 1);
    m.D->Selection->SetEndElement(t, 6);
    const rtl::TShiftState touch{rtl::ssLeft, rtl::ssTouch};
    m.Press(150, 10, touch);
    // The offset changes between press and release, which makes the gesture a scroll and not a
    // tap, although the finger's point is the same.
    m.D->DocOffsetY = -10;
    m.Release(150, 10, touch);
    EXPECT_EQ(t->SelectedText(), u"Hello");
    // Without the scroll a tap away from the selection and its handles clears it.
    m.D->DocOffsetY = 0;
    m.Press(150, 10, touch);
    m.Release(150, 10, touch);
    EXPECT_TRUE(m.D->Selection->Empty());
}

TEST(HtDocumentSelection, TouchPressOnTheLeftHandleDragsTheStart) {
    TMouseDocument m(u"<p id=p style=\"margin:0\">Hello world</p>");
    m.D->EnableSelection = true;
    m.D->TouchEnabled = true;
    auto* t = static_cast<TTextElement*>(m.E(u"p")->GetNode(0));
    m.D->Selection->SetStartElement(t, 1);
    m.D->Selection->SetEndElement(t, 6);
    // The handle points are set by hand and lie far apart, so the press at (2, 23) is near the
    // left one only.
    m.D->Selection->LeftPoint = {0, 23};
    m.D->Selection->RightPoint = {300, 23};
    const rtl::TShiftState touch{rtl::ssLeft, rtl::ssTouch};
    m.Press(2, 23, touch);
    EXPECT_EQ(m.D->TouchMarkerTracking, tmLeft);
    // Grabbing the left handle turns the selection round: the fixed end, position 6, becomes the
    // start, and the finger moves the other side. At x 17 that side lands on position 3, which
    // leaves the letters 3 to 5, "llo".
    EXPECT_EQ(m.D->Selection->StartPos, 6);
    m.Move(17, 10, touch);
    EXPECT_EQ(t->SelectedText(), u"llo");
    m.Release(17, 10, touch);
    EXPECT_EQ(m.D->TouchMarkerTracking, tmNone);
    EXPECT_EQ(t->SelectedText(), u"llo");
}

// At scale 1 the point (102, 10) lies two pixels inside the div's left margin edge. At scale 2 the
// point (204, 20) is halved to the same place, so both lookups must find d.
TEST(HtDocumentEvents, LookupByPointTakesAScaleOfZeroAsOne) {
    TMouseDocument m(u"<div id=d style=\"margin-left:100px;height:40px\">x</div>");
    m.D->Surface->SetScale(0);
    EXPECT_EQ(m.D->GetElementAt(102, 10, u"*", u""), m.E(u"d"));
    m.D->Surface->SetScale(2);
    EXPECT_EQ(m.D->GetElementAt(204, 20, u"*", u""), m.E(u"d"));
    m.D->Surface->SetScale(1);
}

// --- Deletion

TEST(HtDocumentEvents, DeletedElementLeavesNoTraceInTheDocument) {
    TMouseDocument m(u"<div id=o><div id=d draggable=\"true\" style=\"height:50px\">d</div>"
                     u"<div id=t style=\"height:50px\">t</div></div>");
    rtl::TObject listener;
    m.D->AddEventListener(u"dragenter", &listener);
    TElement* t = m.E(u"t");
    m.Press(10, 10);
    m.Move(10, 70, {rtl::ssLeft});  // t and its ancestors are now dragged over
    EXPECT_THAT(m.Adapter.Calls, Contains(UString(u"RunFunction")));
    // Together with the drag chain and its listener, these lines make the document refer to t in
    // several independent ways. Deletion has to clear each of them, or a later mouse event would
    // reach freed memory.
    m.D->Event->Target = t;
    m.D->ActiveTable = t;
    m.D->AddRunningElement(t);
    m.D->AddElementEvent(t, u"custom", {});
    m.E(u"o")->DeleteChild(t);
    EXPECT_EQ(m.D->Event->Target, nullptr);
    EXPECT_EQ(m.D->ActiveTable, nullptr);
    EXPECT_EQ(m.D->RunningElements->Count(), 0);
    // The queued entry is kept but loses its element, so the queue's length and order do not
    // change under a run.
    EXPECT_EQ(m.D->ElementEvents().back().Element, nullptr);
    m.Release(10, 70);  // the dragleave of the chain reaches only living elements
    EXPECT_EQ(m.D->DragElement, nullptr);
}

}  // namespace
}  // namespace qmt
