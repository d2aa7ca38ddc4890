// Declarations shared by the section files of htmlpars and by nothing else.
#pragma once

#include <algorithm>
#include <initializer_list>
#include "htmlpars.h"

namespace qmt::htmlpars_internal {

// Memory for node and child-list records and the child lists' item arrays;
// Size must be the same at both calls.
void* NodeMemoryAlloc(size_t Size);
void NodeMemoryFree(void* P, size_t Size) noexcept;
// After a subtree is freed: the free records of what it was made of are put
// back in address order when enough of them were freed.
void NodeMemoryOrder() noexcept;

// Registers what scripts reach of nodes (unit start-up).
void RegisterNodeTypes();

// --- tables filled at unit start-up

struct TEntitySource {
    const char16_t* Name;
    uint32_t Value;
};
extern const TEntitySource kEntities[];  // HtEntityCount entries

struct TColorSource {
    const char16_t* Name;
    uint32_t Value;
};
extern const TColorSource kColors[HTMLColorCount];
extern const TColorSource kSysColors[HTMLSysColorCount];

// Code units interned into the global tries, each guarded by its trie's lock.
extern int32_t gTagInterned;
extern int32_t gAttrInterned;

// An interned name must fit the trie's key rules (no code unit 0) and the limits.
bool Internable(UStringView Name);
// Adds Name to a process-wide trie unless present or over its budget.
void InternGlobal(THtStringTrie* Trie, rtl::TCriticalSection* Lock, int32_t& Interned, const UString& Name);

// Serialisers below this depth of nested calls switch to loops.
extern thread_local int32_t tWriteDepth;

struct TDepthGuard {
    TDepthGuard() { ++tWriteDepth; }
    ~TDepthGuard() { --tWriteDepth; }
    bool Deep() const { return tWriteDepth > HtMaxNodeDepth; }
};

// --- tag groups and child access of the node tree

inline bool InTags(UStringView t, std::initializer_list<UStringView> Tags) {
    return std::find(Tags.begin(), Tags.end(), t) != Tags.end();
}

// The groups are constant lists of views, whose lengths are known when
// compiled: a list made of plain literals at each call measures them each time.
inline bool IsVoidTag(UStringView t) {
    static constexpr std::initializer_list<UStringView> kTags = {u"br",    u"img",   u"link", u"col", u"hr",
                                                                  u"frame", u"input", u"meta", u"wbr"};
    return InTags(t, kTags);
}

inline bool IsTableTag(UStringView t) {
    static constexpr std::initializer_list<UStringView> kTags = {u"table", u"tr", u"td", u"th"};
    return InTags(t, kTags);
}

inline bool IsFormattingTag(UStringView t) {
    static constexpr std::initializer_list<UStringView> kTags = {
        u"a", u"b", u"big", u"code", u"em", u"font", u"i", u"nobr", u"s", u"small", u"strike", u"strong", u"tt", u"u"};
    return InTags(t, kTags);
}

inline THtNode* ChildAt(const THtNodeList* L, int32_t i) { return static_cast<THtNode*>(L->Items(i)); }

}  // namespace qmt::htmlpars_internal
