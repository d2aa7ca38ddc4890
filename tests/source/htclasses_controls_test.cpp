// Form elements as live controls of the host: edit fields, date pickers,
// combo boxes, list boxes and memos, their values, their events and what
// saving writes; a host freed first.
#include "htclasses.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include "htcanvasGDIP.h"
#include "support/layout_test_support.h"
#include "support/recording_adapter.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/comboboxes.h"
#include "vcl/datetimepicker.h"
#include "vcl/edits.h"
#include "vcl/forms.h"
#include "vcl/memos.h"
#include "vcl/messages.h"

namespace qmt {
namespace {

using rtl::UString;

// rfind with position 0 can match only at the start, so this is a prefix test. It counts the calls
// of all elements together, not of one.
size_t Count(const std::vector<UString>& Calls, const UString& Prefix) {
    return size_t(std::count_if(Calls.begin(), Calls.end(), [&](const UString& c) { return c.rfind(Prefix, 0) == 0; }));
}

// A form owning a 400 x 300 host, and a document hosted by it whose events are recorded.
struct TFormPage {
    // The host and the adapter are set before anything is parsed. Controls therefore have a parent
    // when they are made, and an event fired while loading would be recorded, which the tests for
    // an empty call list depend on.
    explicit TFormPage(const THtCanvasClass* Canvas = &test::TTestCanvas::StaticClass()) {
        Form->SetBounds(0, 0, 500, 400);
        Host->SetParent(Form.get());
        Host->SetBounds(0, 0, 400, 300);
        D.reset(THtDocument::StaticClass().Create(Canvas));
        D->Control = Host;
        D->SetScriptAdapter(&Adapter);
    }
    // No margin and a 16 px font keep measured sizes predictable. The layout has to come before
    // the paint, which needs the positions.
    void Load(const UString& Body) {
        D->Parse(u"<body style=\"margin:0;font-size:16px\">" + Body + u"</body>", heUTF16, 0);
        D->CalcSize(400, 0);
        Paint();
    }
    // A paint places the controls and shows them.
    void Paint() {
        D->Surface->SetCanvas(&Target);
        D->Draw(&Target, rtl::TRect{0, 0, 400, 300}, rtl::TRect{0, 0, 400, 300}, 0, 0);
    }
    template <class T>
    T* E(const UString& Id) const {
        // Gives null when the element is of another class, so a wrong tag shows up as a null
        // pointer and not as a bad cast.
        return dynamic_cast<T*>(test::ElementById(D.get(), Id));
    }
    // The adapter is declared after the document and so is destroyed before it. The document must
    // let go of it first. A test may already have freed the document, hence the check.
    ~TFormPage() {
        if (D) D->SetScriptAdapter(nullptr);
    }
    // The order of these members matters: Form must exist when Host is made, and on the way out
    // the document goes before the form that owns its host.
    std::unique_ptr<vcl::TForm> Form = std::make_unique<vcl::TForm>(nullptr);
    // Owned by Form, so it is never deleted here, and it dangles once a test resets Form.
    vcl::TWinControl* Host = new vcl::TWinControl(Form.get());
    std::unique_ptr<THtDocument> D;
    test::TRecordingAdapter Adapter;
    rtl::TObject Target;
};

TEST(InputControl, TypedTextReachesValueAttributeEventsAndSavedHtml) {
    TFormPage p;
    p.Load(u"<input id=t value=\"\" onchange=c onblur=b><input id=w type=password onchange=c>");
    auto* t = p.E<TInputElement>(u"t");
    auto* edit = dynamic_cast<vcl::TEdit*>(t->Edit());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Parent(), p.Host);
    EXPECT_EQ(edit->PasswordChar(), 0);
    EXPECT_TRUE(p.Adapter.Calls.empty());  // the markup's value fires nothing
    // The text is injected through the host, not into the edit itself, so the focus decides which
    // control gets it.
    edit->SetFocus();
    vcl::InjectText(p.Host, u"abc");
    EXPECT_EQ(t->Value(), u"abc");
    EXPECT_EQ(t->GetAttribute(u"value"), u"abc");
    // One event for each character typed, not one for the whole text.
    EXPECT_EQ(Count(p.Adapter.Calls, u"Run change"), 3u);
    // Tab moves the focus away from the edit, which is what fires blur.
    vcl::InjectKey(p.Host, vcl::VK_TAB);
    EXPECT_EQ(Count(p.Adapter.Calls, u"Run blur"), 1u);
    // The password: typed, read, never written.
    auto* w = p.E<TInputElement>(u"w");
    auto* pw = dynamic_cast<vcl::TEdit*>(w->Edit());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->PasswordChar(), u'*');
    pw->SetFocus();
    vcl::InjectText(p.Host, u"secret");
    EXPECT_EQ(w->Value(), u"secret");
    // A typed password stays in the control and is not copied to the attribute, unlike the plain
    // text above. Saved HTML is built from attributes, so the copy would put it into the file.
    EXPECT_FALSE(w->HasAttribute(u"value"));
    const UString html = p.D->GetOuterHTML();
    EXPECT_NE(html.find(u"value=\"abc\""), UString::npos) << rtl::Utf16ToUtf8(html);
    EXPECT_EQ(html.find(u"secret"), UString::npos) << rtl::Utf16ToUtf8(html);
}

TEST(InputControl, AHandlerThatSetsTheValueEnds) {
    TFormPage p;
    p.Load(u"<input id=t onchange=c>");
    auto* t = p.E<TInputElement>(u"t");
    struct TSetter : test::TRecordingAdapter {
        void Run(TElement* Element, const UString& Event, const UString& Script) override {
            TRecordingAdapter::Run(Element, Event, Script);
            // Sets the value from inside its own change event. Without a guard in the element this
            // would call Run again without end, adding an x each time. With it, typing "a" gives
            // one event and "xa".
            static_cast<TInputElement*>(Element)->SetValue(u"x" + static_cast<TInputElement*>(Element)->Value());
        }
    } setter;
    p.D->SetScriptAdapter(&setter);
    t->Edit()->SetFocus();
    vcl::InjectText(p.Host, u"a");
    EXPECT_EQ(Count(setter.Calls, u"Run change"), 1u);
    EXPECT_EQ(t->Value(), u"xa");
    // setter was declared after p and is destroyed first, so the document must be given back an
    // adapter that lives longer.
    p.D->SetScriptAdapter(&p.Adapter);
}

TEST(InputControl, KindsOfControl) {
    TFormPage p;
    p.Load(u"<input id=d type=date value=\"nodate\"><input id=c type=checkbox><input id=m maxlength=abc>"
           u"<input id=n maxlength=3>");
    // A date that cannot be read still gives a date picker. A check box has no control at all. A
    // maxlength that is not a number becomes 0, which means no limit for an edit.
    EXPECT_NE(dynamic_cast<vcl::TDateTimePicker*>(p.E<TInputElement>(u"d")->Edit()), nullptr);
    EXPECT_EQ(p.E<TInputElement>(u"c")->Edit(), nullptr);
    EXPECT_EQ(dynamic_cast<vcl::TEdit*>(p.E<TInputElement>(u"m")->Edit())->MaxLength(), 0);
    EXPECT_EQ(dynamic_cast<vcl::TEdit*>(p.E<TInputElement>(u"n")->Edit())->MaxLength(), 3);
    EXPECT_EQ(p.E<TInputElement>(u"m")->Edit()->Width(), 150);
}

TEST(InputControl, PagedDocumentsGetNoControls) {
    TFormPage p;
    // Has to be set before loading, since loading is what makes the controls.
    p.D->Paged = true;
    p.D->PageHeightPixels = 1000;
    p.Load(u"<input id=t value=a><select id=s><option>1</select><textarea id=a>x</textarea>");
    EXPECT_EQ(p.E<TInputElement>(u"t")->Edit(), nullptr);
    EXPECT_EQ(p.E<TSelectElement>(u"s")->Control(), nullptr);
    EXPECT_EQ(p.E<TTextAreaElement>(u"a")->Control(), nullptr);
    // Also rules out a control that was made and put on the host but not handed to its element.
    EXPECT_EQ(p.Host->ControlCount(), 0);
}

TEST(SelectControl, ListAndCombo) {
    TFormPage p;
    p.Load(u"<select id=l size=3 multiple onchange=c><option value=1 selected>One</option><option value=2>Two</option>"
           u"<option value=3 selected>Three</option></select>"
           u"<select id=c onchange=c><option value=a>Fish &amp; Chips</option><option value=b selected>B</option></select>"
           u"<select id=k size=2><option>Keyless</option><option value=v>V</option></select>");
    auto* l = p.E<TSelectElement>(u"l");
    auto* list = dynamic_cast<TInternalListBox*>(l->Control());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->MultiSelect());
    EXPECT_EQ(list->Style(), vcl::lbOwnerDrawVariable);
    // A multiple list joins the keys of its selected options with commas, in list order. The first
    // select is a list because of its size; the second has neither size nor multiple and becomes a
    // combo box.
    EXPECT_EQ(l->Value(), u"1,3");
    auto* c = p.E<TSelectElement>(u"c");
    auto* combo = dynamic_cast<vcl::TComboBox*>(c->Control());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Style(), vcl::csDropDownList);
    EXPECT_EQ(combo->DropDownCount(), 20);
    EXPECT_EQ(combo->Items()->Strings(0), u"Fish & Chips");
    EXPECT_EQ(c->Value(), u"b");
    c->SetValue(u"a");
    EXPECT_EQ(c->Value(), u"a");
    EXPECT_TRUE(p.Adapter.Calls.empty());  // set by code
    // A key that no option has clears the choice. This also sets up the next step: from index -1,
    // the Down key lands on the first item, "a".
    c->SetValue(u"zz");
    EXPECT_EQ(combo->ItemIndex(), -1);
    // A user pick: one "change", and the choice in the markup.
    combo->SetFocus();
    vcl::InjectKey(p.Host, vcl::VK_DOWN);
    EXPECT_EQ(Count(p.Adapter.Calls, u"Run change"), 1u);
    EXPECT_EQ(c->Value(), u"a");
    const UString html = c->GetOuterHTML();
    // The pick rewrites the options: "a" gains selected and "b" loses the one it had in the
    // source. The search text fixes the attribute order too, with selected before value.
    EXPECT_NE(html.find(u"<option selected=\"true\" value=\"a\">"), UString::npos) << rtl::Utf16ToUtf8(html);
    EXPECT_NE(html.find(u"<option value=\"b\">"), UString::npos) << rtl::Utf16ToUtf8(html);
    // A keyless option of a single list gives its text; an added string is its own value.
    auto* k = p.E<TSelectElement>(u"k");
    auto* klist = dynamic_cast<TInternalListBox*>(k->Control());
    ASSERT_NE(klist, nullptr);
    klist->SetItemIndex(0);
    EXPECT_EQ(k->Value(), u"Keyless");
    // The two options have indexes 0 and 1, so the added string gets index 2. Scrolling to the
    // bottom also selects that last item, which is why the value becomes "x".
    k->AddString(u"x");
    k->ScrolltoBottom();
    EXPECT_EQ(klist->ItemIndex(), 2);
    EXPECT_EQ(k->Value(), u"x");
}

TEST(SelectControl, ListItemsAreMeasuredAsDocuments) {
    TFormPage p;
    p.Load(u"<select id=l size=4><option>A</option><option><b>B</b><br>two lines</option></select>");
    auto* list = dynamic_cast<TInternalListBox*>(p.E<TSelectElement>(u"l")->Control());
    ASSERT_NE(list, nullptr);
    // The second item holds a line break and so needs two lines. Its greater height shows that
    // items are laid out one by one and do not share a fixed row height.
    const rtl::TRect a = list->ItemRect(0), b = list->ItemRect(1);
    EXPECT_GT(a.Height(), 6);
    EXPECT_GT(b.Height(), a.Height());
    // A result of 1 tells the system that the background is taken care of, so it does not erase it
    // before the items are drawn.
    EXPECT_EQ(list->Perform(vcl::WM_ERASEBKGND, 0, 0), 1);
}

TEST(SelectControl, ItemsOfARemoteDocumentReadLocalFilesOnlyWhenAllowed) {
    // A 2 x 2 picture shown 40 px wide is 40 px high; one not read has no height.
    // The items are drawn by a canvas that decodes pictures.
    const UString logo = rtl::Utf8ToUtf16(std::string(QMT_SOURCE_DIR) + "/tests/fixtures/resources/logo.png");
    const UString item = u"<img src=\"file://" + logo + u"\" width=40>";
    // Builds a new page for each call, because the page's address and the permission must both be
    // set before the items are parsed. Gives -1 when there is no list, since an ASSERT cannot
    // leave a lambda that returns a value.
    auto itemHeight = [&](const UString& File, bool Allowed) {
        TFormPage p(&THtCanvasGP::StaticClass());
        p.D->CurrentFile = File;
        p.D->AllowLocalResources = Allowed;
        p.Load(u"<select id=l size=2><option>" + item + u"</option></select>");
        auto* list = dynamic_cast<TInternalListBox*>(p.E<TSelectElement>(u"l")->Control());
        return list ? list->ItemRect(0).Height() : -1;
    };
    // A page that is itself local reads the picture even without the permission. Its height is the
    // measure for the last case, where a remote page is allowed to.
    const int32_t local = itemHeight(u"/home/u/page.html", false);
    EXPECT_GE(local, 40);
    EXPECT_LT(itemHeight(u"http://example.com/page.html", false), 40);
    // The scheme is compared without regard to case; otherwise capitals would make a remote page
    // pass for a local one.
    EXPECT_LT(itemHeight(u"HTTPS://example.com/page.html", false), 40);
    EXPECT_EQ(itemHeight(u"https://example.com/page.html", true), local);
}

TEST(TextAreaControl, MemoSizeTextAndChange) {
    TFormPage p;
    p.Load(u"<textarea id=a cols=20 rows=3 onchange=c>Hello</textarea><textarea id=b cols=x rows=-1></textarea>");
    auto* a = p.E<TTextAreaElement>(u"a");
    vcl::TMemo* m = a->Control();
    ASSERT_NE(m, nullptr);
    // 20 columns of 8 px are 160, and 3 rows of 16 px are 48.
    EXPECT_EQ(m->Width(), 160);
    EXPECT_EQ(m->Height(), 48);
    EXPECT_EQ(a->Value(), u"Hello");
    EXPECT_TRUE(p.Adapter.Calls.empty());
    m->SetFocus();
    vcl::InjectText(p.Host, u"!");
    EXPECT_EQ(Count(p.Adapter.Calls, u"Run change"), 1u);
    EXPECT_EQ(a->Value(), u"Hello!");
    // A cols that is not a number and a negative rows are both passed over and do not lead to a
    // zero or negative size.
    vcl::TMemo* b = p.E<TTextAreaElement>(u"b")->Control();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Height(), 89);  // its own
}

TEST(InputControl, FreeingTheHostFirstLeavesTheElementsSafe) {
    TFormPage p;
    p.Load(u"<input id=t value=a><select id=s><option>1</select><select id=l size=2><option>1</select>"
           u"<textarea id=a>x</textarea>");
    // Frees the host and the controls on it while the elements still exist. Each element must drop
    // its pointer at that moment; otherwise the calls below would hand out freed controls.
    p.Form.reset();
    EXPECT_EQ(p.E<TInputElement>(u"t")->Edit(), nullptr);
    EXPECT_EQ(p.E<TSelectElement>(u"s")->Control(), nullptr);
    EXPECT_EQ(p.E<TSelectElement>(u"l")->Control(), nullptr);
    EXPECT_EQ(p.E<TTextAreaElement>(u"a")->Control(), nullptr);
    // With the edit gone, the value comes from the element's attribute.
    EXPECT_EQ(p.E<TInputElement>(u"t")->Value(), u"a");
    // Freed explicitly while no form exists, so that the elements' own clean-up is tested without
    // a host. The page's destructor then finds no document.
    p.D.reset();
}

}  // namespace
}  // namespace qmt
