// Node memory: the records of nodes and child lists come from free lists of
// their own size, so that a tree is built and freed without the general
// heap. Freeing a big tree through the heap leaves tens of thousands of
// small blocks for it to merge long after they were touched, which costs
// more than the parse; here a freed record goes on a list while it is
// still in the cache.

#include "htmlpars/internal.h"
#include <cstdlib>
#include <mutex>
#include <new>

namespace qmt::htmlpars_internal {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;  // the sanitizer must see every use after free
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 16;  // records up to 256 bytes
constexpr size_t kSlabBytes = 64 * 1024;

struct TFreeRecord {
    TFreeRecord* Next;
};

// Records handed back by threads that ended; a thread takes a whole list
// from here before it makes new records. The memory stays with the pool.
struct TSharedLists {
    std::mutex Lock;
    TFreeRecord* Free[kClasses] = {};
};

TSharedLists& Shared() {
    static TSharedLists* s = new TSharedLists;  // outlives every thread's lists
    return *s;
}

// Constant-initialised, so that it can be used at any time in the thread's
// life, also while other thread-local objects are destroyed.
struct TThreadLists {
    TFreeRecord* Free[kClasses];
    bool Registered;
    bool Ended;
};
thread_local TThreadLists tLists = {};

void PushAll(TFreeRecord*& To, TFreeRecord* List) {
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
        }
        tLists.Ended = true;
    }
};

TFreeRecord* Refill(size_t Class) {
    if (!tLists.Registered) {
        tLists.Registered = true;
        thread_local TThreadEnd end;
        (void)end;
    }
    {
        TSharedLists& s = Shared();
        std::lock_guard<std::mutex> g(s.Lock);
        if (TFreeRecord* l = s.Free[Class]) {
            s.Free[Class] = nullptr;
            return l;
        }
    }
    const size_t size = (Class + 1) * kGrain;
    char* slab = static_cast<char*>(::operator new(kSlabBytes));
    TFreeRecord* list = nullptr;
    for (size_t at = kSlabBytes / size * size; at >= size; at -= size) {
        auto* r = reinterpret_cast<TFreeRecord*>(slab + at - size);
        r->Next = list;
        list = r;
    }
    return list;
}

}  // namespace

void* NodeMemoryAlloc(size_t Size) {
    if (!kPooled || Size == 0 || Size > kClasses * kGrain) return ::operator new(Size);
    const size_t c = (Size - 1) / kGrain;
    TFreeRecord* r = tLists.Free[c];
    if (!r) {
        if (tLists.Ended) return ::operator new(((Size - 1) / kGrain + 1) * kGrain);
        r = Refill(c);
    }
    tLists.Free[c] = r->Next;
    return r;
}

void NodeMemoryFree(void* P, size_t Size) noexcept {
    if (!P) return;
    if (!kPooled || Size == 0 || Size > kClasses * kGrain) {
        ::operator delete(P);
        return;
    }
    const size_t c = (Size - 1) / kGrain;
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

}  // namespace qmt::htmlpars_internal
