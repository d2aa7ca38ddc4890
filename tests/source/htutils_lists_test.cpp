/*
 * Checks who frees what in THtObjectList and the string lists, and how TFastStringList looks text
 * up. Ownership is measured with a live counter that TCounted objects raise and lower, so a count
 * of 0 after an inner scope shows that the list's destructor did the freeing. Lookups on filled
 * lists run after Sort, because they depend on the order.
 */
#include <gtest/gtest.h>
#include <vector>
#include "htutils.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt;

using qmt::test::TCounted;

TEST(HtObjectList, OwningListFreesOnClearAndDestructionOnly) {
    int live = 0;
    {
        THtObjectList list(true);
        auto* kept = new TCounted(&live);
        list.Add(kept);
        list.Add(new TCounted(&live));
        list.Add(nullptr);  // nil items are skipped
        list.Delete(0);
        EXPECT_EQ(live, 2);
        // Delete took the item out without freeing it, so the object belongs to the test again and
        // must be freed here.
        delete kept;
        EXPECT_EQ(live, 1);
        list.Clear();
        EXPECT_EQ(live, 0);
        EXPECT_EQ(list.Count(), 0);
        list.Add(new TCounted(&live));
    }
    EXPECT_EQ(live, 0);
}

TEST(HtObjectList, ClearThroughThePlainListViewStillFrees) {
    int live = 0;
    THtObjectList list(true);
    list.Add(new TCounted(&live));
    rtl::TList* plain = &list;
    // A call through the base pointer must still reach the owning behaviour; otherwise the object
    // would leak and live would stay 1.
    plain->Clear();
    EXPECT_EQ(live, 0);
}

namespace {

// Notes what the list holds while the item is freed.
class TListWatcher : public rtl::TObject {
public:
    TListWatcher(const THtObjectList* AList, std::vector<int32_t>* ASeen) : List(AList), Seen(ASeen) {}
    // The sum is 0 only if the list has already dropped both its items and its storage when the
    // item dies.
    ~TListWatcher() override { Seen->push_back(List->Count() + List->Capacity()); }
    const THtObjectList* List;
    std::vector<int32_t>* Seen;
};

}  // namespace

TEST(HtObjectList, ItemsAreFreedFromAListAlreadyEmpty) {
    // Declared before the list because the watcher added last is freed by the list's destructor
    // and still writes here.
    std::vector<int32_t> seen;
    THtObjectList list(true);
    for (int i = 0; i < 20; ++i) list.Add(i == 7 ? nullptr : new TListWatcher(&list, &seen));
    list.Clear();
    // Twenty adds with one null at i == 7 leave 19 watchers, each recording 0.
    EXPECT_EQ(seen, std::vector<int32_t>(19, 0));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    // The list stays usable.
    list.Add(new TListWatcher(&list, &seen));
    EXPECT_EQ(list.Count(), 1);
}

TEST(HtObjectList, NonOwningListFreesNothing) {
    int live = 0;
    TCounted a(&live);
    {
        THtObjectList list(false);
        list.Add(&a);
        list.Clear();
        list.Add(&a);
    }
    EXPECT_EQ(live, 1);
}

TEST(FastStringList, FindPCharComparesExactlyLenUnits) {
    TFastStringList list;
    for (const char16_t* s : {u"", u"abcd", u"abc", u"b"}) list.Add(s);
    list.SetCaseSensitive(true);
    list.Sort();
    const UString text = u"abcdef";
    int32_t index = -7;
    ASSERT_TRUE(list.FindPChar(text.data(), 3, index));
    EXPECT_EQ(list.Strings(index), u"abc");
    ASSERT_TRUE(list.FindPChar(text.data(), 4, index));
    EXPECT_EQ(list.Strings(index), u"abcd");
    index = -7;
    EXPECT_FALSE(list.FindPChar(text.data(), 5, index));
    EXPECT_EQ(index, -7);  // untouched on a miss
    ASSERT_TRUE(list.FindPChar(text.data(), 0, index));
    EXPECT_EQ(list.Strings(index), u"");
}

TEST(FastStringList, FindFoldsOnlyAsciiWhenCaseInsensitive) {
    TFastStringList list;
    for (const char16_t* s : {u"Beta", u"alpha", u"\u00C9t\u00E9"}) list.Add(s);
    list.Sort();
    int32_t index = 0;
    EXPECT_TRUE(list.Find(u"ALPHA", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find(u"\u00E9t\u00E9", index));  // non-ASCII is not folded
    EXPECT_FALSE(list.Find(u"gamma", index));
    // Sorted order is alpha, Beta, then the accented word, so gamma belongs at 2.
    EXPECT_EQ(index, 2);  // insertion point
    TFastStringList empty;
    EXPECT_FALSE(empty.Find(u"x", index));
    EXPECT_EQ(index, 0);
}

TEST(FastStringList, OwningListFreesItsObjects) {
    int live = 0;
    {
        TFastStringList list;
        list.OwnsObjects = true;
        list.AddObject(u"a", new TCounted(&live));
        list.AddObject(u"b", nullptr);
    }
    EXPECT_EQ(live, 0);
    rtl::TStringList plain;
    plain.AddObject(u"a", new TCounted(&live));
    FreeStringListObjects(&plain);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(plain.Count(), 1);  // not emptied
}
