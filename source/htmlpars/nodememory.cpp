// Node memory: the records of nodes, child lists and attribute sets, and the
// item arrays of child lists up to a few dozen children, come from free lists
// of their own size, so that a tree is built and freed without the
// general heap. Freeing a big tree through the heap leaves tens of thousands
// of small blocks for it to merge long after they were touched, which costs
// more than the parse.

#include "htmlpars/internal.h"
#include "htmlpars/nodepool.h"

namespace qmt::htmlpars_internal {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;  // the sanitizer must see every use after free and every leak
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

using TTreePool = TNodePool<struct TTreeRecords>;

}  // namespace

void* NodeMemoryAlloc(size_t Size) { return kPooled ? TTreePool::Alloc(Size) : ::operator new(Size); }

void NodeMemoryOrder() noexcept {
    if (kPooled) TTreePool::OrderFreeRecords();
}

void NodeMemoryFree(void* P, size_t Size) noexcept {
    if (kPooled)
        TTreePool::Free(P, Size);
    else
        ::operator delete(P);
}

}  // namespace qmt::htmlpars_internal
