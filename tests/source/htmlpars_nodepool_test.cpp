#include "htmlpars/nodepool.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace qmt::htmlpars_internal;

namespace {

using TPool = TNodePool<struct TTestRecords>;

TEST(NodePool, FreedRecordsAreReusedInTheirOwnSizeClass) {
    void* a = TPool::Alloc(100);
    std::memset(a, 0xAB, 100);
    TPool::Free(a, 100);
    // Any size of the same 16-byte class gets the record back, last freed first.
    EXPECT_EQ(TPool::Alloc(97), a);
    void* b = TPool::Alloc(112);
    EXPECT_NE(b, a);
    void* c = TPool::Alloc(113);  // the next class
    TPool::Free(b, 112);
    TPool::Free(c, 113);
    EXPECT_EQ(TPool::Alloc(128), c);
    EXPECT_EQ(TPool::Alloc(100), b);
    TPool::Free(a, 100);
    TPool::Free(b, 100);
    TPool::Free(c, 128);
}

TEST(NodePool, LargeRecordsShareClasses128BytesApart) {
    // 257..384 is one class, 385 the next; the largest pooled size is a class of its own.
    void* a = TPool::Alloc(300);
    std::memset(a, 0xCD, 384);
    TPool::Free(a, 300);
    EXPECT_EQ(TPool::Alloc(384), a);
    void* b = TPool::Alloc(385);
    std::memset(b, 0xCD, 512);
    TPool::Free(b, 385);
    void* d = TPool::Alloc(257);
    EXPECT_NE(d, b);
    EXPECT_EQ(TPool::Alloc(512), b);
    void* c = TPool::Alloc(TPool::kMaxRecord);
    std::memset(c, 0xCD, TPool::kMaxRecord);
    TPool::Free(c, TPool::kMaxRecord);
    EXPECT_EQ(TPool::Alloc(TPool::kMaxRecord - 100), c);
    TPool::Free(c, TPool::kMaxRecord);
    TPool::Free(d, 257);
    TPool::Free(b, 512);
    TPool::Free(a, 384);
}

TEST(NodePool, RecordsOfOneClassNeverOverlap) {
    for (const size_t kSize : {size_t(48), size_t(1256)}) {  // a small and a large class
        const size_t kCount = 5000;  // several slabs
        std::vector<char*> records;
        for (size_t i = 0; i < kCount; ++i) {
            auto* p = static_cast<char*>(TPool::Alloc(kSize));
            std::memset(p, int(i & 0xFF), kSize);
            records.push_back(p);
        }
        std::set<char*> sorted(records.begin(), records.end());
        ASSERT_EQ(sorted.size(), kCount);
        for (auto it = sorted.begin(), next = std::next(it); next != sorted.end(); ++it, ++next)
            EXPECT_GE(size_t(*next - *it), kSize);
        for (size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(records[i][0], char(i & 0xFF));
            EXPECT_EQ(records[i][kSize - 1], char(i & 0xFF));
        }
        for (char* p : records) TPool::Free(p, kSize);
    }
}

TEST(NodePool, ManyFreedRecordsComeBackEachOnceLastFreedFirst) {
    // Thousands of records fill several pieces of the thread's stack of
    // freed records; taking them back crosses every piece boundary.
    constexpr size_t kSize = 64;
    constexpr size_t kCount = 3000;
    std::vector<void*> made;
    for (size_t i = 0; i < kCount; ++i) made.push_back(TPool::Alloc(kSize));
    for (void* p : made) TPool::Free(p, kSize);
    for (size_t i = kCount; i-- > 0;) EXPECT_EQ(TPool::Alloc(kSize), made[i]) << i;
    // Freeing and taking in turns at a piece boundary keeps every record once.
    for (size_t round = 0; round < 3; ++round) {
        for (size_t i = 0; i < 600; ++i) TPool::Free(made[i], kSize);
        std::set<void*> back;
        for (size_t i = 0; i < 600; ++i) back.insert(TPool::Alloc(kSize));
        EXPECT_EQ(back, std::set<void*>(made.begin(), made.begin() + 600));
    }
    for (void* p : made) TPool::Free(p, kSize);
}

TEST(NodePool, ManyRecordsFreedOutOfOrderAreMadeAgainInAddressOrder) {
    constexpr size_t kSize = 96;        // a class no other test here uses
    constexpr size_t kCount = 20000;    // dozens of slabs, far more than ordering waits for
    std::vector<void*> made;
    for (size_t i = 0; i < kCount; ++i) made.push_back(TPool::Alloc(kSize));
    std::vector<void*> shuffled = made;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (void* p : shuffled) TPool::Free(p, kSize);
    TPool::OrderFreeRecords();
    std::vector<void*> again;
    for (size_t i = 0; i < kCount; ++i) again.push_back(TPool::Alloc(kSize));
    EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
    std::sort(made.begin(), made.end());
    EXPECT_EQ(again, made);  // each record once, none lost
    // A few records freed beside the big stack are not worth ordering: the
    // last freed still comes back first.
    for (size_t i = 0; i < 100; ++i) TPool::Free(again[i], kSize);
    TPool::OrderFreeRecords();
    for (size_t i = 100; i-- > 0;) EXPECT_EQ(TPool::Alloc(kSize), again[i]) << i;
    for (void* p : again) TPool::Free(p, kSize);
}

TEST(NodePool, LargeAndEmptyRequestsGoToTheHeap) {
    constexpr size_t kBig = TPool::kMaxRecord + 1;
    void* big = TPool::Alloc(kBig);
    std::memset(big, 1, kBig);
    TPool::Free(big, kBig);
    void* none = TPool::Alloc(0);
    TPool::Free(none, 0);
    TPool::Free(nullptr, 64);
}

TEST(NodePool, RecordsOutliveTheThreadThatMadeThemAndPassToOthers) {
    constexpr size_t kSize = 80;
    constexpr size_t kPerSlab = TPool::kSlabBytes / kSize;
    std::vector<void*> made;
    std::thread maker([&] {
        for (size_t i = 0; i < kPerSlab + 100; ++i) made.push_back(TPool::Alloc(kSize));  // two slabs
        for (size_t i = 0; i < 100; ++i) TPool::Free(made[i], kSize);
    });
    maker.join();
    // The rest is freed on another thread than the one that made it.
    for (size_t i = 100; i < made.size(); ++i) TPool::Free(made[i], kSize);
    // The ended thread handed its lists (its two slabs but the records still
    // out) to the pool, and a new thread takes them before cutting a slab.
    std::set<void*> taken;
    std::thread taker([&] {
        std::vector<void*> got;
        for (size_t i = 0; i < 2 * kPerSlab - (made.size() - 100); ++i) got.push_back(TPool::Alloc(kSize));
        taken.insert(got.begin(), got.end());
        for (void* p : got) TPool::Free(p, kSize);
    });
    taker.join();
    for (size_t i = 0; i < 100; ++i) EXPECT_TRUE(taken.count(made[i])) << i;
}

}  // namespace
