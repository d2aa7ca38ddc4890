// Inputs drawn by the library: types, intrinsic sizes, check boxes, radio
// groups and labels under the mouse, "change" events, printed values, and
// the document's form values.
#include "htclasses.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "support/mouse_fixture.h"
#include "support/paged_document.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TMouseDocument;

// Null when the element is not an input.
TInputElement* Input(const TMouseDocument& M, const UString& Id) { return dynamic_cast<TInputElement*>(M.E(Id)); }

// The middle of the element's border box.
rtl::TPoint Middle(const TMouseDocument& M, const UString& Id) {
    // The cast cuts off fractions, which still leaves the point inside any box more than a pixel
    // or two wide.
    const rtl::TRectF r = test::BorderBox(M.D.get(), Id);
    return {int32_t((r.Left + r.Right) / 2), int32_t((r.Top + r.Bottom) / 2)};
}

// A match counts only at the start of a call's text. Calls of different elements are added up, so
// a radio click can count for two.
size_t Count(const std::vector<UString>& Calls, const UString& Prefix) {
    return size_t(std::count_if(Calls.begin(), Calls.end(), [&](const UString& c) { return c.rfind(Prefix, 0) == 0; }));
}

TEST(Input, TypeAttributeGivesTheKind) {
    struct Case {
        const char16_t* Html;
        TInputType Type;
        const char16_t* Caption;
        bool Checked;
    };
    // The type is read without regard to case. An unknown type such as email falls back to text,
    // and color is shown as a button. Submit and reset bring their own captions when no value is
    // given. A checked attribute without a type makes a check box. Numbers that cannot be read do
    // no harm.
    const Case cases[] = {
        {u"<input id=i type=CheckBox>", itCheck, u"", false},
        {u"<input id=i type=radio>", itRadio, u"", false},
        {u"<input id=i type=color value=Pick>", itButton, u"Pick", false},
        {u"<input id=i type=submit>", itButton, u"Submit", false},
        {u"<input id=i type=reset>", itButton, u"Reset", false},
        {u"<input id=i checked>", itCheck, u"", true},
        {u"<input id=i type=password>", itText, u"", false},
        {u"<input id=i type=email>", itText, u"", false},
        {u"<input id=i maxlength=abc size=x>", itText, u"", false},
    };
    for (const Case& c : cases) {
        TMouseDocument m(c.Html);
        TInputElement* i = Input(m, u"i");
        ASSERT_NE(i, nullptr) << rtl::Utf16ToUtf8(c.Html);
        EXPECT_EQ(i->InputType, c.Type) << rtl::Utf16ToUtf8(c.Html);
        // Captions are compared for buttons only; the empty strings in the other rows are fillers.
        if (c.Type == itButton) {
            EXPECT_EQ(i->Caption(), c.Caption);
        }
        EXPECT_EQ(i->Checked(), c.Checked) << rtl::Utf16ToUtf8(c.Html);
    }
}

TEST(Input, IntrinsicSizes) {
    TMouseDocument m(u"<input id=c type=checkbox><input id=z type=checkbox style=\"zoom:1.5\">"
                     u"<input id=b type=button value=Go><input id=t>");
    float w = 0, h = 0;
    bool keep = false;
    // The three variables are results and are reused by all the calls below, so each call has to
    // write its own values. A check box is 12 by 14 and keeps its proportions.
    Input(m, u"c")->HasIntrinsicSize(w, h, keep);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 14);
    EXPECT_TRUE(keep);
    Input(m, u"z")->HasIntrinsicSize(w, h, keep);
    // Zoom multiplies the fixed size: 12 * 1.5 = 18 and 14 * 1.5 = 21.
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 21);
    Input(m, u"b")->HasIntrinsicSize(w, h, keep);
    // Two characters of 8 px and 16 px of room at the sides give 32. A button follows its text, so
    // it has no proportions to keep.
    EXPECT_EQ(w, 2 * 8 + 16);  // the test font is 8 px a character at 16 px
    EXPECT_FALSE(keep);
    Input(m, u"t")->HasIntrinsicSize(w, h, keep);
    // A text input has a fixed default size that does not depend on its value.
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 18);
}

TEST(Input, TextInputsBaselineIsTheFontAscentBelowItsTop) {
    // The test font's ascent at 16 px is 12: 12 + 4, less the top border.
    TMouseDocument m(u"x<input id=t><input id=b style=\"border:3px solid red\">"
                     u"<input id=c type=checkbox>");
    // Without a border the ascent is 12 + 4 = 16; the 3 px top border of the second input lowers
    // it to 13.
    EXPECT_EQ(Input(m, u"t")->LineBlocks.GetBlock(0)->Ascent, 16);
    EXPECT_EQ(Input(m, u"b")->LineBlocks.GetBlock(0)->Ascent, 13);
    const THtLineBlock* box = Input(m, u"c")->LineBlocks.GetBlock(0);
    // The whole check box stands above the baseline, so its bottom edge can serve as the baseline
    // below.
    EXPECT_EQ(box->Ascent, box->Height);
    // One baseline: the bottom of the check box.
    const float baseline = test::BorderBox(m.D.get(), u"c").Bottom;
    // Each input starts its own ascent above the shared baseline. The one with the border
    // therefore begins 3 px lower than the plain one.
    EXPECT_EQ(test::BorderBox(m.D.get(), u"t").Top, baseline - 16);
    EXPECT_EQ(test::BorderBox(m.D.get(), u"b").Top, baseline - 13);
}

TEST(Input, CheckBoxIsDrawnWithItsState) {
    TMouseDocument m(u"<input id=c type=checkbox checked><input id=r type=radio><input id=b type=button value=Go>");
    auto* g = static_cast<test::TTestCanvas*>(m.D->Surface->G.get());
    // Calls logged before this paint would spoil the exact counts below.
    g->ClearLog();
    m.Paint();
    EXPECT_EQ(g->Calls("DrawRectangle").size(), 1u);  // the box
    EXPECT_EQ(g->Calls("DrawLine").size(), 2u + 4u);  // its check mark, the button's sides
    // Just the outline: the radio is not checked, so nothing else round is drawn.
    EXPECT_EQ(g->Calls("DrawEllipse").size(), 1u);    // the radio
    EXPECT_EQ(g->Calls("FillRoundRect").size(), 1u);  // the button
    const auto strings = g->Calls("DrawString");
    EXPECT_TRUE(std::any_of(strings.begin(), strings.end(), [](const std::string& s) { return s.find("\"Go\"") != std::string::npos; }));
}

TEST(Input, RadioGroupsAreFoundByName) {
    TMouseDocument m(u"<input id=a type=radio name=g checked onchange=x><input id=b type=radio name=g onchange=x>"
                     u"<input id=c type=radio name=\"a'b\" checked><input id=d type=radio name=\"a'b\">"
                     u"<input id=e type=radio name=h checked>");
    // Whatever was recorded during loading must not count towards the two changes expected below.
    m.Adapter.Calls.clear();
    bool ignore = false;
    // Calls the element's mouse handler directly, so no hit test is involved and the position does
    // not matter.
    Input(m, u"b")->DoMouseDown(0, 0, false, ignore, {});
    EXPECT_TRUE(Input(m, u"b")->Checked());
    // Checking b clears the other member of its group, both in the state and in the attribute.
    // Both elements changed, so there are two change events.
    EXPECT_FALSE(Input(m, u"a")->Checked());
    EXPECT_EQ(Input(m, u"b")->GetAttribute(u"checked"), u"true");
    EXPECT_FALSE(Input(m, u"a")->HasAttribute(u"checked"));
    EXPECT_EQ(Count(m.Adapter.Calls, u"Run change"), 2u);
    // Radios with other names keep their state; the search is limited to the same name.
    EXPECT_TRUE(Input(m, u"c")->Checked());
    EXPECT_TRUE(Input(m, u"e")->Checked());
    // A name with a quote works as any other.
    Input(m, u"d")->DoMouseDown(0, 0, false, ignore, {});
    EXPECT_TRUE(Input(m, u"d")->Checked());
    EXPECT_FALSE(Input(m, u"c")->Checked());
    EXPECT_FALSE(Input(m, u"c")->HasAttribute(u"checked"));
    // The click in the group with the quoted name must not reach back into group g.
    EXPECT_TRUE(Input(m, u"b")->Checked());
}

TEST(Input, ClickTogglesACheckBoxButNotAReadonlyOne) {
    TMouseDocument m(u"<input id=c type=checkbox><input id=r type=checkbox readonly>");
    const rtl::TPoint p = Middle(m, u"c");
    // Goes through the document's mouse handling at the middle of the box, so the hit test is part
    // of this check.
    m.Click(p.X, p.Y);
    EXPECT_TRUE(Input(m, u"c")->Checked());
    EXPECT_EQ(Input(m, u"c")->Value(), u"true");
    m.Click(p.X, p.Y);
    EXPECT_FALSE(Input(m, u"c")->Checked());
    // Clearing removes the attribute and does not write "false", since in HTML the mere presence
    // of checked means checked.
    EXPECT_FALSE(Input(m, u"c")->HasAttribute(u"checked"));
    bool ignore = false;
    // The handler is called directly, so it has to be the input itself that refuses the change.
    Input(m, u"r")->DoMouseDown(0, 0, false, ignore, {});
    EXPECT_FALSE(Input(m, u"r")->Checked());
}

TEST(Label, ClickAndHoverReachTheTarget) {
    struct Case {
        const char16_t* Target;
        bool Toggles;
    };
    // A disabled target still takes the hover state but is not toggled. A hidden one has no box on
    // the page, yet the label reaches it all the same.
    const Case cases[] = {
        {u"<input id=c type=checkbox>", true},
        {u"<input id=c type=checkbox disabled>", false},
        {u"<input id=c type=checkbox style=\"display:none\">", true},
    };
    for (const Case& c : cases) {
        TMouseDocument m(u"<div><label id=l for=c>Label</label></div>" + UString(c.Target));
        // The point lies on the label, outside the input, so any effect on the input has come
        // through the label's for attribute.
        const rtl::TPoint p = Middle(m, u"l");
        m.Move(p.X, p.Y);
        TInputElement* box = Input(m, u"c");
        ASSERT_NE(box, nullptr);
        // Checked before the click, so the hover state can only come from the move.
        EXPECT_TRUE(box->Style()->CurrentPC.Contains(pcHover)) << rtl::Utf16ToUtf8(c.Target);
        m.Click(p.X, p.Y);
        EXPECT_EQ(box->Checked(), c.Toggles) << rtl::Utf16ToUtf8(c.Target);
    }
    // Without for: the input inside.
    TMouseDocument m(u"<label id=l>Label <input id=c type=checkbox></label>");
    // Near the left edge, on the word and not on the check box after it.
    m.Click(4, 10);
    EXPECT_TRUE(Input(m, u"c")->Checked());
}

TEST(Input, ChangeHandlerThatSetsTheValueEnds) {
    TMouseDocument m(u"<input id=c type=checkbox onchange=x>");
    TInputElement* c = Input(m, u"c");
    m.Adapter.Calls.clear();
    // The handler checks the box again: the element does not come back into its change.
    struct TAgain : test::TRecordingAdapter {
        void Run(TElement* Element, const UString& Event, const UString& Script) override {
            TRecordingAdapter::Run(Element, Event, Script);
            // Runs inside the change event the test has started. The element has to block the
            // second entry, so only one change is recorded.
            static_cast<TInputElement*>(Element)->SetChecked(true);
        }
    } again;
    m.D->SetScriptAdapter(&again);
    c->SetChecked(true);
    EXPECT_EQ(Count(again.Calls, u"Run change"), 1u);
    // again was declared after the document and is destroyed before it, so the document must let
    // go of it here.
    m.D->SetScriptAdapter(nullptr);
}

TEST(Input, PrintedValues) {
    // Made paged before it is read, as a printed copy is.
    struct TPrinted {
        TPrinted() {
            D->Paged = true;
            D->PageHeightPixels = 1000;
            D->Parse(u"<body style=\"margin:0;font-size:16px\"><input id=t value=abc><input id=p type=password value=abc>"
                     u"<input id=n value=q style=\"border:2px solid red\"></body>",
                     heUTF16, 0);
            D->CalcSize(400, 0);
        }
        ~TPrinted() { D->Paged = false; }
        std::unique_ptr<THtDocument> D{THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass())};
    } p;
    auto* t = static_cast<TInputElement*>(test::ElementById(p.D.get(), u"t"));
    ASSERT_NE(t->Style()->BorderObject(), nullptr);
    // A printed text input without a border gets this grey one.
    EXPECT_EQ(t->Style()->BorderObject()->B[0].Color, 0xFFAAAAAAu);
    auto* n = static_cast<TInputElement*>(test::ElementById(p.D.get(), u"n"));
    // A border set in the markup wins, so the grey is not applied on top of it.
    EXPECT_NE(n->Style()->BorderObject()->B[0].Color, 0xFFAAAAAAu);
    rtl::TObject target;
    p.D->Draw(&target, rtl::TRect{0, 0, 400, 1000}, rtl::TRect{0, 0, 400, 1000}, 0, 0);
    auto* g = static_cast<test::TTestCanvas*>(p.D->Surface->G.get());
    const auto strings = g->Calls("DrawString");
    auto drawn = [&](const std::string& s) {
        // The quotes are part of the searched text, so the whole drawn string must match and
        // "abcd" would not pass for "abc".
        return std::any_of(strings.begin(), strings.end(), [&](const std::string& l) { return l.find("\"" + s + "\"") != std::string::npos; });
    };
    EXPECT_TRUE(drawn("abc"));
    // The password is printed as one star for each character: "abc" becomes "***". The plain "abc"
    // above comes from the text input.
    EXPECT_TRUE(drawn("***"));
}

TEST(Select, DisplayValueIsTheSelectedOptionsText) {
    TMouseDocument m(u"<select id=s><option value=1>One</option><option selected>Fish &amp; Chips</option></select>"
                     u"<select id=n><option>x</option></select>");
    auto* s = dynamic_cast<TSelectElement*>(m.E(u"s"));
    ASSERT_NE(s, nullptr);
    // Counted from 0, so the second option is 1.
    EXPECT_EQ(s->DefaultSelectedIndex, 1);
    // The key list stays in step with the options: one without a value attribute gets an empty
    // key, not a missing one.
    EXPECT_EQ(s->fKeys.Count(), 2);
    EXPECT_EQ(s->fKeys.Strings(0), u"1");
    EXPECT_EQ(s->fKeys.Strings(1), u"");
    EXPECT_EQ(s->DisplayValue(), u"Fish & Chips");
    // Nothing is marked as selected here, and the first option is not taken in its place.
    EXPECT_EQ(dynamic_cast<TSelectElement*>(m.E(u"n"))->DisplayValue(), u"");
    // Without a control there is no value; added strings have no key.
    EXPECT_EQ(s->Value(), u"");
    s->AddString(u"x");
    // The string goes into the values only, so from here on the lists differ in length: index 2
    // has a value but no key. Code that reads a key by index must allow for that.
    EXPECT_EQ(s->fValues.Count(), 3);
    EXPECT_EQ(s->fKeys.Count(), 2);
}

TEST(FormValues, ListNamedElementsAndWriteBack) {
    TMouseDocument m(u"<input name=a value=1><input type=checkbox name=B checked><input value=unnamed>"
                     u"<input id=r1 type=radio name=g><input id=r2 type=radio name=g checked>");
    // The input without a name is left out, and so is the unchecked radio r1; its group is listed
    // once, through r2. Names keep the case they have in the markup.
    rtl::TStringList* v = m.D->FormValues();
    ASSERT_EQ(v->Count(), 3);
    EXPECT_EQ(v->Strings(0), u"a=1");
    EXPECT_EQ(v->Strings(1), u"B=true");
    EXPECT_EQ(v->Strings(2), u"g=true");
    // Writing to the list changes the element: "A" finds the input named "a" regardless of case,
    // and the list fetched next shows the new value.
    v->SetValues(u"A", u"xyz");
    EXPECT_EQ(m.D->FormValues()->Values(u"a"), u"xyz");
    EXPECT_TRUE(m.D->FormValid());
}

TEST(FormValues, RequiredEmptyInputIsInvalid) {
    TMouseDocument m(u"<input id=i required>");
    // The answer follows the input's present value: it turns valid once the required input is
    // filled, without a new parse.
    EXPECT_FALSE(m.D->FormValid());
    Input(m, u"i")->SetValue(u"x");
    EXPECT_TRUE(m.D->FormValid());
}

}  // namespace
}  // namespace qmt
