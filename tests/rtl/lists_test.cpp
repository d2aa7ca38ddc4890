/*
 * Tests pointer lists, lists that own their objects, and the stack and queue. Small subclasses
 * expose what the base list does inside: one logs notifications, one lets its error hook return,
 * one takes item memory from a counting storage. Items are mostly addresses compared by identity,
 * while ownership is followed through a counter of live objects. Growth steps, notification order
 * and error messages are compared exactly, so a change to any of them shows up here.
 */
#include "rtl/lists.h"
#include <gtest/gtest.h>
#include <vector>
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;
using qmt::test::MessageOf;
using qmt::test::TCounted;

namespace {


// Records every notification the list makes.
class TRecordingList : public TList {
public:
    // Clears here because a virtual call from the base destructor would no longer reach this
    // Notify, and Log would already be gone.
    ~TRecordingList() override { Clear(); }
    std::vector<std::pair<void*, TListNotification>> Log;

protected:
    void Notify(void* ptr, TListNotification action) override { Log.emplace_back(ptr, action); }
};

// An Error override that forgets to raise must not let a bad index through.
class TQuietErrorList : public TList {
public:
    // Mutable because Error is const and still has to count.
    mutable int Errors = 0;
    void Error(const UString&, int64_t) const override { ++Errors; }
};

// Only the addresses matter: three distinct non-null items that are never read through.
int gA, gB, gC;
void* const A = &gA;
void* const B = &gB;
void* const C = &gC;

std::vector<void*> Items(const TList& l) {
    std::vector<void*> r;
    for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Items(i));
    return r;
}

// Yields a marker text when nothing is raised; an exception of another type is not caught and
// fails the test.
UString MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return u"(no EListError)";
}

}  // namespace

TEST(TList, IndexErrorsRaiseEListErrorWithTheIndex) {
    TList l;
    l.Add(A);
    EXPECT_EQ(MessageOf([&] { l.Items(1); }), u"List index out of bounds (1)");
    EXPECT_EQ(MessageOf([&] { l.Delete(-1); }), u"List index out of bounds (-1)");
    EXPECT_EQ(MessageOf([&] { l.Insert(2, B); }), u"List index out of bounds (2)");
    EXPECT_EQ(MessageOf([&] { l.Exchange(0, 5); }), u"List index out of bounds (5)");
    EXPECT_EQ(MessageOf([&] { l.Move(0, 1); }), u"List index out of bounds (1)");
    // Capacity may not drop below the one item held.
    EXPECT_EQ(MessageOf([&] { l.SetCapacity(0); }), u"List capacity out of bounds (0)");
    EXPECT_EQ(MessageOf([&] { l.SetCount(-1); }), u"List count out of bounds (-1)");
    TList empty;
    EXPECT_EQ(MessageOf([&] { empty.First(); }), u"List index out of bounds (0)");
    // Last asks for Count - 1, hence -1 in the message for an empty list.
    EXPECT_EQ(MessageOf([&] { empty.Last(); }), u"List index out of bounds (-1)");
    // None of the refused calls above may have changed the list.
    EXPECT_EQ(Items(l), std::vector<void*>{A});
}

TEST(TList, AnErrorOverrideThatReturnsStillStopsTheOperation) {
    TQuietErrorList l;
    // The list has to raise by itself once the override returns, after calling it exactly once.
    EXPECT_THROW(l.Items(3), EListError);
    EXPECT_EQ(l.Errors, 1);
}

TEST(TList, InsertMoveExchangeAndPackKeepTheOrder) {
    TList l;
    EXPECT_EQ(l.Add(A), 0);
    EXPECT_EQ(l.Add(C), 1);
    l.Insert(1, B);
    EXPECT_EQ(Items(l), (std::vector<void*>{A, B, C}));
    // The target is the index the item has afterwards: A leaves 0, the others close up, and A ends
    // at 2.
    l.Move(0, 2);
    EXPECT_EQ(Items(l), (std::vector<void*>{B, C, A}));
    l.Move(2, 0);
    EXPECT_EQ(Items(l), (std::vector<void*>{A, B, C}));
    l.Exchange(0, 2);
    EXPECT_EQ(Items(l), (std::vector<void*>{C, B, A}));
    l.Insert(0, nullptr);
    l.Add(nullptr);
    // Five entries become seven, and the new places are filled with null. Pack then drops the
    // nulls at both ends without disturbing C, B, A.
    l.SetCount(7);
    EXPECT_EQ(l.Items(6), nullptr);
    l.Pack();
    EXPECT_EQ(Items(l), (std::vector<void*>{C, B, A}));
    EXPECT_EQ(l.First(), C);
    EXPECT_EQ(l.Last(), A);
    EXPECT_EQ(l.IndexOf(B), 1);
    EXPECT_EQ(l.Remove(B), 1);
    EXPECT_EQ(l.Remove(B), -1);
    EXPECT_EQ(l.IndexOf(B), -1);
}

TEST(TList, CapacityGrowsInDelphiStepsAndNeverBelowCount) {
    TList l;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        int32_t before = l.Capacity();
        l.Add(A);
        if (l.Capacity() != before) capacities.push_back(l.Capacity());
    }
    // A full list grows by 4 up to capacity 8, by 16 up to 64, and beyond that by a quarter: 76 +
    // 19 = 95, then 95 + 23 = 118, which has room for all 100 items.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    // The count has to shrink first, since a capacity below it is refused.
    l.SetCount(10);
    l.SetCapacity(10);
    EXPECT_EQ(l.Capacity(), 10);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 0);
}

namespace {

// Counts what a list takes from its storage and checks that every block
// comes back with the size it was made with.
struct TStorageLog {
    // Blocks handed out and not yet returned, with the size requested for each.
    std::vector<std::pair<void*, size_t>> Live;
    int32_t Made = 0;
    bool SizesMatched = true;
};
// Global because the storage functions below capture nothing and have no other place to keep their
// record.
TStorageLog gStorageLog;

const TListStorage kLoggedStorage{
    [](size_t Bytes) -> void* {
        void* p = ::operator new(Bytes);
        gStorageLog.Live.emplace_back(p, Bytes);
        ++gStorageLog.Made;
        return p;
    },
    [](void* P, size_t Bytes) noexcept {
        auto& live = gStorageLog.Live;
        for (auto it = live.begin(); it != live.end(); ++it)
            if (it->first == P) {
                // Once false it stays false, so one wrong size among many returns is still seen at
                // the end.
                gStorageLog.SizesMatched = gStorageLog.SizesMatched && it->second == Bytes;
                live.erase(it);
                break;
            }
        ::operator delete(P);
    }};

class TStoredList : public TList {
public:
    using TList::SetStorage;
};

}  // namespace

TEST(TList, ItemArraysComeFromTheGivenStorageAndGoBackToIt) {
    // Starts from a clean record, also when the test is repeated in the same process.
    gStorageLog = {};
    {
        // The inner scope destroys the list before the final checks, so its last block has to be
        // back by then.
        TStoredList l;
        l.SetStorage(&kLoggedStorage);
        for (int i = 0; i < 100; ++i) l.Add(i % 2 ? A : B);
        l.Insert(0, C);
        l.Delete(50);
        EXPECT_EQ(l.Count(), 100);
        EXPECT_EQ(l.Items(0), C);
        EXPECT_GT(gStorageLog.Made, 1);  // grown in steps, each through the storage
        // Growing must hand back the old block, which leaves just the current one.
        EXPECT_EQ(gStorageLog.Live.size(), 1u);
        // A list with room cannot change where its items live.
        EXPECT_EQ(MessageOf([&] { l.SetStorage(nullptr); }), ListErrorMessage(SListCapacityError, l.Capacity()));
        l.Clear();
        EXPECT_TRUE(gStorageLog.Live.empty());
        l.Add(A);  // emptied, the list still draws on its storage
        EXPECT_EQ(gStorageLog.Live.size(), 1u);
    }
    EXPECT_TRUE(gStorageLog.Live.empty());
    EXPECT_TRUE(gStorageLog.SizesMatched);
}

TEST(TList, SortIsStableWithTheGivenComparison) {
    int values[] = {3, 1, 2, 1, 3};
    TList l;
    for (int& v : values) l.Add(&v);
    l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
    // Equal values keep their order of insertion: the two 1s stay as indexes 1 then 3, the two 3s
    // as 0 then 4.
    std::vector<void*> expected = {&values[1], &values[3], &values[2], &values[0], &values[4]};
    EXPECT_EQ(Items(l), expected);
}

TEST(TList, NotifiesAdditionsDeletionsAndExtractionsOfNonNullItems) {
    TRecordingList l;
    l.Add(A);
    l.Add(nullptr);
    l.Insert(0, B);
    // Replacing logs the old item as deleted before the new one as added. The list is now C, A,
    // null, which is why index 1 below is A.
    l.SetItems(0, C);  // replaces B
    l.Delete(1);       // A
    EXPECT_EQ(l.Extract(C), C);
    // C is no longer in the list, so null comes back and nothing is logged.
    EXPECT_EQ(l.Extract(C), nullptr);
    l.Move(0, 0);
    using N = std::pair<void*, TListNotification>;
    EXPECT_EQ(l.Log, (std::vector<N>{{A, lnAdded}, {B, lnAdded}, {B, lnDeleted}, {C, lnAdded}, {A, lnDeleted}, {C, lnExtracted}}));
    l.Log.clear();
    l.Add(A);
    l.Add(B);
    l.Clear();
    // Clear notifies from the last item to the first, and the null still in the list is passed
    // over.
    EXPECT_EQ(l.Log, (std::vector<N>{{A, lnAdded}, {B, lnAdded}, {B, lnDeleted}, {A, lnDeleted}}));
}

TEST(TObjectList, FreesOnDeleteRemoveReplaceClearAndDestructionButNotOnExtract) {
    int live = 0;
    TCounted* kept = nullptr;
    {
        TObjectList l;
        for (int i = 0; i < 5; ++i) l.Add(new TCounted(&live));
        EXPECT_EQ(live, 5);
        l.Delete(0);
        EXPECT_EQ(live, 4);
        l.Remove(l.Items(0));
        EXPECT_EQ(live, 3);
        l.SetItems(0, new TCounted(&live));
        EXPECT_EQ(live, 3);
        // Extract gives the object to the caller: the list shrinks to two while three objects stay
        // alive.
        kept = static_cast<TCounted*>(l.Extract(l.Last()));
        EXPECT_EQ(l.Count(), 2);
        EXPECT_EQ(live, 3);
        l.Clear();
        EXPECT_EQ(live, 1);
        l.Add(new TCounted(&live));
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 1);  // only the extracted one
    delete kept;
    EXPECT_EQ(live, 0);
}

TEST(TObjectList, ANonOwningListFreesNothing) {
    int live = 0;
    // These live on the stack, so a list that freed them would destroy them twice.
    TCounted a(&live), b(&live);
    {
        TObjectList l(false);
        l.Add(&a);
        l.Add(&b);
        l.Delete(0);
        l.Clear();
        // Leaves one item in place so that the list's destructor is tested as well.
        l.Add(&a);
    }
    EXPECT_EQ(live, 2);
}

namespace {

TEST(OrderedLists, StacksGiveTheNewestAndQueuesTheOldest) {
    TObject a, b, c;
    TObjectStack stack;
    TObjectQueue queue;
    for (TObject* o : {&a, &b, &c}) {
        stack.Push(o);
        queue.Push(o);
    }
    EXPECT_TRUE(stack.AtLeast(3));
    EXPECT_FALSE(stack.AtLeast(4));
    EXPECT_EQ(stack.Peek(), &c);
    EXPECT_EQ(queue.Peek(), &a);
    std::vector<TObject*> popped;
    while (stack.Count() > 0) popped.push_back(stack.Pop());
    while (queue.Count() > 0) popped.push_back(queue.Pop());
    // The stack empties as c, b, a and the queue as a, b, c.
    EXPECT_EQ(popped, (std::vector<TObject*>{&c, &b, &a, &a, &b, &c}));
    // Both take from index Count - 1, so an empty one reports -1.
    EXPECT_EQ(MessageOf([&] { stack.Pop(); }), u"List index out of bounds (-1)");
    EXPECT_EQ(MessageOf([&] { queue.Peek(); }), u"List index out of bounds (-1)");
}

}  // namespace
