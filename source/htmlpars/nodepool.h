// Free lists of small records by size, kept per thread: what the node tree's
// records are made from. A freed record goes on its thread's list while it is
// still in the cache; a thread that ends gives its lists to a shared pool that
// other threads take from. The memory stays with the pool.
#pragma once
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#if defined(__GNUC__)
#define QMT_POOL_TLS __attribute__((tls_model("initial-exec")))
#else
#define QMT_POOL_TLS
#endif

namespace qmt::htmlpars_internal {

// Tag tells pools apart (each has its own lists).
template <class Tag>
class TNodePool {
public:
    // Classes 16 bytes apart up to 256 bytes (nodes' lists, attributes,
    // text runs), then 128 bytes apart up to 2 KB (elements and their
    // computed styles), so that few classes cover the big records.
    static constexpr size_t kGrain = 16;
    static constexpr size_t kSmallClasses = 16;
    static constexpr size_t kLargeGrain = 128;
    static constexpr size_t kMaxRecord = 2048;
    static constexpr size_t kClasses = kSmallClasses + (kMaxRecord - kSmallClasses * kGrain) / kLargeGrain;
    static constexpr size_t kSlabBytes = 64 * 1024;
    static_assert(kSmallClasses * kGrain + (kClasses - kSmallClasses) * kLargeGrain == kMaxRecord);

    static constexpr size_t ClassOf(size_t Size) {
        return Size <= kSmallClasses * kGrain ? (Size - 1) / kGrain
                                              : kSmallClasses + (Size - kSmallClasses * kGrain - 1) / kLargeGrain;
    }
    static constexpr size_t RecordSize(size_t Class) {
        return Class < kSmallClasses ? (Class + 1) * kGrain
                                     : kSmallClasses * kGrain + (Class - kSmallClasses + 1) * kLargeGrain;
    }

    // The common case, a record off the thread's list, stays a few
    // instructions without the frame of the slow path.
    static void* Alloc(size_t Size) {
        if (Size == 0 || Size > kMaxRecord) return ::operator new(Size);
        const size_t c = ClassOf(Size);
        TFreeRecord* r = tLists.Free[c];
        if (__builtin_expect(!r, 0)) return AllocSlow(c);
        tLists.Free[c] = r->Next;
        // The next record of the class is made soon, and a list that has
        // been freed a while ago is no longer in the cache (a prefetch of
        // null does nothing).
        __builtin_prefetch(r->Next, 1);
        return r;
    }

    // Size is the one the record was made with.
    static void Free(void* P, size_t Size) noexcept {
        if (!P) return;
        if (Size == 0 || Size > kMaxRecord) {
            ::operator delete(P);
            return;
        }
        const size_t c = ClassOf(Size);
        auto* r = static_cast<TFreeRecord*>(P);
        if (tLists.Ended) {
            TSharedLists& s = Shared();
            std::lock_guard<std::mutex> g(s.Lock);
            r->Next = s.Free[c];
            s.Free[c] = r;
            return;
        }
        r->Next = tLists.Free[c];
        tLists.Free[c] = r;
    }

private:
    struct TFreeRecord {
        TFreeRecord* Next;
    };

    // Records handed back by threads that ended; a thread takes a whole list
    // from here before it makes new records.
    struct TSharedLists {
        std::mutex Lock;
        TFreeRecord* Free[kClasses] = {};
    };

    static TSharedLists& Shared() {
        static TSharedLists* s = new TSharedLists;  // outlives every thread's lists
        return *s;
    }

    // Constant-initialised, so that it can be used at any time in the
    // thread's life, also while other thread-local objects are destroyed.
    // Reached through the static TLS block: every record made or freed
    // looks here, and the general lookup of a shared library's thread data
    // costs more than the free list itself.
    struct TThreadLists {
        TFreeRecord* Free[kClasses];
        // The part of the class's newest slab not cut into records yet: its
        // pages are touched only as records are cut from them, a page's
        // worth at a time.
        char* SlabNext[kClasses];
        char* SlabEnd[kClasses];
        bool Registered;
        bool Ended;
    };
    static thread_local TThreadLists tLists QMT_POOL_TLS;

    static void PushAll(TFreeRecord*& To, TFreeRecord* List) {
        while (List) {
            TFreeRecord* next = List->Next;
            List->Next = To;
            To = List;
            List = next;
        }
    }

    // Gives the thread's records to the shared lists when the thread ends.
    struct TThreadEnd {
        ~TThreadEnd() {
            TSharedLists& s = Shared();
            std::lock_guard<std::mutex> g(s.Lock);
            for (size_t c = 0; c < kClasses; ++c) {
                PushAll(s.Free[c], tLists.Free[c]);
                tLists.Free[c] = nullptr;
                const size_t size = RecordSize(c);
                for (char* at = tLists.SlabNext[c]; at && at != tLists.SlabEnd[c]; at += size) {
                    auto* r = reinterpret_cast<TFreeRecord*>(at);
                    r->Next = s.Free[c];
                    s.Free[c] = r;
                }
                tLists.SlabNext[c] = tLists.SlabEnd[c] = nullptr;
            }
            tLists.Ended = true;
        }
    };

#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    static void* AllocSlow(size_t Class) {
        if (tLists.Ended) return ::operator new(RecordSize(Class));
        TFreeRecord* r = Refill(Class);
        tLists.Free[Class] = r->Next;
        return r;
    }

    // Records for an empty free list: a page's worth cut from the thread's
    // slab of the class at once, so that the records after them come off
    // the list; with the slab used up, what ended threads left, and only
    // then a new slab.
    static TFreeRecord* Refill(size_t Class) {
        if (!tLists.Registered) {
            tLists.Registered = true;
            thread_local TThreadEnd end;
            (void)end;
        }
        const size_t size = RecordSize(Class);
        if (tLists.SlabNext[Class] == tLists.SlabEnd[Class]) {
            {
                TSharedLists& s = Shared();
                std::lock_guard<std::mutex> g(s.Lock);
                if (TFreeRecord* l = s.Free[Class]) {
                    s.Free[Class] = nullptr;
                    return l;
                }
            }
            char* slab = static_cast<char*>(::operator new(kSlabBytes));
            tLists.SlabNext[Class] = slab;
            tLists.SlabEnd[Class] = slab + kSlabBytes / size * size;
        }
        constexpr size_t kCutBytes = 4096;
        char* const first = tLists.SlabNext[Class];
        const size_t left = size_t(tLists.SlabEnd[Class] - first) / size;
        const size_t count = std::min(left, std::max<size_t>(kCutBytes / size, 1));
        char* const end = first + count * size;
        for (char* at = first; at + size != end; at += size)
            reinterpret_cast<TFreeRecord*>(at)->Next = reinterpret_cast<TFreeRecord*>(at + size);
        reinterpret_cast<TFreeRecord*>(end - size)->Next = nullptr;
        tLists.SlabNext[Class] = end;
        return reinterpret_cast<TFreeRecord*>(first);
    }
};

template <class Tag>
thread_local typename TNodePool<Tag>::TThreadLists TNodePool<Tag>::tLists QMT_POOL_TLS = {};

}  // namespace qmt::htmlpars_internal
