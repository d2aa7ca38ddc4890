#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "rtl/component.h"

using namespace qmt::rtl;

namespace {

// Counts every notification it receives and records the ones it was told to
// log. Listens to its siblings when asked.
class TListener : public TComponent {
public:
    TListener(TComponent* AOwner, std::vector<std::string>* ALog, std::string AId, bool Hears = false)
        : TComponent(AOwner), Log(ALog), Id(std::move(AId)) {
        SetHearsSiblings(Hears);
    }
    using TComponent::SetHearsSiblings;
    static inline int64_t Calls = 0;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        ++Calls;
        if (Log) Log->push_back(Id + (Operation == opInsert ? " +" : " -") + Of(AComponent));
    }

private:
    static std::string Of(TComponent* C) {
        std::string s;
        for (char16_t ch : C->Name()) s += char(ch);
        return s;
    }
    std::vector<std::string>* Log;
    std::string Id;
};

// Named before it joins, so that the owner's notification shows the name.
TComponent* Named(TComponent* AOwner, const std::u16string& AName) {
    auto* c = new TComponent(nullptr);
    c->SetName(AName);
    AOwner->InsertComponent(c);
    return c;
}

TEST(ComponentNotificationTest, OnlyListenersHearTheirSiblingsComeAndGo) {
    std::vector<std::string> log;
    TListener owner(nullptr, &log, "owner");
    auto* deaf = new TListener(&owner, &log, "deaf");
    auto* ear = new TListener(&owner, &log, "ear", true);
    // A listener two levels down hears the top owner through its own owner,
    // which does not listen itself but passes the notifications on.
    auto* middle = new TListener(&owner, &log, "middle");
    auto* deep = new TListener(middle, &log, "deep", true);
    log.clear();
    TComponent* a = Named(&owner, u"A");
    // Each passes the notification on before it records it.
    EXPECT_EQ(log, (std::vector<std::string>{"deep +A", "middle +A", "ear +A", "owner +A"}));
    log.clear();
    delete a;
    EXPECT_EQ(log, (std::vector<std::string>{"deep -A", "middle -A", "ear -A", "owner -A"}));

    // A component always hears of its own owned components, listener or not.
    log.clear();
    delete Named(ear, u"Mine");
    delete Named(deaf, u"Also");
    EXPECT_EQ(log, (std::vector<std::string>{"ear +Mine", "ear -Mine", "deaf +Also", "deaf -Also"}));

    // Once the listeners stop (or leave), nothing is passed on.
    ear->SetHearsSiblings(false);
    delete deep;
    log.clear();
    delete Named(&owner, u"B");
    EXPECT_EQ(log, (std::vector<std::string>{"owner +B", "owner -B"}));
}

TEST(ComponentNotificationTest, FreeNotificationStillReachesComponentsThatDoNotListen) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* watcher = new TListener(&owner, &log, "watcher");
    TComponent* sibling = Named(&owner, u"Sibling");
    TComponent outsider(nullptr);
    outsider.SetName(u"Outsider");
    auto* other = new TComponent(nullptr);
    other->SetName(u"Other");
    watcher->FreeNotification(sibling);
    watcher->FreeNotification(other);
    delete sibling;
    delete other;
    EXPECT_EQ(log, (std::vector<std::string>{"watcher -Sibling", "watcher -Other"}));
    EXPECT_FALSE(watcher->ComponentState().Contains(csFreeNotification));
    // A component that moves to another owner keeps its links.
    TComponent* moved = Named(&owner, u"Moved");
    watcher->FreeNotification(moved);
    outsider.InsertComponent(moved);
    EXPECT_TRUE(watcher->ComponentState().Contains(csFreeNotification));
    log.clear();
    delete moved;
    EXPECT_EQ(log, (std::vector<std::string>{"watcher -Moved"}));
}

// Frees or moves the owner's components in the given order and checks the
// list (order, indexes, lookup) after each step against a plain model.
TEST(ComponentNotificationTest, ComponentsLeaveInAnyOrderAndTheRestKeepTheirOrder) {
    constexpr int kCount = 40;
    std::vector<int> creation(kCount), reverse(kCount), evensFirst, shuffled(kCount);
    for (int i = 0; i < kCount; ++i) creation[size_t(i)] = i, reverse[size_t(i)] = kCount - 1 - i;
    for (int start : {0, 1})
        for (int i = start; i < kCount; i += 2) evensFirst.push_back(i);
    shuffled = creation;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto* order : {&creation, &reverse, &evensFirst, &shuffled})
        for (bool move : {false, true}) {
            TComponent owner(nullptr), elsewhere(nullptr);
            std::vector<TComponent*> model;
            for (int i = 0; i < kCount; ++i)
                model.push_back(Named(&owner, u"C" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                  std::u16string(1, char16_t(u'a' + i / 26))));
            const std::vector<TComponent*> all = model;
            for (size_t step = 0; step < order->size(); ++step) {
                TComponent* c = all[size_t((*order)[step])];
                if (move)
                    elsewhere.InsertComponent(c);
                else
                    delete c;
                model.erase(std::find(model.begin(), model.end(), c));
                ASSERT_EQ(owner.ComponentCount(), int32_t(model.size()));
                // Asking every few steps lets holes build up in between.
                if (step % 3 != 0) continue;
                for (size_t i = 0; i < model.size(); ++i) {
                    ASSERT_EQ(owner.Components(int32_t(i)), model[i]) << "step " << step;
                    ASSERT_EQ(model[i]->ComponentIndex(), int32_t(i));
                    ASSERT_EQ(owner.FindComponent(model[i]->Name()), model[i]);
                }
            }
            EXPECT_EQ(owner.ComponentCount(), 0);
            EXPECT_EQ(elsewhere.ComponentCount(), move ? kCount : 0);
            if (move) {
                EXPECT_EQ(elsewhere.Components(kCount - 1), all[size_t(order->back())]);
            }
            TComponent* fresh = Named(&owner, u"Fresh");
            EXPECT_EQ(fresh->ComponentIndex(), 0);
        }
}

// Frees a sibling from its destructor, as a control may free its helpers.
class TSiblingFreer : public TComponent {
public:
    TSiblingFreer(TComponent* AOwner, TComponent* ASibling) : TComponent(AOwner), Sibling(ASibling) {}
    ~TSiblingFreer() override { delete Sibling; }
    TComponent* Sibling;
};

TEST(ComponentNotificationTest, AnOwnerFreesComponentsThatFreeTheirSiblings) {
    auto* owner = new TComponent(nullptr);
    std::vector<std::string> log;
    auto* ear = new TListener(owner, &log, "ear", true);
    TComponent* first = Named(owner, u"First");
    new TComponent(owner);
    new TSiblingFreer(owner, first);
    new TComponent(owner);
    EXPECT_EQ(owner->ComponentCount(), 5);
    EXPECT_EQ(ear->ComponentIndex(), 0);
    delete owner;  // ASan checks that nothing is touched after it went
}

// The notifications made while n components join and leave one owner grow with
// n, not with n squared: only the owner and the one listener hear them.
TEST(ComponentNotificationTest, NotificationsGrowLinearlyWithTheComponents) {
    for (int n : {100, 1000}) {
        TListener::Calls = 0;
        auto* owner = new TListener(nullptr, nullptr, "owner");
        new TListener(owner, nullptr, "ear", true);
        std::vector<TComponent*> made;
        for (int i = 0; i < n; ++i) made.push_back(new TListener(owner, nullptr, "c"));
        EXPECT_EQ(TListener::Calls, 2 * n + 1) << n;  // owner and listener; the owner alone for the listener
        TListener::Calls = 0;
        for (TComponent* c : made) delete c;
        EXPECT_EQ(TListener::Calls, 2 * n) << n;
        TListener::Calls = 0;
        delete owner;
        EXPECT_EQ(TListener::Calls, 0);  // the owner does not hear what it frees itself
    }
}

}  // namespace
