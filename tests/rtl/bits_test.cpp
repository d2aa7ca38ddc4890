#include "rtl/bits.h"
#include <gtest/gtest.h>
#include "rtl/exceptions.h"
#include "rtl/typinfo.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

TEST(Bits, GrowsOnWriteAndFindsTheFirstOpenBit) {
    TBits b;
    EXPECT_EQ(b.OpenBit(), 0);
    b.SetBits(0, true);
    b.SetBits(1, true);
    b.SetBits(5, false);
    EXPECT_EQ(b.Size(), 6);
    EXPECT_EQ(b.OpenBit(), 2);
    b.SetSize(2);
    EXPECT_EQ(b.OpenBit(), 2);  // every bit set: the size
    EXPECT_TRUE(b.Bits(1));
}

TEST(Bits, OutOfRangeRaises) {
    TBits b;
    b.SetSize(3);
    for (int32_t i : {-1, 3}) EXPECT_THROW(b.Bits(i), EBitsError) << i;
    EXPECT_THROW(b.SetBits(-1, true), EBitsError);
    EXPECT_THROW(b.SetSize(-1), EBitsError);
}

TEST(Bits, MembersThroughTypeInformation) {
    RegisterBitsType();
    TBits b;
    SetPropValue(&b, u"Size", Variant(4));
    EXPECT_EQ(b.Size(), 4);
    const TPropInfo* bits = GetDefaultIndexedProperty(&TBits::StaticClass());
    ASSERT_NE(bits, nullptr);
    bits->SetIndexed(&b, Variant(0), Variant(true));
    EXPECT_EQ(bits->GetIndexed(&b, Variant(1)), Variant(false));
    EXPECT_TRUE(b.Bits(0));
}

}  // namespace
