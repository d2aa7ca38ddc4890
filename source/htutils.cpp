/*
 * Builds text in linked chunks, keeps sorted ID and string lists, and parses, encodes, hashes and
 * stores text, with a byte-wise trie for name lookup. The builders append to a last chunk and
 * count the chunks before it separately, so a method that moves the tail has to adjust both. The
 * sorted lists insert and look up by binary search, which works only while the items stay in the
 * order of the comparison used. The free functions share one piece of state, the CRC table, which
 * htutils_Initialization has to fill before a checksum is taken.
 */
#include "htutils.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/netencoding.h"
#include "rtl/streams.h"
#include "vcl/clipbrd.h"

namespace qmt {

using namespace qmt::rtl;

static void InitCRC32Table();  // text helpers

// Has to run before the first checksum: until then the table holds zeros and the CRC functions
// return wrong values without any error.
void htutils_Initialization() { InitCRC32Table(); }
void htutils_Finalization() {}

// --- String builders and lists

QMT_IMPLEMENT_CLASS(TFastString, TObject)
QMT_IMPLEMENT_CLASS(TFastRawString, TObject)
QMT_IMPLEMENT_CLASS(TIDList, TObject)

template <class C, class TSelf>
C* TFastBuilder<C, TSelf>::AddSpace(size_t Count) {
    // Lengths are 32-bit: refuse a text that would not fit rather than wrap.
    const int64_t used = TotalLen + int64_t(Last->Len);
    // TotalLen counts only the chunks before Last, so the text's real length is TotalLen plus
    // Last->Len.
    const int64_t room = INT32_MAX - used;
    if (Count > size_t(room)) throw EOutOfMemory("Out of memory");
    // At least Delta units are allocated so that small additions share a chunk. The cap at room
    // cannot cut below Count, because Count was checked against room just before.
    const int64_t size = std::min<int64_t>(std::max<int64_t>(int64_t(Count), Delta), room);
    // Allocated before the chain is touched: if this or the new node fails, the builder still
    // holds its old text.
    std::unique_ptr<C[]> buf(new C[size_t(size)]);
    if (Last->Len != 0) {
        Last->Next = new TNode;
        // The old last chunk becomes an inner one here, so its length moves into TotalLen.
        TotalLen += Last->Len;
        Last = Last->Next;
    } else {
        // An empty chunk is reused, so no chunk but an empty First is ever empty.
        delete[] Last->Data;
    }
    Last->Data = buf.release();
    Last->Size = int32_t(size);
    Last->Len = 0;
    return Last->Data;
}

// A count of zero or less adds nothing. Reserve only hands out the room, so Last->Len has to be
// advanced by hand after the fill.
template <class C, class TSelf>
TSelf& TFastBuilder<C, TSelf>::AddSpaces(int32_t SpaceCount) {
    if (SpaceCount > 0) {
        std::fill_n(Reserve(size_t(SpaceCount)), SpaceCount, C(' '));
        Last->Len += SpaceCount;
    }
    return Self();
}

// Takes over the other builder's chunks instead of copying their text, and leaves Other empty but
// usable. Both the text and its ownership move.
template <class C, class TSelf>
TSelf& TFastBuilder<C, TSelf>::AddBuilder(TSelf& Other) {
    // Adding a builder to itself would link the chain into a loop, so it is refused along with an
    // empty Other.
    if (&Other == this || Other.TotalLength() == 0) return Self();
    if (int64_t(Other.TotalLength()) > INT32_MAX - int64_t(TotalLength())) throw EOutOfMemory("Out of memory");
    // Only an empty text has an empty chunk, and then it is Last == First.
    const bool oneChunk = Other.Last == &Other.First;
    // An empty last chunk means this whole text is empty and Last is First, so Other's first node
    // can simply replace it once its old buffer is freed.
    if (Last->Len == 0) {
        delete[] Last->Data;
        *Last = Other.First;
        // With a single chunk Last has to stay on this builder's own First; Other.Last would point
        // into the other object.
        if (!oneChunk) Last = Other.Last;
        TotalLen += Other.TotalLen;
    } else {
        // First is a member of the builder and not a heap node, so Other's is copied into a new
        // node that FreeChain can later delete. The chunks behind it are linked as they are.
        TNode* head = new TNode(Other.First);
        TotalLen += Last->Len + Other.TotalLen;
        Last->Next = head;
        Last = oneChunk ? head : Other.Last;
    }
    // Dropped without freeing, since the buffers now belong to this builder. Calling Clear here
    // would free them twice.
    Other.First = TNode();
    Other.Last = &Other.First;
    Other.TotalLen = 0;
    return Self();
}

// Sizes s once and copies chunk after chunk, so whatever s held before is replaced.
template <class C, class TSelf>
void TFastBuilder<C, TSelf>::ToString(TText& s) const {
    s.resize(size_t(TotalLength()));
    C* p = s.data();
    for (const TNode* n = &First; n; n = n->Next) {
        // An empty First may have no buffer, so its copy is skipped.
        if (n->Len) std::memcpy(p, n->Data, size_t(n->Len) * sizeof(C));
        p += n->Len;
    }
}

// Deletes n and everything after it. It must never be given First, which is part of the builder;
// Clear and DeletefromEnd pass a Next pointer.
template <class C, class TSelf>
void TFastBuilder<C, TSelf>::FreeChain(TNode* n) {
    while (n) {
        TNode* next = n->Next;
        delete[] n->Data;
        delete n;
        n = next;
    }
}

template <class C, class TSelf>
void TFastBuilder<C, TSelf>::Clear() {
    delete[] First.Data;
    FreeChain(First.Next);
    First = TNode();
    Last = &First;
    TotalLen = 0;
}

// Compares s with the text from the zero-based offset Start, across as many chunks as needed. With
// chunks "abc" and "defg", Start 4 and s "efg", the first chunk is skipped, Start becomes 1, and
// the comparison runs inside the second chunk.
template <class C, class TSelf>
bool TFastBuilder<C, TSelf>::MatchAt(int64_t Start, TView s) const {
    const TNode* n = &First;
    while (n && Start >= n->Len) {
        Start -= n->Len;
        n = n->Next;
    }
    size_t done = 0;
    for (; n && done < s.size(); n = n->Next, Start = 0) {
        const size_t k = std::min(s.size() - done, size_t(n->Len - Start));
        if (TView(n->Data + Start, k) != s.substr(done, k)) return false;
        done += k;
    }
    // False when the chain ran out before all of s was compared.
    return done == s.size();
}

// An empty s gives false. The common case, where s fits in the first chunk, is decided without
// walking the chain.
template <class C, class TSelf>
bool TFastBuilder<C, TSelf>::StartsWith(TView s) const {
    if (s.empty() || size_t(TotalLength()) < s.size()) return false;
    if (size_t(First.Len) >= s.size()) return TView(First.Data, s.size()) == s;
    return MatchAt(0, s);
}

// Looks at the last chunk alone when s fits in it, otherwise lets MatchAt start s.size() units
// before the end. Unlike StartsWith, it accepts an empty s if the text is not empty.
template <class C, class TSelf>
bool TFastBuilder<C, TSelf>::EndsWith(TView s) const {
    const int32_t total = TotalLength();
    if (total == 0 || size_t(total) < s.size()) return false;
    if (size_t(Last->Len) >= s.size()) return TView(Last->Data + Last->Len - s.size(), s.size()) == s;
    return MatchAt(total - int64_t(s.size()), s);
}

// Returns the one-based position of the first match, or 0 when there is none or s is empty.
template <class C, class TSelf>
int32_t TFastBuilder<C, TSelf>::PosOf(TView s) const {
    if (s.empty() || size_t(TotalLength()) < s.size()) return 0;
    // Walks the chunks once. Carry holds the last s.size()-1 code units before
    // the current chunk (from as many chunks as that takes), so a match that
    // starts before the chunk is found in carry + the chunk's head, whatever
    // number of chunks it spans; matches inside a chunk are searched in place.
    const size_t keep = s.size() - 1;
    TText carry, window;
    int64_t chunkStart = 0;
    for (const TNode* n = &First; n; n = n->Next) {
        const TView chunk(n->Data, size_t(n->Len));
        if (!carry.empty()) {
            window.assign(carry);
            window.append(chunk.substr(0, keep));
            const size_t p = window.find(s);
            // The window is too short for a match to start at or after carry.size(), so this test
            // only rejects npos. Searching "bc" in chunks "ab" and "cd": carry is "b", chunkStart
            // is 2, p is 0, and the result is 2 - 1 + 0 + 1 = 2.
            if (p < carry.size()) return int32_t(chunkStart - int64_t(carry.size()) + int64_t(p) + 1);
        }
        const size_t p = chunk.find(s);
        if (p != TView::npos) return int32_t(chunkStart + int64_t(p) + 1);
        if (keep) {
            if (chunk.size() >= keep) {
                carry.assign(chunk.substr(chunk.size() - keep));
            } else {
                carry.append(chunk);
                // Short chunks pile up in carry; only its last keep units can still begin a match,
                // so the older ones are dropped.
                if (carry.size() > keep) carry.erase(0, carry.size() - keep);
            }
        }
        chunkStart += n->Len;
    }
    return 0;
}

// Removes ACount units from the end. A count at or above the length empties the text, and one of
// zero or less does nothing.
template <class C, class TSelf>
void TFastBuilder<C, TSelf>::DeletefromEnd(int32_t ACount) {
    if (ACount <= 0) return;
    // Cutting the last chunk to exactly zero is allowed only when it is First. Otherwise the
    // longer way below drops the chunk, since LastChar and AddBuilder rely on no later chunk being
    // empty.
    if (ACount < Last->Len || (ACount == Last->Len && Last == &First)) {
        Last->Len -= ACount;
        return;
    }
    const int32_t keep = TotalLength() - ACount;
    if (keep <= 0) {
        Clear();
        return;
    }
    // Cut the chain inside the chunk that holds the new last character.
    TNode* n = &First;
    int32_t start = 0;
    // Strictly less, so a cut on a chunk border keeps the earlier chunk whole. With chunks of 5
    // and 4 units and ACount 4, keep is 5, the walk stops at the first chunk, and the second is
    // freed.
    while (start + n->Len < keep) {
        start += n->Len;
        n = n->Next;
    }
    n->Len = keep - start;
    FreeChain(n->Next);
    n->Next = nullptr;
    Last = n;
    // The chunk at n is now Last, so TotalLen covers only what lies before it.
    TotalLen = start;
}

template <class C, class TSelf>
C TFastBuilder<C, TSelf>::LastChar() const {
    if (Last->Len > 0) return Last->Data[Last->Len - 1];
    return C(0);  // only an empty text has an empty last chunk
}

// The template bodies stand in this source file, so they can be linked from elsewhere only for the
// types instantiated here.
template class TFastBuilder<UChar, TFastString>;
template class TFastBuilder<char, TFastRawString>;

// Appends to Out without clearing it. A high surrogate at the end of a chunk is held back in high
// until the next chunk shows whether a low one follows: D83D ending one chunk and DE00 starting
// the next come out as the four bytes F0 9F 98 80.
void TFastString::AppendUTF8To(std::string& Out) const {
    // A surrogate pair split between two chunks is encoded as one character.
    UChar high = 0;
    for (const TNode* n = &First; n; n = n->Next) {
        UStringView v(n->Data, size_t(n->Len));
        if (v.empty()) continue;
        if (high) {
            const UChar pair[2] = {high, v[0]};
            const bool joined = IsLowSurrogate(v[0]);
            AppendUtf8(Out, UStringView(pair, joined ? 2 : 1));
            if (joined) v.remove_prefix(1);
            high = 0;
        }
        // Held back only if another chunk follows; at the very end of the text the lone surrogate
        // stays in v and is encoded with it.
        if (!v.empty() && IsHighSurrogate(v.back()) && n->Next) {
            high = v.back();
            v.remove_suffix(1);
        }
        AppendUtf8(Out, v);
    }
    // Reached with a held unit only if every chunk after it was empty.
    if (high) AppendUtf8(Out, UStringView(&high, 1));
}

// The text is scanned first because only ASCII has one byte per code unit, which lets the bytes be
// written straight into reserved room. Anything else goes through a temporary UTF-8 string.
TFastRawString& TFastRawString::AddUTF8(UStringView s) {
    if (s.empty()) return *this;
    bool ascii = true;
    for (UChar c : s)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) return Add(Utf16ToUtf8(s));
    // Plain ASCII, the common case in markup, goes straight into the chunk.
    char* p = Reserve(s.size());
    for (UChar c : s) *p++ = char(c);
    Last->Len += int32_t(s.size());
    return *this;
}

// TIDList

TIDList::TIDList(int32_t ACapacity) {
    // A new list is sorted, so Put and Insert raise an error until SetSorted(false) is called.
    FSorted = true;
    // Only the allocation: a descendant's SetCapacity is not reached from here.
    if (ACapacity != 0) TIDList::SetCapacity(ACapacity);
}

// Frees the item array only. Objects attached to the items are left alone; FreeObjects is the call
// that deletes them.
TIDList::~TIDList() {
    FCount = 0;
    std::free(FList);
}

// Callers count on this not returning: they go on to use the index or capacity they have just
// tested.
void TIDList::Error(const char* Msg, int32_t /*Data*/) const {
    throw EStringListError(Msg);
}

void* TIDList::GetObject(int32_t Index) const {
    CheckIndex(Index);
    return FList[Index].FObject;
}

int32_t TIDList::Get(int32_t Index) const {
    CheckIndex(Index);
    return FList[Index].FID;
}

// Refused on a sorted list, because a new ID at a fixed place could break the order that Find
// depends on. PutObject has no such limit, as objects play no part in the order.
void TIDList::Put(int32_t Index, int32_t ID) {
    if (FSorted) Error("SSortedListError", 0);
    CheckIndex(Index);
    FList[Index].FID = ID;
}

void TIDList::PutObject(int32_t Index, void* APointer) {
    CheckIndex(Index);
    FList[Index].FObject = APointer;
}

void TIDList::SetCapacity(int32_t NewCapacity) {
    // Shrinking below Count would drop items.
    if (NewCapacity < FCount) Error("SListCapacityError", NewCapacity);
    if (NewCapacity == FCapacity) return;
    // Handled apart because realloc with a size of zero has no portable result.
    if (NewCapacity == 0) {
        std::free(FList);
        FList = nullptr;
    } else {
        // The result goes into a temporary first: when realloc fails the old block is still valid,
        // and FList has to keep pointing to it.
        void* p = std::realloc(FList, size_t(NewCapacity) * sizeof(TIDItem));
        if (!p) throw std::bad_alloc();
        FList = static_cast<TIDItem*>(p);
    }
    FCapacity = NewCapacity;
}

// Small lists grow by fixed steps and larger ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95.
// The sum is made in 64 bits so that it cannot overflow before the cap.
void TIDList::Grow() {
    int64_t delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    int64_t cap = std::min<int64_t>(int64_t(FCapacity) + delta, INT32_MAX);
    if (cap <= FCapacity) throw EOutOfMemory("Out of memory");
    SetCapacity(int32_t(cap));
}

// Makes the gap and writes the item without regard to order, so the caller has to pass the right
// place. An Index equal to FCount appends.
void TIDList::InsertItem(int32_t Index, int32_t ID) {
    if (Index < 0 || Index > FCount) Error("SListIndexError", Index);
    if (FCount == FCapacity) Grow();
    if (Index < FCount) std::memmove(FList + Index + 1, FList + Index, size_t(FCount - Index) * sizeof(TIDItem));
    FList[Index] = TIDItem{ID, nullptr, 0};
    ++FCount;
}

// Binary search with the order given by the two predicates, which have to agree with the order of
// the array. When nothing matches, Index is where the ID would have to be inserted.
template <class Less, class Equal>
bool TIDList::Search(Less less, Equal equal, int32_t& Index) const {
    int32_t lo = 0, hi = FCount - 1;
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (less(FList[mid].FID)) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (equal(FList[mid].FID)) {
                // With lo at mid and hi below it the loop ends, so among equal IDs any one may be
                // reported, not necessarily the first. For 5, 5, 5 it is index 1.
                lo = mid;
                found = true;
            }
        }
    }
    Index = lo;
    return found;
}

bool TIDList::Find(int32_t ID, int32_t& Index) const {
    return Search([&](int32_t x) { return CompareIDs(x, ID) < 0; }, [&](int32_t x) { return CompareIDs(x, ID) == 0; }, Index);
}

// Compares as unsigned, so -1 counts as 4294967295 and sorts last. The array has to be ascending
// in that order for the search to work.
bool TIDList::FindCardinal(uint32_t ID, int32_t& Index) const {
    return Search([&](int32_t x) { return uint32_t(x) < ID; }, [&](int32_t x) { return uint32_t(x) == ID; }, Index);
}

int32_t TIDList::IndexOf(int32_t ID) const {
    int32_t i = 0;
    return Find(ID, i) ? i : -1;
}

// A sorted list places the ID by its value and an unsorted one appends it. The two ends are tested
// first, so IDs that arrive in order need no search.
int32_t TIDList::Add(int32_t ID) {
    int32_t i = FCount;
    if (FSorted && FCount > 0) {
        if (CompareIDs(ID, FList[0].FID) < 0) {
            i = 0;
        } else if (CompareIDs(ID, FList[FCount - 1].FID) > 0) {
            i = FCount;
        } else {
            // Find may land on any of several equal IDs, so the following loop moves past the
            // rest. Adding 5 to 3, 5, 5, 9 finds index 1 and inserts at 3. Only dupError stops a
            // duplicate.
            if (Find(ID, i) && FDuplicates == dupError) Error("SDuplicateString", 0);
            while (i < FCount && CompareIDs(FList[i].FID, ID) == 0) ++i;
        }
    }
    InsertItem(i, ID);
    return i;
}

int32_t TIDList::AddObject(int32_t ID, void* APointer) {
    const int32_t i = Add(ID);
    FList[i].FObject = APointer;
    return i;
}

void TIDList::Insert(int32_t Index, int32_t ID) {
    if (FSorted) Error("SSortedListError", 0);
    InsertItem(Index, ID);
}

void TIDList::InsertObject(int32_t Index, int32_t ID, void* AObject) {
    Insert(Index, ID);
    // Insert has thrown by now if the list is sorted or Index is out of range, so the direct
    // access is within bounds.
    FList[Index].FObject = AObject;
}

// Keeps the allocated array for reuse and does not delete the attached objects.
void TIDList::Clear() { FCount = 0; }

// Closes the gap by moving the later items down. The attached object is not deleted and has to be
// freed by whoever owns it.
void TIDList::Delete(int32_t Index) {
    CheckIndex(Index);
    --FCount;
    if (Index < FCount) std::memmove(FList + Index, FList + Index + 1, size_t(FCount - Index) * sizeof(TIDItem));
}

// Goes through Put, so on a sorted list it raises an error before anything has changed.
void TIDList::Exchange(int32_t Index1, int32_t Index2) {
    const int32_t id1 = Get(Index1), id2 = Get(Index2);
    void* o1 = FList[Index1].FObject;
    void* o2 = FList[Index2].FObject;
    Put(Index1, id2);
    Put(Index2, id1);
    PutObject(Index1, o2);
    PutObject(Index2, o1);
}

// Swaps directly, without the sorted check that Exchange gets from Put. On a sorted list the
// caller has to see that the order still holds.
void TIDList::ExchangeItems(int32_t Index1, int32_t Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[Index1].FID, FList[Index2].FID);
    std::swap(FList[Index1].FObject, FList[Index2].FObject);
}

int32_t TIDList::IndexOfObject(const void* AObject) const {
    for (int32_t i = 0; i < FCount; ++i)
        if (FList[i].FObject == AObject) return i;
    return -1;
}

// Every attached pointer has to be a TObject or null. The items keep their old pointers
// afterwards, so the list has to be cleared before the objects are read again.
void TIDList::FreeObjects() {
    for (int32_t i = 0; i < FCount; ++i) delete static_cast<TObject*>(FList[i].FObject);
}

// Does nothing on a sorted list, whose items Add has already put in order.
void TIDList::Sort() {
    if (!FSorted && FCount > 1) QuickSort(0, FCount - 1);
}

void TIDList::QuickSort(int32_t L, int32_t R) {
    // In the list's own order, so Find and Add work on the result; stable, so
    // equal IDs keep the order they were added in, as Add places them.
    if (L < 0 || R >= FCount || L >= R) return;
    std::stable_sort(FList + L, FList + R + 1,
                     [this](const TIDItem& a, const TIDItem& b) { return CompareIDs(a.FID, b.FID) < 0; });
}

void TIDList::SetSorted(bool Value) {
    if (Value == FSorted) return;
    // Has to come before the flag is set, since Sort skips a list that is marked as sorted.
    if (Value) Sort();
    FSorted = Value;
}


// --- TFastStringList

TFastStringList::~TFastStringList() {
    if (OwnsObjects) FreeListObjects();
}

// This is the order Find searches by. A list filled under one case setting is not necessarily in
// order for the other.
int TFastStringList::CompareStrings(const UString& S1, const UString& S2) const {
    return CaseSensitive() ? rtl::CompareStr(S1, S2) : rtl::CompareText(S1, S2);
}

// Binary search over the items; Compare(item) orders an item against the key.
template <class Compare>
bool TFastStringList::Search(Compare compare, int32_t& Index) const {
    int32_t lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = compare(FList[static_cast<size_t>(mid)].FString);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            // Stops at the first hit, which among equal strings need not be the lowest index.
            Index = mid;
            return true;
        }
    }
    // No match: lo is the place where the key would be inserted to keep the order.
    Index = lo;
    return false;
}

bool TFastStringList::Find(const UString& S, int32_t& Index) const {
    return Search([&](const UString& item) { return CompareStrings(item, S); }, Index);
}

// Searches with a plain code unit comparison instead of CompareStrings, so the items have to be in
// that order. A negative Len is taken as an empty key.
bool TFastStringList::FindPChar(const UChar* P, int32_t Len, int32_t& Index) const {
    UStringView key(P, static_cast<size_t>(std::max(Len, 0)));
    int32_t found = 0;
    // Index is written only on a hit, whereas Find also reports the insertion point through it.
    if (!Search([&](const UString& item) { return UStringView(item).compare(key); }, found)) return false;
    Index = found;
    return true;
}

// Deletes the objects and then empties the list, so no item is left with a freed object.
void TFastStringList::FreeListObjects() {
    for (auto& item : FList) rtl::FreeAndNil(item.FObject);
    Clear();
}

// --- THtObjectList

THtObjectList::~THtObjectList() {
    // Every element's lists go with a document, most of them never used.
    if (FCount != 0 || Capacity() != 0) Clear();
}

void THtObjectList::Clear() {
    // With nothing to delete, the inherited Clear is enough.
    if (!fOwnsObjects || FCount == 0) {
        TList::Clear();
        return;
    }
    // Detach first, so an item whose destructor looks at the list sees it
    // empty. The item array leaves with the items: every element's lists are
    // cleared when a document goes, and a copy of each would cost a heap block.
    decltype(FList) items(FList.get_allocator());
    // The temporary was built with the list's own allocator, which makes this swap valid for
    // allocators that differ between containers.
    items.swap(FList);
    const int32_t n = FCount;
    FCount = 0;
    // All notifications go out, last item first, before the first delete, so a handler still finds
    // every object alive.
    for (int32_t i = n - 1; i >= 0; --i)
        if (items[size_t(i)]) Notify(items[size_t(i)], rtl::lnDeleted);
    for (int32_t i = 0; i < n; ++i) delete static_cast<rtl::TObject*>(items[size_t(i)]);
}

// Deletes the objects but leaves their pointers in the list, so the caller has to clear or drop it
// next. FreeStringListObjects works the same way.
void FreeListObjects(rtl::TList* List) {
    for (int32_t i = 0; i < List->Count(); ++i) delete static_cast<rtl::TObject*>(List->Items(i));
}

void FreeStringListObjects(rtl::TStrings* List) {
    for (int32_t i = 0; i < List->Count(); ++i) delete List->Objects(i);
}

// --- Text helpers

QMT_IMPLEMENT_CLASS(MethodDesc, TObject)

namespace {

uint32_t gCRC32Table[256];

constexpr char kHexDigits[] = "0123456789abcdef";

inline uint32_t CRC32Step(uint32_t crc, uint8_t b) { return (crc >> 8) ^ gCRC32Table[(crc ^ b) & 0xFFu]; }

}  // namespace

static void InitCRC32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // One step per bit, lowest bit first, with the reflected CRC-32 polynomial. For i = 128
        // seven shifts bring c to 1, and the eighth step leaves 0xEDB88320 in the table.
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        gCRC32Table[i] = c;
    }
}

// Hashes the low byte of each code unit and stops at the first zero, so characters that differ
// only in the high byte, such as U+0430 and U+0030, give the same sum. The result is not inverted
// at the end as in the usual CRC-32.
uint32_t CalcStrCRC32(UStringView s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (UChar c : s) {
        if (c == 0) break;
        crc = CRC32Step(crc, uint8_t(c & 0xFFu));
    }
    return crc;
}

// Unlike CalcStrCRC32 it runs through zero bytes up to Count. No bytes at all give 0xFFFFFFFF, the
// start value, since there is no final inversion here either.
uint32_t CalcBytesCRC32(const void* Data, size_t Count) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(Data);
    for (size_t i = 0; i < Count; ++i) crc = CRC32Step(crc, p[i]);
    return crc;
}

uint32_t CalcBytesCRC32(const std::vector<uint8_t>& Bytes) { return CalcBytesCRC32(Bytes.data(), Bytes.size()); }

// An empty prefix counts as no match, while AnsiEndsWith accepts an empty suffix.
bool AnsiStartsWith(UStringView s, UStringView Prefix) { return !Prefix.empty() && s.starts_with(Prefix); }
bool AnsiStartsWith(std::string_view s, std::string_view Prefix) { return !Prefix.empty() && s.starts_with(Prefix); }
bool AnsiEndsWith(UStringView s, UStringView Suffix) { return s.ends_with(Suffix); }

bool StrIn(UStringView s, std::initializer_list<UStringView> Items) {
    return std::find(Items.begin(), Items.end(), s) != Items.end();
}

// True for an empty text. Everything up to U+0020 counts as blank, control characters included,
// but a no-break space does not.
bool BlankString(UStringView s) {
    return std::all_of(s.begin(), s.end(), [](UChar c) { return c <= u' '; });
}

bool BlankString(std::string_view s) {
    // Without the cast, bytes from 0x80 on would be negative where char is signed and would pass
    // as blank.
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) <= ' '; });
}

// Accepts only tab, line feed, carriage return, space and U+00A0, and ignores whatever follows a
// zero unit.
bool BlankOrNBSP(UStringView s) {
    for (UChar c : s) {
        if (c == 0) break;
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ' && c != 0x00A0) return false;
    }
    return true;
}

namespace {
// Positions are one-based and 0 means not found. A Start below 1 is read as 1, and one past the
// end finds nothing.
template <class C>
int32_t FindCharIn(C c, std::basic_string_view<C> s, int32_t Start) {
    if (Start < 1) Start = 1;
    if (size_t(Start) > s.size()) return 0;
    size_t p = s.find(c, size_t(Start) - 1);
    return p == s.npos ? 0 : int32_t(p + 1);
}
}  // namespace

int32_t FindChar(UChar c, UStringView s, int32_t Start) { return FindCharIn(c, s, Start); }
int32_t FindChar(char c, std::string_view s, int32_t Start) { return FindCharIn(c, s, Start); }

void ReplaceChar(UString& s, UChar Old, UChar New) { std::replace(s.begin(), s.end(), Old, New); }

// An empty Old changes nothing. One character for another keeps the length, so that case is done
// in place on a copy.
UString ReplaceStr(UStringView s, UStringView Old, UStringView New) {
    if (Old.empty() || Old.size() > s.size()) return UString(s);
    if (Old.size() == 1 && New.size() == 1) {
        UString r(s);
        ReplaceChar(r, Old[0], New[0]);
        return r;
    }
    return StringReplaceAll(s, Old, New);
}

// The separator goes between values only, so the first value added to an empty s gets none.
void AddStr(UString& s, UStringView Value, UStringView Separator) {
    if (s.empty()) {
        s = Value;
    } else {
        s += Separator;
        s += Value;
    }
}

// Cuts the next token off the front of s, so repeated calls walk through the text. From ",a,,b"
// with "," it returns "a" and leaves ",b" when delimiters are skipped; otherwise it returns ",a"
// and leaves ",,b". Empty Delimiters leave s untouched, so a loop that waits for s to run empty
// must not pass them.
UString Q_StrTok(UString& s, UStringView Delimiters, bool SkipDelimiters) {
    if (s.empty() || Delimiters.empty()) return UString();
    const size_t i = s.find_first_not_of(Delimiters);
    if (i == UString::npos) {
        UString r = SkipDelimiters ? UString() : std::move(s);
        s.clear();
        return r;
    }
    size_t j = s.find_first_of(Delimiters, i);
    if (j == UString::npos) j = s.size();
    UString r;
    if (SkipDelimiters) {
        r = s.substr(i, j - i);
        // One delimiter after the token goes too; min covers a token that ends with the text,
        // where there is none.
        s.erase(0, std::min(j + 1, s.size()));
    } else {
        r = s.substr(0, j);
        s.erase(0, j);
    }
    return r;
}

double iStrtoFloat(UStringView s) { return iStrtoFloat(s, DefaultFormatSettings()); }

// Returns 0 for whatever does not convert, so a caller cannot tell a failure from a real zero.
double iStrtoFloat(UStringView s, const TFormatSettings& Settings) {
    if (s.empty()) return 0;
    const UChar c = s[0];
    if (c != u'+' && c != u'-' && c != u'.' && !IsAsciiDigit(c)) return 0;
    const UChar sep = Settings.DecimalSeparator;
    UString t(s);
    // Accepts a point or a comma whatever the settings say: with a comma as separator "1.5"
    // becomes "1,5" before the conversion. Only the first one is changed.
    const size_t k = t.find(sep == u'.' ? u',' : u'.');
    if (k != UString::npos) t[k] = sep;
    double v = 0;
    // "-INF" and "-NAN" convert, but are no numbers a document means.
    return TryStrToFloat(t, v, Settings) && std::isfinite(v) ? v : 0;
}

int32_t iStrtoInt(UStringView s) {
    int32_t v = 0;
    return TryStrToInt(s, v) ? v : 0;
}

// Skips a leading "0x" and a trailing "h", then adds up from the last digit: "0x1F" and "1Fh" both
// give 15 + 1 * 16 = 31. Letters after F count on from 16, and an empty text gives 0.
int32_t HexToDec(UStringView s) {
    size_t first = 0, last = s.size();
    if (last >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) first = 2;
    if (last > first && (s[last - 1] == u'h' || s[last - 1] == u'H')) --last;
    static constexpr UStringView kDigits = u"0123456789abcdefghijklmnopqrstuvwxyz";
    // Wraps like the 32-bit sum it stands for; a stray character counts -1.
    uint32_t r = 0, weight = 1;
    for (size_t k = last; k > first; --k) {
        const size_t v = kDigits.find(CharLower(s[k - 1]));
        r += (v == UStringView::npos ? 0xFFFFFFFFu : uint32_t(v)) * weight;
        weight *= 16u;
    }
    return int32_t(r);
}

// Count is a number of 32-bit values, not bytes. memcpy is used so that Dest needs no alignment.
void Q_FillLong(uint32_t Value, void* Dest, uint32_t Count) {
    auto* p = static_cast<uint8_t*>(Dest);
    for (uint32_t i = 0; i < Count; ++i) std::memcpy(p + size_t(i) * 4, &Value, 4);
}

bool IsEnum(UStringView s, const TEnumInfo& EnumInfo, int32_t& Value) { return IsEnum2(UStringView(), s, EnumInfo, Value); }

// Hyphens are dropped from s and the prefix is put in front before the name is looked up: prefix
// "al" and "top-left" give "altopleft". Value is overwritten even when the name is unknown.
bool IsEnum2(UStringView Prefix, UStringView s, const TEnumInfo& EnumInfo, int32_t& Value) {
    UString name(Prefix);
    for (UChar c : s)
        if (c != u'-') name += c;
    Value = EnumInfo.IndexOf(name);
    return Value >= 0;
}

namespace {

// Length of "scheme:" at the start of s, 0 when there is none. A scheme has
// at least two characters, so a drive letter is not taken for one.
size_t SchemeLength(UStringView s) {
    size_t i = 0;
    while (i < s.size() && (IsAsciiLetter(s[i]) ||
                            (i > 0 && (IsAsciiDigit(s[i]) || s[i] == u'+' || s[i] == u'-' || s[i] == u'.'))))
        ++i;
    return i >= 2 && i < s.size() && s[i] == u':' ? i + 1 : 0;
}

// Where the host part of "scheme://host/..." ends (the "/" after it, or the
// end of Base); npos when Base does not start that way.
size_t AuthorityEnd(UStringView Base) {
    const size_t k = SchemeLength(Base);
    if (k == 0 || Base.substr(k, 2) != u"//") return UStringView::npos;
    const size_t e = Base.find(u'/', k + 2);
    return e == UStringView::npos ? Base.size() : e;
}

}  // namespace

UString CombineUrl(UStringView Base, UStringView Relative) {
    UString r;
    if (Relative.starts_with(u"//")) {
        // A protocol-relative link keeps the page's scheme.
        const size_t k = SchemeLength(Base);
        r = k ? UString(Base.substr(0, k)) : UString(u"http:");
    } else if (Relative.starts_with(u"/")) {
        size_t e = AuthorityEnd(Base);
        // A base without "//" is cut at its first slash, so "file:/a/b" keeps "file:"; without any
        // slash it is kept whole.
        if (e == UStringView::npos) e = std::min(Base.find(u'/'), Base.size());
        r = Base.substr(0, e);
    } else if (AuthorityEnd(Base) == Base.size()) {
        // "http://host" has no path yet: the link goes below the host.
        r = Base;
        r += u'/';
    } else {
        const size_t p = Base.rfind(u'/');
        r = p == UStringView::npos ? Base : Base.substr(0, p + 1);
    }
    r += Relative;
    return r;
}

// Each escape yields one code unit from 0 to 255 and "%%" yields a single percent sign. A plus
// sign is passed through unchanged.
UString HTTPDecode(UStringView s) {
    UString r;
    r.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        if (s[i] == u'%') {
            if (i + 1 < n && s[i + 1] == u'%') {
                r += u'%';
                i += 2;
                continue;
            }
            if (i + 2 < n && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
                r += UChar(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
                i += 3;
                continue;
            }
            // A "%" that starts no escape is kept as it stands.
        }
        r += s[i++];
    }
    return r;
}

// Escapes are UTF-8 bytes in lower-case hex, so U+00E9 becomes "%c3%a9", and a space becomes "+".
// Slash, colon, question mark and ampersand are escaped as well, which suits a single value rather
// than a complete address.
UString HtEncodeUrl(UStringView s) {
    static constexpr UStringView kKept = u"!()*-.\\_~";
    UString r;
    r.reserve(s.size());
    auto escape = [&r](uint8_t b) {
        r += u'%';
        r += UChar(kHexDigits[b >> 4]);
        r += UChar(kHexDigits[b & 15u]);
    };
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const UChar c = s[i];
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || kKept.find(c) != UStringView::npos) {
            r += c;
        } else if (c == u' ') {
            r += u'+';
        } else if (c < 0x80) {
            escape(uint8_t(c));
        } else {
            size_t next = i;
            const uint32_t cp = NextCodePoint(s, next);
            // NextCodePoint has moved next past the whole character, two units for a surrogate
            // pair; one is taken back because the loop adds it again.
            i = next - 1;
            std::string u8;
            AppendUtf8(u8, cp);  // a lone surrogate gives U+FFFD
            for (char b : u8) escape(uint8_t(b));
        }
    }
    return r;
}

// Splits off one entry and returns the text after it, to be passed in again. From "\"A, B\" <c>,
// d" it takes the name "A, B" and the address "c" and returns ", d". Since s is only a view, it
// must not refer to Name or Address, which are cleared first.
UString SplitEmailAdress(UStringView s, UString& Name, UString& Address) {
    Name.clear();
    Address.clear();
    const size_t n = s.size();
    size_t i = 0;
    // Separators an earlier call left in front (", next entry") are skipped.
    while (i < n && (s[i] <= u' ' || s[i] == u',')) ++i;
    UString words;  // what stands outside quotes
    bool quoted = false;
    while (i < n) {
        const UChar c = s[i];
        // A quote opens a name only before any other text, so an apostrophe inside a word stays
        // part of it. Jumping past the closing quote also keeps a comma in the name from ending
        // the entry.
        if ((c == u'"' || c == u'\'') && !quoted && words.empty()) {
            size_t e = s.find(c, i + 1);
            if (e == UStringView::npos) e = n;
            Name = s.substr(i + 1, e - i - 1);
            quoted = true;
            i = std::min(e + 1, n);
            continue;
        }
        if (c == u'<') {
            const size_t e = s.find(u'>', i + 1);
            // Without a closing bracket the rest of the text is the address and nothing is
            // returned for a further call.
            Address = Trim(s.substr(i + 1, (e == UStringView::npos ? n : e) - i - 1));
            Name = Trim(quoted ? UStringView(Name) : UStringView(words));
            return e == UStringView::npos ? UString() : UString(s.substr(e + 1));
        }
        if (c == u',') break;
        words += c;
        ++i;
    }
    // No angle brackets: the last word is the address.
    const UString w = Trim(words);
    // Walks back to the last blank: "Ann a" gives sp = 4, so the address is "a" and the name
    // "Ann". A single word leaves sp at 0 and the name empty.
    size_t sp = w.size();
    while (sp > 0 && w[sp - 1] > u' ') --sp;
    Address = w.substr(sp);
    Name = Trim(quoted ? UStringView(Name) : UStringView(w).substr(0, sp));
    return i < n ? UString(s.substr(i + 1)) : UString();
}

UString Base64EncodeBytes(const std::vector<uint8_t>& Bytes) {
    return TBase64Encoding::Base64().EncodeBytesToString(Bytes);
}

std::vector<uint8_t> Base64DecodetoBytes(UStringView s) { return TBase64Encoding::Base64().DecodeStringToBytes(s); }

// The text is encoded as UTF-8 first, and the wide Base64DecodeString reads the decoded bytes as
// UTF-8, so the two belong together.
UString Base64EncodeString(UStringView s) {
    const std::string u8 = Utf16ToUtf8(s);
    return TBase64Encoding::Base64().EncodeBytesToString(u8.data(), u8.size());
}

UString Base64DecodeString(UStringView s) {
    const std::vector<uint8_t> b = Base64DecodetoBytes(s);
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string Base64EncodeString(std::string_view s) { return TBase64Encoding::Base64().Encode(s); }

namespace {

void WriteFileBytes(const UString& FileName, const char* Data, size_t Count) {
    TFileStream f(FileName, fmCreate);
    while (Count > 0) {
        // WriteBuffer gets a 32-bit count here, so larger data is written in pieces of at most 1
        // GiB. With a Count of 0 the file is still created, empty.
        const int32_t n = int32_t(std::min<size_t>(Count, size_t(1) << 30));
        f.WriteBuffer(Data, n);
        Data += n;
        Count -= size_t(n);
    }
}

// UTF-16 code units from bytes; an odd last byte is dropped.
// UTF-16 from file bytes; an odd byte at the end is dropped.
UString Utf16FromBytes(const uint8_t* p, size_t n, bool BigEndian) {
    return AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(p), n & ~size_t(1)),
                         BigEndian ? rtl::CP_UTF16BE : rtl::CP_UTF16LE);
}

}  // namespace

std::string FileToStrA(const UString& FileName) {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    // Read to the end rather than trust the size: special files report 0.
    std::string r;
    char buf[65536];
    while (const int32_t got = f.Read(buf, int32_t(sizeof buf))) r.append(buf, size_t(got));
    return r;
}

std::filesystem::path RegularFileBelow(const std::filesystem::path& Base, const std::filesystem::path& Name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves ".." and symbolic links before the comparison, so the test below sees where the
    // name really leads. Base has to be in that same resolved form, because it is compared as
    // text.
    const fs::path file = fs::weakly_canonical(Base / Name, ec);
    if (ec) return {};
    // With Base /d, the name "../x" resolves to /x and the relative path begins with "..", so an
    // empty path is returned. An absolute Name replaces Base in the join and has to pass the same
    // test.
    const fs::path rel = file.lexically_relative(Base);
    if (rel.empty() || *rel.begin() == "..") return {};
    // Folders, devices and pipes are refused: a pipe could block the read.
    if (!fs::is_regular_file(file, ec)) return {};
    return file;
}

// Picks the encoding from the first two bytes: a byte order mark decides and is removed, otherwise
// the bytes are tested for UTF-16 and then read as 8-bit text.
UString FileToStr(const UString& FileName) {
    const std::string b = FileToStrA(FileName);
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    const size_t n = b.size();
    // One byte can only be 8-bit text.
    if (n < 2) return AnsiToUnicode(b);
    if (p[0] == 0xFF && p[1] == 0xFE) return Utf16FromBytes(p + 2, n - 2, false);
    if (p[0] == 0xFE && p[1] == 0xFF) return Utf16FromBytes(p + 2, n - 2, true);
    // No mark, but a zero second byte: little-endian UTF-16 whose first character lies below
    // U+0100, such as 41 00 for "A".
    if (p[1] == 0) return Utf16FromBytes(p, n, false);
    return AnsiToUnicode(b);
}

// Writes a little-endian byte order mark first, which is what lets FileToStr recognise the file as
// UTF-16.
void StrtoFile(UStringView s, const UString& FileName) {
    std::string b;
    b += "\xFF\xFE";
    b += UnicodeToAnsi(s, rtl::CP_UTF16LE);
    WriteFileBytes(FileName, b.data(), b.size());
}

void StrtoFileA(std::string_view s, const UString& FileName) { WriteFileBytes(FileName, s.data(), s.size()); }
void StrtoFileR(std::string_view s, const UString& FileName) { WriteFileBytes(FileName, s.data(), s.size()); }

namespace {

[[noreturn]] void RaiseInvalidDateTime(UStringView s) { throw Exception(u"Invalid date/time " + UString(s)); }

// The month 1..12 named by the first three letters of Name, 0 when none is;
// with Russian, a first letter from U+0080 on is read as Cyrillic.
int32_t MonthFromName(UStringView Name, bool Russian) {
    // Three letters are read without a length check, so callers have to make sure that at least
    // three characters are left.
    const UString l = AnsiLowerCase(Name.substr(0, 3));
    const UChar c0 = l[0], c1 = l[1], c2 = l[2];
    if (c0 < 0x80) {
        // January has to be tested before June, because "jan" also has an "n" in third place.
        // March and May share two letters and are told apart by the third.
        if (c0 == u'j' && c1 == u'a') return 1;
        if (c0 == u'f' && c1 == u'e') return 2;
        if (c0 == u'm' && c2 == u'r') return 3;
        if (c0 == u'a' && c1 == u'p') return 4;
        if (c0 == u'm' && c2 == u'y') return 5;
        if (c0 == u'j' && c2 == u'n') return 6;
        if (c0 == u'j' && c2 == u'l') return 7;
        if (c0 == u'a' && c1 == u'u') return 8;
        if (c0 == u's' && c1 == u'e') return 9;
        if (c0 == u'o' && c1 == u'c') return 10;
        if (c0 == u'n' && c1 == u'o') return 11;
        if (c0 == u'd' && c1 == u'e') return 12;
        return 0;
    }
    if (!Russian) return 0;
    if (c0 == u'\u044F') return 1;
    if (c0 == u'\u0444' && c1 == u'\u0435') return 2;
    if (c0 == u'\u043C' && c2 == u'\u0440') return 3;
    if (c0 == u'\u0430' && c1 == u'\u043F') return 4;
    // May in a date is mostly the genitive "мая".
    if (c0 == u'\u043C' && (c2 == u'\u0439' || c2 == u'\u044F')) return 5;
    if (c0 == u'\u0438' && c2 == u'\u043D') return 6;
    if (c0 == u'\u0438' && c2 == u'\u043B') return 7;
    if (c0 == u'\u0430' && c1 == u'\u0432') return 8;
    if (c0 == u'\u0441' && c1 == u'\u0435') return 9;
    if (c0 == u'\u043E' && c1 == u'\u043A') return 10;
    if (c0 == u'\u043D' && c1 == u'\u043E') return 11;
    if (c0 == u'\u0434' && c1 == u'\u0435') return 12;
    return 0;
}

// Lengths of the full English month names, January to December, used to step over a name matched
// by its first three letters.
constexpr int32_t kMonthNameLength[12] = {7, 8, 5, 5, 3, 4, 4, 6, 9, 7, 8, 8};

bool IsNameLetter(UChar c) { return IsAsciiLetter(c) || c > 0x80; }

}  // namespace

// Walks the pattern and the text side by side: each field letter reads a number or a name and sets
// a flag, and the flags decide at the end which parts make up the result. An empty text gives 0.
// The walk stops when either side ends, so "2021-03" read as "yyyy-mm-dd" gives 1 March 2021.
TDateTime StrtoDateFmt(UStringView s, UStringView Format) {
    if (s.empty()) return 0;
    UString text(s);
    UString fmt(Format);
    if (Format == u"cisco") {
        // "clock=*10:15:30.123 UTC Mon Mar 1 2021": the time and the date.
        const size_t eq = text.find(u'=');
        if (eq != UString::npos) text.erase(0, eq + 1);
        if (!text.empty() && text[0] == u'*') text.erase(0, 1);
        // Eleven characters hold the longest date, "Mar 12 2021". With a one-digit day they
        // include the blank before the month, which Trim removes.
        const UString date = text.size() > 11 ? text.substr(text.size() - 11) : text;
        text = Trim(text.substr(0, 8) + u' ' + Trim(date));
        fmt = u"hh:nn:ss mmm d yyyy";
    } else if (Format.empty() || Format == u"auto") {
        // A point in third place means the day comes first; length then tells a date from a date
        // with time. Nineteen characters have a two-digit hour, fewer a one-digit one.
        const bool dotted = text.size() >= 3 && text[2] == u'.';
        if (text.size() < 12)
            fmt = !dotted ? u"yyyy-mm-dd" : (text.size() < 9 ? u"dd.mm.yy" : u"dd.mm.yyyy");
        else
            fmt = !dotted ? u"yyyy-mm-dd hh:nn:ss" : (text.size() == 19 ? u"dd.mm.yyyy hh:nn:ss" : u"dd.mm.yyyy h:nn:ss");
    }

    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool hasYear = false, hasMonth = false, hasDay = false, hasTime = false;
    const size_t n = text.size(), fl = fmt.size();
    size_t i = 0, p = 0;  // in fmt and in text
    auto at = [&](size_t k) -> UChar { return k < fl ? fmt[k] : UChar(0); };
    // Reads up to count characters as a number and moves on. Blanks around the digits are allowed,
    // and p is held at n so that later tests against the end stay valid.
    auto field = [&](size_t count) {
        const int32_t v = StrToInt(Trim(UStringView(text).substr(p, count)));
        p = std::min(p + count, n);
        return v;
    };
    // Width of a "d", "m" or "h" field: two with a doubled letter, else two
    // when a digit follows (or nothing does), else one. Moves past the letters.
    auto width = [&](UChar letter) -> size_t {
        if (at(i + 1) == letter) {
            i += 2;
            return 2;
        }
        ++i;
        // For a single "d", the text "7 Mar" gives a width of 1 and "17 Mar" a width of 2.
        return p + 1 >= n || IsAsciiDigit(text[p + 1]) ? 2 : 1;
    };
    while (i < fl && p < n) {
        switch (fmt[i]) {
            case u'y':
                hasYear = true;
                if (at(i + 2) == u'y') {
                    if (n - p < 4) RaiseInvalidDateTime(s);
                    year = field(4);
                    i += 4;
                } else {
                    const int32_t v = field(2);
                    // Two-digit years are split at 60: 59 is read as 2059 and 60 as 1960.
                    year = v >= 0 && v <= 59 ? 2000 + v : (v >= 60 && v <= 99 ? 1900 + v : v);
                    i += 2;
                }
                break;
            case u'd':
                hasDay = true;
                day = field(width(u'd'));
                break;
            case u'm':
                hasMonth = true;
                if (at(i + 1) == u'm' && at(i + 2) == u'm') {
                    // An unknown name gives month 0, which the range check after the loop turns
                    // into an error, because hasMonth is already set.
                    month = n - p >= 3 ? MonthFromName(UStringView(text).substr(p, 3), true) : 0;
                    p = std::min(p + 3, n);
                    if (at(i + 3) == u'm') {
                        while (p < n && IsNameLetter(text[p])) ++p;
                        i += 4;
                    } else {
                        i += 3;
                    }
                } else {
                    month = field(width(u'm'));
                }
                break;
            case u'M':
                if (at(i + 1) == u'M' && at(i + 2) == u'M') {
                    hasMonth = true;
                    const int32_t m = n - p >= 3 ? MonthFromName(UStringView(text).substr(p, 3), false) : 0;
                    if (m > 0) {
                        month = m;
                        // Steps over the full name, so "MMM" expects the month to be written out,
                        // while "mmm" passes exactly three letters.
                        p = std::min(p + size_t(kMonthNameLength[m - 1]), n);
                    } else {
                        // Not a name: the month stays unset and the word is passed.
                        month = 0;
                        while (p < n && IsNameLetter(text[p])) ++p;
                    }
                    i += 3;
                } else {
                    // Fewer than three capital letters are treated like a literal character.
                    ++p;
                    ++i;
                }
                break;
            case u'h':
                hasTime = true;
                hour = field(width(u'h'));
                break;
            case u'n':
                hasTime = true;
                minute = field(2);
                i += 2;
                break;
            case u's':
                hasTime = true;
                second = field(2);
                i += 2;
                break;
            case u'p': {
                const UChar m = LowerChar(text[p]);
                p = std::min(p + 2, n);
                i += 2;
                // Adjusts the hour already read, so "p" has to stand after "h" in the pattern. 12
                // pm stays 12 and 1 pm becomes 13.
                if (m == u'p' && hour < 12) hour += 12;
                else if (m == u'a' && hour == 12) hour = 0;  // 12 am is midnight
                break;
            }
            default:
                // Other pattern characters only take up one character of the text and are not
                // compared with it, so "21/03/2021" also passes as "dd.mm.yyyy".
                ++p;
                ++i;
                break;
        }
    }

    TDateTime result = 0;
    if (hasYear || hasMonth || hasDay) {
        // A pattern without a day or month means the first one; without a
        // year, this year.
        if (!hasDay) day = 1;
        if (!hasMonth) month = 1;
        if (!hasYear) {
            uint16_t y = 0, m = 0, d = 0;
            DecodeDate(Date(), y, m, d);
            year = y;
        }
        if (month < 1 || month > 12 || day < 1 || day > 31 || year > 9999) RaiseInvalidDateTime(s);
        result = EncodeDate(year, month, day);
    }
    if (hasTime) {
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) RaiseInvalidDateTime(s);
        // The time is a fraction of a day: 12:00:00 is 43200 / 86400 = 0.5. For the day numbered
        // -1, six o'clock gives -1.25 rather than -0.75.
        const double t = double(hour * 3600 + minute * 60 + second) / 86400.0;
        // Before 30 December 1899 the fraction still counts from midnight.
        result = result < 0 ? result - t : result + t;
    }
    return result;
}

// Puts the HTML between fragment markers behind a header that names their byte offsets. The
// constants 103 and 105 follow from the exact header text below and have to change with it.
std::string HTMLClipboardHeader(std::string_view Html) {
    // Offsets have six digits; a fragment too long for them gets ten in both
    // fields, and the start moves by the extra header bytes.
    const uint64_t endSmall = 105 + uint64_t(Html.size());
    // Four more digits in each of two fields move the start by 8, from 103 to 111.
    const int digits = endSmall > 999999 ? 10 : 6;
    const uint64_t start = 103 + 2 * uint64_t(digits - 6);
    // The line break after the HTML is counted in: 10 bytes of HTML give the fields 000103 and
    // 000115.
    const uint64_t end = start + Html.size() + 2;
    auto field = [digits](uint64_t v) {
        std::string t(size_t(digits), '0');
        for (int k = digits - 1; k >= 0 && v; --k, v /= 10) t[size_t(k)] = char('0' + v % 10);
        return t;
    };
    std::string r;
    // Twenty bytes cover the closing marker, which is 18 long and lies behind end.
    r.reserve(size_t(end) + 20);
    r += "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:";
    r += field(start);
    r += "\r\nEndFragment:";
    r += field(end);
    r += "\r\n<!--StartFragment-->\r\n";
    r += Html;
    r += "\r\n<!--EndFragment-->";
    return r;
}

// Offers the same content as HTML, as 8-bit text and as UTF-16, so that the receiver can choose.
// An empty Text leaves only the HTML form.
void CopyHTMLToClipBoard(UStringView Text, std::string_view Html) {
    vcl::TClipboard* cb = vcl::Clipboard();
    cb->Open();
    // Created after Open has returned, so the clipboard is closed on each way out, exceptions
    // included, but not when opening failed.
    const Finally closing([cb] { cb->Close(); });
    cb->Clear();
    const std::string block = HTMLClipboardHeader(Html);
    vcl::TBytes data(block.begin(), block.end());
    data.push_back(0);
    cb->SetFormatData(vcl::RegisterClipboardFormat(u"HTML Format"), data);
    if (Text.empty()) return;
    const std::string ansi = UnicodeToAnsi(Text);
    data.assign(ansi.begin(), ansi.end());
    data.push_back(0);
    cb->SetFormatData(vcl::CF_TEXT, data);
    // A text of several lines ends with a line break.
    UString text(Text);
    if (text.find(u"\r\n") != UString::npos && !text.ends_with(u"\r\n")) text += u"\r\n";
    const std::string utf16 = UnicodeToAnsi(text, rtl::CP_UTF16LE);
    data.assign(utf16.begin(), utf16.end());
    // Two zero bytes, because the terminator of UTF-16 text is a full code unit.
    data.push_back(0);
    data.push_back(0);
    cb->SetFormatData(vcl::CF_UNICODETEXT, data);
}

}  // namespace qmt

// --- Name trie

namespace qmt {

QMT_IMPLEMENT_CLASS(THtStringTrieItem, rtl::TObject)
QMT_IMPLEMENT_CLASS(THtStringTrie, rtl::TObject)

namespace {

// A key ends at its first code unit 0.
UStringView TrieKey(UStringView Key) {
    const size_t z = Key.find(u'\0');
    return z == UStringView::npos ? Key : Key.substr(0, z);
}

}  // namespace

// Uses a list of pending nodes instead of recursion, so long keys, with two levels for each
// character, cannot exhaust the stack.
THtStringTrieItem::~THtStringTrieItem() {
    std::vector<THtStringTrieItem*> pending;
    Release(pending);
    while (!pending.empty()) {
        THtStringTrieItem* item = pending.back();
        pending.pop_back();
        item->Release(pending);
        delete item;  // has no children left: its destructor does not recurse
    }
}

// Hands the children over to APending, whose owner has to delete them, and frees the value only if
// this node owns it. Nothing is left behind, so the destructor that runs later finds no work.
void THtStringTrieItem::Release(std::vector<THtStringTrieItem*>& APending) {
    if (Items) {
        for (THtStringTrieItem* child : *Items)
            if (child) APending.push_back(child);
        Items.reset();
    }
    if (fOwnsObjects) delete Value;
    Value = nullptr;
}

// Returns the node for one byte, creating the table and the node only if AMake is set; otherwise a
// gap gives null. Tables are made on demand, so a leaf carries none.
THtStringTrieItem* THtStringTrieItem::Child(uint8_t AByte, bool AMake) {
    if (!Items) {
        if (!AMake) return nullptr;
        Items = std::make_unique<TItemTable>();  // value-initialised: all nil
    }
    THtStringTrieItem*& slot = (*Items)[AByte];
    if (!slot && AMake) slot = new THtStringTrieItem;
    return slot;
}

THtStringTrie::THtStringTrie(bool AOwnsObjects)
    : Root(std::make_unique<THtStringTrieItem>()), fOwnsObjects(AOwnsObjects) {}

// Each code unit takes two steps, high byte first: "A" goes through 0x00 and then 0x41. A value
// already stored under the key is replaced, and freed if its node owned it.
void THtStringTrie::Add(UStringView Key, rtl::TObject* Value) {
    THtStringTrieItem* item = Root.get();
    for (UChar c : TrieKey(Key)) {
        item = item->Child(static_cast<uint8_t>(c >> 8), true);
        item = item->Child(static_cast<uint8_t>(c & 0xFF), true);
    }
    // Storing the object already held must not free it.
    if (item->fOwnsObjects && item->Value != Value) delete item->Value;
    item->Value = Value;
    // Ownership is kept per node, as nodes filled by Assign do not own their values while later
    // additions may.
    item->fOwnsObjects = fOwnsObjects;
}

// Follows the same high and low byte steps as Add but creates nothing. It may return a node that
// is only part of a longer key and has no value.
const THtStringTrieItem* THtStringTrie::Walk(UStringView Key) const {
    THtStringTrieItem* item = Root.get();
    for (UChar c : Key) {
        item = item->Child(static_cast<uint8_t>(c >> 8), false);
        if (!item) return nullptr;
        item = item->Child(static_cast<uint8_t>(c & 0xFF), false);
        if (!item) return nullptr;
    }
    return item;
}

bool THtStringTrie::Find(UStringView Key, rtl::TObject*& Value) const {
    const UStringView k = TrieKey(Key);
    if (k.empty()) return false;
    return FindPChar(k.data(), static_cast<int32_t>(k.size()), Value);
}

bool THtStringTrie::ContainsKey(UStringView Key) const {
    rtl::TObject* v = nullptr;
    return Find(Key, v);
}

// A null p or a Len below 1 stands for the empty key, whose node is the root.
bool THtStringTrie::FindPChar(const UChar* p, int32_t Len, rtl::TObject*& Value) const {
    const UStringView k = p && Len > 0 ? TrieKey(UStringView(p, static_cast<size_t>(Len))) : UStringView();
    const THtStringTrieItem* item = Walk(k);
    if (!item) return false;
    // A node on the way to a longer key holds null, so after adding "ab" a search for "a" returns
    // false and sets Value to null. Without a node Value is left as it was.
    Value = item->Value;
    return Value != nullptr;
}

// Copies the nodes but shares the values, using a work list instead of recursion. Values already
// in this trie are released with its old tree.
void THtStringTrie::Assign(const THtStringTrie& Source) {
    if (&Source == this) return;
    // Built aside first, so a failed allocation leaves this trie as it was.
    auto root = std::make_unique<THtStringTrieItem>();
    std::vector<std::pair<const THtStringTrieItem*, THtStringTrieItem*>> pending{{Source.Root.get(), root.get()}};
    while (!pending.empty()) {
        auto [src, dst] = pending.back();
        pending.pop_back();
        dst->Value = src->Value;
        // The source keeps ownership, which prevents a double delete; its objects have to live as
        // long as this copy uses them.
        dst->fOwnsObjects = false;
        if (!src->Items) continue;
        dst->Items = std::make_unique<THtStringTrieItem::TItemTable>();
        for (size_t i = 0; i < src->Items->size(); ++i) {
            if (const THtStringTrieItem* child = (*src->Items)[i]) {
                auto* copy = new THtStringTrieItem;
                (*dst->Items)[i] = copy;
                // The copy already hangs in the new tree at this point, so if the list cannot grow
                // it is freed together with root.
                pending.emplace_back(child, copy);
            }
        }
    }
    Root = std::move(root);
}

}  // namespace qmt
