// Component text read into registered component classes.
#include "vcl/reader.h"
#include <gtest/gtest.h>
#include <memory>
#include "rtl/stringlist.h"
#include "rtl/typinfo.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

using namespace qmt;
using namespace qmt::vcl;
using rtl::UString;

namespace {

// A control with a string list, a float and an enumeration to read into.
class TListHolder : public TWinControl {
    QMT_DECLARE_CLASS(TListHolder)
public:
    explicit TListHolder(rtl::TComponent* AOwner) : TWinControl(AOwner) {}
    rtl::TStringList* Items() const { return FItems.get(); }
    double Ratio = 0;
    rtl::TMouseButton Button = rtl::mbLeft;

private:
    std::unique_ptr<rtl::TStringList> FItems = std::make_unique<rtl::TStringList>();
};
QMT_IMPLEMENT_CLASS(TListHolder, TWinControl)

// A component class that is no control.
class TPlainComponent : public rtl::TComponent {
    QMT_DECLARE_CLASS(TPlainComponent)
public:
    explicit TPlainComponent(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}
};
QMT_IMPLEMENT_CLASS(TPlainComponent, rtl::TComponent)

struct ReaderTest : ::testing::Test {
    static void SetUpTestSuite() {
        RegisterComponentClasses();
        rtl::RegisterClassType<TListHolder>()
            .Public()
            .Constructor<rtl::TComponent*>("Create", {"AOwner"})
            .Published()
            .Property("Items", &TListHolder::Items)
            .Property("Ratio", &TListHolder::Ratio, &TListHolder::Ratio)
            .Property("Button", &TListHolder::Button, &TListHolder::Button);
        rtl::RegisterClassType<TPlainComponent>().Public().Constructor<rtl::TComponent*>("Create", {"AOwner"});
    }
    TForm Form{nullptr};
};

TEST_F(ReaderTest, ReadsNestedObjectsDottedPropertiesAndStrings) {
    const UString text =
        u"object Panel1: TPanel\r\n"
        u"  Left = 8\n  Top = -4\n  Width = 200\n"
        u"  Caption = 'It''s '#65 +\n    'nd more'\n"
        u"  Font.Name = 'Arial'\n  Font.Height = -13\n  Visible = False\n"
        u"  object Button1: TButton\n    Caption = 'OK'\n    Tag = 7\n  end\n"
        u"  object List1: TListHolder\n    Ratio = 1.5\n    Button = mbRight\n"
        u"    Items.Strings = (\n      'one'\n      'two')\n  end\n"
        u"end\n";
    rtl::TComponent* c = ReadComponentText(text, nullptr, &Form, &TControl::StaticClass());
    auto* panel = dynamic_cast<TPanel*>(c);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Owner(), &Form);
    EXPECT_EQ(panel->Name(), u"Panel1");
    EXPECT_EQ(panel->Left(), 8);
    EXPECT_EQ(panel->Top(), -4);
    EXPECT_EQ(panel->Width(), 200);
    EXPECT_EQ(panel->Caption(), u"It's And more");
    EXPECT_EQ(panel->Font()->Name(), u"Arial");
    EXPECT_EQ(panel->Font()->Height(), -13);
    EXPECT_FALSE(panel->Visible());
    auto* button = dynamic_cast<TButton*>(panel->FindComponent(u"button1"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Parent(), panel);
    EXPECT_EQ(button->Caption(), u"OK");
    EXPECT_EQ(button->Tag, 7);
    auto* list = dynamic_cast<TListHolder*>(panel->FindComponent(u"List1"));
    ASSERT_NE(list, nullptr);
    EXPECT_DOUBLE_EQ(list->Ratio, 1.5);
    EXPECT_EQ(list->Button, rtl::mbRight);
    EXPECT_EQ(list->Items()->GetCount(), 2);
    EXPECT_EQ(list->Items()->Get(1), u"two");
}

TEST_F(ReaderTest, ReadsIntoAGivenRootOfTheTextsClass) {
    TButton button(nullptr);
    EXPECT_EQ(ReadComponentText(u"object B: TButton Caption = 'Go' end", &button, nullptr), &button);
    EXPECT_EQ(button.Caption(), u"Go");
    EXPECT_THROW(ReadComponentText(u"object P: TPanel end", &button, nullptr), rtl::EReadError);
}

UString Nested(int Depth) {
    UString s;
    for (int i = 0; i < Depth; ++i) s += u"object TPanel ";
    for (int i = 0; i < Depth; ++i) s += u"end ";
    return s;
}

TEST_F(ReaderTest, BadTextRaisesAndLeavesNoComponentBehind) {
    const UString tooLong = u"object TPanel Caption = '" + UString(MaxComponentTextLength, u'x') + u"' end";
    const UString cases[] = {
        u"object P: TPanel Left = 1",                          // no end
        u"object P: TPanel Nothing = 1 end",                   // unknown property
        u"object P: TPanel Left = 'x' end",                    // does not convert
        u"object P: TPanel object Q: TNoSuchClass end end",    // unknown class
        u"object P: TPanel Caption = 'open\n end",             // unterminated string
        u"object P: TPanel Caption = #99999999 end",           // bad character code
        u"object P: TPanel Left = {00FF} end",                 // binary data
        u"object P: TPanel Font.Nothing.Name = 'A' end",       // unknown sub-object
        u"object P: TPanel Caption.Strings = ('a') end",       // a list for a text
        u"object P: TPanel object B: TButton end object B: TButton end end",  // duplicate name
        u"object P: TPanel end trailing",
        u"object C: TPlainComponent end",                      // no control
        Nested(MaxComponentDepth + 1),
        tooLong,
    };
    for (const UString& text : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(text.substr(0, 60)));
        EXPECT_THROW(ReadComponentText(text, nullptr, &Form, &TControl::StaticClass()), rtl::EReadError);
        EXPECT_EQ(Form.ComponentCount(), 0);
    }
    rtl::TComponent* deep = ReadComponentText(Nested(MaxComponentDepth), nullptr, &Form, &TControl::StaticClass());
    EXPECT_NE(deep, nullptr);
}

TEST_F(ReaderTest, CreateComponentNeedsTheClassesOwnConstructor) {
    // A registered class without a constructor of its own is not made as its parent.
    EXPECT_EQ(CreateComponent(&TWinControl::StaticClass(), &Form), nullptr);
    EXPECT_EQ(CreateComponent(&rtl::TStringList::StaticClass(), &Form), nullptr);
    EXPECT_EQ(CreateComponent(nullptr, &Form), nullptr);
    rtl::TComponent* b = CreateComponent(rtl::GetClass(u"tbutton"), &Form);
    ASSERT_NE(dynamic_cast<TButton*>(b), nullptr);
    EXPECT_EQ(b->Owner(), &Form);
    EXPECT_EQ(dynamic_cast<TButton*>(b)->Width(), 75);
}

}  // namespace
