// "control" elements: controls adopted from the form by name, made from a
// class or from component text, their properties, saving, freeing in either
// order, and what a remote page gets.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <vector>
#include "htcanvasGDIP.h"
#include "rtl/debugout.h"
#include "rtl/typinfo.h"
#include "support/layout_test_support.h"
#include "support/temp_dir.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TTestCanvas;

// A component class that is no control.
class TPlainComponent : public rtl::TComponent {
    QMT_DECLARE_CLASS(TPlainComponent)
public:
    explicit TPlainComponent(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}
};
QMT_IMPLEMENT_CLASS(TPlainComponent, rtl::TComponent)

// The host: a windowed control that paints its document.
class THost : public vcl::TWinControl {
public:
    using vcl::TWinControl::TWinControl;
    // A borrowed pointer: TControlPage sets it, and clears it before it frees the document.
    THtDocument* D = nullptr;

protected:
    void PaintWindow(vcl::TCanvas* ACanvas) override {
        vcl::TWinControl::PaintWindow(ACanvas);
        // The document is drawn after the inherited painting, so it lies on top of the control's
        // own background. The pointer is null once the document has been freed, and the host can
        // still be painted then.
        if (D) D->Draw(ACanvas, ClientRect(), ClientRect(), 0, 0);
    }
};

// A form owning a 400 x 300 host, and a document hosted by it.
struct TControlPage {
    explicit TControlPage(const THtCanvasClass* Cls = &TTestCanvas::StaticClass()) {
        Form->SetBounds(0, 0, 500, 400);
        Host->SetParent(Form.get());
        Host->SetBounds(0, 0, 400, 300);
        D.reset(THtDocument::StaticClass().Create(Cls));
        // The link to the host has to be in place before Load, because controls made for the
        // document take their parent from it.
        D->Control = Host;
        Host->D = D.get();
    }
    void Load(const UString& Body) {
        D->Parse(u"<body style=\"" + UString(test::LayoutBodyStyle) + u"\">" + Body + u"</body>", heUTF16, 0);
        // The width equals the host's 400 px, so boxes in the document and positions in the host
        // share the same coordinates. The layout must be done before a test reads boxes or control
        // sizes.
        D->CalcSize(400, 0);
    }
    TControlElement* E(const UString& Id = u"c") const {
        // The cast gives null both for an unknown id and for an element of another kind, so tests
        // check the result where that matters.
        return dynamic_cast<TControlElement*>(test::ElementById(D.get(), Id));
    }
    void FreeDocument() {
        // The host lets go of the document first, so a paint cannot reach a freed one. Host is
        // null when a test has already freed the form. Calling this twice does no harm, which the
        // destructor relies on.
        if (Host) Host->D = nullptr;
        D.reset();
    }
    // The document goes while the form and the host still exist; the form is destroyed afterwards
    // as a member, and takes the host with it.
    ~TControlPage() { FreeDocument(); }
    std::unique_ptr<vcl::TForm> Form = std::make_unique<vcl::TForm>(nullptr);
    // The form owns the host, so this pointer is not deleted here. Members are initialized in the
    // order they are declared, so Form has to stay above Host.
    THost* Host = new THost(Form.get());
    std::unique_ptr<THtDocument> D;
};

// Debugger output while it lives.
struct TCapturedLog {
    TCapturedLog() {
        // The sink captures this, so the object must stay where it was made. The earlier sink is
        // returned here and kept for the destructor.
        Old = rtl::SetDebugOutputSink([this](const UString& T) { Lines.push_back(T); });
    }
    // The earlier sink comes back before Lines is destroyed, so no later output is written into a
    // dead vector.
    ~TCapturedLog() { rtl::SetDebugOutputSink(Old); }
    rtl::TDebugOutputSink Old;
    std::vector<UString> Lines;
};

TEST(HtControlElement, ANamedControlOfTheFormIsAdoptedAndNotFreedWithTheDocument) {
    TControlPage p;
    auto* button = new vcl::TButton(p.Form.get());
    button->SetName(u"Button1");
    button->SetParent(p.Form.get());
    // The name is written in lower case on purpose: the lookup must find Button1 regardless of
    // case.
    p.Load(u"<control id=c name=\"button1\"></control>");
    TControlElement* e = p.E();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Control, button);
    EXPECT_FALSE(e->OwnsControl());
    // Adoption changes the parent, so the button shows inside the host, but leaves its owner
    // alone.
    EXPECT_EQ(button->Parent(), p.Host);
    EXPECT_EQ(button->Width(), 75);  // no sizes applied
    p.FreeDocument();
    // Looking the button up by name asks the form whether it still has it, so no possibly freed
    // pointer is read.
    EXPECT_EQ(p.Form->FindComponent(u"Button1"), button);
}

TEST(HtControlElement, ATypeMakesAnOwnedControlWithItsAttributesAndSavingWritesItsState) {
    TControlPage p;
    // The block above the control pushes it down 50 px, which gives the later position check a
    // value other than zero.
    p.Load(u"<div style=\"height:50px\"></div><control id=c type=TButton caption=\"OK\" tag=\"7\" "
           u"style=\"width:120px;height:30px;font-size:16px\"></control>");
    TControlElement* e = p.E();
    ASSERT_NE(e, nullptr);
    auto* button = dynamic_cast<vcl::TButton*>(e->Control);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(e->OwnsControl());
    // A control made from a type belongs to the form although it sits in the host, so both
    // relations are checked.
    EXPECT_EQ(button->Owner(), p.Form.get());
    EXPECT_EQ(button->Parent(), p.Host);
    EXPECT_EQ(button->Caption(), u"OK");
    EXPECT_EQ(button->Tag, 7);
    EXPECT_EQ(button->Width(), 120);
    EXPECT_EQ(button->Height(), 30);
    // Font sizes of controls are in points: 16 px * 72 / 96 = 12.
    EXPECT_EQ(button->Font()->Size(), 12);
    EXPECT_EQ(e->NaturalHeight(), 30);
    const rtl::TRectF box = test::BorderBox(p.D.get(), u"c");
    EXPECT_FLOAT_EQ(box.Width(), 120);
    EXPECT_FLOAT_EQ(box.Height(), 30);
    // A paint moves the control over its box.
    rtl::TObject target;
    p.D->Surface->SetCanvas(&target);
    p.D->Draw(&target, rtl::TRect{0, 0, 400, 300}, rtl::TRect{0, 0, 400, 300}, 0, 0);
    EXPECT_EQ(button->Left(), 0);
    EXPECT_EQ(button->Top(), 50);

    // The caption is changed on the control and not on the element, so finding "Go" in the saved
    // text shows that saving reads the live control and does not repeat the attribute.
    button->SetCaption(u"Go");
    const UString html = p.D->GetOuterHTML();
    EXPECT_NE(html.find(u"caption=\"Go\""), UString::npos) << rtl::Utf16ToUtf8(html);
    EXPECT_NE(html.find(u"tag=\"7\""), UString::npos);
    p.FreeDocument();
    // The button was owned by the form, so the count would be 2 if the element had not freed it.
    EXPECT_EQ(p.Form->ComponentCount(), 1);  // the host alone
}

TEST(HtControlElement, AValueThatDoesNotConvertSkipsItsPropertyAndIsLogged) {
    TControlPage p;
    // The capture starts before Load, since the properties are set while the document loads.
    TCapturedLog log;
    p.Load(u"<control id=c type=TButton tag=\"x\" visible=\"maybe\" caption=\"A\"></control>");
    ASSERT_NE(p.E()->Control, nullptr);
    // Tag and Visible keep the values a new button has, and the caption is still applied: one bad
    // value does not stop the others.
    EXPECT_EQ(p.E()->Control->Tag, 0);
    EXPECT_TRUE(p.E()->Control->Visible());
    EXPECT_EQ(p.E()->Control->Caption(), u"A");
    // One line for each of the two bad values. This stops the test when it fails, because the next
    // line reads the first entry.
    ASSERT_EQ(log.Lines.size(), 2u);
    EXPECT_NE(log.Lines[0].find(u"Tag"), UString::npos);
}

TEST(HtControlElement, OnlyControlClassesAreMade) {
    // A static initializer runs once in the process, so repeating the test does not register the
    // class again.
    static const bool registered = [] {
        rtl::RegisterClassType<TPlainComponent>().Public().Constructor<rtl::TComponent*>("Create", {"AOwner"});
        return true;
    }();
    (void)registered;
    TControlPage p;
    // The three types fail for different reasons: the first is registered and can be constructed
    // but is no control, the second is unknown, and the third is the base class of all controls.
    p.Load(u"<control id=c type=TPlainComponent></control><control id=d type=TNoSuchThing></control>"
           u"<control id=e type=TControl></control>");
    EXPECT_EQ(p.E(u"c")->Control, nullptr);
    EXPECT_EQ(p.E(u"d")->Control, nullptr);
    EXPECT_EQ(p.E(u"e")->Control, nullptr);
    // Beyond the null pointers, this shows that no rejected component was made and left behind in
    // the form.
    EXPECT_EQ(p.Form->ComponentCount(), 1);
}

TEST(HtControlElement, InternalComponentTextMakesAPanelOwnedByTheHost) {
    TControlPage p;
    p.Load(u"<control id=c type=internal>\n  object Panel1: TPanel\n    Caption = 'P'\n    Width = 90\n"
           u"    object Inner: TButton\n    end\n  end\n</control>");
    auto* panel = dynamic_cast<vcl::TPanel*>(p.E()->Control);
    ASSERT_NE(panel, nullptr);
    // Controls from component text belong to the host, unlike those made from a type, which belong
    // to the form. Code that frees or counts them has to respect the difference.
    EXPECT_EQ(panel->Owner(), p.Host);
    EXPECT_EQ(panel->Name(), u"Panel1");
    EXPECT_EQ(panel->Caption(), u"P");
    EXPECT_EQ(panel->Parent(), p.Host);
    // The nested object becomes a child of the panel and not of the host.
    EXPECT_EQ(panel->ControlCount(), 1);
    // The component text is no text of the document's box.
    EXPECT_FLOAT_EQ(test::BorderBox(p.D.get(), u"c").Width(), 90);

    TCapturedLog log;
    TControlPage bad;
    bad.Load(u"<control id=c type=internal>object Panel1: TPanel Nothing = 1 end</control>");
    EXPECT_EQ(bad.E()->Control, nullptr);
    // The panel's class is fine and just its property is unknown, yet nothing of it stays in the
    // host: a failed read is undone as a whole.
    EXPECT_EQ(bad.Host->ComponentCount(), 0);
    EXPECT_EQ(log.Lines.size(), 1u);
}

TEST(HtControlElement, ControlsAreFreedOnceWhicheverOfHostAndDocumentGoesFirst) {
    for (bool hostFirst : {false, true}) {
        SCOPED_TRACE(hostFirst ? "host first" : "document first");
        TControlPage p;
        auto* button = new vcl::TButton(p.Form.get());
        button->SetName(u"Button1");
        button->SetParent(p.Form.get());
        // Three kinds of ownership in one document: a is adopted from the form, b is made and
        // owned by the form, and c is made and owned by the host.
        p.Load(u"<control id=a name=Button1></control><control id=b type=TButton></control>"
               u"<control id=c type=internal>object P: TPanel end</control>");
        ASSERT_NE(p.E(u"b")->Control, nullptr);
        ASSERT_NE(p.E(u"c")->Control, nullptr);
        if (hostFirst) {
            // Freeing the form frees the host too, so the document's pointer to it is cleared
            // beforehand.
            p.D->Control = nullptr;
            p.Form.reset();
            // The host died with the form; the null makes FreeDocument skip it.
            p.Host = nullptr;
            // The elements must have noticed that their controls are gone. A pointer left standing
            // would be freed a second time when the document goes.
            EXPECT_EQ(p.E(u"a")->Control, nullptr);
            EXPECT_EQ(p.E(u"b")->Control, nullptr);
            EXPECT_EQ(p.E(u"c")->Control, nullptr);
            p.FreeDocument();
        } else {
            p.FreeDocument();
            // Had the document freed the adopted button, or left the made one behind, this count
            // would differ.
            EXPECT_EQ(p.Form->ComponentCount(), 2);  // the host and Button1
            EXPECT_EQ(p.Host->ComponentCount(), 0);
        }
    }
}

TEST(HtControlElement, ARemotePageGetsControlsOnlyFromTheCallback) {
    TControlPage p;
    auto* button = new vcl::TButton(p.Form.get());
    button->SetName(u"Button1");
    button->SetParent(p.Form.get());
    // The address has to be set before Load, because it decides whether the page may have controls
    // at all.
    p.D->CurrentFile = u"https://example.com/page.html";
    p.Load(u"<control id=a name=Button1></control><control id=b type=TButton></control>"
           u"<control id=c type=internal>object P: TPanel end</control>");
    for (const char16_t* id : {u"a", u"b", u"c"}) EXPECT_EQ(p.E(id)->Control, nullptr);
    // The button was not even moved: a remote page must not pull the form's own controls into
    // itself.
    EXPECT_EQ(button->Parent(), p.Form.get());

    TControlPage q;
    q.D->CurrentFile = u"https://example.com/page.html";
    std::vector<TElement*> asked, created;
    q.D->OnCreateControl = [&](TElement* Sender, vcl::TControl*& C) {
        asked.push_back(Sender);
        // The control is handed back through the reference and has no owner of its own, so the
        // element becomes responsible for it. It is a panel although the type says TButton, which
        // shows that the callback decides.
        C = new vcl::TPanel(nullptr);
    };
    q.D->AfterControlCreated = [&](TElement* Sender, rtl::TObject*) { created.push_back(Sender); };
    q.Load(u"<control id=c type=TButton></control>");
    ASSERT_NE(dynamic_cast<vcl::TPanel*>(q.E()->Control), nullptr);
    EXPECT_TRUE(q.E()->OwnsControl());
    EXPECT_EQ(q.E()->Control->Parent(), q.Host);
    // The whole list is compared, so a second request for the same element, for instance during
    // layout, would fail.
    EXPECT_EQ(asked, std::vector<TElement*>{q.E()});
    EXPECT_EQ(created, std::vector<TElement*>{q.E()});
}

TEST(HtControlElement, APagedDocumentMakesNoControl) {
    TControlPage p;
    // The flag must be set before Load, which is where controls are made.
    p.D->Paged = true;
    p.Load(u"<control id=c type=TButton></control>");
    EXPECT_EQ(p.E()->Control, nullptr);
}

TEST(HtControlElement, TheHostsSnapshotShowsTheDocumentAndItsControls) {
    // Pixels are compared here, so the document needs a canvas that really draws in place of the
    // test canvas.
    TControlPage p(&THtCanvasGP::StaticClass());
    p.Load(u"<div style=\"background:#00FF00;height:300px\"><div style=\"height:100px\"></div>"
           u"<control id=c type=TPanel style=\"width:60px;height:40px\"></control></div>");
    auto* panel = dynamic_cast<vcl::TPanel*>(p.E()->Control);
    ASSERT_NE(panel, nullptr);
    // The type gives a panel in its default colour; blue sets it apart from the green document
    // behind it.
    panel->SetColor(vcl::clBlue);
    // A first paint places the control; the snapshot paints again.
    p.Host->PaintWindowTree();
    test::TTempDir dir;
    ASSERT_TRUE(p.Host->SaveSnapshot(rtl::Utf8ToUtf16((dir / "host.png").string())));
    const gfx::TImageSurface* s = p.Host->WindowSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 400);
    EXPECT_EQ(s->Pixel(200, 50), 0xFF00FF00u);  // the document
    // The panel covers x 0 to 60 and y 100 to 140, so 30, 120 is well inside it, while 200, 50
    // lies above and to the right. Pixel values hold alpha, red, green and blue from the highest
    // byte down.
    EXPECT_EQ(s->Pixel(30, 120), 0xFF0000FFu);  // the panel over it
    EXPECT_EQ(panel->Top(), 100);
}

}  // namespace
}  // namespace qmt
