#include "htutils.h"

namespace qmt {

void htutils_Initialization() {}
void htutils_Finalization() {}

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

void THtStringTrieItem::Release(std::vector<THtStringTrieItem*>& APending) {
    if (Items) {
        for (THtStringTrieItem* child : *Items)
            if (child) APending.push_back(child);
        Items.reset();
    }
    if (fOwnsObjects) delete Value;
    Value = nullptr;
}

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

void THtStringTrie::Add(UStringView Key, rtl::TObject* Value) {
    THtStringTrieItem* item = Root.get();
    for (UChar c : TrieKey(Key)) {
        item = item->Child(static_cast<uint8_t>(c >> 8), true);
        item = item->Child(static_cast<uint8_t>(c & 0xFF), true);
    }
    // Storing the object already held must not free it.
    if (item->fOwnsObjects && item->Value != Value) delete item->Value;
    item->Value = Value;
    item->fOwnsObjects = fOwnsObjects;
}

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

bool THtStringTrie::FindPChar(const UChar* p, int32_t Len, rtl::TObject*& Value) const {
    const UStringView k = p && Len > 0 ? TrieKey(UStringView(p, static_cast<size_t>(Len))) : UStringView();
    const THtStringTrieItem* item = Walk(k);
    if (!item) return false;
    Value = item->Value;
    return Value != nullptr;
}

void THtStringTrie::Assign(const THtStringTrie& Source) {
    if (&Source == this) return;
    // Built aside first, so a failed allocation leaves this trie as it was.
    auto root = std::make_unique<THtStringTrieItem>();
    std::vector<std::pair<const THtStringTrieItem*, THtStringTrieItem*>> pending{{Source.Root.get(), root.get()}};
    while (!pending.empty()) {
        auto [src, dst] = pending.back();
        pending.pop_back();
        dst->Value = src->Value;
        dst->fOwnsObjects = false;
        if (!src->Items) continue;
        dst->Items = std::make_unique<THtStringTrieItem::TItemTable>();
        for (size_t i = 0; i < src->Items->size(); ++i) {
            if (const THtStringTrieItem* child = (*src->Items)[i]) {
                auto* copy = new THtStringTrieItem;
                (*dst->Items)[i] = copy;
                pending.emplace_back(child, copy);
            }
        }
    }
    Root = std::move(root);
}

}  // namespace qmt
