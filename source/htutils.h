// String builders, lists and text helpers on which the rest of the library builds.
#pragma once

namespace qmt {

void htutils_Initialization();
void htutils_Finalization();

}  // namespace qmt

// --- Name trie

#include <array>
#include <memory>
#include <vector>
#include "rtl/object.h"

namespace qmt {

// One node of a THtStringTrie.
class THtStringTrieItem : public rtl::TObject {
    QMT_DECLARE_CLASS(THtStringTrieItem)
public:
    using TItemTable = std::array<THtStringTrieItem*, 256>;

    THtStringTrieItem() = default;
    ~THtStringTrieItem() override;
    THtStringTrieItem(const THtStringTrieItem&) = delete;
    THtStringTrieItem& operator=(const THtStringTrieItem&) = delete;

    // The child for one byte of a key, made when AMake is set (else nil when absent).
    THtStringTrieItem* Child(uint8_t AByte, bool AMake);

    bool fOwnsObjects = false;          // whether this item frees Value
    rtl::TObject* Value = nullptr;      // nil: no key ends here
    std::unique_ptr<TItemTable> Items;  // children by byte; nil until the first one

private:
    friend class THtStringTrie;
    // Frees the value when owned and hands the children to APending, so
    // that deep trees are freed without deep recursion.
    void Release(std::vector<THtStringTrieItem*>& APending);
};

// Maps strings to objects two table steps per UTF-16 code unit (high byte,
// then low byte), without hashing or comparing strings. Keys end at their
// first code unit 0.
class THtStringTrie : public rtl::TObject {
    QMT_DECLARE_CLASS(THtStringTrie)
public:
    explicit THtStringTrie(bool AOwnsObjects);
    THtStringTrie(const THtStringTrie&) = delete;
    THtStringTrie& operator=(const THtStringTrie&) = delete;

    void Add(UStringView Key, rtl::TObject* Value);
    // False for the empty key and when the path breaks off (Value untouched);
    // otherwise Value gets what is stored and the result says whether it is non-nil.
    bool Find(UStringView Key, rtl::TObject*& Value) const;
    bool ContainsKey(UStringView Key) const;
    // The same for the Len code units at p; Len 0 looks at the empty key.
    bool FindPChar(const UChar* p, int32_t Len, rtl::TObject*& Value) const;
    // Replaces the tree by a copy of Source's that shares its values: copied
    // items never own them.
    void Assign(const THtStringTrie& Source);

    std::unique_ptr<THtStringTrieItem> Root;  // the item of the empty key
    bool fOwnsObjects = false;

private:
    const THtStringTrieItem* Walk(UStringView Key) const;
};

}  // namespace qmt
