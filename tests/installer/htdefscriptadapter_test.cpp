// Documents that run their "passcript" blocks and event texts.
#include "htdefscriptadapter.h"
#include <gtest/gtest.h>
#include <memory>
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/controls.h"

namespace qmt {

// A host form whose public methods the page's event texts call.
class TAdapterTestForm : public rtl::TComponent {
    QMT_DECLARE_CLASS(TAdapterTestForm)
public:
    TAdapterTestForm() : rtl::TComponent(nullptr) {}
    void CloseForm() { Closed = true; }
    bool Closed = false;
};
QMT_IMPLEMENT_CLASS(TAdapterTestForm, rtl::TComponent)

namespace {

using rtl::UString;
using rtl::Variant;

class DocumentScripts : public ::testing::Test {
protected:
    void SetUp() override { htdefscriptadapter_Initialization(); }
    void TearDown() override { HtGlobal()->SetScriptAdapterClass(&THtScriptAdapter::StaticClass()); }

    std::unique_ptr<THtDocument> Load(const UString& Html) {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        d->Parse(Html, heUTF16, 0);
        return d;
    }
    static THtDefScriptAdapter* Adapter(THtDocument* D) { return static_cast<THtDefScriptAdapter*>(D->ScriptAdapter()); }
    static TElement* ById(THtDocument* D, const UString& Id) { return static_cast<TElement*>(D->NodebyNameAttr(u"p", u"id", Id)); }
};

TEST_F(DocumentScripts, BlockTypesDecideWhetherEventTextsRun) {
    struct {
        const char16_t* Html;
        bool Runs;
    } cases[] = {
        {u"<script type=\"TEXT/PASSCRIPT\">n := 0;</script><p id=\"p\" onclick=\"n := 7;\">x</p>", true},
        // An empty block still makes the event texts script.
        {u"<script type=\"passcript\"></script><p id=\"p\" onclick=\"n := 7;\">x</p>", true},
        {u"<script type=\"text/javascript\">n := 0;</script><p id=\"p\" onclick=\"n := 7;\">x</p>", false},
        {u"<script>n := 0;</script><p id=\"p\" onclick=\"n := 7;\">x</p>", false},
    };
    for (const auto& c : cases) {
        auto d = Load(c.Html);
        THtDefScriptAdapter* a = Adapter(d.get());
        ASSERT_EQ(a->ClassType(), &THtDefScriptAdapter::StaticClass());
        EXPECT_EQ(a->FHasScript, c.Runs) << rtl::Utf16ToUtf8(c.Html);
        a->OnLoad(d.get());
        ById(d.get(), u"p")->RunImmediateEvent(u"click");
        EXPECT_EQ(a->SP && a->SP->GetVar(u"n") == Variant(7), c.Runs) << rtl::Utf16ToUtf8(c.Html);
    }
}

TEST_F(DocumentScripts, BlocksJoinInOrderAndSeeTheirElements) {
    auto d = Load(
        u"<script type=\"passcript\">s := 'a';</script><p id=\"p\" onclick=\"s := s + 'p';\">x</p>"
        u"<script type=\"passcript\">s := s + 'b';</script>");
    THtDefScriptAdapter* a = Adapter(d.get());
    a->OnLoad(d.get());
    EXPECT_EQ(a->SP->GetVar(u"s"), Variant(UString(u"ab")));
    rtl::TObject later;
    a->RegisterObject(u"later", &later);
    ById(d.get(), u"p")->RunImmediateEvent(u"click");
    EXPECT_EQ(a->SP->GetVar(u"s"), Variant(UString(u"abp")));
    EXPECT_EQ(a->SP->GetObj(u"later"), &later);
    EXPECT_EQ(a->SP->GetObj(u"this"), ById(d.get(), u"p"));
    EXPECT_EQ(a->SP->GetObj(u"document"), d.get());
}

TEST_F(DocumentScripts, EventTextsCallTheFormOfTheDocumentsControl) {
    static const bool registered = [] {
        rtl::RegisterClassType<TAdapterTestForm>().Public().Method("CloseForm", &TAdapterTestForm::CloseForm);
        return true;
    }();
    (void)registered;
    TAdapterTestForm form;
    vcl::TControl* viewer = new vcl::TControl(&form);  // the form owns it
    auto d = Load(u"<script type=\"passcript\"></script><p id=\"p\" onclick=\"form.closeform()\">x</p>");
    d->Control = viewer;
    ById(d.get(), u"p")->RunImmediateEvent(u"click");
    EXPECT_TRUE(form.Closed);
    d->Control = nullptr;
}

TEST_F(DocumentScripts, DocumentScriptsReachNoFiles) {
    auto d = Load(u"<script type=\"passcript\">DeleteFile('f');</script>");
    try {
        Adapter(d.get())->OnLoad(d.get());
        ADD_FAILURE() << "ran";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"DeleteFile is not allowed in this script at line 1");
    }
}

TEST_F(DocumentScripts, ScriptsMakeDocumentsOnTheCanvasClassTheyName) {
    struct {
        const char16_t* Script;
        const THtCanvasClass* Canvas;  // nil: the error below
    } cases[] = {
        {u"d := THtDocument.Create(TTestCanvas);", &test::TTestCanvas::StaticClass()},
        {u"d := THtDocument.Create;", HtDefaultCanvasClass},
        {u"d := THtDocument.Create(nil);", HtDefaultCanvasClass},
        {u"d := THtDocument.Create(TStringList);", nullptr},
    };
    for (const auto& c : cases) {
        THtScriptParser p(c.Script);
        p.SetPermissions(THtScriptPermissions{spCreateObjects});
        p.RegisterClass(u"", nullptr, &test::TTestCanvas::StaticClass());
        try {
            p.Run();
            auto* d = dynamic_cast<THtDocument*>(p.GetObj(u"d"));
            ASSERT_TRUE(d) << rtl::Utf16ToUtf8(c.Script);
            EXPECT_EQ(d->CanvasClass(), c.Canvas) << rtl::Utf16ToUtf8(c.Script);
        } catch (const rtl::Exception& e) {
            EXPECT_FALSE(c.Canvas) << rtl::Utf16ToUtf8(c.Script);
            EXPECT_TRUE(e.Message().starts_with(u"Invalid class typecast")) << e.what();
        }
    }
}

}  // namespace
}  // namespace qmt
