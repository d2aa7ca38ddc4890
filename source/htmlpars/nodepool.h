// Free records of small sizes by size class, kept per thread: what the node
// tree's records are made from. A freed record goes on its thread's stack; a
// thread that ends gives its records to a shared pool that other threads take
// from. The memory stays with the pool.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

    // The common case, a record off the thread's stack of freed ones, stays
    // a few instructions without the frame of the slow path. The stack is an
    // array of addresses: taking a record reads nothing of the record, which
    // a list through the records would, and those have mostly left the cache
    // since they were freed.
    static void* Alloc(size_t Size) {
        if (Size == 0 || Size > kMaxRecord) return ::operator new(Size);
        const size_t c = ClassOf(Size);
        TStack st = StackOf(c);
        if (__builtin_expect(st.Top == st.Bottom, 0)) return AllocSlow(c);
        void* r = *--st.Top;
        // The next one is made soon: its lines are fetched meanwhile.
        if (st.Top != st.Bottom) __builtin_prefetch(st.Top[-1], 1);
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
        TStack st = StackOf(c);
        if (__builtin_expect(st.Top == st.Limit, 0)) return FreeSlow(P, c);
        *st.Top++ = P;
    }

private:
    struct TFreeRecord {
        TFreeRecord* Next;
    };

    // A piece of a class's stack; the pieces below the top one are full.
    static constexpr size_t kChunkItems = 511;
    struct TChunk {
        TChunk* Below;
        void* Items[kChunkItems];
    };
    static TChunk* ChunkOf(void** Bottom) {
        return reinterpret_cast<TChunk*>(reinterpret_cast<char*>(Bottom) - offsetof(TChunk, Items));
    }
    // A class's stack in the thread's lists. Top == Bottom: empty;
    // Top == Limit: full, or no piece (all null).
    struct TStack {
        void**& Top;
        void**& Bottom;
        void**& Limit;
    };
    static TStack StackOf(size_t Class) { return {tLists.Top[Class], tLists.Bottom[Class], tLists.Limit[Class]}; }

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
    // costs more than the stack itself.
    struct TThreadLists {
        // Each field by class, so that the common case finds it at once.
        void** Top[kClasses];
        void** Bottom[kClasses];
        void** Limit[kClasses];
        // What the shared lists gave, taken when the stack is empty.
        TFreeRecord* Taken[kClasses];
        // The part of the class's newest slab not cut into records yet: its
        // pages are touched only as records are made from them.
        char* SlabNext[kClasses];
        char* SlabEnd[kClasses];
        TChunk* SpareChunk;  // the last piece emptied, kept for the next one needed
        bool Registered;
        bool Ended;
    };
    static thread_local TThreadLists tLists QMT_POOL_TLS;

    static void Push(TFreeRecord*& To, void* P) {
        auto* r = static_cast<TFreeRecord*>(P);
        r->Next = To;
        To = r;
    }

    static void PushAll(TFreeRecord*& To, TFreeRecord* List) {
        while (List) {
            TFreeRecord* next = List->Next;
            Push(To, List);
            List = next;
        }
    }

    // Gives the thread's records to the shared lists when the thread ends;
    // after that the thread's records come from and go to the heap and the
    // shared lists.
    struct TThreadEnd {
        ~TThreadEnd() {
            TSharedLists& s = Shared();
            std::lock_guard<std::mutex> g(s.Lock);
            for (size_t c = 0; c < kClasses; ++c) {
                TStack st = StackOf(c);
                for (void** bottom = st.Bottom; bottom;) {
                    for (void** at = bottom; at != st.Top; ++at) Push(s.Free[c], *at);
                    TChunk* k = ChunkOf(bottom);
                    bottom = k->Below ? k->Below->Items : nullptr;
                    st.Top = bottom ? bottom + kChunkItems : nullptr;
                    delete k;
                }
                st.Top = st.Bottom = st.Limit = nullptr;
                PushAll(s.Free[c], tLists.Taken[c]);
                tLists.Taken[c] = nullptr;
                const size_t size = RecordSize(c);
                for (char* at = tLists.SlabNext[c]; at && at != tLists.SlabEnd[c]; at += size) Push(s.Free[c], at);
                tLists.SlabNext[c] = tLists.SlabEnd[c] = nullptr;
            }
            delete tLists.SpareChunk;
            tLists.SpareChunk = nullptr;
            tLists.Ended = true;
        }
    };

    static void Register() {
        if (tLists.Registered) return;
        tLists.Registered = true;
        thread_local TThreadEnd end;
        (void)end;
    }

    // An empty stack: the full piece below it; else what the shared lists
    // gave; else records cut from the thread's slab of the class; with that
    // used up, what ended threads left, and only then a new slab.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    static void* AllocSlow(size_t Class) {
        if (tLists.Ended) return ::operator new(RecordSize(Class));
        Register();
        TStack st = StackOf(Class);
        if (st.Bottom && ChunkOf(st.Bottom)->Below) {
            TChunk* empty = ChunkOf(st.Bottom);
            TChunk* full = empty->Below;
            delete tLists.SpareChunk;
            tLists.SpareChunk = empty;
            st.Bottom = full->Items;
            st.Limit = st.Top = full->Items + kChunkItems;
            return *--st.Top;
        }
        if (TFreeRecord* r = tLists.Taken[Class]) {
            tLists.Taken[Class] = r->Next;
            return r;
        }
        const size_t size = RecordSize(Class);
        if (tLists.SlabNext[Class] == tLists.SlabEnd[Class]) {
            {
                TSharedLists& s = Shared();
                std::lock_guard<std::mutex> g(s.Lock);
                if (TFreeRecord* l = s.Free[Class]) {
                    s.Free[Class] = nullptr;
                    tLists.Taken[Class] = l->Next;
                    return l;
                }
            }
            char* slab = static_cast<char*>(::operator new(kSlabBytes));
            tLists.SlabNext[Class] = slab;
            tLists.SlabEnd[Class] = slab + kSlabBytes / size * size;
        }
        // As many records as the stack's piece holds are cut at once, only
        // their addresses written: each record is touched when it is made.
        // The first is returned and the rest come off in address order.
        char* const first = tLists.SlabNext[Class];
        size_t count = 1;
        if (st.Bottom || AddPiece(st))
            count = std::min(size_t(tLists.SlabEnd[Class] - first) / size, size_t(st.Limit - st.Top) + 1);
        void** top = st.Top;
        for (char* at = first + (count - 1) * size; at != first; at -= size) *top++ = at;
        st.Top = top;
        tLists.SlabNext[Class] = first + count * size;
        return first;
    }

    // A new empty piece on top of the class's stack; false without memory for it.
    static bool AddPiece(TStack St) noexcept {
        TChunk* k = tLists.SpareChunk;
        tLists.SpareChunk = nullptr;
        if (!k) k = new (std::nothrow) TChunk;
        if (!k) return false;
        k->Below = St.Bottom ? ChunkOf(St.Bottom) : nullptr;
        St.Bottom = St.Top = k->Items;
        St.Limit = k->Items + kChunkItems;
        return true;
    }

    // A full stack, or none yet: a new piece on top; without memory for it
    // the record goes on the list of what the shared lists gave.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    static void FreeSlow(void* P, size_t Class) noexcept {
        if (tLists.Ended) {
            TSharedLists& s = Shared();
            std::lock_guard<std::mutex> g(s.Lock);
            Push(s.Free[Class], P);
            return;
        }
        Register();
        TStack st = StackOf(Class);
        if (AddPiece(st))
            *st.Top++ = P;
        else
            Push(tLists.Taken[Class], P);
    }
};

template <class Tag>
thread_local typename TNodePool<Tag>::TThreadLists TNodePool<Tag>::tLists QMT_POOL_TLS = {};

}  // namespace qmt::htmlpars_internal
