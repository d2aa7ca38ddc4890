/*
 * Implements a growable list of untyped pointers, a variant that can own its objects, and stacks
 * and queues over a shared base. The list's vector is sized to the full capacity, and FCount marks
 * how many leading slots are in use. Insert, Delete, Extract and SetItems update the slots first
 * and then call Notify for non-null items; TObjectList overrides Notify to free objects it owns.
 * Shrinking and clearing go through Delete, so they notify as well, while Exchange, Move, Pack and
 * Sort stay silent.
 */
#include "lists.h"
#include <algorithm>
#include <limits>
#include "typinfo.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TList, TObject)
QMT_IMPLEMENT_CLASS(TObjectList, TList)
QMT_IMPLEMENT_CLASS(TOrderedList, TObject)
QMT_IMPLEMENT_CLASS(TStack, TOrderedList)
QMT_IMPLEMENT_CLASS(TQueue, TOrderedList)
QMT_IMPLEMENT_CLASS(TObjectStack, TStack)
QMT_IMPLEMENT_CLASS(TObjectQueue, TQueue)

UString ListErrorMessage(UStringView msg, int64_t data) { return StringReplaceAll(msg, u"%d", IntToStr(data)); }

TList::~TList() {
    // Only the base behaviour is left here: descendants cleared themselves.
    TList::Clear();
}

void TList::Insert(int32_t index, void* item) {
    // An index equal to FCount is valid and appends.
    if (index < 0 || index > FCount) RaiseError(SListIndexError, index);
    if (FCount == Capacity()) Grow();
    // Taken after Grow, because a reallocation would invalidate an earlier iterator.
    auto at = FList.begin() + index;
    std::move_backward(at, FList.begin() + FCount, FList.begin() + FCount + 1);
    *at = item;
    ++FCount;
    if (item) Notify(item, lnAdded);
}

void TList::Delete(int32_t index) {
    CheckIndex(index);
    void* item = FList[static_cast<size_t>(index)];
    std::move(FList.begin() + index + 1, FList.begin() + FCount, FList.begin() + index);
    // Nulling the vacated last slot leaves no stale pointer beyond the count.
    FList[static_cast<size_t>(--FCount)] = nullptr;
    if (item) Notify(item, lnDeleted);
}

// Removes the first match only and returns the index it had, or -1 if the item is absent.
int32_t TList::Remove(void* item) {
    int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    int32_t index = IndexOf(item);
    if (index < 0) return nullptr;
    // Nulled first, so that Delete does not report it as deleted.
    FList[static_cast<size_t>(index)] = nullptr;
    Delete(index);
    if (item) Notify(item, lnExtracted);
    return item;
}

void TList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

// newIndex is the item's final position. With A B C D, Move(0, 2) gives B C A D and Move(2, 0)
// gives C A B D.
void TList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    // Moving is neither a deletion nor an addition: no notifications.
    auto cur = FList.begin() + curIndex, dest = FList.begin() + newIndex;
    if (curIndex < newIndex)
        std::rotate(cur, cur + 1, dest + 1);
    else
        std::rotate(dest, cur, cur + 1);
}

int32_t TList::IndexOf(void* item) const {
    auto end = FList.begin() + FCount;
    auto it = std::find(FList.begin(), end, item);
    return it == end ? -1 : static_cast<int32_t>(it - FList.begin());
}

void TList::Pack() {
    // One pass: null items carry no notification, so they just drop out.
    auto end = FList.begin() + FCount;
    auto kept = std::remove(FList.begin(), end, nullptr);
    std::fill(kept, end, nullptr);
    // Only the count drops; the capacity stays. A, null, B, null becomes A, B with a count of 2.
    FCount = static_cast<int32_t>(kept - FList.begin());
}

// A negative result from compare puts a before b. The sort is stable, so items that compare equal
// keep their order.
void TList::Sort(const TListSortCompare& compare) {
    if (FCount < 2) return;
    std::stable_sort(FList.begin(), FList.begin() + FCount,
                     [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SetCount(int32_t newCount) {
    if (newCount < 0) RaiseError(SListCountError, newCount);
    if (newCount > Capacity()) SetCapacity(newCount);
    if (newCount > FCount) {
        std::fill(FList.begin() + FCount, FList.begin() + newCount, nullptr);
        FCount = newCount;
    } else {
        // Deleting from the end means no items have to shift, and each non-null item is still
        // notified.
        for (int32_t i = FCount - 1; i >= newCount; --i) Delete(i);
    }
}

void TList::SetCapacity(int32_t newCapacity) {
    if (newCapacity < FCount) RaiseError(SListCapacityError, newCapacity);
    if (newCapacity == Capacity()) return;
    // Room for exactly the capacity asked: the list's own steps decide how it grows.
    if (size_t(newCapacity) > FList.capacity()) FList.reserve(size_t(newCapacity));
    FList.resize(static_cast<size_t>(newCapacity), nullptr);
    // Resizing to zero would keep the vector's memory, so swapping with an empty vector releases
    // it. The new vector takes the same allocator, which keeps the storage set by SetStorage.
    if (newCapacity == 0) decltype(FList)(FList.get_allocator()).swap(FList);
}

// Storage can be changed only while the capacity is 0, before any slots exist or after Clear.
void TList::SetStorage(const TListStorage* Storage) {
    if (Capacity() != 0) RaiseError(SListCapacityError, Capacity());
    FList = decltype(FList)(TListAllocator<void*>(Storage));
}

void TList::SetItems(int32_t index, void* item) {
    CheckIndex(index);
    void* old = FList[static_cast<size_t>(index)];
    // Without this return, assigning an item to its own slot would make an owning list free the
    // object it still holds.
    if (old == item) return;
    FList[static_cast<size_t>(index)] = item;
    if (old) Notify(old, lnDeleted);
    if (item) Notify(item, lnAdded);
}

// Adds 4 slots up to capacity 8, 16 up to 64, and a quarter beyond that: 0, 4, 8, 12, 28, 44, 60,
// 76, 95.
void TList::Grow() {
    const int32_t capacity = Capacity();
    const int32_t delta = capacity > 64 ? capacity / 4 : (capacity > 8 ? 16 : 4);
    // Compared by subtraction, since computing capacity + delta first could overflow int32_t.
    if (capacity > std::numeric_limits<int32_t>::max() - delta) RaiseError(SListCapacityError, capacity);
    SetCapacity(capacity + delta);
}

void TList::Notify(void*, TListNotification) {}

void TList::Clear() {
    if (FCount == 0 && FList.empty()) return;  // asked of every list that is freed
    SetCount(0);
    SetCapacity(0);
}

void TList::Error(const UString& msg, int64_t data) const { throw EListError(ListErrorMessage(msg, data)); }

void TList::RaiseError(const UString& msg, int64_t data) const {
    Error(msg, data);
    // An override that returns would leave the caller with a bad index.
    throw EListError(ListErrorMessage(msg, data));
}

// --- TObjectList

TObjectList::~TObjectList() { Clear(); }

// Only lnDeleted frees the object, so an extracted one stays alive and passes to the caller.
void TObjectList::Notify(void* ptr, TListNotification action) {
    if (FOwnsObjects && action == lnDeleted) delete static_cast<TObject*>(ptr);
    TList::Notify(ptr, action);
}

// --- Stacks and queues

void* TOrderedList::Peek() const {
    if (FItems.empty()) throw EListError(ListErrorMessage(SListIndexError, -1));
    return FirstInFirstOut() ? FItems.front() : FItems.back();
}

void* TOrderedList::Pop() {
    // Peek raises EListError on an empty container, so neither pop below runs without an item. It
    // also reads the same end that is then removed.
    void* item = Peek();
    if (FirstInFirstOut()) FItems.pop_front();
    else FItems.pop_back();
    return item;
}

// The quoted names are independent of the C++ identifiers, so renaming a method does not change
// the name it is registered under.
void RegisterListTypes() {
    RegisterClassType<TList>().Public().Property("Count", &TList::Count);
    RegisterClassType<TObjectList>()
        .Public()
        .Method("Add", &TObjectList::Add, {"AObject"})
        .Method("Remove", &TObjectList::Remove, {"AObject"})
        .Method("Extract", &TObjectList::Extract, {"Item"})
        .Method("IndexOf", &TObjectList::IndexOf, {"AObject"})
        .Method("Delete", &TObjectList::Delete, {"Index"})
        .Method("Clear", &TObjectList::Clear)
        .IndexedProperty("Items", &TObjectList::Items, &TObjectList::SetItems)
        .Default()
        .Property("OwnsObjects", &TObjectList::OwnsObjects);
    RegisterClassType<TOrderedList>()
        .Public()
        .Property("Count", &TOrderedList::Count)
        .Method("AtLeast", &TOrderedList::AtLeast, {"ACount"});
    RegisterClassType<TObjectStack>()
        .Public()
        .Method("Push", &TObjectStack::Push, {"AObject"})
        .Method("Pop", &TObjectStack::Pop)
        .Method("Peek", &TObjectStack::Peek);
    RegisterClassType<TObjectQueue>()
        .Public()
        .Method("Push", &TObjectQueue::Push, {"AObject"})
        .Method("Pop", &TObjectQueue::Pop)
        .Method("Peek", &TObjectQueue::Peek);
}

}  // namespace qmt::rtl
