#include <gtest/gtest.h>
#include "htutils.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {
struct TCounted : rtl::TObject {
    explicit TCounted(int* freed) : Freed(freed) {}
    ~TCounted() override { ++*Freed; }
    int* Freed;
};
}  // namespace

TEST(HtObjectList, OwningListFreesOnClearAndDestructionOnly) {
    int freed = 0;
    {
        THtObjectList list(true);
        auto* kept = new TCounted(&freed);
        list.Add(kept);
        list.Add(new TCounted(&freed));
        list.Add(nullptr);  // nil items are skipped
        list.Delete(0);
        EXPECT_EQ(freed, 0);
        delete kept;
        EXPECT_EQ(freed, 1);
        list.Clear();
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(list.Count(), 0);
        list.Add(new TCounted(&freed));
    }
    EXPECT_EQ(freed, 3);
}

TEST(HtObjectList, ClearThroughThePlainListViewStillFrees) {
    int freed = 0;
    THtObjectList list(true);
    list.Add(new TCounted(&freed));
    rtl::TList* plain = &list;
    plain->Clear();
    EXPECT_EQ(freed, 1);
}

TEST(HtObjectList, NonOwningListFreesNothing) {
    int freed = 0;
    TCounted a(&freed);
    {
        THtObjectList list(false);
        list.Add(&a);
        list.Clear();
        list.Add(&a);
    }
    EXPECT_EQ(freed, 0);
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
    EXPECT_EQ(index, 2);  // insertion point
    TFastStringList empty;
    EXPECT_FALSE(empty.Find(u"x", index));
    EXPECT_EQ(index, 0);
}

TEST(FastStringList, OwningListFreesItsObjects) {
    int freed = 0;
    {
        TFastStringList list;
        list.OwnsObjects = true;
        list.AddObject(u"a", new TCounted(&freed));
        list.AddObject(u"b", nullptr);
    }
    EXPECT_EQ(freed, 1);
    rtl::TStringList plain;
    plain.AddObject(u"a", new TCounted(&freed));
    FreeStringListObjects(&plain);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(plain.Count(), 1);  // not emptied
}
