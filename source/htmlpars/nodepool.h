// Free records of small sizes by size class, kept per thread: what the node
// tree's records are made from. A freed record goes on its thread's stack; a
// thread that ends gives its records to a shared pool that other threads take
// from. The memory stays with the pool.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <memory>
#include <new>
#include <utility>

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
        ++tLists.Freed[c];
        TStack st = StackOf(c);
        if (__builtin_expect(st.Top == st.Limit, 0)) return FreeSlow(P, c);
        *st.Top++ = P;
    }

    // Puts the thread's free records of a class back in address order, the
    // lowest on top, once many were freed since it last did: records are
    // then made again in the order of their addresses, as from a new slab.
    // Freed in another order than made, a big tree would otherwise hand its
    // records to the next one scattered, and every walk of that tree (its
    // line blocks above all) would wait on memory for each record; with
    // every tree freed it gets worse. A class is ordered only when a quarter
    // of its records or more were freed since, so that small trees freed
    // beside a big stack cost nothing, and the ordering is paid for by the
    // freeing.
    static void OrderFreeRecords() noexcept {
        size_t counts[kClasses] = {};
        size_t most = 0;
        for (size_t c = 0; c < kClasses; ++c) {
            TStack st = StackOf(c);
            const size_t freed = tLists.Freed[c];
            if (freed < kOrderAfter || !st.Bottom) continue;
            // Counted only as far as ordering is still worth it, so that
            // asking costs no more than the frees since did.
            size_t n = size_t(st.Top - st.Bottom);
            for (TChunk* k = ChunkOf(st.Bottom)->Below; k && n <= freed * 4; k = k->Below) n += kChunkItems;
            if (n > freed * 4) continue;
            counts[c] = n;
            most = std::max(most, n);
        }
        if (most == 0) return;
        std::unique_ptr<void*[]> from, to;
        try {
            from.reset(new void*[most]);
            to.reset(new void*[most]);
        } catch (...) {
            return;  // stays as it is
        }
        for (size_t c = 0; c < kClasses; ++c) {
            if (counts[c] == 0) continue;
            tLists.Freed[c] = 0;
            TStack st = StackOf(c);
            void** at = from.get();
            ForEachPiece(st, [&](void** Bottom, void** Top) { at = std::copy(Bottom, Top, at); });
            void** sorted = SortAddresses(from.get(), to.get(), counts[c]);
            // The lowest address goes on the top piece's top: the next one made.
            ForEachPiece(st, [&](void** Bottom, void** Top) {
                for (void** p = Top; p != Bottom;) *--p = *sorted++;
            });
        }
    }

private:
    // Sorts A[0..N) by address, with B as room; returns where the result
    // is, A or B. A radix sort of the offsets from the lowest address, in
    // cache lines (records in one line need no order), 12 bits a pass: for
    // millions of scattered addresses a comparison sort would cost more than
    // freeing them.
    static void** SortAddresses(void** A, void** B, size_t N) {
        if (N < 4096) {
            std::sort(A, A + N);
            return A;
        }
        auto [lo, hi] = std::minmax_element(A, A + N);
        const uintptr_t base = reinterpret_cast<uintptr_t>(*lo);
        constexpr int kLine = 6, kDigit = 12;
        const int bits = std::bit_width((reinterpret_cast<uintptr_t>(*hi) - base) >> kLine);
        uint32_t count[size_t(1) << kDigit];
        for (int shift = kLine; shift < bits + kLine; shift += kDigit) {
            auto digit = [&](void* P) {
                return ((reinterpret_cast<uintptr_t>(P) - base) >> shift) & ((uintptr_t(1) << kDigit) - 1);
            };
            std::fill(std::begin(count), std::end(count), 0);
            for (size_t i = 0; i < N; ++i) ++count[digit(A[i])];
            uint32_t at = 0;
            for (uint32_t& n : count) at += std::exchange(n, at);
            for (size_t i = 0; i < N; ++i) B[count[digit(A[i])]++] = A[i];
            std::swap(A, B);
        }
        return A;
    }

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
    // Calls Visit(Bottom, Top) for each piece of St, the top piece first.
    template <class F>
    static void ForEachPiece(TStack St, F&& Visit) {
        void** top = St.Top;
        for (TChunk* k = St.Bottom ? ChunkOf(St.Bottom) : nullptr; k; k = k->Below) {
            Visit(k->Items, top);
            top = k->Below ? k->Below->Items + kChunkItems : nullptr;
        }
    }
    // How many frees of a class, at least, make it worth ordering.
    static constexpr size_t kOrderAfter = 4096;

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
        size_t Freed[kClasses];  // records freed since the class was last ordered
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
