/*
 * Checks a map from case-sensitive strings to integers where a repeated Add keeps the first value
 * and a missing key reads as -1.
 */
#include "rtl/stringhash.h"
#include <gtest/gtest.h>

using namespace qmt::rtl;

TEST(StringHash, AddModifyRemoveAndLookUp) {
    TStringHash h(4);
    h.Add(u"Normal", 0);
    h.Add(u"Heading1", 3);
    h.Add(u"Normal", 9);  // the first value stays
    EXPECT_EQ(h.ValueOf(u"Normal"), 0);
    EXPECT_EQ(h.ValueOf(u"normal"), -1);  // keys are case-sensitive
    EXPECT_TRUE(h.Modify(u"Heading1", 5));
    EXPECT_FALSE(h.Modify(u"Missing", 1));
    EXPECT_EQ(h.ValueOf(u"Heading1"), 5);
    h.Remove(u"Heading1");
    EXPECT_EQ(h.ValueOf(u"Heading1"), -1);
    // Far more keys than the 4 passed to the constructor, which must not act as a limit.
    for (int i = 0; i < 1000; ++i) h.Add(u"s" + IntToStr(i), i);
    EXPECT_EQ(h.ValueOf(u"s999"), 999);
    h.Clear();
    EXPECT_EQ(h.ValueOf(u"Normal"), -1);
}
