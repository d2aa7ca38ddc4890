// Pointer lists: TList and the owning TObjectList.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>
#include "object.h"
#include "ustring.h"

namespace qmt::rtl {

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Delphi's texts for list failures; %d is the offending index or count.
inline constexpr char16_t SListIndexError[] = u"List index out of bounds (%d)";
inline constexpr char16_t SListCapacityError[] = u"List capacity out of bounds (%d)";
inline constexpr char16_t SListCountError[] = u"List count out of bounds (%d)";
inline constexpr char16_t SSortedListError[] = u"Operation not allowed on sorted list";
inline constexpr char16_t SDuplicateString[] = u"String list does not allow duplicates";

// The message of a list failure: msg with its %d replaced by data.
UString ListErrorMessage(UStringView msg, int64_t data);

enum TListNotification : uint8_t { lnAdded, lnExtracted, lnDeleted };

// <0, 0 or >0, as item1 sorts before, with or after item2.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

// Where a list keeps its item array: the general heap unless a kind of list
// that makes many small arrays gives a source of its own. Free gets the size
// that Alloc was given.
struct TListStorage {
    void* (*Alloc)(size_t Bytes);
    void (*Free)(void* P, size_t Bytes) noexcept;
};

// The allocator of a list's item array, drawing on a TListStorage (nil: the heap).
template <class T>
class TListAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    TListAllocator() noexcept = default;
    explicit TListAllocator(const TListStorage* AStorage) noexcept : FStorage(AStorage) {}
    template <class U>
    TListAllocator(const TListAllocator<U>& Other) noexcept : FStorage(Other.Storage()) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = FStorage ? FStorage->Alloc(n * sizeof(T)) : ::operator new(n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (FStorage)
            FStorage->Free(p, n * sizeof(T));
        else
            ::operator delete(p);
    }
    const TListStorage* Storage() const noexcept { return FStorage; }
    template <class U>
    bool operator==(const TListAllocator<U>& Other) const noexcept {
        return FStorage == Other.Storage();
    }

private:
    const TListStorage* FStorage = nullptr;
};

class TList : public TObject {
    QMT_DECLARE_CLASS(TList)
public:
    TList() = default;
    // Descendants whose Notify or Clear does work call Clear in their own
    // destructor: by the time this one runs, their overrides are gone.
    ~TList() override;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    // In the header: lists are filled item by item in the hot loops of
    // layout, where a call into this library for each item costs more than
    // the append itself.
    int32_t Add(void* item) {
        if (FCount == Capacity()) Grow();
        FList[static_cast<size_t>(FCount)] = item;
        const int32_t index = FCount++;
        if (item) Notify(item, lnAdded);
        return index;
    }
    void Insert(int32_t index, void* item);
    void Delete(int32_t index);
    // Deletes the first occurrence; returns its former index or -1.
    int32_t Remove(void* item);
    // Takes the item out without the lnDeleted notification; null when absent.
    void* Extract(void* item);
    void Exchange(int32_t index1, int32_t index2);
    void Move(int32_t curIndex, int32_t newIndex);
    int32_t IndexOf(void* item) const;
    void* First() const { return Items(0); }
    void* Last() const { return Items(FCount - 1); }
    // Removes the null items.
    void Pack();
    // Stable: equal items keep their order.
    void Sort(const TListSortCompare& compare);

    int32_t Count() const { return FCount; }
    // Growing fills with nulls; shrinking deletes the items past the end.
    void SetCount(int32_t newCount);
    int32_t Capacity() const { return static_cast<int32_t>(FList.size()); }
    void SetCapacity(int32_t newCapacity);
    void* Items(int32_t index) const {
        CheckIndex(index);
        return FList[static_cast<size_t>(index)];
    }
    void SetItems(int32_t index, void* item);
    void* Get(int32_t index) const { return Items(index); }
    void Put(int32_t index, void* item) { SetItems(index, item); }
    // The item array, Count() items, for direct reads.
    void* const* List() const { return FList.data(); }
    void** List() { return FList.data(); }

protected:
    // Gives the list its storage; only while the list has no capacity.
    void SetStorage(const TListStorage* Storage);
    virtual void Grow();
    // Told of every non-null item that enters or leaves the list.
    virtual void Notify(void* ptr, TListNotification action);

public:
    virtual void Clear();
    // Raises EListError with msg formatted with data. An override must raise too.
    virtual void Error(const UString& msg, int64_t data) const;

protected:
    [[noreturn]] void RaiseError(const UString& msg, int64_t data) const;
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= FCount) RaiseError(SListIndexError, index);
    }

    std::vector<void*, TListAllocator<void*>> FList;  // Capacity() slots, the first FCount in use
    int32_t FCount = 0;
};

// A list of objects that frees them when they are deleted, unless it does not own them.
class TObjectList : public TList {
    QMT_DECLARE_CLASS(TObjectList)
public:
    explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
    ~TObjectList() override;

    int32_t Add(TObject* obj) { return TList::Add(obj); }
    void Insert(int32_t index, TObject* obj) { TList::Insert(index, obj); }
    int32_t Remove(TObject* obj) { return TList::Remove(obj); }
    TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
    int32_t IndexOf(TObject* obj) const { return TList::IndexOf(obj); }
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
    TObject* Items(int32_t index) const { return static_cast<TObject*>(TList::Items(index)); }
    void SetItems(int32_t index, TObject* obj) { TList::SetItems(index, obj); }

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    bool FOwnsObjects = true;
};

// A list that items enter by Push and leave by Pop, from the end the kind
// of list chooses; it does not own them.
class TOrderedList : public TObject {
    QMT_DECLARE_CLASS(TOrderedList)
public:
    TOrderedList() = default;
    TOrderedList(const TOrderedList&) = delete;
    TOrderedList& operator=(const TOrderedList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    bool AtLeast(int32_t ACount) const { return Count() >= ACount; }
    void* Push(void* AItem) {
        FItems.push_back(AItem);
        return AItem;
    }
    // The item Pop would take; both raise "List index out of bounds (-1)" when empty.
    void* Peek() const;
    void* Pop();

protected:
    // Whether the oldest item leaves first.
    virtual bool FirstInFirstOut() const = 0;

private:
    std::deque<void*> FItems;
};

// Last in, first out.
class TStack : public TOrderedList {
    QMT_DECLARE_CLASS(TStack)
protected:
    bool FirstInFirstOut() const override { return false; }
};

// First in, first out.
class TQueue : public TOrderedList {
    QMT_DECLARE_CLASS(TQueue)
protected:
    bool FirstInFirstOut() const override { return true; }
};

class TObjectStack : public TStack {
    QMT_DECLARE_CLASS(TObjectStack)
public:
    TObject* Push(TObject* AObject) { return static_cast<TObject*>(TOrderedList::Push(AObject)); }
    TObject* Pop() { return static_cast<TObject*>(TOrderedList::Pop()); }
    TObject* Peek() const { return static_cast<TObject*>(TOrderedList::Peek()); }
};

class TObjectQueue : public TQueue {
    QMT_DECLARE_CLASS(TObjectQueue)
public:
    TObject* Push(TObject* AObject) { return static_cast<TObject*>(TOrderedList::Push(AObject)); }
    TObject* Pop() { return static_cast<TObject*>(TOrderedList::Pop()); }
    TObject* Peek() const { return static_cast<TObject*>(TOrderedList::Peek()); }
};

// Registers the members of the lists, stacks and queues in the type information.
void RegisterListTypes();

}  // namespace qmt::rtl
