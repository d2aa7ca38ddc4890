// Attribute lists: the sorted name/value list of an element.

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

// --- Attributes and item parser

QMT_IMPLEMENT_CLASS(THtAttributes, TObject)

int THtAttributes::Compare(const UString& Stored, UStringView Name) const {
    // Comparing first characters settles most pairs before a full string comparison is needed. An
    // empty name counts as 0, so it sorts ahead of the others.
    const UChar a = Stored.empty() ? 0 : Stored[0];
    // Only the sought name is lowered here. Stored names went through StoredName when they were
    // inserted, so without CaseSensitive a search for "Href" compares h with h.
    const UChar b = Name.empty() ? 0 : (CaseSensitive ? Name[0] : LowerChar(Name[0]));
    if (a != b) return a < b ? -1 : 1;
    return CaseSensitive ? CompareStr(Stored, Name) : CompareText(Stored, Name);
}

// A binary search for the first entry not below AttrName. Index is useful even when the result is
// false: it is where the name must be inserted to keep List sorted. With class, href, id in the
// list, "height" gives false and Index 1. An empty name is never found and gives Index 0.
bool THtAttributes::Find(UStringView AttrName, int32_t& Index) const {
    Index = 0;
    if (List.empty() || AttrName.empty()) return false;
    int32_t lo = 0, hi = Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (Compare(List[size_t(mid)].Name, AttrName) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    return lo < Count() && Compare(List[size_t(lo)].Name, AttrName) == 0;
}

// Each insertion must use this form, because Compare relies on stored names being lower case when
// CaseSensitive is off.
UString THtAttributes::StoredName(const UString& Name) const { return CaseSensitive ? Name : LowerCase(Name); }

void* THtAttributes::operator new(size_t Size) { return NodeMemoryAlloc(Size); }
// The size goes back with the block, so memory from NodeMemoryAlloc must be released here and not
// by the global delete.
void THtAttributes::operator delete(void* P, size_t Size) noexcept { NodeMemoryFree(P, Size); }

// The result of Find is ignored, so an equal name is not replaced. The new entry lands in front of
// its equals and is the one later lookups return.
void THtAttributes::Add(const UString& AttrName, const UString& AttrValue) {
    int32_t i = 0;
    Find(AttrName, i);
    List.insert(List.begin() + i, THtAttribute{StoredName(AttrName), AttrValue});
}

// Merges Items and leaves it empty, its strings moved out. An empty Replace lets each item
// overwrite; otherwise it needs one flag per item. A flag of false keeps the value already there
// but still lets a new name in.
void THtAttributes::AddList(std::vector<THtAttribute>& Items, const std::vector<bool>& Replace) {
    auto replaces = [&](size_t k) { return Replace.empty() || Replace[k]; };
    // For a short list, single insertions do the job without the index array and the sort below.
    if (List.size() + Items.size() <= size_t(FewAttributes)) {
        for (size_t k = 0; k < Items.size(); ++k) {
            int32_t i = 0;
            if (!Find(Items[k].Name, i))
                List.insert(List.begin() + i, THtAttribute{StoredName(Items[k].Name), std::move(Items[k].Value)});
            else if (replaces(k))
                List[size_t(i)].Value = std::move(Items[k].Value);
        }
        Items.clear();
        return;
    }
    // The entries there first, then the items in their order; a stable sort
    // keeps that order among equal names, the first of which stays.
    const size_t old = List.size();
    std::vector<THtAttribute> all = std::move(List);
    all.reserve(old + Items.size());
    for (THtAttribute& a : Items) all.push_back({CaseSensitive ? std::move(a.Name) : LowerCase(a.Name), std::move(a.Value)});
    Items.clear();
    std::vector<uint32_t> order(all.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = uint32_t(k);
    // Sorting indices keeps the origin readable: below old is an entry that was there, from old on
    // an item. With a=1, b=2 there and items b=3, a=4, the order becomes 0, 3, 1, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return Compare(all[a].Name, all[b].Name) < 0; });
    List.clear();
    List.reserve(all.size());
    for (size_t g = 0; g < order.size();) {
        THtAttribute& first = all[order[g]];
        size_t e = g + 1;
        // Later items overwrite the value in turn, so the last one allowed to replace wins. Only
        // values move in this loop, as first.Name is still needed for the comparison.
        for (; e < order.size() && Compare(first.Name, all[order[e]].Name) == 0; ++e)
            if (order[e] >= old && replaces(order[e] - old)) first.Value = std::move(all[order[e]].Value);
        List.push_back(std::move(first));
        // Equal names that were there already stay beside it.
        for (size_t k = g + 1; k < e; ++k)
            if (order[k] < old) List.push_back(std::move(all[order[k]]));
        g = e;
    }
}

int32_t THtAttributes::Indexof(UStringView AttrName) const {
    int32_t i = 0;
    return Find(AttrName, i) ? i : -1;
}

// A missing attribute and one with an empty value both give an empty string; Indexof tells them
// apart.
UString THtAttributes::GetAttribute(UStringView Name) const {
    const int32_t i = Indexof(Name);
    return i >= 0 ? List[size_t(i)].Value : UString();
}

// Among equal names only the first is changed, the same one that GetAttribute reads.
void THtAttributes::SetAttribute(const UString& Name, const UString& Value) {
    int32_t i = 0;
    if (Find(Name, i))
        List[size_t(i)].Value = Value;
    else
        List.insert(List.begin() + i, THtAttribute{StoredName(Name), Value});
}

// Removes one entry at most. If Add left several of that name, the next one becomes visible to
// lookups.
void THtAttributes::ClearAttr(UStringView Name) {
    int32_t i = 0;
    if (Find(Name, i)) List.erase(List.begin() + i);
}

void THtAttributes::CheckIndex(int32_t i) const {
    if (i < 0 || i >= Count()) throw ERangeError(u"Range check error");
}

const UString& THtAttributes::GetName(int32_t i) const {
    CheckIndex(i);
    return List[size_t(i)].Name;
}

const UString& THtAttributes::GetValue(int32_t i) const {
    CheckIndex(i);
    return List[size_t(i)].Value;
}

void THtAttributes::SetValue(int32_t i, const UString& Value) {
    CheckIndex(i);
    List[size_t(i)].Value = Value;
}

// The pointer goes into the vector, so inserting or erasing entries can invalidate it. Changing
// the name through it could break the order that Find depends on.
PHtAttribute THtAttributes::GetItem(int32_t i) {
    CheckIndex(i);
    return &List[size_t(i)];
}

UString THtAttributes::AsString() const {
    UString r;
    for (const THtAttribute& a : List) {
        // The space goes only between attributes, giving a="1" b="2" with none in front.
        if (!r.empty()) r.push_back(u' ');
        r += a.Name;
        r += u"=\"";
        r += HtmlEncodeAttr(a.Value);
        r.push_back(u'"');
    }
    return r;
}

void THtAttributes::FastAsString(TFastString& FS) const {
    for (const THtAttribute& a : List) {
        // Here each attribute brings its own leading space, so the text can directly follow a tag
        // name.
        FS.AddChar(u' ').Add(a.Name).Add2Char(u'=', u'"');
        HtmlEncodeAttrTo(FS, a.Value);
        FS.AddChar(u'"');
    }
}

void THtAttributes::FastAsUTF8String(TFastRawString& FS) const {
    for (const THtAttribute& a : List) {
        FS.AddChar(' ').AddUTF8(a.Name).Add2Char('=', '"');
        // The value is encoded for HTML first and turned into UTF-8 afterwards, since
        // HtmlEncodeAttr works on the wide string.
        FS.AddUTF8(HtmlEncodeAttr(a.Value)).AddChar('"');
    }
}

}  // namespace qmt
