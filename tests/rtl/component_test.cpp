/*
 * Tests ownership, free notifications, naming, design state and published methods of components,
 * mostly by building small owner trees and deleting parts of them. TWatcher writes what it hears,
 * and its own end, to a log that the test holds outside the tree, so the order of destruction can
 * still be compared after the components are gone. The method test also needs the form's class to
 * be registered before it looks anything up, and removes that registration at its end.
 */
#include "rtl/component.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "rtl/lists.h"
#include "rtl/typinfo.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

// Records the notifications it receives; Log outlives the components.
class TWatcher : public TComponent {
public:
    TWatcher(TComponent* AOwner, std::vector<std::string>* ALog, std::string AId)
        : TComponent(AOwner), Log(ALog), Id(std::move(AId)) {}
    // This body runs before the base destructor, so the entry comes ahead of whatever the base
    // class does while tearing down.
    ~TWatcher() override { Log->push_back(Id + " freed"); }
    TComponent* Linked = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The entry has to be written before Linked is cleared below, or the " linked" ending
        // would never appear for a removal.
        Log->push_back(Id + (Operation == opInsert ? " +" : " -") + (AComponent == Linked ? " linked" : ""));
        // The linked component is on its way out, so keeping the pointer would leave it dangling.
        if (Operation == opRemove && AComponent == Linked) Linked = nullptr;
    }

private:
    std::vector<std::string>* Log;
    std::string Id;
};

TEST(ComponentTest, TheOwnerFreesItsComponentsAndIsToldOfThem) {
    std::vector<std::string> log;
    auto* owner = new TWatcher(nullptr, &log, "owner");
    auto* a = new TWatcher(owner, &log, "a");
    auto* b = new TComponent(owner);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(b->Owner(), owner);
    EXPECT_EQ(b->ComponentIndex(), 1);
    // With two components the valid indexes are 0 and 1, so 2 is the first one that must throw.
    EXPECT_THROW(owner->Components(2), EListError);
    delete b;  // leaves the owner
    EXPECT_EQ(owner->ComponentCount(), 1);
    // Drops the entries from building the tree and from deleting b, which leaves just those of the
    // owner's own destruction.
    log.clear();
    delete owner;
    // A subclass's destructor body runs before the owned components go.
    EXPECT_EQ(log, (std::vector<std::string>{"owner freed", "a freed"}));
}

TEST(ComponentTest, FreeNotificationWorksBothWays) {
    std::vector<std::string> log;
    auto* x = new TWatcher(nullptr, &log, "x");
    auto* y = new TWatcher(nullptr, &log, "y");
    x->Linked = y;
    y->Linked = x;
    x->FreeNotification(y);
    // The repeated request must not lead to a second "x - linked" entry when y goes.
    x->FreeNotification(y);  // once is enough
    EXPECT_TRUE(x->ComponentState().Contains(csFreeNotification));
    // y logs its own end in its destructor body first; only then does x hear of the removal, while
    // its Linked still equals y.
    delete y;
    EXPECT_EQ(log, (std::vector<std::string>{"y freed", "x - linked"}));
    EXPECT_EQ(x->Linked, nullptr);
    // y was the only link x had, so the state flag goes together with it.
    EXPECT_FALSE(x->ComponentState().Contains(csFreeNotification));
    log.clear();
    auto* z = new TWatcher(nullptr, &log, "z");
    // The request is withdrawn before either component is deleted, so the log may hold nothing but
    // the two "freed" entries.
    z->FreeNotification(x);
    z->RemoveFreeNotification(x);
    delete z;
    delete x;
    EXPECT_EQ(log, (std::vector<std::string>{"z freed", "x freed"}));
}

TEST(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName(u"Button1");
    EXPECT_EQ(owner.FindComponent(u"BUTTON1"), a);
    // b has been given no name at this point, yet an empty name must not find it.
    EXPECT_EQ(owner.FindComponent(u""), nullptr);
    struct TCase {
        const char16_t* Name;
        const char16_t* Error;
    };
    // A null Error marks a name that must be accepted. The rows run in order on the same b, which
    // ends up with an empty name.
    const TCase cases[] = {
        {u"button1", u"A component named button1 already exists"},
        {u"1st", u"'1st' is not a valid component name"},
        {u"a b", u"'a b' is not a valid component name"},
        {u"_ok", nullptr},
        {u"Größe", nullptr},
        {u"", nullptr},
    };
    // Both outcomes are checked: a missing exception fails on the non-null Error, and an
    // unexpected one stops the test at the ASSERT.
    for (const TCase& c : cases) {
        try {
            b->SetName(c.Name);
            EXPECT_EQ(c.Error, nullptr) << Utf16ToUtf8(c.Name);
            EXPECT_EQ(b->Name(), c.Name);
        } catch (const EComponentError& e) {
            ASSERT_NE(c.Error, nullptr) << Utf16ToUtf8(c.Name);
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
    // The uniqueness check ignores case, so it has to leave out the component being renamed;
    // otherwise a would clash with its own "Button1".
    a->SetName(u"button1");  // renaming itself in another case is fine
    EXPECT_EQ(a->Name(), u"button1");
}

TEST(ComponentTest, DesigningReachesOwnedComponents) {
    TComponent form(nullptr);
    auto* child = new TComponent(&form);
    // The state is passed down to components already owned, while one created afterwards picks it
    // up on joining the owner.
    form.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    auto* later = new TComponent(&form);
    EXPECT_TRUE(later->ComponentState().Contains(csDesigning));
    form.SetDesigning(false);
    EXPECT_FALSE(child->ComponentState().Contains(csDesigning));
}

// A form: a component whose published methods scripts and documents call by name.
class TTestForm : public TComponent {
    QMT_DECLARE_CLASS(TTestForm)
public:
    using TComponent::TComponent;
    void ButtonClick(TObject* Sender) { Clicked = Sender; }
    TObject* Clicked = nullptr;
};
QMT_IMPLEMENT_CLASS(TTestForm, TComponent)

TEST(ComponentTest, FormsPublishMethodsThroughTheTypeInformation) {
    // Registration must come before FindMethod and InvokeMethod, which find the method by its text
    // name. Published() accounts for the mvPublished visibility checked below.
    RegisterClassType<TTestForm>().Published().Method("ButtonClick", &TTestForm::ButtonClick, {"Sender"});
    TTestForm form(nullptr);
    TComponent button(&form);
    // The name is given in lower case although it was registered as "ButtonClick", so the lookup
    // must ignore case.
    const TMethodInfo* m = FindMethod(form.ClassType(), u"buttonclick", std::vector<Variant>{Variant(&button)});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Visibility, mvPublished);
    InvokeMethod(&form, u"ButtonClick", {Variant(static_cast<TObject*>(&button))});
    EXPECT_EQ(form.Clicked, &button);
    // Takes the class out of the shared type information again, so that it does not stay there for
    // tests that run later.
    UnregisterClassInfo(TTestForm::StaticClass());
}

// Inserting or reordering enumerators would shift these numbers, so the test pins some of them
// from the first up to 10.
TEST(ComponentTest, ShiftStatesKeepTheirOrdinals) {
    EXPECT_EQ(int(ssShift), 0);
    EXPECT_EQ(int(ssCtrl), 2);
    EXPECT_EQ(int(ssDouble), 6);
    EXPECT_EQ(int(ssHorizontal), 10);
    TShiftState s{ssCtrl, ssLeft};
    EXPECT_TRUE(s.Contains(ssLeft));
    EXPECT_FALSE(s.Contains(ssShift));
}

}  // namespace
