// Documents that run their "passcript" blocks and event texts.
#include "htdefscriptadapter.h"
#include <gtest/gtest.h>
#include <memory>
#include "support/mouse_fixture.h"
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

// --- Mouse events reaching the scripts of a laid-out, painted document

class DocumentMouseScripts : public DocumentScripts {
protected:
    // Body holds a "passcript" block: the document's own adapter runs it.
    static std::unique_ptr<test::TMouseDocument> Show(const UString& Body) {
        return std::make_unique<test::TMouseDocument>(Body, u"margin:0;font-size:16px;line-height:20px", false);
    }
    static THtScriptParser* Script(const test::TMouseDocument& M) { return Adapter(M.D.get())->SP.get(); }
};

TEST_F(DocumentMouseScripts, ClickScriptsReadTheEventOfTheirClick) {
    auto m = Show(
        u"<script type=\"passcript\">x := -1;</script><div style=\"height:100px\"></div>"
        u"<div id=\"a\" onclick=\"x := event.ClientX; y := event.ClientY; py := event.PageY; b := event.Button; "
        u"t := event.Target;\"><span id=\"s\">text</span></div><div style=\"height:2000px\"></div>");
    ASSERT_TRUE(Script(*m));
    EXPECT_EQ(Script(*m)->GetVar(u"x"), Variant(-1));  // the main block ran at the first layout
    m->D->DocOffsetY = -100;                              // scrolled down by 100 pixels
    m->Click(7, 12);
    EXPECT_EQ(Script(*m)->GetVar(u"x"), Variant(7));
    EXPECT_EQ(Script(*m)->GetVar(u"y"), Variant(12));
    EXPECT_EQ(Script(*m)->GetVar(u"py"), Variant(112));
    EXPECT_EQ(Script(*m)->GetVar(u"b"), Variant(1));
    // The target is the innermost element clicked, not the one whose script runs.
    EXPECT_EQ(Script(*m)->GetObj(u"t"), m->E(u"s"));
    EXPECT_EQ(Script(*m)->GetObj(u"this"), m->E(u"a"));
}

TEST_F(DocumentMouseScripts, StopPropagationKeepsTheClickFromTheAncestors) {
    struct {
        const char16_t* Inner;
        bool OuterRuns;
    } cases[] = {
        {u"inner := 1;", true},
        {u"inner := 1; event.StopPropagation;", false},
        {u"inner := 1; event.stoppropagation();", false},
    };
    for (const auto& c : cases) {
        auto m = Show(UString(u"<script type=\"passcript\">inner := 0; outer := 0;</script>"
                              u"<div id=\"o\" onclick=\"outer := 1;\"><div id=\"i\" onclick=\"") +
                      c.Inner + u"\">x</div></div>");
        m->Click(5, 5);
        EXPECT_EQ(Script(*m)->GetVar(u"inner"), Variant(1)) << rtl::Utf16ToUtf8(c.Inner);
        EXPECT_EQ(Script(*m)->GetVar(u"outer"), Variant(c.OuterRuns ? 1 : 0)) << rtl::Utf16ToUtf8(c.Inner);
        // The next input starts unstopped.
        m->Click(5, 5);
        EXPECT_EQ(Script(*m)->GetVar(u"outer"), Variant(c.OuterRuns ? 1 : 0)) << rtl::Utf16ToUtf8(c.Inner);
    }
}

TEST_F(DocumentMouseScripts, ListenersSeeTheEventToo) {
    auto m = Show(u"<script type=\"passcript\">y := 0;</script><div id=\"a\">x</div>");
    THtScriptParser* sp = Script(*m);
    m->E(u"a")->AddEventListener(u"click", sp->CreateAnonymousFunction(u"y := event.ClientY;", true, UString()));
    m->Click(3, 14);
    EXPECT_EQ(sp->GetVar(u"y"), Variant(14));
}

TEST_F(DocumentMouseScripts, DropScriptsSeeTheDraggedElement) {
    auto m = Show(
        u"<script type=\"passcript\">after := 1;</script>"
        u"<div id=\"d\" draggable=\"true\" ondragstart=\"during := dragged;\" style=\"height:100px\">drag</div>"
        u"<div id=\"t\" ondrop=\"got := dragged; at := event.Target;\" style=\"height:100px\">target</div>"
        u"<div id=\"p\" onclick=\"after := dragged;\">p</div>");
    m->Press(10, 50);
    m->Move(10, 150, {rtl::ssLeft});
    EXPECT_EQ(Script(*m)->GetObj(u"during"), m->E(u"d"));
    m->Release(10, 150);
    EXPECT_EQ(Script(*m)->GetObj(u"got"), m->E(u"d"));
    EXPECT_EQ(Script(*m)->GetObj(u"at"), m->E(u"t"));
    EXPECT_EQ(m->D->DragElement, nullptr);
    // Once the drop is over nothing is dragged.
    m->Click(5, 205);
    EXPECT_NE(Script(*m)->GetVar(u"after"), Variant(1));
    EXPECT_EQ(Script(*m)->GetObj(u"after"), nullptr);
}

TEST_F(DocumentMouseScripts, ClickScriptsReadAndWriteTheirElement) {
    auto m = Show(
        u"<script type=\"passcript\">t := '';</script>"
        u"<div id=\"a\" title=\"old\" onclick=\"this.SetAttribute('k', 'v'); t := this.Tag; i := this.Id; "
        u"g := this.GetAttribute('title'); h := this.HasAttribute('k'); n := this.HasAttribute('none'); "
        u"c := this.Count; f := this.GetNode(1).Tag; p := this.Parent.Tag; s := this.InnerText; "
        u"d := this.Style.Display;\">x<b>y</b></div>");
    m->Click(5, 5);
    THtScriptParser* sp = Script(*m);
    EXPECT_EQ(m->E(u"a")->GetAttribute(u"k"), u"v");
    EXPECT_EQ(sp->GetVar(u"t"), Variant(u"div"));
    EXPECT_EQ(sp->GetVar(u"i"), Variant(u"a"));
    EXPECT_EQ(sp->GetVar(u"g"), Variant(u"old"));
    EXPECT_EQ(sp->GetVar(u"h"), Variant(true));
    EXPECT_EQ(sp->GetVar(u"n"), Variant(false));
    EXPECT_EQ(sp->GetVar(u"c"), Variant(2));
    EXPECT_EQ(sp->GetVar(u"f"), Variant(u"b"));
    EXPECT_EQ(sp->GetVar(u"p"), Variant(u"body"));
    EXPECT_EQ(sp->GetVar(u"s").AsString(), m->E(u"a")->InnerText());
    EXPECT_EQ(sp->GetVar(u"d"), Variant(int32_t(dsBlock)));
}

TEST_F(DocumentMouseScripts, ClickScriptsFindAndChangeElementsOfTheDocument) {
    auto m = Show(
        u"<script type=\"passcript\">h := '';</script>"
        u"<p id=\"x\" k=\"1\"><i>old</i></p><p id=\"y\" k=\"1\">needle</p><style>p {margin:0}</style>"
        u"<div id=\"a\" onclick=\"h := document.GetElementbyId('x').InnerHTML; "
        u"o := document.GetElementbyId('y').OuterHTML; document.GetElementbyId('x').InnerHTML := '<b>new</b>'; "
        u"l := $('#nothing'); document.GetElementsbyAttr('k', '1', l); n := l.Count; last := l[1].Id; "
        u"pos := 1; e := document.FindText('needle', pos, document, true, false); fp := pos; "
        u"document.Refresh;\">click</div>");
    m->Click(5, 45);
    THtScriptParser* sp = Script(*m);
    EXPECT_EQ(sp->GetVar(u"h"), Variant(u"<i>old</i>"));
    EXPECT_EQ(sp->GetVar(u"o").AsString(), u"<p id=\"y\" k=\"1\">needle</p>");
    EXPECT_EQ(m->E(u"x")->InnerHTML(), u"<b>new</b>");
    EXPECT_EQ(sp->GetVar(u"n"), Variant(2));
    EXPECT_EQ(sp->GetVar(u"last"), Variant(u"y"));
    ASSERT_TRUE(sp->GetObj(u"e"));
    EXPECT_EQ(static_cast<THtNode*>(dynamic_cast<THtNode*>(sp->GetObj(u"e")))->Parent(), m->E(u"y"));
    EXPECT_EQ(sp->GetVar(u"fp"), Variant(1));
}

TEST_F(DocumentMouseScripts, ClickScriptsMayReplaceTheirOwnElement) {
    auto m = Show(
        u"<script type=\"passcript\">outer := 0;</script><div id=\"o\" onclick=\"outer := 1;\">"
        u"<div id=\"i\" onclick=\"this.OuterHTML := '<p id=z>z</p>';\">x</div></div>");
    m->Click(5, 5);
    EXPECT_FALSE(m->E(u"i"));
    ASSERT_TRUE(m->E(u"z"));
    EXPECT_EQ(m->E(u"z")->Parent(), m->E(u"o"));
    EXPECT_EQ(Script(*m)->GetVar(u"outer"), Variant(1));
    m->Paint();
}

TEST_F(DocumentMouseScripts, FoundNodesGoOnlyIntoQueryResults) {
    auto m = Show(u"<p id=\"x\" k=\"1\">x</p>");
    const Variant into[] = {Variant(u"k"), Variant(u"1"), Variant()};
    std::vector<Variant> args(std::begin(into), std::end(into));
    args[2] = Variant(static_cast<rtl::TObject*>(m->D->Body()->ChildNodeList()));
    const rtl::TMethodInfo* f = rtl::FindMethod(m->D->ClassType(), u"GetElementsbyAttr", args);
    ASSERT_TRUE(f);
    EXPECT_THROW(f->Invoke(m->D.get(), args), rtl::EInvocationError);
    EXPECT_EQ(m->D->Body()->Count(), 1);
}

TEST_F(DocumentMouseScripts, UnregisteredMembersStayUnreachable) {
    auto m = Show(u"<script type=\"passcript\">r := 0;</script><div id=\"a\" onclick=\"this.AddNode(this); r := 1;\">x</div>");
    try {
        m->Click(5, 5);
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.Message().starts_with(u"Method AddNode not found in class TElement")) << e.what();
    }
    EXPECT_EQ(Script(*m)->GetVar(u"r"), Variant(0));
}

TEST_F(DocumentMouseScripts, ClickScriptsEditAndSortTables) {
    auto m = Show(
        u"<script type=\"passcript\">c := 0;</script>"
        u"<div id=\"a\" onclick=\"t := document.GetElementbyId('t'); t.Sort(0, true); t.InsertRow(0, 'new'); "
        u"t.DeleteCol(1); c := t.ColCount; r := t.RowCount; t.SortColumn := 0; s := t.SortColumn;\">click</div>"
        u"<table id=t><tr><td>b<td>2<tr><td>a<td>1</table>");
    m->Click(5, 5);
    THtScriptParser* sp = Script(*m);
    EXPECT_EQ(sp->GetVar(u"c"), Variant(1));
    EXPECT_EQ(sp->GetVar(u"r"), Variant(3));
    EXPECT_EQ(sp->GetVar(u"s"), Variant(0));
    // Sorted again by the same column: the other way round.
    const UString html = m->E(u"t")->OuterHTML();
    EXPECT_LT(html.find(u"b<"), html.find(u"a<"));
    EXPECT_EQ(html.find(u">2<"), UString::npos);
}

TEST_F(DocumentMouseScripts, ScriptsKnowTheMouseEventClass) {
    THtScriptParser p(u"e := THtMouseEvent.Create; x := e.ClientX; e.Free;");
    p.SetPermissions(THtScriptPermissions{spCreateObjects});
    p.Run();
    EXPECT_EQ(p.GetVar(u"x"), Variant(0));
}

}  // namespace
}  // namespace qmt
