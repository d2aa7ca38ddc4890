// The ancestor filter: the keys of the tags, ids and classes of an element's
// ancestors, kept while a walk in document order goes down and up the tree.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

namespace {

// Two counters per key; a key is held when both are set.
inline size_t FirstSlot(uint32_t Key) { return Key & 0xFFF; }
inline size_t SecondSlot(uint32_t Key) { return (Key >> 16) & 0xFFF; }

}  // namespace

void TCSSAncestorFilter::MoveTo(const THtNode* E) {
    const THtNode* p = E ? E->Parent() : nullptr;
    if (!FStack.empty() && FStack.back().Node == p) return;
    if (p && !FStack.empty() && FStack.back().Node == p->Parent()) {
        Push(p);  // down into the element styled before E
        return;
    }
    while (!FStack.empty() && FStack.back().Node != p) Pop();
    if (!FStack.empty() || !p) return;
    std::vector<const THtNode*> chain;
    for (const THtNode* a = p; a; a = a->Parent()) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) Push(*it);
}

void TCSSAncestorFilter::Clear() {
    FStack.clear();
    FKeys.clear();
    FCounts.fill(0);
    FDistinct.clear();
}

bool TCSSAncestorFilter::MayContain(uint32_t Key) const {
    return FCounts[FirstSlot(Key)] != 0 && FCounts[SecondSlot(Key)] != 0;
}

bool TCSSAncestorFilter::MayMatch(const TCSSSelector& S) const {
    for (uint32_t k : S.AncestorKeys) {
        if (k == 0) return true;
        if (!MayContain(k)) return false;
    }
    return true;
}

void TCSSAncestorFilter::Push(const THtNode* N) {
    FStack.push_back({N, FKeys.size()});
    if (!IsElementNode(N)) return;  // matching never looks at other nodes
    FKeys.push_back(AncestorKey(akTag, N->Tag()));
    if (const UString* id = AttrValue(N, u"id")) FKeys.push_back(AncestorKey(akID, *id));
    TClassesArray own;
    for (const TCSSClassRec& c : ElementClasses(N, own)) FKeys.push_back(AncestorKey(akClass, uint32_t(c.hash)));
    for (size_t i = FStack.back().FirstKey; i < FKeys.size(); ++i) {
        ++FDistinct[FKeys[i]];
        for (size_t slot : {FirstSlot(FKeys[i]), SecondSlot(FKeys[i])})
            if (FCounts[slot] != 255) ++FCounts[slot];  // a full counter stays: held for good
    }
}

void TCSSAncestorFilter::Pop() {
    const size_t first = FStack.back().FirstKey;
    for (size_t i = first; i < FKeys.size(); ++i) {
        if (auto it = FDistinct.find(FKeys[i]); it != FDistinct.end() && --it->second == 0) FDistinct.erase(it);
        for (size_t slot : {FirstSlot(FKeys[i]), SecondSlot(FKeys[i])})
            if (FCounts[slot] != 255) --FCounts[slot];
    }
    FKeys.resize(first);
    FStack.pop_back();
}

// The selector index of a long list

namespace {

// Shorter lists are gone through as they stand.
constexpr int32_t kIndexFrom = 16;

}  // namespace

void TCSSSelectors::Clear() {
    FByAncestor.clear();
    FByClass.clear();
    FIndexed = false;
    THtObjectList::Clear();
}

TCSSSelectors::TIndex& TCSSSelectors::IndexOf(const TCSSSelector* S, uint32_t& Key) {
    // The element's own class is the narrower key: ancestors' classes (a
    // theme class on the root) hold for most elements.
    if (!S->Classes.empty()) {
        Key = uint32_t(S->Classes[0].hash);
        return FByClass;
    }
    Key = S->AncestorKeys[0];
    return FByAncestor;
}

void TCSSSelectors::IndexSelector(TCSSSelector* S) {
    uint32_t key = 0;
    IndexOf(S, key)[key].emplace_back(FAdded++, S);
}

void TCSSSelectors::Notify(void* Ptr, TListNotification Action) {
    // A rule's own list (owning) is never looked up by element; the maps' are.
    if (!fOwnsObjects) {
        auto* s = static_cast<TCSSSelector*>(Ptr);
        if (FIndexed && Action == lnAdded)
            IndexSelector(s);
        else if (FIndexed) {
            // From the back: the rules of a section go in a row, and leave from the end.
            auto drop = [&](TIndex& Index, TIndex::iterator It) {
                std::vector<TIndexEntry>& b = It->second;
                for (size_t i = b.size(); i-- > 0;)
                    if (b[i].second == s) {
                        b.erase(b.begin() + std::ptrdiff_t(i));
                        if (b.empty()) Index.erase(It);
                        return true;
                    }
                return false;
            };
            uint32_t key = 0;
            TIndex& index = IndexOf(s, key);
            auto it = index.find(key);
            // A selector whose keys changed since it was added is looked for everywhere.
            auto dropAnywhere = [&](TIndex& Index) {
                for (auto j = Index.begin(); j != Index.end(); ++j)
                    if (drop(Index, j)) return true;
                return false;
            };
            if (it == index.end() || !drop(index, it))
                if (!dropAnywhere(FByAncestor)) dropAnywhere(FByClass);
        } else if (Action == lnAdded && Count() >= kIndexFrom) {
            FIndexed = true;
            for (int32_t i = 0; i < Count(); ++i) IndexSelector(GetSelector(i));
        }
    }
    THtObjectList::Notify(Ptr, Action);
}

void TCSSSelectors::Candidates(const TCSSAncestorFilter& Ancestors, const TClassesArray& Classes,
                               std::vector<const TCSSSelector*>& Out) const {
    Out.clear();
    // Each bucket is in the order added: one bucket is copied as it stands,
    // several are merged.
    thread_local std::vector<const std::vector<TIndexEntry>*> buckets;
    buckets.clear();
    auto take = [&](uint32_t Key) {
        if (auto it = FByAncestor.find(Key); it != FByAncestor.end()) buckets.push_back(&it->second);
    };
    take(0);
    if (!FByClass.empty())
        for (size_t i = 0; i < Classes.size(); ++i) {
            const int32_t h = Classes[i].hash;
            // A class given twice is taken once.
            if (std::any_of(Classes.begin(), Classes.begin() + std::ptrdiff_t(i),
                            [h](const TCSSClassRec& c) { return c.hash == h; }))
                continue;
            if (auto it = FByClass.find(uint32_t(h)); it != FByClass.end()) buckets.push_back(&it->second);
        }
    // Whichever is fewer: the list's keys asked of the filter, or the filter's keys looked up here.
    if (FByAncestor.size() <= Ancestors.Keys().size()) {
        for (const auto& [key, entries] : FByAncestor)
            if (key != 0 && Ancestors.MayContain(key)) buckets.push_back(&entries);
    } else {
        for (const auto& [key, count] : Ancestors.Keys())
            if (key != 0) take(key);
    }
    if (buckets.size() == 1) {
        for (const TIndexEntry& e : *buckets[0]) Out.push_back(e.second);
        return;
    }
    thread_local std::vector<TIndexEntry> found;
    found.clear();
    for (const std::vector<TIndexEntry>* b : buckets) found.insert(found.end(), b->begin(), b->end());
    std::sort(found.begin(), found.end(), [](const TIndexEntry& A, const TIndexEntry& B) { return A.first < B.first; });
    for (const TIndexEntry& e : found) Out.push_back(e.second);
}

}  // namespace qmt
