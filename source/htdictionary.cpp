/*
 * Open-addressing hash tables with linear probing, for integer ids and for values looked up by a
 * name they carry. TKvoTable holds the slot array, whose size is a power of two; the id and name
 * tables are layered on it, and the classes at the end fix the value type and ownership. An
 * entry's home is the slot after its key's masked value, and a slot whose key equals its own index
 * is empty. Adding grows the table first, then probes, then inserts; deleting shifts entries back.
 * At least one slot has to stay empty, because it is what ends a probe.
 */
#include "htdictionary.h"
#include <algorithm>

namespace qmt {

using namespace qmt::rtl;

// --- String hash functions

namespace {

constexpr uint32_t kPerfectMul = 1041204193u;
constexpr uint32_t kPerfectAdd = 1507220783u;
constexpr uint32_t kPerfectFinal = 0x90C03487u;

// Key mixing and its inverse: the multipliers are inverses modulo 2^32, and
// x ^= x >> 8 applied four times is the identity, so one step undoes the
// forward x ^= x >> 16, x ^= x >> 8.
constexpr uint32_t kShakeMul1 = 1443687719u;
constexpr uint32_t kShakeMul2 = 0x90C03487u;
// Undoing runs backwards, so this one cancels kShakeMul2 and the next cancels kShakeMul1; changing
// a multiplier means changing its partner.
constexpr uint32_t kUnshakeMul1 = 0xB4BA5137u;
constexpr uint32_t kUnshakeMul2 = 630043287u;

}  // namespace

int32_t KvoPerfectHash(UStringView S) {
    uint32_t h = 0;
    // Unsigned arithmetic wraps modulo 2^32 by definition, which the hash relies on. An empty
    // string gives 0.
    for (UChar c : S) h = h * kPerfectMul + c + kPerfectAdd;
    return static_cast<int32_t>(h * kPerfectFinal);
}

int32_t KvoPerfectHashAsm(UStringView S) {
    // Four steps of h = h * m + c + a unrolled into one: the products of the
    // four code units are independent of each other and of h.
    constexpr uint32_t m1 = kPerfectMul;
    constexpr uint32_t m2 = m1 * m1;
    constexpr uint32_t m3 = m2 * m1;
    constexpr uint32_t m4 = m3 * m1;
    // The addend enters once in each of the four steps and is multiplied by those that follow,
    // hence the sum of powers. The result must equal KvoPerfectHash for every string.
    constexpr uint32_t a4 = kPerfectAdd * (m3 + m2 + m1 + 1);
    const UChar* p = S.data();
    size_t n = S.size();
    uint32_t h = 0;
    for (; n >= 4; n -= 4, p += 4)
        h = h * m4 + (p[0] * m3 + p[1] * m2) + (p[2] * m1 + p[3]) + a4;
    // The remaining one to three code units take the plain step: a string of 6 uses one block of
    // four and two of these.
    for (; n > 0; --n, ++p) h = h * m1 + *p + kPerfectAdd;
    return static_cast<int32_t>(h * kPerfectFinal);
}

// Jenkins's one-at-a-time hash, fed with whole UTF-16 code units instead of bytes.
int32_t JenkinsHash(UStringView S) {
    uint32_t h = 0;
    for (UChar c : S) {
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return static_cast<int32_t>(h);
}

int32_t RSHash(UStringView S) {
    uint32_t a = 63689u;
    uint32_t h = 0;
    for (UChar c : S) {
        h = h * a + c;
        // The multiplier changes with each code unit, so the same unit weighs differently at
        // another position.
        a *= 378551u;
    }
    return static_cast<int32_t>(h);
}

// --- Slot array

template <class TItem>
int32_t TKvoTable<TItem>::CapacityFor(int64_t ARequest, int32_t ACount) {
    if (ARequest > HtMaxDictionaryCapacity) throw EOutOfMemory("Out of memory");
    const int64_t need = std::max<int64_t>(ARequest, ACount);
    // Picks the smallest power of two, from 4 up, whose three quarters exceed the need: 3 gives 8,
    // since 4 - 1 is not above 3, and 16 gives 32, since 16 - 4 is not above 16. Slot masks rely
    // on the power of two.
    int64_t c = 4;
    while (c < HtMaxDictionaryCapacity && c - c / 4 <= need) c *= 2;
    return static_cast<int32_t>(c);
}

template <class TItem>
void TKvoTable<TItem>::SetCapacity(int32_t ACapacity) {
    const int32_t c = CapacityFor(ACapacity, FCount);
    const int32_t current = Capacity();
    // A table with entries is not shrunk; an empty one may be.
    if (c == current || (c < current && FCount > 0)) return;
    Rehash(c);
}

template <class TItem>
void TKvoTable<TItem>::Rehash(int32_t ACapacity) {
    // The new array is allocated before anything changes, so running out of memory leaves the
    // table as it was.
    std::vector<TItem> old(static_cast<size_t>(ACapacity));
    old.swap(FItems);
    // Marks every slot empty. A real entry cannot look like this: its key would equal its index
    // only a whole table length minus one past its home, and the empty slot ends each run before
    // that.
    for (int32_t i = 0; i < ACapacity; ++i) FItems[i].Key = i;
    FLast = ACapacity - 1;
    // Three quarters of the slots may fill, 12 of 16; the largest table goes up to all but one.
    FMaxCount = ACapacity == HtMaxDictionaryCapacity ? ACapacity - 1 : ACapacity - ACapacity / 4;
    if (FCount == 0) return;
    // Walking the old array from an empty slot meets the entries in the order
    // of their homes, so first-fit placement keeps the Robin Hood order.
    const uint32_t oldMask = static_cast<uint32_t>(old.size() - 1);
    uint32_t start = oldMask;
    while (old[start].Key != static_cast<int32_t>(start)) --start;
    const uint32_t mask = static_cast<uint32_t>(FLast);
    // Visits every old slot except the empty one it started from. Keys 5 and 13 share home 6 in a
    // table of 8; in one of 16 they part to homes 6 and 14.
    for (uint32_t n = 1; n <= oldMask; ++n) {
        const uint32_t i = (start + n) & oldMask;
        const TItem& item = old[i];
        if (item.Key == static_cast<int32_t>(i)) continue;
        uint32_t p = (static_cast<uint32_t>(item.Key) + 1) & mask;
        while (FItems[p].Key != static_cast<int32_t>(p)) p = (p + 1) & mask;
        FItems[p] = item;
    }
}

template <class TItem>
void TKvoTable<TItem>::GrowIfFull() {
    if (FCount < FMaxCount) return;
    // The largest table keeps its last empty slot: every lookup relies on it.
    if (Capacity() >= HtMaxDictionaryCapacity) throw EOutOfMemory("Out of memory");
    Rehash(Capacity() * 2);
}

template <class TItem>
int32_t TKvoTable<TItem>::InsertAt(int32_t ASlot, const TItem& AItem) {
    // ASlot must be the place that a probe reported for this key, and the table must have a spare
    // empty slot, which GrowIfFull sees to.
    TItem* items = FItems.data();
    const uint32_t mask = static_cast<uint32_t>(FLast);
    const uint32_t p = static_cast<uint32_t>(ASlot);
    if (items[p].Key != ASlot) {
        // Shift the run from p up to the next empty slot one place forward.
        uint32_t e = (p + 1) & mask;
        while (items[e].Key != static_cast<int32_t>(e)) e = (e + 1) & mask;
        // Copies from the far end backwards, so no entry is overwritten before it has moved. With
        // slots 6 and 7 taken in a table of 8, inserting at 6 moves 7 to 0, then 6 to 7.
        while (e != p) {
            const uint32_t prev = (e - 1) & mask;
            items[e] = items[prev];
            e = prev;
        }
    }
    items[p] = AItem;
    ++FCount;
    return ASlot;
}

template <class TItem>
void TKvoTable<TItem>::DeleteAt(int32_t ASlot) {
    TItem* items = FItems.data();
    const uint32_t mask = static_cast<uint32_t>(FLast);
    uint32_t p = static_cast<uint32_t>(ASlot);
    // Closes the gap by pulling the following entries one place back, so no deleted marks are
    // needed. It stops at an empty slot or at an entry at home, which would otherwise land before
    // its home and be lost to lookups.
    for (;;) {
        const uint32_t q = (p + 1) & mask;
        // ((q - key) and mask) is 0 for an empty slot, 1 for an entry at its home.
        if (((q - static_cast<uint32_t>(items[q].Key)) & mask) < 2) break;
        items[p] = items[q];
        p = q;
    }
    items[p].Key = static_cast<int32_t>(p);
    --FCount;
}

template <class TItem>
int32_t TKvoTable<TItem>::NextSlot(int32_t& AFromIndex) const {
    // Start with AFromIndex at 0 and pass it back unchanged; it is left one past the slot found.
    // Adding or deleting between calls moves entries, so such a walk may miss or repeat some.
    const int32_t cap = Capacity();
    for (int32_t i = std::max(AFromIndex, 0); i < cap; ++i) {
        if (FItems[i].Key != i) {
            AFromIndex = i + 1;
            return i;
        }
    }
    AFromIndex = cap;
    return -1;
}

template <class TItem>
void TKvoTable<TItem>::ResetSlots(int32_t ACapacity) {
    // Set to zero first, because Rehash carries the entries over while the count is above zero.
    FCount = 0;
    const int32_t c = CapacityFor(ACapacity, 0);
    if (c != Capacity()) {
        Rehash(c);
        return;
    }
    for (int32_t i = 0; i < c; ++i) FItems[i].Key = i;
}

template <class TItem>
uint32_t TKvoTable<TItem>::ShakeId(int32_t AId) const {
    uint32_t k = static_cast<uint32_t>(AId);
    if (!FShakes) return k;
    // Each step can be undone, so two different ids never get the same key and comparing keys is
    // enough.
    k *= kShakeMul1;
    k ^= k >> 16;
    k ^= k >> 8;
    return k * kShakeMul2;
}

template <class TItem>
int32_t TKvoTable<TItem>::UnshakeId(uint32_t AKey) const {
    if (!FShakes) return static_cast<int32_t>(AKey);
    uint32_t u = AKey * kUnshakeMul1;
    u ^= u >> 8;
    return static_cast<int32_t>(u * kUnshakeMul2);
}

// The template bodies are in this source file, so other units link to these instantiations; a new
// item type needs its own line here.
template class TKvoTable<TKvoIntegerBoxItem>;
template class TKvoTable<TKvoObjectDictionaryItem>;
template class TKvoTable<THtPointerDictionaryItem>;

// --- TKvoIntegerBox

QMT_IMPLEMENT_CLASS(TKvoIntegerBox, TObject)

TKvoIntegerBox::TKvoIntegerBox(int32_t Capacity, bool ShakesIds) {
    FShakes = ShakesIds;
    SetCapacity(Capacity);
}

int32_t TKvoIntegerBox::Find(int32_t Id) const { return Probe(ShakeId(Id)); }

int32_t TKvoIntegerBox::Add(int32_t Id) {
    // Must come before the probe, since growing moves the entries and would make the slot found
    // worthless. It may therefore grow the table even when the id is already there.
    GrowIfFull();
    const uint32_t key = ShakeId(Id);
    const int32_t r = Probe(key);
    // The sign tells the outcome: a new id returns its slot, a known one -slot - 1, so slot 3
    // gives -4. The probe uses the same form the other way round, negative when nothing was found.
    if (r >= 0) return -r - 1;
    return InsertAt(-r - 1, TKvoIntegerBoxItem{static_cast<int32_t>(key)});
}

bool TKvoIntegerBox::Remove(int32_t Id) {
    const int32_t r = Find(Id);
    if (r < 0) return false;
    DeleteAt(r);
    return true;
}

void TKvoIntegerBox::Clear(int32_t Capacity) { ResetSlots(Capacity); }

int32_t TKvoIntegerBox::GetNext(int32_t& AFromIndex) const {
    const int32_t i = NextSlot(AFromIndex);
    // The stored key is the mixed id, so it is turned back; the end of the walk gives 0.
    return i < 0 ? 0 : UnshakeId(static_cast<uint32_t>(FItems[i].Key));
}

// --- Integer keys to values

template <class TItem>
int32_t TKvoIdTable<TItem>::Add(int32_t Id, TValue Value) {
    this->GrowIfFull();
    const uint32_t key = this->ShakeId(Id);
    const int32_t r = this->Probe(key);
    // The value is not stored when the id is known, so the caller still holds it; Put relies on
    // this answer to replace instead.
    if (r >= 0) return -r - 1;
    return this->InsertAt(-r - 1, TItem{static_cast<int32_t>(key), Value});
}

template <class TItem>
void TKvoIdTable<TItem>::Replace(int32_t ASlot, TValue AValue) {
    TValue old = this->FItems[ASlot].Obj;
    this->FItems[ASlot].Obj = AValue;
    // The slot holds the new value before the old one is freed, so a
    // destructor that looks at the table sees a consistent entry.
    if (old != AValue) Release(old);
}

template <class TItem>
void TKvoIdTable<TItem>::Put(int32_t Id, TValue Value) {
    const int32_t r = Add(Id, Value);
    // Decodes the slot from Add's negative answer: -4 becomes 3.
    if (r < 0) Replace(-r - 1, Value);
}

template <class TItem>
auto TKvoIdTable<TItem>::Get(int32_t Id) const -> TValue {
    const int32_t r = this->Probe(this->ShakeId(Id));
    return r < 0 ? nullptr : this->FItems[r].Obj;
}

// Hands the value back without releasing it, so an owning table passes ownership to the caller. An
// unknown id gives null.
template <class TItem>
auto TKvoIdTable<TItem>::Extract(int32_t Id) -> TValue {
    const int32_t r = this->Probe(this->ShakeId(Id));
    if (r < 0) return nullptr;
    TValue v = this->FItems[r].Obj;
    this->DeleteAt(r);
    return v;
}

template <class TItem>
void TKvoIdTable<TItem>::ReleaseAll() {
    if (!FOwns) return;
    // Leaves the slots as they are, pointing at released objects, so the caller has to reset or
    // drop them right after.
    for (int32_t i = 0; i <= this->FLast; ++i)
        if (!this->IsEmptySlot(i)) Release(this->FItems[i].Obj);
}

template <class TItem>
void TKvoIdTable<TItem>::Clear(int32_t Capacity) {
    ReleaseAll();
    this->ResetSlots(Capacity);
}

template <class TItem>
auto TKvoIdTable<TItem>::GetNext(int32_t& AFromIndex) const -> TValue {
    const int32_t i = this->NextSlot(AFromIndex);
    return i < 0 ? nullptr : this->FItems[i].Obj;
}

template class TKvoIdTable<TKvoObjectDictionaryItem>;
template class TKvoIdTable<THtPointerDictionaryItem>;

QMT_IMPLEMENT_CLASS(THtIdObjectDictionary, TObject)

THtIdObjectDictionary::THtIdObjectDictionary(int32_t Capacity, bool OwnsObjects, bool ShakesIds) {
    // Both flags are set before the first entry: ids stored under one mixing setting could not be
    // found under the other.
    FOwns = OwnsObjects;
    FShakes = ShakesIds;
    SetCapacity(Capacity);
}

QMT_IMPLEMENT_CLASS(THtIdPointerDictionary, TObject)

THtIdPointerDictionary::THtIdPointerDictionary(int32_t Capacity, bool ShakesIds) {
    FShakes = ShakesIds;
    SetCapacity(Capacity);
}

// --- Values keyed by the name they carry

template <class TBase>
int32_t TKvoNameTable<TBase>::FindHashed(int32_t Hash, UStringView Name) const {
    return this->Probe(static_cast<uint32_t>(Hash), [this, Name](const auto& item) {
        // The name is read from the value itself, so two names with the same hash stay separate
        // entries. A value's name must not change while it is in the table, or it can no longer be
        // found.
        return UStringView(FName(item.Obj)) == Name;
    });
}

template <class TBase>
bool TKvoNameTable<TBase>::Find(UStringView Name, TValue& Value) const {
    const int32_t r = FindHashed(FHash(Name), Name);
    if (r < 0) return false;
    Value = this->FItems[r].Obj;
    return true;
}

template <class TBase>
int32_t TKvoNameTable<TBase>::AddHashed(int32_t Hash, UStringView Name, TValue Value) {
    this->GrowIfFull();
    const int32_t r = FindHashed(Hash, Name);
    if (r >= 0) {
        // A known name gets the new value in its slot, unlike Add by id, which leaves the old one
        // in place.
        this->Replace(r, Value);
        return r;
    }
    // The hash is stored as the key without mixing, matching the bare hash that FindHashed probes
    // with.
    return this->InsertAt(-r - 1, {Hash, Value});
}

template <class TBase>
auto TKvoNameTable<TBase>::GetHashed(int32_t Hash, UStringView Name) const -> TValue {
    const int32_t r = FindHashed(Hash, Name);
    return r < 0 ? nullptr : this->FItems[r].Obj;
}

template <class TBase>
auto TKvoNameTable<TBase>::ExtractHashed(int32_t Hash, UStringView Name) -> TValue {
    const int32_t r = FindHashed(Hash, Name);
    if (r < 0) return nullptr;
    TValue v = this->FItems[r].Obj;
    this->DeleteAt(r);
    return v;
}

template <class TBase>
void TKvoNameTable<TBase>::Traverse(TObject* UserData, const TTraverseProc& TraverseProc) const {
    // Goes in slot order, not in order of insertion. The callback must not add or delete, since
    // that moves entries under the loop.
    for (int32_t i = 0; i <= this->FLast; ++i)
        if (!this->IsEmptySlot(i)) TraverseProc(UserData, this->FItems[i].Obj);
}

template class TKvoNameTable<THtIdObjectDictionary>;
template class TKvoNameTable<THtIdPointerDictionary>;

QMT_IMPLEMENT_CLASS(THtObjectDictionary, THtIdObjectDictionary)

THtObjectDictionary::THtObjectDictionary(int32_t Capacity, bool OwnsObjects, const THtNameOffset& NameOffset,
                                         THtStringHashFunc HashFunc)
    : TKvoNameTable(NameOffset.ObjectName, HashFunc, Capacity, OwnsObjects, false) {
    Assert(FName != nullptr, "THtObjectDictionary needs the name field of a TObject class");
}

QMT_IMPLEMENT_CLASS(THtPointerDictionary, THtIdPointerDictionary)

THtPointerDictionary::THtPointerDictionary(int32_t Capacity, const THtNameOffset& NameOffset,
                                           THtStringHashFunc HashFunc)
    : TKvoNameTable(NameOffset.PointerName, HashFunc, Capacity, false) {
    Assert(FName != nullptr, "THtPointerDictionary needs a name field");
}

// --- Ready-made name tables

QMT_IMPLEMENT_CLASS(THtNameObjectPair, TObject)
QMT_IMPLEMENT_CLASS(THtStringList, THtObjectDictionary)

THtStringList::THtStringList() : THtObjectDictionary(16, true, THtNameObjectPair::NameOffset(), nullptr) {}

THtNameObjectPair* THtStringList::Add(UStringView Name, TObject* AObject) {
    auto* pair = new THtNameObjectPair(UString(Name), AObject);
    try {
        // From here on the table owns the pair; if adding fails it does not, so the handler below
        // deletes it. Adding a name again frees the earlier pair, and pointers to it with it.
        THtObjectDictionary::Add(pair->Name, pair);
    } catch (...) {
        delete pair;
        throw;
    }
    return pair;
}

TObject* THtStringList::GetObject(UStringView Name) const {
    // The name asked for is put in lower case, so pairs have to be added under lower-case names to
    // be found.
    const auto* pair = static_cast<const THtNameObjectPair*>(Get(AnsiLowerCase(Name)));
    return pair ? pair->Value : nullptr;
}

QMT_IMPLEMENT_CLASS(THtSingleRec, TObject)
QMT_IMPLEMENT_CLASS(THtSingleList, THtObjectDictionary)

THtSingleList::THtSingleList()
    : THtObjectDictionary(16, true, HtClassFieldOffset<&THtSingleRec::Name>(), nullptr) {}

void THtSingleList::AddWidth(UStringView s, float w) {
    auto* rec = new THtSingleRec(UString(s), w);
    try {
        // As in THtStringList::Add, the record belongs to the table once this returns and is
        // deleted here if it throws.
        Add(rec->Name, rec);
    } catch (...) {
        delete rec;
        throw;
    }
}

float THtSingleList::GetWidth(UStringView s) const {
    const auto* rec = static_cast<const THtSingleRec*>(Get(s));
    // -1 means no width is stored, since 0 is a valid width.
    return rec ? rec->Value : -1.0f;
}

}  // namespace qmt
