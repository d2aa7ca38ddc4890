// Node lists: lists of nodes with their jQuery-like operations and sorting.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- Node lists

QMT_IMPLEMENT_CLASS(THtNodeList, THtObjectList)

// Before[i] is the count before child i, for i up to Before.size() - 1;
// Last is the child before the last place counted, so that a change made
// through the base class (which renumbers nothing) shows.
struct THtNodeList::TCountsBefore {
    // The test the counts were made with; asking with another one starts them over.
    bool (*Counted)(const THtNode*) = nullptr;
    // With children counted yes, no, yes this holds 0, 1, 1, 2: one entry more than the children
    // looked at.
    std::vector<int32_t> Before;
    // Only compared, never followed, so it may point to a node that is gone.
    const void* Last = nullptr;
};

THtNodeList::THtNodeList(bool AOwnsObjects, bool AIsRefCounted)
    : THtObjectList(AOwnsObjects), IsRefCounted(AIsRefCounted) {
    static constexpr TListStorage kTreeStorage{NodeMemoryAlloc, NodeMemoryFree};
    // Only child lists take their item arrays from node memory; the storage is set while the list
    // is still empty, so that an array is freed the way it was allocated.
    if (AOwnsObjects) SetStorage(&kTreeStorage);
}

THtNodeList::~THtNodeList() {
    // A list freed while references remain is a caller's bug; a destructor
    // cannot raise, so it is only caught in debug builds.
    assert(FRefCount.load() == 0 || !IsRefCounted);
    // Must come before the counts are deleted, because Clear uses them.
    Clear();
    delete FCountsBefore;
}

void* THtNodeList::operator new(size_t Size) { return NodeMemoryAlloc(Size); }
// The pool picks its free list by size, so Size has to be the one given to operator new.
void THtNodeList::operator delete(void* P, size_t Size) noexcept { NodeMemoryFree(P, Size); }

// A list that is not counted answers 0 and lives as long as its owner keeps it.
int32_t THtNodeList::_AddRef() { return IsRefCounted ? ++FRefCount : 0; }

int32_t THtNodeList::_Release() {
    if (!IsRefCounted) return 0;
    // Kept in a local, because the members are gone after delete this.
    const int32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
}

// The cast is unchecked: every item must be a THtNode or null, and callers have to expect null.
THtNode* THtNodeList::GetNode(int32_t Index) const { return static_cast<THtNode*>(Items(Index)); }

THtNode* THtNodeList::AddNode(THtNode* Node) {
    Add(Node);
    return Node;
}

// --- numbering of a node's children

void THtNodeList::Clear() {
    // Emptied before the items go, so that no count outlives the children it was made from.
    if (FCountsBefore) FCountsBefore->Before.clear();
    // A node's destructor takes its children out first: only the item array is left.
    if (FCount == 0) {
        SetCapacity(0);
        return;
    }
    THtObjectList::Clear();
}

// Gives the number of children before Index that pass Counted. The counts are extended only as far
// as asked and kept for the next call, so walking through all children costs one test for each.
// Counted is also called for null items.
int32_t THtNodeList::CountBefore(int32_t Index, bool (*Counted)(const THtNode*)) const {
    // Index may equal FCount, which asks for the count over the whole list.
    Index = std::clamp(Index, 0, FCount);
    if (!FCountsBefore) FCountsBefore = new TCountsBefore;
    TCountsBefore& c = *FCountsBefore;
    std::vector<int32_t>& b = c.Before;
    const size_t known = b.size();
    // The size is tested before FList is read: known - 2 is a valid index only if the list has not
    // shrunk below the places counted.
    if (c.Counted != Counted || known > size_t(FCount) + 1 || (known > 1 && FList[known - 2] != c.Last)) {
        b.clear();
        c.Counted = Counted;
    }
    if (b.empty()) b.push_back(0);
    while (b.size() <= size_t(Index)) {
        const void* n = FList[b.size() - 1];
        b.push_back(b.back() + (Counted(static_cast<const THtNode*>(n)) ? 1 : 0));
        c.Last = n;
    }
    return b[size_t(Index)];
}

// Called after each change with the range of places whose items may have moved. Counts are cut
// back from From on whatever To is, since each one builds on those before it.
void THtNodeList::Renumber(int32_t From, int32_t To) const {
    // The counts after a change hold up to its place.
    if (FCountsBefore && FCountsBefore->Before.size() > size_t(std::max(From, 0)) + 1) {
        // Before[From] itself stays, as it covers only the children ahead of the change. With From
        // = 2, entries 0 to 2 remain and Last becomes child 1. With From = 0 only the leading zero
        // is left, which needs no Last.
        FCountsBefore->Before.resize(size_t(std::max(From, 0)) + 1);
        if (From > 0) FCountsBefore->Last = FList[size_t(From) - 1];
    }
    // Only a list of children numbers: a query's list would spoil the
    // numbers the nodes' own parents keep.
    if (!fOwnsObjects) return;
    void* const* l = List();
    for (int32_t i = std::max(From, 0); i < To; ++i)
        if (THtNode* n = static_cast<THtNode*>(l[i])) n->fIndex = i;
}

// In a child list the node's own number is tried first, which spares the search. The number is
// only a hint and is checked against the item array, so a stale one leads to the search and not to
// a wrong answer. Item is read through here, so it must be a live node even if it is not in the
// list.
int32_t THtNodeList::IndexOf(void* Item) const {
    if (fOwnsObjects && Item) {
        const int32_t i = static_cast<const THtNode*>(Item)->fIndex;
        if (i >= 0 && i < FCount && FList[size_t(i)] == Item) return i;
    }
    const int32_t r = TList::IndexOf(Item);
    // Found elsewhere than numbered: the list changed behind the numbers.
    if (r >= 0) Renumber(0, FCount);
    return r;
}

void THtNodeList::Insert(int32_t Index, void* Item) {
    // The base class moves the items first; numbering needs their final places.
    TList::Insert(Index, Item);
    Renumber(Index, FCount);
}

// Puts all Items in at Index with one shift and one renumbering, where single insertions would do
// both for each node.
void THtNodeList::InsertNodes(int32_t Index, const std::vector<THtNode*>& Items) {
    if (Index < 0 || Index > FCount) RaiseError(SListIndexError, Index);
    if (Items.empty()) return;
    const int32_t n = int32_t(Items.size());
    const int32_t old = FCount;
    // Grown by a share of its size, as single insertions grow it, so that
    // repeated insertions stay linear.
    if (old + n > Capacity()) {
        // With 100 items in a capacity of 100, adding one asks for max(101, 125) = 125 places.
        const int64_t grown = std::max<int64_t>(old + n, int64_t(Capacity()) + Capacity() / 4);
        SetCapacity(int32_t(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max())));
    }
    SetCount(old + n);
    // Moved from the back, because the old and new places overlap. Inserting x, y at 1 into a, b,
    // c first moves b and c to places 3 and 4, then x and y fill places 1 and 2.
    std::move_backward(FList.begin() + Index, FList.begin() + old, FList.begin() + old + n);
    std::copy(Items.begin(), Items.end(), FList.begin() + Index);
    Renumber(Index, FCount);
    // Notified only once all nodes are in place and numbered, so a handler sees the finished list.
    for (THtNode* c : Items)
        if (c) Notify(c, lnAdded);
}

void THtNodeList::Delete(int32_t Index) {
    TList::Delete(Index);
    // Items after the deleted one have moved down by one; when the last was deleted, only the
    // counts are cut.
    Renumber(Index, FCount);
}

// Returns the place the item had, or -1 if it was not in the list.
int32_t THtNodeList::Remove(void* Item) {
    const int32_t i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
}

void* THtNodeList::Extract(void* Item) {
    const int32_t i = IndexOf(Item);
    if (i < 0) return nullptr;
    // Nulled first, so that the deletion does not report it as deleted.
    FList[size_t(i)] = nullptr;
    Delete(i);
    if (Item) Notify(Item, lnExtracted);
    return Item;
}

void THtNodeList::Exchange(int32_t Index1, int32_t Index2) {
    TList::Exchange(Index1, Index2);
    // Only two items change their numbers, but the counts are cut at the lower of the two places.
    Renumber(Index1, Index1 + 1);
    Renumber(Index2, Index2 + 1);
}

void THtNodeList::Move(int32_t CurIndex, int32_t NewIndex) {
    TList::Move(CurIndex, NewIndex);
    // Moving from 1 to 4 shifts items 2 to 4 down by one, so places 1 to 4 are numbered anew.
    Renumber(std::min(CurIndex, NewIndex), std::max(CurIndex, NewIndex) + 1);
}

void THtNodeList::SetItems(int32_t Index, void* Item) {
    TList::SetItems(Index, Item);
    Renumber(Index, Index + 1);
}

void THtNodeList::Pack() {
    TList::Pack();
    // Dropping null items can shift any item, so the whole list is numbered again.
    Renumber(0, FCount);
}

void THtNodeList::Sort(const TListSortCompare& Compare) {
    TList::Sort(Compare);
    Renumber(0, FCount);
}

namespace {

// Gives null both for a null item and for a node of another class, so the loops below skip the two
// with one test.
THtmlNode* AsHtml(THtNode* N) { return dynamic_cast<THtmlNode*>(N); }

}  // namespace

UString THtNodeList::GetAttr(const UString& Name) const {
    UString r;
    for (int32_t i = 0; i < Count(); ++i) {
        THtNode* n = GetNode(i);
        if (!n) continue;
        // The comma depends on the text so far, not on the node: values "", "a", "", "b" give
        // "a,,b".
        if (!r.empty()) r += u',';
        r += n->GetAttribute(Name);
    }
    return r;
}

void THtNodeList::SetAttr(const UString& Name, const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->SetAttribute(Name, Value);
}

UString THtNodeList::GetCSS(const UString&) const { return UString(); }

void THtNodeList::SetCSS(const UString& Name, const UString& Value) {
    // Each node is handed one declaration as text, such as "color: red".
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->CSS(Name + u": " + Value);
}

// Reads the first node only, while SetHTML writes to all of them.
UString THtNodeList::GetHTML() const {
    THtmlNode* n = Count() > 0 ? AsHtml(GetNode(0)) : nullptr;
    return n ? n->GetInnerHTML() : UString();
}

void THtNodeList::SetHTML(const UString& Value) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->SetInnerHTML(Value);
}

IHtNodeListPtr THtNodeList::AddClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->AddClass(AClassName);
    // Returns the list itself, so that calls can be chained.
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::RemoveClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->RemoveClass(AClassName);
    return IHtNodeListPtr(this);
}

IHtNodeListPtr THtNodeList::ToggleClass(const UString& AClassName) {
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) n->ToggleClass(AClassName);
    return IHtNodeListPtr(this);
}

THtNodeList* THtNodeList::Attribute(const UString& Name, const UString& Value) {
    SetAttr(Name, Value);
    return this;
}

THtNodeList* THtNodeList::Style(const UString& StyleName, const UString& StyleValue) {
    SetCSS(StyleName, StyleValue);
    return this;
}

THtNodeList* THtNodeList::on(const UString& EventName, const UString& Func) {
    // An event name comes without its prefix: click sets the attribute onclick.
    SetAttr(u"on" + EventName, Func);
    return this;
}

THtNodeList* THtNodeList::Each(TObject* Func) {
    // Count() is read again on each turn, so a function that shortens the list does not lead the
    // loop past its end.
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) n->CallScriptFunction(Func);
    return this;
}

// Guards the operations that drop or replace items: on a node's child list they would change the
// tree instead of a query's result.
void THtNodeList::CheckNotOwning() const {
    if (fOwnsObjects)
        throw EListError(u"Operation not allowed on a list that owns its nodes");
}

THtNodeList* THtNodeList::First() {
    CheckNotOwning();
    // An empty list stays empty, here and in Last.
    if (Count() > 1) SetCount(1);
    return this;
}

THtNodeList* THtNodeList::Last() {
    CheckNotOwning();
    while (Count() > 1) Delete(0);
    return this;
}

THtNodeList* THtNodeList::Parent() {
    CheckNotOwning();
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i)) Put(i, n->fParent);
    return this;
}

// The replacing operations end here: the list holds the nodes in r instead.
THtNodeList* THtNodeList::ReplaceBy(const std::vector<THtNode*>& r) {
    // The callers gather r completely before this, since they read the old items to build it.
    Clear();
    for (THtNode* c : r) Add(c);
    return this;
}

THtNodeList* THtNodeList::Children() {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtNode* n = GetNode(i))
            for (int32_t k = 0; k < n->Count(); ++k) r.push_back(ChildAt(n->fNodes, k));
    return ReplaceBy(r);
}

// Adds one new child to each HTML node; the list then holds the children, so the next call in a
// chain works on them.
THtNodeList* THtNodeList::Append(const UString& Tag) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            THtmlNode* c = n->AddChild(n->GetElementClass(Tag, nullptr));
            c->fTag = Tag;
            r.push_back(c);
        }
    return ReplaceBy(r);
}

THtNodeList* THtNodeList::Text(const UString& s) {
    CheckNotOwning();
    std::vector<THtNode*> r;
    for (int32_t i = 0; i < Count(); ++i)
        if (THtmlNode* n = AsHtml(GetNode(i))) {
            // The text goes into a new child with an empty tag, and these children become the
            // list.
            THtmlNode* c = n->AddChild(n->GetElementClass(UString(), nullptr));
            c->fTag.clear();
            c->SetContent(s);
            r.push_back(c);
        }
    return ReplaceBy(r);
}

// Sorts in place. Items that compare equal are swapped too, so their order is not kept.
void THtNodeList::QuickSort(const std::function<int32_t(THtNode*, THtNode*)>& Compare, bool SwapInTree) {
    auto swap = [&](int32_t i, int32_t j) {
        THtNode* a = GetNode(i);
        THtNode* b = GetNode(j);
        Exchange(i, j);
        // Only nodes with the same parent change places in the tree; the list's order changes in
        // any case.
        if (SwapInTree && a && b && a != b && a->fParent && a->fParent == b->fParent) a->fParent->Exchange(a, b);
    };
    // Hoare partition around the middle item; the smaller side recurses, so
    // the depth stays logarithmic. Indexes are kept inside the range even
    // for comparisons that are not consistent.
    std::function<void(int32_t, int32_t)> sort = [&](int32_t lo, int32_t hi) {
        while (lo < hi) {
            int32_t i = lo, j = hi;
            // Held as a node and not as an index, because swaps may move it. For 3, 1, 2 the pivot
            // is 1: the first swap gives 1, 3, 2, with i = 1 and j = 0, and the part from place 1
            // on is left to sort.
            THtNode* pivot = GetNode(lo + (hi - lo) / 2);
            do {
                while (i < hi && Compare(GetNode(i), pivot) < 0) ++i;
                while (j > lo && Compare(GetNode(j), pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) swap(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - lo < hi - i) {
                sort(lo, j);
                lo = i;
            } else {
                sort(i, hi);
                hi = j;
            }
        }
    };
    sort(0, Count() - 1);
}

// AttrName is a comma-separated list of attributes, the most important first. A leading ^ turns
// the direction round for that one: "price,^name" with Asc set sorts by rising price, then falling
// name.
void THtNodeList::SortbyAttr(const UString& AttrName, THtSortCompareType Compare, bool Asc) {
    struct TKey {
        UString Name;
        bool Asc;
    };
    std::vector<TKey> keys;
    UString names = AttrName;
    while (!names.empty()) {
        UString k = Trim(Q_StrTok(names, u",", false));
        bool asc = Asc;
        if (!k.empty() && k[0] == u'^') {
            asc = !asc;
            k.erase(0, 1);
        }
        // Blank parts, as in "a,,b", are left out.
        if (!k.empty()) keys.push_back({k, asc});
    }
    auto cmp = [&](THtNode* a, THtNode* b) -> int32_t {
        for (const TKey& k : keys) {
            // A null item compares as if its attributes were empty.
            const UString va = a ? a->GetAttribute(k.Name) : UString();
            const UString vb = b ? b->GetAttribute(k.Name) : UString();
            int32_t r = 0;
            switch (Compare) {
                case scCaseSensitive: r = CompareStr(va, vb); break;
                case scCaseInsensitive: r = CompareText(va, vb); break;
                case scFloat: {
                    const double fa = iStrtoFloat(va), fb = iStrtoFloat(vb);
                    r = fa < fb ? -1 : (fa > fb ? 1 : 0);
                    break;
                }
                case scDate: {
                    // An empty date counts as 0 without being parsed.
                    const TDateTime da = va.empty() ? 0 : StrtoDateFmt(va, u"");
                    const TDateTime db = vb.empty() ? 0 : StrtoDateFmt(vb, u"");
                    r = da < db ? -1 : (da > db ? 1 : 0);
                    break;
                }
            }
            // The first key that differs decides. The result is reduced to its sign before it is
            // turned round, so its size does not matter.
            if (r != 0) return (r < 0 ? -1 : 1) * (k.Asc ? 1 : -1);
        }
        return 0;
    };
    // Only the list is reordered; the nodes keep their places in the tree.
    QuickSort(cmp, false);
}

// Orders by a script function and, unlike SortbyAttr, moves siblings in the tree as well.
void THtNodeList::SortElements(TObject* Compare, bool Asc) {
    QuickSort(
        [&](THtNode* a, THtNode* b) -> int32_t {
            if (!a || !b) return 0;
            const int32_t r = a->ScriptCompare(Compare, b);
            const int32_t sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
            return Asc ? sign : -sign;
        },
        true);
}

}  // namespace qmt
