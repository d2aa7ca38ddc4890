// Scripts on host objects: members reached by name through the registered
// methods and the type information, calls on registered class names, for-in
// over host lists, and what a run may construct and free.
#include <gtest/gtest.h>
#include <memory>
#include "htscriptparse.h"
#include "rtl/component.h"
#include "rtl/stringlist.h"
#include "support/ustring_printer.h"

namespace qmt {

using namespace qmt::rtl;

// The script sees the two fields registered for this record, X and Y, so p.Z ends in a "Method Z
// not found" error.
struct TPagePos {
    int32_t X = 0;
    int32_t Y = 0;
};
QMT_RECORD_TYPE(TPagePos)

class TTestItem;

// The host object most scripts here act on. It records what reached it: Page counts the calls of
// NextPage and Adopt, LastPut names the last Put or Press, and Live counts the instances in
// existence.
class TTestForm : public TComponent {
    QMT_DECLARE_CLASS(TTestForm)
public:
    explicit TTestForm(TComponent* AOwner) : TComponent(AOwner) { ++Live; }
    ~TTestForm() override { --Live; }
    void NextPage() { ++Page; }
    // Both PutInt and PutObject are registered under the script name Put, so the text left in
    // LastPut tells which overload the call chose.
    void PutInt(int32_t) { LastPut = u"integer"; }
    void PutObject(TObject*) { LastPut = u"object"; }
    // The argument is ignored and the call is counted in Page, so a Page of 0 after a script
    // called Adopt means the call was refused before it got here.
    void Adopt(TTestItem*) { ++Page; }
    // Writes the bits of the set as a decimal number: elements 0 and 2 give 1 + 4, so "5".
    void Press(TShiftState Shift) { LastPut = IntToStr(int32_t(Shift.Bits())); }
    bool Busy() const { return Page > 0; }
    TTestForm* Self() { return this; }
    UString Caption() const { return FCaption; }
    void SetCaption(const UString& Value) { FCaption = Value; }
    int32_t Count() const { return Page; }
    int32_t Total() const { return FTotal; }
    void SetTotal(int32_t Value) { FTotal = Value; }
    // Pos and Where return the same field by value. Pos is registered as a property and Where as a
    // method, so records reach a script by both routes.
    TPagePos Pos() const { return FPos; }
    TPagePos Where() const { return FPos; }

    // Shared by all instances and by all tests of the process, so tests compare it with a value
    // taken at their start and not with zero.
    static inline int32_t Live = 0;
    int32_t Page = 0;
    UString LastPut;
    UString FCaption;
    int32_t FTotal = 0;
    TPagePos FPos;
};
QMT_IMPLEMENT_CLASS(TTestForm, TComponent)

class TTestItem : public TObject {
    QMT_DECLARE_CLASS(TTestItem)
public:
    TTestItem() = default;
    explicit TTestItem(const UString& AText) : FText(AText) {}
    // The prefix keeps this result apart from the stored text and from the Text of TOtherItem, so
    // a test can see which class answered.
    UString Text() const { return u"item " + FText; }
    UString Shout(const UString& S) const { return UpperCase(S) + u"!"; }
    // Registered as a class method, so a script calls it on the class name with an array, without
    // an instance.
    static int32_t Sum(std::vector<int32_t> Values) {
        int32_t r = 0;
        for (int32_t v : Values) r += v;
        return r;
    }
    UString GetName() const { return FText; }
    void SetName(const UString& Value) { FText = Value; }
    // Index 2 is the one slot with storage. Another index reads as "#" and its number, as in "#1",
    // and SetItem ignores writes to it.
    UString GetItem(int32_t I) const { return I == 2 ? FItem : u"#" + IntToStr(I); }
    void SetItem(int32_t I, const UString& V) {
        if (I == 2) FItem = V;
    }
    UString FText;
    UString FItem;
};
QMT_IMPLEMENT_CLASS(TTestItem, TObject)

class TOtherItem : public TObject {
    QMT_DECLARE_CLASS(TOtherItem)
public:
    // A plain field with the same script name as the Text property of TTestItem. The two classes
    // share no base but TObject, so a script must look the name up by the class of the object it
    // holds.
    UString Text = u"other";
};
QMT_IMPLEMENT_CLASS(TOtherItem, TObject)

class TTestButton : public TComponent {
    QMT_DECLARE_CLASS(TTestButton)
public:
    TTestButton() : TComponent(nullptr) {}
    // The handler is tested first because a button starts with none, and a script can clear it
    // again by assigning nil. The button passes itself as Sender.
    void Click() {
        if (OnClick) OnClick(this);
    }
    TNotifyEvent OnClick;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown;
    TMouseWheelEvent OnMouseWheel;
};
QMT_IMPLEMENT_CLASS(TTestButton, TComponent)

namespace {

// Describes the test classes to the type information once per process. Tests call it at their
// start in whatever order they run; later calls return at the flag, so no member is registered
// twice.
void RegisterTestTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterRecordType<TPagePos>().Field("X", &TPagePos::X).Field("Y", &TPagePos::Y);
    // Count and Pos get a getter and no setter, which makes them read-only for scripts. Put is
    // registered twice, with an integer and with an object parameter, to form an overload.
    RegisterClassType<TTestForm>()
        .Published()
        .Property("Caption", &TTestForm::Caption, &TTestForm::SetCaption)
        .Public()
        .Property("Count", &TTestForm::Count)
        .Property("Total", &TTestForm::Total, &TTestForm::SetTotal)
        .Property("Pos", &TTestForm::Pos)
        .Method("NextPage", &TTestForm::NextPage)
        .Method("Where", &TTestForm::Where)
        .Method("Put", &TTestForm::PutInt, {"Value"})
        .Method("Put", &TTestForm::PutObject, {"Value"})
        .Method("Adopt", &TTestForm::Adopt, {"AItem"})
        .Method("Press", &TTestForm::Press, {"Shift"})
        .Method("Busy", &TTestForm::Busy)
        .Method("Self", &TTestForm::Self)
        .Constructor<TComponent*>("Create", {"AOwner"});
    // The constructor described here takes a text. The default constructor is not described, so a
    // parameterless Create has to be registered with the parser by hand.
    RegisterClassType<TTestItem>()
        .Public()
        .Property("Text", &TTestItem::Text)
        .Method("Shout", &TTestItem::Shout, {"S"})
        .ClassMethod("Sum", &TTestItem::Sum, {"Values"})
        .Constructor<UString>("Create", {"AText"});
    RegisterClassType<TOtherItem>().Public().Field("Text", &TOtherItem::Text);
    // An event needs no accessor functions: the same member pointer serves for reading and for
    // writing the property.
    RegisterClassType<TTestButton>()
        .Published()
        .Property("OnClick", &TTestButton::OnClick, &TTestButton::OnClick)
        .Property("OnKeyPress", &TTestButton::OnKeyPress, &TTestButton::OnKeyPress)
        .Property("OnMouseDown", &TTestButton::OnMouseDown, &TTestButton::OnMouseDown)
        .Property("OnMouseWheel", &TTestButton::OnMouseWheel, &TTestButton::OnMouseWheel);
}

// A form and a parser that knows it as "form". Form is declared before P, so it is built first and
// destroyed last, and the parser does not outlive the object its script refers to.
struct TFormScript {
    explicit TFormScript(const UString& Text) : P(Text) {
        RegisterTestTypes();
        P.SetObj(u"form", &Form);
    }
    // Runs the script and turns the outcome into text, so that success and failure fit into one
    // expected column. Exceptions not derived from Exception still pass through to the test.
    UString Error() {
        try {
            P.Run();
        } catch (const Exception& e) {
            return e.Message();
        }
        return u"(no error)";
    }
    TTestForm Form{nullptr};
    THtScriptParser P;
};

TEST(ScriptBridge, MembersOfHostObjectsByName) {
    // The rows also fix the counting: s[2] of 'abc' is "b", so strings count from 1, while a[1] of
    // [5, 6, 7] is 6, so arrays count from 0. Total goes 4, then 4 + 3 = 7, then 7 * 2 = 14. Free
    // on the number 0 does nothing.
    struct TCase {
        const char16_t* Body;
        const char16_t* Var;
        Variant Expected;
    } cases[] = {
        {u"form.nextpage(); FORM.NEXTPAGE(); r := form.Count;", u"r", Variant(2)},
        {u"form.Caption := 'Hi'; r := form.caption;", u"r", Variant(UString(u"Hi"))},
        {u"form.Put(1); r := 1;", u"r", Variant(1)},
        {u"form.Total := 4; form.Total += 3; form.Total *= 2; r := form.Total;", u"r", Variant(14)},
        {u"form.Caption := 'a'; form.Caption += 'b'; r := form.Caption;", u"r", Variant(UString(u"ab"))},
        {u"p := form.Pos; r := p.X + p.Y;", u"r", Variant(7)},
        {u"s := 'abc'; r := s[2];", u"r", Variant(UString(u"b"))},
        {u"a := [5, 6, 7]; r := a[1];", u"r", Variant(6)},
        {u"x := 0; x.free; r := 1;", u"r", Variant(1)},
    };
    for (const TCase& c : cases) {
        TFormScript s(UString(u"begin ") + c.Body + u" end");
        // Set before the run because the script copies the record while it runs; p.X + p.Y is then
        // 3 + 4 = 7.
        s.Form.FPos = {3, 4};
        s.P.Run();
        EXPECT_EQ(s.P.GetVar(c.Var), c.Expected) << Utf16ToUtf8(c.Body);
    }
}

TEST(ScriptBridge, OverloadFollowsTheArgument) {
    TFormScript s(u"begin form.Put(form); a := 1; end");
    s.P.Run();
    EXPECT_EQ(s.Form.LastPut, u"object");
    // A second script with its own form, so the "integer" found below cannot be left over from the
    // first call.
    TFormScript t(u"begin form.Put(7); end");
    t.P.Run();
    EXPECT_EQ(t.Form.LastPut, u"integer");
}

TEST(ScriptBridge, PreparedMethodsTakeTheShortcutTheirSignatureAllows) {
    RegisterTestTypes();
    // Pairs a method with the shortcut expected for its signature. A record result (Where), an
    // overloaded name (Put) and a constructor (Create) have none and give smNone.
    struct TCase {
        const TClass* Cls;
        const char16_t* Name;
        THtSimpleParam Expected;
    } cases[] = {
        {&TTestForm::StaticClass(), u"NextPage", smProc},   {&TTestForm::StaticClass(), u"Busy", smBoolean},
        {&TTestForm::StaticClass(), u"Self", smObject},     {&TTestItem::StaticClass(), u"Shout", smStringString},
        {&TTestForm::StaticClass(), u"Put", smNone},        {&TTestForm::StaticClass(), u"Where", smNone},
        {&TTestForm::StaticClass(), u"Create", smNone},
    };
    for (const TCase& c : cases) {
        // GetMethods returns the overloads of a name, and the first one is prepared. For Put that
        // is one of two entries.
        const THtRTTIMethod m(GetMethods(c.Cls, c.Name)[0]);
        EXPECT_EQ(m.SimpleCallerResult, c.Expected) << Utf16ToUtf8(c.Name);
    }
    // A constructor is called on the class and not on an instance, so it has to be marked static
    // as well.
    const THtRTTIMethod create(GetMethods(&TTestForm::StaticClass(), u"Create")[0]);
    EXPECT_TRUE(create.IsConstructor && create.IsStatic);
    EXPECT_EQ(create.ParamCount, 1);
}

TEST(ScriptBridge, PreparedMethodsCallAndCheckTheirArguments) {
    // Page shows whether the host method ran. A wrong class or a wrong argument count is reported
    // before the call and leaves 0, while nil is accepted for an object parameter, so Adopt runs
    // and leaves 1.
    struct TCase {
        const char16_t* Body;
        const char16_t* Error;
        int32_t Page;
    } cases[] = {
        {u"r := form.Busy; form.NextPage; r2 := form.Self.Busy; b := form.Busy;", u"(no error)", 1},
        {u"form.Adopt(form);", u"Cannot cast TTestForm to TTestItem when calling Adopt at line 0", 0},
        {u"form.Adopt(nil);", u"(no error)", 1},
        {u"form.NextPage(1);",
         u"Parameter count mismatch for function NextPage\r\nprocedure NextPage at line 0", 0},
    };
    for (const TCase& c : cases) {
        TFormScript s(UString(u"begin ") + c.Body + u" end");
        EXPECT_EQ(s.Error(), c.Error) << Utf16ToUtf8(c.Body);
        EXPECT_EQ(s.Form.Page, c.Page) << Utf16ToUtf8(c.Body);
    }
    // Busy is read on both sides of NextPage, so r is false and b is true. In the set, 34 and 31
    // gives 2, so elements 0 and 34 set the bits 1 and 4, which add up to 5.
    TFormScript s(u"begin r := form.Busy; form.NextPage; b := form.Self.Busy; form.Press([0, 34]); end");
    s.P.Run();
    EXPECT_EQ(s.P.GetVar(u"r"), Variant(false));
    EXPECT_EQ(s.P.GetVar(u"b"), Variant(true));
    EXPECT_EQ(s.Form.LastPut, u"5");  // set elements by their bit (element and 31)
}

TEST(ScriptBridge, OneCompiledCallFollowsTheOverloadOfEachArgument) {
    // The main block is empty and x has no type, so the overload can't be settled when the script
    // is compiled. It depends on the value each RunFunction passes.
    TFormScript s(u"procedure put(x); begin form.Put(x); end; begin end");
    s.P.Run();
    s.P.RunFunction(u"put", {Variant(1)});
    EXPECT_EQ(s.Form.LastPut, u"integer");
    s.P.RunFunction(u"put", {Variant(static_cast<TObject*>(&s.Form))});
    EXPECT_EQ(s.Form.LastPut, u"object");
    // Going back to an integer after the object checks that the choice made for the previous call
    // is not kept for the next one.
    s.P.RunFunction(u"put", {Variant(2)});
    EXPECT_EQ(s.Form.LastPut, u"integer");
}

TEST(ScriptBridge, RecordWrapperKeepsItsCopy) {
    TFormScript s(u"begin p := form.Where(); q := form.Pos; end");
    s.Form.FPos = {1, 2};
    s.P.Run();
    // Changed after the script took its records. The values read below are still 1 and 2, so p and
    // q hold copies and no reference to the form's field.
    s.Form.FPos = {9, 9};
    EXPECT_EQ(s.P.Evaluate(u"p.X"), Variant(1));
    EXPECT_EQ(s.P.Evaluate(u"q.Y"), Variant(2));
    TFormScript t(u"begin p := form.Pos; r := p.Z; end");
    EXPECT_EQ(t.Error(), u"Method Z not found in class TPagePos at line 0");
}

TEST(ScriptBridge, MemberErrors) {
    struct TCase {
        const char16_t* Body;
        const char16_t* Error;
    } cases[] = {
        {u"r := form.Nope;", u"Method Nope not found in class TTestForm at line 0"},
        {u"form.Count := 3;", u"Property 'Count' not found or is read-only at line 0"},
        {u"x := 5; r := x.Caption;", u"Object instance expected. Method: Caption at line 0"},
        {u"x := 'abc'; x.Caption := 1;", u"Object instance expected. Method: Caption at line 0"},
        {u"s := 'abc'; r := s.Nope;", u"No type info for helper at line 0"},
        {u"s := 'abc'; r := s[4];", u"Index 4 out of bounds at line 0"},
        {u"scripter.Free;", u"THtScriptParser.Free is not allowed in this script at line 0"},
        {u"c := TStringList; c.Free;", u"TScriptClass.Free is not allowed in this script at line 0"},
    };
    for (const TCase& c : cases) {
        TFormScript s(UString(u"begin ") + c.Body + u" end");
        EXPECT_EQ(s.Error(), c.Error) << Utf16ToUtf8(c.Body);
    }
}

TEST(ScriptBridge, OneCompiledMemberServesTwoClasses) {
    RegisterTestTypes();
    // The parameter has no type, so item.text is compiled once without knowing the class and must
    // be resolved for the object that arrives.
    THtScriptParser p(u"function t(item): string; begin result := item.text; end;");
    p.Run();
    TTestItem a(u"a");
    TOtherItem b;
    EXPECT_EQ(p.RunFunction(u"t", {Variant(static_cast<TObject*>(&a))}), Variant(UString(u"item a")));
    EXPECT_EQ(p.RunFunction(u"t", {Variant(static_cast<TObject*>(&b))}), Variant(UString(u"other")));
    // The first class comes round again after the second, so a lookup remembered for TOtherItem
    // must not be used for a TTestItem.
    EXPECT_EQ(p.RunFunction(u"t", {Variant(static_cast<TObject*>(&a))}), Variant(UString(u"item a")));
}

TEST(ScriptBridge, FreeReleasesTheObjectAndClearsTheVariable) {
    RegisterTestTypes();
    const int32_t before = TTestForm::Live;
    THtScriptParser p(u"begin f := TTestForm.Create(nil); n := 0; f.Free; end");
    // No constructor is passed along: the declaration is empty and the routine null.
    // TTestForm.Create comes from the type information filled by RegisterTestTypes.
    p.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
    p.Run();
    // Checked while the parser still exists, so it is the Free in the script that released the
    // form and not the end of the parser.
    EXPECT_EQ(TTestForm::Live, before);
    EXPECT_TRUE(p.GetVar(u"f").IsNull());
}

TEST(ScriptBridge, ConstructedObjectsAreFreedWithTheParser) {
    RegisterTestTypes();
    const int32_t before = TTestForm::Live;
    // Counts in Live itself, which is the 1 in the last check. Declared outside the inner block so
    // that it outlives the parser.
    TTestForm owner(nullptr);
    {
        THtScriptParser p(u"begin a := TTestForm.Create(nil); b := TTestForm.Create(owner); end");
        p.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
        p.SetObj(u"owner", &owner);
        p.Run();
        // The owner, a and b make three. Only b was created with an owner, so the owner holds one
        // component.
        EXPECT_EQ(TTestForm::Live, before + 3);
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    EXPECT_EQ(TTestForm::Live, before + 2);  // the owned one is left to its owner
    // The script's b is still alive in the owner's list after the parser is gone, and this
    // releases it.
    owner.DestroyComponents();
    EXPECT_EQ(TTestForm::Live, before + 1);
}

TEST(ScriptBridge, AutoFreeComponentsFreesOwnedOnesWithTheParser) {
    RegisterTestTypes();
    const int32_t before = TTestForm::Live;
    TTestForm owner(nullptr);
    {
        THtScriptParser p(u"begin b := TTestForm.Create(owner); end");
        // Added to the options already set, not put in their place. This option is the one
        // difference in setup from the previous test, where b survived the parser.
        p.SetOptions(p.Options() + THtScriptOptions{soAutoFreeComponents});
        p.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
        p.SetObj(u"owner", &owner);
        p.Run();
        EXPECT_EQ(TTestForm::Live, before + 2);
    }
    EXPECT_EQ(TTestForm::Live, before + 1);
    // The freed component must also leave the owner's list, or the owner would free it a second
    // time in its own destructor.
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(ScriptBridge, FreeOfAnOwnedComponentLeavesItsOwner) {
    RegisterTestTypes();
    const int32_t before = TTestForm::Live;
    TTestForm owner(nullptr);
    THtScriptParser p(u"begin b := TTestForm.Create(owner); b.Free; end");
    p.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
    p.SetObj(u"owner", &owner);
    p.Run();
    // The parser is still alive here, so the count shows the effect of b.Free alone: the owner
    // remains and b is gone.
    EXPECT_EQ(TTestForm::Live, before + 1);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(ScriptBridge, WithoutCreateObjectsOnlyScriptSafeClassesConstruct) {
    RegisterTestTypes();
    // Both construction and Free of TTestForm are refused without the permission, even for a form
    // the host supplied. TStringList can still be created and freed.
    struct TCase {
        const char16_t* Body;
        const char16_t* Error;
    } cases[] = {
        {u"f := TTestForm.Create(nil);", u"TTestForm.Create is not allowed in this script at line 0"},
        {u"form.Free;", u"TTestForm.Free is not allowed in this script at line 0"},
        {u"l := TStringList.Create; l.Free;", u"(no error)"},
    };
    for (const TCase& c : cases) {
        TFormScript s(UString(u"begin ") + c.Body + u" end");
        // The class is registered so that its name is known to the script. The error is then about
        // the permission and not about an unknown name.
        s.P.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
        // Takes away this one permission and keeps the others as the parser set them.
        s.P.SetPermissions(s.P.Permissions() - THtScriptPermissions{spCreateObjects});
        EXPECT_EQ(s.Error(), c.Error) << Utf16ToUtf8(c.Body);
        EXPECT_EQ(s.Form.Page, 0);
    }
}

TEST(ScriptBridge, ForInWalksHostLists) {
    // The empty list checks that the loop body is skipped and n stays 0. The other is joined in
    // order, which gives "abc".
    TStringList three, none;
    three.Add(u"a");
    three.Add(u"b");
    three.Add(u"c");
    THtScriptParser p(u"begin r := ''; n := 0; for s in L do r := r + s; for s in E do n := n + 1; end");
    p.SetObj(u"L", &three);
    p.SetObj(u"E", &none);
    p.Run();
    EXPECT_EQ(p.GetVar(u"r"), Variant(UString(u"abc")));
    EXPECT_EQ(p.GetVar(u"n"), Variant(0));
}

TEST(ScriptBridge, LibraryClassesConstructInScripts) {
    THtScriptParser p(
        u"begin o := TObject.Create; o.Free; l := TStringList.Create; "
        u"try raise Exception.Create('boom'); except on E: Exception do m := E.Message; end; end");
    // An empty permission set, and no RegisterClass call either: TObject, TStringList and
    // Exception are known to the parser and may be constructed regardless.
    p.SetPermissions({});
    p.Run();
    EXPECT_EQ(p.GetVar(u"m"), Variant(UString(u"boom")));
    EXPECT_TRUE(p.GetVar(u"o").IsNull());
}

TEST(ScriptBridge, ForInWalksNodesAndNodeLists) {
    THtNode root;
    for (const char16_t* tag : {u"a", u"b"}) {
        // The nodes are handed to root, and the test does not delete them itself.
        auto* n = new THtNode;
        n->SetTag(tag);
        root.AddNode(n);
    }
    THtNodeList list(false, false);
    // The list gets a node that already sits in root, so the check at the end can compare
    // pointers: the loop must yield that same node and not a copy.
    list.AddNode(root.GetNode(1));
    THtScriptParser p(u"begin n := 0; for c in root do n := n + 1; for c in list do last := c; end");
    p.SetObj(u"root", &root);
    p.SetObj(u"list", &list);
    p.Run();
    EXPECT_EQ(p.GetVar(u"n"), Variant(2));
    EXPECT_EQ(p.GetObj(u"last"), root.GetNode(1));
}

TEST(ScriptBridge, RegisteredMethodsAndProperties) {
    // Name is 'n', so Shout gives "N!". x[2] becomes "z" and then "zq", x[1] reads "#1", so s is
    // "zq#1". Each += calls the getter and then the setter, and Name ends as "nm".
    THtScriptParser p(
        u"begin x.Name := 'n'; r := x.Shout(x.Name); x[2] := 'z'; x[2] += 'q'; s := x[2] + x[1]; x.Name += 'm'; "
        u"t := x.Name; end");
    TScriptClass* c = p.RegisterClass(UString(), nullptr, &TTestItem::StaticClass());
    // The declaration text tells the parser the parameters and the result; the routine does the
    // call. Members are given to this parser's class by hand here, not through RegisterTestTypes.
    c->RegisterMethod(u"Shout(const s: string): string", HtNative(&TTestItem::Shout), false);
    const THtNativeRoutine getName = HtNative(&TTestItem::GetName), setName = HtNative(&TTestItem::SetName),
                           getItem = HtNative(&TTestItem::GetItem), setItem = HtNative(&TTestItem::SetItem);
    c->RegisterProperty(u"Name", u"string", &getName, &setName, UString(), false);
    // The index type and the final true make Items the default property, which is what lets the
    // script write x[2] without a property name.
    c->RegisterProperty(u"Items", u"string", &getItem, &setItem, u"integer", true);
    TTestItem item;
    p.SetObj(u"x", &item);
    p.Run();
    EXPECT_EQ(p.GetVar(u"r"), Variant(UString(u"N!")));
    EXPECT_EQ(p.GetVar(u"s"), Variant(UString(u"zq#1")));
    EXPECT_EQ(p.GetVar(u"t"), Variant(UString(u"nm")));
    try {
        // A class can have one default property. Items already took that place, so a second
        // indexed one is refused at registration, whatever its name.
        c->RegisterProperty(u"Other", u"string", &getItem, nullptr, u"integer", true);
        ADD_FAILURE() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Class TTestItem already has default property");
    }
}

TEST(ScriptBridge, EnumerationsBecomeConstants) {
    static const TEnumInfo small("TSmall", {"smA", "smB", "smC"});
    // Names b0 to b32, which is 33 elements and so one more than the limit of 32.
    static const TEnumInfo big("TBig", {"b0",  "b1",  "b2",  "b3",  "b4",  "b5",  "b6",  "b7",  "b8",  "b9",  "b10",
                                        "b11", "b12", "b13", "b14", "b15", "b16", "b17", "b18", "b19", "b20", "b21",
                                        "b22", "b23", "b24", "b25", "b26", "b27", "b28", "b29", "b30", "b31", "b32"});
    TTypeInfo smallType, bigType;
    smallType.Kind = bigType.Kind = tkEnumeration;
    smallType.EnumType = &small;
    bigType.EnumType = &big;
    THtScriptParser p(u"begin r := smC; end");
    // The parser already has the text that uses smC, yet registering now is early enough, because
    // it comes before Run. The constant's value is its position from 0, so smC is 2.
    p.RegisterEnum(&smallType);
    p.Run();
    EXPECT_EQ(p.GetVar(u"r"), Variant(2));
    try {
        p.RegisterEnum(&bigType);
        ADD_FAILURE() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Enums of more than 32 elements are not supported at line 0");
    }
}

// Stands in as a constructor without parameters. Its fixed text lets the test see that this
// function made the object and not the described constructor.
TObject* NewPlainItem() { return new TTestItem(u"plain"); }

TEST(ScriptBridge, ConstructorsOfTheTypeInformationJoinTheClassMethods) {
    RegisterTestTypes();
    // The array mixes a string with integers; '2' is converted for the integer parameter, so the
    // sum is 1 + 2 + 3 = 6.
    THtScriptParser p(u"begin a := TTestItem.Create; t := a.Text; a.Free; n := TTestItem.Sum([1, '2', 3]); end");
    const THtNativeRoutine plain = HtNative(NewPlainItem);
    TScriptClass* item = p.RegisterClass(u"Create()", &plain, &TTestItem::StaticClass());
    TScriptClass* form = p.RegisterClass(UString(), nullptr, &TTestForm::StaticClass());
    // The registered constructor keeps its name against the described one.
    const TScriptFunc* own = item->Methods->FindProc(u"create");
    ASSERT_NE(own, nullptr);
    // No parameters, so this is the hand-registered Create() and not the described one, which
    // takes AText.
    EXPECT_EQ(own->ParamCount, 0);
    // No constructor was registered by hand for the form, so this entry was copied from the type
    // information. It is there straight after RegisterClass, before any Run.
    const TScriptFunc* copied = form->Methods->FindProc(u"create");
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->IsConstructor);
    EXPECT_EQ(copied->ParamCount, 1);
    EXPECT_EQ(copied->Params[0].ParamType, 22);
    EXPECT_EQ(copied->ResultType, 22);
    EXPECT_EQ(copied->Declaration, GetMethods(&TTestForm::StaticClass(), u"Create")[0]->Declaration());
    EXPECT_EQ(form->Methods->FindProc(u"nextpage"), nullptr);  // instance methods stay with the instances
    const TScriptFunc* sum = item->Methods->FindProc(u"sum");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->Params[0].ParamType, 0x2003);  // an array of integers
    // Sum has no native routine registered with the parser, so its calls go through the type
    // information.
    EXPECT_EQ(sum->PascalCaller, &TScriptFunc::CallPascalFuncRTTI);
    p.Run();
    EXPECT_EQ(p.GetVar(u"t"), Variant(UString(u"item plain")));
    EXPECT_EQ(p.GetVar(u"n"), Variant(6));
}

TEST(ScriptBridge, RegistrationErrors) {
    THtScriptParser p(u"");
    p.RegisterClass(UString(), nullptr, &TTestItem::StaticClass());
    // A different class object with the same name and its own address. Registration goes by name,
    // so it collides with the TTestItem added before.
    static const TClass otherTestItem("TTestItem", &TObject::StaticClass());
    try {
        p.RegisterClass(UString(), nullptr, &otherTestItem);
        ADD_FAILURE() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Class TTestItem already registered");
    }
}

const UString ClickScript =
    u"procedure clicked(Sender: TObject); begin hits := hits + 1; who := Sender; end;\n"
    u"procedure pressed(Sender: TObject; Button, Shift, X, Y: integer); begin where := X * 100 + Y + Button; end;\n";

TEST(ScriptBridge, ScriptFunctionsBecomeEventHandlers) {
    RegisterTestTypes();
    TTestButton btn;
    // Assigning @clicked makes a script procedure the handler, and assigning nil, as clear does,
    // removes it.
    THtScriptParser p(ClickScript + u"procedure clear; begin btn.OnClick := nil; end;\n"
                                    u"begin hits := 0; btn.OnClick := @clicked; btn.OnMouseDown := @pressed; end");
    p.SetObj(u"btn", &btn);
    p.Run();
    btn.Click();
    btn.Click();
    EXPECT_EQ(p.GetVar(u"hits"), Variant(2));
    EXPECT_EQ(p.GetObj(u"who"), &btn);
    // The enumeration and the shift set arrive as integers. The handler computes 3 * 100 + 4 +
    // Button = 305, so mbRight came in as 1.
    btn.OnMouseDown(&btn, mbRight, TShiftState{ssShift}, 3, 4);
    EXPECT_EQ(p.GetVar(u"where"), Variant(305));
    p.RunFunction(u"clear", {});
    EXPECT_FALSE(bool(btn.OnClick));
}

TEST(ScriptBridge, WheelHandlerGetsTheEventAndGivesHandledBack) {
    RegisterTestTypes();
    TTestButton btn;
    // The point is passed as separate X and Y. Ctrl arrives as 4, so the first event gives 4 *
    // 1000 + 120 + 3 * 10 + 4 = 4154. Handled is a var parameter and must travel back to the
    // caller.
    THtScriptParser p(u"procedure wheel(Sender: TObject; Shift, Delta, X, Y: integer; var Handled: boolean);\n"
                      u"begin got := Shift * 1000 + Delta + X * 10 + Y; Handled := Delta > 0; end;\n"
                      u"begin btn.OnMouseWheel := @wheel; end");
    p.SetObj(u"btn", &btn);
    p.Run();
    ASSERT_TRUE(bool(btn.OnMouseWheel));
    bool handled = false;
    btn.OnMouseWheel(&btn, TShiftState{ssCtrl}, 120, TPoint{3, 4}, handled);
    EXPECT_EQ(p.GetVar(u"got"), Variant(4 * 1000 + 120 + 34));
    EXPECT_TRUE(handled);
    // handled is still true from the first event, so finding false afterwards shows that the
    // script wrote it and that it was not simply left alone.
    btn.OnMouseWheel(&btn, TShiftState{}, -120, TPoint{0, 0}, handled);
    EXPECT_FALSE(handled);
}

TEST(ScriptBridge, UnsupportedEventTypeFails) {
    RegisterTestTypes();
    TTestButton btn;
    THtScriptParser p(ClickScript + u"begin btn.OnKeyPress := @clicked; end");
    p.SetObj(u"btn", &btn);
    try {
        p.Run();
        FAIL() << "no error";
    } catch (const EHtScriptException& e) {
        EXPECT_EQ(e.Message(), u"Event type OnKeyPress is not supported at line 2");
    }
}

TEST(ScriptBridge, HandlerOfAFreedParserDoesNothing) {
    RegisterTestTypes();
    TTestButton btn;
    {
        // The parser lives in this inner block, while the button and the handler assigned to it go
        // on living after it.
        THtScriptParser p(ClickScript + u"begin btn.OnClick := @clicked; end");
        p.SetObj(u"btn", &btn);
        p.Run();
    }
    // The handler is not removed with its parser. Without this check a cleared event would also
    // let the click below pass.
    ASSERT_TRUE(bool(btn.OnClick));
    btn.Click();  // the sanitizer build catches any use of the freed parser
}

}  // namespace
}  // namespace qmt
