// Open-addressing hash tables with linear probing kept in Robin Hood order:
// a set of integers, tables from integer keys to objects or pointers, and
// tables keyed by a name that every stored value carries itself, plus the
// string hash functions they use.
//
// Every table keeps one flat power-of-two array of slots. A slot is empty
// exactly when its key equals its own index, so no key value is reserved;
// at least one slot always stays empty, which is what makes that sound.
#pragma once
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt {

// --- String hash functions (32-bit wrap-around over the UTF-16 code units)

using THtStringHashFunc = int32_t (*)(UStringView S);

int32_t KvoPerfectHash(UStringView S);
// The same value as KvoPerfectHash, four code units per step.
int32_t KvoPerfectHashAsm(UStringView S);
int32_t JenkinsHash(UStringView S);
int32_t RSHash(UStringView S);

// --- Slot array shared by every table

// The largest capacity; a request above it raises EOutOfMemory.
constexpr int32_t HtMaxDictionaryCapacity = 1 << 30;

template <class TItem>
class TKvoTable : public rtl::TObject {
public:
    TKvoTable(const TKvoTable&) = delete;
    TKvoTable& operator=(const TKvoTable&) = delete;

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FLast + 1; }
    // Grows to the capacity that ACapacity entries call for; never shrinks
    // a table that holds entries.
    void SetCapacity(int32_t ACapacity);

    // The smallest power of two C >= 4 with C - C div 4 > max(ARequest, ACount),
    // limited to HtMaxDictionaryCapacity.
    static int32_t CapacityFor(int64_t ARequest, int32_t ACount);

protected:
    TKvoTable() = default;

    // Slot of AKey, or -(slot + 1) where it would be inserted. AMatch decides
    // between entries of equal key (name tables compare the names).
    template <class TMatch>
    int32_t Probe(uint32_t AKey, TMatch AMatch) const {
        const TItem* items = FItems.data();
        const uint32_t mask = static_cast<uint32_t>(FLast);
        uint32_t i = AKey;
        uint32_t j = 0;
        for (;;) {
            i = (i + 1) & mask;
            ++j;
            const uint32_t s = static_cast<uint32_t>(items[i].Key);
            // An empty slot, or an entry nearer its home than AKey would be.
            if (((i - s) & mask) < j) return -static_cast<int32_t>(i) - 1;
            if (s == AKey && AMatch(items[i])) return static_cast<int32_t>(i);
        }
    }
    int32_t Probe(uint32_t AKey) const {
        return Probe(AKey, [](const TItem&) { return true; });
    }
    bool IsEmptySlot(int32_t ASlot) const { return FItems[ASlot].Key == ASlot; }
    // Called before the lookup of every insertion.
    void GrowIfFull();
    // Stores AItem at ASlot, the position a failed Probe returned; gives ASlot.
    int32_t InsertAt(int32_t ASlot, const TItem& AItem);
    void DeleteAt(int32_t ASlot);
    // The next occupied slot at or after AFromIndex (-1 at the end), and
    // AFromIndex moved past it (to the capacity at the end).
    int32_t NextSlot(int32_t& AFromIndex) const;
    // Empties every slot and sets the capacity that ACapacity calls for.
    void ResetSlots(int32_t ACapacity);

    uint32_t ShakeId(int32_t AId) const;
    int32_t UnshakeId(uint32_t AKey) const;

    std::vector<TItem> FItems;
    int32_t FCount = 0;
    int32_t FMaxCount = 0;
    int32_t FLast = -1;
    bool FShakes = false;

private:
    void Rehash(int32_t ACapacity);
};

struct TKvoIntegerBoxItem {
    int32_t Key = 0;
};
struct TKvoObjectDictionaryItem {
    int32_t Key = 0;
    rtl::TObject* Obj = nullptr;
};
struct THtPointerDictionaryItem {
    int32_t Key = 0;
    void* Obj = nullptr;
};

extern template class TKvoTable<TKvoIntegerBoxItem>;
extern template class TKvoTable<TKvoObjectDictionaryItem>;
extern template class TKvoTable<THtPointerDictionaryItem>;

// --- A set of integers

class TKvoIntegerBox : public TKvoTable<TKvoIntegerBoxItem> {
    QMT_DECLARE_CLASS(TKvoIntegerBox)
public:
    TKvoIntegerBox(int32_t Capacity, bool ShakesIds);

    // Slot of Id, or a negative value when absent.
    int32_t Find(int32_t Id) const;
    // The new slot, or -(slot + 1) when Id was present.
    int32_t Add(int32_t Id);
    // Whether Id was present.
    bool Remove(int32_t Id);
    void Clear(int32_t Capacity);
    // The next stored id (as added, not mixed); 0 at the end.
    int32_t GetNext(int32_t& AFromIndex) const;
};

// --- Integer keys to values (objects or pointers)

template <class TItem>
class TKvoIdTable : public TKvoTable<TItem> {
public:
    using TValue = decltype(TItem::Obj);

    ~TKvoIdTable() override { ReleaseAll(); }

    // The new slot, or -(slot + 1) when Id was present (its value is kept).
    int32_t Add(int32_t Id, TValue Value);
    // Add, replacing the value when Id was present.
    void Put(int32_t Id, TValue Value);
    TValue Get(int32_t Id) const;
    bool ContainsKey(int32_t Key) const { return this->Probe(this->ShakeId(Key)) >= 0; }
    // Removes the entry and gives its value, never freeing it (nil when absent).
    TValue Extract(int32_t Id);
    // Extract, freeing the value when the table owns it.
    void Remove(int32_t Id) { Release(Extract(Id)); }
    void Clear(int32_t Capacity);
    // The value of the next occupied slot at or after AFromIndex; nil at the end.
    TValue GetNext(int32_t& AFromIndex) const;

protected:
    TKvoIdTable() = default;
    // Frees AValue when the table owns its values; pointer tables never do.
    void Release(TValue AValue) const {
        if constexpr (std::is_same_v<TValue, rtl::TObject*>) {
            if (FOwns) delete AValue;
        }
    }
    // Stores AValue in an occupied slot, freeing a different owned old value.
    void Replace(int32_t ASlot, TValue AValue);
    void ReleaseAll();

    bool FOwns = false;
};

extern template class TKvoIdTable<TKvoObjectDictionaryItem>;
extern template class TKvoIdTable<THtPointerDictionaryItem>;

class THtIdObjectDictionary : public TKvoIdTable<TKvoObjectDictionaryItem> {
    QMT_DECLARE_CLASS(THtIdObjectDictionary)
public:
    THtIdObjectDictionary(int32_t Capacity, bool OwnsObjects, bool ShakesIds);
    bool OwnsObjects() const { return FOwns; }
};

class THtIdPointerDictionary : public TKvoIdTable<THtPointerDictionaryItem> {
    QMT_DECLARE_CLASS(THtIdPointerDictionary)
public:
    THtIdPointerDictionary(int32_t Capacity, bool ShakesIds);
};

// --- Where a stored value keeps its name

// Reads the name of a stored object, or of a record a pointer table holds.
using THtObjectNameFunc = const UString& (*)(const rtl::TObject* AObject);
using THtPointerNameFunc = const UString& (*)(const void* AValue);

// The name readers of one string field: what a name table is created with.
struct THtNameOffset {
    THtObjectNameFunc ObjectName = nullptr;  // nil when the class is no TObject
    THtPointerNameFunc PointerName = nullptr;
};

namespace htdictionary_detail {
template <class T>
struct TFieldClass;
template <class C>
struct TFieldClass<UString C::*> {
    using Class = C;
};
}  // namespace htdictionary_detail

// The name readers of the string field AField (`HtClassFieldOffset<&TMyRec::Name>()`).
// A reader fixed at construction stands where a raw field offset would be:
// it stays correct for classes with virtual methods and several bases.
template <auto AField>
THtNameOffset HtClassFieldOffset() {
    using C = typename htdictionary_detail::TFieldClass<decltype(AField)>::Class;
    THtNameOffset r;
    r.PointerName = [](const void* p) -> const UString& { return static_cast<const C*>(p)->*AField; };
    if constexpr (std::is_base_of_v<rtl::TObject, C>)
        r.ObjectName = [](const rtl::TObject* o) -> const UString& { return static_cast<const C*>(o)->*AField; };
    return r;
}

// --- Values keyed by the name they carry

// Called once per stored entry, in slot order.
using THtTraverseProc = std::function<void(rtl::TObject* UserData, rtl::TObject* Value)>;
using THtTraversePointerProc = std::function<void(rtl::TObject* UserData, void* Value)>;

// The slot key is the name's hash (not mixed); the name itself is read from
// the stored value when two hashes are equal, so no key string is copied.
template <class TBase>
class TKvoNameTable : public TBase {
public:
    using TValue = typename TBase::TValue;
    using TConstValue = std::add_const_t<std::remove_pointer_t<TValue>>*;
    using TNameFunc = const UString& (*)(TConstValue AValue);
    using TTraverseProc = std::function<void(rtl::TObject* UserData, TValue Value)>;

    // Stores Value under Name, replacing an entry of that name; gives the slot.
    int32_t Add(UStringView Name, TValue Value) { return AddHashed(FHash(Name), Name, Value); }
    void Put(UStringView Name, TValue Value) { AddHashed(FHash(Name), Name, Value); }
    // Value is set only when found.
    bool Find(UStringView Name, TValue& Value) const;
    TValue Get(UStringView Name) const { return GetHashed(FHash(Name), Name); }
    bool ContainsKey(UStringView Name) const { return FindHashed(FHash(Name), Name) >= 0; }
    TValue Extract(UStringView Name) { return ExtractHashed(FHash(Name), Name); }
    void Remove(UStringView Name) { RemoveHashed(FHash(Name), Name); }
    void Traverse(rtl::TObject* UserData, const TTraverseProc& TraverseProc) const;

    // The same with a hash computed once by the table's own hash function.
    int32_t FindHashed(int32_t Hash, UStringView Name) const;
    int32_t AddHashed(int32_t Hash, UStringView Name, TValue Value);
    void PutHashed(int32_t Hash, UStringView Name, TValue Value) { AddHashed(Hash, Name, Value); }
    TValue GetHashed(int32_t Hash, UStringView Name) const;
    TValue ExtractHashed(int32_t Hash, UStringView Name);
    void RemoveHashed(int32_t Hash, UStringView Name) { this->Release(ExtractHashed(Hash, Name)); }

    THtStringHashFunc HashFunc() const { return FHash; }
    const UString& NameOf(TConstValue AValue) const { return FName(AValue); }

protected:
    template <class... TArgs>
    TKvoNameTable(TNameFunc ANameFunc, THtStringHashFunc AHashFunc, TArgs... AArgs)
        : TBase(AArgs...), FHash(AHashFunc ? AHashFunc : KvoPerfectHashAsm), FName(ANameFunc) {}
    // Add under the name read from the value itself.
    TValue AddNamed(TValue AValue) {
        const UString& name = FName(AValue);
        AddHashed(FHash(name), name, AValue);
        return AValue;
    }

    THtStringHashFunc FHash = nullptr;
    TNameFunc FName = nullptr;
};

extern template class TKvoNameTable<THtIdObjectDictionary>;
extern template class TKvoNameTable<THtIdPointerDictionary>;

class THtObjectDictionary : public TKvoNameTable<THtIdObjectDictionary> {
    QMT_DECLARE_CLASS(THtObjectDictionary)
public:
    // A nil HashFunc selects KvoPerfectHashAsm.
    THtObjectDictionary(int32_t Capacity, bool OwnsObjects, const THtNameOffset& NameOffset,
                        THtStringHashFunc HashFunc);
    rtl::TObject* AddObject(rtl::TObject* AObject) { return AddNamed(AObject); }
};

// Holds pointers to records; never owns them.
class THtPointerDictionary : public TKvoNameTable<THtIdPointerDictionary> {
    QMT_DECLARE_CLASS(THtPointerDictionary)
public:
    THtPointerDictionary(int32_t Capacity, const THtNameOffset& NameOffset, THtStringHashFunc HashFunc);
    void* AddPointer(void* AValue) { return AddNamed(AValue); }
};

// --- Ready-made name tables

class THtNameObjectPair : public rtl::TObject {
    QMT_DECLARE_CLASS(THtNameObjectPair)
public:
    THtNameObjectPair() = default;
    THtNameObjectPair(UString AName, rtl::TObject* AValue) : Name(std::move(AName)), Value(AValue) {}
    static THtNameOffset NameOffset() { return HtClassFieldOffset<&THtNameObjectPair::Name>(); }

    UString Name;
    rtl::TObject* Value = nullptr;  // not owned by the pair
};

// Objects by name, each held by a pair the list owns (the objects are not owned).
class THtStringList : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtStringList)
public:
    THtStringList();
    // Stores a new pair under Name as given, freeing an earlier pair of that name.
    THtNameObjectPair* Add(UStringView Name, rtl::TObject* AObject);
    THtNameObjectPair* AddKey(UStringView Name) { return Add(Name, nullptr); }
    // Looks the lower-cased Name up: names stored with capitals are not found.
    rtl::TObject* GetObject(UStringView Name) const;
    // Looks Name up unchanged.
    bool HasKey(UStringView Name) const { return ContainsKey(Name); }
};

class THtSingleRec : public rtl::TObject {
    QMT_DECLARE_CLASS(THtSingleRec)
public:
    THtSingleRec() = default;
    THtSingleRec(UString AName, float AValue) : Name(std::move(AName)), Value(AValue) {}

    UString Name;
    float Value = 0;
};

// Widths by text, owning its records.
class THtSingleList : public THtObjectDictionary {
    QMT_DECLARE_CLASS(THtSingleList)
public:
    THtSingleList();
    void AddWidth(UStringView s, float w);
    // The stored width, or -1 when s is absent.
    float GetWidth(UStringView s) const;
};

}  // namespace qmt
