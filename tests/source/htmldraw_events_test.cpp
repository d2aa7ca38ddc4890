/*
 * Exercises how the events and scripts of a parsed document reach a script adapter. Most tests put
 * a recording adapter into the document, run an event or callback on an element and compare the
 * calls it noted; the last one runs the base adapter against a form with registered method
 * information. The document doesn't take the adapter over: each test that sets one outlives it
 * with the document, so it must set nullptr before the adapter goes.
 */
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "rtl/typinfo.h"
#include "support/recording_adapter.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/controls.h"

namespace qmt {
namespace {

using rtl::UString;
using rtl::Variant;

std::unique_ptr<THtDocument> ParseDocument(const UString& Html) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(Html, heUTF16, 0);
    return d;
}

TEST(HtEvents, ImmediateEventRunsTheAttributeThenTheListenerUntilStopped) {
    auto d = ParseDocument(u"<p onclick=\"go()\">x</p>");
    test::TRecordingAdapter adapter;
    d->SetScriptAdapter(&adapter);
    auto* p = static_cast<TElement*>(d->GetNode(0));
    rtl::TObject handler;
    // Registered in upper case and run in lower case: event names match without regard to case.
    p->AddEventListener(u"CLICK", &handler);
    p->RunImmediateEvent(u"click");
    EXPECT_EQ(adapter.Calls, (std::vector<UString>{u"Run click: go()", u"RunFunction"}));
    EXPECT_EQ(adapter.LastFunc, &handler);
    adapter.Calls.clear();
    // The stop stays set on the document's event object, so the next run reaches neither the
    // attribute nor the listener.
    d->Event->StopPropagation();
    p->RunImmediateEvent(u"click");
    EXPECT_TRUE(adapter.Calls.empty());
    d->SetScriptAdapter(nullptr);
}

TEST(HtEvents, ScriptCallbacksReceiveElementsAsObjects) {
    auto d = ParseDocument(u"<p>a</p><p>b</p>");
    test::TRecordingAdapter adapter;
    // The answer to every script call below; ScriptCompare hands it on as the order of the two
    // elements.
    adapter.Result = Variant(int32_t(-1));
    d->SetScriptAdapter(&adapter);
    auto* a = static_cast<TElement*>(d->GetNode(0));
    auto* b = static_cast<TElement*>(d->GetNode(1));
    rtl::TObject func;
    a->CallScriptFunction(&func);
    ASSERT_EQ(adapter.LastParams.size(), 1u);
    EXPECT_EQ(adapter.LastParams[0].VarType(), rtl::varObject);
    EXPECT_EQ(adapter.LastParams[0].AsObject(), a);
    EXPECT_EQ(a->ScriptCompare(&func, b), -1);
    ASSERT_EQ(adapter.LastParams.size(), 2u);
    EXPECT_EQ(adapter.LastParams[1].AsObject(), b);
    d->SetScriptAdapter(nullptr);
    // Setting null brings back a plain THtScriptAdapter, so the document still has an adapter to
    // call.
    EXPECT_EQ(d->ScriptAdapter()->ClassType(), &THtScriptAdapter::StaticClass());
}

TEST(HtEvents, ScriptsReachTheAdapterAndCompileAfterTheParse) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    auto* adapter = new test::TRecordingAdapter;
    d->SetScriptAdapter(adapter);
    // Must be set before Parse, which fetches the sources. An empty answer, as for none.js, leads
    // to no AddScript call at all.
    d->OnGetUrl = [](THtDocument*, const UString& Url, TElement*) { return Url == u"a.js" ? u"fetched()" : u""; };
    d->Parse(u"<script type=\"x\">inline()</script><script src=\"a.js\"></script><script src=\"none.js\"></script>",
             heUTF16, 0);
    // The second script has no type attribute, so nothing stands before its colon.
    EXPECT_EQ(adapter->Calls, (std::vector<UString>{u"AddScript x: inline()", u"AddScript : fetched()"}));
    d->SetScriptAdapter(nullptr);
    delete adapter;
}

// A form whose published methods the base adapter may call.
class TTestForm : public rtl::TComponent {
public:
    static const rtl::TClass& StaticClass() {
        static const rtl::TClass cls("TTestForm", &rtl::TComponent::StaticClass());
        return cls;
    }
    const rtl::TClass* ClassType() const override { return &StaticClass(); }
    TTestForm() : rtl::TComponent(nullptr) {}
    std::vector<rtl::TObject*> Clicked;
    int TwoCalls = 0;
};

// Describes two published methods to the run-time type information: ButtonClick with one parameter
// and TwoArgs with two. TwoArgs counts its calls, so a wrongly accepted call shows up.
void RegisterTestForm() {
    rtl::TClassTypeInfo& info = rtl::RegisterClassInfo(TTestForm::StaticClass());
    rtl::TMethodInfo one;
    one.Name = u"ButtonClick";
    one.Visibility = rtl::mvPublished;
    one.Params.push_back(rtl::TParamInfo{u"Sender", nullptr, {}});
    one.Invoker = [](rtl::TObject* self, std::span<Variant> args) {
        static_cast<TTestForm*>(self)->Clicked.push_back(args[0].AsObject());
        return Variant();
    };
    info.AddMethod(one);
    // The copy keeps the visibility and the Sender parameter; adding Other makes two.
    rtl::TMethodInfo two = one;
    two.Name = u"TwoArgs";
    two.Params.push_back(rtl::TParamInfo{u"Other", nullptr, {}});
    two.Invoker = [](rtl::TObject* self, std::span<Variant>) {
        ++static_cast<TTestForm*>(self)->TwoCalls;
        return Variant();
    };
    info.AddMethod(two);
}

TEST(HtEvents, FormScriptsCallOnlyPublishedOneObjectMethods) {
    RegisterTestForm();
    TTestForm form;
    vcl::TControl host(&form);
    auto d = ParseDocument(u"<p>x</p>");
    // The document knows the form only through this control, which was constructed with it.
    d->Control = &host;
    auto* p = static_cast<TElement*>(d->GetNode(0));
    THtScriptAdapter adapter;
    adapter.Run(p, u"click", u"Form.ButtonClick");
    ASSERT_EQ(form.Clicked.size(), 1u);
    EXPECT_EQ(form.Clicked[0], p);
    // Three scripts that must do nothing and not throw: no form prefix, a method with two
    // parameters, and an unknown name.
    adapter.Run(p, u"click", u"alert(1)");
    adapter.Run(p, u"click", u"form.TwoArgs");
    adapter.Run(p, u"click", u"form.Missing");
    EXPECT_EQ(form.Clicked.size(), 1u);
    EXPECT_EQ(form.TwoCalls, 0);
    d->Control = nullptr;
    rtl::UnregisterClassInfo(TTestForm::StaticClass());
}

}  // namespace
}  // namespace qmt
